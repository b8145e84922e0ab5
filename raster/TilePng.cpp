#include "raster/TilePng.h"

#include "core/BrevantError.h"
#include "render/ImageSources.h"

#include <QBuffer>
#include <QImageReader>
#include <QScopeGuard>
#include <QtEndian>

#include <array>
#include <cstring>
#include <libdeflate.h>
#include <memory>
#include <new>
#include <png.h>
#include <zlib.h>

namespace brevant::TilePng {

namespace {

constexpr int kSide = TileBuffer::side;
constexpr qsizetype kRowBytes = TileBuffer::rowBytes;
// A filtered row: its filter byte, then the row.
constexpr qsizetype kScanline = kRowBytes + 1;
constexpr qsizetype kStreamBytes = kScanline * kSide;
constexpr uchar kFilterNone = 0;
constexpr uchar kFilterUp = 2;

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

void appendChunk(QByteArray& out, const char* type, const QByteArray& data)
{
    char length[4];
    qToBigEndian(quint32(data.size()), length);
    out.append(length, 4);
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    char crc[4];
    qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(out.constData() + start), uInt(data.size() + 4))),
                 crc);
    out.append(crc, 4);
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

// The chunk at `at` of `length` data bytes, read from its header, when all of it and its CRC
// are there and the CRC holds.
bool soundChunk(const uchar* data, qsizetype size, qsizetype at, const char* type, quint32* length)
{
    if (size - at < 12 || std::memcmp(data + at + 4, type, 4) != 0)
        return false;
    *length = bigEndian(data + at);
    if (*length > quint32(size - at - 12))
        return false;
    const quint32 crc = quint32(libdeflate_crc32(0, data + at + 4, size_t(*length) + 4));
    return crc == bigEndian(data + at + 8 + *length);
}

// The stream encode() writes, read without libpng: the IHDR of an 8-bit RGBA tile, not
// interlaced, an optional sRGB chunk and one IDAT holding the whole zlib stream, its rows filtered
// None or Up. Writes premultiplied pixels into `out`; false for any other layout and for any
// damage a CRC, the zlib stream or its checksum shows, which libpng then reads or refuses. Like
// libpng, it reads nothing after the pixels.
bool readOwnStream(QByteArrayView bytes, uchar* out)
{
    static const uchar header[13] = {0, 0, 1, 0, 0, 0, 1, 0, 8, 6, 0, 0, 0};
    const auto* data = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype size = bytes.size();
    quint32 length = 0;
    if (!soundChunk(data, size, 8, "IHDR", &length) || length != 13 || std::memcmp(data + 16, header, 13) != 0)
        return false;
    qsizetype at = 8 + 12 + 13;
    if (soundChunk(data, size, at, "sRGB", &length)) {
        if (length != 1 || data[at + 8] != 0)
            return false;
        at += 12 + 1;
    }
    // A 32 KiB window: any other header goes to libpng, which holds zlib to the declared window.
    if (!soundChunk(data, size, at, "IDAT", &length) || length < 2 || data[at + 8] != 0x78)
        return false;
    std::unique_ptr<uchar[]> rows(new (std::nothrow) uchar[size_t(kStreamBytes)]);
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    const auto release = qScopeGuard([inflater] { libdeflate_free_decompressor(inflater); });
    size_t consumed = 0;
    if (!rows || !inflater
        || libdeflate_zlib_decompress_ex(inflater, data + at + 8, length, rows.get(), size_t(kStreamBytes), &consumed,
                                         nullptr)
               != LIBDEFLATE_SUCCESS
        || consumed != length)
        return false;
    const Table& table = premultiplied();
    for (int y = 0; y < kSide; ++y) {
        uchar* row = rows.get() + y * kScanline;
        const uchar filter = row[0];
        ++row;
        if (filter == kFilterUp && y > 0) {
            const uchar* above = row - kScanline;
            for (qsizetype i = 0; i < kRowBytes; ++i)
                row[i] = uchar(row[i] + above[i]);
        } else if (filter != kFilterNone && filter != kFilterUp) {
            return false;
        }
        uchar* to = out + y * kRowBytes;
        for (qsizetype i = 0; i < kRowBytes; i += 4) {
            const size_t alpha = size_t(row[i + 3]) * 256;
            to[i] = table[alpha + row[i]];
            to[i + 1] = table[alpha + row[i + 1]];
            to[i + 2] = table[alpha + row[i + 2]];
            to[i + 3] = row[i + 3];
        }
    }
    return true;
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
    if (image.isNull() || image.bytesPerLine() != kRowBytes)
        throw BrevantError(unreadableMessage);
    if (readOwnStream(bytes, image.bits()))
        return image;
    if (!readPng(bytes, image.bits()))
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
    // The stream libpng writes for these rows with filter Up on every row and zlib level 3, call
    // for call: a deflate of each filtered row, then the finish, into room for the whole stream,
    // so the bytes (and so the digests of stored tiles) are those libpng gives.
    z_stream stream{};
    if (deflateInit2(&stream, 3, Z_DEFLATED, 15, 8, Z_FILTERED) != Z_OK)
        return {};
    const auto end = qScopeGuard([&stream] { deflateEnd(&stream); });
    static const QByteArray head = [] {
        QByteArray made("\x89PNG\r\n\x1a\n", 8);
        appendChunk(made, "IHDR", QByteArray::fromHex("00000100000001000806000000"));
        appendChunk(made, "sRGB", QByteArray(1, char(PNG_sRGB_INTENT_PERCEPTUAL)));
        return made;
    }();
    // Room to spare past the bound, so that deflate never stops for want of it.
    const qsizetype room = qsizetype(deflateBound(&stream, uLong(kStreamBytes))) + 64;
    QByteArray out;
    out.reserve(head.size() + 8 + room + 4 + 12);
    out.append(head);
    out.append(8, '\0');
    out.resize(out.size() + room);
    uchar* compressed = reinterpret_cast<uchar*>(out.data()) + head.size() + 8;
    stream.next_out = compressed;
    stream.avail_out = uInt(room);

    // Un-premultiplied rows, this one and the one above, and the filtered row deflate reads.
    std::array<uchar, kRowBytes> above{};
    std::array<uchar, kRowBytes> straight{};
    std::array<uchar, kScanline> filtered{};
    filtered[0] = kFilterUp;
    const Table& table = unpremultiplied();
    for (int y = 0; y < kSide; ++y) {
        const uchar* row = pixels + y * kRowBytes;
        for (qsizetype i = 0; i < kRowBytes; i += 4) {
            const size_t alpha = size_t(row[i + 3]) * 256;
            straight[size_t(i)] = table[alpha + row[i]];
            straight[size_t(i + 1)] = table[alpha + row[i + 1]];
            straight[size_t(i + 2)] = table[alpha + row[i + 2]];
            straight[size_t(i + 3)] = row[i + 3];
        }
        for (size_t i = 0; i < size_t(kRowBytes); ++i)
            filtered[i + 1] = uchar(straight[i] - above[i]);
        above = straight;
        stream.next_in = filtered.data();
        stream.avail_in = uInt(kScanline);
        if (deflate(&stream, Z_NO_FLUSH) != Z_OK || stream.avail_in != 0 || stream.avail_out == 0)
            return {};
    }
    stream.next_in = nullptr;
    stream.avail_in = 0;
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        return {};
    const qsizetype length = qsizetype(stream.total_out);
    out.resize(head.size() + 8 + length);
    qToBigEndian(quint32(length), out.data() + head.size());
    std::memcpy(out.data() + head.size() + 4, "IDAT", 4);
    const quint32 crc =
        quint32(crc32(0, reinterpret_cast<const Bytef*>(out.constData() + head.size() + 4), uInt(length + 4)));
    char trailer[4];
    qToBigEndian(crc, trailer);
    out.append(trailer, 4);
    appendChunk(out, "IEND", QByteArray());
    out.squeeze();
    return out;
}

QImage decode(QByteArrayView bytes) { return isPng(bytes) ? decodePng(bytes) : decodeOther(bytes); }

} // namespace brevant::TilePng
