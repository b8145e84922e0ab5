#pragma once

#include <QColor>
#include <QString>
#include <QStringView>

namespace brevant {

// Colours travel as hexadecimal text in node keys and settings. Reading never fails: any
// text that is not a colour gives the fallback "#203B30". Both are pure and thread-safe.

// "#RRGGBB" with any number of "#" before and after, read as one unsigned 64-bit
// hexadecimal number (optional "+", or "-" only for zero) whose low 24 bits are red,
// green and blue. Always an opaque sRGB colour.
QColor colorFromHex(QStringView text);

// "#" and six upper-case hexadecimal digits of the colour in sRGB, each component
// truncated (not rounded) to 8 bits; alpha is not written.
QString hexString(const QColor& color);

constexpr quint32 kFallbackColor = 0x203B30;

} // namespace brevant
