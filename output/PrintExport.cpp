/*
 * Works out export sizes and their limits, finishes PDFs through a script and writes PNG data.
 * ExportOptions goes from page to millimetres to pixels, and validate() judges a raster export by
 * that same pixel size. PDFDelivery prepares a fresh script context for each call, so no script
 * state passes from one document to the next. PrintExporter::pngData chooses the pixel layout and
 * hands the rows to libpng, whose errors come back as an empty result and not as an exception.
 */
#include "output/PrintExport.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "core/Resource.h"
#include "core/ScriptContext.h"

#include <QFile>
#include <QJsonArray>
#include <QStringDecoder>
#include <QSysInfo>
#include <QUuid>

#include <png.h>

#include <cmath>
#include <csetjmp>

namespace brevant {

namespace ExportKinds {

// fromRawValue() searches this list, so a kind left out of it could not be read back.
const QList<ExportKind>& all()
{
    static const QList<ExportKind> kinds{ExportKind::pdf, ExportKind::png, ExportKind::jpeg, ExportKind::tiff,
                                         ExportKind::svg};
    return kinds;
}

QString rawValue(ExportKind kind)
{
    switch (kind) {
    case ExportKind::pdf: return QStringLiteral("PDF");
    case ExportKind::png: return QStringLiteral("PNG");
    case ExportKind::jpeg: return QStringLiteral("JPEG");
    case ExportKind::tiff: return QStringLiteral("TIFF");
    case ExportKind::svg: return QStringLiteral("SVG");
    }
    return {};
}

// The comparison is exact: "PDF" gives ExportKind::pdf, "pdf" gives nothing.
std::optional<ExportKind> fromRawValue(const QString& raw)
{
    for (ExportKind kind : all())
        if (rawValue(kind) == raw)
            return kind;
    return std::nullopt;
}

QString fileExtension(ExportKind kind)
{
    return kind == ExportKind::jpeg ? QStringLiteral("jpg") : rawValue(kind).toLower();
}

} // namespace ExportKinds

namespace {

// Sizes far past every limit stay comparable without overflowing.
qint64 wholePixels(double value)
{
    // Converting NaN or infinity to an integer is undefined. The 0 returned instead is refused by
    // validate(), which wants positive sides.
    if (!std::isfinite(value))
        return 0;
    return qint64(std::round(std::clamp(value, -1e15, 1e15)));
}

} // namespace

// A known paper preset replaces the page's own size, and `landscape` swaps sides only then.
// Otherwise the page keeps its shape: a width of 1000 at 4 units per millimetre gives 250 mm.
QSizeF ExportOptions::millimetres(const QJsonObject& page) const
{
    if (const auto preset = PaperPreset::find(paper))
        return landscape ? QSizeF(preset->height, preset->width) : QSizeF(preset->width, preset->height);
    const double perMM = PageSizing::unitsPerMM(page);
    return {number(page, QLatin1StringView("width"), 0) / perMM, number(page, QLatin1StringView("height"), 0) / perMM};
}

ExportPixels ExportOptions::pixels(const QJsonObject& page) const
{
    const QSizeF size = millimetres(page);
    // The bleed is stored in page units and converted with the page's scale even when a paper
    // preset sets the size. A negative bleed counts as 0.
    const double bleed =
        includeBleed ? std::max(number(page, QLatin1StringView("bleed"), 0), 0.0) / PageSizing::unitsPerMM(page) : 0;
    // Bleed is added on both sides, and 25.4 turns millimetres into inches. A width of 210 mm with
    // 3 mm bleed at 300 dpi gives 300 * 216 / 25.4 = 2551.2, so 2551 pixels.
    return {wholePixels(dpi * (size.width() + 2 * bleed) / 25.4),
            wholePixels(dpi * (size.height() + 2 * bleed) / 25.4)};
}

void ExportOptions::validate(const QJsonObject& page) const
{
    // A PDF returns before the raster limits, so neither its resolution nor its pixel size is
    // checked.
    if (kind == ExportKind::pdf) {
        if (press && !profile)
            throw BrevantError(QStringLiteral("Choose your printer’s CMYK ICC profile."));
        return;
    }
    const ExportPixels size = pixels(page);
    // The sides are tested before the area, so the product stays at or below 16000 * 16000 and
    // cannot overflow. The area limit itself is refused: 10000 by 10000 fails, 16000 by 6249
    // passes.
    constexpr qint64 side = 16000, area = 100000000;
    if (dpi < 72 || dpi > 600 || size.width <= 0 || size.height <= 0 || size.width > side || size.height > side
        || size.width * size.height >= area)
        throw BrevantError(QStringLiteral("This size exceeds the current raster export limit. Choose a lower "
                                          "resolution, or SVG for vector artwork."));
}

namespace PDFDelivery {

namespace {

// Our own files finish in seconds; the limit only ends a script that would never stop.
constexpr double kScriptTimeLimit = 120;

QString scriptText()
{
    QFile file(Resource::path(QStringLiteral("pdf-finish.js")));
    if (!file.open(QIODevice::ReadOnly))
        throw BrevantError(QStringLiteral("The PDF finishing script could not be read."));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(file.readAll());
    if (decoder.hasError())
        throw BrevantError(QStringLiteral("The PDF finishing script is not UTF-8 text."));
    return text;
}

// A context with the script evaluated, and its BrevantPDF function `name`.
struct Prepared {
    ScriptContext context;
    // Belongs to `context` and is usable only while that lives, which is why the two travel
    // together.
    JSValueRef function = nullptr;
};

// Errors raised by the script keep their own text; `unavailable` stands in when there is none, or
// when no context could be made.
Prepared prepare(const QString& unavailable, const char* name)
{
    std::optional<ScriptContext> made = ScriptContext::create();
    if (!made)
        throw BrevantError(unavailable);
    Prepared prepared{std::move(*made), nullptr};
    ScriptContext& js = prepared.context;
    // Set before the first evaluation, so that loading the script is limited as well.
    js.setExecutionTimeLimit(kScriptTimeLimit);
    JSValueRef exception = nullptr;
    js.evaluate(scriptText(), &exception, QStringLiteral("pdf-finish.js"));
    if (exception)
        throw BrevantError(js.textOf(exception).value_or(unavailable));
    // The typeof test avoids a ReferenceError if the script defines no BrevantPDF; the function is
    // then undefined. `name` is pasted into the source, so it must be a plain property name.
    prepared.function = js.evaluate(QStringLiteral("typeof BrevantPDF === 'object' && BrevantPDF !== null ? "
                                                   "BrevantPDF.%1 : undefined")
                                        .arg(QLatin1StringView(name)),
                                    &exception);
    if (exception)
        throw BrevantError(js.textOf(exception).value_or(unavailable));
    return prepared;
}

} // namespace

QList<QJsonObject> inks(const QJsonObject& document, const QStringList& pageIDs)
{
    Prepared prepared = prepare(QStringLiteral("Could not start ink planning."), "inkPlan");
    ScriptContext& js = prepared.context;
    const JSValueRef arguments[] = {js.fromJson(document), js.fromJson(QJsonArray::fromStringList(pageIDs))};
    JSValueRef exception = nullptr;
    const JSValueRef result = js.call(prepared.function, arguments, &exception);
    if (exception)
        throw BrevantError(js.textOf(exception).value_or(QStringLiteral("Could not prepare print colours.")));
    // A missing result and one that cannot be converted both end as an empty optional, so a single
    // test covers them. Below, one item that is not an object refuses the whole plan.
    const std::optional<QJsonValue> plan = result ? js.toJson(result) : std::nullopt;
    if (!plan || !plan->isArray())
        throw BrevantError(QStringLiteral("Could not prepare print colours."));
    QList<QJsonObject> items;
    for (const QJsonValue& item : plan->toArray()) {
        if (!item.isObject())
            throw BrevantError(QStringLiteral("Could not prepare print colours."));
        items.append(item.toObject());
    }
    return items;
}

// The PDF and the colour profile cross into the script as Base64 text. The script leaves its
// answer in the globals `output` or `failure`, so the return value of the call is not used.
QByteArray finalize(const QByteArray& pdf, const QString& title, const ExportOptions& options,
                    const QList<double>& bleeds)
{
    QJsonArray pageBleeds;
    for (double bleed : bleeds)
        pageBleeds.append(bleed);
    // A missing profile is sent as an empty string. The id is a new UUID for each call, 32
    // upper-case hexadecimal digits without hyphens, so two exports of the same document differ.
    const QJsonObject request{
        {QStringLiteral("press"), options.press},
        {QStringLiteral("marks"), options.cropMarks},
        {QStringLiteral("bleeds"), pageBleeds},
        {QStringLiteral("title"), title},
        {QStringLiteral("profile"), QString::fromLatin1(options.profile.value_or(QByteArray()).toBase64())},
        {QStringLiteral("profileName"), options.profileName},
        {QStringLiteral("id"), QUuid::createUuid().toString(QUuid::Id128).toUpper()},
    };
    Prepared prepared = prepare(QStringLiteral("Could not start the PDF writer."), "native");
    ScriptContext& js = prepared.context;
    const JSValueRef arguments[] = {js.string(QString::fromLatin1(pdf.toBase64())), js.fromJson(request)};
    JSValueRef exception = nullptr;
    js.call(prepared.function, arguments, &exception);
    if (exception)
        throw BrevantError(js.textOf(exception).value_or(QStringLiteral("PDF finalisation did not complete.")));
    // A global that is unset or not a string counts as absent.
    const auto textGlobal = [&js](const QString& name) -> std::optional<QString> {
        const JSValueRef value = js.global(name);
        if (!value || !JSValueIsString(js.context(), value))
            return std::nullopt;
        return js.textOf(value);
    };
    // Looked at before `output`, so a result left beside a reported failure is not returned.
    if (const std::optional<QString> failure = textGlobal(QStringLiteral("failure")))
        throw BrevantError(*failure);
    if (const std::optional<QString> output = textGlobal(QStringLiteral("output"))) {
        const auto decoded =
            QByteArray::fromBase64Encoding(output->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            return *decoded;
    }
    throw BrevantError(QStringLiteral("PDF finalisation did not complete."));
}

} // namespace PDFDelivery

namespace PrintExporter {

namespace {

// The io pointer is the QByteArray that encode() registered with png_set_write_fn.
void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

// Must exist although it does nothing: given a null flush function, libpng falls back to one that
// treats the io pointer as a FILE.
void flushNothing(png_structp) { }

// libpng requires that its error handler does not return. The jump lands at the setjmp in
// encode().
[[noreturn]] void failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void ignoreWarning(png_structp, png_const_charp) { }

// Only plain values live in this frame: libpng's errors return here through longjmp.
bool encode(const uchar* pixels, qsizetype stride, int width, int height, int colourType, int depth, bool argb32,
            QByteArray* out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failed, ignoreWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Set before the first write call, since any of those may jump back here. `out` can then hold
    // the beginning of a file, which pngData() throws away.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, appendBytes, flushNothing);
    png_set_compression_level(png, 6);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    constexpr bool little = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    // PNG stores 16-bit samples with the high byte first. The reordering set here and below comes
    // after the header is written and applies to the rows.
    if (depth == 16 && little)
        png_set_swap(png); // rows are in host order
    // ARGB32 words are B, G, R, A bytes in memory here, A, R, G, B on big-endian machines.
    if (argb32) {
        if (little)
            png_set_bgr(png);
        else
            png_set_swap_alpha(png);
    }
    // Steps by stride and not by width, because Qt may pad rows: a grey row 5 pixels wide usually
    // takes 8 bytes.
    for (int y = 0; y < height; ++y)
        png_write_row(png, pixels + y * stride);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::optional<QByteArray> pngData(const QImage& image)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    QImage rows;
    int colourType = PNG_COLOR_TYPE_RGB_ALPHA, depth = 8;
    bool argb32 = false;
    // The two grey formats are written as they are, with one channel. Other formats become 8-bit
    // RGBA, so an opaque picture gains an alpha channel and deeper colour is reduced.
    if (image.format() == QImage::Format_Grayscale8) {
        rows = image;
        colourType = PNG_COLOR_TYPE_GRAY;
    } else if (image.format() == QImage::Format_Grayscale16) {
        rows = image;
        colourType = PNG_COLOR_TYPE_GRAY;
        depth = 16;
    } else {
        // Qt's fastest way out of premultiplied pixels; libpng reorders the bytes.
        rows = image.convertToFormat(QImage::Format_ARGB32);
        if (rows.isNull())
            return std::nullopt;
        argb32 = true;
    }
    QByteArray out;
    // Only a first guess to save reallocations: 1000 by 1000 ARGB32 pixels are 4000000 bytes and
    // reserve 1001024. The array still grows when the data needs more.
    out.reserve(qsizetype(rows.sizeInBytes() / 4) + 1024);
    if (!encode(rows.constBits(), rows.bytesPerLine(), rows.width(), rows.height(), colourType, depth, argb32, &out))
        return std::nullopt;
    return out;
}

} // namespace PrintExporter

} // namespace brevant
