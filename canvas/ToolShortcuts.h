#pragma once

#include "canvas/ToolbarCommand.h"

#include <QFrame>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;

namespace brevant {

class EditorModel;

// The user's one-letter tool shortcuts, shared by every window and document: a table
// from command id to an upper-case letter, or to "" for a command whose letter was
// removed; a command without an entry keeps its default letter. Stored under
// "BrevantToolShortcuts.v1" in the settings store. Main thread.
class ToolShortcuts : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kStorageKey = "BrevantToolShortcuts.v1";

    // Loads the stored table and repairs it: a letter space (drawing or painting) with a
    // letter that breaks the rules loses all its entries. The repair is not written back.
    explicit ToolShortcuts(QObject* parent = nullptr);
    static ToolShortcuts& shared();
    // Reads and repairs the stored table again, as at launch.
    void reload();

    const QHash<QString, QString>& overrides() const { return m_overrides; }
    // The effective letter, possibly empty.
    QString key(const ToolbarCommand& command) const;
    // The command of `commands` that a typed key selects, case-insensitively.
    std::optional<ToolbarCommand> lookup(const QString& key, const QList<ToolbarCommand>& commands) const;
    // Gives the command a letter ("" for none); a command that held it takes this
    // command's old letter. False, changing nothing, for an invalid or reserved letter.
    bool assign(const QString& letter, const ToolbarCommand& command);

    // One upper-case letter that the command may take.
    static bool validLetter(const QString& letter, const ToolbarCommand& command);

Q_SIGNALS:
    void overridesChanged();

private:
    QHash<QString, QString> m_overrides;
};

// The panel in which the user changes one command's letter; hosted in a popover.
class ShortcutEditor : public QFrame {
    Q_OBJECT

public:
    ShortcutEditor(const ToolbarCommand& command, std::function<void()> close, QWidget* parent = nullptr);

    // Derived from what was typed or reset, recomputed on every change.
    QString current() const;
    QString candidate() const;
    std::optional<ToolbarCommand> conflict() const;
    bool canApply() const;
    QString message() const;
    QString confirmTitle() const;

    QLineEdit* field() const { return m_field; }
    QPushButton* resetButton() const { return m_reset; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }

    // The same as the buttons.
    void pressReset();
    void confirm();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void edited(const QString& text);
    void refresh();

    ToolbarCommand m_command;
    std::function<void()> m_close;
    QString m_typed;
    bool m_resetting = false;
    QLabel* m_currentLabel = nullptr;
    QLabel* m_message = nullptr;
    QLineEdit* m_field = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_confirm = nullptr;
};

// Shows the shortcut panel for a command in a popover below `anchor`; the popover
// closes itself when the user leaves it or the panel closes.
QFrame* showShortcutEditor(const ToolbarCommand& command, QWidget* anchor);

// A toolbar button's shortcut decoration: the help text carries the command's letter
// (or `alternative`, such as the menu shortcut of the same action, when it has none)
// and follows every change of the letters; a double-click opens the shortcut panel.
void toolbarShortcut(QAbstractButton* button, const ToolbarCommand& command, const QString& alternative = {});
// The label of that decoration: the title, " · " and the letter, `alternative` or
// "No shortcut".
QString toolbarShortcutLabel(const ToolbarCommand& command, const QString& alternative);

// A letter typed on the canvas: a tool, a column toggle or the image import; true when used.
bool useToolShortcut(EditorModel& model, const QString& typed);

} // namespace brevant
