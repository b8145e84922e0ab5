// Page geometry of a page node as documents (and peers) hand it over: the input is the JSON
// text of one page dictionary. Every reading of it stays usable: the unit is one of the four,
// units per millimetre are finite and above 0 and so is every unit factor, the caption ends
// in the unit, page setup starts from the page itself or the A3 default, and a preset match
// names "custom" or an offered catalogue preset.
#include "pages/PageSizing.h"

#include "core/NodeAccess.h"

#include <QCoreApplication>
#include <QJsonDocument>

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
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!document.isObject())
        return 0;
    const QJsonObject page = document.object();
    const QString unit = PageSizing::unit(page);
    if (!PageSizing::units().contains(unit))
        std::abort();
    const double perMM = PageSizing::unitsPerMM(page);
    if (!std::isfinite(perMM) || perMM <= 0)
        std::abort();
    for (const QString& other : PageSizing::units()) {
        const double factor = PageSizing::factor(page, other);
        if (!(factor > 0) || std::isnan(factor))
            std::abort();
    }
    if (!PageSizing::caption(page).endsWith(QLatin1Char(' ') + unit))
        std::abort();

    const QJsonObject reference = PageSizing::setupReference(page);
    const bool own = number(page, QLatin1StringView("width"), 0) > 0 && number(page, QLatin1StringView("height"), 0) > 0
                     && !flag(page, QLatin1StringView("deleted"));
    if (own ? reference != page : number(reference, QLatin1StringView("width"), 0) != 594)
        std::abort();
    const QJsonObject settings = PageSizing::initialSettings(reference);
    if (settings.value(QLatin1StringView("unit")).toString() != PageSizing::unit(reference))
        std::abort();

    const double width = settings.value(QLatin1StringView("width")).toDouble();
    const double height = settings.value(QLatin1StringView("height")).toDouble();
    const QString preset = PageSizing::presetID(reference, width, height, PageSizing::unit(reference));
    if (preset != u"custom") {
        bool offered = false;
        for (const CanvasPreset& candidate : CanvasPreset::all())
            offered = offered || (candidate.id == preset && PageSizing::offered(candidate.category));
        if (!offered)
            std::abort();
    }
    return 0;
}
