#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace brevant {

// One page format of the catalogue: what the add-page menus, page setup, the new-document
// panel and the template shelves offer. A plain value, read from "presets.json" and never
// written back.
struct CanvasPreset {
    QString id;
    QString name;
    QString category;
    double width = 0;
    double height = 0;
    QString unit; // "mm", "cm", "in" or "px"
    double bleed = 0; // in `unit`
    std::optional<double> dpi;
    std::optional<QString> fold; // handed to the engine unchanged

    // The catalogue, in file order, decoded once per process on first use from any thread;
    // empty when the file cannot be read or decoded.
    static const QList<CanvasPreset>& all();
    // The three built-in image sizes ("square", "landscape", "print"), which are not part of
    // the catalogue file.
    static const QList<CanvasPreset>& imageSizes();

    // A catalogue file's presets: a JSON array of objects with "id", "name", "category",
    // "unit" (text), "width", "height", "bleed" (numbers) and optional "dpi" (number) and
    // "fold" (text). One bad entry, or anything but such an array, gives an empty list.
    static QList<CanvasPreset> decode(const QByteArray& json);
    // The catalogue of a resource folder ("presets.json" in it); empty when it is missing.
    static QList<CanvasPreset> load(const QString& folder);

    // "210 × 297 mm": both numbers with up to two fraction digits in the user's locale.
    QString caption() const;
    // The engine's settings: every field, "dpi" defaulting to 96 for "px" and 300 otherwise,
    // and "fold" only when set.
    QJsonObject json() const;
    // The bleed in millimetres.
    double bleedMM() const;
    double resolution() const;
};

// A number in the user's locale without group separators and with up to `digits` fraction
// digits, trailing zeros dropped ("29.7", "21", "8.267717").
QString localeNumber(double value, int digits);

} // namespace brevant
