#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <functional>
#include <optional>

namespace brevant {

// Where the parts of a JSON object's text lie, found without parsing its values: only
// as far as telling one value from what follows goes (strings with their escapes,
// nested brackets). Whoever reads a value checks it itself.

// The first place from `at` on that is not JSON white space.
qsizetype jsonSpaceEnd(QByteArrayView text, qsizetype at);

// One past the JSON value starting at `at`, or none.
std::optional<qsizetype> jsonValueEnd(QByteArrayView text, qsizetype at);

// One top-level member of an object: its key with the quotes and its value.
struct JsonMember {
    qsizetype key = 0;
    qsizetype keyEnd = 0;
    qsizetype value = 0;
    qsizetype valueEnd = 0;
};

// Hands the members of the object whose "{" is at `at` to `take` in order; answers one
// past its "}", or none when the text is not an object of members as far as this
// reading goes (the members before the fault were handed over) or `take` answers false.
std::optional<qsizetype> forEachJsonMember(QByteArrayView text, qsizetype at,
                                           const std::function<bool(const JsonMember&)>& take);

// The members of such an object as a list, and one past its "}".
struct JsonObjectMembers {
    QList<JsonMember> members;
    qsizetype end = 0;
};
std::optional<JsonObjectMembers> jsonMembers(QByteArrayView text, qsizetype at);

// The object that `text` holds without its members whose key is written exactly as
// `key` (with the quotes), what follows the object kept; and where those members'
// values lie. Keys written with escapes could name the same key: `escapedKeys` says
// whether any key has one. None when the text is not an object of members as far as
// this reading goes.
struct JsonWithout {
    QByteArray rest;
    QList<JsonMember> removed;
    bool escapedKeys = false;
};
std::optional<JsonWithout> jsonWithout(QByteArrayView text, QByteArrayView key);

// A live frame as both its reader and the engine's bridge take it: without its members
// named "document" (and with none removed when the text does not name one).
std::optional<JsonWithout> jsonWithoutDocument(const QByteArray& frame);

} // namespace brevant
