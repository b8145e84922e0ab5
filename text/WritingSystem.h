#pragma once

#include <QJsonObject>
#include <QString>

#include <array>
#include <vector>

namespace brevant {

// Direction of text and whether a node needs the full text layout. The table of strong
// directional ranges is generated at build time into "bidi-ranges.json".
namespace WritingSystem {

// Entries [first, last, class]; class 2 is strong right-to-left, any other strong
// left-to-right. Sorted, not overlapping. Loaded once; empty when the file is unusable.
const std::vector<std::array<quint32, 3>>& ranges();
// Decodes a table; an empty table when the JSON is not an array of arrays of three
// unsigned 32-bit integers.
std::vector<std::array<quint32, 3>> decodeRanges(const QByteArray& json);

// "ltr" or "rtl": the first strong character outside isolates decides.
QString direction(const QString& text);
QString direction(const QString& text, const std::vector<std::array<quint32, 3>>& table);
// "textDirection" when it is "ltr" or "rtl", else the direction of "text".
QString direction(const QJsonObject& node);

bool needsLayout(const QJsonObject& node);

} // namespace WritingSystem
} // namespace brevant
