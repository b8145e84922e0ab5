#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace brevant {

// The state of a local assistant; the raw values are what crosses the service
// connection. The service never sends Unreachable: the application sets it when
// asking the service failed.
class AssistantStatus {
public:
    enum Case { ready, missing, signedOut, unreachable };

    constexpr AssistantStatus(Case value) : m_case(value) { }

    static constexpr std::array<Case, 4> allCases() { return {ready, missing, signedOut, unreachable}; }
    // Exactly "ready", "missing", "signedOut" or "unreachable".
    static std::optional<AssistantStatus> fromRawValue(QStringView raw)
    {
        for (Case value : allCases()) {
            if (AssistantStatus(value).rawValue() == raw)
                return AssistantStatus(value);
        }
        return std::nullopt;
    }

    Case value() const { return m_case; }
    QString rawValue() const
    {
        switch (m_case) {
        case ready: return QStringLiteral("ready");
        case missing: return QStringLiteral("missing");
        case signedOut: return QStringLiteral("signedOut");
        case unreachable: break;
        }
        return QStringLiteral("unreachable");
    }

    bool operator==(const AssistantStatus&) const = default;

private:
    Case m_case;
};

} // namespace brevant
