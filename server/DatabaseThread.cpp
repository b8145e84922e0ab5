#include "server/DatabaseThread.h"

namespace brevant::server {

std::unique_ptr<DatabaseThread> DatabaseThread::open(const QString& dataDir, const QString& databaseUrl, QString* error)
{
    std::unique_ptr<DatabaseThread> database(new DatabaseThread);
    database->thread_.setObjectName(QStringLiteral("database"));
    database->thread_.start();
    database->context_ = new QObject;
    database->context_->moveToThread(&database->thread_);
    // A database connection may only be used by the thread that opened it.
    DatabaseThread* raw = database.get();
    QMetaObject::invokeMethod(
        database->context_,
        [raw, dataDir, databaseUrl, error] { raw->storage_ = Storage::open(dataDir, databaseUrl, error); },
        Qt::BlockingQueuedConnection);
    if (!database->storage_)
        return nullptr;
    return database;
}

DatabaseThread::~DatabaseThread()
{
    QMetaObject::invokeMethod(
        context_,
        [this] {
            storage_.reset();
            delete context_;
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void DatabaseThread::post(std::function<void(Storage&)> work)
{
    QMetaObject::invokeMethod(
        context_, [this, work = std::move(work)] { work(*storage_); }, Qt::QueuedConnection);
}

void DatabaseThread::drain()
{
    QMetaObject::invokeMethod(
        context_, [] {}, Qt::BlockingQueuedConnection);
}

} // namespace brevant::server
