// Every exporter refuses a page too small, too large or without a number for a size with
// the same sentence, and writes the largest sensible page.
#include "output/DocumentPrint.h"
#include "output/ExportSize.h"
#include "output/PrintExport.h"

#include "core/BrevantError.h"
#include "output/PrintSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>

using namespace brevant;
using namespace Qt::StringLiterals;

namespace {

const QString kSize = u"The page could not be rendered at this size."_s;
const QString kSheet = u"Invalid PDF sheet dimensions."_s;
// Names the page, so the word Cover has to match the name that documentOf gives it.
const QString kPaper = u"Check the paper size of Cover before printing."_s;
const QString kRaster =
    u"This size exceeds the current raster export limit. Choose a lower resolution, or SVG for vector artwork."_s;

// A page of the given width in millimetres and an A4 height, with a rectangle on it.
QJsonObject documentOf(double widthMM, double unitsPerMM)
{
    // Sizes are stored in the page's own units: 210 mm at 2 units per millimetre becomes a width
    // of 420, beside a height of 594. Two rows can therefore reach the same stored width from
    // different millimetre sizes.
    return {{u"p"_s, QJsonObject{{u"kind"_s, u"page"_s},
                                 {u"name"_s, u"Cover"_s},
                                 {u"width"_s, widthMM * unitsPerMM},
                                 {u"height"_s, 297 * unitsPerMM},
                                 {u"unitsPerMM"_s, unitsPerMM},
                                 {u"fill"_s, u"#FFFFFF"_s}}},
            {u"r"_s, QJsonObject{{u"kind"_s, u"rect"_s},
                                 {u"page"_s, u"p"_s},
                                 {u"width"_s, 20},
                                 {u"height"_s, 20},
                                 {u"fill"_s, u"#0000FF"_s}}}};
}

struct Exporter {
    const char* name;
    // Writes the document to the path.
    std::function<void(const QJsonObject&, const QString&)> write;
};

Exporter file(const char* name, ExportKind kind, const QString& paper = u"current"_s)
{
    // Captures kind and paper by value, since the function runs after the arguments of this call
    // are gone.
    return {name, [kind, paper](const QJsonObject& document, const QString& path) {
                ExportOptions options;
                options.kind = kind;
                options.paper = paper;
                // At 72 dots per inch the five-metre page is about 14173 pixels wide, which the
                // table expects the raster kinds to accept.
                options.dpi = 72;
                PrintExporter::write(document, u"p"_s, options, path);
            }};
}

} // namespace

TEST(ExportSize, EveryExporterRefusesADegeneratePageAlike)
{
    const brevant::testing::WithRendererServices services;
    const Exporter exporters[] = {
        file("PDF", ExportKind::pdf),
        file("PDF onto A4", ExportKind::pdf, u"A4"_s),
        file("PNG", ExportKind::png),
        file("JPEG", ExportKind::jpeg),
        file("TIFF", ExportKind::tiff),
        file("SVG", ExportKind::svg),
        {"print",
         [](const QJsonObject& document, const QString& path) {
             // The file is opened before the PDF is made, so a refusal thrown by make leaves an
             // empty file behind. A failed ASSERT returns from this lambda only, not from the
             // test.
             QFile out(path);
             ASSERT_TRUE(out.open(QIODevice::WriteOnly));
             out.write(ArtworkPrintPDF::make(document, u"Cover"_s));
         }},
    };
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double kPixelsPerMM = 96 / 25.4;
    // The edge rows use 0.999 and 1.001 times these limits, so they move along when the constants
    // change.
    const double smallest = ExportSize::kSmallestMM, largest = ExportSize::kLargestMM;
    // The answer of each exporter, in the order above: a refusal, or none for a file.
    const struct {
        const char* what;
        double widthMM;
        // An empty text means that a file is expected, so {} for the whole array lets all seven
        // succeed. Just below the largest size only PDF onto A4 and SVG write a file: the raster
        // kinds meet their own limit, and plain PDF and print reject the sheet.
        std::array<QString, 7> answers;
        // Only the pixel row replaces this: its width is divided by kPixelsPerMM and multiplied
        // back in documentOf, giving about 1e308 again.
        double unitsPerMM = 2;
    } sizes[] = {
        {"zero", 0, {kSheet, kSize, kSize, kSize, kSize, kSize, kSheet}},
        {"a billionth of a millimetre", 1e-9, {kSize, kSize, kSize, kSize, kSize, kSize, kSize}},
        {"negative", -210, {kPaper, kSheet, kSize, kSize, kSize, kSize, kPaper}},
        {"not a number", nan, {kSheet, kSheet, kSize, kSize, kSize, kSize, kSheet}},
        {"infinite", inf, {kSheet, kSheet, kSize, kSize, kSize, kSize, kSheet}},
        {"1e308 units", 5e307, {kSheet, kSize, kSize, kSize, kSize, kSize, kSheet}},
        {"1e308 pixels", 1e308 / kPixelsPerMM, {kSheet, kSize, kSize, kSize, kSize, kSize, kSheet}, kPixelsPerMM},
        {"just below the smallest", smallest * 0.999, {kSize, kSize, kSize, kSize, kSize, kSize, kSize}},
        {"just above the smallest", smallest * 1.001, {}},
        {"A4", 210, {}},
        // The largest sensible page: 5 m, within the PDF format's 200 inches.
        {"five metres", 5000, {}},
        {"just below the largest", largest * 0.999, {kSheet, {}, kRaster, kRaster, kRaster, {}, kSheet}},
        {"just above the largest", largest * 1.001, {kSheet, kSize, kSize, kSize, kSize, kSize, kSheet}},
    };
    QTemporaryDir dir;
    for (const auto& size : sizes) {
        const QJsonObject document = documentOf(size.widthMM, size.unitsPerMM);
        for (std::size_t i = 0; i < std::size(exporters); ++i) {
            SCOPED_TRACE(std::string(size.what) + ", " + exporters[i].name);
            const QString path = dir.filePath(u"export"_s);
            // All runs share one path, and a file left by the previous exporter would make a
            // refusal look like a written file.
            QFile::remove(path);
            QString answer;
            try {
                exporters[i].write(document, path);
            } catch (const BrevantError& error) {
                answer = error.message();
            }
            EXPECT_EQ(answer.toStdString(), size.answers[i].toStdString());
            // Holds in both directions: a refusal must leave no bytes and a success must leave
            // some. The size is compared rather than the existence, because the print exporter can
            // leave an empty file; a missing file also counts as size 0.
            EXPECT_EQ(QFileInfo(path).size() > 0, answer.isEmpty());
        }
    }
}
