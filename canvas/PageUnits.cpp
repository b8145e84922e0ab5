/*
 * Turns lengths in document units into text for the user. The display unit and the units per
 * millimetre are each read from the page, falling back on whether its "format" names a paper;
 * factor() combines the two, and the text functions divide by it before formatting. Nothing is
 * stored, so each call reflects the page node it is given.
 */
#include "canvas/PageUnits.h"

#include "core/NodeAccess.h"

#include <QLocale>

#include <cmath>

namespace brevant::PageUnits {

namespace {

struct Paper {
    const char* id;
    double width, height; // millimetres
};

constexpr Paper kPapers[] = {
    {"A0", 841, 1189}, {"A1", 594, 841}, {"A2", 420, 594},         {"A3", 297, 420},        {"A4", 210, 297},
    {"A5", 148, 210},  {"A6", 105, 148}, {"Letter", 215.9, 279.4}, {"Legal", 215.9, 355.6},
};

bool isPaper(const QJsonObject& page)
{
    const QString format = page.value(QLatin1StringView("format")).toString();
    for (const Paper& paper : kPapers)
        if (format == QLatin1StringView(paper.id))
            return true;
    return false;
}

QString format(double value, int digits)
{
    QString text = QLocale().toString(value, 'f', digits);
    const QChar point = QLocale().decimalPoint().at(0);
    // Zeros are cut only behind a decimal point, so that 100 could not shrink to 1: "12.50"
    // becomes "12.5", and "21.00" loses its point too.
    if (text.contains(point)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(1);
    }
    return text;
}

} // namespace

QString unit(const QJsonObject& page)
{
    const QString own = page.value(QLatin1StringView("pageUnit")).toString();
    if (own == u"mm" || own == u"cm" || own == u"in" || own == u"px")
        return own;
    return isPaper(page) ? QStringLiteral("mm") : QStringLiteral("px");
}

double unitsPerMillimetre(const QJsonObject& page)
{
    const double own = number(page, QLatin1StringView("unitsPerMM"), 0);
    if (std::isfinite(own) && own > 0)
        return own;
    // At 2 units per millimetre an A4 page measures 420 × 594 units.
    return isPaper(page) ? 2 : 96 / 25.4;
}

double factor(const QJsonObject& page)
{
    const QString shown = unit(page);
    if (shown == u"px")
        return 1;
    const double perMillimetre = unitsPerMillimetre(page);
    // For a paper format without its own scale, an inch is 2 × 25.4 = 50.8 units and a centimetre
    // 20.
    return shown == u"cm" ? perMillimetre * 10 : shown == u"in" ? perMillimetre * 25.4 : perMillimetre;
}

QString distance(double units, const QJsonObject& page)
{
    return format(units / factor(page), 1) + QLatin1Char(' ') + unit(page);
}

QString size(double width, double height, const QJsonObject& page)
{
    const double f = factor(page);
    return format(width / f, 2) + QStringLiteral(" × ") + format(height / f, 2) + QLatin1Char(' ') + unit(page);
}

QString caption(const QJsonObject& page)
{
    const double width = number(page, QLatin1StringView("width"), 0),
                 height = number(page, QLatin1StringView("height"), 0);
    const double perMillimetre = unitsPerMillimetre(page);
    const double w = width / perMillimetre, h = height / perMillimetre;
    QString prefix;
    for (const Paper& paper : kPapers) {
        // Compared in millimetres whatever the display unit, and by size alone, so a page with no
        // "format" can match too. At 96 / 25.4 units per millimetre, a width of 794 units is
        // 210.08 mm, too far from 210 to count as A4.
        const auto near = [](double a, double b) { return std::abs(a - b) <= 0.01; };
        if ((near(w, paper.width) && near(h, paper.height)) || (near(w, paper.height) && near(h, paper.width))) {
            prefix = QLatin1StringView(paper.id) + QStringLiteral(" · ");
            break;
        }
    }
    const double f = factor(page);
    return prefix + format(width / f, 3) + QStringLiteral(" × ") + format(height / f, 3) + QLatin1Char(' ')
           + unit(page);
}

} // namespace brevant::PageUnits
