// Layered image files through the converter, against ImageMagick: a page written by the
// "psd" export is listed by identify with its layers' names and places and its merged
// image is the composite our renderer made; a layered file made by ImageMagick imports
// with its layers at their places and their pixels.
#include "output/AdobeInterchange.h"

#include "core/BrevantError.h"
#include "output/PrintSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

using namespace brevant;
using namespace Qt::StringLiterals;

namespace {

// The program's standard output, or nothing when it failed.
QByteArray output(const QString& program, const QStringList& arguments)
{
    // A program that cannot be started, runs longer than two minutes, crashes or exits with a code
    // other than 0 gives an empty array. Callers don't test for that: an expected list or pixel
    // array that isn't empty fails to match it, and a file the program should have written fails
    // to open.
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

// Decodes what follows the first comma. Without a comma indexOf gives -1, so mid starts at 0 and
// the whole string is taken as Base64. Bytes that are no image give a null image, which rgbaOf
// turns into an empty array.
QImage imageOf(const QString& dataURL)
{
    return QImage::fromData(QByteArray::fromBase64(dataURL.mid(dataURL.indexOf(u',') + 1).toLatin1()))
        .convertToFormat(QImage::Format_RGBA8888);
}

// Packs the pixels as R, G, B, A bytes with no gap between rows, the layout ImageMagick writes for
// "rgba:" at depth 8, so the two can be compared byte for byte. A 60 by 40 image gives 60 * 40 * 4
// = 9600 bytes.
QByteArray rgbaOf(const QImage& image)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    QByteArray bytes;
    for (int y = 0; y < rgba.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(rgba.constScanLine(y)), rgba.width() * 4);
    return bytes;
}

// With a stroke width of 0 nothing is painted outside the rectangle, so the numbers passed in are
// also the layer bounds to expect: 4, 6, 20, 10 is listed as "20 10 +4 +6".
QJsonObject rect(const QString& name, int x, int y, int width, int height, const char* fill, int order)
{
    return QJsonObject{{u"kind"_s, u"rect"_s},
                       {u"page"_s, u"p"_s},
                       {u"name"_s, name},
                       {u"x"_s, x},
                       {u"y"_s, y},
                       {u"width"_s, width},
                       {u"height"_s, height},
                       {u"order"_s, order},
                       {u"fill"_s, QString::fromLatin1(fill)},
                       {u"strokeWidth"_s, 0}};
}

// True only when the whole array was written. The file is closed as the function returns, so a
// program started afterwards sees all of its bytes.
bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Each test gets a new fixture, and with it an empty directory that is deleted afterwards; two
// tests can therefore both write a base.png.
class InterchangePsd : public ::testing::Test {
protected:
    brevant::testing::WithRendererServices m_services;
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(InterchangePsd, ExportIsListedByImageMagickWithItsLayersAndOurComposite)
{
    QJsonObject document{
        {u"project"_s, QJsonObject{{u"kind"_s, u"project"_s}}},
        {u"p"_s, QJsonObject{{u"kind"_s, u"page"_s},
                             {u"name"_s, u"Poster"_s},
                             {u"width"_s, 60},
                             {u"height"_s, 40},
                             {u"fill"_s, u"#FFFFFF"_s}}},
        {u"red"_s, rect(u"Red"_s, 4, 6, 20, 10, "#FF0000", 1)},
        {u"group"_s, QJsonObject{{u"kind"_s, u"rect"_s},
                                 {u"page"_s, u"p"_s},
                                 {u"name"_s, u"Group"_s},
                                 {u"isGroup"_s, true},
                                 {u"isFrame"_s, true},
                                 {u"fillEnabled"_s, false},
                                 {u"x"_s, 30},
                                 {u"y"_s, 20},
                                 {u"width"_s, 25},
                                 {u"height"_s, 15},
                                 {u"order"_s, 2}}},
        {u"blue"_s, rect(u"Blue"_s, 30, 20, 25, 15, "#0000FF", 3)},
        {u"hidden"_s, rect(u"Hidden"_s, 0, 30, 10, 10, "#00FF00", 4)},
    };
    // value() returns a copy of the node, so a change counts only once the copy is inserted under
    // the same key again.
    QJsonObject blue = document.value(u"blue").toObject();
    blue.insert(u"parentFrame"_s, u"group"_s);
    document.insert(u"blue"_s, blue);
    QJsonObject hidden = document.value(u"hidden").toObject();
    hidden.insert(u"hidden"_s, true);
    document.insert(u"hidden"_s, hidden);

    // The rasters are drawn first and handed to write(), and the same object later supplies the
    // expected composite. The comparison therefore covers the file's encoding and not the drawing
    // itself.
    const QJsonObject rasters = AdobeInterchange::photoshopRasters(document, u"p"_s);
    const InterchangeExport written = AdobeInterchange::write(document, u"psd"_s, u"p"_s, rasters);
    EXPECT_EQ(written.fileExtension, u"psd"_s);
    const QString path = m_dir.filePath(u"poster.psd"_s);
    ASSERT_TRUE(write(path, written.data));

    // The merged image first, then the leaf layers bottom to top; the group's records
    // carry no pixels and are not listed.
    const QString listed = QString::fromUtf8(output(u"identify"_s, {u"-format"_s, u"%l %w %h %X %Y\n"_s, path}));
    // The merged image has no label, so its line starts with the space that follows the empty %l.
    // The hidden node is still written as a layer, at its own place. The newline after the last
    // entry would add an empty string, which SkipEmptyParts drops.
    EXPECT_EQ(
        listed.split(u'\n', Qt::SkipEmptyParts),
        (QStringList{u" 60 40 +0 +0"_s, u"Red 20 10 +4 +6"_s, u"Blue 25 15 +30 +20"_s, u"Hidden 10 10 +0 +30"_s}));
    const QByteArray merged = output(u"convert"_s, {path + u"[0]"_s, u"-depth"_s, u"8"_s, u"rgba:-"_s});
    EXPECT_EQ(merged, rgbaOf(imageOf(rasters.value(u"composite").toString())));
}

TEST_F(InterchangePsd, LayeredFileFromImageMagickImportsWithItsLayersInPlace)
{
    // The factors keep every channel within a byte: the largest red is 49 * 5 = 245 and the
    // largest green 39 * 6 = 234. Every pixel has its own colour, so a shifted or swapped row
    // shows.
    QImage base(50, 40, QImage::Format_ARGB32);
    for (int y = 0; y < base.height(); ++y)
        for (int x = 0; x < base.width(); ++x)
            base.setPixel(x, y, qRgba(x * 5, y * 6, 120, 255));
    QImage patch(12, 9, QImage::Format_ARGB32);
    patch.fill(qRgba(0, 200, 40, 160));
    const QString basePath = m_dir.filePath(u"base.png"_s);
    const QString patchPath = m_dir.filePath(u"patch.png"_s);
    ASSERT_TRUE(base.save(basePath) && patch.save(patchPath));
    const QString path = m_dir.filePath(u"layers.psd"_s);
    // The first image becomes the merged picture of the file and the other two its layers, which
    // is why the base is named twice. The -page offset applies to the image read after it, so only
    // the patch moves. The result is ignored here, because a failed run shows when the file is
    // opened.
    output(u"convert"_s, {basePath, basePath, u"-page"_s, u"+7+3"_s, patchPath, u"-type"_s, u"TrueColorAlpha"_s, path});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "ImageMagick wrote no file";
    const InterchangeImport imported = AdobeInterchange::read(file.readAll(), u"layers.psd"_s);

    struct Layer {
        double order;
        QRect place;
        QImage image;
        bool reference;
    };
    QList<Layer> layers;
    // A QJsonObject is walked in the order of its keys, which says nothing about stacking, so the
    // layers are collected first and sorted by "order" below.
    for (const QJsonValue value : imported.document) {
        const QJsonObject node = value.toObject();
        if (node.value(u"kind").toString() != u"image")
            continue;
        layers.append({node.value(u"order").toDouble(),
                       QRect(node.value(u"x").toInt(), node.value(u"y").toInt(), node.value(u"width").toInt(),
                             node.value(u"height").toInt()),
                       imageOf(node.value(u"src").toString()), node.value(u"psdReference").toBool()});
    }
    std::sort(layers.begin(), layers.end(), [](const Layer& a, const Layer& b) { return a.order < b.order; });
    // Two layers and the node flagged psdReference, which sorts to the bottom. The test has to
    // stop here on another count, because the lines below index the list.
    ASSERT_EQ(layers.size(), 3);
    EXPECT_TRUE(layers[0].reference);
    EXPECT_EQ(layers[1].place, QRect(0, 0, 50, 40));
    EXPECT_EQ(layers[2].place, QRect(7, 3, 12, 9));
    EXPECT_EQ(rgbaOf(layers[1].image), rgbaOf(base));
    EXPECT_EQ(rgbaOf(layers[2].image), rgbaOf(patch));
}

namespace {

// Pixels of every alpha but none, with colours that differ in each channel: a codec that
// premultiplies, swaps channels or drops a row changes them.
QImage translucent()
{
    // Alpha runs from 1 to 255 and starts over: pixel (62, 3) has (62 + 192) % 255 + 1 = 255 and
    // its right neighbour has 1. Zero is left out because a fully transparent pixel may lose its
    // colour. The 2048 pixels go through the range eight times.
    QImage image(64, 32, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 4, y * 8, (x * y) & 255, (x + 64 * y) % 255 + 1));
    return image;
}

// PNG is lossless and stores colours not multiplied by alpha, so the converter receives exactly
// the pixels of the image, faint ones included.
QString pngURL(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return u"data:image/png;base64,"_s + QString::fromLatin1(bytes.toBase64());
}

} // namespace

TEST_F(InterchangePsd, TranslucentPixelsCrossUnchangedInBothDirections)
{
    const QImage patch = translucent();
    // Read: ImageMagick's file, the patch at +7+3 over an opaque base.
    QImage base(80, 50, QImage::Format_ARGB32);
    base.fill(qRgba(20, 40, 60, 255));
    const QString basePath = m_dir.filePath(u"base.png"_s);
    const QString patchPath = m_dir.filePath(u"patch.png"_s);
    ASSERT_TRUE(base.save(basePath) && patch.save(patchPath));
    const QString made = m_dir.filePath(u"made.psd"_s);
    output(u"convert"_s, {basePath, basePath, u"-page"_s, u"+7+3"_s, patchPath, u"-type"_s, u"TrueColorAlpha"_s, made});
    QFile file(made);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "ImageMagick wrote no file";
    const InterchangeImport imported = AdobeInterchange::read(file.readAll(), u"made.psd"_s);
    QStringList found;
    // The patch is recognised by its x of 7. The base covers the canvas from 0, so exactly one
    // image may match.
    for (const QJsonValue value : imported.document) {
        const QJsonObject node = value.toObject();
        if (node.value(u"kind").toString() == u"image" && node.value(u"x").toInt() == 7)
            found.append(node.value(u"src").toString());
    }
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(rgbaOf(imageOf(found.first())), rgbaOf(patch));

    // Write: the patch as a layer raster at +9+5 of a page, read back by ImageMagick.
    QImage layer(80, 50, QImage::Format_ARGB32);
    // The raster has the size of the page and is clear around the patch. No patch pixel has alpha
    // 0, so the box of visible pixels is exactly 64 by 32 at +9+5, the bounds expected from
    // identify below.
    layer.fill(Qt::transparent);
    // Pixels are copied one by one instead of painted, since blending would round the colours of
    // the faint ones.
    for (int y = 0; y < patch.height(); ++y)
        for (int x = 0; x < patch.width(); ++x)
            layer.setPixel(x + 9, y + 5, patch.pixel(x, y));
    // The node has no x, y, width or height, so the place of the layer can come only from its
    // raster. The raster is found under the node's id, "n".
    const QJsonObject document{
        {u"p"_s, QJsonObject{{u"kind"_s, u"page"_s}, {u"width"_s, 80}, {u"height"_s, 50}}},
        {u"n"_s, QJsonObject{{u"kind"_s, u"image"_s}, {u"page"_s, u"p"_s}, {u"name"_s, u"Patch"_s}, {u"order"_s, 1}}},
    };
    const QJsonObject rasters{{u"composite"_s, pngURL(base)}, {u"n"_s, pngURL(layer)}};
    const QString path = m_dir.filePath(u"out.psd"_s);
    ASSERT_TRUE(write(path, AdobeInterchange::write(document, u"psd"_s, u"p"_s, rasters).data));
    const QString listed = QString::fromUtf8(output(u"identify"_s, {u"-format"_s, u"%l %w %h %X %Y\n"_s, path}));
    EXPECT_EQ(listed.split(u'\n', Qt::SkipEmptyParts), (QStringList{u" 80 50 +0 +0"_s, u"Patch 64 32 +9 +5"_s}));
    EXPECT_EQ(output(u"convert"_s, {path + u"[1]"_s, u"-depth"_s, u"8"_s, u"rgba:-"_s}), rgbaOf(patch));
    // The merged image is the supplied composite as it stands: the base comes back without the
    // patch, although the patch is a layer of the same file.
    EXPECT_EQ(output(u"convert"_s, {path + u"[0]"_s, u"-depth"_s, u"8"_s, u"rgba:-"_s}), rgbaOf(base));
}

TEST_F(InterchangePsd, DamagedFilesAreRefusedWithOneSentence)
{
    // The lengths are passed explicitly because the literals contain zero bytes, and QByteArray
    // would otherwise end at the first one.
    const struct {
        QByteArray data;
        QString sentence;
    } cases[] = {
        {QByteArray("8BPS\0\1", 6) + QByteArray(30, '\0'),
         u"This Photoshop file declares an impossible number of channels."_s},
        {QByteArray("GIF89a") + QByteArray(40, '\0'), u"This file is not a Photoshop image."_s},
        {QByteArray("8BPS\0\1\0\0\0\0\0\0\0\3\0\0\0\2\0\0\0\2\0\x08\0\3", 26),
         u"This Photoshop file is cut short or damaged."_s},
    };
    for (const auto& c : cases) {
        try {
            AdobeInterchange::read(c.data, u"damaged.psd"_s);
            // Reached only when read() accepts the data. An exception of another type is not
            // caught here and fails the test as well.
            ADD_FAILURE() << c.sentence.toStdString();
        } catch (const BrevantError& error) {
            EXPECT_EQ(error.message(), c.sentence);
        }
    }
}
