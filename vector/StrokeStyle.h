#pragma once

#include "core/InspectorOptions.h"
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

// The look of a stroke along its length: named line styles and their dash arrays, the
// cap drawn, custom dash pattern text, the values a chosen style writes, and the end
// markers at the open ends of a path. Pure functions; safe on any thread.
namespace StrokeStyle {

using Choice = InspectorOptions::Choice;

// The inspector's option lists of "strokeStyle", "strokeCap" and "strokeEnds",
// taken once, on first use.
const QList<Choice>& styles();
const QList<Choice>& caps();
const QList<Choice>& ends();

// The effective style id: "solid", "dashed", "dotted", "dash-dot", "dash-dot-dot" or
// "custom" (any id of styles()).
QString style(const QJsonObject& node);
// "butt", "round" or "square".
QString cap(const QJsonObject& node);
// The dash and gap lengths the node's dashed styles draw with, in its own units: what
// the stroke inspector's Dash and Gap fields show. Without "strokeGap" the gap follows
// a set dash (else twice the width); a dotted line never draws a zero gap.
struct DashGap {
    double dash = 0;
    double gap = 0;
    friend bool operator==(const DashGap&, const DashGap&) = default;
};
DashGap dashGap(const QJsonObject& node);
// The dash array in the node's own units; empty for a solid line.
QList<double> pattern(const QJsonObject& node);
// Dash pattern text: 1 to 32 non-negative finite lengths, at least one above 0;
// brackets, commas and white space separate. None when the text is not a pattern.
std::optional<QList<double>> parse(const QString& text);
// The number texts of the lengths joined by ", ".
QString encode(const QList<double>& lengths);
// The key values that choosing a style writes to the node.
QJsonObject preset(const QString& id, const QJsonObject& node);

struct Endpoint {
    QPointF point;
    double angle = 0; // radians; the marker's +x axis points away from the path
    bool start = false;
    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// Two endpoints for every open subpath that has a direction, start before end.
QList<Endpoint> endpoints(const VectorPath::Elements& path);
// The same for a Qt path, whose subpaths that return to their start count as closed.
QList<Endpoint> endpoints(const QPainterPath& path);

// The marker names: "arrow", "triangle", "circle", "diamond", "square", "bar".
bool isMarker(const QString& name);
// The marker's path data in units of the stroke width, or empty text.
QString markerPath(const QString& name);

// The node's end markers as one filled region (non-zero rule) in the outline's
// coordinates: filled markers as they are, stroked ones as the outline of their
// one-unit, round-capped line. What the raster and PDF backends fill alike.
QPainterPath markerOutline(const VectorPath::Elements& path, const QJsonObject& node);

// Draws the node's end markers on the outline being stroked; the painter's pen and
// brush colours are the stroke colour.
void drawMarkers(const VectorPath::Elements& path, const QJsonObject& node, QPainter& painter);
void drawMarkers(const QPainterPath& path, const QJsonObject& node, QPainter& painter);
// The SVG elements of the node's markers; empty text when there are none.
QString svgMarkers(const QJsonObject& node);

} // namespace StrokeStyle
} // namespace brevant
