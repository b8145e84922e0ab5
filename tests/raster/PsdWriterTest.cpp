// The layered file writer, which packs the channels itself, against the formats script's own
// writer, which packs them in the script: generated paintings of several sizes give the same
// bytes, and the format's reader and ImageMagick read the file back as it was painted.
#include "core/BrevantError.h"
#include "core/Resource.h"
#include "core/ScriptContext.h"
#include "core/ScriptRewrite.h"
#include "raster/RastrelFormats.h"

#include <QColorSpace>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <random>

using namespace brevant;

namespace {

// The pixels arrive as Base64 text and are decoded to rows of un-premultiplied RGBA bytes, the
// form both the script and ImageMagick's output are compared in.
QByteArray straight(const QImage& image) { return QByteArray::fromBase64(RastrelFormats::raw(image).toLatin1()); }

// The script's whole writer: the channels un-premultiplied here and packed by the script.
QByteArray scriptWriter(int width, int height, const QImage& composite, const QList<RastrelFormats::Layer>& layers)
{
    // A new context for each call, so no globals survive from an earlier painting. If none can be
    // made the result is empty, which the tests see as a failed comparison.
    std::optional<ScriptContext> js = ScriptContext::create();
    if (!js)
        return {};
    // Evaluated in this order in one context, so what an earlier script defines globally is there
    // for the later ones; the call at the end needs the global RastrelFormats.
    for (const char* name : {"interchange-fflate.js", "psd-codec.js", "rastrel-formats.js"}) {
        QFile file(Resource::path(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        JSValueRef exception = nullptr;
        js->evaluate(ScriptRewrite::classicScript(QString::fromUtf8(file.readAll())), &exception,
                     QString::fromLatin1(name));
        EXPECT_EQ(exception, nullptr) << name;
    }
    JSValueRef exception = nullptr;
    // The pixel buffers travel beside the JSON, which has no type for bytes. Index 0 is the
    // composite and index i + 1 is layer i. As a global, the array is reachable by name from the
    // evaluated call and keeps its buffers from being collected before then.
    JSObjectRef pixels = JSObjectMakeArray(js->context(), 0, nullptr, &exception);
    js->setGlobal(QStringLiteral("pixels"), pixels);
    JSObjectSetPropertyAtIndex(js->context(), pixels, 0, ScriptContext::lentBytes(js->context(), straight(composite)),
                               nullptr);
    QJsonArray records;
    for (qsizetype i = 0; i < layers.size(); ++i) {
        const RastrelFormats::Layer& layer = layers.at(i);
        JSObjectSetPropertyAtIndex(js->context(), pixels, unsigned(i + 1),
                                   ScriptContext::lentBytes(js->context(), straight(layer.image)), nullptr);
        // Everything about the layer except its pixels. The position may be negative or beyond the
        // canvas and is passed on unclipped, so the script does its own placing.
        records.append(QJsonObject{{QStringLiteral("name"), layer.name},
                                   {QStringLiteral("visible"), layer.visible},
                                   {QStringLiteral("opacity"), layer.opacity},
                                   {QStringLiteral("blend"), layer.blend},
                                   {QStringLiteral("locked"), layer.locked},
                                   {QStringLiteral("x"), layer.x},
                                   {QStringLiteral("y"), layer.y},
                                   {QStringLiteral("width"), layer.image.width()},
                                   {QStringLiteral("height"), layer.image.height()}});
    }
    const QJsonObject document{
        {QStringLiteral("width"), width},
        {QStringLiteral("height"), height},
        {QStringLiteral("composite"),
         QJsonObject{{QStringLiteral("width"), composite.width()}, {QStringLiteral("height"), composite.height()}}},
        {QStringLiteral("layers"), records}};
    // The JSON is pasted in as an object literal, and the function then hangs each buffer on its
    // owner before exporting. The index shift by one here must match the order in which the array
    // was filled above.
    const QString call =
        QStringLiteral("(function () { var d = %1; d.composite.data = pixels[0]; d.layers.forEach(function (l, i) "
                       "{ l.data = pixels[i + 1]; }); return RastrelFormats.exportPSD(d); })()")
            .arg(QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Compact)));
    const JSValueRef result = js->evaluate(call, &exception);
    EXPECT_EQ(exception, nullptr) << js->thrownText(exception).value_or(QString()).toStdString();
    // A result that holds no bytes becomes an empty array, so a script failure cannot pass for a
    // file.
    return ScriptContext::bytesOf(js->context(), result).value_or(QByteArray());
}

// Premultiplied pixels of every kind the writer meets: noise at every alpha, runs longer
// than a PackBits record, clear and opaque stretches.
QImage painted(int w, int h, unsigned seed, int kind)
{
    // The same seed, size and kind give the same picture again, so a failing size can be repeated.
    std::mt19937 random(seed);
    QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < h; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            uchar* p = row + x * 4;
            // Kind 0 draws alpha at random, kind 1 is opaque and kind 2 builds alpha from steps of
            // 40 columns and 5 rows, with clear stretches of 150 columns that shift from row to
            // row.
            unsigned a = 0;
            if (kind == 0)
                a = random() % 256;
            else if (kind == 1)
                a = 255;
            else if (kind == 2)
                a = (x / 150 + y) % 3 == 0 ? 0 : (x / 40 * 37 + y / 5 * 11) % 256;
            // Flat stretches for the run-length packing, whose records cover at most 128 bytes. In
            // kind 1 these are columns 200 to 399, 600 to 799 and so on, so a painting up to 200
            // wide has none and is noise throughout.
            const bool run = kind == 2 || (kind == 1 && (x / 200) % 2 == 1);
            // Both branches stay at or below alpha. In kind 2, x = 150 in row 0 has alpha 3 × 37 =
            // 111 and the colours 37, 74 and 111.
            for (int c = 0; c < 3; ++c)
                p[c] = uchar(run ? (a * unsigned(c + 1) / 3) : random() % (a + 1));
            p[3] = uchar(a);
        }
    }
    return image;
}

// Opacity, blend mode and lock keep the defaults of the struct; a caller that wants others sets
// them on the layer after appending it.
RastrelFormats::Layer layer(const QString& name, QImage image, int x = 0, int y = 0)
{
    RastrelFormats::Layer made;
    made.name = name;
    made.visible = true;
    made.image = std::move(image);
    made.x = x;
    made.y = y;
    return made;
}

// A painting of `w` × `h`: its composite and layers as an export hands them over.
struct Painting {
    int width = 0;
    int height = 0;
    QImage composite;
    QList<RastrelFormats::Layer> layers;
};

Painting painting(int w, int h)
{
    // The composite is noise of its own and not the layers blended together. The writer has to
    // store what it is handed, so a merged image recomputed from the layers would be noticed.
    Painting made{w, h, painted(w, h, 1, 0), {}};
    // The order counts: the ImageMagick test picks the opaque layer as number 0 and the one
    // reaching past the canvas as number 3.
    made.layers.append(layer(QStringLiteral("Paper"), painted(w, h, 2, 1)));
    QImage clear(w, h, QImage::Format_RGBA8888_Premultiplied);
    clear.fill(Qt::transparent);
    made.layers.append(layer(QStringLiteral("Clear"), clear));
    // The name needs two, three and four bytes for its special characters in UTF-8, and the last
    // is a surrogate pair in UTF-16, so a writer counting characters instead of code units would
    // get the length wrong.
    made.layers.append(layer(QStringLiteral("W\u00E4sche \u2713 \U0001D11E"), painted(w, h, 3, 2)));
    made.layers.back().opacity = 0.37;
    made.layers.back().blend = QStringLiteral("multiply");
    made.layers.back().locked = true;
    // Smaller than the canvas and reaching past its left edge, and one wholly outside it.
    made.layers.append(layer(QStringLiteral("Offset"), painted(w / 2 + 1, h / 2 + 1, 4, 0), -3, h / 3));
    made.layers.append(layer(QStringLiteral("Outside"), painted(5, 5, 5, 0), w + 2, -10));
    // Straight colour in another layout, converted before it is written.
    made.layers.append(
        layer(QStringLiteral("Straight"), painted(w, h, 6, 0).convertToFormat(QImage::Format_ARGB32), 0, 0));
    made.layers.back().visible = false;
    return made;
}

// The layer's pixels on a transparent canvas-sized image, premultiplied.
QImage placed(const RastrelFormats::Layer& layer, int width, int height)
{
    QImage out(width, height, QImage::Format_RGBA8888_Premultiplied);
    out.fill(Qt::transparent);
    out.setColorSpace(QColorSpace::SRgb);
    // Brings layers in other layouts, such as the ARGB32 one, to the byte order of the output,
    // since the loop copies four raw bytes a pixel.
    const QImage source = layer.image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        const int sy = y - layer.y;
        if (sy < 0 || sy >= source.height())
            continue;
        // Clips to the canvas. A layer 16 wide at x = -3 covers columns 0 to 12 and is read from
        // its own column 3 on; a layer wholly to one side leaves left at or past right, and
        // nothing is copied.
        const int left = std::max(0, layer.x);
        const int right = std::min(width, layer.x + source.width());
        for (int x = left; x < right; ++x)
            std::memcpy(out.scanLine(y) + x * 4, source.constScanLine(sy) + (x - layer.x) * 4, 4);
    }
    return out;
}

// The first byte where two files differ, for a readable failure.
qsizetype firstDifference(const QByteArray& a, const QByteArray& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i)
        if (a[i] != b[i])
            return i;
    // Equal files give -1. When one is the beginning of the other, the answer is the length of the
    // shorter, so a truncated file still counts as different.
    return a.size() == b.size() ? -1 : n;
}

struct Size {
    int width;
    int height;
};

// One band of rows and many; odd sides; a PSB past 30,000 pixels wide.
const Size kSizes[] = {{1, 1}, {3, 2}, {31, 17}, {257, 129}, {1000, 600}, {2049, 700}, {30001, 20}};

TEST(PsdWriter, GeneratedPaintingsGiveTheScriptWritersBytesAndReadBack)
{
    for (const Size& size : kSizes) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        const Painting p = painting(size.width, size.height);
        const QByteArray file = RastrelFormats::writePSD(p.width, p.height, p.composite, p.layers);
        const QByteArray reference = scriptWriter(p.width, p.height, p.composite, p.layers);
        // Nothing can be said about the writer without a reference, so a script that failed ends
        // the test here.
        ASSERT_FALSE(reference.isEmpty());
        EXPECT_EQ(file.size(), reference.size());
        // Comparing by offset keeps a failure to one number instead of printing two whole files.
        ASSERT_EQ(firstDifference(file, reference), -1);
        // The version is a big-endian 16-bit number after the four signature bytes, so byte 5 is
        // its low half: 1 for PSD, 2 for PSB. Of the sizes here, 30001 × 20 alone needs the
        // second.
        EXPECT_EQ(uchar(file[5]), size.width > 30000 ? 2 : 1) << "PSB past 30,000 pixels a side";

        const RastrelFormats::Document back = RastrelFormats::readPSD(file);
        EXPECT_EQ(back.width, p.width);
        EXPECT_EQ(back.height, p.height);
        ASSERT_EQ(back.layers.size(), p.layers.size());
        for (qsizetype i = 0; i < p.layers.size(); ++i) {
            const RastrelFormats::Layer& read = back.layers.at(i);
            const RastrelFormats::Layer& written = p.layers.at(i);
            SCOPED_TRACE(written.name.toStdString());
            EXPECT_EQ(read.name, written.name);
            EXPECT_EQ(read.visible, written.visible);
            EXPECT_EQ(read.locked, written.locked);
            EXPECT_EQ(read.blend, written.blend);
            // Opacity is stored in one byte, so half a step is the largest rounding error: 0.37
            // becomes 94 / 255 ≈ 0.3686, off by 0.0014 where 0.00196 is allowed.
            EXPECT_NEAR(read.opacity, written.opacity, 0.5 / 255);
            // Layers come back at canvas size whatever their size was when written, which is why
            // the expected pixels go through placed first.
            ASSERT_EQ(read.image.size(), QSize(p.width, p.height));
            // Equality is exact: un-premultiplying for the file and premultiplying after reading
            // must lead back to the same bytes, also at low alpha. What lay outside the canvas is
            // expected to be gone.
            EXPECT_TRUE(read.image.convertToFormat(QImage::Format_RGBA8888_Premultiplied)
                        == placed(written, p.width, p.height));
        }
    }
}

TEST(PsdWriter, AFileWithoutLayersIsTheScriptWritersToo)
{
    for (const Size& size : {Size{1, 1}, Size{517, 300}}) {
        const QImage composite = painted(size.width, size.height, 9, 2);
        const QByteArray file = RastrelFormats::writePSD(size.width, size.height, composite, {});
        // An empty script result would differ from the file at offset 0, so it fails here without
        // a check of its own.
        EXPECT_EQ(firstDifference(file, scriptWriter(size.width, size.height, composite, {})), -1);
        // The reader takes the merged image as the one layer of a file without any.
        const RastrelFormats::Document back = RastrelFormats::readPSD(file);
        ASSERT_EQ(back.layers.size(), 1);
        EXPECT_TRUE(back.layers[0].image == placed(layer(QString(), composite), size.width, size.height));
    }
}

TEST(PsdWriter, RefusalsAreTheScriptsSentences)
{
    const QImage one = painted(1, 1, 1, 0);
    // Gives an empty string when the call goes through, which matches none of the expected
    // sentences, so a missing refusal fails too. Exceptions of other types pass on to the test
    // framework.
    const auto message = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const BrevantError& error) {
            return error.message();
        }
        return QString();
    };
    const QString wrongSize = QStringLiteral("The image to save has pixels of the wrong size.");
    EXPECT_EQ(message([&] { RastrelFormats::writePSD(2, 1, one, {}); }), wrongSize);
    EXPECT_EQ(message([&] { RastrelFormats::writePSD(0, 0, QImage(0, 0, QImage::Format_ARGB32), {}); }),
              QStringLiteral("Cannot read image pixels."));
    // The 1 × 1 image does not fit this canvas either, so the sentence also shows that the size
    // limit is tested before the pixel count.
    EXPECT_EQ(message([&] { RastrelFormats::writePSD(300001, 1, one, {}); }),
              QStringLiteral("This image is too large to save as a PSD file."));
    // The composite is good here and the layer's image is null, so the refusal has to come from
    // looking at the layers.
    EXPECT_EQ(message([&] { RastrelFormats::writePSD(1, 1, one, {layer(QStringLiteral("None"), QImage())}); }),
              QStringLiteral("Cannot read image pixels."));
}

// ImageMagick, when it is installed, reads the merged image and every layer.
TEST(PsdWriter, ImageMagickReadsTheMergedImageAndTheLayers)
{
    // With a folder given, the search does not fall back on PATH, so tools installed elsewhere
    // count as missing and the test is skipped.
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"), {QStringLiteral("/usr/bin")});
    const QString identify = QStandardPaths::findExecutable(QStringLiteral("identify"), {QStringLiteral("/usr/bin")});
    if (convert.isEmpty() || identify.isEmpty())
        GTEST_SKIP() << "ImageMagick is not installed";
    QTemporaryDir dir;
    // Output and errors are kept apart, because the raw pixels come through standard output and a
    // warning mixed into them would shift the bytes. The wait is limited to two minutes.
    const auto run = [](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(120000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    };
    for (const Size& size : {Size{31, 17}, Size{1000, 600}, Size{2049, 700}}) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        const Painting p = painting(size.width, size.height);
        const QString path = dir.filePath(QStringLiteral("%1.psd").arg(size.width));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(RastrelFormats::writePSD(p.width, p.height, p.composite, p.layers));
        // Closing writes out what is still buffered, so the other process finds the complete file.
        out.close();
        const QStringList lines =
            QString::fromUtf8(run(identify, {QStringLiteral("-format"), QStringLiteral("%w %h\n"), path}))
                .split(u'\n', Qt::SkipEmptyParts);
        // One line for each image in the file: the merged one and the six layers make seven.
        EXPECT_EQ(lines.size(), p.layers.size() + 1);
        for (const QString& line : lines)
            EXPECT_EQ(line, QStringLiteral("%1 %2").arg(p.width).arg(p.height));
        // The merged image's straight pixels, an opaque layer's and those of a layer reaching
        // past the canvas, as ImageMagick decodes them (the merged image as stored, not taken
        // off a white ground).
        for (const auto& [index, image] : {std::pair{0, p.composite}, std::pair{1, p.layers.at(0).image},
                                           std::pair{4, placed(p.layers.at(3), p.width, p.height)}}) {
            // Image 0 is the merged one and layer i is image i + 1, hence index 4 for layer 3. The
            // picture is asked for as bare 8-bit RGBA without a header, so it can be compared
            // pixel by pixel.
            const QByteArray pixels = run(convert, {QStringLiteral("-define"), QStringLiteral("psd:alpha-unblend=off"),
                                                    path + QStringLiteral("[%1]").arg(index), QStringLiteral("-depth"),
                                                    QStringLiteral("8"), QStringLiteral("rgba:-")});
            const QByteArray expected = straight(image);
            qsizetype differing = 0;
            // Stops at the last whole pixel both sides have; a difference in length is reported
            // separately below.
            for (qsizetype i = 0; i + 3 < std::min(pixels.size(), expected.size()); i += 4)
                if (pixels.mid(i, 4) != expected.mid(i, 4)) {
                    // Spells out the first five differing pixels and goes on counting the rest, so
                    // a wholly wrong image does not flood the log.
                    if (differing++ < 5)
                        ADD_FAILURE() << i / 4 << ": " << pixels.mid(i, 4).toHex(' ').toStdString() << " against "
                                      << expected.mid(i, 4).toHex(' ').toStdString();
                }
            EXPECT_EQ(pixels.size(), expected.size());
            EXPECT_EQ(differing, 0) << "image " << index;
        }
    }
}

} // namespace
