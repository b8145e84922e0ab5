// Vector nodes for the engine's vector bridge: a node dictionary made from the input (its
// kind, box, rotation and corner radii, and texts for "pointCorners", "shapeRecipe" and
// "path") goes to "inspect", "build" and "convert". Every reply is an object or one of the
// bridge's sentences, every "path" in a reply is path data the reader takes, and
// inspecting the node merged with a reply gives back the anchors that were built.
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

// The reply, or none for one of the bridge's refusals; anything else stops the run.
std::optional<QJsonObject> ask(const QJsonObject& request)
{
    const std::optional<QJsonObject> reply = fuzz::askVector(*bridge, request, fuzz::vectorSentences());
    const QJsonValue path = reply ? reply->value(u"path") : QJsonValue(QJsonValue::Undefined);
    if (!path.isUndefined()) {
        try {
            VectorPath::parse(path.toString());
        } catch (const BrevantError&) {
            std::abort();
        }
    }
    return reply;
}

using fuzz::merged;
using fuzz::near;
bool near(QPointF a, QPointF b) { return near(a.x(), b.x()) && near(a.y(), b.y()); }

// A handle on its own anchor reads back as none.
bool sameHandle(const std::optional<QPointF>& a, const std::optional<QPointF>& b, QPointF anchor)
{
    return near(a.value_or(anchor), b.value_or(anchor));
}

bool sameParts(const QList<VectorSubpath>& a, const QList<VectorSubpath>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].closed != b[i].closed || a[i].nodes.size() != b[i].nodes.size())
            return false;
        for (qsizetype j = 0; j < a[i].nodes.size(); ++j) {
            const VectorAnchor& x = a[i].nodes[j];
            const VectorAnchor& y = b[i].nodes[j];
            if (!near(x.point, y.point) || !near(std::max(x.radius, 0.0), std::max(y.radius, 0.0))
                || !sameHandle(x.incoming, y.incoming, x.point) || !sameHandle(x.outgoing, y.outgoing, x.point))
                return false;
        }
    }
    return true;
}

QJsonObject nodeFrom(FuzzedDataProvider& input)
{
    return fuzz::vectorNode(input, {{"path", "path", "path", "rect", "ellipse", "text"}, true, 0});
}

// Radii put on some anchors, from the input, so that builds round corners.
QList<VectorSubpath> withRadii(QList<VectorSubpath> parts, FuzzedDataProvider& input)
{
    for (VectorSubpath& subpath : parts)
        for (VectorAnchor& anchor : subpath.nodes)
            if (input.remaining_bytes() > 0 && input.ConsumeIntegralInRange(0, 3) == 0)
                anchor.radius = input.ConsumeFloatingPointInRange(0.0, 200.0);
    return parts;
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
    const int radiiSeed = input.ConsumeIntegral<int>();
    const QJsonObject node = nodeFrom(input);

    if (const auto converted = ask(VectorRequest::convert(node))) {
        if (converted->value(u"kind").toString() != QLatin1StringView("path"))
            std::abort();
        // A converted node is an editable path with the anchors the node had.
        const auto before = ask(VectorRequest::inspect(node));
        const auto after = ask(VectorRequest::inspect(merged(node, *converted)));
        if (!before || !after || !sameParts(VectorSubpath::read(*before), VectorSubpath::read(*after)))
            std::abort();
    }

    const auto inspected = ask(VectorRequest::inspect(node));
    if (!inspected)
        return 0;
    const QByteArray seed(reinterpret_cast<const char*>(&radiiSeed), sizeof radiiSeed);
    FuzzedDataProvider radiiInput(reinterpret_cast<const uint8_t*>(seed.constData()), size_t(seed.size()));
    const QList<VectorSubpath> parts = withRadii(VectorSubpath::read(*inspected), radiiInput);
    for (const QJsonObject& request :
         {VectorRequest::build(node, parts), VectorRequest::build(QStringLiteral("star"), 5, 0.5, parts)}) {
        const auto built = ask(request);
        if (!built)
            continue;
        const auto again = ask(VectorRequest::inspect(merged(node, *built)));
        if (!again || !sameParts(VectorSubpath::read(*again), parts))
            std::abort();
    }
    return 0;
}
