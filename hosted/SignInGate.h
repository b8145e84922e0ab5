#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <coroutine>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;
class QStackedLayout;
class QStackedWidget;

namespace brevant {

class WorkspaceModel;

// Stands in front of a workspace window's content: shows it while someone is signed
// in, and the device-code sign-in screen otherwise. While on screen it keeps the
// workspace fresh: at once, every minute while its window is active, and whenever
// the window becomes active again.
class SignInGate : public QWidget {
    Q_OBJECT
public:
    SignInGate(WorkspaceModel& workspace, QWidget* content, QWidget* parent = nullptr);
    ~SignInGate() override;

    // The wait between refreshes while on screen (60 s).
    void setRefreshInterval(std::chrono::milliseconds interval) { m_interval = interval; }
    // Opens the help pages; the user's default browser unless replaced.
    void setOpenBrowser(std::function<void(const QUrl&)> open) { m_openBrowser = std::move(open); }

    QWidget* content() const { return m_content; }
    bool showsContent() const;

    // The hosted server's pages under the production base.
    static const QUrl& privacyPage();
    static const QUrl& supportPage();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeScreen();
    void render();
    void signIn();
    void refresh();
    bool active() const;
    void startLoop();
    // The loop's wait between refreshes: its timer resumes it, or wake() at once when the
    // loop ends, so that no loop stays suspended after its gate.
    struct Sleep;
    void wake();

    QPointer<WorkspaceModel> m_workspace;
    QWidget* m_content = nullptr;
    QStackedLayout* m_layers = nullptr;
    QWidget* m_screen = nullptr;
    QStackedWidget* m_state = nullptr;
    QWidget* m_checking = nullptr;
    QWidget* m_pairing = nullptr;
    QWidget* m_signedOut = nullptr;
    QLabel* m_code = nullptr;
    QLabel* m_address = nullptr;
    QPushButton* m_copyLink = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_startAgain = nullptr;
    QPushButton* m_continue = nullptr;
    QPushButton* m_tryAgain = nullptr;
    std::function<void(const QUrl&)> m_openBrowser;
    std::chrono::milliseconds m_interval{60000};
    // Each stay on screen has its own loop; a loop from an earlier stay ends itself.
    int m_loop = 0;
    QTimer* m_sleep = nullptr;
    std::coroutine_handle<> m_sleeper;
    bool m_onScreen = false;
    bool m_wasActive = false;
};

} // namespace brevant
