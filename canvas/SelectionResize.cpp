/*
 * Turns the drag of a handle into a node's new box and finds handles and sides around a frame's
 * corners. The drag is turned into the node's own axes and the size changes there; x and y then
 * shift so that the opposite corner or side, or the centre, stays put on the page. Handle numbers
 * index both the name and the direction table, so the enum and the two tables must keep one order.
 * The functions keep no state between calls.
 */
#include "canvas/SelectionResize.h"

#include "core/NodeAccess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <array>
#include <cmath>
#include <numbers>

namespace brevant {

const char* FrameHandles::name(FrameHandle handle)
{
    static const char* const names[] = {"nw", "ne", "se", "sw", "n", "e", "s", "w"};
    return names[size_t(number(handle))];
}

} // namespace brevant

namespace brevant::SelectionResize {

namespace {

// The side of the frame a handle pulls, along the node's own axes with y downwards; 0 means the
// handle leaves that axis alone.
struct Direction {
    double sx, sy;
};
constexpr std::array<Direction, 8> kHandles{{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, -1}, {1, 0}, {0, 1}, {-1, 0}}};

// Lengths scaled both on the node and in the style of each text run; the frame keys below exist
// for the node alone.
constexpr std::array<QLatin1StringView, 9> kTypographyKeys{QLatin1StringView("size"),
                                                           QLatin1StringView("spacing"),
                                                           QLatin1StringView("baselineShift"),
                                                           QLatin1StringView("paragraphSpacing"),
                                                           QLatin1StringView("paragraphSpaceBefore"),
                                                           QLatin1StringView("paragraphIndentLeft"),
                                                           QLatin1StringView("paragraphIndentRight"),
                                                           QLatin1StringView("firstLineIndent"),
                                                           QLatin1StringView("gridStep")};

constexpr std::array<QLatin1StringView, 6> kFrameKeys{
    QLatin1StringView("textInsetTop"),  QLatin1StringView("textInsetRight"), QLatin1StringView("textInsetBottom"),
    QLatin1StringView("textInsetLeft"), QLatin1StringView("textColumnGap"),  QLatin1StringView("textColumnWidth")};

void scaleTypography(const QJsonObject& node, double factor, QJsonObject& values)
{
    // The size is written even when the node has none, since the default of 32 has to scale too.
    // The loop below starts again from the node's value, so a size of 20 at factor 1.5 gives 30,
    // not 45.
    values.insert(QLatin1StringView("size"), number(node, u"size", 32) * factor);
    auto scaleNumbers = [&](auto keys) {
        for (QLatin1StringView key : keys) {
            const auto it = node.constFind(key);
            if (it != node.constEnd() && it->isDouble())
                values.insert(key, it->toDouble() * factor);
        }
    };
    scaleNumbers(kTypographyKeys);
    scaleNumbers(kFrameKeys);
    const QString columnMode = text(node, u"textColumnMode", QString());
    // Column width and gap that rely on their defaults are written out for the same reason, but
    // only where columns are in use.
    if (columnMode == u"width")
        values.insert(QLatin1StringView("textColumnWidth"), number(node, u"textColumnWidth", 160) * factor);
    if (number(node, u"textColumns", 0) > 1 || columnMode == u"width")
        values.insert(QLatin1StringView("textColumnGap"), number(node, u"textColumnGap", 12) * factor);

    const auto runsText = node.constFind(QLatin1StringView("textRuns"));
    if (runsText == node.constEnd() || !runsText->isString())
        return;
    // The runs are stored as JSON text inside a string. They are changed in a copy and written
    // back at the end, so an early return leaves them as they were.
    const QJsonDocument parsed = QJsonDocument::fromJson(runsText->toString().toUtf8());
    if (!parsed.isArray())
        return;
    QJsonArray runs = parsed.array();
    bool changed = false;
    for (qsizetype i = 0; i < runs.size(); ++i) {
        if (!runs.at(i).isObject())
            return; // not an array of objects: leave the runs alone
        QJsonObject run = runs.at(i).toObject();
        if (!run.value(u"style").isObject())
            continue;
        QJsonObject style = run.value(u"style").toObject();
        for (QLatin1StringView key : kTypographyKeys) {
            const auto it = style.constFind(key);
            if (it != style.constEnd() && it->isDouble()) {
                style.insert(key, it->toDouble() * factor);
                changed = true;
            }
        }
        run.insert(QLatin1StringView("style"), style);
        runs.replace(i, run);
    }
    if (changed)
        values.insert(QLatin1StringView("textRuns"),
                      QString::fromUtf8(QJsonDocument(runs).toJson(QJsonDocument::Compact)));
}

} // namespace

QJsonObject values(const QJsonObject& node, FrameHandle handle, double dx, double dy, bool proportional,
                   bool fromCenter)
{
    const Direction d = kHandles[size_t(FrameHandles::number(handle))];
    const double theta = number(node, u"rotation", 0) * std::numbers::pi / 180.0;
    const double c = std::cos(theta), s = std::sin(theta);
    // Turns the drag by −theta into the node's axes. For a node rotated by 90°, a drag of 10 down
    // the page gives lx 10 and ly 0, so the east handle widens it by 10.
    const double lx = dx * c + dy * s;
    const double ly = -dx * s + dy * c;
    // At least 1, because the factors below divide by W and H.
    const double W = std::max(number(node, u"width", 0), 1.0);
    const double H = std::max(number(node, u"height", 0), 1.0);
    // From the centre the opposite side moves as well, so the size changes by twice the drag.
    const double k = fromCenter ? 2 : 1;

    const double newW = d.sx != 0 ? std::max(W + d.sx * lx * k, 1.0) : W;
    const double newH = d.sy != 0 ? std::max(H + d.sy * ly * k, 1.0) : H;

    double finalW = newW, finalH = newH;
    // Groups keep their proportions whatever the caller asks. A side handle uses its own axis, a
    // corner the axis with the larger relative drag: 200 × 100 pulled by 20 and 20 at the
    // south-east compares 0.1 with 0.2 and becomes 240 × 120.
    if (proportional || flag(node, u"isGroup")) {
        double factor;
        if (d.sx == 0)
            factor = newH / H;
        else if (d.sy == 0)
            factor = newW / W;
        else
            factor = std::abs(lx) / W < std::abs(ly) / H ? newH / H : newW / W;
        finalW = W * factor;
        finalH = H * factor;
    }

    const double dW = finalW - W, dH = finalH - H;
    const double ax = fromCenter ? 0 : d.sx, ay = fromCenter ? 0 : d.sy;
    QJsonObject out;
    // The centre moves by half the growth towards the handle, turned into page axes, and the
    // unrotated top-left corner lies half the new size before it. Unrotated and 10 wider, x
    // changes by 0 for the east handle, −10 for the west and −5 from the centre.
    out.insert(QLatin1StringView("x"), number(node, u"x", 0) + (c * ax * dW - s * ay * dH - dW) / 2);
    out.insert(QLatin1StringView("y"), number(node, u"y", 0) + (s * ax * dW + c * ay * dH - dH) / 2);
    out.insert(QLatin1StringView("width"), finalW);
    out.insert(QLatin1StringView("height"), finalH);

    // Any resize turns text into a paragraph with a fixed box; the type itself scales only when
    // the resize is proportional and from the centre.
    if (text(node, u"kind", QString()) == u"text") {
        out.insert(QLatin1StringView("textLayout"), QStringLiteral("paragraph"));
        if (proportional && fromCenter && finalW != W)
            scaleTypography(node, finalW / W, out);
    }
    return out;
}

std::optional<FrameHandle> edge(QPointF point, const QList<QPointF>& corners, double tolerance)
{
    if (corners.size() != 4)
        return std::nullopt;
    // Squared distances avoid a square root. A point exactly at the tolerance counts, and of two
    // equally near sides the later one wins.
    double best = tolerance * tolerance;
    std::optional<FrameHandle> answer;
    for (int side = 0; side < 4; ++side) {
        const QPointF a = corners[side];
        const QPointF b = corners[(side + 1) % 4];
        const QPointF ab = b - a;
        const double length2 = QPointF::dotProduct(ab, ab);
        // A side of no length has no direction, and t would divide by zero.
        if (length2 == 0)
            continue;
        // The position of the point's projection along the side, 0 at a and 1 at b; beyond the
        // ends the side is not hit.
        const double t = QPointF::dotProduct(point - a, ab) / length2;
        if (t < 0 || t > 1)
            continue;
        const QPointF off = point - a - t * ab;
        const double d2 = QPointF::dotProduct(off, off);
        if (d2 <= best) {
            // Side 0 runs from top-left to top-right and is n, number 4; side 2, along the bottom,
            // gives 6, which is s.
            answer = FrameHandle(FrameHandles::number(FrameHandle::n) + side);
            best = d2;
        }
    }
    return answer;
}

QList<QPointF> gripPoints(const QList<QPointF>& corners)
{
    if (corners.size() != 4)
        return corners;
    QList<QPointF> points = corners;
    for (int side = 0; side < 4; ++side) {
        const QPointF a = corners[side];
        const QPointF b = corners[(side + 1) % 4];
        // A short side gets no midpoint and the later ones move up: 100 × 20 gives six points,
        // with the bottom midpoint at index 5. An index past 3 therefore does not tell the side.
        if (std::hypot(b.x() - a.x(), b.y() - a.y()) > 36)
            points.append((a + b) / 2);
    }
    return points;
}

} // namespace brevant::SelectionResize
