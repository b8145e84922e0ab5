/*
 * Turns the texts typed for a custom page into the request for a new document. The number fields
 * stay text, and readNumber() parses them at each use, so half-typed input is kept as it is.
 * changeUnit() rewrites the size in another unit; request() checks the numbers and throws a
 * sentence for the first bad one, which document() passes on.
 */
#include "pages/CustomDocumentDraft.h"

#include "pages/CanvasPresets.h"

#include "core/BrevantError.h"
#include "core/CoreBridge.h"

#include <QUuid>

#include <charconv>
#include <cmath>

namespace brevant {

namespace {

// Millimetres per unit; "px" depends on the draft's resolution.
std::optional<double> millimetresPer(const QString& unit, const QString& dpi)
{
    if (unit == QLatin1StringView("mm"))
        return 1.0;
    if (unit == QLatin1StringView("cm"))
        return 10.0;
    if (unit == QLatin1StringView("in"))
        return 25.4;
    if (unit == QLatin1StringView("px")) {
        // Held to at least 1, so a resolution of 0 cannot lead to a division by zero; unreadable
        // text counts as 300. At 300 a pixel is 25.4 / 300, about 0.085 mm.
        const std::optional<double> resolution = CustomDocumentDraft::readNumber(dpi);
        return 25.4 / (resolution ? std::max(*resolution, 1.0) : 300.0);
    }
    return std::nullopt;
}

} // namespace

// layoutNamed() compares with these same texts, so changing one also changes the name it accepts.
QString CustomDocumentDraft::layoutName(Layout layout)
{
    switch (layout) {
    case Layout::single: return QStringLiteral("Single page");
    case Layout::duplex: return QStringLiteral("Duplex");
    case Layout::booklet: return QStringLiteral("Booklet");
    }
    return {};
}

std::optional<CustomDocumentDraft::Layout> CustomDocumentDraft::layoutNamed(const QString& name)
{
    for (Layout layout : {Layout::single, Layout::duplex, Layout::booklet})
        if (layoutName(layout) == name)
            return layout;
    return std::nullopt;
}

// Reads the whole text or nothing: "12 mm" is refused, not read as 12.
std::optional<double> CustomDocumentDraft::readNumber(const QString& text)
{
    qsizetype start = 0, end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    QByteArray bytes = text.mid(start, end - start).toUtf8();
    // Either decimal mark works, whatever the locale. "1.234,5" turns into "1.234.5", which leaves
    // unread text behind and is refused.
    bytes.replace(',', '.');
    if (bytes.isEmpty())
        return std::nullopt;
    double value = 0;
    // from_chars takes no leading "+", which the platform's conversion accepts.
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    // A lone "+" and "+-5" keep their sign, so from_chars refuses them.
    if (*first == '+' && bytes.size() > 1 && first[1] != '-')
        ++first;
    const auto [rest, error] = std::from_chars(first, last, value);
    // from_chars also reads "inf" and "nan", which the last test turns away; "1e999" already fails
    // as out of range.
    if (error != std::errc() || rest != last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

void CustomDocumentDraft::changeUnit(const QString& newUnit)
{
    // Both factors are needed before anything changes, so an unknown unit leaves the draft as it
    // was.
    const std::optional<double> from = millimetresPer(unit, dpi), to = millimetresPer(newUnit, dpi);
    if (!from || !to || unit == newUnit)
        return;
    // Converts by way of millimetres: 210 mm in inches is 210 × 1 / 25.4, written "8.267717". Text
    // that is not a number stays as typed.
    const auto converted = [&](const QString& text) {
        const std::optional<double> value = readNumber(text);
        return value ? localeNumber(*value * *from / *to, 6) : text;
    };
    // The bleed is left alone because request() reads it as millimetres whatever the unit.
    width = converted(width);
    height = converted(height);
    unit = newUnit;
}

QJsonObject CustomDocumentDraft::request() const
{
    const std::optional<double> w = readNumber(width), h = readNumber(height);
    if (!w || !h || *w <= 0 || *h <= 0)
        throw BrevantError(QStringLiteral("Enter a positive width and height."));
    // Both limits are allowed, and "300,0" passes as a whole number.
    const std::optional<double> resolution = readNumber(dpi);
    if (!resolution || *resolution < 72 || *resolution > 600 || *resolution != std::round(*resolution))
        throw BrevantError(QStringLiteral("Enter a whole resolution from 72 to 600 ppi."));
    const std::optional<double> bleedMM = readNumber(bleed);
    if (!bleedMM || *bleedMM < 0)
        throw BrevantError(QStringLiteral("Enter a bleed of zero or more millimetres."));
    const QString trimmed = name.trimmed();
    // Width and height go out in the chosen unit, the bleed in millimetres under a key of its own.
    // A bleed typed as "-0" passes the check above and is written as plain 0. With both layout
    // flags false the request is for single pages.
    return QJsonObject{
        {QStringLiteral("style"), QStringLiteral("blank")},
        {QStringLiteral("background"), background},
        {QStringLiteral("name"), trimmed.isEmpty() ? QStringLiteral("Untitled") : trimmed},
        {QStringLiteral("preset"), QJsonObject{{QStringLiteral("id"), QStringLiteral("custom")},
                                               {QStringLiteral("width"), *w},
                                               {QStringLiteral("height"), *h},
                                               {QStringLiteral("unit"), unit},
                                               {QStringLiteral("dpi"), *resolution},
                                               {QStringLiteral("bleedMM"), *bleedMM == 0 ? 0.0 : *bleedMM}}},
        {QStringLiteral("duplex"), layout == Layout::duplex},
        {QStringLiteral("booklet"), layout == Layout::booklet},
        {QStringLiteral("pageCount"), pages},
    };
}

QJsonObject CustomDocumentDraft::document() const
{
    // Comes first, so bad input throws before a bridge is made. The bridge gets a fresh upper-case
    // id at each call.
    const QJsonObject built = request();
    CoreBridge bridge(std::nullopt, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    return bridge.templateDocument(built);
}

} // namespace brevant
