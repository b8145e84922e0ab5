/*
 * Checks tone curves at three levels: which sets of curves are valid, what one curve gives at a
 * point, and the 256-entry table that a layer's curves and settings produce. Each level is a table
 * of named cases run by one parameterized test, and two loops over 1001 points check the shape
 * between the points. The validity rules matter for the last level too, where a broken or missing
 * curve has to act as the identity.
 */
#include "raster/PixelCurve.h"
#include "raster/RastrelGPU.h"

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <optional>

using namespace brevant;
using namespace brevant::pixelcurve;

namespace {

Curve rising(int points)
{
    Curve curve;
    for (int i = 0; i < points; ++i) {
        // A single point would divide 0 by 0, so it is placed at 0. Otherwise the last x is a
        // number divided by itself, exactly 1, as a valid curve needs.
        const float x = points == 1 ? 0.f : float(i) / float(points - 1);
        curve.append({x, x});
    }
    return curve;
}

// The name becomes part of the test's name, so it has to be unique in its table and made of
// letters and digits only.
struct ValidityCase {
    const char* name;
    Curves curves;
    bool valid;
};

class Validity : public ::testing::TestWithParam<ValidityCase> { };

TEST_P(Validity, FollowsTheRules) { EXPECT_EQ(valid(GetParam().curves), GetParam().valid); }

// 64 points pass and 65 do not. Broken curves stand in different places of the set, so checking
// only the first would not be enough, and `Curves(5)` is five empty curves, wrong in number alone.
INSTANTIATE_TEST_SUITE_P(
    Curves, Validity,
    ::testing::Values(ValidityCase{"fourEmpty", empty(), true},
                      ValidityCase{"identityAndEmpty", Curves{identity(), {}, identity(), {}}, true},
                      ValidityCase{"sixtyFourPoints", Curves{rising(64), {}, {}, {}}, true},
                      ValidityCase{"onePoint", Curves{rising(1), {}, {}, {}}, false},
                      ValidityCase{"sixtyFivePoints", Curves{{}, rising(65), {}, {}}, false},
                      ValidityCase{"xNotRising", Curves{{}, {}, Curve{{0, 0}, {0.5f, 1}, {0.5f, 0.2f}, {1, 1}}, {}},
                                   false},
                      ValidityCase{"notStartingAtZero", Curves{Curve{{0.1f, 0}, {1, 1}}, {}, {}, {}}, false},
                      ValidityCase{"notEndingAtOne", Curves{Curve{{0, 0}, {0.9f, 1}}, {}, {}, {}}, false},
                      ValidityCase{"yAboveOne", Curves{Curve{{0, 0}, {1, 1.5f}}, {}, {}, {}}, false},
                      ValidityCase{"threeCurves", Curves{{}, {}, {}}, false},
                      ValidityCase{"fiveCurves", Curves(5), false}),
    [](const auto& param) { return std::string(param.param.name); });

struct SampleCase {
    const char* name;
    Curve curve;
    float x;
    float y;
};

class Sampling : public ::testing::TestWithParam<SampleCase> { };

TEST_P(Sampling, GivesTheCurvesValue) { EXPECT_NEAR(sample(GetParam().curve, GetParam().x), GetParam().y, 1e-6f); }

INSTANTIATE_TEST_SUITE_P(Points, Sampling,
                         ::testing::Values(SampleCase{"emptyIsIdentity", {}, 0.3f, 0.3f},
                                           SampleCase{"straightLine", identity(), 0.3f, 0.3f},
                                           SampleCase{"atAPoint", Curve{{0, 0}, {0.5f, 0.8f}, {1, 1}}, 0.5f, 0.8f},
                                           SampleCase{"belowTheFirstPoint", Curve{{0, 0.2f}, {1, 1}}, -0.5f, 0.2f},
                                           SampleCase{"pastTheLastPoint", Curve{{0, 0}, {1, 0.7f}}, 1.5f, 0.7f},
                                           // Both tangents are the secant: a straight segment.
                                           SampleCase{"oneSegment", Curve{{0, 0.2f}, {1, 0.6f}}, 0.25f, 0.3f},
                                           // Hermite with m0 = 1.6 (first segment), m1 = 2·1.6·0.4 ÷ 2 = 0.64.
                                           SampleCase{"harmonicTangent", Curve{{0, 0}, {0.5f, 0.8f}, {1, 1}}, 0.25f,
                                                      0.4f + 0.125f * (1.6f * 0.5f - 0.64f * 0.5f)}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Sampling, AMonotoneCurveStaysMonotoneAndWithinRange)
{
    const Curve curve{{0, 0}, {0.5f, 0.8f}, {1, 1}};
    // Below the range of the curve, so the first sample passes.
    float last = -1;
    for (int i = 0; i <= 1000; ++i) {
        const float y = sample(curve, float(i) / 1000.f);
        EXPECT_GE(y, last);
        EXPECT_LE(y, 1.f);
        last = y;
    }
}

TEST(Sampling, ATurningPointHasAFlatTangent)
{
    // The secants are 1.4 and -1.6. With opposite signs the tangent at the peak has to be 0, or
    // the curve would overshoot 0.9 on one side.
    const Curve curve{{0, 0.2f}, {0.5f, 0.9f}, {1, 0.1f}};
    for (int i = 0; i <= 1000; ++i)
        EXPECT_LE(sample(curve, float(i) / 1000.f), 0.9f + 1e-6f);
    // A slope of 1.4 here would already be 0.0014 below the peak, far outside the tolerance.
    EXPECT_NEAR(sample(curve, 0.499f), 0.9f, 1e-4f);
    EXPECT_NEAR(sample(curve, 0.501f), 0.9f, 1e-4f);
}

struct TableCase {
    const char* name;
    std::optional<Curves> curves;
    float shadows, highlights, midpoint;
    std::function<std::array<int, 3>(int)> expected;
};

std::array<int, 3> same(int i) { return {i, i, i}; }
// Read from the first channel only; no level is negative, so it cannot be mistaken for one.
constexpr int unchecked = -1;

class Table : public ::testing::TestWithParam<TableCase> { };

TEST_P(Table, MapsEveryLevel)
{
    PixelLayer layer;
    layer.curves = GetParam().curves;
    layer.shadows = GetParam().shadows;
    layer.highlights = GetParam().highlights;
    layer.midpoint = GetParam().midpoint;
    const auto entries = table(layer);
    for (int i = 0; i < 256; ++i) {
        const auto want = GetParam().expected(i);
        if (want[0] == unchecked) {
            // Without an exact value, the lowest channel must at least not fall from the level
            // before. Level 0 needs an exact value, since it has none before it.
            ASSERT_LE(entries[size_t(i) - 1] & 0xFF, entries[size_t(i)] & 0xFF) << "level " << i;
            continue;
        }
        // Red is in the lowest byte, then green and blue, and the top byte is 0: {245, 10, 245}
        // packs to 0x00F50AF5.
        const std::uint32_t packed = std::uint32_t(want[0]) | std::uint32_t(want[1]) << 8
                                     | std::uint32_t(want[2]) << 16;
        ASSERT_EQ(entries[size_t(i)], packed) << GetParam().name << " level " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, Table,
    ::testing::Values(
        TableCase{"defaults", std::nullopt, 0, 1, 0, same}, TableCase{"fourEmptyCurves", empty(), 0, 1, 0, same},
        TableCase{"shadowsAndHighlightsClip", std::nullopt, 0.2f, 0.8f, 0,
                  [](int i) {
                      // 0.2 × 255 = 51 and 0.8 × 255 = 204, so both bounds themselves are already
                      // clipped.
                      const int v = i <= 51 ? 0 : i >= 204 ? 255 : unchecked;
                      return std::array<int, 3>{v, v, v};
                  }},
        TableCase{"channelsInvertOnTheirOwn", Curves{{}, Curve{{0, 1}, {1, 0}}, {}, Curve{{0, 1}, {1, 0}}}, 0, 1, 0,
                  [](int i) {
                      // The first curve serves all channels; the other three are red, green and
                      // blue. Level 10 becomes 245, 10, 245.
                      return std::array<int, 3>{255 - i, i, 255 - i};
                  }},
        TableCase{"equalLevelsCountAsOne", std::nullopt, 0.5f, 0.5f, 0,
                  [](int i) {
                      const int v = i < 128 ? 0 : 255; // a black point and a white point in one
                      return std::array<int, 3>{v, v, v};
                  }},
        // Edits reach a layer unchecked: too few curves, or a broken one, count as empty.
        TableCase{"aMissingCurveIsIdentity", Curves{{}, Curve{{0, 1}, {1, 0}}, {}}, 0, 1, 0,
                  [](int i) {
                      // Only red is inverted; the fourth curve, blue's, is missing and changes
                      // nothing.
                      return std::array<int, 3>{255 - i, i, i};
                  }},
        TableCase{"aBrokenCurveIsIdentity", Curves{Curve{{0, 1}}, {}, Curve{{0.5f, 0}, {0.2f, 1}}, {}}, 0, 1, 0, same}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
