#include "output/DocumentPrint.h"

#include "output/PrintSupport.h"
#include "core/BrevantError.h"
#include "output/PrintExport.h"
#include "render/PageRenderer.h"
#include "render/StressDocuments.h"
#include "text/RendererServices.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brevant;
using brevant::testing::tool;

namespace {

QJsonObject object(const char* json) { return QJsonDocument::fromJson(json).object(); }

QJsonObject with(QJsonObject document, const QString& id, const char* json)
{
    QJsonObject node = document.value(id).toObject();
    const QJsonObject changes = object(json);
    for (auto it = changes.begin(); it != changes.end(); ++it)
        node.insert(it.key(), it.value());
    document.insert(id, node);
    return document;
}

// An A4 page at 2 units per millimetre with 3 mm of bleed, a red square in its top-left
// quarter and a blue bar along its bottom.
const char* kA4 = R"({
  "p": {"kind": "page", "name": "Cover", "width": 420, "height": 594, "unitsPerMM": 2, "bleed": 6,
        "fill": "#FFEE00", "order": 0},
  "r": {"kind": "rect", "name": "Square", "page": "p", "x": 20, "y": 20, "width": 180, "height": 180,
        "fill": "#FF0000", "order": 1},
  "b": {"kind": "rect", "name": "Bar", "page": "p", "x": 0, "y": 500, "width": 420, "height": 94,
        "fill": "#0000FF", "order": 2}
})";

class DocumentPrint : public ::testing::Test {
protected:
    // The PDF written to a file that qpdf accepts.
    QString written(const QByteArray& pdf, const QString& name = QStringLiteral("print"))
    {
        return brevant::testing::checkedPdf(m_folder.filePath(name + QStringLiteral(".pdf")), pdf);
    }
    QString info(const QString& path) { return QString::fromUtf8(tool(QStringLiteral("pdfinfo"), {path}).output); }
    // Page `page` (from 1) at `dpi` by poppler.
    QImage page(const QString& path, int page, int dpi)
    {
        const QString base = m_folder.filePath(QStringLiteral("page%1").arg(page));
        const auto run =
            tool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi),
                                              QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                              QString::number(page), QStringLiteral("-singlefile"), path, base});
        EXPECT_EQ(run.code, 0);
        return QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
    }

    brevant::testing::WithRendererServices m_services;
    QTemporaryDir m_folder;
};

QString failure(const QJsonObject& document, const std::optional<ExportOptions>& options = std::nullopt,
                const std::optional<QString>& only = std::nullopt)
{
    try {
        ArtworkPrintPDF::make(document, QStringLiteral("T"), options, only);
    } catch (const BrevantError& error) {
        return error.message();
    }
    return {};
}

QSizeF mediaBox(const QString& pdfinfo)
{
    static const QRegularExpression size(QStringLiteral(R"(size:\s+([0-9.]+) x ([0-9.]+) pts)"));
    const auto match = size.match(pdfinfo);
    return match.hasMatch() ? QSizeF(match.captured(1).toDouble(), match.captured(2).toDouble()) : QSizeF();
}

// The mean difference per channel (0 to 255) of two pictures of the same size.
double meanDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += (std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col]))
                    + std::abs(qBlue(p[col]) - qBlue(q[col])))
                   / 3.0;
    }
    return sum / (double(x.width()) * x.height());
}

} // namespace

TEST(ArtworkPrintPDF, PagesComeByOrderThenId)
{
    const QJsonObject document = object(R"({
      "b": {"kind": "page", "order": 2}, "a": {"kind": "page", "order": 1},
      "d": {"kind": "page", "order": 1}, "c": {"kind": "page", "order": "5"},
      "e": {"kind": "page", "deleted": true}, "f": {"kind": "page", "deleted": "yes", "order": 9},
      "g": {"kind": "rect", "order": -1}, "h": {"kind": 3}
    })");
    QStringList ids;
    for (const auto& page : ArtworkPrintPDF::pages(document))
        ids.append(page.id);
    EXPECT_EQ(ids, (QStringList{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("d"), QStringLiteral("b"),
                                QStringLiteral("f")}));
    EXPECT_EQ(ArtworkPrintPDF::pages(document, QStringLiteral("d")).size(), 1);
    EXPECT_TRUE(ArtworkPrintPDF::pages(document, QStringLiteral("e")).isEmpty());
}

TEST_F(DocumentPrint, APrintedPageIsItsOwnSizeAndLooksAsRendered)
{
    QJsonObject document = object(kA4);
    document.insert(QStringLiteral("q"), object(R"({"kind": "page", "name": "Back", "width": 300, "height": 200,
                                                    "unitsPerMM": 2, "fill": "#00FF00", "order": -1})"));
    const QString path = written(ArtworkPrintPDF::make(document, QStringLiteral("Two pages")));
    const QString about = info(path);
    EXPECT_TRUE(about.contains(QStringLiteral("Pages:           2"))) << about.toStdString();
    EXPECT_TRUE(about.contains(QStringLiteral("Title:           Two pages")));
    EXPECT_TRUE(about.contains(QStringLiteral("Creator:         Vesk")));
    const QImage back = page(path, 1, 36);
    EXPECT_EQ(back.pixelColor(back.width() / 2, back.height() / 2), QColor(0, 255, 0))
        << "the first page is ordered -1";

    // The print path: no bleed although the page has some; 1.4173 points per unit.
    const auto box = tool(QStringLiteral("pdfinfo"),
                          {QStringLiteral("-f"), QStringLiteral("2"), QStringLiteral("-l"), QStringLiteral("2"), path});
    const QSizeF size = mediaBox(QString::fromUtf8(box.output));
    EXPECT_NEAR(size.width(), 595.28, 0.01);
    EXPECT_NEAR(size.height(), 841.89, 0.01);

    // At 72 dpi one pixel is a point: the renderer's own picture at 1.4173 pixels a unit.
    const QImage printed = page(path, 2, 72);
    PageRenderer renderer;
    const auto composed = renderer.composition(document, QStringLiteral("p"), 72 / 25.4 / 2, false);
    ASSERT_TRUE(composed);
    QImage own(composed->pixels().size(), QImage::Format_RGB32);
    own.fill(Qt::white);
    QPainter(&own).drawImage(0, 0, composed->pixels());
    EXPECT_LT(meanDifference(printed, own), 3.0);
}

TEST_F(DocumentPrint, APaperPresetFitsAndCentresThePage)
{
    const QJsonObject document = with(object(kA4), QStringLiteral("p"), R"({"width": 400, "height": 200})");
    ExportOptions options;
    options.paper = QStringLiteral("A4");
    const QString path = written(ArtworkPrintPDF::make(document, QStringLiteral("A4"), options));
    EXPECT_NEAR(mediaBox(info(path)).width(), 595.28, 0.01);
    // 400 × 200 units fill A4's width: 595.28 × 297.64 points, centred with 272.13 points
    // of empty paper above and below.
    const QImage printed = page(path, 1, 72);
    EXPECT_EQ(printed.pixelColor(297, 200), QColor(Qt::white));
    EXPECT_EQ(printed.pixelColor(297, 640), QColor(Qt::white));
    EXPECT_EQ(printed.pixelColor(297, 300), QColor(255, 238, 0)) << "the page fill, just inside its top";
    EXPECT_EQ(printed.pixelColor(10, 290), QColor(255, 238, 0));
    EXPECT_EQ(printed.pixelColor(60, 320), QColor(255, 0, 0)) << "the square, at its scale";

    options.landscape = true;
    const QSizeF landscape = mediaBox(info(written(ArtworkPrintPDF::make(document, QStringLiteral("A4"), options))));
    EXPECT_NEAR(landscape.width(), 841.89, 0.01);

    options.landscape = false;
    options.allPages = true;
    const QSizeF own = mediaBox(info(written(ArtworkPrintPDF::make(document, QStringLiteral("A4"), options))));
    EXPECT_NEAR(own.width(), 400 * 72 / 25.4 / 2, 0.01) << "every page keeps its own size";
}

TEST_F(DocumentPrint, BleedCarriesThePageFill)
{
    ExportOptions options;
    options.paper = QStringLiteral("current");
    options.includeBleed = true;
    const QString path = written(ArtworkPrintPDF::make(object(kA4), QStringLiteral("Bleed"), options));
    const QSizeF size = mediaBox(info(path));
    EXPECT_NEAR(size.width(), 595.28 + 17.01, 0.02);
    EXPECT_NEAR(size.height(), 841.89 + 17.01, 0.02);
    const QImage printed = page(path, 1, 72);
    EXPECT_EQ(printed.pixelColor(3, 3), QColor(255, 238, 0)) << "the bleed holds the page colour";
    EXPECT_EQ(printed.pixelColor(8 + 30, 8 + 30), QColor(255, 0, 0)) << "the artwork moved by the bleed";
    EXPECT_EQ(printed.pixelColor(3, printed.height() - 3), QColor(255, 238, 0)) << "the bar stops at the trim";

    const QImage unfilled =
        page(written(ArtworkPrintPDF::make(with(object(kA4), QStringLiteral("p"), R"({"fillEnabled": false})"),
                                           QStringLiteral("Bleed"), options),
                     QStringLiteral("unfilled")),
             1, 72);
    EXPECT_EQ(unfilled.pixelColor(3, 3), QColor(Qt::white));
}

TEST_F(DocumentPrint, OnlyGradientTextIsComposited)
{
    const QString images = QStringLiteral("pdfimages");
    const QJsonObject shapeGradient =
        with(object(kA4), QStringLiteral("r"), R"({"gradientType": "linear", "gradientStops": "#FF0000,#0000FF"})");
    const QString vector = written(ArtworkPrintPDF::make(shapeGradient, QStringLiteral("V")), QStringLiteral("v"));
    const QByteArray vectorList = tool(images, {QStringLiteral("-list"), vector}).output;
    EXPECT_EQ(vectorList.count('\n'), 2) << "only the heading: " << vectorList.constData();

    QJsonObject textGradient = object(kA4);
    textGradient.insert(QStringLiteral("t"), object(R"({"kind": "text", "page": "p", "x": 20, "y": 300, "width": 300,
      "height": 80, "text": "Gradient", "size": 60, "fill": "#000000", "gradientType": "linear", "order": 3})"));
    const QString composite =
        written(ArtworkPrintPDF::make(textGradient, QStringLiteral("C")), QStringLiteral("composite"));
    const QList<QByteArray> rows = tool(images, {QStringLiteral("-list"), composite}).output.split('\n');
    ASSERT_GE(rows.size(), 3);
    const QList<QByteArray> row = rows[2].simplified().split(' ');
    // page num type width height: one image at 300 ppi of the 210 × 297 mm page.
    EXPECT_EQ(row.value(2), "image");
    EXPECT_NEAR(row.value(3).toInt(), 2480, 1);
    EXPECT_NEAR(row.value(4).toInt(), 3508, 1);
    const QImage printed = page(composite, 1, 72);
    const QRgb square = printed.pixel(60, 60);
    EXPECT_TRUE(qRed(square) > 250 && qGreen(square) < 5 && qBlue(square) < 5) << std::hex << square;
}

TEST_F(DocumentPrint, OpacityIsATransparencyGroup)
{
    const QByteArray half =
        ArtworkPrintPDF::make(with(object(kA4), QStringLiteral("r"), R"({"opacity": 0.5})"), QStringLiteral("Half"));
    written(half);
    EXPECT_TRUE(half.contains("/ca 0.5"));
    EXPECT_TRUE(half.contains("/Group << /S /Transparency"));
    const QByteArray whole = ArtworkPrintPDF::make(object(kA4), QStringLiteral("Whole"));
    EXPECT_FALSE(whole.contains("/ca "));
    EXPECT_FALSE(whole.contains("/Group"));
}

TEST_F(DocumentPrint, RefusalsNameWhatIsWrong)
{
    const QString png = QStringLiteral("data:image/png;base64,")
                        + QString::fromLatin1(PrintExporter::pngData([] {
                                                  QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
                                                  image.fill(Qt::green);
                                                  return image;
                                              }())
                                                  .value_or(QByteArray())
                                                  .toBase64());
    QJsonObject image = object(kA4);
    image.insert(QStringLiteral("i"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("image")},
                                                  {QStringLiteral("name"), QStringLiteral("Photo")},
                                                  {QStringLiteral("page"), QStringLiteral("p")},
                                                  {QStringLiteral("width"), 40},
                                                  {QStringLiteral("height"), 40},
                                                  {QStringLiteral("src"), png},
                                                  {QStringLiteral("order"), 5}});
    ExportOptions press;
    press.paper = QStringLiteral("current");
    press.press = true;
    ExportOptions pressComposite = press;
    pressComposite.allowComposite = true;
    const QJsonObject blurred = with(object(kA4), QStringLiteral("r"), R"({"blur": 4})");
    const QJsonObject metre = with(blurred, QStringLiteral("p"), R"({"width": 2000, "height": 2000})");

    struct Case {
        const char* what;
        QJsonObject document;
        std::optional<ExportOptions> options;
        std::optional<QString> only;
        QString message;
    };
    const Case cases[] = {
        {"a sound image prints", image, std::nullopt, std::nullopt, QString()},
        {"the only page deleted", with(object(kA4), QStringLiteral("p"), R"({"deleted": true})"), std::nullopt,
         std::nullopt, QStringLiteral("There are no pages to print.")},
        {"an id naming no page", object(kA4), std::nullopt, QStringLiteral("r"),
         QStringLiteral("There are no pages to print.")},
        {"zero width", with(object(kA4), QStringLiteral("p"), R"({"width": 0})"), std::nullopt, std::nullopt,
         QStringLiteral("Invalid PDF sheet dimensions.")},
        {"negative height", with(object(kA4), QStringLiteral("p"), R"({"height": -5})"), std::nullopt, std::nullopt,
         QStringLiteral("Check the paper size of Cover before printing.")},
        {"over 200 inches", with(object(kA4), QStringLiteral("p"), R"({"width": 10200})"), std::nullopt, std::nullopt,
         QStringLiteral("Invalid PDF sheet dimensions.")},
        {"a broken image", with(image, QStringLiteral("i"), R"({"src": "data:image/png;base64,AAAA"})"), std::nullopt,
         std::nullopt, QStringLiteral("The layer “Photo” can’t be drawn because its image can’t be read.")},
        {"an image still holding its raster archive", with(image, QStringLiteral("i"), R"({"rastrel": "tiles"})"),
         std::nullopt, std::nullopt,
         QStringLiteral("Could not prepare Photo on Cover. Check the original image and try again.")},
        {"an image mask that does not load",
         with(object(kA4), QStringLiteral("r"), R"({"maskType": "image", "maskSrc": "nowhere"})"), std::nullopt,
         std::nullopt, QStringLiteral("The layer “Square” can’t be drawn because its image mask can’t be read.")},
        {"press without composites", blurred, press, std::nullopt,
         QStringLiteral("Cover requires compositing. Allow raster pages or simplify its effects.")},
        {"press composite past the pixel limit", metre, pressComposite, std::nullopt,
         QStringLiteral("Compositing at 300 ppi exceeds the page limit. Simplify the effects.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure(c.document, c.options, c.only), c.message) << c.what;
}

TEST_F(DocumentPrint, ALargeCompositeIsCappedWithoutPress)
{
    // 1,000 × 1,000 mm at 300 ppi would be 139 megapixels.
    const QJsonObject metre = with(with(object(kA4), QStringLiteral("r"), R"({"blur": 4})"), QStringLiteral("p"),
                                   R"({"width": 2000, "height": 2000})");
    const QString path = written(ArtworkPrintPDF::make(metre, QStringLiteral("Metre")));
    const QList<QByteArray> rows =
        tool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path}).output.split('\n');
    ASSERT_GE(rows.size(), 3);
    const QList<QByteArray> row = rows[2].simplified().split(' ');
    EXPECT_NEAR(row.value(3).toInt(), 4899, 1);
    EXPECT_NEAR(row.value(4).toInt(), 4899, 1);
}

TEST_F(DocumentPrint, CancellingBetweenPagesStops)
{
    QJsonObject document = object(kA4);
    document.insert(QStringLiteral("q"), object(R"({"kind": "page", "width": 100, "height": 100, "order": 5})"));
    std::stop_source stop;
    QList<int> done;
    ArtworkPrintPDF::Control control{stop.get_token(), [&](int pages, int total) {
                                         done.append(pages);
                                         EXPECT_EQ(total, 2);
                                         stop.request_stop();
                                     }};
    EXPECT_THROW(ArtworkPrintPDF::make(document, QStringLiteral("T"), std::nullopt, std::nullopt, control),
                 PrintCancelled);
    EXPECT_EQ(done, QList<int>{1});
}

// Frames nested deep: the page writes a clip for each frame, not one for each frame and
// node inside it, so the file grows with the depth and not with its square.
TEST_F(DocumentPrint, NestedClippingFramesWriteOneClipEach)
{
    for (const int depth : {100, 200}) {
        const QString path =
            written(ArtworkPrintPDF::make(stress::clipChain(depth, 400, 0.5), QStringLiteral("Frames")),
                    QStringLiteral("frames%1").arg(depth));
        // Streams written out as they are.
        const QString plain = m_folder.filePath(QStringLiteral("plain%1.pdf").arg(depth));
        ASSERT_EQ(tool(QStringLiteral("qpdf"),
                       {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), path, plain})
                      .code,
                  0);
        QFile file(plain);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        const qsizetype clips = content.count("W n\n") + content.count("W* n\n");
        // One a frame, one that each shape's fill makes, the sheet's and the page's.
        EXPECT_GE(clips, depth);
        EXPECT_LE(clips, 2 * (depth + 1) + 2);
    }
}

// A chain of clipping frames prints as the renderer composes it.
TEST_F(DocumentPrint, NestedClippingFramesPrintAsRendered)
{
    QJsonObject document = stress::clipChain(5, 300, 3);
    QJsonObject sheet = document.value(QStringLiteral("P")).toObject();
    sheet.insert(QStringLiteral("unitsPerMM"), 2);
    document.insert(QStringLiteral("P"), sheet);
    const QImage printed = page(written(ArtworkPrintPDF::make(document, QStringLiteral("Frames"))), 1, 72);
    PageRenderer renderer;
    const auto composed = renderer.composition(document, QStringLiteral("P"), 72 / 25.4 / 2, false);
    ASSERT_TRUE(composed);
    QImage own(composed->pixels().size(), QImage::Format_RGB32);
    own.fill(Qt::white);
    QPainter(&own).drawImage(0, 0, composed->pixels());
    EXPECT_LT(meanDifference(printed, own), 1.5);
    // Inside the innermost frame the ellipse; outside it, though the ellipse reaches
    // there, the frame around it.
    const int middle = printed.height() / 2;
    EXPECT_EQ(printed.pixelColor(printed.width() / 2, middle), QColor(0xC0, 0x30, 0x40));
    EXPECT_EQ(printed.pixelColor(int(20 * 72 / 25.4 / 2), middle), QColor(0xD8, 0xE4, 0xF0));
}

namespace {

// The page's content streams as qpdf writes them out, uncompressed.
QByteArray plainContent(const QString& path, const QString& folder)
{
    const QString plain = folder + QStringLiteral("/plain.pdf");
    if (tool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), path, plain})
            .code
        != 0)
        return {};
    QFile file(plain);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// A centred stroke is a stroke in the file, with the pen it was drawn with, so that a
// PDF editor sees a stroke; an aligned one, which a PDF pen cannot express, is its outline.
TEST_F(DocumentPrint, AStrokeReadsBackAsAStroke)
{
    const struct {
        const char* name;
        const char* node;
        QList<QByteArray> operators; // each on a line of its own before the stroke
    } table[] = {
        {"a path with round caps and joins",
         R"({"kind": "path", "path": "M0 0 L60 40 L120 0", "pathWidth": 120, "pathHeight": 40, "width": 120,
             "height": 40, "strokeWidth": 3, "strokeCap": "round", "strokeJoin": "round", "fillEnabled": false})",
         {"3 w", "1 J", "1 j", "S"}},
        {"a dashed rectangle",
         R"({"kind": "rect", "width": 100, "height": 60, "strokeWidth": 2.5, "strokeAlignment": "center",
             "strokeDash": 6, "strokeGap": 3, "strokeJoin": "bevel"})",
         {"2.5 w", "2 j", "[6 3] 0 d", "S"}},
        {"an ellipse with a miter limit",
         R"({"kind": "ellipse", "width": 80, "height": 50, "strokeWidth": 4, "strokeAlignment": "center",
             "strokeMiterLimit": 3})",
         {"4 w", "3 M", "S"}},
        {"a dotted path, its dots round",
         R"({"kind": "path", "path": "M0 0 L100 0", "pathWidth": 100, "pathHeight": 1, "width": 100, "height": 1,
             "strokeWidth": 4, "strokeStyle": "dotted", "strokeCap": "round"})",
         {"4 w", "1 J", "[0 8] 0 d", "S"}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        QJsonObject document = object(R"({"p": {"kind": "page", "width": 200, "height": 120, "fill": "#FFFFFF"}})");
        QJsonObject node = object(row.node);
        for (const auto& [key, value] :
             {std::pair{"page", QJsonValue(QStringLiteral("p"))}, std::pair{"x", QJsonValue(40)},
              std::pair{"y", QJsonValue(40)}, std::pair{"fill", QJsonValue(QStringLiteral("#3070C0"))},
              std::pair{"stroke", QJsonValue(QStringLiteral("#C03040"))}})
            node.insert(QLatin1StringView(key), value);
        document.insert(QStringLiteral("n"), node);
        const QString path = written(ArtworkPrintPDF::make(document, QStringLiteral("Stroke")));
        const QByteArray content = plainContent(path, m_folder.path());
        ASSERT_FALSE(content.isEmpty());
        const qsizetype stroke = content.indexOf("\nS\n");
        ASSERT_GE(stroke, 0) << content.constData();
        for (const QByteArray& op : row.operators) {
            if (op != "S") {
                EXPECT_GE(content.lastIndexOf('\n' + op + '\n', stroke), 0) << op.constData();
            }
        }
        EXPECT_TRUE(content.contains("\n0.7529 0.1882 0.251 SC\n")) << "in the stroke colour";
    }
    // Inside and outside have no pen of their own in PDF: their outlines are filled.
    QJsonObject document = object(R"({"p": {"kind": "page", "width": 200, "height": 120, "fill": "#FFFFFF"},
        "a": {"kind": "rect", "page": "p", "x": 10, "y": 10, "width": 60, "height": 60, "strokeWidth": 5,
              "stroke": "#C03040", "strokeAlignment": "inside", "order": 1},
        "b": {"kind": "ellipse", "page": "p", "x": 100, "y": 10, "width": 60, "height": 60, "strokeWidth": 5,
              "stroke": "#C03040", "strokeAlignment": "outside", "order": 2}})");
    const QByteArray content =
        plainContent(written(ArtworkPrintPDF::make(document, QStringLiteral("Aligned")), QStringLiteral("aligned")),
                     m_folder.path());
    ASSERT_FALSE(content.isEmpty());
    EXPECT_FALSE(content.contains("\nS\n"));
}

// Strokes in every alignment, dashed and solid, print as the renderer draws them; the
// shapes under them write no clip of their own.
TEST_F(DocumentPrint, StrokesPrintAsRenderedWithoutAClipPerShape)
{
    const QJsonObject document = object(R"({
      "p": {"kind": "page", "width": 420, "height": 300, "unitsPerMM": 2, "fill": "#FFFFFF"},
      "a": {"kind": "rect", "page": "p", "x": 20, "y": 20, "width": 110, "height": 80, "fill": "#3070C0",
            "strokeWidth": 8, "stroke": "#C03040", "strokeAlignment": "center", "order": 1},
      "b": {"kind": "ellipse", "page": "p", "x": 160, "y": 20, "width": 110, "height": 80, "fill": "#30C070",
            "strokeWidth": 8, "stroke": "#203040", "strokeAlignment": "inside", "order": 2},
      "c": {"kind": "rect", "page": "p", "x": 300, "y": 20, "width": 90, "height": 80, "fill": "#E0B020",
            "radius": 12, "strokeWidth": 8, "stroke": "#602080", "strokeAlignment": "outside", "order": 3},
      "d": {"kind": "path", "page": "p", "x": 20, "y": 150, "width": 200, "height": 100,
            "path": "M0 100 C50 0 150 0 200 100 Z", "pathWidth": 200, "pathHeight": 100, "fill": "#80D0F0",
            "strokeWidth": 6, "stroke": "#104060", "strokeDash": 12, "strokeGap": 6, "order": 4},
      "e": {"kind": "path", "page": "p", "x": 260, "y": 150, "width": 120, "height": 100,
            "path": "M0 0 L120 50 L0 100", "pathWidth": 120, "pathHeight": 100, "fillEnabled": false,
            "strokeWidth": 10, "stroke": "#C06000", "strokeJoin": "miter", "order": 5}
    })");
    const QString path = written(ArtworkPrintPDF::make(document, QStringLiteral("Strokes")));
    const QImage printed = page(path, 1, 72);
    PageRenderer renderer;
    const auto composed = renderer.composition(document, QStringLiteral("p"), 72 / 25.4 / 2, false);
    ASSERT_TRUE(composed);
    QImage own(composed->pixels().size(), QImage::Format_RGB32);
    own.fill(Qt::white);
    QPainter(&own).drawImage(0, 0, composed->pixels());
    EXPECT_LT(meanDifference(printed, own), 2.0);
    const QByteArray content = plainContent(path, m_folder.path());
    EXPECT_EQ(content.count("W n\n") + content.count("W* n\n"), 0) << content.constData();
    EXPECT_EQ(content.count("\nS\n"), 3) << "the centred strokes";
    EXPECT_EQ(content.count("/CS0 cs"), 1) << "one colour space for every fill";
}

// Pages sharing a parent each print the parent's footer with their own section and number.
TEST_F(DocumentPrint, PagesPrintTheirParentsFooterWithTheirNumbers)
{
    const QJsonObject document = object(R"({
      "master": {"kind": "page", "name": "Master", "width": 400, "height": 300, "order": 9},
      "a": {"kind": "page", "width": 400, "height": 300, "order": 0, "parentPage": "master",
            "sectionStart": true, "sectionHeader": "Intro", "sectionNumber": 3},
      "b": {"kind": "page", "width": 400, "height": 300, "order": 1, "parentPage": "master"},
      "c": {"kind": "page", "width": 400, "height": 300, "order": 2, "parentPage": "master",
            "sectionStart": true, "sectionHeader": "Guide", "sectionNumber": 1},
      "footer": {"kind": "text", "page": "master", "x": 20, "y": 240, "width": 360, "height": 40,
                 "text": "{section} · {page}", "fill": "#000000", "fontSize": 18},
      "body": {"kind": "text", "page": "b", "x": 20, "y": 20, "width": 360, "height": 40, "text": "Own text",
               "fill": "#000000", "fontSize": 18}
    })");
    const QString path = written(ArtworkPrintPDF::make(document, QStringLiteral("Pages")));
    QStringList pages;
    for (int p = 1; p <= 3; ++p) {
        const auto text =
            tool(QStringLiteral("pdftotext"),
                 {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-f"), QString::number(p),
                  QStringLiteral("-l"), QString::number(p), path, QStringLiteral("-")});
        ASSERT_EQ(text.code, 0);
        pages.append(QString::fromUtf8(text.output).simplified());
    }
    EXPECT_EQ(pages, (QStringList{QString::fromUtf8("Intro · 3"), QString::fromUtf8("Own text Intro · 4"),
                                  QString::fromUtf8("Guide · 1")}));
}
