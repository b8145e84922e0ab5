// The Editorial section's portable typography and table tools: the options each control
// sends, when the sections and buttons show, and the real engine's changes through them.
#include "collaboration/ProductionPanel.h"

#include "model/EditorModel.h"
#include "model/ModelFixtures.h"
#include "output/DocumentPrint.h"
#include "text/StoryLines.h"
#include "text/TextFlow.h"

#include <QComboBox>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include <thread>

using namespace brevant;
using namespace brevant::test;
using brevant::collaboration::ProductionPanel;

namespace {

// "b" is already portable and "a" is not, so scopes of one story and of all stories give different
// answers. "cell" is 120 wide and 30 high, the two numbers the cell tests expect back.
constexpr const char* kDocument = R"({
  "p": {"kind": "page", "order": 0, "width": 400, "height": 300},
  "a": {"kind": "text", "page": "p", "text": "Portable words", "font": "Helvetica", "x": 10, "y": 10,
        "width": 200, "height": 40},
  "b": {"kind": "text", "page": "p", "text": "Other", "portableType": true, "x": 10, "y": 60, "width": 200,
        "height": 40},
  "cell": {"kind": "text", "page": "p", "text": "c", "tableID": "T", "tableRow": 0, "tableColumn": 0, "x": 0,
           "y": 100, "width": 120, "height": 30},
  "r": {"kind": "rect", "page": "p", "x": 300, "y": 0, "width": 10, "height": 10}
})";

// A panel that keeps the options it would run.
class Recorder : public ProductionPanel {
public:
    using ProductionPanel::ProductionPanel;
    // Stands in for the engine: the options are kept and go no further, so the document doesn't
    // change and several buttons can be pressed on one panel.
    void run(const QJsonObject& options) override { sent.append(options); }
    QList<QJsonObject> sent;
};

// The model comes before the panel, so the panel that points to it is destroyed first. The
// selection is made before the panel is built, and the closing callback is empty because recorded
// options never run.
struct Sheet {
    explicit Sheet(const char* table = kDocument, const char* selected = "") : model(documentFile(table))
    {
        if (*selected)
            model.select(QString::fromLatin1(selected));
        panel = std::make_unique<Recorder>(&model, ProductionPanel::editorial, [] {});
        panel->show();
    }
    template <typename T> T* child(const char* name) const { return panel->findChild<T*>(QString::fromLatin1(name)); }
    QPushButton* button(const char* name) const { return child<QPushButton>(name); }
    // Asks only whether the widget itself was hidden. One inside a hidden group still counts as
    // shown, so sections and buttons are checked by their own names.
    bool shown(const char* name) const { return !child<QWidget>(name)->isHidden(); }
    EditorModel model;
    std::unique_ptr<Recorder> panel;
};

// Capitals and no braces. QUuid's own text is lower case and in braces by default, so an id passed
// on unchanged would not match.
const QRegularExpression kUpperUuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));

// Text that doesn't parse gives an empty object without an error, so a slip in an expected value
// shows up as a failed comparison.
QJsonObject object(const char* json) { return QJsonDocument::fromJson(json).object(); }

} // namespace

TEST(ProductionEditorial, EachCellButtonSendsItsOperationWithTheCellsSize)
{
    Sheet sheet(kDocument, "cell");
    ASSERT_TRUE(sheet.shown("selectedCell"));
    // The fields show numbers in the user's locale, so the expected text is made the same way and
    // the test holds where the decimal sign is a comma.
    EXPECT_EQ(sheet.child<QLineEdit>("rowHeight")->text(), QLocale().toString(30.0));
    EXPECT_EQ(sheet.child<QLineEdit>("columnWidth")->text(), QLocale().toString(120.0));
    // Row operations carry the cell's height, 30, and column operations its width, 120. The two
    // deletions send the amount as well.
    const struct {
        const char* button;
        const char* operation;
        double amount;
        bool destructive;
    } cases[] = {{"insertRowBelow", "addRow", 30, false}, {"insertColumnAfter", "addColumn", 120, false},
                 {"setHeight", "resizeRow", 30, false},   {"setWidth", "resizeColumn", 120, false},
                 {"deleteRow", "removeRow", 30, true},    {"deleteColumn", "removeColumn", 120, true}};
    for (const auto& c : cases) {
        // Emptied for each case, so the count of one below belongs to this button alone.
        sheet.panel->sent.clear();
        QPushButton* button = sheet.button(c.button);
        // A button without the property reads as false, so only the two deletions need to set it.
        EXPECT_EQ(button->property("destructive").toBool(), c.destructive) << c.button;
        button->click();
        ASSERT_EQ(sheet.panel->sent.size(), 1) << c.button;
        const QJsonObject options = sheet.panel->sent.front();
        EXPECT_EQ(options.value(u"action").toString(), QStringLiteral("tableEdit"));
        EXPECT_EQ(options.value(u"id").toString(), QStringLiteral("cell"));
        EXPECT_EQ(options.value(u"operation").toString(), QString::fromLatin1(c.operation)) << c.button;
        EXPECT_EQ(options.value(u"amount").toDouble(), c.amount) << c.button;
        EXPECT_TRUE(kUpperUuid.match(options.value(u"token").toString()).hasMatch()) << c.button;
    }

    // Typed sizes go with the next edit; two edits never share a token.
    QLineEdit* height = sheet.child<QLineEdit>("rowHeight");
    height->selectAll();
    // Typed with the locale's decimal sign, as the field would be read. 12.5 is exact in binary,
    // so the amount can be compared with plain equality.
    QTest::keyClicks(height, QLocale().toString(12.5));
    sheet.panel->sent.clear();
    // Two presses with the same size differ only in their token, so the pair shows that the token
    // is made for each press and not once for the panel.
    sheet.button("setHeight")->click();
    sheet.button("setHeight")->click();
    ASSERT_EQ(sheet.panel->sent.size(), 2);
    EXPECT_EQ(sheet.panel->sent[0].value(u"amount").toDouble(), 12.5);
    EXPECT_NE(sheet.panel->sent[0].value(u"token"), sheet.panel->sent[1].value(u"token"));

    // Without a primary selection nothing is sent.
    sheet.model.select(std::optional<QString>());
    sheet.panel->sent.clear();
    // Called directly, so the check for a selection is reached whether or not the section and its
    // buttons are shown.
    sheet.panel->cellEdit(QStringLiteral("addRow"));
    EXPECT_TRUE(sheet.panel->sent.isEmpty());
}

TEST(ProductionEditorial, TheCellSectionShowsOnlyForATableCell)
{
    // Nothing selected, a story outside a table, and a rectangle: being text is not enough, the
    // layer has to belong to a table.
    for (const char* selected : {"", "a", "r"}) {
        Sheet sheet(kDocument, selected);
        EXPECT_FALSE(sheet.shown("selectedCell")) << selected;
    }
}

TEST(ProductionEditorial, PortableTypographyScopeAndTypeface)
{
    {
        // No story: all stories, without the scope picker.
        Sheet sheet(kDocument, "r");
        // A rectangle is selected, but it is no story, so the panel acts as if nothing were: there
        // is no scope to pick and the request covers all stories.
        EXPECT_TRUE(sheet.child<QComboBox>("applyTo")->isHidden());
        QPushButton* on = sheet.button("usePortableType");
        EXPECT_EQ(on->text(), QStringLiteral("Use Portable Typography for All Stories"));
        on->click();
        ASSERT_EQ(sheet.panel->sent.size(), 1);
        // Whole objects are compared, so an extra or missing key fails the test just as a wrong
        // value does.
        EXPECT_EQ(sheet.panel->sent[0], object(R"({"action":"portableType","id":"","all":true,"enabled":true,
                                                   "family":""})"));
        EXPECT_TRUE(sheet.child<QLabel>("portableExplanation")->wordWrap());
        EXPECT_EQ(
            sheet.child<QLabel>("portableExplanation")->text(),
            QStringLiteral("Use shared outlines across devices. Text stays editable in Vesk and loses search in "
                           "PDFs. Choosing a family replaces all fonts in scope. Check for reflow after applying."));
    }
    {
        Sheet sheet(kDocument, "a");
        QComboBox* scope = sheet.child<QComboBox>("applyTo");
        EXPECT_FALSE(scope->isHidden());
        EXPECT_EQ(sheet.button("usePortableType")->text(), QStringLiteral("Use Portable Typography"));
        QComboBox* typeface = sheet.child<QComboBox>("typeface");
        EXPECT_EQ(typeface->currentText(), QStringLiteral("Keep Current Fonts"));
        // findText gives -1 for a family that isn't offered, which would clear the picker; the
        // comparison of the first request below would then fail.
        typeface->setCurrentIndex(typeface->findText(QStringLiteral("Source Serif 4")));
        sheet.button("usePortableType")->click();
        // Changing the scope keeps the chosen typeface, and the button's text follows at once.
        scope->setCurrentIndex(scope->findText(QStringLiteral("All Stories")));
        EXPECT_EQ(sheet.button("usePortableType")->text(), QStringLiteral("Use Portable Typography for All Stories"));
        sheet.button("usePortableType")->click();
        sheet.button("turnOffPortableType")->click();
        ASSERT_EQ(sheet.panel->sent.size(), 3);
        EXPECT_EQ(sheet.panel->sent[0], object(R"({"action":"portableType","id":"a","all":false,"enabled":true,
                                                   "family":"Source Serif 4"})"));
        // With all stories in scope the id of the selected story is still sent; it is "all" that
        // widens the request.
        EXPECT_EQ(sheet.panel->sent[1], object(R"({"action":"portableType","id":"a","all":true,"enabled":true,
                                                   "family":"Source Serif 4"})"));
        // Turning off sends no family key at all, although a typeface is still chosen in the
        // picker.
        EXPECT_EQ(sheet.panel->sent[2], object(R"({"action":"portableType","id":"a","all":true,"enabled":false})"));
    }
}

TEST(ProductionEditorial, TurnOffShowsOnlyWhenTheScopeHasSomethingToTurnOff)
{
    // Both flags count only as real Booleans: "deleted": 1 doesn't delete the story, and
    // "portableType": 1 doesn't make it portable. The order of the cases matters, since the one at
    // index 5 is used again after the loop.
    const struct {
        const char* name;
        const char* document;
        const char* selected;
        bool shown;
    } cases[] = {
        {"a portable story, all stories", R"({"p":{"kind":"page"},"s":{"kind":"text","page":"p","portableType":true}})",
         "", true},
        {"only portable story deleted",
         R"({"p":{"kind":"page"},"s":{"kind":"text","page":"p","portableType":true,"deleted":true}})", "", false},
        {"deleted that is no Boolean",
         R"({"p":{"kind":"page"},"s":{"kind":"text","page":"p","portableType":true,"deleted":1}})", "", true},
        {"portable that is no Boolean", R"({"p":{"kind":"page"},"s":{"kind":"text","page":"p","portableType":1}})", "",
         false},
        {"on another page", R"({"p":{"kind":"page"},"q":{"kind":"page"},"s":{"kind":"text","page":"q",
           "portableType":true}})",
         "", true},
        {"selected story without it", R"({"p":{"kind":"page"},"s":{"kind":"text","page":"p","portableType":true},
           "t":{"kind":"text","page":"p"}})",
         "t", false},
        {"selected story with it", R"({"p":{"kind":"page"},"s":{"kind":"text","page":"p"},
           "t":{"kind":"text","page":"p","portableType":true}})",
         "t", true},
    };
    for (const auto& c : cases) {
        Sheet sheet(c.document, c.selected);
        // Each layer selected in these cases is a text, so the panel has a story exactly when the
        // case names a selection.
        EXPECT_EQ(sheet.panel->story().has_value(), *c.selected != 0) << c.name;
        EXPECT_EQ(sheet.shown("turnOffPortableType"), c.shown) << c.name;
    }
    // All stories chosen over a selected story without the flag.
    Sheet sheet(cases[5].document, "t");
    QComboBox* scope = sheet.child<QComboBox>("applyTo");
    scope->setCurrentIndex(scope->findText(QStringLiteral("All Stories")));
    // The selected "t" is not portable, but "s" is, so widening the scope brings the button back
    // without any change to the document.
    EXPECT_TRUE(sheet.shown("turnOffPortableType"));
}

TEST(ProductionEditorial, TableTextIsSentAsTyped)
{
    Sheet sheet;
    QPlainTextEdit* cells = sheet.child<QPlainTextEdit>("tableCells");
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells->accessibleName(), QStringLiteral("Table cells"));
    EXPECT_GE(cells->minimumHeight(), 68);
    QPushButton* insert = sheet.button("insertTable");
    EXPECT_FALSE(insert->isEnabled());
    // Spaces, tabs and empty lines alone hold no cell text, so the button has to stay disabled.
    cells->setPlainText(QStringLiteral("  \n\n \t "));
    EXPECT_FALSE(insert->isEnabled());
    cells->setPlainText(QStringLiteral("a\tb\nc\td\n"));
    ASSERT_TRUE(insert->isEnabled());
    insert->click();
    ASSERT_EQ(sheet.panel->sent.size(), 1);
    const QJsonObject options = sheet.panel->sent[0];
    EXPECT_EQ(options.value(u"action").toString(), QStringLiteral("table"));
    // The closing line break is still there: the panel looks at the text to enable the button but
    // doesn't trim what it sends.
    EXPECT_EQ(options.value(u"data").toString(), QStringLiteral("a\tb\nc\td\n"));
    EXPECT_EQ(options.value(u"page").toString(), sheet.model.pageID());
    EXPECT_TRUE(kUpperUuid.match(options.value(u"id").toString()).hasMatch());
}

TEST(ProductionEditorial, TheEngineInsertsAndEditsATableAsOneStepEach)
{
    EditorModel model(documentFile(kDocument));
    int closings = 0;
    // Each step gets its own panel, destroyed at the end of its block, while the model and the
    // count of closings live on. These are real panels, so the engine changes the document.
    auto open = [&] {
        auto panel = std::make_unique<ProductionPanel>(&model, ProductionPanel::editorial, [&] { ++closings; });
        panel->show();
        return panel;
    };
    {
        auto panel = open();
        // Tabs part the columns and line breaks the rows, so this text is a table of two rows and
        // two columns.
        panel->findChild<QPlainTextEdit*>(QStringLiteral("tableCells"))->setPlainText(QStringLiteral("a\tb\nc\td"));
        panel->findChild<QPushButton*>(QStringLiteral("insertTable"))->click();
    }
    ASSERT_EQ(closings, 1);
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Insert table"));
    QString tableID;
    QString first;
    int cells = 0;
    for (auto it = model.document().begin(); it != model.document().end(); ++it) {
        const QString table = it->toObject().value(u"tableID").toString();
        // Skips layers outside a table and the fixture's own table "T", which leaves the cells
        // just inserted.
        if (table.isEmpty() || table == u"T")
            continue;
        tableID = table;
        ++cells;
        // The top left cell is kept as the layer to select for the row test. Its key is made by
        // the engine, so it has to be found by row and column.
        if (it->toObject().value(u"tableRow").toInt() == 0 && it->toObject().value(u"tableColumn").toInt() == 0)
            first = it.key();
    }
    EXPECT_EQ(cells, 4);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(model.document().value(first).toObject().value(u"text").toString(), QStringLiteral("a"));

    // The selection is made before the next panel opens, so that the panel starts on this cell.
    model.select(first);
    {
        auto panel = open();
        panel->findChild<QPushButton*>(QStringLiteral("insertRowBelow"))->click();
    }
    ASSERT_EQ(closings, 2);
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Edit document"));
    int after = 0;
    // Each comparison adds 1 or 0. A row below the first adds one cell for each of the two
    // columns, so the 4 cells become 6.
    for (const QJsonValue& node : model.document())
        after += node.toObject().value(u"tableID").toString() == tableID;
    EXPECT_EQ(after, 6);

    // A size out of range is the engine's refusal, shown and nothing changed.
    {
        auto panel = open();
        QLineEdit* field = panel->findChild<QLineEdit*>(QStringLiteral("rowHeight"));
        field->selectAll();
        // 3 is just under the lowest size allowed, 4. The old height is selected first, or the
        // digit would be added to it.
        QTest::keyClicks(field, QStringLiteral("3"));
        panel->findChild<QPushButton*>(QStringLiteral("setHeight"))->click();
        EXPECT_EQ(panel->state().message, QStringLiteral("Enter a size between 4 and 2,000."));
    }
    // A refusal must not close the panel: the count stays at 2, and the message remains there to
    // be read.
    EXPECT_EQ(closings, 2);
}

TEST(ProductionEditorial, APortableStoryWithAFamilyExportsAndTurnsBack)
{
    // The story starts with a font and a bold face of its own, so the test can see the one
    // replaced and the other removed.
    EditorModel model(documentFile(R"({
      "p": {"kind": "page", "order": 0, "width": 400, "height": 300},
      "a": {"kind": "text", "page": "p", "text": "Portable words", "font": "Helvetica", "fontFace": "Bold",
            "textLayout": "paragraph", "size": 18, "fill": "#000000", "x": 10, "y": 10, "width": 300, "height": 60}
    })"));
    model.select(QStringLiteral("a"));
    // Whether the story is drawn from outlines, and whether its export passes.
    const auto check = [&](bool& outlines, bool& exported) {
        // The thread works on this copy and doesn't touch the model, which belongs to the test's
        // own thread.
        const QJsonObject document = model.document();
        std::thread thread([&] {
            const std::optional<QJsonObject> plan =
                StoryLines::frame(TextFlow::prepared(document).value(u"a").toObject());
            // No plan counts as no outlines. The plan is searched as text, so the key is found at
            // whatever depth it stands.
            outlines = plan && QJsonDocument(*plan).toJson().contains("\"outlines\"");
            // An exception that leaves a std::thread's function ends the whole program, so one
            // thrown here is turned into a failed export.
            try {
                StoryLines::verifyPortableType(document);
                exported = ArtworkPrintPDF::make(document, QStringLiteral("Portable")).startsWith("%PDF");
            } catch (...) {
                exported = false;
            }
        });
        // The thread writes to the caller's flags and reads a local copy by reference, so it must
        // finish before this function returns and the flags are read.
        thread.join();
    };
    {
        ProductionPanel panel(&model, ProductionPanel::editorial, [] {});
        QComboBox* typeface = panel.findChild<QComboBox*>(QStringLiteral("typeface"));
        typeface->setCurrentIndex(typeface->findText(QStringLiteral("DM Sans")));
        // Called directly on a panel that is never shown; the chosen typeface is still taken from
        // its picker.
        panel.usePortableType(true);
        EXPECT_TRUE(panel.state().message.isEmpty()) << panel.state().message.toStdString();
    }
    const QJsonObject story = model.document().value(u"a").toObject();
    EXPECT_EQ(story.value(u"font").toString(), QStringLiteral("DM Sans"));
    // The bold face was named for the old font, so it goes when a new family replaces that font.
    EXPECT_FALSE(story.contains(u"fontFace"));
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Portable typography"));
    bool outlines = false;
    bool exported = false;
    check(outlines, exported);
    EXPECT_TRUE(outlines);
    EXPECT_TRUE(exported);

    {
        ProductionPanel panel(&model, ProductionPanel::editorial, [] {});
        // This panel is built after the change, so it must find the story portable and offer to
        // turn it off.
        ASSERT_FALSE(panel.findChild<QPushButton*>(QStringLiteral("turnOffPortableType"))->isHidden());
        panel.usePortableType(false);
    }
    // Turning off removes the key instead of storing false.
    EXPECT_FALSE(model.document().value(u"a").toObject().contains(u"portableType"));
    check(outlines, exported);
    EXPECT_FALSE(outlines) << "the platform's layout again";
    EXPECT_TRUE(exported);
}
