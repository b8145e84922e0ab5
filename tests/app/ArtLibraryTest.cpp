// Inserting art library items into a document on the real engine: the refusals before
// anything is read, the checks after the paper's upload, the order and values of the new
// layer, its one undo step and selection, and the path data the library writes read by
// the application's own path reader.
#include "AppTestSupport.h"

#include "app/ArtLibrary.h"
#include "core/BrevantError.h"
#include "core/CoreBridge.h"
#include "core/Resource.h"
#include "hosted/CollaborationAPI.h"
#include "model/EditorModel.h"
#include "model/EditorServices.h"
#include "model/ModelFixtures.h"
#include "vector/VectorPath.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// Page p1 carries the traps for the order rule: its live numeric orders are 4 and 2, c holds the
// string "9", gone is deleted at 99, and far sits at 50 on p2. Page p3 has no layers. The bleed of
// 9 shows up again in the paper's expected position and width.
const char* const kLayout = R"({
  "p1": {"kind": "page", "name": "Front", "width": 600, "height": 400, "bleed": 9, "order": 0},
  "p2": {"kind": "page", "width": 300, "height": 200, "order": 1},
  "p3": {"kind": "page", "width": 300, "height": 200, "order": 2},
  "a": {"kind": "rect", "page": "p1", "x": 10, "y": 10, "width": 50, "height": 40, "order": 4},
  "b": {"kind": "rect", "page": "p1", "x": 20, "y": 10, "width": 50, "height": 40, "order": 2},
  "c": {"kind": "rect", "page": "p1", "x": 30, "y": 10, "width": 50, "height": 40, "order": "9"},
  "gone": {"kind": "rect", "page": "p1", "x": 0, "y": 0, "width": 5, "height": 5, "order": 99, "deleted": true},
  "far": {"kind": "rect", "page": "p2", "x": 0, "y": 0, "width": 5, "height": 5, "order": 50}
})";

// Uploads answer when the test says so, or at once with `answer`.
class FakeStore : public AssetStore {
public:
    // One recorded upload. The connection is a plain pointer the tests compare by address, and it
    // is null for a local document.
    struct Call {
        QByteArray bytes;
        LiveLink* connection = nullptr;
        std::optional<QByteArray> expected;
    };
    QList<Call> calls;
    // Filled only while `holds` is set. A test calls it later to play the store's late answer, so
    // it must wait until this is non-empty.
    std::function<void(std::optional<QString>, std::optional<QString>)> pending;
    bool holds = false;
    // With both `answer` and `failure` empty the store reports neither a reference nor an error,
    // which stands for a store that cannot upload.
    std::optional<QString> answer;
    std::optional<QString> failure;

    bool isCached(const QString&) const override { return false; }
    void load(const QString&, LiveLink*, std::function<void(std::optional<QString>)> done) override
    {
        // Fails at once, so a load started by mistake ends in an error instead of leaving a test
        // waiting.
        done(QStringLiteral("No downloads here."));
    }
    void store(const QByteArray& bytes, LiveLink* connection, const std::optional<QByteArray>& expected,
               std::function<void(std::optional<QString>, std::optional<QString>)> done) override
    {
        // Recorded before the answer is given, so the call is on the list whether the upload is
        // held, succeeds or fails.
        calls.append({bytes, connection, expected});
        if (holds)
            pending = std::move(done);
        else
            done(answer, failure);
    }
};

class ArtLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The asset store is shared by the whole process. The earlier one is kept here and put
        // back in TearDown, because the fake dies with this test object.
        m_previous = EditorServices::assetStore();
        EditorServices::setAssetStore(&store);
        model = std::make_unique<EditorModel>(documentFile(kLayout));
        model->choosePage(QStringLiteral("p1"), false);
    }
    void TearDown() override { EditorServices::setAssetStore(m_previous); }

    // Runs the insertion to its end: its failure's sentence, none on success.
    std::optional<QString> place(const QJsonObject& item, std::shared_ptr<Cancellation> cancellation = {},
                                 const std::function<void()>& meanwhile = {})
    {
        // Lives on this stack frame and is written by the coroutine through a reference, which is
        // why place() waits for `done` before it returns.
        std::optional<QString> failure;
        bool done = false;
        // The lambda captures nothing and takes all it needs as parameters: a coroutine's
        // parameters are kept in its frame, while captures would belong to the lambda object.
        auto runner = [](QCoro::Task<void> task, std::optional<QString>& out, bool& finished) -> QCoro::Task<void> {
            try {
                co_await task;
            } catch (const std::exception& error) {
                // Turns the exception into the sentence the tests compare with the ArtLibrary
                // messages. Success leaves `out` empty.
                out = describeFailure(error);
            }
            // Reached on success and after a caught exception alike, so a refusal ends the wait as
            // well.
            finished = true;
        };
        // A QCoro task starts running at the call and goes on to its first suspension. The handle
        // is kept in `running` for the length of the wait.
        auto running = runner(placeLibraryItem(*model, item, std::move(cancellation)), failure, done);
        // By now the insertion has either ended or is suspended, for example on a held upload, so
        // the callback can change the page or cancel in the middle of it.
        if (meanwhile)
            meanwhile();
        EXPECT_TRUE(spinUntil([&] { return done; }));
        return failure;
    }

    // Asks the engine directly instead of going through the insertion code, so items can still be
    // fetched when the model refuses the library.
    QJsonObject search(const QString& query, const QString& filter = QStringLiteral("all"))
    {
        return model->session().bridge()->library({{QStringLiteral("action"), QStringLiteral("search")},
                                                   {QStringLiteral("query"), query},
                                                   {QStringLiteral("filter"), filter},
                                                   {QStringLiteral("danish"), false}});
    }
    QJsonObject icon(const QString& query)
    {
        // Takes the first hit. No hit gives an empty object, since Qt's JSON accessors return
        // empty values instead of failing.
        return search(query, QStringLiteral("icon")).value(u"items").toArray().first().toObject();
    }

    // The ids the document gained since `before`.
    QStringList added(const QJsonObject& before) const
    {
        // Compares keys only: a node that changed or was marked deleted is not listed, so tests
        // that expect no change compare whole documents instead.
        QStringList out;
        const QJsonObject after = model->document();
        for (auto it = after.begin(); it != after.end(); ++it)
            if (!before.contains(it.key()))
                out.append(it.key());
        return out;
    }
    // An unknown id gives an empty object, which the undo check relies on.
    QJsonObject node(const QString& id) const { return model->document().value(id).toObject(); }

    // Replaces an engine global for the rest of the test (a stand-in answer).
    void evaluate(const QString& script)
    {
        // Stays null unless the script throws. The scripts passed in are wrapped in braces, so
        // their `inner` constant stays local while the assignment replaces the global function.
        JSValueRef exception = nullptr;
        model->session().bridge()->scriptContext().evaluate(script, &exception);
        ASSERT_EQ(exception, nullptr);
    }

    void makeHosted(const QString& role = QStringLiteral("editor"))
    {
        connection = std::make_shared<FakeConnection>();
        // Role and document are set before the model sees the connection, so it never observes a
        // half-filled one.
        connection->currentRole = role;
        connection->hostedDocument = QStringLiteral("doc-1");
        model->setLive(connection);
    }

    // Declared before `model`, so it is destroyed after it; members go in reverse order.
    FakeStore store;
    std::unique_ptr<EditorModel> model;
    std::shared_ptr<FakeConnection> connection;
    // Holds no picture data, only type, id and name. The id selects the texture file.
    const QJsonObject kraft{{QStringLiteral("type"), QStringLiteral("paper")},
                            {QStringLiteral("id"), QStringLiteral("kraft")},
                            {QStringLiteral("name"), QStringLiteral("Kraft paper")}};

private:
    AssetStore* m_previous = nullptr;
};

} // namespace

TEST_F(ArtLibraryTest, ALockedPageAReadOnlyOrImageDocumentAndARasterSessionRefuseTheLibrary)
{
    // The baseline: the untouched layout allows the library, so each refusal below comes from that
    // case's setup.
    EXPECT_TRUE(libraryAvailable(*model));
    const struct {
        const char* what;
        std::function<void(EditorModel&)> setup;
    } cases[] = {
        {"a locked page",
         [](EditorModel& m) {
             m.command(json(R"({"type": "patch", "id": "p1", "values": {"locked": true}, "label": "Lock"})"));
         }},
        {"a read-only document whose page is not locked",
         [this](EditorModel&) { makeHosted(QStringLiteral("viewer")); }},
        {"a raster session",
         [](EditorModel& m) {
             auto raster = std::make_shared<FakeRaster>();
             raster->nodeID = QStringLiteral("a");
             m.setPixelEditor(raster);
         }},
        {"no page", [](EditorModel& m) { m.setPageID(QStringLiteral("missing")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh model for each case keeps the lock, the viewer role or the raster session of one
        // case from causing the refusal of the next.
        model = std::make_unique<EditorModel>(documentFile(kLayout));
        model->choosePage(QStringLiteral("p1"), false);
        c.setup(*model);
        EXPECT_FALSE(libraryAvailable(*model));
        const QJsonObject before = model->document();
        // Both items would be valid elsewhere, so the message can only come from the state of the
        // document. An icon and a paper are tried because only the paper involves the store.
        EXPECT_EQ(place(icon(QStringLiteral("heart"))), ArtLibrary::unavailableMessage);
        EXPECT_EQ(place(kraft), ArtLibrary::unavailableMessage);
        EXPECT_EQ(model->document(), before);
    }
    EXPECT_TRUE(store.calls.isEmpty());

    // An image document takes no library item either.
    model = std::make_unique<EditorModel>(documentFile(R"({
      "p1": {"kind": "page", "width": 64, "height": 64, "order": 0},
      "project": {"kind": "project", "documentType": "image", "imageID": "img"},
      "img": {"kind": "image", "page": "p1", "width": 64, "height": 64, "order": 1}
    })"));
    // A page is chosen here too, so the refusal cannot be put down to a missing page.
    model->choosePage(QStringLiteral("p1"), false);
    EXPECT_FALSE(libraryAvailable(*model));
    EXPECT_EQ(place(icon(QStringLiteral("leaf"))), ArtLibrary::unavailableMessage);
}

TEST_F(ArtLibraryTest, PaperIdsOtherThanLowerCaseLettersAreRefusedBeforeAnyFileIsRead)
{
    const QJsonObject before = model->document();
    // One id for each way to miss the rule: a capital, a digit, nothing at all, a path, a trailing
    // space, a letter outside a to z, a number and JSON null.
    for (const QJsonValue& id :
         {QJsonValue(QStringLiteral("Kraft")), QJsonValue(QStringLiteral("kraft2")), QJsonValue(QString()),
          QJsonValue(QStringLiteral("../kraft")), QJsonValue(QStringLiteral("kraft ")),
          QJsonValue(QStringLiteral("kräft")), QJsonValue(7), QJsonValue()}) {
        // Wrapped in an array because QJsonDocument holds only arrays and objects, not a bare
        // value.
        SCOPED_TRACE(QJsonDocument(QJsonArray{id}).toJson().toStdString());
        QJsonObject item = kraft;
        if (id.isUndefined())
            item.remove(QStringLiteral("id"));
        else
            item.insert(QStringLiteral("id"), id);
        EXPECT_EQ(place(item), ArtLibrary::invalidPaperMessage);
    }
    EXPECT_TRUE(store.calls.isEmpty());

    // A well-formed id without its texture fails with the file's read error; the program
    // goes on.
    QJsonObject missing = kraft;
    // Four lower-case letters pass the id check, so this failure arises one step later, when the
    // texture is opened.
    missing.insert(QStringLiteral("id"), QStringLiteral("moss"));
    const std::optional<QString> failure = place(missing);
    ASSERT_TRUE(failure);
    // Together these show that the error is a different one, is a full sentence, and came before
    // the store was asked for anything.
    EXPECT_NE(*failure, ArtLibrary::invalidPaperMessage);
    EXPECT_TRUE(failure->endsWith(u'.')) << failure->toStdString();
    EXPECT_TRUE(store.calls.isEmpty());
    EXPECT_EQ(model->document(), before);
}

TEST_F(ArtLibraryTest, APageSwitchOrACancellationWhileThePaperStoresAddsNothing)
{
    makeHosted();
    // Holding the answer keeps the insertion suspended after its upload has begun, the only
    // stretch in which the page can change under it.
    store.holds = true;
    const QJsonObject before = model->document();
    // Has the shape of an uploaded reference: the scheme, an id, and 64 hexadecimal characters,
    // the length of a SHA-256 digest.
    const QString reference = QStringLiteral("brevant-asset:00000000-0000-0000-0000-000000000001:") + QString(64, u'a');
    const std::optional<QString> switched = place(kraft, {}, [&] {
        ASSERT_TRUE(spinUntil([&] { return bool(store.pending); }));
        // The switch must come before the answer; in the other order the insertion could resume
        // while p1 is still the current page.
        model->choosePage(QStringLiteral("p2"), false);
        store.pending(reference, std::nullopt);
    });
    EXPECT_EQ(switched, ArtLibrary::pageChangedMessage);
    EXPECT_EQ(model->document(), before);

    // Emptied so that the next wait sees the second upload's callback and not the one left from
    // the first.
    store.pending = nullptr;
    auto cancellation = std::make_shared<Cancellation>();
    const std::optional<QString> cancelled = place(kraft, cancellation, [&] {
        ASSERT_TRUE(spinUntil([&] { return bool(store.pending); }));
        // The store has not answered at this point, so place() can return only if cancelling by
        // itself ends the wait.
        cancellation->cancel();
    });
    ASSERT_TRUE(cancelled);
    EXPECT_NE(*cancelled, ArtLibrary::pageChangedMessage);
    EXPECT_EQ(model->document(), before);
    // The store's late answer changes nothing either.
    store.pending(reference, std::nullopt);
    // The document is compared after a turn, so work set off by the late answer has had its chance
    // to run.
    turn();
    EXPECT_EQ(model->document(), before);
}

TEST_F(ArtLibraryTest, TheNewLayerGoesAboveTheHighestLiveOrderOfThePage)
{
    const struct {
        const char* page;
        // For p1 the highest live numeric order is 4, so the layer gets 5; the string "9", the
        // deleted 99 and the 50 on p2 do not count. The empty p3 gives 0 + 1 = 1.
        double order;
    } cases[] = {{"p1", 5}, {"p3", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        model->choosePage(QString::fromUtf8(c.page), false);
        const QJsonObject before = model->document();
        EXPECT_EQ(place(icon(QStringLiteral("heart"))), std::nullopt);
        const QStringList ids = added(before);
        ASSERT_EQ(ids.size(), 1);
        EXPECT_EQ(node(ids[0]).value(u"order").toDouble(), c.order);
        EXPECT_EQ(node(ids[0]).value(u"page").toString(), QString::fromUtf8(c.page));
    }
}

TEST_F(ArtLibraryTest, APaperTakesTheFilesFourValuesAndIsStoredWithItsDigest)
{
    // The engine's node carries its own picture values; the file's win.
    evaluate(QStringLiteral("{ const inner = libraryBridge; libraryBridge = (r) => { const n = JSON.parse(inner(r));"
                            " if (r.action === 'node') Object.assign(n, { src: 'engine', naturalWidth: 3,"
                            " naturalHeight: 4, name: 'Engine' }); return JSON.stringify(n); }; }"));
    QFile file(ArtLibrary::paperFile(QStringLiteral("kraft")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Worked out here from the file itself, so the value handed to the store is checked against an
    // independent digest.
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);

    const struct {
        const char* what;
        bool hosted;
        std::optional<QString> answer;
        QString src;
    } cases[] = {
        {"hosted: the uploaded reference", true,
         QStringLiteral("brevant-asset:00000000-0000-0000-0000-000000000001:") + QString::fromLatin1(digest.toHex()),
         QStringLiteral("brevant-asset:00000000-0000-0000-0000-000000000001:") + QString::fromLatin1(digest.toHex())},
        {"local: the store's data URL", false, QStringLiteral("data:image/png;base64,AAAA"),
         QStringLiteral("data:image/png;base64,AAAA")},
        {"local, a store that cannot upload: the file inline", false, std::nullopt,
         QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case so that the count of one below refers to this insertion alone.
        store.calls.clear();
        store.answer = c.answer;
        if (c.hosted)
            makeHosted();
        else
            model->setLive(nullptr);
        const QJsonObject before = model->document();
        EXPECT_EQ(place(kraft), std::nullopt);
        ASSERT_EQ(store.calls.size(), 1);
        EXPECT_EQ(store.calls[0].bytes, bytes);
        // The raw 32 digest bytes are expected here; the hexadecimal form appears only inside the
        // hosted reference.
        EXPECT_EQ(store.calls[0].expected, digest);
        EXPECT_EQ(store.calls[0].connection, c.hosted ? connection.get() : nullptr);
        const QStringList ids = added(before);
        ASSERT_EQ(ids.size(), 1);
        const QJsonObject paper = node(ids[0]);
        EXPECT_EQ(paper.value(u"src").toString(), c.src);
        // The replaced engine function answered 3 by 4, so 2048 proves that the file's size won.
        EXPECT_EQ(paper.value(u"naturalWidth").toDouble(), 2048);
        EXPECT_EQ(paper.value(u"naturalHeight").toDouble(), 2048);
        // Neither the item's "Kraft paper" nor the engine's "Engine", but the paper's id.
        EXPECT_EQ(paper.value(u"name").toString(), QStringLiteral("kraft"));
        // The rest is the engine's: the page and its bleed covered, multiplied.
        EXPECT_EQ(paper.value(u"kind").toString(), QStringLiteral("image"));
        EXPECT_EQ(paper.value(u"blendMode").toString(), QStringLiteral("multiply"));
        // The page starts at 0 and has a bleed of 9, so x is 0 - 9 = -9 and the width is 600 + 2 *
        // 9 = 618.
        EXPECT_EQ(paper.value(u"x").toDouble(), -9);
        EXPECT_EQ(paper.value(u"width").toDouble(), 618);
    }

    // A hosted store that answers nothing has not uploaded: nothing is inserted inline.
    makeHosted();
    // The same empty answer that led to an inline file in the local case above is an error once
    // the document is hosted.
    store.answer.reset();
    const QJsonObject before = model->document();
    EXPECT_EQ(place(kraft), ArtLibrary::uploadIncompleteMessage);
    // The store's own sentence has to reach the caller word for word.
    store.failure = QStringLiteral("The uploaded image could not be verified. Try again.");
    EXPECT_EQ(place(kraft), store.failure);
    EXPECT_EQ(model->document(), before);
}

TEST_F(ArtLibraryTest, APathNodeThatDoesNotParseAddsNothingAndReportsTheParser)
{
    // Only the 'node' answer is altered, so the icon search still works. The arc command A is one
    // the path reader does not support.
    evaluate(
        QStringLiteral("{ const inner = libraryBridge; libraryBridge = (r) => { const n = JSON.parse(inner(r));"
                       " if (r.action === 'node') n.path = 'M 0 0 A 1 1 0 0 1 2 2'; return JSON.stringify(n); }; }"));
    const QJsonObject before = model->document();
    EXPECT_EQ(place(icon(QStringLiteral("heart"))), QStringLiteral("Unsupported vector path command."));
    EXPECT_EQ(model->document(), before);
    // The failure travels as the thrown error alone; nothing is left on the model to be reported a
    // second time.
    EXPECT_FALSE(model->errorMessage());
}

TEST_F(ArtLibraryTest, AnInsertionIsOneUndoStepSelectedInTheDesignSectionWithTheSelectTool)
{
    auto input = std::make_shared<FakeTextInput>();
    // As the editor does, finishing ends the model's text editing.
    input->onFinish = [this] { model->setActiveTextInput({}); };
    model->setActiveTextInput(input);
    // Image editing, tool and inspector section all start at values other than those expected
    // afterwards, so each check proves a change made by the insertion.
    model->setEditingImageID(QStringLiteral("a"));
    model->setTool(EditorTool::hand);
    model->setInspectorSection(QStringLiteral("Layout"));
    const QJsonObject before = model->document();

    EXPECT_EQ(place(icon(QStringLiteral("leaf"))), std::nullopt);
    const QStringList ids = added(before);
    ASSERT_EQ(ids.size(), 1);
    const QString id = ids[0];
    // Holds only when the id has no lower-case letters.
    EXPECT_EQ(id, id.toUpper());
    EXPECT_EQ(input->finished, 1);
    EXPECT_FALSE(model->editingImageID());
    EXPECT_EQ(model->undoLabel(), QStringLiteral("Insert Leaf"));
    EXPECT_EQ(model->tool(), EditorTool::select);
    // Selecting the layer must give the same set as the model's own selection unit for it, not
    // merely include the id.
    EXPECT_EQ(model->selectionIDs(), model->selectionUnit(id, false));
    EXPECT_TRUE(model->selectionIDs().contains(id));
    EXPECT_EQ(model->inspectorSection(), QStringLiteral("Design"));
    EXPECT_EQ(node(id).value(u"kind").toString(), QStringLiteral("path"));

    // One step takes it away again.
    model->undo();
    const QJsonObject undone = node(id);
    // Undo may remove the node or leave it marked as deleted; either counts as gone.
    EXPECT_TRUE(undone.isEmpty() || undone.value(u"deleted").toBool()) << QJsonDocument(undone).toJson().toStdString();
    EXPECT_EQ(model->document().value(QStringLiteral("a")), before.value(QStringLiteral("a")));
}

TEST_F(ArtLibraryTest, AFailedCommandsMessageIsMovedIntoTheError)
{
    // Throws only for command text containing 'Insert ', the start of the undo label, so other
    // commands still reach the engine.
    evaluate(QStringLiteral("{ const inner = nativeCommandChanges; nativeCommandChanges = (t) => {"
                            " if (String(t).includes('Insert ')) throw 'The engine refused the layer.';"
                            " return inner(t); }; }"));
    const QJsonObject before = model->document();
    EXPECT_EQ(place(icon(QStringLiteral("star"))), QStringLiteral("The engine refused the layer."));
    // The message was moved, not copied: the caller gets it and the model no longer holds it.
    EXPECT_FALSE(model->errorMessage());
    EXPECT_EQ(model->document(), before);
}

// The answers the engine's node tests keep (tests/engine/art-library.test.mjs) and every
// icon of the catalogue, read by the application's path reader.
TEST(ArtLibraryPaths, EveryIconAndEveryKeptAnswerParsesAsPathData)
{
    QFile fixture(QStringLiteral(BREVANT_SOURCE_DIR "/tests/app/art-library-fixture.json"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QJsonObject kept = QJsonDocument::fromJson(fixture.readAll()).object();
    int paths = 0;
    for (const QString& key : {QStringLiteral("nodes"), QStringLiteral("generated")}) {
        for (const QJsonValue entry : kept.value(key).toArray()) {
            const QJsonObject object = entry.toObject();
            // Entries without path data, such as pictures, have nothing for the reader to parse.
            if (!object.contains(u"path"))
                continue;
            EXPECT_NO_THROW(VectorPath::parse(object.value(u"path").toString()))
                << object.value(u"name").toString().toStdString();
            ++paths;
        }
    }
    // Keeps the loop from passing on nothing, as it would if the fixture's keys were absent or its
    // lists empty.
    EXPECT_GE(paths, 5);

    QFile table(QStringLiteral(BREVANT_SOURCE_DIR "/resources/art-library-icons.json"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    const QJsonObject icons = QJsonDocument::fromJson(table.readAll()).object();
    CoreBridge bridge(std::nullopt, QStringLiteral("ACTOR"));
    QSet<QString> seen;
    for (auto it = icons.begin(); it != icons.end(); ++it) {
        // Each icon is looked up by its English word. One query may return several icons, so hits
        // are gathered across all queries.
        const QJsonObject answer = bridge.library({{QStringLiteral("action"), QStringLiteral("search")},
                                                   {QStringLiteral("query"), it.value().toObject().value(u"en")},
                                                   {QStringLiteral("filter"), QStringLiteral("icon")}});
        for (const QJsonValue item : answer.value(u"items").toArray()) {
            const QJsonObject icon = item.toObject();
            // An icon found by an earlier query is checked once, and a repeat does not inflate the
            // final count.
            if (seen.contains(icon.value(u"id").toString()))
                continue;
            seen.insert(icon.value(u"id").toString());
            const VectorPath::Shared parsed = VectorPath::parse(icon.value(u"path").toString());
            // Inside the 24-unit box, with room for the line.
            const QRectF bounds = parsed->bounds();
            // Runs from 0.5 to 23.5 on both axes, leaving half a unit on each side. Bounds that
            // touch the edge still count as inside.
            const QRectF box(0.5, 0.5, 23, 23);
            EXPECT_TRUE(box.contains(bounds)) << icon.value(u"id").toString().toStdString();
        }
    }
    // An icon that no search returned would leave this count short, so equality shows the whole
    // catalogue was parsed.
    EXPECT_EQ(seen.size(), icons.size());
}
