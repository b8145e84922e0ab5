// Sign-ins cost memory-hard hashing; nobody else's requests or edits wait for it.
#include "ServerProcess.h"

#include <QElapsedTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// One request on a connection of its own from a thread of its own, read until the
// server ends the connection; the reply's status.
int blockingPost(quint16 port, const QByteArray& path, const QByteArray& form)
{
    // A plain blocking socket needs no Qt event loop, so this function can run on a bare
    // std::thread.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        // 0 stands for a request without a usable reply. It equals none of the statuses the tests
        // count, so such a request shows up as a missing one in their totals.
        return 0;
    }
    // "Connection: close" is needed because the loop below reads until the server ends the
    // connection; on one kept open it would go on waiting.
    const QByteArray request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                               + "\r\nContent-Type: application/x-www-form-urlencoded\r\nConnection: close\r\n"
                                 "Content-Length: "
                               + QByteArray::number(form.size()) + "\r\n\r\n" + form;
    [[maybe_unused]] const ssize_t sent = ::send(fd, request.constData(), static_cast<size_t>(request.size()), 0);
    QByteArray reply;
    char buffer[4096];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, got);
    ::close(fd);
    // "HTTP/1.1 " is nine characters long, so the three after it are the status: "HTTP/1.1 200 OK"
    // gives 200.
    return reply.startsWith("HTTP/1.1 ") ? reply.mid(9, 3).toInt() : 0;
}

} // namespace

TEST(SignInLoad, AStormOfSignInsDoesNotHoldUpAnotherUsersEdits)
{
    ServerProcess server;
    ASSERT_TRUE(server.start());
    const QString owner = server.signIn(QStringLiteral("Owner"));
    const QString doc = server.createDocument(owner);
    ASSERT_FALSE(doc.isEmpty());
    LiveClient editor(server.liveUrl());
    editor.hello(owner, doc, QStringLiteral("editor"));
    ASSERT_TRUE(editor.take(QStringLiteral("snapshot"), 10000));

    // 40 new accounts, four at a time, each through its own sign-in code.
    QList<QByteArray> forms;
    // All codes are fetched before the storm starts, so the threads send nothing but the sign-ins
    // themselves.
    for (int i = 0; i < 40; ++i) {
        const HttpReply device = server.api("POST", QStringLiteral("device"), {}, QJsonObject{});
        ASSERT_EQ(device.status, 200) << i;
        forms.append("code=" + QUrl::toPercentEncoding(device.body.value(QStringLiteral("code")).toString())
                     + "&action=create&name=storm" + QByteArray::number(i)
                     + "&password=" + QUrl::toPercentEncoding(ServerProcess::testPassword()));
    }
    std::atomic<int> next{0};
    std::atomic<int> approved{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> storm;
    for (int t = 0; t < 4; ++t) {
        storm.emplace_back([&] {
            // The atomic increment gives each index to one thread only. Each thread stops at its
            // first index past the end, so after 40 forms the counter stands at 44.
            for (int i; (i = next++) < forms.size();)
                approved += blockingPost(server.port(), "/brevant/device", forms[i]) == 200 ? 1 : 0;
        });
    }
    // Joining happens on a thread of its own, so that this one is free to go on editing until done
    // is set.
    std::thread watcher([&] {
        for (auto& thread : storm)
            thread.join();
        done = true;
    });

    QList<qint64> roundTrips;
    qint64 revision = 0;
    // Only one edit is under way at a time, each built on the revision of the last commit, so a
    // round trip measures waiting on the server and not a queue of the test's own edits. The cap
    // of 400 bounds the loop if the storm lasts long.
    while (!done && roundTrips.size() < 400) {
        QElapsedTimer timer;
        timer.start();
        editor.send(editFrame(QStringLiteral("op-%1").arg(revision), QStringLiteral("editor"), revision,
                              QStringLiteral("r1"), QStringLiteral("x"), static_cast<int>(revision)));
        const auto committed = editor.take(QStringLiteral("committed"), 10000);
        ASSERT_TRUE(committed) << revision;
        roundTrips.append(timer.elapsed());
        revision = committed->value(QStringLiteral("revision")).toInteger();
    }
    // Once the watcher has ended all storm threads have too, so the count of approved sign-ins is
    // final.
    watcher.join();
    EXPECT_EQ(approved, 40);
    ASSERT_GE(roundTrips.size(), 5) << "edits made during the storm";
    std::sort(roundTrips.begin(), roundTrips.end());
    // Both are read by position in the sorted list: of 40 round trips, index 20 is the median and
    // index 36 the 90th percentile.
    const qint64 typical = roundTrips[roundTrips.size() / 2];
    const qint64 slow = roundTrips[roundTrips.size() * 9 / 10];
    EXPECT_LT(typical, 50) << "median round trip (ms) of " << roundTrips.size() << " edits; slowest "
                           << roundTrips.last();
    // A shared machine's disk stalls now and then, with or without a storm.
    EXPECT_LT(slow, 100) << "90th percentile round trip (ms); slowest " << roundTrips.last();
}

TEST(SignInLoad, GuessesCheckedAtTheSameTimeDoNotPassTheLimitTogether)
{
    ServerProcess server;
    ASSERT_TRUE(server.start());
    // The account must exist, so that the guesses are wrong passwords for a real name.
    ASSERT_FALSE(server.signIn(QStringLiteral("Ann")).isEmpty());
    const HttpReply device = server.api("POST", QStringLiteral("device"), {}, QJsonObject{});
    const QByteArray code = QUrl::toPercentEncoding(device.body.value(QStringLiteral("code")).toString());
    std::atomic<int> checked{0};
    std::atomic<int> locked{0};
    std::vector<std::thread> guessers;
    // Eight threads with four guesses each make 32, numbered by t * 4 + i from 0 to 31, so no
    // password is sent twice.
    for (int t = 0; t < 8; ++t) {
        guessers.emplace_back([&, t] {
            for (int i = 0; i < 4; ++i) {
                const int status = blockingPost(server.port(), "/brevant/device",
                                                "code=" + code + "&action=sign-in&name=Ann&password=guess"
                                                    + QByteArray::number(t * 4 + i));
                // 403 counts as a password that was checked and found wrong, 429 as a guess turned
                // away by the limit.
                checked += status == 403 ? 1 : 0;
                locked += status == 429 ? 1 : 0;
            }
        });
    }
    for (auto& thread : guessers)
        thread.join();
    // Exactly ten, although eight requests can be under way at once. If guesses counted only after
    // their check had ended, several could pass together at the edge of the limit. The other 22 of
    // the 32 must be turned away.
    EXPECT_EQ(checked, 10) << "wrong passwords checked for one name";
    EXPECT_EQ(locked, 22);
    // Even the right password is refused now, so the limit holds for the name and is applied
    // whatever password comes with it.
    EXPECT_EQ(server
                  .approveWith(device.body.value(QStringLiteral("code")).toString(), "sign-in", QStringLiteral("Ann"),
                               ServerProcess::testPassword())
                  .status,
              429);
}
