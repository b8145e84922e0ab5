#pragma once

#include "pages/CanvasPresets.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevant {

// One paper size in millimetres: the one table of paper formats.
struct PaperPreset {
    QString id;
    double width = 0;
    double height = 0;

    // "A0" to "A6", "Letter" and "Legal", in that order.
    static const QList<PaperPreset>& all();
    // The paper with exactly this id (case matters), if any.
    static std::optional<PaperPreset> find(const QString& id);
    // "A4 · 210 × 297 mm", the sizes with at most one fraction digit in the user's locale.
    QString label() const;

    friend bool operator==(const PaperPreset&, const PaperPreset&) = default;
};

// The geometry of a page node: its document units per millimetre, its display unit,
// its size caption, page setup's starting values and the catalogue preset a size
// matches. Pure functions of their arguments, callable from any thread.
namespace PageSizing {

// "mm", "cm", "in", "px".
const QStringList& units();

// The page's finite positive "unitsPerMM"; else 2 for a known paper "format"; else
// 96 / 25.4.
double unitsPerMM(const QJsonObject& page);
// The page's "pageUnit" when it is one of units(); else "mm" for a known paper "format";
// else "px".
QString unit(const QJsonObject& page);
// Document units per one `unit` on the page: 1 for "px", else its units per millimetre
// times 10 for "cm", 25.4 for "in" and 1 otherwise.
double factor(const QJsonObject& page, const QString& unit);
// The factor of the page's own display unit.
double factor(const QJsonObject& page);

// A size in document units shown in the page's unit with up to `digits` fraction digits
// in the user's locale: "21 × 29.7 cm".
QString size(double width, double height, const QJsonObject& page, int digits);
// A length in document units shown the same way: "12.5 mm".
QString length(double value, const QJsonObject& page, int digits);
// The paper the page's size matches within 0.01 mm (either orientation) followed by
// " · ", then its size with up to three fraction digits: "A4 · 210 × 297 mm".
QString caption(const QJsonObject& page);

// The page itself when it has a size and is not deleted; else an A3 sheet with 3 mm
// bleed at 2 units per millimetre.
QJsonObject setupReference(const QJsonObject& page);
// {"width", "height", "unit", "unitsPerMM", "bleed"} of the page in its display unit.
QJsonObject initialSettings(const QJsonObject& page);

// The id of the first preset of the "Print", "Social" or "Screen" category whose size
// matches w × h in `unit` (either orientation), preferring the page's "format" and then
// a preset in the same unit; "custom" when none matches.
QString presetID(const QJsonObject& page, double width, double height, const QString& unit);
QString presetID(const QList<CanvasPreset>& catalogue, const QJsonObject& page, double width, double height,
                 const QString& unit);
// Whether the add-page menus and the preset picker offer presets of this category.
bool offered(const QString& category);

} // namespace PageSizing
} // namespace brevant
