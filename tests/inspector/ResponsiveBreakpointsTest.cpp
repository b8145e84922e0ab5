// The breakpoint list: the family rows, the menu of devices and the custom size, and the
// tail that depends on whether the inspected page is a breakpoint.
#include "inspector/ResponsiveBreakpoints.h"

#include "ForwardingEngine.h"
#include "inspector/NumericField.h"
#include "model/DocumentSession.h"
#include "model/EditorModel.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <limits>

using namespace brevant;

namespace {

// Text that doesn't parse gives an empty object rather than an error, so a typing mistake in a
// table shows up later as missing pages or layers.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// Wraps a bare table of nodes in the file envelope of format, version and document, and returns
// the bytes that the model's constructor takes.
QByteArray file(const char* table)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), json(table)}})
        .toJson(QJsonDocument::Compact);
}

// A family whose pages are not in source-first order: "b2" before its source "s", an
// unrelated page between, then "b1" with a fractional width and a name that looks like
// markup; and a page "lone" without breakpoints.
constexpr const char* kFamily = R"({
  "b2": {"kind": "page", "order": 0, "name": "Phone", "width": 393, "height": 852, "rdSource": "s"},
  "s": {"kind": "page", "order": 1, "name": "Home", "width": 1440, "height": 1024},
  "lone": {"kind": "page", "order": 2, "name": "Lone", "width": 800, "height": 600},
  "b1": {"kind": "page", "order": 3, "name": "<b>Wide</b>", "width": 1194.9, "height": 834, "rdSource": "s"},
  "gone": {"kind": "page", "order": 4, "name": "Gone", "width": 10, "height": 10, "rdSource": "s", "deleted": true},
  "r": {"kind": "rect", "page": "s", "x": 10, "y": 10, "width": 100, "height": 50}
})";

// Answers every publication call with no changes and keeps the actions asked.
class RecordingActions : public brevant_test::ForwardingEngine {
public:
    using ForwardingEngine::ForwardingEngine;
    QList<QJsonObject> actions;
    // Nothing is forwarded to the wrapped engine. The empty answer leaves the document as it was,
    // so several menu items can be triggered in a row from the same starting state. The method
    // name is not looked at: every publication call is recorded, and the exact counts in the tests
    // rely on that.
    QJsonArray publication(const QString&, const QJsonObject&, const QJsonValue& options) override
    {
        actions.append(options.toObject());
        return {};
    }
};

// A plain copy of what one row displays, so whole lists can be compared with a single check. The
// stream operator lets a failed comparison print readable rows.
struct Shown {
    QString page;
    QString symbol;
    QString name;
    QString width;
    bool checked;
    // The defaulted comparison covers every field, including one added later. The stream operator
    // and the brace lists in the tests go by position and have to be extended by hand.
    friend bool operator==(const Shown&, const Shown&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Shown& row)
    {
        return out << row.page.toStdString() << " " << row.symbol.toStdString() << " " << row.name.toStdString() << " "
                   << row.width.toStdString() << (row.checked ? " ✓" : "");
    }
};

// Reads the text from the labels themselves and not from the document, so the comparison covers
// the formatting of the width as well as the order of the rows.
std::vector<Shown> shownRows(const ResponsiveBreakpoints& list)
{
    std::vector<Shown> rows;
    for (BreakpointRow* row : list.rows())
        rows.push_back(
            {row->pageID(), row->symbol(), row->nameLabel()->text(), row->widthLabel()->text(), row->checked()});
    return rows;
}

// Whether a part of the list shows when the list does.
bool shown(const ResponsiveBreakpoints& list, const QWidget* part) { return part->isVisibleTo(&list); }

// The list for `page` as the current and inspected page.
struct Fixture {
    explicit Fixture(const char* table, const QString& page) : model(file(table)), list(&model)
    {
        // The model's current page and the page the list inspects are set separately, so both are
        // given here. A test that moves to another page later has to repeat both calls.
        model.choosePage(page, false);
        list.refresh(page);
    }
    // The model is declared before the list because the list is built with a pointer to it.
    // Members are destroyed in reverse order, so the list also goes first.
    EditorModel model;
    ResponsiveBreakpoints list;
};

} // namespace

TEST(ResponsiveBreakpoints, APageWithoutBreakpointsShowsTheMenuAndTheCaptionOnly)
{
    Fixture f(kFamily, QStringLiteral("lone"));
    // "lone" has no rdSource, and no other page names it as a source, so there is no family to
    // list, not even a row for the page itself.
    EXPECT_TRUE(f.list.rows().isEmpty());
    EXPECT_FALSE(shown(f.list, f.list.showAllButton()));
    EXPECT_TRUE(shown(f.list, f.list.addButton()));
    EXPECT_TRUE(shown(f.list, f.list.caption()));
    EXPECT_EQ(f.list.caption()->text(),
              QStringLiteral("Edit this page to update all its breakpoints. Changes on a breakpoint stay local."));
    EXPECT_FALSE(shown(f.list, f.list.resetButton()));
    EXPECT_FALSE(shown(f.list, f.list.detachButton()));
    EXPECT_FALSE(shown(f.list, f.list.customEntry()));
}

TEST(ResponsiveBreakpoints, RowsFollowPageOrderWithTheCheckMarkOnTheInspectedPage)
{
    // The order is that of the pages, 0, 1 and 3, and the source is not moved to the front. "lone"
    // is left out as unrelated and "gone" as deleted, although its rdSource still names "s". The
    // width 1194.9 is cut to 1194.
    const std::vector<Shown> fromSource{
        {QStringLiteral("b2"), QStringLiteral("rectangle.portrait"), QStringLiteral("Phone"), QStringLiteral("393 px"),
         false},
        {QStringLiteral("s"), QStringLiteral("square.stack"), QStringLiteral("Home"), QStringLiteral("1440 px"), true},
        {QStringLiteral("b1"), QStringLiteral("rectangle.portrait"), QStringLiteral("<b>Wide</b>"),
         QStringLiteral("1194 px"), false},
    };
    Fixture source(kFamily, QStringLiteral("s"));
    EXPECT_EQ(shownRows(source.list), fromSource);
    EXPECT_TRUE(shown(source.list, source.list.showAllButton()));
    EXPECT_FALSE(shown(source.list, source.list.caption())) << "a source page with breakpoints has no tail";
    EXPECT_FALSE(shown(source.list, source.list.resetButton()));
    // Row 2 is the page whose name looks like markup. With Qt's automatic text format the label
    // would render it in bold and drop the tags, so the format has to be plain.
    EXPECT_EQ(source.list.rows()[2]->nameLabel()->textFormat(), Qt::PlainText);

    // On a breakpoint: the same family, its own row checked, and the reset and detach tail.
    Fixture breakpoint(kFamily, QStringLiteral("b1"));
    // Only the check mark moves, from index 1, the source, to index 2, the breakpoint. Names,
    // widths and order do not depend on which member of the family is inspected.
    std::vector<Shown> fromBreakpoint = fromSource;
    fromBreakpoint[1].checked = false;
    fromBreakpoint[2].checked = true;
    EXPECT_EQ(shownRows(breakpoint.list), fromBreakpoint);
    EXPECT_TRUE(shown(breakpoint.list, breakpoint.list.resetButton()));
    EXPECT_TRUE(shown(breakpoint.list, breakpoint.list.detachButton()));
    EXPECT_FALSE(shown(breakpoint.list, breakpoint.list.caption()));
}

TEST(ResponsiveBreakpoints, WidthsShowAsWholeNumbersOnlyWhenTheyAreSuch)
{
    const double infinity = std::numeric_limits<double>::infinity();
    // Fractions are cut towards zero, so -3.7 gives -3 and 0.4 gives 0. Numbers that no int can
    // hold, such as 1e300 or infinity, show 0, since converting them directly is undefined in C++.
    // Text, a missing value and true also give 0; true is not read as 1.
    const std::vector<std::pair<QJsonValue, QString>> cases{
        {1194.9, QStringLiteral("1194 px")},
        {393, QStringLiteral("393 px")},
        {-3.7, QStringLiteral("-3 px")},
        {0.4, QStringLiteral("0 px")},
        {1e300, QStringLiteral("0 px")},
        {infinity, QStringLiteral("0 px")},
        {QStringLiteral("wide"), QStringLiteral("0 px")},
        {QJsonValue(QJsonValue::Undefined), QStringLiteral("0 px")},
        {true, QStringLiteral("0 px")},
    };
    // The value is put in an array for the message because a JSON document holds only an array or
    // an object at its top level.
    for (const auto& [width, shown] : cases)
        EXPECT_EQ(ResponsiveBreakpoints::widthText(width), shown) << QJsonDocument(QJsonArray{width}).toJson().data();
}

TEST(ResponsiveBreakpoints, DeviceItemsAndCustomSendTheirDictionaries)
{
    Fixture f(kFamily, QStringLiteral("lone"));
    // From here on the session answers through the recorder, so it must be in place before the
    // first item is triggered. The returned reference is used to read the actions afterwards.
    auto& engine = brevant_test::wrapEngine<RecordingActions>(f.model.session());
    const QList<QAction*> items = f.list.addMenu()->actions();
    // Six devices, a separator and the custom item. The check is fatal because the lines below
    // index the list up to 7.
    ASSERT_EQ(items.size(), 8);
    QStringList titles;
    for (int i = 0; i < 6; ++i)
        titles.append(items[i]->text());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("iPhone · 393 × 852"), QStringLiteral("iPhone Large · 430 × 932"),
                                   QStringLiteral("iPad · 834 × 1194"), QStringLiteral("iPad Landscape · 1194 × 834"),
                                   QStringLiteral("Laptop · 1280 × 800"), QStringLiteral("Desktop · 1440 × 1024")}));
    EXPECT_TRUE(items[6]->isSeparator());
    EXPECT_EQ(items[7]->text(), QStringLiteral("Custom…"));
    for (int i = 0; i < 6; ++i)
        items[i]->trigger();
    items[7]->trigger();
    EXPECT_TRUE(shown(f.list, f.list.customEntry()));
    ASSERT_EQ(engine.actions.size(), 6) << "Custom… only opens the entry";
    // Confirming sends the seventh action with the untouched default size and closes the entry
    // again.
    f.list.confirmButton()->click();
    EXPECT_FALSE(shown(f.list, f.list.customEntry()));
    ASSERT_EQ(engine.actions.size(), 7);
    // Only upper-case hex digits match, in groups of 8, 4, 4, 4 and 12. QUuid's own text form is
    // lower case and in braces by default and would fail here.
    const QRegularExpression uuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    QSet<QString> ids;
    for (int i = 0; i < 7; ++i) {
        // Works on a copy, so that the random id can be taken out and the rest compared as a
        // whole. A missing or additional key then fails as well.
        QJsonObject action = engine.actions[i];
        const QString id = action.take(QStringLiteral("id")).toString();
        EXPECT_TRUE(uuid.match(id).hasMatch()) << id.toStdString();
        ids.insert(id);
        // All seven dictionaries carry the name and size of the custom entry; only the preset
        // tells them apart. The iPad item, for instance, sends preset 2 together with 393 × 852,
        // and the custom entry sends -1.
        const QJsonObject expected{{QStringLiteral("action"), QStringLiteral("add")},
                                   {QStringLiteral("page"), QStringLiteral("lone")},
                                   {QStringLiteral("preset"), i < 6 ? i : -1},
                                   {QStringLiteral("name"), QStringLiteral("Custom")},
                                   {QStringLiteral("width"), 393},
                                   {QStringLiteral("height"), 852}};
        EXPECT_EQ(action, expected) << i;
    }
    // The set drops duplicates, so a size of 7 means that no two actions shared an id.
    EXPECT_EQ(ids.size(), 7) << "a new id every time";
}

TEST(ResponsiveBreakpoints, CancelSendsNothingAndKeepsTheTypedSize)
{
    Fixture f(kFamily, QStringLiteral("lone"));
    auto& engine = brevant_test::wrapEngine<RecordingActions>(f.model.session());
    f.list.addMenu()->actions().last()->trigger();
    // Selecting everything first makes the keystrokes replace the old number instead of being
    // inserted into it, and Return makes the field take the value over.
    const auto type = [](NumericField* field, const char* text) {
        QLineEdit* editor = field->editor();
        editor->selectAll();
        QTest::keyClicks(editor, QString::fromUtf8(text));
        QTest::keyClick(editor, Qt::Key_Return);
    };
    type(f.list.customWidth(), "500");
    // Above the limit on purpose: the field brings 25000 down to 20000, which is checked after
    // reopening.
    type(f.list.customHeight(), "25000");
    f.list.cancelButton()->click();
    EXPECT_FALSE(shown(f.list, f.list.customEntry()));
    EXPECT_TRUE(engine.actions.isEmpty());
    // A refresh between closing and reopening must not reset the two fields, so the typed size has
    // to survive both the cancel and the refresh.
    f.list.refresh();
    f.list.addMenu()->actions().last()->trigger();
    EXPECT_EQ(f.list.customWidth()->shownValue(), 500);
    EXPECT_EQ(f.list.customHeight()->shownValue(), 20000) << "kept within its range";
    f.list.confirmButton()->click();
    // Exactly one action, the confirmed one, so neither the typing nor the cancelled round has
    // sent anything.
    ASSERT_EQ(engine.actions.size(), 1);
    EXPECT_EQ(engine.actions[0].value(QStringLiteral("width")).toDouble(), 500);
    EXPECT_EQ(engine.actions[0].value(QStringLiteral("height")).toDouble(), 20000);
}

TEST(ResponsiveBreakpoints, AfterAnAddTheBreakpointIsListedAndTheCanvasShowsEveryPage)
{
    // No recorder is installed in this test: the add goes through the real engine and changes the
    // document.
    Fixture f(kFamily, QStringLiteral("lone"));
    // The single view and a selection are set up first, so that the switch to the canvas and the
    // cleared selection are real changes and not just the state the model started in.
    f.model.setDocumentView(DocumentViewMode::single);
    f.model.select(std::optional<QString>(QStringLiteral("r")));
    const int fit = f.model.fitAllRequest();
    // Item 2 is the iPad, 834 × 1194, which is where the 834 px of the new row comes from. The
    // list is not refreshed by hand afterwards; it has to follow the document itself.
    f.list.addMenu()->actions()[2]->trigger();
    EXPECT_FALSE(f.model.errorMessage());
    const std::vector<Shown> rows = shownRows(f.list);
    // The page had no rows before. Its first breakpoint makes it a family, so the source gets a
    // row too, with the check mark still on it. The check is fatal because both rows are indexed
    // below.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (Shown{QStringLiteral("lone"), QStringLiteral("square.stack"), QStringLiteral("Lone"),
                              QStringLiteral("800 px"), true}));
    EXPECT_EQ(rows[1].width, QStringLiteral("834 px")) << "sized by its device";
    // The tie between the two pages is stored on the breakpoint, whose rdSource names the source.
    EXPECT_EQ(f.model.document().value(rows[1].page).toObject().value(QStringLiteral("rdSource")).toString(),
              QStringLiteral("lone"));
    EXPECT_EQ(f.model.documentViewMode(), DocumentViewMode::canvas);
    EXPECT_TRUE(f.model.selectionIDs().isEmpty());
    EXPECT_EQ(f.model.fitAllRequest(), fit + 1);
    EXPECT_EQ(f.model.undoLabel(), QStringLiteral("Add breakpoint"));
    EXPECT_FALSE(shown(f.list, f.list.caption()));
}

TEST(ResponsiveBreakpoints, ARowShowsItsPageOnTheCanvasAndShowAllFitsEveryPage)
{
    Fixture f(kFamily, QStringLiteral("s"));
    f.model.setDocumentView(DocumentViewMode::canvas);
    // Two separate counters are read before the click, since a row must raise neither of them.
    const int fit = f.model.fitRequest();
    const int fitAll = f.model.fitAllRequest();
    f.list.rows()[2]->click();
    EXPECT_EQ(f.model.pageID(), QStringLiteral("b1"));
    EXPECT_EQ(f.model.fitRequest(), fit) << "made current without fitting";
    EXPECT_EQ(f.model.fitAllRequest(), fitAll);
    f.model.setDocumentView(DocumentViewMode::single);
    // Read after the switch to the single view and before the click, so that only requests made by
    // the button are counted.
    const int switched = f.model.fitAllRequest();
    f.list.showAllButton()->click();
    EXPECT_EQ(f.model.documentViewMode(), DocumentViewMode::canvas);
    EXPECT_EQ(f.model.fitAllRequest(), switched + 1) << "one request";
    // The canvas is already shown now, so a button that fitted only as a side effect of changing
    // the view would stay silent here.
    f.list.showAllButton()->click();
    EXPECT_EQ(f.model.fitAllRequest(), switched + 2) << "also when the canvas is shown";
}

TEST(ResponsiveBreakpoints, ResetAndDetachActOnTheInspectedBreakpoint)
{
    Fixture f(kFamily, QStringLiteral("s"));
    f.list.addMenu()->actions()[0]->trigger();
    // The new breakpoint is taken from the last row, because its id is generated and not known to
    // the test. The list still inspects the source at this point, so the model and the list are
    // both moved to the new page next.
    const QString added = f.list.rows().last()->pageID();
    f.model.choosePage(added, false);
    f.list.refresh(added);
    ASSERT_TRUE(shown(f.list, f.list.resetButton()));
    // An ordinary patch on a breakpoint is enough to make a local change: the key rdGap is noted
    // in rdOverrides although the patch doesn't mention that field. This is what the reset has to
    // undo.
    f.model.command(QJsonObject{{QStringLiteral("type"), QStringLiteral("patch")},
                                {QStringLiteral("id"), added},
                                {QStringLiteral("values"), QJsonObject{{QStringLiteral("rdGap"), 40}}}});
    ASSERT_EQ(f.model.document().value(added).toObject().value(QStringLiteral("rdOverrides")).toString(),
              QStringLiteral("rdGap"));
    f.list.resetButton()->click();
    EXPECT_EQ(f.model.undoLabel(), QStringLiteral("Reset breakpoint"));
    // The reset removes the field altogether instead of leaving an empty text. The page stays a
    // breakpoint, so the detach button can still be used afterwards.
    EXPECT_FALSE(f.model.document().value(added).toObject().contains(QStringLiteral("rdOverrides")));
    f.list.detachButton()->click();
    EXPECT_EQ(f.model.undoLabel(), QStringLiteral("Detach breakpoint"));
    // Without rdSource the page has left the family, and since no other page names it as a source,
    // its own rows disappear as well. The list shows this without a refresh by the test.
    EXPECT_FALSE(f.model.document().value(added).toObject().contains(QStringLiteral("rdSource")));
    // Detached, it is a page of its own without breakpoints.
    EXPECT_TRUE(f.list.rows().isEmpty());
    EXPECT_FALSE(shown(f.list, f.list.resetButton()));
    EXPECT_TRUE(shown(f.list, f.list.caption()));
}
