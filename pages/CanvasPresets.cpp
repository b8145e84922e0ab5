/*
 * Supplies the page formats on offer and the figures derived from them. Catalogue entries come
 * from JSON through decode(), which passes each to presetFrom() and drops the whole list at the
 * first bad one. all() keeps the bundled catalogue for the life of the process, while load() reads
 * its folder again at each call; the image sizes are built in code. Failures are not reported: the
 * caller just sees an empty list.
 */
#include "pages/CanvasPresets.h"

#include "core/Resource.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <cmath>

namespace brevant {

namespace {

std::optional<CanvasPreset> presetFrom(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto text = [&](const char* key) { return object.value(QLatin1StringView(key)); };
    for (const char* key : {"id", "name", "category", "unit"})
        if (!text(key).isString())
            return std::nullopt;
    for (const char* key : {"width", "height", "bleed"})
        if (!text(key).isDouble())
            return std::nullopt;
    CanvasPreset preset;
    preset.id = text("id").toString();
    preset.name = text("name").toString();
    preset.category = text("category").toString();
    preset.unit = text("unit").toString();
    preset.width = text("width").toDouble();
    preset.height = text("height").toDouble();
    preset.bleed = text("bleed").toDouble();
    // For the two optional fields null counts as missing and leaves them unset, but a value of the
    // wrong type still rejects the entry.
    const QJsonValue dpi = text("dpi"), fold = text("fold");
    if (!dpi.isUndefined() && !dpi.isNull()) {
        if (!dpi.isDouble())
            return std::nullopt;
        preset.dpi = dpi.toDouble();
    }
    if (!fold.isUndefined() && !fold.isNull()) {
        if (!fold.isString())
            return std::nullopt;
        preset.fold = fold.toString();
    }
    return preset;
}

CanvasPreset imageSize(const char* id, const char* name, double width, double height)
{
    CanvasPreset preset;
    preset.id = QString::fromLatin1(id);
    preset.name = QString::fromLatin1(name);
    preset.category = QStringLiteral("Image");
    preset.unit = QStringLiteral("px");
    preset.width = width;
    preset.height = height;
    return preset;
}

} // namespace

QString localeNumber(double value, int digits)
{
    // Without group separators the text can be read back: CustomDocumentDraft::readNumber() takes
    // a comma for a decimal mark and would read "1,234" as 1.234.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    const double scale = std::pow(10.0, digits);
    QString text = locale.toString(std::round(value * scale) / scale, 'f', digits);
    const QString point = locale.decimalPoint();
    // Zeros are cut only when there is a decimal mark; otherwise 100 with no digits would shrink
    // to 1. With two digits, 21 goes from "21.00" through "21." to "21", and 29.7 from "29.70" to
    // "29.7".
    if (text.contains(point)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    // Small negative values round to minus zero: -0.001 with two digits becomes "-0.00" and is cut
    // to "-0".
    if (text == QLatin1StringView("-0"))
        text = QStringLiteral("0");
    return text;
}

QList<CanvasPreset> CanvasPreset::decode(const QByteArray& json)
{
    // An empty array gives the same result as a failure, so callers cannot tell the two apart.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    QList<CanvasPreset> presets;
    const QJsonArray array = document.array();
    presets.reserve(array.size());
    for (const QJsonValue& value : array) {
        std::optional<CanvasPreset> preset = presetFrom(value);
        if (!preset)
            return {};
        presets.append(std::move(*preset));
    }
    return presets;
}

QList<CanvasPreset> CanvasPreset::load(const QString& folder)
{
    QFile file(QDir(folder).filePath(QStringLiteral("presets.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decode(file.readAll());
}

const QList<CanvasPreset>& CanvasPreset::all()
{
    // A function-local static: initialised once, safely against a concurrent first use.
    static const QList<CanvasPreset> presets = [] {
        // A failed read is kept like a good one: the list then stays empty until the process ends.
        QFile file(Resource::path(QStringLiteral("presets.json")));
        return file.open(QIODevice::ReadOnly) ? decode(file.readAll()) : QList<CanvasPreset>();
    }();
    return presets;
}

const QList<CanvasPreset>& CanvasPreset::imageSizes()
{
    static const QList<CanvasPreset> sizes{
        imageSize("square", "Square", 2048, 2048),
        imageSize("landscape", "Landscape", 3840, 2160),
        imageSize("print", "A4 at 300 ppi", 2480, 3508),
    };
    return sizes;
}

QString CanvasPreset::caption() const
{
    return localeNumber(width, 2) + QStringLiteral(" × ") + localeNumber(height, 2) + QLatin1Char(' ') + unit;
}

// A dpi that is set wins whatever the unit is.
double CanvasPreset::resolution() const { return dpi.value_or(unit == QLatin1StringView("px") ? 96 : 300); }

QJsonObject CanvasPreset::json() const
{
    // The bleed is written in the preset's own unit, not in millimetres; bleedMM() does that
    // conversion.
    QJsonObject object{
        {QStringLiteral("id"), id},       {QStringLiteral("name"), name},        {QStringLiteral("category"), category},
        {QStringLiteral("width"), width}, {QStringLiteral("height"), height},    {QStringLiteral("unit"), unit},
        {QStringLiteral("bleed"), bleed}, {QStringLiteral("dpi"), resolution()},
    };
    if (fold)
        object.insert(QStringLiteral("fold"), *fold);
    return object;
}

// Pixels convert through the resolution: 30 px at 300 dpi are 30 × 25.4 / 300 = 2.54 mm. A unit
// not tested here is taken as millimetres.
double CanvasPreset::bleedMM() const
{
    if (unit == QLatin1StringView("px"))
        return bleed * 25.4 / dpi.value_or(96);
    if (unit == QLatin1StringView("in"))
        return bleed * 25.4;
    if (unit == QLatin1StringView("cm"))
        return bleed * 10;
    return bleed;
}

} // namespace brevant
