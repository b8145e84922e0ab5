// Canvas drags and inspector sliders: begin, preview steps, one labelled commit.
#include "ModelFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace brevant;
using namespace brevant::test;

namespace {

// Two pages side by side on the canvas (p1 at x 0, p2 after it), layers on both, a frame
// with a child at its centre and a group of two members.
const char* const kDocument = R"({
  "p1": {"kind": "page", "width": 1000, "height": 800, "order": 0},
  "p2": {"kind": "page", "width": 500, "height": 500, "order": 1},
  "a": {"kind": "rect", "page": "p1", "name": "A", "x": 10, "y": 20, "width": 100, "height": 50, "order": 1},
  "b": {"kind": "rect", "page": "p1", "name": "B", "x": 300, "y": 300, "width": 40, "height": 40, "order": 2},
  "frame": {"kind": "rect", "page": "p1", "isFrame": true, "x": 400, "y": 400, "width": 200, "height": 100, "order": 3},
  "inner": {"kind": "rect", "page": "p1", "parentFrame": "frame", "x": 490, "y": 440, "width": 20, "height": 20,
            "rotation": 5, "order": 4},
  "group": {"kind": "rect", "page": "p1", "isFrame": true, "isGroup": true, "x": 0, "y": 0, "width": 100,
            "height": 100, "order": 5},
  "m1": {"kind": "rect", "page": "p1", "parentFrame": "group", "x": 0, "y": 0, "width": 50, "height": 50,
         "strokeWidth": 2, "size": 10, "radius": 4, "shadowX": 3, "strokeDashPattern": "4, 2",
         "componentRole": "instance", "order": 6},
  "m2": {"kind": "rect", "page": "p1", "parentFrame": "group", "x": 50, "y": 50, "width": 50, "height": 50,
         "componentScale": 2, "componentRole": "instance", "order": 7},
  "flat": {"kind": "rect", "page": "p1", "isFrame": true, "isGroup": true, "x": 0, "y": 600, "width": 0,
           "height": 0, "order": 8},
  "dot": {"kind": "rect", "page": "p1", "parentFrame": "flat", "x": 0, "y": 600, "width": 0, "height": 0,
          "strokeWidth": 1, "order": 9},
  "c": {"kind": "rect", "page": "p2", "name": "C", "x": 50, "y": 60, "width": 10, "height": 10, "order": 1}
})";

// Reads the committed table. What a drag shows on top of it is in visibleDocument(), so the tests
// use the two side by side to tell a preview from a commit.
QJsonObject node(EditorModel& model, const char* id)
{
    return model.document().value(QString::fromUtf8(id)).toObject();
}

QString str(const QJsonObject& values, const char* key) { return values.value(QString::fromUtf8(key)).toString(); }

// A missing key gives NaN, and NaN equals nothing in the floating-point expectations, so an absent
// value fails instead of passing for 0.
double num(const QJsonObject& values, const char* key)
{
    return values.value(QString::fromUtf8(key)).toDouble(std::nan(""));
}

// A model on page p1 with the given layers selected.
std::unique_ptr<EditorModel> modelWith(std::initializer_list<const char*> selected, const char* page = "p1")
{
    auto model = std::make_unique<EditorModel>(documentFile(kDocument));
    model->choosePage(QString::fromUtf8(page), false);
    model->select(model->expandedSelection(ids(selected)));
    return model;
}

// Every number anywhere in a JSON value is finite.
bool allFinite(const QJsonValue& value)
{
    if (value.isDouble())
        return std::isfinite(value.toDouble());
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        return std::all_of(object.begin(), object.end(), [](const QJsonValue& v) { return allFinite(v); });
    }
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return allFinite(v); });
    }
    return true;
}

} // namespace

// The offsets given to previewMove count from the start of the drag and replace each other: after
// (5, 7) and (30, 40) "a" stands at 10 + 30 = 40, not at 45, and "b" ends at y 300 + 40 = 340.
TEST(Interaction, MoveDragPreviewsWithoutTheEngineAndCommitsOneUndoStep)
{
    auto model = modelWith({"a", "b"});
    const int revision = model->revision();
    model->beginInteraction();
    EXPECT_EQ(model->snapRevision(), revision);
    model->previewMove(5, 7, false);
    model->previewMove(30, 40, false);
    EXPECT_EQ(model->revision(), revision) << "a preview step makes no engine command";
    EXPECT_DOUBLE_EQ(num(model->visibleDocument().value(QStringLiteral("a")).toObject(), "x"), 40);
    EXPECT_DOUBLE_EQ(num(node(*model, "a"), "x"), 10);

    // The point (200, 200) lies within p1, which is 1000 by 800, so the drop is a plain move and
    // not a change of page.
    model->commitMove(QPointF(200, 200));
    EXPECT_DOUBLE_EQ(num(node(*model, "a"), "x"), 40);
    EXPECT_DOUBLE_EQ(num(node(*model, "b"), "y"), 340);
    EXPECT_EQ(model->undoLabel(), QStringLiteral("Move selection"));
    EXPECT_TRUE(model->previewValues().isEmpty());
    EXPECT_FALSE(model->transactionBefore().has_value());
    EXPECT_EQ(model->snapRevision(), -1);

    model->undo();
    EXPECT_DOUBLE_EQ(num(node(*model, "a"), "x"), 10);
    EXPECT_DOUBLE_EQ(num(node(*model, "b"), "y"), 300);
    EXPECT_FALSE(model->canUndo()) << "the whole drag was one step";
}

TEST(Interaction, DropPointIsReadOnTheCurrentPageWhereverThatPageLies)
{
    // p2 lies right of p1 on the canvas. A point left of p2's origin, in p2's own units,
    // is over p1: the layer moves there and p1 becomes current.
    auto model = modelWith({"c"}, "p2");
    const QRectF p1 = model->canvasPages().value(QStringLiteral("p1"));
    const QRectF p2 = model->canvasPages().value(QStringLiteral("p2"));
    ASSERT_GT(p2.left(), p1.right());
    // Drop points are in the current page's own units, so p1's centre is brought over by taking
    // off p2's left edge, which gives a negative x.
    const QPointF drop(p1.center().x() - p2.left(), 100);
    model->beginInteraction();
    // "c" starts at x 50 and y 60, so this offset puts its corner exactly on the drop point, with
    // y at 60 + 40 = 100.
    model->previewMove(drop.x() - 50, 40, false);
    model->commitMove(drop);
    EXPECT_EQ(str(node(*model, "c"), "page"), QStringLiteral("p1"));
    EXPECT_EQ(model->undoLabel(), QStringLiteral("Move to page"));
    EXPECT_EQ(model->pageID(), QStringLiteral("p1"));
    EXPECT_EQ(model->selectionIDs(), ids({"c"}));

    // The same drop on the current page's own area stays there.
    auto same = modelWith({"c"}, "p2");
    same->beginInteraction();
    same->previewMove(10, 10, false);
    same->commitMove(QPointF(70, 80));
    EXPECT_EQ(str(node(*same, "c"), "page"), QStringLiteral("p2"));
    EXPECT_EQ(same->undoLabel(), QStringLiteral("Move selection"));
}

TEST(Interaction, DuplicatingDragShowsCopiesAndKeepsTheirIds)
{
    auto model = modelWith({"a"});
    model->beginInteraction();
    model->previewMove(10, 0, true);
    ASSERT_EQ(model->previewValues().size(), 1);
    const QString copyID = model->previewValues().firstKey();
    const QJsonObject copy = model->visibleDocument().value(copyID).toObject();
    EXPECT_EQ(str(copy, "name"), QStringLiteral("A copy"));
    EXPECT_DOUBLE_EQ(num(copy, "x"), 20);
    EXPECT_DOUBLE_EQ(num(copy, "order"), 10) << "above the page's top layer (order 9)";
    EXPECT_DOUBLE_EQ(num(model->visibleDocument().value(QStringLiteral("a")).toObject(), "x"), 10);

    // Giving up the copying in mid-drag withdraws the copy and moves the original instead, to 10 +
    // 15 = 25. Taking it up again has to bring back the same id, so that the copy stays one and
    // the same layer throughout the drag.
    model->previewMove(15, 0, false);
    EXPECT_FALSE(model->visibleDocument().contains(copyID));
    EXPECT_DOUBLE_EQ(num(model->visibleDocument().value(QStringLiteral("a")).toObject(), "x"), 25);
    model->previewMove(20, 5, true);
    EXPECT_EQ(model->previewValues().firstKey(), copyID);

    // The copy exists only in the overlay until the drop, so the document grows by one here and
    // not earlier. It lands at x 10 + 20 and y 20 + 5.
    const qsizetype before = model->document().size();
    model->commitMove(QPointF(300, 100));
    EXPECT_EQ(model->undoLabel(), QStringLiteral("Duplicate selection"));
    EXPECT_EQ(model->document().size(), before + 1);
    EXPECT_DOUBLE_EQ(num(node(*model, "a"), "x"), 10) << "the original stays";
    ASSERT_EQ(model->selectionIDs().size(), 1);
    const QJsonObject made = model->document().value(*model->selectionIDs().begin()).toObject();
    EXPECT_DOUBLE_EQ(num(made, "x"), 30);
    EXPECT_DOUBLE_EQ(num(made, "y"), 25);
}

TEST(Interaction, DropAfterSomeoneElseChangedTheLayersMovesNothingAndSaysSo)
{
    // The remote edit touches only "fill" and leaves the position alone, yet the drop is refused,
    // so the refusal does not depend on two moves clashing.
    auto model = modelWith({"a"});
    model->beginInteraction();
    model->previewMove(50, 0, false);
    // Another participant's edit arrives during the drag.
    model->absorb(model->session().bridge()->command(json(R"({"type": "patch", "id": "a", "values": {"fill": "#000000"},
                                                 "label": "Remote"})")),
                  false);
    // Read after the remote edit has been absorbed, so an equal label later means that commitMove
    // itself added no step.
    const QString undo = model->undoLabel();
    model->commitMove(QPointF(100, 100));
    EXPECT_DOUBLE_EQ(num(node(*model, "a"), "x"), 10);
    EXPECT_EQ(model->undoLabel(), undo);
    ASSERT_TRUE(model->errorMessage().has_value());
    EXPECT_TRUE(model->errorMessage()->contains(QStringLiteral("nothing was moved")));
    EXPECT_TRUE(model->previewValues().isEmpty());
}

TEST(Interaction, ResizeAndSliderCommitAsOneLabelledTransaction)
{
    auto model = modelWith({"a"});
    model->beginInteraction();
    model->preview(json(R"({"width": 150})"));
    model->preview(json(R"({"width": 180, "height": 60})"));
    // The entry is compared whole: the width is that of the last step, and no key that the steps
    // did not give, such as "x", may slip in.
    EXPECT_EQ(model->previewValues().value(QStringLiteral("a")), json(R"({"width": 180, "height": 60})"));
    model->commitInteraction(QStringLiteral("Transform element"));
    EXPECT_DOUBLE_EQ(num(node(*model, "a"), "width"), 180);
    EXPECT_EQ(model->undoLabel(), QStringLiteral("Transform element"));
    // One undo goes from 180 back to 100, past the intermediate 150, and leaves nothing more to
    // undo.
    model->undo();
    EXPECT_DOUBLE_EQ(num(node(*model, "a"), "width"), 100);
    EXPECT_FALSE(model->canUndo());
}

TEST(Interaction, TargetOutsideTheEditableSelectionIsStillCommitted)
{
    // An inspector slider on "b" while only "a" is selected.
    auto model = modelWith({"a"});
    // The target is named because the selection would otherwise decide it; the overlay and the
    // commit both have to follow the name.
    model->beginInteraction(QStringLiteral("b"));
    model->preview(json(R"({"opacity": 0.25})"));
    EXPECT_EQ(model->previewValues().value(QStringLiteral("b")), json(R"({"opacity": 0.25})"));
    model->commitInteraction(QStringLiteral("Change opacity"));
    EXPECT_DOUBLE_EQ(num(node(*model, "b"), "opacity"), 0.25);
    EXPECT_EQ(model->undoLabel(), QStringLiteral("Change opacity"));
}

TEST(Interaction, BeginningTwiceKeepsTheFirstTargetAndBaseline)
{
    auto model = modelWith({"a"});
    model->beginInteraction();
    model->select(ids({"b"}));
    model->beginInteraction(QStringLiteral("b"));
    // select() dropped the transaction, so this second begin starts on "b".
    EXPECT_EQ(model->transactionID(), QStringLiteral("b"));
    // While a transaction is open a further begin does nothing, so the baseline taken for "b"
    // stays and "a" is not added to it.
    model->beginInteraction(QStringLiteral("a"));
    EXPECT_EQ(model->transactionID(), QStringLiteral("b"));
    EXPECT_TRUE(model->transactionNodes().contains(QStringLiteral("b")));
    EXPECT_FALSE(model->transactionNodes().contains(QStringLiteral("a")));

    // An id that is not in the document opens no transaction.
    auto missing = modelWith({});
    missing->beginInteraction(QStringLiteral("nope"));
    EXPECT_FALSE(missing->transactionBefore().has_value());
}

// The frame's centre is (400 + 100, 400 + 50) and the child's is (490 + 10, 440 + 10), both (500,
// 450), so the turn changes the child's angle, 5 + 90, but not its place. The places are compared
// with a tolerance because they come out of a rotation in floating point.
TEST(Interaction, RotatingAFrameTurnsItsContentsAboutItsCentre)
{
    auto model = modelWith({"frame"});
    model->beginInteraction();
    model->previewRotation(90);
    const NodeValues& overlay = model->previewValues();
    EXPECT_EQ(overlay.value(QStringLiteral("frame")), json(R"({"rotation": 90})"));
    const QJsonObject inner = overlay.value(QStringLiteral("inner"));
    EXPECT_NEAR(num(inner, "x"), 490, 1e-9) << "a child at the centre keeps its place";
    EXPECT_NEAR(num(inner, "y"), 440, 1e-9);
    EXPECT_DOUBLE_EQ(num(inner, "rotation"), 95);
    model->commitInteraction(QStringLiteral("Rotate frame"));
    EXPECT_DOUBLE_EQ(num(node(*model, "frame"), "rotation"), 90);
    EXPECT_DOUBLE_EQ(num(node(*model, "inner"), "rotation"), 95);
    EXPECT_EQ(model->undoLabel(), QStringLiteral("Rotate frame"));
}

// Only the width is given a new size, 100 to 200; the height follows, so the scale is 2 in both
// directions. The members' places and sizes double with it, and so do their strokes, radii and
// shadows.
TEST(Interaction, GroupTransformScalesMembersAndTheirStyles)
{
    auto model = modelWith({"group"});
    ASSERT_EQ(model->selection(), QStringLiteral("group"));
    model->beginInteraction();
    model->previewGroup(json(R"({"x": 0, "y": 0, "width": 200})"));
    const NodeValues& overlay = model->previewValues();
    EXPECT_EQ(overlay.value(QStringLiteral("group")),
              json(R"({"x": 0, "y": 0, "width": 200, "height": 200, "rotation": 0})"));
    const QJsonObject m1 = overlay.value(QStringLiteral("m1"));
    const QJsonObject m2 = overlay.value(QStringLiteral("m2"));
    struct Expect {
        const QJsonObject* values;
        const char* key;
        double value;
    };
    // "m1" has no componentScale and counts as 1, so it becomes 2, while the 2 of "m2" becomes 4.
    const Expect table[] = {
        {&m1, "x", 0},      {&m1, "width", 100},  {&m1, "strokeWidth", 4},    {&m1, "size", 20},
        {&m1, "radius", 8}, {&m1, "shadowX", 6},  {&m1, "componentScale", 2}, {&m2, "x", 100},
        {&m2, "y", 100},    {&m2, "height", 100}, {&m2, "componentScale", 4},
    };
    for (const Expect& row : table)
        EXPECT_DOUBLE_EQ(num(*row.values, row.key), row.value) << row.key;
    // The dash pattern is text, so each number in it is scaled and written back with one decimal.
    EXPECT_EQ(str(m1, "strokeDashPattern"), QStringLiteral("8.0, 4.0"));
    model->commitInteraction(QStringLiteral("Transform element"));
    EXPECT_DOUBLE_EQ(num(node(*model, "m2"), "x"), 100);
    EXPECT_EQ(model->undoLabel(), QStringLiteral("Transform element"));
}

// "flat" has width and height 0, so a scale of new size over old would divide by zero. The scale
// must stay at 1 instead, which shows as a stroke width of 1 in "dot" and a width of 0 in "flat"
// after both steps.
TEST(Interaction, GroupWithoutExtentKeepsItsScaleAndNothingNonFiniteLeaves)
{
    auto model = modelWith({"flat"});
    auto connection = std::make_shared<FakeConnection>();
    connection->currentRole = QStringLiteral("owner");
    model->setLive(connection);
    model->beginInteraction();
    for (const char* step : {R"({"width": 50})", R"({"height": 20, "x": 5})"}) {
        model->previewGroup(json(step));
        const NodeValues& overlay = model->previewValues();
        EXPECT_DOUBLE_EQ(num(overlay.value(QStringLiteral("dot")), "strokeWidth"), 1) << step;
        EXPECT_DOUBLE_EQ(num(overlay.value(QStringLiteral("flat")), "width"), 0) << step;
        for (const QJsonObject& values : overlay)
            EXPECT_TRUE(allFinite(values)) << step;
    }
    // Each way of previewing used here gets a NaN or an infinity, and the result is looked at in
    // three places: the overlay, the records sent over the connection and the document after the
    // commit.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    model->previewGroup(QJsonObject{{QStringLiteral("x"), nan}, {QStringLiteral("width"), INFINITY}});
    model->previewMove(nan, 1, false);
    model->preview(QJsonObject{{QStringLiteral("opacity"), nan}});
    model->previewRotation(INFINITY);
    for (const QJsonObject& values : model->previewValues())
        EXPECT_TRUE(allFinite(values));
    for (const QJsonObject& record : connection->records)
        EXPECT_TRUE(allFinite(record));
    model->commitInteraction(QStringLiteral("Transform element"));
    EXPECT_TRUE(allFinite(model->document().value(QStringLiteral("flat"))));
    EXPECT_TRUE(allFinite(model->document().value(QStringLiteral("dot"))));
}

TEST(Interaction, CancelAndEmptyCommitSendPresenceButNoCommand)
{
    auto model = modelWith({"a"});
    auto connection = std::make_shared<FakeConnection>();
    connection->currentRole = QStringLiteral("editor");
    model->setLive(connection);
    model->cancelInteraction();
    EXPECT_EQ(connection->records.size(), 1) << "cancelling while idle still sends presence";

    const int revision = model->revision();
    model->beginInteraction();
    // Nothing was previewed, so the commit makes no engine command and the revision stays.
    // Beginning and committing together add one record, which takes the count from 1 to 2.
    model->commitInteraction(QStringLiteral("Transform element"));
    EXPECT_EQ(model->revision(), revision);
    EXPECT_EQ(connection->records.size(), 2);

    model->beginInteraction();
    model->previewMove(3, 3, false);
    model->cancelInteraction();
    EXPECT_TRUE(model->previewValues().isEmpty());
    EXPECT_DOUBLE_EQ(num(node(*model, "a"), "x"), 10);
    EXPECT_EQ(model->revision(), revision);
}

// With the viewer role no transaction opens, and the preview calls after it leave the overlay
// empty. A nudge needs no begin call before it, so it has to be stopped separately.
TEST(Interaction, ReadOnlyDocumentsShowAndCommitNothing)
{
    auto model = modelWith({"a"});
    auto connection = std::make_shared<FakeConnection>();
    connection->currentRole = QStringLiteral("viewer");
    model->setLive(connection);
    model->beginInteraction();
    EXPECT_FALSE(model->transactionBefore().has_value());
    model->preview(json(R"({"x": 99})"));
    model->previewMove(5, 5, false);
    EXPECT_TRUE(model->previewValues().isEmpty());
    model->nudgeSelection(1, 0);
    EXPECT_DOUBLE_EQ(num(node(*model, "a"), "x"), 10);
}

// Two nudges add up to 10 + 10 + 1 = 21, but each is its own undo step: one undo brings back 20,
// not 10.
TEST(Interaction, NudgesAreOneStepEach)
{
    auto model = modelWith({"a", "b"});
    model->nudgeSelection(10, -1);
    model->nudgeSelection(1, 0);
    EXPECT_DOUBLE_EQ(num(node(*model, "a"), "x"), 21);
    EXPECT_DOUBLE_EQ(num(node(*model, "b"), "y"), 299);
    EXPECT_EQ(model->undoLabel(), QStringLiteral("Nudge selection"));
    model->undo();
    EXPECT_DOUBLE_EQ(num(node(*model, "a"), "x"), 20);

    // Without a selection a nudge makes no command, so the revision stays and no empty step is
    // added to the undo history.
    auto none = modelWith({});
    const int revision = none->revision();
    none->nudgeSelection(1, 1);
    EXPECT_EQ(none->revision(), revision);
}

TEST(Interaction, OverlayEntriesForUnknownIdsShowOnlyAsCopies)
{
    auto model = modelWith({"a"});
    // The peer's preview names "ghost", which is not in the document. It must stay hidden
    // throughout, even later while this model is copying.
    model->setPeers({json(R"({"id": "peer", "role": "owner", "page": "p1",
                              "preview": {"id": "ghost", "values": {"x": 1}}})")});
    // "new" has a "kind" and "bare" has none; neither is shown while nothing is being copied. Only
    // during a copying drag is an unknown id taken for a new layer, and then only if it has a
    // kind.
    model->setPreviewValues(
        {{QStringLiteral("new"), json(R"({"kind": "rect", "x": 1})")}, {QStringLiteral("bare"), json(R"({"x": 1})")}});
    EXPECT_FALSE(model->visibleDocument().contains(QStringLiteral("ghost")));
    EXPECT_FALSE(model->visibleDocument().contains(QStringLiteral("new")));
    // A copying move without layers leaves the overlay empty but copying.
    model->previewMove(0, 0, true);
    ASSERT_TRUE(model->isDuplicating());
    model->setPreviewValues(
        {{QStringLiteral("new"), json(R"({"kind": "rect", "x": 1})")}, {QStringLiteral("bare"), json(R"({"x": 1})")}});
    EXPECT_TRUE(model->visibleDocument().contains(QStringLiteral("new")));
    EXPECT_FALSE(model->visibleDocument().contains(QStringLiteral("bare")));
    EXPECT_FALSE(model->visibleDocument().contains(QStringLiteral("ghost")));
}

TEST(Interaction, SnappingIsPreparedWithTheBaselineAndAnswersSteps)
{
    auto model = modelWith({"b"});
    model->beginInteraction();
    // "b" (300..340) moved by 58 lies 2 units from "frame"'s left edge at 400.
    const QJsonObject reply = model->session().bridge()->snap(json(
        R"({"type": "move", "dx": 58, "dy": 0, "zoom": 1, "constrain": false, "duplicate": false, "disabled": false})"));
    // The right edge of "b" would stop at 340 + 58 = 398; adding the 2 units missing to 400 makes
    // 60.
    EXPECT_DOUBLE_EQ(reply.value(QStringLiteral("dx")).toDouble(), 60);
    EXPECT_FALSE(reply.value(QStringLiteral("guides")).toArray().isEmpty());
    model->previewMove(60, 0, false);
    model->commitInteraction(QStringLiteral("Transform element"));
    EXPECT_EQ(model->snapRevision(), -1);
}

TEST(Interaction, MultiSelectionTransformPreviewsFromTheBaseline)
{
    auto model = modelWith({"a", "b"});
    // The frame is the box around "a" and "b", from (10, 20) to (340, 340), so 330 by 320. It
    // stands for the selection and is no node, hence only two entries in the overlay.
    const QJsonObject frame = json(R"({"kind": "rect", "isGroup": true, "isSelection": true, "x": 10, "y": 20,
                                       "width": 330, "height": 320, "rotation": 0})");
    model->beginInteraction();
    model->previewSelectionTransform(json(R"({"x": 10, "y": 20, "width": 660})"), frame);
    // The first step doubles and this one halves, each measured against the 330 of the start.
    // Applied one upon the other they would give "b" a width of 40 and not 20.
    model->previewSelectionTransform(json(R"({"x": 10, "y": 20, "width": 165})"), frame);
    const QJsonObject b = model->previewValues().value(QStringLiteral("b"));
    EXPECT_DOUBLE_EQ(num(b, "x"), 10 + (300 - 10) * 0.5) << "each step is relative to the start";
    EXPECT_DOUBLE_EQ(num(b, "width"), 20);
    EXPECT_EQ(model->previewValues().size(), 2);
    model->commitInteraction(QStringLiteral("Transform element"));
    EXPECT_DOUBLE_EQ(num(node(*model, "b"), "x"), 155);
    EXPECT_DOUBLE_EQ(num(node(*model, "a"), "width"), 50);
    EXPECT_EQ(model->undoLabel(), QStringLiteral("Transform element"));
    model->undo();
    EXPECT_FALSE(model->canUndo());
}

namespace {

// Stories by "textFlowRoot"; "size" and "textLayout" are typography.
class FakeStories : public TextStories {
public:
    QSet<QString> typography{QStringLiteral("size"), QStringLiteral("textLayout"), QStringLiteral("text")};
    const QSet<QString>& typographyKeys() const override { return typography; }
    QString root(const QJsonObject& document, const QString& id) const override
    {
        // A frame without "textFlowRoot" is the root of its own story. Only one link is followed,
        // so a frame has to name the story's root directly.
        const QString root = document.value(id).toObject().value(QStringLiteral("textFlowRoot")).toString();
        return root.isEmpty() ? id : root;
    }
    QString clearingOverrides(const QString& runs, const QSet<QString>&) const override { return runs; }
    QJsonObject prepared(const QJsonObject& document) const override { return document; }
};

// "second" belongs to the story of "first" and has no "size" of its own. "tail" is not locked, but
// the root of its story is.
const char* const kStory = R"({
  "p1": {"kind": "page", "width": 1000, "height": 800},
  "first": {"kind": "text", "page": "p1", "x": 0, "y": 0, "width": 100, "height": 100, "size": 12, "order": 1},
  "second": {"kind": "text", "page": "p1", "textFlowRoot": "first", "x": 200, "y": 0, "width": 100,
             "height": 100, "order": 2},
  "lockedRoot": {"kind": "text", "page": "p1", "locked": true, "x": 0, "y": 300, "width": 10, "height": 10},
  "tail": {"kind": "text", "page": "p1", "textFlowRoot": "lockedRoot", "x": 0, "y": 400, "width": 10,
           "height": 10}
})";

} // namespace

TEST(Interaction, ResizingALinkedTextFrameSplitsTypographyOntoTheStoryRoot)
{
    FakeStories stories;
    EditorServices::setTextStories(&stories);
    // Runs when the test is left, before stories is destroyed, so no pointer to it stays
    // registered; the model, declared later, is gone by then.
    AtExit restore{[] { EditorServices::setTextStories(nullptr); }};
    EditorModel model(documentFile(kStory));
    model.choosePage(QStringLiteral("p1"), false);
    const QJsonObject resize = json(R"({"textLayout": "paragraph", "width": 150, "height": 90, "size": 14})");

    model.select(IdSet{QStringLiteral("first")});
    model.beginInteraction();
    // A stray entry is put into the overlay first; comparing the whole overlay afterwards shows
    // that preview() replaces what was there rather than adding to it.
    model.setPreviewValues({{QStringLiteral("other"), json(R"({"x": 1})")}});
    model.preview(resize);
    EXPECT_EQ(model.previewValues(), (NodeValues{{QStringLiteral("first"), resize}})) << "the root alone";
    model.cancelInteraction();

    model.select(IdSet{QStringLiteral("second")});
    model.beginInteraction();
    // typographyKeys() divides the values: width and height stay with "second", while textLayout
    // and size go to its root "first". When "first" itself was resized above, frame and root were
    // one node and nothing was divided.
    model.preview(resize);
    EXPECT_EQ(model.previewValues(),
              (NodeValues{{QStringLiteral("second"), json(R"({"width": 150, "height": 90})")},
                          {QStringLiteral("first"), json(R"({"textLayout": "paragraph", "size": 14})")}}));
    // The root is not selected: its typography is committed with the frame.
    model.commitInteraction(QStringLiteral("Transform element"));
    // The overlay showed the size under "first", but in the document the 14 is on "second", and
    // "first" keeps its own 12.
    const QJsonObject second = model.document().value(QStringLiteral("second")).toObject();
    EXPECT_EQ(second.value(QStringLiteral("width")).toDouble(), 150);
    EXPECT_EQ(second.value(QStringLiteral("size")).toDouble(), 14);
    EXPECT_EQ(model.document().value(QStringLiteral("first")).toObject().value(QStringLiteral("size")).toDouble(), 12);

    // The resize carries typography for a locked root, so the interaction is dropped as a whole;
    // the width and height of "tail" are not previewed on their own.
    model.select(IdSet{QStringLiteral("tail")});
    model.beginInteraction();
    model.preview(resize);
    EXPECT_FALSE(model.transactionBefore().has_value()) << "a locked story root cancels the interaction";
    EXPECT_TRUE(model.previewValues().isEmpty());
}

// A copying drag commits as a copy even through commitInteraction: the label passed there gives
// way to "Duplicate selection", "b" stays at 300 and the one copy lands at 300 + 25.
TEST(Interaction, DuplicatingDragCommittedAsATransformDuplicatesOnce)
{
    auto model = modelWith({"b"});
    model->beginInteraction();
    model->previewMove(25, 5, true);
    const qsizetype before = model->document().size();
    model->commitInteraction(QStringLiteral("Transform element"));
    EXPECT_EQ(model->undoLabel(), QStringLiteral("Duplicate selection"));
    EXPECT_EQ(model->document().size(), before + 1);
    EXPECT_DOUBLE_EQ(num(node(*model, "b"), "x"), 300);
    ASSERT_EQ(model->selectionIDs().size(), 1);
    EXPECT_DOUBLE_EQ(num(node(*model, model->selectionIDs().begin()->toUtf8().constData()), "x"), 325);
    EXPECT_FALSE(model->isDuplicating());
}

TEST(Interaction, EngineRefusalOfADropIsShownAndNothingIsSubmitted)
{
    // Dropping onto a locked page.
    QJsonObject table = json(kDocument);
    // QJsonObject hands out its values as copies, so the page is taken out, changed and put back
    // for the lock to reach the table.
    QJsonObject p1 = table.value(QStringLiteral("p1")).toObject();
    p1.insert(QStringLiteral("locked"), true);
    table.insert(QStringLiteral("p1"), p1);
    EditorModel model(documentFile(table));
    model.choosePage(QStringLiteral("p2"), false);
    model.select(IdSet{QStringLiteral("c")});
    // p1's centre is a point on the canvas; taking off p2's top left corner puts it in the units
    // of the current page.
    const QPointF overP1 = model.canvasPages().value(QStringLiteral("p1")).center()
                           - model.canvasPages().value(QStringLiteral("p2")).topLeft();
    model.beginInteraction();
    model.previewMove(-400, 0, false);
    // Taken after the preview and just before the drop, so an equal revision afterwards shows that
    // the refused drop made no command.
    const int revision = model.revision();
    model.commitMove(overP1);
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Unlock the page before moving layers onto it."));
    EXPECT_EQ(model.revision(), revision);
    EXPECT_TRUE(model.previewValues().isEmpty());
    EXPECT_EQ(str(node(model, "c"), "page"), QStringLiteral("p2"));
}
