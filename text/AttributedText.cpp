/*
 * Keeps a string together with a sorted list of attribute runs that cover it from end to end.
 * Single-range edits cut the runs at the range's ends, alter those inside and join equal
 * neighbours again. The bulk edits and replace build a new list in one pass and swap it in at the
 * end, joining equal neighbours as they go. Lookups rely on the first run starting at 0 and on the
 * order of the starts, which they search by bisection.
 */
#include "text/AttributedText.h"

#include <algorithm>
#include <map>

namespace brevant {

// Looks at one unit only, so both halves of a CR LF pair answer true; paragraphRange does the
// pairing.
bool isParagraphSeparator(QChar c) { return c == u'\n' || c == u'\r' || c == QChar(0x2029); }

// An empty text gets no run, so the attributes passed with it are dropped and at() answers with
// defaults.
AttributedText::AttributedText(const QString& text, const TextAttributes& attributes) : m_text(text)
{
    if (!text.isEmpty())
        m_runs.push_back({0, text.size(), attributes});
}

// Finds the first run that starts after the position and steps back one: with runs at 0 and 5,
// position 4 gives the first and 5 the second. A negative position gives the first run. The
// reference can point into m_runs, so an edit may invalidate it.
const TextAttributes& AttributedText::at(qsizetype position) const
{
    static const TextAttributes none;
    if (m_runs.empty())
        return none;
    auto it = std::upper_bound(m_runs.begin(), m_runs.end(), position,
                               [](qsizetype p, const AttributeRun& r) { return p < r.start; });
    if (it == m_runs.begin())
        return m_runs.front().attributes;
    return std::prev(it)->attributes;
}

// Makes a run start at position, unless it is at either end of the text or already a boundary. The
// two halves have equal attributes, which breaks the rule that neighbours differ until merge runs.
void AttributedText::split(qsizetype position)
{
    if (position <= 0 || position >= m_text.size())
        return;
    auto it = std::upper_bound(m_runs.begin(), m_runs.end(), position,
                               [](qsizetype p, const AttributeRun& r) { return p < r.start; });
    --it;
    if (it->start == position)
        return;
    // The tail is worked out before the head is shortened, as it needs the old length: a run 0 to
    // 10 cut at 4 gives a tail of 4 + 6 and a head of 0 + 4.
    AttributeRun tail{position, it->start + it->length - position, it->attributes};
    it->length = position - it->start;
    m_runs.insert(std::next(it), tail);
}

void AttributedText::merge()
{
    std::vector<AttributeRun> merged;
    merged.reserve(m_runs.size());
    for (AttributeRun& run : m_runs) {
        if (!merged.empty() && merged.back().attributes == run.attributes)
            merged.back().length += run.length;
        else
            merged.push_back(std::move(run));
    }
    m_runs = std::move(merged);
}

// Clamping moves a negative start to 0 without shortening the length, so -3 with length 5 covers 0
// to 5. After the two splits no run straddles an end of the range, so testing a run's start is
// enough to choose it.
template <typename Change> void AttributedText::change(qsizetype start, qsizetype length, Change apply)
{
    start = std::clamp<qsizetype>(start, 0, m_text.size());
    const qsizetype end = std::clamp<qsizetype>(start + std::max<qsizetype>(length, 0), start, m_text.size());
    if (start == end)
        return;
    split(start);
    split(end);
    for (AttributeRun& run : m_runs)
        if (run.start >= start && run.start < end)
            apply(run.attributes);
    merge();
}

void AttributedText::set(qsizetype start, qsizetype length, const TextAttributes& attributes)
{
    change(start, length, [&](TextAttributes& a) { a = attributes; });
}

void AttributedText::setParagraph(qsizetype start, qsizetype length, const TextAttributes& from)
{
    change(start, length, [&](TextAttributes& a) {
        a.paragraph = from.paragraph;
        a.authoredDirection = from.authoredDirection;
        a.authoredAlignment = from.authoredAlignment;
    });
}

// Maps each run start to an index in a pool of attribute pointers, so overlapping ranges move only
// indices and attributes are copied once, at the end. The pool points into m_runs and ranges, so
// neither may change before the new runs are built.
void AttributedText::setAll(const std::vector<AttributeRun>& ranges)
{
    const qsizetype n = m_text.size();
    if (n == 0 || ranges.empty())
        return;
    // Run starts → attributes, the existing runs first, then each range in turn.
    std::vector<const TextAttributes*> pool;
    std::map<qsizetype, std::size_t> starts;
    for (const AttributeRun& run : m_runs) {
        starts.emplace_hint(starts.end(), run.start, pool.size());
        pool.push_back(&run.attributes);
    }
    auto splitAt = [&](qsizetype position) {
        if (position <= 0 || position >= n)
            return;
        auto it = std::prev(starts.upper_bound(position));
        if (it->first != position)
            starts.emplace_hint(std::next(it), position, it->second);
    };
    for (const AttributeRun& range : ranges) {
        const qsizetype start = std::clamp<qsizetype>(range.start, 0, n);
        const qsizetype end = std::clamp<qsizetype>(start + std::max<qsizetype>(range.length, 0), start, n);
        if (start == end)
            continue;
        splitAt(start);
        // Cutting at the end first saves the attributes that continue after the range. With A on 0
        // to 10 and B for 2 to 5, the starts become 0, 2 and 5, and only 2 is then pointed at B.
        splitAt(end);
        const auto first = starts.find(start);
        // Starts strictly inside the range go, so its first entry alone covers it. find cannot
        // miss: start is 0 or was just cut.
        starts.erase(std::next(first), starts.lower_bound(end));
        first->second = pool.size();
        pool.push_back(&range.attributes);
    }
    std::vector<AttributeRun> runs;
    for (auto it = starts.begin(); it != starts.end(); ++it) {
        const qsizetype end = std::next(it) == starts.end() ? n : std::next(it)->first;
        const TextAttributes& a = *pool[it->second];
        if (!runs.empty() && runs.back().attributes == a)
            runs.back().length += end - it->first;
        else
            runs.push_back({it->first, end - it->first, a});
    }
    m_runs = std::move(runs);
}

void AttributedText::setParagraphs(const std::vector<AttributeRun>& ranges)
{
    const qsizetype n = m_text.size();
    std::vector<AttributeRun> runs;
    runs.reserve(m_runs.size() + ranges.size());
    auto push = [&](qsizetype start, qsizetype end, const TextAttributes& a) {
        if (start >= end)
            return;
        if (!runs.empty() && runs.back().attributes == a)
            runs.back().length += end - start;
        else
            runs.push_back({start, end - start, a});
    };
    std::size_t ri = 0;
    // Walks runs and ranges side by side, and ri never goes back, hence the need for ascending,
    // disjoint ranges. Runs A 0 to 4 and B 4 to 10 with a range 2 to 6 give A to 2, changed A to
    // 4, changed B to 6 and B to 10. ri stays on a range that reaches into the next run.
    for (const AttributeRun& run : m_runs) {
        qsizetype at = run.start;
        const qsizetype runEnd = run.start + run.length;
        while (at < runEnd) {
            while (ri < ranges.size() && std::min(ranges[ri].start + ranges[ri].length, n) <= at)
                ++ri;
            if (ri == ranges.size() || ranges[ri].start >= runEnd) {
                push(at, runEnd, run.attributes);
                break;
            }
            const AttributeRun& p = ranges[ri];
            if (p.start > at) {
                push(at, p.start, run.attributes);
                at = p.start;
            }
            const qsizetype end = std::min(runEnd, p.start + p.length);
            TextAttributes a = run.attributes;
            a.paragraph = p.attributes.paragraph;
            a.authoredDirection = p.attributes.authoredDirection;
            a.authoredAlignment = p.attributes.authoredAlignment;
            push(at, end, a);
            at = end;
        }
    }
    m_runs = std::move(runs);
}

AttributedText AttributedText::mid(qsizetype start, qsizetype length) const
{
    const qsizetype n = m_text.size();
    start = std::clamp<qsizetype>(start, 0, n);
    const qsizetype end = std::clamp<qsizetype>(start + std::max<qsizetype>(length, 0), start, n);
    AttributedText out;
    out.m_text = m_text.mid(start, end - start);
    auto it = std::upper_bound(m_runs.begin(), m_runs.end(), start,
                               [](qsizetype p, const AttributeRun& r) { return p < r.start; });
    if (it != m_runs.begin())
        --it;
    // Runs are trimmed to the slice and shifted to start at 0. No merge is needed, as neighbours
    // already differed.
    for (; it != m_runs.end() && it->start < end; ++it) {
        const qsizetype a = std::max(it->start, start);
        const qsizetype b = std::min(it->start + it->length, end);
        if (a < b)
            out.m_runs.push_back({a - start, b - a, it->attributes});
    }
    return out;
}

void AttributedText::replace(qsizetype start, qsizetype length, const AttributedText& with)
{
    const qsizetype n = m_text.size();
    start = std::clamp<qsizetype>(start, 0, n);
    const qsizetype end = std::clamp<qsizetype>(start + std::max<qsizetype>(length, 0), start, n);
    const qsizetype delta = with.m_text.size() - (end - start);
    std::vector<AttributeRun> runs;
    runs.reserve(m_runs.size() + with.m_runs.size() + 1);
    auto push = [&](qsizetype at, qsizetype size, const TextAttributes& a) {
        if (size <= 0)
            return;
        if (!runs.empty() && runs.back().attributes == a)
            runs.back().length += size;
        else
            runs.push_back({at, size, a});
    };
    auto it = m_runs.begin();
    for (; it != m_runs.end() && it->start < start; ++it)
        push(it->start, std::min(it->start + it->length, start) - it->start, it->attributes);
    for (const AttributeRun& r : with.m_runs)
        push(start + r.start, r.length, r.attributes);
    // The last run that starts before the stretch may also reach past its end, so it is looked at
    // again. Replacing 3 to 5 of a 10-unit run by 4 units gives 0 to 3, the new 3 to 7, and the
    // old rest 5 to 10 shifted by 2 to 7 to 12.
    if (it != m_runs.begin())
        --it;
    for (; it != m_runs.end(); ++it) {
        const qsizetype a = std::max(it->start, end);
        const qsizetype b = it->start + it->length;
        if (b > end)
            push(a + delta, b - a, it->attributes);
    }
    m_text.replace(start, end - start, with.m_text);
    m_runs = std::move(runs);
}

// Searches back to just after the previous separator and forward past the next one. In "a\r\nb",
// positions 0 to 2 all give (0, 3). At the end of a text that closes with a separator, the result
// is an empty paragraph of length 0.
std::pair<qsizetype, qsizetype> AttributedText::paragraphRange(qsizetype position) const
{
    const qsizetype n = m_text.size();
    position = std::clamp<qsizetype>(position, 0, n);
    qsizetype start = position;
    while (start > 0 && !isParagraphSeparator(m_text.at(start - 1)))
        --start;
    // A CR LF pair belongs to the paragraph before it.
    if (start > 0 && start < n && m_text.at(start - 1) == u'\r' && m_text.at(start) == u'\n' && start == position) {
        // position sits on the LF of a pair: it is still the earlier paragraph
        qsizetype s = start - 1;
        while (s > 0 && !isParagraphSeparator(m_text.at(s - 1)))
            --s;
        return {s, start + 1 - s};
    }
    qsizetype end = position;
    while (end < n && !isParagraphSeparator(m_text.at(end)))
        ++end;
    if (end < n) {
        if (m_text.at(end) == u'\r' && end + 1 < n && m_text.at(end + 1) == u'\n')
            end += 2;
        else
            end += 1;
    }
    return {start, end - start};
}

} // namespace brevant
