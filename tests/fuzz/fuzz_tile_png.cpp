// Bytes of a stored tile image, as the raster session and the export flattening load them.
// After every input: decoding refuses with one of its two sentences, or gives a 256 × 256 tile of
// premultiplied pixels (no colour above its alpha), which the tile writer stores and the reader
// gives back byte for byte.
#include "core/BrevantError.h"
#include "raster/TilePng.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace brevant;

namespace {

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_tile_png: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(*argc, *argv); // kept: libFuzzer leaves through exit()
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QImage tile;
    try {
        tile = TilePng::decode(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const BrevantError& error) {
        check(error.message() == TilePng::dimensionsMessage || error.message() == TilePng::unreadableMessage,
              "refused with another sentence");
        return 0;
    }
    check(tile.size() == QSize(256, 256), "another size");
    check(tile.format() == QImage::Format_RGBA8888_Premultiplied && tile.bytesPerLine() == 1024, "another layout");
    const uchar* pixels = tile.constBits();
    for (qsizetype i = 0; i < 256 * 1024; i += 4)
        check(pixels[i] <= pixels[i + 3] && pixels[i + 1] <= pixels[i + 3] && pixels[i + 2] <= pixels[i + 3],
              "a colour above its alpha");
    const QByteArray png = TilePng::encode(pixels);
    check(!png.isEmpty(), "the tile could not be written");
    try {
        const QImage again = TilePng::decode(png);
        check(std::memcmp(again.constBits(), pixels, 256 * 1024) == 0, "the written tile reads back otherwise");
    } catch (const BrevantError&) {
        check(false, "the written tile does not read");
    }
    return 0;
}
