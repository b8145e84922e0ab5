#pragma once
// The workspace's storage on a thread of its own: every use of the database runs
// there, one after another in the order posted, so no socket or document waits on
// the disk in the thread that serves it.
#include "server/Storage.h"

#include <QThread>
#include <functional>
#include <memory>

namespace brevant::server {

class DatabaseThread {
public:
    // Opens the storage on its thread; null with *error set when it cannot.
    static std::unique_ptr<DatabaseThread> open(const QString& dataDir, const QString& databaseUrl, QString* error);
    ~DatabaseThread();
    DatabaseThread(const DatabaseThread&) = delete;
    DatabaseThread& operator=(const DatabaseThread&) = delete;

    // Runs the work on the database thread after what was posted before. Safe
    // from any thread.
    void post(std::function<void(Storage&)> work);
    // Waits until everything posted so far has run.
    void drain();
    // The storage itself, for code that runs only in posted work.
    Storage& storage() { return *m_storage; }

private:
    DatabaseThread() = default;

    QThread m_thread;
    QObject* m_context = nullptr;
    std::unique_ptr<Storage> m_storage;
};

} // namespace brevant::server
