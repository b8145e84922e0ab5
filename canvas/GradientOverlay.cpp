/*
 * Draws a gradient's axis, grips and stop markers as child layers of one root, which is hidden
 * while there is no valid gradient. Each update works out the paths in view coordinates again, but
 * keeps the stops it has read until the keys behind them change. Stop layers are reused between
 * updates.
 */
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
    : m_root(root),
      m_halo(root.child(QStringLiteral("halo"))),
      m_line(root.child(QStringLiteral("line"))),
      m_handles(root.child(QStringLiteral("handles")))
{
    // update gives halo and line the same path, so the halo, 3 wide against 1, reaches one unit
    // past the line on each side.
    m_halo.setStroke(QColor::fromRgbF(1, 1, 1, 0.9f), 3);
    m_line.setStroke(kLineBlue, 1);
    m_handles.setStroke(kLineBlue, 1.5);
    m_handles.setFill(Qt::white);
    m_root.setVisible(false);
}

void GradientOverlay::update(const std::optional<QJsonObject>& node, QPointF origin, double zoom,
                             const std::optional<QString>& selected)
{
    if (!node || !GradientGeometry::valid(*node)) {
        m_root.setVisible(false);
        return;
    }
    m_root.setVisible(true);
    // Goes from the node's coordinates to the page and then to the view: at zoom 2 and origin (10,
    // 20), the page point (30, 40) lands on (70, 100).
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
        // Measured between view points, so the zoom is already in it. An end 30 across and 40 down
        // from the centre gives a radius of 50, and the circle passes through the end grip.
        const double radius = std::hypot(end.x() - centre.x(), end.y() - centre.y());
        path.addEllipse(centre, radius, radius);
    }
    m_halo.setPath(path);
    m_line.setPath(path);

    QPainterPath grips;
    grips.addEllipse(first, 5, 5);
    grips.addEllipse(end, 5, 5);
    if (!radial)
        grips.addRect(QRectF(centre - QPointF(4, 4), QSizeF(8, 8)));
    m_handles.setPath(grips);

    QJsonObject keys;
    for (const char* key : {"gradientStops", "gradientStart", "gradientEnd", "fill"})
        keys.insert(QLatin1StringView(key), node->value(QLatin1StringView(key)));
    // Equal keys mean equal stops, so a change of zoom or origin alone does not read them again.
    if (keys != m_stopKeys) {
        m_readStops = GradientStops::read(*node);
        m_stopKeys = keys;
    }
    const QList<GradientStops::GradientStop>& stops = m_readStops;
    const QList<QPointF> markers = GradientGeometry::stopPoints(*node, zoom, stops);
    // Layers are added here and not taken away. When a gradient goes from five stops to three, the
    // loop below hides the last two, and a later fourth stop finds its layer waiting.
    while (m_stops.size() < stops.size())
        m_stops.append(&m_root.child(QStringLiteral("stop%1").arg(m_stops.size())));
    for (qsizetype i = 0; i < m_stops.size(); ++i) {
        OverlayLayer& layer = *m_stops[i];
        if (i >= stops.size() || i >= markers.size()) {
            layer.setVisible(false);
            continue;
        }
        const GradientStops::GradientStop& stop = stops.at(i);
        QPainterPath square;
        // Markers are page points, unlike the paths above; taking off 5 after the conversion
        // centres the 10 by 10 square and keeps its size the same at every zoom.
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
