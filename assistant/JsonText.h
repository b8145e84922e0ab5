#pragma once

#include <QByteArray>
#include <QLatin1StringView>

#include <optional>

namespace brevant::JsonText {

// The text of the last top-level member `key` of a JSON object that has already
// been parsed (and so is valid), exactly as written but without the spaces between
// tokens: numbers and strings keep every digit and escape. Walked once, without
// recursion; none when there is no such member.
std::optional<QByteArray> member(const QByteArray& json, QLatin1StringView key);

} // namespace brevant::JsonText
