#pragma once

#include <QString>
#include <array>

namespace brevant::BrevantColour {

// Red, green and blue (0 to 255) of a "#RRGGBB" text. Hash signs at either end are
// dropped; the rest is read as a 32-bit hexadecimal number (the top byte of eight digits
// is ignored). Anything else reads as black.
std::array<double, 3> rgb(const QString& text);

} // namespace brevant::BrevantColour
