#pragma once
// Reading written PNGs back independently: the chunk list, the inflated image data (zlib),
// the pixels as libpng reads them, and pngcheck's verdict on a file.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <optional>
#include <png.h>
#include <vector>
#include <zlib.h>

namespace brevant::testing {

struct PngChunk {
    QByteArray type;
    QByteArray data;
    bool crcMatches = false;
};

// The chunks after the signature; none when the bytes do not parse as chunks to their end.
inline std::optional<QList<PngChunk>> pngChunks(const QByteArray& bytes)
{
    if (!bytes.startsWith(QByteArray::fromHex("89504e470d0a1a0a")))
        return std::nullopt;
    QList<PngChunk> chunks;
    qsizetype at = 8;
    while (at < bytes.size()) {
        if (bytes.size() - at < 12)
            return std::nullopt;
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
        const qsizetype length = qFromBigEndian<quint32>(p);
        if (bytes.size() - at - 12 < length)
            return std::nullopt;
        PngChunk chunk;
        chunk.type = bytes.mid(at + 4, 4);
        chunk.data = bytes.mid(at + 8, length);
        const uLong crc = crc32(0, p + 4, uInt(4 + length));
        chunk.crcMatches = crc == qFromBigEndian<quint32>(p + 8 + length);
        chunks.append(chunk);
        at += 12 + length;
    }
    return chunks;
}

// The concatenated IDAT data inflated, none when it is not one complete zlib stream.
inline std::optional<QByteArray> inflatedImageData(const QList<PngChunk>& chunks)
{
    QByteArray stream;
    for (const PngChunk& chunk : chunks)
        if (chunk.type == "IDAT")
            stream += chunk.data;
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return std::nullopt;
    QByteArray out;
    std::vector<unsigned char> buffer(1 << 16);
    z.next_in = reinterpret_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = buffer.data();
        z.avail_out = uInt(buffer.size());
        result = inflate(&z, Z_NO_FLUSH);
        out.append(reinterpret_cast<const char*>(buffer.data()), qsizetype(buffer.size() - z.avail_out));
        if (result == Z_BUF_ERROR && z.avail_in == 0)
            break;
    }
    const bool complete = result == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!complete)
        return std::nullopt;
    return out;
}

struct PngPixels {
    int width = 0;
    int height = 0;
    QByteArray rgba; // straight alpha, rows of 4 × width bytes
};

// libpng's reading of the bytes as 8-bit RGBA; none when libpng refuses them.
inline std::optional<PngPixels> libpngPixels(const QByteArray& bytes)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.constData(), size_t(bytes.size())))
        return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    PngPixels out;
    out.width = int(image.width);
    out.height = int(image.height);
    out.rgba.resize(qsizetype(PNG_IMAGE_SIZE(image)));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return out;
}

// pngcheck's exit status is 0 for the file; the tool must be installed.
inline bool pngcheckAccepts(const QByteArray& bytes, QString* report = nullptr)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("written.png"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    QProcess check;
    check.start(QStringLiteral("pngcheck"), {QStringLiteral("-v"), path});
    check.waitForFinished(-1);
    if (report)
        *report = QString::fromUtf8(check.readAllStandardOutput());
    return check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0;
}

} // namespace brevant::testing
