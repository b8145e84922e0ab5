// The loopback sign-in file: any bytes as the stored file, then a read, an add, a read
// and an erase through the file store, as sign-in does. A damaged file never crashes or
// hands out a token it does not hold, and a token added is read back until erased.
#include "hosted/CollaborationKeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

QTemporaryDir* folder = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Kept to the end of the process, as libFuzzer leaves through exit().
    new QCoreApplication(*argc, *argv);
    folder = new QTemporaryDir;
    QFile::setPermissions(folder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = QDir(folder->path()).filePath(QStringLiteral("loopback.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    FileCredentialStore store(path);
    const QString account = QStringLiteral("http://127.0.0.1:1/brevant/session");
    store.read(account);
    const QByteArray token("token-for-the-fuzzer");
    if (store.add(account, token) == CredentialStore::Status::success) {
        const CredentialStore::Read read = store.read(account);
        if (read.status != CredentialStore::Status::success || read.value != token)
            std::abort();
        if (store.erase(account) != CredentialStore::Status::success)
            std::abort();
        if (store.read(account).status == CredentialStore::Status::success)
            std::abort();
    }
    return 0;
}
