/*
 * Turns a layered tile image into compact JSON text and back, and moves layers between that form
 * and the compositor. Decoding first tries a strict, fast reader of exactly the text that encode
 * writes; when it gives up, the general JSON reader starts again from the first character and
 * decides whether the text is readable. Neither reader checks ranges or duplicates: validate does,
 * and both conversions to and from the compositor call it. Loading keeps each tile's stored text
 * without decoding pixels. Saving reuses the texts already known, then encodes and stores the
 * remaining tiles in batches.
 */
#include "raster/PixelArchive.h"

#include "core/BrevantError.h"
#include "raster/PixelCurve.h"
#include "raster/TilePng.h"
#include "render/WorkerPool.h"

#include <QCoro/QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>
#include <type_traits>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace brevant {

namespace {

// The two beginnings validate accepts for a tile's src. The inline one also stands alone as the
// placeholder in archiveFromLayers, so validate has to go on accepting it with nothing after it.
const QString kInlinePrefix = QStringLiteral("data:image/png;base64,");
const QString kAssetPrefix = QStringLiteral("brevant-asset:");
// The most tiles encoded and handed to the store in one round, which also bounds how many encoded
// PNGs a save holds at a time.
constexpr qsizetype kBatch = 32;

// Being noreturn lets the readers below test for the bad case and go on with the value, without a
// made-up return for the failed branch.
[[noreturn]] void unreadable() { throw BrevantError(PixelArchive::unreadableMessage); }

// Reading one object's keys by the strict rules: absent or wrong-typed required keys end the
// reading, null optional ones count as absent.
class Reader {
public:
    explicit Reader(const QJsonValue& value)
    {
        if (!value.isObject())
            unreadable();
        m_object = value.toObject();
    }

    QJsonValue required(QLatin1StringView key) const
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            unreadable();
        return value;
    }
    // Only absence and null are forgiven. A present value goes on to one of the typed functions
    // below, so an optional key of the wrong type still ends the reading.
    std::optional<QJsonValue> optional(QLatin1StringView key) const
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return value;
    }

    // A stored 7 comes back as 7 from both calls and is returned; 1.5 comes back as the lowest and
    // then the highest 64-bit value, the two differ and the reading ends.
    static qint64 integer(const QJsonValue& value)
    {
        if (!value.isDouble())
            unreadable();
        // Qt gives the default for a fraction or a value beyond 64 bits; two defaults tell
        // that apart from a stored value equal to one of them.
        const qint64 low = value.toInteger(std::numeric_limits<qint64>::min());
        if (low != value.toInteger(std::numeric_limits<qint64>::max()))
            unreadable();
        return low;
    }
    // The value passes through double on its way to float. WrittenReader::number takes the same
    // route, so both readers round a number alike.
    static float number(const QJsonValue& value)
    {
        if (!value.isDouble())
            unreadable();
        const double d = value.toDouble();
        // A value beyond single precision does not fit the field (and converting it would be
        // undefined).
        if (!(std::fabs(d) <= double(std::numeric_limits<float>::max())))
            unreadable();
        return float(d);
    }
    static QString string(const QJsonValue& value)
    {
        if (!value.isString())
            unreadable();
        return value.toString();
    }
    static bool boolean(const QJsonValue& value)
    {
        if (!value.isBool())
            unreadable();
        return value.toBool();
    }
    static QJsonArray array(const QJsonValue& value)
    {
        if (!value.isArray())
            unreadable();
        return value.toArray();
    }

private:
    QJsonObject m_object;
};

// Keeps the nesting as stored: channels, then points, then numbers. A point may have any count of
// numbers here; toCurves refuses those that are not pairs when the archive is validated.
PixelArchive::StoredCurves readCurves(const QJsonValue& value)
{
    PixelArchive::StoredCurves curves;
    for (const QJsonValue& channel : Reader::array(value)) {
        QList<QList<float>> points;
        for (const QJsonValue& point : Reader::array(channel)) {
            QList<float> numbers;
            for (const QJsonValue& number : Reader::array(point))
                numbers.append(Reader::number(number));
            points.append(std::move(numbers));
        }
        curves.append(std::move(points));
    }
    return curves;
}

// The general reader's layer: keys may come in any order and unknown ones are ignored. Optional
// keys that are absent stay empty instead of getting a default, and ranges are left to validLayer.
PixelArchive::Layer readLayer(const QJsonValue& value)
{
    const Reader reader(value);
    PixelArchive::Layer layer;
    layer.id = Reader::string(reader.required(QLatin1StringView("id")));
    layer.name = Reader::string(reader.required(QLatin1StringView("name")));
    layer.visible = Reader::boolean(reader.required(QLatin1StringView("visible")));
    layer.opacity = Reader::number(reader.required(QLatin1StringView("opacity")));
    layer.blend = Reader::string(reader.required(QLatin1StringView("blend")));
    layer.locked = Reader::boolean(reader.required(QLatin1StringView("locked")));
    const QJsonArray tiles = Reader::array(reader.required(QLatin1StringView("tiles")));
    layer.tiles.reserve(tiles.size());
    for (const QJsonValue& each : tiles) {
        const Reader tile(each);
        layer.tiles.append({Reader::integer(tile.required(QLatin1StringView("x"))),
                            Reader::integer(tile.required(QLatin1StringView("y"))),
                            Reader::string(tile.required(QLatin1StringView("src")))});
    }
    if (const auto film = reader.optional(QLatin1StringView("film"))) {
        // An unknown film name gives an empty value, which must not pass for a layer without film,
        // so it ends the reading.
        layer.film = film::fromRawValue(Reader::string(*film));
        if (!layer.film)
            unreadable();
    }
    if (const auto scale = reader.optional(QLatin1StringView("filmScale")))
        layer.filmScale = Reader::number(*scale);
    if (const auto seed = reader.optional(QLatin1StringView("filmSeed")))
        layer.filmSeed = Reader::integer(*seed);
    if (const auto role = reader.optional(QLatin1StringView("role")))
        layer.role = Reader::string(*role);
    if (const auto shadows = reader.optional(QLatin1StringView("shadows")))
        layer.shadows = Reader::number(*shadows);
    if (const auto highlights = reader.optional(QLatin1StringView("highlights")))
        layer.highlights = Reader::number(*highlights);
    if (const auto midpoint = reader.optional(QLatin1StringView("midpoint")))
        layer.midpoint = Reader::number(*midpoint);
    if (const auto curves = reader.optional(QLatin1StringView("curves")))
        layer.curves = readCurves(*curves);
    return layer;
}

// Both ends belong to the range. NaN fails both comparisons and so counts as outside.
bool within(float value, float low, float high) { return value >= low && value <= high; }

bool knownRole(const QString& role)
{
    return role == u"paint" || role == u"mask" || role == u"tone" || role == u"clip" || role == u"clipLayer";
}

bool knownBlend(const QString& blend)
{
    return blend == u"normal" || blend == u"multiply" || blend == u"screen" || blend == u"overlay" || blend == u"darken"
           || blend == u"lighten";
}

// Stored curves as the compositor's, when every point is a pair.
std::optional<pixelcurve::Curves> toCurves(const PixelArchive::StoredCurves& stored)
{
    // Stops at the first point that is not a pair, so the result is either the whole set of curves
    // or nothing. No order or range is checked here; validLayer hands the result to
    // pixelcurve::valid for that.
    pixelcurve::Curves curves;
    curves.reserve(stored.size());
    for (const QList<QList<float>>& channel : stored) {
        pixelcurve::Curve curve;
        curve.reserve(channel.size());
        for (const QList<float>& point : channel) {
            if (point.size() != 2)
                return std::nullopt;
            curve.append({point[0], point[1]});
        }
        curves.append(std::move(curve));
    }
    return curves;
}

// The way back from toCurves: each point becomes a list of exactly two numbers, the form toCurves
// accepts.
PixelArchive::StoredCurves fromCurves(const pixelcurve::Curves& curves)
{
    PixelArchive::StoredCurves stored;
    stored.reserve(curves.size());
    for (const pixelcurve::Curve& curve : curves) {
        QList<QList<float>> points;
        points.reserve(curve.size());
        for (const pixelcurve::Point& point : curve)
            points.append({point[0], point[1]});
        stored.append(std::move(points));
    }
    return stored;
}

// User-perceived characters, counted only when the UTF-16 length could exceed the limit.
bool nameFits(const QString& name)
{
    if (name.size() <= PixelArchive::maxNameLength)
        return true;
    // A grapheme takes at least one UTF-16 unit, so a short name needed no count. Longer ones may
    // still fit: an emoji made of several units counts once. The loop ends as soon as the limit is
    // passed, however long the name is.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0) {
        if (++count > PixelArchive::maxNameLength)
            return false;
    }
    return true;
}

// Checks one layer and records its id in the set shared by all layers of the archive, so a second
// layer with the same id fails. Call it once per layer with a set that starts empty for each
// archive.
bool validLayer(const PixelArchive::Layer& layer, QSet<QString>& ids)
{
    // A film layer must name the role tone and hold no tiles. An empty role compares unequal to
    // any string, so leaving the role out fails as well, although it would otherwise be read as
    // paint.
    if (layer.film && (layer.role != QStringLiteral("tone") || !layer.tiles.isEmpty()))
        return false;
    if (layer.filmScale && !within(*layer.filmScale, 0.5f, 5.f))
        return false;
    if (layer.filmSeed && (*layer.filmSeed < 0 || *layer.filmSeed > 65535))
        return false;
    if (layer.role && !knownRole(*layer.role))
        return false;
    // The ranges of shadows and highlights do not meet, 0.49 against 0.51, so whatever pair passes
    // has shadows below highlights.
    if (layer.shadows && !within(*layer.shadows, 0.f, 0.49f))
        return false;
    if (layer.highlights && !within(*layer.highlights, 0.51f, 1.f))
        return false;
    if (layer.midpoint && !within(*layer.midpoint, -0.25f, 0.25f))
        return false;
    if (layer.curves) {
        // Pairs come first because pixelcurve::valid takes the converted curves. Passing here is
        // also what lets layersFromArchive count on toCurves giving a value.
        const std::optional<pixelcurve::Curves> curves = toCurves(*layer.curves);
        if (!curves || !pixelcurve::valid(*curves))
            return false;
    }
    if (ids.contains(layer.id))
        return false;
    ids.insert(layer.id);
    if (!nameFits(layer.name))
        return false;
    return within(layer.opacity, 0.f, 1.f) && knownBlend(layer.blend);
}

// The compact JSON text, written straight into one buffer.
class Writer {
public:
    // The expected size is only a reservation: a longer text makes the buffer grow, a shorter one
    // is unaffected.
    explicit Writer(qsizetype expected) { m_out.reserve(expected); }

    void raw(const char* text) { m_out.append(text); }
    // The name is written without escaping, so it must be plain ASCII with no quote or backslash,
    // as the literals passed below are.
    void key(const char* name)
    {
        m_out.append('"');
        m_out.append(name);
        m_out.append("\":");
    }
    void integer(qint64 value)
    {
        // The longest 64-bit value, with its minus sign, takes 20 characters. to_chars writes no
        // terminating zero, so the length comes from the end pointer.
        char text[24];
        const auto end = std::to_chars(text, text + sizeof text, value).ptr;
        m_out.append(text, end - text);
    }
    // The shortest spelling that reads back to the same float.
    void number(float value)
    {
        // JSON has no spelling for infinity or NaN; writing one would give a text that neither
        // reader accepts.
        if (!std::isfinite(value))
            throw BrevantError(PixelArchive::layerMessage);
        // Negative zero equals zero, and a reader may take "-0" for the integer 0 anyway: one
        // spelling keeps a rewrite byte for byte.
        if (value == 0.f)
            value = 0.f;
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, value).ptr;
        m_out.append(text, end - text);
    }
    // Writes the quoted string as UTF-8, going through a small buffer so that the output array is
    // not extended for each character. The loop runs by size and not to a terminator, so a zero
    // unit inside the string is written as an escape too.
    void string(const QString& value)
    {
        static constexpr char hex[] = "0123456789abcdef";
        char buffer[512];
        qsizetype used = 0;
        // A full buffer is emptied before the new character goes in, not after. The character put
        // last is therefore still in the buffer, which the step back in the control character case
        // relies on.
        const auto put = [&](char c) {
            if (used == qsizetype(sizeof buffer)) {
                m_out.append(buffer, used);
                used = 0;
            }
            buffer[used++] = c;
        };
        const auto escaped = [&](char16_t unit) {
            put('\\');
            put('u');
            put(hex[(unit >> 12) & 0xF]);
            put(hex[(unit >> 8) & 0xF]);
            put(hex[(unit >> 4) & 0xF]);
            put(hex[unit & 0xF]);
        };
        put('"');
        const char16_t* units = reinterpret_cast<const char16_t*>(value.utf16());
        const qsizetype size = value.size();
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t unit = units[i];
            if (unit >= 0x20 && unit < 0x80 && unit != u'"' && unit != u'\\') {
                put(char(unit));
            } else if (unit < 0x80) {
                put('\\');
                switch (unit) {
                case u'"': put('"'); break;
                case u'\\': put('\\'); break;
                case u'\b': put('b'); break;
                case u'\f': put('f'); break;
                case u'\n': put('n'); break;
                case u'\r': put('r'); break;
                case u'\t': put('t'); break;
                default:
                    --used; // the backslash goes with the escape
                    escaped(unit);
                }
            } else if (unit < 0x800) {
                // Two bytes: five bits in the first, six in the second. U+00E9 gives 0xC0 | 3 =
                // 0xC3 and 0x80 | 0x29 = 0xA9.
                put(char(0xC0 | (unit >> 6)));
                put(char(0x80 | (unit & 0x3F)));
            } else if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
                // Two units make one code point, and the inner ++i consumes the second so that the
                // loop does not meet it again. D83D DE00 becomes U+1F600, written as F0 9F 98 80.
                const char32_t code = QChar::surrogateToUcs4(unit, units[++i]);
                put(char(0xF0 | (code >> 18)));
                put(char(0x80 | ((code >> 12) & 0x3F)));
                put(char(0x80 | ((code >> 6) & 0x3F)));
                put(char(0x80 | (code & 0x3F)));
            } else if (QChar::isSurrogate(unit)) {
                // A lone surrogate has no UTF-8 form; its escape reads back as the same unit.
                escaped(unit);
            } else {
                // Three bytes for the rest of the 16-bit range: U+20AC gives E2 82 AC. Surrogates
                // must have been dealt with before this branch, since they would otherwise be
                // written as bytes that are not valid UTF-8.
                put(char(0xE0 | (unit >> 12)));
                put(char(0x80 | ((unit >> 6) & 0x3F)));
                put(char(0x80 | (unit & 0x3F)));
            }
        }
        put('"');
        m_out.append(buffer, used);
    }

    QByteArray take() { return std::move(m_out); }

private:
    QByteArray m_out;
};

// Writes nested lists without white space, the form WrittenReader::curves takes. An empty list at
// any of the three levels comes out as [].
void writeCurves(Writer& out, const PixelArchive::StoredCurves& curves)
{
    out.raw("[");
    for (qsizetype c = 0; c < curves.size(); ++c) {
        out.raw(c ? ",[" : "[");
        for (qsizetype p = 0; p < curves[c].size(); ++p) {
            out.raw(p ? ",[" : "[");
            for (qsizetype n = 0; n < curves[c][p].size(); ++n) {
                if (n)
                    out.raw(",");
                out.number(curves[c][p][n]);
            }
            out.raw("]");
        }
        out.raw("]");
    }
    out.raw("]");
}

// The order of the keys is a contract with WrittenReader::readLayer. Changing it in one place only
// still gives readable text, but every such archive would then fall through to the slower general
// reader.
void writeLayer(Writer& out, const PixelArchive::Layer& layer)
{
    out.raw("{");
    out.key("id");
    out.string(layer.id);
    out.raw(",");
    out.key("name");
    out.string(layer.name);
    out.raw(",");
    out.key("visible");
    out.raw(layer.visible ? "true" : "false");
    out.raw(",");
    out.key("opacity");
    out.number(layer.opacity);
    out.raw(",");
    out.key("blend");
    out.string(layer.blend);
    out.raw(",");
    out.key("locked");
    out.raw(layer.locked ? "true" : "false");
    out.raw(",");
    // These four keys are written even when the archive lacks them, with the defaults
    // layersFromArchive uses: paint, 0, 1 and 0. The text then loads to the same layer as the
    // archive it came from.
    out.key("role");
    out.string(layer.role.value_or(QStringLiteral("paint")));
    out.raw(",");
    out.key("shadows");
    out.number(layer.shadows.value_or(0.f));
    out.raw(",");
    out.key("highlights");
    out.number(layer.highlights.value_or(1.f));
    out.raw(",");
    out.key("midpoint");
    out.number(layer.midpoint.value_or(0.f));
    // From here absence has a meaning of its own, so an empty field gets no key and no default.
    if (layer.film) {
        out.raw(",");
        out.key("film");
        out.string(film::rawValue(*layer.film));
    }
    if (layer.filmScale) {
        out.raw(",");
        out.key("filmScale");
        out.number(*layer.filmScale);
    }
    if (layer.filmSeed) {
        out.raw(",");
        out.key("filmSeed");
        out.integer(*layer.filmSeed);
    }
    if (layer.curves) {
        out.raw(",");
        out.key("curves");
        writeCurves(out, *layer.curves);
    }
    out.raw(",");
    out.key("tiles");
    out.raw("[");
    const QList<PixelArchive::Tile>& tiles = layer.tiles;
    // Row by row, then from left to right, so the text does not depend on the order of the list:
    // (1,0), (0,1), (0,0) are written as (0,0), (1,0), (0,1).
    const auto before = [&](qsizetype a, qsizetype b) {
        return tiles[a].y != tiles[b].y ? tiles[a].y < tiles[b].y : tiles[a].x < tiles[b].x;
    };
    // Positions are sorted instead of the tiles, because the layer is const and its texts can be
    // long. Archives from archiveFromLayers are in this order already and skip the sort.
    std::vector<qsizetype> order(size_t(tiles.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    if (!std::is_sorted(order.begin(), order.end(), before))
        std::stable_sort(order.begin(), order.end(), before);
    for (size_t i = 0; i < order.size(); ++i) {
        const PixelArchive::Tile& tile = tiles[order[i]];
        out.raw(i ? ",{" : "{");
        out.key("x");
        out.integer(tile.x);
        out.raw(",");
        out.key("y");
        out.integer(tile.y);
        out.raw(",");
        out.key("src");
        out.string(tile.src);
        out.raw("}");
    }
    out.raw("]}");
}

// The text `encode` writes, read without a document tree: the keys in its order (optional ones
// may be absent), no white space, integers as plain digits and every string printable ASCII
// without escapes. Whatever strays from that form is left to the general reader, so both give
// the same value for any text this takes. `Char` is a byte of UTF-8 or a UTF-16 unit.
template <typename Char> class WrittenReader {
public:
    WrittenReader(const Char* begin, const Char* end) : m_at(begin), m_end(end) { }

    // An empty result means only that the text is not in the written form, not that it is bad. It
    // must be used up to the last character, so even a newline at the end leaves it to the general
    // reader. A partly filled archive is dropped.
    std::optional<PixelArchive> read()
    {
        PixelArchive archive;
        if (!literal("{\"version\":") || !integer(archive.version) || !literal(",\"tileSize\":")
            || !integer(archive.tileSize) || !literal(",\"width\":") || !integer(archive.width)
            || !literal(",\"height\":") || !integer(archive.height) || !literal(",\"layers\":["))
            return std::nullopt;
        // An empty list closes at once. Otherwise a layer must follow the bracket and each comma,
        // so a comma before the closing bracket is refused.
        if (!next(']')) {
            do {
                PixelArchive::Layer layer;
                if (!readLayer(layer))
                    return std::nullopt;
                archive.layers.append(std::move(layer));
            } while (next(','));
            if (!next(']'))
                return std::nullopt;
        }
        if (!next('}') || m_at != m_end)
            return std::nullopt;
        return archive;
    }

private:
    bool next(char c)
    {
        if (m_at == m_end || *m_at != Char(c))
            return false;
        ++m_at;
        return true;
    }
    // Moves on only past a full match. After a failure the next attempt starts from the same
    // place, as boolean does with true and false.
    bool literal(const char* text)
    {
        const Char* at = m_at;
        for (; *text; ++text, ++at) {
            if (at == m_end || *at != Char(*text))
                return false;
        }
        m_at = at;
        return true;
    }
    // A key of the layer in the written order, with its colon.
    bool key(const char* name) { return literal(",\"") && literal(name) && literal("\":"); }
    // Tries an optional key and goes back if it is not there. The way back matters because key can
    // stop halfway: looking for film at ,"filmScale": passes the first letters and fails at the S,
    // and filmScale has to be found from the comma later.
    bool peekKey(const char* name)
    {
        const Char* at = m_at;
        if (key(name))
            return true;
        m_at = at;
        return false;
    }
    static bool digit(Char c) { return c >= Char('0') && c <= Char('9'); }
    // Digits after an optional minus sign, no leading zero, at most 18 digits: a value the
    // general reader holds as an integer too. "-0" is left to it.
    bool integer(qint64& value)
    {
        const Char* at = m_at;
        const bool negative = at != m_end && *at == Char('-');
        if (negative)
            ++at;
        const Char* digits = at;
        qint64 magnitude = 0;
        // Eighteen digits stay below 10^18, which fits in 64 bits, so the sum cannot overflow and
        // no check is needed in the loop.
        while (at != m_end && digit(*at) && at - digits < 18) {
            magnitude = magnitude * 10 + (*at - Char('0'));
            ++at;
        }
        const qsizetype count = at - digits;
        if (count == 0 || (count > 1 && *digits == Char('0')) || (negative && magnitude == 0))
            return false;
        // A nineteenth digit, a fraction or an exponent.
        if (at != m_end && (digit(*at) || *at == Char('.') || *at == Char('e') || *at == Char('E')))
            return false;
        value = negative ? -magnitude : magnitude;
        m_at = at;
        return true;
    }
    // A JSON number within single precision: an integer as above, or a fraction or exponent read
    // as the nearest double, as the general reader does.
    bool number(float& value)
    {
        qint64 whole = 0;
        // A failed integer leaves the position alone, so the longer path below starts again from
        // the number's first character. For 0.5, integer reads the 0, sees the point and refuses.
        if (integer(whole)) {
            // By way of double, as the general reader goes: a direct conversion could round a long
            // integer to a different float.
            value = float(double(whole));
            return true;
        }
        const Char* at = m_at;
        char text[64];
        int used = 0;
        const auto take = [&](bool (*accept)(Char)) {
            // A full buffer also refuses, which looks like the end of the digits to the loops
            // below. The later test for a full buffer keeps such a cut number from being taken.
            if (at == m_end || !accept(*at) || used == int(sizeof text))
                return false;
            text[used++] = char(*at++);
            return true;
        };
        const auto isDigit = [](Char c) { return digit(c); };
        take([](Char c) { return c == Char('-'); });
        // A leading zero must stand alone before the point or exponent, as JSON demands: 0.5
        // passes and 00.5 does not.
        if (take([](Char c) { return c == Char('0'); })) {
            if (at != m_end && digit(*at))
                return false;
        } else if (take(isDigit)) {
            while (take(isDigit)) { }
        } else {
            return false;
        }
        // Plain digits that are no integer above ("-0", more than 18 digits) are left to the
        // general reader.
        bool fractional = false;
        if (take([](Char c) { return c == Char('.'); })) {
            fractional = true;
            if (!take(isDigit))
                return false;
            while (take(isDigit)) { }
        }
        if (take([](Char c) { return c == Char('e') || c == Char('E'); })) {
            fractional = true;
            take([](Char c) { return c == Char('+') || c == Char('-'); });
            if (!take(isDigit))
                return false;
            while (take(isDigit)) { }
        }
        if (!fractional || used == int(sizeof text) || (at != m_end && (digit(*at) || *at == Char('.'))))
            return false;
        double d = 0;
        const auto [end, error] = std::from_chars(text, text + used, d);
        // The general reader may take "-0.0" for the integer 0: zeros are left to it.
        if (error != std::errc() || end != text + used || d == 0
            || !(std::fabs(d) <= double(std::numeric_limits<float>::max())))
            return false;
        value = float(d);
        m_at = at;
        return true;
    }
    bool boolean(bool& value)
    {
        if (literal("true"))
            value = true;
        else if (literal("false"))
            value = false;
        else
            return false;
        return true;
    }
    // Finds the closing quote and takes what lies between in one piece, which works only because a
    // string with an escape or a character outside printable ASCII is refused and left to the
    // general reader.
    bool string(QString& value)
    {
        if (!next('"'))
            return false;
        using Unit = std::make_unsigned_t<Char>;
        // One unsigned comparison tests both ends: 0x1F minus 0x20 wraps round to a large value,
        // and 0x7F gives 0x5F, just above the limit of 0x5E that belongs to 0x7E.
        const auto stops = [](Char c) {
            const Unit u = Unit(c);
            return Unit(u - 0x20) > 0x5e || u == '"' || u == '\\';
        };
        const Char* start = m_at;
        const Char* at = start;
#ifdef __SSE2__
        // A tile's source is tens of kilobytes: whole registers of plain characters are skipped
        // first. Subtracting 0x20 and flipping the sign bit turns the unsigned range test into a
        // signed compare.
        constexpr qsizetype lanes = 16 / qsizetype(sizeof(Char));
        const auto splat = [](int unit) {
            return sizeof(Char) == 1 ? _mm_set1_epi8(char(unit)) : _mm_set1_epi16(short(unit));
        };
        // For bytes, 0x7E becomes 0x5E and then 0xDE, or -34 signed, which equals highest and
        // passes. 0x7F becomes -33 and 0x1F becomes 127, both greater, so both are found.
        const __m128i space = splat(0x20);
        const __m128i sign = splat(sizeof(Char) == 1 ? 0x80 : 0x8000);
        const __m128i highest = splat(sizeof(Char) == 1 ? 0x5e ^ 0x80 : 0x5e ^ 0x8000);
        const __m128i quote = splat('"');
        const __m128i backslash = splat('\\');
        // A register is loaded only while a full one is left, so nothing past the end of the text
        // is read. The remainder goes to the loop below.
        while (m_end - at >= lanes) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            __m128i found;
            if constexpr (sizeof(Char) == 1) {
                found = _mm_cmpgt_epi8(_mm_xor_si128(_mm_sub_epi8(units, space), sign), highest);
                found = _mm_or_si128(found, _mm_cmpeq_epi8(units, quote));
                found = _mm_or_si128(found, _mm_cmpeq_epi8(units, backslash));
            } else {
                found = _mm_cmpgt_epi16(_mm_xor_si128(_mm_sub_epi16(units, space), sign), highest);
                found = _mm_or_si128(found, _mm_cmpeq_epi16(units, quote));
                found = _mm_or_si128(found, _mm_cmpeq_epi16(units, backslash));
            }
            // Some unit in this register is a quote or not plain. The loop below goes through it
            // one unit at a time and tells which.
            if (_mm_movemask_epi8(found) != 0)
                break;
            at += lanes;
        }
#endif
        while (at != m_end && *at != Char('"')) {
            if (stops(*at))
                return false;
            ++at;
        }
        if (at == m_end)
            return false;
        // Only printable ASCII is left, where Latin-1 and UTF-8 agree, so the bytes need no UTF-8
        // decoding.
        if constexpr (sizeof(Char) == 1)
            value = QString::fromLatin1(reinterpret_cast<const char*>(start), at - start);
        else
            value = QString(reinterpret_cast<const QChar*>(start), at - start);
        m_at = at + 1;
        return true;
    }
    bool curves(PixelArchive::StoredCurves& value)
    {
        // Lists of points, each a list of numbers.
        const auto list = [this](auto each) {
            // Reads one bracketed list and calls each for every element; each reads its element
            // and stores it. The three uses below are nested, one for channels, one for points and
            // one for numbers.
            if (!next('['))
                return false;
            if (next(']'))
                return true;
            do {
                if (!each())
                    return false;
            } while (next(','));
            return next(']');
        };
        return list([&] {
            QList<QList<float>> points;
            const bool read = list([&] {
                QList<float> numbers;
                const bool numbersRead = list([&] {
                    float n = 0;
                    if (!number(n))
                        return false;
                    numbers.append(n);
                    return true;
                });
                // The list is appended even when reading it failed. That does no harm, as the
                // false result makes read drop the whole archive.
                points.append(std::move(numbers));
                return numbersRead;
            });
            value.append(std::move(points));
            return read;
        });
    }
    // Takes the keys in the order of writeLayer. Optional fields are filled with emplace only
    // after their key was seen, so an absent key leaves them empty, just as the general reader
    // does.
    bool readLayer(PixelArchive::Layer& layer)
    {
        if (!literal("{\"id\":") || !string(layer.id) || !key("name") || !string(layer.name) || !key("visible")
            || !boolean(layer.visible) || !key("opacity") || !number(layer.opacity) || !key("blend")
            || !string(layer.blend) || !key("locked") || !boolean(layer.locked))
            return false;
        if (peekKey("role") && !string(layer.role.emplace()))
            return false;
        if (peekKey("shadows") && !number(layer.shadows.emplace()))
            return false;
        if (peekKey("highlights") && !number(layer.highlights.emplace()))
            return false;
        if (peekKey("midpoint") && !number(layer.midpoint.emplace()))
            return false;
        if (peekKey("film")) {
            QString name;
            // An unknown film is not reported here. The general reader meets it again and ends the
            // reading with the proper error.
            if (!string(name) || !(layer.film = film::fromRawValue(name)))
                return false;
        }
        if (peekKey("filmScale") && !number(layer.filmScale.emplace()))
            return false;
        if (peekKey("filmSeed") && !integer(layer.filmSeed.emplace()))
            return false;
        if (peekKey("curves") && !curves(layer.curves.emplace()))
            return false;
        if (!key("tiles") || !next('['))
            return false;
        if (!next(']')) {
            do {
                PixelArchive::Tile tile;
                if (!literal("{\"x\":") || !integer(tile.x) || !literal(",\"y\":") || !integer(tile.y)
                    || !literal(",\"src\":") || !string(tile.src) || !next('}'))
                    return false;
                layer.tiles.append(std::move(tile));
            } while (next(','));
            if (!next(']'))
                return false;
        }
        return next('}');
    }

    const Char* m_at;
    const Char* m_end;
};

// The PNG bytes of each tile, encoded on the workers; an empty entry where encoding failed.
QCoro::Task<QList<QByteArray>> encodeTiles(QList<TileRef> tiles)
{
    // The list of buffers moves into the task, which keeps the tiles alive while the workers
    // encode. No entry may be null, since each is dereferenced; archiveFromLayers passes on only
    // tiles that have a buffer.
    QFuture<QList<QByteArray>> future = QtConcurrent::run([tiles = std::move(tiles)] {
        QList<QByteArray> encoded(tiles.size());
        parallelFor(int(tiles.size()), 1, [&](int begin, int end) {
            // Results go in at the tile's own index, so they keep the order of the tiles whichever
            // worker finishes first. The caller matches them to their places by that index.
            for (int i = begin; i < end; ++i)
                encoded[i] = TilePng::encode(*tiles[i]);
        });
        return encoded;
    });
    co_return co_await future;
}

} // namespace

// Reads the text but does not judge its values: a width of 0 or a duplicate tile comes through.
// Call validate before using the result, as layersFromArchive does.
PixelArchive PixelArchive::decode(QByteArrayView json)
{
    if (std::optional<PixelArchive> written = WrittenReader<char>(json.data(), json.data() + json.size()).read())
        return std::move(*written);
    return decodeJson(json);
}

// The fast reader works on the UTF-16 units as they are. Only text it refuses is converted to
// UTF-8, the form QJsonDocument parses.
PixelArchive PixelArchive::decode(QStringView json)
{
    const auto* units = reinterpret_cast<const char16_t*>(json.utf16());
    if (std::optional<PixelArchive> written = WrittenReader<char16_t>(units, units + json.size()).read())
        return std::move(*written);
    return decodeJson(json.toUtf8());
}

PixelArchive PixelArchive::decodeJson(QByteArrayView json)
{
    QJsonParseError error;
    // fromRawData wraps the bytes without copying them, so the caller's text has to stay in place
    // until parsing is done.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(json.data(), json.size()), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        unreadable();
    const Reader reader(document.object());
    PixelArchive archive;
    archive.version = Reader::integer(reader.required(QLatin1StringView("version")));
    archive.tileSize = Reader::integer(reader.required(QLatin1StringView("tileSize")));
    archive.width = Reader::integer(reader.required(QLatin1StringView("width")));
    archive.height = Reader::integer(reader.required(QLatin1StringView("height")));
    const QJsonArray layers = Reader::array(reader.required(QLatin1StringView("layers")));
    archive.layers.reserve(layers.size());
    for (const QJsonValue& layer : layers)
        archive.layers.append(readLayer(layer));
    return archive;
}

// Checks from the outside in, because each step relies on the one before: the size limits bound
// the grid, and the grid bounds the tile keys. The error tells which level failed: archive, layer
// or tile.
void PixelArchive::validate() const
{
    if (version != 1 || tileSize != 256 || width < 1 || width > RastrelGPU::maxSide || height < 1
        || height > RastrelGPU::maxSide || layers.size() > RastrelGPU::layerLimit)
        throw BrevantError(archiveMessage);
    // Both sides are at most 131,072 here, so the grid is at most 512 × 512.
    const qint64 columns = (width + 255) / 256;
    // Rounded up so that a partly covered tile at the edge counts: a height of 256 gives 1 row,
    // and 257 gives 512 / 256 = 2.
    const qint64 rows = (height + 255) / 256;
    QSet<QString> ids;
    qint64 count = 0;
    for (const Layer& layer : layers) {
        if (!validLayer(layer, ids))
            throw BrevantError(layerMessage);
        // A set for each layer: two layers may hold a tile at the same place, one layer may not.
        // The count above runs on over all layers, since maxTiles limits the archive as a whole.
        QSet<qint64> keys;
        keys.reserve(layer.tiles.size());
        for (const Tile& tile : layer.tiles) {
            if (++count > maxTiles || tile.x < 0 || tile.y < 0 || tile.x >= columns || tile.y >= rows)
                throw BrevantError(tileMessage);
            // With x inside the grid no two places share a number: in a grid of 2 columns, x 1 and
            // y 3 give 3 * 2 + 1 = 7. The range test has to come first, as an x of 2 or more would
            // run into the next row.
            const qint64 key = tile.y * columns + tile.x;
            if (keys.contains(key))
                throw BrevantError(tileMessage);
            keys.insert(key);
            if (!tile.src.startsWith(kAssetPrefix) && !tile.src.startsWith(kInlinePrefix))
                throw BrevantError(tileMessage);
        }
    }
}

// Does not validate: apart from numbers that are not finite, the values are written as they are.
// The keys at this level follow the order WrittenReader::read expects.
QByteArray PixelArchive::encode() const
{
    // A rough size to spare the buffer from growing while long tile texts are added. A UTF-16 unit
    // takes at most three bytes of UTF-8, hence the factor for names and ids.
    qsizetype expected = 128;
    for (const Layer& layer : layers) {
        expected += 512 + layer.name.size() * 3 + layer.id.size() * 3;
        for (const Tile& tile : layer.tiles)
            expected += 40 + tile.src.size();
    }
    Writer out(expected);
    out.raw("{");
    out.key("version");
    out.integer(version);
    out.raw(",");
    out.key("tileSize");
    out.integer(tileSize);
    out.raw(",");
    out.key("width");
    out.integer(width);
    out.raw(",");
    out.key("height");
    out.integer(height);
    out.raw(",");
    out.key("layers");
    out.raw("[");
    for (qsizetype i = 0; i < layers.size(); ++i) {
        if (i)
            out.raw(",");
        writeLayer(out, layers[i]);
    }
    out.raw("]}");
    return out.take();
}

RastrelGPU layersFromArchive(const PixelArchive& archive)
{
    // Has to come before anything else: the narrowing to int, the curves and the tile keys below
    // rely on the ranges it checks. An invalid archive throws before a compositor is made.
    archive.validate();
    RastrelGPU gpu(int(archive.width), int(archive.height));
    QList<PixelLayer>& layers = gpu.layers();
    layers.reserve(archive.layers.size());
    for (const PixelArchive::Layer& stored : archive.layers) {
        PixelLayer layer;
        layer.id = stored.id;
        layer.name = stored.name;
        layer.visible = stored.visible;
        layer.opacity = stored.opacity;
        layer.blend = stored.blend;
        layer.locked = stored.locked;
        layer.film = stored.film;
        layer.filmScale = stored.filmScale;
        if (stored.filmSeed)
            layer.filmSeed = int(*stored.filmSeed);
        layer.role = stored.role.value_or(QStringLiteral("paint"));
        layer.shadows = stored.shadows.value_or(0.f);
        layer.highlights = stored.highlights.value_or(1.f);
        layer.midpoint = stored.midpoint.value_or(0.f);
        if (stored.curves)
            layer.curves = toCurves(*stored.curves);
        // Only the stored texts go in, under sources; no tile buffer is filled here. Saving again
        // without changes writes the same texts back and has nothing to encode.
        layer.sources.reserve(stored.tiles.size());
        // Validated: every key lies in the grid of at most 512 × 512 tiles.
        for (const PixelArchive::Tile& tile : stored.tiles)
            layer.sources.insert(PixelTile{int(tile.x), int(tile.y)}, tile.src);
        layers.append(std::move(layer));
    }
    // The last layer of the list becomes the active one. An archive without layers is valid and
    // leaves the active id as the compositor set it.
    if (!layers.isEmpty())
        gpu.setActiveID(layers.constLast().id);
    return gpu;
}

QCoro::Task<PixelArchive> archiveFromLayers(const RastrelGPU& gpu, LiveConnection* connection)
{
    const QCoro::Task<PixelArchive> saving = archiveFromLayers(gpu, PixelAssets::remote(connection));
    co_return co_await saving;
}

QCoro::Task<PixelArchive> archiveFromLayers(const RastrelGPU& gpu, std::optional<PixelAssets::Remote> remote)
{
    // Everything is taken from the compositor before the first suspension: a value copy of the
    // layers shares their buffers, which are never written again.
    PixelArchive archive;
    // The version and tile size keep the values a new archive starts with; validate below refuses
    // any but 1 and 256. After the first co_await gpu is not used again, so later edits to it do
    // not reach this save.
    archive.width = gpu.width();
    archive.height = gpu.height();
    const QList<PixelLayer> layers = gpu.layers();
    struct Pending {
        // Places are kept as indices, not pointers, because the lists of layers and tiles are
        // still growing while these are collected.
        qsizetype layer;
        qsizetype tile;
        TileRef buffer;
    };
    std::vector<Pending> pending;
    archive.layers.reserve(layers.size());
    for (const PixelLayer& layer : layers) {
        PixelArchive::Layer stored;
        stored.id = layer.id;
        stored.name = layer.name;
        stored.visible = layer.visible;
        stored.opacity = layer.opacity;
        stored.blend = layer.blend;
        stored.locked = layer.locked;
        stored.film = layer.film;
        stored.filmScale = layer.filmScale;
        if (layer.filmSeed)
            stored.filmSeed = *layer.filmSeed;
        stored.role = layer.role;
        stored.shadows = layer.shadows;
        stored.highlights = layer.highlights;
        stored.midpoint = layer.midpoint;
        if (layer.curves)
            stored.curves = fromCurves(*layer.curves);
        // A tile can have a stored text, a buffer or both. Each place is listed once, and null
        // buffers are left out, so any key without a source is sure to have something to encode.
        QList<PixelTile> keys = layer.sources.keys();
        for (auto tile = layer.tiles.cbegin(); tile != layer.tiles.cend(); ++tile) {
            if (tile.value() && !layer.sources.contains(tile.key()))
                keys.append(tile.key());
        }
        std::sort(keys.begin(), keys.end(),
                  [](const PixelTile& a, const PixelTile& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
        stored.tiles.reserve(keys.size());
        for (const PixelTile& key : keys) {
            // A stored text wins over the buffer and saves an upload. RastrelGPU::apply removes
            // the source of a tile when it puts in a new result, which is what brings a changed
            // tile to the other branch.
            const auto source = layer.sources.constFind(key);
            if (source != layer.sources.cend()) {
                stored.tiles.append({key.x, key.y, *source});
            } else {
                // Stands in for the stored text until the store answers, so that the layers
                // are validated before anything is uploaded.
                stored.tiles.append({key.x, key.y, kInlinePrefix});
                // The layer is appended only after this loop, so the present size of
                // archive.layers is the index it is going to have.
                pending.push_back({archive.layers.size(), stored.tiles.size() - 1, layer.tiles.value(key)});
            }
        }
        archive.layers.append(std::move(stored));
    }
    archive.validate();

    // With 70 pending tiles the rounds take 32, 32 and 6. A round is encoded and stored before the
    // next one starts.
    for (size_t start = 0; start < pending.size(); start += size_t(kBatch)) {
        QList<TileRef> buffers;
        for (size_t i = start; i < std::min(pending.size(), start + size_t(kBatch)); ++i)
            buffers.append(pending[i].buffer);
        const QCoro::Task<QList<QByteArray>> encoding = encodeTiles(std::move(buffers));
        const QList<QByteArray> encoded = co_await encoding;
        // An empty entry marks a tile that failed to encode. The save stops before this batch
        // reaches the store, since leaving the tile out would lose its pixels.
        if (std::any_of(encoded.cbegin(), encoded.cend(), [](const QByteArray& png) { return png.isEmpty(); }))
            throw BrevantError(PixelArchive::encodeMessage);
        const QCoro::Task<QStringList> storing = PixelAssets::storeBatch(encoded, remote);
        const QStringList texts = co_await storing;
        // Texts are matched to tiles by position alone, so a different count would put them in the
        // wrong places or run past the batch.
        if (texts.size() != encoded.size())
            throw BrevantError(PixelArchive::encodeMessage);
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const Pending& item = pending[start + size_t(i)];
            archive.layers[item.layer].tiles[item.tile].src = texts[i];
        }
    }
    // Run again because the placeholders are gone: a text from the store that begins with neither
    // known prefix throws here instead of ending up in a saved archive.
    archive.validate();
    co_return archive;
}

} // namespace brevant
