// The bytes of a layered image file through the PSD reader with the real formats script, as
// the raster session imports one: each input is refused with one sentence, or read as a
// document within the limits whose layers are premultiplied images of their declared size.
#include "core/BrevantError.h"
#include "raster/RastrelFormats.h"

#include <QApplication>

#include <cstdint>
#include <cstdlib>

using namespace brevant;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Kept to the end of the process, as libFuzzer leaves through exit().
    new QApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    RastrelFormats::Document document;
    try {
        document = RastrelFormats::readPSD(bytes);
    } catch (const BrevantError& error) {
        const QString& sentence = error.message();
        if (sentence.isEmpty() || sentence.contains(u'\n') || !sentence.endsWith(u'.'))
            std::abort();
        return 0;
    }
    const auto within = [](qint64 w, qint64 h) {
        return w >= 0 && h >= 0 && w <= RastrelFormats::kMaxSidePsb && h <= RastrelFormats::kMaxSidePsb
               && w * h * 4 <= RastrelFormats::kMaxImageBytes;
    };
    if (!within(document.width, document.height) || document.layers.size() > 256)
        std::abort();
    for (const RastrelFormats::Layer& layer : document.layers) {
        const QImage& image = layer.image;
        if (image.isNull() || image.format() != QImage::Format_RGBA8888_Premultiplied
            || !within(image.width(), image.height()) || !(layer.opacity >= 0 && layer.opacity <= 1))
            std::abort();
        for (int y = 0; y < image.height(); ++y) {
            const uchar* row = image.constScanLine(y);
            for (int x = 0; x < image.width(); ++x)
                if (row[x * 4] > row[x * 4 + 3] || row[x * 4 + 1] > row[x * 4 + 3] || row[x * 4 + 2] > row[x * 4 + 3])
                    std::abort();
        }
    }
    return 0;
}
