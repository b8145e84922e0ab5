/*
 * Reads a colour text digit by digit and splits the low 24 bits of the number into channels.
 */
#include "inspector/BrevantColour.h"

namespace brevant {

std::array<double, 3> BrevantColour::rgb(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start] == u'#')
        ++start;
    while (end > start && text[end - 1] == u'#')
        --end;
    QStringView rest = QStringView(text).mid(start, end - start);
    // One plus sign is skipped; a plus alone leaves nothing and reads as black.
    if (rest.startsWith(u'+'))
        rest = rest.mid(1);
    quint64 value = 0;
    bool ok = !rest.isEmpty();
    for (const QChar c : rest) {
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c.unicode() - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c.unicode() - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c.unicode() - u'A' + 10;
        if (digit < 0) {
            ok = false;
            break;
        }
        value = value * 16 + quint64(digit);
        // Tested after each digit, so value stays far from overflowing 64 bits.
        if (value > 0xFFFFFFFFull) {
            ok = false;
            break;
        }
    }
    if (!ok)
        value = 0;
    // "#80FF8000" gives 255, 128, 0: the top byte is masked away.
    return {double((value >> 16) & 255), double((value >> 8) & 255), double(value & 255)};
}

} // namespace brevant
