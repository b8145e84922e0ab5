/*
 * Converts colours between node text and QColor. colorFromHex strips the "#" signs and lets
 * parseHex read the rest as one number, taking the fallback when that gives nothing; hexString
 * writes the text form back from the sRGB components.
 */
#include "render/Colour.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace brevant {

namespace {

std::optional<quint64> parseHex(QStringView s)
{
    bool negative = false;
    if (!s.isEmpty() && (s.front() == u'+' || s.front() == u'-')) {
        negative = s.front() == u'-';
        s = s.mid(1);
    }
    if (s.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        int digit;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        else
            return std::nullopt;
        // The next shift would push out the top four bits, so a number beyond 64 bits is refused
        // instead of wrapping. Leading zeros never trigger this, however many there are.
        if (value > (std::numeric_limits<quint64>::max() >> 4))
            return std::nullopt;
        value = (value << 4) | quint64(digit);
    }
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

} // namespace

QColor colorFromHex(QStringView text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin] == u'#')
        ++begin;
    while (end > begin && text[end - 1] == u'#')
        --end;
    // Short text is not expanded: "#fff" is the number 0x000FFF, giving red 0, green 15 and blue
    // 255. In "#80112233" the leading 80 lies above the low 24 bits and is dropped.
    const quint64 value = parseHex(text.mid(begin, end - begin)).value_or(kFallbackColor);
    return QColor(int((value >> 16) & 255), int((value >> 8) & 255), int(value & 255));
}

QString hexString(const QColor& color)
{
    // Extended-range components are clamped to 0...1 by the conversion.
    QColor rgb = color.toRgb();
    if (!rgb.isValid())
        rgb = QColor(0, 0, 0);
    // Components are truncated; the small allowance keeps v / 255 × 255 at v despite
    // binary fractions.
    const auto byte = [](float c) { return std::clamp(int(std::floor(double(c) * 255.0 + 1e-4)), 0, 255); };
    return QString::asprintf("#%02X%02X%02X", byte(rgb.redF()), byte(rgb.greenF()), byte(rgb.blueF()));
}

} // namespace brevant
