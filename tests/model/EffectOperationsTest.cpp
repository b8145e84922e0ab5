// Layer effect edits through the model and the real engine: each one step with its label,
// the keys per layer, and nothing submitted where nothing applies.
#include "OperationFixtures.h"

#include "layers/EffectClipboard.h"
#include "layers/LayerEffects.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>

using namespace brevant;
using namespace brevant::test;

namespace {

// The lookup result is dereferenced unchecked, so id has to be one that LayerEffect::named knows.
const LayerEffect& fx(const char* id) { return *LayerEffect::named(QString::fromLatin1(id)); }

// Goes through LayerEffect::ordered instead of reading the effectOrder key, so tests compare the
// order the model works with and not just the stored text.
QStringList order(const EditorModel& model, const char* id)
{
    QStringList out;
    for (const LayerEffect* e : LayerEffect::ordered(nodeOf(model, id)))
        out.append(e->id);
    return out;
}

QJsonValue value(const EditorModel& model, const char* id, const char* key)
{
    return nodeOf(model, id).value(QString::fromLatin1(key));
}

// The model did not submit anything.
void expectNothingSubmitted(const EditorModel& model, const QJsonObject& before, const std::string& what)
{
    // canUndo() reflects the whole history and not just the last call, so this holds only on a
    // fresh model or after every earlier step has been undone.
    EXPECT_FALSE(model.canUndo()) << what;
    EXPECT_EQ(model.document(), before) << what;
}

// effectOrder and the effect_..._saved keys hold JSON as text inside a JSON string, hence the
// escaped quotes: the value of effectOrder on "blurred" is the text ["blur"]. Several layers carry
// effect keys but no effectOrder, so the tests also cover documents where the order was not
// stored.
const char* const kLayers = R"({
  "rect": {"kind": "rect", "order": 1, "width": 10, "height": 10},
  "adjust": {"kind": "adjustment", "order": 2},
  "blurred": {"kind": "rect", "order": 3, "blur": 7, "effectOrder": "[\"blur\"]"},
  "contrasted": {"kind": "ellipse", "order": 4, "contrast": 1, "effect_contrast_present": true,
                 "effect_contrast_saved": "{\"contrast\":2}"},
  "masked": {"kind": "image", "order": 5, "maskType": "ellipse", "maskEnabled": false},
  "unfilled": {"kind": "rect", "order": 6, "fillEnabled": false},
  "open": {"kind": "path", "order": 7, "path": "M0 0 L5 5"},
  "legacy": {"kind": "rect", "order": 8, "effectsEnabled": false, "blur": 3, "shadowOpacity": 0.5},
  "stack": {"kind": "rect", "order": 9, "blur": 2, "shadowOpacity": 0.3, "effectOrder": "[\"blur\",\"shadow\"]"},
  "text": {"kind": "text", "order": 10, "text": "Hi"},
  "solid": {"kind": "rect", "order": 11, "extrudeEnabled": true, "shadowOpacity": 0.4},
  "locked": {"kind": "rect", "order": 12, "locked": true},
  "vault": {"kind": "rect", "order": 13, "isFrame": true, "locked": true},
  "inVault": {"kind": "rect", "order": 14, "parentFrame": "vault"}
})";

} // namespace

TEST(EffectOperations, ChangeEffectWritesTheKeysOfEachAction)
{
    const struct {
        const char* name;
        // An initializer_list only refers to its elements. They live as long as the cases array
        // because it is brace-initialised in place; a list copied out to outlive that array would
        // dangle.
        std::initializer_list<const char*> select;
        const char* effect;
        const char* action;
        const char* label; // nullptr: nothing is submitted
        // Left empty where label is null. Calling an empty std::function throws, so the loop has
        // to skip such cases before it reaches check.
        std::function<void(const EditorModel&)> check;
    } cases[] = {
        {"a shadow skips the adjustment layer",
         {"rect", "adjust"},
         "shadow",
         "add",
         "Add Drop Shadow",
         [](const EditorModel& m) {
             // 0.25 is the value a new shadow starts with; the reset of the "legacy" shadow below
             // arrives at the same number.
             EXPECT_EQ(value(m, "rect", "shadowOpacity").toDouble(), 0.25);
             EXPECT_EQ(value(m, "rect", "effect_shadow_present"), QJsonValue(true));
             // An effect that is switched on has nothing parked, and the key must exist as an
             // empty string: a missing key would compare unequal here.
             EXPECT_EQ(value(m, "rect", "effect_shadow_saved"), QJsonValue(QString()));
             EXPECT_EQ(value(m, "rect", "effectOrder").toString(), QStringLiteral("[\"shadow\"]"));
             // Tests for the key itself, since a skipped layer must not even receive a false or
             // empty value.
             EXPECT_FALSE(nodeOf(m, "adjust").contains(QStringLiteral("effect_shadow_present")));
         }},
        {"an added effect goes last",
         {"blurred"},
         "exposure",
         "add",
         "Add Exposure",
         [](const EditorModel& m) {
             // The stored order was ["blur"], so exposure is appended after it.
             EXPECT_EQ(order(m, "blurred"), (QStringList{u"blur"_qs, u"exposure"_qs}));
         }},
        {"adding what every target has", {"blurred"}, "blur", "add", nullptr, {}},
        {"disable parks the value",
         {"blurred"},
         "blur",
         "disable",
         "Disable Blur",
         [](const EditorModel& m) {
             // Disabling moves the number instead of dropping it: blur goes from 7 to 0, and
             // {"blur":7} is kept in the saved key. The effect stays in the order, so enabling can
             // bring it back in the same place.
             EXPECT_EQ(value(m, "blurred", "blur").toDouble(), 0);
             EXPECT_EQ(value(m, "blurred", "effect_blur_saved").toString(), QStringLiteral("{\"blur\":7}"));
             EXPECT_EQ(order(m, "blurred"), QStringList{u"blur"_qs});
         }},
        {"enable a mask switched off by its key",
         {"masked"},
         "mask",
         "enable",
         "Enable Layer Mask",
         [](const EditorModel& m) { EXPECT_EQ(value(m, "masked", "maskEnabled"), QJsonValue(true)); }},
        {"reset keeps a disabled contrast disabled",
         {"contrasted"},
         "contrast",
         "reset",
         "Reset Contrast",
         [](const EditorModel& m) {
             // While contrast is disabled its live key rests at the neutral 1, so the reset has to
             // change the parked value, from 2 to 1.2. Writing 1.2 to the live key would switch
             // the effect on.
             EXPECT_EQ(value(m, "contrasted", "effect_contrast_saved").toString(),
                       QStringLiteral("{\"contrast\":1.2}"));
             EXPECT_EQ(value(m, "contrasted", "contrast").toDouble(), 1);
         }},
        {"an extrusion turns the fill on",
         {"unfilled"},
         "extrusion",
         "add",
         "Add 3D Extrusion",
         [](const EditorModel& m) {
             // The layer starts with fillEnabled false, so both keys have to change within the one
             // undo step.
             EXPECT_EQ(value(m, "unfilled", "extrudeEnabled"), QJsonValue(true));
             EXPECT_EQ(value(m, "unfilled", "fillEnabled"), QJsonValue(true));
         }},
        {"an open path takes no extrusion", {"open"}, "extrusion", "add", nullptr, {}},
        {"removing an extrusion that is not there", {"rect"}, "extrusion", "remove", nullptr, {}},
        {"an edit under the old master switch",
         {"legacy"},
         "shadow",
         "reset",
         "Reset Drop Shadow",
         [](const EditorModel& m) {
             // effectsEnabled false had held back blur 3 and shadow 0.5 together. Editing the
             // shadow turns the switch back on, so the blur must be parked as {"blur":3} or it
             // would suddenly show, while the shadow takes its reset value of 0.25.
             EXPECT_EQ(value(m, "legacy", "effectsEnabled"), QJsonValue(true));
             EXPECT_EQ(value(m, "legacy", "effect_blur_saved").toString(), QStringLiteral("{\"blur\":3}"));
             EXPECT_EQ(value(m, "legacy", "shadowOpacity").toDouble(), 0.25);
         }},
        {"an unknown action", {"blurred"}, "blur", "explode", nullptr, {}},
        {"locked layers, also inside a locked frame", {"locked", "inVault"}, "blur", "add", nullptr, {}},
    };
    for (const auto& c : cases) {
        // Each case gets its own model, so neither edits nor undo history leak into the next one.
        EditorModel model(pageDocument(kLayers));
        IdSet selection;
        for (const char* id : c.select)
            selection.insert(QString::fromLatin1(id));
        model.select(selection);
        const QJsonObject before = model.document();
        model.changeEffect(fx(c.effect), QString::fromLatin1(c.action));
        if (!c.label) {
            expectNothingSubmitted(model, before, c.name);
            continue;
        }
        // Runs before the undo check because it needs the edited document.
        c.check(model);
        expectOneUndoableStep(model, before, c.label);
    }
}

TEST(EffectOperations, DisableThenEnableRestoresTheValue)
{
    EditorModel model(pageDocument(kLayers));
    model.select(idSet({"blurred"}));
    model.changeEffect(fx("blur"), QStringLiteral("disable"));
    model.changeEffect(fx("blur"), QStringLiteral("enable"));
    // Full round trip: 7 is parked, blur becomes 0, then 7 returns and the saved text is emptied,
    // so no stale value stays behind.
    EXPECT_EQ(value(model, "blurred", "blur").toDouble(), 7);
    EXPECT_EQ(value(model, "blurred", "effect_blur_saved").toString(), QString());
}

TEST(EffectOperations, MoveAndStepReorderOneLayerOnly)
{
    // "r" starts as blur, sepia, shadow, and each expected list below is worked out from that. "a"
    // has no effectOrder and pairs a mask with a blur, to show that the mask cannot be reordered
    // there.
    const char* const layers = R"({
      "r": {"kind": "rect", "order": 1, "blur": 2, "sepia": 0.5, "shadowOpacity": 0.3,
            "effectOrder": "[\"blur\",\"sepia\",\"shadow\"]"},
      "a": {"kind": "adjustment", "order": 2, "blur": 2, "maskType": "ellipse"}
    })";
    const struct {
        const char* name;
        const char* layer;
        // moveEffect names the effect to land in front of, with nullopt meaning the end;
        // stepEffect shifts by -1 or 1. Moving blur before sepia changes nothing because it is
        // already there. Stepping sepia down and stepping shadow up both swap the last two, giving
        // blur, shadow, sepia.
        std::function<void(EditorModel&)> act;
        QStringList expected; // empty: nothing submitted
    } cases[] = {
        {"before another",
         "r",
         [](EditorModel& m) { m.moveEffect(u"shadow"_qs, u"blur"_qs); },
         {u"shadow"_qs, u"blur"_qs, u"sepia"_qs}},
        {"to the end",
         "r",
         [](EditorModel& m) { m.moveEffect(u"blur"_qs, std::nullopt); },
         {u"sepia"_qs, u"shadow"_qs, u"blur"_qs}},
        {"before itself", "r", [](EditorModel& m) { m.moveEffect(u"blur"_qs, u"blur"_qs); }, {}},
        {"to its own place", "r", [](EditorModel& m) { m.moveEffect(u"blur"_qs, u"sepia"_qs); }, {}},
        {"an effect it lacks", "r", [](EditorModel& m) { m.moveEffect(u"tint"_qs, std::nullopt); }, {}},
        {"the mask of an adjustment layer", "a", [](EditorModel& m) { m.moveEffect(u"mask"_qs, u"blur"_qs); }, {}},
        {"the first one up", "r", [](EditorModel& m) { m.stepEffect(u"blur"_qs, -1); }, {}},
        {"the last one down", "r", [](EditorModel& m) { m.stepEffect(u"shadow"_qs, 1); }, {}},
        {"the second to last down",
         "r",
         [](EditorModel& m) { m.stepEffect(u"sepia"_qs, 1); },
         {u"blur"_qs, u"shadow"_qs, u"sepia"_qs}},
        {"one up",
         "r",
         [](EditorModel& m) { m.stepEffect(u"shadow"_qs, -1); },
         {u"blur"_qs, u"shadow"_qs, u"sepia"_qs}},
    };
    for (const auto& c : cases) {
        EditorModel model(pageDocument(layers));
        model.select(IdSet{QString::fromLatin1(c.layer)});
        const QJsonObject before = model.document();
        c.act(model);
        // An empty list can stand for "nothing submitted" because no case here expects a layer to
        // end up without effects.
        if (c.expected.isEmpty()) {
            expectNothingSubmitted(model, before, c.name);
            continue;
        }
        EXPECT_EQ(order(model, c.layer), c.expected) << c.name;
        expectOneUndoableStep(model, before, "Reorder effects");
    }
    // Two layers selected: no reordering.
    EditorModel model(pageDocument(layers));
    // "r" alone would accept this move, as the "to the end" case shows, so it is the second
    // selected layer that blocks it.
    model.select(idSet({"r", "a"}));
    model.moveEffect(u"blur"_qs, std::nullopt);
    EXPECT_FALSE(model.canUndo());
}

TEST(EffectOperations, CopyAndPasteThroughTheClipboard)
{
    // The clipboard belongs to the application and not to the model, so its text outlives each
    // test. The marker text below makes an unwanted write visible.
    QClipboard& clipboard = *QGuiApplication::clipboard();
    EditorModel model(pageDocument(kLayers));

    // Two layers selected: copy leaves the clipboard alone.
    clipboard.setText(QStringLiteral("untouched"));
    model.select(idSet({"rect", "stack"}));
    model.copyEffects();
    EXPECT_EQ(clipboard.text(), QStringLiteral("untouched"));

    model.select(idSet({"solid"}));
    model.copyEffects(u"extrusion"_qs);
    // Kept aside because the next copy overwrites the clipboard; it is pasted onto the text layer
    // further down.
    const QString extrusion = clipboard.text();
    model.copyEffects(u"shadow"_qs);
    const QList<EffectClipboardEntry> copied = EffectClipboard::decode(clipboard.text());
    // ASSERT instead of EXPECT, since copied[0] is out of range on an empty list. "solid" has an
    // extrusion as well, so a size of 1 shows that the id limited the copy.
    ASSERT_EQ(copied.size(), 1);
    EXPECT_EQ(copied[0].effect->id, QStringLiteral("shadow"));

    // Pasting a shadow onto blur, shadow keeps blur first and takes the pasted values.
    model.select(idSet({"stack"}));
    QJsonObject before = model.document();
    // The flag false merges into the existing effects and true replaces them. Here shadowOpacity
    // goes from 0.3 to the copied 0.4, while blur, absent from the clipboard, is left in place.
    model.pasteEffects(clipboard.text(), false);
    EXPECT_EQ(order(model, "stack"), (QStringList{u"blur"_qs, u"shadow"_qs}));
    EXPECT_EQ(value(model, "stack", "shadowOpacity").toDouble(), 0.4);
    expectOneUndoableStep(model, before, "Paste effects");

    // Replace: an extrusion and a shadow give way to a pasted blur alone.
    model.select(idSet({"blurred"}));
    model.copyEffects();
    const QString blur = clipboard.text();
    model.select(idSet({"solid"}));
    // Taken again for each paste, because the step check compares against the document just before
    // that one edit.
    before = model.document();
    model.pasteEffects(blur, true);
    // The two effects are taken off through different keys: the extrusion by extrudeEnabled, the
    // shadow by its present key. The order then lists blur alone.
    EXPECT_EQ(value(model, "solid", "extrudeEnabled"), QJsonValue(false));
    EXPECT_EQ(value(model, "solid", "effect_shadow_present"), QJsonValue(false));
    EXPECT_EQ(value(model, "solid", "effectOrder").toString(), QStringLiteral("[\"blur\"]"));
    EXPECT_EQ(value(model, "solid", "blur").toDouble(), 7);
    expectOneUndoableStep(model, before, "Replace effects");

    // Only an extrusion onto a text: nothing, even with replace.
    model.select(idSet({"text"}));
    before = model.document();
    model.pasteEffects(extrusion, true);
    // Two pastes succeeded on this model before this point, so canUndo() can be false only if
    // expectOneUndoableStep leaves its step undone.
    expectNothingSubmitted(model, before, "extrusion onto text");

    // Bad text is refused with the one error, and nothing changes.
    model.select(idSet({"rect"}));
    // Well-formed JSON with a format name but no effects is still refused. The throw has to come
    // before anything is submitted, which the check after it confirms.
    EXPECT_THROW(model.pasteEffects(QStringLiteral("{\"format\":\"com.brevant.effects\"}"), false),
                 EffectClipboardError);
    expectNothingSubmitted(model, before, "bad text");

    // No effect target: no error even for bad text.
    model.select(idSet({"locked"}));
    // Targets have to be looked for before the text is decoded; the other way round, this call
    // would throw.
    EXPECT_NO_THROW(model.pasteEffects(QStringLiteral("nonsense"), false));
    expectNothingSubmitted(model, before, "no target");
}

TEST(EffectOperations, ReadOnlyDocumentsCopyButChangeNothing)
{
    EditorModel model(pageDocument(kLayers));
    auto viewer = std::make_shared<FakeConnection>();
    viewer->currentRole = QStringLiteral("viewer");
    model.setLive(viewer);
    model.select(idSet({"blurred"}));
    const QJsonObject before = model.document();
    model.changeEffect(fx("blur"), QStringLiteral("remove"));
    model.removeAllEffects();
    // Must not throw, so the read-only check has to come before decoding too.
    model.pasteEffects(QStringLiteral("nonsense"), false);
    model.moveEffect(u"blur"_qs, std::nullopt);
    EXPECT_EQ(model.document(), before);
    model.copyEffects();
    // Copying needs no write access, and "blurred" carries a single effect, hence one entry.
    EXPECT_EQ(EffectClipboard::decode(QGuiApplication::clipboard()->text()).size(), 1);
}

TEST(EffectOperations, RemoveAllTakesEveryEffectOffAndAlwaysWritesTheOrder)
{
    EditorModel model(pageDocument(kLayers));
    // "solid" has two effects and "rect" has none, so one call covers both a layer to clear and
    // one with nothing to take off.
    model.select(idSet({"solid", "rect"}));
    const QJsonObject before = model.document();
    model.removeAllEffects();
    EXPECT_EQ(value(model, "solid", "extrudeEnabled"), QJsonValue(false));
    EXPECT_EQ(value(model, "solid", "effect_shadow_present"), QJsonValue(false));
    // "rect" had no effectOrder key at all, so the text [] proves that the order is written even
    // where no effect was removed.
    EXPECT_EQ(value(model, "rect", "effectOrder").toString(), QStringLiteral("[]"));
    EXPECT_TRUE(order(model, "solid").isEmpty());
    // Both layers change within a single undo step.
    expectOneUndoableStep(model, before, "Remove all effects");
}

TEST(EffectOperations, TargetsAreTheUnlockedLeavesOfTheSelection)
{
    EditorModel model(pageDocument(R"({
      "g": {"kind": "rect", "isFrame": true, "isGroup": true, "order": 1},
      "g1": {"kind": "rect", "parentFrame": "g", "order": 2},
      "g2": {"kind": "ellipse", "parentFrame": "g", "order": 3, "locked": true},
      "vault": {"kind": "rect", "isFrame": true, "locked": true, "order": 4},
      "v1": {"kind": "rect", "parentFrame": "vault", "order": 5}
    })"));
    // The selected group "g" stands for its children: g1 is kept and g2 drops out as locked. v1 is
    // not locked itself and is selected directly, yet its locked frame "vault" rules it out, which
    // leaves g1 alone.
    model.select(idSet({"g", "v1"}));
    EXPECT_EQ(model.effectTargets().keys(), QStringList{u"g1"_qs});
}
