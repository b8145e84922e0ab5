/*
 * Checks how a stroke of pen samples becomes a list of brush dabs, and how the random sequence
 * behind their variation runs. Small helpers build samples and brushes. Most tests then feed
 * samples in order to one sampler and compare the dabs it returns, while a few read its follow,
 * exponent, control or tint directly. A sampler carries position, leftover distance, time and
 * random state from push to push, so the order of the samples matters. Many expected numbers rest
 * on the studio ink preset being 12 wide with a step of 1.8, so changing that preset moves them
 * throughout.
 */
#include "brushes/BrushDabSampler.h"
#include "brushes/BrushRandom.h"

#include <gtest/gtest.h>

#include <QColor>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

using namespace brevant;

namespace {

constexpr double pi = std::numbers::pi;
// Comparisons with this value are false, so a plain "below 0, above 1" clamp would let it through;
// the tables use it to require that the sampler handles it explicitly.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Rotation and wheel stay as a fresh sample has them, which the sampler reads as not reported. The
// default time 0 keeps the time order check out of play, so samples without a time are never
// dropped as stale.
BrushSample at(double x, double y, double pressure = 1, double time = 0)
{
    BrushSample sample;
    sample.point = QPointF(x, y);
    sample.pressure = pressure;
    sample.time = time;
    return sample;
}

// Takes the sampler by reference because the stroke's state lives in it: a second call continues
// the same stroke. The result is flat, so a test that needs the dabs of each sample has to push
// them itself.
QList<BrushDab> pushAll(BrushDabSampler& sampler, const QList<BrushSample>& samples)
{
    QList<BrushDab> all;
    for (const BrushSample& sample : samples)
        all.append(sampler.push(sample));
    return all;
}

// A horizontal line of samples one unit apart.
QList<BrushSample> line(int count, double pressure = 1)
{
    // The count is of samples, not of length: 20 samples span 19 units, which at a step of 1.8
    // gives 1 + floor(19 / 1.8) = 11 stamps.
    QList<BrushSample> samples;
    for (int i = 0; i < count; ++i)
        samples.append(at(i, 0, pressure));
    return samples;
}

BrushSettings dynamic(const std::function<void(BrushDynamics&)>& change = {})
{
    BrushSettings brush = BrushSettings::studioInk();
    BrushDynamics dynamics;
    if (change)
        change(dynamics);
    brush.dynamics = dynamics;
    return brush;
}

// The parameter order differs from the field order in the braces, where steps comes second. Steps
// matter to the fade control, which reaches 0 after that many stamps.
BrushDynamicChannel channel(const QString& control, double jitter = 0, double minimum = 0, double steps = 25)
{
    return {control, steps, jitter, minimum};
}

} // namespace

// Pins exact states, because a stroke must give the same dabs for the same seed; a change to the
// recurrence would alter every expected dab that depends on a draw.
TEST(BrushRandom, FollowsItsSequenceFromAnySeed)
{
    struct Case {
        quint32 seed;
        std::vector<quint32> states;
    };
    // The states follow state × 1664525 + 1013904223 modulo 2^32. Seed 0 therefore starts at the
    // increment itself, and seed 42 at 69910050 + 1013904223 = 1083814273. The largest seed acts
    // as -1: 1013904223 - 1664525 = 1012239698.
    const Case cases[] = {
        {0, {1013904223u, 1196435762u, 3519870697u, 2868466484u, 1649599747u, 2670642822u, 1476291629u, 2748932008u}},
        {42, {1083814273u, 378494188u, 2479403867u, 955863294u}},
        {0xFFFFFFFFu, {1012239698u}},
    };
    for (const Case& c : cases) {
        BrushRandom random{c.seed};
        for (const quint32 state : c.states) {
            // Exact equality holds because a 32-bit integer divided by a power of two fits a
            // double without rounding. The draw has to come before the state check, since next()
            // advances the state and returns the new one.
            EXPECT_EQ(random.next(), state / 4294967296.0);
            EXPECT_EQ(random.state, state);
        }
    }
    BrushRandom skipped{42};
    // Skipping three draws must land on the third state of the seed 42 row, just as three calls of
    // next() would.
    skipped.skip(3);
    EXPECT_EQ(skipped.state, 2479403867u);
}

TEST(BrushDabSampler, LaysTheInkBrushAtItsSpacing)
{
    BrushDabSampler sampler(BrushSettings::studioInk(), 7);
    EXPECT_EQ(sampler.follow(), 1);
    const QList<BrushDab> first = sampler.push(at(0, 0));
    ASSERT_EQ(first.size(), 1);
    EXPECT_DOUBLE_EQ(first[0].size, 12);
    EXPECT_EQ(first[0].x, 0);
    // The distance left to the next dab: 15 percent of the 12 wide dab just stamped.
    EXPECT_NEAR(sampler.remaining(), 1.8, 1e-12);

    const QList<BrushDab> next = sampler.push(at(10, 0));
    // Dabs fall at 1.8, 3.6, 5.4, 7.2 and 9.0; the next would be at 10.8, past the end of the
    // segment.
    ASSERT_EQ(next.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(next[i].x, 1.8 * (i + 1), 1e-9);
        EXPECT_EQ(next[i].y, 0);
        EXPECT_DOUBLE_EQ(next[i].size, 12);
        EXPECT_EQ(next[i].dualCount, 1);
    }
    // The last dab at 9.0 leaves 1.0 of the segment travelled, so 0.8 of the step carries over to
    // the next sample. Without that carry the spacing would restart at each sample and depend on
    // how often the pen reports.
    EXPECT_NEAR(sampler.remaining(), 0.8, 1e-9);
    EXPECT_EQ(sampler.index(), 6);
}

TEST(BrushDabSampler, SpacesDabsAlongCurvesByArcLength)
{
    // A circle of radius 100 in 720 chords: every dab lies on the polyline, each step 1.8
    // from the last, measured along the chords.
    BrushDabSampler sampler(BrushSettings::studioInk(), 1);
    QList<BrushSample> samples;
    // Each chord is about 0.87 long, shorter than the step, so every step crosses at least two
    // chords and the leftover distance is exercised at each sample.
    for (int i = 0; i <= 720; ++i)
        samples.append(at(100 * std::cos(i * pi / 360), 100 * std::sin(i * pi / 360)));
    const QList<BrushDab> dabs = pushAll(sampler, samples);
    double length = 0;
    for (int i = 1; i <= 720; ++i)
        length += std::hypot(samples[i].point.x() - samples[i - 1].point.x(),
                             samples[i].point.y() - samples[i - 1].point.y());
    EXPECT_EQ(dabs.size(), 1 + int(std::floor(length / 1.8)));
    // The middle of a chord lies only about 0.001 inside the circle, so 0.01 leaves room for any
    // point of the polyline.
    for (const BrushDab& dab : dabs)
        EXPECT_NEAR(std::hypot(dab.x, dab.y), 100, 0.01);
    for (qsizetype i = 1; i < dabs.size(); ++i) {
        const double chord = std::hypot(dabs[i].x - dabs[i - 1].x, dabs[i].y - dabs[i - 1].y);
        // The straight distance between two dabs can only be shorter than the 1.8 measured along
        // the chords, and just slightly on so wide a circle.
        EXPECT_GT(chord, 1.79);
        EXPECT_LE(chord, 1.8 + 1e-9);
    }
}

TEST(BrushDabSampler, SizeFollowsPenPressureByTheBrushPressure)
{
    struct Case {
        double brushPressure;
        double pen;
        double factor;
    };
    // The factor is (1 - b) + b × pen^0.75 for a brush pressure b. For b 0.85 and pen 0.5 that is
    // 0.15 + 0.85 × 0.5946, about 0.655, so a dab 7.87 wide. With b 0 the pen has no say.
    const Case cases[] = {
        {0.85, 0, 0.15},
        {0.85, 1, 1},
        {0.85, 0.5, 0.15 + 0.85 * std::pow(0.5, 0.75)},
        {0, 0, 1},
        {0, 0.3, 1},
        {0.85, 7, 1}, // pressure above 1 counts as 1
        {0.85, notANumber, 0.15}, // not a number counts as 0
    };
    for (const Case& c : cases) {
        BrushSettings brush = BrushSettings::studioInk();
        brush.pressure = c.brushPressure;
        BrushDabSampler sampler(brush, 3);
        const QList<BrushDab> dabs = sampler.push(at(0, 0, c.pen));
        ASSERT_EQ(dabs.size(), 1);
        EXPECT_NEAR(dabs[0].size, 12 * c.factor, 1e-12) << c.brushPressure << " " << c.pen;
    }
}

TEST(BrushDabSampler, ResponseAndFollowComeFromTheBrush)
{
    struct Response {
        std::optional<double> response;
        double exponent;
    };
    // Response 0 gives exponent 2, 0.5 gives 1 and 1 gives 0.5; an unset response acts as 0.5.
    // Values outside 0 to 1 are clamped first, so -3 gives 2 and 9 gives 0.5, and a value that is
    // not a number counts as 0.
    const Response responses[] = {{1, 0.5}, {0, 2}, {std::nullopt, 1}, {0.5, 1}, {-3, 2}, {notANumber, 2}, {9, 0.5}};
    for (const Response& c : responses) {
        BrushSettings brush = BrushSettings::studioInk();
        brush.response = c.response;
        EXPECT_DOUBLE_EQ(BrushDabSampler(brush, 0).exponent(), c.exponent);
    }
    // A response of 1 lightens the touch: pressure 0.25 acts as 0.5.
    BrushSettings light = BrushSettings::studioInk();
    light.response = 1;
    BrushDabSampler sampler(light, 0);
    // The exponent applies to the pen pressure before the size curve does: 0.25^0.5 = 0.5, which
    // then goes through the 0.75 power.
    EXPECT_NEAR(sampler.push(at(0, 0, 0.25))[0].size, 12 * (0.15 + 0.85 * std::pow(0.5, 0.75)), 1e-12);

    struct Follow {
        std::optional<double> followSize;
        bool dynamics;
        double pressure;
        double follow;
    };
    // An explicit follow size wins over everything else, clamped to 0 to 1, with not a number as
    // 0. Unset, it is 1 only for a brush that has pressure and no dynamics.
    const Follow follows[] = {
        {std::nullopt, false, 0.85, 1},
        {std::nullopt, false, 0, 0},
        {std::nullopt, true, 0.85, 0},
        {0.4, true, 0.85, 0.4},
        {0.4, false, 0, 0.4},
        {3, false, 1, 1},
        {-1, false, 1, 0},
        {notANumber, false, 1, 0},
    };
    for (const Follow& c : follows) {
        BrushSettings brush = c.dynamics ? dynamic() : BrushSettings::studioInk();
        brush.followSize = c.followSize;
        brush.pressure = c.pressure;
        EXPECT_EQ(BrushDabSampler(brush, 0).follow(), c.follow);
    }
}

TEST(BrushDabSampler, FollowSetsTheStepFromTheStampedDab)
{
    // Pressure 0 makes the dab 1.8 wide: following it the step is 0.27, without 1.8.
    struct Case {
        bool dynamics;
        int dabs;
    };
    // The distance 9.1 avoids whole multiples of either step, so rounding cannot change the
    // counts: 9.1 / 0.27 is 33.7, giving 34 dabs, and 9.1 / 1.8 is 5.06, giving 6.
    for (const Case& c : {Case{false, 1 + int(std::floor(9.1 / 0.27))}, Case{true, 1 + 5}}) {
        BrushSettings brush = c.dynamics
                                  ? dynamic([](BrushDynamics& d) { d.size = channel(QStringLiteral("pen pressure")); })
                                  : BrushSettings::studioInk();
        // Set so that pressure 0 gives the same 1.8 wide first dab as the brush without dynamics;
        // the two cases then differ in the step alone.
        if (c.dynamics)
            brush.dynamics->size.minimum = 0.15;
        BrushDabSampler sampler(brush, 0);
        const QList<BrushDab> dabs = pushAll(sampler, {at(0, 0, 0), at(9.1, 0, 0)});
        EXPECT_EQ(dabs.size(), c.dabs) << c.dynamics;
        EXPECT_NEAR(dabs[0].size, 1.8, 1e-12);
    }
}

TEST(BrushDabSampler, DropsJumpsStaleSamplesAndRestingSamples)
{
    struct Case {
        const char* name;
        BrushSettings brush;
        QList<BrushSample> samples;
        QList<int> dabs; // per sample
    };
    // With build-up a pen at rest goes on stamping, one stamp per sample, where other brushes need
    // movement.
    BrushSettings airbrush = dynamic([](BrushDynamics& d) { d.buildUp = true; });
    BrushSample noPosition = at(notANumber, 0);
    BrushSample infinite = at(5, std::numeric_limits<double>::infinity());
    // A dropped sample must leave no trace: after the jump to 100000 the sample at 10 still gives
    // 5 dabs, measured from 0. Times are compared only when the new one is above zero, so a zero
    // time passes even after 5. In the zero times row the second segment holds 6 dabs, from 10.8
    // to 19.8.
    const Case cases[] = {
        {"resting", BrushSettings::studioInk(), {at(3, 3), at(3, 3), at(3, 3)}, {1, 0, 0}},
        {"resting with build-up", airbrush, {at(3, 3), at(3, 3), at(3, 3)}, {1, 1, 1}},
        {"jump", BrushSettings::studioInk(), {at(0, 0), at(100000, 0), at(10, 0)}, {1, 0, 5}},
        {"just below a jump", BrushSettings::studioInk(), {at(0, 0), at(99998, 0)}, {1, 55554}},
        {"no position", BrushSettings::studioInk(), {at(0, 0), noPosition, infinite, at(10, 0)}, {1, 0, 0, 5}},
        {"equal times", BrushSettings::studioInk(), {at(0, 0, 1, 5), at(10, 0, 1, 5), at(10, 0, 1, 6)}, {1, 0, 5}},
        {"earlier time", BrushSettings::studioInk(), {at(0, 0, 1, 5), at(10, 0, 1, 4)}, {1, 0}},
        {"zero times", BrushSettings::studioInk(), {at(0, 0, 1, 0), at(10, 0, 1, 0), at(20, 0, 1, 0)}, {1, 5, 6}},
        {"a zero time after a positive one", BrushSettings::studioInk(), {at(0, 0, 1, 5), at(10, 0, 1, 0)}, {1, 5}},
    };
    for (const Case& c : cases) {
        BrushDabSampler sampler(c.brush, 11);
        // Checked sample by sample, since a total could hide dabs that came from the wrong sample.
        for (qsizetype i = 0; i < c.samples.size(); ++i)
            EXPECT_EQ(sampler.push(c.samples[i]).size(), c.dabs[i]) << c.name << " sample " << i;
    }
}

TEST(BrushDabSampler, CountsAreClampedBeforeTheyBecomeIntegers)
{
    struct Case {
        double count;
        int dabs;
        std::optional<double> dualCount;
        int dual;
    };
    // Counts round to the nearest whole number, with 2.5 going to 3, and stay within 1 to 64 for
    // dabs and 1 to 16 for the dual tip. Converting a double such as 1e300 to int is undefined in
    // C++, so the clamp has to come before the conversion.
    const Case cases[] = {
        {3, 3, std::nullopt, 1}, {1000, 64, std::nullopt, 1}, {1e300, 64, 1e9, 16}, {0, 1, 0.2, 1},
        {-5, 1, 2.5, 3},         {2.5, 3, 1e300, 16},         {1.49, 1, -1e300, 1},
    };
    for (const Case& c : cases) {
        BrushSettings brush = dynamic([&](BrushDynamics& d) {
            d.count = c.count;
            if (c.dualCount) {
                // The dual tip is optional and has to exist before its count can be set.
                d.dual = BrushDynamics::Dual{};
                d.dual->count = *c.dualCount;
            }
        });
        BrushDabSampler sampler(brush, 5);
        const QList<BrushDab> dabs = sampler.push(at(0, 0));
        EXPECT_EQ(dabs.size(), c.dabs) << c.count;
        for (const BrushDab& dab : dabs)
            EXPECT_EQ(dab.dualCount, c.dual) << c.count;
    }
    // Each of the three dabs of a stamp has its own scatter, flips and seed.
    BrushSettings three = dynamic([](BrushDynamics& d) {
        d.count = 3;
        d.scatter.jitter = 1;
        d.flipX = true;
    });
    BrushDabSampler sampler(three, 99);
    const QList<BrushDab> stamp = sampler.push(at(0, 0));
    ASSERT_EQ(stamp.size(), 3);
    // Before any movement the direction is 0, so scatter across the stroke shows in y.
    EXPECT_NE(stamp[0].y, stamp[1].y);
    EXPECT_NE(stamp[1].y, stamp[2].y);
    EXPECT_NE(stamp[0].seed, stamp[1].seed);
}

TEST(BrushDabSampler, ControlsReadTheirInput)
{
    BrushSettings brush = dynamic([](BrushDynamics& d) { d.tiltScale = 3; });
    // No sample is pushed to this sampler, so it is at stamp 0 with no movement recorded: fade
    // reads 1, and initial direction takes the direction passed in.
    BrushDabSampler sampler(brush, 0);
    BrushSample plain = at(0, 0, 0.4);
    plain.tiltX = 27;
    plain.tiltY = 36; // 45 degrees of tilt
    BrushSample slight = plain;
    slight.tiltX = 9;
    slight.tiltY = 0;
    BrushSample turned = plain;
    turned.rotation = 90;
    turned.wheel = 0.25;
    // Samples are held by reference, so the table has to come after all changes to them and must
    // not outlive them.
    struct Case {
        const char* control;
        const BrushSample& sample;
        double direction;
        double value;
    };
    // Angles read as parts of a full turn: rotation 90 is 0.25 and direction -π/2 is -0.25, sign
    // kept. An unknown control name acts as off, which is 1. Without a reported value the wheel
    // counts as 1 and the rotation as 0.
    const Case cases[] = {
        {"off", plain, 1, 1},
        {"Pen Pressure", plain, 1, 1}, // letter case counts
        {"pen pressure", plain, 0, 0.4},
        {"pen tilt", plain, 0, 1}, // 45 ÷ 90 × 3, at most 1
        {"pen tilt", slight, 0, 0.3},
        {"stylus wheel", plain, 0, 1},
        {"stylus wheel", turned, 0, 0.25},
        {"rotation", plain, 0, 0},
        {"rotation", turned, 0, 0.25},
        {"direction", plain, -pi / 2, -0.25},
        {"initial direction", plain, pi, 0.5},
        {"fade", plain, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(sampler.control(channel(QString::fromUtf8(c.control)), c.sample, c.direction), c.value)
            << c.control;
    BrushSample tilted = plain;
    tilted.tiltX = notANumber;
    // One broken axis makes the whole tilt 0. Dropping just that axis would leave tiltY at 36, and
    // 36 / 90 × 3 is cut to 1.
    EXPECT_EQ(sampler.control(channel(QStringLiteral("pen tilt")), tilted, 0), 0);
}

TEST(BrushDabSampler, ProjectionForeshortensByTheTilt)
{
    struct Case {
        double tiltX, tiltY;
        double roundness;
    };
    // Roundness is multiplied by the cosine of the combined tilt: 36 and 48 make 60 degrees, so
    // 0.8 × 0.5 = 0.4. At 89 degrees the product is about 0.014, which the floor raises to 0.02.
    // The row with 300 shows the cap matters, as its plain cosine of 0.5 would give 0.4.
    const Case cases[] = {
        {0, 0, 0.8}, {36, 48, 0.4}, {89.5, 0, 0.02}, {0, -120, 0.02}, {300, 0, 0.02}, // beyond 89 counts as 89
    };
    for (const Case& c : cases) {
        BrushSettings brush = dynamic([](BrushDynamics& d) { d.projection = true; });
        brush.roundness = 0.8;
        BrushDabSampler sampler(brush, 0);
        BrushSample sample = at(0, 0);
        sample.tiltX = c.tiltX;
        sample.tiltY = c.tiltY;
        EXPECT_NEAR(sampler.push(sample)[0].roundness, c.roundness, 1e-12) << c.tiltX << " " << c.tiltY;
    }
}

TEST(BrushDabSampler, PoseOverridesThePen)
{
    struct Case {
        const char* name;
        std::function<void(BrushDynamics&)> change;
        std::function<double(const BrushDab&)> field;
        double value;
    };
    // The values the line carries, pressure 0.8, rotation 10 and tilt 5, differ from every pose
    // value, so a pose that failed to apply would show. Tilt 27 and 36 combine to 45 degrees, and
    // 45 / 90 gives roundness 0.5.
    const Case cases[] = {
        {"pressure",
         [](BrushDynamics& d) {
             d.size = channel(QStringLiteral("pen pressure"));
             d.pose.overridePressure = true;
             d.pose.pressure = 0.5;
         },
         [](const BrushDab& d) { return d.size; }, 6},
        {"angle",
         [](BrushDynamics& d) {
             d.angle = channel(QStringLiteral("rotation"));
             d.pose.overrideAngle = true;
             d.pose.angle = 90;
         },
         [](const BrushDab& d) { return d.angle; }, pi / 2},
        {"tilt",
         [](BrushDynamics& d) {
             d.roundness = channel(QStringLiteral("pen tilt"));
             d.pose.overrideTiltX = true;
             d.pose.overrideTiltY = true;
             d.pose.tiltX = 27;
             d.pose.tiltY = 36;
         },
         [](const BrushDab& d) { return d.roundness; }, 0.5},
        {"left alone",
         [](BrushDynamics& d) {
             d.size = channel(QStringLiteral("pen pressure"));
             // The pose has a pressure but its override flag is not set, so the pen's 0.8 must
             // win.
             d.pose.pressure = 0.5;
         },
         [](const BrushDab& d) { return d.size; }, 0.8 * 12},
    };
    for (const Case& c : cases) {
        BrushDabSampler sampler(dynamic(c.change), 3);
        QList<BrushSample> samples = line(10, 0.8);
        for (BrushSample& sample : samples) {
            sample.rotation = 10;
            sample.tiltX = 5;
        }
        const QList<BrushDab> dabs = pushAll(sampler, samples);
        ASSERT_GT(dabs.size(), 3);
        // Checks every dab and not just the first, because dabs between samples take interpolated
        // pen values and the pose has to hold for those too.
        for (const BrushDab& dab : dabs)
            EXPECT_NEAR(c.field(dab), c.value, 1e-12) << c.name;
    }
}

TEST(BrushDabSampler, InitialDirectionIsTheFirstMovement)
{
    // Up first, then right: every dab after the first keeps the quarter turn of the start.
    BrushSettings brush = dynamic([](BrushDynamics& d) { d.angle = channel(QStringLiteral("initial direction")); });
    BrushDabSampler sampler(brush, 0);
    // The first segment runs along y alone, a direction of π/2, and the later ones along x. An
    // angle that followed the current direction would drop to 0 after the corner.
    const QList<BrushDab> dabs = pushAll(sampler, {at(0, 0), at(0, 5), at(10, 5), at(20, 5)});
    ASSERT_GT(dabs.size(), 10);
    EXPECT_EQ(dabs[0].angle, 0); // before any movement
    for (qsizetype i = 1; i < dabs.size(); ++i)
        EXPECT_NEAR(dabs[i].angle, pi / 2, 1e-12) << i;
}

TEST(BrushDabSampler, FadeFallsOverItsSteps)
{
    // Dynamics keep the step at 1.8, so stamp k lies at 1.8 k.
    BrushSettings brush = dynamic([](BrushDynamics& d) { d.size = channel(QStringLiteral("fade")); });
    BrushDabSampler sampler(brush, 0);
    QList<BrushDab> dabs = sampler.push(at(0, 0));
    // The extra 0.1 puts the end just past stamp 30, so rounding in the summed steps cannot lose
    // the last one.
    dabs.append(sampler.push(at(1.8 * 30 + 0.1, 0)));
    ASSERT_EQ(dabs.size(), 31);
    struct Case {
        int stamp;
        double size;
    };
    // Fade is 1 - k / 25: stamp 10 gets 0.6 and stamp 20 gets 0.2. From stamp 25 it stays at 0,
    // where the dab keeps a smallest size of 0.01 instead of vanishing.
    for (const Case& c : {Case{0, 12}, Case{10, 0.6 * 12}, Case{20, 0.2 * 12}, Case{25, 0.01}, Case{30, 0.01}})
        EXPECT_NEAR(dabs[c.stamp].size, c.size, 1e-9) << c.stamp;
}

TEST(BrushDabSampler, WheelAndRotationWithoutValues)
{
    struct Case {
        const char* control;
        std::optional<double> rotation;
        double angle;
    };
    // The angle channel turns a control value into that part of a full turn. A wheel without a
    // value reads 1 and so gives 2π, not wrapped back to 0.
    const Case cases[] = {
        {"rotation", std::nullopt, 0},
        {"rotation", 90, pi / 2},
        {"stylus wheel", std::nullopt, 2 * pi},
        {"initial rotation", 45, pi / 4},
    };
    for (const Case& c : cases) {
        BrushSettings brush = dynamic([&](BrushDynamics& d) { d.angle = channel(QString::fromUtf8(c.control)); });
        BrushDabSampler sampler(brush, 2);
        QList<BrushSample> samples = line(12);
        for (BrushSample& sample : samples)
            sample.rotation = c.rotation;
        const QList<BrushDab> dabs = pushAll(sampler, samples);
        ASSERT_GT(dabs.size(), 5);
        for (const BrushDab& dab : dabs)
            EXPECT_NEAR(dab.angle, c.angle, 1e-12) << c.control;
    }
}

TEST(BrushDabSampler, RotationTurnsTheShortestWay)
{
    BrushSettings brush = dynamic([](BrushDynamics& d) { d.angle = channel(QStringLiteral("rotation")); });
    BrushDabSampler sampler(brush, 2);
    // The length 18.1 holds ten steps of 1.8 with 0.1 to spare, so dab 10 falls clearly inside the
    // segment.
    BrushSample from = at(0, 0), to = at(18.1, 0);
    from.rotation = 350;
    to.rotation = 10; // 20 degrees forward, not 340 back
    const QList<BrushDab> dabs = pushAll(sampler, {from, to});
    ASSERT_EQ(dabs.size(), 11);
    EXPECT_NEAR(dabs[0].angle, 350 * pi / 180, 1e-9);
    // Dab 10 sits at 18.0 of 18.1, so its rotation is 350 + 20 × 18 / 18.1, about 369.9 degrees.
    // Wrapping it would make the angle jump by a whole turn between neighbouring dabs.
    for (const int k : {5, 10}) // not wrapped into a turn of 360
        EXPECT_NEAR(dabs[k].angle, (350 + 20 * 1.8 * k / 18.1) * pi / 180, 1e-9) << k;
}

TEST(BrushDabSampler, BrokenSampleFieldsDoNotPoisonTheStroke)
{
    BrushSettings brush = dynamic([](BrushDynamics& d) {
        d.angle = channel(QStringLiteral("rotation"));
        d.size = channel(QStringLiteral("stylus wheel"));
        d.roundness = channel(QStringLiteral("pen tilt"), 0, 0.1);
    });
    BrushDabSampler sampler(brush, 8);
    BrushSample broken = at(0, 0);
    broken.rotation = notANumber;
    broken.wheel = std::numeric_limits<double>::infinity();
    broken.tiltX = notANumber;
    // A time that is not a number must not become the reference for later samples, or the real
    // times that follow could be refused.
    broken.time = notANumber;
    QList<BrushDab> dabs = sampler.push(broken);
    for (int i = 1; i < 10; ++i) {
        BrushSample sample = at(i * 4, 0, 1, i);
        // Steps of 36 degrees stay below half a turn, so the shortest way between samples is
        // forwards and the rotation grows evenly up to 324.
        sample.rotation = 36 * i;
        dabs.append(sampler.push(sample));
    }
    ASSERT_GT(dabs.size(), 15);
    for (const BrushDab& dab : dabs) {
        // The rotation goes on from 0 at the broken sample: 36 degrees every 4 units.
        EXPECT_NEAR(dab.angle, 9 * dab.x * pi / 180, 1e-9);
        EXPECT_DOUBLE_EQ(dab.size, 12); // a wheel that is not finite counts as none
        // No sample has a usable tilt above 0, so the control is 0 and the channel falls to its
        // minimum of 0.1.
        EXPECT_DOUBLE_EQ(dab.roundness, 0.1);
    }
}

TEST(BrushDabSampler, HostileBrushValuesStayInTheDabRanges)
{
    struct Case {
        const char* name;
        std::function<void(BrushSettings&)> change;
        double opacity;
    };
    // A dab's opacity combines the brush's opacity and flow and is held to 0 to 1, with not a
    // number as 0. The values of 1e308 are finite but overflow to infinity once multiplied by a
    // size or an angle, which is what the finite checks below look for.
    const Case cases[] = {
        {"flow 5", [](BrushSettings& b) { b.flow = 5; }, 1},
        {"opacity -2", [](BrushSettings& b) { b.opacity = -2; }, 0},
        {"opacity NaN", [](BrushSettings& b) { b.opacity = notANumber; }, 0},
        {"dynamic flow 5",
         [](BrushSettings& b) {
             b.dynamics = BrushDynamics{};
             b.flow = 5;
         },
         1},
        {"huge jitters",
         [](BrushSettings& b) {
             b.dynamics = BrushDynamics{};
             b.dynamics->angle.jitter = 1e308;
             b.dynamics->scatter.jitter = 1e308;
             b.dynamics->bothAxes = true;
             b.dynamics->color.hue = 1e308;
             b.dynamics->color.purity = -1e308;
             b.dynamics->color.brightness = 1e308;
             b.angle = 1e308;
             b.flow = 0.5;
         },
         0.5},
    };
    for (const Case& c : cases) {
        BrushSettings brush = BrushSettings::studioInk();
        c.change(brush);
        BrushDabSampler sampler(brush, 13);
        const QList<BrushDab> dabs = pushAll(sampler, line(8));
        ASSERT_FALSE(dabs.isEmpty());
        for (const BrushDab& dab : dabs) {
            EXPECT_DOUBLE_EQ(dab.opacity, c.opacity) << c.name;
            for (const double v : {dab.x, dab.y, dab.size, dab.angle, dab.roundness})
                EXPECT_TRUE(std::isfinite(v)) << c.name;
            // The fourth entry is the alpha, so it is held to the same range as the colour parts.
            for (const float v : dab.color) {
                EXPECT_GE(v, 0) << c.name;
                EXPECT_LE(v, 1) << c.name;
            }
        }
    }
}

// The seeds of a stroke's dabs tell how many draws each dab and each stamp made: dab i's
// seed is floor(r × 65535) of the draw at the position the table's counts give.
TEST(BrushDabSampler, DrawOrderShowsInTheDabSeeds)
{
    struct Case {
        const char* name;
        std::optional<std::function<void(BrushDynamics&)>> dynamics; // none: no dynamics
        int perStamp;
        int firstDab; // draws of a stroke's first dab, its seed included
        int laterDabs; // draws of every later dab
    };
    const auto count = [](BrushDynamics& d) { d.count = 3; };
    // With dynamics a stamp makes 1 draw and a plain dab 11, its seed last. Both axes, dual
    // scatter and texture depth add 1 draw each, and the two flips add 2. Colour takes 4 of the
    // 11, even when its jitters are zero and the draws are skipped; a colour chosen once per
    // stroke takes them at the first dab alone, leaving 7.
    const Case cases[] = {
        {"no dynamics", std::nullopt, 0, 1, 1},
        {"dynamics all off", count, 1, 11, 11},
        {"both axes",
         [&](BrushDynamics& d) {
             count(d);
             d.bothAxes = true;
         },
         1, 12, 12},
        {"dual",
         [&](BrushDynamics& d) {
             count(d);
             d.dual = BrushDynamics::Dual{};
             d.dual->count = 2;
             d.dual->useScatter = true;
         },
         1, 12, 12},
        {"flips",
         [&](BrushDynamics& d) {
             count(d);
             d.flipX = true;
             d.flipY = true;
         },
         1, 13, 13},
        {"texture",
         [&](BrushDynamics& d) {
             count(d);
             d.texture = BrushDynamics::Texture{};
             d.texture->depth = 0.5;
         },
         1, 12, 12},
        {"one colour a stroke",
         [&](BrushDynamics& d) {
             count(d);
             d.color.perTip = false;
             d.color.brightness = 0.5;
         },
         1, 11, 7},
    };
    for (const Case& c : cases) {
        BrushSettings brush = BrushSettings::studioInk();
        if (c.dynamics) {
            BrushDynamics dynamics;
            (*c.dynamics)(dynamics);
            brush.dynamics = dynamics;
        }
        constexpr quint32 seed = 2024;
        BrushDabSampler sampler(brush, seed);
        const QList<BrushDab> dabs = pushAll(sampler, line(9));
        const int perStampDabs = c.dynamics ? 3 : 1;
        ASSERT_GT(dabs.size(), 3 * perStampDabs) << c.name;
        ASSERT_EQ(dabs.size() % perStampDabs, 0) << c.name;

        std::vector<double> draws;
        quint32 state = seed;
        // Repeats the recurrence here instead of using BrushRandom, so the check does not lean on
        // the class it covers. A thousand draws are ample: the longest row uses 5 stamps and 15
        // dabs, 5 + 15 × 13 = 200.
        for (int i = 0; i < 1000; ++i) {
            state = state * 1664525u + 1013904223u;
            draws.push_back(state / 4294967296.0);
        }
        std::size_t position = 0;
        for (qsizetype i = 0; i < dabs.size(); ++i) {
            if (i % perStampDabs == 0)
                position += std::size_t(c.perStamp);
            // Position counts the draws made up to and including this dab's seed. With dynamics
            // all off the seeds are draws 12, 23 and 34 for the first stamp, then 34 + 1 + 11 = 46
            // for the next dab.
            position += std::size_t(i == 0 ? c.firstDab : c.laterDabs);
            // Whole numbers up to 65535 fit a float exactly, so the seeds can be compared for
            // equality.
            EXPECT_EQ(dabs[i].seed, float(std::floor(draws[position - 1] * 65535))) << c.name << " dab " << i;
        }
    }
}

TEST(BrushDabSampler, ZeroColourJittersChangeNoDab)
{
    // Colour dynamics that are all zero skip their draws; a mix driven by full pressure takes
    // the whole colour path with nothing to vary. Both make the same dabs.
    const BrushSettings skipping = dynamic([](BrushDynamics& d) { d.scatter.jitter = 0.5; });
    const BrushSettings computing = dynamic([](BrushDynamics& d) {
        d.scatter.jitter = 0.5;
        d.color.foregroundBackground = channel(QStringLiteral("pen pressure"));
    });
    BrushDabSampler a(skipping, 77), b(computing, 77);
    const QList<BrushDab> first = pushAll(a, line(20)), second = pushAll(b, line(20));
    ASSERT_EQ(first.size(), second.size());
    for (qsizetype i = 0; i < first.size(); ++i) {
        // Position and seed must match exactly, which holds only if the skipped colour draws move
        // the random state as far as the computed ones. The colours get a tolerance because one of
        // them went through the conversion.
        EXPECT_EQ(first[i].x, second[i].x);
        EXPECT_EQ(first[i].y, second[i].y);
        EXPECT_EQ(first[i].seed, second[i].seed);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(first[i].color[k], second[i].color[k], 1e-6);
    }
}

TEST(BrushDabSampler, TintWithoutVariationKeepsTheBrushColour)
{
    // Covers the awkward spots of a conversion to hue and back: black, white and greys, which have
    // no hue, the primaries and their mixes, where the largest channel is tied or changes, and
    // near-equal channels.
    const char* colours[] = {"#000000", "#FFFFFF", "#808080", "#010101", "#FF0000", "#00FF00", "#0000FF",
                             "#FFFF00", "#00FFFF", "#FF00FF", "#203B30", "#123456", "#FE80FE", "#7F7F00"};
    for (const char* text : colours) {
        BrushSettings brush =
            dynamic([](BrushDynamics& d) { d.color.foregroundBackground = channel(QStringLiteral("pen pressure")); });
        brush.color = QString::fromUtf8(text);
        BrushDabSampler sampler(brush, 4);
        // Full pressure puts the mix wholly on the brush colour, so nothing may be lost beyond
        // double rounding.
        const std::array<double, 4> colour = sampler.tint(at(0, 0, 1), 0);
        const QColor expected = QColor::fromString(brush.color);
        EXPECT_NEAR(colour[0], expected.red() / 255.0, 1e-12) << text;
        EXPECT_NEAR(colour[1], expected.green() / 255.0, 1e-12) << text;
        EXPECT_NEAR(colour[2], expected.blue() / 255.0, 1e-12) << text;
        EXPECT_EQ(colour[3], 1);
    }
}

TEST(BrushDabSampler, ColourJitterStaysWithinItsRange)
{
    struct Case {
        const char* name;
        const char* colour;
        std::function<void(BrushDynamics::Colour&)> change;
        std::function<void(const std::array<float, 4>&)> check;
    };
    // The first colour carries extra # signs and must still be read as red. Jitters are amounts in
    // hue, saturation and brightness: a hue jitter of 0.1 turn is 0.6 of a sixth of the circle, so
    // the second channel rises to 0.6 at most.
    const Case cases[] = {
        {"brightness", "##FF0000#", [](BrushDynamics::Colour& c) { c.brightness = 0.5; },
         [](const std::array<float, 4>& c) {
             // Full brightness less a jitter of 0.5 leaves at least 0.5, and any upward draw is
             // cut at 1.
             EXPECT_GE(c[0], 0.5f - 1e-6f);
             EXPECT_LE(c[0], 1.0f);
             EXPECT_NEAR(c[1], 0, 1e-6);
             EXPECT_NEAR(c[2], 0, 1e-6);
         }},
        {"saturation", "#ff0000", [](BrushDynamics::Colour& c) { c.saturation = 1; },
         [](const std::array<float, 4>& c) {
             EXPECT_NEAR(c[0], 1, 1e-6);
             EXPECT_NEAR(c[1], c[2], 1e-6); // hue kept: green and blue rise together
         }},
        {"hue", "#FF0000", [](BrushDynamics::Colour& c) { c.hue = 0.1; },
         [](const std::array<float, 4>& c) {
             // Within a tenth of a turn of red: one of green and blue, at most 0.6.
             EXPECT_NEAR(c[0], 1, 1e-6);
             EXPECT_LE(std::min(c[1], c[2]), 1e-6f);
             EXPECT_LE(std::max(c[1], c[2]), 0.6f + 1e-6f);
         }},
        {"background mix", "#FF0000",
         [](BrushDynamics::Colour& c) {
             c.foregroundBackground.jitter = 1;
             c.background = QStringLiteral("#0000FF");
         },
         [](const std::array<float, 4>& c) {
             // Between red and blue: red falls as blue rises.
             EXPECT_NEAR(c[1], 0, 1e-6);
             EXPECT_NEAR(c[0] + c[2], 1, 1e-6);
         }},
        {"purity", "#808080", [](BrushDynamics::Colour& c) { c.purity = 2; },
         [](const std::array<float, 4>& c) {
             // A grey made fully saturated at hue 0 is red of the grey's value.
             EXPECT_NEAR(c[0], 128 / 255.0, 1e-6);
             EXPECT_NEAR(c[1], 0, 1e-6);
             EXPECT_NEAR(c[2], 0, 1e-6);
         }},
    };
    for (const Case& c : cases) {
        BrushSettings brush = dynamic([&](BrushDynamics& d) { c.change(d.color); });
        brush.color = QString::fromUtf8(c.colour);
        BrushDabSampler sampler(brush, 321);
        const QList<BrushDab> dabs = pushAll(sampler, line(30));
        ASSERT_GT(dabs.size(), 10);
        bool varied = false;
        for (const BrushDab& dab : dabs) {
            SCOPED_TRACE(c.name);
            c.check(dab.color);
            EXPECT_EQ(dab.color[3], 1);
            varied = varied || dab.color != dabs[0].color;
        }
        // Purity is a fixed shift and not a draw, so it is the one row whose dabs all share a
        // colour. The name goes through QByteArray to compare its text and not the pointer.
        EXPECT_EQ(varied, QByteArray(c.name) != "purity") << c.name;
    }
}

TEST(BrushDabSampler, ColourChosenOncePerStrokeWhenNotPerTip)
{
    for (const bool perTip : {true, false}) {
        BrushSettings brush = dynamic([&](BrushDynamics& d) {
            d.color.brightness = 0.8;
            d.color.perTip = perTip;
        });
        BrushDabSampler sampler(brush, 6);
        const QList<BrushDab> dabs = pushAll(sampler, line(20));
        // Counts the first dab too, so the smallest possible result is 1; the limit of 3 below
        // leaves room for one other dab to match it by chance.
        int same = 0;
        for (const BrushDab& dab : dabs)
            same += dab.color == dabs[0].color;
        if (perTip) {
            EXPECT_LT(same, 3);
        } else {
            EXPECT_EQ(same, dabs.size());
        }
    }
}

TEST(BrushDabSampler, DynamicsVaryWithinTheirRanges)
{
    struct Case {
        const char* name;
        std::function<void(BrushDynamics&)> change;
        std::function<double(const BrushDab&)> field;
        double low, high;
    };
    // The bounds come from the settings. Size jitter 0.5 takes up to half off 12, leaving 6. Angle
    // jitter 0.25 swings a quarter of π either way. Opacity and flow multiply, so two halves give
    // 0.25. Depth falls to 0.8 × 0.25 = 0.2. Dual scatter is jitter times pressure, 0.7 × 0.5 =
    // 0.35, with no draw in it.
    const Case cases[] = {
        {"size jitter", [](BrushDynamics& d) { d.size.jitter = 0.5; }, [](const BrushDab& d) { return d.size; }, 6, 12},
        {"size minimum", [](BrushDynamics& d) { d.size = channel(QStringLiteral("off"), 1, 0.7); },
         [](const BrushDab& d) { return d.size; }, 0.7 * 12, 12},
        {"angle jitter", [](BrushDynamics& d) { d.angle.jitter = 0.25; }, [](const BrushDab& d) { return d.angle; },
         -pi / 4, pi / 4},
        {"roundness", [](BrushDynamics& d) { d.roundness = channel(QStringLiteral("off"), 0.6, 0.1); },
         [](const BrushDab& d) { return d.roundness; }, 0.4, 1},
        {"opacity and flow",
         [](BrushDynamics& d) {
             d.opacity.jitter = 0.5;
             d.flow.jitter = 0.5;
         },
         [](const BrushDab& d) { return d.opacity; }, 0.25, 1},
        {"depth",
         [](BrushDynamics& d) {
             d.texture = BrushDynamics::Texture{};
             d.texture->depth = 0.8;
             d.texture->depthDynamics = channel(QStringLiteral("off"), 1, 0.25);
         },
         [](const BrushDab& d) { return d.depth; }, 0.2, 0.8},
        {"dual scatter",
         [](BrushDynamics& d) {
             d.dual = BrushDynamics::Dual{};
             d.dual->useScatter = true;
             d.dual->scatterDynamics = channel(QStringLiteral("pen pressure"), 0.7);
         },
         [](const BrushDab& d) { return d.dualScatter; }, 0.35, 0.35},
    };
    for (const Case& c : cases) {
        BrushSettings brush = dynamic(c.change);
        BrushDabSampler sampler(brush, 1234);
        // Pressure 0.5 does not narrow the dabs in the size rows: once a brush has dynamics, its
        // size channel decides and the brush pressure setting does not apply.
        const QList<BrushDab> dabs = pushAll(sampler, line(40, 0.5));
        ASSERT_GT(dabs.size(), 15);
        double low = c.field(dabs[0]), high = low;
        for (const BrushDab& dab : dabs) {
            low = std::min(low, c.field(dab));
            high = std::max(high, c.field(dab));
        }
        EXPECT_GE(low, c.low - 1e-6) << c.name;
        EXPECT_LE(high, c.high + 1e-6) << c.name;
        // The draws spread over most of the range.
        EXPECT_LE(high - low, c.high - c.low + 1e-6) << c.name;
        // Catches a jitter that stays in bounds because it hardly varies. The dual scatter row has
        // a range of 0, so there the check asks for nothing.
        EXPECT_GE(high - low, 0.6 * (c.high - c.low) - 1e-6) << c.name;
    }
}

TEST(BrushDabSampler, ScatterStaysWithinItsBounds)
{
    struct Case {
        bool bothAxes;
        double heading; // of the stroke, radians
    };
    for (const Case& c : {Case{false, 0}, Case{true, 0}, Case{false, pi / 3}, Case{true, -2.5}}) {
        BrushSettings brush = dynamic([&](BrushDynamics& d) {
            d.scatter.jitter = 2;
            d.bothAxes = c.bothAxes;
        });
        BrushDabSampler sampler(brush, 55);
        const double dx = std::cos(c.heading), dy = std::sin(c.heading);
        QList<BrushSample> samples;
        for (int i = 0; i < 60; ++i)
            samples.append(at(i * dx, i * dy));
        // Dynamics keep the step at 1.8, so stamp k sits 1.8 k along the heading. The first
        // stamp, before any movement, scatters across the direction 0.
        const QList<BrushDab> dabs = pushAll(sampler, samples);
        ASSERT_GT(dabs.size(), 30);
        // Scatter is measured in dab sizes: a jitter of 2 on a 12 wide dab allows 24 to either
        // side.
        const double amount = 2 * 12;
        EXPECT_LE(std::fabs(dabs[0].y), amount);
        double widest = 0, longest = 0;
        for (qsizetype i = 1; i < dabs.size(); ++i) {
            // Subtracting the unscattered place of stamp k leaves the scatter alone. The next line
            // splits it by the unit heading: the cross product gives the part across the stroke,
            // the dot product the part along it.
            const double ox = dabs[i].x - 1.8 * double(i) * dx, oy = dabs[i].y - 1.8 * double(i) * dy;
            const double across = std::fabs(-ox * dy + oy * dx), along = std::fabs(ox * dx + oy * dy);
            EXPECT_LE(across, amount + 1e-9);
            // With one axis the part along the stroke must vanish up to rounding, which also
            // confirms that scatter turns with the heading.
            EXPECT_LE(along, c.bothAxes ? amount + 1e-9 : 1e-9);
            widest = std::max(widest, across);
            longest = std::max(longest, along);
        }
        EXPECT_GT(widest, 0.8 * amount);
        if (c.bothAxes) {
            EXPECT_GT(longest, 0.8 * amount);
        }
    }
}

TEST(BrushDabSampler, TheSeedDecidesTheDabs)
{
    // Turns on several sources of variation together, so that two equal strokes mean the whole
    // chain of draws repeats and not just one channel.
    const BrushSettings brush = dynamic([](BrushDynamics& d) {
        d.size = channel(QStringLiteral("pen pressure"), 0.4, 0.2);
        d.angle.jitter = 0.3;
        d.scatter.jitter = 0.5;
        d.bothAxes = true;
        d.flipX = true;
        d.color.hue = 0.2;
        d.count = 2;
    });
    QList<BrushSample> samples = line(50, 0.7);
    BrushDabSampler a(brush, 9), b(brush, 9), c(brush, 10);
    const QList<BrushDab> first = pushAll(a, samples);
    EXPECT_EQ(pushAll(b, samples), first);
    const QList<BrushDab> other = pushAll(c, samples);
    // The number of dabs does not depend on the seed, since with dynamics the step comes from the
    // brush size and not from the jittered dab.
    ASSERT_EQ(other.size(), first.size());
    int differing = 0;
    // A dab counts only if its place, size and seed all differ. Nine in ten is asked for and not
    // all, because single values may coincide by chance or at a limit.
    for (qsizetype i = 0; i < first.size(); ++i)
        differing += first[i].y != other[i].y && first[i].size != other[i].size && first[i].seed != other[i].seed;
    EXPECT_GT(differing, first.size() * 9 / 10);
}
