/*
 * Checks how frames travel through InteractionRenderer: a test submits a frame with an optional
 * still-wanted check and a callback, a composer makes the picture, and the callback reports a
 * time, or -1 when the frame is not presented. Recorder supplies a composer that a gate can hold,
 * so a test decides which frame is in flight while it submits others. Tests wait with spinUntil
 * for the outcome before they assert on the presented picture. The last test covers only the scale
 * arithmetic of CanvasRenderQuality.
 */
#include "render/InteractionRenderer.h"

#include "CanvasTestSupport.h"

#include <QImage>
#include <QStringList>
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

using namespace brevant;
using namespace brevant::test;

namespace {

// Composes a plain picture of the requested size, after passing the gate; records the
// pages it composed in order.
struct Recorder {
    // Starts open, so tests that never touch it run freely.
    Gate gate;
    std::mutex mutex;
    QStringList composed;

    InteractionRenderer::Composer composer()
    {
        // Captures this, so the recorder must outlive the renderer that uses the composer; the
        // tests declare it first, which destroys it last.
        return [this](const InteractionFrame& frame) -> std::optional<QImage> {
            gate.pass();
            {
                // A page is noted only once it is past the gate, so a frame held there is not in
                // the list yet. The lock covers a test calling pages() while a frame is being
                // composed.
                std::lock_guard lock(mutex);
                composed.append(frame.pageID);
            }
            if (frame.pageID == u"missing")
                return std::nullopt;
            // Each call builds a new image with its own cacheKey, which lets tests tell a replaced
            // picture from one left alone.
            QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::red);
            return image;
        };
    }
    QStringList pages()
    {
        std::lock_guard lock(mutex);
        return composed;
    }
};

InteractionFrame frameOf(const char* page)
{
    InteractionFrame frame;
    frame.pageID = QString::fromUtf8(page);
    frame.region = QRectF(0, 0, 100, 50);
    return frame;
}

} // namespace

// While a is held at the gate, b waits, c replaces b and d replaces c, so only a and d are
// composed.
TEST(InteractionRenderer, FramesSubmittedWhileOneIsInFlightCollapseToTheNewest)
{
    Recorder recorder;
    recorder.gate.close();
    InteractionRenderer renderer(recorder.composer());
    QList<double> first, second, third, fourth;
    renderer.submit(frameOf("a"), {}, [&](double ms) { first.append(ms); });
    // Makes sure that a is in flight; otherwise it could still be waiting when b arrives and be
    // replaced itself.
    recorder.gate.waitForArrivals(1);
    renderer.submit(frameOf("b"), {}, [&](double ms) { second.append(ms); });
    renderer.submit(frameOf("c"), {}, [&](double ms) { third.append(ms); });
    renderer.submit(frameOf("d"), {}, [&](double ms) { fourth.append(ms); });
    EXPECT_TRUE(renderer.busy());
    recorder.gate.open();
    // The frame for d finishes last, so its callback also implies that the one for a has run.
    ASSERT_TRUE(spinUntil([&] { return !fourth.isEmpty(); }));
    EXPECT_EQ(recorder.pages(), (QStringList{QStringLiteral("a"), QStringLiteral("d")}));
    ASSERT_EQ(first.size(), 1);
    EXPECT_GE(first.front(), 0);
    EXPECT_TRUE(second.isEmpty()) << "a replaced waiting frame gets no callback";
    EXPECT_TRUE(third.isEmpty());
    EXPECT_GE(fourth.front(), 0);
    EXPECT_EQ(renderer.presentedPageID(), QStringLiteral("d"));
    EXPECT_FALSE(renderer.busy());
}

TEST(InteractionRenderer, StaleOrFailedFramesReportMinusOneAndLeaveThePictureAlone)
{
    Recorder recorder;
    InteractionRenderer renderer(recorder.composer());
    QList<double> times;
    // The second argument is asked whether the result is still wanted; passing {} leaves that
    // check out.
    renderer.submit(
        frameOf("a"), [] { return true; }, [&](double ms) { times.append(ms); });
    ASSERT_TRUE(spinUntil([&] { return times.size() == 1; }));
    const QImage shown = renderer.image();
    ASSERT_FALSE(shown.isNull());

    // A new frame in flight leaves the presented one on screen until it replaces it.
    recorder.gate.close();
    renderer.submit(frameOf("z"), {}, [&](double ms) { times.append(ms); });
    // Arrivals add up over the recorder's life: a was the first, so z is the second.
    recorder.gate.waitForArrivals(2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(renderer.isVisible());
    EXPECT_EQ(renderer.image().cacheKey(), shown.cacheKey());
    recorder.gate.open();
    ASSERT_TRUE(spinUntil([&] { return times.size() == 2; }));
    EXPECT_NE(renderer.image().cacheKey(), shown.cacheKey());
    // Restarts the count with one slot, which the callback for a overwrites, so the two failures
    // below land at indexes 1 and 2. The size stays at 1 meanwhile, hence the wait on busy().
    times.clear();
    times.append(0);
    renderer.submit(frameOf("a"), {}, [&](double ms) { times[0] = ms; });
    ASSERT_TRUE(spinUntil([&] { return !renderer.busy(); }));
    const QImage again = renderer.image();

    // The caller moved on while the frame rendered.
    renderer.submit(
        frameOf("b"), [] { return false; }, [&](double ms) { times.append(ms); });
    ASSERT_TRUE(spinUntil([&] { return times.size() == 2; }));
    EXPECT_EQ(times.at(1), -1);
    EXPECT_EQ(renderer.presentedPageID(), QStringLiteral("a"));

    // A page the document lacks.
    renderer.submit(frameOf("missing"), {}, [&](double ms) { times.append(ms); });
    ASSERT_TRUE(spinUntil([&] { return times.size() == 3; }));
    EXPECT_EQ(times.at(2), -1);
    EXPECT_EQ(renderer.presentedPageID(), QStringLiteral("a"));
    EXPECT_EQ(renderer.image().cacheKey(), again.cacheKey());
}

TEST(InteractionRenderer, MissingPageOfTheRealRendererFailsTheFrame)
{
    InteractionRenderer renderer;
    InteractionFrame frame;
    frame.document = json(R"({"p": {"kind": "page", "width": 10, "height": 10}})");
    frame.pageID = QStringLiteral("nowhere");
    std::optional<double> time;
    renderer.submit(frame, {}, [&](double ms) { time = ms; });
    ASSERT_TRUE(spinUntil([&] { return time.has_value(); }));
    EXPECT_EQ(*time, -1);
    EXPECT_FALSE(renderer.presentedPageID());
    EXPECT_TRUE(renderer.image().isNull());

    frame.pageID = QStringLiteral("p");
    frame.scale = 2;
    time.reset();
    renderer.submit(frame, {}, [&](double ms) { time = ms; });
    ASSERT_TRUE(spinUntil([&] { return time.has_value(); }));
    EXPECT_GE(*time, 0);
    // A page 10 units wide at scale 2 gives 20 pixels.
    EXPECT_EQ(renderer.image().size(), QSize(20, 20));
    EXPECT_EQ(renderer.presentedRegion(), QRectF(0, 0, 10, 10)) << "the whole page when no region is given";
}

TEST(InteractionRenderer, PlacementMovesThePresentedPictureWithoutRendering)
{
    Recorder recorder;
    InteractionRenderer renderer(recorder.composer());
    int changes = 0;
    QObject::connect(&renderer, &InteractionRenderer::changed, [&] { ++changes; });
    renderer.place(QPointF(10, 20), 2);
    EXPECT_EQ(changes, 0) << "nothing is on screen before the first frame";
    EXPECT_TRUE(renderer.frame().isNull());

    InteractionFrame frame = frameOf("a");
    frame.region = QRectF(5, 5, 100, 50);
    bool done = false;
    renderer.submit(frame, {}, [&](double) { done = true; });
    ASSERT_TRUE(spinUntil([&] { return done; }));
    // Placement origin plus region corner times zoom: 10 + 5 * 2 = 20 and 20 + 5 * 2 = 30, with
    // the 100 by 50 size doubled.
    EXPECT_EQ(renderer.frame(), QRectF(20, 30, 200, 100)) << "the first frame uses the stored placement";
    EXPECT_TRUE(renderer.isVisible());

    renderer.place(QPointF(-40, 0), 0.5);
    EXPECT_EQ(renderer.frame(), QRectF(-37.5, 2.5, 50, 25));
    EXPECT_EQ(recorder.pages().size(), 1) << "a placement change renders nothing";
}

TEST(CanvasRenderQuality, ScaleFollowsTheDisplayWithinThePixelBudget)
{
    struct Case {
        QRectF region;
        double zoom;
        double backing;
        double expected;
    };
    // The wanted scale is zoom times backing, raised to the next half: 1.01 gives 1.5 and 0.01
    // gives 0.5. Limits then apply without rounding: 1000 x 1000 at sqrt(8) is 8,000,000 pixels,
    // and a 20000 wide region at 0.8 is 16000 pixels long. The tiny last region is treated as if
    // its area were 1, not 0.1, which gives sqrt(8000000).
    const Case cases[] = {
        {QRectF(0, 0, 595, 842), 1, 2, 2},      {QRectF(0, 0, 1000, 1000), 4, 2, std::sqrt(8.0)},
        {QRectF(0, 0, 20000, 100), 1, 2, 0.8},  {QRectF(0, 0, 595, 842), 0.01, 1, 0.5},
        {QRectF(0, 0, 595, 842), 1.01, 1, 1.5}, {QRectF(0, 0, 0.5, 0.2), 10000, 1, std::sqrt(8000000.0)},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CanvasRenderQuality::scale(c.region, c.zoom, c.backing), c.expected, 1e-9)
            << c.region.width() << "x" << c.region.height() << " at " << c.zoom << " x" << c.backing;
}
