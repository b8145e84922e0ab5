/*
 * Converts between the crop values stored in an image node and the rectangle its picture covers
 * inside the frame, and derives new values for edits. Placement reads a node into a rectangle in
 * the frame's unrotated space, with the frame's corner as origin. The editing functions shift that
 * rectangle and turn it back into percentages and offsets, so both directions must use the same
 * formula. Nodes are not modified: the edits return just the values to patch, or an empty object
 * when a number is not finite. Rotation is about the centre of the frame.
 */
#include "render/ImageCrop.h"

#include <QJsonValue>
#include <QLatin1StringView>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace brevant::ImageCrop {

namespace {

using L1 = QLatin1StringView;

// Floor for cropScale in placement, so a zero or negative scale still leaves the picture a
// positive size.
constexpr double kLeastScale = 0.000001;
// Less room than this counts as none, because the percentage is a division by the room.
constexpr double kNoRoom = 0.0000001;

// A finite JSON number, or the fallback (Booleans and text are not numbers here).
double value(const QJsonObject& node, L1 key, double fallback)
{
    const auto it = node.constFind(key);
    if (it == node.constEnd())
        return fallback;
    if (!it->isDouble())
        return fallback;
    const double v = it->toDouble();
    return std::isfinite(v) ? v : fallback;
}

bool finite(const QJsonObject& values)
{
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        if (it->isDouble() && !std::isfinite(it->toDouble()))
            return false;
    return true;
}

// Callers recognise failure by the empty object, so no partly valid set of values gets through.
QJsonObject checked(QJsonObject values) { return finite(values) ? values : QJsonObject(); }

double radians(const QJsonObject& node) { return value(node, L1("rotation"), 0) * std::numbers::pi / 180; }

// The sizes the placement works from: frame and picture at least 1, and the base scale.
struct Sizes {
    double frameWidth, frameHeight, naturalWidth, naturalHeight, base;
};

// A missing natural size falls back to the frame's own. For a 400 x 300 frame and an 800 x 400
// picture the ratios are 0.5 and 0.75: "contain" takes 0.5 and shows 400 x 200, while anything
// else takes 0.75 and covers the frame with 600 x 300.
Sizes sizes(const QJsonObject& node)
{
    Sizes s;
    s.frameWidth = std::max(value(node, L1("width"), 0), 1.0);
    s.frameHeight = std::max(value(node, L1("height"), 0), 1.0);
    s.naturalWidth = std::max(value(node, L1("naturalWidth"), s.frameWidth), 1.0);
    s.naturalHeight = std::max(value(node, L1("naturalHeight"), s.frameHeight), 1.0);
    const double sx = s.frameWidth / s.naturalWidth, sy = s.frameHeight / s.naturalHeight;
    const auto fit = node.constFind(L1("fit"));
    const bool contain = fit != node.constEnd() && fit->isString() && fit->toString() == L1("contain");
    s.base = contain ? std::min(sx, sy) : std::max(sx, sy);
    return s;
}

// The percentage and offset on one axis that put the picture's edge at `at` with `room`
// left between frame and picture.
std::pair<double, double> axis(double at, double room)
{
    // Room is negative when the picture is larger than the frame. With frame 400 and picture 600
    // the room is -200: an edge at -50 gives 25% and offset 0, while an edge at 20 clamps to 0%
    // and leaves 20 in the offset. Offset plus percentage of the room restores the edge.
    const double percent = std::abs(room) < kNoRoom ? 50 : std::clamp(at / room * 100, 0.0, 100.0);
    return {percent, at - room * percent / 100};
}

// The four position keys for a picture corner at (x, y) of the given size.
QJsonObject position(const Sizes& s, double x, double y, double width, double height)
{
    const auto [cropX, offsetX] = axis(x, s.frameWidth - width);
    const auto [cropY, offsetY] = axis(y, s.frameHeight - height);
    return {{QStringLiteral("cropX"), cropX},
            {QStringLiteral("cropY"), cropY},
            {QStringLiteral("cropOffsetX"), offsetX},
            {QStringLiteral("cropOffsetY"), offsetY}};
}

// A page delta along the frame's own axes.
QPointF local(const QJsonObject& node, double dx, double dy, bool constrain)
{
    // Rotates the delta by the negative angle. The constraint comes after that, so it locks to the
    // frame's axes and not the page's; on a tie the vertical part is kept.
    const double t = radians(node);
    double lx = std::cos(t) * dx + std::sin(t) * dy;
    double ly = -std::sin(t) * dx + std::cos(t) * dy;
    if (constrain) {
        if (std::abs(lx) > std::abs(ly))
            ly = 0;
        else
            lx = 0;
    }
    return {lx, ly};
}

bool finite(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

} // namespace

QRectF placement(const QJsonObject& node)
{
    const Sizes s = sizes(node);
    const double scale = s.base * std::max(value(node, L1("cropScale"), 1), kLeastScale);
    const double width = s.naturalWidth * scale, height = s.naturalHeight * scale;
    // The inverse of axis: with cropX 25 and a room of -200 the picture starts at -50. The default
    // of 50 centres it.
    const double x = value(node, L1("cropOffsetX"), 0) + value(node, L1("cropX"), 50) * (s.frameWidth - width) / 100;
    const double y = value(node, L1("cropOffsetY"), 0) + value(node, L1("cropY"), 50) * (s.frameHeight - height) / 100;
    const QRectF result(x, y, width, height);
    // Only sums of huge numbers overflow: the picture then fills the frame.
    return finite(result) && width > 0 && height > 0 ? result : QRectF(0, 0, s.frameWidth, s.frameHeight);
}

QJsonObject selection(const QJsonObject& node, bool frame)
{
    if (frame)
        return node;
    const QRectF p = placement(node);
    const double w = value(node, L1("width"), 0), h = value(node, L1("height"), 0), t = radians(node);
    // The box turns about its own centre, not the frame's, so the picture's centre is rotated onto
    // the page first and the box laid around it. With a 100 x 100 frame at the origin turned by 90
    // degrees, a centre 20 to the right lands at (50, 70).
    const double ex = p.center().x() - w / 2, ey = p.center().y() - h / 2;
    const double cx = value(node, L1("x"), 0) + w / 2 + std::cos(t) * ex - std::sin(t) * ey;
    const double cy = value(node, L1("y"), 0) + h / 2 + std::sin(t) * ex + std::cos(t) * ey;
    const QJsonObject box{{QStringLiteral("x"), cx - p.width() / 2},
                          {QStringLiteral("y"), cy - p.height() / 2},
                          {QStringLiteral("width"), p.width()},
                          {QStringLiteral("height"), p.height()}};
    if (!finite(box))
        return node;
    QJsonObject result = node;
    for (auto it = box.constBegin(); it != box.constEnd(); ++it)
        result.insert(it.key(), *it);
    return result;
}

// Turns the page point back into the frame's space, where placement gives its rectangle. Left and
// top edges count as inside, right and bottom ones do not. The frame does not limit the test, so
// cropped-away parts count too.
bool containsImage(QPointF point, const QJsonObject& node)
{
    const double w = value(node, L1("width"), 0), h = value(node, L1("height"), 0), t = radians(node);
    const double px = point.x() - (value(node, L1("x"), 0) + w / 2);
    const double py = point.y() - (value(node, L1("y"), 0) + h / 2);
    const double lx = std::cos(t) * px + std::sin(t) * py + w / 2;
    const double ly = -std::sin(t) * px + std::cos(t) * py + h / 2;
    const QRectF p = placement(node);
    return lx >= p.left() && lx < p.right() && ly >= p.top() && ly < p.bottom();
}

bool unchanged(const QJsonObject& a, const QJsonObject& b)
{
    static constexpr std::array<L1, 16> keys{
        L1("x"),         L1("y"),     L1("width"),        L1("height"),        L1("rotation"),
        L1("fit"),       L1("cropX"), L1("cropY"),        L1("cropOffsetX"),   L1("cropOffsetY"),
        L1("cropScale"), L1("src"),   L1("naturalWidth"), L1("naturalHeight"), L1("locked"),
        L1("deleted")};
    for (const L1 key : keys) {
        const auto ia = a.constFind(key), ib = b.constFind(key);
        const bool inA = ia != a.constEnd(), inB = ib != b.constEnd();
        // A key present on one side alone is a change, even if its value equals the default, such
        // as cropX 50.
        if (inA != inB)
            return false;
        if (!inA)
            continue;
        const QJsonValue va = *ia, vb = *ib;
        if (va.isDouble() && vb.isDouble() ? va.toDouble() != vb.toDouble() : va != vb)
            return false;
    }
    return true;
}

// The inverse of placement. The scale comes from the width alone, so the rectangle must keep the
// picture's proportions: width 1200 for a natural 800 and base 0.75 gives cropScale 2.
QJsonObject placementValues(const QJsonObject& node, const QRectF& rect)
{
    const Sizes s = sizes(node);
    QJsonObject values = position(s, rect.x(), rect.y(), rect.width(), rect.height());
    values.insert(QStringLiteral("cropScale"), rect.width() / s.naturalWidth / s.base);
    return checked(values);
}

// The picture's size is unchanged, so cropScale is not among the returned values.
QJsonObject pan(const QJsonObject& node, double dx, double dy, bool constrain)
{
    const QRectF p = placement(node);
    const QPointF l = local(node, dx, dy, constrain);
    return checked(position(sizes(node), p.x() + l.x(), p.y() + l.y(), p.width(), p.height()));
}

QJsonObject moveFrame(const QJsonObject& node, double dx, double dy, bool constrain)
{
    const QRectF p = placement(node);
    const QPointF l = local(node, dx, dy, constrain);
    const double t = radians(node);
    // The picture moves against the frame by the same amount, which keeps it still on the page.
    // The new x and y rotate the delta back to page axes, because a constraint may have altered
    // it.
    QJsonObject values = position(sizes(node), p.x() - l.x(), p.y() - l.y(), p.width(), p.height());
    values.insert(QStringLiteral("x"), value(node, L1("x"), 0) + std::cos(t) * l.x() - std::sin(t) * l.y());
    values.insert(QStringLiteral("y"), value(node, L1("y"), 0) + std::sin(t) * l.x() + std::cos(t) * l.y());
    return checked(values);
}

// Gives the frame a new box while the picture keeps its place and size on the page. Keys missing
// from next come from the node. The rotation used is the node's current one.
QJsonObject frame(const QJsonObject& node, const QJsonObject& next)
{
    const QRectF p = placement(node);
    const double t = radians(node);
    const double w = value(node, L1("width"), 0), h = value(node, L1("height"), 0);
    const double nw = value(next, L1("width"), w), nh = value(next, L1("height"), h);
    const double cx = (value(next, L1("x"), value(node, L1("x"), 0)) + nw / 2) - (value(node, L1("x"), 0) + w / 2);
    const double cy = (value(next, L1("y"), value(node, L1("y"), 0)) + nh / 2) - (value(node, L1("y"), 0) + h / 2);
    // The new frame corner along the old frame's axes: half the size change plus the rotated shift
    // of the centre. Unrotated, x from 0 to 20 and width from 100 to 80 give 10 + 10 = 20, so the
    // picture's x drops by 20.
    const double ox = (w - nw) / 2 + std::cos(t) * cx + std::sin(t) * cy;
    const double oy = (h - nh) / 2 - std::sin(t) * cx + std::cos(t) * cy;
    // The new frame size changes the base scale, so the values are computed against the merged
    // node; cropScale then makes up for the difference.
    QJsonObject reference = node;
    for (auto it = next.constBegin(); it != next.constEnd(); ++it)
        reference.insert(it.key(), *it);
    QJsonObject values = placementValues(reference, QRectF(p.x() - ox, p.y() - oy, p.width(), p.height()));
    // Must return before next is merged in, or a failed placement would look like a valid result
    // holding just the frame.
    if (values.isEmpty())
        return {};
    for (auto it = next.constBegin(); it != next.constEnd(); ++it)
        values.insert(it.key(), *it);
    return checked(values);
}

} // namespace brevant::ImageCrop
