#pragma once

#include "assistant/UniqueFd.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <mutex>
#include <optional>
#include <sys/types.h>

namespace brevant {

// One call of the service's one method: the assistant's raw value and the design
// request's property list, absent for a status query.
struct ServiceCall {
    QString assistant;
    std::optional<QByteArray> design;
};

// The answer to a call: bytes on success, a user-facing message on failure.
struct ServiceReply {
    std::optional<QByteArray> bytes;
    std::optional<QString> message;
};

// The private socket between the application and one service process. Messages
// are framed by a 4-byte big-endian length and carry binary property lists; a
// frame's length is checked against the limit before anything is allocated.
class ServiceConnection {
public:
    // A design of up to 16,000,000 bytes plus the envelope around it.
    static constexpr qsizetype callLimit = 17'000'000;
    // The largest design JSON the runner returns plus the envelope.
    static constexpr qsizetype replyLimit = 9'000'000;

    explicit ServiceConnection(UniqueFd socket) : m_socket(std::move(socket)) { }

    enum class Received { frame, tooLarge, closed, timedOut };
    // Blocks for the next frame, until the deadline when there is one. A frame over
    // the limit is read and discarded without being stored, so the peer is never
    // left blocked on its write.
    Received receive(QByteArray& payload, qsizetype limit,
                     std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    // Sends one frame; false when the peer is gone. Safe from any thread.
    bool send(const QByteArray& payload);
    // Ends the connection for both directions: blocked reads and writes return.
    // Safe from any thread.
    void shutdown();

    int descriptor() const { return m_socket.get(); }

    static QByteArray encode(const ServiceCall& call);
    static std::optional<ServiceCall> decodeCall(const QByteArray& payload);
    // True when the payload is a well-formed binary property list dictionary, so
    // that a call that fails to decode is told apart from bytes that are none.
    static bool readable(const QByteArray& payload);
    static QByteArray encode(const ServiceReply& reply);
    static std::optional<ServiceReply> decodeReply(const QByteArray& payload);

private:
    UniqueFd m_socket;
    std::mutex m_sending;
};

// Who may be on the other end, in place of code signatures.
namespace PeerCheck {

// Service side: the socket was made by this process's parent, which runs as the
// same user from the file `expectedClient`.
bool acceptsClient(int socket, const QString& expectedClient);

// Application side: opens the service file when it is a regular executable file
// owned by the user or root and writable by nobody else, reached without any
// symbolic link (`path` must be absolute and already resolved); invalid otherwise.
UniqueFd openService(const QString& path);

// True when the process runs exactly the file that is open as `file`.
bool runs(pid_t pid, int file);

} // namespace PeerCheck
} // namespace brevant
