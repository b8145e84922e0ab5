#pragma once

#include "canvas/PageDrag.h"
#include "model/EditorModel.h"

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;

namespace brevant {

// The current page's artboard handles and size label while the page is selected as a
// whole, and during a resize the page's paper under the new frame and the clip that
// cuts the page picture to it. Laid out once per display frame; main thread.
class ArtboardOverlay {
public:
    // `enabled` is false while a marquee runs.
    void update(EditorModel& model, const std::optional<CanvasPageDrag>& drag, QPointF origin, double zoom,
                const QRectF& viewport, bool enabled);

    const QPainterPath& handles() const { return m_handles; }
    const QString& label() const { return m_label; }
    bool labelShown() const { return m_labelShown; }
    const QRectF& labelFrame() const { return m_labelFrame; }
    // The view rectangle the page picture is cut to, and the paper under it, during a
    // resize; the paper has no colour when the page's fill is off.
    const std::optional<QRectF>& clip() const { return m_clip; }
    const std::optional<QColor>& paper() const { return m_paper; }

    // The paper goes under the page pictures; handles and label above everything.
    void paintPaper(QPainter& painter) const;
    void paintHandles(QPainter& painter) const;

private:
    QPainterPath m_handles;
    QString m_label;
    bool m_labelShown = false;
    QRectF m_labelFrame;
    std::optional<QRectF> m_clip;
    std::optional<QColor> m_paper;
    std::optional<QSizeF> m_lastSize;
    QString m_lastUnit;
    double m_lastFactor = 0;
};

} // namespace brevant
