#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <array>
#include <optional>

namespace brevant {

// The rubber-band rectangle of the select tool, and the geometry the rest of the system
// shares with it: the rotated corners of a node's frame and the overlap of a rectangle
// with such a four-corner outline. Points are page units of the current page.
struct MarqueeSelection {
    QPointF start;
    QPointF current;
    QSet<QString> original; // the selection at the press
    bool additive = false; // Shift or Command at the press: add to `original`

    // The marquee rectangle.
    QRectF rect() const;
    // Whether the pointer travelled at least 3 screen points at this zoom.
    bool moved(double zoom) const;

    // The ids the marquee selects on a page: the nodes it touches, or the original
    // selection (when additive) for a click.
    QSet<QString> selection(const QJsonObject& document, const QString& page, double zoom) const;
    // The page the marquee selects as a whole: the current page when it encloses it, else
    // the top-most enclosed page. `layout` holds the pages' rectangles on the canvas.
    std::optional<QString> pageSelection(const QJsonObject& document, const QHash<QString, QRectF>& layout,
                                         const QString& page, double zoom) const;

    // The corners of a node's frame rotated about its centre, in the order top-left,
    // top-right, bottom-right, bottom-left of the unrotated frame.
    static std::array<QPointF, 4> corners(const QJsonObject& node);
    // Whether a rectangle and a four-point outline overlap; touching counts. Any other
    // number of points never intersects.
    static bool intersects(const QRectF& rect, const QList<QPointF>& polygon);
    static bool intersects(const QRectF& rect, const std::array<QPointF, 4>& polygon);
};

} // namespace brevant
