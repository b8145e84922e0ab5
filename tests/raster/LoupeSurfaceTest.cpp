// The surface's picks on a canvas: the painting over the image, the layout behind it with
// Shift or "Behind Image", the whole layout beside the image, nothing off the pages, over a
// floating control or in the isolated view's layout, and the loupe following them.
#include "canvas/CanvasControlRegion.h"
#include "canvas/CanvasTestSupport.h"
#include "canvas/CanvasView.h"
#include "raster/PaintLayoutSampler.h"
#include "raster/RastrelSurface.h"
#include "raster/SessionFixtures.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int S = TileBuffer::side;

// The 100-point image "img" of page "p1" at the canvas's origin, 1:1, its 256 × 256 pixels
// white.
struct OnCanvas {
    EditorModel model{documentFile(sessionTable())};
    std::shared_ptr<RastrelSession> session;
    CanvasView view{whitePictures()};
    std::unique_ptr<RastrelSurface> surface;
    QRectF page;

    OnCanvas()
    {
        view.resize(900, 700);
        view.setModel(&model);
        view.synchronise();
        view.setZoom(1, QPointF(0, 0));
        RastrelGPU gpu(S, S);
        gpu.addLayer(u"Paint"_s);
        QImage white(S, S, QImage::Format_RGBA8888_Premultiplied);
        white.fill(Qt::white);
        gpu.importImage(white, 0, 0, 0);
        gpu.setViewport(QRectF(0, 0, S, S));
        gpu.setActiveID(gpu.layers()[0].id);
        session = openSession(model, std::move(gpu));
        surface = std::make_unique<RastrelSurface>(session);
        surface->canvas = &view;
        surface->setCapsLock([] { return false; });
        page = model.canvasPages().value(u"p1"_s);
        // The page's top-left corner is the canvas's origin; the image covers 100 points of it.
        surface->pageOrigin = QPointF();
        surface->pageZoom = 1;
        surface->bounds = QSizeF(100, 100);
    }
    ~OnCanvas()
    {
        surface.reset();
        drain(*session);
        session.reset();
        QTest::qWait(20);
    }
    OnCanvas(const OnCanvas&) = delete;
    OnCanvas& operator=(const OnCanvas&) = delete;

    // The pointer over the canvas with keys held, and the pick the canvas asks for there.
    void hover(QPointF at, Qt::KeyboardModifiers held = {})
    {
        RasterPointer pointer;
        pointer.point = at;
        pointer.modifiers = held;
        surface->hover(pointer);
        surface->showLoupe(surface->viewFromCanvas.map(at), std::nullopt);
    }
};

} // namespace

TEST(LoupeSurface, PicksThePaintingOrTheLayoutBehindIt)
{
    const struct {
        const char* situation;
        QPointF at;
        bool shift;
        bool behindImage;
        std::optional<QPoint> image;
        std::optional<QString> below;
        QPoint point;
    } cases[] = {
        {"over the image", QPointF(50, 50), false, false, QPoint(128, 128), u"img"_s, QPoint(50, 50)},
        {"Shift over the image", QPointF(50, 50), true, false, std::nullopt, u"img"_s, QPoint(50, 50)},
        {"Behind Image", QPointF(20.5, 70.5), false, true, std::nullopt, u"img"_s, QPoint(20, 70)},
        {"beside the image", QPointF(250.5, 80), false, false, std::nullopt, std::nullopt, QPoint(250, 80)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        OnCanvas f;
        ASSERT_FALSE(f.page.isEmpty());
        f.session->setTool(PaintTool::sample);
        f.session->setSampleBehind(c.behindImage);
        f.hover(c.at + f.page.topLeft(), c.shift ? Qt::ShiftModifier : Qt::NoModifier);
        ASSERT_TRUE(f.surface->target());
        const PaintPick& pick = *f.surface->target();
        EXPECT_EQ(pick.image, c.image);
        EXPECT_EQ(pick.page, u"p1"_s);
        EXPECT_EQ(pick.point, c.point);
        EXPECT_EQ(pick.below, c.below);
        EXPECT_EQ(pick.revision, f.model.revision());
        EXPECT_TRUE(f.surface->loupe().placed());
    }
}

TEST(LoupeSurface, TheLoupeShowsThePaintingAndHidesOffThePagesAndOverControls)
{
    OnCanvas f;
    f.view.show();
    f.session->setTool(PaintTool::sample);
    QTest::qWait(10); // the surface looks at the session's change, which hides the loupe
    f.hover(QPointF(50, 50) + f.page.topLeft());
    ASSERT_TRUE(drain(*f.session));
    EXPECT_TRUE(f.surface->loupe().visible());
    EXPECT_EQ(f.surface->loupe().label(), u"#FFFFFF"_s);

    // Off every page nothing is picked.
    f.surface->showLoupe(f.page.bottomRight() + QPointF(50, 50), std::nullopt);
    EXPECT_FALSE(f.surface->target());
    EXPECT_FALSE(f.surface->loupe().placed());

    // Over a floating control of the canvas the loupe hides.
    QWidget strip(&f.view);
    strip.setGeometry(200, 0, 100, 40);
    strip.show();
    CanvasControlRegion region(&f.model, &strip, {});
    f.surface->showLoupe(QPointF(50, 20), std::nullopt);
    ASSERT_TRUE(f.surface->target());
    f.surface->showLoupe(QPointF(250, 20), std::nullopt);
    EXPECT_FALSE(f.surface->target()) << "the pointer is over the strip";
    EXPECT_FALSE(f.surface->loupe().placed());
}

TEST(LoupeSurface, TheIsolatedViewReadsOnlyThePainting)
{
    OnCanvas f;
    f.session->setImageOnly(true);
    f.session->setTool(PaintTool::sample);
    f.hover(QPointF(50, 50) + f.page.topLeft(), Qt::ShiftModifier);
    ASSERT_TRUE(f.surface->target());
    EXPECT_EQ(f.surface->target()->image, QPoint(128, 128)) << "Shift reads the painting there";
    EXPECT_FALSE(f.surface->target()->page);
    f.surface->showLoupe(QPointF(250, 80) + f.page.topLeft(), std::nullopt);
    EXPECT_FALSE(f.surface->target()) << "beside the image there is nothing to read";
}
