/*
 * Converts page sizes between document units and display units, and matches them against known
 * paper and preset sizes. Conversions start from the page's units per millimetre and a unit name,
 * which unitFactor turns into document units per display unit: dividing by that factor gives the
 * shown value, multiplying leads back. Missing or unusable scales and units fall back on defaults
 * that depend on whether the page's format names a known paper.
 */
#include "pages/PageSizing.h"

#include "core/NodeAccess.h"

#include <cmath>

namespace brevant {

namespace {

constexpr double kPixelsPerMM = 96 / 25.4;

bool isPaper(const QJsonObject& page)
{
    const auto it = page.constFind(QLatin1StringView("format"));
    if (it == page.constEnd() || !it->isString())
        return false;
    const QString format = it->toString();
    for (const PaperPreset& paper : PaperPreset::all())
        if (paper.id == format)
            return true;
    return false;
}

// Document units per one `unit`, given the page's units per millimetre.
double unitFactor(double perMM, QStringView unit)
{
    // Here a document unit is one pixel whatever the page's scale, so perMM plays no part.
    if (unit == u"px")
        return 1;
    // At 2 units per millimetre this gives 20 for "cm", 50.8 for "in" and 2 for "mm"; an unknown
    // name is treated as millimetres.
    return unit == u"cm" ? perMM * 10 : unit == u"in" ? perMM * 25.4 : perMM;
}

} // namespace

const QList<PaperPreset>& PaperPreset::all()
{
    // The sizes are upright, shorter side first, so code that matches a page must also try them
    // swapped.
    static const QList<PaperPreset> papers{
        {QStringLiteral("A0"), 841, 1189},       {QStringLiteral("A1"), 594, 841},
        {QStringLiteral("A2"), 420, 594},        {QStringLiteral("A3"), 297, 420},
        {QStringLiteral("A4"), 210, 297},        {QStringLiteral("A5"), 148, 210},
        {QStringLiteral("A6"), 105, 148},        {QStringLiteral("Letter"), 215.9, 279.4},
        {QStringLiteral("Legal"), 215.9, 355.6},
    };
    return papers;
}

std::optional<PaperPreset> PaperPreset::find(const QString& id)
{
    for (const PaperPreset& paper : all())
        if (paper.id == id)
            return paper;
    return std::nullopt;
}

QString PaperPreset::label() const
{
    return id + QStringLiteral(" · ") + localeNumber(width, 1) + QStringLiteral(" × ") + localeNumber(height, 1)
           + QStringLiteral(" mm");
}

namespace PageSizing {

const QStringList& units()
{
    static const QStringList list{QStringLiteral("mm"), QStringLiteral("cm"), QStringLiteral("in"),
                                  QStringLiteral("px")};
    return list;
}

double unitsPerMM(const QJsonObject& page)
{
    const double own = number(page, QLatin1StringView("unitsPerMM"), 0);
    // Sizes are divided by the result, so zero, negative and non-finite values must not get past
    // this check.
    if (std::isfinite(own) && own > 0)
        return own;
    return isPaper(page) ? 2 : kPixelsPerMM;
}

QString unit(const QJsonObject& page)
{
    const QString own = text(page, QLatin1StringView("pageUnit"));
    if (units().contains(own))
        return own;
    return isPaper(page) ? QStringLiteral("mm") : QStringLiteral("px");
}

double factor(const QJsonObject& page, const QString& shown) { return unitFactor(unitsPerMM(page), shown); }

double factor(const QJsonObject& page) { return factor(page, unit(page)); }

QString size(double width, double height, const QJsonObject& page, int digits)
{
    const QString shown = unit(page);
    const double f = factor(page, shown);
    return localeNumber(width / f, digits) + QStringLiteral(" × ") + localeNumber(height / f, digits) + QLatin1Char(' ')
           + shown;
}

QString length(double value, const QJsonObject& page, int digits)
{
    const QString shown = unit(page);
    return localeNumber(value / factor(page, shown), digits) + QLatin1Char(' ') + shown;
}

QString caption(const QJsonObject& page)
{
    const double width = number(page, QLatin1StringView("width"), 0),
                 height = number(page, QLatin1StringView("height"), 0);
    const double perMM = unitsPerMM(page);
    // Matching happens in millimetres even when another unit is shown: 420 × 594 units at 2 per
    // millimetre are 210 × 297, so a page shown in centimetres reads "A4 · 21 × 29.7 cm".
    const double w = width / perMM, h = height / perMM;
    const auto near = [](double a, double b) { return std::abs(a - b) <= 0.01; };
    QString prefix;
    for (const PaperPreset& paper : PaperPreset::all()) {
        if ((near(w, paper.width) && near(h, paper.height)) || (near(w, paper.height) && near(h, paper.width))) {
            prefix = paper.id + QStringLiteral(" · ");
            break;
        }
    }
    return prefix + size(width, height, page, 3);
}

QJsonObject setupReference(const QJsonObject& page)
{
    // Absent sides read as 0, so an empty object also gets the default sheet.
    if (number(page, QLatin1StringView("width"), 0) > 0 && number(page, QLatin1StringView("height"), 0) > 0
        && !flag(page, QLatin1StringView("deleted")))
        return page;
    // At 2 units per millimetre, 594 × 840 units are 297 × 420 mm and a bleed of 6 is 3 mm.
    return QJsonObject{{QStringLiteral("width"), 594},
                       {QStringLiteral("height"), 840},
                       {QStringLiteral("unitsPerMM"), 2},
                       {QStringLiteral("pageUnit"), QStringLiteral("mm")},
                       {QStringLiteral("bleed"), 6}};
}

QJsonObject initialSettings(const QJsonObject& page)
{
    const QString shown = unit(page);
    const double perMM = unitsPerMM(page);
    // The same perMM is used here and returned as "unitsPerMM", so the caller can convert the
    // values back.
    const double f = unitFactor(perMM, shown);
    return QJsonObject{{QStringLiteral("width"), number(page, QLatin1StringView("width"), 0) / f},
                       {QStringLiteral("height"), number(page, QLatin1StringView("height"), 0) / f},
                       {QStringLiteral("unit"), shown},
                       {QStringLiteral("unitsPerMM"), perMM},
                       {QStringLiteral("bleed"), number(page, QLatin1StringView("bleed"), 0) / f}};
}

bool offered(const QString& category) { return category == u"Print" || category == u"Social" || category == u"Screen"; }

QString presetID(const QList<CanvasPreset>& catalogue, const QJsonObject& page, double width, double height,
                 const QString& shown)
{
    const double perMM = unitsPerMM(page);
    const double f = unitFactor(perMM, shown);
    // Document units link the unit asked for with each preset's own: 21 cm at 2 units per
    // millimetre is 420 units, which a preset in millimetres sees as 210.
    const double documentWidth = width * f, documentHeight = height * f;
    const QString format = text(page, QLatin1StringView("format"));
    const CanvasPreset* sameUnit = nullptr;
    const CanvasPreset* first = nullptr;
    for (const CanvasPreset& preset : catalogue) {
        if (!offered(preset.category))
            continue;
        const double own = unitFactor(perMM, preset.unit);
        const double w = documentWidth / own, h = documentHeight / own;
        // The tolerance counts in the preset's own unit: a thousandth of a pixel for one, of an
        // inch for another.
        const auto near = [](double a, double b) { return std::abs(a - b) < 0.001; };
        if (!((near(w, preset.width) && near(h, preset.height)) || (near(w, preset.height) && near(h, preset.width))))
            continue;
        // Only a match by format ends the search early; the weaker candidates wait, as the page's
        // format may come later in the catalogue.
        if (!format.isEmpty() && preset.id == format)
            return preset.id;
        if (!sameUnit && preset.unit == shown)
            sameUnit = &preset;
        if (!first)
            first = &preset;
    }
    if (sameUnit)
        return sameUnit->id;
    return first ? first->id : QStringLiteral("custom");
}

QString presetID(const QJsonObject& page, double width, double height, const QString& shown)
{
    return presetID(CanvasPreset::all(), page, width, height, shown);
}

} // namespace PageSizing
} // namespace brevant
