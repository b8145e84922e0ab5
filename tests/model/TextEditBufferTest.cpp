// Writing an edited story back through the real engine: one "Edit text" patch of the
// story's root, only while the document still holds what the editor based its edit on.
#include "ModelFixtures.h"

#include "model/TextEditBuffer.h"
#include "text/TextFlow.h"
#include "text/Typography.h"

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// The nodes cover the layouts that matter here: t is already a paragraph, plain has neither runs
// nor a layout, and second is a frame on page two that shows the story kept in first.
const char* const kDocument = R"({
  "p1": {"kind": "page", "width": 500, "height": 500, "order": 0},
  "p2": {"kind": "page", "width": 500, "height": 500, "order": 1},
  "t": {"kind": "text", "page": "p1", "text": "Hello", "textRuns": "[]", "textLayout": "paragraph",
        "width": 200, "height": 100, "order": 1},
  "plain": {"kind": "text", "page": "p1", "text": "Point", "width": 200, "height": 100, "order": 2},
  "first": {"kind": "text", "page": "p1", "text": "Story", "textRuns": "[]", "textLayout": "paragraph",
            "width": 100, "height": 40, "order": 3},
  "second": {"kind": "text", "page": "p2", "textFlowRoot": "first", "width": 100, "height": 40, "order": 1}
})";

// Holds the model and the buffer of one editing session. The buffer is empty until edit() is
// called, and edited() reads its id, so edit() has to come first.
struct Session {
    EditorModel model{documentFile(kDocument)};
    std::optional<TextEditBuffer> buffer;

    QJsonObject node(const char* id) const { return model.document().value(QString::fromUtf8(id)).toObject(); }
    // Starts editing a frame as the editor does: the buffer holds its story's root.
    void edit(const char* frame, const char* page = "p1")
    {
        model.setPageID(QString::fromUtf8(page));
        model.setEditingTextID(QString::fromUtf8(frame));
        // A frame that continues a story keeps no text of its own, so the buffer is based on the
        // text and runs of the root. These are what publish later compares with the document.
        const QString root = TextFlow::root(model.document(), QString::fromUtf8(frame));
        const QJsonObject n = model.document().value(root).toObject();
        buffer.emplace(root, n.value(u"text").toString(), n.value(u"textRuns").toString());
    }
    // The story's text as the editor holds it, with an edit.
    AttributedText edited(const QString& text) const
    {
        // The new text takes the attributes of the story's first character throughout, or the
        // defaults when it has no runs. Mixed styles are therefore flattened, and a test that
        // needs a styled run adds it afterwards.
        AttributedText a = Typography::attributed(model.document().value(buffer->id()).toObject());
        return AttributedText(text, a.runs().empty() ? TextAttributes() : a.at(0));
    }
};

// The keys whose values differ between two nodes.
QSet<QString> changedKeys(const QJsonObject& before, const QJsonObject& after)
{
    // Two passes are needed. The first finds keys that were added or changed, since a missing key
    // reads as undefined and differs from any stored value; the second finds keys that were
    // removed.
    QSet<QString> keys;
    for (auto it = after.begin(); it != after.end(); ++it)
        if (before.value(it.key()) != *it)
            keys.insert(it.key());
    for (auto it = before.begin(); it != before.end(); ++it)
        if (!after.contains(it.key()))
            keys.insert(it.key());
    return keys;
}

} // namespace

TEST(TextEditBuffer, OneKeystrokeIsOnePatchOfThreeKeys)
{
    Session s;
    s.edit("t");
    const QJsonObject before = s.model.document();
    const int revision = s.model.revision();
    AttributedText text = s.edited(QStringLiteral("Hello!"));
    TextAttributes underlined = text.at(0);
    underlined.underline = 1;
    // Position 5 with length 1 is the exclamation mark of the six characters, so the story gets
    // two different styles and its runs must change along with its text.
    text.set(5, 1, underlined);
    ASSERT_TRUE(s.buffer->publish(text, s.model));
    EXPECT_EQ(s.model.revision(), revision + 1);
    EXPECT_EQ(s.model.undoLabel(), QStringLiteral("Edit text"));
    // Only two keys differ although the patch carries three: the layout was already a paragraph,
    // so writing it again changes nothing.
    EXPECT_EQ(changedKeys(before.value(u"t").toObject(), s.node("t")),
              (QSet<QString>{QStringLiteral("text"), QStringLiteral("textRuns")}));
    // Every other node must be exactly as it was, which rules out a patch that touches more than
    // the story.
    for (const QString& id : before.keys())
        if (id != u"t") {
            EXPECT_EQ(before.value(id), s.model.document().value(id)) << id.toStdString();
        }
    const QJsonObject values = Typography::values(text, before.value(u"t").toObject());
    EXPECT_EQ(values.keys(),
              (QStringList{QStringLiteral("text"), QStringLiteral("textLayout"), QStringLiteral("textRuns")}));
    EXPECT_EQ(s.node("t").value(u"textRuns"), values.value(u"textRuns"));
    // The buffer moved on: the next keystroke is written too.
    EXPECT_EQ(s.buffer->text(), QStringLiteral("Hello!"));
    EXPECT_EQ(s.buffer->runs(), values.value(u"textRuns").toString());
    // This can only succeed if the buffer took over the text and runs it has just written. With
    // the old base it would no longer match the document, and its own edit would look like a
    // change from elsewhere.
    ASSERT_TRUE(s.buffer->publish(s.edited(QStringLiteral("Hello!?")), s.model));
    EXPECT_EQ(s.node("t").value(u"text").toString(), QStringLiteral("Hello!?"));
    EXPECT_EQ(s.model.revision(), revision + 2);
}

TEST(TextEditBuffer, NothingChangedWritesNothingButAPointTextBecomesAParagraph)
{
    Session s;
    s.edit("t");
    const int revision = s.model.revision();
    // Having nothing to write counts as success, so true does not mean that the revision has
    // moved.
    EXPECT_TRUE(s.buffer->publish(s.edited(QStringLiteral("Hello")), s.model));
    EXPECT_EQ(s.model.revision(), revision);

    s.edit("plain");
    // The text is unchanged here too, but the node has no layout yet. Publishing still writes
    // once, to turn the point text into a paragraph.
    EXPECT_TRUE(s.buffer->publish(s.edited(QStringLiteral("Point")), s.model));
    EXPECT_EQ(s.model.revision(), revision + 1);
    EXPECT_EQ(s.node("plain").value(u"textLayout").toString(), QStringLiteral("paragraph"));
    EXPECT_EQ(s.node("plain").value(u"text").toString(), QStringLiteral("Point"));
}

TEST(TextEditBuffer, AChangeElsewhereKeepsTheSharedVersionAndOffersTheUsersText)
{
    Session s;
    s.edit("t");
    // This first edit gets through, so the buffer's base is now "Hello w" and no longer the text
    // of the document above.
    ASSERT_TRUE(s.buffer->publish(s.edited(QStringLiteral("Hello w")), s.model));
    // Another device styles a run of the story meanwhile.
    s.model.command(QJsonObject{{QStringLiteral("type"), QStringLiteral("patch")},
                                {QStringLiteral("id"), QStringLiteral("t")},
                                {QStringLiteral("values"),
                                 QJsonObject{{QStringLiteral("textRuns"),
                                              QStringLiteral(R"([{"length":2,"start":0,"style":{"underline":1}}])")}}},
                                {QStringLiteral("label"), QStringLiteral("Underline")}});
    const QJsonObject shared = s.model.document();
    const int revision = s.model.revision();
    // Only the runs were changed from elsewhere and the text still matches. That is enough for a
    // conflict, because the base consists of both.
    EXPECT_FALSE(s.buffer->publish(s.edited(QStringLiteral("Hello wo")), s.model));
    EXPECT_EQ(s.model.document(), shared);
    EXPECT_EQ(s.model.revision(), revision);
    EXPECT_EQ(s.model.errorMessage(),
              QStringLiteral("This text changed on another device before your edit could be saved. The shared version "
                             "has been kept. Use Copy My Text to keep your unsubmitted text."));
    EXPECT_EQ(s.model.textRecovery(), QStringLiteral("Hello wo"));
    EXPECT_FALSE(s.model.editingTextID().has_value());
    // The buffer keeps the last state it wrote itself. It takes over neither the refused text,
    // which goes to the recovery, nor the runs from the other device.
    EXPECT_EQ(s.buffer->text(), QStringLiteral("Hello w"));
    EXPECT_EQ(s.buffer->runs(), QStringLiteral("[]"));
}

TEST(TextEditBuffer, ARefusedPatchKeepsTheBufferAndRaisesNoFalseConflict)
{
    Session s;
    // The model shows a story the engine no longer has: the engine refuses the patch.
    QJsonObject document = s.model.document();
    QJsonObject ghost = document.value(u"t").toObject();
    // The copy is put only into the document the model shows, so publish finds a matching story
    // and gets as far as sending the patch.
    document.insert(QStringLiteral("ghost"), ghost);
    s.model.setDocument(document);
    s.edit("ghost");
    EXPECT_FALSE(s.buffer->publish(s.edited(QStringLiteral("Hello!")), s.model));
    EXPECT_EQ(s.model.errorMessage(), QStringLiteral("The layer to change no longer exists."));
    // The base must stay at "Hello" after a refusal. Had it moved to "Hello!", the next publish
    // would compare that with the unchanged document and wrongly report a conflict.
    EXPECT_EQ(s.buffer->text(), QStringLiteral("Hello"));
    EXPECT_EQ(s.buffer->runs(), QStringLiteral("[]"));
    // The next keystroke tries again instead of reporting a change from elsewhere.
    s.model.setErrorMessage(std::nullopt);
    // The message was cleared just before, so seeing it again proves that a second patch was
    // tried.
    EXPECT_FALSE(s.buffer->publish(s.edited(QStringLiteral("Hello!!")), s.model));
    EXPECT_EQ(s.model.errorMessage(), QStringLiteral("The layer to change no longer exists."));
    EXPECT_FALSE(s.model.textRecovery().has_value());
    // Unlike a conflict, a refusal leaves the text session open and offers no recovery text.
    EXPECT_EQ(s.model.editingTextID(), QStringLiteral("ghost"));
}

TEST(TextEditBuffer, ASecondFramesEditPatchesTheRoot)
{
    Session s;
    s.edit("second", "p2");
    // Editing began in second, yet the buffer holds the id of first. The patch therefore goes to a
    // node on another page than the current one, which must not be taken for an edit that has lost
    // its page.
    EXPECT_EQ(s.buffer->id(), QStringLiteral("first"));
    const QJsonObject frame = s.node("second");
    ASSERT_TRUE(s.buffer->publish(s.edited(QStringLiteral("Story goes on")), s.model));
    EXPECT_EQ(s.node("first").value(u"text").toString(), QStringLiteral("Story goes on"));
    // The frame that was edited in stays untouched, since only the root stores the story.
    EXPECT_EQ(s.node("second"), frame);
}

TEST(TextEditBuffer, NothingIsWrittenWhereEditingCannotGoOn)
{
    struct Case {
        const char* name;
        // Runs after editing has begun, so each case takes away the conditions for writing from a
        // buffer that was valid when it was made.
        std::function<void(Session&)> setUp;
    };
    const Case cases[] = {
        {"read-only",
         [](Session& s) {
             auto connection = std::make_shared<FakeConnection>();
             connection->currentRole = QStringLiteral("viewer");
             s.model.setLive(connection);
         }},
        {"locked root", [](Session& s) { s.model.patch(json(R"({"locked": true})"), QStringLiteral("t"), {}); }},
        {"deleted root", [](Session& s) { s.model.patch(json(R"({"deleted": true})"), QStringLiteral("t"), {}); }},
        {"another page", [](Session& s) { s.model.setPageID(QStringLiteral("p2")); }},
        {"missing root",
         [](Session& s) {
             QJsonObject document = s.model.document();
             document.remove(QStringLiteral("t"));
             s.model.setDocument(document);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        s.edit("t");
        c.setUp(s);
        // Read after the set-up because some cases patch the document themselves, and those steps
        // must not be counted against publish.
        const int revision = s.model.revision();
        // The text is built directly, not through edited(), which reads the root from the document
        // and would find nothing there in the last case.
        EXPECT_FALSE(s.buffer->publish(AttributedText(QStringLiteral("Changed"), {}), s.model));
        EXPECT_EQ(s.model.revision(), revision);
        // These refusals are silent: no message and no recovery text, in contrast to a conflict,
        // and the buffer keeps its base. A caller learns of them only from the returned false.
        EXPECT_FALSE(s.model.errorMessage().has_value());
        EXPECT_FALSE(s.model.textRecovery().has_value());
        EXPECT_EQ(s.buffer->text(), QStringLiteral("Hello"));
    }
}
