// The styles and swatches sheet: what it asks the engine for and how it shows the rows,
// over engine answers faked per case, and a round through the real engine.
#include "collaboration/PublicationStyles.h"

#include "ForwardingEngine.h"
#include "app/EditorSheets.h"
#include "app/Services.h"
#include "canvas/CanvasInsertMenu.h"
#include "core/BrevantError.h"
#include "model/EditorModel.h"
#include "model/FeatureState.h"
#include "model/ModelFixtures.h"
#include "output/Preflight.h"
#include "output/PrintExport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUuid>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace brevant;
using namespace brevant::test;
using brevant::collaboration::PublicationStyles;

namespace {

// Answers the publication calls and keeps what it was asked.
class ScriptedStyles : public brevant_test::ForwardingEngine {
public:
    using ForwardingEngine::ForwardingEngine;
    // An empty std::function is allowed: publication() then gives back an empty array instead of
    // calling it. A test may replace it halfway to change how later calls are answered.
    std::function<QJsonArray(const QString& method, const QJsonValue& options)> answer;
    // Grows in step with options, one entry in each per call, so index i in both lists belongs to
    // the same request.
    QStringList methods;
    QList<QJsonValue> options;
    // The document argument is left unnamed because answers depend only on the method and its
    // options. What the sheet sends is checked through the recorded options.
    QJsonArray publication(const QString& method, const QJsonObject&, const QJsonValue& given) override
    {
        // Recording comes before answering, so a call whose answer throws is counted too. Tests of
        // failing requests rely on that.
        methods.append(method);
        options.append(given);
        return answer ? answer(method, given) : QJsonArray();
    }
    // Searches backwards because a successful action is followed by a reload, which makes the
    // newest entry a "styles" call. With styles, styleChanges, styles recorded, i starts at 2,
    // skips it and returns options[1]. The signed index lets the loop end at once when nothing was
    // recorded, and an empty object comes back.
    QJsonObject lastChange() const
    {
        for (qsizetype i = methods.size() - 1; i >= 0; --i) {
            if (methods[i] == u"styleChanges")
                return options[i].toObject();
        }
        return {};
    }
    qsizetype count(const char* method) const { return methods.count(QString::fromLatin1(method)); }
};

// The ids matter to the cases: "t" is text and leads to the paragraph kind, "r" is a rectangle and
// leads to the object kind, and "p" is the page sent when nothing is selected.
constexpr const char* kLayout = R"({
  "p": {"kind": "page", "order": 0, "width": 400, "height": 300},
  "t": {"kind": "text", "page": "p", "text": "Hello", "x": 0, "y": 0, "width": 200, "height": 40},
  "r": {"kind": "rect", "page": "p", "x": 300, "y": 0, "width": 10, "height": 10}
})";

// Text that does not parse gives an empty array, not an error, so a slip in a literal shows up as
// missing rows.
QJsonArray array(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).array(); }

// Each row carries an edge case: a fractional count, a count that is text, a count left out, a
// name that looks like markup, a swatch without values and a kind that is a number. In "h" uses
// and linked differ, so a caption taken from the wrong one would be noticed.
constexpr const char* kRows = R"([
  {"id": "h", "name": "Heading", "kind": "paragraph", "uses": 3.9, "linked": 1, "parentName": "Body",
   "overrides": ["Size", "Colour"], "values": {"size": 24}},
  {"id": "b", "name": "Body", "kind": "paragraph", "linked": 0},
  {"id": "x", "name": "<b>&x</b>", "kind": "object", "uses": "many", "linked": 0, "overrides": []},
  {"id": "s1", "name": "Brand", "kind": "swatch", "uses": 1, "values": {"fill": "#0055FF"}},
  {"id": "s2", "name": "Bare", "kind": "swatch", "uses": 0},
  {"id": "odd", "name": "Odd", "kind": 4}
])";

// A sheet over a model whose engine answers the publication calls.
struct Sheet {
    // The scripted engine is put in place here, before open() builds the panel, so even the
    // panel's first load is answered by it. The lambda keeps a pointer to this Sheet, which
    // therefore has to stay where it was constructed.
    explicit Sheet(const char* table = kLayout, const char* selected = nullptr) : model(documentFile(table))
    {
        engine = &brevant_test::wrapEngine<ScriptedStyles>(model.session());
        // The fields are read at the time of each call. A test can assign rows, changeList or
        // failure between two actions and the next request sees the new value.
        engine->answer = [this](const QString& method, const QJsonValue&) {
            if (method == u"styles")
                return rows;
            // Tested after the "styles" branch, so a set failure hits only change requests and
            // loading the rows still works.
            if (failure)
                throw BrevantError(*failure);
            return changeList;
        };
        // Selecting happens before the panel exists, so the panel finds the selection when it
        // opens. Without an id nothing is selected and requests fall back to the page.
        if (selected)
            model.select(QString::fromLatin1(selected));
    }
    // Kept apart from the constructor so that a test can still change the selection or attach a
    // live connection before the panel is built.
    void open()
    {
        panel = std::make_unique<PublicationStyles>(&model, [this] { ++closings; });
        // shownMessage() needs this: isVisible() is false for a label whose ancestors have not
        // been shown, whatever its text.
        panel->show();
    }
    // Looks through all descendants by object name and gives nullptr when there is none, which the
    // tests use to prove that a part is absent.
    template <typename T> T* child(const QString& name) const { return panel->findChild<T*>(name); }
    // A row is a widget named after its style, so "h" is looked up as "style:h". The result is
    // nullptr while the style is not among the rows shown.
    QWidget* row(const char* id) const { return child<QWidget>(QStringLiteral("style:") + QString::fromLatin1(id)); }
    // The unique_ptr takes ownership of the menu, so optionsMenu() has to return one that its
    // caller may delete.
    QStringList menuItems(const char* id) const
    {
        QStringList titles;
        std::unique_ptr<QMenu> menu(panel->optionsMenu(QString::fromLatin1(id)));
        for (QAction* action : menu->actions())
            titles.append(action->text());
        return titles;
    }
    // A title that is not in the menu triggers nothing and reports nothing, so callers check
    // lastChange() afterwards. The menu has to outlive the triggered action, which is why it is
    // held until the loop ends.
    void trigger(const char* id, const QString& title) const
    {
        std::unique_ptr<QMenu> menu(panel->optionsMenu(QString::fromLatin1(id)));
        for (QAction* action : menu->actions()) {
            if (action->text() == title)
                action->trigger();
        }
    }
    // A hidden label counts as no message even if it still holds old text. Comparing with an empty
    // string therefore checks what the user sees, not what the label stores.
    QString shownMessage() const
    {
        QLabel* line = child<QLabel>(QStringLiteral("message"));
        return line->isVisible() ? line->text() : QString();
    }
    // Declared before panel because members are destroyed in reverse order: the panel holds a
    // pointer to the model and has to go first.
    EditorModel model;
    ScriptedStyles* engine = nullptr;
    QJsonArray rows = array(kRows);
    // Not empty by default, so that an action really changes the document and leaves an undo step
    // whose label can be checked. An empty list stands for a request with nothing to change.
    QJsonArray changeList = array(R"([{"id": "t", "key": "paragraphStyle", "value": "h"}])");
    // Holds the text of the error to throw. While it has no value, change requests succeed.
    std::optional<QString> failure;
    std::unique_ptr<PublicationStyles> panel;
    int closings = 0;
};

} // namespace

TEST(PublicationStyles, RequestsCarryTheSortedSelectionOrTheCurrentPage)
{
    // The last case tells two rules apart: the kind comes from the primary layer "t", giving
    // paragraph, while the ids are sorted, giving "r" before "t" although "t" was chosen first.
    const struct {
        QStringList selection;
        const char* kind;
        QJsonArray ids;
    } cases[] = {
        {{}, "object", QJsonArray{QStringLiteral("p")}},
        {{QStringLiteral("t")}, "paragraph", QJsonArray{QStringLiteral("t")}},
        {{QStringLiteral("r")}, "object", QJsonArray{QStringLiteral("r")}},
        {{QStringLiteral("t"), QStringLiteral("r")}, "paragraph", QJsonArray{QStringLiteral("r"), QStringLiteral("t")}},
    };
    for (const auto& c : cases) {
        Sheet sheet;
        if (!c.selection.isEmpty()) {
            // The first is the primary selection.
            sheet.model.select(c.selection.first());
            // Selecting the whole set comes second. The paragraph kind expected for "t" and "r"
            // holds only if this step leaves the primary layer as it was.
            sheet.model.select(IdSet(c.selection.begin(), c.selection.end()));
        }
        sheet.open();
        EXPECT_EQ(sheet.panel->kind(), QString::fromLatin1(c.kind)) << c.kind;
        // Opening asks exactly once, and the options of that call are the bare array of ids, not
        // an object as in a change request.
        ASSERT_EQ(sheet.engine->methods, QStringList{QStringLiteral("styles")});
        EXPECT_EQ(sheet.engine->options.first(), QJsonValue(c.ids));
        sheet.panel->run(QStringLiteral("apply"), QStringLiteral("h"));
        const QJsonObject sent = sheet.engine->lastChange();
        // The whole object is compared, so an extra key such as a name or a parent would fail here
        // as surely as a missing one.
        EXPECT_EQ(sent, (QJsonObject{{QStringLiteral("ids"), c.ids},
                                     {QStringLiteral("action"), QStringLiteral("apply")},
                                     {QStringLiteral("id"), QStringLiteral("h")},
                                     {QStringLiteral("kind"), QString::fromLatin1(c.kind)}}));
        // One load comes from opening the sheet and one follows the action.
        EXPECT_EQ(sheet.engine->count("styles"), 2) << "the rows are reloaded after the action";
    }
}

TEST(PublicationStyles, RowsShowTheirCountsParentsOverridesAndMarks)
{
    Sheet sheet(kLayout, "t");
    sheet.open();
    // Of the six rows only "h" and "b" have the paragraph kind that the selected text layer calls
    // for. The row whose kind is a number is not among them.
    ASSERT_EQ(sheet.panel->matching().size(), 2);
    QWidget* heading = sheet.row("h");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->findChild<QLabel*>(QStringLiteral("styleName"))->text(), QStringLiteral("Heading"));
    // The caption shows uses, cut from 3.9 to 3 and not rounded to 4. The linked count, 1 here,
    // does not appear in it.
    EXPECT_EQ(heading->findChild<QLabel*>(QStringLiteral("usage"))->text(), QStringLiteral("3 linked · Based on Body"));
    EXPECT_EQ(heading->findChild<QLabel*>(QStringLiteral("overrides"))->text(),
              QStringLiteral("Overrides · Size, Colour"));
    // The mark goes with the linked count, which is 1 for this row and 0 for "b" below.
    EXPECT_NE(heading->findChild<QLabel*>(QStringLiteral("checkmark")), nullptr);
    EXPECT_EQ(heading->findChild<QLabel*>(QStringLiteral("dot")), nullptr) << "dots are for swatches";
    // Resetting and detaching are offered here, where the selection is linked and has overrides.
    // The menu of "b", with neither, leaves both out.
    EXPECT_EQ(sheet.menuItems("h"),
              (QStringList{QStringLiteral("Update from Selection"), QStringLiteral("Reset Overrides"),
                           QStringLiteral("Detach Selection"), QStringLiteral("Remove Style")}));
    EXPECT_EQ(heading->findChild<QToolButton*>(QStringLiteral("options"))->accessibleName(), QStringLiteral("Options"));
    QWidget* body = sheet.row("b");
    // A row without uses counts as zero, and without a parentName the "Based on" part is dropped
    // along with its separator.
    EXPECT_EQ(body->findChild<QLabel*>(QStringLiteral("usage"))->text(), QStringLiteral("0 linked"));
    EXPECT_EQ(body->findChild<QLabel*>(QStringLiteral("overrides")), nullptr);
    EXPECT_EQ(body->findChild<QLabel*>(QStringLiteral("checkmark")), nullptr);
    EXPECT_EQ(sheet.menuItems("b"),
              (QStringList{QStringLiteral("Update from Selection"), QStringLiteral("Remove Style")}));
    EXPECT_EQ(sheet.row("x"), nullptr) << "only the kind shown";
    // isVisibleTo() asks whether the control itself is hidden inside the panel, so the answer does
    // not depend on the state of the window around it.
    EXPECT_TRUE(sheet.child<QWidget>(QStringLiteral("basedOn"))->isVisibleTo(sheet.panel.get()));

    sheet.panel->setKind(QStringLiteral("object"));
    QWidget* literal = sheet.row("x");
    ASSERT_NE(literal, nullptr);
    QLabel* name = literal->findChild<QLabel*>(QStringLiteral("styleName"));
    EXPECT_EQ(name->text(), QStringLiteral("<b>&x</b>"));
    // Needed for the name to appear literally: a QLabel left to detect the format by itself would
    // take the tags for rich text and show a bold word.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    // The count of this row is the text "many", which is read as zero.
    EXPECT_EQ(literal->findChild<QLabel*>(QStringLiteral("usage"))->text(), QStringLiteral("0 linked"));
    EXPECT_EQ(literal->findChild<QLabel*>(QStringLiteral("overrides")), nullptr);
    QComboBox* parents = sheet.child<QComboBox>(QStringLiteral("basedOn"));
    // The entry for no parent plus the one object style. Only styles of the kind shown can be
    // chosen, so the paragraph styles and swatches are not offered.
    ASSERT_EQ(parents->count(), 2);
    EXPECT_EQ(parents->itemText(0), QStringLiteral("No Parent"));
    EXPECT_EQ(parents->itemText(1), QStringLiteral("<b>&x</b>"));

    sheet.panel->setKind(QStringLiteral("swatch"));
    ASSERT_NE(sheet.row("s1")->findChild<QLabel*>(QStringLiteral("dot")), nullptr);
    // The colour is read from the drawn pixmap, not from the row's data, so this covers the whole
    // way from the text "#0055FF" to a painted pixel of 0, 85, 255.
    const QImage dot = sheet.row("s1")->findChild<QLabel*>(QStringLiteral("dot"))->pixmap().toImage();
    EXPECT_EQ(dot.pixelColor(9, 9), QColor(0x00, 0x55, 0xFF));
    // A swatch without a fill gets no dot label at all, not a blank one.
    EXPECT_EQ(sheet.row("s2")->findChild<QLabel*>(QStringLiteral("dot")), nullptr);

    sheet.panel->setKind(QStringLiteral("character"));
    EXPECT_TRUE(sheet.panel->matching().isEmpty());
    EXPECT_FALSE(sheet.child<QWidget>(QStringLiteral("basedOn"))->isVisibleTo(sheet.panel.get()))
        << "no rows of the kind, no parent choice";
    EXPECT_EQ(sheet.child<QLineEdit>(QStringLiteral("name"))->placeholderText(), QStringLiteral("New character name"));
}

// The rows of styles still listed are kept from one reload to the next and set again: their
// counts, marks, captions and dots follow the new rows, and their controls their own style.
TEST(PublicationStyles, ReloadedRowsAreKeptSetAgainAndActOnTheirOwnStyle)
{
    // The selected text layer makes the sheet open on paragraph styles, so the rows of "h" and "b"
    // exist before the first reload.
    Sheet sheet(kLayout, "t");
    sheet.open();
    QWidget* heading = sheet.row("h");
    QWidget* body = sheet.row("b");
    ASSERT_TRUE(heading && body);
    // Fetched before the reload and clicked after it. That click shows that the old button
    // survived and still belongs to "b" once the rows around it have changed.
    QPushButton* applyBody = body->findChild<QPushButton*>(QStringLiteral("apply"));
    // The two kept rows swap roles: "b" gains a parent, overrides and a link while "h" loses all
    // three. Each optional part is thus seen both appearing in and vanishing from an existing row.
    sheet.rows = array(R"([
      {"id": "n", "name": "Aside", "kind": "paragraph", "uses": 0, "linked": 0},
      {"id": "b", "name": "Body copy", "kind": "paragraph", "uses": 7, "linked": 2, "parentName": "Aside",
       "overrides": ["Leading"]},
      {"id": "h", "name": "Heading", "kind": "paragraph", "uses": 3, "linked": 0},
      {"id": "s1", "name": "Brand", "kind": "swatch", "uses": 1, "values": {"fill": "#FF0000"}}
    ])");
    // The action serves only to bring about a reload, which picks up the rows assigned above.
    sheet.panel->run(QStringLiteral("apply"), QStringLiteral("h"));
    // Compares widget addresses, so a row rebuilt with the same contents would fail.
    ASSERT_EQ(sheet.row("h"), heading);
    ASSERT_EQ(sheet.row("b"), body);
    EXPECT_EQ(body->findChild<QLabel*>(QStringLiteral("styleName"))->text(), QStringLiteral("Body copy"));
    EXPECT_EQ(applyBody->accessibleName(), QStringLiteral("Body copy"));
    EXPECT_EQ(body->findChild<QLabel*>(QStringLiteral("usage"))->text(), QStringLiteral("7 linked · Based on Aside"));
    EXPECT_EQ(body->findChild<QLabel*>(QStringLiteral("overrides"))->text(), QStringLiteral("Overrides · Leading"));
    EXPECT_NE(body->findChild<QLabel*>(QStringLiteral("checkmark")), nullptr);
    EXPECT_EQ(heading->findChild<QLabel*>(QStringLiteral("usage"))->text(), QStringLiteral("3 linked"));
    // findChild() finds hidden children as well, so nullptr means the label is no longer a child
    // of the row, not merely out of sight.
    EXPECT_EQ(heading->findChild<QLabel*>(QStringLiteral("overrides")), nullptr);
    EXPECT_EQ(heading->findChild<QLabel*>(QStringLiteral("checkmark")), nullptr);
    EXPECT_EQ(sheet.menuItems("h"),
              (QStringList{QStringLiteral("Update from Selection"), QStringLiteral("Remove Style")}));
    ASSERT_NE(sheet.row("n"), nullptr);
    // A child added to a parent that is already on screen stays hidden until it is shown
    // explicitly. The new row and the labels newly added to "b" are checked for that reason.
    EXPECT_TRUE(sheet.row("n")->isVisible());
    EXPECT_TRUE(body->findChild<QLabel*>(QStringLiteral("overrides"))->isVisible());
    EXPECT_TRUE(body->findChild<QLabel*>(QStringLiteral("checkmark"))->isVisible());
    // Top to bottom as listed, the new row first.
    const auto top = [&](const char* id) { return sheet.row(id)->mapTo(sheet.panel.get(), QPoint()).y(); };
    // Layouts place their widgets when a posted event is handled. Without this the positions
    // compared below could still be those from before the reload.
    QApplication::processEvents();
    EXPECT_LT(top("n"), top("b"));
    EXPECT_LT(top("b"), top("h"));
    QComboBox* parents = sheet.child<QComboBox>(QStringLiteral("basedOn"));
    // No Parent, then "n", "b" and "h" in listed order, which puts "b" at index 2. The style's id
    // travels as item data because the text is only its name.
    ASSERT_EQ(parents->count(), 4);
    EXPECT_EQ(parents->itemText(2), QStringLiteral("Body copy"));
    EXPECT_EQ(parents->itemData(2).toString(), QStringLiteral("b"));

    applyBody->click();
    EXPECT_EQ(sheet.engine->lastChange().value(u"id"), QStringLiteral("b"));
    sheet.trigger("h", QStringLiteral("Remove Style"));
    EXPECT_EQ(sheet.engine->lastChange().value(u"id"), QStringLiteral("h"));

    // A style gone from the list takes its row along; a swatch's dot follows its colour.
    sheet.rows = array(R"([{"id": "b", "name": "Body copy", "kind": "paragraph"},
                           {"id": "s1", "name": "Brand", "kind": "swatch", "values": {"fill": "#FF0000"}}])");
    sheet.panel->run(QStringLiteral("remove"), QStringLiteral("h"));
    // The row has to be gone as soon as run() returns, with no turn of the event loop in between.
    EXPECT_EQ(sheet.row("h"), nullptr);
    EXPECT_EQ(sheet.row("b"), body);
    // The new listing leaves out uses, so the caption has to fall back from 7 to zero instead of
    // keeping its old number.
    EXPECT_EQ(body->findChild<QLabel*>(QStringLiteral("usage"))->text(), QStringLiteral("0 linked"));
    EXPECT_EQ(body->findChild<QLabel*>(QStringLiteral("overrides")), nullptr);
    sheet.panel->setKind(QStringLiteral("swatch"));
    QWidget* swatch = sheet.row("s1");
    ASSERT_NE(swatch, nullptr);
    EXPECT_EQ(swatch->findChild<QLabel*>(QStringLiteral("dot"))->pixmap().toImage().pixelColor(9, 9),
              QColor(0xFF, 0, 0));
    sheet.rows = array(R"([{"id": "s1", "name": "Brand", "kind": "swatch", "values": {"fill": "#00FF00"}},
                           {"id": "s2", "name": "Bare", "kind": "swatch"}])");
    // The same row widget goes from red to green here, so the pixmap has to be painted again when
    // the row is set again.
    sheet.panel->run(QStringLiteral("update"), QStringLiteral("s1"));
    EXPECT_EQ(sheet.row("s1"), swatch);
    EXPECT_EQ(swatch->findChild<QLabel*>(QStringLiteral("dot"))->pixmap().toImage().pixelColor(9, 9),
              QColor(0, 0xFF, 0));
    EXPECT_EQ(sheet.row("s2")->findChild<QLabel*>(QStringLiteral("dot")), nullptr);
    sheet.rows = array(R"([{"id": "s1", "name": "Brand", "kind": "swatch"}])");
    sheet.panel->run(QStringLiteral("update"), QStringLiteral("s1"));
    EXPECT_EQ(swatch->findChild<QLabel*>(QStringLiteral("dot")), nullptr) << "no values, no dot";
}

TEST(PublicationStyles, TheRowControlsSendTheirActionWithTheRowsID)
{
    Sheet sheet(kLayout, "t");
    sheet.open();
    // Clicks the real button instead of calling run(), so the connection between the row's control
    // and its style id is covered.
    sheet.row("h")->findChild<QPushButton*>(QStringLiteral("apply"))->click();
    EXPECT_EQ(sheet.engine->lastChange().value(u"action"), QStringLiteral("apply"));
    EXPECT_EQ(sheet.engine->lastChange().value(u"id"), QStringLiteral("h"));
    // The undo label joins the capitalised kind and the plain action word. It exists only because
    // the scripted change list is not empty.
    EXPECT_EQ(sheet.model.undoLabel(), QStringLiteral("Paragraph · apply"));
    const struct {
        const char* title;
        const char* action;
    } items[] = {{"Update from Selection", "update"},
                 {"Reset Overrides", "reset"},
                 {"Detach Selection", "detach"},
                 {"Remove Style", "remove"}};
    // The scripted rows stay the same throughout, so every reload brings "h" back linked and with
    // overrides and all four items remain on offer, even after removal. If a title were missing,
    // the previous action would still be the last one and the check would fail.
    for (const auto& item : items) {
        sheet.trigger("h", QString::fromLatin1(item.title));
        EXPECT_EQ(sheet.engine->lastChange().value(u"action"), QString::fromLatin1(item.action)) << item.title;
        EXPECT_EQ(sheet.engine->lastChange().value(u"id"), QStringLiteral("h")) << item.title;
        EXPECT_FALSE(sheet.engine->lastChange().contains(u"name")) << "only create names a style";
    }
}

TEST(PublicationStyles, CreateNeedsANameAndSendsItAsTyped)
{
    Sheet sheet;
    sheet.open();
    // With nothing selected the sheet starts on the object kind, so the swatch kind is chosen by
    // hand.
    sheet.panel->setKind(QStringLiteral("swatch"));
    QPushButton* create = sheet.child<QPushButton>(QStringLiteral("create"));
    QLineEdit* name = sheet.child<QLineEdit>(QStringLiteral("name"));
    EXPECT_EQ(name->placeholderText(), QStringLiteral("New swatch name"));
    EXPECT_FALSE(create->isEnabled());
    QTest::keyClicks(name, QStringLiteral("   "));
    EXPECT_FALSE(create->isEnabled()) << "spaces are no name";
    // Typing adds to the three spaces already in the field, so the text is now "   Sea  ".
    QTest::keyClicks(name, QStringLiteral("Sea  "));
    EXPECT_TRUE(create->isEnabled());
    QComboBox* parents = sheet.child<QComboBox>(QStringLiteral("basedOn"));
    parents->setCurrentIndex(parents->findText(QStringLiteral("Brand")));
    // A combo box emits activated only for a choice made by the user, not for setCurrentIndex(),
    // so the signal is sent by hand to reach the panel.
    Q_EMIT parents->activated(parents->currentIndex());
    EXPECT_EQ(sheet.panel->parentStyle(), QStringLiteral("s1"));
    create->click();
    const QJsonObject sent = sheet.engine->lastChange();
    EXPECT_EQ(sent.value(u"action"), QStringLiteral("create"));
    // The panel passes the spaces on untouched. In the round through the real engine further down,
    // " Heading " comes back as "Heading", so the trimming is not the panel's work.
    EXPECT_EQ(sent.value(u"name"), QStringLiteral("   Sea  "));
    EXPECT_EQ(sent.value(u"parent"), QStringLiteral("s1"));
    EXPECT_EQ(sent.value(u"kind"), QStringLiteral("swatch"));
    // The panel makes the id for a new style itself. A string that is not a UUID would parse to
    // the null one.
    EXPECT_FALSE(QUuid::fromString(sent.value(u"id").toString()).isNull());
    EXPECT_EQ(sheet.model.undoLabel(), QStringLiteral("Swatch · create"));
    // The form starts again.
    EXPECT_TRUE(name->text().isEmpty());
    // The parent is cleared together with the name, so the next style does not silently inherit
    // from the one chosen for the last.
    EXPECT_TRUE(sheet.panel->parentStyle().isEmpty());
    EXPECT_FALSE(create->isEnabled());

    // Two creates are two new ids.
    QTest::keyClicks(name, QStringLiteral("Again"));
    create->click();
    EXPECT_NE(sheet.engine->lastChange().value(u"id"), sent.value(u"id"));
}

TEST(PublicationStyles, AKindChangeClearsTheParentAndTheError)
{
    Sheet sheet(kLayout, "t");
    sheet.open();
    sheet.panel->setParentStyle(QStringLiteral("b"));
    sheet.failure = QStringLiteral("Choose a parent style of the same type.");
    sheet.panel->setName(QStringLiteral("New"));
    // Calls run() directly with a fixed id, which leaves the name and parent set above as the
    // form's state when the request fails.
    sheet.panel->run(QStringLiteral("create"), QStringLiteral("N"));
    EXPECT_EQ(sheet.shownMessage(), QStringLiteral("Choose a parent style of the same type."));
    EXPECT_EQ(sheet.panel->parentStyle(), QStringLiteral("b")) << "an error keeps the form";
    EXPECT_EQ(sheet.panel->name(), QStringLiteral("New"));
    EXPECT_EQ(sheet.engine->count("styles"), 1) << "an error does not reload";
    // The request threw, so nothing reached the document and there is nothing to undo.
    EXPECT_FALSE(sheet.model.canUndo());

    const qsizetype asked = sheet.engine->methods.size();
    // The second button of the row of kinds is the character one. Clicking it, rather than calling
    // setKind(), covers the wiring of the buttons too.
    sheet.child<QWidget>(QStringLiteral("kinds"))->findChildren<QToolButton*>().at(1)->click();
    EXPECT_EQ(sheet.panel->kind(), QStringLiteral("character"));
    EXPECT_TRUE(sheet.panel->parentStyle().isEmpty());
    EXPECT_TRUE(sheet.shownMessage().isEmpty());
    EXPECT_EQ(sheet.panel->name(), QStringLiteral("New")) << "the name stays";
    EXPECT_EQ(sheet.engine->methods.size(), asked) << "a kind change filters the loaded rows";
}

TEST(PublicationStyles, NoChangesClearTheFormWithoutAWordAndAFailedReloadKeepsTheRows)
{
    Sheet sheet(kLayout, "t");
    sheet.open();
    // The engine accepts the request but has nothing to change. That counts as success: the form
    // is cleared and the rows are reloaded, yet no undo step is made.
    sheet.changeList = {};
    sheet.panel->setName(QStringLiteral("Name"));
    sheet.panel->run(QStringLiteral("update"), QStringLiteral("h"));
    EXPECT_TRUE(sheet.shownMessage().isEmpty());
    EXPECT_TRUE(sheet.panel->name().isEmpty());
    EXPECT_EQ(sheet.engine->count("styles"), 2);
    EXPECT_FALSE(sheet.model.canUndo());

    // A copy by value, so it still holds the old rows when the panel's own are compared after the
    // failed reload.
    const QJsonArray rows = sheet.panel->rows();
    // The reverse of the failure field: the change succeeds and the reload after it throws. The
    // return type has to be written out because it cannot be deduced from an empty pair of braces.
    sheet.engine->answer = [](const QString& method, const QJsonValue&) -> QJsonArray {
        if (method == u"styles")
            throw BrevantError(QStringLiteral("The document could not be read."));
        return {};
    };
    sheet.panel->run(QStringLiteral("apply"), QStringLiteral("h"));
    EXPECT_EQ(sheet.shownMessage(), QStringLiteral("The document could not be read."));
    EXPECT_EQ(sheet.panel->rows(), rows);
    EXPECT_NE(sheet.row("h"), nullptr);
}

TEST(PublicationStyles, AViewOnlyDocumentIsToldAndKeepsTheForm)
{
    Sheet sheet(kLayout, "t");
    auto link = std::make_shared<FakeConnection>();
    link->currentRole = QStringLiteral("viewer");
    // Attached before open(), so the panel meets a viewer's document from the start.
    sheet.model.setLive(link);
    sheet.open();
    sheet.panel->setName(QStringLiteral("Heading 2"));
    sheet.panel->setParentStyle(QStringLiteral("h"));
    sheet.panel->run(QStringLiteral("create"), QStringLiteral("N"));
    EXPECT_EQ(sheet.shownMessage(), QStringLiteral("This document is view-only."));
    EXPECT_EQ(sheet.panel->name(), QStringLiteral("Heading 2"));
    EXPECT_EQ(sheet.panel->parentStyle(), QStringLiteral("h"));
    // The refusal comes before the engine is asked for changes, and the single "styles" call is
    // the one from opening, so no reload follows either.
    EXPECT_EQ(sheet.engine->count("styleChanges"), 0);
    EXPECT_EQ(sheet.engine->count("styles"), 1);
}

// Through the real engine and the editor window's sheet registry: a style made from one
// text layer, applied to another, and updated from a changed one.
TEST(PublicationStyles, TheRegisteredSheetMakesAppliesAndUpdatesAParagraphStyle)
{
    registerServices();
    // Layer "b" differs in size and has no weight at all, so applying the style has to replace one
    // value and add another.
    EditorModel model(documentFile(R"({
      "p": {"kind": "page", "order": 0, "width": 400, "height": 300},
      "a": {"kind": "text", "page": "p", "text": "Title", "size": 32, "weight": 700, "x": 0, "y": 0, "width": 200, "height": 40},
      "b": {"kind": "text", "page": "p", "text": "Other", "size": 12, "x": 0, "y": 50, "width": 200, "height": 40}
    })"));
    QWidget window;
    window.show();
    SheetHost host(&model, &window);
    QMenu menu;
    // The sheet is opened through the menu the application fills, so a renamed or missing entry
    // makes the search below come up empty and the test stop.
    CanvasInsertMenu::fill(&menu, &model);
    QAction* styles = nullptr;
    for (QAction* action : menu.actions()) {
        if (action->text() == u"Styles and Swatches…")
            styles = action;
    }
    ASSERT_NE(styles, nullptr);
    // Selected before the menu entry is triggered, because the sheet takes its starting kind from
    // the selection.
    model.select(QStringLiteral("a"));
    styles->trigger();
    // The host may open the sheet on a later turn of the event loop, so the test waits instead of
    // looking at once. The inner assertions need the sheet to exist.
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.sheet(SheetKind::styles) != nullptr; }));
    auto* sheet = host.sheet(SheetKind::styles)->findChild<PublicationStyles*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->kind(), QStringLiteral("paragraph"));

    sheet->setName(QStringLiteral(" Heading "));
    sheet->findChild<QPushButton*>(QStringLiteral("create"))->click();
    ASSERT_TRUE(sheet->message().isEmpty()) << sheet->message().toStdString();
    ASSERT_EQ(sheet->matching().size(), 1);
    const QJsonObject row = sheet->matching().first();
    EXPECT_EQ(row.value(u"name"), QStringLiteral("Heading"));
    // Creating a style from the selection also links that layer, so "a" already counts as one use.
    EXPECT_EQ(row.value(u"uses").toInt(), 1);
    const QString id = row.value(u"id").toString();
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Paragraph · create"));

    model.select(QStringLiteral("b"));
    sheet->run(QStringLiteral("apply"), id);
    // "b" takes over 32 in place of 12, and the weight of 700 it did not have before.
    EXPECT_EQ(model.document().value(u"b").toObject().value(u"size").toDouble(), 32);
    EXPECT_EQ(model.document().value(u"b").toObject().value(u"weight").toDouble(), 700);

    // "a" changes its size and the style follows it, carrying the size to "b".
    model.command(
        QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                    {QStringLiteral("label"), QStringLiteral("Size")},
                    {QStringLiteral("changes"), QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("a")},
                                                                       {QStringLiteral("key"), QStringLiteral("size")},
                                                                       {QStringLiteral("value"), 40}}}}});
    // Updating reads its values from the selection, which is still "b" from the apply step.
    // Without this line the style would be updated from a layer that still has size 32.
    model.select(QStringLiteral("a"));
    sheet->run(QStringLiteral("update"), id);
    // "b" is not selected and was not edited, so its 40 can only have come through the style.
    EXPECT_EQ(model.document().value(u"b").toObject().value(u"size").toDouble(), 40);
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Paragraph · update"));
    EXPECT_EQ(sheet->matching().first().value(u"uses").toInt(), 2);

    sheet->findChild<QPushButton*>(QStringLiteral("done"))->click();
    // Closing may also take a turn of the event loop. The request kept in the model has to be
    // cleared along with the sheet, as the last check shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.sheet(SheetKind::styles) == nullptr; }));
    EXPECT_FALSE(featureState<SheetRequests>(model).showStyles());
}

// Style nodes live on no page: a document with them draws, exports and preflights exactly
// as the same document without them.
TEST(PublicationStyles, StyleNodesNeverReachAPage)
{
    // The layers already refer to the ids "ps", "os" and "sw", which do not exist in this table.
    // The styled copy then differs by its style nodes alone.
    const QJsonObject plain = json(R"({
      "p": {"kind": "page", "order": 0, "width": 200, "height": 120, "fill": "#FFFFFF"},
      "t": {"kind": "text", "page": "p", "text": "Styled", "size": 18, "x": 10, "y": 10, "width": 150, "height": 40,
            "paragraphStyle": "ps", "font": "Missing Sans"},
      "r": {"kind": "rect", "page": "p", "x": 20, "y": 60, "width": 50, "height": 40, "fill": "#0055FF",
            "objectStyle": "os", "fillSwatch": "sw"}
    })");
    QJsonObject styled = plain;
    // The values would show if they leaked onto the page: the object style has an x of 400 on a
    // page 200 wide. The last entry is cut off in the middle of its JSON, so unreadable values
    // must do no harm either.
    const char* const styles[][3] = {{"ps", "paragraph", R"({"size":18,"font":"Missing Sans"})"},
                                     {"cs", "character", R"({"italic":true})"},
                                     {"os", "object", R"({"fill":"#0055FF","x":400})"},
                                     {"sw", "swatch", R"({"fill":"#0055FF"})"},
                                     {"bad", "paragraph", R"({"size":)"}};
    // Each node gets a position and a size like a layer's but no page key, so code that picks
    // nodes by geometry alone would draw it. The values go in as JSON text, not as a nested
    // object.
    for (const auto& style : styles)
        styled.insert(QString::fromLatin1(style[0]),
                      QJsonObject{{QStringLiteral("kind"), QStringLiteral("style")},
                                  {QStringLiteral("styleKind"), QString::fromLatin1(style[1])},
                                  {QStringLiteral("name"), QStringLiteral("Style")},
                                  {QStringLiteral("styleValues"), QString::fromLatin1(style[2])},
                                  {QStringLiteral("x"), 5},
                                  {QStringLiteral("width"), 100},
                                  {QStringLiteral("height"), 100}});

    EXPECT_EQ(PrintChecks::records(styled, {}), PrintChecks::records(plain, {}));
    const QList<PreflightIssue> issues = PrintChecks::issues(plain, {});
    EXPECT_EQ(PrintChecks::issues(styled, {}), issues);

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    // Gives the file's bytes, or an empty array when it cannot be opened. Two failed exports would
    // compare equal, so the plain result is first checked to be real.
    const auto exported = [&](const QJsonObject& document, ExportKind kind, const QString& name) {
        ExportOptions options;
        options.kind = kind;
        options.paper = QStringLiteral("page");
        const QString path = folder.filePath(name);
        PrintExporter::write(document, QStringLiteral("p"), options, path);
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray png = exported(plain, ExportKind::png, QStringLiteral("plain.png"));
    ASSERT_FALSE(png.isEmpty());
    EXPECT_EQ(exported(styled, ExportKind::png, QStringLiteral("styled.png")), png);
    // Every PDF gets a file identifier of its own and the time it was made.
    const auto pdfText = [&](const QJsonObject& document, const QString& name) {
        // Latin-1 maps every byte to one character, so the compressed parts of the file are
        // compared in full and not altered by decoding.
        QString text = QString::fromLatin1(exported(document, ExportKind::pdf, name));
        text.replace(QRegularExpression(QStringLiteral("/ID \\[<[0-9A-Fa-f]+> <[0-9A-Fa-f]+>\\]")),
                     QStringLiteral("/ID"));
        // The match ends at the first closing bracket, so only the time itself is dropped and the
        // rest of the file still counts in the comparison.
        text.replace(QRegularExpression(QStringLiteral("\\(D:[^)]*\\)")), QStringLiteral("(D:)"));
        return text;
    };
    const QString pdf = pdfText(plain, QStringLiteral("plain.pdf"));
    // Guards the comparison below, which two empty texts would also pass.
    ASSERT_TRUE(pdf.startsWith(u"%PDF"));
    EXPECT_EQ(pdfText(styled, QStringLiteral("styled.pdf")), pdf);
}
