/*
 * Exercises the editing of the source shapes, or operands, inside a constructed shape, using a
 * real model and canvas view. The Operands fixture opens a page, combines some of its squares and
 * keeps the id of the resulting owner shape. Tests then pick an operand and change it by mouse
 * events or by a nudge. During a drag they read the model's preview values; after the release they
 * read the document, the undo label or the revision. Most coordinates are page units passed
 * through at(), which converts them to view points.
 */
#include "canvas/CanvasView.h"
#include "canvas/ConstructionEditing.h"
#include "canvas/OperandOverlay.h"
#include "canvas/VectorEditing.h"

#include "CanvasTestSupport.h"
#include "model/EditingOperations.h"
#include "model/EditorServices.h"
#include "model/ModelFixtures.h"
#include "vector/StrokeGeometry.h"

#include <QApplication>
#include <QJsonArray>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

using namespace brevant;
using namespace brevant::test;

namespace {

// Two overlapping squares and one apart: the sources of the constructed shape.
const char* const kDocument = R"({
  "p1": {"kind": "page", "width": 800, "height": 600, "order": 0},
  "a": {"kind": "rect", "page": "p1", "x": 0, "y": 0, "width": 100, "height": 100, "order": 1},
  "b": {"kind": "rect", "page": "p1", "x": 50, "y": 50, "width": 100, "height": 100, "order": 2},
  "c": {"kind": "rect", "page": "p1", "x": 300, "y": 0, "width": 100, "height": 100, "order": 3}
})";

// Stands in for the real renderer with a white image of region size times scale. Each side is at
// least one pixel, because a QImage with a zero side is null.
InteractionRenderer::Composer plainComposer()
{
    return [](const InteractionFrame& frame) -> std::optional<QImage> {
        const QRectF region = frame.region.value_or(QRectF(0, 0, 1, 1));
        QImage image(std::max(1, int(region.width() * frame.scale)), std::max(1, int(region.height() * frame.scale)),
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        return image;
    };
}

// A missing or non-numeric key reads as 0, so an expected 0 does not prove that the key exists.
double value(const QJsonObject& node, const char* key) { return node.value(QLatin1StringView(key)).toDouble(); }

// Members are initialised in declaration order, and the order matters: the global services are
// saved before registerVectorEditing() runs, and the model is built after it. The view is declared
// after the model it points to, so it is destroyed first.
struct Operands {
    // The model asks the canvas feature about constructed shapes.
    ShapeEditing* savedShapes = EditorServices::shapeEditing();
    ContextMenuFeatures* savedMenu = EditingServices::contextMenuFeatures();
    // The comma expression lets the registration run as a member initialiser, between saving the
    // services and building the model; the stored 0 is not used.
    int registered = (registerVectorEditing(), 0);
    EditorModel model{documentFile(kDocument)};
    CanvasView view{plainComposer()};
    QString owner;

    explicit Operands(std::initializer_list<const char*> sources = {"a", "b"}, Construction op = Construction::unite,
                      std::optional<qint64> regions = std::nullopt)
    {
        view.resize(900, 700);
        model.choosePage(QStringLiteral("p1"), false);
        view.setModel(&model);
        view.synchronise();
        // Zoom 1 makes page distances equal view distances, so the drags in the tests can be read
        // directly as page units.
        view.setZoom(1, QPointF(0, 0));
        // construct() works on the current selection and leaves the new shape selected, which is
        // how its id is obtained on the line that stores the owner.
        model.select(ids(sources));
        construct(model, op, 4, false, regions);
        owner = *model.selection();
        framesSettled(view);
        QCoreApplication::processEvents();
    }
    ~Operands()
    {
        // The services are global, so the earlier ones are put back for tests that run later in
        // the same process.
        EditorServices::setShapeEditing(savedShapes);
        EditingServices::setContextMenuFeatures(savedMenu);
    }
    void change(const QString& id, const char* key, const QJsonValue& to)
    {
        // Goes through the model's command path as an undoable step labelled "Change", which tells
        // it apart from the "Edit combined shape" step of operand edits.
        model.command(QJsonObject{
            {QStringLiteral("type"), QStringLiteral("transaction")},
            {QStringLiteral("label"), QStringLiteral("Change")},
            {QStringLiteral("changes"), QJsonArray{QJsonObject{{QStringLiteral("id"), id},
                                                               {QStringLiteral("key"), QString::fromLatin1(key)},
                                                               {QStringLiteral("value"), to}}}}});
    }
    // ASSERT_TRUE returns only from this helper; the calling test goes on after a failure.
    void edit(const char* source) { ASSERT_TRUE(editOperands(model, std::nullopt, QString::fromLatin1(source))); }
    QPointF at(double x, double y) const { return view.pageOrigin() + QPointF(x, y) * view.zoom(); }
    QPoint point(double x, double y) const { return at(x, y).toPoint(); }
    void press(QPointF p, Qt::KeyboardModifiers held = {})
    {
        QTest::mousePress(&view, Qt::LeftButton, held, p.toPoint());
    }
    // Rounded to whole view points as the presses are.
    void move(QPointF p, Qt::KeyboardModifiers held = {})
    {
        const QPointF at(p.toPoint());
        // A move changes no button, hence NoButton, while LeftButton in the held state marks it as
        // a drag.
        QMouseEvent event(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, held);
        QApplication::sendEvent(&view, &event);
    }
    void release(QPointF p, Qt::KeyboardModifiers held = {})
    {
        QTest::mouseRelease(&view, Qt::LeftButton, held, p.toPoint());
    }
    // Moves, lets the coalesced rebuild run, and reads the preview.
    QJsonObject dragTo(QPointF p, const char* id, Qt::KeyboardModifiers held = {})
    {
        move(p, held);
        QCoreApplication::processEvents();
        return model.previewValues().value(QString::fromLatin1(id));
    }
    QJsonObject node(const QString& id) const { return model.document().value(id).toObject(); }
    QJsonObject node(const char* id) const { return node(QString::fromLatin1(id)); }
    // Where a source's centre lies on the page now.
    QPointF shownCentre(const char* id) const
    {
        const QJsonObject n = node(id);
        const QPointF centre(value(n, "x") + value(n, "width") / 2, value(n, "y") + value(n, "height") / 2);
        // The stored x and y of a source are in the space of the construction, so the owner's
        // placement, read afresh here, maps them to the page.
        return ConstructionPlacement(node(owner)).transform.map(centre);
    }
    // The constructed shape's outline on the page (unscaled owners).
    QPainterPath shape() const
    {
        const QJsonObject n = node(owner);
        // The path is relative to the node's own corner, so it is shifted by x and y; rotation is
        // not applied.
        QPainterPath path = StrokeGeometry::path(n);
        path.translate(value(n, "x"), value(n, "y"));
        return path;
    }
};

} // namespace

TEST(OperandEditing, EnteringWithoutAPointEditsTheFrontSource)
{
    Operands o;
    // Starts from another tool so that the check for the select tool below proves a switch.
    o.model.setTool(EditorTool::rect);
    o.model.select(IdSet{o.owner});
    ASSERT_TRUE(editOperands(o.model, std::nullopt, std::nullopt));
    EXPECT_EQ(o.model.editingOperand(), QStringLiteral("b"));
    EXPECT_EQ(o.model.tool(), EditorTool::select);
    EXPECT_TRUE(o.model.showSidebar());

    o.model.select(ids({"c"}));
    EXPECT_FALSE(editOperands(o.model, std::nullopt, std::nullopt)) << "a plain shape has no operands";
}

TEST(OperandEditing, ADoubleClickEditsTheOperandUnderThePointerAndShowsTheOverlay)
{
    Operands o;
    // With nothing selected, the double click has to select the owner as well as enter its
    // operand. The point (20, 20) lies only in a, since b starts at 50.
    o.model.select(IdSet{});
    o.view.pointerDown(o.at(20, 20), {}, 2);
    EXPECT_EQ(o.model.selectionIDs(), IdSet{o.owner});
    EXPECT_EQ(o.model.editingOperand(), QStringLiteral("a"));

    // Brings the overlay up to date with the new editing state before its layers are inspected.
    o.view.presentViewport();
    const OverlayLayer* layer = o.view.overlay().find(QStringLiteral("operands"));
    ASSERT_TRUE(layer && layer->visible());
    EXPECT_EQ(o.view.overlay().children().back().get(), layer) << "above every other overlay";
    const OverlayLayer* active = layer->find(QStringLiteral("active"));
    const OverlayLayer* others = layer->find(QStringLiteral("others"));
    ASSERT_TRUE(active && others);
    EXPECT_EQ(active->path().boundingRect(), QRectF(o.at(0, 0), QSizeF(100, 100)));
    EXPECT_EQ(others->path().boundingRect(), QRectF(o.at(50, 50), QSizeF(100, 100)));
    EXPECT_EQ(others->dash(), (QList<qreal>{4, 3}));
    // The handles reach 4 view points past each edge of a: from -4 to 104, or 108 across.
    EXPECT_EQ(layer->find(QStringLiteral("handles"))->path().boundingRect(), QRectF(o.at(-4, -4), QSizeF(108, 108)));

    OverlayLayer alone;
    OperandOverlay::update(alone, o.model, QPointF(0, 0), 1);
    EXPECT_TRUE(alone.visible());
    o.model.setInterfaceHidden(true);
    OperandOverlay::update(alone, o.model, QPointF(0, 0), 1);
    EXPECT_FALSE(alone.visible()) << "nothing of the interface shows";
    // Shows the interface again, so that the next hiding can come only from there being no edited
    // operand.
    o.model.setInterfaceHidden(false);
    o.model.setEditingOperand(std::nullopt);
    OperandOverlay::update(alone, o.model, QPointF(0, 0), 1);
    EXPECT_FALSE(alone.visible());
}

TEST(OperandEditing, PressesGrabAHandleSwitchOperandsOrEndTheEditing)
{
    Operands o;
    o.edit("b");
    // The corner of b lies over a: the handle wins.
    o.press(o.at(54, 53));
    ASSERT_TRUE(operandDrag(o.model));
    EXPECT_EQ(operandDrag(o.model)->handle, FrameHandle::nw);
    const QJsonObject resized = o.dragTo(o.at(34, 33), "b");
    // The drag is relative to the press: 20 to the left takes the edge from 50 to 30, not to the
    // pointer's 34. The right edge stays at 150, so the width becomes 120.
    EXPECT_DOUBLE_EQ(value(resized, "x"), 30);
    EXPECT_DOUBLE_EQ(value(resized, "width"), 120);
    o.release(o.at(34, 33));
    EXPECT_EQ(o.model.undoLabel(), QStringLiteral("Edit combined shape"));
    EXPECT_DOUBLE_EQ(value(o.node("b"), "x"), 30);

    // Here only a is hit, because b now starts at 30. One press both switches the operand and
    // begins a move.
    o.press(o.at(10, 10));
    EXPECT_EQ(o.model.editingOperand(), QStringLiteral("a"));
    ASSERT_TRUE(operandDrag(o.model));
    EXPECT_FALSE(operandDrag(o.model)->handle) << "a move";
    o.release(o.at(10, 10));

    // Outside both operands, a press leaves the editing.
    o.press(o.at(600, 500));
    EXPECT_FALSE(o.model.editingOperand());
    EXPECT_FALSE(operandDrag(o.model));
}

TEST(OperandEditing, OverlappingOperandsPreferTheEditedOneThenTheLaterOne)
{
    Operands o({"a", "b", "c"});
    // Points are page coordinates. At (75, 75) a and b overlap: the edited one wins, and with c
    // edited, which is not there, the later source b does. At (200, 50) there is a gap between b,
    // ending at 150, and c, starting at 300.
    const struct {
        const char* edited;
        QPointF point;
        std::optional<QString> expected;
    } cases[] = {
        {"a", {75, 75}, QStringLiteral("a")}, {"b", {75, 75}, QStringLiteral("b")},
        {"c", {75, 75}, QStringLiteral("b")}, {"c", {20, 20}, QStringLiteral("a")},
        {"a", {200, 50}, std::nullopt},
    };
    for (const auto& c : cases) {
        o.edit(c.edited);
        EXPECT_EQ(operandAt(o.model, c.point), c.expected) << c.edited << " at " << c.point.x();
    }
}

TEST(OperandEditing, ShiftKeepsOneAxisAndAltResizesAboutTheCentre)
{
    Operands o;
    o.edit("b");
    o.press(o.at(120, 120));
    // The pointer moves 30 across and 6 down; Shift keeps the larger part, so x goes from 50 to 80
    // and y stays.
    const QJsonObject moved = o.dragTo(o.at(150, 126), "b", Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(value(moved, "x"), 80);
    EXPECT_DOUBLE_EQ(value(moved, "y"), 50);
    o.release(o.at(150, 126), Qt::ShiftModifier);

    // After the move b spans 80 to 180 and 50 to 150, so this press is 2 points inside its lower
    // right corner.
    o.press(o.at(178, 148));
    ASSERT_TRUE(operandDrag(o.model));
    ASSERT_EQ(operandDrag(o.model)->handle, FrameHandle::se);
    // With Alt the opposite side moves as well: 10 outwards on each side makes 100 into 120 and
    // shifts the corner from (80, 50) to (70, 40).
    const QJsonObject grown = o.dragTo(o.at(188, 158), "b", Qt::AltModifier);
    EXPECT_DOUBLE_EQ(value(grown, "x"), 70);
    EXPECT_DOUBLE_EQ(value(grown, "y"), 40);
    EXPECT_DOUBLE_EQ(value(grown, "width"), 120);
    EXPECT_DOUBLE_EQ(value(grown, "height"), 120);
}

TEST(OperandEditing, AnOwnerScaledTwiceMovesTheOperandHalfAsFar)
{
    Operands o;
    // The union of a and b is 150 wide and high, so 300 draws the sources at twice their size. The
    // page point (250, 250) is therefore (125, 125) among the sources, inside b.
    o.change(o.owner, "width", 300);
    o.change(o.owner, "height", 300);
    o.edit("b");
    o.press(o.at(250, 250));
    const QJsonObject moved = o.dragTo(o.at(260, 250), "b");
    // Ten page units are five source units. The right edge of b moves from 150 to 155, which at
    // scale 2 makes the shape 310 wide.
    EXPECT_DOUBLE_EQ(value(moved, "x"), 55);
    const QJsonObject shape = o.model.previewValues().value(o.owner);
    EXPECT_NEAR(value(shape, "width"), 310, 0.01) << "the shape follows the pointer";
    EXPECT_NEAR(value(shape, "x"), 0, 0.01);
    o.release(o.at(260, 250));
    EXPECT_DOUBLE_EQ(value(o.node("b"), "x"), 55);
    EXPECT_NEAR(value(o.node(o.owner), "width"), 310, 0.01);
}

// The step is given in page directions, so it has to be turned into the owner's rotated space
// before it changes b. Comparing centres on the page also takes in what the rebuild does to the
// owner's placement.
TEST(OperandEditing, ANudgeOfARotatedOwnerMovesTheOperandRightOnThePage)
{
    Operands o;
    o.change(o.owner, "rotation", 90);
    o.edit("b");
    const QPointF before = o.shownCentre("b");
    nudgeOperand(o.model, 1, 0);
    EXPECT_EQ(o.model.undoLabel(), QStringLiteral("Edit combined shape"));
    const QPointF after = o.shownCentre("b");
    EXPECT_NEAR(after.x() - before.x(), 1, 1e-6);
    EXPECT_NEAR(after.y() - before.y(), 0, 1e-6);
}

TEST(OperandEditing, AFailingRebuildHidesTheShapeAndCommitsNothing)
{
    Operands o({"a", "b"}, Construction::intersection);
    o.edit("b");
    // Read after editing has begun, so a later difference could come only from the drag.
    const int revision = o.model.revision();
    o.press(o.at(120, 120));
    const QJsonObject shape = [&] {
        // Moves b by 400 to x = 450, where it no longer meets a, so the intersection is empty.
        o.dragTo(o.at(520, 520), "b");
        return o.model.previewValues().value(o.owner);
    }();
    // The shape preview holds nothing but zero opacity, while b itself still follows the pointer.
    EXPECT_EQ(shape, (QJsonObject{{QStringLiteral("opacity"), 0}}));
    EXPECT_DOUBLE_EQ(value(o.model.previewValues().value(QStringLiteral("b")), "x"), 450);
    o.release(o.at(520, 520));
    EXPECT_EQ(o.model.revision(), revision);
    EXPECT_DOUBLE_EQ(value(o.node("b"), "x"), 50);
    // The release also clears the previews, so the hidden shape shows again as stored.
    EXPECT_TRUE(o.model.previewValues().isEmpty());
}

TEST(OperandEditing, AnEditDuringTheDragDropsIt)
{
    Operands o;
    o.edit("b");
    o.press(o.at(120, 120));
    o.dragTo(o.at(130, 120), "b");
    // Commits an unrelated change of the owner in mid-drag. The release must then add no step, so
    // "Change" stays the latest undo label and b keeps its old x.
    o.change(o.owner, "name", QStringLiteral("Renamed elsewhere"));
    o.release(o.at(130, 120));
    EXPECT_EQ(o.model.undoLabel(), QStringLiteral("Change"));
    EXPECT_DOUBLE_EQ(value(o.node("b"), "x"), 50);
}

TEST(OperandEditing, OneUndoRestoresTheOperandAndTheShape)
{
    Operands o;
    o.edit("b");
    const QJsonObject shapeBefore = o.node(o.owner);
    o.press(o.at(120, 120));
    o.dragTo(o.at(150, 120), "b");
    o.release(o.at(150, 120));
    ASSERT_EQ(o.model.undoLabel(), QStringLiteral("Edit combined shape"));
    EXPECT_DOUBLE_EQ(value(o.node("b"), "x"), 80);
    // With b moved to 80, the union spans 0 to 180.
    EXPECT_NEAR(value(o.node(o.owner), "width"), 180, 0.01);
    o.model.undo();
    EXPECT_DOUBLE_EQ(value(o.node("b"), "x"), 50);
    EXPECT_EQ(o.node(o.owner).value(QLatin1StringView("path")), shapeBefore.value(QLatin1StringView("path")));
    // Undo brings back the stored number, so exact equality holds here, unlike the tolerance used
    // for a rebuilt shape.
    EXPECT_EQ(value(o.node(o.owner), "width"), value(shapeBefore, "width"));
}

TEST(OperandEditing, AShapeBuilderOwnerRebuildsWithItsStoredRegions)
{
    // Only the part of a that b does not cover.
    Operands o({"a", "b"}, Construction::unite, 1);
    EXPECT_FALSE(o.shape().contains(QPointF(75, 75)));
    o.edit("b");
    // Moves b to (80, 80): the point (75, 75) is now in a alone, whereas (95, 95) falls into the
    // new overlap and stays out. The stored mask is still 1 afterwards.
    nudgeOperand(o.model, 30, 30);
    EXPECT_TRUE(o.shape().contains(QPointF(75, 75))) << "b no longer covers it";
    EXPECT_FALSE(o.shape().contains(QPointF(95, 95)));
    EXPECT_EQ(value(o.node(o.owner), "constructionRegions"), 1);

    // A stored mask beyond every piece keeps them all.
    o.change(o.owner, "constructionRegions", 1e40);
    o.edit("b");
    nudgeOperand(o.model, 0, 10);
    // Now b starts at (80, 90): (95, 95) is in the overlap and (150, 150) in b alone, two pieces
    // that the mask 1 left out.
    EXPECT_TRUE(o.shape().contains(QPointF(95, 95)));
    EXPECT_TRUE(o.shape().contains(QPointF(150, 150)));
}
