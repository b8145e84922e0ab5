#include "canvas/VectorOverlayLayers.h"

#include <gtest/gtest.h>

using namespace brevant;

namespace {

// Three anchors, each with handles 10 units out, and a rounding corner on the middle one.
QList<VectorSubpath> curve()
{
    QList<VectorAnchor> anchors;
    for (int i = 0; i < 3; ++i) {
        VectorAnchor a(QPointF(100.0 * i, 0));
        a.incoming = a.point - QPointF(10, 0);
        a.outgoing = a.point + QPointF(10, 0);
        anchors.append(a);
    }
    anchors[1].corner = QPointF(0, 1);
    anchors[1].gripRadius = 10;
    return {VectorSubpath(anchors, false)};
}

struct Overlay {
    OverlayLayer root{QStringLiteral("vector")};
    VectorOverlayLayers layers{root};

    void update(const QList<VectorSubpath>& parts, const QSet<VectorAnchorSelection>& selection, bool pen,
                double zoom = 1, const std::optional<QPointF>& closeTarget = std::nullopt)
    {
        QPainterPath band(QPointF(0, 0));
        band.lineTo(50, 50);
        layers.update(parts, selection, std::nullopt, pen, QPointF(), zoom, band, closeTarget, Qt::blue);
    }
    // Each shown handle adds one line of two elements.
    int tangentLines() const { return layers.layer("tangents").path().elementCount() / 2; }
    const QPainterPath& path(const char* name) const { return layers.layer(name).path(); }
};

} // namespace

TEST(VectorOverlayLayers, HandlesAndGripsFollowTheSelectionAndThePen)
{
    struct Case {
        const char* name;
        QSet<VectorAnchorSelection> selection;
        bool pen;
        int lines;
        bool grip;
    };
    const Case cases[] = {
        {"nothing selected", {}, false, 6, true},
        {"the corner anchor selected", {{0, 1}}, false, 2, true},
        {"another anchor selected", {{0, 2}}, false, 2, false},
        {"the pen", {{0, 2}}, true, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Overlay overlay;
        overlay.update(curve(), c.selection, c.pen);
        EXPECT_EQ(overlay.tangentLines(), c.lines);
        EXPECT_EQ(overlay.path("halo"), overlay.path("tangents"));
        EXPECT_EQ(!overlay.path("radiusDots").isEmpty(), c.grip);
        EXPECT_EQ(overlay.path("selectedAnchor").isEmpty(), c.selection.isEmpty());
    }
}

TEST(VectorOverlayLayers, AHandleWithinTwoPointsOfItsAnchorIsNotShown)
{
    QList<VectorSubpath> parts = curve();
    for (VectorAnchor& a : parts[0].nodes) {
        a.incoming = a.point - QPointF(0.9, 0);
        a.corner.reset();
    }
    Overlay overlay;
    overlay.update(parts, {}, false, 2);
    EXPECT_EQ(overlay.tangentLines(), 3);
}

TEST(VectorOverlayLayers, TheRadiusGripSitsBeyondTheCornerByAFixedViewDistance)
{
    Overlay overlay;
    overlay.update(curve(), {}, false, 2);
    // Grip radius 10 plus 18 points at zoom 2: 19 units, 38 points below the anchor at (200, 0).
    const QRectF dot = overlay.path("radiusDots").boundingRect();
    EXPECT_NEAR(dot.center().x(), 200, 1e-9);
    EXPECT_NEAR(dot.center().y(), 38, 1e-9);
    EXPECT_NEAR(dot.width(), 2, 1e-9);
}

TEST(VectorOverlayLayers, TheRubberBandTurnsSolidWithTheClosingCircle)
{
    Overlay open;
    open.update(curve(), {}, true);
    EXPECT_FALSE(open.layers.layer("continuation").dash().isEmpty());
    EXPECT_TRUE(open.path("closureCue").isEmpty());

    Overlay closing;
    closing.update(curve(), {}, true, 1, QPointF(0, 0));
    EXPECT_TRUE(closing.layers.layer("continuation").dash().isEmpty());
    EXPECT_EQ(closing.path("closureCue").boundingRect(), QRectF(-8, -8, 16, 16));
}

TEST(VectorOverlayLayers, AFreehandStrokeShowsOnlyItsFilledOutlineWithinTheSprayClip)
{
    QPainterPath square;
    square.addRect(0, -50, 100, 100);
    Overlay overlay;
    overlay.layers.update(curve(), {}, std::nullopt, false, QPointF(), 1, std::nullopt, std::nullopt, Qt::blue,
                          QColor(Qt::red), square);
    const OverlayLayer& outline = overlay.layers.layer("outline");
    EXPECT_FALSE(outline.strokeColour().isValid());
    EXPECT_LE(outline.path().boundingRect().right(), 100 + 1e-9);
    for (const char* name : {"tangents", "halo", "anchors", "controls", "radiusDots", "continuation"})
        EXPECT_TRUE(overlay.path(name).isEmpty()) << name;
}
