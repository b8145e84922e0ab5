#pragma once

#include <QEasingCurve>

namespace brevant {

// The application's reduce-motion setting ("BrevantReduceMotion", off unless stored):
// while it is on, panes switch and columns collapse at once.
bool reduceMotion();
void setReduceMotion(bool reduce);

// The curve of the editor columns' collapse and expansion: a cubic Bézier through
// (0.22, 0.8) and (0.25, 1.0).
QEasingCurve columnCurve();

} // namespace brevant
