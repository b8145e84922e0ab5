/*
 * Hides a list if much of it will change, lets the caller alter it, then shows the new parts when
 * the object goes out of scope.
 */
#include "collaboration/ListChange.h"

#include <QApplication>

namespace brevant::collaboration {

ListChange::ListChange(QWidget* list, bool many) : m_list(list), m_whole(many && list->isVisible())
{
    if (!m_whole)
        return;
    // Read before hide(), since hiding the list takes the focus away from a widget inside it.
    QWidget* focus = QApplication::focusWidget();
    if (focus && list->isAncestorOf(focus))
        m_focus = focus;
    list->hide();
}

ListChange::~ListChange()
{
    if (m_whole) {
        // Parts made while the list was shown stay hidden unless shown themselves.
        for (QWidget* part : std::as_const(m_parts))
            part->show();
        m_list->show();
        if (m_focus)
            m_focus->setFocus();
    } else if (m_list->isVisible()) {
        for (QWidget* part : std::as_const(m_parts))
            part->show();
    }
}

void stackInOrder(QWidget* list, const QList<QWidget*>& rows)
{
    QList<QWidget*> stacked;
    stacked.reserve(rows.size());
    for (QObject* child : list->children()) {
        if (child->isWidgetType())
            stacked.append(static_cast<QWidget*>(child));
    }
    if (stacked == rows)
        return;
    // Each raise puts its row last among the children, so raising them in turn yields the listed
    // order.
    for (QWidget* row : rows)
        row->raise();
}

} // namespace brevant::collaboration
