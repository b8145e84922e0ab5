/*
 * Builds titled rows: the base puts a label beside a control it is handed, and the menu row fills
 * that control with a pop-up of choices. The menu reads the current id through one callback and
 * sends the user's pick through another, with ids carried as item data.
 */
#include "inspector/InspectorRows.h"

#include "inspector/InspectorEnvironment.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

namespace brevant {

QString menuText(QString text) { return text.replace(u'&', QStringLiteral("&&")); }

InspectorValueRow::InspectorValueRow(const QString& title, bool wide, QWidget* control, QWidget* parent)
    : QWidget(parent), m_control(control)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_title = new QLabel(title, this);
    m_title->setMinimumWidth(0);
    // Ignored drops the label's size hint, so a long title can't push the row wider.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    InspectorEnvironment::makeSecondary(m_title, false);
    layout->addWidget(m_title, 1);
    control->setParent(this);
    control->setAccessibleName(title);
    if (wide) {
        control->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    } else {
        control->setFixedWidth(128);
    }
    layout->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
}

namespace {
QComboBox* makePicker(const QList<InspectorMenu::Choice>& choices)
{
    auto* box = new QComboBox;
    for (const InspectorMenu::Choice& choice : choices)
        box->addItem(choice.title, choice.id);
    return box;
}
} // namespace

InspectorMenu::InspectorMenu(const QString& title, const QList<Choice>& choices, std::function<QString()> read,
                             std::function<void(const QString&)> write, QWidget* parent)
    : InspectorValueRow(title, false, makePicker(choices), parent), m_read(std::move(read)), m_write(std::move(write))
{
    m_picker = static_cast<QComboBox*>(control());
    // activated also fires when the user picks the item already shown, so write may receive the
    // current id again.
    connect(m_picker, &QComboBox::activated, this,
            [this](int index) { m_write(m_picker->itemData(index).toString()); });
    refresh();
}

void InspectorMenu::refresh()
{
    // An id that matches no choice gives -1, which leaves the picker blank.
    const int index = m_picker->findData(m_read());
    if (index != m_picker->currentIndex()) {
        const QSignalBlocker blocker(m_picker);
        m_picker->setCurrentIndex(index);
    }
}

} // namespace brevant
