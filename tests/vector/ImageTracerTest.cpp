/*
 * Draws small bitmaps, traces them with ImageTracer::trace() and checks the resulting paths,
 * colours, limits and error messages. Smoothing 0 gives polygons that are compared as exact path
 * text; higher smoothing gives curves, which are measured against the ink and against potrace. The
 * centre-line option goes through a publication.js script instead, which FixtureScript replaces by
 * overriding the resource folder. That override is shared state, so a fixture has to be gone
 * before a test that needs the installed script. The line simplification is also checked by itself
 * against a recursive reference.
 */
#include "vector/ImageTracer.h"

#include "TracePeer.h"
#include "core/BrevantError.h"
#include "core/Resource.h"
#include "vector/VectorPath.h"

#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <random>

#include <pthread.h>

using namespace brevant;
using ImageTracer::Point;

namespace {

// Straight RGBA, filled with one colour; rect() paints an opaque block into it.
QImage canvas(int width, int height, QColor fill = Qt::white)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(fill);
    return image;
}

// Each pixel is replaced, not blended, so a colour with alpha lands in the image unchanged and a
// white block can cut a hole into a black one. Nothing is clipped; callers keep the block inside
// the image.
void rect(QImage& image, int x, int y, int width, int height, QColor colour = Qt::black)
{
    for (int yy = y; yy < y + height; ++yy)
        for (int xx = x; xx < x + width; ++xx)
            image.setPixelColor(xx, yy, colour);
}

// Smoothing 0 selects plain polygons, whose paths can be compared letter by letter. Detail,
// colours and the rest keep their default values.
TraceOptions native(double threshold = 0.5)
{
    TraceOptions options;
    options.smoothing = 0;
    options.threshold = threshold;
    return options;
}

// Turns the outcome of a call into text, so that success and failure can share one comparison.
// Exceptions of other types pass through and fail the test.
QString messageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const BrevantError& error) {
        return error.message();
    }
    return QStringLiteral("(no error)");
}

const QString noContours = QStringLiteral("No contours found. Increase the threshold or include white areas.");
const QString tooMuchDetail = QStringLiteral("The image contains too much detail. Choose a lower detail setting.");

// Points the resource lookup at a folder holding one fixture publication.js for the
// life of the object.
class FixtureScript {
public:
    // The file is closed before the folder is announced, so that the whole script is on disk when
    // it is looked up. EXPECT is used because GoogleTest's ASSERT macros return from the function
    // and do not compile in a constructor.
    explicit FixtureScript(const char* source)
    {
        QFile file(m_folder.filePath(QStringLiteral("publication.js")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(source);
        file.close();
        Resource::overrideFolder(m_folder.path());
    }
    // Runs before m_folder is destroyed, so the override is gone before the folder is deleted.
    ~FixtureScript() { Resource::overrideFolder(QString()); }
    // A copy would withdraw the override in its destructor while the first object still needs it.
    FixtureScript(const FixtureScript&) = delete;
    FixtureScript& operator=(const FixtureScript&) = delete;

private:
    QTemporaryDir m_folder;
};

// The recursive definition, to hold the iterative one to.
std::vector<Point> simplifyRecursively(const std::vector<Point>& points, double epsilon)
{
    if (points.size() < 3)
        return points;
    const Point f = points.front(), e = points.back();
    const double dx = e.x - f.x, dy = e.y - f.y, s = dx * dx + dy * dy;
    double largest = 0;
    size_t index = 0;
    for (size_t i = 1; i + 1 < points.size(); ++i) {
        const double px = points[i].x - f.x, py = points[i].y - f.y;
        // `t` is the nearest place on the segment, held to 0 to 1 so that a point past an end is
        // measured to that end: for (0,0), (5,0), (1,0) it is 1 and the distance 4. When both ends
        // coincide there is no direction, and `t` is 0 to avoid dividing by zero.
        const double t = s == 0 ? 0 : std::clamp((px * dx + py * dy) / s, 0.0, 1.0);
        const double d = (px - t * dx) * (px - t * dx) + (py - t * dy) * (py - t * dy);
        // Strictly greater, so of several equally distant points the earliest splits the range.
        // The iterative version has to choose the same way or the results differ.
        if (d > largest) {
            largest = d;
            index = i;
        }
    }
    // Squares are compared, which saves the root. Past this line `largest` is above 0, so `index`
    // is an inner point and both halves are shorter than the input, which ends the recursion even
    // at epsilon 0.
    if (!(largest > epsilon * epsilon))
        return {f, e};
    auto left = simplifyRecursively({points.begin(), points.begin() + std::ptrdiff_t(index) + 1}, epsilon);
    const auto right = simplifyRecursively({points.begin() + std::ptrdiff_t(index), points.end()}, epsilon);
    // The split point ends the left half and begins the right one; one copy is removed.
    left.pop_back();
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// Runs `work` on a thread of its own with a 256 MiB stack: the recursive definition
// nests as deep as its input is long, past the main thread's stack under
// AddressSanitizer's larger frames.
void onLargeStack(const std::function<void()>& work)
{
    // std::thread has no way to ask for a stack size, hence pthreads.
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, size_t(256) << 20), 0);
    pthread_t thread;
    // Without captures the lambda converts to the plain function pointer that pthread_create()
    // takes, so `work` has to travel through the void pointer. The address stays good because the
    // thread is joined before this function returns.
    auto body = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&work)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// Mono bitmaps made the same on every run from a seed, no antialiasing: scattered
// shapes, blobs of smooth noise, pen strokes like handwriting, and a ring in speckle.
enum class Generated { shapes, blobs, strokes, speckle };

QImage generated(Generated kind, unsigned seed, int side)
{
    // All randomness comes from this one sequence, so adding or removing a draw changes everything
    // drawn after it.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    QImage image = canvas(side, side);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    switch (kind) {
    case Generated::shapes:
        // Ellipses, rectangles and polygons take turns, four of each. Saving and restoring the
        // painter keeps one shape's position and rotation from adding to the next.
        for (int i = 0; i < 12; ++i) {
            painter.save();
            painter.translate(unit(random) * side, unit(random) * side);
            painter.rotate(unit(random) * 360);
            if (i % 3 == 0) {
                painter.drawEllipse(QPointF(0, 0), unit(random) * side / 6 + 3, unit(random) * side / 8 + 3);
            } else if (i % 3 == 1) {
                painter.drawRect(
                    QRectF(-side / 10.0, -side / 14.0, unit(random) * side / 5 + 3, unit(random) * side / 6 + 3));
            } else {
                QPolygonF polygon;
                // 3 to 7 corners, each at its own distance from the middle, between side / 20 and
                // 3 * side / 20, which makes the polygons uneven and sometimes concave.
                const int corners = 3 + int(unit(random) * 5);
                for (int j = 0; j < corners; ++j) {
                    const double t = 2 * 3.141592653589793 * j / corners;
                    polygon << QPointF(std::cos(t), std::sin(t)) * (side / 10.0 * (0.5 + unit(random)));
                }
                painter.drawPolygon(polygon);
            }
            painter.restore();
        }
        break;
    case Generated::blobs: {
        // Bilinear noise on an 8 x 8 lattice, ink below 0.45.
        constexpr int lattice = 8;
        // One more value than cells in each direction: the last pixels fall in cell 7 and read the
        // lattice point 8 on its far side.
        std::vector<double> values((lattice + 1) * (lattice + 1));
        for (double& v : values)
            v = unit(random);
        auto value = [&](int x, int y) { return values[size_t(y * (lattice + 1) + x)]; };
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const double fx = double(x) / side * lattice, fy = double(y) / side * lattice;
                const int ix = int(fx), iy = int(fy);
                const double tx = fx - ix, ty = fy - iy;
                // Mixes the four lattice values around the pixel, first along x, then along y. At
                // side 256 a cell is 32 pixels wide, so x = 16 gives tx 0.5 and takes half from
                // either side.
                const double v = (value(ix, iy) * (1 - tx) + value(ix + 1, iy) * tx) * (1 - ty)
                                 + (value(ix, iy + 1) * (1 - tx) + value(ix + 1, iy + 1) * tx) * ty;
                if (v < 0.45)
                    image.setPixelColor(x, y, Qt::black);
            }
        break;
    }
    case Generated::strokes:
        // Without a brush the open curves are not filled, so just the pen's line, 2 to 8 pixels
        // wide, leaves ink.
        painter.setBrush(Qt::NoBrush);
        for (int i = 0; i < 10; ++i) {
            QPen pen(Qt::black, 2 + unit(random) * 6);
            pen.setCapStyle(Qt::RoundCap);
            painter.setPen(pen);
            QPainterPath stroke(QPointF(unit(random) * side, unit(random) * side));
            const QPointF c1(unit(random) * side, unit(random) * side), c2(unit(random) * side, unit(random) * side);
            stroke.cubicTo(c1, c2, QPointF(unit(random) * side, unit(random) * side));
            painter.drawPath(stroke);
        }
        break;
    case Generated::speckle:
        // A white disc over a black one twice its radius leaves the ring. The loop then sets side
        // * 12 random pixels to black or white, which puts specks outside the ring and holes in
        // it.
        painter.drawEllipse(QPointF(side / 2.0, side / 2.0), side / 3.0, side / 3.0);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPointF(side / 2.0, side / 2.0), side / 6.0, side / 6.0);
        for (int i = 0; i < side * 12; ++i) {
            const int x = int(unit(random) * side), y = int(unit(random) * side);
            image.setPixelColor(x, y, unit(random) < 0.5 ? Qt::black : Qt::white);
        }
        break;
    }
    return image;
}

} // namespace

TEST(ImageTracer, WorkingSizes)
{
    struct Case {
        int width, height, detail, workingWidth, workingHeight;
    };
    // Detail is the length of the longer side and is held to 64 to 512: 1024 works as 512 and 10
    // as 64. The other side follows the proportions, 500 * 256 / 1000 = 128, but never falls to 0,
    // as 1 x 1000 shows. A small image is not enlarged, so 100 x 50 stays as it is.
    const Case cases[] = {
        {1000, 500, 256, 256, 128}, {1000, 500, 1024, 512, 256}, {1000, 500, 10, 64, 32},
        {100, 50, 512, 100, 50},    {1, 1000, 256, 1, 256},
    };
    for (const Case& c : cases) {
        TraceOptions options = native();
        options.detail = c.detail;
        const TraceResult result = ImageTracer::trace(canvas(c.width, c.height, Qt::black), options);
        EXPECT_EQ(result.width, c.workingWidth) << c.width << "x" << c.height << " at " << c.detail;
        EXPECT_EQ(result.height, c.workingHeight) << c.width << "x" << c.height << " at " << c.detail;
        ASSERT_EQ(result.shapes.size(), 1);
        // The image is black all over, so its outline has to reach the edges of the working bitmap
        // exactly.
        EXPECT_EQ(VectorPath::parse(result.shapes[0].path)->bounds(), QRectF(0, 0, c.workingWidth, c.workingHeight));
    }
}

TEST(ImageTracer, WorkingBitmapIsPremultipliedSRGB)
{
    // 4 x 2 is below the detail asked for, so the image is not scaled and the bytes checked below
    // come from the colour conversion and premultiplying alone.
    QImage image = canvas(4, 2, QColor(255, 0, 0, 128));
    image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const QImage bitmap = ImageTracer::workingBitmap(image, 256);
    EXPECT_EQ(bitmap.format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(bitmap.colorSpace(), QColorSpace(QColorSpace::SRgb));
    const uchar* p = bitmap.constScanLine(0);
    EXPECT_EQ(p[3], 128);
    EXPECT_LE(p[0], 128); // premultiplied
    EXPECT_GT(p[0], 100); // display P3 red lies outside sRGB: clipped red stays strong
}

TEST(ImageTracer, RouteChoice)
{
    // The fixture answers with a colour that a mono trace of black ink does not give, so the fill
    // of the result tells which route was taken.
    FixtureScript script(R"(var BrevantPublication = { tracePixels: function () {
        return {shapes: [{path: "M 0 0 L 3 0 L 3 3 Z", fill: "#123456"}]}; } };)");
    struct Case {
        double smoothing;
        bool centerline;
        bool script;
    };
    // Only the centre-line style leaves the contour tracer.
    const Case cases[] = {
        {0.4, false, false}, {0, false, false}, {0, true, true}, {0.01, false, false}, {0.4, true, true},
    };
    QImage image = canvas(8, 8);
    rect(image, 0, 0, 4, 4);
    for (const Case& c : cases) {
        TraceOptions options = native();
        options.smoothing = c.smoothing;
        options.centerline = c.centerline;
        const TraceResult result = ImageTracer::trace(image, options);
        ASSERT_EQ(result.shapes.size(), 1);
        EXPECT_EQ(result.shapes[0].fill, c.script ? u"#123456" : u"#000000") << c.smoothing << c.centerline;
    }
}

TEST(ImageTracer, AlphaThreshold)
{
    // The limit lies between alpha 38 and 39. At 38 the block counts as empty and the image as
    // transparent; at 39 it is traced, however faint it looks.
    for (const int alpha : {0, 38, 39, 255}) {
        QImage image = canvas(6, 6, Qt::transparent);
        rect(image, 1, 1, 3, 3, QColor(0, 0, 0, alpha));
        const QString message = messageOf([&] { ImageTracer::trace(image, native()); });
        if (alpha <= 38)
            EXPECT_EQ(message, u"This image is fully transparent.") << alpha;
        else
            EXPECT_EQ(message, u"(no error)") << alpha;
    }
}

TEST(ImageTracer, BlackSquare)
{
    QImage image = canvas(40, 40);
    rect(image, 0, 0, 10, 10);
    const TraceResult result = ImageTracer::trace(image, native());
    EXPECT_EQ(result.width, 40);
    EXPECT_EQ(result.height, 40);
    // Paths follow pixel edges, not pixel centres: ten pixels starting at 0 end at 10. The outline
    // starts at the top left and runs clockwise.
    const TracedShape square{QStringLiteral("#000000"), QStringLiteral("M 0 0 L 10 0 L 10 10 L 0 10 Z"), false};
    EXPECT_EQ(result.shapes, QList<TracedShape>{square});
    // Counts the three L commands; the starting point and the closing edge are left out.
    EXPECT_EQ(result.pointCount(), 3);
}

TEST(ImageTracer, ContourShapes)
{
    // Blocks are painted in order, so a later white one cuts a hole into an earlier black one.
    struct Block {
        int x, y, width, height;
        QColor colour = Qt::black;
    };
    struct Case {
        const char* name;
        std::vector<Block> blocks;
        const char* path; // nullptr: nothing is traced
    };
    // A single pixel is dropped as noise, and so is a hole of one pixel; two pixels are enough for
    // a shape. Holes run against the direction of the outline around them. Blocks that touch at a
    // corner become two separate outlines. In the stair, the dropped corners (1, 1) and (2, 1)
    // each lie 1 / sqrt(5), about 0.45, from the edge that replaces them.
    const Case cases[] = {
        {"lone pixel", {{3, 3, 1, 1}}, nullptr},
        {"two pixels", {{0, 0, 2, 1}}, "M 0 0 L 2 0 L 2 1 L 0 1 Z"},
        {"ring", {{1, 1, 5, 5}, {2, 2, 3, 3, Qt::white}}, "M 1 1 L 6 1 L 6 6 L 1 6 Z M 2 2 L 2 5 L 5 5 L 5 2 Z"},
        {"ring around one pixel", {{0, 0, 3, 3}, {1, 1, 1, 1, Qt::white}}, "M 0 0 L 3 0 L 3 3 L 0 3 Z"},
        {"corner touch", {{0, 0, 2, 2}, {2, 2, 2, 2}}, "M 0 0 L 2 0 L 2 2 L 0 2 Z M 2 2 L 4 2 L 4 4 L 2 4 Z"},
        {"corner touch rising", {{2, 0, 2, 2}, {0, 2, 2, 2}}, "M 2 0 L 4 0 L 4 2 L 2 2 Z M 0 2 L 2 2 L 2 4 L 0 4 Z"},
        // the inner corner of a one-pixel step lies within the tolerance of the chords
        {"stair", {{0, 0, 1, 1}, {0, 1, 2, 1}}, "M 0 0 L 1 0 L 2 2 L 0 2 Z"},
    };
    for (const Case& c : cases) {
        QImage image = canvas(10, 10);
        for (const Block& b : c.blocks)
            rect(image, b.x, b.y, b.width, b.height, b.colour);
        if (!c.path) {
            EXPECT_EQ(messageOf([&] { ImageTracer::trace(image, native()); }), noContours) << c.name;
            continue;
        }
        const TraceResult result = ImageTracer::trace(image, native());
        ASSERT_EQ(result.shapes.size(), 1) << c.name;
        EXPECT_EQ(result.shapes[0].path, QString::fromLatin1(c.path)) << c.name;
    }
}

TEST(ImageTracer, WhitePixels)
{
    struct Case {
        QColor colour;
        bool omitWhite;
        bool traced;
    };
    // A pixel whose lowest channel is 243 still counts as white and is left out, while one with a
    // channel at 242 is traced. With omitWhite off, pure white is traced like other colours.
    const Case cases[] = {
        {QColor(243, 250, 255), true, false}, {QColor(250, 250, 250), true, false},
        {QColor(255, 255, 255), true, false}, {QColor(242, 255, 255), true, true},
        {QColor(255, 255, 255), false, true},
    };
    for (const Case& c : cases) {
        QImage image = canvas(6, 6, Qt::transparent);
        rect(image, 1, 1, 3, 3, c.colour);
        TraceOptions options = native();
        options.colour = true;
        options.omitWhite = c.omitWhite;
        const QString message = messageOf([&] { ImageTracer::trace(image, options); });
        EXPECT_EQ(message, c.traced ? QStringLiteral("(no error)") : noContours) << c.colour.name().toStdString();
    }
    // Mono: nothing darker than the threshold.
    EXPECT_EQ(messageOf([&] { ImageTracer::trace(canvas(20, 20, QColor(200, 200, 200)), native(0.5)); }), noContours);
}

TEST(ImageTracer, TwoColoursDarkestFirst)
{
    QImage image = canvas(20, 10, QColor(200, 30, 30));
    rect(image, 10, 0, 10, 10, QColor(20, 20, 120));
    TraceOptions options = native();
    options.colour = true;
    // Four colours are allowed but the image has two, and two shapes come back: the number is an
    // upper limit. The darker blue comes first although it lies on the right. Both paths use x =
    // 10, so the areas meet without a gap.
    options.colours = 4;
    const TraceResult result = ImageTracer::trace(image, options);
    const QList<TracedShape> expected{
        {QStringLiteral("#141478"), QStringLiteral("M 10 0 L 20 0 L 20 10 L 10 10 Z"), false},
        {QStringLiteral("#C81E1E"), QStringLiteral("M 0 0 L 10 0 L 10 10 L 0 10 Z"), false},
    };
    EXPECT_EQ(result.shapes, expected);
}

TEST(ImageTracer, CornerLimitPerColour)
{
    // Isolated 2 x 2 squares give 4 corners each; a 2 x 3 block without its top-left
    // pixel gives 5 (its cut corner becomes one diagonal).
    auto image = [](int squares, int notched) {
        QImage out = canvas(512, 512);
        int placed = 0;
        // A spacing of 3 leaves one white pixel between squares, so they stay separate shapes. A
        // row holds 171 of them, and 4,500 fill 27 rows, far above the notched blocks at row 400.
        for (int y = 0; y + 2 <= 300 && placed < squares; y += 3)
            for (int x = 0; x + 2 <= 512 && placed < squares; x += 3, ++placed)
                rect(out, x, y, 2, 2);
        for (int i = 0; i < notched; ++i) {
            rect(out, 4 * i + 1, 400, 1, 1);
            rect(out, 4 * i, 401, 2, 2);
        }
        return out;
    };
    TraceOptions options = native();
    // Equal to the width of the canvas, so nothing is scaled and each square keeps its four
    // corners.
    options.detail = 512;
    const TraceResult notch = ImageTracer::trace(image(0, 1), options);
    // (1, 403) lies on the straight bottom edge and still counts as one of the five corners. The
    // cut corner is the closing edge from (0, 403) back to (1, 400).
    EXPECT_EQ(notch.shapes.value(0).path, u"M 1 400 L 2 400 L 2 403 L 1 403 L 0 403 Z");
    // 4 x 4,496 + 5 x 3 = 17,999 corners in 4,499 polygons.
    const TraceResult limit = ImageTracer::trace(image(4496, 3), options);
    // Each polygon counts one point fewer than it has corners, since the closing edge is left out,
    // which makes 13,500.
    EXPECT_EQ(limit.pointCount(), 17999 - 4499);
    // 4 x 4,500 = 18,000 corners is one more than the trace above and already too many.
    EXPECT_EQ(messageOf([&] { ImageTracer::trace(image(4500, 0), options); }), tooMuchDetail);
    // The limit holds per colour: the same squares split over two colours pass.
    QImage two = image(4500, 0);
    // Turns the ink of the top 40 rows red. Squares starting at row 39 are cut in two, one row in
    // each colour, and each half is still a shape of 4 corners. That leaves 2,394 red and 2,277
    // black shapes, both well below 4,500.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 512; ++x)
            if (two.pixelColor(x, y) == Qt::black)
                two.setPixelColor(x, y, QColor(200, 0, 0));
    TraceOptions colour = options;
    colour.colour = true;
    // White, black and red. White is left out by default, so two shapes remain.
    colour.colours = 3;
    EXPECT_EQ(ImageTracer::trace(two, colour).shapes.size(), 2);
}

TEST(ImageTracer, FailureMessages)
{
    EXPECT_EQ(messageOf([] { ImageTracer::trace(QImage(), native()); }), u"Could not prepare image tracing.");
    EXPECT_EQ(messageOf([] { ImageTracer::trace(canvas(30, 30, Qt::transparent), native()); }),
              u"This image is fully transparent.");
    TraceOptions colour = native();
    colour.colour = true;
    // White is the one colour in this image and is left out, so an opaque image can still end
    // without contours.
    EXPECT_EQ(messageOf([&] { ImageTracer::trace(canvas(30, 30), colour); }), noContours);
}

TEST(ImageTracer, ConcurrentCallsAgree)
{
    QImage image = canvas(300, 200);
    QPainter painter(&image);
    // Smooth edges bring in many mixed colours, which have to be brought down to three in the same
    // way on each run.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(30, 90, 160));
    painter.drawEllipse(20, 20, 150, 120);
    painter.setBrush(QColor(200, 40, 40));
    painter.drawRect(160, 60, 100, 100);
    painter.end();
    TraceOptions options = native();
    options.colour = true;
    options.colours = 3;
    const TraceResult expected = ImageTracer::trace(image, options);
    std::vector<std::future<TraceResult>> runs;
    // The async policy gives each call its own thread, where the default could run them one after
    // another. The threads read the same image and options, and the painter has finished before
    // the first trace.
    for (int i = 0; i < 4; ++i)
        runs.push_back(std::async(std::launch::async, [&] { return ImageTracer::trace(image, options); }));
    for (auto& run : runs)
        EXPECT_EQ(run.get(), expected);
}

TEST(ImageTracerSimplify, Cases)
{
    using Points = std::vector<Point>;
    struct Case {
        Points in;
        double epsilon;
        Points out;
    };
    // In the last case (1, 2) and (3, 2) are both 2 from the base and the first one splits. From
    // (1, 2) to (4, 0) the points left over are 1.11 away, under 1.5, so they go. Splitting at the
    // later point would keep (3, 2) instead.
    const Case cases[] = {
        {{}, 0.65, {}},
        {{{1, 1}}, 0.65, {{1, 1}}},
        {{{0, 0}, {0, 0}}, 0.65, {{0, 0}, {0, 0}}},
        {{{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 0.65, {{0, 0}, {3, 0}}},
        {{{0, 0}, {1, 1}, {2, 0}}, 0.65, {{0, 0}, {1, 1}, {2, 0}}},
        {{{0, 0}, {1, 1}, {2, 0}}, 1.0, {{0, 0}, {2, 0}}}, // a distance equal to the tolerance is dropped
        // the distance is to the segment: a point beyond its end is far
        {{{0, 0}, {5, 0}, {1, 0}}, 0.65, {{0, 0}, {5, 0}, {1, 0}}},
        // both ends the same point
        {{{0, 0}, {2, 0}, {2, 2}, {0, 0}}, 0.65, {{0, 0}, {2, 0}, {2, 2}, {0, 0}}},
        // equal distances: the earliest point splits
        {{{0, 0}, {1, 2}, {2, 0}, {3, 2}, {4, 0}}, 1.5, {{0, 0}, {1, 2}, {4, 0}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ImageTracer::simplify(c.in, c.epsilon), c.out) << c.in.size() << " points at " << c.epsilon;
        // The reference is held to the same written answers, so the tests below can rely on it.
        EXPECT_EQ(simplifyRecursively(c.in, c.epsilon), c.out) << c.in.size() << " points at " << c.epsilon;
    }
}

TEST(ImageTracerSimplify, MatchesRecursiveDefinitionOnRandomWalks)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> step(-3, 3);
    for (int walk = 0; walk < 200; ++walk) {
        // 2 to 61 points. Steps may be 0 in both directions, so repeated points and walks that
        // return to their start come up as well.
        std::vector<Point> points(size_t(2 + walk % 60));
        for (size_t i = 1; i < points.size(); ++i)
            points[i] = {points[i - 1].x + step(random), points[i - 1].y + step(random)};
        // At 0 a point goes only when it lies exactly on the segment, which tests the handling of
        // equal distances hardest.
        for (const double epsilon : {0.0, 0.65, 2.0})
            ASSERT_EQ(ImageTracer::simplify(points, epsilon), simplifyRecursively(points, epsilon)) << walk;
    }
}

TEST(ImageTracerSimplify, LongContours)
{
    // 200,000 points around a large circle: the same points as the recursive definition.
    std::vector<Point> circle;
    // The circle is about 188,500 units round, fewer than its points, so rounding to whole numbers
    // also yields repeated points.
    for (int i = 0; i < 200000; ++i) {
        const double t = 2 * 3.141592653589793 * i / 200000;
        circle.push_back({int(std::lround(30000 * std::cos(t))), int(std::lround(30000 * std::sin(t)))});
    }
    const auto simplified = ImageTracer::simplify(circle, 0.65);
    std::vector<Point> recursive;
    onLargeStack([&] { recursive = simplifyRecursively(circle, 0.65); });
    EXPECT_EQ(simplified, recursive);
    // Guards against both versions agreeing simply because they keep everything.
    EXPECT_LT(simplified.size(), circle.size() / 4);
    // A zigzag whose equal distances split at the earliest point nests its ranges
    // nearly as deep as it is long.
    auto zigzag = [](int length) {
        std::vector<Point> points;
        for (int i = 0; i <= length; ++i)
            points.push_back({i, i % 2});
        return points;
    };
    onLargeStack([&] { recursive = simplifyRecursively(zigzag(2000), 0.65); });
    EXPECT_EQ(ImageTracer::simplify(zigzag(2000), 0.65), recursive);
    // Ten times as long, and run through the iterative version alone, which needs no deep stack.
    // The peaks and dips are 1 apart, above 0.65, so nearly all points have to stay.
    EXPECT_GT(ImageTracer::simplify(zigzag(20000), 0.65).size(), 19000u);
}

TEST(ImageTracerScript, RepliesAndFailures)
{
    struct Case {
        const char* name;
        const char* script;
        const char* message; // nullptr: the trace succeeds
    };
    // A reply of the wrong form, a missing function and a missing global share one message, while
    // a string thrown by the script is passed on word for word. Paths in the reply go through the
    // path reader, whose own messages come out. An empty list of shapes is accepted here, although
    // the contour tracer reports having found nothing.
    const Case cases[] = {
        {"no shapes", "var BrevantPublication = { tracePixels: function () { return {}; } };",
         "Cannot trace this image."},
        {"shapes not an array", "var BrevantPublication = { tracePixels: function () { return {shapes: 3}; } };",
         "Cannot trace this image."},
        {"a shape not an object", R"(var BrevantPublication = { tracePixels: function () {
             return {shapes: [{path: "M 0 0 L 1 1 Z"}, "M 0 0"]}; } };)",
         "Cannot trace this image."},
        {"no reply", "var BrevantPublication = { tracePixels: function () { } };", "Cannot trace this image."},
        {"no function", "var BrevantPublication = {};", "Cannot trace this image."},
        {"no global", "var Other = {};", "Cannot trace this image."},
        {"thrown", R"(var BrevantPublication = { tracePixels: function () {
             throw "These pixels cannot be traced."; } };)",
         "These pixels cannot be traced."},
        {"broken script", "var BrevantPublication = {", nullptr},
        {"refused path", R"(var BrevantPublication = { tracePixels: function () {
             return {shapes: [{path: "M 0 0 L 1 1 A 2 2 Z", fill: "#000000"}]}; } };)",
         "Unsupported vector path command."},
        {"missing path", R"(var BrevantPublication = { tracePixels: function () {
             return {shapes: [{fill: "#000000"}]}; } };)",
         "The vector path is empty or too complex."},
        {"empty", "var BrevantPublication = { tracePixels: function () { return {shapes: []}; } };", ""},
    };
    // Blank but opaque: it gets past the check for transparent images, and the fixture's answer
    // does not depend on ink.
    QImage image = canvas(8, 8);
    TraceOptions centreLines;
    centreLines.centerline = true;
    for (const Case& c : cases) {
        // Made anew for each case and destroyed at the end of the pass, so two overrides never
        // overlap.
        FixtureScript script(c.script);
        const QString message = messageOf([&] { ImageTracer::trace(image, centreLines); });
        // A null message stands for a script that does not parse: the engine words that error, so
        // just its beginning is compared. An empty message stands for success.
        if (!c.message)
            EXPECT_TRUE(message.startsWith(u"SyntaxError")) << c.name << ": " << message.toStdString();
        else if (!*c.message)
            EXPECT_EQ(message, u"(no error)") << c.name;
        else
            EXPECT_EQ(message, QString::fromUtf8(c.message)) << c.name;
    }
}

TEST(ImageTracerScript, ReplyShapes)
{
    // The script sees straight RGBA, the size and the options (detail is not passed),
    // and answers with them.
    FixtureScript script(R"(var BrevantPublication = { tracePixels: function (bytes, width, height, options) {
        if ('detail' in options || !(bytes instanceof Uint8Array) || bytes.length !== width * height * 4)
            throw "Unexpected arguments.";
        var hex = function (v) { return (v < 16 ? "0" : "") + v.toString(16); };
        return {shapes: [
            {path: "M " + width + " " + height + " L " + bytes[3] + " " + options.colours + " Z",
             fill: "#" + hex(bytes[0]) + hex(bytes[1]) + hex(bytes[2]), centerline: options.centerline},
            {path: "M " + (options.threshold * 100) + " " + (options.smoothing * 10) + " Z",
             fill: "#12ab3G", centerline: 1},
            {path: "M 0 0 Z", fill: "<b>", centerline: "yes"},
            {path: "M 0 0 Z"}]};
    } };)");
    // Stored premultiplied, so the script sees converted values: 50 * 255 / 100 = 127.5 becomes
    // 128 (hex 80), 100 becomes 255 (ff) and 1 becomes 3 (03). Alpha stays 100.
    QImage image(1, 1, QImage::Format_RGBA8888_Premultiplied);
    uchar* p = image.scanLine(0);
    p[0] = 50;
    p[1] = 100;
    p[2] = 1;
    p[3] = 100;
    TraceOptions options;
    options.colours = 7;
    // The script multiplies these two by 100 and 10. Both are exact in binary, so the path reads
    // "25 5" with no stray decimals.
    options.threshold = 0.25;
    options.smoothing = 0.5;
    options.centerline = true;
    const TraceResult result = ImageTracer::trace(image, options);
    EXPECT_EQ(result.width, 1);
    EXPECT_EQ(result.height, 1);
    // A fill that is not "#" and six hex digits, or is missing, becomes black; a good one keeps
    // its letter case. For centerline, true and 1 count as set, the text "yes" and a missing value
    // do not.
    const QList<TracedShape> expected{
        {QStringLiteral("#80ff03"), QStringLiteral("M 1 1 L 100 7 Z"), true},
        {QStringLiteral("#000000"), QStringLiteral("M 25 5 Z"), true},
        {QStringLiteral("#000000"), QStringLiteral("M 0 0 Z"), false},
        {QStringLiteral("#000000"), QStringLiteral("M 0 0 Z"), false},
    };
    EXPECT_EQ(result.shapes, expected);
}

TEST(ImageTracerSmooth, DefaultOptionsTraceASquare)
{
    QImage image = canvas(40, 40);
    rect(image, 5, 5, 20, 20);
    TraceOptions options; // smoothing 0.4: the smoothed contour tracer
    const TraceResult result = ImageTracer::trace(image, options);
    ASSERT_EQ(result.shapes.size(), 1);
    EXPECT_EQ(result.shapes[0].fill, u"#000000");
    EXPECT_FALSE(result.shapes[0].centerline);
    // The smoothed outline may differ from the pixel edges 5 and 25 by up to half a pixel, so the
    // bounds are compared loosely.
    const QRectF bounds = VectorPath::parse(result.shapes[0].path)->bounds();
    EXPECT_NEAR(bounds.left(), 5, 0.5);
    EXPECT_NEAR(bounds.top(), 5, 0.5);
    EXPECT_NEAR(bounds.right(), 25, 0.5);
    EXPECT_NEAR(bounds.bottom(), 25, 0.5);
}

TEST(ImageTracerScript, InstalledScriptTracesCentreLines)
{
    // Two bars three pixels thick form an L. No fixture is in place here, so the lookup finds the
    // script that ships with the program.
    QImage image = canvas(40, 40);
    rect(image, 5, 5, 3, 30);
    rect(image, 5, 32, 30, 3);
    TraceOptions options;
    options.centerline = true;
    const TraceResult result = ImageTracer::trace(image, options);
    ASSERT_EQ(result.shapes.size(), 1);
    EXPECT_TRUE(result.shapes[0].centerline);
    // A centre line is an open stroke, so its path is never closed.
    EXPECT_FALSE(result.shapes[0].path.contains(u'Z'));
    const QRectF bounds = VectorPath::parse(result.shapes[0].path)->bounds();
    EXPECT_TRUE(QRectF(5, 5, 30, 30).contains(bounds)) << bounds.x() << " " << bounds.y() << " " << bounds.width();
}

// The point count is the anchors the traced segments end on, whether they are lines or
// the curves of a smoothed trace: counted here by the path reader.
TEST(ImageTracerScript, PointCountsCountTheAnchorsOfCurvedTraces)
{
    // Counts lines and curves as one each, however many control points they have, and leaves out
    // moves and closes.
    const auto segments = [](const TraceResult& result) {
        qsizetype count = 0;
        for (const TracedShape& shape : result.shapes)
            for (const VectorPath::Element& element : VectorPath::parse(shape.path)->elements())
                count += element.kind != VectorPath::Element::Kind::move
                         && element.kind != VectorPath::Element::Kind::close;
        return count;
    };
    // The first path has one cubic and one quadratic curve, the second two lines: 2 + 2 = 4.
    const TraceResult hand{10,
                           10,
                           {{QStringLiteral("#000000"), QStringLiteral("M 0 0 C 1 0 2 1 2 2 Q 1 3 0 2 Z"), false},
                            {QStringLiteral("#000000"), QStringLiteral("M 0 0 L 4 0 L 4 4 Z"), false}}};
    EXPECT_EQ(hand.pointCount(), 4);

    QImage image = canvas(60, 60);
    rect(image, 5, 5, 20, 20);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(QRectF(30, 30, 25, 25));
    painter.end();
    const TraceResult traced = ImageTracer::trace(image, TraceOptions{}); // smoothed: curves and corners
    ASSERT_FALSE(traced.shapes.isEmpty());
    // Without this check an empty count on both sides would pass the comparison below.
    EXPECT_GT(traced.pointCount(), 0);
    EXPECT_EQ(traced.pointCount(), segments(traced));
}

// The default trace against potrace with the same corner threshold on the same ink: no
// more pixels on the wrong side of the outline than potrace's, and not a polygon of
// every pixel corner either (at most four times potrace's segments).
TEST(ImageTracerSmooth, PixelErrorNoWorseThanPotrace)
{
    struct Case {
        Generated kind;
        unsigned seed;
        int side;
    };
    const Case cases[] = {
        {Generated::shapes, 1, 256},  {Generated::shapes, 2, 512},  {Generated::blobs, 3, 256},
        {Generated::blobs, 4, 512},   {Generated::strokes, 5, 256}, {Generated::strokes, 6, 512},
        {Generated::speckle, 7, 256}, {Generated::speckle, 8, 300},
    };
    for (const Case& c : cases) {
        const QImage image = generated(c.kind, c.seed, c.side);
        TraceOptions options;
        // At least as large as each image here, so tracing does not scale them; the width check
        // below confirms it.
        options.detail = 512;
        const TraceResult result = ImageTracer::trace(image, options);
        ASSERT_EQ(result.width, c.side);
        // Both tracers are judged against the ink of the same working bitmap, each outline being
        // turned back into pixels and the differing ones counted.
        const tracepeer::Mask ink = tracepeer::inkOf(ImageTracer::workingBitmap(image, options.detail));
        const long long ours =
            tracepeer::differingPixels(tracepeer::rasterise(tracepeer::outlinesOf(result), c.side, c.side), ink);
        const long long theirs =
            tracepeer::differingPixels(tracepeer::rasterise(tracepeer::potraceOutlines(ink), c.side, c.side), ink);
        const auto label = ::testing::Message() << int(c.kind) << " seed " << c.seed << " at " << c.side << ": " << ours
                                                << " against " << theirs;
        EXPECT_LE(ours, theirs) << label;
        // If potrace made no error at all, the comparison above would merely ask for 0, and a
        // fault in the measuring could go unseen.
        EXPECT_GT(theirs, 0) << label;
        EXPECT_LE(result.pointCount(), 4 * tracepeer::potraceSegments(ink)) << label;
        // Curves can swing past their anchors, so the bounds are checked to stay inside the
        // bitmap.
        for (const TracedShape& shape : result.shapes)
            EXPECT_TRUE(QRectF(0, 0, c.side, c.side).contains(VectorPath::parse(shape.path)->bounds())) << label;
    }
}

// Smoothing sets how sharp a turn stays a corner: a square keeps its four corners at the
// pixel corners (two lines each) until the most smoothing rounds them, and a disc has
// none until smoothing is so low that every turn is a corner.
TEST(ImageTracerSmooth, CornersFollowSmoothing)
{
    struct Case {
        const char* name;
        double smoothing;
        bool disc; // a disc of radius 12, else a 20 x 20 square at (5, 5)
        qsizetype lines; // "L" commands, two a corner; -1: more than 8
        qsizetype curves; // "C" commands; -1: at least 3 (a disc's joined arcs); -2: any
    };
    // The square has 4 corners of two lines each, 8 in all and no curves. At smoothing 0.5 the
    // same corners become 4 curves and no lines are left.
    const Case cases[] = {
        {"square", 0.4, false, 8, 0},
        {"square, most smoothing", 0.5, false, 0, 4},
        {"square, least smoothing", 0.01, false, 8, 0},
        {"disc", 0.4, true, 0, -1},
        {"disc, least smoothing", 0.01, true, -1, -2},
    };
    for (const Case& c : cases) {
        QImage image = canvas(40, 40);
        if (c.disc) {
            // A pixel belongs to the disc when its centre is within 12 of (20, 20), so the disc
            // fills the pixels from 8 to 32.
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x)
                    if ((x + 0.5 - 20) * (x + 0.5 - 20) + (y + 0.5 - 20) * (y + 0.5 - 20) <= 144)
                        image.setPixelColor(x, y, Qt::black);
        } else {
            rect(image, 5, 5, 20, 20);
        }
        TraceOptions options;
        options.smoothing = c.smoothing;
        const TraceResult result = ImageTracer::trace(image, options);
        ASSERT_EQ(result.shapes.size(), 1) << c.name;
        const QString& path = result.shapes[0].path;
        // The commands are capital letters and the rest of the path is numbers, so counting
        // letters counts commands.
        const qsizetype lines = path.count(u'L'), curves = path.count(u'C');
        const std::string text = path.toStdString();
        if (c.lines >= 0) {
            EXPECT_EQ(lines, c.lines) << c.name << ": " << text;
        } else {
            EXPECT_GT(lines, 8) << c.name << ": " << text;
        }
        if (c.curves >= 0) {
            EXPECT_EQ(curves, c.curves) << c.name << ": " << text;
        } else if (c.curves == -1) {
            EXPECT_GE(curves, 3) << c.name << ": " << text;
        }
        const QRectF bounds = VectorPath::parse(path)->bounds();
        // With its corners kept the square must match its pixel edges exactly; rounded, it may
        // shrink but not grow.
        if (!c.disc && c.lines == 8) {
            EXPECT_EQ(bounds, QRectF(5, 5, 20, 20)) << c.name << ": " << text;
        } else if (!c.disc) {
            EXPECT_TRUE(QRectF(5, 5, 20, 20).contains(bounds)) << c.name << ": " << text;
        } else {
            // The ink runs from 8 to 32. The outline must stay inside 7.5 to 32.5 and reach around
            // 8.5 to 31.5, half a pixel either way.
            EXPECT_TRUE(QRectF(7.5, 7.5, 25, 25).contains(bounds) && bounds.contains(QRectF(8.5, 8.5, 23, 23)))
                << c.name << ": " << text;
        }
    }
}

// A smoothed trace past what the path reader takes ends with the detail message, never
// with a path the reader refuses: 2 x 2 squares pass the corner limit, small discs stay
// under it but their curves pass the reader's token limit.
TEST(ImageTracerSmooth, TooMuchDetail)
{
    QImage squares = canvas(512, 512);
    // Every other row is shifted by two pixels. That makes 128 x 128 = 16,384 squares that touch
    // at most at their corners, 65,536 corners in all.
    for (int y = 0; y < 512; y += 4)
        for (int x = (y / 4 % 2) * 2; x < 512; x += 4)
            rect(squares, x, y, 2, 2);
    QImage discs = canvas(512, 512);
    // 64 x 64 discs. Pixel centres lie 0.5, 1.5 or 2.5 from the middle in each direction; (1.5,
    // 1.5) gives 4.5 and is in, (2.5, 0.5) gives 6.5 and is out, so each disc fills 4 x 4 pixels.
    for (int cy = 4; cy < 512; cy += 8)
        for (int cx = 4; cx < 512; cx += 8)
            for (int y = cy - 3; y <= cy + 3; ++y)
                for (int x = cx - 3; x <= cx + 3; ++x)
                    if ((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) <= 6.25)
                        discs.setPixelColor(x, y, Qt::black);
    TraceOptions options;
    options.detail = 512;
    EXPECT_EQ(messageOf([&] { ImageTracer::trace(squares, options); }), tooMuchDetail);
    EXPECT_EQ(messageOf([&] { ImageTracer::trace(discs, options); }), tooMuchDetail);
    // As polygons the discs stay within every limit.
    options.smoothing = 0;
    EXPECT_EQ(messageOf([&] { ImageTracer::trace(squares, options); }), tooMuchDetail);
    // 4,096 polygons of 4 corners make 16,384, below the 18,000 that CornerLimitPerColour shows to
    // be refused.
    EXPECT_EQ(messageOf([&] { ImageTracer::trace(discs, options); }), u"(no error)");
}

// One contour of over 130,000 corners (a serpentine two pixels wide filling the bitmap)
// traces whole, as close to the ink as potrace's outline (whose rounding of the short
// turns between long rows costs both some pixels).
TEST(ImageTracerSmooth, LongContour)
{
    QImage image = canvas(512, 512);
    for (int y = 1; y + 5 < 512; y += 4) {
        rect(image, 1, y, 510, 2);
        // The link to the next row sits alternately at the right and the left end. With links at
        // one end only, or at both, the ink would become a comb or a ladder with holes and no
        // longer one winding band.
        rect(image, (y / 4) % 2 ? 1 : 509, y + 2, 2, 2);
    }
    TraceOptions options;
    options.detail = 512;
    const TraceResult result = ImageTracer::trace(image, options);
    ASSERT_EQ(result.shapes.size(), 1);
    // A single M means one outline without holes, so the band was neither split nor closed into a
    // loop.
    EXPECT_EQ(result.shapes[0].path.count(u'M'), 1);
    const tracepeer::Mask ink = tracepeer::inkOf(ImageTracer::workingBitmap(image, 512));
    const long long ours =
        tracepeer::differingPixels(tracepeer::rasterise(tracepeer::outlinesOf(result), 512, 512), ink);
    const long long theirs =
        tracepeer::differingPixels(tracepeer::rasterise(tracepeer::potraceOutlines(ink), 512, 512), ink);
    // Allows 5 percent more wrong pixels than potrace. The product is taken before the division,
    // so the whole-number arithmetic loses less than one pixel: 1,000 allows 1,050.
    EXPECT_LE(ours, theirs * 21 / 20) << ours << " against " << theirs;
}
