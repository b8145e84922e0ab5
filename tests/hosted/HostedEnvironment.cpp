/*
 * Starts one real server process for the whole test program and gives the tests helpers to reach
 * it. A global GoogleTest environment writes a mail program, starts the server with it, and points
 * the resource folder at a copy whose server list names the running server. After that server()
 * hands out the process, and the helpers use it to sign in, share documents and build workspaces.
 * The server and its folders are shared by all tests, so accounts and documents made by one test
 * stay for the next. Waiting is done by spinning the Qt event loop.
 */
#include "HostedEnvironment.h"

#include "core/BrevantError.h"
#include "core/Resource.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/SharedLaunch.h"
#include "hosted/WorkspaceModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace hosted_test {
namespace {

// Points to the process owned by the environment. It is set between that object's SetUp and
// TearDown and null otherwise, so server() must not be called from static initialisers.
ServerProcess* g_server = nullptr;
QString g_mailFolder;

class Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_server = std::make_unique<ServerProcess>();
        const QString mail = m_mail.filePath(QStringLiteral("sendmail"));
        QFile program(mail);
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\ndir=$(dirname \"$0\")\ncat > \"$dir/message\"\n"
                      "exit \"$(cat \"$dir/status\" 2>/dev/null || echo 0)\"\n");
        // Closed before the server starts, so the script is written out in full by the time it can
        // be run.
        program.close();
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_server->setExtraArguments({QStringLiteral("--mail-command"), mail});
        g_mailFolder = m_mail.path();
        ASSERT_TRUE(m_server->start()) << "brevant-server did not start";
        g_server = m_server.get();
        // Built after the start, when the base of the running server is known. It goes first in
        // the list, ahead of the two others.
        const QJsonObject config{{QStringLiteral("servers"), QJsonArray{m_server->base(), otherBase1(), otherBase2()}}};
        // The engine's scripts stay those of the build; only the server list differs.
        const QDir built(QCoreApplication::applicationDirPath() + QStringLiteral("/resources"));
        // The override replaces the whole folder, so everything else in it is linked to the built
        // resources.
        for (const QString& name : built.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (name != QLatin1String("hosted-servers.json"))
                QFile::link(built.filePath(name), m_resources.filePath(name));
        }
        QFile file(m_resources.filePath(QStringLiteral("hosted-servers.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(config).toJson());
        file.close();
        brevant::Resource::overrideFolder(m_resources.path());
    }
    void TearDown() override
    {
        g_server = nullptr;
        m_server.reset();
    }

private:
    QTemporaryDir m_resources;
    QTemporaryDir m_mail;
    std::unique_ptr<ServerProcess> m_server;
};

// The initialiser runs before main, which registers the environment in time. GoogleTest takes
// ownership of the object and deletes it.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new Environment);

} // namespace

ServerProcess& server() { return *g_server; }

QString mailFolder() { return g_mailFolder; }

QString otherBase1() { return QStringLiteral("https://one.example.test/brevant/"); }

QString otherBase2() { return QStringLiteral("https://two.example.test/brevant/"); }

QString failureOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const brevant::BrevantError& e) {
        return e.message();
    }
    return {};
}

std::unique_ptr<brevant::WorkspaceModel> signedInWorkspace(const QString& name)
{
    using namespace brevant;
    const QString base = server().base();
    const QString account = base + QStringLiteral("session");
    CollaborationKeys::set(server().signIn(name), account);
    // The functions capture the account and base by value, because the workspace outlives this
    // call. The token is read from the store each time it is needed, so a removed one is noticed.
    auto workspace = std::make_unique<WorkspaceModel>(
        [account] { return CollaborationKeys::get(account); }, [account] { CollaborationKeys::remove(account); },
        [base](QString path, QString method, QString token, std::optional<QJsonObject> body,
               std::shared_ptr<Cancellation> cancellation) {
            return CollaborationAPI::request(base, std::move(path), std::move(method), std::move(token),
                                             std::move(body), std::move(cancellation));
        },
        base);
    await(workspace->refresh());
    return workspace;
}

int claimThroughLink(const QString& document, const QString& ownerToken, const QString& memberToken,
                     const QString& role)
{
    const HttpReply link = server().api("POST", QStringLiteral("documents/%1/invites").arg(document), ownerToken,
                                        QJsonObject{{QStringLiteral("role"), role}});
    // The invite's reply holds a link, and the claim needs the key inside it, so the link is
    // parsed first.
    const QString key = brevant::SharedLaunch::parse(link.body.value(QStringLiteral("url")).toString()).key;
    return server()
        .api("POST", QStringLiteral("documents/%1/claim").arg(document), memberToken,
             QJsonObject{{QStringLiteral("key"), key}})
        .status;
}

QString writeFile(const QString& folder, const QString& name, const QByteArray& contents)
{
    QFile file(QDir(folder).filePath(name));
    // Not a fatal check, as those need a function that returns nothing. The file is closed, and so
    // written out, when it goes out of scope.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
    return file.fileName();
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    // Asked once more, so a condition met in the last turn before the time ran out still counts.
    return done();
}

} // namespace hosted_test
