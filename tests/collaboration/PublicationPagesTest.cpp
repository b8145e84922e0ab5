// The pages and sections sheet: the requests it sends for what differs, over engine
// answers faked per case, and stories that add pages through the real engine.
#include "collaboration/PublicationPages.h"

#include "ForwardingEngine.h"
#include "core/BrevantError.h"
#include "inspector/TypographyControls.h"
#include "model/EditorModel.h"
#include "model/ModelFixtures.h"
#include "model/StoryPagination.h"
#include "text/TextFlow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace brevant;
using namespace brevant::test;
using brevant::collaboration::PublicationPages;

namespace {

// Page requests are answered from the test's own function, while every other publication method
// goes on to the wrapped engine. The sheet can therefore be driven through refusals and made-up
// change lists while the rest of the model still runs for real.
class ScriptedPages : public brevant_test::ForwardingEngine {
public:
    using ForwardingEngine::ForwardingEngine;
    // Left unset, it stands for an engine that finds nothing to change: the override then returns
    // an empty list instead of calling an empty function, which would throw.
    std::function<QJsonArray(const QJsonObject& options)> answer;
    // The options of each page request in the order sent, including requests whose answer was an
    // error.
    QList<QJsonObject> asked;
    QJsonArray publication(const QString& method, const QJsonObject& document, const QJsonValue& given) override
    {
        if (method != u"pageChanges")
            return ForwardingEngine::publication(method, document, given);
        // Recorded before the answer is worked out, because the answer may throw.
        // AFailingSecondRequestSubmitsNothing relies on finding the refused request in this list.
        asked.append(given.toObject());
        return answer ? answer(given.toObject()) : QJsonArray();
    }
};

// Each page covers a different starting state: p1 has neither parent nor section, p2 has both, p3
// has a parent and so cannot be one, and m is free to be a parent. On p2, t1 and t2 form one
// linked story and r is a shape without text. The section number 1e20 is deliberately far outside
// what a spin box can hold.
constexpr const char* kPages = R"({
  "p1": {"kind": "page", "name": "Cover", "order": 0, "width": 400, "height": 300},
  "p2": {"kind": "page", "order": 1, "width": 400, "height": 300, "parentPage": "m",
         "sectionStart": true, "sectionHeader": "Guide", "sectionNumber": 1e20},
  "p3": {"kind": "page", "name": "Inner", "order": 2, "width": 400, "height": 300, "parentPage": "m"},
  "m": {"kind": "page", "name": "Master", "order": 3, "width": 400, "height": 300},
  "t1": {"kind": "text", "page": "p2", "text": "Story", "width": 100, "height": 40, "textNext": "t2"},
  "t2": {"kind": "text", "page": "p2", "text": "", "width": 100, "height": 40, "textFlowRoot": "t1"},
  "r": {"kind": "rect", "page": "p2", "width": 10, "height": 10}
})";

// One open sheet over kPages with its scripted engine. The constructor's order matters: the engine
// is wrapped and the page and selection are set before the panel is built, because the panel takes
// its fields and story from them. The engine's answer and the closing callback capture this, so a
// Sheet has to stay where it was constructed.
struct Sheet {
    explicit Sheet(const char* page = "p2", const char* selected = nullptr) : model(documentFile(kPages))
    {
        engine = &brevant_test::wrapEngine<ScriptedPages>(model.session());
        // Every accepted request yields one change, so there is something to submit. A section
        // request for p2, for example, returns id p2, key "section" and value 1, which shows in
        // the document without depending on the real page rules.
        engine->answer = [this](const QJsonObject& options) {
            if (failing == options.value(u"action").toString())
                throw BrevantError(QStringLiteral("Choose a page without a parent of its own."));
            return QJsonArray{QJsonObject{{QStringLiteral("id"), options.value(u"page")},
                                          {QStringLiteral("key"), options.value(u"action")},
                                          {QStringLiteral("value"), 1}}};
        };
        model.setPageID(QString::fromLatin1(page));
        if (selected)
            model.select(QString::fromLatin1(selected));
        panel = std::make_unique<PublicationPages>(&model, [this] { ++closings; });
    }
    // Finds a widget by its object name and gives null when there is none, which is how the shape
    // case proves that the flow box is absent.
    template <typename T> T* child(const char* name) const { return panel->findChild<T*>(QString::fromLatin1(name)); }
    QStringList actions() const
    {
        QStringList out;
        for (const QJsonObject& o : engine->asked)
            out.append(o.value(u"action").toString());
        return out;
    }
    EditorModel model;
    // Points at the wrapper installed in the model's session; the sheet does not delete it.
    ScriptedPages* engine = nullptr;
    // The action to refuse, such as "section". It is compared on each request, so a test can set
    // it after the sheet has been built.
    QString failing;
    // Declared after the model so that it is destroyed first, since the panel holds a pointer to
    // the model.
    std::unique_ptr<PublicationPages> panel;
    int closings = 0;
};

// Text that does not parse becomes an empty object without any error, so a typing mistake in an
// expected value shows up as a failed comparison.
QJsonObject object(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

} // namespace

// Page p1 stores no parent and no section and nothing is selected, so the untouched fields match
// the document. Applying must still count as finished, hence one closing without a request.
TEST(PublicationPages, NothingChangedSendsNothingAndCloses)
{
    Sheet sheet("p1");
    const auto before = sheet.model.document();
    sheet.panel->apply();
    EXPECT_TRUE(sheet.engine->asked.isEmpty());
    EXPECT_EQ(sheet.closings, 1);
    EXPECT_EQ(sheet.model.document(), before);
}

TEST(PublicationPages, FieldsAreReadOnceWithUnusableNumbersBounded)
{
    Sheet sheet("p2");
    EXPECT_EQ(sheet.child<QComboBox>("parent")->currentData().toString(), QStringLiteral("m"));
    EXPECT_TRUE(sheet.child<QCheckBox>("section")->isChecked());
    EXPECT_EQ(sheet.child<QLineEdit>("heading")->text(), QStringLiteral("Guide"));
    // 1e20 does not fit an int, and converting such a double directly is undefined in C++, so it
    // has to be bounded while still a double. The field is expected to end at 99999.
    EXPECT_EQ(sheet.child<QSpinBox>("number")->value(), 99999);
}

TEST(PublicationPages, NoneSwitchingOffAndTheParentList)
{
    Sheet sheet("p2");
    // Neither the page itself nor pages with a parent of their own are offered.
    QComboBox* parent = sheet.child<QComboBox>("parent");
    // Text and data are joined as "Cover=p1", so one comparison covers the names, the ids and
    // their order. None carries no id and ends at the equals sign.
    QStringList offered;
    for (int i = 0; i < parent->count(); ++i)
        offered.append(parent->itemText(i) + u'=' + parent->itemData(i).toString());
    EXPECT_EQ(offered, (QStringList{QStringLiteral("None="), QStringLiteral("Cover=p1"), QStringLiteral("Master=m")}));
    parent->setCurrentIndex(0);
    sheet.child<QCheckBox>("section")->setChecked(false);
    // The panel is never shown here, so isVisible would be false in either state; isVisibleTo
    // tells whether the fields would appear once the panel did.
    EXPECT_FALSE(sheet.child<QWidget>("sectionFields")->isVisibleTo(sheet.panel.get()));
    sheet.panel->apply();
    ASSERT_EQ(sheet.engine->asked.size(), 2);
    EXPECT_EQ(sheet.engine->asked[0], object(R"({"action": "parent", "source": "", "page": "p2"})"));
    // Switching the section off still sends the heading and number along with it. The number is
    // the bounded 99999 from the field, not the stored 1e20.
    EXPECT_EQ(sheet.engine->asked[1],
              object(R"({"action": "section", "header": "Guide", "number": 99999, "enabled": false, "page": "p2"})"));
    EXPECT_EQ(sheet.closings, 1);
    EXPECT_EQ(sheet.model.undoLabel(), QStringLiteral("Pages and sections"));
}

TEST(PublicationPages, ALinkedFrameNamesItsRootAndAShapeHasNoToggle)
{
    {
        Sheet sheet("p2", "t2");
        // The selected t2 is the second frame of the chain. Its textFlowRoot leads to t1, and the
        // flow request below must name that root as its frame.
        EXPECT_EQ(sheet.panel->story(), QStringLiteral("t1"));
        QCheckBox* flow = sheet.child<QCheckBox>("flow");
        ASSERT_NE(flow, nullptr);
        EXPECT_EQ(flow->text(), QStringLiteral("Add pages when this story overflows"));
        flow->setChecked(true);
        sheet.panel->apply();
        // Nobody touched the section fields, yet a section request comes first: the number field
        // shows 99999 while p2 stores 1e20, which counts as a difference. The same request appears
        // in the shape case below.
        EXPECT_EQ(sheet.actions(), (QStringList{QStringLiteral("section"), QStringLiteral("flow")}));
        EXPECT_EQ(sheet.engine->asked.last(),
                  object(R"({"action": "flow", "frame": "t1", "enabled": true, "page": "p2"})"));
    }
    {
        Sheet sheet("p2", "r");
        EXPECT_EQ(sheet.panel->story(), std::nullopt);
        EXPECT_EQ(sheet.child<QCheckBox>("flow"), nullptr);
        sheet.panel->apply();
        EXPECT_EQ(sheet.actions(), QStringList{QStringLiteral("section")});
    }
}

TEST(PublicationPages, AFailingSecondRequestSubmitsNothing)
{
    Sheet sheet("p1");
    sheet.failing = QStringLiteral("section");
    // For p1 the list is None and then Master, because the page itself is left out and p2 and p3
    // have parents. Index 1 is therefore m.
    sheet.child<QComboBox>("parent")->setCurrentIndex(1); // Master
    sheet.child<QCheckBox>("section")->setChecked(true);
    sheet.child<QLineEdit>("heading")->setText(QStringLiteral("Intro"));
    const auto before = sheet.model.document();
    sheet.panel->apply();
    EXPECT_EQ(sheet.actions(), (QStringList{QStringLiteral("parent"), QStringLiteral("section")}));
    // The parent request had already been answered with a change, so an unchanged document shows
    // that the answers are gathered first and submitted after the last one succeeds.
    EXPECT_EQ(sheet.model.document(), before);
    EXPECT_EQ(sheet.closings, 0);
    EXPECT_EQ(sheet.panel->message(), QStringLiteral("Choose a page without a parent of its own."));
    // The sheet stays open with what was typed, so the user can correct the choice and apply
    // again.
    EXPECT_EQ(sheet.child<QLineEdit>("heading")->text(), QStringLiteral("Intro"));
}

namespace {

// A story of one line per paragraph in frames that hold one line each.
constexpr const char* kStory = R"({
  "p": {"kind": "page", "name": "Body", "order": 0, "width": 400, "height": 300, "fill": "#EEEEEE",
        "parentPage": "m"},
  "m": {"kind": "page", "name": "Master", "order": 1, "width": 400, "height": 300},
  "s": {"kind": "text", "page": "p", "x": 10, "y": 10, "width": 300, "height": 50, "size": 32,
        "text": "one\ntwo\nthree\nfour", "autoPaginate": true}
})";

} // namespace

TEST(StoryPagination, AddsThePagesTheStoryNeedsInOneStep)
{
    EditorModel model(documentFile(kStory));
    // The story must overflow before the call, or a result without new pages would say nothing
    // about pagination.
    ASSERT_TRUE(TextFlow::overflows(model.document(), QStringLiteral("s")));
    const int added = paginateStory(model, QStringLiteral("s"));
    const QJsonObject after = model.document();
    // Four lines at one line a frame need four frames. The first exists already, so three pages
    // are added.
    EXPECT_EQ(added, 3);
    EXPECT_FALSE(TextFlow::overflows(after, QStringLiteral("s")));
    const QStringList frames = TextFlow::frames(after, QStringLiteral("s"));
    ASSERT_EQ(frames.size(), 4);
    // Skips the story's original frame and checks the added ones, whose pages must repeat the
    // parent and fill of the page the story began on.
    for (const QString& id : frames.mid(1)) {
        const QJsonObject frame = after.value(id).toObject();
        const QJsonObject page = after.value(frame.value(u"page").toString()).toObject();
        EXPECT_EQ(page.value(u"parentPage").toString(), QStringLiteral("m"));
        EXPECT_EQ(page.value(u"fill").toString(), QStringLiteral("#EEEEEE"));
        EXPECT_EQ(frame.value(u"width").toDouble(), 300);
    }
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Add pages for overflowing text"));
    model.undo();
    EXPECT_EQ(TextFlow::frames(model.document(), QStringLiteral("s")).size(), 1) << "one undo step";
}

// Two separate reasons for doing nothing: s is marked but its single line fits a frame 200 high,
// while u has three lines in a frame 50 high but is not marked.
TEST(StoryPagination, NothingWhenItFitsOrIsNotMarked)
{
    const QJsonObject fits = object(R"({
      "p": {"kind": "page", "order": 0, "width": 400, "height": 300},
      "s": {"kind": "text", "page": "p", "width": 300, "height": 200, "size": 32, "text": "one", "autoPaginate": true},
      "u": {"kind": "text", "page": "p", "width": 300, "height": 50, "size": 32, "text": "a\nb\nc"}
    })");
    EditorModel model(documentFile(fits));
    const QJsonObject before = model.document();
    EXPECT_EQ(paginateStory(model, QStringLiteral("s")), 0);
    EXPECT_EQ(paginateStory(model, QStringLiteral("u")), 0);
    EXPECT_EQ(model.document(), before);
}

// Changes other than typing that leave a marked story overflowing add its pages after them,
// each as its own step; an unmarked story is left as it is.
TEST(StoryPagination, TypographyAndLinkingAddPagesAfterTheirOwnStep)
{
    // At size 16 both lines of s and u fit their frames; at 32 a frame 50 high holds one. Only the
    // mark sets s and u apart in behaviour, so the loop can run the same change on either. Story t
    // brings five lines at 32 for the linking case.
    const QJsonObject fits = object(R"({
      "p": {"kind": "page", "order": 0, "width": 400, "height": 300},
      "s": {"kind": "text", "page": "p", "x": 10, "y": 10, "width": 300, "height": 50, "size": 16,
            "text": "one\ntwo", "autoPaginate": true},
      "u": {"kind": "text", "page": "p", "x": 10, "y": 100, "width": 300, "height": 50, "size": 16, "text": "one\ntwo"},
      "t": {"kind": "text", "page": "p", "x": 10, "y": 200, "width": 300, "height": 50, "size": 32,
            "text": "three\nfour\nfive\nsix\nseven"}
    })");
    for (const bool marked : {true, false}) {
        EditorModel model(documentFile(fits));
        const QString story = marked ? QStringLiteral("s") : QStringLiteral("u");
        ASSERT_FALSE(TextFlow::overflows(model.document(), story));
        model.setSelection(story);
        TypographyControls::set(model, QStringLiteral("size"), 32);
        EXPECT_EQ(model.document().value(story).toObject().value(u"size").toDouble(), 32);
        if (!marked) {
            EXPECT_EQ(model.undoLabel(), QStringLiteral("Change typography"));
            EXPECT_EQ(TextFlow::frames(model.document(), story).size(), 1);
            continue;
        }
        EXPECT_FALSE(TextFlow::overflows(model.document(), story));
        // Two lines at one a frame make two frames, so one page was added.
        EXPECT_EQ(TextFlow::frames(model.document(), story).size(), 2);
        EXPECT_EQ(model.undoLabel(), QStringLiteral("Add pages for overflowing text"));
        // Takes back the added page alone; the typography step must remain beneath it as a step of
        // its own.
        model.undo();
        EXPECT_EQ(model.undoLabel(), QStringLiteral("Change typography"));
        EXPECT_EQ(TextFlow::frames(model.document(), story).size(), 1);
    }

    // Joining another story's text to a marked story.
    EditorModel model(documentFile(fits));
    model.linkTextFrames({QStringLiteral("s"), QStringLiteral("t")});
    EXPECT_FALSE(TextFlow::overflows(model.document(), QStringLiteral("s")));
    // Frames s and t make two by themselves, so anything above two comes from added pages.
    EXPECT_GT(TextFlow::frames(model.document(), QStringLiteral("s")).size(), 2);
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Add pages for overflowing text"));
    model.undo();
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Link text frames"));
    EXPECT_EQ(TextFlow::frames(model.document(), QStringLiteral("s")).size(), 2);
}

TEST(StoryPagination, AtMostTwentyPagesAChange)
{
    // Forty lines at one a frame need far more than the twenty pages allowed. The call stops at
    // 20, which with the original frame makes 21, and the rest of the text stays without a frame.
    QString lines;
    for (int i = 0; i < 40; ++i)
        lines += QStringLiteral("line\n");
    QJsonObject table = object(kStory);
    QJsonObject story = table.value(u"s").toObject();
    story.insert(QStringLiteral("text"), lines);
    table.insert(QStringLiteral("s"), story);
    EditorModel model(documentFile(table));
    EXPECT_EQ(paginateStory(model, QStringLiteral("s")), 20);
    EXPECT_EQ(TextFlow::frames(model.document(), QStringLiteral("s")).size(), 21);
}
