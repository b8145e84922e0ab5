// The multi-selection engine answers through the editor model: memoised per shown
// document and selection, previews laid over the document, edits as one transaction.
#include "inspector/MultiInspectorEngine.h"

#include "InspectorFixtures.h"

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// Layers "a" and "b" share their fill but differ in opacity, 1 against 0.5, so one selection gives
// both an agreeing and a mixed property. Only "b" has a gradient, and "t" is the one text layer,
// so the answers change with the selection.
const char* kLayers = R"({
  "a": {"kind": "rect", "x": 0, "y": 0, "width": 10, "height": 10, "opacity": 1, "fill": "#112233"},
  "b": {"kind": "rect", "x": 20, "y": 0, "width": 10, "height": 10, "opacity": 0.5, "fill": "#112233",
        "gradientType": "linear"},
  "t": {"kind": "text", "x": 0, "y": 20, "width": 10, "height": 10, "text": "Hi"}
})";

// Searches by section title first and by key second, and returns the first match. When nothing
// matches the result is an empty object, whose members read as false or 0, so a missing field
// fails the caller's check instead of crashing it.
QJsonObject field(const QJsonArray& sections, const QString& title, const QString& key)
{
    for (const QJsonValue& section : sections)
        if (section[u"title"].toString() == title)
            for (const QJsonValue& entry : section[u"fields"].toArray())
                if (entry[u"key"].toString() == key)
                    return entry.toObject();
    return {};
}

} // namespace

TEST(MultiInspectorEngine, AnswersOncePerShownDocumentAndSelection)
{
    EditorModel model(pageDocument(kLayers));
    model.select(IdSet{QStringLiteral("a"), QStringLiteral("b")});
    MultiInspectorEngine& engine = MultiInspectorEngine::of(model);
    // The same engine must come back for the same model, because the memo and the call counter
    // live in it.
    EXPECT_EQ(&engine, &MultiInspectorEngine::of(model));

    const QJsonObject opacity =
        field(engine.sections(QStringLiteral("design")), QStringLiteral("Appearance"), QStringLiteral("opacity"));
    EXPECT_TRUE(opacity[u"mixed"].toBool());
    EXPECT_EQ(opacity[u"count"].toInt(), 2);
    // The result is dropped on purpose: only the counter matters, and it must still be 1 after
    // this second identical question.
    engine.sections(QStringLiteral("design"));
    EXPECT_EQ(engine.engineCalls(), 1);
    // A different question is not covered by the remembered sections, so the counter goes from 1
    // to 2. Only "b" carries a gradientType, which makes it the only target.
    EXPECT_EQ(engine.targets(QStringLiteral("gradient")), QStringList{QStringLiteral("b")});
    EXPECT_EQ(engine.engineCalls(), 2);

    // Each of selection, preview and document asks again.
    model.select(IdSet{QStringLiteral("a"), QStringLiteral("t")});
    EXPECT_TRUE(field(engine.sections(QStringLiteral("design")), QStringLiteral("Text"), QStringLiteral("font"))
                    .contains(u"count"));
    EXPECT_EQ(engine.engineCalls(), 3);
    model.setPreviewValues({{QStringLiteral("a"), json(R"({"opacity": 0.25})")}});
    EXPECT_EQ(field(engine.sections(QStringLiteral("design")), QStringLiteral("Appearance"),
                    QStringLiteral("opacity"))[u"value"]
                  .toDouble(),
              0.25);
    EXPECT_EQ(engine.engineCalls(), 4);
    model.setPreviewValues({});
    // Clearing the preview and patching the document both happen before the next question, so
    // together they cost one engine call, from 4 to 5. The answer must now come from the stored
    // 0.75 and not from the earlier preview of 0.25.
    model.patch(json(R"({"opacity": 0.75})"), QStringLiteral("a"), QStringLiteral("Test"));
    EXPECT_EQ(field(engine.sections(QStringLiteral("design")), QStringLiteral("Appearance"),
                    QStringLiteral("opacity"))[u"value"]
                  .toDouble(),
              0.75);
    EXPECT_EQ(engine.engineCalls(), 5);
}

TEST(MultiInspectorEngine, SliderTicksPreviewAndReleaseCommitsOneStep)
{
    EditorModel model(pageDocument(kLayers));
    model.select(IdSet{QStringLiteral("a"), QStringLiteral("b")});
    MultiInspectorEngine& engine = MultiInspectorEngine::of(model);
    const int revision = model.revision();

    model.beginNumericScrub();
    // The control speaks in percent and the document in fractions: 30 is read back as 0.3 and 40
    // as 0.4. Both layers receive the same value, so the field stops being mixed while the scrub
    // still runs.
    for (const double shown : {30.0, 40.0}) {
        applyMultiProperty(model, QStringLiteral("opacity"), shown, QStringLiteral("design"), false);
        const QJsonObject opacity =
            field(engine.sections(QStringLiteral("design")), QStringLiteral("Appearance"), QStringLiteral("opacity"));
        EXPECT_DOUBLE_EQ(opacity[u"value"].toDouble(), shown / 100);
        EXPECT_FALSE(opacity[u"mixed"].toBool());
    }
    EXPECT_EQ(model.revision(), revision) << "ticks stay in the preview";
    EXPECT_DOUBLE_EQ(model.previewValues().value(QStringLiteral("b")).value(u"opacity").toDouble(), 0.4);

    // Ending the scrub writes the last tick, 0.4, to both layers under the given label. The
    // earlier tick of 0.3 leaves no step of its own.
    model.endNumericScrub(QStringLiteral("Change selection Opacity"));
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Change selection Opacity"));
    EXPECT_DOUBLE_EQ(storedValue(model, "a", "opacity").toDouble(), 0.4);
    EXPECT_DOUBLE_EQ(storedValue(model, "b", "opacity").toDouble(), 0.4);
    // One undo has to bring back two different values, 1 for "a" and 0.5 for "b", which shows that
    // both layers were changed in a single step.
    model.undo();
    EXPECT_DOUBLE_EQ(storedValue(model, "a", "opacity").toDouble(), 1);
    EXPECT_DOUBLE_EQ(storedValue(model, "b", "opacity").toDouble(), 0.5);
}

TEST(MultiInspectorEngine, TypedValuesCommitAtOnceAndFailuresReachTheUser)
{
    EditorModel model(pageDocument(kLayers));
    model.select(IdSet{QStringLiteral("a"), QStringLiteral("b")});

    // Without a scrub around it, the same call that only previewed above commits at once. The
    // label is built from the plain key, and the lower-case hex text is stored in upper case.
    applyMultiProperty(model, QStringLiteral("fill"), QStringLiteral("#a0b0c0"), QStringLiteral("design"), false);
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Change selection fill"));
    EXPECT_EQ(model.document()[u"b"][u"fill"].toString(), QStringLiteral("#A0B0C0"));

    const int revision = model.revision();
    // A colour name is not accepted as a fill here: the edit ends in a message for the user and
    // the revision stays where it was.
    applyMultiProperty(model, QStringLiteral("fill"), QStringLiteral("red"), QStringLiteral("design"), false);
    EXPECT_EQ(model.errorMessage(), QStringLiteral("The value for this property could not be read."));
    EXPECT_EQ(model.revision(), revision);

    // Nothing to change submits nothing.
    model.setErrorMessage(std::nullopt);
    // Both layers already hold this colour from the first edit. The old message has to be cleared
    // beforehand, or it would still be there when the absence of an error is checked.
    applyMultiProperty(model, QStringLiteral("fill"), QStringLiteral("#A0B0C0"), QStringLiteral("design"), false);
    EXPECT_EQ(model.revision(), revision);
    EXPECT_FALSE(model.errorMessage());
}
