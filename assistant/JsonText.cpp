/*
 * Cuts one member's value out of a JSON object as raw bytes, without building a document tree.
 * member() moves one position forward through the text: it reads a key, steps over the value with
 * skipValue(), and remembers the value's range when the key matches. A second pass over that range
 * drops the spaces between tokens. Both passes use skipString(), so brackets, commas and spaces
 * inside strings are not taken for structure.
 */
#include "assistant/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

namespace brevant::JsonText {

namespace {

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The end of the JSON string that starts at `at` (just past its closing quote).
qsizetype skipString(const QByteArray& json, qsizetype at)
{
    for (++at; at < json.size(); ++at) {
        if (json[at] == '\\')
            ++at;
        else if (json[at] == '"')
            return at + 1;
    }
    return json.size();
}

// The end of the JSON value that starts at `at`, walked without recursion.
qsizetype skipValue(const QByteArray& json, qsizetype at)
{
    // Counts the open brackets, so that a comma or space ends the value just at depth 0: in
    // [1,2],3 the first comma is stepped over at depth 1 and the walk ends right after the
    // bracket.
    qsizetype depth = 0;
    while (at < json.size()) {
        const char c = json[at];
        if (c == '"') {
            at = skipString(json, at);
        } else if (c == '{' || c == '[') {
            ++depth;
            ++at;
        } else if (c == '}' || c == ']') {
            if (depth == 0)
                return at;
            --depth;
            ++at;
        } else if (depth == 0 && (c == ',' || isJsonSpace(c))) {
            return at;
        } else {
            ++at;
        }
        if (depth == 0 && (c == '"' || c == '}' || c == ']'))
            return at;
    }
    return at;
}

} // namespace

std::optional<QByteArray> member(const QByteArray& json, QLatin1StringView key)
{
    qsizetype at = 0;
    const auto skipSpace = [&] {
        while (at < json.size() && isJsonSpace(json[at]))
            ++at;
    };
    skipSpace();
    if (at >= json.size() || json[at] != '{')
        return std::nullopt;
    ++at;
    std::optional<std::pair<qsizetype, qsizetype>> found;
    for (;;) {
        skipSpace();
        if (at >= json.size() || json[at] != '"')
            break;
        const qsizetype keyStart = at;
        at = skipString(json, at);
        const QByteArray rawKey = json.mid(keyStart, at - keyStart);
        const QString name = rawKey.contains('\\')
                                 ? QJsonDocument::fromJson('[' + rawKey + ']').array().at(0).toString()
                                 : QString::fromUtf8(rawKey.mid(1, rawKey.size() - 2));
        skipSpace();
        if (at >= json.size() || json[at] != ':')
            break;
        ++at;
        skipSpace();
        const qsizetype valueStart = at;
        at = skipValue(json, at);
        // A later duplicate overwrites the range, so {"a":1,"a":2} yields 2.
        if (name == key)
            found = std::pair(valueStart, at);
        skipSpace();
        if (at >= json.size() || json[at] != ',')
            break;
        ++at;
    }
    if (!found)
        return std::nullopt;
    QByteArray compact;
    compact.reserve(found->second - found->first);
    for (qsizetype index = found->first; index < found->second;) {
        if (json[index] == '"') {
            const qsizetype end = skipString(json, index);
            compact.append(json.constData() + index, end - index);
            index = end;
        } else {
            if (!isJsonSpace(json[index]))
                compact.append(json[index]);
            ++index;
        }
    }
    return compact;
}

} // namespace brevant::JsonText
