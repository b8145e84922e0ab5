#include "app/WorkspaceWindow.h"

#include "app/EditorContent.h"
#include "app/EditorToolbar.h"
#include "app/HomeView.h"
#include "app/WorkspaceCovers.h"
#include "core/BrevantError.h"
#include "hosted/CollaborationAPI.h"
#include "hosted/HostedSessions.h"
#include "hosted/PendingHandoff.h"
#include "hosted/SignInGate.h"
#include "hosted/WorkspaceModel.h"
#include "model/EditorModel.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <utility>

namespace brevant {

WorkspaceWindow::WorkspaceWindow(std::optional<SharedLaunch> launch, WorkspaceSection section,
                                 WorkspaceModel& workspace, HostedSessions& sessions, std::optional<QUuid> tabSource,
                                 QWidget* parent)
    : QWidget(parent),
      m_workspace(&workspace),
      m_sessions(sessions),
      m_navigation(new WorkspaceNavigation(std::move(launch), section, sessions, this)),
      m_tabSource(std::move(tabSource)),
      m_userID(workspace.userID())
{
    m_stack = new QStackedWidget;
    m_opening = makeOpeningView();
    m_stack->addWidget(m_opening);
    m_gate = new SignInGate(workspace, m_stack, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_gate);

    connect(m_navigation, &WorkspaceNavigation::changed, this, &WorkspaceWindow::render);
    connect(&workspace, &WorkspaceModel::changed, this, &WorkspaceWindow::workspaceChanged);
    render();
}

WorkspaceWindow::~WorkspaceWindow()
{
    cancelOpening();
    // The editor observes a model the cache owns; it goes before the cache can.
    delete m_editorPage.data();
}

EditorModel* WorkspaceWindow::shownModel() const
{
    return m_editor && m_stack->currentWidget() == m_editorPage ? m_editor->model() : nullptr;
}

QWidget* WorkspaceWindow::makeOpeningView()
{
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    column->setSpacing(16);
    column->addStretch(1);
    m_progress = new QProgressBar;
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(160);
    column->addWidget(m_progress, 0, Qt::AlignHCenter);
    m_progressLabel = new QLabel(QStringLiteral("Opening document…"));
    column->addWidget(m_progressLabel, 0, Qt::AlignHCenter);
    m_unavailable = new QLabel(QStringLiteral("Document Unavailable"));
    QFont headline = m_unavailable->font();
    headline.setWeight(QFont::DemiBold);
    headline.setPointSizeF(headline.pointSizeF() * 1.15);
    m_unavailable->setFont(headline);
    column->addWidget(m_unavailable, 0, Qt::AlignHCenter);
    m_message = new QLabel;
    m_message->setForegroundRole(QPalette::PlaceholderText);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    column->addWidget(m_message, 0, Qt::AlignHCenter);
    m_tryAgain = new QPushButton(QStringLiteral("Try Again"));
    connect(m_tryAgain, &QPushButton::clicked, this, [this] {
        ++m_retry;
        render();
    });
    column->addWidget(m_tryAgain, 0, Qt::AlignHCenter);
    m_backHome = new QPushButton(QStringLiteral("Back to Home"));
    connect(m_backHome, &QPushButton::clicked, this, [this] { m_navigation->goHome(); });
    column->addWidget(m_backHome, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return view;
}

void WorkspaceWindow::setOpenInTab(std::function<void(const SharedLaunch& launch)> open)
{
    m_openInTab = std::move(open);
    if (m_home)
        m_home->setOpenInTab(m_openInTab);
}

void WorkspaceWindow::makeHome()
{
    if (m_home || !m_workspace)
        return;
    m_home = new HomeView(*m_workspace, *m_navigation, m_sessions);
    m_home->setOpenInTab(m_openInTab);
    m_stack->addWidget(m_home);
    m_previews = new WorkspacePreviews(WorkspaceCovers::snapshot(*m_workspace),
                                       WorkspaceCovers::hostedAssets(*m_workspace), this);
    WorkspaceCovers::install(*m_home, *m_previews);
}

void WorkspaceWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_reopen)
        render();
    Q_EMIT appeared();
}

void WorkspaceWindow::sessionEnded()
{
    // The cache let the session go while no window showed it (or ended every session):
    // its editor, canvas and their threads go too, and the document opens again when
    // the tab is shown, never while it is hidden.
    cancelOpening();
    m_stack->setCurrentWidget(m_opening);
    delete m_editorPage.data();
    if (isVisible())
        render();
    else
        m_reopen = true;
    Q_EMIT shownChanged();
}

void WorkspaceWindow::workspaceChanged()
{
    const QString user = m_workspace ? m_workspace->userID() : QString();
    if (user == m_userID) {
        // A new sign-in generation restarts the shown document's opening.
        render();
        return;
    }
    const bool leftAccount = !m_userID.isEmpty();
    m_userID = user;
    if (leftAccount) {
        // Signed out or another account: a fresh Home, never the last user's document.
        m_error.clear();
        m_navigation->reset();
        return;
    }
    render();
}

void WorkspaceWindow::render()
{
    // A hidden tab whose session went waits for its show: opening it now would bring the
    // session straight back.
    if (m_reopen && !isVisible())
        return;
    m_reopen = false;
    QWidget* before = m_stack->currentWidget();
    const std::optional<SharedLaunch>& active = m_navigation->active();
    if (!active) {
        cancelOpening();
        m_error.clear();
        makeHome();
        m_stack->setCurrentWidget(m_home);
        // Home shows the workspace as it is now, each time it comes back.
        if (before != m_home || !m_homeShown) {
            m_homeShown = true;
            if (m_workspace && !m_workspace->userID().isEmpty())
                m_workspace->refresh();
        }
    } else {
        m_homeShown = false;
        const SharedLaunch launch = *active;
        const Opening identity{launch, m_retry, m_workspace ? m_workspace->authenticationGeneration() : 0};
        // The document part runs its task only while it is behind an open gate: a link
        // taken while the account is still being checked opens once it is known.
        if (!m_gate->showsContent()) {
            cancelOpening();
        } else if (m_running != identity) {
            cancelOpening();
            m_running = identity;
            startOpening(launch);
        }
        EditorModel* cached = m_sessions.cached(launch);
        if (m_navigation->canResume(launch) && cached) {
            showEditor(cached, launch);
        } else {
            const bool failed = !m_error.isEmpty();
            m_progress->setVisible(!failed);
            m_progressLabel->setVisible(!failed);
            m_unavailable->setVisible(failed);
            m_message->setVisible(failed);
            m_message->setText(m_error);
            m_tryAgain->setVisible(failed);
            m_stack->setCurrentWidget(m_opening);
        }
    }
    if (m_stack->currentWidget() != before)
        Q_EMIT shownChanged();
}

void WorkspaceWindow::showEditor(EditorModel* model, const SharedLaunch& launch)
{
    if (m_editor && m_editor->model() == model) {
        if (!(m_editor->launch() == std::optional<SharedLaunch>(launch)))
            m_editor->setLaunch(launch);
        if (m_stack->currentWidget() != m_editorPage)
            m_stack->setCurrentWidget(m_editorPage);
        return;
    }
    QPointer<QWidget> old = m_editorPage;
    // The page holds the editor's toolbar above it, so that both go together.
    m_editorPage = new QWidget;
    auto* column = new QVBoxLayout(m_editorPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_editor = new EditorContent(model, launch);
    connect(model, &QObject::destroyed, this, [this, page = QPointer<QWidget>(m_editorPage)] {
        if (page && page == m_editorPage)
            sessionEnded();
    });
    m_editor->editorToolbar()->setHomeAction([this] { m_navigation->goHome(); });
    column->addWidget(m_editor->toolbar());
    column->addWidget(m_editor, 1);
    m_stack->addWidget(m_editorPage);
    m_stack->setCurrentWidget(m_editorPage);
    // Hidden first, so its session is marked hidden before the widget goes.
    delete old.data();
    Q_EMIT shownChanged();
}

void WorkspaceWindow::startOpening(const SharedLaunch& launch)
{
    m_cancellation = std::make_shared<Cancellation>();
    ++m_tasks;
    open(launch, m_cancellation);
}

void WorkspaceWindow::cancelOpening()
{
    if (m_cancellation)
        m_cancellation->cancel();
    m_cancellation.reset();
    m_running.reset();
}

QCoro::Task<void> WorkspaceWindow::open(SharedLaunch launch, std::shared_ptr<Cancellation> cancellation)
{
    const QPointer<WorkspaceWindow> self(this);
    const QPointer<WorkspaceModel> workspace = m_workspace;
    if (!workspace)
        co_return;
    m_error.clear();
    const int generation = workspace->authenticationGeneration();
    if (!m_navigation->canResume(launch)) {
        QString failure;
        try {
            co_await workspace->authorize(launch);
        } catch (const BrevantError& error) {
            failure = error.message();
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!failure.isEmpty()) {
            // A late failure, or one for a document the window left, shows nothing.
            if (!self || cancellation->isCancelled() || m_navigation->active() != launch)
                co_return;
            m_error = failure;
            render();
            co_return;
        }
    }
    if (!self || !workspace || cancellation->isCancelled() || workspace->authenticationGeneration() != generation)
        co_return;
    if (m_navigation->active() != launch)
        co_return;
    EditorModel* model = m_sessions.model(launch);
    // The page and selection of the link as shown now, also for a document already open.
    const SharedLaunch shown = *m_navigation->active();
    if (shown.pageID) {
        setPendingHandoff(*model, std::make_shared<const SharedLaunch>(shown));
        applyPendingHandoff(*model);
    }
    m_navigation->didOpen(shown);
}

} // namespace brevant
