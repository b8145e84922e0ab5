/*
 * Two buttons that change only the session: a click flips its image-only state or starts a save,
 * and the titles follow once the session's signals run `refresh`.
 */
#include "raster/PaintViewActions.h"

#include "raster/RastrelSession.h"

#include <QPushButton>
#include <QToolButton>

namespace brevant {

PaintViewActions::PaintViewActions(RastrelSession* session, CanvasToolbarEdge edge, QWidget* parent)
    : ToolStack(3, edge, parent), m_session(session), m_switch(new QToolButton(this)), m_done(new QPushButton(this))
{
    m_switch->setObjectName(QStringLiteral("paint-view-switch"));
    m_switch->setAccessibleName(QStringLiteral("paint-view-switch"));
    m_switch->setAutoRaise(true);
    m_switch->setFixedSize(50, 36);
    m_done->setFixedWidth(64);
    m_done->setDefault(true);
    m_done->setAutoDefault(false);
    connect(m_switch, &QToolButton::clicked, this, [this] {
        // The handler checks for itself and does not count on `refresh` having disabled the
        // buttons already.
        if (m_session && !m_session->saving())
            m_session->setImageOnly(!m_session->imageOnly());
    });
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (m_session && !m_session->saving())
            m_session->save();
    });
    addWidget(m_switch);
    addWidget(m_done);
    if (session) {
        connect(session, &RastrelSession::imageOnlyChanged, this, &PaintViewActions::refresh);
        connect(session, &RastrelSession::savingChanged, this, &PaintViewActions::refresh);
    }
    // Gives the buttons their first titles, and disables them when there is no session.
    refresh();
}

void PaintViewActions::refresh()
{
    const bool isolated = m_session && m_session->imageOnly();
    const bool saving = m_session && m_session->saving();
    // The title names where a click leads, not the present state: "Layout" appears while the image
    // is isolated.
    m_switch->setText(isolated ? QStringLiteral("Layout") : QStringLiteral("Isolate"));
    m_switch->setToolTip(isolated ? QStringLiteral("Continue painting in the layout")
                                  : QStringLiteral("Paint the full image in isolation"));
    m_done->setText(saving ? QStringLiteral("Saving\u2026") : QStringLiteral("Done"));
    // Disabling the whole stack covers both buttons, so the view cannot be switched during a save.
    setEnabled(m_session && !saving);
}

} // namespace brevant
