// The marquee's geometry and what it selects.
#include "model/MarqueeSelection.h"

#include "model/ModelFixtures.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// Takes the additive flag before the original selection, the reverse of the order in the
// aggregate, so that a plain marquee needs just its two points.
MarqueeSelection marquee(QPointF start, QPointF current, bool additive = false, QSet<QString> original = {})
{
    return MarqueeSelection{start, current, std::move(original), additive};
}

} // namespace

TEST(MarqueeSelection, CornersTurnAboutTheCentre)
{
    const auto corners = MarqueeSelection::corners(json(R"({"x": 0, "y": 0, "width": 100, "height": 50,
        "rotation": 90})"));
    // Corners come in the order top-left, top-right, bottom-right, bottom-left of the unrotated
    // box. The centre is (50, 25); the top-left corner lies (-50, -25) from it, a quarter turn
    // makes that (25, -50), and the result is (75, -25).
    const QPointF expected[] = {{75, -25}, {75, 75}, {25, 75}, {25, -25}};
    for (int i = 0; i < 4; ++i) {
        // Compared with a tolerance, since sines and cosines of a turned box are not exact in
        // floating point.
        EXPECT_NEAR(corners[size_t(i)].x(), expected[i].x(), 1e-9) << i;
        EXPECT_NEAR(corners[size_t(i)].y(), expected[i].y(), 1e-9) << i;
    }
    // Index 2 is the corner opposite the origin. With x taken as 0 it lies at 0 + 10; reading the
    // text "1" as a number would give 11.
    const auto plain = MarqueeSelection::corners(json(R"({"x": "1", "width": 10})"));
    EXPECT_EQ(plain[2], QPointF(10, 0)) << "missing and non-numeric values count as 0";
}

TEST(MarqueeSelection, IntersectsBySeparatingAxes)
{
    // A 45-degree square of side 100 about (50, 50): its bounding box reaches (-20.7, -20.7).
    const auto diamond = MarqueeSelection::corners(json(R"({"x": 0, "y": 0, "width": 100, "height": 100,
        "rotation": 45})"));
    struct Case {
        const char* name;
        QRectF rect;
        bool overlaps;
    };
    // The square's top vertex is at about (50, -20.7). The second rectangle lies within the
    // bounding box, but its x + y is at most -30 while the square's is at least 29.3, so only an
    // axis along the square's own edge normals separates them. The third ends at y = -20.5 and so
    // takes in the vertex by about 0.2.
    const Case cases[] = {
        {"inside", {40, 40, 5, 5}, true},
        {"corner of the bounding box only", {-20, -20, 5, 5}, false},
        {"reaching the top vertex", {45, -30, 10, 9.5}, true},
        {"beside", {200, 0, 10, 10}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarqueeSelection::intersects(c.rect, diamond), c.overlaps) << c.name;

    const auto square = MarqueeSelection::corners(json(R"({"x": 0, "y": 0, "width": 10, "height": 10})"));
    EXPECT_TRUE(MarqueeSelection::intersects(QRectF(10, 0, 5, 5), square)) << "touching edges count";
    // Three points give no overlap, even though this triangle has a corner on the rectangle.
    EXPECT_FALSE(MarqueeSelection::intersects(QRectF(0, 0, 5, 5), QList<QPointF>{{0, 0}, {10, 0}, {10, 10}}));
}

TEST(MarqueeSelection, SelectsTouchedNodesOfThePage)
{
    // Several nodes share the box at the origin, so what sets them apart is their flags, frame or
    // page. Child positions are not offset by their frame: "unclipped" lies at (0, 30) on the page
    // although its frame starts at (100, 100).
    const QJsonObject document = json(R"({
      "p": {"kind": "page", "width": 500, "height": 500},
      "a": {"page": "p", "x": 0, "y": 0, "width": 10, "height": 10},
      "far": {"page": "p", "x": 300, "y": 300, "width": 10, "height": 10},
      "locked": {"page": "p", "x": 0, "y": 0, "width": 10, "height": 10, "locked": true},
      "hidden": {"page": "p", "x": 0, "y": 0, "width": 10, "height": 10, "hidden": true},
      "bg": {"page": "p", "x": 0, "y": 0, "width": 500, "height": 500, "isPageBackground": true},
      "adj": {"page": "p", "kind": "adjustment", "x": 0, "y": 0, "width": 500, "height": 500},
      "hiddenFrame": {"page": "p", "isFrame": true, "hidden": true, "x": 200, "y": 200, "width": 10, "height": 10},
      "inHidden": {"page": "p", "parentFrame": "hiddenFrame", "x": 0, "y": 0, "width": 10, "height": 10},
      "lockedFrame": {"page": "p", "isFrame": true, "locked": true, "x": 200, "y": 200, "width": 10, "height": 10},
      "inLocked": {"page": "p", "parentFrame": "lockedFrame", "x": 0, "y": 0, "width": 10, "height": 10},
      "clip": {"page": "p", "isFrame": true, "clipContents": true, "x": 100, "y": 0, "width": 50, "height": 50},
      "clipped": {"page": "p", "parentFrame": "clip", "x": 0, "y": 20, "width": 10, "height": 10},
      "open": {"page": "p", "isFrame": true, "x": 100, "y": 100, "width": 50, "height": 50},
      "unclipped": {"page": "p", "parentFrame": "open", "x": 0, "y": 30, "width": 10, "height": 10},
      "other": {"page": "q", "x": 0, "y": 0, "width": 10, "height": 10}})");
    struct Case {
        const char* name;
        MarqueeSelection marquee;
        QSet<QString> selected;
    };
    // A hidden frame rules out its contents, whereas a locked frame does not, so "inLocked" is
    // selected along with "a". "clipped" is under the third marquee but its clipping frame,
    // starting at x = 100, is not. The "x" kept by additive marquees is no node of this document.
    // The click travels 2.9 and stays below the threshold of 3, so it selects nothing despite
    // starting on "a".
    const Case cases[] = {
        {"touches the nodes at the origin", marquee({-5, -5}, {2, 2}), ids({"a", "inLocked"})},
        {"edge contact counts", marquee({10, 10}, {20, 20}), ids({"a", "inLocked"})},
        {"clipped child needs its frame", marquee({-5, 15}, {5, 35}), ids({"unclipped"})},
        {"additive keeps the original", marquee({295, 295}, {305, 305}, true, ids({"x"})), ids({"far", "x"})},
        {"a click selects nothing", marquee({5, 5}, {5, 7.9}), {}},
        {"an additive click keeps the original", marquee({5, 5}, {5, 5}, true, ids({"x"})), ids({"x"})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.marquee.selection(document, QStringLiteral("p"), 1), c.selected) << c.name;

    // The distance is multiplied by the last argument and compared with 3, which itself counts as
    // moved: 1.5 times 2 just reaches it.
    EXPECT_FALSE(marquee({0, 0}, {2.9, 0}).moved(1));
    EXPECT_TRUE(marquee({0, 0}, {3, 0}).moved(1));
    EXPECT_TRUE(marquee({0, 0}, {1.5, 0}).moved(2));
}

TEST(MarqueeSelection, PicksAWholePage)
{
    const QJsonObject document = json(R"({
      "p1": {"kind": "page", "order": 0}, "p2": {"kind": "page", "order": 2}, "p3": {"kind": "page", "order": 1},
      "hiddenPage": {"kind": "page", "hidden": true, "order": 9}})");
    // The pages stand in a row on the canvas with gaps between them, so a marquee can enclose some
    // and miss others.
    const QHash<QString, QRectF> layout{{QStringLiteral("p1"), QRectF(100, 100, 100, 100)},
                                        {QStringLiteral("p2"), QRectF(300, 100, 100, 100)},
                                        {QStringLiteral("p3"), QRectF(500, 100, 100, 100)},
                                        {QStringLiteral("hiddenPage"), QRectF(700, 100, 10, 10)}};
    const QString p1 = QStringLiteral("p1");
    // Marquee points are page units of p1, whose origin is (100, 100) on the canvas.
    EXPECT_EQ(marquee({-10, -10}, {600, 110}).pageSelection(document, layout, p1, 1), p1)
        << "the current page wins when enclosed";
    // On the canvas this marquee runs from x = 250 to 700. It encloses p2 and p3 but not p1, and
    // p2 wins with order 2 against 1.
    EXPECT_EQ(marquee({150, -10}, {600, 110}).pageSelection(document, layout, p1, 1), QStringLiteral("p2"))
        << "otherwise the highest order";
    // Reaches only to (150, 150) on the canvas, which covers part of p1; touching a page is not
    // enough.
    EXPECT_FALSE(marquee({-10, -10}, {50, 50}).pageSelection(document, layout, p1, 1).has_value());
    EXPECT_FALSE(marquee({-10, -10}, {-10, -9}).pageSelection(document, layout, p1, 1).has_value());
    // Encloses just the hidden page, whose order of 9 would otherwise be the highest.
    EXPECT_FALSE(marquee({550, -10}, {700, 110}).pageSelection(document, layout, p1, 1).has_value())
        << "hidden pages are not picked";
    // Without a layout no page has a rectangle to enclose, and the current page is no exception.
    EXPECT_FALSE(marquee({-10, -10}, {600, 110}).pageSelection(document, {}, p1, 1).has_value());
}
