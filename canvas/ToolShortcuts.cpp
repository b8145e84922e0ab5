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
    overrides_ = loadStored();
    for (const QList<ToolbarCommand>* list : {&ToolbarCommand::drawing(), &ToolbarCommand::painting()}) {
        QSet<QString> seen;
        bool broken = false;
        for (const ToolbarCommand& command : *list) {
            const QString letter = key(command);
            if (letter.isEmpty())
                continue;
            if (!validLetter(letter, command) || seen.contains(letter)) {
                broken = true;
                break;
            }
            seen.insert(letter);
        }
        if (broken)
            for (const ToolbarCommand& command : *list)
                overrides_.remove(command.id());
    }
    Q_EMIT overridesChanged();
}

ToolShortcuts& ToolShortcuts::shared()
{
    static ToolShortcuts* instance = new ToolShortcuts;
    return *instance;
}

QString ToolShortcuts::key(const ToolbarCommand& command) const
{
    const auto it = overrides_.constFind(command.id());
    return it != overrides_.constEnd() ? *it : command.defaultKey();
}

std::optional<ToolbarCommand> ToolShortcuts::lookup(const QString& typed, const QList<ToolbarCommand>& commands) const
{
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
    QHash<QString, QString> next = overrides_;
    const auto set = [&](const ToolbarCommand& target, const QString& value) {
        if (value == target.defaultKey())
            next.remove(target.id());
        else
            next.insert(target.id(), value);
    };
    if (const std::optional<ToolbarCommand> holder = lookup(letter, command.letterSpace());
        holder && !(*holder == command))
        set(*holder, key(command));
    set(command, letter);

    QJsonObject stored;
    for (auto it = next.constBegin(); it != next.constEnd(); ++it)
        stored.insert(it.key(), *it);
    Settings::setValue(QString::fromLatin1(kStorageKey), stored);
    overrides_ = next;
    Q_EMIT overridesChanged();
    return true;
}

// The canvas's letter keys ------------------------------------------------------------

bool useToolShortcut(EditorModel& model, const QString& typed)
{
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
    : QFrame(parent), command_(command), close_(std::move(close))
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
    currentLabel_ = new QLabel(this);
    QFont medium = currentLabel_->font();
    medium.setWeight(QFont::Medium);
    currentLabel_->setFont(medium);
    currentRow->addWidget(currentTitle);
    currentRow->addStretch();
    currentRow->addWidget(currentLabel_);
    column->addLayout(currentRow);

    field_ = new QLineEdit(this);
    field_->setPlaceholderText(QStringLiteral("Press a letter"));
    field_->setAccessibleName(QStringLiteral("New shortcut"));
    connect(field_, &QLineEdit::textEdited, this, &ShortcutEditor::edited);
    connect(field_, &QLineEdit::returnPressed, this, &ShortcutEditor::confirm);
    column->addWidget(field_);

    message_ = new QLabel(this);
    message_->setWordWrap(true);
    message_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(message_);

    auto* buttons = new QHBoxLayout;
    reset_ = new QPushButton(QStringLiteral("Reset"), this);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    confirm_ = new QPushButton(this);
    confirm_->setDefault(true);
    for (QPushButton* button : {reset_, cancel_, confirm_})
        button->setAutoDefault(false);
    buttons->addWidget(reset_);
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    column->addLayout(buttons);
    connect(reset_, &QPushButton::clicked, this, &ShortcutEditor::pressReset);
    connect(cancel_, &QPushButton::clicked, this, [this] { close_(); });
    connect(confirm_, &QPushButton::clicked, this, &ShortcutEditor::confirm);
    connect(&ToolShortcuts::shared(), &ToolShortcuts::overridesChanged, this, &ShortcutEditor::refresh);

    setFixedWidth(290 + 32);
    refresh();
}

QString ShortcutEditor::current() const { return ToolShortcuts::shared().key(command_); }

QString ShortcutEditor::candidate() const { return resetting_ ? command_.defaultKey() : typed_.toUpper(); }

std::optional<ToolbarCommand> ShortcutEditor::conflict() const
{
    const std::optional<ToolbarCommand> holder = ToolShortcuts::shared().lookup(candidate(), command_.letterSpace());
    if (holder && *holder == command_)
        return std::nullopt;
    return holder;
}

bool ShortcutEditor::canApply() const
{
    const QString next = candidate();
    if (command_.reserved(next))
        return false;
    if (upperLetter(next))
        return next != current();
    return resetting_ && next.isEmpty() && !current().isEmpty();
}

QString ShortcutEditor::message() const
{
    const QString next = candidate();
    if (const std::optional<QString> holder = command_.reserved(next))
        return next + QStringLiteral(" is reserved for ") + *holder + u'.';
    if (const std::optional<ToolbarCommand> other = conflict()) {
        const QString now = current();
        return now.isEmpty() ? other->title() + QStringLiteral(" will lose ") + next + u'.'
                             : other->title() + QStringLiteral(" will move to ") + now + u'.';
    }
    if (resetting_ && next.isEmpty())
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
    resetting_ = true;
    field_->setFocus();
    refresh();
}

void ShortcutEditor::confirm()
{
    if (canApply() && ToolShortcuts::shared().assign(candidate(), command_))
        close_();
}

void ShortcutEditor::edited(const QString& text)
{
    resetting_ = false;
    typed_ = text.isEmpty() ? QString() : text.right(1).toUpper();
    refresh();
}

void ShortcutEditor::refresh()
{
    const QString now = current();
    currentLabel_->setText(now.isEmpty() ? QStringLiteral("None") : now);
    const QString shown = resetting_ ? candidate() : typed_;
    if (field_->text() != shown)
        field_->setText(shown);
    message_->setText(message());
    reset_->setEnabled(now != command_.defaultKey());
    confirm_->setText(confirmTitle());
    confirm_->setEnabled(canApply());
}

void ShortcutEditor::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close_();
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
    field_->setFocus();
}

QFrame* showShortcutEditor(const ToolbarCommand& command, QWidget* anchor)
{
    auto* popover = new QFrame(anchor, Qt::Popup);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<QFrame> guard(popover);
    layout->addWidget(new ShortcutEditor(
        command,
        [guard] {
            if (guard)
                guard->close();
        },
        popover));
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

class ShortcutDecoration : public QObject {
public:
    ShortcutDecoration(QAbstractButton* button, const ToolbarCommand& command, const QString& alternative)
        : QObject(button), button_(button), command_(command), alternative_(alternative)
    {
        button->installEventFilter(this);
        connect(&ToolShortcuts::shared(), &ToolShortcuts::overridesChanged, this, &ShortcutDecoration::refresh);
        refresh();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == button_ && event->type() == QEvent::MouseButtonDblClick && button_->isEnabled()) {
            showShortcutEditor(command_, button_);
            return true;
        }
        return false;
    }

private:
    void refresh()
    {
        const QString label = toolbarShortcutLabel(command_, alternative_);
        button_->setToolTip(command_.kind == ToolbarCommand::Kind::draw
                                ? EditorTools::hint(command_.tool, command_.label())
                                : label + QStringLiteral("\nDouble-click to change shortcut"));
        button_->setAccessibleDescription(label);
    }

    QAbstractButton* button_;
    ToolbarCommand command_;
    QString alternative_;
};

} // namespace

void toolbarShortcut(QAbstractButton* button, const ToolbarCommand& command, const QString& alternative)
{
    new ShortcutDecoration(button, command, alternative);
}

} // namespace brevant
