/*
 * Confines a Storage to one thread by sending each use of it as a queued call to a context object
 * that lives there. open() and the destructor block until that thread has created or destroyed the
 * storage, post() returns at once, and drain() waits for the work queued before it.
 */
#include "server/DatabaseThread.h"

namespace brevant::server {

std::unique_ptr<DatabaseThread> DatabaseThread::open(const QString& dataDir, const QString& databaseUrl, QString* error)
{
    std::unique_ptr<DatabaseThread> database(new DatabaseThread);
    database->m_thread.setObjectName(QStringLiteral("database"));
    database->m_thread.start();
    database->m_context = new QObject;
    database->m_context->moveToThread(&database->m_thread);
    // A database connection may only be used by the thread that opened it.
    DatabaseThread* raw = database.get();
    QMetaObject::invokeMethod(
        database->m_context,
        [raw, dataDir, databaseUrl, error] { raw->m_storage = Storage::open(dataDir, databaseUrl, error); },
        Qt::BlockingQueuedConnection);
    // Returning here runs the destructor, which still finds the context and the running thread it
    // needs to shut down.
    if (!database->m_storage)
        return nullptr;
    return database;
}

DatabaseThread::~DatabaseThread()
{
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            m_storage.reset();
            delete m_context;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void DatabaseThread::post(std::function<void(Storage&)> work)
{
    QMetaObject::invokeMethod(
        m_context, [this, work = std::move(work)] { work(*m_storage); }, Qt::QueuedConnection);
}

void DatabaseThread::drain()
{
    QMetaObject::invokeMethod(
        m_context, [] {}, Qt::BlockingQueuedConnection);
}

} // namespace brevant::server
