/*
 * Converts between the editor's node document and foreign formats by running converter scripts in
 * a script context made afresh for each call. Requests and replies cross as JSON, while file bytes
 * and PNG rasters pass beside them through a host object. An import filters the returned image
 * sources and decodes the report; an export embeds images first and takes the written file back.
 * Before an export, a document can be flattened and have its assets inlined, and page or layer
 * rasters can be drawn as PNG data URLs for the export to take. Failures mostly travel as
 * BrevantError.
 */
#include "output/AdobeInterchange.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "core/Resource.h"
#include "core/ScriptContext.h"
#include "core/ScriptRewrite.h"
#include "model/EditorServices.h"
#include "output/PlacedPdf.h"
#include "output/PrintExport.h"
#include "render/ImageSources.h"
#include "render/PageRenderer.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <png.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QHash>
#include <QMimeDatabase>
#include <QPromise>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <future>
#include <vector>

namespace brevant {

namespace {

using L = QLatin1StringView;

// Compared as a whole string, so only this exact path counts as the sample. An import keeps it as
// a source, and embeddedImages replaces it with the bytes of the bundled file.
const QString kSample = QStringLiteral("assets/forest.jpg");
// The keys that hold image sources, in the order they are handled.
constexpr std::array<QLatin1StringView, 2> kSourceKeys{QLatin1StringView("src"), QLatin1StringView("maskSrc")};

// Callers pass only the clause that differs, with the key already in curly quotes, so the sentence
// and its full stop are put together in one place.
QString reportFailure(const QString& what)
{
    return QStringLiteral("The conversion report is not valid: %1.").arg(what);
}

// A missing key and a value of the wrong type give different messages. An empty string is text and
// passes.
QString textOf(const QJsonObject& json, L key)
{
    const auto value = json.constFind(key);
    if (value == json.constEnd())
        throw BrevantError(reportFailure(QStringLiteral("\u201C%1\u201D is missing").arg(key)));
    if (!value->isString())
        throw BrevantError(reportFailure(QStringLiteral("\u201C%1\u201D is not text").arg(key)));
    return value->toString();
}

// JSON has one number type, so whole numbers arrive as doubles: 3.0 passes as 3, while 2.5 fails
// because truncation changes it.
int integerOf(const QJsonObject& json, L key)
{
    const auto value = json.constFind(key);
    if (value == json.constEnd())
        throw BrevantError(reportFailure(QStringLiteral("\u201C%1\u201D is missing").arg(key)));
    const double number = value->toDouble(std::nan(""));
    // The range is tested before the cast because converting a double outside the range of int is
    // undefined behaviour.
    if (!value->isDouble() || !std::isfinite(number) || std::trunc(number) != number || number < INT_MIN
        || number > INT_MAX)
        throw BrevantError(reportFailure(QStringLiteral("\u201C%1\u201D is not a whole number").arg(key)));
    return int(number);
}

// Handles only the missing key. The type check is left to the callback, which also sets the return
// type, so one helper serves both the issue list and the counts object in decode.
template <typename Read> auto member(const QJsonObject& json, L key, Read read)
{
    const auto value = json.constFind(key);
    if (value == json.constEnd())
        throw BrevantError(reportFailure(QStringLiteral("\u201C%1\u201D is missing").arg(key)));
    return read(*value);
}

// Standard Base64 with its padding read straight from text, without a Latin-1 copy:
// rasters are large. None for anything else.
std::optional<QByteArray> base64Bytes(QStringView text)
{
    // Built once on first use; C++ makes that initialisation safe across threads, which matters
    // because write decodes rasters on several at once. Characters outside the alphabet, "=" among
    // them, stay at -1. "A" maps to 0, "a" to 26 and "0" to 52.
    static const std::array<signed char, 128> kValues = [] {
        std::array<signed char, 128> values{};
        values.fill(-1);
        constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            values[size_t(kAlphabet[i])] = static_cast<signed char>(i);
        return values;
    }();
    const qsizetype length = text.size();
    // Unpadded text is refused here. Past this test a non-empty text has at least four characters,
    // so looking at the last two below stays in range.
    if (length % 4)
        return std::nullopt;
    // One "=" at the end means the last group carries two bytes, and two mean it carries one.
    // "TWE=" gives 4 / 4 * 3 - 1 = 2 bytes, and "TQ==" gives 1.
    const qsizetype padding = length && text[length - 1] == u'=' ? (text[length - 2] == u'=' ? 2 : 1) : 0;
    // The buffer may start uninitialised because the loop writes exactly this many bytes, or the
    // whole array is dropped when a bad character is met.
    QByteArray out(length / 4 * 3 - padding, Qt::Uninitialized);
    char* write = out.data();
    const char16_t* in = text.utf16();
    const auto value = [&](qsizetype i) { return in[i] < 128 ? int(kValues[in[i]]) : -1; };
    for (qsizetype i = 0; i < length; i += 4) {
        const bool last = i + 4 == length;
        const int a = value(i), b = value(i + 1);
        // Padding counts as zero bits only in the places found above. An "=" anywhere else goes
        // through the table, gives -1 and rejects the text.
        const int c = last && padding == 2 ? 0 : value(i + 2);
        const int d = last && padding ? 0 : value(i + 3);
        // The OR of the four values is negative as soon as one of them is -1, so a single test
        // covers the group.
        if ((a | b | c | d) < 0)
            return std::nullopt;
        // Four 6-bit values make 24 bits. For "TWE=" they are 19, 22, 4 and 0, which join to
        // 0x4D6100; the bytes 0x4D and 0x61 are written as "Ma", and the third is skipped because
        // of the padding.
        const unsigned triple = unsigned(a) << 18 | unsigned(b) << 12 | unsigned(c) << 6 | unsigned(d);
        *write++ = char(triple >> 16);
        if (!last || padding < 2)
            *write++ = char(triple >> 8 & 255);
        if (!last || padding < 1)
            *write++ = char(triple & 255);
    }
    return out;
}

// The converter's scripts in the order they are evaluated: the deflate codec and the
// shared codecs, the formats' readers and writers, then the dispatcher.
constexpr std::array kConverterScripts{
    "interchange-fflate.js", "interchange-codecs.js", "interchange-svg.js",  "interchange-pptx.js",
    "psd-codec.js",          "interchange-psd.js",    "interchange-idml.js", "interchange-formats.js",
};

// Reads the script on every call and keeps nothing, so each conversion pays for loading the whole
// set. A file that cannot be opened ends the conversion with the file's own error text.
QString converterText(const char* script)
{
    QFile file(Resource::path(QString::fromLatin1(script)));
    if (!file.open(QIODevice::ReadOnly))
        throw BrevantError(QStringLiteral("The document converter could not be read: %1.").arg(file.errorString()));
    // The PSD codecs are a module shared with the raster formats: its exports become globals.
    const QString text = QString::fromUtf8(file.readAll());
    return std::strcmp(script, "psd-codec.js") == 0 ? ScriptRewrite::classicScript(text) : text;
}

// The reply's text form as UTF-8, or none when it has none. Read from the engine's
// UTF-16 characters: the engine's own UTF-8 conversion reserves three bytes a
// character, which for the reply of a large import is hundreds of megabytes.
std::optional<QByteArray> replyText(const ScriptContext& js, JSValueRef value)
{
    JSValueRef exception = nullptr;
    JSStringRef text = JSValueToStringCopy(js.context(), value, &exception);
    if (!text)
        return std::nullopt;
    // Taking the string over before the exception test means that both returns below leave its
    // release to the wrapper. The character pointer read next belongs to this string, so the UTF-8
    // copy must be made while the wrapper lives.
    const ScriptString owned(text);
    if (exception)
        return std::nullopt;
    const auto* characters = reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(text));
    return QStringView(characters, qsizetype(JSStringGetLength(text))).toUtf8();
}

// What crosses beside the request text: the file an import reads, and the file an
// export writes, as bytes rather than Base64 in JSON.
struct Crossing {
    // Borrowed, not owned: the array must outlive the callText that reads it. It stays null for an
    // export, and then no "data" is put on the host object.
    const QByteArray* data = nullptr;
    // The export's PNG rasters by key, their data URLs' bytes.
    QHash<QString, QByteArray> rasters;
    // Filled by callText once the script has returned, from the host object's "file" property.
    std::optional<QByteArray> file;
};

// Null is how both codec callbacks decline work. They raise no script exception, so the script can
// go on with its own codec.
JSValueRef nullValue(JSContextRef context) { return JSValueMakeNull(context); }

// The host's PNG encoder: (width, height, rgba) to the PNG file's bytes, or null when
// the arguments do not describe 8-bit RGBA pixels, so that the script's own codec runs.
JSValueRef encodePNG(JSContextRef context, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[],
                     JSValueRef*)
{
    if (count < 3 || !JSValueIsNumber(context, arguments[0]) || !JSValueIsNumber(context, arguments[1]))
        return nullValue(context);
    const double width = JSValueToNumber(context, arguments[0], nullptr);
    const double height = JSValueToNumber(context, arguments[1], nullptr);
    // Written as a negated conjunction so that NaN is refused too: every comparison with NaN is
    // false, and the negation turns that into a refusal.
    if (!(width >= 1 && height >= 1 && width <= 300000 && height <= 300000) || std::trunc(width) != width
        || std::trunc(height) != height)
        return nullValue(context);
    const std::optional<QByteArrayView> rgba = ScriptContext::bytesView(context, arguments[2]);
    // The view must hold exactly four bytes a pixel, or the image below would read past its end.
    // The product is taken in double because 300000 * 300000 * 4 is far beyond 32 bits.
    if (!rgba || double(rgba->size()) != width * height * 4)
        return nullValue(context);
    // This constructor does not copy the pixels, so the script's array must stay in place until
    // the writer is done. The row length is given explicitly because the rows are packed without
    // gaps.
    const QImage image(reinterpret_cast<const uchar*>(rgba->data()), int(width), int(height), int(width) * 4,
                       QImage::Format_RGBA8888);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(80); // the fastest deflate level that still compresses well
    if (!writer.write(image))
        return nullValue(context);
    const JSValueRef bytes = ScriptContext::bytes(context, png);
    return bytes ? bytes : nullValue(context);
}

// The read position for libpng's callback. The bytes are borrowed, and "at" counts those already
// handed over, so it stays between 0 and their size.
struct PngInput {
    QByteArrayView bytes;
    qsizetype at = 0;
};

void readPng(png_structp png, png_bytep out, png_size_t size)
{
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    // Compared with what is left rather than by adding to the position. On a truncated file
    // png_error does not return, so the copy below runs only when all the requested bytes are
    // there.
    if (qsizetype(size) > input->bytes.size() - input->at)
        png_error(png, "cut short");
    std::memcpy(out, input->bytes.data() + input->at, size);
    input->at += qsizetype(size);
}

// libpng requires an error handler that does not return. The jump lands at the setjmp in decodePNG
// with the value 1, which skips the decoding branch and goes on to the cleanup.
[[noreturn]] void pngFailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) { }

// The host's PNG decoder: a PNG file's bytes to { width, height, data } with 8-bit RGBA
// data, or null for what it does not decode, which the script's own codec then reads.
// It reads only 8-bit RGBA without interlacing, the rasters' form, straight into the
// engine's array and without transforms, so the samples are the file's own.
JSValueRef decodePNG(JSContextRef context, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[],
                     JSValueRef*)
{
    const std::optional<QByteArrayView> bytes = count ? ScriptContext::bytesView(context, arguments[0]) : std::nullopt;
    // The length is tested first because the signature check reads eight bytes.
    if (!bytes || bytes->size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes->data()), 0, 8) != 0)
        return nullValue(context);
    // The argument keeps the array alive, and the engine pins what it lends.
    PngInput input{*bytes, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        // Serves both failures: libpng accepts a null read structure here, and frees the structure
        // when only the info part could not be made.
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullValue(context);
    }
    // A local changed between setjmp and longjmp has an indeterminate value after the jump unless
    // it is volatile. It is set only after the last row has been read, so an error in the middle
    // of the image leaves null and no half-filled object.
    JSValueRef volatile result = nullValue(context);
    // The first pass returns 0 and decodes. A libpng error inside the block comes back here with 1
    // and falls through to the destroy call, so both ways free the structures.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &input, readPng);
        png_set_user_limits(png, 300000, 300000);
        png_read_info(png, info);
        const png_uint_32 width = png_get_image_width(png, info);
        const png_uint_32 height = png_get_image_height(png, info);
        const bool rgba = png_get_bit_depth(png, info) == 8 && png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB_ALPHA
                          && png_get_interlace_type(png, info) == PNG_INTERLACE_NONE;
        // At most 67108864 pixels, such as 8192 by 8192, which take 256 MiB as RGBA. Widening to
        // 64 bits matters: 65536 by 65536 would wrap to 0 in 32 bits and pass the test.
        if (rgba && width && height && qint64(width) * height <= 67108864) {
            JSValueRef exception = nullptr;
            JSObjectRef data =
                JSObjectMakeTypedArray(context, kJSTypedArrayTypeUint8Array, size_t(width) * height * 4, &exception);
            auto* pixels = data && !exception
                               ? static_cast<png_bytep>(JSObjectGetTypedArrayBytesPtr(context, data, &exception))
                               : nullptr;
            if (pixels && !exception) {
                // Without interlacing one pass gives the final rows. They are packed, so with a
                // width of 100 row 2 starts at byte 800.
                for (png_uint_32 y = 0; y < height; ++y)
                    png_read_row(png, pixels + size_t(y) * width * 4, nullptr);
                JSObjectRef made = JSObjectMake(context, nullptr, nullptr);
                const auto set = [&](const char* key, JSValueRef value) {
                    const ScriptString name(QString::fromLatin1(key));
                    JSObjectSetProperty(context, made, name.get(), value, kJSPropertyAttributeNone, nullptr);
                };
                set("width", JSValueMakeNumber(context, width));
                set("height", JSValueMakeNumber(context, height));
                set("data", data);
                result = made;
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}

// The converter call on request text that is already compact JSON.
QJsonObject callText(const QByteArray& request, double timeLimit, Crossing* crossing = nullptr)
{
    // Every call gets its own context and evaluates all the scripts again, so no script state
    // passes from one conversion to the next.
    std::optional<ScriptContext> made = ScriptContext::create();
    if (!made)
        throw BrevantError(QStringLiteral("Cannot start document conversion."));
    ScriptContext& js = *made;
    // Set before the first script is evaluated, so that loading the converter does not run ahead
    // of the limit.
    js.setExecutionTimeLimit(timeLimit);
    JSValueRef exception = nullptr;
    // The first script that throws ends the call, since later ones build on the globals of those
    // before. The thrown text is shown if there is any, otherwise the general message.
    for (const char* script : kConverterScripts) {
        js.evaluate(converterText(script), &exception, QString::fromLatin1(script));
        if (exception)
            throw BrevantError(js.thrownText(exception).value_or(QStringLiteral("Cannot load document converter.")));
    }
    {
        // The engine reads up to the first zero byte. Compact JSON writes control characters as
        // escapes, so a zero character inside a name or text cannot cut the request short.
        const ScriptString text(JSStringCreateWithUTF8CString(request.constData()));
        js.setGlobal(QStringLiteral("requestJSON"), JSValueMakeString(js.context(), text.get()));
    }
    // The host lends the file's bytes, takes the written file and offers its PNG codec.
    JSObjectRef host = JSObjectMake(js.context(), nullptr, nullptr);
    const auto lend = [&](const QString& key, JSValueRef value) {
        const ScriptString name(key);
        JSObjectSetProperty(js.context(), host, name.get(), value, kJSPropertyAttributeNone, nullptr);
    };
    lend(QStringLiteral("encodePNG"), js.function(QStringLiteral("encodePNG"), encodePNG));
    lend(QStringLiteral("decodePNG"), js.function(QStringLiteral("decodePNG"), decodePNG));
    // Only an import sets this. The bytes go on the host object instead of into the request, which
    // saves a Base64 copy inside the JSON.
    if (crossing && crossing->data) {
        const JSValueRef data = js.bytes(*crossing->data);
        if (!data)
            throw BrevantError(QStringLiteral("The file is too large or too complex to convert."));
        lend(QStringLiteral("data"), data);
    }
    if (crossing && !crossing->rasters.isEmpty()) {
        JSObjectRef rasters = JSObjectMake(js.context(), nullptr, nullptr);
        for (auto it = crossing->rasters.begin(); it != crossing->rasters.end(); ++it) {
            // The raster's bytes are moved out of the map, so afterwards the caller's Crossing
            // holds only emptied entries. A Crossing therefore serves one call and must be filled
            // again for another.
            const JSValueRef bytes = ScriptContext::lentBytes(js.context(), std::move(*it));
            if (!bytes)
                throw BrevantError(QStringLiteral("The file is too large or too complex to convert."));
            const ScriptString key(it.key());
            JSObjectSetProperty(js.context(), rasters, key.get(), bytes, kJSPropertyAttributeNone, nullptr);
        }
        lend(QStringLiteral("rasters"), rasters);
    }
    // The host becomes visible to the scripts only now, after they were loaded, so they can reach
    // it during the bridge call but not while they are being evaluated.
    js.setGlobal(QStringLiteral("converterHost"), host);
    const JSValueRef result =
        js.evaluate(QStringLiteral("BrevantInterchange.bridge(requestJSON, converterHost)"), &exception);
    if (exception)
        throw BrevantError(js.thrownText(exception).value_or(QStringLiteral("Document conversion failed.")));
    if (crossing) {
        // The script hands over a written file by setting "file" on the host object, so the
        // property can be read only after the bridge call has returned.
        const ScriptString key(QStringLiteral("file"));
        crossing->file = js.bytesOf(JSObjectGetProperty(js.context(), host, key.get(), nullptr));
    }
    const std::optional<QByteArray> reply = result ? replyText(js, result) : std::nullopt;
    if (!reply)
        throw BrevantError(QStringLiteral("Invalid conversion result."));
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(*reply, &error);
    if (error.error != QJsonParseError::NoError) {
        // The parser takes only objects and arrays at the top; a scalar is valid JSON
        // that is no object.
        if (QJsonDocument::fromJson('[' + *reply + ']').isArray())
            throw BrevantError(QStringLiteral("Invalid conversion result."));
        throw BrevantError(QStringLiteral("The conversion result is not valid JSON: %1 at character %2.")
                               .arg(error.errorString())
                               .arg(error.offset));
    }
    if (!parsed.isObject())
        throw BrevantError(QStringLiteral("Invalid conversion result."));
    return parsed.object();
}

// One entry that is not an object rejects the whole table. An empty object passes, because all_of
// over nothing is true.
bool isNodeTable(const QJsonValue& value)
{
    if (!value.isObject())
        return false;
    const QJsonObject table = value.toObject();
    return std::all_of(table.constBegin(), table.constEnd(), [](const QJsonValue& node) { return node.isObject(); });
}

// Image sources the application reads: inline images, asset references and the sample.
// A converter answers with what the foreign file named; anything else (paths, URLs) goes.
bool acceptedSource(const QJsonValue& value)
{
    // The comparisons are case-sensitive, and the data URL test looks only at the prefix: any
    // image subtype passes, and the content is not decoded here.
    if (!value.isString())
        return false;
    const QString text = value.toString();
    return text.startsWith(L("data:image/")) || ImageSources::isAssetReference(text) || text == kSample;
}

QJsonObject withAcceptedSources(QJsonObject document)
{
    for (auto it = document.begin(); it != document.end(); ++it) {
        // toObject returns a separate object, so an edit reaches the document only when it is
        // assigned back. That is done only for nodes that lost a source, which leaves the others
        // untouched.
        QJsonObject node = it->toObject();
        bool changed = false;
        for (const L key : kSourceKeys) {
            const auto value = node.constFind(key);
            if (value != node.constEnd() && !acceptedSource(*value)) {
                node.remove(key);
                changed = true;
            }
        }
        if (changed)
            *it = node;
    }
    return document;
}

// The caller supplies the message, so a reply without a usable report reads as a failed import in
// one case and a failed export in the other.
QJsonObject reportObject(const QJsonObject& reply, L key, const QString& failure)
{
    const auto report = reply.constFind(key);
    if (report == reply.constEnd() || !report->isObject())
        throw BrevantError(failure);
    return report->toObject();
}

// The MIME type of the image format the image reader detects in the bytes; PNG when it
// detects none or the format has no image MIME type.
QString imageMimeType(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    static const QHash<QByteArray, QString> kTypes{
        {"png", QStringLiteral("image/png")},    {"jpeg", QStringLiteral("image/jpeg")},
        {"gif", QStringLiteral("image/gif")},    {"webp", QStringLiteral("image/webp")},
        {"bmp", QStringLiteral("image/bmp")},    {"tiff", QStringLiteral("image/tiff")},
        {"svg", QStringLiteral("image/svg+xml")}};
    return kTypes.value(format, QStringLiteral("image/png"));
}

QString dataURL(const QString& mimeType, const QByteArray& bytes)
{
    return QStringLiteral("data:") + mimeType + QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64());
}

// Yields the prefix "data:image/png;base64," that write looks for, so rasters made here can cross
// to the script as bytes.
QString pngURL(const QByteArray& png) { return dataURL(QStringLiteral("image/png"), png); }

// Missing and non-numeric values both read as 0. Callers use this for page sizes: slideRasters
// then falls back to a scale of 1.
double numberOf(const QJsonObject& node, L key)
{
    const auto value = node.constFind(key);
    return value != node.constEnd() && value->isDouble() ? value->toDouble() : 0;
}

// Used for messages, so that a node without a name can still be identified by its key.
QString nameOf(const QJsonObject& node, const QString& id)
{
    const QString name = node.value(L("name")).toString();
    return name.isEmpty() ? id : name;
}

// A missing key or a value that is not a boolean counts as false; the number 1 does not count as
// true.
bool isTrue(const QJsonObject& node, L key) { return node.value(key).toBool(false); }

// The page composed by a renderer of its own, as PNG: none when any step fails.
std::optional<QByteArray> renderedPNG(const QJsonObject& document, const QString& pageID, double scale)
{
    PageRenderer renderer(false);
    const std::optional<RenderImage> composed = renderer.composition(document, pageID, scale, false);
    if (!composed || composed->isEmpty())
        return std::nullopt;
    const QImage bitmap = composed->toImage(composed->extent()).convertToFormat(QImage::Format_RGBA8888);
    if (bitmap.isNull())
        return std::nullopt;
    return PrintExporter::pngData(bitmap);
}

// Goes by "kind" alone, so a page that is marked hidden or deleted is in the set as well.
QSet<QString> allPages(const QJsonObject& document)
{
    QSet<QString> pages;
    for (auto it = document.constBegin(); it != document.constEnd(); ++it)
        if (it->toObject().value(L("kind")).toString() == u"page")
            pages.insert(it.key());
    return pages;
}

// Callback services awaited from a coroutine on the main thread.
struct Flattened {
    // The document is meant for use only when "failure" is empty; prepare tests that first.
    QJsonObject document;
    std::optional<QString> failure;
};

QCoro::Task<Flattened> flattened(RasterExport& rasters, QJsonObject document, LiveLink* connection, QSet<QString> pages)
{
    auto result = std::make_shared<Flattened>();
    // QPromise can only be moved, so it is held by a shared pointer that the callback can copy.
    // Sharing also keeps the promise and the result alive for whichever of the coroutine and the
    // callback ends last.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    rasters.prepared(document, connection, pages, false,
                     [result, promise](QJsonObject prepared, std::optional<QString> failure) {
                         *result = {std::move(prepared), std::move(failure)};
                         // The result is stored before finishing because finishing is what lets
                         // the coroutine go on and read it. If the callback runs before the await
                         // is reached, the future is already finished and the await does not wait.
                         promise->finish();
                     });
    co_await done;
    co_return std::move(*result);
}

// Uses the same bridge from callback to coroutine as flattened. An empty result means success. The
// store is held by reference and the connection by pointer, so both must outlive the await, while
// the reference text is the coroutine's own copy.
QCoro::Task<std::optional<QString>> loadAsset(AssetStore& store, QString reference, LiveLink* connection)
{
    auto result = std::make_shared<std::optional<QString>>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    store.load(reference, connection, [result, promise](std::optional<QString> failure) {
        *result = std::move(failure);
        promise->finish();
    });
    co_await done;
    co_return std::move(*result);
}

} // namespace

// An empty list of issues means no loss.
bool InterchangeReport::hasLoss() const
{
    return std::any_of(issues.cbegin(), issues.cend(), [](const InterchangeIssue& issue) { return issue.isLoss(); });
}

// Strict about what it reads: the first missing or mistyped field throws, and no partial report is
// returned. Other keys in the JSON are ignored.
InterchangeReport InterchangeReport::decode(const QJsonObject& json)
{
    InterchangeReport report;
    report.format = textOf(json, L("format"));
    report.direction = textOf(json, L("direction"));
    const QJsonArray issues = member(json, L("issues"), [](const QJsonValue& value) {
        if (!value.isArray())
            throw BrevantError(reportFailure(QStringLiteral("\u201Cissues\u201D is not a list")));
        return value.toArray();
    });
    for (const QJsonValue& item : issues) {
        if (!item.isObject())
            throw BrevantError(reportFailure(QStringLiteral("an issue is not an object")));
        const QJsonObject issue = item.toObject();
        // The values are matched by position, so their order must follow the fields of the issue
        // type. All four are text, and the compiler would not notice a swap.
        report.issues.append({textOf(issue, L("code")), textOf(issue, L("message")), textOf(issue, L("object")),
                              textOf(issue, L("severity"))});
    }
    const QJsonObject counts = member(json, L("counts"), [](const QJsonValue& value) {
        if (!value.isObject())
            throw BrevantError(reportFailure(QStringLiteral("\u201Ccounts\u201D is not an object")));
        return value.toObject();
    });
    report.counts = {integerOf(counts, L("pages")), integerOf(counts, L("objects"))};
    return report;
}

namespace AdobeInterchange {

const QList<FileType>& types()
{
    // The list is made once and then shared by reference. The first entries have fixed types, and
    // the rest take theirs from the system's MIME database, so these can differ between machines.
    static const QList<FileType> list = [] {
        QList<FileType> made{{QStringLiteral("com.brevant.document"), QStringLiteral("brevant")},
                             {QStringLiteral("application/json"), QStringLiteral("json")},
                             {QStringLiteral("image/svg+xml"), QStringLiteral("svg")},
                             {QStringLiteral("application/pdf"), QStringLiteral("pdf")}};
        const QMimeDatabase database;
        for (const char* extension : {"idml", "psd", "psb", "ai", "indd"}) {
            const QString suffix = QString::fromLatin1(extension);
            // Matching by extension alone looks only at the name, so "file.psd" need not exist. A
            // suffix the database does not know is listed as a plain byte stream.
            const QMimeType type =
                database.mimeTypeForFile(QStringLiteral("file.") + suffix, QMimeDatabase::MatchExtension);
            made.append({type.isValid() ? type.name() : QStringLiteral("application/octet-stream"), suffix});
        }
        return made;
    }();
    return list;
}

// Asks the converter itself which formats it imports, which costs a full script context on every
// call. If that fails the answer is an empty list rather than an error.
QStringList convertedExtensions()
{
    QJsonArray reads;
    try {
        reads = call({{QStringLiteral("operation"), QStringLiteral("formats")}}, kImportTimeLimit)
                    .value(L("imports"))
                    .toArray();
    } catch (const BrevantError&) {
        return {};
    }
    QStringList out;
    for (const FileType& type : types())
        if (!isPlacedPDF(type.extension) && reads.contains(QJsonValue(type.extension)))
            out.append(type.extension);
    return out;
}

bool isPlacedPDF(const QString& extension)
{
    return extension.compare(u"pdf", Qt::CaseInsensitive) == 0 || extension.compare(u"ai", Qt::CaseInsensitive) == 0;
}

// Goes without a Crossing, so the host object offers only the PNG codec, and a file the script put
// there would not be picked up.
QJsonObject call(const QJsonObject& request, double timeLimit)
{
    return callText(QJsonDocument(request).toJson(QJsonDocument::Compact), timeLimit);
}

InterchangeImport read(const QByteArray& data, const QString& name)
{
    // Tested before the extension, so placed PDF files are bound by it as well. A file exactly at
    // the limit passes.
    if (data.size() > kImportLimit)
        throw BrevantError(QStringLiteral("The document exceeds the 128 MB interchange budget."));
    // Only the part after the last dot counts, in lower case: "poster.v2.PSD" gives "psd".
    const QString extension = QFileInfo(name).suffix().toLower();
    if (isPlacedPDF(extension))
        return placedPDF(data, name);

    // The file crosses as bytes beside the request.
    const QByteArray request = QJsonDocument(QJsonObject{{QStringLiteral("operation"), QStringLiteral("import")},
                                                         {QStringLiteral("name"), name}})
                                   .toJson(QJsonDocument::Compact);
    // Holds the address of the caller's array without copying it, which is sound because callText
    // returns before this function does.
    Crossing crossing{&data, {}};
    const QJsonObject reply = callText(request, kImportTimeLimit, &crossing);

    const QString failure = QStringLiteral("No document was imported.");
    const auto document = reply.constFind(L("document"));
    if (document == reply.constEnd() || !isNodeTable(*document))
        throw BrevantError(failure);
    const QJsonObject reportJson = reportObject(reply, L("report"), failure);
    // The report is written to text once. The project node keeps that text and the returned report
    // is decoded from the same text, so the two agree.
    const QByteArray reportText = QJsonDocument(reportJson).toJson(QJsonDocument::Compact);
    QJsonObject table = withAcceptedSources(document->toObject());
    // A table without a project node is still imported; its report then goes back only in the
    // return value.
    if (const auto project = table.find(L("project")); project != table.end()) {
        QJsonObject node = project->toObject();
        node.insert(QStringLiteral("interchangeReport"), QString::fromUtf8(reportText));
        *project = node;
    }
    // Decoding may still throw when a field is wrong, in which case the import fails as a whole
    // although the document itself was readable.
    InterchangeReport report = InterchangeReport::decode(QJsonDocument::fromJson(reportText).object());
    return {QUuid::createUuid(), std::move(table), std::move(report)};
}

InterchangeExport write(const QJsonObject& document, const QString& format, const QString& pageID,
                        const std::optional<QJsonObject>& rasters)
{
    // Images are embedded before the request is built, so an image that cannot be embedded ends
    // the export before any script runs.
    QJsonObject request{{QStringLiteral("operation"), QStringLiteral("export")},
                        {QStringLiteral("document"), embeddedImages(document)},
                        {QStringLiteral("format"), format},
                        {QStringLiteral("pageID"), pageID}};
    Crossing crossing;
    // PNG rasters cross as bytes: as text they are large, and made text twice over. A
    // page's rasters are many and decoded apart, a few at once.
    if (rasters) {
        const QStringList keys = rasters->keys();
        // Sized before any task starts and never resized after that. Each task writes only the
        // slot of its own index, so the threads need no lock.
        std::vector<std::optional<QByteArray>> decoded(size_t(keys.size()));
        const auto decode = [&](qsizetype i) {
            static const QLatin1StringView kPng("data:image/png;base64,");
            const QString url = rasters->value(keys[i]).toString();
            if (url.startsWith(kPng))
                decoded[size_t(i)] = base64Bytes(QStringView(url).mid(kPng.size()));
        };
        constexpr qsizetype kAtOnce = 4;
        // Works in groups of up to four: ten keys run as 0 to 3, 4 to 7, and 8 to 9. The calling
        // thread decodes the first of a group itself, so at most three extra threads run at once.
        for (qsizetype start = 0; start < keys.size(); start += kAtOnce) {
            std::vector<std::future<void>> running;
            for (qsizetype i = start + 1; i < std::min(start + kAtOnce, keys.size()); ++i)
                running.push_back(std::async(std::launch::async, decode, i));
            decode(start);
            for (std::future<void>& task : running)
                task.get();
        }
        QJsonObject other;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            // Rasters that are not PNG data URLs, do not decode or decode to nothing stay in the
            // request as they came, so no key is lost.
            if (decoded[size_t(i)] && !decoded[size_t(i)]->isEmpty())
                crossing.rasters.insert(keys[i], std::move(*decoded[size_t(i)]));
            else
                other.insert(keys[i], rasters->value(keys[i]));
        }
        // Inserted even when empty, so the script can tell an export given rasters from one
        // without.
        request.insert(QStringLiteral("rasters"), other);
    }
    const QJsonObject reply =
        callText(QJsonDocument(request).toJson(QJsonDocument::Compact), kExportTimeLimit, &crossing);
    const QString failure = QStringLiteral("The export did not produce a file.");
    // A format writes its file as bytes (the host's "file") or as Base64 "data".
    QByteArray file;
    // "data" in the reply wins over the host's file. If it is present but is not valid Base64, the
    // host's file is not tried, and the empty result is refused below.
    if (const auto data = reply.constFind(L("data")); data != reply.constEnd()) {
        const auto decoded =
            QByteArray::fromBase64Encoding(data->toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            file = decoded.decoded;
    } else if (crossing.file) {
        file = std::move(*crossing.file);
    }
    // An empty file would be saved and reported as written; refuse it instead.
    if (file.isEmpty())
        throw BrevantError(failure);
    const QJsonObject reportJson = reportObject(reply, L("report"), failure);
    InterchangeReport report = InterchangeReport::decode(reportJson);
    return {file, std::move(report), reply.value(L("extension")).toString()};
}

QCoro::Task<QJsonObject> prepare(QJsonObject document, std::shared_ptr<LiveLink> connection,
                                 std::optional<QSet<QString>> pageIDs)
{
    // Hidden image nodes are flattened too: the converter keeps them as hidden layers.
    QJsonObject result = document;
    // Image nodes are shown for the flattening step only. The loop after it puts each node's own
    // "hidden" state back from the input document.
    for (auto it = result.begin(); it != result.end(); ++it) {
        QJsonObject node = it->toObject();
        if (node.value(L("kind")).toString() != u"image")
            continue;
        node.insert(QStringLiteral("hidden"), false);
        *it = node;
    }
    // Without a raster export service the document goes on unflattened, and only the restoring and
    // inlining below take place. When no pages are named, every page is prepared.
    if (RasterExport* rasters = EditorServices::rasterExport()) {
        const QSet<QString> pages = pageIDs ? *pageIDs : allPages(document);
        Flattened flat = co_await flattened(*rasters, result, connection.get(), pages);
        if (flat.failure)
            throw BrevantError(*flat.failure);
        result = std::move(flat.document);
    }
    QStringList references;
    for (auto input = document.constBegin(); input != document.constEnd(); ++input) {
        const auto found = result.find(input.key());
        // Flattening may have dropped a node, which is then skipped. Nodes it added are not
        // visited, because the loop runs over the input.
        if (found == result.end())
            continue;
        QJsonObject node = found->toObject();
        const QJsonObject original = input->toObject();
        // Restores absence as well as value: an image node that had no "hidden" key was given
        // false above, and the key is removed again here instead of staying behind.
        if (const auto hidden = original.constFind(L("hidden")); hidden != original.constEnd())
            node.insert(QStringLiteral("hidden"), *hidden);
        else
            node.remove(L("hidden"));
        *found = node;
        for (const L key : kSourceKeys) {
            const QString source = node.value(key).toString();
            // The list is searched before adding, so a reference shared by several nodes, or by
            // both keys of one node, is collected once.
            if (source.startsWith(L("brevant-asset:")) && !references.contains(source))
                references.append(source);
        }
    }
    // Each asset is loaded once, however many nodes show it.
    QHash<QString, QString> inlined;
    for (const QString& reference : std::as_const(references)) {
        AssetStore* store = EditorServices::assetStore();
        if (!store)
            throw BrevantError(QStringLiteral("Image asset unavailable."));
        const std::optional<QString> failure = co_await loadAsset(*store, reference, connection.get());
        if (failure)
            throw BrevantError(*failure);
        // Looked up only after the load has reported success, since the bytes are read from there.
        // A missing lookup and missing bytes count as the same failure.
        const ImageSources::AssetLookup lookup = PageRenderer::defaultServices().assets;
        const std::optional<QByteArray> bytes = lookup ? lookup(reference) : std::nullopt;
        if (!bytes)
            throw BrevantError(QStringLiteral("Image asset unavailable."));
        inlined.insert(reference, dataURL(imageMimeType(*bytes), *bytes));
    }
    if (!inlined.isEmpty()) {
        for (auto it = result.begin(); it != result.end(); ++it) {
            QJsonObject node = it->toObject();
            bool changed = false;
            for (const L key : kSourceKeys) {
                const auto url = inlined.constFind(node.value(key).toString());
                // A node without a source gives an empty string, which never matches because every
                // key here begins with the asset prefix. Only nodes that were in the input
                // document are changed.
                if (url != inlined.constEnd() && document.contains(it.key())) {
                    node.insert(key, *url);
                    changed = true;
                }
            }
            if (changed)
                *it = node;
        }
    }
    co_return result;
}

QJsonObject embeddedImages(const QJsonObject& document)
{
    PageRenderer renderer(false);
    QJsonObject result = document;
    for (auto it = result.begin(); it != result.end(); ++it) {
        QJsonObject node = it->toObject();
        // Deleted nodes keep their sources as they are, so an image that cannot be read does not
        // stop the export when only a deleted node uses it.
        if (isTrue(node, L("deleted")))
            continue;
        bool changed = false;
        for (const L key : kSourceKeys) {
            const auto value = node.constFind(key);
            if (value == node.constEnd() || !value->isString() || value->toString().isEmpty())
                continue;
            const QString source = value->toString();
            // PNG and JPEG data URLs stay untouched, which avoids encoding them again. Any other
            // source, such as a WebP data URL, is read by the renderer and embedded as PNG.
            if (source.startsWith(L("data:image/png;base64,")) || source.startsWith(L("data:image/jpeg;base64,")))
                continue;
            if (source == kSample) {
                QFile file(Resource::path(kSample));
                if (!file.open(QIODevice::ReadOnly))
                    throw BrevantError(
                        QStringLiteral("The sample image could not be read: %1.").arg(file.errorString()));
                node.insert(key, dataURL(QStringLiteral("image/jpeg"), file.readAll()));
                changed = true;
                continue;
            }
            // A null image or a failed encoding stops the export and names the node, so an image
            // is not left out silently.
            const QImage image = renderer.source(source);
            const std::optional<QByteArray> png = image.isNull() ? std::nullopt : PrintExporter::pngData(image);
            if (!png)
                throw BrevantError(
                    QStringLiteral(
                        "Cannot embed image for %1. Wait for the image to download, then try exporting again.")
                        .arg(nameOf(node, it.key())));
            node.insert(key, dataURL(imageMimeType(*png), *png));
            changed = true;
        }
        if (changed)
            *it = node;
    }
    return result;
}

QJsonObject slideRasters(const QJsonObject& document)
{
    // The converter is first asked for a plan, whose "render" list names the pages that need a
    // picture. Only those are drawn, and the result is keyed by page id.
    const QJsonObject plan = call(QJsonObject{{QStringLiteral("operation"), QStringLiteral("export")},
                                              {QStringLiteral("format"), QStringLiteral("pptx-plan")},
                                              {QStringLiteral("document"), document}},
                                  kExportTimeLimit);
    const QJsonValue render = plan.value(L("render"));
    if (!render.isArray())
        throw BrevantError(QStringLiteral("Could not prepare slides."));
    QJsonObject rasters;
    qint64 total = 0;
    for (const QJsonValue& item : render.toArray()) {
        if (!item.isString())
            throw BrevantError(QStringLiteral("Could not prepare slides."));
        const QString pageID = item.toString();
        const auto found = document.constFind(pageID);
        if (found == document.constEnd())
            throw BrevantError(QStringLiteral("A slide is missing."));
        const QJsonObject page = found->toObject();
        const double longer = std::max(numberOf(page, L("width")), numberOf(page, L("height")));
        // Large pages are reduced until the longer side is 3840, and small ones are never
        // enlarged. A 7680 by 4320 page gets 0.5 and becomes 3840 by 2160; a 1920 by 1080 page
        // stays at 1.
        const double scale = longer > 0 ? std::min(1.0, 3840 / longer) : 1;
        const std::optional<QByteArray> png = renderedPNG(document, pageID, scale);
        if (!png)
            throw BrevantError(QStringLiteral("Could not render slide %1").arg(nameOf(page, pageID)));
        total += png->size();
        // Counts the PNG bytes, not the longer Base64 text, and stops at the first slide that
        // takes the sum past 128 MiB. Exactly that amount still passes.
        if (total > 134217728)
            throw BrevantError(QStringLiteral("Presentation images exceed the 128 MB conversion budget."));
        rasters.insert(pageID, pngURL(*png));
    }
    return rasters;
}

QJsonObject photoshopRasters(const QJsonObject& document, const QString& pageID)
{
    // Nodes marked "psdReference" are taken out first, so they show neither in the composite nor
    // in a layer's picture, and they get no raster.
    QJsonObject working;
    for (auto it = document.constBegin(); it != document.constEnd(); ++it)
        if (!isTrue(it->toObject(), L("psdReference")))
            working.insert(it.key(), *it);
    const auto page = working.constFind(pageID);
    const double width = page == working.constEnd() ? 0 : numberOf(page->toObject(), L("width"));
    const double height = page == working.constEnd() ? 0 : numberOf(page->toObject(), L("height"));
    // A missing page takes the sizes 0 from above and is caught here by the first test. The limit
    // of 67108864 pixels equals 8192 by 8192.
    if (page == working.constEnd() || width * height > 67108864)
        throw BrevantError(QStringLiteral("PSD export currently supports pages up to 64 megapixels."));
    QStringList layers;
    for (auto it = working.constBegin(); it != working.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        // Hidden nodes are kept, since each layer is made visible before it is drawn. Groups get
        // no raster, because their content is drawn layer by layer.
        if (node.value(L("page")).toString() == pageID && !isTrue(node, L("deleted")) && !isTrue(node, L("isGroup")))
            layers.append(it.key());
    }
    // Counts four bytes a pixel for each layer and one more raster for the composite, against 384
    // MiB. A 4096 by 4096 raster takes 64 MiB, so five layers just fit and six are refused. The
    // sum is in double, which avoids integer overflow.
    if ((double(layers.size()) + 1) * width * height * 4 > 402653184)
        throw BrevantError(QStringLiteral("This layered PSD exceeds the current conversion memory budget."));

    const QString unrendered = QStringLiteral("A Photoshop layer could not be rendered.");
    QJsonObject rasters;
    // Drawn from the working document before anything is faded, so it keeps the opacity, blending
    // and visibility of every node.
    const std::optional<QByteArray> composite = renderedPNG(working, pageID, 1);
    if (!composite)
        throw BrevantError(unrendered);
    rasters.insert(QStringLiteral("composite"), pngURL(*composite));

    // Everything but groups, pages and the project faded out; each layer is then drawn
    // alone over a transparent page. Frames do not pass their opacity to their children,
    // so a layer inside a faded frame still draws.
    QJsonObject faded = working;
    for (auto it = faded.begin(); it != faded.end(); ++it) {
        QJsonObject node = it->toObject();
        const QString kind = node.value(L("kind")).toString();
        // Groups are made fully visible because a hidden or faded group would otherwise affect the
        // layer drawn inside it.
        if (isTrue(node, L("isGroup"))) {
            node.insert(QStringLiteral("opacity"), 1);
            node.insert(QStringLiteral("hidden"), false);
        } else if (kind != u"page" && kind != u"project") {
            node.insert(QStringLiteral("opacity"), 0);
        } else {
            continue;
        }
        *it = node;
    }
    QJsonObject pageNode = faded.value(pageID).toObject();
    // Without its fill the page leaves the area around a layer transparent, so the raster holds
    // only the layer's own pixels.
    pageNode.insert(QStringLiteral("fillEnabled"), false);
    faded.insert(pageID, pageNode);
    for (const QString& id : layers) {
        // Each turn starts from the faded document, so the layer shown in the previous turn is not
        // visible in this one.
        QJsonObject copy = faded;
        QJsonObject layer = working.value(id).toObject();
        layer.insert(QStringLiteral("hidden"), false);
        // Visibility, opacity and blend mode are set to neutral values so that they are not baked
        // into the pixels. The layer comes from the working document, and its other settings stay
        // as they were.
        layer.insert(QStringLiteral("opacity"), 1);
        layer.insert(QStringLiteral("blendMode"), QStringLiteral("normal"));
        copy.insert(id, layer);
        const std::optional<QByteArray> png = renderedPNG(copy, pageID, 1);
        if (!png)
            throw BrevantError(unrendered);
        // Keyed by the layer's node id, next to the "composite" entry, in the form of data URLs
        // that write turns back into bytes.
        rasters.insert(id, pngURL(*png));
    }
    return rasters;
}

} // namespace AdobeInterchange
} // namespace brevant
