// The multi-selection inspector: its reading of the engine's records, the row rules, and
// the widget driven offscreen on a real model.
#include "inspector/MultiInspectorControls.h"

#include "InspectorFixtures.h"
#include "inspector/InspectorSection.h"
#include "inspector/NumericField.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// Builds a record in the shape the inspector reads: a title and an array of fields. The text must
// be a JSON array; anything else, malformed text included, gives an empty list of fields.
QJsonObject section(const char* fields, const char* title = "Style")
{
    return QJsonObject{{QStringLiteral("title"), QString::fromLatin1(title)},
                       {QStringLiteral("fields"), QJsonDocument::fromJson(QByteArray(fields)).array()}};
}

// Keeps the order of the fields, so comparisons check order as well as content. A field without a
// key gives an empty string.
QStringList keys(const QList<QJsonObject>& fields)
{
    QStringList out;
    for (const QJsonObject& field : fields)
        out.append(field.value(u"key").toString());
    return out;
}

// Opacity differs between `a` and `b`, and `fillEnabled` is stored on `a` alone, so selecting both
// gives a mixed number and a mixed switch. The text layer `c` is there for properties that not
// every layer has.
const char* kLayers = R"({
  "a": {"kind": "rect", "x": 0, "y": 0, "width": 10, "height": 10, "opacity": 1, "fillEnabled": false},
  "b": {"kind": "rect", "x": 20, "y": 0, "width": 10, "height": 10, "opacity": 0.5},
  "c": {"kind": "text", "x": 0, "y": 20, "width": 10, "height": 10, "text": "Hi"}
})";

// Replaces the engine's change function by one that writes what it received.
void recordValues(EditorModel& model)
{
    replaceEngineGlobal(model, "multiPropertyChanges", "(d, ids, key, value) => [{id: 'a', key: 'seen', value}]");
}

// Selects the old text first so that the keys replace it, then presses Return to commit. Without
// the selection, typing 30 could add to the number already shown.
void type(NumericField* field, const char* text)
{
    QLineEdit* editor = field->editor();
    editor->selectAll();
    QTest::keyClicks(editor, QString::fromLatin1(text));
    QTest::keyClick(editor, Qt::Key_Return);
}

} // namespace

TEST(MultiInspector, RowsOfASection)
{
    const QJsonObject fields = section(R"([
        {"key": "fillEnabled", "type": "bool", "count": 3},
        {"key": "fill", "type": "color", "count": 2},
        {"key": "none", "count": 0},
        {"key": "uncounted"},
        {"key": "fillRule", "type": "choice", "count": 2}])");
    EXPECT_EQ(MultiInspector::sectionSwitch(fields)->value(u"key").toString(), QStringLiteral("fillEnabled"));
    // The switch is left out because its key is passed in, and the fields with count 0 or with no
    // count drop out too. That leaves `fill` and `fillRule`, both on 2 of 3 layers, which gives
    // the caption.
    MultiInspector::Rows rows = MultiInspector::rows(fields, QStringLiteral("fillEnabled"), 3);
    EXPECT_EQ(keys(rows.fields), QStringList({QStringLiteral("fill"), QStringLiteral("fillRule")}));
    EXPECT_EQ(rows.caption, QStringLiteral("Applies to 2 of 3 selected layers"));
    // With no switch named, `fillEnabled` stays among the rows with its count of 3, and the
    // section gets no caption.
    EXPECT_FALSE(MultiInspector::rows(fields, QString(), 3).caption);

    // A section that holds nothing but its switch has no rows left.
    EXPECT_TRUE(
        MultiInspector::rows(section(R"([{"key": "shadow_enabled", "count": 2}])"), QStringLiteral("shadow_enabled"), 2)
            .fields.isEmpty());

    // `x` has no `y` here, so its pair comes back half empty instead of being dropped. Width and
    // height fill the second pair, and rotation, which belongs to no pair, remains a plain field.
    rows = MultiInspector::rows(section(R"([{"key": "x", "count": 1}, {"key": "width", "count": 1},
        {"key": "height", "count": 1}, {"key": "rotation", "count": 1}])",
                                        "Transform"),
                                QString(), 1);
    // Must hold before the pairs are indexed, hence an assertion that stops the test.
    ASSERT_EQ(rows.pairs.size(), 2);
    EXPECT_TRUE(rows.pairs[0].first);
    EXPECT_FALSE(rows.pairs[0].second);
    EXPECT_TRUE(rows.pairs[1].first && rows.pairs[1].second);
    EXPECT_EQ(keys(rows.fields), QStringList{QStringLiteral("rotation")});
}

TEST(MultiInspector, ShownValuesAndChoices)
{
    // Without a value the fallback is shown; without either the result is an empty string and not
    // a null value.
    EXPECT_EQ(MultiInspector::shownValue(json(R"({"fallback": "normal"})")), QJsonValue(QStringLiteral("normal")));
    EXPECT_EQ(MultiInspector::shownValue(json(R"({})")), QJsonValue(QString()));
    EXPECT_EQ(MultiInspector::textForm(QJsonValue(0.1)), QStringLiteral("0.1"));
    EXPECT_EQ(MultiInspector::textForm(QJsonValue(700)), QStringLiteral("700"));
    // The last option, `[1]`, has no label and must be skipped. Being mixed puts an extra item in
    // front and also wins over the value 400 when the selection is chosen.
    const QJsonObject mixed =
        json(R"({"mixed": true, "value": 400, "options": [[400, "Regular"], [700, "Bold"], [1]]})");
    const QList<std::pair<QString, QString>> items{{QStringLiteral("__mixed"), QStringLiteral("Mixed")},
                                                   {QStringLiteral("400"), QStringLiteral("Regular")},
                                                   {QStringLiteral("700"), QStringLiteral("Bold")}};
    EXPECT_EQ(MultiInspector::choiceItems(mixed), items);
    EXPECT_EQ(MultiInspector::choiceSelection(mixed), QStringLiteral("__mixed"));
    // The number 700 becomes the text `700`, the same form the items use as keys, so the two can
    // be matched.
    EXPECT_EQ(MultiInspector::choiceSelection(json(R"({"value": 700})")), QStringLiteral("700"));
}

TEST(MultiInspector, TextAppliesOncePerEdit)
{
    QStringList applied;
    // Records each call in order, so the list shows how often text was applied as well as what it
    // was.
    MultiTextEdit edit([&](const QString& text) { applied.append(text); });
    edit.focusIn(QStringLiteral("Old"), false);
    EXPECT_EQ(edit.shown(QStringLiteral("Old"), false), QStringLiteral("Old"));
    edit.focusOut();
    EXPECT_TRUE(applied.isEmpty()) << "focusing and leaving applies nothing";

    edit.focusIn(QStringLiteral("Old"), false);
    edit.edit(QStringLiteral("New"));
    edit.submit();
    // The text was already applied by `submit`, so leaving the field must not apply it again. The
    // exact one-element list catches a second call.
    edit.focusOut();
    EXPECT_EQ(applied, QStringList{QStringLiteral("New")});

    edit.focusIn(QStringLiteral("Old"), true);
    // A mixed selection shows an empty field and not the text of one layer. Typing and then
    // leaving applies the text without a submit.
    EXPECT_EQ(edit.shown(QStringLiteral("Old"), true), QString());
    edit.edit(QStringLiteral("Typed"));
    edit.focusOut();
    EXPECT_EQ(applied.last(), QStringLiteral("Typed"));
    // After leaving, the display follows the arguments again; the typed text is not kept.
    EXPECT_EQ(edit.shown(QStringLiteral("Old"), true), QString());
}

TEST(MultiInspector, NumberBindingScalesAndRounds)
{
    EditorModel model(pageDocument(kLayers));
    model.select(ids({"a"}));
    recordValues(model);
    // Scaling affects what is shown: 0.25 times 100 gives 25, and a fallback of 1 gives 100. The
    // typed number goes out unscaled, so 40 is sent as 40. The two fields with a `param` round
    // halves away from zero, 5.5 to 6 and -2.5 to -3, while `size` keeps 7.25.
    const struct {
        const char* field;
        double shown;
        double typed;
        double sent;
    } cases[] = {
        {R"({"key": "opacity", "value": 0.25, "scale": 100})", 25, 40, 40},
        {R"({"key": "sides", "value": 5, "param": "sides"})", 5, 5.5, 6},
        {R"({"key": "points", "value": 5, "param": "points"})", 5, -2.5, -3},
        {R"({"key": "size", "fallback": 12})", 12, 7.25, 7.25},
        {R"({"key": "opacity", "fallback": 1, "scale": 100})", 100, 40, 40},
    };
    // All cases write to the same `seen` property. Neighbouring cases send different numbers, so a
    // value left over from the case before cannot pass.
    for (const auto& c : cases) {
        MultiNumberBinding binding(&model, QStringLiteral("design"));
        binding.setField(json(c.field));
        EXPECT_EQ(binding.value(), c.shown) << c.field;
        binding.set(c.typed);
        EXPECT_EQ(storedValue(model, "a", "seen").toDouble(), c.sent) << c.field;
    }
}

TEST(MultiInspectorControls, SliderTickPreviewsAndReleaseCommitsOnce)
{
    EditorModel model(pageDocument(kLayers));
    model.select(ids({"a", "b"}));
    MultiInspectorControls controls(&model, QStringLiteral("design"));
    controls.show();

    QWidget* appearance = controls.section(QStringLiteral("Appearance"));
    ASSERT_TRUE(appearance);
    QSlider* slider = appearance->findChild<QSlider*>();
    ASSERT_TRUE(slider);
    NumericField* opacity = appearance->findChild<NumericField*>();
    // The layers hold 1 and 0.5, so the field stays empty and says "Mixed" in its placeholder.
    EXPECT_EQ(opacity->editor()->text(), QString());
    EXPECT_EQ(opacity->editor()->placeholderText(), QStringLiteral("Mixed"));
    auto* fill = controls.section(QStringLiteral("Fill"))->findChild<QCheckBox*>();
    EXPECT_EQ(fill->checkState(), Qt::PartiallyChecked);

    const int revision = model.revision();
    // Stands in for pressing the mouse on the handle. While the slider is down, its changes are
    // treated as previews.
    slider->setSliderDown(true);
    slider->setValue(400);
    // Lets queued updates run, so the next checks see the controls after they have reacted to the
    // tick.
    QCoreApplication::processEvents();
    EXPECT_EQ(model.revision(), revision) << "a tick is a preview";
    // Slider position 400 means 0.4 in the document's terms and 40 in the field beside it.
    EXPECT_DOUBLE_EQ(model.previewValues().value(QStringLiteral("b")).value(u"opacity").toDouble(), 0.4);
    EXPECT_EQ(controls.section(QStringLiteral("Appearance")), appearance) << "the section survives the rebuild";
    // The slider must be the same object after the update; replacing it in the middle of a drag
    // would cut the drag off.
    EXPECT_EQ(appearance->findChild<QSlider*>(), slider);
    EXPECT_DOUBLE_EQ(opacity->shownValue(), 40);
    EXPECT_EQ(opacity->editor()->text(), QStringLiteral("40"));
    slider->setValue(500);
    QCoreApplication::processEvents();
    // Letting go writes the last position, 500, as 0.5 to both layers. Two ticks came before, yet
    // the revision rises by exactly one.
    slider->setSliderDown(false);
    QCoreApplication::processEvents();

    EXPECT_EQ(model.revision(), revision + 1);
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Change selection Opacity"));
    EXPECT_DOUBLE_EQ(storedValue(model, "a", "opacity").toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(storedValue(model, "b", "opacity").toDouble(), 0.5);
    QCoreApplication::processEvents();
    EXPECT_EQ(opacity->editor()->text(), QStringLiteral("50"));
    EXPECT_EQ(opacity->editor()->placeholderText(), QString());
    // A single undo brings back the 1 that `a` had before the drag, so no tick left a step of its
    // own.
    model.undo();
    EXPECT_DOUBLE_EQ(storedValue(model, "a", "opacity").toDouble(), 1);
}

TEST(MultiInspectorControls, TypedSwitchedAndChosenValues)
{
    EditorModel model(pageDocument(kLayers));
    model.select(ids({"a", "b", "c"}));
    MultiInspectorControls controls(&model, QStringLiteral("design"));
    controls.show();

    // Only the rectangles have corners: 2 of 3.
    const QList<QLabel*> labels = controls.section(QStringLiteral("Corners"))->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
        return label->isVisible() && label->text() == QStringLiteral("Applies to 2 of 3 selected layers");
    }));

    // Typing 30 stores 0.3, even on the text layer, which had no opacity of its own. The undo
    // label uses the lower-case key here, unlike the slider's "Opacity".
    type(controls.section(QStringLiteral("Appearance"))->findChild<NumericField*>(), "30");
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Change selection opacity"));
    EXPECT_DOUBLE_EQ(storedValue(model, "c", "opacity").toDouble(), 0.3);

    // The mixed switch is switched on for all with constrain off.
    QCoreApplication::processEvents();
    // Looked up again after the events have run instead of keeping a pointer from before the last
    // change.
    auto* fill = controls.section(QStringLiteral("Fill"))->findChild<QCheckBox*>();
    fill->click();
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Change selection fillEnabled"));
    EXPECT_EQ(storedValue(model, "a", "fillEnabled"), QJsonValue(true));

    // Choosing "Mixed" sends nothing; another blend mode goes to all three.
    QCoreApplication::processEvents();
    const int revision = model.revision();
    QComboBox* blend = controls.section(QStringLiteral("Appearance"))->findChild<QComboBox*>();
    // None of the three layers stores a blend mode, so the box starts at normal and not at mixed.
    EXPECT_EQ(blend->currentData().toString(), QStringLiteral("normal"));
    blend->activated(blend->findData(QStringLiteral("multiply")));
    EXPECT_EQ(model.revision(), revision + 1);
    EXPECT_EQ(storedValue(model, "b", "blendMode").toString(), QStringLiteral("multiply"));

    // The constrain choice reaches later size changes.
    controls.setConstrain(true);
    QCoreApplication::processEvents();
    // Position 2 follows x and y, so this types the width. Layer `a` is 10 by 10; with the
    // proportions held, a width of 20 takes its height to 20 as well, and that height is what the
    // test reads.
    type(controls.section(QStringLiteral("Transform"))->findChildren<NumericField*>().at(2), "20");
    EXPECT_DOUBLE_EQ(storedValue(model, "a", "height").toDouble(), 20);
}

TEST(MultiInspectorControls, DetailSectionsStartFoldedAndShapesOfferConversion)
{
    EditorModel model(pageDocument(kLayers));
    model.select(ids({"a"}));
    // Replaced before the controls are built, so they see just these two sections from the start.
    // `detail` is the flag that makes the second one start folded.
    replaceEngineGlobal(model, "multiInspectorSections", R"(() => [
        {title: 'Outline', fields: [{key: 'fillRule', type: 'choice', count: 1, value: 'evenodd', options: [['evenodd', 'Even–odd']]}]},
        {title: 'More', detail: true, fields: [{key: 'size', type: 'number', count: 1, value: 4}]}])");
    MultiInspectorControls controls(&model, QStringLiteral("shapes"));
    controls.show();
    auto* more = controls.section(QStringLiteral("More"))->findChild<InspectorSection*>();
    ASSERT_TRUE(more);
    EXPECT_FALSE(more->expanded());
    EXPECT_TRUE(controls.section(QStringLiteral("Outline"))->findChild<InspectorSection*>()->expanded());
    // Searches the whole widget and not one section, so the count covers every button with this
    // text.
    const QList<QPushButton*> buttons = controls.findChildren<QPushButton*>();
    EXPECT_EQ(std::count_if(buttons.begin(), buttons.end(),
                            [](QPushButton* b) { return b->text() == QStringLiteral("Convert to Path"); }),
              2);
}

TEST(MultiInspectorControls, EffectSectionsResetAndRemoveTheirEffectOnEveryLayer)
{
    // Three states of one effect: `a` has a live blur, `b` has it switched off with 9 kept in its
    // saved text, and `c` has no blur at all.
    EditorModel model(pageDocument(R"({
      "a": {"kind": "rect", "width": 10, "height": 10, "blur": 6},
      "b": {"kind": "ellipse", "width": 10, "height": 10, "blur": 0, "effect_blur_present": true,
            "effect_blur_saved": "{\"blur\":9}"},
      "c": {"kind": "rect", "width": 10, "height": 10, "shadowOpacity": 0.5, "effect_shadow_present": true}
    })"));
    model.select(ids({"a", "b", "c"}));
    MultiInspectorControls controls(&model, QStringLiteral("effects"));
    controls.show();
    QWidget* blur = controls.section(QStringLiteral("Blur"));
    ASSERT_TRUE(blur);
    ASSERT_TRUE(controls.section(QStringLiteral("Drop Shadow")));
    // No selected layer has contrast, so it gets no section.
    EXPECT_FALSE(controls.section(QStringLiteral("Contrast")));
    // The blur's value row carries its unit.
    EXPECT_EQ(blur->findChild<NumericField*>()->options().suffix, QStringLiteral("px"));

    // Reset: the initial value on the live blur, parked on the switched-off one.
    blur->findChild<QPushButton*>(QStringLiteral("Reset"))->click();
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Reset Blur"));
    EXPECT_EQ(storedValue(model, "a", "blur").toDouble(), 4);
    EXPECT_EQ(storedValue(model, "b", "effect_blur_saved").toString(), QStringLiteral("{\"blur\":4}"));
    // Takes the reset back so that removal starts from the first state, which the snapshot then
    // records.
    model.undo();

    const QJsonObject before = model.document();
    QCoreApplication::processEvents();
    QPushButton* remove = controls.section(QStringLiteral("Blur"))->findChild<QPushButton*>(QStringLiteral("Remove"));
    EXPECT_TRUE(remove->property("destructive").toBool());
    remove->click();
    // Removal writes an explicit false, even on `a`, which had no such key before. The shadow on
    // `c` must stay as it was.
    EXPECT_EQ(storedValue(model, "a", "effect_blur_present"), QJsonValue(false));
    EXPECT_EQ(storedValue(model, "b", "effect_blur_present"), QJsonValue(false));
    EXPECT_EQ(storedValue(model, "c", "shadowOpacity").toDouble(), 0.5);
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Remove Blur"));
    model.undo();
    // Comparing the whole document shows that one undo restores both layers, including the saved
    // text on `b`.
    EXPECT_EQ(model.document(), before) << "one undo step";
    QCoreApplication::processEvents();
    EXPECT_TRUE(controls.section(QStringLiteral("Blur")));
}
