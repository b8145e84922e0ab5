/*
 * Turns a drag between two points into a selection, either of single nodes or of a whole page.
 * Both selection methods first ask moved(), so a press that hardly travels counts as a click, and
 * then work on the normalised rect(). Nodes are matched by overlap of their rotated corners with
 * the marquee, pages by full enclosure. The marquee stays in the current page's units;
 * pageSelection() shifts it onto the canvas before comparing it with the layout.
 */
#include "model/MarqueeSelection.h"

#include "vector/DesignGeometry.h"
#include "core/NodeAccess.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <span>

namespace brevant {

namespace {

// Separating axis test: two convex shapes are apart exactly when their projections on some edge
// normal leave a gap. The box gives two normals and the outline two more, since its opposite edges
// are taken to be parallel, as they are for corners().
bool separatingAxisOverlap(const QRectF& rect, std::span<const QPointF> polygon)
{
    if (polygon.size() != 4)
        return false;
    const double minX = std::min(rect.left(), rect.right());
    const double maxX = std::max(rect.left(), rect.right());
    const double minY = std::min(rect.top(), rect.bottom());
    const double maxY = std::max(rect.top(), rect.bottom());
    const std::array<QPointF, 4> box{QPointF(minX, minY), QPointF(maxX, minY), QPointF(maxX, maxY),
                                     QPointF(minX, maxY)};
    const QPointF& p0 = polygon[0];
    const QPointF& p1 = polygon[1];
    const QPointF& p2 = polygon[2];
    // The outline's normals are not unit length. That does no harm, because both shapes are
    // projected on the same axis and their ranges grow alike. An outline of zero width or height
    // yields a (0, 0) axis, on which everything projects to 0 and nothing is separated.
    const std::array<QPointF, 4> axes{QPointF(1, 0), QPointF(0, 1), QPointF(-(p1.y() - p0.y()), p1.x() - p0.x()),
                                      QPointF(-(p2.y() - p1.y()), p2.x() - p1.x())};
    for (const QPointF& axis : axes) {
        double polygonMin = std::numeric_limits<double>::infinity();
        double polygonMax = -polygonMin;
        double boxMin = polygonMin;
        double boxMax = -polygonMin;
        for (const QPointF& p : polygon) {
            const double d = p.x() * axis.x() + p.y() * axis.y();
            polygonMin = std::min(polygonMin, d);
            polygonMax = std::max(polygonMax, d);
        }
        for (const QPointF& p : box) {
            const double d = p.x() * axis.x() + p.y() * axis.y();
            boxMin = std::min(boxMin, d);
            boxMax = std::max(boxMax, d);
        }
        // Strict comparisons let shapes that merely touch count as overlapping.
        if (polygonMax < boxMin || polygonMin > boxMax)
            return false;
    }
    return true;
}

} // namespace

// A drag can run in any direction, so the smaller coordinates give the corner and the size is
// never negative.
QRectF MarqueeSelection::rect() const
{
    return QRectF(QPointF(std::min(start.x(), current.x()), std::min(start.y(), current.y())),
                  QSizeF(std::abs(current.x() - start.x()), std::abs(current.y() - start.y())));
}

bool MarqueeSelection::moved(double zoom) const
{
    // The distance is in page units and zoom turns it into screen points: at zoom 0.5 a drag of 6
    // units is 3 points and counts, at zoom 0.25 it is 1.5 and does not.
    return std::hypot(current.x() - start.x(), current.y() - start.y()) * zoom >= 3;
}

std::array<QPointF, 4> MarqueeSelection::corners(const QJsonObject& node)
{
    const double x = number(node, QLatin1StringView("x"), 0);
    const double y = number(node, QLatin1StringView("y"), 0);
    const double w = number(node, QLatin1StringView("width"), 0);
    const double h = number(node, QLatin1StringView("height"), 0);
    const double t = number(node, QLatin1StringView("rotation"), 0) * std::numbers::pi / 180.0;
    const QPointF c(x + w / 2, y + h / 2);
    const double cosT = std::cos(t);
    const double sinT = std::sin(t);
    const auto turn = [&](QPointF p) {
        const double dx = p.x() - c.x();
        const double dy = p.y() - c.y();
        // For a 4 x 2 node at (0, 0) turned by 90 degrees, the centre is (2, 1) and the top-left
        // corner lands on (3, -1).
        return QPointF(c.x() + dx * cosT - dy * sinT, c.y() + dx * sinT + dy * cosT);
    };
    return {turn(QPointF(x, y)), turn(QPointF(x + w, y)), turn(QPointF(x + w, y + h)), turn(QPointF(x, y + h))};
}

bool MarqueeSelection::intersects(const QRectF& rect, const QList<QPointF>& polygon)
{
    return separatingAxisOverlap(rect, std::span<const QPointF>(polygon.constData(), size_t(polygon.size())));
}

bool MarqueeSelection::intersects(const QRectF& rect, const std::array<QPointF, 4>& polygon)
{
    return separatingAxisOverlap(rect, polygon);
}

QSet<QString> MarqueeSelection::selection(const QJsonObject& document, const QString& page, double zoom) const
{
    // A plain click clears the selection; an additive one leaves it as it was at the press.
    if (!moved(zoom))
        return additive ? original : QSet<QString>{};
    const QRectF marquee = rect();
    QSet<QString> hits;
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        if (text(node, QLatin1StringView("page")) != page || flag(node, QLatin1StringView("isPageBackground"))
            || flag(node, QLatin1StringView("locked")) || text(node, QLatin1StringView("kind")) == u"adjustment")
            continue;
        if (!intersects(marquee, corners(node)) || !DesignGeometry::isVisible(node, document))
            continue;
        bool clipped = false;
        // A node can reach far outside a frame that clips it, so the marquee must also touch each
        // clipping ancestor; otherwise an unseen part of the node would select it.
        for (const LayerItem& frame : DesignGeometry::ancestors(node, document))
            if (flag(frame.values, QLatin1StringView("clipContents")) && !intersects(marquee, corners(frame.values))) {
                clipped = true;
                break;
            }
        if (!clipped)
            hits.insert(it.key());
    }
    return additive ? hits.unite(original) : hits;
}

std::optional<QString> MarqueeSelection::pageSelection(const QJsonObject& document,
                                                       const QHash<QString, QRectF>& layout, const QString& page,
                                                       double zoom) const
{
    if (!moved(zoom) || layout.isEmpty() || !layout.contains(page))
        return std::nullopt;
    // Layout rectangles are canvas coordinates. With the page at (1000, 0), a marquee starting at
    // (-10, -10) on the page starts at (990, -10) here.
    const QRectF marquee = rect().translated(layout.value(page).topLeft());
    std::optional<QString> best;
    double bestOrder = 0;
    for (auto it = layout.constBegin(); it != layout.constEnd(); ++it) {
        const auto found = document.constFind(it.key());
        if (found == document.constEnd())
            continue;
        const QJsonObject node = found->toObject();
        if (flag(node, QLatin1StringView("deleted")) || flag(node, QLatin1StringView("hidden"))
            || flag(node, QLatin1StringView("locked")))
            continue;
        const QRectF& r = it.value();
        if (!(r.left() >= marquee.left() && r.top() >= marquee.top() && r.right() <= marquee.right()
              && r.bottom() <= marquee.bottom()))
            continue;
        if (it.key() == page)
            return page;
        const double order = number(node, QLatin1StringView("order"), 0);
        // A hash has no fixed order of iteration, so equal orders are settled by the smaller id to
        // keep the answer stable. Testing `best` first lets a page with a negative order win too.
        if (!best || order > bestOrder || (order == bestOrder && it.key() < *best)) {
            best = it.key();
            bestOrder = order;
        }
    }
    return best;
}

} // namespace brevant
