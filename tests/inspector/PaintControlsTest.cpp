// What the fill and stroke sections read and show, on real selections of a model.
#include "inspector/PaintControls.h"

#include "InspectorFixtures.h"

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// Each layer stands for one case: "a" has a fill and a stroke of width 4, "b" has its fill
// switched off and no stroke width, the two paths differ only in the closing Z, and the two
// ellipses differ only in gradient type.
const char* kShapes = R"({
  "a": {"kind": "rect", "x": 0, "y": 0, "width": 10, "height": 10, "fill": "#FF0000", "strokeWidth": 4},
  "b": {"kind": "rect", "x": 0, "y": 0, "width": 10, "height": 10, "fillEnabled": false},
  "img": {"kind": "image", "x": 0, "y": 0, "width": 10, "height": 10},
  "open": {"kind": "path", "path": "M 0 0 L 10 0 L 10 10", "width": 10, "height": 10},
  "closed": {"kind": "path", "path": "M 0 0 L 10 0 L 10 10 Z", "width": 10, "height": 10},
  "grad": {"kind": "ellipse", "gradientType": "linear", "x": 0, "y": 0, "width": 10, "height": 10},
  "radial": {"kind": "ellipse", "gradientType": "radial", "x": 0, "y": 0, "width": 10, "height": 10}
})";

} // namespace

TEST(FillControls, PageAndSelectionTargets)
{
    EditorModel model(pageDocument(kShapes));
    model.select(ids({"a", "img"}));
    // The image is part of the selection but takes no fill, so only "a" is left. In page mode the
    // selection is not consulted and the page itself is the target.
    EXPECT_EQ(FillControls::targets(model, false).keys(), QStringList{QStringLiteral("a")});
    EXPECT_EQ(FillControls::targets(model, true).keys(), QStringList{model.pageID()});

    // Page mode edits the page even with nothing selected.
    model.select(IdSet{});
    EXPECT_TRUE(FillControls::targets(model, false).isEmpty());
    FillControls::write(model, true, json(R"({"fill": "#EEEEEE"})"), QStringLiteral("Change fill colour"));
    EXPECT_EQ(storedValue(model, "p1", "fill").toString(), QStringLiteral("#EEEEEE"));

    // A background layer of the page takes the page's paint.
    model.command(json(R"({"type": "add", "id": "bg", "label": "Add",
        "values": {"kind": "rect", "page": "p1", "isPageBackground": true}})"));
    // The paint target moves from the page to the new layer as soon as the layer is marked as page
    // background, so the call that named the page above now names "bg".
    EXPECT_EQ(model.pagePaintID(), QStringLiteral("bg"));
    EXPECT_EQ(FillControls::targets(model, true).keys(), QStringList{QStringLiteral("bg")});
}

TEST(FillControls, ControlsBySelection)
{
    EditorModel model(pageDocument(kShapes));
    // The gradient button needs one common gradient type, so "grad" with "radial" loses it, while
    // the angle stays because one of the two is linear. The fill rule shows for paths only: "open"
    // with "closed" has it, "open" with "a" does not. Two paths without a fill of their own agree
    // in colour, but one of them beside the red "a" is mixed.
    const struct {
        IdSet selection;
        bool enabled, mixed, colour, gradientButton, angle, mixedColours, fillRule;
    } cases[] = {
        {ids({"a"}), true, false, true, false, false, false, false},
        {ids({"a", "b"}), true, true, true, false, false, true, false},
        {ids({"grad"}), true, false, false, true, true, false, false},
        {ids({"grad", "radial"}), true, false, false, false, true, false, false},
        {ids({"radial"}), true, false, false, true, false, false, false},
        {ids({"open", "closed"}), true, false, true, false, false, false, true},
        {ids({"open", "a"}), true, false, true, false, false, true, false},
    };
    for (const auto& c : cases) {
        model.select(c.selection);
        const FillControls::State s = FillControls::state(model, false);
        // The joined ids go into every failure message, since a line number alone would not tell
        // which row of the table failed.
        const auto name = QStringList(c.selection.begin(), c.selection.end()).join(u',').toStdString();
        EXPECT_EQ(s.enabled, c.enabled) << name;
        EXPECT_EQ(s.mixed, c.mixed) << name;
        EXPECT_EQ(s.colour, c.colour) << name;
        EXPECT_EQ(s.gradientButton, c.gradientButton) << name;
        EXPECT_EQ(s.angle, c.angle) << name;
        EXPECT_EQ(s.mixedColours, c.mixedColours) << name;
        EXPECT_EQ(s.fillRule, c.fillRule) << name;
    }
}

TEST(StrokeControls, VisibilityByStyleJoinAndPath)
{
    // Without set values the dash and gap follow the stroke width: width 2 gives 6 and 4, width 1
    // gives 3 and 2. The cap can't be chosen for dotted and dash-dot lines, the miter limit goes
    // away for round and bevel joins, and a custom style swaps the dash and gap fields for the
    // pattern.
    const struct {
        const char* node;
        bool preview, pattern, dash, gap, offset, capEnabled, miterLimit;
        double dashValue, gapValue;
    } cases[] = {
        {R"({"kind": "rect", "strokeWidth": 2})", false, false, false, false, false, true, true, 6, 4},
        {R"({"kind": "rect", "strokeWidth": 2, "strokeStyle": "dashed"})", true, false, true, true, true, true, true, 6,
         4},
        // The gap shown is the one drawn: a set dash without a gap draws gaps as long.
        {R"({"kind": "rect", "strokeWidth": 2, "strokeDash": 10})", true, false, true, true, true, true, true, 10, 10},
        {R"({"kind": "rect", "strokeWidth": 1, "strokeStyle": "dotted"})", true, false, false, true, true, false, true,
         3, 2},
        {R"({"kind": "rect", "strokeWidth": 1, "strokeStyle": "dash-dot"})", true, false, true, true, true, false, true,
         3, 2},
        {R"({"kind": "rect", "strokeWidth": 1, "strokeStyle": "custom"})", true, true, false, false, true, true, true,
         3, 2},
        {R"({"kind": "rect", "strokeWidth": 1, "strokeJoin": "round"})", false, false, false, false, false, true, false,
         3, 2},
        {R"({"kind": "rect", "strokeWidth": 1, "strokeJoin": "bevel"})", false, false, false, false, false, true, false,
         3, 2},
    };
    for (const auto& c : cases) {
        // Every row gets a model of its own with the single layer "s", so no style or selection
        // carries over from the row before.
        QJsonObject layers{{QStringLiteral("s"), json(c.node)}};
        EditorModel model(pageDocument(QJsonDocument(layers).toJson().constData()));
        model.select(ids({"s"}));
        const StrokeControls::State s = StrokeControls::state(model, StrokeControls::defaultKinds());
        EXPECT_EQ(s.preview, c.preview) << c.node;
        EXPECT_EQ(s.pattern, c.pattern) << c.node;
        EXPECT_EQ(s.dash, c.dash) << c.node;
        EXPECT_EQ(s.gap, c.gap) << c.node;
        EXPECT_EQ(s.offset, c.offset) << c.node;
        EXPECT_EQ(s.capEnabled, c.capEnabled) << c.node;
        EXPECT_EQ(s.miterLimit, c.miterLimit) << c.node;
        EXPECT_EQ(s.dashValue, c.dashValue) << c.node;
        EXPECT_EQ(s.gapValue, c.gapValue) << c.node;
    }

    EditorModel model(pageDocument(kShapes));
    // One open path in the selection is enough to disable the stroke position and to show the line
    // ends, as "open" with "a" proves. A closed path behaves like the rectangle.
    const struct {
        IdSet selection;
        bool positionEnabled, ends;
    } paths[] = {
        {ids({"open"}), false, true},
        {ids({"closed"}), true, false},
        {ids({"open", "a"}), false, true},
        {ids({"a"}), true, false},
    };
    for (const auto& c : paths) {
        model.select(c.selection);
        const StrokeControls::State s = StrokeControls::state(model, StrokeControls::defaultKinds());
        EXPECT_EQ(s.positionEnabled, c.positionEnabled);
        EXPECT_EQ(s.ends, c.ends);
    }
}

TEST(StrokeControls, ToggleRemembersWidths)
{
    EditorModel model(pageDocument(kShapes));
    model.select(ids({"a", "b"}));
    // The caller owns the remembered widths and passes the same map to both the off and the on
    // call. Off writes 0 into the document, so the old width of "a" can only come back through
    // this map.
    QHash<QString, double> previous;
    StrokeControls::State s = StrokeControls::state(model, StrokeControls::defaultKinds());
    EXPECT_TRUE(s.enabled);
    // Mixed, because "a" has a stroke of width 4 and "b" has no width at all. The switch still
    // counts as on while one layer has a stroke.
    EXPECT_TRUE(s.mixed);

    StrokeControls::setEnabled(model, StrokeControls::defaultKinds(), false, previous);
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Toggle stroke"));
    // Off is stored as an explicit 0 and the key is not removed, even on "b", which had no
    // strokeWidth before.
    EXPECT_EQ(storedValue(model, "a", "strokeWidth"), QJsonValue(0));
    EXPECT_EQ(storedValue(model, "b", "strokeWidth"), QJsonValue(0));
    EXPECT_FALSE(StrokeControls::state(model, StrokeControls::defaultKinds()).enabled);

    StrokeControls::setEnabled(model, StrokeControls::defaultKinds(), true, previous);
    // "a" gets its 4 back. "b" had no width worth restoring and falls back to 1, so that switching
    // on always gives a visible stroke here.
    EXPECT_EQ(storedValue(model, "a", "strokeWidth").toDouble(), 4);
    EXPECT_EQ(storedValue(model, "b", "strokeWidth").toDouble(), 1);

    // A new inspector remembers nothing.
    QHash<QString, double> fresh;
    StrokeControls::setEnabled(model, StrokeControls::defaultKinds(), false, fresh);
    model.undo();
    model.select(ids({"img"}));
    StrokeControls::setEnabled(model, StrokeControls::defaultKinds(), true, fresh);
    // The image was not among the layers switched off with this map and has no width of its own,
    // so it takes the same fallback of 1.
    EXPECT_EQ(storedValue(model, "img", "strokeWidth").toDouble(), 1);
}
