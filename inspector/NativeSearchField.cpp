/*
 * Keeps a line edit in step with a text owned elsewhere and turns navigation keys into commands.
 * Edits go out through textChanged, while outside changes come in when refresh() is called. Each
 * direction compares the texts first, which stops one from setting off the other endlessly.
 */
#include "inspector/NativeSearchField.h"

#include <QKeyEvent>

namespace brevant {

NativeSearchField::NativeSearchField(const QString& prompt, std::function<QString()> read,
                                     std::function<void(const QString&)> write,
                                     std::function<void(SearchFieldCommand)> onCommand, QWidget* parent)
    : QLineEdit(parent), m_read(std::move(read)), m_write(std::move(write)), m_onCommand(std::move(onCommand))
{
    setClearButtonEnabled(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setPrompt(prompt);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& value) {
        if (value != m_read())
            m_write(value);
    });
    // Runs after the connection is made: setText() emits textChanged, but the value then equals
    // m_read() and is not written back.
    refresh();
}

void NativeSearchField::setPrompt(const QString& prompt)
{
    setPlaceholderText(prompt);
    setAccessibleName(prompt);
}

void NativeSearchField::refresh()
{
    const QString value = m_read();
    if (value != text())
        setText(value);
}

QSize NativeSearchField::sizeHint() const { return {220, QLineEdit::sizeHint().height()}; }

void NativeSearchField::keyPressEvent(QKeyEvent* event)
{
    if (m_onCommand) {
        std::optional<SearchFieldCommand> command;
        switch (event->key()) {
        case Qt::Key_Down: command = SearchFieldCommand::next; break;
        case Qt::Key_Up: command = SearchFieldCommand::previous; break;
        case Qt::Key_Return:
        case Qt::Key_Enter: command = SearchFieldCommand::choose; break;
        case Qt::Key_Escape: command = SearchFieldCommand::cancel; break;
        default: break;
        }
        // Keys without a command, such as letters, go on to the line edit.
        if (command) {
            m_onCommand(*command);
            event->accept();
            return;
        }
    }
    // Escape gets here only without a command handler. clear() emits textChanged, so the bound
    // text empties too; in an empty field the key passes on to QLineEdit.
    if (event->key() == Qt::Key_Escape && !text().isEmpty()) {
        clear(); // the platform's search field clears on Escape
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace brevant
