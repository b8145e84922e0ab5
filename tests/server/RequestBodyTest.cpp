// Large request bodies: read only from signed-in callers, bounded in what they
// hold at once, and parsed where no edit waits for them.
#include "ServerProcess.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

int statusOf(const QByteArray& reply) { return reply.startsWith("HTTP/1.1 ") ? reply.mid(9, 3).toInt() : 0; }

class RequestBodies : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        owner = server.signIn(QStringLiteral("Owner"));
        ASSERT_FALSE(owner.isEmpty());
    }

    // The header of a document upload of the given length (chunked when negative).
    QByteArray uploadHeader(qint64 length, const QByteArray& authorization) const
    {
        QByteArray header = "POST /brevant/api/documents HTTP/1.1\r\nHost: 127.0.0.1:"
                            + QByteArray::number(server.port()) + "\r\nContent-Type: application/json\r\n";
        if (!authorization.isEmpty())
            header += "Authorization: " + authorization + "\r\n";
        header += length < 0 ? QByteArray("Transfer-Encoding: chunked\r\n")
                             : "Content-Length: " + QByteArray::number(length) + "\r\n";
        return header + "\r\n";
    }

    ServerProcess server;
    QString owner;
};

constexpr qint64 k31MiB = 31LL << 20;

} // namespace

TEST_F(RequestBodies, ALargeBodyIsRefusedBeforeItIsReadUnlessItsSenderIsSignedIn)
{
    const QString ended = server.signIn(QStringLiteral("Gone"));
    ASSERT_EQ(server.api("POST", QStringLiteral("account/sign-out"), ended, QJsonObject{}).status, 200);
    const struct {
        const char* what;
        qint64 length;
        QByteArray authorization;
    } refused[] = {
        {"no token", k31MiB, {}},
        {"no token, no length", -1, {}},
        {"not a bearer token", k31MiB, "Basic b3duZXI6b3duZXI="},
        {"a token that is none", k31MiB, "Bearer 0f8fad5b-d9cb-469f-a165-70867728950e.secret"},
        {"a signed-out session", k31MiB, "Bearer " + ended.toUtf8()},
    };
    for (const auto& c : refused) {
        RawPeer peer(server.port());
        peer.write(uploadHeader(c.length, c.authorization));
        // Not a byte of the body is sent: the answer comes on the header alone.
        ASSERT_TRUE(peer.waitFor("\r\n\r\n", 5000)) << c.what;
        EXPECT_EQ(statusOf(peer.received()), 401) << c.what << " " << peer.received().constData();
        EXPECT_TRUE(peer.waitFor("\"error\"", 2000)) << c.what;
    }

    // Many at once hold nothing: each is answered without its body.
    const qint64 before = server.residentBytes();
    std::vector<std::unique_ptr<RawPeer>> flood;
    for (int i = 0; i < 48; ++i) {
        flood.push_back(std::make_unique<RawPeer>(server.port(), QHostAddress(QStringLiteral("127.0.0.2"))));
        flood.back()->write(uploadHeader(k31MiB, {}) + QByteArray(1 << 20, ' '));
    }
    for (const auto& peer : flood) {
        ASSERT_TRUE(peer->waitFor("\r\n\r\n", 5000));
        EXPECT_EQ(statusOf(peer->received()), 401);
    }
    EXPECT_LT(server.residentBytes() - before, 64LL << 20) << "bytes held for 48 refused uploads";

    // A signed-in caller's body is read and taken.
    const QByteArray document =
        QJsonDocument(QJsonObject{{QStringLiteral("document"), ServerProcess::onePageTable()},
                                  {QStringLiteral("padding"), QString(200000, QLatin1Char('x'))}})
            .toJson(QJsonDocument::Compact);
    RawPeer signedIn(server.port());
    signedIn.write(uploadHeader(document.size(), "Bearer " + owner.toUtf8()));
    EXPECT_FALSE(signedIn.waitFor("\r\n\r\n", 300)) << "answered before the body came";
    signedIn.write(document);
    ASSERT_TRUE(signedIn.waitFor("documentID", 10000)) << signedIn.received().constData();
    EXPECT_EQ(statusOf(signedIn.received()), 200);
}

TEST_F(RequestBodies, TheBodiesOneAddressSendsAtOnceAreBounded)
{
    // Two of the largest bodies from one address are read at once; a third waits
    // for them to finish. Another address is not held up by them.
    std::vector<std::unique_ptr<RawPeer>> uploads;
    for (int i = 0; i < 2; ++i) {
        uploads.push_back(std::make_unique<RawPeer>(server.port(), QHostAddress(QStringLiteral("127.0.0.3"))));
        uploads.back()->write(uploadHeader(k31MiB, "Bearer " + owner.toUtf8()));
    }
    RawPeer third(server.port(), QHostAddress(QStringLiteral("127.0.0.3")));
    third.write(uploadHeader(k31MiB, "Bearer " + owner.toUtf8()));
    ASSERT_TRUE(third.waitFor("\r\n\r\n", 5000));
    EXPECT_EQ(statusOf(third.received()), 429) << third.received().constData();
    EXPECT_TRUE(third.waitFor("\"error\"", 2000));
    for (const auto& upload : uploads)
        EXPECT_FALSE(upload->waitFor("\r\n\r\n", 100)) << "the first two are being read";

    RawPeer elsewhere(server.port(), QHostAddress(QStringLiteral("127.0.0.4")));
    elsewhere.write(uploadHeader(k31MiB, "Bearer " + owner.toUtf8()));
    EXPECT_FALSE(elsewhere.waitFor("\r\n\r\n", 300)) << "another address is read";

    // Once they end, their share is free again.
    uploads.clear();
    QElapsedTimer timer;
    timer.start();
    bool taken = false;
    while (!taken && timer.elapsed() < 5000) {
        RawPeer attempt(server.port(), QHostAddress(QStringLiteral("127.0.0.3")));
        attempt.write(uploadHeader(k31MiB, "Bearer " + owner.toUtf8()));
        taken = !attempt.waitFor("\r\n\r\n", 200);
    }
    EXPECT_TRUE(taken) << "a body from the same address after the others ended";
}

TEST_F(RequestBodies, ParsingALargeBodyDoesNotHoldUpEdits)
{
    const QString doc = server.createDocument(owner);
    LiveClient editor(server.liveUrl());
    editor.hello(owner, doc, QStringLiteral("editor"));
    ASSERT_TRUE(editor.take(QStringLiteral("snapshot"), 10000));
    // A million small nodes, cut short at the end: refused once wholly parsed.
    QByteArray body = "{\"document\":{";
    for (int i = 0; body.size() < (30 << 20); ++i)
        body += "\"n" + QByteArray::number(i) + "\":{\"x\":" + QByteArray::number(i) + ",\"y\":[1,2]},";
    body += "\"end\":";
    QElapsedTimer parsing;
    parsing.start();
    std::vector<std::unique_ptr<RawPeer>> uploads;
    for (int i = 0; i < 2; ++i) {
        uploads.push_back(
            std::make_unique<RawPeer>(server.port(), QHostAddress(QStringLiteral("127.0.0.%1").arg(5 + i))));
        uploads.back()->write(uploadHeader(body.size(), "Bearer " + owner.toUtf8()) + body);
    }
    const auto answered = [&] {
        return std::all_of(uploads.begin(), uploads.end(),
                           [](const auto& upload) { return upload->received().contains("\r\n\r\n"); });
    };
    qint64 slowest = 0;
    qint64 revision = 0;
    while (!answered() && parsing.elapsed() < 60000) {
        QElapsedTimer timer;
        timer.start();
        editor.send(editFrame(QStringLiteral("op-%1").arg(revision), QStringLiteral("editor"), revision,
                              QStringLiteral("r1"), QStringLiteral("x"), static_cast<int>(revision)));
        const auto committed = editor.take(QStringLiteral("committed"), 60000);
        ASSERT_TRUE(committed);
        slowest = std::max(slowest, timer.elapsed());
        revision = committed->value(QStringLiteral("revision")).toInteger();
    }
    const qint64 parsed = parsing.elapsed();
    for (const auto& upload : uploads) {
        ASSERT_TRUE(upload->waitFor("\"error\"", 2000));
        EXPECT_EQ(statusOf(upload->received()), 400);
    }
    // Measured against the parsing itself, so that a slower machine is no excuse:
    // an edit that waited for a parse would take as long as that parse.
    EXPECT_LT(slowest * 4, parsed) << "slowest edit round trip " << slowest << " ms of " << revision
                                   << " edits while two bodies took " << parsed << " ms";
}
