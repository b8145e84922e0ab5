/*
 * Turns brushes, brush lists and pen samples into JSON and back, reads the brush library file, and
 * supplies the built-in presets, the outline of a tip and the effect values of a brush. Reading
 * descends through nested helpers, each with its own Fields reader whose failure flag is tested
 * before a result leaves; one bad value drops the whole brush, and a list counts it as skipped.
 * Writing throws BrevantError on a number that is not finite. For whole lists the Base64 of the
 * tips bypasses Qt's JSON types in both directions, which ties brushListJson to the key names and
 * their sorted order.
 */
#include "model/BrushSettings.h"

#include "core/Base64Json.h"
#include "core/BrevantError.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace brevant {

namespace {

// A tip of the largest size, 2048 by 2048, holds 4194304 alpha bytes, which become 5592408 letters
// of Base64.
constexpr int maxTipSide = 2048;
// Upper limit of the outline grid on each axis, so tipOutline visits at most 96 * 96 = 9216 cells
// however large the tip is.
constexpr int outlineCells = 96;
// The comparison is strict: an alpha of 32 counts as empty, 33 as solid.
constexpr int solidAbove = 32;
constexpr double largestExactInteger = 9007199254740992.0; // 2^53

const QString unsavableMessage = QStringLiteral("This brush holds a value that cannot be saved.");
// Must match the control text stored in a channel letter for letter; pointerTilt compares against
// it.
const QString penTilt = QStringLiteral("pen tilt");

// Declared ahead because Fields::base64 calls it, while its body needs the letter tables further
// down.
std::optional<QByteArray> strictBase64(QStringView text);

// Reads the keys of one JSON object; the first missing or mistyped required key, or
// mistyped optional one, makes the whole read fail. Read from a library's text, the long
// plain strings stand lifted out of the document: a text answers its characters again.
class Fields {
public:
    // The object is kept by reference and the lifted text by pointer, so both must outlive the
    // reader. Pass a named object, not a temporary.
    explicit Fields(const QJsonObject& object, const LiftedJson* lifted = nullptr) : m_object(object), m_lifted(lifted)
    {
    }

    // Once false it stays false, as no method sets it back. Callers can therefore read many keys
    // in a row and test once at the end; what they read after a failure is only filler.
    bool ok() const { return m_ok; }
    const LiftedJson* lifted() const { return m_lifted; }

    double number(QLatin1StringView key) { return numberOf(required(key)); }
    bool flag(QLatin1StringView key)
    {
        const QJsonValue value = required(key);
        if (!value.isBool())
            m_ok = false;
        return value.toBool();
    }
    QString text(QLatin1StringView key)
    {
        const QJsonValue value = required(key);
        if (!value.isString())
            m_ok = false;
        return textOf(value);
    }
    // A required string as Base64: from the text in place when it was lifted out.
    std::optional<QByteArray> base64(QLatin1StringView key)
    {
        const QJsonValue value = required(key);
        if (!value.isString())
            m_ok = false;
        // An earlier failure skips the decoding, which can be megabytes of work. It also means
        // that a result here implies the keys before it were good, which tipFrom relies on.
        if (!m_ok)
            return std::nullopt;
        if (m_lifted) {
            // A string that was not lifted out falls through to the slower route over its UTF-16
            // text.
            if (const std::optional<QByteArrayView> text = m_lifted->lifted(value))
                return decodeStrictBase64(*text);
        }
        // Malformed Base64 gives none but does not set the failure flag, so callers must test the
        // returned value and not just ok().
        return strictBase64(value.toString());
    }
    QJsonObject object(QLatin1StringView key)
    {
        const QJsonValue value = required(key);
        if (!value.isObject())
            m_ok = false;
        return value.toObject();
    }

    // Absent and null give none without failing. A value of the wrong type is different: it gives
    // 0 and sets the failure flag, so ok() must be tested before the number is used.
    std::optional<double> optionalNumber(QLatin1StringView key)
    {
        const QJsonValue value = m_object.value(key);
        if (absent(value))
            return std::nullopt;
        return numberOf(value);
    }
    std::optional<QString> optionalText(QLatin1StringView key)
    {
        const QJsonValue value = m_object.value(key);
        if (absent(value))
            return std::nullopt;
        // A mistyped value still returns a text rather than none; the flag is what tells the
        // caller to drop it.
        if (!value.isString())
            m_ok = false;
        return textOf(value);
    }
    std::optional<QJsonObject> optionalObject(QLatin1StringView key)
    {
        const QJsonValue value = m_object.value(key);
        if (absent(value))
            return std::nullopt;
        if (!value.isObject())
            m_ok = false;
        return value.toObject();
    }
    // An integral number from `low` to `high`, none when absent or null.
    std::optional<double> optionalInteger(QLatin1StringView key, double low, double high)
    {
        // Both bounds are included. With the seed's bounds of 0 and 4294967295, the value
        // 4294967295 passes, while 4294967296, -1 and 1.5 fail.
        const std::optional<double> value = optionalNumber(key);
        if (value && (*value != std::floor(*value) || *value < low || *value > high)) {
            // The decode fails; giving no value keeps callers from converting one out of range.
            m_ok = false;
            return std::nullopt;
        }
        return value;
    }
    int integer(QLatin1StringView key)
    {
        const double value = number(key);
        // The range is tested while the value is still a double, because converting one outside
        // int's range is undefined in C++. 3.0 gives 3; 3.5 and 2147483648 fail and give 0.
        if (value != std::floor(value) || value < INT_MIN || value > INT_MAX) {
            m_ok = false;
            return 0;
        }
        return int(value);
    }

    // Lets a nested reader's failure be passed to the reader of the enclosing object, as
    // channelFrom does.
    void fail() { m_ok = false; }

private:
    // An explicit null is treated like a missing key: an error where the key is required, no value
    // where it is optional.
    static bool absent(const QJsonValue& value) { return value.isUndefined() || value.isNull(); }

    QJsonValue required(QLatin1StringView key)
    {
        // On failure the undefined or null value is still returned; Qt's conversions turn it into
        // 0, false, an empty text or an empty object, so callers can carry on until they test
        // ok().
        const QJsonValue value = m_object.value(key);
        if (absent(value))
            m_ok = false;
        return value;
    }
    QString textOf(const QJsonValue& value) const
    {
        if (m_lifted) {
            // Lifted characters are widened one byte to one UTF-16 unit, with no unescaping or
            // UTF-8 decoding.
            if (const std::optional<QByteArrayView> text = m_lifted->lifted(value))
                return QString::fromLatin1(*text);
        }
        return value.toString();
    }
    double numberOf(const QJsonValue& value)
    {
        // A number the parser overflowed to infinity is as mistyped as a string.
        const double number = value.toDouble();
        if (!value.isDouble() || !std::isfinite(number)) {
            m_ok = false;
            return 0;
        }
        return number;
    }

    // Not a copy, so the reader is valid just as long as the caller's object.
    const QJsonObject& m_object;
    const LiftedJson* m_lifted;
    bool m_ok = true;
};

// The position of a letter is its six-bit value, so encoding is a plain index and base64Values
// below is derived from the same string.
constexpr char base64Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The reverse of base64Letters, built at compile time: 'A' (65) gives 0, '/' gives 63. It has 128
// entries, so a character must be known to be below 128 before it is looked up.
constexpr std::array<signed char, 128> base64Values = [] {
    std::array<signed char, 128> values{};
    // Everything that is not one of the 64 letters keeps -1, including '=' and white space; the
    // decoder's sign tests depend on it.
    values.fill(-1);
    for (int i = 0; i < 64; ++i)
        values[std::size_t(base64Letters[i])] = static_cast<signed char>(i);
    return values;
}();

// Standard Base64 with its padding and nothing else: no missing padding, no URL-safe
// letters, no white space. Tips run to megabytes, so this reads the text in place.
std::optional<QByteArray> strictBase64(QStringView text)
{
    const qsizetype size = text.size();
    // Full quanta of four are required, which rejects missing padding. It also means that a text
    // that is not empty has at least four characters to look at below.
    if (size % 4 != 0)
        return std::nullopt;
    const char16_t* s = text.utf16();
    // The empty text is tested first, since it has no last character to read. "TWFu" gives 0,
    // "TWE=" gives 1 and "TQ==" gives 2.
    const qsizetype padding = size == 0 ? 0 : s[size - 1] != u'=' ? 0 : s[size - 2] == u'=' ? 2 : 1;
    // The exact size is known up front: "TWE=" gives 4 / 4 * 3 - 1 = 2 bytes. The buffer starts
    // uninitialised, so the loops below must write each byte of it before it is returned.
    QByteArray bytes(size / 4 * 3 - padding, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(bytes.data());
    // A padded last quantum is left for the block after the loop. An '=' anywhere earlier reaches
    // the loop and fails there, as its table value is -1.
    const qsizetype whole = padding ? size - 4 : size;
    for (qsizetype i = 0; i < whole; i += 4) {
        const char16_t a = s[i], b = s[i + 1], c = s[i + 2], d = s[i + 3];
        // One test for four characters: the combined value reaches 128 exactly when one of them
        // does. It must come before the table lookups, which would otherwise run past the end.
        if ((a | b | c | d) >= 128)
            return std::nullopt;
        const int va = base64Values[a], vb = base64Values[b], vc = base64Values[c], vd = base64Values[d];
        // -1 has its sign bit set, so the combination is negative as soon as one of the four is
        // not a letter.
        if ((va | vb | vc | vd) < 0)
            return std::nullopt;
        // Four values of 6 bits make 24 bits, or three bytes. "TWFu" has the values 19, 22, 5 and
        // 46, which give 0x4D616E, the bytes of "Man".
        const std::uint32_t value = std::uint32_t(va) << 18 | std::uint32_t(vb) << 12 | std::uint32_t(vc) << 6 | vd;
        *out++ = uchar(value >> 16);
        *out++ = uchar(value >> 8);
        *out++ = uchar(value);
    }
    if (padding) {
        // The last quantum: its letters, then "=" or "==" standing for zero bits.
        std::uint32_t value = 0;
        // Two letters are read when the padding is 2, three when it is 1. "T===" fails here: it
        // counts as padding of 2, and its second character is not a letter.
        for (int k = 0; k < 4 - padding; ++k) {
            const char16_t c = s[whole + k];
            const int v = c < 128 ? base64Values[c] : -1;
            if (v < 0)
                return std::nullopt;
            // The letters go to the same bit positions as in a full quantum, shifts of 18, 12 and
            // 6, so the bytes come out with the same shifts too.
            value |= std::uint32_t(v) << (18 - 6 * k);
        }
        *out++ = uchar(value >> 16);
        // With two "=" there is just one byte to give; with one there are two, matching the size
        // allocated above.
        if (padding == 1)
            *out++ = uchar(value >> 8);
    }
    return bytes;
}

// Encodes with padding, the form strictBase64 accepts. The result is UTF-16, twice the memory of
// the letters themselves, which is why brushListJson writes its tips another way.
QString base64Text(const QByteArray& bytes)
{
    const qsizetype size = bytes.size();
    // Rounds up to whole groups of three bytes: 3 bytes give 4 letters, 4 bytes give 8. The text
    // starts uninitialised and is filled completely by the loop and the tail.
    QString text((size + 2) / 3 * 4, Qt::Uninitialized);
    auto* out = reinterpret_cast<char16_t*>(text.data());
    const auto* in = reinterpret_cast<const uchar*>(bytes.constData());
    qsizetype i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t value = std::uint32_t(in[i]) << 16 | std::uint32_t(in[i + 1]) << 8 | in[i + 2];
        *out++ = char16_t(base64Letters[value >> 18]);
        *out++ = char16_t(base64Letters[value >> 12 & 63]);
        *out++ = char16_t(base64Letters[value >> 6 & 63]);
        *out++ = char16_t(base64Letters[value & 63]);
    }
    if (i < size) {
        // One or two bytes are left. The byte 77 alone gives the values 19 and 16, so "TQ=="; 77
        // and 97 give "TWE=". The test on i + 1 keeps the second byte from being read when there
        // is none.
        const std::uint32_t value = std::uint32_t(in[i]) << 16 | (i + 1 < size ? std::uint32_t(in[i + 1]) << 8 : 0);
        *out++ = char16_t(base64Letters[value >> 18]);
        *out++ = char16_t(base64Letters[value >> 12 & 63]);
        *out++ = i + 1 < size ? char16_t(base64Letters[value >> 6 & 63]) : u'=';
        *out++ = u'=';
    }
    return text;
}

// Width and height need no test of their own, because base64 gives none once either has failed.
// Whether the alpha has the length they call for is not decided here; BrushTip::usable answers
// that.
std::optional<BrushTip> tipFrom(const QJsonObject& object, const LiftedJson* lifted)
{
    Fields fields(object, lifted);
    BrushTip tip;
    tip.width = fields.integer(QLatin1StringView("width"));
    tip.height = fields.integer(QLatin1StringView("height"));
    std::optional<QByteArray> bytes = fields.base64(QLatin1StringView("alpha"));
    if (!bytes)
        return std::nullopt;
    tip.alpha = std::move(*bytes);
    return tip;
}

// Reads one nested channel. A failure inside it is handed to the owner, so the owner's ok() covers
// its channels too.
std::optional<BrushDynamicChannel> channelFrom(Fields& owner, QLatin1StringView key)
{
    const QJsonObject object = owner.object(key);
    // This also stops when the owner failed on an earlier, unrelated key; the object would be
    // dropped in any case.
    if (!owner.ok())
        return std::nullopt;
    // The nested reader gets the same lifted text, since a string inside the channel may have been
    // lifted out as well.
    Fields fields(object, owner.lifted());
    BrushDynamicChannel channel;
    channel.control = fields.text(QLatin1StringView("control"));
    channel.steps = fields.number(QLatin1StringView("steps"));
    channel.jitter = fields.number(QLatin1StringView("jitter"));
    channel.minimum = fields.number(QLatin1StringView("minimum"));
    if (!fields.ok()) {
        owner.fail();
        return std::nullopt;
    }
    return channel;
}

// Reads `key` as a channel into `out`; false when the read failed.
bool readChannel(Fields& owner, QLatin1StringView key, BrushDynamicChannel& out)
{
    std::optional<BrushDynamicChannel> channel = channelFrom(owner, key);
    if (!channel)
        return false;
    // On failure `out` keeps what it had, but callers drop the whole object then.
    out = std::move(*channel);
    return true;
}

std::optional<BrushDynamics::Colour> colourFrom(const QJsonObject& object, const LiftedJson* lifted)
{
    Fields fields(object, lifted);
    BrushDynamics::Colour colour;
    // The channel comes first and leaves at once on failure; the plain values after it are covered
    // by the single ok() test in the last line.
    if (!readChannel(fields, QLatin1StringView("foregroundBackground"), colour.foregroundBackground))
        return std::nullopt;
    colour.hue = fields.number(QLatin1StringView("hue"));
    colour.saturation = fields.number(QLatin1StringView("saturation"));
    colour.brightness = fields.number(QLatin1StringView("brightness"));
    colour.purity = fields.number(QLatin1StringView("purity"));
    colour.perTip = fields.flag(QLatin1StringView("perTip"));
    colour.background = fields.text(QLatin1StringView("background"));
    return fields.ok() ? std::optional(colour) : std::nullopt;
}

// The four angles and pressures are required even when their override flags are false, so a writer
// must put out all eight keys.
std::optional<BrushDynamics::Pose> poseFrom(const QJsonObject& object, const LiftedJson* lifted)
{
    Fields fields(object, lifted);
    BrushDynamics::Pose pose;
    pose.overrideAngle = fields.flag(QLatin1StringView("overrideAngle"));
    pose.overrideTiltX = fields.flag(QLatin1StringView("overrideTiltX"));
    pose.overrideTiltY = fields.flag(QLatin1StringView("overrideTiltY"));
    pose.overridePressure = fields.flag(QLatin1StringView("overridePressure"));
    pose.pressure = fields.number(QLatin1StringView("pressure"));
    pose.tiltX = fields.number(QLatin1StringView("tiltX"));
    pose.tiltY = fields.number(QLatin1StringView("tiltY"));
    pose.angle = fields.number(QLatin1StringView("angle"));
    return fields.ok() ? std::optional(pose) : std::nullopt;
}

std::optional<BrushDynamics::Texture> textureFrom(const QJsonObject& object, const LiftedJson* lifted)
{
    Fields fields(object, lifted);
    BrushDynamics::Texture texture;
    // The tip's object is taken here but decoded last, so a texture with a bad small value fails
    // before its Base64 is touched.
    const QJsonObject tip = fields.object(QLatin1StringView("tip"));
    texture.scale = fields.number(QLatin1StringView("scale"));
    texture.depth = fields.number(QLatin1StringView("depth"));
    texture.brightness = fields.number(QLatin1StringView("brightness"));
    texture.contrast = fields.number(QLatin1StringView("contrast"));
    texture.invert = fields.flag(QLatin1StringView("invert"));
    texture.textureEachTip = fields.flag(QLatin1StringView("textureEachTip"));
    texture.blendMode = fields.text(QLatin1StringView("blendMode"));
    if (!readChannel(fields, QLatin1StringView("depthDynamics"), texture.depthDynamics) || !fields.ok())
        return std::nullopt;
    std::optional<BrushTip> pattern = tipFrom(tip, lifted);
    if (!pattern)
        return std::nullopt;
    texture.tip = std::move(*pattern);
    return texture;
}

// Unlike a texture, a dual brush may come without a tip. A tip that is present but unreadable
// still fails the whole dual brush.
std::optional<BrushDynamics::Dual> dualFrom(const QJsonObject& object, const LiftedJson* lifted)
{
    Fields fields(object, lifted);
    BrushDynamics::Dual dual;
    const QJsonObject shapeObject = fields.object(QLatin1StringView("shape"));
    const std::optional<QJsonObject> tip = fields.optionalObject(QLatin1StringView("tip"));
    dual.flip = fields.flag(QLatin1StringView("flip"));
    dual.useScatter = fields.flag(QLatin1StringView("useScatter"));
    dual.bothAxes = fields.flag(QLatin1StringView("bothAxes"));
    dual.spacing = fields.number(QLatin1StringView("spacing"));
    dual.count = fields.number(QLatin1StringView("count"));
    dual.blendMode = fields.text(QLatin1StringView("blendMode"));
    if (!readChannel(fields, QLatin1StringView("scatterDynamics"), dual.scatterDynamics)
        || !readChannel(fields, QLatin1StringView("countDynamics"), dual.countDynamics) || !fields.ok())
        return std::nullopt;
    // The shape is a nested object with a reader and failure flag of its own, so it needs its own
    // ok() test; the one above does not cover it.
    Fields shape(shapeObject, lifted);
    dual.shape.size = shape.number(QLatin1StringView("size"));
    dual.shape.angle = shape.number(QLatin1StringView("angle"));
    dual.shape.roundness = shape.number(QLatin1StringView("roundness"));
    dual.shape.hardness = shape.number(QLatin1StringView("hardness"));
    if (!shape.ok())
        return std::nullopt;
    if (tip) {
        // The optional is assigned directly, so an empty one after this line means the read failed
        // and not that the tip was absent.
        dual.tip = tipFrom(*tip, lifted);
        if (!dual.tip)
            return std::nullopt;
    }
    return dual;
}

std::optional<BrushDynamics> dynamicsFrom(const QJsonObject& object, const LiftedJson* lifted)
{
    Fields fields(object, lifted);
    BrushDynamics dynamics;
    // The pointers lead into the local `dynamics`, so the loop fills it in place. Note that
    // "countDynamics" is a channel, while "count", read below, is a plain number.
    const std::pair<QLatin1StringView, BrushDynamicChannel*> channels[] = {
        {QLatin1StringView("size"), &dynamics.size},
        {QLatin1StringView("angle"), &dynamics.angle},
        {QLatin1StringView("roundness"), &dynamics.roundness},
        {QLatin1StringView("opacity"), &dynamics.opacity},
        {QLatin1StringView("flow"), &dynamics.flow},
        {QLatin1StringView("scatter"), &dynamics.scatter},
        {QLatin1StringView("countDynamics"), &dynamics.countDynamics},
    };
    for (const auto& [key, channel] : channels)
        if (!readChannel(fields, key, *channel))
            return std::nullopt;
    dynamics.count = fields.number(QLatin1StringView("count"));
    dynamics.bothAxes = fields.flag(QLatin1StringView("bothAxes"));
    dynamics.flipX = fields.flag(QLatin1StringView("flipX"));
    dynamics.flipY = fields.flag(QLatin1StringView("flipY"));
    dynamics.tiltScale = fields.number(QLatin1StringView("tiltScale"));
    dynamics.projection = fields.flag(QLatin1StringView("projection"));
    const QJsonObject colour = fields.object(QLatin1StringView("color"));
    const QJsonObject pose = fields.object(QLatin1StringView("pose"));
    dynamics.noise = fields.flag(QLatin1StringView("noise"));
    dynamics.wetEdges = fields.flag(QLatin1StringView("wetEdges"));
    dynamics.buildUp = fields.flag(QLatin1StringView("buildUp"));
    const std::optional<QJsonObject> texture = fields.optionalObject(QLatin1StringView("texture"));
    const std::optional<QJsonObject> dual = fields.optionalObject(QLatin1StringView("dual"));
    // Tested before the nested objects are read: a missing colour or pose came back as an empty
    // object, and there is no point in decoding textures for a brush that is already lost.
    if (!fields.ok())
        return std::nullopt;
    // Colour and pose are required. Texture and dual brush may be missing, but one that is there
    // and cannot be read fails the dynamics instead of being left out.
    std::optional<BrushDynamics::Colour> readColour = colourFrom(colour, lifted);
    std::optional<BrushDynamics::Pose> readPose = poseFrom(pose, lifted);
    if (!readColour || !readPose)
        return std::nullopt;
    dynamics.color = std::move(*readColour);
    dynamics.pose = *readPose;
    if (texture) {
        dynamics.texture = textureFrom(*texture, lifted);
        if (!dynamics.texture)
            return std::nullopt;
    }
    if (dual) {
        dynamics.dual = dualFrom(*dual, lifted);
        if (!dynamics.dual)
            return std::nullopt;
    }
    return dynamics;
}

// ---- encoding

QJsonValue finite(double value)
{
    // JSON has no infinity or NaN, and Qt writes them as null. The reader takes null as missing,
    // so a required value would cost the whole brush on the next load, and an optional one would
    // vanish.
    if (!std::isfinite(value))
        throw BrevantError(unsavableMessage);
    return value;
}

// Used for all three kinds of tip. When brushListJson has emptied the alpha beforehand, this
// writes it as an empty string, the place where the Base64 is put in afterwards.
QJsonObject tipJson(const BrushTip& tip)
{
    return {{QStringLiteral("width"), tip.width},
            {QStringLiteral("height"), tip.height},
            {QStringLiteral("alpha"), base64Text(tip.alpha)}};
}

// The counterpart of channelFrom: all four keys are required there, so a key renamed or left out
// here makes saved brushes unreadable.
QJsonObject channelJson(const BrushDynamicChannel& channel)
{
    return {{QStringLiteral("control"), channel.control},
            {QStringLiteral("steps"), finite(channel.steps)},
            {QStringLiteral("jitter"), finite(channel.jitter)},
            {QStringLiteral("minimum"), finite(channel.minimum)}};
}

// The counterpart of dynamicsFrom and its helpers, with the same keys. Any number in it that is
// not finite makes the whole call throw.
QJsonObject dynamicsJson(const BrushDynamics& d)
{
    const BrushDynamics::Colour& c = d.color;
    const BrushDynamics::Pose& p = d.pose;
    QJsonObject object{
        {QStringLiteral("size"), channelJson(d.size)},
        {QStringLiteral("angle"), channelJson(d.angle)},
        {QStringLiteral("roundness"), channelJson(d.roundness)},
        {QStringLiteral("opacity"), channelJson(d.opacity)},
        {QStringLiteral("flow"), channelJson(d.flow)},
        {QStringLiteral("scatter"), channelJson(d.scatter)},
        {QStringLiteral("countDynamics"), channelJson(d.countDynamics)},
        {QStringLiteral("count"), finite(d.count)},
        {QStringLiteral("bothAxes"), d.bothAxes},
        {QStringLiteral("flipX"), d.flipX},
        {QStringLiteral("flipY"), d.flipY},
        {QStringLiteral("tiltScale"), finite(d.tiltScale)},
        {QStringLiteral("projection"), d.projection},
        {QStringLiteral("color"),
         QJsonObject{{QStringLiteral("foregroundBackground"), channelJson(c.foregroundBackground)},
                     {QStringLiteral("hue"), finite(c.hue)},
                     {QStringLiteral("saturation"), finite(c.saturation)},
                     {QStringLiteral("brightness"), finite(c.brightness)},
                     {QStringLiteral("purity"), finite(c.purity)},
                     {QStringLiteral("perTip"), c.perTip},
                     {QStringLiteral("background"), c.background}}},
        {QStringLiteral("pose"), QJsonObject{{QStringLiteral("overrideAngle"), p.overrideAngle},
                                             {QStringLiteral("overrideTiltX"), p.overrideTiltX},
                                             {QStringLiteral("overrideTiltY"), p.overrideTiltY},
                                             {QStringLiteral("overridePressure"), p.overridePressure},
                                             {QStringLiteral("pressure"), finite(p.pressure)},
                                             {QStringLiteral("tiltX"), finite(p.tiltX)},
                                             {QStringLiteral("tiltY"), finite(p.tiltY)},
                                             {QStringLiteral("angle"), finite(p.angle)}}},
        {QStringLiteral("noise"), d.noise},
        {QStringLiteral("wetEdges"), d.wetEdges},
        {QStringLiteral("buildUp"), d.buildUp},
    };
    // A key is left out when there is no texture, which the reader takes as none. The same holds
    // for the dual brush and for its tip.
    if (const auto& t = d.texture)
        object.insert(QStringLiteral("texture"),
                      QJsonObject{{QStringLiteral("tip"), tipJson(t->tip)},
                                  {QStringLiteral("scale"), finite(t->scale)},
                                  {QStringLiteral("depth"), finite(t->depth)},
                                  {QStringLiteral("brightness"), finite(t->brightness)},
                                  {QStringLiteral("contrast"), finite(t->contrast)},
                                  {QStringLiteral("invert"), t->invert},
                                  {QStringLiteral("textureEachTip"), t->textureEachTip},
                                  {QStringLiteral("blendMode"), t->blendMode},
                                  {QStringLiteral("depthDynamics"), channelJson(t->depthDynamics)}});
    if (const auto& u = d.dual) {
        QJsonObject dual{
            {QStringLiteral("shape"), QJsonObject{{QStringLiteral("size"), finite(u->shape.size)},
                                                  {QStringLiteral("angle"), finite(u->shape.angle)},
                                                  {QStringLiteral("roundness"), finite(u->shape.roundness)},
                                                  {QStringLiteral("hardness"), finite(u->shape.hardness)}}},
            {QStringLiteral("flip"), u->flip},
            {QStringLiteral("useScatter"), u->useScatter},
            {QStringLiteral("bothAxes"), u->bothAxes},
            {QStringLiteral("spacing"), finite(u->spacing)},
            {QStringLiteral("count"), finite(u->count)},
            {QStringLiteral("blendMode"), u->blendMode},
            {QStringLiteral("scatterDynamics"), channelJson(u->scatterDynamics)},
            {QStringLiteral("countDynamics"), channelJson(u->countDynamics)}};
        if (u->tip)
            dual.insert(QStringLiteral("tip"), tipJson(*u->tip));
        object.insert(QStringLiteral("dual"), dual);
    }
    return object;
}

// The nine values go by position: size, pressure, roundness, angle, taper, stabilize, hardness,
// spacing, flow. Swapping two of them still compiles, so check the order when editing a preset.
// Fields not set here keep the defaults of BrushSettings.
BrushSettings rasterPreset(const char* id, const char* name, std::array<double, 9> values)
{
    BrushSettings brush;
    brush.id = QString::fromLatin1(id);
    brush.name = QString::fromLatin1(name);
    brush.size = values[0];
    brush.pressure = values[1];
    brush.roundness = values[2];
    brush.angle = values[3];
    brush.taper = values[4];
    brush.stabilize = values[5];
    brush.hardness = values[6];
    brush.spacing = values[7];
    brush.flow = values[8];
    return brush;
}

BrushSettings vectorPreset(const char* id, const char* name, double size, double pressure, double taper,
                           double stabilize, std::optional<double> opacity)
{
    // The vector presets share roundness 1, angle 0, hardness 1, spacing 0.15 and flow 1, and
    // differ in the values passed in. An opacity of none is left unset, not turned into 1.
    BrushSettings brush = rasterPreset(id, name, {size, pressure, 1, 0, taper, stabilize, 1, 0.15, 1});
    brush.opacity = opacity;
    return brush;
}

} // namespace

// ---- tips

bool BrushTip::usable() const
{
    // The alpha needs exactly one byte for each pixel: a tip of 3 by 2 needs 6. A default or empty
    // tip fails on its sides, and code that indexes the alpha by x and y relies on this test.
    return width >= 1 && width <= maxTipSide && height >= 1 && height <= maxTipSide
           && qint64(width) * qint64(height) == qint64(alpha.size());
}

// The path lies in a unit square centred on the origin, from -0.5 to 0.5 on both axes whatever the
// tip's proportions, so the caller does the scaling. The sides are separate lines of two points,
// not joined into closed shapes.
QPainterPath tipOutline(const std::optional<BrushTip>& tip)
{
    QPainterPath circle;
    circle.addEllipse(QPointF(0, 0), 0.5, 0.5);
    // Without a usable tip the outline is the circle. The test also guarantees that the indices
    // computed below stay inside the alpha.
    if (!tip || !tip->usable())
        return circle;
    const int width = tip->width, height = tip->height;
    // A small tip gets one cell for each pixel, a large one is thinned out: 10 by 300 pixels make
    // 10 columns and 96 rows.
    const int columns = std::min(width, outlineCells), rows = std::min(height, outlineCells);
    // Read as unsigned: through a signed char, alphas above 127 would be negative and count as
    // empty.
    const auto* bytes = reinterpret_cast<const uchar*>(tip->alpha.constData());
    std::array<bool, outlineCells * outlineCells> solid{};
    for (int r = 0; r < rows; ++r) {
        // Each cell looks at a single pixel. With a height of 200 and 96 rows, row 1 reads pixel
        // row 2 and row 95 reads 197, so details a pixel or two wide can be passed over.
        const int y = std::min(r * height / rows, height - 1);
        for (int c = 0; c < columns; ++c) {
            const int x = std::min(c * width / columns, width - 1);
            // The rows are packed `columns` apart, not outlineCells apart; the lambda below must
            // use the same formula.
            solid[std::size_t(r * columns + c)] = bytes[qsizetype(y) * width + x] > solidAbove;
        }
    }
    // Outside the grid counts as empty, so a tip that is solid up to its edge still gets a border
    // there.
    const auto at = [&](int c, int r) {
        return c >= 0 && r >= 0 && c < columns && r < rows && solid[std::size_t(r * columns + c)];
    };
    QPainterPath path;
    const auto side = [&path](double ax, double ay, double bx, double by) {
        path.moveTo(ax, ay);
        path.lineTo(bx, by);
    };
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // A solid cell draws a side just where its neighbour is empty, so lines inside a shape
            // never appear: two solid cells side by side give 6 sides, not 8.
            if (!at(c, r))
                continue;
            // Maps cell numbers to the unit square: with 4 columns, column 0 runs from -0.5 to
            // -0.25 and column 3 from 0.25 to 0.5.
            const double x0 = double(c) / columns - 0.5, x1 = double(c + 1) / columns - 0.5;
            const double y0 = double(r) / rows - 0.5, y1 = double(r + 1) / rows - 0.5;
            if (!at(c, r - 1))
                side(x0, y0, x1, y0);
            if (!at(c + 1, r))
                side(x1, y0, x1, y1);
            if (!at(c, r + 1))
                side(x1, y1, x0, y1);
            if (!at(c - 1, r))
                side(x0, y1, x0, y0);
        }
    }
    // A tip with no pixel above the threshold yields no sides; the circle is returned so that
    // there is still something to draw.
    return path.isEmpty() ? circle : path;
}

// ---- values

double BrushDynamics::pointerTilt() const
{
    // The first eight entries exist in every brush; the texture adds one more and the dual brush
    // two, so at most 11 of the 12 places are filled.
    std::array<const BrushDynamicChannel*, 12> channels{&size, &angle,   &roundness,     &opacity,
                                                        &flow, &scatter, &countDynamics, &color.foregroundBackground};
    // Has to equal the number of entries in the initialiser above. The places after it are null,
    // which is why the search stops at `used` and not at the end of the array.
    std::size_t used = 8;
    if (texture)
        channels[used++] = &texture->depthDynamics;
    if (dual) {
        channels[used++] = &dual->scatterDynamics;
        channels[used++] = &dual->countDynamics;
    }
    const bool tilted = std::any_of(channels.begin(), channels.begin() + std::ptrdiff_t(used),
                                    [](const BrushDynamicChannel* channel) { return channel->control == penTilt; });
    // One channel controlled by pen tilt is enough for 45; with none the answer is 0.
    return tilted ? 45 : 0;
}

int blendModeIndex(const QString& name)
{
    // The position in this list is the number fx() hands out, so adding a name in the middle or
    // reordering changes the meaning for whoever consumes those values.
    static const std::array<QString, 11> names{
        QStringLiteral("multiply"),   QStringLiteral("darken"),      QStringLiteral("lighten"),
        QStringLiteral("screen"),     QStringLiteral("overlay"),     QStringLiteral("subtract"),
        QStringLiteral("difference"), QStringLiteral("linear burn"), QStringLiteral("color dodge"),
        QStringLiteral("color burn"), QStringLiteral("hard mix")};
    // Comparing lengths and first letters spares most calls of the string comparison; fx()
    // looks up two names for every stroke.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i].size() == name.size() && names[i].front() == name.front() && names[i] == name)
            return int(i);
    // An unknown name gets the same number as "multiply", and the caller cannot tell the two
    // apart.
    return 0;
}

const QList<BrushSettings>& BrushSettings::presets()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid. The values follow the order set out in rasterPreset.
    static const QList<BrushSettings> list{
        rasterPreset("ink", "Studio Ink", {12, 0.85, 1, 0, 0.12, 0.2, 1, 0.15, 1}),
        rasterPreset("marker", "Marker", {24, 0.25, 1, 0, 0, 0.12, 1, 0.12, 0.25}),
        rasterPreset("calligraphy", "Calligraphy", {24, 0.65, 0.22, -45, 0.05, 0.3, 1, 0.1, 1}),
        rasterPreset("soft", "Soft Airbrush", {48, 0.5, 1, 0, 0.08, 0.08, 0, 0.12, 0.12}),
    };
    return list;
}

const QList<BrushSettings>& BrushSettings::vectorPresets()
{
    static const QList<BrushSettings> list = [] {
        QList<BrushSettings> brushes;
        // Takes over the raster presets except the airbrush, three of the four, and adds five, so
        // the list has eight entries.
        for (const BrushSettings& brush : presets())
            if (brush.id != QLatin1String("soft"))
                brushes.append(brush);
        brushes.append(vectorPreset("graphite", "Pencil", 4, 0.72, 0.22, 0.2, 0.79));
        brushes.append(vectorPreset("charcoal", "Charcoal", 23, 0.8, 0.13, 0.2, 0.88));
        brushes.append(vectorPreset("paint", "Bristle Paint", 32, 0.68, 0.18, 0.2, std::nullopt));
        brushes.append(vectorPreset("gouache", "Gouache", 36, 0.52, 0.06, 0.2, std::nullopt));
        brushes.append(vectorPreset("spray", "Spray", 72, 0.45, 0, 0.06, std::nullopt));
        return brushes;
    }();
    return list;
}

const QStringList& BrushSettings::vectorMedia()
{
    // The ids of the five presets that vectorPresets adds itself, in the same order. The two lists
    // are written separately, so a change to one has to be made in the other.
    static const QStringList ids{QStringLiteral("graphite"), QStringLiteral("charcoal"), QStringLiteral("paint"),
                                 QStringLiteral("gouache"), QStringLiteral("spray")};
    return ids;
}

// Returns a copy of whatever comes first in presets(), so that entry must remain the ink brush.
BrushSettings BrushSettings::studioInk() { return presets().front(); }

// Packs the texture, noise, dual brush and wet edges into fixed places of one array. Without
// dynamics the starting values go out unchanged: 1 for the scales, the roundness, the hardness and
// the flip sign, 0 for the rest. The last two places stay 0.
std::array<float, 20> BrushSettings::fx() const
{
    // Each value is computed in double precision and stored as a float.
    std::array<float, 20> v{0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0};
    if (dynamics) {
        if (const auto& t = dynamics->texture) {
            // Place 0 says whether there is a texture, place 8 the same for the dual brush; the
            // other places of each group keep their starting values when it is 0.
            v[0] = 1;
            // A scale of 0 or below becomes 0.01, so the value handed on is always positive.
            v[1] = float(std::max(t->scale, 0.01));
            // Brightness and contrast are stored in percent: 50 becomes 0.5.
            v[2] = float(t->brightness / 100);
            v[3] = float(t->contrast / 100);
            v[4] = float(blendModeIndex(t->blendMode));
            v[5] = t->invert ? 1 : 0;
            v[6] = t->textureEachTip ? 1 : 0;
        }
        v[7] = dynamics->noise ? 1 : 0;
        if (const auto& d = dynamics->dual) {
            v[8] = 1;
            // Expressed relative to the main brush: a dual size of 6 on a brush of size 12 gives
            // 0.5.
            v[9] = float(d->shape.size / size);
            // Degrees to radians: 90 becomes about 1.571.
            v[10] = float(d->shape.angle * std::numbers::pi / 180);
            v[11] = float(d->shape.roundness);
            v[12] = float(d->shape.hardness);
            v[13] = d->tip ? 1 : 0;
            v[14] = float(blendModeIndex(d->blendMode));
            // A sign rather than a switch, which is why its starting value is 1 and not 0.
            v[15] = d->flip ? -1 : 1;
            v[17] = d->bothAxes ? 1 : 0;
        }
        // Stands outside the dual block although its place lies among the dual values, so wet
        // edges also count for a brush without a dual.
        v[16] = dynamics->wetEdges ? 1 : 0;
    }
    return v;
}

// ---- codec

namespace {

// Reads one brush in two passes: first the plain values, then, if all were good, the tip and the
// dynamics. Any failure gives none; there is no partly read brush.
std::optional<BrushSettings> brushFrom(const QJsonValue& value, const LiftedJson* lifted)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    Fields fields(object, lifted);
    BrushSettings brush;
    // The bounds are those of an unsigned 32-bit number, so the conversion below is reached just
    // with whole values that fit it.
    if (const auto seed = fields.optionalInteger(QLatin1StringView("seed"), 0, 4294967295.0))
        brush.seed = quint32(*seed);
    brush.response = fields.optionalNumber(QLatin1StringView("response"));
    brush.followSize = fields.optionalNumber(QLatin1StringView("followSize"));
    brush.medium = fields.optionalText(QLatin1StringView("medium"));
    // Only the objects are picked out here. Decoding their Base64 waits until the ok() test below
    // has passed.
    const std::optional<QJsonObject> tip = fields.optionalObject(QLatin1StringView("tip"));
    const std::optional<QJsonObject> dynamics = fields.optionalObject(QLatin1StringView("dynamics"));
    brush.opacity = fields.optionalNumber(QLatin1StringView("opacity"));
    brush.id = fields.text(QLatin1StringView("id"));
    brush.name = fields.text(QLatin1StringView("name"));
    brush.color = fields.text(QLatin1StringView("color"));
    brush.size = fields.number(QLatin1StringView("size"));
    brush.pressure = fields.number(QLatin1StringView("pressure"));
    brush.roundness = fields.number(QLatin1StringView("roundness"));
    brush.angle = fields.number(QLatin1StringView("angle"));
    brush.taper = fields.number(QLatin1StringView("taper"));
    brush.stabilize = fields.number(QLatin1StringView("stabilize"));
    brush.hardness = fields.number(QLatin1StringView("hardness"));
    brush.spacing = fields.number(QLatin1StringView("spacing"));
    brush.flow = fields.number(QLatin1StringView("flow"));
    if (!fields.ok())
        return std::nullopt;
    if (tip) {
        // A tip that is present but broken rejects the brush; it is not loaded without its tip.
        brush.tip = tipFrom(*tip, lifted);
        if (!brush.tip)
            return std::nullopt;
    }
    if (dynamics) {
        brush.dynamics = dynamicsFrom(*dynamics, lifted);
        if (!brush.dynamics)
            return std::nullopt;
    }
    return brush;
}

// One bad entry does not spoil the list: it is counted in `skipped` and the others keep their
// order.
DecodedBrushes brushesFrom(const QJsonArray& array, const LiftedJson* lifted)
{
    DecodedBrushes result;
    result.brushes.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (std::optional<BrushSettings> brush = brushFrom(element, lifted))
            result.brushes.append(std::move(*brush));
        else
            ++result.skipped;
    }
    return result;
}

// Adds up the raw alpha bytes of the three tips a brush can have: its own, the texture's and the
// dual brush's. brushListJson uses the sum to reserve memory.
qint64 tipBytes(const BrushSettings& brush)
{
    qint64 total = 0;
    if (brush.tip)
        total += brush.tip->alpha.size();
    if (brush.dynamics && brush.dynamics->texture)
        total += brush.dynamics->texture->tip.alpha.size();
    if (brush.dynamics && brush.dynamics->dual && brush.dynamics->dual->tip)
        total += brush.dynamics->dual->tip->alpha.size();
    return total;
}

} // namespace

// For values parsed by Qt itself: with no lifted text, each string is taken from the value.
std::optional<BrushSettings> brushFromJson(const QJsonValue& value) { return brushFrom(value, nullptr); }

// Throws BrevantError when a number is not finite. Optional settings without a value get no key at
// all, which brushFrom reads back as none.
QJsonObject brushJson(const BrushSettings& brush)
{
    QJsonObject object{
        {QStringLiteral("id"), brush.id},
        {QStringLiteral("name"), brush.name},
        {QStringLiteral("color"), brush.color},
        {QStringLiteral("size"), finite(brush.size)},
        {QStringLiteral("pressure"), finite(brush.pressure)},
        {QStringLiteral("roundness"), finite(brush.roundness)},
        {QStringLiteral("angle"), finite(brush.angle)},
        {QStringLiteral("taper"), finite(brush.taper)},
        {QStringLiteral("stabilize"), finite(brush.stabilize)},
        {QStringLiteral("hardness"), finite(brush.hardness)},
        {QStringLiteral("spacing"), finite(brush.spacing)},
        {QStringLiteral("flow"), finite(brush.flow)},
    };
    // Widened to qint64, which holds every seed up to 4294967295; an int would not.
    if (brush.seed)
        object.insert(QStringLiteral("seed"), qint64(*brush.seed));
    if (brush.response)
        object.insert(QStringLiteral("response"), finite(*brush.response));
    if (brush.followSize)
        object.insert(QStringLiteral("followSize"), finite(*brush.followSize));
    if (brush.medium)
        object.insert(QStringLiteral("medium"), *brush.medium);
    if (brush.tip)
        object.insert(QStringLiteral("tip"), tipJson(*brush.tip));
    if (brush.dynamics)
        object.insert(QStringLiteral("dynamics"), dynamicsJson(*brush.dynamics));
    if (brush.opacity)
        object.insert(QStringLiteral("opacity"), finite(*brush.opacity));
    return object;
}

DecodedBrushes brushesFromJson(const QJsonArray& array) { return brushesFrom(array, nullptr); }

std::optional<DecodedBrushes> brushListFromJson(QByteArray text, QJsonParseError* error)
{
    // Qt's reader would copy each tip's Base64 into the document and hand it back as UTF-16.
    QJsonParseError parseError{};
    const LiftedJson read = readLiftedJson(std::move(text), &parseError);
    // Filled in on success as well. A result of none with NoError therefore means that the text
    // was valid JSON but no array, a difference readBrushLibrary depends on.
    if (error)
        *error = parseError;
    if (parseError.error != QJsonParseError::NoError || !read.document.isArray())
        return std::nullopt;
    // `read` has to stay alive through this call, because the lifted strings are looked up in it
    // while the brushes are decoded.
    return brushesFrom(read.document.array(), &read);
}

QByteArray brushListJson(const QList<BrushSettings>& brushes)
{
    // Qt's writer would hold each tip's Base64 as UTF-16 and escape it letter by letter, so
    // each brush is written with empty alphas and its tips' Base64 put in their place. Keys
    // are written sorted: a brush's alphas come in the order dual tip, texture tip, tip.
    static const QByteArray emptyAlpha = QByteArrayLiteral("\"alpha\":\"\"");
    // Serves the reserve below and nothing else; a wrong sum would cost time, not correctness.
    qint64 payload = 0;
    for (const BrushSettings& brush : brushes)
        payload += tipBytes(brush);
    QByteArray out;
    // Four letters for every three bytes, plus 1024 bytes a brush for its other keys. That is an
    // estimate: a longer brush just makes the buffer grow.
    out.reserve(payload / 3 * 4 + brushes.size() * 1024 + 16);
    out += '[';
    // Views into the caller's brushes, which stay untouched during the loop. They must not point
    // into `bare`, whose alphas are cleared.
    QList<QByteArrayView> tips;
    for (qsizetype i = 0; i < brushes.size(); ++i) {
        const BrushSettings& brush = brushes[i];
        // A copy to empty: clearing an alpha in it leaves the caller's brush as it was.
        BrushSettings bare = brush;
        tips.clear();
        // The order of these three blocks must follow the sorted keys, "dynamics" before "tip" and
        // "dual" before "texture". A new kind of tip has to be added at its sorted place, or the
        // Base64 would land in the wrong tip.
        if (brush.dynamics && brush.dynamics->dual && brush.dynamics->dual->tip) {
            tips.append(brush.dynamics->dual->tip->alpha);
            bare.dynamics->dual->tip->alpha.clear();
        }
        if (brush.dynamics && brush.dynamics->texture) {
            tips.append(brush.dynamics->texture->tip.alpha);
            bare.dynamics->texture->tip.alpha.clear();
        }
        if (brush.tip) {
            tips.append(brush.tip->alpha);
            bare.tip->alpha.clear();
        }
        // The compact form matters: it puts no space after the colon, and the search below looks
        // for exactly that spelling.
        const QByteArray text = QJsonDocument(brushJson(bare)).toJson(QJsonDocument::Compact);
        if (i > 0)
            out += ',';
        // How far `text` has been copied to `out`; each search starts here too, so a place already
        // filled is not found again.
        qsizetype from = 0;
        for (const QByteArrayView alpha : std::as_const(tips)) {
            // A brush name cannot be mistaken for the key, since quotes inside a string are
            // written with a backslash. A tip that was empty from the start is in the list as
            // well, so it uses up its own match.
            const qsizetype at = text.indexOf(emptyAlpha, from);
            if (at < 0) // never: every tip writes its alpha
                throw BrevantError(unsavableMessage);
            // The position of the closing quote: the searched text has 10 characters, so this is
            // at + 9. The Base64 goes between the two quotes.
            const qsizetype inside = at + emptyAlpha.size() - 1;
            out.append(text.constData() + from, inside - from);
            const qsizetype start = out.size();
            // Makes room for the exact length with padding, 8 letters for 4 bytes. The data
            // pointer is taken after this, since growing can move the buffer.
            out.resize(start + (alpha.size() + 2) / 3 * 4);
            base64json::writeBase64(alpha, out.data() + start);
            from = inside;
        }
        // The remainder begins with the closing quote of the last alpha. For a brush without tips
        // `from` is still 0 and this copies the whole text.
        out.append(text.constData() + from, text.size() - from);
    }
    out += ']';
    return out;
}

QString brushLibraryPath()
{
    // The generic location carries no application name of its own, so the folders are spelled out
    // here and the path does not depend on how the running application is named. Nothing is
    // created.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/Brevant/Rastrel/brushes.json");
}

BrushLibraryRead readBrushLibrary(const QString& path)
{
    BrushLibraryRead result;
    const QFileInfo info(path);
    // A missing file returns the result untouched, apart from the failures below, so a first run
    // can be told from a damaged library.
    if (!info.exists())
        return result;
    // Set in advance: each return from here on means unreadable unless it sets another state
    // first.
    result.state = BrushLibraryRead::State::unreadable;
    if (!info.isFile())
        return result;
    // Refuses an oversized file by its measured size, before it is opened or any memory is taken
    // for it.
    if (info.size() > kMaxBrushLibraryFileBytes) {
        result.state = BrushLibraryRead::State::tooLarge;
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    // QIODevice::read fills a buffer of the size asked for, so it is asked for what was
    // measured and a byte more; only a file that grew meanwhile is read on to the limit.
    QByteArray bytes = file.read(info.size() + 1);
    // More bytes than were measured means the file has grown: for 100 measured bytes 101 are asked
    // for, and getting 101 shows it. The second read stops one byte past the limit, enough for the
    // size test below to notice.
    if (bytes.size() > info.size() && file.error() == QFileDevice::NoError)
        bytes += file.read(kMaxBrushLibraryFileBytes + 1 - bytes.size());
    // A read that broke off leaves part of the text; it is dropped here and not parsed as if
    // complete.
    if (file.error() != QFileDevice::NoError)
        return result;
    if (bytes.size() > kMaxBrushLibraryFileBytes) {
        result.state = BrushLibraryRead::State::tooLarge;
        return result;
    }
    QJsonParseError error{};
    std::optional<DecodedBrushes> read = brushListFromJson(std::move(bytes), &error);
    // Text that is not JSON stays "unreadable", while valid JSON of another shape becomes
    // "notAList" below.
    if (error.error != QJsonParseError::NoError)
        return result;
    if (!read) {
        result.state = BrushLibraryRead::State::notAList;
        return result;
    }
    DecodedBrushes& decoded = *read;
    result.brushes = std::move(decoded.brushes);
    // The state is "read" even when entries were skipped, so a caller who is going to overwrite
    // the file should look at this count.
    result.skipped = decoded.skipped;
    result.state = BrushLibraryRead::State::read;
    return result;
}

// Position, pressure, tilt and time are required; rotation, wheel and estimate may be missing or
// null. One mistyped value drops the whole sample.
std::optional<BrushSample> sampleFromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    Fields fields(object);
    BrushSample sample;
    sample.point.setX(fields.number(QLatin1StringView("x")));
    sample.point.setY(fields.number(QLatin1StringView("y")));
    sample.pressure = fields.number(QLatin1StringView("pressure"));
    sample.tiltX = fields.number(QLatin1StringView("tiltX"));
    sample.tiltY = fields.number(QLatin1StringView("tiltY"));
    sample.time = fields.number(QLatin1StringView("time"));
    sample.rotation = fields.optionalNumber(QLatin1StringView("rotation"));
    sample.wheel = fields.optionalNumber(QLatin1StringView("wheel"));
    // Within these bounds every whole number has its own double, so the tag comes back as it was
    // written; sampleJson holds to the same limits.
    if (const auto estimate =
            fields.optionalInteger(QLatin1StringView("estimate"), -largestExactInteger, largestExactInteger))
        sample.estimate = qint64(*estimate);
    if (!fields.ok())
        return std::nullopt;
    return sample;
}

// Throws BrevantError for a number that is not finite, or an estimate outside the range
// sampleFromJson accepts, instead of writing a sample that could not be read back.
QJsonObject sampleJson(const BrushSample& sample)
{
    QJsonObject object{
        {QStringLiteral("x"), finite(sample.point.x())},       {QStringLiteral("y"), finite(sample.point.y())},
        {QStringLiteral("pressure"), finite(sample.pressure)}, {QStringLiteral("tiltX"), finite(sample.tiltX)},
        {QStringLiteral("tiltY"), finite(sample.tiltY)},       {QStringLiteral("time"), finite(sample.time)}};
    // Missing optional values get no key, so the reader can tell none from 0.
    if (sample.rotation)
        object.insert(QStringLiteral("rotation"), finite(*sample.rotation));
    if (sample.wheel)
        object.insert(QStringLiteral("wheel"), finite(*sample.wheel));
    if (sample.estimate) {
        // Beyond 2^53 a reader holding numbers as doubles would change the tag.
        if (*sample.estimate > qint64(largestExactInteger) || *sample.estimate < -qint64(largestExactInteger))
            throw BrevantError(unsavableMessage);
        object.insert(QStringLiteral("estimate"), *sample.estimate);
    }
    return object;
}

} // namespace brevant
