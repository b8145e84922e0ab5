/*
 * Turns the JSON values of a text node into styled text: a font, a set of attributes and, from
 * both, an AttributedText. attributed() first gives the whole text the node's own attributes, then
 * overlays the styles listed in "textRuns", and last has applyParagraphStyles() settle each
 * paragraph from the runs that hold its start. Each of these steps goes through attributes(),
 * which calls font(), which in turn collects the OpenType and AAT settings. Bad input mostly falls
 * back to a default or drops out instead of raising an error. The only state kept between calls is
 * constant tables and one compiled pattern.
 */
#include "text/Typography.h"

#include "core/NodeAccess.h"
#include "text/StoryLines.h"
#include "text/WritingSystem.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>
#include <map>
#include <set>

namespace brevant {

namespace {

// Shared by font() and unmetRequest(), so a node without "font" is compared with the same family
// it was given.
const QString defaultFamily = QStringLiteral("DM Sans");

// Tells a stored true or false from a missing key or another type, which a plain read with a
// default cannot do.
bool isBoolean(const QJsonObject& node, const QString& key) { return node.value(key).isBool(); }

// Lays one style over a node: a key in both takes the style's value, a key in the node alone
// stays. The node is taken by value, so the caller's object is unchanged and calls can be chained,
// with the last style winning.
QJsonObject overlay(QJsonObject node, const QJsonObject& style)
{
    for (auto it = style.begin(); it != style.end(); ++it)
        node.insert(it.key(), it.value());
    return node;
}

// Parses "fontFeatures": an AAT setting when "type" and "selector" are integers, else
// an OpenType setting with a four-character "tag".
std::vector<FontFeature> parseFeatures(const QString& text)
{
    std::vector<FontFeature> list;
    if (text.isEmpty())
        return list;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isArray())
        return list;
    const QJsonArray array = doc.array();
    // One entry that is not an object voids the whole list, whereas an object that fits neither
    // form is merely skipped below. So [{"tag":"smcp"}, 3] gives nothing, but [{"tag":"smcp"},
    // {"tag":"toolong"}] gives smcp.
    for (const QJsonValue& v : array)
        if (!v.isObject())
            return {};
    for (const QJsonValue& v : array) {
        const QJsonObject o = v.toObject();
        const QJsonValue type = o.value(u"type");
        const QJsonValue selector = o.value(u"selector");
        // JSON numbers arrive as doubles, so the value must be whole and within int's range before
        // the casts below; converting a double outside that range is undefined.
        auto integer = [](const QJsonValue& x) {
            return x.isDouble() && std::isfinite(x.toDouble()) && x.toDouble() == std::floor(x.toDouble())
                   && std::abs(x.toDouble()) < 2147483648.0;
        };
        if (integer(type) && integer(selector)) {
            FontFeature f;
            f.type = int(type.toDouble());
            f.selector = int(selector.toDouble());
            list.push_back(f);
            continue;
        }
        const QJsonValue tag = o.value(u"tag");
        if (tag.isString() && tag.toString().size() == 4) {
            FontFeature f;
            f.tag = tag.toString();
            // A tag without a value counts as switched on, with the value 1.
            f.value = number(o, u"value", 1);
            list.push_back(f);
        }
    }
    return list;
}

// Joins the free-form "fontFeatures" list with the node's named switches. The named ones are
// applied last and win: a list that sets liga to 0 on a node with "ligatures" true ends with liga
// at 1.
std::vector<FontFeature> featureSettings(const QJsonObject& node)
{
    std::vector<FontFeature> list = parseFeatures(text(node, u"fontFeatures"));
    std::vector<std::pair<QString, int>> named;
    // Adds a setting only when the key holds a real boolean. True and false are both written out,
    // as 1 and 0, while a missing key adds nothing and leaves any entry from the list in force.
    auto boolean = [&](const char16_t* key, const char* tag) {
        const QJsonValue v = node.value(QStringView(key));
        if (v.isBool())
            named.emplace_back(QString::fromLatin1(tag), v.toBool() ? 1 : 0);
    };
    boolean(u"ligatures", "liga");
    boolean(u"discretionaryLigatures", "dlig");
    boolean(u"contextualAlternates", "calt");
    boolean(u"kerning", "kern");
    if (flag(node, u"smallCaps"))
        named.emplace_back(QStringLiteral("smcp"), 1);
    const QString numberStyle = text(node, u"numberStyle");
    if (numberStyle == u"oldstyle")
        named.emplace_back(QStringLiteral("onum"), 1);
    else if (numberStyle == u"lining")
        named.emplace_back(QStringLiteral("lnum"), 1);
    const QString numberSpacing = text(node, u"numberSpacing");
    if (numberSpacing == u"tabular")
        named.emplace_back(QStringLiteral("tnum"), 1);
    else if (numberSpacing == u"proportional")
        named.emplace_back(QStringLiteral("pnum"), 1);
    if (flag(node, u"fractions"))
        named.emplace_back(QStringLiteral("frac"), 1);
    for (const auto& [tag, value] : named) {
        // Removing earlier entries with the tag leaves one setting per named tag, even if the list
        // repeated it. AAT settings carry no tag to compare and are kept.
        std::erase_if(list, [&](const FontFeature& f) { return !f.isSelector() && f.tag == tag; });
        FontFeature f;
        f.tag = tag;
        f.value = value;
        list.push_back(f);
    }
    return list;
}

// The family, weight and slant asked for where the face found cannot show them; none when
// a face is named (it wins over them) or the face found is what was asked.
std::optional<FontRequest> unmetRequest(const QJsonObject& node, const Font& found)
{
    if (!text(node, u"fontFace").isEmpty())
        return std::nullopt;
    // The defaults repeat those of font(), so a value the node leaves out does not count as a
    // difference by itself. The weight is held to 100 to 900: a node asking for 950 is compared as
    // 900.
    const FontRequest asked{text(node, u"font", defaultFamily), std::clamp(number(node, u"weight", 400), 100.0, 900.0),
                            flag(node, u"italic")};
    // Works on a copy without features, since only family, weight and slant are to be compared;
    // the caller's font keeps its settings.
    Font face = found;
    face.features.clear();
    face.hasFeatures = false;
    const QJsonObject shown = Typography::fontValues(face);
    // The comparison is exact, so a face that reads back as 400 when 450 was asked for leaves the
    // request recorded.
    if (FontRequest{text(shown, u"font"), number(shown, u"weight", 400), flag(shown, u"italic")} == asked)
        return std::nullopt;
    return asked;
}

} // namespace

const QStringList& Typography::keys()
{
    // Holds the keys that font(), attributes() and runs() read by name, along with others such as
    // "gridStep" that they do not read. A key newly read by those methods belongs here too.
    static const QStringList list = {QStringLiteral("portableType"),
                                     QStringLiteral("gridStep"),
                                     QStringLiteral("keepParagraph"),
                                     QStringLiteral("avoidWidows"),
                                     QStringLiteral("font"),
                                     QStringLiteral("fontFace"),
                                     QStringLiteral("size"),
                                     QStringLiteral("weight"),
                                     QStringLiteral("italic"),
                                     QStringLiteral("underline"),
                                     QStringLiteral("strikethrough"),
                                     QStringLiteral("spacing"),
                                     QStringLiteral("leading"),
                                     QStringLiteral("align"),
                                     QStringLiteral("paragraphSpacing"),
                                     QStringLiteral("paragraphSpaceBefore"),
                                     QStringLiteral("paragraphIndentLeft"),
                                     QStringLiteral("paragraphIndentRight"),
                                     QStringLiteral("textLanguage"),
                                     QStringLiteral("textDirection"),
                                     QStringLiteral("discretionaryLigatures"),
                                     QStringLiteral("contextualAlternates"),
                                     QStringLiteral("kerning"),
                                     QStringLiteral("firstLineIndent"),
                                     QStringLiteral("hyphenation"),
                                     QStringLiteral("ligatures"),
                                     QStringLiteral("smallCaps"),
                                     QStringLiteral("numberStyle"),
                                     QStringLiteral("numberSpacing"),
                                     QStringLiteral("fractions"),
                                     QStringLiteral("baselineShift"),
                                     QStringLiteral("fontFeatures"),
                                     QStringLiteral("textRuns"),
                                     QStringLiteral("textLayout"),
                                     QStringLiteral("text"),
                                     QStringLiteral("fill")};
    return list;
}

const QSet<QString>& Typography::keySet()
{
    // Built once from keys(), so the two cannot drift apart; use it for membership tests and the
    // list where order matters.
    static const QSet<QString> set(keys().begin(), keys().end());
    return set;
}

const QSet<QString>& Typography::paragraphKeys()
{
    // A subset of keys(), naming values that attributes() turns into paragraph settings and
    // language. "size" is not among them, although it also takes part in the line height.
    static const QSet<QString> set = {QStringLiteral("align"),
                                      QStringLiteral("leading"),
                                      QStringLiteral("paragraphSpacing"),
                                      QStringLiteral("paragraphSpaceBefore"),
                                      QStringLiteral("paragraphIndentLeft"),
                                      QStringLiteral("paragraphIndentRight"),
                                      QStringLiteral("firstLineIndent"),
                                      QStringLiteral("hyphenation"),
                                      QStringLiteral("textDirection"),
                                      QStringLiteral("textLanguage")};
    return set;
}

// Reads six hexadecimal digits, with or without "#", as an opaque colour. Anything else, such as
// the short form "#fff" or an empty string, gives the dark green that attributes() also uses when
// "fill" is missing.
QColor Typography::colour(const QString& hex)
{
    QStringView digits(hex);
    if (digits.startsWith(u'#'))
        digits = digits.mid(1);
    bool ok = digits.size() == 6;
    const uint value = ok ? digits.toUInt(&ok, 16) : 0;
    if (!ok)
        return QColor(0x20, 0x3B, 0x30);
    return QColor(QRgb(0xFF000000u | value));
}

// Writes the form colour() reads, each channel padded to two digits: 32, 59, 48 becomes "#203B30".
// Alpha is not written, so a translucent colour comes back opaque.
QString Typography::hexString(const QColor& colour)
{
    return QStringLiteral("#%1%2%3")
        .arg(colour.red(), 2, 16, QLatin1Char('0'))
        .arg(colour.green(), 2, 16, QLatin1Char('0'))
        .arg(colour.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

QString Typography::json(const QJsonArray& array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Picks the font in order: a designed family first, then the face named by "fontFace", else a face
// found from family, weight and slant. The feature settings are attached on either way out.
Font Typography::font(const QJsonObject& node)
{
    // Bounds the size before any font is made: 0 becomes 1 and 5000 becomes 2000.
    const double size = std::clamp(number(node, u"size", 32), 1.0, 2000.0);
    const QString family = text(node, u"font", defaultFamily);
    const QString face = text(node, u"fontFace");
    const double weight = number(node, u"weight", 400);

    QString faceName = face;
    if (faceName.isEmpty()) {
        // Without a named face, these families start from fixed faces: Manrope is ExtraBold at any
        // weight, and DM Sans starts from Regular and is emboldened below. Other names are tried
        // as they stand.
        if (family == u"Manrope")
            faceName = QStringLiteral("Manrope-ExtraBold");
        else if (family == u"DM Sans")
            faceName = QStringLiteral("DMSans-Regular");
        else if (family == u"Source Serif 4" && weight == 700)
            faceName = QStringLiteral("SourceSerif4-Bold");
        else
            faceName = family;
    }
    // A designed family is its generated font, slanted for italic; it has no other faces
    // to pick by weight or slant.
    if (std::optional<Font> designedFont = StoryLines::designedFont(family, weight, size)) {
        Font result = *designedFont;
        if (flag(node, u"italic"))
            result.shear = 0.2;
        result.features = featureSettings(node);
        result.hasFeatures = true;
        return result;
    }
    Font result = Fonts::byName(faceName, size);
    // A named face is used as found: neither weight nor italic alters it.
    if (face.isEmpty()) {
        if (family != u"Manrope" && family != u"DM Sans" && faceName != u"SourceSerif4-Bold") {
            // A weight that is not finite becomes 400, and the clamp bounds the rounded value
            // before it narrows to int.
            const int w = std::isfinite(weight) ? int(std::clamp(std::lround(weight), -100000L, 100000L)) : 400;
            result = Fonts::byFamily(family, w, false, size);
        }
        // Applies from 600 up and also after the lookup by family; Manrope is left out because its
        // fixed face is already ExtraBold. Slant comes after, so it is added to the bold face.
        if (weight >= 600 && family != u"Manrope")
            result = Fonts::withBold(result);
        if (flag(node, u"italic"))
            result = Fonts::withItalic(result);
    }
    result.features = featureSettings(node);
    // Set even when the list is empty; unmetRequest() resets this flag together with the list.
    result.hasFeatures = true;
    return result;
}

TextAttributes Typography::attributes(const QJsonObject& node)
{
    const bool rtl = WritingSystem::direction(node) == u"rtl";
    TextAttributes a;
    ParagraphStyle& p = a.paragraph;
    const QString align = text(node, u"align", QStringLiteral("start"));
    // "start" and "end" follow the direction, so in right to left text "start" is right, while
    // "left" and "right" stay put. An unknown word gives natural alignment.
    if (align == u"start")
        p.alignment = rtl ? TextAlignment::right : TextAlignment::left;
    else if (align == u"left")
        p.alignment = TextAlignment::left;
    else if (align == u"center")
        p.alignment = TextAlignment::center;
    else if (align == u"right")
        p.alignment = TextAlignment::right;
    else if (align == u"justify")
        p.alignment = TextAlignment::justified;
    else if (align == u"end")
        p.alignment = rtl ? TextAlignment::left : TextAlignment::right;
    else
        p.alignment = TextAlignment::natural;
    // Equal minimum and maximum fix the line height whatever the glyphs need. The defaults give
    // 1.2 × 32 = 38.4 points, and the result never falls below 1.
    const double lineHeight = std::max(number(node, u"leading", 1.2) * number(node, u"size", 32), 1.0);
    p.minimumLineHeight = p.maximumLineHeight = lineHeight;
    p.paragraphSpacing = std::max(number(node, u"paragraphSpacing", 0), 0.0);
    p.paragraphSpacingBefore = std::max(number(node, u"paragraphSpaceBefore", 0), 0.0);
    const double left = std::max(number(node, u"paragraphIndentLeft", 0), 0.0);
    const double right = std::max(number(node, u"paragraphIndentRight", 0), 0.0);
    // The node's indents name sides of the page, the style's name the start and end of a line, so
    // right to left text swaps them. With left 10 and right 20 it gets a head indent of 20 and a
    // tail indent of -10.
    p.headIndent = rtl ? right : left;
    p.tailIndent = -(rtl ? left : right);
    // Relative to the head indent and not held at zero, so a negative value makes a hanging
    // indent: 20 with -20 starts the first line at 0.
    p.firstLineHeadIndent = p.headIndent + number(node, u"firstLineIndent", 0);
    p.rightToLeft = rtl;
    p.hyphenationFactor = flag(node, u"hyphenation") ? 1.0 : 0.0;

    static const QRegularExpression languagePattern(QStringLiteral("^[a-zA-Z]{2,8}(-[a-zA-Z0-9]{1,8})*$"));
    const QString language = text(node, u"textLanguage");
    // The whole tag must match: "en-US" is kept, while "en_US" leaves the language empty.
    a.language = languagePattern.match(language).hasMatch() ? language : QString();
    p.hangulWordPriority = language.startsWith(u"ko");

    // The direction and alignment as written are kept beside the resolved ones, since "right"
    // alone no longer tells whether the node said "start", "end" or "right".
    a.authoredDirection = text(node, u"textDirection", QStringLiteral("auto"));
    a.authoredAlignment = align;
    a.font = font(node);
    a.fontRequest = unmetRequest(node, a.font);
    a.colour = colour(text(node, u"fill", QStringLiteral("#203B30")));
    a.kern = number(node, u"spacing", 0);
    // Only an explicit false turns ligatures off; a missing key or a value of another type leaves
    // them on.
    a.ligature = (isBoolean(node, QStringLiteral("ligatures")) && !node.value(u"ligatures").toBool()) ? 0 : 1;
    a.baselineOffset = number(node, u"baselineShift", 0);
    a.underline = flag(node, u"underline") ? 1 : 0;
    a.strikethrough = flag(node, u"strikethrough") ? 1 : 0;
    return a;
}

// Returns the run list whole or not at all: text that is no JSON array, or one entry that is not
// an object, gives an empty list. The fields within each run are left for callers to check.
QJsonArray Typography::runs(const QJsonObject& node)
{
    const QString value = text(node, u"textRuns");
    if (value.isEmpty())
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(value.toUtf8());
    if (!doc.isArray())
        return {};
    QJsonArray all = doc.array();
    for (const QJsonValue& v : all)
        if (!v.isObject())
            return {};
    // Cuts from the end, so the first 10000 runs in list order survive.
    while (all.size() > 10000)
        all.removeLast();
    return all;
}

namespace {

// The node's values without its text, for the styles of runs and paragraphs: copying a
// node with a long text for every run or paragraph would copy the text each time.
QJsonObject withoutText(const QJsonObject& node)
{
    QJsonObject plain;
    for (auto it = node.begin(); it != node.end(); ++it)
        if (it.key() != u"text")
            plain.insert(it.key(), it.value());
    return plain;
}

} // namespace

AttributedText Typography::attributed(const QJsonObject& node)
{
    const QString value = text(node, u"text");
    // The node's own attributes cover the whole text first, so characters outside every run are
    // styled too.
    AttributedText result(value, attributes(node));
    const QJsonArray list = runs(node);
    const double length = double(value.size());
    // A run's direction comes from its paragraph, set below; its own attributes never
    // depend on the text.
    const QJsonObject plain = list.isEmpty() ? QJsonObject() : withoutText(node);
    std::vector<AttributeRun> ranges;
    for (const QJsonValue& v : list) {
        const QJsonObject run = v.toObject();
        const QJsonValue s = run.value(u"start");
        const QJsonValue l = run.value(u"length");
        const QJsonValue style = run.value(u"style");
        if (!s.isDouble() || !l.isDouble() || !style.isObject())
            continue;
        const double start = std::trunc(s.toDouble());
        const double len = std::trunc(l.toDouble());
        // A run reaching outside the text is dropped, not clipped: in 10 characters, start 8 with
        // length 3 ends at 11 and is ignored. Checking while the values are still doubles keeps
        // the casts below within range.
        if (!std::isfinite(start) || !std::isfinite(len) || start < 0 || len <= 0 || start > length
            || start + len > length)
            continue;
        // Each run is laid over the node's values alone, not over another run's style.
        ranges.push_back({qsizetype(start), qsizetype(len), attributes(overlay(plain, style.toObject()))});
    }
    result.setAll(ranges);
    // Must follow setAll(), because the direction that a run's characters take is settled here,
    // paragraph by paragraph.
    applyParagraphStyles(result, node);
    return result;
}

void Typography::applyParagraphStyles(AttributedText& value, const QJsonObject& base)
{
    const qsizetype n = value.text().size();
    if (n == 0)
        return;
    const QJsonArray list = runs(base);
    const QJsonObject plain = withoutText(base);
    // The runs that hold a paragraph's start style it, overlaid in their order in the
    // list: a sweep over the runs by start, with the active ones kept by that order.
    struct Styled {
        // A half-open range in characters: a paragraph that begins exactly at `end` is not styled
        // by the run.
        double start, end;
        QJsonObject style;
    };
    std::vector<Styled> styled;
    for (const QJsonValue& v : list) {
        const QJsonObject run = v.toObject();
        const QJsonValue style = run.value(u"style");
        const double s = std::trunc(number(run, u"start", 0));
        const double l = std::trunc(number(run, u"length", 0));
        if (style.isObject() && l > 0)
            styled.push_back({s, s + l, style.toObject()});
    }
    // Sorts indices instead of the runs themselves, because an index is also the run's place in
    // the list, which decides the overlay order.
    std::vector<std::size_t> byStart(styled.size());
    for (std::size_t i = 0; i < byStart.size(); ++i)
        byStart[i] = i;
    std::stable_sort(byStart.begin(), byStart.end(),
                     [&](std::size_t a, std::size_t b) { return styled[a].start < styled[b].start; });
    // Ordered by place in the list, so walking it overlays later runs on top. `endings` finds the
    // runs to retire by their end, and is a multimap because several may end at the same
    // character.
    std::set<std::size_t> active;
    std::multimap<double, std::size_t> endings;
    std::size_t next = 0;
    QJsonObject merged = plain;
    bool changed = false;
    // The attributes of a paragraph depend on its text only through its direction.
    std::map<QString, TextAttributes> byDirection;

    std::vector<AttributeRun> paragraphs;
    qsizetype location = 0;
    while (location < n) {
        const auto [start, length] = value.paragraphRange(location);
        const double at = double(location);
        // With paragraphs at 0, 6 and 12, a run over [0, 7) and another over [6, 9), the first
        // paragraph takes the first run, the second takes both, and the third takes neither.
        while (!endings.empty() && endings.begin()->first <= at) {
            active.erase(endings.begin()->second);
            endings.erase(endings.begin());
            changed = true;
        }
        for (; next < byStart.size() && styled[byStart[next]].start <= at; ++next) {
            const Styled& r = styled[byStart[next]];
            // A run that begins and ends between two paragraph starts holds neither of them; it is
            // passed over without becoming active.
            if (r.end > at) {
                active.insert(byStart[next]);
                endings.emplace(r.end, byStart[next]);
                changed = true;
            }
        }
        // Overlaying is repeated only when the active runs change, so long stretches of equally
        // styled paragraphs cost little. The cached attributes were made from the old `merged` and
        // must go with it.
        if (changed) {
            merged = plain;
            for (std::size_t i : active)
                merged = overlay(merged, styled[i].style);
            byDirection.clear();
            changed = false;
        }
        const QString paragraphText = value.text().mid(start, length);
        const QString d = text(merged, u"textDirection", QStringLiteral("auto"));
        // A direction written in the style wins; otherwise the paragraph's own characters decide,
        // so one story can mix both directions.
        const QString direction = d == u"rtl" || d == u"ltr" ? d : WritingSystem::direction(paragraphText);
        auto it = byDirection.find(direction);
        if (it == byDirection.end()) {
            // attributes() works out the direction from the node it is given, and `merged` carries
            // no text, so this paragraph's text is put back before the call. Later paragraphs with
            // the same direction reuse the result.
            QJsonObject withText = merged;
            withText.insert(QStringLiteral("text"), paragraphText);
            it = byDirection.emplace(direction, attributes(withText)).first;
        }
        paragraphs.push_back({start, length, it->second});
        // Moves on by at least one character, so a paragraph range of zero length cannot stall the
        // loop.
        location = start + std::max<qsizetype>(length, 1);
    }
    value.setParagraphs(paragraphs);
}

} // namespace brevant
