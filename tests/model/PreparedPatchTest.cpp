// A patch whose large text was made the engine's own on a worker gives the engine, the model
// and their undo history exactly what the same patch sent as command text gives, and any
// command that is not that very patch runs as before.
#include "ModelFixtures.h"

#include "core/CoreBridge.h"

#include <QFuture>
#include <QJsonArray>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

#include <memory>

using namespace brevant;
using namespace brevant::test;
using Qt::StringLiterals::operator""_s;

namespace {

// The image starts with its own src and rastrel text, so an undo has old values to bring back. The
// rect named a gives the transaction case a node that the prepared patch does not touch.
const char* const kDocument = R"({
    "p1": {"kind": "page", "order": 0, "width": 800, "height": 600},
    "img": {"kind": "image", "page": "p1", "x": 10, "y": 10, "width": 200, "height": 100, "order": 1,
            "src": "data:old", "rastrel": "{\"old\":true}"},
    "a": {"kind": "rect", "page": "p1", "x": 1, "y": 1, "width": 5, "height": 5, "order": 2}})";

const QString kLabel = u"Paint image"_s;

// The archive is the only part that differs between calls. The natural sizes are numbers, which
// the refusal test uses as a key whose value is not text.
QJsonObject paintValues(const QString& archive)
{
    return QJsonObject{{u"src"_s, u"data:image/png;base64,iVBORw0KGgo="_s},
                       {u"rastrel"_s, archive},
                       {u"naturalWidth"_s, 16384},
                       {u"naturalHeight"_s, 12288}};
}

// The engine's whole state as it writes it.
QByteArray engineText(EditorModel& model) { return model.session().bridge()->callData(u"nativeRead"_s); }

QByteArray modelText(const EditorModel& model) { return QJsonDocument(model.document()).toJson(); }

// Prepared on a worker, as the painting's encoder does.
std::shared_ptr<const PreparedPatch> preparedOnWorker(const QJsonObject& values)
{
    // The values are captured by copy because the lambda runs on another thread. The archive is
    // handed over as UTF-8 next to the values that hold the same text.
    QFuture<std::shared_ptr<const PreparedPatch>> making = QtConcurrent::run(
        [values] { return PreparedPatch::make(values, u"rastrel"_s, values.value(u"rastrel").toString().toUtf8()); });
    // Blocks until the worker is done, so callers get a finished patch or null.
    return making.result();
}

// Runs the patch through the offered path and proves that it went that way. The offer has to be
// made before the model's patch, or the patch would run as ordinary command text and the
// comparison would show nothing.
void patchPrepared(EditorModel& model, const QJsonObject& values, std::shared_ptr<const PreparedPatch> patch)
{
    CoreBridge& bridge = *model.session().bridge();
    bridge.offerPatch(std::move(patch));
    model.patch(values, u"img"_s, kLabel);
    // The patch took the offer: a patch of those values on a node that is not there would
    // otherwise take it now and be refused.
    const QJsonObject probe{{u"type"_s, u"patch"_s}, {u"id"_s, u"nowhere"_s}, {u"values"_s, values}};
    // With no offer left, the bridge answers false without throwing. A leftover offer would match
    // these values and the engine would throw for the unknown node.
    EXPECT_NO_THROW(EXPECT_FALSE(bridge.offeredCommand(probe)));
    // Clears the slot, so a failed expectation above cannot leak an offer into the later steps.
    bridge.offerPatch(nullptr);
}

} // namespace

TEST(PreparedPatch, SameStateUndoAndRedoAsTheCommandText)
{
    struct Case {
        const char* name;
        QString archive;
    };
    QString large;
    // Grows the archive to at least 3,000,000 UTF-16 units. The raw literal keeps its backslashes,
    // so the text itself is full of characters that JSON has to escape again.
    for (int i = 0; large.size() < 3'000'000; ++i)
        large += uR"({"x":%1,"y":2,"src":"data:image/png;base64,AAAA\/\/8="},)"_s.arg(i);
    // Each archive strains another part of the text handling: escapes, control characters,
    // characters of two to four UTF-8 bytes, no text at all, and sheer size. The empty one must
    // still give a patch, as the assertion on the result demands.
    const std::vector<Case> cases = {
        {"quotes and slashes", uR"({"layers":[{"name":"a \"b\" \\ c/d","tiles":[]}]})"_s},
        {"control characters", u"line\nnext\ttab\u0001\u001f\u007f end"_s},
        {"beyond Latin-1", u"caf\u00e9 \u2028 \u4e2d \U0001F3A8 \u00ff"_s},
        {"empty", QString()},
        {"megabytes", large},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject values = paintValues(c.archive);
        const std::shared_ptr<const PreparedPatch> patch = preparedOnWorker(values);
        ASSERT_TRUE(patch);

        // Two models start from the same document and take the same steps. They differ only in how
        // the patch reaches the engine.
        EditorModel plain(documentFile(kDocument));
        EditorModel prepared(documentFile(kDocument));
        const QJsonObject before = plain.document();
        plain.patch(values, u"img"_s, kLabel);
        patchPrepared(prepared, values, patch);

        // A failed ASSERT inside this lambda leaves only the lambda, so the undo and redo steps
        // still run and report under their own trace.
        const auto expectSame = [&](const char* step) {
            SCOPED_TRACE(step);
            ASSERT_EQ(engineText(prepared), engineText(plain));
            EXPECT_EQ(modelText(prepared), modelText(plain));
            EXPECT_EQ(prepared.undoLabel(), plain.undoLabel());
            EXPECT_EQ(prepared.redoLabel(), plain.redoLabel());
            EXPECT_EQ(prepared.revision(), plain.revision());
        };
        expectSame("patched");
        // Two models that lost the same character would still agree with each other, so the text
        // is also held against the archive itself.
        EXPECT_EQ(prepared.document().value(u"img").toObject().value(u"rastrel").toString(), c.archive);
        EXPECT_EQ(prepared.undoLabel(), kLabel);
        prepared.undo();
        plain.undo();
        expectSame("undone");
        // Undo must bring back the old src and rastrel and remove the natural sizes, which the
        // image did not have before.
        EXPECT_EQ(prepared.document(), before);
        prepared.redo();
        plain.redo();
        expectSame("redone");
    }
}

TEST(PreparedPatch, TextTheEngineWouldReadOtherwiseIsNotPrepared)
{
    const QJsonObject values = paintValues(u"abc"_s);
    // The length is given because the text would otherwise end at the zero byte and arrive as a
    // plain "a".
    EXPECT_FALSE(PreparedPatch::make(values, u"rastrel"_s, QByteArray("a\0c", 3)));
    // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8.
    EXPECT_FALSE(PreparedPatch::make(values, u"rastrel"_s, QByteArray("a\xff\xfe")));
    // The key exists but holds the number 16384, not a string, so there is no text to replace.
    EXPECT_FALSE(PreparedPatch::make(values, u"naturalWidth"_s, QByteArray("16384")));
    EXPECT_FALSE(PreparedPatch::make(values, u"missing"_s, QByteArray("abc")));
    // The same values and key with plain text are accepted, so the refusals above come from the
    // one argument that changed.
    EXPECT_TRUE(PreparedPatch::make(values, u"rastrel"_s, QByteArray("abc")));
}

TEST(PreparedPatch, OnlyThatVeryPatchTakesTheOffer)
{
    const QJsonObject values = paintValues(u"{\"new\":1}"_s);
    // Equal values that are not the prepared ones, another node, another command type.
    QJsonObject equal = values;
    // Inserting detaches the implicitly shared object and removing the key again leaves the same
    // contents in separate storage. The result compares equal without being the prepared object.
    equal.insert(u"x"_s, 1);
    equal.remove(u"x"_s);
    ASSERT_EQ(equal, values);
    const std::vector<std::pair<const char*, QJsonObject>> others = {
        {"equal values", QJsonObject{{u"type"_s, u"patch"_s}, {u"id"_s, u"img"_s}, {u"values"_s, equal}}},
        {"transaction",
         QJsonObject{{u"type"_s, u"transaction"_s},
                     {u"changes"_s, QJsonArray{QJsonObject{{u"id"_s, u"a"_s}, {u"key"_s, u"x"_s}, {u"value"_s, 7}}}}}},
    };
    for (const auto& [name, command] : others) {
        SCOPED_TRACE(name);
        EditorModel model(documentFile(kDocument));
        CoreBridge& bridge = *model.session().bridge();
        // Offered with other text than the values hold: taking it would show.
        bridge.offerPatch(PreparedPatch::make(values, u"rastrel"_s, QByteArray("taken")));
        // The bridge declines without running anything, so the same command can then go through
        // the model in the usual way.
        EXPECT_FALSE(bridge.offeredCommand(command));
        model.command(command);
        EXPECT_NE(model.document().value(u"img").toObject().value(u"rastrel").toString(), u"taken"_s);
        // The offer stays for the patch itself.
        const QJsonObject patch{{u"type"_s, u"patch"_s}, {u"id"_s, u"img"_s}, {u"values"_s, values}};
        // This command holds a copy of the values that still shares their storage, and that is
        // what the offer accepts.
        ASSERT_TRUE(bridge.offeredCommand(patch));
        // Read from the engine, because the command went straight to the bridge and not through
        // the model.
        EXPECT_EQ(bridge.engineDocument().value(u"img").toObject().value(u"rastrel").toString(), u"taken"_s);
        EXPECT_FALSE(bridge.offeredCommand(patch)); // taken once
    }
}

TEST(PreparedPatch, AnEngineRefusalIsThrownAndChangesNothing)
{
    EditorModel model(documentFile(kDocument));
    CoreBridge& bridge = *model.session().bridge();
    const QByteArray before = engineText(model);
    const QJsonObject values = paintValues(u"{}"_s);
    bridge.offerPatch(PreparedPatch::make(values, u"rastrel"_s, QByteArray("{}")));
    const QJsonObject gone{{u"type"_s, u"patch"_s}, {u"id"_s, u"nowhere"_s}, {u"values"_s, values}};
    // The values match the offer, so the engine does run the patch and its refusal of the unknown
    // node comes out as an exception, not as false.
    EXPECT_THROW(bridge.offeredCommand(gone), BrevantError);
    EXPECT_EQ(engineText(model), before);
}
