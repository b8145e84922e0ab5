/*
 * Scans JSON text by position and reports byte offsets into it instead of building values. The
 * walk over an object in forEachJsonMember rests on jsonValueEnd, which uses stringEnd to keep
 * quotes and brackets inside strings from counting. On top of it, jsonMembers gathers the offsets
 * and jsonWithout copies the kept members into a new text. A failed scan travels up as an empty
 * optional.
 */
#include "core/JsonMembers.h"

#include <cstring>

namespace brevant {

namespace {

// Expects the opening quote at from and answers one past the closing one. A backslash skips the
// character after it, so in "a\"b" the inner quote doesn't end the string and the answer is from +
// 6.
std::optional<qsizetype> stringEnd(QByteArrayView text, qsizetype from)
{
    for (qsizetype i = from + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return std::nullopt;
}

} // namespace

qsizetype jsonSpaceEnd(QByteArrayView text, qsizetype i)
{
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    return i;
}

std::optional<qsizetype> jsonValueEnd(QByteArrayView text, qsizetype at)
{
    const qsizetype size = text.size();
    if (at >= size)
        return std::nullopt;
    if (text[at] == '"')
        return stringEnd(text, at);
    if (text[at] == '{' || text[at] == '[') {
        // Both bracket kinds share one depth, so whether a "]" closes a "[" is left to whoever
        // parses the value.
        qsizetype depth = 0;
        for (qsizetype i = at; i < size; ++i) {
            const char c = text[i];
            if (c == '"') {
                const std::optional<qsizetype> end = stringEnd(text, i);
                if (!end)
                    return std::nullopt;
                // One back, because the loop's own step then lands just past the string.
                i = *end - 1;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                return i + 1;
            }
        }
        return std::nullopt;
    }
    qsizetype i = at;
    // strchr also finds the terminator of its list, so a zero byte ends a bare value too.
    while (i < size && !std::strchr(",}] \t\r\n", text[i]))
        ++i;
    // Nothing consumed means no value, as when a "," stands where one should begin.
    return i == at ? std::nullopt : std::optional<qsizetype>(i);
}

std::optional<qsizetype> forEachJsonMember(QByteArrayView text, qsizetype at,
                                           const std::function<bool(const JsonMember&)>& take)
{
    const qsizetype size = text.size();
    if (at >= size || text[at] != '{')
        return std::nullopt;
    qsizetype i = jsonSpaceEnd(text, at + 1);
    while (i < size && text[i] != '}') {
        JsonMember member;
        member.key = i;
        const std::optional<qsizetype> keyEnd = text[i] == '"' ? stringEnd(text, i) : std::nullopt;
        if (!keyEnd)
            return std::nullopt;
        member.keyEnd = *keyEnd;
        qsizetype colon = jsonSpaceEnd(text, *keyEnd);
        if (colon >= size || text[colon] != ':')
            return std::nullopt;
        member.value = jsonSpaceEnd(text, colon + 1);
        const std::optional<qsizetype> end = jsonValueEnd(text, member.value);
        if (!end)
            return std::nullopt;
        member.valueEnd = *end;
        if (!take(member))
            return std::nullopt;
        i = jsonSpaceEnd(text, *end);
        if (i < size && text[i] == ',') {
            i = jsonSpaceEnd(text, i + 1);
            // Refused here because the loop condition would otherwise take the "}" after a
            // trailing comma as a normal end.
            if (i < size && text[i] == '}')
                return std::nullopt;
        } else if (i >= size || text[i] != '}') {
            return std::nullopt;
        }
    }
    // The loop also stops when the text runs out after a comma or right after the "{".
    if (i >= size)
        return std::nullopt;
    return i + 1;
}

std::optional<JsonObjectMembers> jsonMembers(QByteArrayView text, qsizetype at)
{
    JsonObjectMembers object;
    const std::optional<qsizetype> end = forEachJsonMember(text, at, [&object](const JsonMember& member) {
        object.members.append(member);
        return true;
    });
    if (!end)
        return std::nullopt;
    object.end = *end;
    return object;
}

std::optional<JsonWithout> jsonWithout(QByteArrayView text, QByteArrayView key)
{
    const qsizetype start = jsonSpaceEnd(text, 0);
    const std::optional<JsonObjectMembers> object = jsonMembers(text, start);
    if (!object)
        return std::nullopt;
    JsonWithout without;
    without.rest = "{";
    bool first = true;
    for (const JsonMember& member : object->members) {
        const QByteArrayView name = text.sliced(member.key, member.keyEnd - member.key);
        if (name.contains('\\'))
            without.escapedKeys = true;
        if (name == key) {
            // These offsets point into the text passed in, not into rest.
            without.removed.append(member);
            continue;
        }
        if (!first)
            without.rest += ',';
        // Copies from key to value end, so spacing around the colon stays and spacing between
        // members goes: without "b", {"a": 1, "b":2, "c":3} becomes {"a": 1,"c":3}.
        without.rest += text.sliced(member.key, member.valueEnd - member.key);
        first = false;
    }
    // What follows the object stays, so that a reader refuses it as it would.
    without.rest += text.sliced(object->end - 1);
    return without;
}

std::optional<JsonWithout> jsonWithoutDocument(const QByteArray& frame)
{
    const qsizetype start = jsonSpaceEnd(frame, 0);
    // Checked before the shortcut below, which would otherwise pass on a frame that isn't an
    // object.
    if (start >= frame.size() || frame[start] != '{')
        return std::nullopt;
    // Most frames name no document: they are read as they are.
    if (!frame.contains(R"("document")"))
        return JsonWithout{frame, {}, false};
    return jsonWithout(frame, R"("document")");
}

} // namespace brevant
