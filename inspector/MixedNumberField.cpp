/*
 * Makes a spin box show either a number or the word "Mixed".
 */
#include "inspector/MixedNumberField.h"

#include <QDoubleSpinBox>
#include <QSignalBlocker>

namespace brevant {

void showNumber(QDoubleSpinBox& field, double low, double high, std::optional<double> value)
{
    const QSignalBlocker blocker(&field);
    field.setSpecialValueText(value ? QString() : QStringLiteral("Mixed"));
    // For 0 to 100, mixed widens the range to start at -1.
    field.setRange(value ? low : low - 1, high);
    field.setValue(value ? *value : low - 1);
}

} // namespace brevant
