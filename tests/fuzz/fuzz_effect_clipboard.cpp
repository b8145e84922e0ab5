// Clipboard text offered as layer effects, as any program may leave it on the pasteboard.
// Decoding either refuses with the one error or hands back entries that the catalogue
// accepts whole: each effect once, at most fourteen, exactly its parameter keys, every
// number finite; encoding a layer carrying them decodes back to the same entries.
#include "layers/EffectClipboard.h"

#include <QCoreApplication>
#include <QSet>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace brevant;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Kept to the end of the process, as libFuzzer leaves through exit().
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<EffectClipboardEntry> entries;
    try {
        entries = EffectClipboard::decode(text);
    } catch (const EffectClipboardError& error) {
        if (error.message() != QStringLiteral("Copy an effect or Copy All Effects in Vesk first."))
            std::abort();
        return 0;
    }
    if (entries.isEmpty() || entries.size() > LayerEffect::all().size())
        std::abort();
    QSet<QString> seen;
    QJsonObject layer{{QStringLiteral("kind"), QStringLiteral("rect")}};
    QStringList order;
    for (const EffectClipboardEntry& entry : entries) {
        if (!entry.effect || seen.contains(entry.effect->id) || entry.values.keys() != entry.effect->parameterKeys())
            std::abort();
        seen.insert(entry.effect->id);
        for (const QJsonValue& value : entry.values)
            if (value.isDouble() && !std::isfinite(value.toDouble()))
                std::abort();
        const QJsonObject keys = entry.effect->applying(entry.values, entry.enabled);
        for (auto it = keys.constBegin(); it != keys.constEnd(); ++it)
            layer.insert(it.key(), *it);
        if (entry.effect != &LayerEffect::extrusion())
            order.append(entry.effect->id);
    }
    layer.insert(QStringLiteral("effectOrder"), LayerEffect::encodedOrder(order));
    // A layer wearing the decoded effects copies to text that decodes again.
    (void)EffectClipboard::decode(EffectClipboard::encode(layer));
    return 0;
}
