/*
 * Decides whether text reads left-to-right or right-to-left, and whether a node needs the full
 * text layout. The direction of a node falls back to that of its text, which is found by searching
 * a table of ranges loaded on first use and kept for the life of the program. The layout test does
 * not use that table; it asks ICU about each character.
 */
#include "text/WritingSystem.h"

#include "core/NodeAccess.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <unicode/uchar.h>

#include <cmath>

namespace brevant {

// One bad entry rejects the whole table, so callers get all of it or nothing. The order of the
// ranges is not checked here, though the search in direction relies on it.
std::vector<std::array<quint32, 3>> WritingSystem::decodeRanges(const QByteArray& json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isArray())
        return {};
    std::vector<std::array<quint32, 3>> table;
    const QJsonArray all = doc.array();
    table.reserve(std::size_t(all.size()));
    for (const QJsonValue& entry : all) {
        const QJsonArray e = entry.toArray();
        if (!entry.isArray() || e.size() != 3)
            return {};
        std::array<quint32, 3> values{};
        for (int i = 0; i < 3; ++i) {
            const QJsonValue v = e.at(i);
            // A value that is not a number becomes -1 and fails. The range is tested before the
            // cast because converting an out-of-range double is undefined; 1.5 fails the floor
            // test.
            const double d = v.toDouble(-1);
            if (!v.isDouble() || d < 0 || d > 4294967295.0 || d != std::floor(d))
                return {};
            values[std::size_t(i)] = quint32(d);
        }
        table.push_back(values);
    }
    return table;
}

const std::vector<std::array<quint32, 3>>& WritingSystem::ranges()
{
    // Runs once, and a failed load is remembered as an empty table. The application object must
    // exist before the first call, since the path comes from it.
    static const std::vector<std::array<quint32, 3>> table = [] {
        const QString file = QCoreApplication::applicationDirPath() + QStringLiteral("/resources/bidi-ranges.json");
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return std::vector<std::array<quint32, 3>>{};
        return decodeRanges(f.readAll());
    }();
    return table;
}

QString WritingSystem::direction(const QString& text, const std::vector<std::array<quint32, 3>>& table)
{
    int depth = 0;
    // Read in place: the first strong character usually comes early in a long text.
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1)), ++i;
        // Isolate openers and their closer: text between them does not count. An opener that is
        // never closed hides the rest of the text.
        if (c == 0x2066 || c == 0x2067 || c == 0x2068) {
            ++depth;
        } else if (c == 0x2069) {
            // A stray closer must not push the depth below 0, or the text after it would be
            // skipped.
            depth = std::max(depth - 1, 0);
        } else if (depth == 0 && !table.empty()) {
            // Binary search with signed bounds, as hi can reach -1. With ranges 65-90 and
            // 1488-1514, the character 1488 first tries 65-90, moves lo to 1 and matches the
            // second.
            qsizetype lo = 0;
            qsizetype hi = qsizetype(table.size()) - 1;
            while (lo <= hi) {
                const qsizetype mid = (lo + hi) / 2;
                const auto& e = table[std::size_t(mid)];
                if (c < e[0])
                    hi = mid - 1;
                else if (c > e[1])
                    lo = mid + 1;
                else
                    return e[2] == 2 ? QStringLiteral("rtl") : QStringLiteral("ltr");
            }
        }
    }
    // Reached when nothing matched, for instance with an empty table.
    return QStringLiteral("ltr");
}

QString WritingSystem::direction(const QString& text) { return direction(text, ranges()); }

QString WritingSystem::direction(const QJsonObject& node)
{
    const QString d = brevant::text(node, u"textDirection", QStringLiteral("auto"));
    if (d == u"rtl" || d == u"ltr")
        return d;
    return direction(brevant::text(node, u"text"));
}

bool WritingSystem::needsLayout(const QJsonObject& node)
{
    // Any value counts here, even "auto".
    if (!brevant::text(node, u"textDirection").isEmpty() || !brevant::text(node, u"textLanguage").isEmpty())
        return true;
    const QString align = brevant::text(node, u"align");
    // These two depend on the text's direction, unlike "left" and "right".
    if (align == u"start" || align == u"end")
        return true;
    const QString value = brevant::text(node, u"text");
    // Read in place: a huge text is not copied to test it.
    const qsizetype n = value.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = value.at(i).unicode();
        // Everything below U+0250, accented Latin letters included, passes without a lookup.
        if (c < 0x250)
            continue;
        // ICU needs the whole code point: an emoji such as U+1F600 is stored as two units, and
        // neither half has its properties.
        if (QChar::isHighSurrogate(c) && i + 1 < n && value.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(value.at(i).unicode(), value.at(i + 1).unicode());
            ++i;
        }
        // Letters, marks (the non-base characters) and default emoji presentation.
        const int8_t type = u_charType(UChar32(c));
        const bool letter = type == U_UPPERCASE_LETTER || type == U_LOWERCASE_LETTER || type == U_TITLECASE_LETTER
                            || type == U_MODIFIER_LETTER || type == U_OTHER_LETTER;
        const bool mark = type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
        // Punctuation such as the dash U+2014 meets none of these, so it does not force the layout
        // by itself.
        if (letter || mark || u_hasBinaryProperty(UChar32(c), UCHAR_EMOJI_PRESENTATION))
            return true;
    }
    return false;
}

} // namespace brevant
