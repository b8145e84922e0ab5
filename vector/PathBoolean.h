#pragma once

#include <QPainterPath>

#include <optional>

namespace brevant {

// The boolean path operations, as values.
enum class PathOp { unite, intersect, subtract, exclude };

// A filled area: a path and the rule it is filled with, which is the path's own unless
// given.
struct Region {
    QPainterPath path;
    Qt::FillRule rule = Qt::WindingFill;

    Region() = default;
    explicit Region(QPainterPath p) : path(std::move(p)), rule(path.fillRule()) { }
    Region(QPainterPath p, Qt::FillRule r) : path(std::move(p)), rule(r) { }
};

// Boolean operations of filled regions. Crossings are found on the operands flattened
// to within `flatness`, on a fine integer grid, so coincident and partly coincident
// edges meet exactly; the result follows the operands' own lines and curves between the
// crossings. Results are closed outlines that neither cross nor overlap, each turned so
// that the odd-even and the non-zero rule fill the same area; collinear runs are merged.
// None when the operands hold coordinates that are not finite or beyond `maximumExtent`,
// or when they cross each other in more places than can be worked through.
namespace PathBoolean {

inline constexpr double flatness = 0.02;
inline constexpr double maximumExtent = 1e9;

std::optional<QPainterPath> apply(PathOp op, const Region& a, const Region& b);

// The region alone, in the same form as a result.
std::optional<QPainterPath> normalised(const Region& region);

// The region grown (distance above 0) or shrunk (below 0) by the distance: every point
// within it of the region is added, or every point of the region within it of the
// outside is taken away, with round corners.
std::optional<QPainterPath> offset(const Region& region, double distance);

// What a pen of twice the distance covers along every outline of the path (each subpath
// taken as closed), with round, bevel or miter joins (a miter longer than the limit times
// the pen width is a bevel, as in SVG): outlines to fill with the non-zero rule.
QPainterPath closedStroke(const QPainterPath& path, double distance, Qt::PenJoinStyle join, double miterLimit);

} // namespace PathBoolean
} // namespace brevant
