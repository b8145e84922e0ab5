/*
 * Builds one table of menu commands and turns it into the menu bar of a window. A command pairs a
 * run function with an optional state function; both work from a CommandContext handed to them, so
 * the table itself holds no window or document. CommandBar makes a QAction for each command, and a
 * refresh evaluates the states and copies title, enabled, visible and check mark into the actions.
 * Model, updater and focus changes reach that refresh through a zero-interval timer, while opening
 * a menu or running a command refreshes at once. Lookup by id and the shortcut list walk the same
 * table.
 */
#include "app/CommandTable.h"

#include "app/BrevantHelp.h"
#include "app/DocumentContent.h"
#include "app/DocumentCopy.h"
#include "app/EditorContent.h"
#include "app/EditorSheets.h"
#include "app/LayerOutline.h"
#include "app/Updates.h"
#include "app/WorkspaceNavigation.h"
#include "app/WorkspaceTabs.h"
#include "app/WorkspaceWindow.h"
#include "canvas/CanvasKeys.h"
#include "canvas/CanvasView.h"
#include "canvas/VectorEditing.h"
#include "core/DialogFolder.h"
#include "model/EditorModel.h"
#include "model/EditorServices.h"
#include "output/PrintJob.h"
#include "model/FeatureState.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace brevant {

// The four flags are mapped to Qt modifiers by CanvasModifiers::qt(), so that this code needs no
// mapping of its own.
QKeySequence KeyEquivalent::sequence() const
{
    // Key 0 means no key equivalent. The empty sequence it gives leaves an action without a
    // shortcut.
    if (!key)
        return {};
    CanvasModifiers modifiers;
    modifiers.command = command;
    modifiers.shift = shift;
    modifiers.option = option;
    modifiers.control = control;
    return QKeySequence(QKeyCombination(modifiers.qt(), Qt::Key(key)));
}

namespace {

// Key equivalents, written as the menus name them.
KeyEquivalent cmd(int key) { return {key, true, false, false, false}; }
// The flags after the key are command, shift, option and control, in that order:
// cmdShift(Qt::Key_E) sets the first two and leaves the others off.
KeyEquivalent cmdShift(int key) { return {key, true, true, false, false}; }
KeyEquivalent cmdOption(int key) { return {key, true, false, true, false}; }
KeyEquivalent shiftOnly(int key) { return {key, false, true, false, false}; }

// A row takes one of three shapes: a command, nothing at all (a divider), or a title with rows of
// its own (a submenu). CommandBar::build() tells them apart in the order divider, command,
// submenu.
MenuRow row(Command command) { return MenuRow{std::move(command), {}, {}}; }
MenuRow divider() { return MenuRow{}; }
MenuRow submenu(const QString& title, QList<MenuRow> rows) { return MenuRow{std::nullopt, title, std::move(rows)}; }

// Enabled exactly while there is a document.
CommandState document(const CommandContext& c, const QString& title)
{
    // The fields are title, enabled, visible and checked. With no checked value, a refresh leaves
    // the check mark of the action alone.
    return {title, c.editor != nullptr, true, std::nullopt};
}
// Enabled while the condition holds for the document; disabled without one.
CommandState when(const CommandContext& c, const QString& title, const std::function<bool(EditorModel&)>& condition)
{
    // The null test comes first, so a condition may take its model for granted.
    return {title, c.editor && condition(*c.editor), true, std::nullopt};
}

// Runs on the document when there is one; nothing otherwise.
std::function<void(const CommandContext&)> onEditor(std::function<void(EditorModel&)> action)
{
    // The action is moved into the closure, which then owns it for as long as the command lives.
    // The editor is tested on each call, because the context of a click is newer than the one that
    // last enabled the item.
    return [action = std::move(action)](const CommandContext& c) {
        if (c.editor)
            action(*c.editor);
    };
}

// Without a state function evaluate() reports the command as enabled and visible, even when no
// document is open. Choosing it then does nothing, because onEditor() finds no editor.
Command always(QString id, QString title, KeyEquivalent key, std::function<void(EditorModel&)> action)
{
    return Command{std::move(id), std::move(title), key, false, false, {}, onEditor(std::move(action))};
}

// The title is copied into the command, not moved, because the state closure still needs it
// afterwards.
Command needingDocument(QString id, QString title, KeyEquivalent key, std::function<void(EditorModel&)> action)
{
    Command command{std::move(id), title, key, false, false, {}, onEditor(std::move(action))};
    command.state = [title](const CommandContext& c) { return document(c, title); };
    return command;
}

// The condition decides only whether the item is enabled, as of the last refresh. The action
// itself is guarded just by the editor test in onEditor(), so an action that must not run in some
// state has to check for it again.
Command needing(QString id, QString title, KeyEquivalent key, std::function<bool(EditorModel&)> condition,
                std::function<void(EditorModel&)> action)
{
    Command command{std::move(id), title, key, false, false, {}, onEditor(std::move(action))};
    command.state = [title, condition = std::move(condition)](const CommandContext& c) {
        return when(c, title, condition);
    };
    return command;
}

// Tool items carry no key equivalent in the menu, and, being built on always(), they stay enabled
// without a document.
Command toolCommand(QString id, QString title, EditorTool tool)
{
    return always(std::move(id), std::move(title), {}, [tool](EditorModel& e) { e.setTool(tool); });
}

// The pencil draws with the brush engine's strokes: without them the item is not shown.
Command pencilCommand()
{
    // The state function replaces the plain one of a tool command. It asks for the brushes at
    // every evaluation, so the item appears at the next refresh once they are there; one flag
    // serves as both enabled and visible.
    Command command = toolCommand(QStringLiteral("tool.pencil"), QStringLiteral("Pencil"), EditorTool::pencil);
    command.state = [](const CommandContext&) {
        const bool drawn = EditorServices::vectorBrushes() != nullptr;
        return CommandState{QStringLiteral("Pencil"), drawn, drawn, std::nullopt};
    };
    return command;
}

// The standard clipboard commands go to the focused widget of the window: the
// canvas, a text field or a list, whichever has the focus.
enum class ClipboardCommand { cut, copy, paste, selectAll };

CanvasView::EditCommand canvasCommand(ClipboardCommand command)
{
    // With no default label, a compiler can warn when a new enumerator is left out here. The
    // return after the switch covers a value outside the enumeration.
    switch (command) {
    case ClipboardCommand::cut: return CanvasView::EditCommand::cut;
    case ClipboardCommand::copy: return CanvasView::EditCommand::copy;
    case ClipboardCommand::paste: return CanvasView::EditCommand::paste;
    case ClipboardCommand::selectAll: return CanvasView::EditCommand::selectAll;
    }
    return CanvasView::EditCommand::selectAll;
}

// The names are looked up as slots at run time, so they must match the slots of the Qt widgets
// letter for letter. A misspelt name would still compile and fail only when the command is chosen.
const char* slotName(ClipboardCommand command)
{
    switch (command) {
    case ClipboardCommand::cut: return "cut";
    case ClipboardCommand::copy: return "copy";
    case ClipboardCommand::paste: return "paste";
    case ClipboardCommand::selectAll: return "selectAll";
    }
    return "selectAll";
}

QWidget* focusIn(const CommandContext& c)
{
    QWidget* focus = QApplication::focusWidget();
    // The focus widget is known per application, while each command bar serves one window. A focus
    // in a dialog or in another window therefore counts as none here, and so does a context
    // without a window.
    if (!focus || !c.window || focus->window() != c.window)
        return nullptr;
    return focus;
}

bool editsText(QWidget* widget)
{
    // qobject_cast passes null through, so a null widget simply gives false and callers need not
    // test it.
    return qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget)
           || qobject_cast<QAbstractSpinBox*>(widget);
}

// The canvas and the layers outline act on artwork; the focused one is asked first.
template <typename Target> bool clipboardEnabled(Target& target, ClipboardCommand kind, const CommandContext& c)
{
    // Whether a cut may go through asks the engine over the whole document: only when
    // the menu opens. Between, a cut is offered wherever a copy is, and the action asks
    // again before it cuts.
    if (kind == ClipboardCommand::cut && !c.opening)
        return target.canPerform(CanvasView::EditCommand::copy) && c.editor && !c.editor->readOnly();
    return target.canPerform(canvasCommand(kind));
}

// The target type only has to offer canPerform() and perform() for a CanvasView::EditCommand,
// which lets the canvas and the outline share this code. A command the target refuses is dropped
// silently.
template <typename Target> void performClipboard(Target& target, ClipboardCommand kind)
{
    if (target.canPerform(canvasCommand(kind)))
        target.perform(canvasCommand(kind));
}

// The state and run functions try the canvas, then the outline, then other widgets. The two orders
// must stay the same, or an item could be enabled for one target and act on another.
Command clipboardCommand(QString id, QString title, KeyEquivalent key, ClipboardCommand kind)
{
    Command command{std::move(id), title, key, false, false, {}, {}};
    command.state = [title, kind](const CommandContext& c) {
        QWidget* focus = focusIn(c);
        if (auto* canvas = qobject_cast<CanvasView*>(focus))
            return CommandState{title, clipboardEnabled(*canvas, kind, c), true, std::nullopt};
        if (auto* outline = qobject_cast<LayerOutline*>(focus))
            return CommandState{title, clipboardEnabled(*outline, kind, c), true, std::nullopt};
        // Select All stays enabled for whatever has the focus, even for nothing, while the other
        // three need a text widget. With the focus on a plain list, for example, Copy is greyed
        // and Select All is not.
        return CommandState{title, editsText(focus) || kind == ClipboardCommand::selectAll, true, std::nullopt};
    };
    // The focus is read again at the click, not taken from the state function. For widgets other
    // than the canvas and the outline the slot is called by name; invokeMethod() just returns
    // false when the widget has no such slot, and without a focus nothing is called.
    command.run = [kind](const CommandContext& c) {
        QWidget* focus = focusIn(c);
        if (auto* canvas = qobject_cast<CanvasView*>(focus))
            performClipboard(*canvas, kind);
        else if (auto* outline = qobject_cast<LayerOutline*>(focus))
            performClipboard(*outline, kind);
        else if (focus)
            QMetaObject::invokeMethod(focus, slotName(kind));
    };
    return command;
}

// Zoom requests first end following a collaborator's view.
void zoom(EditorModel& e, EditorModel::ZoomAction::Kind kind, double value)
{
    e.stopFollowing();
    // The meaning of the value depends on the kind: the callers below pass 1.0 with absolute, a
    // factor such as 1.2 with scale, and 0 with selection. The request goes out as a signal, so it
    // has an effect only where something is connected to it.
    Q_EMIT e.zoomRequested(EditorModel::ZoomAction{kind, value});
}

// "New Document…" and "Open…": a window on Home switches to the section in place; a
// window on a document keeps it and opens Home in a new tab instead.
void browse(const CommandContext& c, WorkspaceSection section)
{
    // A window is on Home when its navigation has nothing active. On a document, Cmd+N fails this
    // test and goes on to the router, which gets the section and the present navigation. Where the
    // context has neither navigation nor router, nothing happens.
    if (c.navigation && !c.navigation->active())
        c.navigation->browse(section);
    else if (c.router)
        c.router->newTab(std::nullopt, section, c.navigation);
}

// The run function receives the whole context, because these commands act on the window's tabs and
// not on a document. There is no state function, so they are enabled on Home too.
Command workspaceCommand(QString id, QString title, KeyEquivalent key, std::function<void(const CommandContext&)> run)
{
    return Command{std::move(id), std::move(title), key, false, false, {}, std::move(run)};
}

// Asks for a drawing to vectorise; the model opens the trace sheet on the chosen file.
void vectoriseDrawing(EditorModel& model, QWidget* parent)
{
    // The same three flags go to chooseImages() at the end. Change them in both places together,
    // or the wording of the dialog will no longer match what is done with the file.
    const EditorModel::ImagePanel panel = EditorModel::imagePanel(false, false, true);
    QFileDialog dialog(parent, panel.message);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Upper-case endings are listed beside the lower-case ones because some platforms match name
    // filters case-sensitively.
    dialog.setNameFilter(QStringLiteral("Images (*.png *.jpg *.jpeg *.tif *.tiff *.heic *.heif *.webp *.PNG *.JPG "
                                        "*.JPEG *.TIF *.TIFF *.HEIC *.HEIF *.WEBP)"));
    dialog.setLabelText(QFileDialog::Accept, panel.confirm);
    dialog.setDirectory(DialogFolder::start());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // value(0) gives an empty string, and mid(0, 1) further down an empty list, if the dialog
    // reports no file; indexing an empty list would not be allowed.
    DialogFolder::remember(dialog.selectedFiles().value(0));
    const QPointer<EditorModel> target(&model);
    if (target)
        target->chooseImages(dialog.selectedFiles().mid(0, 1), false, false, true);
}

// "Vectorise Drawing…" and the selection's vectorise item; both need the trace sheet.
Command vectoriseDrawingCommand()
{
    // Written out in full instead of through needing(), because the run function also needs the
    // window of the context as the parent of the dialog.
    Command drawing{QStringLiteral("layer.vectoriseDrawing"),
                    QStringLiteral("Vectorise Drawing…"),
                    {},
                    false,
                    false,
                    {},
                    [](const CommandContext& c) {
                        // The condition of the state function is repeated here. Refreshes are
                        // deferred, so the item may still be enabled for a moment after the
                        // document has become read-only.
                        if (c.editor && !c.editor->readOnly() && !c.editor->isImageDocument())
                            vectoriseDrawing(*c.editor, c.window);
                    }};
    drawing.state = [](const CommandContext& c) {
        CommandState state = when(c, QStringLiteral("Vectorise Drawing…"),
                                  [](EditorModel& e) { return !e.readOnly() && !e.isImageDocument(); });
        // Visibility hangs on the trace sheet alone and not on the document. An unsuitable
        // document greys the item, while a missing sheet removes it.
        state.visible = EditorSheets::has(SheetKind::trace);
        return state;
    };
    return drawing;
}

Command vectoriseSelectionCommand()
{
    Command selection{QStringLiteral("layer.vectorise"),
                      QStringLiteral("Vectorise Selection"),
                      {},
                      false,
                      false,
                      {},
                      onEditor([](EditorModel& e) {
                          // The features object is fetched at each use and may be null, in which
                          // case the command does nothing.
                          if (ContextMenuFeatures* features = EditingServices::contextMenuFeatures())
                              features->vectoriseSelection(e);
                      })};
    selection.state = [](const CommandContext& c) {
        ContextMenuFeatures* features = EditingServices::contextMenuFeatures();
        // The optional title carries two answers: its presence says that the selection can be
        // vectorised, and its text says how the item reads. Without an editor or the features
        // object it is empty, and the item falls back to its standard title, greyed.
        const std::optional<QString> title =
            c.editor && features ? features->vectoriseTitle(*c.editor, c.editor->selectionIDs()) : std::nullopt;
        return CommandState{title.value_or(QStringLiteral("Vectorise Selection")), title.has_value(),
                            EditorSheets::has(SheetKind::trace), std::nullopt};
    };
    return selection;
}

// Runs once, when the table is first asked for. Its closures outlive the call, so they must
// capture by value. Ids have to be unique, because find() returns the first match and CommandBar
// files its actions by id. The order of the appends is the order of the menus in the bar.
QList<MenuDefinition> buildMenus()
{
    using Kind = EditorModel::ZoomAction::Kind;
    QList<MenuDefinition> menus;

    // File --------------------------------------------------------------------------
    Command closeWindow{QStringLiteral("file.close"),
                        QStringLiteral("Close Window"),
                        cmd(Qt::Key_W),
                        false,
                        false,
                        {},
                        [](const CommandContext& c) {
                            // close() sends the window a close event, which the window may refuse,
                            // so it can still be open afterwards.
                            if (c.window)
                                c.window->close();
                        }};
    // Closing the windows instead of calling quit() lets each of them answer its close event. The
    // application ends by itself after the last one has closed, as is Qt's default.
    Command quit{QStringLiteral("file.quit"),
                 QStringLiteral("Quit Vesk"),
                 cmd(Qt::Key_Q),
                 false,
                 false,
                 {},
                 [](const CommandContext&) { QApplication::closeAllWindows(); }};
    Command exportCopy{QStringLiteral("file.exportCopy"),
                       QStringLiteral("Export a .brevant Copy…"),
                       {},
                       false,
                       false,
                       {},
                       [](const CommandContext& c) {
                           if (c.editor)
                               DocumentCopy::exportCopy(*c.editor, c.window);
                       }};
    exportCopy.state = [](const CommandContext& c) { return document(c, QStringLiteral("Export a .brevant Copy…")); };
    Command pageSetup{QStringLiteral("file.pageSetup"),
                      QStringLiteral("Page Setup…"),
                      {},
                      false,
                      false,
                      {},
                      onEditor([](EditorModel& e) {
                          // Tested again at the click because the state that enabled the item may
                          // be older than the document's present condition.
                          if (e.readOnly() || e.isImageDocument())
                              return;
                          // The sheet resizes the current page of this document.
                          e.setNewPageSetup(false);
                          // The sheet is shown last, so that whatever reacts to it already finds
                          // the mode set on the line above.
                          e.setShowPageSetup(true);
                      })};
    // Offered once the sheet is built.
    pageSetup.state = [](const CommandContext& c) {
        // when() settles the enabled state from the document, and the line after it replaces only
        // the visible flag. The item can thus be visible but greyed, for example for a read-only
        // document.
        CommandState state = when(c, QStringLiteral("Page Setup…"),
                                  [](EditorModel& e) { return !e.readOnly() && !e.isImageDocument(); });
        state.visible = EditorSheets::has(SheetKind::pageSetup);
        return state;
    };
    Command exportArtwork = needingDocument(QStringLiteral("file.export"), QStringLiteral("Export…"),
                                            cmdShift(Qt::Key_E),
                                            [](EditorModel& e) { featureState<SheetRequests>(e).setShowExport(true); });
    // Offered once the sheet is built.
    exportArtwork.state = [](const CommandContext& c) {
        // Only a document is required. Unlike Page Setup, exporting therefore stays enabled for
        // read-only and image documents.
        CommandState state = document(c, QStringLiteral("Export…"));
        state.visible = EditorSheets::has(SheetKind::exportCopy);
        return state;
    };
    Command print{QStringLiteral("file.print"),
                  QStringLiteral("Print…"),
                  cmd(Qt::Key_P),
                  false,
                  false,
                  {},
                  onEditor([](EditorModel& e) { printArtwork(e); })};
    // The same canPrintArtwork() answer that greys the item also disables its shortcut, since Qt
    // does not trigger a disabled action.
    print.state = [](const CommandContext& c) {
        return when(c, QStringLiteral("Print…"), [](EditorModel& e) { return canPrintArtwork(e); });
    };
    const Command newDocument = workspaceCommand(QStringLiteral("file.newDocument"), QStringLiteral("New Document…"),
                                                 cmd(Qt::Key_N),
                                                 [](const CommandContext& c) { browse(c, WorkspaceSection::home); });
    // Differs from New Document in that it opens a tab even when the window is already on Home,
    // where browse() would only switch the section in place.
    const Command newTab = workspaceCommand(
        QStringLiteral("file.newTab"), QStringLiteral("New Tab"), cmd(Qt::Key_T), [](const CommandContext& c) {
            if (c.router)
                c.router->newTab(std::nullopt, WorkspaceSection::home, c.navigation);
        });
    const Command openDocument =
        workspaceCommand(QStringLiteral("file.open"), QStringLiteral("Open…"), cmd(Qt::Key_O),
                         [](const CommandContext& c) { browse(c, WorkspaceSection::documents); });
    // The ampersand marks the mnemonic letter of the menu. shortcuts() and CommandBar::menu()
    // strip it, so other code names this menu "File".
    menus.append({QStringLiteral("&File"),
                  {row(newDocument), row(newTab), row(openDocument), divider(), row(exportCopy), row(pageSetup),
                   row(exportArtwork), divider(), row(print), divider(), row(closeWindow), row(quit)}});

    // Edit --------------------------------------------------------------------------
    const auto history = [](bool redo) {
        // One closure builds both commands, so that undo and redo cannot drift apart. The flag is
        // captured by value in the run and state functions.
        const QString word = redo ? QStringLiteral("Redo") : QStringLiteral("Undo");
        Command command{redo ? QStringLiteral("edit.redo") : QStringLiteral("edit.undo"),
                        word,
                        redo ? cmdShift(Qt::Key_Z) : cmd(Qt::Key_Z),
                        false,
                        false,
                        {},
                        onEditor([redo](EditorModel& e) { redo ? e.redo() : e.undo(); })};
        command.state = [word, redo](const CommandContext& c) {
            CommandState state{word, false, true, std::nullopt};
            if (EditorModel* e = c.editor) {
                const bool can = redo ? e->canRedo() : e->canUndo();
                const QString& label = redo ? e->redoLabel() : e->undoLabel();
                // The label is added only when there is a step to take: with the undo label "Move"
                // the item reads "Undo Move", and with no step or an empty label it stays "Undo".
                if (can && !label.isEmpty())
                    state.title = word + QLatin1Char(' ') + label;
                // While text is being edited or a pixel editor is open the item stays enabled even
                // if the document has no step of its own. It then shows the bare word and still
                // calls undo() or redo() on the model.
                state.enabled = can || e->editingTextID() || e->pixelEditor();
            }
            return state;
        };
        return command;
    };
    menus.append({QStringLiteral("&Edit"),
                  {row(history(false)), row(history(true)), divider(),
                   row(clipboardCommand(QStringLiteral("edit.cut"), QStringLiteral("Cut"), cmd(Qt::Key_X),
                                        ClipboardCommand::cut)),
                   row(clipboardCommand(QStringLiteral("edit.copy"), QStringLiteral("Copy"), cmd(Qt::Key_C),
                                        ClipboardCommand::copy)),
                   row(clipboardCommand(QStringLiteral("edit.paste"), QStringLiteral("Paste"), cmd(Qt::Key_V),
                                        ClipboardCommand::paste)),
                   row(clipboardCommand(QStringLiteral("edit.selectAll"), QStringLiteral("Select All"), cmd(Qt::Key_A),
                                        ClipboardCommand::selectAll)),
                   row(needing(
                       QStringLiteral("edit.showFonts"), QStringLiteral("Show Fonts…"), cmdShift(Qt::Key_F),
                       [](EditorModel& e) {
                           // Needs one selected layer of kind "text" in a document that can be
                           // changed. If the layer or its kind is missing, the lookups end in an
                           // empty string and the comparison is false.
                           const std::optional<QString>& id = e.selection();
                           return id && !e.readOnly()
                                  && e.document().value(*id).toObject().value(u"kind").toString() == u"text";
                       },
                       [](EditorModel& e) { e.beginTextEditing(std::nullopt, true); }))}});

    // View ----------------------------------------------------------------------------
    Command hideUI = needingDocument(QStringLiteral("view.hideUI"), QStringLiteral("Hide UI"), cmd(Qt::Key_Backslash),
                                     [](EditorModel& e) { e.setInterfaceHidden(!e.interfaceHidden()); });
    // The title names what the next click will do, so the item needs no check mark. It is hidden
    // altogether where the build has no side panels.
    hideUI.state = [](const CommandContext& c) {
        CommandState state = document(c, c.editor && c.editor->interfaceHidden() ? QStringLiteral("Show UI")
                                                                                 : QStringLiteral("Hide UI"));
        state.visible = documentContentFeatures().sidePanels;
        return state;
    };
    menus.append({QStringLiteral("&View"), {row(hideUI)}});

    // Layer ---------------------------------------------------------------------------
    Command mask = needing(
        QStringLiteral("layer.mask"), QStringLiteral("Use as Mask"), {},
        [](EditorModel& e) { return e.maskActionTitle().has_value(); }, [](EditorModel& e) { e.makeShapeMask(); });
    // Replaces the state made by needing() so that the item can carry the title supplied by the
    // model. The presence of a title decides whether it is enabled, which is the same test as the
    // condition above.
    mask.state = [](const CommandContext& c) {
        const std::optional<QString> title = c.editor ? c.editor->maskActionTitle() : std::nullopt;
        return CommandState{title.value_or(QStringLiteral("Use as Mask")), title.has_value(), true, std::nullopt};
    };
    // These three conditions are shared by several rows below, so changing one changes when all of
    // its rows are enabled.
    const auto selection = [](EditorModel& e) { return e.selection().has_value(); };
    const auto instance = [](EditorModel& e) { return e.selectedInstance().has_value(); };
    const auto editableMask = [](EditorModel& e) { return e.maskGroup().has_value() && !e.readOnly(); };
    // Rows made with needing() turn grey when their condition fails: Group, for example, is off
    // with one selected id and on with two. Rows made with always(), such as Ungroup, stay enabled
    // whatever is selected.
    menus.append(
        {QStringLiteral("&Layer"),
         {row(vectoriseDrawingCommand()),
          row(vectoriseSelectionCommand()),
          divider(),
          row(needing(
              QStringLiteral("layer.group"), QStringLiteral("Group"), cmd(Qt::Key_G),
              [](EditorModel& e) { return e.designSelectionIDs().size() >= 2; },
              [](EditorModel& e) { e.groupSelection(); })),
          row(always(QStringLiteral("layer.ungroup"), QStringLiteral("Ungroup"), cmdShift(Qt::Key_G),
                     [](EditorModel& e) { e.ungroupSelection(); })),
          row(mask),
          row(needing(QStringLiteral("layer.editMask"), QStringLiteral("Edit Mask"), {}, editableMask,
                      [](EditorModel& e) { e.editMask(); })),
          row(needing(QStringLiteral("layer.removeMask"), QStringLiteral("Remove Mask"), {}, editableMask,
                      [](EditorModel& e) { e.releaseMask(); })),
          row(needing(
              QStringLiteral("layer.createComponent"), QStringLiteral("Create Component"), cmdOption(Qt::Key_K),
              [](EditorModel& e) { return e.canMakeComponent(); }, [](EditorModel& e) { e.makeComponent(); })),
          row(needing(QStringLiteral("layer.mainComponent"), QStringLiteral("Go to Main Component"), {}, instance,
                      [](EditorModel& e) { e.goToMainComponent(); })),
          row(needing(QStringLiteral("layer.resetOverrides"), QStringLiteral("Reset Component Overrides"), {}, instance,
                      [](EditorModel& e) {
                          // The instance is read again instead of being assumed, because the call
                          // needs its id and the selection may have changed since the item was
                          // enabled.
                          if (const std::optional<QString> id = e.selectedInstance())
                              e.componentAction(QStringLiteral("reset"), QJsonObject{{QStringLiteral("id"), *id}},
                                                QStringLiteral("Reset component overrides"));
                      })),
          row(needing(QStringLiteral("layer.detach"), QStringLiteral("Detach Instance"), {}, instance,
                      [](EditorModel& e) { e.detachComponent(); })),
          row(always(QStringLiteral("layer.browseComponents"), QStringLiteral("Browse Components\u2026"), {},
                     [](EditorModel& e) {
                         // Both flags are set and not flipped, so choosing the item a second time
                         // leaves the library open.
                         e.setShowSidebar(true);
                         e.setShowComponentLibrary(true);
                     })),
          row(always(QStringLiteral("layer.frame"), QStringLiteral("Frame Selection"), cmdOption(Qt::Key_G),
                     [](EditorModel& e) { e.frameSelection(); })),
          divider(),
          row(toolCommand(QStringLiteral("tool.frame"), QStringLiteral("Draw Frame"), EditorTool::frame)),
          row(toolCommand(QStringLiteral("tool.text"), QStringLiteral("Draw Text Frame"), EditorTool::text)),
          row(toolCommand(QStringLiteral("tool.rect"), QStringLiteral("Draw Rectangle"), EditorTool::rect)),
          row(toolCommand(QStringLiteral("tool.ellipse"), QStringLiteral("Draw Oval"), EditorTool::ellipse)),
          row(toolCommand(QStringLiteral("tool.select"), QStringLiteral("Select"), EditorTool::select)),
          row(toolCommand(QStringLiteral("tool.hand"), QStringLiteral("Pan"), EditorTool::hand)),
          row(toolCommand(QStringLiteral("tool.pen"), QStringLiteral("Pen"), EditorTool::pen)),
          row(pencilCommand()),
          row(needing(
              QStringLiteral("layer.closePath"), QStringLiteral("Close Path"), cmd(Qt::Key_J),
              [](EditorModel& e) { return canSetPathClosed(e, true); },
              [](EditorModel& e) { vectorEdit(e, QStringLiteral("close")); })),
          row(toolCommand(QStringLiteral("tool.direct"), QStringLiteral("Direct Selection"), EditorTool::direct)),
          row(toolCommand(QStringLiteral("tool.line"), QStringLiteral("Draw Line"), EditorTool::line)),
          row(toolCommand(QStringLiteral("tool.polygon"), QStringLiteral("Draw Polygon"), EditorTool::polygon)),
          row(toolCommand(QStringLiteral("tool.star"), QStringLiteral("Draw Star"), EditorTool::star)),
          divider(),
          row(always(QStringLiteral("layer.adjustment"), QStringLiteral("Add Adjustment Layer"), cmdShift(Qt::Key_A),
                     [](EditorModel& e) { e.add(QStringLiteral("adjustment")); })),
          divider(),
          row(needing(QStringLiteral("layer.duplicate"), QStringLiteral("Duplicate"), cmd(Qt::Key_D), selection,
                      [](EditorModel& e) { e.duplicateSelection(16, 16); })),
          row(always(QStringLiteral("layer.toFront"), QStringLiteral("Bring to Front"), cmdShift(Qt::Key_BracketRight),
                     [](EditorModel& e) { e.arrangeSelection(LayerArrangement::toFront); })),
          row(always(QStringLiteral("layer.toBack"), QStringLiteral("Send to Back"), cmdShift(Qt::Key_BracketLeft),
                     [](EditorModel& e) { e.arrangeSelection(LayerArrangement::toBack); })),
          row(needing(QStringLiteral("layer.forward"), QStringLiteral("Bring Forward"), cmd(Qt::Key_BracketRight),
                      selection, [](EditorModel& e) { e.arrangeSelection(LayerArrangement::forward); })),
          row(needing(QStringLiteral("layer.backward"), QStringLiteral("Send Backward"), cmd(Qt::Key_BracketLeft),
                      selection, [](EditorModel& e) { e.arrangeSelection(LayerArrangement::backward); }))}});

    // Canvas --------------------------------------------------------------------------
    Command fitAll = always(QStringLiteral("canvas.fitAll"), QStringLiteral("Fit All Pages"), shiftOnly(Qt::Key_1),
                            [](EditorModel& e) { e.setFitAllRequest(e.fitAllRequest() + 1); });
    // Shift+1 types a character in a text field. The flag makes CommandBar install this shortcut
    // only while the canvas has the focus, so that typing elsewhere is not intercepted.
    fitAll.canvasKey = true;
    Command zoomSelection = always(QStringLiteral("canvas.zoomSelection"), QStringLiteral("Zoom to Selection"),
                                   shiftOnly(Qt::Key_2), [](EditorModel& e) { zoom(e, Kind::selection, 0); });
    zoomSelection.canvasKey = true;
    // Builds a checkable item from a pair of functions that read and write one setting. The read
    // function is copied into both closures, so the mark shown and the value flipped come from the
    // same source.
    const auto setting = [](QString id, QString title, std::function<bool(const EditorModel&)> read,
                            std::function<void(EditorModel&, bool)> write) {
        Command command{std::move(id), title, {}, false, true, {}, {}};
        command.state = [title, read](const CommandContext& c) {
            // Visible only with a document. The checked value is always present, false included;
            // an empty one would leave the old mark standing after the setting was turned off.
            return CommandState{title, true, c.editor != nullptr, std::optional<bool>(c.editor && read(*c.editor))};
        };
        // The new value is the opposite of what the model holds, not of the mark on the action, so
        // an out-of-date mark cannot invert the setting.
        command.run = onEditor([read, write](EditorModel& e) { write(e, !read(e)); });
        return command;
    };
    Command snapping = setting(
        QStringLiteral("canvas.snapping"), QStringLiteral("Enable Snapping"),
        [](const EditorModel& e) { return e.snapToObjects(); },
        [](EditorModel& e, bool on) { e.setSnapToObjects(on); });
    Command rulers = setting(
        QStringLiteral("canvas.rulers"), QStringLiteral("Show Rulers"),
        [](const EditorModel& e) { return e.showRulers(); }, [](EditorModel& e, bool on) { e.setShowRulers(on); });
    // The state ignores the context: the item is shown wherever side panels exist and stays
    // enabled without a document, where the flip does nothing. Being no toggle, it shows no check
    // mark.
    const auto panel = [](QString id, QString title, KeyEquivalent key, std::function<void(EditorModel&)> flip) {
        Command command = always(std::move(id), title, key, std::move(flip));
        command.state = [title](const CommandContext&) {
            return CommandState{title, true, documentContentFeatures().sidePanels, std::nullopt};
        };
        return command;
    };
    // The painting session's view switch, through its "imageOnly" and "saving" properties: the
    // app links no raster header.
    Command isolate{QStringLiteral("canvas.isolateImage"), QStringLiteral("Isolate Image"), {}, false, false, {}, {}};
    // The cast goes across from the editor's interface to the QObject of the same object. It gives
    // null when there is no session or the session is no QObject. The pointer is only borrowed, so
    // the closures below fetch it anew each time and do not keep it.
    const auto paintSession = [](const EditorModel& e) -> QObject* {
        return e.isImageDocument() ? nullptr : dynamic_cast<QObject*>(e.pixelEditor().get());
    };
    isolate.state = [paintSession](const CommandContext& c) {
        QObject* session = c.editor ? paintSession(*c.editor) : nullptr;
        // Hidden, not just greyed, while no painting session is open.
        if (!session)
            return CommandState{QStringLiteral("Isolate Image"), false, false, std::nullopt};
        // The title tells what the click will do: "Return to Layout" while only the image is
        // shown. The item stays visible but disabled during a save. A property the session does
        // not have reads as false.
        return CommandState{session->property("imageOnly").toBool() ? QStringLiteral("Return to Layout")
                                                                    : QStringLiteral("Isolate Image"),
                            !session->property("saving").toBool(), true, std::nullopt};
    };
    // The saving flag is tested again, since a save may have begun after the last refresh, and the
    // view must not be switched during it.
    isolate.run = onEditor([paintSession](EditorModel& e) {
        if (QObject* session = paintSession(e); session && !session->property("saving").toBool())
            session->setProperty("imageOnly", !session->property("imageOnly").toBool());
    });
    // The fit requests are counters: raising one from 3 to 4 makes a repeated request a new value,
    // where setting a flag twice would change nothing. Zooming in and out use reciprocal factors,
    // 1.2 and 1/1.2, whose product is 1, so one step each way cancels out.
    menus.append({QStringLiteral("&Canvas"),
                  {row(isolate), divider(), row(fitAll), row(zoomSelection),
                   row(always(QStringLiteral("canvas.actualSize"), QStringLiteral("Actual Size"), cmd(Qt::Key_0),
                              [](EditorModel& e) { zoom(e, Kind::absolute, 1.0); })),
                   row(always(QStringLiteral("canvas.fitPage"), QStringLiteral("Fit Page"), cmd(Qt::Key_1),
                              [](EditorModel& e) { e.setFitRequest(e.fitRequest() + 1); })),
                   row(always(QStringLiteral("canvas.zoomIn"), QStringLiteral("Zoom In"), cmd(Qt::Key_Plus),
                              [](EditorModel& e) { zoom(e, Kind::scale, 1.2); })),
                   row(always(QStringLiteral("canvas.zoomOut"), QStringLiteral("Zoom Out"), cmd(Qt::Key_Minus),
                              [](EditorModel& e) { zoom(e, Kind::scale, 1 / 1.2); })),
                   divider(), row(snapping), row(rulers),
                   row(panel(QStringLiteral("canvas.inspector"), QStringLiteral("Toggle Inspector"),
                             cmdOption(Qt::Key_I), [](EditorModel& e) { e.setShowInspector(!e.showInspector()); })),
                   row(panel(QStringLiteral("canvas.layers"), QStringLiteral("Toggle Layers"), cmdOption(Qt::Key_L),
                             [](EditorModel& e) { e.setShowSidebar(!e.showSidebar()); }))}});

    // Help, with the updater's items where this platform keeps "About" ------------------
    const auto help = [](QString id, QString title, KeyEquivalent key, std::optional<BrevantHelp::Topic> topic) {
        // The topic stays optional up to the click: with one, its anchor is opened, and without
        // one the book opens at its first page. The type is spelled out because both branches of
        // the conditional must agree on an optional string.
        return Command{std::move(id), std::move(title), key, false, false, {}, [topic](const CommandContext&) {
                           BrevantHelp::open(topic ? std::optional<QString>(BrevantHelp::anchor(*topic))
                                                   : std::nullopt);
                       }};
    };
    Command current{QStringLiteral("help.selection"),
                    QStringLiteral("Help for Current Selection"),
                    {},
                    false,
                    false,
                    [](const CommandContext& c) { return document(c, QStringLiteral("Help for Current Selection")); },
                    [](const CommandContext& c) {
                        // The topic is worked out at the click, so it fits what is being done at
                        // that moment and not what was selected at the last refresh.
                        if (c.editor)
                            BrevantHelp::open(BrevantHelp::topic(c.editor));
                    }};
    Command about{
        QStringLiteral("help.about"), QStringLiteral("About Vesk"), {}, false, false, {}, [](const CommandContext& c) {
            QMessageBox::about(c.window, QStringLiteral("About Vesk"),
                               QStringLiteral("<b>Vesk</b> %1<br>A design application for print and "
                                              "screen work.<br><br>Icons: Lucide (ISC licence).")
                                   .arg(QCoreApplication::applicationVersion()));
        }};
    // The item stays visible and is greyed when there is no updater or when the updater cannot
    // check just now.
    Command checkNow{QStringLiteral("updates.check"),
                     QStringLiteral("Check for Updates…"),
                     {},
                     false,
                     false,
                     [](const CommandContext& c) {
                         return CommandState{QStringLiteral("Check for Updates…"), c.updates && c.updates->canCheck(),
                                             true, std::nullopt};
                     },
                     [](const CommandContext& c) {
                         if (c.updates)
                             c.updates->checkForUpdates();
                     }};
    // The item needs a feed to be enabled, but its mark follows the stored choice either way.
    // Without an updater it is greyed and unmarked.
    Command checksAutomatically{QStringLiteral("updates.checks"),
                                QStringLiteral("Check for Updates Automatically"),
                                {},
                                false,
                                true,
                                [](const CommandContext& c) {
                                    return CommandState{QStringLiteral("Check for Updates Automatically"),
                                                        c.updates && c.updates->hasFeed(), true,
                                                        std::optional<bool>(c.updates && c.updates->checks())};
                                },
                                [](const CommandContext& c) {
                                    if (c.updates)
                                        c.updates->setChecks(!c.updates->checks());
                                }};
    // Depends on the item above: with automatic checks off it is greyed, yet it keeps its mark if
    // installing was chosen, so the choice shows again unchanged once checks are turned back on.
    Command installsAutomatically{QStringLiteral("updates.installs"),
                                  QStringLiteral("Install Updates Automatically"),
                                  {},
                                  false,
                                  true,
                                  [](const CommandContext& c) {
                                      return CommandState{QStringLiteral("Install Updates Automatically"),
                                                          c.updates && c.updates->hasFeed() && c.updates->checks(),
                                                          true,
                                                          std::optional<bool>(c.updates && c.updates->installs())};
                                  },
                                  [](const CommandContext& c) {
                                      if (c.updates)
                                          c.updates->setInstalls(!c.updates->installs());
                                  }};
    menus.append(
        {QStringLiteral("&Help"),
         {row(help(QStringLiteral("help.book"), QStringLiteral("Vesk Help"), cmd(Qt::Key_Question), std::nullopt)),
          divider(),
          row(help(QStringLiteral("help.firstDesign"), QStringLiteral("Get Started with Vesk"), {},
                   BrevantHelp::Topic::firstDesign)),
          row(current),
          row(help(QStringLiteral("help.shortcuts"), QStringLiteral("Keyboard Shortcuts"), {},
                   BrevantHelp::Topic::shortcuts)),
          divider(), row(about), row(checkNow),
          submenu(QStringLiteral("Automatic Updates"), {row(checksAutomatically), row(installsAutomatically)})}});
    return menus;
}

// Walks the rows depth first and lists nested ones under their top-level menu. The states are
// evaluated with an empty context, so every state function must cope with a missing editor, window
// and updater. The listed title is the fixed one: "Undo", not "Undo Move".
void collect(const QList<MenuRow>& rows, const QString& menu, QList<CommandTable::Shortcut>& out)
{
    for (const MenuRow& entry : rows) {
        // A command this window never shows has no key equivalent to list.
        if (entry.command && entry.command->key.key && CommandTable::evaluate(*entry.command, {}).visible)
            out.append({menu, entry.command->title, entry.command->key.sequence()});
        // Only submenus have rows of their own; for commands and dividers this call ends at once.
        collect(entry.rows, menu, out);
    }
}

// Searches depth first and returns a pointer into the list it was given, so the result is valid
// only as long as that list stays alive and unchanged.
const Command* findIn(const QList<MenuRow>& rows, const QString& id)
{
    for (const MenuRow& entry : rows) {
        if (entry.command && entry.command->id == id)
            return &*entry.command;
        if (const Command* found = findIn(entry.rows, id))
            return found;
    }
    return nullptr;
}

} // namespace

namespace CommandTable {

const QList<MenuDefinition>& menus()
{
    // Built at the first call and constant from then on. CommandBar and its closures keep pointers
    // to the commands in it, so the table must never be rebuilt or changed while the program runs.
    static const QList<MenuDefinition> table = buildMenus();
    return table;
}

// Returns null for an unknown id, which callers have to test for.
const Command* find(const QString& id)
{
    for (const MenuDefinition& menu : menus())
        if (const Command* found = findIn(menu.rows, id))
            return found;
    return nullptr;
}

CommandState evaluate(const Command& command, const CommandContext& context)
{
    // A command without a state function is enabled and visible with its fixed title. Having no
    // checked value, it leaves the mark of its action alone.
    if (!command.state)
        return {command.title, true, true, std::nullopt};
    return command.state(context);
}

CommandState state(const QString& id, EditorModel* editor)
{
    const Command* command = find(id);
    // An unknown id gives a blank, disabled and hidden state, so the caller needs no error path.
    if (!command)
        return {QString(), false, false, std::nullopt};
    // Only the editor is filled in. Commands that look at the window or the updater answer as if
    // there were none: Copy, for example, comes out disabled because no focus can be matched to a
    // window.
    return evaluate(*command, CommandContext{editor, nullptr, nullptr});
}

QList<Shortcut> shortcuts()
{
    QList<Shortcut> out;
    for (const MenuDefinition& menu : menus()) {
        // A copy, because remove() edits the string in place and the table is constant: "&File"
        // becomes "File" for the list.
        QString title = menu.title;
        collect(menu.rows, title.remove(QLatin1Char('&')), out);
    }
    return out;
}

} // namespace CommandTable

// CommandBar ---------------------------------------------------------------------------

CommandBar::CommandBar(QMainWindow* window, EditorModel* model, Updates* updates)
    : QObject(window), m_window(window), m_model(model), m_updates(updates)
{
    // All bars are built from the same table, but each has its own actions. The window takes
    // ownership of the menu bar when it is set below.
    m_bar = new QMenuBar(window);
    for (const MenuDefinition& definition : CommandTable::menus()) {
        QMenu* menu = m_bar->addMenu(definition.title);
        build(menu, definition.rows);
    }
    window->setMenuBar(m_bar);

    // With interval 0 the timer fires once control is back in the event loop. Several changes in a
    // row thus cost one refresh, and that refresh reads the values set after willChange(), not the
    // old ones.
    m_pending.setSingleShot(true);
    m_pending.setInterval(0);
    connect(&m_pending, &QTimer::timeout, this, &CommandBar::refresh);
    // Every published change of the model comes after its willChange().
    if (model)
        connect(model, &EditorModel::willChange, this, &CommandBar::scheduleRefresh);
    if (updates)
        connect(updates, &Updates::changed, this, &CommandBar::scheduleRefresh);
    // This signal covers the whole application, so every bar hears of focus moves in other windows
    // too; focusChanged() sorts out which concern its own.
    connect(qApp, &QApplication::focusChanged, this, &CommandBar::focusChanged);
    // Called directly and not through the timer, so that titles and hidden items are right before
    // the window is first shown.
    refresh();
}

CommandBar::~CommandBar() = default;

// Takes the title without its ampersand, as in "File", and returns null when no menu matches.
QMenu* CommandBar::menu(const QString& title) const
{
    for (QAction* action : m_bar->actions()) {
        QString text = action->text();
        if (text.remove(QLatin1Char('&')) == title)
            return action->menu();
    }
    return nullptr;
}

CommandContext CommandBar::context(bool opening) const
{
    // Put together anew for each refresh and click, so that commands see the tab and document of
    // that moment. The two null entries are the router and the navigation, filled in below for a
    // tab group only; in a plain window the commands that need them do nothing.
    CommandContext c{m_model.data(), m_window.data(), m_updates.data(), nullptr, nullptr, opening};
    if (auto* group = qobject_cast<WorkspaceTabGroup*>(m_window.data())) {
        c.router = &group->router();
        if (WorkspaceWindow* shown = group->current())
            c.navigation = &shown->navigation();
    }
    return c;
}

void CommandBar::build(QMenu* menu, const QList<MenuRow>& rows)
{
    // Submenus are connected as well, since build() calls itself for them. Opening any menu
    // refreshes all commands of the bar, and the true flag lets Cut make its full check.
    connect(menu, &QMenu::aboutToShow, this, [this] { refreshFor(true); });
    for (const MenuRow& entry : rows) {
        // This test has to come first: a divider has no command either and would otherwise be
        // built as an untitled submenu.
        if (entry.divider()) {
            menu->addSeparator();
            continue;
        }
        if (!entry.command) {
            build(menu->addMenu(entry.submenu), entry.rows);
            continue;
        }
        // Points into the static table, so the closure and m_commands may keep it without owning
        // it.
        const Command* command = &*entry.command;
        auto* action = new QAction(command->title, menu);
        action->setCheckable(command->toggle);
        // Commands with a canvas key start without a shortcut; focusChanged() sets it when the
        // canvas receives the focus.
        if (!command->canvasKey)
            action->setShortcut(command->key.sequence());
        // Toggles run their own flip; the check mark follows the state on refresh.
        connect(action, &QAction::triggered, this, [this, command] {
            if (command->run)
                command->run(context());
            // Refreshed at once, without the timer. Qt has already flipped the mark of a checkable
            // action by itself, and this puts it back in line with the real setting, even if the
            // command did nothing.
            refresh();
        });
        menu->addAction(action);
        // Key equivalents work while the menu bar is hidden, too.
        m_window->addAction(action);
        // The map finds an action by its id, while the list keeps action and command together for
        // the loops in refreshFor() and focusChanged().
        m_actions.insert(command->id, action);
        m_commands.append({action, command});
    }
}

void CommandBar::scheduleRefresh()
{
    // A timer already running is left alone, since the refresh it will bring also covers this
    // change.
    if (!m_pending.isActive())
        m_pending.start();
}

void CommandBar::refreshFor(bool opening)
{
    // This refresh does the work of a waiting one, so the timer is stopped to avoid a second pass.
    m_pending.stop();
    // One context serves the whole pass, so all commands are judged against the same editor and
    // window.
    const CommandContext c = context(opening);
    for (const auto& [action, command] : std::as_const(m_commands)) {
        const CommandState state = CommandTable::evaluate(*command, c);
        if (action->text() != state.title)
            action->setText(state.title);
        // Qt ignores the shortcut of a disabled action, so the state functions govern the keyboard
        // as well as the menu.
        action->setEnabled(state.enabled);
        action->setVisible(state.visible);
        // setChecked() emits toggled() but not triggered(). As build() connects only triggered(),
        // updating the mark here does not run the command again.
        if (state.checked)
            action->setChecked(*state.checked);
    }
    // A menu whose rows are all hidden is not shown.
    for (QAction* menuAction : m_bar->actions()) {
        // Separators do not count. The View menu, for example, holds just the Hide UI item, so it
        // disappears from the bar where side panels are missing.
        bool any = false;
        if (QMenu* menu = menuAction->menu())
            for (QAction* action : menu->actions())
                any = any || (!action->isSeparator() && action->isVisible());
        menuAction->setVisible(any);
    }
}

void CommandBar::focusChanged()
{
    QWidget* focus = QApplication::focusWidget();
    // The cast yields null for a missing focus, so focus->window() is reached only with a real
    // widget. A canvas in another window does not count.
    const bool canvas = m_window && qobject_cast<CanvasView*>(focus) && focus->window() == m_window;
    // The shortcuts are touched only when the canvas gains or loses the focus, not on moves
    // between other widgets. Going from the canvas to a text field clears Shift+1 and Shift+2, and
    // going back restores them.
    if (canvas != m_canvasFocused) {
        m_canvasFocused = canvas;
        for (const auto& [action, command] : std::as_const(m_commands))
            if (command->canvasKey)
                action->setShortcut(canvas ? command->key.sequence() : QKeySequence());
    }
    // The clipboard commands follow the focused widget.
    scheduleRefresh();
}

} // namespace brevant
