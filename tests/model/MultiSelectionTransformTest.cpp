// The selection frame of several nodes and its resizes and rotations.
#include "model/MultiSelectionTransform.h"

#include "model/ModelFixtures.h"

#include <QJsonDocument>
#include <cmath>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// A key that is absent or holds no number becomes NaN, which fails both EXPECT_NEAR and
// EXPECT_DOUBLE_EQ. With the usual default of 0, a value left out of an answer would pass wherever
// 0 is expected.
double num(const QJsonObject& values, const char* key)
{
    return values.value(QString::fromUtf8(key)).toDouble(std::nan(""));
}

// Nodes "a" and "b" span 0 to 100 across and 0 to 50 down, the round frame that the transform
// cases start from. The others each bring one reason to be left out, folded into a parent or
// locked, so changing a number here shifts the expected values in several tests.
const char* const kDocument = R"({
  "a": {"kind": "rect", "x": 0, "y": 0, "width": 10, "height": 10},
  "b": {"kind": "rect", "x": 90, "y": 40, "width": 10, "height": 10},
  "turned": {"kind": "rect", "x": 0, "y": 0, "width": 100, "height": 20, "rotation": 90},
  "frame": {"kind": "rect", "isFrame": true, "x": 200, "y": 200, "width": 50, "height": 50},
  "child": {"kind": "rect", "parentFrame": "frame", "x": 210, "y": 210, "width": 5, "height": 5},
  "lockedFrame": {"kind": "rect", "isFrame": true, "locked": true, "x": 300, "y": 300, "width": 10, "height": 10},
  "inLocked": {"kind": "rect", "parentFrame": "lockedFrame", "x": 300, "y": 300, "width": 5, "height": 5},
  "hidden": {"kind": "rect", "hidden": true, "x": 500, "y": 500, "width": 5, "height": 5},
  "gone": {"kind": "rect", "deleted": true, "x": 500, "y": 500, "width": 5, "height": 5},
  "adjust": {"kind": "adjustment", "x": 0, "y": 0, "width": 900, "height": 900}
})";

} // namespace

TEST(MultiSelectionTransform, WhoTakesPartInTheFrame)
{
    const QJsonObject document = json(kDocument);
    struct Case {
        const char* name;
        QSet<QString> selected;
        QSet<QString> outlined;
    };
    // A child drops out only when its frame is selected too. Moving both would shift the child
    // twice, once by itself and once with its frame. An id that names no node, such as "nope", is
    // skipped without an error.
    const Case cases[] = {
        {"plain nodes", ids({"a", "b"}), ids({"a", "b"})},
        {"hidden, deleted, adjustment and unknown left out", ids({"a", "hidden", "gone", "adjust", "nope"}),
         ids({"a"})},
        {"a child moves with its selected frame", ids({"frame", "child", "b"}), ids({"frame", "b"})},
        {"a child alone takes part", ids({"child", "b"}), ids({"child", "b"})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MultiSelectionTransform::outlineIDs(document, c.selected), c.outlined) << c.name;
}

TEST(MultiSelectionTransform, FrameOfOneSeveralOrNone)
{
    const QJsonObject document = json(kDocument);
    // With no node left that takes part, the answer is an empty optional, not an empty rectangle,
    // so a caller has to test it before use.
    EXPECT_FALSE(MultiSelectionTransform::frame(document, ids({"hidden", "gone", "adjust"})).has_value());
    // When a single node takes part, its own object comes back unchanged, rotation of 90 included,
    // rather than an upright box around it.
    EXPECT_EQ(MultiSelectionTransform::frame(document, ids({"turned"})), document.value(QStringLiteral("turned")));
    // The child is covered by its selected frame, so this selection counts as one node as well and
    // yields the frame's own object.
    EXPECT_EQ(MultiSelectionTransform::frame(document, ids({"frame", "child"})),
              document.value(QStringLiteral("frame")));

    // The whole object is compared, so an added or dropped key fails as well as a wrong number.
    // The box runs from a's corner (0, 0) to b's far corner (90 + 10, 40 + 10).
    EXPECT_EQ(*MultiSelectionTransform::frame(document, ids({"a", "b"})),
              json(R"({"kind": "rect", "isGroup": true, "isSelection": true, "x": 0, "y": 0, "width": 100,
                       "height": 50, "rotation": 0, "locked": false})"));

    // A node turned a quarter contributes its visible extent: 20 wide, 100 high about (50, 10).
    const QJsonObject turned = *MultiSelectionTransform::frame(document, ids({"turned", "b"}));
    // The turned node covers x 40 to 60 and y -40 to 60, and b covers x 90 to 100 and y 40 to 50.
    // Together that is x 40 to 100 and y -40 to 60.
    EXPECT_NEAR(num(turned, "x"), 40, 1e-9);
    EXPECT_NEAR(num(turned, "y"), -40, 1e-9);
    EXPECT_NEAR(num(turned, "width"), 60, 1e-9);
    EXPECT_NEAR(num(turned, "height"), 100, 1e-9);

    // Locked through an ancestor; the frame still forms. Coinciding points give 1 x 1.
    EXPECT_TRUE(
        MultiSelectionTransform::frame(document, ids({"inLocked", "a"}))->value(QStringLiteral("locked")).toBool());
    // These nodes carry neither a size nor a kind and still take part. Their common box would be 0
    // by 0, and the lower limit of 1 keeps a later division by the frame's width possible.
    const QJsonObject points = json(R"({"p": {"x": 5, "y": 5}, "q": {"x": 5, "y": 5}})");
    const QJsonObject tiny = *MultiSelectionTransform::frame(points, ids({"p", "q"}));
    EXPECT_DOUBLE_EQ(num(tiny, "width"), 1);
    EXPECT_DOUBLE_EQ(num(tiny, "height"), 1);
}

TEST(MultiSelectionTransform, ResizesAndRotationsMapOntoEveryNode)
{
    const QJsonObject document = json(kDocument);
    // The function under test gets just the nodes to transform, keyed by id, and not the whole
    // document.
    const QJsonObject nodes{{QStringLiteral("a"), document.value(QStringLiteral("a"))},
                            {QStringLiteral("b"), document.value(QStringLiteral("b"))}};
    const QJsonObject frame = *MultiSelectionTransform::frame(document, ids({"a", "b"}));
    struct Case {
        const char* name;
        const char* changes;
        const char* id;
        double x, y, width, height, rotation;
    };
    // The scale is the new width over the old one, and keys left out of the changes keep the
    // frame's value. Doubling the width puts b at (90 * 2, 40 * 2). In the quarter turn, a's new
    // centre is (50 + 20, 25 - 45) = (70, -20), and taking off half its size of 10 gives the
    // corner (65, -25).
    const Case cases[] = {
        {"width 200 from the nw corner scales by 2", R"({"x": 0, "y": 0, "width": 200, "height": 50})", "b", 180, 80,
         20, 20, 0},
        {"the height change is not used", R"({"width": 100, "height": 500})", "b", 90, 40, 10, 10, 0},
        {"a move of the frame moves every node", R"({"x": 10, "y": -5})", "a", 10, -5, 10, 10, 0},
        // About the frame centre (50, 25): a's centre offset (-45, -20) turns to (20, -45).
        {"a quarter turn turns offsets and adds to rotations", R"({"rotation": 90})", "a", 65, -25, 10, 10, 90},
        {"half size", R"({"width": 50})", "b", 45, 20, 5, 5, 0},
    };
    for (const Case& c : cases) {
        const QJsonObject answer = MultiSelectionTransform::values(nodes, frame, json(c.changes));
        // Each row checks the numbers of one node, but the answer must hold an entry for both.
        EXPECT_EQ(answer.size(), 2) << c.name;
        const QJsonObject values = answer.value(QString::fromUtf8(c.id)).toObject();
        EXPECT_NEAR(num(values, "x"), c.x, 1e-9) << c.name;
        EXPECT_NEAR(num(values, "y"), c.y, 1e-9) << c.name;
        EXPECT_NEAR(num(values, "width"), c.width, 1e-9) << c.name;
        EXPECT_NEAR(num(values, "height"), c.height, 1e-9) << c.name;
        EXPECT_NEAR(num(values, "rotation"), c.rotation, 1e-9) << c.name;
    }
}

TEST(MultiSelectionTransform, StyleLengthsScaleWithTheSelection)
{
    const QJsonObject nodes = json(R"({
      "s": {"x": 0, "y": 0, "width": 10, "height": 10, "strokeWidth": 2, "strokeDashPattern": "4, 2",
            "shadowY": "3", "blur": 4, "componentRole": "instance"},
      "t": {"x": 10, "y": 10, "width": 10, "height": 10, "strokeDashPattern": "not a pattern", "componentScale": 2}
    })");
    const QJsonObject frame = json(R"({"x": 0, "y": 0, "width": 20, "height": 20, "rotation": 0})");
    // Only the width changes, from 20 to 30, so the factor for all lengths below is 1.5.
    const QJsonObject answer = MultiSelectionTransform::values(nodes, frame, json(R"({"width": 30})"));
    const QJsonObject s = answer.value(QStringLiteral("s")).toObject();
    const QJsonObject t = answer.value(QStringLiteral("t")).toObject();
    EXPECT_DOUBLE_EQ(num(s, "strokeWidth"), 3);
    // Each number of the pattern is scaled by itself and written with a decimal: 4 becomes 6.0 and
    // 2 becomes 3.0.
    EXPECT_EQ(s.value(QStringLiteral("strokeDashPattern")).toString(), QStringLiteral("6.0, 3.0"));
    EXPECT_DOUBLE_EQ(num(s, "shadowY"), 0) << "a value that is not a number counts as 0";
    EXPECT_DOUBLE_EQ(num(s, "blur"), 6);
    EXPECT_DOUBLE_EQ(num(s, "componentScale"), 1.5) << "an instance without a scale starts at 1";
    // A pattern that cannot be read is left out of the answer, and a length the node never had,
    // such as the stroke width below, is not added to it.
    EXPECT_FALSE(t.contains(QStringLiteral("strokeDashPattern")));
    EXPECT_FALSE(t.contains(QStringLiteral("componentScale"))) << "only instances carry a component scale";
    EXPECT_FALSE(t.contains(QStringLiteral("strokeWidth")));
}
