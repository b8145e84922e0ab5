#pragma once
// The arithmetic of the toolbar's brush rails: which value a rail shows, how its level maps
// to the value (the size rail is logarithmic so that small brushes get most of the travel),
// how a drag step moves it and what a typed entry applies. Pure; callable from any thread.
#include <QString>

#include <optional>

namespace brevant {

namespace BrushRail {

enum class Kind { size, strength, opacity };

inline constexpr double kMinimumSize = 0.1;
inline constexpr double kMaximumSize = 4096;
// The size range as a factor: 0.1 × 40960 = 4096.
inline constexpr double kSizeSpan = 40960;
// Points of travel along a rail that sweep the whole range.
inline constexpr double kTravel = 144;
// A drag farther than this from the rail slows the change down.
inline constexpr double kSlowDistance = 36;
// Level moved by one accessibility increment or decrement.
inline constexpr double kStep = 0.025;

// "Brush size", "Smudge strength", and "Brush opacity" or "Opacity" for a tool that does
// not paint with the brush.
QString title(Kind kind, bool usesBrush);
QString symbol(Kind kind);
// " px" or "%", as written after the displayed number in help and in the drag preview.
QString unit(Kind kind);
// "px" or "%", beside the entry field.
QString entryUnit(Kind kind);

// 0…1 along the rail.
double level(Kind kind, double value);
double value(Kind kind, double level);
// The number on the rail: "9.9", "10", "13%".
QString displayed(Kind kind, double value);
// The level after a drag step of `delta` points along the rail (positive is down or left)
// at `cross` points away from it.
double dragged(double level, double delta, double cross);
// The value a typed entry applies (size in points, the others in percent); none for text
// that is not a finite number.
std::optional<double> entered(Kind kind, double typed);
// What the entry field starts with: the size, or the others in percent.
double typedValue(Kind kind, double value);
// "Brush size · 12 px · Drag left or right · Click to enter a value".
QString help(Kind kind, bool usesBrush, double value, bool upDown);

} // namespace BrushRail

} // namespace brevant
