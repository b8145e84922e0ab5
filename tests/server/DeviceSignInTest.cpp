/*
 * Drives the sign-in of a device over HTTP, from its code to its token. A start returns an id, a
 * secret, a code and a link; a form sent with the code approves it under an account; a poll with
 * the id and the secret then hands out the token once. The tests stop or spoil this path at its
 * different steps and check the status and that no token or account name leaks out. Polls of one
 * device must lie more than a second apart, which is why the tests pause between them.
 */
#include "ServerProcess.h"

#include "server/Storage.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture for every test, so each one starts a server object of its own
// and sees no accounts or codes of the others.
class DeviceSignIn : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }

    // The helpers below take this whole reply, because approving needs its code while polling
    // needs its id and poll secret.
    HttpReply start()
    {
        return server.api("POST", QStringLiteral("device"), {},
                          QJsonObject{{QStringLiteral("client"), QStringLiteral("mac")}});
    }
    // An empty secret stands for the device's own one, so this helper cannot send an empty secret
    // to the server.
    HttpReply poll(const HttpReply& device, const QString& secret = {})
    {
        return server.api(
            "POST", QStringLiteral("device/poll"), {},
            QJsonObject{{QStringLiteral("id"), device.body.value(QStringLiteral("id"))},
                        {QStringLiteral("poll"),
                         secret.isEmpty() ? device.body.value(QStringLiteral("poll")).toString() : secret}});
    }
    // The fields are appended as they are and must already be encoded; this allows forms that
    // approveAs cannot build, such as one without a password.
    HttpReply approve(const HttpReply& device, const QByteArray& fields)
    {
        return server.page("POST", QStringLiteral("device"),
                           "code=" + QUrl::toPercentEncoding(device.body.value(QStringLiteral("code")).toString()) + "&"
                               + fields);
    }
    HttpReply approveAs(const HttpReply& device, const QByteArray& action, const QString& name, const QString& password)
    {
        return server.approveWith(device.body.value(QStringLiteral("code")).toString(), action, name, password);
    }
    // The pause keeps this poll more than a second behind the previous one, which would otherwise
    // earn a 429 and an empty result. A successful call spends the code, so a second call for the
    // same device returns an empty string.
    QString tokenOf(const HttpReply& device)
    {
        QThread::msleep(1050);
        return poll(device).body.value(QStringLiteral("token")).toString();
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
    // Waiting for approval is not an error: the client tells it from success by the missing token,
    // not by the status.
    EXPECT_EQ(pending.status, 200);
    EXPECT_FALSE(pending.body.contains(QStringLiteral("token")));
    const HttpReply hurried = poll(device);
    EXPECT_EQ(hurried.status, 429);
    EXPECT_FALSE(hurried.body.value(QStringLiteral("error")).toString().isEmpty());

    // The account is created before the page is fetched, so that its name and id would show up if
    // the page listed accounts.
    const QString existing = server.signIn(QStringLiteral("Existing Person"));
    // The page is opened with the query of the link the server gave out, so the link itself is
    // tested too.
    const HttpReply page = server.page("GET", QStringLiteral("device?") + url.query());
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.raw.contains(code.toUtf8()));
    EXPECT_TRUE(page.raw.contains(">Sign in and approve</button>"));
    EXPECT_TRUE(page.raw.contains(">Create account and approve</button>"));
    EXPECT_TRUE(page.raw.contains("type=\"password\""));
    EXPECT_FALSE(page.raw.contains("Existing Person")) << "the page names no account";
    EXPECT_FALSE(page.raw.contains(server.userId(existing).toUtf8()));
    EXPECT_FALSE(page.raw.contains("<script"));

    // Only the server's own address and pages may approve: not a rebound name, not
    // another site's form.
    const QByteArray form = "code=" + code.toUtf8() + "&action=create&name=Mallory&password=long+enough+password";
    const QByteArray port = QUrl(server.base()).authority().section(QLatin1Char(':'), 1).toUtf8();
    EXPECT_EQ(server.page("POST", QStringLiteral("device"), form, {{"Host", "rebound.example:" + port}}).status, 403);
    EXPECT_EQ(server.page("POST", QStringLiteral("device"), form, {{"Origin", "http://elsewhere.example"}}).status,
              403);
    EXPECT_EQ(
        server.page("GET", QStringLiteral("device?code=") + code, {}, {{"Host", "rebound.example:" + port}}).status,
        403);

    EXPECT_EQ(approveAs(device, "create", QStringLiteral("Ann Lee!"), ServerProcess::testPassword()).status, 200);
    // The name and password are fine again; the 410 is for the code, which the line before has
    // used.
    EXPECT_EQ(approveAs(device, "create", QStringLiteral("Someone"), ServerProcess::testPassword()).status, 410)
        << "approved once only";
    // More than a second must pass since the hurried poll, or this one could be refused for its
    // haste.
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
    // The pause before this poll makes sure that 410 is the answer to a spent code and not hidden
    // by a 429.
    const HttpReply again = poll(device);
    EXPECT_EQ(again.status, 410);
    EXPECT_FALSE(again.body.contains(QStringLiteral("token")));
}

TEST_F(DeviceSignIn, RefusesWrongSecretsExpiredCodesAndBadNames)
{
    const HttpReply device = start();
    const HttpReply other = start();
    // This secret is a real one but belongs to the other device, so a secret has to match its own
    // id.
    EXPECT_EQ(poll(device, other.body.value(QStringLiteral("poll")).toString()).status, 403);
    EXPECT_EQ(poll(device, QStringLiteral("guess")).status, 403);
    // An unknown id gets the same 403 as a wrong secret, so the status does not tell whether an id
    // exists. The empty body below is answered alike.
    EXPECT_EQ(server
                  .api("POST", QStringLiteral("device/poll"), {},
                       QJsonObject{{QStringLiteral("id"), QStringLiteral("x")},
                                   {QStringLiteral("poll"), QStringLiteral("y")}})
                  .status,
              403);
    EXPECT_EQ(server.api("POST", QStringLiteral("device/poll"), {}, QJsonObject{}).status, 403);

    const QString password = ServerProcess::testPassword();
    // A name of three spaces is refused as no name at all, and one of 81 characters as too long;
    // both are faults of the form, hence 400.
    EXPECT_EQ(approveAs(device, "create", QStringLiteral("   "), password).status, 400);
    EXPECT_EQ(approveAs(device, "create", QString(81, QLatin1Char('a')), password).status, 400);
    // A name that looks like an id is answered 403, just as the name of an unknown account is.
    EXPECT_EQ(approveAs(device, "sign-in", QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"), password).status,
              403);
    EXPECT_EQ(approve(device, "account=new&name=A").status, 400) << "the form without a password";
    // A code that was never given out is 404, while one that has run out is 410 below.
    EXPECT_EQ(server
                  .page("POST", QStringLiteral("device"),
                        "code=NOPE-NOPE&action=create&name=A&password=" + QUrl::toPercentEncoding(password))
                  .status,
              404);

    // The code is expired directly in the storage, so the test does not have to sit out its
    // lifetime.
    server.storage()->expireDeviceForTesting(device.body.value(QStringLiteral("id")).toString());
    // No pause separates this poll from those above, which carried wrong secrets; they must not
    // turn this answer into a 429.
    const HttpReply expired = poll(device);
    EXPECT_EQ(expired.status, 410);
    EXPECT_FALSE(expired.body.value(QStringLiteral("error")).toString().isEmpty());
    EXPECT_EQ(approveAs(device, "create", QStringLiteral("Late"), password).status, 410);
    EXPECT_EQ(server.page("GET", QStringLiteral("device?code=") + device.body.value(QStringLiteral("code")).toString())
                  .status,
              410);
}

TEST_F(DeviceSignIn, ApprovingAnAccountNeedsItsPassword)
{
    const QString ann = server.signIn(QStringLiteral("Ann"));
    const QString bob = server.signIn(QStringLiteral("Bob"));
    ASSERT_FALSE(ann.isEmpty());
    const HttpReply device = start();
    // The rows share one device, so the poll after the loop can show that not one of them approved
    // it. The statuses fall into three kinds: 400 for an incomplete or unacceptable form, 403 for
    // a wrong password or unknown account alike, and 409 for a name already taken, even in another
    // case.
    const struct {
        const char* what;
        QByteArray action;
        QString name;
        QString password;
        int status;
    } refused[] = {
        {"no password", "sign-in", QStringLiteral("Ann"), QString(), 400},
        {"wrong password", "sign-in", QStringLiteral("Ann"), QStringLiteral("not the password"), 403},
        {"unknown account", "sign-in", QStringLiteral("Nobody"), ServerProcess::testPassword(), 403},
        {"no action", "", QStringLiteral("Ann"), ServerProcess::testPassword(), 400},
        {"an existing name taken over", "create", QStringLiteral("ann"), QStringLiteral("another password"), 409},
        {"a short password", "create", QStringLiteral("Carl"), QStringLiteral("short"), 400},
    };
    for (const auto& c : refused) {
        const HttpReply reply = approveAs(device, c.action, c.name, c.password);
        EXPECT_EQ(reply.status, c.status) << c.what;
        // The text is checked besides the status, so a page that announces success under an error
        // status fails too.
        EXPECT_FALSE(reply.raw.contains("Sign-in approved")) << c.what;
    }
    // Nothing was approved: the flow is still pending.
    const HttpReply pending = poll(device);
    // This is the device's first poll, so it needs no pause before it.
    EXPECT_EQ(pending.status, 200);
    EXPECT_FALSE(pending.body.contains(QStringLiteral("token")));

    // The right password, in another case of the name, signs in to Ann herself.
    EXPECT_EQ(approveAs(device, "sign-in", QStringLiteral("ANN"), ServerProcess::testPassword()).status, 200);
    // tokenOf waits out the second that the poll above has started.
    const QString token = tokenOf(device);
    ASSERT_FALSE(token.isEmpty());
    EXPECT_EQ(server.userId(token), server.userId(ann));
    EXPECT_NE(server.userId(token), server.userId(bob));
}

TEST_F(DeviceSignIn, ANewAccountHasItsOwnPassword)
{
    const HttpReply first = start();
    // The space and the apostrophe in this password also show that the form's encoding reaches the
    // server intact.
    EXPECT_EQ(approveAs(first, "create", QStringLiteral("Dana"), QStringLiteral("dana's own password")).status, 200);
    const QString dana = tokenOf(first);
    ASSERT_FALSE(dana.isEmpty());

    const HttpReply second = start();
    // The password that other test accounts use is refused for Dana, so the account really took
    // the one typed into the form.
    EXPECT_EQ(approveAs(second, "sign-in", QStringLiteral("Dana"), ServerProcess::testPassword()).status, 403);
    EXPECT_EQ(approveAs(second, "sign-in", QStringLiteral("Dana"), QStringLiteral("dana's own password")).status, 200);
    // The second device signed in to the same account: the user ids are equal although the two
    // tokens come from different codes.
    EXPECT_EQ(server.userId(tokenOf(second)), server.userId(dana));

    // Kept only as a memory-hard hash.
    const auto rows = server.query(QStringLiteral("SELECT password_hash FROM users"));
    ASSERT_TRUE(rows);
    // Only Dana's row may exist; the refused sign-in above must not have created an account.
    ASSERT_EQ(rows->size(), 1);
    for (const QStringList& row : *rows) {
        // The prefix names the hash function in the usual encoded form of an Argon2 hash. The next
        // check makes sure that no readable part of the password was stored along with it.
        EXPECT_TRUE(row.value(0).startsWith(QStringLiteral("$argon2id$"))) << row.value(0).toStdString();
        EXPECT_FALSE(row.value(0).contains(QStringLiteral("dana")));
    }
}

TEST_F(DeviceSignIn, TenWrongPasswordsLockTheAccountNotOthers)
{
    server.signIn(QStringLiteral("Ann"));
    server.signIn(QStringLiteral("Bob"));
    const HttpReply device = start();
    // The ten guesses are refused as wrong and not yet as locked; the lock shows from the eleventh
    // attempt on.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(approveAs(device, "sign-in", QStringLiteral("Ann"), QStringLiteral("guess %1").arg(i)).status, 403);
    const HttpReply locked = approveAs(device, "sign-in", QStringLiteral("Ann"), ServerProcess::testPassword());
    EXPECT_EQ(locked.status, 429) << "the right password after ten wrong ones";
    EXPECT_TRUE(locked.raw.contains("too many wrong passwords"));
    // The locked attempt carried the right password, so the poll makes sure that it did not
    // approve the device in spite of its 429.
    EXPECT_FALSE(poll(device).body.contains(QStringLiteral("token")));
    // The same device and the same address get Bob in, so the lock hangs on Ann's account and not
    // on the code or the client.
    EXPECT_EQ(approveAs(device, "sign-in", QStringLiteral("Bob"), ServerProcess::testPassword()).status, 200);
}

TEST_F(DeviceSignIn, NoPageShowsAnotherAccountsName)
{
    // This is the account whose name and id must not appear on any of the pages below.
    const QString zelda = server.signIn(QStringLiteral("Zelda Quist"));
    const HttpReply device = start();
    const QString code = device.body.value(QStringLiteral("code")).toString();
    // The elements of a braced list are evaluated from left to right, so the requests run in this
    // order. The fifth one approves the device, and the last one therefore fetches the page of a
    // code already used. Moving it up would leave that page untested.
    const QList<HttpReply> pages{
        server.page("GET", QStringLiteral("device?code=") + code),
        approveAs(device, "sign-in", QStringLiteral("Yann"), QStringLiteral("wrong password")),
        approveAs(device, "sign-in", QStringLiteral("Zelda Quist"), QStringLiteral("wrong password")),
        approveAs(device, "create", QStringLiteral("Yann"), QStringLiteral("short")),
        approveAs(device, "create", QStringLiteral("Yann"), QStringLiteral("long enough password")),
        server.page("GET", QStringLiteral("device?code=") + code),
    };
    for (const HttpReply& page : pages) {
        EXPECT_FALSE(page.raw.contains("Zelda")) << page.raw.constData();
        EXPECT_FALSE(page.raw.contains(server.userId(zelda).toUtf8()));
    }
}

TEST_F(DeviceSignIn, StartsAreLimitedPerAddressAndStaleCodesRemoved)
{
    // One code is left unapproved and the other is approved and has its token fetched, so that the
    // cleanup is tested on both kinds.
    const HttpReply expired = start();
    const HttpReply used = start();
    ASSERT_EQ(server.approve(used.body.value(QStringLiteral("code")).toString(), QStringLiteral("Ann")), 200);
    ASSERT_FALSE(tokenOf(used).isEmpty());
    {
        // Both codes are marked as expired here; the block ends the test's use of the storage
        // before the next request reaches the server.
        auto storage = server.storage();
        storage->expireDeviceForTesting(expired.body.value(QStringLiteral("id")).toString());
        storage->expireDeviceForTesting(used.body.value(QStringLiteral("id")).toString());
    }
    // A start is what triggers the cleanup. The one code left afterwards is the one that this very
    // call created.
    start();
    EXPECT_EQ(server.storage()->deviceCountForTesting(), 1) << "the expired and the used code are gone";

    // With at least 10 of the 80 starts refused, at most 70 get through. The code stored before
    // the loop counts towards the 70 allowed in the storage as well.
    int refused = 0;
    for (int i = 0; i < 80; ++i) {
        const HttpReply reply = start();
        if (reply.status == 429) {
            ++refused;
            // A refused start must still carry a sentence that the client can show.
            EXPECT_FALSE(reply.body.value(QStringLiteral("error")).toString().isEmpty());
        }
    }
    EXPECT_GE(refused, 10);
    EXPECT_LE(server.storage()->deviceCountForTesting(), 70);
}

// Every page and reply text a user reads calls the product by the name its windows
// show, never by the codebase's.
TEST_F(DeviceSignIn, WhatUsersReadNamesTheProductAsTheApplicationDoes)
{
    // One device serves the whole table, whose entries are evaluated in order. The approval page
    // has to be fetched while the code is open, and the account entry calls tokenOf, which finds a
    // token only after the entry before it has approved the device.
    const HttpReply device = start();
    const QString code = device.body.value(QStringLiteral("code")).toString();
    const struct {
        QString what;
        QByteArray text;
    } read[] = {
        {QStringLiteral("support.html"), server.page("GET", QStringLiteral("support.html")).raw},
        {QStringLiteral("privacy.html"), server.page("GET", QStringLiteral("privacy.html")).raw},
        {QStringLiteral("connections"), server.page("GET", QStringLiteral("connections")).raw},
        {QStringLiteral("editor"),
         server.page("GET", QStringLiteral("editor?doc=0f8fad5b-d9cb-469f-a165-70867728950e")).raw},
        {QStringLiteral("approval"), server.page("GET", QStringLiteral("device?code=") + code).raw},
        {QStringLiteral("unknown code"), server.page("GET", QStringLiteral("device?code=NOPE")).raw},
        {QStringLiteral("approved"),
         approveAs(device, "create", QStringLiteral("Rui"), ServerProcess::testPassword()).raw},
        {QStringLiteral("sessions"), server.api("GET", QStringLiteral("account"), tokenOf(device)).raw},
    };
    // Removing a tag removes its attributes too, so names in links and addresses do not count and
    // just the text between the tags is searched. A JSON reply without tags is searched as a
    // whole.
    const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    for (const auto& [what, raw] : read) {
        const QString text = QString::fromUtf8(raw).remove(tag);
        EXPECT_FALSE(text.contains(QLatin1String("Brevant"))) << what.toStdString() << ": " << text.toStdString();
        // Two of the pages are expected to show neither name. The comparison works both ways: one
        // of these two pages that starts to show the name fails just like another that loses it.
        const bool names = what != QLatin1String("privacy.html") && what != QLatin1String("connections");
        EXPECT_EQ(text.contains(QLatin1String("Vesk")), names) << what.toStdString() << ": " << text.toStdString();
    }
}
