/*
 * Treats several selected nodes as one box and maps a change of that box back onto each node.
 * outlineIDs() picks the nodes that count, frame() builds the box from them, and values() takes
 * that box with the requested changes and returns new geometry per node, using scaledStyle() for
 * the lengths that grow along. Nothing is written to the document: the results are partial objects
 * that hold just the keys to set.
 */
#include "model/MultiSelectionTransform.h"

#include "model/MarqueeSelection.h"
#include "vector/DesignGeometry.h"
#include "core/NodeAccess.h"
#include "core/NodeKeys.h"
#include "vector/StrokeStyle.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace brevant::MultiSelectionTransform {

namespace {

using namespace NodeKeys;

// Keys holding one plain length each. The dash list and the component scale need their own
// handling and are dealt with in scaledStyle().
const QLatin1StringView kScaledKeys[] = {
    QLatin1StringView("size"),
    QLatin1StringView("spacing"),
    QLatin1StringView("radius"),
    QLatin1StringView("strokeWidth"),
    QLatin1StringView("strokeDash"),
    QLatin1StringView("strokeGap"),
    QLatin1StringView("strokeDashOffset"),
    QLatin1StringView("blur"),
    QLatin1StringView("maskFeather"),
    QLatin1StringView("maskShift"),
    QLatin1StringView("shadowRadius"),
    QLatin1StringView("shadowX"),
    QLatin1StringView("shadowY"),
};

} // namespace

QSet<QString> outlineIDs(const QJsonObject& document, const QSet<QString>& ids)
{
    QSet<QString> kept;
    for (const QString& id : ids) {
        const auto it = document.constFind(id);
        if (it == document.constEnd())
            continue;
        const QJsonObject node = it->toObject();
        if (flag(node, QLatin1StringView("deleted")) || flag(node, QLatin1StringView("hidden"))
            || text(node, QLatin1StringView("kind")) == u"adjustment")
            continue;
        const QList<LayerItem> frames = DesignGeometry::ancestors(node, document);
        // Looks at the whole chain of ancestors, so a node deep inside a selected frame is dropped
        // even when the frames between them are not selected. Keeping it would transform it twice.
        if (std::any_of(frames.begin(), frames.end(), [&](const LayerItem& f) { return ids.contains(f.id); }))
            continue;
        kept.insert(id);
    }
    return kept;
}

std::optional<QJsonObject> frame(const QJsonObject& document, const QSet<QString>& ids)
{
    const QSet<QString> kept = outlineIDs(document, ids);
    if (kept.isEmpty())
        return std::nullopt;
    // A single node keeps its own rotation and other keys, whereas the box around several nodes
    // starts unrotated.
    if (kept.size() == 1)
        return document.value(*kept.begin()).toObject();
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    bool locked = false;
    for (const QString& id : kept) {
        const QJsonObject node = document.value(id).toObject();
        for (const QPointF& corner : MarqueeSelection::corners(node)) {
            minX = std::min(minX, corner.x());
            minY = std::min(minY, corner.y());
            maxX = std::max(maxX, corner.x());
            maxY = std::max(maxY, corner.y());
        }
        // One locked node, or one locked ancestor, locks the whole box. Once that is known, the
        // walk up the ancestors is skipped for the remaining nodes.
        if (!locked) {
            const QList<LayerItem> frames = DesignGeometry::ancestors(node, document);
            locked = flag(node, QLatin1StringView("locked"))
                     || std::any_of(frames.begin(), frames.end(),
                                    [](const LayerItem& f) { return flag(f.values, QLatin1StringView("locked")); });
        }
    }
    return QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                       {QStringLiteral("isGroup"), true},
                       {QStringLiteral("isSelection"), true},
                       {QStringLiteral("x"), minX},
                       {QStringLiteral("y"), minY},
                       {QStringLiteral("width"), std::max(maxX - minX, 1.0)},
                       {QStringLiteral("height"), std::max(maxY - minY, 1.0)},
                       {QStringLiteral("rotation"), 0},
                       {QStringLiteral("locked"), locked}};
}

QJsonObject scaledStyle(const QJsonObject& node, double s)
{
    QJsonObject out;
    // Keys the node lacks are left out, so scaling does not add a style it never had. A stroke
    // width of 3 scaled by 2 becomes 6.
    for (QLatin1StringView key : kScaledKeys)
        if (node.contains(key))
            out.insert(key, number(node, key, 0) * s);
    const QJsonValue dashes = node.value(QLatin1StringView("strokeDashPattern"));
    // A pattern that does not parse is left out of the result rather than replaced.
    if (dashes.isString())
        if (std::optional<QList<double>> lengths = StrokeStyle::parse(dashes.toString())) {
            for (double& length : *lengths)
                length *= s;
            out.insert(QLatin1StringView("strokeDashPattern"), StrokeStyle::encode(*lengths));
        }
    // An instance without a stored scale counts as 1, so an instance gets this key in every case.
    if (text(node, QLatin1StringView("componentRole")) == u"instance")
        out.insert(QLatin1StringView("componentScale"), number(node, QLatin1StringView("componentScale"), 1) * s);
    return out;
}

// Each node's centre is taken relative to the frame's centre, scaled, rotated by the change in
// angle, and set down again around the new centre. Working from centres is what lets a node's own
// rotation simply be added to.
QJsonObject values(const QJsonObject& nodes, const QJsonObject& frame, const QJsonObject& changes)
{
    const double fx = number(frame, kX, 0);
    const double fy = number(frame, kY, 0);
    const double fw = number(frame, kWidth, 0);
    const double fh = number(frame, kHeight, 0);
    const double fr = number(frame, kRotation, 0);
    const double cx0 = number(changes, kX, fx);
    const double cy0 = number(changes, kY, fy);
    // A frame 200 wide changed to 300 gives 1.5. The lower bound of 1 keeps a frame without width
    // from causing a division by zero. A "height" in the changes is not read.
    const double s = number(changes, kWidth, fw) / std::max(fw, 1.0);
    const double dR = number(changes, kRotation, fr) - fr;
    const double theta = dR * std::numbers::pi / 180;
    const double cosT = std::cos(theta);
    const double sinT = std::sin(theta);
    // The changed x and y are the corner of the frame before rotation, so the centre follows from
    // them and the scaled size alone.
    const double centreX = cx0 + fw * s / 2;
    const double centreY = cy0 + fh * s / 2;

    QJsonObject answer;
    for (auto it = nodes.constBegin(); it != nodes.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        const double x = number(node, kX, 0);
        const double y = number(node, kY, 0);
        const double w0 = number(node, kWidth, 0);
        const double h0 = number(node, kHeight, 0);
        const double w = w0 * s;
        const double h = h0 * s;
        const double ox = (x + w0 / 2 - fx - fw / 2) * s;
        const double oy = (y + h0 / 2 - fy - fh / 2) * s;
        // Take a 100 x 100 frame at (0, 0) scaled by 2 and turned by 90 degrees. A 20 x 20 node at
        // (10, 20) has the scaled offset (-60, -40), which turns into (40, -60). Around the centre
        // (100, 100) that is (140, 40), so its new corner is (120, 20).
        const double cx = centreX + cosT * ox - sinT * oy;
        const double cy = centreY + sinT * ox + cosT * oy;
        QJsonObject out = scaledStyle(node, s);
        out.insert(kX, cx - w / 2);
        out.insert(kY, cy - h / 2);
        out.insert(kWidth, w);
        out.insert(kHeight, h);
        out.insert(kRotation, number(node, kRotation, 0) + dR);
        answer.insert(it.key(), out);
    }
    return answer;
}

} // namespace brevant::MultiSelectionTransform
