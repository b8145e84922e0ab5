// Copy, cut and paste of artwork through the general clipboard and the real engine.
#include "OperationFixtures.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace brevant;
using namespace brevant::test;

namespace {

// "label" hangs under "card" through parentFrame, so selecting "card" alone is enough to carry the
// text along. "lone" stands outside that frame, which lets a test cut it or write to it without
// touching the pair.
const char* const kArt = R"({
  "card": {"kind": "rect", "isFrame": true, "name": "Card", "x": 10, "y": 20, "width": 100, "height": 60, "order": 1},
  "label": {"kind": "text", "parentFrame": "card", "text": "Hi", "x": 20, "y": 30, "width": 50, "height": 20, "order": 2},
  "lone": {"kind": "ellipse", "x": 300, "y": 300, "width": 10, "height": 10, "order": 3}
})";

// Qt owns this object and it needs a running QGuiApplication. Its content outlives a single test,
// so the tests that check for unchanged text first put a known string there.
QClipboard& clipboard() { return *QGuiApplication::clipboard(); }

// A paste answer that records the request's "prefix" and "offset" on node "lone" and
// selects the given ids (a script array literal).
std::string recordingPaste(const char* selected)
{
    // The bridge takes JSON text and returns JSON text. The argument goes into the script
    // unquoted, so "[]" becomes an empty array and not a string. Writing prefix and offset onto
    // "lone" turns the request into document values that a test can read back.
    return std::string("function (text) { const r = JSON.parse(text); return JSON.stringify({changes: ["
                       "{id: 'lone', key: 'prefix', value: r.prefix}, {id: 'lone', key: 'offset', value: r.offset}], "
                       "selected: ")
           + selected + "}); }";
}

} // namespace

// Walks one artwork through copy, an offset paste and a paste in place, using the engine's own
// bridge with no replacement.
TEST(ArtworkClipboard, CopyAndPasteMakeFreshLayersInOneStep)
{
    EditorModel model(pageDocument(kArt));
    model.select(idSet({"card"}));
    ASSERT_TRUE(model.canCopyArtwork());
    model.copyArtworkSelection(false);
    // Kept in a variable because the second paste below hands it over directly, while the first
    // one passes nullopt and so takes the text from the clipboard.
    const QString text = clipboard().text();
    EXPECT_TRUE(text.contains(QLatin1StringView("com.brevant.artwork")));
    EXPECT_FALSE(model.canUndo()) << "a copy submits nothing";

    // Taken after the copy and before the paste, so it serves both as the list of old ids and as
    // the state the undo check compares with.
    const QJsonObject before = model.document();
    // A tool other than select is set first. Otherwise the check that pasting switches to the
    // select tool could pass without any switch.
    model.setTool(EditorTool::rect);
    model.pasteArtworkSelection(std::nullopt, false);
    // Stops the test on a wrong count, since the loop below would check nothing if the selection
    // were empty.
    ASSERT_EQ(model.selectionIDs().size(), 2) << "the pasted frame with its text";
    EXPECT_EQ(model.tool(), EditorTool::select);
    for (const QString& id : model.selectionIDs()) {
        EXPECT_FALSE(before.contains(id));
        const QJsonObject node = model.document().value(id).toObject();
        // The two pasted layers are told apart by kind because their ids are new. The frame was at
        // x 10, so with the offset it lands at 10 + 16 = 26.
        if (node[QStringLiteral("kind")].toString() == u"rect") {
            EXPECT_DOUBLE_EQ(node[QStringLiteral("x")].toDouble(), 26) << "offset by 16";
        } else {
            // The pasted text must point at the pasted frame. A leftover "card" would fail here,
            // because the selection holds ids that were not in the document before.
            EXPECT_TRUE(model.selectionIDs().contains(node[QStringLiteral("parentFrame")].toString()));
        }
    }
    expectOneUndoableStep(model, before, "Paste selection");

    // With true as the second argument the frame keeps its copied x of 10, where false moved it to
    // 26.
    model.pasteArtworkSelection(text, true);
    for (const QString& id : model.selectionIDs()) {
        const QJsonObject node = model.document().value(id).toObject();
        if (node[QStringLiteral("kind")].toString() == u"rect") {
            EXPECT_DOUBLE_EQ(node[QStringLiteral("x")].toDouble(), 10) << "in place";
        }
    }
}

// A cut has two effects, on the clipboard and on the document. The second half checks that a
// refused cut has neither and stays silent.
TEST(ArtworkClipboard, CutPutsTheTextOnTheClipboardAndRemovesTheLayers)
{
    EditorModel model(pageDocument(kArt));
    const QJsonObject before = model.document();
    model.select(idSet({"lone"}));
    ASSERT_TRUE(model.canCutArtwork());
    // Known text is planted first, so finding the marker afterwards shows that this cut wrote it.
    clipboard().setText(QStringLiteral("old"));
    model.copyArtworkSelection(true);
    EXPECT_TRUE(clipboard().text().contains(QLatin1StringView("com.brevant.artwork")));
    // The cut layer stays in the document with its deleted flag set; its key is not removed.
    EXPECT_TRUE(nodeOf(model, "lone")[QStringLiteral("deleted")].toBool());
    expectOneUndoableStep(model, before, "Cut selection");

    // Locking separates the two rights: the layer can still be copied but not cut.
    EditorModel locked(pageDocument(R"({"l": {"kind": "rect", "locked": true}})"));
    locked.select(idSet({"l"}));
    EXPECT_TRUE(locked.canCopyArtwork());
    EXPECT_FALSE(locked.canCutArtwork()) << "the engine refuses to cut a locked layer";
    clipboard().setText(QStringLiteral("old"));
    // Calls the cut despite the negative answer above, to show that the method itself leaves the
    // clipboard alone and does not depend on callers asking first.
    locked.copyArtworkSelection(true);
    EXPECT_EQ(clipboard().text(), QStringLiteral("old"));
    EXPECT_FALSE(locked.errorMessage());
}

// Each mode is ended before the next begins, so a refusal can be put down to one cause. A mode
// left on would hide whether the next one blocks anything.
TEST(ArtworkClipboard, AvailabilityFollowsEditingModesAndTheDocumentsRights)
{
    EditorModel model(pageDocument(kArt));
    EXPECT_FALSE(model.canCopyArtwork()) << "nothing selected";
    // Pasting needs no selection, unlike copying.
    EXPECT_TRUE(model.canPasteArtwork());
    model.select(idSet({"lone"}));

    // The text being edited is "label" while "lone" is selected, so text editing blocks the
    // artwork commands even for another layer.
    model.setEditingTextID(QStringLiteral("label"));
    EXPECT_FALSE(model.canCopyArtwork());
    EXPECT_FALSE(model.canCutArtwork());
    EXPECT_FALSE(model.canPasteArtwork());
    model.setEditingTextID(std::nullopt);

    auto raster = std::make_shared<FakeRaster>();
    // Here the pixel editor works on the selected layer itself, and it blocks copy and paste in
    // the same way.
    raster->nodeID = QStringLiteral("lone");
    model.setPixelEditor(raster);
    EXPECT_FALSE(model.canCopyArtwork());
    EXPECT_FALSE(model.canPasteArtwork());
    model.setPixelEditor(nullptr);

    auto viewer = std::make_shared<FakeConnection>();
    viewer->currentRole = QStringLiteral("viewer");
    model.setLive(viewer);
    // Selected again after the connection is set, so the copy check does not depend on the earlier
    // selection having survived.
    model.select(idSet({"lone"}));
    EXPECT_TRUE(model.canCopyArtwork()) << "copying from a read-only document is allowed";
    EXPECT_FALSE(model.canCutArtwork());
    EXPECT_FALSE(model.canPasteArtwork());
    // Emptied so that the marker found below must come from the viewer's copy and not from an
    // earlier test.
    clipboard().clear();
    model.copyArtworkSelection(false);
    const QString text = clipboard().text();
    EXPECT_TRUE(text.contains(QLatin1StringView("com.brevant.artwork")));
    const QJsonObject before = model.document();
    // The text is valid artwork, so the unchanged document is due to the viewer role and not to
    // unreadable input.
    model.pasteArtworkSelection(text, false);
    EXPECT_EQ(model.document(), before);
}

TEST(ArtworkClipboard, ACopyWithoutUsableTextKeepsTheClipboard)
{
    // Four ways for an answer to be unusable: no text, text that is not a string, an empty string,
    // and a string without the artwork marker.
    for (const char* answer : {"{}", "{text: 5}", "{text: ''}", "{text: 'plain words'}"}) {
        SCOPED_TRACE(answer);
        EditorModel model(pageDocument(kArt));
        // The answer is a script object literal set inside JSON.stringify, so the model receives
        // it as ordinary JSON.
        replaceEngineGlobal(model, "artworkClipboardBridge",
                            (std::string("function (text) { return JSON.stringify(") + answer + "); }").c_str());
        model.select(idSet({"lone"}));
        clipboard().setText(QStringLiteral("kept"));
        model.copyArtworkSelection(false);
        EXPECT_EQ(clipboard().text(), QStringLiteral("kept"));
        EXPECT_EQ(model.errorMessage(), QStringLiteral("Couldn’t copy the selection."));
        // Cleared before the cut, which runs through the same method with true.
        model.setErrorMessage(std::nullopt);
        model.copyArtworkSelection(true);
        EXPECT_EQ(clipboard().text(), QStringLiteral("kept"));
        EXPECT_FALSE(nodeOf(model, "lone")[QStringLiteral("deleted")].toBool())
            << "a cut without text keeps the layers";
    }
}

// Covers the checks made around the engine call: unmarked text is ignored silently, while marked
// text that fails gives a message.
TEST(ArtworkClipboard, PastedTextIsSentOnlyWithTheMarker)
{
    EditorModel model(pageDocument(kArt));
    const QJsonObject before = model.document();
    clipboard().setText(QStringLiteral("just words"));
    model.pasteArtworkSelection(std::nullopt, false);
    // An empty clipboard is treated like unmarked text: no change and no message.
    clipboard().clear();
    model.pasteArtworkSelection(std::nullopt, false);
    EXPECT_EQ(model.document(), before);
    EXPECT_FALSE(model.errorMessage());

    // Marked text inside other text reaches the engine whole, which refuses it.
    model.pasteArtworkSelection(QStringLiteral("see com.brevant.artwork here"), false);
    // The marker alone does not make text valid. It only decides whether a failure is reported,
    // and the document stays as it was.
    EXPECT_EQ(model.errorMessage(), QStringLiteral("The clipboard artwork could not be read."));
    EXPECT_EQ(model.document(), before);

    model.setErrorMessage(std::nullopt);
    // The marker stays at the front and spaces fill the rest up to 16 * 1024 * 1024 + 1 =
    // 16,777,217 characters. Without the marker the text would be ignored silently and the size
    // message would never appear.
    QString huge = QStringLiteral("com.brevant.artwork");
    huge.resize(16 * 1024 * 1024 + 1, u' ');
    model.pasteArtworkSelection(huge, false);
    EXPECT_EQ(model.errorMessage(), QStringLiteral("The copied artwork is too large to paste."));
    EXPECT_EQ(model.document(), before);
}

// The prefix is what the recording bridge stores on "lone", so each paste overwrites the last
// value and it must be read between the two.
TEST(ArtworkClipboard, EveryPasteSendsItsOwnPrefix)
{
    EditorModel model(pageDocument(kArt));
    replaceEngineGlobal(model, "artworkClipboardBridge", recordingPaste("[]").c_str());
    model.select(idSet({"card"}));
    model.setTool(EditorTool::rect);
    model.pasteArtworkSelection(QStringLiteral("com.brevant.artwork"), false);
    const QString first = nodeOf(model, "lone")[QStringLiteral("prefix")].toString();
    EXPECT_EQ(numberOf(model, "lone", "offset"), 16);
    // An empty list is still a valid answer: it replaces the selection of "card" and switches the
    // tool.
    EXPECT_TRUE(model.selectionIDs().isEmpty()) << "an empty list selects nothing";
    EXPECT_EQ(model.tool(), EditorTool::select);
    model.pasteArtworkSelection(QStringLiteral("com.brevant.artwork"), false);
    const QString second = nodeOf(model, "lone")[QStringLiteral("prefix")].toString();
    // 36 characters is the length of a UUID with hyphens and without braces.
    EXPECT_EQ(first.size(), 36);
    EXPECT_EQ(first, first.toUpper());
    EXPECT_NE(first, second);
    // The second paste sends 16 again and not 32, so the offset does not add up over repeated
    // pastes.
    EXPECT_EQ(numberOf(model, "lone", "offset"), 16);
}

TEST(ArtworkClipboard, PastedIdsThatAreGoneLeaveSelectionAndToolAlone)
{
    struct Case {
        const char* name;
        const char* answer;
        // Whether the answer's changes become a step that can be undone.
        bool submitted;
    };
    // The first two answers are well formed, so their changes apply although the ids cannot be
    // selected. The last two are malformed and are dropped whole, including the valid x change in
    // the third.
    const Case cases[] = {
        {"a selected id deleted by the changes",
         "{changes: [{id: 'lone', key: 'deleted', value: true}], selected: ['lone']}", true},
        {"a selected id that is not in the document",
         "{changes: [{id: 'lone', key: 'x', value: 1}], selected: ['nope']}", true},
        {"no selected list", "{changes: [{id: 'lone', key: 'x', value: 1}]}", false},
        {"a change that is not a dictionary", "{changes: [3], selected: []}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(pageDocument(kArt));
        replaceEngineGlobal(model, "artworkClipboardBridge",
                            (std::string("function (text) { return JSON.stringify(") + c.answer + "); }").c_str());
        // A selection and a tool are set beforehand so that "left alone" can be told from a reset
        // to defaults.
        model.select(idSet({"card"}));
        model.setTool(EditorTool::rect);
        model.pasteArtworkSelection(QStringLiteral("com.brevant.artwork"), false);
        EXPECT_EQ(model.canUndo(), c.submitted);
        EXPECT_EQ(model.selectionIDs(), idSet({"card"}));
        EXPECT_EQ(model.tool(), EditorTool::rect);
        EXPECT_FALSE(model.errorMessage());
    }
}

// A long chain of nested frames pastes whole: the pasted root's selection unit reaches
// every frame inside it.
TEST(ArtworkClipboard, PasteOfADeepFrameChainSelectsTheWholeChain)
{
    // Deep enough that the pasted chain has 3000 levels: "f0" is the root, "f1" names "f0" as its
    // parent, and so on to "f2999".
    constexpr int depth = 3000;
    QJsonObject layers;
    for (int i = 0; i < depth; ++i) {
        QJsonObject node{{QStringLiteral("kind"), QStringLiteral("rect")},
                         {QStringLiteral("isFrame"), true},
                         {QStringLiteral("x"), i},
                         {QStringLiteral("y"), i},
                         {QStringLiteral("width"), 10},
                         {QStringLiteral("height"), 10},
                         {QStringLiteral("order"), i}};
        if (i > 0)
            node.insert(QStringLiteral("parentFrame"), QStringLiteral("f%1").arg(i - 1));
        layers.insert(QStringLiteral("f%1").arg(i), node);
    }
    // The clipboard text is built by hand with the marker as its type, so this test needs no copy
    // first.
    const QString text =
        QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("com.brevant.artwork")},
                                                    {QStringLiteral("version"), 1},
                                                    {QStringLiteral("layers"), layers}})
                              .toJson(QJsonDocument::Compact));
    EditorModel model(pageDocument(kArt));
    // Counted before the paste, so the growth can be checked as exactly 3000 layers whatever the
    // fixture document holds.
    const qsizetype before = model.document().size();
    model.pasteArtworkSelection(text, false);
    EXPECT_EQ(model.selectionIDs().size(), depth);
    EXPECT_EQ(model.document().size(), before + depth);
}
