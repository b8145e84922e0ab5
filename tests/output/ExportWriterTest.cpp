/*
 * Exercises the print exporter end to end: small JSON documents go in, and the finished PNG, JPEG,
 * TIFF, SVG or PDF is opened again and measured. The first two tests check the step that scales a
 * page onto a sheet, without writing a file. The later ones write into a temporary folder and
 * inspect the result with Qt's image reader and command line tools such as pdfinfo, pngcheck and
 * xmllint. Several share one A4 document and a helper that turns a refused export into its
 * message. Tests that expect a finished file create the renderer services first and hold them to
 * their end.
 */
#include "output/DocumentPrint.h"
#include "output/PrintExport.h"

#include "core/BrevantError.h"
#include "output/PrintSupport.h"
#include "render/PageRenderer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

// Markup compared in failures as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace brevant;
using namespace Qt::StringLiterals;
using brevant::testing::tool;
using brevant::testing::ToolRun;

namespace {

// Malformed JSON gives an empty object, not an error, so a typo in one of the literals below shows
// up later as missing keys.
QJsonObject object(const char* json) { return QJsonDocument::fromJson(json).object(); }

// An A4 page in two units per millimetre, red, with a 3 mm bleed, and a blue rectangle
// that covers it exactly.
QJsonObject a4Document()
{
    // 420 ÷ 2 = 210 mm and 594 ÷ 2 = 297 mm. The rectangle hides the page's own fill, so red in an
    // export comes from the bleed; the raster test relies on this.
    return QJsonObject{
        {u"p"_s, object(R"({"kind": "page", "width": 420, "height": 594, "unitsPerMM": 2, "bleed": 6,
                         "fill": "#FF0000", "name": "Cover", "order": 1})")},
        {u"r"_s, object(R"({"kind": "rect", "page": "p", "width": 420, "height": 594, "fill": "#0000FF"})")},
    };
}

// Options not set here keep their defaults; tests switch on bleed, all pages or press themselves.
// An empty paper name gives a sheet of the page's own size.
ExportOptions exportAs(ExportKind kind, const QString& paper = QStringLiteral("A4"), int dpi = 300)
{
    ExportOptions o;
    o.kind = kind;
    o.paper = paper;
    o.dpi = dpi;
    return o;
}

// A file that cannot be opened reads as empty bytes, just like an empty file, so a comparison with
// expected content fails instead.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE needs a function that returns void. When it fails it leaves this helper, not the
// calling test.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes are flushed when the file object closes at the end of the scope, so the caller can
    // read them back at once.
    file.write(bytes);
}

// Returns the message of a BrevantError, or an empty string when the export succeeds. Other
// exceptions pass through to the test.
QString failure(const QJsonObject& document, const ExportOptions& options, const QString& path,
                const QString& page = QStringLiteral("p"))
{
    try {
        PrintExporter::write(document, page, options, path);
    } catch (const BrevantError& error) {
        return error.message();
    }
    return {};
}

// The mask drops the alpha byte, so 0xFFFF0000 and 0x00FF0000 count as the same red. The colour
// itself must match exactly, which suits lossless pictures; the JPEG is checked with limits
// instead.
bool isColour(QRgb pixel, QRgb colour) { return (pixel & 0xFFFFFF) == (colour & 0xFFFFFF); }

QString pdfInfo(const QString& path, const char* field)
{
    const QString info = QString::fromUtf8(tool(QStringLiteral("pdfinfo"), {path}).output);
    // Multiline mode lets ^ and $ match at each line. The class is a plain blank because \s would
    // also take the line break after an empty value and capture the next field. The field name
    // goes in unescaped, so it must hold no pattern characters.
    const QRegularExpression line(QStringLiteral("^%1:[ ]*(.*)$").arg(QLatin1StringView(field)),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(info);
    return m.hasMatch() ? m.captured(1).trimmed() : QStringLiteral("<none>");
}

} // namespace

TEST(FittedDocument, RescalesLengthsRunsAndDashesOnACopy)
{
    // The entries cover one case each: the page to fit, a project, a second page, a node to
    // rescale, a node whose strings cannot be parsed, and a node that already uses the id of the
    // exporter's background.
    const QJsonObject document{
        {u"p"_s, object(R"({"kind": "page", "width": 100, "height": 50, "fill": "#ABCDEF", "bleed": 4})")},
        {u"project"_s, object(R"({"kind": "project", "title": "T"})")},
        {u"other"_s, object(R"({"kind": "page", "width": 10, "height": 10})")},
        {u"n"_s, object(R"({"kind": "text", "page": "q", "x": 10, "y": 5, "width": 20, "height": "wide", "size": 12,
            "textInsetLeft": 2, "textWrapMargin": 1, "rotation": 30, "hidden": true, "strokeDashPattern": "4, 2",
            "textRuns": "[{\"length\": 2, \"style\": {\"size\": 10, \"font\": \"A\"}}, {\"length\": 1}]"})")},
        {u"bad"_s, object(R"({"kind": "text", "page": "p", "textRuns": "not runs", "strokeDashPattern": "none"})")},
        {u"export-paper-background"_s, object(R"({"kind": "ellipse", "page": "p"})")},
    };
    const QJsonObject before = document;
    // 300 × 200 with a pad of 10: the width decides (280 ÷ 100), the page is centred.
    const QJsonObject fitted = PrintExporter::fittedDocument(document, u"p"_s, {300, 200}, 10);
    EXPECT_EQ(document, before);
    // The project and the second page drop out, while n stays although its page is q: nodes are
    // not filtered by page here. QJsonObject keeps its keys sorted, hence the order.
    EXPECT_EQ(fitted.keys(), QStringList({u"bad"_s, u"export-paper-background"_s, u"n"_s, u"p"_s}));
    // The page becomes the whole sheet in white and loses its fill and bleed, which pass to the
    // background rectangle below.
    EXPECT_EQ(fitted.value(u"p"_s).toObject(), object(R"({"kind": "page", "width": 300, "height": 200,
                                                       "fill": "#FFFFFF"})"));
    // The page is 50 × 2.8 = 140 high, which leaves (200 − 140) ÷ 2 = 30 above it. The height
    // alone would have allowed 180 ÷ 50 = 3.6, so the smaller scale wins.
    const double offsetY = (200 - 50 * 2.8) / 2;
    // The background reaches the pad beyond the page on each side: 280 + 20 = 300 wide and 140 +
    // 20 = 160 high, from y = 30 − 10 = 20. Its bleed stays 4, unscaled. It replaces the ellipse
    // that had the same id, and its very low order sorts it before the ordinary nodes.
    QJsonObject paper = object(R"({"kind": "rect", "page": "p", "x": 0, "y": 0, "width": 300, "height": 160,
                                   "fill": "#ABCDEF", "bleed": 4, "order": -1000000})");
    // Set from offsetY because whole objects are compared exactly, without the tolerance of
    // EXPECT_DOUBLE_EQ.
    paper.insert(u"y"_s, offsetY - 10);
    EXPECT_EQ(fitted.value(u"export-paper-background"_s).toObject(), paper);

    const QJsonObject n = fitted.value(u"n"_s).toObject();
    // Positions are scaled and shifted, sizes are only scaled: x = 10 × 2.8 + 10 = 38, y = 5 × 2.8
    // + 30 = 44, width = 20 × 2.8 = 56.
    EXPECT_DOUBLE_EQ(n.value(u"x"_s).toDouble(), 28 + 10);
    EXPECT_DOUBLE_EQ(n.value(u"y"_s).toDouble(), 14 + offsetY);
    EXPECT_DOUBLE_EQ(n.value(u"width"_s).toDouble(), 56);
    EXPECT_EQ(n.value(u"height"_s), QJsonValue(0)); // not a number
    EXPECT_DOUBLE_EQ(n.value(u"size"_s).toDouble(), 12 * 2.8);
    EXPECT_DOUBLE_EQ(n.value(u"textInsetLeft"_s).toDouble(), 2 * 2.8);
    EXPECT_DOUBLE_EQ(n.value(u"textWrapMargin"_s).toDouble(), 2.8);
    // Angles and flags are not lengths, so they must come through untouched.
    EXPECT_EQ(n.value(u"rotation"_s), QJsonValue(30));
    EXPECT_EQ(n.value(u"hidden"_s), QJsonValue(true));
    // The dashes are lengths inside a string: 4 × 2.8 = 11.2 and 2 × 2.8 = 5.6, joined again with
    // a comma and a blank.
    EXPECT_EQ(n.value(u"strokeDashPattern"_s).toString(), QStringLiteral("11.2, 5.6"));
    // The runs are JSON inside a string, so they come back compact and with sorted keys, font
    // before size. The size becomes 10 × 2.8 = 28, the run lengths stay 2 and 1, and a run without
    // a style gains an empty one.
    EXPECT_EQ(n.value(u"textRuns"_s).toString(),
              QStringLiteral(R"([{"length":2,"style":{"font":"A","size":28}},{"length":1,"style":{}}])"));
    // Strings that cannot be read as runs or dashes are kept as they were, neither dropped nor
    // refused.
    const QJsonObject bad = fitted.value(u"bad"_s).toObject();
    EXPECT_EQ(bad.value(u"textRuns"_s).toString(), QStringLiteral("not runs"));
    EXPECT_EQ(bad.value(u"strokeDashPattern"_s).toString(), QStringLiteral("none"));
}

// Both sides must be numbers above zero. Zero, missing, text and negative values are tried in
// turn, as none of them gives a usable scale.
TEST(FittedDocument, RefusesAPageWithoutASize)
{
    for (const char* page :
         {R"({"kind": "page", "width": 0, "height": 10})", R"({"kind": "page", "height": 10})",
          R"({"kind": "page", "width": "ten", "height": 10})", R"({"kind": "page", "width": 10, "height": -5})"}) {
        SCOPED_TRACE(page);
        try {
            PrintExporter::fittedDocument({{u"p"_s, object(page)}}, u"p"_s, {100, 100}, 0);
            // Reached only when no exception came; without it a wrongly accepted page would pass
            // unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const BrevantError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("The page could not be rendered at this size."));
        }
    }
    // An id that is not in the document is no error at this level: the document comes back
    // unchanged. Refusing such an id is left to write, as a later test shows.
    const QJsonObject noPage{{u"n"_s, object(R"({"kind": "rect"})")}};
    EXPECT_EQ(PrintExporter::fittedDocument(noPage, u"p"_s, {100, 100}, 0), noPage);
}

TEST(ExportWriter, RasterOfAnA4PageWithBleed)
{
    // A named object lives until the test ends. An unnamed temporary would be gone before the
    // export runs.
    const brevant::testing::WithRendererServices services;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"page.png"_s);
    ExportOptions options = exportAs(ExportKind::png);
    options.includeBleed = true;
    int reported = 0;
    // The empty braces stand for a stop token that can never be triggered; the callback receives
    // the pages done and the total.
    PrintExporter::write(a4Document(), u"p"_s, options, path, {{}, [&reported](int done, int total) {
                                                                   EXPECT_EQ(total, 1);
                                                                   reported = done;
                                                               }});
    EXPECT_EQ(reported, 1);
    const QImage image(path);
    // With bleed the sheet is 216 × 303 mm: 216 ÷ 25.4 × 300 = 2551.2 and 303 ÷ 25.4 × 300 =
    // 3578.7, rounded. The size is asserted because the pixel positions below depend on it.
    ASSERT_EQ(image.size(), QSize(2551, 3579));
    // The bleed is 3 mm at 300 ppi, 35.43 px: red bleed, then the blue page.
    const int mid = image.height() / 2;
    // Column 35 is left out because the page edge at 35.43 runs through it and mixes both colours.
    // On the right the page ends at 2551 − 35.43 = 2515.57, so column 2514 is still blue.
    EXPECT_TRUE(isColour(image.pixel(0, mid), qRgb(255, 0, 0)));
    EXPECT_TRUE(isColour(image.pixel(34, mid), qRgb(255, 0, 0)));
    EXPECT_TRUE(isColour(image.pixel(36, mid), qRgb(0, 0, 255)));
    EXPECT_TRUE(isColour(image.pixel(2550 - 36, mid), qRgb(0, 0, 255)));
    EXPECT_TRUE(isColour(image.pixel(2550, mid), qRgb(255, 0, 0)));
    // Rounding leaves about a quarter pixel of paper white at the top and bottom.
    EXPECT_FALSE(isColour(image.pixel(1000, 0), qRgb(255, 0, 0)));
    EXPECT_TRUE(isColour(image.pixel(1000, 1), qRgb(255, 0, 0)));

    const ToolRun check = tool(QStringLiteral("pngcheck"), {QStringLiteral("-v"), path});
    EXPECT_EQ(check.code, 0) << check.output.constData();
    // PNG stores its resolution per metre: 300 ÷ 0.0254 = 11811.
    EXPECT_TRUE(check.output.contains("11811x11811 pixels/meter")) << check.output.constData();
}

TEST(ExportWriter, OtherProportionsLeaveTheSheetWhite)
{
    const brevant::testing::WithRendererServices services;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"page.png"_s);
    // A square page on A4 at 72 ppi: 595 × 842 px, the page 595 px square in the middle.
    const QJsonObject document{{u"p"_s, object(R"({"kind": "page", "width": 100, "height": 100, "unitsPerMM": 1,
                                               "fill": "#FF0000"})")}};
    PrintExporter::write(document, u"p"_s, exportAs(ExportKind::png, u"A4"_s, 72), path);
    const QImage image(path);
    // 210 ÷ 25.4 × 72 = 595.3 and 297 ÷ 25.4 × 72 = 841.9. The square starts at row (842 − 595) ÷
    // 2 = 123.5 and ends at 718.5, so rows 5 and 836 are bare sheet and row 421 is page.
    ASSERT_EQ(image.size(), QSize(595, 842));
    EXPECT_TRUE(isColour(image.pixel(297, 5), qRgb(255, 255, 255)));
    EXPECT_TRUE(isColour(image.pixel(297, 836), qRgb(255, 255, 255)));
    EXPECT_TRUE(isColour(image.pixel(297, 421), qRgb(255, 0, 0)));
    EXPECT_TRUE(isColour(image.pixel(1, 421), qRgb(255, 0, 0)));
}

TEST(ExportWriter, JpegAndTiffCarryTheirResolution)
{
    const brevant::testing::WithRendererServices services;
    QTemporaryDir dir;
    // A 20 mm page on its own size: 236 px at 300 ppi. A page without fill lies on the
    // white of the sheet.
    const QJsonObject document{
        {u"p"_s, object(R"({"kind": "page", "width": 40, "height": 40, "unitsPerMM": 2, "fillEnabled": false})")},
        {u"r"_s, object(R"({"kind": "rect", "page": "p", "width": 20, "height": 40, "fill": "#0000FF"})")}};
    const QString jpeg = dir.filePath(u"page.jpg"_s), tiff = dir.filePath(u"page.tiff"_s);
    PrintExporter::write(document, u"p"_s, exportAs(ExportKind::jpeg, {}), jpeg);
    PrintExporter::write(document, u"p"_s, exportAs(ExportKind::tiff, {}), tiff);

    const ToolRun identify =
        tool(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%x %y %U"), jpeg});
    EXPECT_EQ(identify.output, QByteArray("300 300 PixelsPerInch"));
    const QImage photo(jpeg);
    ASSERT_EQ(photo.size(), QSize(236, 236));
    // JPEG is lossy, so the red channel is held to limits, near 255 on white and near 0 on blue.
    // The rectangle covers 20 of 40 units, up to column 118, so x = 50 is blue and x = 200 is
    // sheet.
    EXPECT_GT(qRed(photo.pixel(200, 100)), 245);
    EXPECT_LT(qRed(photo.pixel(50, 100)), 10);

    const ToolRun info = tool(QStringLiteral("tiffinfo"), {tiff});
    EXPECT_TRUE(info.output.contains("Resolution: 300, 300 pixels/inch")) << info.output.constData();
    EXPECT_TRUE(info.output.contains("Compression Scheme: LZW")) << info.output.constData();
    const QImage scan(tiff);
    ASSERT_EQ(scan.size(), QSize(236, 236));
    // LZW loses nothing, so the TIFF must match exactly, and the alpha of 255 shows that the white
    // sheet is opaque.
    EXPECT_EQ(scan.pixel(200, 100), qRgba(255, 255, 255, 255));
    EXPECT_EQ(scan.pixel(50, 100), qRgba(0, 0, 255, 255));
}

TEST(ExportWriter, SvgOfAnA4Page)
{
    const brevant::testing::WithRendererServices services;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"page.svg"_s);
    PrintExporter::write(a4Document(), u"p"_s, exportAs(ExportKind::svg), path);
    const QByteArray svg = readAll(path);
    // The size is in millimetres and the viewBox in page units, so 420 units span 210 mm. The
    // white sheet comes first and lies beneath the rest.
    EXPECT_TRUE(svg.startsWith(R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                               R"(width="210.0mm" height="297.0mm" viewBox="0 0 420.0 594.0">)"
                               R"(<rect width="420.0" height="594.0" fill="#FFFFFF"/>)"))
        << svg.left(300).constData();
    EXPECT_EQ(tool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path}).code, 0);

    // With a shadow the page is composed: 840 × 1188 px for the 420 × 594 units.
    QJsonObject shaded = a4Document();
    // value() returns a copy, so the changed rectangle has to be inserted again to take effect.
    QJsonObject rect = shaded.value(u"r"_s).toObject();
    rect.insert(u"shadowOpacity"_s, 0.4);
    shaded.insert(u"r"_s, rect);
    // Plain options despite the name: the bleed is switched on only for the last export of this
    // test.
    ExportOptions bleed = exportAs(ExportKind::svg);
    PrintExporter::write(shaded, u"p"_s, bleed, path);
    static const QRegularExpression proof(QStringLiteral(R"re(href="data:image/png;base64,([^"]+)")re"));
    const QRegularExpressionMatch m = proof.match(QString::fromLatin1(readAll(path)));
    ASSERT_TRUE(m.hasMatch());
    // Decoding the embedded PNG gives its true size: two pixels per unit, 420 × 2 = 840 and 594 ×
    // 2 = 1188.
    EXPECT_EQ(QImage::fromData(QByteArray::fromBase64(m.captured(1).toLatin1()), "PNG").size(), QSize(840, 1188));
    EXPECT_EQ(tool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path}).code, 0);

    // A page without a fill of its own lies white on the sheet, as it is drawn.
    PrintExporter::write(QJsonObject{{u"p"_s, object(R"({"kind": "page", "width": 420, "height": 594})")}}, u"p"_s,
                         exportAs(ExportKind::svg), path);
    // The page fills the sheet, so there is no shift, and the rotation centre is half the size,
    // 210 and 297.
    EXPECT_TRUE(readAll(path).contains(R"(<g id="export-paper-background" aria-label="" )"
                                       R"~(transform="translate(0.0 0.0) rotate(0.0 210.0 297.0)" opacity="1.0">)~"
                                       R"(<rect width="420.0" height="594.0" rx="0.0" fill="#FFFFFF"/></g>)"))
        << readAll(path).constData();

    // The bleed grows the sheet: 216 × 303 mm in 432 × 606 units.
    bleed.includeBleed = true;
    // A bleed of 6 units on both sides makes 420 + 12 = 432 and 594 + 12 = 606 units, at two units
    // per millimetre.
    PrintExporter::write(a4Document(), u"p"_s, bleed, path);
    EXPECT_TRUE(readAll(path).startsWith(R"(<svg xmlns="http://www.w3.org/2000/svg" )"
                                         R"(xmlns:xlink="http://www.w3.org/1999/xlink" width="216.0mm" )"
                                         R"(height="303.0mm" viewBox="0 0 432.0 606.0">)"));
}

TEST(ExportWriter, RasterArchivesBlockTheExportsTheyAppearIn)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"page.svg"_s);
    const QString message = QStringLiteral("Use Share → Export to prepare the original Rastrel image tiles.");
    // Page p is the one exported. An image on q counts only with allPages, and there one without a
    // page blocks too. A hidden or deleted image or an empty rastrel value does not block, even
    // with allPages; hidden may be the number 1.
    const struct {
        const char* node;
        bool allPages;
        bool blocks;
    } cases[] = {
        {R"({"kind": "image", "page": "p", "rastrel": "{}"})", false, true},
        {R"({"kind": "image", "page": "q", "rastrel": "{}"})", false, false},
        {R"({"kind": "image", "page": "q", "rastrel": "{}"})", true, true},
        {R"({"kind": "image", "rastrel": "{}"})", true, true},
        {R"({"kind": "image", "page": "p", "rastrel": "{}", "hidden": 1})", true, false},
        {R"({"kind": "image", "page": "p", "rastrel": "{}", "deleted": true})", true, false},
        {R"({"kind": "image", "page": "p", "rastrel": ""})", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        QJsonObject document = a4Document();
        document.insert(u"q"_s, object(R"({"kind": "page", "width": 10, "height": 10, "order": 2})"));
        document.insert(u"i"_s, object(c.node));
        for (ExportKind kind : {ExportKind::svg, ExportKind::pdf}) {
            ExportOptions options = exportAs(kind);
            options.allPages = c.allPages;
            // Cases that do not block only need another outcome, success or a different error, so
            // they do not prove that a file was written.
            const QString got = failure(document, options, path);
            if (c.blocks)
                EXPECT_EQ(got, message);
            else
                EXPECT_NE(got, message);
        }
    }
}

TEST(ExportWriter, PdfPagesTitlesAndFinishing)
{
    const brevant::testing::WithRendererServices services;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"doc.pdf"_s);
    QJsonObject document = a4Document();
    document.insert(u"q"_s, object(R"({"kind": "page", "width": 420, "height": 594, "unitsPerMM": 2, "order": 2})"));
    // The deleted page has the lowest order and would come first if it counted. The page counts of
    // 1 and 2 below show that it is skipped.
    document.insert(u"gone"_s, object(R"({"kind": "page", "width": 420, "height": 594, "deleted": true, "order": 0})"));

    PrintExporter::write(document, u"p"_s, exportAs(ExportKind::pdf), path);
    brevant::testing::checkedPdf(path, readAll(path));
    EXPECT_TRUE(readAll(path).contains("/ID")); // finished without press
    EXPECT_EQ(pdfInfo(path, "Pages"), QStringLiteral("1"));
    EXPECT_EQ(pdfInfo(path, "Title"), QStringLiteral("Cover"));

    ExportOptions all = exportAs(ExportKind::pdf);
    all.allPages = true;
    QList<std::pair<int, int>> progress;
    // With allPages the page passed in does not narrow the export: q is named, yet both pages come
    // out, with a report after each.
    PrintExporter::write(document, u"q"_s, all, path, {{}, [&progress](int done, int total) {
                                                           progress.append({done, total});
                                                       }});
    EXPECT_EQ(pdfInfo(path, "Pages"), QStringLiteral("2"));
    EXPECT_EQ(progress, (QList<std::pair<int, int>>{{1, 2}, {2, 2}}));

    // An empty pageName removes the name, any other leaves "Cover" from the shared document. Once
    // a project exists its title decides, even when it is missing, and the page name is no
    // fallback. With neither, the title is "Artwork".
    const struct {
        const char* name;
        QJsonObject project;
        QString pageName;
        QString title;
    } titles[] = {
        {"named page", {}, u"Cover"_s, u"Cover"_s},
        {"unnamed page", {}, {}, u"Artwork"_s},
        {"project without title", object(R"({"kind": "project"})"), u"Cover"_s, u""_s},
        {"project title", object(R"({"kind": "project", "title": "Spring"})"), u"Cover"_s, u"Spring"_s},
    };
    for (const auto& t : titles) {
        SCOPED_TRACE(t.name);
        QJsonObject titled = a4Document();
        QJsonObject page = titled.value(u"p"_s).toObject();
        if (t.pageName.isEmpty())
            page.remove(u"name"_s);
        titled.insert(u"p"_s, page);
        if (!t.project.isEmpty())
            titled.insert(u"project"_s, t.project);
        PrintExporter::write(titled, u"p"_s, exportAs(ExportKind::pdf), path);
        const QString shown = pdfInfo(path, "Title");
        // An empty title may be printed as a blank field or left out by pdfinfo, so both are
        // accepted.
        if (t.title.isEmpty())
            EXPECT_TRUE(shown.isEmpty() || shown == QStringLiteral("<none>")) << shown.toStdString();
        else
            EXPECT_EQ(shown, t.title);
    }

    // A deleted page and an unknown id are refused with the same message.
    EXPECT_EQ(failure(document, exportAs(ExportKind::pdf), path, u"gone"_s),
              QStringLiteral("Select a page to export."));
    EXPECT_EQ(failure(document, exportAs(ExportKind::png), path, u"missing"_s),
              QStringLiteral("Select a page to export."));
}

TEST(ExportWriter, FailedAndStoppedExportsLeaveTheFileAlone)
{
    const brevant::testing::WithRendererServices services;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"doc.pdf"_s);
    const QByteArray before("an earlier export\n");
    // The old content shows whether a failed export touched its destination. The same path serves
    // the other kinds too, since the format follows the options and not the file name.
    writeAll(path, before);

    QJsonObject blocked = a4Document();
    blocked.insert(u"i"_s, object(R"({"kind": "image", "page": "p", "rastrel": "{}"})"));
    for (ExportKind kind : {ExportKind::pdf, ExportKind::png, ExportKind::svg})
        EXPECT_FALSE(failure(blocked, exportAs(kind), path).isEmpty());
    ExportOptions press = exportAs(ExportKind::pdf);
    press.press = true;
    EXPECT_EQ(failure(a4Document(), press, path), QStringLiteral("Choose your printer’s CMYK ICC profile."));
    EXPECT_EQ(failure(a4Document(), exportAs(ExportKind::png, u"A4"_s, 601), path).left(20),
              QStringLiteral("This size exceeds th"));
    // One check covers the five refusals above: three blocked kinds, the missing press profile and
    // the excessive resolution.
    EXPECT_EQ(readAll(path), before);

    // Stopped before it starts, and after the first of two pages.
    QJsonObject two = a4Document();
    two.insert(u"q"_s, object(R"({"kind": "page", "width": 420, "height": 594, "unitsPerMM": 2, "order": 2})"));
    ExportOptions all = exportAs(ExportKind::pdf);
    all.allPages = true;
    for (ExportKind kind : {ExportKind::pdf, ExportKind::png, ExportKind::svg}) {
        // A stop source cannot be reset once it is triggered, so each kind gets a new one.
        std::stop_source stopped;
        stopped.request_stop();
        EXPECT_THROW(PrintExporter::write(two, u"p"_s, exportAs(kind), path, {stopped.get_token(), {}}),
                     PrintCancelled);
    }
    // The progress callback asks for the stop after page one of two, so the exporter has to look
    // at the token again before it replaces the file.
    std::stop_source stop;
    EXPECT_THROW(
        PrintExporter::write(two, u"p"_s, all, path, {stop.get_token(), [&stop](int, int) { stop.request_stop(); }}),
        PrintCancelled);
    EXPECT_EQ(readAll(path), before);
    // The listing also shows that no partial or temporary file stays behind in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({u"doc.pdf"_s}));

    // A destination that cannot be written is reported.
    EXPECT_TRUE(failure(a4Document(), exportAs(ExportKind::svg), dir.filePath(u"missing/folder/page.svg"_s))
                    .startsWith(QStringLiteral("The export couldn’t be saved: ")));
}

// Colour emoji show in every export as in the PDF that poppler draws, and on the canvas
// (the page renderer's composition), in a free line and in paragraph text; the PDF gives
// their characters back.
TEST(ExportWriter, ColourEmojiShowInEveryExport)
{
    if (!QFile::exists(u"/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"_s))
        GTEST_SKIP() << "missing Noto Color Emoji (scripts/setup installs it)";
    const brevant::testing::WithRendererServices services;
    QTemporaryDir dir;
    // Pixels of strong colour: the text itself is a dark grey green.
    const auto coloured = [](const QImage& picture) {
        // One common format makes the counts comparable between pictures from different files and
        // from the canvas.
        const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
        int count = 0;
        for (int y = 0; y < rgb.height(); ++y)
            for (int x = 0; x < rgb.width(); ++x) {
                const QRgb p = rgb.pixel(x, y);
                // The text colour #203B30 has a spread of 59 − 32 = 27, and white or grey has 0,
                // so both stay under 80. The comparison is evaluated before +=, so a pixel adds 0
                // or 1.
                count += std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)}) > 80;
            }
        return count;
    };
    const QString typed = u"Go \U0001F680 now \U0001F600"_s;
    for (const bool paragraph : {false, true}) {
        SCOPED_TRACE(paragraph ? "paragraph" : "free line");
        QJsonObject node = object(R"({"kind": "text", "page": "p", "font": "DM Sans", "size": 24, "x": 6, "y": 6,
                                   "width": 200, "height": 40, "fill": "#203B30"})");
        node.insert(u"text"_s, typed);
        if (paragraph)
            node.insert(u"textLayout"_s, u"paragraph"_s);
        const QJsonObject document{
            {u"p"_s, object(R"({"kind": "page", "width": 220, "height": 60, "unitsPerMM": 2, "name": "Cover"})")},
            {u"t"_s, node}};
        const QString pdf = dir.filePath(u"emoji.pdf"_s);
        // The empty paper name keeps the sheet at the page's 110 × 30 mm in each format, so the
        // counts refer to the same area.
        PrintExporter::write(document, u"p"_s, exportAs(ExportKind::pdf, {}), pdf);
        const ToolRun text = tool(u"pdftotext"_s, {u"-enc"_s, u"UTF-8"_s, pdf, u"-"_s});
        EXPECT_EQ(QString::fromUtf8(text.output).trimmed().toStdString(), typed.toStdString());
        // With -singlefile pdftoppm adds no page number, which gives the name poppler.png read
        // below. The 300 ppi match the default of exportAs.
        ASSERT_EQ(
            tool(u"pdftoppm"_s, {u"-png"_s, u"-r"_s, u"300"_s, u"-singlefile"_s, pdf, dir.filePath(u"poppler"_s)}).code,
            0);
        const int expected = coloured(QImage(dir.filePath(u"poppler.png"_s)));
        // The reference must itself show the emoji in colour; otherwise the ranges below would
        // compare next to nothing.
        ASSERT_GT(expected, 1000);
        for (const auto& [kind, name] :
             {std::pair{ExportKind::png, "emoji.png"}, std::pair{ExportKind::jpeg, "emoji.jpg"},
              std::pair{ExportKind::tiff, "emoji.tiff"}}) {
            const QString path = dir.filePath(QString::fromLatin1(name));
            PrintExporter::write(document, u"p"_s, exportAs(kind, {}), path);
            const int count = coloured(QImage(path));
            // Renderers smooth edges differently, so a fifth either way is allowed: with 2000
            // expected, 1601 to 2399 pass.
            EXPECT_GT(count, expected * 8 / 10) << name;
            EXPECT_LT(count, expected * 12 / 10) << name;
        }
        PageRenderer canvas(true);
        // 300 ÷ 25.4 ÷ 2 = 5.91 px per unit, the same resolution as the exported pictures.
        const std::optional<RenderImage> shown = canvas.composition(document, u"p"_s, 300 / 25.4 / 2, false);
        ASSERT_TRUE(shown);
        const int onCanvas = coloured(shown->toImage(shown->extent()));
        EXPECT_GT(onCanvas, expected * 8 / 10);
        EXPECT_LT(onCanvas, expected * 12 / 10);
    }
}
