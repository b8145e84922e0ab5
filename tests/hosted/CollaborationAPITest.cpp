/*
 * Runs the collaboration HTTP client against a scripted loopback peer, and against the hosted test
 * server where real replies matter. Most tests send a request through a blocking helper, then
 * inspect either the requests the peer recorded or the exception, flattened into a small
 * comparable record. Peer replies are set before the request goes out, and a silent peer holds a
 * request open so that it can be cancelled. The unauthorized handler is shared by the whole
 * client, so the test that sets it also clears it.
 */
#include "HostedEnvironment.h"
#include "LoopbackPeer.h"

#include "core/BrevantError.h"
#include "hosted/CollaborationAPI.h"
#include "hosted/SharedLaunch.h"

#include <QJsonArray>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace brevant;
using hosted_test::await;

namespace {

// Blocks until the request settles, then returns the reply object or lets the request's exception
// through to failureOf or to the test. Without a body argument the request goes out with an empty
// body, not with "{}".
QJsonObject call(const QString& server, const QString& path, const QString& method = QStringLiteral("GET"),
                 const QString& token = {}, std::optional<QJsonObject> body = std::nullopt)
{
    return await(CollaborationAPI::request(server, path, method, token, std::move(body)));
}

// What the request failed with: the kind of failure and the text the user reads.
struct Failure {
    QString kind;
    QString text;
    // Its meaning depends on kind: the HTTP status for "http", the QNetworkReply error code for
    // "transport" (1 for a refused connection, 5 for a cancelled one), and 0 for the others.
    int status = 0;
};

// Tells failures apart by exception type, which callers then compare as plain values. An exception
// of a type not listed here passes through and fails the test.
Failure failureOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const CollaborationHTTPError& e) {
        return {QStringLiteral("http"), e.message(), e.status()};
    } catch (const ReplyDecodingError& e) {
        return {QStringLiteral("decoding"), e.description()};
    } catch (const TransportError& e) {
        return {QStringLiteral("transport"), e.description(), static_cast<int>(e.code())};
    } catch (const BrevantError& e) {
        // This handler stays last: handlers are tried in order, so a general type placed earlier
        // would also take exceptions of types derived from it.
        return {QStringLiteral("brevant"), e.message()};
    }
    return {QStringLiteral("none"), {}};
}

} // namespace

TEST(CollaborationAPI, SendsJsonTypeAlwaysAndBearerOnlyWithAToken)
{
    LoopbackPeer peer;
    call(peer.base(), QStringLiteral("session"));
    // The space in the token shows that it is put after "Bearer " as given, neither trimmed nor
    // encoded.
    call(peer.base(), QStringLiteral("documents"), QStringLiteral("POST"), QStringLiteral("t0k en"),
         QJsonObject{{QStringLiteral("template"), QStringLiteral("blank")}});
    // Must be an ASSERT, since the lines below index into the list and would read past its end
    // after a lost request.
    ASSERT_EQ(peer.requests().size(), 2);

    const auto& get = peer.requests()[0];
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.target, "/brevant/api/session");
    EXPECT_EQ(get.header("content-type"), "application/json");
    EXPECT_FALSE(get.hasHeader("authorization"));
    EXPECT_TRUE(get.body.isEmpty());

    const auto& post = peer.requests()[1];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.header("authorization"), "Bearer t0k en");
    EXPECT_EQ(post.header("content-type"), "application/json");
    EXPECT_EQ(post.body, R"({"template":"blank"})");
}

TEST(CollaborationAPI, NeitherStoresNorSendsCookies)
{
    LoopbackPeer peer;
    // Path=/ covers every target on this peer, so a client that kept cookies would have to send
    // this one back with the second request.
    peer.reply(200, "{}", "application/json", "Set-Cookie: session=abc; Path=/\r\n");
    call(peer.base(), QStringLiteral("session"));
    call(peer.base(), QStringLiteral("session"));
    ASSERT_EQ(peer.requests().size(), 2);
    EXPECT_FALSE(peer.requests()[1].hasHeader("cookie"));
}

TEST(CollaborationAPI, ResolvesTheApiPathAgainstTheBase)
{
    LoopbackPeer peer;
    QString withoutSlash = peer.base();
    withoutSlash.chop(1);
    call(withoutSlash, QStringLiteral("session"));
    // With the final slash "brevant" counts as a folder and stays, so "api/..." is added below it.
    call(peer.base(), QStringLiteral("documents/abc/claim"), QStringLiteral("POST"));
    ASSERT_EQ(peer.requests().size(), 2);
    // Without the final slash the last segment of the base is replaced.
    EXPECT_EQ(peer.requests()[0].target, "/api/session");
    EXPECT_EQ(peer.requests()[1].target, "/brevant/api/documents/abc/claim");
}

// The table fixes the order of the checks. Decoding comes first whatever the status, so an HTML
// 502 is "decoding" and not "http". Next the value must be an object, so a 404 with "[]" is
// "brevant". Only then does the status count, with the reply's "error" as text if it is a string
// and "Connection failed." otherwise, as for {"error":5}. A bare JSON string fails already at
// decoding, while an array gets as far as the object check.
TEST(CollaborationAPI, RepliesTheServerNeverGivesFailInTheirOrder)
{
    struct Case {
        int status;
        QByteArray body;
        QByteArray contentType;
        QString kind;
        QString text; // empty: the decoder's own text, not checked
        int httpStatus;
    };
    const QList<Case> cases{
        {204, "", "", QStringLiteral("decoding"), {}, 0},
        {200, "", "application/json", QStringLiteral("decoding"), {}, 0},
        {200, "<html><body>Hello</body></html>", "text/html", QStringLiteral("decoding"), {}, 0},
        {502, "<html><body>Bad gateway</body></html>", "text/html", QStringLiteral("decoding"), {}, 0},
        {200, "\"fragment\"", "application/json", QStringLiteral("decoding"), {}, 0},
        {200, "[1, 2]", "application/json", QStringLiteral("brevant"),
         QStringLiteral("The collaboration server returned an invalid response."), 0},
        {404, "[]", "application/json", QStringLiteral("brevant"),
         QStringLiteral("The collaboration server returned an invalid response."), 0},
        {403, R"({"error":"You may not open this document."})", "application/json", QStringLiteral("http"),
         QStringLiteral("You may not open this document."), 403},
        {500, R"({"error":5})", "application/json", QStringLiteral("http"), QStringLiteral("Connection failed."), 500},
        {500, "{}", "application/json", QStringLiteral("http"), QStringLiteral("Connection failed."), 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString() + " status " + std::to_string(c.status));
        LoopbackPeer peer;
        peer.reply(c.status, c.body, c.contentType);
        const Failure failure = failureOf([&] { call(peer.base(), QStringLiteral("session")); });
        EXPECT_EQ(failure.kind, c.kind);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(failure.text, c.text);
        } else {
            EXPECT_FALSE(failure.text.isEmpty());
        }
        if (c.kind == QLatin1String("http")) {
            EXPECT_EQ(failure.status, c.httpStatus);
        }
    }
}

TEST(CollaborationAPI, ServerRepliesAsObjectsWithTheirErrorText)
{
    auto& server = hosted_test::server();
    const QString token = server.signIn(QStringLiteral("Ada"));
    ASSERT_FALSE(token.isEmpty());
    const QJsonObject session = call(server.base(), QStringLiteral("session"), QStringLiteral("GET"), token);
    EXPECT_EQ(session.value(QLatin1String("user")).toObject().value(QLatin1String("name")).toString(),
              QStringLiteral("Ada"));

    const Failure missing = failureOf([&] {
        // An id in valid UUID form, so the request is well formed and what fails is the document
        // it names.
        call(server.base(), QStringLiteral("documents/00000000-0000-4000-8000-000000000000/access"),
             QStringLiteral("GET"), token);
    });
    EXPECT_EQ(missing.kind, QStringLiteral("http"));
    EXPECT_GE(missing.status, 400);
    // "Connection failed." is the text used when a reply has no usable "error", so any other text
    // shows that the server's own was read.
    EXPECT_NE(missing.text, QStringLiteral("Connection failed."));
}

TEST(CollaborationAPI, BadServerBasesSendNothing)
{
    for (const QString& base :
         {QString(), QStringLiteral("not a url"), QStringLiteral("brevant/"), QStringLiteral("http://[::1/brevant/")}) {
        SCOPED_TRACE(base.toStdString());
        const Failure failure = failureOf([&] { call(base, QStringLiteral("session")); });
        EXPECT_EQ(failure.kind, QStringLiteral("brevant"));
        EXPECT_EQ(failure.text, QStringLiteral("Invalid server URL."));
    }
}

TEST(CollaborationAPI, TransportFailuresPassOnUnchanged)
{
    QTcpServer closed;
    // Port 0 lets the system pick a free port. The port is read while the server listens and the
    // server is then closed, so nothing answers there and the connection is refused.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString base = QStringLiteral("http://127.0.0.1:%1/brevant/").arg(closed.serverPort());
    closed.close();
    const Failure refused = failureOf([&] { call(base, QStringLiteral("session")); });
    EXPECT_EQ(refused.kind, QStringLiteral("transport"));
    EXPECT_EQ(refused.status, static_cast<int>(QNetworkReply::ConnectionRefusedError));
}

TEST(CollaborationAPI, CancellationAbortsTheRequestInFlight)
{
    LoopbackPeer peer;
    peer.silent();
    auto cancellation = std::make_shared<Cancellation>();
    // The request starts without being awaited, which lets the test wait for its arrival and
    // cancel it before collecting the result.
    auto task = CollaborationAPI::request(peer.base(), QStringLiteral("device/poll"), QStringLiteral("POST"), {},
                                          QJsonObject{}, cancellation);
    // Cancelling before the peer has the request would test an unsent request instead of one in
    // flight.
    ASSERT_TRUE(hosted_test::spinUntil([&] { return !peer.requests().isEmpty(); }));
    cancellation->cancel();
    const Failure failure = failureOf([&] { await(std::move(task)); });
    EXPECT_EQ(failure.kind, QStringLiteral("transport"));
    EXPECT_EQ(failure.status, static_cast<int>(QNetworkReply::OperationCanceledError));
}

TEST(CollaborationAPI, AssetPathsGetTheLongTimeOut)
{
    // Times are in milliseconds. "assets" must be a whole segment below a document:
    // "documents/x/assetsy" and a bare "assets" both keep the 20 seconds.
    const QList<std::pair<QString, int>> cases{
        {QStringLiteral("documents/x/assets"), 180'000},
        {QStringLiteral("documents/x/assets/batch"), 180'000},
        {QStringLiteral("assets"), 20'000},
        {QStringLiteral("assets/batch"), 20'000},
        {QStringLiteral("documents/x/assetsy"), 20'000},
        {QStringLiteral("session"), 20'000},
    };
    for (const auto& [path, ms] : cases)
        EXPECT_EQ(CollaborationAPI::timeoutFor(path), ms) << path.toStdString();
}

TEST(CollaborationAPI, Unauthorized401OnlyFromTheProductionServerReachesTheHandler)
{
    QStringList seen;
    CollaborationAPI::setUnauthorizedHandler([&](const QString& token) { seen.append(token); });
    auto& server = hosted_test::server();
    // The handler is tied to the production base, so the first half proves something only if the
    // test server is that base.
    ASSERT_EQ(SharedLaunch::production(), server.base());

    const Failure production = failureOf(
        [&] { call(server.base(), QStringLiteral("session"), QStringLiteral("GET"), QStringLiteral("stale")); });
    EXPECT_EQ(production.kind, QStringLiteral("http"));
    EXPECT_EQ(production.status, 401);
    EXPECT_EQ(seen, QStringList{QStringLiteral("stale")});

    LoopbackPeer other;
    other.reply(401, R"({"error":"Sign in again."})");
    const Failure elsewhere = failureOf(
        [&] { call(other.base(), QStringLiteral("session"), QStringLiteral("GET"), QStringLiteral("stale")); });
    EXPECT_EQ(elsewhere.status, 401);
    EXPECT_EQ(elsewhere.text, QStringLiteral("Sign in again."));
    // The same stale token gets a 401 from another server: the caller still sees the failure, but
    // the handler is not called a second time.
    EXPECT_EQ(seen.size(), 1);
    // The handler refers to the local list above, so it must be gone before that list is, or a
    // later 401 would write into a dead object.
    CollaborationAPI::setUnauthorizedHandler({});
}

// Long bodies take their own way to the server; what is sent and what comes back must
// be what every other request gives.
TEST(CollaborationAPI, LongBodiesAreSentAndAnsweredAsEveryOtherRequest)
{
    const QString data(300'000, QLatin1Char('Q'));
    // The two texts hold the same JSON but differ by three spaces, 300,011 bytes against 300,014,
    // so parsing and writing the text again on the way would show in the comparison.
    const QByteArray compact = R"({"data":")" + data.toLatin1() + R"("})";
    const QByteArray written = R"({ "data": ")" + data.toLatin1() + R"(" })";
    const QString digest(64, QLatin1Char('a'));
    const QList<std::pair<QString, QString>> paths{
        {QStringLiteral("documents/d/claim"), QStringLiteral("POST")},
        {QStringLiteral("documents/d/assets"), QStringLiteral("POST")},
        {QStringLiteral("documents/d/assets/batch"), QStringLiteral("POST")},
        {QStringLiteral("documents/d/files"), QStringLiteral("POST")},
        {QStringLiteral("documents/d/assets/") + digest, QStringLiteral("GET")},
    };
    for (const auto& [path, method] : paths) {
        SCOPED_TRACE(path.toStdString());
        const bool get = method == QLatin1String("GET");
        const std::optional<QJsonObject> body = get ? std::nullopt
                                                    : std::optional(QJsonObject{{QStringLiteral("data"), data}});

        LoopbackPeer peer;
        // This reply serves both requests of a POST path, the one built from an object and the one
        // already written. A GET path sends only the first.
        peer.reply(200, R"({"id":"x","n":1})");
        EXPECT_EQ(call(peer.base(), path, method, QStringLiteral("tok"), body),
                  (QJsonObject{{QStringLiteral("id"), QStringLiteral("x")}, {QStringLiteral("n"), 1}}));
        if (!get)
            // Written text goes as it is, spaces and all.
            await(CollaborationAPI::requestWritten(peer.base(), path, method, QStringLiteral("tok"), written));
        ASSERT_EQ(peer.requests().size(), get ? 1 : 2);
        for (const LoopbackPeer::Request& sent : peer.requests()) {
            EXPECT_EQ(sent.method, method.toLatin1());
            EXPECT_EQ(sent.target, "/brevant/api/" + path.toLatin1());
            EXPECT_EQ(sent.header("authorization"), "Bearer tok");
            EXPECT_EQ(sent.header("content-type"), "application/json");
        }
        EXPECT_EQ(peer.requests()[0].body, get ? QByteArray() : compact);
        if (!get) {
            EXPECT_EQ(peer.requests()[1].body, written);
        }

        peer.reply(404, R"({"error":"Not here."})");
        const Failure missing = failureOf([&] { call(peer.base(), path, method, QStringLiteral("tok"), body); });
        EXPECT_EQ(missing.kind, QStringLiteral("http"));
        EXPECT_EQ(missing.status, 404);
        EXPECT_EQ(missing.text, QStringLiteral("Not here."));

        peer.silent();
        auto cancellation = std::make_shared<Cancellation>();
        auto task = CollaborationAPI::request(peer.base(), path, method, {}, body, cancellation);
        // The peer may still list the earlier requests of this round, so the wait is for the count
        // to grow and not for a list that isn't empty.
        const qsizetype before = peer.requests().size();
        ASSERT_TRUE(hosted_test::spinUntil([&] { return peer.requests().size() > before; }));
        cancellation->cancel();
        const Failure cancelled = failureOf([&] { await(std::move(task)); });
        EXPECT_EQ(cancelled.kind, QStringLiteral("transport"));
        EXPECT_EQ(cancelled.status, static_cast<int>(QNetworkReply::OperationCanceledError));

        // Cancelled at once, while the request is still on its way out.
        auto early = std::make_shared<Cancellation>();
        // The peer is still silent, so no reply can end this request; only the cancellation can,
        // and it must give the same code as one in flight.
        auto unsent = CollaborationAPI::request(peer.base(), path, method, {}, body, early);
        early->cancel();
        const Failure refused = failureOf([&] { await(std::move(unsent)); });
        EXPECT_EQ(refused.status, static_cast<int>(QNetworkReply::OperationCanceledError));
    }
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString base = QStringLiteral("http://127.0.0.1:%1/brevant/").arg(closed.serverPort());
    closed.close();
    // Text that is already written must report a refused connection just as a request built from
    // an object does.
    const Failure unreachable = failureOf([&] {
        await(CollaborationAPI::requestWritten(base, QStringLiteral("documents/d/assets"), QStringLiteral("POST"), {},
                                               written));
    });
    EXPECT_EQ(unreachable.kind, QStringLiteral("transport"));
    EXPECT_EQ(unreachable.status, static_cast<int>(QNetworkReply::ConnectionRefusedError));
}
