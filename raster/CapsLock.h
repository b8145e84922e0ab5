#pragma once

#include <Qt>

namespace brevant {

// Caps Lock, which turns the brush outline into the precise cursor. Qt has no query for it: on
// X11 the keyboard's indicator says; elsewhere the lock bit of the last key event's native
// modifiers, noted through note().
namespace CapsLock {
bool on();
// Records the lock state carried by a key event's native modifiers.
void note(quint32 nativeModifiers);
} // namespace CapsLock

} // namespace brevant
