// Workspace windows against the real workspace server: the opening task and its
// cancellation, the link router with two tab groups, and two windows on one document.
#include "app/CommandTable.h"
#include "app/EditorContent.h"
#include "app/HomeView.h"
#include "app/Services.h"
#include "app/DocumentGallery.h"
#include "app/WorkspaceCovers.h"
#include "app/WorkspaceTabs.h"
#include "app/WorkspaceWindow.h"
#include "canvas/CanvasView.h"
#include "core/BrevantError.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/HostedEnvironment.h"
#include "hosted/HostedSessions.h"
#include "hosted/MemoryStore.h"
#include "hosted/SessionFakes.h"
#include "hosted/SignInGate.h"
#include "hosted/LiveConnection.h"
#include "hosted/WorkspaceModel.h"
#include "model/DrawingGesture.h"
#include "model/EditorModel.h"
#include "sanitize/Sanitizers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace brevant;
using hosted_test::await;
using hosted_test::spinUntil;

namespace {

QString uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QString appLink(const QString& document, const QString& page = {})
{
    QString link = QStringLiteral("brevant://open?doc=") + document;
    if (!page.isEmpty())
        link += QStringLiteral("&page=") + page;
    return link;
}

// A signed-in workspace, a session cache whose sessions are real live connections,
// and a router of its own that the navigations use to find other windows.
class Workspaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        CollaborationKeys::useStore(store);
        workspace = hosted_test::signedInWorkspace(QStringLiteral("Noor"));
        ASSERT_FALSE(workspace->userID().isEmpty());
        sessions = makeSessions();
        router = std::make_unique<DocumentHandoffRouter>(*sessions);
        router->setAlert(
            [this](const QString& message, const QString& detail) { alerts.append(message + u' ' + detail); });
        WorkspaceNavigation::setActivator([this](const SharedLaunch& launch, const WorkspaceNavigation* excluding) {
            return router->activate(launch, excluding);
        });
    }
    void TearDown() override
    {
        QList<QPointer<QWidget>> windows;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<WorkspaceTabGroup*>(widget) || qobject_cast<WorkspaceWindow*>(widget))
                windows.append(widget);
        for (const QPointer<QWidget>& widget : windows)
            delete widget.data();
        WorkspaceNavigation::setActivator({});
        router.reset();
        QCoreApplication::processEvents();
        CollaborationKeys::useStore(std::make_shared<MemoryStore>());
    }
    std::unique_ptr<HostedSessions> makeSessions()
    {
        auto made = std::make_unique<HostedSessions>([this] { return workspace->userID(); });
        made->setConnector([](EditorModel& model, const SharedLaunch& launch, const std::optional<QJsonObject>& seed,
                              const QString& account) {
            return std::shared_ptr<SessionConnection>(LiveConnection::forDocument(&model, launch, seed, account));
        });
        return made;
    }
    SharedLaunch createDocument()
    {
        const QJsonObject table{
            {QStringLiteral("project"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("project")},
                                                    {QStringLiteral("title"), QStringLiteral("Poster")}}},
            {QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                               {QStringLiteral("name"), QStringLiteral("Page 1")},
                                               {QStringLiteral("order"), 0},
                                               {QStringLiteral("width"), 420},
                                               {QStringLiteral("height"), 594},
                                               {QStringLiteral("fill"), QStringLiteral("#FFFFFF")}}}};
        const std::optional<SharedLaunch> launch = await(workspace->create(QStringLiteral("blank"), table));
        EXPECT_TRUE(launch.has_value());
        return launch.value_or(SharedLaunch::make(workspace->server(), uuid(), uuid()));
    }
    WorkspaceWindow* window(std::optional<SharedLaunch> launch = std::nullopt)
    {
        auto* made = new WorkspaceWindow(std::move(launch), WorkspaceSection::home, *workspace, *sessions);
        made->resize(1200, 800);
        made->show();
        return made;
    }
    WorkspaceWindow* tabGroup(const WorkspaceTabRequest& request = {})
    {
        return WorkspaceTabGroup::open(request, *router, *workspace, *sessions, nullptr);
    }
    static bool showsEditor(const WorkspaceWindow* window) { return window->shownModel() != nullptr; }
    static bool opening(const WorkspaceWindow* window)
    {
        return window->openingView()->isVisible() && window->error().isEmpty();
    }

    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::unique_ptr<WorkspaceModel> workspace;
    std::unique_ptr<HostedSessions> sessions;
    std::unique_ptr<DocumentHandoffRouter> router;
    QStringList alerts;
};

} // namespace

// The opening task -----------------------------------------------------------------------------

TEST_F(Workspaces, ADocumentOpensAfterItsAuthorisationAndReopensAtOnceWhileCached)
{
    const SharedLaunch launch = createDocument();
    WorkspaceWindow* shown = window();
    ASSERT_TRUE(shown->gate()->showsContent());
    EXPECT_EQ(shown->home()->isVisible(), true);

    shown->navigation().open(launch);
    EXPECT_TRUE(opening(shown)) << "Opening document… until the server authorised it";
    EXPECT_EQ(sessions->count(), 0);
    ASSERT_TRUE(spinUntil([&] { return showsEditor(shown); }));
    EXPECT_EQ(shown->shownModel(), sessions->cached(launch));
    EXPECT_TRUE(shown->navigation().canResume(launch));

    shown->navigation().goHome();
    EXPECT_TRUE(shown->home()->isVisible());
    EXPECT_FALSE(shown->editor() && shown->editor()->isVisible());
    shown->navigation().open(launch);
    EXPECT_TRUE(showsEditor(shown)) << "a cached, authorised document needs no opening view";
}

TEST_F(Workspaces, AnAbandonedOpeningPublishesNothing)
{
    const SharedLaunch first = createDocument();
    const SharedLaunch second = createDocument();
    WorkspaceWindow* shown = window();

    // Back to Home before the answer: the late success opens nothing.
    shown->navigation().open(first);
    QTest::mouseClick(shown->backHomeButton(), Qt::LeftButton);
    EXPECT_FALSE(shown->navigation().active());
    QTest::qWait(600);
    EXPECT_EQ(sessions->count(), 0);
    EXPECT_TRUE(shown->home()->isVisible());

    // Another document before the answer: only that one is opened.
    shown->navigation().open(first);
    shown->navigation().open(second);
    ASSERT_TRUE(spinUntil([&] { return showsEditor(shown); }));
    QTest::qWait(300);
    EXPECT_EQ(sessions->keys(), QStringList{HostedSessions::documentKey(second)});
    EXPECT_EQ(shown->shownModel(), sessions->cached(second));

    // A new sign-in generation drops the answer of a task that waited across it.
    shown->navigation().goHome();
    shown->navigation().open(first);
    workspace->requireSignIn();
    QTest::qWait(600);
    EXPECT_EQ(sessions->cached(first), nullptr);
    EXPECT_FALSE(shown->navigation().active()) << "signing out goes to a fresh Home";
}

TEST_F(Workspaces, AFailedOpeningShowsItsReasonAndTriesAgain)
{
    const SharedLaunch missing = SharedLaunch::make(workspace->server(), uuid(), uuid());
    WorkspaceWindow* shown = window();
    shown->navigation().open(missing);
    ASSERT_TRUE(spinUntil([&] { return !shown->error().isEmpty(); }));
    EXPECT_TRUE(shown->tryAgainButton()->isVisible());
    const int tasks = shown->openingTasks();

    QTest::mouseClick(shown->tryAgainButton(), Qt::LeftButton);
    EXPECT_EQ(shown->openingTasks(), tasks + 1);
    EXPECT_TRUE(opening(shown)) << "the progress comes back while it tries again";
    ASSERT_TRUE(spinUntil([&] { return !shown->error().isEmpty(); }));

    // A failure for a document the window left shows nothing.
    const SharedLaunch other = SharedLaunch::make(workspace->server(), uuid(), uuid());
    shown->navigation().open(other);
    shown->navigation().goHome();
    QTest::qWait(600);
    EXPECT_TRUE(shown->error().isEmpty());
    EXPECT_TRUE(shown->home()->isVisible());
}

TEST_F(Workspaces, ALinkTakenWhileTheAccountIsCheckedOpensOnceItIsKnown)
{
    const SharedLaunch launch = createDocument();
    // The same stored session, on a workspace that has not checked it yet (a new start).
    const QString base = hosted_test::server().base();
    const QString account = base + QStringLiteral("session");
    WorkspaceModel starting([account] { return CollaborationKeys::get(account); }, [] {},
                            [base](QString path, QString method, QString token, std::optional<QJsonObject> body,
                                   std::shared_ptr<Cancellation> cancellation) {
                                return CollaborationAPI::request(base, std::move(path), std::move(method),
                                                                 std::move(token), std::move(body),
                                                                 std::move(cancellation));
                            },
                            base);
    ASSERT_TRUE(starting.userID().isEmpty());
    HostedSessions own([&starting] { return starting.userID(); });
    WorkspaceWindow shown(launch, WorkspaceSection::home, starting, own);
    shown.show();
    EXPECT_EQ(shown.openingTasks(), 0) << "nothing is authorised behind the gate";
    ASSERT_TRUE(spinUntil([&] { return showsEditor(&shown); }));
    EXPECT_TRUE(shown.error().isEmpty());
    EXPECT_EQ(shown.openingTasks(), 1);
}

// The router and tab groups --------------------------------------------------------------------

TEST_F(Workspaces, LinksWaitForTheFirstWindowAndOpenInOrder)
{
    const QString a = uuid();
    const QString b = uuid();
    router->open(appLink(a));
    router->open(appLink(b));
    EXPECT_EQ(router->pending().size(), 2);
    EXPECT_TRUE(router->windows().isEmpty());

    WorkspaceWindow* first = tabGroup();
    ASSERT_TRUE(spinUntil([&] { return router->pending().isEmpty(); }));
    WorkspaceTabGroup* group = WorkspaceTabGroup::of(first);
    // The first link opens in the window showing Home, the second in a new tab beside it.
    ASSERT_EQ(group->count(), 2);
    EXPECT_EQ(group->tab(0)->navigation().active()->documentID, a);
    EXPECT_EQ(group->tab(1)->navigation().active()->documentID, b);
    EXPECT_EQ(group->current(), group->tab(1));
    EXPECT_TRUE(group->tabBar()->isVisible());
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();

    // A link for a shown document brings its tab forward instead of opening it again,
    // and still stores its key.
    router->open(appLink(a) + QStringLiteral("#key=secret"));
    EXPECT_EQ(group->count(), 2);
    EXPECT_EQ(group->current(), group->tab(0));
    EXPECT_EQ(CollaborationKeys::get(workspace->server() + a), QStringLiteral("secret"));

    // Links naming no document of this workspace are refused with one alert.
    router->open(QStringLiteral("brevant://open?doc=not-a-uuid"));
    router->open(QStringLiteral("brevant://close?doc=") + a);
    EXPECT_EQ(alerts.size(), 2);
    EXPECT_EQ(group->count(), 2);
}

TEST_F(Workspaces, NewTabsJoinTheirSourceAndActivateFindsTheDocumentInAnotherGroup)
{
    WorkspaceWindow* left = tabGroup();
    ASSERT_TRUE(spinUntil([&] { return router->canMakeWindow(); }));
    // A request without a source window opens a second tab group.
    WorkspaceWindow* right = tabGroup();
    WorkspaceTabGroup* leftGroup = WorkspaceTabGroup::of(left);
    WorkspaceTabGroup* rightGroup = WorkspaceTabGroup::of(right);
    ASSERT_NE(leftGroup, rightGroup);

    const SharedLaunch shown = SharedLaunch::make(workspace->server(), uuid(), uuid());
    left->navigation().open(shown);

    // From the right window, the document shown on the left brings the left forward.
    router->newTab(shown, WorkspaceSection::home, &right->navigation());
    EXPECT_EQ(rightGroup->count(), 1);
    EXPECT_EQ(router->front(), left);
    EXPECT_FALSE(router->activate(shown, &left->navigation())) << "never the excluded window";
    SharedLaunch elsewhere = shown;
    elsewhere.server = hosted_test::otherBase1();
    EXPECT_FALSE(router->activate(elsewhere)) << "the document key includes the server";

    // Going to another page of it through activation opens that page in the window.
    SharedLaunch paged = shown;
    paged.pageID = QStringLiteral("p2");
    EXPECT_TRUE(router->activate(paged, &right->navigation()));
    EXPECT_EQ(left->navigation().active()->pageID, std::optional<QString>(QStringLiteral("p2")));

    // A new tab asked for by the right window joins the right group; New Tab adds Home.
    const SharedLaunch fresh = SharedLaunch::make(workspace->server(), uuid(), uuid());
    router->newTab(fresh, WorkspaceSection::documents, &right->navigation());
    ASSERT_EQ(rightGroup->count(), 2);
    EXPECT_EQ(rightGroup->tab(1)->navigation().active(), std::optional<SharedLaunch>(fresh));
    rightGroup->newTab();
    ASSERT_EQ(rightGroup->count(), 3);
    EXPECT_FALSE(rightGroup->tab(2)->navigation().active());
    EXPECT_EQ(leftGroup->count(), 1);

    // A closed tab leaves the registry.
    rightGroup->closeTab(1);
    EXPECT_FALSE(router->activate(fresh));
    EXPECT_EQ(router->windows().size(), 3);
}

TEST_F(Workspaces, NewDocumentAndOpenSwitchHomeInPlaceAndOpenATabBesideADocument)
{
    // Before any window can open tabs, the File commands do nothing.
    WorkspaceTabGroup* waiting = WorkspaceTabGroup::of(tabGroup());
    waiting->commands()->action(QStringLiteral("file.newTab"))->trigger();
    EXPECT_EQ(waiting->count(), 1);
    ASSERT_TRUE(spinUntil([&] { return router->canMakeWindow(); }));
    delete waiting;

    WorkspaceWindow* home = tabGroup();
    WorkspaceTabGroup* group = WorkspaceTabGroup::of(home);
    group->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(group));
    ASSERT_TRUE(spinUntil([&] { return router->canMakeWindow(); }));

    // Home in the window: the keys switch the section of the same window.
    QTest::keyClick(group, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(home->navigation().section(), WorkspaceSection::documents);
    QTest::keyClick(group, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(home->navigation().section(), WorkspaceSection::home);
    EXPECT_EQ(group->count(), 1);

    // A document in the window: it keeps its document, and Home opens in a new tab.
    const SharedLaunch shown = SharedLaunch::make(workspace->server(), uuid(), uuid());
    home->navigation().open(shown);
    QTest::keyClick(group, Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(group->count(), 2);
    EXPECT_EQ(home->navigation().active(), std::optional<SharedLaunch>(shown));
    EXPECT_FALSE(group->tab(1)->navigation().active());
    EXPECT_EQ(group->tab(1)->navigation().section(), WorkspaceSection::documents);
    EXPECT_EQ(group->current(), group->tab(1));

    // The new tab is on Home, so "New Document…" stays in it; "New Tab" opens another.
    QTest::keyClick(group, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(group->count(), 2);
    EXPECT_EQ(group->tab(1)->navigation().section(), WorkspaceSection::home);
    QTest::keyClick(group, Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(group->count(), 3);

    // All three stand in the one table, so the shortcut list names them.
    QStringList listed;
    for (const CommandTable::Shortcut& shortcut : CommandTable::shortcuts())
        if (shortcut.menu == QStringLiteral("File"))
            listed.append(shortcut.title + u' ' + shortcut.keys.toString());
    for (const char* expected : {"New Document… Ctrl+N", "New Tab Ctrl+T", "Open… Ctrl+O"})
        EXPECT_TRUE(listed.contains(QString::fromUtf8(expected))) << expected;
    QMenu* file = group->commands()->menu(QStringLiteral("File"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->actions().value(0)->text(), QStringLiteral("New Document…"));
    int tabs = 0;
    for (QAction* action : file->actions())
        tabs += action->text() == QStringLiteral("New Tab");
    EXPECT_EQ(tabs, 1);
}

TEST_F(Workspaces, ANewDocumentOpensWithItsFirstPageFittedNotAllPages)
{
    // Two pages side by side: fitting all of them would zoom out further than page-1 alone.
    QJsonObject table;
    for (int index = 0; index < 2; ++index)
        table.insert(QStringLiteral("page-%1").arg(index + 1),
                     QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                 {QStringLiteral("name"), QStringLiteral("Page %1").arg(index + 1)},
                                 {QStringLiteral("order"), index},
                                 {QStringLiteral("width"), 420},
                                 {QStringLiteral("height"), 594}});
    const std::optional<SharedLaunch> launch = await(workspace->create(QStringLiteral("blank"), table));
    ASSERT_TRUE(launch);
    EXPECT_TRUE(launch->newDocument);
    // A window made for the launch that is shown only once the document has arrived, as
    // a new tab is: the canvas gets its size after the page was chosen.
    auto* shown = new WorkspaceWindow(*launch, WorkspaceSection::home, *workspace, *sessions);
    shown->resize(1200, 800);
    ASSERT_TRUE(spinUntil([&] { return showsEditor(shown) && !shown->shownModel()->canvasPages().isEmpty(); }));
    QTest::qWait(200);
    shown->show();
    ASSERT_TRUE(spinUntil([&] { return shown->editor()->canvas()->stillFramesShown() > 0; }));
    EditorModel* model = shown->shownModel();
    CanvasView* canvas = shown->editor()->canvas();
    EXPECT_EQ(model->pageID(), QStringLiteral("page-1"));
    QCoreApplication::processEvents();
    const double opened = canvas->zoom();

    model->setFitAllRequest(model->fitAllRequest() + 1);
    ASSERT_TRUE(spinUntil([&] { return canvas->zoom() != opened; }));
    EXPECT_LT(canvas->zoom(), opened) << "all pages need a smaller zoom than the page fitted on opening";
    model->setFitRequest(model->fitRequest() + 1);
    ASSERT_TRUE(spinUntil([&] { return std::abs(canvas->zoom() - opened) < 1e-9; }))
        << "the opening zoom is the first page's fit";
}

TEST_F(Workspaces, AShowRequestBringsTheFrontWindowForward)
{
    EXPECT_FALSE(router->showFront()) << "no window: the caller opens one";
    WorkspaceWindow* first = tabGroup();
    WorkspaceWindow* second = tabGroup();
    ASSERT_TRUE(spinUntil([&] { return router->front() == second; }));
    WorkspaceTabGroup::of(first)->bringForward(first);
    WorkspaceTabGroup::of(second)->showMinimized();
    ASSERT_TRUE(router->showFront());
    EXPECT_EQ(router->front(), first);
    EXPECT_EQ(router->windows().size(), 2) << "no second Home";
}

// End to end -------------------------------------------------------------------------------------

TEST_F(Workspaces, SignInThenARectangleDrawnInOneWindowAppearsInTheOther)
{
    // Signed out: the window shows the sign-in screen, and the test approves its code.
    CollaborationKeys::remove(hosted_test::server().base() + QStringLiteral("session"));
    workspace->requireSignIn();
    workspace->setPollInterval(std::chrono::milliseconds(1100));
    workspace->setOpenBrowser([](const QUrl&) {});
    WorkspaceWindow* one = tabGroup();
    ASSERT_TRUE(spinUntil([&] { return !one->gate()->showsContent() && workspace->userID().isEmpty(); }));
    EXPECT_EQ(one->window()->windowTitle(), QStringLiteral("Sign In — Vesk"));
    auto* signIn = one->gate()->findChild<QPushButton*>(QStringLiteral("Continue in Browser"));
    ASSERT_TRUE(signIn);
    ASSERT_TRUE(spinUntil([&] { return signIn->isVisible(); }));
    QTest::mouseClick(signIn, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !workspace->pairingCode().isEmpty(); }));
    ASSERT_EQ(hosted_test::server().approve(workspace->pairingCode(), QStringLiteral("Ilse")), 200);
    ASSERT_TRUE(spinUntil([&] { return one->gate()->showsContent(); }, 15000));
    EXPECT_TRUE(one->home()->isVisible());

    // The document, in this window and in a window of another session cache (another
    // device of the same account), so that the two meet only through the server.
    const SharedLaunch launch = createDocument();
    one->navigation().open(launch);
    auto otherSessions = makeSessions();
    // The editors report their documents' visibility to the caches, as at start-up.
    const EditorConnections installed = EditorConnections::installed();
    const auto restore = qScopeGuard([installed] { EditorConnections::install(installed); });
    EditorConnections hooks = installed;
    hooks.sessionVisibility = [&](const SharedLaunch& shownLaunch, bool visible) {
        for (HostedSessions* cache : {sessions.get(), otherSessions.get()})
            if (cache->cached(shownLaunch))
                cache->visibility(shownLaunch, visible);
    };
    EditorConnections::install(hooks);
    auto* two = new WorkspaceWindow(launch, WorkspaceSection::home, *workspace, *otherSessions);
    two->resize(1200, 800);
    two->show();
    ASSERT_TRUE(spinUntil([&] { return showsEditor(one) && showsEditor(two); }));
    EditorModel* drawing = one->shownModel();
    EditorModel* watching = two->shownModel();
    ASSERT_NE(drawing, watching);
    ASSERT_TRUE(spinUntil([&] { return !drawing->readOnly() && !watching->readOnly(); }));
    EXPECT_EQ(one->window()->windowTitle(), drawing->title() + QStringLiteral(" — Vesk"));

    DrawingGesture rectangle;
    rectangle.tool = EditorTool::rect;
    rectangle.pageID = QStringLiteral("p1");
    rectangle.start = {40, 50};
    rectangle.current = {240, 170};
    const std::optional<QString> id = drawing->insertDrawing(rectangle, 1);
    ASSERT_TRUE(id.has_value());
    ASSERT_TRUE(spinUntil([&] { return watching->document().contains(*id); }));
    const QJsonObject seen = watching->document().value(*id).toObject();
    EXPECT_EQ(seen.value(QStringLiteral("kind")).toString(), QStringLiteral("rect"));
    EXPECT_EQ(seen.value(QStringLiteral("page")).toString(), QStringLiteral("p1"));
    EXPECT_EQ(seen.value(QStringLiteral("width")).toDouble(),
              drawing->document().value(*id).toObject().value(QStringLiteral("width")).toDouble());

    // A minimised window's document is no longer followed by its connection.
    auto* connection = dynamic_cast<LiveConnection*>(drawing->live().get());
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->visible());
    WorkspaceTabGroup::of(one)->showMinimized();
    EXPECT_TRUE(spinUntil([&] { return !connection->visible(); }, 3000));
    WorkspaceTabGroup::of(one)->showNormal();
    EXPECT_TRUE(spinUntil([&] { return connection->visible(); }, 3000));
    delete two;
}

// Covers -----------------------------------------------------------------------------------------

TEST_F(Workspaces, HomeShowsTheRenderedCoversOfTheWorkspacesDocuments)
{
    const auto page = [](int order, int width, int height, bool deleted) {
        return QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                           {QStringLiteral("order"), order},
                           {QStringLiteral("width"), width},
                           {QStringLiteral("height"), height},
                           {QStringLiteral("fill"), QStringLiteral("#FF0000")},
                           {QStringLiteral("deleted"), deleted}};
    };
    const QJsonObject table{{QStringLiteral("p1"), page(0, 210, 297, false)},
                            {QStringLiteral("p2"), page(1, 300, 150, false)},
                            {QStringLiteral("p3"), page(2, 100, 100, true)}};
    const std::optional<SharedLaunch> launch = await(workspace->create(QStringLiteral("blank"), table));
    ASSERT_TRUE(launch);
    const QString id = launch->documentID;
    WorkspaceWindow* shown = window();
    ASSERT_TRUE(spinUntil([&] { return shown->previews()->versions().contains(id); }));

    const WorkspacePreviews::Cover cover = shown->previews()->covers().value(id);
    EXPECT_EQ(cover.pageCount, 2);
    ASSERT_EQ(cover.sheets.size(), 2);
    EXPECT_EQ(cover.sheets[0].size(), QSize(340, 480));
    EXPECT_EQ(cover.sheets[1].size(), QSize(256, 128));
    EXPECT_EQ(cover.sheets[0].pixelColor(170, 240), QColor(Qt::red));
    auto* gallery = shown->home()->findChild<DocumentGallery*>(QStringLiteral("HomeGallery"));
    ASSERT_TRUE(gallery);
    ASSERT_TRUE(spinUntil([&] {
        const std::optional<GalleryIndex> at = gallery->pathFor(id);
        return at && gallery->entry(*at)->sheets.size() == 2;
    }));
    EXPECT_EQ(gallery->entry(*gallery->pathFor(id))->pageCount, 2);

    // Ids reach a request path only in their strict form.
    const WorkspacePreviews::Snapshot snapshot = WorkspaceCovers::snapshot(*workspace);
    EXPECT_EQ(await(snapshot(id)).value(QStringLiteral("document")).toObject(), table);
    for (const QString& bad : {id.toUpper(), QStringLiteral("../session"), id + QStringLiteral("?x")})
        EXPECT_THROW(await(snapshot(bad)), BrevantError) << bad.toStdString();
}

// Soak -------------------------------------------------------------------------------------------

namespace {

// Threads of this process whose name starts with the prefix (Linux keeps 15 characters).
int threadsNamed(const QByteArray& prefix)
{
    int count = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith(prefix))
            ++count;
    }
    return count;
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

TEST_F(Workspaces, ThreeHundredHandoffsLeaveTheCacheSizeOfSessionsAndTheirThreads)
{
    // Sessions whose connections are settled at once: the trim, not the live sync, is
    // under test here.
    sessions->setConnector(
        [](EditorModel& model, const SharedLaunch& launch, const std::optional<QJsonObject>&, const QString&) {
            hosted_test::answerCleanQueue(model);
            return std::make_shared<hosted_test::FakeSession>(launch);
        });
    // The editors report their documents' visibility to the cache, as at start-up.
    const EditorConnections installed = EditorConnections::installed();
    const auto restore = qScopeGuard([installed] { EditorConnections::install(installed); });
    EditorConnections hooks = installed;
    hooks.sessionVisibility = [this](const SharedLaunch& launch, bool visible) {
        sessions->visibility(launch, visible);
    };
    EditorConnections::install(hooks);

    constexpr int handoffs = 300, warm = 2 * HostedSessions::trimLimit;
    QList<SharedLaunch> launches;
    for (int i = 0; i < handoffs; ++i)
        launches.append(createDocument());
    WorkspaceWindow* first = tabGroup();
    ASSERT_TRUE(spinUntil([&] { return router->canMakeWindow(); }));
    WorkspaceTabGroup* group = WorkspaceTabGroup::of(first);

    const QByteArray ours("com.brevant.");
    int warmThreads = 0;
    qint64 warmMemory = 0;
    for (int i = 0; i < handoffs; ++i) {
        router->open(appLink(launches[i].documentID));
        ASSERT_TRUE(spinUntil([&] {
            const WorkspaceWindow* shown = group->current();
            return shown && shown->shownModel() && shown->navigation().active() == launches[i];
        })) << "handoff "
            << i << ": " << alerts.join(u'\n').toStdString();
        ASSERT_LE(sessions->count(), HostedSessions::trimLimit) << "handoff " << i;
        if (i + 1 == warm) {
            QTest::qWait(100);
            warmThreads = threadsNamed(ours);
            warmMemory = residentKiB();
        }
    }
    EXPECT_EQ(group->count(), handoffs) << "every handoff opens a tab";
    QTest::qWait(100);
    // Hidden tabs whose sessions went keep no editor, canvas or thread of theirs.
    EXPECT_LE(threadsNamed(ours), warmThreads) << "threads named com.brevant.*";
    int editors = 0;
    for (int i = 0; i < group->count(); ++i)
        editors += group->tab(i)->editor() != nullptr;
    EXPECT_LE(editors, HostedSessions::trimLimit);
    // What stays is the open tabs' own widgets: well under 1 MiB each. Under the sanitizers
    // the resident size also holds the quarantine of freed blocks, and leaks are the leak
    // checker's to find.
    if (!test::kSanitizers) {
        EXPECT_LT(residentKiB() - warmMemory, (handoffs - warm) * 1024)
            << "KiB over the level after " << warm << " handoffs";
    }

    // A tab whose session went opens its document again when it is shown.
    WorkspaceWindow* oldest = group->tab(0);
    group->bringForward(oldest);
    EXPECT_TRUE(
        spinUntil([&] { return oldest->shownModel() && oldest->shownModel() == sessions->cached(launches[0]); }));
}

TEST_F(Workspaces, OpenSourceBringsItsWindowForwardOrOpensOneTabBesideTheKeyWindow)
{
    WorkspaceWindow* left = tabGroup();
    ASSERT_TRUE(spinUntil([&] { return router->canMakeWindow(); }));
    WorkspaceWindow* right = tabGroup();
    WorkspaceTabGroup* leftGroup = WorkspaceTabGroup::of(left);
    WorkspaceTabGroup* rightGroup = WorkspaceTabGroup::of(right);
    const SharedLaunch shown = SharedLaunch::make(workspace->server(), uuid(), uuid());
    left->navigation().open(shown);
    QApplication::setActiveWindow(rightGroup);

    // The source already shown on the left: that window comes forward, no tab opens.
    SharedLaunch source{shown.server, shown.documentID, shown.documentID};
    openLinkedSource(*router, source);
    EXPECT_TRUE(spinUntil([&] { return QApplication::activeWindow() == leftGroup; }));
    EXPECT_EQ(leftGroup->count(), 1);
    EXPECT_EQ(rightGroup->count(), 1);

    // Another source: one new tab beside the key window.
    QApplication::setActiveWindow(rightGroup);
    const QString other = uuid();
    openLinkedSource(*router, SharedLaunch{workspace->server(), other, other});
    ASSERT_EQ(rightGroup->count(), 2);
    EXPECT_EQ(rightGroup->tab(1)->navigation().active()->documentID, other);
    EXPECT_EQ(leftGroup->count(), 1);
}
