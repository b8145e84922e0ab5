#pragma once
// The view actions after the paint toolbar's tools outside image documents: the switch between
// the isolated image and its layout, and "Done", which writes the painting and leaves painting.
#include "canvas/CanvasToolbarEdge.h"

#include <QPointer>

class QPushButton;
class QToolButton;

namespace brevant {

class RastrelSession;

class PaintViewActions : public ToolStack {
    Q_OBJECT
public:
    PaintViewActions(RastrelSession* session, CanvasToolbarEdge edge, QWidget* parent = nullptr);

    QToolButton* viewSwitch() const { return m_switch; }
    QPushButton* doneButton() const { return m_done; }
    // Titles, tooltips and enablement from the session.
    void refresh();

private:
    QPointer<RastrelSession> m_session;
    QToolButton* m_switch;
    QPushButton* m_done;
};

} // namespace brevant
