/*
 * Turns snap guides given in page coordinates into view-space marks. Lines and end marks of every
 * guide go into one path on the "lines" child, while gap distances are collected in the same pass
 * and written to tag layers afterwards. Tags are therefore numbered by gap guide, not by guide.
 */
#include "canvas/SnapGuideOverlay.h"

#include "pages/PageSizing.h"

#include <QPainterPath>

namespace brevant::SnapGuideOverlay {

namespace {

double number(const QJsonObject& record, QLatin1StringView key)
{
    // A missing or non-numeric value counts as 0.
    const QJsonValue value = record.value(key);
    return value.isDouble() ? value.toDouble() : 0;
}

} // namespace

void update(OverlayLayer& layer, const QJsonArray& guides, QPointF origin, double zoom, const QJsonObject& page)
{
    const QColor pink(0xff, 0x2d, 0x55);
    OverlayLayer& lines = layer.child(QStringLiteral("lines"));
    lines.setStroke(pink, 1);
    QPainterPath path;
    QList<std::pair<QString, QPointF>> tags;
    for (const QJsonValue& value : guides) {
        const QJsonObject guide = value.toObject();
        const bool vertical = guide.value(QLatin1StringView("axis")).toString() == u"x";
        const double at = number(guide, QLatin1StringView("value"));
        const double start = number(guide, QLatin1StringView("start")), end = number(guide, QLatin1StringView("end"));
        // With origin (10, 20) and zoom 2, a vertical guide at 50 that starts at 5 begins at (110,
        // 30).
        const QPointF a = origin + zoom * (vertical ? QPointF(at, start) : QPointF(start, at));
        const QPointF b = origin + zoom * (vertical ? QPointF(at, end) : QPointF(end, at));
        path.moveTo(a);
        path.lineTo(b);
        // Added after the zoom, so the end marks keep their size at every scale.
        const QPointF across = vertical ? QPointF(3, 0) : QPointF(0, 3);
        for (const QPointF& p : {a, b}) {
            path.moveTo(p - across);
            path.lineTo(p + across);
        }
        if (guide.value(QLatin1StringView("kind")).toString() == u"gap")
            tags.append({PageSizing::length(number(guide, QLatin1StringView("distance")), page, 1), (a + b) / 2});
    }
    lines.setPath(path);
    // Runs past the current tags to hide leftovers: after three tags, a call with one hides tag1
    // and tag2 and stops at tag3.
    for (int i = 0;; ++i) {
        const QString name = QStringLiteral("tag%1").arg(i);
        if (i >= tags.size() && !layer.find(name))
            break;
        OverlayLayer& tag = layer.child(name);
        tag.setVisible(i < tags.size());
        if (i >= tags.size())
            continue;
        tag.setStroke(pink, 0);
        tag.setText(tags.at(i).first, tags.at(i).second - QPointF(32, 9));
    }
}

} // namespace brevant::SnapGuideOverlay
