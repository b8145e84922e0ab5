#pragma once

#include <QColor>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace brevant {

// Small helpers shared by the geometry namespaces of this library.
namespace GeometryValues {

// Two JSON values are the same for change detection: numbers by value, with a flag
// counting as 1 or 0; texts by content; arrays and objects element by element.
bool same(const QJsonValue& a, const QJsonValue& b);

// Both nodes lack each key, or both hold the same value.
bool sameKeys(const QJsonObject& a, const QJsonObject& b, const QStringList& keys);

// SVG attribute and text escaping: "&", "<", ">", the double quote and the apostrophe.
QString escaped(const QString& text);

// " name=\"value\"" (the value is written as given).
QString attribute(QLatin1StringView name, const QString& value);

// A colour from "#RRGGBB" text: the "#" is optional and the rest is read as one
// hexadecimal number whose low 24 bits are red, green and blue ("#fff" is 0x000FFF).
// Empty or unreadable text gives #203B30.
QColor hexColor(const QString& text);

} // namespace GeometryValues
} // namespace brevant
