#include "hosted/ReplicaCache.h"

#include "core/SerialQueue.h"
#include "hosted/SharedLaunch.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevant::ReplicaCache {

namespace {

// The cache holds a document base (at most a snapshot's 32 MiB) and the edit queues
// around it; a file far beyond that is not one this client wrote.
constexpr qint64 kMaxFileBytes = 128LL * 1024 * 1024;

QString dataFolder() { return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation); }

// Creates each missing folder of the path with 0700 (whatever the umask); folders
// that exist keep their permissions.
bool makeFolders(const QString& folder)
{
    const QString absolute = QDir::cleanPath(QDir(folder).absolutePath());
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        struct stat info { };
        if (::stat(native.constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return false;
            continue;
        }
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (::chmod(native.constData(), 0700) != 0)
            return false;
    }
    return true;
}

bool writeAll(int fd, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += written;
    }
    return true;
}

} // namespace

QString file(const QString& accountID, const QString& serverAndDocument)
{
    // The web application's base is the second configured one; its documents share
    // the first base's files.
    QString text = serverAndDocument;
    const QStringList bases = SharedLaunch::servers();
    if (bases.size() > 1 && text.startsWith(bases.at(1)))
        text = bases.first() + text.mid(bases.at(1).size());
    const QByteArray digest =
        QCryptographicHash::hash((accountID + QLatin1Char('/') + text).toUtf8(), QCryptographicHash::Sha256);
    return dataFolder() + QStringLiteral("/Brevant/Hosted/") + QString::fromLatin1(digest.toHex())
           + QStringLiteral(".json");
}

QString labFile() { return dataFolder() + QStringLiteral("/Brevant/LiveExperiment/queue.json"); }

SerialQueue& queue()
{
    static SerialQueue disk(QStringLiteral("com.brevant.live-cache"));
    return disk;
}

bool write(const QString& path, const QByteArray& bytes) { return write(path, {QByteArrayView(bytes)}); }

bool write(const QString& path, std::initializer_list<QByteArrayView> parts)
{
    return write(path, std::span<const QByteArrayView>(parts.begin(), parts.size()));
}

bool write(const QString& path, std::span<const QByteArrayView> parts)
{
    const QFileInfo target(path);
    if (!makeFolders(target.absolutePath()))
        return false;
    // The new file is private from its first byte: created 0600 beside the target,
    // then renamed over it, so a reader sees the old state or the new one.
    const QString temporary = target.absolutePath() + QStringLiteral("/.") + QUuid::createUuid().toString(QUuid::Id128)
                              + QStringLiteral(".tmp");
    const QByteArray temporaryName = QFile::encodeName(temporary);
    const int fd = ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0600) == 0;
    for (QByteArrayView part : parts)
        ok = ok && writeAll(fd, part);
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(temporaryName.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) == 0;
    if (!ok)
        ::unlink(temporaryName.constData());
    return ok;
}

std::optional<QByteArray> read(const QString& path)
{
    // Only a regular file of bounded size that this path itself names: a link, a pipe or
    // a device in its place would stall the start or fill the memory.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxFileBytes)
        return std::nullopt;
    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        done += got;
    }
    // A file that grew while being read is not taken half.
    char more = 0;
    ssize_t extra = 0;
    do
        extra = ::read(fd, &more, 1);
    while (extra < 0 && errno == EINTR);
    if (extra != 0)
        return std::nullopt;
    bytes.truncate(done);
    return bytes;
}

bool present(const QString& path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<QString> setAside(const QString& path)
{
    const QFileInfo info(path);
    const QString stem = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".damaged-")
                         + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QByteArray from = QFile::encodeName(info.absoluteFilePath());
    for (int n = 0; n < 100; ++n) {
        const QString target = stem + (n ? QStringLiteral("-%1").arg(n) : QString()) + QStringLiteral(".json");
        const QByteArray to = QFile::encodeName(target);
        // An earlier copy kept under the same name is never replaced.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return target;
        if (errno == EEXIST)
            continue;
        // A file system without that kind of rename: a second name, then the first goes.
        if (errno != EINVAL)
            return std::nullopt;
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return target;
        }
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

void clearAccount(const QString& accountID, const QStringList& documents)
{
    QStringList paths;
    for (const QString& base : SharedLaunch::servers())
        for (const QString& document : documents)
            paths.append(file(accountID, base + document));
    queue().sync([paths] {
        for (const QString& path : paths) {
            QFile::remove(path);
            const QFileInfo info(path);
            QDir folder = info.absoluteDir();
            const QStringList kept = folder.entryList({info.completeBaseName() + QStringLiteral(".damaged-*.json")},
                                                      QDir::Files | QDir::Hidden | QDir::System);
            for (const QString& name : kept)
                folder.remove(name);
        }
    });
}

} // namespace brevant::ReplicaCache
