#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace brevant {

// A shape's gradient lives in plain node keys; "gradientStops" holds its colour stops
// as compact JSON text. Pure functions; safe on any thread.
namespace GradientStops {

// One colour stop. Its JSON form has exactly the keys "id", "position", "color" and
// "opacity". (Scoped here: the drawing interface has a colour stop type of its own.)
struct GradientStop {
    QString id; // 1 to 80 of [-A-Za-z0-9_], unique within its list
    double position = 0; // 0 (start) to 1 (end)
    QString color; // "#RRGGBB", upper case after read()
    double opacity = 1; // 0 to 1
    friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

// The node's stops, sorted by position: its "gradientStops" when every stop of the list
// is valid, else the two default stops "start" and "end".
QList<GradientStop> read(const QJsonObject& node);
// The default stops of a node: "gradientStart" (or "fill", or #203B30) at 0 and
// "gradientEnd" (or #E6EDB5) at 1, both opaque, colours as they stand.
QList<GradientStop> defaults(const QJsonObject& node);
// Stable sort by position.
QList<GradientStop> sorted(const QList<GradientStop>& stops);
// The "gradientStops" text of the stops (sorted first).
QString encode(const QList<GradientStop>& stops);
// A new stop with the id, whose colour and opacity are the gradient's at the position.
// The list must be sorted and not empty.
GradientStop sample(const QList<GradientStop>& stops, double position, const QString& id);

inline constexpr qsizetype maximumBytes = 32768;
inline constexpr qsizetype minimumStops = 2;
inline constexpr qsizetype maximumStops = 64;

} // namespace GradientStops
} // namespace brevant
