#pragma once

#include "vector/VectorPath.h"

#include <QJsonObject>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QString>

#include <functional>
#include <optional>

class QPainter;

namespace brevant {

// The stroke of one node as geometry: its outline path, fill rule, alignment, render
// padding, the stroke's own filled outline, painting and SVG. Inside and outside
// alignment are computed as exact path booleans of the stroke outline with the shape,
// so the same geometry is drawn, written to PDF and written to SVG. Pure functions; safe
// on any thread.
namespace StrokeGeometry {

// Whether the stroke may be aligned inside or outside (every subpath of a path closed).
bool canAlign(const QJsonObject& node);
// "inside", "center" or "outside".
QString alignment(const QJsonObject& node);
// "nonzero" or "evenodd".
QString fillRule(const QJsonObject& node);
Qt::FillRule qtFillRule(const QJsonObject& node);

// The node's outline in its own coordinates: its path data scaled to its box, or the
// basic shape (ellipse, or rectangle with its corner radii).
QPainterPath path(const QJsonObject& node);
// The bounds of that outline with curves at their extrema and control points left out:
// a path's drawn curve, which its box (made round its control points) may exceed; the box
// for other nodes and for path data that cannot be read.
QRectF bounds(const QJsonObject& node);
// The same outline as path elements (a path node keeps its quadratics and closes).
VectorPath::Elements pathElements(const QJsonObject& node);

// How far, in device units at the scale, the stroke and its markers may reach beyond the
// node's box.
double padding(const QJsonObject& node, double scale);

// The pen the outline is stroked with. Width is doubled for inside and outside
// alignment (the half on the wrong side is cut away). Dash lengths are document units.
struct Pen {
    double width = 0;
    Qt::PenCapStyle cap = Qt::FlatCap;
    Qt::PenJoinStyle join = Qt::SvgMiterJoin;
    double miterLimit = 10; // miter length over line width, as in PDF and SVG
    QList<double> dashes; // empty: solid
    double dashOffset = 0;
};
Pen pen(const QJsonObject& node);

// The dash lengths (document units, alternating dash and gap, an even count) that a
// stroke `width` wide draws along a path `pathLength` long; empty for a solid
// line. One rule for every output (canvas, raster and PDF export, SVG, Outline Stroke) so
// they agree, and so no stroke turns into more dashes than can be drawn or cut: a pattern
// with a length that is not finite, or none above zero, is no pattern; one whose gaps are
// all zero is a solid line; one whose period is shorter than minimumDashPeriod of the
// width, or that would lay more than maximumDashes dashes along the path, is drawn solid.
QList<double> drawnDashes(const QList<double>& pattern, double width, double pathLength);
inline constexpr double minimumDashPeriod = 0.1; // of the stroke width
// What drawnDashes gives in units of the width, as Qt's pens and stroker take it, with
// `offset` (document units) as a phase within one period; an empty pattern strokes solid.
struct WidthDashes {
    QList<qreal> pattern;
    double offset = 0;
};
WidthDashes widthDashes(const QList<double>& pattern, double offset, double width, double pathLength);
inline constexpr double maximumDashes = 10000;

// The drawn dashes as Qt's stroker takes them (multiples of the line width). Zero-length
// dashes become dots under round and square caps.
QList<double> strokerDashes(const Pen& pen, double pathLength);

// The filled region of the node's stroke of the outline, alignment applied; empty when
// the node has no stroke. Fill it with the path's own fill rule. None when the stroke
// cannot be cut by the shape (see PathBoolean::apply): centredOutline() seen through the
// shape or its complement is then what to draw.
std::optional<QPainterPath> outline(const QPainterPath& path, const QJsonObject& node);

// The stroke of the outline before the alignment cuts it (the pen's width, doubled for
// inside and outside strokes), filled with the non-zero rule. Seen through the shape
// (inside) or its complement (outside) it is the aligned stroke: what a renderer draws
// for paths whose boolean would take too long.
QPainterPath centredOutline(const QPainterPath& path, const QJsonObject& node);

// The end markers of the outline as one filled region (non-zero rule), in the stroke
// colour; empty when the node has none. With outline(), what a drawing backend fills.
QPainterPath markers(const QPainterPath& path, const QJsonObject& node);

// Paints the stroke of the outline and then the end markers; the painter is set up in
// the node's own coordinates.
void draw(const QPainterPath& path, const QJsonObject& node, QPainter& painter);

// The SVG markup of the stroke: definitions, the stroke element and the markers; empty
// when the node has no stroke. `geometry` is the opening of the shape element ("<path"
// with its d and fill-rule attributes), written as given.
QString svg(const QString& id, const QJsonObject& node, const QString& geometry);

// What procedural vector brush strokes need from the brush engine. Installed once by
// the brush engine at start-up; without it such strokes paint and write nothing.
struct BrushGeometry {
    // The spray clip stencil in the node's own coordinates, or none.
    std::function<std::optional<QPainterPath>(const QJsonObject& node)> stencil;
    // The brush outline subpaths as one path, filled with the non-zero rule.
    std::function<QPainterPath(const QJsonObject& node)> outline;
    // The SVG path data of the same outline (empty when there are no parts).
    std::function<QString(const QJsonObject& node)> outlineSVG;
    // The paint markup wrapped in the node's spray clip, or unchanged without one.
    std::function<QString(const QJsonObject& node, const QString& id, const QString& paint)> stencilSVG;
    // Whether a point in the node's own coordinates hits the stroke, from outlines kept
    // for it; without it hits are tested on the outline and the stencil above.
    std::function<bool(const QJsonObject& node, QPointF local)> contains;
};
void setBrushGeometry(BrushGeometry geometry);
// What is installed (empty functions when nothing is).
BrushGeometry brushGeometry();

} // namespace StrokeGeometry
} // namespace brevant
