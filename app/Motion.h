#pragma once

#include <QEasingCurve>

namespace brevant {

// The application's reduce-motion setting: "BrevantReduceMotion" when stored, otherwise
// the desktop's choice (its "enable-animations" turned off). While it is on, panes switch,
// columns collapse and template shelves scroll at once.
bool reduceMotion();
void setReduceMotion(bool reduce);

// The curve of the editor columns' collapse and expansion: a cubic Bézier through
// (0.22, 0.8) and (0.25, 1.0).
QEasingCurve columnCurve();

} // namespace brevant
