/*
 * A call settles leaving first, then a change of session, then entering, so going straight from
 * one isolated session to another restores the layout's framing and saves it again for the new
 * one. While the same session stays isolated, `origin` and `zoom` are left to the caller unless
 * `refit` is set.
 */
#include "canvas/ImageViewCamera.h"

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

bool same(const std::weak_ptr<RasterSession>& weak, const std::shared_ptr<RasterSession>& session)
{
    // An expired owner is no session at all: a new one made at its address is another.
    return !weak.expired() && !weak.owner_before(session) && !session.owner_before(weak);
}

} // namespace

bool ImageViewCamera::update(const std::shared_ptr<RasterSession>& session, QSizeF imageSize, const QRectF& bounds,
                             QPointF& origin, double& zoom, bool refit)
{
    if (!(bounds.width() > 0) || !(bounds.height() > 0))
        return false;
    const QPointF centre = bounds.center();
    bool changed = false;
    const bool ownerIsolated = session && same(m_owner, session) && session->imageOnly();
    if (m_layout && !ownerIsolated) {
        // Saved before `origin` and `zoom` are overwritten with the layout's framing.
        m_image = Snapshot{origin - centre, zoom};
        origin = centre + m_layout->offset;
        zoom = m_layout->zoom;
        m_layout.reset();
        changed = true;
    }
    if (!session) {
        m_owner.reset();
        m_image.reset();
        return changed;
    }
    if (!same(m_owner, session)) {
        m_owner = session;
        m_image.reset();
    }
    if (!session->imageOnly())
        return changed;
    if (!m_layout) {
        m_layout = Snapshot{origin - centre, zoom};
        if (m_image && !refit) {
            zoom = m_image->zoom;
            origin = centre + m_image->offset;
            return true;
        }
    } else if (!refit) {
        return changed;
    }
    if (!(imageSize.width() > 0) || !(imageSize.height() > 0))
        return changed;
    // For bounds of 1000 by 800 at (0, 0) and an image of 2000 by 1000, `zx` is 820 / 2000 = 0.41
    // and `zy` is 668 / 1000, so the zoom is 0.41 and the origin (90, 165).
    const double zx = std::max(bounds.width() - std::min(0.3 * bounds.width(), 180.0), 1.0) / imageSize.width();
    const double zy = std::max(bounds.height() - 132, 1.0) / imageSize.height();
    zoom = std::clamp(std::min({zx, zy, maxFitZoom}), minZoom, maxZoom);
    origin = QPointF(centre.x() - imageSize.width() * zoom / 2, centre.y() - imageSize.height() * zoom / 2 - 30);
    return true;
}

} // namespace brevant
