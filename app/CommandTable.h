#pragma once

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class QAction;
class QMainWindow;
class QMenu;
class QMenuBar;

namespace brevant {

class DocumentHandoffRouter;
class EditorModel;
class Updates;
class WorkspaceNavigation;

// A key equivalent in the editing vocabulary; the canvas's modifier map turns it into
// Qt's (Command is Ctrl, Option is Alt, Control is Meta).
struct KeyEquivalent {
    int key = 0; // a Qt::Key; 0 for none
    bool command = false;
    bool shift = false;
    bool option = false;
    bool control = false;
    QKeySequence sequence() const;
};

// What a command reads when it is evaluated or run: the window's document (none on a
// window without one), the window, and the process's updater.
struct CommandContext {
    EditorModel* editor = nullptr;
    QMainWindow* window = nullptr;
    Updates* updates = nullptr;
    // The shown tab's navigation and the router that opens tabs, on a workspace window.
    WorkspaceNavigation* navigation = nullptr;
    DocumentHandoffRouter* router = nullptr;
    // A menu is opening: rules may ask what is too costly to ask on every change.
    bool opening = false;
};

struct CommandState {
    QString title;
    bool enabled = true;
    bool visible = true;
    std::optional<bool> checked; // toggles only
};

struct Command {
    QString id;
    QString title;
    KeyEquivalent key;
    // The key equivalent works only while the window's canvas has the focus.
    bool canvasKey = false;
    bool toggle = false;
    // Title, enabled and visible state; without one: the title, always enabled.
    std::function<CommandState(const CommandContext&)> state;
    std::function<void(const CommandContext&)> run;
};

// One row of a menu: a command, a divider, or a submenu.
struct MenuRow {
    std::optional<Command> command;
    QString submenu; // the submenu's title when `rows` is one
    QList<MenuRow> rows;
    bool divider() const { return !command && submenu.isEmpty(); }
};

struct MenuDefinition {
    QString title;
    QList<MenuRow> rows;
};

// The one table of menu commands. Commands whose feature is not built are not in it.
namespace CommandTable {

const QList<MenuDefinition>& menus();
const Command* find(const QString& id);
CommandState evaluate(const Command& command, const CommandContext& context);
// The state of a command by id for an editor (a window without updater).
CommandState state(const QString& id, EditorModel* editor);

struct Shortcut {
    QString menu;
    QString title;
    QKeySequence keys;
};
// Every key equivalent of the table, in menu order.
QList<Shortcut> shortcuts();

} // namespace CommandTable

// The menu bar of one top-level window, built from the table. Titles, enabled states and
// toggles follow the window's model (and the updater) as they change, so key
// equivalents are right without opening a menu.
class CommandBar : public QObject {
    Q_OBJECT

public:
    CommandBar(QMainWindow* window, EditorModel* model, Updates* updates);
    ~CommandBar() override;

    QMenuBar* menuBar() const { return m_bar; }
    QAction* action(const QString& id) const { return m_actions.value(id); }
    QMenu* menu(const QString& title) const;
    // Re-evaluates every command now (changes also do it once per event-loop turn).
    void refresh() { refreshFor(false); }

private:
    void build(QMenu* menu, const QList<MenuRow>& rows);
    void refreshFor(bool opening);
    void scheduleRefresh();
    void focusChanged();
    CommandContext context(bool opening = false) const;

    QPointer<QMainWindow> m_window;
    QPointer<EditorModel> m_model;
    QPointer<Updates> m_updates;
    QMenuBar* m_bar = nullptr;
    QHash<QString, QAction*> m_actions;
    QList<std::pair<QAction*, const Command*>> m_commands;
    QTimer m_pending;
    bool m_canvasFocused = false;
};

} // namespace brevant
