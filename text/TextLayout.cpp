#include "text/TextLayout.h"

#include "core/NodeAccess.h"
#include "text/FontEngine.h"
#include "text/LineBreaking.h"
#include "text/StoryFrames.h"
#include "text/StoryLines.h"
#include "text/TextFlow.h"
#include "text/Typography.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>

#include <hb-ot.h>
#include <hyphen.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

namespace brevant {

namespace {

constexpr double epsilon = 1e-6;
constexpr double tabInterval = 28;
// Combining marks shaped on one base: the rest stay in the text but are not shaped, so
// no cluster reaches the shaper's limits.
constexpr int maxMarksPerBase = 64;
// A paragraph is shaped in sections of about this many UTF-16 units, as the layout
// reaches them: a frame that shows the start of a huge paragraph shapes only the start.
constexpr qsizetype sectionLength = 16384;

struct ShapedGlyph {
    quint32 glyph = 0;
    int font = 0;
    double advance = 0;
    QPointF offset; // y upwards
    qsizetype cluster = 0;
};

struct Item {
    qsizetype start = 0;
    qsizetype end = 0;
    UBiDiLevel level = 0;
    int firstGlyph = 0;
    int glyphEnd = 0;
};

// A paragraph's shaping, extended section by section. Everything before `shaped` is
// known: glyphs, items, advances, fonts and break positions.
struct Paragraph {
    qsizetype start = 0; // content, separator excluded
    qsizetype end = 0;
    qsizetype next = 0; // after the separator
    bool started = false;
    qsizetype shaped = 0;
    UScriptCode script = USCRIPT_COMMON; // the script in force at `shaped`
    std::vector<ShapedGlyph> glyphs;
    std::vector<Item> items; // in logical order
    std::vector<double> prefix; // advance sums before each character up to `shaped` (inclusive)
    std::vector<int> fontAt; // per character: the font of the cluster holding it
    std::vector<qsizetype> breaks; // allowed break positions (absolute), ascending, end included
    std::vector<bool> mandatory; // per break

    bool complete() const { return started && shaped >= end; }
};

bool isHangul(char32_t c)
{
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xA960 && c <= 0xA97F)
           || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xD7B0 && c <= 0xD7FF);
}

using detail::isTrailingSpace;

bool isMark(char32_t c) { return (U_GET_GC_MASK(UChar32(c)) & U_GC_M_MASK) != 0; }

char32_t codePointAt(const QString& text, qsizetype i, qsizetype end, qsizetype* units)
{
    char32_t c = text.at(i).unicode();
    *units = 1;
    if (QChar::isHighSurrogate(c) && i + 1 < end && text.at(i + 1).isLowSurrogate()) {
        c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
        *units = 2;
    }
    return c;
}

struct LanguageParts {
    QString language, script, region;
};

// The language, script and region subtags of a BCP 47 tag (or a POSIX-style name);
// extensions and private use are left out.
LanguageParts languageParts(const QString& tag)
{
    LanguageParts parts;
    const QStringList subtags = QString(tag).replace(u'_', u'-').split(u'-', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < subtags.size(); ++i) {
        const QString& s = subtags.at(i);
        if (i == 0) {
            parts.language = s.toLower();
            continue;
        }
        if (s.size() == 1)
            break;
        if (s.size() == 4 && parts.script.isEmpty() && parts.region.isEmpty())
            parts.script = s.left(1).toUpper() + s.mid(1).toLower();
        else if ((s.size() == 2 || (s.size() == 3 && s.at(0).isDigit())) && parts.region.isEmpty())
            parts.region = s.toUpper();
    }
    return parts;
}

std::map<QString, std::unique_ptr<icu::BreakIterator>>& threadLineBreakers()
{
    thread_local std::map<QString, std::unique_ptr<icu::BreakIterator>> cache;
    return cache;
}

icu::BreakIterator* lineBreaker(const QString& language)
{
    // Tags are resolved once per thread; the breakers themselves are kept per locale.
    thread_local QHash<QString, icu::BreakIterator*> byTag;
    if (const auto hit = byTag.constFind(language); hit != byTag.constEnd())
        return *hit;
    const QString key = detail::lineBreakerLocale(language);
    auto& cache = threadLineBreakers();
    auto it = cache.find(key);
    if (it == cache.end()) {
        UErrorCode status = U_ZERO_ERROR;
        const QByteArray name = key.toLatin1();
        std::unique_ptr<icu::BreakIterator> bi(
            icu::BreakIterator::createLineInstance(icu::Locale::createFromName(name.constData()), status));
        if (U_FAILURE(status))
            bi.reset();
        it = cache.emplace(key, std::move(bi)).first;
    }
    if (byTag.size() > 4096)
        byTag.clear();
    byTag.insert(language, it->second.get());
    return it->second.get();
}

struct Dictionaries {
    std::mutex mutex;
    QHash<QString, QString> fileOfTag; // resolved tags
    std::map<QString, HyphenDict*> byFile; // canonical file → loaded dictionary
};

Dictionaries& dictionaries()
{
    // Never destroyed: the dictionaries serve to the end, also threads that still lay out
    // text while the process exits.
    static Dictionaries& d = *new Dictionaries;
    return d;
}

QString resolveHyphenationFile(const QString& language)
{
    const LanguageParts parts = languageParts(language.isEmpty() ? QStringLiteral("en-US") : language);
    if (parts.language.isEmpty())
        return {};
    QStringList candidates;
    if (!parts.region.isEmpty()) {
        if (!parts.script.isEmpty())
            candidates << parts.language + u'_' + parts.script + u'_' + parts.region;
        candidates << parts.language + u'_' + parts.region;
    }
    if (!parts.script.isEmpty())
        candidates << parts.language + u'_' + parts.script;
    candidates << parts.language;
    // Text without a region is hyphenated as American English.
    if (parts.language == u"en")
        candidates << QStringLiteral("en_US");
    for (const QString& c : candidates) {
        const QFileInfo info(QStringLiteral(BREVANT_HYPHEN_DIR "/hyph_%1.dic").arg(c));
        if (info.exists())
            return info.canonicalFilePath();
    }
    return {};
}

// The dictionary a language resolves to: "en-GB" tries hyph_en_GB then hyph_en; text
// without a language is hyphenated as American English. A loaded dictionary is only
// read by hyphenation, so one copy per file serves every tag and every thread for the
// life of the process.
HyphenDict* hyphenDictionary(const QString& language)
{
    Dictionaries& d = dictionaries();
    std::lock_guard lock(d.mutex);
    auto tagIt = d.fileOfTag.constFind(language);
    if (tagIt == d.fileOfTag.constEnd()) {
        if (d.fileOfTag.size() > 4096)
            d.fileOfTag.clear();
        tagIt = d.fileOfTag.insert(language, resolveHyphenationFile(language));
    }
    const QString file = *tagIt;
    if (file.isEmpty())
        return nullptr;
    auto it = d.byFile.find(file);
    if (it == d.byFile.end())
        it = d.byFile.emplace(file, hnj_hyphen_load(QFile::encodeName(file).constData())).first;
    return it->second;
}

// Positions inside [start, end) of `text` before which a hyphen may break the word.
// Words longer than the dictionary's limit are left to breaking inside the word.
std::vector<qsizetype> hyphenPositions(const QString& text, qsizetype start, qsizetype end, const QString& language)
{
    // Only the letters of the word: leading and trailing punctuation stay whole.
    while (start < end && !text.at(start).isLetter())
        ++start;
    while (end > start && !text.at(end - 1).isLetter())
        --end;
    if (end - start < 5 || end - start >= MAX_CHARS)
        return {};
    for (qsizetype i = start; i < end; ++i)
        if (!text.at(i).isLetter() && text.at(i) != u'\'' && text.at(i) != QChar(0x2019))
            return {};
    HyphenDict* dict = hyphenDictionary(language);
    if (!dict)
        return {};
    QByteArray word;
    std::vector<qsizetype> byteEnd; // for each UTF-8 byte, the UTF-16 position after its character
    for (qsizetype i = start; i < end;) {
        qsizetype units = 1;
        const char32_t c = codePointAt(text, i, end, &units);
        const QByteArray bytes = QString::fromUcs4(&c, 1).toLower().toUtf8();
        word += bytes;
        for (int b = 0; b < bytes.size(); ++b)
            byteEnd.push_back(i + units);
        i += units;
    }
    std::vector<char> hyphens(std::size_t(word.size()) + 5, 0);
    char** rep = nullptr;
    int* pos = nullptr;
    int* cut = nullptr;
    const int failed = hnj_hyphen_hyphenate3(dict, word.constData(), int(word.size()), hyphens.data(), nullptr, &rep,
                                             &pos, &cut, std::max(2, int(dict->lhmin)), std::max(3, int(dict->rhmin)),
                                             0, 0);
    std::vector<qsizetype> result;
    if (!failed)
        for (int b = 0; b + 1 < word.size(); ++b)
            if ((hyphens[std::size_t(b)] & 1) && (b + 1 >= word.size() || (uchar(word.at(b + 1)) & 0xC0) != 0x80))
                result.push_back(byteEnd[std::size_t(b)]);
    if (rep) {
        for (int b = 0; b < word.size(); ++b)
            std::free(rep[b]);
        std::free(rep);
        std::free(pos);
        std::free(cut);
    }
    return result;
}

hb_script_t scriptOf(UScriptCode code)
{
    const char* name = uscript_getShortName(code);
    return name ? hb_script_from_string(name, -1) : HB_SCRIPT_COMMON;
}

// Whether a combining mark of one shaped cluster sits on top of another glyph of it (a
// mark, or the accent of a precomposed base): the font had no mark-to-mark attachment
// for the sequence, so the mark took the base's own anchor.
bool marksCollide(detail::LoadedFace* face, const ShapedGlyph* glyphs, std::size_t count, double scale)
{
    hb_face_t* hbFace = hb_font_get_face(face->hb);
    if (!hb_ot_layout_has_glyph_classes(hbFace))
        return false;
    std::vector<std::pair<QRectF, bool>> boxes; // ink box, is a mark
    double x = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const ShapedGlyph& g = glyphs[i];
        hb_glyph_extents_t e{};
        if (hb_font_get_glyph_extents(face->hb, g.glyph, &e) && e.width != 0 && e.height != 0)
            boxes.emplace_back(QRectF(x + g.offset.x() + e.x_bearing * scale, g.offset.y() + e.y_bearing * scale,
                                      e.width * scale, -e.height * scale)
                                   .normalized(),
                               hb_ot_layout_get_glyph_class(hbFace, g.glyph) == HB_OT_LAYOUT_GLYPH_CLASS_MARK);
        x += g.advance;
    }
    for (std::size_t j = 1; j < boxes.size(); ++j) {
        if (!boxes[j].second)
            continue;
        const QRectF& mark = boxes[j].first;
        for (std::size_t i = 0; i < j; ++i) {
            const QRectF overlap = mark & boxes[i].first;
            if (!overlap.isEmpty() && overlap.width() * overlap.height() > 0.3 * mark.width() * mark.height())
                return true;
        }
    }
    return false;
}

} // namespace

struct TextEngine::Shaped {
    AttributedText storage;
    std::vector<Font> fonts;
    std::vector<double> descents;
    std::vector<Paragraph> paragraphs;
    // The last layout made, and where the storage first changed since (its lines before
    // that stay as they are while the containers do).
    std::shared_ptr<const TextLayoutData> last;
    qsizetype changedFrom = 0;

    // Takes the lines of the last layout that end before the first change into `data`;
    // the paragraph to go on from, with the container and height reached, or nothing.
    std::optional<std::tuple<std::size_t, std::size_t, double>> resume(TextLayoutData& data) const;

    int fontIndex(const Font& font)
    {
        for (std::size_t i = 0; i < fonts.size(); ++i)
            if (fonts[i] == font)
                return int(i);
        fonts.push_back(font);
        descents.push_back(font.descent());
        return int(fonts.size()) - 1;
    }

    void shapeRun(Paragraph& p, qsizetype start, qsizetype end, UBiDiLevel level, hb_script_t script,
                  const TextAttributes& attrs, const Font& font);
    void shapeItem(Paragraph& p, qsizetype start, qsizetype end, UBiDiLevel level, hb_script_t script);
    // Shapes the next section of a paragraph (the first one when it has not started).
    void extend(Paragraph& p);
};

void TextEngine::Shaped::shapeRun(Paragraph& p, qsizetype start, qsizetype end, UBiDiLevel level, hb_script_t script,
                                  const TextAttributes& attrs, const Font& font)
{
    Item item{start, end, level, int(p.glyphs.size()), int(p.glyphs.size())};
    detail::LoadedFace* face = detail::loadedFace(font);
    const int fi = fontIndex(font);
    if (face) {
        // One buffer per thread, cleared between runs, spares an allocation per run.
        struct Buffer {
            hb_buffer_t* const buffer = hb_buffer_create();
            ~Buffer() { hb_buffer_destroy(buffer); }
        };
        thread_local Buffer reused;
        hb_buffer_t* const buffer = reused.buffer;
        hb_buffer_clear_contents(buffer);
        const QString& text = storage.text();
        const auto* units = reinterpret_cast<const uint16_t*>(text.utf16());
        // The run goes in as pieces that leave out the marks past the limit of their base.
        qsizetype piece = start;
        int marks = 0;
        for (qsizetype i = start; i < end;) {
            qsizetype n = 1;
            const char32_t c = codePointAt(text, i, end, &n);
            if (!isMark(c)) {
                marks = 0;
            } else if (++marks > maxMarksPerBase) {
                if (piece < i)
                    hb_buffer_add_utf16(buffer, units, int(text.size()), unsigned(piece), int(i - piece));
                piece = i + n;
            }
            i += n;
        }
        if (piece < end || hb_buffer_get_length(buffer) == 0)
            hb_buffer_add_utf16(buffer, units, int(text.size()), unsigned(piece), int(end - piece));
        hb_buffer_set_direction(buffer, (level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer, script);
        if (!attrs.language.isEmpty())
            hb_buffer_set_language(buffer, hb_language_from_string(attrs.language.toLatin1().constData(), -1));
        else
            hb_buffer_set_language(buffer, hb_language_get_default());
        std::vector<hb_feature_t> features;
        for (const FontFeature& f : font.features) {
            if (f.isSelector() || f.tag.size() != 4)
                continue;
            const QByteArray tag = f.tag.toLatin1();
            features.push_back({hb_tag_from_string(tag.constData(), 4), uint32_t(std::clamp(f.value, 0.0, 65535.0)),
                                HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
        }
        if (attrs.ligature == 0)
            for (const char* tag : {"liga", "clig"})
                features.push_back({hb_tag_from_string(tag, 4), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
        hb_shape(face->hb, buffer, features.data(), unsigned(features.size()));
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
        const double scale = font.size / face->upem;
        for (unsigned i = 0; i < count; ++i) {
            ShapedGlyph g;
            g.glyph = infos[i].codepoint;
            g.font = fi;
            g.advance = positions[i].x_advance * scale;
            g.offset = QPointF(positions[i].x_offset * scale, positions[i].y_offset * scale);
            g.cluster = qsizetype(infos[i].cluster);
            // Measured as one tab interval; placed at the next tab stop.
            if (text.at(g.cluster) == u'\t')
                g.advance = tabInterval;
            // Tracking follows every cluster once.
            if (attrs.kern != 0 && (i + 1 == count || infos[i + 1].cluster != infos[i].cluster))
                g.advance += attrs.kern;
            p.glyphs.push_back(g);
        }
    }
    item.glyphEnd = int(p.glyphs.size());
    p.items.push_back(item);
}

namespace {

// Fallback faces by primary face and cluster text, per thread, so that repeated
// clusters never reach the resolver (and its lock) again.
std::optional<Font> fallbackFace(const Font& primary, const std::vector<char32_t>& codePoints, bool emoji)
{
    using Key = std::tuple<QString, int, QString, int, bool, std::vector<char32_t>, bool>;
    thread_local std::map<Key, std::optional<Font>> cache;
    Key key{primary.file, primary.index, primary.family, primary.weight, primary.italic, codePoints, emoji};
    auto it = cache.find(key);
    if (it == cache.end()) {
        std::optional<Font> found = Fonts::covering(primary, codePoints, emoji);
        if (!found && codePoints.size() > 1)
            found = Fonts::covering(primary, {codePoints.front()}, emoji);
        if (found) {
            found->size = 0; // sized by the caller
            found->features.clear();
            found->hasFeatures = false;
        }
        if (cache.size() > 4096)
            cache.clear();
        it = cache.emplace(std::move(key), std::move(found)).first;
    }
    if (!it->second)
        return std::nullopt;
    Font f = *it->second;
    f.size = primary.size;
    f.features = primary.features;
    f.hasFeatures = primary.hasFeatures;
    return f;
}

} // namespace

// Shapes one run of uniform level, script and attributes. Clusters that the font cannot
// show are shaped again, run by run, with the first font of the resolver's fallback
// list that covers them: clusters with a missing glyph, clusters that ask for emoji
// presentation (colour faces only), and clusters whose precomposed letter the font
// lacks and whose decomposed marks it cannot stack. The font used is recorded with
// each glyph.
void TextEngine::Shaped::shapeItem(Paragraph& p, qsizetype start, qsizetype end, UBiDiLevel level, hb_script_t script)
{
    const TextAttributes& attrs = storage.at(start);
    const Font& primary = attrs.font;
    detail::LoadedFace* primaryFace = detail::loadedFace(primary);
    const std::size_t firstGlyph = p.glyphs.size();
    const std::size_t firstItem = p.items.size();
    shapeRun(p, start, end, level, script, attrs, primary);
    if (!primaryFace)
        return;
    const QString& text = storage.text();
    // Most runs need no other face: every glyph found, one glyph per cluster, and no
    // character that marks, emoji or presentation selectors begin at.
    {
        bool suspect = false;
        for (std::size_t i = firstGlyph; i < p.glyphs.size() && !suspect; ++i)
            suspect = p.glyphs[i].glyph == 0 || (i > firstGlyph && p.glyphs[i].cluster == p.glyphs[i - 1].cluster);
        for (qsizetype k = start; k < end && !suspect; ++k)
            suspect = text.at(k).unicode() >= 0x0300;
        if (!suspect)
            return;
    }

    // Clusters of the run in logical order, each with its glyphs' range in the buffer.
    struct Cluster {
        qsizetype start = 0;
        std::size_t first = 0, last = 0; // glyphs [first, last)
        bool missing = false;
    };
    std::vector<Cluster> clusters;
    for (std::size_t i = firstGlyph; i < p.glyphs.size(); ++i) {
        const ShapedGlyph& g = p.glyphs[i];
        if (clusters.empty() || clusters.back().start != g.cluster)
            clusters.push_back({g.cluster, i, i, false});
        clusters.back().last = i + 1;
        clusters.back().missing = clusters.back().missing || g.glyph == 0;
    }
    if (level & 1)
        std::reverse(clusters.begin(), clusters.end());
    // A cluster that starts with a mark (the shaper keeps a mark it has no glyph for
    // apart) belongs to the letter before it: fallback takes whole letters.
    {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < clusters.size(); ++i) {
            qsizetype units = 1;
            if (kept > 0 && text.at(clusters[i].start).unicode() >= 0x0300
                && isMark(codePointAt(text, clusters[i].start, end, &units))) {
                Cluster& into = clusters[kept - 1];
                into.first = std::min(into.first, clusters[i].first);
                into.last = std::max(into.last, clusters[i].last);
                into.missing = into.missing || clusters[i].missing;
            } else {
                clusters[kept++] = clusters[i];
            }
        }
        clusters.resize(kept);
    }

    const double scale = primary.size / primaryFace->upem;
    std::vector<int> fontOf; // per character of the run, once a cluster needs another font
    for (std::size_t ci = 0; ci < clusters.size(); ++ci) {
        const Cluster& cl = clusters[ci];
        const qsizetype cEnd = ci + 1 < clusters.size() ? clusters[ci + 1].start : end;
        // Most clusters need nothing: a quick look at their presentation first.
        bool emoji = false;
        {
            qsizetype units = 1;
            const char32_t first = codePointAt(text, cl.start, cEnd, &units);
            bool textStyle = false;
            for (qsizetype k = cl.start; k < cEnd && k < cl.start + 2 * maxMarksPerBase; ++k) {
                emoji = emoji || text.at(k) == QChar(0xFE0F);
                textStyle = textStyle || text.at(k) == QChar(0xFE0E);
            }
            emoji = emoji
                    || (!textStyle && first >= 0x231A && u_hasBinaryProperty(UChar32(first), UCHAR_EMOJI_PRESENTATION));
        }
        const bool stacked = cl.last - cl.first >= 2 && cEnd - cl.start <= 8;
        if (!cl.missing && !(emoji && !primaryFace->colour) && !stacked)
            continue;
        // The code points that choose the font, each once: joiners and variation
        // selectors do not choose it.
        std::vector<char32_t> all;
        std::vector<char32_t> codePoints;
        for (qsizetype k = cl.start; k < cEnd && all.size() < std::size_t(maxMarksPerBase) + 8;) {
            qsizetype units = 1;
            const char32_t cp = codePointAt(text, k, cEnd, &units);
            all.push_back(cp);
            if (cp != 0x200D && cp != 0x200C && !(cp >= 0xFE00 && cp <= 0xFE0F) && !(cp >= 0xE0100 && cp <= 0xE01EF))
                codePoints.push_back(cp);
            k += units;
        }
        std::optional<Font> other;
        if (cl.missing) {
            std::vector<char32_t> distinct = codePoints;
            std::sort(distinct.begin(), distinct.end());
            distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
            // The base first: a single code point falls back to the base's font.
            if (!codePoints.empty()) {
                std::erase(distinct, codePoints.front());
                distinct.insert(distinct.begin(), codePoints.front());
            }
            if (!distinct.empty())
                other = fallbackFace(primary, distinct, emoji);
        } else if (emoji && !primaryFace->colour && !codePoints.empty()) {
            other = fallbackFace(primary, codePoints, true);
            const detail::LoadedFace* f = other ? detail::loadedFace(*other) : nullptr;
            if (!f || !f->colour)
                other.reset();
        } else if (stacked) {
            // A letter the font lacks, decomposed into marks it cannot stack.
            const QString composed = text.mid(cl.start, cEnd - cl.start).normalized(QString::NormalizationForm_C);
            bool lacking = false;
            std::vector<char32_t> composedPoints;
            for (const char32_t c : composed.toUcs4()) {
                composedPoints.push_back(c);
                hb_codepoint_t glyph = 0;
                lacking = lacking || !hb_font_get_nominal_glyph(primaryFace->hb, c, &glyph) || !glyph;
            }
            if (lacking && marksCollide(primaryFace, p.glyphs.data() + cl.first, cl.last - cl.first, scale)) {
                other = fallbackFace(primary, composedPoints, false);
                if (other && other->file == primary.file && other->index == primary.index)
                    other.reset();
            }
        }
        if (!other)
            continue;
        if (fontOf.empty())
            fontOf.assign(std::size_t(end - start), -1);
        const int fi = fontIndex(*other);
        std::fill(fontOf.begin() + (cl.start - start), fontOf.begin() + (cEnd - start), fi);
    }
    if (fontOf.empty())
        return;
    p.glyphs.resize(firstGlyph);
    p.items.resize(firstItem);
    qsizetype runStart = start;
    for (qsizetype k = start + 1; k <= end; ++k) {
        if (k < end && fontOf[std::size_t(k - start)] == fontOf[std::size_t(runStart - start)])
            continue;
        const int fi = fontOf[std::size_t(runStart - start)];
        const Font font = fi < 0 ? primary : fonts[std::size_t(fi)];
        shapeRun(p, runStart, k, level, script, attrs, font);
        runStart = k;
    }
}

void TextEngine::Shaped::extend(Paragraph& p)
{
    const QString& text = storage.text();
    if (!p.started) {
        p.started = true;
        p.shaped = p.start;
        p.prefix.assign(1, 0);
        if (p.start == p.end) {
            p.breaks.push_back(p.end);
            p.mandatory.push_back(true);
            return;
        }
    }
    if (p.shaped >= p.end)
        return;
    const ParagraphStyle& style = storage.at(p.start).paragraph;
    const qsizetype n = p.end - p.start;
    const UChar* chars = reinterpret_cast<const UChar*>(text.utf16()) + p.start;
    const qsizetype a = p.shaped - p.start; // the section, relative to the paragraph
    // Break opportunities come from a window of the paragraph from the section's start,
    // so that no search runs through the rest of a huge paragraph: a short paragraph is
    // one section and one window; a long one ends its section at an opportunity well
    // inside the window (those near the window's end may lack their context), and a word
    // longer than the window is cut between clusters.
    const qsizetype windowEnd = n - a <= 2 * sectionLength ? n : std::min(n, a + 4 * sectionLength);
    std::vector<std::pair<qsizetype, bool>> found; // paragraph-relative position, hard
    if (icu::BreakIterator* breaker = lineBreaker(storage.at(p.start).language)) {
        UText ut = UTEXT_INITIALIZER;
        UErrorCode e = U_ZERO_ERROR;
        utext_openUChars(&ut, chars + a, int32_t(windowEnd - a), &e);
        breaker->setText(&ut, e);
        const qsizetype usable = windowEnd == n ? n : a + 2 * sectionLength;
        for (int32_t w = breaker->following(0); w != icu::BreakIterator::DONE; w = breaker->next()) {
            const qsizetype bp = a + w;
            if (bp > usable)
                break;
            found.emplace_back(bp, breaker->getRuleStatus() >= UBRK_LINE_HARD && bp < n);
        }
        utext_close(&ut);
        breaker->setText(icu::UnicodeString());
    }
    qsizetype b = windowEnd;
    bool cutInWord = false;
    if (windowEnd < n) {
        const auto after =
            std::find_if(found.begin(), found.end(), [&](const auto& f) { return f.first >= a + sectionLength; });
        if (after != found.end()) {
            b = after->first;
        } else if (!found.empty()) {
            b = found.back().first;
        } else {
            b = a + sectionLength;
            while (b < n && (QChar::isLowSurrogate(chars[b]) || isMark(chars[b])))
                ++b;
            cutInWord = b < n;
        }
    }
    const qsizetype m = b - a;
    const UChar* section = chars + a;

    const std::vector<UBiDiLevel> levels = detail::bidiLevels(section, m, style.rightToLeft);

    // Scripts per character: common and inherited characters take the script around them,
    // and so do marks of any script, which stay with their base.
    std::vector<UScriptCode> scripts(std::size_t(m), USCRIPT_COMMON);
    UScriptCode last = p.script;
    for (qsizetype i = 0; i < m;) {
        UChar32 c;
        const qsizetype at = i;
        int32_t idx = int32_t(i);
        U16_NEXT(section, idx, int32_t(m), c);
        i = idx;
        UErrorCode se = U_ZERO_ERROR;
        UScriptCode s = uscript_getScript(c, &se);
        if (s == USCRIPT_COMMON || s == USCRIPT_INHERITED || (at > 0 && isMark(char32_t(c))))
            s = last;
        else
            last = s;
        for (qsizetype k = at; k < i; ++k)
            scripts[std::size_t(k)] = s;
    }
    // Leading common characters of the paragraph take its first real script.
    if (a == 0) {
        UScriptCode first = USCRIPT_COMMON;
        for (UScriptCode s : scripts)
            if (s != USCRIPT_COMMON) {
                first = s;
                break;
            }
        for (UScriptCode& s : scripts) {
            if (s != USCRIPT_COMMON)
                break;
            s = first;
        }
    }
    p.script = last;

    // Items: uniform level, script and attributes.
    const std::vector<AttributeRun>& runs = storage.runs();
    auto runEnd = [&](qsizetype at) {
        auto it = std::upper_bound(runs.begin(), runs.end(), at,
                                   [](qsizetype pos, const AttributeRun& r) { return pos < r.start; });
        --it;
        return it->start + it->length;
    };
    const std::size_t firstGlyph = p.glyphs.size();
    const qsizetype base = p.start + a;
    qsizetype itemStart = 0;
    qsizetype attrEnd = runEnd(base) - base;
    for (qsizetype i = 1; i <= m; ++i) {
        const bool split = i == m || levels[std::size_t(i)] != levels[std::size_t(itemStart)]
                           || scripts[std::size_t(i)] != scripts[std::size_t(itemStart)] || i >= attrEnd;
        if (!split)
            continue;
        // Never split a surrogate pair.
        if (i < m && QChar::isLowSurrogate(section[i]))
            continue;
        shapeItem(p, base + itemStart, base + i, levels[std::size_t(itemStart)],
                  scriptOf(scripts[std::size_t(itemStart)]));
        itemStart = i;
        if (i < m && i >= attrEnd)
            attrEnd = runEnd(base + i) - base;
    }

    std::vector<double> advances(std::size_t(m), 0);
    std::vector<int> fontAt(std::size_t(m), -1);
    for (std::size_t gi = firstGlyph; gi < p.glyphs.size(); ++gi) {
        const ShapedGlyph& g = p.glyphs[gi];
        advances[std::size_t(g.cluster - base)] += g.advance;
        int& f = fontAt[std::size_t(g.cluster - base)];
        if (f < 0)
            f = g.font;
    }
    // Room grows by at least half again, so that a paragraph shaped section by section
    // is copied a bounded number of times, not once per section.
    const auto grow = [m](auto& list) {
        const std::size_t needed = list.size() + std::size_t(m);
        if (needed > list.capacity())
            list.reserve(std::max(needed, list.capacity() + list.capacity() / 2));
    };
    grow(p.prefix);
    grow(p.fontAt);
    for (qsizetype i = 0; i < m; ++i) {
        p.prefix.push_back(p.prefix.back() + advances[std::size_t(i)]);
        // Characters inside a cluster take the font of the cluster's start.
        int f = fontAt[std::size_t(i)];
        if (f < 0)
            f = p.fontAt.empty() ? 0 : p.fontAt.back();
        p.fontAt.push_back(f);
    }

    // Line break opportunities of the section.
    for (const auto& [bp, hard] : found) {
        if (bp > b || (bp == b && cutInWord))
            break;
        if (style.hangulWordPriority && bp > 0 && bp < n && !hard) {
            const char32_t before = QChar::isLowSurrogate(chars[bp - 1]) && bp > 1
                                        ? QChar::surrogateToUcs4(chars[bp - 2], chars[bp - 1])
                                        : chars[bp - 1];
            const char32_t after = QChar::isHighSurrogate(chars[bp]) && bp + 1 < n
                                       ? QChar::surrogateToUcs4(chars[bp], chars[bp + 1])
                                       : chars[bp];
            if (isHangul(before) && isHangul(after))
                continue;
        }
        p.breaks.push_back(p.start + bp);
        p.mandatory.push_back(hard || bp == n);
    }
    p.shaped = p.start + b;
    if (p.shaped >= p.end && (p.breaks.empty() || p.breaks.back() != p.end)) {
        p.breaks.push_back(p.end);
        p.mandatory.push_back(true);
    }
}

namespace {

// The paragraph that starts at a position: up to its separator (a CR LF pair is one).
Paragraph paragraphAt(const QString& text, qsizetype at)
{
    const qsizetype n = text.size();
    Paragraph p;
    p.start = at;
    qsizetype e = at;
    while (e < n && !isParagraphSeparator(text.at(e)))
        ++e;
    p.end = e;
    p.next = e < n ? (text.at(e) == u'\r' && e + 1 < n && text.at(e + 1) == u'\n' ? e + 2 : e + 1) : e;
    return p;
}

} // namespace

TextEngine::TextEngine(AttributedText storage) : m_shaped(std::make_unique<Shaped>())
{
    m_shaped->storage = std::move(storage);
    const QString& text = m_shaped->storage.text();
    const qsizetype n = text.size();
    // Paragraphs are found here and shaped as the layout reaches them.
    for (qsizetype at = 0; at < n;) {
        m_shaped->paragraphs.push_back(paragraphAt(text, at));
        at = m_shaped->paragraphs.back().next;
    }
    // Text that ends with a paragraph separator ends with an empty line, as it shows
    // while typing.
    if (n > 0 && isParagraphSeparator(text.at(n - 1))) {
        Paragraph p;
        p.start = p.end = p.next = n;
        m_shaped->paragraphs.push_back(std::move(p));
    }
}

TextEngine::~TextEngine() = default;

const AttributedText& TextEngine::storage() const { return m_shaped->storage; }

std::vector<double> TextEngine::advances(qsizetype start, qsizetype end) const
{
    Shaped& s = *m_shaped;
    start = std::clamp<qsizetype>(start, 0, s.storage.text().size());
    end = std::clamp<qsizetype>(end, start, s.storage.text().size());
    std::vector<double> result(std::size_t(end - start), 0);
    auto p = std::partition_point(s.paragraphs.begin(), s.paragraphs.end(),
                                  [&](const Paragraph& q) { return q.next <= start; });
    for (; p != s.paragraphs.end() && p->start < end; ++p) {
        const qsizetype from = std::max(start, p->start);
        const qsizetype to = std::min(end, p->end);
        while (!p->started || p->shaped < to)
            s.extend(*p);
        for (qsizetype i = from; i < to; ++i)
            result[std::size_t(i - start)] =
                p->prefix[std::size_t(i + 1 - p->start)] - p->prefix[std::size_t(i - p->start)];
    }
    return result;
}

void TextEngine::replace(AttributedText storage, qsizetype start, qsizetype removed, qsizetype)
{
    Shaped& s = *m_shaped;
    std::vector<Paragraph>& list = s.paragraphs;
    const qsizetype oldLength = s.storage.text().size();
    start = std::clamp<qsizetype>(start, 0, oldLength);
    const qsizetype oldEnd = std::clamp<qsizetype>(start + std::max<qsizetype>(removed, 0), start, oldLength);
    s.storage = std::move(storage);
    const QString& text = s.storage.text();
    const qsizetype n = text.size();
    const qsizetype delta = n - oldLength;

    // The paragraphs touched: from the one holding the start (the one before too when a
    // CR before the start may pair with an inserted LF) to the one holding the old end.
    std::size_t first =
        std::size_t(std::partition_point(list.begin(), list.end(), [&](const Paragraph& p) { return p.start <= start; })
                    - list.begin());
    first = first > 0 ? first - 1 : 0;
    if (first > 0 && start > 0 && start <= n && text.at(start - 1) == u'\r')
        --first;
    std::size_t last = std::size_t(
        std::partition_point(list.begin(), list.end(), [&](const Paragraph& p) { return p.start <= oldEnd; })
        - list.begin());
    // Paragraphs [first, last) are found again; those from `last` on keep their shaping.
    const qsizetype from = first < list.size() ? list[first].start : 0;
    s.changedFrom = std::min(s.changedFrom, from);
    bool kept = last < list.size();
    const qsizetype until = kept ? list[last].start + delta : n;
    std::vector<Paragraph> fresh;
    qsizetype at = from;
    while (at < n && (!kept || at < until)) {
        fresh.push_back(paragraphAt(text, at));
        at = fresh.back().next;
        if (kept && at > until) {
            // The split ran past the kept paragraphs' start: find them all again.
            kept = false;
            last = list.size();
        }
    }
    if (!kept && n > 0 && isParagraphSeparator(text.at(n - 1))) {
        Paragraph p;
        p.start = p.end = p.next = n;
        fresh.push_back(std::move(p));
    }
    if (delta != 0)
        for (std::size_t i = last; i < list.size(); ++i) {
            Paragraph& p = list[i];
            p.start += delta;
            p.end += delta;
            p.next += delta;
            p.shaped += delta;
            for (ShapedGlyph& g : p.glyphs)
                g.cluster += delta;
            for (Item& item : p.items) {
                item.start += delta;
                item.end += delta;
            }
            for (qsizetype& b : p.breaks)
                b += delta;
        }
    list.erase(list.begin() + qsizetype(first), list.begin() + qsizetype(std::min(last, list.size())));
    list.insert(list.begin() + qsizetype(first), std::make_move_iterator(fresh.begin()),
                std::make_move_iterator(fresh.end()));
}

namespace detail {

QString hyphenationFile(const QString& language)
{
    Dictionaries& d = dictionaries();
    std::lock_guard lock(d.mutex);
    return resolveHyphenationFile(language);
}

std::size_t loadedHyphenationDictionaries()
{
    hyphenDictionary(QString()); // the default is always there once anything hyphenates
    Dictionaries& d = dictionaries();
    std::lock_guard lock(d.mutex);
    return d.byFile.size();
}

QString lineBreakerLocale(const QString& language)
{
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray tag = language.toLatin1();
    const icu::Locale locale = icu::Locale::forLanguageTag(tag.constData(), status);
    if (U_FAILURE(status) || locale.isBogus())
        return QString();
    QString key = QString::fromLatin1(locale.getLanguage());
    if (*locale.getScript())
        key += u'_' + QString::fromLatin1(locale.getScript());
    if (*locale.getCountry())
        key += u'_' + QString::fromLatin1(locale.getCountry());
    char lb[32] = {};
    UErrorCode ks = U_ZERO_ERROR;
    const int32_t len = locale.getKeywordValue("lb", lb, int32_t(sizeof(lb)), ks);
    if (U_SUCCESS(ks) && len > 0 && len < int32_t(sizeof(lb)))
        key += QStringLiteral("@lb=") + QString::fromLatin1(lb, len);
    return key;
}

std::size_t lineBreakersOnThisThread() { return threadLineBreakers().size(); }

std::vector<std::pair<qsizetype, bool>> lineBreaks(const QString& text, const QString& language,
                                                   bool hangulWordPriority)
{
    std::vector<std::pair<qsizetype, bool>> result;
    const qsizetype n = text.size();
    const UChar* chars = reinterpret_cast<const UChar*>(text.utf16());
    if (icu::BreakIterator* breaker = n > 0 ? lineBreaker(language) : nullptr) {
        UText ut = UTEXT_INITIALIZER;
        UErrorCode e = U_ZERO_ERROR;
        utext_openUChars(&ut, chars, int32_t(std::min<qsizetype>(n, INT32_MAX)), &e);
        breaker->setText(&ut, e);
        for (int32_t w = breaker->following(0); w != icu::BreakIterator::DONE; w = breaker->next()) {
            const qsizetype bp = w;
            const bool hard = breaker->getRuleStatus() >= UBRK_LINE_HARD && bp < n;
            if (hangulWordPriority && bp > 0 && bp < n && !hard) {
                qsizetype units = 1;
                const qsizetype beforeAt = bp > 1 && QChar::isLowSurrogate(chars[bp - 1]) ? bp - 2 : bp - 1;
                if (isHangul(codePointAt(text, beforeAt, n, &units)) && isHangul(codePointAt(text, bp, n, &units)))
                    continue;
            }
            result.emplace_back(bp, hard || bp == n);
        }
        utext_close(&ut);
        breaker->setText(icu::UnicodeString());
    }
    if (result.empty() || result.back().first != n)
        result.emplace_back(n, true);
    return result;
}

std::vector<quint8> bidiLevels(const char16_t* text, qsizetype length, bool rightToLeft)
{
    const UBiDiLevel paragraph = rightToLeft ? 1 : 0;
    std::vector<quint8> levels(std::size_t(std::max<qsizetype>(length, 0)), paragraph);
    if (length <= 0 || length > INT32_MAX)
        return levels;
    UErrorCode status = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_openSized(int32_t(length), 0, &status);
    if (U_SUCCESS(status)) {
        ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text), int32_t(length), paragraph, nullptr, &status);
        if (U_SUCCESS(status)) {
            const UBiDiLevel* l = ubidi_getLevels(bidi, &status);
            if (U_SUCCESS(status) && l)
                levels.assign(l, l + length);
        }
    }
    ubidi_close(bidi);
    return levels;
}

std::vector<qsizetype> hyphenationPoints(const QString& text, qsizetype start, qsizetype end, const QString& language)
{
    start = std::clamp<qsizetype>(start, 0, text.size());
    end = std::clamp<qsizetype>(end, start, text.size());
    return hyphenPositions(text, start, end, language);
}

} // namespace detail

namespace {

// Free horizontal intervals of a line band in a container, between two limits.
std::vector<std::pair<double, double>> freeIntervals(const TextContainer& c, double top, double bottom, double left,
                                                     double right)
{
    std::vector<std::pair<double, double>> free{{left, right}};
    for (const QRectF& r : c.exclusions) {
        if (!(r.top() < bottom - epsilon && r.bottom() > top + epsilon))
            continue;
        std::vector<std::pair<double, double>> next;
        for (const auto& [a, b] : free) {
            if (r.right() <= a || r.left() >= b) {
                next.emplace_back(a, b);
                continue;
            }
            if (r.left() > a)
                next.emplace_back(a, r.left());
            if (r.right() < b)
                next.emplace_back(r.right(), b);
        }
        free = std::move(next);
    }
    std::erase_if(free, [](const auto& i) { return i.second - i.first < 1; });
    return free;
}

} // namespace

TextLayoutData TextEngine::layout(std::vector<TextContainer> containers) const
{
    Shaped& s = *m_shaped;
    TextLayoutData data;
    data.storage = s.storage;
    data.containers = std::move(containers);
    const QString& text = s.storage.text();

    // Hyphen glyphs are shaped lazily per font.
    std::map<int, std::pair<quint32, double>> hyphens;
    auto hyphenGlyph = [&](int fontIndex) {
        auto it = hyphens.find(fontIndex);
        if (it != hyphens.end())
            return it->second;
        const Font& font = s.fonts[std::size_t(fontIndex)];
        std::pair<quint32, double> result{0, 0};
        if (detail::LoadedFace* face = detail::loadedFace(font)) {
            hb_codepoint_t g = 0;
            if (!hb_font_get_nominal_glyph(face->hb, 0x2010, &g) || !g)
                hb_font_get_nominal_glyph(face->hb, u'-', &g);
            result = {g, hb_font_get_glyph_h_advance(face->hb, g) * font.size / face->upem};
        }
        hyphens.emplace(fontIndex, result);
        return result;
    };

    std::size_t ci = 0;
    double y = 0;
    bool overset = data.containers.empty();
    for (TextContainer& c : data.containers) {
        c.start = c.end = 0;
        c.firstGlyph = c.glyphCount = 0;
        c.usedHeight = 0;
    }
    std::size_t firstParagraph = 0;
    if (const auto from = s.resume(data))
        std::tie(firstParagraph, ci, y) = *from;

    for (std::size_t pi = firstParagraph; pi < s.paragraphs.size() && !overset; ++pi) {
        Paragraph& p = s.paragraphs[pi];
        if (!p.started)
            s.extend(p);
        const ParagraphStyle& style = s.storage.at(p.start).paragraph;
        const double lineHeight = std::max(style.maximumLineHeight, 1.0);
        if (pi > 0)
            y += style.paragraphSpacingBefore;
        qsizetype pos = p.start;
        bool firstLine = true;
        while (!overset && (pos < p.end || (firstLine && p.start == p.end))) {
            // Find a band with room.
            std::vector<std::pair<double, double>> intervals;
            for (;;) {
                if (ci >= data.containers.size()) {
                    overset = true;
                    break;
                }
                const TextContainer& c = data.containers[ci];
                if (y + lineHeight > c.size.height() + epsilon) {
                    ++ci;
                    y = 0;
                    continue;
                }
                const double width = c.size.width();
                const double lead = firstLine ? style.firstLineHeadIndent : style.headIndent;
                const double tail = style.tailIndent <= 0 ? width + style.tailIndent : style.tailIndent;
                const double left = style.rightToLeft ? width - tail : lead;
                const double right = style.rightToLeft ? width - lead : tail;
                intervals = freeIntervals(c, y, y + lineHeight, left, right);
                if (!intervals.empty())
                    break;
                // Skip past the lowest exclusion that blocks this band.
                double next = y + lineHeight;
                for (const QRectF& r : c.exclusions)
                    if (r.top() < y + lineHeight && r.bottom() > y + epsilon)
                        next = std::min(next, r.bottom());
                y = std::max(next, y + 1);
            }
            if (overset)
                break;
            if (style.rightToLeft)
                std::reverse(intervals.begin(), intervals.end());
            TextContainer& container = data.containers[ci];
            if (container.glyphCount == 0 && container.start == container.end) {
                container.start = pos;
                container.firstGlyph = int(data.glyphs.size());
            }

            for (const auto& [fragLeft, fragRight] : intervals) {
                if (pos >= p.end && !(firstLine && p.start == p.end))
                    break;
                const double available = fragRight - fragLeft;
                auto widthOf = [&](qsizetype from, qsizetype to) {
                    qsizetype e = to;
                    while (e > from && isTrailingSpace(text.at(e - 1)))
                        --e;
                    return p.prefix[std::size_t(e - p.start)] - p.prefix[std::size_t(from - p.start)];
                };
                // Greedy choice of the line end. The paragraph is shaped further only
                // while every known break still fits.
                qsizetype lineEnd = -1;
                bool forced = false;
                bool hyphenated = false;
                std::size_t bi =
                    std::size_t(std::upper_bound(p.breaks.begin(), p.breaks.end(), pos) - p.breaks.begin());
                qsizetype overflow = -1;
                bool wordEndKnown = true;
                for (;;) {
                    for (; bi < p.breaks.size(); ++bi) {
                        const qsizetype at = p.breaks[bi];
                        // A break after a soft hyphen shows a hyphen, which has to fit too.
                        const double shy =
                            at < p.end && text.at(at - 1) == QChar(0x00AD)
                                ? hyphenGlyph(std::max(p.fontAt[std::size_t(at - 1 - p.start)], 0)).second
                                : 0;
                        if (widthOf(pos, at) + shy <= available + epsilon) {
                            lineEnd = at;
                            if (p.mandatory[bi]) {
                                forced = true;
                                break;
                            }
                        } else {
                            overflow = at;
                            break;
                        }
                    }
                    if (overflow >= 0 || forced || p.complete())
                        break;
                    if (widthOf(pos, p.shaped) > available + epsilon) {
                        // Inside a word that goes on past the shaped text.
                        overflow = p.shaped;
                        wordEndKnown = false;
                        break;
                    }
                    s.extend(p);
                }
                if (overflow >= 0 && wordEndKnown && style.hyphenationFactor > 0) {
                    const qsizetype wordStart = lineEnd >= 0 ? lineEnd : pos;
                    const std::vector<qsizetype> cuts =
                        hyphenPositions(text, wordStart, overflow, s.storage.at(wordStart).language);
                    for (auto h = cuts.rbegin(); h != cuts.rend(); ++h) {
                        // The hyphen takes the font of the character before it.
                        const int fi = std::max(p.fontAt[std::size_t(*h - 1 - p.start)], 0);
                        if (widthOf(pos, *h) + hyphenGlyph(fi).second <= available + epsilon) {
                            lineEnd = *h;
                            hyphenated = true;
                            forced = false;
                            break;
                        }
                    }
                }
                if (lineEnd < 0 || lineEnd <= pos) {
                    if (p.start == p.end) {
                        lineEnd = p.end;
                    } else {
                        // Nothing fits: break inside the word at the last cluster start that
                        // fits, and at least after one cluster; the search stops at the
                        // first one that does not fit.
                        const qsizetype limit = overflow >= 0 ? overflow : p.shaped;
                        qsizetype e = -1;
                        for (qsizetype k = pos + 1; k <= limit; ++k) {
                            const std::size_t r = std::size_t(k - p.start);
                            if (k < limit && p.prefix[r] == p.prefix[r - 1] && p.fontAt[r] == p.fontAt[r - 1])
                                continue;
                            if (e >= 0 && widthOf(pos, k) > available + epsilon)
                                break;
                            e = k;
                        }
                        lineEnd = std::max(e, pos + 1);
                        if (lineEnd < p.end && text.at(lineEnd).isLowSurrogate())
                            ++lineEnd;
                    }
                }
                const bool lastOfParagraph = lineEnd >= p.end;
                if (!hyphenated && !lastOfParagraph && text.at(lineEnd - 1) == QChar(0x00AD))
                    hyphenated = true;

                // Visual order of the line's segments.
                qsizetype contentEnd = lineEnd;
                while (contentEnd > pos && isTrailingSpace(text.at(contentEnd - 1)))
                    --contentEnd;
                struct Segment {
                    const Item* item;
                    qsizetype start, end;
                };
                std::vector<Segment> segments;
                std::vector<UBiDiLevel> segmentLevels;
                const auto firstItem = std::partition_point(p.items.begin(), p.items.end(),
                                                            [&](const Item& item) { return item.end <= pos; });
                for (auto item = firstItem; item != p.items.end() && item->start < contentEnd; ++item) {
                    const qsizetype a = std::max(item->start, pos);
                    const qsizetype e = std::min(item->end, contentEnd);
                    if (a < e) {
                        segments.push_back({&*item, a, e});
                        segmentLevels.push_back(item->level);
                    }
                }
                std::vector<int32_t> order(segments.size());
                if (!segments.empty())
                    ubidi_reorderVisual(segmentLevels.data(), int32_t(segments.size()), order.data());

                LayoutLine line;
                line.container = int(ci);
                line.start = pos;
                line.end = lastOfParagraph ? p.next : lineEnd;
                line.hyphenated = hyphenated;
                line.firstGlyph = int(data.glyphs.size());
                double x = 0;
                double descent = 0;
                auto place = [&](quint32 glyph, int font, QPointF offset, double advance, qsizetype character,
                                 UBiDiLevel level) {
                    // Tabs advance to the next default tab stop, every 28 pt from the
                    // container's edge.
                    if (text.at(character) == u'\t')
                        advance = (std::floor((fragLeft + x) / tabInterval + epsilon) + 1) * tabInterval - fragLeft - x;
                    LayoutGlyph g;
                    g.glyph = glyph;
                    g.font = font;
                    g.position = QPointF(x + offset.x(), -offset.y());
                    g.advance = advance;
                    g.character = character;
                    g.level = level;
                    data.glyphs.push_back(g);
                    x += advance;
                    descent = std::max(descent, s.descents[std::size_t(font)]);
                };
                std::optional<std::pair<int, qsizetype>> hyphenAt;
                if (hyphenated) {
                    hyphenAt = std::make_pair(std::max(p.fontAt[std::size_t(lineEnd - 1 - p.start)], 0), lineEnd - 1);
                }
                // The hyphen follows the character it comes after in that character's
                // direction: after its segment when left-to-right, before it otherwise.
                const Segment* hyphenSegment = nullptr;
                if (hyphenAt)
                    for (const Segment& seg : segments)
                        if (seg.start <= hyphenAt->second && hyphenAt->second < seg.end)
                            hyphenSegment = &seg;
                const bool hyphenRightToLeft = hyphenSegment ? (hyphenSegment->item->level & 1) != 0
                                                             : style.rightToLeft;
                auto placeHyphen = [&] {
                    const auto [g, adv] = hyphenGlyph(hyphenAt->first);
                    place(g, hyphenAt->first, {}, adv, hyphenAt->second,
                          hyphenSegment ? hyphenSegment->item->level : UBiDiLevel(style.rightToLeft ? 1 : 0));
                };
                if (hyphenAt && !hyphenSegment && hyphenRightToLeft)
                    placeHyphen();
                for (int32_t vi : order) {
                    const Segment& seg = segments[std::size_t(vi)];
                    if (&seg == hyphenSegment && hyphenRightToLeft)
                        placeHyphen();
                    // Clusters rise through a left-to-right item and fall through a
                    // right-to-left one, so the segment's glyphs are one stretch.
                    const auto first = p.glyphs.begin() + seg.item->firstGlyph;
                    const auto last = p.glyphs.begin() + seg.item->glyphEnd;
                    const bool rtl = seg.item->level & 1;
                    auto from = std::partition_point(first, last, [&](const ShapedGlyph& g) {
                        return rtl ? g.cluster >= seg.end : g.cluster < seg.start;
                    });
                    auto to = std::partition_point(from, last, [&](const ShapedGlyph& g) {
                        return rtl ? g.cluster >= seg.start : g.cluster < seg.end;
                    });
                    for (auto it = from; it != to; ++it)
                        place(it->glyph, it->font, it->offset, it->advance, it->cluster, seg.item->level);
                    if (&seg == hyphenSegment && !hyphenRightToLeft)
                        placeHyphen();
                }
                if (hyphenAt && !hyphenSegment && !hyphenRightToLeft)
                    placeHyphen();
                line.glyphCount = int(data.glyphs.size()) - line.firstGlyph;
                if (descent == 0 && !s.fonts.empty())
                    descent = s.storage.at(pos).font.descent();

                // Alignment and justification.
                const double used = x;
                const double extra = available - used;
                TextAlignment align = style.alignment;
                if (align == TextAlignment::natural)
                    align = style.rightToLeft ? TextAlignment::right : TextAlignment::left;
                double shift = 0;
                if (align == TextAlignment::right)
                    shift = extra;
                else if (align == TextAlignment::center)
                    shift = extra / 2;
                else if (align == TextAlignment::justified && style.rightToLeft)
                    shift = extra;
                if (align == TextAlignment::justified && !lastOfParagraph && !forced && extra > 0) {
                    int spaces = 0;
                    for (int gi = line.firstGlyph; gi < line.firstGlyph + line.glyphCount; ++gi) {
                        const QChar c = text.at(data.glyphs[std::size_t(gi)].character);
                        spaces += (c == u' ' || c == QChar(0x3000)) ? 1 : 0;
                    }
                    if (spaces > 0) {
                        shift = 0;
                        const double each = extra / spaces;
                        double add = 0;
                        for (int gi = line.firstGlyph; gi < line.firstGlyph + line.glyphCount; ++gi) {
                            LayoutGlyph& g = data.glyphs[std::size_t(gi)];
                            g.position.rx() += add;
                            const QChar c = text.at(g.character);
                            if (c == u' ' || c == QChar(0x3000)) {
                                g.advance += each;
                                add += each;
                            }
                        }
                    }
                }
                line.fragment = QRectF(fragLeft, y, available, lineHeight);
                line.baseline = y + lineHeight - descent;
                for (int gi = line.firstGlyph; gi < line.firstGlyph + line.glyphCount; ++gi) {
                    LayoutGlyph& g = data.glyphs[std::size_t(gi)];
                    g.position += QPointF(fragLeft + shift, line.baseline - s.storage.at(g.character).baselineOffset);
                }
                data.lines.push_back(line);
                container.end = line.end;
                container.glyphCount = int(data.glyphs.size()) - container.firstGlyph;
                container.usedHeight = std::max(container.usedHeight, y + lineHeight);
                pos = lastOfParagraph ? p.end : lineEnd;
                firstLine = false;
                if (lastOfParagraph)
                    break;
            }
            if (!overset)
                y += lineHeight;
        }
        if (!overset)
            y += style.paragraphSpacing;
    }
    data.fonts = s.fonts;
    // Containers that hold nothing sit at the point where the text stopped.
    int glyphEnd = 0;
    qsizetype characterEnd = 0;
    for (TextContainer& c : data.containers) {
        if (c.glyphCount == 0 && c.start == c.end) {
            c.firstGlyph = glyphEnd;
            c.start = c.end = characterEnd;
        } else {
            glyphEnd = c.firstGlyph + c.glyphCount;
            characterEnd = c.end;
        }
    }
    return data;
}

std::shared_ptr<const TextLayoutData> TextEngine::sharedLayout(std::vector<TextContainer> containers) const
{
    auto data = std::make_shared<const TextLayoutData>(layout(std::move(containers)));
    m_shaped->last = data;
    m_shaped->changedFrom = std::numeric_limits<qsizetype>::max();
    return data;
}

std::optional<std::tuple<std::size_t, std::size_t, double>> TextEngine::Shaped::resume(TextLayoutData& data) const
{
    if (!last || changedFrom <= 0 || last->containers.size() != data.containers.size())
        return std::nullopt;
    for (std::size_t i = 0; i < data.containers.size(); ++i)
        if (last->containers[i].size != data.containers[i].size
            || last->containers[i].exclusions != data.containers[i].exclusions)
            return std::nullopt;
    const qsizetype from = std::min(changedFrom, storage.text().size());
    // The paragraph the change begins in, and the last line before it, which has to end
    // that paragraph's predecessor.
    const std::size_t k = std::size_t(
        std::partition_point(paragraphs.begin(), paragraphs.end(), [&](const Paragraph& p) { return p.start < from; })
        - paragraphs.begin());
    if (k == 0 || (k < paragraphs.size() && paragraphs[k].start != from))
        return std::nullopt;
    const auto kept = std::partition_point(last->lines.begin(), last->lines.end(),
                                           [&](const LayoutLine& l) { return l.start < paragraphs[k - 1].next; });
    if (kept == last->lines.begin() || std::prev(kept)->end != paragraphs[k - 1].next)
        return std::nullopt;
    const LayoutLine& end = *std::prev(kept);
    data.lines.assign(last->lines.begin(), kept);
    data.glyphs.assign(last->glyphs.begin(), last->glyphs.begin() + end.firstGlyph + end.glyphCount);
    const std::size_t ci = std::size_t(end.container);
    for (std::size_t i = 0; i < ci; ++i)
        data.containers[i] = last->containers[i];
    TextContainer& c = data.containers[ci];
    c.start = last->containers[ci].start;
    c.firstGlyph = last->containers[ci].firstGlyph;
    c.end = end.end;
    c.glyphCount = end.firstGlyph + end.glyphCount - c.firstGlyph;
    c.usedHeight = 0;
    for (const LayoutLine& l : data.lines)
        if (l.container == end.container)
            c.usedHeight = std::max(c.usedHeight, l.fragment.bottom());
    const double y = end.fragment.bottom() + storage.at(paragraphs[k - 1].start).paragraph.paragraphSpacing;
    return std::make_tuple(k, ci, y);
}

// ---------------------------------------------------------------------------------
// Layouts of nodes

namespace Typography {

GlyphRange Layout::glyphs() const
{
    if (columns.empty() || !data)
        return {};
    GlyphRange range;
    range.location = data->containers[std::size_t(columns.front().container)].firstGlyph;
    for (const Column& c : columns)
        range.length += data->containers[std::size_t(c.container)].glyphCount;
    return range;
}

qsizetype Layout::characterEnd() const
{
    if (columns.empty() || !data)
        return 0;
    qsizetype end = 0;
    for (const Column& c : columns) {
        end = std::max(end, data->containers[std::size_t(c.container)].end);
    }
    return end;
}

bool Layout::overset() const { return data && characterEnd() < data->storage.text().size(); }

void Layout::useEditorPlan(const QJsonObject& node)
{
    auto plan = std::make_shared<EditorPlan>();
    plan->story = node;
    for (std::size_t i = 0; i < columns.size(); ++i)
        plan->columns.emplace(columns[i].container, int(i));
    editorPlan = std::move(plan);
}

namespace {

QJsonArray objectArray(const QJsonObject& node, QStringView key)
{
    const QJsonValue v = node.value(key);
    if (!v.isArray())
        return {};
    const QJsonArray a = v.toArray();
    for (const QJsonValue& e : a)
        if (!e.isObject())
            return {};
    return a;
}

const QSet<QString>& layoutKeys()
{
    static const QSet<QString> keys = [] {
        QSet<QString> k = Typography::keySet();
        k.unite(TextFlow::frameKeys());
        for (const char* extra : {"width", "height", "_textFrames", "_textFrameIndex", "_textWrap"})
            k.insert(QString::fromLatin1(extra));
        return k;
    }();
    return keys;
}

} // namespace

namespace {

// A 128-bit digest fed in pieces: two chained hashes of the process's random seed,
// which hardware runs at memory speed, so keying a long story costs little and no one
// can make two stories collide ahead of time.
struct Digest {
    std::size_t a = QHashSeed::globalSeed();
    std::size_t b = ~std::size_t(QHashSeed::globalSeed()) * 0x9E3779B97F4A7C15ull;

    void add(const void* data, std::size_t size)
    {
        a = qHashBits(data, size, a);
        b = qHashBits(data, size, b ^ a);
    }
    void tagged(char tag, qint64 size)
    {
        const struct {
            qint64 size;
            char tag;
        } word{size, tag};
        add(&word.size, sizeof word.size);
        add(&word.tag, 1);
    }
    void string(const QString& s)
    {
        tagged('s', s.size());
        add(s.utf16(), std::size_t(s.size()) * sizeof(char16_t));
    }
    QByteArray result() const
    {
        QByteArray out(sizeof a + sizeof b, Qt::Uninitialized);
        std::memcpy(out.data(), &a, sizeof a);
        std::memcpy(out.data() + sizeof a, &b, sizeof b);
        return out;
    }
};

// Feeds a JSON value without writing it out as JSON: strings go in as they are stored,
// each value behind a tag and a length so that no two values feed alike.
void feed(Digest& digest, const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null: digest.tagged('n', 0); break;
    case QJsonValue::Bool: digest.tagged(value.toBool() ? 't' : 'f', 0); break;
    case QJsonValue::Double: {
        const double d = value.toDouble();
        digest.tagged('d', 0);
        digest.add(&d, sizeof d);
        break;
    }
    case QJsonValue::String: digest.string(value.toString()); break;
    case QJsonValue::Array: {
        const QJsonArray a = value.toArray();
        digest.tagged('a', a.size());
        for (const QJsonValue& e : a)
            feed(digest, e);
        break;
    }
    case QJsonValue::Object: {
        const QJsonObject o = value.toObject();
        digest.tagged('o', o.size());
        for (auto it = o.begin(); it != o.end(); ++it) {
            digest.string(it.key());
            feed(digest, it.value());
        }
        break;
    }
    default: digest.tagged('u', 0); break;
    }
}

} // namespace

QByteArray layoutKey(const QJsonObject& node)
{
    // A digest, not the values themselves: a long story would otherwise be written out
    // (and kept in the cache) for every lookup.
    Digest digest;
    for (auto it = node.begin(); it != node.end(); ++it)
        if (layoutKeys().contains(it.key())) {
            digest.string(it.key());
            feed(digest, it.value());
        }
    return digest.result();
}

namespace {

// A story laid out through all of its frames: the layout, and each frame's columns as
// containers of it with their rectangles in the frame.
struct StoryLayout {
    QJsonArray frames;
    std::shared_ptr<const TextLayoutData> data;
    std::vector<std::vector<std::pair<int, QRectF>>> frameColumns;
};

StoryLayout layStory(const QJsonArray& frames, const std::shared_ptr<TextEngine>& given)
{
    StoryLayout story;
    story.frames = frames;
    const std::shared_ptr<TextEngine> engine =
        given ? given : std::make_shared<TextEngine>(attributed(frames.at(0).toObject()));
    std::vector<TextContainer> containers;
    for (const QJsonValue& f : frames) {
        const QJsonObject frame = f.toObject();
        const QJsonArray wrap = objectArray(frame, u"_textWrap");
        std::vector<std::pair<int, QRectF>> list;
        for (const QRectF& r : TextFlow::columns(frame)) {
            TextContainer c;
            c.size = r.size();
            c.exclusions = TextFlow::exclusions(wrap, r);
            list.emplace_back(int(containers.size()), r);
            containers.push_back(c);
        }
        story.frameColumns.push_back(std::move(list));
    }
    std::shared_ptr<const TextLayoutData> data = engine->sharedLayout(containers);
    const qsizetype textLength = data->storage.text().size();

    // Column balancing, frame by frame: the smallest common height that keeps the rest
    // of the story in the frame's last column.
    for (qsizetype fi = 0; fi < frames.size(); ++fi) {
        const QJsonObject frame = frames.at(fi).toObject();
        const auto& cols = story.frameColumns[std::size_t(fi)];
        if (!flag(frame, u"textBalanceColumns") || cols.size() < 2 || !objectArray(frame, u"_textWrap").isEmpty())
            continue;
        // The rest of the story fits in this frame when one of its columns ends the text.
        auto endsInLast = [&](const TextLayoutData& d) {
            for (const auto& [idx, r] : cols) {
                const TextContainer& c = d.containers[std::size_t(idx)];
                if (c.end == textLength && (c.glyphCount > 0 || c.end > c.start))
                    return true;
            }
            return false;
        };
        if (!endsInLast(*data))
            continue;
        double hi = cols.back().second.height();
        double lo = 1;
        for (int round = 0; round < 12; ++round) {
            const double mid = (hi + lo) * 0.5;
            for (const auto& [idx, r] : cols)
                containers[std::size_t(idx)].size = QSizeF(r.width(), mid);
            if (endsInLast(engine->layout(containers)))
                hi = mid;
            else
                lo = mid;
        }
        for (const auto& [idx, r] : cols)
            containers[std::size_t(idx)].size = QSizeF(r.width(), hi);
        data = engine->sharedLayout(containers);
    }
    story.data = std::move(data);
    return story;
}

// The story's layout as frame `index` shows it: its columns, placed by its vertical
// alignment.
Layout frameLayout(const StoryLayout& story, qsizetype index)
{
    Layout layout;
    layout.data = story.data;
    const QJsonObject selected = story.frames.at(index).toObject();
    const QString vertical = text(selected, u"textVerticalAlign");
    for (const auto& [idx, r] : story.frameColumns[std::size_t(index)]) {
        const TextContainer& c = layout.data->containers[std::size_t(idx)];
        double offset = 0;
        if (c.exclusions.empty()) {
            if (vertical == u"center")
                offset = (r.height() - c.usedHeight) * 0.5;
            else if (vertical == u"bottom")
                offset = r.height() - c.usedHeight;
        }
        layout.columns.push_back({idx, QPointF(r.left(), r.top() + std::max(offset, 0.0))});
    }
    return layout;
}

// The frame a node shows of its frame list: "_textFrameIndex", held to the list.
qsizetype frameIndex(const QJsonObject& node, qsizetype frames)
{
    const double rawIndex = number(node, u"_textFrameIndex", 0);
    return std::isfinite(rawIndex) && rawIndex > 0 ? qsizetype(std::min(std::trunc(rawIndex), double(frames - 1))) : 0;
}

// A decorated node's frame list and its digest, worked out once per list: empty when the
// node has none (it is then a story of its own).
struct FrameList {
    QJsonArray frames;
    QByteArray key;
};

FrameList frameList(const QJsonObject& node)
{
    const QJsonValue value = node.value(u"_textFrames");
    if (!value.isArray())
        return {};
    thread_local StoryFramesMemo<FrameList> lists;
    return lists.of(value.toArray(), [](const QJsonArray& frames) {
        if (!isFrameList(frames))
            return FrameList{};
        Digest digest;
        feed(digest, frames);
        return FrameList{frames, digest.result()};
    });
}

} // namespace

Layout buildLayout(const QJsonObject& node) { return buildLayout(node, nullptr); }

Layout buildLayout(const QJsonObject& node, const std::shared_ptr<TextEngine>& given)
{
    QJsonArray frames = objectArray(node, u"_textFrames");
    if (frames.isEmpty())
        frames = QJsonArray{node};
    return frameLayout(layStory(frames, given), frameIndex(node, frames.size()));
}

Layout layout(const QJsonObject& node, bool editable)
{
    if (editable) {
        Layout built = buildLayout(node);
        built.useEditorPlan(node);
        return built;
    }
    // Layouts of frames by their story and index, and the stories they were taken from:
    // the frames of a story share one layout of it, made once.
    struct Cache {
        std::list<std::pair<QByteArray, Layout>> entries; // most recent first
        QHash<QByteArray, std::list<std::pair<QByteArray, Layout>>::iterator> index;
    };
    thread_local Cache cache;
    thread_local std::list<std::pair<QByteArray, std::shared_ptr<const StoryLayout>>> stories;
    const FrameList list = frameList(node);
    qsizetype at = 0;
    QByteArray key;
    if (list.key.isEmpty()) {
        key = layoutKey(node);
    } else {
        at = frameIndex(node, list.frames.size());
        key = list.key + QByteArray(reinterpret_cast<const char*>(&at), sizeof at);
    }
    const auto hit = cache.index.constFind(key);
    if (hit != cache.index.constEnd()) {
        cache.entries.splice(cache.entries.begin(), cache.entries, *hit);
        return cache.entries.front().second;
    }
    Layout built;
    if (list.key.isEmpty()) {
        built = buildLayout(node);
    } else {
        auto story = std::find_if(stories.begin(), stories.end(), [&](const auto& s) { return s.first == list.key; });
        if (story == stories.end()) {
            stories.emplace_front(list.key, std::make_shared<const StoryLayout>(layStory(list.frames, nullptr)));
            if (stories.size() > 8)
                stories.pop_back();
        } else {
            stories.splice(stories.begin(), stories, story);
        }
        built = frameLayout(*stories.front().second, at);
    }
    cache.entries.emplace_front(key, built);
    cache.index.insert(key, cache.entries.begin());
    if (cache.entries.size() > 96) {
        cache.index.remove(cache.entries.back().first);
        cache.entries.pop_back();
    }
    return built;
}

QByteArray shownDigest(const QJsonObject& node)
{
    // As draw() chooses: the frame's story-lines plan, else its columns of our layout.
    Digest digest;
    if (const std::optional<QJsonObject> plan = StoryLines::frame(node)) {
        digest.tagged('p', 0);
        feed(digest, *plan);
        return digest.result();
    }
    const Layout l = layout(node);
    digest.tagged('l', qint64(l.columns.size()));
    const auto number = [&](double v) { digest.add(&v, sizeof v); };
    const auto colour = [&](const QColor& c) {
        const QRgba64 rgba = c.rgba64();
        digest.add(&rgba, sizeof rgba);
    };
    for (const GlyphRun& run : glyphRuns(l)) {
        const Font& f = run.font;
        digest.string(f.file);
        digest.tagged('f', f.index);
        number(f.size);
        number(f.shear);
        digest.tagged('e', qint64(f.features.size()));
        for (const FontFeature& feature : f.features) {
            digest.string(feature.tag);
            digest.tagged(feature.isSelector() ? 's' : 't', feature.type.value_or(-1));
            digest.tagged('v', feature.selector.value_or(-1));
            number(feature.value);
        }
        colour(run.colour);
        digest.tagged('g', qint64(run.glyphs.size()));
        digest.add(run.glyphs.data(), run.glyphs.size() * sizeof(quint32));
        for (const QPointF& p : run.positions) {
            number(p.x());
            number(p.y());
        }
    }
    for (const Decoration& d : decorations(l)) {
        digest.tagged('d', 0);
        for (double v : {d.rect.x(), d.rect.y(), d.rect.width(), d.rect.height()})
            number(v);
        colour(d.colour);
    }
    return digest.result();
}

} // namespace Typography
} // namespace brevant
