// Vector nodes for the engine's vector bridge: a node dictionary made from the input (its
// kind, box, rotation and corner radii, and texts for "pointCorners", "shapeRecipe" and
// "path") goes to "inspect", "build" and "convert". Every reply is an object or one of the
// bridge's sentences, every "path" in a reply is path data the reader takes, and
// inspecting the node merged with a reply gives back the anchors that were built.
#include "core/BrevantError.h"
#include "core/CoreBridge.h"
#include "vector/VectorEditing.h"
#include "vector/VectorPath.h"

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
    static const QSet<QString> set{
        QStringLiteral("The vector request could not be read."),
        QStringLiteral("This layer has no editable outline."),
        QStringLiteral("The path data of this layer could not be read."),
        QStringLiteral("Invalid path coordinates."),
        QStringLiteral("Path exceeds the document size limit."),
        QStringLiteral("The vector path is empty or too complex."),
    };
    return set;
}

// The reply, or none for one of the bridge's refusals; anything else stops the run.
std::optional<QJsonObject> ask(const QJsonObject& request)
{
    QJsonObject reply;
    try {
        reply = bridge->vector(request);
    } catch (const BrevantError& error) {
        if (!sentences().contains(error.message()))
            std::abort();
        return std::nullopt;
    }
    const QJsonValue path = reply.value(u"path");
    if (!path.isUndefined()) {
        try {
            VectorPath::parse(path.toString());
        } catch (const BrevantError&) {
            std::abort();
        }
    }
    return reply;
}

QJsonObject merged(QJsonObject node, const QJsonObject& values)
{
    for (auto it = values.begin(); it != values.end(); ++it)
        node.insert(it.key(), it.value());
    return node;
}

bool near(double a, double b) { return std::abs(a - b) <= 1e-6 * std::max({1.0, std::abs(a), std::abs(b)}); }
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
    static const char* kinds[] = {"path", "path", "path", "rect", "ellipse", "text"};
    QJsonObject node{{QStringLiteral("kind"), QString::fromLatin1(kinds[input.ConsumeIntegralInRange(0, 5)])}};
    const auto number = [&input](double low, double high) { return input.ConsumeFloatingPointInRange(low, high); };
    node.insert(QStringLiteral("x"), number(-2000, 2000));
    node.insert(QStringLiteral("y"), number(-2000, 2000));
    node.insert(QStringLiteral("width"), number(0, 3000));
    node.insert(QStringLiteral("height"), number(0, 3000));
    if (input.ConsumeBool())
        node.insert(QStringLiteral("rotation"), number(-720, 720));
    if (input.ConsumeBool()) {
        node.insert(QStringLiteral("pathWidth"), number(-10, 3000));
        node.insert(QStringLiteral("pathHeight"), number(-10, 3000));
    }
    if (input.ConsumeBool()) {
        node.insert(QStringLiteral("radius"), number(-10, 500));
        if (input.ConsumeBool()) {
            node.insert(QStringLiteral("independentCorners"), true);
            node.insert(QStringLiteral("radiusTopLeft"), number(-10, 500));
            node.insert(QStringLiteral("radiusBottomRight"), number(-10, 500));
        }
    }
    if (input.ConsumeBool())
        node.insert(QStringLiteral("isGroup"), input.ConsumeBool());
    if (input.ConsumeBool())
        node.insert(QStringLiteral("pointCorners"), QString::fromStdString(input.ConsumeRandomLengthString(2000)));
    if (input.ConsumeBool())
        node.insert(QStringLiteral("shapeRecipe"), QString::fromStdString(input.ConsumeRandomLengthString(200)));
    node.insert(QStringLiteral("path"), QString::fromStdString(input.ConsumeRemainingBytesAsString()));
    return node;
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
