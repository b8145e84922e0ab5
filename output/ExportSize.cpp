/*
 * Refuses pages and sheets outside the export bounds, measuring the page without its bleed and the
 * sheet with it.
 */
#include "output/ExportSize.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "pages/PageSizing.h"

namespace brevant::ExportSize {

namespace {

// Both comparisons are false for NaN, so the range test refuses it without a check of its own.
bool sensible(double side) { return side >= kSmallestMM && side <= kLargestMM; }

} // namespace

void check(const QJsonObject& page, QSizeF sheetMM, double bleedMM)
{
    const double perMM = PageSizing::unitsPerMM(page);
    const double width = number(page, QLatin1StringView("width"), 0) / perMM;
    const double height = number(page, QLatin1StringView("height"), 0) / perMM;
    if (!sensible(width) || !sensible(height) || !sensible(sheetMM.width() + 2 * bleedMM)
        || !sensible(sheetMM.height() + 2 * bleedMM))
        throw BrevantError(QStringLiteral("The page could not be rendered at this size."));
}

} // namespace brevant::ExportSize
