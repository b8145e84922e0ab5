// What the operator gives the server when starting it: where the database's
// password comes from.
#include "ServerProcess.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A file of that text, with those permissions.
QString writeFile(const QTemporaryDir& folder, const QString& name, const QByteArray& text,
                  QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(text);
    file.close();
    file.setPermissions(permissions);
    return path;
}

// Runs a server that is expected to refuse to start: what it printed.
QString refusal(const QStringList& arguments)
{
    QProcess server;
    server.start(QStringLiteral(BREVANT_SERVER_BIN),
                 QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} + arguments);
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
    if (testDatabase() != Database::PostgreSQL)
        GTEST_SKIP() << "only a PostgreSQL role has a password";
    const QString password = QStringLiteral("it's a s3cret: @/%20?");
    const QString url = TestCluster::instance().urlWithPassword(QStringLiteral("tpassword"), password);
    ASSERT_FALSE(url.isEmpty());
    QTemporaryDir folder;
    const QString file = writeFile(folder, QStringLiteral("password"), password.toUtf8() + "\n");

    {
        ServerProcess server;
        server.setDatabaseUrl(url);
        server.setExtraArguments({QStringLiteral("--database-password-file"), file});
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
        ServerProcess server;
        server.setDatabaseUrl(url);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PGPASSFILE"), pgpass);
        server.setEnvironment(environment);
        ASSERT_TRUE(server.start());
        EXPECT_FALSE(server.signIn(QStringLiteral("Bob")).isEmpty());
    }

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
        EXPECT_FALSE(printed.contains(QStringLiteral("s3cret"))) << c.what;
    }
}
