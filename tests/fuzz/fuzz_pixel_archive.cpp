// Pixel archive bytes, as a document or a collaborator hands a painting over, read, checked and
// opened as a compositor.
// After every input: the bytes, their UTF-16 text and the input taken as UTF-16 units read
// alike through the reader of the written form and through Qt's JSON parser (the same value,
// float bits included, or the same sentence); reading refuses with its one sentence, or
// checking refuses with one of its three, or the compositor has the archive's size (1 to
// 131,072 a side), at most 256 layers and 1,000,000 recorded sources, each key inside the tile
// grid, and no tile decoded. Whatever reads is written so that it reads back the same (tiles by
// row, then column, and the always-written settings at their defaults) and writing that again
// gives the same bytes.
#include "core/BrevantError.h"
#include "raster/ArchiveReading.h"
#include "raster/PixelArchive.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

using namespace brevant;
using brevant::testing::reading;
using brevant::testing::Reading;

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_pixel_archive: %s\n", what);
    std::abort();
}

void check(bool condition, const char* what)
{
    if (!condition)
        fail(what);
}

// The value that writing and reading give back.
PixelArchive written(PixelArchive archive)
{
    for (PixelArchive::Layer& layer : archive.layers) {
        layer.role = layer.role.value_or(QStringLiteral("paint"));
        layer.shadows = layer.shadows.value_or(0.f);
        layer.highlights = layer.highlights.value_or(1.f);
        layer.midpoint = layer.midpoint.value_or(0.f);
        std::stable_sort(layer.tiles.begin(), layer.tiles.end(),
                         [](const auto& a, const auto& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    }
    return archive;
}

// Both readers of bytes, and of UTF-16 text, give the same.
void readAlike(QByteArrayView bytes)
{
    check(reading([&] { return PixelArchive::decode(bytes); })
              == reading([&] { return PixelArchive::decodeJson(bytes); }),
          "the readers of bytes differ");
    const QString text = QString::fromUtf8(bytes);
    check(reading([&] { return PixelArchive::decode(QStringView(text)); })
              == reading([&] { return PixelArchive::decodeJson(text.toUtf8()); }),
          "the readers of text differ");
    // Any units, lone surrogates too.
    QString units(bytes.size() / 2, Qt::Uninitialized);
    std::memcpy(units.data(), bytes.data(), std::size_t(units.size()) * 2);
    check(reading([&] { return PixelArchive::decode(QStringView(units)); })
              == reading([&] { return PixelArchive::decodeJson(units.toUtf8()); }),
          "the readers of units differ");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv); // kept: libFuzzer leaves through exit()
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    readAlike(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));

    PixelArchive archive;
    try {
        archive = PixelArchive::decode(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const BrevantError& error) {
        check(error.message() == PixelArchive::unreadableMessage, "reading refused with another sentence");
        return 0;
    }

    QByteArray text;
    try {
        text = archive.encode();
    } catch (const BrevantError&) {
        fail("a read archive could not be written");
    }
    const PixelArchive expected = written(archive);
    try {
        const PixelArchive reread = PixelArchive::decode(text);
        check(reread == expected, "the written archive reads back otherwise");
        check(reread.encode() == text, "writing again gives other bytes");
    } catch (const BrevantError&) {
        fail("the written archive does not read");
    }

    bool valid = true;
    try {
        archive.validate();
    } catch (const BrevantError& error) {
        valid = false;
        check(error.message() == PixelArchive::archiveMessage || error.message() == PixelArchive::layerMessage
                  || error.message() == PixelArchive::tileMessage,
              "checking refused with another sentence");
    }
    try {
        const RastrelGPU gpu = layersFromArchive(archive);
        check(valid, "an invalid archive was opened");
        check(gpu.width() >= 1 && gpu.width() <= RastrelGPU::maxSide && gpu.height() >= 1
                  && gpu.height() <= RastrelGPU::maxSide,
              "size beyond the limits");
        check(gpu.width() == archive.width && gpu.height() == archive.height, "another size");
        check(gpu.layers().size() == archive.layers.size() && gpu.layers().size() <= RastrelGPU::layerLimit,
              "another layer count");
        const int columns = (gpu.width() + 255) / 256;
        const int rows = (gpu.height() + 255) / 256;
        qint64 sources = 0;
        for (qsizetype i = 0; i < gpu.layers().size(); ++i) {
            const PixelLayer& layer = gpu.layers()[i];
            check(layer.tiles.isEmpty(), "a tile was decoded");
            check(layer.sources.size() == archive.layers[i].tiles.size(), "a source was lost");
            check(layer.opacity >= 0.f && layer.opacity <= 1.f, "opacity beyond 0 to 1");
            for (auto it = layer.sources.cbegin(); it != layer.sources.cend(); ++it) {
                check(it.key().x >= 0 && it.key().x < columns && it.key().y >= 0 && it.key().y < rows,
                      "a key outside the grid");
            }
            sources += layer.sources.size();
        }
        check(sources <= PixelArchive::maxTiles, "more than 1,000,000 sources");
        check(gpu.residentBytes() == 0, "memory taken for tiles");
    } catch (const BrevantError& error) {
        check(!valid, "a valid archive did not open");
        check(error.message() == PixelArchive::archiveMessage || error.message() == PixelArchive::layerMessage
                  || error.message() == PixelArchive::tileMessage,
              "opening refused with another sentence");
    }
    return 0;
}
