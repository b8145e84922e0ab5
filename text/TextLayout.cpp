#include "text/TextLayout.h"

#include "core/NodeAccess.h"
#include "text/FontEngine.h"
#include "text/TextFlow.h"
#include "text/Typography.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>

#include <hyphen.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <map>
#include <mutex>

namespace brevant {

namespace {

constexpr double epsilon = 1e-6;
constexpr double tabInterval = 28;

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

struct Paragraph {
    qsizetype start = 0; // content, separator excluded
    qsizetype end = 0;
    qsizetype next = 0;  // after the separator
    std::vector<ShapedGlyph> glyphs;
    std::vector<Item> items;
    std::vector<double> prefix;       // advance sums before each character (size end - start + 1)
    std::vector<int> fontAt;          // per character: the font of the cluster holding it
    std::vector<qsizetype> breaks;    // allowed break positions (absolute), ascending, end included
    std::vector<bool> mandatory;      // per break
};

bool isHangul(char32_t c)
{
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xA960 && c <= 0xA97F)
        || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xD7B0 && c <= 0xD7FF);
}

bool isTrailingSpace(QChar c)
{
    return c.isSpace() && c != QChar(0x00A0) && c != QChar(0x202F);
}

icu::BreakIterator* lineBreaker(const QString& language)
{
    thread_local std::map<QString, std::unique_ptr<icu::BreakIterator>> cache;
    auto it = cache.find(language);
    if (it == cache.end()) {
        UErrorCode status = U_ZERO_ERROR;
        const QByteArray tag = language.toLatin1();
        std::unique_ptr<icu::BreakIterator> bi(
            icu::BreakIterator::createLineInstance(icu::Locale::forLanguageTag(tag.constData(), status), status));
        if (U_FAILURE(status))
            bi.reset();
        it = cache.emplace(language, std::move(bi)).first;
    }
    return it->second.get();
}

// libhyphen dictionaries by language: "en-GB" tries hyph_en_GB then hyph_en; text
// without a language is hyphenated as American English. A loaded dictionary is only
// read by hyphenation, so one copy serves every thread for the life of the process.
HyphenDict* hyphenDictionary(const QString& language)
{
    static std::mutex mutex;
    static std::map<QString, HyphenDict*> cache;
    std::lock_guard lock(mutex);
    auto it = cache.find(language);
    if (it != cache.end())
        return it->second;
    QStringList candidates;
    QString tag = language.isEmpty() ? QStringLiteral("en_US") : language;
    tag.replace(u'-', u'_');
    candidates << tag << tag.section(u'_', 0, 0);
    HyphenDict* dict = nullptr;
    for (const QString& c : candidates) {
        const QString file = QStringLiteral(BREVANT_HYPHEN_DIR "/hyph_%1.dic").arg(c);
        if (QFile::exists(file)) {
            dict = hnj_hyphen_load(QFile::encodeName(file).constData());
            if (dict)
                break;
        }
    }
    cache.emplace(language, dict);
    return dict;
}

// Positions inside [start, end) of `text` before which a hyphen may break the word.
std::vector<qsizetype> hyphenPositions(const QString& text, qsizetype start, qsizetype end, const QString& language)
{
    // Only the letters of the word: leading and trailing punctuation stay whole.
    while (start < end && !text.at(start).isLetter())
        ++start;
    while (end > start && !text.at(end - 1).isLetter())
        --end;
    if (end - start < 5)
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
        char32_t c = text.at(i).unicode();
        qsizetype units = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < end) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            units = 2;
        }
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
                                             &pos, &cut, std::max(2, int(dict->lhmin)), std::max(3, int(dict->rhmin)), 0, 0);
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

} // namespace

struct TextEngine::Shaped {
    AttributedText storage;
    std::vector<Font> fonts;
    std::vector<double> descents;
    std::vector<Paragraph> paragraphs;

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
    void shapeParagraph(Paragraph& p);
};

void TextEngine::Shaped::shapeRun(Paragraph& p, qsizetype start, qsizetype end, UBiDiLevel level,
                                  hb_script_t script, const TextAttributes& attrs, const Font& font)
{
    Item item {start, end, level, int(p.glyphs.size()), int(p.glyphs.size())};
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
        hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.utf16()), int(text.size()),
                            unsigned(start), int(end - start));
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
            features.push_back({hb_tag_from_string(tag.constData(), 4),
                                uint32_t(std::clamp(f.value, 0.0, 65535.0)), HB_FEATURE_GLOBAL_START,
                                HB_FEATURE_GLOBAL_END});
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

// Shapes one run of uniform level, script and attributes; clusters the font has no
// glyph for are shaped again with the first font of the resolver's fallback list that
// covers them, and the font used is recorded with each glyph.
void TextEngine::Shaped::shapeItem(Paragraph& p, qsizetype start, qsizetype end, UBiDiLevel level, hb_script_t script)
{
    const TextAttributes& attrs = storage.at(start);
    const Font& primary = attrs.font;
    const std::size_t firstGlyph = p.glyphs.size();
    const std::size_t firstItem = p.items.size();
    shapeRun(p, start, end, level, script, attrs, primary);
    bool missing = false;
    for (std::size_t i = firstGlyph; i < p.glyphs.size(); ++i)
        missing = missing || p.glyphs[i].glyph == 0;
    if (!missing)
        return;

    // Cluster starts of this run, and the font each cluster needs.
    std::vector<qsizetype> clusters;
    std::vector<bool> notdef;
    for (std::size_t i = firstGlyph; i < p.glyphs.size(); ++i)
        clusters.push_back(p.glyphs[i].cluster);
    std::sort(clusters.begin(), clusters.end());
    clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
    std::vector<int> fontOf(std::size_t(end - start), -1);
    const QString& text = storage.text();
    for (std::size_t i = firstGlyph; i < p.glyphs.size(); ++i) {
        if (p.glyphs[i].glyph != 0)
            continue;
        const qsizetype c = p.glyphs[i].cluster;
        const auto at = std::upper_bound(clusters.begin(), clusters.end(), c);
        const qsizetype cEnd = at == clusters.end() ? end : *at;
        std::vector<char32_t> codePoints;
        bool emoji = false;
        for (qsizetype k = c; k < cEnd;) {
            char32_t cp = text.at(k).unicode();
            qsizetype units = 1;
            if (QChar::isHighSurrogate(cp) && k + 1 < cEnd) {
                cp = QChar::surrogateToUcs4(text.at(k), text.at(k + 1));
                units = 2;
            }
            emoji = emoji || cp == 0xFE0F || u_hasBinaryProperty(UChar32(cp), UCHAR_EMOJI_PRESENTATION);
            // Joiners and variation selectors do not choose the font.
            if (cp != 0x200D && cp != 0x200C && !(cp >= 0xFE00 && cp <= 0xFE0F) && !(cp >= 0xE0100 && cp <= 0xE01EF))
                codePoints.push_back(cp);
            k += units;
        }
        if (codePoints.empty())
            continue;
        std::optional<Font> fallback = Fonts::covering(primary, codePoints, emoji);
        if (!fallback && codePoints.size() > 1)
            fallback = Fonts::covering(primary, {codePoints.front()}, emoji);
        const int fi = fallback ? fontIndex(*fallback) : -1;
        for (qsizetype k = c; k < cEnd; ++k)
            fontOf[std::size_t(k - start)] = fi;
    }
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

void TextEngine::Shaped::shapeParagraph(Paragraph& p)
{
    const QString& text = storage.text();
    const qsizetype n = p.end - p.start;
    p.prefix.assign(std::size_t(n) + 1, 0);
    if (n == 0) {
        p.breaks.push_back(p.end);
        p.mandatory.push_back(true);
        return;
    }
    const ParagraphStyle& style = storage.at(p.start).paragraph;
    const UChar* chars = reinterpret_cast<const UChar*>(text.utf16()) + p.start;

    // Bidi levels with the paragraph level fixed by the style.
    std::vector<UBiDiLevel> levels(std::size_t(n), style.rightToLeft ? 1 : 0);
    UErrorCode status = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_openSized(int32_t(n), 0, &status);
    if (U_SUCCESS(status)) {
        ubidi_setPara(bidi, chars, int32_t(n), style.rightToLeft ? 1 : 0, nullptr, &status);
        if (U_SUCCESS(status)) {
            const UBiDiLevel* l = ubidi_getLevels(bidi, &status);
            if (U_SUCCESS(status) && l)
                levels.assign(l, l + n);
        }
        ubidi_close(bidi);
    }

    // Scripts per character: common and inherited characters take the script around them.
    std::vector<UScriptCode> scripts(std::size_t(n), USCRIPT_COMMON);
    UScriptCode last = USCRIPT_COMMON;
    for (qsizetype i = 0; i < n;) {
        UChar32 c;
        const qsizetype at = i;
        int32_t idx = int32_t(i);
        U16_NEXT(chars, idx, int32_t(n), c);
        i = idx;
        UErrorCode e = U_ZERO_ERROR;
        UScriptCode s = uscript_getScript(c, &e);
        if (s == USCRIPT_COMMON || s == USCRIPT_INHERITED)
            s = last;
        else
            last = s;
        for (qsizetype k = at; k < i; ++k)
            scripts[std::size_t(k)] = s;
    }
    // Leading common characters take the first real script.
    {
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

    // Items: uniform level, script and attributes.
    const std::vector<AttributeRun>& runs = storage.runs();
    auto runEnd = [&](qsizetype at) {
        auto it = std::upper_bound(runs.begin(), runs.end(), at,
                                   [](qsizetype pos, const AttributeRun& r) { return pos < r.start; });
        --it;
        return it->start + it->length;
    };
    qsizetype itemStart = 0;
    qsizetype attrEnd = runEnd(p.start) - p.start;
    for (qsizetype i = 1; i <= n; ++i) {
        const bool split = i == n || levels[std::size_t(i)] != levels[std::size_t(itemStart)]
            || scripts[std::size_t(i)] != scripts[std::size_t(itemStart)] || i >= attrEnd;
        if (!split)
            continue;
        // Never split a surrogate pair.
        if (i < n && QChar::isLowSurrogate(chars[i]))
            continue;
        shapeItem(p, p.start + itemStart, p.start + i, levels[std::size_t(itemStart)],
                  scriptOf(scripts[std::size_t(itemStart)]));
        itemStart = i;
        if (i < n && i >= attrEnd)
            attrEnd = runEnd(p.start + i) - p.start;
    }

    p.fontAt.assign(std::size_t(n), -1);
    for (const ShapedGlyph& g : p.glyphs) {
        p.prefix[std::size_t(g.cluster - p.start) + 1] += g.advance;
        int& f = p.fontAt[std::size_t(g.cluster - p.start)];
        if (f < 0)
            f = g.font;
    }
    for (std::size_t i = 1; i < p.prefix.size(); ++i)
        p.prefix[i] += p.prefix[i - 1];
    // Characters inside a cluster take the font of the cluster's start; -1 remains only
    // before the first cluster, which never happens in shaped text.
    for (std::size_t i = 1; i < p.fontAt.size(); ++i)
        if (p.fontAt[i] < 0)
            p.fontAt[i] = p.fontAt[i - 1];

    // Line break opportunities.
    const TextAttributes& attrs = storage.at(p.start);
    icu::BreakIterator* breaker = lineBreaker(attrs.language);
    if (breaker) {
        UText ut = UTEXT_INITIALIZER;
        UErrorCode e = U_ZERO_ERROR;
        utext_openUChars(&ut, chars, int32_t(n), &e);
        breaker->setText(&ut, e);
        for (int32_t b = breaker->following(0); b != icu::BreakIterator::DONE; b = breaker->next()) {
            const bool hard = breaker->getRuleStatus() >= UBRK_LINE_HARD && b < n;
            if (style.hangulWordPriority && b > 0 && b < n && !hard) {
                const char32_t before = QChar::isLowSurrogate(chars[b - 1]) && b > 1
                    ? QChar::surrogateToUcs4(chars[b - 2], chars[b - 1]) : chars[b - 1];
                const char32_t after = QChar::isHighSurrogate(chars[b]) && b + 1 < n
                    ? QChar::surrogateToUcs4(chars[b], chars[b + 1]) : chars[b];
                if (isHangul(before) && isHangul(after))
                    continue;
            }
            p.breaks.push_back(p.start + b);
            p.mandatory.push_back(hard || b == n);
        }
        utext_close(&ut);
        breaker->setText(icu::UnicodeString());
    }
    if (p.breaks.empty() || p.breaks.back() != p.end) {
        p.breaks.push_back(p.end);
        p.mandatory.push_back(true);
    }
}

TextEngine::TextEngine(AttributedText storage)
    : m_shaped(std::make_unique<Shaped>())
{
    m_shaped->storage = std::move(storage);
    const QString& text = m_shaped->storage.text();
    const qsizetype n = text.size();
    qsizetype at = 0;
    while (at < n) {
        Paragraph p;
        p.start = at;
        qsizetype e = at;
        while (e < n && !isParagraphSeparator(text.at(e)))
            ++e;
        p.end = e;
        p.next = e < n ? (text.at(e) == u'\r' && e + 1 < n && text.at(e + 1) == u'\n' ? e + 2 : e + 1) : e;
        m_shaped->shapeParagraph(p);
        m_shaped->paragraphs.push_back(std::move(p));
        at = m_shaped->paragraphs.back().next;
    }
    // Text that ends with a paragraph separator ends with an empty line, as it shows
    // while typing.
    if (n > 0 && isParagraphSeparator(text.at(n - 1))) {
        Paragraph p;
        p.start = p.end = p.next = n;
        m_shaped->shapeParagraph(p);
        m_shaped->paragraphs.push_back(std::move(p));
    }
}

TextEngine::~TextEngine() = default;

namespace {

// Free horizontal intervals of a line band in a container, between two limits.
std::vector<std::pair<double, double>> freeIntervals(const TextContainer& c, double top, double bottom, double left,
                                                     double right)
{
    std::vector<std::pair<double, double>> free {{left, right}};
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
    const Shaped& s = *m_shaped;
    TextLayoutData data;
    data.storage = s.storage;
    data.fonts = s.fonts;
    data.containers = std::move(containers);
    const QString& text = s.storage.text();

    // Hyphen glyphs are shaped lazily per font.
    std::map<int, std::pair<quint32, double>> hyphens;
    auto hyphenGlyph = [&](int fontIndex) {
        auto it = hyphens.find(fontIndex);
        if (it != hyphens.end())
            return it->second;
        const Font& font = data.fonts[std::size_t(fontIndex)];
        std::pair<quint32, double> result {0, 0};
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

    for (std::size_t pi = 0; pi < s.paragraphs.size() && !overset; ++pi) {
        const Paragraph& p = s.paragraphs[pi];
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
                // Greedy choice of the line end.
                qsizetype lineEnd = -1;
                bool forced = false;
                bool hyphenated = false;
                auto b = std::upper_bound(p.breaks.begin(), p.breaks.end(), pos);
                qsizetype overflow = -1;
                for (; b != p.breaks.end(); ++b) {
                    const std::size_t bi = std::size_t(b - p.breaks.begin());
                    // A break after a soft hyphen shows a hyphen, which has to fit too.
                    const double shy = *b < p.end && text.at(*b - 1) == QChar(0x00AD)
                        ? hyphenGlyph(std::max(p.fontAt[std::size_t(*b - 1 - p.start)], 0)).second : 0;
                    if (widthOf(pos, *b) + shy <= available + epsilon) {
                        lineEnd = *b;
                        if (p.mandatory[bi]) {
                            forced = true;
                            break;
                        }
                    } else {
                        overflow = *b;
                        break;
                    }
                }
                if (overflow >= 0 && style.hyphenationFactor > 0) {
                    const qsizetype wordStart = lineEnd >= 0 ? lineEnd : pos;
                    const std::vector<qsizetype> cuts = hyphenPositions(text, wordStart, overflow,
                                                                        s.storage.at(wordStart).language);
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
                        // Nothing fits: break inside the word at the last cluster that fits,
                        // and at least after one cluster.
                        qsizetype e = pos + 1;
                        // Cluster starts after pos, up to the next break.
                        std::vector<qsizetype> starts;
                        const qsizetype limit = overflow >= 0 ? overflow : p.end;
                        for (qsizetype k = pos + 1; k < limit; ++k)
                            if (p.prefix[std::size_t(k - p.start)] != p.prefix[std::size_t(k - p.start) - 1]
                                || p.fontAt[std::size_t(k - p.start)] != p.fontAt[std::size_t(k - p.start) - 1])
                                starts.push_back(k);
                        starts.push_back(limit);
                        e = starts.front();
                        for (qsizetype st : starts) {
                            if (widthOf(pos, st) > available + epsilon)
                                break;
                            e = st;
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
                for (const Item& item : p.items) {
                    const qsizetype a = std::max(item.start, pos);
                    const qsizetype e = std::min(item.end, contentEnd);
                    if (a < e) {
                        segments.push_back({&item, a, e});
                        segmentLevels.push_back(item.level);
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
                auto place = [&](quint32 glyph, int font, QPointF offset, double advance, qsizetype character) {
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
                    data.glyphs.push_back(g);
                    x += advance;
                    descent = std::max(descent, s.descents[std::size_t(font)]);
                };
                std::optional<std::pair<int, qsizetype>> hyphenAt;
                if (hyphenated) {
                    hyphenAt = std::make_pair(std::max(p.fontAt[std::size_t(lineEnd - 1 - p.start)], 0), lineEnd - 1);
                }
                if (hyphenAt && style.rightToLeft) {
                    const auto [g, adv] = hyphenGlyph(hyphenAt->first);
                    place(g, hyphenAt->first, {}, adv, hyphenAt->second);
                }
                for (int32_t vi : order) {
                    const Segment& seg = segments[std::size_t(vi)];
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
                        place(it->glyph, it->font, it->offset, it->advance, it->cluster);
                }
                if (hyphenAt && !style.rightToLeft) {
                    const auto [g, adv] = hyphenGlyph(hyphenAt->first);
                    place(g, hyphenAt->first, {}, adv, hyphenAt->second);
                }
                line.glyphCount = int(data.glyphs.size()) - line.firstGlyph;
                if (descent == 0 && !data.fonts.empty())
                    descent = s.storage.at(pos).font.descent();

                // Alignment and justification.
                const double used = x;
                const double extra = available - used;
                TextAlignment align = style.alignment;
                if (align == TextAlignment::Natural)
                    align = style.rightToLeft ? TextAlignment::Right : TextAlignment::Left;
                double shift = 0;
                if (align == TextAlignment::Right)
                    shift = extra;
                else if (align == TextAlignment::Center)
                    shift = extra / 2;
                else if (align == TextAlignment::Justified && style.rightToLeft)
                    shift = extra;
                if (align == TextAlignment::Justified && !lastOfParagraph && !forced && extra > 0) {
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

bool Layout::overset() const
{
    return data && characterEnd() < data->storage.text().size();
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

QByteArray layoutKey(const QJsonObject& node)
{
    QJsonObject restricted;
    for (auto it = node.begin(); it != node.end(); ++it)
        if (layoutKeys().contains(it.key()))
            restricted.insert(it.key(), it.value());
    return QJsonDocument(restricted).toJson(QJsonDocument::Compact);
}

Layout buildLayout(const QJsonObject& node)
{
    QJsonArray frames = objectArray(node, u"_textFrames");
    if (frames.isEmpty())
        frames = QJsonArray {node};
    const double rawIndex = number(node, u"_textFrameIndex", 0);
    const qsizetype index = std::isfinite(rawIndex) && rawIndex > 0
        ? qsizetype(std::min(std::trunc(rawIndex), double(frames.size() - 1))) : 0;

    auto engine = std::make_shared<TextEngine>(attributed(frames.at(0).toObject()));
    std::vector<TextContainer> containers;
    std::vector<std::vector<std::pair<int, QRectF>>> frameColumns;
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
        frameColumns.push_back(std::move(list));
    }
    TextLayoutData data = engine->layout(containers);
    const qsizetype textLength = data.storage.text().size();

    // Column balancing, frame by frame: the smallest common height that keeps the rest
    // of the story in the frame's last column.
    for (qsizetype fi = 0; fi < frames.size(); ++fi) {
        const QJsonObject frame = frames.at(fi).toObject();
        const auto& cols = frameColumns[std::size_t(fi)];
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
        if (!endsInLast(data))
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
        data = engine->layout(containers);
    }

    Layout layout;
    layout.data = std::make_shared<const TextLayoutData>(std::move(data));
    const QJsonObject selected = frames.at(index).toObject();
    const QString vertical = text(selected, u"textVerticalAlign");
    for (const auto& [idx, r] : frameColumns[std::size_t(index)]) {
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

Layout layout(const QJsonObject& node, bool editable)
{
    if (editable)
        return buildLayout(node);
    struct Cache {
        std::list<std::pair<QByteArray, Layout>> entries; // most recent first
        QHash<QByteArray, std::list<std::pair<QByteArray, Layout>>::iterator> index;
    };
    thread_local Cache cache;
    const QByteArray key = layoutKey(node);
    const auto hit = cache.index.constFind(key);
    if (hit != cache.index.constEnd()) {
        cache.entries.splice(cache.entries.begin(), cache.entries, *hit);
        return cache.entries.front().second;
    }
    Layout built = buildLayout(node);
    cache.entries.emplace_front(key, built);
    cache.index.insert(key, cache.entries.begin());
    if (cache.entries.size() > 96) {
        cache.index.remove(cache.entries.back().first);
        cache.entries.pop_back();
    }
    return built;
}

} // namespace Typography
} // namespace brevant
