#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace brevant {

// Runs a step on the next turn of the event loop, once however often it was asked for
// meanwhile: the floating controls follow every model change without redoing their work
// for each property that changed with it. Lives with its owner.
class OncePerTurn {
public:
    OncePerTurn(QObject* owner, std::function<void()> step) : m_owner(owner), m_step(std::move(step)) { }
    void request()
    {
        if (m_pending)
            return;
        m_pending = true;
        QTimer::singleShot(0, m_owner, [this] {
            m_pending = false;
            m_step();
        });
    }

private:
    QObject* m_owner;
    std::function<void()> m_step;
    bool m_pending = false;
};

} // namespace brevant
