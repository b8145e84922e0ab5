/*
 * Watches the strip's viewport and passes wheel turns that are more vertical than horizontal to
 * the scroll area under the middle of the document area. The filter tests the turn, reuses or
 * looks up the destination, and sends it a copy. When one of these steps finds nothing usable, it
 * returns false and the strip handles the turn itself.
 */
#include "app/StarterWheelTarget.h"

#include <QApplication>
#include <QWheelEvent>

namespace brevant {

StarterWheelTarget::StarterWheelTarget(QAbstractScrollArea* strip, QWidget* area)
    : QObject(strip), m_strip(strip), m_area(area)
{
    strip->viewport()->installEventFilter(this);
}

bool StarterWheelTarget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Wheel || !m_strip || watched != m_strip->viewport())
        return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    // A device that reports no pixel movement is judged by its angle. A delta of (3, -8) is
    // forwarded, while (8, -3) is left to the strip.
    const QPoint delta = wheel->pixelDelta().isNull() ? wheel->angleDelta() : wheel->pixelDelta();
    // Equal movement counts as horizontal, so a diagonal swipe still scrolls the strip.
    if (std::abs(delta.y()) <= std::abs(delta.x()))
        return false;
    QWidget* window = m_strip->window();
    if (!m_area || m_area->window() != window || m_area->rect().isEmpty())
        return false;
    // Kept while valid so that a stream of turns does not search the window each time.
    if (!m_destination || m_destination->window() != window || !m_destination->isVisible())
        m_destination = findDestination();
    if (!m_destination)
        return false;
    QWidget* viewport = m_destination->viewport();
    const QPointF position = viewport->mapFromGlobal(wheel->globalPosition());
    QWheelEvent forwarded(position, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                          wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source(),
                          wheel->pointingDevice());
    QApplication::sendEvent(viewport, &forwarded);
    return true;
}

QAbstractScrollArea* StarterWheelTarget::findDestination() const
{
    QWidget* window = m_strip->window();
    const QPoint middle = m_area->mapTo(window, m_area->rect().center());
    // Climbs from the deepest widget at that point, so the innermost of nested scroll areas wins.
    for (QWidget* hit = window->childAt(middle); hit; hit = hit->parentWidget()) {
        if (auto* scroll = qobject_cast<QAbstractScrollArea*>(hit))
            return scroll;
        if (hit == window)
            break;
    }
    return nullptr;
}

} // namespace brevant
