/*
 * Turns the corner radii stored on a node into an outline, handle positions or SVG text, and turns
 * edits back into key changes. Reading goes in two steps: requestedRadii takes what the node asks
 * for, and radii fits that to the box for path, handles and svg. Edits through mode and values
 * start from the requested radii instead, so a box that is small for a while does not shrink the
 * stored ones. They return just the keys to change and leave the node as it was.
 */
#include "vector/CornerGeometry.h"

#include "core/NodeAccess.h"
#include "vector/GeometryValues.h"
#include "vector/VectorPath.h"

#include <algorithm>
#include <cmath>

namespace brevant::CornerGeometry {

namespace {

using L1 = QLatin1StringView;

double nonNegative(double value)
{
    return value > 0 ? value : 0; // also maps NaN to 0
}

} // namespace

const QStringList& keys()
{
    // The position in this list is the corner index: requestedRadii, mode and values index it
    // directly, so another order would move radii to other corners.
    static const QStringList list{QStringLiteral("radiusTopLeft"), QStringLiteral("radiusTopRight"),
                                  QStringLiteral("radiusBottomRight"), QStringLiteral("radiusBottomLeft")};
    return list;
}

const QStringList& properties()
{
    static const QStringList list =
        QStringList{QStringLiteral("radius"), QStringLiteral("independentCorners")} + keys();
    return list;
}

bool supported(const QJsonObject& node)
{
    // Of the functions here only handles asks this. path, radii and svg treat whatever node they
    // get as a box.
    const QString kind = text(node, L1("kind"));
    return (kind == u"rect" || kind == u"image") && !flag(node, L1("isGroup"));
}

Radii requestedRadii(const QJsonObject& node)
{
    const double common = number(node, L1("radius"), 0);
    const bool independent = flag(node, L1("independentCorners"));
    Radii r{};
    // An independent corner without a key of its own falls back to the common radius: "radius" 8
    // with only "radiusTopLeft" 20 gives 20, 8, 8, 8.
    for (int i = 0; i < 4; ++i)
        r[static_cast<size_t>(i)] = nonNegative(independent ? number(node, keys()[i], common) : common);
    return r;
}

Radii radii(const QJsonObject& node)
{
    const Radii r = requestedRadii(node);
    const double w = std::max(number(node, L1("width"), 0), 0.0);
    const double h = std::max(number(node, L1("height"), 0), 0.0);
    // Neighbours sharing the top/bottom side and the left/right side.
    static constexpr int horizontal[4] = {1, 0, 3, 2};
    static constexpr int vertical[4] = {3, 2, 1, 0};
    Radii out{};
    for (size_t i = 0; i < 4; ++i) {
        const double hn = r[static_cast<size_t>(horizontal[i])];
        const double vn = r[static_cast<size_t>(vertical[i])];
        // A corner gets what its neighbours leave, each neighbour counting for at most half the
        // side. On a 100 by 100 box, 80 top left and 30 top right become 70 and 30; 80 and 80
        // become 50 and 50. Reading r rather than out keeps the result independent of the loop
        // order.
        out[i] = std::max(0.0, std::min({r[i], w - std::min(hn, w / 2), h - std::min(vn, h / 2)}));
    }
    return out;
}

QPainterPath path(const QJsonObject& node)
{
    const Radii r = radii(node);
    // The size is not raised to 0 as in radii: a negative width gives zero radii and a plain box
    // that extends left of 0.
    const double w = number(node, L1("width"), 0);
    const double h = number(node, L1("height"), 0);
    const double tl = r[0], tr = r[1], br = r[2], bl = r[3];
    const double k = kappa;
    QPainterPath p;
    p.moveTo(tl, 0);
    p.lineTo(w - tr, 0);
    p.cubicTo(w - tr + k * tr, 0, w, tr - k * tr, w, tr);
    p.lineTo(w, h - br);
    p.cubicTo(w, h - br + k * br, w - br + k * br, h, w - br, h);
    p.lineTo(bl, h);
    p.cubicTo(bl - k * bl, h, 0, h - bl + k * bl, 0, h - bl);
    p.lineTo(0, tl);
    p.cubicTo(0, tl - k * tl, tl - k * tl, 0, tl, 0);
    p.closeSubpath();
    return p;
}

std::optional<std::array<QPointF, 4>> handles(const QJsonObject& node, double zoom)
{
    const double w = number(node, L1("width"), 0);
    const double h = number(node, L1("height"), 0);
    // Written as a negated comparison so that NaN is refused too. A zoom of 0 also ends here,
    // before the division by zoom below.
    if (!supported(node) || !(std::min(w, h) * zoom >= 48))
        return std::nullopt;
    const Radii r = radii(node);
    const double limit = std::max(std::min(w, h) / 2, 0.0);
    std::array<double, 4> d{};
    // The inset is half the radius plus 16 screen points, so a square corner's handle still sits
    // inside the box. With 200 by 100, radius 40 and zoom 2 it is 20 + 8 = 28. The limit keeps
    // handles from crossing the middle of the shorter side.
    for (size_t i = 0; i < 4; ++i)
        d[i] = std::min(r[i] / 2 + 16 / zoom, limit);
    return std::array<QPointF, 4>{QPointF(d[0], d[0]), QPointF(w - d[1], d[1]), QPointF(w - d[2], h - d[2]),
                                  QPointF(d[3], h - d[3])};
}

QJsonObject mode(const QJsonObject& node, bool independent)
{
    const Radii r = requestedRadii(node);
    QJsonObject changes;
    changes.insert(QStringLiteral("independentCorners"), independent);
    if (independent) {
        for (int i = 0; i < 4; ++i)
            changes.insert(keys()[i], r[static_cast<size_t>(i)]);
    } else {
        // Linking keeps the top left radius: 20, 8, 8, 8 becomes 20 all round. The corner keys are
        // not touched, but requestedRadii ignores them while the corners are linked.
        changes.insert(QStringLiteral("radius"), r[0]);
    }
    return changes;
}

QJsonObject values(const QJsonObject& node, double value, std::optional<int> corner)
{
    if (!std::isfinite(value))
        return {};
    value = std::max(value, 0.0);
    if (corner && *corner >= 0 && *corner < 4) {
        // Editing one corner makes the node independent and writes the other three at their
        // present radii. With "radius" 8, setting corner 2 to 20 gives 8, 8, 20, 8.
        QJsonObject changes = mode(node, true);
        changes.insert(keys()[*corner], value);
        return changes;
    }
    QJsonObject changes;
    changes.insert(QStringLiteral("radius"), value);
    // Independent corners stay independent, so their keys must change as well; "radius" alone
    // would not show.
    if (flag(node, L1("independentCorners")))
        for (const QString& key : keys())
            changes.insert(key, value);
    return changes;
}

QString svg(const QJsonObject& node)
{
    using VectorPath::number;
    // Plain number is the text formatter in this function, so reading a key needs the qualified
    // name.
    const double w = brevant::number(node, L1("width"), 0);
    const double h = brevant::number(node, L1("height"), 0);
    const Radii r = radii(node);
    if (!flag(node, L1("independentCorners"))) {
        // Linked radii all clamp to the same value, so the first stands for all four, and SVG
        // takes a missing ry from rx.
        return QStringLiteral("<rect") + GeometryValues::attribute(L1("width"), number(w))
               + GeometryValues::attribute(L1("height"), number(h)) + GeometryValues::attribute(L1("rx"), number(r[0]));
    }
    const double tl = r[0], tr = r[1], br = r[2], bl = r[3];
    const double k = kappa;
    const QString zero = QStringLiteral("0");
    QString d;
    // A command letter stands right before its first number; every other item is
    // followed by one blank. Zeros of the outline's own template are written as "0".
    auto command = [&d](char letter, std::initializer_list<QString> items) {
        d += QLatin1Char(letter);
        for (const QString& item : items) {
            d += item;
            d += u' ';
        }
    };
    // These are the points of path in the same order; change both together or the SVG and the
    // painted outline will differ.
    command('M', {number(tl), zero});
    command('L', {number(w - tr), zero});
    command('C', {number(w - tr + k * tr), zero, number(w), number(tr - k * tr), number(w), number(tr)});
    command('L', {number(w), number(h - br)});
    command('C', {number(w), number(h - br + k * br), number(w - br + k * br), number(h), number(w - br), number(h)});
    command('L', {number(bl), number(h)});
    command('C', {number(bl - k * bl), number(h), zero, number(h - bl + k * bl), zero, number(h - bl)});
    command('L', {zero, number(tl)});
    command('C', {zero, number(tl - k * tl), number(tl - k * tl), zero, number(tl), zero});
    d += u'Z';
    return QStringLiteral("<path d=\"") + d + u'"';
}

bool unchanged(const QJsonObject& a, const QJsonObject& b)
{
    // Size is compared because radii clamps by it. A difference in a key outside this list goes
    // unnoticed.
    static const QStringList compared{QStringLiteral("radius"),
                                      QStringLiteral("independentCorners"),
                                      QStringLiteral("radiusTopLeft"),
                                      QStringLiteral("radiusTopRight"),
                                      QStringLiteral("radiusBottomRight"),
                                      QStringLiteral("radiusBottomLeft"),
                                      QStringLiteral("path"),
                                      QStringLiteral("pointCorners"),
                                      QStringLiteral("shapeRecipe"),
                                      QStringLiteral("pathWidth"),
                                      QStringLiteral("pathHeight"),
                                      QStringLiteral("width"),
                                      QStringLiteral("height"),
                                      QStringLiteral("componentOwner"),
                                      QStringLiteral("x"),
                                      QStringLiteral("y"),
                                      QStringLiteral("rotation"),
                                      QStringLiteral("locked"),
                                      QStringLiteral("deleted"),
                                      QStringLiteral("hidden"),
                                      QStringLiteral("parentFrame")};
    return GeometryValues::sameKeys(a, b, compared);
}

} // namespace brevant::CornerGeometry
