#pragma once

#include "text/Font.h"
#include "text/TextLayout.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace brevant::testing {

inline QJsonObject object(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

inline QString compact(const QJsonArray& a)
{
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

// The glyphs of a layout's lines, line by line, as the characters they came from.
inline QStringList lineTexts(const TextLayoutData& d)
{
    QStringList lines;
    for (const LayoutLine& l : d.lines)
        lines.append(d.storage.text().mid(l.start, l.end - l.start));
    return lines;
}

} // namespace brevant::testing
