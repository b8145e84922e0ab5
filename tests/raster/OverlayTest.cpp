// The painting surface placed on a canvas over its image node: the frame, rotation and crop,
// the part on screen and the engine viewport it shows, the drawable's resolution, other pages,
// and the hand-over after a save.
#include "canvas/CanvasTestSupport.h"
#include "raster/RastrelOverlay.h"
#include "raster/SessionFixtures.h"

#include <QPainter>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;
using namespace Qt::StringLiterals;

namespace {

// An 800 × 600 canvas over a model whose image node "img" is painted: a 400 × 200 pixel image
// in a 200 × 100 frame at (100, 50) unless the node says otherwise.
struct Placed {
    // Members are built in this order and destroyed in reverse: the overlay takes the canvas's
    // address, so the canvas must come before it, and the session is opened on a model that
    // already exists.
    EditorModel model;
    std::shared_ptr<RastrelSession> session;
    QWidget canvas;
    RastrelOverlay overlay{&canvas};

    // The pixel size is independent of the node's frame. With the defaults, 400 × 200 pixels in a
    // 200 × 100 frame give two pixels per point, the ratio behind most viewport numbers below. The
    // session is assigned in the body, once the engine has its layer.
    explicit Placed(const QJsonObject& image = {}, QSize pixels = QSize(400, 200)) : model(documentFile(table(image)))
    {
        RastrelGPU gpu(pixels.width(), pixels.height());
        gpu.addLayer(u"Paint"_s);
        session = openSession(model, std::move(gpu));
        canvas.resize(800, 600);
    }
    ~Placed()
    {
        // Queued session work finishes first, then the event loop runs for 20 ms, so that events
        // already posted arrive while the model, canvas and overlay still exist.
        drain(*session);
        QTest::qWait(20);
    }
    Placed(const Placed&) = delete;
    Placed& operator=(const Placed&) = delete;

    // Static, because the constructor calls it before any member exists and the last test uses it
    // without a Placed.
    static QJsonObject table(const QJsonObject& image)
    {
        QJsonObject table = json(R"({
          "p1": {"kind": "page", "width": 800, "height": 600, "order": 0},
          "p2": {"kind": "page", "width": 800, "height": 600, "order": 1}})");
        QJsonObject node = json(R"({"kind": "image", "page": "p1", "x": 100, "y": 50, "width": 200, "height": 100})");
        // Inserting replaces an existing key and adds a new one, so a case lists only its
        // differences: {"rotation": 90} keeps the default frame and turns it.
        for (auto it = image.begin(); it != image.end(); ++it)
            node.insert(it.key(), it.value());
        table.insert(u"img"_s, node);
        return table;
    }

    // A page point lands on the canvas at origin + point × zoom: with origin (10, 20) and zoom 2
    // the frame's corner (100, 50) goes to (210, 120). This only places; drawing waits for a call
    // to paint.
    void place(QPointF origin = {}, double zoom = 1) { overlay.update(&model, origin, zoom); }
    // Dereferences without a check, so a test must first know that the overlay has a surface.
    RastrelSurface& surface() const { return *overlay.surface(); }
    // Read from the engine rather than the surface, so it still answers while the surface is
    // hidden.
    const QRectF& viewport() const { return session->gpu().viewport(); }
    // The image pixel under a canvas point, through the surface's own mapping.
    QPointF pixelAt(QPointF canvasPoint) const
    {
        return surface().imagePoint(surface().viewFromCanvas.map(canvasPoint));
    }
    // Tests compare only the address: a different tail means that work was queued in between.
    const WorkItem* tail() const { return session->inputTail().get(); }
};

// The tolerance absorbs rounding from scaling and rotation. EXPECT rather than ASSERT reports all
// four numbers of a wrong rectangle at once.
void expectRect(const QRectF& actual, const QRectF& expected, const char* what)
{
    EXPECT_NEAR(actual.left(), expected.left(), 1e-6) << what;
    EXPECT_NEAR(actual.top(), expected.top(), 1e-6) << what;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-6) << what;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-6) << what;
}

} // namespace

TEST(RastrelOverlay, PlacesTheSurfaceOverThePartOfTheImageOnScreen)
{
    struct Case {
        const char* what;
        const char* node; // over the default frame
        QPointF origin;
        double zoom;
        // Container points are canvas-sized but measured from the frame's own unrotated corner, so
        // zoom scales them and rotation leaves them alone.
        QRectF visible; // container points
        QRectF viewport; // image pixels
        QPointF canvasPoint; // a canvas point over the image, and the pixel under it
        QPointF pixel;
    };
    // For the cut case the frame spans x −50 to 150, leaving container x 50 to 200, which is
    // pixels 100 to 400. For the rotated inside point, (225, 150) is (25, 50) from the centre;
    // turned back it is (50, −25), so frame point (150, 25) and pixel (300, 50). For the last case
    // the frame's top is at 100 − 180 = −80 and the picture starts 100 points above it at one
    // pixel per point, so container y 80 shows pixel row 180.
    const Case cases[] = {
        {"whole", "{}", QPointF(), 1, QRectF(0, 0, 200, 100), QRectF(0, 0, 400, 200), QPointF(150, 75),
         QPointF(100, 50)},
        {"zoomed and moved", "{}", QPointF(10, 20), 2, QRectF(0, 0, 400, 200), QRectF(0, 0, 400, 200),
         QPointF(210, 120), QPointF(0, 0)},
        // The left 50 points of the frame lie left of the canvas.
        {"cut by the canvas edge", "{}", QPointF(-150, 0), 1, QRectF(50, 0, 150, 100), QRectF(100, 0, 300, 200),
         QPointF(0, 50), QPointF(100, 0)},
        // Turned a quarter clockwise about the frame's centre (200, 100): the image's top-right
        // corner lands at the bottom right of the turned frame.
        {"rotated", R"({"rotation": 90})", QPointF(), 1, QRectF(0, 0, 200, 100), QRectF(0, 0, 400, 200),
         QPointF(250, 200), QPointF(400, 0)},
        {"rotated, a point inside", R"({"rotation": 90})", QPointF(), 1, QRectF(0, 0, 200, 100), QRectF(0, 0, 400, 200),
         QPointF(225, 150), QPointF(300, 50)},
        // A 400 × 400 picture covering the 200 × 100 frame: drawn 200 × 200 from y −50; only
        // its middle band is inside the frame.
        {"cropped", R"({"naturalWidth": 400, "naturalHeight": 400})", QPointF(), 1, QRectF(0, 0, 200, 100),
         QRectF(0, 100, 400, 200), QPointF(100, 50), QPointF(0, 100)},
        // Zoomed in twice on the same crop and pushed up: the top 80 points leave the canvas.
        {"cropped and cut", R"({"naturalWidth": 400, "naturalHeight": 400})", QPointF(-100, -180), 2,
         QRectF(0, 80, 400, 120), QRectF(0, 180, 400, 120), QPointF(100, 0), QPointF(0, 180)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The crop cases paint a square picture: 400 pixels for 400 natural units.
        const bool square = std::string_view(c.node).find("natural") != std::string_view::npos;
        Placed p(json(c.node), square ? QSize(400, 400) : QSize(400, 200));
        p.place(c.origin, c.zoom);
        // Must stop the test here, since the pixel mapping below dereferences the surface.
        ASSERT_NE(p.overlay.surface(), nullptr);
        ASSERT_TRUE(p.overlay.surfaceShown());
        expectRect(p.overlay.visiblePart(), c.visible, "visible part");
        expectRect(p.viewport(), c.viewport, "viewport");
        // The surface is only as large as the visible part, not the whole frame.
        EXPECT_EQ(p.surface().bounds, c.visible.size());
        const QPointF pixel = p.pixelAt(c.canvasPoint);
        EXPECT_NEAR(pixel.x(), c.pixel.x(), 1e-6);
        EXPECT_NEAR(pixel.y(), c.pixel.y(), 1e-6);
        // The container's transform carries the centre of the visible part to the canvas, so the
        // point is inside even when the frame is turned or cut. The next point is on the canvas
        // but outside the frame in every case.
        EXPECT_TRUE(p.overlay.acceptsInput(p.overlay.container().transform.map(c.visible.center())));
        EXPECT_FALSE(p.overlay.acceptsInput(QPointF(790, 590)));
        // Expected to be 1 at zoom 2 as well: the border does not grow with the zoom.
        EXPECT_EQ(p.overlay.borderWidth(), 1) << "editing in the layout";
    }
}

TEST(RastrelOverlay, AnImageOffScreenHidesTheSurfaceKeepingItsViewportAndScrolledBackPreparesAgain)
{
    Placed p;
    p.place();
    ASSERT_TRUE(p.overlay.surfaceShown());
    const QRectF before = p.viewport();
    // With the queue empty, any later change of the tail can only come from a new placement.
    ASSERT_TRUE(drain(*p.session));
    const WorkItem* prepared = p.tail();

    // The same placement prepares nothing and places the container once.
    const int placements = p.overlay.placements();
    p.place();
    EXPECT_EQ(p.tail(), prepared);
    EXPECT_EQ(p.overlay.placements(), placements);

    // The frame now spans x −1900 to −1700, wholly left of the canvas.
    p.place(QPointF(-2000, 0));
    EXPECT_NE(p.overlay.surface(), nullptr) << "the surface stays, hidden";
    EXPECT_FALSE(p.overlay.surfaceShown());
    EXPECT_EQ(p.viewport(), before);
    EXPECT_EQ(p.tail(), prepared) << "nothing prepared for a hidden surface";
    // This point is inside the moved frame, so it is refused because the surface is hidden, not
    // because it misses the image.
    EXPECT_FALSE(p.overlay.acceptsInput(QPointF(-1850, 100)));

    // Back, partly: a new viewport, prepared.
    p.place(QPointF(-200, 0));
    ASSERT_TRUE(p.overlay.surfaceShown());
    // The frame spans x −100 to 100, so its right half shows: frame points 100 to 200, pixels 200
    // to 400.
    expectRect(p.viewport(), QRectF(200, 0, 200, 200), "viewport");
    EXPECT_NE(p.tail(), prepared);
}

TEST(RastrelOverlay, NumbersTooLargeForTheCanvasHideTheSurface)
{
    // At zoom 256 a coordinate of 1e308 exceeds the largest double and becomes infinite. The last
    // node fails the other way: its height is the smallest positive double, so dividing 200 pixels
    // by it overflows.
    const char* nodes[] = {
        R"({"x": 1e308, "width": 1e308})",
        R"({"x": -1e308, "y": -1e308, "width": 1e308, "height": 1e308, "rotation": 1e300})",
        R"({"width": 200, "height": 5e-324})",
    };
    for (const char* node : nodes) {
        SCOPED_TRACE(node);
        Placed p(json(node));
        p.place(QPointF(), 256);
        EXPECT_FALSE(p.overlay.surfaceShown());
        QImage screen(800, 600, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&screen);
        p.overlay.paint(painter);
        // Painting a hidden surface must be harmless and must not count as a present.
        EXPECT_EQ(p.overlay.presents(), 0);
    }
}

TEST(RastrelOverlay, TheDrawableHasTheVisiblePartsDevicePixelsAtMost4096ASide)
{
    struct Case {
        const char* what;
        bool shown;
        QSize canvas;
        double zoom;
        QSize drawable;
    };
    // Without a window the 200 × 100 points are doubled to 400 × 200. In the clamped case 3,000 ×
    // 2,000 visible points would need 6,000 × 4,000 pixels; each side is limited by itself, so the
    // width becomes 4096 and the height stays 4000.
    const Case cases[] = {
        {"without a window, at scale 2", false, QSize(800, 600), 1, QSize(400, 200)},
        {"in a window, at its scale", true, QSize(800, 600), 1, QSize(200, 100)},
        {"clamped", false, QSize(3000, 2600), 20, QSize(4096, 4000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Placed p;
        p.canvas.resize(c.canvas);
        if (c.shown) {
            p.canvas.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.canvas));
        }
        // A shown canvas takes the scale of the screen the test runs on, so the expected size is
        // multiplied by it below instead of being fixed.
        const double scale = c.shown ? p.canvas.devicePixelRatioF() : 2;
        EXPECT_EQ(p.overlay.backingScale(), scale);
        // Zoomed in 20 times, the 4,000 × 2,000 frame's corner at the canvas corner: 3,000 ×
        // 2,000 points on screen.
        p.place(c.zoom > 1 ? QPointF(-100 * c.zoom, -50 * c.zoom) : QPointF(), c.zoom);
        ASSERT_TRUE(p.overlay.surfaceShown());
        const QSize expected = c.shown ? c.drawable * scale : c.drawable;
        EXPECT_EQ(p.overlay.drawableSize(), expected);
        QImage screen(c.canvas, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&screen);
        p.overlay.paint(painter);
        EXPECT_EQ(p.overlay.presents(), 1);
    }
}

TEST(RastrelOverlay, AnotherPageDetachesAndComingBackMakesANewSurface)
{
    Placed p;
    p.place();
    // A QPointer becomes null when its object is destroyed, which lets the test tell a deleted
    // surface from one that was merely let go.
    const QPointer<RastrelSurface> first = p.overlay.surface();
    ASSERT_TRUE(first);
    p.model.setPageID(u"p2"_s);
    p.place();
    EXPECT_EQ(p.overlay.surface(), nullptr);
    EXPECT_FALSE(first) << "the old surface is gone";
    EXPECT_FALSE(p.overlay.acceptsInput(QPointF(150, 75)));
    p.model.setPageID(u"p1"_s);
    p.place();
    ASSERT_NE(p.overlay.surface(), nullptr);
    // Only the surface is replaced; the session outlives the page change and the new surface shows
    // the same one.
    EXPECT_EQ(&p.surface().session(), p.session.get());
}

TEST(RastrelOverlay, TheIsolatedViewShowsTheWholeImageAtTheOriginOverAMatte)
{
    Placed p(json(R"({"rotation": 30})"));
    p.session->setImageOnly(true);
    // The node's frame and rotation are ignored here: 400 × 200 pixels at zoom 0.5 make 200 × 100
    // points, placed directly at the origin (40, 30).
    p.place(QPointF(40, 30), 0.5);
    ASSERT_TRUE(p.overlay.surfaceShown());
    EXPECT_TRUE(p.overlay.matteShown());
    EXPECT_EQ(p.overlay.borderWidth(), 0);
    EXPECT_EQ(p.overlay.container().placement, QRectF(40, 30, 200, 100));
    EXPECT_EQ(p.overlay.container().angle, 0);
    expectRect(p.viewport(), QRectF(0, 0, 400, 200), "viewport");

    // The matte is the window colour, the image's transparent pixels white.
    QPalette palette = p.canvas.palette();
    // An unusual colour shows that the matte follows the canvas's palette and not a fixed colour.
    palette.setColor(QPalette::Window, QColor(10, 20, 30));
    p.canvas.setPalette(palette);
    QImage screen(800, 600, QImage::Format_ARGB32_Premultiplied);
    // Red appears in neither expected result, so a spot the overlay failed to cover would show.
    screen.fill(Qt::red);
    {
        QPainter painter(&screen);
        p.overlay.paint(painter);
    }
    // (5, 5) lies outside the image's placement and shows the matte; (100, 60) lies inside it,
    // where the empty layer leaves only the white backing.
    EXPECT_EQ(screen.pixelColor(5, 5), QColor(10, 20, 30));
    EXPECT_EQ(screen.pixelColor(100, 60), QColor(Qt::white));

    // Leaving the isolated view must bring the node's own rotation back on the next placement.
    p.session->setImageOnly(false);
    p.place();
    EXPECT_FALSE(p.overlay.matteShown());
    EXPECT_EQ(p.overlay.container().angle, 30);
}

TEST(RastrelOverlay, AfterASaveTheSurfaceStaysWithoutInputUntilTheSavedImageIsShown)
{
    struct Case {
        const char* what;
        const char* presented; // the node as the canvas showed it
        const char* page;
        bool detached;
    };
    // The surface goes only when the canvas has presented the node's own page with the node
    // visible and its source equal to the saved one. Each later case breaks exactly one of these
    // conditions.
    const Case cases[] = {
        {"the saved source shown", R"({"page": "p1", "src": "saved.png"})", "p1", true},
        {"the old source still shown", R"({"page": "p1", "src": "old.png"})", "p1", false},
        {"hidden", R"({"page": "p1", "src": "saved.png", "hidden": true})", "p1", false},
        {"another page presented", R"({"page": "p1", "src": "saved.png"})", "p2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Placed p(json(R"({"src": "saved.png"})"));
        p.place();
        RastrelSurface* surface = p.overlay.surface();
        ASSERT_NE(surface, nullptr);
        // Gives the surface a hover point, so that its absence after the save proves it was
        // cleared.
        surface->showBrush(QPointF(10, 10));
        // The saved source is set before the editor is removed, so the following placement finds a
        // hand-over to keep. The fixture's own pointer keeps the session alive meanwhile.
        p.session->setSavedSource(u"saved.png"_s);
        p.model.setPixelEditor(nullptr);
        p.place();
        ASSERT_EQ(p.overlay.surface(), surface) << "kept for the hand-over";
        EXPECT_FALSE(p.overlay.container().acceptsInput);
        EXPECT_FALSE(p.overlay.acceptsInput(QPointF(150, 75)));
        EXPECT_EQ(p.overlay.borderWidth(), 0);
        EXPECT_FALSE(surface->hoverPoint()) << "the brush outline is hidden";
        p.overlay.didPresent(QJsonObject{}, u"p1"_s);
        EXPECT_NE(p.overlay.surface(), nullptr) << "an empty table changes nothing";
        p.overlay.didPresent(QJsonObject{{u"img"_s, json(c.presented)}}, QString::fromLatin1(c.page));
        EXPECT_EQ(p.overlay.surface() == nullptr, c.detached);
    }
}

// Here the placement itself drops the surface, with no report of a presented table: once the node
// has left the page or the saved source, waiting for that image has no point.
TEST(RastrelOverlay, TheHandOverEndsWhenTheNodeChangesPageOrSource)
{
    struct Case {
        const char* what;
        const char* patch;
    };
    const Case cases[] = {
        {"another page", R"({"page": "p2"})"},
        {"another source", R"({"src": "other.png"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Placed p(json(R"({"src": "saved.png"})"));
        p.place();
        p.session->setSavedSource(u"saved.png"_s);
        p.model.setPixelEditor(nullptr);
        p.place();
        ASSERT_NE(p.overlay.surface(), nullptr);
        p.model.patch(json(c.patch), u"img"_s, u"Change"_s);
        p.place();
        EXPECT_EQ(p.overlay.surface(), nullptr);
    }
}

TEST(RastrelOverlay, ARedrawOfTheChangedTilesMatchesDrawingEverything)
{
    // Without a window the drawable has two pixels per point, so 600 image pixels shrink to 400,
    // 200 and 148 across. Tile edges can then fall inside a drawable pixel, where a partial redraw
    // could leave a seam.
    for (const double zoom : {1.0, 0.5, 0.37}) {
        SCOPED_TRACE(zoom);
        Placed p(QJsonObject{}, QSize(600, 300));
        RastrelGPU& gpu = p.session->gpu();
        for (int x = 0; x < 3; ++x)
            gpu.importImage(tilePicture(x), 0, x * TileBuffer::side, 0);
        p.place(QPointF(), zoom);
        ASSERT_TRUE(drain(*p.session));
        QImage screen(800, 600, QImage::Format_ARGB32_Premultiplied);
        const auto paint = [&] {
            QPainter painter(&screen);
            p.overlay.paint(painter);
        };
        paint();
        ASSERT_EQ(p.overlay.presents(), 1);
        paint();
        // The second paint must reuse the stored drawing, so the count stays at one.
        EXPECT_EQ(p.overlay.presents(), 1) << "nothing changed, nothing drawn";

        // One tile painted anew, then drawn alone.
        gpu.importImage(tilePicture(7), 0, TileBuffer::side, 0);
        // Marks the view as due for drawing; the next paint then has only the changed region to
        // present.
        gpu.setNeedsDraw(true);
        EXPECT_FALSE(gpu.presentedRegion().isEmpty());
        // Guards the test itself: if the region spanned the full width, the comparison below would
        // no longer exercise a partial redraw.
        EXPECT_LT(gpu.presentedRegion().boundingRect().width(), p.overlay.drawableSize().width());
        paint();
        ASSERT_EQ(p.overlay.presents(), 2);

        // The reference is drawn in one go on a cleared image. It is converted before comparing
        // because QImage equality also requires equal formats.
        QImage whole(p.overlay.drawableSize(), QImage::Format_RGBA8888_Premultiplied);
        whole.fill(Qt::transparent);
        {
            QPainter painter(&whole);
            gpu.present(painter, whole.rect());
        }
        EXPECT_EQ(p.overlay.drawable(), whole.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
}

TEST(RastrelOverlay, AFrameTheEngineDoesNotDrawLeavesTheDrawingAsItWasAndDrawsItLater)
{
    Placed p(QJsonObject{}, QSize(600, 300));
    RastrelGPU& gpu = p.session->gpu();
    gpu.importImage(tilePicture(1), 0, 0, 0);
    p.place(QPointF(), 0.5);
    ASSERT_TRUE(drain(*p.session));
    QImage screen(800, 600, QImage::Format_ARGB32_Premultiplied);
    const auto paint = [&] {
        QPainter painter(&screen);
        p.overlay.paint(painter);
    };
    paint();
    ASSERT_EQ(p.overlay.presents(), 1);
    // QImage shares its pixels until one side is written to, so this copy keeps the old drawing
    // even if the overlay paints its own again.
    const QImage drawn = p.overlay.drawable();

    // While flattening the engine draws nothing: the drawing keeps its colours and its view
    // counts as not drawn.
    gpu.importImage(tilePicture(5), 0, 0, 0);
    gpu.setFlattening(true);
    // The three-point shift changes the placement but not the visible size, so the drawable keeps
    // its dimensions and can be compared directly.
    p.place(QPointF(3, 0), 0.5);
    paint();
    EXPECT_EQ(p.overlay.presents(), 1);
    EXPECT_EQ(p.overlay.drawable(), drawn);

    gpu.setFlattening(false);
    // Nothing is marked or placed again here: the draw skipped during flattening must still be
    // pending by itself.
    paint();
    EXPECT_EQ(p.overlay.presents(), 2);
    QImage whole(p.overlay.drawableSize(), QImage::Format_RGBA8888_Premultiplied);
    whole.fill(Qt::transparent);
    {
        QPainter painter(&whole);
        gpu.present(painter, whole.rect());
    }
    EXPECT_EQ(p.overlay.drawable(), whole.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

TEST(RastrelOverlay, OnTheCanvasThePaintingCoversItsNodeAndWithoutASessionNothingShows)
{
    EditorModel model{documentFile(Placed::table({}))};
    CanvasView view{whitePictures()};
    view.resize(900, 700);
    view.setRasterLayerFactory(RastrelOverlay::factory());
    view.setModel(&model);
    view.synchronise();
    view.presentViewport();
    // Both grabs are compared exactly, so the view must have finished its frames before the first
    // is taken.
    ASSERT_TRUE(framesSettled(view));
    const QImage without = view.grabCanvas();
    view.setRasterLayerFactory(nullptr);
    EXPECT_EQ(view.grabCanvas(), without) << "the layer draws nothing without a session";
    // Clearing the factory removed the earlier layer, so the overlay pointer is fetched only after
    // the factory is set again.
    view.setRasterLayerFactory(RastrelOverlay::factory());
    auto* overlay = dynamic_cast<RastrelOverlay*>(view.rasterLayer());
    ASSERT_NE(overlay, nullptr);
    view.presentViewport();
    EXPECT_EQ(overlay->surface(), nullptr);

    RastrelGPU gpu(400, 200);
    gpu.addLayer(u"Paint"_s);
    QImage red(400, 200, QImage::Format_RGBA8888_Premultiplied);
    red.fill(QColor(255, 0, 0));
    gpu.importImage(red, 0, 0, 0);
    const std::shared_ptr<RastrelSession> session = openSession(model, std::move(gpu));
    // The view was already showing the page when the session opened; it is synchronised and then
    // presented so that the overlay picks the session up.
    view.synchronise();
    view.presentViewport();
    ASSERT_TRUE(overlay->surfaceShown());
    const QImage painted = view.grabCanvas();
    // Turns a page point into a canvas pixel with the view's current origin and zoom, both read at
    // the time of the call.
    const auto at = [&](QPointF page) { return (view.origin() + page * view.zoom()).toPoint(); };
    EXPECT_EQ(painted.pixelColor(at(QPointF(150, 75))), QColor(255, 0, 0));
    // A page point outside the node's frame must look as it did before painting began.
    EXPECT_EQ(painted.pixelColor(at(QPointF(500, 400))), without.pixelColor(at(QPointF(500, 400))));

    // The isolated view fits the whole image: 720 points across for 400 pixels.
    session->setImageOnly(true);
    view.synchronise();
    view.presentViewport();
    EXPECT_TRUE(view.imageCamera().isolated());
    // 720 points over 400 pixels is 1.8, and the same zoom makes the 200-pixel height 360 points.
    EXPECT_NEAR(view.zoom(), 1.8, 1e-9);
    EXPECT_TRUE(overlay->matteShown());
    EXPECT_EQ(overlay->container().placement, QRectF(view.origin(), QSizeF(720, 360)));
    // The matte covers the page, and so do its captions.
    for (const char* caption : {"name", "format"}) {
        const OverlayLayer* layer = view.overlay().find(QString::fromLatin1(caption));
        ASSERT_NE(layer, nullptr);
        EXPECT_FALSE(layer->visible()) << caption;
    }
    session->setImageOnly(false);
    view.synchronise();
    EXPECT_FALSE(view.imageCamera().isolated());
    // No saved source was set, so there is no hand-over to wait for and the surface goes at the
    // next present.
    model.setPixelEditor(nullptr);
    view.presentViewport();
    EXPECT_EQ(overlay->surface(), nullptr);
    // Remaining work is finished while the view and the model are still in scope.
    drain(*session);
}
