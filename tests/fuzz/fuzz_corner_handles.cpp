// Corner handles of vector nodes for the engine's vector bridge: a node made from the
// input (its kind, box, rotation, "pointCorners", "shapeRecipe" and path texts) goes to
// "cornerHandles" at a zoom from the input, and a few of its handles to "dragCorner" with
// offsets from the input. Every reply is an object or one of the bridge's sentences;
// handles are finite, one at most per anchor; a drag answers path data the reader takes,
// and inspecting the node merged with it gives the same anchors with radii from 0 up to
// what fits.
#include "core/BrevantError.h"
#include "core/CoreBridge.h"
#include "vector/VectorEditing.h"
#include "vector/VectorPath.h"
#include "VectorFuzzing.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QSet>

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

CoreBridge* bridge = nullptr;

const QSet<QString>& sentences()
{
    static const QSet<QString> set = fuzz::vectorSentences()
                                     + QSet<QString>{
                                         QStringLiteral("The anchors to edit are no longer part of this path."),
                                         QStringLiteral("The corner radius could not be read."),
                                     };
    return set;
}

std::optional<QJsonObject> ask(const QJsonObject& request) { return fuzz::askVector(*bridge, request, sentences()); }

using fuzz::merged;
using fuzz::near;

QJsonObject nodeFrom(FuzzedDataProvider& input)
{
    return fuzz::vectorNode(input, {{"path", "path", "path", "path", "rect", "ellipse"}, false, 4000});
}

qsizetype anchorCount(const QList<VectorSubpath>& parts)
{
    qsizetype count = 0;
    for (const VectorSubpath& subpath : parts)
        count += subpath.nodes.size();
    return count;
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
    FuzzedDataProvider input(data, size);
    const double zoom = input.ConsumeBool() ? input.ConsumeFloatingPointInRange(-1.0, 300.0) : 1.0;
    QList<std::pair<double, double>> offsets;
    for (int i = 0; i < 3; ++i)
        offsets.append(
            {input.ConsumeFloatingPointInRange(-3000.0, 3000.0), input.ConsumeFloatingPointInRange(-3000.0, 3000.0)});
    const bool independent = input.ConsumeBool();
    const QJsonObject node = nodeFrom(input);

    const auto answer = ask(VectorRequest::cornerHandles(node, zoom));
    const auto inspected = ask(VectorRequest::inspect(node));
    if (!answer)
        return 0;
    // A node with handles is an editable path.
    if (!inspected || node.value(u"kind").toString() != QLatin1StringView("path"))
        std::abort();
    const QList<VectorSubpath> before = VectorSubpath::read(*inspected);
    const QJsonArray handles = answer->value(u"handles").toArray();
    if (handles.size() > anchorCount(before))
        std::abort();
    for (const QJsonValue& value : handles) {
        const QJsonObject handle = value.toObject();
        if (!std::isfinite(handle.value(u"x").toDouble(NAN)) || !std::isfinite(handle.value(u"y").toDouble(NAN)))
            std::abort();
    }
    for (qsizetype i = 0; i < std::min<qsizetype>(handles.size(), offsets.size()); ++i) {
        const QJsonObject handle =
            handles.at(i * (handles.size() - 1) / std::max<qsizetype>(offsets.size() - 1, 1)).toObject();
        const auto dragged = ask(
            VectorRequest::dragCorner(node, handle, QPointF(offsets.at(i).first, offsets.at(i).second), independent));
        if (!dragged)
            continue;
        try {
            VectorPath::parse(dragged->value(u"path").toString());
        } catch (const BrevantError&) {
            std::abort();
        }
        const auto after = ask(VectorRequest::inspect(merged(node, *dragged)));
        if (!after)
            std::abort();
        const QList<VectorSubpath> parts = VectorSubpath::read(*after);
        if (parts.size() != before.size())
            std::abort();
        for (qsizetype s = 0; s < parts.size(); ++s) {
            if (parts[s].nodes.size() != before[s].nodes.size())
                std::abort();
            for (qsizetype a = 0; a < parts[s].nodes.size(); ++a) {
                const VectorAnchor& anchor = parts[s].nodes[a];
                if (!near(anchor.point.x(), before[s].nodes[a].point.x())
                    || !near(anchor.point.y(), before[s].nodes[a].point.y()) || anchor.radius < 0)
                    std::abort();
            }
        }
    }
    return 0;
}
