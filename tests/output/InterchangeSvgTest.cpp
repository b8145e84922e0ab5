// SVG files through the converter, against librsvg: an imported file drawn by our renderer
// looks as rsvg-convert draws the file, and a page written by the "svg" export looks in
// rsvg-convert as our renderer draws the page. And the converter's PNG codec against Qt's.
#include "output/AdobeInterchange.h"

#include "core/BrevantError.h"
#include "core/Resource.h"
#include "core/ScriptContext.h"
#include "PictureCompare.h"
#include "render/PageRenderer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brevant;
using namespace Qt::StringLiterals;
using brevant::pictures::channelDistance;

namespace {

// Timeout, crash and a program that cannot be started all give -1, which a caller comparing with 0
// takes as a failure like any other exit code.
int run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// rsvg-convert's picture of the file at `size`, over white.
QImage rsvgPicture(const QByteArray& svg, QSize size, QTemporaryDir& dir, const QString& name)
{
    // The name keeps the files of several pictures apart in the shared directory. A null image
    // stands for every failure, and the callers assert on it before they compare.
    const QString svgPath = dir.filePath(name + u".svg"_s), pngPath = dir.filePath(name + u".png"_s);
    QFile file(svgPath);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(svg);
    // Closing writes out what is still buffered; rsvg-convert would otherwise read an incomplete
    // file.
    file.close();
    if (run(u"rsvg-convert"_s,
            {u"--width"_s, QString::number(size.width()), u"--height"_s, QString::number(size.height()),
             u"--background-color"_s, u"white"_s, u"-o"_s, pngPath, svgPath})
        != 0)
        return {};
    return QImage(pngPath).convertToFormat(QImage::Format_ARGB32);
}

// A page that cannot be composed gives a null image, whose size of 0 by 0 fails the callers' size
// check. Both pictures are brought to ARGB32 so that their pixels can be compared directly.
QImage ourPicture(const QJsonObject& document, const QString& pageID, double scale)
{
    PageRenderer renderer(false);
    const std::optional<RenderImage> page = renderer.composition(document, pageID, scale, false);
    return page ? page->toImage(page->extent()).convertToFormat(QImage::Format_ARGB32) : QImage();
}

// The share of pixels that differ by more than 48 in a channel: edges are antialiased
// differently, and gradients are interpolated a little differently.
double differing(const QImage& ours, const QImage& theirs)
{
    // A missing picture or another size counts as wholly different. The result of 1 is above the
    // limit the tests set, and the loop below never reads outside the second image.
    if (ours.isNull() || ours.size() != theirs.size())
        return 1;
    // Each comparison adds 0 or 1. For a picture of 400 by 200 the limit of 0.02 allows 1600 of
    // the 80,000 pixels to differ.
    qint64 different = 0;
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x)
            different += channelDistance(ours.pixel(x, y), theirs.pixel(x, y)) > 48;
    return double(different) / double(qint64(ours.width()) * ours.height());
}

// The pictures go to the system's temporary directory, because the test's own QTemporaryDir is
// deleted when the test ends. A later failure under the same name overwrites them.
void keepForLooking(const QImage& ours, const QImage& theirs, const QString& name)
{
    ours.save(QDir::temp().filePath(name + u"-ours.png"_s));
    theirs.save(QDir::temp().filePath(name + u"-rsvg.png"_s));
}

// 200 units over 100 mm make two user units a millimetre, and drawing at scale 2 gives 400 by 200
// pixels. The root element stays open: whoever uses this adds the body and the closing tag.
const char* kHead = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                    R"(width="100mm" height="50mm" viewBox="0 0 200 100">)";

} // namespace

// Each fixture is imported, drawn at two pixels a unit (a unit is one user unit) and
// compared with rsvg-convert's picture of the same file. No fixture is partly opaque:
// our compositor blends in linear light, librsvg in sRGB, so a faded layer differs by
// design (the import's opacities are checked on the nodes).
TEST(InterchangeSvg, ImportedFilesDrawAsLibrsvgDrawsThem)
{
    // The bodies need the "svg" delimiter because they contain a parenthesis followed by a quote,
    // which would end a plain raw string. Some shapes land in view only if the transform is right:
    // the rectangle at x -180 with width 30 is mirrored to 150..180, and the circle at (20, 40)
    // under the matrix moves to (170, 50) with radii 30 and 15. In "paint" the id rule has to win
    // over the class rule on the second small rectangle.
    const struct {
        const char* name;
        const char* body;
    } fixtures[] = {
        {"shapes", R"svg(<rect x="10" y="10" width="60" height="30" rx="8" fill="#C03030"/>
                      <circle cx="110" cy="30" r="20" fill="teal"/>
                      <ellipse cx="165" cy="30" rx="25" ry="12" fill="rgb(40,60,200)"/>
                      <polygon points="10,90 40,55 70,90" fill="orange"/>
                      <polyline points="90,90 110,60 130,90 150,60" fill="none" stroke="black" stroke-width="4"/>)svg"},
        {"transforms",
         R"svg(<g transform="translate(50 50) rotate(30)"><rect x="-30" y="-15" width="60" height="30" fill="purple"/></g>
                          <rect x="100" y="20" width="30" height="30" fill="green" transform="skewX(20)"/>
                          <g transform="matrix(1.5 0 0 0.75 140 20)"><circle cx="20" cy="40" r="20" fill="navy"/></g>
                          <rect x="-180" y="60" width="30" height="20" fill="#884400" transform="scale(-1 1)"/>)svg"},
        {"paths", R"svg(<path d="M10 50 A40 40 0 0 1 90 50 L90 90 H10 Z" fill="#2266AA"/>
                     <path d="m110 20 c20 -20 40 20 60 0 s20 40 0 60 q-30 20 -60 0 t0 -60z" fill="#AA6622" fill-rule="evenodd"/>
                     <path d="M120 40 h30 v30 h-30 z M130 50 h10 v10 h-10 z" fill="#FFFFFF" fill-rule="evenodd"/>)svg"},
        {"strokes",
         R"svg(<line x1="10" y1="20" x2="190" y2="20" stroke="#000" stroke-width="6" stroke-dasharray="12 6"/>
                       <path d="M20 80 L60 40 L100 80" fill="none" stroke="#C00" stroke-width="8" stroke-linejoin="round" stroke-linecap="round"/>
                       <rect x="120" y="40" width="60" height="40" fill="#EEE" stroke="#036" stroke-width="4"/>)svg"},
        {"paint", R"svg(<style>.a { fill: #E0A000 } #b { fill: #00A0E0 } rect { stroke: none }</style>
                     <defs><linearGradient id="g" x1="0" x2="1"><stop offset="0" stop-color="#FF0000"/><stop offset="1" stop-color="#0000FF"/></linearGradient>
                     <radialGradient id="r"><stop offset="0" stop-color="white"/><stop offset="1" stop-color="#004000"/></radialGradient></defs>
                     <rect x="10" y="10" width="80" height="35" fill="url(#g)"/>
                     <circle cx="150" cy="30" r="25" fill="url(#r)"/>
                     <rect class="a" x="10" y="55" width="40" height="35"/>
                     <rect class="a" id="b" x="60" y="55" width="40" height="35"/>
                     <g><rect x="110" y="60" width="30" height="30" fill="black"/><rect x="150" y="60" width="30" height="30" fill="red"/></g>)svg"},
        {"uses",
         R"svg(<defs><g id="pair"><rect width="20" height="20" fill="#663399"/><circle cx="35" cy="10" r="10" fill="#339966"/></g></defs>
                    <use href="#pair" x="10" y="10"/><use xlink:href="#pair" x="100" y="60"/>
                    <svg x="120" y="0" width="60" height="40" viewBox="0 0 30 20"><rect width="30" height="20" fill="#FFCC00"/></svg>)svg"},
    };
    QTemporaryDir dir;
    for (const auto& fixture : fixtures) {
        const QByteArray svg = QByteArray(kHead) + fixture.body + "</svg>";
        const QString name = QString::fromLatin1(fixture.name);
        // Declared outside the try block so that the checks below can use it. A refused fixture is
        // recorded and skipped, and the remaining ones still run.
        InterchangeImport imported;
        try {
            imported = AdobeInterchange::read(svg, name + u".svg"_s);
        } catch (const BrevantError& error) {
            ADD_FAILURE() << fixture.name << ": " << error.message().toStdString();
            continue;
        }
        // Only losses are ruled out; the report may carry issues of another severity.
        EXPECT_FALSE(imported.report.hasLoss()) << fixture.name;
        // "page-1" is the id the import gives the page of an SVG file. If it changed, no picture
        // would be drawn and the size check would fail.
        const QImage ours = ourPicture(imported.document, u"page-1"_s, 2);
        ASSERT_EQ(ours.size(), QSize(400, 200)) << fixture.name;
        const QImage theirs = rsvgPicture(svg, ours.size(), dir, name);
        ASSERT_FALSE(theirs.isNull()) << fixture.name;
        const double share = differing(ours, theirs);
        EXPECT_LE(share, 0.02) << fixture.name;
        // Pictures are kept only for a fixture over the limit, so a passing run leaves nothing
        // behind.
        if (share > 0.02)
            keepForLooking(ours, theirs, u"svg-import-"_s + name);
    }
}

// A page of every kind the export keeps editable: the file is well formed XML, and
// rsvg-convert draws it as our renderer draws the page.
TEST(InterchangeSvg, ExportedPageIsWellFormedAndDrawsAsOurRenderer)
{
    // Twelve different colours, so a flipped or shifted image shows. The 4:3 shape matches the 40
    // by 30 box of the node, so "contain" fills the box without margins and each photo pixel
    // covers 10 by 10 units.
    QImage photo(4, 3, QImage::Format_ARGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            photo.setPixel(x, y, qRgb(60 * x, 80 * y, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "PNG");
    const QString source = u"data:image/png;base64,"_s + QString::fromLatin1(png.toBase64());
    // SOURCE is replaced in the text before it is parsed; a data URL of Base64 has no character
    // that JSON would need escaped. The wave checks stretching: its path is 60 wide in a box of
    // 120, so x doubles, while the height of 25 stays. The box is rotated inside a group and the
    // ring's stroke lies outside its outline, two cases where geometry has to be worked out on
    // export.
    const QJsonObject document = QJsonDocument::fromJson(QStringLiteral(R"({
        "project": {"kind": "project"},
        "p": {"kind": "page", "width": 200, "height": 100, "unitsPerMM": 2, "fill": "#FFF8E0"},
        "group": {"kind": "rect", "page": "p", "isFrame": true, "isGroup": true, "fillEnabled": false, "strokeWidth": 0,
                  "x": 10, "y": 10, "width": 120, "height": 60, "order": 1, "name": "Group"},
        "box": {"kind": "rect", "page": "p", "parentFrame": "group", "x": 10, "y": 10, "width": 50, "height": 30,
                "radius": 6, "fill": "#C03030", "strokeWidth": 4, "stroke": "#202080", "rotation": 20, "order": 2},
        "ring": {"kind": "ellipse", "page": "p", "parentFrame": "group", "x": 80, "y": 20, "width": 50, "height": 40,
                 "fill": "#30A060", "strokeWidth": 3, "stroke": "#000000", "strokeAlignment": "outside", "order": 3},
        "fade": {"kind": "rect", "page": "p", "x": 140, "y": 10, "width": 50, "height": 35, "gradientType": "linear",
                 "gradientAngle": 0, "gradientStops": "[{\"id\":\"a\",\"position\":0,\"color\":\"#FF0000\",\"opacity\":1},{\"id\":\"b\",\"position\":1,\"color\":\"#0000FF\",\"opacity\":1}]",
                 "order": 4},
        "wave": {"kind": "path", "page": "p", "x": 10, "y": 70, "width": 120, "height": 25, "pathWidth": 60,
                 "pathHeight": 25, "path": "M0 25C15 0 30 0 30 12.5C30 25 45 25 60 0", "fillEnabled": false,
                 "strokeWidth": 3, "stroke": "#804000", "strokeCap": "round", "order": 5},
        "photo": {"kind": "image", "page": "p", "x": 140, "y": 55, "width": 40, "height": 30, "fit": "contain",
                  "src": "SOURCE", "order": 6}
    })")
                                                             .replace(u"SOURCE"_s, source)
                                                             .toUtf8())
                                     .object();
    // The project, the page and six objects. A mistake in the JSON above would give an empty
    // object, and this stops the test before it is exported.
    ASSERT_EQ(document.size(), 8);
    const InterchangeExport written = AdobeInterchange::write(document, u"svg"_s, u"p"_s, std::nullopt);
    EXPECT_EQ(written.fileExtension, u"svg"_s);
    EXPECT_EQ(written.report.format, u"SVG"_s);
    // The group counts as an object along with its two children; the project and the page do not.
    EXPECT_EQ(written.report.counts.objects, 6);
    EXPECT_FALSE(written.report.hasLoss());
    QTemporaryDir dir;
    const QString svgPath = dir.filePath(u"page.svg"_s);
    {
        QFile file(svgPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(written.data);
    }
    EXPECT_EQ(run(u"xmllint"_s, {u"--noout"_s, svgPath}), 0);
    const QImage ours = ourPicture(document, u"p"_s, 2);
    ASSERT_EQ(ours.size(), QSize(400, 200));
    const QImage theirs = rsvgPicture(written.data, ours.size(), dir, u"export"_s);
    ASSERT_FALSE(theirs.isNull());
    const double share = differing(ours, theirs);
    EXPECT_LE(share, 0.02);
    if (share > 0.02)
        keepForLooking(ours, theirs, u"svg-export"_s);
}

namespace {

// The converter's codecs in a script context of their own, as the converter call loads them.
class Codecs {
public:
    // Both scripts run in one context in this order, so the second finds the globals of the first.
    // A context that cannot be created, a file that cannot be opened or a script that throws ends
    // the constructor early and leaves ready() false.
    Codecs() : m_js(ScriptContext::create())
    {
        for (const char* script : {"interchange-fflate.js", "interchange-codecs.js"}) {
            QFile file(Resource::path(QString::fromLatin1(script)));
            if (!m_js || !file.open(QIODevice::ReadOnly))
                return;
            // Set to null for each script, because the engine writes it only when something is
            // thrown.
            JSValueRef exception = nullptr;
            m_js->evaluate(QString::fromUtf8(file.readAll()), &exception, QString::fromLatin1(script));
            if (exception)
                return;
        }
        m_ready = true;
    }
    bool ready() const { return m_ready; }

    // The expression's text form, with `input` as the global "input"; the exception's when it throws.
    QString evaluate(const QString& expression, const QString& input)
    {
        const ScriptString text(input);
        m_js->setGlobal(u"input"_s, JSValueMakeString(m_js->context(), text.get()));
        JSValueRef exception = nullptr;
        const JSValueRef value = m_js->evaluate(expression, &exception);
        // An exception comes back as ordinary text. The callers fail to decode it as a picture and
        // print its first 200 characters, which is how a script error becomes readable in the
        // test's output.
        return m_js->textOf(exception ? exception : value).value_or(QString());
    }

private:
    std::optional<ScriptContext> m_js;
    bool m_ready = false;
};

QImage pictureOf(const QString& reply)
{
    // "width,height,base64 of RGBA"
    const QStringList parts = reply.split(u',');
    // Base64 has no commas, so a good reply splits into exactly three parts, while the text of
    // most errors does not.
    if (parts.size() != 3)
        return {};
    const QByteArray pixels = QByteArray::fromBase64(parts[2].toLatin1());
    QImage image(parts[0].toInt(), parts[1].toInt(), QImage::Format_RGBA8888);
    // Checked before copying, as the loop below reads width * 4 bytes for each row. For 29 by 17
    // the data must have 29 * 17 * 4 = 1972 bytes. A size that is not a number reads as 0 and
    // gives a null image.
    if (image.isNull() || pixels.size() != image.width() * image.height() * 4)
        return {};
    // The rows are copied into memory the image owns, so the result stays valid after the decoded
    // bytes are gone.
    for (int y = 0; y < image.height(); ++y)
        memcpy(image.scanLine(y), pixels.constData() + qsizetype(y) * image.width() * 4, size_t(image.width()) * 4);
    return image;
}

int largestDifference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    // 256 is more than two 8-bit channels can differ, so another size fails under every limit used
    // here.
    if (x.size() != y.size())
        return 256;
    int largest = 0;
    for (int j = 0; j < x.height(); ++j)
        for (int i = 0; i < x.width(); ++i)
            largest = std::max(largest, channelDistance(x.pixel(i, j), y.pixel(i, j)));
    return largest;
}

} // namespace

// PNG files of Qt's writer in each of its forms decode to the pixels Qt reads from them,
// and the converter's own PNG files read in Qt as the pixels written.
TEST(InterchangeSvg, PngCodecAgreesWithQt)
{
    Codecs codecs;
    ASSERT_TRUE(codecs.ready());
    // An odd width makes the packed forms end in the middle of a byte: a row of 29 one-bit pixels
    // takes three bytes and five bits. Red reaches 28 * 9 = 252 and green 16 * 15 = 240, so
    // neither wraps.
    QImage colours(29, 17, QImage::Format_ARGB32);
    for (int y = 0; y < colours.height(); ++y)
        for (int x = 0; x < colours.width(); ++x)
            colours.setPixel(x, y, qRgba(x * 9, y * 15, (x * y) % 256, 40 + (x + y) * 5));
    // Qt chooses how to write a PNG from the image's format, so these cover colour with and
    // without alpha, grey, a palette, 16-bit samples and single bits.
    const QImage forms[] = {
        colours,
        colours.convertToFormat(QImage::Format_RGB32),
        colours.convertToFormat(QImage::Format_Grayscale8),
        colours.convertToFormat(QImage::Format_Grayscale16),
        colours.convertToFormat(QImage::Format_RGBA64),
        colours.convertToFormat(QImage::Format_Indexed8),
        colours.convertToFormat(QImage::Format_Mono),
    };
    for (const QImage& form : forms) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(form.save(&buffer, "PNG"));
        // The function wraps the statements into one expression whose value is the
        // "width,height,base64" text that pictureOf reads.
        const QString reply =
            codecs.evaluate(u"(() => { const i = InterchangeCodecs.decodePNG(InterchangeCodecs.decodeBase64(input));"
                            " return i.width + ',' + i.height + ',' + InterchangeCodecs.encodeBase64(i.data); })()"_s,
                            QString::fromLatin1(png.toBase64()));
        const QImage decoded = pictureOf(reply);
        ASSERT_FALSE(decoded.isNull()) << int(form.format()) << ": " << reply.left(200).toStdString();
        // Sixteen-bit samples keep their high byte; Qt rounds.
        EXPECT_LE(largestDifference(decoded, QImage::fromData(png)), 1) << int(form.format());
    }
    // The encoder expects R, G, B, A bytes without row padding. With four bytes a pixel a row of
    // 29 is 116 bytes and already aligned, so the image's memory can be passed on as one block.
    const QImage straight = colours.convertToFormat(QImage::Format_RGBA8888);
    const QByteArray pixels(reinterpret_cast<const char*>(straight.constBits()), straight.sizeInBytes());
    const QString written = codecs.evaluate(
        u"InterchangeCodecs.encodeBase64(InterchangeCodecs.encodePNG(29, 17, InterchangeCodecs.decodeBase64(input)))"_s,
        QString::fromLatin1(pixels.toBase64()));
    // Naming the format keeps Qt from trying others. If the script threw, its text decodes to
    // bytes that are no PNG, and the assertion below prints that text.
    const QImage read = QImage::fromData(QByteArray::fromBase64(written.toLatin1()), "PNG");
    ASSERT_FALSE(read.isNull()) << written.left(200).toStdString();
    // No tolerance in this direction: the samples have eight bits on both sides and PNG loses
    // nothing.
    EXPECT_EQ(largestDifference(read, straight), 0);
}
