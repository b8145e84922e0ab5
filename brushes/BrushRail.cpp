/*
 * Converts a brush value to and from its 0 to 1 position on a slider, its text and its typed form,
 * without keeping state. Size runs on a logarithmic scale, while opacity and strength are
 * fractions that serve as their own level; level() and value() undo each other within the range,
 * and dragged() works on levels alone.
 */
#include "brushes/BrushRail.h"

#include <algorithm>
#include <cmath>

namespace brevant {

namespace BrushRail {

QString title(Kind kind, bool usesBrush)
{
    switch (kind) {
    case Kind::size: return QStringLiteral("Brush size");
    case Kind::strength: return QStringLiteral("Smudge strength");
    case Kind::opacity: return usesBrush ? QStringLiteral("Brush opacity") : QStringLiteral("Opacity");
    }
    return {};
}

QString symbol(Kind kind)
{
    switch (kind) {
    case Kind::size: return QStringLiteral("circle.dashed");
    case Kind::strength: return QStringLiteral("hand.draw.fill");
    case Kind::opacity: return QStringLiteral("drop.fill");
    }
    return {};
}

QString unit(Kind kind) { return kind == Kind::size ? QStringLiteral(" px") : QStringLiteral("%"); }

QString entryUnit(Kind kind) { return kind == Kind::size ? QStringLiteral("px") : QStringLiteral("%"); }

// Equal steps of level multiply the size by equal factors: kMinimumSize gives 0, and kMinimumSize
// times the square root of kSizeSpan gives 0.5. Raising smaller sizes to the minimum first keeps
// zero and negative input out of the logarithm.
double level(Kind kind, double value)
{
    if (std::isnan(value))
        return 0;
    const double raw = kind == Kind::size ? std::log(std::max(value, kMinimumSize) / kMinimumSize) / std::log(kSizeSpan)
                                          : value;
    return std::clamp(raw, 0.0, 1.0);
}

double value(Kind kind, double level)
{
    const double l = std::isnan(level) ? 0 : std::clamp(level, 0.0, 1.0);
    return kind == Kind::size ? kMinimumSize * std::pow(kSizeSpan, l) : l;
}

// Size 9.96 reads "10.0" and 10 reads "10", without a unit; a fraction of 0.125 reads "13%".
QString displayed(Kind kind, double value)
{
    if (kind == Kind::size)
        return QString::asprintf(value < 10 ? "%.1f" : "%.0f", value);
    // std::round rounds halves away from zero.
    return QString::number(static_cast<long long>(std::round(value * 100))) + u'%';
}

// A positive delta lowers the level. A cross of 60 beyond kSlowDistance halves the step, and 120
// beyond cuts it to a third.
double dragged(double level, double delta, double cross)
{
    const double slowing = std::max(cross - kSlowDistance, 0.0) / 60 + 1;
    const double next = level - delta / kTravel / slowing;
    return std::isnan(next) ? std::clamp(level, 0.0, 1.0) : std::clamp(next, 0.0, 1.0);
}

// Percentages are typed whole, so 45 gives 0.45 and 250 gives 1; infinity is refused, not clamped.
std::optional<double> entered(Kind kind, double typed)
{
    if (!std::isfinite(typed))
        return std::nullopt;
    if (kind == Kind::size)
        return std::clamp(typed, kMinimumSize, kMaximumSize);
    return std::clamp(typed / 100, 0.0, 1.0);
}

double typedValue(Kind kind, double value) { return kind == Kind::size ? value : value * 100; }

QString help(Kind kind, bool usesBrush, double value, bool upDown)
{
    return title(kind, usesBrush) + QStringLiteral(" · ") + displayed(kind, value)
           + (kind == Kind::size ? QStringLiteral(" px") : QString()) + QStringLiteral(" · ")
           + (upDown ? QStringLiteral("Drag up or down") : QStringLiteral("Drag left or right"))
           + QStringLiteral(" · Click to enter a value");
}

} // namespace BrushRail

} // namespace brevant
