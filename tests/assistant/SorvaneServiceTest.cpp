/*
 * Starts the real service program as a child process and talks to it over a socket, with the
 * scripted assistants behind it. Most tests go through SorvaneClient; those that need several
 * calls, raw frames or the process id use SorvaneConnection, and one helper launches the service
 * by hand. The service accepts only the program named "brevant" beside it, so Installation builds
 * a folder in which that is this test executable. The fixture publishes its installation through a
 * global pointer for client(), which is therefore usable only inside its tests. The last two tests
 * exercise the framing and encoding without a service.
 */
#include "FakeTools.h"
#include "HostilePropertyLists.h"

#include "assistant/ChildProcess.h"
#include "assistant/JobFolder.h"
#include "assistant/ServiceConnection.h"
#include "assistant/Sorvane.h"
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

// POSIX leaves it to the program to declare this; the hand-made launch below copies it for the
// child.
extern char** environ;

namespace {

const LocalAssistant claude = LocalAssistant::claude;
const LocalAssistant codex = LocalAssistant::codex;

QString selfPath() { return QFile::symLinkTarget(QStringLiteral("/proc/self/exe")); }

// Mode 0755. The test of service files adds single write bits to it to get files that are refused.
const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                      | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// An installation in a temporary folder: the service as `name`, and this test
// executable as the "brevant" beside it, which is the application it accepts.
class Installation {
public:
    // The service is copied, so that its own path lies in this folder, while the client is only
    // linked. An empty client makes no link, which gives an installation without an application.
    explicit Installation(const QString& service = SorvaneClient::installedPath(), const QString& client = selfPath())
    {
        QFile::copy(service, path());
        QFile::setPermissions(path(), executable);
        QFile::link(client, m_folder.path() + QStringLiteral("/brevant"));
    }
    QString folder() const { return m_folder.path(); }
    QString path() const { return m_folder.path() + QStringLiteral("/sorvane"); }

private:
    QTemporaryDir m_folder;
};

// The installation of the running test.
const Installation* installed = nullptr;

// Follows the global pointer, so it is valid between SetUp and TearDown only. Being a free
// function, it can be used in lambdas that capture nothing.
SorvaneClient client() { return SorvaneClient(installed->path()); }

// Turns the outcome of a call into one comparable text. Only AssistantToolError is caught; another
// exception, such as AssistantCancelled, passes through and fails the test.
QString messageOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const AssistantToolError& error) {
        return error.message();
    }
    return QStringLiteral("(no error)");
}

// One sentence covers every way of not getting through: a refused file, a refused peer, a silence
// or a cancelled call. Tests that need the cause therefore check something else as well, such as
// whether the tool ran.
const QString unreachable = QStringLiteral("Couldn’t reach the assistant on this computer. Reopen Vesk and try again.");

DesignRequest request()
{
    return DesignRequest{QStringLiteral("A poster"),
                         QStringLiteral("Make layers."),
                         QByteArray(R"({"type":"object"})"),
                         {QByteArray("jpeg")}};
}

class SorvaneServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (brevant::test::systemWideTool())
            GTEST_SKIP() << "an assistant is installed system-wide on this machine";
        ASSERT_TRUE(QFileInfo(SorvaneClient::installedPath()).isExecutable())
            << "the service is built beside the tests";
        // Created here and not as a plain member, so that a skipped test or a missing service
        // program never gets as far as copying it.
        installation.emplace();
        installed = &*installation;
    }
    void TearDown() override { installed = nullptr; }
    // Declared before the installation, so TMPDIR is already private when that makes its folder,
    // and the folder is removed before the private one that holds it.
    FakeTools tools;
    std::optional<Installation> installation;
};

TEST_F(SorvaneServiceTest, StatusOfEachAssistant)
{
    EXPECT_EQ(client().status(codex), AssistantStatus::missing);
    tools.install(claude);
    EXPECT_EQ(client().status(claude), AssistantStatus::ready);
    tools.control(claude, "status", "1");
    EXPECT_EQ(client().status(claude), AssistantStatus::signedOut);
    // The record is of the latest "login" run, so these are the arguments of the third query.
    EXPECT_EQ(tools.arguments(claude, "login"),
              (QStringList{QStringLiteral("auth"), QStringLiteral("status"), QStringLiteral("--json")}));
}

TEST_F(SorvaneServiceTest, JobReturnsTheDesign)
{
    tools.install(codex);
    tools.control(codex, "answer", R"({"title":"Poster"})");
    EXPECT_EQ(client().call(codex, request().encoded()), R"({"title":"Poster"})");
    EXPECT_EQ(tools.recorded(codex, "job", "reference-1.jpg"), "jpeg");
    // The tool gets the caller's HOME through the service, which is how it finds the files of the
    // private home.
    EXPECT_EQ(tools.environment(codex, "job").value(QStringLiteral("HOME")), tools.home());
    EXPECT_TRUE(tools.jobFolders().isEmpty());
}

TEST_F(SorvaneServiceTest, RefusalsAndErrorsReachTheCaller)
{
    // perform takes any string as the name and returns the refusal in its reply, so it can send a
    // name that the LocalAssistant type can't express.
    EXPECT_EQ(client().perform(QStringLiteral("Claude"), std::nullopt).message,
              QStringLiteral("Invalid assistant request."));
    EXPECT_EQ(messageOf([] { client().call(claude, request().encoded()); }),
              QStringLiteral("Install and sign in to Claude on this computer, then try again."));
    tools.install(codex);
    EXPECT_EQ(messageOf([] { client().call(codex, QByteArray("garbage")); }),
              QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));
    // The same control file affects jobs too: with 2 the job itself fails, and the runner's
    // sentence comes back through the service unchanged.
    tools.control(codex, "status", "2");
    EXPECT_EQ(messageOf([] { client().call(codex, request().encoded()); }),
              QStringLiteral("Codex couldn’t complete the request. Check that you’re signed in, then try again."));
}

TEST_F(SorvaneServiceTest, OneCallPerConnection)
{
    tools.install(codex);
    const Installation installation;
    // Works on the connection itself, so that both calls reach the same service process. The
    // second gets a reply and not a closed socket, so the service stays up after its one answer.
    SorvaneConnection connection(installation.path());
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
    const Installation installation;
    SorvaneConnection connection(installation.path());
    // The design alone fills the limit, so the encoded call around it is certain to exceed it.
    // That a reply comes at all shows that the service reads past the frame and keeps the
    // connection usable.
    ASSERT_TRUE(connection.send(ServiceCall{QStringLiteral("codex"), QByteArray(ServiceConnection::callLimit, 'x')}));
    std::optional<ServiceReply> reply = connection.receive();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->message, QStringLiteral("Use smaller reference images."));
}

TEST_F(SorvaneServiceTest, APeerThatIsNotTheApplicationIsRefused)
{
    tools.install(claude);
    // The "brevant" beside the service is another program, or missing.
    for (const QString& other : {QStringLiteral("/bin/sh"), SorvaneClient::installedPath(), QString()}) {
        // Each round has a proper copy of the service and a different neighbour: a shell, the
        // service program itself, or nothing for the empty name.
        const Installation installation(SorvaneClient::installedPath(), other);
        EXPECT_EQ(messageOf([&] { SorvaneClient(installation.path()).status(claude); }), unreachable)
            << other.toStdString();
    }
    // The service in the build folder has no "brevant" beside it that is this test.
    EXPECT_EQ(messageOf([] { SorvaneClient().status(claude); }), unreachable);
    // The refusal comes before the service acts on the call: the installed tool was never asked
    // for its status.
    EXPECT_FALSE(tools.ran(claude, "login"));
}

// Starts the service as a program of the same user would, with its own arguments,
// and returns what it answers to a status query: none when it hangs up.
std::optional<ServiceReply> statusFromServiceStartedWith(const QString& service, const QStringList& arguments)
{
    int pair[2];
    // SOCK_CLOEXEC keeps this test's end out of the child, which would otherwise hold its own
    // connection open.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return std::nullopt;
    UniqueFd theirs(pair[1]);
    ChildProcess::Launch launch;
    launch.program = service;
    launch.arguments = arguments;
    for (char** entry = environ; *entry; ++entry)
        launch.environment << QByteArray(*entry);
    // The service finds its connection on standard input.
    launch.standardInput = theirs.get();
    const pid_t pid = ChildProcess::start(launch);
    // The child has its own copy by now. If this one stayed open, the stream would not end when
    // the service hangs up, and receive would wait on.
    theirs.reset();
    ServiceConnection connection{UniqueFd(pair[0])};
    std::optional<ServiceReply> reply;
    QByteArray payload;
    if (connection.send(ServiceConnection::encode(ServiceCall{QStringLiteral("claude"), std::nullopt}))
        && connection.receive(payload, ServiceConnection::replyLimit) == ServiceConnection::Received::frame)
        reply = ServiceConnection::decodeReply(payload);
    // Has to come before the wait: the end of the stream tells a service that is still serving to
    // exit.
    connection.shutdown();
    ChildProcess::wait(pid);
    return reply;
}

TEST_F(SorvaneServiceTest, AProgramThatNamesItselfAsTheClientIsRefused)
{
    tools.install(claude);
    const Installation installation;
    // The second path is an installation that accepts this very program, so even there naming a
    // client on the command line gets no answer. Both spellings of the option are tried.
    for (const QString& service : {SorvaneClient::installedPath(), installation.path()}) {
        for (const QStringList& arguments : {QStringList{QStringLiteral("--client"), selfPath()},
                                             QStringList{QStringLiteral("--client=") + selfPath()}})
            EXPECT_FALSE(statusFromServiceStartedWith(service, arguments).has_value()) << service.toStdString();
    }
    EXPECT_FALSE(tools.ran(claude, "login"));
    // Started the same way without arguments, beside this test, it answers.
    const std::optional<ServiceReply> reply = statusFromServiceStartedWith(installation.path(), {});
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->bytes, "ready");
}

TEST_F(SorvaneServiceTest, OnlyASafeServiceFileIsStarted)
{
    QTemporaryDir folder;
    // The application link sits in the folder that all the copies share, so the peer check can
    // pass for each of them and the permissions alone decide.
    ASSERT_TRUE(QFile::link(selfPath(), folder.path() + QStringLiteral("/brevant")));
    struct Case {
        const char* name;
        QFile::Permissions permissions;
        bool starts;
    };
    const QList<Case> cases{
        {"owner-writable only", executable, true},
        {"group-writable", executable | QFile::WriteGroup, false},
        {"writable by anyone", executable | QFile::WriteOther, false},
        {"not executable", QFile::ReadOwner | QFile::WriteOwner, false},
    };
    int index = 0;
    for (const Case& test : cases) {
        // A new name for each case, because QFile::copy doesn't overwrite.
        const QString copy = folder.path() + QStringLiteral("/sorvane-") + QString::number(index++);
        ASSERT_TRUE(QFile::copy(SorvaneClient::installedPath(), copy));
        ASSERT_TRUE(QFile::setPermissions(copy, test.permissions));
        const SorvaneClient service(copy);
        // No assistant is installed, but "missing" is an ordinary answer to a status query, so a
        // service that starts gives "(no error)".
        EXPECT_EQ(messageOf([&] { service.status(codex); }), test.starts ? QStringLiteral("(no error)") : unreachable)
            << test.name;
    }
    // A folder and a path with nothing there are refused in the same way.
    for (const QString& path : {folder.path(), folder.path() + QStringLiteral("/missing")})
        EXPECT_EQ(messageOf([&] { SorvaneClient(path).status(codex); }), unreachable);
}

TEST_F(SorvaneServiceTest, AServicePathThroughALinkIsRefused)
{
    const Installation installation;
    QTemporaryDir links;
    struct Case {
        const char* name;
        QString path;
    };
    // The third case has a real file at the end of its path and the link in the middle, so
    // checking only the last component would let it through.
    const QString folderLink = links.path() + QStringLiteral("/installation");
    ASSERT_TRUE(QFile::link(installation.folder(), folderLink));
    const QList<Case> cases{
        {"link to the service", links.path() + QStringLiteral("/to-service")},
        {"link to an unrelated root-owned program", links.path() + QStringLiteral("/to-cat")},
        {"service in a linked folder", folderLink + QStringLiteral("/sorvane")},
    };
    ASSERT_TRUE(QFile::link(installation.path(), cases[0].path));
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/bin/cat"), cases[1].path));
    for (const Case& test : cases) {
        // openService is asked directly as well, because the client's sentence would be the same
        // if the file were opened and the call failed later.
        EXPECT_FALSE(PeerCheck::openService(test.path).valid()) << test.name;
        EXPECT_EQ(messageOf([&] { SorvaneClient(test.path).status(codex); }), unreachable) << test.name;
    }
    // The same service by its direct path opens, so the refusals above come from the links.
    EXPECT_TRUE(PeerCheck::openService(installation.path()).valid());
}

TEST_F(SorvaneServiceTest, ASilentServiceIsGivenUp)
{
    // Installed services that never answer: one reads the call and waits for more,
    // the other never reads at all, so even the call cannot be sent.
    for (const char* program : {"/usr/bin/cat", "/usr/bin/yes"}) {
        const Installation installation(QString::fromUtf8(program));
        const SorvaneClient silent(installation.path(), 300ms);
        // A design of the full limit is far more than a socket buffers, so with a program that
        // never reads, the time limit has to cover sending too.
        EXPECT_EQ(messageOf([&] { silent.call(codex, QByteArray(DesignSession::designLimit, 'x')); }), unreachable)
            << program;
        // Kept outside the block, since the check comes after the connection is destroyed.
        pid_t pid = -1;
        {
            SorvaneConnection connection(installation.path());
            pid = connection.processId();
            ASSERT_TRUE(connection.send(ServiceCall{QStringLiteral("codex"), std::nullopt}));
            EXPECT_FALSE(connection.receive(std::chrono::steady_clock::now() + 200ms).has_value()) << program;
        }
        EXPECT_TRUE(processGone(pid)) << "the connection reaps the service it started";
    }
}

TEST_F(SorvaneServiceTest, TheServiceCarriesItsName)
{
    const Installation installation;
    SorvaneConnection connection(installation.path());
    ASSERT_TRUE(connection.send(ServiceCall{QStringLiteral("codex"), std::nullopt}));
    // Waiting for the reply makes sure that the service program is up and running before its /proc
    // files are read.
    ASSERT_TRUE(connection.receive().has_value());
    const auto read = [&](const char* file) {
        QFile in(QStringLiteral("/proc/%1/%2").arg(connection.processId()).arg(QString::fromUtf8(file)));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    };
    EXPECT_EQ(read("comm"), "sorvane\n");
    // Eight bytes are the seven letters and the zero that ends the argument, so there is exactly
    // one argument, the bare name without a path.
    EXPECT_EQ(read("cmdline"), QByteArray("sorvane", 8));
}

TEST_F(SorvaneServiceTest, DeepCallFramesGetTheDecodingSentence)
{
    using namespace brevant::test;
    tools.install(codex);
    BinaryPlist deep;
    const quint32 top = deep.nest(200'000);
    struct Case {
        const char* name;
        QByteArray frame;
        QString message;
    };
    const QString unreadable = QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");
    // Depth is judged before types: an assistant or a design that is a deep array gets the
    // decoding sentence, while a shallow text in place of the design's data is an invalid request.
    const QList<Case> cases{
        {"deep arrays", deep.finish(top), unreadable},
        {"deep assistant", dictionary({{"assistant", nested(150'000)}}), unreadable},
        {"deep in an extra member", dictionary({{"assistant", text("codex")}, {"x", nested(150'000)}}), unreadable},
        {"deep design", dictionary({{"assistant", text("codex")}, {"design", nested(150'000)}}), unreadable},
        {"XML", QByteArray(R"(<?xml version="1.0"?><plist version="1.0">)") + QByteArray("<array>").repeated(150'000),
         unreadable},
        {"a design that is not data", dictionary({{"assistant", text("codex")}, {"design", text("x")}}),
         QStringLiteral("Invalid assistant request.")},
    };
    for (const Case& test : cases) {
        SorvaneConnection connection(installed->path());
        // sendFrame takes bytes as they are, where send would encode a well-formed call. Each case
        // needs a connection of its own, as a service answers one call.
        ASSERT_TRUE(connection.sendFrame(test.frame));
        const std::optional<ServiceReply> reply = connection.receive();
        ASSERT_TRUE(reply.has_value()) << test.name;
        EXPECT_EQ(reply->message, test.message) << test.name;
    }
    // A deep design inside a well-formed call.
    EXPECT_EQ(messageOf([&] { client().call(codex, deep.finish(top)); }), unreadable);
    EXPECT_FALSE(tools.ran(codex, "job"));
}

TEST_F(SorvaneServiceTest, ALargeClaudeAnswerArrivesIntact)
{
    tools.install(claude);
    // Numbers that grow when written out again, in a result event of 7.9 MB.
    QByteArray values = "1e5";
    // 3 bytes and 1,970,000 times 4 make 7,880,003, and the wrapping keeps the event between the
    // two bounds checked below. A number such as 1e5 written out as 100000 would double in length.
    values += QByteArray(",1e5").repeated(1'970'000);
    const QByteArray design = R"({"values":[)" + values + "]}";
    const QByteArray event = R"({"type":"result","structured_output":)" + design + "}\n";
    ASSERT_GT(event.size(), 7'800'000);
    ASSERT_LT(event.size(), 8'000'000);
    // Another event comes first, so the result has to be picked out by its type.
    tools.control(claude, "answer", "{\"type\":\"system\"}\n" + event);
    DesignRequest job = request();
    // Compares the exact text: an answer that was parsed and written out again could have the same
    // values and still fail.
    EXPECT_EQ(client().call(claude, job.encoded()), design);
}

// True when the process has ended, reaped or not: a tool orphaned by the service
// is reaped by whoever adopts it, which may be never in a container.
bool ended(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The name in parentheses may itself contain spaces or a closing parenthesis, so the last one
    // marks its end. The state letter follows after one space: "12 (a b) Z 1" gives Z, a process
    // that has ended but isn't reaped.
    const qsizetype close = line.lastIndexOf(')');
    // No parenthesis means that nothing could be read, as when the process went away after the
    // file was opened; that counts as ended.
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

bool endsSoon(pid_t pid)
{
    // Up to 200 pauses of 10 ms, so about two seconds, and then one last look.
    for (int attempt = 0; attempt < 200 && !ended(pid); ++attempt)
        std::this_thread::sleep_for(10ms);
    return ended(pid);
}

TEST_F(SorvaneServiceTest, AKilledServiceLeavesNoRunningTool)
{
    for (const char* behaviour : {"hang", "stubborn", "family"}) {
        tools.install(codex);
        tools.control(codex, "behaviour", behaviour);
        // Without this, waitForProcess would return at once with the process id recorded in the
        // previous round.
        QDir(tools.home() + QStringLiteral("/fake/codex/job")).removeRecursively();
        SorvaneConnection connection(installed->path());
        ASSERT_TRUE(connection.send(ServiceCall{QStringLiteral("codex"), request().encoded()}));
        const pid_t tool = tools.waitForProcess(codex, "job");
        ASSERT_GT(tool, 0);
        pid_t child = -1;
        if (QByteArray(behaviour) == "family") {
            // The tool records its child later than itself, so this polls for about two seconds; a
            // file that isn't there yet reads as 0.
            for (int attempt = 0; attempt < 200 && child <= 0; ++attempt, std::this_thread::sleep_for(10ms))
                child = tools.recorded(codex, "job", "child").trimmed().toInt();
            ASSERT_GT(child, 0);
        }
        // SIGKILL can't be handled, so the service gets no chance to stop its tool or tidy up; the
        // tool has to end without its help.
        ASSERT_EQ(::kill(connection.processId(), SIGKILL), 0);
        // The caller sees the connection end and gets no reply.
        EXPECT_FALSE(connection.receive().has_value());
        EXPECT_TRUE(endsSoon(tool)) << behaviour;
        if (child > 0) {
            EXPECT_TRUE(endsSoon(child)) << "what the tool started goes with it";
        }
        // The killed service could not remove its folder; the next one removed the
        // folder of the service killed before.
        EXPECT_EQ(tools.jobFolders().size(), 1) << behaviour;
    }
    tools.control(codex, "behaviour", "");
    // A folder in use by a live runner stays; the next service run removes the rest.
    const JobFolder live;
    const QString liveName = QFileInfo(live.path()).fileName();
    // One folder is left from the last killed service and one belongs to the live runner.
    ASSERT_EQ(tools.jobFolders().size(), 2);
    // A status query is enough to trigger the clearing; it doesn't take a job.
    EXPECT_EQ(client().status(codex), AssistantStatus::ready);
    EXPECT_EQ(tools.jobFolders(), QStringList{liveName});
}

TEST_F(SorvaneServiceTest, CancellingTheCallStopsTheTool)
{
    tools.install(codex);
    tools.control(codex, "behaviour", "stubborn");
    std::stop_source stop;
    // Waits for the tool's process id before cancelling, so the stop meets a running job. The
    // thread is declared after the stop source it uses and joins when it is destroyed, so the
    // source outlives it.
    std::jthread canceller([&] {
        tools.waitForProcess(codex, "job");
        stop.request_stop();
    });
    EXPECT_EQ(messageOf([&] { client().call(codex, request().encoded(), stop.get_token()); }), unreachable);
    // The service has stopped the tool and removed its folder before it exited.
    EXPECT_TRUE(processGone(tools.processId(codex, "job")));
    EXPECT_TRUE(tools.jobFolders().isEmpty());

    // A token that is already stopped gives a different result from a stop during the call:
    // AssistantCancelled is thrown, not the sentence about reaching the assistant.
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
    // Sends from a second thread, so that a full socket buffer can't block the writer while nobody
    // reads.
    std::jthread sending([&] {
        writer.send(QByteArray(1001, 'a'));
        writer.send(QByteArray(1000, 'b'));
        writer.shutdown();
    });
    QByteArray payload;
    // One byte over the limit of 1000 is refused and leaves the payload empty. The next frame,
    // exactly at the limit, arrives whole, so the rejected body was read to its end and the stream
    // is still in step.
    EXPECT_EQ(reader.receive(payload, 1000), ServiceConnection::Received::tooLarge);
    EXPECT_TRUE(payload.isEmpty());
    EXPECT_EQ(reader.receive(payload, 1000), ServiceConnection::Received::frame);
    EXPECT_EQ(payload, QByteArray(1000, 'b'));
    // After the writer's shutdown the end of the stream is reported as closed, not as an empty
    // frame.
    EXPECT_EQ(reader.receive(payload, 1000), ServiceConnection::Received::closed);
}

TEST(ServiceConnectionTest, CallsAndRepliesKeepTheirShape)
{
    // A call without a design is a status query, so the absence has to survive the encoding;
    // turned into empty data, it would ask for a job.
    const ServiceCall status{QStringLiteral("claude"), std::nullopt};
    std::optional<ServiceCall> decoded = ServiceConnection::decodeCall(ServiceConnection::encode(status));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->assistant, QStringLiteral("claude"));
    EXPECT_FALSE(decoded->design.has_value());
    decoded =
        ServiceConnection::decodeCall(ServiceConnection::encode(ServiceCall{QStringLiteral("codex"), QByteArray()}));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->design, QByteArray()) << "an empty design stays a design";
    // The last entry is a well-formed property list of another shape, a design request, so
    // readable data isn't enough to count as a call.
    for (const QByteArray& garbage :
         {QByteArray(), QByteArray("bplist00"), QByteArray("<plist><dict/></plist>"), DesignRequest{}.encoded()})
        EXPECT_FALSE(ServiceConnection::decodeCall(garbage).has_value()) << garbage.toStdString();

    // The mirror case for replies: the part that wasn't set stays unset and doesn't come back as
    // empty bytes.
    const std::optional<ServiceReply> reply =
        ServiceConnection::decodeReply(ServiceConnection::encode(ServiceReply{std::nullopt, QStringLiteral("No.")}));
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->bytes.has_value());
    EXPECT_EQ(reply->message, QStringLiteral("No."));
}

} // namespace
