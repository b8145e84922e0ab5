/*
 * Keeps the table of letter overrides and connects it to the canvas, the shortcut panel and the
 * toolbar buttons. A typed letter goes through lookup() to a command and on to the model. The
 * panel previews a change in its own fields and commits it with assign(), which saves the table
 * and emits overridesChanged; that signal refreshes open panels and decorated buttons. Within one
 * command list a letter belongs to at most one command: reload() restores this rule for stored
 * data, and assign() keeps it by swapping letters.
 */
#include "canvas/ToolShortcuts.h"

#include "core/Settings.h"
#include "model/EditingOperations.h"
#include "model/EditorModel.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace brevant {

namespace {

// One character that is a letter and its own upper-case form.
bool upperLetter(const QString& text) { return text.size() == 1 && text.at(0).isLetter() && text == text.toUpper(); }

// A single entry that is not a string discards the whole table, so a damaged setting falls back to
// the default letters.
QHash<QString, QString> loadStored()
{
    const QJsonValue stored = Settings::value(QString::fromLatin1(ToolShortcuts::kStorageKey));
    QHash<QString, QString> out;
    if (!stored.isObject())
        return out;
    const QJsonObject table = stored.toObject();
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (!it->isString())
            return {};
        out.insert(it.key(), it->toString());
    }
    return out;
}

} // namespace

ToolShortcuts::ToolShortcuts(QObject* parent) : QObject(parent) { reload(); }

void ToolShortcuts::reload()
{
    m_overrides = loadStored();
    // The two lists are checked apart, because the same letter may serve a drawing and a painting
    // command.
    for (const QList<ToolbarCommand>* list : {&ToolbarCommand::drawing(), &ToolbarCommand::painting()}) {
        QSet<QString> seen;
        bool broken = false;
        for (const ToolbarCommand& command : *list) {
            // key() includes defaults, so an override also clashes with an untouched command:
            // giving the second drawing tool "V" while the first keeps its default "V" breaks the
            // list.
            const QString letter = key(command);
            if (letter.isEmpty())
                continue;
            if (!validLetter(letter, command) || seen.contains(letter)) {
                broken = true;
                break;
            }
            seen.insert(letter);
        }
        // Dropping only the offending entry could cause a new clash. If two tools had swapped V
        // and C, removing one entry would leave both on the same letter.
        if (broken)
            for (const ToolbarCommand& command : *list)
                m_overrides.remove(command.id());
    }
    // Emitted even when the table is the same as before.
    Q_EMIT overridesChanged();
}

ToolShortcuts& ToolShortcuts::shared()
{
    // Created on first use and not deleted here, so widgets destroyed late can still reach it.
    static ToolShortcuts* instance = new ToolShortcuts;
    return *instance;
}

QString ToolShortcuts::key(const ToolbarCommand& command) const
{
    // An entry holding "" is a removed letter and is returned as such; only a missing entry falls
    // back to the default.
    const auto it = m_overrides.constFind(command.id());
    return it != m_overrides.constEnd() ? *it : command.defaultKey();
}

std::optional<ToolbarCommand> ToolShortcuts::lookup(const QString& typed, const QList<ToolbarCommand>& commands) const
{
    // Exactly one letter must remain after upper-casing. This also keeps empty input from matching
    // a command without a letter, and rejects "ß", which becomes "SS".
    const QString upper = typed.toUpper();
    if (!upperLetter(upper))
        return std::nullopt;
    for (const ToolbarCommand& command : commands)
        if (key(command) == upper)
            return command;
    return std::nullopt;
}

bool ToolShortcuts::validLetter(const QString& letter, const ToolbarCommand& command)
{
    return upperLetter(letter) && !command.reserved(letter);
}

bool ToolShortcuts::assign(const QString& typed, const ToolbarCommand& command)
{
    const QString letter = typed.toUpper();
    if (!letter.isEmpty() && !validLetter(letter, command))
        return false;
    // Changes are made on a copy, so key() and lookup() below still answer from the old table.
    QHash<QString, QString> next = m_overrides;
    // A letter equal to the default removes the entry, so the table holds only differences from
    // the defaults.
    const auto set = [&](const ToolbarCommand& target, const QString& value) {
        if (value == target.defaultKey())
            next.remove(target.id());
        else
            next.insert(target.id(), value);
    };
    // If the first tool has V and the second C, assigning C to the first gives V to the second. A
    // command that had no letter passes on "", leaving the former holder without one. An empty
    // letter finds no holder, so nothing is swapped.
    if (const std::optional<ToolbarCommand> holder = lookup(letter, command.letterSpace());
        holder && !(*holder == command))
        set(*holder, key(command));
    set(command, letter);

    QJsonObject stored;
    for (auto it = next.constBegin(); it != next.constEnd(); ++it)
        stored.insert(it.key(), *it);
    Settings::setValue(QString::fromLatin1(kStorageKey), stored);
    // The new table must be in place before the signal, because listeners read their letters back
    // through key().
    m_overrides = next;
    Q_EMIT overridesChanged();
    return true;
}

// The canvas's letter keys ------------------------------------------------------------

bool useToolShortcut(EditorModel& model, const QString& typed)
{
    // While text is being edited, letters belong to the text.
    if (model.editingTextID())
        return false;
    if (!model.pixelEditor() && typed.toLower() == u"i" && !model.readOnly() && !model.isImageDocument()) {
        if (ContextMenuFeatures* features = EditingServices::contextMenuFeatures())
            features->importImage(model, false, false, false);
        return true;
    }
    const std::optional<ToolbarCommand> command = ToolShortcuts::shared().lookup(
        typed, model.pixelEditor() ? ToolbarCommand::painting() : ToolbarCommand::drawing());
    if (!command)
        return false;
    switch (command->kind) {
    case ToolbarCommand::Kind::draw:
        // A tool the model refuses leaves the key unused, so the caller may still handle it.
        if (!model.canUseTool(command->tool))
            return false;
        model.setTool(command->tool);
        return true;
    case ToolbarCommand::Kind::layers: model.setShowSidebar(!model.showSidebar()); return true;
    case ToolbarCommand::Kind::inspector: model.setShowInspector(!model.showInspector()); return true;
    case ToolbarCommand::Kind::paint:
        // The raster session chooses its tools from its own key handling.
        return false;
    }
    return false;
}

// The shortcut panel --------------------------------------------------------------------

ShortcutEditor::ShortcutEditor(const ToolbarCommand& command, std::function<void()> close, QWidget* parent)
    : QFrame(parent), m_command(command), m_close(std::move(close))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* title = new QLabel(command.title() + QStringLiteral(" Shortcut"), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    column->addWidget(title);

    auto* currentRow = new QHBoxLayout;
    auto* currentTitle = new QLabel(QStringLiteral("Current"), this);
    currentTitle->setForegroundRole(QPalette::PlaceholderText);
    m_currentLabel = new QLabel(this);
    QFont medium = m_currentLabel->font();
    medium.setWeight(QFont::Medium);
    m_currentLabel->setFont(medium);
    currentRow->addWidget(currentTitle);
    currentRow->addStretch();
    currentRow->addWidget(m_currentLabel);
    column->addLayout(currentRow);

    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("Press a letter"));
    m_field->setAccessibleName(QStringLiteral("New shortcut"));
    // textEdited reports only user input, so the setText() call in refresh() does not come back
    // through edited().
    connect(m_field, &QLineEdit::textEdited, this, &ShortcutEditor::edited);
    connect(m_field, &QLineEdit::returnPressed, this, &ShortcutEditor::confirm);
    column->addWidget(m_field);

    m_message = new QLabel(this);
    m_message->setWordWrap(true);
    m_message->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_message);

    auto* buttons = new QHBoxLayout;
    m_reset = new QPushButton(QStringLiteral("Reset"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_confirm = new QPushButton(this);
    m_confirm->setDefault(true);
    for (QPushButton* button : {m_reset, m_cancel, m_confirm})
        button->setAutoDefault(false);
    buttons->addWidget(m_reset);
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);
    connect(m_reset, &QPushButton::clicked, this, &ShortcutEditor::pressReset);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_close(); });
    connect(m_confirm, &QPushButton::clicked, this, &ShortcutEditor::confirm);
    // Keeps the panel right when the letters change elsewhere while it is open. The connection
    // ends with the panel.
    connect(&ToolShortcuts::shared(), &ToolShortcuts::overridesChanged, this, &ShortcutEditor::refresh);

    // 290 for the content plus the 16 margin on both sides.
    setFixedWidth(290 + 32);
    refresh();
}

QString ShortcutEditor::current() const { return ToolShortcuts::shared().key(m_command); }

// A pending reset takes precedence over typed text. The result may be empty, either because
// nothing was typed or because the command has no default letter.
QString ShortcutEditor::candidate() const { return m_resetting ? m_command.defaultKey() : m_typed.toUpper(); }

std::optional<ToolbarCommand> ShortcutEditor::conflict() const
{
    // Finding the command itself is no conflict; it merely already owns the letter.
    const std::optional<ToolbarCommand> holder = ToolShortcuts::shared().lookup(candidate(), m_command.letterSpace());
    if (holder && *holder == m_command)
        return std::nullopt;
    return holder;
}

bool ShortcutEditor::canApply() const
{
    const QString next = candidate();
    if (m_command.reserved(next))
        return false;
    if (upperLetter(next))
        return next != current();
    // An empty letter is accepted only as a reset: a command without a default that now has Q may
    // go back to none, but an empty field alone cannot remove a letter.
    return m_resetting && next.isEmpty() && !current().isEmpty();
}

QString ShortcutEditor::message() const
{
    // A reserved letter is reported first, since it blocks the change; a conflict only announces
    // what assign() will do to the other command. Typing C for a tool on V says that the holder of
    // C will move to V.
    const QString next = candidate();
    if (const std::optional<QString> holder = m_command.reserved(next))
        return next + QStringLiteral(" is reserved for ") + *holder + u'.';
    if (const std::optional<ToolbarCommand> other = conflict()) {
        const QString now = current();
        return now.isEmpty() ? other->title() + QStringLiteral(" will lose ") + next + u'.'
                             : other->title() + QStringLiteral(" will move to ") + now + u'.';
    }
    if (m_resetting && next.isEmpty())
        return QStringLiteral("Remove the custom shortcut.");
    return QStringLiteral("Choose one letter for this tool.");
}

QString ShortcutEditor::confirmTitle() const
{
    if (conflict())
        return current().isEmpty() ? QStringLiteral("Reassign") : QStringLiteral("Swap");
    return QStringLiteral("Apply");
}

void ShortcutEditor::pressReset()
{
    // Only previews the default letter; nothing is stored until confirm(). The next edit of the
    // field cancels the reset.
    m_resetting = true;
    m_field->setFocus();
    refresh();
}

void ShortcutEditor::confirm()
{
    // Closes only after a successful assignment, so Enter on an invalid choice leaves the panel
    // open.
    if (canApply() && ToolShortcuts::shared().assign(candidate(), m_command))
        m_close();
}

void ShortcutEditor::edited(const QString& text)
{
    m_resetting = false;
    // Keeps the last character, so typing B after C turns "CB" into "B" without deleting first.
    m_typed = text.isEmpty() ? QString() : text.right(1).toUpper();
    refresh();
}

void ShortcutEditor::refresh()
{
    const QString now = current();
    m_currentLabel->setText(now.isEmpty() ? QStringLiteral("None") : now);
    const QString shown = m_resetting ? candidate() : m_typed;
    // Writing only a differing text avoids moving the cursor needlessly. This is also where a
    // typed lower-case letter is shown in upper case.
    if (m_field->text() != shown)
        m_field->setText(shown);
    m_message->setText(message());
    m_reset->setEnabled(now != m_command.defaultKey());
    m_confirm->setText(confirmTitle());
    m_confirm->setEnabled(canApply());
}

void ShortcutEditor::keyPressEvent(QKeyEvent* event)
{
    // Reached for keys that the focused child does not consume.
    if (event->key() == Qt::Key_Escape) {
        m_close();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        confirm();
        return;
    }
    QFrame::keyPressEvent(event);
}

void ShortcutEditor::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    m_field->setFocus();
}

QFrame* showShortcutEditor(const ToolbarCommand& command, QWidget* anchor)
{
    auto* popover = new QFrame(anchor, Qt::Popup);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    // The callback is stored in an editor that the popover owns. The weak pointer keeps it from
    // holding or touching a destroyed popover. Deletion on close is deferred by Qt, so the
    // editor's handler that called it can finish.
    QPointer<QFrame> guard(popover);
    layout->addWidget(new ShortcutEditor(
        command,
        [guard] {
            if (guard)
                guard->close();
        },
        popover));
    // Sized before it is shown, then placed with its top-left corner at the anchor's bottom-left.
    popover->adjustSize();
    popover->move(anchor->mapToGlobal(QPoint(0, anchor->height())));
    popover->show();
    return popover;
}

// The toolbar decoration ----------------------------------------------------------------

QString toolbarShortcutLabel(const ToolbarCommand& command, const QString& alternative)
{
    const QString letter = ToolShortcuts::shared().key(command);
    return command.title() + QStringLiteral(" \u00B7 ")
           + (!letter.isEmpty()        ? letter
              : !alternative.isEmpty() ? alternative
                                       : QStringLiteral("No shortcut"));
}

namespace {

// Ties a button's help text to the shared letters. The button is its parent, so the decoration
// lives exactly as long as the button it points to.
class ShortcutDecoration : public QObject {
public:
    ShortcutDecoration(QAbstractButton* button, const ToolbarCommand& command, const QString& alternative)
        : QObject(button), m_button(button), m_command(command), m_alternative(alternative)
    {
        button->installEventFilter(this);
        connect(&ToolShortcuts::shared(), &ToolShortcuts::overridesChanged, this, &ShortcutDecoration::refresh);
        refresh();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Consumes only the double-click itself; the first press and release have already reached
        // the button and had their normal effect. A disabled button does not open the panel.
        if (watched == m_button && event->type() == QEvent::MouseButtonDblClick && m_button->isEnabled()) {
            showShortcutEditor(m_command, m_button);
            return true;
        }
        return false;
    }

private:
    // Runs once at construction and again on every change of the letters, rebuilding both texts
    // from the current table.
    void refresh()
    {
        const QString label = toolbarShortcutLabel(m_command, m_alternative);
        m_button->setToolTip(m_command.kind == ToolbarCommand::Kind::draw
                                 ? EditorTools::hint(m_command.tool, m_command.label())
                                 : label + QStringLiteral("\nDouble-click to change shortcut"));
        m_button->setAccessibleDescription(label);
    }

    QAbstractButton* m_button;
    ToolbarCommand m_command;
    QString m_alternative;
};

} // namespace

void toolbarShortcut(QAbstractButton* button, const ToolbarCommand& command, const QString& alternative)
{
    // Not leaked: the constructor hands ownership to the button.
    new ShortcutDecoration(button, command, alternative);
}

} // namespace brevant
