// What the operator gives the server when starting it: where the database's
// password comes from; and the command that gives an old account a password.
#include "ServerProcess.h"

#include "server/Storage.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// A file of that text, with those permissions.
QString writeFile(const QTemporaryDir& folder, const QString& name, const QByteArray& text,
                  QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    // A null path when the file cannot be opened. folder belongs to the caller and has to outlive
    // every use of the path.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(text);
    file.close();
    // Set once the text is written, so the mode is exactly the one asked for, whatever the umask
    // made of the new file. The default lets the owner alone read it, which both the server's
    // option and the client library's password file require.
    file.setPermissions(permissions);
    return path;
}

// Runs a server that is expected to refuse to start: what it printed.
QString refusal(const QStringList& arguments)
{
    // Port 0 lets the system choose a free port, so a server that does start cannot collide with
    // another one.
    QProcess server;
    server.start(QStringLiteral(BREVANT_SERVER_BIN),
                 QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} + arguments);
    // A server that starts after all does not end by itself. After 20 seconds it is killed and the
    // result is empty, so the caller's search for a message fails instead of hanging.
    if (!server.waitForFinished(20000)) {
        server.kill();
        server.waitForFinished(5000);
        return {};
    }
    return QString::fromUtf8(server.readAllStandardError());
}

} // namespace

TEST(DatabasePassword, ComesFromAFileOrThePasswordFileOfTheClientLibraryNeverTheCommandLine)
{
    if (testDatabase() != Database::postgresql)
        GTEST_SKIP() << "only a PostgreSQL role has a password";
    // Full of characters that mean something in a URL, a quoted connection string or a password
    // file, so a step that forgets to escape them makes the login fail.
    const QString password = QStringLiteral("it's a s3cret: @/%20?");
    // The URL names the role but leaves the password out, so each block below has to bring it in
    // some other way.
    const QString url = TestCluster::instance().urlWithPassword(QStringLiteral("tpassword"), password);
    ASSERT_FALSE(url.isEmpty());
    QTemporaryDir folder;
    // The newline at the end is what an editor would leave. It is not part of the password, so the
    // login works only if the server drops it.
    const QString file = writeFile(folder, QStringLiteral("password"), password.toUtf8() + "\n");

    {
        ServerProcess server;
        server.setDatabaseUrl(url);
        server.setExtraArguments({QStringLiteral("--database-password-file"), file});
        // Starting needs the database, so success here already shows that the password was read
        // correctly.
        ASSERT_TRUE(server.start());
        EXPECT_FALSE(server.signIn(QStringLiteral("Ann")).isEmpty());
        EXPECT_FALSE(server.commandLine().contains(password.toUtf8().left(8)));
        EXPECT_FALSE(server.commandLine().contains("s3cret"));
    }
    {
        // The client library's own password file, as PGPASSFILE names it.
        const QString pgpass =
            writeFile(folder, QStringLiteral("pgpass"),
                      "*:*:tpassword:tpassword:" + QByteArray(password.toUtf8()).replace(':', "\\:") + "\n");
        // No password option is given this time, so the login rests on the client library alone.
        ServerProcess server;
        server.setDatabaseUrl(url);
        // Begins with a copy of the test's own environment, because the one set here replaces the
        // inherited one as a whole.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Fields in that file are separated by colons, with * matching any host and port. The
        // password contains a colon, which is escaped with a backslash so that it does not end the
        // field.
        environment.insert(QStringLiteral("PGPASSFILE"), pgpass);
        server.setEnvironment(environment);
        ASSERT_TRUE(server.start());
        EXPECT_FALSE(server.signIn(QStringLiteral("Bob")).isEmpty());
    }

    // Each case has to fail for its own reason, so the message is checked and not just the
    // refusal. The "empty" file holds a single newline, with nothing left once that is dropped;
    // the last case gives a password in the URL and in a file together.
    const struct {
        const char* what;
        QStringList arguments;
        const char* says;
    } refused[] = {
        {"no password", {QStringLiteral("--database"), url}, "password"},
        {"a wrong password",
         {QStringLiteral("--database"), url, QStringLiteral("--database-password-file"),
          writeFile(folder, QStringLiteral("wrong"), "not it\n")},
         "password authentication failed"},
        {"a file others can read",
         {QStringLiteral("--database"), url, QStringLiteral("--database-password-file"),
          writeFile(folder, QStringLiteral("open"), password.toUtf8(),
                    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther)},
         "chmod 600"},
        {"an empty file",
         {QStringLiteral("--database"), url, QStringLiteral("--database-password-file"),
          writeFile(folder, QStringLiteral("empty"), "\n")},
         "empty"},
        {"no such file",
         {QStringLiteral("--database"), url, QStringLiteral("--database-password-file"),
          folder.filePath(QStringLiteral("none"))},
         "cannot read"},
        {"a password twice",
         {QStringLiteral("--database"),
          QString(url).replace(QStringLiteral("tpassword@"), QStringLiteral("tpassword:x@")),
          QStringLiteral("--database-password-file"), file},
         "only"},
    };
    for (const auto& c : refused) {
        const QString printed = refusal(c.arguments);
        EXPECT_TRUE(printed.contains(QString::fromLatin1(c.says))) << c.what << ": " << printed.toStdString();
        // A refusal may name the file or the option, but must not print the password it read.
        EXPECT_FALSE(printed.contains(QStringLiteral("s3cret"))) << c.what;
    }
}

namespace {

struct Outcome {
    // Stays -1 when the program did not end normally, so a crash cannot pass for the exit code 1
    // that the tests expect of a refusal.
    int exitCode = -1;
    QString printed; // both channels
};

// The server run with the options and standard input given.
Outcome runServer(const QStringList& arguments, const QByteArray& input)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(BREVANT_SERVER_BIN), arguments);
    process.write(input);
    // Ends the standard input. Without it the case with empty input would wait for a line until
    // the timeout instead of reporting that there is no password.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

// The server run on a terminal of its own, typed at line by line after each
// prompt: what the terminal showed.
Outcome runOnTerminal(const QStringList& arguments, const QList<QByteArray>& lines)
{
    // O_NOCTTY keeps this terminal from becoming the test's own. grantpt and unlockpt have to
    // succeed before the other end can be opened.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return {};
    // ptsname returns a shared static buffer, so the name is copied before the child process needs
    // it.
    const QByteArray slave = ::ptsname(master);
    QProcess process;
    // Runs in the child between fork and exec, so it keeps to plain system calls. setsid comes
    // first, since a process has to lead a session without a terminal before it can take one; then
    // the terminal replaces the three standard channels.
    process.setChildProcessModifier([slave] {
        ::setsid();
        const int terminal = ::open(slave.constData(), O_RDWR);
        ::ioctl(terminal, TIOCSCTTY, 0);
        for (int fd = 0; fd < 3; ++fd)
            ::dup2(terminal, fd);
    });
    process.start(QStringLiteral(BREVANT_SERVER_BIN), arguments);
    QByteArray shown;
    // Waits up to ms for the first output, then reads on until 200 ms pass in silence, so a prompt
    // that arrives in pieces is taken whole.
    const auto readFor = [&](int ms) {
        pollfd waiting{master, POLLIN, 0};
        char buffer[4096];
        while (::poll(&waiting, 1, ms) == 1) {
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0)
                break;
            shown.append(buffer, got);
            ms = 200;
        }
    };
    for (const QByteArray& line : lines) {
        // Wait for the prompt before typing: a line written while the terminal still echoes would
        // appear in the output, and the test would report a password shown.
        readFor(5000);
        [[maybe_unused]] const ssize_t written = ::write(master, line.constData(), static_cast<size_t>(line.size()));
    }
    if (!process.waitForFinished(30000))
        process.kill();
    // Picks up what was printed between the last line typed and the end, such as the error
    // message.
    readFor(200);
    ::close(master);
    return {process.exitCode(), QString::fromUtf8(shown)};
}

} // namespace

TEST(FirstPassword, AnAccountMadeBeforePasswordsGetsOneFromTheCommandOnce)
{
    ServerProcess server;
    QString old;
    {
        // Opened in a block of its own, so this handle is released before the command works on the
        // same store.
        auto storage = server.storage();
        ASSERT_TRUE(storage);
        // As stores made before passwords hold them: a shown name, no sign-in name.
        old = storage->createUser(QStringLiteral("Old Timer"));
        // Two names that differ just in case and a trailing space. Asked for "TWIN", the command
        // finds both and has to refuse, as it cannot know which is meant.
        storage->createUser(QStringLiteral("Twin"));
        storage->createUser(QStringLiteral("twin "));
    }
    const QStringList store = server.arguments();
    const QByteArray password = ServerProcess::testPassword().toUtf8();
    const auto setPassword = [&](const QString& name, const QByteArray& input) {
        return runServer(QStringList{QStringLiteral("--set-password"), name} + store, input);
    };
    // The three cases for existing accounts must leave them without a password; the successful run
    // that follows shows this for Old Timer.
    const struct {
        const char* what;
        QString name;
        QByteArray input;
        const char* says;
    } refused[] = {
        {"no such account", QStringLiteral("Nobody"), password + "\n", "no account"},
        {"two of the name", QStringLiteral("TWIN"), password + "\n", "several"},
        {"a short password", QStringLiteral("old timer"), "short\n", "at least 8"},
        {"no password", QStringLiteral("old timer"), "", "no password"},
    };
    for (const auto& c : refused) {
        const Outcome run = setPassword(c.name, c.input);
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_TRUE(run.printed.contains(QString::fromLatin1(c.says))) << c.what << ": " << run.printed.toStdString();
    }

    const Outcome set = setPassword(QStringLiteral("old timer"), password + "\n");
    EXPECT_EQ(set.exitCode, 0) << set.printed.toStdString();
    EXPECT_FALSE(set.printed.contains(QString::fromUtf8(password)));
    // A second run is refused even with a valid password, so the command cannot be used to replace
    // one. The sign-in below checks that "another password" did not take effect.
    const Outcome again = setPassword(QStringLiteral("Old Timer"), "another password\n");
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.printed.contains(QStringLiteral("has a password already"))) << again.printed.toStdString();

    // The account signs in with it, as itself.
    ASSERT_TRUE(server.start());
    const HttpReply device = server.api("POST", QStringLiteral("device"), {}, QJsonObject{});
    const QString code = device.body.value(QStringLiteral("code")).toString();
    EXPECT_EQ(
        server.approveWith(code, "sign-in", QStringLiteral("Old Timer"), QStringLiteral("another password")).status,
        403);
    // The sign-in name was derived from the shown name and is compared without regard to case.
    ASSERT_EQ(server.approveWith(code, "sign-in", QStringLiteral("OLD TIMER"), ServerProcess::testPassword()).status,
              200);
    QThread::msleep(1050);
    const QString token = server.pollToken(device);
    // The same id as before: the command gave the old account a password and did not make a new
    // one of that name.
    EXPECT_EQ(server.userId(token), old);

    // On a terminal the password is asked for twice and never shown.
    const QList<QByteArray> typed{"typed password\n", "typed password\n"};
    const Outcome onTerminal =
        runOnTerminal(QStringList{QStringLiteral("--set-password"), QStringLiteral("twin")} + store, typed);
    EXPECT_EQ(onTerminal.exitCode, 1) << "still two of the name";
    {
        auto storage = server.storage();
        // Finds the account by its exact stored name, with the trailing space, since that is all
        // that tells it from "Twin". The result is a null string if there is none.
        const QString twin = [&] {
            for (const auto& user : storage->users()) {
                if (user.name == QStringLiteral("twin "))
                    return user.id;
            }
            return QString();
        }();
        // With one of the two renamed, "twin" fits a single account and the same command can now
        // succeed.
        ASSERT_TRUE(storage->renameUser(twin, QStringLiteral("Twin Two")));
    }
    const Outcome typedIn =
        runOnTerminal(QStringList{QStringLiteral("--set-password"), QStringLiteral("twin")} + store, typed);
    EXPECT_EQ(typedIn.exitCode, 0) << typedIn.printed.toStdString();
    EXPECT_TRUE(typedIn.printed.contains(QStringLiteral("password"))) << "the prompts";
    // A terminal normally echoes what is typed, so its absence shows that the command turned the
    // echo off for both prompts.
    EXPECT_FALSE(typedIn.printed.contains(QStringLiteral("typed password"))) << typedIn.printed.toStdString();
    // Twin Two has no password yet, so the refusal comes from the two lines not matching.
    const Outcome differing =
        runOnTerminal(QStringList{QStringLiteral("--set-password"), QStringLiteral("twin two")} + store,
                      {"first password\n", "second password\n"});
    EXPECT_EQ(differing.exitCode, 1);
    EXPECT_TRUE(differing.printed.contains(QStringLiteral("differ"))) << differing.printed.toStdString();
}
