// The updater reads its feed and tells; it never fetches anything else, whatever its
// settings say.
#include "app/Updates.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

using namespace brevant;

namespace {

// A loopback web server that answers every request with one body and records the paths.
class FeedServer {
public:
    // Listens on a free port picked by the system, which url() then puts into the address. The
    // handlers capture this, so the object has to stay where it was made.
    explicit FeedServer(QByteArray body) : m_body(std::move(body))
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // The request line reads like "GET /feed.json HTTP/1.1", so the path is the
                    // second part.
                    const QList<QByteArray> line = socket->readLine().split(' ');
                    if (line.size() > 1)
                        paths.append(QString::fromLatin1(line[1]));
                    socket->readAll();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                                  "Content-Length: "
                                  + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
                    // Closes only after the bytes still waiting have been written, so the answer
                    // is not cut off.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl url(const char* path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QString::fromLatin1(path)));
    }

    QStringList paths;

private:
    QTcpServer m_server;
    QByteArray m_body;
};

// Sets the application version that a feed is compared with, and clears it again at the end of the
// scope so that it does not reach other tests.
struct Version {
    Version() { QCoreApplication::setApplicationVersion(QStringLiteral("0.1")); }
    ~Version() { QCoreApplication::setApplicationVersion(QString()); }
};

} // namespace

TEST(Updates, ANewerVersionIsToldAndNothingIsDownloaded)
{
    const Version version;
    // Stands at the download address. It is made first because its port has to be known before the
    // feed can name it.
    FeedServer server("{}");
    const QByteArray feed = R"({"version": "9.0", "notes": "New", "url": ")"
                            + server.url("/brevant-9.0.tar.gz").toString().toLatin1() + R"("})";
    FeedServer withFeed(feed);
    Updates updates(withFeed.url("/feed.json"));
    updates.setChecks(true);
    // Installing is switched on as well, to show that even then the download address is not
    // requested.
    updates.setInstalls(true);
    ASSERT_TRUE(updates.canCheck());

    // Created before the check starts, so the signal cannot be missed.
    QSignalSpy checked(&updates, &Updates::checked);
    updates.checkForUpdates();
    EXPECT_FALSE(updates.canCheck()) << "one check at a time";
    ASSERT_TRUE(checked.wait(5000));
    EXPECT_EQ(updates.available(), std::optional<QString>(QStringLiteral("9.0")));
    EXPECT_TRUE(updates.resultMessage().contains(QStringLiteral("Vesk 9.0 is available")));
    // Gives a further request time to arrive; without the wait the two path checks could pass too
    // early.
    QTest::qWait(200);
    EXPECT_EQ(withFeed.paths, QStringList{QStringLiteral("/feed.json")});
    EXPECT_TRUE(server.paths.isEmpty()) << "the download address is never fetched";
    updates.setChecks(false);
    updates.setInstalls(false);
}

TEST(Updates, TheSameVersionIsTheNewest)
{
    const Version version;
    FeedServer server(R"({"version": "0.1"})");
    Updates updates(server.url("/feed.json"));
    QSignalSpy checked(&updates, &Updates::checked);
    // Asked for directly, without setChecks(true) in this test.
    updates.checkForUpdates();
    ASSERT_TRUE(checked.wait(5000));
    EXPECT_FALSE(updates.available());
    EXPECT_EQ(updates.resultMessage(), QStringLiteral("Vesk 0.1 is the newest version."));
}

TEST(Updates, AFeedThatCannotBeReadIsReported)
{
    const Version version;
    // The server still answers 200, so it is the content that fails and not the connection. The
    // check has to end with its signal all the same.
    FeedServer server("not a feed");
    Updates updates(server.url("/feed.json"));
    QSignalSpy checked(&updates, &Updates::checked);
    updates.checkForUpdates();
    ASSERT_TRUE(checked.wait(5000));
    EXPECT_FALSE(updates.available());
    EXPECT_TRUE(updates.resultMessage().startsWith(QStringLiteral("Vesk couldn’t check for updates")));
}

TEST(Updates, WithoutAFeedThereIsNothingToCheck)
{
    // The braces matter: with parentheses this line would declare a function.
    Updates updates{QUrl()};
    EXPECT_FALSE(updates.canCheck());
    updates.checkForUpdates();
    EXPECT_TRUE(updates.resultMessage().isEmpty());
}

TEST(Updates, VersionsCompareByTheirNumbers)
{
    // By number 10 is more than 9, while a comparison as text would put "0.9" last. The first
    // argument is the candidate, the second the version it is measured against.
    EXPECT_TRUE(Updates::newer(QStringLiteral("0.10"), QStringLiteral("0.9")));
    EXPECT_TRUE(Updates::newer(QStringLiteral("1.0.1"), QStringLiteral("1.0")));
    // An added zero part makes no difference here, whereas the 1 in "1.0.1" above does.
    EXPECT_FALSE(Updates::newer(QStringLiteral("1.0"), QStringLiteral("1.0.0")));
    EXPECT_FALSE(Updates::newer(QStringLiteral("0.9"), QStringLiteral("0.10")));
    // A version without numbers does not count as newer.
    EXPECT_FALSE(Updates::newer(QStringLiteral("latest"), QStringLiteral("0.1")));
}
