/*
 * Turns attributed text back into the JSON values of a text node. Each run is flattened into one
 * object by styleValues, which starts from fontValues and overwrites or adds keys. values keeps
 * just what differs from the base node, while formatting lays changes over what it reads and sends
 * the result forward again through attributes. clearingOverrides works on the stored run list
 * alone. Nothing is shared between calls, and the inputs are left unchanged.
 */
#include "text/Typography.h"

#include "core/NodeAccess.h"
#include "text/StoryLines.h"

#include <QJsonDocument>

#include <cmath>
#include <map>

namespace brevant {

// The order of inserts matters, since later ones replace earlier ones. The feature keys appear
// only when the font has features; otherwise they stay absent, and a caller that merges the result
// keeps the base's values for them.
QJsonObject Typography::fontValues(const Font& font)
{
    QJsonObject v;
    v.insert(QStringLiteral("font"), font.family);
    v.insert(QStringLiteral("fontFace"), font.postScriptName);
    v.insert(QStringLiteral("size"), font.size);
    // A slanted face is italic text even without a face of that slant (designed fonts).
    v.insert(QStringLiteral("italic"), font.italic || font.shear != 0);
    // Weights outside 100 to 900 are pulled in, so 950 reads back as 900.
    v.insert(QStringLiteral("weight"), std::clamp(font.weight, 100, 900));
    if (StoryLines::designed(font.family)) {
        // A designed family's weight is the style word its PostScript name ends with; it
        // has no faces to name.
        static const std::pair<const char*, int> styles[] = {{"Light", 300},    {"Regular", 400}, {"Medium", 500},
                                                             {"Semibold", 600}, {"Bold", 700},    {"Extrabold", 800}};
        // "Name-Semibold" splits into "Name" and "Semibold" and gives 600. The match is exact and
        // case-sensitive; a last part that is not in the list leaves 400.
        const QStringList parts = font.postScriptName.split(u'-', Qt::SkipEmptyParts);
        const QString last = parts.isEmpty() ? font.postScriptName : parts.last();
        int weight = 400;
        for (const auto& [style, value] : styles)
            if (last == QLatin1StringView(style))
                weight = value;
        // Both inserts replace the values set from the font above.
        v.insert(QStringLiteral("weight"), weight);
        v.insert(QStringLiteral("fontFace"), QString());
    }
    if (font.hasFeatures) {
        QJsonArray list;
        for (const FontFeature& f : font.features) {
            QJsonObject o;
            if (f.isSelector()) {
                o.insert(QStringLiteral("type"), *f.type);
                o.insert(QStringLiteral("selector"), *f.selector);
            } else if (f.tag.size() == 4) {
                o.insert(QStringLiteral("tag"), f.tag);
                o.insert(QStringLiteral("value"), f.value);
            } else {
                // A tag that is not four characters long cannot be an OpenType tag, so it stays
                // out of the list.
                continue;
            }
            list.append(o);
        }
        v.insert(QStringLiteral("fontFeatures"), json(list));
        // The switches a node names its features by, read from the tags they set (a later
        // setting of a tag wins): a range styled through them reads back as styled.
        std::map<QString, bool> tags;
        for (const FontFeature& f : font.features)
            if (!f.isSelector())
                tags[f.tag] = f.value != 0;
        // False both for a tag set to 0 and for one that was never set.
        const auto on = [&](const char* tag) {
            const auto it = tags.find(QString::fromLatin1(tag));
            return it != tags.end() && it->second;
        };
        static const std::pair<const char*, const char*> switches[] = {
            {"discretionaryLigatures", "dlig"}, {"contextualAlternates", "calt"}, {"kerning", "kern"}};
        // These three are written only when their tag was set, even to 0. An unset tag leaves the
        // key out, so the font's silence is not taken for "off".
        for (const auto& [key, tag] : switches)
            if (tags.contains(QString::fromLatin1(tag)))
                v.insert(QString::fromLatin1(key), on(tag));
        v.insert(QStringLiteral("smallCaps"), on("smcp"));
        v.insert(QStringLiteral("fractions"), on("frac"));
        // With both figure tags on, "onum" wins over "lnum"; below, "tnum" wins over "pnum" in the
        // same way.
        v.insert(QStringLiteral("numberStyle"), on("onum")   ? QStringLiteral("oldstyle")
                                                : on("lnum") ? QStringLiteral("lining")
                                                             : QStringLiteral("default"));
        v.insert(QStringLiteral("numberSpacing"), on("tnum")   ? QStringLiteral("tabular")
                                                  : on("pnum") ? QStringLiteral("proportional")
                                                               : QStringLiteral("default"));
    }
    return v;
}

QJsonObject Typography::styleValues(const TextAttributes& a)
{
    QJsonObject v = a.font.isValid() ? fontValues(a.font) : QJsonObject();
    // This has to follow fontValues so that the requested values replace those of the chosen face.
    // The size and features still come from that face.
    if (const std::optional<FontRequest>& asked = a.fontRequest) {
        // The face was chosen for these and cannot show them; naming it would pin it.
        v.insert(QStringLiteral("font"), asked->family);
        v.insert(QStringLiteral("fontFace"), QString());
        v.insert(QStringLiteral("weight"), asked->weight);
        v.insert(QStringLiteral("italic"), asked->italic);
    }
    // An invalid colour leaves "fill" out, so merging over a base keeps the base's fill.
    if (a.colour.isValid())
        v.insert(QStringLiteral("fill"), hexString(a.colour));
    v.insert(QStringLiteral("spacing"), a.kern);
    v.insert(QStringLiteral("baselineShift"), a.baselineOffset);
    v.insert(QStringLiteral("underline"), a.underline != 0);
    v.insert(QStringLiteral("strikethrough"), a.strikethrough != 0);
    v.insert(QStringLiteral("ligatures"), a.ligature != 0);
    v.insert(QStringLiteral("textLanguage"), a.language);

    const ParagraphStyle& p = a.paragraph;
    // The authored word wins because the paragraph's alignment cannot express all of them: no case
    // below gives "end".
    QString align = a.authoredAlignment;
    if (align.isEmpty()) {
        switch (p.alignment) {
        case TextAlignment::left: align = QStringLiteral("left"); break;
        case TextAlignment::center: align = QStringLiteral("center"); break;
        case TextAlignment::right: align = QStringLiteral("right"); break;
        case TextAlignment::justified: align = QStringLiteral("justify"); break;
        case TextAlignment::natural: align = QStringLiteral("start"); break;
        }
    }
    v.insert(QStringLiteral("align"), align);
    // Leading is a multiple of the size just stored in v, so the font must be read first: a line
    // height of 48 at size 32 gives 1.5. Without a size 32 is used, and the divisor is at least 1.
    v.insert(QStringLiteral("leading"), p.maximumLineHeight / std::max(number(v, u"size", 32), 1.0));
    v.insert(QStringLiteral("paragraphSpacing"), p.paragraphSpacing);
    v.insert(QStringLiteral("paragraphSpaceBefore"), p.paragraphSpacingBefore);
    // The tail indent is counted back from the far edge and so is negated. In right-to-left text
    // head and tail swap sides: head 10 and tail -20 give left 20 and right 10.
    v.insert(QStringLiteral("paragraphIndentLeft"), p.rightToLeft ? -p.tailIndent : p.headIndent);
    v.insert(QStringLiteral("paragraphIndentRight"), p.rightToLeft ? p.headIndent : -p.tailIndent);
    // The key is relative to the other lines: a head indent of 30 with a first line at 10 gives
    // -20, a hanging indent.
    v.insert(QStringLiteral("firstLineIndent"), p.firstLineHeadIndent - p.headIndent);
    v.insert(QStringLiteral("textDirection"), !a.authoredDirection.isEmpty()
                                                  ? a.authoredDirection
                                                  : (p.rightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr")));
    v.insert(QStringLiteral("hyphenation"), p.hyphenationFactor > 0);
    return v;
}

QJsonObject Typography::values(const AttributedText& value, const QJsonObject& base)
{
    // The base takes the same trip through attributes and back as the runs did, so defaults and
    // rounding match on both sides and only real differences are stored. Against a base of size
    // 32, a run that differs only in having size 48 yields just its changed values.
    const QJsonObject baseStyle = styleValues(attributes(base));
    QJsonArray list;
    for (const AttributeRun& run : value.runs()) {
        const QJsonObject style = styleValues(run.attributes);
        QJsonObject differing;
        for (auto it = style.begin(); it != style.end(); ++it) {
            const auto b = baseStyle.constFind(it.key());
            // Numbers compare by value whatever their stored type.
            if (b == baseStyle.constEnd() || QJsonObject{{it.key(), it.value()}} != QJsonObject{{it.key(), *b}})
                differing.insert(it.key(), it.value());
        }
        if (differing.isEmpty())
            continue;
        list.append(QJsonObject{{QStringLiteral("start"), double(run.start)},
                                {QStringLiteral("length"), double(run.length)},
                                {QStringLiteral("style"), differing}});
    }
    // "textRuns" is stored as JSON text rather than as an array, and a result without overrides
    // still writes an empty list.
    return QJsonObject{{QStringLiteral("text"), value.text()},
                       {QStringLiteral("textRuns"), json(list)},
                       {QStringLiteral("textLayout"), QStringLiteral("paragraph")}};
}

AttributedText Typography::formatting(const AttributedText& value, qsizetype start, qsizetype length,
                                      const QJsonObject& changes, const QJsonObject& base)
{
    AttributedText copy = value;
    const qsizetype n = value.text().size();
    start = std::clamp<qsizetype>(start, 0, n);
    // The start is clamped first because it is the lower bound here. In a text of 10, start 8 and
    // length 5 end at 10; a negative length gives an empty range.
    qsizetype end = std::clamp<qsizetype>(start + std::max<qsizetype>(length, 0), start, n);
    bool paragraph = false;
    // One paragraph key widens the range for all the changes, character keys included.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        paragraph = paragraph || paragraphKeys().contains(it.key());
    if (paragraph && n > 0) {
        start = value.paragraphRange(start).first;
        // Looking up end - 1 keeps a selection that stops at the start of the next paragraph from
        // taking that one in. The max covers an empty selection, which then formats the paragraph
        // it stands in.
        const auto last = value.paragraphRange(std::max(end - 1, start));
        end = std::max(end, last.first + last.second);
    }
    const bool clearsFace = changes.contains(u"font") || changes.contains(u"weight") || changes.contains(u"italic");
    const bool clearsFeatures = changes.contains(u"smallCaps") || changes.contains(u"fractions")
                                || changes.contains(u"numberStyle") || changes.contains(u"numberSpacing");
    // The loop reads the runs of the untouched value while writing to the copy, so splits made by
    // set do not disturb it.
    for (const AttributeRun& run : value.runs()) {
        // Only the overlap is restyled: a run over 4 to 10 and a range of 6 to 20 give 6 to 10.
        const qsizetype s = std::max(run.start, start);
        const qsizetype e = std::min(run.start + run.length, end);
        if (s >= e)
            continue;
        // Three layers, later ones winning: the base, the run's own style, then the changes. The
        // base supplies keys that the run does not report.
        QJsonObject merged = base;
        const QJsonObject read = styleValues(run.attributes);
        for (auto it = read.begin(); it != read.end(); ++it)
            merged.insert(it.key(), it.value());
        for (auto it = changes.begin(); it != changes.end(); ++it)
            merged.insert(it.key(), it.value());
        // The face read from the run would hold the text to its old family, weight or slant. This
        // comes after the changes, so it also clears a face given with them.
        if (clearsFace)
            merged.insert(QStringLiteral("fontFace"), QString());
        // Likewise, the list read from the run still holds the old tags, which would compete with
        // the new switches.
        if (clearsFeatures)
            merged.insert(QStringLiteral("fontFeatures"), QString());
        copy.set(s, e - s, attributes(merged));
    }
    return copy;
}

// Removes the given keys from every run's style. A run left with no overrides is dropped, as is
// one whose style is not an object.
QString Typography::clearingOverrides(const QString& textRuns, const QSet<QString>& keys)
{
    const QJsonArray list = runs(QJsonObject{{QStringLiteral("textRuns"), textRuns}});
    QJsonArray kept;
    for (const QJsonValue& v : list) {
        QJsonObject run = v.toObject();
        if (!run.value(u"style").isObject())
            continue;
        QJsonObject style = run.value(u"style").toObject();
        for (const QString& key : keys)
            style.remove(key);
        if (style.isEmpty())
            continue;
        // The style was edited as a copy and must be put back into the run.
        run.insert(QStringLiteral("style"), style);
        kept.append(run);
    }
    return json(kept);
}

} // namespace brevant
