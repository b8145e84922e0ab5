#pragma once

#include "hosted/CollaborationAPI.h"
#include "hosted/SharedLaunch.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace brevant {

// One entry of the workspace's documents list.
struct WorkspaceDocument {
    QString id;
    QString title;
    QString role;
    QDateTime updated;
    int pageCount = 1;
    bool isImage = false;

    static WorkspaceDocument fromJson(const QJsonObject& item);
};

// The process's one signed-in hosted workspace: who is signed in, the documents
// list, the status line, and the requests on the account and on documents before
// they open. Main thread; `changed` follows every change of the published state.
class WorkspaceModel : public QObject {
    Q_OBJECT
public:
    using Credential = std::function<QString()>;
    using ForgetCredential = std::function<void()>; // throws BrevantError
    using Request = std::function<QCoro::Task<QJsonObject>(QString path, QString method, QString token,
                                                           std::optional<QJsonObject> body,
                                                           std::shared_ptr<Cancellation> cancellation)>;

    WorkspaceModel(Credential credential, ForgetCredential forgetCredential, Request request,
                   QString server = SharedLaunch::production(), QObject* parent = nullptr);
    ~WorkspaceModel() override;

    // Created on first use with the stored session token of the production server;
    // it also signs out when that server refuses the stored token.
    static WorkspaceModel& shared();

    // What this model reaches of the subsystems above it; each is absent (nothing
    // happens) until that subsystem installs it.
    void setSuspendSessions(std::function<void()> suspend) { m_suspendSessions = std::move(suspend); }
    void setClearAccountCache(std::function<void(const QString& userID, const QStringList& documents)> clear)
    {
        m_clearAccountCache = std::move(clear);
    }
    // Opens the sign-in page and tells whether it opened; the user's default browser
    // (openInBrowser) unless replaced. An opener that cannot tell counts as opened.
    using OpenBrowser = std::function<void(const QUrl& url, std::function<void(bool opened)> done)>;
    void setOpenBrowser(OpenBrowser open) { m_openBrowser = std::move(open); }
    void setOpenBrowser(std::function<void(const QUrl&)> open)
    {
        m_openBrowser = [open = std::move(open)](const QUrl& url, const std::function<void(bool)>& done) {
            open(url);
            done(true);
        };
    }
    // The wait before each sign-in poll (2 s).
    void setPollInterval(std::chrono::milliseconds interval) { m_pollInterval = interval; }

    QString credential() const { return m_credential(); }
    const QString& userID() const { return m_userID; }
    int authenticationGeneration() const { return m_authenticationGeneration; }
    bool checkingIdentity() const { return m_checkingIdentity; }
    const QList<WorkspaceDocument>& documents() const { return m_documents; }
    const QString& workspaceLabel() const { return m_workspaceLabel; }
    const QString& userName() const { return m_userName; }
    const QString& message() const { return m_message; }
    bool busy() const { return m_busy; }
    const QString& pairingCode() const { return m_pairingCode; }
    const std::optional<QUrl>& pairingURL() const { return m_pairingURL; }
    // The browser could not be opened on the running sign-in's page, so the user
    // needs its address.
    bool browserFailed() const { return m_browserFailed; }
    bool pairing() const { return m_pairing != nullptr; }
    const QString& server() const { return m_server; }

    // Does nothing while busy, or while an approved sign-in waits for tryAgain().
    QCoro::Task<void> refresh();
    // The sign-in screen's "Try Again": stores the approved sign-in that the keyring
    // refused (which may ask the user again), then refreshes.
    QCoro::Task<void> tryAgain();
    void requireSignIn();
    QCoro::Task<void> authorize(SharedLaunch launch);
    QCoro::Task<SharedLaunch> openLink(QString text);
    QCoro::Task<std::optional<SharedLaunch>> create(QString templateID, std::optional<QJsonObject> document);
    QCoro::Task<QJsonObject> account(QString path, QString method, std::optional<QJsonObject> body);
    QCoro::Task<void> endAccountSession(std::optional<QString> confirmation);
    // Starts a device-code sign-in; returns once the code shows and polling runs.
    QCoro::Task<void> signIn();
    // Opens the running sign-in's page in the browser again; nothing without one.
    void openPairingPage();
    // Home writes the status line too: import progress and failures, failed links.
    void setMessage(const QString& message);

Q_SIGNALS:
    void changed();
    // An approved sign-in's token went to the credential store, kept or refused. The
    // keyring may have shown a prompt of its own meanwhile, which took the focus.
    void tokenStoreAnswered();

private:
    QCoro::Task<QJsonObject> send(QString path, QString method, QString token, std::optional<QJsonObject> body,
                                  std::shared_ptr<Cancellation> cancellation = {});
    static QCoro::Task<void> poll(QPointer<WorkspaceModel> self, QJsonObject device,
                                  std::shared_ptr<Cancellation> cancellation);
    void cancelPairing();
    // Keeps the session token; on a refusal the message says why and the token waits in
    // memory for tryAgain().
    bool storeToken(const QString& token);
    void finishRefresh();
    // After one of refresh()'s requests: a failure (a 401 signs out) or a sign-in that
    // changed meanwhile ends the refresh.
    bool refreshEnds(const std::exception_ptr& failure, int generation);
    void suspendSessions();

    Credential m_credential;
    ForgetCredential m_forgetCredential;
    Request m_request;
    QString m_userID;
    int m_authenticationGeneration = 0;
    bool m_checkingIdentity = true;
    QList<WorkspaceDocument> m_documents;
    QString m_workspaceLabel;
    QString m_userName;
    QString m_message;
    bool m_busy = false;
    QString m_pairingCode;
    std::optional<QUrl> m_pairingURL;
    bool m_browserFailed = false;
    std::shared_ptr<Cancellation> m_pairing;
    // An approved sign-in whose token the keyring could not take: "Try Again" stores
    // it, so the user need not approve again. Memory only.
    QString m_unsavedToken;
    QString m_server;

    std::function<void()> m_suspendSessions;
    std::function<void(const QString&, const QStringList&)> m_clearAccountCache;
    OpenBrowser m_openBrowser;
    std::chrono::milliseconds m_pollInterval{2000};
};

// Opens the address in the user's default browser (through xdg-open where there is
// one); `done` learns whether it opened, once the opener has finished or failed.
void openInBrowser(const QUrl& url, std::function<void(bool opened)> done);

// "documents/<id><suffix>" with the id percent-encoded as one path segment, so an
// id from a reply can never reach another path.
QString documentPath(const QString& documentID, const QString& suffix);

} // namespace brevant
