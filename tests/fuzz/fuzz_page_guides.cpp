// A page's guide texts as documents and peers hand them over. An input whose first byte is
// even is a "layoutGuides" text for the engine's guide lines, after 24 bytes of page width,
// height and zoom (any doubles, also NaN and infinities); an odd one is a "foldGuides" text
// for the fold decoder. The engine always answers complete settings within their limits and
// a bounded number of whole, finite segments, no more path elements than two per segment;
// the fold decoder gives at most 12 finite positions.
#include "canvas/PageEdgeLayers.h"
#include "core/CoreBridge.h"
#include "pages/LayoutGuides.h"

#include <QApplication>
#include <QJsonArray>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace brevant;

namespace {

CoreBridge* engine = nullptr;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool finiteAtLeast(const QJsonObject& settings, const char* key, double minimum)
{
    const QJsonValue value = settings.value(QLatin1StringView(key));
    return value.isDouble() && std::isfinite(value.toDouble()) && value.toDouble() >= minimum;
}

void checkGuides(double width, double height, double zoom, const QString& raw)
{
    const QJsonObject reply = engine->layoutGuides(width, height, raw, zoom);
    const QJsonObject settings = reply.value(QLatin1StringView("settings")).toObject();
    for (const char* key : {"grid", "margins", "linked", "guides", "fitMargins"})
        check(settings.value(QLatin1StringView(key)).isBool());
    check(finiteAtLeast(settings, "gridStep", 0.001));
    for (const char* key : {"top", "right", "bottom", "left", "columnGap", "rowGap"})
        check(finiteAtLeast(settings, key, 0));
    for (const char* key : {"columns", "rows"}) {
        const double count = settings.value(QLatin1StringView(key)).toDouble();
        check(count >= 1 && count <= 100 && count == std::trunc(count));
    }
    for (const char* key : {"vertical", "horizontal"}) {
        const QJsonValue list = settings.value(QLatin1StringView(key));
        check(list.isArray() && list.toArray().size() <= 1024);
        for (const QJsonValue& position : list.toArray())
            check(position.isDouble() && std::isfinite(position.toDouble()));
    }
    const QJsonObject lines = reply.value(QLatin1StringView("lines")).toObject();
    for (const GuideKind kind : GuideKinds::all) {
        const QJsonValue entry = lines.value(GuideKinds::rawValue(kind));
        check(entry.isArray() && entry.toArray().size() <= 2 * 1026 + 400 + 2048);
        for (const QJsonValue& segment : entry.toArray()) {
            check(segment.isArray() && segment.toArray().size() == 4);
            for (const QJsonValue& value : segment.toArray())
                check(value.isDouble() && std::isfinite(value.toDouble()));
        }
        // Segments of no length, and scaled points that overflow, are left out of the path.
        for (const double scale : {1.0, zoom})
            check(GuideKinds::path(kind, lines, scale).elementCount() <= 2 * entry.toArray().size());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Kept to the end of the process, as libFuzzer leaves through exit().
    new QApplication(*argc, *argv);
    engine = new CoreBridge(std::nullopt, QStringLiteral("FUZZ"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] % 2 == 1) {
        const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
        const QList<double> folds = FoldGuideLayer::decode(text);
        check(folds.size() <= FoldGuideLayer::kMaximumFolds);
        for (const double fold : folds)
            check(std::isfinite(fold));
        return 0;
    }
    double numbers[3] = {0, 0, 1};
    const size_t taken = std::min(size - 1, sizeof numbers);
    std::memcpy(numbers, data + 1, taken);
    const QString raw = QString::fromUtf8(reinterpret_cast<const char*>(data + 1 + taken), qsizetype(size - 1 - taken));
    checkGuides(numbers[0], numbers[1], numbers[2], raw);
    return 0;
}
