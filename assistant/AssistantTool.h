#pragma once

#include "assistant/DesignRequest.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <chrono>
#include <exception>
#include <optional>
#include <stop_token>

namespace brevant {

// A failure of a local assistant, as one complete user-facing sentence. What the
// service sends back as an error is exactly this message.
class AssistantToolError : public std::exception {
public:
    explicit AssistantToolError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) { }

    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Thrown when the caller cancelled a call through its stop token.
class AssistantCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "The request was cancelled."; }
};

// How long and how often the login check waits for the tool.
struct LoginPolling {
    int polls = 100;
    std::chrono::milliseconds interval{50};
};

// A local command-line assistant installed by the user.
class LocalAssistant {
public:
    enum Case { claude, codex };

    constexpr LocalAssistant(Case value) : m_case(value) { }

    // The most design JSON a job can return (Claude with references): the answer is
    // passed on without growing, so the service's replies stay within this.
    static constexpr qint64 largestAnswer = 8'000'000;

    static constexpr std::array<Case, 2> allCases() { return {claude, codex}; }
    // Exactly "claude" or "codex".
    static std::optional<LocalAssistant> fromRawValue(QStringView raw);

    Case value() const { return m_case; }
    QString rawValue() const;
    QString id() const { return rawValue(); }
    // The name shown to users: "Claude" or "Codex".
    QString name() const;

    // The tool's file: the first executable file of its name in the folders of PATH,
    // then in ~/.local/bin, /usr/local/bin and /usr/bin; none when there is none.
    std::optional<QString> executable() const;

    // True when the tool reports a signed-in account. Never throws; blocks the
    // calling thread for at most the polling time plus the stop of a stuck tool.
    bool checkLogin(std::stop_token stop = {}, LoginPolling polling = {}) const;

    // Runs one design job with the tool at `tool` (the result of executable()) and
    // returns the design JSON. Blocks the calling thread; throws AssistantToolError
    // for the user and AssistantCancelled when `stop` is requested. The child never
    // outlives a throwing call, and the job folder is gone when the call ends.
    QByteArray runTool(const QString& tool, const DesignRequest& request,
                       std::chrono::duration<double> timeout = std::chrono::seconds(240),
                       std::stop_token stop = {}) const;

    bool operator==(const LocalAssistant&) const = default;

private:
    // The environment given to every child: a fixed whitelist, with PATH the folders
    // searched for the tool.
    QList<QByteArray> loginEnvironment() const;

    Case m_case;
};

} // namespace brevant
