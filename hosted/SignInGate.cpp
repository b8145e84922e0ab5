/*
 * Switches one widget between the workspace content and a sign-in screen, and refreshes the
 * workspace while it is on screen. The model's changed signal leads to render(), which picks the
 * layer and the state page from the model's current values; the sign-in buttons call the model and
 * leave the display to that signal. Showing the gate starts a coroutine that alternates between a
 * refresh and a timed wait, with its handle in m_sleeper. Hiding or destroying the gate raises
 * m_loop before calling wake(), and the resumed coroutine sees the new number and ends.
 */
#include "hosted/SignInGate.h"

#include "hosted/SharedLaunch.h"
#include "hosted/WorkspaceModel.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace brevant {
namespace {

QUrl serverPage(const char* name)
{
    const QUrl page(SharedLaunch::production() + QLatin1String(name), QUrl::StrictMode);
    // The base comes with the installation; a base that forms no page is broken.
    if (!page.isValid() || page.isRelative())
        qFatal("the configured server base forms no page address");
    return page;
}

QLabel* label(const QString& text, const QString& name, double scale = 1, bool bold = false)
{
    auto* item = new QLabel(text);
    item->setObjectName(name);
    item->setAlignment(Qt::AlignCenter);
    item->setWordWrap(true);
    QFont font = item->font();
    // The size is relative to the label's own font: scale 2.4 turns 10 points into 24.
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    item->setFont(font);
    return item;
}

QPushButton* button(const QString& text, QWidget* parent)
{
    auto* item = new QPushButton(text, parent);
    item->setObjectName(text);
    return item;
}

// An indeterminate progress bar with its label under it.
QWidget* progress(const QString& text)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QProgressBar;
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    layout->addWidget(bar);
    layout->addWidget(label(text, text));
    return box;
}

QWidget* column(QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    return box;
}

} // namespace

const QUrl& SignInGate::privacyPage()
{
    static const QUrl page = serverPage("privacy.html");
    return page;
}

const QUrl& SignInGate::supportPage()
{
    static const QUrl page = serverPage("support.html");
    return page;
}

SignInGate::SignInGate(WorkspaceModel& workspace, QWidget* content, QWidget* parent)
    : QWidget(parent),
      m_workspace(&workspace),
      m_content(content),
      m_openBrowser([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
    m_sleep = new QTimer(this);
    m_sleep->setSingleShot(true);
    m_sleep->setTimerType(Qt::PreciseTimer);
    connect(m_sleep, &QTimer::timeout, this, &SignInGate::wake);
    m_layers = new QStackedLayout(this);
    m_layers->setContentsMargins(0, 0, 0, 0);
    m_screen = makeScreen();
    m_layers->addWidget(m_screen);
    if (m_content)
        m_layers->addWidget(m_content);
    connect(&workspace, &WorkspaceModel::changed, this, &SignInGate::render);
    // A keyring prompt (or the browser the sign-in was approved in) holds the focus;
    // the window showing the outcome takes it back.
    connect(&workspace, &WorkspaceModel::tokenStoreAnswered, this, [this] {
        if (!isVisible())
            return;
        window()->raise();
        window()->activateWindow();
    });
    // The model may have settled before this gate existed, so the first state is drawn without
    // waiting for a signal. makeScreen() must have run by now, because render() writes to the
    // widgets it creates.
    render();
}

QWidget* SignInGate::makeScreen()
{
    auto* screen = new QWidget;
    screen->setObjectName(QStringLiteral("signInScreen"));
    auto* outer = new QVBoxLayout(screen);
    auto* panel = new QWidget;
    panel->setFixedWidth(440);
    outer->addWidget(panel, 0, Qt::AlignCenter);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(20);

    // The wordmark artwork belongs to the product's resources; until it ships the
    // name stands in its place.
    auto* wordmark = label(QStringLiteral("Vesk"), QStringLiteral("VeskWordmark"), 2.2, true);
    wordmark->setFixedWidth(148);
    wordmark->setAccessibleName(QStringLiteral("Vesk"));
    layout->addWidget(wordmark, 0, Qt::AlignHCenter);
    layout->addWidget(label(QStringLiteral("Sign in"), QStringLiteral("Sign in"), 1.8, true));
    auto* lead = label(QStringLiteral("Access your documents and work together on your devices and on the web."),
                       QStringLiteral("lead"));
    lead->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(lead);

    m_state = new QStackedWidget;
    m_checking = progress(QStringLiteral("Checking your account…"));
    m_state->addWidget(m_checking);

    m_pairing = column(m_state);
    m_pairing->layout()->addWidget(
        label(QStringLiteral("Confirm this code in your browser"), QStringLiteral("confirm"), 1.1, true));
    m_code = label({}, QStringLiteral("code"), 2.4, true);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The fixed font comes with the system's size, so the size that label() scaled is carried over
    // before the font is replaced.
    mono.setPointSizeF(m_code->font().pointSizeF());
    mono.setBold(true);
    m_code->setFont(mono);
    m_code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pairing->layout()->addWidget(m_code);
    // Without a browser the user opens the address elsewhere.
    m_address = label({}, QStringLiteral("address"));
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_pairing->layout()->addWidget(m_address);
    m_copyLink = button(QStringLiteral("Copy Link"), m_pairing);
    connect(m_copyLink, &QPushButton::clicked, this, [this] {
        if (m_workspace && m_workspace->pairingURL())
            QGuiApplication::clipboard()->setText(m_workspace->pairingURL()->toString(QUrl::FullyEncoded));
    });
    m_pairing->layout()->addWidget(m_copyLink);
    m_pairing->layout()->addWidget(progress(QStringLiteral("Waiting for sign-in…")));
    auto* open = button(QStringLiteral("Open Sign-In Page"), m_pairing);
    connect(open, &QPushButton::clicked, this, [this] {
        if (m_workspace)
            m_workspace->openPairingPage();
    });
    m_pairing->layout()->addWidget(open);
    m_startAgain = button(QStringLiteral("Start Again"), m_pairing);
    connect(m_startAgain, &QPushButton::clicked, this, &SignInGate::signIn);
    m_pairing->layout()->addWidget(m_startAgain);
    m_state->addWidget(m_pairing);

    m_signedOut = column(m_state);
    m_continue = button(QStringLiteral("Continue in Browser"), m_signedOut);
    m_continue->setDefault(true);
    m_continue->setMinimumHeight(36);
    connect(m_continue, &QPushButton::clicked, this, &SignInGate::signIn);
    m_signedOut->layout()->addWidget(m_continue);
    m_message = label({}, QStringLiteral("message"), 0.95);
    m_message->setForegroundRole(QPalette::PlaceholderText);
    m_signedOut->layout()->addWidget(m_message);
    m_tryAgain = button(QStringLiteral("Try Again"), m_signedOut);
    connect(m_tryAgain, &QPushButton::clicked, this, [this] {
        if (m_workspace)
            m_workspace->tryAgain();
    });
    m_signedOut->layout()->addWidget(m_tryAgain);
    m_state->addWidget(m_signedOut);
    layout->addWidget(m_state);

    auto* links = new QHBoxLayout;
    links->setSpacing(18);
    links->addStretch();
    for (const auto& [title, page] : {std::pair{QStringLiteral("Privacy Policy"), &privacyPage()},
                                      std::pair{QStringLiteral("Support"), &supportPage()}}) {
        auto* link = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                                    .arg(page->toString(QUrl::FullyEncoded).toHtmlEscaped(), title.toHtmlEscaped()));
        link->setObjectName(title);
        // The pointer refers to the static page inside privacyPage() or supportPage(), so it
        // outlives the loop. m_openBrowser is read at the click, which lets setOpenBrowser() take
        // effect after construction.
        connect(link, &QLabel::linkActivated, this, [this, page] { m_openBrowser(*page); });
        links->addWidget(link);
    }
    links->addStretch();
    layout->addLayout(links);
    return screen;
}

bool SignInGate::showsContent() const { return m_content && m_layers->currentWidget() == m_content; }

// Reads everything from the model and keeps no state of its own, so it can run after each changed
// signal. An identity check comes before a pairing code, and a pairing code before the signed-out
// page.
void SignInGate::render()
{
    if (!m_workspace)
        return;
    const WorkspaceModel& workspace = *m_workspace;
    if (!workspace.userID().isEmpty() && m_content) {
        m_layers->setCurrentWidget(m_content);
        return;
    }
    m_layers->setCurrentWidget(m_screen);
    if (workspace.checkingIdentity()) {
        m_state->setCurrentWidget(m_checking);
    } else if (!workspace.pairingCode().isEmpty()) {
        m_state->setCurrentWidget(m_pairing);
        m_code->setText(workspace.pairingCode());
        const bool address = workspace.browserFailed() && workspace.pairingURL();
        m_address->setText(address ? workspace.pairingURL()->toString(QUrl::FullyEncoded) : QString());
        m_address->setVisible(address);
        m_copyLink->setVisible(address);
    } else {
        m_state->setCurrentWidget(m_signedOut);
        m_message->setText(workspace.message());
        m_message->setVisible(!workspace.message().isEmpty());
    }
    m_startAgain->setEnabled(!workspace.busy());
    m_continue->setEnabled(!workspace.busy());
    m_tryAgain->setEnabled(!workspace.busy());
}

// The returned task is dropped: a QCoro task starts at once and goes on without an awaiter, and
// its results arrive through the changed signal.
void SignInGate::signIn()
{
    if (m_workspace)
        m_workspace->signIn();
}

void SignInGate::refresh()
{
    if (m_workspace)
        m_workspace->refresh();
}

bool SignInGate::active() const { return isActiveWindow(); }

struct SignInGate::Sleep {
    SignInGate& gate;
    bool await_ready() const noexcept { return false; }
    // m_sleeper has room for one handle. A loop still waiting there is resumed first, because
    // overwriting its handle would leave that coroutine suspended for good.
    void await_suspend(std::coroutine_handle<> loop)
    {
        gate.wake();
        gate.m_sleeper = loop;
        gate.m_sleep->start(gate.m_interval);
    }
    void await_resume() const noexcept { }
};

SignInGate::~SignInGate()
{
    // The number changes before the resume, so the loop leaves at its next check instead of
    // sleeping again on a timer that is about to be destroyed.
    ++m_loop;
    wake();
}

void SignInGate::wake()
{
    if (!m_sleeper)
        return;
    // The timer stops and the handle is cleared before the resume: the loop may reach its next
    // Sleep inside this call, storing a new handle and starting the timer again, and both must
    // survive.
    m_sleep->stop();
    std::exchange(m_sleeper, {}).resume();
}

void SignInGate::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Coming back from minimised also sends a show event; the loop kept through hideEvent() is
    // then still running and must not be doubled.
    if (m_onScreen)
        return;
    m_onScreen = true;
    // A window already active when shown gets its refresh from the loop; noting it here keeps
    // changeEvent() from adding another.
    m_wasActive = active();
    startLoop();
}

void SignInGate::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A hide that is only the window being minimised keeps the loop.
    if (isVisible())
        return;
    m_onScreen = false;
    ++m_loop;
    wake();
}

void SignInGate::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    // Refreshes only on the step from inactive to active: false to true calls the model, true to
    // true does not. The last state is recorded even while the gate is hidden.
    const bool nowActive = active();
    if (m_onScreen && nowActive && !m_wasActive)
        refresh();
    m_wasActive = nowActive;
}

// Say the first show starts loop 1. A hide makes m_loop 2 and wakes the loop, 2 differs from 1,
// and it ends; the next show starts loop 3. A loop caught in a refresh instead of a sleep meets
// the same check when the reply comes.
void SignInGate::startLoop()
{
    const int loop = ++m_loop;
    // The lambda captures nothing. Its parameters are copied into the coroutine frame, whereas
    // captures would die with the temporary lambda at the end of this statement.
    [](QPointer<SignInGate> self, int mine) -> QCoro::Task<void> {
        if (self->m_workspace)
            co_await self->m_workspace->refresh();
        while (self && self->m_loop == mine) {
            co_await Sleep{*self};
            // The gate, the stay on screen or the model may have ended during the wait, so all
            // three are checked before use.
            if (!self || self->m_loop != mine || !self->m_workspace)
                co_return;
            if (self->active())
                co_await self->m_workspace->refresh();
        }
    }(QPointer<SignInGate>(this), loop);
}

} // namespace brevant
