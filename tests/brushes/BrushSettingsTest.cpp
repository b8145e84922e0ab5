/*
 * Checks brush values against literal tables: presets, usable tip sizes, tip outlines, the packed
 * shader floats, blend mode indices and the pen tilt. The table-driven tests build a new value for
 * each case and print its label when it fails. The helpers turn an outline into comparable
 * segments, or recognise the circle that stands in when a tip has nothing to trace. Blend mode
 * indices appear twice, in their own lookup and among the packed floats.
 */
#include "model/BrushSettings.h"

#include <gtest/gtest.h>

#include <QPainterPath>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

using namespace brevant;

namespace {

// The path's elements as segments from a move to the line after it.
struct Segment {
    QPointF from, to;
    friend bool operator==(const Segment&, const Segment&) = default;
};

// Reads the elements two at a time, so a path with three lines after one move would fail the
// expectation here. A lone element at the end is not read, because the loop needs a partner at i +
// 1.
std::vector<Segment> segments(const QPainterPath& path)
{
    std::vector<Segment> out;
    for (int i = 0; i + 1 < path.elementCount(); i += 2) {
        const QPainterPath::Element a = path.elementAt(i), b = path.elementAt(i + 1);
        EXPECT_TRUE(a.isMoveTo() && b.isLineTo());
        out.push_back({QPointF(a), QPointF(b)});
    }
    return out;
}

// The ellipse is made of curves, so an outline traced in straight lines cannot equal it.
bool isUnitCircle(const QPainterPath& path)
{
    QPainterPath circle;
    circle.addEllipse(QPointF(0, 0), 0.5, 0.5);
    return path == circle;
}

} // namespace

TEST(BrushSettings, PresetsHoldTheirTablesInOrder)
{
    struct Row {
        const char *id, *name;
        double size, pressure, roundness, angle, taper, stabilize, hardness, spacing, flow;
        std::optional<double> opacity;
    };
    const Row raster[] = {
        {"ink", "Studio Ink", 12, 0.85, 1, 0, 0.12, 0.2, 1, 0.15, 1, {}},
        {"marker", "Marker", 24, 0.25, 1, 0, 0, 0.12, 1, 0.12, 0.25, {}},
        {"calligraphy", "Calligraphy", 24, 0.65, 0.22, -45, 0.05, 0.3, 1, 0.1, 1, {}},
        {"soft", "Soft Airbrush", 48, 0.5, 1, 0, 0.08, 0.08, 0, 0.12, 0.12, {}},
    };
    const Row vector[] = {
        raster[0],
        raster[1],
        raster[2],
        {"graphite", "Pencil", 4, 0.72, 1, 0, 0.22, 0.2, 1, 0.15, 1, 0.79},
        {"charcoal", "Charcoal", 23, 0.8, 1, 0, 0.13, 0.2, 1, 0.15, 1, 0.88},
        {"paint", "Bristle Paint", 32, 0.68, 1, 0, 0.18, 0.2, 1, 0.15, 1, {}},
        {"gouache", "Gouache", 36, 0.52, 1, 0, 0.06, 0.2, 1, 0.15, 1, {}},
        {"spray", "Spray", 72, 0.45, 1, 0, 0, 0.06, 1, 0.15, 1, {}},
    };
    const auto compare = [](const QList<BrushSettings>& brushes, const auto& rows) {
        ASSERT_EQ(brushes.size(), qsizetype(std::size(rows)));
        for (qsizetype i = 0; i < brushes.size(); ++i) {
            const Row& r = rows[std::size_t(i)];
            // Fields that the row does not list keep their defaults, so a preset that set one of
            // them would also differ here, as far as == compares it.
            BrushSettings expected;
            expected.id = QString::fromLatin1(r.id);
            expected.name = QString::fromLatin1(r.name);
            expected.color = QStringLiteral("#203B30");
            expected.size = r.size;
            expected.pressure = r.pressure;
            expected.roundness = r.roundness;
            expected.angle = r.angle;
            expected.taper = r.taper;
            expected.stabilize = r.stabilize;
            expected.hardness = r.hardness;
            expected.spacing = r.spacing;
            expected.flow = r.flow;
            expected.opacity = r.opacity;
            EXPECT_EQ(brushes[i], expected) << r.id;
        }
    };
    compare(BrushSettings::presets(), raster);
    compare(BrushSettings::vectorPresets(), vector);
    EXPECT_EQ(BrushSettings::vectorMedia(),
              QStringList({QStringLiteral("graphite"), QStringLiteral("charcoal"), QStringLiteral("paint"),
                           QStringLiteral("gouache"), QStringLiteral("spray")}));
    EXPECT_EQ(BrushSettings::studioInk(), BrushSettings::presets().front());
    EXPECT_EQ(BrushSettings(), BrushSettings::studioInk());
}

TEST(BrushSettings, PresetsAreBuiltOnceForEveryThread)
{
    // The vector has its full size before a thread starts, and each thread writes its own slot, so
    // no lock is needed. The index is captured by value because the loop moves on while the
    // threads run.
    std::vector<const QList<BrushSettings>*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &BrushSettings::vectorPresets(); });
    for (std::thread& thread : threads)
        thread.join();
    for (const auto* list : seen)
        EXPECT_EQ(list, &BrushSettings::vectorPresets());
}

TEST(BrushTip, UsableOnlyWithSidesInRangeAndOneBytePerPixel)
{
    struct Case {
        int width, height;
        qsizetype bytes;
        bool usable;
    };
    // Sides run from 1 to 2048 and the bytes must number width × height exactly. The row of −2 ×
    // −2 needs the check on sides, since its product of 4 matches its four bytes.
    const Case cases[] = {
        {2, 2, 4, true},           {2, 2, 3, false},       {2, 2, 5, false},      {0, 5, 0, false},
        {-2, -2, 4, false},        {2049, 1, 2049, false}, {2048, 1, 2048, true}, {1, 1, 1, true},
        {65536, 65536, 16, false}, // the 32-bit product wraps to 0; 64 bits do not
        {65536, 65536, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ((BrushTip{c.width, c.height, QByteArray(c.bytes, 'x')}.usable()), c.usable)
            << c.width << "×" << c.height << " with " << c.bytes;
}

TEST(BrushTip, OutlineTracesTheSolidCellsOfTheMask)
{
    // A pixel is solid when its centre lies inside the circle. With a side of 300, pixel (0, 150)
    // has its centre 149.5 left of the middle and 0.5 below it, about 149.501 away and under 150,
    // so the disc touches the left edge.
    const auto disc = [](int side) {
        QByteArray bytes(qsizetype(side) * side, 0);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                if (std::hypot(x + 0.5 - side / 2.0, y + 0.5 - side / 2.0) < side / 2.0)
                    bytes[qsizetype(y) * side + x] = char(255);
        return BrushTip{side, side, bytes};
    };
    // Four ways to get the circle: no tip, a side of 0, three bytes for four pixels, and a usable
    // tip whose bytes are all 32. The last has no solid cell, while bytes of 33 do count as solid
    // further down, so the limit lies between them.
    EXPECT_TRUE(isUnitCircle(tipOutline(std::nullopt)));
    EXPECT_TRUE(isUnitCircle(tipOutline(BrushTip{0, 4, {}})));
    EXPECT_TRUE(isUnitCircle(tipOutline(BrushTip{2, 2, QByteArray(3, char(255))})));
    EXPECT_TRUE(isUnitCircle(tipOutline(BrushTip{8, 8, QByteArray(64, char(32))})));

    // One solid pixel of four: its four sides, each its own segment, in the top-left quarter.
    const QByteArray one("\xff\x00\x00\x00", 4);
    // Two cells span −0.5 to 0.5, so the first covers −0.5 to 0 on both axes. The comparison fixes
    // the order too: top, right, bottom, left.
    const std::vector<Segment> square{
        {{-0.5, -0.5}, {0, -0.5}}, {{0, -0.5}, {0, 0}}, {{0, 0}, {-0.5, 0}}, {{-0.5, 0}, {-0.5, -0.5}}};
    EXPECT_EQ(segments(tipOutline(BrushTip{2, 2, one})), square);

    // Sides between two solid cells are left out; cells at a row's end border only the grid.
    const std::pair<BrushTip, std::size_t> counts[] = {
        {{2, 1, QByteArray(2, char(33))}, 6},           {{2, 2, QByteArray(4, char(255))}, 8},
        {{2, 2, QByteArray("\x00\xff\xff\x00", 4)}, 8}, {{3, 1, QByteArray("\xff\x00\xff", 3)}, 8},
        {{1, 3, QByteArray("\xff\xff\x00", 3)}, 6},
    };
    // Each solid cell gives four sides and each shared side takes away two: 2 × 1 gives 8 − 2 = 6
    // and the full 2 × 2 gives 16 − 8 = 8. The diagonal pair has its solid bytes next to each
    // other in memory but in different rows, so a neighbour test that ran over the row's end would
    // give 6 instead of 8.
    for (const auto& [tip, count] : counts)
        EXPECT_EQ(segments(tipOutline(tip)).size(), count) << tip.width << "×" << tip.height;

    // A 300 × 300 disc is sampled on 96 × 96 cells: every corner lies on that grid, and the
    // outline reaches across nearly the whole square.
    const QPainterPath outline = tipOutline(disc(300));
    // The circle would meet the width and symmetry checks below as well, so it is ruled out first.
    ASSERT_FALSE(isUnitCircle(outline));
    for (int i = 0; i < outline.elementCount(); ++i) {
        const QPointF p = outline.elementAt(i);
        EXPECT_NEAR((p.x() + 0.5) * 96, std::round((p.x() + 0.5) * 96), 1e-9);
        EXPECT_NEAR((p.y() + 0.5) * 96, std::round((p.y() + 0.5) * 96), 1e-9);
    }
    const QRectF bounds = outline.boundingRect();
    EXPECT_GT(bounds.width(), 0.95);
    EXPECT_LE(bounds.width(), 1.0);
    EXPECT_NEAR(bounds.left(), -bounds.right(), 1e-9);
    EXPECT_NEAR(bounds.top(), -bounds.bottom(), 1e-9);
}

TEST(BrushSettings, FxPacksTheShaderValues)
{
    using Fx = std::array<float, 20>;
    // The values with no effect on. Slots 1, 9, 11, 12 and 15 rest at 1 since they hold factors:
    // texture scale, dual size ratio, dual roundness, dual hardness and flip sign. Slots 18 and 19
    // stay 0 in each case below.
    const Fx plain{0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0};
    struct Case {
        const char* what;
        std::function<void(BrushSettings&)> setUp;
        std::vector<std::pair<std::size_t, float>> changed; // slots that differ from `plain`
    };
    // The scale is set to 1 before the edit so that slot 1 keeps its plain value and a case lists
    // only what it changes. The edit is captured by value, as the returned lambda outlives the
    // parameter.
    const auto texture = [](std::function<void(BrushDynamics::Texture&)> edit) {
        return [edit](BrushSettings& brush) {
            brush.dynamics = BrushDynamics{};
            brush.dynamics->texture = BrushDynamics::Texture{};
            brush.dynamics->texture->scale = 1;
            edit(*brush.dynamics->texture);
        };
    };
    // Size 12 for both brush and dual makes the ratio in slot 9 equal to 1; a dual of 6 then gives
    // 6 ÷ 12 = 0.5.
    const auto dual = [](std::function<void(BrushDynamics::Dual&)> edit) {
        return [edit](BrushSettings& brush) {
            brush.size = 12;
            brush.dynamics = BrushDynamics{};
            brush.dynamics->dual = BrushDynamics::Dual{};
            brush.dynamics->dual->shape = {12, 0, 1, 1};
            edit(*brush.dynamics->dual);
        };
    };
    // Brightness and contrast are divided by 100, a texture scale of 0 becomes 0.01, and an angle
    // of 90 turns into π ÷ 2 radians. "Darken" shows that letter case counts, since the lower-case
    // name has index 1; "Multiply" gives 0 either way.
    const Case cases[] = {
        {"no dynamics", [](BrushSettings&) {}, {}},
        {"dynamics alone", [](BrushSettings& b) { b.dynamics = BrushDynamics{}; }, {}},
        {"texture", texture([](auto& t) { t.brightness = 50, t.contrast = -20; }), {{0, 1}, {2, 0.5f}, {3, -0.2f}}},
        {"texture scale 0", texture([](auto& t) { t.scale = 0; }), {{0, 1}, {1, 0.01f}}},
        {"texture scale 3", texture([](auto& t) { t.scale = 3; }), {{0, 1}, {1, 3}}},
        {"hard mix", texture([](auto& t) { t.blendMode = QStringLiteral("hard mix"); }), {{0, 1}, {4, 10}}},
        {"color burn", texture([](auto& t) { t.blendMode = QStringLiteral("color burn"); }), {{0, 1}, {4, 9}}},
        {"Multiply", texture([](auto& t) { t.blendMode = QStringLiteral("Multiply"); }), {{0, 1}}},
        {"Darken", texture([](auto& t) { t.blendMode = QStringLiteral("Darken"); }), {{0, 1}}},
        {"empty mode", texture([](auto& t) { t.blendMode = QString(); }), {{0, 1}}},
        {"invert, each tip", texture([](auto& t) { t.invert = t.textureEachTip = true; }), {{0, 1}, {5, 1}, {6, 1}}},
        {"noise", [](BrushSettings& b) { (b.dynamics = BrushDynamics{})->noise = true; }, {{7, 1}}},
        {"wet edges", [](BrushSettings& b) { (b.dynamics = BrushDynamics{})->wetEdges = true; }, {{16, 1}}},
        {"dual of 6 on 12", dual([](auto& d) { d.shape.size = 6; }), {{8, 1}, {9, 0.5f}}},
        {"dual angle 90", dual([](auto& d) { d.shape.angle = 90; }), {{8, 1}, {10, float(std::numbers::pi / 2)}}},
        {"dual shape",
         dual([](auto& d) { d.shape.roundness = 0.3, d.shape.hardness = 0.7; }),
         {{8, 1}, {11, 0.3f}, {12, 0.7f}}},
        {"dual flip", dual([](auto& d) { d.flip = true; }), {{8, 1}, {15, -1}}},
        {"dual own tip",
         dual([](auto& d) {
             d.tip = BrushTip{1, 1, QByteArray(1, 'x')};
         }),
         {{8, 1}, {13, 1}}},
        {"dual difference", dual([](auto& d) { d.blendMode = QStringLiteral("difference"); }), {{8, 1}, {14, 6}}},
        {"dual both axes", dual([](auto& d) { d.bothAxes = true; }), {{8, 1}, {17, 1}}},
    };
    // A new brush for each case keeps one case's dynamics out of the next. The arrays are compared
    // exactly, without a tolerance.
    for (const Case& c : cases) {
        BrushSettings brush;
        c.setUp(brush);
        Fx expected = plain;
        for (const auto& [slot, value] : c.changed)
            expected[slot] = value;
        EXPECT_EQ(brush.fx(), expected) << c.what;
    }
}

TEST(BrushSettings, BlendModesAreLookedUpByExactText)
{
    // A name that is not found shares index 0 with multiply, so the result alone cannot tell the
    // two apart. Capitals or a trailing space are enough to miss: "Hard Mix" gives 0 and not 10.
    const std::pair<const char*, int> cases[] = {
        {"multiply", 0},    {"darken", 1},     {"lighten", 2},    {"screen", 3},
        {"overlay", 4},     {"subtract", 5},   {"difference", 6}, {"linear burn", 7},
        {"color dodge", 8}, {"color burn", 9}, {"hard mix", 10},  {"Hard Mix", 0},
        {"hard mix ", 0},   {"", 0},           {"normal", 0},
    };
    for (const auto& [name, index] : cases)
        EXPECT_EQ(blendModeIndex(QString::fromLatin1(name)), index) << name;
}

TEST(BrushDynamics, PointerTiltFollowsChannelsInUse)
{
    const QString tilt = QStringLiteral("pen tilt");
    struct Case {
        const char* what;
        std::function<void(BrushDynamics&)> setUp;
        double expected;
    };
    // One channel in use is enough for 45, and its control must read exactly "pen tilt". The tilt
    // is captured by reference, which holds because the cases end before it does.
    const Case cases[] = {
        {"defaults", [](BrushDynamics&) {}, 0},
        {"size", [&](BrushDynamics& d) { d.size.control = tilt; }, 45},
        {"count dynamics", [&](BrushDynamics& d) { d.countDynamics.control = tilt; }, 45},
        {"foreground/background", [&](BrushDynamics& d) { d.color.foregroundBackground.control = tilt; }, 45},
        {"letter case", [](BrushDynamics& d) { d.size.control = QStringLiteral("Pen Tilt"); }, 0},
        {"dual count with a dual",
         [&](BrushDynamics& d) {
             d.dual = BrushDynamics::Dual{};
             d.dual->countDynamics.control = tilt;
         },
         45},
        {"dual scatter with a dual",
         [&](BrushDynamics& d) {
             d.dual = BrushDynamics::Dual{};
             d.dual->scatterDynamics.control = tilt;
         },
         45},
        {"texture depth with a texture",
         [&](BrushDynamics& d) {
             d.texture = BrushDynamics::Texture{};
             d.texture->depthDynamics.control = tilt;
         },
         45},
        {"pose overrides alone",
         [](BrushDynamics& d) {
             // Pose overrides do not count as a channel, so the stored tilt of 60 does not show up
             // in the result.
             d.pose.overrideTiltX = d.pose.overrideTiltY = true;
             d.pose.tiltX = 60;
         },
         0},
        {"pressure elsewhere", [](BrushDynamics& d) { d.opacity.control = QStringLiteral("pen pressure"); }, 0},
    };
    for (const Case& c : cases) {
        BrushDynamics dynamics;
        c.setUp(dynamics);
        EXPECT_EQ(dynamics.pointerTilt(), c.expected) << c.what;
    }
    // The same channel value in a brush whose dual is gone counts for nothing.
    BrushDynamics dynamics;
    dynamics.dual = BrushDynamics::Dual{};
    dynamics.dual->countDynamics.control = tilt;
    // Asserted first, so that the 0 after the reset is known to come from losing the dual.
    ASSERT_EQ(dynamics.pointerTilt(), 45);
    dynamics.dual.reset();
    EXPECT_EQ(dynamics.pointerTilt(), 0);
}
