// The two framings around the isolated image view: entering fits the image once and then
// returns to where it was left, leaving restores the layout relative to the canvas centre, and
// another session forgets the isolated framing.
#include "canvas/ImageViewCamera.h"

#include <gtest/gtest.h>

using namespace brevant;

namespace {

struct Session : RasterSession {
    bool isolated = true;
    QString id() const override { return QStringLiteral("img"); }
    bool imageOnly() const override { return isolated; }
    void receivePainting(const QString&) override { }
    void stepHistory(bool) override { }
};

struct Framing {
    QPointF origin{70, 50};
    double zoom = 0.7;
};

// One call of the camera on a framing, with the answer.
bool follow(ImageViewCamera& camera, const std::shared_ptr<RasterSession>& session, Framing& framing,
            QRectF bounds = QRectF(0, 0, 1000, 800), bool refit = false, QSizeF image = QSizeF(400, 300))
{
    return camera.update(session, image, bounds, framing.origin, framing.zoom, refit);
}

} // namespace

TEST(ImageViewCamera, FitsTheImageOnEntryWithinTheZoomLimits)
{
    struct Case {
        const char* what;
        QSizeF image;
        QRectF bounds;
        double zoom;
    };
    // 1000 × 800 bounds leave 820 × 668 for the image.
    const QRectF bounds(0, 0, 1000, 800);
    const Case cases[] = {
        {"a 10 × 10 image is magnified 4 times at most", QSizeF(10, 10), bounds, 4},
        {"a wide image fits the width", QSizeF(1640, 100), bounds, 0.5},
        {"a tall image fits the height", QSizeF(100, 1336), bounds, 0.5},
        // 420 points for 131,072 pixels would be 0.0032.
        {"the widest image stops at the smallest zoom", QSizeF(131072, 131072), QRectF(50, 40, 600, 500), 0.005},
        {"a canvas offset from its corner", QSizeF(1640, 100), bounds.translated(30, 20), 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageViewCamera camera;
        auto session = std::make_shared<Session>();
        Framing framing;
        ASSERT_TRUE(follow(camera, session, framing, c.bounds, false, c.image));
        EXPECT_DOUBLE_EQ(framing.zoom, c.zoom);
        // Centred across, 30 points above the middle.
        EXPECT_NEAR(framing.origin.x() + c.image.width() * c.zoom / 2, c.bounds.center().x(), 1e-9);
        EXPECT_NEAR(framing.origin.y() + c.image.height() * c.zoom / 2, c.bounds.center().y() - 30, 1e-9);
        EXPECT_TRUE(camera.isolated());
    }
}

TEST(ImageViewCamera, LeavingRestoresTheLayoutRelativeToTheCentreAndEnteringAgainReturnsOrRefits)
{
    ImageViewCamera camera;
    auto session = std::make_shared<Session>();
    session->isolated = false;
    Framing framing{{120, 80}, 1.5};
    EXPECT_FALSE(follow(camera, session, framing)) << "the layout view keeps its framing";

    session->isolated = true;
    ASSERT_TRUE(follow(camera, session, framing));
    const Framing fitted = framing;
    EXPECT_FALSE(follow(camera, session, framing)) << "already isolated, no refit";
    // The user pans and zooms the isolated view.
    framing = Framing{{-40, 10}, 2};

    // Leaving after the canvas grew by 200 × 100: the layout's origin keeps its offset from
    // the centre.
    session->isolated = false;
    ASSERT_TRUE(follow(camera, session, framing, QRectF(0, 0, 1200, 900)));
    EXPECT_EQ(framing.origin, QPointF(220, 130));
    EXPECT_DOUBLE_EQ(framing.zoom, 1.5);
    EXPECT_FALSE(camera.isolated());
    EXPECT_TRUE(camera.remembersImage());

    // Entering again without refit, the canvas back at 1000 × 800: where it was left,
    // relative to the centre.
    session->isolated = true;
    ASSERT_TRUE(follow(camera, session, framing));
    EXPECT_EQ(framing.origin, QPointF(-140, -40));
    EXPECT_DOUBLE_EQ(framing.zoom, 2);

    // A refit while isolated fits again.
    ASSERT_TRUE(follow(camera, session, framing, QRectF(0, 0, 1000, 800), true));
    EXPECT_EQ(framing.origin, fitted.origin);
    EXPECT_DOUBLE_EQ(framing.zoom, fitted.zoom);

    // Out and in again with refit: fitted, not the remembered framing.
    session->isolated = false;
    follow(camera, session, framing);
    framing = Framing{{5, 5}, 3};
    session->isolated = true;
    ASSERT_TRUE(follow(camera, session, framing, QRectF(0, 0, 1000, 800), true));
    EXPECT_EQ(framing.origin, fitted.origin);
    EXPECT_DOUBLE_EQ(framing.zoom, fitted.zoom);
}

TEST(ImageViewCamera, ZeroBoundsChangeNothingAndAnotherSessionForgetsTheIsolatedFraming)
{
    ImageViewCamera camera;
    auto session = std::make_shared<Session>();
    Framing framing;
    for (const QRectF& bounds : {QRectF(0, 0, 0, 800), QRectF(0, 0, 1000, 0), QRectF(0, 0, -5, -5)}) {
        EXPECT_FALSE(follow(camera, session, framing, bounds));
        EXPECT_EQ(framing.origin, QPointF(70, 50));
        EXPECT_FALSE(camera.isolated());
    }

    ASSERT_TRUE(follow(camera, session, framing));
    const Framing fitted = framing;
    framing = Framing{{1, 2}, 3};
    session->isolated = false;
    ASSERT_TRUE(follow(camera, session, framing)) << "back to the layout";
    EXPECT_EQ(framing.origin, QPointF(70, 50));
    ASSERT_TRUE(camera.remembersImage());

    // Another session opens isolated: fitted, not the first session's framing.
    auto other = std::make_shared<Session>();
    ASSERT_TRUE(follow(camera, other, framing));
    EXPECT_EQ(framing.origin, fitted.origin);
    EXPECT_DOUBLE_EQ(framing.zoom, fitted.zoom);

    // Closing the isolated session returns to the layout and forgets everything.
    EXPECT_TRUE(follow(camera, nullptr, framing));
    EXPECT_EQ(framing.origin, QPointF(70, 50));
    EXPECT_FALSE(camera.remembersImage());
    EXPECT_FALSE(follow(camera, nullptr, framing));
}
