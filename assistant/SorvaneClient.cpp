/*
 * Starts one service process per call, exchanges a single frame each way with it over a socket
 * pair, and reports failures as exceptions. A status query goes from status() through call() to
 * perform(), which builds a SorvaneConnection that lives for just that exchange. The connection's
 * constructor checks the file, starts it and confirms what runs; its destructor hangs up and waits
 * for the process to go. A stop request ends a blocked call by shutting the socket down from
 * whichever thread asked for it.
 */
#include "assistant/SorvaneClient.h"

#include "assistant/ChildProcess.h"

#include <QFile>
#include <QFileInfo>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace brevant {

namespace {

// How long a service that was told to go may take to stop its job and exit
// before it is stopped itself.
constexpr auto serviceExitGrace = std::chrono::seconds(3);

QList<QByteArray> currentEnvironment()
{
    QList<QByteArray> entries;
    for (char** entry = environ; entry && *entry; ++entry)
        entries << QByteArray(*entry);
    return entries;
}

} // namespace

QString SorvaneClient::unreachable()
{
    return QStringLiteral("Couldn’t reach the assistant on this computer. Reopen Vesk and try again.");
}

SorvaneConnection::SorvaneConnection(const QString& servicePath)
{
    // Stays open until the constructor ends, because both the start and the comparison in
    // PeerCheck::runs() use this descriptor.
    const UniqueFd service = PeerCheck::openService(servicePath);
    if (!service.valid())
        throw AssistantToolError(SorvaneClient::unreachable());
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        throw AssistantToolError(SorvaneClient::unreachable());
    // Both ends have an owner from here on, so each throw below closes them.
    UniqueFd ours(pair[0]);
    UniqueFd theirs(pair[1]);

    // The child executes the very file that passed the check, through the open
    // descriptor, so the path cannot be swapped in between.
    ChildProcess::Launch launch;
    // Descriptor 3 of the child, so this path depends on the extra descriptor below arriving under
    // that number.
    launch.program = QStringLiteral("/proc/self/fd/3");
    // Its name in process lists; executed through a descriptor it would be "3".
    launch.argv0 = QStringLiteral("sorvane");
    launch.environment = currentEnvironment();
    launch.standardInput = theirs.get();
    launch.extraDescriptor = service.get();
    const pid_t pid = ChildProcess::start(launch);
    if (pid < 0)
        throw AssistantToolError(SorvaneClient::unreachable());
    // The parent must not keep the child's end open: if it did, a service that exits would not end
    // the stream, and receive() would wait for its deadline.
    theirs.reset();
    // A constructor that throws gets no destructor call, so the started child has to be stopped
    // here.
    if (!PeerCheck::runs(pid, service.get())) {
        ChildProcess::stop(pid);
        throw AssistantToolError(SorvaneClient::unreachable());
    }
    m_pid = pid;
    m_connection.emplace(std::move(ours));
}

SorvaneConnection::~SorvaneConnection()
{
    // The service sees the connection close, leaves its loop, cancels its job and exits, which the
    // loop below waits for by polling.
    m_connection->shutdown();
    const auto deadline = std::chrono::steady_clock::now() + serviceExitGrace;
    while (!ChildProcess::reap(m_pid)) {
        if (std::chrono::steady_clock::now() > deadline) {
            ChildProcess::stop(m_pid);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool SorvaneConnection::send(const ServiceCall& call) { return m_connection->send(ServiceConnection::encode(call)); }

bool SorvaneConnection::sendFrame(const QByteArray& payload) { return m_connection->send(payload); }

std::optional<ServiceReply> SorvaneConnection::receive(std::optional<std::chrono::steady_clock::time_point> deadline)
{
    QByteArray payload;
    // A closed connection, a passed deadline and an oversized reply all look the same to the
    // caller: no reply.
    if (m_connection->receive(payload, ServiceConnection::replyLimit, deadline) != ServiceConnection::Received::frame)
        return std::nullopt;
    return ServiceConnection::decodeReply(payload);
}

void SorvaneConnection::invalidate() { m_connection->shutdown(); }

QString SorvaneClient::installedPath()
{
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath()
           + QStringLiteral("/sorvane");
}

ServiceReply SorvaneClient::perform(const QString& assistant, const std::optional<QByteArray>& design,
                                    std::stop_token stop) const
{
    if (stop.stop_requested())
        throw AssistantCancelled();
    // Taken before the service is started, so that starting and sending use up part of the same
    // time.
    const auto deadline = std::chrono::steady_clock::now() + m_deadline;
    SorvaneConnection connection(m_servicePath);
    // A service that stops reading cannot hold the call past the deadline either.
    const auto sendLimit = std::chrono::duration_cast<std::chrono::microseconds>(m_deadline);
    // Splits the time into whole seconds and remaining microseconds: 1,500 ms becomes 1 s and
    // 500,000 µs.
    const timeval limit{time_t(sendLimit.count() / 1'000'000), suseconds_t(sendLimit.count() % 1'000'000)};
    ::setsockopt(connection.descriptor(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    // Declared after the connection so that it is destroyed first; its destructor waits for a
    // callback running on another thread, which still needs the connection.
    const std::stop_callback onStop(stop, [&connection] { connection.invalidate(); });
    if (!connection.send(ServiceCall{assistant, design}))
        throw AssistantToolError(unreachable());
    std::optional<ServiceReply> reply = connection.receive(deadline);
    // A stop during the call also ends here, as the "couldn't reach" error and not as
    // AssistantCancelled.
    if (!reply)
        throw AssistantToolError(unreachable());
    return *reply;
}

QByteArray SorvaneClient::call(LocalAssistant assistant, const std::optional<QByteArray>& design,
                               std::stop_token stop) const
{
    const ServiceReply reply = perform(assistant.rawValue(), design, stop);
    if (reply.bytes)
        return *reply.bytes;
    // A reply with neither bytes nor a message falls back to the "couldn't reach" text.
    throw AssistantToolError(reply.message.value_or(unreachable()));
}

AssistantStatus SorvaneClient::status(LocalAssistant assistant, std::stop_token stop) const
{
    const QByteArray answer = call(assistant, std::nullopt, stop);
    const std::optional<AssistantStatus> status = AssistantStatus::fromRawValue(QString::fromUtf8(answer));
    if (!status)
        throw AssistantToolError(unreachable());
    return *status;
}

} // namespace brevant
