// Home: what it lists and how, opening, creating and importing documents against
// the workspace server, and the starter strip's wheel routing.
#include "app/DocumentGallery.h"
#include "app/HomeDocuments.h"
#include "app/HomeView.h"
#include "app/InlineDocumentSetup.h"
#include "app/WorkspaceStarters.h"
#include "app/StarterWheelTarget.h"
#include "core/Settings.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/HostedEnvironment.h"
#include "hosted/HostedSessions.h"
#include "hosted/MemoryStore.h"
#include "hosted/SessionFakes.h"
#include "model/EditorModel.h"
#include "output/ConverterFixture.h"
#include "app/InterchangeReview.h"
#include "server/Storage.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QToolButton>
#include <QDialog>
#include <QLineEdit>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace brevant;
using hosted_test::await;

namespace {

// Builds a listing entry in memory, so the sorting and filtering tests need no server. The
// defaults give an owned document, not an image, last changed at the epoch; tests about order pass
// their own seconds.
WorkspaceDocument doc(const QString& id, const QString& title, qint64 updatedSeconds = 0,
                      const QString& role = QStringLiteral("owner"), bool image = false)
{
    WorkspaceDocument d;
    d.id = id;
    d.title = title;
    d.role = role;
    d.updated = QDateTime::fromSecsSinceEpoch(updatedSeconds, Qt::UTC);
    d.isImage = image;
    return d;
}

// Keeps the order of the list, so comparing the result checks which documents are there and how
// they are sorted in one step.
QStringList titles(const QList<WorkspaceDocument>& documents)
{
    QStringList result;
    for (const WorkspaceDocument& d : documents)
        result.append(d.title);
    return result;
}

} // namespace

TEST(HomeDocuments, SearchFoldsCaseButKeepsAccents)
{
    const QList<WorkspaceDocument> documents{
        doc(QStringLiteral("1"), QStringLiteral("Café Menu")),
        doc(QStringLiteral("2"), QStringLiteral("CAFÉ poster")),
        doc(QStringLiteral("3"), QStringLiteral("Cafe plain")),
        doc(QStringLiteral("4"), QStringLiteral("Straße map")),
        doc(QStringLiteral("5"), QStringLiteral("Annual Report")),
    };
    // "STRASSE" finds "Straße map" only under full case folding, where ß becomes ss; plain
    // lower-casing would miss it. "menu poster" finds nothing although one title holds "Menu" and
    // another "poster", so matching one of the words is not enough.
    const struct {
        QString search;
        QStringList expected;
    } cases[] = {
        {QString(), titles(documents)},
        {QStringLiteral("café"), {QStringLiteral("Café Menu"), QStringLiteral("CAFÉ poster")}},
        {QStringLiteral("CAFÉ"), {QStringLiteral("Café Menu"), QStringLiteral("CAFÉ poster")}},
        // A decomposed accent is the same text as a composed one.
        {QStringLiteral("cafe\u0301"), {QStringLiteral("Café Menu"), QStringLiteral("CAFÉ poster")}},
        {QStringLiteral("cafe "), {QStringLiteral("Cafe plain")}},
        {QStringLiteral("STRASSE"), {QStringLiteral("Straße map")}},
        {QStringLiteral("REPORT"), {QStringLiteral("Annual Report")}},
        {QStringLiteral("menu poster"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        // The home section lets documents of every role through, so what is missing from the
        // result was removed by the search alone.
        EXPECT_EQ(titles(filteredDocuments(documents, WorkspaceSection::home, c.search)), c.expected);
    }
}

TEST(HomeDocuments, SectionsKeepOwnedAndSharedDocuments)
{
    const QList<WorkspaceDocument> documents{
        doc(QStringLiteral("1"), QStringLiteral("Mine")),
        doc(QStringLiteral("2"), QStringLiteral("Edited"), 0, QStringLiteral("editor")),
        doc(QStringLiteral("3"), QStringLiteral("Odd case"), 0, QStringLiteral("Owner")),
    };
    const QStringList all{QStringLiteral("Mine"), QStringLiteral("Edited"), QStringLiteral("Odd case")};
    EXPECT_EQ(titles(filteredDocuments(documents, WorkspaceSection::home, {})), all);
    EXPECT_EQ(titles(filteredDocuments(documents, WorkspaceSection::documents, {})), all);
    // The role is compared exactly: "Owner" with a capital is not "owner", so "Odd case" is listed
    // as shared.
    EXPECT_EQ(titles(filteredDocuments(documents, WorkspaceSection::shared, {})),
              (QStringList{QStringLiteral("Edited"), QStringLiteral("Odd case")}));
}

TEST(HomeDocuments, SortByNameOrModified)
{
    // The numbers 10, 2 and 1, the mixed case and the accent test the name order. The times 30 and
    // 10 occur twice each to test ties: by modification "Report 10" stays before "Banner" because
    // it comes first in this list.
    const QList<WorkspaceDocument> documents{
        doc(QStringLiteral("a"), QStringLiteral("Report 10"), 30),
        doc(QStringLiteral("b"), QStringLiteral("report 2"), 10),
        doc(QStringLiteral("c"), QStringLiteral("Banner"), 30),
        doc(QStringLiteral("d"), QStringLiteral("apple"), 20),
        doc(QStringLiteral("e"), QStringLiteral("Éclair"), 40),
        doc(QStringLiteral("f"), QStringLiteral("Report 1"), 10),
    };
    // Runs of digits compare as numbers, so "report 2" comes before "Report 10", where a plain
    // text comparison would put "Report 10" first. Case is ignored, and É sorts with E, between
    // "Banner" and the reports.
    EXPECT_EQ(titles(sortedDocuments(documents, QStringLiteral("name"))),
              (QStringList{QStringLiteral("apple"), QStringLiteral("Banner"), QStringLiteral("Éclair"),
                           QStringLiteral("Report 1"), QStringLiteral("report 2"), QStringLiteral("Report 10")}));
    // Newest first; equal times keep the server's order.
    EXPECT_EQ(titles(sortedDocuments(documents, QStringLiteral("modified"))),
              (QStringList{QStringLiteral("Éclair"), QStringLiteral("Report 10"), QStringLiteral("Banner"),
                           QStringLiteral("apple"), QStringLiteral("report 2"), QStringLiteral("Report 1")}));
    // An unknown sort key falls back to the order by modification, so an unexpected value still
    // gives a defined list.
    EXPECT_EQ(titles(sortedDocuments(documents, QStringLiteral("other"))),
              titles(sortedDocuments(documents, QStringLiteral("modified"))));
}

TEST(HomeDocuments, TitlesSubtitlesAndAccess)
{
    // A search text wins over the section: shared is titled "Shared" without one and "Search
    // Results" with "x".
    const struct {
        WorkspaceSection section;
        const char* search;
        const char* title;
    } sections[] = {
        {WorkspaceSection::home, "", "My Documents"},    {WorkspaceSection::documents, "", "My Documents"},
        {WorkspaceSection::shared, "", "Shared"},        {WorkspaceSection::shared, "x", "Search Results"},
        {WorkspaceSection::home, "x", "Search Results"},
    };
    for (const auto& c : sections)
        EXPECT_EQ(gallerySectionTitle(c.section, QString::fromLatin1(c.search)), QString::fromLatin1(c.title));
    EXPECT_EQ(sectionTitle(WorkspaceSection::custom), QStringLiteral("Custom Size"));
    EXPECT_TRUE(isTemplateSection(WorkspaceSection::booklets));
    EXPECT_FALSE(isTemplateSection(WorkspaceSection::ai));

    // This instant is built in local time, while doc() stores the same instant as UTC. The
    // subtitle has to give the same text for both, so the date shown may not depend on how the
    // time was stored.
    const qint64 day = QDateTime(QDate(2026, 3, 14), QTime(12, 0)).toSecsSinceEpoch();
    const QString date = modifiedText(QDateTime::fromSecsSinceEpoch(day));
    // Only the year and the day are looked for, which leaves the order and wording of the date
    // open.
    EXPECT_TRUE(date.contains(QStringLiteral("2026")) && date.contains(QStringLiteral("14")));
    EXPECT_EQ(gallerySubtitle(doc(QStringLiteral("1"), QStringLiteral("T"), day)), date);
    // The parts come in a fixed order, image mark, date, shared mark, and the marks are left out
    // when they do not apply, as the plain date above shows.
    EXPECT_EQ(gallerySubtitle(doc(QStringLiteral("1"), QStringLiteral("T"), day, QStringLiteral("viewer"), true)),
              QStringLiteral("Image \u00B7 ") + date + QStringLiteral(" \u00B7 Shared"));

    // The text is made from the role itself: each word gets a capital and the rest is lowered, so
    // "EDITOR" becomes "Editor" and a role of two words still reads well.
    EXPECT_EQ(accessText(QStringLiteral("owner")), QStringLiteral("Owner"));
    EXPECT_EQ(accessText(QStringLiteral("EDITOR")), QStringLiteral("Editor"));
    EXPECT_EQ(accessText(QStringLiteral("guest reviewer")), QStringLiteral("Guest Reviewer"));

    const WorkspaceDocument image = doc(QStringLiteral("1"), QStringLiteral("T"), 0, QStringLiteral("owner"), true);
    WorkspaceDocument pages = doc(QStringLiteral("2"), QStringLiteral("T"));
    pages.pageCount = 3;
    EXPECT_EQ(pageCount(pages, {}), 3);
    // The document's own count of 3 serves until a cover is known for its id; then the cover's 5
    // replaces it.
    EXPECT_EQ(pageCount(pages, {{QStringLiteral("2"), WorkspacePreviews::Cover{{}, 5}}}), 5);
    // Being an image is decided before the page count, so four pages do not turn the paintbrush
    // into a page symbol. For the others, more than one page gives the stacked symbol.
    EXPECT_EQ(documentSymbol(image, 4), QStringLiteral("paintbrush"));
    EXPECT_EQ(documentSymbol(pages, 3), QStringLiteral("doc.on.doc"));
    EXPECT_EQ(documentSymbol(pages, 1), QStringLiteral("doc"));
}

TEST(HomeDocuments, CoverKeyFollowsEveryModification)
{
    QList<WorkspaceDocument> documents{doc(QStringLiteral("A"), QStringLiteral("One"), 100),
                                       doc(QStringLiteral("B"), QStringLiteral("Two"), 200)};
    // Half a second is added to show that changes within one second count too: 200 s becomes 200.5
    // in the key.
    documents[1].updated = documents[1].updated.addMSecs(500);
    // Each document adds its id and its modification time in seconds, and the parts are joined by
    // a bar in list order. Whole seconds are written without a decimal part.
    EXPECT_EQ(coverKey(documents), QStringLiteral("A100|B200.5"));
    const QString before = coverKey(documents);
    // Moves the first part from A100 to A101, which is enough for the covers to count as out of
    // date.
    documents[0].updated = documents[0].updated.addSecs(1);
    EXPECT_NE(coverKey(documents), before); // same order and length, newer document
    // No documents give an empty key.
    EXPECT_EQ(coverKey({}), QString());
}

namespace {

// A strip over a document area holding a grid and a table, as Home lays them out.
struct WheelFixture {
    // The window is a plain member and owns the other widgets through Qt's parent chain. The
    // pointers below are borrowed and stay valid as long as the fixture does.
    QWidget window;
    QScrollArea* strip = nullptr;
    QPushButton* tile = nullptr;
    QWidget* area = nullptr;
    QStackedWidget* presentations = nullptr;
    QScrollArea* grid = nullptr;
    QScrollArea* table = nullptr;

    // Static so that a test without this fixture can build a strip with it as well. The content
    // has a fixed size, so the scroll range follows from how far it exceeds the viewport.
    static QScrollArea* scroller(QWidget* parent, QSize content)
    {
        auto* scroll = new QScrollArea(parent);
        auto* inner = new QWidget;
        inner->setFixedSize(content);
        scroll->setWidget(inner);
        return scroll;
    }

    WheelFixture()
    {
        window.resize(400, 400);
        auto* column = new QVBoxLayout(&window);
        // Content 2000 wide in a window of 400 leaves plenty to scroll sideways, so a turn kept by
        // the strip shows in its horizontal bar.
        strip = scroller(&window, QSize(2000, 80));
        strip->setFixedHeight(100);
        strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        tile = new QPushButton(QStringLiteral("Blank"), strip->widget());
        tile->setGeometry(10, 10, 80, 50);
        column->addWidget(strip);
        // The area and the stacked presentations share one grid cell and so get the same geometry.
        // The area only marks where the documents are; it contains no scroller itself.
        auto* holder = new QWidget(&window);
        auto* cell = new QGridLayout(holder);
        cell->setContentsMargins(0, 0, 0, 0);
        area = new QWidget(holder);
        // The marker lies in the same place as the presentations, so it must not take their mouse
        // events.
        area->setAttribute(Qt::WA_TransparentForMouseEvents);
        cell->addWidget(area, 0, 0);
        presentations = new QStackedWidget(holder);
        // Both presentations are far taller than the window, so either one can show that a turn
        // reached it. The grid is added to the stack first and is therefore the current page at
        // the start.
        grid = scroller(presentations, QSize(300, 3000));
        table = scroller(presentations, QSize(300, 3000));
        presentations->addWidget(grid);
        presentations->addWidget(table);
        cell->addWidget(presentations, 0, 0);
        area->lower();
        column->addWidget(holder, 1);
    }

    // Sends one wheel event straight to the strip's viewport, as if the pointer were over the
    // strip. The pixel delta stays null, so the handling has to work from the angle delta. A
    // negative y scrolls down, which raises the bar's value.
    void turn(QPoint delta)
    {
        const QPointF at(50, 40);
        QWheelEvent event(at, strip->viewport()->mapToGlobal(at), QPoint(), delta, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(strip->viewport(), &event);
    }
};

} // namespace

TEST(StarterWheel, VerticalTurnsScrollTheDocumentsAndOthersTheStrip)
{
    WheelFixture f;
    // Made before the window is shown and laid out, so the scroller to use has to be looked up
    // when a turn arrives.
    auto* target = new StarterWheelTarget(f.strip, f.area);
    f.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));

    f.turn(QPoint(0, -120));
    EXPECT_GT(f.grid->verticalScrollBar()->value(), 0);
    EXPECT_EQ(f.strip->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(target->destination(), f.grid);

    // Kept so that the turns below can be shown to leave the grid where it was.
    const int scrolled = f.grid->verticalScrollBar()->value();
    // 120 sideways against 30 downwards: the larger part decides, so the strip moves and the grid
    // does not.
    f.turn(QPoint(-120, -30)); // mostly horizontal
    EXPECT_GT(f.strip->horizontalScrollBar()->value(), 0);
    // With 60 against 60 neither part is larger. The vertical part has to exceed the horizontal
    // one before the documents scroll.
    f.turn(QPoint(-60, -60)); // exactly diagonal stays with the strip
    EXPECT_EQ(f.grid->verticalScrollBar()->value(), scrolled);

    // After switching presentations the next turn finds the table.
    f.presentations->setCurrentWidget(f.table);
    f.turn(QPoint(0, -120));
    EXPECT_GT(f.table->verticalScrollBar()->value(), 0);
    EXPECT_EQ(f.grid->verticalScrollBar()->value(), scrolled);
    // The destination follows the presentation now showing, so a scroller remembered from the
    // first turn would be wrong here.
    EXPECT_EQ(target->destination(), f.table);

    // Clicks on the strip's tiles are the strip's.
    int clicked = 0;
    QObject::connect(f.tile, &QPushButton::clicked, [&] { ++clicked; });
    // The wheel target sits on the strip, so this checks that it lets ordinary mouse input through
    // to the buttons.
    QTest::mouseClick(f.tile, Qt::LeftButton);
    EXPECT_EQ(clicked, 1);
}

TEST(StarterWheel, WithoutALaidOutAreaTurnsStayWithTheStrip)
{
    WheelFixture f;
    QWidget unplaced; // never shown: no size and not in the strip's window
    auto* target = new StarterWheelTarget(f.strip, &unplaced);
    f.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
    f.turn(QPoint(0, -120));
    EXPECT_EQ(f.grid->verticalScrollBar()->value(), 0);
    // No destination is reported when the area offers no place to look for one, and the grid of
    // the strip's own window is not used instead.
    EXPECT_EQ(target->destination(), nullptr);

    // The second case has an area in the right window but without any size. It must be treated
    // like the unplaced one, and setArea has to replace the earlier area.
    f.area->setFixedSize(0, 0);
    target->setArea(f.area);
    f.turn(QPoint(0, -120));
    EXPECT_EQ(f.grid->verticalScrollBar()->value(), 0);
}

namespace {

// A cover of `pages` pages: up to three sheets of the size, each a different colour.
WorkspacePreviews::Cover coverOf(int pages, QSize size)
{
    WorkspacePreviews::Cover cover;
    // The count is the full number of pages even though the sheets stop at three: coverOf(7, size)
    // reports 7 pages and holds 3 sheets.
    cover.pageCount = pages;
    const QColor colours[] = {QColor(0xE8, 0x6A, 0x4F), QColor(0x4F, 0x8F, 0xE8), QColor(0x6A, 0xC0, 0x7A)};
    // The limit of three also keeps i within the array of colours.
    for (int i = 0; i < std::min(pages, 3); ++i) {
        QImage sheet(size, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(Qt::white);
        QPainter painter(&sheet);
        // Everything is placed from the size of the sheet. For 420 by 594 the band is 198 high,
        // and the two bars start at 297 and 347 with widths of 340 and 260.
        painter.fillRect(QRect(QPoint(0, 0), QSize(size.width(), size.height() / 3)), colours[i]);
        painter.fillRect(QRect(40, size.height() / 2, size.width() - 80, 24), QColor(0x33, 0x33, 0x33));
        painter.fillRect(QRect(40, size.height() / 2 + 50, size.width() - 160, 16), QColor(0x99, 0x99, 0x99));
        // Painting is ended before the sheet is copied into the cover, so the painter no longer
        // holds the image by then.
        painter.end();
        cover.sheets.append(sheet);
    }
    return cover;
}

// Home on a signed-in workspace of the test server with documents made on it.
class Home : public ::testing::Test {
protected:
    // The in-memory key store is installed before signing in, so the keys of the session land
    // there. The saved view choice is removed because a "list" left by an earlier test would hide
    // the gallery that most tests click on.
    void SetUp() override
    {
        CollaborationKeys::useStore(store);
        Settings::remove(QStringLiteral("BrevantDocumentView"));
        workspace = hosted_test::signedInWorkspace(QStringLiteral("Hanne"));
        ASSERT_FALSE(workspace->userID().isEmpty());
    }
    // Puts an empty store in place, so that no test after this one sees the keys of this account.
    void TearDown() override { CollaborationKeys::useStore(std::make_shared<MemoryStore>()); }

    // A document with a title, owned by the user or shared with them by another.
    QString make(const QString& title, const QString& sharedRole = {})
    {
        QString error;
        // Opens the storage in the running server's data directory and writes to it directly. The
        // workspace model learns nothing of this, so a test has to await refresh() before it
        // expects the document in the list.
        auto storage = server::Storage::open(hosted_test::server().dataDir(), {}, &error);
        EXPECT_TRUE(storage) << error.toStdString();
        // EXPECT_TRUE records the failure but does not leave the function, so the null storage is
        // caught here and an empty id returned.
        if (!storage)
            return {};
        // Without a role the signed-in user owns the document. With one, a new user is created as
        // the owner, and the signed-in user gets access only through the grant below.
        const QString owner = sharedRole.isEmpty() ? workspace->userID() : storage->createUser(QStringLiteral("Other"));
        const QString id = storage->createDocument(
            owner, {{QStringLiteral("project"), QJsonObject{{QStringLiteral("title"), title}}}});
        if (!sharedRole.isEmpty())
            storage->grant(id, workspace->userID(), sharedRole);
        QTest::qWait(5); // distinct modification times
        return id;
    }
    // Uses the fixture's navigation, so a test can read there what the view has opened. The size
    // is fixed so that the tiles are laid out alike in each test; showing the view is left to the
    // caller.
    std::unique_ptr<HomeView> home()
    {
        auto view = std::make_unique<HomeView>(*workspace, navigation, sessions);
        view->resize(1000, 640);
        return view;
    }
    DocumentGallery* gallery(HomeView& view) { return view.findChild<DocumentGallery*>(QStringLiteral("HomeGallery")); }
    QList<GalleryEntry> tiles(HomeView& view) { return gallery(view)->sections().value(0).items; }
    QStringList galleryTitles(HomeView& view)
    {
        QStringList result;
        for (const GalleryEntry& tile : gallery(view)->sections().value(0).items)
            result.append(tile.title);
        return result;
    }
    QString galleryTitle(HomeView& view) { return gallery(view)->sections().value(0).title; }
    // Clicks the middle of a tile in the first section, in the coordinates of the gallery's
    // viewport. The item is a position in the current order, so the same number means another
    // document after sorting or searching.
    void clickTile(HomeView& view, int item)
    {
        QTest::mouseClick(gallery(view)->viewport(), Qt::LeftButton, {}, gallery(view)->tileRect({0, item}).center());
    }
    QPushButton* openButton(HomeView& view) { return view.findChild<QPushButton*>(QStringLiteral("HomeOpen")); }
    QString label(HomeView& view, const char* name)
    {
        return view.findChild<QLabel*>(QString::fromLatin1(name))->text();
    }

    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::unique_ptr<WorkspaceModel> workspace;
    // Has to stay above navigation, which is built from it: members are initialised in the order
    // they are declared.
    HostedSessions sessions{[] { return QStringLiteral("user"); }};
    WorkspaceNavigation navigation{std::nullopt, WorkspaceSection::home, sessions};
};

} // namespace

TEST_F(Home, ListsTheServersDocumentsAndOpensTheSelectedOne)
{
    // The order of creation sets the order by modification. "Team report" is made last and so
    // comes first below.
    const QString flyer = make(QStringLiteral("Flyer 2"));
    const QString menu = make(QStringLiteral("Café menu"));
    const QString shared = make(QStringLiteral("Team report"), QStringLiteral("editor"));
    await(workspace->refresh());
    auto view = home();
    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));

    EXPECT_EQ(galleryTitles(*view),
              (QStringList{QStringLiteral("Team report"), QStringLiteral("Café menu"), QStringLiteral("Flyer 2")}));
    EXPECT_EQ(galleryTitle(*view), QStringLiteral("My Documents"));
    EXPECT_EQ(label(*view, "HomeMessage"), QStringLiteral("All documents save automatically."));
    // The shared mark depends on who owns the document: the report belongs to another user, while
    // the menu belongs to the signed-in one.
    EXPECT_TRUE(tiles(*view)[0].detail().endsWith(QStringLiteral(" \u00B7 Shared")));
    EXPECT_FALSE(tiles(*view)[1].detail().contains(QStringLiteral("Shared")));
    // Nothing is selected yet, so there is nothing for Open to act on.
    EXPECT_FALSE(openButton(*view)->isEnabled());
    // A status change shows in the bar and leaves the tiles (and their scrolling) alone.
    const int configured = gallery(*view)->configurations();
    workspace->setMessage(QStringLiteral("Reading document\u2026"));
    EXPECT_EQ(label(*view, "HomeMessage"), QStringLiteral("Reading document\u2026"));
    // The counter rises when the gallery is given its contents again. An unchanged value shows
    // that the message went to the bar without rebuilding the tiles.
    EXPECT_EQ(gallery(*view)->configurations(), configured);

    view->setSortBy(QStringLiteral("name"));
    EXPECT_EQ(galleryTitles(*view),
              (QStringList{QStringLiteral("Café menu"), QStringLiteral("Flyer 2"), QStringLiteral("Team report")}));

    // Selecting in the grid enables Open; a search that keeps it keeps it, one that hides it drops it.
    clickTile(*view, 0);
    // After sorting by name the first tile is "Café menu", not the newest document.
    ASSERT_EQ(view->selectedDocument(), menu);
    view->setSearch(QStringLiteral("CAFÉ"));
    EXPECT_EQ(galleryTitle(*view), QStringLiteral("Search Results"));
    EXPECT_EQ(view->selectedDocument(), menu);
    EXPECT_TRUE(openButton(*view)->isEnabled());
    view->setSearch(QStringLiteral("flyer"));
    // "Café menu" does not match "flyer", so the selection goes with its tile and Open cannot act
    // on a document out of sight.
    EXPECT_FALSE(view->selectedDocument());
    EXPECT_FALSE(openButton(*view)->isEnabled());
    view->setSearch(QStringLiteral("nothing like it"));
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("HomeEmptyState"))->isVisible());
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("HomeEmptyState"))
                    ->findChildren<QLabel*>()
                    .first()
                    ->text()
                    .contains(QStringLiteral("No Results")));

    // The list keeps the selection; Return opens it through the navigation.
    view->setSearch({});
    view->setSelectedDocument(flyer);
    view->setDocumentView(QStringLiteral("list"));
    // The choice of view is stored at once, under the key that SetUp removes for the next test.
    EXPECT_EQ(Settings::value(QStringLiteral("BrevantDocumentView")).toString(), QStringLiteral("list"));
    auto* list = view->findChild<QTreeWidget*>(QStringLiteral("HomeList"));
    ASSERT_TRUE(list->isVisible());
    // The selection belongs to the view and not to one presentation, so it has to appear in the
    // list after being set while the grid was showing.
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->selectedItems().first()->text(0), QStringLiteral("Flyer 2"));
    // The rows are still sorted by name: menu, flyer, report. Row 2 is therefore the document
    // shared as editor and row 0 an owned one.
    EXPECT_EQ(list->topLevelItem(2)->text(1), QStringLiteral("Editor"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("Owner"));
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(navigation.active());
    // Opening is read from the navigation: the launch names the document and the server it lives
    // on, and no page, since a row stands for the whole document.
    EXPECT_EQ(navigation.active()->documentID, flyer);
    EXPECT_EQ(navigation.active()->instance, flyer);
    EXPECT_EQ(navigation.active()->server, hosted_test::server().base());
    EXPECT_FALSE(navigation.active()->pageID);

    // "Shared" lists only what others own and clears the search.
    view->setSearch(QStringLiteral("team"));
    // The section is changed on the navigation and not on the view, so the view has to follow it
    // on its own.
    navigation.setSection(WorkspaceSection::shared);
    EXPECT_TRUE(view->search().isEmpty());
    EXPECT_FALSE(view->selectedDocument());
    view->setDocumentView(QStringLiteral("icons"));
    EXPECT_EQ(galleryTitles(*view), QStringList{QStringLiteral("Team report")});
    EXPECT_EQ(galleryTitle(*view), QStringLiteral("Shared"));
    EXPECT_EQ(tiles(*view)[0].id, shared);
}

TEST_F(Home, CreatesAndImportsDocumentsAndOpensThem)
{
    auto view = home();
    view->show();
    // The new account has no documents, which brings up the button for finding a workspace and the
    // empty state together.
    EXPECT_TRUE(view->findChild<QPushButton*>(QStringLiteral("HomeFindWorkspace"))->isVisible());
    auto* noDocuments = view->findChild<QWidget*>(QStringLiteral("HomeEmptyState"));
    EXPECT_TRUE(noDocuments->isVisible());
    EXPECT_TRUE(noDocuments->findChildren<QLabel*>().first()->text().contains(QStringLiteral("No Documents")));

    int coverRuns = 0;
    QList<WorkspaceDocument> covered;
    // Replaces the loading of covers with a counter that also keeps the last list it was given.
    // The co_return makes the lambda a coroutine, which the declared task type needs.
    view->setCoverLoader([&](QList<WorkspaceDocument> documents, std::shared_ptr<Cancellation>) -> QCoro::Task<void> {
        ++coverRuns;
        covered = documents;
        co_return;
    });
    // Installing a loader runs it at once, even though the list is still empty.
    EXPECT_EQ(coverRuns, 1);

    // The task is kept instead of awaited, so that the busy state can be checked while the
    // creation is still under way.
    auto creating = view->createDocument(
        QJsonObject{{QStringLiteral("page-1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                           {QStringLiteral("width"), 420},
                                                           {QStringLiteral("height"), 594}}}});
    ASSERT_TRUE(workspace->busy());
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("HomeBusy"))->isVisible());
    EXPECT_FALSE(view->findChild<QPushButton*>(QStringLiteral("HomeFindWorkspace"))->isVisible());
    const QList<QAction*> actions = view->findChildren<QAction*>();
    // The iterator points into the named list above, which has to live as long as the action is
    // used through it.
    const auto refresh =
        std::find_if(actions.begin(), actions.end(), [](QAction* a) { return a->text() == QStringLiteral("Refresh"); });
    ASSERT_NE(refresh, actions.end());
    EXPECT_FALSE((*refresh)->isEnabled());
    // Awaiting lets the creation finish. Refresh is disabled during the work and has to come back
    // afterwards.
    EXPECT_TRUE(await(std::move(creating)));
    EXPECT_TRUE((*refresh)->isEnabled());
    ASSERT_TRUE(navigation.active());
    ASSERT_EQ(workspace->documents().size(), 1);
    EXPECT_EQ(navigation.active()->documentID, workspace->documents()[0].id);
    // The new document changes the list, so the covers are asked for a second time, now with one
    // document.
    EXPECT_EQ(coverRuns, 2);
    EXPECT_EQ(covered.size(), 1);
    await(workspace->refresh()); // nothing changed: the covers are not asked again
    EXPECT_EQ(coverRuns, 2);

    QTemporaryDir folder;
    const auto write = [&](const QString& name, const QByteArray& contents) {
        return hosted_test::writeFile(folder.path(), name, contents);
    };
    const QJsonObject nodes{
        {QStringLiteral("project"), QJsonObject{{QStringLiteral("type"), QStringLiteral("project")}}},
        {QStringLiteral("p"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                          {QStringLiteral("width"), 420},
                                          {QStringLiteral("height"), 594}}}};
    // The file holds its nodes inside a "document" object, the form the import expects of the
    // application's own files.
    await(view->importPath(write(QStringLiteral("Poster.brevant"),
                                 QJsonDocument(QJsonObject{{QStringLiteral("document"), nodes}}).toJson())));
    ASSERT_EQ(workspace->documents().size(), 2);
    // The list is newest first, so the import is at the front and is also the document that was
    // opened.
    EXPECT_EQ(navigation.active()->documentID, workspace->documents()[0].id);
    EXPECT_EQ(coverRuns, 3);

    // A header without any content cannot be read as a PDF. The import reports this through the
    // workspace's message, which the bar repeats, and does not throw.
    await(view->importPath(write(QStringLiteral("scan.pdf"), "%PDF-1.7")));
    const QString refusal =
        QStringLiteral("Choose an unlocked PDF or PDF-compatible Illustrator file with up to 128 pages.");
    EXPECT_EQ(workspace->message(), refusal);
    EXPECT_EQ(label(*view, "HomeMessage"), refusal);
    // Valid JSON is not enough: "document" has to be an object, and here it is a number.
    await(view->importPath(write(QStringLiteral("data.json"), R"({"document": 3})")));
    EXPECT_EQ(label(*view, "HomeMessage"), QStringLiteral("This file is not a Vesk document."));
    // A document without a page is refused before anything is created.
    await(
        view->importPath(write(QStringLiteral("empty.brevant"), R"({"document": {"project": {"kind": "project"}}})")));
    EXPECT_EQ(label(*view, "HomeMessage"), QStringLiteral("This document has no pages."));
    // Still the one created and the one imported, so none of the three refused files left a
    // document behind.
    EXPECT_EQ(workspace->documents().size(), 2);
}

// The import dialog offers what some import reads: the application's own documents, JSON,
// PDF and Illustrator files always, another format once the converter reads it.
TEST_F(Home, TheImportDialogOffersWhatAnImportReads)
{
    auto view = home();
    view->show();
    // importFile() returns while its dialog is still there, so the filters can be read from it.
    // The dialog is deleted after each reading, or the next call could find the old one.
    const auto offered = [&] {
        view->importFile();
        QFileDialog* dialog = view->findChild<QFileDialog*>();
        const QStringList filters = dialog ? dialog->nameFilters() : QStringList();
        delete dialog;
        return filters;
    };
    // The installed converter reads SVG, IDML, PSD and PSB files; PDF and Illustrator files are read by
    // the application.
    EXPECT_EQ(offered(),
              QStringList{QStringLiteral("Documents (*.brevant *.json *.svg *.pdf *.idml *.psd *.psb *.ai)")});
    brevant::testing::FixtureConverter converter;
    // The reply leaves out svg and psb, so both disappear from the filter. It adds exe, which is
    // not offered all the same, so the converter's word alone is not enough. The filter also keeps
    // its own order, with pdf before idml, whatever the order of the reply.
    converter.bridge(QStringLiteral("if (request.operation === 'formats') return JSON.stringify({imports: "
                                    "['psd', 'idml', 'pdf', 'ai', 'exe']}); throw new Error('no');"));
    EXPECT_EQ(offered(), QStringList{QStringLiteral("Documents (*.brevant *.json *.pdf *.idml *.psd *.ai)")});
}

TEST_F(Home, ConvertsOtherFilesAndImportsThemAfterReview)
{
    brevant::testing::FixtureConverter converter;
    // The script answers by file name and ignores the contents. "broken.psd" fails with a message,
    // and other names give a one-page document titled "Converted" with a report of one loss, which
    // is what the review has to show.
    converter.bridge(QStringLiteral(
        "if (request.name === 'broken.psd') throw new Error('The layers could not be read.');"
        "return JSON.stringify({document: {project: {kind: 'project', title: 'Converted'}, p: {kind: 'page', "
        "width: 420, height: 594}}, report: {format: 'PSD', direction: 'import', counts: {pages: 1, objects: 0}, "
        "issues: [{code: 'effects', message: 'Layer effects were flattened.', object: 'Shadow', severity: "
        "'loss'}]}});"));
    auto view = home();
    view->show();
    QTemporaryDir folder;
    const QString broken = hosted_test::writeFile(folder.path(), QStringLiteral("broken.psd"), "8BPS");
    // A conversion that is done before the import waits for it goes straight on, so the
    // status line is watched rather than read once.
    QStringList messages;
    // Collects each new message and skips repeats, since changed may fire for other reasons too.
    // The lambda refers to a local list, so the connection is cut once this import is over.
    const auto watching = QObject::connect(workspace.get(), &WorkspaceModel::changed, [&] {
        if (messages.isEmpty() || messages.last() != workspace->message())
            messages.append(workspace->message());
    });
    await(view->importPath(broken));
    QObject::disconnect(watching);
    EXPECT_TRUE(messages.contains(QStringLiteral("Reading document\u2026"))) << messages.join(u'|').toStdString();
    // The converter's own error text reaches the user, and a failed conversion brings up no
    // review.
    EXPECT_EQ(label(*view, "HomeMessage"), QStringLiteral("The layers could not be read."));
    EXPECT_EQ(view->interchangeReview(), nullptr);

    // The ending is in capitals, so the format has to be recognised regardless of case.
    await(view->importPath(hosted_test::writeFile(folder.path(), QStringLiteral("Poster.PSD"), "8BPS")));
    EXPECT_EQ(label(*view, "HomeMessage"), QStringLiteral("Review the conversion before importing."));
    InterchangeReview* sheet = view->interchangeReview();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_TRUE(view->interchangeImport());
    EXPECT_EQ(sheet->report().issues.size(), 1);
    EXPECT_EQ(sheet->actionButton()->text(), QStringLiteral("Import"));
    // Import stays disabled until the confirmation has been clicked, so a conversion with losses
    // cannot be accepted by accident.
    EXPECT_FALSE(sheet->actionButton()->isEnabled());
    // Converting alone creates nothing on the server. The result waits in the view until the
    // review is accepted.
    EXPECT_TRUE(workspace->documents().isEmpty());

    sheet->confirmation()->click();
    sheet->actionButton()->click();
    // The import goes on after the click returns, so the sheet reports being busy and the test
    // waits for a document to open.
    EXPECT_TRUE(sheet->busy());
    EXPECT_TRUE(QTest::qWaitFor([&] { return navigation.active().has_value(); }, 10000));
    ASSERT_EQ(workspace->documents().size(), 1);
    EXPECT_EQ(navigation.active()->documentID, workspace->documents()[0].id);
    // The title comes from the converted project node and not from the file name, "Poster".
    EXPECT_EQ(workspace->documents()[0].title, QStringLiteral("Converted"));
    // A finished import clears both the pending conversion and its sheet, so the same result
    // cannot be imported twice.
    EXPECT_FALSE(view->interchangeImport());
    EXPECT_EQ(view->interchangeReview(), nullptr);

    // Dismissing the sheet forgets the conversion.
    await(view->importPath(hosted_test::writeFile(folder.path(), QStringLiteral("Again.idml"), "x")));
    ASSERT_NE(view->interchangeReview(), nullptr);
    view->interchangeReview()->cancelButton()->click();
    // Cancelling drops the conversion, and the count stays at the one document imported before.
    EXPECT_FALSE(view->interchangeImport());
    EXPECT_EQ(workspace->documents().size(), 1);
}

// A PDF becomes a document of its pages after the review, which always asks: the
// pictures stand in for what could not be rebuilt.
TEST_F(Home, ImportsAPdfAfterReview)
{
    auto view = home();
    view->show();
    QTemporaryDir folder;
    // Two pages without a cross-reference table, which qpdf finds its way through; the
    // second page is turned and stays a picture.
    const QByteArray content = "1 0 0 rg 10 10 50 30 re f";
    // Both pages share one content stream and inherit their size from the page tree, so the
    // rotation is the only difference between them. The stream's length is taken from the content,
    // 25 bytes here, and follows when the content is changed.
    const QByteArray pdf = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                           "2 0 obj << /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 100] >> endobj\n"
                           "3 0 obj << /Type /Page /Parent 2 0 R /Contents 5 0 R >> endobj\n"
                           "4 0 obj << /Type /Page /Parent 2 0 R /Contents 5 0 R /Rotate 90 >> endobj\n"
                           "5 0 obj << /Length "
                           + QByteArray::number(content.size()) + " >> stream\n" + content
                           + "\nendstream endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
    await(view->importPath(hosted_test::writeFile(folder.path(), QStringLiteral("Flyer.pdf"), pdf)));
    EXPECT_EQ(label(*view, "HomeMessage"), QStringLiteral("Review the conversion before importing."));
    InterchangeReview* sheet = view->interchangeReview();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(view->interchangeImport());
    ASSERT_EQ(sheet->report().issues.size(), 1);
    // The same rectangle is on both pages, yet one path is counted, because the turned page is not
    // rebuilt.
    EXPECT_TRUE(sheet->report().issues.first().message.startsWith(QStringLiteral("1 editable paths")));
    EXPECT_EQ(sheet->report().counts.pages, 2);
    const QJsonObject document = view->interchangeImport()->document;
    // The picture of the first page is kept but hidden, since the rebuilt path takes its place.
    // The second page has nothing but its picture, so that one carries no hidden mark.
    EXPECT_TRUE(document.value(QStringLiteral("pdf_1_art")).toObject().value(QStringLiteral("hidden")).toBool());
    EXPECT_FALSE(document.value(QStringLiteral("pdf_2_art")).toObject().contains(QStringLiteral("hidden")));
    EXPECT_FALSE(sheet->actionButton()->isEnabled());

    sheet->confirmation()->click();
    sheet->actionButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return navigation.active().has_value(); }, 10000));
    ASSERT_EQ(workspace->documents().size(), 1);
    // This PDF carries no title, so the document is named after the file without its ending.
    EXPECT_EQ(workspace->documents()[0].title, QStringLiteral("Flyer"));
}

// Not a check: draws Home with three documents of a real server into the file that
// BREVANT_HOME_SCREENSHOT names (run with --gtest_also_run_disabled_tests).
TEST_F(Home, DISABLED_Screenshot)
{
    const QString path = qEnvironmentVariable("BREVANT_HOME_SCREENSHOT");
    // Without a target path the test stops here, before anything is made on the server.
    ASSERT_FALSE(path.isEmpty());
    const QString catalogue = make(QStringLiteral("Spring Catalogue 2027"));
    const QString menu = make(QStringLiteral("Café menu"));
    const QString poster = make(QStringLiteral("Team offsite poster"), QStringLiteral("editor"));
    await(workspace->refresh());
    auto view = home();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // The covers are set by hand, so the picture does not depend on a loader. Counts of 1, 2 and 7
    // give stacks of one, two and three sheets.
    view->setCovers({{poster, coverOf(1, QSize(420, 594))},
                     {menu, coverOf(2, QSize(594, 420))},
                     {catalogue, coverOf(7, QSize(420, 594))}});
    // Newest first makes the second tile "Café menu"; selecting it puts the selected state into
    // the picture as well.
    clickTile(*view, 1);
    QTest::qWait(50);
    ASSERT_TRUE(view->grab().save(path));
}

TEST_F(Home, ACoverRepaintsItsOwnTileAndKeepsTheSelection)
{
    // Made first and therefore older, so it is shown as tile 1, with "Second" as tile 0.
    const QString first = make(QStringLiteral("First"));
    const QString second = make(QStringLiteral("Second"));
    await(workspace->refresh());
    auto view = home();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    clickTile(*view, 1);
    ASSERT_EQ(view->selectedDocument(), first);
    const int configured = gallery(*view)->configurations();
    const WorkspacePreviews::Cover cover = coverOf(7, QSize(420, 594));
    view->setCovers({{second, cover}});
    // One cover leads to exactly one further configuration, and the selection has to survive it.
    EXPECT_EQ(gallery(*view)->configurations(), configured + 1);
    EXPECT_EQ(view->selectedDocument(), first);
    EXPECT_EQ(gallery(*view)->selectedIndex(), (GalleryIndex{0, 1}));
    ASSERT_EQ(tiles(*view)[0].id, second);
    EXPECT_EQ(tiles(*view)[0].pageCount, 7);
    EXPECT_TRUE(tiles(*view)[0].detail().startsWith(QStringLiteral("7 pages \u00B7 ")));
    // Equal cache keys mean that both images share the same data, so the tile shows the very sheet
    // it was given and not a redrawn one.
    EXPECT_EQ(gallery(*view)->shownSheets({0, 0})->value(0).cacheKey(), cover.sheets[0].cacheKey());

    // Double click opens in place; the tile menu opens in a new tab only once Home offers tabs.
    EXPECT_FALSE(gallery(*view)->menuAt({0, 0}, view.get()));
    QList<SharedLaunch> tabs;
    view->setOpenInTab([&](const SharedLaunch& launch) { tabs.append(launch); });
    // The test takes ownership of the menu. It is declared after the view and so is destroyed
    // first, which takes it off its parent before the view goes.
    std::unique_ptr<QMenu> menu(gallery(*view)->menuAt({0, 0}, view.get()));
    ASSERT_TRUE(menu);
    // The second entry is the one that opens a tab.
    menu->actions().value(1)->trigger();
    ASSERT_EQ(tabs.size(), 1);
    EXPECT_EQ(tabs[0].documentID, second);
    // The menu acted on tile 0 while tile 1 was selected, so using the menu neither needs nor
    // moves the selection.
    EXPECT_EQ(view->selectedDocument(), first);
    QTest::mouseDClick(gallery(*view)->viewport(), Qt::LeftButton, {}, gallery(*view)->tileRect({0, 0}).center());
    ASSERT_TRUE(navigation.active());
    EXPECT_EQ(navigation.active()->documentID, second);
}

TEST_F(Home, WithoutAStarterStripHomeOffersANewDocument)
{
    auto view = home();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    auto* toolbar = view->findChild<QToolBar*>(QStringLiteral("HomeToolbar"));
    QAction* create = nullptr;
    for (QAction* action : toolbar->actions())
        if (action->text() == QStringLiteral("New Document"))
            create = action;
    ASSERT_TRUE(create);
    EXPECT_TRUE(toolbar->widgetForAction(create)->isVisible()) << "the section New Document… leads to";
    const int before = int(workspace->documents().size());
    ASSERT_EQ(before, 0) << "a new account";
    create->trigger();
    // Triggering only starts the creation. Waiting for both an idle workspace and the longer list
    // avoids reading the list halfway through.
    ASSERT_TRUE(
        hosted_test::spinUntil([&] { return !workspace->busy() && workspace->documents().size() == before + 1; }));
    // A new document has a page to draw on.
    LiveClient live(hosted_test::server().liveUrl());
    ASSERT_TRUE(live.connected());
    // Connects to the server as another client would, with the session key that signing in left in
    // the key store, so the page is checked on the server's copy and not on the local model.
    live.hello(CollaborationKeys::get(hosted_test::server().base() + QStringLiteral("session")),
               workspace->documents().constFirst().id, QStringLiteral("reader"));
    const std::optional<QJsonObject> snapshot = live.take(QStringLiteral("snapshot"));
    ASSERT_TRUE(snapshot.has_value());
    // Compact output has no blanks, which the searched text relies on.
    EXPECT_TRUE(QJsonDocument(*snapshot).toJson(QJsonDocument::Compact).contains(R"("kind":"page")"));
}

TEST_F(Home, SharedLinksAndTheWayBackToTheLastDocument)
{
    const QString poster = make(QStringLiteral("Poster"));
    await(workspace->refresh());
    auto view = home();
    view->show();
    auto* toolbar = view->findChild<QToolBar*>(QStringLiteral("HomeToolbar"));
    // The action is recognised by the start of its tool tip, because the rest is the title of the
    // document. The return type is spelled out since one path returns a QAction* and the other
    // nullptr, which could not be deduced together.
    const auto back = [&]() -> QAction* {
        for (QAction* action : toolbar->actions()) {
            if (action->toolTip().startsWith(QStringLiteral("Return to")))
                return action;
        }
        return nullptr;
    };
    // A missing action and a hidden one are both accepted before a document has been opened.
    EXPECT_FALSE(back() && back()->isVisible());

    // A link that does not parse leaves the sheet up with the reason; the field keeps its text.
    view->showLinkSheet();
    auto* field = view->linkSheet()->findChild<QLineEdit*>(QStringLiteral("HomeLinkField"));
    field->setText(QStringLiteral("http://example.test/not-a-link"));
    view->linkSheet()->findChild<QPushButton*>(QStringLiteral("HomeLinkOpen"))->click();
    // The message has its resting text until the link has been dealt with, so a change of text is
    // the sign that the answer has arrived.
    ASSERT_TRUE(hosted_test::spinUntil(
        [&] { return workspace->message() != QStringLiteral("All documents save automatically."); }));
    EXPECT_TRUE(view->linkSheet()->isVisible());
    // The sheet repeats the workspace's message, so the reason is visible where the link was
    // typed.
    EXPECT_EQ(view->linkSheet()->findChild<QLabel*>(QStringLiteral("HomeLinkMessage"))->text(), workspace->message());
    EXPECT_EQ(field->text(), QStringLiteral("http://example.test/not-a-link"));
    EXPECT_FALSE(navigation.active());

    // Opening closes the sheet; back on Home the toolbar offers the way back.
    view->openDocument(poster);
    EXPECT_FALSE(view->linkSheet()->isVisible());
    // As the window does: the session from the cache, then the editor is ready.
    sessions.setConnector([](EditorModel&, const SharedLaunch& l, const std::optional<QJsonObject>&, const QString&) {
        return std::make_shared<hosted_test::FakeSession>(l);
    });
    // The model is fetched for the active launch, so it is the one whose title the way back will
    // show.
    EditorModel* model = sessions.model(*navigation.active());
    ASSERT_TRUE(model);
    // The order matters: the document is reported as open before leaving it, and going home then
    // makes it the previous one.
    navigation.didOpen(*navigation.active());
    navigation.goHome();
    ASSERT_TRUE(navigation.previous());
    ASSERT_TRUE(back());
    EXPECT_TRUE(back()->isVisible());
    EXPECT_EQ(back()->toolTip(), QStringLiteral("Return to ") + model->title());
    back()->trigger();
    ASSERT_TRUE(navigation.active());
    EXPECT_EQ(navigation.active()->documentID, poster);
}

TEST_F(Home, AnInstalledStarterStripHandsVerticalTurnsToTheDocuments)
{
    // Enough documents to overflow a view 640 high; without a scroll range the turn below would
    // prove nothing.
    for (int i = 0; i < 30; ++i)
        make(QStringLiteral("Leaflet %1").arg(i));
    await(workspace->refresh());
    QScrollArea* strip = nullptr;
    // The strip's factory is shared by all Home views, so it has to be set before this view is
    // built.
    HomeView::setStarterStrip([&](HomeView& home) {
        strip = WheelFixture::scroller(&home, QSize(3000, 90));
        strip->setFixedHeight(110);
        return strip;
    });
    // Runs on a failed ASSERT too. Otherwise the factory would stay installed for later tests and
    // still refer to this test's local variable. The view is declared later, so it is destroyed
    // before the factory is cleared.
    const auto uninstall = qScopeGuard([] { HomeView::setStarterStrip({}); });
    auto view = home();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    ASSERT_TRUE(strip);
    EXPECT_TRUE(strip->isVisible());
    // An installed strip takes the place of the button for finding a workspace.
    EXPECT_FALSE(view->findChild<QPushButton*>(QStringLiteral("HomeFindWorkspace"))->isVisible());
    QScrollBar* documents = gallery(*view)->verticalScrollBar();
    ASSERT_GT(documents->maximum(), 0);

    const QPointF at(40, 40);
    QWheelEvent turn(at, strip->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    // No wheel target is made in this test, so the view itself has to connect the strip with its
    // documents.
    QApplication::sendEvent(strip->viewport(), &turn);
    EXPECT_GT(documents->value(), 0);
    EXPECT_EQ(strip->horizontalScrollBar()->value(), 0);

    view->setDocumentView(QStringLiteral("list"));
    QScrollBar* rows = view->findChild<QTreeWidget*>(QStringLiteral("HomeList"))->verticalScrollBar();
    QCoreApplication::processEvents(); // the table lays its rows out
    ASSERT_GT(rows->maximum(), 0);
    QWheelEvent again(at, strip->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(strip->viewport(), &again);
    // The second turn has to reach the rows of the list, which shows that the target follows the
    // view's change of presentation.
    EXPECT_GT(rows->value(), 0);
}

TEST(InlineDocumentSetup, EditsTheDraftAndArrangesForItsWidth)
{
    // Declared before the form, which edits it in place, so the test can read each change from the
    // draft and the draft outlives the form.
    CustomDocumentDraft draft;
    int submits = 0;
    InlineDocumentSetup form(draft, [&] { ++submits; });
    form.resize(700, 160);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(form.isWide());
    // Fields are looked up by accessible name, so the lookup also checks the names given to
    // assistive tools. The cast on the null gives both returns the same type, which the lambda
    // needs.
    const auto field = [&](const char* name) {
        for (QLineEdit* edit : form.findChildren<QLineEdit*>())
            if (edit->accessibleName() == QLatin1StringView(name))
                return edit;
        return static_cast<QLineEdit*>(nullptr);
    };
    const auto combo = [&](const char* name) {
        for (QComboBox* box : form.findChildren<QComboBox*>())
            if (box->accessibleName() == QLatin1StringView(name))
                return box;
        return static_cast<QComboBox*>(nullptr);
    };
    QTest::keyClicks(field("Name"), QStringLiteral("Flyer"));
    EXPECT_EQ(draft.name, QStringLiteral("Flyer"));
    QTest::keyClick(field("Name"), Qt::Key_Return);
    EXPECT_EQ(submits, 1);

    QComboBox* units = combo("Units");
    units->setCurrentIndex(1);
    // Setting the index from code does not emit activated, which Qt keeps for choices by the user,
    // so the signal is sent by hand here and after the other choices.
    Q_EMIT units->activated(1);
    EXPECT_EQ(draft.unit, QStringLiteral("cm"));
    // The size stays the same and only its unit changes: 21 by 29.7 cm is the A4 sheet of 210 by
    // 297 mm.
    EXPECT_EQ(field("Width")->text(), QStringLiteral("21"));
    EXPECT_EQ(field("Height")->text(), QStringLiteral("29.7"));

    QToolButton* swap = nullptr;
    for (QToolButton* button : form.findChildren<QToolButton*>())
        if (button->accessibleName() == QLatin1StringView("Swap orientation"))
            swap = button;
    ASSERT_TRUE(swap);
    field("Width")->clear();
    // The unfinished entry is deliberate. Swapping exchanges the texts as typed, so "21," moves to
    // the height unchanged and is neither parsed nor tidied up.
    QTest::keyClicks(field("Width"), QStringLiteral("21,"));
    swap->click();
    EXPECT_EQ(draft.width, QStringLiteral("29.7"));
    EXPECT_EQ(draft.height, QStringLiteral("21,"));

    // The page count is the draft's only for a booklet; it keeps its count meanwhile.
    QComboBox* layout = combo("Layout");
    QComboBox* pages = combo("Pages");
    layout->setCurrentIndex(2);
    Q_EMIT layout->activated(2);
    EXPECT_TRUE(pages->isEnabled());
    EXPECT_EQ(pages->count(), 32);
    EXPECT_EQ(pages->currentText(), QStringLiteral("8"));
    // The index is a position in the list and not a page count: entry 3 stands for 16 pages.
    pages->setCurrentIndex(3);
    Q_EMIT pages->activated(3);
    EXPECT_EQ(draft.pages, 16);
    layout->setCurrentIndex(0);
    Q_EMIT layout->activated(0);
    EXPECT_FALSE(pages->isEnabled());
    // Outside a booklet the box shows 1 while the draft still holds 16, so the shown value must
    // not be written back. Choosing the booklet again brings the 16 back.
    EXPECT_EQ(pages->currentText(), QStringLiteral("1"));
    EXPECT_EQ(draft.pages, 16);
    layout->setCurrentIndex(2);
    Q_EMIT layout->activated(2);
    EXPECT_EQ(pages->currentText(), QStringLiteral("16"));

    // At 700 the form was wide; at 500 it has to change its arrangement. The events are processed
    // first so that the new layout is in place.
    form.resize(500, 260);
    QCoreApplication::processEvents();
    EXPECT_FALSE(form.isWide());
    // Return still submits from a field after the rearrangement, bringing the count to two.
    QTest::keyClick(field("Bleed (mm)"), Qt::Key_Return);
    EXPECT_EQ(submits, 2);
}

TEST_F(Home, TheStarterStripCreatesACustomDocumentOnItsFirstPage)
{
    HomeView::setStarterStrip([](HomeView& home) { return new WorkspaceStarters(home); });
    // Takes the strip off again however the test ends, so that other tests get a Home without one.
    const auto uninstall = qScopeGuard([] { HomeView::setStarterStrip({}); });
    auto view = home();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    auto* strip = view->findChild<WorkspaceStarters*>();
    ASSERT_TRUE(strip);
    EXPECT_TRUE(strip->isVisible());
    EXPECT_FALSE(strip->form()->isVisible());

    // Custom toggles the form and keeps what was typed.
    StarterTile* custom = nullptr;
    for (StarterTile* tile : strip->findChildren<StarterTile*>())
        if (tile->section() == WorkspaceSection::custom)
            custom = tile;
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->text(), QStringLiteral("Custom"));
    custom->click();
    EXPECT_TRUE(strip->form()->isVisible());
    EXPECT_TRUE(custom->isSelected());
    // The draft is changed directly, so this part tests the strip's own checks without going
    // through the fields.
    strip->draft().dpi = QStringLiteral("20");
    strip->submit();
    // 20 lies below the lower limit of 72, so submitting stops with a message and creates nothing.
    EXPECT_EQ(strip->error(), QStringLiteral("Enter a whole resolution from 72 to 600 ppi."));
    EXPECT_TRUE(strip->findChild<QLabel*>(QStringLiteral("StarterError"))->isVisible());
    custom->click();
    EXPECT_FALSE(strip->form()->isVisible());
    EXPECT_FALSE(strip->error()); // a category change clears it
    custom->click();
    // Closing the form hides it but keeps the draft, even with a value that was refused.
    EXPECT_EQ(strip->draft().dpi, QStringLiteral("20"));
    strip->draft().dpi = QStringLiteral("300");
    strip->draft().name = QStringLiteral("Leaflet");
    strip->draft().layout = CustomDocumentDraft::Layout::booklet;
    strip->draft().pages = 12;

    // A second submit while the first runs does nothing.
    strip->submit();
    // The strip is busy as soon as submit() returns. Its content is disabled, but a direct call
    // can still come in, so submit() has to turn the second one away itself.
    EXPECT_TRUE(strip->busy());
    EXPECT_FALSE(strip->widget()->isEnabled());
    strip->submit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigation.active().has_value(); }, 10000));
    // One document after two submits shows that the second was dropped and not queued.
    ASSERT_EQ(workspace->documents().size(), 1);
    EXPECT_EQ(workspace->documents()[0].title, QStringLiteral("Leaflet"));
    // A document made here opens on its first page, unlike one opened from the list, whose launch
    // names no page.
    EXPECT_EQ(navigation.active()->pageID, QStringLiteral("page-1"));
    EXPECT_EQ(workspace->documents()[0].pageCount, 12);

    // Every section change closes the form.
    view->setStarterCategory(WorkspaceSection::custom);
    // The section is changed through the navigation, and the strip's category has to be cleared
    // along with it.
    navigation.setSection(WorkspaceSection::documents);
    EXPECT_FALSE(view->starterCategory());
}
