#pragma once

#include <QJsonValue>
#include <QString>
#include <optional>

namespace brevant {

// The application's user defaults: one QSettings store in a JSON file of its own, so
// that a stored Boolean reads back as a Boolean (the native format keeps text only and
// cannot tell `true` from "true"). Keys are flat and used exactly as named
// ("BrevantShowRulers", ...). Main thread.
namespace Settings {

// The stored value, or an undefined value when the key is missing.
QJsonValue value(const QString& key);
// Stores the value and writes the file at once; an undefined value removes the key.
void setValue(const QString& key, const QJsonValue& value);
void remove(const QString& key);

// The stored Boolean; no value when the key is missing or holds another type.
std::optional<bool> boolean(const QString& key);

// The file behind the store (for tests and diagnostics).
QString fileName();

} // namespace Settings
} // namespace brevant
