#pragma once
// One workspace server for the whole test program, started before the first test.
// The configured server bases point at it (it is the production server), followed
// by two https bases that no test reaches.
#include "server/ServerProcess.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace brevant {
class WorkspaceModel;
}

namespace hosted_test {

ServerProcess& server();
// The server mails invitations through a stand-in program that writes its input to
// "message" in this folder and exits with the number in its "status" (0 without one).
QString mailFolder();
QString otherBase1();
QString otherBase2();

// The message of the BrevantError that `run` throws; empty when it throws none.
QString failureOf(const std::function<void()>& run);

// A workspace model on the test server, signed in as a new account of that name
// (its token goes to the credential store in use) and refreshed.
std::unique_ptr<brevant::WorkspaceModel> signedInWorkspace(const QString& name);

// The owner makes a role link to the document and the member claims it; the claim's status.
int claimThroughLink(const QString& document, const QString& ownerToken, const QString& memberToken,
                     const QString& role);

// Writes the file into the folder and returns its path.
QString writeFile(const QString& folder, const QString& name, const QByteArray& contents);

// Spins the event loop until the condition holds or the time runs out.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// Runs the event loop until the task ends, at most 30 s; its exception is rethrown.
template <typename T> T await(QCoro::Task<T>&& task)
{
    bool done = false;
    std::exception_ptr failure;
    std::optional<std::conditional_t<std::is_void_v<T>, int, T>> result;
    auto runner = [](QCoro::Task<T> inner, bool& finished, std::exception_ptr& error,
                     auto& value) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await inner;
                value = 0;
            } else {
                value = co_await inner;
            }
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
    };
    auto running = runner(std::move(task), done, failure, result);
    if (!spinUntil([&] { return done; }, 30000))
        throw std::runtime_error("the task did not end within 30 s");
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

} // namespace hosted_test
