/*
 * Derives a gradient's start, centre and end from a node's size, angle, scale and relative centre,
 * and turns handle drags back into those keys. Pointer positions arrive in page space and are
 * taken into the node's local space, where the gradient geometry is worked out; marker positions
 * go the other way. A drag usually runs from the hit test, which yields a handle code, to the
 * function that computes new values for that code. The nodes passed in are not changed: the caller
 * gets an object holding just the keys to write.
 */
#include "vector/GradientGeometry.h"

#include "core/NodeAccess.h"
#include "vector/GradientStops.h"
#include "vector/GeometryValues.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brevant::GradientGeometry {

namespace {

using L1 = QLatin1StringView;

constexpr double degree = std::numbers::pi / 180;

double dot(const QPointF& a, const QPointF& b) { return a.x() * b.x() + a.y() * b.y(); }
double length(const QPointF& a) { return std::hypot(a.x(), a.y()); }

bool radial(const QJsonObject& node) { return text(node, L1("gradientType")) == u"radial"; }

double extent(double angle, double w, double h, bool isRadial)
{
    // The linear case is the width of the box as seen along the angle: a 200 by 100 box gives 200
    // at 0 degrees and 100 at 90. The radial case ignores the angle.
    return isRadial ? std::max(w, h) : std::abs(std::cos(angle)) * w + std::abs(std::sin(angle)) * h;
}

// The origin of positions and the gradient vector.
std::pair<QPointF, QPointF> axis(const QJsonObject& node)
{
    const Points p = points(node);
    // Position 0 is the centre of a radial gradient but the start of a linear one; position 1 is
    // the end for both.
    const QPointF origin = radial(node) ? p.center : p.start;
    return {origin, p.end - origin};
}

} // namespace

Points points(const QJsonObject& node)
{
    // Sizes below 1 count as 1, which keeps the extent above zero for the divisions in values().
    const double w = std::max(number(node, L1("width"), 0), 1.0);
    const double h = std::max(number(node, L1("height"), 0), 1.0);
    const QPointF c(w * number(node, L1("gradientCenterX"), 0.5), h * number(node, L1("gradientCenterY"), 0.5));
    const double a = number(node, L1("gradientAngle"), 90) * degree;
    const QPointF u(std::cos(a), std::sin(a));
    // Half the gradient's length. A 200 by 100 linear node with angle 0, scale 1 and a middle
    // centre gets t = 100, so it runs from (0, 50) to (200, 50).
    const double t = 0.5 * extent(a, w, h, radial(node)) * std::max(number(node, L1("gradientScale"), 1), 0.001);
    return {c - t * u, c, c + t * u};
}

bool valid(const QJsonObject& node)
{
    const QString type = text(node, L1("gradientType"));
    if (type != u"linear" && type != u"radial")
        return false;
    const auto fill = node.constFind(L1("fillEnabled"));
    // A missing "fillEnabled" counts as on; false or the number 0 turns it off.
    if (fill != node.constEnd() && ((fill->isBool() && !fill->toBool()) || (fill->isDouble() && fill->toDouble() == 0)))
        return false;
    return !flag(node, L1("locked")) && !flag(node, L1("deleted")) && !flag(node, L1("hidden"));
}

QPointF local(const QPointF& point, const QJsonObject& node)
{
    const double x = number(node, L1("x"), 0), y = number(node, L1("y"), 0);
    const double w = number(node, L1("width"), 0), h = number(node, L1("height"), 0);
    const double t = number(node, L1("rotation"), 0) * degree;
    const double dx = point.x() - x - w / 2, dy = point.y() - y - h / 2;
    // Turns the offset from the frame's centre back by the rotation. For a 100 by 100 node at the
    // origin turned by 90 degrees, page point (100, 50) becomes local (50, 0), the middle of its
    // top edge.
    return {w / 2 + std::cos(t) * dx + std::sin(t) * dy, h / 2 - std::sin(t) * dx + std::cos(t) * dy};
}

QPointF page(const QPointF& point, const QJsonObject& node)
{
    const double x = number(node, L1("x"), 0), y = number(node, L1("y"), 0);
    const double w = number(node, L1("width"), 0), h = number(node, L1("height"), 0);
    const double t = number(node, L1("rotation"), 0) * degree;
    const double lx = point.x() - w / 2, ly = point.y() - h / 2;
    // The exact inverse of local(): both must use the same centre and sign of rotation, or handles
    // would drift from the pointer.
    return {std::cos(t) * lx - std::sin(t) * ly + x + w / 2, std::sin(t) * lx + std::cos(t) * ly + y + h / 2};
}

QList<QPointF> stopPoints(const QJsonObject& node, double zoom)
{
    return stopPoints(node, zoom, GradientStops::read(node));
}

QList<QPointF> stopPoints(const QJsonObject& node, double zoom, const QList<GradientStops::GradientStop>& stops)
{
    const auto [origin, d] = axis(node);
    const double l = std::max(length(d), 1e-8);
    // Dividing by the zoom keeps markers 16 screen points off the line: at zoom 2 that is 8 page
    // units.
    const double k = 16 / std::max(zoom, 0.005);
    // A perpendicular of fixed length k, whatever the gradient's length. It is added before
    // page(), so it turns with the node.
    const QPointF side = k * QPointF(-d.y(), d.x()) / l;
    QList<QPointF> out;
    for (const GradientStops::GradientStop& s : stops)
        out.append(page(origin + s.position * d + side, node));
    return out;
}

std::optional<int> hit(const QPointF& point, const QJsonObject& node, double zoom, double tolerance)
{
    const double z = std::max(zoom, 0.005);
    const QList<QPointF> stops = stopPoints(node, zoom);
    // Stops are tried first, with a radius capped at 10 screen points, so that a generous
    // tolerance does not let them cover the other handles.
    const double stopRadius = std::min(tolerance, 10.0) / z;
    for (qsizetype i = 0; i < stops.size(); ++i)
        if (length(point - stops[i]) <= stopRadius)
            return stopBase + static_cast<int>(i);
    const double r = tolerance / z;
    const QPointF q = local(point, node);
    const Points p = points(node);
    // The end is tested before the start and centre, so it wins where a short gradient makes them
    // overlap.
    if (length(q - p.end) <= r)
        return endHandle;
    if (text(node, L1("gradientType")) == u"linear" && length(q - p.start) <= r)
        return startHandle;
    if (length(q - p.center) <= r)
        return centerHandle;
    const auto [origin, d] = axis(node);
    // The nearest point of the gradient line, clamped to its ends. Grabbing the line there, within
    // a narrower band, acts as grabbing the centre.
    const double s = std::clamp(dot(q - origin, d) / std::max(dot(d, d), 1e-4), 0.0, 1.0);
    if (length(q - (origin + s * d)) <= 0.6 * r)
        return centerHandle;
    return std::nullopt;
}

double projection(const QPointF& point, const QJsonObject& node)
{
    const auto [origin, d] = axis(node);
    // Not clamped: points before the origin give negative values and points past the end give more
    // than 1.
    return dot(local(point, node) - origin, d) / std::max(dot(d, d), 1e-8);
}

// The travel from start to current is added to what the node holds, so the node must be the
// version from the start of the drag; passing an already updated one would count the travel twice.
QJsonObject values(const QJsonObject& node, int handle, const QPointF& start, const QPointF& current, bool snap)
{
    const double w = std::max(number(node, L1("width"), 0), 1.0);
    const double h = std::max(number(node, L1("height"), 0), 1.0);
    if (handle >= stopBase) {
        QList<GradientStops::GradientStop> stops = GradientStops::read(node);
        const qsizetype i = handle - stopBase;
        if (i >= stops.size())
            return {};
        // Adds the pointer's travel instead of jumping to it: a stop at 0.2 grabbed at 0.22 and
        // dragged to 0.52 lands at 0.5. The marker's sideways offset drops out of the projection.
        stops[i].position =
            std::clamp(stops[i].position + projection(current, node) - projection(start, node), 0.0, 1.0);
        return {{QStringLiteral("gradientStops"), GradientStops::encode(stops)}};
    }
    const QPointF s = local(start, node);
    const QPointF c = local(current, node);
    const Points p = points(node);
    if (handle == centerHandle) {
        return {{QStringLiteral("gradientCenterX"), (p.center.x() + c.x() - s.x()) / w},
                {QStringLiteral("gradientCenterY"), (p.center.y() + c.y() - s.y()) / h}};
    }
    if (handle != startHandle && handle != endHandle)
        return {};
    const bool isRadial = radial(node);
    // The point that stays put: the opposite end of a linear gradient, the centre of a radial one.
    const QPointF pivot = isRadial ? p.center : (handle == startHandle ? p.end : p.start);
    const QPointF moving = handle == startHandle ? p.start : p.end;
    QPointF n = moving + (c - s);
    if (snap) {
        const QPointF v = n - pivot;
        const double r = length(v);
        const double step = 15 * degree;
        // Rounds the direction to a multiple of 15 degrees in the node's own axes and keeps the
        // length: 52 degrees becomes 45.
        const double phi = std::round(std::atan2(v.y(), v.x()) / step) * step;
        n = pivot + r * QPointF(std::cos(phi), std::sin(phi));
    }
    QPointF d = n - pivot;
    // The stored angle points from start to end, so a dragged start needs the vector reversed.
    if (handle == startHandle)
        d = -d;
    const double a = std::atan2(d.y(), d.x());
    const QPointF center = isRadial ? p.center : (pivot + n) / 2;
    const double l = extent(a, w, h, isRadial);
    // Inverts points() with the extent at the new angle. A linear gradient 100 long at angle 0 in
    // a box 200 wide gives 0.5; a radial length is a radius, hence half the extent.
    const double scale = std::max(isRadial ? length(d) / (l / 2) : length(d) / l, 0.001);
    return {{QStringLiteral("gradientCenterX"), center.x() / w},
            {QStringLiteral("gradientCenterY"), center.y() / h},
            {QStringLiteral("gradientAngle"), a / degree},
            {QStringLiteral("gradientScale"), scale}};
}

bool unchanged(const QJsonObject& a, const QJsonObject& b)
{
    static const QStringList compared{QStringLiteral("x"),
                                      QStringLiteral("y"),
                                      QStringLiteral("width"),
                                      QStringLiteral("height"),
                                      QStringLiteral("rotation"),
                                      QStringLiteral("gradientType"),
                                      QStringLiteral("fillEnabled"),
                                      QStringLiteral("locked"),
                                      QStringLiteral("hidden"),
                                      QStringLiteral("deleted"),
                                      QStringLiteral("gradientCenterX"),
                                      QStringLiteral("gradientCenterY"),
                                      QStringLiteral("gradientScale"),
                                      QStringLiteral("gradientAngle"),
                                      QStringLiteral("gradientStops")};
    // Writing a key that was absent counts as a change, even if it holds the default value.
    return GeometryValues::sameKeys(a, b, compared);
}

} // namespace brevant::GradientGeometry
