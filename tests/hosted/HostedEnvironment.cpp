#include "HostedEnvironment.h"

#include "core/Resource.h"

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

ServerProcess* g_server = nullptr;

class Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        server_ = std::make_unique<ServerProcess>();
        ASSERT_TRUE(server_->start()) << "brevant-server did not start";
        g_server = server_.get();
        const QJsonObject config{{QStringLiteral("servers"),
                                  QJsonArray{server_->base(), otherBase1(), otherBase2()}}};
        // The engine and the other resources as installed, beside the test configuration.
        const QDir installed(brevant::Resource::folder());
        for (const QString& name : installed.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (name != QStringLiteral("hosted-servers.json"))
                QFile::link(installed.filePath(name), resources_.filePath(name));
        }
        QFile file(resources_.filePath(QStringLiteral("hosted-servers.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(config).toJson());
        file.close();
        brevant::Resource::overrideFolder(resources_.path());
    }
    void TearDown() override
    {
        g_server = nullptr;
        server_.reset();
    }

private:
    QTemporaryDir resources_;
    std::unique_ptr<ServerProcess> server_;
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new Environment);

} // namespace

ServerProcess& server()
{
    return *g_server;
}

QString otherBase1()
{
    return QStringLiteral("https://one.example.test/brevant/");
}

QString otherBase2()
{
    return QStringLiteral("https://two.example.test/brevant/");
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

} // namespace hosted_test
