// The server deployed for other machines: TLS, the public address in links and
// in the Host/Origin screen, and the clients behind a trusted proxy.
#include "ServerProcess.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// "HTTP/1.1 " is nine characters long, so the three after it are the status: "HTTP/1.1 403
// Forbidden" gives 403. An empty reply or one that starts otherwise gives 0, which matches no
// status the tests expect.
int statusOf(const QByteArray& reply) { return reply.startsWith("HTTP/1.1 ") ? reply.mid(9, 3).toInt() : 0; }

// Runs a server expected to refuse to start: its exit code and what it printed.
std::pair<int, QString> refusal(const QStringList& arguments)
{
    // Only standard error is read back, so a refusal printed to standard output would not be found
    // by the caller.
    QProcess server;
    server.start(QStringLiteral(BREVANT_SERVER_BIN), arguments);
    // A server that starts after all would run on, so it is killed after 20 seconds. The -1 and
    // the empty text then fail the caller's comparisons instead of hanging the test.
    if (!server.waitForFinished(20000)) {
        server.kill();
        // The killed process is waited for, so that the QProcess is not destroyed while its child
        // is still running.
        server.waitForFinished(5000);
        return {-1, {}};
    }
    return {server.exitCode(), QString::fromUtf8(server.readAllStandardError())};
}

QByteArray approvalForm(const QString& code, const QByteArray& action, const QString& name, const QString& password)
{
    // The code, name and password are percent-encoded because an & or = in them would split the
    // form. The action goes in as it is, so callers must pass a plain word.
    return "code=" + QUrl::toPercentEncoding(code) + "&action=" + action + "&name=" + QUrl::toPercentEncoding(name)
           + "&password=" + QUrl::toPercentEncoding(password);
}

} // namespace

TEST(Deployment, OffThisMachineTheServerNeedsTlsAndAPublicHttpsAddress)
{
    QTemporaryDir folder;
    const auto certificate = makeCertificate(folder.path(), {QStringLiteral("DNS:design.test")});
    ASSERT_TRUE(certificate);
    // This object is not started here; it only lends its arguments() to the command line of each
    // refused server.
    ServerProcess store;
    const QStringList tls{QStringLiteral("--tls-cert"), certificate->certificateFile, QStringLiteral("--tls-key"),
                          certificate->keyFile};
    // Port 0 lets the system choose a free port, so no row can fail because a port is taken.
    const auto listen = [](const char* where) { return QStringList{QStringLiteral("--listen"), QLatin1String(where)}; };
    // The exit code alone does not tell one refusal from another, as most rows expect 2. The
    // fragment in says ties a row to its own reason; the certificate file that does not exist is
    // the row that expects 1.
    const struct {
        const char* what;
        QStringList arguments;
        int exitCode;
        const char* says;
    } refused[] = {
        {"every address without TLS", listen("0.0.0.0:0"), 2, "--tls-cert"},
        {"every address without a public address", listen("0.0.0.0:0") + tls, 2, "--public-url"},
        {"a public address of plain http",
         listen("127.0.0.1:0") + QStringList{QStringLiteral("--public-url"), QStringLiteral("http://design.test:8710")},
         2, "https"},
        {"a public address with a path",
         listen("127.0.0.1:0") + QStringList{QStringLiteral("--public-url"), QStringLiteral("https://design.test/x/")},
         2, "--public-url"},
        {"a certificate without its key",
         listen("127.0.0.1:0") + QStringList{QStringLiteral("--tls-cert"), certificate->certificateFile}, 2, "both"},
        {"a certificate that is not there",
         listen("127.0.0.1:0")
             + QStringList{QStringLiteral("--tls-cert"), folder.filePath(QStringLiteral("none.pem")),
                           QStringLiteral("--tls-key"), certificate->keyFile},
         1, "certificate"},
        {"a proxy that is no address",
         listen("127.0.0.1:0") + QStringList{QStringLiteral("--trusted-proxy"), QStringLiteral("proxy.example")}, 2,
         "--trusted-proxy"},
    };
    for (const auto& c : refused) {
        const auto [exitCode, printed] = refusal(c.arguments + store.arguments());
        EXPECT_EQ(exitCode, c.exitCode) << c.what << ": " << printed.toStdString();
        EXPECT_TRUE(printed.contains(QLatin1String(c.says))) << c.what << ": " << printed.toStdString();
    }
}

TEST(Deployment, OverTlsEveryLinkAndTheHostScreenFollowThePublicAddress)
{
    QTemporaryDir folder;
    const auto certificate =
        makeCertificate(folder.path(), {QStringLiteral("DNS:design.test"), QStringLiteral("IP:127.0.0.1")});
    ASSERT_TRUE(certificate);
    // The port has to be known before the start, because the public address passed on the command
    // line contains it.
    const quint16 port = freePort();
    const QString site = QStringLiteral("design.test:%1").arg(port);
    ServerProcess server;
    server.setAuthorities(certificate->authorities);
    server.setExtraArguments({QStringLiteral("--tls-cert"), certificate->certificateFile, QStringLiteral("--tls-key"),
                              certificate->keyFile, QStringLiteral("--public-url"), QStringLiteral("https://") + site});
    ASSERT_TRUE(server.start(port));
    // The test goes on talking to the loopback address; only the links and the Host and Origin
    // checks follow the public name.
    EXPECT_TRUE(server.base().startsWith(QStringLiteral("https://127.0.0.1:"))) << server.base().toStdString();

    const HttpReply device = server.api("POST", QStringLiteral("device"), {}, QJsonObject{});
    ASSERT_EQ(device.status, 200) << device.raw.constData();
    const QString code = device.body.value(QStringLiteral("code")).toString();
    EXPECT_EQ(device.body.value(QStringLiteral("url")).toString(),
              QStringLiteral("https://%1/brevant/device?code=%2").arg(site, code));

    // The public name is the server's own; any other is refused, and a form is
    // taken only from the server's own pages.
    EXPECT_EQ(server.page("GET", QStringLiteral("device?code=") + code, {}, {{"Host", site.toUtf8()}}).status, 200);
    // The port is the right one here, so the name alone is what gets the request refused.
    EXPECT_EQ(server
                  .page("GET", QStringLiteral("device?code=") + code, {},
                        {{"Host", QStringLiteral("rebound.example:%1").arg(port).toUtf8()}})
                  .status,
              403);
    const QByteArray form = approvalForm(code, "create", QStringLiteral("Ann"), ServerProcess::testPassword());
    // Host is right and the Origin differs from the public address in its scheme alone, http
    // against https.
    EXPECT_EQ(server
                  .page("POST", QStringLiteral("device"), form,
                        {{"Host", site.toUtf8()}, {"Origin", "http://" + site.toUtf8()}})
                  .status,
              403)
        << "the public address's own scheme only";
    // The same form with the same code now succeeds, which also shows that the refused one before
    // it did not use up the code.
    EXPECT_EQ(server
                  .page("POST", QStringLiteral("device"), form,
                        {{"Host", site.toUtf8()}, {"Origin", "https://" + site.toUtf8()}})
                  .status,
              200);
    QThread::msleep(1050);
    const QString token = server.pollToken(device);
    ASSERT_FALSE(token.isEmpty());

    // Nothing is served in clear.
    RawPeer clear(server.port());
    // A plain HTTP request is written to the TLS port. Closing without a word and answering with
    // an error both pass; a 200 does not.
    clear.write("GET /brevant/support.html HTTP/1.1\r\nHost: " + site.toUtf8() + "\r\n\r\n");
    EXPECT_TRUE(clear.waitClosed(5000));
    EXPECT_FALSE(clear.received().contains("HTTP/1.1 200")) << clear.received().constData();

    // The live connection over TLS.
    const QString doc = server.createDocument(token);
    ASSERT_FALSE(doc.isEmpty());
    LiveClient live(server.liveUrl(), certificate->authorities);
    ASSERT_TRUE(live.connected());
    live.hello(token, doc, QStringLiteral("editor"));
    ASSERT_TRUE(live.take(QStringLiteral("snapshot"), 10000));
    // A new document is at revision 0, so its first edit is based on 0.
    live.send(editFrame(QStringLiteral("op-1"), QStringLiteral("editor"), 0, QStringLiteral("page-1"),
                        QStringLiteral("x"), 1));
    EXPECT_TRUE(live.take(QStringLiteral("committed"), 10000));
}

TEST(Deployment, BehindATrustedProxyEachClientIsCountedByItsOwnAddress)
{
    ServerProcess server;
    server.setExtraArguments({QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1")});
    ASSERT_TRUE(server.start());
    // Bob must exist before the guessing starts, because the later checks send his right password
    // and must not fail for want of an account.
    ASSERT_FALSE(server.signIn(QStringLiteral("Bob")).isEmpty());
    const QString code =
        server.api("POST", QStringLiteral("device"), {}, QJsonObject{}).body.value(QStringLiteral("code")).toString();
    // All sign-ins use the one device code, which stays open as long as they are refused. The
    // first 200 uses it up, so a successful sign-in has to be the last call.
    const auto through = [&](const QByteArray& forwardedFor, const QString& name, const QString& password) {
        return server
            .page("POST", QStringLiteral("device"), approvalForm(code, "sign-in", name, password),
                  {{"X-Forwarded-For", forwardedFor}})
            .status;
    };

    // Thirty wrong passwords from one client off this machine lock that client's
    // sign-ins, and no other client's.
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(through("198.51.100.7", QStringLiteral("made up %1").arg(i), QStringLiteral("guess")), 403) << i;
    // Each guess above used a new name, so no single account collected ten wrong passwords. The
    // 429 for Bob's right password therefore comes from the count kept for the address.
    EXPECT_EQ(through("198.51.100.7", QStringLiteral("Bob"), ServerProcess::testPassword()), 429);
    // Of the two addresses listed, the last one decides. If the first one counted, this would be a
    // new client and Bob would get in.
    EXPECT_EQ(through("203.0.113.5, 198.51.100.7", QStringLiteral("Bob"), ServerProcess::testPassword()), 429)
        << "the address the proxy put last";

    // What a connection not from the proxy says it forwards is not believed: its
    // guesses count as its own (loopback) address's.
    for (int i = 0; i < 30; ++i) {
        RawPeer other(server.port(), QHostAddress(QStringLiteral("127.0.0.2")));
        const QByteArray form =
            approvalForm(code, "sign-in", QStringLiteral("other %1").arg(i), QStringLiteral("guess"));
        // The request is written by hand so that it can leave from another source address.
        // Content-Length is the size of the form after percent-encoding, the bytes that are really
        // sent.
        other.write("POST /brevant/device HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.port())
                    + "\r\nX-Forwarded-For: 198.51.100.9\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                      "Content-Length: "
                    + QByteArray::number(form.size()) + "\r\nConnection: close\r\n\r\n" + form);
        ASSERT_TRUE(other.waitFor("\r\n\r\n", 10000)) << i;
        EXPECT_EQ(statusOf(other.received()), 403) << i;
    }
    EXPECT_EQ(through("198.51.100.9", QStringLiteral("Bob"), ServerProcess::testPassword()), 200);
}
