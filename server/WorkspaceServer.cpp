#include "server/WorkspaceServer.h"

#include "server/Pages.h"
#include "server/RequestLimits.h"
#include "server/Secrets.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QUrlQuery>

namespace brevant::server {

namespace {

using Method = QHttpServerRequest::Method;

constexpr qint64 kDeviceLifetimeMs = 5 * 60 * 1000;
constexpr qint64 kDevicePollIntervalMs = 1000;
constexpr qint64 kDeletionLifetimeMs = 10 * 60 * 1000;
constexpr qsizetype kMaxNameUnits = 80;
constexpr qsizetype kMinPasswordLength = 8;
constexpr qsizetype kMaxPasswordLength = 1024;
// Ten wrong passwords lock an account for a quarter of an hour; one address may
// fail three times as often, across accounts, before it is locked out too.
constexpr int kMaxAccountFailures = 10;
constexpr int kMaxAddressFailures = 30;
constexpr qint64 kFailureWindowMs = 15 * 60 * 1000;
// Device sign-ins one address may start: a burst, then one a second.
constexpr double kDeviceStartBurst = 60;
constexpr double kDeviceStartsPerSecond = 1;

const QString kPrefix = QStringLiteral("/brevant/");
const QString kError = QStringLiteral("error");

QJsonObject error(const QString& sentence) { return {{kError, sentence}}; }

QJsonObject userJson(const User& user)
{
    return {{QStringLiteral("id"), user.id}, {QStringLiteral("name"), user.name}};
}

QByteArray header(const QHttpServerRequest& request, const QByteArray& name)
{
    for (const auto& [key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

void writeJson(QHttpServerResponder& responder, int status, const QJsonObject& body)
{
    responder.write(QJsonDocument(body).toJson(QJsonDocument::Compact),
                    {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}},
                    QHttpServerResponder::StatusCode(status));
}

void writeHtml(QHttpServerResponder& responder, int status, const QByteArray& html)
{
    responder.write(html,
                    {{"Content-Type", "text/html; charset=utf-8"},
                     {"Cache-Control", "no-store"},
                     {"X-Content-Type-Options", "nosniff"},
                     {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; "
                                                 "form-action 'self'; frame-ancestors 'none'"}},
                    QHttpServerResponder::StatusCode(status));
}

QHash<QString, QString> formFields(const QByteArray& body)
{
    QHash<QString, QString> fields;
    for (const QByteArray& pair : body.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals < 0)
            continue;
        fields.insert(formDecoded(pair.left(equals)), formDecoded(pair.mid(equals + 1)));
    }
    return fields;
}

bool isNodeTable(const QJsonValue& value)
{
    if (!value.isObject())
        return false;
    const QJsonObject table = value.toObject();
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (it.key().isEmpty() || it.key().size() > 200 || it.key().contains(QChar(0)) || !it.value().isObject())
            return false;
    }
    return true;
}

} // namespace

struct WorkspaceServer::Caller {
    Session session;
    User user;
};

WorkspaceServer::WorkspaceServer(Storage& storage, QObject* parent)
    : QAbstractHttpServer(parent),
      storage_(storage),
      hub_(storage),
      accountFailures_(kMaxAccountFailures, kFailureWindowMs),
      addressFailures_(kMaxAddressFailures, kFailureWindowMs),
      deviceStarts_(kDeviceStartBurst, kDeviceStartsPerSecond)
{
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
        while (hasPendingWebSocketConnections())
            hub_.accept(nextPendingWebSocketConnection());
    });
}

bool WorkspaceServer::start(const QHostAddress& address, quint16 port, QString* errorText)
{
    auto* tcp = new QTcpServer(this);
    if (!tcp->listen(address, port)) {
        *errorText = tcp->errorString();
        delete tcp;
        return false;
    }
    address_ = address;
    port_ = tcp->serverPort();
    bind(tcp);
    return true;
}

QString WorkspaceServer::base() const
{
    QString host = address_.toString();
    if (address_.protocol() == QAbstractSocket::IPv6Protocol)
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("http://%1:%2/brevant/").arg(host).arg(port_);
}

bool WorkspaceServer::trustedHost(const QHttpServerRequest& request) const
{
    // On loopback only our own address is accepted as Host, and a form may only be
    // posted from our own pages: a web page whose name was rebound to 127.0.0.1 can
    // then neither read replies nor approve sign-ins.
    if (!address_.isLoopback())
        return true;
    const QString port = QString::number(port_);
    const QStringList origins{QStringLiteral("127.0.0.1:") + port, QStringLiteral("localhost:") + port,
                              QStringLiteral("[::1]:") + port};
    if (!origins.contains(QString::fromLatin1(header(request, "host")).toLower()))
        return false;
    const QByteArray origin = header(request, "origin");
    if (origin.isEmpty())
        return true;
    for (const QString& allowed : origins) {
        if (QString::fromLatin1(origin).toLower() == QStringLiteral("http://") + allowed)
            return true;
    }
    return false;
}

bool WorkspaceServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const QString path = request.url().path();
    if (!trustedHost(request)) {
        auto responder = makeResponder(request, socket);
        writeJson(responder, 403, error(QStringLiteral("This server only answers its own address.")));
        return true;
    }
    // Claimed without a reply: the upgrade goes on to the WebSocket server.
    if (path == QStringLiteral("/brevant/ws")
        && header(request, "upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
        // Answers are small frames sent at once; waiting to coalesce them would
        // add the peer's delayed acknowledgement to every round trip.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return true;
    }
    auto responder = makeResponder(request, socket);
    if (path == QStringLiteral("/brevant/ws")) {
        writeJson(responder, 400, error(QStringLiteral("The live endpoint needs a WebSocket.")));
        return true;
    }
    if (path.startsWith(QStringLiteral("/brevant/api/"))) {
        const QStringList segments = path.mid(13).split(QLatin1Char('/'));
        const Reply reply = api(request, segments);
        writeJson(responder, reply.status, reply.body);
        return true;
    }
    if (!path.startsWith(kPrefix)) {
        writeJson(responder, 404, error(QStringLiteral("There is nothing at this address.")));
        return true;
    }
    const QString name = path.mid(kPrefix.size());
    if (name == QStringLiteral("device")) {
        devicePage(request, responder);
        return true;
    }
    if (request.method() != Method::Get) {
        writeJson(responder, 405, error(QStringLiteral("This page can only be read.")));
        return true;
    }
    if (name == QStringLiteral("editor")) {
        const QString doc = request.query().queryItemValue(QStringLiteral("doc"), QUrl::FullyDecoded);
        if (!isUuid(doc)) {
            writeHtml(responder, 400,
                      deviceMessagePage(QStringLiteral("Invalid link"),
                                        QStringLiteral("This link does not name a document.")));
        } else {
            writeHtml(responder, 200, editorPage(doc.toLower()));
        }
        return true;
    }
    const QByteArray page = staticPage(name);
    if (page.isEmpty())
        writeJson(responder, 404, error(QStringLiteral("There is nothing at this address.")));
    else
        writeHtml(responder, 200, page);
    return true;
}

void WorkspaceServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    auto responder = makeResponder(request, socket);
    writeJson(responder, 404, error(QStringLiteral("There is nothing at this address.")));
}

WorkspaceServer::Reply WorkspaceServer::api(const QHttpServerRequest& request, const QStringList& path)
{
    const QByteArray raw = request.body();
    if (raw.size() > kMaxMessageBytes)
        return {413, error(QStringLiteral("This request is larger than the server accepts."))};
    if (!jsonDepthWithin(raw))
        return {400, error(QStringLiteral("This request is nested too deeply."))};
    QJsonObject body;
    if (!raw.trimmed().isEmpty()) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(raw, &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject())
            return {400, error(QStringLiteral("This request is not a JSON object."))};
        body = document.object();
    }
    const Method method = request.method();
    const QString head = path.value(0);
    const Reply unavailable{503, error(QStringLiteral("The workspace's database cannot be reached right now. Try "
                                                      "again in a moment."))};
    if (!storage_.available())
        return unavailable;

    if (head == QStringLiteral("device")) {
        if (method != Method::Post)
            return {405, error(QStringLiteral("This request method is not supported here."))};
        if (path.size() == 1) {
            if (!deviceStarts_.take(request.remoteAddress().toString(), QDateTime::currentMSecsSinceEpoch()))
                return {429, error(QStringLiteral("Too many sign-ins were started from here. Wait a minute and "
                                                  "try again."))};
            return device(body);
        }
        if (path.size() == 2 && path[1] == QStringLiteral("poll"))
            return devicePoll(body);
        return {404, error(QStringLiteral("There is nothing at this address."))};
    }
    if (head != QStringLiteral("session") && head != QStringLiteral("documents") && head != QStringLiteral("account"))
        return {404, error(QStringLiteral("There is nothing at this address."))};

    const QByteArray authorization = header(request, "authorization");
    std::optional<Session> session;
    if (authorization.startsWith("Bearer "))
        session = storage_.sessionForToken(QString::fromUtf8(authorization.mid(7)));
    const auto user = session ? storage_.user(session->userId) : std::nullopt;
    if (!user && !storage_.available())
        return unavailable;
    if (!user)
        return {401, error(QStringLiteral("Your sign-in has ended. Sign in again."))};
    const Caller caller{*session, *user};

    if (head == QStringLiteral("session")) {
        if (path.size() != 1)
            return {404, error(QStringLiteral("There is nothing at this address."))};
        if (method != Method::Get)
            return {405, error(QStringLiteral("This request method is not supported here."))};
        return {
            200,
            {{QStringLiteral("user"), userJson(caller.user)},
             {QStringLiteral("workspace"), QJsonObject{{QStringLiteral("method"), QStringLiteral("Local workspace")},
                                                       {QStringLiteral("code"), storage_.workspaceCode()}}}}};
    }
    if (head == QStringLiteral("account"))
        return account(caller, request, path, body);
    if (path.size() == 1)
        return documents(caller, request, body);
    return document(caller, request, path, body);
}

WorkspaceServer::Reply WorkspaceServer::device(const QJsonObject&)
{
    const DeviceStart start = storage_.createDevice(kDeviceLifetimeMs);
    if (start.id.isEmpty())
        return {500, error(QStringLiteral("The server could not start a sign-in. Try again."))};
    return {200,
            {{QStringLiteral("code"), start.code},
             {QStringLiteral("url"), base() + QStringLiteral("device?code=") + start.code},
             {QStringLiteral("id"), start.id},
             {QStringLiteral("poll"), start.poll}}};
}

WorkspaceServer::Reply WorkspaceServer::devicePoll(const QJsonObject& body)
{
    const QString id = body.value(QStringLiteral("id")).toString();
    const QString poll = body.value(QStringLiteral("poll")).toString();
    const auto invalid = Reply{403, error(QStringLiteral("This sign-in is not valid. Start again."))};
    if (!isUuid(id))
        return invalid;
    const auto found = storage_.device(id.toLower());
    if (!found || !constantTimeEqual(secretHash(poll), found->pollHash))
        return invalid;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (found->used)
        return {410, error(QStringLiteral("This sign-in code was already used. Start again."))};
    if (found->expires <= now)
        return {410, error(QStringLiteral("This sign-in code has expired. Start again."))};
    if (now - found->lastPoll < kDevicePollIntervalMs)
        return {429, error(QStringLiteral("Sign-in was checked too often. Start again."))};
    storage_.markPolled(found->id, now);
    if (found->userId.isEmpty())
        return {200, {{QStringLiteral("status"), QStringLiteral("pending")}}};
    const QString token = storage_.createSession(found->userId, QStringLiteral("Brevant desktop app"));
    if (token.isEmpty() || !storage_.consumeDevice(found->id))
        return {500, error(QStringLiteral("The server could not finish the sign-in. Try again."))};
    return {200, {{QStringLiteral("token"), token}}};
}

void WorkspaceServer::devicePage(const QHttpServerRequest& request, QHttpServerResponder& responder)
{
    const bool approving = request.method() == Method::Post;
    if (!approving && request.method() != Method::Get) {
        writeJson(responder, 405, error(QStringLiteral("This request method is not supported here.")));
        return;
    }
    const auto fields = approving ? formFields(request.body()) : QHash<QString, QString>();
    const QString code = approving ? fields.value(QStringLiteral("code"))
                                   : request.query().queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    const bool reachable = storage_.available();
    const auto found = !reachable || code.isEmpty() || code.size() > 20 ? std::nullopt : storage_.deviceByCode(code);
    const auto message = [&](int status, const QString& title, const QString& text) {
        writeHtml(responder, status, deviceMessagePage(title, text));
    };
    if (!found && (!reachable || !storage_.available())) {
        message(503, QStringLiteral("Try again"),
                QStringLiteral("The workspace's database cannot be reached right now. Try again in a moment."));
        return;
    }
    if (!found) {
        message(404, QStringLiteral("Unknown code"),
                QStringLiteral("This sign-in code is not known. Start the sign-in again in Brevant."));
        return;
    }
    if (found->used || !found->userId.isEmpty()) {
        message(410, QStringLiteral("Code already used"), QStringLiteral("This sign-in code was already approved."));
        return;
    }
    if (found->expires <= QDateTime::currentMSecsSinceEpoch()) {
        message(410, QStringLiteral("Code expired"),
                QStringLiteral("This sign-in code has expired. Start the sign-in again in Brevant."));
        return;
    }
    if (!approving) {
        writeHtml(responder, 200, brevant::server::devicePage(code));
        return;
    }
    // The account is proved by its password; the approval is bound to this code's
    // flow, whose poll secret only the device that started it holds.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString address = QStringLiteral("address:") + request.remoteAddress().toString();
    const QString action = fields.value(QStringLiteral("action"));
    const QString name = fields.value(QStringLiteral("name")).trimmed();
    const QString password = fields.value(QStringLiteral("password"));
    const QString account = QStringLiteral("account:") + name.toCaseFolded();
    if (action != QStringLiteral("sign-in") && action != QStringLiteral("create")) {
        message(400, QStringLiteral("Not approved"), QStringLiteral("Sign in or create an account to approve."));
        return;
    }
    if (name.isEmpty() || name.size() > kMaxNameUnits) {
        message(400, QStringLiteral("Name needed"), QStringLiteral("Enter an account name of 1 to 80 characters."));
        return;
    }
    if (!addressFailures_.allowed(address, now)
        || (action == QStringLiteral("sign-in") && !accountFailures_.allowed(account, now))) {
        message(429, QStringLiteral("Too many attempts"),
                QStringLiteral("There were too many wrong passwords. Wait a quarter of an hour and try again."));
        return;
    }
    QString userId;
    if (action == QStringLiteral("create")) {
        if (password.size() < kMinPasswordLength || password.size() > kMaxPasswordLength) {
            message(400, QStringLiteral("Password needed"),
                    QStringLiteral("Choose a password of at least 8 characters for the new account."));
            return;
        }
        switch (storage_.createAccount(name, password, &userId)) {
        case AccountResult::Created: break;
        case AccountResult::NameTaken:
            message(409, QStringLiteral("Name taken"),
                    QStringLiteral("An account with this name exists. Sign in to it, or choose another name."));
            return;
        case AccountResult::Failed: userId.clear(); break;
        }
    } else {
        if (password.isEmpty() || password.size() > kMaxPasswordLength) {
            message(400, QStringLiteral("Password needed"), QStringLiteral("Enter the account's password."));
            return;
        }
        userId = storage_.signIn(name, password);
        if (userId.isEmpty() && storage_.available()) {
            accountFailures_.failed(account, now);
            addressFailures_.failed(address, now);
            message(403, QStringLiteral("Not approved"), QStringLiteral("The account name or password is not right."));
            return;
        }
        accountFailures_.succeeded(account);
    }
    if (userId.isEmpty() || !storage_.approveDevice(found->id, userId)) {
        message(storage_.available() ? 500 : 503, QStringLiteral("Not approved"),
                QStringLiteral("The server could not approve this sign-in. Try again."));
        return;
    }
    message(200, QStringLiteral("Sign-in approved"), QStringLiteral("You can close this page and return to Brevant."));
}

WorkspaceServer::Reply WorkspaceServer::documents(const Caller& caller, const QHttpServerRequest& request,
                                                  const QJsonObject& body)
{
    if (request.method() == Method::Get) {
        QJsonArray list;
        for (const DocumentRow& row : storage_.documents(caller.user.id)) {
            list.append(QJsonObject{{QStringLiteral("id"), row.id},
                                    {QStringLiteral("title"), row.title},
                                    {QStringLiteral("role"), row.role},
                                    {QStringLiteral("updated"), row.updated},
                                    {QStringLiteral("pageCount"), row.pageCount},
                                    {QStringLiteral("documentType"), row.documentType}});
        }
        return {200, {{QStringLiteral("documents"), list}}};
    }
    if (request.method() != Method::Post)
        return {405, error(QStringLiteral("This request method is not supported here."))};
    const QJsonValue table = body.value(QStringLiteral("document"));
    if (!table.isUndefined() && !isNodeTable(table))
        return {400, error(QStringLiteral("The new document's contents are not in a form the server accepts."))};
    const QString id = storage_.createDocument(caller.user.id, table.toObject());
    if (id.isEmpty())
        return {500, error(QStringLiteral("The server could not store the new document."))};
    return {200, {{QStringLiteral("documentID"), id}}};
}

WorkspaceServer::Reply WorkspaceServer::document(const Caller& caller, const QHttpServerRequest& request,
                                                 const QStringList& path, const QJsonObject& body)
{
    if (!isUuid(path[1]))
        return {400, error(QStringLiteral("This document address is not valid."))};
    const QString id = path[1].toLower();
    const QString action = path.size() == 3 ? path[2] : QString();
    if (action != QStringLiteral("claim") && action != QStringLiteral("access"))
        return {404, error(QStringLiteral("There is nothing at this address."))};
    const Method expected = action == QStringLiteral("claim") ? Method::Post : Method::Get;
    if (request.method() != expected)
        return {405, error(QStringLiteral("This request method is not supported here."))};
    if (!storage_.documentExists(id))
        return {404, error(QStringLiteral("This document does not exist or was deleted."))};
    if (action == QStringLiteral("claim")) {
        const auto role = storage_.claimAccessKey(id, body.value(QStringLiteral("key")).toString());
        if (!role)
            return {403, error(QStringLiteral("This link is no longer valid. Ask the owner for a new one."))};
        static const QStringList rank{QStringLiteral("viewer"), QStringLiteral("commenter"), QStringLiteral("editor"),
                                      QStringLiteral("owner")};
        const QString current = storage_.role(id, caller.user.id);
        if (rank.indexOf(*role) > rank.indexOf(current) && !storage_.grant(id, caller.user.id, *role))
            return {500, error(QStringLiteral("The server could not store this access."))};
        return {200, {{QStringLiteral("role"), storage_.role(id, caller.user.id)}}};
    }
    const QString role = storage_.role(id, caller.user.id);
    if (role.isEmpty())
        return {403, error(QStringLiteral("You don't have access to this document. Ask the owner for a link."))};
    return {200, {{QStringLiteral("role"), role}}};
}

WorkspaceServer::Reply WorkspaceServer::account(const Caller& caller, const QHttpServerRequest& request,
                                                const QStringList& path, const QJsonObject& body)
{
    const Method method = request.method();
    const QString action = path.size() == 2 ? path[1] : QString();
    const auto unsupported = Reply{405, error(QStringLiteral("This request method is not supported here."))};
    if (path.size() > 2
        || (path.size() == 2 && action != QStringLiteral("sign-out") && action != QStringLiteral("deletion")))
        return {404, error(QStringLiteral("There is nothing at this address."))};

    if (action == QStringLiteral("sign-out")) {
        if (method != Method::Post)
            return unsupported;
        const bool ok = body.value(QStringLiteral("others")).toBool()
                            ? storage_.deleteOtherSessions(caller.user.id, caller.session.id)
                            : storage_.deleteSession(caller.session.id);
        if (!ok)
            return {500, error(QStringLiteral("The server could not sign out. Try again."))};
        return {200, {}};
    }
    if (action == QStringLiteral("deletion")) {
        if (method != Method::Post)
            return unsupported;
        const QString confirmation = storage_.createDeletion(caller.user.id, kDeletionLifetimeMs);
        if (confirmation.isEmpty())
            return {500, error(QStringLiteral("The server could not prepare the deletion. Try again."))};
        return {200,
                {{QStringLiteral("owned"), storage_.ownedCount(caller.user.id)},
                 {QStringLiteral("confirmation"), confirmation}}};
    }
    if (method == Method::Get) {
        QJsonArray sessions;
        for (const Session& session : storage_.sessions(caller.user.id)) {
            sessions.append(QJsonObject{{QStringLiteral("label"), session.label},
                                        {QStringLiteral("current"), session.id == caller.session.id},
                                        {QStringLiteral("created"), session.created}});
        }
        return {200,
                {{QStringLiteral("user"), userJson(caller.user)},
                 {QStringLiteral("sessions"), sessions},
                 {QStringLiteral("connected"), 0}}};
    }
    if (method == Method::Patch) {
        const QJsonValue nameValue = body.value(QStringLiteral("name"));
        const QString name = nameValue.toString().trimmed();
        if (!nameValue.isString() || name.isEmpty() || name.size() > kMaxNameUnits)
            return {400, error(QStringLiteral("Enter a display name of 1 to 80 characters."))};
        if (!storage_.renameUser(caller.user.id, name))
            return {500, error(QStringLiteral("The server could not change the name. Try again."))};
        return {200, {{QStringLiteral("user"), userJson({caller.user.id, name})}}};
    }
    if (method == Method::Delete) {
        if (body.value(QStringLiteral("confirm")).toString() != QStringLiteral("DELETE")
            || !storage_.consumeDeletion(caller.user.id, body.value(QStringLiteral("confirmation")).toString()))
            return {403, error(QStringLiteral("Account deletion was not confirmed. Start the deletion again."))};
        const auto deleted = storage_.deleteUser(caller.user.id);
        if (!deleted)
            return {500, error(QStringLiteral("The server could not delete the account. Try again."))};
        for (const QString& id : *deleted)
            hub_.closeDocument(id);
        hub_.closeUser(caller.user.id);
        return {200, {{QStringLiteral("deleted"), true}}};
    }
    return unsupported;
}

} // namespace brevant::server
