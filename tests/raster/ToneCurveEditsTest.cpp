// The tone curve editor's edits over a plain curves value: picking, inserting, dragging with
// the neighbour gap, the point limit, deleting, resetting and the area mapping.
#include "raster/ToneCurveEdits.h"

#include <gtest/gtest.h>

using namespace brevant;
using pixelcurve::Curve;
using pixelcurve::Curves;
using pixelcurve::Point;

namespace {

// A 140 × 140 area: the plot is 128 a side from 6 to 134.
const QSizeF area(140, 140);
// Curve y grows upwards while widget y grows downwards, hence the 1 - y. The point (0.5, 0.75)
// lands on (70, 38). With a side of 128 such binary fractions map there and back without rounding.
QPointF at(double x, double y) { return {6 + x * 128, 6 + (1 - y) * 128}; }

// Only channel 0 gets points; the others stay empty, which the edits read as the identity curve.
Curves withMaster(Curve master)
{
    Curves curves = pixelcurve::empty();
    curves[0] = std::move(master);
    return curves;
}

// The callback holds a pointer to its counter, so the counter has to stay in place and outlive
// every edit that receives it.
struct Counter {
    int count = 0;
    std::function<void()> callback()
    {
        return [this] { ++count; };
    }
};

} // namespace

TEST(ToneCurveEdits, AMiddleClickOnAbsentCurvesInsertsAThirdPointInTheCurrentChannelOnly)
{
    ToneCurveEdits edits;
    EXPECT_EQ(edits.points(std::nullopt), pixelcurve::identity());
    Counter checkpoints;
    // Neither end point is within reach of x = 0.5, so the press inserts a point instead of
    // picking one. The checkpoint callback runs within this same call.
    const auto written = edits.move(std::nullopt, at(0.5, 0.75), area, checkpoints.callback());
    ASSERT_TRUE(written);
    ASSERT_EQ(written->size(), 4);
    // Exact comparison works because 0.5 and 0.75 survive the mapping unchanged; the later 0.6
    // does not, so it is compared with a tolerance.
    EXPECT_EQ(written->at(0), (Curve{{0, 0}, {0.5f, 0.75f}, {1, 1}}));
    for (int channel = 1; channel < 4; ++channel)
        EXPECT_TRUE(written->at(channel).isEmpty());
    // The index follows the order by x: the new point sits between the end points at 0 and 1.
    EXPECT_EQ(edits.selected(), 1);
    EXPECT_TRUE(edits.dragging());
    EXPECT_EQ(checkpoints.count, 1);

    // The rest of the drag moves the new point and takes no further checkpoint.
    const auto moved = edits.move(written, at(0.6, 0.25), area, checkpoints.callback());
    ASSERT_TRUE(moved);
    EXPECT_NEAR(moved->at(0)[1][0], 0.6f, 1e-6);
    EXPECT_NEAR(moved->at(0)[1][1], 0.25f, 1e-6);
    EXPECT_EQ(checkpoints.count, 1);
}

TEST(ToneCurveEdits, DragsFollowThePickAndNeighbourRules)
{
    // Each case is a press and one further drag step with no endDrag() between them, so both
    // belong to one drag and share one checkpoint.
    struct Case {
        const char* name;
        Curve points;
        QPointF first; // curve units of the press
        QPointF then; // and of the drag after it
        int selected; // the point picked
        Point result; // where it ends
    };
    const Curve three{{0, 0}, {0.5f, 0.5f}, {1, 1}};
    // Picking looks at the distance in x: the first press is 0.02 from the middle point in x but
    // 0.3 in y, and still picks it. In the second case x = 0.515 lies 0.015 from both points, and
    // list order decides. A dragged interior point keeps 0.001 from its neighbours, so a drag to x
    // = 1 ends at 0.999 and one to x = 0 at 0.001.
    const Case cases[] = {
        {"a click within reach picks and already moves", three, {0.52, 0.8}, {0.52, 0.8}, 1, {0.52f, 0.8f}},
        {"of two within reach the first wins",
         Curve{{0, 0}, {0.5f, 0.5f}, {0.53f, 0.6f}, {1, 1}},
         {0.515, 0.9},
         {0.515, 0.9},
         1,
         {0.515f, 0.9f}},
        {"past the right neighbour stops short", three, {0.5, 0.5}, {1.0, 0.4}, 1, {0.999f, 0.4f}},
        {"past the left neighbour stops short", three, {0.5, 0.5}, {0.0, 0.4}, 1, {0.001f, 0.4f}},
        {"the first point moves only up and down", three, {0.01, 0.3}, {0.4, 0.2}, 0, {0, 0.2f}},
        {"the last point moves only up and down", three, {0.99, 0.7}, {0.6, 0.9}, 2, {1, 0.9f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToneCurveEdits edits;
        Counter checkpoints;
        auto curves = edits.move(withMaster(c.points), at(c.first.x(), c.first.y()), area, checkpoints.callback());
        ASSERT_TRUE(curves);
        EXPECT_EQ(edits.selected(), c.selected);
        // The size has to be checked after the press: an insertion near the picked point could
        // otherwise pass for a move.
        EXPECT_EQ(curves->at(0).size(), c.points.size()) << "a pick inserts nothing";
        curves = edits.move(curves, at(c.then.x(), c.then.y()), area, checkpoints.callback());
        ASSERT_TRUE(curves);
        EXPECT_NEAR(curves->at(0)[c.selected][0], c.result[0], 1e-5);
        EXPECT_NEAR(curves->at(0)[c.selected][1], c.result[1], 1e-5);
        // Stopping short of the neighbour keeps the points in order of x, even when the pointer
        // has gone past it.
        EXPECT_TRUE(pixelcurve::valid(*curves));
        EXPECT_EQ(checkpoints.count, 1);
    }
}

TEST(ToneCurveEdits, AFullChannelTakesNoNewPointButItsPointsStillMoveAndDelete)
{
    Curve full;
    // The 63 points are packed between 0 and 62/630, about 0.098, which leaves x = 0.5 far from
    // any point. Their spacing of about 0.0016 is still wider than the 0.001 gap. The end point
    // makes 64.
    for (int i = 0; i < 63; ++i)
        full.append({float(i) / 630, 0.1f});
    full.append({1, 1});
    ASSERT_EQ(full.size(), ToneCurveEdits::pointLimit);
    const Curves curves = withMaster(full);

    ToneCurveEdits edits;
    Counter checkpoints;
    // With nothing in reach the press would have to insert, which the limit forbids, so there is
    // no value to write.
    EXPECT_FALSE(edits.move(curves, at(0.5, 0.5), area, checkpoints.callback()));
    EXPECT_FALSE(edits.selected());
    EXPECT_FALSE(edits.dragging()) << "the drag does not begin";

    // The refused press left no drag open, so this call counts as a new press. Several points lie
    // within 0.02 of x = 0.05, and the one picked is moved without changing the size.
    const auto moved = edits.move(curves, at(0.05, 0.9), area, checkpoints.callback());
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->at(0).size(), 64);
    // Ending the drag keeps the selection, which canDelete() and deletePoint() rely on.
    edits.endDrag();
    ASSERT_TRUE(edits.canDelete(*moved));
    const auto deleted = edits.deletePoint(*moved, checkpoints.callback());
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->at(0).size(), 63);
    EXPECT_FALSE(edits.selected());
}

TEST(ToneCurveEdits, DeletePointIsOnlyForAnInteriorSelection)
{
    const Curves curves = withMaster({{0, 0}, {0.5f, 0.5f}, {1, 1}});
    struct Case {
        const char* name;
        // Without a press nothing is selected. The presses land exactly on a point, so picking it
        // leaves the curve as it was.
        std::optional<QPointF> press;
        bool deletable;
    };
    const Case cases[] = {{"no selection", std::nullopt, false},
                          {"the first point", QPointF(0, 0), false},
                          {"the last point", QPointF(1, 1), false},
                          {"an interior point", QPointF(0.5, 0.5), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToneCurveEdits edits;
        Counter checkpoints;
        auto value = std::optional<Curves>(curves);
        if (c.press) {
            value = edits.move(value, at(c.press->x(), c.press->y()), area, checkpoints.callback());
            edits.endDrag();
        }
        EXPECT_EQ(edits.canDelete(value), c.deletable);
        // The press has already taken its own checkpoint, so only the difference shows what
        // deletePoint() took. A refused delete must take none.
        const int before = checkpoints.count;
        const auto deleted = edits.deletePoint(value, checkpoints.callback());
        EXPECT_EQ(bool(deleted), c.deletable);
        EXPECT_EQ(checkpoints.count - before, c.deletable ? 1 : 0);
        if (deleted) {
            // Removing the middle of the three points leaves (0, 0) and (1, 1), which is the
            // identity.
            EXPECT_EQ(deleted->at(0), pixelcurve::identity());
        }
    }
}

TEST(ToneCurveEdits, AreaMappingClampsAndNeverDividesByLessThanOne)
{
    // Left of the plot gives x = 0, and below it gives y = 0 because y is flipped.
    EXPECT_EQ(ToneCurveEdits::toCurve({-50, 500}, area), QPointF(0, 0));
    EXPECT_EQ(ToneCurveEdits::toCurve({900, -20}, area), QPointF(1, 1));
    // 10 points wide: the plot is taken as 1 point, so 6.5 is the middle.
    EXPECT_EQ(ToneCurveEdits::toCurve({6.5, 6.5}, QSizeF(10, 10)), QPointF(0.5, 0.5));
    // The plot still starts at 6 and counts as 1 wide, so x = -6 clamps to 0 and y = 1 + 6 clamps
    // to 1.
    EXPECT_EQ(ToneCurveEdits::toCurve({0, 0}, QSizeF(0, 0)), QPointF(0, 1));
}

TEST(ToneCurveEdits, ChannelsResetAndInvalidValues)
{
    ToneCurveEdits edits;
    Counter checkpoints;
    auto curves = edits.move(std::nullopt, at(0.5, 0.7), area, checkpoints.callback());
    edits.endDrag();
    ASSERT_TRUE(edits.selected());
    edits.setChannel(1);
    EXPECT_FALSE(edits.selected()) << "a channel change clears the selection";
    EXPECT_EQ(edits.points(curves), pixelcurve::identity()) << "the red channel is empty";

    // Reset empties only the current channel.
    edits.setChannel(0);
    curves = edits.resetChannel(curves, checkpoints.callback());
    ASSERT_TRUE(curves);
    EXPECT_EQ(*curves, pixelcurve::empty());
    // One checkpoint came from the inserting press and one from the reset; changing the channel
    // takes none.
    EXPECT_EQ(checkpoints.count, 2);
    EXPECT_EQ(*edits.resetChannel(std::nullopt, checkpoints.callback()), pixelcurve::empty());

    // A value of three channels is edited as four empty ones, never indexed past its end.
    edits.setChannel(3);
    // Channel 3 is the first index past the end of this list, so using the value as it is would
    // read out of bounds.
    const Curves broken(3, pixelcurve::identity());
    const auto written = edits.move(broken, at(0.5, 0.2), area, checkpoints.callback());
    ASSERT_TRUE(written);
    ASSERT_EQ(written->size(), 4);
    // The broken value held an identity curve here, so an empty channel shows that the whole value
    // was replaced, not padded with a fourth channel.
    EXPECT_TRUE(written->at(0).isEmpty());
    EXPECT_EQ(written->at(3).size(), 3);
}
