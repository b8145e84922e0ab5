#pragma once
// Shared by the archive, tile codec and import tests: awaiting a task with its failure, a stand-in
// for the hosted document's asset routes, tile pictures and a PNG writer of every colour type.
#include "core/BrevantError.h"
#include "raster/PixelAssets.h"
#include "raster/TileBuffer.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <optional>
#include <png.h>
#include <type_traits>
#include <vector>

namespace brevant::testing {

template <typename T> struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::optional<QString> failure;
};

// The task's value or its BrevantError's sentence, after the event loop ran it to its end.
template <typename T> Outcome<T> outcome(QCoro::Task<T> task)
{
    Outcome<T> out;
    auto runner = [](QCoro::Task<T> inner, Outcome<T>& result) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await inner;
                result.value = true;
            } else {
                result.value = co_await inner;
            }
        } catch (const BrevantError& error) {
            result.failure = error.message();
        }
    };
    QCoro::waitFor(runner(std::move(task), out));
    return out;
}

inline QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The hosted document's upload routes as a sound server answers them, recording each batch.
struct FakeAssets {
    static inline const QString document = QStringLiteral("3b241101-e2bb-4255-8caf-4136c566a962");
    QList<QList<QByteArray>> batches;
    // The request (counted from 0) that fails with `failure`, if any.
    std::optional<qsizetype> failing;
    static inline const QString failure = QStringLiteral("The hosted document could not be reached.");

    PixelAssets::Remote remote()
    {
        return {document, [this](QString path, QString, std::optional<QJsonObject> body) -> QCoro::Task<QJsonObject> {
                    if (failing && batches.size() == *failing)
                        throw BrevantError(failure);
                    QJsonArray ids;
                    QList<QByteArray> items;
                    if (path == QLatin1String("assets/batch")) {
                        for (const QJsonValue& item :
                             body.value_or(QJsonObject()).value(QStringLiteral("assets")).toArray()) {
                            items.append(QByteArray::fromBase64(item.toString().toLatin1()));
                            ids.append(QJsonObject{{QStringLiteral("id"), sha256(items.last())}});
                        }
                    }
                    batches.append(items);
                    co_return QJsonObject{{QStringLiteral("assets"), ids}};
                }};
    }
};

// Random premultiplied pixels (every colour at most its alpha), some fully transparent.
inline QByteArray paintedTile(quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(TileBuffer::byteCount, '\0');
    for (qsizetype i = 0; i < bytes.size(); i += 4) {
        const int a = random.bounded(8) == 0 ? 0 : int(random.bounded(256));
        for (int c = 0; c < 3; ++c)
            bytes[i + c] = char(random.bounded(a + 1));
        bytes[i + 3] = char(a);
    }
    return bytes;
}

// A PNG of the given IHDR fields over raw packed rows, written by libpng with its defaults.
struct PngSpec {
    int width = 256;
    int height = 256;
    int type = PNG_COLOR_TYPE_RGB_ALPHA;
    int depth = 8;
    bool interlaced = false;
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;
    std::optional<png_color_16> key;
};

inline int channels(int type)
{
    switch (type) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
    }
}

inline qsizetype rowBytes(const PngSpec& spec)
{
    return (qsizetype(spec.width) * channels(spec.type) * spec.depth + 7) / 8;
}

namespace detail {
inline void append(png_structp png, png_bytep data, png_size_t size)
{
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(size));
}
inline void flush(png_structp) { }
} // namespace detail

inline QByteArray writePng(const PngSpec& spec, const QByteArray& rows)
{
    QByteArray out;
    std::vector<png_bytep> pointers(size_t(spec.height));
    for (int y = 0; y < spec.height; ++y)
        pointers[size_t(y)] = reinterpret_cast<png_bytep>(const_cast<char*>(rows.constData())) + y * rowBytes(spec);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, detail::append, detail::flush);
    png_set_IHDR(png, info, png_uint_32(spec.width), png_uint_32(spec.height), spec.depth, spec.type,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty())
        png_set_PLTE(png, info, spec.palette.data(), int(spec.palette.size()));
    if (!spec.paletteAlpha.empty())
        png_set_tRNS(png, info, spec.paletteAlpha.data(), int(spec.paletteAlpha.size()), nullptr);
    if (spec.key) {
        png_color_16 key = *spec.key;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace brevant::testing
