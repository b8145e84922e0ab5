/*
 * Compares JSON values by meaning rather than by stored type, and builds or reads the small pieces
 * of text that SVG and colours need. The comparison descends through arrays and objects by calling
 * itself, and the key-list version applies it to chosen keys of two nodes. Nothing here keeps
 * state, so results depend on the arguments alone.
 */
#include "vector/GeometryValues.h"

#include <QJsonArray>

namespace brevant::GeometryValues {

bool same(const QJsonValue& a, const QJsonValue& b)
{
    const auto numeric = [](const QJsonValue& v) { return v.isDouble() || v.isBool(); };
    const auto valueOf = [](const QJsonValue& v) { return v.isBool() ? (v.toBool() ? 1.0 : 0.0) : v.toDouble(); };
    // As soon as one side is a number or flag, this line decides: true equals 1, but 1 never
    // equals the text "1".
    if (numeric(a) || numeric(b))
        return numeric(a) && numeric(b) && valueOf(a) == valueOf(b);
    if (a.type() != b.type())
        return false;
    if (a.isArray()) {
        const QJsonArray x = a.toArray();
        const QJsonArray y = b.toArray();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!same(x.at(i), y.at(i)))
                return false;
        return true;
    }
    if (a.isObject()) {
        const QJsonObject x = a.toObject();
        const QJsonObject y = b.toObject();
        if (x.size() != y.size())
            return false;
        for (auto it = x.begin(); it != x.end(); ++it) {
            // Sizes already match, so finding each key of x in y proves that the key sets are
            // equal.
            const auto other = y.constFind(it.key());
            if (other == y.constEnd() || !same(it.value(), other.value()))
                return false;
        }
        return true;
    }
    return a == b;
}

bool sameKeys(const QJsonObject& a, const QJsonObject& b, const QStringList& keys)
{
    for (const QString& key : keys) {
        const auto x = a.constFind(key);
        const auto y = b.constFind(key);
        const bool hasX = x != a.constEnd();
        const bool hasY = y != b.constEnd();
        // A missing key differs from a key that is present and holds null.
        if (hasX != hasY)
            return false;
        if (hasX && !same(x.value(), y.value()))
            return false;
    }
    return true;
}

QString escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // One pass over the input, so the "&" of an entity just written is not escaped again.
        switch (c.unicode()) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"': out += u"&quot;"; break;
        case u'\'': out += u"&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

QString attribute(QLatin1StringView name, const QString& value)
{
    QString out;
    // The 4 covers the space, the equals sign and both quotes.
    out.reserve(name.size() + value.size() + 4);
    out += u' ';
    out += name;
    out += u"=\"";
    out += value;
    out += u'"';
    return out;
}

QColor hexColor(const QString& text)
{
    QStringView rest(text);
    if (rest.startsWith(u'#'))
        rest = rest.mid(1);
    quint64 value = 0;
    qsizetype digits = 0;
    for (const QChar c : rest) {
        const int d = c >= u'0' && c <= u'9'   ? c.unicode() - u'0'
                      : c >= u'a' && c <= u'f' ? c.unicode() - u'a' + 10
                      : c >= u'A' && c <= u'F' ? c.unicode() - u'A' + 10
                                               : -1;
        // Reading ends at the first character that is not hexadecimal and keeps the digits before
        // it: "#12G4" gives 0x12, a very dark blue.
        if (d < 0)
            break;
        // Longer numbers push their leading digits out of the low 24 bits: "#FF112233" ends as 11,
        // 22, 33.
        value = (value << 4) | static_cast<quint64>(d);
        ++digits;
    }
    if (digits == 0)
        return QColor(0x20, 0x3B, 0x30);
    return QColor(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>(value & 0xFF));
}

} // namespace brevant::GeometryValues
