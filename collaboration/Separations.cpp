/*
 * Turns a page into the preview of one separation plate. A plate number is resolved to a spot ink
 * name, a repainted copy of the document is made for that ink, and the copy is rendered and, below
 * the spot plates, passed through the proof profile when there is one. Nothing is kept between
 * calls, so a spot plate's number holds only while the page's ink list stays the same.
 */
#include "collaboration/Separations.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "output/ProcessProof.h"
#include "render/PageRenderer.h"

#include <algorithm>
#include <optional>

namespace brevant::collaboration {

using Qt::StringLiterals::operator""_s;

namespace {

// The paint keys in the order a plate rewrites them, with their ink and overprint keys.
struct Paint {
    QLatin1StringView paint;
    QLatin1StringView ink;
    QLatin1StringView overprint;
    QLatin1StringView enabled;
};
constexpr Paint kPaints[] = {
    {QLatin1StringView("fill"), QLatin1StringView("spotInk"), QLatin1StringView("spotOverprint"),
     QLatin1StringView("fillEnabled")},
    {QLatin1StringView("stroke"), QLatin1StringView("strokeSpotInk"), QLatin1StringView("strokeOverprint"),
     QLatin1StringView("strokeEnabled")},
};

bool onPage(const QJsonObject& node, const QString& pageID)
{
    return node.value(QLatin1StringView("page")).toString() == pageID;
}

} // namespace

QStringList Separations::inks(const QJsonObject& document, const QString& pageID)
{
    QStringList names;
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        if (!onPage(node, pageID) || flag(node, QLatin1StringView("deleted"))
            || flag(node, QLatin1StringView("hidden")))
            continue;
        for (const Paint& paint : kPaints) {
            const QString name = text(node, paint.ink);
            if (!name.isEmpty())
                names.append(name);
        }
    }
    // unique drops only neighbouring repeats, so the sort must come first. The order also fixes
    // the plate numbers: with the inks Blue and Gold, plate 5 is Blue and plate 6 is Gold.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

QString Separations::plateInk(const QJsonObject& document, const QString& pageID, int plate)
{
    if (plate < kProcessPlates)
        return {};
    const QStringList names = inks(document, pageID);
    const qsizetype index = plate - kProcessPlates;
    return index < names.size() ? names.at(index) : QString();
}

QJsonObject Separations::plateDocument(const QJsonObject& document, const QString& pageID, const QString& ink)
{
    QJsonObject copy = document;
    if (!ink.isEmpty() && copy.contains(pageID)) {
        QJsonObject page = copy.value(pageID).toObject();
        page.insert(QLatin1StringView("fill"), u"#FFFFFF"_s);
        copy.insert(pageID, page);
    }
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        QJsonObject node = it->toObject();
        if (!onPage(node, pageID))
            continue;
        for (const Paint& paint : kPaints) {
            const QString name = text(node, paint.ink);
            // On the process plates, paint without a spot ink keeps its own colour. On a spot
            // plate it goes on and turns white, so it can still cover what lies beneath it.
            if (ink.isEmpty() && name.isEmpty())
                continue;
            node.insert(paint.paint, !ink.isEmpty() && ink == name ? u"#000000"_s : u"#FFFFFF"_s);
            if (paint.paint == QLatin1StringView("fill"))
                node.insert(QLatin1StringView("gradientType"), u"none"_s);
            // White paint would knock out what is under it, so overprinting paint of another ink
            // is switched off instead. With an empty ink this takes in every overprinting spot
            // paint.
            if (flag(node, paint.overprint) && name != ink) {
                node.insert(paint.enabled, false);
                if (paint.paint == QLatin1StringView("stroke"))
                    node.insert(QLatin1StringView("strokeWidth"), 0);
            }
        }
        if (!ink.isEmpty() && node.value(QLatin1StringView("kind")).toString() == u"image")
            node.insert(QLatin1StringView("hidden"), true);
        copy.insert(it.key(), node);
    }
    return copy;
}

double Separations::scale(const QJsonObject& page)
{
    // A page of 600 by 300 gives 1200 / 600 = 2. The floor of 1 keeps a page without a size from
    // dividing by zero.
    const double longer =
        std::max(number(page, QLatin1StringView("width"), 0), number(page, QLatin1StringView("height"), 0));
    return 1200 / std::max(longer, 1.0);
}

Separations::Preview Separations::render(const QJsonObject& document, const QString& pageID, int plate,
                                         const ProofProfile* profile, bool black)
{
    // Plate 0 draws the document untouched. Plates 1 to 4 get an empty ink name, which only
    // whitens or drops the spot paint.
    const QJsonObject copy = plate > 0 ? plateDocument(document, pageID, plateInk(document, pageID, plate)) : document;
    PageRenderer renderer(false);
    const std::optional<RenderImage> composed =
        renderer.composition(copy, pageID, scale(document.value(pageID).toObject()), false);
    if (!composed || composed->isEmpty())
        return {QImage(), u"Cannot render this page."_s};
    const QImage bitmap = composed->toImage(composed->extent());
    if (bitmap.isNull())
        return {QImage(), u"Cannot render this page."_s};
    // A spot plate is already drawn in black and white, so it skips the profile.
    if (!profile || plate >= kProcessPlates)
        return {bitmap, QString()};
    try {
        return {ProcessProof::image(bitmap, profile, plate, black), QString()};
    } catch (const BrevantError& error) {
        return {QImage(), error.message()};
    }
}

} // namespace brevant::collaboration
