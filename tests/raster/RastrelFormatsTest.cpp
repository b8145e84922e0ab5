// The PSD bridge: its checks and pixel conversions against small stand-in scripts, its
// limits, and the real formats script against ImageMagick's reader and writer.
#include "core/BrevantError.h"
#include "core/Resource.h"
#include "raster/RastrelFormats.h"
#include "raster/FormatsStandIn.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace brevant;

namespace {

using raster_test::failure;
using raster_test::StandIn;

// A stand-in whose importPSD answers `result` (script text) and whose exportPSDParts answers
// `written`.
QString script(const QString& result, const QString& written = QStringLiteral("[]"))
{
    // Both arguments are function bodies, so they have to return or throw by themselves. The
    // two-argument arg() fills both places in one pass, so a "%2" inside `result` would not be
    // replaced.
    return QStringLiteral("var RastrelFormats = { importPSD: function (bytes) { %1 }, exportPSDParts: function "
                          "(document) { %2 } };")
        .arg(result, written);
}

// Copies the four bytes as they lie in memory, so `rgba` is not read as Qt's usual ARGB. Callers
// pass qToLittleEndian(0xAABBGGRR): 0xFF1E140A is stored as 0A 14 1E FF, that is red 10, green 20,
// blue 30, alpha 255.
QImage pixel(QImage::Format format, QRgb rgba)
{
    QImage image(1, 1, format);
    image.fill(Qt::transparent);
    std::memcpy(image.scanLine(0), &rgba, 4);
    return image;
}

// Each case is a script answer with either the message it must raise or a check of the document
// read from it.
TEST(RastrelFormats, ReadsWhatTheScriptAnswersWithTheBridgesChecks)
{
    // The document is 2 by 1 while most layers are 1 by 1, so a size taken from the wrong object
    // shows.
    const QString layer = QStringLiteral("return {width: 2, height: 1, warnings: ['Note.'], layers: [%1]};");
    const auto with = [&](const char* layers) { return layer.arg(QString::fromUtf8(layers)); };
    struct Case {
        const char* name;
        QString body;
        QString message; // empty: read
        // Run only when reading succeeded; left empty for the cases that must fail.
        std::function<void(const RastrelFormats::Document&)> check;
    };
    // Two sizes are chosen for the order of the checks. The 100000 by 100000 layer brings only 4
    // bytes, yet must be refused as too large, not for its pixels. For -1 by -4 the product is
    // positive and 4 * 4 = 16 bytes match it, so only a check of the sign can refuse it.
    const std::vector<Case> cases = {
        {"one byte short",
         with("{width: 1, height: 1, data: new Uint8Array(3)}"),
         QStringLiteral("Invalid PSD layer pixels."),
         {}},
        {"not base64", with("{width: 1, height: 1, data: 5}"), QStringLiteral("Invalid PSD layer pixels."), {}},
        {"defaults",
         with("{width: 1, height: 1, data: new Uint8Array(4)}"),
         {},
         [](const RastrelFormats::Document& d) {
             ASSERT_EQ(d.layers.size(), 1);
             // A layer that says nothing about visibility is read as hidden, while opacity, blend
             // and locking fall back to 1, "normal" and unlocked.
             EXPECT_FALSE(d.layers[0].visible);
             EXPECT_EQ(d.layers[0].opacity, 1);
             EXPECT_EQ(d.layers[0].blend, QStringLiteral("normal"));
             EXPECT_FALSE(d.layers[0].locked);
             EXPECT_EQ(d.width, 2);
             EXPECT_EQ(d.warnings, QStringList{QStringLiteral("Note.")});
         }},
        {"fields and premultiplied pixels",
         with("{name: 'Ink', visible: true, opacity: 0.25, blend: 'screen', locked: true, x: -3.7, y: 9, "
              "width: 2, height: 1, data: new Uint8Array([255, 128, 0, 128, 10, 20, 30, 0])}"),
         {},
         [](const RastrelFormats::Document& d) {
             ASSERT_EQ(d.layers.size(), 1);
             const RastrelFormats::Layer& l = d.layers[0];
             EXPECT_EQ(l.name, QStringLiteral("Ink"));
             EXPECT_TRUE(l.visible);
             EXPECT_TRUE(l.locked);
             EXPECT_EQ(l.opacity, 0.25);
             EXPECT_EQ(l.blend, QStringLiteral("screen"));
             // Fractions are cut towards zero: -3.7 becomes -3, where rounding down would give -4.
             EXPECT_EQ(l.x, -3);
             EXPECT_EQ(l.y, 9);
             ASSERT_EQ(l.image.format(), QImage::Format_RGBA8888_Premultiplied);
             const uchar* p = l.image.constScanLine(0);
             // The script hands over straight colour and the image holds it premultiplied: at
             // alpha 128, 255 becomes 128 (0x80) and 128 becomes 64 (0x40). The second pixel has
             // alpha 0, so its 10, 20, 30 turn to zeros.
             EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(p), 8),
                       QByteArray("\x80\x40\x00\x80\x00\x00\x00\x00", 8));
         }},
        {"an empty layer is left out with a warning",
         with("{name: 'Blank', width: 0, height: 5, data: new Uint8Array(0)}, "
              "{width: 1, height: 1, data: new Uint8Array(4)}"),
         {},
         [](const RastrelFormats::Document& d) {
             // Only the layer with pixels remains, and the bridge's own warning follows the
             // script's "Note.".
             EXPECT_EQ(d.layers.size(), 1);
             EXPECT_EQ(d.warnings,
                       (QStringList{QStringLiteral("Note."), QStringLiteral("The empty layer “Blank” was left out.")}));
         }},
        {"a layer past the limits",
         with("{width: 100000, height: 100000, data: new Uint8Array(4)}"),
         QStringLiteral("This image is too large to import."),
         {}},
        {"a negative size",
         with("{width: -1, height: -4, data: new Uint8Array(16)}"),
         QStringLiteral("Invalid PSD layer pixels."),
         {}},
        {"warnings not all text",
         QStringLiteral("return {layers: [], warnings: ['a', 1]};"),
         {},
         [](const RastrelFormats::Document& d) { EXPECT_TRUE(d.warnings.isEmpty()); }},
        {"layers of another type",
         QStringLiteral("return {width: 3, layers: 'x'};"),
         {},
         [](const RastrelFormats::Document& d) { EXPECT_TRUE(d.layers.isEmpty()); }},
        {"an exception's text",
         QStringLiteral("throw new Error('This file is odd.');"),
         QStringLiteral("This file is odd."),
         {}},
        {"a thrown string", QStringLiteral("throw 'Plain words.';"), QStringLiteral("Plain words."), {}},
        {"an exception without text", QStringLiteral("throw '';"), QStringLiteral("PSD import failed."), {}},
        {"no result", QStringLiteral("return undefined;"), QStringLiteral("Invalid PSD data."), {}},
        {"not an object", QStringLiteral("return 5;"), QStringLiteral("Invalid PSD data."), {}},
        {"an array", QStringLiteral("return [];"), QStringLiteral("Invalid PSD data."), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case and kept until the end of the loop body, so that it is there
        // while readPSD runs.
        StandIn standIn(script(c.body));
        std::optional<RastrelFormats::Document> document;
        // `failure` gives an empty text when nothing was thrown, which is why an empty `message`
        // stands for a successful read. `document` stays unset after an exception.
        const QString message = failure([&] { document = RastrelFormats::readPSD(QByteArray("data")); });
        EXPECT_EQ(message, c.message);
        if (document && c.check)
            c.check(*document);
    }
}

// The script throws a text of its own, so the message tells whether the limits let the input
// through to it or stopped it earlier.
TEST(RastrelFormats, RefusesOversizedInputBeforeTheScriptRuns)
{
    StandIn standIn(script(QStringLiteral("throw 'The script ran.';")));
    // Lays out the start of a PSD header: signature, two-byte version, eight bytes left at zero,
    // then height and width from offset 14.
    const auto header = [](quint32 width, quint32 height, int version) {
        QByteArray h("8BPS", 4);
        h += char(0);
        h += char(version);
        h += QByteArray(8, 0);
        // Height comes before width in the file, and both are written highest byte first: 30000,
        // or 0x7530, becomes 00 00 75 30.
        for (const quint32 v : {height, width})
            for (const int shift : {24, 16, 8, 0})
                h += char(v >> shift & 255);
        return h + QByteArray(16, 0);
    };
    // Two limits are probed. The side limit is 30000 for version 1 and 300000 for version 2: 30001
    // by 1 needs only 120,004 bytes and is still refused. The other is on width * height * 4, with
    // 240,000,000 bytes passing for 300000 by 200. Sides of 0xFFFFFFFF give a byte count beyond 64
    // bits and must be refused, not wrapped to a small number. The last case is over the file size
    // limit and has its own message.
    const struct {
        QByteArray data;
        const char* message;
    } cases[] = {
        {header(30001, 1, 1), "This image is too large to import."},
        {header(30000, 2237, 1), "This image is too large to import."}, // 268,440,000 bytes
        {header(30000, 2236, 1), "The script ran."}, // 268,320,000 bytes
        {header(300001, 1, 2), "This image is too large to import."},
        {header(0xFFFFFFFF, 0xFFFFFFFF, 2), "This image is too large to import."},
        {header(30000, 1, 1), "The script ran."},
        {header(300000, 200, 2), "The script ran."},
        {QByteArray(RastrelFormats::kMaxFileBytes + 1, 0), "This file is too large to import."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure([&] { RastrelFormats::readPSD(c.data); }), QString::fromUtf8(c.message));
}

// Import and export both loop for ever in this script, and 0.2 is the limit passed to each call. A
// stopped script has no text of its own, so the general message of each direction is expected.
TEST(RastrelFormats, AnEndlessScriptIsStoppedByTheLimit)
{
    StandIn standIn(script(QStringLiteral("for (;;) {}"), QStringLiteral("for (;;) {}")));
    EXPECT_EQ(failure([] { RastrelFormats::readPSD(QByteArray("data"), 0.2); }), QStringLiteral("PSD import failed."));
    // The image is a valid 1 by 1 pixel, so the failure can come only from the script and not from
    // the check of the image.
    EXPECT_EQ(failure([] { RastrelFormats::writePSD(1, 1, pixel(QImage::Format_RGBA8888, 0), {}, 0.2); }),
              QStringLiteral("PSD export failed."));
}

// The script returns a list mixing its own bytes with block numbers, and writePSD puts the packed
// block in the place of each number. With two layers there are 2 * 4 layer blocks and 8 for the
// composite, hence the 16 numbers in the script.
TEST(RastrelFormats, PacksStraightChannelsAroundTheScriptsParts)
{
    // The stand-in answers the fields it was given as JSON text, then every packed block:
    // each layer's alpha, red, green and blue, then the composite's row counts and rows.
    StandIn standIn(script(
        QStringLiteral("return {};"),
        QStringLiteral("var text = JSON.stringify([document.width, document.height, document.countBytes, "
                       "document.composite.width, document.composite.height, document.layers.map(function (l) { "
                       "return [l.name, l.visible, l.opacity, l.blend, l.locked, l.channels]; })]); var out = new "
                       "Uint8Array(text.length); for (var i = 0; i < text.length; i++) out[i] = text.charCodeAt(i); "
                       "var parts = [out]; for (var k = 0; k < 16; k++) parts.push(k); return parts;")));
    QImage composite(2, 1, QImage::Format_RGBA8888_Premultiplied);
    // Premultiplied input: at alpha 128, the colours 128, 64, 0 come out straight as 255, 128, 0,
    // which are the FF, 80 and 00 at the end of the expected bytes. The second pixel is fully
    // transparent.
    const uchar values[] = {128, 64, 0, 128, 0, 0, 0, 0};
    std::memcpy(composite.scanLine(0), values, 8);
    RastrelFormats::Layer top;
    top.name = QStringLiteral("Top");
    top.visible = true;
    top.opacity = 0.5;
    top.blend = QStringLiteral("multiply");
    // Placed on the canvas's second pixel.
    top.x = 1;
    // One pixel with red 10, green 20, blue 30, alpha 255. On a canvas two wide its rows are
    // expected as a zero followed by the value, so a layer is padded to the canvas.
    top.image = pixel(QImage::Format_RGBA8888_Premultiplied, qToLittleEndian(0xFF1E140Au));
    RastrelFormats::Layer clear;
    clear.name = QStringLiteral("Clear");
    // Visibility, opacity and blend are left at their defaults, which the expected JSON shows as
    // false, 1 and "normal".
    clear.locked = true;
    // Straight colour under zero alpha still writes zeros.
    clear.image = pixel(QImage::Format_RGBA8888, qToLittleEndian(0x00326496u));
    const QByteArray written = RastrelFormats::writePSD(2, 1, composite, {top, clear});
    // The last list of each layer holds its channel block sizes. For "Top" a block is a two-byte
    // row count plus a three-byte literal row, 5 in all; for "Clear" the row is a two-byte repeat,
    // giving 4.
    const QByteArray text(R"([2,1,2,2,1,[["Top",true,0.5,"multiply",false,[5,5,5,5]],)"
                          R"(["Clear",false,1,"normal",true,[4,4,4,4]]]])");
    // PackBits rows of two bytes: a literal pair, or a repeat of two at the row's end.
    const QByteArray expected = text
                                + QByteArray("\0\3\1\0\xFF"
                                             "\0\3\1\0\x0A"
                                             "\0\3\1\0\x14"
                                             "\0\3\1\0\x1E",
                                             20)
                                + QByteArray("\0\2\xFF\0", 4).repeated(4) + QByteArray("\0\3\0\3\0\2\0\3", 8)
                                + QByteArray("\1\xFF\0\1\x80\0\xFF\0\1\x80\0", 11);
    // Compared as spaced hex, since the data holds zeros and control bytes that would be
    // unreadable in a failure message.
    EXPECT_EQ(written.toHex(' ').toStdString(), expected.toHex(' ').toStdString());

    // A null composite is refused with its own message, distinct from the one for a failing
    // script.
    EXPECT_EQ(failure([] { RastrelFormats::writePSD(1, 1, QImage(), {}); }),
              QStringLiteral("Cannot read image pixels."));
    StandIn throwing(script(QStringLiteral("return {};"), QStringLiteral("throw new Error('Too wide.');")));
    EXPECT_EQ(failure([&] { RastrelFormats::writePSD(2, 1, composite, {}); }), QStringLiteral("Too wide."));
    // Parts that are neither bytes nor a block's number are refused.
    for (const char* parts : {"return [8];", "return [0.5];", "return ['text'];", "return new Uint8Array(1);"}) {
        // Without layers only the composite's 8 blocks exist, numbered 0 to 7, so 8 is just past
        // the end. 0.5 is no whole number, a text is no part, and a bare Uint8Array is not a list
        // of parts.
        StandIn odd(script(QStringLiteral("return {};"), QString::fromLatin1(parts)));
        EXPECT_EQ(failure([&] { RastrelFormats::writePSD(2, 1, composite, {}); }), QStringLiteral("PSD export failed."))
            << parts;
    }
}

// First one pixel with known values, then each pairing of alpha and premultiplied colour, to show
// that the conversion to straight colour loses nothing.
TEST(RastrelFormats, RawIsStraightRgbaBase64)
{
    // The bytes are 80 40 00 80. At alpha 128 the straight colours are 255, 128 and 0, hence FF 80
    // 00 80.
    const QImage premultiplied = pixel(QImage::Format_RGBA8888_Premultiplied, qToLittleEndian(0x80004080u));
    EXPECT_EQ(QByteArray::fromBase64(RastrelFormats::raw(premultiplied).toLatin1()), QByteArray("\xFF\x80\x00\x80", 4));
    // Every premultiplied value survives un-premultiplying and premultiplying again.
    QImage all(256, 256, QImage::Format_RGBA8888_Premultiplied);
    // Alpha runs down the rows and colour along them.
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c) {
            uchar* p = all.scanLine(a) + c * 4;
            // A premultiplied colour cannot exceed its alpha, so the columns past `a` repeat the
            // largest valid value.
            p[0] = p[1] = p[2] = uchar(std::min(a, c));
            p[3] = uchar(a);
        }
    const QByteArray straight = QByteArray::fromBase64(RastrelFormats::raw(all).toLatin1());
    // An assertion and not an expectation, because the loop below indexes up to this size.
    ASSERT_EQ(straight.size(), 256 * 256 * 4);
    for (int i = 0; i < 256 * 256; ++i) {
        const unsigned a = uchar(straight[i * 4 + 3]);
        const unsigned c = uchar(straight[i * 4]);
        // Premultiplies again, rounding to nearest, and must land on the original: 64 at alpha 128
        // became 128, and (128 * 128 + 127) / 255 is 64.
        ASSERT_EQ((c * a + 127) / 255, all.constBits()[i * 4]) << "alpha " << a;
    }
}

// The real formats script against ImageMagick, when it is installed.
class RealScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The search is confined to /usr/bin, so a program of the same name elsewhere on the PATH
        // is not picked up.
        m_convert = QStandardPaths::findExecutable(QStringLiteral("convert"), {QStringLiteral("/usr/bin")});
        m_identify = QStandardPaths::findExecutable(QStringLiteral("identify"), {QStringLiteral("/usr/bin")});
        // Skipping in SetUp also keeps the test body from running, so the bodies can use both
        // paths without checking them.
        if (m_convert.isEmpty() || m_identify.isEmpty())
            GTEST_SKIP() << "ImageMagick is not installed";
    }
    // Returns what the program printed. A timeout after 60 seconds or a non-zero exit code marks
    // the test as failed but does not stop it, so the caller goes on with whatever output there
    // is.
    QString run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }
    // Holds the files exchanged with ImageMagick and is deleted together with the fixture.
    QTemporaryDir m_dir;
    QString m_convert;
    QString m_identify;
};

// `colour` is straight, and fill() converts it to the image's premultiplied format.
QImage filled(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
    image.fill(colour);
    return image;
}

// Writes a file with our exporter, then has it judged twice: by ImageMagick for structure and
// merged colour, and by our own reader for the layers.
TEST_F(RealScript, AnExportIsListedByImageMagickWithItsLayers)
{
    QList<RastrelFormats::Layer> layers;
    // One opaque, one half-transparent and one fully transparent layer; the last shows whether a
    // layer without visible content still gets written.
    for (const auto& [name, colour] :
         {std::pair{"Paper", QColor(250, 240, 230)}, std::pair{"Ink", QColor(10, 20, 200, 128)},
          std::pair{"Wash", QColor(0, 0, 0, 0)}}) {
        RastrelFormats::Layer layer;
        layer.name = QString::fromLatin1(name);
        layer.visible = true;
        layer.image = filled(31, 17, colour);
        layers.append(layer);
    }
    // The composite's colour matches none of the layers, so finding it later proves that the
    // merged image was stored as given and not mixed from the layers.
    const QByteArray file = RastrelFormats::writePSD(31, 17, filled(31, 17, QColor(130, 120, 215)), layers);
    const QString path = m_dir.filePath(QStringLiteral("ours.psd"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file);
    // Closing flushes the file, which has to be complete before another process opens it.
    out.close();
    const QStringList lines = run(m_identify, {QStringLiteral("-format"), QStringLiteral("%w %h %X %Y\n"), path})
                                  .split(u'\n', Qt::SkipEmptyParts);
    // One line for each image in the file: the merged one and the three layers. All have the full
    // canvas size at offset 0, including the transparent "Wash".
    EXPECT_EQ(lines, (QStringList{QStringLiteral("31 17 +0 +0"), QStringLiteral("31 17 +0 +0"),
                                  QStringLiteral("31 17 +0 +0"), QStringLiteral("31 17 +0 +0")}));
    // The merged image as ImageMagick reads it.
    const QString pixel =
        run(m_convert, {path + QStringLiteral("[0]"), QStringLiteral("-depth"), QStringLiteral("8"),
                        QStringLiteral("-format"), QStringLiteral("%[pixel:p{3,3}]"), QStringLiteral("info:")});
    EXPECT_TRUE(pixel.contains(QStringLiteral("130,120,215"))) << pixel.toStdString();
    // And ours reads it back.
    const RastrelFormats::Document back = RastrelFormats::readPSD(file);
    // Three and not four: the merged image is not returned as a layer.
    ASSERT_EQ(back.layers.size(), 3);
    EXPECT_EQ(back.layers[1].name, QStringLiteral("Ink"));
    // The half-transparent layer is the telling one, as its colour went from premultiplied to
    // straight and back again.
    EXPECT_EQ(back.layers[1].image.pixelColor(5, 5), layers[1].image.pixelColor(5, 5));
}

// The reverse direction: a file written by ImageMagick, with layers smaller than the canvas and
// away from its corner.
TEST_F(RealScript, AFileMadeByImageMagickImportsWithItsLayersAtTheirOffsets)
{
    const QString path = m_dir.filePath(QStringLiteral("theirs.psd"));
    // The first image, 10 by 8, serves as the merged picture and sets the canvas. The two in
    // parentheses become the layers: red 3 by 2 at (2, 1) and half-transparent blue 4 by 4 at (5,
    // 3).
    run(m_convert, {QStringLiteral("-size"),      QStringLiteral("10x8"),
                    QStringLiteral("xc:#336699"), QStringLiteral("("),
                    QStringLiteral("-size"),      QStringLiteral("3x2"),
                    QStringLiteral("xc:red"),     QStringLiteral("-repage"),
                    QStringLiteral("+2+1"),       QStringLiteral(")"),
                    QStringLiteral("("),          QStringLiteral("-size"),
                    QStringLiteral("4x4"),        QStringLiteral("xc:rgba(0,0,255,0.5)"),
                    QStringLiteral("-repage"),    QStringLiteral("+5+3"),
                    QStringLiteral(")"),          QStringLiteral("-depth"),
                    QStringLiteral("8"),          path});
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const RastrelFormats::Document document = RastrelFormats::readPSD(in.readAll());
    EXPECT_EQ(document.width, 10);
    EXPECT_EQ(document.height, 8);
    // Must hold before the references below are taken, since they index the list directly.
    ASSERT_EQ(document.layers.size(), 2);
    const RastrelFormats::Layer& red = document.layers[0];
    const RastrelFormats::Layer& blue = document.layers[1];
    // Position and size are compared as one array, so a mismatch prints all four numbers. The
    // extra parentheses keep the commas within the braces from splitting the macro's arguments.
    EXPECT_EQ((std::array{red.x, red.y, red.image.width(), red.image.height()}), (std::array{2, 1, 3, 2}));
    EXPECT_EQ((std::array{blue.x, blue.y, blue.image.width(), blue.image.height()}), (std::array{5, 3, 4, 4}));
    EXPECT_EQ(red.image.pixelColor(1, 1).rgba(), QColor(255, 0, 0).rgba());
    const QColor b = blue.image.pixelColor(2, 2);
    EXPECT_EQ(b.blue(), 255);
    // An opacity of 0.5 is 127.5 in eight bits, so the value depends on how the writer rounds and
    // a difference of 1 is allowed.
    EXPECT_NEAR(b.alpha(), 128, 1);
}

} // namespace
