#pragma once

#include "assistant/AssistantStatus.h"
#include "assistant/AssistantTool.h"
#include "assistant/ServiceConnection.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <stop_token>

namespace brevant {

// One started service process and the socket pair to it. The service file is
// checked before it is started, and exactly that file is what runs.
class SorvaneConnection {
public:
    // Throws AssistantToolError with the "couldn't reach" message when the file
    // fails the check or cannot be started.
    explicit SorvaneConnection(const QString& servicePath);
    // Invalidates the connection and reaps the service, which stops its job first.
    ~SorvaneConnection();
    SorvaneConnection(const SorvaneConnection&) = delete;
    SorvaneConnection& operator=(const SorvaneConnection&) = delete;

    bool send(const ServiceCall& call);
    // The next reply, or none when the connection ended, the reply is unreadable or
    // the deadline passed first.
    std::optional<ServiceReply> receive(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    // Sends a frame as it is.
    bool sendFrame(const QByteArray& payload);
    // Ends the connection; safe from any thread.
    void invalidate();

    pid_t processId() const { return m_pid; }
    int descriptor() const { return m_connection->descriptor(); }

private:
    std::optional<ServiceConnection> m_connection;
    pid_t m_pid = -1;
};

// The application's side of the service: one new connection per call.
class SorvaneClient {
public:
    // The service beside the application's executable.
    static QString installedPath();

    // Longer than a job's own deadline (240 s) and the stop of its tool, so that a
    // service that answers is always heard, and one that never does is given up.
    static constexpr std::chrono::milliseconds defaultDeadline = std::chrono::seconds(250);

    explicit SorvaneClient(QString servicePath = installedPath(), std::chrono::milliseconds deadline = defaultDeadline)
        : m_servicePath(std::move(servicePath)), m_deadline(deadline)
    {
    }

    // Sends one call and waits for its reply, up to the deadline. Throws
    // AssistantCancelled when stopped before the call, and AssistantToolError with
    // the "couldn't reach" message when the service cannot be started, refuses us,
    // ends without a reply (also when stopped during the call) or stays silent
    // past the deadline.
    ServiceReply perform(const QString& assistant, const std::optional<QByteArray>& design,
                         std::stop_token stop = {}) const;

    // The reply's bytes; its message is thrown as AssistantToolError.
    QByteArray call(LocalAssistant assistant, const std::optional<QByteArray>& design, std::stop_token stop = {}) const;
    // The assistant's status as the service sees it.
    AssistantStatus status(LocalAssistant assistant, std::stop_token stop = {}) const;

    static QString unreachable();

private:
    QString m_servicePath;
    std::chrono::milliseconds m_deadline;
};

} // namespace brevant
