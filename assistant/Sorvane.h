#pragma once

#include "assistant/AssistantTool.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace brevant {

// The one call of one service connection: a status query or one design job, run
// with the local assistant runner on a thread of its own.
class DesignSession {
public:
    // Called exactly once per call: bytes on success or a message, never both.
    using Reply = std::function<void(std::optional<QByteArray> bytes, std::optional<QString> message)>;

    struct Options {
        std::chrono::duration<double> timeout = std::chrono::seconds(240);
        LoginPolling login;
    };

    static constexpr qsizetype designLimit = 16'000'000;
    static constexpr qsizetype referenceLimit = 4;
    static constexpr qsizetype schemaLimit = 100'000;
    static constexpr qsizetype promptLimit = 100'000;
    static constexpr qsizetype instructionsLimit = 50'000;

    DesignSession() : DesignSession(Options{}) { }
    explicit DesignSession(Options options) : m_options(options) { }
    // Closes the session and waits for its job to stop.
    ~DesignSession();
    DesignSession(const DesignSession&) = delete;
    DesignSession& operator=(const DesignSession&) = delete;

    // The interface method: the assistant's raw value, the design request's property
    // list (absent for a status query) and the reply. Only the first call of a
    // session that is not closed runs; every other call is refused at once.
    void perform(const QString& assistant, const std::optional<QByteArray>& design, Reply reply);

    // Marks the session closed and cancels its job: the tool is stopped and its job
    // folder removed. A reply still to come is dropped by the caller's connection.
    void close();

private:
    static void run(LocalAssistant assistant, const std::optional<QByteArray>& design, const Reply& reply,
                    const Options& options, std::stop_token stop);

    const Options m_options;
    std::mutex m_lock;
    std::optional<std::jthread> m_work;
    bool m_closed = false;
};

// The service process: serves one connection on its standard input.
namespace DesignService {

// The process entry point. The application it accepts is fixed by the
// installation: the "brevant" beside this executable. Any argument is refused, so
// no caller can name the client it would like to be taken for.
int main(int argc, char** argv);

// The application beside this executable.
QString installedClient();

// Checks the peer on `socket` and answers its calls until it disconnects. Returns
// the process exit status.
int serve(int socket, const QString& expectedClient, DesignSession::Options options = {});

} // namespace DesignService
} // namespace brevant
