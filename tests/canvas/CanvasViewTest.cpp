/*
 * Tests how CanvasView turns model changes, camera moves and collaborators' previews into rendered
 * frames and on-screen geometry. Most tests use a composer that passes a gate, records the frame
 * and returns a white picture. Closing the gate holds a render in flight while the test changes
 * the model; opening it lets the result return, and settle() waits until nothing is busy or
 * pending. Model changes reach the view through the event loop or an explicit synchronise(). The
 * last test uses the view's own renderer instead, because it compares real pixels.
 */
#include "canvas/CanvasView.h"

#include "CanvasTestSupport.h"
#include "canvas/ModelViews.h"
#include "model/ModelFixtures.h"
#include "render/DocumentIndex.h"
#include "render/PageRenderer.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

using namespace brevant;
using namespace brevant::test;

namespace {

// The two pages differ in size, so the dimensions of a picture tell which page it shows.
const char* const kDocument = R"({
  "p1": {"kind": "page", "width": 200, "height": 100, "order": 0},
  "p2": {"kind": "page", "width": 300, "height": 150, "order": 1},
  "a": {"kind": "rect", "page": "p1", "x": 10, "y": 10, "width": 50, "height": 40, "order": 1},
  "b": {"kind": "rect", "page": "p1", "x": 100, "y": 20, "width": 30, "height": 30, "order": 2}
})";

// Composes plain pictures after the gate and keeps every frame it was given.
struct Frames {
    // The gate starts open, so frames pass freely until a test closes it.
    Gate gate;
    // Guards the list, which is appended to while composing and read from the test.
    std::mutex mutex;
    QList<InteractionFrame> composed;

    InteractionRenderer::Composer composer()
    {
        // The callback captures this object, so it must outlive the view that holds the callback.
        // Canvas ensures that by declaring its frames first.
        return [this](const InteractionFrame& frame) -> std::optional<QImage> {
            // A held frame has already been counted by the gate but is not yet in the list, which
            // lets a test tell a render in flight from a finished one.
            gate.pass();
            {
                std::lock_guard lock(mutex);
                composed.append(frame);
            }
            // A frame without a region gets a 1 by 1 area, and the sides are kept at 1 pixel or
            // more, because a QImage with a zero side is null.
            const QRectF region = frame.region.value_or(QRectF(0, 0, 1, 1));
            QImage image(std::max(1, int(region.width() * frame.scale)),
                         std::max(1, int(region.height() * frame.scale)), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            return image;
        };
    }
    QList<InteractionFrame> all()
    {
        // The list is copied under the lock, so the caller can go through it while further frames
        // are composed.
        std::lock_guard lock(mutex);
        return composed;
    }
};

struct Canvas {
    Frames frames;
    EditorModel model{documentFile(kDocument)};
    CanvasView view{frames.composer()};

    Canvas()
    {
        view.resize(800, 600);
        model.choosePage(QStringLiteral("p1"), false);
        view.setModel(&model);
        view.synchronise();
    }
    // The still frame in flight and any waiting one have come back.
    bool settle() { return framesSettled(view); }
};

void wheel(CanvasView& view, QPointF at, QPoint pixels, QPoint angle, Qt::KeyboardModifiers modifiers = {})
{
    // The event is delivered synchronously, so its effect on the camera can be read as soon as
    // this helper returns. Pixel and angle deltas are passed separately because the view treats
    // them differently.
    QWheelEvent event(at, view.mapToGlobal(at), pixels, angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &event);
}

} // namespace

TEST(CanvasPump, ChangesDuringAStillRenderCollapseAndTheStaleResultIsDropped)
{
    Canvas canvas;
    ASSERT_TRUE(canvas.settle());
    const int shown = canvas.view.stillFramesShown();
    // Once settled, the recorded frames match the gate's arrivals, so a higher arrival count later
    // means that a new render has reached the gate.
    const int composed = canvas.frames.all().size();

    canvas.frames.gate.close();
    canvas.model.setPreviewOriginal(true);
    // The first change must be held at the gate before the next one is made; otherwise the two
    // could merge and nothing would be in flight.
    ASSERT_TRUE(spinUntil([&] { return canvas.frames.gate.arrived() > composed; }));
    canvas.model.setPreviewOriginal(false);
    ASSERT_TRUE(spinUntil([&] { return canvas.view.interaction().hasPending(); }));
    // This edit replaces the waiting frame. Three changes therefore compose two frames: the held
    // one with the original preview, and one with x at 42. The state in between, preview off and x
    // still 10, is never composed.
    canvas.model.patch(QJsonObject{{QStringLiteral("x"), 42}}, QStringLiteral("a"), QStringLiteral("Move"));
    const int revision = canvas.model.revision();
    // The gate is still closed here, so renderedRevision() tells which revision was last submitted
    // and not which one is on screen.
    ASSERT_TRUE(spinUntil([&] { return canvas.view.renderedRevision() == revision; }));
    canvas.frames.gate.open();
    ASSERT_TRUE(canvas.settle());

    const QList<InteractionFrame> frames = canvas.frames.all();
    ASSERT_EQ(frames.size(), composed + 2) << "one render in flight, then only the newest";
    EXPECT_TRUE(frames.at(composed).original);
    const InteractionFrame& last = frames.last();
    EXPECT_FALSE(last.original);
    EXPECT_EQ(last.document.value(u"a").toObject().value(u"x").toDouble(), 42);
    EXPECT_EQ(canvas.view.stillFramesShown(), shown + 1) << "the result of an older generation is not shown";
}

TEST(CanvasPump, SwitchingPagesHidesTheOldPictureAndDropsItsLateFrame)
{
    Canvas canvas;
    ASSERT_TRUE(canvas.settle());
    ASSERT_TRUE(canvas.view.interaction().isVisible());
    const int epoch = canvas.view.interactionEpoch();

    canvas.frames.gate.close();
    canvas.model.setPreviewOriginal(true);
    // A frame of p1 has to be in flight before the page changes, so that a late result exists to
    // be dropped.
    ASSERT_TRUE(spinUntil([&] { return canvas.view.interaction().busy(); }));
    canvas.model.choosePage(QStringLiteral("p2"), false);
    ASSERT_TRUE(spinUntil([&] { return canvas.view.renderedPage() == u"p2"; }));
    EXPECT_FALSE(canvas.view.interaction().isVisible()) << "the old page's picture goes at once";
    EXPECT_GT(canvas.view.interactionEpoch(), epoch);
    canvas.frames.gate.open();
    ASSERT_TRUE(canvas.settle());
    EXPECT_EQ(canvas.view.interaction().presentedPageID(), QStringLiteral("p2"));
    // The composer sizes a picture as region times scale, so p2's 300 by 150 proves whose frame is
    // shown. At a scale of 2 it would be 600 by 300.
    EXPECT_EQ(canvas.view.interaction().image().size(), QSize(300, 150) * canvas.view.renderedScale());
}

TEST(CanvasPump, NavigationRendersOnlyAfterItSettlesAndPublishesTheZoomOnce)
{
    Canvas canvas;
    ASSERT_TRUE(canvas.settle());
    // The end of navigation can itself submit a still frame, so the test settles again before it
    // takes the counts.
    ASSERT_TRUE(spinUntil([&] { return !canvas.view.navigating(); }));
    ASSERT_TRUE(canvas.settle());
    const int submitted = canvas.view.stillFramesSubmitted();
    int published = 0;
    QObject::connect(&canvas.model, &EditorModel::zoomChanged, [&] { ++published; });

    for (int step = 0; step < 5; ++step)
        wheel(canvas.view, QPointF(400, 300), QPoint(0, 60), QPoint(0, 120), Qt::ControlModifier);
    EXPECT_TRUE(canvas.view.navigating());
    // Runs the events already queued, so that a render or zoom signal triggered by the wheel steps
    // would show up in the counts.
    QCoreApplication::processEvents();
    EXPECT_EQ(canvas.view.stillFramesSubmitted(), submitted) << "no still render for the scale alone while zooming";
    EXPECT_EQ(published, 0);

    ASSERT_TRUE(spinUntil([&] { return !canvas.view.navigating(); }));
    ASSERT_TRUE(canvas.settle());
    // Five wheel steps end in one still frame and one published zoom, both after navigation has
    // finished.
    EXPECT_EQ(canvas.view.stillFramesSubmitted(), submitted + 1);
    EXPECT_EQ(published, 1);
    EXPECT_DOUBLE_EQ(canvas.model.zoom(), canvas.view.zoom());
    // The scale is the one the quality rule gives for p1's 200 by 100 rectangle at the final zoom,
    // not at a zoom passed on the way.
    EXPECT_DOUBLE_EQ(canvas.frames.all().last().scale,
                     CanvasRenderQuality::scale(QRectF(0, 0, 200, 100), canvas.view.zoom(), 2));
}

TEST(CanvasPump, AnEditDuringNavigationRendersAtNoMoreThanTheLastScale)
{
    Canvas canvas;
    ASSERT_TRUE(canvas.settle());
    ASSERT_TRUE(spinUntil([&] { return !canvas.view.navigating(); }));
    const double before = canvas.view.renderedScale();
    // Eight times the zoom would call for a sharper picture, so the limit checked below has
    // something to hold back.
    canvas.view.setZoom(canvas.view.zoom() * 8, QPointF(10, 10));
    canvas.model.patch(QJsonObject{{QStringLiteral("x"), 30}}, QStringLiteral("a"), QStringLiteral("Move"));
    canvas.view.beginNavigation(); // still navigating however long the engine took
    ASSERT_TRUE(spinUntil([&] { return canvas.view.renderedRevision() == canvas.model.revision(); }));
    EXPECT_LE(canvas.view.renderedScale(), before);
    ASSERT_TRUE(spinUntil([&] { return !canvas.view.navigating(); }));
    EXPECT_GT(canvas.view.renderedScale(), before) << "the settle step renders at full quality";
}

TEST(CanvasViewport, ZoomStaysAnchoredUnderThePointerWithinTheLimits)
{
    Canvas canvas;
    const QPointF pointer(300, 200);
    // Inverts the view's mapping: the page point under the pointer is its distance from the origin
    // divided by the zoom. Anchored zooming must leave this value unchanged.
    const auto pagePoint = [&] { return (pointer - canvas.view.origin()) / canvas.view.zoom(); };
    const QPointF under = pagePoint();
    // Finite values are clamped to 0.005 and 256. Not a number and infinity both end at the lower
    // limit, so infinity does not count as a very large zoom. The last case leaves the zoom at 0.7
    // for the wheel step.
    struct Case {
        double zoom;
        double expected;
    } cases[] = {{3, 3}, {1e6, 256}, {1e-9, 0.005}, {std::nan(""), 0.005}, {INFINITY, 0.005}, {0.7, 0.7}};
    for (const Case& c : cases) {
        canvas.view.setZoom(c.zoom, pointer);
        EXPECT_DOUBLE_EQ(canvas.view.zoom(), c.expected) << c.zoom;
        EXPECT_NEAR(pagePoint().x(), under.x(), 1e-6) << c.zoom;
        EXPECT_NEAR(pagePoint().y(), under.y(), 1e-6) << c.zoom;
    }

    // Ctrl+wheel of ten pixels multiplies by e^0.15 about the pointer.
    const double zoom = canvas.view.zoom();
    // From 0.7 this gives about 0.813.
    wheel(canvas.view, pointer, QPoint(0, 10), QPoint(0, 20), Qt::ControlModifier);
    EXPECT_NEAR(canvas.view.zoom(), zoom * std::exp(0.15), 1e-9);
    EXPECT_NEAR(pagePoint().x(), under.x(), 1e-6);

    // A zoom given on the model is clamped; a non-finite one is ignored.
    canvas.model.setZoom(1e9);
    canvas.view.synchronise();
    EXPECT_DOUBLE_EQ(canvas.view.zoom(), 256);
    // Unlike setZoom on the view, which turns such a value into the lower limit, a value arriving
    // through the model leaves the camera at 256.
    canvas.model.setZoom(std::nan(""));
    canvas.view.synchronise();
    EXPECT_DOUBLE_EQ(canvas.view.zoom(), 256);
}

TEST(CanvasViewport, WheelsPanTenTimesAsFarAsTrackpadsAndTheMiddleButtonDrags)
{
    Canvas canvas;
    QPointF origin = canvas.view.origin();
    // A wheel event with a pixel delta moves the origin by exactly that delta.
    wheel(canvas.view, QPointF(10, 10), QPoint(3, -4), QPoint(3, -4));
    EXPECT_EQ(canvas.view.origin(), origin + QPointF(3, -4));
    origin = canvas.view.origin();
    // Without a pixel delta the angle decides. One notch of 120 moves by ten points per scroll
    // line, which is 30 points with three lines.
    wheel(canvas.view, QPointF(10, 10), QPoint(), QPoint(0, 120));
    EXPECT_EQ(canvas.view.origin(), origin + QPointF(0, 10 * QApplication::wheelScrollLines()));

    origin = canvas.view.origin();
    QTest::mousePress(&canvas.view, Qt::MiddleButton, {}, QPoint(100, 100));
    // A move during a drag carries no button of its own, only the held one in the button state, so
    // the event is built by hand.
    QMouseEvent move(QEvent::MouseMove, QPointF(130, 90), canvas.view.mapToGlobal(QPointF(130, 90)), Qt::NoButton,
                     Qt::MiddleButton, {});
    QApplication::sendEvent(&canvas.view, &move);
    // The pan follows the pointer to the release position as well: from (100, 100) it is (30, -10)
    // after the move and (40, 0) after the release.
    QTest::mouseRelease(&canvas.view, Qt::MiddleButton, {}, QPoint(140, 100));
    EXPECT_EQ(canvas.view.origin(), origin + QPointF(40, 0));

    // Not while the primary button drags.
    EXPECT_FALSE(canvas.view.beginMousePan(QPointF(1, 1), Qt::MiddleButton, Qt::LeftButton));
    EXPECT_FALSE(canvas.view.beginMousePan(QPointF(1, 1), Qt::RightButton));
}

TEST(CanvasViewport, FirstLayoutFitsAllPagesAndResizingKeepsTheContentCentred)
{
    // Canvas is not used here because its constructor has already sized and synchronised the view,
    // while this test needs the first layout to happen after the model is set.
    Frames frames;
    EditorModel model(documentFile(kDocument));
    CanvasView view(frames.composer());
    view.setModel(&model);
    view.resize(800, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_LE(view.zoom(), 2);
    const QHash<QString, QRectF> pages = model.canvasPages();
    QRectF all;
    for (const QRectF& page : pages)
        all = all.isNull() ? page : all.united(page);
    // Fitting leaves 100 points free across and 160 down, so 700 by 440 of the 800 by 600 view is
    // available, and the tighter direction decides the zoom.
    EXPECT_NEAR(view.zoom(), std::min(700 / all.width(), 440 / all.height()), 1e-9);

    const QPointF origin = view.origin();
    view.resize(900, 600);
    // The view grew by 100 in width, so half of that goes to the left of the content.
    EXPECT_EQ(view.origin(), origin + QPointF(50, 0));
}

TEST(CanvasPump, TheFrameTimerStopsWhenNothingIsDirty)
{
    Canvas canvas;
    ASSERT_TRUE(canvas.settle());
    // The timer must be idle first, or the check after the zoom step could not show that the step
    // started it.
    ASSERT_TRUE(spinUntil([&] { return !canvas.view.frameTimerActive(); }));
    canvas.view.setZoom(2, QPointF(5, 5));
    EXPECT_TRUE(canvas.view.frameTimerActive());
    EXPECT_TRUE(canvas.view.viewportDirty());
    ASSERT_TRUE(spinUntil([&] { return !canvas.view.viewportDirty(); }));
    EXPECT_EQ(canvas.view.interaction().frame().topLeft(), canvas.view.origin())
        << "a zoom step places the last picture without rendering";
}

TEST(CanvasOverlay, LayersAreWrittenOnlyWhenTheirValuesChange)
{
    Canvas canvas;
    canvas.model.select(IdSet{QStringLiteral("a")});
    ASSERT_TRUE(canvas.settle());
    // Presents once so the layers hold their current values; only then does an unchanged write
    // count on the next frame mean anything.
    canvas.view.scheduleFrame();
    canvas.view.presentViewport();
    const OverlayLayer* selection = canvas.view.overlay().find(QStringLiteral("selection"));
    ASSERT_NE(selection, nullptr);
    EXPECT_FALSE(selection->path().isEmpty());
    const int writes = canvas.view.overlay().writes();
    canvas.view.scheduleFrame();
    canvas.view.presentViewport();
    EXPECT_EQ(canvas.view.overlay().writes(), writes);
    // Zooming changes the outline's geometry, so this frame has to write again.
    canvas.view.setZoom(2, QPointF(0, 0));
    canvas.view.presentViewport();
    EXPECT_GT(canvas.view.overlay().writes(), writes);
}

TEST(CanvasDisplay, ShownDocumentLayersRemoteThenLocalPreviewsAndHidesEditedText)
{
    Canvas canvas;
    // The peer moves "a" to x 70 and y 5, while the local preview below sets only x to 80. The
    // merged node must have x from the local preview and y from the peer.
    canvas.model.setPeers({json(R"({"id": "peer", "role": "editor", "page": "p1",
        "preview": {"id": "a", "values": {"x": 70, "y": 5}}})")});
    canvas.view.sampleRemote();
    canvas.model.setPreviewValues(
        {{QStringLiteral("a"), json(R"({"x": 80})")}, {QStringLiteral("ghost"), json(R"({"kind": "rect"})")}});
    canvas.model.setEditingTextID(QStringLiteral("b"));
    const QJsonObject shown = canvas.view.displayDocument();
    EXPECT_EQ(shown.value(u"a").toObject().value(u"x").toDouble(), 80) << "local previews win";
    EXPECT_EQ(shown.value(u"a").toObject().value(u"y").toDouble(), 5);
    EXPECT_FALSE(shown.contains(u"ghost")) << "unknown ids are copies only while duplicating";
    // The text being edited is hidden in the shown document only through its display copy.
    EXPECT_TRUE(shown.value(u"b").toObject().value(u"hidden").toBool());
    // A copying move (of no layers here) shows them.
    canvas.model.previewMove(0, 0, true);
    // The same values as before, so the copying move alone accounts for "ghost" now being shown.
    canvas.model.setPreviewValues(
        {{QStringLiteral("a"), json(R"({"x": 80})")}, {QStringLiteral("ghost"), json(R"({"kind": "rect"})")}});
    EXPECT_TRUE(canvas.view.displayDocument().contains(u"ghost"));
}

TEST(CanvasCollaborators, OnlyAllowedPreviewsAreShownAndRawOnesOfClaimedNodesAreNot)
{
    Canvas canvas;
    canvas.view.sampleRemote();
    EXPECT_TRUE(canvas.view.displayedRemote().isEmpty());
    EXPECT_FALSE(canvas.view.previewDirty());

    // Peer "e" has "b" selected and previews "a" with an unknown key and an item without an id.
    // Peer "v" is a viewer, whose preview must not show. Peer "late" previews "a" too and comes
    // after "e", so its x of 6 replaces 5.
    canvas.model.setPeers({
        json(R"({"id": "e", "role": "editor", "page": "p1", "selection": "b",
                   "preview": {"id": "a", "values": {"x": 5, "script": "no"}, "items": [{"values": {"x": 1}}]}})"),
        json(R"({"id": "v", "role": "viewer", "page": "p1", "preview": {"id": "b", "values": {"x": 9}}})"),
        json(R"({"id": "late", "role": "owner", "page": "p1", "preview": {"id": "a", "values": {"x": 6}}})"),
    });
    // Raw previews are added for "b" and "c" on top of those already in the model. Only "b" is
    // selected by a peer, so only "c" may pass.
    NodeValues raw = canvas.model.remotePreviews();
    raw.insert(QStringLiteral("b"), json(R"({"y": 3})"));
    raw.insert(QStringLiteral("c"), json(R"({"y": 4})"));
    canvas.model.setRemotePreviews(raw);
    canvas.view.sampleRemote();
    const NodeValues remote = canvas.view.displayedRemote();
    EXPECT_EQ(remote.value(QStringLiteral("a")), json(R"({"x": 6})")) << "the later peer wins; unknown keys go";
    EXPECT_FALSE(remote.contains(QStringLiteral("b"))) << "selected by a peer: no raw preview, and no viewer's";
    EXPECT_EQ(remote.value(QStringLiteral("c")), json(R"({"y": 4})"));
    EXPECT_FALSE(remote.contains(QString())) << "an item naming no node is not drawn";
    EXPECT_FALSE(canvas.view.displayDocument().contains(QString()));
    EXPECT_EQ(canvas.view.displayedPeers().size(), 3);
    EXPECT_TRUE(canvas.view.previewDirty());
}

TEST(CanvasCollaborators, ADraggedObjectEasesTowardEachRecordAndBackToTheDocument)
{
    Canvas canvas;
    double now = 0;
    // The clock returns the test's own variable in seconds, so motion advances only when the test
    // adds to it.
    canvas.view.setMotionClock([&now] { return now; });
    // Takes one sample at the current time. Without a displayed preview it falls back to 10, the x
    // that "a" has in the document.
    const auto drawnX = [&] {
        canvas.view.sampleRemote();
        return number(canvas.view.displayedRemote().value(QStringLiteral("a")), QStringLiteral("x"), 10);
    };
    const auto dragTo = [&](int x) {
        const QString record = QStringLiteral(R"({"id": "e", "role": "editor", "page": "p1", "selection": "a",
            "preview": {"id": "a", "values": {"x": %1}}})")
                                   .arg(x);
        canvas.model.setPeers({json(record.toUtf8().constData())});
    };
    dragTo(110);
    EXPECT_EQ(drawnX(), 10) << "the first frame draws the object where it is";
    now += 1.0 / 60;
    const double step = drawnX();
    // A frame covers the share 1 - exp(-dt / 0.04) of the remaining distance. For a sixtieth of a
    // second that is about 0.341, so x goes from 10 to about 44.1.
    EXPECT_NEAR(step, 10 + 100 * (1 - std::exp(-(1.0 / 60) / 0.04)), 1e-6);
    EXPECT_TRUE(canvas.view.remoteMotion().active());
    EXPECT_TRUE(canvas.view.frameTimerActive()) << "frames keep coming while it moves";
    now += 1;
    // Easing for a whole second would still leave a tiny remainder, so the exact 110 shows that
    // the object jumped.
    EXPECT_EQ(drawnX(), 110) << "after a long pause in motion it jumps to its goal";

    // The peer keeps its selection but sends no preview any more, which is how a release looks
    // from here.
    canvas.model.setPeers({json(R"({"id": "e", "role": "editor", "page": "p1", "selection": "a"})")});
    now += 1.0 / 60;
    EXPECT_EQ(drawnX(), 110) << "a released preview holds while the document catches up";
    // Two seconds in frame-sized steps, because a single long step would test the jump and not the
    // easing back.
    for (int frame = 0; frame < 120; ++frame) {
        now += 1.0 / 60;
        canvas.view.sampleRemote();
    }
    EXPECT_FALSE(canvas.view.displayedRemote().contains(QStringLiteral("a"))) << "settled back on the document";
    EXPECT_FALSE(canvas.view.remoteMotion().active());
}

TEST(CanvasBinding, RebindingKeepsTheCameraAndHonoursNoEarlierFitRequests)
{
    Canvas canvas;
    canvas.view.setZoom(1.5, QPointF(0, 0));
    const QPointF origin = canvas.view.origin();
    const int generation = canvas.view.generation();
    // Rebinding the bound model must not raise the generation, since that would discard renders
    // still in flight.
    canvas.view.setModel(&canvas.model);
    EXPECT_EQ(canvas.view.generation(), generation) << "the same model again changes nothing";

    EditorModel other(documentFile(kDocument));
    other.choosePage(QStringLiteral("p1"), false);
    // Both counters are raised before the model is bound. The view must take them as its starting
    // point, or the synchronise below would refit and lose the camera.
    other.setFitRequest(other.fitRequest() + 1);
    other.setFitAllRequest(other.fitAllRequest() + 1);
    canvas.view.setModel(&other);
    EXPECT_GT(canvas.view.generation(), generation) << "results still in flight are dropped";
    EXPECT_DOUBLE_EQ(other.zoom(), 1.5) << "the view's zoom goes to the new model";
    // Holds directly after setModel, before a synchronise, so the revision is taken over from the
    // new model without a render.
    EXPECT_EQ(canvas.view.renderedRevision(), other.revision()) << "an unchanged page keeps its picture";
    canvas.view.synchronise();
    EXPECT_EQ(canvas.view.origin(), origin);
    EXPECT_DOUBLE_EQ(canvas.view.zoom(), 1.5);
    // The entry moves with the view, so the model it left no longer points at it.
    EXPECT_EQ(ModelViews::of(other).cursorCanvas, &canvas.view);
    EXPECT_EQ(ModelViews::of(canvas.model).cursorCanvas, nullptr);

    // A new fit request refits once; an unchanged counter never does.
    other.setFitRequest(other.fitRequest() + 1);
    canvas.view.synchronise();
    const double fitted = canvas.view.zoom();
    EXPECT_NE(fitted, 1.5);
    // The counter stays as it was, so the next synchronise has to leave this zoom alone and not
    // fit again.
    canvas.view.setZoom(0.3, QPointF(0, 0));
    canvas.view.synchronise();
    EXPECT_DOUBLE_EQ(canvas.view.zoom(), 0.3);
}

TEST(CanvasBinding, AnotherCurrentPageDoesNotMoveWhatIsOnScreen)
{
    Canvas canvas;
    const QHash<QString, QRectF> pages = canvas.model.canvasPages();
    const QPointF before = canvas.view.origin();
    canvas.model.choosePage(QStringLiteral("p2"), false);
    canvas.view.synchronise();
    // The origin belongs to the current page. When that changes, the origin moves by the distance
    // between the two pages times the zoom, and both pages stay where they were on screen.
    const QPointF shift = (pages.value(QStringLiteral("p2")).topLeft() - pages.value(QStringLiteral("p1")).topLeft())
                          * canvas.view.zoom();
    EXPECT_EQ(canvas.view.origin(), before + shift);
}

TEST(CanvasViewport, FitsAndTheZoomToolKeepTheirLimits)
{
    Canvas canvas;
    // A page of 2 by 2 would fit this view at a zoom in the hundreds, so the limit of 2 is what
    // decides.
    EditorModel tiny(documentFile(R"({"p": {"kind": "page", "width": 2, "height": 2, "order": 0}})"));
    canvas.view.setModel(&tiny);
    tiny.choosePage(QStringLiteral("p"), false);
    canvas.view.synchronise();
    canvas.view.fit();
    EXPECT_DOUBLE_EQ(canvas.view.zoom(), 2) << "fitting the page never zooms beyond 2";
    // Fitting a rectangle is not held to that limit and goes up to the general maximum.
    canvas.view.fitCanvasRect(QRectF(0, 0, 1, 1), 0);
    EXPECT_DOUBLE_EQ(canvas.view.zoom(), 256);
    const double zoom = canvas.view.zoom();
    canvas.view.fitCanvasRect(QRectF(0, 0, NAN, 1), 0);
    EXPECT_DOUBLE_EQ(canvas.view.zoom(), zoom) << "a non-finite rectangle changes nothing";

    canvas.view.setZoom(1, QPointF(0, 0));
    const QPointF press(100, 80);
    const QPointF under = (press - canvas.view.origin()) / canvas.view.zoom();
    // The gesture is set up by hand, with start and current point equal. The last flag picks the
    // direction: false zooms in, true zooms out.
    canvas.view.zoomDrag() = CanvasView::ZoomDrag{press, press, false};
    // The offset (2, 3) is about 3.6 points long and still counts as a click, so the limit of 3
    // does not apply to the straight-line distance.
    canvas.view.finishZoomGesture(press + QPointF(2, 3));
    EXPECT_DOUBLE_EQ(canvas.view.zoom(), 2) << "a click of 3 points or less doubles";
    EXPECT_EQ((press - canvas.view.origin()) / canvas.view.zoom(), under);
    EXPECT_DOUBLE_EQ(tiny.zoom(), 2) << "the zoom tool publishes at once";
    // With the flag set, the same click halves the zoom from 2 to 1.
    canvas.view.zoomDrag() = CanvasView::ZoomDrag{press, press, true};
    canvas.view.finishZoomGesture(press);
    EXPECT_DOUBLE_EQ(canvas.view.zoom(), 1);
}

TEST(CanvasGeometry, PagesTitlesCornersAndTheSelectedNode)
{
    Canvas canvas;
    canvas.view.setZoom(1, QPointF(0, 0));
    const QHash<QString, QRectF> pages = canvas.model.canvasPages();
    // The current page is p1 and the zoom is 1, so the view's origin is p1's corner and page units
    // can be added to it directly.
    const QPointF p1 = canvas.view.origin();
    const QPointF p2 = p1 + (pages.value(QStringLiteral("p2")).topLeft() - pages.value(QStringLiteral("p1")).topLeft());
    EXPECT_EQ(canvas.view.pageAt(p1 + QPointF(5, 5), false), QStringLiteral("p1"));
    // With true, only the title strip counts, so a point inside the page finds nothing.
    EXPECT_EQ(canvas.view.pageAt(p1 + QPointF(5, 5), true), std::nullopt);
    EXPECT_EQ(canvas.view.pageAt(p2 + QPointF(5, -10), true), QStringLiteral("p2")) << "the title strip above the page";
    // Thirty points above the page lies beyond its title strip.
    EXPECT_EQ(canvas.view.pageAt(p2 + QPointF(5, -30), false), std::nullopt);

    // The node turns about its centre (10, 5). Its top left corner, at (-10, -5) from there, goes
    // to (5, -10), which is the point (15, -5) on the page.
    const QJsonObject node = json(R"({"x": 0, "y": 0, "width": 20, "height": 10, "rotation": 90})");
    const QList<QPointF> c = canvas.view.corners(node);
    ASSERT_EQ(c.size(), 4);
    EXPECT_NEAR(c[0].x(), p1.x() + 15, 1e-9);
    EXPECT_NEAR(c[0].y(), p1.y() - 5, 1e-9);
    // The middle of the top edge turns to (15, 5), and the handle lies 24 points further out, at
    // (39, 5).
    const QPointF handle = canvas.view.rotateHandle(node);
    EXPECT_NEAR(handle.x(), p1.x() + 15 + 24, 1e-9) << "24 points out along the rotated top edge's normal";
    EXPECT_NEAR(handle.y(), p1.y() + 5, 1e-9);

    EditorModel framed(documentFile(R"({
      "p": {"kind": "page", "width": 100, "height": 100, "order": 0},
      "f": {"kind": "rect", "page": "p", "isFrame": true, "x": 0, "y": 0, "width": 50, "height": 50, "order": 1},
      "c": {"kind": "rect", "page": "p", "parentFrame": "f", "x": 1, "y": 1, "width": 5, "height": 5, "order": 2},
      "d": {"kind": "rect", "page": "p", "x": 60, "y": 60, "width": 5, "height": 5, "order": 3}})"));
    framed.choosePage(QStringLiteral("p"), false);
    canvas.view.setModel(&framed);
    canvas.view.synchronise();
    // "c" lies inside the frame "f", so selecting both still counts as the one node "f". "c" and
    // "d" are not nested in each other, so that pair has no single node.
    framed.select(IdSet{QStringLiteral("f"), QStringLiteral("c")});
    EXPECT_EQ(canvas.view.selectedNodeID(), QStringLiteral("f"));
    framed.select(IdSet{QStringLiteral("c"), QStringLiteral("d")});
    EXPECT_EQ(canvas.view.selectedNodeID(), std::nullopt);
}

TEST(CanvasPump, LivePreviewsGoToInteractiveFramesAndTheirEndForcesAStillFrame)
{
    Canvas canvas;
    ASSERT_TRUE(canvas.settle());
    const int submitted = canvas.view.stillFramesSubmitted();
    const int composed = canvas.frames.all().size();
    const int epoch = canvas.view.interactionEpoch();

    // Preview values do not change the document, so its revision stays the same and cannot be what
    // triggers the frames below.
    canvas.model.setPreviewValues({{QStringLiteral("a"), json(R"({"x": 90, "y": 12})")}});
    canvas.view.requestRender();
    ASSERT_TRUE(spinUntil([&] { return canvas.frames.all().size() > composed && !canvas.view.interaction().busy(); }));
    EXPECT_EQ(canvas.view.stillFramesSubmitted(), submitted) << "no still render while a preview is live";
    EXPECT_GT(canvas.view.interactionEpoch(), epoch);
    const InteractionFrame live = canvas.frames.all().last();
    EXPECT_EQ(live.document.value(u"a").toObject().value(u"x").toDouble(), 90);
    // The frame's document has the previewed x of 90, while the base keeps the node as the
    // document has it, with x at 10.
    EXPECT_EQ(live.geometryBase.keys(), QStringList{QStringLiteral("a")}) << "a geometry-only preview names its base";
    EXPECT_EQ(live.geometryBase.value(u"a").toObject().value(u"x").toDouble(), 10);

    canvas.model.setPreviewValues({});
    ASSERT_TRUE(spinUntil([&] { return canvas.view.stillFramesSubmitted() == submitted + 1; }))
        << "the end of a preview forces a still frame at the same revision";
    ASSERT_TRUE(canvas.settle());
    EXPECT_EQ(canvas.frames.all().last().document.value(u"a").toObject().value(u"x").toDouble(), 10);
}

// Counted through the index the frames are drawn from: a pan shows the picture it has and
// indexes nothing, and an edit on the shown page indexes the edited node only, however many
// nodes lie on the other page.
TEST(CanvasPump, AFrameTouchesNoNodeOffThePageAndAnEditOnlyWhatItChanged)
{
    // The 2000 nodes on p2 make the table large while only five lie on the shown page, so work
    // that grows with the document would exceed the limit on visited nodes.
    QJsonObject table = json(R"({"p1": {"kind": "page", "width": 200, "height": 100, "order": 0},
                                 "p2": {"kind": "page", "width": 200, "height": 100, "order": 1}})");
    for (int i = 0; i < 2000; ++i)
        table.insert(QStringLiteral("off%1").arg(i), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                                 {QStringLiteral("page"), QStringLiteral("p2")},
                                                                 {QStringLiteral("x"), i % 190},
                                                                 {QStringLiteral("width"), 4},
                                                                 {QStringLiteral("height"), 4},
                                                                 {QStringLiteral("order"), i + 1}});
    for (int i = 0; i < 5; ++i)
        table.insert(QStringLiteral("on%1").arg(i), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                                {QStringLiteral("page"), QStringLiteral("p1")},
                                                                {QStringLiteral("x"), 10 + 30 * i},
                                                                {QStringLiteral("width"), 20},
                                                                {QStringLiteral("height"), 20},
                                                                {QStringLiteral("fill"), QStringLiteral("#336699")},
                                                                {QStringLiteral("order"), i + 1}});
    EditorModel model{documentFile(table)};
    // No composer is passed, so the view draws real pictures that can be compared with a fresh
    // render at the end.
    CanvasView view;
    view.resize(800, 600);
    model.choosePage(QStringLiteral("p1"), false);
    view.setModel(&model);
    view.synchronise();
    // Zoomed onto the page, so that the other page's tile is off screen.
    view.setZoom(4, QPointF(0, 0));
    // Both the zoom's navigation and the first picture must be finished, or their renders would be
    // counted as part of the pan.
    ASSERT_TRUE(spinUntil([&] { return !view.navigating() && view.stillFramesShown() > 0; }));
    ASSERT_TRUE(framesSettled(view));
    // Fetches the index belonging to the snapshot now shown; comparing generations tells whether a
    // new one was made.
    const auto indexed = [&] { return DocumentIndex::of(view.visibleSnapshot()); };
    const std::shared_ptr<const DocumentIndex> first = indexed();

    const int submitted = view.stillFramesSubmitted();
    for (int step = 0; step < 3; ++step) {
        wheel(view, QPointF(400, 300), QPoint(0, 12), QPoint(0, 12));
        view.presentViewport();
    }
    ASSERT_TRUE(framesSettled(view));
    EXPECT_EQ(view.stillFramesSubmitted(), submitted) << "a pan renders nothing";
    EXPECT_EQ(indexed()->generation(), first->generation()) << "and indexes nothing";

    // The edits change position, fill and visibility in turn, so patching is checked for more than
    // geometry.
    const struct {
        const char* id;
        QJsonObject values;
    } edits[] = {{"on2", {{QStringLiteral("x"), 77}}},
                 {"on2", {{QStringLiteral("fill"), QStringLiteral("#AA0000")}}},
                 {"on4", {{QStringLiteral("hidden"), true}}}};
    std::shared_ptr<const DocumentIndex> before = indexed();
    for (const auto& edit : edits) {
        // Taken before the patch, so the wait below ends only with a picture that came after this
        // edit.
        const int shown = view.stillFramesShown();
        model.patch(edit.values, QString::fromLatin1(edit.id), QStringLiteral("Edit"));
        view.synchronise();
        ASSERT_TRUE(spinUntil([&] { return view.stillFramesShown() > shown; })) << edit.id;
        ASSERT_TRUE(framesSettled(view));
        const std::shared_ptr<const DocumentIndex> after = indexed();
        ASSERT_NE(after, before) << edit.id;
        EXPECT_TRUE(after->inPlace()) << edit.id;
        // The new index names its predecessor's generation as its base, which shows that it
        // continues from that one and was not built from the whole table.
        EXPECT_EQ(after->base(), before->generation()) << "made from the frame before";
        // The limit of 2 stands against a table of 2007 entries.
        EXPECT_LE(after->nodesVisited(), 2) << edit.id << ": the edited node, not the document";
        // The next edit must build on this index, so the chain is followed through all three
        // edits.
        before = after;
    }
    // What the patched index drew is what a fresh render of the same table draws.
    PageRenderer fresh(true);
    const std::optional<RenderImage> expected =
        fresh.composition(view.visibleSnapshot(), QStringLiteral("p1"), view.renderedScale(), false);
    ASSERT_TRUE(expected);
    const QImage shown = view.interaction().image();
    // Stops here on a size mismatch, before the pixels are compared.
    ASSERT_EQ(shown.size(), expected->pixels().size());
    // QImage equality also depends on the pixel format, so the expected picture is converted to
    // the format of the shown one first.
    EXPECT_EQ(shown, expected->pixels().convertToFormat(shown.format()));
}
