// Desktop integration: the launch script on a fresh home (running this tree's build), the launcher entry and the
// document type.
#include "app/BrevantApp.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Root of the source tree, fixed when the test is built, so the scripts and desktop files are
// found whatever directory the test runs in.
const QString kSource = QStringLiteral(BREVANT_SOURCE_DIR);

// Listening without a port number lets the system pick a free one. The probe closes when the
// function returns, which leaves the port open for the server to bind.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// A file that is missing or cannot be opened reads as an empty string, so callers see a failed
// expectation or a failed number conversion, not an error of their own.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(Launch, RunScriptOpensTheWindowOnTheLocalWorkspace)
{
    QTemporaryDir home;
    // Chosen before the environment is filled, because the same number goes into
    // BREVANT_SERVER_PORT and into the address expected in the script's output.
    const int port = freePort();
    const QString base = QStringLiteral("http://127.0.0.1:%1/brevant/").arg(port);
    const QString data = home.filePath(QStringLiteral("data"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The home and the three XDG directories all lie inside the temporary one, so the run finds no
    // earlier state and leaves the user's own data alone.
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("BREVANT_SERVER_PORT"), QString::number(port));
    environment.insert(QStringLiteral("BREVANT_BUILD_DIR"), QStringLiteral(BREVANT_BUILD_DIR));
    // The executables of this tree as they are: a build tool the script calls fails the run.
    environment.insert(QStringLiteral("BREVANT_PREBUILT"), QStringLiteral("1"));
    const QString tools = home.filePath(QStringLiteral("tools"));
    ASSERT_TRUE(QDir().mkpath(tools));
    // Each fake tool prints its path and arguments to the error stream and exits with 97. That
    // text reaches the test log through the exit code assertion below.
    for (const char* tool : {"cmake", "ninja", "apt-get"}) {
        QFile fake(tools + QLatin1Char('/') + QLatin1String(tool));
        ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
        fake.write("#!/bin/sh\necho \"the launch rebuilt or set up its tree: $0 $*\" >&2\nexit 97\n");
        fake.close();
        // Without the execute bit the search along PATH would pass over the fake and go on to the
        // real tool.
        fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // The fakes come first and so win the search; the rest of the old PATH stays for the other
    // commands the script needs.
    environment.insert(QStringLiteral("PATH"), tools + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
    // Qt's offscreen platform draws without a display, so the test also runs where no desktop
    // session exists.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The environment starts as a copy of the caller's, so a value set there would otherwise reach
    // the script.
    environment.remove(QStringLiteral("BREVANT_SERVER"));

    // The server the script leaves running goes with the test.
    const QString pidfile = data + QStringLiteral("/Brevant/Server/server.pid");
    // Runs on each way out, a failed ASSERT included, since that returns from the test. It is
    // declared after the temporary home and so runs before the home, and the pidfile in it, is
    // deleted.
    const auto stopServer = qScopeGuard([&] {
        bool ok = false;
        // The first line holds the process id. Empty text leaves ok false, and the check for a
        // positive number matters because kill() takes zero and negative values as process groups.
        const int pid = readAll(pidfile).section(u'\n', 0, 0).toInt(&ok);
        if (ok && pid > 0)
            ::kill(pid, SIGTERM);
    });

    QProcess run;
    run.setProcessEnvironment(environment);
    // Kept apart because the expectations read standard output alone; the error text is added to
    // the message when the exit code is wrong.
    run.setProcessChannelMode(QProcess::SeparateChannels);
    run.start(kSource + QStringLiteral("/scripts/run"), {QStringLiteral("--quit-after-first-frame")});
    ASSERT_TRUE(run.waitForStarted());
    // Five minutes, against a default of 30 seconds for this call.
    ASSERT_TRUE(run.waitForFinished(300000)) << "the application did not show its window";
    const QString out = QString::fromUtf8(run.readAllStandardOutput());
    ASSERT_EQ(run.exitCode(), 0) << qPrintable(out) << qPrintable(QString::fromUtf8(run.readAllStandardError()));
    EXPECT_TRUE(out.contains(QStringLiteral("Started the local workspace server at ") + base)) << qPrintable(out);
    EXPECT_TRUE(out.contains(QStringLiteral("first frame: Sign In — Vesk on workspace ") + base)) << qPrintable(out);

    // The workspace the window names is the server that answers there.
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(base + QStringLiteral("api/session"))));
    // Attached before the event loop runs again, so the signal cannot arrive unseen.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    ASSERT_TRUE(finished.wait(10000));
    // A refused connection would carry no status and convert to 0, so 401 shows that an HTTP
    // server answered and asked for a session.
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401) << "asked without a session";
    reply->deleteLater();
}

TEST(Launch, DesktopEntryOpensDocumentsAndLinks)
{
    const QString entry = kSource + QStringLiteral("/desktop/brevant.desktop");
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {entry});
    // Also false when the validator could not be started, so the test needs that tool installed.
    ASSERT_TRUE(validate.waitForFinished());
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().constData();

    QStringList types;
    QString exec;
    QString icon;
    for (const QString& line : readAll(entry).split(u'\n')) {
        // The numbers passed to mid() are the lengths of the keys with their equals sign. A
        // closing semicolon in the list would give an empty last part, which is skipped.
        if (line.startsWith(u"MimeType="))
            types = line.mid(9).split(u';', Qt::SkipEmptyParts);
        else if (line.startsWith(u"Exec="))
            exec = line.mid(5);
        else if (line.startsWith(u"Icon="))
            icon = line.mid(5);
    }
    EXPECT_TRUE(types.contains(QStringLiteral("x-scheme-handler/brevant")));
    EXPECT_TRUE(types.contains(QStringLiteral("application/x-brevant-document")));
    // %u hands over a single file or link, which fits the command line: StartOptions reports an
    // error for two.
    EXPECT_EQ(exec, QStringLiteral("brevant %u"));
    EXPECT_TRUE(QFile::exists(kSource + QStringLiteral("/resources/") + icon + QStringLiteral(".svg")))
        << "the icon that the application shows and installs";
}

// What the launcher and the file manager show names the product as its windows do.
TEST(Launch, DesktopTextsNameTheProductAsTheApplicationDoes)
{
    QStringList shown;
    for (const QString& line : readAll(kSource + QStringLiteral("/desktop/brevant.desktop")).split(u'\n')) {
        // A line is matched from its start, so "GenericName=" is not taken for "Name=" as well.
        // The whole line is kept, key included, which is why "Name=Vesk" is expected below.
        for (const char* key : {"Name=", "GenericName=", "Comment=", "Keywords="})
            if (line.startsWith(QLatin1String(key)))
                shown.append(line);
    }
    const QRegularExpression comment(QStringLiteral("<comment>([^<]*)</comment>"));
    for (const QRegularExpressionMatch& match :
         comment.globalMatch(readAll(kSource + QStringLiteral("/desktop/brevant-mime.xml"))))
        shown.append(match.captured(1));
    EXPECT_TRUE(shown.contains(QStringLiteral("Name=Vesk"))) << shown.join(u'\n').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Vesk document"))) << shown.join(u'\n').toStdString();
    // The comparison is case-sensitive: a lower-case "brevant" would pass.
    for (const QString& text : shown)
        EXPECT_FALSE(text.contains(QLatin1String("Brevant"))) << text.toStdString();
}

TEST(Launch, DocumentTypeIsAKindOfJSONNamedByItsExtension)
{
    QTemporaryDir mime;
    // update-mime-database reads the packages directory below the path it is given, so a private
    // copy leaves the system's own database untouched.
    QDir(mime.path()).mkpath(QStringLiteral("packages"));
    ASSERT_TRUE(QFile::copy(kSource + QStringLiteral("/desktop/brevant-mime.xml"),
                            mime.filePath(QStringLiteral("packages/brevant.xml"))));
    QProcess update;
    update.start(QStringLiteral("update-mime-database"), {mime.path()});
    ASSERT_TRUE(update.waitForFinished());
    ASSERT_EQ(update.exitCode(), 0) << update.readAllStandardError().constData();
    // Lines of globs2 begin with a weight, as in "50:type:pattern"; the search leaves that number
    // open.
    EXPECT_TRUE(readAll(mime.filePath(QStringLiteral("globs2")))
                    .contains(QStringLiteral("application/x-brevant-document:*.brevant")));
    EXPECT_TRUE(readAll(mime.filePath(QStringLiteral("subclasses")))
                    .contains(QStringLiteral("application/x-brevant-document application/json")));
}

TEST(Launch, CommandLineNamesOneDocumentOrLink)
{
    using brevant::StartOptions;
    // Puts the program name first, as in a real argument list, so parse({}) stands for a start
    // without arguments.
    const auto parse = [](std::initializer_list<const char*> arguments) {
        QStringList list{QStringLiteral("brevant")};
        for (const char* argument : arguments)
            list.append(QString::fromUtf8(argument));
        return StartOptions::parse(list);
    };
    EXPECT_FALSE(parse({}).file);
    EXPECT_EQ(parse({"poster.brevant"}).file, std::optional<QString>(QStringLiteral("poster.brevant")));
    // A file URL becomes a local path, with %20 decoded to a blank.
    EXPECT_EQ(parse({"file:///tmp/a%20b.brevant"}).file, std::optional<QString>(QStringLiteral("/tmp/a b.brevant")));
    const StartOptions link = parse({"brevant://open?doc=1"});
    EXPECT_FALSE(link.file);
    EXPECT_EQ(link.link, std::optional<QString>(QStringLiteral("brevant://open?doc=1")));
    EXPECT_TRUE(parse({"--quit-after-first-frame"}).quitAfterFirstFrame);
    EXPECT_TRUE(parse({"--frobnicate"}).error);
    EXPECT_TRUE(parse({"a.brevant", "b.brevant"}).error);
}
