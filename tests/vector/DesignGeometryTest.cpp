// Node geometry and the gate of hit testing.
#include "TestNodes.h"

#include "vector/DesignGeometry.h"
#include "vector/StrokeGeometry.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace brevant;

namespace {

// Loop variables and parameters called `node` hide the helper of that name in several tests, so
// the tests parse their JSON through this name instead.
QJsonObject json(const char* text) { return node(text); }

// Keeps the order of the list, so comparing the result checks the sequence of the frames as well
// as which ones were found.
QStringList idsOf(const QList<LayerItem>& items)
{
    QStringList ids;
    for (const LayerItem& item : items)
        ids.append(item.id);
    return ids;
}

} // namespace

TEST(DesignGeometry, AncestorsFollowFramesAndStopAtRepeats)
{
    // A and B name each other as parent. A node inside A gets A, then B, and the walk ends when A
    // would come up a second time.
    const QJsonObject document = json(R"({
      "A": {"isFrame": true, "parentFrame": "B"},
      "B": {"isFrame": true, "parentFrame": "A"},
      "plain": {"kind": "rect"},
      "outer": {"isFrame": true},
      "inner": {"isFrame": true, "parentFrame": "outer"}})");
    struct Case {
        const char* node;
        QStringList ancestors;
    };
    // The nearest frame comes first. The walk finds nothing when the parent lacks `isFrame`
    // ("plain"), is not in the table ("missing") or is not a string id (4).
    const Case cases[] = {
        {R"({"parentFrame": "A"})", {QStringLiteral("A"), QStringLiteral("B")}},
        {R"({"parentFrame": "plain"})", {}},
        {R"({"parentFrame": "missing"})", {}},
        {R"({"parentFrame": 4})", {}},
        {R"({"parentFrame": "inner"})", {QStringLiteral("inner"), QStringLiteral("outer")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(idsOf(DesignGeometry::ancestors(json(c.node), document)), c.ancestors) << c.node;
}

TEST(DesignGeometry, Visibility)
{
    // `shownFrame` is not hidden itself but lies in `hiddenFrame`, so a node inside it is reached
    // by the flag two levels up. `notAFrame` is hidden yet lacks `isFrame`, so it is no ancestor
    // and hides nothing.
    const QJsonObject document = json(R"({
      "hiddenFrame": {"isFrame": true, "hidden": true},
      "deletedFrame": {"isFrame": true, "deleted": 1},
      "shownFrame": {"isFrame": true, "parentFrame": "hiddenFrame"},
      "notAFrame": {"hidden": true}})");
    // The flags are read by JSON type: the string "true" does not hide a node, while the number 1
    // does count as deleted.
    const std::pair<const char*, bool> cases[] = {
        {R"({})", true},
        {R"({"hidden": true})", false},
        {R"({"hidden": "true"})", true},
        {R"({"deleted": 1})", false},
        {R"({"parentFrame": "hiddenFrame"})", false},
        {R"({"parentFrame": "shownFrame"})", false},
        {R"({"parentFrame": "deletedFrame"})", false},
        {R"({"parentFrame": "notAFrame"})", true},
    };
    for (const auto& [node, visible] : cases)
        EXPECT_EQ(DesignGeometry::isVisible(json(node), document), visible) << node;
}

// Frame structure is read once per table: deep chains, loops with a tail leading in, and
// every new revision of a table (a changed copy) answered from its own values.
TEST(DesignGeometry, DeepChainsAndLoopsAcrossRevisions)
{
    // Frame f0 is the outermost and f2999 the innermost, each one naming the frame before it as
    // its parent.
    constexpr int depth = 3000;
    QJsonObject document;
    const auto id = [](int i) { return QStringLiteral("f%1").arg(i); };
    for (int i = 0; i < depth; ++i) {
        QJsonObject frame{{QStringLiteral("isFrame"), true}};
        if (i > 0)
            frame.insert(QStringLiteral("parentFrame"), id(i - 1));
        document.insert(id(i), frame);
    }
    // A loop of three frames, one of them hidden, and a frame leading into it.
    document.insert(QStringLiteral("L1"), json(R"({"isFrame": true, "parentFrame": "L2"})"));
    document.insert(QStringLiteral("L2"), json(R"({"isFrame": true, "parentFrame": "L3", "hidden": true})"));
    document.insert(QStringLiteral("L3"), json(R"({"isFrame": true, "parentFrame": "L1"})"));
    document.insert(QStringLiteral("T"), json(R"({"isFrame": true, "parentFrame": "L1"})"));

    // The byte array behind `constData()` is a temporary that lives until the end of this full
    // expression, so the text has to be parsed within the same statement.
    const QJsonObject deepest = json(QStringLiteral(R"({"parentFrame": "f%1"})").arg(depth - 1).toUtf8().constData());
    const QList<LayerItem> chain = DesignGeometry::ancestors(deepest, document);
    ASSERT_EQ(chain.size(), depth);
    EXPECT_EQ(chain.front().id, id(depth - 1));
    EXPECT_EQ(chain.back().id, id(0));
    // The tail T is listed once, then the loop from the frame where it is entered: T, L1, L2, L3.
    // The next parent would be L1 again, which ends the walk.
    EXPECT_EQ(idsOf(DesignGeometry::ancestors(json(R"({"parentFrame": "T"})"), document)),
              QStringList({QStringLiteral("T"), QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3")}));
    // L3 turns up among its own ancestors. The walk starts from the parent named in the values,
    // L1, and comes round to L3 before anything repeats.
    EXPECT_EQ(idsOf(DesignGeometry::ancestors(document.value(QStringLiteral("L3")).toObject(), document)),
              QStringList({QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3")}));
    EXPECT_FALSE(DesignGeometry::isVisible(json(R"({"parentFrame": "T"})"), document));
    // L1 carries no flag of its own; it is invisible because its parent L2 is hidden.
    EXPECT_FALSE(DesignGeometry::isVisible(document.value(QStringLiteral("L1")).toObject(), document));
    EXPECT_TRUE(DesignGeometry::isVisible(deepest, document));

    // Hide a frame halfway: the frames inside it go, the ones around it stay.
    QJsonObject changed = document;
    // `value()` hands out a copy, so the edited frame has to be inserted again. `changed` shares
    // its data with `document` only until it is written to, which leaves `document` as the earlier
    // revision.
    QJsonObject middle = changed.value(id(depth / 2)).toObject();
    middle.insert(QStringLiteral("hidden"), true);
    changed.insert(id(depth / 2), middle);
    int visible = 0;
    for (int i = 0; i < depth; ++i)
        visible += DesignGeometry::isVisible(changed.value(id(i)).toObject(), changed);
    // With f1500 hidden, f1500 to f2999 are invisible and f0 to f1499 stay visible, which makes
    // 1500.
    EXPECT_EQ(visible, depth / 2);
    EXPECT_FALSE(DesignGeometry::isVisible(deepest, changed));
    EXPECT_TRUE(DesignGeometry::isVisible(deepest, document)) << "the earlier revision keeps its answer";

    // The same table object changed in place is a new revision too.
    changed.insert(QStringLiteral("L2"), json(R"({"isFrame": true, "parentFrame": "L3"})"));
    // The new L2 has no `hidden` flag, so nothing in the loop hides T's content any more. An
    // answer remembered from before the insert would still be false.
    EXPECT_TRUE(DesignGeometry::isVisible(json(R"({"parentFrame": "T"})"), changed));
    changed.insert(id(depth / 2), json(R"({"isFrame": true})"));
    // The replacement for f1500 has neither a parent nor a flag, so the chain now runs from f2999
    // to f1500: 3000 - 1500 = 1500 frames, all visible.
    EXPECT_EQ(DesignGeometry::ancestors(deepest, changed).size(), depth - depth / 2);
    EXPECT_TRUE(DesignGeometry::isVisible(deepest, changed));
}

TEST(DesignGeometry, ContainsInTheNodesOwnRotatedFrame)
{
    struct Case {
        const char* node;
        QPointF point;
        bool inside;
    };
    // The 100 by 50 box turned by 90 degrees about its centre (50, 25) covers x 25 to 75 and y -25
    // to 75, so it gains (50, 70) and loses (5, 25). The ellipse has its centre at (60, 60) and
    // radius 50; (15, 15) is about 64 away. With radius 40 the corner arc is centred on (40, 40),
    // about 54 from (2, 2), while (50, 2) lies below the straight part of the top edge.
    const Case cases[] = {
        {R"({"x": 0, "y": 0, "width": 100, "height": 50, "rotation": 90})", {50, 70}, true},
        {R"({"x": 0, "y": 0, "width": 100, "height": 50})", {50, 70}, false},
        {R"({"x": 0, "y": 0, "width": 100, "height": 50, "rotation": 90})", {5, 25}, false},
        {R"({"x": 10, "y": 10, "width": 100, "height": 100, "kind": "ellipse"})", {15, 15}, false},
        {R"({"x": 10, "y": 10, "width": 100, "height": 100, "kind": "ellipse"})", {60, 60}, true},
        {R"({"x": 0, "y": 0, "width": -100, "height": 100, "kind": "ellipse"})", {-50, 50}, false},
        {R"({"x": 0, "y": 0, "width": -100, "height": 100, "kind": "ellipse"})", {50, 50}, false},
        {R"({"x": 0, "y": 0})", {0, 0}, false},
        {R"({"x": 0, "y": 0, "width": 100, "height": 100, "radius": 40})", {2, 2}, false},
        {R"({"x": 0, "y": 0, "width": 100, "height": 100, "radius": 40})", {50, 2}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesignGeometry::contains(c.point, json(c.node)), c.inside)
            << c.node << " at " << c.point.x() << "," << c.point.y();
}

TEST(DesignGeometry, LocalPointTurnsBackAboutTheCentre)
{
    // The point is (0, 45) from the centre (50, 25). Turned back by 90 degrees that becomes (45,
    // 0), which gives (95, 25) in the unrotated box.
    const QPointF local =
        DesignGeometry::localPoint({50, 70}, json(R"({"x": 0, "y": 0, "width": 100, "height": 50, "rotation": 90})"));
    // The turn goes through floating-point trigonometry, so the result is compared within a
    // tolerance and not for equality.
    EXPECT_NEAR(local.x(), 95, 1e-9);
    EXPECT_NEAR(local.y(), 25, 1e-9);
}

TEST(DesignGeometry, BrushStrokesAreHitByABandAtLeastSixWide)
{
    // A horizontal stroke along y = 10 from x 0 to 100, 2 wide.
    const QJsonObject stroke = json(R"({"kind": "path", "brushProcedural": true, "strokeWidth": 2,
        "x": 0, "y": 0, "width": 100, "height": 20, "pathWidth": 100, "pathHeight": 20, "path": "M 0 10 L 100 10"})");
    // The stroke is 2 wide but is hit as if it were 6 wide, 3 to each side of y = 10. That band
    // runs from 7 to 13, so 7.1 and 12.9 hit while 13.5 misses.
    const std::pair<QPointF, bool> cases[] = {
        {{50, 10}, true}, {{50, 12.9}, true}, {{50, 7.1}, true}, {{50, 13.5}, false}, {{50, 4}, false}};
    for (const auto& [point, inside] : cases)
        EXPECT_EQ(DesignGeometry::contains(point, stroke), inside) << point.y();

    // With the brush engine's outlines, a spray stencil limits hits and parts widen them.
    StrokeGeometry::BrushGeometry brush;
    // An empty optional means the node has no stencil and its hits are not limited. A node with
    // `brushClip` can be hit only in the left 40 units.
    brush.stencil = [](const QJsonObject& node) -> std::optional<QPainterPath> {
        if (!node.contains(u"brushClip"))
            return std::nullopt;
        QPainterPath clip;
        clip.addRect(0, 0, 40, 20);
        return clip;
    };
    // The outline fills the whole 100 by 20 box, so it reaches y = 18, well outside the band that
    // ends at 13.
    brush.outline = [](const QJsonObject&) {
        QPainterPath path;
        path.addRect(0, 0, 100, 20);
        return path;
    };
    StrokeGeometry::setBrushGeometry(brush);
    // The registration is shared state that would last beyond this test. The guard puts an empty
    // one back when the scope is left, by whatever way, so later tests do not run with these
    // outlines.
    const auto unregister = qScopeGuard([] { StrokeGeometry::setBrushGeometry({}); });
    EXPECT_TRUE(DesignGeometry::contains({50, 18}, stroke)) << "inside the brush parts";
    QJsonObject spray = stroke;
    // The stencil above looks only for the presence of the key, so the content of the value plays
    // no part here.
    spray.insert(QStringLiteral("brushClip"), QStringLiteral("{}"));
    EXPECT_FALSE(DesignGeometry::contains({50, 10}, spray)) << "on the stroke, outside the stencil";
    EXPECT_TRUE(DesignGeometry::contains({20, 10}, spray));
}

TEST(DesignGeometry, AcceptsHitThroughPageFramesClipsAndMasks)
{
    // The mask ellipse has its centre at (50, 50) and radius 50, so (5, 5), about 64 away, lies
    // outside it though inside its box. `deletedMask` is only 10 by 10: if it still counted, it
    // would reject (50, 50).
    const QJsonObject document = json(R"({
      "p": {"kind": "page", "width": 200, "height": 100},
      "clip": {"isFrame": true, "clipContents": true, "x": 0, "y": 0, "width": 50, "height": 50},
      "open": {"isFrame": true, "x": 0, "y": 0, "width": 50, "height": 50},
      "hiddenFrame": {"isFrame": true, "hidden": true, "x": 0, "y": 0, "width": 200, "height": 100},
      "mask": {"kind": "ellipse", "x": 0, "y": 0, "width": 100, "height": 100},
      "deletedMask": {"kind": "ellipse", "x": 0, "y": 0, "width": 10, "height": 10, "deleted": true},
      "maskedFrame": {"isFrame": true, "vectorMask": true, "maskID": "mask"}})");
    struct Case {
        const char* name;
        const char* node;
        QPointF point;
        bool accepted;
    };
    // None of these nodes has a position or size, so the gate judges only the surroundings;
    // whether the point lies on the node's own shape is left to `contains`. The page takes in its
    // left and top edges but not its right and bottom ones: 0 is accepted, 200 across and 100 down
    // are not. A page, mask or parent that sets no limit lets the point through.
    const Case cases[] = {
        {"inside the page", R"({"page": "p"})", {10, 10}, true},
        {"right edge of the page", R"({"page": "p"})", {200, 10}, false},
        {"bottom edge of the page", R"({"page": "p"})", {10, 100}, false},
        {"left and top edges", R"({"page": "p"})", {0, 0}, true},
        {"no page node: no bounds", R"({"page": "gone"})", {900, 900}, true},
        {"page background never", R"({"page": "p", "isPageBackground": true})", {10, 10}, false},
        {"hidden node", R"({"page": "p", "hidden": true})", {10, 10}, false},
        {"in a clipping frame, outside it", R"({"page": "p", "parentFrame": "clip"})", {100, 10}, false},
        {"in a clipping frame, inside it", R"({"page": "p", "parentFrame": "clip"})", {10, 10}, true},
        {"in an open frame, outside it", R"({"page": "p", "parentFrame": "open"})", {100, 10}, true},
        {"in a hidden frame", R"({"page": "p", "parentFrame": "hiddenFrame"})", {10, 10}, false},
        {"masked, inside the mask", R"({"page": "p", "vectorMask": true, "maskID": "mask"})", {50, 50}, true},
        {"masked, outside the mask", R"({"page": "p", "vectorMask": true, "maskID": "mask"})", {5, 5}, false},
        {"mask flag not a flag", R"({"page": "p", "vectorMask": "yes", "maskID": "mask"})", {5, 5}, true},
        {"mask node deleted", R"({"page": "p", "vectorMask": true, "maskID": "deletedMask"})", {50, 50}, true},
        {"mask node missing", R"({"page": "p", "vectorMask": true, "maskID": "none"})", {50, 50}, true},
        {"frame masked, outside its mask", R"({"page": "p", "parentFrame": "maskedFrame"})", {5, 5}, false},
        {"frame masked, inside its mask", R"({"page": "p", "parentFrame": "maskedFrame"})", {50, 50}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesignGeometry::acceptsHit(c.point, json(c.node), document), c.accepted) << c.name;
}

TEST(DesignGeometry, MaskFillRuleDecidesHolesOfTheMaskOutline)
{
    // Two nested squares: even-odd leaves a hole in the middle, non-zero fills it.
    const char* mask = R"({"kind": "path", "x": 0, "y": 0, "width": 100, "height": 100, "pathWidth": 100,
        "pathHeight": 100, "path": "M 0 0 L 100 0 L 100 100 L 0 100 Z M 25 25 L 75 25 L 75 75 L 25 75 Z"%1})";
    // Both squares run the same way round, so the centre is wound twice: an even count leaves it
    // out under even-odd, and a count other than zero keeps it under non-zero.
    for (const auto& [rule, holeInside] : {std::pair{"", false}, std::pair{R"(, "fillRule": "nonzero")", true},
                                           std::pair{R"(, "fillRule": "evenodd")", false}}) {
        QJsonObject document;
        // The placeholder sits right before the closing brace of the mask, so a rule has to bring
        // its own leading comma for the JSON to stay valid.
        document.insert(QStringLiteral("m"), json(QString::fromUtf8(mask).arg(QString::fromUtf8(rule)).toUtf8()));
        const QJsonObject node = json(R"({"vectorMask": true, "maskID": "m"})");
        EXPECT_EQ(DesignGeometry::insideMask({50, 50}, node, document), holeInside) << rule;
        // The point (10, 10) lies inside the outer square alone, so it is wound once and belongs
        // to the mask under either rule.
        EXPECT_TRUE(DesignGeometry::insideMask({10, 10}, node, document)) << rule;
    }
}

TEST(NodeHitIndex, AgreesWithTheFullTestsEverywhere)
{
    // The nodes cover the ways in which a box alone gives the wrong answer: rotation, curved
    // outlines, a clipping parent and negative sizes. `hidden` lies on top of everything and must
    // be passed over. `stroke` has no height at all, so it is hit only through the band around y =
    // 95, which reaches beyond its box.
    const QJsonObject document = json(R"({
      "p": {"kind": "page", "width": 120, "height": 100},
      "bg": {"page": "p", "isPageBackground": true, "x": 0, "y": 0, "width": 120, "height": 100},
      "turned": {"page": "p", "x": 10, "y": 10, "width": 60, "height": 20, "rotation": 30, "order": 5},
      "oval": {"page": "p", "kind": "ellipse", "x": 50, "y": 40, "width": 40, "height": 30, "order": 4},
      "round": {"page": "p", "x": 5, "y": 50, "width": 40, "height": 40, "radius": 15, "order": 3},
      "hidden": {"page": "p", "hidden": true, "x": 0, "y": 0, "width": 120, "height": 100, "order": 9},
      "clip": {"page": "p", "isFrame": true, "clipContents": true, "x": 60, "y": 0, "width": 30, "height": 30},
      "clipped": {"page": "p", "parentFrame": "clip", "x": 40, "y": 5, "width": 60, "height": 10, "order": 6},
      "flipped": {"page": "p", "x": 110, "y": 90, "width": -30, "height": -20, "order": 2},
      "stroke": {"page": "p", "kind": "path", "brushProcedural": true, "strokeWidth": 2, "x": 0, "y": 95,
                 "width": 120, "height": 0, "pathWidth": 120, "pathHeight": 1, "path": "M 0 0 L 120 0", "order": 8}})");
    QList<LayerItem> layers;
    // The page gives the bounds for the other nodes and is not a layer itself, so it stays in the
    // table but out of the list.
    for (auto it = document.begin(); it != document.end(); ++it)
        if (it.key() != u"p")
            layers.append(LayerItem{it.key(), it->toObject()});
    // The highest `order` comes first, so position 0 is the topmost layer and the first match is
    // the top hit. `bg` and `clip` have no order and both count as 0; which of them comes first
    // does not matter, since the index and the loop below read the same list.
    std::sort(layers.begin(), layers.end(), [](const LayerItem& a, const LayerItem& b) {
        return a.values.value(u"order").toDouble() > b.values.value(u"order").toDouble();
    });
    NodeHitIndex index;
    index.update(document, layers);
    int hits = 0;
    // The grid runs 5 units past the page on each side, so points off the page are compared too. A
    // step of 2.5 is exact in binary, which puts points right on edges such as x = 120.
    for (double y = -5; y <= 105; y += 2.5)
        for (double x = -5; x <= 125; x += 2.5) {
            const QPointF point(x, y);
            std::optional<qsizetype> expected;
            // The slow reference answer: from the top down, the first layer that passes both the
            // gate and its own shape. Testing `expected` in the condition stops the search there,
            // so no lower layer replaces it.
            for (qsizetype i = 0; i < layers.size() && !expected; ++i)
                if (DesignGeometry::acceptsHit(point, layers[i].values, document)
                    && DesignGeometry::contains(point, layers[i].values))
                    expected = i;
            ASSERT_EQ(index.topHit(point), expected) << x << "," << y;
            hits += expected.has_value();
        }
    // Two sides that find nothing also agree, so the count makes sure that the comparison covered
    // real hits.
    EXPECT_GT(hits, 100) << "the fixture is hit in many places";
}

TEST(NodeHitIndex, FollowsChangedNodesAndPages)
{
    QJsonObject document = json(R"({"p": {"kind": "page", "width": 100, "height": 100},
        "a": {"page": "p", "x": 0, "y": 0, "width": 10, "height": 10}})");
    // There is just one layer, so a hit can only be position 0. The values are read from the table
    // given, which keeps the layers in step with the document passed beside them.
    const auto layersOf = [](const QJsonObject& table) {
        return QList<LayerItem>{LayerItem{QStringLiteral("a"), table.value(u"a").toObject()}};
    };
    NodeHitIndex index;
    index.update(document, layersOf(document));
    EXPECT_EQ(index.topHit({5, 5}), qsizetype(0));

    document.insert(QStringLiteral("a"), json(R"({"page": "p", "x": 50, "y": 50, "width": 10, "height": 10})"));
    index.update(document, layersOf(document));
    // The node has moved from (0, 0) to (50, 50), so its old place must be empty after the update.
    EXPECT_FALSE(index.topHit({5, 5}).has_value());
    EXPECT_EQ(index.topHit({55, 55}), qsizetype(0));

    // Only the page changes here; the node keeps its box from 50 to 60. The index still has to
    // take in the new bounds, since (55, 55) is inside the box but beyond the page's 52.
    document.insert(QStringLiteral("p"), json(R"({"kind": "page", "width": 52, "height": 52})"));
    index.update(document, layersOf(document));
    EXPECT_FALSE(index.topHit({55, 55}).has_value()) << "outside the smaller page";
    // The point is 1 to the right of the box and so within the margin of 2, but 61 is off the
    // page, and the margin does not widen the page.
    EXPECT_EQ(index.candidates({61, 51}, 2), QList<qsizetype>{}) << "still outside the page";
    // The point is on the page and 1 above the box's top edge at 50. `candidates` reports it
    // because of the margin, though the point is not inside the node.
    EXPECT_EQ(index.candidates({51, 49}, 2), QList<qsizetype>{0}) << "within the margin of the box";
}

// The clipping frames of a node are its ancestors that clip, in the same order, for
// chains that end at the top, at a missing frame or run into a loop at any of its frames.
TEST(DesignGeometry, ClippingAncestorsAreTheAncestorsThatClip)
{
    constexpr int frames = 120;
    QJsonObject document;
    const auto id = [](int i) { return QStringLiteral("f%1").arg(i); };
    // A small generator with a fixed seed, so each run builds the same table. Unsigned arithmetic
    // wraps by definition, and the result comes from the upper bits because the low bits of such a
    // generator repeat quickly. `range` must not be zero.
    unsigned seed = 7;
    const auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    for (int i = 0; i < frames; ++i) {
        QJsonObject frame{{QStringLiteral("isFrame"), true}};
        // Three of the eight values give the frame one way of clipping each; the other five leave
        // it plain, so most chains mix both kinds.
        switch (next(8)) {
        case 0: frame.insert(QStringLiteral("clipContents"), true); break;
        case 1: frame.insert(QStringLiteral("vectorMask"), true); break;
        case 2: frame.insert(QStringLiteral("maskID"), QStringLiteral("m")); break;
        default: break;
        }
        // Mostly an earlier frame (chains), sometimes a later one (loops), none or a
        // missing one.
        const unsigned parent = next(10);
        // The test on `i` also keeps `next` from being called with a range of 0 for the first
        // frame. That frame falls through to the next branch, where any frame may be picked,
        // itself included. A 9 leaves the frame without a parent.
        if (parent < 6 && i > 0)
            frame.insert(QStringLiteral("parentFrame"), id(int(next(unsigned(i)))));
        else if (parent < 8)
            frame.insert(QStringLiteral("parentFrame"), id(int(next(frames))));
        else if (parent == 8)
            frame.insert(QStringLiteral("parentFrame"), QStringLiteral("missing"));
        document.insert(id(i), frame);
    }
    // A loop of three, entered from a tail, with one clipping frame.
    document.insert(QStringLiteral("L1"), json(R"({"isFrame": true, "parentFrame": "L2"})"));
    document.insert(QStringLiteral("L2"), json(R"({"isFrame": true, "parentFrame": "L3", "clipContents": true})"));
    document.insert(QStringLiteral("L3"), json(R"({"isFrame": true, "parentFrame": "L1", "maskID": "m"})"));
    document.insert(QStringLiteral("T"), json(R"({"isFrame": true, "parentFrame": "L1", "vectorMask": 1})"));

    const auto clips = [](const QJsonObject& frame) {
        const QJsonValue vectorMask = frame.value(QStringLiteral("vectorMask"));
        return frame.value(QStringLiteral("clipContents")).toBool() || vectorMask.toBool() || vectorMask.toDouble() != 0
               || !frame.value(QStringLiteral("maskID")).toString().isEmpty();
    };
    int compared = 0;
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        // A bare node that only names its parent. The frame under test is therefore the first of
        // its ancestors and is checked along with those around it.
        const QJsonObject inside{{QStringLiteral("parentFrame"), it.key()}};
        QStringList expected;
        for (const LayerItem& frame : DesignGeometry::ancestors(inside, document))
            if (clips(frame.values))
                expected.append(frame.id);
        ASSERT_EQ(idsOf(DesignGeometry::clippingAncestors(inside, document)), expected) << it.key().toStdString();
        compared += int(expected.size());
    }
    // Empty lists on both sides would agree as well, so the test asks for more than one clipping
    // frame per generated frame on average.
    EXPECT_GT(compared, frames) << "the table has chains with clipping frames";
    // The walk gives T, L1, L2, L3, and L1 does not clip.
    EXPECT_EQ(idsOf(DesignGeometry::clippingAncestors(json(R"({"parentFrame": "T"})"), document)),
              QStringList({QStringLiteral("T"), QStringLiteral("L2"), QStringLiteral("L3")}));
    // Entered at L3, the same loop reads L3, L1, L2. The order depends on where the loop is
    // entered, so one fixed list per loop would not do.
    EXPECT_EQ(idsOf(DesignGeometry::clippingAncestors(json(R"({"parentFrame": "L3"})"), document)),
              QStringList({QStringLiteral("L3"), QStringLiteral("L2")}));
}

// A point inside a deep chain of frames is gated by the clipping frames only, however
// many frames lie between them.
TEST(DesignGeometry, HitsInsideDeepChainsOfFrames)
{
    // The node below names its parent as the literal `f19999`, which is the innermost frame only
    // as long as this stays 20000.
    constexpr int depth = 20000;
    QJsonObject document;
    for (int i = 0; i < depth; ++i) {
        QJsonObject frame{{QStringLiteral("isFrame"), true},
                          {QStringLiteral("x"), 0},
                          {QStringLiteral("y"), 0},
                          {QStringLiteral("width"), 100},
                          {QStringLiteral("height"), 100}};
        if (i > 0)
            frame.insert(QStringLiteral("parentFrame"), QStringLiteral("f%1").arg(i - 1));
        // Only f10000 clips, with as many plain frames inside it as outside it, give or take one.
        if (i == depth / 2)
            frame.insert(QStringLiteral("clipContents"), true);
        document.insert(QStringLiteral("f%1").arg(i), frame);
    }
    // The node is larger than the frames and names no page, so (150, 150) is turned down for one
    // reason alone: it lies outside the 100 by 100 box of f10000. The plain frames have the same
    // box but do not limit anything.
    const QJsonObject node = json(R"({"x": 0, "y": 0, "width": 300, "height": 300, "parentFrame": "f19999"})");
    EXPECT_TRUE(DesignGeometry::acceptsHit(QPointF(50, 50), node, document));
    EXPECT_FALSE(DesignGeometry::acceptsHit(QPointF(150, 150), node, document)) << "outside the clipping frame";
    EXPECT_EQ(DesignGeometry::clippingAncestors(node, document).size(), 1);
}

// Updated by the changed ids alone, the index answers as one built whole: for moved
// nodes, a node leaving or joining the layers, a reordered stack and a resized page.
TEST(NodeHitIndex, UpdatesByChangesAgreeWithAWholeUpdate)
{
    // Members that name a page are the layers, which leaves out the page itself. The list is built
    // from the table as it stands, topmost first, so it has to be made again after each change.
    const auto layersOf = [](const QJsonObject& table) {
        QList<LayerItem> layers;
        for (auto it = table.begin(); it != table.end(); ++it)
            if (it->toObject().contains(u"page"))
                layers.append(LayerItem{it.key(), it->toObject()});
        std::sort(layers.begin(), layers.end(), [](const LayerItem& a, const LayerItem& b) {
            return a.values.value(u"order").toDouble() > b.values.value(u"order").toDouble();
        });
        return layers;
    };
    QJsonObject document = json(R"({"p": {"kind": "page", "width": 100, "height": 100},
        "a": {"page": "p", "x": 0, "y": 0, "width": 30, "height": 30, "order": 1},
        "b": {"page": "p", "x": 20, "y": 20, "width": 30, "height": 30, "order": 2},
        "c": {"page": "p", "x": 60, "y": 60, "width": 30, "height": 30, "order": 3}})");
    struct Step {
        const char* name;
        const char* changes; // id to the new node, null for a node that leaves
    };
    // The steps build on each other: each one changes the table left by the one before. In the
    // third, `a` keeps the place it got in the first and only its order goes from 1 to 9, above
    // `b` and `c`. The last names only the page, though the bounds of all nodes on it change.
    const Step steps[] = {
        {"one node moves", R"({"a": {"page": "p", "x": 40, "y": 40, "width": 30, "height": 30, "order": 1}})"},
        {"two nodes move", R"({"b": {"page": "p", "x": 0, "y": 0, "width": 10, "height": 10, "order": 2},
                               "c": {"page": "p", "x": 5, "y": 5, "width": 10, "height": 10, "order": 3, "hidden": true}})"},
        {"the stack reorders", R"({"a": {"page": "p", "x": 40, "y": 40, "width": 30, "height": 30, "order": 9}})"},
        {"a node leaves", R"({"b": null})"},
        {"a node joins", R"({"d": {"page": "p", "x": 0, "y": 0, "width": 100, "height": 100, "order": 0}})"},
        {"the page shrinks", R"({"p": {"kind": "page", "width": 20, "height": 20}})"},
    };
    // This index lives through all the steps and is told only the changed ids, so an error left by
    // one step would still show in later ones.
    NodeHitIndex index;
    index.update(document, layersOf(document));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        NodeChanges changes = NodeChanges::none();
        const QJsonObject changed = json(step.changes);
        for (auto it = changed.begin(); it != changed.end(); ++it) {
            // The id is recorded for a removed node too; it is then in the changes but no longer
            // in the table or the layers.
            changes.ids.insert(it.key());
            if (it->isNull())
                document.remove(it.key());
            else
                document.insert(it.key(), *it);
        }
        // Taken after the edits, since the document, the layers and the changes given to the index
        // must describe the same state.
        const QList<LayerItem> layers = layersOf(document);
        index.update(document, layers, changes);
        // Built from nothing in each step, so it carries no earlier state and serves as the
        // reference.
        NodeHitIndex whole;
        whole.update(document, layers);
        ASSERT_EQ(index.layers().size(), layers.size());
        for (double y = -5; y <= 105; y += 5)
            for (double x = -5; x <= 105; x += 5) {
                // Both answers are positions in `layers`, so they can be compared directly only
                // because both indexes were given the same list.
                ASSERT_EQ(index.topHit({x, y}), whole.topHit({x, y})) << x << "," << y;
                ASSERT_EQ(index.candidates({x, y}, 3), whole.candidates({x, y}, 3)) << x << "," << y;
            }
    }
}
