/*
 * Drives PageRenderer with small JSON documents and checks both the pixels it returns and how much
 * work it did to get them. The helpers build a page and its layers as JSON objects, and a simple
 * painter supplied through the renderer's services draws each node, so expected colours can be
 * worked out by hand. A test renders with composition(), edits the document, and often renders
 * again with the same renderer, because its caches live from call to call. Pixel checks compare
 * with fixed colours or with a render by another renderer, while the counters paintCount() and
 * layerImagesMade() show what was taken from a cache.
 */
#include "render/PageRenderer.h"

#include "core/NodeAccess.h"
#include "render/Colour.h"
#include "render/NodeInputs.h"
#include "render/StressDocuments.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

using namespace brevant;
using namespace Qt::StringLiterals;

namespace {

// A stand-in node painter: the box filled with u"fill"_s (rounded by u"radius"_s), ellipses
// inscribed, images drawn from their source, an outline when u"strokeWidth"_s is set.
bool fakeArtwork(PageRenderer& renderer, const QJsonObject& node, Drawing& drawing)
{
    // A missing size counts as 0, which leaves an empty shape, so a node without width or height
    // paints no fill.
    const double w = number(node, u"width"_s, 0), h = number(node, u"height"_s, 0);
    const QString kind = text(node, u"kind"_s);
    QPainterPath shape;
    if (kind == QLatin1StringView("ellipse"))
        shape.addEllipse(QRectF(0, 0, w, h));
    else
        shape.addRoundedRect(QRectF(0, 0, w, h), number(node, u"radius"_s, 0), number(node, u"radius"_s, 0));
    // An image whose source cannot be had yet paints nothing here, yet the function still returns
    // true. The renderer therefore cannot learn from this result that the painting is incomplete,
    // which the test of the waiting asset depends on.
    if (kind == QLatin1StringView("image")) {
        const QImage img = renderer.source(text(node, u"src"_s));
        if (!img.isNull())
            drawing.drawImage(img, QRectF(0, 0, w, h));
    } else if (!(node.value(QLatin1StringView("fillEnabled")).isBool()
                 && !node.value(QLatin1StringView("fillEnabled")).toBool())) {
        // Only a boolean false in fillEnabled gets round this fill: a missing key, or a number
        // such as 0, still fills. A node with no fill colour is painted white.
        drawing.fill(shape, FillRule::nonZero,
                     Paint::solid(colorFromHex(text(node, u"fill"_s, QStringLiteral("#FFFFFF")))));
    }
    // The outline comes last, so it lies over the fill or the image, and it is drawn even when the
    // fill is turned off.
    if (number(node, u"strokeWidth"_s, 0) > 0) {
        StrokePen style;
        style.width = number(node, u"strokeWidth"_s, 0);
        drawing.stroke(shape, style, Paint::solid(Qt::black));
    }
    return true;
}

// Sets the node painter and leaves the other services at their defaults. Tests that need assets,
// adjustments or effects take this value and extend it before they build the renderer.
PageRenderer::Services fakeServices()
{
    PageRenderer::Services s;
    s.drawArtwork = fakeArtwork;
    return s;
}

QJsonObject page(double w, double h, const QString& fill = u"#FFFFFF"_s)
{
    return QJsonObject{{u"kind"_s, u"page"_s}, {u"width"_s, w}, {u"height"_s, h}, {u"fill"_s, fill}};
}

// Each layer is put on the page with id P. A document must therefore store its page under that id,
// or overwrite the page key, for the layer to be seen. Layers made without an order tie at 0 and
// are then stacked by their ids.
QJsonObject rect(double x, double y, double w, double h, const QString& fill, double order = 0)
{
    return QJsonObject{{u"kind"_s, u"rect"_s}, {u"page"_s, u"P"_s}, {u"x"_s, x},       {u"y"_s, y},
                       {u"width"_s, w},        {u"height"_s, h},    {u"fill"_s, fill}, {u"order"_s, order}};
}

// Undoes premultiplication so that half transparent pixels could be compared with plain colours.
// Tests for full transparency compare pixelAt() with 0 directly, since such a pixel is 0 in either
// form.
QRgb at(const RenderImage& img, int x, int y) { return qUnpremultiply(img.pixelAt(x, y)); }

// Uses EXPECT rather than ASSERT, so that one wrong pixel reports all four channels. The default
// tolerance of 1 allows for rounding when colours are converted to linear light and back.
void expectColour(QRgb actual, QRgb expected, int tolerance = 1)
{
    EXPECT_NEAR(qRed(actual), qRed(expected), tolerance);
    EXPECT_NEAR(qGreen(actual), qGreen(expected), tolerance);
    EXPECT_NEAR(qBlue(actual), qBlue(expected), tolerance);
    EXPECT_NEAR(qAlpha(actual), qAlpha(expected), tolerance);
}

} // namespace

TEST(PageRenderer, ComposesLayersInOrderWithIdsBreakingTies)
{
    PageRenderer renderer(false, fakeServices());
    QJsonObject doc{{u"P"_s, page(20, 10)}};
    doc.insert(u"b"_s, rect(0, 0, 10, 10, u"#0000FF"_s, 1));
    doc.insert(u"a"_s, rect(5, 0, 10, 10, u"#FF0000"_s, 1));
    doc.insert(u"c"_s, rect(12, 0, 8, 10, u"#00FF00"_s, -1)); // below everything else
    auto out = renderer.composition(doc, u"P"_s, 1, false);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->extent(), QRect(0, 0, 20, 10));
    EXPECT_EQ(out->pixels().colorSpace(), QColorSpace(QColorSpace::SRgb));
    // At x = 7 both b (0 to 10) and a (5 to 15) cover the pixel. At 13 it is a and c (12 to 20),
    // and at 17 only c is left.
    expectColour(at(*out, 7, 5), qRgb(0, 0, 255)); // b over a: equal order, b > a
    expectColour(at(*out, 13, 5), qRgb(255, 0, 0)); // a over c
    expectColour(at(*out, 17, 5), qRgb(0, 255, 0));
    expectColour(at(*out, 2, 5), qRgb(0, 0, 255));

    // toObject() returns a copy, so the changed node has to be put back into the document. With b
    // at order 0 and a still at 1, the pixel both cover turns from blue to red.
    QJsonObject b = doc[u"b"_s].toObject();
    b[u"order"_s] = 0;
    doc[u"b"_s] = b;
    out = renderer.composition(doc, u"P"_s, 1, false);
    expectColour(at(*out, 7, 5), qRgb(255, 0, 0));
}

TEST(PageRenderer, PageSizesRegionsAndLimits)
{
    PageRenderer renderer(false, fakeServices());
    QJsonObject doc{{u"P"_s, page(0, 10, u"#00FF00"_s)}};
    // An id that the document does not hold gives an empty result, not a blank image.
    EXPECT_FALSE(renderer.composition(doc, u"missing"_s, 1, false));
    auto out = renderer.composition(doc, u"P"_s, 2, false);
    ASSERT_TRUE(out);
    // The smallest side of one pixel is applied after scaling: width 0 × 2 is 0 and becomes 1,
    // where a minimum applied to the page width would have given 2. The height is simply 10 × 2 =
    // 20.
    EXPECT_EQ(out->extent(), QRect(0, 0, 1, 20));

    doc[u"P"_s] = page(100, 50, u"#00FF00"_s);
    // Outside the page: transparent, of the region's size.
    out = renderer.composition(doc, u"P"_s, 2, false, {}, QRectF(200, 0, 10, 5));
    ASSERT_TRUE(out);
    // A region sets the size of the result by itself: 10 × 5 units at scale 2 give 20 × 10 pixels,
    // even though no part of the page lies there.
    EXPECT_EQ(out->extent(), QRect(0, 0, 20, 10));
    EXPECT_EQ(out->pixelAt(5, 5), 0u);
    // Half in: the page part is filled, the rest transparent.
    out = renderer.composition(doc, u"P"_s, 1, false, {}, QRectF(95, 45, 10, 10));
    ASSERT_TRUE(out);
    // The region starts at (95, 45) and the page ends at (100, 50), so only pixels 0 to 4 in each
    // direction belong to the page. Pixel 7 lies beyond the right edge, and row 7 below the bottom
    // one.
    expectColour(at(*out, 2, 2), qRgb(0, 255, 0));
    EXPECT_EQ(out->pixelAt(7, 2), 0u);
    EXPECT_EQ(out->pixelAt(2, 7), 0u);

    // The pixel limits: 16000 × 6250 is 100,000,000 pixels, refused; one row less renders.
    doc[u"P"_s] = page(16000, 7000, u"#FFFFFF"_s);
    EXPECT_FALSE(renderer.composition(doc, u"P"_s, 1, false, {}, QRectF(0, 0, 16000, 6250)));
    // This region has only 160,010 pixels, so it is refused for its side and not for its area:
    // 16000 is the longest side that passes.
    EXPECT_FALSE(renderer.composition(doc, u"P"_s, 1, false, {}, QRectF(0, 0, 16001, 10)));
    // 16000 × 6249 is 99,984,000 pixels, just under the area limit. The check of the last pixel
    // below shows that the image is filled right into its far corner.
    out = renderer.composition(doc, u"P"_s, 1, false, {}, QRectF(0, 0, 16000, 6249));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->extent(), QRect(0, 0, 16000, 6249));
    EXPECT_EQ(out->pixelAt(15999, 6248), 0xffffffffu);
    // Lets go of the very large image before the next one is allocated, so that this test does not
    // hold two of them at once.
    out.reset();
    // bitmap() keeps the same area limit as composition() but reports a refusal as a null image.
    // An empty side is refused too, whereas composition() widened the empty page above to one
    // pixel.
    EXPECT_TRUE(PageRenderer::bitmap(16000, 6250).isNull());
    EXPECT_TRUE(PageRenderer::bitmap(0, 10).isNull());
    EXPECT_FALSE(PageRenderer::bitmap(16000, 6249).isNull());
}

TEST(PageRenderer, RegionIsTheCropOfThePage)
{
    PageRenderer renderer(false, fakeServices());
    QJsonObject doc{{u"P"_s, page(40, 30)}};
    // The fractional position and the rotation give soft edges, and the multiply layer depends on
    // what lies below it. A region that was placed or blended even slightly differently from the
    // whole page would show in these pixels.
    QJsonObject r = rect(3.3, 4.6, 20, 11, u"#3366CC"_s);
    r[u"rotation"_s] = 30;
    doc.insert(u"r"_s, r);
    doc.insert(u"e"_s, QJsonObject{{u"kind"_s, u"ellipse"_s},
                                   {u"page"_s, u"P"_s},
                                   {u"x"_s, 10},
                                   {u"y"_s, 10},
                                   {u"width"_s, 25},
                                   {u"height"_s, 15},
                                   {u"fill"_s, u"#CC3300"_s},
                                   {u"blendMode"_s, u"multiply"_s}});
    // Both renders come from one renderer, so whatever the full page leaves in the caches must
    // also be right for the region that follows.
    const auto full = renderer.composition(doc, u"P"_s, 2, false);
    const auto part = renderer.composition(doc, u"P"_s, 2, false, {}, QRectF(5, 7, 20, 10));
    ASSERT_TRUE(full && part);
    EXPECT_EQ(part->extent(), QRect(0, 0, 40, 20));
    // The region starts at (5, 7), which at scale 2 is pixel (10, 14) of the full render, a whole
    // number in both directions. The two pixel grids therefore line up and the pixels can be
    // compared exactly. ASSERT stops at the first difference instead of reporting up to 800.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(part->pixelAt(x, y), full->pixelAt(x + 10, y + 14)) << x << "," << y;
}

TEST(PageRenderer, PlacementAndBlendModes)
{
    PageRenderer renderer(false, fakeServices());
    QJsonObject doc{{u"P"_s, page(40, 40, u"#808080"_s)}};
    // Lying flat, the bar covers x 10 to 30 and y 18 to 22. After the quarter turn it covers x 18
    // to 22 and y 10 to 30, so (20, 12) is red and (12, 20) shows the grey page.
    QJsonObject bar = rect(10, 18, 20, 4, u"#FF0000"_s);
    bar[u"rotation"_s] = 90; // turns about its centre (20, 20): now upright
    doc.insert(u"bar"_s, bar);
    auto out = renderer.composition(doc, u"P"_s, 1, false);
    expectColour(at(*out, 20, 12), qRgb(255, 0, 0));
    expectColour(at(*out, 12, 20), qRgb(128, 128, 128));

    // Red has channels of only 1 and 0, which makes most results plain. Multiply keeps the page's
    // 128 where red is 1 and gives 0 elsewhere; screen gives 255 where red is 1 and keeps 128
    // elsewhere. Difference leaves green and blue at 128, since |0 − 0.216| is the page's own
    // value.
    struct Case {
        QString mode;
        QRgb expected;
    } cases[] = {
        {u"multiply"_s, qRgb(128, 0, 0)},
        {u"screen"_s, qRgb(255, 128, 128)},
        // In linear light: |1 − 0.216| = 0.784 is 229 (the gamma difference was 127).
        {u"difference"_s, qRgb(229, 128, 128)},
        {u"normal"_s, qRgb(255, 0, 0)},
        {u"luminosity"_s, qRgb(255, 0, 0)}, // not a composition mode: composed normally
        {u""_s, qRgb(255, 0, 0)},
    };
    for (const auto& c : cases) {
        // One renderer serves all the cases, so a new blend mode must also show when the bar
        // itself is already cached.
        bar[u"blendMode"_s] = c.mode;
        doc[u"bar"_s] = bar;
        out = renderer.composition(doc, u"P"_s, 1, false);
        expectColour(at(*out, 20, 12), c.expected, 2);
    }
}

TEST(PageRenderer, PagesComposeInLinearLight)
{
    // Worked out by hand on linear values (sRGB 128 is 0.2159, 192 is 0.5271) and
    // encoded back; the gamma results were darker or off in every family.
    struct Case {
        // With backdrop 0.2159 and layer 0.5271, overlay doubles the product because the backdrop
        // is below one half: 2 × 0.1138 = 0.2276. Dodge divides the backdrop by what the layer
        // lacks to 1: 0.2159 / 0.4729 is about 0.456. Burn is 1 − 0.7841 / 0.5271, which is
        // negative and so held at 0.
        QString pageFill, layerFill;
        double opacity;
        QString mode;
        QRgb expected;
    } cases[] = {
        // Half blue over red: (0.5, 0, 0.5), not (127, 0, 128).
        {u"#FF0000"_s, u"#0000FF"_s, 0.5, u"normal"_s, qRgb(188, 0, 188)},
        // A 60 % black layer over white leaves 0.4 of the light: 170, not 102.
        {u"#FFFFFF"_s, u"#000000"_s, 0.6, u""_s, qRgb(170, 170, 170)},
        {u"#808080"_s, u"#C0C0C0"_s, 1, u"multiply"_s, qRgb(95, 95, 95)}, // 0.1138 (gamma 96)
        {u"#808080"_s, u"#C0C0C0"_s, 1, u"screen"_s, qRgb(208, 208, 208)}, // 0.6289 (gamma 224)
        {u"#808080"_s, u"#C0C0C0"_s, 1, u"overlay"_s, qRgb(131, 131, 131)}, // 0.2276 (gamma 192)
        {u"#808080"_s, u"#C0C0C0"_s, 1, u"softLight"_s, qRgb(132, 132, 132)}, // 0.2304 (gamma 155)
        {u"#808080"_s, u"#C0C0C0"_s, 1, u"lighten"_s, qRgb(192, 192, 192)},
        {u"#808080"_s, u"#C0C0C0"_s, 1, u"colorDodge"_s, qRgb(180, 180, 180)}, // 0.4564 (gamma 255)
        {u"#808080"_s, u"#C0C0C0"_s, 1, u"colorBurn"_s, qRgb(0, 0, 0)}, // (gamma 86)
        {u"#808080"_s, u"#C0C0C0"_s, 1, u"difference"_s, qRgb(151, 151, 151)}, // 0.3113 (gamma 64)
    };
    for (const Case& c : cases) {
        // A new renderer for each case keeps one result from depending on what an earlier case
        // left in the caches.
        PageRenderer renderer(false, fakeServices());
        QJsonObject layer = rect(0, 0, 10, 10, c.layerFill);
        layer[u"opacity"_s] = c.opacity;
        layer[u"blendMode"_s] = c.mode;
        const QJsonObject doc{{u"P"_s, page(10, 10, c.pageFill)}, {u"l"_s, layer}};
        const auto out = renderer.composition(doc, u"P"_s, 1, false);
        ASSERT_TRUE(out);
        // Several cases differ only in their mode, so the trace is what tells them apart in a
        // failure message.
        SCOPED_TRACE(c.mode.toStdString() + " " + c.layerFill.toStdString());
        expectColour(at(*out, 5, 5), c.expected, 1);
    }
}

TEST(PageRenderer, PaintingsAreReusedForPlacementChanges)
{
    PageRenderer renderer(false, fakeServices());
    QJsonObject doc{{u"P"_s, page(100, 100)}, {u"n"_s, rect(10, 10, 20, 20, u"#FF0000"_s)}};
    renderer.composition(doc, u"P"_s, 2, false);
    // The counter covers painted nodes only: filling the page's background does not add to it.
    EXPECT_EQ(renderer.paintCount(), 1);

    // The changes pile up, since each one is written back into the document. Every round thus
    // differs from the render before it in a single key, and the count can be put down to that
    // key. Even a fractional x or a rotation must reuse the painting, because placement is applied
    // to it afterwards.
    struct Change {
        QString key;
        QJsonValue value;
        bool repaints;
    } changes[] = {
        {u"x"_s, 40.5, false},  {u"y"_s, 3, false},         {u"rotation"_s, 45, false}, {u"name"_s, u"Box"_s, false},
        {u"order"_s, 7, false}, {u"locked"_s, true, false}, {u"opacity"_s, 0.5, false}, {u"fill"_s, u"#00FF00"_s, true},
        {u"width"_s, 30, true}, {u"radius"_s, 4, true},
    };
    for (const auto& c : changes) {
        // Only the growth of the counter is compared, because its total includes the repaints of
        // earlier rounds.
        const qsizetype before = renderer.paintCount();
        QJsonObject n = doc[u"n"_s].toObject();
        n[c.key] = c.value;
        doc[u"n"_s] = n;
        ASSERT_TRUE(renderer.composition(doc, u"P"_s, 2, false));
        EXPECT_EQ(renderer.paintCount() - before, c.repaints ? 1 : 0) << c.key.toStdString();
    }
    // A duplicate differing in id and position shares the painting.
    QJsonObject copy = doc[u"n"_s].toObject();
    copy[u"x"_s] = 60;
    doc[u"n2"_s] = copy;
    const qsizetype before = renderer.paintCount();
    renderer.composition(doc, u"P"_s, 2, false);
    EXPECT_EQ(renderer.paintCount(), before);
    // Another scale is another painting.
    renderer.composition(doc, u"P"_s, 1, false);
    // Both n and n2 are drawn at the new scale, yet the count grows by one and not by two: they
    // share this painting as well.
    EXPECT_EQ(renderer.paintCount(), before + 1);
}

// Paintings looked up for a run of nodes, alike and unlike on their painted keys and in
// every order, are each node's own: never those of a node painted just before.
TEST(PageRenderer, PaintingsOfAlikeNodesInARunAreEachNodesOwn)
{
    PageRenderer renderer(false, fakeServices());
    const QString fills[] = {u"#FF0000"_s, u"#00FF00"_s};
    const QString kinds[] = {u"rect"_s, u"ellipse"_s};
    // A simple generator with a fixed seed, so that a failure at some index comes back on every
    // run. The unsigned arithmetic wraps at 32 bits, and the upper half is used because the low
    // bits of such a generator repeat after very few steps.
    quint32 seed = 7;
    const auto next = [&seed](quint32 n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 16) % n;
    };
    qsizetype alike = 0;
    for (int i = 0; i < 400; ++i) {
        // Kind, fill and width take two values each, so alike nodes turn up often. Position, order
        // and name vary as well but must not keep two nodes from sharing.
        QJsonObject node{{u"kind"_s, kinds[next(2)]},
                         {u"fill"_s, fills[next(2)]},
                         {u"width"_s, 6 + int(next(2)) * 3},
                         {u"height"_s, 6},
                         {u"x"_s, int(next(50))},
                         {u"y"_s, int(next(50))},
                         {u"order"_s, i},
                         {u"name"_s, u"n%1"_s.arg(i)}};
        if (next(4) == 0)
            node[u"radius"_s] = 2;
        if (next(5) == 0)
            node[u"strokeWidth"_s] = 1;
        if (next(6) == 0)
            node[u"fillEnabled"_s] = false;
        const double scale = next(8) == 0 ? 1.5 : 1;
        const qsizetype before = renderer.paintCount();
        // paint() may answer from the cache, while paintUncached() below is the reference. The
        // counter is read between the two calls, so work done for the reference cannot enter the
        // tally.
        const QImage cached = renderer.paint(node, scale);
        alike += renderer.paintCount() == before ? 1 : 0;
        ASSERT_TRUE(cached == renderer.paintUncached(node, scale)) << i;
    }
    // Seven choices of two values allow at most 128 different paintings, so at least 272 of the
    // 400 nodes repeat an earlier one. Passing 300 relies on the fixed seed leaving out some of
    // the rarer combinations.
    EXPECT_GT(alike, 300) << "alike nodes share their painting";
}

// A run of nodes alike but for their image source or for what they show (which, as for
// a frame of a linked story, follows more than the node): each painting is the node's
// own, and nodes showing the same through other stories share one.
TEST(PageRenderer, PaintingsOfARunFollowSourcesAndWhatEachNodeShows)
{
    int flow = 0; // where the shown part of every story starts
    PageRenderer::Services services;
    // The digest depends on flow as well as on the node. With flow at 0 both stories show "ab"; at
    // 1 they show "ba" and "bc"; at 2 "ab" and "cd". An unchanged node can thus need a new
    // painting, and two different stories can share one. Capturing flow by reference lets a later
    // change reach the renderer.
    services.shownDigest = [&flow](const QJsonObject& node) {
        if (!node.contains(u"story"_s))
            return QByteArray();
        return text(node, u"story"_s).mid(flow, 2).toUtf8();
    };
    services.shownKeys = {u"story"_s};
    services.paintKeys = {u"story"_s};
    // The colour is made from the source and the shown text, so a painting taken from the wrong
    // node is seen as a wrong colour. The lambda refers to the local services object, which must
    // outlive the renderer; it does, being declared first and so destroyed last.
    services.drawArtwork = [&services](PageRenderer&, const QJsonObject& node, Drawing& drawing) {
        const QByteArray hash = QCryptographicHash::hash(
            text(node, u"src"_s).toUtf8() + '|' + services.shownDigest(node), QCryptographicHash::Sha1);
        QPainterPath box;
        box.addRect(QRectF(0, 0, 4, 4));
        // The hash bytes are plain char, which may be signed. Without the casts a byte above 127
        // could become a negative channel and make the colour invalid.
        drawing.fill(box, FillRule::nonZero, Paint::solid(QColor(quint8(hash[0]), quint8(hash[1]), quint8(hash[2]))));
        return true;
    };
    PageRenderer renderer(false, services);
    const QString stories[] = {u"abab"_s, u"abcd"_s};
    quint32 seed = 11;
    const auto next = [&seed](quint32 n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 16) % n;
    };
    qsizetype alike = 0;
    for (int i = 0; i < 300; ++i) {
        QJsonObject node{{u"kind"_s, u"rect"_s}, {u"width"_s, 4}, {u"height"_s, 4}, {u"x"_s, int(next(9))}};
        // Three source cases: none, "one" and "two". For 0 the key is left out altogether, so
        // nodes with and without a source follow each other in the run.
        if (const quint32 source = next(3); source > 0)
            node[u"src"_s] = source == 1 ? u"data:one"_s : u"data:two"_s;
        if (next(2) == 0)
            node[u"story"_s] = stories[next(2)];
        // Moves the text between the stories just before painting, without touching a node. A
        // cache that looked only at the node's own keys would return a stale picture.
        flow = int(next(3));
        const qsizetype before = renderer.paintCount();
        const QImage cached = renderer.paint(node, 1);
        alike += renderer.paintCount() == before ? 1 : 0;
        ASSERT_TRUE(cached == renderer.paintUncached(node, 1)) << i;
    }
    // Three sources times five things to show (no story, "ab", "ba", "bc", "cd") make 15 paintings
    // at most, so sharing by what is shown leaves at least 285 of the 300 rounds without a new
    // one.
    EXPECT_GT(alike, 250) << "nodes showing the same share their painting";
}

TEST(PageRenderer, CacheKeys)
{
    PageRenderer renderer(false, fakeServices());
    const QJsonObject node{
        {u"kind"_s, u"image"_s}, {u"src"_s, u"data:abc"_s}, {u"x"_s, 5}, {u"name"_s, u"A"_s}, {u"width"_s, 3}};
    const QString key = renderer.cacheKey(u"paint"_s, node, 2, true);
    // src and maskSrc enter as the digest of their text; placement keys are left out.
    const auto sha = [](const QByteArray& b) {
        return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex());
    };
    // QJsonObject keeps its keys sorted, so the order written here does not affect the JSON that
    // is hashed. The node has no maskSrc, but its normalised form does, while x and name are gone.
    const QJsonObject normalised{{u"kind"_s, u"image"_s},
                                 {u"src"_s, sha(QByteArray("data:abc"))},
                                 {u"maskSrc"_s, sha(QByteArray(""))},
                                 {u"width"_s, 3}};
    // A key has four parts: the purpose, the digest of the node, the scale and the flag. A whole
    // scale is still written with a decimal, so 2 becomes "2.0".
    EXPECT_EQ(key, u"paint/"_s + sha(QJsonDocument(normalised).toJson(QJsonDocument::Compact)) + u"/2.0/true"_s);
    // section() from index 2 returns everything after the digest, here the scale and the flag.
    EXPECT_EQ(renderer.cacheKey(u"mask"_s, node, 0.5, false).section(u'/', 2), QStringLiteral("0.5/false"));
    QJsonObject moved = node;
    moved[u"x"_s] = 99;
    moved[u"rotation"_s] = 10;
    EXPECT_EQ(renderer.cacheKey(u"paint"_s, moved, 2, true), key);
    // The moved node has just given the same key as the original, so the difference checked next
    // can only come from the one changed letter in the source.
    moved[u"src"_s] = u"data:abd"_s;
    EXPECT_NE(renderer.cacheKey(u"paint"_s, moved, 2, true), key);
}

// Keys equal the SHA-256 of the document form of the normalised node, for all kinds of values.
TEST(PageRenderer, CacheKeysOfAllValueKinds)
{
    PageRenderer renderer(false, fakeServices());
    const auto sha = [](const QByteArray& b) {
        return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex());
    };
    const QJsonArray stops{QJsonObject{{u"color"_s, u"#FF0000"_s}, {u"position"_s, 0}},
                           QJsonObject{{u"color"_s, u"#00FF00"_s}, {u"position"_s, 0.25}, {u"opacity"_s, 1}}};
    // The values are picked for where number and text formatting could differ from QJsonDocument:
    // an empty node, null, negative and very large or small numbers, quotes, control characters,
    // characters beyond ASCII and nested empty containers. 9007199254740993 is 2^53 + 1, which a
    // double cannot hold, so it is stored as 9007199254740992.
    const QJsonObject nodes[] = {
        {},
        {{u"a"_s, 1}, {u"n"_s, true}, {u"t"_s, QJsonValue::Null}, {u"zz"_s, -0.5}},
        {{u"maskSrc"_s, u"data:x"_s}, {u"src"_s, 7}, {u"x"_s, 1}},
        {{u"gradientStops"_s, stops}, {u"path"_s, u"M 0 0 L 1.5 2 Z"_s}, {u"fill"_s, u"#ABCDEF"_s}},
        {{u"text"_s, u"quote \" back \\ tab \t line \n bell \u0007 é ✓ 🙂"_s}},
        {{u"big"_s, 1e21}, {u"small"_s, 1e-7}, {u"int"_s, 9007199254740993.0}, {u"neg"_s, -42}, {u"third"_s, 1.0 / 3}},
        {{u"nested"_s, QJsonArray{QJsonArray{1, 2}, QJsonObject{{u"k"_s, QJsonArray{}}}}}, {u"empty"_s, QJsonObject{}}},
    };
    for (const QJsonObject& node : nodes) {
        // Repeats the normalisation in the plainest way: both sources are replaced by digests,
        // even where the node has none, and then every placement key is dropped. One byte of
        // difference in the JSON would change the whole digest, so the JSON is printed on failure.
        QJsonObject normalised = node;
        normalised[u"src"_s] = sha(text(node, u"src"_s).toUtf8());
        normalised[u"maskSrc"_s] = sha(text(node, u"maskSrc"_s).toUtf8());
        for (const QString& key : PageRenderer::placementKeys())
            normalised.remove(key);
        const QByteArray json = QJsonDocument(normalised).toJson(QJsonDocument::Compact);
        EXPECT_EQ(renderer.cacheKey(u"paint"_s, node, 1, true), u"paint/"_s + sha(json) + u"/1.0/true"_s)
            << json.toStdString();
    }
}

TEST(PageRenderer, SourceDigestsAreBounded)
{
    PageRenderer renderer(false, fakeServices());
    // Each number is a source text not seen before, so every call asks for a new digest.
    for (int i = 0; i < 5000; ++i)
        renderer.cacheKey(u"paint"_s, QJsonObject{{u"src"_s, QString::number(i)}}, 1, true);
    EXPECT_LE(renderer.sourceDigests().count(), renderer.sourceDigests().countLimit());
    // The lower bound matters as much as the limit: a cache that threw nearly everything away
    // would stay within its limit but be of little use.
    EXPECT_GT(renderer.sourceDigests().count(), 1000);
}

TEST(PageRenderer, ImageWaitingForItsAssetIsNotCached)
{
    QByteArray stored;
    PageRenderer::Services services = fakeServices();
    // The lambda captures the byte array by reference, so the asset counts as missing until the
    // test fills the array, and the same renderer finds it afterwards.
    services.assets = [&](const QString&) -> std::optional<QByteArray> {
        if (stored.isEmpty())
            return std::nullopt;
        return stored;
    };
    PageRenderer renderer(false, services);
    const QString ref = QStringLiteral("brevant-asset:0f8fad5b-d9cb-469f-a165-70867728950e:") + QString(64, u'b');
    QJsonObject doc{
        {u"P"_s, page(20, 20)},
        {u"img"_s,
         QJsonObject{
             {u"kind"_s, u"image"_s}, {u"page"_s, u"P"_s}, {u"width"_s, 20}, {u"height"_s, 20}, {u"src"_s, ref}}}};
    auto out = renderer.composition(doc, u"P"_s, 1, false);
    expectColour(at(*out, 10, 10), qRgb(255, 255, 255)); // nothing yet
    // Neither cache may keep the blank result. The document does not change before the next
    // render, so its keys would be the same, and a stored blank would hide the image for good.
    EXPECT_EQ(renderer.painted.count(), 0);
    EXPECT_EQ(renderer.layers.count(), 0);

    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    // The buffer writes straight into the array that the asset lookup returns, so saving the PNG
    // is what makes the asset available.
    QBuffer buffer(&stored);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    out = renderer.composition(doc, u"P"_s, 1, false);
    expectColour(at(*out, 10, 10), qRgb(255, 0, 0)); // the image appears once its bytes are here
    EXPECT_EQ(renderer.painted.count(), 1);
}

TEST(PageRenderer, FrameMasksAndClips)
{
    PageRenderer renderer(false, fakeServices());
    QJsonObject doc{{u"P"_s, page(40, 40)}};
    QJsonObject frame = rect(0, 0, 40, 40, u"#FFFFFF"_s, 0);
    frame[u"isFrame"_s] = true;
    // The frame paints nothing itself, so any blue or white seen below comes from the child and
    // from how it is cut.
    frame[u"fillEnabled"_s] = false;
    frame[u"clipContents"_s] = true;
    frame[u"radius"_s] = 10;
    doc.insert(u"frame"_s, frame);
    QJsonObject child = rect(0, 0, 40, 40, u"#0000FF"_s, 1);
    child[u"parentFrame"_s] = u"frame"_s;
    doc.insert(u"child"_s, child);
    auto out = renderer.composition(doc, u"P"_s, 1, false);
    expectColour(at(*out, 20, 20), qRgb(0, 0, 255));
    // The corner's circle has its centre at (10, 10) and radius 10. The middle of pixel (0, 0) is
    // about 13.4 away from it, so it lies outside, while (20, 0) is on the straight part of the
    // top edge.
    expectColour(at(*out, 0, 0), qRgb(255, 255, 255)); // cut by the rounded corner
    expectColour(at(*out, 20, 0), qRgb(0, 0, 255));

    // A mask node (left half) masks the frame's content, also when hidden.
    frame[u"clipContents"_s] = false;
    frame[u"maskID"_s] = u"m"_s;
    doc[u"frame"_s] = frame;
    QJsonObject m = rect(0, 0, 20, 40, u"#FFFFFF"_s, 2);
    m[u"isMask"_s] = true;
    m[u"hidden"_s] = true;
    doc.insert(u"m"_s, m);
    out = renderer.composition(doc, u"P"_s, 1, false);
    expectColour(at(*out, 10, 20), qRgb(0, 0, 255));
    expectColour(at(*out, 30, 20), qRgb(255, 255, 255));
    // Vector masks paint the mask node white whatever its fill.
    m[u"fill"_s] = u"#000000"_s;
    // Painted as it stands, this mask node would now be empty and hide the child everywhere. Blue
    // at (10, 20) shows that its shape is used and not its fill.
    m[u"fillEnabled"_s] = false;
    doc[u"m"_s] = m;
    frame[u"vectorMask"_s] = true;
    doc[u"frame"_s] = frame;
    out = renderer.composition(doc, u"P"_s, 1, false);
    expectColour(at(*out, 10, 20), qRgb(0, 0, 255));
    expectColour(at(*out, 30, 20), qRgb(255, 255, 255));
    // A deleted mask masks nothing.
    m[u"deleted"_s] = true;
    doc[u"m"_s] = m;
    out = renderer.composition(doc, u"P"_s, 1, false);
    // The frame still names the mask in maskID, but the right half of the child, cut away until
    // now, is back.
    expectColour(at(*out, 30, 20), qRgb(0, 0, 255));
    // A hidden frame hides its content.
    frame[u"hidden"_s] = true;
    doc[u"frame"_s] = frame;
    out = renderer.composition(doc, u"P"_s, 1, false);
    expectColour(at(*out, 10, 20), qRgb(255, 255, 255));
}

// Frames nested deep, each clipping what it holds, whose clips do not fit the painted
// cache together: each frame's clip is painted once however many layers lie inside it,
// so the work grows with the depth and not with its square.
TEST(PageRenderer, NestedClippingFramesPaintEachClipOnce)
{
    for (const int depth : {24, 48}) {
        PageRenderer renderer(false, fakeServices());
        // The small limit must be set before the first render. It forces clips out of the cache
        // while the page is being drawn, so a renderer that relied on finding them there would
        // paint them again and raise the count.
        renderer.painted = LruCache<QImage>(1 << 20); // room for a few clips at a time
        const QJsonObject doc = brevant::stress::clipChain(depth, 200, 1);
        const auto out = renderer.composition(doc, u"P"_s, 1, false);
        ASSERT_TRUE(out);
        // For depth 24 that is 24 frames, 24 clips and one ellipse, 49 in all; for 48 it is 97.
        EXPECT_EQ(renderer.paintCount(), 2 * depth + 1) << "the frames, the ellipse and one clip a frame";
        // The ellipse reaches past the innermost frame, which cuts it.
        const QJsonObject innermost = doc.value(u"f%1"_s.arg(depth - 1, 5, 10, QLatin1Char('0'))).toObject();
        const int left = int(number(innermost, u"x"_s, 0)), middle = 100;
        // The first pixel inside the innermost frame has the ellipse's colour. The one to its left
        // already belongs to the next frame out, whose fill alternates with the depth.
        expectColour(at(*out, left, middle), qRgb(0xC0, 0x30, 0x40));
        expectColour(at(*out, left - 1, middle), depth % 2 ? qRgb(0xD8, 0xE4, 0xF0) : qRgb(0xF0, 0xE0, 0xC8));
    }
}

// A chain of frames multiplies a layer by each frame's clip as before, also where a long
// chain is joined into one mask: frames that each lie well inside the one around them,
// at a scale that puts their edges between pixels, look exactly as when only the
// innermost clips.
TEST(PageRenderer, ClippingChainsLookAsTheirInnermostFrame)
{
    for (const int depth : {5, 20}) {
        const QJsonObject chain = brevant::stress::clipChain(depth, 300, 3);
        // Builds the same chain without clipping, then turns clipping on for the innermost frame
        // alone. Since each frame lies inside the one around it, the outer clips should add
        // nothing.
        QJsonObject innermostOnly = brevant::stress::clipChain(depth, 300, 3, false);
        const QString innermost = u"f%1"_s.arg(depth - 1, 5, 10, QLatin1Char('0'));
        QJsonObject frame = innermostOnly.value(innermost).toObject();
        frame.insert(u"clipContents"_s, true);
        innermostOnly.insert(innermost, frame);
        // Two renderers, so that the second picture cannot be put together from paintings or masks
        // cached for the first.
        PageRenderer a(false, fakeServices()), b(false, fakeServices());
        const auto clipped = a.composition(chain, u"P"_s, 1.7, false);
        const auto expected = b.composition(innermostOnly, u"P"_s, 1.7, false);
        ASSERT_TRUE(clipped && expected);
        EXPECT_EQ(clipped->pixels(), expected->pixels()) << "depth " << depth;
        // Guards the comparison above: if no frame cut the ellipse at this point, the two pictures
        // would match even with clipping broken. At scale 1.7 the 300 units become 510 pixels, so
        // 255 is the middle.
        EXPECT_NE(at(*expected, 34, 255), qRgb(0xC0, 0x30, 0x40)) << "the innermost frame cuts the ellipse";
        EXPECT_EQ(at(*expected, 255, 255), qRgb(0xC0, 0x30, 0x40));
    }
}

// Frames that enclose each other round a loop clip what each of them holds by all of them.
TEST(PageRenderer, FramesOnALoopClipByEveryFrameOfIt)
{
    // The left strip covers x 0 to 20 and the top strip y 0 to 20, so together they leave only the
    // upper left quarter.
    QJsonObject left = rect(0, 0, 20, 40, u"#FFFFFF"_s, 0), top = rect(0, 0, 40, 20, u"#FFFFFF"_s, 1);
    for (QJsonObject* frame : {&left, &top}) {
        frame->insert(u"isFrame"_s, true);
        frame->insert(u"fillEnabled"_s, false);
        frame->insert(u"clipContents"_s, true);
    }
    // Each frame names the other as its parent. Following the parents from the child must
    // therefore stop once a frame comes round again, but not before both have been applied.
    left.insert(u"parentFrame"_s, u"top"_s);
    top.insert(u"parentFrame"_s, u"left"_s);
    QJsonObject child = rect(0, 0, 40, 40, u"#0000FF"_s, 2);
    child.insert(u"parentFrame"_s, u"left"_s);
    const QJsonObject doc{{u"P"_s, page(40, 40)}, {u"left"_s, left}, {u"top"_s, top}, {u"child"_s, child}};
    PageRenderer renderer(false, fakeServices());
    const auto out = renderer.composition(doc, u"P"_s, 1, false);
    ASSERT_TRUE(out);
    expectColour(at(*out, 10, 10), qRgb(0, 0, 255));
    // This point lies in the top strip only, and the next one in the left strip only. Blue at
    // either would mean that one of the two clips was skipped.
    expectColour(at(*out, 30, 10), qRgb(255, 255, 255));
    expectColour(at(*out, 10, 30), qRgb(255, 255, 255));
}

TEST(PageRenderer, GeometryBaseStretchesUnstrokedShapes)
{
    PageRenderer renderer(false, fakeServices());
    QJsonObject doc{{u"P"_s, page(100, 100)}, {u"s"_s, rect(0, 0, 10, 10, u"#FF0000"_s)}};
    // The copy keeps the document as it was before the edit: later changes to doc do not reach it.
    // It is passed to composition() as the base to compare sizes with.
    const QJsonObject base = doc;
    renderer.composition(doc, u"P"_s, 1, false);
    const qsizetype before = renderer.paintCount();
    QJsonObject s = doc[u"s"_s].toObject();
    s[u"width"_s] = 40;
    doc[u"s"_s] = s;
    auto out = renderer.composition(doc, u"P"_s, 1, false, base);
    EXPECT_EQ(renderer.paintCount(), before); // the base painting, stretched
    // The painting of the 10 unit box is drawn 40 units wide, so 35 is covered and 45 shows the
    // page.
    expectColour(at(*out, 35, 5), qRgb(255, 0, 0));
    expectColour(at(*out, 45, 5), qRgb(255, 255, 255));

    // Stroked shapes are repainted at their new size.
    QJsonObject stroked = base[u"s"_s].toObject();
    stroked[u"strokeWidth"_s] = 2;
    QJsonObject strokedBase = base;
    strokedBase[u"s"_s] = stroked;
    // Puts the stroked shape at its old width into the cache, so that the extra painting counted
    // below can only be due to the new width. Stretching from 10 to 40 would also make the upright
    // sides of the outline four times as wide.
    renderer.composition(strokedBase, u"P"_s, 1, false);
    const qsizetype strokedBefore = renderer.paintCount();
    stroked[u"width"_s] = 40;
    doc[u"s"_s] = stroked;
    renderer.composition(doc, u"P"_s, 1, false, strokedBase);
    EXPECT_EQ(renderer.paintCount(), strokedBefore + 1);
}

TEST(PageRenderer, BackgroundFillAndLayerVisibility)
{
    PageRenderer renderer(false, fakeServices());
    QJsonObject p = page(10, 10, u"#112233"_s);
    QJsonObject doc{{u"P"_s, p}};
    expectColour(at(*renderer.composition(doc, u"P"_s, 1, false), 5, 5), qRgb(0x11, 0x22, 0x33));
    p[u"fill"_s] = u"not a colour"_s;
    doc[u"P"_s] = p;
    // A page fill that is not a colour falls back to a fixed dark green instead of failing or
    // leaving the page transparent.
    expectColour(at(*renderer.composition(doc, u"P"_s, 1, false), 5, 5), qRgb(0x20, 0x3B, 0x30));
    p[u"fillEnabled"_s] = false;
    doc[u"P"_s] = p;
    // With the fill turned off the page is fully transparent. It stays so for the checks below,
    // where any colour must come from the layer.
    EXPECT_EQ(renderer.composition(doc, u"P"_s, 1, false)->pixelAt(5, 5), 0u);

    QJsonObject r = rect(0, 0, 10, 10, u"#FF0000"_s);
    r[u"page"_s] = u"Q"_s;
    doc[u"r"_s] = r; // another page
    EXPECT_EQ(renderer.composition(doc, u"P"_s, 1, false)->pixelAt(5, 5), 0u);
    r[u"page"_s] = u"P"_s;
    r[u"isMask"_s] = true;
    doc[u"r"_s] = r;
    EXPECT_EQ(renderer.composition(doc, u"P"_s, 1, false)->pixelAt(5, 5), 0u);
    // The number 0 does not count as a mask, so the node is drawn as an ordinary layer again.
    r[u"isMask"_s] = 0;
    doc[u"r"_s] = r;
    expectColour(at(*renderer.composition(doc, u"P"_s, 1, false), 5, 5), qRgb(255, 0, 0));
}

TEST(PageRenderer, WithoutANodePainterNothingIsPainted)
{
    PageRenderer renderer(false, PageRenderer::Services{});
    QJsonObject doc{{u"P"_s, page(10, 10)}, {u"r"_s, rect(0, 0, 10, 10, u"#FF0000"_s)}};
    // The page's own fill does not go through the node painter and still appears; only the layer
    // is missing. Calling paint() directly gives a null image.
    expectColour(at(*renderer.composition(doc, u"P"_s, 1, false), 5, 5), qRgb(255, 255, 255));
    EXPECT_TRUE(renderer.paint(doc[u"r"_s].toObject(), 1).isNull());
}

// More layers than the caches' base entry count: a second render of the page, or one
// after moving a layer, takes every unchanged layer from the cache; a recoloured layer
// is the one image made again. Both the plain layer path and the effect chain's.
class LargePages : public testing::TestWithParam<bool> { };

TEST_P(LargePages, KeepEveryLayerOfThePageCached)
{
    PageRenderer renderer(false, GetParam() ? withEffects(fakeServices()) : fakeServices());
    constexpr int kLayers = 3000;
    QJsonObject doc{{u"P"_s, page(300, 300)}, {u"Q"_s, page(50, 50)}};
    // The remainders keep each box on the page, as 289 + 6 is still below 300. The ids are padded
    // to four digits, so that single layers can be named later, such as n1500.
    for (int i = 0; i < kLayers; ++i)
        doc.insert(QStringLiteral("n%1").arg(i, 4, 10, QLatin1Char('0')),
                   rect((i * 7) % 290, (i * 13) % 290, 6, 4, i % 2 ? u"#CC2200"_s : u"#0044AA"_s, i));
    doc.insert(u"other"_s, QJsonObject{{u"kind"_s, u"rect"_s}, {u"page"_s, u"Q"_s}, {u"width"_s, 5}, {u"height"_s, 5}});
    ASSERT_TRUE(renderer.composition(doc, u"P"_s, 1, false));
    // Only two looks occur among these boxes, yet one image is expected for every layer: unlike
    // paintings, layer images are counted for each layer separately.
    EXPECT_EQ(renderer.layerImagesMade(), kLayers);
    // The entry limit must have grown to hold the page. With a smaller one, drawing the layers in
    // the same order again would keep pushing out the very images needed next.
    EXPECT_GE(renderer.layers.countLimit(), kLayers);

    qsizetype made = renderer.layerImagesMade();
    ASSERT_TRUE(renderer.composition(doc, u"P"_s, 1, false));
    EXPECT_EQ(renderer.layerImagesMade(), made) << "unchanged page";

    QJsonObject moved = doc[u"n1500"_s].toObject();
    moved[u"x"_s] = 17.5;
    doc[u"n1500"_s] = moved;
    ASSERT_TRUE(renderer.composition(doc, u"P"_s, 1, false));
    EXPECT_EQ(renderer.layerImagesMade(), made) << "moved layer";

    QJsonObject recoloured = doc[u"n0042"_s].toObject();
    recoloured[u"fill"_s] = u"#00FF00"_s;
    doc[u"n0042"_s] = recoloured;
    ASSERT_TRUE(renderer.composition(doc, u"P"_s, 1, false));
    EXPECT_EQ(renderer.layerImagesMade(), made + 1) << "recoloured layer";

    // Another page drawn in between keeps its own layers beside these.
    ASSERT_TRUE(renderer.composition(doc, u"Q"_s, 1, false));
    // The count is taken again here because page Q has just made its own layer image. From this
    // point neither page may need another.
    made = renderer.layerImagesMade();
    ASSERT_TRUE(renderer.composition(doc, u"P"_s, 1, false));
    ASSERT_TRUE(renderer.composition(doc, u"Q"_s, 1, false));
    EXPECT_EQ(renderer.layerImagesMade(), made) << "two pages in turn";
}

// Layers whose images together cost more than the layer cache's limit (here 48 layers
// of four megabytes, each painted in a colour of its own): a render after one of them
// moved takes every layer image from the cache, instead of making those again that
// did not fit.
TEST_P(LargePages, KeepLayerImagesThatOutgrowTheCacheLimit)
{
    PageRenderer renderer(false, GetParam() ? withEffects(fakeServices()) : fakeServices());
    constexpr int kLayers = 48;
    QJsonObject doc{{u"P"_s, page(1000, 1000)}};
    for (int i = 0; i < kLayers; ++i)
        doc.insert(QStringLiteral("n%1").arg(i, 2, 10, QLatin1Char('0')),
                   rect(0, 0, 1000, 1000, QColor::fromRgb(5 * i, 255 - 5 * i, 128).name(), i));
    // Makes sure the test means something: 48 × 4,000,000 is 192,000,000 bytes, and if the cache
    // could hold that much, nothing would be put to the test.
    ASSERT_GT(qint64(kLayers) * 1000 * 1000 * 4, renderer.layers.costLimit());
    ASSERT_TRUE(renderer.composition(doc, u"P"_s, 1, false));
    const qsizetype made = renderer.layerImagesMade();
    EXPECT_EQ(made, kLayers);
    QJsonObject moved = doc[u"n20"_s].toObject();
    moved[u"x"_s] = 0.5;
    doc[u"n20"_s] = moved;
    ASSERT_TRUE(renderer.composition(doc, u"P"_s, 1, false));
    EXPECT_EQ(renderer.layerImagesMade(), made) << "moved layer";
}

INSTANTIATE_TEST_SUITE_P(PageRenderer, LargePages, testing::Bool(), [](const testing::TestParamInfo<bool>& param) {
    return param.param ? "EffectChain" : "PlainLayers";
});

// Renders after small edits recompose only what changed; each must equal a render from
// scratch, and images handed out before must stay as they were.
class RepeatedRenders : public testing::TestWithParam<bool> { };

TEST_P(RepeatedRenders, MatchFreshOnes)
{
    PageRenderer renderer(GetParam(), fakeServices());
    QJsonObject doc{{u"P"_s, page(60, 40)}};
    // The boxes overlap, every third one is given a rotation and n04 multiplies with what is below
    // it. Redrawing only part of the page must therefore bring back the neighbours and the
    // backdrop correctly as well.
    for (int i = 0; i < 12; ++i) {
        QJsonObject r = rect(i * 4.3, (i % 5) * 6.1, 14, 9, i % 2 ? u"#CC2200"_s : u"#0044AA"_s, i);
        if (i % 3 == 0)
            r[u"rotation"_s] = 20 * i;
        if (i == 4)
            r[u"blendMode"_s] = u"multiply"_s;
        doc.insert(QStringLiteral("n%1").arg(i, 2, 10, QLatin1Char('0')), r);
    }
    const auto first = renderer.composition(doc, u"P"_s, 2, false);
    ASSERT_TRUE(first);
    // copy() makes a separate copy of the pixels. A plain QImage assignment would share them and
    // might not reveal a later write into the first image.
    const QImage kept = first->pixels().copy();

    // Nodes come out of the document by value, so the edit changes a copy and stores it back. The
    // same helper also edits the page, under its id P.
    const auto edit = [&](const QString& id, const char* key, const QJsonValue& value) {
        QJsonObject n = doc[id].toObject();
        n[QLatin1StringView(key)] = value;
        doc[id] = n;
    };
    // The steps build on one another, so a mistake left in the kept picture by one step can still
    // show in a later one.
    struct Step {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"move", [&] { edit(u"n03"_s, "x", 30.25); }},
        {"nothing", [] {}},
        {"recolour", [&] { edit(u"n07"_s, "fill", u"#00FF00"_s); }},
        {"reorder", [&] { edit(u"n01"_s, "order", 99); }},
        {"hide", [&] { edit(u"n05"_s, "hidden", true); }},
        {"delete", [&] { doc.remove(u"n08"_s); }},
        {"add", [&] { doc.insert(u"n99"_s, rect(10, 10, 5, 5, u"#FFFF00"_s, 50)); }},
        {"rotate", [&] { edit(u"n06"_s, "rotation", 33); }},
        {"show again", [&] { edit(u"n05"_s, "hidden", false); }},
        {"move and recolour two",
         [&] {
             edit(u"n02"_s, "y", 12.5);
             edit(u"n09"_s, "fill", u"#123456"_s);
         }},
    };
    for (const auto& step : steps) {
        step.change();
        const auto again = renderer.composition(doc, u"P"_s, 2, false);
        // The reference is always drawn by a new renderer with its first argument false, even in
        // the interactive run. Both modes must therefore give the same pixels.
        PageRenderer fresh(false, fakeServices());
        const auto expected = fresh.composition(doc, u"P"_s, 2, false);
        ASSERT_TRUE(again && expected);
        EXPECT_EQ(again->pixels(), expected->pixels()) << step.what;
        if (std::strcmp(step.what, "reorder") != 0) { // a new stacking order is composed whole
            // The page is 60 × 40 at scale 2, which is 9600 pixels, so each of these steps may
            // recompose fewer than 4800.
            EXPECT_LT(renderer.lastComposedArea().width() * renderer.lastComposedArea().height(), 120 * 80 / 2)
                << step.what;
        }
    }
    EXPECT_EQ(first->pixels(), kept); // the first image was never written to

    // Regions, one after another, are their own targets.
    for (const QRectF& region : {QRectF(5, 5, 20, 10), QRectF(5.5, 5, 20, 10), QRectF(0, 0, 60, 40)}) {
        // The first two regions have the same size but start at 5 and 5.5, one pixel apart at
        // scale 2. Reusing the earlier picture because its size matches would show at once.
        const auto part = renderer.composition(doc, u"P"_s, 2, false, {}, region);
        PageRenderer fresh(false, fakeServices());
        const auto expected = fresh.composition(doc, u"P"_s, 2, false, {}, region);
        ASSERT_TRUE(part && expected);
        EXPECT_EQ(part->pixels(), expected->pixels()) << region.x() << "," << region.y();
    }
    // Other scales, and back: each layer's placement is planned again for the target.
    for (const double scale : {1.0, 2.0, 1.5, 2.0}) {
        // Scale 2 comes up twice with other scales in between, so returning to a scale used before
        // is covered too.
        const auto again = renderer.composition(doc, u"P"_s, scale, false);
        PageRenderer fresh(false, fakeServices());
        const auto expected = fresh.composition(doc, u"P"_s, scale, false);
        ASSERT_TRUE(again && expected);
        EXPECT_EQ(again->pixels(), expected->pixels()) << scale;
    }
    // A smaller page seen through the same region cuts the same layers by its new edge.
    edit(u"P"_s, "width", 33.5);
    // The same region as the last one above, now over a page that ends at 33.5 × 2 = 67 pixels.
    // The target's size stays the same, so only the page's edge tells the renderer that its kept
    // picture no longer fits.
    const QRectF region(0, 0, 60, 40);
    const auto cut = renderer.composition(doc, u"P"_s, 2, false, {}, region);
    PageRenderer fresh(false, fakeServices());
    const auto expected = fresh.composition(doc, u"P"_s, 2, false, {}, region);
    ASSERT_TRUE(cut && expected);
    EXPECT_EQ(cut->pixels(), expected->pixels()) << "page resized";
}

INSTANTIATE_TEST_SUITE_P(PageRenderer, RepeatedRenders, testing::Bool(), [](const testing::TestParamInfo<bool>& param) {
    return param.param ? "Interactive" : "Still";
});

TEST(PageRenderer, AdjustmentLayers)
{
    PageRenderer::Services services = fakeServices();
    // Stand-in filter: inverts colour.
    services.adjust = [](PageRenderer&, const RenderImage& image, const QJsonObject&, double) {
        // Each colour row computes 1 − v: a factor of −1 on its own channel and an offset of 1 in
        // the fifth column. The last row passes alpha through, as inverting it would make the
        // opaque page transparent.
        ColorMatrix invert{};
        for (size_t i = 0; i < 3; ++i) {
            invert[i][i] = -1.f;
            invert[i][4] = 1.f;
        }
        invert[3][3] = 1.f;
        return colorMatrix(image, invert);
    };
    PageRenderer renderer(false, services);
    QJsonObject doc{{u"P"_s, page(10, 10, u"#FF0000"_s)}};
    QJsonObject adjustment{{u"kind"_s, u"adjustment"_s}, {u"page"_s, u"P"_s}, {u"order"_s, 1}};
    doc.insert(u"adj"_s, adjustment);
    doc.insert(u"top"_s, rect(0, 0, 5, 10, u"#0000FF"_s, 2)); // above the adjustment: not inverted
    // The adjustment can be switched off in several ways, each leaving the page red: opacity 0,
    // the request for the original, or effectsEnabled as either false or the number 0.
    struct Case {
        QJsonValue opacity;
        bool original;
        QJsonValue effectsEnabled;
        QRgb expected;
    } cases[] = {
        {QJsonValue(), false, QJsonValue(), qRgb(0, 255, 255)},
        // Half way from red to cyan in linear light: 0.5 in every channel, that is 188.
        {0.5, false, QJsonValue(), qRgb(188, 188, 188)},
        {0, false, QJsonValue(), qRgb(255, 0, 0)},
        {QJsonValue(), true, QJsonValue(), qRgb(255, 0, 0)},
        {QJsonValue(), false, false, qRgb(255, 0, 0)},
        {QJsonValue(), false, 0, qRgb(255, 0, 0)},
    };
    for (const auto& c : cases) {
        QJsonObject a = adjustment;
        if (!c.opacity.isUndefined())
            a[u"opacity"_s] = c.opacity;
        if (!c.effectsEnabled.isUndefined())
            a[u"effectsEnabled"_s] = c.effectsEnabled;
        doc[u"adj"_s] = a;
        const auto out = renderer.composition(doc, u"P"_s, 1, c.original);
        // x = 8 lies beside the blue layer and shows the page as adjusted. x = 2 lies under it and
        // must stay blue in every case, since an adjustment only changes what is below it.
        expectColour(at(*out, 8, 5), c.expected, 2);
        expectColour(at(*out, 2, 5), qRgb(0, 0, 255));
    }
}

TEST(PageRenderer, ExtremeDocumentValuesDrawNothingButDoNotFail)
{
    PageRenderer renderer(false, fakeServices());
    QJsonObject doc{{u"P"_s, page(20, 20)}};
    struct Case {
        const char* key;
        double value;
    } cases[] = {{"x", 1e308}, {"y", -1e308}, {"rotation", 1e308}, {"width", 1e308}, {"height", -5}, {"order", 1e308}};
    int i = 0;
    for (const auto& c : cases) {
        QJsonObject r = rect(2, 2, 6, 6, u"#FF0000"_s);
        // Each node has just one extreme value among ordinary ones, and all six share one
        // document, so one failing node would spoil the whole render.
        r[QLatin1StringView(c.key)] = c.value;
        doc.insert(QStringLiteral("odd%1").arg(i++), r);
    }
    doc.insert(u"good"_s, rect(10, 10, 5, 5, u"#0000FF"_s, 1.5e308)); // a huge order still sorts
    const auto out = renderer.composition(doc, u"P"_s, 2, false);
    ASSERT_TRUE(out);
    // At scale 2 pixel 25 is 12.5 on the page, inside the good box that covers 10 to 15. Its order
    // of 1.5e308 also puts it above the node with order 1e308.
    expectColour(at(*out, 25, 25), qRgb(0, 0, 255));
    // 20 × 1e308 is more than a double can hold and becomes infinite, so the size has to be
    // refused before it is turned into whole pixels.
    EXPECT_FALSE(renderer.composition(doc, u"P"_s, 1e308, false));
}
