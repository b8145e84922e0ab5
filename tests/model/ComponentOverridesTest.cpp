// Component overrides through the model: the reduced snapshot the engine is asked with,
// the rows and the inspector context, and applying or removing one override.
#include "OperationFixtures.h"

#include "model/ComponentOverrides.h"

#include <cmath>

using namespace brevant;
using namespace brevant::test;

namespace {

// Each member of "inst" covers one case: "m1" has plain overrides, "m2" overrides an image, "m3"
// has an empty override and a source that does not exist, "m4" is deleted, and "c1" overrides only
// the CMYK form of its fill. "plain" belongs to no component.
const char* const kInstance = R"({
  "main": {"kind": "rect", "isFrame": true, "isGroup": true, "componentRole": "main", "name": "Card", "order": 1,
           "page": "p2", "width": 100, "height": 50},
  "s1": {"kind": "rect", "parentFrame": "main", "name": "Face", "fill": "#111111", "order": 2, "page": "p2"},
  "s2": {"kind": "image", "parentFrame": "main", "name": "Photo", "src": "data:image/png;base64,AAAA", "order": 3,
         "page": "p2"},
  "inst": {"kind": "rect", "isFrame": true, "isGroup": true, "componentRole": "instance", "componentID": "main",
           "componentScale": 2, "order": 4, "width": 200, "height": 100},
  "m1": {"kind": "rect", "parentFrame": "inst", "componentOwner": "inst", "componentSource": "s1", "name": "Face",
         "fill": "#FF0000", "ov_fill": "1", "stroke": "#000000", "strokeWidth": 0, "strokePreviousWidth": 3,
         "ov_strokePreviousWidth": "1", "order": 5},
  "m2": {"kind": "image", "parentFrame": "inst", "componentOwner": "inst", "componentSource": "s2", "name": "Photo",
         "src": "data:image/png;base64,BBBB", "ov_src": "1", "order": 6},
  "m3": {"kind": "rect", "parentFrame": "inst", "componentOwner": "inst", "componentSource": "gone", "name": "Lost",
         "fill": "#00FF00", "ov_fill": "", "order": 7},
  "m4": {"kind": "rect", "parentFrame": "inst", "componentOwner": "inst", "componentSource": "s1", "deleted": true,
         "fill": "#0000FF", "ov_fill": "1", "order": 8},
  "c1": {"kind": "rect", "parentFrame": "inst", "componentOwner": "inst", "componentSource": "s1", "name": "Tinted",
         "fill": "#123456", "fillCMYK": "0,0,0,1", "ov_fillCMYK": "1", "order": 9},
  "plain": {"kind": "rect", "order": 10}
})";

// Records every request the component helper gets, then answers as the engine does.
void recordRequests(EditorModel& model)
{
    // The original bridge is kept in inner before the global is replaced; a wrapper that looked up
    // componentBridge by name would call itself without end. The braces keep inner out of the
    // global scope, and the closing 1 gives the script a simple result.
    ASSERT_TRUE(engineScript(model, QStringLiteral("var componentRequests = []; { const inner = componentBridge;"
                                                   " globalThis.componentBridge = (text) => {"
                                                   " componentRequests.push(JSON.parse(text)); return inner(text); }; }"
                                                   " 1")));
}

// The list crosses from the engine as JSON text. If the script gives no text, the empty string
// parses to an empty array, and the size checks in the tests fail instead of reading an entry that
// is not there.
QJsonArray requests(EditorModel& model)
{
    const std::optional<QString> text = engineScript(model, QStringLiteral("JSON.stringify(componentRequests)"));
    return QJsonDocument::fromJson(text.value_or(QString()).toUtf8()).array();
}

} // namespace

TEST(ComponentOverrides, TheSnapshotHoldsOnlyWhatTakesPart)
{
    // Each case pairs a selection with the exact set of ids that may be sent and a check on their
    // content. A selected member brings its instance and its source; a selected instance brings
    // its live members and their sources.
    const struct {
        const char* name;
        const char* selected;
        const char* target;
        // Listed in sorted order, because the ids found are sorted before the comparison.
        QStringList snapshot; // the ids sent
        std::function<void(const QJsonObject&)> check;
    } cases[] = {
        {"a member alone",
         "m1",
         "m1",
         {u"inst"_qs, u"m1"_qs, u"s1"_qs},
         [](const QJsonObject& s) {
             // The document stores "1" in ov_fill, but the snapshot carries the word "authored".
             const QJsonObject m1 = s.value(u"m1").toObject();
             EXPECT_EQ(m1.value(u"ov_fill").toString(), QStringLiteral("authored"));
             EXPECT_EQ(m1.value(u"fill").toString(), QStringLiteral("#FF0000"));
             EXPECT_EQ(m1.value(u"strokeWidth").toDouble(), 0) << "copied with strokePreviousWidth";
             EXPECT_FALSE(m1.contains(u"stroke")) << "not overridden, not sent";
             EXPECT_EQ(s.value(u"s1").toObject().value(u"fill").toString(), QStringLiteral("#111111"));
             EXPECT_EQ(s.value(u"inst").toObject().value(u"componentScale").toDouble(), 2);
         }},
        {"the whole instance",
         "inst",
         "inst",
         {u"c1"_qs, u"gone"_qs, u"inst"_qs, u"m1"_qs, u"m2"_qs, u"m3"_qs, u"s1"_qs, u"s2"_qs},
         [](const QJsonObject& s) {
             // Both picture addresses are reduced to the same word, so the request stays small
             // however large the images are.
             EXPECT_EQ(s.value(u"m2").toObject().value(u"src").toString(), QStringLiteral("image"));
             EXPECT_EQ(s.value(u"s2").toObject().value(u"src").toString(), QStringLiteral("image"));
             // The source of "m3" is not in the document, yet it is sent as an object holding just
             // a name.
             EXPECT_EQ(s.value(u"gone").toObject(), json(R"({"name": "Layer"})"));
             EXPECT_FALSE(s.value(u"m3").toObject().contains(u"ov_fill")) << "an empty override is none";
         }},
        {"a CMYK fill carries the fill",
         "c1",
         "c1",
         {u"c1"_qs, u"inst"_qs, u"s1"_qs},
         [](const QJsonObject& s) {
             // "c1" has ov_fillCMYK but no ov_fill. The plain fill must still travel for the
             // member and its source.
             EXPECT_EQ(s.value(u"c1").toObject().value(u"fill").toString(), QStringLiteral("#123456"));
             EXPECT_EQ(s.value(u"s1").toObject().value(u"fill").toString(), QStringLiteral("#111111"));
         }},
    };
    for (const auto& c : cases) {
        EditorModel model(pageDocument(kInstance));
        recordRequests(model);
        model.select(IdSet{QString::fromLatin1(c.selected)});
        // The rows themselves are not needed here; the call is made for the request it sends to
        // the recording bridge.
        model.componentOverrideRows(false);
        const QJsonArray sent = requests(model);
        // Ends the test if there was not exactly one request, since the first entry is read next.
        ASSERT_EQ(sent.size(), 1) << c.name;
        const QJsonObject request = sent.at(0).toObject();
        EXPECT_EQ(request.value(u"action").toString(), QStringLiteral("inspect")) << c.name;
        EXPECT_EQ(request.value(u"id").toString(), QString::fromLatin1(c.target)) << c.name;
        const QJsonObject snapshot = request.value(u"document").toObject();
        QStringList ids = snapshot.keys();
        ids.sort();
        EXPECT_EQ(ids, c.snapshot) << c.name;
        // No image data ever crosses.
        EXPECT_FALSE(QJsonDocument(snapshot).toJson().contains("base64")) << c.name;
        c.check(snapshot);
    }
}

// A context has rows for a list and fields keyed for the inspector. Both are filled for a member,
// while a selected instance gets rows alone.
TEST(ComponentOverrides, TheContextMarksFieldsOfAMemberOnly)
{
    EditorModel model(pageDocument(kInstance));
    model.select(IdSet{u"m1"_qs});
    std::optional<ComponentInspectorContext> context = ComponentInspectorContext::selection(model);
    ASSERT_TRUE(context);
    QStringList keys = context->fields.keys();
    keys.sort();
    // The document overrides strokePreviousWidth, but the field is marked under strokeWidth.
    EXPECT_EQ(keys, (QStringList{u"fill"_qs, u"strokeWidth"_qs})) << "rows name the family's visible key";

    model.select(IdSet{u"inst"_qs});
    context = ComponentInspectorContext::selection(model);
    ASSERT_TRUE(context);
    EXPECT_TRUE(context->fields.isEmpty());
    // Four overrides count in the fixture: fill and strokePreviousWidth on "m1", src on "m2" and
    // fillCMYK on "c1". The empty one on "m3" and the deleted "m4" add none.
    EXPECT_GE(context->rows.size(), 4) << "the rows of every live member";

    model.select(idSet({"m1", "plain"}));
    // Two selected layers give no context even though one of them is a member.
    EXPECT_FALSE(ComponentInspectorContext::selection(model));
    model.select(IdSet{u"plain"_qs});
    EXPECT_FALSE(ComponentInspectorContext::selection(model));

    // Two rows for one key: the later marks the field.
    replaceEngineGlobal(model, "componentBridge",
                        "(t) => JSON.stringify({rows: [{id: 'm1', key: 'fill', label: 'A'}, "
                        "{id: 'm1', key: 'fill', label: 'B'}]})");
    // The selection was "plain" until now, so returning to "m1" asks the replaced bridge afresh.
    model.select(IdSet{u"m1"_qs});
    context = ComponentInspectorContext::selection(model);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->fields.value(u"fill"_qs).value(u"label").toString(), QStringLiteral("B"));
    // An engine failure gives no rows and no message.
    replaceEngineGlobal(model, "componentBridge", "(t) => { throw 'broken'; }");
    EXPECT_TRUE(model.componentOverrideRows(false).isEmpty());
    EXPECT_FALSE(model.errorMessage());
}

// The inspector context is remembered until the document or the selection changes, so repeated
// calls do not each go to the engine.
TEST(ComponentOverrides, TheContextIsAskedForOncePerDocumentAndSelection)
{
    EditorModel model(pageDocument(kInstance));
    recordRequests(model);
    model.select(IdSet{u"m1"_qs});
    for (int field = 0; field < 30; ++field)
        ComponentInspectorContext::selection(model);
    EXPECT_EQ(requests(model).size(), 1);
    // The edit does not touch an override, yet it still makes the remembered context out of date.
    model.patch(QJsonObject{{QStringLiteral("name"), QStringLiteral("Face 2")}}, u"m1"_qs, QStringLiteral("Rename"));
    ComponentInspectorContext::selection(model);
    model.select(IdSet{u"m2"_qs});
    ComponentInspectorContext::selection(model);
    // One request for the thirty calls, one after the rename and one after the selection moved: 1
    // + 1 + 1 = 3.
    EXPECT_EQ(requests(model).size(), 3) << "asked again after an edit and after the selection moved";
}

// A row can be held while the selection moves on, so the change is checked against the selection
// at the time it is applied.
TEST(ComponentOverrides, RemovingAnOverrideReturnsTheMainValueUnlessTheSelectionMoved)
{
    EditorModel model(pageDocument(kInstance));
    model.select(IdSet{u"m1"_qs});
    const QJsonArray rows = model.componentOverrideRows(false);
    // "m1" has more than one override, so the fill row is found by its key and not by position.
    QJsonObject fill;
    for (const QJsonValue& row : rows)
        if (row.toObject().value(u"key").toString() == u"fill")
            fill = row.toObject();
    ASSERT_FALSE(fill.isEmpty());

    // Moved to a layer that is neither the instance nor the row's member: refused.
    model.select(IdSet{u"m2"_qs});
    // Also the starting point for the undo check at the end. That works because the refused call
    // leaves the document equal to it.
    const QJsonObject before = model.document();
    model.changeComponentOverride(fill, QStringLiteral("reset"), QStringLiteral("Remove Fill override"));
    EXPECT_EQ(model.document(), before);
    EXPECT_FALSE(model.canUndo());

    // Selecting the owning instance is enough; the member itself need not be selected.
    model.select(IdSet{u"inst"_qs});
    model.changeComponentOverride(fill, QStringLiteral("reset"), QStringLiteral("Remove Fill override"));
    // The fill goes from the member's own #FF0000 back to #111111, the value on its source "s1".
    EXPECT_EQ(nodeOf(model, "m1").value(u"fill").toString(), QStringLiteral("#111111"));
    expectOneUndoableStep(model, before, "Remove Fill override");
}

// The first model has a real override on "m1". In the second, each member fails for one reason of
// its own.
TEST(ComponentOverrides, AnyOverrideCountsOnlyLiveMembersWithText)
{
    EditorModel model(pageDocument(kInstance));
    EXPECT_TRUE(model.hasComponentOverrides(u"inst"_qs));
    // "a" has an empty override, "b" holds a number where text is needed, and "c" has text but is
    // deleted.
    EditorModel quiet(pageDocument(R"({
      "inst": {"kind": "rect", "isGroup": true, "isFrame": true, "componentRole": "instance", "order": 1},
      "a": {"kind": "rect", "componentOwner": "inst", "ov_fill": "", "order": 2},
      "b": {"kind": "rect", "componentOwner": "inst", "ov_fill": 1, "order": 3},
      "c": {"kind": "rect", "componentOwner": "inst", "ov_fill": "1", "deleted": true, "order": 4}
    })"));
    EXPECT_FALSE(quiet.hasComponentOverrides(u"inst"_qs));
}

// The preview is a small document of its own, returned as a table of layers together with the id
// of the page that holds them.
TEST(ComponentPreview, AMainComponentAloneOnAFittedPage)
{
    // "below" is not deleted itself but hangs under the deleted "gone", so it must drop out with
    // its parent. "inner" sits two levels down, which shows that the walk goes past direct
    // children.
    EditorModel model(pageDocument(R"({
      "main": {"kind": "rect", "isFrame": true, "isGroup": true, "componentRole": "main", "componentID": "x",
               "x": 50, "y": 80, "width": 200, "height": 100, "order": 1},
      "child": {"kind": "rect", "parentFrame": "main", "x": 60, "y": 90, "width": 10, "height": 10, "order": 2},
      "inner": {"kind": "rect", "isFrame": true, "parentFrame": "child", "x": 62, "y": 92, "width": 5, "height": 5,
                "order": 3},
      "gone": {"kind": "rect", "parentFrame": "main", "deleted": true, "order": 4},
      "below": {"kind": "rect", "parentFrame": "gone", "order": 5},
      "other": {"kind": "rect", "x": 0, "y": 0, "width": 5, "height": 5, "order": 6},
      "flat": {"kind": "rect", "componentRole": "main", "x": 10, "y": 10, "width": 0, "height": 0, "order": 7},
      "turned": {"kind": "rect", "componentRole": "main", "x": 0, "y": 0, "width": 100, "height": 100,
                 "rotation": 45, "order": 8}
    })"));
    const auto preview = model.componentPreview(u"main"_qs);
    ASSERT_TRUE(preview);
    const auto& [table, page] = *preview;
    EXPECT_EQ(page, QStringLiteral("component-preview-main"));
    const QJsonObject sheet = table.value(page).toObject();
    // The margin is 16 on each side, 8 percent of the longer side: 200 + 2 * 16 = 232 wide and 100
    // + 2 * 16 = 132 high.
    EXPECT_DOUBLE_EQ(sheet.value(u"width").toDouble(), 232);
    EXPECT_DOUBLE_EQ(sheet.value(u"height").toDouble(), 132);
    QStringList ids = table.keys();
    ids.sort();
    EXPECT_EQ(ids, (QStringList{u"child"_qs, page, u"inner"_qs, u"main"_qs})) << "no deleted branch, nothing else";
    const QJsonObject top = table.value(u"main").toObject();
    // The component moves from (50, 80) to the margin corner, so its place on the original page
    // does not matter.
    EXPECT_DOUBLE_EQ(top.value(u"x").toDouble(), 16);
    EXPECT_DOUBLE_EQ(top.value(u"y").toDouble(), 16);
    // The top layer loses its links to a parent and to the component system. An absent key and an
    // empty string both read as empty here.
    EXPECT_EQ(top.value(u"parentFrame").toString(), QString());
    EXPECT_EQ(top.value(u"componentRole").toString(), QString());
    EXPECT_EQ(top.value(u"componentID").toString(), QString());
    EXPECT_EQ(top.value(u"page").toString(), page);
    const QJsonObject inner = table.value(u"inner").toObject();
    EXPECT_EQ(inner.value(u"parentFrame").toString(), QStringLiteral("child")) << "nesting kept";
    // Nested layers move by the same distance as the top one: 62 - 50 + 16 = 28. Their coordinates
    // are page coordinates, not relative to the parent.
    EXPECT_DOUBLE_EQ(inner.value(u"x").toDouble(), 28);

    // A component with no size still gets a page at least 1 wide.
    const auto flat = model.componentPreview(u"flat"_qs);
    ASSERT_TRUE(flat);
    EXPECT_DOUBLE_EQ(flat->first.value(flat->second).toObject().value(u"width").toDouble(), 1);
    // A square turned by 45 degrees spans its diagonal.
    const auto turned = model.componentPreview(u"turned"_qs);
    ASSERT_TRUE(turned);
    // The turned square is about 141.42 wide, and with 8 percent added on each side the page is
    // about 164.05. The comparison allows a small tolerance for rounding.
    const double diagonal = 100 * std::sqrt(2.0);
    EXPECT_NEAR(turned->first.value(turned->second).toObject().value(u"width").toDouble(), diagonal * 1.16, 1e-6);
    // An unknown id gives an empty result instead of an empty page.
    EXPECT_FALSE(model.componentPreview(u"nothing"_qs));

    // A layer the render document lacks is left out.
    QJsonObject render = model.renderDocument();
    // The layer is removed from a copy that is then set as the render document, while the model's
    // own document still has it. Its absence shows that the preview depends on the render
    // document.
    render.remove(u"child"_qs);
    model.setRenderDocument(render);
    EXPECT_FALSE(model.componentPreview(u"main"_qs)->first.contains(u"child"_qs));
}
