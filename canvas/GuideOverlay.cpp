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
        root_.setVisible(false);
        return;
    }
    root_.setVisible(!raw.isEmpty());
    if (raw.isEmpty())
        return;
    root_.setOffset(point);

    // The engine spaces grid lines at least this far apart (in page units), so a new reply
    // is needed only when the stride it gives changes.
    const double z = std::max(zoom, 0.00001);
    const double spacing = std::max(5 / z, std::max(frame.width(), frame.height()) / 1024);
    const bool cached = raw == raw_ && frame.width() == size_.width() && frame.height() == size_.height()
                        && (!(gridStep_ > 0) || gridStride_ == std::ceil(spacing / gridStep_));
    if (!cached) {
        raw_ = raw;
        size_ = frame.size();
        scale_ = 0;
        const QJsonObject reply = session->layoutGuides(frame.width(), frame.height(), raw, zoom);
        lines_ = reply.value(QLatin1StringView("lines")).toObject();
        const QJsonObject settings = reply.value(QLatin1StringView("settings")).toObject();
        gridStep_ = flag(settings, QLatin1StringView("grid")) ? number(settings, QLatin1StringView("gridStep"), 0) : 0;
        gridStride_ = gridStep_ > 0 ? std::ceil(spacing / gridStep_) : 0;
    }
    if (scale_ == zoom)
        return;
    scale_ = zoom;
    if (!styled_) {
        styled_ = true;
        for (const GuideKind kind : GuideKinds::all)
            root_.child(GuideKinds::rawValue(kind))
                .setStroke(GuideKinds::colour(kind), kind == GuideKind::grid ? 0.7 : 1);
    }
    for (const GuideKind kind : GuideKinds::all)
        root_.child(GuideKinds::rawValue(kind)).setPath(GuideKinds::path(kind, lines_, zoom));
}

} // namespace brevant
