#pragma once

#include "model/DrawingGesture.h"

#include <QString>
#include <Qt>

#include <optional>

class QKeyEvent;

namespace brevant {

// The one map from Qt's keys and modifiers to the canvas's: every gesture and key
// handler of the canvas reads modifiers and keys through it. The canvas's modifier
// names follow the editing vocabulary: Command is Ctrl, Option is Alt, Control is Meta.
struct CanvasModifiers {
    bool shift = false;
    bool control = false;
    bool option = false;
    bool command = false;

    static CanvasModifiers of(Qt::KeyboardModifiers modifiers);
    // The same map read the other way, for key equivalents written in these names.
    Qt::KeyboardModifiers qt() const;
    // Shift, Control, Option or Command.
    bool any() const { return shift || control || option || command; }
    // Control, Option or Command.
    bool commandGroup() const { return control || option || command; }
    // Exactly the given ones among the four.
    bool exactly(bool withShift, bool withControl, bool withOption, bool withCommand) const
    {
        return shift == withShift && control == withControl && option == withOption && command == withCommand;
    }
};

enum class CanvasKey {
    other,
    escape,
    tab,
    space,
    returnKey,
    enter, // keypad Enter
    deleteKey, // backspace
    forwardDelete,
    left,
    right,
    down,
    up,
    zero, // the "0" key, shifted or not
    modifier, // Shift, Ctrl, Alt or Meta alone
};

struct CanvasKeys {
    static CanvasKey key(const QKeyEvent& event);
    static CanvasKey key(int qtKey, Qt::KeyboardModifiers modifiers = {});
    static std::optional<ArrowDirection> direction(CanvasKey key);
    // The key's characters ignoring modifiers, lower-cased ("a" for Ctrl+A).
    static QString letters(const QKeyEvent& event);
    // The characters as typed, not lower-cased ("+" for Shift+=).
    static QString characters(const QKeyEvent& event);
};

} // namespace brevant
