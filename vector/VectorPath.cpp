/*
 * Turns path text made of absolute M, L, Q, C and Z commands into shared, immutable parsed
 * objects, and turns elements or a QPainterPath back into text. A lookup goes through parse():
 * size check, hash, cache, then the one-pass parser, and the exact parser when that one refuses.
 * The exact parser decides which error is thrown, so a change to what one parser accepts must be
 * made in the other too. The process-wide cache is guarded by a mutex held for lookups and
 * insertions but not while parsing. Written numbers keep a decimal point or an exponent, and the
 * output is made to be read by the same parsers.
 */
#include "vector/VectorPath.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"

#include <QHash>
#include <QLatin1StringView>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace brevant::VectorPath {

namespace {

// Built once and handed out by reference, so that raising this error needs no new string data.
const QString& messageTooComplex()
{
    static const QString text = QStringLiteral("The vector path is empty or too complex.");
    return text;
}

// Being noreturn, it can end a lambda or a switch default that would otherwise have to yield a
// value.
[[noreturn]] void fail(const char* message) { throw BrevantError(QString::fromLatin1(message)); }

// UTF-8 length without converting: a cache hit must not pay for the conversion.
// Lone surrogates count 3 bytes, as the conversion writes U+FFFD for them.
qsizetype utf8Length(const QString& text)
{
    // Counts per code point: "é" (U+00E9) adds 2, "€" (U+20AC) adds 3, and a surrogate pair adds 4
    // for its two UTF-16 units.
    const qsizetype size = text.size();
    const char16_t* data = reinterpret_cast<const char16_t*>(text.constData());
    // Path data is ASCII nearly always; Qt checks that with vector instructions.
    if (QtPrivate::isAscii(QStringView(text)))
        return size;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = data[i];
        if (u < 0x80) {
            bytes += 1;
        } else if (u < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(u) && i + 1 < size && QChar::isLowSurrogate(data[i + 1])) {
            bytes += 4;
            // The low surrogate is already covered by the 4 bytes; without this step it would
            // count 3 more as a lone one.
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

// Upper case only: a lower-case "m" or "l" is not a command and ends up as an error. These are
// templates because the exact parser reads char and the fast one char16_t.
template <typename Char> bool isCommand(Char c) { return c == 'M' || c == 'L' || c == 'Q' || c == 'C' || c == 'Z'; }
template <typename Char> bool isDigit(Char c) { return c >= '0' && c <= '9'; }

// Length of the token expression's match at i, or 0:
// [MLQCZ]|[-+]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][-+]?[0-9]+)?
template <typename Char> qsizetype matchAt(const Char* s, qsizetype i, qsizetype n)
{
    if (isCommand(s[i]))
        return 1;
    // Greedy match by hand. A digit may be followed by a bare point ("5." matches 2 characters),
    // but a leading point needs a digit after it, so "." and "-" alone give 0.
    qsizetype j = i;
    if (s[j] == '+' || s[j] == '-')
        ++j;
    if (j < n && isDigit(s[j])) {
        while (j < n && isDigit(s[j]))
            ++j;
        if (j < n && s[j] == '.') {
            ++j;
            while (j < n && isDigit(s[j]))
                ++j;
        }
    } else if (j + 1 < n && s[j] == '.' && isDigit(s[j + 1])) {
        j += 2;
        while (j < n && isDigit(s[j]))
            ++j;
    } else {
        return 0;
    }
    // The exponent is taken only when at least one digit follows. In "2e" or "2e+" the match stays
    // at "2", and the "e" is left for the caller to reject as a gap fault.
    if (j < n && (s[j] == 'e' || s[j] == 'E')) {
        qsizetype k = j + 1;
        if (k < n && (s[k] == '+' || s[k] == '-'))
            ++k;
        if (k < n && isDigit(s[k])) {
            while (k < n && isDigit(s[k]))
                ++k;
            j = k;
        }
    }
    return j - i;
}

// Reads one UTF-8 code point at i (advancing i); malformed bytes read as U+FFFD.
char32_t decodeAt(const char* s, qsizetype& i, qsizetype n)
{
    const auto b = static_cast<unsigned char>(s[i]);
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    char32_t cp = extra == 3 ? (b & 0x07) : extra == 2 ? (b & 0x0F) : extra == 1 ? (b & 0x1F) : 0xFFFD;
    ++i;
    for (; extra > 0 && i < n; --extra, ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The byte that broke the sequence is not consumed, so the next call reads it as the start
        // of its own code point.
        if ((c & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (c & 0x3F);
    }
    return cp;
}

bool isSpace(char32_t cp)
{
    if (cp == ' ' || (cp >= '\t' && cp <= '\r'))
        return true;
    if (cp < 0x80)
        return false;
    return QChar::isSpace(cp);
}

// Whether the text between tokens is only separators. Commas count as separators
// between tokens but not after the last one.
bool onlySeparators(const char* s, qsizetype from, qsizetype to, bool commas)
{
    // With commas false, as used for the tail, "M 0 0 " passes and "M 0 0 ," does not.
    for (qsizetype i = from; i < to;) {
        const char c = s[i];
        if (c == ',' && commas) {
            ++i;
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x80) {
            if (!isSpace(static_cast<char32_t>(c)))
                return false;
            ++i;
            continue;
        }
        if (!isSpace(decodeAt(s, i, to)))
            return false;
    }
    return true;
}

// A slice of the UTF-8 bytes, as byte offset and length; it holds no text, so the byte array must
// outlive it.
struct Token {
    qint32 offset;
    qint32 length;
};

// Converts one token. A command letter gives false, which is how a segment with too few numbers,
// such as "L 5 Z", is caught when its second coordinate is read.
bool readNumber(const char* s, const Token& t, double& value)
{
    const char* first = s + t.offset;
    const char* last = first + t.length;
    if (isCommand(*first))
        return false;
    // from_chars accepts a leading minus but not a plus, which the token expression allows.
    if (*first == '+')
        ++first;
    const auto result = std::from_chars(first, last, value);
    if (result.ec == std::errc::result_out_of_range) {
        // Overflow is not finite; underflow reads as the nearest representable value.
        const std::string copy(first, last);
        value = std::strtod(copy.c_str(), nullptr);
        return std::isfinite(value);
    }
    return result.ec == std::errc() && result.ptr == last && std::isfinite(value);
}

// "used" holds the cache clock at the last lookup or insertion; the smallest value marks the entry
// to evict first.
struct CacheEntry {
    Shared path;
    qsizetype cost = 0;
    quint64 used = 0;
};

// Long texts are hashed from their length, both ends and a stride through the middle:
// a frame looks up every path node's text, and a full hash of a large path costs as
// much as a tenth of parsing it. Texts that share a hash are told apart by comparing
// them, which stops at their first difference.
size_t textHash(const QString& text)
{
    constexpr qsizetype whole = 4096;
    const qsizetype n = text.size();
    if (n <= 2 * whole)
        return qHash(text);
    const QStringView view(text);
    size_t h = qHashMulti(0, n, qHash(view.first(whole)), qHash(view.last(whole)));
    const char16_t* data = reinterpret_cast<const char16_t*>(text.constData());
    // The stride visits one UTF-16 unit in 29. For 10,000 units the middle runs from 4096 to 5903
    // and 63 of them are mixed in. Two texts differing only at an unvisited unit get the same
    // hash, so equality must go on comparing the full text.
    for (qsizetype i = whole; i < n - whole; i += 29)
        h = h * 1000003u ^ data[i];
    return h;
}

// A text with its hash worked out once per lookup.
struct CacheKey {
    QString text;
    size_t hash = 0;
    friend bool operator==(const CacheKey& a, const CacheKey& b) { return a.hash == b.hash && a.text == b.text; }
};
// Hands QHash the stored value and ignores its seed, so the text is not hashed again on insertion
// or when the table grows.
size_t qHash(const CacheKey& key, size_t = 0) { return key.hash; }

// Least-recently-used store bounded both by number of entries and by total cost. Each public
// method takes the mutex itself, so none may call another while holding it.
class Cache {
public:
    // Returns a shared pointer rather than a reference into the table, so the path stays alive for
    // the caller even if its entry is evicted right after the lock is released.
    Shared find(const CacheKey& key)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.find(key);
        if (it == m_entries.end())
            return nullptr;
        it->used = ++m_clock;
        return it->path;
    }

    Shared store(const CacheKey& key, Shared path, qsizetype cost)
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_entries.find(key); it != m_entries.end()) {
            // Another thread parsed the same text meanwhile: keep one object per text.
            it->used = ++m_clock;
            return it->path;
        }
        // Emptying the whole cache would not make room for such a path, so it is returned uncached
        // and the other entries are kept.
        if (cost > cacheCost)
            return path;
        // Evicts until the new entry fits both limits. Each round scans the whole table for the
        // smallest clock value, a cost paid only on insertion into a full cache.
        while (!m_entries.isEmpty() && (m_entries.size() + 1 > cacheEntries || m_cost + cost > cacheCost)) {
            auto oldest = m_entries.begin();
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
                if (it->used < oldest->used)
                    oldest = it;
            m_cost -= oldest->cost;
            m_entries.erase(oldest);
        }
        // m_cost must stay equal to the sum of the entries' costs: it grows here and shrinks by
        // the same stored cost on eviction.
        m_entries.insert(key, CacheEntry{path, cost, ++m_clock});
        m_cost += cost;
        return path;
    }

    CacheStatistics statistics()
    {
        std::lock_guard lock(m_mutex);
        return {m_entries.size(), m_cost};
    }

private:
    std::mutex m_mutex;
    QHash<CacheKey, CacheEntry> m_entries;
    qsizetype m_cost = 0;
    quint64 m_clock = 0;
};

// A function-local static, so the first use creates it and concurrent first uses are serialised by
// the language.
Cache& cache()
{
    static Cache instance;
    return instance;
}

// Matches a number token of the token expression at s[0...n) and reads its value in the
// same pass. Numbers of at most 15 significant digits with a small decimal exponent are
// exact from two exact doubles and one rounding, as a full conversion would give;
// others go through from_chars. Returns the token length, or 0 when no number starts
// here or its value is not finite.
qsizetype scanNumber(const char16_t* s, qsizetype n, double& value)
{
    static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    qsizetype j = 0;
    bool negative = false;
    if (j < n && (s[j] == u'+' || s[j] == u'-'))
        negative = s[j++] == u'-';
    // The number is gathered as mantissa times ten to the power scale. "12.5" gives mantissa 125,
    // digits 3, scale -1. Leading zeros are not counted as digits: "0.050" gives mantissa 50,
    // digits 2, scale -3.
    quint64 mantissa = 0;
    int digits = 0;
    int scale = 0;
    bool any = false;
    // Digits past the nineteenth are counted, not added: the mantissa would wrap, and
    // more than 15 digits go to the full conversion anyway.
    auto digit = [&](char16_t c) {
        if (mantissa != 0 || c != u'0') {
            if (digits < 19)
                mantissa = mantissa * 10 + (c - u'0');
            ++digits;
        }
    };
    for (; j < n && isDigit(s[j]); ++j) {
        any = true;
        digit(s[j]);
    }
    // Same rule as matchAt: the point belongs to the number after a digit, or before one. "5." is
    // a number, "." is not.
    if (j < n && s[j] == u'.' && (any || (j + 1 < n && isDigit(s[j + 1])))) {
        for (++j; j < n && isDigit(s[j]); ++j) {
            any = true;
            --scale;
            digit(s[j]);
        }
    }
    if (!any)
        return 0;
    if (j < n && (s[j] == u'e' || s[j] == u'E')) {
        qsizetype k = j + 1;
        bool minus = false;
        if (k < n && (s[k] == u'+' || s[k] == u'-'))
            minus = s[k++] == u'-';
        if (k < n && isDigit(s[k])) {
            int e = 0;
            // Capping the exponent keeps the int from overflowing on a long run of digits; a
            // capped value is still far outside the range of the short route below.
            for (; k < n && isDigit(s[k]); ++k)
                e = std::min(e * 10 + (s[k] - u'0'), 100000);
            scale += minus ? -e : e;
            j = k;
        }
    }
    // Zero stays zero whatever its exponent, so "0e999" need not go through the conversion. The
    // sign is kept, as from_chars would keep it.
    if (mantissa == 0) {
        value = negative ? -0.0 : 0.0;
        return j;
    }
    // Integers of up to 15 digits and powers of ten up to 1e22 are exact doubles, so the one
    // division or multiplication rounds once. "12.5" becomes 125 / 10. Raising either limit would
    // let results differ from the exact parser's.
    if (digits <= 15 && scale >= -22 && scale <= 22) {
        const double m = static_cast<double>(mantissa);
        value = scale < 0 ? m / powers[-scale] : m * powers[scale];
        if (negative)
            value = -value;
        return j;
    }
    char buffer[64];
    // A number too long for the buffer counts as no match. That is not an error: the fast parser
    // refuses the text and the exact one reads it.
    if (j >= qsizetype(sizeof buffer))
        return 0;
    qsizetype k = 0;
    for (qsizetype i = s[0] == u'+' ? 1 : 0; i < j; ++i)
        buffer[k++] = static_cast<char>(s[i]);
    const auto result = std::from_chars(buffer, buffer + k, value);
    // Overflow and underflow both report an error code here and return 0, which leaves telling
    // them apart to readNumber.
    if (result.ec != std::errc() || result.ptr != buffer + k)
        return 0;
    return j;
}

// One pass over the UTF-16 text for the common case of well-formed ASCII path data.
// It refuses (returns nothing) at the first thing it does not expect; the ordered,
// exact parse then finds the message, so both accept exactly the same texts.
Shared parseFast(const QString& text)
{
    const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    Elements elements;
    elements.reserve(n / 12 + 4);
    qsizetype tokens = 0;
    qsizetype i = 0;
    // Set by a comma and cleared by the next token, so at the end of the text it tells whether a
    // comma trails the last token.
    bool commaSinceToken = false;
    // Skips separators; false at a character the fast path leaves to the exact parse.
    auto skip = [&]() {
        while (i < n) {
            const char16_t c = s[i];
            if (c == u' ' || c == u'\n' || c == u'\r' || c == u'\t' || c == u'\f' || c == u'\v') {
                ++i;
            } else if (c == u',') {
                commaSinceToken = true;
                ++i;
            } else {
                // An ASCII character here may start a token and is judged by the caller. A
                // non-ASCII one may still be a separator, such as a no-break space, so it goes to
                // the exact parse.
                return c < 0x80;
            }
        }
        return true;
    };
    auto coordinate = [&](double& value) {
        if (!skip() || i >= n)
            return false;
        const qsizetype length = scanNumber(s + i, n - i, value);
        // A coordinate beyond the limit only makes the fast parser give up; the exact parse then
        // throws "Invalid vector coordinates."
        if (length == 0 || !std::isfinite(value) || std::abs(value) > maximumCoordinate)
            return false;
        i += length;
        ++tokens;
        commaSinceToken = false;
        return true;
    };
    auto point = [&](QPointF& p) {
        double x = 0;
        double y = 0;
        if (!coordinate(x) || !coordinate(y))
            return false;
        p = QPointF(x, y);
        return true;
    };
    while (true) {
        if (!skip())
            return nullptr;
        if (i >= n)
            break;
        const char16_t c = s[i];
        // Each segment needs its own letter: in "M 0 0 5 5" the second pair is refused here, and
        // the exact parse reports the absent command.
        if (!isCommand(c) || (elements.isEmpty() && c != u'M'))
            return nullptr;
        ++i;
        ++tokens;
        commaSinceToken = false;
        Element e;
        switch (c) {
        case u'M': e.kind = Element::Kind::move; break;
        case u'L': e.kind = Element::Kind::line; break;
        case u'Q': e.kind = Element::Kind::quad; break;
        case u'C': e.kind = Element::Kind::cubic; break;
        default: e.kind = Element::Kind::close; break;
        }
        for (int k = 0; k < e.pointCount(); ++k)
            if (!point(e.points[static_cast<size_t>(k)]))
                return nullptr;
        // A token must not run straight into a letter the expression does not take.
        if (i < n && s[i] < 0x80 && !isCommand(s[i]) && !isDigit(s[i]) && s[i] != u' ' && s[i] != u',' && s[i] != u'\n'
            && s[i] != u'\r' && s[i] != u'\t' && s[i] != u'+' && s[i] != u'-' && s[i] != u'.')
            return nullptr;
        elements.append(e);
    }
    // These are the checks that need the whole text. The token count must be reckoned as in the
    // exact parser, one per letter and one per number, since both the limit and the cache cost
    // depend on it.
    if (elements.isEmpty() || commaSinceToken || tokens > maximumTokens)
        return nullptr;
    return std::make_shared<const Parsed>(std::move(elements), tokens);
}

// Works in two stages, first cutting the text into tokens and then reading segments from them.
// Faults in the characters between tokens are thus reported before faults in the coordinates,
// wherever they stand in the text.
Shared parseUncached(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    const char* s = utf8.constData();
    const qsizetype n = utf8.size();

    QList<Token> tokens;
    tokens.reserve(n / 3 + 1);
    qsizetype previousEnd = 0;
    // A bad character is only remembered until another token follows. "M 0 0 X 1" therefore fails
    // with "Unsupported vector path command.", while "M 0 0 X" leaves the loop and fails the tail
    // check with "Invalid vector path."
    bool gapFault = false;
    for (qsizetype i = 0; i < n;) {
        const char c = s[i];
        const bool candidate = isCommand(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
        const qsizetype length = candidate ? matchAt(s, i, n) : 0;
        if (length == 0) {
            if (static_cast<unsigned char>(c) < 0x80) {
                if (c != ',' && !isSpace(static_cast<char32_t>(c)))
                    gapFault = true;
                ++i;
            } else if (!isSpace(decodeAt(s, i, n))) {
                gapFault = true;
            }
            continue;
        }
        if (gapFault)
            fail("Unsupported vector path command.");
        tokens.append(Token{static_cast<qint32>(i), static_cast<qint32>(length)});
        i += length;
        previousEnd = i;
    }
    if (!onlySeparators(s, previousEnd, n, false))
        fail("Invalid vector path.");
    if (tokens.isEmpty() || s[tokens.front().offset] != 'M' || tokens.size() > maximumTokens)
        fail("Invalid vector path.");

    Elements elements;
    elements.reserve(tokens.size() / 3 + 1);
    qsizetype cursor = 0;
    const qsizetype count = tokens.size();
    // Takes the next two tokens as x and y. The count is tested first, so a text that ends inside
    // a segment throws instead of reading past the list.
    auto readPoint = [&]() -> QPointF {
        double x = 0;
        double y = 0;
        if (count - cursor < 2 || !readNumber(s, tokens[cursor], x) || !readNumber(s, tokens[cursor + 1], y)
            || std::abs(x) > maximumCoordinate || std::abs(y) > maximumCoordinate)
            fail("Invalid vector coordinates.");
        cursor += 2;
        return {x, y};
    };
    while (cursor < count) {
        const Token& t = tokens[cursor];
        const char c = s[t.offset];
        ++cursor;
        Element e;
        switch (c) {
        case 'M':
            e.kind = Element::Kind::move;
            e.points[0] = readPoint();
            break;
        case 'L':
            e.kind = Element::Kind::line;
            e.points[0] = readPoint();
            break;
        case 'Q':
            e.kind = Element::Kind::quad;
            e.points[0] = readPoint();
            e.points[1] = readPoint();
            break;
        case 'C':
            e.kind = Element::Kind::cubic;
            e.points[0] = readPoint();
            e.points[1] = readPoint();
            e.points[2] = readPoint();
            break;
        case 'Z': e.kind = Element::Kind::close; break;
        // Reached when a number stands where a command should, as after a complete pair.
        default: fail("Each vector segment must have an explicit command.");
        }
        elements.append(e);
    }
    return std::make_shared<const Parsed>(std::move(elements), count);
}

} // namespace

// m_path is built from m_elements, not from the moved-from parameter. Members are initialised in
// declaration order, so m_elements has to be declared before m_path.
Parsed::Parsed(Elements elements, qsizetype tokenCount)
    : m_elements(std::move(elements)), m_tokens(tokenCount), m_path(toPainterPath(m_elements))
{
}

// Measured on first demand; call_once lets several threads ask at the same time, with one of them
// computing and the others waiting for the result.
QRectF Parsed::bounds() const
{
    // The shared path is never measured itself (that fills its caches); a copy is.
    std::call_once(m_boundsOnce, [this] { m_bounds = painterPath().boundingRect(); });
    return m_bounds;
}

// Hands out a copy with its own data. QPainterPath shares data between copies and fills caches in
// it even from const calls, so a plain copy used on two threads could race. Writing the first
// point back to its own position forces the separation without changing the geometry.
QPainterPath Parsed::painterPath() const
{
    QPainterPath copy = m_path;
    if (copy.elementCount() > 0) {
        const QPainterPath::Element first = copy.elementAt(0);
        copy.setElementPositionAt(0, first.x, first.y); // detaches
    }
    return copy;
}

// Skips the size check and the cache; null means the fast parser refused the text, which does not
// by itself make the text invalid.
Shared parseFastOnly(const QString& text) { return parseFast(text); }

// Also skips the size check and the cache, but throws on a text it cannot accept.
Shared parseExactOnly(const QString& text) { return parseUncached(text); }

// The main entry for reading a path; it returns a non-null path or throws. A failed parse is not
// cached, so a bad text is parsed again at each call.
Shared parse(const QString& text)
{
    // The limit applies to UTF-8 bytes, not to UTF-16 units, and is checked before the text is
    // hashed or parsed.
    const qsizetype bytes = utf8Length(text);
    if (bytes == 0 || bytes > maximumBytes)
        throw BrevantError(messageTooComplex());
    const CacheKey key{text, textHash(text)};
    if (Shared hit = cache().find(key))
        return hit;
    Shared parsed = parseFast(text);
    if (!parsed)
        parsed = parseUncached(text);
    // An estimate in bytes: two per UTF-16 unit of the key and sixteen per token. "M 0 0 L 10 0"
    // has 12 units and 6 tokens, so it costs 24 + 96 = 120.
    const qsizetype cost = 2 * text.size() + 16 * parsed->tokenCount();
    // Returns what the cache answers, not the local object, because another thread may have stored
    // the same text first.
    return cache().store(key, std::move(parsed), cost);
}

QPainterPath painterPath(const QString& text) { return parse(text)->painterPath(); }

// QPainterPath stores a quadratic curve as a cubic one, so a path that goes through here and back
// through elements() has C where it had Q.
QPainterPath toPainterPath(const Elements& elements)
{
    QPainterPath path;
    path.reserve(static_cast<int>(elements.size() * 2));
    for (const Element& e : elements) {
        switch (e.kind) {
        case Element::Kind::move: path.moveTo(e.points[0]); break;
        case Element::Kind::line: path.lineTo(e.points[0]); break;
        case Element::Kind::quad: path.quadTo(e.points[0], e.points[1]); break;
        case Element::Kind::cubic: path.cubicTo(e.points[0], e.points[1], e.points[2]); break;
        case Element::Kind::close: path.closeSubpath(); break;
        }
    }
    return path;
}

// Works on a copy and maps control points as well as end points, which is enough for a curve under
// an affine transform.
Elements transformed(const Elements& elements, const QTransform& transform)
{
    Elements out = elements;
    for (Element& e : out)
        for (int i = 0; i < e.pointCount(); ++i)
            e.points[static_cast<size_t>(i)] = transform.map(e.points[static_cast<size_t>(i)]);
    return out;
}

// Writes the shortest text that reads back as the same double and returns its length, without a
// terminator. The caller provides at least numberCapacity characters. Whole numbers get ".0", so 5
// becomes "5.0".
qsizetype writeNumber(char* out, double value)
{
    if (!std::isfinite(value)) { // never written: no reader takes inf or nan
        std::memcpy(out, "0.0", 3);
        return 3;
    }
    const double magnitude = std::abs(value);
    if (magnitude >= 1e-4 && magnitude < 1e16) {
        // The shortest fixed form has the same digits as the shortest scientific one.
        char* end = std::to_chars(out, out + numberCapacity, value, std::chars_format::fixed).ptr;
        if (!std::memchr(out, '.', size_t(end - out))) {
            *end++ = '.';
            *end++ = '0';
        }
        return end - out;
    }
    char buffer[40];
    // Reached by zero and by very small or very large magnitudes. The digits and exponent are
    // taken apart and laid out again: 1.5e-5 gives digits "15" and exponent -5, written as
    // "1.5e-05".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const char* p = buffer;
    const char* end = result.ptr;
    char* o = out;
    if (*p == '-') {
        *o++ = '-';
        ++p;
    }
    char digits[24];
    int n = 0;
    while (p < end && *p != 'e') {
        if (*p != '.')
            digits[n++] = *p;
        ++p;
    }
    int exponent = 0;
    // p stands on the "e". A plus sign after it is stepped over because from_chars would refuse
    // it.
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
    if (exponent >= -4 && exponent < 16) {
        const int point = exponent + 1;
        if (point <= 0) {
            *o++ = '0';
            *o++ = '.';
            for (int i = 0; i < -point; ++i)
                *o++ = '0';
            std::memcpy(o, digits, size_t(n));
            o += n;
        } else if (point >= n) {
            // Zero ends up here: digits "0", exponent 0 and point 1 give "0.0", or "-0.0" for
            // negative zero.
            std::memcpy(o, digits, size_t(n));
            o += n;
            for (int i = n; i < point; ++i)
                *o++ = '0';
            *o++ = '.';
            *o++ = '0';
        } else {
            std::memcpy(o, digits, size_t(point));
            o += point;
            *o++ = '.';
            std::memcpy(o, digits + point, size_t(n - point));
            o += n - point;
        }
    } else {
        *o++ = digits[0];
        if (n > 1) {
            *o++ = '.';
            std::memcpy(o, digits + 1, size_t(n - 1));
            o += n - 1;
        }
        *o++ = 'e';
        *o++ = exponent < 0 ? '-' : '+';
        const int exponentSize = std::abs(exponent);
        // Pads the exponent to at least two digits; three-digit ones such as 300 are written as
        // they are.
        if (exponentSize < 10)
            *o++ = '0';
        o = std::to_chars(o, o + 4, exponentSize).ptr;
    }
    return o - out;
}

QString number(double value)
{
    char buffer[numberCapacity];
    return QString::fromLatin1(buffer, writeNumber(buffer, value));
}

// Each token is followed by a space, the last one too, as in "M 0.0 0.0 L 5.0 0.0 Z ". The parsers
// accept a trailing space, but would reject a trailing comma.
QString source(const Elements& elements)
{
    QString out;
    out.reserve(elements.size() * 24);
    auto point = [&out](const QPointF& p) {
        out += number(p.x());
        out += u' ';
        out += number(p.y());
        out += u' ';
    };
    for (const Element& e : elements) {
        switch (e.kind) {
        case Element::Kind::move:
            out += u"M ";
            point(e.points[0]);
            break;
        case Element::Kind::line:
            out += u"L ";
            point(e.points[0]);
            break;
        case Element::Kind::quad:
            out += u"Q ";
            point(e.points[0]);
            point(e.points[1]);
            break;
        case Element::Kind::cubic:
            out += u"C ";
            point(e.points[0]);
            point(e.points[1]);
            point(e.points[2]);
            break;
        case Element::Kind::close: out += u"Z "; break;
        }
    }
    return out;
}

// The reverse of toPainterPath. QPainterPath has no close element, so a subpath counts as closed
// when its last point equals its first, and a Z is put back for it.
Elements elements(const QPainterPath& path)
{
    Elements elements;
    elements.reserve(path.elementCount());
    const int count = path.elementCount();
    qsizetype subpathStart = -1;
    QPointF start;
    auto finishSubpath = [&]() {
        // Nothing to close before the first move, or when a subpath holds only its move.
        if (subpathStart < 0 || elements.size() - subpathStart < 2)
            return;
        Element& last = elements.last();
        const QPointF end = last.points[static_cast<size_t>(last.pointCount() - 1)];
        if (end != start)
            return;
        // A final line back to the start is the closing edge itself and is replaced: M A, L B, L
        // C, L A becomes M A, L B, L C, Z. With a curve at the end, or a lone line, the segment
        // has to stay and the Z is added after it.
        if (last.kind == Element::Kind::line && elements.size() - subpathStart > 2)
            last = Element{Element::Kind::close, {}};
        else
            elements.append(Element{Element::Kind::close, {}});
    };
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            // The previous subpath must be finished before start and subpathStart are overwritten;
            // the last one is finished after the loop.
            finishSubpath();
            subpathStart = elements.size();
            start = QPointF(e.x, e.y);
            elements.append(Element{Element::Kind::move, {start}});
            break;
        case QPainterPath::LineToElement: elements.append(Element{Element::Kind::line, {QPointF(e.x, e.y)}}); break;
        case QPainterPath::CurveToElement:
            // A cubic takes three consecutive path elements: the first control point here, then
            // the second control point and the end point as data elements, which the step by 2
            // passes over.
            if (i + 2 < count) {
                const QPainterPath::Element c2 = path.elementAt(i + 1);
                const QPainterPath::Element to = path.elementAt(i + 2);
                elements.append(
                    Element{Element::Kind::cubic, {QPointF(e.x, e.y), QPointF(c2.x, c2.y), QPointF(to.x, to.y)}});
                i += 2;
            }
            break;
        case QPainterPath::CurveToDataElement: break;
        }
    }
    finishSubpath();
    return elements;
}

QString source(const QPainterPath& path) { return source(elements(path)); }

// Path text stretched from the node's pathWidth by pathHeight to its width by height. With width
// 200 and pathWidth 100, x values double. Throws as parse() does when the node's path text is
// refused.
QString scaledSVG(const QJsonObject& node)
{
    const double width = brevant::number(node, QLatin1StringView("width"), 0);
    const double height = brevant::number(node, QLatin1StringView("height"), 0);
    const double pathWidth = brevant::number(node, QLatin1StringView("pathWidth"), 0);
    const double pathHeight = brevant::number(node, QLatin1StringView("pathHeight"), 0);
    auto factor = [](double size, double pathSize) {
        const double f = size / pathSize;
        // A path size of zero gives infinity or NaN, for example for a perfectly straight vertical
        // line; that axis is then left unscaled.
        return std::isfinite(f) ? f : 1.0;
    };
    const double sx = factor(width, pathWidth);
    const double sy = factor(height, pathHeight);
    const Shared parsed = parse(brevant::text(node, QLatin1StringView("path")));
    return source(transformed(parsed->elements(), QTransform::fromScale(sx, sy)));
}

CacheStatistics cacheStatistics() { return cache().statistics(); }

} // namespace brevant::VectorPath
