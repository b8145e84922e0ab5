// The new-document panel: its footer, setup column and empty states driven by
// synthetic events, one creation per Return, and Home creating a document from every
// template of the catalogue against the workspace server and opening it.
#include "app/DocumentGallery.h"
#include "app/HomeView.h"
#include "app/LayoutSettings.h"
#include "app/NewDocumentPanel.h"
#include "app/TemplateShelfView.h"
#include "app/WorkspaceStarters.h"
#include "core/NodeAccess.h"
#include "core/Settings.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/HostedEnvironment.h"
#include "hosted/HostedSessions.h"
#include "hosted/MemoryStore.h"
#include "hosted/LiveConnection.h"
#include "inspector/NumericField.h"
#include "model/EditorModel.h"
#include "pages/Translations.h"

#include "TranslatedScope.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

using namespace brevant;
using hosted_test::await;
using hosted_test::spinUntil;

namespace {

// Decodes UTF-8 so that expected texts with ×, …, · or Danish letters compare correctly.
QString q(const char* text) { return QString::fromUtf8(text); }

// Finds a child by type and object name. A missing child is recorded as a failure with its name,
// but null is still returned, because a fatal assertion can only be used in a function that
// returns void.
template <typename T> T* part(const QWidget& parent, const char* name)
{
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(found) << name;
    return found;
}

QString text(const QWidget& parent, const char* name) { return part<QLabel>(parent, name)->text(); }

// A host whose create action waits until the test answers it.
struct Host {
    // The returned coroutine reads and writes this host's members each time it wakes, so the host
    // must outlive any creation still running, and a test should answer a creation before it ends.
    NewDocumentPanel::Create create()
    {
        return [this](QJsonObject table) -> QCoro::Task<bool> {
            ++calls;
            tables.append(table);
            // Sleeping between looks gives the event loop its turn, so the test can examine the
            // busy panel meanwhile. An answer set before the call is taken at once, without
            // waiting.
            while (!answer)
                co_await QCoro::sleepFor(std::chrono::milliseconds(2));
            const bool result = *answer;
            // One answer serves one creation. It is copied first and then cleared, so the next
            // creation waits for an answer of its own.
            answer.reset();
            co_return result;
        };
    }
    int calls = 0;
    int cancels = 0;
    QList<QJsonObject> tables;
    std::optional<bool> answer;
};

class NewDocumentPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recent templates live in the settings and outlast a panel, so they are removed both
        // before and after each test.
        Settings::remove(NewDocumentState::kRecentsKey);
        // As the application does at start for an English user.
        Translations::install({QStringLiteral("en-GB")});
    }
    void TearDown() override { Settings::remove(NewDocumentState::kRecentsKey); }

    // The panel is really shown, because the tests check visibility and keyboard focus, and a
    // child of a hidden window is never visible.
    std::unique_ptr<NewDocumentPanel> panel(WorkspaceSection section)
    {
        auto made = std::make_unique<NewDocumentPanel>(section, host.create(), [this] { ++host.cancels; });
        made->resize(1100, 720);
        made->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(made.get()));
        return made;
    }

    Host host;
};

} // namespace

TEST_F(NewDocumentPanelTest, FooterColumnAndEmptyStatesFollowTheChoice)
{
    // Declared before the panel so that it is destroyed after it; the panel works with this field
    // once it is attached.
    QLineEdit search;
    auto view = panel(WorkspaceSection::print);
    view->attachSearchField(&search);
    EXPECT_EQ(search.placeholderText(), q("Search Templates"));

    // The print section opens on its custom-size entry, whose layout switch does not apply.
    EXPECT_EQ(view->state().style, q("custom-print"));
    EXPECT_EQ(text(*view, "NewDocumentSetupTitle"), q("Document Setup"));
    EXPECT_EQ(text(*view, "NewDocumentSummaryName"), q("Custom"));
    EXPECT_EQ(text(*view, "NewDocumentSummarySize"), q("210 × 297 mm"));
    EXPECT_EQ(text(*view, "NewDocumentHint"), q("You can resize pages and add different sizes later."));
    EXPECT_FALSE(part<QCheckBox>(*view, "NewDocumentLayoutSwitch")->isEnabled());
    EXPECT_EQ(view->createButton()->text(), q("Create"));
    EXPECT_TRUE(view->createButton()->isEnabled());
    EXPECT_FALSE(part<QWidget>(*view, "NewDocumentImageSize")->isVisible());
    EXPECT_EQ(view->gallery()->sections().value(0).title, q("New Document"));

    // Typing the name keeps the field focused; the prompt is the template's name.
    auto* name = part<QLineEdit>(*view, "NewDocumentName");
    EXPECT_EQ(name->placeholderText(), q("Custom"));
    name->setFocus();
    QTest::keyClicks(name, q("Flyer"));
    EXPECT_EQ(view->state().name, q("Flyer"));
    EXPECT_TRUE(name->hasFocus());

    // A search that filters the selection away moves it; one that matches nothing
    // disables creating and hides the summary.
    QTest::keyClicks(&search, q("sunday"));
    EXPECT_EQ(view->state().style, q("menu"));
    EXPECT_EQ(view->gallery()->sections().value(0).title, q("Search Results"));
    EXPECT_TRUE(part<QCheckBox>(*view, "NewDocumentLayoutSwitch")->isEnabled());
    EXPECT_TRUE(part<QCheckBox>(*view, "NewDocumentLayoutSwitch")->isChecked());
    search.setText(q("nothing is called this"));
    // With no match the last selection stays, so clearing the search has a choice to return to.
    // Creation is blocked by the empty result, not by a lost selection.
    EXPECT_EQ(view->state().style, q("menu"));
    EXPECT_FALSE(view->createButton()->isEnabled());
    EXPECT_FALSE(part<QWidget>(*view, "NewDocumentSummary")->isVisible());
    EXPECT_FALSE(view->setupColumn()->isEnabled());
    EXPECT_TRUE(view->emptyState()->isVisible());
    EXPECT_TRUE(view->gallery()->sections().isEmpty());
    // Calls the action directly, past the disabled button, to show that the panel itself refuses
    // when nothing matches.
    view->createDocument();
    EXPECT_FALSE(view->state().busy);
    search.clear();
    EXPECT_FALSE(view->emptyState()->isVisible());

    // The image section: its own rows, values clamped into range, any edit makes the size custom.
    const DocumentGallery* printGallery = view->gallery();
    view->setSection(WorkspaceSection::image);
    // The pointer is compared only for identity; the old gallery is not used after the change.
    EXPECT_NE(view->gallery(), printGallery) << "a section change builds the gallery afresh";
    // The typed name belongs to the document rather than to the section, so it survives the
    // change.
    EXPECT_EQ(view->state().name, q("Flyer"));
    EXPECT_EQ(text(*view, "NewDocumentSetupTitle"), q("Image Setup"));
    EXPECT_EQ(view->createButton()->text(), q("Create && Paint")) << "a single & would mark a mnemonic";
    EXPECT_EQ(part<QCheckBox>(*view, "NewDocumentLayoutSwitch")->accessibleName(),
              q("Colour, sketch and linework layers"));
    EXPECT_EQ(text(*view, "NewDocumentHint"), q("Transparent canvas with one editable paint layer."));
    auto* sizes = part<QComboBox>(*view, "NewDocumentImageSize");
    EXPECT_TRUE(sizes->isVisible());
    EXPECT_EQ(sizes->itemText(0), q("Square · 2048 × 2048 px"));
    EXPECT_EQ(sizes->currentData().toString(), q("square"));
    auto* width = part<NumericField>(*view, "NewDocumentImageWidth");
    width->editor()->setFocus();
    width->editor()->selectAll();
    QTest::keyClicks(width->editor(), q("200000"));
    // Tab leaves the field and completes the entry. The typed 200000 ends up as the upper limit,
    // 131072, and the size list moves from the square preset to custom.
    QTest::keyClick(width->editor(), Qt::Key_Tab);
    EXPECT_EQ(view->state().width, 131072);
    EXPECT_EQ(sizes->currentData().toString(), q("custom"));
    // Swapping exchanges the two values: 131072 × 2048 becomes 2048 × 131072.
    part<QPushButton>(*view, "NewDocumentSwap")->click();
    EXPECT_EQ(view->state().height, 131072);
    EXPECT_EQ(view->state().width, 2048);

    view->setSection(WorkspaceSection::recent);
    EXPECT_TRUE(view->emptyState()->isVisible());
    // The texts are looked for among all labels of the empty state, so the test does not depend on
    // their order.
    const QList<QLabel*> empty = view->emptyState()->findChildren<QLabel*>();
    QStringList shown;
    for (QLabel* label : empty)
        shown.append(label->text());
    EXPECT_TRUE(shown.contains(q("No Recent Templates")));
    EXPECT_TRUE(shown.contains(q("Templates you use will appear here.")));
    EXPECT_FALSE(view->createButton()->isEnabled());
}

TEST_F(NewDocumentPanelTest, ReturnTwiceCreatesOnceAndEscapeWaitsWhileBusy)
{
    auto view = panel(WorkspaceSection::all);
    EXPECT_FALSE(view->shelves().isEmpty());
    view->select(*TemplateStyle::find(q("menu")));
    part<QLineEdit>(*view, "NewDocumentName")->setFocus();
    QTest::keyClick(part<QLineEdit>(*view, "NewDocumentName"), Qt::Key_Return);
    // The first Return has already made the panel busy, so this one must do nothing. The proof
    // comes below, where the host still counts one call after the creation has ended.
    QTest::keyClick(part<QLineEdit>(*view, "NewDocumentName"), Qt::Key_Return);
    EXPECT_TRUE(view->state().busy);
    EXPECT_EQ(view->createButton()->text(), q("Creating…"));
    EXPECT_FALSE(view->createButton()->isEnabled());
    EXPECT_FALSE(view->cancelButton()->isEnabled());
    EXPECT_FALSE(view->setupColumn()->isEnabled());
    EXPECT_FALSE(view->galleryArea()->isEnabled());
    EXPECT_TRUE(part<QProgressBar>(*view, "NewDocumentProgress")->isVisible());
    // The panel is busy at once, but the host may be called a little later, so the test waits for
    // the call before looking at what it received.
    ASSERT_TRUE(spinUntil([&] { return host.calls > 0; }));
    // The setup column with the name field is disabled while busy, so focus moves to the panel
    // itself for Escape to reach it.
    view->setFocus();
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(host.cancels, 0);
    // Choosing a template while busy is ignored.
    view->select(*TemplateStyle::find(q("booklet")));
    EXPECT_EQ(view->state().style, q("menu"));

    // The engine built the menu's document for the host.
    ASSERT_EQ(host.tables.size(), 1);
    // The table handed to the host is keyed by node ID, so the first page is found under its own
    // name.
    EXPECT_EQ(host.tables[0].value(q("page-1")).toObject().value(q("kind")), q("page"));

    // Lets the waiting host report failure. The panel has to leave the busy state, show the
    // message and keep the template out of the recent ones.
    host.answer = false;
    ASSERT_TRUE(spinUntil([&] { return !view->state().busy; }));
    EXPECT_EQ(host.calls, 1);
    EXPECT_EQ(text(*view, "NewDocumentError"), q("Could not create the document. Please try again."));
    EXPECT_TRUE(part<QLabel>(*view, "NewDocumentError")->isVisible());
    EXPECT_TRUE(Settings::value(NewDocumentState::kRecentsKey).toString().isEmpty());
    EXPECT_TRUE(view->cancelButton()->isEnabled());

    // A success records the template; the failure's message stays until the next choice.
    host.answer = true;
    view->createButton()->click();
    ASSERT_TRUE(spinUntil([&] { return host.calls == 2 && !view->state().busy; }));
    EXPECT_EQ(Settings::value(NewDocumentState::kRecentsKey).toString(), q("menu"));
    EXPECT_TRUE(view->state().error);
    view->select(*TemplateStyle::find(q("booklet")));
    EXPECT_FALSE(view->state().error);
    view->setFocus();
    QTest::keyClick(view.get(), Qt::Key_Escape);
    // The count is one, not two: the Escape pressed while the panel was busy was dropped, not
    // saved for later.
    EXPECT_EQ(host.cancels, 1);
}

TEST_F(NewDocumentPanelTest, TheGallerySelectsOnlyWhenTheUserPicks)
{
    auto view = panel(WorkspaceSection::tables);
    const QString first = view->state().style;
    DocumentGallery* gallery = view->gallery();
    // The clicks below need a second tile to move to, so a section with a single template could
    // not carry this test.
    ASSERT_GE(gallery->sections().value(0).items.size(), 2);
    // A copy rather than a reference, because the searches below make the gallery show other
    // content.
    const GalleryEntry second = gallery->sections()[0].items[1];
    ASSERT_EQ(gallery->sections()[0].items[0].id, first);
    EXPECT_EQ(gallery->selectedIndex(), std::optional<GalleryIndex>(GalleryIndex{0, 0}));

    // Showing new content reports nothing; a click selects; a click on empty space keeps it.
    view->setSearch(gallery->sections()[0].items[0].title);
    view->setSearch({});
    EXPECT_EQ(view->state().style, first);
    // The index gives section and then item, so {0, 1} is the tile of the entry copied above.
    QTest::mouseClick(gallery->viewport(), Qt::LeftButton, {}, gallery->tileRect({0, 1}).center());
    EXPECT_EQ(view->state().style, second.id);
    // Two pixels in from the bottom left corner of the viewport, a point that no tile covers.
    QTest::mouseClick(gallery->viewport(), Qt::LeftButton, {}, QPoint(2, gallery->viewport()->height() - 2));
    EXPECT_EQ(view->state().style, second.id);
    EXPECT_EQ(gallery->selectedIndex(), std::optional<GalleryIndex>(GalleryIndex{0, 1}));
    // Double-clicking selects and creates nothing.
    QTest::mouseDClick(gallery->viewport(), Qt::LeftButton, {}, gallery->tileRect({0, 0}).center());
    EXPECT_EQ(view->state().style, first);
    EXPECT_FALSE(view->state().busy);
    EXPECT_EQ(host.calls, 0);

    // On All Templates the shelves choose, and a search rebuilds them.
    view->setSection(WorkspaceSection::all);
    ASSERT_FALSE(view->shelves().isEmpty());
    // The shelf takes the selection over from the panel's state, so changing the section does not
    // lose what was picked in the gallery.
    EXPECT_EQ(view->shelves().first()->selection(), view->state().style);
    const int shelves = view->shelves().size();
    view->setSearch(q("calendar"));
    EXPECT_LT(view->shelves().size(), shelves);
    EXPECT_EQ(view->state().style, q("calendar"));
    view->setSearch(q("nothing is called this"));
    EXPECT_TRUE(view->shelves().isEmpty());
    EXPECT_TRUE(view->emptyState()->isVisible());
}

// Builds the event by hand so that a move can carry a held left button, as a drag does. A move
// names no button of its own but lists the left one as held; a release names the left button and
// lists none, since it is already up.
void mouse(QWidget* widget, QEvent::Type type, QPointF position)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, position, widget->mapToGlobal(position), button, buttons, {});
    QApplication::sendEvent(widget, &event);
}

// Chooses the entry with `data` in a list as a user does.
void choose(QComboBox* box, const QString& data)
{
    const int index = box->findData(data);
    ASSERT_GE(index, 0) << data.toStdString();
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}

TEST_F(NewDocumentPanelTest, LayoutSettingsTypeScrubAndStepInPlace)
{
    auto view = panel(WorkspaceSection::all);
    view->select(*TemplateStyle::find(q("menu")));
    LayoutSettings* layout = view->layoutSettings();
    ASSERT_TRUE(layout->isVisible());
    EXPECT_FALSE(layout->calendarRows()->isVisible());
    EXPECT_EQ(layout->size()->currentData().toString(), q("A4"));
    EXPECT_EQ(layout->size()->itemText(0), q("Custom Size"));

    // Typed values are clamped; the field keeps its focus while typing; an empty entry keeps the value.
    struct Typed {
        NumericField* field;
        const char* text;
        double stored;
        // A pointer to member names the state value that the field should write, so one loop can
        // check fields of different kinds.
        double NewDocumentState::*value;
    };
    // The rows run in order on the same panel and the last depends on the one before it: emptying
    // the bleed must leave the 100 that 150 was cut down to.
    const Typed typed[] = {
        {layout->widthField(), "0", 1, &NewDocumentState::width},
        {layout->widthField(), "20000", 10000, &NewDocumentState::width},
        {layout->heightField(), "250", 250, &NewDocumentState::height},
        {layout->resolution(), "50", 72, &NewDocumentState::dpi},
        {layout->resolution(), "1000", 600, &NewDocumentState::dpi},
        {layout->bleed(), "150", 100, &NewDocumentState::bleed},
        {layout->bleed(), "", 100, &NewDocumentState::bleed},
    };
    for (const Typed& t : typed) {
        QLineEdit* editor = t.field->editor();
        editor->setFocus();
        editor->selectAll();
        // Deletes the selected text explicitly. Typing would replace it anyway, but the row with
        // an empty text types nothing and would otherwise leave the old number in place.
        QTest::keyClick(editor, Qt::Key_Backspace);
        for (const QChar digit : QString::fromLatin1(t.text)) {
            QTest::keyClick(editor, digit.toLatin1());
            // Checked after each key, because a column that was rebuilt on every change would take
            // the focus away in the middle of a number.
            ASSERT_TRUE(editor->hasFocus()) << t.text;
        }
        // Leaving the field completes the entry; only then is the stored value compared.
        QTest::keyClick(editor, Qt::Key_Tab);
        EXPECT_EQ(view->state().*t.value, t.stored) << t.text;
    }
    EXPECT_EQ(layout->size()->currentData().toString(), q("custom"));
    EXPECT_EQ(view->state().unit, q("mm"));

    // A width scrubbed to the preset's value is still a custom size.
    choose(layout->size(), q("A4"));
    EXPECT_EQ(view->state().presetID, q("A4"));
    QLabel* label = layout->widthField()->label();
    // The drag goes 20 pixels to the right and back to where it began, so the net change is zero
    // and the width is 210 again, the same as A4. The preset must still have become custom.
    mouse(label, QEvent::MouseButtonPress, {5, 5});
    mouse(label, QEvent::MouseMove, {25, 5});
    mouse(label, QEvent::MouseMove, {5, 5});
    mouse(label, QEvent::MouseButtonRelease, {5, 5});
    EXPECT_EQ(view->state().width, 210);
    EXPECT_EQ(view->state().presetID, q("custom"));
    EXPECT_EQ(layout->size()->currentData().toString(), q("custom"));

    // Booklet, then a fold, then a custom size: the rows each step enables.
    struct Step {
        const char* format;
        const char* size;
        // Whether each control should be enabled after the step.
        bool booklet, pages, duplex, sizeList;
    };
    // Each step builds on the one before, and a null leaves that choice alone. The custom size in
    // the third step is therefore chosen while the format is still Booklet, which is why the page
    // count becomes available again after the fold had disabled it.
    const Step steps[] = {
        {"Booklet", nullptr, true, true, false, true}, {nullptr, "fold-a4-half", false, false, false, true},
        {nullptr, "custom", true, true, false, true},  {"Print", nullptr, true, false, true, true},
        {"Custom", nullptr, true, false, true, false},
    };
    for (const Step& step : steps) {
        if (step.format)
            choose(layout->format(), q(step.format));
        if (step.size)
            choose(layout->size(), q(step.size));
        // Names the step in a failure by its format, or by its size where the format is left
        // alone.
        SCOPED_TRACE(step.format ? step.format : step.size);
        EXPECT_EQ(layout->booklet()->isEnabled(), step.booklet);
        EXPECT_EQ(layout->pages()->isEnabled(), step.pages);
        EXPECT_EQ(layout->duplex()->isEnabled(), step.duplex);
        EXPECT_EQ(layout->size()->isEnabled(), step.sizeList);
        // The check marks are compared with the state rather than with fixed values, so a step
        // that changes the state without updating its box is caught.
        EXPECT_EQ(layout->booklet()->isChecked(), view->state().booklet);
        EXPECT_EQ(layout->duplex()->isChecked(), view->state().duplex);
    }
    EXPECT_EQ(layout->size()->currentData().toString(), q("custom"));

    // The page stepper moves by four and stops at 4 and 128.
    layout->booklet()->click();
    // Fatal, because the page count can only be stepped for a booklet; had the click turned it
    // off, the loops below would prove nothing.
    ASSERT_TRUE(view->state().booklet);
    // Forty clicks of four pages are 160, more than the 124 pages between the two limits, so the
    // end is reached from any starting count.
    for (int i = 0; i < 40; ++i)
        layout->morePages()->click();
    EXPECT_EQ(view->state().pageCount, 128);
    EXPECT_EQ(layout->pageCount()->text(), q("128"));
    layout->fewerPages()->click();
    EXPECT_EQ(view->state().pageCount, 124);
    for (int i = 0; i < 40; ++i)
        layout->fewerPages()->click();
    EXPECT_EQ(view->state().pageCount, 4);

    // Units convert, and the fields show the new unit; the bleed stays in millimetres.
    choose(layout->format(), q("Print"));
    choose(layout->units(), q("cm"));
    // 210 mm is 21 cm. The comparison has a tolerance because the converted value need not be
    // exact in floating point.
    EXPECT_NEAR(view->state().width, 21, 1e-9);
    EXPECT_EQ(layout->widthField()->options().suffix, q("cm"));
    // A bleed is still given in millimetres when the page is measured in centimetres, so its
    // suffix must not follow the unit list.
    EXPECT_EQ(layout->bleed()->options().suffix, q("mm"));
    EXPECT_EQ(text(*view, "NewDocumentSummarySize"), q("21 × 29.7 cm"));
}

TEST_F(NewDocumentPanelTest, TheCalendarRowsSpeakTheInstalledLanguage)
{
    struct Case {
        const char* language;
        const char* labels[3]; // month, year, period
        const char* periods[2];
    };
    const Case cases[] = {
        {"en-GB", {"Month", "Year", "Period"}, {"1 month", "12 months"}},
        {"da-DK", {"Måned", "År", "Periode"}, {"1 måned", "12 måneder"}},
    };
    for (const Case& c : cases) {
        // Declared before the layout, so the language is in place when the labels are made and
        // remains until the layout is gone. Each case then starts with a scope of its own.
        const test::TranslatedScope scope({QString::fromLatin1(c.language)});
        // The callback for edits does nothing, as only the texts are examined and there is no
        // panel to receive changes.
        LayoutSettings layout([](const auto&) {});
        QStringList shown;
        for (const QLabel* label : layout.calendarRows()->findChildren<QLabel*>())
            shown.append(label->text());
        const QWidget* controls[] = {layout.month(), layout.year(), layout.period()};
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(shown.contains(q(c.labels[i]))) << c.language << " " << c.labels[i];
            // The accessible name is checked besides the visible label, since a screen reader
            // reads the control and not the label next to it.
            EXPECT_EQ(controls[i]->accessibleName(), q(c.labels[i])) << c.language;
        }
        ASSERT_EQ(layout.period()->count(), 2);
        EXPECT_EQ(layout.period()->itemText(0), q(c.periods[0])) << c.language;
        EXPECT_EQ(layout.period()->itemText(1), q(c.periods[1])) << c.language;
        // Only the text is translated; the stored number of months stays 12 in both languages.
        EXPECT_EQ(layout.period()->itemData(1).toInt(), 12);
    }
}

TEST_F(NewDocumentPanelTest, TheColumnFollowsTheTemplateBetweenImageAndCalendar)
{
    auto view = panel(WorkspaceSection::all);
    LayoutSettings* layout = view->layoutSettings();
    view->select(*TemplateStyle::find(q("calendar")));
    EXPECT_TRUE(layout->isVisible());
    EXPECT_TRUE(layout->calendarRows()->isVisible());
    EXPECT_FALSE(layout->bookletRows()->isVisible());
    // An index of -1 means that the entry is absent: for a calendar the format list does not offer
    // Booklet at all, rather than showing it disabled.
    EXPECT_EQ(layout->format()->findData(q("Booklet")), -1);
    // A new calendar starts at the current month and year, so the expected values come from
    // today's date.
    EXPECT_EQ(layout->month()->currentData().toInt(), QDate::currentDate().month());
    EXPECT_EQ(layout->year()->value(), QDate::currentDate().year());
    // The plain number is expected, since a spin box could otherwise put a group separator into
    // the year.
    EXPECT_EQ(layout->year()->text(), QString::number(QDate::currentDate().year()));
    EXPECT_EQ(layout->period()->itemText(1), q("12 months"));
    EXPECT_EQ(layout->month()->itemText(0), q("January"));

    choose(layout->period(), QStringLiteral("12"));
    choose(layout->month(), QStringLiteral("3"));
    // Years stay between 1000 and 9999: 10000 is brought down to 9999, and 999 below is brought up
    // to 1000.
    layout->year()->setValue(10000);
    EXPECT_EQ(view->state().calendarYear, 9999);
    layout->year()->setValue(999);
    EXPECT_EQ(view->state().calendarYear, 1000);
    layout->year()->setValue(2027);
    EXPECT_TRUE(text(*view, "NewDocumentSummarySize").endsWith(q(" · 12 mo")));
    // The request is what creation works from, so the three choices must appear in it under their
    // own keys and not only in the controls.
    const QJsonObject request = view->state().request();
    EXPECT_EQ(request[q("months")], 12);
    EXPECT_EQ(request[q("month")], 3);
    EXPECT_EQ(request[q("year")], 2027);

    // An image template swaps the rows and the hint at once; the calendar settings survive.
    view->select(*TemplateStyle::find(q("image")));
    EXPECT_FALSE(layout->isVisible());
    EXPECT_TRUE(part<QWidget>(*view, "NewDocumentImageSize")->isVisible());
    EXPECT_EQ(text(*view, "NewDocumentHint"), q("Transparent canvas with one editable paint layer."));
    // Picks the calendar again by way of another section, so the period and the year have to
    // survive both the image template and the section change.
    view->setSection(WorkspaceSection::tables);
    view->select(*TemplateStyle::find(q("calendar")));
    EXPECT_TRUE(layout->isVisible());
    EXPECT_FALSE(part<QWidget>(*view, "NewDocumentImageSize")->isVisible());
    EXPECT_EQ(layout->period()->currentData().toInt(), 12);
    EXPECT_EQ(view->state().calendarYear, 2027);
    // A year being typed counts when Return creates.
    layout->year()->setFocus();
    // Selects the old year so that the typed digits replace it instead of being added to it.
    layout->year()->selectAll();
    QTest::keyClicks(layout->year(), q("2031"));
    // Return is pressed inside the year field, with no Tab before it. The unfinished entry has to
    // be taken over before the request is made, or the document would still be for 2027.
    QTest::keyClick(layout->year(), Qt::Key_Return);
    EXPECT_EQ(view->state().calendarYear, 2031);
    ASSERT_TRUE(spinUntil([&] { return host.calls == 1; }));
    // The title of the built document carries the year, which shows that the typed value reached
    // the engine and not just the state.
    EXPECT_TRUE(host.tables[0].value(q("project")).toObject().value(q("title")).toString().contains(q("2031")));
    // Ends the pending creation. Without an answer its coroutine would still be waiting on the
    // host when the test finishes, and the panel would stay busy for the checks below.
    host.answer = false;
    ASSERT_TRUE(spinUntil([&] { return !view->state().busy; }));

    view->select(*TemplateStyle::find(q("slides")));
    EXPECT_FALSE(layout->calendarRows()->isVisible());
    EXPECT_FALSE(layout->bookletRows()->isVisible());
    // Slides are measured in pixels, and the summary counts slides where the calendar counted
    // months.
    EXPECT_EQ(text(*view, "NewDocumentSummarySize"), q("1920 × 1080 px · 4 slides"));
}

namespace {

// Home on a signed-in workspace of the test server whose sessions are real live
// connections, as the application has them.
class HomeTemplates : public ::testing::Test {
protected:
    void SetUp() override
    {
        Settings::remove(NewDocumentState::kRecentsKey);
        // The key store is replaced before signing in and before any connection is made, so keys
        // needed by either are kept in this fixture's memory.
        CollaborationKeys::useStore(store);
        workspace = hosted_test::signedInWorkspace(QStringLiteral("Ida"));
        // The user ID is the account under which the sessions connect. Without it nothing below
        // could work, so the set-up stops here.
        ASSERT_FALSE(workspace->userID().isEmpty());
        sessions.setConnector([](EditorModel& model, const SharedLaunch& launch, const std::optional<QJsonObject>& seed,
                                 const QString& account) {
            // A real connection replaces the fake used elsewhere. It gets the seed as well, so a
            // document made from a template can be opened with its content.
            return std::shared_ptr<SessionConnection>(LiveConnection::forDocument(&model, launch, seed, account));
        });
    }
    void TearDown() override
    {
        // The sessions are suspended first, while the workspace and the key store they were made
        // with are still in place. A fresh store then takes over, so no key is carried into a
        // later test.
        sessions.suspend();
        Settings::remove(NewDocumentState::kRecentsKey);
        CollaborationKeys::useStore(std::make_shared<MemoryStore>());
    }
    QStringList sidebar(HomeView& view)
    {
        QStringList rows;
        auto* list = view.findChild<QListWidget*>(QStringLiteral("HomeSidebar"));
        for (int row = 0; row < list->count(); ++row)
            rows.append(list->item(row)->text());
        return rows;
    }

    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::unique_ptr<WorkspaceModel> workspace;
    // The lambda is called whenever the account is needed, so it may run before the set-up has
    // made the workspace; the account is then empty. The sessions come before the navigation
    // because the navigation is constructed with them, and members are destroyed in the reverse
    // order.
    HostedSessions sessions{[this] { return workspace ? workspace->userID() : QString(); }};
    WorkspaceNavigation navigation{std::nullopt, WorkspaceSection::home, sessions};
};

// How many pages the engine makes for a request.
int expectedPages(const QJsonObject& request)
{
    const QString style = request.value(q("style")).toString();
    if (style == QLatin1StringView("slides"))
        return 4;
    if (style == QLatin1StringView("image"))
        return 1;
    if (request.value(q("preset")).toObject().contains(q("fold")))
        return 2;
    if (style == QLatin1StringView("calendar"))
        return request.value(q("months")).toInt();
    if (request.value(q("booklet")).toBool())
        return request.value(q("pageCount")).toInt();
    // A plain sheet has one page for each printed side.
    return request.value(q("duplex")).toBool() ? 2 : 1;
}

} // namespace

TEST_F(HomeTemplates, TheSidebarLeadsToThePanelWhichKeepsItsStateAmongTemplateSections)
{
    HomeView::setStarterStrip([](HomeView& home) { return new WorkspaceStarters(home); });
    // The strip is installed for all Home views. The guard removes it even when a fatal assertion
    // leaves the test early, and as it is declared before the view, it runs after the view is
    // gone.
    const auto uninstall = qScopeGuard([] { HomeView::setStarterStrip({}); });
    HomeView view(*workspace, navigation, sessions);
    view.resize(1300, 800);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(sidebar(view), (QStringList{q("Home"), q("My Documents"), q("Shared"), q("Templates"), q("All Templates"),
                                          q("Recently Used"), q("Print"), q("Social Media"), q("Booklets"),
                                          q("Presentation"), q("Tables"), q("Screen"), q("Image"), q("Custom Size")}));
    // The panel is made when a template section is first entered, so Home alone has none.
    EXPECT_FALSE(view.templatePanel());

    // The strip's Print tile opens the panel; the toolbar swaps the document search for the template search.
    auto* strip = view.findChild<WorkspaceStarters*>();
    ASSERT_TRUE(strip);
    QStringList tiles;
    for (StarterTile* tile : strip->findChildren<StarterTile*>())
        tiles.append(tile->text());
    EXPECT_EQ(tiles, (QStringList{q("Print"), q("SoMe"), q("Booklet"), q("Presentation"), q("Tables"), q("Custom")}));
    // Text for the document search, entered before the panel opens, so that it would show up below
    // if the two searches shared their text.
    view.setSearch(q("report"));
    // The first tile is Print, as the list checked just above confirms.
    strip->findChildren<StarterTile*>().first()->click();
    QCoreApplication::processEvents(); // the toolbar lays its items out on the next turn
    EXPECT_EQ(navigation.section(), WorkspaceSection::print);
    NewDocumentPanel* panel = view.templatePanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(view.templateSearchField()->isVisible());
    EXPECT_FALSE(view.findChild<QLineEdit*>(QStringLiteral("HomeSearch"))->isVisible());
    EXPECT_TRUE(view.templateSearchField()->text().isEmpty()) << "the document search stays with the documents";

    // Between template sections the typed name survives and the search starts empty.
    part<QLineEdit>(*panel, "NewDocumentName")->setText(q("Kept"));
    // Setting a field's text from code does not send the signal for user edits, so the name is
    // written into the state as well.
    panel->edit([](NewDocumentState& s) { s.name = q("Kept"); });
    QTest::keyClicks(view.templateSearchField(), q("menu"));
    EXPECT_EQ(panel->state().style, q("menu"));
    navigation.setSection(WorkspaceSection::tables);
    // The same panel object serves all template sections, and that is how the typed name is kept.
    // Only the search is cleared on the way.
    EXPECT_EQ(view.templatePanel(), panel);
    EXPECT_EQ(panel->state().name, q("Kept"));
    EXPECT_TRUE(panel->state().search.isEmpty());
    EXPECT_TRUE(view.templateSearchField()->text().isEmpty());

    // Cancel goes Home; coming back starts afresh.
    panel->cancelButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(navigation.section(), WorkspaceSection::home);
    EXPECT_TRUE(view.findChild<QLineEdit*>(QStringLiteral("HomeSearch"))->isVisible());
    QCoreApplication::processEvents();
    navigation.setSection(WorkspaceSection::tables);
    ASSERT_TRUE(view.templatePanel());
    // The name "Kept" is gone because leaving for Home ended the earlier panel's state; only moves
    // between template sections preserve it.
    EXPECT_TRUE(view.templatePanel()->state().name.isEmpty());

    navigation.setSection(WorkspaceSection::home);
    // The second way into the templates, a button on Home itself, leads to the full catalogue
    // instead of one section.
    view.findChild<QPushButton*>(QStringLiteral("StarterAllTemplates"))->click();
    EXPECT_EQ(navigation.section(), WorkspaceSection::all);
}

TEST_F(HomeTemplates, EveryTemplateBecomesADocumentThatOpens)
{
    // The view is never shown here. The test reads only state, navigation and models, none of
    // which needs a visible window.
    HomeView view(*workspace, navigation, sessions);
    view.resize(1300, 800);
    navigation.setSection(WorkspaceSection::all);
    NewDocumentPanel* panel = view.templatePanel();
    ASSERT_TRUE(panel);
    const QList<TemplateStyle>& catalogue = TemplateStyle::all();
    int index = 0;
    for (const TemplateStyle& style : catalogue) {
        SCOPED_TRACE(style.id.toStdString());
        panel->select(style);
        ASSERT_EQ(panel->state().style, style.id);
        // Every other document gets a typed name; the rest take the default one.
        const bool named = index++ % 2 == 0;
        panel->edit([&](NewDocumentState& s) { s.name = named ? QStringLiteral("Doc %1").arg(index) : QString(); });
        // Taken before the creation, so the page count is checked against exactly what was asked
        // for.
        const QJsonObject request = panel->state().request();
        const int before = workspace->documents().size();
        // From the second pass on, the document made in the last pass is still open. Going back to
        // the templates first keeps the wait below from being satisfied by that old document.
        navigation.browse(WorkspaceSection::all);
        panel->createDocument();
        // Waits for both conditions, as the document may become active before the panel has
        // finished, and a failed creation would end the busy state without any document.
        ASSERT_TRUE(spinUntil([&] { return navigation.active().has_value() && !panel->state().busy; }, 20000));
        // The message is read only when the assertion fails, and that is exactly when there is
        // one.
        ASSERT_FALSE(panel->state().error) << panel->state().error->toStdString();
        ASSERT_EQ(workspace->documents().size(), before + 1);
        // The newest document is listed first, so the one just made is at the front.
        const WorkspaceDocument& made = workspace->documents().first();
        EXPECT_EQ(made.id, navigation.active()->documentID);
        // Creation opens the new document at its first page rather than leaving the page open.
        EXPECT_EQ(navigation.active()->pageID, q("page-1"));
        EXPECT_EQ(made.isImage, style.isImage());
        QString title = named ? QStringLiteral("Doc %1").arg(index) : panel->state().defaultName();
        // A calendar without a typed name is titled after its first month and year, such as "March
        // 2027", and not after its template. English month names are asked for explicitly, so the
        // system's language has no influence.
        if (!named && style.id == QLatin1StringView("calendar"))
            title = QLocale(QStringLiteral("en")).standaloneMonthName(panel->state().calendarMonth) + u' '
                    + QString::number(panel->state().calendarYear);
        EXPECT_EQ(made.title, title);

        EditorModel* model = sessions.model(*navigation.active());
        ASSERT_TRUE(model);
        // The model exists as soon as it is asked for, but its pages arrive over the live
        // connection, so the test has to wait for them before counting.
        ASSERT_TRUE(spinUntil([&] { return !model->pages().isEmpty(); }, 20000));
        EXPECT_EQ(model->pageID(), q("page-1"));
        EXPECT_EQ(model->pages().size(), expectedPages(request));
        EXPECT_EQ(model->title(), title);
        EXPECT_EQ(model->isImageDocument(), style.isImage());
    }
    // The last eight created, newest first.
    const QStringList recents = NewDocumentState::recentsIn(Settings::value(NewDocumentState::kRecentsKey).toString());
    // Every template was used once, so there are no repeats, and the list is cut at eight entries.
    ASSERT_EQ(recents.size(), 8);
    EXPECT_EQ(recents.first(), catalogue.last().id);
    // The oldest one kept is the eighth from the end: in a catalogue of 20 templates it would be
    // index 12, the first of the last eight.
    EXPECT_EQ(recents.last(), catalogue[catalogue.size() - 8].id);
}
