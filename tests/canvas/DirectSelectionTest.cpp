/*
 * Checks the direct selection tool, which picks and drags the anchors, curve handles and radius
 * grips of one selected shape. The tool session remembers what a press grabbed, shows the drag as
 * preview values in the model and commits on release as one undo step. Selected anchors live in
 * the model as pairs of subpath and anchor index, and selecting them adds no undo step. The point
 * mode, also in the model, decides whether a click moves, adds or extends. Results are read back
 * from the stored node, so the tests check the document and not just the session.
 */
#include "VectorCanvasSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brevant;
using namespace brevant::test;

namespace {

// Page points of the anchors (path units equal page units past each node's corner):
//   zig   (100, 100), (200, 150), (300, 100)
//   wave  (100, 350) out (100, 300); (200, 350) in (200, 300) out (200, 400); (300, 350) in (300, 400)
//   short (500, 100) out (501.5, 100); (600, 101)
const char* const kDocument = R"({
  "p1": {"kind": "page", "width": 800, "height": 600, "order": 0},
  "zig": {"kind": "path", "page": "p1", "order": 1, "x": 100, "y": 100, "width": 200, "height": 50,
          "pathWidth": 200, "pathHeight": 50, "path": "M 0 0 L 100 50 L 200 0"},
  "wave": {"kind": "path", "page": "p1", "order": 2, "x": 100, "y": 300, "width": 200, "height": 100,
           "pathWidth": 200, "pathHeight": 100, "path": "M 0 50 C 0 0 100 0 100 50 C 100 100 200 100 200 50"},
  "short": {"kind": "path", "page": "p1", "order": 3, "x": 500, "y": 100, "width": 100, "height": 1,
            "pathWidth": 100, "pathHeight": 1, "path": "M 0 0 C 1.5 0 98.5 1 100 1"},
  "box": {"kind": "rect", "page": "p1", "order": 4, "x": 450, "y": 300, "width": 100, "height": 80}
})";

using Anchors = QSet<VectorAnchorSelection>;

// The constructor selects the shape and lets queued events run before the first press. parts()
// inspects the node again on each call, so a list taken before an edit is a snapshot and has to be
// fetched anew.
struct Points : VectorCanvas {
    explicit Points(const char* id, double zoom = 1) : VectorCanvas(EditorTool::direct, zoom, kDocument)
    {
        model.select(QString::fromLatin1(id));
        QCoreApplication::processEvents();
    }
    QList<VectorSubpath> parts(const char* id) { return inspected(node(id)); }
    QPointF anchor(const char* id, int index) { return parts(id)[0].nodes[index].point; }
};

// Coordinates are converted between path units and page points, so they are compared per axis
// within 1e-6 and not for equality.
void expectNear(QPointF actual, QPointF expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-6);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-6);
}

} // namespace

TEST(DirectSelection, WithoutASingleEditableShapeAClickSelectsTheShapeUnderIt)
{
    Points both("zig");
    both.model.select(IdSet{QStringLiteral("zig"), QStringLiteral("box")});
    // With two shapes selected there is no single one to edit, so the click picks a shape instead:
    // (480, 320) lies inside the box.
    both.click({480, 320});
    EXPECT_EQ(both.model.selectionIDs(), (IdSet{QStringLiteral("box")}));
    EXPECT_TRUE(both.model.vectorAnchors().isEmpty());
    EXPECT_FALSE(both.session().moving);
    // The box is now the only selection, and its corner counts as anchor 0 although the node is
    // still a rectangle.
    both.click({450, 300});
    EXPECT_EQ(both.model.vectorAnchors(), (Anchors{{0, 0}}));
}

TEST(DirectSelection, ClicksSelectAddAndRemoveAnchorsAndNarrowTheSelection)
{
    Points zig("zig");
    zig.click({200, 150});
    EXPECT_EQ(zig.model.vectorAnchors(), (Anchors{{0, 1}}));
    zig.press({300, 100}, Qt::ShiftModifier);
    zig.release({300, 100}, Qt::ShiftModifier);
    EXPECT_EQ(zig.model.vectorAnchors(), (Anchors{{0, 1}, {0, 2}}));
    // The anchor is already selected, so the press leaves it in and only the release takes it out.
    // Removing it at the press would keep a Shift drag from starting on a selected anchor.
    zig.press({300, 100}, Qt::ShiftModifier);
    EXPECT_EQ(zig.model.vectorAnchors(), (Anchors{{0, 1}, {0, 2}}));
    zig.release({300, 100}, Qt::ShiftModifier);
    EXPECT_EQ(zig.model.vectorAnchors(), (Anchors{{0, 1}}));

    zig.model.setVectorAnchors({{0, 0}, {0, 1}, {0, 2}});
    // A plain click on one of several selected anchors leaves that one alone. When the same press
    // turns into a drag, the selected anchors move together instead.
    zig.click({200, 150});
    EXPECT_EQ(zig.model.vectorAnchors(), (Anchors{{0, 1}}));
    EXPECT_FALSE(zig.model.canUndo());
}

// Reach is measured in view points and stops short of 9: 8.9 hits, 9 misses, and 4.4 units at zoom
// 2 are 8.8 and hit. A handle within two view points of its anchor would cover it, so it is passed
// over: 1.5 units at zoom 1 grab the anchor, while at zoom 2 they are 3 view points and grab the
// handle.
TEST(DirectSelection, PickingReachesNineViewPointsAndSkipsHandlesWithinTwo)
{
    struct Case {
        const char* name;
        const char* node;
        double zoom;
        QPointF at;
        std::optional<QString> handle; // none: nothing grabbed
    };
    const Case cases[] = {
        {"8.9 points from an anchor", "zig", 1, {208.9, 150}, QStringLiteral("anchor")},
        {"9 points from an anchor", "zig", 1, {209, 150}, std::nullopt},
        {"4.4 units at zoom 2", "zig", 2, {204.4, 150}, QStringLiteral("anchor")},
        {"a handle 1.5 points out", "short", 1, {501.5, 100}, QStringLiteral("anchor")},
        {"the same handle at zoom 2", "short", 2, {501.5, 100}, QStringLiteral("out")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Points points(c.node, c.zoom);
        points.press(c.at);
        const VectorToolSession& session = points.session();
        if (c.handle) {
            EXPECT_EQ(session.handle, *c.handle);
            EXPECT_TRUE(session.grabbed);
        } else {
            EXPECT_FALSE(session.grabbed);
        }
        points.release(c.at);
    }
}

TEST(DirectSelection, AnchorDragsMoveEverySelectedAnchorInOneUndoStep)
{
    Points three("zig");
    const QJsonObject before = three.node("zig");
    three.model.setVectorAnchors({{0, 0}, {0, 1}, {0, 2}});
    // The grabbed anchor moves by (10, 20) and takes the others along by the same amount: (100,
    // 100) becomes (110, 120) and (300, 100) becomes (310, 120).
    three.drag({200, 150}, {210, 170});
    EXPECT_EQ(three.model.undoLabel(), QStringLiteral("Move path points"));
    expectNear(three.anchor("zig", 0), {110, 120});
    expectNear(three.anchor("zig", 2), {310, 120});
    EXPECT_TRUE(three.model.previewValues().isEmpty());
    // Comparing the whole node after a single undo also covers its position and size, which moved
    // anchors can change.
    three.model.undo();
    EXPECT_EQ(three.node("zig"), before);

    // A shape that is not a path keeps its stroke where it was once it becomes one.
    Points box("box");
    box.drag({450, 300}, {440, 290});
    EXPECT_EQ(box.node("box").value(QLatin1StringView("kind")).toString(), QStringLiteral("path"));
    EXPECT_TRUE(box.node("box").contains(QLatin1StringView("strokeAlignment")));
    expectNear(box.anchor("box", 0), {440, 290});

    Points one("zig");
    // Nothing is selected beforehand. The press selects the anchor it lands on, so that one alone
    // moves and the undo label names a single anchor.
    one.drag({100, 100}, {90, 95});
    EXPECT_EQ(one.model.undoLabel(), QStringLiteral("Move path anchor"));
    expectNear(one.anchor("zig", 0), {90, 95});
    expectNear(one.anchor("zig", 1), {200, 150});
    EXPECT_EQ(one.model.vectorAnchors(), (Anchors{{0, 0}}));
}

// Dragged to (250, 400), the outgoing handle points (50, 50) away from the anchor at (200, 350).
// Its partner turns to the opposite direction but keeps its own length of 50, which puts it at
// about (164.64, 314.64). Alt on the handle leaves the partner alone. Alt on the anchor pulls both
// handles out, one by (40, 10) and the other by (-40, -10).
TEST(DirectSelection, HandleDragsKeepOrBreakTheTangent)
{
    struct Case {
        const char* name;
        QPointF from;
        QPointF to;
        Qt::KeyboardModifiers held;
        QPointF outgoing;
        QPointF incoming;
    };
    const double k = 50 / std::hypot(50.0, 50.0);
    const Case cases[] = {
        {"an outgoing handle turns its partner", {200, 400}, {250, 400}, {}, {250, 400}, {200 - 50 * k, 350 - 50 * k}},
        {"with Alt the partner stays", {200, 400}, {250, 400}, Qt::AltModifier, {250, 400}, {200, 300}},
        {"Alt on the anchor pulls symmetric handles", {200, 350}, {240, 360}, Qt::AltModifier, {240, 360}, {160, 340}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Points wave("wave");
        wave.click({200, 350});
        ASSERT_EQ(wave.model.vectorAnchors(), (Anchors{{0, 1}}));
        wave.drag(c.from, c.to, c.held);
        EXPECT_EQ(wave.model.undoLabel(), QStringLiteral("Move path anchor"));
        const VectorAnchor a = wave.parts("wave")[0].nodes[1];
        expectNear(a.point, {200, 350});
        ASSERT_TRUE(a.outgoing && a.incoming);
        expectNear(*a.outgoing, c.outgoing);
        expectNear(*a.incoming, c.incoming);
    }
}

// The drag is measured along the corner's own direction and rounded, so 10.337 is stored as 10.34,
// and movement the other way stops at 0. Without Alt the box's four corners take the same radius,
// with Alt only the grabbed one does.
TEST(DirectSelection, RadiusGripsRoundTheEligibleCornersToTwoDecimals)
{
    struct Case {
        const char* name;
        Qt::KeyboardModifiers held;
        double along;
        QList<double> radii;
    };
    const Case cases[] = {
        {"every corner", {}, 10.337, {10.34, 10.34, 10.34, 10.34}},
        {"with Alt the grabbed one", Qt::AltModifier, 10.337, {10.34, 0, 0, 0}},
        {"pushed inwards", {}, -20, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Points box("box");
        const QJsonObject before = box.node("box");
        const VectorAnchor corner = box.parts("box")[0].nodes[0];
        ASSERT_TRUE(corner.corner);
        // The grip stands 18 past gripRadius along the corner's direction, so the press point has
        // to be derived from the anchor.
        const QPointF grip = corner.point + *corner.corner * (corner.gripRadius + 18);
        box.drag(grip, grip + *corner.corner * c.along, c.held);
        EXPECT_EQ(box.model.undoLabel(), QStringLiteral("Round path points"));
        QList<double> radii;
        // The parts are held: a loop over a member of a temporary would read freed anchors.
        const auto parts = box.parts("box");
        for (const VectorAnchor& a : parts[0].nodes)
            radii.append(a.radius);
        // The loop below indexes both lists, so a different length has to stop the test here.
        ASSERT_EQ(radii.size(), c.radii.size());
        for (int i = 0; i < radii.size(); ++i)
            EXPECT_NEAR(radii[i], c.radii[i], 1e-9) << "corner " << i;
        box.model.undo();
        EXPECT_EQ(box.node("box"), before);
    }
}

TEST(DirectSelection, TheMarqueeSelectsAnchorsAndAClickOnNothingClearsTheSelection)
{
    Points plain("zig");
    plain.model.setVectorAnchors({{0, 2}});
    // The marquee spans x 150 to 250 and y 50 to 200, which takes in the anchor at (200, 150) and
    // leaves out those at x 100 and 300. Without Shift the result replaces the selected anchor 2,
    // with Shift it is added to it.
    plain.drag({150, 50}, {250, 200});
    EXPECT_EQ(plain.model.vectorAnchors(), (Anchors{{0, 1}}));

    Points adding("zig");
    adding.model.setVectorAnchors({{0, 2}});
    adding.drag({150, 50}, {250, 200}, Qt::ShiftModifier);
    EXPECT_EQ(adding.model.vectorAnchors(), (Anchors{{0, 1}, {0, 2}}));

    Points empty("zig");
    empty.click({400, 550});
    EXPECT_TRUE(empty.model.selectionIDs().isEmpty());
    EXPECT_FALSE(empty.model.canUndo());

    Points other("zig");
    // A click on another shape moves the selection there. The anchor indexes belong to the old
    // shape and have to go, or they would point into the box.
    other.click({480, 320});
    EXPECT_EQ(other.model.selectionIDs(), (IdSet{QStringLiteral("box")}));
    EXPECT_TRUE(other.model.vectorAnchors().isEmpty());
}

TEST(DirectSelection, AddModeSplitsTheNearestSegment)
{
    Points segment("zig");
    segment.model.setVectorPointMode(QStringLiteral("add"));
    // The click projects onto the segment from (100, 100) to (200, 150) at 0.52 of its length,
    // which is (152, 126) and about 4.5 points away. The new anchor goes in at index 1 and becomes
    // the selection.
    segment.click({150, 130});
    const QList<VectorSubpath> parts = segment.parts("zig");
    ASSERT_EQ(parts[0].nodes.size(), 4);
    EXPECT_NEAR(parts[0].nodes[1].point.x(), 152, 0.5);
    EXPECT_EQ(segment.model.vectorAnchors(), (Anchors{{0, 1}}));
    EXPECT_TRUE(segment.model.canUndo());

    Points anchor("zig");
    anchor.model.setVectorPointMode(QStringLiteral("add"));
    // Five points from an anchor, picking wins over splitting, so the click only selects.
    anchor.click({205, 150});
    EXPECT_EQ(anchor.model.vectorAnchors(), (Anchors{{0, 1}}));
    EXPECT_EQ(anchor.parts("zig")[0].nodes.size(), 3);
    EXPECT_FALSE(anchor.model.canUndo());

    Points far("zig");
    far.model.setVectorPointMode(QStringLiteral("add"));
    // The nearest point of the path is about 112 points away, so nothing is split.
    far.click({150, 250});
    EXPECT_EQ(far.parts("zig")[0].nodes.size(), 3);
    EXPECT_FALSE(far.model.canUndo());
}

TEST(DirectSelection, ExtendModeAppendsFromTheEndAndClosesOnTheOtherEnd)
{
    Points zig("zig");
    zig.model.setVectorPointMode(QStringLiteral("extend"));
    zig.model.setVectorAnchors({{0, 2}});
    // The path grows from the selected end anchor. The new anchor becomes the selection, so the
    // next click carries on from it.
    zig.click({400, 150});
    QList<VectorSubpath> parts = zig.parts("zig");
    ASSERT_EQ(parts[0].nodes.size(), 4);
    expectNear(parts[0].nodes[3].point, {400, 150});
    EXPECT_EQ(zig.model.vectorAnchors(), (Anchors{{0, 3}}));
    EXPECT_TRUE(zig.model.canUndo());

    // This is two points from anchor 0, the other end. The path closes without a fifth anchor, and
    // the mode returns to moving points.
    zig.click({102, 100});
    parts = zig.parts("zig");
    EXPECT_TRUE(parts[0].closed);
    EXPECT_EQ(parts[0].nodes.size(), 4);
    EXPECT_EQ(zig.model.vectorPointMode(), QStringLiteral("move"));
}

// A drag ends without writing once the node differs from the one it began with, even if only the
// name changed. A release that is the first to find the change reports it. A move that finds it
// drops the drag quietly, and the release after it does nothing.
TEST(DirectSelection, AnEditByAnotherHandDuringTheDragIsNeverOverwritten)
{
    const QJsonObject rename{{QStringLiteral("name"), QStringLiteral("Renamed")}};
    Points released("zig");
    released.press({200, 150});
    released.move({220, 150});
    released.model.patch(rename, QStringLiteral("zig"), QStringLiteral("Rename"));
    released.release({220, 150});
    EXPECT_EQ(released.model.errorMessage(),
              QStringLiteral("This path changed while you were editing. Please try again."));
    EXPECT_EQ(released.model.undoLabel(), QStringLiteral("Rename"));
    expectNear(released.anchor("zig", 1), {200, 150});
    EXPECT_TRUE(released.model.previewValues().isEmpty());

    Points deselected("zig");
    deselected.press({200, 150});
    deselected.move({220, 150});
    deselected.model.select(QStringLiteral("box"));
    deselected.move({230, 150});
    EXPECT_FALSE(deselected.session().moving);
    EXPECT_TRUE(deselected.model.previewValues().isEmpty());
    deselected.release({230, 150});
    EXPECT_FALSE(deselected.model.canUndo());

    Points dragged("zig");
    dragged.press({200, 150});
    dragged.move({220, 150});
    dragged.model.patch(rename, QStringLiteral("zig"), QStringLiteral("Rename"));
    dragged.move({230, 150});
    EXPECT_FALSE(dragged.session().moving);
    dragged.release({230, 150});
    EXPECT_FALSE(dragged.model.errorMessage());
    EXPECT_EQ(dragged.model.undoLabel(), QStringLiteral("Rename"));
    expectNear(dragged.anchor("zig", 1), {200, 150});
    EXPECT_TRUE(dragged.model.previewValues().isEmpty());
}

TEST(DirectSelection, TheCursorBadgeFollowsThePointMode)
{
    struct Case {
        const char* name;
        const char* mode;
        Anchors anchors;
        QPointF at;
        std::optional<CurveBadge> badge;
    };
    // Adding and deleting show their badge even over empty space. When extending, (105, 100) is
    // five points from the free end and closes, while (300, 105) is five from the selected end and
    // resumes. A middle anchor cannot be extended, so empty space gives resume there and not add.
    const Case cases[] = {
        {"moving points", "move", {{0, 2}}, {100, 100}, std::nullopt},
        {"adding", "add", {}, {150, 50}, CurveBadge::add},
        {"deleting", "delete", {}, {150, 50}, CurveBadge::remove},
        {"extending onto the other end", "extend", {{0, 2}}, {105, 100}, CurveBadge::close},
        {"extending from the end itself", "extend", {{0, 2}}, {300, 105}, CurveBadge::resume},
        {"extending into space", "extend", {{0, 2}}, {400, 300}, CurveBadge::add},
        {"extending from a middle anchor", "extend", {{0, 1}}, {400, 300}, CurveBadge::resume},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Points zig("zig");
        zig.model.setVectorPointMode(QString::fromLatin1(c.mode));
        zig.model.setVectorAnchors(c.anchors);
        zig.session().parts(zig.model); // as the overlay reads it
        EXPECT_EQ(zig.session().badge(c.at, zig.model, 1, 14), c.badge);
        EXPECT_EQ(zig.view.cursorAt(zig.at(c.at)),
                  c.badge ? CanvasCursor::curve(*c.badge) : CanvasCursor::of(CanvasCursor::Kind::arrow));
    }
}
