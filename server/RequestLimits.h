#pragma once
// Checks applied to what a peer sends before anything is parsed or looked up.
#include <QByteArray>
#include <QString>

namespace brevant::server {

inline constexpr qsizetype kMaxMessageBytes = 32 * 1024 * 1024;
inline constexpr int kMaxJsonDepth = 64;

// True when no array or object in the text nests deeper than maxDepth. Brackets
// inside strings do not count; the text need not be valid JSON.
bool jsonDepthWithin(const QByteArray& text, int maxDepth = kMaxJsonDepth);
// 8-4-4-4-12 hexadecimal digits, either case.
bool isUuid(const QString& text);
// application/x-www-form-urlencoded value as browsers send it ("+" is a space).
QString formDecoded(const QByteArray& value);

} // namespace brevant::server
