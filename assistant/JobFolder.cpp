/*
 * Gives each job a private folder in the temporary directory and clears away folders whose owner
 * is gone. The constructor creates and locks the folder, and the open descriptor m_fd keeps that
 * lock until the destructor. removeStale() takes the lock as the sign of a live owner and skips a
 * folder it cannot lock at once. Files are created and opened relative to m_fd, so they stay in
 * the locked folder even if its path is renamed.
 */
#include "assistant/JobFolder.h"

#include "assistant/AssistantTool.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <vector>

namespace brevant {

namespace {

// Removes everything inside the open folder, descending into sub-folders without
// ever following a link. Failures are ignored: what cannot go stays.
void removeContents(int folder)
{
    // closedir() closes the descriptor it was given, so it gets a duplicate and folder stays
    // usable for the unlinkat() calls below. Both share one read position, so a second listing of
    // the same descriptor would start at the end.
    const int listing = ::dup(folder);
    if (listing < 0)
        return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    std::vector<QByteArray> names;
    while (dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    for (const QByteArray& name : names) {
        // Without a flag unlinkat() removes files and links themselves but fails on a folder, so
        // just the entries that fail here are tried as folders.
        if (::unlinkat(folder, name.constData(), 0) == 0)
            continue;
        UniqueFd sub(::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub.valid())
            continue;
        removeContents(sub.get());
        ::unlinkat(folder, name.constData(), AT_REMOVEDIR);
    }
}

} // namespace

QString JobFolder::writeFailure() { return QStringLiteral("The assistant’s job files couldn’t be written."); }

QString JobFolder::readFailure() { return QStringLiteral("The assistant’s answer couldn’t be read."); }

JobFolder::JobFolder()
{
    // An unusable temporary directory reads as empty: never fall back to "/".
    const QString temp = QDir::tempPath();
    if (temp.isEmpty())
        throw AssistantToolError(writeFailure());
    // Another process may take a folder for stale in the instant between its
    // creation and its lock; such a folder is gone by then, and a new one is made.
    for (int attempt = 0; attempt < 3 && !m_fd.valid(); ++attempt) {
        m_path = temp + QStringLiteral("/Vesk-AI-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QByteArray encoded = QFile::encodeName(m_path);
        // mkdir fails when the name exists, so nothing planted in advance is ever used.
        if (::mkdir(encoded.constData(), 0700) != 0)
            throw AssistantToolError(writeFailure());
        m_fd.reset(::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info { };
        if (!m_fd.valid() || ::flock(m_fd.get(), LOCK_EX) != 0 || ::fstat(m_fd.get(), &info) != 0
            || info.st_uid != ::geteuid() || ::fchmod(m_fd.get(), 0700) != 0) {
            m_fd.reset();
            ::rmdir(encoded.constData());
            throw AssistantToolError(writeFailure());
        }
        // removeStale() deletes while holding the lock, so a count of zero after flock() tells
        // that the folder was removed first. Dropping the descriptor starts another attempt with a
        // new name; after three the constructor throws.
        if (info.st_nlink == 0)
            m_fd.reset();
    }
    if (!m_fd.valid())
        throw AssistantToolError(writeFailure());
}

void JobFolder::removeStale()
{
    const QString temp = QDir::tempPath();
    if (temp.isEmpty())
        return;
    const UniqueFd folder(::open(QFile::encodeName(temp).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return;
    const int listing = ::dup(folder.get());
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return;
    }
    std::vector<QByteArray> names;
    while (dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        // The 8 characters of the prefix are cut off, and the rest must be a UUID in upper case,
        // as the constructor writes it. A folder named Vesk-AI-notes therefore stays untouched.
        if (name.startsWith("Vesk-AI-") && !QUuid::fromString(QLatin1StringView(name.mid(8))).isNull()
            && name.mid(8) == name.mid(8).toUpper())
            names.push_back(name);
    }
    ::closedir(dir);
    for (const QByteArray& name : names) {
        UniqueFd job(::openat(folder.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info { };
        // A live holder keeps its lock; a killed one's lock went with it.
        if (!job.valid() || ::fstat(job.get(), &info) != 0 || info.st_uid != ::geteuid()
            || ::flock(job.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // job holds the lock until the end of this pass, so a constructor waiting for it wakes
        // after the removal.
        removeContents(job.get());
        ::unlinkat(folder.get(), name.constData(), AT_REMOVEDIR);
    }
}

JobFolder::~JobFolder()
{
    if (!m_fd.valid())
        return;
    // rmdir() takes only an empty folder, so the contents go first.
    removeContents(m_fd.get());
    m_fd.reset();
    ::rmdir(QFile::encodeName(m_path).constData());
}

QString JobFolder::filePath(const char* name) const { return m_path + u'/' + QString::fromUtf8(name); }

UniqueFd JobFolder::create(const char* name) const
{
    UniqueFd file(::openat(m_fd.get(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid())
        throw AssistantToolError(writeFailure());
    return file;
}

void JobFolder::write(const char* name, const QByteArray& bytes) const
{
    const UniqueFd file = create(name);
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // write() may take fewer bytes than asked: if 4 of 10 are written, the next pass sends the
        // remaining 6 from data + 4.
        const ssize_t written = ::write(file.get(), data, std::size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw AssistantToolError(writeFailure());
        data += written;
        left -= written;
    }
}

UniqueFd JobFolder::openForReading(const char* name) const
{
    UniqueFd file(::openat(m_fd.get(), name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info { };
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        throw AssistantToolError(writeFailure());
    return file;
}

std::optional<QByteArray> JobFolder::readLimited(const char* name, qint64 limit) const
{
    // Non-blocking open so that a FIFO left in place of the answer cannot stall us.
    UniqueFd file(::openat(m_fd.get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info { };
    // The limit is inclusive: with 100, a file of 100 bytes is read and one of 101 gives nullopt,
    // as does a missing name or anything but a regular file.
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > limit)
        return std::nullopt;
    QByteArray bytes;
    // The buffer keeps the size seen by fstat(), so a file that grows meanwhile cannot exceed the
    // limit. One that shrinks from 100 to 60 bytes ends the loop at got == 0 and is truncated to
    // 60.
    bytes.resize(qsizetype(info.st_size));
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(file.get(), bytes.data() + filled, std::size_t(bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw AssistantToolError(readFailure());
        if (got == 0)
            break;
        filled += got;
    }
    bytes.truncate(filled);
    return bytes;
}

} // namespace brevant
