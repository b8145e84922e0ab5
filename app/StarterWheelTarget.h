#pragma once
// Sends mostly vertical wheel turns over Home's horizontal starter strip to the
// documents below it, so that the strip never swallows a vertical scroll. Horizontal
// turns, clicks and hovering reach the strip as usual.
#include <QAbstractScrollArea>
#include <QObject>
#include <QPointer>

namespace brevant {

class StarterWheelTarget : public QObject {
    Q_OBJECT
public:
    // `area` marks the document area: a widget behind it with its frame that takes
    // no mouse events; the scroll area under its middle receives the turns.
    StarterWheelTarget(QAbstractScrollArea* strip, QWidget* area);

    void setArea(QWidget* area) { m_area = area; }
    // The scroll area that received the last forwarded turn, while it is valid.
    QAbstractScrollArea* destination() const { return m_destination; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractScrollArea* findDestination() const;

    QPointer<QAbstractScrollArea> m_strip;
    QPointer<QWidget> m_area;
    QPointer<QAbstractScrollArea> m_destination;
};

} // namespace brevant
