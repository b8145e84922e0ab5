#pragma once
// Checks applied to what a peer sends before anything is parsed or looked up.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace brevant::server {

inline constexpr qsizetype kMaxMessageBytes = 32 * 1024 * 1024;
inline constexpr int kMaxJsonDepth = 64;
// Image uploads carry a 50 MB image in Base64, with room; every other request
// keeps kMaxMessageBytes.
inline constexpr qsizetype kMaxAssetBodyBytes = 96 * 1024 * 1024;
inline constexpr int kMaxAssetBatch = 64;
// The proof files frozen with a version: three files of up to 48 MiB each, in Base64.
inline constexpr qsizetype kMaxProofFileBytes = 48 * 1024 * 1024;
inline constexpr qsizetype kMaxProofBodyBytes = 160 * 1024 * 1024;

// Whether the request path (as QUrl::path() gives it) is one of a document's image uploads.
bool isAssetUpload(const QString& path);
// Whether the request path is the freezing of a version's proof files.
bool isProofUpload(const QString& path);
// The largest body a request to the path may carry.
qsizetype bodyLimit(const QString& path);
// Standard Base64 with "=" padding and nothing else (no white space, no prefix);
// none when the text is not exactly that.
std::optional<QByteArray> strictBase64(QByteArrayView text);
// The lower-case hexadecimal SHA-256 that uploaded bytes are named and listed by.
QString sha256Hex(QByteArrayView bytes);

// True when no array or object in the text nests deeper than maxDepth. Brackets
// inside strings do not count; the text need not be valid JSON.
bool jsonDepthWithin(const QByteArray& text, int maxDepth = kMaxJsonDepth);
// 8-4-4-4-12 hexadecimal digits, either case.
bool isUuid(const QString& text);
// application/x-www-form-urlencoded value as browsers send it ("+" is a space).
QString formDecoded(const QByteArray& value);

} // namespace brevant::server
