#include "canvas/VectorToolSession.h"

#include "VectorCanvasSupport.h"
#include "vector/DesignGeometry.h"
#include "vector/StrokeGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brevant;
using namespace brevant::test;

namespace {

double value(const QJsonObject& node, const char* key) { return node.value(QLatin1StringView(key)).toDouble(); }

} // namespace

TEST(VectorToolSession, PenClicksAndReturnInsertASelectedPathAndSwitchToDirectSelection)
{
    VectorCanvas one(EditorTool::pen);
    one.click({100, 100});
    one.key(Qt::Key_Return);
    EXPECT_FALSE(one.added());
    EXPECT_FALSE(one.model.canUndo());
    EXPECT_FALSE(one.session().draft);
    EXPECT_EQ(one.model.tool(), EditorTool::pen);

    VectorCanvas two(EditorTool::pen);
    two.click({100, 100});
    two.click({200, 150});
    two.key(Qt::Key_Return);
    const std::optional<QJsonObject> path = two.added();
    ASSERT_TRUE(path);
    EXPECT_EQ(path->value(QLatin1StringView("name")).toString(), QStringLiteral("Pen path"));
    EXPECT_EQ(two.model.undoLabel(), QStringLiteral("Draw pen path"));
    EXPECT_EQ(two.model.selectionIDs().size(), 1);
    EXPECT_EQ(two.model.tool(), EditorTool::direct);
    EXPECT_FALSE(path->value(QLatin1StringView("fillEnabled")).toBool());
    EXPECT_EQ(value(*path, "order"), 5);
    EXPECT_FALSE(two.session().draft);
    const QList<VectorSubpath> parts = two.inspected(*path);
    ASSERT_EQ(parts.size(), 1);
    EXPECT_FALSE(parts[0].closed);
    ASSERT_EQ(parts[0].nodes.size(), 2);
    EXPECT_NEAR(parts[0].nodes[1].point.x(), 200, 1e-6);
    EXPECT_NEAR(parts[0].nodes[1].point.y(), 150, 1e-6);
}

TEST(VectorToolSession, AClickOnTheFirstAnchorClosesTheDrawnPathFilled)
{
    VectorCanvas canvas(EditorTool::pen);
    canvas.click({100, 100});
    // A one-anchor path has no closing target: its anchor is the last one and loses its handle.
    canvas.click({104, 100});
    EXPECT_EQ(canvas.draftAnchors().size(), 1);
    canvas.click({200, 100});
    canvas.click({150, 200});
    canvas.hover({105, 104});
    EXPECT_EQ(canvas.session().closeTarget, QPointF(100, 100));
    ASSERT_TRUE(canvas.session().continuation());
    EXPECT_EQ(canvas.session().continuation()->currentPosition(), QPointF(100, 100));
    canvas.click({105, 104});
    const std::optional<QJsonObject> path = canvas.added();
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->value(QLatin1StringView("fillEnabled")).toBool());
    const QList<VectorSubpath> parts = canvas.inspected(*path);
    ASSERT_EQ(parts.size(), 1);
    EXPECT_TRUE(parts[0].closed);
    EXPECT_EQ(parts[0].nodes.size(), 3);
}

TEST(VectorToolSession, PenDragsShapeTheNewAnchorsHandles)
{
    struct Case {
        const char* name;
        QPointF to;
        Qt::KeyboardModifiers held;
        std::optional<QPointF> outgoing;
    };
    const Case cases[] = {
        {"two points", {102, 100}, {}, std::nullopt},
        {"longer", {130, 120}, {}, QPointF(130, 120)},
        {"shift snaps to 45 degrees",
         {130, 128},
         Qt::ShiftModifier,
         QPointF(100 + std::hypot(30, 28) / std::sqrt(2), 100 + std::hypot(30, 28) / std::sqrt(2))},
        {"shift snaps to the axis", {130, 110}, Qt::ShiftModifier, QPointF(100 + std::hypot(30, 10), 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VectorCanvas canvas(EditorTool::pen);
        canvas.drag({100, 100}, c.to, c.held);
        const QList<VectorAnchor> anchors = canvas.draftAnchors();
        ASSERT_EQ(anchors.size(), 1);
        EXPECT_EQ(anchors[0].outgoing.has_value(), c.outgoing.has_value());
        if (!c.outgoing)
            continue;
        EXPECT_NEAR(anchors[0].outgoing->x(), c.outgoing->x(), 1e-9);
        EXPECT_NEAR(anchors[0].outgoing->y(), c.outgoing->y(), 1e-9);
        ASSERT_TRUE(anchors[0].incoming);
        EXPECT_NEAR(anchors[0].incoming->x(), 200 - c.outgoing->x(), 1e-9);
        EXPECT_NEAR(anchors[0].incoming->y(), 200 - c.outgoing->y(), 1e-9);
    }
}

TEST(VectorToolSession, AClickNearTheLastAnchorMakesItACorner)
{
    VectorCanvas canvas(EditorTool::pen);
    canvas.click({100, 100});
    canvas.drag({200, 100}, {240, 100});
    ASSERT_TRUE(canvas.draftAnchors().last().outgoing);
    EXPECT_EQ(canvas.session().badge({209, 100}, canvas.model, 1, 14), CurveBadge::corner);
    EXPECT_EQ(canvas.session().badge({211, 100}, canvas.model, 1, 14), CurveBadge::add);
    EXPECT_EQ(canvas.session().badge({101, 100}, canvas.model, 1, 14), CurveBadge::close);
    canvas.click({209, 100});
    const QList<VectorAnchor> anchors = canvas.draftAnchors();
    ASSERT_EQ(anchors.size(), 2);
    EXPECT_FALSE(anchors[1].outgoing);
    EXPECT_TRUE(anchors[1].incoming);
}

TEST(VectorToolSession, TheClosingDistanceIsMeasuredAtNoLessThanTheZoomFloor)
{
    VectorCanvas canvas(EditorTool::pen);
    VectorToolSession& session = canvas.session();
    session.currentTool = EditorTool::pen;
    session.draft = QList<VectorSubpath>{VectorSubpath({VectorAnchor({0, 0}), VectorAnchor({50000, 0})}, false)};
    // 14 points at zoom 0.005 reach 2,800 units; at 0.001 they would reach 14,000.
    EXPECT_TRUE(session.hover({2700, 0}, 0.001, {}));
    EXPECT_EQ(session.closeTarget, QPointF(0, 0));
    EXPECT_TRUE(session.hover({2900, 0}, 0.001, {}));
    EXPECT_FALSE(session.closeTarget);
    EXPECT_EQ(session.hoverPoint, QPointF(2900, 0));
}

TEST(VectorToolSession, DeleteRemovesThePensAnchorsBeforeAnyLayer)
{
    VectorCanvas canvas(EditorTool::pen);
    canvas.model.select(QStringLiteral("a"));
    canvas.click({100, 100});
    canvas.click({200, 100});
    canvas.key(Qt::Key_Backspace);
    EXPECT_EQ(canvas.draftAnchors().size(), 1);
    canvas.key(Qt::Key_Delete);
    EXPECT_FALSE(canvas.session().draft);
    EXPECT_TRUE(canvas.model.document().contains(QStringLiteral("a")));
    EXPECT_FALSE(canvas.model.canUndo());
}

TEST(VectorToolSession, LeavingTheWindowKeepsThePenPathAndEscapeDropsIt)
{
    VectorCanvas canvas(EditorTool::pen);
    canvas.click({100, 100});
    canvas.click({200, 100});
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&canvas.view, &leave);
    EXPECT_EQ(canvas.draftAnchors().size(), 2);
    canvas.key(Qt::Key_Escape);
    EXPECT_FALSE(canvas.session().draft);
    EXPECT_EQ(canvas.model.tool(), EditorTool::pen);
}

TEST(VectorToolSession, ShapeBoxes)
{
    struct Case {
        const char* name;
        QPointF start;
        QPointF delta;
        CanvasModifiers held;
        QRectF box;
    };
    CanvasModifiers shift, option, both;
    shift.shift = true;
    option.option = true;
    both.shift = both.option = true;
    const Case cases[] = {
        {"plain", {10, 10}, {30, 20}, {}, {10, 10, 30, 20}},
        {"plain backwards", {10, 10}, {-30, -5}, {}, {-20, 5, 30, 5}},
        {"plain flat keeps one unit", {10, 10}, {30, 0}, {}, {10, 10, 30, 1}},
        {"shift squares", {0, 0}, {-30, 10}, shift, {-30, 0, 30, 30}},
        {"option about the start", {50, 50}, {10, 5}, option, {40, 45, 20, 10}},
        {"shift and option", {50, 50}, {-4, 10}, both, {40, 40, 20, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VectorToolSession::shapeBox(c.start, c.delta, c.held), c.box);
    }
}

TEST(VectorToolSession, ADraggedStarIsInsertedAboveThePageAndTheToolReturnsToSelect)
{
    VectorCanvas canvas(EditorTool::star);
    canvas.press({100, 100});
    canvas.move({130, 120});
    ASSERT_TRUE(canvas.session().draft);
    ASSERT_EQ(canvas.session().draft->size(), 1);
    // Ten anchors of a five-pointed star, placed in the dragged box.
    EXPECT_EQ(canvas.session().draft->front().nodes.size(), 10);
    const QRectF preview = VectorSubpath::path(*canvas.session().draft).boundingRect();
    EXPECT_NEAR(preview.left(), 100, 1e-6);
    EXPECT_NEAR(preview.bottom(), 120, 1e-6);
    canvas.release({160, 150});
    const std::optional<QJsonObject> star = canvas.added();
    ASSERT_TRUE(star);
    EXPECT_EQ(star->value(QLatin1StringView("name")).toString(), QStringLiteral("Star"));
    EXPECT_EQ(canvas.model.undoLabel(), QStringLiteral("Draw star"));
    EXPECT_TRUE(star->value(QLatin1StringView("fillEnabled")).toBool());
    EXPECT_EQ(value(*star, "order"), 5);
    EXPECT_NEAR(value(*star, "x"), 100, 1e-6);
    EXPECT_NEAR(value(*star, "width"), 60, 1e-6);
    EXPECT_NEAR(value(*star, "height"), 50, 1e-6);
    EXPECT_EQ(star->value(QLatin1StringView("fill")).toString(), QStringLiteral("#F17D51"));
    EXPECT_EQ(canvas.model.tool(), EditorTool::select);
    const QString id = *canvas.model.selectionIDs().begin();
    canvas.model.undo();
    EXPECT_FALSE(canvas.model.document().contains(id));
}

// An arrow points the way it was dragged: its tail where the drag began (or, with Option,
// the drag's mirror through that point), its tip under the pointer (on 45-degree steps
// with Shift). Read through the page-to-box mapping that hit testing uses.
TEST(VectorToolSession, AnArrowPointsFromWhereTheDragBeganToWhereItEnded)
{
    const double r = 50 / std::sqrt(2.0);
    const struct {
        const char* name;
        QPointF from;
        QPointF to;
        Qt::KeyboardModifiers held;
        QPointF tail;
        QPointF tip;
    } cases[] = {
        {"down and right", {100, 100}, {160, 140}, {}, {100, 100}, {160, 140}},
        {"to the left", {300, 200}, {200, 200}, {}, {300, 200}, {200, 200}},
        {"upwards", {100, 300}, {100, 200}, {}, {100, 300}, {100, 200}},
        {"up and left", {300, 300}, {240, 220}, {}, {300, 300}, {240, 220}},
        {"shift keeps 45 degrees", {100, 100}, {140, 130}, Qt::ShiftModifier, {100, 100}, {100 + r, 100 + r}},
        {"option from the middle", {200, 200}, {240, 200}, Qt::AltModifier, {160, 200}, {240, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF tip = c.tip;
        VectorCanvas canvas(EditorTool::arrow);
        canvas.drag(c.from, c.to, c.held);
        const std::optional<QJsonObject> arrow = canvas.added();
        ASSERT_TRUE(arrow);
        EXPECT_EQ(arrow->value(QLatin1StringView("name")).toString(), QStringLiteral("Arrow"));
        const double width = value(*arrow, "width");
        const double height = value(*arrow, "height");
        const QPointF tipInBox = DesignGeometry::localPoint(tip, *arrow);
        const QPointF tailInBox = DesignGeometry::localPoint(c.tail, *arrow);
        EXPECT_NEAR(tipInBox.x(), width, 1e-6);
        EXPECT_NEAR(tipInBox.y(), height / 2, 1e-6);
        EXPECT_NEAR(tailInBox.x(), 0, 1e-6);
        EXPECT_NEAR(tailInBox.y(), height / 2, 1e-6);
        // Filled just behind the tip and just ahead of the tail, empty past the tip.
        const QPainterPath outline = StrokeGeometry::path(*arrow);
        const QPointF along = (tip - c.tail) / std::hypot(tip.x() - c.tail.x(), tip.y() - c.tail.y());
        EXPECT_TRUE(outline.contains(DesignGeometry::localPoint(tip - 2 * along, *arrow)));
        EXPECT_TRUE(outline.contains(DesignGeometry::localPoint(c.tail + 2 * along, *arrow)));
        EXPECT_FALSE(outline.contains(DesignGeometry::localPoint(tip + 2 * along, *arrow)));
    }
}

TEST(VectorToolSession, ArrowKeysChangeTheShapeBeingDrawnWithinTheirLimits)
{
    struct Case {
        const char* name;
        EditorTool tool;
        int sides;
        double ratio;
        Qt::Key key;
        int expectedSides;
        double expectedRatio;
    };
    const Case cases[] = {
        {"up", EditorTool::polygon, 5, 0.45, Qt::Key_Up, 6, 0.45},
        {"up at 100", EditorTool::polygon, 100, 0.45, Qt::Key_Up, 100, 0.45},
        {"down at 3", EditorTool::star, 3, 0.45, Qt::Key_Down, 3, 0.45},
        {"right", EditorTool::star, 5, 0.45, Qt::Key_Right, 5, 0.5},
        {"right at the top", EditorTool::star, 5, 0.93, Qt::Key_Right, 5, 0.95},
        {"left at the bottom", EditorTool::star, 5, 0.07, Qt::Key_Left, 5, 0.05},
        {"left with a polygon", EditorTool::polygon, 5, 0.45, Qt::Key_Left, 5, 0.45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VectorCanvas canvas(c.tool);
        canvas.model.setShapeSides(c.sides);
        canvas.model.setShapeInnerRatio(c.ratio);
        canvas.press({100, 100});
        canvas.move({200, 200});
        canvas.key(c.key);
        EXPECT_EQ(canvas.model.shapeSides(), c.expectedSides);
        EXPECT_NEAR(canvas.model.shapeInnerRatio(), c.expectedRatio, 1e-9);
        const int anchors = c.tool == EditorTool::star ? 2 * c.expectedSides : c.expectedSides;
        ASSERT_TRUE(canvas.session().draft && !canvas.session().draft->isEmpty());
        EXPECT_EQ(canvas.session().draft->front().nodes.size(), anchors);
        canvas.release({200, 200});
    }
    // A side count set elsewhere (the context bar) shows once the canvas catches up.
    VectorCanvas bar(EditorTool::polygon);
    bar.model.setShapeSides(5);
    bar.press({100, 100});
    bar.move({200, 200});
    bar.model.setShapeSides(8);
    QCoreApplication::processEvents();
    ASSERT_TRUE(bar.session().draft && !bar.session().draft->isEmpty());
    EXPECT_EQ(bar.session().draft->front().nodes.size(), 8);
    bar.release({200, 200});

    // Not drawing: the arrows nudge the selection as before.
    VectorCanvas idle(EditorTool::polygon);
    idle.model.setShapeSides(5);
    idle.key(Qt::Key_Up);
    EXPECT_EQ(idle.model.shapeSides(), 5);
}

TEST(VectorToolSession, ALineIsInsertedUnfilledOnlyWhenLongerThanOneUnit)
{
    VectorCanvas shortLine(EditorTool::line, 10);
    shortLine.drag({100, 100}, {100.8, 100});
    EXPECT_FALSE(shortLine.model.canUndo());
    EXPECT_EQ(shortLine.model.tool(), EditorTool::line);
    EXPECT_FALSE(shortLine.session().draft);

    VectorCanvas line(EditorTool::line, 10);
    line.drag({100, 100}, {102, 100});
    const std::optional<QJsonObject> drawn = line.added();
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->value(QLatin1StringView("name")).toString(), QStringLiteral("Line"));
    EXPECT_EQ(line.model.undoLabel(), QStringLiteral("Draw line"));
    EXPECT_FALSE(drawn->value(QLatin1StringView("fillEnabled")).toBool());
    EXPECT_EQ(line.model.tool(), EditorTool::select);
}

namespace {

// Records the strokes handed over; the preview outline is the samples' polygon.
struct RecordedBrushes final : VectorBrushes {
    QList<QList<BrushSample>> strokes;

    VectorSubpath centerline(const QList<BrushSample>& samples, const BrushSettings&) const override
    {
        QList<VectorAnchor> anchors;
        for (const BrushSample& s : samples)
            anchors.append(VectorAnchor(s.point));
        return VectorSubpath(anchors, false);
    }
    QList<double> profile(const QList<BrushSample>&) const override { return {}; }
    QList<VectorSubpath> outline(const QPainterPath& centre, const BrushSettings&, const QList<double>&) const override
    {
        QList<VectorAnchor> anchors;
        for (int i = 0; i < centre.elementCount(); ++i)
            anchors.append(VectorAnchor(centre.elementAt(i)));
        return {VectorSubpath(anchors, true)};
    }
    void insertStroke(EditorModel&, const QList<BrushSample>& samples, const BrushSettings&,
                      const std::optional<BrushStencil>&) override
    {
        strokes.append(samples);
    }
    std::optional<BrushStencil> sprayStencil(EditorModel&, const QJsonArray&) override { return std::nullopt; }
};

BrushSample sampleAt(QPointF point, double time = 0, double pressure = 1)
{
    BrushSample s;
    s.point = point;
    s.time = time;
    s.pressure = pressure;
    return s;
}

} // namespace

TEST(VectorToolSession, ThePencilTakesNoPressWithoutTheBrushEngine)
{
    VectorCanvas canvas(EditorTool::pencil);
    EXPECT_FALSE(canvas.session().down({100, 100}, canvas.model, 1, std::nullopt, {}, 14));
    EXPECT_FALSE(canvas.session().moving);
}

TEST(VectorToolSession, PencilSamplesAreFilteredStabilisedAndHandedOver)
{
    struct Case {
        const char* name;
        double stabilize;
        BrushSample first;
        BrushSample next;
        std::optional<QPointF> stored;
    };
    const Case cases[] = {
        {"a later sample", 0, sampleAt({0, 0}, 1), sampleAt({10, 0}, 2), QPointF(10, 0)},
        {"the same time", 0, sampleAt({0, 0}, 1), sampleAt({10, 0}, 1), std::nullopt},
        {"no times", 0, sampleAt({0, 0}), sampleAt({10, 0}), QPointF(10, 0)},
        {"an earlier time", 0, sampleAt({0, 0}, 2), sampleAt({10, 0}, 1), std::nullopt},
        {"too near", 0, sampleAt({0, 0}), sampleAt({0.05, 0}), std::nullopt},
        {"near with new pressure", 0, sampleAt({0, 0}), sampleAt({0.05, 0}, 0, 0.5), QPointF(0.05, 0)},
        {"stabilised to a fifth", 1, sampleAt({0, 0}), sampleAt({10, 0}), QPointF(2, 0)},
    };
    RecordedBrushes brushes;
    EditorServices::setVectorBrushes(&brushes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VectorCanvas canvas(EditorTool::pencil);
        BrushSettings brush = BrushSettings::studioInk();
        brush.stabilize = c.stabilize;
        canvas.model.setBrush(brush);
        VectorToolSession& session = canvas.session();
        ASSERT_TRUE(session.down(c.first.point, canvas.model, 1, std::nullopt, {}, 14, c.first));
        session.move(c.next.point, canvas.model, 1, {}, c.next);
        ASSERT_EQ(session.freehand.size(), c.stored ? 2 : 1);
        if (c.stored) {
            EXPECT_EQ(session.freehand[1].point, *c.stored);
        }
        EXPECT_EQ(session.brushColor(), QColor(QStringLiteral("#203B30")));
        EXPECT_EQ(session.parts(canvas.model).front().nodes.size(), session.freehand.size());
        const QList<BrushSample> drawn = session.freehand;
        session.up(canvas.model);
        ASSERT_FALSE(brushes.strokes.isEmpty());
        EXPECT_EQ(brushes.strokes.takeLast(), drawn);
        EXPECT_TRUE(session.freehand.isEmpty());
    }

    VectorCanvas full(EditorTool::pencil);
    VectorToolSession& session = full.session();
    ASSERT_TRUE(session.down({0, 0}, full.model, 1, std::nullopt, {}, 14));
    while (session.freehand.size() < VectorToolSession::kMaximumSamples)
        session.freehand.append(sampleAt({double(session.freehand.size()), 0}));
    session.move({0, 50}, full.model, 1, {});
    EXPECT_EQ(session.freehand.size(), VectorToolSession::kMaximumSamples);
    EXPECT_EQ(full.model.errorMessage(), QStringLiteral("This stroke is full. Lift the pen to continue."));
    session.up(full.model);
    EXPECT_EQ(brushes.strokes.takeLast().size(), VectorToolSession::kMaximumSamples);
    EditorServices::setVectorBrushes(nullptr);
}
