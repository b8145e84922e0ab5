#pragma once
// The two framings of the canvas (origin and zoom) around the isolated view of an image being
// painted: the layout's, saved on entering the isolated view and restored on leaving it, and
// the isolated view's, saved on leaving and restored on entering again. The first entry fits
// the image. Offsets are kept from the centre of the canvas bounds, so a framing survives a
// resize. Held by the canvas view; reads only the session's identity and whether it isolates.
#include "model/EditorServices.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <memory>
#include <optional>

namespace brevant {

class ImageViewCamera {
public:
    static constexpr double minZoom = 0.005;
    static constexpr double maxZoom = 256;
    // Fitting never magnifies beyond this.
    static constexpr double maxFitZoom = 4;

    // Follows `session` (the model's open one, or none) showing an image of `imageSize` pixels
    // in `bounds`: changes `origin` and `zoom` in place when entering or leaving the isolated
    // view, or fitting it with `refit`, and returns true then. Bounds without area change
    // nothing; so does an image without pixels, where a fit would be made.
    bool update(const std::shared_ptr<RasterSession>& session, QSizeF imageSize, const QRectF& bounds, QPointF& origin,
                double& zoom, bool refit);

    // The isolated view is shown (its layout framing is kept).
    bool isolated() const { return m_layout.has_value(); }
    bool remembersImage() const { return m_image.has_value(); }

private:
    struct Snapshot {
        QPointF offset; // the origin less the centre of the bounds
        double zoom = 1;
    };

    std::optional<Snapshot> m_layout;
    std::optional<Snapshot> m_image;
    // Compared by identity only.
    std::weak_ptr<RasterSession> m_owner;
};

} // namespace brevant
