// Previewing font families on the selected stories: which roots are prepared, that the
// preview overlay comes back exactly as it was, and where a commit goes.
#include "InspectorTestSupport.h"

#include "canvas/InPlaceTextEditor.h"
#include "inspector/FontPreviewSession.h"
#include "text/Typography.h"

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// "b" and "c" are the two frames of one story; "r" carries a run that overrides the font.
const char* kStories = R"({
  "b": {"kind": "text", "font": "DejaVu Sans", "size": 10, "order": 1, "x": 10, "y": 100, "width": 300,
        "height": 100, "text": "Fits", "textNext": "c"},
  "c": {"kind": "text", "font": "DejaVu Sans", "size": 10, "order": 2, "x": 10, "y": 300, "width": 300,
        "height": 100, "textFlowRoot": "b"},
  "r": {"kind": "text", "font": "DejaVu Sans", "size": 12, "order": 3, "x": 10, "y": 500, "width": 300, "height": 60,
        "text": "Run text", "textRuns": "[{\"length\":3,\"start\":0,\"style\":{\"font\":\"Manrope\",\"size\":20}}]"},
  "locked": {"kind": "text", "locked": true, "order": 4, "x": 0, "y": 0, "width": 10, "height": 10, "text": "L"},
  "shape": {"kind": "rect", "order": 5, "x": 0, "y": 0, "width": 10, "height": 10}
})";

// The session keeps working on the model it is given by address, so the model is declared first:
// it is built before the session and outlives it.
struct Session {
    EditorModel model{pageDocument(kStories)};
    FontPreviewSession preview{&model};
    Session() { model.setPageID(QStringLiteral("p1")); }
    void select(std::initializer_list<const char*> ids)
    {
        IdSet set;
        for (const char* id : ids)
            set.insert(QString::fromLatin1(id));
        model.select(set);
    }
    // An unknown id gives an empty object, whose values all read as undefined.
    QJsonObject node(const char* id) { return model.document().value(QString::fromLatin1(id)).toObject(); }
};

} // namespace

TEST(FontPreviewSession, TwoFramesOfOneStoryPreviewTheirRootOnce)
{
    Session s;
    // "c" is only a later frame and names "b" as its textFlowRoot. Both selected frames therefore
    // lead to "b", which must appear once.
    s.select({"c", "b"});
    s.preview.begin();
    EXPECT_EQ(s.preview.roots(), QStringList{QStringLiteral("b")});
    s.preview.preview(QStringLiteral("Inter"));
    const NodeValues& shown = s.model.previewValues();
    // The font goes on the root alone; an entry for "c" would mean that frames were previewed
    // instead of stories.
    ASSERT_EQ(shown.keys(), QStringList{QStringLiteral("b")});
    EXPECT_EQ(shown.value(QStringLiteral("b")), json(R"({"font": "Inter", "fontFace": ""})"));
    EXPECT_EQ(s.node("b").value(u"font").toString(), QStringLiteral("DejaVu Sans")) << "nothing written";

    // Commit does two things: it takes the preview off the overlay and writes the font to the
    // node.
    s.preview.commit(QStringLiteral("Inter"));
    EXPECT_TRUE(s.model.previewValues().isEmpty());
    EXPECT_EQ(s.node("b").value(u"font").toString(), QStringLiteral("Inter"));
    EXPECT_EQ(s.model.undoLabel(), QStringLiteral("Change font"));
}

TEST(FontPreviewSession, RunOverridesAreClearedInThePreviewAndTheCommit)
{
    Session s;
    s.select({"r"});
    s.preview.begin();
    s.preview.preview(QStringLiteral("Inter"));
    const QJsonObject entry = s.model.previewValues().value(QStringLiteral("r"));
    // textRuns is a JSON string inside the node, so it has to be parsed before its runs can be
    // compared. The stored run covers the three characters of "Run" with its own font and size;
    // only the font may go, so size 20 stays.
    const QJsonArray previewRuns = Typography::runs(entry);
    ASSERT_EQ(previewRuns.size(), 1);
    EXPECT_EQ(previewRuns[0].toObject().value(u"style").toObject(), json(R"({"size": 20})"));
    s.preview.end();
    EXPECT_TRUE(s.model.previewValues().isEmpty());
    EXPECT_EQ(s.node("r").value(u"textRuns").toString().contains(u"Manrope"), true) << "stored runs untouched";

    // end() dropped the prepared stories, so a new begin() is needed. The commit follows without a
    // preview, which shows that clearing the runs does not depend on one.
    s.preview.begin();
    s.preview.commit(QStringLiteral("Inter"));
    EXPECT_FALSE(s.node("r").value(u"textRuns").toString().contains(u"Manrope"));
    s.model.undo();
    EXPECT_TRUE(s.node("r").value(u"textRuns").toString().contains(u"Manrope")) << "one undo step";
}

TEST(FontPreviewSession, AnEntryUnderThePreviewIsBackExactlyAfterRestore)
{
    Session s;
    // The overlay is already in use by something else: "b" has a size and font being previewed,
    // and "shape" is not text at all. The font preview must merge into the first, keeping size 44,
    // and leave the second alone.
    const NodeValues before{{QStringLiteral("b"), json(R"({"size": 44, "font": "Scrubbed"})")},
                            {QStringLiteral("shape"), json(R"({"x": 5})")}};
    s.select({"b", "shape"});
    s.model.setPreviewValues(before);
    s.preview.begin();
    s.preview.preview(QStringLiteral("Family A"));
    EXPECT_EQ(s.model.previewValues().value(QStringLiteral("b")),
              json(R"({"size": 44, "font": "Family A", "fontFace": ""})"));
    // A second family replaces the first. What gets restored must still be the state from before
    // the first one, not "Family A".
    s.preview.preview(QStringLiteral("Family B"));
    EXPECT_EQ(s.model.previewValues().value(QStringLiteral("b")).value(u"font").toString(), QStringLiteral("Family B"));
    // No family means the pointer left the list: the overlay is restored, but the session stays
    // open until end().
    s.preview.preview(std::nullopt);
    EXPECT_EQ(s.model.previewValues(), before);
    // The prepared stories stay for the next hover.
    s.preview.preview(QStringLiteral("Family C"));
    EXPECT_EQ(s.model.previewValues().value(QStringLiteral("b")).value(u"font").toString(), QStringLiteral("Family C"));
    s.preview.end();
    EXPECT_EQ(s.model.previewValues(), before);
}

TEST(FontPreviewSession, AnEntryReplacedByOthersIsLeftAlone)
{
    Session s;
    s.select({"b"});
    s.preview.begin();
    s.preview.preview(QStringLiteral("Family A"));
    // Something else overwrites the entry after the preview was set. Restoring blindly would throw
    // this x 99 away, so end() has to notice that the entry is no longer its own.
    const NodeValues dragged{{QStringLiteral("b"), json(R"({"x": 99})")}};
    s.model.setPreviewValues(dragged);
    s.preview.end();
    EXPECT_EQ(s.model.previewValues(), dragged);
}

TEST(FontPreviewSession, NothingEditableMeansNoPreviewAndNoCommand)
{
    // A locked story, a node that is not text, and an empty selection; each must leave begin()
    // without roots.
    const std::initializer_list<const char*> selections[] = {{"locked"}, {"shape"}, {}};
    for (const auto& selection : selections) {
        Session s;
        s.select(selection);
        s.preview.begin();
        EXPECT_TRUE(s.preview.roots().isEmpty());
        s.preview.preview(QStringLiteral("Inter"));
        EXPECT_TRUE(s.model.previewValues().isEmpty());
        // An unchanged revision shows that commit sent no command at all, not merely one without
        // effect.
        const int revision = s.model.revision();
        s.preview.commit(QStringLiteral("Inter"));
        EXPECT_EQ(s.model.revision(), revision);
        EXPECT_EQ(s.node("locked").value(u"font"), QJsonValue(QJsonValue::Undefined));
    }
    // Without begin() there is nothing to act on.
    Session s;
    s.select({"b"});
    s.preview.preview(QStringLiteral("Inter"));
    EXPECT_TRUE(s.model.previewValues().isEmpty());
}

TEST(FontPreviewSession, ARecipeAlsoSetsParagraphLayout)
{
    Session s;
    s.select({"b"});
    s.preview.begin();
    // The recipe holds only a font, so textLayout must be added by the session itself.
    s.preview.preview(QStringLiteral("Designed"), QJsonObject{{QStringLiteral("font"), QStringLiteral("Designed")}});
    EXPECT_EQ(s.model.previewValues().value(QStringLiteral("b")).value(u"textLayout").toString(),
              QStringLiteral("paragraph"));
}

TEST(FontPreviewSession, WhileEditingPreviewAndCommitGoThroughTheEditor)
{
    Session s;
    QWidget canvas;
    auto editor = std::make_shared<InPlaceTextEditor>(&canvas);
    // The order matters: the node is selected and put into editing before sync(), after which the
    // editor must be active. The session is never handed the editor; it was given only the model.
    s.select({"r"});
    s.model.beginTextEditing(QStringLiteral("r"), false);
    editor->sync(s.model, QPointF(0, 0), 1);
    ASSERT_TRUE(editor->active());
    // Characters 4 to 8 are "text" in "Run text", which lies outside the stored run over the first
    // three characters.
    editor->state().select(4, 8);

    s.preview.begin();
    EXPECT_EQ(s.preview.roots(), QStringList{QStringLiteral("r")});
    // An installed family: the editor's values name the face it resolved.
    s.preview.preview(QStringLiteral("DejaVu Serif"));
    const QJsonObject shown = s.model.previewValues().value(QStringLiteral("r"));
    EXPECT_TRUE(shown.value(u"textRuns").toString().contains(u"DejaVu Serif"))
        << "the editor's values for the selection";
    // Read after the preview but before the commit, so the comparison below shows that the commit
    // itself changed the stored runs.
    const QString storedRuns = s.node("r").value(u"textRuns").toString();

    s.preview.commit(QStringLiteral("DejaVu Serif"));
    EXPECT_TRUE(s.model.previewValues().isEmpty());
    EXPECT_EQ(s.model.undoLabel(), QStringLiteral("Edit text")) << "no transaction of our own";
    const QString runs = s.node("r").value(u"textRuns").toString();
    EXPECT_NE(runs, storedRuns);
    EXPECT_TRUE(runs.contains(u"DejaVu Serif")) << runs.toStdString();
    // Only part of the text was selected, so the new family lands in the runs and the node's own
    // font stays as it was.
    EXPECT_EQ(s.node("r").value(u"font").toString(), QStringLiteral("DejaVu Sans"));
}
