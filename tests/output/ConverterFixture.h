#pragma once

#include "core/BrevantError.h"
#include "core/Resource.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <optional>
#include <utility>

namespace brevant::testing {

// The application's resources with a fixture in place of the interchange converter, for
// the life of this value: every other resource is linked from the real folder.
class FixtureConverter {
public:
    explicit FixtureConverter(const QString& script = {})
    {
        Resource::overrideFolder(QString());
        const QDir real(Resource::folder());
        for (const QString& entry : real.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            if (entry != u"interchange-formats.js")
                QFile::link(real.filePath(entry), m_folder.filePath(entry));
        use(script);
    }
    ~FixtureConverter() { Resource::overrideFolder(QString()); }
    FixtureConverter(const FixtureConverter&) = delete;
    FixtureConverter& operator=(const FixtureConverter&) = delete;

    void use(const QString& script)
    {
        QFile file(m_folder.filePath(QStringLiteral("interchange-formats.js")));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(script.toUtf8());
        file.close();
        Resource::overrideFolder(m_folder.path());
    }
    // A converter whose bridge is the function body, over `request` (the parsed request),
    // `requestJSON` and the bridge's `host`.
    void bridge(const QString& body)
    {
        use(QStringLiteral("var BrevantInterchange = { bridge(requestJSON, host) { const request = "
                           "JSON.parse(requestJSON); %1 } };")
                .arg(body));
    }

private:
    QTemporaryDir m_folder;
};

// Runs the task to its end on the event loop: its value, or the sentence of the
// BrevantError it threw (QCoro::waitFor never returns from a task that throws).
template <typename T> std::pair<std::optional<T>, QString> settle(QCoro::Task<T>&& task)
{
    std::pair<std::optional<T>, QString> outcome;
    auto runner = [](QCoro::Task<T> inner, std::pair<std::optional<T>, QString>& out) -> QCoro::Task<bool> {
        try {
            out.first = co_await inner;
        } catch (const BrevantError& error) {
            out.second = error.message();
        }
        co_return true;
    };
    QCoro::waitFor(runner(std::move(task), outcome));
    return outcome;
}

} // namespace brevant::testing
