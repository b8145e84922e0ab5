/*
 * Turns the source text of an image node into premultiplied pixels. source() looks in one cache,
 * the shared one if set and the object's own otherwise. On a miss, bytesOf() picks the text form
 * and yields its bytes, and decode() picks a decoder from those bytes. A failure at any step gives
 * a null image that is not cached. File names and declared media types play no part in choosing
 * the decoder.
 */
#include "render/ImageSources.h"

#include "core/Resource.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>

#include <libheif/heif.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace brevant {

namespace {

const QString kSample = QStringLiteral("assets/forest.jpg");

// The 64-bit parameters keep the product from overflowing. Both bounds matter: 16000 by 16000
// passes the side check but fails on its 256,000,000 pixels, and 10000 by 10000 is refused because
// the pixel bound is exclusive.
bool withinLimits(qint64 w, qint64 h) { return w > 0 && h > 0 && w <= 16000 && h <= 16000 && w * h < 100000000; }

bool isLowerHex(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); }

bool looksLikeHeif(const QByteArray& bytes)
{
    if (bytes.size() < 12 || bytes.mid(4, 4) != "ftyp")
        return false;
    // Only the first 1 << 20 bytes are offered, so the length always fits the int parameter.
    return heif_check_filetype(reinterpret_cast<const uint8_t*>(bytes.constData()),
                               int(std::min<qsizetype>(bytes.size(), 1 << 20)))
           == heif_filetype_yes_supported;
}

// The context reads from bytes without copying, so bytes must stay alive and unchanged until this
// function returns. The smart pointers release image, handle and context in that order on every
// path.
QImage decodeHeif(const QByteArray& bytes)
{
    std::unique_ptr<heif_context, decltype(&heif_context_free)> ctx(heif_context_alloc(), heif_context_free);
    if (!ctx)
        return {};
    heif_context_set_maximum_image_size_limit(ctx.get(), 16000);
    if (heif_context_read_from_memory_without_copy(ctx.get(), bytes.constData(), size_t(bytes.size()), nullptr).code
        != heif_error_Ok)
        return {};
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &rawHandle).code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(rawHandle,
                                                                                    heif_image_handle_release);
    // The handle knows the size before any pixel is decoded, so an oversized picture is turned
    // away here cheaply. The decoded size is checked again below.
    if (!withinLimits(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get())))
        return {};
    heif_image* rawImage = nullptr;
    // Default decoding options apply the rotation and mirroring of the file.
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
        != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, heif_image_release);
    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* data = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!data || !withinLimits(w, h))
        return {};
    // wrapped only borrows libheif's plane, whose rows may be padded, hence the explicit stride.
    // The conversion to another format allocates new pixels, so the returned image stays valid
    // after the plane is released.
    QImage wrapped(data, w, h, stride, QImage::Format_RGBA8888);
    return wrapped.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

ImageSources::ImageSources(qint64 costLimit) : m_cache(costLimit) { }

bool ImageSources::isAssetReference(QStringView text)
{
    // The prefix has 14 characters, so the total must be 115: the UUID at 14 to 49, the colon at
    // 50 and the digits from 51. With the length settled first, the indexing below cannot run past
    // the end.
    static const QLatin1StringView prefix("brevant-asset:");
    if (!text.startsWith(prefix) || text.size() != prefix.size() + 36 + 1 + 64)
        return false;
    const QStringView uuid = text.mid(prefix.size(), 36);
    for (qsizetype i = 0; i < 36; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? uuid[i] != u'-' : !isLowerHex(uuid[i]))
            return false;
    }
    if (text[prefix.size() + 36] != u':')
        return false;
    for (const QChar c : text.mid(prefix.size() + 37))
        if (!isLowerHex(c))
            return false;
    return true;
}

std::optional<QByteArray> ImageSources::bytesOf(const QString& text) const
{
    if (text.startsWith(QLatin1StringView("data:"))) {
        // The part before the comma is ignored. A text without a comma matches no later form
        // either and ends as nothing.
        const qsizetype comma = text.indexOf(u',');
        if (comma >= 0) {
            const auto result = QByteArray::fromBase64Encoding(QStringView(text).mid(comma + 1).toLatin1(),
                                                               QByteArray::AbortOnBase64DecodingErrors);
            // toLatin1 maps characters outside Latin-1 to '?', which the strict decode refuses.
            if (!result)
                return std::nullopt;
            return *result;
        }
    }
    if (text.startsWith(QLatin1StringView("brevant-asset:"))) {
        // The lookup is called only with a well-formed reference, and a renderer without a lookup
        // finds no assets.
        if (!isAssetReference(text) || !m_assets)
            return std::nullopt;
        return m_assets(text);
    }
    if (text == kSample) {
        // Read through the folder rather than Resource::path, which stops the program on
        // a missing file: a document naming the sample must not end the session.
        QFile file(Resource::folder() + u'/' + kSample);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }
    return std::nullopt;
}

QByteArray ImageSources::rasterFormat(QByteArrayView bytes)
{
    // The length is passed explicitly because the TIFF signatures contain a zero byte, which would
    // end a C string early. The size check comes first, so short input never reads out of bounds.
    const auto starts = [&](const char* signature, qsizetype length, qsizetype at = 0) {
        return bytes.size() >= at + length && std::memcmp(bytes.data() + at, signature, size_t(length)) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n", 8))
        return "png";
    if (starts("\xff\xd8\xff", 3))
        return "jpeg";
    if (starts("GIF87a", 6) || starts("GIF89a", 6))
        return "gif";
    if (starts("II*\0", 4) || starts("MM\0*", 4))
        return "tiff";
    // Bytes 4 to 7 of a RIFF file hold its size, so WEBP is looked for at offset 8.
    if (starts("RIFF", 4) && starts("WEBP", 4, 8))
        return "webp";
    if (starts("BM", 2))
        return "bmp";
    return {};
}

QImage ImageSources::decode(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    // HEIF is tested first because rasterFormat() has no signature for it and would refuse it.
    if (looksLikeHeif(bytes))
        return decodeHeif(bytes);
    const QByteArray format = ImageSources::rasterFormat(bytes);
    if (format.isEmpty())
        return {};
    static std::once_flag limitSet;
    // Room for the largest image the renderer accepts (just under 100,000,000 RGBA pixels).
    std::call_once(limitSet, [] { QImageReader::setAllocationLimit(400); });
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // Without this the reader could fall back on another installed plugin when the named one does
    // not accept the bytes.
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    // Some files do not reveal a size before reading, so an invalid size passes here and the check
    // after read() decides. Orientation may swap the sides, which does not alter the outcome of
    // the limits.
    const QSize size = reader.size();
    if (size.isValid() && !withinLimits(size.width(), size.height()))
        return {};
    QImage image = reader.read();
    if (image.isNull() || !withinLimits(image.width(), image.height()))
        return {};
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage ImageSources::source(const QString& text)
{
    if (m_shared) {
        if (std::optional<QImage> hit = m_shared->find(text))
            return *hit;
    } else if (const QImage* hit = m_cache.find(text)) {
        return *hit;
    }
    const auto bytes = bytesOf(text);
    if (!bytes)
        return {};
    // Counts attempts, failed ones included; cache hits have already returned. Threads that miss
    // the same text in the shared cache at the same time each decode it.
    ++m_decodes;
    QImage image = decode(*bytes);
    if (image.isNull())
        return {};
    if (m_shared)
        m_shared->insert(text, image);
    else
        m_cache.insert(text, image, qint64(image.sizeInBytes()));
    return image;
}

} // namespace brevant
