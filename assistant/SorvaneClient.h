#pragma once

#include "assistant/AssistantStatus.h"
#include "assistant/AssistantTool.h"
#include "assistant/ServiceConnection.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <stop_token>

namespace brevant {

// One started service process and the socket pair to it. The service file is
// checked before it is started, and exactly that file is what runs.
class SorvaneConnection {
public:
    // Throws AssistantToolError with the "couldn't reach" message when the file
    // fails the check or cannot be started.
    SorvaneConnection(const QString& servicePath, const QStringList& arguments);
    // Invalidates the connection and reaps the service, which stops its job first.
    ~SorvaneConnection();
    SorvaneConnection(const SorvaneConnection&) = delete;
    SorvaneConnection& operator=(const SorvaneConnection&) = delete;

    bool send(const ServiceCall& call);
    // The next reply, or none when the connection ended or the reply is unreadable.
    std::optional<ServiceReply> receive();
    // Ends the connection; safe from any thread.
    void invalidate();

    pid_t processId() const { return m_pid; }

private:
    std::optional<ServiceConnection> m_connection;
    pid_t m_pid = -1;
};

// The application's side of the service: one new connection per call.
class SorvaneClient {
public:
    // The service beside the application's executable.
    static QString installedPath();

    explicit SorvaneClient(QString servicePath = installedPath(), QStringList serviceArguments = {})
        : m_servicePath(std::move(servicePath)), m_arguments(std::move(serviceArguments)) {}

    // Sends one call and waits for its reply, as long as the service takes. Throws
    // AssistantCancelled when stopped before the call, and AssistantToolError with
    // the "couldn't reach" message when the service cannot be started, refuses us,
    // or ends without a reply (also when stopped during the call).
    ServiceReply perform(const QString& assistant, const std::optional<QByteArray>& design,
                         std::stop_token stop = {}) const;

    // The reply's bytes; its message is thrown as AssistantToolError.
    QByteArray call(LocalAssistant assistant, const std::optional<QByteArray>& design,
                    std::stop_token stop = {}) const;
    // The assistant's status as the service sees it.
    AssistantStatus status(LocalAssistant assistant, std::stop_token stop = {}) const;

    static QString unreachable();

private:
    QString m_servicePath;
    QStringList m_arguments;
};

} // namespace brevant
