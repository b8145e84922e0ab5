// Dragging a comment pin: the page and the node it is dropped on, the anchor it gets,
// and the drags that must not move it.
#include "collaboration/CommentPinDragging.h"

#include "collaboration/CommentStore.h"
#include "hosted/CommentViewFakes.h"
#include "model/ModelFixtures.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace brevant;
using namespace comment_test;
using collaboration::CommentPinDragging;
using test::json;

namespace {

// p1 at (0, 0), p2 at (500, 0) of the page layout. On p1: a rectangle turned a quarter;
// an ellipse over a rectangle; a hidden rectangle over a plain one; a hidden group with a
// visible child; a brush stroke 2 wide along y = 250; two overlapping rectangles whose
// "order" decides, the lower one listed first.
const char* const kDocument = R"({
  "p1": {"kind": "page", "width": 400, "height": 300, "order": 0},
  "p2": {"kind": "page", "width": 300, "height": 150, "order": 1},
  "r": {"kind": "rect", "page": "p1", "x": 100, "y": 100, "width": 100, "height": 50, "rotation": 90, "order": 2},
  "under": {"kind": "rect", "page": "p1", "x": 240, "y": 40, "width": 120, "height": 120, "order": 3},
  "e": {"kind": "ellipse", "page": "p1", "x": 250, "y": 50, "width": 100, "height": 100, "order": 4},
  "lone": {"kind": "ellipse", "page": "p1", "x": 0, "y": 200, "width": 40, "height": 40, "order": 4},
  "plain": {"kind": "rect", "page": "p1", "x": 10, "y": 10, "width": 60, "height": 60, "order": 1},
  "hid": {"kind": "rect", "page": "p1", "x": 10, "y": 10, "width": 60, "height": 60, "order": 8, "hidden": true},
  "gone": {"kind": "rect", "page": "p1", "x": 10, "y": 10, "width": 60, "height": 60, "order": 9, "deleted": true},
  "g": {"kind": "frame", "page": "p1", "x": 300, "y": 200, "width": 80, "height": 80, "order": 1, "hidden": true},
  "c": {"kind": "rect", "page": "p1", "parentFrame": "g", "x": 310, "y": 210, "width": 30, "height": 30, "order": 2},
  "stroke": {"kind": "path", "page": "p1", "brushProcedural": true, "strokeWidth": 2, "x": 100, "y": 240,
             "width": 100, "height": 20, "pathWidth": 100, "pathHeight": 20, "path": "M 0 10 L 100 10", "order": 6},
  "low": {"kind": "rect", "page": "p1", "x": 200, "y": 200, "width": 50, "height": 50, "order": 3},
  "high": {"kind": "rect", "page": "p1", "x": 220, "y": 220, "width": 50, "height": 50, "order": 7},
  "q": {"kind": "rect", "page": "p2", "x": 0, "y": 0, "width": 300, "height": 150, "order": 1}
})";

// The pages leave a gap from x = 400 to x = 500, where a drop lies on neither of them.
const QHash<QString, QRectF> kLayout{{QStringLiteral("p1"), QRectF(0, 0, 400, 300)},
                                     {QStringLiteral("p2"), QRectF(500, 0, 300, 150)}};

// One open thread with its pin, a fake server for its requests and the dragging under test.
// Members are built in the order of their declaration, so the store must stay above the dragging,
// which is constructed with it.
struct Dragging {
    explicit Dragging(const QString& role = QStringLiteral("owner"), const QString& by = QStringLiteral("me"))
        : model(test::documentFile(kDocument)), document(json(kDocument)), dragging(store)
    {
        // The author of the thread and the role in the snapshot together decide whether this user
        // may move the pin.
        QJsonObject t = plainThread(QStringLiteral("t"), by, 1);
        // The pin starts at (20, 290) of p1, on bare paper.
        t.insert(QStringLiteral("anchor"), QJsonObject{{QStringLiteral("page"), QStringLiteral("p1")},
                                                       {QStringLiteral("x"), 20},
                                                       {QStringLiteral("y"), 290}});
        store.setRequest(server.request());
        store.snapshot(snapshot(role, {t}));
        // The thread is opened so that a test can tell an accepted drag, which closes it, from a
        // refused one, which leaves it open.
        store.setActiveID(QStringLiteral("t"));
    }
    // Drags the pin by steps of view points at the given zoom, ending at the last.
    void drag(const QList<QPointF>& steps, double zoom = 2)
    {
        // The zoom given here is the one by which the following moves are divided to get from view
        // points to page units.
        dragging.update(&model, document, kLayout, zoom);
        // Just the last step is passed as the drop; an empty list would make no move at all.
        for (qsizetype i = 0; i < steps.size(); ++i)
            dragging.move(QStringLiteral("t"), QSizeF(steps[i].x(), steps[i].y()), i + 1 == steps.size());
    }
    // The view translation, at zoom 2, that brings the pin to a point of the page layout.
    static QPointF to(QPointF layoutPoint) { return (layoutPoint - QPointF(20, 290)) * 2; }

    // The server comes first and so is destroyed last, after the store that sends to it.
    FakeServer server;
    collaboration::CommentStore store;
    EditorModel model;
    QJsonObject document;
    CommentPinDragging dragging;
};

} // namespace

// Each drop is checked by the anchor in the request that it sends. The page is the one under the
// pin, or the page the pin came from when there is none there; the node is the top one whose drawn
// shape, not its frame, is hit.
TEST(CommentPinDragging, DropsAnchorToTheNodeAndPageUnderThePin)
{
    const struct {
        const char* name;
        // For the turned rectangle, (160, 90) lies outside the unturned frame, which starts at y =
        // 100. Turned about its centre (150, 125) it covers x 125 to 175 and y 75 to 175, so the
        // hit test has to follow the rotation.
        QPointF drop; // in the page layout
        const char* page;
        // The layout point less the corner of the page: (520, 30) on p2 gives (20, 30). In the gap
        // and below the pages the point is kept as it is, beyond the edge of p1, and not clamped.
        QPointF point; // on that page
        // The ellipse "e" has its centre at (300, 100) and a radius of 50. The point (255, 55) is
        // about 64 away, so it falls through to "under". The stroke runs along y = 250 and is
        // still caught 2.9 away, but not 3.5 away, at zoom 2. A hidden frame doesn't keep its
        // child "c" from being hit.
        std::optional<QString> node;
    } cases[] = {
        {"turned rectangle", {160, 90}, "p1", {160, 90}, QStringLiteral("r")},
        {"inside the ellipse", {300, 100}, "p1", {300, 100}, QStringLiteral("e")},
        {"ellipse corner over a node", {255, 55}, "p1", {255, 55}, QStringLiteral("under")},
        {"ellipse corner over paper", {3, 203}, "p1", {3, 203}, std::nullopt},
        {"hidden and deleted nodes", {30, 30}, "p1", {30, 30}, QStringLiteral("plain")},
        {"in a hidden group", {320, 220}, "p1", {320, 220}, QStringLiteral("c")},
        {"thin brush stroke, 2.9 off", {150, 252.9}, "p1", {150, 252.9}, QStringLiteral("stroke")},
        {"thin brush stroke, 3.5 off", {150, 253.5}, "p1", {150, 253.5}, std::nullopt},
        {"higher order", {230, 230}, "p1", {230, 230}, QStringLiteral("high")},
        {"other page", {520, 30}, "p2", {20, 30}, QStringLiteral("q")},
        {"outside every page", {450, 10}, "p1", {450, 10}, std::nullopt},
        {"below every page", {20, 400}, "p1", {20, 400}, std::nullopt},
    };
    for (const auto& c : cases) {
        Dragging d;
        // Two steps, the first a third of the way. For the drop at (160, 90) the full translation
        // is ((160 - 20) * 2, (90 - 290) * 2) = (280, -400).
        d.drag({Dragging::to(c.drop) / 3, Dragging::to(c.drop)});
        EXPECT_FALSE(d.store.activeID()) << c.name << ": the drag closes the open thread";
        const QList<FakeServer::Sent> patches = d.server.to(QStringLiteral("comments/t"), QStringLiteral("PATCH"));
        // One request for two steps: the one on the way must not save. The assertion also guards
        // the access to patches[0] below.
        ASSERT_EQ(patches.size(), 1) << c.name;
        const auto anchor = CommentAnchor::decode(patches[0].body->value(QLatin1StringView("anchor")).toObject());
        ASSERT_TRUE(anchor) << c.name;
        EXPECT_EQ(anchor->page, QString::fromUtf8(c.page)) << c.name;
        EXPECT_NEAR(anchor->x, c.point.x(), 1e-9) << c.name;
        EXPECT_NEAR(anchor->y, c.point.y(), 1e-9) << c.name;
        EXPECT_EQ(anchor->node, c.node) << c.name;
        // The store must hold the very anchor that was sent, or the pin would stand elsewhere than
        // where it is being saved.
        EXPECT_EQ(d.store.movedAnchors().value(QStringLiteral("t")), *anchor) << c.name << ": held while saved";
    }
}

TEST(CommentPinDragging, APinOnATurnedRectangleKeepsItsSpotWhenTheRectangleTurns)
{
    Dragging d;
    // (160, 90) lies 15 along and 15 down in the rectangle's unturned 100 × 50 frame.
    d.drag({Dragging::to({160, 90})});
    const CommentAnchor anchor = d.store.movedAnchors().value(QStringLiteral("t"));
    // The fractions u and v are read without a check below, so the anchor must have a node first.
    ASSERT_EQ(anchor.node, QStringLiteral("r"));
    // From the centre (150, 125) the drop is (10, -35) away; turning that back by 90 degrees gives
    // (-35, -10), which is (115, 115) in the unturned frame. That is 15 of 100 across and 15 of 50
    // down.
    EXPECT_NEAR(*anchor.u, 0.15, 1e-9);
    EXPECT_NEAR(*anchor.v, 0.3, 1e-9);
    // The anchor stays the same and just the table given to point() changes, so the results must
    // come from u, v and the node's present geometry, not from the stored x and y.
    QJsonObject turned = d.document;
    QJsonObject r = turned.value(QStringLiteral("r")).toObject();
    r.insert(QStringLiteral("rotation"), 0);
    turned.insert(QStringLiteral("r"), r);
    EXPECT_NEAR(anchor.point(turned).x(), 115, 1e-9);
    EXPECT_NEAR(anchor.point(turned).y(), 115, 1e-9);
    // Half a turn mirrors the spot about the centre: (-35, -10) becomes (35, 10), hence (185,
    // 135).
    r.insert(QStringLiteral("rotation"), 180);
    turned.insert(QStringLiteral("r"), r);
    EXPECT_NEAR(anchor.point(turned).x(), 185, 1e-9);
    EXPECT_NEAR(anchor.point(turned).y(), 135, 1e-9);
}

TEST(CommentPinDragging, StepsFollowThePointerFromWhereTheDragBegan)
{
    Dragging d;
    // At zoom 4 a translation of (40, -40) is (10, -10) on the page, which takes the pin from (20,
    // 290) to (30, 280).
    d.dragging.update(&d.model, d.document, kLayout, 4);
    d.dragging.move(QStringLiteral("t"), QSizeF(40, -40), false);
    EXPECT_EQ(d.store.movedAnchors().value(QStringLiteral("t")).x, 30);
    EXPECT_EQ(d.store.movedAnchors().value(QStringLiteral("t")).y, 280);
    // The translation is from the press, not from the last step.
    d.dragging.move(QStringLiteral("t"), QSizeF(80, -40), false);
    // 20 + 80 / 4 = 40. Adding the second translation to the first step's result would give 50.
    EXPECT_EQ(d.store.movedAnchors().value(QStringLiteral("t")).x, 40);
    EXPECT_TRUE(d.server.sent.isEmpty()) << "nothing is saved before the drop";
    d.dragging.move(QStringLiteral("t"), QSizeF(80, -40), true);
    EXPECT_EQ(d.server.to(QStringLiteral("comments/t"), QStringLiteral("PATCH")).size(), 1);
    ASSERT_TRUE(d.server.waitFor(1));
    // Waiting for the save to finish matters: until then the store still lists the move as being
    // saved, and the next drag would not start from a settled thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.store.savingMoves().isEmpty(); }));
    // The next drag starts again from the thread's own anchor.
    d.dragging.move(QStringLiteral("t"), QSizeF(4, 0), false);
    // 20 + 4 / 4 = 21: the thread's own anchor is still at x = 20 in this test, so neither the
    // dropped 40 nor the earlier translation may carry over.
    EXPECT_EQ(d.store.movedAnchors().value(QStringLiteral("t")).x, 21);
}

// A refused drag must leave no trace: no moved anchor, no request, and the open thread still open.
// The role, the zoom and the id are each made wrong in a case of their own, with the rest in
// order.
TEST(CommentPinDragging, DragsThatMustNotMoveThePin)
{
    const struct {
        const char* name;
        const char* role;
        const char* by;
        // A zoom of 0 can't turn a view translation into page units, as it would have to be
        // divided by.
        double zoom;
        bool known;
    } cases[] = {
        {"a commenter's drag of another's pin", "commenter", "other", 2, true},
        {"no positive zoom", "owner", "me", 0, true},
        {"a thread not in the store", "owner", "me", 2, false},
    };
    for (const auto& c : cases) {
        Dragging d(QString::fromUtf8(c.role), QString::fromUtf8(c.by));
        d.dragging.update(&d.model, d.document, kLayout, c.zoom);
        const QString id = c.known ? QStringLiteral("t") : QStringLiteral("missing");
        // Both a step and a drop are tried, since a refusal that covers just the steps would still
        // save on the drop.
        d.dragging.move(id, QSizeF(100, -100), false);
        d.dragging.move(id, QSizeF(100, -100), true);
        EXPECT_TRUE(d.store.movedAnchors().isEmpty()) << c.name;
        EXPECT_TRUE(d.server.sent.isEmpty()) << c.name;
        EXPECT_EQ(d.store.activeID(), QStringLiteral("t")) << c.name << ": the open thread stays open";
    }
    // A commenter moves their own pin.
    Dragging own(QStringLiteral("commenter"), QStringLiteral("me"));
    // Same role as in the first refused case but the user's own thread, which shows that
    // authorship makes the difference there.
    own.drag({QPointF(10, 0)});
    EXPECT_EQ(own.server.to(QStringLiteral("comments/t"), QStringLiteral("PATCH")).size(), 1);
}
