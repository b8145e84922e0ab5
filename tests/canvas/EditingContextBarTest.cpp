/*
 * Checks which editing strip the toolbar shows for a given editor state, and that its controls
 * write to the model and follow it. Each test loads the same small JSON document into an
 * EditorModel, changes the tool, selection or editing state, and then asks static functions such
 * as contents() and title(), or builds a bar for a toolbar edge and works its widgets. The
 * controls write to the model at once, while several tests let the event loop run before they read
 * a bar that was built before the change. The point actions also need path editing to be
 * registered, which just one test arranges.
 */
#include "canvas/EditingContextBar.h"
#include "canvas/PathPointControls.h"

#include "CanvasControlsTestSupport.h"
#include "model/ModelFixtures.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// "path" has no name, so its title has to come from its kind, while "named" has a name too long
// for the title label.
const char* const kDocument = R"({
  "p1": {"kind": "page", "width": 400, "height": 300, "order": 0},
  "path": {"kind": "path", "page": "p1", "x": 10, "y": 10, "width": 50, "height": 40, "order": 1},
  "named": {"kind": "path", "page": "p1", "name": "A rather long name for a path layer", "x": 10, "y": 10,
            "width": 50, "height": 40, "order": 2},
  "img": {"kind": "image", "page": "p1", "x": 100, "y": 100, "width": 50, "height": 40, "order": 3}
})";

using Contents = EditingContextBar::Contents;

// Replaces the anchor selection with {0, 0} up to {0, count - 1}. A count of 0 sets an empty set
// and so clears what an earlier call selected.
void anchors(EditorModel& model, int count)
{
    QSet<VectorAnchorSelection> set;
    for (int i = 0; i < count; ++i)
        set.insert({0, i});
    model.setVectorAnchors(set);
}

} // namespace

TEST(EditingContextBar, TheFirstCaseThatHoldsDecides)
{
    // The last row is a shape tool as well, yet gets no strip: star and polygon have counts to
    // set, the rectangle has none here.
    const struct {
        const char* name;
        std::function<void(EditorModel&)> setUp;
        Contents expected;
    } rows[] = {
        {"the select tool", [](EditorModel& m) { m.setSelectedPageID(std::nullopt); }, Contents::none},
        {"the whole page selected", [](EditorModel& m) { m.setSelectedPageID(QStringLiteral("p1")); }, Contents::page},
        {"an image cropped with the direct tool chosen",
         [](EditorModel& m) {
             // Two cases hold at once in this row. The direct tool alone gives points, as a later
             // row shows, so the result image proves that image editing is asked about first.
             m.setTool(EditorTool::direct);
             m.setEditingImageID(QStringLiteral("img"));
         },
         Contents::image},
        {"the pencil", [](EditorModel& m) { m.setTool(EditorTool::pencil); }, Contents::pencil},
        {"direct selection", [](EditorModel& m) { m.setTool(EditorTool::direct); }, Contents::points},
        {"the star", [](EditorModel& m) { m.setTool(EditorTool::star); }, Contents::shape},
        {"the polygon", [](EditorModel& m) { m.setTool(EditorTool::polygon); }, Contents::shape},
        {"the rectangle", [](EditorModel& m) { m.setTool(EditorTool::rect); }, Contents::none},
    };
    for (const auto& row : rows) {
        // A new model for each row, so that a tool or an editing ID left by one row cannot decide
        // the next.
        EditorModel model{documentFile(kDocument)};
        model.choosePage(QStringLiteral("p1"), false);
        // Runs after choosePage(), so the row has the last word on the page selection. The first
        // row clears it explicitly to reach none.
        row.setUp(model);
        EXPECT_EQ(EditingContextBar::contents(model), row.expected) << row.name;
    }
}

TEST(EditingContextBar, TheContextDecidesTheStrip)
{
    EditorModel model{documentFile(kDocument)};
    model.choosePage(QStringLiteral("p1"), false);
    model.setSelectedPageID(QStringLiteral("p1"));
    EXPECT_EQ(canvasToolContext(model), CanvasToolContext::page);
    model.setPreviewOriginal(true);
    EXPECT_EQ(canvasToolContext(model), CanvasToolContext::none) << "viewing without adjustments";
    // Put back before the next check, otherwise its none could come from the preview and would say
    // nothing about the role.
    model.setPreviewOriginal(false);
    auto viewer = std::make_shared<FakeConnection>();
    viewer->currentRole = QStringLiteral("viewer");
    model.setLive(viewer);
    EXPECT_EQ(canvasToolContext(model), CanvasToolContext::none) << "read-only";
    // Ends the read-only state. With the viewer still connected, the brush and text checks below
    // would run on a model that has no tool context.
    model.setLive(nullptr);

    model.setTool(EditorTool::pencil);
    EXPECT_TRUE(showsToolbarBrushControls(model));
    // The ID belongs to a path and not to a text node: the context follows the editing ID being
    // set, whatever the node's kind. It also wins over the pencil chosen just before.
    model.setEditingTextID(QStringLiteral("path"));
    EXPECT_EQ(canvasToolContext(model), CanvasToolContext::text);
    EXPECT_FALSE(showsToolbarBrushControls(model));
}

TEST(EditingContextBar, TitlesNameTheSelection)
{
    EditorModel model{documentFile(kDocument)};
    model.choosePage(QStringLiteral("p1"), false);
    model.setTool(EditorTool::direct);
    model.select(std::optional<QString>(QStringLiteral("path")));
    EXPECT_EQ(EditingContextBar::title(model), QStringLiteral("Path"));
    model.select(std::optional<QString>(QStringLiteral("missing")));
    EXPECT_FALSE(EditingContextBar::title(model)) << "not in the document";
    model.setTool(EditorTool::select);
    model.select(std::optional<QString>(QStringLiteral("img")));
    // A selected image has no title of its own. It gets one when it is being edited, as the next
    // step shows.
    EXPECT_FALSE(EditingContextBar::title(model));
    model.setEditingImageID(QStringLiteral("img"));
    EXPECT_EQ(EditingContextBar::title(model), QStringLiteral("Image"));

    // Image editing is asked about before the direct tool, so leaving it on would keep the bars
    // below on the image strip.
    model.setEditingImageID(std::nullopt);
    model.setTool(EditorTool::direct);
    model.select(std::optional<QString>(QStringLiteral("named")));
    for (CanvasToolbarEdge edge : {CanvasToolbarEdge::bottom, CanvasToolbarEdge::left}) {
        EditingContextBar bar(&model, edge);
        ASSERT_TRUE(bar.titleLabel());
        const QString shown = bar.titleLabel()->text();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << "cut in the middle";
        EXPECT_EQ(shown.count(u'\n'), edge == CanvasToolbarEdge::left ? 1 : 0);
        EXPECT_EQ(bar.titleLabel()->width(), edge == CanvasToolbarEdge::left ? 42 : 108);
        // The label shows a shortened name, so the tooltip is where the full one can still be
        // read.
        EXPECT_EQ(bar.titleLabel()->toolTip(), QStringLiteral("A rather long name for a path layer"));
    }
}

TEST(EditingContextBar, StarAndPolygonCounts)
{
    EditorModel model{documentFile(kDocument)};
    model.setTool(EditorTool::polygon);
    EditingContextBar bar(&model, CanvasToolbarEdge::bottom);
    ASSERT_TRUE(bar.sidesField());
    EXPECT_FALSE(bar.innerRatioSlider()) << "the polygon has no inset";
    EXPECT_EQ(bar.sidesField()->minimum(), 3);
    EXPECT_EQ(bar.sidesField()->maximum(), 100);
    // 1 is below the minimum, so the field holds 3 and the model must read 3 as well.
    bar.sidesField()->setValue(1);
    EXPECT_EQ(model.shapeSides(), 3);
    bar.sidesField()->setValue(8);
    EXPECT_EQ(model.polygonSides(), 8);

    model.setTool(EditorTool::star);
    // The same bar lives through the change of tool. Its fields are fetched again afterwards and
    // not kept in variables, because the controls for the star are not those for the polygon.
    QCoreApplication::processEvents();
    ASSERT_TRUE(bar.innerRatioSlider());
    EXPECT_EQ(bar.innerRatioSlider()->accessibleName(), QStringLiteral("Star inner radius"));
    EXPECT_EQ(bar.sidesField()->value(), model.starPoints());
    // The slider counts whole hundredths: 95 becomes the ratio 0.95.
    bar.innerRatioSlider()->setValue(95);
    EXPECT_DOUBLE_EQ(model.shapeInnerRatio(), 0.95);
    // The upper bound works like the lower one: 200 is held at 100.
    bar.sidesField()->setValue(200);
    EXPECT_EQ(model.starPoints(), 100);
}

TEST(EditingContextBar, CropTargetAndDone)
{
    EditorModel model{documentFile(kDocument)};
    model.choosePage(QStringLiteral("p1"), false);
    model.select(std::optional<QString>(QStringLiteral("img")));
    model.setEditingImageID(QStringLiteral("img"));
    for (CanvasToolbarEdge edge : {CanvasToolbarEdge::left, CanvasToolbarEdge::top}) {
        EditingContextBar bar(&model, edge);
        ASSERT_EQ(bar.shown(), Contents::image);
        // The argument picks the crop target: true is the button that makes the crop move the
        // frame, false the one that turns this off.
        QAbstractButton* frame = bar.cropButton(true);
        ASSERT_TRUE(frame);
        if (edge == CanvasToolbarEdge::left)
            EXPECT_EQ(frame->size(), QSize(36, 36));
        else
            EXPECT_EQ(frame->parentWidget()->width(), 210);
        EXPECT_TRUE(bar.cropButton(false)->isChecked());
        frame->click();
        EXPECT_TRUE(model.cropMovesFrame());
        QCoreApplication::processEvents();
        // The pointer fetched before the click is used again after events have run, so a change of
        // target has to update the buttons in place and must not rebuild them.
        EXPECT_TRUE(frame->isChecked());
        // Also puts the model back for the second pass, which expects the false button to be
        // checked at the start.
        bar.cropButton(false)->click();
        EXPECT_FALSE(model.cropMovesFrame());
    }
    EditingContextBar bar(&model, CanvasToolbarEdge::bottom);
    // Done ends the editing in the model directly; the bar is read after events have run and is
    // then empty.
    bar.doneButton()->click();
    EXPECT_FALSE(model.editingImageID());
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.shown(), Contents::none);
}

TEST(PathPointControls, ActionLabelsFollowTheAnchorCount)
{
    // Is passed to nothing, yet records the actions triggered below. Declared first, it exists
    // before the menus are filled and outlives the model and the controls.
    RecordingFeatures features;
    EditorModel model{documentFile(kDocument)};
    const struct {
        int anchors;
        // Texts of the enabled actions in menu order; the comparison is for the whole list, so a
        // moved action fails too. The smooth label is looked up separately because with 0 anchors
        // it is present but disabled.
        QStringList enabled;
        const char* smooth;
    } rows[] = {
        {0, {QStringLiteral("Select All Points")}, "Smooth Point"},
        {1,
         {QStringLiteral("Select All Points"), QStringLiteral("Smooth Point"), QStringLiteral("Corner Point"),
          QStringLiteral("Add Midpoint"), QStringLiteral("Break at Point"), QStringLiteral("Join Nearest Endpoint"),
          QStringLiteral("Reverse Direction"), QStringLiteral("Delete Point")},
         "Smooth Point"},
        {3,
         {QStringLiteral("Select All Points"), QStringLiteral("Smooth Points"), QStringLiteral("Corner Points"),
          QStringLiteral("Reverse Direction"), QStringLiteral("Delete Points")},
         "Smooth Points"},
    };
    for (const auto& row : rows) {
        anchors(model, row.anchors);
        QMenu menu;
        PathPointControls::fillActions(&menu, &model);
        QStringList enabled;
        for (QAction* action : menu.actions())
            if (!action->isSeparator() && action->isEnabled())
                enabled << action->text();
        EXPECT_EQ(enabled, row.enabled) << row.anchors;
        EXPECT_TRUE(item(menu, QString::fromLatin1(row.smooth)));
    }
    // The model still has the 3 anchors of the last row, hence the plural label here and the "3
    // points selected" below.
    QMenu menu;
    PathPointControls::fillActions(&menu, &model);
    item(menu, QStringLiteral("Smooth Points"))->trigger();
    item(menu, QStringLiteral("Select All Points"))->trigger();
    EXPECT_EQ(features.calls, (QStringList{QStringLiteral("smooth"), QStringLiteral("select all")}));

    PathPointControls controls(&model, CanvasToolbarEdge::bottom);
    EXPECT_EQ(controls.actionsButton()->accessibleDescription(), QStringLiteral("3 points selected"));
    anchors(model, 0);
    // Read with no event processing in between: the description follows the anchors at once.
    EXPECT_EQ(controls.actionsButton()->accessibleDescription(), QStringLiteral("0 points selected"));
}

TEST(PathPointControls, TheModeControlFollowsTheEdge)
{
    EditorModel model{documentFile(kDocument)};
    // A horizontal bar has room for a combo box with all modes; the vertical one below uses a
    // button with a menu instead.
    PathPointControls row(&model, CanvasToolbarEdge::bottom);
    ASSERT_TRUE(row.modePicker());
    EXPECT_FALSE(row.modeButton());
    EXPECT_FALSE(row.actionsButton()) << "no path editing registered: no actions";
    EXPECT_EQ(row.modePicker()->count(), 5);

    PathPointControls column(&model, CanvasToolbarEdge::right);
    ASSERT_TRUE(column.modeButton());
    EXPECT_FALSE(column.modePicker());
    EXPECT_EQ(column.modeButton()->size(), QSize(36, 32));

    anchors(model, 2);
    // The anchors are set before the mode, so this shows what a change of mode does to them:
    // "multi" keeps both, while "add" further down clears them.
    model.setVectorPointMode(QStringLiteral("multi"));
    EXPECT_EQ(row.modePicker()->currentText(), QStringLiteral("Select Multiple"));
    EXPECT_EQ(model.vectorAnchors().size(), 2) << "moving modes keep the anchors";
    QAction* add = item(*column.modeButton()->menu(), QStringLiteral("Add Point"));
    ASSERT_TRUE(add);
    add->trigger();
    EXPECT_EQ(model.vectorPointMode(), QStringLiteral("add"));
    EXPECT_TRUE(model.vectorAnchors().isEmpty());
    // The action is the one fetched before the trigger, so the menu keeps its actions and moves
    // the check mark.
    EXPECT_TRUE(add->isChecked());
    EXPECT_EQ(PathPointControls::pointSymbol(QStringLiteral("add")), QStringLiteral("plus"));
    EXPECT_EQ(PathPointControls::pointSymbol(QStringLiteral("multi")), QStringLiteral("rectangle.dashed"));
    EXPECT_EQ(PathPointControls::pointSymbol(QStringLiteral("odd")), QStringLiteral("cursorarrow"));

    model.setTool(EditorTool::direct);
    EditingContextBar bar(&model, CanvasToolbarEdge::bottom);
    ASSERT_EQ(bar.shown(), Contents::points);
    // Done leaves point editing completely: the mode goes from "add" back to "move" and the tool
    // from direct to select.
    bar.doneButton()->click();
    EXPECT_EQ(model.vectorPointMode(), QStringLiteral("move"));
    EXPECT_EQ(model.tool(), EditorTool::select);
}
