/*
 * Translates Qt key events and modifier flags into the canvas's own values, holding no state.
 * Modifiers convert both ways, while keys go one way: an event becomes a CanvasKey, and an arrow
 * CanvasKey can then become a direction. Text takes a separate path, where letters() prefers the
 * key code and characters() prefers the typed text, with each falling back on the other source.
 */
#include "canvas/CanvasKeys.h"

#include <QKeyEvent>

namespace brevant {

CanvasModifiers CanvasModifiers::of(Qt::KeyboardModifiers modifiers)
{
    // Other Qt flags, such as the keypad one, are dropped here, so they can't disturb exactly().
    CanvasModifiers result;
    result.shift = modifiers.testFlag(Qt::ShiftModifier);
    result.command = modifiers.testFlag(Qt::ControlModifier);
    result.option = modifiers.testFlag(Qt::AltModifier);
    result.control = modifiers.testFlag(Qt::MetaModifier);
    return result;
}

Qt::KeyboardModifiers CanvasModifiers::qt() const
{
    Qt::KeyboardModifiers result;
    result.setFlag(Qt::ShiftModifier, shift);
    result.setFlag(Qt::ControlModifier, command);
    result.setFlag(Qt::AltModifier, option);
    result.setFlag(Qt::MetaModifier, control);
    return result;
}

CanvasKey CanvasKeys::key(int qtKey, Qt::KeyboardModifiers modifiers)
{
    switch (qtKey) {
    case Qt::Key_Escape: return CanvasKey::escape;
    // Qt reports Shift+Tab as Key_Backtab, so both codes must map to tab.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return CanvasKey::tab;
    case Qt::Key_Space: return CanvasKey::space;
    case Qt::Key_Return: return CanvasKey::returnKey;
    case Qt::Key_Enter: return CanvasKey::enter;
    case Qt::Key_Backspace: return CanvasKey::deleteKey;
    case Qt::Key_Delete: return CanvasKey::forwardDelete;
    case Qt::Key_Left: return CanvasKey::left;
    case Qt::Key_Right: return CanvasKey::right;
    case Qt::Key_Down: return CanvasKey::down;
    case Qt::Key_Up: return CanvasKey::up;
    case Qt::Key_0: return CanvasKey::zero;
    // Shift+0 arrives as the shifted character on common layouts.
    case Qt::Key_ParenRight: return modifiers.testFlag(Qt::ShiftModifier) ? CanvasKey::zero : CanvasKey::other;
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr: return CanvasKey::modifier;
    default: return CanvasKey::other;
    }
}

CanvasKey CanvasKeys::key(const QKeyEvent& event)
{
    // A keypad Enter may come as Return with the keypad flag.
    if (event.key() == Qt::Key_Return && event.modifiers().testFlag(Qt::KeypadModifier))
        return CanvasKey::enter;
    return key(event.key(), event.modifiers());
}

std::optional<ArrowDirection> CanvasKeys::direction(CanvasKey key)
{
    switch (key) {
    case CanvasKey::left: return ArrowDirection::left;
    case CanvasKey::right: return ArrowDirection::right;
    case CanvasKey::down: return ArrowDirection::down;
    case CanvasKey::up: return ArrowDirection::up;
    default: return std::nullopt;
    }
}

QString CanvasKeys::letters(const QKeyEvent& event)
{
    // With Ctrl held the text is a control character; the key names the letter.
    const int k = event.key();
    // Ctrl+C has the text 0x03, but its key is Key_C, so 'a' + 2 gives "c".
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return QString(QChar(u'a' + (k - Qt::Key_A)));
    // Digits use the key code only when there is no text, so a Shift+1 typed as "!" stays "!".
    if (k >= Qt::Key_0 && k <= Qt::Key_9 && event.text().isEmpty())
        return QString(QChar(u'0' + (k - Qt::Key_0)));
    return characters(event).toLower();
}

QString CanvasKeys::characters(const QKeyEvent& event)
{
    const QString text = event.text();
    if (!text.isEmpty() && text.at(0).isPrint())
        return text;
    const int k = event.key();
    // Qt's codes in this range equal the ASCII characters: Ctrl+[ types an unprintable escape, yet
    // key 0x5b still gives "[". Keys beyond it, such as the arrows, give an empty string.
    if (k >= 0x20 && k < 0x7f)
        return QString(QChar(char16_t(k))).toLower();
    return {};
}

} // namespace brevant
