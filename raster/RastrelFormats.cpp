#include "raster/RastrelFormats.h"

#include "core/BrevantError.h"
#include "core/Resource.h"
#include "core/ScriptContext.h"
#include "core/ScriptRewrite.h"
#include "render/WorkerPool.h"

#include <QColorSpace>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace brevant::RastrelFormats {

namespace {

const QString kCannotStart = QStringLiteral("Cannot start the PSD converter.");
const QString kImportFailed = QStringLiteral("PSD import failed.");
const QString kExportFailed = QStringLiteral("PSD export failed.");
const QString kInvalidData = QStringLiteral("Invalid PSD data.");
const QString kInvalidPixels = QStringLiteral("Invalid PSD layer pixels.");
const QString kCannotDecode = QStringLiteral("Cannot decode PSD layer.");
const QString kCannotRead = QStringLiteral("Cannot read image pixels.");
const QString kFileTooLarge = QStringLiteral("This file is too large to import.");
const QString kImageTooLarge = QStringLiteral("This image is too large to import.");
const QString kBrushFailed = QStringLiteral("Brush import failed.");
const QString kInvalidLibrary = QStringLiteral("Invalid brush library.");
const QString kBrushTooLarge = QStringLiteral("This brush file is too large to import.");

// What every conversion context holds before the formats script: UUIDs from the host and
// the base64 codec the engine lacks.
const char* const kPrelude = R"JS(
var crypto = { randomUUID: function () { return nativeUUID(); } };
var decode64 = (function () {
  var values = new Int16Array(128).fill(-1);
  var alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  for (var i = 0; i < 64; i++) values[alphabet.charCodeAt(i)] = i;
  return function (s) {
    s = String(s);
    var out = new Uint8Array(Math.floor((3 * s.length) / 4));
    var o = 0, bits = 0, count = 0;
    for (var k = 0; k < s.length; k++) {
      var c = s.charCodeAt(k);
      var v = c < 128 ? values[c] : -1;
      if (v < 0) continue;
      bits = (bits << 6) | v;
      if (++count === 4) {
        out[o++] = bits >>> 16;
        out[o++] = (bits >>> 8) & 255;
        out[o++] = bits & 255;
        bits = 0;
        count = 0;
      }
    }
    if (count === 2) out[o++] = bits >>> 4;
    else if (count === 3) {
      out[o++] = bits >>> 10;
      out[o++] = (bits >>> 2) & 255;
    }
    return out.subarray(0, o);
  };
})();
var encode64 = (function () {
  var alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  var codes = new Uint16Array(64);
  for (var i = 0; i < 64; i++) codes[i] = alphabet.charCodeAt(i);
  return function (a) {
    var parts = [];
    var chunk = new Uint16Array(16384);
    var n = a.length, c = 0;
    for (var i = 0; i + 2 < n; i += 3) {
      var t = (a[i] << 16) | (a[i + 1] << 8) | a[i + 2];
      chunk[c++] = codes[t >>> 18];
      chunk[c++] = codes[(t >>> 12) & 63];
      chunk[c++] = codes[(t >>> 6) & 63];
      chunk[c++] = codes[t & 63];
      if (c === 16384) {
        parts.push(String.fromCharCode.apply(null, chunk));
        c = 0;
      }
    }
    var rest = n % 3;
    if (rest) {
      var u = (a[n - rest] << 16) | (rest === 2 ? a[n - 1] << 8 : 0);
      chunk[c++] = codes[u >>> 18];
      chunk[c++] = codes[(u >>> 12) & 63];
      chunk[c++] = rest === 2 ? codes[(u >>> 6) & 63] : 61;
      chunk[c++] = 61;
    }
    if (c) parts.push(String.fromCharCode.apply(null, chunk.subarray(0, c)));
    return parts.join('');
  };
})();
)JS";

// The drivers. Pixels cross as byte arrays lent without a copy, not as base64 text: a
// canvas of many layers would otherwise hold several text copies of each. The read driver
// moves every layer's "data" into the array "pixels" and leaves its index there; data the
// script gives as base64 text stays text.
const char* const kReadDriver = R"JS(
(function () {
  var result = RastrelFormats.importPSD(input);
  pixels = [];
  if (result && Array.isArray(result.layers)) {
    for (var i = 0; i < result.layers.length; i++) {
      var layer = result.layers[i];
      if (layer && typeof layer === 'object' && layer.data != null && typeof layer.data !== 'string') {
        pixels.push(layer.data);
        layer.data = pixels.length - 1;
      }
    }
  }
  return JSON.stringify(result);
})()
)JS";

// The presets leave as JSON with every preset coloured the default ink. Tip bytes are moved
// into the array "tips" with their index left in "alpha" and encoded by the host, which is
// several times faster than base64 text built by the script; text "alpha" stays text.
const char* const kBrushDriver = R"JS(
(function () {
  var result = studio ? { presets: RastrelFormats.illustrationBrushes(), warnings: [] } : RastrelFormats.importABR(input);
  tips = [];
  var lend = function (holder) {
    if (holder && typeof holder === 'object' && holder.alpha != null && typeof holder.alpha !== 'string') {
      tips.push(ArrayBuffer.isView(holder.alpha) ? holder.alpha : new Uint8Array(holder.alpha));
      holder.alpha = tips.length - 1;
    }
  };
  if (result && Array.isArray(result.presets)) {
    result.presets.forEach(function (preset) {
      if (!preset || typeof preset !== 'object') return;
      lend(preset.tip);
      var dynamics = preset.dynamics;
      if (dynamics && typeof dynamics === 'object') {
        if (dynamics.texture && typeof dynamics.texture === 'object') lend(dynamics.texture.tip);
        if (dynamics.dual && typeof dynamics.dual === 'object') lend(dynamics.dual.tip);
      }
      preset.color = '#203B30';
    });
  }
  return JSON.stringify(result);
})()
)JS";

// The file's header, records and names come from the script as parts around the channels
// packed here (see psdFileParts in the script).
const char* const kWriteDriver = R"JS(
(function () {
  return RastrelFormats.exportPSDParts(document);
})()
)JS";

// The deflate codec and the byte codecs the formats script builds on, then the script.
constexpr std::array kScripts{"interchange-fflate.js", "psd-codec.js", "rastrel-formats.js"};

JSValueRef nativeUUID(JSContextRef context, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*)
{
    const ScriptString text(QUuid::createUuid().toString(QUuid::WithoutBraces));
    return JSValueMakeString(context, text.get());
}

// Un-premultiplied colour by alpha and premultiplied colour: min(255, (a / 2 + 255 × c) / a),
// 0 under alpha 0. A table, as a division for every byte of a large canvas is slow.
const std::array<uchar, 65536> kStraight = [] {
    std::array<uchar, 65536> table{};
    for (unsigned a = 1; a < 256; ++a)
        for (unsigned c = 0; c < 256; ++c)
            table[a * 256 + c] = uchar(std::min(255u, (a / 2 + 255 * c) / a));
    return table;
}();

// Premultiplied colour by alpha and straight colour: (c × a + 127) / 255.
const std::array<uchar, 65536> kPremultiplied = [] {
    std::array<uchar, 65536> table{};
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned c = 0; c < 256; ++c)
            table[a * 256 + c] = uchar((c * a + 127) / 255);
    return table;
}();

// The image as premultiplied RGBA in sRGB, the form every image is packed from.
QImage premultipliedSRgb(const QImage& image)
{
    if (image.isNull())
        throw BrevantError(kCannotRead);
    QImage source = image;
    if (source.colorSpace().isValid() && source.colorSpace() != QColorSpace(QColorSpace::SRgb))
        source = source.convertedToColorSpace(QColorSpace::SRgb);
    QImage bitmap = source.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (bitmap.isNull())
        throw BrevantError(kCannotRead);
    return bitmap;
}

// The image's straight RGBA bytes in sRGB, rows of 4 × width bytes.
QByteArray straightBytes(const QImage& image)
{
    const QImage bitmap = premultipliedSRgb(image);
    const qint64 w = bitmap.width();
    QByteArray bytes(w * bitmap.height() * 4, Qt::Uninitialized);
    for (int y = 0; y < bitmap.height(); ++y) {
        const uchar* in = bitmap.constScanLine(y);
        auto* out = reinterpret_cast<uchar*>(bytes.data()) + qint64(y) * w * 4;
        for (qint64 x = 0; x < w; ++x) {
            const unsigned a = in[x * 4 + 3];
            const uchar* straight = kStraight.data() + a * 256;
            out[x * 4] = straight[in[x * 4]];
            out[x * 4 + 1] = straight[in[x * 4 + 1]];
            out[x * 4 + 2] = straight[in[x * 4 + 2]];
            out[x * 4 + 3] = uchar(a);
        }
    }
    return bytes;
}

// The PackBits encoding of the n bytes at `in` into `out`, which holds n + ⌈n / 128⌉ bytes;
// answers the bytes written. The records are chosen exactly as the script's psdPackBits
// chooses them, so that either writer makes the same file.
qsizetype packBits(const uchar* in, qsizetype n, uchar* out)
{
    qsizetype i = 0;
    qsizetype o = 0;
    while (i < n) {
        const uchar v = in[i];
        // A run of three or more equal bytes is worth a repeat record.
        qsizetype j = i + 1;
        int run = 1;
        while (j < n && run < 128 && in[j] == v) {
            ++run;
            ++j;
        }
        if (run >= 3 || (run == 2 && j >= n)) {
            out[o++] = uchar(257 - run);
            out[o++] = v;
            i = j;
            continue;
        }
        // Literals up to the next run of three, at most 128.
        const qsizetype head = o++;
        int count = 0;
        while (i < n && count < 128) {
            const uchar c = in[i];
            if (i + 2 < n && c == in[i + 1] && c == in[i + 2])
                break;
            out[o++] = c;
            ++count;
            ++i;
        }
        out[head] = uchar(count - 1);
    }
    return o;
}

// One image of the file on the canvas: its corner there, and the order its channels are
// stored in (alpha first for a layer, last for the merged image).
struct PackSource {
    QImage bitmap;
    qint64 x = 0;
    qint64 y = 0;
    std::array<int, 4> order{};
};

// A band of rows of one image packed: each stored channel's row byte counts and rows.
struct PackedBand {
    std::array<std::vector<uchar>, 4> counts;
    std::array<std::vector<uchar>, 4> rows;
};

struct BandTask {
    const PackSource* source = nullptr;
    int top = 0;
    int bottom = 0;
    PackedBand* band = nullptr;
};

// Rows [top, bottom) of the canvas-sized image of `source`, un-premultiplied, split into
// channels and packed a row at a time; transparent where the image does not reach.
void packBand(const BandTask& task, int width, bool wide)
{
    const PackSource& source = *task.source;
    const qsizetype countSize = wide ? 4 : 2;
    const qsizetype bound = qsizetype(width) + (width + 127) / 128;
    const int rows = task.bottom - task.top;
    std::vector<uchar> planes(size_t(width) * 4);
    std::array<std::vector<uchar>, 4> packed;
    std::array<qsizetype, 4> used{};
    for (int k = 0; k < 4; ++k) {
        packed[size_t(k)].resize(size_t(bound) * size_t(rows));
        task.band->counts[size_t(k)].resize(size_t(countSize) * size_t(rows));
    }
    const qint64 w = source.bitmap.width();
    const qint64 h = source.bitmap.height();
    const qint64 left = std::max<qint64>(0, source.x);
    const qint64 right = std::min<qint64>(width, source.x + w);
    for (int y = task.top; y < task.bottom; ++y) {
        const qint64 sy = y - source.y;
        uchar* red = planes.data();
        uchar* green = red + width;
        uchar* blue = green + width;
        uchar* alpha = blue + width;
        if (sy < 0 || sy >= h || left >= right) {
            std::fill(planes.begin(), planes.end(), uchar(0));
        } else {
            if (left > 0 || right < width)
                std::fill(planes.begin(), planes.end(), uchar(0));
            const uchar* in = source.bitmap.constScanLine(int(sy)) + (left - source.x) * 4;
            for (qint64 x = left; x < right; ++x, in += 4) {
                const unsigned a = in[3];
                const uchar* straight = kStraight.data() + a * 256;
                red[x] = straight[in[0]];
                green[x] = straight[in[1]];
                blue[x] = straight[in[2]];
                alpha[x] = uchar(a);
            }
        }
        for (int k = 0; k < 4; ++k) {
            const uchar* plane = planes.data() + qsizetype(source.order[size_t(k)]) * width;
            const qsizetype n = packBits(plane, width, packed[size_t(k)].data() + used[size_t(k)]);
            used[size_t(k)] += n;
            uchar* count = task.band->counts[size_t(k)].data() + qsizetype(y - task.top) * countSize;
            if (wide) {
                count[0] = uchar(n >> 24);
                count[1] = uchar(n >> 16);
                count[2] = uchar(n >> 8);
                count[3] = uchar(n);
            } else {
                count[0] = uchar(n >> 8);
                count[1] = uchar(n);
            }
        }
    }
    for (int k = 0; k < 4; ++k)
        task.band->rows[size_t(k)].assign(packed[size_t(k)].begin(), packed[size_t(k)].begin() + used[size_t(k)]);
}

// Bytes the written file takes from one place.
struct Piece {
    const uchar* data = nullptr;
    qsizetype size = 0;
};

// A context ready for one conversion: prelude and scripts evaluated, stopped past the limit.
class Converter {
public:
    Converter(double timeLimit, const QString& failure) : m_failure(failure)
    {
        m_js = ScriptContext::create();
        if (!m_js)
            throw BrevantError(kCannotStart);
        m_js->setExecutionTimeLimit(timeLimit, [this] {
            m_stopped = true;
            return false;
        });
        m_js->setGlobal(QStringLiteral("nativeUUID"), m_js->function(QStringLiteral("nativeUUID"), nativeUUID));
        run(QString::fromLatin1(kPrelude), QStringLiteral("prelude"));
        for (const char* script : kScripts) {
            QFile file(Resource::path(QString::fromLatin1(script)));
            if (!file.open(QIODevice::ReadOnly))
                throw BrevantError(file.errorString());
            run(ScriptRewrite::classicScript(QString::fromUtf8(file.readAll())), QString::fromLatin1(script));
        }
    }

    ScriptContext& js() { return *m_js; }

    JSValueRef run(const QString& source, const QString& name = {})
    {
        JSValueRef exception = nullptr;
        const JSValueRef result = m_js->evaluate(source, &exception, name);
        if (m_stopped)
            throw BrevantError(m_failure);
        if (exception) {
            const QString text = m_js->thrownText(exception).value_or(QString());
            throw BrevantError(text.isEmpty() ? m_failure : text);
        }
        return result;
    }

    void setString(JSObjectRef object, const char* key, const QString& value) const
    {
        const ScriptString text(value);
        set(object, key, JSValueMakeString(m_js->context(), text.get()));
    }
    void set(JSObjectRef object, const char* key, JSValueRef value) const
    {
        const ScriptString name(QString::fromLatin1(key));
        JSObjectSetProperty(m_js->context(), object, name.get(), value, kJSPropertyAttributeNone, nullptr);
    }

private:
    std::optional<ScriptContext> m_js;
    QString m_failure;
    bool m_stopped = false;
};

bool tooLarge(qint64 width, qint64 height, qint64 side)
{
    // Negative sizes are refused by the caller; only sides within the limit are multiplied.
    return width > side || height > side || (width > 0 && height > 0 && width * height * 4 > kMaxImageBytes);
}

// The declared size of a PSD or PSB header, refused before the script runs.
void checkHeader(const QByteArray& data)
{
    if (data.size() > kMaxFileBytes)
        throw BrevantError(kFileTooLarge);
    if (data.size() < 26 || !data.startsWith("8BPS"))
        return;
    const auto* b = reinterpret_cast<const uchar*>(data.constData());
    const auto u32 = [b](int at) { return qint64(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]; };
    const int version = b[4] << 8 | b[5];
    if (tooLarge(u32(18), u32(14), version == 2 ? kMaxSidePsb : kMaxSidePsd))
        throw BrevantError(kImageTooLarge);
}

// A JSON number truncated to a whole number; non-finite or missing as `fallback`.
qint64 wholeNumber(const QJsonValue& value, qint64 fallback = 0)
{
    if (!value.isDouble())
        return fallback;
    const double number = value.toDouble();
    if (!std::isfinite(number))
        return fallback;
    return qint64(std::clamp(std::trunc(number), -9.0e15, 9.0e15));
}

int clampedInt(qint64 value) { return int(std::clamp<qint64>(value, INT_MIN, INT_MAX)); }

// A layer's pixels: the lent array the read driver put at its index in "pixels", or base64
// text decoded into `decoded`. No data (a null view) when neither reads.
QByteArrayView layerPixels(ScriptContext& js, const QJsonValue& data, QByteArray& decoded)
{
    static const char empty = 0;
    if (data.isUndefined() || data.isNull() || data.isString()) {
        const auto text =
            QByteArray::fromBase64Encoding(data.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!text)
            return {};
        decoded = text.decoded;
        return decoded.isEmpty() ? QByteArrayView(&empty, 0) : QByteArrayView(decoded);
    }
    if (!data.isDouble())
        return {};
    const double index = data.toDouble();
    const JSValueRef list = js.global(QStringLiteral("pixels"));
    if (!(index >= 0 && index < 4294967295.0) || std::trunc(index) != index || !list
        || !JSValueIsArray(js.context(), list))
        return {};
    JSObjectRef array = JSValueToObject(js.context(), list, nullptr);
    const JSValueRef item = array ? JSObjectGetPropertyAtIndex(js.context(), array, unsigned(index), nullptr) : nullptr;
    const std::optional<QByteArrayView> view = item ? ScriptContext::bytesView(js.context(), item) : std::nullopt;
    if (!view)
        return {};
    return view->data() ? *view : QByteArrayView(&empty, 0);
}

// A tip of the brush file format that the raster engine accepts, its "alpha" made base64
// text: 1 to 2,048 pixels a side and exactly width × height bytes, lent at an index of
// "tips" or given as base64 text. False for any other tip; an absent tip is fine.
bool acceptTip(ScriptContext& js, QJsonObject& holder)
{
    const QJsonValue value = holder.value(u"tip");
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isObject())
        return false;
    QJsonObject tip = value.toObject();
    const QJsonValue w = tip.value(u"width");
    const QJsonValue h = tip.value(u"height");
    if (!w.isDouble() || !h.isDouble())
        return false;
    const double width = w.toDouble();
    const double height = h.toDouble();
    if (!(width >= 1 && width <= kMaxTipSide && height >= 1 && height <= kMaxTipSide) || std::trunc(width) != width
        || std::trunc(height) != height)
        return false;
    const qint64 size = qint64(width) * qint64(height);
    const QJsonValue alpha = tip.value(u"alpha");
    if (alpha.isString()) {
        const auto bytes =
            QByteArray::fromBase64Encoding(alpha.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        return bytes && bytes.decoded.size() == size;
    }
    if (!alpha.isDouble())
        return false;
    const double index = alpha.toDouble();
    const JSValueRef list = js.global(QStringLiteral("tips"));
    if (!(index >= 0 && index < 4294967295.0) || std::trunc(index) != index || !list
        || !JSValueIsArray(js.context(), list))
        return false;
    JSObjectRef array = JSValueToObject(js.context(), list, nullptr);
    const JSValueRef item = array ? JSObjectGetPropertyAtIndex(js.context(), array, unsigned(index), nullptr) : nullptr;
    const std::optional<QByteArrayView> view = item ? ScriptContext::bytesView(js.context(), item) : std::nullopt;
    if (!view || view->size() != size || !view->data())
        return false;
    tip.insert(u"alpha", QString::fromLatin1(view->toByteArray().toBase64()));
    holder.insert(u"tip", tip);
    return true;
}

// The preset with its tips' "alpha" as base64 text; none when it is no object or a tip is
// not one the raster engine accepts.
std::optional<QJsonObject> acceptPreset(ScriptContext& js, const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    QJsonObject preset = value.toObject();
    if (!acceptTip(js, preset))
        return std::nullopt;
    const QJsonValue dynamicsValue = preset.value(u"dynamics");
    if (dynamicsValue.isObject()) {
        QJsonObject dynamics = dynamicsValue.toObject();
        for (const char16_t* key : {u"texture", u"dual"}) {
            const QJsonValue part = dynamics.value(QStringView(key));
            if (!part.isObject())
                continue;
            QJsonObject object = part.toObject();
            if (!acceptTip(js, object))
                return std::nullopt;
            dynamics.insert(QStringView(key), object);
        }
        preset.insert(u"dynamics", dynamics);
    }
    return preset;
}

} // namespace

BrushLibrary decodeBrushes(const std::optional<QByteArray>& data, double timeLimit)
{
    if (data && data->size() > kMaxBrushFileBytes)
        throw BrevantError(kBrushTooLarge);
    Converter converter(timeLimit, kBrushFailed);
    ScriptContext& js = converter.js();
    const JSValueRef input = ScriptContext::lentBytes(js.context(), data.value_or(QByteArray()));
    if (!input)
        throw BrevantError(kBrushTooLarge);
    js.setGlobal(QStringLiteral("input"), input);
    js.setGlobal(QStringLiteral("studio"), JSValueMakeBoolean(js.context(), !data.has_value()));
    const JSValueRef result = converter.run(QString::fromLatin1(kBrushDriver));
    const std::optional<QByteArray> text = result && JSValueIsString(js.context(), result) ? js.utf8Of(result)
                                                                                           : std::nullopt;
    if (!text)
        throw BrevantError(kInvalidLibrary);
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(*text, &error);
    if (error.error != QJsonParseError::NoError || !parsed.isObject())
        throw BrevantError(kInvalidLibrary);
    const QJsonObject object = parsed.object();
    const QJsonValue presets = object.value(u"presets");
    const QJsonValue warnings = object.value(u"warnings");
    if (!presets.isArray() || !warnings.isArray())
        throw BrevantError(kInvalidLibrary);
    BrushLibrary library;
    for (const QJsonValue& warning : warnings.toArray()) {
        if (!warning.isString())
            throw BrevantError(kInvalidLibrary);
        library.warnings.append(warning.toString());
    }
    for (const QJsonValue& value : presets.toArray()) {
        std::optional<QJsonObject> preset = acceptPreset(js, value);
        if (!preset)
            throw BrevantError(kInvalidLibrary);
        library.presets.append(std::move(*preset));
    }
    return library;
}

const QList<QJsonObject>& illustration()
{
    static const QList<QJsonObject> presets = [] {
        try {
            return decodeBrushes(std::nullopt).presets;
        } catch (const BrevantError&) {
            return QList<QJsonObject>();
        }
    }();
    return presets;
}

Document readPSD(const QByteArray& data, double timeLimit)
{
    checkHeader(data);
    Converter converter(timeLimit, kImportFailed);
    ScriptContext& js = converter.js();
    const JSValueRef input = ScriptContext::lentBytes(js.context(), data);
    if (!input)
        throw BrevantError(kFileTooLarge);
    js.setGlobal(QStringLiteral("input"), input);
    const JSValueRef result = converter.run(QString::fromLatin1(kReadDriver));
    if (!result || !JSValueIsString(js.context(), result))
        throw BrevantError(kInvalidData);
    const std::optional<QByteArray> text = js.utf8Of(result);
    if (!text)
        throw BrevantError(kInvalidData);
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(*text, &error);
    if (error.error != QJsonParseError::NoError) {
        if (QJsonDocument::fromJson('[' + *text + ']').isArray())
            throw BrevantError(kInvalidData);
        throw BrevantError(QStringLiteral("The PSD converter's result is not valid JSON."));
    }
    if (!parsed.isObject())
        throw BrevantError(kInvalidData);
    const QJsonObject object = parsed.object();

    Document document;
    const qint64 width = wholeNumber(object.value(u"width"));
    const qint64 height = wholeNumber(object.value(u"height"));
    if (tooLarge(width, height, kMaxSidePsb))
        throw BrevantError(kImageTooLarge);
    document.width = clampedInt(width);
    document.height = clampedInt(height);
    const QJsonValue warnings = object.value(u"warnings");
    if (warnings.isArray()) {
        const QJsonArray list = warnings.toArray();
        if (std::all_of(list.begin(), list.end(), [](const QJsonValue& v) { return v.isString(); }))
            for (const QJsonValue& warning : list)
                document.warnings.append(warning.toString());
    }
    const QJsonValue layers = object.value(u"layers");
    const QJsonArray records = layers.isArray() ? layers.toArray() : QJsonArray();
    QByteArray decoded;
    for (const QJsonValue& value : records) {
        if (!value.isObject())
            continue;
        const QJsonObject record = value.toObject();
        const qint64 w = wholeNumber(record.value(u"width"));
        const qint64 h = wholeNumber(record.value(u"height"));
        if (tooLarge(w, h, kMaxSidePsb))
            throw BrevantError(kImageTooLarge);
        const QString name = record.value(u"name").toString();
        const QByteArrayView pixels = layerPixels(js, record.value(u"data"), decoded);
        if (pixels.data() == nullptr || pixels.size() != qint64(std::max<qint64>(w, 0)) * std::max<qint64>(h, 0) * 4)
            throw BrevantError(kInvalidPixels);
        if (w < 0 || h < 0)
            throw BrevantError(kCannotDecode);
        if (w == 0 || h == 0) {
            // An empty layer has nothing to carry over.
            document.warnings.append(QStringLiteral("The empty layer “%1” was left out.")
                                         .arg(name.isEmpty() ? QStringLiteral("Untitled") : name));
            continue;
        }
        QImage image(int(w), int(h), QImage::Format_RGBA8888_Premultiplied);
        if (image.isNull())
            throw BrevantError(kCannotDecode);
        image.setColorSpace(QColorSpace::SRgb);
        const auto* in = reinterpret_cast<const uchar*>(pixels.data());
        for (int y = 0; y < int(h); ++y) {
            uchar* out = image.scanLine(y);
            const uchar* row = in + qint64(y) * w * 4;
            for (qint64 x = 0; x < w; ++x) {
                const unsigned a = row[x * 4 + 3];
                const uchar* premultiplied = kPremultiplied.data() + a * 256;
                out[x * 4] = premultiplied[row[x * 4]];
                out[x * 4 + 1] = premultiplied[row[x * 4 + 1]];
                out[x * 4 + 2] = premultiplied[row[x * 4 + 2]];
                out[x * 4 + 3] = uchar(a);
            }
        }
        Layer layer;
        layer.name = name;
        layer.visible = record.value(u"visible").toBool(false);
        const double opacity = record.value(u"opacity").toDouble(1);
        layer.opacity = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 1;
        layer.blend = record.value(u"blend").toString(QStringLiteral("normal"));
        layer.locked = record.value(u"locked").toBool(false);
        layer.x = clampedInt(wholeNumber(record.value(u"x")));
        layer.y = clampedInt(wholeNumber(record.value(u"y")));
        layer.image = std::move(image);
        document.layers.append(std::move(layer));
    }
    return document;
}

QByteArray writePSD(int width, int height, const QImage& composite, const QList<Layer>& layers, double timeLimit)
{
    Converter converter(timeLimit, kExportFailed);
    ScriptContext& js = converter.js();
    JSContextRef context = js.context();
    const bool wide = width > kMaxSidePsd || height > kMaxSidePsd;

    // The merged image first, then the layers bottom to top, each packed in bands of rows on
    // the workers: the un-premultiplying, channel split and PackBits of a large canvas are
    // most of the export, and far slower in the script.
    std::vector<PackSource> sources(size_t(layers.size()) + 1);
    sources[0].bitmap = premultipliedSRgb(composite);
    sources[0].order = {0, 1, 2, 3};
    for (qsizetype i = 0; i < layers.size(); ++i) {
        PackSource& source = sources[size_t(i) + 1];
        source.bitmap = premultipliedSRgb(layers.at(i).image);
        source.x = layers.at(i).x;
        source.y = layers.at(i).y;
        source.order = {3, 0, 1, 2};
    }
    // A canvas the script refuses is not packed: the script says why.
    const bool packing = width >= 1 && height >= 1 && !tooLarge(width, height, kMaxSidePsb)
                         && composite.width() == width && composite.height() == height;
    const int bandRows = std::max(1, int((qint64(1) << 20) / (qint64(std::max(width, 1)) * 4)));
    const int bandCount = packing ? (height + bandRows - 1) / bandRows : 0;
    std::vector<PackedBand> bands(sources.size() * size_t(bandCount));
    std::vector<BandTask> tasks;
    tasks.reserve(bands.size());
    for (size_t s = 0; s < sources.size(); ++s)
        for (int b = 0; b < bandCount; ++b) {
            const size_t at = s * size_t(bandCount) + size_t(b);
            tasks.push_back({&sources[s], b * bandRows, std::min(height, (b + 1) * bandRows), &bands[at]});
        }
    // A band that cannot be packed (its buffers) fails the export once the others are done.
    parallelFor(int(tasks.size()), 1, [&](int begin, int end) {
        for (int i = begin; i < end; ++i)
            packBand(tasks[size_t(i)], width, wide);
    });
    sources.clear();

    // The packed blocks as the script numbers them: each layer's four channels (row counts,
    // then rows), then the merged image's four planes' row counts, then their rows.
    std::vector<std::vector<Piece>> blocks(size_t(layers.size()) * 4 + 8);
    std::vector<qint64> blockSizes(blocks.size(), 0);
    const auto add = [&](size_t block, const std::vector<uchar>& bytes) {
        blocks[block].push_back({bytes.data(), qsizetype(bytes.size())});
        blockSizes[block] += qint64(bytes.size());
    };
    for (int b = 0; b < bandCount; ++b)
        for (size_t p = 0; p < 4; ++p) {
            const PackedBand& band = bands[size_t(b)];
            add(size_t(layers.size()) * 4 + p, band.counts[p]);
            add(size_t(layers.size()) * 4 + 4 + p, band.rows[p]);
        }
    for (size_t l = 0; l < size_t(layers.size()); ++l)
        for (size_t k = 0; k < 4; ++k) {
            for (int b = 0; b < bandCount; ++b)
                add(l * 4 + k, bands[(l + 1) * size_t(bandCount) + size_t(b)].counts[k]);
            for (int b = 0; b < bandCount; ++b)
                add(l * 4 + k, bands[(l + 1) * size_t(bandCount) + size_t(b)].rows[k]);
        }

    // Every object hangs from the global before the next is made: the collector sees the
    // stack, not what C++ keeps elsewhere.
    JSObjectRef document = JSObjectMake(context, nullptr, nullptr);
    js.setGlobal(QStringLiteral("document"), document);
    converter.set(document, "width", JSValueMakeNumber(context, width));
    converter.set(document, "height", JSValueMakeNumber(context, height));
    converter.set(document, "countBytes", JSValueMakeNumber(context, wide ? 4 : 2));
    JSObjectRef flat = JSObjectMake(context, nullptr, nullptr);
    converter.set(document, "composite", flat);
    converter.set(flat, "width", JSValueMakeNumber(context, composite.width()));
    converter.set(flat, "height", JSValueMakeNumber(context, composite.height()));
    JSValueRef exception = nullptr;
    JSObjectRef list = JSObjectMakeArray(context, 0, nullptr, &exception);
    if (!list || exception)
        throw BrevantError(kExportFailed);
    converter.set(document, "layers", list);
    unsigned index = 0;
    for (const Layer& layer : layers) {
        JSObjectRef record = JSObjectMake(context, nullptr, nullptr);
        JSObjectSetPropertyAtIndex(context, list, index, record, nullptr);
        converter.setString(record, "name", layer.name);
        converter.set(record, "visible", JSValueMakeBoolean(context, layer.visible));
        converter.set(record, "opacity", JSValueMakeNumber(context, layer.opacity));
        converter.setString(record, "blend", layer.blend);
        converter.set(record, "locked", JSValueMakeBoolean(context, layer.locked));
        std::array<JSValueRef, 4> lengths{};
        for (size_t k = 0; k < 4; ++k)
            lengths[k] = JSValueMakeNumber(context, double(blockSizes[size_t(index) * 4 + k]));
        JSObjectRef channels = JSObjectMakeArray(context, 4, lengths.data(), &exception);
        if (!channels || exception)
            throw BrevantError(kExportFailed);
        converter.set(record, "channels", channels);
        ++index;
    }
    const JSValueRef result = converter.run(QString::fromLatin1(kWriteDriver));
    if (!packing || !result || !JSValueIsArray(context, result))
        throw BrevantError(kExportFailed);

    // The file: the script's parts with the packed blocks in their places.
    JSObjectRef parts = JSValueToObject(context, result, nullptr);
    const ScriptString lengthName(QStringLiteral("length"));
    const double partCount =
        parts ? JSValueToNumber(context, JSObjectGetProperty(context, parts, lengthName.get(), nullptr), nullptr) : 0;
    if (!(partCount >= 0 && partCount < 4294967295.0))
        throw BrevantError(kExportFailed);
    std::vector<Piece> pieces;
    qint64 total = 0;
    for (unsigned i = 0; i < unsigned(partCount); ++i) {
        const JSValueRef part = JSObjectGetPropertyAtIndex(context, parts, i, nullptr);
        if (part && JSValueIsNumber(context, part)) {
            const double block = JSValueToNumber(context, part, nullptr);
            if (!(block >= 0 && block < double(blocks.size())) || std::trunc(block) != block)
                throw BrevantError(kExportFailed);
            pieces.insert(pieces.end(), blocks[size_t(block)].begin(), blocks[size_t(block)].end());
            total += blockSizes[size_t(block)];
            continue;
        }
        const std::optional<QByteArrayView> bytes = ScriptContext::bytesView(context, part);
        if (!bytes)
            throw BrevantError(kExportFailed);
        pieces.push_back({reinterpret_cast<const uchar*>(bytes->data()), bytes->size()});
        total += bytes->size();
    }
    QByteArray file(qsizetype(total), Qt::Uninitialized);
    std::vector<std::pair<Piece, qsizetype>> copies;
    copies.reserve(pieces.size());
    qsizetype at = 0;
    for (const Piece& piece : pieces) {
        if (piece.size > 0)
            copies.emplace_back(piece, at);
        at += piece.size;
    }
    char* out = file.data();
    parallelFor(int(copies.size()), 1, [&](int begin, int end) {
        for (int i = begin; i < end; ++i)
            std::memcpy(out + copies[size_t(i)].second, copies[size_t(i)].first.data,
                        size_t(copies[size_t(i)].first.size));
    });
    return file;
}

QString raw(const QImage& image) { return QString::fromLatin1(straightBytes(image).toBase64()); }

} // namespace brevant::RastrelFormats
