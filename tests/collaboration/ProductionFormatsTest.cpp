// The Formats section of the production tools: the adapt preview laid over a copy of the
// document, and the shared text controls over engine answers faked where the real
// engine is not asked to give them.
#include "collaboration/ProductionPanel.h"
#include "collaboration/SharedCopyControls.h"

#include "ForwardingEngine.h"
#include "core/BrevantError.h"
#include "model/EditorModel.h"
#include "model/ModelFixtures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace brevant;
using namespace brevant::test;
using namespace Qt::Literals::StringLiterals;
using brevant::collaboration::ProductionPanel;
using brevant::collaboration::SharedCopyControls;

namespace {

// Text that does not parse gives an empty array and no error, because fromJson then returns a null
// document. A typo in a test's literal therefore looks like an engine answer without changes.
QJsonArray array(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).array(); }

// Answers the publication calls itself: rows for "sharedRows", a scripted answer for the
// rest; keeps the options it was sent.
class ScriptedFormats : public brevant_test::ForwardingEngine {
public:
    using ForwardingEngine::ForwardingEngine;
    // Set this before the controls are built if the first rebuild is to show the rows, since it is
    // read afresh on each "sharedRows" call.
    QJsonArray rows;
    std::function<QJsonArray(const QJsonObject&)> answer = [](const QJsonObject&) { return QJsonArray(); };
    // Row requests return before they reach this list, so its size counts only the other calls,
    // such as "adapt", "bind" or "update". Tests can thus compare it with an exact number however
    // often the rows are reloaded.
    QList<QJsonObject> sent;
    QJsonArray publication(const QString&, const QJsonObject&, const QJsonValue& options) override
    {
        const QJsonObject given = options.toObject();
        if (given.value(u"action").toString() == u"sharedRows")
            return rows;
        // The options are recorded before the answer runs, so a request whose answer throws is
        // still in the list. The engine error case below depends on this order when it checks what
        // was sent.
        sent.append(given);
        return answer(given);
    }
};

// The square spans 100 to 300 on both axes, so its centre is at (200, 200), the point the preview
// test maps into the image. The page is 3:4, unlike either format tried, so an adapted page shows
// bare fill beside the fitted content.
constexpr const char* kPoster = R"({
  "p": {"kind": "page", "name": "Poster", "order": 0, "width": 600, "height": 800, "fill": "#FFFFFF"},
  "r": {"kind": "rect", "page": "p", "order": 1, "x": 100, "y": 100, "width": 200, "height": 200, "fill": "#FF0000"}
})";

// One frame for each reason to be offered or left out: "b" starts a story that runs on into "c",
// "a" stands alone, "x" is live but on a deleted page, and "d" is itself deleted. The ampersand
// and the tags check that labels carry the characters as they are.
constexpr const char* kFrames = R"({
  "p": {"kind": "page", "name": "Poster", "order": 0, "width": 600, "height": 800},
  "q": {"kind": "page", "name": "Story & More", "order": 1, "width": 600, "height": 800},
  "gone": {"kind": "page", "name": "Gone", "order": 2, "deleted": true},
  "b": {"kind": "text", "page": "p", "name": "Body", "text": "Doors open 2027-02-01 <b>here</b>", "textNext": "c"},
  "c": {"kind": "text", "page": "q", "name": "More", "textFlowRoot": "b"},
  "a": {"kind": "text", "page": "q", "name": "Head", "text": "Opening"},
  "x": {"kind": "text", "page": "gone", "name": "Lost", "text": "Away"},
  "d": {"kind": "text", "page": "p", "name": "Old", "text": "Deleted", "deleted": true}
})";

// Construction and open() are separate steps so that a test can script rows and answers on the
// wrapped engine in between. The controls then meet the script from their first call. They point
// at the model, and being declared after it they are destroyed before it.
struct Controls {
    explicit Controls(const char* table, const char* selection = nullptr) : model(documentFile(table))
    {
        // The engine is wrapped in the model's own session, so what the controls ask through the
        // model arrives here. The pointer is only borrowed and is not deleted by this struct.
        engine = &brevant_test::wrapEngine<ScriptedFormats>(model.session());
        if (selection)
            model.setSelection(QString::fromLatin1(selection));
    }
    void open()
    {
        controls = std::make_unique<SharedCopyControls>(&model);
        controls->show();
    }
    // Returns null when no child has both the type and the object name. Callers use the result
    // unchecked, so renaming a widget in the controls means renaming it here too.
    template <typename T> T* child(const char* name) const
    {
        return controls->findChild<T*>(QString::fromLatin1(name));
    }
    // The lines of the groups shown: the ones a rebuild replaced go first.
    QList<QPushButton*> buttons(const char* name) const
    {
        // A widget given to deleteLater stays a child until its DeferredDelete event is delivered,
        // and a test body does not return to an event loop in between. Without this call
        // findChildren could list old and new buttons together, and both counts and indexes would
        // be off. The null receiver covers the objects of the whole thread.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return controls->findChildren<QPushButton*>(QString::fromLatin1(name));
    }
    // The placeholder is item 0 and is included, so the first real frame is item 1.
    QStringList frameItems() const
    {
        QStringList items;
        QComboBox* frames = child<QComboBox>("frame");
        for (int i = 0; i < frames->count(); ++i)
            items.append(frames->itemText(i));
        return items;
    }
    EditorModel model;
    ScriptedFormats* engine = nullptr;
    std::unique_ptr<SharedCopyControls> controls;
};

} // namespace

TEST(ProductionFormats, ChangesAreLaidOverACopyOfTheTable)
{
    const QJsonObject table = json(R"({"p": {"kind": "page", "width": 10, "x": 1}})");
    // An entry with a value sets the key, and one without a value removes it. The two entries for
    // "n" also show that a node missing from the table is made by its first change and filled by
    // the next.
    const QJsonObject copy = ProductionPanel::applyChanges(table, array(R"([
        {"id": "p", "key": "width", "value": 20}, {"id": "p", "key": "x"},
        {"id": "n", "key": "kind", "value": "page"}, {"id": "n", "key": "height", "value": 5},
        {"id": "gone", "key": "x"}, {"key": "orphan", "value": 1}])"));
    EXPECT_EQ(copy.value(u"p").toObject(), json(R"({"kind": "page", "width": 20})"));
    EXPECT_EQ(copy.value(u"n").toObject(), json(R"({"kind": "page", "height": 5})"));
    // A removal from a missing node still makes it; a change without an id goes to "".
    EXPECT_EQ(copy.value(u"gone").toObject(), QJsonObject());
    EXPECT_EQ(copy.value(u"").toObject(), json(R"({"orphan": 1})"));
    // The source table must keep its old width of 10, since the preview relies on working over a
    // copy and not on the document itself.
    EXPECT_EQ(table.value(u"p").toObject().value(u"width").toInt(), 10);
}

TEST(ProductionFormats, TheSectionPreviewsTheAdaptedPageAt720OnItsLongerSide)
{
    EditorModel model(documentFile(kPoster));
    model.setPageID(QStringLiteral("p"));
    ProductionPanel panel(&model, ProductionPanel::formats, [] {});
    panel.show();
    const std::optional<QImage>& preview = panel.state().formatPreview;
    ASSERT_TRUE(preview.has_value());
    // The first preset is 1080 × 1920. Scaling the longer side to 720 gives a factor of 0.375, and
    // 1080 × 0.375 = 405.
    EXPECT_EQ(preview->size(), QSize(405, 720));
    EXPECT_EQ(preview->format(), QImage::Format_RGBA8888);
    // The red square, fitted and centred: 600 × 800 fills 1080 × 1920 at 1.8, 240 down.
    const double k = 720.0 / 1920;
    // Traced for the centre of the square: 200 × 1.8 = 360 across and 360 + 240 = 600 down, which
    // at 0.375 is pixel (135, 225). The 240 is half of what 800 × 1.8 = 1440 leaves of 1920.
    EXPECT_EQ(preview->pixelColor(int(200 * 1.8 * k), int((200 * 1.8 + 240) * k)), QColor(Qt::red));
    // Row 10 of the preview is about 27 units down the adapted page, well inside the 240 above the
    // fitted content, so this pixel shows the page's fill.
    EXPECT_EQ(preview->pixelColor(10, 10), QColor(Qt::white));
    EXPECT_TRUE(panel.findChild<QLabel*>(QStringLiteral("formatPreview"))->isVisible());

    // Another format replaces it; the document is not changed.
    panel.findChild<QComboBox*>(QStringLiteral("formatPreset"))->setCurrentIndex(2);
    ASSERT_TRUE(panel.state().formatPreview.has_value());
    // The third preset is three times as wide as high, so here the width is the side that becomes
    // 720 and the height follows as 240.
    EXPECT_EQ(panel.state().formatPreview->size(), QSize(720, 240));
    // The preview comes from changes laid over a copy, so choosing formats must leave no undo step
    // behind.
    EXPECT_FALSE(model.canUndo());
    EXPECT_EQ(model.document(), json(kPoster));
}

TEST(ProductionFormats, NoPreviewForAPageWithoutSizeOrAnEngineError)
{
    // JSON text has no way to write NaN, so that page is built as an object by hand. NaN also
    // fails ordinary comparisons, so a check such as width <= 0 alone would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QJsonObject table = json(kPoster);
    for (const QJsonObject& page : {json(R"({"kind": "page", "width": 0, "height": 0})"), json(R"({"kind": "page"})"),
                                    QJsonObject{{u"kind"_s, u"page"_s}, {u"width"_s, nan}, {u"height"_s, 100}},
                                    json(R"({"kind": "page", "width": 100, "height": -5})")}) {
        table.insert(u"n"_s, page);
        EXPECT_FALSE(ProductionPanel::formatPreview(table, QStringLiteral("n")).has_value()) << page.size();
    }
    EXPECT_FALSE(ProductionPanel::formatPreview(table, QStringLiteral("missing")).has_value());

    // Each row pairs an engine answer with the message the panel should show. Only a thrown error
    // has text; an answer that merely yields nothing to draw leaves the message empty.
    const struct {
        const char* name;
        std::function<QJsonArray(const QJsonObject&)> answer;
        const char* message;
    } cases[] = {
        {"engine error", [](const QJsonObject&) -> QJsonArray { throw BrevantError(u"Choose a page to adapt."_s); },
         "Choose a page to adapt."},
        {"zero size",
         [](const QJsonObject& options) {
             // The panel makes up the id of the new page and sends it along, so the script has to
             // answer under that same id. Otherwise this case would test a missing page, as
             // "another id" does, and not a page of size zero.
             const QString id = options.value(u"id").toString();
             return QJsonArray{QJsonObject{{u"id"_s, id}, {u"key"_s, u"kind"_s}, {u"value"_s, u"page"_s}},
                               QJsonObject{{u"id"_s, id}, {u"key"_s, u"width"_s}, {u"value"_s, 0}},
                               QJsonObject{{u"id"_s, id}, {u"key"_s, u"height"_s}, {u"value"_s, 0}}};
         },
         ""},
        {"another id", [](const QJsonObject&) { return array(R"([{"id": "other", "key": "kind", "value": "page"}])"); },
         ""},
    };
    for (const auto& c : cases) {
        EditorModel model(documentFile(kPoster));
        model.setPageID(QStringLiteral("p"));
        auto& engine = brevant_test::wrapEngine<ScriptedFormats>(model.session());
        // The panel asks for its preview as it opens, so the answer must be in place before it is
        // built.
        engine.answer = c.answer;
        ProductionPanel panel(&model, ProductionPanel::formats, [] {});
        panel.show();
        EXPECT_FALSE(panel.state().formatPreview.has_value()) << c.name;
        EXPECT_EQ(panel.state().message, QString::fromUtf8(c.message)) << c.name;
        ASSERT_FALSE(engine.sent.isEmpty()) << c.name;
        const QJsonObject sent = engine.sent.front();
        EXPECT_EQ(sent.value(u"action").toString(), u"adapt"_s) << c.name;
        EXPECT_EQ(sent.value(u"page").toString(), u"p"_s) << c.name;
        // The default of -1 keeps a request without a preset from passing, since toInt() would
        // otherwise read a missing value as 0.
        EXPECT_EQ(sent.value(u"preset").toInt(-1), 0) << c.name;
        EXPECT_TRUE(sent.value(u"responsive").toBool()) << c.name;
        // Every request has a new page id.
        panel.findChild<QCheckBox*>(QStringLiteral("reflow"))->setChecked(false);
        // One request from opening and one from the check box. The exact count also shows that a
        // failed preview is not asked for again by itself.
        ASSERT_EQ(engine.sent.size(), 2) << c.name;
        EXPECT_NE(engine.sent[0].value(u"id"), engine.sent[1].value(u"id")) << c.name;
        EXPECT_FALSE(engine.sent[1].value(u"responsive").toBool()) << c.name;
    }
}

TEST(ProductionFormats, CreateLinkedFormatAddsThePageAsOneStepAndShowsIt)
{
    EditorModel model(documentFile(kPoster));
    model.setPageID(QStringLiteral("p"));
    int closings = 0;
    // No engine is wrapped here, so the page comes from the real one. The callback stands for the
    // closing of the sheet and is expected once, after the change has gone through.
    ProductionPanel panel(&model, ProductionPanel::formats, [&] { ++closings; });
    panel.show();
    QTest::mouseClick(panel.findChild<QPushButton*>(QStringLiteral("createLinkedFormat")), Qt::LeftButton);
    EXPECT_EQ(closings, 1);
    const QString page = model.pageID();
    // The model moves on to the page just made, so its id can be read back from the model without
    // knowing how it was generated.
    EXPECT_NE(page, u"p"_s);
    const QJsonObject node = model.document().value(page).toObject();
    EXPECT_EQ(node.value(u"name").toString(), u"Poster \u00B7 Story"_s);
    EXPECT_EQ(node.value(u"width").toDouble(), 1080);
    EXPECT_EQ(model.undoLabel(), u"Adapt page"_s);
    // A single undo has to take the whole page away again, which holds only if the page and its
    // adapted content were submitted together.
    model.undo();
    EXPECT_FALSE(model.document().contains(page));
}

TEST(SharedCopyControls, FramesAreTheFirstFramesOfLiveStoriesOnLivePages)
{
    // "c" is left out as a continuation, "x" for its deleted page and "d" for being deleted. The
    // result is not in page order: "a" comes first although its page has order 1 and the page of
    // "b" has order 0.
    EXPECT_EQ(SharedCopyControls::eligibleFrames(json(kFrames)), (QStringList{u"a"_s, u"b"_s}));
    // The only text frame here continues another one, so nothing can be offered even though a text
    // frame is selected. The placeholder stays alone and both buttons stay off.
    Controls none(R"({"p": {"kind": "page"}, "c": {"kind": "text", "page": "p", "textFlowRoot": "b"}})", "c");
    none.open();
    EXPECT_EQ(none.frameItems(), QStringList{u"Choose\u2026"_s});
    EXPECT_FALSE(none.child<QPushButton>("linkRange")->isEnabled());
    EXPECT_FALSE(none.child<QPushButton>("updateShared")->isEnabled());

    Controls some(kFrames, "c");
    some.open();
    // The continuation frame is no choice: nothing is chosen.
    EXPECT_EQ(some.controls->frame(), QString());
    // An item reads page, frame name and the start of the text. The excerpt ends after 32
    // characters: the text of "b" has 33, so just its closing angle bracket is lost.
    EXPECT_EQ(some.frameItems(), (QStringList{u"Choose\u2026"_s, u"Story & More \u00B7 Head \u00B7 Opening"_s,
                                              u"Poster \u00B7 Body \u00B7 Doors open 2027-02-01 <b>here</b"_s}));
    EXPECT_FALSE(some.child<QPushButton>("linkRange")->isEnabled());
}

TEST(SharedCopyControls, TheSelectedFrameIsChosenAndALaterChoiceLoadsItsText)
{
    Controls sheet(kFrames, "b");
    sheet.open();
    EXPECT_EQ(sheet.controls->frame(), u"b"_s);
    // A frame taken from the selection on opening leaves the words empty; only a later choice in
    // the list fills them in.
    EXPECT_EQ(sheet.controls->fragment(), QString());
    EXPECT_TRUE(sheet.child<QPushButton>("linkRange")->isEnabled());
    // Item 0 is the placeholder, so index 1 is "a", the first eligible frame.
    sheet.child<QComboBox>("frame")->setCurrentIndex(1);
    EXPECT_EQ(sheet.controls->frame(), u"a"_s);
    EXPECT_EQ(sheet.controls->fragment(), u"Opening"_s);
    EXPECT_EQ(sheet.child<QPlainTextEdit>("fragment")->toPlainText(), u"Opening"_s);
}

TEST(SharedCopyControls, UpdateSendsNoFragmentAndTheChosenFrame)
{
    Controls sheet(kFrames, "b");
    sheet.open();
    QTest::keyClicks(sheet.child<QPlainTextEdit>("fragment"), u"2027-02-01"_s);
    // Words to link are not enough for an update, which needs the shared name typed below. They
    // are typed here so that the request can be seen to leave them out.
    EXPECT_FALSE(sheet.child<QPushButton>("updateShared")->isEnabled());
    QTest::keyClicks(sheet.child<QLineEdit>("sharedName"), u"date"_s);
    QTest::keyClicks(sheet.child<QLineEdit>("sharedValue"), u"2027-03-01"_s);
    sheet.child<QComboBox>("display")->setCurrentIndex(3);
    QTest::mouseClick(sheet.child<QPushButton>("updateShared"), Qt::LeftButton);
    ASSERT_EQ(sheet.engine->sent.size(), 1);
    // The fragment goes out empty although the field holds "2027-02-01", because an update
    // concerns the places already linked by name. Index 3 of the display list is the format "day".
    EXPECT_EQ(sheet.engine->sent[0], json(R"({"action": "sharedCopy", "id": "b", "mode": "update", "name": "date",
                                             "fragment": "", "value": "2027-03-01", "format": "day"})"));
    // An answer without changes submits nothing and reloads the frame's text, which the
    // bind then sends.
    EXPECT_FALSE(sheet.model.canUndo());
    EXPECT_EQ(sheet.controls->fragment(), u"Doors open 2027-02-01 <b>here</b>"_s);
    QTest::mouseClick(sheet.child<QPushButton>("linkRange"), Qt::LeftButton);
    ASSERT_EQ(sheet.engine->sent.size(), 2);
    EXPECT_EQ(sheet.engine->sent[1].value(u"fragment").toString(), u"Doors open 2027-02-01 <b>here</b>"_s);
    EXPECT_EQ(sheet.engine->sent[1].value(u"mode").toString(), u"bind"_s);
}

TEST(SharedCopyControls, ReconnectSendsTheFragmentOnlyForALostPlaceOfTheChosenFrame)
{
    Controls sheet(kFrames, "b");
    // A start of -1 marks a place whose words are no longer found. Against the chosen frame "b",
    // the rows are a lost place in it, a lost place in another frame, and a place in it that is
    // still found at 3.
    sheet.engine->rows = array(R"([
        {"id": "b", "name": "date", "value": "v", "page": "p", "shown": "lost", "local": true, "locked": false, "start": -1},
        {"id": "a", "name": "date", "value": "v", "page": "q", "shown": "lost", "local": true, "locked": false, "start": -1},
        {"id": "b", "name": "other", "value": "w", "page": "p", "shown": "here", "local": true, "locked": false, "start": 3}
    ])");
    sheet.open();
    QTest::keyClicks(sheet.child<QPlainTextEdit>("fragment"), u"open"_s);
    const QList<QPushButton*> reconnect = sheet.buttons("reconnect");
    ASSERT_EQ(reconnect.size(), 3);
    // Rows are grouped by name: "date" (b, a) then "other" (b).
    QTest::mouseClick(reconnect[0], Qt::LeftButton);
    // The buttons are looked up again for each click, because a click may rebuild the groups and
    // the earlier pointers would then refer to deleted widgets.
    QTest::mouseClick(sheet.buttons("reconnect")[1], Qt::LeftButton);
    QTest::mouseClick(sheet.buttons("reconnect")[2], Qt::LeftButton);
    ASSERT_EQ(sheet.engine->sent.size(), 3);
    // Joining the four fields lets one comparison check them together, and an empty fragment shows
    // as nothing after the last bar.
    const auto sentOf = [&](int i) {
        const QJsonObject& o = sheet.engine->sent[i];
        return o.value(u"id").toString() + u'|' + o.value(u"name").toString() + u'|' + o.value(u"mode").toString()
               + u'|' + o.value(u"fragment").toString();
    };
    // Only this row is both lost and in the chosen frame, so only it carries the typed word. The
    // next one belongs to "a", and the last still has its place at 3.
    EXPECT_EQ(sentOf(0), u"b|date|reconnect|open"_s);
    EXPECT_EQ(sentOf(1), u"a|date|reconnect|"_s);
    EXPECT_EQ(sentOf(2), u"b|other|reconnect|"_s);
}

TEST(SharedCopyControls, GroupsCountTheDistinctPagesOfTheirLinkedMembers)
{
    Controls sheet(kFrames);
    // Linked means neither local nor locked. "alpha" has two linked places on page "p" and a local
    // one on "q", which makes 1 page; "zeta" has one local and one locked place, which makes 0.
    sheet.engine->rows = array(R"([
        {"id": "b", "name": "zeta", "value": "z1", "page": "p", "shown": "Z", "local": true, "locked": false, "start": 0},
        {"id": "a", "name": "zeta", "value": "z2", "page": "q", "shown": "Z", "local": false, "locked": true, "start": 0},
        {"id": "b", "name": "alpha", "value": "a1", "page": "p", "shown": "<i>A</i>", "local": false, "locked": false, "start": 0},
        {"id": "b", "name": "alpha", "value": "a2", "page": "p", "shown": "A", "local": false, "locked": false, "start": 5},
        {"id": "a", "name": "alpha", "value": "a3", "page": "q", "shown": "A", "local": true, "locked": false, "start": 0},
        {"id": "a", "name": "", "value": "e", "page": "q", "shown": "E", "local": false, "locked": false, "start": 0}
    ])");
    sheet.open();
    QStringList titles;
    for (QPushButton* title : sheet.buttons("groupTitle"))
        titles.append(title->text());
    // Groups are ordered by name, and the empty name sorts first and still gets a group with its
    // count.
    EXPECT_EQ(titles, (QStringList{u" \u00B7 1 linked layouts"_s, u"alpha \u00B7 1 linked layouts"_s,
                                   u"zeta \u00B7 0 linked layouts"_s}));
    // Five of the six rows can be unlinked; the locked one gets a label in place of the button.
    EXPECT_EQ(sheet.buttons("unlink").size(), 5);
    EXPECT_EQ(sheet.controls->findChildren<QLabel*>(u"memberLocked"_s).size(), 1);
    // The shown text comes from the document, and one row holds tags. A label left to detect the
    // format itself would render them, so plain text has to be set explicitly.
    for (const QString& name : {u"memberPage"_s, u"memberShown"_s})
        for (QLabel* label : sheet.controls->findChildren<QLabel*>(name))
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    // A group without linked members loads its first member's value.
    QTest::mouseClick(sheet.buttons("groupTitle")[2], Qt::LeftButton);
    EXPECT_EQ(sheet.controls->name(), u"zeta"_s);
    EXPECT_EQ(sheet.controls->value(), u"z1"_s);
    EXPECT_EQ(sheet.child<QLineEdit>("sharedValue")->text(), u"z1"_s);
    QTest::mouseClick(sheet.buttons("groupTitle")[1], Qt::LeftButton);
    EXPECT_EQ(sheet.controls->value(), u"a1"_s);
    EXPECT_TRUE(sheet.child<QPushButton>("updateShared")->isEnabled());
}

TEST(SharedCopyControls, TheDateHintShowsOnlyForDateFormats)
{
    Controls sheet(kFrames);
    sheet.open();
    QComboBox* display = sheet.child<QComboBox>("display");
    QStringList tags;
    for (int i = 0; i < display->count(); ++i) {
        display->setCurrentIndex(i);
        // isVisible() is true only when the parents are shown too, so without open() this loop
        // would collect nothing whatever the format.
        if (sheet.child<QLabel>("dateHint")->isVisible())
            tags.append(sheet.controls->format());
    }
    EXPECT_EQ(tags, (QStringList{u"month"_s, u"day"_s}));
    EXPECT_EQ(display->itemText(2), u"February 1\u20135, 2027"_s);
    EXPECT_FALSE(sheet.child<QLabel>("artworkCaption")->isVisible());
}

TEST(SharedCopyControls, EngineFailuresShowInRedAndSubmitNothing)
{
    Controls sheet(kFrames, "b");
    // The return type has to be spelled out: a lambda that only throws would be deduced as void
    // and could not be stored as an answer. Row requests do not reach it, so the controls still
    // open normally.
    sheet.engine->answer = [](const QJsonObject&) -> QJsonArray {
        throw BrevantError(u"Those words are not in the chosen frame."_s);
    };
    sheet.open();
    QTest::mouseClick(sheet.child<QPushButton>("linkRange"), Qt::LeftButton);
    EXPECT_EQ(sheet.controls->error(), u"Those words are not in the chosen frame."_s);
    EXPECT_TRUE(sheet.child<QLabel>("sharedError")->isVisible());
    EXPECT_FALSE(sheet.model.canUndo());
}

TEST(SharedCopyControls, TheRealEngineLinksADateAndUpdatesEveryPlaceInOneStepEach)
{
    EditorModel model(documentFile(R"({
      "p": {"kind": "page", "name": "Poster", "order": 0, "width": 600, "height": 800},
      "q": {"kind": "page", "name": "Story", "order": 1, "width": 600, "height": 800},
      "t": {"kind": "text", "page": "p", "text": "Opens 2027-02-01"},
      "u": {"kind": "text", "page": "q", "text": "From 2027-02-01 on"}
    })"));
    model.setSelection(u"t"_s);
    SharedCopyControls controls(&model);
    controls.show();
    auto* fragment = controls.findChild<QPlainTextEdit*>(u"fragment"_s);
    auto* frames = controls.findChild<QComboBox*>(u"frame"_s);
    QTest::keyClicks(controls.findChild<QLineEdit*>(u"sharedName"_s), u"date"_s);
    // Index 2 writes the month in words and index 3 is the day style used for the second place.
    // The two places share one value but each keeps the format it was bound with.
    controls.findChild<QComboBox*>(u"display"_s)->setCurrentIndex(2);
    const auto bind = [&](const QString& frame) {
        frames->setCurrentIndex(frames->findData(frame));
        // The words are set after the frame is chosen, since choosing another frame loads its
        // whole text into this field and would overwrite them.
        fragment->setPlainText(u"2027-02-01"_s);
        QTest::mouseClick(controls.findChild<QPushButton*>(u"linkRange"_s), Qt::LeftButton);
        EXPECT_EQ(controls.error(), QString());
    };
    bind(u"t"_s);
    controls.findChild<QComboBox*>(u"display"_s)->setCurrentIndex(3);
    bind(u"u"_s);
    EXPECT_EQ(model.undoLabel(), u"Edit shared text"_s);
    const auto textOf = [&](const char16_t* id) {
        return model.document().value(QString::fromUtf16(id)).toObject().value(u"text").toString();
    };
    EXPECT_EQ(textOf(u"t"), u"Opens February 1, 2027"_s);
    EXPECT_EQ(textOf(u"u"), u"From 1 FEBRUARY 2027 on"_s);
    // The slash makes the value a range from 1 to 5 February. One update rewrites both places,
    // each in its own style, and leaves the words around them alone.
    QTest::keyClicks(controls.findChild<QLineEdit*>(u"sharedValue"_s), u"2027-02-01/2027-02-05"_s);
    QTest::mouseClick(controls.findChild<QPushButton*>(u"updateShared"_s), Qt::LeftButton);
    EXPECT_EQ(textOf(u"t"), u"Opens February 1\u20135, 2027"_s);
    EXPECT_EQ(textOf(u"u"), u"From 1 \u2013 5 FEBRUARY 2027 on"_s);
    EXPECT_EQ(controls.rows().size(), 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(controls.findChildren<QPushButton*>(u"groupTitle"_s).size(), 1);
    // The two places are on different pages, "p" and "q", hence 2 linked layouts in one group.
    EXPECT_EQ(controls.findChildren<QPushButton*>(u"groupTitle"_s).front()->text(), u"date \u00B7 2 linked layouts"_s);
    // One undo brings back both texts at once, so the update was a single step across the two
    // frames and the earlier binds remain.
    model.undo();
    EXPECT_EQ(textOf(u"t"), u"Opens February 1, 2027"_s);
    EXPECT_EQ(textOf(u"u"), u"From 1 FEBRUARY 2027 on"_s);
}

TEST(SharedCopyControls, WordsToLinkGrowFromOneToFourLines)
{
    Controls sheet(kFrames);
    sheet.open();
    auto* fragment = sheet.child<QPlainTextEdit>("fragment");
    // Without wrapping, the number of lines depends only on the text and not on the width the
    // field happens to get.
    fragment->setLineWrapMode(QPlainTextEdit::NoWrap);
    const auto height = [&](int lines) {
        QStringList text;
        for (int i = 0; i < lines; ++i)
            text.append(u"line"_s);
        fragment->setPlainText(text.join(u'\n'));
        return fragment->height();
    };
    const int one = height(1);
    EXPECT_LT(one, height(2));
    EXPECT_LT(height(2), height(4));
    // Four lines is the limit, so nine lines give the same height. Empty text, tried next, still
    // takes the height of one line.
    EXPECT_EQ(height(4), height(9));
    EXPECT_EQ(height(0), one);
    // This relies on height(0) being the last call before it, which leaves the field empty.
    EXPECT_EQ(sheet.controls->fragment(), QString());
}

TEST(ProductionFormats, AViewOnlyDocumentDisablesTheFormButStillPreviews)
{
    EditorModel model(documentFile(kPoster));
    model.setPageID(QStringLiteral("p"));
    auto link = std::make_shared<FakeConnection>();
    link->currentRole = QStringLiteral("viewer");
    // The connection is set before the panel is built, so the viewer role already applies when the
    // section is made.
    model.setLive(link);
    ProductionPanel panel(&model, ProductionPanel::formats, [] {});
    panel.show();
    EXPECT_FALSE(panel.findChild<QWidget*>(u"section:Formats"_s)->isEnabled());
    EXPECT_TRUE(panel.state().formatPreview.has_value());

    // The shared text controls say so instead of sending a change the model would drop.
    model.setSelection(u"r"_s);
    SharedCopyControls controls(&model);
    // The edit is called directly and not through a button, so the check inside the call itself is
    // what gets tested.
    controls.edit(u"update"_s, QJsonObject{{u"name"_s, u"date"_s}});
    EXPECT_EQ(controls.error(), u"This document is view-only."_s);
    EXPECT_FALSE(model.canUndo());
}
