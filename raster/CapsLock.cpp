/*
 * Answers whether Caps Lock is on by a live X11 query when possible, else from the flag the last
 * note() call left.
 */
#include "raster/CapsLock.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#if QT_CONFIG(xcb) && __has_include(<X11/XKBlib.h>)
#include <X11/XKBlib.h>
#define BREVANT_CAPS_LOCK_X11 1
#endif

namespace brevant::CapsLock {

namespace {

// The lock modifier bit of X11 and Wayland key states.
constexpr quint32 lockMask = 1u << 1;
bool noted = false;

} // namespace

void note(quint32 nativeModifiers) { noted = (nativeModifiers & lockMask) != 0; }

bool on()
{
#ifdef BREVANT_CAPS_LOCK_X11
    // Null under another platform plugin such as Wayland, so the noted flag answers even in an
    // X11-enabled build.
    if (const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        unsigned int state = 0;
        // Bit 0 is Caps Lock: state 3 gives true, 2 false.
        if (Display* display = x11->display();
            display && XkbGetIndicatorState(display, XkbUseCoreKbd, &state) == Success)
            return (state & 1u) != 0;
    }
#endif
    return noted;
}

} // namespace brevant::CapsLock
