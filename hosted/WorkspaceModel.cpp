/*
 * Holds the signed-in user, the document list and the sign-in in progress, and talks to the server
 * through an injected request function. signIn() fetches a code and starts poll(), which waits for
 * the token, stores it and calls refresh(); that reads the identity first and the documents
 * second. The changed signal tells views to read the members again. Two guards run through the
 * coroutines: a QPointer tells whether the model still exists after a wait, and
 * m_authenticationGeneration, raised by requireSignIn(), marks replies that belong to an ended
 * session. While m_busy is set, refresh() and tryAgain() return at once.
 */
#include "hosted/WorkspaceModel.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "core/Settings.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/LiveConnection.h"

#include <QCoro/QCoroSignal>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QJsonArray>
#include <QPointer>
#include <QTimer>

namespace brevant {
namespace {

const QString kSignInMessage = QStringLiteral("Sign in to access your documents.");
const QString kSignInToVesk = QStringLiteral("Sign in to Vesk.");

bool isHttpError(std::exception_ptr failure, int status)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CollaborationHTTPError& e) {
        return e.status() == status;
    } catch (...) {
        return false;
    }
}

// Waits the interval, or less when cancelled; true when the wait ran out whole.
QCoro::Task<bool> pause(std::chrono::milliseconds interval, std::shared_ptr<Cancellation> cancellation)
{
    // An earlier cancellation has already sent its signal, and waiting for it now would last the
    // full interval.
    if (cancellation->isCancelled())
        co_return false;
    // The waker lives on the heap and the cancellation reaches it through the event
    // loop, so the wait never resumes (and may end its caller) inside an emission.
    auto* wake = new Cancellation;
    // Both the timer and the cancellation use wake as their context, so deleting it drops
    // whichever has not fired.
    QTimer::singleShot(interval, wake, [wake] { wake->cancel(); });
    QObject::connect(
        cancellation.get(), &Cancellation::cancelled, wake, [wake] { wake->cancel(); }, Qt::QueuedConnection);
    co_await qCoro(wake, &Cancellation::cancelled);
    wake->deleteLater();
    // Asked again because a cancellation may come between the timer firing and this line; the
    // caller then sees a stopped wait.
    co_return !cancellation->isCancelled();
}

// Sign-in pages open in the browser only over https, or plain http on this machine.
bool mayOpenInBrowser(const QUrl& url)
{
    if (url.scheme() == QLatin1String("https"))
        return true;
    const QString host = url.host();
    return url.scheme() == QLatin1String("http")
           && (host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1")
               || host == QLatin1String("::1"));
}

} // namespace

// done may run before this function returns, as it does in the branch without xdg-open, so
// whatever it reads must be set before the call.
void openInBrowser(const QUrl& url, std::function<void(bool)> done)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        done(QDesktopServices::openUrl(url));
        return;
    }
    // xdg-open fails with a status of its own when no browser is registered.
    auto* process = new QProcess(qApp);
    process->setProgram(opener);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // A shared holder lets both signal handlers own the one callback; emptying it before the call
    // means a second signal finds nothing to report.
    auto report = std::make_shared<std::function<void(bool)>>(std::move(done));
    const auto finish = [process, report](bool opened) {
        if (*report)
            std::exchange(*report, {})(opened);
        process->deleteLater();
    };
    // A process that never started sends no finished signal, so that failure is reported here; a
    // crash arrives through finished with CrashExit.
    QObject::connect(process, &QProcess::errorOccurred, process, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(false);
    });
    QObject::connect(process, &QProcess::finished, process, [finish](int code, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit && code == 0);
    });
    process->start();
}

QString documentPath(const QString& documentID, const QString& suffix)
{
    // Percent-encoding keeps the ID one path segment: a/b becomes documents/a%2Fb plus the suffix.
    return QStringLiteral("documents/") + QString::fromLatin1(QUrl::toPercentEncoding(documentID)) + suffix;
}

WorkspaceDocument WorkspaceDocument::fromJson(const QJsonObject& item)
{
    WorkspaceDocument document;
    document.id = text(item, QLatin1String("id"));
    document.title = text(item, QLatin1String("title"));
    document.role = text(item, QLatin1String("role"));
    const QJsonValue updated = item.value(QLatin1String("updated"));
    // The value counts milliseconds; one that is no number becomes 0, the start of 1970 in UTC.
    document.updated = QDateTime::fromMSecsSinceEpoch(updated.isDouble() ? qint64(updated.toDouble()) : 0, Qt::UTC);
    const QJsonValue pages = item.value(QLatin1String("pageCount"));
    // Only whole numbers are taken: 3 is stored, while 2.5 or a string leaves the member as it was
    // initialised.
    if (pages.isDouble() && pages.toDouble() == std::floor(pages.toDouble()))
        document.pageCount = int(pages.toDouble());
    document.isImage = item.value(QLatin1String("documentType")).toString() == QLatin1String("image");
    return document;
}

WorkspaceModel::WorkspaceModel(Credential credential, ForgetCredential forgetCredential, Request request,
                               QString server, QObject* parent)
    : QObject(parent),
      m_credential(std::move(credential)),
      m_forgetCredential(std::move(forgetCredential)),
      m_request(std::move(request)),
      m_message(QStringLiteral("Connecting to your workspace…")),
      m_server(std::move(server))
{
    m_openBrowser = &openInBrowser;
}

// The poll holds its own share of the cancellation, so cancelling here ends its wait early instead
// of leaving it to find the model gone after the interval.
WorkspaceModel::~WorkspaceModel() { cancelPairing(); }

WorkspaceModel& WorkspaceModel::shared()
{
    // Created on first use and never deleted, so the raw pointer in the handler below stays valid
    // to the end of the process.
    static WorkspaceModel* model = [] {
        const QString server = SharedLaunch::production();
        // The same string storeToken() builds from m_server; if the two differed, a stored token
        // would not be read back.
        const QString account = server + QStringLiteral("session");
        auto* m = new WorkspaceModel(
            [account] { return CollaborationKeys::get(account); }, [account] { CollaborationKeys::remove(account); },
            [server](QString path, QString method, QString token, std::optional<QJsonObject> body,
                     std::shared_ptr<Cancellation> cancellation) {
                return CollaborationAPI::request(server, std::move(path), std::move(method), std::move(token),
                                                 std::move(body), std::move(cancellation));
            },
            server);
        // A refused token signs out only while it is still the stored one.
        CollaborationAPI::setUnauthorizedHandler([m](const QString& token) {
            if (m->credential() == token)
                m->requireSignIn();
        });
        // A deleted account's offline copies go with it.
        m->setClearAccountCache(&LiveConnection::clearAccountCache);
        return m;
    }();
    return *model;
}

QCoro::Task<QJsonObject> WorkspaceModel::send(QString path, QString method, QString token,
                                              std::optional<QJsonObject> body,
                                              std::shared_ptr<Cancellation> cancellation)
{
    return m_request(std::move(path), std::move(method), std::move(token), std::move(body), std::move(cancellation));
}

void WorkspaceModel::setMessage(const QString& message)
{
    m_message = message;
    Q_EMIT changed();
}

void WorkspaceModel::suspendSessions()
{
    if (m_suspendSessions)
        m_suspendSessions();
}

void WorkspaceModel::finishRefresh()
{
    m_busy = false;
    m_checkingIdentity = false;
    Q_EMIT changed();
}

// True tells refresh() to stop, with the flags already cleared. Suppose the generation was 4 at
// the start: a sign-out meanwhile makes it 5, and a reply that arrives without failure is still
// dropped. A 401 signs out first and then replaces that message with the failure's own text.
bool WorkspaceModel::refreshEnds(const std::exception_ptr& failure, int generation)
{
    if (failure) {
        if (isHttpError(failure, 401))
            requireSignIn();
        m_message = describeFailure(failure);
    } else if (generation == m_authenticationGeneration) {
        return false;
    }
    finishRefresh();
    return true;
}

// Raising the generation makes running refreshes and account requests discard their replies. The
// stored token is left alone (endAccountSession() removes it separately), and so is m_busy, which
// refresh() clears through finishRefresh().
void WorkspaceModel::requireSignIn()
{
    ++m_authenticationGeneration;
    m_userID.clear();
    m_userName.clear();
    m_workspaceLabel.clear();
    m_documents.clear();
    m_checkingIdentity = false;
    m_message = kSignInMessage;
    Settings::remove(QStringLiteral("BrevantWorkspaceList"));
    suspendSessions();
    Q_EMIT changed();
}

QCoro::Task<void> WorkspaceModel::refresh()
{
    // An approved sign-in that the keyring refused waits for "Try Again": asking the
    // keyring again on every refresh would bring its prompt back each time the window
    // becomes active.
    if (m_busy || !m_unsavedToken.isEmpty())
        co_return;
    m_busy = true;
    Q_EMIT changed();
    if (credential().isEmpty()) {
        requireSignIn();
        finishRefresh();
        co_return;
    }
    const int generation = m_authenticationGeneration;
    // A model that goes away while a request runs drops the reply.
    const QPointer<WorkspaceModel> alive(this);

    QJsonObject session;
    std::exception_ptr failure;
    try {
        session = co_await send(QString::fromLatin1("session"), QString::fromLatin1("GET"), credential(), std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    // alive is tested first, since refreshEnds() is a member call and needs the model.
    if (!alive || refreshEnds(failure, generation))
        co_return;
    const QJsonValue userValue = session.value(QLatin1String("user"));
    const QJsonObject user = userValue.toObject();
    const QString id = text(user, QLatin1String("id"));
    if (!userValue.isObject() || id.isEmpty()) {
        requireSignIn();
        finishRefresh();
        co_return;
    }
    // Another user, or the first one after a sign-out, must not see the previous list while the
    // new one loads.
    if (id != m_userID) {
        m_documents.clear();
        suspendSessions();
    }
    const QJsonValue workspace = session.value(QLatin1String("workspace"));
    if (workspace.isObject()) {
        QStringList parts;
        for (const char* key : {"method", "code"}) {
            const QString part = text(workspace.toObject(), QLatin1String(key));
            if (!part.isEmpty())
                parts.append(part);
        }
        m_workspaceLabel = parts.join(QStringLiteral(" · "));
    } else {
        m_workspaceLabel = QStringLiteral("Vesk account");
    }
    m_userID = id;
    m_userName = text(user, QLatin1String("name"));
    // The identity is announced before the documents are asked for, so SignInGate can show its
    // content while the list is loading.
    Q_EMIT changed();

    QJsonObject listing;
    try {
        listing =
            co_await send(QString::fromLatin1("documents"), QString::fromLatin1("GET"), credential(), std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive || refreshEnds(failure, generation))
        co_return;
    QList<WorkspaceDocument> documents;
    const QJsonValue items = listing.value(QLatin1String("documents"));
    // The list is taken whole or not at all: one entry that is not an object leaves it empty.
    bool allObjects = items.isArray();
    for (const QJsonValue& item : items.toArray())
        allObjects = allObjects && item.isObject();
    if (allObjects) {
        for (const QJsonValue& item : items.toArray())
            documents.append(WorkspaceDocument::fromJson(item.toObject()));
    }
    m_documents = documents;
    m_message = documents.isEmpty() ? QStringLiteral("Create your first document, or open a shared link.")
                                    : QStringLiteral("All documents save automatically.");
    finishRefresh();
}

// Returns false when the keyring refuses, keeping the token in m_unsavedToken for tryAgain(). The
// signal goes out in both cases.
bool WorkspaceModel::storeToken(const QString& token)
{
    bool stored = true;
    try {
        CollaborationKeys::set(token, m_server + QStringLiteral("session"));
        // tryAgain() passes m_unsavedToken itself by reference, so it may be cleared only after
        // the token has been written.
        m_unsavedToken.clear();
    } catch (const BrevantError& e) {
        m_message = e.message();
        m_unsavedToken = token;
        stored = false;
    }
    Q_EMIT tokenStoreAnswered();
    return stored;
}

QCoro::Task<void> WorkspaceModel::tryAgain()
{
    if (m_busy)
        co_return;
    // The kept token has to be stored before the refresh, which returns at once while
    // m_unsavedToken is filled.
    if (!m_unsavedToken.isEmpty() && !storeToken(m_unsavedToken)) {
        Q_EMIT changed();
        co_return;
    }
    co_await refresh();
}

QCoro::Task<void> WorkspaceModel::authorize(SharedLaunch launch)
{
    if (m_userID.isEmpty() || launch.server != m_server)
        throw BrevantError(QStringLiteral("Sign in to this Vesk workspace before opening a document."));
    // Named by server and document without the instance, as openLink() stores it, so each opening
    // of a document finds the same key.
    const QString account = launch.server + launch.documentID;
    const QString key = CollaborationKeys::get(account);
    const QPointer<WorkspaceModel> alive(this);
    if (!key.isEmpty()) {
        const QJsonObject claim{{QStringLiteral("key"), key}};
        // If the claim throws, the key stays stored and the next call tries it again.
        co_await send(documentPath(launch.documentID, QString::fromLatin1("/claim")), QString::fromLatin1("POST"),
                      credential(), claim);
        if (!alive)
            throw BrevantError(QStringLiteral("Sign in to this Vesk workspace before opening a document."));
        // Claimed once: the key is blanked so that it is never sent again.
        CollaborationKeys::set(QString(), account);
    }
    // The reply is not looked at: a request that does not throw counts as permission.
    co_await send(documentPath(launch.documentID, QString::fromLatin1("/access")), QString::fromLatin1("GET"),
                  credential(), std::nullopt);
}

QCoro::Task<SharedLaunch> WorkspaceModel::openLink(QString text)
{
    // App links are read by the link router's reader, which this client does not
    // have yet: they are refused with its message instead of as insecure links.
    if (text.trimmed().startsWith(QLatin1String("brevant:"), Qt::CaseInsensitive))
        throw BrevantError(QStringLiteral("This is not a valid Vesk app link."));
    const SharedLaunch::Link link = SharedLaunch::parse(text);
    // authorize() takes the key from the store, so it is written first; a link without a key
    // leaves a stored one untouched.
    if (!link.key.isEmpty())
        CollaborationKeys::set(link.key, link.launch.server + link.launch.documentID);
    co_await authorize(link.launch);
    co_return link.launch;
}

QCoro::Task<std::optional<SharedLaunch>> WorkspaceModel::create(QString templateID, std::optional<QJsonObject> document)
{
    // signIn() returns once the pairing has started, not when it is approved, so there is no user
    // yet and the caller gets nothing.
    if (m_userID.isEmpty()) {
        co_await signIn();
        co_return std::nullopt;
    }
    // A document is never made without a page: it would open with nothing to draw on.
    if (!document || !hasUsablePage(*document)) {
        m_message = QStringLiteral("Could not create the document. Please try again.");
        Q_EMIT changed();
        co_return std::nullopt;
    }
    m_busy = true;
    Q_EMIT changed();
    QJsonObject body{{QStringLiteral("template"), templateID}, {QStringLiteral("document"), *document}};
    // Tests page-1 by itself: the document may have a usable page under another name, and then the
    // launch names no page.
    const bool firstPage = hasUsablePage(QJsonObject{{QStringLiteral("page-1"), document->value(u"page-1")}});
    QJsonObject reply;
    std::exception_ptr failure;
    const QPointer<WorkspaceModel> alive(this);
    try {
        reply = co_await send(QString::fromLatin1("documents"), QString::fromLatin1("POST"), credential(), body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return std::nullopt;
    if (failure) {
        m_message = describeFailure(failure);
        m_busy = false;
        Q_EMIT changed();
        co_return std::nullopt;
    }
    const QString id = text(reply, QLatin1String("documentID"));
    // refresh() returns at once while m_busy is set, so the flag is dropped before the list is
    // read again.
    m_busy = false;
    co_await refresh();
    if (!alive)
        co_return std::nullopt;
    m_busy = false;
    Q_EMIT changed();
    // A new document opens on its first page.
    SharedLaunch launch{m_server, id, id, firstPage ? std::optional<QString>(QStringLiteral("page-1")) : std::nullopt,
                        std::nullopt};
    launch.newDocument = firstPage;
    co_return launch;
}

QCoro::Task<QJsonObject> WorkspaceModel::account(QString path, QString method, std::optional<QJsonObject> body)
{
    if (m_userID.isEmpty() || credential().isEmpty())
        throw BrevantError(kSignInToVesk);
    const int generation = m_authenticationGeneration;
    const QPointer<WorkspaceModel> alive(this);
    const QJsonObject reply = co_await send(QString::fromLatin1("account") + path, method, credential(), body);
    // A requireSignIn() during the request raises the generation, and the reply then belongs to a
    // session that has ended.
    if (!alive || generation != m_authenticationGeneration)
        throw BrevantError(QStringLiteral("Your account changed. Reopen Account Settings."));
    const QJsonValue user = reply.value(QLatin1String("user"));
    if (user.isObject() && text(user.toObject(), QLatin1String("id")) == m_userID) {
        m_userName = text(user.toObject(), QLatin1String("name"));
        Q_EMIT changed();
    }
    co_return reply;
}

// With a confirmation the account is deleted, without one it is only signed out. A failed request
// throws before this method changes any local state.
QCoro::Task<void> WorkspaceModel::endAccountSession(std::optional<QString> confirmation)
{
    // Token, user and documents are copied now: requireSignIn() clears the members, and clearCache
    // still needs the values afterwards.
    const QString token = credential();
    const QString userID = m_userID;
    QStringList documents;
    for (const WorkspaceDocument& document : m_documents)
        documents.append(document.id);
    if (userID.isEmpty() || token.isEmpty())
        throw BrevantError(kSignInToVesk);

    const bool deleting = confirmation.has_value();
    const QPointer<WorkspaceModel> alive(this);
    if (deleting) {
        const QJsonObject body{{QStringLiteral("confirmation"), *confirmation},
                               {QStringLiteral("confirm"), QStringLiteral("DELETE")}};
        const QJsonObject reply =
            co_await send(QString::fromLatin1("account"), QString::fromLatin1("DELETE"), token, body);
        // Only the boolean true counts; a missing value, the number 1 or the text true is refused.
        if (reply.value(QLatin1String("deleted")) != QJsonValue(true))
            throw BrevantError(QStringLiteral("Account deletion was not confirmed."));
    } else {
        const QJsonObject empty;
        co_await send(QString::fromLatin1("account/sign-out"), QString::fromLatin1("POST"), token, empty);
    }
    if (!alive)
        co_return;
    const auto clearCache = [&] {
        if (deleting && m_clearAccountCache)
            m_clearAccountCache(userID, documents);
    };
    // Another sign-in replaced the token meanwhile: its state is not this one's to end.
    if (credential() != token) {
        clearCache();
        co_return;
    }
    cancelPairing();
    m_unsavedToken.clear();
    m_pairingCode.clear();
    m_pairingURL.reset();
    requireSignIn();
    try {
        m_forgetCredential();
    } catch (...) {
        // A deletion has already happened on the server, so the cache goes even when removing the
        // token fails; the error still reaches the caller.
        clearCache();
        throw;
    }
    // Comes after requireSignIn(), which would overwrite the text with its own.
    setMessage(deleting ? QStringLiteral("Your Vesk account was deleted.") : QStringLiteral("Signed out of Vesk."));
    clearCache();
}

void WorkspaceModel::cancelPairing()
{
    if (m_pairing) {
        m_pairing->cancel();
        m_pairing.reset();
    }
}

QCoro::Task<void> WorkspaceModel::signIn()
{
    // A new attempt replaces the old one: its poll is cancelled and a token the keyring refused is
    // given up, which also lets refresh() run again.
    cancelPairing();
    m_unsavedToken.clear();
    m_browserFailed = false;
    m_busy = true;
    Q_EMIT changed();
    QJsonObject device;
    std::exception_ptr failure;
    const QPointer<WorkspaceModel> alive(this);
    try {
        // Sign-in requests never carry a token, even when one is stored.
        const QJsonObject body{{QStringLiteral("client"), QStringLiteral("mac")}};
        device = co_await send(QString::fromLatin1("device"), QString::fromLatin1("POST"), QString(), body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure) {
        m_message = describeFailure(failure);
        m_busy = false;
        Q_EMIT changed();
        co_return;
    }
    m_pairingCode = text(device, QLatin1String("code"));
    const QUrl url(text(device, QLatin1String("url")), QUrl::StrictMode);
    m_pairingURL = url.isValid() && !url.isRelative() ? std::optional<QUrl>(url) : std::nullopt;
    openPairingPage();
    m_pairing = std::make_shared<Cancellation>();
    // The task is not awaited, so poll() runs on unattended. It gets a QPointer and its own share
    // of the cancellation because the model may go away, or a later signIn() may replace
    // m_pairing, while it waits.
    poll(QPointer<WorkspaceModel>(this), device, m_pairing);
    m_busy = false;
    Q_EMIT changed();
}

void WorkspaceModel::openPairingPage()
{
    if (!m_pairingURL || !mayOpenInBrowser(*m_pairingURL) || !m_openBrowser)
        return;
    const QPointer<WorkspaceModel> self(this);
    const QUrl url = *m_pairingURL;
    m_openBrowser(url, [self, url](bool opened) {
        // An answer that comes late, after another sign-in has put a different address here, is
        // ignored; so is a second failure.
        if (!self || opened || self->m_pairingURL != url || self->m_browserFailed)
            return;
        self->m_browserFailed = true;
        Q_EMIT self->changed();
    });
}

QCoro::Task<void> WorkspaceModel::poll(QPointer<WorkspaceModel> self, QJsonObject device,
                                       std::shared_ptr<Cancellation> cancellation)
{
    const QJsonObject body{{QStringLiteral("id"), text(device, QLatin1String("id"))},
                           {QStringLiteral("poll"), text(device, QLatin1String("poll"))}};
    // One wait comes before each request. Attempts run from 0 to 149, so after 150 replies without
    // a token the sign-in expires.
    for (int attempt = 0;; ++attempt) {
        if (!self)
            co_return;
        const bool waited = co_await pause(self->m_pollInterval, cancellation);
        if (!waited || !self)
            co_return;
        QJsonObject reply;
        std::exception_ptr failure;
        try {
            reply = co_await self->send(QString::fromLatin1("device/poll"), QString::fromLatin1("POST"), QString(),
                                        body, cancellation);
        } catch (...) {
            failure = std::current_exception();
        }
        // A cancelled attempt must not touch the model: m_pairing and the code may already belong
        // to a newer sign-in.
        if (!self || cancellation->isCancelled())
            co_return;
        if (failure) {
            self->m_message = describeFailure(failure);
            self->m_pairingCode.clear();
            self->m_pairing.reset();
            Q_EMIT self->changed();
            co_return;
        }
        const QString token = text(reply, QLatin1String("token"));
        if (!token.isEmpty()) {
            if (!self->storeToken(token)) {
                self->m_pairingCode.clear();
                self->m_pairing.reset();
                Q_EMIT self->changed();
                co_return;
            }
            self->m_pairingCode.clear();
            self->m_pairingURL.reset();
            // The refresh() below would return at once if m_busy were still set.
            self->m_busy = false;
            self->m_pairing.reset();
            Q_EMIT self->changed();
            co_await self->refresh();
            co_return;
        }
        if (attempt >= 149) {
            self->m_pairingCode.clear();
            self->m_pairing.reset();
            self->setMessage(QStringLiteral("Sign-in expired. Try again."));
            co_return;
        }
    }
}

} // namespace brevant
