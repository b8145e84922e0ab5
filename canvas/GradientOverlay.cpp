#include "canvas/GradientOverlay.h"

#include "core/NodeAccess.h"
#include "vector/GeometryValues.h"
#include "vector/GradientGeometry.h"
#include "vector/GradientStops.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

const QColor kLineBlue = QColor::fromRgbF(0.2f, 0.48f, 1.0f);

} // namespace

GradientOverlay::GradientOverlay(OverlayLayer& root)
    : root_(root),
      halo_(root.child(QStringLiteral("halo"))),
      line_(root.child(QStringLiteral("line"))),
      handles_(root.child(QStringLiteral("handles")))
{
    halo_.setStroke(QColor::fromRgbF(1, 1, 1, 0.9f), 3);
    line_.setStroke(kLineBlue, 1);
    handles_.setStroke(kLineBlue, 1.5);
    handles_.setFill(Qt::white);
    root_.setVisible(false);
}

void GradientOverlay::update(const std::optional<QJsonObject>& node, QPointF origin, double zoom,
                             const std::optional<QString>& selected)
{
    if (!node || !GradientGeometry::valid(*node)) {
        root_.setVisible(false);
        return;
    }
    root_.setVisible(true);
    const auto toView = [&](QPointF local) { return GradientGeometry::page(local, *node) * zoom + origin; };
    const GradientGeometry::Points points = GradientGeometry::points(*node);
    const QPointF start = toView(points.start);
    const QPointF centre = toView(points.center);
    const QPointF end = toView(points.end);
    const bool radial = text(*node, QLatin1StringView("gradientType")) == u"radial";

    QPainterPath path;
    const QPointF first = radial ? centre : start;
    path.moveTo(first);
    path.lineTo(end);
    if (radial) {
        const double radius = std::hypot(end.x() - centre.x(), end.y() - centre.y());
        path.addEllipse(centre, radius, radius);
    }
    halo_.setPath(path);
    line_.setPath(path);

    QPainterPath grips;
    grips.addEllipse(first, 5, 5);
    grips.addEllipse(end, 5, 5);
    if (!radial)
        grips.addRect(QRectF(centre - QPointF(4, 4), QSizeF(8, 8)));
    handles_.setPath(grips);

    QJsonObject keys;
    for (const char* key : {"gradientStops", "gradientStart", "gradientEnd", "fill"})
        keys.insert(QLatin1StringView(key), node->value(QLatin1StringView(key)));
    if (keys != stopKeys_) {
        readStops_ = GradientStops::read(*node);
        stopKeys_ = keys;
    }
    const QList<GradientStops::GradientStop>& stops = readStops_;
    const QList<QPointF> markers = GradientGeometry::stopPoints(*node, zoom, stops);
    while (stops_.size() < stops.size())
        stops_.append(&root_.child(QStringLiteral("stop%1").arg(stops_.size())));
    for (qsizetype i = 0; i < stops_.size(); ++i) {
        OverlayLayer& layer = *stops_[i];
        if (i >= stops.size() || i >= markers.size()) {
            layer.setVisible(false);
            continue;
        }
        const GradientStops::GradientStop& stop = stops.at(i);
        QPainterPath square;
        square.addRoundedRect(QRectF(markers.at(i) * zoom + origin - QPointF(5, 5), QSizeF(10, 10)), 2, 2);
        QColor fill = GeometryValues::hexColor(stop.color);
        fill.setAlphaF(float(std::clamp(stop.opacity, 0.0, 1.0)));
        layer.setVisible(true);
        layer.setPath(square);
        layer.setFill(fill);
        if (selected && stop.id == *selected)
            layer.setStroke(kLineBlue, 2.5);
        else
            layer.setStroke(QColor::fromRgbF(0.4f, 0.4f, 0.4f), 1);
    }
}

} // namespace brevant
