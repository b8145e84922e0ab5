/*
 * Routes requests for documents to tabs, and holds the tabs in top-level windows with a tab bar
 * and menus. The router lists the live workspace windows; a link or a new-tab request first looks
 * there for a tab showing the document, and otherwise goes to the window factory, which is
 * installed once a first window has appeared. Links that arrive earlier wait in a queue. Each
 * group keeps its window list, tab bar and page stack in step, and rebuilds menus and titles when
 * the shown tab or its model changes. A window is registered with the router when its tab is added
 * and taken out before it is deleted.
 */
#include "app/WorkspaceTabs.h"

#include "app/CommandTable.h"
#include "app/EditorContent.h"
#include "app/HomeView.h"
#include "app/Updates.h"
#include "app/WorkspaceWindow.h"
#include "core/BrevantError.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/DocumentLinks.h"
#include "hosted/HostedSessions.h"
#include "hosted/PendingHandoff.h"
#include "hosted/SessionServices.h"
#include "hosted/SignInGate.h"
#include "hosted/WorkspaceModel.h"
#include "model/EditorModel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace brevant {

namespace {

const QString kLinkFailure = QStringLiteral("Couldn’t open Vesk link");

} // namespace

// Router ------------------------------------------------------------------------------------

DocumentHandoffRouter::DocumentHandoffRouter(HostedSessions& sessions, QObject* parent)
    : QObject(parent), m_sessions(sessions), m_alert([](const QString& message, const QString& detail) {
          // The message serves as both title and text. exec() holds the caller until the box is
          // dismissed.
          QMessageBox alert(QMessageBox::Warning, message, message, QMessageBox::Ok, QApplication::activeWindow());
          alert.setInformativeText(detail);
          alert.exec();
      })
{
}

DocumentHandoffRouter::~DocumentHandoffRouter() = default;

DocumentHandoffRouter& DocumentHandoffRouter::shared()
{
    // Made once and never deleted, so the pointer captured by the activator stays valid to the end
    // of the process. Until the first call no activator is installed from here, and navigations
    // find no other window.
    static DocumentHandoffRouter* router = [] {
        auto* made = new DocumentHandoffRouter(HostedSessions::shared());
        WorkspaceNavigation::setActivator([made](const SharedLaunch& launch, const WorkspaceNavigation* excluding) {
            return made->activate(launch, excluding);
        });
        return made;
    }();
    return *router;
}

void DocumentHandoffRouter::setMakeWindow(MakeWindow make)
{
    // An empty factory puts the router back to queueing links.
    m_makeWindow = std::move(make);
    if (!m_makeWindow)
        return;
    // The queue is emptied before the links are opened, so open() can never add to the list being
    // walked, and a later call, made for each window that appears, does not open them again.
    const QStringList waiting = std::exchange(m_pending, {});
    for (const QString& link : waiting)
        open(link);
}

void DocumentHandoffRouter::open(const QString& link)
{
    if (!m_makeWindow) {
        m_pending.append(link);
        return;
    }
    // Only links to the production workspace naming a document may come from outside.
    const std::optional<SharedLaunch::Link> accepted = acceptedAppLink(link);
    if (!accepted) {
        // parseAppURL is called only for the reason in its exception. A link that parses and is
        // still not accepted gets this general text.
        QString detail = QStringLiteral("The link doesn’t name a document of this workspace.");
        try {
            parseAppURL(QUrl(link));
        } catch (const BrevantError& error) {
            detail = error.message();
        }
        m_alert(kLinkFailure, detail);
        return;
    }
    const SharedLaunch& launch = accepted->launch;
    // The key is stored before the document is shown. If that fails the link ends here, and no tab
    // opens for a document whose key was lost.
    if (!accepted->key.isEmpty()) {
        try {
            CollaborationKeys::set(accepted->key, HostedSessions::documentKey(launch));
        } catch (const BrevantError& error) {
            m_alert(kLinkFailure, error.message());
            return;
        }
    }
    WorkspaceWindow* front = this->front();
    // A front window on Home is reused. One that shows a document keeps it, and the link gets its
    // own tab.
    if (!front || front->navigation().active())
        newTab(launch, WorkspaceSection::home);
    else
        front->navigation().open(launch);
    // Asked again, because the calls above may have made another window the front one.
    if (WorkspaceWindow* shown = this->front())
        if (WorkspaceTabGroup* group = WorkspaceTabGroup::of(shown)) {
            group->raise();
            group->activateWindow();
        }
}

void DocumentHandoffRouter::newTab(const std::optional<SharedLaunch>& launch, WorkspaceSection section,
                                   const WorkspaceNavigation* from)
{
    // No window is excluded here, so a document already shown in the requesting tab is brought
    // forward as well instead of opening twice.
    if (launch && activate(*launch))
        return;
    if (!m_makeWindow)
        return;
    WorkspaceTabRequest request;
    request.launch = launch;
    // The request carries only this distinction: any section other than documents starts the tab
    // on Home.
    request.documents = section == WorkspaceSection::documents;
    // The source decides which group gets the tab. Without a given window the front one is used,
    // and without either the tab starts a group of its own.
    if (from)
        request.source = from->windowID();
    else if (WorkspaceWindow* front = this->front())
        request.source = front->navigation().windowID();
    m_makeWindow(request);
}

bool DocumentHandoffRouter::activate(const SharedLaunch& launch, const WorkspaceNavigation* excluding)
{
    // Documents are matched by key, so a launch for another page of the same document still finds
    // its tab.
    const QString key = HostedSessions::documentKey(launch);
    for (WorkspaceWindow* window : windows()) {
        WorkspaceNavigation& navigation = window->navigation();
        if (&navigation == excluding || !navigation.active()
            || HostedSessions::documentKey(*navigation.active()) != key)
            continue;
        // A launch without a page only brings the tab forward and leaves its page as it is. With a
        // page, a tab that already has this very launch hands it to its live editor; otherwise the
        // navigation takes it. That cannot come back here, because open() asks the activator only
        // when the document differs.
        if (launch.pageID) {
            EditorModel* model = m_sessions.cached(launch);
            if (navigation.active() == launch && model) {
                setPendingHandoff(*model, std::make_shared<const SharedLaunch>(launch));
                applyPendingHandoff(*model);
            } else {
                navigation.open(launch);
            }
        }
        if (WorkspaceTabGroup* group = WorkspaceTabGroup::of(window))
            group->bringForward(window);
        return true;
    }
    return false;
}

void DocumentHandoffRouter::add(WorkspaceWindow* window)
{
    if (!m_windows.contains(window))
        m_windows.append(window);
}

void DocumentHandoffRouter::remove(WorkspaceWindow* window) { m_windows.removeAll(window); }

QList<WorkspaceWindow*> DocumentHandoffRouter::windows() const
{
    // A separate list without the deleted windows, so callers can add or remove windows while they
    // walk it.
    QList<WorkspaceWindow*> alive;
    for (const QPointer<WorkspaceWindow>& window : m_windows)
        if (window)
            alive.append(window);
    return alive;
}

WorkspaceWindow* DocumentHandoffRouter::window(const QUuid& windowID) const
{
    for (WorkspaceWindow* window : windows())
        if (window->navigation().windowID() == windowID)
            return window;
    return nullptr;
}

WorkspaceWindow* DocumentHandoffRouter::front() const
{
    // A dialog or no window of ours may be active; the group noted last then stands in. Its shown
    // tab counts only while registered, which rules out the tabs of a group that is closing.
    WorkspaceTabGroup* group = qobject_cast<WorkspaceTabGroup*>(QApplication::activeWindow());
    if (!group)
        group = m_lastActive;
    WorkspaceWindow* shown = group ? group->current() : nullptr;
    return shown && m_windows.contains(shown) ? shown : nullptr;
}

bool DocumentHandoffRouter::showFront()
{
    WorkspaceWindow* shown = front();
    // With no front window the oldest live one is taken. With none at all value(0) is null, of()
    // returns null for it, and the result is false.
    if (!shown)
        shown = windows().value(0);
    WorkspaceTabGroup* group = WorkspaceTabGroup::of(shown);
    if (!group)
        return false;
    group->bringForward(shown);
    return true;
}

void DocumentHandoffRouter::noteActive(WorkspaceTabGroup* group) { m_lastActive = group; }

// Tab groups ----------------------------------------------------------------------------------

WorkspaceTabGroup::WorkspaceTabGroup(DocumentHandoffRouter& router, WorkspaceModel& workspace, HostedSessions& sessions,
                                     Updates* updates, QWidget* parent)
    : QMainWindow(parent), m_router(router), m_workspace(workspace), m_sessions(sessions), m_updates(updates)
{
    // Groups are created with new and have no other owner in open(); closing one is what deletes
    // it.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(1000, 680);
    resize(1360, 920);
    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* strip = new QWidget;
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabBar;
    m_tabs->setDocumentMode(true);
    m_tabs->setTabsClosable(true);
    m_tabs->setExpanding(true);
    m_tabs->setElideMode(Qt::ElideMiddle);
    m_newTab = new QToolButton;
    m_newTab->setText(QStringLiteral("+"));
    m_newTab->setToolTip(QStringLiteral("New Tab"));
    m_newTab->setAutoRaise(true);
    row->addWidget(m_tabs, 1);
    row->addWidget(m_newTab);
    m_stack = new QStackedWidget;
    column->addWidget(strip);
    column->addWidget(m_stack, 1);
    setCentralWidget(central);

    // A tab's index in the bar is also its index in m_windows. The page is switched first, then
    // menus and titles follow the new tab.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && index < m_windows.size() && m_windows[index])
            m_stack->setCurrentWidget(m_windows[index]);
        currentChanged();
    });
    connect(m_tabs, &QTabBar::tabCloseRequested, this, &WorkspaceTabGroup::closeTab);
    connect(m_newTab, &QToolButton::clicked, this, &WorkspaceTabGroup::newTab);
    connect(&workspace, &WorkspaceModel::changed, this, &WorkspaceTabGroup::updateTitles);
    // Comes after m_tabs exists, because it asks for the current tab. There is none yet, so the
    // first menus have no document.
    rebuildCommands();
}

WorkspaceTabGroup::~WorkspaceTabGroup()
{
    for (const QPointer<WorkspaceWindow>& window : std::as_const(m_windows))
        if (window)
            m_router.remove(window);
    // The menus observe the shown model, which the tabs' content outlives.
    delete m_commands;
    // Deletes the tabs while the group's own members still exist. Left to the base class
    // destructor, they would go after those members were destroyed.
    delete centralWidget();
}

WorkspaceWindow* WorkspaceTabGroup::open(const WorkspaceTabRequest& request, DocumentHandoffRouter& router,
                                         WorkspaceModel& workspace, HostedSessions& sessions, Updates* updates)
{
    WorkspaceTabGroup* group = nullptr;
    // A source window that has closed, or that sits in no group, is treated like no source: the
    // tab gets a new top-level window.
    if (request.source)
        if (WorkspaceWindow* source = router.window(*request.source))
            group = of(source);
    const bool fresh = group == nullptr;
    if (fresh)
        group = new WorkspaceTabGroup(router, workspace, sessions, updates);
    auto* window = new WorkspaceWindow(request.launch,
                                       request.documents ? WorkspaceSection::documents : WorkspaceSection::home,
                                       workspace, sessions, request.source);
    group->addTab(window);
    // A new group is shown only once it has its tab, so it never appears empty.
    if (fresh)
        group->show();
    group->bringForward(window);
    return window;
}

WorkspaceTabGroup* WorkspaceTabGroup::of(const WorkspaceWindow* window)
{
    for (QWidget* up = window ? window->parentWidget() : nullptr; up; up = up->parentWidget())
        if (auto* group = qobject_cast<WorkspaceTabGroup*>(up))
            return group;
    return nullptr;
}

void WorkspaceTabGroup::addTab(WorkspaceWindow* window)
{
    // The list is extended before the tab bar, since adding the first tab makes it current and the
    // handler looks the window up by index at once.
    m_windows.append(window);
    m_stack->addWidget(window);
    m_router.add(window);
    // Every window that comes on screen becomes the way the router opens tabs.
    DocumentHandoffRouter* router = &m_router;
    WorkspaceModel* workspace = &m_workspace;
    HostedSessions* sessions = &m_sessions;
    QPointer<Updates> updates = m_updates;
    // On the next turn, once the window that appeared is the front one.
    connect(window, &WorkspaceWindow::appeared, this, [this, router, workspace, sessions, updates] {
        QTimer::singleShot(0, this, [router, workspace, sessions, updates] {
            // The factory holds no tab group, so it still works after the group that installed it
            // has closed. The workspace and the sessions must live as long as the router keeps it;
            // the updater may go, and then reads as null.
            router->setMakeWindow([router, workspace, sessions, updates](const WorkspaceTabRequest& request) {
                open(request, *router, *workspace, *sessions, updates);
            });
        });
    });
    // Guarded, as the callback is handed out: if the navigation is gone, newTab gets null and uses
    // the front window as the source.
    const QPointer<WorkspaceNavigation> navigation = &window->navigation();
    window->setOpenInTab([router, navigation](const SharedLaunch& launch) {
        router->newTab(launch, WorkspaceSection::home, navigation);
    });
    connect(window, &WorkspaceWindow::shownChanged, this, &WorkspaceTabGroup::currentChanged);
    connect(&window->navigation(), &WorkspaceNavigation::changed, this, &WorkspaceTabGroup::updateTitles);
    m_tabs->addTab(tabTitle(window));
    // The bar and the "+" button appear from the second tab on; a single document looks like a
    // plain window.
    m_tabs->setVisible(m_windows.size() > 1);
    m_newTab->setVisible(m_windows.size() > 1);
    if (m_windows.size() == 1)
        currentChanged();
}

void WorkspaceTabGroup::closeTab(int index)
{
    if (index < 0 || index >= m_windows.size())
        return;
    // Taken from the list before the tab bar, which reports its new current index while removing.
    // Closing tab 0 of two reports index 0, and that must already mean the remaining window.
    const QPointer<WorkspaceWindow> window = m_windows.takeAt(index);
    m_tabs->removeTab(index);
    if (window) {
        // Editing ends while the window and its navigation still exist, so that pending work
        // reaches the model.
        window->navigation().finishEditing();
        m_router.remove(window);
        // Removing a page from the stack does not delete it, so the window is deleted explicitly.
        m_stack->removeWidget(window);
        delete window.data();
    }
    m_tabs->setVisible(m_windows.size() > 1);
    m_newTab->setVisible(m_windows.size() > 1);
    // Closing the last tab closes the group, which then deletes itself.
    if (m_windows.isEmpty())
        close();
    else
        currentChanged();
}

int WorkspaceTabGroup::count() const { return int(m_windows.size()); }

WorkspaceWindow* WorkspaceTabGroup::tab(int index) const
{
    return index >= 0 && index < m_windows.size() ? m_windows[index].data() : nullptr;
}

WorkspaceWindow* WorkspaceTabGroup::current() const { return tab(m_tabs->currentIndex()); }

void WorkspaceTabGroup::setCurrent(WorkspaceWindow* window)
{
    const int index = int(m_windows.indexOf(window));
    if (index >= 0)
        m_tabs->setCurrentIndex(index);
}

void WorkspaceTabGroup::bringForward(WorkspaceWindow* window)
{
    if (isMinimized())
        showNormal();
    // The tab is selected before the group is activated, so that front() already names this window
    // when the activation is noted.
    setCurrent(window);
    raise();
    activateWindow();
    m_router.noteActive(this);
}

void WorkspaceTabGroup::newTab()
{
    WorkspaceWindow* shown = current();
    m_router.newTab(std::nullopt, WorkspaceSection::home, shown ? &shown->navigation() : nullptr);
}

QString WorkspaceTabGroup::tabTitle(const WorkspaceWindow* window)
{
    // The order matters: the sign-in gate hides everything else, an editor counts only with a
    // shown model, and a document without one is either still opening or has failed. A title
    // "Poster" with the subtitle "Page 2" gives "Poster · Page 2".
    if (!window->gate()->showsContent())
        return QStringLiteral("Sign In");
    if (const EditorContent* editor = window->shownModel() ? window->editor() : nullptr) {
        QString title = editor->title();
        if (const QString subtitle = editor->subtitle(); !subtitle.isEmpty())
            title += QStringLiteral(" · ") + subtitle;
        return title;
    }
    if (window->navigation().active())
        return window->error().isEmpty() ? QStringLiteral("Opening…") : QStringLiteral("Document Unavailable");
    return QStringLiteral("Home");
}

void WorkspaceTabGroup::updateTitles()
{
    // Runs on every change of the workspace and of any tab's navigation, so texts are written only
    // when they differ.
    for (int i = 0; i < m_windows.size(); ++i)
        if (m_windows[i] && m_tabs->tabText(i) != tabTitle(m_windows[i]))
            m_tabs->setTabText(i, tabTitle(m_windows[i]));
    const QString title = (current() ? tabTitle(current()) : QStringLiteral("Home")) + QStringLiteral(" — Vesk");
    if (windowTitle() != title)
        setWindowTitle(title);
}

void WorkspaceTabGroup::currentChanged()
{
    // The editor can appear long after its tab, and this runs again on each switch to it. The
    // unique connection keeps one title change from updating the titles several times.
    if (WorkspaceWindow* shown = current(); shown && shown->editor())
        connect(shown->editor(), &EditorContent::titleChanged, this, &WorkspaceTabGroup::updateTitles,
                Qt::UniqueConnection);
    rebuildCommands();
    updateTitles();
}

void WorkspaceTabGroup::rebuildCommands()
{
    EditorModel* model = current() ? current()->shownModel() : nullptr;
    // Many calls come without a change of model; keeping the bar then avoids replacing menus that
    // may be in use.
    if (m_commands && m_commandModel == model)
        return;
    delete m_commands;
    m_commandModel = model;
    // The menus act on the shown tab's document; a new menu bar replaces the old one.
    m_commands = new CommandBar(this, model, m_updates);
}

void WorkspaceTabGroup::reportVisibility()
{
    // Only the shown tab's session is told, and Home has none. Minimising reports false, restoring
    // reports true.
    WorkspaceWindow* shown = current();
    if (!shown || !shown->navigation().active())
        return;
    if (EditorModel* model = m_sessions.cached(*shown->navigation().active()))
        if (const std::shared_ptr<SessionConnection> connection = sessionConnection(*model))
            connection->setVisible(!isMinimized() && isVisible());
}

void WorkspaceTabGroup::closeEvent(QCloseEvent* event)
{
    for (const QPointer<WorkspaceWindow>& window : std::as_const(m_windows))
        if (window) {
            // The group is deleted after this event, so editing is ended here while the tabs are
            // whole. Leaving the router now keeps links from choosing a tab that is about to go;
            // the destructor's second removal finds nothing to remove.
            window->navigation().finishEditing();
            m_router.remove(window);
        }
    event->accept();
}

void WorkspaceTabGroup::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Losing activation sends the same event, hence the check. The noted group stays the front one
    // while a dialog has the focus.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        m_router.noteActive(this);
    if (event->type() == QEvent::WindowStateChange)
        reportVisibility();
}

} // namespace brevant
