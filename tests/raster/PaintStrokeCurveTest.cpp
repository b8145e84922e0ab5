/*
 * Feeds short runs of raw brush samples to a PaintStrokeCurve and compares what it hands back with
 * positions worked out by hand. Pushes emit a chain that runs through the midpoints of successive
 * segments, and a flush ends that chain on the last raw sample. In the table test each case gets a
 * fresh curve while its steps share it, so the order of the steps matters. A second test follows
 * pressure and time round a single corner.
 */
#include "raster/PaintStrokeCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace brevant;

namespace {

// Time may be left at 0 where only positions matter: the curve keeps zero-time samples even after
// a positive time, while equal or earlier positive times are dropped.
BrushSample at(double x, double y, double time = 0)
{
    BrushSample sample;
    sample.point = QPointF(x, y);
    sample.time = time;
    return sample;
}

BrushSample turned(double x, double y, std::optional<double> rotation, std::optional<double> wheel = std::nullopt)
{
    BrushSample sample = at(x, y);
    sample.rotation = rotation;
    sample.wheel = wheel;
    // Set on both ends of a segment so that the rotation case can show that the midpoint between
    // them carries no estimate.
    sample.estimate = 4;
    return sample;
}

// One call on the curve: a push of raw samples, or a flush; the positions it returns (or, with
// `count`, how many), and a check of the samples or the curve after it.
struct Step {
    QList<BrushSample> push;
    bool flush = false;
    QList<QPointF> expected;
    // At 0 or above, only the number of samples is compared and `expected` is not looked at; −1
    // selects the comparison position by position.
    int count = -1;
    std::function<void(const QList<BrushSample>&, const PaintStrokeCurve&)> check;
};

struct Case {
    const char* what;
    BrushSample start;
    double smoothing;
    double scale;
    QList<Step> steps;
};

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
const double diagonal = 10 / std::sqrt(2.0);

} // namespace

TEST(PaintStrokeCurve, PushAndFlushFollowTheCurve)
{
    // With smoothing 0, (10, 0) after (0, 0) gives only the midpoint (5, 0); (20, 0) then gives
    // the corner (10, 0) and the midpoint (15, 0). The 45° turn is a quadratic curve from (−5, 0)
    // with the corner as its control point: a quarter of the way along, x = 0.5625 · −5 + 0.0625 ·
    // 3.5355 = −2.5915. In the smoothed cases a step of length d is scaled by 1 − 0.84 · smoothing
    // / (1 + d / 10), so 50 pixels at 0.5 move by 0.93 · 50 = 46.5.
    const Case cases[] = {
        {"evenly spaced samples on a line",
         at(0, 0),
         0,
         1,
         {{{at(10, 0)}, false, {{5, 0}}},
          {{at(20, 0)}, false, {{10, 0}, {15, 0}}},
          {{at(30, 0)}, false, {{20, 0}, {25, 0}}}}},
        {"a right-angle turn through the exact corner",
         at(-10, 0),
         0,
         1,
         {{{at(0, 0)}, false, {{-5, 0}}}, {{at(0, 10)}, false, {{0, 0}, {0, 5}}}}},
        {"a 45° turn: four curve samples ending on the new midpoint",
         at(-10, 0),
         0,
         1,
         {{{at(0, 0)}, false, {{-5, 0}}},
          {{at(diagonal, diagonal)},
           false,
           {{-2.591529, 0.220971}, {-0.366117, 0.883883}, {1.676238, 1.988738}, {diagonal / 2, diagonal / 2}}}}},
        {"a shallow turn of long segments gives at most 64 curve samples",
         at(-90000, 0),
         0,
         1,
         {{{at(0, 0)}, false, {{-45000, 0}}},
          {{at(90000 * std::cos(0.5), 90000 * std::sin(0.5))},
           false,
           {},
           64,
           [](const QList<BrushSample>& out, const PaintStrokeCurve&) {
               EXPECT_NEAR(out.last().point.x(), 45000 * std::cos(0.5), 1e-6);
               EXPECT_NEAR(out.last().point.y(), 45000 * std::sin(0.5), 1e-6);
           }}}},
        {"equal positive times dropped, zero times kept",
         at(0, 0, 1),
         0,
         1,
         {{{at(10, 0, 2), at(20, 0, 2), at(30, 0, 0), at(40, 0, 0)},
           false,
           {{5, 0}, {10, 0}, {20, 0}, {30, 0}, {35, 0}}}}},
        {"an earlier time dropped", at(0, 0, 5), 0, 1, {{{at(10, 0, 4), at(10, 0, 6)}, false, {{5, 0}}}}},
        {"a jump of 100,000 pixels dropped",
         at(0, 0),
         0,
         1,
         {{{at(100000, 0), at(60000, -80000), at(10, 0)}, false, {{5, 0}}}}},
        {"a sample that is not finite dropped",
         at(0, 0),
         0,
         1,
         {{{at(notANumber, 0), at(0, notANumber), at(infinity, 0), at(10, 0, notANumber), at(10, 0, infinity),
            at(10, 0)},
           false,
           {{5, 0}},
           -1,
           [](const QList<BrushSample>&, const PaintStrokeCurve& curve) {
               // A dropped sample must not become `last` either, or the next segment would start
               // from a NaN or infinite point.
               EXPECT_EQ(curve.last().point, QPointF(10, 0));
           }},
          {{at(20, 0)}, false, {{10, 0}, {15, 0}}}}},
        {"smoothing 1 moves 0.236 of a 1-pixel step",
         at(0, 0),
         1,
         1,
         {{{at(1, 0, 2)},
           false,
           {{0.5 * (1 - 0.84 / 1.1), 0}},
           -1,
           [](const QList<BrushSample>&, const PaintStrokeCurve& curve) {
               EXPECT_NEAR(curve.last().point.x(), 0.236364, 1e-6);
               EXPECT_NEAR(curve.last().time, 2 * 0.236364, 1e-6);
               ASSERT_TRUE(curve.target());
               // The raw sample is kept beside the smoothed one, so that a flush can still end the
               // stroke on it.
               EXPECT_EQ(curve.target()->point, QPointF(1, 0));
           }}}},
        {"smoothing 1 moves 0.924 of a 100-pixel step",
         at(0, 0),
         1,
         1,
         {{{at(100, 0)},
           false,
           {{50 * (1 - 0.84 / 11), 0}},
           -1,
           [](const QList<BrushSample>&, const PaintStrokeCurve& curve) {
               EXPECT_NEAR(curve.last().point.x(), 92.363636, 1e-6);
           }}}},
        {"sub-pixel moves unchanged, the chain closed by last",
         at(0, 0),
         0,
         1,
         {{{at(10, 0)}, false, {{5, 0}}},
          {{at(10.3, 0), at(10.6, 0.2)},
           false,
           {{10, 0}, {10.3, 0}, {10.6, 0.2}},
           -1,
           [](const QList<BrushSample>&, const PaintStrokeCurve& curve) { EXPECT_FALSE(curve.midpoint()); }}}},
        {"flush right after creation", at(3, 4), 0.5, 1, {{{}, true, {}}}},
        {"flush after smoothing ends on the raw sample",
         at(0, 0),
         0.5,
         1,
         {{{at(50, 0)}, false, {{0.5 * 50 * (1 - 0.42 / 6), 0}}},
          {{},
           true,
           {{50 * (1 - 0.42 / 6), 0}, {50, 0}},
           -1,
           [](const QList<BrushSample>&, const PaintStrokeCurve& curve) {
               // The flush moves `last` from the smoothed 46.5 to the raw 50 and clears the
               // midpoint and target, which is why the next push starts a new chain.
               EXPECT_EQ(curve.last().point, QPointF(50, 0));
               EXPECT_FALSE(curve.midpoint());
               EXPECT_FALSE(curve.target());
           }},
          // A new chain from last: no corner, only the midpoint (the step smoothed by 0.86).
          {{at(50, 20)}, false, {{50, 0.5 * 20 * 0.86}}},
          {{}, true, {{50, 20 * 0.86}, {50, 20}}}}},
        {"rotations of 350 and 10 mixed the short way round",
         turned(0, 0, 350),
         0,
         1,
         {{{turned(10, 0, 10, 3)},
           false,
           {{5, 0}},
           -1,
           [](const QList<BrushSample>& out, const PaintStrokeCurve&) {
               // 10 is taken as 370, so the middle is (350 + 370) / 2 = 360, not wrapped back to
               // 0; a plain mean would point the opposite way, at 180.
               EXPECT_DOUBLE_EQ(*out[0].rotation, 360);
               EXPECT_DOUBLE_EQ(*out[0].wheel, 2); // a missing wheel counts as 1
               EXPECT_FALSE(out[0].estimate);
           }}}},
        {"a missing rotation mixed as 0",
         turned(0, 0, std::nullopt),
         0,
         1,
         {{{turned(10, 0, -90)},
           false,
           {{5, 0}},
           -1,
           [](const QList<BrushSample>& out, const PaintStrokeCurve&) { EXPECT_DOUBLE_EQ(*out[0].rotation, -45); }}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PaintStrokeCurve curve(c.start, c.smoothing, c.scale);
        int index = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(index++);
            const QList<BrushSample> out = step.flush ? curve.flush() : curve.push(step.push);
            if (step.count >= 0) {
                EXPECT_EQ(out.size(), step.count);
            } else {
                // A size mismatch has to end the test here, because the loop indexes both lists
                // with the same i.
                ASSERT_EQ(out.size(), step.expected.size());
                for (qsizetype i = 0; i < out.size(); ++i) {
                    EXPECT_NEAR(out[i].point.x(), step.expected[i].x(), 1e-5) << i;
                    EXPECT_NEAR(out[i].point.y(), step.expected[i].y(), 1e-5) << i;
                }
            }
            if (step.check)
                step.check(out, curve);
        }
    }
}

TEST(PaintStrokeCurve, CurveSamplesBlendTheirValuesAlongTheCorner)
{
    BrushSample first = at(-10, 0, 1), corner = at(0, 0, 2), next = at(diagonal, diagonal, 3);
    first.pressure = 0.2;
    corner.pressure = 0.6;
    next.pressure = 1;
    PaintStrokeCurve curve(first, 0, 1);
    // Its output, the midpoint with pressure (0.2 + 0.6) / 2 = 0.4, is not needed; the push is
    // there so that the next one has a corner to round.
    curve.push({corner});
    const QList<BrushSample> out = curve.push({next});
    ASSERT_EQ(out.size(), 4);
    // From the old midpoint (0.4) to the corner (0.6) and on to the new midpoint (0.8).
    EXPECT_NEAR(out[0].pressure, 0.5, 1e-12);
    // Halfway along, the sample has the corner's own pressure and time, although its position cuts
    // inside the corner.
    EXPECT_EQ(out[1].pressure, 0.6);
    EXPECT_EQ(out[1].time, 2);
    EXPECT_NEAR(out[2].pressure, 0.7, 1e-12);
    EXPECT_NEAR(out[3].pressure, 0.8, 1e-12);
    EXPECT_NEAR(out[3].time, 2.5, 1e-12);
    // Positions and times rise along the curve.
    for (qsizetype i = 1; i < out.size(); ++i)
        EXPECT_GT(out[i].time, out[i - 1].time);
}
