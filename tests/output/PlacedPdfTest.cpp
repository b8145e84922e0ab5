/*
 * Builds small PDFs in memory, imports them with AdobeInterchange::placedPDF and checks the
 * document, pictures and report that come back. In most tests a FixtureConverter stands in for the
 * converter, with a script set through bridge that must be in place before the import it is meant
 * for. When that script is kEcho, the request comes back stored as a node, and requestFor reads it
 * to show what was sent or that the page stayed flat. Two tests use no fixture and depend on the
 * installed converter. Poppler's tools and Little CMS give independent answers for pictures, text
 * positions and colours.
 */
#include "output/PlacedPdf.h"

#include "output/ConverterFixture.h"
#include "output/SmallPdf.h"
#include "core/BrevantError.h"
#include "pdf/PdfSupport.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <charconv>
#include <cmath>

using namespace brevant;
using namespace brevant::testing;
using namespace Qt::StringLiterals;

namespace {

// One message covers too many pages, no pages, bytes that are no PDF and a password, so the table
// of refused files compares with this single text.
const QString kRefusal = u"Choose an unlocked PDF or PDF-compatible Illustrator file with up to 128 pages."_s;

// A converter that answers every "paths" request with one node holding the request.
const QString kEcho = u"return JSON.stringify({layers: [{kind: 'echo', request}]});"_s;

// Turns the outcome of a call into text that a table can compare. Only BrevantError is caught;
// another exception passes through and fails the test. A run that succeeds gives a fixed phrase,
// so a case can also expect success.
template <typename Run> QString failureOf(Run run)
{
    try {
        run();
    } catch (const BrevantError& error) {
        return error.message();
    }
    return u"(no failure)"_s;
}

// Decodes the picture from the data URL in `src`. The prefix check does not stop the helper, so a
// wrong source is reported here and then usually shows up again as a null image in the caller's
// size check.
QImage pictureOf(const QJsonObject& art)
{
    const QString source = art.value(u"src").toString();
    EXPECT_TRUE(source.startsWith(u"data:image/png;base64,"));
    return QImage::fromData(QByteArray::fromBase64(source.mid(source.indexOf(u',') + 1).toLatin1()));
}

// The request the echoing converter was sent for the page, or none when it sent none.
std::optional<QJsonObject> requestFor(const InterchangeImport& imported, const QString& pageID)
{
    // Layers that come back are stored under the page's id with "_path_" and their index. The echo
    // replies with exactly one, so index 0 is the whole answer and its absence means that the page
    // was not sent. This reading holds only while kEcho is the script.
    const auto node = imported.document.constFind(pageID + u"_path_0"_s);
    if (node == imported.document.constEnd())
        return std::nullopt;
    return node->toObject().value(u"request").toObject();
}

// A file that cannot be opened is reported but still yields empty bytes, so a test that cannot go
// on without the content has to assert that itself.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// The file is closed when the function returns, which flushes it. An external tool started with
// the returned path therefore reads the complete bytes.
QString written(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// The pages are not quite empty: each is 10 by 10 points with a blue square of 5 by 5 in its lower
// left corner.
QList<SmallPage> blankPages(int count)
{
    return QList<SmallPage>(count, SmallPage{"0 0 1 rg 0 0 5 5 re f", "/MediaBox [0 0 10 10]"});
}

// What remains of a picture over white paper.
QImage onWhite(const QImage& picture)
{
    // Transparent parts have to be laid on white before comparing, because pdftoppm paints its
    // pages on white paper and a plain conversion to RGB32 would not add that.
    QImage paper(picture.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.drawImage(0, 0, picture);
    return paper;
}

// The share of pixels whose channels differ by more than `tolerance`.
double differingShare(const QImage& a, const QImage& b, int tolerance = 48)
{
    // Pictures of different sizes count as wholly different. This fails a limit below 1 and keeps
    // the loops from reading past the smaller image.
    if (a.size() != b.size())
        return 1;
    // Both sides are brought to 32 bits a pixel, which is what makes it valid to read their scan
    // lines as QRgb below.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        // A pixel counts once, by its largest channel difference. With the default tolerance, red
        // 100 against 148 is still equal and 100 against 149 differs.
        for (int column = 0; column < x.width(); ++column)
            if (std::max({std::abs(qRed(p[column]) - qRed(q[column])), std::abs(qGreen(p[column]) - qGreen(q[column])),
                          std::abs(qBlue(p[column]) - qBlue(q[column]))})
                > tolerance)
                ++differing;
    }
    return double(differing) / double(qint64(x.width()) * x.height());
}

// A simple font with a named encoding, the kind the importer passes on. Tests add it after the
// pages and refer to it by extraNumber(1, 0), the first extra object in a file of one page.
const QByteArray kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

} // namespace

TEST(PlacedPdf, RefusesFilesThatAreNoUnlockedPdfOfUpTo128Pages)
{
    FixtureConverter converter;
    // With no layers in the reply the pages stay flat, so the test depends only on whether the
    // file opens.
    converter.bridge(u"return JSON.stringify({layers: []});"_s);
    // The limit itself is accepted; the table below holds the first count beyond it.
    EXPECT_EQ(AdobeInterchange::placedPDF(smallPdf(blankPages(128)), u"many.pdf"_s).report.counts.pages, 128);
    QTemporaryDir folder;
    const QString plain = written(folder, u"plain.pdf"_s, smallPdf(blankPages(1)));
    const QString locked = folder.filePath(u"locked.pdf"_s);
    const QString ownerOnly = folder.filePath(u"owner.pdf"_s);
    // The values after `--encrypt` are the user password, the owner password and the key length in
    // bits. The runs are asserted because the files they write are read further down.
    ASSERT_EQ(tool(u"qpdf"_s, {u"--encrypt"_s, u"user"_s, u"owner"_s, u"256"_s, u"--"_s, plain, locked}).code, 0);
    ASSERT_EQ(tool(u"qpdf"_s, {u"--encrypt"_s, u""_s, u"owner"_s, u"256"_s, u"--"_s, plain, ownerOnly}).code, 0);

    const struct {
        const char* what;
        QByteArray bytes;
    } refused[] = {
        {"129 pages", smallPdf(blankPages(129))}, {"no pages", smallPdf({})},
        {"no PDF", "plain text, no PDF at all"},  {"empty", {}},
        {"a user password", fileBytes(locked)},
    };
    for (const auto& c : refused)
        EXPECT_EQ(failureOf([&] { AdobeInterchange::placedPDF(c.bytes, u"file.pdf"_s); }), kRefusal) << c.what;
    // A file that only restricts what may be done with it opens without a password.
    EXPECT_EQ(AdobeInterchange::placedPDF(fileBytes(ownerOnly), u"owner.pdf"_s).report.counts.pages, 1);
}

// Pictures are drawn at 300 pixels per 72 points and rounded up: 595.28 points give 2480.33, so
// 2481 pixels. The longer side stops at 4096, so 2000 by 1000 points become 4096 by 2048 instead
// of 8334 by 4167. A quarter turn swaps the sides of page and picture.
TEST(PlacedPdf, PagesTakeTheirCropBoxSizeAndPicturesThePixelSize)
{
    FixtureConverter converter;
    converter.bridge(kEcho);
    const struct {
        const char* entries;
        double width, height; // the page in points
        int pixelWidth, pixelHeight;
        // Whether the page is sent to the converter. Pages that end up turned stay flat, while a
        // rotation of 360 is no turn and passes.
        bool rebuilt;
    } cases[] = {
        {"/MediaBox [0 0 595.28 841.89]", 595.28, 841.89, 2481, 3508, true},
        {"/MediaBox [0 0 2000 1000]", 2000, 1000, 4096, 2048, true},
        {"/MediaBox [0 0 300 200] /CropBox [50 20 250 170]", 200, 150, 834, 625, true},
        {"/MediaBox [0 0 200 100] /Rotate 90", 100, 200, 417, 834, false},
        {"/MediaBox [0 0 200 100] /Rotate -90", 100, 200, 417, 834, false},
        {"/MediaBox [0 0 200 100] /Rotate 180", 200, 100, 834, 417, false},
        {"/MediaBox [0 0 200 100] /Rotate 360", 200, 100, 834, 417, true},
        // A crop box reaching past the media box shows only the media box.
        {"/MediaBox [0 0 200 100] /CropBox [-50 -50 100 300]", 100, 100, 417, 417, true},
    };
    for (const auto& c : cases) {
        // The name has two dots on purpose: the project title below drops only the last suffix and
        // keeps "Poster.final".
        const InterchangeImport imported =
            AdobeInterchange::placedPDF(smallPdf({{"0 0 1 rg 10 10 20 20 re f", c.entries}}), u"Poster.final.pdf"_s);
        const QJsonObject page = imported.document.value(u"pdf_1").toObject();
        const QJsonObject art = imported.document.value(u"pdf_1_art").toObject();
        EXPECT_NEAR(page.value(u"width").toDouble(), c.width, 1e-9) << c.entries;
        EXPECT_NEAR(page.value(u"height").toDouble(), c.height, 1e-9) << c.entries;
        EXPECT_EQ(art.value(u"naturalWidth").toInt(), c.pixelWidth) << c.entries;
        EXPECT_EQ(art.value(u"naturalHeight").toInt(), c.pixelHeight) << c.entries;
        // The stored numbers and the decoded PNG are checked separately, since either could be
        // right without the other.
        EXPECT_EQ(pictureOf(art).size(), QSize(c.pixelWidth, c.pixelHeight)) << c.entries;
        EXPECT_EQ(requestFor(imported, u"pdf_1"_s).has_value(), c.rebuilt) << c.entries;
        EXPECT_EQ(imported.document.value(u"project").toObject(),
                  QJsonObject({{u"kind"_s, u"project"_s}, {u"title"_s, u"Poster.final"_s}}));
    }
    const QJsonObject page =
        AdobeInterchange::placedPDF(smallPdf(blankPages(1)), u"p.pdf"_s).document.value(u"pdf_1").toObject();
    // The whole object is compared, so a key added to imported pages has to be added here too. A
    // page unit is one point, which gives 72 / 25.4 = 2.8346 units per millimetre.
    EXPECT_EQ(page, QJsonObject({{u"kind"_s, u"page"_s},
                                 {u"name"_s, u"Page 1"_s},
                                 {u"width"_s, 10},
                                 {u"height"_s, 10},
                                 {u"unitsPerMM"_s, 2.834645669291339},
                                 {u"fill"_s, u"#FFFFFF"_s},
                                 {u"order"_s, 1}}));
}

// A side may measure from 1 to 20000 points: the first case sits on both limits at once and
// passes. The others go just over, just under, and to a crop box without height although its media
// box is fine.
TEST(PlacedPdf, RefusesPagesOutsideTheSizeLimits)
{
    FixtureConverter converter;
    converter.bridge(u"return JSON.stringify({layers: []});"_s);
    const struct {
        const char* entries;
        // Null stands for a page that is accepted, which failureOf reports as its fixed phrase.
        const char* result;
    } cases[] = {
        {"/MediaBox [0 0 20000 1]", nullptr},
        {"/MediaBox [0 0 20001 100]", "Invalid PDF page dimensions."},
        {"/MediaBox [0 0 100 0.5]", "Invalid PDF page dimensions."},
        {"/MediaBox [0 0 100 200] /CropBox [0 0 100 0]", "Invalid PDF page dimensions."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureOf([&] {
                      AdobeInterchange::placedPDF(smallPdf({{"", c.entries}}), u"x.pdf"_s);
                  }),
                  c.result ? QString::fromLatin1(c.result) : u"(no failure)"_s)
            << c.entries;
}

// The pictures against poppler's: an offset crop box at every rotation shows the same
// marks in the same places.
TEST(PlacedPdf, PicturesMatchPopplerAtEveryRotation)
{
    FixtureConverter converter;
    converter.bridge(u"return JSON.stringify({layers: []});"_s);
    QTemporaryDir folder;
    // The red square touches the crop box's lower left corner and the blue one its upper right,
    // with a triangle and a slanted line between them. The drawing looks different after each turn
    // or mirroring, so a wrong rotation or a forgotten crop offset cannot pass.
    const QByteArray content = "1 1 1 rg 0 0 300 200 re f 1 0 0 rg 50 20 40 30 re f 0 0 1 rg 200 130 50 40 re f "
                               "0 0.6 0 rg 120 60 m 180 60 l 150 120 l h f 0 G 4 w 60 160 m 240 40 l S";
    for (const int rotation : {0, 90, 180, 270}) {
        const QByteArray pdf = smallPdf(
            {{content, "/MediaBox [0 0 300 200] /CropBox [50 20 250 170] /Rotate " + QByteArray::number(rotation)}});
        const QString path = written(folder, u"page%1.pdf"_s.arg(rotation), pdf);
        const QImage ours =
            onWhite(pictureOf(AdobeInterchange::placedPDF(pdf, u"p.pdf"_s).document.value(u"pdf_1_art").toObject()));
        const QString stem = folder.filePath(u"poppler%1"_s.arg(rotation));
        // pdftoppm scales the page before it turns it.
        const QSize unturned = rotation % 180 ? ours.size().transposed() : ours.size();
        ASSERT_EQ(tool(u"pdftoppm"_s,
                       {u"-png"_s, u"-cropbox"_s, u"-singlefile"_s, u"-scale-to-x"_s, QString::number(unturned.width()),
                        u"-scale-to-y"_s, QString::number(unturned.height()), path, stem})
                      .code,
                  0);
        const QImage poppler(stem + u".png"_s);
        // The crop box is 200 by 150 points, so 834 by 625 pixels, swapped for the quarter turns.
        EXPECT_EQ(ours.size(), rotation % 180 ? QSize(625, 834) : QSize(834, 625)) << rotation;
        // Less than one pixel in a hundred may differ, which leaves room for the two renderers to
        // smooth edges differently but not for a mark that has moved.
        EXPECT_LT(differingShare(ours, poppler), 0.01) << rotation;
    }
}

TEST(PlacedPdf, ContentReachesTheConverterAsPlainOperatorText)
{
    FixtureConverter converter;
    converter.bridge(kEcho);
    // The number is that of the first extra object in a file of one page, so it holds only while
    // smallPdf below gets one page and the font first in its list.
    const QByteArray font = "/Resources << /Font << /F1 " + QByteArray::number(extraNumber(1, 0)) + " 0 R >> >>";
    // Strings arrive in hexadecimal with their escapes resolved. In the octal case \101 is 41,
    // \061 takes three digits and leaves the 2 as 32, and \501 is 0x141, of which only the low
    // byte 41 remains. A backslash before a line end vanishes with it, and before an ordinary
    // letter such as q it is simply dropped. A comment becomes one space, and a parenthesis inside
    // it opens no string.
    const struct {
        const char* what;
        QByteArray content;
        const char* sent; // none: the page stays flat
        // Goes into the content stream's own dictionary, which is how the last cases declare a
        // filter. Deflated content is unpacked before it is sent; data that does not unpack, or
        // another filter, leaves the page flat.
        QByteArray streamEntries = {};
    } cases[] = {
        {"escaped parentheses", "BT /F1 12 Tf (a\\(b\\)c) Tj ET", "BT /F1 12 Tf <6128622963> Tj ET"},
        {"balanced parentheses", "BT /F1 12 Tf (x(y)z) Tj ET", "BT /F1 12 Tf <782879297A> Tj ET"},
        {"octal escapes, overflow dropped", "BT /F1 12 Tf (\\101\\0612\\501) Tj ET", "BT /F1 12 Tf <41313241> Tj ET"},
        {"line continuations", "BT /F1 12 Tf (a\\\nb\\\r\nc\\\rd) Tj ET", "BT /F1 12 Tf <61626364> Tj ET"},
        {"other escapes", "BT /F1 12 Tf (\\\\\\q) Tj ET", "BT /F1 12 Tf <5C71> Tj ET"},
        // Text without names goes as it is; with names, joined by single spaces.
        {"comments", "0 0 m % a (comment\n10 10 l S", "0 0 m  \n10 10 l S"},
        {"comments among names", "BT /F1 9 Tf %c\r\n(a) Tj ET", "BT /F1 9 Tf <61> Tj ET"},
        {"a newline escape", "BT /F1 12 Tf (a\\nb) Tj ET", nullptr},
        {"a string left open", "BT /F1 12 Tf (ab Tj ET", nullptr},
        {"a byte beyond ASCII", "0 0 m 10 10 l S \xE9", nullptr},
        {"an inline image", "q BI /W 1 /H 1 /CS /G /BPC 8 ID \x7F EI Q", nullptr},
        {"a shading", "/Sh0 sh", nullptr},
        {"a graphics state", "/GS0 gs 0 0 m 10 10 l S", nullptr},
        {"a device space by name", "/DeviceRGB cs 1 0 0 sc 0 0 5 5 re f", nullptr},
        {"an image", "/Im0 Do", nullptr},
        {"a font the page lacks", "BT /F2 12 Tf (a) Tj ET", nullptr},
        {"compressed", deflated("0 0 m 10 10 l S"), "0 0 m 10 10 l S", "/Filter /FlateDecode"},
        {"still an image's coding", "0 0 m 10 10 l S", nullptr, "/Filter /DCTDecode"},
        {"damaged compression", "not deflated", nullptr, "/Filter /FlateDecode"},
    };
    for (const auto& c : cases) {
        const QByteArray pdf =
            smallPdf({{c.content, "/MediaBox [0 0 200 100] " + font, c.streamEntries}}, {kHelvetica});
        const std::optional<QJsonObject> request = requestFor(AdobeInterchange::placedPDF(pdf, u"c.pdf"_s), u"pdf_1"_s);
        // A page that stays flat has no request whose fields could be compared.
        if (!c.sent) {
            EXPECT_FALSE(request) << c.what;
            continue;
        }
        ASSERT_TRUE(request) << c.what;
        EXPECT_EQ(request->value(u"content").toString(), QString::fromLatin1(c.sent)) << c.what;
        EXPECT_EQ(request->value(u"operation").toString(), u"paths") << c.what;
        EXPECT_EQ(request->value(u"page").toString(), u"pdf_1") << c.what;
        // The matrix turns PDF's upward y axis into one that runs down from the page's top. On
        // this page of 100 points, y = 20 becomes 100 - 20 = 80.
        EXPECT_EQ(request->value(u"matrix").toArray(), QJsonArray({1, 0, 0, -1, 0, 100})) << c.what;
    }
}

// Calls the normaliser directly, without a page around the text. A string comes out with a space
// on both sides, so it cannot run into its neighbours. An octal escape ends after three digits,
// hence \0053 is byte 05 followed by the character 3. Bytes above ASCII are accepted inside a
// string, where they become hexadecimal, and refused outside one. A lone backslash outside a
// string is left as it is.
TEST(PlacedPdf, NormalisationWritesStringsInHexadecimal)
{
    // The input is a QByteArray because one case holds a zero byte, which needs an explicit length
    // to survive.
    const struct {
        QByteArray in;
        // Refusal is an empty optional, distinct from empty text. It applies to a string left open
        // and to the escapes for control characters, such as \t and \r.
        const char* out; // none: refused
    } cases[] = {
        {"(a\\(b\\)c)", " <6128622963> "},
        {"((x))", " <287829> "},
        {"(\\0053)", " <0533> "},
        {"()", " <> "},
        {"a%b\rc", "a \rc"},
        {"a\\", "a\\"},
        {"(\\", nullptr},
        {"(\\t)", nullptr},
        {"(\\f)", nullptr},
        {"(\\b)", nullptr},
        {"(\\r)", nullptr},
        {QByteArray("(\0)", 3), " <00> "},
        {"(\xFF)", " <FF> "},
        {"\x80", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<QByteArray> out = PlacedPdf::normalisedStream(c.in);
        if (c.out) {
            ASSERT_TRUE(out) << c.in.toStdString();
            EXPECT_EQ(*out, QByteArray(c.out)) << c.in.toStdString();
        } else {
            EXPECT_FALSE(out) << c.in.toStdString();
        }
    }
}

// A Type1 or TrueType font passes when it has a BaseFont and its encoding is a plain name or
// absent. Composite and Type3 fonts, an encoding with Differences and a font without BaseFont keep
// the page flat.
TEST(PlacedPdf, FontsPassOnlyAsSimpleTextFonts)
{
    FixtureConverter converter;
    converter.bridge(kEcho);
    const struct {
        QByteArray font;
        const char* name = "F1";
        bool passes;
    } cases[] = {
        {kHelvetica, "F1", true},
        {"<< /Type /Font /Subtype /TrueType /BaseFont /Arial >>", "F1", true},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /MacRomanEncoding >>", "F1", true},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /StandardEncoding >>", "F1", true},
        {"<< /Type /Font /Subtype /Type0 /BaseFont /Arial /Encoding /Identity-H >>", "F1", false},
        {"<< /Type /Font /Subtype /Type3 /BaseFont /Glyphs >>", "F1", false},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [65 /B] >> >>", "F1", false},
        {"<< /Type /Font /Subtype /Type1 >>", "F1", false},
        {kHelvetica, "FontWithAVeryLongName", true},
    };
    for (const auto& c : cases) {
        const QByteArray name(c.name);
        const QByteArray pdf = smallPdf(
            {{"BT /" + name + " 9 Tf 5 5 Td <41> Tj ET", "/MediaBox [0 0 200 100] /Resources << /Font << /" + name + " "
                                                             + QByteArray::number(extraNumber(1, 0)) + " 0 R >> >>"}},
            {c.font});
        const std::optional<QJsonObject> request = requestFor(AdobeInterchange::placedPDF(pdf, u"f.pdf"_s), u"pdf_1"_s);
        EXPECT_EQ(request.has_value(), c.passes) << c.font.toStdString();
        // The request maps the page's resource name to the typeface and to the encoding, both
        // without the leading slash. Only the Helvetica cases are compared, as the expected values
        // are written for that font.
        if (request && c.font == kHelvetica) {
            EXPECT_EQ(request->value(u"fonts").toObject(), QJsonObject({{QString::fromLatin1(name), u"Helvetica"_s}}));
            EXPECT_EQ(request->value(u"encodings").toObject(),
                      QJsonObject({{QString::fromLatin1(name), u"WinAnsiEncoding"_s}}));
        }
    }
    // Font names of 128 characters pass, longer ones do not; neither do 129 fonts.
    for (const int length : {128, 129}) {
        // The same name must stand in the resources and in the content, or the page would stay
        // flat for lack of the font and not for the name's length.
        const QByteArray name(length, 'F');
        const QByteArray pdf = smallPdf(
            {{"BT /" + name + " 9 Tf <41> Tj ET", "/MediaBox [0 0 200 100] /Resources << /Font << /" + name + " "
                                                      + QByteArray::number(extraNumber(1, 0)) + " 0 R >> >>"}},
            {kHelvetica});
        EXPECT_EQ(requestFor(AdobeInterchange::placedPDF(pdf, u"f.pdf"_s), u"pdf_1"_s).has_value(), length == 128);
    }
    // All names point to the same font object, so the limit is seen to count names and not
    // distinct fonts. Every name is also selected in the content.
    for (const int count : {128, 129}) {
        QByteArray fonts, content = "BT ";
        for (int i = 0; i < count; ++i) {
            fonts += "/F" + QByteArray::number(i) + " " + QByteArray::number(extraNumber(1, 0)) + " 0 R ";
            content += "/F" + QByteArray::number(i) + " 9 Tf <41> Tj ";
        }
        const QByteArray pdf = smallPdf(
            {{content + "ET", "/MediaBox [0 0 200 100] /Resources << /Font << " + fonts + ">> >>"}}, {kHelvetica});
        EXPECT_EQ(requestFor(AdobeInterchange::placedPDF(pdf, u"f.pdf"_s), u"pdf_1"_s).has_value(), count == 128)
            << count;
    }
}

namespace {

// The colour as Little CMS converts it from the profile to sRGB with the profile's
// rendering intent; CMYK in percent, as Little CMS takes it.
std::array<double, 3> expectedSRGB(const QByteArray& profileData, const QList<double>& components)
{
    cmsHPROFILE profile = cmsOpenProfileFromMem(profileData.constData(), cmsUInt32Number(profileData.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // The number of components alone decides the pixel format: four is CMYK, one is gray, anything
    // else is taken as RGB.
    const bool cmyk = components.size() == 4;
    const cmsUInt32Number format = cmyk ? TYPE_CMYK_DBL : components.size() == 1 ? TYPE_GRAY_DBL : TYPE_RGB_DBL;
    cmsHTRANSFORM transform =
        cmsCreateTransform(profile, format, srgb, TYPE_RGB_DBL, cmsGetHeaderRenderingIntent(profile), 0);
    double in[4];
    // PDF gives ink amounts from 0 to 1 while Little CMS takes CMYK doubles in percent, so 0.7
    // goes in as 70. Gray and RGB go in unchanged.
    for (qsizetype i = 0; i < components.size(); ++i)
        in[i] = components[i] * (cmyk ? 100 : 1);
    double out[3];
    cmsDoTransform(transform, in, out, 1);
    cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(profile);
    // A conversion in doubles can land slightly outside 0 to 1, while the operands of `rg` and
    // `RG` have to lie within it.
    return {std::clamp(out[0], 0.0, 1.0), std::clamp(out[1], 0.0, 1.0), std::clamp(out[2], 0.0, 1.0)};
}

} // namespace

TEST(PlacedPdf, IccColoursBecomeSRGBInTheirShortestForm)
{
    FixtureConverter converter;
    converter.bridge(kEcho);
    const QByteArray rgb = fileBytes(u"/usr/share/color/icc/ghostscript/default_rgb.icc"_s);
    const QByteArray cmyk = fileBytes(u"/usr/share/color/icc/ghostscript/default_cmyk.icc"_s);
    const QByteArray gray = fileBytes(u"/usr/share/color/icc/ghostscript/default_gray.icc"_s);
    // Stops the test here if a profile could not be read; otherwise the cases below would fail for
    // reasons that have nothing to do with colour conversion.
    ASSERT_FALSE(rgb.isEmpty());
    ASSERT_FALSE(cmyk.isEmpty());
    // The second argument of extraNumber is the position in `profiles` below, so the two orders
    // must be kept in step. /Cut points to a profile cut off after 200 bytes, and /Dev is a name
    // for a device space without a profile.
    const QByteArray spaces = "/Resources << /ColorSpace << /RGB [/ICCBased " + QByteArray::number(extraNumber(1, 0))
                              + " 0 R] /CMYK [/ICCBased " + QByteArray::number(extraNumber(1, 1))
                              + " 0 R] /Cut [/ICCBased " + QByteArray::number(extraNumber(1, 2))
                              + " 0 R] /Gray [/ICCBased " + QByteArray::number(extraNumber(1, 3))
                              + " 0 R] /Dev /DeviceRGB >> >>";
    const QList<QByteArray> profiles{streamObject(rgb, "/N 3"), streamObject(cmyk, "/N 4"),
                                     streamObject(cmyk.left(200), "/N 4"), streamObject(gray, "/N 1")};
    // Conversion needs a colour set with `sc` or `SC` after its space was chosen, the right number
    // of components, values up to 1 and a readable profile. The cases without a profile break one
    // of these conditions each, for instance with 1.5 as a component, or use `scn`, and the page
    // stays flat.
    const struct {
        const char* content;
        QList<double> fill, stroke; // empty: stays flat
        // Only tells whether the page is converted; the profile used for the expected colour is
        // picked by component count further down.
        const QByteArray* profile;
    } cases[] = {
        {"/RGB cs 0.2 0.4 0.6 sc 0 0 5 5 re f", {0.2, 0.4, 0.6}, {}, &rgb},
        {"/CMYK CS 0.1 0.7 0 0.2 SC 0 0 m 5 5 l S", {}, {0.1, 0.7, 0, 0.2}, &cmyk},
        {"/RGB cs 1 0 0 sc /RGB CS 0 1 0 SC 0 0 5 5 re B", {1, 0, 0}, {0, 1, 0}, &rgb},
        {"/Gray cs 0.3 sc 0 0 5 5 re f", {0.3}, {}, &gray},
        {"/RGB cs 1.5 0 0 sc 0 0 5 5 re f", {}, {}, nullptr},
        {"/RGB cs 0.5 0 sc 0 0 5 5 re f", {}, {}, nullptr},
        {"/RGB cs 0.5 0 0 scn 0 0 5 5 re f", {}, {}, nullptr},
        {"/RGB sc", {}, {}, nullptr},
        {"/Cut cs 0 0 0 1 sc 0 0 5 5 re f", {}, {}, nullptr},
        {"/Dev cs 1 0 0 sc 0 0 5 5 re f", {}, {}, nullptr},
        {"/None cs 1 0 0 sc 0 0 5 5 re f", {}, {}, nullptr},
    };
    for (const auto& c : cases) {
        const QByteArray pdf = smallPdf({{c.content, "/MediaBox [0 0 200 100] " + spaces}}, profiles);
        const std::optional<QJsonObject> request = requestFor(AdobeInterchange::placedPDF(pdf, u"c.pdf"_s), u"pdf_1"_s);
        ASSERT_EQ(request.has_value(), c.profile != nullptr) << c.content;
        if (!request)
            continue;
        // Content with names in it is sent with single spaces between its tokens, so a plain split
        // gives operands and operators.
        const QStringList tokens = request->value(u"content").toString().split(u' ');
        for (const auto& [components, op] : {std::pair{c.fill, u"rg"_s}, std::pair{c.stroke, u"RG"_s}}) {
            if (components.isEmpty())
                continue;
            // The three operands stand directly before their operator. Requiring position 3 or
            // later also covers an operator that was not found, which gives -1.
            const qsizetype at = tokens.indexOf(op);
            ASSERT_GE(at, 3) << c.content;
            const QByteArray& profile = components.size() == 4 ? cmyk : components.size() == 1 ? gray : rgb;
            const std::array<double, 3> expected = expectedSRGB(profile, components);
            for (int k = 0; k < 3; ++k) {
                const QByteArray token = tokens[at - 3 + k].toLatin1();
                // Stays -1 if the token is not a number, which cannot equal an expected channel
                // between 0 and 1.
                double value = -1;
                std::from_chars(token.constData(), token.constData() + token.size(), value);
                // Compared exactly and not within a tolerance, so the text must carry the full
                // double.
                EXPECT_EQ(value, expected[size_t(k)]) << c.content << " " << token.constData();
                char shortest[32];
                // Without a precision, to_chars writes the fewest digits that read back as the
                // same double. The token must be that text, so 0.1 with trailing zeros would fail.
                const auto end = std::to_chars(shortest, shortest + 32, value).ptr;
                EXPECT_EQ(token, QByteArray(shortest, end - shortest));
            }
        }
        // No slash is left, which shows that the operators choosing a colour space went away
        // together with their names.
        EXPECT_FALSE(request->value(u"content").toString().contains(u"/")) << c.content;
    }
}

TEST(PlacedPdf, LayersHideThePictureOnlyWhenTheyCameBack)
{
    FixtureConverter converter;
    // A reply is taken whole or not at all: one entry that is no object, such as the 3, discards
    // the valid layer beside it as well.
    const struct {
        const char* reply;
        int layers; // stored; 0: the page stays flat
    } cases[] = {
        {"{layers: []}", 0},
        {"{layers: [{kind: 'path'}, {kind: 'text'}]}", 2},
        {"{layers: [{kind: 'path'}, 3]}", 0},
        {"{layers: 'no'}", 0},
        {"{}", 0},
    };
    for (const auto& c : cases) {
        converter.bridge(u"return JSON.stringify(%1);"_s.arg(QString::fromLatin1(c.reply)));
        const InterchangeImport imported = AdobeInterchange::placedPDF(smallPdf({{"0 0 5 5 re f"}}), u"Flyer.pdf"_s);
        const QJsonObject art = imported.document.value(u"pdf_1_art").toObject();
        // The flag is absent, not false, while the picture is what the page shows. It is set only
        // when layers take the picture's place, so that the content does not appear twice.
        EXPECT_EQ(art.contains(u"hidden"), c.layers > 0) << c.reply;
        if (c.layers) {
            EXPECT_EQ(art.value(u"hidden"), QJsonValue(true));
        }
        // Three entries exist without layers: the project, the page and its picture. The object
        // count in the report below leaves out the first two.
        EXPECT_EQ(imported.document.size(), 3 + c.layers) << c.reply;
        EXPECT_EQ(imported.report.counts.objects, 1 + c.layers) << c.reply;
        for (const char* key : {"x", "y", "opacity", "order"})
            EXPECT_TRUE(art.value(QString::fromLatin1(key)).isDouble()) << key;
        EXPECT_EQ(art.value(u"order").toInt(), 1);
        EXPECT_EQ(art.value(u"name").toString(), u"Flyer.pdf");
        EXPECT_EQ(art.value(u"page").toString(), u"pdf_1");
        // Asserted because first() on an empty list is invalid.
        ASSERT_EQ(imported.report.issues.size(), 1);
        const InterchangeIssue& issue = imported.report.issues.first();
        EXPECT_EQ(issue.message,
                  QString::number(c.layers)
                      + u" editable paths and text objects recovered. Check typefaces and line breaks. Each crop "
                        u"box also has a reference image at up to 300 ppi, limited to 4096 pixels per side. "
                        u"Complex pages remain flat, including fonts, layers and spot inks. Keep the original "
                        u"file."_s);
        EXPECT_EQ(issue.code, u"placed-pdf");
        EXPECT_EQ(issue.object, u"Flyer.pdf");
        // Even an import that recovered layers reports a loss, as the message tells the user to
        // keep the original file.
        EXPECT_TRUE(imported.report.hasLoss());
        EXPECT_EQ(imported.report.format, u"PDF");
        EXPECT_EQ(imported.report.direction, u"import");
    }
    // A converter that fails keeps the page flat and the import going.
    converter.bridge(u"throw new Error('no');"_s);
    const InterchangeImport flat = AdobeInterchange::placedPDF(smallPdf({{"0 0 5 5 re f"}}), u"f.pdf"_s);
    EXPECT_FALSE(flat.document.value(u"pdf_1_art").toObject().contains(u"hidden"));
}

// The total is looked at between pages, so a page's layers are never cut short. With 749 a page,
// 1498 after two pages still lets the third through and gives 2247; with 750 the total reaches
// 1500 after two and the third stays flat. With 1499 the second page still goes through, which
// shows that the pictures are not part of this count.
TEST(PlacedPdf, ConversionStopsOnceTheDocumentHoldsMoreThan1499Objects)
{
    FixtureConverter converter;
    const struct {
        int perPage;
        int total; // converted over three pages
    } cases[] = {{1499, 2998}, {1500, 1500}, {750, 1500}, {749, 2247}};
    for (const auto& c : cases) {
        converter.bridge(
            u"return JSON.stringify({layers: Array.from({length: %1}, (_, i) => ({kind: 'path', i}))});"_s.arg(
                c.perPage));
        const InterchangeImport imported = AdobeInterchange::placedPDF(smallPdf(blankPages(3)), u"m.pdf"_s);
        // Pages that are no longer converted keep their picture, so three are counted in every
        // case.
        EXPECT_EQ(imported.report.counts.objects, 3 + c.total) << c.perPage;
        EXPECT_EQ(imported.report.counts.pages, 3);
        EXPECT_TRUE(imported.report.issues.first().message.startsWith(QString::number(c.total) + u" editable"_s));
    }
}

// The installed converter rebuilds a page of a rectangle and a line of text where the
// PDF puts them, as poppler reads the text.
TEST(PlacedPdf, TheConverterRebuildsPathsAndTextWherePopplerFindsThem)
{
    QTemporaryDir folder;
    // The y values expected below come from flipping this page of 100 points: the rectangle's top
    // edge is 100 - 10 - 30 = 60, and the line at 20 ends up at 80.
    const QByteArray pdf = smallPdf({{"1 0 0 rg 10 10 50 30 re f 0 0 1 RG 2 w [4 2] 0 d 100 20 m 150 20 l S "
                                      "BT /F1 24 Tf 0 0 0.5 rg 20 60 Td (Hello) Tj ET",
                                      "/MediaBox [0 0 200 100] /Resources << /Font << /F1 "
                                          + QByteArray::number(extraNumber(1, 0)) + " 0 R >> >>"}},
                                    {kHelvetica});
    const InterchangeImport imported = AdobeInterchange::placedPDF(pdf, u"rebuilt.pdf"_s);
    const QJsonObject& d = imported.document;
    // The picture, the rectangle, the line and the text. On failure the whole document is printed,
    // since the checks after it look nodes up by their index.
    ASSERT_EQ(imported.report.counts.objects, 4) << QJsonDocument(d).toJson().constData();
    EXPECT_EQ(d.value(u"pdf_1_art").toObject().value(u"hidden"), QJsonValue(true));

    const QJsonObject rect = d.value(u"pdf_1_path_0").toObject();
    EXPECT_EQ(rect.value(u"kind").toString(), u"path");
    EXPECT_EQ(rect.value(u"fill").toString(), u"#FF0000");
    // A filled path carries no `fillEnabled` at all; only the path that is merely stroked has it,
    // set to false.
    EXPECT_EQ(rect.value(u"fillEnabled"), QJsonValue(QJsonValue::Undefined));
    for (const auto& [key, value] : {std::pair{u"x"_s, 10.0}, {u"y"_s, 60.0}, {u"width"_s, 50.0}, {u"height"_s, 30.0}})
        EXPECT_EQ(rect.value(key).toDouble(), value) << key.toStdString();
    // The picture has order 1, so the rebuilt nodes follow from 2 in the order they are painted.
    EXPECT_EQ(rect.value(u"order").toInt(), 2);

    const QJsonObject line = d.value(u"pdf_1_path_1").toObject();
    EXPECT_EQ(line.value(u"stroke").toString(), u"#0000FF");
    EXPECT_EQ(line.value(u"strokeWidth").toDouble(), 2);
    EXPECT_EQ(line.value(u"strokeDashPattern").toString(), u"4 2");
    EXPECT_EQ(line.value(u"fillEnabled"), QJsonValue(false));
    EXPECT_EQ(line.value(u"y").toDouble(), 80);

    const QJsonObject text = d.value(u"pdf_1_path_2").toObject();
    EXPECT_EQ(text.value(u"kind").toString(), u"text");
    EXPECT_EQ(text.value(u"font").toString(), u"Helvetica");
    EXPECT_EQ(text.value(u"size").toDouble(), 24);
    // Half of 255 is 127.5 and rounds up to 128, hexadecimal 80.
    EXPECT_EQ(text.value(u"fill").toString(), u"#000080");
    EXPECT_EQ(text.value(u"order").toInt(), 4);
    for (const QJsonValue node : d) {
        const QString kind = node.toObject().value(u"kind").toString();
        if (kind == u"path" || kind == u"text") {
            EXPECT_EQ(node.toObject().value(u"page").toString(), u"pdf_1");
        }
    }

    // poppler's word box: the same text starting at the same place.
    const QString path = written(folder, u"rebuilt.pdf"_s, pdf);
    const ToolRun words = tool(u"pdftotext"_s, {u"-bbox"_s, path, u"-"_s});
    ASSERT_EQ(words.code, 0);
    const QByteArray out = words.output;
    const qsizetype word = out.indexOf("<word ");
    ASSERT_GE(word, 0) << out.constData();
    // The cut ends before the closing tag, so the element's text is at its very end and can be
    // checked with endsWith.
    const QByteArray element = out.mid(word, out.indexOf("</word>", word) - word);
    EXPECT_TRUE(element.endsWith(">Hello")) << element.constData();
    // Six is the length of the searched text including its quote, so the position is that of the
    // first digit.
    const qsizetype xMin = element.indexOf("xMin=\"") + 6;
    EXPECT_NEAR(element.mid(xMin, element.indexOf('"', xMin) - xMin).toDouble(), text.value(u"x").toDouble(), 0.5);
    EXPECT_EQ(text.value(u"text").toString(), u"Hello");
}

// Runs the installed converter, as no fixture is set up. A clip is accepted when its rectangle
// covers the page, even if it reaches beyond, because it then hides nothing. A smaller rectangle
// or a triangle would cut content off, so the page stays flat, as it does for text render mode 7,
// an unknown operator and rotated text.
TEST(PlacedPdf, ClipsAndUnknownOperatorsKeepThePageFlat)
{
    const QByteArray font = "/Resources << /Font << /F1 " + QByteArray::number(extraNumber(1, 0)) + " 0 R >> >>";
    const struct {
        const char* content;
        int layers;
    } cases[] = {
        {"0 0 200 100 re W n 0 0 5 5 re f", 1},
        {"-10 -10 220 120 re W* n 0 0 5 5 re f", 1},
        {"0 0 100 100 re W n 0 0 5 5 re f", 0},
        {"0 0 m 200 0 l 100 100 l h W n 0 0 5 5 re f", 0},
        {"BT /F1 9 Tf 7 Tr (a) Tj ET", 0},
        {"0 0 5 5 re f 1 0 0 1 0 0 Xx", 0},
        {"BT /F1 9 Tf 0 1 -1 0 50 50 Tm (rotated) Tj ET", 0},
    };
    for (const auto& c : cases) {
        const QByteArray pdf = smallPdf({{c.content, "/MediaBox [0 0 200 100] " + font}}, {kHelvetica});
        const InterchangeImport imported = AdobeInterchange::placedPDF(pdf, u"c.pdf"_s);
        // The picture is counted as an object too and is taken off to leave the layers.
        EXPECT_EQ(imported.report.counts.objects - 1, c.layers) << c.content;
    }
}

// A picture of noise does not compress: its PNG passes the 11 MiB a page may take. The
// failure is the first page's even when a later page fails too.
TEST(PlacedPdf, RefusesPicturesPastTheirBudgetInPageOrder)
{
    FixtureConverter converter;
    converter.bridge(u"return JSON.stringify({layers: []});"_s);
    // Three bytes a pixel make 12,000,000 bytes, more than the 11,534,336 of 11 MiB, so noise that
    // cannot be compressed exceeds the budget.
    QByteArray noise(2000 * 2000 * 3, Qt::Uninitialized);
    // A fixed start value gives the same noise in every run. The 32-bit state wraps around by
    // design, and the top byte is used because the high bits of such a generator vary best.
    quint32 state = 12345;
    for (char& byte : noise) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    const QByteArray image =
        streamObject(noise, "/Type /XObject /Subtype /Image /Width 2000 /Height 2000 /ColorSpace /DeviceRGB "
                            "/BitsPerComponent 8");
    // The image's object number depends on the page count, so this string fits only files of two
    // pages, which is what each import below builds.
    const QByteArray resources =
        "/Resources << /XObject << /Im0 " + QByteArray::number(extraNumber(2, 0)) + " 0 R >> >>";
    // At 300 ppi, 480 points are 2000 pixels, so the noise is drawn one to one. A page of another
    // size would resample it, and smoothed noise compresses better.
    const SmallPage noisy{"q 480 0 0 480 0 0 cm /Im0 Do Q", "/MediaBox [0 0 480 480] " + resources};
    // The same image on 48 points shrinks to 200 by 200 pixels, at most 120,000 bytes of colour,
    // which stays far below the budget.
    const SmallPage small{"q 48 0 0 48 0 0 cm /Im0 Do Q", "/MediaBox [0 0 48 48] " + resources};
    const SmallPage tiny{"", "/MediaBox [0 0 0.5 48]"};
    const QString tooLarge = u"The rendered PDF is too large to embed. Import fewer pages."_s;
    EXPECT_EQ(failureOf([&] { AdobeInterchange::placedPDF(smallPdf({noisy, tiny}, {image}), u"n.pdf"_s); }), tooLarge);
    // With a first page that fits, the second page's own failure appears. This proves that the
    // page really fails and that the message above was chosen by page order.
    EXPECT_EQ(failureOf([&] {
                  AdobeInterchange::placedPDF(smallPdf({small, tiny}, {image}), u"n.pdf"_s);
              }),
              u"Invalid PDF page dimensions."_s);
    const InterchangeImport imported = AdobeInterchange::placedPDF(smallPdf({small, small}, {image}), u"n.pdf"_s);
    EXPECT_EQ(pictureOf(imported.document.value(u"pdf_2_art").toObject()).size(), QSize(200, 200));
}
