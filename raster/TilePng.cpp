#include "raster/TilePng.h"

#include "core/BrevantError.h"
#include "render/ImageSources.h"

#include <QBuffer>
#include <QImageReader>

#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <png.h>

namespace brevant::TilePng {

namespace {

constexpr int kSide = TileBuffer::side;
constexpr qsizetype kRowBytes = TileBuffer::rowBytes;
// Room for the whole compressed stream, so that it goes out as one IDAT (deflate never grows
// 262,400 bytes of rows by more than a few hundred).
constexpr size_t kStreamBuffer = size_t(1) << 19;

// Indexed by alpha · 256 + value.
using Table = std::array<uchar, 65536>;

const Table& unpremultiplied()
{
    static const Table table = [] {
        Table made{};
        for (int a = 1; a < 256; ++a) {
            for (int c = 0; c < 256; ++c)
                made[size_t(a * 256 + c)] = uchar(std::min(255, (c * 255 + a / 2) / a));
        }
        return made;
    }();
    return table;
}

const Table& premultiplied()
{
    static const Table table = [] {
        Table made{};
        for (int a = 0; a < 256; ++a) {
            for (int u = 0; u < 256; ++u)
                made[size_t(a * 256 + u)] = uchar((u * a + 127) / 255);
        }
        return made;
    }();
    return table;
}

[[noreturn]] void pngFailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) { }

void writeData(png_structp png, png_bytep data, png_size_t size)
{
    auto* out = static_cast<QByteArray*>(png_get_io_ptr(png));
    // The buffer was reserved for the largest stream: no allocation, so nothing throws here.
    if (qsizetype(size) > out->capacity() - out->size())
        png_error(png, "output full");
    out->append(reinterpret_cast<const char*>(data), qsizetype(size));
}
void flushData(png_structp) { }

struct Input {
    const uchar* data;
    size_t size;
    size_t at = 0;
};

void readData(png_structp png, png_bytep out, png_size_t size)
{
    auto* input = static_cast<Input*>(png_get_io_ptr(png));
    if (size > input->size - input->at)
        png_error(png, "cut short");
    std::memcpy(out, input->data + input->at, size);
    input->at += size;
}

quint32 bigEndian(const uchar* bytes)
{
    return quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | quint32(bytes[3]);
}

bool isPng(QByteArrayView bytes)
{
    return bytes.size() >= 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) == 0;
}

// libpng's decoding into `out` (256 rows of 1,024 bytes) as 8-bit RGBA, not premultiplied.
bool readPng(QByteArrayView bytes, uchar* out)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    Input input{reinterpret_cast<const uchar*>(bytes.data()), size_t(bytes.size())};
    std::array<png_bytep, kSide> rows{};
    for (int y = 0; y < kSide; ++y)
        rows[size_t(y)] = out + y * kRowBytes;
    // Chunks a tile never needs are skipped unread, so none of them can ask for memory.
    static const png_byte ignored[] = "iCCP\0iTXt\0tEXt\0zTXt\0sPLT\0eXIf\0";
    volatile bool read = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &input, readData);
        png_set_user_limits(png, kSide, kSide);
        png_set_chunk_malloc_max(png, 1 << 20);
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, ignored, int(sizeof ignored / 5));
        png_read_info(png, info);
        png_uint_32 width = 0;
        png_uint_32 height = 0;
        int depth = 0;
        int type = 0;
        png_get_IHDR(png, info, &width, &height, &depth, &type, nullptr, nullptr, nullptr);
        if (width == png_uint_32(kSide) && height == png_uint_32(kSide)) {
            if (type == PNG_COLOR_TYPE_PALETTE)
                png_set_palette_to_rgb(png);
            if (type == PNG_COLOR_TYPE_GRAY && depth < 8)
                png_set_expand_gray_1_2_4_to_8(png);
            const bool keyed = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
            if (keyed)
                png_set_tRNS_to_alpha(png);
            if (depth == 16)
                png_set_scale_16(png);
            if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA)
                png_set_gray_to_rgb(png);
            if (!(type & PNG_COLOR_MASK_ALPHA) && !keyed)
                png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
            png_set_interlace_handling(png);
            png_read_update_info(png, info);
            if (png_get_rowbytes(png, info) == png_size_t(kRowBytes)) {
                png_read_image(png, rows.data());
                read = true;
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return read;
}

QImage decodePng(QByteArrayView bytes)
{
    // The size is read from the header chunk, which must come first, before libpng is asked
    // for anything.
    const auto* data = reinterpret_cast<const uchar*>(bytes.data());
    if (bytes.size() < 24 || std::memcmp(data + 12, "IHDR", 4) != 0)
        throw BrevantError(unreadableMessage);
    if (bigEndian(data + 16) != quint32(kSide) || bigEndian(data + 20) != quint32(kSide))
        throw BrevantError(dimensionsMessage);
    QImage image(kSide, kSide, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull() || image.bytesPerLine() != kRowBytes || !readPng(bytes, image.bits()))
        throw BrevantError(unreadableMessage);
    const Table& table = premultiplied();
    uchar* pixels = image.bits();
    for (qsizetype i = 0; i < TileBuffer::byteCount; i += 4) {
        const size_t row = size_t(pixels[i + 3]) * 256;
        pixels[i] = table[row + pixels[i]];
        pixels[i + 1] = table[row + pixels[i + 1]];
        pixels[i + 2] = table[row + pixels[i + 2]];
    }
    return image;
}

// The Qt reader of the other formats the page renderer decodes, told by their signature.
QImage decodeOther(QByteArrayView bytes)
{
    const QByteArray format = ImageSources::rasterFormat(bytes);
    if (format.isEmpty())
        throw BrevantError(unreadableMessage);
    const QByteArray copy = bytes.toByteArray();
    QBuffer buffer;
    buffer.setData(copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    // Only a size the header states is trusted before decoding; a reader that cannot tell it
    // is not asked to decode.
    const QSize size = reader.size();
    if (!size.isValid())
        throw BrevantError(unreadableMessage);
    if (size != QSize(kSide, kSide))
        throw BrevantError(dimensionsMessage);
    const QImage image = ImageSources::decode(copy);
    if (image.isNull())
        throw BrevantError(unreadableMessage);
    if (image.size() != QSize(kSide, kSide))
        throw BrevantError(dimensionsMessage);
    QImage tile = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (tile.isNull())
        throw BrevantError(unreadableMessage);
    return tile;
}

} // namespace

QByteArray encode(const uchar* pixels)
{
    std::unique_ptr<uchar[]> rows(new (std::nothrow) uchar[size_t(TileBuffer::byteCount)]);
    if (!rows)
        return {};
    const Table& table = unpremultiplied();
    for (qsizetype i = 0; i < TileBuffer::byteCount; i += 4) {
        const uchar a = pixels[i + 3];
        const size_t row = size_t(a) * 256;
        rows[size_t(i)] = table[row + pixels[i]];
        rows[size_t(i + 1)] = table[row + pixels[i + 1]];
        rows[size_t(i + 2)] = table[row + pixels[i + 2]];
        rows[size_t(i + 3)] = a;
    }
    QByteArray out;
    out.reserve(qsizetype(kStreamBuffer) + 4096);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return {};
    }
    volatile bool written = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, &out, writeData, flushData);
        png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
        png_set_compression_level(png, 3);
        png_set_compression_buffer_size(png, kStreamBuffer);
        png_write_info(png, info);
        for (int y = 0; y < kSide; ++y)
            png_write_row(png, rows.get() + y * kRowBytes);
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    if (!written)
        return {};
    out.squeeze();
    return out;
}

QImage decode(QByteArrayView bytes) { return isPng(bytes) ? decodePng(bytes) : decodeOther(bytes); }

} // namespace brevant::TilePng
