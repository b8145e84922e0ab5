// What the vector bridge's fuzz targets share: a vector node made from the input, the
// bridge's refusals, and the comparison of what comes back.
#pragma once

#include "core/BrevantError.h"
#include "core/CoreBridge.h"

#include <QJsonObject>
#include <QSet>
#include <QString>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace brevant::fuzz {

// The sentences every vector request may be refused with.
inline const QSet<QString>& vectorSentences()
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

// The bridge's reply, or none for one of `sentences`; any other failure stops the run.
inline std::optional<QJsonObject> askVector(CoreBridge& bridge, const QJsonObject& request,
                                            const QSet<QString>& sentences)
{
    try {
        return bridge.vector(request);
    } catch (const BrevantError& error) {
        if (!sentences.contains(error.message()))
            std::abort();
        return std::nullopt;
    }
}

inline QJsonObject merged(QJsonObject node, const QJsonObject& values)
{
    for (auto it = values.begin(); it != values.end(); ++it)
        node.insert(it.key(), it.value());
    return node;
}

inline bool near(double a, double b) { return std::abs(a - b) <= 1e-6 * std::max({1.0, std::abs(a), std::abs(b)}); }

// Which nodes a target makes: six kinds to pick from, whether the corner radius keys come
// from the input, and the path text's most bytes (0: the rest of the input).
struct VectorNodeShape {
    std::array<const char*, 6> kinds;
    bool radii = false;
    size_t pathLength = 0;
};

// A node of the shape's kinds with its box, rotation, path box, radii, group flag,
// "pointCorners", "shapeRecipe" and "path" from the input.
inline QJsonObject vectorNode(FuzzedDataProvider& input, const VectorNodeShape& shape)
{
    QJsonObject node{{QStringLiteral("kind"), QString::fromLatin1(shape.kinds[input.ConsumeIntegralInRange(0, 5)])}};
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
    if (shape.radii && input.ConsumeBool()) {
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
    node.insert(QStringLiteral("path"),
                QString::fromStdString(shape.pathLength ? input.ConsumeRandomLengthString(shape.pathLength)
                                                        : input.ConsumeRemainingBytesAsString()));
    return node;
}

} // namespace brevant::fuzz
