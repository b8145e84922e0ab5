/*
 * Runs queued coroutine steps one at a time. enqueue() appends an item and starts drive() unless
 * it is already running; drive() takes items from the front, awaits each step and settles it,
 * which emits the signal finished() waits for. The chain and the driver share the state, so a
 * driver suspended in a step still has it after the chain is destroyed, and the closed flag then
 * stops it.
 */
#include "raster/WorkChain.h"

#include "core/BrevantError.h"

#include <chrono>
#include <new>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

namespace brevant {

void WorkItem::settle()
{
    if (m_settled)
        return;
    // Set before the signal, so a receiver that asks again already sees the item as settled.
    m_settled = true;
    // The step's captures go now, not when the last handle does.
    m_step = nullptr;
    Q_EMIT ranOrSkipped();
}

struct WorkChain::State {
    Hooks hooks;
    std::deque<std::shared_ptr<WorkItem>> queue;
    std::shared_ptr<WorkItem> tail;
    bool running = false;
    // The chain's owner has gone: nothing more runs.
    bool closed = false;
};

WorkChain::WorkChain(Hooks hooks) : m_state(std::make_shared<State>()) { m_state->hooks = std::move(hooks); }

WorkChain::~WorkChain()
{
    m_state->closed = true;
    m_state->hooks = {};
    std::deque<std::shared_ptr<WorkItem>> waiting;
    // Emptied before any item settles, since the receivers of the signal run inside settle().
    waiting.swap(m_state->queue);
    for (const std::shared_ptr<WorkItem>& item : waiting)
        item->settle();
}

std::shared_ptr<WorkItem> WorkChain::enqueue(std::function<QCoro::Task<void>()> step)
{
    auto item = std::make_shared<WorkItem>(std::move(step));
    m_state->tail = item;
    m_state->queue.push_back(item);
    if (!m_state->running) {
        // Set before the driver's first suspension, so a second enqueue() does not start another
        // driver.
        m_state->running = true;
        drive(m_state);
    }
    return item;
}

const std::shared_ptr<WorkItem>& WorkChain::tail() const { return m_state->tail; }

bool WorkChain::idle() const { return !m_state->running; }

QCoro::Task<void> WorkChain::finished(std::shared_ptr<WorkItem> item)
{
    // The signal comes only once; waiting for it after the item has settled would never resume.
    if (!item || item->settled())
        co_return;
    co_await qCoro(item.get(), &WorkItem::ranOrSkipped);
}

QString WorkChain::describe(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const BrevantError& error) {
        return error.message();
    } catch (const std::bad_alloc&) {
        return memoryMessage;
    } catch (...) {
        return unexpectedMessage;
    }
}

QCoro::Task<void> WorkChain::drive(std::shared_ptr<State> state)
{
    // Back to the caller of enqueue() first: steps never run inside it.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    while (!state->closed && !state->queue.empty()) {
        const std::shared_ptr<WorkItem> item = std::move(state->queue.front());
        state->queue.pop_front();
        // Held until the step has finished: its captures refer to the owner.
        const std::shared_ptr<void> owner = state->hooks.owner ? state->hooks.owner() : nullptr;
        const bool runs = owner && !item->isCancelled() && (!state->hooks.mayRun || state->hooks.mayRun());
        if (runs) {
            std::exception_ptr failure;
            try {
                // A lambda coroutine reads its captures from the closure in m_step, so settle()
                // may clear that only after the await.
                const QCoro::Task<void> running = item->m_step();
                co_await running;
            } catch (...) {
                failure = std::current_exception();
            }
            // The chain may have been destroyed during the await, so closed is tested again.
            if (failure && !state->closed && state->hooks.failed)
                state->hooks.failed(describe(failure));
        }
        item->settle();
    }
    state->running = false;
    // Whatever was queued after the owner went is skipped.
    std::deque<std::shared_ptr<WorkItem>> left;
    left.swap(state->queue);
    for (const std::shared_ptr<WorkItem>& item : left)
        item->settle();
}

} // namespace brevant
