#pragma once

#include "app/WorkspaceNavigation.h"
#include "hosted/SharedLaunch.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace brevant {

class Cancellation;
class EditorContent;
class EditorModel;
class HomeView;
class SignInGate;
class WorkspacePreviews;
class WorkspaceModel;

// The content of one workspace tab behind the sign-in gate: Home while it shows no
// document, and otherwise the document's editor once its opening task has authorised
// it and taken its session from the cache ("Opening document…" until then, "Document
// Unavailable" when that failed). The task is cancelled whenever the document, the
// retry count or the sign-in it runs for changes, and checks all three again before it
// publishes anything. Main thread.
class WorkspaceWindow : public QWidget {
    Q_OBJECT

public:
    WorkspaceWindow(std::optional<SharedLaunch> launch, WorkspaceSection section, WorkspaceModel& workspace,
                    HostedSessions& sessions, std::optional<QUuid> tabSource = std::nullopt, QWidget* parent = nullptr);
    ~WorkspaceWindow() override;

    WorkspaceNavigation& navigation() const { return *m_navigation; }
    // The window that asked for this tab; the tab group takes it once.
    const std::optional<QUuid>& tabSource() const { return m_tabSource; }
    SignInGate* gate() const { return m_gate; }
    // Home and its covers: none until Home first shows, so that a tab opened on a
    // document builds no gallery and runs no cover thread.
    HomeView* home() const { return m_home; }
    WorkspacePreviews* previews() const { return m_previews; }
    // How Home opens a document in a new tab, also for a Home made later.
    void setOpenInTab(std::function<void(const SharedLaunch& launch)> open);
    EditorContent* editor() const { return m_editor; }
    // The model of the shown editor; none on Home or while opening.
    EditorModel* shownModel() const;
    QWidget* openingView() const { return m_opening; }
    const QString& error() const { return m_error; }
    QPushButton* tryAgainButton() const { return m_tryAgain; }
    QPushButton* backHomeButton() const { return m_backHome; }
    // How many opening tasks have started (each authorises unless it may resume).
    int openingTasks() const { return m_tasks; }

Q_SIGNALS:
    // What the window shows changed: Home, the opening view, or another editor.
    void shownChanged();
    // The window came on screen.
    void appeared();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Opening {
        SharedLaunch launch;
        int retry = 0;
        int account = 0;
        bool operator==(const Opening& other) const = default;
    };

    void render();
    void makeHome();
    void sessionEnded();
    void workspaceChanged();
    void showEditor(EditorModel* model, const SharedLaunch& launch);
    void startOpening(const SharedLaunch& launch);
    void cancelOpening();
    QCoro::Task<void> open(SharedLaunch launch, std::shared_ptr<Cancellation> cancellation);
    QWidget* makeOpeningView();

    QPointer<WorkspaceModel> m_workspace;
    HostedSessions& m_sessions;
    WorkspaceNavigation* m_navigation = nullptr;
    std::optional<QUuid> m_tabSource;
    SignInGate* m_gate = nullptr;
    QStackedWidget* m_stack = nullptr;
    HomeView* m_home = nullptr;
    WorkspacePreviews* m_previews = nullptr;
    std::function<void(const SharedLaunch& launch)> m_openInTab;
    QWidget* m_opening = nullptr;
    // The editor went with its session while the tab was hidden: it opens again on show.
    bool m_reopen = false;
    QProgressBar* m_progress = nullptr;
    QLabel* m_progressLabel = nullptr;
    QLabel* m_unavailable = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_tryAgain = nullptr;
    QPushButton* m_backHome = nullptr;
    QPointer<EditorContent> m_editor;
    QPointer<QWidget> m_editorPage;
    std::optional<Opening> m_running;
    std::shared_ptr<Cancellation> m_cancellation;
    QString m_error;
    QString m_userID;
    int m_retry = 0;
    int m_tasks = 0;
    bool m_homeShown = false;
};

} // namespace brevant
