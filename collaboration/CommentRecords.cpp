/*
 * Converts comment threads, messages, authors and anchors between JSON and records, and turns
 * anchors into page points and back. There are two ways in: the decode() functions work on values
 * that Qt has parsed, while DirectReader scans the text without building such values. Where the
 * direct reader gives up, readCommentThreads() has Qt parse that one element and decodes the
 * result, so both ways must follow the same rules for the same fields. An anchor holds a page
 * point and, when tied to a node, fractions of that node's frame, so that it follows the node as
 * it moves, resizes or turns.
 */
#include "collaboration/CommentRecords.h"

#include "core/JsonMembers.h"
#include "core/NodeAccess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string_view>

namespace brevant {

namespace {

// Up to here each whole number has an exact double; 2^53 + 1 is the first without one, so a larger
// value may already have been rounded.
constexpr double kLargestWhole = 9007199254740992.0; // 2^53

// QJsonObject::value() gives undefined for a missing key, so a key left out and a key set to null
// are treated alike.
bool absent(const QJsonValue& value) { return value.isUndefined() || value.isNull(); }

// Each reader returns false when the key is there with the wrong kind (or, when
// required, missing); an optional key absent or null leaves the field absent.
bool readText(const QJsonObject& object, QLatin1StringView key, QString* out)
{
    // A missing key gives an undefined value, which is no string and fails like a wrong kind. The
    // output is written only on success.
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return false;
    *out = value.toString();
    return true;
}

bool readNumber(const QJsonObject& object, QLatin1StringView key, double* out)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return false;
    *out = value.toDouble();
    return true;
}

// `read` turns a value into an optional and gives nullopt for the wrong kind. The output is not
// touched when the key is absent or the read fails, so callers pass a field that starts out empty.
template <typename T, typename Read>
bool readOptional(const QJsonObject& object, QLatin1StringView key, std::optional<T>* out, Read read)
{
    const QJsonValue value = object.value(key);
    if (absent(value))
        return true;
    std::optional<T> read_ = read(value);
    if (!read_)
        return false;
    *out = std::move(read_);
    return true;
}

std::optional<double> asNumber(const QJsonValue& value)
{
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

std::optional<bool> asFlag(const QJsonValue& value)
{
    return value.isBool() ? std::optional<bool>(value.toBool()) : std::nullopt;
}

std::optional<QString> asText(const QJsonValue& value)
{
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// An object that does not decode as an author counts as a wrong kind, and so fails the record that
// holds it.
std::optional<CommentAuthor> asAuthor(const QJsonValue& value)
{
    return value.isObject() ? CommentAuthor::decode(value.toObject()) : std::nullopt;
}

// A node usable for an anchor on the page: there, live and on that page.
std::optional<QJsonObject> nodeOnPage(const QJsonObject& document, const std::optional<QString>& id,
                                      const QString& page)
{
    if (!id)
        return std::nullopt;
    // An id that is not in the table, or whose entry is no object, gives nothing; point() and
    // make() then work with the plain page point.
    const auto it = document.constFind(*id);
    if (it == document.constEnd() || !it->isObject())
        return std::nullopt;
    const QJsonObject node = it->toObject();
    if (flag(node, QLatin1StringView("deleted")) || text(node, QLatin1StringView("page")) != page)
        return std::nullopt;
    return node;
}

// Holds a value to the range 0 to 1, both ends included: -0.1 gives 0, and 1.3 gives 1.
double fraction(double value)
{
    // A value below 0, or not a number, becomes 0.
    if (!(value > 0))
        return 0;
    return value > 1 ? 1 : value;
}

// Reads the records straight from JSON text that Qt parses (the frame was parsed
// before), giving what decode gives on the parsed value, or failing where unsure.
class DirectReader {
public:
    // Keeps a bare pointer, so the text must outlive the reader. The reading methods take `at` by
    // reference and on success leave it just past the value. After a failure `at` and the output
    // may be half changed, so the caller must drop both and start from its own copy of the offset.
    explicit DirectReader(QByteArrayView text) : m_text(text.data()), m_size(text.size()) { }

    qsizetype space(qsizetype at) const { return jsonSpaceEnd(QByteArrayView(m_text, m_size), at); }

    bool thread(qsizetype& at, CommentThread& out)
    {
        // One flag per required key, set when the key is first met and tested once the object has
        // closed: the keys may come in whatever order, but a missing one fails the thread.
        bool id = false, anchor = false, author = false, created = false, updated = false, version = false;
        bool resolved = false, messages = false;
        return object(at,
                      [&](std::string_view key, qsizetype& value) {
                          if (key == "id")
                              return once(id) && string(value, out.id);
                          if (key == "anchor")
                              return once(anchor) && this->anchor(value, out.anchor);
                          if (key == "author")
                              return once(author) && this->author(value, out.author);
                          if (key == "created")
                              return once(created) && number(value, out.created);
                          if (key == "updated")
                              return once(updated) && number(value, out.updated);
                          if (key == "version")
                              return once(version) && integer(value, out.version);
                          if (key == "resolved")
                              return once(resolved) && flag(value, out.resolved);
                          if (key == "messages")
                              return once(messages) && this->messages(value, out.messages);
                          // Unknown keys are stepped over, not refused, since decode() does not
                          // look at them either.
                          return skip(value);
                      })
               && id && anchor && author && created && updated && version && resolved && messages;
    }

private:
    // A key given twice is left to the parser's rule.
    static bool once(bool& seen)
    {
        // The false travels up through object() and ends the direct read of the whole thread.
        if (seen)
            return false;
        seen = true;
        return true;
    }

    bool literal(qsizetype& at, const char* word)
    {
        // The length is tested before memcmp, so a text cut short after "tru" is not read past its
        // end. What follows the word is not looked at: after "nullx" the caller finds an x where a
        // comma or a closing brace must stand, and fails.
        const auto length = qsizetype(std::strlen(word));
        if (m_size - at < length || std::memcmp(m_text + at, word, size_t(length)) != 0)
            return false;
        at += length;
        return true;
    }

    bool null(qsizetype& at)
    {
        // Leaves `at` alone when the value is something else, so that optional() can read it from
        // the same place.
        if (at < m_size && m_text[at] == 'n')
            return literal(at, "null");
        return false;
    }

    bool skip(qsizetype& at)
    {
        const std::optional<qsizetype> end = jsonValueEnd(QByteArrayView(m_text, m_size), at);
        if (!end)
            return false;
        at = *end;
        return true;
    }

    // Calls member(key, at) with `at` on each value, which reads past it.
    template <typename Member> bool object(qsizetype& at, Member member)
    {
        at = space(at);
        if (at >= m_size || m_text[at] != '{')
            return false;
        at = space(at + 1);
        if (at < m_size && m_text[at] == '}') {
            ++at;
            return true;
        }
        for (;;) {
            if (at >= m_size || m_text[at] != '"')
                return false;
            const qsizetype start = ++at;
            while (at < m_size && m_text[at] != '"') {
                // An escaped key could spell a known one.
                if (m_text[at] == '\\')
                    return false;
                ++at;
            }
            if (at >= m_size)
                return false;
            // A view into the text, not a copy. The bytes can be compared as they stand because a
            // key with a backslash has been refused above.
            const std::string_view key(m_text + start, size_t(at - start));
            at = space(at + 1);
            if (at >= m_size || m_text[at] != ':')
                return false;
            at = space(at + 1);
            // The callback must leave `at` just past the value, or the test for a comma or brace
            // below fails.
            if (!member(key, at))
                return false;
            at = space(at);
            if (at >= m_size)
                return false;
            if (m_text[at] == '}') {
                ++at;
                return true;
            }
            if (m_text[at] != ',')
                return false;
            // The loop starts by demanding a quote, so a comma right before the closing brace is
            // refused.
            at = space(at + 1);
        }
    }

    // Unlike object(), this expects `at` to stand on the opening bracket already; object() has
    // skipped the space after the colon before it calls the member.
    template <typename Element> bool array(qsizetype& at, Element element)
    {
        if (at >= m_size || m_text[at] != '[')
            return false;
        at = space(at + 1);
        if (at < m_size && m_text[at] == ']') {
            ++at;
            return true;
        }
        for (;;) {
            if (!element(at))
                return false;
            at = space(at);
            if (at >= m_size)
                return false;
            if (m_text[at] == ']') {
                ++at;
                return true;
            }
            if (m_text[at] != ',')
                return false;
            at = space(at + 1);
        }
    }

    // Gives -1 for a character that is no hex digit, which string() takes as a broken escape.
    static int hex(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Strict UTF-8 of one character from `at`: its length, or 0.
    qsizetype utf8(qsizetype at) const
    {
        const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(m_text[i]); };
        // The lead byte is read without a bounds check, so the caller must make sure that `at` is
        // inside the text.
        const unsigned char lead = byte(at);
        qsizetype length = 0;
        // The usual range of a following byte. Some leads narrow it for the second byte: e0 and f0
        // to refuse overlong forms, ed to refuse surrogates, and f4 to stop at U+10FFFF. The bytes
        // e2 82 ac pass with length 3, while e0 80 80 fails at its second byte.
        unsigned char low = 0x80, high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            if (lead == 0xe0)
                low = 0xa0;
            else if (lead == 0xed)
                high = 0x9f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            if (lead == 0xf0)
                low = 0x90;
            else if (lead == 0xf4)
                high = 0x8f;
        } else {
            // Bytes 80 to c1 and f5 to ff cannot begin a character.
            return 0;
        }
        // A character cut off by the end of the text is refused before its later bytes are read.
        if (m_size - at < length)
            return 0;
        if (byte(at + 1) < low || byte(at + 1) > high)
            return 0;
        for (qsizetype i = 2; i < length; ++i) {
            if (byte(at + i) < 0x80 || byte(at + i) > 0xbf)
                return 0;
        }
        return length;
    }

    bool string(qsizetype& at, QString& out)
    {
        if (at >= m_size || m_text[at] != '"')
            return false;
        // `start` marks the first byte not yet copied into the result; both the quick loop and the
        // slow one below rely on it.
        qsizetype start = ++at;
        // The usual string: Latin-1 text without escapes, made in one step.
        while (at < m_size) {
            const auto c = static_cast<unsigned char>(m_text[at]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
                break;
            ++at;
        }
        // Only bytes from 20 to 7f were passed to get here, and those mean the same in Latin-1 and
        // UTF-8.
        if (at < m_size && m_text[at] == '"') {
            out = QString::fromLatin1(m_text + start, at - start);
            ++at;
            return true;
        }
        // The slow path goes on where the quick loop stopped. `start` still marks the beginning,
        // so the text already scanned is copied with the first run.
        QString text;
        for (;;) {
            if (at >= m_size)
                return false;
            const auto c = static_cast<unsigned char>(m_text[at]);
            if (c == '"') {
                text += QString::fromUtf8(m_text + start, at - start);
                ++at;
                break;
            }
            // JSON does not allow a bare control character inside a string; it has to be escaped.
            if (c < 0x20)
                return false;
            if (c >= 0x80) {
                // The bytes are only checked here and converted later with their run. As `at`
                // moves by whole characters, a run cannot end in the middle of one.
                const qsizetype length = utf8(at);
                if (length == 0)
                    return false;
                at += length;
                continue;
            }
            if (c != '\\') {
                ++at;
                continue;
            }
            // Copies the plain run before the escape. For an a, a backslash, an n and a b, this
            // adds the a, the switch adds a line feed, and `start` is then set to the b.
            text += QString::fromUtf8(m_text + start, at - start);
            if (at + 1 >= m_size)
                return false;
            const char escape = m_text[at + 1];
            at += 2;
            switch (escape) {
            case '"': text += QLatin1Char('"'); break;
            case '\\': text += QLatin1Char('\\'); break;
            case '/': text += QLatin1Char('/'); break;
            case 'b': text += QLatin1Char('\b'); break;
            case 'f': text += QLatin1Char('\f'); break;
            case 'n': text += QLatin1Char('\n'); break;
            case 'r': text += QLatin1Char('\r'); break;
            case 't': text += QLatin1Char('\t'); break;
            case 'u': {
                // `at` already stands after the u, so the four digits must lie within the rest of
                // the text.
                if (m_size - at < 4)
                    return false;
                int unit = 0;
                for (int i = 0; i < 4; ++i) {
                    const int digit = hex(m_text[at + i]);
                    if (digit < 0)
                        return false;
                    // The digits 0041 build up as 0, 0, 4 and then 4 * 16 + 1 = 65, the letter A.
                    unit = unit * 16 + digit;
                }
                // Each escaped unit as it is, paired or not, as the parser keeps it.
                text += QChar(char16_t(unit));
                at += 4;
                break;
            }
            default: return false;
            }
            start = at;
        }
        out = std::move(text);
        return true;
    }

    // Checks JSON's grammar by hand before converting, because std::from_chars would also take
    // forms that JSON forbids, such as .5 or 01.
    bool number(qsizetype& at, double& out)
    {
        const qsizetype start = at;
        if (at < m_size && m_text[at] == '-')
            ++at;
        const qsizetype digits = at;
        if (at >= m_size || m_text[at] < '0' || m_text[at] > '9')
            return false;
        // A leading zero stands alone. For 01 the scan stops at the 1, where the caller finds
        // neither a comma nor a closing brace and fails.
        if (m_text[at] == '0') {
            ++at;
        } else {
            while (at < m_size && m_text[at] >= '0' && m_text[at] <= '9')
                ++at;
        }
        bool whole = true;
        // Tells whether a digit before the exponent is other than zero, so that a value that
        // shrank to zero can be told from one written as zero.
        bool nonZero = false;
        for (qsizetype i = digits; i < at; ++i)
            nonZero = nonZero || m_text[i] != '0';
        if (at < m_size && m_text[at] == '.') {
            whole = false;
            const qsizetype fraction = ++at;
            while (at < m_size && m_text[at] >= '0' && m_text[at] <= '9') {
                nonZero = nonZero || m_text[at] != '0';
                ++at;
            }
            // At least one digit must follow the point, so "1." is refused; the exponent below has
            // the same rule, which refuses "1e".
            if (at == fraction)
                return false;
        }
        if (at < m_size && (m_text[at] == 'e' || m_text[at] == 'E')) {
            whole = false;
            ++at;
            if (at < m_size && (m_text[at] == '+' || m_text[at] == '-'))
                ++at;
            const qsizetype exponent = at;
            while (at < m_size && m_text[at] >= '0' && m_text[at] <= '9')
                ++at;
            if (at == exponent)
                return false;
        }
        if (whole) {
            // Integers the parser keeps as integers; beyond 18 digits its rule is left to it.
            if (at - digits > 18)
                return false;
            // At most 18 digits reach this loop, and 999999999999999999 fits a qint64, so the sum
            // cannot overflow.
            qint64 value = 0;
            for (qsizetype i = digits; i < at; ++i)
                value = value * 10 + (m_text[i] - '0');
            // `start` equals `digits` when there was no minus sign. The sign is applied to the
            // integer, so -0 comes out as a plain 0 and not as a negative zero.
            out = double(start == digits ? value : -value);
            return true;
        }
        double value = 0;
        const auto [end, error] = std::from_chars(m_text + start, m_text + at, value);
        // The conversion must use up exactly the characters scanned above; a value out of range
        // for a double is refused as well.
        if (error != std::errc() || end != m_text + at || !std::isfinite(value))
            return false;
        // Underflow, and the sign of a zero, are left to the parser.
        if (value == 0 ? nonZero || std::signbit(value) : !std::isnormal(value))
            return false;
        // What gets here is a normal double, or a zero written with zero digits alone and no minus
        // sign.
        out = value;
        return true;
    }

    bool integer(qsizetype& at, qint64& out)
    {
        double value = 0;
        // The same rule as commentInteger(): 2.0 and 2e3 pass as 2 and 2000, while 1.5 is refused.
        // The size is tested before the cast, which would be undefined for a double outside the
        // range of qint64.
        if (!number(at, value) || std::floor(value) != value || std::fabs(value) > kLargestWhole)
            return false;
        out = static_cast<qint64>(value);
        return true;
    }

    bool flag(qsizetype& at, bool& out)
    {
        if (at < m_size && m_text[at] == 't' && literal(at, "true")) {
            out = true;
            return true;
        }
        if (at < m_size && m_text[at] == 'f' && literal(at, "false")) {
            out = false;
            return true;
        }
        return false;
    }

    // An optional value: null leaves it absent.
    template <typename T, typename Read> bool optional(qsizetype& at, std::optional<T>& out, Read read)
    {
        if (null(at))
            return true;
        // Read into a local first, so that a failed read leaves the field absent.
        T value{};
        if (!read(at, value))
            return false;
        out = std::move(value);
        return true;
    }

    bool author(qsizetype& at, CommentAuthor& out)
    {
        // The flag for guest only catches a repeated key; as guest is optional, it is not part of
        // the final test.
        bool id = false, name = false, guest = false;
        return object(at,
                      [&](std::string_view key, qsizetype& value) {
                          if (key == "id")
                              return once(id) && string(value, out.id);
                          if (key == "name")
                              return once(name) && string(value, out.name);
                          if (key == "guest")
                              return once(guest) && optional(value, out.guest, [this](qsizetype& a, bool& b) {
                                         return flag(a, b);
                                     });
                          return skip(value);
                      })
               && id && name;
    }

    bool anchor(qsizetype& at, CommentAnchor& out)
    {
        // node, u and v are read independently of each other. An anchor with a node but without
        // fractions is accepted, and point() then places it at x and y.
        bool page = false, x = false, y = false, node = false, u = false, v = false;
        const auto read = [this](qsizetype& a, double& value) { return number(a, value); };
        return object(at,
                      [&](std::string_view key, qsizetype& value) {
                          if (key == "page")
                              return once(page) && string(value, out.page);
                          if (key == "x")
                              return once(x) && number(value, out.x);
                          if (key == "y")
                              return once(y) && number(value, out.y);
                          if (key == "node")
                              return once(node) && optional(value, out.node, [this](qsizetype& a, QString& s) {
                                         return string(a, s);
                                     });
                          if (key == "u")
                              return once(u) && optional(value, out.u, read);
                          if (key == "v")
                              return once(v) && optional(value, out.v, read);
                          return skip(value);
                      })
               && page && x && y;
    }

    bool message(qsizetype& at, CommentMessage& out)
    {
        // These locals hide the methods of the same name, which is why the author reader is called
        // through `this`.
        bool id = false, author = false, body = false, created = false, edited = false, deleted = false;
        bool recipient = false, version = false;
        return object(at,
                      [&](std::string_view key, qsizetype& value) {
                          if (key == "id")
                              return once(id) && string(value, out.id);
                          if (key == "author")
                              return once(author) && this->author(value, out.author);
                          if (key == "body")
                              return once(body) && string(value, out.body);
                          if (key == "created")
                              return once(created) && number(value, out.created);
                          if (key == "edited")
                              return once(edited) && optional(value, out.edited, [this](qsizetype& a, double& d) {
                                         return number(a, d);
                                     });
                          if (key == "deleted")
                              return once(deleted) && optional(value, out.deleted, [this](qsizetype& a, bool& b) {
                                         return flag(a, b);
                                     });
                          if (key == "recipient")
                              return once(recipient)
                                     && optional(value, out.recipient,
                                                 [this](qsizetype& a, CommentAuthor& r) { return this->author(a, r); });
                          if (key == "version")
                              return once(version) && optional(value, out.version, [this](qsizetype& a, qint64& n) {
                                         return integer(a, n);
                                     });
                          return skip(value);
                      })
               && id && author && body && created;
    }

    bool messages(qsizetype& at, QList<CommentMessage>& out)
    {
        return array(at, [&](qsizetype& value) {
            // The message is added first and filled in place. If reading fails, a half-filled one
            // stays in the list, but read() then gives back no thread at all.
            out.emplace_back();
            return message(value, out.back());
        });
    }

    const char* m_text;
    qsizetype m_size;
};

} // namespace

std::optional<qint64> commentInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The size is tested before the cast, since converting a double beyond the range of qint64 is
    // undefined. 3.0 gives 3, while 3.5, 1e300 and NaN give nothing.
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > kLargestWhole)
        return std::nullopt;
    return static_cast<qint64>(number);
}

// Succeeds or fails as a whole: a missing id or name, or a guest that is neither a flag nor null,
// gives no author rather than a part-filled one.
std::optional<CommentAuthor> CommentAuthor::decode(const QJsonObject& object)
{
    CommentAuthor author;
    if (!readText(object, QLatin1StringView("id"), &author.id)
        || !readText(object, QLatin1StringView("name"), &author.name)
        || !readOptional(object, QLatin1StringView("guest"), &author.guest, asFlag))
        return std::nullopt;
    return author;
}

QJsonObject CommentAuthor::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
    // Tests whether the flag is present, not its value: a guest of false is written, and an absent
    // one is left out instead of being written as null.
    if (guest)
        object.insert(QStringLiteral("guest"), *guest);
    return object;
}

// Checks kinds, not ranges: a u of 1.5 is accepted here and held to 1 when point() uses it.
std::optional<CommentAnchor> CommentAnchor::decode(const QJsonObject& object)
{
    CommentAnchor anchor;
    if (!readText(object, QLatin1StringView("page"), &anchor.page)
        || !readNumber(object, QLatin1StringView("x"), &anchor.x)
        || !readNumber(object, QLatin1StringView("y"), &anchor.y)
        || !readOptional(object, QLatin1StringView("node"), &anchor.node, asText)
        || !readOptional(object, QLatin1StringView("u"), &anchor.u, asNumber)
        || !readOptional(object, QLatin1StringView("v"), &anchor.v, asNumber))
        return std::nullopt;
    return anchor;
}

std::optional<QJsonObject> CommentAnchor::toJson() const
{
    // JSON has no way to write an infinity or a NaN, so an anchor that holds one gives nothing.
    if (!std::isfinite(x) || !std::isfinite(y) || (u && !std::isfinite(*u)) || (v && !std::isfinite(*v)))
        return std::nullopt;
    QJsonObject object{{QStringLiteral("page"), page}, {QStringLiteral("x"), x}, {QStringLiteral("y"), y}};
    if (node)
        object.insert(QStringLiteral("node"), *node);
    if (u)
        object.insert(QStringLiteral("u"), *u);
    if (v)
        object.insert(QStringLiteral("v"), *v);
    return object;
}

QPointF CommentAnchor::point(const QJsonObject& document) const
{
    // Without a live node on the anchor's page, or without both fractions, the stored page point
    // is the answer, so a pin outlives the node it was attached to.
    const auto found = nodeOnPage(document, node, page);
    if (!found || !u || !v)
        return {x, y};
    // x0 and y0 are the top-left corner of the frame before rotation; the turn below is about the
    // frame's centre.
    const double x0 = number(*found, QLatin1StringView("x"), 0);
    const double y0 = number(*found, QLatin1StringView("y"), 0);
    const double w = number(*found, QLatin1StringView("width"), 0);
    const double h = number(*found, QLatin1StringView("height"), 0);
    // Example: a node at 100, 50, sized 200 by 100 and rotated by 90 degrees, with u = 1 and v =
    // 0.5. The offset from the centre 200, 100 is dx = 100 and dy = 0, which turns into 0, 100, so
    // the pin stands at 200, 200.
    const double a = number(*found, QLatin1StringView("rotation"), 0) * std::numbers::pi / 180;
    // Fractions from the server are held to the frame, and a node too large to place
    // a pin in leaves it at its stored point.
    const double dx = (fraction(*u) - 0.5) * w;
    const double dy = (fraction(*v) - 0.5) * h;
    const QPointF turned(x0 + w / 2 + dx * std::cos(a) - dy * std::sin(a),
                         y0 + h / 2 + dx * std::sin(a) + dy * std::cos(a));
    if (!std::isfinite(turned.x()) || !std::isfinite(turned.y()))
        return {x, y};
    return turned;
}

// The inverse of point(): expresses a page point as fractions of the node's unrotated frame. The
// result has node, u and v together or none of them.
CommentAnchor CommentAnchor::make(const QJsonObject& document, const QString& page, QPointF point,
                                  const std::optional<QString>& nodeID)
{
    // The page point is stored in either case, because point() falls back on it when the node can
    // no longer be used.
    CommentAnchor anchor{page, point.x(), point.y(), std::nullopt, std::nullopt, std::nullopt};
    const auto found = nodeOnPage(document, nodeID, page);
    if (!found)
        return anchor;
    const double w = number(*found, QLatin1StringView("width"), 0);
    const double h = number(*found, QLatin1StringView("height"), 0);
    // The fractions divide by both sizes, so a node whose width or height is zero, negative or NaN
    // is not attached to.
    if (!(w > 0) || !(h > 0))
        return anchor;
    const double x0 = number(*found, QLatin1StringView("x"), 0);
    const double y0 = number(*found, QLatin1StringView("y"), 0);
    // The negated angle turns the point back into the unrotated frame. For the node at 100, 50,
    // sized 200 by 100 and rotated by 90 degrees, the point 200, 200 gives dx = 0 and dy = 100,
    // then lx = 100 and ly = 0, and so u = 200 / 200 = 1 and v = 50 / 100 = 0.5.
    const double a = -number(*found, QLatin1StringView("rotation"), 0) * std::numbers::pi / 180;
    const double dx = point.x() - (x0 + w / 2);
    const double dy = point.y() - (y0 + h / 2);
    const double lx = dx * std::cos(a) - dy * std::sin(a);
    const double ly = dx * std::sin(a) + dy * std::cos(a);
    anchor.node = nodeID;
    // A point outside the frame is held to its edge, so point() then gives a place on that edge
    // and not the x and y stored above.
    anchor.u = fraction((lx + w / 2) / w);
    anchor.v = fraction((ly + h / 2) / h);
    return anchor;
}

std::optional<CommentMessage> CommentMessage::decode(const QJsonObject& object)
{
    CommentMessage message;
    // The author is required and must be an object, so it is fetched by hand; the recipient goes
    // through readOptional() and may be absent or null.
    const QJsonValue author = object.value(QLatin1StringView("author"));
    if (!readText(object, QLatin1StringView("id"), &message.id) || !author.isObject()
        || !readText(object, QLatin1StringView("body"), &message.body)
        || !readNumber(object, QLatin1StringView("created"), &message.created)
        || !readOptional(object, QLatin1StringView("edited"), &message.edited, asNumber)
        || !readOptional(object, QLatin1StringView("deleted"), &message.deleted, asFlag)
        || !readOptional(object, QLatin1StringView("recipient"), &message.recipient, asAuthor)
        || !readOptional(object, QLatin1StringView("version"), &message.version, commentInteger))
        return std::nullopt;
    auto decodedAuthor = CommentAuthor::decode(author.toObject());
    if (!decodedAuthor)
        return std::nullopt;
    message.author = std::move(*decodedAuthor);
    return message;
}

QJsonObject CommentMessage::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("author"), author.toJson()},
                       {QStringLiteral("body"), body},
                       {QStringLiteral("created"), created}};
    // The optional fields are written only when present, so decode() finds the same ones absent
    // when it reads the object back.
    if (edited)
        object.insert(QStringLiteral("edited"), *edited);
    if (deleted)
        object.insert(QStringLiteral("deleted"), *deleted);
    if (recipient)
        object.insert(QStringLiteral("recipient"), recipient->toJson());
    if (version)
        object.insert(QStringLiteral("version"), *version);
    return object;
}

std::optional<CommentThread> CommentThread::decode(const QJsonObject& object)
{
    CommentThread thread;
    const QJsonValue anchor = object.value(QLatin1StringView("anchor"));
    const QJsonValue author = object.value(QLatin1StringView("author"));
    const QJsonValue resolved = object.value(QLatin1StringView("resolved"));
    const QJsonValue messages = object.value(QLatin1StringView("messages"));
    // A version that is missing, is no number or has a fractional part gives nullopt here and
    // fails the thread below.
    const auto version = commentInteger(object.value(QLatin1StringView("version")));
    if (!readText(object, QLatin1StringView("id"), &thread.id) || !anchor.isObject() || !author.isObject()
        || !readNumber(object, QLatin1StringView("created"), &thread.created)
        || !readNumber(object, QLatin1StringView("updated"), &thread.updated) || !version || !resolved.isBool()
        || !messages.isArray())
        return std::nullopt;
    auto decodedAnchor = CommentAnchor::decode(anchor.toObject());
    auto decodedAuthor = CommentAuthor::decode(author.toObject());
    if (!decodedAnchor || !decodedAuthor)
        return std::nullopt;
    thread.anchor = std::move(*decodedAnchor);
    thread.author = std::move(*decodedAuthor);
    thread.version = *version;
    thread.resolved = resolved.toBool();
    const QJsonArray list = messages.toArray();
    thread.messages.reserve(list.size());
    for (const QJsonValue& value : list) {
        auto message = value.isObject() ? CommentMessage::decode(value.toObject()) : std::nullopt;
        // One message that cannot be decoded fails the whole thread; a thread with a gap in its
        // messages is not returned.
        if (!message)
            return std::nullopt;
        thread.messages.append(std::move(*message));
    }
    return thread;
}

QJsonObject CommentThread::toJson() const
{
    QJsonArray list;
    for (const CommentMessage& message : messages)
        list.append(message.toJson());
    // An anchor with no JSON form is written as an empty object. decode() refuses such a thread,
    // since the page, x and y are required.
    return {{QStringLiteral("id"), id},
            {QStringLiteral("anchor"), anchor.toJson().value_or(QJsonObject())},
            {QStringLiteral("author"), author.toJson()},
            {QStringLiteral("created"), created},
            {QStringLiteral("updated"), updated},
            {QStringLiteral("version"), version},
            {QStringLiteral("resolved"), resolved},
            {QStringLiteral("messages"), list}};
}

// Gives the thread and the offset just past it. A nullopt does not prove that the text is wrong,
// only that the direct reader would not settle it; the caller's offset is unchanged, as `at` is a
// copy.
std::optional<std::pair<CommentThread, qsizetype>> CommentThread::read(QByteArrayView text, qsizetype at)
{
    DirectReader reader(text);
    std::pair<CommentThread, qsizetype> read;
    read.second = reader.space(at);
    if (!reader.thread(read.second, read.first))
        return std::nullopt;
    return read;
}

// `end_` may be null; it is set only on success, to the offset just past the closing bracket.
// Broken list structure fails the whole call, while a well-formed element that is no valid thread
// is left out and the others are kept.
std::optional<QList<CommentThread>> readCommentThreads(QByteArrayView text, qsizetype at, qsizetype* end_)
{
    DirectReader reader(text);
    at = reader.space(at);
    if (at >= text.size() || text[at] != '[')
        return std::nullopt;
    QList<CommentThread> threads;
    at = reader.space(at + 1);
    // The empty list is handled apart, because the loop below expects an element first.
    if (at < text.size() && text[at] == ']') {
        if (end_)
            *end_ = at + 1;
        return threads;
    }
    for (;;) {
        std::optional<qsizetype> end;
        if (auto read = CommentThread::read(text, at)) {
            threads.append(std::move(read->first));
            end = read->second;
        } else {
            // `at` still marks the start of the element here, as read() advanced only its own
            // copy.
            end = jsonValueEnd(text, at);
            if (!end)
                return std::nullopt;
            // The parser's own reading, for this element only.
            QByteArray element = "[" + text.sliced(at, *end - at).toByteArray() + "]";
            // The brackets let an element of whatever kind parse as a document, whose root here is
            // an array. When parsing fails the document is null and its array empty, so the size
            // is then not 1.
            const QJsonArray parsed = QJsonDocument::fromJson(element).array();
            if (parsed.size() != 1)
                return std::nullopt;
            auto thread = parsed.first().isObject() ? CommentThread::decode(parsed.first().toObject()) : std::nullopt;
            // A value that parses but does not decode adds nothing, and the loop moves on to the
            // next element.
            if (thread)
                threads.append(std::move(*thread));
        }
        // Both branches have set `end` by now. Text that runs out before the closing bracket is
        // refused, even when threads have already been read.
        at = reader.space(*end);
        if (at >= text.size())
            return std::nullopt;
        if (text[at] == ']') {
            if (end_)
                *end_ = at + 1;
            return threads;
        }
        if (text[at] != ',')
            return std::nullopt;
        at = reader.space(at + 1);
    }
}

} // namespace brevant
