#pragma once

#include <optional>

class QDoubleSpinBox;

namespace brevant {

// Shows a number in a spin box, or "Mixed" when there is none: one step below the range,
// so that any value typed leaves the mixed state. Sends no signal.
void showNumber(QDoubleSpinBox& field, double low, double high, std::optional<double> value);

} // namespace brevant
