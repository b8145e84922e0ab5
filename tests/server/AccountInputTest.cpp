// What the sign-in page and the account routes take from a caller: texts the
// databases cannot keep, and the limits on wrong passwords.
#include "ServerProcess.h"

#include <QJsonArray>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// gtest builds a new fixture object for each test, so each one gets a ServerProcess of its own,
// and a lockout caused in one test is not met by the other.
class AccountInput : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }

    // Sent without a token, as a caller who is not signed in yet. The reply's code is what
    // approveWith needs to answer the request.
    HttpReply startDevice()
    {
        return server.api("POST", QStringLiteral("device"), {},
                          QJsonObject{{QStringLiteral("client"), QStringLiteral("mac")}});
    }
    QString codeOf(const HttpReply& device) { return device.body.value(QStringLiteral("code")).toString(); }

    ServerProcess server;
};

// Three characters with U+0000 in the middle. A QString keeps its length apart from its contents,
// so the NUL does not end it, and JSON can carry it as an escape.
const QString kNul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");

} // namespace

TEST_F(AccountInput, NulInANameOrTitleIsRefusedWithASentence)
{
    const QString ann = server.signIn(QStringLiteral("Ann"));
    ASSERT_FALSE(ann.isEmpty());
    const HttpReply device = startDevice();
    // Both actions use the same device code, which has to outlast the refusals: the last check of
    // this test approves with it.
    for (const QByteArray& action : {QByteArray("create"), QByteArray("sign-in")}) {
        const HttpReply page = server.approveWith(codeOf(device), action, kNul, ServerProcess::testPassword());
        EXPECT_EQ(page.status, 400) << action.constData() << " " << page.raw.constData();
        EXPECT_TRUE(page.raw.contains("NUL")) << page.raw.constData();
    }

    const HttpReply renamed =
        server.api("PATCH", QStringLiteral("account"), ann, QJsonObject{{QStringLiteral("name"), kNul}});
    EXPECT_EQ(renamed.status, 400) << renamed.raw.constData();
    EXPECT_TRUE(renamed.body.value(QStringLiteral("error")).toString().contains(QStringLiteral("NUL")));

    const struct {
        const char* what;
        QString key;
    } project[] = {{"title", QStringLiteral("title")}, {"document type", QStringLiteral("documentType")}};
    for (const auto& c : project) {
        QJsonObject table = ServerProcess::onePageTable();
        // The insert replaces any project entry the table already has, leaving one field in it,
        // the one with the NUL.
        table.insert(QStringLiteral("project"), QJsonObject{{c.key, kNul}});
        const HttpReply created =
            server.api("POST", QStringLiteral("documents"), ann, QJsonObject{{QStringLiteral("document"), table}});
        EXPECT_EQ(created.status, 400) << c.what << " " << created.raw.constData();
        EXPECT_TRUE(created.body.value(QStringLiteral("error")).toString().contains(QStringLiteral("NUL"))) << c.what;
    }

    // Nothing was changed or stored, and the same texts without the NUL are taken.
    const HttpReply session = server.api("GET", QStringLiteral("session"), ann);
    EXPECT_EQ(session.body.value(QStringLiteral("user")).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("Ann"));
    EXPECT_TRUE(server.api("GET", QStringLiteral("documents"), ann)
                    .body.value(QStringLiteral("documents"))
                    .toArray()
                    .isEmpty());
    // "ab" is kNul with its middle character taken out, so the NUL is the only difference from the
    // refused name.
    EXPECT_EQ(server.approveWith(codeOf(device), "create", QStringLiteral("ab"), ServerProcess::testPassword()).status,
              200);
}

TEST_F(AccountInput, WrongPasswordsFromThisMachineLockOnlyTheNamesTheyWereFor)
{
    // Every browser on the server's own machine comes from loopback: guesses for
    // made-up names there must not lock its real accounts out.
    ASSERT_FALSE(server.signIn(QStringLiteral("Bob")).isEmpty());
    const HttpReply device = startDevice();
    // Forty names with one wrong guess each. Ten guesses lock a single name further down, so a
    // limit counted per machine at that size would show here as 429 instead of 403.
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(
            server.approveWith(codeOf(device), "sign-in", QStringLiteral("made up %1").arg(i), QStringLiteral("guess"))
                .status,
            403)
            << i;
    }
    // The code has forty failed sign-ins behind it by now and must still take a right password.
    const HttpReply bob =
        server.approveWith(codeOf(device), "sign-in", QStringLiteral("Bob"), ServerProcess::testPassword());
    EXPECT_EQ(bob.status, 200) << bob.raw.constData();
    // Carl asks with a device request of his own, as the first code has just been approved for
    // Bob.
    EXPECT_EQ(server.approveWith(codeOf(startDevice()), "create", QStringLiteral("Carl"), ServerProcess::testPassword())
                  .status,
              200)
        << "a new account";

    // The name that was guessed at is locked for everyone, even with its right password.
    const HttpReply another = startDevice();
    ASSERT_FALSE(server.signIn(QStringLiteral("Dana")).isEmpty());
    for (int i = 0; i < 10; ++i)
        server.approveWith(codeOf(another), "sign-in", QStringLiteral("Dana"), QStringLiteral("guess"));
    // The account is Dana and the sign-in says dana, so the lock must hold whatever the case of
    // the name. The password is right, so only the lock can explain the 429.
    EXPECT_EQ(
        server.approveWith(codeOf(another), "sign-in", QStringLiteral("dana"), ServerProcess::testPassword()).status,
        429);
}
