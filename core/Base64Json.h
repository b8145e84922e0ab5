#pragma once
// Files travel through the REST API as long Base64 strings inside small JSON objects.
// Qt's JSON types hold such a string as a QString and its reader and writer go through
// it character by character; these read and write the same text with the long plain
// strings kept as bytes, and code Base64 without Qt's per-character loops. Every result
// is exactly what Qt's own functions give.
#include <QByteArray>
#include <QByteArrayView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QList>

#include <QJsonArray>

#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

namespace brevant {

// Standard Base64 with "=" padding and nothing else (no white space, no missing
// padding); none otherwise. The bytes QByteArray::fromBase64Encoding gives with
// AbortOnBase64DecodingErrors for a text whose length is a multiple of four.
std::optional<QByteArray> decodeStrictBase64(QByteArrayView text);
// The text QByteArray::toBase64() gives, between the prefix and the suffix (a reply
// written around a file without copying the file's text again).
QByteArray encodeBase64(QByteArrayView bytes, QByteArrayView prefix = {}, QByteArrayView suffix = {});

// Strings shorter than this are left in the document.
inline constexpr qsizetype kLiftedStringBytes = 4096;

// JSON text read with its long plain string values (printable ASCII without '"' and
// '\', as Base64 is) lifted out: the document holds a placeholder for each, and the
// string's characters stay in the text, unread.
struct LiftedJson {
    QJsonDocument document;
    QByteArray text;
    QList<std::pair<qsizetype, qsizetype>> strings; // offset and length in text

    // The characters of the string a value of the document stands for, when it is
    // one of the placeholders.
    std::optional<QByteArrayView> lifted(const QJsonValue& value) const;
    // The value as QJsonDocument::fromJson would have given it: placeholders within it
    // made strings again.
    QJsonValue restored(const QJsonValue& value) const;
};

// Reads the text as QJsonDocument::fromJson does, with the same document (once
// restored) and the same kind of error; only the error's offset may differ.
LiftedJson readLiftedJson(QByteArray text, QJsonParseError* error = nullptr, qsizetype minimum = kLiftedStringBytes);

// The text QJsonDocument(object).toJson(QJsonDocument::Compact) gives.
QByteArray compactJson(const QJsonObject& object, qsizetype minimum = kLiftedStringBytes);

// Written here, so that brevant-server, which links no library of ours, shares it.
namespace base64json {

inline constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each character's six bits, or -1 for anything outside the alphabet ("=" included).
inline constexpr std::array<qint8, 256> kSextets = [] {
    std::array<qint8, 256> table{};
    for (qint8& entry : table)
        entry = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<qint8>(i);
    return table;
}();

// Four tables whose entries, ORed for the four characters of a group, hold the group's
// three bytes in memory order (on a little-endian machine) below bit 24, and bit 24 set
// when one of the characters is outside the alphabet.
inline constexpr quint32 kNotSextet = 0x01ffffff;
inline constexpr std::array<std::array<quint32, 256>, 4> kSpread = [] {
    std::array<std::array<quint32, 256>, 4> tables{};
    for (int c = 0; c < 256; ++c) {
        const int v = kSextets[c];
        const auto s = static_cast<quint32>(v);
        tables[0][c] = v < 0 ? kNotSextet : s << 2;
        tables[1][c] = v < 0 ? kNotSextet : (s >> 4) | ((s & 0xf) << 12);
        tables[2][c] = v < 0 ? kNotSextet : ((s >> 2) << 8) | ((s & 3) << 22);
        tables[3][c] = v < 0 ? kNotSextet : s << 16;
    }
    return tables;
}();

// The two characters of every twelve bits.
inline constexpr std::array<char, 8192> kPairs = [] {
    std::array<char, 8192> pairs{};
    for (int i = 0; i < 4096; ++i) {
        pairs[2 * i] = kAlphabet[i >> 6];
        pairs[2 * i + 1] = kAlphabet[i & 63];
    }
    return pairs;
}();

// The characters a JSON writer copies into a string as they are and a reader takes
// back as they are: printable ASCII except the quote and the backslash.
inline constexpr bool plainCharacter(unsigned c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; }

inline constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> table{};
    for (unsigned c = 0; c < 256; ++c)
        table[c] = plainCharacter(c);
    return table;
}();

// One past the plain characters from `at` on.
inline qsizetype plainEnd(const char* data, qsizetype at, qsizetype size)
{
#if defined(__SSE2__)
    // Sixteen at a time; the signed comparison also finds the bytes from 0x80 on.
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7f);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (; at + 16 <= size; at += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const __m128i other = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del)),
                                           _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
        if (const int mask = _mm_movemask_epi8(other))
            return at + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    while (at < size && kPlain[static_cast<unsigned char>(data[at])])
        ++at;
    return at;
}

// Writes the Base64 text of the bytes, (size + 2) / 3 * 4 characters, and answers the end.
inline char* writeBase64(QByteArrayView bytes, char* to);

inline bool jsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline bool plainString(const QString& text)
{
    for (QChar c : text) {
        if (!plainCharacter(c.unicode()))
            return false;
    }
    return true;
}

} // namespace base64json

inline std::optional<QByteArray> decodeStrictBase64(QByteArrayView text)
{
    const qsizetype size = text.size();
    if (size % 4 != 0)
        return std::nullopt;
    if (size == 0)
        return QByteArray(""); // empty, not null: a database stores it as no bytes, not as NULL
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    // Padding only closes the text: "xx==" or "xxx=".
    const int padding = in[size - 1] != '=' ? 0 : in[size - 2] == '=' ? 2 : 1;
    QByteArray out(size / 4 * 3 - padding, Qt::Uninitialized);
    auto* to = reinterpret_cast<unsigned char*>(out.data());
    const qsizetype whole = padding > 0 ? size - 4 : size;
    qsizetype i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Four bytes written for each three while a whole group follows.
        const auto& spread = base64json::kSpread;
        for (; i + 4 < whole; i += 4) {
            const quint32 group = spread[0][in[i]] | spread[1][in[i + 1]] | spread[2][in[i + 2]] | spread[3][in[i + 3]];
            if (group >> 24)
                return std::nullopt;
            std::memcpy(to, &group, 4);
            to += 3;
        }
    }
    for (; i < whole; i += 4) {
        const int a = base64json::kSextets[in[i]];
        const int b = base64json::kSextets[in[i + 1]];
        const int c = base64json::kSextets[in[i + 2]];
        const int d = base64json::kSextets[in[i + 3]];
        if ((a | b | c | d) < 0)
            return std::nullopt;
        const quint32 group = (quint32(a) << 18) | (quint32(b) << 12) | (quint32(c) << 6) | quint32(d);
        to[0] = static_cast<unsigned char>(group >> 16);
        to[1] = static_cast<unsigned char>(group >> 8);
        to[2] = static_cast<unsigned char>(group);
        to += 3;
    }
    if (padding > 0) {
        const unsigned char* last = in + whole;
        const int a = base64json::kSextets[last[0]];
        const int b = base64json::kSextets[last[1]];
        const int c = padding == 1 ? base64json::kSextets[last[2]] : 0;
        if ((a | b | c) < 0)
            return std::nullopt;
        // Bits below the last whole byte are ignored, as Qt's decoder does.
        const quint32 group = (quint32(a) << 18) | (quint32(b) << 12) | (quint32(c) << 6);
        to[0] = static_cast<unsigned char>(group >> 16);
        if (padding == 1)
            to[1] = static_cast<unsigned char>(group >> 8);
    }
    return out;
}

#if defined(__x86_64__)
namespace base64json {

// Twelve bytes to sixteen characters at a time while sixteen can be read; answers the bytes
// taken, a multiple of twelve. Each 32-bit lane gets three bytes, whose four sextets are
// moved into place with two multiplications, then offset into the alphabet by range.
__attribute__((target("ssse3"))) inline qsizetype writeBase64Wide(const unsigned char* in, qsizetype size, char* to)
{
    const __m128i spread = _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1);
    // By range: 0-25 'A', 26-51 'a', 52-61 '0', 62 '+', 63 '/'.
    const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                          '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    qsizetype i = 0;
    for (; i + 16 <= size; i += 12) {
        const __m128i lanes = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), spread);
        const __m128i high =
            _mm_mulhi_epu16(_mm_and_si128(lanes, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
        const __m128i low =
            _mm_mullo_epi16(_mm_and_si128(lanes, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
        const __m128i sextets = _mm_or_si128(high, low);
        __m128i range = _mm_subs_epu8(sextets, _mm_set1_epi8(51));
        range = _mm_or_si128(range, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), sextets), _mm_set1_epi8(13)));
        const __m128i text = _mm_add_epi8(_mm_shuffle_epi8(offsets, range), sextets);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), text);
        to += 16;
    }
    return i;
}

inline bool wideBase64()
{
    static const bool wide = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return wide;
}

} // namespace base64json
#endif

inline char* base64json::writeBase64(QByteArrayView bytes, char* to)
{
    const qsizetype size = bytes.size();
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    qsizetype i = 0;
#if defined(__x86_64__)
    if (wideBase64()) {
        i = writeBase64Wide(in, size, to);
        to += i / 3 * 4;
    }
#endif
    const char* pairs = base64json::kPairs.data();
    for (; i + 3 <= size; i += 3) {
        const quint32 group = (quint32(in[i]) << 16) | (quint32(in[i + 1]) << 8) | quint32(in[i + 2]);
        std::memcpy(to, pairs + 2 * (group >> 12), 2);
        std::memcpy(to + 2, pairs + 2 * (group & 0xfff), 2);
        to += 4;
    }
    if (const qsizetype rest = size - i; rest > 0) {
        const quint32 group = (quint32(in[i]) << 16) | (rest == 2 ? quint32(in[i + 1]) << 8 : 0);
        to[0] = base64json::kAlphabet[group >> 18];
        to[1] = base64json::kAlphabet[(group >> 12) & 63];
        to[2] = rest == 2 ? base64json::kAlphabet[(group >> 6) & 63] : '=';
        to[3] = '=';
        to += 4;
    }
    return to;
}

inline QByteArray encodeBase64(QByteArrayView bytes, QByteArrayView prefix, QByteArrayView suffix)
{
    QByteArray out(prefix.size() + (bytes.size() + 2) / 3 * 4 + suffix.size(), Qt::Uninitialized);
    char* to = out.data();
    if (!prefix.isEmpty())
        std::memcpy(to, prefix.data(), static_cast<std::size_t>(prefix.size()));
    to = base64json::writeBase64(bytes, to + prefix.size());
    if (!suffix.isEmpty())
        std::memcpy(to, suffix.data(), static_cast<std::size_t>(suffix.size()));
    return out;
}

inline std::optional<QByteArrayView> LiftedJson::lifted(const QJsonValue& value) const
{
    if (strings.isEmpty() || !value.isString())
        return std::nullopt;
    const QString placeholder = value.toString();
    if (placeholder.size() < 2 || placeholder.front() != QChar(0))
        return std::nullopt;
    bool number = false;
    const qsizetype index = QStringView(placeholder).mid(1).toLongLong(&number);
    if (!number || index < 0 || index >= strings.size())
        return std::nullopt;
    return QByteArrayView(text).sliced(strings[index].first, strings[index].second);
}

inline QJsonValue LiftedJson::restored(const QJsonValue& value) const
{
    if (strings.isEmpty())
        return value;
    if (const std::optional<QByteArrayView> string = lifted(value))
        return QString::fromLatin1(*string);
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue& item : value.toArray())
            array.append(restored(item));
        return array;
    }
    if (value.isObject()) {
        const QJsonObject from = value.toObject();
        QJsonObject object;
        for (auto it = from.begin(); it != from.end(); ++it)
            object.insert(it.key(), restored(it.value()));
        return object;
    }
    return value;
}

inline LiftedJson readLiftedJson(QByteArray text, QJsonParseError* error, qsizetype minimum)
{
    LiftedJson result;
    const char* data = text.constData();
    const qsizetype size = text.size();
    QByteArray skeleton;
    qsizetype copied = 0;
    qsizetype at = 0;
    // Outside strings a quote opens one, as far as the text is valid JSON; past its
    // first fault the reader refuses the text whatever is lifted.
    while (at < size) {
        const void* quote = std::memchr(data + at, '"', static_cast<std::size_t>(size - at));
        if (!quote)
            break;
        const qsizetype open = static_cast<const char*>(quote) - data;
        qsizetype end = open + 1;
        end = base64json::plainEnd(data, end, size);
        const bool plain = end < size && data[end] == '"';
        while (end < size && data[end] != '"')
            end += data[end] == '\\' ? 2 : 1;
        if (end >= size)
            break;
        at = end + 1;
        const qsizetype length = end - open - 1;
        if (!plain || length < minimum)
            continue;
        qsizetype next = at;
        while (next < size && base64json::jsonSpace(data[next]))
            ++next;
        if (next < size && data[next] == ':')
            continue; // a key
        skeleton.append(data + copied, open - copied);
        skeleton.append("\"\\u0000").append(QByteArray::number(result.strings.size())).append('"');
        result.strings.append({open + 1, length});
        copied = end + 1;
    }
    QJsonParseError parseError{};
    if (!result.strings.isEmpty()) {
        skeleton.append(data + copied, size - copied);
        // Placeholders stand out only while the text has no NUL of its own, escaped or
        // not (Qt's reader takes control characters in strings as they are).
        if (skeleton.count("\\u0000") == result.strings.size() && !skeleton.contains('\0'))
            result.document = QJsonDocument::fromJson(skeleton, &parseError);
        else
            result.strings.clear();
    }
    if (result.strings.isEmpty())
        result.document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        result.strings.clear();
    if (error)
        *error = parseError;
    result.text = std::move(text);
    return result;
}

namespace base64json {

// The value with each long plain string replaced by "\x01<n>", n counting them in the
// order the writer meets them; `clash` set where the value holds a \x01 of its own.
inline QJsonValue withPlaceholders(const QJsonValue& value, qsizetype minimum, QList<QString>& strings, bool& clash)
{
    if (value.isString()) {
        QString text = value.toString();
        if (text.contains(QChar(1)))
            clash = true;
        if (text.size() < minimum || !plainString(text))
            return value;
        strings.append(std::move(text));
        return QString(QChar(1)) + QString::number(strings.size() - 1);
    }
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue& item : value.toArray())
            array.append(withPlaceholders(item, minimum, strings, clash));
        return array;
    }
    if (value.isObject()) {
        const QJsonObject from = value.toObject();
        QJsonObject object;
        for (auto it = from.begin(); it != from.end(); ++it) {
            if (it.key().contains(QChar(1)))
                clash = true;
            object.insert(it.key(), withPlaceholders(it.value(), minimum, strings, clash));
        }
        return object;
    }
    return value;
}

} // namespace base64json

inline QByteArray compactJson(const QJsonObject& object, qsizetype minimum)
{
    QList<QString> strings;
    bool clash = false;
    const QJsonValue replaced = base64json::withPlaceholders(object, minimum, strings, clash);
    if (strings.isEmpty() || clash)
        return QJsonDocument(object).toJson(QJsonDocument::Compact);
    const QByteArray skeleton = QJsonDocument(replaced.toObject()).toJson(QJsonDocument::Compact);
    qsizetype total = skeleton.size();
    for (const QString& string : std::as_const(strings))
        total += string.size();
    QByteArray out;
    out.reserve(total);
    qsizetype copied = 0;
    for (qsizetype i = 0; i < strings.size(); ++i) {
        // The placeholder as the writer writes it, quotes included.
        QByteArray written =
            QJsonDocument(QJsonArray{QString(QChar(1)) + QString::number(i)}).toJson(QJsonDocument::Compact);
        written = written.mid(1, written.size() - 2);
        const qsizetype found = skeleton.indexOf(written, copied);
        if (found < 0)
            return QJsonDocument(object).toJson(QJsonDocument::Compact);
        out.append(skeleton.constData() + copied, found - copied);
        out.append('"').append(strings[i].toLatin1()).append('"');
        copied = found + written.size();
    }
    out.append(skeleton.constData() + copied, skeleton.size() - copied);
    return out;
}

} // namespace brevant
