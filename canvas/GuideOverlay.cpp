/*
 * Draws a page's layout guides and avoids work in two steps: the engine is asked again only when
 * its answer could differ, and the paths are rebuilt only when the zoom or that answer changed.
 * The root's offset is set before both checks, so a pan costs nothing more.
 */
#include "canvas/GuideOverlay.h"

#include "core/NodeAccess.h"
#include "model/DocumentSession.h"
#include "pages/LayoutGuides.h"

#include <algorithm>
#include <cmath>

namespace brevant {

void GuideOverlay::update(DocumentSession* session, const QString& raw, const QRectF& frame, QPointF point, double zoom)
{
    if (!session) {
        m_root.setVisible(false);
        return;
    }
    m_root.setVisible(!raw.isEmpty());
    if (raw.isEmpty())
        return;
    m_root.setOffset(point);

    // The engine spaces grid lines at least this far apart (in page units), so a new reply
    // is needed only when the stride it gives changes.
    const double z = std::max(zoom, 0.00001);
    // At zoom 0.5 an 800 by 600 page needs 5 / 0.5 = 10 units, more than 800 / 1024. A grid step
    // of 4 then gives stride ceil(10 / 4) = 3, and zoom 0.45 gives 3 again, so the reply is
    // reused.
    const double spacing = std::max(5 / z, std::max(frame.width(), frame.height()) / 1024);
    const bool cached = raw == m_raw && frame.width() == m_size.width() && frame.height() == m_size.height()
                        && (!(m_gridStep > 0) || m_gridStride == std::ceil(spacing / m_gridStep));
    if (!cached) {
        m_raw = raw;
        m_size = frame.size();
        // Forces the paths to be rebuilt from the new segments even if the zoom is unchanged.
        m_scale = 0;
        const QJsonObject reply = session->layoutGuides(frame.width(), frame.height(), raw, zoom);
        m_lines = reply.value(QLatin1StringView("lines")).toObject();
        const QJsonObject settings = reply.value(QLatin1StringView("settings")).toObject();
        m_gridStep = flag(settings, QLatin1StringView("grid")) ? number(settings, QLatin1StringView("gridStep"), 0) : 0;
        m_gridStride = m_gridStep > 0 ? std::ceil(spacing / m_gridStep) : 0;
    }
    if (m_scale == zoom)
        return;
    m_scale = zoom;
    // Colours and widths depend only on the kind, so they are set once.
    if (!m_styled) {
        m_styled = true;
        for (const GuideKind kind : GuideKinds::all)
            m_root.child(GuideKinds::rawValue(kind))
                .setStroke(GuideKinds::colour(kind), kind == GuideKind::grid ? 0.7 : 1);
    }
    for (const GuideKind kind : GuideKinds::all)
        m_root.child(GuideKinds::rawValue(kind)).setPath(GuideKinds::path(kind, m_lines, zoom));
}

} // namespace brevant
