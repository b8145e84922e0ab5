#pragma once

#include <QJsonObject>
#include <QString>

namespace brevant {

// The display unit of a page and its document units per millimetre, as the page's size
// captions and measured distances show them.
namespace PageUnits {

// "mm", "cm", "in" or "px": the page's "pageUnit" when it is one of them, else "mm" for a
// page made from a paper format and "px" otherwise.
QString unit(const QJsonObject& page);
// The page's finite positive "unitsPerMM", else 2 for a paper format, else 96 / 25.4.
double unitsPerMillimetre(const QJsonObject& page);
// Document units per display unit.
double factor(const QJsonObject& page);
// A length in document units in the page's unit, with at most one fraction digit in
// the user's locale ("12.5 mm").
QString distance(double units, const QJsonObject& page);
// A size in document units as the artboard label shows it: width and height in the
// page's unit with at most two fraction digits in the user's locale ("21 × 29.7 cm").
QString size(double width, double height, const QJsonObject& page);
// The paper format the page's size matches within 0.01 mm (either orientation), then
// its size in its unit: "A4 · 210 × 297 mm".
QString caption(const QJsonObject& page);

} // namespace PageUnits
} // namespace brevant
