#pragma once

#include "canvas/CanvasView.h"
#include "model/ModelFixtures.h"

#include <QCoreApplication>
#include <QImage>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace brevant::test {

// Two pages, two rectangles on the first: the document the pointer and command tests act on.
inline const char* const kGestureDocument = R"({
  "p1": {"kind": "page", "width": 400, "height": 300, "order": 0},
  "p2": {"kind": "page", "width": 300, "height": 150, "order": 1},
  "a": {"kind": "rect", "page": "p1", "x": 10, "y": 10, "width": 50, "height": 40, "order": 1},
  "b": {"kind": "rect", "page": "p1", "x": 200, "y": 150, "width": 60, "height": 60, "order": 2}
})";

// Runs the event loop until `done` answers true or ten seconds pass.
inline bool spinUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A composer that answers every frame with a small white picture.
inline InteractionRenderer::Composer whitePictures()
{
    return [](const InteractionFrame&) -> std::optional<QImage> {
        QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        return image;
    };
}

// Waits until the still frame in flight and any waiting one have come back.
inline bool framesSettled(CanvasView& view)
{
    return spinUntil([&] { return !view.interaction().busy() && !view.interaction().hasPending(); });
}

// Holds workers at a gate until the test opens it.
class Gate {
public:
    void pass()
    {
        std::unique_lock lock(m_mutex);
        ++m_arrived;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    int arrived()
    {
        std::lock_guard lock(m_mutex);
        return m_arrived;
    }
    void waitForArrivals(int count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_arrived >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_arrived = 0;
    bool m_open = true;
};

} // namespace brevant::test
