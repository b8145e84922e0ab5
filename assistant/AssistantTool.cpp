/*
 * Runs a locally installed command line assistant as a child process, either to ask whether it is
 * signed in or to have it answer a design request. Both paths find the program through one folder
 * list and give it an environment built for the child. A request passes through files in a job
 * folder: the brief becomes the child's standard input, and the answer is read from layers.json
 * after the child has exited. The two tools take different arguments, and Claude's format also
 * depends on whether images are sent, so the code that reads an answer must match the arguments
 * that asked for it.
 */
#include "assistant/AssistantTool.h"

#include "assistant/ChildProcess.h"
#include "assistant/JobFolder.h"
#include "assistant/JsonText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace brevant {

namespace {

constexpr qint64 answerLimit = 3'000'000;
// A stream answer is a log of events with the result among them, so it has a limit of its own.
constexpr qint64 streamAnswerLimit = LocalAssistant::largestAnswer;
constexpr auto jobPollInterval = std::chrono::milliseconds(100);

// Sleeps for the interval or until a stop is requested; true when stopped.
bool sleepUnlessStopped(std::chrono::milliseconds interval, const std::stop_token& stop)
{
    // Nothing notifies this condition and its predicate stays false, so a spurious wake-up doesn't
    // cut the sleep short. What ends it is the interval running out or the stop token, which wakes
    // the wait at once.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, interval, [] { return false; });
    return stop.stop_requested();
}

QString loginName()
{
    // getpwuid_r puts the strings in this buffer and leaves pointers to them in the entry, so the
    // name has to be copied out before the buffer goes. A zero return with no entry found means
    // the user is unknown, and USER is tried instead.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return qEnvironmentVariable("USER");
}

// Stops the child unless it has been reaped, whatever way the job ends.
struct RunningChild {
    pid_t pid;
    // Must be set as soon as a reap succeeds: the system may then give the pid to another process,
    // which the destructor would stop.
    bool reaped = false;
    ~RunningChild()
    {
        if (!reaped)
            ChildProcess::stop(pid);
    }
};

// Where tools are installed, in the order they are looked for: the folders of the
// user's PATH, then those where installers put them. Relative entries (the working
// folder) are left out, and each folder comes once.
QStringList toolFolders()
{
    // Folders are cleaned before they are compared, so "/usr/bin/" and "/usr/bin" count as one. A
    // PATH of "/opt/x/:bin:/usr/bin" gives /opt/x and /usr/bin, then ~/.local/bin and
    // /usr/local/bin; the closing /usr/bin is already there.
    QStringList folders;
    const auto add = [&folders](const QString& folder) {
        const QString clean = QDir::cleanPath(folder);
        if (QDir::isAbsolutePath(clean) && !folders.contains(clean))
            folders.append(clean);
    };
    for (const QString& entry : qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts))
        add(entry);
    add(QDir::homePath() + QStringLiteral("/.local/bin"));
    add(QStringLiteral("/usr/local/bin"));
    add(QStringLiteral("/usr/bin"));
    return folders;
}

QString unreadableAnswer()
{
    return QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");
}

} // namespace

// The match is exact and case-sensitive: "claude" is found, "Claude" gives none.
std::optional<LocalAssistant> LocalAssistant::fromRawValue(QStringView raw)
{
    for (Case value : allCases()) {
        if (LocalAssistant(value).rawValue() == raw)
            return LocalAssistant(value);
    }
    return std::nullopt;
}

// Also the file name executable() looks for, so a changed spelling changes which program is run.
QString LocalAssistant::rawValue() const
{
    return m_case == claude ? QStringLiteral("claude") : QStringLiteral("codex");
}

QString LocalAssistant::name() const { return m_case == claude ? QStringLiteral("Claude") : QStringLiteral("Codex"); }

// The first folder with a match wins, and nothing is remembered, so a tool installed while the
// application runs is found at the next call. A symbolic link to an executable file counts, and
// the link's own path is returned.
std::optional<QString> LocalAssistant::executable() const
{
    const QString raw = rawValue();
    for (const QString& folder : toolFolders()) {
        const QFileInfo info(folder + u'/' + raw);
        if (info.isFile() && info.isExecutable())
            return info.filePath();
    }
    return std::nullopt;
}

// PATH is rebuilt from the same folders that executable() searches, so the tool can find helper
// programs installed beside it.
QList<QByteArray> LocalAssistant::loginEnvironment() const
{
    const QByteArray user = loginName().toLocal8Bit();
    QList<QByteArray> environment{
        "HOME=" + QFile::encodeName(QDir::homePath()),
        "USER=" + user,
        "LOGNAME=" + user,
        "TMPDIR=" + QFile::encodeName(QDir::tempPath()),
        "PATH=" + QFile::encodeName(toolFolders().join(u':')),
    };
    // A variable that isn't set is left out, while one set to nothing is passed on as, say,
    // "LANG=".
    for (const char* name : {"LANG", "LC_ALL", "HTTPS_PROXY", "HTTP_PROXY", "NO_PROXY", "SSL_CERT_FILE"}) {
        if (const char* value = std::getenv(name))
            environment << QByteArray(name) + '=' + QByteArray(value);
    }
    return environment;
}

// False doesn't just mean signed out: a missing tool, a failed start, a stop and a check that ran
// out of polls give it too.
bool LocalAssistant::checkLogin(std::stop_token stop, LoginPolling polling) const
{
    const std::optional<QString> tool = executable();
    if (!tool)
        return false;
    ChildProcess::Launch launch;
    launch.program = *tool;
    // The exit status alone is the answer; what the tool prints isn't read here.
    launch.arguments = m_case == codex
                           ? QStringList{QStringLiteral("login"), QStringLiteral("status")}
                           : QStringList{QStringLiteral("auth"), QStringLiteral("status"), QStringLiteral("--json")};
    launch.environment = loginEnvironment();
    launch.workingDirectory = QDir::tempPath();
    const pid_t pid = ChildProcess::start(launch);
    if (pid < 0)
        return false;
    int status = 0;
    // Each round looks before it sleeps. With 3 polls that makes three looks and three sleeps, and
    // the reap after the loop catches a tool that finished during the third sleep.
    for (int poll = 0; poll < polling.polls; ++poll) {
        if (ChildProcess::reap(pid, &status))
            return ChildProcess::succeeded(status);
        if (stop.stop_requested() || sleepUnlessStopped(polling.interval, stop))
            break;
    }
    if (!stop.stop_requested() && ChildProcess::reap(pid, &status))
        return ChildProcess::succeeded(status);
    // A tool that ignores the terminate request is killed and reaped, not left behind.
    ChildProcess::stop(pid);
    return false;
}

// Blocks the calling thread until the child ends, the timeout passes or a stop is requested. The
// answer isn't checked against the request's schema here.
QByteArray LocalAssistant::runTool(const QString& tool, const DesignRequest& request,
                                   std::chrono::duration<double> timeout, std::stop_token stop) const
{
    if (stop.stop_requested())
        throw AssistantCancelled();

    const bool isClaude = m_case == claude;
    const bool withReferences = !request.references.isEmpty();
    const QString promptText =
        request.instructions
        + QStringLiteral("\nDo not use tools, inspect files or execute commands. Return only the "
                         "requested design JSON.\n\nDesign brief:\n")
        + request.prompt;

    // Declared in this order so that they close before the folder goes.
    JobFolder folder;
    UniqueFd input;
    UniqueFd output;

    // Claude gets its images inside the brief itself: one user message with the text first, then
    // each JPEG in base64.
    if (isClaude && withReferences) {
        QJsonArray content{
            QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), promptText}}};
        for (const QByteArray& reference : request.references) {
            content.append(
                QJsonObject{{QStringLiteral("type"), QStringLiteral("image")},
                            {QStringLiteral("source"),
                             QJsonObject{{QStringLiteral("type"), QStringLiteral("base64")},
                                         {QStringLiteral("media_type"), QStringLiteral("image/jpeg")},
                                         {QStringLiteral("data"), QString::fromLatin1(reference.toBase64())}}}});
        }
        const QJsonObject message{
            {QStringLiteral("type"), QStringLiteral("user")},
            {QStringLiteral("message"),
             QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), content}}}};
        // Compact output keeps the message on one line, as stream-json takes one JSON value per
        // line.
        folder.write("brief", QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    } else {
        folder.write("brief", promptText.toUtf8());
    }
    // Opened once the brief is fully written. Sending it through standard input keeps the prompt
    // out of the argument list.
    input = folder.openForReading("brief");

    QStringList arguments;
    if (isClaude) {
        arguments << QStringLiteral("--print") << QStringLiteral("--output-format")
                  << (withReferences ? QStringLiteral("stream-json") : QStringLiteral("json"))
                  << QStringLiteral("--json-schema") << QString::fromUtf8(request.schema) << QStringLiteral("--tools")
                  << QString() << QStringLiteral("--no-session-persistence") << QStringLiteral("--setting-sources")
                  << QString() << QStringLiteral("--strict-mcp-config");
        // Has to go with the JSON message written as the brief above; the plain text brief is sent
        // without it.
        if (withReferences) {
            arguments << QStringLiteral("--input-format") << QStringLiteral("stream-json")
                      << QStringLiteral("--verbose");
        }
        // Claude prints its answer, so standard output is pointed at the file that Codex is told
        // by path to write. Either way the answer ends up in layers.json.
        output = folder.create("layers.json");
    } else {
        folder.write("schema.json", request.schema);
        arguments << QStringLiteral("exec");
        // Names count from 1 and keep the request's order: two images become reference-1.jpg and
        // reference-2.jpg.
        for (qsizetype index = 0; index < request.references.size(); ++index) {
            const QByteArray name = "reference-" + QByteArray::number(index + 1) + ".jpg";
            folder.write(name.constData(), request.references.at(index));
            arguments << QStringLiteral("--image") << folder.filePath(name.constData());
        }
        // The closing "-" makes Codex read its prompt from standard input, where the brief is.
        arguments << QStringLiteral("--ignore-user-config") << QStringLiteral("--ignore-rules")
                  << QStringLiteral("--ephemeral") << QStringLiteral("--skip-git-repo-check")
                  << QStringLiteral("--sandbox") << QStringLiteral("read-only") << QStringLiteral("--output-schema")
                  << folder.filePath("schema.json") << QStringLiteral("--output-last-message")
                  << folder.filePath("layers.json") << QStringLiteral("-");
    }

    ChildProcess::Launch launch;
    launch.program = tool;
    launch.arguments = arguments;
    launch.environment = loginEnvironment();
    launch.workingDirectoryFd = folder.descriptor();
    launch.standardInput = input.get();
    launch.standardOutput = output.get();
    const pid_t pid = ChildProcess::start(launch);
    if (pid < 0) {
        throw AssistantToolError(QStringLiteral("Couldn’t start ") + name()
                                 + QStringLiteral(". Check the installation or choose another assistant."));
    }
    // Declared first so that it is released after the child has been stopped.
    const ChildProcess::GroupGuard guard(pid);
    RunningChild child{pid};

    // The child is reaped before the deadline is looked at, so a job that finished
    // with its answer during the last sleep is never reported as too slow.
    const auto launched = std::chrono::steady_clock::now();
    int status = 0;
    while (!(child.reaped = ChildProcess::reap(pid, &status))) {
        if (sleepUnlessStopped(jobPollInterval, stop))
            throw AssistantCancelled();
        // With a timeout of 60 s, a child that exits at 59.95 s during a sleep ending at 60.05 s
        // is reaped here, before the deadline check could reject it.
        if ((child.reaped = ChildProcess::reap(pid, &status)))
            break;
        if (std::chrono::steady_clock::now() - launched > timeout)
            throw AssistantToolError(name() + QStringLiteral(" took too long. Try a shorter prompt."));
    }
    // A stop that arrives as the child finishes still wins over its answer.
    if (stop.stop_requested())
        throw AssistantCancelled();
    // Checked before the file is read, since a failed tool may have left part of an answer there.
    if (!ChildProcess::succeeded(status)) {
        throw AssistantToolError(
            name() + QStringLiteral(" couldn’t complete the request. Check that you’re signed in, then try again."));
    }

    const std::optional<QByteArray> file =
        folder.readLimited("layers.json", isClaude && withReferences ? streamAnswerLimit : answerLimit);
    if (!file)
        throw AssistantToolError(QStringLiteral("No usable artwork came back. Try a simpler description."));
    // Codex writes its last message with no envelope around it, so the bytes go back unparsed.
    if (!isClaude)
        return *file;

    QByteArray answer = *file;
    if (withReferences) {
        const QList<QByteArray> lines = file->split('\n');
        bool found = false;
        // Searched from the end, so the last result event is the one used. Empty lines, such as
        // the piece after a final newline, and lines that aren't JSON objects are passed over.
        for (auto line = lines.crbegin(); line != lines.crend() && !found; ++line) {
            if (line->isEmpty())
                continue;
            const QJsonDocument event = QJsonDocument::fromJson(*line);
            if (event.isObject() && event.object().value(QStringLiteral("type")) == QStringLiteral("result")) {
                answer = *line;
                found = true;
            }
        }
        // Without this check the whole event log would be taken for the answer, which still holds
        // it at this point.
        if (!found)
            throw AssistantToolError(QStringLiteral("Claude didn’t return a design. Please try again."));
    }
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(answer, &error);
    if (error.error != QJsonParseError::NoError)
        throw AssistantToolError(unreadableAnswer());
    if (parsed.isObject()) {
        const QJsonObject object = parsed.object();
        const QJsonValue structured = object.value(QStringLiteral("structured_output"));
        // Passed on as the tool wrote it: writing it again would spell numbers out
        // ("1e5" as "100000"), lose digits of long integers and could push the
        // answer past what the application reads.
        if (structured.isObject()) {
            // Cuts the member's own text out of the answer; if that yields nothing, the parsed
            // value is written out again instead.
            if (std::optional<QByteArray> text = JsonText::member(answer, QLatin1StringView("structured_output")))
                return *text;
            return QJsonDocument(structured.toObject()).toJson(QJsonDocument::Compact);
        }
        // Without a structured object, the result text is the design: {"result":"{\"a\":1}"}
        // returns {"a":1}. The text isn't parsed here, so it may be something other than JSON.
        const QJsonValue result = object.value(QStringLiteral("result"));
        if (result.isString())
            return result.toString().toUtf8();
    }
    // Valid JSON with neither member, or whose top level isn't an object, goes back unchanged.
    return answer;
}

} // namespace brevant
