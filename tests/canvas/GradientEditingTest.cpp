/*
 * Works the gradient editor through the canvas as a user would, with the G key, presses, drags,
 * Delete, Return and Escape, and then reads the document, the undo label and the overlay. The
 * usual order is select, press G, then touch handles or stops. A press on a handle starts a drag,
 * moves change just the model's preview values, and the release or Return writes them as one undo
 * step. The tests call refresh() before they look at the canvas overlay. The two tests at the end
 * leave the canvas out and give nodes directly to a GradientOverlay.
 */
#include "canvas/CanvasView.h"

#include "HandleCanvasSupport.h"
#include "canvas/GradientEditing.h"
#include "model/ModelFixtures.h"
#include "vector/GradientStops.h"

#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

using L1 = QLatin1StringView;

// "r" is a plain 100 × 100 rectangle at (100, 100); the others are what G refuses.
const char* const kDocument = R"({
  "p1": {"kind": "page", "width": 600, "height": 500, "order": 0},
  "r": {"kind": "rect", "page": "p1", "x": 100, "y": 100, "width": 100, "height": 100, "order": 1, "fill": "#FF0000"},
  "radial": {"kind": "rect", "page": "p1", "x": 300, "y": 100, "width": 100, "height": 100, "order": 2,
             "gradientType": "radial", "fillEnabled": false},
  "turned": {"kind": "rect", "page": "p1", "x": 100, "y": 300, "width": 100, "height": 100, "order": 3,
             "rotation": 90, "gradientType": "linear"},
  "three": {"kind": "rect", "page": "p1", "x": 300, "y": 300, "width": 100, "height": 100, "order": 4,
            "gradientType": "linear", "gradientStops":
            "[{\"id\":\"a\",\"position\":0,\"color\":\"#000000\",\"opacity\":1},{\"id\":\"b\",\"position\":0.5,\"color\":\"#FF0000\",\"opacity\":1},{\"id\":\"c\",\"position\":1,\"color\":\"#FFFFFF\",\"opacity\":1}]"},
  "g": {"kind": "rect", "page": "p1", "isGroup": true, "x": 0, "y": 0, "width": 10, "height": 10, "order": 5},
  "frame": {"kind": "rect", "page": "p1", "isFrame": true, "x": 450, "y": 0, "width": 100, "height": 100, "order": 6},
  "lockedFrame": {"kind": "rect", "page": "p1", "isFrame": true, "locked": true, "x": 450, "y": 200, "width": 100,
                  "height": 100, "order": 7},
  "inLocked": {"kind": "rect", "page": "p1", "parentFrame": "lockedFrame", "x": 460, "y": 210, "width": 20,
               "height": 20, "order": 8},
  "text": {"kind": "text", "page": "p1", "x": 0, "y": 400, "width": 50, "height": 20, "order": 9},
  "image": {"kind": "image", "page": "p1", "x": 60, "y": 400, "width": 50, "height": 20, "order": 10},
  "instance": {"kind": "rect", "page": "p1", "componentOwner": "main", "x": 120, "y": 400, "width": 20,
               "height": 20, "order": 11},
  "locked": {"kind": "rect", "page": "p1", "locked": true, "x": 160, "y": 400, "width": 20, "height": 20, "order": 12}
})";

struct Canvas : HandleCanvas {
    Canvas() : HandleCanvas(kDocument) { }
    void key(Qt::Key key) { QTest::keyClick(&view, key); }
    // Counts visible layers and not all of them, because the overlay keeps spare layers hidden
    // when a gradient has fewer stops than an earlier one.
    int shownStops()
    {
        int shown = 0;
        for (qsizetype i = 0; i < view.gradientOverlay().stopLayerCount(); ++i)
            shown += view.gradientOverlay().stopLayer(i).visible();
        return shown;
    }
};

} // namespace

TEST(GradientEditing, GOnAPlainRectangleAppliesALinearGradientAndShowsTheDefaultStops)
{
    Canvas canvas;
    canvas.select("r");
    canvas.key(Qt::Key_G);
    const QJsonObject node = canvas.node("r");
    EXPECT_EQ(node.value(L1("gradientType")).toString(), u"linear");
    EXPECT_TRUE(node.value(L1("fillEnabled")).toBool());
    EXPECT_EQ(canvas.model.undoLabel(), u"Apply gradient");
    EXPECT_EQ(canvas.model.editingGradientID(), QStringLiteral("r"));
    EXPECT_EQ(activeGradientID(canvas.model), QStringLiteral("r"));
    // The key changes the model; the overlay is brought up to date here before its layers are
    // read.
    canvas.refresh();
    EXPECT_TRUE(canvas.view.gradientOverlay().root().visible());
    EXPECT_EQ(canvas.shownStops(), 2);
    // Two circles of 13 path elements each and the centre's square of 5.
    EXPECT_EQ(canvas.view.gradientOverlay().handles().path().elementCount(), 31);
    // The fixture gives "r" no stops, so these two are the defaults, built from its fill.
    const QList<GradientStops::GradientStop> stops = GradientStops::read(node);
    ASSERT_EQ(stops.size(), 2);
    EXPECT_EQ(stops.first().color, u"#FF0000") << "the default stops start at the fill colour";
}

TEST(GradientEditing, GOnARadialRectangleWithItsFillOffSwitchesTheFillOnAndKeepsRadial)
{
    Canvas canvas;
    canvas.select("radial");
    canvas.key(Qt::Key_G);
    EXPECT_TRUE(canvas.node("radial").value(L1("fillEnabled")).toBool());
    EXPECT_EQ(canvas.node("radial").value(L1("gradientType")).toString(), u"radial");
    canvas.refresh();
    // A radial editor shows its circle and no centre square.
    const QRectF line = canvas.view.gradientOverlay().line().path().boundingRect();
    // For this 100 × 100 box the radius is 50, so the circle is 100 wide.
    EXPECT_NEAR(line.width(), 100, 1e-6) << "the circle through the end, of radius max(w, h) / 2";
    // Two circles of 13 path elements each, and no square.
    EXPECT_EQ(canvas.view.gradientOverlay().handles().path().elementCount(), 26);
}

TEST(GradientEditing, GDoesNothingOnWhatCannotTakeAGradient)
{
    // "inLocked" is not locked itself, its parent frame is. "r" and "radial" are each accepted
    // alone in the tests above, so the last entry is refused for being two nodes.
    const std::vector<std::vector<const char*>> selections = {{"g"},        {"frame"},  {"text"},     {"image"},
                                                              {"instance"}, {"locked"}, {"inLocked"}, {"r", "radial"}};
    for (const auto& selection : selections) {
        Canvas canvas;
        IdSet ids;
        for (const char* id : selection)
            ids.insert(QString::fromLatin1(id));
        canvas.model.select(ids);
        // Taken after the selection, so a difference later on can come just from the gradient
        // command.
        const int revision = canvas.model.revision();
        // Tries both ways in, the function itself and the key. Neither may write to the document
        // or start editing.
        EXPECT_FALSE(editShapeGradient(canvas.model)) << selection.front();
        canvas.key(Qt::Key_G);
        EXPECT_EQ(canvas.model.revision(), revision) << selection.front();
        EXPECT_FALSE(canvas.model.editingGradientID()) << selection.front();
    }
}

TEST(GradientEditing, GOnAnExistingGradientOnlyStartsEditing)
{
    Canvas canvas;
    canvas.select("turned");
    // "turned" already has a linear gradient and its fill is not switched off, so G has nothing to
    // write and must not leave an empty undo step.
    const int revision = canvas.model.revision();
    canvas.key(Qt::Key_G);
    EXPECT_EQ(canvas.model.revision(), revision);
    EXPECT_FALSE(canvas.model.canUndo());
    EXPECT_EQ(activeGradientID(canvas.model), QStringLiteral("turned"));
}

TEST(GradientEditing, ADoubleClickHalfwayAlongTheLineAddsASampledSelectedStop)
{
    Canvas canvas;
    canvas.select("three");
    canvas.key(Qt::Key_G);
    // Two stops: drop the middle one first.
    canvas.model.setSelectedGradientStopID(QStringLiteral("b"));
    // The fixture already has a stop at 0.5, where the new one is to go. Removing it leaves black
    // at 0 and white at 1.
    canvas.key(Qt::Key_Backspace);
    const QList<GradientStops::GradientStop> before = GradientStops::read(canvas.node("three"));
    ASSERT_EQ(before.size(), 2);
    // The default linear gradient runs down the middle of the box.
    canvas.view.pointerDown(canvas.at(350, 350), {}, 1);
    // A double click arrives as two presses, with the counts 1 and 2. The first press and release
    // must not add a stop of their own, or there would be four in the end.
    canvas.view.pointerUp(canvas.at(350, 350), {});
    canvas.view.pointerDown(canvas.at(350, 350), {}, 2);
    canvas.view.pointerUp(canvas.at(350, 350), {});
    const QList<GradientStops::GradientStop> after = GradientStops::read(canvas.node("three"));
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(canvas.model.undoLabel(), u"Add gradient stop");
    // The stops are in order of position, so the new one lies between the two old ones. The box
    // spans y 300 to 400, and 350 is halfway down the line: 0.5.
    const GradientStops::GradientStop& added = after.at(1);
    EXPECT_DOUBLE_EQ(added.position, 0.5);
    // Compared with a sample of the stops as they were before the click, so the new stop must take
    // the colour that was already visible there.
    EXPECT_EQ(added.color, GradientStops::sample(before, 0.5, added.id).color);
    EXPECT_NE(added.color, u"#000000");
    EXPECT_EQ(canvas.model.selectedGradientStopID(), added.id);
    EXPECT_EQ(added.id.size(), 36);
    EXPECT_EQ(added.id, added.id.toUpper());
}

TEST(GradientEditing, DeleteRemovesTheSelectedStopButKeepsTwoAndNeverTheShape)
{
    Canvas canvas;
    canvas.select("three");
    canvas.key(Qt::Key_G);
    canvas.model.setSelectedGradientStopID(QStringLiteral("b"));
    canvas.key(Qt::Key_Delete);
    QList<GradientStops::GradientStop> stops = GradientStops::read(canvas.node("three"));
    ASSERT_EQ(stops.size(), 2);
    // The removed stop was the selected one, so the selection has to move to a stop that still
    // exists.
    EXPECT_EQ(canvas.model.selectedGradientStopID(), QStringLiteral("a")) << "the first remaining stop";
    EXPECT_EQ(canvas.model.undoLabel(), u"Remove gradient stop");
    const int revision = canvas.model.revision();
    // A stop is still selected, but two is the least a gradient keeps. The key must then do
    // nothing at all, and above all not pass on to the command that deletes the selected shape.
    canvas.key(Qt::Key_Backspace);
    EXPECT_EQ(canvas.model.revision(), revision);
    EXPECT_TRUE(canvas.model.document().contains(QStringLiteral("three")));
    // A deleted node could also stay in the document with a flag, so being contained is not proof
    // enough.
    EXPECT_FALSE(flag(canvas.node("three"), L1("deleted")));
}

TEST(GradientEditing, ACentreDragOnATurnedNodeMovesTheCentreInItsOwnFrame)
{
    Canvas canvas;
    canvas.select("turned");
    canvas.key(Qt::Key_G);
    // The centre handle lies in the middle of the box: 100 + 50 and 300 + 50.
    canvas.view.pointerDown(canvas.at(150, 350), {}, 1);
    ASSERT_TRUE(canvas.view.gradientDrag());
    canvas.view.pointerDragged(canvas.at(160, 350), {});
    EXPECT_FALSE(canvas.node("turned").contains(L1("gradientCenterY"))) << "drags only preview";
    canvas.view.pointerUp(canvas.at(160, 350), {});
    const QJsonObject node = canvas.node("turned");
    // The node is turned by 90 degrees, so 10 to the right on the page is 10 upwards in its own
    // frame. Of a height of 100 that is 0.1, and the centre goes from 0.5 to 0.4 in y while x
    // stays.
    EXPECT_NEAR(number(node, L1("gradientCenterY"), 0.5), 0.4, 1e-9);
    EXPECT_NEAR(number(node, L1("gradientCenterX"), 0.5), 0.5, 1e-9);
    EXPECT_EQ(canvas.model.undoLabel(), u"Edit gradient");
    canvas.model.undo();
    EXPECT_FALSE(canvas.node("turned").contains(L1("gradientCenterY"))) << "one undo step";
}

TEST(GradientEditing, EscapeDuringADragChangesNothingAndReturnCommitsBothEndEditing)
{
    for (const bool commit : {false, true}) {
        Canvas canvas;
        canvas.select("turned");
        canvas.key(Qt::Key_G);
        // Taken before the drag, so that the commit is the one thing that can change it.
        const int revision = canvas.model.revision();
        canvas.view.pointerDown(canvas.at(150, 350), {}, 1);
        canvas.view.pointerDragged(canvas.at(160, 350), {});
        // The pointer is still down at this point. Both keys must end the drag, drop the preview
        // and leave editing; they differ just in whether the values are written first.
        canvas.key(commit ? Qt::Key_Return : Qt::Key_Escape);
        EXPECT_FALSE(canvas.view.gradientDrag()) << commit;
        EXPECT_FALSE(canvas.model.editingGradientID()) << commit;
        EXPECT_TRUE(canvas.model.previewValues().isEmpty()) << commit;
        EXPECT_EQ(canvas.model.revision() != revision, commit);
        EXPECT_EQ(canvas.node("turned").contains(L1("gradientCenterY")), commit);
        // The release still arrives after the key has ended the drag, and must neither commit the
        // cancelled values nor undo the committed ones.
        canvas.view.pointerUp(canvas.at(160, 350), {});
        EXPECT_EQ(canvas.node("turned").contains(L1("gradientCenterY")), commit) << "the release does nothing more";
    }
}

TEST(GradientEditing, AChangeOfTheNodeUnderADragCancelsIt)
{
    Canvas canvas;
    canvas.select("turned");
    canvas.key(Qt::Key_G);
    canvas.view.pointerDown(canvas.at(150, 350), {}, 1);
    canvas.view.pointerDragged(canvas.at(155, 350), {});
    // Makes sure there is a preview to lose; without one the check after the change would pass for
    // nothing.
    ASSERT_FALSE(canvas.model.previewValues().isEmpty());
    // Changes the box while the drag is running. The drag started from the old width, so its
    // values no longer fit the node.
    canvas.model.patch({{QStringLiteral("width"), 120}}, QStringLiteral("turned"), QStringLiteral("Resize"));
    // The preview is checked after one more move, which must not bring it back for the changed
    // node.
    canvas.view.pointerDragged(canvas.at(160, 350), {});
    EXPECT_TRUE(canvas.model.previewValues().isEmpty());
    canvas.view.pointerUp(canvas.at(160, 350), {});
    EXPECT_FALSE(canvas.node("turned").contains(L1("gradientCenterY")));
    // The resize is still the latest step, so the release has written nothing on top of it.
    EXPECT_EQ(canvas.model.undoLabel(), u"Resize");
}

TEST(GradientEditing, ADragSendsItsPreviewToCollaborators)
{
    Canvas canvas;
    auto connection = std::make_shared<FakeConnection>();
    connection->isHosted = false;
    canvas.model.setLive(connection);
    canvas.select("turned");
    canvas.key(Qt::Key_G);
    canvas.view.pointerDown(canvas.at(150, 350), {}, 1);
    // Drops what selecting, G and the press have sent, so a record found below comes from the
    // move.
    connection->records.clear();
    canvas.view.pointerDragged(canvas.at(160, 350), {});
    ASSERT_FALSE(connection->records.isEmpty());
    const QJsonObject preview = connection->records.last().value(L1("preview")).toObject();
    EXPECT_EQ(preview.value(L1("id")).toString(), u"turned");
    // The record carries the node's ID and the changed values, although the document itself is not
    // written until the release.
    EXPECT_TRUE(preview.value(L1("values")).toObject().contains(L1("gradientCenterY")));
    canvas.view.pointerUp(canvas.at(160, 350), {});
}

TEST(GradientEditing, ThePenToolHidesTheEditorWithoutEndingIt)
{
    Canvas canvas;
    canvas.select("turned");
    canvas.key(Qt::Key_G);
    canvas.refresh();
    EXPECT_TRUE(canvas.view.gradientOverlay().root().visible());
    canvas.model.setTool(EditorTool::pen);
    canvas.refresh();
    EXPECT_FALSE(canvas.view.gradientOverlay().root().visible());
    // The overlay is hidden by the tool alone. Because the editing ID stays, going back to the
    // select tool shows the editor again without another G.
    EXPECT_EQ(canvas.model.editingGradientID(), QStringLiteral("turned"));
    canvas.model.setTool(EditorTool::select);
    canvas.refresh();
    EXPECT_TRUE(canvas.view.gradientOverlay().root().visible());
}

TEST(GradientOverlay, MarkerLayersAreReusedAndExtraOnesHidden)
{
    // Declared before the overlay, which takes it by reference, so it is destroyed after it.
    OverlayLayer root;
    GradientOverlay overlay(root);
    QJsonObject node = json(R"({"kind": "rect", "x": 0, "y": 0, "width": 100, "height": 100,
                               "gradientType": "linear"})");
    QList<GradientStops::GradientStop> stops;
    // The divisor is a double on purpose: the positions are 0, 0.25, 0.5, 0.75 and 1, while an
    // integer division would put the first four at 0.
    for (int i = 0; i < 5; ++i)
        stops.append({QStringLiteral("s%1").arg(i), i / 4.0, QStringLiteral("#102030"), 0.5});
    node.insert(QStringLiteral("gradientStops"), GradientStops::encode(stops));
    // Places the node's origin at (10, 20) with scale 2. The line starts at the middle of the top
    // edge, x = 10 + 50 · 2 = 110, and is 100 · 2 = 200 long. The markers' distance of 16 is not
    // scaled, so the first one is centred at x = 94.
    overlay.update(node, QPointF(10, 20), 2, QStringLiteral("s1"));
    ASSERT_EQ(overlay.stopLayerCount(), 5);
    EXPECT_EQ(overlay.stopLayer(1).strokeColour(), QColor::fromRgbF(0.2f, 0.48f, 1.0f)) << "the selected stop";
    EXPECT_NE(overlay.stopLayer(0).strokeColour(), overlay.stopLayer(1).strokeColour());
    // The first marker: 16 screen points beside the start, clockwise from the direction (down).
    EXPECT_EQ(overlay.stopLayer(0).path().boundingRect().center(), QPointF(10 + 100 - 16, 20));
    EXPECT_NEAR(overlay.line().path().boundingRect().height(), 200, 1e-9);

    node.insert(QStringLiteral("gradientStops"), GradientStops::encode(stops.mid(0, 2)));
    overlay.update(node, QPointF(10, 20), 2, std::nullopt);
    ASSERT_EQ(overlay.stopLayerCount(), 5) << "never removed";
    EXPECT_TRUE(overlay.stopLayer(1).visible());
    // The layers of the three dropped stops are still there, so whoever goes through them must
    // look at visible() and not just at the count.
    EXPECT_FALSE(overlay.stopLayer(2).visible());
    EXPECT_FALSE(overlay.stopLayer(4).visible());

    // The node still has its gradient type and stops; a fill that is switched off is enough to
    // hide the whole editor.
    node.insert(QStringLiteral("fillEnabled"), false);
    overlay.update(node, QPointF(10, 20), 2, std::nullopt);
    EXPECT_FALSE(overlay.root().visible());
}

TEST(GradientOverlay, DefaultStopsFollowTheFillTheyComeFrom)
{
    OverlayLayer root;
    GradientOverlay overlay(root);
    QJsonObject node = json(R"({"kind": "rect", "x": 0, "y": 0, "width": 100, "height": 100,
                               "gradientType": "linear", "fill": "#FF0000"})");
    // Paints the layers into an image and reads one pixel of the first marker, so the test sees
    // the colour really drawn. The image starts transparent, so a marker that is missing or
    // elsewhere cannot pass for red or green.
    const auto startMarker = [&] {
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        root.paint(painter);
        painter.end();
        // 16 points beside the start of the line, which runs down the middle.
        return image.pixelColor(50 + 20 - 16, 20);
    };
    // With the origin at (20, 20) and scale 1 the line starts at x = 20 + 50 = 70, and the marker
    // beside it is centred at 54.
    overlay.update(node, QPointF(20, 20), 1, std::nullopt);
    EXPECT_EQ(startMarker(), QColor(Qt::red));
    // Changes just the fill; the node has no stops of its own before or after. An overlay that
    // redrew its markers on a change of the stored stops alone would still show red.
    node.insert(QStringLiteral("fill"), QStringLiteral("#00FF00"));
    overlay.update(node, QPointF(20, 20), 1, std::nullopt);
    EXPECT_EQ(startMarker(), QColor(Qt::green));
}
