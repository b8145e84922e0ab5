// The bytes of a brush file through the brush importer with the real formats script, as the
// brush library imports one: each input is refused with one sentence, or read as presets
// coloured with the default ink whose tips are within the raster engine's limits.
#include "core/BrevantError.h"
#include "raster/RastrelFormats.h"

#include <QApplication>
#include <QJsonObject>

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
    RastrelFormats::BrushLibrary library;
    try {
        library = RastrelFormats::decodeBrushes(bytes);
    } catch (const BrevantError& error) {
        const QString& sentence = error.message();
        if (sentence.isEmpty() || sentence.contains(u'\n') || !sentence.endsWith(u'.'))
            std::abort();
        return 0;
    }
    if (library.presets.isEmpty())
        std::abort();
    for (const QJsonObject& preset : library.presets) {
        const QJsonObject tip = preset.value(u"tip").toObject();
        const int width = tip.value(u"width").toInt();
        const int height = tip.value(u"height").toInt();
        const auto alpha = QByteArray::fromBase64Encoding(tip.value(u"alpha").toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
        if (preset.value(u"color").toString() != QStringLiteral("#203B30") || width < 1
            || width > RastrelFormats::kMaxTipSide || height < 1 || height > RastrelFormats::kMaxTipSide || !alpha
            || alpha.decoded.size() != qint64(width) * height || !preset.value(u"name").isString()
            || !preset.value(u"size").isDouble())
            std::abort();
    }
    for (const QString& warning : library.warnings)
        if (warning.isEmpty() || warning.contains(u'\n'))
            std::abort();
    return 0;
}
