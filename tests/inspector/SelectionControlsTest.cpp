// The arrange, alignment and shape column rules of the design inspector, on real
// selections of a model.
#include "inspector/AlignmentControls.h"
#include "inspector/SelectionArrangeControls.h"
#include "inspector/NumericField.h"
#include "inspector/ShapeStyleControls.h"
#include "canvas/GridPlacement.h"
#include "canvas/VectorEditing.h"
#include "model/FeatureState.h"
#include "model/EditingOperations.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QPushButton>
#include <QSlider>

#include "InspectorFixtures.h"

#include <QScopeGuard>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// The ids are what the tests below pass to select, so renaming a key means changing the tables
// too. "member" points at "group" through parentFrame and "instance" at "main" through
// componentID; without those links the rows for them would test plain layers.
const char* kArrangeLayers = R"({
  "plain": {"kind": "rect", "x": 0, "y": 0, "width": 10, "height": 10},
  "other": {"kind": "rect", "x": 20, "y": 0, "width": 10, "height": 10},
  "group": {"kind": "rect", "isFrame": true, "isGroup": true, "x": 0, "y": 40, "width": 30, "height": 10},
  "member": {"kind": "rect", "parentFrame": "group", "groupID": "G", "x": 0, "y": 40, "width": 10, "height": 10},
  "main": {"kind": "rect", "isFrame": true, "isGroup": true, "componentRole": "main", "x": 50, "y": 0, "width": 10, "height": 10},
  "instance": {"kind": "rect", "isFrame": true, "isGroup": true, "componentRole": "instance", "componentID": "main", "x": 70, "y": 0, "width": 10, "height": 10},
  "locked": {"kind": "rect", "locked": true, "x": 90, "y": 0, "width": 10, "height": 10}
})";

// Three units with gaps of 10 and 20 along x.
const char* kSpaced = R"({
  "a": {"kind": "rect", "x": 0, "y": 0, "width": 10, "height": 10},
  "b": {"kind": "rect", "x": 20, "y": 0, "width": 10, "height": 10},
  "c": {"kind": "rect", "x": 50, "y": 0, "width": 10, "height": 10}
})";

} // namespace

// One model serves the whole table, so a row passes only if select replaces the selection the row
// before it left.
TEST(SelectionArrange, ButtonsFollowTheSelection)
{
    using Enabled = SelectionArrange::Enabled;
    // The flags go by position, so a reordered Enabled would change their meaning without a
    // compile error. Read down the rows: the first is on for anything that can be edited, the
    // second needs two layers, the third needs a group or a layer in one, and the fourth goes off
    // as soon as a main component or instance is selected. The empty and the locked selection both
    // equal a default Enabled.
    const struct {
        IdSet selection;
        Enabled enabled;
    } cases[] = {
        {ids({}), {}},
        {ids({"locked"}), {}},
        {ids({"plain"}), {true, false, false, true}},
        {ids({"plain", "other"}), {true, true, false, true}},
        {ids({"group"}), {true, false, true, true}},
        {ids({"member"}), {true, false, true, true}},
        {ids({"main"}), {true, false, false, false}},
        {ids({"plain", "main"}), {true, true, false, false}},
        {ids({"instance"}), {true, false, false, false}},
    };
    EditorModel model(pageDocument(kArrangeLayers));
    for (const auto& c : cases) {
        model.select(c.selection);
        // The joined ids tell which row failed, since all rows share this one line.
        EXPECT_EQ(SelectionArrange::enabled(model), c.enabled)
            << QStringList(c.selection.begin(), c.selection.end()).join(u',').toStdString();
    }
}

// Zero and one unit give the default Rows. Two units turn on everything but the third flag, which
// needs a third unit because there must be something between the two ends to space out.
TEST(AlignmentControls, RowsByUnitCount)
{
    using Rows = AlignmentControls::Rows;
    EXPECT_EQ(AlignmentControls::rows(0), Rows{});
    EXPECT_EQ(AlignmentControls::rows(1), Rows{});
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into more macro arguments.
    EXPECT_EQ(AlignmentControls::rows(2), (Rows{true, true, false, true}));
    EXPECT_EQ(AlignmentControls::rows(3), (Rows{true, true, true, true}));

    // A group and a loose layer are two units, however many layers the group holds.
    EditorModel model(pageDocument(R"({
      "g": {"kind": "rect", "isFrame": true, "isGroup": true, "x": 0, "y": 0, "width": 30, "height": 10},
      "g1": {"kind": "rect", "parentFrame": "g", "x": 0, "y": 0, "width": 10, "height": 10},
      "g2": {"kind": "rect", "parentFrame": "g", "x": 20, "y": 0, "width": 10, "height": 10},
      "loose": {"kind": "rect", "x": 50, "y": 0, "width": 10, "height": 10}
    })"));
    model.select(ids({"g", "loose"}));
    // Four layers are on the page, but the selection counts as 2 units, so the third flag stays
    // off. Counting g1 and g2 as well would turn it on.
    EXPECT_EQ(AlignmentControls::rows(model.layoutUnits().size()), (Rows{true, true, false, true}));
}

TEST(AlignmentControls, GapsShowAndSetInThePageUnit)
{
    EditorModel model(pageDocument(kSpaced));
    model.select(ids({"a", "b", "c"}));
    AlignmentControls::GapField field = AlignmentControls::gapField(model, true);
    EXPECT_EQ(field.title, QStringLiteral("Horizontal gap"));
    // "a" ends at 10 and "b" starts at 20, a gap of 10; "b" ends at 30 and "c" starts at 50, a gap
    // of 20. They differ, so mixed is set and the value is a bare 0. A caller has to look at mixed
    // first, as 0 is also what touching layers would give.
    EXPECT_TRUE(field.mixed);
    EXPECT_EQ(field.value, 0);
    EXPECT_EQ(field.suffix, QStringLiteral("px"));

    // Positions follow from the first unit: "a" stays at 0, "b" goes to 0 + 10 + 15 = 25 and "c"
    // to 25 + 10 + 15 = 50. "c" ends where it began because 15 is the mean of the old gaps 10 and
    // 20.
    AlignmentControls::setGap(model, true, 15);
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Space horizontally"));
    EXPECT_EQ(storedValue(model, "a", "x").toDouble(), 0);
    EXPECT_EQ(storedValue(model, "b", "x").toDouble(), 25);
    EXPECT_EQ(storedValue(model, "c", "x").toDouble(), 50);
    // GapField is a snapshot held by value, so it has to be fetched again after the model changes.
    field = AlignmentControls::gapField(model, true);
    EXPECT_FALSE(field.mixed);
    EXPECT_EQ(field.value, 15);

    // Millimetres at two document units each: 20 units show as 10; 5 sets 10 units.
    EditorModel metric(documentFile(R"({
      "p": {"kind": "page", "width": 400, "height": 400, "pageUnit": "mm", "unitsPerMM": 2},
      "a": {"kind": "rect", "page": "p", "x": 0, "y": 0, "width": 10, "height": 10},
      "b": {"kind": "rect", "page": "p", "x": 30, "y": 0, "width": 10, "height": 10}
    })"));
    metric.select(ids({"a", "b"}));
    field = AlignmentControls::gapField(metric, true);
    EXPECT_EQ(field.value, 10);
    EXPECT_EQ(field.suffix, QStringLiteral("mm"));
    AlignmentControls::setGap(metric, true, 5);
    // "a" ends at 10 and the gap is 5 mm × 2 = 10 units, so "b" lands on 20. Writing the 5 without
    // converting it would give 15.
    EXPECT_EQ(storedValue(metric, "b", "x").toDouble(), 20);
}

TEST(AlignmentControls, ArrangeInGridOpensTheSheetForTwoUnitsOrMore)
{
    EditorModel model(pageDocument(kSpaced));
    AlignmentControlsView view(&model);
    model.select(ids({"a", "b"}));
    view.refresh();
    // Two units are enough for the button, so it is the missing sheet alone that hides it here.
    EXPECT_TRUE(view.arrangeInGrid()->isHidden()); // no grid sheet to open
    GridPlacement::setSheetAvailable(true);
    // The flag is set by a static call and not through this model, so it would carry over to later
    // tests in the same process. The guard turns it off again even when an ASSERT below leaves the
    // test early.
    const auto restore = qScopeGuard([] { GridPlacement::setSheetAvailable(false); });
    model.select(ids({"a"}));
    view.refresh();
    EXPECT_TRUE(view.arrangeInGrid()->isHidden());
    model.select(ids({"a", "b"}));
    view.refresh();
    ASSERT_FALSE(view.arrangeInGrid()->isHidden());
    EXPECT_EQ(view.arrangeInGrid()->text(), QStringLiteral("Arrange in Grid…"));
    view.arrangeInGrid()->click();
    // The click opens nothing in this test. It leaves a request in the model's GridPlacementState,
    // with one item for each of "a" and "b".
    const auto request = featureState<GridPlacementState>(model).gridRequest();
    // ASSERT and not EXPECT, because the next line dereferences the pointer.
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->items.size(), 2);
}

TEST(ShapeStyleControls, ColumnBySelection)
{
    using Column = ShapeStyleControls::Column;
    using Section = ShapeStyleControls::Section;
    EditorModel model(pageDocument(R"({
      "a-path": {"kind": "path", "path": "M 0 0 L 10 0 L 10 10 Z", "x": 0, "y": 0, "width": 10, "height": 10},
      "b-rect": {"kind": "rect", "x": 0, "y": 0, "width": 10, "height": 10},
      "c-rect": {"kind": "rect", "x": 0, "y": 0, "width": 10, "height": 10},
      "ellipse": {"kind": "ellipse", "x": 0, "y": 0, "width": 10, "height": 10},
      "frame": {"kind": "rect", "isFrame": true, "x": 0, "y": 0, "width": 10, "height": 10},
      "image": {"kind": "image", "x": 0, "y": 0, "width": 10, "height": 10},
      "text": {"kind": "text", "text": "Hi", "x": 0, "y": 0, "width": 10, "height": 10}
    })"));
    // The kind alone does not decide the section: "frame" is a rect too, but isFrame takes its
    // vector section away. Nor does the count: two rects give none, while a path together with a
    // rect still gives pathEditing. The flag in front is independent of the section, as the
    // ellipse has a section without it and the image has it without a section.
    const struct {
        IdSet selection;
        Column column;
    } cases[] = {
        {ids({"b-rect"}), {true, Section::vector}},
        {ids({"frame"}), {true, Section::none}},
        {ids({"ellipse"}), {false, Section::vector}},
        {ids({"image"}), {true, Section::none}},
        {ids({"b-rect", "c-rect"}), {true, Section::none}},
        {ids({"a-path", "b-rect"}), {true, Section::pathEditing}},
        {ids({"text"}), {false, Section::none}},
    };
    for (const auto& c : cases) {
        model.select(c.selection);
        EXPECT_EQ(ShapeStyleControls::column(model), c.column)
            << QStringList(c.selection.begin(), c.selection.end()).join(u',').toStdString();
    }
}

TEST(SelectionArrange, ButtonsCallTheModel)
{
    EditorModel model(pageDocument(kArrangeLayers));
    SelectionArrangeControls controls(&model);
    EXPECT_FALSE(controls.isEnabled()) << "nothing selected";
    model.select(ids({"plain", "other"}));
    // No refresh is called between select and this check, so the controls have to follow the
    // model's changes by themselves.
    EXPECT_TRUE(controls.isEnabled());
    EXPECT_FALSE(controls.button(QStringLiteral("Ungroup"))->isEnabled());
    // The undo label shows which model operation a button ran. Grouping must also leave the new
    // group selected, or Ungroup would not become enabled without another select.
    controls.button(QStringLiteral("Group"))->click();
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Group selection"));
    EXPECT_TRUE(controls.button(QStringLiteral("Ungroup"))->isEnabled());
    controls.button(QStringLiteral("Duplicate Selection"))->click();
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Duplicate selection"));
}

TEST(AlignmentControls, ViewShowsRowsByUnitCount)
{
    EditorModel model(pageDocument(kSpaced));
    AlignmentControlsView view(&model);
    model.select(ids({"a"}));
    EXPECT_TRUE(view.isEnabled());
    // The view is never shown in this test, so isVisible would be false for every row. isHidden
    // reads the widget's own state and works without a window.
    EXPECT_TRUE(view.alignTo()->isHidden());
    EXPECT_TRUE(view.gap(true)->isHidden());
    EXPECT_TRUE(view.spacing(true)->isHidden());

    model.select(ids({"a", "b"}));
    EXPECT_FALSE(view.alignTo()->isHidden());
    EXPECT_FALSE(view.gap(true)->isHidden());
    EXPECT_TRUE(view.spacing(true)->isHidden());
    // "b" starts at 20 and "a" ends at 10, hence 10.
    EXPECT_EQ(view.gap(true)->editor()->text(), QStringLiteral("10"));

    model.select(ids({"a", "b", "c"}));
    EXPECT_FALSE(view.spacing(true)->isHidden());
    // For gaps that differ, the entry stays empty and the word goes into the placeholder, so the 0
    // that gapField returns is not shown as if it were a real gap.
    EXPECT_EQ(view.gap(true)->editor()->text(), QString());
    EXPECT_EQ(view.gap(true)->editor()->placeholderText(), QStringLiteral("Mixed"));
    // The units span 0 to 60 and fill 30 of it. The other 30 is shared by two gaps, 15 each, and
    // the field shows it without a refresh call.
    view.spacing(true)->click();
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Space horizontally"));
    EXPECT_EQ(view.gap(true)->editor()->text(), QStringLiteral("15"));
    QLineEdit* editor = view.gap(true)->editor();
    // Selecting all makes the typed 5 replace the 15 instead of joining it.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("5"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The first unit stays put and the others close up: "b" moves to 0 + 10 + 5 = 15 and "c" to 15
    // + 10 + 5 = 30.
    EXPECT_EQ(storedValue(model, "c", "x").toDouble(), 30);
}

namespace {

// The vector feature's path operations, recorded.
class FakePathFeatures : public ContextMenuFeatures {
public:
    // A fixed answer for canSetPathClosed, set by the test. vectorEdit only records and does not
    // flip it, so the path still counts as closed after "open" has been recorded.
    bool closed = false;
    // Kept in call order, so one comparison at the end checks both which operations ran and their
    // sequence.
    QStringList operations;
    std::optional<QString> vectoriseTitle(EditorModel&, const QSet<QString>&) override { return std::nullopt; }
    void vectoriseSelection(EditorModel&) override { }
    // Only a change of state is allowed: with closed true, asking to close gives false and asking
    // to open gives true.
    bool canSetPathClosed(EditorModel&, bool close) override { return close != closed; }
    void vectorEdit(EditorModel&, const QString& operation) override { operations.append(operation); }
    void importImage(EditorModel&, bool, bool, bool) override { }
};

// Registers the features for one scope. The destructor sets nullptr and does not bring back an
// earlier registration, so two of these must not be nested.
struct Registered {
    explicit Registered(ContextMenuFeatures* features) { EditingServices::setContextMenuFeatures(features); }
    ~Registered() { EditingServices::setContextMenuFeatures(nullptr); }
};

} // namespace

TEST(ShapeStyleControls, PathEditingAndConversion)
{
    FakePathFeatures features;
    features.closed = true;
    // Declared after the features, so it is destroyed first and the registered pointer is cleared
    // while the object still exists.
    const Registered registered(&features);
    EditorModel model(
        pageDocument(R"({"p": {"kind": "path", "path": "M 0 0 L 10 0 L 10 10 Z", "width": 10, "height": 10},
                                        "r": {"kind": "rect", "width": 10, "height": 10}})"));
    model.select(ids({"p"}));
    PathEditingControls path(&model);
    EXPECT_FALSE(path.button(QStringLiteral("Close Path"))->isEnabled()) << "already closed";
    EXPECT_TRUE(path.button(QStringLiteral("Open Path"))->isEnabled());
    // The point buttons belong to the direct tool, so they are hidden until "Edit path" switches
    // to it.
    EXPECT_TRUE(path.button(QStringLiteral("Smooth"))->isHidden());
    EXPECT_TRUE(path.pointControls()->isHidden());

    path.button(QStringLiteral("Edit path"))->click();
    EXPECT_EQ(model.tool(), EditorTool::direct);
    EXPECT_EQ(model.vectorPointMode(), QStringLiteral("move"));
    EXPECT_FALSE(path.button(QStringLiteral("Smooth"))->isHidden());
    EXPECT_FALSE(path.pointControls()->isHidden());
    // Entering the tool selects no anchor, so the button now shows but has nothing to act on.
    EXPECT_FALSE(path.button(QStringLiteral("Smooth"))->isEnabled()) << "no anchor selected";
    path.button(QStringLiteral("Open Path"))->click();

    // Back to the select tool first. Otherwise the check for the direct tool at the end would
    // already hold from "Edit path" and prove nothing about the conversion.
    model.setTool(EditorTool::select);
    model.select(ids({"r"}));
    VectorConversionControls vector(&model);
    vector.button()->click();
    // "Edit path" is absent from the list, as it changes the tool and does not go through
    // vectorEdit.
    EXPECT_EQ(features.operations, QStringList({QStringLiteral("open"), QStringLiteral("convert")}));
    EXPECT_EQ(model.tool(), EditorTool::direct);
}

TEST(ShapeStyleControls, PointRadiusFieldRoundsTheSelectedAnchors)
{
    // The closed square is one subpath with four corners, which the test reaches as {0, 0} to {0,
    // 3}.
    EditorModel model(pageDocument(R"({"p": {"kind": "path", "path": "M 0 0 L 40 0 L 40 40 L 0 40 Z",
                                               "width": 40, "height": 40, "pathWidth": 40, "pathHeight": 40}})"));
    model.select(ids({"p"}));
    PathEditingControls path(&model);
    PointRadiusControl* radius = path.pointRadius();
    // Two conditions have to hold before the field shows, the direct tool and a selected anchor.
    // They are met one at a time here so that each is seen to be needed.
    EXPECT_TRUE(radius->isHidden()) << "not while the selection tool is active";
    model.setTool(EditorTool::direct);
    EXPECT_TRUE(radius->isHidden()) << "not without a selected anchor";

    // Both helpers read the entry when they are called, so they give the state after the latest
    // change.
    const auto shown = [&] { return radius->field()->editor()->text(); };
    const auto mixed = [&] { return radius->field()->editor()->placeholderText() == u"Mixed"; };
    model.setVectorAnchors({{0, 0}});
    ASSERT_FALSE(radius->isHidden());
    // setPointRadius takes no anchors and works on those selected in the model, so
    // setVectorAnchors has to come first. This gives the first corner 4, and the next pair of
    // calls gives the second corner 8.
    setPointRadius(model, 4);
    model.setVectorAnchors({{0, 1}});
    setPointRadius(model, 8);
    model.setVectorAnchors({{0, 0}, {0, 1}});
    EXPECT_TRUE(mixed()) << "radii 4 and 8";
    // Corners that were never rounded count as radius 0. Two of them agree, so the field shows "0"
    // and not "Mixed".
    model.setVectorAnchors({{0, 2}, {0, 3}});
    EXPECT_FALSE(mixed()) << "both sharp";
    EXPECT_EQ(shown(), QStringLiteral("0"));

    // A slider drag previews the radius and commits one step when it ends.
    model.setVectorAnchors({{0, 0}});
    EXPECT_EQ(shown(), QStringLiteral("4"));
    QSlider* slider = radius->field()->slider();
    // setSliderDown stands in for the mouse: true starts the drag and false ends it. The value has
    // to change between the two, as a change without the press would not be a drag.
    slider->setSliderDown(true);
    slider->setValue(slider->maximum() / 10); // 10 on the slider's 0 to 100
    EXPECT_EQ(shown(), QStringLiteral("10")) << "the previewed radius";
    slider->setSliderDown(false);
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Round path points"));
    model.undo();
    // Had the preview made a step of its own, one undo would not get back to 4.
    EXPECT_EQ(shown(), QStringLiteral("4")) << "one step: undo goes back to before the drag";
}
