#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace brevant {

// The secondary style of captions and section titles: the role's colour at 60 %.
QColor secondaryColour(const QPalette& palette, QPalette::ColorRole role = QPalette::WindowText);
// Gives a label the secondary style's colour.
void makeSecondary(QLabel* label);
// A label in the secondary style at a pixel size and weight.
QLabel* secondaryLabel(const QString& text, int pixels, QFont::Weight weight, QWidget* parent);

// A column laid out in `owner` without margins or spacing of its own.
QVBoxLayout* flatColumn(QWidget* owner);

// Runs a step once on the next event-loop turn however often it is asked for before; it
// never runs once its owner is gone.
class DeferredStep {
public:
    DeferredStep(QObject* owner, std::function<void()> step) : m_owner(owner), m_step(std::move(step)) { }
    void request();

private:
    QPointer<QObject> m_owner;
    std::function<void()> m_step;
    bool m_queued = false;
};

} // namespace brevant
