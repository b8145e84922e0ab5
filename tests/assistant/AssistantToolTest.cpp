/*
 * Checks LocalAssistant from the outside: finding a tool's executable, checking its login and
 * running a design job. A test installs a fake tool, sets its behaviour, exit status or answer
 * through control(), calls checkLogin() or runTool(), and then compares the arguments, input,
 * working folder and environment that the fake recorded. Failures arrive as AssistantToolError and
 * are compared by their exact message, while a stopped job throws AssistantCancelled. Tests that
 * start a tool also look at what stays behind, such as a running process or a job folder.
 * EnvironmentGuard puts back the variables that a test changes, because the environment is shared
 * by the whole test process.
 */
#include "FakeTools.h"

#include "assistant/AssistantTool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <pwd.h>
#include <thread>
#include <unistd.h>

using namespace brevant;
using namespace std::chrono_literals;
using brevant::test::FakeTools;
using brevant::test::processGone;

namespace {

const LocalAssistant claude = LocalAssistant::claude;
const LocalAssistant codex = LocalAssistant::codex;

// The text expected between the instructions and the prompt. Input is compared byte for byte, so a
// change of wording in the runner has to be repeated here.
const QString promptSuffix =
    QStringLiteral("\nDo not use tools, inspect files or execute commands. Return only the requested design JSON."
                   "\n\nDesign brief:\n");

// The prompt and schema hold quotes, backticks, $(...) and a non-ASCII dash, so expansion by a
// shell or a wrong encoding would show up in the recorded input or arguments. Each call gives the
// same texts, which lets tests compare against a fresh request().
DesignRequest request(QList<QByteArray> references = {})
{
    return DesignRequest{
        QStringLiteral("A poster for a jazz night — \"blue\" & $(whoami)"), QStringLiteral("Make editable layers."),
        QByteArray(R"({"type":"object","description":"`id`; rm -rf ~ | $HOME"})"), std::move(references)};
}

// Sets or clears environment variables for one test and puts them back after it.
class EnvironmentGuard {
public:
    // A saved nullopt means the variable did not exist before, so it is removed again rather than
    // left behind as an empty one.
    ~EnvironmentGuard()
    {
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            if (it->has_value())
                qputenv(it.key().constData(), **it);
            else
                qunsetenv(it.key().constData());
        }
    }
    void set(const char* name, const QByteArray& value)
    {
        // This has to come before the write, or the new value would be saved as the old one.
        remember(name);
        qputenv(name, value);
    }
    void unset(const char* name)
    {
        remember(name);
        qunsetenv(name);
    }

private:
    void remember(const char* name)
    {
        // Only the first call for a name saves anything. After set("PATH", a) and set("PATH", b)
        // the value from before a comes back, not a.
        if (!m_saved.contains(name)) {
            // qgetenv() gives an empty array both for an empty and for a missing variable, so the
            // separate check is what tells them apart.
            m_saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        }
    }
    QMap<QByteArray, std::optional<QByteArray>> m_saved;
};

// Reads the user database by effective user id instead of USER, so the expected value does not
// depend on the environment under test.
QString loginName() { return QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name); }

// Turns the outcome into text, so that success and failure can be compared in the same way. Only
// AssistantToolError is caught; an exception of an unrelated type passes through and fails the
// test.
QString messageOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const AssistantToolError& error) {
        return error.message();
    }
    return QStringLiteral("(no error)");
}

// GoogleTest builds a new fixture for each test, so every test starts with its own FakeTools.
class AssistantToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A real tool in a system folder could be found instead of the fake, and the checks that
        // expect no tool would fail. Skipping in SetUp() keeps the test body from running.
        if (brevant::test::systemWideTool())
            GTEST_SKIP() << "an assistant is installed system-wide on this machine";
    }

    // The job folder the fake ran in, as the runner named it.
    QString jobFolder(LocalAssistant assistant) const
    {
        // The recorded working folder can have its symbolic links resolved, while the arguments
        // carry the path as the runner built it. Only the last component is taken from the record
        // and joined to the temporary path, so the two can be compared as text.
        const QString cwd = QString::fromUtf8(tools.recorded(assistant, "job", "cwd").trimmed());
        return QDir::tempPath() + u'/' + QFileInfo(cwd).fileName();
    }

    FakeTools tools;
};

TEST_F(AssistantToolTest, RawValuesAndNames)
{
    EXPECT_EQ(LocalAssistant::fromRawValue(u"claude"), claude);
    EXPECT_EQ(LocalAssistant::fromRawValue(u"codex"), codex);
    // Matching is exact: another case, a trailing space, an empty text and an unknown name all
    // give no value.
    for (const char16_t* wrong : {u"Claude", u"CODEX", u"", u"claude ", u"api"})
        EXPECT_FALSE(LocalAssistant::fromRawValue(wrong).has_value()) << QString::fromUtf16(wrong).toStdString();
    EXPECT_EQ(claude.name(), QStringLiteral("Claude"));
    EXPECT_EQ(codex.name(), QStringLiteral("Codex"));
    EXPECT_EQ(LocalAssistant::allCases()[0], LocalAssistant::claude);
}

TEST_F(AssistantToolTest, FindsOnlyExecutableFilesInTheCommandFolders)
{
    EXPECT_FALSE(claude.executable().has_value());
    EXPECT_FALSE(codex.executable().has_value());

    const QString bin = tools.home() + QStringLiteral("/.local/bin/");
    QFile plain(bin + QStringLiteral("codex"));
    // Opening for writing creates the file, and a file made this way gets no execute permission.
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_FALSE(codex.executable().has_value()) << "a file without execute permission";
    QFile::remove(bin + QStringLiteral("codex"));
    // Folders normally carry the execute bit too, as permission to enter them, so a check of that
    // bit alone would take this one for a tool.
    QDir().mkpath(bin + QStringLiteral("claude"));
    EXPECT_FALSE(claude.executable().has_value()) << "a folder";
    QDir(bin + QStringLiteral("claude")).removeRecursively();

    EXPECT_EQ(claude.executable(), tools.install(claude));
    EXPECT_EQ(codex.executable(), tools.install(codex));
}

TEST_F(AssistantToolTest, LooksInTheFoldersOfPathThenWhereInstallersPutTools)
{
    QTemporaryDir first;
    QTemporaryDir second;
    const QString local = tools.home() + QStringLiteral("/.local/bin");
    const auto place = [](const QString& folder, bool executable) {
        const QString file = folder + QStringLiteral("/codex");
        // QFile::copy() refuses to overwrite, so an old file has to go first.
        QFile::remove(file);
        QFile::copy(QStringLiteral(BREVANT_TEST_DATA "/codex"), file);
        QFile::setPermissions(file, executable ? QFile::ReadOwner | QFile::ExeOwner : QFile::ReadOwner);
        return file;
    };
    struct Case {
        const char* name;
        QByteArray path; // the user's PATH
        QList<std::pair<QString, bool>> installs; // folder, executable
        QString found; // empty: none
    };
    // The first folder stands before the second here; the cases below rely on that order.
    const QByteArray both = QFile::encodeName(first.path() + u':' + second.path()) + ":/usr/bin:/bin";
    // In "PATH in its order" the second folder is filled before the first, yet the first must win,
    // so the order of PATH decides and not the order of creation. In "not executable on PATH" the
    // search has to go on past the unusable file and reach ~/.local/bin.
    const QList<Case> cases{
        {"only on PATH", both, {{second.path(), true}}, second.path()},
        {"PATH in its order", both, {{second.path(), true}, {first.path(), true}}, first.path()},
        {"PATH before ~/.local/bin", both, {{local, true}, {second.path(), true}}, second.path()},
        {"not executable on PATH", both, {{first.path(), false}, {local, true}}, local},
        {"~/.local/bin without PATH", "", {{local, true}}, local},
        {"a relative entry is not the working folder", ".:tools", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files from the previous case would otherwise still be found.
        for (const QString& folder : {first.path(), second.path(), local})
            QFile::remove(folder + QStringLiteral("/codex"));
        // Every case has an executable codex in the working folder. With the PATH ".:tools" it
        // would be found if relative entries were followed, but the expected result is none.
        const QString here = place(QDir::currentPath(), true);
        const auto gone = qScopeGuard([here] { QFile::remove(here); });
        for (const auto& [folder, executable] : c.installs)
            place(folder, executable);
        // Created inside the loop, so PATH is restored after each case.
        EnvironmentGuard environment;
        environment.set("PATH", c.path);
        const std::optional<QString> expected = c.found.isEmpty() ? std::nullopt
                                                                  : std::optional(c.found + QStringLiteral("/codex"));
        EXPECT_EQ(codex.executable(), expected);
    }
}

TEST_F(AssistantToolTest, LoginCheckRunsTheStatusCommand)
{
    struct Case {
        LocalAssistant assistant;
        QByteArray status;
        bool signedIn;
        QStringList arguments;
    };
    // Status 0 counts as signed in; 1 and 3 both count as not signed in. The two assistants are
    // asked with different commands.
    const QList<Case> cases{
        {codex, "0", true, {QStringLiteral("login"), QStringLiteral("status")}},
        {codex, "1", false, {QStringLiteral("login"), QStringLiteral("status")}},
        {claude, "0", true, {QStringLiteral("auth"), QStringLiteral("status"), QStringLiteral("--json")}},
        {claude, "3", false, {QStringLiteral("auth"), QStringLiteral("status"), QStringLiteral("--json")}},
    };
    // A missing tool gives false and no exception.
    EXPECT_FALSE(codex.checkLogin()) << "not installed";
    for (const Case& test : cases) {
        tools.install(test.assistant);
        tools.control(test.assistant, "status", test.status);
        EXPECT_EQ(test.assistant.checkLogin(), test.signedIn) << test.status.toStdString();
        EXPECT_EQ(tools.arguments(test.assistant, "login"), test.arguments);
        // The check runs in the temporary folder. The canonical path is used because the recorded
        // one has its links resolved.
        EXPECT_EQ(QString::fromUtf8(tools.recorded(test.assistant, "login", "cwd").trimmed()),
                  QFileInfo(tools.temp()).canonicalFilePath());
        EXPECT_TRUE(tools.recorded(test.assistant, "login", "stdin").isEmpty());
        EXPECT_TRUE(processGone(tools.processId(test.assistant, "login")));
    }
}

TEST_F(AssistantToolTest, LoginCheckStopsAToolThatIgnoresTheTerminateRequest)
{
    // Both behaviours keep the fake running, so checkLogin() has to end the process itself.
    for (const QByteArray& behaviour : {QByteArray("hang"), QByteArray("stubborn")}) {
        tools.install(claude);
        tools.control(claude, "behaviour", behaviour);
        QElapsedTimer timer;
        timer.start();
        // A stuck tool gives the same false as one that is not signed in, so callers cannot tell
        // the two apart. The small polling values keep the test short.
        EXPECT_FALSE(claude.checkLogin({}, LoginPolling{5, 20ms}));
        EXPECT_LT(timer.elapsed(), 2000);
        // Killed and reaped: not even a zombie is left.
        const pid_t pid = tools.processId(claude, "login");
        // A process id of 0 or below does not name a single process in POSIX, so the check after
        // it would mean nothing.
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(processGone(pid)) << behaviour.toStdString();
    }
}

TEST_F(AssistantToolTest, LoginCheckEndsWhenCancelled)
{
    tools.install(codex);
    tools.control(codex, "behaviour", "hang");
    std::stop_source stop;
    // Waits until the fake runs, so the stop request lands in the middle of the check and not
    // before it. The thread is declared after the stop source it refers to, so it is joined before
    // the source is destroyed.
    std::jthread canceller([&] {
        tools.waitForProcess(codex, "login");
        stop.request_stop();
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(codex.checkLogin(stop.get_token()));
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_TRUE(processGone(tools.processId(codex, "login")));
}

TEST_F(AssistantToolTest, CodexJobGetsItsFilesArgumentsAndInput)
{
    const QString tool = tools.install(codex);
    tools.control(codex, "answer", R"({"title":"Jazz","layers":[]})");
    // The second image contains a zero byte and needs its length of 11 (6 + 1 + 4). Without it the
    // array would end at "second", and a runner that cuts data at a zero byte would go unnoticed.
    const QList<QByteArray> references{"first-jpeg", QByteArray("second\0jpeg", 11), "third-jpeg"};

    const QByteArray answer = codex.runTool(tool, request(references));

    EXPECT_EQ(answer, R"({"title":"Jazz","layers":[]})") << "Codex answers are returned unchanged";
    const QString job = jobFolder(codex);
    // The folder name ends in a UUID in capital hexadecimal digits; small letters do not match.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("/Vesk-AI-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
            .match(job)
            .hasMatch())
        << job.toStdString();
    // The order matters, since the whole list is compared. Images are numbered from 1, and the
    // final "-" goes with the prompt arriving on standard input.
    const QStringList expected{
        QStringLiteral("exec"),
        QStringLiteral("--image"),
        job + QStringLiteral("/reference-1.jpg"),
        QStringLiteral("--image"),
        job + QStringLiteral("/reference-2.jpg"),
        QStringLiteral("--image"),
        job + QStringLiteral("/reference-3.jpg"),
        QStringLiteral("--ignore-user-config"),
        QStringLiteral("--ignore-rules"),
        QStringLiteral("--ephemeral"),
        QStringLiteral("--skip-git-repo-check"),
        QStringLiteral("--sandbox"),
        QStringLiteral("read-only"),
        QStringLiteral("--output-schema"),
        job + QStringLiteral("/schema.json"),
        QStringLiteral("--output-last-message"),
        job + QStringLiteral("/layers.json"),
        QStringLiteral("-"),
    };
    EXPECT_EQ(tools.arguments(codex, "job"), expected);
    EXPECT_EQ(tools.recorded(codex, "job", "stdin"),
              (request().instructions + promptSuffix + request().prompt).toUtf8());
    // Only the user may enter the job folder.
    EXPECT_EQ(tools.recorded(codex, "job", "mode").trimmed(), "700");
    // layers.json is not there yet when the fake lists the folder, whereas in the Claude jobs
    // below it already is.
    EXPECT_EQ(tools.recorded(codex, "job", "files"),
              "brief\nreference-1.jpg\nreference-2.jpg\nreference-3.jpg\nschema.json\n");
    EXPECT_EQ(tools.recorded(codex, "job", "schema.json"), request().schema);
    for (int n = 1; n <= 3; ++n) {
        const QByteArray name = "reference-" + QByteArray::number(n) + ".jpg";
        EXPECT_EQ(tools.recorded(codex, "job", name.constData()), references.at(n - 1));
    }
    // The folder has to be gone by the time runTool() returns, which is why its contents are
    // checked through the fake's records.
    EXPECT_FALSE(QFileInfo::exists(job));
    EXPECT_TRUE(tools.jobFolders().isEmpty());
}

TEST_F(AssistantToolTest, ClaudeJobWithoutReferencesGetsPlainTextAndTheSchemaArgument)
{
    const QString tool = tools.install(claude);
    // The design is JSON text inside a JSON string, so the runner has to unwrap the result member
    // and undo its escapes.
    tools.control(claude, "answer", R"({"type":"result","result":"{\"title\":\"Jazz\"}"})");
    DesignRequest job = request();
    // These two bytes never occur in valid UTF-8, and the schema travels as a command line
    // argument here.
    job.schema.append("\xff\xfe");

    const QByteArray answer = claude.runTool(tool, job);

    EXPECT_EQ(answer, R"({"title":"Jazz"})");
    // The empty texts after --tools and --setting-sources are arguments of their own. If they were
    // dropped, the next option would be taken as the value.
    const QStringList expected{
        QStringLiteral("--print"),
        QStringLiteral("--output-format"),
        QStringLiteral("json"),
        QStringLiteral("--json-schema"),
        QString::fromUtf8(job.schema),
        QStringLiteral("--tools"),
        QString(),
        QStringLiteral("--no-session-persistence"),
        QStringLiteral("--setting-sources"),
        QString(),
        QStringLiteral("--strict-mcp-config"),
    };
    EXPECT_EQ(tools.arguments(claude, "job"), expected);
    // Index 4 is the schema. Each of the two bad bytes becomes one replacement character.
    EXPECT_TRUE(tools.arguments(claude, "job").at(4).endsWith(QStringLiteral("\uFFFD\uFFFD")))
        << "invalid UTF-8 in the schema is replaced";
    EXPECT_EQ(tools.recorded(claude, "job", "stdin"), (job.instructions + promptSuffix + job.prompt).toUtf8());
    EXPECT_EQ(tools.recorded(claude, "job", "files"), "brief\nlayers.json\n");
    EXPECT_EQ(tools.recorded(claude, "job", "mode").trimmed(), "700");
    EXPECT_TRUE(tools.jobFolders().isEmpty());
}

TEST_F(AssistantToolTest, ClaudeJobWithReferencesGetsOneJsonMessageLine)
{
    const QString tool = tools.install(claude);
    tools.control(claude, "answer",
                  "{\"type\":\"system\"}\n{\"type\":\"result\",\"structured_output\":{\"title\":\"Jazz\"}}\n");
    // The first image is not valid UTF-8, so it only comes through the JSON message intact as
    // base64.
    const QList<QByteArray> references{QByteArray("\xff\xd8\xff\xe0jpeg-one"), QByteArray("jpeg-two")};

    EXPECT_EQ(claude.runTool(tool, request(references)), R"({"title":"Jazz"})");

    const QStringList arguments = tools.arguments(claude, "job");
    // These are the 11 arguments of a job without references plus 3 for streamed input. The output
    // format at index 2 changes too, and the added ones start at index 11.
    ASSERT_EQ(arguments.size(), 14);
    EXPECT_EQ(arguments.at(2), QStringLiteral("stream-json"));
    EXPECT_EQ(arguments.mid(11), (QStringList{QStringLiteral("--input-format"), QStringLiteral("stream-json"),
                                              QStringLiteral("--verbose")}));
    const QByteArray input = tools.recorded(claude, "job", "stdin");
    ASSERT_TRUE(input.endsWith('\n'));
    // The prompt text itself has line breaks, which must be escaped inside the JSON: the only raw
    // one ends the message.
    EXPECT_EQ(input.count('\n'), 1);
    const QJsonObject message = QJsonDocument::fromJson(input).object();
    EXPECT_EQ(message.value(QStringLiteral("type")).toString(), QStringLiteral("user"));
    const QJsonObject body = message.value(QStringLiteral("message")).toObject();
    EXPECT_EQ(body.value(QStringLiteral("role")).toString(), QStringLiteral("user"));
    const QJsonArray content = body.value(QStringLiteral("content")).toArray();
    // One text entry comes first, then the two images in their given order.
    ASSERT_EQ(content.size(), 3);
    EXPECT_EQ(content.at(0).toObject(),
              (QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                           {QStringLiteral("text"), request().instructions + promptSuffix + request().prompt}}));
    for (int index = 0; index < 2; ++index) {
        const QJsonObject image = content.at(index + 1).toObject();
        EXPECT_EQ(image.value(QStringLiteral("type")).toString(), QStringLiteral("image"));
        EXPECT_EQ(image.value(QStringLiteral("source")).toObject(),
                  (QJsonObject{{QStringLiteral("type"), QStringLiteral("base64")},
                               {QStringLiteral("media_type"), QStringLiteral("image/jpeg")},
                               {QStringLiteral("data"), QString::fromLatin1(references.at(index).toBase64())}}));
    }
    // Unlike in a Codex job, no reference files are written, because the images travel inside the
    // message.
    EXPECT_EQ(tools.recorded(claude, "job", "files"), "brief\nlayers.json\n");
}

TEST_F(AssistantToolTest, ChildrenGetOnlyTheWhitelistedEnvironment)
{
    EnvironmentGuard environment;
    environment.set("LANG", "da_DK.UTF-8");
    environment.set("HTTPS_PROXY", "http://proxy.example:3128");
    environment.set("SSL_CERT_FILE", "/etc/ssl/certs/ca.pem");
    // Set but empty, which must reach the child as an empty variable and not be left out.
    environment.set("NO_PROXY", "");
    // Cleared so that the machine's own values cannot change the result.
    environment.unset("LC_ALL");
    environment.unset("HTTP_PROXY");
    // The lower-case name is not passed on, even though HTTPS_PROXY is.
    environment.set("https_proxy", "http://lower.example");
    environment.set("OPENAI_API_KEY", "sk-secret");
    environment.set("LD_PRELOAD", "/tmp/evil.so");
    // "relative" is dropped and "/usr/bin/" counts as a repeat of "/usr/bin", which leaves
    // /opt/tools/bin, /usr/bin and /bin. ~/.local/bin and /usr/local/bin are then added at the
    // end.
    environment.set("PATH", "/opt/tools/bin:/usr/bin:relative:/bin:/usr/bin/");

    // The whole map is compared, so an extra variable fails the test just as a missing one does.
    const QMap<QString, QString> expected{
        {QStringLiteral("HOME"), tools.home()},
        {QStringLiteral("USER"), loginName()},
        {QStringLiteral("LOGNAME"), loginName()},
        {QStringLiteral("TMPDIR"), tools.temp()},
        // The user's own, then where tools are installed, each folder once.
        {QStringLiteral("PATH"),
         QStringLiteral("/opt/tools/bin:/usr/bin:/bin:") + tools.home() + QStringLiteral("/.local/bin:/usr/local/bin")},
        {QStringLiteral("LANG"), QStringLiteral("da_DK.UTF-8")},
        {QStringLiteral("HTTPS_PROXY"), QStringLiteral("http://proxy.example:3128")},
        {QStringLiteral("NO_PROXY"), QString()},
        {QStringLiteral("SSL_CERT_FILE"), QStringLiteral("/etc/ssl/certs/ca.pem")},
    };
    const QString tool = tools.install(codex);
    tools.control(codex, "answer", "{}");
    codex.runTool(tool, request());
    EXPECT_EQ(tools.environment(codex, "job"), expected);
    tools.install(claude);
    claude.checkLogin();
    // The login check must give its child the same environment as a job.
    EXPECT_EQ(tools.environment(claude, "login"), expected);
}

TEST_F(AssistantToolTest, ClaudeAnswerForms)
{
    struct Case {
        const char* name;
        bool references;
        QByteArray answer;
        QString result; // the returned text, or the error message
    };
    const QString noDesign = QStringLiteral("Claude didn’t return a design. Please try again.");
    const QString notJson = QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");
    // Without references the answer is read as one JSON text; with them, as one event per line,
    // where unreadable lines are passed over and the last result counts. Structured output is
    // expected as it was written, minus the spaces outside strings: 1e5, -0.0 and the 23-digit
    // number would not all survive being parsed into doubles and written again. Of two members
    // with the same name the last wins, and a name written with an escape still matches.
    const QList<Case> cases{
        {"structured output wins", false, R"({"structured_output":{"b":1,"a":[2]},"result":"x"})",
         QStringLiteral(R"({"b":1,"a":[2]})")},
        {"structured output as written, without spaces", false,
         "{ \"structured_output\" : {\"e\": 1e5, \"n\": [12345678901234567890123, -0.0],\n"
         " \"s\": \"a \\\"b\\\" \\u00e9 { ] , \"} , \"result\": \"x\" }",
         QStringLiteral(R"({"e":1e5,"n":[12345678901234567890123,-0.0],"s":"a \"b\" \u00e9 { ] , "})")},
        {"last of two structured outputs", false, R"({"structured_output":{"x":1},"structured_output":{"y":2}})",
         QStringLiteral(R"({"y":2})")},
        {"escaped member name", false, R"({"structured\u005foutput":{"k":1}})", QStringLiteral(R"({"k":1})")},
        {"structured output only at the top", false, R"({"other":{"structured_output":{"z":1}},"result":"r"})",
         QStringLiteral("r")},
        {"result text", false, R"({"result":"{\"title\":\"é\"}"})", QStringLiteral(R"({"title":"é"})")},
        {"structured output not an object", false, R"({"structured_output":[1],"result":"plain"})",
         QStringLiteral("plain")},
        {"array unchanged", false, "[1, 2]", QStringLiteral("[1, 2]")},
        {"object without either", false, R"({"other":true})", QStringLiteral(R"({"other":true})")},
        {"not JSON", false, "Sorry, I can't do that.", notJson},
        {"stream with trailing garbage", true,
         "{\"type\":\"result\",\"result\":\"early\"}\n\n{\"type\":\"assistant\"}\nnot json\n{broken\n",
         QStringLiteral("early")},
        {"last result event wins", true,
         "{\"type\":\"result\",\"result\":\"first\"}\n{\"type\":\"result\",\"result\":\"second\"}\n",
         QStringLiteral("second")},
        {"stream without result", true, "{\"type\":\"system\"}\n{\"type\":\"assistant\"}\n", noDesign},
        {"empty stream", true, "", noDesign},
    };
    const QString tool = tools.install(claude);
    for (const Case& test : cases) {
        tools.control(claude, "answer", test.answer);
        QString outcome;
        try {
            // The content of the reference does not matter here; having one is what switches to
            // the streamed form.
            outcome = QString::fromUtf8(
                claude.runTool(tool, request(test.references ? QList<QByteArray>{"jpeg"} : QList<QByteArray>{})));
        } catch (const AssistantToolError& error) {
            outcome = error.message();
        }
        EXPECT_EQ(outcome, test.result) << test.name;
    }
    EXPECT_TRUE(tools.jobFolders().isEmpty());
}

TEST_F(AssistantToolTest, AnswerSizeLimits)
{
    struct Case {
        LocalAssistant assistant;
        bool references;
        qsizetype size;
        bool accepted;
    };
    // The limit is 3,000,000 bytes, and 8,000,000 for Claude with references. Each limit is tried
    // at its exact size and one byte above, except that the smaller one is tried at its exact size
    // for Codex alone.
    const QList<Case> cases{
        {codex, false, 3'000'000, true},   {codex, false, 3'000'001, false}, {codex, true, 3'000'001, false},
        {claude, false, 3'000'001, false}, {claude, true, 4'000'000, true},  {claude, true, 8'000'000, true},
        {claude, true, 8'000'001, false},
    };
    const QString noArtwork = QStringLiteral("No usable artwork came back. Try a simpler description.");
    for (const Case& test : cases) {
        const QString tool = tools.install(test.assistant);
        // A JSON result event padded with spaces to the exact size.
        QByteArray answer = R"({"type":"result","result":"ok"})";
        // One byte is kept back for the line break. The event is 31 bytes long, so a size of
        // 3,000,000 takes 2,999,968 spaces.
        answer.append(QByteArray(test.size - answer.size() - 1, ' ')).append('\n');
        ASSERT_EQ(answer.size(), test.size);
        tools.control(test.assistant, "answer", answer);
        const QString message = messageOf([&] {
            test.assistant.runTool(tool, request(test.references ? QList<QByteArray>{"jpeg"} : QList<QByteArray>{}));
        });
        EXPECT_EQ(message, test.accepted ? QStringLiteral("(no error)") : noArtwork)
            << test.assistant.name().toStdString() << ' ' << test.size;
    }
    EXPECT_TRUE(tools.jobFolders().isEmpty());
}

TEST_F(AssistantToolTest, FailuresOfTheTool)
{
    // Codex that writes no answer file.
    QString tool = tools.install(codex);
    EXPECT_EQ(messageOf([&] { codex.runTool(tool, request()); }),
              QStringLiteral("No usable artwork came back. Try a simpler description."));
    // With a usable answer in place, the failure that follows can only come from the exit status.
    tools.control(codex, "answer", "{}");
    tools.control(codex, "status", "1");
    EXPECT_EQ(messageOf([&] { codex.runTool(tool, request()); }),
              QStringLiteral("Codex couldn’t complete the request. Check that you’re signed in, then try again."));

    // A file that cannot be executed at all.
    tool = tools.home() + QStringLiteral("/.local/bin/claude");
    QFile broken(tool);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The file has execute permission but names an interpreter that does not exist, so the failure
    // comes when it is started.
    broken.write("#!/nonexistent/interpreter\n");
    broken.close();
    broken.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(messageOf([&] { claude.runTool(tool, request()); }),
              QStringLiteral("Couldn’t start Claude. Check the installation or choose another assistant."));
    EXPECT_TRUE(tools.jobFolders().isEmpty());

    // The temporary folder is missing: the job folder is not made, parents included,
    // and nothing falls back to another folder.
    QDir(tools.home() + QStringLiteral("/fake/codex/job")).removeRecursively();
    EnvironmentGuard environment;
    // The parent exists but this folder does not, so a runner that created missing parents would
    // leave it behind for the check below.
    environment.set("TMPDIR", QFile::encodeName(tools.temp() + QStringLiteral("/missing")));
    EXPECT_EQ(messageOf([&] { codex.runTool(tools.install(codex), request()); }),
              QStringLiteral("The assistant’s job files couldn’t be written."));
    EXPECT_FALSE(QFileInfo::exists(tools.temp() + QStringLiteral("/missing")));
    // The record of the earlier runs was deleted above, so this speaks for the last call alone.
    EXPECT_FALSE(tools.ran(codex, "job"));
}

TEST_F(AssistantToolTest, DeadlineStopsAToolThatKeepsRunning)
{
    for (const QByteArray& behaviour : {QByteArray("hang"), QByteArray("stubborn")}) {
        const QString tool = tools.install(codex);
        tools.control(codex, "behaviour", behaviour);
        QElapsedTimer timer;
        timer.start();
        // The short deadline is passed in by the test; the message names the tool, and differs
        // from that of a failed one.
        EXPECT_EQ(messageOf([&] { codex.runTool(tool, request(), 300ms); }),
                  QStringLiteral("Codex took too long. Try a shorter prompt."))
            << behaviour.toStdString();
        EXPECT_LT(timer.elapsed(), 3000);
        EXPECT_TRUE(processGone(tools.processId(codex, "job"))) << behaviour.toStdString();
        EXPECT_TRUE(tools.jobFolders().isEmpty());
    }
}

TEST_F(AssistantToolTest, AToolThatHasAlreadyAnsweredIsNeverTooLate)
{
    // With no time at all, a tool that finishes during the first wait still counts.
    for (LocalAssistant assistant : {codex, claude}) {
        const QString tool = tools.install(assistant);
        tools.control(assistant, "behaviour", "quick");
        // This holds only if the runner looks for a finished tool before it gives up on time.
        EXPECT_EQ(assistant.runTool(tool, request(), 0s), R"({"quick":true})") << assistant.name().toStdString();
    }
}

TEST_F(AssistantToolTest, CancellationStopsTheToolAndRemovesTheFolder)
{
    const QString tool = tools.install(claude);
    tools.control(claude, "behaviour", "stubborn");
    std::stop_source stop;
    // Stops the job only once the fake is running, so cancellation has a live process and a job
    // folder to clean up.
    std::jthread canceller([&] {
        tools.waitForProcess(claude, "job");
        stop.request_stop();
    });
    // The deadline is far beyond the expected length of the test, so the stop request is what ends
    // the job.
    EXPECT_THROW(claude.runTool(tool, request(), 240s, stop.get_token()), AssistantCancelled);
    EXPECT_TRUE(processGone(tools.processId(claude, "job")));
    EXPECT_TRUE(tools.jobFolders().isEmpty());

    // Already cancelled: nothing is written and nothing started.
    std::stop_source cancelled;
    cancelled.request_stop();
    // Back to normal behaviour, so that a tool started by mistake would run and leave its record.
    tools.control(claude, "behaviour", "");
    QDir(tools.home() + QStringLiteral("/fake/claude/job")).removeRecursively();
    EXPECT_THROW(claude.runTool(tool, request(), 240s, cancelled.get_token()), AssistantCancelled);
    EXPECT_FALSE(tools.ran(claude, "job"));
    // Stricter than looking for job folders: nothing at all may be left in the temporary folder.
    EXPECT_TRUE(QDir(tools.temp()).isEmpty());
}

} // namespace
