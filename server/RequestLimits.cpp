#include "server/RequestLimits.h"

#include "core/Base64Json.h"

#include <QRegularExpression>
#include <QUrl>

#include <cstring>
#include <openssl/sha.h>

namespace brevant::server {

bool jsonDepthWithin(const QByteArray& text, int maxDepth)
{
    int depth = 0;
    const char* data = text.constData();
    const qsizetype size = text.size();
    for (qsizetype at = 0; at < size; ++at) {
        const char c = data[at];
        if (c == '"') {
            // Past the string at once: a file's Base64 is most of an upload.
            for (;;) {
                const void* quote = std::memchr(data + at + 1, '"', static_cast<std::size_t>(size - at - 1));
                if (!quote)
                    return true;
                at = static_cast<const char*>(quote) - data;
                qsizetype backslashes = 0;
                while (data[at - 1 - backslashes] == '\\')
                    ++backslashes;
                if (backslashes % 2 == 0)
                    break;
            }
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

std::optional<QByteArray> strictBase64(QByteArrayView text) { return decodeStrictBase64(text); }

QString sha256Hex(QByteArrayView bytes)
{
    // OpenSSL's, which uses the processor's SHA instructions where there are some.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<std::size_t>(bytes.size()), digest);
    return QString::fromLatin1(QByteArray::fromRawData(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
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
