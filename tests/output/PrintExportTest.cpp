/*
 * Checks the arithmetic and decisions around exporting a page: its size in pixels, which settings
 * are refused, how kinds and papers are named, which nodes cannot stay vectors, and what a PNG
 * contains. Most tests run a table of cases through one call and print the case's label or node on
 * failure, so a new rule usually needs only a new row. Pages and nodes are plain JSON objects
 * built by small helpers, without a full document. The PNG test also runs the external program
 * pngcheck.
 */
#include "output/PrintExport.h"
#include "output/SVGExport.h"

#include "pdf/PdfSupport.h"
#include "core/BrevantError.h"

#include <QImage>
#include <QJsonDocument>
#include <QLocale>
#include <QTemporaryDir>
#include <QtMath>

#include <gtest/gtest.h>

using namespace brevant;
using brevant::testing::tool;

namespace {

// Invalid JSON gives an empty object rather than an error, so a literal has to be well formed for
// its case to test what it says.
QJsonObject object(const char* json) { return QJsonDocument::fromJson(json).object(); }

// Page "width"/"height" in document units of 2 per millimetre, or in pixels at 96 dpi
// for a page without a paper format.
QJsonObject mmPage(double width, double height, double bleed = 0)
{
    // For example, 210 × 297 mm with 3 mm bleed becomes 420 × 594 units with a bleed of 6.
    return QJsonObject{{QStringLiteral("width"), width * 2},
                       {QStringLiteral("height"), height * 2},
                       {QStringLiteral("unitsPerMM"), 2},
                       {QStringLiteral("bleed"), bleed * 2}};
}
// At 96 dpi one unit is one pixel, so tests can state pixel sizes directly as page sizes.
QJsonObject pxPage(double width, double height)
{
    return QJsonObject{{QStringLiteral("width"), width}, {QStringLiteral("height"), height}};
}

ExportOptions options(const QString& paper, int dpi, ExportKind kind = ExportKind::png)
{
    ExportOptions o;
    o.paper = paper;
    o.dpi = dpi;
    o.kind = kind;
    return o;
}

// Compared as a whole, so a change of wording in the exporter must be made here as well.
const QString kRasterLimit = QStringLiteral(
    "This size exceeds the current raster export limit. Choose a lower resolution, or SVG for vector artwork.");

// Turns validate()'s exception into a value the tables can compare: the message if it refuses, an
// empty string if it accepts. Exceptions other than BrevantError pass through and fail the test.
QString refusal(const ExportOptions& o, const QJsonObject& page)
{
    try {
        o.validate(page);
    } catch (const BrevantError& error) {
        return error.message();
    }
    return {};
}

} // namespace

TEST(ExportOptions, PixelSizes)
{
    struct Case {
        const char* what;
        ExportOptions options;
        QJsonObject page;
        ExportPixels pixels;
    };
    ExportOptions landscape = options(QStringLiteral("A4"), 300);
    landscape.landscape = true;
    // Bleed is added on both sides: 3 mm turns 210 × 297 into 216 × 303 mm, which is 2551 × 3579
    // pixels at 300 dpi.
    ExportOptions bleed = options(QString(), 300);
    bleed.includeBleed = true;
    // Used with a page that has no bleed, so the landscape flag is the only thing that could
    // change the result.
    ExportOptions bleedLandscapeOwnSize = bleed;
    bleedLandscapeOwnSize.landscape = true;
    // A paper name has to match a preset exactly, including its case; "letter" does not, and the
    // page's own size is used instead. With neither a preset nor a page size the result is 0 × 0.
    const Case cases[] = {
        {"A4 at 300 dpi", options(QStringLiteral("A4"), 300), mmPage(10, 10), {2480, 3508}},
        {"A4 landscape", landscape, mmPage(10, 10), {3508, 2480}},
        {"own size", options(QString(), 300), mmPage(210, 297), {2480, 3508}},
        {"3 mm bleed grows by 6 mm", bleed, mmPage(210, 297, 3), {2551, 3579}},
        {"negative bleed adds nothing", bleed, mmPage(210, 297, -3), {2480, 3508}},
        {"bleed without asking for it", options(QString(), 300), mmPage(210, 297, 3), {2480, 3508}},
        {"landscape has no effect on the own size", bleedLandscapeOwnSize, mmPage(210, 297), {2480, 3508}},
        {"lower-case letter is the page size", options(QStringLiteral("letter"), 96), pxPage(100, 50), {100, 50}},
        {"Letter", options(QStringLiteral("Letter"), 100), pxPage(1, 1), {850, 1100}},
        {"no size", options(QStringLiteral("none"), 300), QJsonObject{}, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.options.pixels(c.page), c.pixels) << c.what;
    // The size comes from the A4 paper turned on its side, so the 1 mm page plays no part.
    const QSizeF sheet = landscape.millimetres(mmPage(1, 1, 5));
    EXPECT_EQ(sheet, QSizeF(297, 210)) << "millimetres never include bleed";
}

// For raster output the cases fix three limits: 72 to 600 dpi inclusive, at most 16,000 pixels on
// a side, and an area below 100,000,000 pixels. Each side of a limit has its own row.
TEST(ExportOptions, Validation)
{
    struct Case {
        const char* what;
        ExportOptions options;
        QJsonObject page;
        bool refused;
    };
    // 10 dpi would break the raster limits, so this also shows that a PDF gets as far as the
    // question about its profile.
    ExportOptions press = options(QStringLiteral("A4"), 10, ExportKind::pdf);
    press.press = true;
    // Assigning a profile without bytes still counts as having chosen one; only an unset profile
    // is refused.
    ExportOptions pressEmptyProfile = press;
    pressEmptyProfile.profile = QByteArray();
    // The press flag alone does not call for a profile; it does so only together with the PDF
    // kind.
    ExportOptions pressPng = options(QStringLiteral("A4"), 300);
    pressPng.press = true;
    const QJsonObject a4 = mmPage(210, 297);
    // The pixel cases use 96 dpi so that page units equal pixels. 16,000 × 100 is only 1.6 million
    // pixels, so those rows test the side limit alone, while 10,000 × 10,000 = 100,000,000 and
    // 10,000 × 9,999 = 99,990,000 test the area.
    const Case cases[] = {
        {"dpi 71", options(QStringLiteral("A4"), 71), a4, true},
        {"dpi 72", options(QStringLiteral("A4"), 72), a4, false},
        {"dpi 600", options(QStringLiteral("A4"), 600), a4, false},
        {"dpi 601", options(QStringLiteral("A4"), 601), a4, true},
        {"16,000 px", options(QString(), 96), pxPage(16000, 100), false},
        {"16,001 px", options(QString(), 96), pxPage(100, 16001), true},
        {"10,000 squared", options(QString(), 96), pxPage(10000, 10000), true},
        {"10,000 × 9,999", options(QString(), 96), pxPage(10000, 9999), false},
        {"zero width", options(QStringLiteral("unknown"), 300), pxPage(0, 100), true},
        {"JPEG too", options(QString(), 96, ExportKind::jpeg), pxPage(100, 16001), true},
        {"a PDF is not held to raster limits", options(QStringLiteral("A0"), 10000, ExportKind::pdf), a4, false},
        {"every kind but PDF has the raster limits", options(QStringLiteral("A0"), 5, ExportKind::svg), a4, true},
        {"press PNG asks for no profile", pressPng, a4, false},
        {"press PDF with an empty profile", pressEmptyProfile, a4, false},
    };
    for (const Case& c : cases) {
        const QString message = refusal(c.options, c.page);
        EXPECT_EQ(message, c.refused ? kRasterLimit : QString()) << c.what;
    }
    // Kept out of the table because its message is not the raster one.
    EXPECT_EQ(refusal(press, a4), QStringLiteral("Choose your printer’s CMYK ICC profile."));
}

TEST(ExportOptions, KindsAndLabels)
{
    // Both lists follow the order of ExportKinds::all(), since the loop matches them by index.
    const QStringList raw{QStringLiteral("PDF"), QStringLiteral("PNG"), QStringLiteral("JPEG"), QStringLiteral("TIFF"),
                          QStringLiteral("SVG")};
    const QStringList extensions{QStringLiteral("pdf"), QStringLiteral("png"), QStringLiteral("jpg"),
                                 QStringLiteral("tiff"), QStringLiteral("svg")};
    // Stops the test here on a wrong count, before the loop indexes five entries.
    ASSERT_EQ(ExportKinds::all().size(), 5);
    for (int i = 0; i < 5; ++i) {
        const ExportKind kind = ExportKinds::all()[i];
        EXPECT_EQ(ExportKinds::rawValue(kind), raw[i]);
        EXPECT_EQ(ExportKinds::fileExtension(kind), extensions[i]);
        EXPECT_EQ(ExportKinds::fromRawValue(raw[i]), kind);
    }
    // Raw values are matched by case, and a file extension is no substitute: "JPEG" is the raw
    // value although its files end in "jpg".
    EXPECT_FALSE(ExportKinds::fromRawValue(QStringLiteral("pdf")));
    EXPECT_FALSE(ExportKinds::fromRawValue(QStringLiteral("JPG")));

    // A default-constructed QLocale takes the current default, which is put back at the end so
    // that later tests do not run in German.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(PaperPreset::find(QStringLiteral("A4"))->label(), QStringLiteral("A4 · 210 × 297 mm"));
    EXPECT_EQ(PaperPreset::find(QStringLiteral("Letter"))->label(), QStringLiteral("Letter · 215.9 × 279.4 mm"));
    // Labels follow the default locale at the time of the call: a decimal comma here, but no
    // grouping, so 1189 is not written as 1.189.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(PaperPreset::find(QStringLiteral("Legal"))->label(), QStringLiteral("Legal · 215,9 × 355,6 mm"));
    EXPECT_EQ(PaperPreset::find(QStringLiteral("A0"))->label(), QStringLiteral("A0 · 841 × 1189 mm"));
    QLocale::setDefault(before);
}

TEST(SVGExporter, RasterTest)
{
    struct Case {
        const char* node;
        bool raster;
    };
    // The cases show several kinds of rule. Blur and similar effects count only above 0, posterize
    // only from 2. Exposure, brightness, temperature and tint count at any value but 0, contrast
    // and saturation at any value but 1. A mask counts unless it is a vector mask. A value of the
    // wrong type, such as "4", true or null, is treated as if it were absent.
    const Case cases[] = {
        {R"({})", false},
        {R"({"kind": "rect", "fill": "#FF0000", "opacity": 0.5, "gradientType": "none", "blendMode": "normal"})",
         false},
        {R"({"psdSatin": 0.1})", true},
        {R"({"psdSatin": true})", false},
        {R"({"maskID": "m"})", true},
        {R"({"maskID": "m", "vectorMask": true})", false},
        {R"({"maskID": ""})", false},
        {R"({"pixelate": 1})", true},
        {R"({"pixelate": "4"})", false},
        {R"({"sepia": 0.2})", true},
        {R"({"posterize": 1.9})", false},
        {R"({"posterize": 2})", true},
        {R"({"kind": "adjustment"})", true},
        {R"({"gradientType": "linear"})", true},
        {R"({"gradientType": 3})", false},
        {R"({"maskType": "image"})", true},
        {R"({"blendMode": "multiply"})", true},
        {R"({"shadowOpacity": 0.4})", true},
        {R"({"blur": 2})", true},
        {R"({"blur": -2})", false},
        {R"({"exposure": -0.5})", true},
        {R"({"brightness": 0.1})", true},
        {R"({"temperature": 1})", true},
        {R"({"tint": -1})", true},
        {R"({"tint": false})", false},
        {R"({"contrast": 1})", false},
        {R"({"contrast": 0})", true},
        {R"({"saturation": 1.5})", true},
        {R"({"saturation": null})", false},
        {R"({"vignette": 0.3})", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SVGExporter::needsRaster(object(c.node)), c.raster) << c.node;

    // NaN differs from 0 and 1 but is never above 0.
    const double nan = qQNaN();
    // Built directly instead of through object(), because JSON text has no way to write NaN.
    EXPECT_TRUE(SVGExporter::needsRaster(QJsonObject{{QStringLiteral("exposure"), nan}}));
    EXPECT_TRUE(SVGExporter::needsRaster(QJsonObject{{QStringLiteral("contrast"), nan}}));
    EXPECT_FALSE(SVGExporter::needsRaster(QJsonObject{{QStringLiteral("blur"), nan}}));
    EXPECT_FALSE(SVGExporter::needsRaster(QJsonObject{{QStringLiteral("posterize"), nan}}));
}

namespace {

// Colour, grey and partly transparent pixels, premultiplied as the renderer makes them.
QImage sample(QImage::Format format)
{
    // Seven pixels of 8-bit grey fill only 7 of the 8 bytes of a QImage row, so the encoder also
    // meets row padding. Alpha runs from 0 at the first pixel to 230 at the last.
    QImage image(7, 5, format);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor(x * 37 % 256, y * 61 % 256, (x * y * 13) % 256, (x + y) * 23 % 256));
    return image;
}

} // namespace

TEST(PrintExporter, PngHoldsOnlyItsPixels)
{
    QTemporaryDir folder;
    struct Case {
        const char* what;
        QImage image;
        // Both the source and the decoded image are converted to this before comparing, as the PNG
        // reader may pick a different in-memory format.
        QImage::Format decoded;
    };
    const Case cases[] = {
        {"premultiplied colour", sample(QImage::Format_ARGB32_Premultiplied), QImage::Format_ARGB32},
        {"straight colour", sample(QImage::Format_RGBA8888), QImage::Format_ARGB32},
        {"grey", sample(QImage::Format_ARGB32).convertToFormat(QImage::Format_Grayscale8), QImage::Format_Grayscale8},
        {"16-bit grey", sample(QImage::Format_ARGB32).convertToFormat(QImage::Format_Grayscale16),
         QImage::Format_Grayscale16},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::optional<QByteArray> png = PrintExporter::pngData(c.image);
        ASSERT_TRUE(png) << c.what;
        ASSERT_TRUE(png->startsWith("\x89PNG\r\n\x1a\n")) << c.what;
        const QString path = folder.filePath(QStringLiteral("%1.png").arg(n++));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*png);
        // Closing flushes the data, which pngcheck then reads from disk.
        file.close();
        const auto check = tool(QStringLiteral("pngcheck"), {QStringLiteral("-v"), path});
        EXPECT_EQ(check.code, 0) << c.what << check.output.constData();
        QStringList chunks;
        // With -v pngcheck prints a line for each chunk, such as "chunk IHDR at offset …", whose
        // second word is the type.
        for (const QByteArray& line : check.output.split('\n'))
            if (line.trimmed().startsWith("chunk "))
                chunks.append(QString::fromLatin1(line.trimmed().split(' ').value(1)));
        // Pixel data may be split over several IDAT chunks. Only the first of each type is kept,
        // in order, so any extra type, such as one for text or resolution, fails the comparison.
        chunks.removeDuplicates();
        EXPECT_EQ(chunks, (QStringList{QStringLiteral("IHDR"), QStringLiteral("IDAT"), QStringLiteral("IEND")}))
            << c.what;

        QImage decoded = QImage::fromData(*png, "PNG");
        ASSERT_EQ(decoded.size(), c.image.size()) << c.what;
        decoded = decoded.convertToFormat(c.decoded);
        EXPECT_EQ(decoded, c.image.convertToFormat(c.decoded)) << c.what;
    }
    EXPECT_FALSE(PrintExporter::pngData(QImage()));
}
