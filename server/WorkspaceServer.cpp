#include "server/WorkspaceServer.h"

#include "server/Pages.h"
#include "server/RequestLimits.h"
#include "server/Secrets.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QThread>
#include <QUuid>
#include <cmath>

namespace brevant::server {

namespace {

constexpr qint64 kDeviceLifetimeMs = 5 * 60 * 1000;
constexpr qint64 kDevicePollIntervalMs = 1000;
constexpr qint64 kDeletionLifetimeMs = 10 * 60 * 1000;
constexpr qsizetype kMaxNameUnits = 80;
// Ten wrong passwords lock an account name for a quarter of an hour; one address
// off this machine may fail three times as often, across names, before its
// sign-ins are locked out too.
constexpr int kMaxAccountFailures = 10;
constexpr int kMaxAddressFailures = 30;
constexpr qint64 kFailureWindowMs = 15 * 60 * 1000;
// Bodies up to this size are parsed at once; larger ones on a thread of their
// own, never on the database thread.
constexpr qsizetype kParsedAtOnceBytes = 64 * 1024;
// Password hashes at once, and waiting: each holds 19 MiB while it runs.
const int kHashingThreads = qBound(1, QThread::idealThreadCount() / 4, 4);
constexpr int kHashesWaiting = 64;
// Device sign-ins one address may start: a burst, then one a second.
constexpr double kDeviceStartBurst = 60;
constexpr double kDeviceStartsPerSecond = 1;
// Invitations one owner may send: twenty an hour, so that the server is no relay.
constexpr double kInvitationsPerHour = 20;
constexpr qint64 kGrantLifetimeMs = 14LL * 24 * 3600 * 1000;

const QString kLivePath = QStringLiteral("/brevant/ws");
const QString kPrefix = QStringLiteral("/brevant/");
const QString kError = QStringLiteral("error");

QJsonObject error(const QString& sentence) { return {{kError, sentence}}; }

QJsonObject userJson(const User& user)
{
    return {{QStringLiteral("id"), user.id}, {QStringLiteral("name"), user.name}};
}

HttpResponse jsonText(int status, const QByteArray& body)
{
    return {status, {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}}, body};
}

HttpResponse json(int status, const QJsonObject& body)
{
    return jsonText(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

HttpResponse html(int status, const QByteArray& page)
{
    return {status,
            {{"Content-Type", "text/html; charset=utf-8"},
             {"Cache-Control", "no-store"},
             {"X-Content-Type-Options", "nosniff"},
             {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; "
                                         "form-action 'self'; frame-ancestors 'none'"}},
            page};
}

HttpResponse deviceMessage(int status, const QString& title, const QString& text)
{
    return html(status, deviceMessagePage(title, text));
}

HttpResponse codeUsed()
{
    return deviceMessage(410, QStringLiteral("Code already used"),
                         QStringLiteral("This sign-in code was already approved."));
}

HttpResponse nameTaken()
{
    return deviceMessage(409, QStringLiteral("Name taken"),
                         QStringLiteral("An account with this name exists. Sign in to it, or choose another name."));
}

HttpResponse notApproved(bool reachable)
{
    return deviceMessage(reachable ? 500 : 503, QStringLiteral("Not approved"),
                         QStringLiteral("The server could not approve this sign-in. Try again."));
}

HttpResponse signInEnded() { return json(401, error(QStringLiteral("Your sign-in has ended. Sign in again."))); }

HttpResponse unreachable()
{
    return json(503,
                error(QStringLiteral("The workspace's database cannot be reached right now. Try again in a moment.")));
}

HttpResponse nothingHere() { return json(404, error(QStringLiteral("There is nothing at this address."))); }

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

// A page the editors can draw on: kind "page", not deleted, a finite size above 0.
bool hasUsablePage(const QJsonObject& table)
{
    for (const QJsonValue& value : table) {
        const QJsonObject node = value.toObject();
        if (node.value(QLatin1StringView("kind")).toString() != QLatin1StringView("page")
            || node.value(QLatin1StringView("deleted")).toBool())
            continue;
        const double width = node.value(QLatin1StringView("width")).toDouble(0);
        const double height = node.value(QLatin1StringView("height")).toDouble(0);
        if (std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0)
            return true;
    }
    return false;
}

// The pattern's {…} values when the path's segments match it.
std::optional<QStringList> match(const QString& pattern, const QStringList& segments)
{
    const QStringList parts = pattern.split(QLatin1Char('/'));
    if (parts.size() != segments.size())
        return std::nullopt;
    QStringList values;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (parts[i].startsWith(QLatin1Char('{')))
            values.append(segments[i]);
        else if (parts[i] != segments[i])
            return std::nullopt;
    }
    return values;
}

int rank(const QString& role)
{
    static const QStringList ranks{QStringLiteral("viewer"), QStringLiteral("commenter"), QStringLiteral("editor"),
                                   QStringLiteral("owner")};
    return static_cast<int>(ranks.indexOf(role));
}

constexpr int kMaxCommentCharacters = 4000;
constexpr qsizetype kMaxAnchorIdLength = 200;
constexpr double kMaxAnchorCoordinate = 10'000'000;

int graphemes(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

bool finiteWithin(const QJsonValue& value, double low, double high)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::isfinite(number) && number >= low && number <= high;
}

// The anchor as stored: only its own keys, or none when one of them is unusable.
std::optional<QJsonObject> commentAnchor(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject anchor = value.toObject();
    const QJsonValue page = anchor.value(QLatin1StringView("page"));
    if (!page.isString() || page.toString().isEmpty() || page.toString().size() > kMaxAnchorIdLength)
        return std::nullopt;
    QJsonObject stored{{QStringLiteral("page"), page}};
    for (const char* key : {"x", "y"}) {
        const QJsonValue coordinate = anchor.value(QLatin1StringView(key));
        if (!finiteWithin(coordinate, -kMaxAnchorCoordinate, kMaxAnchorCoordinate))
            return std::nullopt;
        stored.insert(QLatin1StringView(key), coordinate);
    }
    const QJsonValue node = anchor.value(QLatin1StringView("node"));
    if (!node.isNull() && !node.isUndefined()) {
        if (!node.isString() || node.toString().size() > kMaxAnchorIdLength)
            return std::nullopt;
        stored.insert(QStringLiteral("node"), node);
    }
    for (const char* key : {"u", "v"}) {
        const QJsonValue fraction = anchor.value(QLatin1StringView(key));
        if (fraction.isNull() || fraction.isUndefined())
            continue;
        if (!finiteWithin(fraction, 0, 1))
            return std::nullopt;
        stored.insert(QLatin1StringView(key), fraction);
    }
    return stored;
}

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

const QList<WorkspaceServer::Route>& WorkspaceServer::routes()
{
    using S = WorkspaceServer;
    static const QList<Route> table{
        {"POST", QStringLiteral("api/device"), Access::anyone, &S::device},
        {"POST", QStringLiteral("api/device/poll"), Access::anyone, &S::devicePoll},
        {"GET", QStringLiteral("api/session"), Access::signedIn, &S::session},
        {"GET", QStringLiteral("api/documents"), Access::signedIn, &S::listDocuments},
        {"POST", QStringLiteral("api/documents"), Access::signedIn, &S::createDocument},
        {"POST", QStringLiteral("api/documents/{document}/claim"), Access::signedIn, &S::claim},
        {"GET", QStringLiteral("api/documents/{document}/access"), Access::viewer, &S::access},
        {"GET", QStringLiteral("api/documents/{document}/snapshot"), Access::viewer, nullptr, nullptr, &S::snapshot},
        {"GET", QStringLiteral("api/documents/{document}/members"), Access::viewer, &S::members},
        {"GET", QStringLiteral("api/documents/{document}/invites"), Access::owner, &S::listInvites},
        {"POST", QStringLiteral("api/documents/{document}/invites"), Access::owner, &S::createInvite},
        {"DELETE", QStringLiteral("api/documents/{document}/invites/{invite}"), Access::owner, &S::revokeInvite},
        {"GET", QStringLiteral("api/documents/{document}/branches"), Access::viewer, &S::listBranches},
        {"POST", QStringLiteral("api/documents/{document}/branches"), Access::editor, nullptr, nullptr,
         &S::createBranch},
        {"POST", QStringLiteral("api/documents/{document}/merge-review"), Access::editor, &S::mergeReview},
        {"POST", QStringLiteral("api/documents/{document}/merge"), Access::editor, nullptr, nullptr, &S::merge},
        {"GET", QStringLiteral("api/documents/{document}/people"), Access::owner, nullptr, nullptr, &S::listPeople},
        {"POST", QStringLiteral("api/documents/{document}/people"), Access::owner, nullptr, nullptr, &S::invitePerson},
        {"PATCH", QStringLiteral("api/documents/{document}/people/{grant}"), Access::owner, nullptr, nullptr,
         &S::changePerson},
        {"DELETE", QStringLiteral("api/documents/{document}/people/{grant}"), Access::owner, nullptr, nullptr,
         &S::removePerson},
        {"POST", QStringLiteral("api/documents/{document}/comments"), Access::commenter, &S::postThread},
        {"POST", QStringLiteral("api/documents/{document}/comments/read"), Access::viewer, &S::markRead},
        {"POST", QStringLiteral("api/documents/{document}/comments/{thread}/messages"), Access::commenter,
         &S::postMessage},
        {"PATCH", QStringLiteral("api/documents/{document}/comments/{thread}"), Access::commenter, &S::patchThread},
        {"DELETE", QStringLiteral("api/documents/{document}/comments/{thread}/messages/{message}"), Access::viewer,
         &S::removeMessage},
        {"POST", QStringLiteral("api/documents/{document}/assets"), Access::editor, &S::uploadAsset},
        {"POST", QStringLiteral("api/documents/{document}/assets/batch"), Access::editor, &S::uploadAssets},
        {"GET", QStringLiteral("api/documents/{document}/assets/{digest}"), Access::viewer, nullptr, &S::downloadAsset},
        {"GET", QStringLiteral("api/documents/{document}/versions"), Access::viewer, &S::listVersions},
        {"POST", QStringLiteral("api/documents/{document}/versions"), Access::editor, &S::createVersion},
        {"GET", QStringLiteral("api/documents/{document}/versions/{version}"), Access::viewer, nullptr,
         &S::readVersion},
        {"POST", QStringLiteral("api/documents/{document}/versions/{version}/files"), Access::editor, &S::freezeFiles},
        {"GET", QStringLiteral("api/documents/{document}/versions/{version}/files/{kind}"), Access::viewer, nullptr,
         &S::versionFile},
        {"POST", QStringLiteral("api/documents/{document}/versions/{version}/notes"), Access::commenter,
         &S::postVersionNote},
        {"POST", QStringLiteral("api/documents/{document}/versions/{version}/decision"), Access::commenter,
         &S::recordDecision},
        {"GET", QStringLiteral("api/account"), Access::signedIn, &S::readAccount},
        {"PATCH", QStringLiteral("api/account"), Access::signedIn, &S::renameAccount},
        {"DELETE", QStringLiteral("api/account"), Access::signedIn, &S::deleteAccount},
        {"POST", QStringLiteral("api/account/sign-out"), Access::signedIn, &S::signOut},
        {"POST", QStringLiteral("api/account/deletion"), Access::signedIn, &S::prepareDeletion},
        {"GET", QStringLiteral("device"), Access::anyone, nullptr, &S::devicePage},
        {"POST", QStringLiteral("device"), Access::anyone, nullptr, nullptr, &S::approveDevice},
        {"GET", QStringLiteral("invitation"), Access::anyone, nullptr, &S::invitationPage},
        {"POST", QStringLiteral("invitation"), Access::anyone, nullptr, nullptr, &S::acceptInvitation},
        {"GET", QStringLiteral("editor"), Access::anyone, nullptr, &S::editorPage},
        {"*", QStringLiteral("ws"), Access::anyone, nullptr, &S::liveWithoutUpgrade},
        {"GET", QStringLiteral("{page}"), Access::anyone, nullptr, &S::staticPage},
    };
    return table;
}

WorkspaceServer::WorkspaceServer(DatabaseThread& database, DatabaseThread& reader, TransportLimits limits)
    : m_database(database),
      m_reader(reader),
      m_storage(database.storage()),
      m_transport(limits),
      m_hub(database, reader, m_transport),
      m_accountFailures(kMaxAccountFailures, kFailureWindowMs),
      m_addressFailures(kMaxAddressFailures, kFailureWindowMs),
      m_deviceStarts(kDeviceStartBurst, kDeviceStartsPerSecond),
      m_invitations(kInvitationsPerHour, kInvitationsPerHour / 3600.0),
      m_hasher(kHashingThreads, kHashesWaiting)
{
    m_parsers.setMaxThreadCount(2);
}

WorkspaceServer::~WorkspaceServer()
{
    m_transport.stop();
    // A parse or hash that ends from here on answers nobody.
    m_parsers.clear();
    m_parsers.waitForDone();
    m_hasher.stop();
    // What the hub has judged and not yet handed on is stored before the server goes;
    // work already posted may still answer the hub, and is done before the hub goes.
    m_hub.storeJudged();
    m_database.drain();
    m_reader.drain();
}

bool WorkspaceServer::setDeployment(Deployment deployment, QString* errorText)
{
    if (!deployment.certificateFile.isEmpty()
        && !m_transport.useTls(deployment.certificateFile, deployment.keyFile, errorText))
        return false;
    if (deployment.trustedProxy)
        m_transport.trustProxy(*deployment.trustedProxy);
    m_deployment = std::move(deployment);
    return true;
}

bool WorkspaceServer::start(const QHostAddress& address, quint16 port, QString* errorText)
{
    if (!m_transport.listen(address, port, errorText))
        return false;
    m_address = address;
    m_port = m_transport.port();
    TransportHandlers handlers;
    handlers.screen = [this](const HttpRequest& request) { return screen(request); };
    handlers.admit = [this](const HttpRequest& request, std::function<void(std::optional<HttpResponse>)> verdict) {
        admit(request, std::move(verdict));
    };
    handlers.request = [this](HttpRequest request, std::function<void(HttpResponse)> respond) {
        handle(std::move(request), std::move(respond));
    };
    // The hub hears its sockets on its own thread, in the order they spoke.
    handlers.opened = [this](SocketId socket) {
        QMetaObject::invokeMethod(
            &m_hub, [this, socket] { m_hub.opened(socket); }, Qt::QueuedConnection);
    };
    // Messages are read on the transport's threads: the hub's thread only handles them.
    handlers.message = [this](SocketId socket, QByteArray message) {
        QMetaObject::invokeMethod(
            &m_hub, [this, socket, read = LiveHub::read(message)] { m_hub.received(socket, read); },
            Qt::QueuedConnection);
    };
    handlers.closed = [this](SocketId socket) {
        QMetaObject::invokeMethod(
            &m_hub, [this, socket] { m_hub.closed(socket); }, Qt::QueuedConnection);
    };
    m_transport.start(kLivePath, std::move(handlers));
    return true;
}

void WorkspaceServer::handle(HttpRequest request, std::function<void(HttpResponse)> respond)
{
    const bool small = request.body.size() <= kParsedAtOnceBytes;
    auto parsed = [this, request = std::move(request), respond = std::move(respond)] {
        m_database.post([this, request, respond, body = parseBody(request)](Storage&) {
            if (auto reply = dispatch(request, body, respond))
                respond(std::move(*reply));
        });
    };
    // A small body is parsed at once; a large one on a thread of its own.
    if (small)
        parsed();
    else
        m_parsers.start(std::move(parsed));
}

void WorkspaceServer::setStorageLimits(qint64 accountQuotaBytes, qint64 freeReserveBytes)
{
    m_accountQuota = accountQuotaBytes;
    m_freeReserve = freeReserveBytes;
}

QString WorkspaceServer::base() const
{
    QString host = m_address.toString();
    if (m_address.protocol() == QAbstractSocket::IPv6Protocol)
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("%1://%2:%3/brevant/")
        .arg(m_transport.secure() ? QStringLiteral("https") : QStringLiteral("http"), host)
        .arg(m_port);
}

QString WorkspaceServer::publicBase() const
{
    if (!m_deployment.publicUrl.isValid())
        return base();
    QUrl url = m_deployment.publicUrl;
    url.setPath(QStringLiteral("/brevant/"));
    return url.toString(QUrl::FullyEncoded);
}

bool WorkspaceServer::trustedHost(const HttpRequest& request) const
{
    // Only our own names are accepted as Host, and a form may only be posted from
    // our own pages: a web page whose name was rebound to one of our addresses can
    // then neither read replies nor approve sign-ins. Our own names are the public
    // URL's and the loopback ones, which no rebound page can send.
    const QString port = QString::number(m_port);
    const QString scheme = m_transport.secure() ? QStringLiteral("https://") : QStringLiteral("http://");
    QStringList hosts{QStringLiteral("127.0.0.1:") + port, QStringLiteral("localhost:") + port,
                      QStringLiteral("[::1]:") + port};
    QStringList origins;
    for (const QString& host : hosts)
        origins.append(scheme + host);
    if (const QUrl& url = m_deployment.publicUrl; url.isValid()) {
        QString host = url.host(QUrl::FullyEncoded).toLower();
        if (host.contains(QLatin1Char(':')))
            host = QLatin1Char('[') + host + QLatin1Char(']');
        // Browsers leave out the scheme's own port.
        const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
        const QString withPort = host + QLatin1Char(':') + QString::number(url.port(defaultPort));
        const QString authority = url.port(defaultPort) == defaultPort ? host : withPort;
        hosts.append({authority, withPort});
        origins.append(url.scheme() + QStringLiteral("://") + authority);
    }
    if (!hosts.contains(QString::fromLatin1(request.header("host")).toLower()))
        return false;
    const QByteArray origin = request.header("origin");
    return origin.isEmpty() || origins.contains(QString::fromLatin1(origin).toLower());
}

std::optional<HttpResponse> WorkspaceServer::screen(const HttpRequest& request) const
{
    if (!trustedHost(request))
        return json(403, error(QStringLiteral("This server only answers its own address.")));
    return std::nullopt;
}

WorkspaceServer::ApiBody WorkspaceServer::parseBody(const HttpRequest& request)
{
    ApiBody body;
    const QByteArray& raw = request.body;
    if (!request.path.startsWith(kPrefix + QStringLiteral("api/")) || raw.trimmed().isEmpty())
        return body;
    if (raw.size() > bodyLimit(request.path))
        body.refusal = json(413, error(QStringLiteral("This request is larger than the server accepts.")));
    else if (!jsonDepthWithin(raw))
        body.refusal = json(400, error(QStringLiteral("This request is nested too deeply.")));
    if (body.refusal)
        return body;
    // An upload's files are decoded from the body's own bytes, never made strings.
    const bool assets = request.method == "POST" && isAssetUpload(request.path);
    const bool proofs = request.method == "POST" && isProofUpload(request.path);
    QJsonParseError parseError{};
    LiftedJson read;
    if (assets || proofs)
        read = readLiftedJson(raw, &parseError);
    else
        read.document = QJsonDocument::fromJson(raw, &parseError);
    if (parseError.error != QJsonParseError::NoError || !read.document.isObject())
        body.refusal = json(400, error(QStringLiteral("This request is not a JSON object.")));
    else
        body.object = read.document.object();
    if (!body.refusal && assets)
        decodeAssets(request, body, read);
    if (!body.refusal && proofs)
        decodeProofs(body, read);
    // What the handlers read is the body as it came.
    if (!read.strings.isEmpty())
        body.object = read.restored(body.object).toObject();
    return body;
}

namespace {

// A string value's characters as Latin-1 (others become "?", no Base64 character
// either): read from the body's text when the value was lifted out of it.
QByteArray latin1Text(const LiftedJson& read, const QJsonValue& value)
{
    if (const std::optional<QByteArrayView> text = read.lifted(value))
        return QByteArray::fromRawData(text->data(), text->size());
    return value.toString().toLatin1();
}

} // namespace

void WorkspaceServer::decodeAssets(const HttpRequest& request, ApiBody& body, const LiftedJson& read)
{
    const bool batch = request.path.endsWith(QLatin1String("/batch"));
    QList<QJsonValue> items;
    if (batch) {
        const QJsonValue list = body.object.value(QLatin1StringView("assets"));
        if (!list.isArray()) {
            body.assetStatus = 400;
            body.assetRefusal = QStringLiteral("This upload has no \"assets\" list of images.");
            return;
        }
        const QJsonArray array = list.toArray();
        if (array.size() > kMaxAssetBatch) {
            body.assetStatus = 413;
            body.assetRefusal = QStringLiteral("One upload holds at most %1 images.").arg(kMaxAssetBatch);
            return;
        }
        for (const QJsonValue& item : array)
            items.append(item);
    } else {
        const QJsonValue data = body.object.value(QLatin1StringView("data"));
        if (!data.isString()) {
            body.assetStatus = 400;
            body.assetRefusal = QStringLiteral("This upload has no \"data\" text of an image.");
            return;
        }
        items.append(data);
    }
    // Only the decoded bytes are kept.
    body.object = {};
    for (const QJsonValue& item : items) {
        auto decoded = item.isString() ? strictBase64(latin1Text(read, item)) : std::nullopt;
        if (!decoded) {
            body.assets.clear();
            body.assetStatus = 400;
            body.assetRefusal = QStringLiteral("This image data is not valid Base64.");
            return;
        }
        QString digest = sha256Hex(*decoded);
        body.assets.append({std::move(digest), std::move(*decoded)});
    }
}

void WorkspaceServer::admit(const HttpRequest& request, std::function<void(std::optional<HttpResponse>)> verdict)
{
    const QByteArray authorization = request.header("authorization");
    if (!authorization.startsWith("Bearer "))
        return verdict(signInEnded());
    // On the reader: the writer may be busy with edits, and the answer is one row.
    m_reader.post([token = QString::fromUtf8(authorization.mid(7)), verdict = std::move(verdict)](Storage& reader) {
        if (reader.sessionForToken(token))
            return verdict(std::nullopt);
        verdict(reader.available() ? signInEnded() : unreachable());
    });
}

std::optional<HttpResponse> WorkspaceServer::dispatch(const HttpRequest& request, const ApiBody& body,
                                                      const Respond& respond)
{
    if (!request.path.startsWith(kPrefix))
        return nothingHere();
    const QStringList segments = request.path.mid(kPrefix.size()).split(QLatin1Char('/'));
    bool pathKnown = false;
    bool writable = false;
    for (const Route& route : routes()) {
        const auto values = match(route.pattern, segments);
        if (!values)
            continue;
        pathKnown = true;
        writable = writable || route.isApi() || route.method != "GET";
        if (route.method == "*" || route.method == request.method)
            return run(route, request, *values, body, respond);
    }
    if (!pathKnown)
        return nothingHere();
    return json(405, error(writable ? QStringLiteral("This request method is not supported here.")
                                    : QStringLiteral("This page can only be read.")));
}

std::optional<HttpResponse> WorkspaceServer::run(const Route& route, const HttpRequest& request,
                                                 const QStringList& values, const ApiBody& body, const Respond& respond)
{
    Call call{request, {}, values, std::nullopt, {}, {}, &body};
    if (route.isApi()) {
        if (!m_storage.available())
            return unreachable();
        if (body.refusal)
            return body.refusal;
        call.body = body.object;
    }
    if (route.access != Access::anyone) {
        const QByteArray authorization = request.header("authorization");
        std::optional<Session> session;
        const quint64 failures = m_storage.failures();
        if (authorization.startsWith("Bearer "))
            session = m_storage.sessionForToken(QString::fromUtf8(authorization.mid(7)));
        const auto user = session ? m_storage.user(session->userId) : std::nullopt;
        // Asked either way: a connection the database ended is opened again here.
        if (!user && (!m_storage.available() || m_storage.failures() != failures))
            return unreachable();
        if (!user)
            return signInEnded();
        call.caller = Caller{*session, *user};
    }
    if (route.pattern.contains(QStringLiteral("{document}"))) {
        const QString id = values.value(0);
        if (!isUuid(id))
            return json(400, error(QStringLiteral("This document address is not valid.")));
        call.documentId = id.toLower();
        // A read that failed is an outage, never a missing document or right.
        const quint64 failures = m_storage.failures();
        const bool exists = m_storage.documentExists(call.documentId);
        if (route.access >= Access::viewer && exists)
            call.role = m_storage.role(call.documentId, call.caller->user.id);
        if (m_storage.failures() != failures)
            return unreachable();
        if (!exists)
            return json(404, error(QStringLiteral("This document does not exist or was deleted.")));
        if (route.access >= Access::viewer) {
            const int needed = static_cast<int>(route.access) - static_cast<int>(Access::viewer);
            if (rank(call.role) < needed)
                return json(403,
                            error(QStringLiteral("You don't have access to this document. Ask the owner for a link.")));
        }
    }
    if (route.deferred) {
        (this->*route.deferred)(call, respond);
        return std::nullopt;
    }
    if (route.api) {
        const Reply reply = (this->*route.api)(call);
        return json(reply.status, reply.body);
    }
    return (this->*route.page)(call);
}

HttpResponse WorkspaceServer::liveWithoutUpgrade(const Call&)
{
    return json(400, error(QStringLiteral("The live endpoint needs a WebSocket.")));
}

HttpResponse WorkspaceServer::editorPage(const Call& call)
{
    const QString doc = call.request.query.queryItemValue(QStringLiteral("doc"), QUrl::FullyDecoded);
    if (!isUuid(doc)) {
        return html(400, deviceMessagePage(QStringLiteral("Invalid link"),
                                           QStringLiteral("This link does not name a document.")));
    }
    return html(200, brevant::server::editorPage(doc.toLower()));
}

HttpResponse WorkspaceServer::staticPage(const Call& call)
{
    const QByteArray page = brevant::server::staticPage(call.values.value(0));
    if (page.isEmpty())
        return nothingHere();
    return html(200, page);
}

WorkspaceServer::Reply WorkspaceServer::session(const Call& call)
{
    return {200,
            {{QStringLiteral("user"), userJson(call.caller->user)},
             {QStringLiteral("workspace"), QJsonObject{{QStringLiteral("method"), QStringLiteral("Local workspace")},
                                                       {QStringLiteral("code"), m_storage.workspaceCode()}}}}};
}

WorkspaceServer::Reply WorkspaceServer::device(const Call& call)
{
    if (!m_deviceStarts.take(call.request.peer.toString(), QDateTime::currentMSecsSinceEpoch()))
        return {429, error(QStringLiteral("Too many sign-ins were started from here. Wait a minute and try again."))};
    const DeviceStart start = m_storage.createDevice(kDeviceLifetimeMs);
    if (start.id.isEmpty())
        return {500, error(QStringLiteral("The server could not start a sign-in. Try again."))};
    return {200,
            {{QStringLiteral("code"), start.code},
             {QStringLiteral("url"), publicBase() + QStringLiteral("device?code=") + start.code},
             {QStringLiteral("id"), start.id},
             {QStringLiteral("poll"), start.poll}}};
}

WorkspaceServer::Reply WorkspaceServer::devicePoll(const Call& call)
{
    const QJsonObject& body = call.body;
    const QString id = body.value(QStringLiteral("id")).toString();
    const QString poll = body.value(QStringLiteral("poll")).toString();
    const auto invalid = Reply{403, error(QStringLiteral("This sign-in is not valid. Start again."))};
    if (!isUuid(id))
        return invalid;
    const auto found = m_storage.device(id.toLower());
    if (!found || !constantTimeEqual(secretHash(poll), found->pollHash))
        return invalid;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (found->used)
        return {410, error(QStringLiteral("This sign-in code was already used. Start again."))};
    if (found->expires <= now)
        return {410, error(QStringLiteral("This sign-in code has expired. Start again."))};
    if (now - found->lastPoll < kDevicePollIntervalMs)
        return {429, error(QStringLiteral("Sign-in was checked too often. Start again."))};
    m_storage.markPolled(found->id, now);
    if (found->userId.isEmpty())
        return {200, {{QStringLiteral("status"), QStringLiteral("pending")}}};
    const QString token = m_storage.createSession(found->userId, QStringLiteral("Vesk desktop app"));
    if (token.isEmpty() || !m_storage.consumeDevice(found->id))
        return {500, error(QStringLiteral("The server could not finish the sign-in. Try again."))};
    return {200, {{QStringLiteral("token"), token}}};
}

std::optional<HttpResponse> WorkspaceServer::refuseCode(const QString& code, std::optional<Device>* found)
{
    const bool reachable = m_storage.available();
    *found = !reachable || code.isEmpty() || code.size() > 20 ? std::nullopt : m_storage.deviceByCode(code);
    if (!*found && (!reachable || !m_storage.available())) {
        return deviceMessage(503, QStringLiteral("Try again"),
                             QStringLiteral("The workspace's database cannot be reached right now. Try again in a "
                                            "moment."));
    }
    if (!*found) {
        return deviceMessage(404, QStringLiteral("Unknown code"),
                             QStringLiteral("This sign-in code is not known. Start the sign-in again in Vesk."));
    }
    if ((*found)->used || !(*found)->userId.isEmpty())
        return codeUsed();
    if ((*found)->expires <= QDateTime::currentMSecsSinceEpoch()) {
        return deviceMessage(410, QStringLiteral("Code expired"),
                             QStringLiteral("This sign-in code has expired. Start the sign-in again in Vesk."));
    }
    return std::nullopt;
}

HttpResponse WorkspaceServer::devicePage(const Call& call)
{
    const QString code = call.request.query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    std::optional<Device> found;
    if (auto refusal = refuseCode(code, &found))
        return *refusal;
    return html(200, brevant::server::devicePage(code));
}

void WorkspaceServer::approveDevice(const Call& call, Respond respond)
{
    const HttpRequest& request = call.request;
    const auto fields = formFields(request.body);
    std::optional<Device> found;
    if (auto refusal = refuseCode(fields.value(QStringLiteral("code")), &found))
        return respond(*refusal);
    const QString action = fields.value(QStringLiteral("action"));
    if (action != QStringLiteral("sign-in") && action != QStringLiteral("create")) {
        return respond(deviceMessage(400, QStringLiteral("Not approved"),
                                     QStringLiteral("Sign in or create an account to approve.")));
    }
    // The account is proved by its password; the approval is bound to this code's
    // flow, whose poll secret only the device that started it holds.
    checkAccount(request, fields, respond, notApproved, [this, deviceId = found->id, respond](const QString& userId) {
        finishApproval(deviceId, userId, respond);
    });
}

void WorkspaceServer::checkAccount(const HttpRequest& request, const QHash<QString, QString>& fields,
                                   const Respond& respond, std::function<HttpResponse(bool reachable)> refused,
                                   std::function<void(const QString& userId)> signedIn)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString address = QStringLiteral("address:") + request.peer.toString();
    const QString action = fields.value(QStringLiteral("action"));
    const QString name = fields.value(QStringLiteral("name")).trimmed();
    const QString password = fields.value(QStringLiteral("password"));
    const QString account = QStringLiteral("account:") + name.toCaseFolded();
    if (name.isEmpty() || name.size() > kMaxNameUnits) {
        return respond(deviceMessage(400, QStringLiteral("Name needed"),
                                     QStringLiteral("Enter an account name of 1 to 80 characters.")));
    }
    if (name.contains(QChar(0))) {
        return respond(deviceMessage(400, QStringLiteral("Name not valid"),
                                     QStringLiteral("An account name cannot contain a NUL character.")));
    }
    const std::optional<Storage::Credentials> credentials = m_storage.credentials(name);
    if (!credentials)
        return respond(refused(m_storage.available()));
    const auto busy = [] {
        return deviceMessage(503, QStringLiteral("Try again"),
                             QStringLiteral("Many sign-ins are being checked right now. Try again in a moment."));
    };
    if (action == QStringLiteral("create")) {
        if (password.size() < kMinPasswordLength || password.size() > kMaxPasswordLength) {
            return respond(deviceMessage(400, QStringLiteral("Password needed"),
                                         QStringLiteral("Choose a password of at least 8 characters for the new "
                                                        "account.")));
        }
        // Hashed only once the name is free: a taken name costs no hashing.
        if (!credentials->userId.isEmpty())
            return respond(nameTaken());
        const bool queued = m_hasher.hash(password, [this, name, respond, refused, signedIn](QString hash) {
            m_database.post([this, name, respond, refused, signedIn, hash = std::move(hash)](Storage&) {
                QString userId;
                switch (m_storage.addAccount(name, hash, &userId)) {
                case AccountResult::created: return signedIn(userId);
                case AccountResult::nameTaken: return respond(nameTaken());
                case AccountResult::failed: return respond(refused(m_storage.available()));
                }
            });
        });
        if (!queued)
            respond(busy());
        return;
    }
    if (password.isEmpty() || password.size() > kMaxPasswordLength) {
        return respond(
            deviceMessage(400, QStringLiteral("Password needed"), QStringLiteral("Enter the account's password.")));
    }
    // Every browser on this machine comes from loopback: counting its failures by
    // address would let any local user lock every other one out.
    const bool countAddress = !request.peer.isLoopback();
    if (!m_accountFailures.allowed(account, now) || (countAddress && !m_addressFailures.allowed(address, now))) {
        return respond(deviceMessage(429, QStringLiteral("Too many attempts"),
                                     QStringLiteral("There were too many wrong passwords. Wait a quarter of an hour "
                                                    "and try again.")));
    }
    // Counted as wrong until the check says otherwise, so that attempts checked at
    // the same time cannot pass the limits together.
    m_accountFailures.failed(account, now);
    if (countAddress)
        m_addressFailures.failed(address, now);
    const QString userId = credentials->userId;
    const bool queued = m_hasher.verify(
        password, credentials->passwordHash,
        [this, account, address, countAddress, userId, respond, signedIn](bool matches) {
            m_database.post([=, this](Storage&) {
                if (!matches) {
                    return respond(deviceMessage(403, QStringLiteral("Not approved"),
                                                 QStringLiteral("The account name or password is not right.")));
                }
                m_accountFailures.succeeded(account);
                if (countAddress)
                    m_addressFailures.withdraw(address);
                signedIn(userId);
            });
        });
    if (!queued) {
        m_accountFailures.withdraw(account);
        if (countAddress)
            m_addressFailures.withdraw(address);
        respond(busy());
    }
}

void WorkspaceServer::finishApproval(const QString& deviceId, const QString& userId, const Respond& respond)
{
    const std::optional<bool> approved = m_storage.approveDevice(deviceId, userId);
    if (!approved)
        return respond(notApproved(m_storage.available()));
    // Another approval of the same code was checked at the same time and came first.
    if (!*approved)
        return respond(codeUsed());
    respond(deviceMessage(200, QStringLiteral("Sign-in approved"),
                          QStringLiteral("You can close this page and return to Vesk.")));
}

WorkspaceServer::Reply WorkspaceServer::listDocuments(const Call& call)
{
    QJsonArray list;
    for (const DocumentRow& row : m_storage.documents(call.caller->user.id)) {
        list.append(QJsonObject{{QStringLiteral("id"), row.id},
                                {QStringLiteral("title"), row.title},
                                {QStringLiteral("role"), row.role},
                                {QStringLiteral("updated"), row.updated},
                                {QStringLiteral("pageCount"), row.pageCount},
                                {QStringLiteral("documentType"), row.documentType}});
    }
    return {200, {{QStringLiteral("documents"), list}}};
}

WorkspaceServer::Reply WorkspaceServer::createDocument(const Call& call)
{
    const QJsonValue table = call.body.value(QStringLiteral("document"));
    if (!isNodeTable(table))
        return {400, error(QStringLiteral("The new document's contents are not in a form the server accepts."))};
    // A document its editors could not be sent is refused before it is stored.
    if (call.request.body.size() > kMaxDocumentBytes
        && QJsonDocument(table.toObject()).toJson(QJsonDocument::Compact).size() > kMaxDocumentBytes)
        return {413, error(QStringLiteral("This document is larger than the server can send to its editors."))};
    // A document without a page opens as "0 × 0" and nothing can be drawn on it.
    if (!hasUsablePage(table.toObject()))
        return {400, error(QStringLiteral("The new document has no page."))};
    // The databases keep no NUL in text: the title and type are stored as text.
    const QJsonObject project = table.toObject().value(QLatin1StringView("project")).toObject();
    for (const QLatin1StringView key : {QLatin1StringView("title"), QLatin1StringView("documentType")}) {
        if (project.value(key).toString().contains(QChar(0)))
            return {400, error(QStringLiteral("The new document's title or type cannot contain a NUL character."))};
    }
    // The room a document takes is judged by its request's size: the text it is
    // stored as, give or take its spacing.
    const qint64 incoming = call.request.body.size();
    if (const auto free = m_storage.freeBytes(); free && *free - incoming < m_freeReserve) {
        return {507, error(QStringLiteral("The server's disk is nearly full, so no new document can be stored. "
                                          "Documents already there can still be edited."))};
    }
    const std::optional<qint64> used = m_storage.storedBytes(call.caller->user.id);
    if (!used)
        return {m_storage.available() ? 500 : 503,
                error(QStringLiteral("The server could not store the new document."))};
    if (*used + incoming > m_accountQuota) {
        return {507, error(QStringLiteral("Your documents have reached the %1 MiB this workspace gives an account. "
                                          "Ask whoever runs the server for more room.")
                               .arg(m_accountQuota >> 20))};
    }
    const QString id = m_storage.createDocument(call.caller->user.id, table.toObject());
    if (id.isEmpty())
        return {500, error(QStringLiteral("The server could not store the new document."))};
    return {200, {{QStringLiteral("documentID"), id}}};
}

WorkspaceServer::Reply WorkspaceServer::claim(const Call& call)
{
    const QString& id = call.documentId;
    const Caller& caller = *call.caller;
    const QString key = call.body.value(QStringLiteral("key")).toString();
    const quint64 failures = m_storage.failures();
    // A role link serves everyone it is given to; a single-use key only its first claim.
    if (const auto invite = m_storage.inviteForKey(id, key)) {
        if (!m_storage.grant(id, caller.user.id, invite->role, QStringLiteral("invite:") + invite->id))
            return {500, error(QStringLiteral("The server could not store this access."))};
        return {200, {{QStringLiteral("role"), m_storage.role(id, caller.user.id)}}};
    }
    if (m_storage.failures() != failures)
        return {503, error(QStringLiteral("The workspace's database cannot be reached right now. Try again in a "
                                          "moment."))};
    const auto role = m_storage.claimAccessKey(id, key);
    if (!role)
        return {403, error(QStringLiteral("This link is no longer valid. Ask the owner for a new one."))};
    const QString current = m_storage.role(id, caller.user.id);
    if (rank(*role) > rank(current) && !m_storage.grant(id, caller.user.id, *role))
        return {500, error(QStringLiteral("The server could not store this access."))};
    return {200, {{QStringLiteral("role"), m_storage.role(id, caller.user.id)}}};
}

WorkspaceServer::Reply WorkspaceServer::listInvites(const Call& call)
{
    const auto invites = m_storage.invites(call.documentId);
    if (!invites)
        return {503, error(QStringLiteral("The workspace's database cannot be reached right now. Try again in a "
                                          "moment."))};
    QJsonArray list;
    for (const Invite& invite : *invites) {
        list.append(QJsonObject{{QStringLiteral("id"), invite.id},
                                {QStringLiteral("role"), invite.role},
                                {QStringLiteral("created"), invite.created}});
    }
    return {200, {{QStringLiteral("invites"), list}}};
}

WorkspaceServer::Reply WorkspaceServer::createInvite(const Call& call)
{
    const QString role = call.body.value(QStringLiteral("role")).toString();
    if (role != QLatin1StringView("editor") && role != QLatin1StringView("commenter")
        && role != QLatin1StringView("viewer"))
        return {400, error(QStringLiteral("Choose who the link is for: edit, comment or view."))};
    const QString key = m_storage.createInvite(call.documentId, role, call.caller->user.id);
    if (key.isEmpty()) {
        if (!m_storage.available())
            return {503, error(QStringLiteral("The workspace's database cannot be reached right now. Try again in a "
                                              "moment."))};
        return {500, error(QStringLiteral("The server could not make the link. Try again."))};
    }
    // The link goes to the owner only: it is neither stored nor logged.
    const QString url = publicBase() + QStringLiteral("editor?doc=") + call.documentId + QStringLiteral("#key=")
                        + QString::fromLatin1(QUrl::toPercentEncoding(key));
    return {200, {{QStringLiteral("url"), url}}};
}

WorkspaceServer::Reply WorkspaceServer::revokeInvite(const Call& call)
{
    const QString id = call.values.value(1);
    if (!isUuid(id))
        return {400, error(QStringLiteral("This link address is not valid."))};
    const Revocation revocation = m_storage.revokeInvite(call.documentId, id.toLower());
    switch (revocation.result) {
    case Revocation::Result::notFound:
        return {404, error(QStringLiteral("This link does not exist or was already revoked."))};
    case Revocation::Result::failed:
        if (!m_storage.available())
            return {503, error(QStringLiteral("The workspace's database cannot be reached right now. Try again in a "
                                              "moment."))};
        return {500, error(QStringLiteral("The server could not revoke the link. Try again."))};
    case Revocation::Result::revoked: break;
    }
    // Those left without a way in lose their live sockets; those with a lower role
    // keep them and are shown it at once.
    for (auto document = revocation.removed.begin(); document != revocation.removed.end(); ++document) {
        for (const QString& user : document.value())
            m_hub.closeMember(document.key(), user);
    }
    for (auto document = revocation.changed.begin(); document != revocation.changed.end(); ++document) {
        for (auto it = document.value().begin(); it != document.value().end(); ++it)
            m_hub.refreshMember(document.key(), it.key(), it.value());
    }
    return {200, {}};
}

WorkspaceServer::Reply WorkspaceServer::listBranches(const Call& call)
{
    const auto rows = m_storage.branches(call.documentId, call.caller->user.id);
    if (!rows)
        return {503, error(QStringLiteral("The workspace's database cannot be reached right now. Try again in a "
                                          "moment."))};
    QJsonArray list;
    for (const BranchRow& row : *rows) {
        list.append(QJsonObject{{QStringLiteral("id"), row.id},
                                {QStringLiteral("name"), row.name},
                                {QStringLiteral("parent"), row.parent},
                                {QStringLiteral("status"), row.status}});
    }
    return {200, {{QStringLiteral("branches"), list}}};
}

void WorkspaceServer::createBranch(const Call& call, Respond respond)
{
    const auto refuse = [&](int status, const QString& sentence) { respond(json(status, error(sentence))); };
    const QJsonValue nameValue = call.body.value(QStringLiteral("name"));
    const QJsonValue idValue = call.body.value(QStringLiteral("id"));
    const QString name = nameValue.toString();
    if (!nameValue.isString() || name.trimmed().isEmpty())
        return refuse(400, QStringLiteral("Name the branch."));
    if (name.size() > 200)
        return refuse(400, QStringLiteral("A branch name can be at most 200 characters long."));
    if (name.contains(QChar(0)))
        return refuse(400, QStringLiteral("A branch name cannot contain a NUL character."));
    const QString requestId = idValue.toString();
    if (!idValue.isString() || !isUuid(requestId) || requestId != requestId.toLower())
        return refuse(400, QStringLiteral("The branch request has no valid id."));
    const BranchCreation creation = m_storage.createBranch(call.documentId, call.caller->user.id, name, requestId);
    switch (creation.result) {
    case BranchCreation::Result::notActive:
        return refuse(409, QStringLiteral("This branch was merged; branch from its destination instead."));
    case BranchCreation::Result::failed:
        if (!m_storage.available())
            return refuse(503, QStringLiteral("The workspace's database cannot be reached right now. Try again in a "
                                              "moment."));
        return refuse(500, QStringLiteral("The server could not make the branch. Try again."));
    case BranchCreation::Result::created:
    case BranchCreation::Result::repeated: break;
    }
    // The table's stored text goes out as it is, never parsed and written again.
    QByteArray reply("{\"documentID\":");
    appendJsonString(reply, creation.documentId);
    reply += ",\"snapshot\":{\"document\":";
    reply += creation.table;
    reply += "}}";
    respond(jsonText(200, reply));
    // With the reply on its way, the new rows go from the log into the database file.
    if (creation.result == BranchCreation::Result::created)
        m_storage.checkpoint();
}

namespace {

const QString kStaleReview =
    QStringLiteral("This branch or its destination changed since the review. Refresh the review.");
const QString kUnreachable =
    QStringLiteral("The workspace's database cannot be reached right now. Try again in a moment.");

bool mayMergeInto(const QString& role)
{
    return role == QLatin1StringView("owner") || role == QLatin1StringView("editor");
}

} // namespace

WorkspaceServer::Reply WorkspaceServer::mergeReview(const Call& call)
{
    const quint64 failures = m_storage.failures();
    const auto sides = m_storage.mergeSides(call.documentId);
    if (!sides)
        return {503, error(kUnreachable)};
    if (!sides->targetId.isEmpty()) {
        const QString targetRole = m_storage.role(sides->targetId, call.caller->user.id);
        if (m_storage.failures() != failures)
            return {503, error(kUnreachable)};
        if (!mayMergeInto(targetRole))
            return {403, error(QStringLiteral("Only an editor of the destination can merge into it."))};
    }
    if (sides->targetId.isEmpty() || sides->branchStatus != QLatin1StringView("active"))
        return {409, error(QStringLiteral("Only an active branch can be merged."))};
    MergeReview review;
    review.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    review.userId = call.caller->user.id;
    review.branchId = sides->branchId;
    review.branchName = sides->branchName;
    review.branchRevision = sides->branchRevision;
    review.targetId = sides->targetId;
    review.targetName = sides->targetName;
    review.targetRevision = sides->targetRevision;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    review.expires = now + kReviewLifetimeMs;
    review.entries = mergeEntries(*sides);
    QJsonObject reply = reviewReply(review);
    m_reviews.add(std::move(review), now);
    return {200, reply};
}

void WorkspaceServer::merge(const Call& call, Respond respond)
{
    const auto refuse = [&](int status, const QString& sentence) { respond(json(status, error(sentence))); };
    const QJsonValue idValue = call.body.value(QStringLiteral("reviewID"));
    const MergeReview* found =
        idValue.isString() ? m_reviews.find(idValue.toString(), QDateTime::currentMSecsSinceEpoch()) : nullptr;
    if (!found || found->userId != call.caller->user.id || found->branchId != call.documentId)
        return refuse(409, kStaleReview);
    const MergeChanges changes = mergeChanges(*found, call.body.value(QStringLiteral("choices")));
    if (changes.result == MergeChanges::Result::badChoice)
        return refuse(400, QStringLiteral("Each choice is \"source\" or \"target\"."));
    if (changes.result == MergeChanges::Result::unchosen)
        return refuse(409, QStringLiteral("Choose a version for every conflicting change."));
    const quint64 failures = m_storage.failures();
    const auto branch = m_storage.revisionAndStatus(found->branchId);
    const auto target = m_storage.revisionAndStatus(found->targetId);
    const QString targetRole = m_storage.role(found->targetId, call.caller->user.id);
    if (m_storage.failures() != failures)
        return refuse(503, kUnreachable);
    if (!mayMergeInto(targetRole))
        return refuse(403, QStringLiteral("Only an editor of the destination can merge into it."));
    if (!branch || !target || branch->first != found->branchRevision || target->first != found->targetRevision
        || target->second != QLatin1StringView("active"))
        return refuse(409, kStaleReview);
    // Taken: a review merges once.
    const MergeReview review = *found;
    m_reviews.remove(review.id);
    // Marked first, bound to the reviewed revision: no edit of the branch is taken
    // from here on, and a second merge finds it merged.
    if (!m_storage.changeBranchStatus(review.branchId, QStringLiteral("active"), QStringLiteral("merged"),
                                      review.branchRevision)) {
        if (m_storage.failures() != failures)
            return refuse(503, kUnreachable);
        return refuse(409, kStaleReview);
    }
    const QJsonObject answer{{QStringLiteral("targetID"), review.targetId}};
    if (changes.changes.isEmpty()) {
        m_hub.branchMerged(review.branchId);
        respond(json(200, answer));
        return;
    }
    const QJsonObject op{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces).toLower()},
                         {QStringLiteral("actor"), QStringLiteral("merge")},
                         {QStringLiteral("label"), QStringLiteral("Merge ") + review.branchName},
                         {QStringLiteral("base"), review.targetRevision},
                         {QStringLiteral("changes"), changes.changes}};
    m_hub.mergeBranch(review.branchId, review.branchRevision, review.targetId, op,
                      [this, respond, answer, branchId = review.branchId](LiveHub::ServerCommit result) {
                          if (result == LiveHub::ServerCommit::committed) {
                              respond(json(200, answer));
                              return;
                          }
                          // Nothing was merged: the branch takes edits again.
                          m_database.post([respond, branchId, result](Storage& storage) {
                              storage.changeBranchStatus(branchId, QStringLiteral("merged"), QStringLiteral("active"));
                              if (result == LiveHub::ServerCommit::changed)
                                  respond(json(409, error(kStaleReview)));
                              else
                                  respond(json(500, error(QStringLiteral("The server could not merge the branch. "
                                                                         "Try again."))));
                          });
                      });
}

void WorkspaceServer::setMail(const QString& program, const QString& from) { m_mail.configure(program, from); }

std::optional<QByteArray> WorkspaceServer::people(const QString& documentId)
{
    const auto grants = m_storage.personalGrants(documentId);
    if (!grants)
        return std::nullopt;
    QByteArray list;
    list.reserve(grants->size() * 160 + 2);
    list += '[';
    for (const PersonalGrant& grant : *grants) {
        if (list.size() > 1)
            list += ',';
        list += "{\"id\":";
        appendJsonString(list, grant.id);
        list += ",\"email\":";
        appendJsonString(list, grant.email);
        list += ",\"role\":";
        appendJsonString(list, grant.role);
        list += ",\"userID\":";
        appendJsonString(list, grant.userId);
        // A pending grant has no account, hence no name: the address is shown.
        if (grant.userId.isEmpty()) {
            list += ",\"expires\":";
            list += QByteArray::number(grant.expires);
        } else {
            list += ",\"name\":";
            appendJsonString(list, grant.name);
        }
        list += '}';
    }
    list += ']';
    return list;
}

void WorkspaceServer::follow(const QString& documentId, const GrantChange& change)
{
    const auto apply = [&](const QString& document, const QString& before, const QString& after) {
        if (change.userId.isEmpty() || after == before)
            return;
        if (after.isEmpty())
            m_hub.closeMember(document, change.userId);
        else if (!before.isEmpty())
            m_hub.refreshMember(document, change.userId, after);
    };
    apply(documentId, change.roleBefore, change.roleAfter);
    for (auto it = change.branches.begin(); it != change.branches.end(); ++it)
        apply(it.key(), it.value().first, it.value().second);
}

namespace {

const QString kOutage = QStringLiteral("The workspace's database cannot be reached right now. Try again in a moment.");

bool isGrantRole(const QJsonValue& role)
{
    return role == QJsonValue(QStringLiteral("editor")) || role == QJsonValue(QStringLiteral("commenter"))
           || role == QJsonValue(QStringLiteral("viewer"));
}

} // namespace

void WorkspaceServer::listPeople(const Call& call, Respond respond)
{
    const auto list = people(call.documentId);
    respond(list ? jsonText(200, "{\"people\":" + *list + '}') : json(503, error(kOutage)));
}

void WorkspaceServer::invitePerson(const Call& call, Respond respond)
{
    const auto reply = [&](int status, const QJsonObject& body) { respond(json(status, body)); };
    const QJsonValue emailValue = call.body.value(QStringLiteral("email"));
    const QString email = emailValue.toString();
    if (!emailValue.isString() || !isMailAddress(email))
        return reply(400, error(QStringLiteral("Enter a valid e-mail address.")));
    const QJsonValue role = call.body.value(QStringLiteral("role"));
    if (!isGrantRole(role))
        return reply(400, error(QStringLiteral("Choose what they may do: edit, comment or view.")));
    const Caller& caller = *call.caller;
    if (!m_invitations.take(caller.user.id, QDateTime::currentMSecsSinceEpoch()))
        return reply(429, error(QStringLiteral("You have sent many invitations. Try again later.")));
    const QString folded = email.toCaseFolded();
    const GrantChange change = m_storage.inviteAddress(call.documentId, folded, role.toString(), caller.user.id,
                                                       QDateTime::currentMSecsSinceEpoch() + kGrantLifetimeMs);
    if (change.result != GrantChange::Result::changed) {
        if (!m_storage.available())
            return reply(503, error(kOutage));
        return reply(500, error(QStringLiteral("The server could not store the invitation. Try again.")));
    }
    follow(call.documentId, change);
    const auto list = people(call.documentId);
    if (!list)
        return reply(503, error(kOutage));
    // The document's own link: it opens the document only for whoever has access.
    const QString url = publicBase() + QStringLiteral("editor?doc=") + call.documentId;
    QByteArray body = "{\"people\":" + *list + ",\"id\":";
    appendJsonString(body, change.id);
    body += ",\"url\":";
    appendJsonString(body, url);
    body += ",\"delivery\":";
    if (!m_mail.enabled())
        return respond(jsonText(200, body + "\"none\"}"));
    Invitation invitation;
    invitation.to = folded;
    invitation.ownerName = caller.user.name;
    invitation.documentTitle = m_storage.documentTitle(call.documentId);
    invitation.role = role.toString();
    invitation.pending = !change.token.isEmpty();
    // The acceptance secret goes only into the message, never into a reply or a log.
    invitation.link = invitation.pending ? publicBase() + QStringLiteral("invitation?token=")
                                               + QString::fromLatin1(QUrl::toPercentEncoding(change.token))
                                         : url;
    m_mail.send(invitation,
                [body, respond](bool sent) { respond(jsonText(200, body + (sent ? "\"sent\"}" : "\"failed\"}"))); });
}

void WorkspaceServer::changePerson(const Call& call, Respond respond)
{
    const auto reply = [&](int status, const QJsonObject& object) { respond(json(status, object)); };
    const QString id = call.values.value(1);
    if (!isUuid(id))
        return reply(400, error(QStringLiteral("This invitation address is not valid.")));
    const QJsonValue role = call.body.value(QStringLiteral("role"));
    if (!isGrantRole(role))
        return reply(400, error(QStringLiteral("Choose what they may do: edit, comment or view.")));
    const GrantChange change = m_storage.setGrantRole(call.documentId, id.toLower(), role.toString());
    if (change.result == GrantChange::Result::notFound)
        return reply(404, error(QStringLiteral("This person was removed from the document.")));
    if (change.result == GrantChange::Result::failed)
        return reply(m_storage.available() ? 500 : 503, error(QStringLiteral("The server could not change the role.")));
    follow(call.documentId, change);
    const auto list = people(call.documentId);
    if (!list)
        return reply(503, error(kOutage));
    respond(jsonText(200, "{\"people\":" + *list + '}'));
}

void WorkspaceServer::removePerson(const Call& call, Respond respond)
{
    const auto reply = [&](int status, const QJsonObject& object) { respond(json(status, object)); };
    const QString id = call.values.value(1);
    if (!isUuid(id))
        return reply(400, error(QStringLiteral("This invitation address is not valid.")));
    const GrantChange change = m_storage.removeGrant(call.documentId, id.toLower());
    if (change.result == GrantChange::Result::notFound)
        return reply(404, error(QStringLiteral("This person was removed from the document.")));
    if (change.result == GrantChange::Result::failed)
        return reply(m_storage.available() ? 500 : 503, error(QStringLiteral("The server could not remove them.")));
    // Role links keep working: a user they still let in keeps their sockets.
    follow(call.documentId, change);
    const auto list = people(call.documentId);
    if (!list)
        return reply(503, error(kOutage));
    respond(jsonText(200, "{\"people\":" + *list + '}'));
}

namespace {

QString roleName(const QString& role)
{
    if (role == QLatin1StringView("editor"))
        return QStringLiteral("edit");
    if (role == QLatin1StringView("commenter"))
        return QStringLiteral("comment");
    return QStringLiteral("view");
}

// The page of a token that opens nothing, or none for a pending one.
std::optional<HttpResponse> refuseInvitation(const GrantInvitation& invitation, bool reachable)
{
    switch (invitation.state) {
    case GrantInvitation::State::pending: return std::nullopt;
    case GrantInvitation::State::spent:
        return deviceMessage(410, QStringLiteral("Invitation used"),
                             QStringLiteral("This invitation was already accepted."));
    case GrantInvitation::State::expired:
        return deviceMessage(410, QStringLiteral("Invitation expired"),
                             QStringLiteral("This invitation has expired; ask the owner to invite you again."));
    case GrantInvitation::State::unknown: break;
    }
    if (!reachable)
        return deviceMessage(503, QStringLiteral("Try again"), kOutage);
    return deviceMessage(404, QStringLiteral("Unknown invitation"),
                         QStringLiteral("This invitation link is not valid."));
}

HttpResponse notAccepted(bool reachable)
{
    return deviceMessage(reachable ? 500 : 503, QStringLiteral("Not accepted"),
                         QStringLiteral("The server could not accept this invitation. Try again."));
}

} // namespace

HttpResponse WorkspaceServer::invitationPage(const Call& call)
{
    const QString token = call.request.query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    const GrantInvitation invitation = m_storage.invitationForToken(token);
    if (auto refusal = refuseInvitation(invitation, m_storage.available()))
        return *refusal;
    return html(200, brevant::server::invitationPage(token, invitation.title, roleName(invitation.role)));
}

void WorkspaceServer::acceptInvitation(const Call& call, Respond respond)
{
    const HttpRequest& request = call.request;
    const auto fields = formFields(request.body);
    const QString token = fields.value(QStringLiteral("token"));
    const GrantInvitation invitation = m_storage.invitationForToken(token);
    if (auto refusal = refuseInvitation(invitation, m_storage.available()))
        return respond(*refusal);
    const QString action = fields.value(QStringLiteral("action"));
    if (action != QStringLiteral("sign-in") && action != QStringLiteral("create")) {
        return respond(deviceMessage(400, QStringLiteral("Not accepted"),
                                     QStringLiteral("Sign in or create an account to accept.")));
    }
    // Whoever holds the link sent to the address may take it up with any account:
    // the link, not a name, is the proof.
    checkAccount(request, fields, respond, notAccepted,
                 [this, token, respond, documentId = invitation.documentId](const QString& userId) {
                     const GrantChange change = m_storage.acceptInvitation(token, userId);
                     if (change.result == GrantChange::Result::notFound) {
                         const GrantInvitation now = m_storage.invitationForToken(token);
                         return respond(
                             refuseInvitation(now.state == GrantInvitation::State::pending ? GrantInvitation{} : now,
                                              m_storage.available())
                                 .value_or(notAccepted(m_storage.available())));
                     }
                     if (change.result != GrantChange::Result::changed)
                         return respond(notAccepted(m_storage.available()));
                     follow(documentId, change);
                     respond(deviceMessage(200, QStringLiteral("Invitation accepted"),
                                           QStringLiteral("The document is in your workspace now. Open it in Vesk.")));
                 });
}

WorkspaceServer::Reply WorkspaceServer::access(const Call& call)
{
    return {200, {{QStringLiteral("role"), call.role}}};
}

void WorkspaceServer::snapshot(const Call& call, Respond respond)
{
    // From the hub, which holds open documents and keeps others' text by revision:
    // never read or parsed on this thread, which stores the edits.
    m_hub.documentSnapshot(call.documentId, [respond = std::move(respond)](std::shared_ptr<const QByteArray> body) {
        respond(body ? jsonText(200, *body) : unreachable());
    });
}

WorkspaceServer::Reply WorkspaceServer::signOut(const Call& call)
{
    const Caller& caller = *call.caller;
    const bool others = call.body.value(QStringLiteral("others")).toBool();
    const bool ok = others ? m_storage.deleteOtherSessions(caller.user.id, caller.session.id)
                           : m_storage.deleteSession(caller.session.id);
    if (!ok)
        return {500, error(QStringLiteral("The server could not sign out. Try again."))};
    // The ended sessions' live sockets end too.
    if (others)
        m_hub.closeOtherSessions(caller.user.id, caller.session.id);
    else
        m_hub.closeSession(caller.session.id);
    return {200, {}};
}

WorkspaceServer::Reply WorkspaceServer::prepareDeletion(const Call& call)
{
    const Caller& caller = *call.caller;
    const QString confirmation = m_storage.createDeletion(caller.user.id, kDeletionLifetimeMs);
    if (confirmation.isEmpty())
        return {500, error(QStringLiteral("The server could not prepare the deletion. Try again."))};
    return {200,
            {{QStringLiteral("owned"), m_storage.ownedCount(caller.user.id)},
             {QStringLiteral("confirmation"), confirmation}}};
}

WorkspaceServer::Reply WorkspaceServer::members(const Call& call)
{
    const quint64 failures = m_storage.failures();
    QJsonArray members;
    for (const User& member : m_storage.members(call.documentId))
        members.append(userJson(member));
    if (m_storage.failures() != failures)
        return {503, error(QStringLiteral("The workspace's database cannot be reached right now. Try again in a "
                                          "moment."))};
    return {200, {{QStringLiteral("members"), members}}};
}

WorkspaceServer::Reply WorkspaceServer::uploadAsset(const Call& call)
{
    const ApiBody& body = *call.parsed;
    if (body.assetStatus != 0)
        return {body.assetStatus, error(body.assetRefusal)};
    if (!m_storage.storeAssets(call.documentId, body.assets))
        return {503, error(QStringLiteral("The image could not be stored right now. Try again in a moment."))};
    return {200, {{QStringLiteral("id"), body.assets.value(0).digest}}};
}

WorkspaceServer::Reply WorkspaceServer::uploadAssets(const Call& call)
{
    const ApiBody& body = *call.parsed;
    if (body.assetStatus != 0)
        return {body.assetStatus, error(body.assetRefusal)};
    if (!m_storage.storeAssets(call.documentId, body.assets))
        return {503, error(QStringLiteral("The images could not be stored right now. Try again in a moment."))};
    QJsonArray ids;
    for (const StoredAsset& asset : body.assets)
        ids.append(QJsonObject{{QStringLiteral("id"), asset.digest}});
    return {200, {{QStringLiteral("assets"), ids}}};
}

HttpResponse WorkspaceServer::downloadAsset(const Call& call)
{
    static const QRegularExpression digestForm(QStringLiteral("^[a-f0-9]{64}$"));
    const QString digest = call.values.value(1);
    if (!digestForm.match(digest).hasMatch())
        return json(400, error(QStringLiteral("This image address is not valid.")));
    QByteArray bytes;
    switch (m_storage.asset(call.documentId, digest, &bytes)) {
    case Storage::AssetRead::failed: return unreachable();
    case Storage::AssetRead::notFound:
        return json(404, error(QStringLiteral("This image is not stored with this document.")));
    case Storage::AssetRead::found: break;
    }
    // Base64 needs no escaping in a JSON string: written as it is, not through a JSON object.
    return jsonText(200, encodeBase64(bytes, "{\"data\":\"", "\"}"));
}

namespace {

QJsonObject versionJson(const VersionRow& version)
{
    return {{QStringLiteral("id"), version.id},
            {QStringLiteral("label"), version.label},
            {QStringLiteral("revision"), version.revision}};
}

} // namespace

WorkspaceServer::Reply WorkspaceServer::listVersions(const Call& call)
{
    const auto versions = m_storage.versions(call.documentId);
    if (!versions)
        return {503, error(QStringLiteral("The workspace's database cannot be reached right now. Try again in a "
                                          "moment."))};
    QJsonArray list;
    for (const VersionRow& version : *versions)
        list.append(versionJson(version));
    return {200, {{QStringLiteral("versions"), list}}};
}

WorkspaceServer::Reply WorkspaceServer::createVersion(const Call& call)
{
    const QJsonValue labelValue = call.body.value(QStringLiteral("label"));
    const QString label = labelValue.toString().trimmed();
    if (!labelValue.isString() || label.isEmpty() || label.size() > kMaxNameUnits)
        return {400, error(QStringLiteral("Enter a version name of 1 to 80 characters."))};
    const VersionCreation creation = m_storage.createVersion(call.documentId, label);
    switch (creation.result) {
    case VersionCreation::Result::created: return {200, versionJson(creation.version)};
    case VersionCreation::Result::tooMany:
        return {409,
                error(QStringLiteral("This document has %1 named versions, the most it can keep.").arg(kMaxVersions))};
    case VersionCreation::Result::notFound:
        return {404, error(QStringLiteral("This document does not exist or was deleted."))};
    case VersionCreation::Result::failed: break;
    }
    return {503, error(QStringLiteral("The version could not be named right now. Try again in a moment."))};
}

WorkspaceServer::Reply WorkspaceServer::postThread(const Call& call) { return postMessage(call); }

WorkspaceServer::Reply WorkspaceServer::postMessage(const Call& call)
{
    const QJsonObject& body = call.body;
    const bool reply = call.values.size() > 1;
    if (reply && !isUuid(call.values[1]))
        return {400, error(QStringLiteral("This comment address is not valid."))};
    const QString requestId = body.value(QLatin1StringView("id")).toString();
    if (!isUuid(requestId))
        return {400, error(QStringLiteral("The comment needs a request id."))};
    const QJsonValue textValue = body.value(QLatin1StringView("body"));
    const QString text = textValue.toString().trimmed();
    if (!textValue.isString() || text.isEmpty())
        return {400, error(QStringLiteral("Write something before sending the comment."))};
    if (text.contains(QChar(0)))
        return {400, error(QStringLiteral("The comment holds a character that cannot be stored."))};
    if (graphemes(text) > kMaxCommentCharacters)
        return {400, error(QStringLiteral("A comment can have at most 4,000 characters."))};
    QString anchor;
    if (!reply) {
        const auto checked = commentAnchor(body.value(QLatin1StringView("anchor")));
        if (!checked)
            return {400, error(QStringLiteral("The comment's place on the page is not valid."))};
        anchor = compact(*checked);
    }
    QString recipient;
    const QJsonValue recipientValue = body.value(QLatin1StringView("recipient"));
    if (!recipientValue.isNull() && !recipientValue.isUndefined()) {
        recipient = recipientValue.toString().toLower();
        const quint64 failures = m_storage.failures();
        const bool member = isUuid(recipient) && !m_storage.role(call.documentId, recipient).isEmpty();
        if (m_storage.failures() != failures)
            return {503, error(QStringLiteral("The workspace's database cannot be reached right now. Try again in a "
                                              "moment."))};
        if (!member)
            return {400, error(QStringLiteral("The comment is addressed to someone who is not a member of this "
                                              "document."))};
    }
    const auto thread = reply ? std::optional<QString>(call.values[1].toLower()) : std::nullopt;
    return commentReply(call, m_storage.addComment(call.documentId, call.caller->user.id, requestId.toLower(), thread,
                                                   anchor, text, recipient));
}

WorkspaceServer::Reply WorkspaceServer::patchThread(const Call& call)
{
    if (!isUuid(call.values.value(1)))
        return {400, error(QStringLiteral("This comment address is not valid."))};
    const QJsonValue anchorValue = call.body.value(QLatin1StringView("anchor"));
    const QJsonValue resolvedValue = call.body.value(QLatin1StringView("resolved"));
    std::optional<QString> anchor;
    std::optional<bool> resolved;
    if (!anchorValue.isUndefined()) {
        const auto checked = commentAnchor(anchorValue);
        if (!checked)
            return {400, error(QStringLiteral("The comment's place on the page is not valid."))};
        anchor = compact(*checked);
    }
    if (!resolvedValue.isUndefined()) {
        if (!resolvedValue.isBool())
            return {400, error(QStringLiteral("Resolving a comment needs true or false."))};
        resolved = resolvedValue.toBool();
    }
    if (!anchor && !resolved)
        return {400, error(QStringLiteral("Say where the comment moves or whether it is resolved."))};
    const bool managesAll = call.role == QLatin1StringView("owner") || call.role == QLatin1StringView("editor");
    return commentReply(call, m_storage.updateThread(call.documentId, call.values[1].toLower(), call.caller->user.id,
                                                     managesAll, anchor, resolved));
}

WorkspaceServer::Reply WorkspaceServer::removeMessage(const Call& call)
{
    if (!isUuid(call.values.value(1)) || !isUuid(call.values.value(2)))
        return {400, error(QStringLiteral("This comment address is not valid."))};
    return commentReply(call, m_storage.removeMessage(call.documentId, call.values[1].toLower(),
                                                      call.values[2].toLower(), call.caller->user.id));
}

WorkspaceServer::Reply WorkspaceServer::commentReply(const Call& call, const CommentChange& change)
{
    using Result = CommentChange::Result;
    switch (change.result) {
    case Result::changed: m_hub.commentChanged(call.documentId, change.thread); [[fallthrough]];
    case Result::repeated: return {200, {{QStringLiteral("thread"), change.thread}}};
    case Result::notFound: return {404, error(QStringLiteral("This comment does not exist or was removed."))};
    case Result::forbidden:
        return {403, error(QStringLiteral("Only the person who wrote this comment, or an editor, can change it."))};
    case Result::tooMany:
        return {413, error(QStringLiteral("This document or thread holds as many comments as it can take."))};
    case Result::tooLarge:
        return {413, error(QStringLiteral("This document's comments hold as much text as they can take."))};
    case Result::failed: break;
    }
    if (!m_storage.available())
        return {503, error(QStringLiteral("The workspace's database cannot be reached right now. Try again in a "
                                          "moment."))};
    return {500, error(QStringLiteral("The server could not save the comment. Try again."))};
}

WorkspaceServer::Reply WorkspaceServer::markRead(const Call& call)
{
    const QString thread = call.body.value(QLatin1StringView("id")).toString();
    const QJsonValue versionValue = call.body.value(QLatin1StringView("version"));
    const double version = versionValue.toDouble(-1);
    if (!isUuid(thread))
        return {400, error(QStringLiteral("This comment address is not valid."))};
    if (!versionValue.isDouble() || !std::isfinite(version) || version < 1 || version > 9007199254740992.0
        || std::floor(version) != version)
        return {400, error(QStringLiteral("The read mark needs a whole version number."))};
    qint64 mark = 0;
    const auto result = m_storage.raiseRead(call.documentId, call.caller->user.id, thread.toLower(),
                                            static_cast<qint64>(version), &mark);
    if (result == CommentChange::Result::notFound)
        return {404, error(QStringLiteral("This comment does not exist or was removed."))};
    if (result == CommentChange::Result::failed)
        return commentReply(call, {});
    if (mark > 0)
        m_hub.commentRead(call.documentId, call.caller->user.id, call.caller->session.id, thread.toLower(), mark);
    return {200, {}};
}

WorkspaceServer::Reply WorkspaceServer::readAccount(const Call& call)
{
    const Caller& caller = *call.caller;
    QJsonArray sessions;
    for (const Session& session : m_storage.sessions(caller.user.id)) {
        sessions.append(QJsonObject{{QStringLiteral("label"), session.label},
                                    {QStringLiteral("current"), session.id == caller.session.id},
                                    {QStringLiteral("created"), session.created}});
    }
    return {200,
            {{QStringLiteral("user"), userJson(caller.user)},
             {QStringLiteral("sessions"), sessions},
             {QStringLiteral("connected"), 0}}};
}

WorkspaceServer::Reply WorkspaceServer::renameAccount(const Call& call)
{
    const Caller& caller = *call.caller;
    const QJsonValue nameValue = call.body.value(QStringLiteral("name"));
    const QString name = nameValue.toString().trimmed();
    if (!nameValue.isString() || name.isEmpty() || name.size() > kMaxNameUnits)
        return {400, error(QStringLiteral("Enter a display name of 1 to 80 characters."))};
    if (name.contains(QChar(0)))
        return {400, error(QStringLiteral("A display name cannot contain a NUL character."))};
    if (!m_storage.renameUser(caller.user.id, name))
        return {500, error(QStringLiteral("The server could not change the name. Try again."))};
    return {200, {{QStringLiteral("user"), userJson({caller.user.id, name})}}};
}

WorkspaceServer::Reply WorkspaceServer::deleteAccount(const Call& call)
{
    const Caller& caller = *call.caller;
    const QJsonObject& body = call.body;
    if (body.value(QStringLiteral("confirm")).toString() != QStringLiteral("DELETE")
        || !m_storage.consumeDeletion(caller.user.id, body.value(QStringLiteral("confirmation")).toString()))
        return {403, error(QStringLiteral("Account deletion was not confirmed. Start the deletion again."))};
    const auto deleted = m_storage.deleteUser(caller.user.id);
    if (!deleted)
        return {500, error(QStringLiteral("The server could not delete the account. Try again."))};
    for (const QString& id : *deleted)
        m_hub.closeDocument(id);
    m_hub.closeUser(caller.user.id);
    return {200, {{QStringLiteral("deleted"), true}}};
}

} // namespace brevant::server
