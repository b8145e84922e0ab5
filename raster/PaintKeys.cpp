/*
 * Maps a key press to one step of a raster session. The command modifier splits the keys into two
 * groups: plain keys act on pixels or the current tool, command letters on the selection. A false
 * result leaves the session unchanged, so the caller can offer the key elsewhere.
 */
#include "raster/PaintKeys.h"

#include "canvas/CanvasKeys.h"
#include "canvas/ToolShortcuts.h"
#include "raster/PaintAction.h"
#include "raster/PaintSelection.h"

#include <QKeyEvent>
#include <QPainterPath>

namespace brevant {

bool paintKey(PaintSession& session, const QKeyEvent& event)
{
    // The letter ignoring modifiers: with Ctrl held the text is a control character, and
    // Shift only changes the case.
    const QString key = CanvasKeys::letters(event);
    const CanvasModifiers modifiers = CanvasModifiers::of(event.modifiers());
    if (!modifiers.command) {
        if (modifiers.option || modifiers.control)
            return false;
        const CanvasKey named = CanvasKeys::key(event);
        if (named == CanvasKey::deleteKey || named == CanvasKey::forwardDelete) {
            if (session.selection())
                paintAction(session, PaintAction::clear, {}, {}, std::nullopt);
            // Used even with no selection, so the caller does not treat the key as unhandled.
            return true;
        }
        const std::optional<ToolbarCommand> command = ToolShortcuts::shared().lookup(key, ToolbarCommand::painting());
        // A command of another kind is refused before its paintTool is read.
        if (!command || command->kind != ToolbarCommand::Kind::paint)
            return false;
        session.setTool(command->paintTool);
        return true;
    }
    if (key == u"a") {
        QPainterPath whole;
        whole.addRect(QRectF(0, 0, session.gpu().width(), session.gpu().height()));
        setSelection(session, whole, PaintCombine::replace);
        return true;
    }
    if (key == u"d") {
        setSelection(session, std::nullopt, PaintCombine::replace);
        return true;
    }
    // Without Shift this letter falls through to false.
    if (key == u"i" && modifiers.shift) {
        invertSelection(session);
        return true;
    }
    return false;
}

} // namespace brevant
