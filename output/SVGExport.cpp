#include "output/SVGExport.h"

#include "core/NodeAccess.h"

#include <cmath>

namespace brevant::SVGExporter {

namespace {

// Only numbers count; any other value (a Boolean too) reads as the key's default. NaN
// stays NaN: different from every default and never above 0.
double value(const QJsonObject& node, QLatin1StringView key, double fallback)
{
    const auto it = node.constFind(key);
    return it != node.constEnd() && it->isDouble() ? it->toDouble() : fallback;
}

bool textOtherThan(const QJsonObject& node, QLatin1StringView key, QLatin1StringView plain)
{
    const QString shown = text(node, key, plain);
    return shown != plain;
}

} // namespace

bool needsRaster(const QJsonObject& node)
{
    using L = QLatin1StringView;
    if (value(node, L("psdSatin"), 0) > 0)
        return true;
    if (!text(node, L("maskID")).isEmpty() && !flag(node, L("vectorMask")))
        return true;
    if (value(node, L("pixelate"), 0) > 0 || value(node, L("sepia"), 0) > 0 || value(node, L("posterize"), 0) >= 2)
        return true;
    if (text(node, L("kind")) == L("adjustment"))
        return true;
    if (textOtherThan(node, L("gradientType"), L("none")) || textOtherThan(node, L("maskType"), L("none"))
        || textOtherThan(node, L("blendMode"), L("normal")))
        return true;
    if (value(node, L("shadowOpacity"), 0) > 0 || value(node, L("blur"), 0) > 0)
        return true;
    for (const L key : {L("exposure"), L("brightness"), L("temperature"), L("tint")})
        if (value(node, key, 0) != 0)
            return true;
    for (const L key : {L("contrast"), L("saturation")})
        if (value(node, key, 1) != 1)
            return true;
    return value(node, L("vignette"), 0) > 0;
}

} // namespace brevant::SVGExporter
