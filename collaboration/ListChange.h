#pragma once
// Lists whose rows are kept from one reply to the next and updated in place.
#include <QList>
#include <QPointer>
#include <QWidget>

namespace brevant::collaboration {

// Shows the new parts of a list. Each part shown on its own in a shown list lays the whole
// list out again, so for a new order or more than a few parts the list is hidden while it
// changes and shown again once, with the focus where it was.
class ListChange {
public:
    ListChange(QWidget* list, bool many);
    ~ListChange();
    void show(const QList<QWidget*>& parts) { m_parts = parts; }
    ListChange(const ListChange&) = delete;
    ListChange& operator=(const ListChange&) = delete;

private:
    QWidget* m_list;
    bool m_whole;
    QPointer<QWidget> m_focus;
    QList<QWidget*> m_parts;
};

// Puts the rows of a list in its children in the listed order, as a list made afresh has them:
// that order is how they are stacked and found.
void stackInOrder(QWidget* list, const QList<QWidget*>& rows);

} // namespace brevant::collaboration
