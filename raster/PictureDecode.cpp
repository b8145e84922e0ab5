// Pictures are outside input: a few compressed bytes can declare a picture of 131,072 pixels a
// side. The header decides first, then the reader's own allocation limit holds the decoder to
// the same budget, so a refused picture allocates nothing.
#include "core/BrevantError.h"
#include "raster/PixelEditing.h"
#include "raster/RastrelSession.h"

#include <QBuffer>
#include <QImageIOHandler>
#include <QImageReader>
#include <QSet>
#include <QtEndian>

#include <algorithm>

#include <cmath>

namespace brevant::PictureDecode {

namespace {

// Megabytes of one decoded picture at the pixel budget, four bytes a pixel.
constexpr int allocationLimitMB = int(RastrelSession::pixelBudget * 4 / (1024 * 1024));
static_assert(allocationLimitMB > 0);

bool allowedFormat(const QByteArray& format)
{
    static const QSet<QByteArray> formats{"png", "jpeg", "jpg", "tiff", "tif", "webp", "gif", "heif", "heic"};
    return formats.contains(format.toLower());
}

// The upright size the header declares, or none.
std::optional<QSize> declaredSize(QImageReader& reader)
{
    if (!allowedFormat(reader.format()))
        return std::nullopt;
    QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    return size;
}

bool withinBudget(qint64 width, qint64 height)
{
    return width <= RastrelSession::maxSide && height <= RastrelSession::maxSide
           && width * height <= RastrelSession::pixelBudget;
}

bool withinBudget(const QSize& size) { return withinBudget(size.width(), size.height()); }

// A PNG's IHDR sides, read straight from the bytes: the reader gives no size for a file cut off
// after its header, and such a file may still declare a picture no budget allows.
bool pngBeyondBudget(const QByteArray& bytes)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (bytes.size() < 24 || !bytes.startsWith(signature) || bytes.mid(12, 4) != "IHDR")
        return false;
    const auto* header = reinterpret_cast<const uchar*>(bytes.constData());
    return !withinBudget(qFromBigEndian<quint32>(header + 16), qFromBigEndian<quint32>(header + 20));
}

void prepare(QImageReader& reader)
{
    reader.setAutoTransform(true);
    reader.setAllocationLimit(allocationLimitMB);
}

} // namespace

QImage full(const QByteArray& bytes)
{
    if (pngBeyondBudget(bytes))
        throw BrevantError(RastrelSession::tooLargeMessage);
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        throw BrevantError(RastrelSession::undecodableMessage);
    QImageReader reader(&buffer);
    prepare(reader);
    const std::optional<QSize> size = declaredSize(reader);
    if (!size)
        throw BrevantError(RastrelSession::undecodableMessage);
    if (!withinBudget(*size))
        throw BrevantError(RastrelSession::tooLargeMessage);
    QImage image = reader.read();
    if (image.isNull())
        throw BrevantError(RastrelSession::undecodableMessage);
    // A header that understated the picture is no picture to cut into tiles.
    if (!withinBudget(image.size()))
        throw BrevantError(RastrelSession::tooLargeMessage);
    if (image.format() != QImage::Format_RGBA8888_Premultiplied)
        image.convertTo(QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        throw BrevantError(RastrelSession::undecodableMessage);
    return image;
}

std::optional<QImage> preview(const QByteArray& bytes, int side)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (side < 1 || pngBeyondBudget(bytes) || !buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    prepare(reader);
    const std::optional<QSize> size = declaredSize(reader);
    if (!size || !withinBudget(*size))
        return std::nullopt;
    // The scaled size applies before the orientation, so it keeps the stored sides' ratio.
    const QSize stored = reader.size();
    const int longer = std::max(stored.width(), stored.height());
    if (longer > side) {
        const double scale = double(side) / longer;
        reader.setScaledSize(QSize(std::max(1, int(std::lround(stored.width() * scale))),
                                   std::max(1, int(std::lround(stored.height() * scale)))));
    }
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace brevant::PictureDecode
