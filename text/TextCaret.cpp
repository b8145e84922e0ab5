/*
 * Answers two kinds of question about text: where graphemes and words begin and end, and where a
 * caret stands, moves or selects in a finished layout. For the layout, view() turns a line's
 * glyphs into clusters from left to right, and stopsOf() turns those into caret stops, each an
 * offset with its x. Placing, hitting and stepping read that list of stops, while selection()
 * measures the clusters directly. Offsets count UTF-16 units throughout. Nothing is remembered
 * between calls except the break iterators, one per kind and thread.
 */
#include "text/TextCaret.h"

#include "text/FontEngine.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace brevant {

namespace {

enum class Kind { character, word };

// A thread's break iterator set on a text for the length of one question; setting a
// text through UText is constant time, so long stories cost nothing extra.
class Breaker {
public:
    Breaker(Kind kind, const QString& text)
    {
        // Both iterators are shared by the whole thread, so two Breakers of the same kind must not
        // be alive at once: the second would move the first onto its own text. Helpers that make
        // one of their own, such as nextGrapheme(), must not be called while a character Breaker
        // is still in use.
        thread_local std::unique_ptr<icu::BreakIterator> characters, words;
        std::unique_ptr<icu::BreakIterator>& slot = kind == Kind::character ? characters : words;
        if (!slot) {
            UErrorCode status = U_ZERO_ERROR;
            slot.reset(kind == Kind::character
                           ? icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status)
                           : icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
            // A failed creation leaves the slot empty, so the next Breaker tries again. Until then
            // every offset counts as a boundary and steps go one unit at a time.
            if (U_FAILURE(status))
                slot.reset();
        }
        m_iterator = slot.get();
        m_length = text.size();
        if (!m_iterator)
            return;
        UErrorCode status = U_ZERO_ERROR;
        // The UText points at the string's own characters, so the string must outlive this object
        // and stay unchanged meanwhile.
        utext_openUChars(&m_text, reinterpret_cast<const UChar*>(text.utf16()), int64_t(text.size()), &status);
        m_iterator->setText(&m_text, status);
        if (U_FAILURE(status))
            m_iterator = nullptr;
    }
    ~Breaker()
    {
        // The iterator lives on in its thread slot, so it is moved off the caller's text before
        // that text can go away.
        if (m_iterator)
            m_iterator->setText(icu::UnicodeString());
        utext_close(&m_text);
    }
    // A copy would close the same UText twice.
    Breaker(const Breaker&) = delete;
    Breaker& operator=(const Breaker&) = delete;

    bool isBoundary(qsizetype at) const
    {
        // The ends of the text, and offsets outside it, count as boundaries without asking the
        // iterator.
        if (at <= 0 || at >= m_length)
            return true;
        return m_iterator ? m_iterator->isBoundary(int32_t(at)) : true;
    }
    qsizetype following(qsizetype at) const
    {
        if (at >= m_length)
            return m_length;
        if (!m_iterator)
            return at + 1;
        const int32_t b = m_iterator->following(int32_t(std::max<qsizetype>(at, 0)));
        // DONE becomes the text's length, so loops can end by comparing with the size instead of
        // knowing ICU's marker.
        return b == icu::BreakIterator::DONE ? m_length : b;
    }
    qsizetype preceding(qsizetype at) const
    {
        if (at <= 0)
            return 0;
        if (!m_iterator)
            return at - 1;
        const int32_t b = m_iterator->preceding(int32_t(std::min(at, m_length)));
        return b == icu::BreakIterator::DONE ? 0 : b;
    }
    // Whether the segment that ends at the last boundary found is a word.
    bool word() const { return m_iterator && m_iterator->getRuleStatus() >= UBRK_WORD_NONE_LIMIT; }

private:
    icu::BreakIterator* m_iterator = nullptr;
    UText m_text = UTEXT_INITIALIZER;
    qsizetype m_length = 0;
};

// Half of a broken surrogate pair is returned as its own value, below 0x10000, so callers advance
// by one unit over it.
char32_t codePointAt(const QString& text, qsizetype i)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    return c.unicode();
}

// No-break spaces count as content. Line and paragraph separators count as space here, so they are
// trimmed along with the blanks before them.
bool isTrailingSpace(QChar c) { return c.isSpace() && c != QChar(0x00A0) && c != QChar(0x202F); }

} // namespace

namespace TextBoundaries {

bool isGraphemeBoundary(const QString& text, qsizetype offset)
{
    if (offset <= 0 || offset >= text.size())
        return true;
    return Breaker(Kind::character, text).isBoundary(offset);
}

qsizetype nextGrapheme(const QString& text, qsizetype offset)
{
    return Breaker(Kind::character, text).following(offset);
}

qsizetype previousGrapheme(const QString& text, qsizetype offset)
{
    return Breaker(Kind::character, text).preceding(offset);
}

// Moves an offset inside a grapheme forward to its end: in "e" followed by a combining accent, 1
// becomes 2. Offsets outside the text are clamped first.
qsizetype snap(const QString& text, qsizetype offset)
{
    offset = std::clamp<qsizetype>(offset, 0, text.size());
    const Breaker b(Kind::character, text);
    return b.isBoundary(offset) ? offset : b.following(offset);
}

qsizetype nextWordEnd(const QString& text, qsizetype offset)
{
    const Breaker b(Kind::word, text);
    // Steps over spaces and punctuation until a segment is a word. In "a, b" from 1 the boundaries
    // 2 and 3 end the comma and the space, and 4 ends the word. word() describes the boundary
    // found last, so it has to be asked right after following().
    for (qsizetype at = b.following(offset);; at = b.following(at)) {
        if (at >= text.size() || b.word())
            return std::min(at, text.size());
    }
}

qsizetype previousWordStart(const QString& text, qsizetype offset)
{
    const Breaker b(Kind::word, text);
    for (qsizetype at = b.preceding(offset); at > 0; at = b.preceding(at)) {
        // preceding() stops at the start of a segment, but word() judges the segment that ends at
        // the iterator. Stepping forward again makes it judge the one starting at `at`. The loop
        // passes `at` explicitly, so moving the iterator does no harm.
        b.following(at);
        if (b.word())
            return at;
    }
    return 0;
}

std::pair<qsizetype, qsizetype> wordAt(const QString& text, qsizetype offset)
{
    const qsizetype n = text.size();
    offset = std::clamp<qsizetype>(offset, 0, n);
    if (n == 0)
        return {0, 0};
    const Breaker b(Kind::word, text);
    // isBoundary() and preceding() move the iterator too, so following() comes last before word()
    // is read.
    auto segment = [&](qsizetype at) {
        const qsizetype start = b.isBoundary(at) ? at : b.preceding(at);
        const qsizetype end = b.following(start);
        return std::make_tuple(start, end, b.word());
    };
    // At the end of the text no segment starts, so the last one is taken. In "hi there", offset 2
    // first gives the space from 2 to 3, and the step below then answers 0 to 2.
    auto [start, end, word] = offset < n ? segment(offset) : segment(b.preceding(n));
    // At a word's end the word is meant rather than the space after it.
    if (!word && offset > 0 && start == offset) {
        const auto [s, e, w] = segment(b.preceding(offset));
        if (w)
            return {s, e};
    }
    return {start, end};
}

// Where a backspace deletes from. Emoji-like sequences go as a whole, while other graphemes lose
// just their last code point: "e" with a combining accent at offset 2 gives 1, so the letter
// stays, but a flag of two regional indicators goes back four units.
qsizetype backspaceStart(const QString& text, qsizetype offset)
{
    offset = std::clamp<qsizetype>(offset, 0, text.size());
    if (offset == 0)
        return 0;
    const qsizetype start = previousGrapheme(text, offset);
    bool sequence = false;
    int codePoints = 0;
    for (qsizetype i = start; i<offset; i += codePointAt(text, i)> 0xFFFF ? 2 : 1) {
        const char32_t c = codePointAt(text, i);
        ++codePoints;
        // Joiners, variation selectors, keycaps, tags and skin tones count anywhere in the
        // grapheme; a regional indicator or pictograph counts only as its first code point.
        sequence = sequence || c == 0x200D || c == 0xFE0F || c == 0x20E3 || (c >= 0xE0020 && c <= 0xE007F)
                   || (c >= 0x1F3FB && c <= 0x1F3FF) || (i == start && c >= 0x1F1E6 && c <= 0x1F1FF)
                   || (i == start && u_hasBinaryProperty(UChar32(c), UCHAR_EXTENDED_PICTOGRAPHIC));
    }
    if (codePoints > 1 && sequence)
        return start;
    // One code point: both halves of a surrogate pair.
    if (offset >= 2 && text.at(offset - 1).isLowSurrogate() && text.at(offset - 2).isHighSurrogate())
        return offset - 2;
    return offset - 1;
}

} // namespace TextBoundaries

namespace TextCaret {

namespace {

// A run of characters drawn as one unit. x0 is the left edge and x1 the right in both directions,
// so in a right-to-left cluster (odd level) the character `start` lies at x1.
struct Cluster {
    qsizetype start = 0, end = 0;
    double x0 = 0, x1 = 0;
    int level = 0;
    bool rtl() const { return level & 1; }
};

struct LineView {
    // Points into the layout data, so a view must not outlive it.
    const LayoutLine* line = nullptr;
    bool rtl = false; // the paragraph's direction
    qsizetype contentEnd = 0; // trailing white space left out
    qsizetype lastOffset = 0; // the last offset the line shows
    std::vector<Cluster> clusters; // left to right
    // The edges of the drawn glyphs. Without glyphs both hold the x where the alignment puts an
    // empty line.
    double contentLeft = 0, contentRight = 0;
    double space = 0; // advance of a trailing space
};

// Font units are scaled by size over upem: an advance of 512 at 2048 units per em and size 12
// gives 3. A quarter of the size stands in when the face or its space glyph cannot be had.
double spaceAdvance(const TextLayoutData& d, qsizetype at)
{
    const Font& font = d.storage.at(at).font;
    if (detail::LoadedFace* face = detail::loadedFace(font)) {
        hb_codepoint_t glyph = 0;
        if (hb_font_get_nominal_glyph(face->hb, u' ', &glyph))
            return hb_font_get_glyph_h_advance(face->hb, glyph) * font.size / face->upem;
    }
    return font.size * 0.25;
}

// Expects a valid line index; the callers check it.
LineView view(const TextLayoutData& d, int index)
{
    LineView v;
    const LayoutLine& l = d.lines[std::size_t(index)];
    const QString& text = d.storage.text();
    v.line = &l;
    v.rtl = d.storage.at(l.start).paragraph.rightToLeft;
    const bool endsParagraph = l.end >= text.size() || (l.end > 0 && isParagraphSeparator(text.at(l.end - 1)));
    qsizetype last = l.end;
    // The caret stays before the separator that ends a paragraph, and before both units of a CR
    // LF: a line "ab" with CR LF spans 0 to 4 and has 2 as its last offset.
    if (endsParagraph && last > l.start && isParagraphSeparator(text.at(last - 1))) {
        --last;
        if (last > l.start && text.at(last) == u'\n' && text.at(last - 1) == u'\r')
            --last;
    } else if (!endsParagraph) {
        // A wrapped line's end is also the next line's start and is shown there, so the last
        // offset here is one less: a line from 0 to 6 ends at 5.
        last = std::max(l.start, l.end - 1);
    }
    v.lastOffset = last;
    qsizetype content = l.end;
    while (content > l.start && isTrailingSpace(text.at(content - 1)))
        --content;
    v.contentEnd = std::min(content, last);

    // Glyphs of one cluster sit together; the pen runs along the advances.
    double pen = l.glyphCount > 0 ? d.glyphs[std::size_t(l.firstGlyph)].position.x() : 0;
    for (int gi = l.firstGlyph; gi < l.firstGlyph + l.glyphCount; ++gi) {
        const LayoutGlyph& g = d.glyphs[std::size_t(gi)];
        // Neighbouring glyphs with the same character and level, such as a base and its mark,
        // widen one cluster.
        if (!v.clusters.empty() && v.clusters.back().start == g.character && v.clusters.back().level == g.level) {
            v.clusters.back().x1 += g.advance;
        } else {
            v.clusters.push_back({g.character, g.character, pen, pen + g.advance, g.level});
        }
        pen += g.advance;
    }
    std::vector<qsizetype> starts;
    starts.reserve(v.clusters.size());
    for (const Cluster& c : v.clusters)
        starts.push_back(c.start);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    for (Cluster& c : v.clusters) {
        // Clusters are in visual order, so a cluster's end is looked up among the sorted starts
        // rather than taken from its neighbour. Right-to-left starts 4, 2, 0 get the ends
        // contentEnd, 4 and 2. A ligature starting at 1 before a cluster at 3 covers both units.
        const auto next = std::upper_bound(starts.begin(), starts.end(), c.start);
        c.end = next == starts.end() ? std::max(v.contentEnd, c.start + 1) : *next;
        c.end = std::min(c.end, text.size());
    }
    if (!v.clusters.empty()) {
        v.contentLeft = v.clusters.front().x0;
        v.contentRight = v.clusters.back().x1;
    } else {
        const ParagraphStyle& style = d.storage.at(l.start).paragraph;
        TextAlignment align = style.alignment;
        // Natural and justified lines without glyphs begin on the paragraph's own starting side.
        if (align == TextAlignment::natural || align == TextAlignment::justified)
            align = v.rtl ? TextAlignment::right : TextAlignment::left;
        const double x = align == TextAlignment::right    ? l.fragment.right()
                         : align == TextAlignment::center ? l.fragment.center().x()
                                                          : l.fragment.left();
        v.contentLeft = v.contentRight = x;
    }
    if (v.lastOffset > v.contentEnd)
        v.space = spaceAdvance(d, v.contentEnd);
    return v;
}

// Grapheme boundaries strictly inside a cluster, with their share of its advance.
std::vector<std::pair<qsizetype, double>> inner(const QString& text, const Cluster& c)
{
    // A single unit has no boundary inside (most clusters).
    if (c.end - c.start <= 1)
        return {};
    std::vector<qsizetype> bounds;
    for (qsizetype at = TextBoundaries::nextGrapheme(text, c.start); at < c.end;
         at = TextBoundaries::nextGrapheme(text, at))
        bounds.push_back(at);
    std::vector<std::pair<qsizetype, double>> out;
    const double parts = double(bounds.size() + 1);
    // The cluster's width is shared equally among its graphemes: a ligature of three letters has
    // inner stops at 1/3 and 2/3.
    for (std::size_t i = 0; i < bounds.size(); ++i)
        out.emplace_back(bounds[i], double(i + 1) / parts);
    return out;
}

// The fraction counts in reading direction. Between 10 and 30, a quarter is 15 from left to right
// and 25 from right to left.
double fractionX(const Cluster& c, double fraction)
{
    const double w = c.x1 - c.x0;
    return c.rtl() ? c.x1 - fraction * w : c.x0 + fraction * w;
}

// Builds the stops from left to right, each offset at most once. Readers of the list rely on its
// neighbours being neighbours on screen.
std::vector<Stop> stopsOf(const TextLayoutData& d, const LineView& v)
{
    const QString& text = d.storage.text();
    const LayoutLine& l = *v.line;
    std::vector<Stop> out;
    const int base = v.rtl ? 1 : 0;
    struct Candidate {
        qsizetype offset;
        int level;
    };
    // Where runs of different direction meet, one x has two candidate offsets. The lower level
    // wins, and the first on a tie, so the run closer to the paragraph's direction keeps the spot.
    auto choose = [](Candidate a, Candidate b) { return b.level < a.level ? b.offset : a.offset; };
    auto push = [&](qsizetype offset, double x) {
        if (out.empty() || out.back().offset != offset)
            out.push_back({offset, x});
    };
    // Trailing white space lies past the content in the paragraph's direction.
    auto trailing = [&](bool left) {
        // Both sides are asked for, but only the side where the paragraph ends answers. With
        // contentEnd 5, lastOffset 7, a space of 3 and the content ending at 40, a left-to-right
        // line gets 6 at 43 and 7 at 46.
        if (v.rtl != left)
            return;
        if (left) {
            for (qsizetype o = v.lastOffset; o > v.contentEnd; --o)
                push(o, v.contentLeft - double(o - v.contentEnd) * v.space);
        } else {
            for (qsizetype o = v.contentEnd + 1; o <= v.lastOffset; ++o)
                push(o, v.contentRight + double(o - v.contentEnd) * v.space);
        }
    };
    if (v.clusters.empty()) {
        push(l.start, v.contentLeft);
        if (v.lastOffset > l.start) {
            out.clear();
            trailing(true);
            push(l.start, v.contentLeft);
            trailing(false);
        }
        return out;
    }
    trailing(true);
    const Candidate leftEdge{v.rtl ? v.contentEnd : l.start, base};
    const Candidate rightEdge{v.rtl ? l.start : v.contentEnd, base};
    // n clusters have n + 1 gaps. Each gap compares what the cluster on its left and the one on
    // its right give; a right-to-left cluster has its start on the right and its end on the left.
    for (std::size_t i = 0; i <= v.clusters.size(); ++i) {
        const Candidate a = i == 0
                                ? leftEdge
                                : Candidate{v.clusters[i - 1].rtl() ? v.clusters[i - 1].start : v.clusters[i - 1].end,
                                            v.clusters[i - 1].level};
        const Candidate b =
            i == v.clusters.size()
                ? rightEdge
                : Candidate{v.clusters[i].rtl() ? v.clusters[i].end : v.clusters[i].start, v.clusters[i].level};
        const double x = i == 0 ? v.clusters.front().x0 : v.clusters[i - 1].x1;
        // At the line's edges the edge wins over a run of a higher level.
        push(i == 0 ? choose(b, a) : choose(a, b), x);
        if (i < v.clusters.size()) {
            const Cluster& c = v.clusters[i];
            std::vector<std::pair<qsizetype, double>> parts = inner(text, c);
            if (c.rtl())
                std::reverse(parts.begin(), parts.end());
            for (const auto& [offset, fraction] : parts)
                push(offset, fractionX(c, fraction));
        }
    }
    trailing(false);
    // A position met twice (a run whose edges both give it) is kept once, where first met.
    std::vector<Stop> unique;
    unique.reserve(out.size());
    std::vector<bool> seen(std::size_t(std::max(v.lastOffset, v.contentEnd) - l.start + 1), false);
    for (const Stop& s : out) {
        // An offset past the last one shown shares the last slot. In a left-to-right word broken
        // after three units, lastOffset is 2, so the stop 3 falls on the slot 2 already took and
        // is dropped; the next line shows it.
        const std::size_t at = std::size_t(std::clamp<qsizetype>(s.offset - l.start, 0, qsizetype(seen.size()) - 1));
        if (!seen[at]) {
            seen[at] = true;
            unique.push_back(s);
        }
    }
    return unique;
}

} // namespace

std::vector<Stop> stops(const TextLayoutData& data, int line)
{
    if (line < 0 || line >= int(data.lines.size()))
        return {};
    return stopsOf(data, view(data, line));
}

// The last caret offset of the line, before its paragraph separator; 0 for a line that does not
// exist.
qsizetype lineEnd(const TextLayoutData& data, int line)
{
    if (line < 0 || line >= int(data.lines.size()))
        return 0;
    return view(data, line).lastOffset;
}

// The last line starting at or before the offset, by binary search, so lines must be ordered by
// start. With lines from 0 and from 6, offset 6 is on the second. Gives -1 when there are no
// lines.
int lineOf(const TextLayoutData& data, qsizetype offset)
{
    if (data.lines.empty())
        return -1;
    const auto it = std::partition_point(data.lines.begin(), data.lines.end(),
                                         [&](const LayoutLine& l) { return l.start <= offset; });
    if (it == data.lines.begin())
        return 0;
    return int(std::prev(it) - data.lines.begin());
}

Position position(const TextLayoutData& data, qsizetype offset)
{
    Position p;
    p.line = lineOf(data, offset);
    if (p.line < 0)
        return p;
    const LayoutLine& l = data.lines[std::size_t(p.line)];
    p.container = l.container;
    const std::vector<Stop> list = stops(data, p.line);
    // The stop of the offset, else of the nearest offset before it.
    const Stop* best = nullptr;
    for (const Stop& s : list)
        if (s.offset <= offset && (!best || s.offset > best->offset))
            best = &s;
    // Reached when no stop is at or before the offset; the leftmost stop is used then.
    if (!best && !list.empty())
        best = &list.front();
    p.x = best ? best->x : l.fragment.left();
    p.rect = QRectF(p.x - 0.5, l.fragment.top(), 1, l.fragment.height());
    return p;
}

qsizetype hitLine(const TextLayoutData& data, int line, double x)
{
    const std::vector<Stop> list = stops(data, line);
    if (list.empty())
        return line >= 0 && line < int(data.lines.size()) ? data.lines[std::size_t(line)].start : 0;
    const Stop* best = &list.front();
    // On a tie the earlier stop, further left, is kept.
    for (const Stop& s : list)
        if (std::abs(s.x - x) < std::abs(best->x - x))
            best = &s;
    return best->offset;
}

qsizetype hit(const TextLayoutData& data, int container, QPointF point)
{
    int best = -1;
    double bestDistance = INFINITY;
    for (std::size_t i = 0; i < data.lines.size(); ++i) {
        const LayoutLine& l = data.lines[i];
        if (l.container != container)
            continue;
        const QRectF& f = l.fragment;
        const double dy = point.y() < f.top()      ? f.top() - point.y()
                          : point.y() > f.bottom() ? point.y() - f.bottom()
                                                   : 0;
        const double dx = point.x() < f.left()    ? f.left() - point.x()
                          : point.x() > f.right() ? point.x() - f.right()
                                                  : 0;
        const double distance = dy * 1e6 + dx;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = int(i);
        }
    }
    if (best < 0) {
        // A container without lines sits where the text stopped.
        if (container >= 0 && container < int(data.containers.size()))
            return data.containers[std::size_t(container)].start;
        return 0;
    }
    return hitLine(data, best, point.x());
}

qsizetype visualStep(const TextLayoutData& data, qsizetype offset, int direction)
{
    const int line = lineOf(data, offset);
    if (line < 0)
        return offset;
    const std::vector<Stop> list = stops(data, line);
    const auto at = std::find_if(list.begin(), list.end(), [&](const Stop& s) { return s.offset == offset; });
    std::ptrdiff_t i;
    if (at != list.end()) {
        i = at - list.begin();
    } else {
        // An offset without a stop, such as one inside a grapheme, steps from the stop nearest to
        // where its caret is drawn.
        const double x = position(data, offset).x;
        i = 0;
        for (std::size_t k = 0; k < list.size(); ++k)
            if (std::abs(list[k].x - x) < std::abs(list[std::size_t(i)].x - x))
                i = std::ptrdiff_t(k);
    }
    const std::ptrdiff_t j = i + (direction > 0 ? 1 : -1);
    if (j >= 0 && j < std::ptrdiff_t(list.size()))
        return list[std::size_t(j)].offset;
    // Past the edge: on to the neighbouring line in reading order.
    const bool rtl = data.storage.at(data.lines[std::size_t(line)].start).paragraph.rightToLeft;
    // In a right-to-left paragraph a step to the left goes forward in the text.
    const bool forward = (direction > 0) != rtl;
    const int next = line + (forward ? 1 : -1);
    if (next < 0 || next >= int(data.lines.size()))
        return offset;
    if (forward)
        return data.lines[std::size_t(next)].start;
    const std::vector<Stop> previous = stops(data, next);
    if (previous.empty())
        return data.lines[std::size_t(next)].start;
    const bool previousRtl = data.storage.at(data.lines[std::size_t(next)].start).paragraph.rightToLeft;
    // Going back lands on the previous line's reading end, which is the left end of its list when
    // that line runs right to left.
    return previousRtl ? previous.front().offset : previous.back().offset;
}

// Returns rectangles rather than one range per line, because a selection continuous in the text
// can fall into separate pieces where directions mix.
std::vector<Highlight> selection(const TextLayoutData& data, qsizetype start, qsizetype end)
{
    std::vector<Highlight> out;
    if (end <= start)
        return out;
    const QString& text = data.storage.text();
    int first = lineOf(data, start);
    if (first < 0)
        return out;
    for (int li = first; li < int(data.lines.size()); ++li) {
        const LayoutLine& l = data.lines[std::size_t(li)];
        if (l.start >= end)
            break;
        // An empty line has its end at its start, so it is let through when the selection begins
        // there.
        if (l.end <= start && !(l.start == l.end && l.start >= start))
            continue;
        const LineView v = view(data, li);
        std::vector<std::pair<double, double>> spans;
        for (const Cluster& c : v.clusters) {
            const qsizetype a = std::max(c.start, start);
            const qsizetype b = std::min(c.end, end);
            if (a >= b)
                continue;
            if (a == c.start && b == c.end) {
                spans.emplace_back(c.x0, c.x1);
                continue;
            }
            // Rounds back to the last grapheme boundary at or before the offset. One letter of a
            // two-letter ligature 10 wide covers 5.
            auto fraction = [&](qsizetype at) {
                if (at <= c.start)
                    return 0.0;
                if (at >= c.end)
                    return 1.0;
                double f = 0;
                for (const auto& [offset, share] : inner(text, c))
                    if (offset <= at)
                        f = share;
                return f;
            };
            const double xa = fractionX(c, fraction(a));
            const double xb = fractionX(c, fraction(b));
            spans.emplace_back(std::min(xa, xb), std::max(xa, xb));
        }
        // Trailing white space, and the rest of the line when the selection goes on.
        const qsizetype ta = std::max(v.contentEnd, start);
        const qsizetype tb = std::min(std::max(v.lastOffset, v.contentEnd), end);
        // When the selection runs on into another line, the highlight reaches the fragment's edge,
        // so a selected line break or empty line shows too.
        const bool onward = end > v.lastOffset && start <= v.lastOffset && li + 1 < int(data.lines.size());
        if (ta < tb || onward) {
            const double from = double(std::max<qsizetype>(ta - v.contentEnd, 0)) * v.space;
            double to = double(std::max<qsizetype>(tb - v.contentEnd, 0)) * v.space;
            if (onward)
                to = v.rtl ? v.contentLeft - l.fragment.left() : l.fragment.right() - v.contentRight;
            if (v.rtl)
                spans.emplace_back(v.contentLeft - to, v.contentLeft - from);
            else
                spans.emplace_back(v.contentRight + from, v.contentRight + to);
        }
        std::sort(spans.begin(), spans.end());
        std::vector<std::pair<double, double>> merged;
        for (const auto& s : spans) {
            if (s.second - s.first <= 1e-9)
                continue;
            // Touching spans are joined, with a small slack for rounding, so neighbouring clusters
            // give one rectangle without seams or overlaps. This depends on the sort above.
            if (!merged.empty() && s.first <= merged.back().second + 1e-6)
                merged.back().second = std::max(merged.back().second, s.second);
            else
                merged.push_back(s);
        }
        for (const auto& [x0, x1] : merged)
            out.push_back({l.container, QRectF(x0, l.fragment.top(), x1 - x0, l.fragment.height())});
    }
    return out;
}

} // namespace TextCaret
} // namespace brevant
