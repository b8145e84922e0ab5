/*
 * Drives a real DocumentGallery widget with synthetic mouse, key, context menu and tooltip events
 * and checks what it shows and what it reports to its host. Content goes in through setSections;
 * selections and opened documents come back through callbacks that the fixture records in lists.
 * The count from configurations() shows how many tiles an update set up, which tells a small
 * update from a new layout. Pictures are compared by cache key rather than by pixels. The first
 * tests need no widget and cover entry equality, the detail text and the structure comparison.
 */
#include "app/DocumentGallery.h"
#include "app/Services.h"

#include "pages/TemplatePreviews.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace brevant;

namespace {

// Each call fills a new image with its own cache key, so two calls with the same colour give two
// different pictures to the gallery.
QImage picture(QColor colour, QSize size = QSize(42, 60))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

GalleryEntry document(const QString& id, int pages = 1, QList<QImage> sheets = {})
{
    // The page count and the sheets are independent: an entry can claim 7 pages and carry one
    // sheet or none. The last field is empty, which makes this a document and not a template.
    return GalleryEntry{
        id, QStringLiteral("Title ") + id, QStringLiteral("Mar 3, 2027"), std::move(sheets), pages, std::nullopt};
}

// Three sections of `counts` documents, ids "s<section>-<item>".
QList<GallerySection> sections(std::initializer_list<int> counts)
{
    // For {2, 3} this gives s0-0 and s0-1, then s1-0, s1-1 and s1-2. The ids are unique and spell
    // out the position at creation, so a test can tell where an entry came from after others are
    // removed or swapped.
    QList<GallerySection> result;
    int s = 0;
    for (int count : counts) {
        GallerySection section{QStringLiteral("Section %1").arg(s), {}};
        for (int i = 0; i < count; ++i)
            section.items.append(document(QStringLiteral("s%1-%2").arg(s).arg(i), 1, {picture(Qt::gray)}));
        result.append(section);
        ++s;
    }
    return result;
}

// value() needs a style to be found, so only ids present in the catalogue can be passed.
TemplateStyle style(const char* id) { return TemplateStyle::find(QString::fromLatin1(id)).value(); }

void waitUntil(const std::function<bool()>& done)
{
    // Events are processed in slices of up to 20 ms until the condition holds or 60 seconds have
    // passed. The condition is evaluated once more at the end, so it must be repeatable. A failed
    // ASSERT ends this helper, not the calling test.
    const QDeadlineTimer guard(60000);
    while (!done() && !guard.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(done());
}

// A shown gallery 800 wide (three columns) and 600 high, recording what it reports.
class Gallery : public ::testing::Test {
protected:
    // Runs once, before the first fixture object and thus before the first cache and gallery are
    // constructed.
    static void SetUpTestSuite() { registerServices(); }
    void SetUp() override
    {
        // The size is set before the window is shown because tests below rely on three columns and
        // on which rows are on screen. A failed wait for exposure skips the test body.
        gallery.resize(800, 600);
        gallery.setSelectAction([this](const QString& id) { selected.append(id); });
        gallery.setOpenAction([this](const QString& id) { opened.append(id); });
        gallery.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery));
    }
    // tileRect is in viewport coordinates and moves with scrolling, so a centre must be asked for
    // again after the scroll position changes.
    QPoint centre(int section, int item) { return gallery.tileRect({section, item}).center(); }
    void click(int section, int item, Qt::KeyboardModifiers modifiers = {})
    {
        // The viewport, not the scroll area around it, receives mouse events, and the positions
        // are relative to it.
        QTest::mouseClick(gallery.viewport(), Qt::LeftButton, modifiers, centre(section, item));
    }
    QStringList popupTexts()
    {
        QStringList texts;
        // No popup, or a popup that is not a menu, gives an empty list, which the tests read as no
        // menu shown.
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions())
                texts.append(action->text());
        }
        return texts;
    }

    // The order of these three matters: the cache is built on the artwork and the gallery on the
    // cache, and destruction runs the other way, so the gallery goes before what it uses.
    TemplateArtwork artwork;
    TemplatePreviewCache cache{artwork};
    DocumentGallery gallery{cache};
    QStringList selected;
    QStringList opened;
};

} // namespace

TEST(GalleryEntry, EqualityComparesPicturesByIdentityAndTemplatesById)
{
    const QImage red = picture(Qt::red);
    // QImage shares its data on assignment and keeps the cache key, while copy() makes new data
    // with a new key. That difference is what the first two cases rest on.
    const QImage shared = red; // the same picture
    const QImage copy = red.copy(); // equal pixels, another picture
    // The second sheet is a null image, a page whose picture is not there yet. It still takes up a
    // slot, so filling it and dropping it must both count as changes.
    const GalleryEntry base = document(QStringLiteral("a"), 2, {red, QImage()});
    // Each case starts from an untouched copy of base, so exactly one difference is tested at a
    // time.
    const auto with = [&](const std::function<void(GalleryEntry&)>& change) {
        GalleryEntry entry = base;
        change(entry);
        return entry;
    };
    GalleryEntry menu = base;
    menu.templateStyle = style("menu");
    struct Case {
        const char* name;
        GalleryEntry other;
        bool equal;
    };
    const Case cases[] = {
        {"the same picture", with([&](GalleryEntry& e) {
             e.sheets = {shared, QImage()};
         }),
         true},
        {"an equal copy", with([&](GalleryEntry& e) {
             e.sheets = {copy, QImage()};
         }),
         false},
        {"a picture in the blank slot", with([&](GalleryEntry& e) {
             e.sheets = {red, red};
         }),
         false},
        {"one slot fewer", with([&](GalleryEntry& e) { e.sheets = {red}; }), false},
        {"another title", with([&](GalleryEntry& e) { e.title = QStringLiteral("x"); }), false},
        {"another subtitle", with([&](GalleryEntry& e) { e.subtitle = QStringLiteral("x"); }), false},
        {"another page count", with([&](GalleryEntry& e) { e.pageCount = 3; }), false},
        {"another id", with([&](GalleryEntry& e) { e.id = QStringLiteral("b"); }), false},
        {"a template where none was", menu, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(base == c.other, c.equal) << c.name;

    // Templates compare by id alone.
    GalleryEntry sameTemplate = menu;
    // Only the name inside the style changes. The entry's own title, id and sheets stay as they
    // were, so the comparison depends on the style alone.
    sameTemplate.templateStyle->name = QStringLiteral("Renamed in the catalogue");
    EXPECT_TRUE(menu == sameTemplate);
    GalleryEntry otherTemplate = menu;
    otherTemplate.templateStyle = style("identity");
    EXPECT_FALSE(menu == otherTemplate);
}

TEST(GalleryEntry, DetailCountsPagesFromTwo)
{
    // The page count appears only from 2 upwards: 0 and 1 give the bare subtitle, 2 gives the
    // count, a middle dot and the subtitle. No sheets are passed, so the number comes from
    // pageCount.
    const struct {
        int pages;
        const char* detail;
    } cases[] = {{0, "Mar 3"}, {1, "Mar 3"}, {2, "2 pages \u00B7 Mar 3"}, {7, "7 pages \u00B7 Mar 3"}};
    for (const auto& c : cases) {
        GalleryEntry entry = document(QStringLiteral("a"), c.pages);
        entry.subtitle = QStringLiteral("Mar 3");
        EXPECT_EQ(entry.detail(), QString::fromUtf8(c.detail)) << c.pages;
    }
}

TEST(DocumentGallery, StructureIsSectionsTitlesAndIdsInOrder)
{
    const QList<GallerySection> base = sections({2, 3});
    const auto with = [&](const std::function<void(QList<GallerySection>&)>& change) {
        QList<GallerySection> result = base;
        change(result);
        return result;
    };
    struct Case {
        const char* name;
        QList<GallerySection> after;
        bool changed;
    };
    // The first three cases keep the section titles and the ids in order, so tiles can be updated
    // in place. The others alter a title, a count or an order, and each must be reported on its
    // own.
    const Case cases[] = {
        {"the same", base, false},
        {"a new cover", with([](auto& s) { s[1].items[2].sheets = {picture(Qt::red)}; }), false},
        {"a new title of a document", with([](auto& s) { s[0].items[0].title = QStringLiteral("x"); }), false},
        {"a renamed section", with([](auto& s) { s[1].title = QStringLiteral("x"); }), true},
        {"a document added", with([](auto& s) { s[0].items.append(document(QStringLiteral("n"))); }), true},
        {"a document removed", with([](auto& s) { s[1].items.removeLast(); }), true},
        {"two documents swapped", with([](auto& s) { s[1].items.swapItemsAt(0, 1); }), true},
        {"a section fewer", with([](auto& s) { s.removeLast(); }), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DocumentGallery::structureChanged(base, c.after), c.changed) << c.name;
}

TEST_F(Gallery, PathForFindsTheFirstEntryWithTheId)
{
    QList<GallerySection> content = sections({2, 3});
    // The entry at section 1, item 2 now has the id of section 0, item 1. Looking up s0-1 must
    // give the earlier one, {0, 1}.
    content[1].items[2].id = QStringLiteral("s0-1"); // a repeated id
    gallery.setSections(content);
    // An empty id means no selection elsewhere, so it must not match an entry.
    EXPECT_FALSE(gallery.pathFor(QString()));
    EXPECT_FALSE(gallery.pathFor(QStringLiteral("unknown")));
    EXPECT_EQ(gallery.pathFor(QStringLiteral("s1-1")), (GalleryIndex{1, 1}));
    EXPECT_EQ(gallery.pathFor(QStringLiteral("s0-1")), (GalleryIndex{0, 1}));
    // One past the last section, one past the last item of section 1, and a negative item: each
    // gives no entry instead of reading out of range.
    EXPECT_FALSE(gallery.entry({2, 0}));
    EXPECT_FALSE(gallery.entry({1, 3}));
    EXPECT_FALSE(gallery.entry({0, -1}));
}

TEST_F(Gallery, HitTestingLeavesOutHeadersInsetsAndGaps)
{
    // Four documents in three columns put items 0 to 2 in the first row and item 3 alone in the
    // second.
    gallery.setSections(sections({4, 2}));
    // Three columns: the first section has two rows, the second one.
    const int secondTop =
        DocumentGallery::kHeaderHeight + DocumentGallery::kInsetTop + 2 * 238 + 24 + DocumentGallery::kInsetBottom;
    // Tiles are 238 high with gaps of 24, so rows start 262 apart. Columns start at 28 and lie 204
    // apart, 180 of tile and 24 of gap. A fourth would start at 28 + 3 * 204 = 640 and end at 820,
    // beyond the width of 800.
    const int firstRow = DocumentGallery::kHeaderHeight + DocumentGallery::kInsetTop;
    struct Case {
        QPoint point;
        std::optional<GalleryIndex> tile;
    };
    // The points lie just inside or outside an edge. For example, firstRow + 237 is the last pixel
    // row of a tile 238 high and still hits, while firstRow + 243 falls in the gap. In the second
    // section firstRow is added to secondTop, as that section has its own header and inset.
    const Case cases[] = {
        {{100, 10}, std::nullopt}, // the header
        {{100, firstRow - 1}, std::nullopt}, // the top inset
        {{10, firstRow + 10}, std::nullopt}, // the left inset
        {{29, firstRow + 1}, GalleryIndex{0, 0}},
        {{28 + 180 + 10, firstRow + 10}, std::nullopt}, // between columns
        {{28 + 204 + 1, firstRow + 237}, GalleryIndex{0, 1}},
        {{100, firstRow + 238 + 5}, std::nullopt}, // between rows
        {{100, firstRow + 262 + 5}, GalleryIndex{0, 3}},
        {{28 + 204 + 5, firstRow + 262 + 5}, std::nullopt}, // after the last of a short row
        {{100, secondTop + 20}, std::nullopt}, // the second header
        {{28 + 204 + 5, secondTop + firstRow + 5}, GalleryIndex{1, 1}},
        {{28 + 3 * 204 + 5, secondTop + firstRow + 5}, std::nullopt}, // right of the last column
    };
    for (const Case& c : cases)
        EXPECT_EQ(gallery.tileAt(c.point), c.tile) << c.point.x() << "," << c.point.y();
    // Scrolled, the same tiles are found where they are drawn.
    gallery.verticalScrollBar()->setValue(100);
    // Item 3 starts at firstRow + 262 in the content and is drawn 100 higher after scrolling, so
    // the point has to be taken 100 higher too.
    EXPECT_EQ(gallery.tileAt(QPoint(29, firstRow - 100 + 262 + 1)), (GalleryIndex{0, 3}));
    EXPECT_EQ(gallery.tileAt(centre(1, 1)), (GalleryIndex{1, 1}));
}

TEST_F(Gallery, UpdatesSetUpOnlyTheVisibleTilesThatChanged)
{
    // Three rows take 3 * 238 + 2 * 24 = 762 pixels, more than the 600 of the window. The first
    // section alone fills the screen, items 0, 1 and 4 are visible, and section 2 is far below.
    QList<GallerySection> content = sections({9, 30, 9});
    gallery.setSections(content);
    // The first layout sets up each visible tile once, so this count is also what a full relayout
    // is expected to add later.
    const int visible = gallery.configurations();
    ASSERT_GT(visible, 0);
    ASSERT_LT(visible, 48) << "only what is on screen is set up";

    struct Step {
        const char* name;
        std::function<void(QList<GallerySection>&)> change;
        bool relayout;
        int configured; // when not laid out again
    };
    // The steps build on one another, since each changes the same content. The equal copy has the
    // same pixels but a new cache key, so its tile is set up again. A change of structure sets up
    // the visible tiles anew, even when it happens off screen.
    const Step steps[] = {
        {"equal inputs", [](auto&) {}, false, 0},
        {"a new cover of a visible tile", [](auto& s) { s[0].items[1].sheets = {picture(Qt::red)}; }, false, 1},
        {"an equal copy of that cover", [](auto& s) { s[0].items[1].sheets = {s[0].items[1].sheets[0].copy()}; }, false,
         1},
        {"a new cover off screen", [](auto& s) { s[2].items[8].sheets = {picture(Qt::blue)}; }, false, 0},
        {"two visible titles", [](auto& s) { s[0].items[0].title = s[0].items[4].title = QStringLiteral("t"); }, false,
         2},
        {"a renamed section", [](auto& s) { s[1].title = QStringLiteral("Renamed"); }, true, 0},
        {"a document added", [](auto& s) { s[2].items.append(document(QStringLiteral("new"))); }, true, 0},
        {"two documents swapped", [](auto& s) { s[0].items.swapItemsAt(0, 1); }, true, 0},
    };
    for (const Step& step : steps) {
        step.change(content);
        // The counter only grows, so each step is judged by the difference it makes.
        const int before = gallery.configurations();
        gallery.setSections(content);
        EXPECT_EQ(gallery.configurations() - before, step.relayout ? visible : step.configured) << step.name;
    }
    // The cover changed off screen shows once scrolled to.
    gallery.verticalScrollBar()->setValue(gallery.verticalScrollBar()->maximum());
    // Item 8 of the last section kept its index, because the added document went in behind it. Its
    // tile did not exist when the blue cover arrived, so it must take the cover from the stored
    // content.
    const std::optional<QList<QImage>> shown = gallery.shownSheets({2, 8});
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->value(0).cacheKey(), content[2].items[8].sheets[0].cacheKey());
}

TEST_F(Gallery, ClicksReportTheSelectionAndUpdatesDoNot)
{
    QList<GallerySection> content = sections({4, 2});
    gallery.setSections(content);
    gallery.setSelection(QStringLiteral("s0-2"));
    EXPECT_EQ(gallery.selectedIndex(), (GalleryIndex{0, 2}));
    click(1, 1);
    EXPECT_EQ(selected, QStringList{QStringLiteral("s1-1")});
    EXPECT_EQ(gallery.selectedIndex(), (GalleryIndex{1, 1}));

    // New content, a relayout and programmatic selection report nothing.
    content[0].items.removeFirst();
    gallery.setSections(content);
    EXPECT_EQ(gallery.selectedIndex(), (GalleryIndex{1, 1})) << "the selected id stays selected";
    gallery.setSelection(QStringLiteral("s0-3"));
    EXPECT_EQ(gallery.selectedIndex(), (GalleryIndex{0, 2}));
    // An id that is not in the content leaves nothing selected, the same as an empty id.
    gallery.setSelection(QStringLiteral("not shown"));
    EXPECT_FALSE(gallery.selectedIndex());
    gallery.setSelection(QStringLiteral("s0-3"));
    gallery.setSelection(QString());
    EXPECT_FALSE(gallery.selectedIndex());
    // The one report is from the click on s1-1; none of the calls since then added to it.
    EXPECT_EQ(selected.size(), 1);

    // Clicking empty space clears the selection and reports it.
    click(0, 0);
    QTest::mouseClick(gallery.viewport(), Qt::LeftButton, {}, QPoint(400, 10)); // the header
    EXPECT_FALSE(gallery.selectedIndex());
    EXPECT_EQ(selected, (QStringList{QStringLiteral("s1-1"), QStringLiteral("s0-1"), QString()}));
}

TEST_F(Gallery, ACoverUpdateKeepsScrollingAndSelection)
{
    QList<GallerySection> content = sections({30});
    gallery.setSections(content);
    gallery.verticalScrollBar()->setValue(700);
    // The tile is looked up instead of computed, and must exist before it is dereferenced, as the
    // point could fall into a gap if the layout changed.
    const std::optional<GalleryIndex> tile = gallery.tileAt(QPoint(300, 300));
    ASSERT_TRUE(tile);
    click(tile->section, tile->item);
    const int configured = gallery.configurations();
    // The cover and the page count of one tile change together. They arrive in a single
    // setSections, so the tile is set up once and not twice.
    content[0].items[tile->item].sheets = {picture(Qt::green)};
    content[0].items[tile->item].pageCount = 7;
    gallery.setSections(content);
    EXPECT_EQ(gallery.verticalScrollBar()->value(), 700);
    EXPECT_EQ(gallery.selectedIndex(), tile);
    EXPECT_EQ(gallery.configurations(), configured + 1);
    EXPECT_EQ(gallery.shownSheets(*tile)->value(0).cacheKey(), content[0].items[tile->item].sheets[0].cacheKey());
    // One report, from the click; neither the update nor keeping the selection adds another.
    EXPECT_EQ(selected.size(), 1);
}

TEST_F(Gallery, DoubleClickAndReturnOpenCtrlReturnOpensInATab)
{
    QStringList inTab;
    gallery.setSections(sections({4}));
    QTest::mouseDClick(gallery.viewport(), Qt::LeftButton, {}, centre(0, 2));
    EXPECT_EQ(opened, QStringList{QStringLiteral("s0-2")});
    // A double click holds two presses, but the selection is reported once, as the second press
    // finds the tile already selected.
    EXPECT_EQ(selected, QStringList{QStringLiteral("s0-2")});

    // Without an open-in-tab action every way opens in place.
    QTest::keyClick(&gallery, Qt::Key_Return, Qt::ControlModifier);
    // Key_Enter is the key on the number pad and must act like Return.
    QTest::keyClick(&gallery, Qt::Key_Enter);
    EXPECT_EQ(opened, (QStringList{QStringLiteral("s0-2"), QStringLiteral("s0-2"), QStringLiteral("s0-2")}));

    gallery.setOpenInTabAction([&](const QString& id) { inTab.append(id); });
    // Right moves the selection from s0-2 to s0-3, so the ids show which of the following keys
    // opened what. Ctrl+Return now goes to the tab action, and plain Return makes the fourth entry
    // in opened.
    QTest::keyClick(&gallery, Qt::Key_Right);
    QTest::keyClick(&gallery, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(&gallery, Qt::Key_Return);
    EXPECT_EQ(inTab, QStringList{QStringLiteral("s0-3")});
    EXPECT_EQ(opened.last(), QStringLiteral("s0-3"));
    EXPECT_EQ(opened.size(), 4);

    // Nothing selected, nothing opens.
    gallery.setSelection(QString());
    QTest::keyClick(&gallery, Qt::Key_Return);
    EXPECT_EQ(opened.size(), 4);
    QTest::mouseDClick(gallery.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(opened.size(), 4) << "empty space opens nothing";
}

TEST_F(Gallery, ArrowsMoveBetweenTilesAndSections)
{
    gallery.setSections(sections({5, 4}));
    struct Step {
        Qt::Key key;
        const char* id;
    };
    // Three columns: s0 has rows {0,1,2} {3,4}; s1 has {0,1,2} {3}.
    const Step steps[] = {{Qt::Key_Right, "s0-0"}, {Qt::Key_Right, "s0-1"}, {Qt::Key_Down, "s0-4"},
                          {Qt::Key_Down, "s1-1"},  {Qt::Key_Down, "s1-3"},  {Qt::Key_Up, "s1-0"},
                          {Qt::Key_Up, "s0-3"},    {Qt::Key_Left, "s0-2"},  {Qt::Key_Up, "s0-2"}};
    for (const Step& step : steps) {
        QTest::keyClick(&gallery, step.key);
        ASSERT_TRUE(gallery.selectedIndex());
        EXPECT_EQ(gallery.entry(*gallery.selectedIndex())->id, QString::fromLatin1(step.id)) << step.id;
    }
    // Nine keys but eight reports: the last Up is pressed in the top row, where there is nowhere
    // to go.
    EXPECT_EQ(selected.size(), 8) << "a key that cannot move reports nothing";
}

TEST_F(Gallery, TheContextMenuNeedsTheOpenInTabAction)
{
    gallery.setSections(sections({4}));
    gallery.setSelection(QStringLiteral("s0-0"));
    const auto rightClick = [&](QPoint at) {
        // The event is built by hand because a simulated right click does not produce a context
        // menu event by itself.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, gallery.viewport()->mapToGlobal(at));
        QApplication::sendEvent(gallery.viewport(), &event);
        QCoreApplication::processEvents(); // the check runs here when no menu was shown
    };
    QStringList shown;
    // The check is queued before the click, because a shown menu runs its own event loop and holds
    // up the code after it. The timer fires inside that loop if there is a menu, and otherwise in
    // processEvents.
    QTimer::singleShot(0, [&] {
        shown = popupTexts();
        // A menu left open would keep its event loop running, and the right click would not
        // return.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
    rightClick(centre(0, 1));
    EXPECT_TRUE(shown.isEmpty()) << "no menu without the open-in-tab action";
    EXPECT_EQ(gallery.selectedIndex(), (GalleryIndex{0, 0}));

    QStringList inTab;
    gallery.setOpenInTabAction([&](const QString& id) { inTab.append(id); });
    // Read while the menu is open, since the highlighted tile has to show what the menu will act
    // on.
    std::optional<GalleryIndex> selectedWhileShown;
    QTimer::singleShot(0, [&] {
        shown = popupTexts();
        selectedWhileShown = gallery.selectedIndex();
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            // Action 1 is Open in New Tab, as the list of texts below confirms.
            menu->actions().value(1)->trigger();
            menu->close();
        }
    });
    rightClick(centre(0, 2));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Open"), QStringLiteral("Open in New Tab")}));
    EXPECT_EQ(selectedWhileShown, (GalleryIndex{0, 2}));
    EXPECT_EQ(inTab, QStringList{QStringLiteral("s0-2")});
    EXPECT_TRUE(selected.isEmpty()) << "the host's selection is unchanged";

    // The caller owns the menu, hence the unique_ptr. Deleting it here also takes it out of the
    // gallery's children, so it is not deleted a second time.
    std::unique_ptr<QMenu> menu(gallery.menuAt({0, 3}, &gallery));
    ASSERT_TRUE(menu);
    menu->actions().value(0)->trigger();
    EXPECT_EQ(opened, QStringList{QStringLiteral("s0-3")});
    EXPECT_FALSE(gallery.menuAt({0, 9}, &gallery)) << "no entry, no menu";

    // Empty space offers nothing.
    shown = {QStringLiteral("unset")};
    QTimer::singleShot(0, [&] {
        shown = popupTexts();
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
    rightClick(QPoint(5, 5));
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(Gallery, TooltipsShowServerTitlesAsText)
{
    QList<GallerySection> content = sections({1});
    // Tooltips take text that looks like HTML as rich text, so a title with tags has to be escaped
    // to appear literally. The title holds a tag that would load a local file and an ampersand.
    content[0].items[0].title = QStringLiteral("<img src=\"file:///etc/passwd\"> & <b>Co</b>");
    gallery.setSections(content);
    // Sending the event directly avoids waiting for the mouse to rest over the tile.
    QHelpEvent help(QEvent::ToolTip, centre(0, 0), gallery.viewport()->mapToGlobal(centre(0, 0)));
    QApplication::sendEvent(gallery.viewport(), &help);
    const QString tip = QToolTip::text();
    EXPECT_FALSE(tip.contains(QStringLiteral("<img"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;Co&lt;/b&gt;"))) << tip.toStdString();
    // The tooltip is shared by the whole application, so it is hidden before the next test.
    QToolTip::hideText();
}

TEST_F(Gallery, ATemplateTileShowsABlankSheetThenItsPreview)
{
    const TemplateStyle menu = style("menu");
    const TemplateStyle identity = style("identity");
    // The cache belongs to the fixture and is new for each test, so the preview has not been drawn
    // yet and the blank sheet can be seen.
    ASSERT_FALSE(cache.readyImage(menu));
    QList<GallerySection> content{{QStringLiteral("Templates"), {}}};
    for (const TemplateStyle& t : {menu, identity})
        content[0].items.append(GalleryEntry{t.id, t.name, t.detail, {}, 1, t});
    gallery.setSections(content);

    // Read before events are processed again, because the preview may replace the blank sheet as
    // soon as they are.
    const QList<QImage> blank = gallery.shownSheets({0, 0}).value();
    ASSERT_EQ(blank.size(), 1);
    // The blank sheet has the proportions of the template, so the tile keeps its shape when the
    // preview arrives. The tolerance allows for rounding to whole pixels.
    EXPECT_NEAR(double(blank[0].width()) / blank[0].height(), menu.size()->width / menu.size()->height, 0.03);
    EXPECT_EQ(blank[0].pixelColor(blank[0].width() / 2, blank[0].height() / 2).alpha(), 0);

    // The first preview arrives without an update from the host; the second one is now
    // being drawn, so it still comes back after its tile was set up for something else.
    const int configured = gallery.configurations();
    waitUntil([&] { return cache.readyImage(menu).has_value(); });
    EXPECT_EQ(gallery.shownSheets({0, 0})->value(0).cacheKey(), cache.readyImage(menu)->cacheKey());

    // The second tile now shows a document under the same id: its preview must not land.
    content[0].items[1] = document(identity.id, 1, {picture(Qt::red)});
    gallery.setSections(content);
    EXPECT_EQ(gallery.configurations(), configured + 1);

    // A later request of the same picture comes back after the first one was delivered
    // or dropped.
    bool identityDone = false;
    // Asking for the same picture again gives a signal for when the first request is over. Without
    // it the check below could pass just because the late preview had not arrived yet.
    cache.image(identity, {}, &gallery, [&](const QImage&) { identityDone = true; });
    waitUntil([&] { return identityDone && cache.readyImage(menu) && cache.readyImage(identity); });
    QCoreApplication::processEvents();
    EXPECT_EQ(gallery.shownSheets({0, 0})->value(0).cacheKey(), cache.readyImage(menu)->cacheKey());
    // The tile still shows the red sheet of the document, so the late preview was dropped even
    // though the id matches.
    EXPECT_EQ(gallery.shownSheets({0, 1})->value(0).cacheKey(), content[0].items[1].sheets[0].cacheKey());
    EXPECT_EQ(gallery.configurations(), configured + 1) << "no update from the host was needed";

    // Once stored, a new tile takes the preview at once.
    gallery.setSections({});
    content[0].items[1] = GalleryEntry{identity.id, identity.name, identity.detail, {}, 1, identity};
    gallery.setSections(content);
    // No events are processed in between: a stored preview is used during setSections itself,
    // without showing a blank sheet first.
    EXPECT_EQ(gallery.shownSheets({0, 1})->value(0).cacheKey(), cache.readyImage(identity)->cacheKey());
}

TEST_F(Gallery, TilesAreNamedByTitleAndDetailForAssistiveTechnology)
{
    gallery.setAccessibleName(QStringLiteral("Templates"));
    QList<GallerySection> content = sections({2, 1});
    content[1].items[0].pageCount = 7;
    gallery.setSections(content);
    gallery.setSelection(QStringLiteral("s1-0"));
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(&gallery);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->role(), QAccessible::List);
    EXPECT_EQ(grid->text(QAccessible::Name), QStringLiteral("Templates"));
    // The tiles of both sections form one flat list without the headers: two from the first and
    // one from the second. The only tile of section 1 is therefore child 2.
    ASSERT_EQ(grid->childCount(), 3);
    QAccessibleInterface* tile = grid->child(2);
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->text(QAccessible::Name), QStringLiteral("Title s1-0, 7 pages \u00B7 Mar 3, 2027"));
    EXPECT_TRUE(tile->state().selected);
    EXPECT_FALSE(grid->child(0)->state().selected);
    EXPECT_EQ(grid->indexOfChild(tile), 2);
    const QPoint at = gallery.viewport()->mapToGlobal(centre(1, 0));
    // A point on the screen must lead to the same interface object as the index does, so the
    // objects are kept and not created per query.
    EXPECT_EQ(grid->childAt(at.x(), at.y()), tile);
}

TEST_F(Gallery, TheSelectedTileHasAnAccentRingAndAnAccentName)
{
    QPalette palette = gallery.palette();
    // A strong green that nothing else in the picture should come near. The grey covers have equal
    // red, green and blue, so the filter below cannot count them.
    palette.setColor(QPalette::Highlight, QColor(0, 200, 0));
    gallery.setPalette(palette);
    gallery.setSections(sections({2}));
    gallery.setSelection(QStringLiteral("s0-1"));
    const QImage shot = gallery.viewport()->grab().toImage();
    const auto accentIn = [&](QRect rect) {
        int count = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // The comparison adds 0 or 1. The wide limits leave room for smoothed edges, where
                // the accent is mixed with the background.
                count += c.green() > 150 && c.red() < 90 && c.blue() < 90;
            }
        }
        return count;
    };
    const auto preview = [&](int item) {
        // The bottom edge moves up by the difference between item and preview height, which leaves
        // the preview part. The name part below starts where this one ends, so no pixel is counted
        // in both.
        return gallery.tileRect({0, item}).adjusted(0, 0, 0,
                                                    DocumentGallery::kPreviewHeight - DocumentGallery::kItemHeight);
    };
    const auto name = [&](int item) {
        return gallery.tileRect({0, item}).adjusted(0, DocumentGallery::kPreviewHeight, 0, 0);
    };
    // The ring goes round the whole preview and gives many pixels. The thin, smoothed letters of
    // the name give far fewer full accent pixels, hence the lower limit. The other tile must have
    // none at all.
    EXPECT_GT(accentIn(preview(1)), 200) << "the ring";
    EXPECT_GT(accentIn(name(1)), 10) << "the name";
    EXPECT_EQ(accentIn(preview(0)), 0);
    EXPECT_EQ(accentIn(name(0)), 0);
}
