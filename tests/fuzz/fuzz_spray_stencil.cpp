// Shape nodes for the engine's "sprayStencil" and the stencil made of its answer: either the
// input's JSON text as the "shapes" value, or up to four nodes made from the input (any kind,
// box, rotation, path box, radii, visibility, frame flag, fill rule and path text). The
// engine answers one of the bridge's sentences or a "paths" list whose entries are a path
// the reader takes and a rule; those entries make a stencil (or its one sentence for
// regions too complex to unite) that encodes into "brushClip" text holding them unchanged.
#include "brushes/SprayStencil.h"
#include "core/BrevantError.h"
#include "core/CoreBridge.h"
#include "vector/VectorEditing.h"
#include "vector/VectorPath.h"
#include "VectorFuzzing.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

CoreBridge* bridge = nullptr;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

QJsonArray shapesFrom(FuzzedDataProvider& input)
{
    QJsonArray shapes;
    const int count = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < count; ++i) {
        const bool last = i + 1 == count;
        QJsonObject node = fuzz::vectorNode(
            input, {{"rect", "ellipse", "path", "image", "text", "star"}, true, last ? size_t(0) : size_t(600)});
        const auto flag = [&](const char* key) {
            if (input.ConsumeBool())
                node.insert(QLatin1StringView(key), input.ConsumeBool());
        };
        flag("hidden");
        flag("deleted");
        flag("isFrame");
        if (input.ConsumeBool())
            node.insert(QStringLiteral("fillRule"),
                        input.ConsumeBool() ? QStringLiteral("nonzero") : QStringLiteral("x"));
        if (input.ConsumeBool())
            node.insert(QStringLiteral("brushSamples"), QStringLiteral("[]"));
        shapes.append(node);
    }
    return shapes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Kept to the end of the process, as libFuzzer leaves through exit().
    new QCoreApplication(*argc, *argv);
    bridge = new CoreBridge(std::nullopt, QStringLiteral("FUZZ"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    QJsonObject request;
    if (data[0] == '"') {
        // Shapes that are no list.
        request = VectorRequest::sprayStencil({});
        request.insert(QStringLiteral("shapes"),
                       QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, qsizetype(size) - 1));
    } else if (data[0] == '[' || data[0] == '{') {
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
        request = VectorRequest::sprayStencil(document.isArray() ? document.array() : QJsonArray());
        if (document.isObject())
            request.insert(QStringLiteral("shapes"), document.object());
    } else {
        FuzzedDataProvider input(data + 1, size - 1);
        request = VectorRequest::sprayStencil(shapesFrom(input));
    }
    const std::optional<QJsonObject> reply = fuzz::askVector(*bridge, request, fuzz::vectorSentences());
    if (!reply)
        return 0;
    const QJsonValue paths = reply->value(u"paths");
    check(paths.isArray());
    const QJsonArray entries = paths.toArray();
    for (const QJsonValue& value : entries) {
        check(value.isObject());
        const QJsonObject entry = value.toObject();
        check(entry.size() == 2);
        const QString rule = entry.value(u"rule").toString();
        check(rule == u"nonzero" || rule == u"evenodd");
        try {
            VectorPath::parse(entry.value(u"path").toString());
        } catch (const BrevantError&) {
            std::abort();
        }
    }
    if (entries.isEmpty())
        return 0;
    SprayStencil stencil;
    try {
        stencil = SprayStencil::make(entries);
    } catch (const BrevantError& error) {
        check(error.message() == u"The spray stencil is too complex.");
        return 0;
    }
    check(stencil.paths == entries);
    const QString text = stencil.encoded(QJsonObject{{QStringLiteral("x"), 3}, {QStringLiteral("y"), -4}});
    const QJsonObject clip = QJsonDocument::fromJson(text.toUtf8()).object();
    check(clip.value(u"paths").toArray() == entries);
    check(clip.value(u"x").toDouble() == 3 && clip.value(u"y").toDouble() == -4);
    return 0;
}
