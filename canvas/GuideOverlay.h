#pragma once

#include "canvas/OverlayLayer.h"

#include <QJsonObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace brevant {

class DocumentSession;

// One page tile's layout guides: three stroked paths (grid, margins, guides) under a root
// placed at the page's top-left corner on screen. The engine's segments are cached by the
// page's guide text, its size and, while the grid shows, the grid stride; a pan moves only
// the root and a zoom that keeps the stride rebuilds the paths from the cached segments.
class GuideOverlay {
public:
    // `session` none hides the guides and keeps the cache; so does an empty `raw`. `frame` is
    // the page's rectangle in page units, `point` its top-left corner on screen and `zoom`
    // screen points per page unit.
    void update(DocumentSession* session, const QString& raw, const QRectF& frame, QPointF point, double zoom);

    const OverlayLayer& root() const { return m_root; }

private:
    OverlayLayer m_root{QStringLiteral("guides")};
    bool m_styled = false;
    QString m_raw;
    QSizeF m_size;
    double m_scale = 0; // zoom of the current paths; 0 rebuilds them
    QJsonObject m_lines;
    double m_gridStep = 0; // of the cached reply while its grid shows, else 0
    double m_gridStride = 0;
};

} // namespace brevant
