#pragma once

#include "canvas/OverlayLayer.h"

#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QString>

namespace brevant {

// The ring between the page edge and the bleed edge, filled with the page background's
// colour so that the user sees how far the background runs when output to the bleed.
namespace BackgroundBleedLayer {

// `shown`: bleed guides on and neither the interface hidden, an image edited alone nor
// the canvas without adjustments. `paint` is the page's paint node in the shown nodes
// (empty when missing); only a visible flat background fills the ring, with its opacity
// as alpha. `origin` is the page's top-left corner on screen, `zoom` points per unit.
void update(OverlayLayer& layer, const QJsonObject& page, const QJsonObject& paint, bool shown, QPointF origin,
            double zoom);

} // namespace BackgroundBleedLayer

// Dashed vertical fold lines across the page at the fractions of its width held in the
// page's "foldGuides"; the text is decoded only when it changes.
class FoldGuideLayer {
public:
    static constexpr qsizetype kMaximumFolds = 12;

    // The finite numbers among the first 12 entries of a JSON array of numbers; nothing for
    // text that is not one.
    static QList<double> decode(const QString& text);

    void update(OverlayLayer& layer, const QJsonObject& page, QPointF origin, double zoom, bool hidden);

    const QList<double>& positions() const { return m_positions; }

private:
    QString m_data;
    QList<double> m_positions;
};

} // namespace brevant
