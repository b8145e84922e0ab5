#include "output/PrintExport.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"

#include <QSysInfo>

#include <png.h>

#include <cmath>
#include <csetjmp>

namespace brevant {

namespace ExportKinds {

const QList<ExportKind>& all()
{
    static const QList<ExportKind> kinds{ExportKind::pdf, ExportKind::png, ExportKind::jpeg, ExportKind::tiff,
                                         ExportKind::svg};
    return kinds;
}

QString rawValue(ExportKind kind)
{
    switch (kind) {
    case ExportKind::pdf: return QStringLiteral("PDF");
    case ExportKind::png: return QStringLiteral("PNG");
    case ExportKind::jpeg: return QStringLiteral("JPEG");
    case ExportKind::tiff: return QStringLiteral("TIFF");
    case ExportKind::svg: return QStringLiteral("SVG");
    }
    return {};
}

std::optional<ExportKind> fromRawValue(const QString& raw)
{
    for (ExportKind kind : all())
        if (rawValue(kind) == raw)
            return kind;
    return std::nullopt;
}

QString fileExtension(ExportKind kind)
{
    return kind == ExportKind::jpeg ? QStringLiteral("jpg") : rawValue(kind).toLower();
}

} // namespace ExportKinds

namespace {

// Sizes far past every limit stay comparable without overflowing.
qint64 wholePixels(double value)
{
    if (!std::isfinite(value))
        return 0;
    return qint64(std::round(std::clamp(value, -1e15, 1e15)));
}

} // namespace

QSizeF ExportOptions::millimetres(const QJsonObject& page) const
{
    if (const auto preset = PaperPreset::find(paper))
        return landscape ? QSizeF(preset->height, preset->width) : QSizeF(preset->width, preset->height);
    const double perMM = PageSizing::unitsPerMM(page);
    return {number(page, QLatin1StringView("width"), 0) / perMM, number(page, QLatin1StringView("height"), 0) / perMM};
}

ExportPixels ExportOptions::pixels(const QJsonObject& page) const
{
    const QSizeF size = millimetres(page);
    const double bleed =
        includeBleed ? std::max(number(page, QLatin1StringView("bleed"), 0), 0.0) / PageSizing::unitsPerMM(page) : 0;
    return {wholePixels(dpi * (size.width() + 2 * bleed) / 25.4),
            wholePixels(dpi * (size.height() + 2 * bleed) / 25.4)};
}

void ExportOptions::validate(const QJsonObject& page) const
{
    if (kind == ExportKind::pdf) {
        if (press && !profile)
            throw BrevantError(QStringLiteral("Choose your printer’s CMYK ICC profile."));
        return;
    }
    const ExportPixels size = pixels(page);
    constexpr qint64 side = 16000, area = 100000000;
    if (dpi < 72 || dpi > 600 || size.width <= 0 || size.height <= 0 || size.width > side || size.height > side
        || size.width * size.height >= area)
        throw BrevantError(QStringLiteral("This size exceeds the current raster export limit. Choose a lower "
                                          "resolution, or SVG for vector artwork."));
}

namespace PrintExporter {

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

void flushNothing(png_structp) { }

[[noreturn]] void failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void ignoreWarning(png_structp, png_const_charp) { }

// Only plain values live in this frame: libpng's errors return here through longjmp.
bool encode(const uchar* pixels, qsizetype stride, int width, int height, int colourType, int depth, bool argb32,
            QByteArray* out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failed, ignoreWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, appendBytes, flushNothing);
    png_set_compression_level(png, 6);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    constexpr bool little = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    if (depth == 16 && little)
        png_set_swap(png); // rows are in host order
    // ARGB32 words are B, G, R, A bytes in memory here, A, R, G, B on big-endian machines.
    if (argb32) {
        if (little)
            png_set_bgr(png);
        else
            png_set_swap_alpha(png);
    }
    for (int y = 0; y < height; ++y)
        png_write_row(png, pixels + y * stride);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::optional<QByteArray> pngData(const QImage& image)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    QImage rows;
    int colourType = PNG_COLOR_TYPE_RGB_ALPHA, depth = 8;
    bool argb32 = false;
    if (image.format() == QImage::Format_Grayscale8) {
        rows = image;
        colourType = PNG_COLOR_TYPE_GRAY;
    } else if (image.format() == QImage::Format_Grayscale16) {
        rows = image;
        colourType = PNG_COLOR_TYPE_GRAY;
        depth = 16;
    } else {
        // Qt's fastest way out of premultiplied pixels; libpng reorders the bytes.
        rows = image.convertToFormat(QImage::Format_ARGB32);
        if (rows.isNull())
            return std::nullopt;
        argb32 = true;
    }
    QByteArray out;
    out.reserve(qsizetype(rows.sizeInBytes() / 4) + 1024);
    if (!encode(rows.constBits(), rows.bytesPerLine(), rows.width(), rows.height(), colourType, depth, argb32, &out))
        return std::nullopt;
    return out;
}

} // namespace PrintExporter

} // namespace brevant
