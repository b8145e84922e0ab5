/*
 * Carries property list messages over a stream socket as frames, a 4-byte big-endian length and
 * then that many bytes, and checks the process at the other end. receive() and send() move raw
 * payloads through the helpers that repeat short reads and writes; encode() and the decode methods
 * turn calls and replies into payloads and back through PropertyList. PeerCheck compares processes
 * with files by device and inode, not by name.
 */
#include "assistant/ServiceConnection.h"

#include "assistant/PropertyList.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevant {

namespace {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

enum class Read { done, ended, timedOut };

// Waits until the socket has something to read or the deadline has passed.
bool readableBefore(int fd, const Deadline& deadline)
{
    if (!deadline)
        return true;
    for (;;) {
        // Rounded up, so that 0.4 ms left waits 1 ms; rounding down would give 0 and report a
        // timeout too early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd watch{fd, POLLIN, 0};
        // The wait is cut to 60 seconds so that it fits poll's int; when it runs out, the loop
        // works out the time left again.
        const int ready = ::poll(&watch, 1, int(std::min<qint64>(left.count(), 60'000)));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return true; // the read reports the failure
    }
}

// Reads exactly `length` bytes.
Read readFully(int fd, char* into, qsizetype length, const Deadline& deadline = std::nullopt)
{
    while (length > 0) {
        if (!readableBefore(fd, deadline))
            return Read::timedOut;
        const ssize_t got = ::recv(fd, into, std::size_t(length), 0);
        if (got < 0 && errno == EINTR)
            continue;
        // Both a close by the peer (0) and an error count as the end, even when part of the bytes
        // has arrived.
        if (got <= 0)
            return Read::ended;
        into += got;
        length -= got;
    }
    return Read::done;
}

// Reads through a fixed buffer, so the memory used does not grow with the length the peer
// announced.
Read discard(int fd, qsizetype length, const Deadline& deadline)
{
    char buffer[65536];
    while (length > 0) {
        const qsizetype chunk = std::min<qsizetype>(length, qsizetype(sizeof buffer));
        if (const Read read = readFully(fd, buffer, chunk, deadline); read != Read::done)
            return read;
        length -= chunk;
    }
    return Read::done;
}

ServiceConnection::Received received(Read read)
{
    return read == Read::timedOut ? ServiceConnection::Received::timedOut : ServiceConnection::Received::closed;
}

bool writeFully(int fd, const char* from, qsizetype length)
{
    while (length > 0) {
        // MSG_NOSIGNAL makes a closed peer show up as an error here instead of raising SIGPIPE,
        // which ends the process by default.
        const ssize_t sent = ::send(fd, from, std::size_t(length), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        from += sent;
        length -= sent;
    }
    return true;
}

// The inode number is unique just within one device, so both must match.
bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// stat follows the /proc link to the file being executed. It fails when the process is gone or its
// link may not be read.
bool statProcessExecutable(pid_t pid, struct stat* info)
{
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    return ::stat(link.constData(), info) == 0;
}

} // namespace

// One deadline covers header and payload together. After a timeout part of a frame may already
// have been read, so the next bytes need not be a header.
ServiceConnection::Received ServiceConnection::receive(QByteArray& payload, qsizetype limit,
                                                       std::optional<std::chrono::steady_clock::time_point> deadline)
{
    payload.clear();
    uchar header[4];
    if (const Read read = readFully(m_socket.get(), reinterpret_cast<char*>(header), 4, deadline); read != Read::done)
        return received(read);
    const quint32 length = qFromBigEndian<quint32>(header);
    // The oversized payload is read and dropped, so that the stream stands at the next header and
    // the connection stays usable after tooLarge.
    if (qsizetype(length) > limit) {
        const Read read = discard(m_socket.get(), qsizetype(length), deadline);
        return read == Read::done ? Received::tooLarge : received(read);
    }
    // A length of 0 gives an empty frame at once, as readFully() has nothing to wait for.
    payload.resize(qsizetype(length));
    if (const Read read = readFully(m_socket.get(), payload.data(), payload.size(), deadline); read != Read::done) {
        payload.clear();
        return received(read);
    }
    return Received::frame;
}

bool ServiceConnection::send(const QByteArray& payload)
{
    if (payload.size() > qsizetype(UINT32_MAX))
        return false;
    uchar header[4];
    qToBigEndian<quint32>(quint32(payload.size()), header);
    // Held over both writes, so that frames sent from several threads do not mix.
    const std::lock_guard lock(m_sending);
    return writeFully(m_socket.get(), reinterpret_cast<const char*>(header), 4)
           && writeFully(m_socket.get(), payload.constData(), payload.size());
}

// Ends traffic both ways, which wakes a thread blocked in receive(), but leaves the descriptor
// open.
void ServiceConnection::shutdown() { ::shutdown(m_socket.get(), SHUT_RDWR); }

QByteArray ServiceConnection::encode(const ServiceCall& call)
{
    QList<std::pair<QString, PropertyList::Value>> members{{QStringLiteral("assistant"), call.assistant}};
    if (call.design)
        members.append({QStringLiteral("design"), *call.design});
    return PropertyList::binaryDictionary(members);
}

std::optional<ServiceCall> ServiceConnection::decodeCall(const QByteArray& payload)
{
    const std::optional<PropertyList::BinaryDictionary> dictionary = PropertyList::BinaryDictionary::read(payload);
    if (!dictionary)
        return std::nullopt;
    std::optional<QString> assistant = dictionary->string(u"assistant");
    if (!assistant)
        return std::nullopt;
    ServiceCall call{std::move(*assistant), std::nullopt};
    // Presence is tested apart from the type: a missing design is a valid call, while one that is
    // not data refuses the whole call.
    if (dictionary->contains(u"design")) {
        call.design = dictionary->data(u"design");
        if (!call.design)
            return std::nullopt;
    }
    return call;
}

bool ServiceConnection::readable(const QByteArray& payload)
{
    return PropertyList::BinaryDictionary::read(payload).has_value();
}

QByteArray ServiceConnection::encode(const ServiceReply& reply)
{
    QList<std::pair<QString, PropertyList::Value>> members;
    if (reply.bytes)
        members.append({QStringLiteral("bytes"), *reply.bytes});
    if (reply.message)
        members.append({QStringLiteral("message"), *reply.message});
    return PropertyList::binaryDictionary(members);
}

std::optional<ServiceReply> ServiceConnection::decodeReply(const QByteArray& payload)
{
    const std::optional<PropertyList::BinaryDictionary> dictionary = PropertyList::BinaryDictionary::read(payload);
    if (!dictionary)
        return std::nullopt;
    // Here a member of the wrong type counts as missing, so any readable dictionary gives a reply,
    // perhaps with both parts empty.
    return ServiceReply{dictionary->data(u"bytes"), dictionary->string(u"message")};
}

namespace PeerCheck {

bool acceptsClient(int socket, const QString& expectedClient)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer)
        return false;
    // A socket pair carries the credentials of the process that made it: only the
    // parent that started us may talk to us, and only as our own user.
    if (peer.uid != ::geteuid() || peer.pid != ::getppid())
        return false;
    // User and parent process alone do not tell which program is running, so the parent's
    // executable must also be the expected file.
    struct stat running { };
    struct stat expected { };
    return statProcessExecutable(peer.pid, &running)
           && ::stat(QFile::encodeName(expectedClient).constData(), &expected) == 0 && sameFile(running, expected);
}

UniqueFd openService(const QString& path)
{
    // A link as the last part is refused by the open; one anywhere before it shows
    // as a different resolved path. Either could lead to a file that is not ours.
    const QByteArray encoded = QFile::encodeName(path);
    UniqueFd file(::open(encoded.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    // The checks below look at the opened descriptor, so they hold for the file returned even if
    // the path is replaced meanwhile.
    struct stat info { };
    if (!file.valid() || ::fstat(file.get(), &info) != 0)
        return UniqueFd();
    char opened[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(file.get());
    const ssize_t length = ::readlink(link.constData(), opened, sizeof opened);
    // The path must therefore be given absolute and fully resolved: one with ".." or a linked
    // directory in it does not match.
    if (length <= 0 || QByteArray(opened, length) != encoded)
        return UniqueFd();
    const bool owned = info.st_uid == ::geteuid() || info.st_uid == 0;
    const bool writableByOthers = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // Mode 0755 passes; 0775 fails for its group write bit and 0644 for the missing owner execute
    // bit.
    if (!S_ISREG(info.st_mode) || !owned || writableByOthers || (info.st_mode & S_IXUSR) == 0)
        return UniqueFd();
    return file;
}

// `file` is an open descriptor, such as the one from openService(), so the process is compared
// with the very file that was checked.
bool runs(pid_t pid, int file)
{
    struct stat running { };
    struct stat opened { };
    return statProcessExecutable(pid, &running) && ::fstat(file, &opened) == 0 && sameFile(running, opened);
}

} // namespace PeerCheck
} // namespace brevant
