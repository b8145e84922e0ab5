#pragma once

#include "app/WorkspaceNavigation.h"
#include "hosted/SharedLaunch.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

class QStackedWidget;
class QTabBar;
class QToolButton;

namespace brevant {

class CommandBar;
class HostedSessions;
class Updates;
class WorkspaceModel;
class WorkspaceTabGroup;
class WorkspaceWindow;

// What opens one workspace tab: a fresh id so every request opens its own tab, the
// document (none for Home), whether Home starts on its documents section, and the
// window whose tab group the new tab joins.
struct WorkspaceTabRequest {
    QUuid id = QUuid::createUuid();
    std::optional<SharedLaunch> launch;
    bool documents = false;
    std::optional<QUuid> source;

    bool operator==(const WorkspaceTabRequest& other) const = default;
};

// The process's registry of workspace windows (each tab is one) and the switchboard
// of documents that do not come from a click inside a window: app links, new tab
// requests, and documents another window already shows. Links that arrive before any
// window can open tabs wait, in order, until one can. Main thread.
class DocumentHandoffRouter : public QObject {
    Q_OBJECT

public:
    using MakeWindow = std::function<void(const WorkspaceTabRequest& request)>;
    using Alert = std::function<void(const QString& message, const QString& detail)>;

    explicit DocumentHandoffRouter(HostedSessions& sessions, QObject* parent = nullptr);
    ~DocumentHandoffRouter() override;

    // On the process's session cache; it is also the navigations' way to other windows.
    static DocumentHandoffRouter& shared();

    // Opens new tabs; setting it opens the links waiting for it.
    void setMakeWindow(MakeWindow make);
    bool canMakeWindow() const { return bool(m_makeWindow); }
    const QStringList& pending() const { return m_pending; }
    // Shows the failure of a link; a modal alert unless replaced.
    void setAlert(Alert alert) { m_alert = std::move(alert); }

    // An app link handed to the application from outside.
    void open(const QString& link);
    // The document in the window that shows it, or a new tab next to `from` (or the
    // front window).
    void newTab(const std::optional<SharedLaunch>& launch, WorkspaceSection section,
                const WorkspaceNavigation* from = nullptr);
    // Brings forward the window showing the launch's document, other than `excluding`,
    // at the launch's page and selection; whether there was one.
    bool activate(const SharedLaunch& launch, const WorkspaceNavigation* excluding = nullptr);

    void add(WorkspaceWindow* window);
    void remove(WorkspaceWindow* window);
    QList<WorkspaceWindow*> windows() const;
    WorkspaceWindow* window(const QUuid& windowID) const;
    // The shown tab of the active tab group, or else of the one last active.
    WorkspaceWindow* front() const;
    // Brings the front window (or else any) forward; false when there is none.
    bool showFront();
    void noteActive(WorkspaceTabGroup* group);

private:
    HostedSessions& m_sessions;
    QStringList m_pending;
    MakeWindow m_makeWindow;
    Alert m_alert;
    QList<QPointer<WorkspaceWindow>> m_windows;
    QPointer<WorkspaceTabGroup> m_lastActive;
};

// A top-level window holding workspace tabs: the tab bar with its new-tab button, the
// shown tab's content, and the menu bar of the command table acting on the shown
// tab's document. A lone tab shows no tab bar.
class WorkspaceTabGroup : public QMainWindow {
    Q_OBJECT

public:
    WorkspaceTabGroup(DocumentHandoffRouter& router, WorkspaceModel& workspace, HostedSessions& sessions,
                      Updates* updates, QWidget* parent = nullptr);
    ~WorkspaceTabGroup() override;

    // Opens the request's tab: in the tab group of its source window, or in a new
    // tab group window. Returns the new tab.
    static WorkspaceWindow* open(const WorkspaceTabRequest& request, DocumentHandoffRouter& router,
                                 WorkspaceModel& workspace, HostedSessions& sessions, Updates* updates);
    // The tab group that holds the window; none for a window outside any.
    static WorkspaceTabGroup* of(const WorkspaceWindow* window);

    void addTab(WorkspaceWindow* window);
    void closeTab(int index);
    int count() const;
    WorkspaceWindow* tab(int index) const;
    WorkspaceWindow* current() const;
    void setCurrent(WorkspaceWindow* window);
    // Shows the tab, selects it, and makes its window the active one.
    void bringForward(WorkspaceWindow* window);
    // A new Home tab next to the shown one.
    void newTab();

    QTabBar* tabBar() const { return m_tabs; }
    DocumentHandoffRouter& router() const { return m_router; }
    CommandBar* commands() const { return m_commands; }
    // The tab's title: the document's, or what the tab shows instead.
    static QString tabTitle(const WorkspaceWindow* window);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void currentChanged();
    void updateTitles();
    void rebuildCommands();
    void reportVisibility();

    DocumentHandoffRouter& m_router;
    WorkspaceModel& m_workspace;
    HostedSessions& m_sessions;
    QPointer<Updates> m_updates;
    QTabBar* m_tabs = nullptr;
    QToolButton* m_newTab = nullptr;
    QStackedWidget* m_stack = nullptr;
    CommandBar* m_commands = nullptr;
    QPointer<EditorModel> m_commandModel;
    QList<QPointer<WorkspaceWindow>> m_windows;
};

} // namespace brevant
