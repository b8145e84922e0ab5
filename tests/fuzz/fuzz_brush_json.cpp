// Any bytes as the JSON text of one brush and, wrapped or as they are, of a brush library:
// decoding refuses or gives brushes; every decoded brush encodes and decodes back equal
// (through the file text too); usable(), tipOutline() and fx() of any decoded brush never
// crash, and a sample read from the same text writes back as itself. A list read from its text
// in place gives what Qt's parse of the same text gives, and writes as Qt's writer does.
#include "model/BrushSettings.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <array>
#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void exercise(const BrushSettings& brush)
{
    // Decoded brushes hold only finite numbers, so encoding never throws.
    const QJsonObject object = brushJson(brush);
    check(brushFromJson(object) == brush);
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    check(brushFromJson(QJsonDocument::fromJson(text).object()) == brush);
    const auto tips = {brush.tip,
                       brush.dynamics && brush.dynamics->texture ? std::optional(brush.dynamics->texture->tip)
                                                                 : std::nullopt,
                       brush.dynamics && brush.dynamics->dual ? brush.dynamics->dual->tip : std::nullopt};
    for (const std::optional<BrushTip>& tip : tips) {
        (void)(tip && tip->usable());
        const QPainterPath outline = tipOutline(tip);
        check(!outline.isEmpty());
        check(QRectF(-0.501, -0.501, 1.002, 1.002).contains(outline.boundingRect()));
    }
    const std::array<float, 20> fx = brush.fx();
    check(fx[0] == 0 || fx[0] == 1);
    if (brush.dynamics) {
        const double tilt = brush.dynamics->pointerTilt();
        check(tilt == 0 || tilt == 45);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isObject()) {
        if (const std::optional<BrushSettings> brush = brushFromJson(document.object()))
            exercise(*brush);
        // A read estimate lies within 2^53, so writing never throws.
        if (const std::optional<BrushSample> sample = sampleFromJson(document.object()))
            check(sampleFromJson(sampleJson(*sample)) == sample);
    }
    const QJsonArray library = document.isArray() ? document.array() : QJsonArray{document.object()};
    const DecodedBrushes decoded = brushesFromJson(library);
    check(decoded.brushes.size() + decoded.skipped == library.size());
    for (const BrushSettings& brush : decoded.brushes)
        exercise(brush);
    const std::optional<DecodedBrushes> inPlace = brushListFromJson(bytes);
    check(inPlace.has_value() == document.isArray());
    if (inPlace) {
        check(inPlace->brushes == decoded.brushes && inPlace->skipped == decoded.skipped);
        QJsonArray written;
        for (const BrushSettings& brush : decoded.brushes)
            written.append(brushJson(brush));
        check(brushListJson(decoded.brushes) == QJsonDocument(written).toJson(QJsonDocument::Compact));
    }
    return 0;
}
