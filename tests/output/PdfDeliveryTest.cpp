/*
 * Builds small documents, turns them into PDFs and checks the result with outside tools: qpdf for
 * the object structure, pdfinfo for boxes and version, pdftoppm and Ghostscript for what is
 * painted, and Little CMS for ink values. Most PDFs go through two steps that must get the same
 * options: ArtworkPrintPDF::make draws the pages, then PDFDelivery::finalize adds the file's ID
 * and, for press output, its intent and metadata. The bridge test replaces the finishing script
 * with small ones of its own to check how finalize reads their results. The press tests need
 * Ghostscript's CMYK profile on the machine.
 */
#include "output/PrintExport.h"

#include "output/PrintSupport.h"
#include "core/BrevantError.h"
#include "core/Resource.h"
#include "output/DocumentPrint.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <vector>

using namespace brevant;
using brevant::testing::tool;
using namespace Qt::StringLiterals;

namespace {

QJsonObject object(const char* json) { return QJsonDocument::fromJson(json).object(); }

const char* kPoster = R"({
  "p": {"kind": "page", "name": "Poster", "width": 420, "height": 594, "unitsPerMM": 2, "bleed": 6,
        "fill": "#FFEE00", "order": 0},
  "r": {"kind": "rect", "page": "p", "x": 20, "y": 20, "width": 180, "height": 180, "fill": "#FF0000", "order": 1}
})";

QByteArray cmykProfile()
{
    QFile file(QStringLiteral("/usr/share/color/icc/ghostscript/default_cmyk.icc"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Googletest makes a new fixture for each test, so each has its own renderer services and an empty
// folder that is deleted with its PDFs at the end.
class PdfDelivery : public ::testing::Test {
protected:
    // The finished print PDF of the poster with its 3 mm bleed, written to a file qpdf accepts.
    QString finished(const ExportOptions& options, const QString& name)
    {
        const QByteArray built = ArtworkPrintPDF::make(object(kPoster), QStringLiteral("Poster"), options);
        // Units become millimetres, then points: 6 / 2 = 3 mm, and 3 × 72 / 25.4 = 8.504 points.
        // The list passed to finalize has one entry because the poster has one page.
        const double bleed = options.includeBleed ? 6 / 2.0 * 72 / 25.4 : 0;
        const QByteArray pdf = PDFDelivery::finalize(built, QStringLiteral("Poster"), options, {bleed});
        return brevant::testing::checkedPdf(m_folder.filePath(name + QStringLiteral(".pdf")), pdf);
    }
    QJsonObject json(const QString& path)
    {
        // Inline stream data arrives as Base64 inside the JSON. Decode level none returns the
        // bytes as they are stored in the PDF, so comparing them with the profile also requires
        // that the stream was written without compression.
        return QJsonDocument::fromJson(
                   tool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-stream-data=inline"),
                                                 QStringLiteral("--decode-level=none"), path})
                       .output)
            .object();
    }

    brevant::testing::WithRendererServices m_services;
    QTemporaryDir m_folder;
};

// The object `n 0 R` of qpdf's JSON.
QJsonObject objectOf(const QJsonObject& pdf, const QJsonValue& reference)
{
    // The "qpdf" array holds a header first and the map of objects second. Its keys look like
    // "obj:5 0 R", except for the plain "trailer".
    const QJsonObject objects = pdf.value(QStringLiteral("qpdf")).toArray().at(1).toObject();
    const QString key = reference.toString() == u"trailer" ? reference.toString()
                                                           : QStringLiteral("obj:") + reference.toString();
    const QJsonObject entry = objects.value(key).toObject();
    // qpdf puts an ordinary object under "value" and a stream under "stream", which in turn holds
    // "dict" and "data". An unknown reference gives an empty object, so a missing entry shows up
    // in the expectations that follow.
    return entry.contains(QStringLiteral("value")) ? entry.value(QStringLiteral("value")).toObject()
                                                   : entry.value(QStringLiteral("stream")).toObject();
}

// A box as pdfinfo -box shows it.
QList<double> box(const QString& info, const QString& name)
{
    const QRegularExpression line(name + QStringLiteral(R"(:\s+([-0-9.]+)\s+([-0-9.]+)\s+([-0-9.]+)\s+([-0-9.]+))"));
    const auto match = line.match(info);
    QList<double> values;
    // Without a match the list stays empty, so callers must check for four values before they
    // index it.
    for (int i = 1; match.hasMatch() && i <= 4; ++i)
        values.append(match.captured(i).toDouble());
    return values;
}

QJsonObject dictOf(const QJsonObject& pdf, const QJsonValue& reference)
{
    const QJsonObject found = objectOf(pdf, reference);
    // Names in a PDF dictionary start with a slash, so a bare "dict" key can only be qpdf's
    // wrapper around a stream. The reference has to be an indirect one; a dictionary written in
    // place is not found.
    return found.contains(QStringLiteral("dict")) ? found.value(QStringLiteral("dict")).toObject() : found;
}

} // namespace

TEST_F(PdfDelivery, PressOutputCarriesItsIntentMetadataAndBoxes)
{
    const QByteArray profile = cmykProfile();
    ASSERT_FALSE(profile.isEmpty());
    ExportOptions options;
    options.paper = QStringLiteral("current");
    options.press = true;
    options.includeBleed = true;
    options.cropMarks = true;
    options.profile = profile;
    options.profileName = QStringLiteral("Ghostscript CMYK");
    const QString path = finished(options, QStringLiteral("press"));

    const QString info = QString::fromUtf8(tool(QStringLiteral("pdfinfo"), {QStringLiteral("-box"), path}).output);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(PDF version:\s+1\.[6-7])")).match(info).hasMatch())
        << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("Title:           Poster")));
    // 595.28 × 841.89 plus 8.5 points of bleed and an 18-point slug on every side.
    const QList<double> media{0, 0, 595.28 + 17.01 + 36, 841.89 + 17.01 + 36};
    // The slug comes first and the bleed inside it. From the left the bleed box starts at 18
    // points and the trim box at 26.5; on the right they end at 630.29 and 621.78, within a page
    // 648.29 points wide.
    const QList<double> bleed{18, 18, 595.28 + 17.01 + 18, 841.89 + 17.01 + 18};
    const QList<double> trim{18 + 8.5, 18 + 8.5, 595.28 + 8.5 + 18, 841.89 + 8.5 + 18};
    for (const auto& [name, expected] : {std::pair{"MediaBox", media}, {"BleedBox", bleed}, {"TrimBox", trim}}) {
        const QList<double> found = box(info, QString::fromLatin1(name));
        ASSERT_EQ(found.size(), 4) << name;
        // The tolerance takes in pdfinfo's rounding to two decimals and the bleed of 8.504 points,
        // written here as 8.5.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(found[i], expected[i], 0.02) << name << ' ' << i;
    }
    EXPECT_TRUE(info.contains(QStringLiteral("PDF subtype:    PDF/X-4"))) << "poppler reads the PDF/X version";

    const QJsonObject pdf = json(path);
    const QJsonObject trailer = objectOf(pdf, QStringLiteral("trailer"));
    const QJsonArray id = trailer.value(QStringLiteral("/ID")).toArray();
    ASSERT_EQ(id.size(), 2);
    // A newly written file has the same value in both halves of its ID. qpdf marks a binary string
    // with "b:", and 32 hex digits are 16 bytes.
    EXPECT_EQ(id[0], id[1]);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^b:[0-9a-f]{32}$")).match(id[0].toString()).hasMatch())
        << id[0].toString().toStdString();
    const QJsonObject infoDict = dictOf(pdf, trailer.value(QStringLiteral("/Info")));
    EXPECT_EQ(infoDict.value(QStringLiteral("/GTS_PDFXVersion")).toString(), QStringLiteral("u:PDF/X-4"));
    EXPECT_EQ(infoDict.value(QStringLiteral("/Trapped")).toString(), QStringLiteral("/False"));
    EXPECT_TRUE(infoDict.contains(QStringLiteral("/CreationDate")));
    EXPECT_TRUE(infoDict.contains(QStringLiteral("/ModDate")));

    const QJsonObject catalog = dictOf(pdf, trailer.value(QStringLiteral("/Root")));
    const QJsonArray intents = catalog.value(QStringLiteral("/OutputIntents")).toArray();
    ASSERT_EQ(intents.size(), 1);
    const QJsonObject intent = intents[0].toObject();
    EXPECT_EQ(intent.value(QStringLiteral("/S")).toString(), QStringLiteral("/GTS_PDFX"));
    EXPECT_EQ(intent.value(QStringLiteral("/OutputConditionIdentifier")).toString(),
              QStringLiteral("u:Ghostscript CMYK"));
    const QJsonObject icc = objectOf(pdf, intent.value(QStringLiteral("/DestOutputProfile")));
    // Four components, because the embedded profile is CMYK.
    EXPECT_EQ(icc.value(QStringLiteral("dict")).toObject().value(QStringLiteral("/N")).toInt(), 4);
    EXPECT_EQ(QByteArray::fromBase64(icc.value(QStringLiteral("data")).toString().toLatin1()), profile);

    const QJsonObject metadata = objectOf(pdf, catalog.value(QStringLiteral("/Metadata")));
    const QByteArray xmp = QByteArray::fromBase64(metadata.value(QStringLiteral("data")).toString().toLatin1());
    const QString xmpPath = m_folder.filePath(QStringLiteral("meta.xml"));
    QFile xmpFile(xmpPath);
    ASSERT_TRUE(xmpFile.open(QIODevice::WriteOnly));
    xmpFile.write(xmp);
    // The file must be closed before xmllint starts, or part of the packet could still be in the
    // buffer.
    xmpFile.close();
    EXPECT_EQ(tool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), xmpPath}).code, 0);
    EXPECT_TRUE(xmp.contains("<pdfxid:GTS_PDFXVersion>PDF/X-4</pdfxid:GTS_PDFXVersion>"));
    // Drops the "b:" and groups the digits 8-4-4-4-12 as in a UUID, so the metadata must name the
    // same identifier as the trailer.
    const QString hexID = id[0].toString().mid(2);
    const QString uuid = hexID.left(8) + u'-' + hexID.mid(8, 4) + u'-' + hexID.mid(12, 4) + u'-' + hexID.mid(16, 4)
                         + u'-' + hexID.mid(20);
    EXPECT_TRUE(xmp.contains("<xmpMM:DocumentID>uuid:" + uuid.toLatin1() + "</xmpMM:DocumentID>"));

    // Crop marks in every separation at the trim corners, outside the bleed.
    const QString base = m_folder.filePath(QStringLiteral("press"));
    // At 72 pixels per inch one pixel is one point, so the box positions above serve as pixel
    // positions. With -singlefile the name gets no page number and the picture is press.png.
    ASSERT_EQ(tool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("72"),
                                                QStringLiteral("-singlefile"), path, base})
                  .code,
              0);
    const QImage page(base + QStringLiteral(".png"));
    // The trim edge lies at 26.5 points and the slug ends at 18, so this pixel is on the mark and
    // clear of the bleed. The limit of 200 allows for a thin line that covers only part of the
    // pixel.
    EXPECT_LT(qGray(page.pixel(26, 8)), 200) << "the vertical mark above the top left corner";
    EXPECT_EQ(page.pixelColor(4, 4), QColor(Qt::white)) << "the slug is otherwise empty";
    // 22 lies between the bleed edge at 18 and the trim edge at 26.5. The page's #FFEE00 is 255,
    // 238, 0, and the limits leave a little room for conversion.
    const QRgb inBleed = page.pixel(22, 22);
    EXPECT_TRUE(qRed(inBleed) > 240 && qGreen(inBleed) > 225 && qBlue(inBleed) < 20)
        << "the bleed: " << std::hex << inBleed;
}

TEST_F(PdfDelivery, EveryPdfGetsAnIdAndOnlyPressOutputAnIntent)
{
    ExportOptions options;
    options.paper = QStringLiteral("current");
    const QString path = finished(options, QStringLiteral("plain"));
    const QJsonObject pdf = json(path);
    const QJsonObject trailer = objectOf(pdf, QStringLiteral("trailer"));
    EXPECT_EQ(trailer.value(QStringLiteral("/ID")).toArray().size(), 2);
    const QJsonObject catalog = dictOf(pdf, trailer.value(QStringLiteral("/Root")));
    EXPECT_FALSE(catalog.contains(QStringLiteral("/OutputIntents")));
    EXPECT_FALSE(catalog.contains(QStringLiteral("/Metadata")));
    const QString info = QString::fromUtf8(tool(QStringLiteral("pdfinfo"), {QStringLiteral("-box"), path}).output);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    EXPECT_FALSE(bytes.contains("/TrimBox")) << "no bleed, no boxes";
    EXPECT_FALSE(bytes.contains("/BleedBox"));
    EXPECT_FALSE(info.contains(QStringLiteral("PDF subtype")));

    ExportOptions press = options;
    press.press = true;
    press.profile = QByteArray("RGB profile");
    // The message is checked inside and the error thrown again, because EXPECT_THROW only sees
    // what leaves its block.
    EXPECT_THROW(
        {
            try {
                finished(press, QStringLiteral("refused"));
            } catch (const BrevantError& error) {
                EXPECT_EQ(error.message(), QStringLiteral("Choose a CMYK ICC output profile for press output."));
                throw;
            }
        },
        BrevantError);
}

// The press tests below take this for both making and finishing. Bleed and crop marks keep their
// defaults, so only the colour handling differs from an ordinary export.
ExportOptions pressOptions(const QByteArray& profile)
{
    ExportOptions options;
    options.paper = QStringLiteral("current");
    options.press = true;
    options.profile = profile;
    options.profileName = QStringLiteral("Ghostscript CMYK");
    return options;
}

// A press PDF paints a node's spot inks in Separation spaces of their own, its fill's and
// its stroke's (drawn as a filled outline) apart, inside its layer too; other paints and
// other exports keep process colours, and nothing is marked for finishing.
TEST_F(PdfDelivery, SpotInksArePaintedInTheirSeparations)
{
    const QByteArray profile = cmykProfile();
    ASSERT_FALSE(profile.isEmpty());
    QJsonObject document = object(kPoster);
    document.insert(QStringLiteral("g"),
                    object(R"({"kind": "rect", "page": "p", "x": 250, "y": 20, "width": 100, "height": 100,
                               "fill": "#C8A000", "spotInk": "Gold", "stroke": "#000000", "strokeWidth": 2,
                               "strokeSpotInk": "Black Ink", "opacity": 0.5, "order": 2})"));
    // qpdf's QDF form unpacks the streams and lays objects out uniformly, so that operators and
    // colour spaces can be searched for as text. The patterns below depend on that layout.
    const auto content = [&](const QByteArray& pdf, const QString& name) {
        const QString path = brevant::testing::checkedPdf(m_folder.filePath(name + u".pdf"_s), pdf);
        const QString plain = m_folder.filePath(name + u"-plain.pdf"_s);
        EXPECT_EQ(tool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), path, plain}).code, 0);
        QFile file(plain);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    };
    const QByteArray press = content(ArtworkPrintPDF::make(document, u"Inks"_s, pressOptions(profile)), u"press"_s);
    const QRegularExpression separation(uR"(\d+ 0 obj\n\[\n?\s*/Separation\s*/(\S+)\s*/DeviceCMYK)"_s);
    QStringList inks;
    // A space in a PDF name is written #20, so "Black Ink" is captured as Black#20Ink. The list is
    // sorted afterwards because the order of objects in the file does not matter.
    for (const QRegularExpressionMatch& match : separation.globalMatch(QString::fromLatin1(press)))
        inks.append(match.captured(1));
    inks.sort();
    EXPECT_EQ(inks, QStringList({u"Black#20Ink"_s, u"Gold"_s}));
    // Both inks fill: the stroke is its outline.
    EXPECT_EQ(QRegularExpression(uR"(/CS\d+ cs 1 scn)"_s).globalMatch(QString::fromLatin1(press)).hasNext(), true);
    // The lower-case scn sets a fill colour and the upper-case SCN a stroke colour. One fill for
    // the gold area and one for the outline of its stroke make two, and no stroke colour in a
    // special space may remain.
    EXPECT_EQ(press.count(" scn"), 2) << "one fill in each ink";
    EXPECT_FALSE(press.contains(" SCN"));
    EXPECT_TRUE(press.contains("\n1 0 0 sc\n")) << "the red square keeps its process colour";
    EXPECT_FALSE(press.contains(" BDC"));
    EXPECT_FALSE(press.contains("/BrevantInk"));

    const QByteArray plain = content(ArtworkPrintPDF::make(document, u"Inks"_s), u"plain"_s);
    EXPECT_FALSE(plain.contains("/Separation"));
    // #C8A000 is 200, 160, 0, and 200 / 255 = 0.7843, 160 / 255 = 0.6275.
    EXPECT_TRUE(plain.contains("\n0.7843 0.6275 0 sc\n")) << "without press output the ink is its colour";
}

// Ghostscript's separation device makes one plate per ink: a spot object lies on its own
// ink's plate alone and knocks out the process plates under it, unless it overprints (here
// through the layer its opacity makes). Process paints in the ink's very colour, the
// node's own stroke over its fill among them, stay on the process plates.
TEST_F(PdfDelivery, SpotInksPrintOnPlatesOfTheirOwn)
{
    const QByteArray profile = cmykProfile();
    ASSERT_FALSE(profile.isEmpty());
    // Gold and Silver lie side by side over a yellow page, with process squares below. Silver's
    // opacity of 0.999 changes its coverage hardly at all but still sends it through a layer. The
    // square "o" has Gold's colour without its ink and overlaps Gold's lower edge.
    QJsonObject document = object(R"({
      "p": {"kind": "page", "name": "Plates", "width": 420, "height": 594, "unitsPerMM": 2, "fill": "#FFEE00",
            "order": 0},
      "g": {"kind": "rect", "page": "p", "x": 20, "y": 20, "width": 160, "height": 160, "fill": "#C8A000",
            "spotInk": "Gold", "order": 1},
      "s": {"kind": "rect", "page": "p", "x": 220, "y": 20, "width": 160, "height": 160, "fill": "#0000FF",
            "spotInk": "Silver", "spotOverprint": true, "opacity": 0.999, "order": 2},
      "r": {"kind": "rect", "page": "p", "x": 20, "y": 300, "width": 160, "height": 160, "fill": "#C8A000",
            "order": 3},
      "o": {"kind": "rect", "page": "p", "x": 100, "y": 170, "width": 60, "height": 60, "fill": "#C8A000",
            "order": 4}
    })");
    // Gold's fill has a process stroke of the same colour, 20 units wide about its edge.
    QJsonObject gold = document.value(u"g"_s).toObject();
    // Centred on an edge at 20, a stroke 20 units wide covers 10 to 30, so Gold's own ink is left
    // visible only from 30 to 170. The points at 20, 25 and 175 in the cases below fall on the
    // stroke.
    gold.insert(u"stroke"_s, u"#C8A000"_s);
    gold.insert(u"strokeWidth"_s, 20);
    gold.insert(u"strokeAlignment"_s, u"center"_s);
    document.insert(u"g"_s, gold);
    const ExportOptions options = pressOptions(profile);
    const QByteArray built = ArtworkPrintPDF::make(document, QStringLiteral("Plates"), options);
    const QString path =
        brevant::testing::checkedPdf(m_folder.filePath(QStringLiteral("plates.pdf")),
                                     PDFDelivery::finalize(built, QStringLiteral("Plates"), options, {0}));

    // 18 pixels per inch: a unit (half a millimetre) is about 0.35 pixels.
    const auto run = tool(QStringLiteral("gs"),
                          {QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                           QStringLiteral("-dSAFER"), QStringLiteral("-sDEVICE=tiffsep"), QStringLiteral("-r18"),
                           QStringLiteral("-sOutputFile=") + m_folder.filePath(QStringLiteral("plate.tif")), path});
    ASSERT_EQ(run.code, 0) << run.output.constData();
    // Ink coverage of a plate at a point in units: 0 for none, 255 for full.
    const auto ink = [&](const char* plate, double x, double y) {
        // Ghostscript's tiffsep device adds the ink's name in brackets to the output name, giving
        // plate(Gold).tif for the Gold ink.
        const QImage image(m_folder.filePath(QStringLiteral("plate(%1).tif").arg(QLatin1String(plate))));
        EXPECT_FALSE(image.isNull()) << plate;
        // The scale comes from the picture itself. The page is 210 mm wide, about 149 pixels at
        // this resolution, so x = 100 becomes pixel 35.
        const double scale = image.width() / 420.0;
        return 255 - qGray(image.pixel(int(x * scale), int(y * scale)));
    };
    struct Case {
        const char* plate;
        double x, y;
        bool inked;
    };
    // Each spot ink is tested inside its own square, in the other's and on the process square, so
    // ink on a wrong plate is found as well as ink that is missing. The point 130, 215 is outside
    // Gold's stroke but inside "o", while 130, 150 is still bare Gold.
    const Case cases[] = {
        {"Gold", 100, 100, true},
        {"Gold", 300, 100, false},
        {"Gold", 100, 380, false},
        {"Silver", 300, 100, true},
        {"Silver", 100, 100, false},
        {"Silver", 100, 380, false},
        {"Yellow", 100, 100, false}, // knocked out under the spot ink
        {"Yellow", 300, 100, true}, // overprinted: the page's yellow stays under it
        {"Yellow", 300, 500, true},
        {"Yellow", 100, 380, true},
        {"Magenta", 100, 380, true},
        // Gold's process stroke over its fill, and the process square over both.
        {"Gold", 20, 100, false},
        {"Yellow", 20, 100, true},
        {"Gold", 100, 25, false},
        {"Gold", 130, 175, false},
        {"Gold", 130, 215, false},
        {"Yellow", 130, 215, true},
        {"Gold", 130, 150, true},
    };
    for (const Case& c : cases) {
        const int coverage = ink(c.plate, c.x, c.y);
        // The two limits leave a gap on purpose: a process plate may carry only a light tint of a
        // colour, while an empty plate must be almost blank.
        if (c.inked)
            EXPECT_GT(coverage, 40) << c.plate << " at " << c.x << ", " << c.y;
        else
            EXPECT_LT(coverage, 8) << c.plate << " at " << c.x << ", " << c.y;
    }
}

// The bridge's own rules, on stand-in scripts in a resource folder of their own.
TEST(PdfDeliveryBridge, WhatTheScriptLeavesDecidesTheResult)
{
    QTemporaryDir folder;
    struct Case {
        const char* what;
        const char* native;
        QString message; // empty: the bytes "PDF" come back
    };
    const QString incomplete = QStringLiteral("PDF finalisation did not complete.");
    // These rows fix the order of judgement. A failure that is text beats any output, a failure of
    // another type does not count, and output must be strict Base64, without a space or line
    // break. An exception in the script comes back as its text, "Error: " included.
    const Case cases[] = {
        {"output", "output = 'UERG';", {}},
        {"failure wins", "output = 'UERG'; failure = 'Not today.';", QStringLiteral("Not today.")},
        {"a failure that is no text is ignored", "output = 'UERG'; failure = 3;", {}},
        {"output that is not Base64", "output = 'UE RG';", incomplete},
        {"output with a line break", "output = 'UE\\nRG';", incomplete},
        {"nothing set", "", incomplete},
        {"the script throws", "throw new Error('Broken tables.');", QStringLiteral("Error: Broken tables.")},
    };
    for (const Case& c : cases) {
        QFile script(folder.filePath(QStringLiteral("pdf-finish.js")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Finalize finds its results in the globals output and failure. The body of native ends
        // with the statement under test, so each case differs only in what it leaves in them.
        // inkPlan is there for the call to inks after the loop.
        script.write(QByteArray("var output; var failure; var seen = [];\nvar BrevantPDF = { inkPlan() { return [{id: "
                                "'a', paint: 'fill'}]; },\n native(pdf, request) { seen.push(request.id); ")
                     + c.native + " } };\n");
        script.close();
        // The script is closed by now, so the whole of it is on disk before finalize looks for it
        // in this folder.
        Resource::overrideFolder(folder.path());
        QString message;
        QByteArray result;
        try {
            result = PDFDelivery::finalize("%PDF", QStringLiteral("T"), ExportOptions{}, {});
        } catch (const BrevantError& error) {
            message = error.message();
        }
        // An empty expected message means that nothing may be thrown; only then is there a result
        // to compare.
        EXPECT_EQ(message, c.message) << c.what;
        if (c.message.isEmpty()) {
            EXPECT_EQ(result, "PDF") << c.what;
        }
    }
    // The script of the last case is still in place. Its native throws, but its inkPlan returns
    // the one entry expected here, so planning must not depend on finishing.
    const QList<QJsonObject> plan = PDFDelivery::inks(QJsonObject{}, {QStringLiteral("p")});
    ASSERT_EQ(plan.size(), 1);
    EXPECT_EQ(plan[0].value(QStringLiteral("paint")).toString(), QStringLiteral("fill"));

    // The request: its seven keys, and a fresh upper-case id on every call.
    QFile script(folder.filePath(QStringLiteral("pdf-finish.js")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A failure text comes back as the error's message, so the script uses it to report what it
    // was given: the sorted keys, the id, the profile, the press flag and the PDF, separated by
    // spaces. None of them may contain a space, or the count of five parts below is wrong.
    script.write("var failure; var BrevantPDF = { native(pdf, request) { failure = Object.keys(request).sort().join() "
                 "+ ' ' + request.id + ' ' + request.profile + ' ' + request.press + ' ' + pdf; } };");
    script.close();
    QStringList ids;
    ExportOptions press;
    press.press = true;
    press.profile = QByteArray("ICC");
    for (int i = 0; i < 2; ++i) {
        try {
            PDFDelivery::finalize("%PDF", QStringLiteral("T"), press, {});
        } catch (const BrevantError& error) {
            const QStringList parts = error.message().split(u' ');
            ASSERT_EQ(parts.size(), 5);
            EXPECT_EQ(parts[0], QStringLiteral("bleeds,id,marks,press,profile,profileName,title"));
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(parts[1]).hasMatch())
                << parts[1].toStdString();
            // Profile and PDF reach the script as Base64: "ICC" is SUND, and the four bytes of
            // "%PDF" need padding, giving JVBERg==.
            EXPECT_EQ(parts[2], QStringLiteral("SUND"));
            EXPECT_EQ(parts[3], QStringLiteral("true"));
            EXPECT_EQ(parts[4], QStringLiteral("JVBERg=="));
            ids.append(parts[1]);
        }
    }
    // An id is recorded only when finalize throws, so this also catches a call that returned
    // normally.
    ASSERT_EQ(ids.size(), 2);
    EXPECT_NE(ids[0], ids[1]);
    // The temporary folder is deleted when the test ends, so the override must not go on naming
    // it.
    Resource::overrideFolder(QString());
}

// Each spot ink's alternate is its colour as the output profile prints it: what Little
// CMS gives for sRGB into the profile, relative colorimetric with black-point
// compensation, for generated colours; it lies as close to the colour as that conversion.
TEST_F(PdfDelivery, SpotInkAlternatesAreThePrintersInkValues)
{
    const QByteArray profile = cmykProfile();
    ASSERT_FALSE(profile.isEmpty());
    QJsonObject document = object(R"({"p": {"kind": "page", "name": "Inks", "width": 420, "height": 594,
                                            "unitsPerMM": 2, "order": 0}})");
    QList<QColor> colours;
    // The fixed seed gives the same 64 colours on each run. The multiplication wraps at 32 bits,
    // as unsigned numbers do, and bits 16 to 23 are taken: the first value is 220.
    quint32 seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) & 0xff);
    };
    for (int i = 0; i < 64; ++i) {
        // The colour is stored once and then used both for the layer and for the expected ink, so
        // the check does not depend on the order in which the three arguments are evaluated.
        colours.append(QColor(next(), next(), next()));
        QJsonObject rect = object(R"({"kind": "rect", "page": "p", "width": 20, "height": 20})");
        // Sixteen squares to a row and four rows, touching but not overlapping: number 17 lies at
        // 20, 20.
        rect.insert(u"x"_s, 20 * (i % 16));
        rect.insert(u"y"_s, 20 * (i / 16));
        rect.insert(u"order"_s, i + 1);
        rect.insert(u"fill"_s, colours.last().name(QColor::HexRgb).toUpper());
        rect.insert(u"spotInk"_s, u"Ink %1"_s.arg(i));
        document.insert(u"r%1"_s.arg(i), rect);
    }
    ExportOptions options;
    options.kind = ExportKind::pdf;
    options.paper = u"current"_s;
    options.press = true;
    options.profile = profile;
    options.profileName = u"Ghostscript CMYK"_s;
    const QString path = m_folder.filePath(u"inks.pdf"_s);
    PrintExporter::write(document, u"p"_s, options, path);

    // The alternates written, by ink name: the tint function's value at full tint.
    const QJsonObject pdf = json(path);
    const QJsonObject objects = pdf.value(u"qpdf"_s).toArray().at(1).toObject();
    QHash<QString, QList<double>> written;
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const QJsonArray space = it->toObject().value(u"value"_s).toArray();
        // A Separation space is an array of four: the type, the ink, the alternate space and the
        // tint function. Objects that are no array give an empty one and are passed over, as is
        // /All, the name PDF reserves for marks on all plates.
        if (space.size() != 4 || space.at(0) != u"/Separation"_s || space.at(1) == u"/All"_s)
            continue;
        QList<double> c1;
        // C1 is the function's value at tint 1, which is the alternate colour of the undiluted
        // ink.
        for (const QJsonValue& v : dictOf(pdf, space.at(3)).value(u"/C1"_s).toArray())
            c1.append(v.toDouble());
        // Turns "/Ink#207" back into "Ink 7", the name given to the layer.
        written.insert(space.at(1).toString().mid(1).replace(u"#20"_s, u" "_s), c1);
    }
    ASSERT_EQ(written.size(), colours.size());

    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE press = cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size()));
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // TYPE_CMYK_DBL counts ink in percent from 0 to 100, while the PDF writes 0 to 1. That is why
    // the values are divided by 100 for the comparison and multiplied by 100 on the way back to
    // Lab.
    cmsHTRANSFORM toInk = cmsCreateTransform(srgb, TYPE_RGB_8, press, TYPE_CMYK_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                             cmsFLAGS_BLACKPOINTCOMPENSATION);
    cmsHTRANSFORM inkToLab =
        cmsCreateTransform(press, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHTRANSFORM rgbToLab = cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    std::vector<double> ours, theirs;
    for (qsizetype i = 0; i < colours.size(); ++i) {
        const QString name = u"Ink %1"_s.arg(i);
        const QList<double> got = written.value(name);
        ASSERT_EQ(got.size(), 4) << name.toStdString();
        const quint8 rgb[3] = {quint8(colours[i].red()), quint8(colours[i].green()), quint8(colours[i].blue())};
        double expected[4];
        cmsDoTransform(toInk, rgb, expected, 1);
        double ink[4];
        for (int k = 0; k < 4; ++k) {
            // Our conversion reads the colour as floating-point values, this one as bytes.
            EXPECT_NEAR(got[k], expected[k] / 100, 0.003) << name.toStdString() << " component " << k;
            ink[k] = got[k] * 100;
        }
        cmsCIELab asked, printed, direct;
        cmsDoTransform(rgbToLab, rgb, &asked, 1);
        cmsDoTransform(inkToLab, ink, &printed, 1);
        cmsDoTransform(inkToLab, expected, &direct, 1);
        // Both distances start from the colour asked for: one to the ink values read from the PDF,
        // the other to those of Little CMS. Many sRGB colours lie outside what the press can
        // print, so a fixed limit would not fit; the conversion itself sets the measure.
        ours.push_back(cmsCIE2000DeltaE(&asked, &printed, 1, 1, 1));
        theirs.push_back(cmsCIE2000DeltaE(&asked, &direct, 1, 1, 1));
    }
    for (cmsHTRANSFORM t : {toInk, inkToLab, rgbToLab})
        cmsDeleteTransform(t);
    for (cmsHPROFILE p : {srgb, press, lab})
        cmsCloseProfile(p);
    // The values are taken by copy, so sorting leaves the caller's list alone. With 64 entries
    // this picks index 32, the upper of the two middle ones; the list must not be empty.
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    // The median guards the general match and the maximum below guards single colours, each with a
    // small allowance for the difference between floating-point and byte input.
    EXPECT_LE(median(ours), median(theirs) + 0.05);
    EXPECT_LE(*std::max_element(ours.begin(), ours.end()), *std::max_element(theirs.begin(), theirs.end()) + 0.1);
}
