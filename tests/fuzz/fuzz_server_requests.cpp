// Requests to the workspace server, answered in process by WorkspaceServer over a fresh
// SQLite store that holds one document with an owner, an editor, a commenter and a
// viewer, and an account that is no member. One request a line:
//     <caller> <METHOD> <target> <body…>
// the caller one of o, e, c, v (the document's roles), n (the outsider), a (no
// sign-in), anything else a token that names no session. In the target and the body,
// {document}, {thread} and {message} stand for the document and the last thread and
// message an answer named, {key} and {invite} for the last role link's key and its id,
// {grant} for the last personal grant one named, {branch} for the last branch one
// made, and {invitation} for the acceptance token of a pending grant made beforehand,
// so that later requests reach what earlier ones made.
// After every answer: an API answer is a JSON object and, when not 2xx, carries an
// "error" sentence; nothing answers 5xx but 503; a comment is changed only by a caller
// with the right; role links are listed, made and revoked only by the owner, personal
// grants answered only to the owner, and every grant answered has a server id, a valid
// address and one of the three roles; a branch is made only by a caller who edits the
// document, and answered with its id and table. After the input every stored thread
// decodes strictly, the snapshot's comment text reads as the same threads, every stored
// grant's address is one the server would mail, and the document's family lists its
// root first and every branch after its parent. Image uploads ({digest} names the last
// id answered) are answered only to the owner and the editor, with the SHA-256 of each
// item's bytes as its id; a download only to members, with bytes whose SHA-256 is the
// digest asked for. A merge review ({review} names the last one answered) is answered
// only to a caller who edits the document, never for the root, with a server id and
// entries that each have an address and a Boolean conflict; a merge only to such a
// caller, with the destination's id, and once per branch. A named version ({version} the
// last one answered, {vdigest} the digest its last record carried) freezes proof files
// only for the owner and the editor, takes notes only from them and the commenter and
// decisions only from the owner and the commenter; its record's rights follow the
// caller's role, every manifest hash is 64 lower-case hexadecimal digits, and a proof
// file downloaded has bytes whose SHA-256 is the hash the manifest listed for it.
#include "collaboration/CommentRecords.h"
#include "server/DatabaseThread.h"
#include "server/MailSender.h"
#include "server/RequestLimits.h"
#include "server/WorkspaceServer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

using namespace brevant;
using namespace brevant::server;

namespace {

constexpr int kMaxRequests = 16;

[[noreturn]] void fail(const char* what, const QByteArray& detail)
{
    std::fprintf(stderr, "fuzz_server_requests: %s: %s\n", what, detail.left(2000).constData());
    std::abort();
}

struct Cast {
    QString document;
    QString invitation;
    QString ownerId;
    QHash<char, QString> tokens; // o, e, c, v, n
};

// What a request and its answer left for the later ones to name.
struct Named {
    QString thread;
    QString message;
    QString key;
    QString invite;
    QString grant;
    QString branch;
    QSet<char> editors{'o', 'e'}; // callers who may edit the document, as claims made them
    QString digest;
    QString review;
    QSet<QString> merged; // branches a merge was answered for
    QString version;
    QString versionDigest;
    QHash<QString, QString> manifest; // kind to hash, from the last record read
};

Cast prepare(DatabaseThread& database)
{
    Cast cast;
    database.post([&cast](Storage& storage) {
        const std::pair<char, const char*> people[] = {
            {'o', "owner"}, {'e', "editor"}, {'c', "commenter"}, {'v', "viewer"}, {'n', "outsider"}};
        QHash<char, QString> ids;
        for (const auto& [key, name] : people) {
            ids.insert(key, storage.createUser(QString::fromLatin1(name)));
            cast.tokens.insert(key, storage.createSession(ids.value(key), QStringLiteral("fuzz")));
        }
        const QJsonObject nodes = QJsonDocument::fromJson(
                                      R"({"page-1":{"kind":"page","name":"Page 1","width":800,"height":600},
                                          "r":{"kind":"rect","page":"page-1","x":10,"y":20,"width":100,"height":50}})")
                                      .object();
        cast.ownerId = ids.value('o');
        cast.document = storage.createDocument(ids.value('o'), nodes);
        storage.grant(cast.document, ids.value('e'), QStringLiteral("editor"));
        storage.grant(cast.document, ids.value('c'), QStringLiteral("commenter"));
        storage.grant(cast.document, ids.value('v'), QStringLiteral("viewer"));
        cast.invitation = storage
                              .inviteAddress(cast.document, QStringLiteral("pending@example.org"),
                                             QStringLiteral("commenter"), ids.value('o'),
                                             QDateTime::currentMSecsSinceEpoch() + 86'400'000)
                              .token;
    });
    database.drain();
    for (const QString& token : cast.tokens) {
        if (cast.document.isEmpty() || token.isEmpty() || cast.invitation.isEmpty())
            fail("setup", "the store could not be prepared");
    }
    return cast;
}

HttpResponse answer(WorkspaceServer& server, HttpRequest request)
{
    // The answer comes from the database thread, or through the live hub on this one.
    struct Shared {
        std::mutex mutex;
        std::optional<HttpResponse> response;
    };
    auto shared = std::make_shared<Shared>();
    QEventLoop loop;
    server.handle(std::move(request), [shared, &loop](HttpResponse response) {
        {
            const std::lock_guard lock(shared->mutex);
            if (shared->response)
                fail("answered twice", response.body);
            shared->response = std::move(response);
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    const std::lock_guard lock(shared->mutex);
    if (!shared->response)
        fail("no answer", {});
    return *shared->response;
}

bool changesComments(const QByteArray& method, const QString& path)
{
    return method != "GET" && path.contains(QLatin1StringView("/comments"))
           && !path.endsWith(QLatin1StringView("/comments/read"));
}

bool isGrantRole(const QJsonValue& role)
{
    return role == QJsonValue(QStringLiteral("editor")) || role == QJsonValue(QStringLiteral("commenter"))
           || role == QJsonValue(QStringLiteral("viewer"));
}

void checkPeople(const QJsonObject& reply, const QByteArray& line)
{
    if (!reply.value(QLatin1StringView("people")).isArray())
        fail("a people answer without its list", line);
    for (const QJsonValue& item : reply.value(QLatin1StringView("people")).toArray()) {
        const QJsonObject grant = item.toObject();
        if (!isUuid(grant.value(QLatin1StringView("id")).toString())
            || !isMailAddress(grant.value(QLatin1StringView("email")).toString())
            || !isGrantRole(grant.value(QLatin1StringView("role"))))
            fail("an answered grant that the server could not have made", line);
        const bool pending = grant.value(QLatin1StringView("userID")).toString().isEmpty();
        if (pending != grant.contains(QLatin1StringView("expires")))
            fail("a grant's expiry where it is not pending, or none where it is", line);
    }
}

QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The bytes of an upload's Base64 text, decoded independently of the server's decoder.
QByteArray decoded(const QJsonValue& text, const QByteArray& line)
{
    const QByteArray base64 = text.toString().toLatin1();
    if (!text.isString() || base64.size() % 4 != 0)
        fail("an upload taken with no Base64 text", line);
    for (const char c : base64) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=')
            fail("an upload taken with a character outside Base64", line);
    }
    return QByteArray::fromBase64(base64);
}

void checkAssets(const QByteArray& method, const QString& path, char caller, const QByteArray& body,
                 const QJsonObject& reply, const QByteArray& line, Named& named)
{
    const QJsonObject sent = QJsonDocument::fromJson(body).object();
    if (method == "POST" && path.endsWith(QLatin1StringView("/assets"))) {
        if (caller != 'o' && caller != 'e')
            fail("an upload taken from a caller without the right", line);
        if (reply.value(QLatin1StringView("id")) != sha256(decoded(sent.value(QLatin1StringView("data")), line)))
            fail("an upload answered with another id than its bytes' SHA-256", line);
        named.digest = reply.value(QLatin1StringView("id")).toString();
    } else if (method == "POST" && path.endsWith(QLatin1StringView("/assets/batch"))) {
        if (caller != 'o' && caller != 'e')
            fail("a batch taken from a caller without the right", line);
        const QJsonArray items = sent.value(QLatin1StringView("assets")).toArray();
        const QJsonArray ids = reply.value(QLatin1StringView("assets")).toArray();
        if (items.size() > kMaxAssetBatch || ids.size() != items.size())
            fail("a batch answered with another number of ids than its items", line);
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (ids[i].toObject().value(QLatin1StringView("id")) != sha256(decoded(items[i], line)))
                fail("a batch item answered with another id than its bytes' SHA-256", line);
        }
        if (!ids.isEmpty())
            named.digest = ids.last().toObject().value(QLatin1StringView("id")).toString();
    } else if (method == "GET") {
        if (caller != 'o' && caller != 'e' && caller != 'c' && caller != 'v')
            fail("an image answered to a caller who is no member", line);
        const QString digest = path.section(QLatin1Char('/'), -1);
        if (sha256(decoded(reply.value(QLatin1StringView("data")), line)) != digest)
            fail("an image answered whose bytes are not the digest asked for", line);
    }
}

void remember(const QJsonObject& reply, Named& named)
{
    const QString url = reply.value(QLatin1StringView("url")).toString();
    const qsizetype fragment = url.indexOf(QLatin1StringView("#key="));
    if (fragment >= 0) {
        named.key = QUrl::fromPercentEncoding(url.mid(fragment + 5).toLatin1());
        named.invite = named.key.section(QLatin1Char('.'), 0, 0);
    }
    if (reply.value(QLatin1StringView("id")).isString())
        named.grant = reply.value(QLatin1StringView("id")).toString();
    if (reply.value(QLatin1StringView("documentID")).isString())
        named.branch = reply.value(QLatin1StringView("documentID")).toString();
    if (reply.value(QLatin1StringView("reviewID")).isString())
        named.review = reply.value(QLatin1StringView("reviewID")).toString();
    const QJsonObject thread = reply.value(QLatin1StringView("thread")).toObject();
    if (thread.isEmpty())
        return;
    named.thread = thread.value(QLatin1StringView("id")).toString();
    const QJsonArray messages = thread.value(QLatin1StringView("messages")).toArray();
    if (!messages.isEmpty())
        named.message = messages.last().toObject().value(QLatin1StringView("id")).toString();
}

void checkBranches(const QByteArray& method, const QString& path, const QString& document, char caller,
                   const QJsonObject& reply, Named& named, const QByteArray& line)
{
    const QString own = QStringLiteral("/brevant/api/documents/%1/").arg(document);
    const QString role = reply.value(QLatin1StringView("role")).toString();
    if (method == "POST" && path == own + QLatin1StringView("claim")
        && (role == QLatin1StringView("editor") || role == QLatin1StringView("owner")))
        named.editors.insert(caller);
    if (!path.endsWith(QLatin1StringView("/branches")))
        return;
    if (method == "GET") {
        for (const QJsonValue& item : reply.value(QLatin1StringView("branches")).toArray()) {
            const QJsonObject entry = item.toObject();
            if (!isUuid(entry.value(QLatin1StringView("id")).toString())
                || !entry.value(QLatin1StringView("status")).isString())
                fail("a listed branch the server could not have made", line);
        }
        return;
    }
    if (path == own + QLatin1StringView("branches") && !named.editors.contains(caller))
        fail("a branch made by a caller who cannot edit the document", line);
    if (!isUuid(reply.value(QLatin1StringView("documentID")).toString())
        || !reply.value(QLatin1StringView("snapshot")).toObject().value(QLatin1StringView("document")).isObject())
        fail("a branch answered without its id or table", line);
}

void checkMerges(const QByteArray& method, const QString& path, const QString& document, char caller,
                 const QJsonObject& reply, Named& named, const QByteArray& line)
{
    const bool reviewing = path.endsWith(QLatin1StringView("/merge-review"));
    const bool merging = path.endsWith(QLatin1StringView("/merge"));
    if (method != "POST" || (!reviewing && !merging))
        return;
    if (!named.editors.contains(caller))
        fail("a merge route answered to a caller who cannot edit the document", line);
    const QString own = QStringLiteral("/brevant/api/documents/%1/").arg(document);
    if (path.startsWith(own))
        fail("the root answered as a branch that can be merged", line);
    if (reviewing) {
        if (!isUuid(reply.value(QLatin1StringView("reviewID")).toString())
            || !reply.value(QLatin1StringView("entries")).isArray())
            fail("a review without its id or entries", line);
        for (const QJsonValue& entry : reply.value(QLatin1StringView("entries")).toArray()) {
            if (!entry[QLatin1StringView("address")].isString() || !entry[QLatin1StringView("conflict")].isBool())
                fail("a review entry without its address or conflict", line);
        }
        return;
    }
    const QString branch = path.section(QLatin1Char('/'), 4, 4);
    if (!isUuid(reply.value(QLatin1StringView("targetID")).toString()))
        fail("a merge answered without its destination", line);
    if (named.merged.contains(branch))
        fail("a branch merged twice", line);
    named.merged.insert(branch);
}

bool isLowerHex64(const QString& text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
           });
}

void checkVersions(const QByteArray& method, const QString& path, char caller, const QJsonObject& reply, Named& named,
                   const QByteArray& line)
{
    const QStringList parts = path.section(QLatin1StringView("/versions"), 1).split(QLatin1Char('/'));
    // parts: "", and then the version, and "files", "notes" or "decision" with a kind after files.
    if (parts.size() == 1) {
        if (method == "POST" && isUuid(reply.value(QLatin1StringView("id")).toString()))
            named.version = reply.value(QLatin1StringView("id")).toString();
        return;
    }
    const bool owner = caller == 'o';
    const bool commenter = caller == 'c';
    const bool member = owner || commenter || caller == 'e' || caller == 'v';
    if (!member)
        fail("a version route answered to a caller who is no member", line);
    if (parts.size() == 2 && method == "GET") {
        named.versionDigest = reply.value(QLatin1StringView("digest")).toString();
        if (!isLowerHex64(named.versionDigest))
            fail("a version record without its digest", line);
        if (reply.value(QLatin1StringView("canNote")).toBool() != (member && caller != 'v'))
            fail("canNote other than the caller's role gives", line);
        if (reply.value(QLatin1StringView("canReview")).toBool() && !owner && !commenter)
            fail("canReview for a caller who may not decide", line);
        named.manifest.clear();
        for (const QJsonValue& item : reply.value(QLatin1StringView("manifest")).toArray()) {
            const QString hash = item[QLatin1StringView("hash")].toString();
            if (!isLowerHex64(hash))
                fail("a manifest hash that is no SHA-256", line);
            named.manifest.insert(item[QLatin1StringView("kind")].toString(), hash);
        }
        return;
    }
    const QString action = parts.value(2);
    if (method == "POST" && action == u"files" && caller != 'o' && caller != 'e')
        fail("proof files frozen by a caller without the right", line);
    if (method == "POST" && action == u"notes" && caller == 'v')
        fail("a note taken from a viewer", line);
    if (method == "POST" && action == u"decision" && !owner && !commenter)
        fail("a decision taken from a caller who may not decide", line);
    if (method == "GET" && action == u"files") {
        const QString kind = parts.value(3);
        const QString listed = named.manifest.value(kind);
        const QString hash = sha256(decoded(reply.value(QLatin1StringView("data")), line));
        if (!listed.isEmpty() && hash != listed)
            fail("a proof file whose bytes are not the hash its manifest listed", line);
    }
}

void check(const QByteArray& method, const QString& path, const QByteArray& body, char caller,
           const HttpResponse& response, Named& named, const QString& documentId)
{
    const QByteArray line =
        method + ' ' + path.toUtf8() + " -> " + QByteArray::number(response.status) + ' ' + response.body;
    if (response.status >= 500 && response.status != 503)
        fail("a fault answered", line);
    if (!path.startsWith(QLatin1StringView("/brevant/api/")))
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        fail("an API answer that is no JSON object", line);
    const QJsonObject reply = document.object();
    const bool ok = response.status >= 200 && response.status < 300;
    if (!ok && !reply.value(QLatin1StringView("error")).isString())
        fail("a refusal without an error sentence", line);
    if (!ok)
        return;
    if (changesComments(method, path) && caller != 'o' && caller != 'e' && caller != 'c')
        fail("a comment changed by a caller without the right", line);
    if (path.contains(QLatin1StringView("/invites")) && caller != 'o')
        fail("role links reached by a caller who is not the owner", line);
    if (path.contains(QLatin1StringView("/people")) && caller != 'o')
        fail("personal grants answered to a caller who is not the owner", line);
    if (path.contains(QLatin1StringView("/people")))
        checkPeople(reply, line);
    checkBranches(method, path, documentId, caller, reply, named, line);
    checkMerges(method, path, documentId, caller, reply, named, line);
    if (reply.contains(QLatin1StringView("thread"))
        && !CommentThread::decode(reply.value(QLatin1StringView("thread")).toObject()))
        fail("an answered thread that does not decode", line);
    if (path.contains(QLatin1StringView("/assets"))) {
        checkAssets(method, path, caller, body, reply, line, named);
        return;
    }
    if (path.contains(QLatin1StringView("/versions"))) {
        checkVersions(method, path, caller, reply, named, line);
        return;
    }
    remember(reply, named);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv); // kept: libFuzzer leaves through exit()
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QTemporaryDir folder;
    QString problem;
    auto database = DatabaseThread::open(folder.path(), {}, &problem);
    if (!database)
        fail("open", problem.toUtf8());
    bool claimed = false;
    database->post([&](Storage& storage) { claimed = storage.claim(&problem); });
    database->drain();
    auto reader = claimed ? DatabaseThread::open(folder.path(), {}, &problem) : nullptr;
    if (!reader)
        fail("open the reader", problem.toUtf8());
    const Cast cast = prepare(*database);
    {
        WorkspaceServer server(*database, *reader);
        Named made;
        int requests = 0;
        for (const QByteArray& line : input.split('\n')) {
            if (++requests > kMaxRequests)
                break;
            const QList<QByteArray> words = line.split(' ');
            if (words.size() < 3 || words[0].isEmpty())
                continue;
            const char caller = words[0][0];
            const QByteArray& method = words[1];
            // In bytes, so that a body that is no UTF-8 reaches the server as it is.
            const auto named = [&](QByteArray text) {
                return text.replace("{document}", cast.document.toUtf8())
                    .replace("{thread}", made.thread.toUtf8())
                    .replace("{message}", made.message.toUtf8())
                    .replace("{key}", made.key.toUtf8())
                    .replace("{invite}", made.invite.toUtf8())
                    .replace("{grant}", made.grant.toUtf8())
                    .replace("{branch}", made.branch.toUtf8())
                    .replace("{review}", made.review.toUtf8())
                    .replace("{digest}", made.digest.toUtf8())
                    .replace("{version}", made.version.toUtf8())
                    .replace("{vdigest}", made.versionDigest.toUtf8())
                    .replace("{invitation}", cast.invitation.toUtf8());
            };
            const QString target = QString::fromUtf8(named(words[2]));
            // As the transport reads a request's target.
            const QUrl url(QStringLiteral("http://localhost") + target);
            HttpRequest request;
            request.method = method;
            request.path = url.path();
            request.query = QUrlQuery(url);
            request.peer = QHostAddress::LocalHost;
            request.headers.append(std::pair<QByteArray, QByteArray>("Host", "127.0.0.1:0"));
            request.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
            if (caller != 'a') {
                const QString token = cast.tokens.value(caller, QStringLiteral("0.nosuchsession"));
                request.headers.append(std::pair<QByteArray, QByteArray>("Authorization", "Bearer " + token.toUtf8()));
            }
            const qsizetype bodyStart = words[0].size() + words[1].size() + words[2].size() + 3;
            request.body = named(line.mid(bodyStart));
            const QString path = request.path;
            const QByteArray body = request.body;
            check(method, path, body, caller, answer(server, std::move(request)), made, cast.document);
        }
    }
    std::optional<QJsonArray> threads;
    std::optional<QByteArray> text;
    std::optional<QList<PersonalGrant>> grants;
    std::optional<QList<BranchRow>> family;
    database->post([&](Storage& storage) {
        family = storage.branches(cast.document, cast.ownerId);
        threads = storage.commentThreads(cast.document);
        text = storage.commentThreadsText(cast.document);
        grants = storage.personalGrants(cast.document);
    });
    database->drain();
    if (!threads || !text || !grants || !family)
        fail("the stored threads, grants or branches cannot be read", {});
    QSet<QString> earlier;
    for (const BranchRow& row : *family) {
        if (earlier.isEmpty() ? !row.parent.isEmpty() || row.id != cast.document : !earlier.contains(row.parent))
            fail("a family not listed root first and each branch after its parent", row.id.toUtf8());
        earlier.insert(row.id);
    }
    for (const PersonalGrant& grant : *grants) {
        if (!isMailAddress(grant.email) || grant.email != grant.email.toCaseFolded())
            fail("a stored grant to an address the server would not mail", grant.email.toUtf8());
    }
    // The snapshot's text, written straight from the rows, reads as the threads do.
    const QJsonDocument written = QJsonDocument::fromJson(*text);
    if (!written.isArray() || written.array() != *threads)
        fail("the snapshot's comment text differs from the stored threads", *text);
    for (const QJsonValue& thread : *threads) {
        if (!CommentThread::decode(thread.toObject()))
            fail("a stored thread that does not decode", QJsonDocument(thread.toObject()).toJson());
    }
    return 0;
}
