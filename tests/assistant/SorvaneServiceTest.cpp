#include "FakeTools.h"

#include "assistant/ServiceConnection.h"
#include "assistant/SorvaneClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>

using namespace brevant;
using namespace std::chrono_literals;
using brevant::test::FakeTools;
using brevant::test::processGone;

namespace {

const LocalAssistant claude = LocalAssistant::Claude;
const LocalAssistant codex = LocalAssistant::Codex;

QString selfPath()
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

// The real service beside this test, told to accept this test executable as the
// application, so that its peer check runs for real.
QStringList acceptingThisTest()
{
    return {QStringLiteral("--client"), selfPath()};
}

SorvaneClient client()
{
    return SorvaneClient(SorvaneClient::installedPath(), acceptingThisTest());
}

QString messageOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const AssistantToolError& error) {
        return error.message();
    }
    return QStringLiteral("(no error)");
}

const QString unreachable = QStringLiteral("Couldn’t reach the assistant on this Mac. Reopen Vesk and try again.");

DesignRequest request()
{
    return DesignRequest{QStringLiteral("A poster"), QStringLiteral("Make layers."),
                         QByteArray(R"({"type":"object"})"), {QByteArray("jpeg")}};
}

class SorvaneServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (brevant::test::systemWideTool())
            GTEST_SKIP() << "an assistant is installed system-wide on this machine";
        ASSERT_TRUE(QFileInfo(SorvaneClient::installedPath()).isExecutable())
            << "the service is built beside the tests";
    }
    FakeTools tools;
};

TEST_F(SorvaneServiceTest, StatusOfEachAssistant)
{
    EXPECT_EQ(client().status(codex), AssistantStatus::Missing);
    tools.install(claude);
    EXPECT_EQ(client().status(claude), AssistantStatus::Ready);
    tools.control(claude, "status", "1");
    EXPECT_EQ(client().status(claude), AssistantStatus::SignedOut);
    EXPECT_EQ(tools.arguments(claude, "login"),
              (QStringList{QStringLiteral("auth"), QStringLiteral("status"), QStringLiteral("--json")}));
}

TEST_F(SorvaneServiceTest, JobReturnsTheDesign)
{
    tools.install(codex);
    tools.control(codex, "answer", R"({"title":"Poster"})");
    EXPECT_EQ(client().call(codex, request().encoded()), R"({"title":"Poster"})");
    EXPECT_EQ(tools.recorded(codex, "job", "reference-1.jpg"), "jpeg");
    EXPECT_EQ(tools.environment(codex, "job").value(QStringLiteral("HOME")), tools.home());
    EXPECT_TRUE(tools.jobFolders().isEmpty());
}

TEST_F(SorvaneServiceTest, RefusalsAndErrorsReachTheCaller)
{
    EXPECT_EQ(client().perform(QStringLiteral("Claude"), std::nullopt).message,
              QStringLiteral("Invalid assistant request."));
    EXPECT_EQ(messageOf([] { client().call(claude, request().encoded()); }),
              QStringLiteral("Install and sign in to Claude on this Mac, then try again."));
    tools.install(codex);
    EXPECT_EQ(messageOf([] { client().call(codex, QByteArray("garbage")); }),
              QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));
    tools.control(codex, "status", "2");
    EXPECT_EQ(messageOf([] { client().call(codex, request().encoded()); }),
              QStringLiteral("Codex couldn’t complete the request. Check that you’re signed in, then try again."));
}

TEST_F(SorvaneServiceTest, OneCallPerConnection)
{
    tools.install(codex);
    SorvaneConnection connection(SorvaneClient::installedPath(), acceptingThisTest());
    ASSERT_TRUE(connection.send(ServiceCall{QStringLiteral("codex"), std::nullopt}));
    std::optional<ServiceReply> first = connection.receive();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->bytes, "ready");
    EXPECT_FALSE(first->message.has_value());
    ASSERT_TRUE(connection.send(ServiceCall{QStringLiteral("codex"), std::nullopt}));
    std::optional<ServiceReply> second = connection.receive();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->message, QStringLiteral("Invalid assistant request."));
    EXPECT_FALSE(second->bytes.has_value());
}

TEST_F(SorvaneServiceTest, OversizedCallIsReadAndRefused)
{
    SorvaneConnection connection(SorvaneClient::installedPath(), acceptingThisTest());
    ASSERT_TRUE(connection.send(ServiceCall{QStringLiteral("codex"), QByteArray(ServiceConnection::callLimit, 'x')}));
    std::optional<ServiceReply> reply = connection.receive();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->message, QStringLiteral("Use smaller reference images."));
}

TEST_F(SorvaneServiceTest, APeerThatIsNotTheApplicationIsRefused)
{
    tools.install(claude);
    for (const QString& expected : {QStringLiteral("/bin/sh"), SorvaneClient::installedPath(),
                                    QStringLiteral("/nonexistent/brevant")}) {
        const SorvaneClient stranger(SorvaneClient::installedPath(), {QStringLiteral("--client"), expected});
        EXPECT_EQ(messageOf([&] { stranger.status(claude); }), unreachable) << expected.toStdString();
    }
    // Without the setting the service accepts only the "brevant" beside it.
    EXPECT_EQ(messageOf([] { SorvaneClient().status(claude); }), unreachable);
    EXPECT_FALSE(tools.ran(claude, "login"));
}

TEST_F(SorvaneServiceTest, OnlyASafeServiceFileIsStarted)
{
    QTemporaryDir folder;
    struct Case {
        const char* name;
        QFile::Permissions permissions;
        bool starts;
    };
    const QFile::Permissions base = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    const QList<Case> cases{
        {"owner-writable only", base, true},
        {"group-writable", base | QFile::WriteGroup, false},
        {"writable by anyone", base | QFile::WriteOther, false},
        {"not executable", QFile::ReadOwner | QFile::WriteOwner, false},
    };
    int index = 0;
    for (const Case& test : cases) {
        const QString copy = folder.path() + QStringLiteral("/sorvane-") + QString::number(index++);
        ASSERT_TRUE(QFile::copy(SorvaneClient::installedPath(), copy));
        ASSERT_TRUE(QFile::setPermissions(copy, test.permissions));
        const SorvaneClient service(copy, acceptingThisTest());
        EXPECT_EQ(messageOf([&] { service.status(codex); }), test.starts ? QStringLiteral("(no error)") : unreachable)
            << test.name;
    }
    for (const QString& path : {folder.path(), folder.path() + QStringLiteral("/missing")})
        EXPECT_EQ(messageOf([&] { SorvaneClient(path, acceptingThisTest()).status(codex); }), unreachable);
}

TEST_F(SorvaneServiceTest, CancellingTheCallStopsTheTool)
{
    tools.install(codex);
    tools.control(codex, "behaviour", "stubborn");
    std::stop_source stop;
    std::jthread canceller([&] {
        tools.waitForProcess(codex, "job");
        stop.request_stop();
    });
    EXPECT_EQ(messageOf([&] { client().call(codex, request().encoded(), stop.get_token()); }), unreachable);
    // The service has stopped the tool and removed its folder before it exited.
    EXPECT_TRUE(processGone(tools.processId(codex, "job")));
    EXPECT_TRUE(tools.jobFolders().isEmpty());

    std::stop_source cancelled;
    cancelled.request_stop();
    EXPECT_THROW(client().status(codex, cancelled.get_token()), AssistantCancelled);
}

TEST(ServiceConnectionTest, FramesOverTheLimitAreSkippedWithoutBeingKept)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ServiceConnection reader{UniqueFd(pair[0])};
    ServiceConnection writer{UniqueFd(pair[1])};
    std::jthread sending([&] {
        writer.send(QByteArray(1001, 'a'));
        writer.send(QByteArray(1000, 'b'));
        writer.shutdown();
    });
    QByteArray payload;
    EXPECT_EQ(reader.receive(payload, 1000), ServiceConnection::Received::TooLarge);
    EXPECT_TRUE(payload.isEmpty());
    EXPECT_EQ(reader.receive(payload, 1000), ServiceConnection::Received::Frame);
    EXPECT_EQ(payload, QByteArray(1000, 'b'));
    EXPECT_EQ(reader.receive(payload, 1000), ServiceConnection::Received::Closed);
}

TEST(ServiceConnectionTest, CallsAndRepliesKeepTheirShape)
{
    const ServiceCall status{QStringLiteral("claude"), std::nullopt};
    std::optional<ServiceCall> decoded = ServiceConnection::decodeCall(ServiceConnection::encode(status));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->assistant, QStringLiteral("claude"));
    EXPECT_FALSE(decoded->design.has_value());
    decoded = ServiceConnection::decodeCall(ServiceConnection::encode(ServiceCall{QStringLiteral("codex"), QByteArray()}));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->design, QByteArray()) << "an empty design stays a design";
    for (const QByteArray& garbage : {QByteArray(), QByteArray("bplist00"), QByteArray("<plist><dict/></plist>"),
                                      DesignRequest{}.encoded()})
        EXPECT_FALSE(ServiceConnection::decodeCall(garbage).has_value()) << garbage.toStdString();

    const std::optional<ServiceReply> reply =
        ServiceConnection::decodeReply(ServiceConnection::encode(ServiceReply{std::nullopt, QStringLiteral("No.")}));
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->bytes.has_value());
    EXPECT_EQ(reply->message, QStringLiteral("No."));
}

} // namespace
