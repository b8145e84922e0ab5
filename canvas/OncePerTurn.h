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
    OncePerTurn(QObject* owner, std::function<void()> step) : owner_(owner), step_(std::move(step)) { }
    void request()
    {
        if (pending_)
            return;
        pending_ = true;
        QTimer::singleShot(0, owner_, [this] {
            pending_ = false;
            step_();
        });
    }

private:
    QObject* owner_;
    std::function<void()> step_;
    bool pending_ = false;
};

} // namespace brevant
