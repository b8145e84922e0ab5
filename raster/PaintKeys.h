#pragma once

#include "raster/PaintSession.h"

class QKeyEvent;

namespace brevant {

// The session's keys while an image is painted; true when the key was used. Without Ctrl:
// Backspace and Delete clear the selected pixels (a queued clear, nothing without a selection),
// and a raster tool's letter, Shift or not, chooses that tool; Alt or Meta leaves every key to
// others. With Ctrl: A selects the whole image, D deselects and Shift+I inverts the selection.
bool paintKey(PaintSession& session, const QKeyEvent& event);

} // namespace brevant
