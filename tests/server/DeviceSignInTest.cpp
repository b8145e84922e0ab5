#include "ServerProcess.h"

#include "server/Storage.h"

#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

class DeviceSignIn : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }

    HttpReply start()
    {
        return server.api("POST", QStringLiteral("device"), {},
                          QJsonObject{{QStringLiteral("client"), QStringLiteral("mac")}});
    }
    HttpReply poll(const HttpReply& device, const QString& secret = {})
    {
        return server.api(
            "POST", QStringLiteral("device/poll"), {},
            QJsonObject{{QStringLiteral("id"), device.body.value(QStringLiteral("id"))},
                        {QStringLiteral("poll"),
                         secret.isEmpty() ? device.body.value(QStringLiteral("poll")).toString() : secret}});
    }
    HttpReply approve(const HttpReply& device, const QByteArray& fields)
    {
        return server.page("POST", QStringLiteral("device"),
                           "code=" + QUrl::toPercentEncoding(device.body.value(QStringLiteral("code")).toString()) + "&"
                               + fields);
    }

    ServerProcess server;
};

} // namespace

TEST_F(DeviceSignIn, CodeToTokenThroughTheApprovalPage)
{
    const HttpReply device = start();
    ASSERT_EQ(device.status, 200);
    const QString code = device.body.value(QStringLiteral("code")).toString();
    const QUrl url(device.body.value(QStringLiteral("url")).toString());
    EXPECT_FALSE(code.isEmpty());
    EXPECT_EQ(url.scheme(), QStringLiteral("http"));
    EXPECT_EQ(url.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(url.path(), QStringLiteral("/brevant/device"));
    EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("code")), code);

    // Pending: a success without a token; a second poll within a second is refused.
    const HttpReply pending = poll(device);
    EXPECT_EQ(pending.status, 200);
    EXPECT_FALSE(pending.body.contains(QStringLiteral("token")));
    const HttpReply hurried = poll(device);
    EXPECT_EQ(hurried.status, 429);
    EXPECT_FALSE(hurried.body.value(QStringLiteral("error")).toString().isEmpty());

    const QString existing = server.signIn(QStringLiteral("Existing Person"));
    const HttpReply page = server.page("GET", QStringLiteral("device?") + url.query());
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.raw.contains(code.toUtf8()));
    EXPECT_TRUE(page.raw.contains(">Approve</button>"));
    EXPECT_TRUE(page.raw.contains("Existing Person"));
    EXPECT_TRUE(page.raw.contains(server.userId(existing).toUtf8()));
    EXPECT_FALSE(page.raw.contains("<script"));

    // Only the server's own address and pages may approve: not a rebound name, not
    // another site's form.
    const QByteArray form = "code=" + code.toUtf8() + "&account=new&name=Mallory";
    const QByteArray port = QUrl(server.base()).authority().section(QLatin1Char(':'), 1).toUtf8();
    EXPECT_EQ(server.page("POST", QStringLiteral("device"), form, {{"Host", "rebound.example:" + port}}).status, 403);
    EXPECT_EQ(server.page("POST", QStringLiteral("device"), form, {{"Origin", "http://elsewhere.example"}}).status,
              403);
    EXPECT_EQ(
        server.page("GET", QStringLiteral("device?code=") + code, {}, {{"Host", "rebound.example:" + port}}).status,
        403);

    EXPECT_EQ(approve(device, "account=new&name=Ann+Lee%21").status, 200);
    EXPECT_EQ(approve(device, "account=new&name=Someone").status, 410) << "approved once only";
    QThread::msleep(1050);
    const HttpReply done = poll(device);
    ASSERT_EQ(done.status, 200) << done.raw.constData();
    const QString token = done.body.value(QStringLiteral("token")).toString();
    ASSERT_FALSE(token.isEmpty());
    const HttpReply session = server.api("GET", QStringLiteral("session"), token);
    EXPECT_EQ(session.body.value(QStringLiteral("user")).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("Ann Lee!"));
    EXPECT_NE(server.userId(token), server.userId(existing)) << "a new account has its own id";

    // Single use: the code is spent once its token was handed out.
    QThread::msleep(1050);
    const HttpReply again = poll(device);
    EXPECT_EQ(again.status, 410);
    EXPECT_FALSE(again.body.contains(QStringLiteral("token")));
}

TEST_F(DeviceSignIn, RefusesWrongSecretsExpiredCodesAndBadNames)
{
    const HttpReply device = start();
    const HttpReply other = start();
    EXPECT_EQ(poll(device, other.body.value(QStringLiteral("poll")).toString()).status, 403);
    EXPECT_EQ(poll(device, QStringLiteral("guess")).status, 403);
    EXPECT_EQ(server
                  .api("POST", QStringLiteral("device/poll"), {},
                       QJsonObject{{QStringLiteral("id"), QStringLiteral("x")},
                                   {QStringLiteral("poll"), QStringLiteral("y")}})
                  .status,
              403);
    EXPECT_EQ(server.api("POST", QStringLiteral("device/poll"), {}, QJsonObject{}).status, 403);

    EXPECT_EQ(approve(device, "account=new&name=+++").status, 400);
    EXPECT_EQ(approve(device, "account=new&name=" + QByteArray(81, 'a')).status, 400);
    EXPECT_EQ(approve(device, "account=0f8fad5b-d9cb-469f-a165-70867728950e").status, 400);
    EXPECT_EQ(server.page("POST", QStringLiteral("device"), "code=NOPE-NOPE&account=new&name=A").status, 404);

    {
        QString error;
        auto storage = brevant::server::Storage::open(server.dataDir(), {}, &error);
        ASSERT_TRUE(storage);
        storage->expireDeviceForTesting(device.body.value(QStringLiteral("id")).toString());
    }
    const HttpReply expired = poll(device);
    EXPECT_EQ(expired.status, 410);
    EXPECT_FALSE(expired.body.value(QStringLiteral("error")).toString().isEmpty());
    EXPECT_EQ(approve(device, "account=new&name=Late").status, 410);
    EXPECT_EQ(server.page("GET", QStringLiteral("device?code=") + device.body.value(QStringLiteral("code")).toString())
                  .status,
              410);
}
