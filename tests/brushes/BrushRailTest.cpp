// The brush rails' arithmetic: the numbers shown, the logarithmic size scale, drag steps
// along and beside a rail, and typed entries.
#include "brushes/BrushRail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace brevant;
using Kind = BrushRail::Kind;

TEST(BrushRail, DisplayedNumbers)
{
    const struct {
        Kind kind;
        double value;
        const char* shown;
    } cases[] = {
        {Kind::size, 9.96, "10.0"},   {Kind::size, 10, "10"},        {Kind::size, 0.1, "0.1"},
        {Kind::size, 4096, "4096"},   {Kind::size, 12.4, "12"},      {Kind::opacity, 0.125, "13%"},
        {Kind::opacity, 0.005, "1%"}, {Kind::opacity, 0, "0%"},      {Kind::opacity, 1, "100%"},
        {Kind::strength, 0.5, "50%"}, {Kind::strength, 0.004, "0%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BrushRail::displayed(c.kind, c.value), QString::fromUtf8(c.shown)) << c.value;
}

TEST(BrushRail, SizeLevelsAreLogarithmic)
{
    const struct {
        double size;
        double level;
    } cases[] = {{0, 0}, {-5, 0}, {0.05, 0}, {0.1, 0}, {4096, 1}, {10000, 1}, {0.1 * std::sqrt(40960.0), 0.5}};
    for (const auto& c : cases)
        EXPECT_NEAR(BrushRail::level(Kind::size, c.size), c.level, 1e-12) << c.size;
    EXPECT_NEAR(BrushRail::value(Kind::size, 0.5), 20.24, 0.01);
    EXPECT_DOUBLE_EQ(BrushRail::value(Kind::size, 0), 0.1);
    EXPECT_NEAR(BrushRail::value(Kind::size, 1), 4096, 1e-9);
    // Level and value are inverse over the whole range.
    for (double l = 0; l <= 1; l += 0.0625)
        EXPECT_NEAR(BrushRail::level(Kind::size, BrushRail::value(Kind::size, l)), l, 1e-12);
    // The other rails are linear and clamped.
    EXPECT_EQ(BrushRail::level(Kind::opacity, 1.5), 1);
    EXPECT_EQ(BrushRail::level(Kind::opacity, -0.5), 0);
    EXPECT_EQ(BrushRail::level(Kind::strength, 0.3), 0.3);
    EXPECT_EQ(BrushRail::value(Kind::opacity, 2), 1);
}

TEST(BrushRail, DragSteps)
{
    const struct {
        double level, delta, cross, expected;
    } cases[] = {
        {0.25, -72, 0, 0.75}, // 72 points up a vertical rail (or right on a horizontal one)
        {0.25, -72, 36, 0.75}, // up to 36 points beside it does not slow down
        {0.25, -144, 96, 0.75}, // 96 points beside: half as fast
        {0.25, -72, 96, 0.5}, // the same 72 points to the side add 0.25
        {0.5, 144, 0, 0}, // a full sweep down
        {0.9, -72, 0, 1}, // clamped at the top
        {0.1, 72, 0, 0}, // and at the bottom
    };
    for (const auto& c : cases)
        EXPECT_NEAR(BrushRail::dragged(c.level, c.delta, c.cross), c.expected, 1e-12)
            << c.level << " " << c.delta << " " << c.cross;
}

TEST(BrushRail, TypedEntries)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        Kind kind;
        double typed;
        std::optional<double> applied;
    } cases[] = {
        {Kind::size, 5000, 4096},
        {Kind::size, 0, 0.1},
        {Kind::size, 24, 24},
        {Kind::opacity, 150, 1},
        {Kind::opacity, -20, 0},
        {Kind::opacity, 40, 0.4},
        {Kind::strength, 75, 0.75},
        {Kind::size, nan, std::nullopt},
        {Kind::opacity, inf, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<double> applied = BrushRail::entered(c.kind, c.typed);
        ASSERT_EQ(applied.has_value(), c.applied.has_value()) << c.typed;
        if (applied) {
            EXPECT_DOUBLE_EQ(*applied, *c.applied) << c.typed;
        }
    }
    EXPECT_EQ(BrushRail::displayed(Kind::opacity, *BrushRail::entered(Kind::opacity, 150)), QStringLiteral("100%"));
    EXPECT_DOUBLE_EQ(BrushRail::typedValue(Kind::opacity, 0.4), 40);
    EXPECT_DOUBLE_EQ(BrushRail::typedValue(Kind::size, 12), 12);
}

TEST(BrushRail, TitlesAndHelp)
{
    EXPECT_EQ(BrushRail::title(Kind::opacity, true), QStringLiteral("Brush opacity"));
    EXPECT_EQ(BrushRail::title(Kind::opacity, false), QStringLiteral("Opacity"));
    EXPECT_EQ(BrushRail::title(Kind::strength, true), QStringLiteral("Smudge strength"));
    EXPECT_EQ(BrushRail::help(Kind::size, true, 12, false),
              QStringLiteral("Brush size · 12 px · Drag left or right · Click to enter a value"));
    EXPECT_EQ(BrushRail::help(Kind::opacity, true, 0.5, true),
              QStringLiteral("Brush opacity · 50% · Drag up or down · Click to enter a value"));
}
