#pragma once
// The serial chain of a raster editing session: every step that changes the compositor runs
// here, one after another on the main thread, in the order it was asked for. Each step waits
// until the one before has finished, suspensions included, so a stroke, an undo step and a view
// preparation never see one another half done. Main thread.
#include "hosted/CollaborationAPI.h"

#include <QObject>
#include <QString>
#include <deque>
#include <exception>
#include <functional>
#include <memory>

#include <QCoro/QCoroTask>

namespace brevant {

// One queued step. Cancelling it before it comes up skips it.
class WorkItem : public Cancellation {
    Q_OBJECT

public:
    explicit WorkItem(std::function<QCoro::Task<void>()> step) : m_step(std::move(step)) { }

    // The step has run, or been skipped.
    bool settled() const { return m_settled; }

Q_SIGNALS:
    void ranOrSkipped();

private:
    friend class WorkChain;
    void settle();

    std::function<QCoro::Task<void>()> m_step;
    bool m_settled = false;
};

class WorkChain {
public:
    struct Hooks {
        // What must stay alive while a step runs (the session); none stops the chain, and the
        // steps still waiting are skipped.
        std::function<std::shared_ptr<void>()> owner;
        // Asked before each step: false skips it (the model gone, or holding another session).
        std::function<bool()> mayRun;
        // A step threw: its sentence.
        std::function<void(const QString& message)> failed;
    };

    static inline const QString unexpectedMessage = QStringLiteral("The painting step failed unexpectedly.");
    static inline const QString memoryMessage = QStringLiteral("There is not enough memory for this painting step.");

    explicit WorkChain(Hooks hooks);
    // Skips the steps still waiting; a step running goes on to its end.
    ~WorkChain();
    WorkChain(const WorkChain&) = delete;
    WorkChain& operator=(const WorkChain&) = delete;

    // Appends a step and returns at once: no step runs inside this call.
    std::shared_ptr<WorkItem> enqueue(std::function<QCoro::Task<void>()> step);
    // The last step queued, none before the first.
    const std::shared_ptr<WorkItem>& tail() const;
    // Nothing is queued or running.
    bool idle() const;

    // Resumes once `item` has run or been skipped (at once for none).
    static QCoro::Task<void> finished(std::shared_ptr<WorkItem> item);
    // The sentence a failed step leaves: a BrevantError's own, one of the two above otherwise.
    static QString describe(const std::exception_ptr& failure);

private:
    struct State;
    static QCoro::Task<void> drive(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};

} // namespace brevant
