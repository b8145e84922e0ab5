// Linking and unlinking text frames through the model: one undo step each, nothing in a
// read-only document, and the split falls where the frame's text begins.
#include "ModelFixtures.h"

#include "text/StoryLines.h"
#include "text/TextFlow.h"
#include "text/TextLayout.h"

#include <gtest/gtest.h>

#include <thread>

using namespace brevant;
using namespace brevant::test;

namespace {

// A story in three frames below each other: the text fills the first two, the third
// stays empty; and a lone frame.
const char* const kStory = R"({
  "p": {"kind": "page", "order": 0, "width": 600, "height": 800},
  "a1": {"kind": "text", "page": "p", "order": 1, "x": 0, "y": 0, "width": 120, "height": 30,
         "font": "DejaVu Sans", "size": 10, "textNext": "a2",
         "text": "One two three four five six seven eight nine ten eleven twelve"},
  "a2": {"kind": "text", "page": "p", "order": 2, "x": 0, "y": 40, "width": 400, "height": 200,
         "font": "DejaVu Sans", "size": 10, "textFlowRoot": "a1", "textNext": "a3"},
  "a3": {"kind": "text", "page": "p", "order": 3, "x": 0, "y": 260, "width": 400, "height": 200,
         "font": "DejaVu Sans", "size": 10, "textFlowRoot": "a1"},
  "solo": {"kind": "text", "page": "p", "order": 4, "x": 0, "y": 500, "width": 100, "height": 30,
           "font": "DejaVu Sans", "size": 10, "text": "Solo"}
})";

QString text(const EditorModel& model, const char* id)
{
    return model.document().value(QString::fromLatin1(id)).toObject().value(u"text").toString();
}

QString key(const EditorModel& model, const char* id, const char* name)
{
    return model.document().value(QString::fromLatin1(id)).toObject().value(QString::fromLatin1(name)).toString();
}

} // namespace

TEST(TextFrames, ReadOnlyDocumentsNeitherChangeNorReport)
{
    EditorModel model(documentFile(kStory));
    auto viewer = std::make_shared<FakeConnection>();
    viewer->currentRole = QStringLiteral("viewer");
    model.setLive(viewer);
    ASSERT_TRUE(model.readOnly());
    const QJsonObject before = model.document();
    model.linkTextFrames({QStringLiteral("a1"), QStringLiteral("solo")});
    model.unlinkTextFrame(QStringLiteral("a2"));
    model.linkTextFrames({QStringLiteral("a1"), QStringLiteral("a2")}); // a refusal would report
    EXPECT_EQ(model.document(), before);
    EXPECT_FALSE(model.errorMessage());
    EXPECT_FALSE(model.canUndo());
}

TEST(TextFrames, LinkAndUnlinkAreOneUndoStepEachUndoneExactly)
{
    EditorModel model(documentFile(kStory));
    const QJsonObject original = model.document();

    model.linkTextFrames({QStringLiteral("a2"), QStringLiteral("solo")});
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Link text frames"));
    EXPECT_EQ(text(model, "a1"), original.value(u"a1").toObject().value(u"text").toString() + QStringLiteral("Solo"));
    EXPECT_EQ(key(model, "a3", "textNext"), QStringLiteral("solo"));
    EXPECT_EQ(key(model, "solo", "textFlowRoot"), QStringLiteral("a1"));
    const QJsonObject linked = model.document();

    model.unlinkTextFrame(QStringLiteral("a2"));
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Unlink text frame"));
    EXPECT_FALSE(model.errorMessage());
    EXPECT_EQ(text(model, "a1") + text(model, "a2"), linked.value(u"a1").toObject().value(u"text").toString());

    model.undo();
    EXPECT_EQ(model.document(), linked);
    model.undo();
    EXPECT_EQ(model.document(), original);
}

TEST(TextFrames, RefusalsGoToTheErrorMessageAndChangeNothing)
{
    EditorModel model(documentFile(kStory));
    const QJsonObject before = model.document();
    model.linkTextFrames({QStringLiteral("a1"), QStringLiteral("a3")});
    EXPECT_EQ(model.errorMessage(), QStringLiteral("These frames are already in the same story."));
    model.setErrorMessage(std::nullopt);
    model.unlinkTextFrame(QStringLiteral("a1"));
    EXPECT_EQ(model.errorMessage(), QStringLiteral("This text frame already starts its story."));
    model.setErrorMessage(std::nullopt);
    model.unlinkTextFrame(QStringLiteral("missing"));
    EXPECT_FALSE(model.errorMessage()) << "a frame the document does not hold is not unlinked";
    EXPECT_EQ(model.document(), before);
    EXPECT_FALSE(model.canUndo());
}

TEST(TextFrames, OurLayoutSplitsWhereTheFramesTextBegins)
{
    const QJsonObject prepared = TextFlow::prepared(json(kStory));
    const qsizetype end = Typography::layout(prepared.value(u"a1").toObject()).characterEnd();
    const qsizetype length = json(kStory).value(u"a1").toObject().value(u"text").toString().size();
    ASSERT_GT(end, 0);
    ASSERT_LT(end, length) << "the first frame must overflow for this fixture";
    EXPECT_EQ(storySplitOffset(prepared, QStringLiteral("a2")), end);
    // The empty trailing frame: after all the text shown before it, not at the start.
    EXPECT_EQ(storySplitOffset(prepared, QStringLiteral("a3")), length);

    EditorModel model(documentFile(kStory));
    model.unlinkTextFrame(QStringLiteral("a3"));
    EXPECT_EQ(text(model, "a1").size(), length) << "the frames before keep all their text";
    EXPECT_EQ(text(model, "a3"), QString());
    EXPECT_EQ(key(model, "a2", "textNext"), QString());
}

TEST(TextFrames, AFrameDrawnByStoryLinesSplitsAtItsPlansStart)
{
    const char* const script = R"(var BrevantStories = { storyLines: function (request) {
        return request.map(function (frame, i) { return { start: 7 * i, columns: [] }; }); } };)";
    QJsonObject document = json(kStory);
    for (const char* id : {"a1", "a2", "a3"}) {
        QJsonObject node = document.value(QString::fromLatin1(id)).toObject();
        node.insert(QStringLiteral("font"), QStringLiteral("DM Sans"));
        document.insert(QString::fromLatin1(id), node);
    }
    const QJsonObject prepared = TextFlow::prepared(document);
    StoryLines::useScript(QString::fromUtf8(script));
    qsizetype second = -1;
    qsizetype third = -1;
    std::thread thread([&] {
        second = storySplitOffset(prepared, QStringLiteral("a2"));
        third = storySplitOffset(prepared, QStringLiteral("a3"));
    });
    thread.join();
    StoryLines::useInstalledScript();
    EXPECT_EQ(second, 7);
    EXPECT_EQ(third, 14);
}
