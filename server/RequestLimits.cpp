#include "server/RequestLimits.h"

#include <QRegularExpression>
#include <QUrl>

namespace brevant::server {

bool jsonDepthWithin(const QByteArray& text, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

bool isUuid(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("\\A[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\\z"));
    return pattern.match(text).hasMatch();
}

QString formDecoded(const QByteArray& value)
{
    QByteArray spaced = value;
    spaced.replace('+', ' ');
    return QUrl::fromPercentEncoding(spaced);
}

bool isAssetUpload(const QString& path)
{
    static const QRegularExpression upload(QStringLiteral("^/brevant/api/documents/[^/]+/assets(/batch)?$"));
    return upload.match(path).hasMatch();
}

std::optional<QByteArray> strictBase64(const QByteArray& text)
{
    // Qt's decoder also takes a text without its padding.
    if (text.size() % 4 != 0)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

bool isProofUpload(const QString& path)
{
    static const QRegularExpression upload(QStringLiteral("^/brevant/api/documents/[^/]+/versions/[^/]+/files$"));
    return upload.match(path).hasMatch();
}

qsizetype bodyLimit(const QString& path)
{
    if (isAssetUpload(path))
        return kMaxAssetBodyBytes;
    return isProofUpload(path) ? kMaxProofBodyBytes : kMaxMessageBytes;
}

} // namespace brevant::server
