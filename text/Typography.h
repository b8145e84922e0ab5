#pragma once

#include "text/AttributedText.h"
#include "text/Font.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace brevant {

// The text codec between a text node's keys (and its "textRuns") and attributed text,
// in both directions; the layout and drawing live in TextLayout.h.
namespace Typography {

// The 36 keys that make up the look of a text node, in their fixed order.
const QStringList& keys();
const QSet<QString>& keySet();
// The keys whose change applies to whole paragraphs.
const QSet<QString>& paragraphKeys();

// Forward direction.
Font font(const QJsonObject& node);
TextAttributes attributes(const QJsonObject& node);
QJsonArray runs(const QJsonObject& node);
AttributedText attributed(const QJsonObject& node);
void applyParagraphStyles(AttributedText& text, const QJsonObject& base);

// Backward direction.
QJsonObject fontValues(const Font& font);
QJsonObject styleValues(const TextAttributes& attributes);
QJsonObject values(const AttributedText& text, const QJsonObject& base);
AttributedText formatting(const AttributedText& text, qsizetype start, qsizetype length, const QJsonObject& values,
                          const QJsonObject& base);
QString clearingOverrides(const QString& textRuns, const QSet<QString>& keys);

// "#RRGGBB" colours of text; an unreadable value gives #203B30.
QColor colour(const QString& hex);
QString hexString(const QColor& colour);
// Compact JSON with sorted keys.
QString json(const QJsonArray& array);

} // namespace Typography
} // namespace brevant
