#include "raster/TiledPNG.h"

#include <QSaveFile>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <zlib.h>

namespace brevant {

struct TiledPNG::Stream {
    z_stream z{};
};

namespace {

// The device's failure as one sentence.
QString sentence(QString text)
{
    text = text.trimmed();
    if (text.isEmpty())
        text = QStringLiteral("Unknown error");
    text[0] = text[0].toUpper();
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

void putBig(unsigned char* at, quint32 value) { qToBigEndian(value, at); }

} // namespace

qsizetype TiledPNG::batchRows(int width)
{
    const qsizetype scanline = 4 * qsizetype(width) + 1;
    return std::max<qsizetype>(1, batchBytes / scanline);
}

TiledPNG::TiledPNG(const QString& path, int width, int height)
    : m_stream(std::make_unique<Stream>()), m_width(width), m_height(height)
{
    if (width < 1 || width > maxSide || height < 1 || height > maxSide)
        throw BrevantError(createMessage);
    m_file = std::make_unique<QSaveFile>(path);
    if (!m_file->open(QIODevice::WriteOnly))
        throw BrevantError(sentence(m_file->errorString()));
    m_device = m_file.get();
    begin();
}

TiledPNG::TiledPNG(QIODevice& device, int width, int height)
    : m_stream(std::make_unique<Stream>()), m_device(&device), m_width(width), m_height(height)
{
    if (width < 1 || width > maxSide || height < 1 || height > maxSide)
        throw BrevantError(createMessage);
    begin();
}

TiledPNG::~TiledPNG()
{
    if (m_initialized)
        deflateEnd(&m_stream->z);
    // A file not committed by now is discarded by QSaveFile; the old one stays.
}

void TiledPNG::begin()
{
    if (deflateInit(&m_stream->z, 3) != Z_OK)
        throw BrevantError(initMessage);
    m_initialized = true;
    m_output.resize(size_t(chunkBytes));

    static const unsigned char signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    write(QByteArrayView(signature, 8));
    unsigned char header[13];
    putBig(header, quint32(m_width));
    putBig(header + 4, quint32(m_height));
    header[8] = 8; // bit depth
    header[9] = 6; // truecolour with alpha
    header[10] = 0;
    header[11] = 0;
    header[12] = 0;
    chunk("IHDR", QByteArrayView(header, 13));
    const unsigned char intent = 0; // perceptual
    chunk("sRGB", QByteArrayView(&intent, 1));
}

void TiledPNG::fileFailure() const { throw BrevantError(sentence(m_device->errorString())); }

void TiledPNG::write(QByteArrayView bytes)
{
    if (m_device->write(bytes.data(), bytes.size()) != bytes.size())
        fileFailure();
}

void TiledPNG::chunk(const char type[4], QByteArrayView data)
{
    // Length, type, data and CRC in one block, so each chunk is one write.
    QByteArray block(12 + data.size(), Qt::Uninitialized);
    auto* bytes = reinterpret_cast<unsigned char*>(block.data());
    putBig(bytes, quint32(data.size()));
    std::memcpy(bytes + 4, type, 4);
    if (!data.isEmpty())
        std::memcpy(bytes + 8, data.data(), size_t(data.size()));
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), bytes + 4, uInt(4 + data.size()));
    putBig(bytes + 8 + data.size(), quint32(crc));
    write(block);
}

void TiledPNG::compress(QByteArrayView input, bool final)
{
    z_stream& z = m_stream->z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = uInt(input.size());
    const auto detach = [&] {
        z.next_in = Z_NULL;
        z.avail_in = 0;
        z.next_out = Z_NULL;
        z.avail_out = 0;
    };
    for (;;) {
        z.next_out = m_output.data();
        z.avail_out = uInt(m_output.size());
        const int result = deflate(&z, final ? Z_FINISH : Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) {
            detach();
            throw BrevantError(compressMessage);
        }
        const qsizetype produced = qsizetype(m_output.size()) - qsizetype(z.avail_out);
        if (produced > 0) {
            try {
                chunk("IDAT", QByteArrayView(m_output.data(), produced));
            } catch (...) {
                detach();
                throw;
            }
        }
        if (result == Z_STREAM_END || (!final && z.avail_in == 0))
            break;
    }
    detach();
}

void TiledPNG::stripe(const Stripe& tiles, std::stop_token stop)
{
    if (m_rows >= m_height)
        throw BrevantError(rowMessage);
    const qint64 lastColumn = (m_width - 1) / side;
    for (auto it = tiles.cbegin(); it != tiles.cend(); ++it) {
        if (it.key() < 0 || it.key() > lastColumn || it.value().size() != tileBytes)
            throw BrevantError(rowMessage);
    }

    const int n = std::min(m_height - m_rows, side);
    const qsizetype scanline = 4 * qsizetype(m_width) + 1;
    const qsizetype batch = batchRows(m_width);
    QByteArray buffer;
    for (qsizetype start = 0; start < n; start += batch) {
        if (stop.stop_requested())
            throw RasterCancelled();
        const qsizetype k = std::min<qsizetype>(n - start, batch);
        // All zero: filter bytes 0 and transparent black wherever no tile lies.
        buffer.fill('\0', k * scanline);
        auto* out = reinterpret_cast<unsigned char*>(buffer.data());
        for (auto it = tiles.cbegin(); it != tiles.cend(); ++it) {
            const qsizetype x0 = it.key() * side;
            const qsizetype w = std::min<qsizetype>(m_width - x0, side);
            const auto* tile = reinterpret_cast<const unsigned char*>(it.value().data());
            for (qsizetype i = 0; i < k; ++i) {
                unsigned char* row = out + i * scanline + 1 + x0 * 4;
                std::memcpy(row, tile + (start + i) * 1024, size_t(w * 4));
                for (qsizetype p = 0; p < w * 4; p += 4) {
                    const unsigned a = row[p + 3];
                    if (a == 0 || a == 255)
                        continue;
                    for (int c = 0; c < 3; ++c)
                        row[p + c] = static_cast<unsigned char>(std::min(255u, (row[p + c] * 255u + a / 2) / a));
                }
            }
        }
        compress(buffer, m_rows + start + k == m_height);
    }
    const int rows = m_rows + n;
    if (rows == m_height) {
        chunk("IEND", {});
        if (m_file && !m_file->commit())
            fileFailure();
    }
    m_rows = rows;
}

} // namespace brevant
