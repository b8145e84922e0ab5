/*
 * Checks the fields that a handle drag writes back to a node, and the hit testing and grip layout
 * around a selection outline. The box cases come from a shared JSON table, while text scaling,
 * edge picking and grips use inline values. Nothing is drawn and no canvas is needed, because each
 * call takes plain values and returns plain values.
 */
#include "canvas/SelectionResize.h"

#include "model/ModelFixtures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {
void expectBox(const QJsonObject& v, double x, double y, double w, double h, const char* label)
{
    EXPECT_NEAR(v.value(u"x").toDouble(), x, 1e-9) << label;
    EXPECT_NEAR(v.value(u"y").toDouble(), y, 1e-9) << label;
    EXPECT_NEAR(v.value(u"width").toDouble(), w, 1e-9) << label;
    EXPECT_NEAR(v.value(u"height").toDouble(), h, 1e-9) << label;
}
} // namespace

// One case table shared with the engine's resize snapping tests.
TEST(SelectionResize, HandleGeometry)
{
    // The table must open and hold at least one case, because an unparsable file would give an
    // empty array and the loop would pass without checking anything.
    QFile file(QStringLiteral(BREVANT_SHARED_TEST_DATA "/selection-resize-cases.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray cases = QJsonDocument::fromJson(file.readAll()).array();
    ASSERT_FALSE(cases.isEmpty());
    // The index in this list is cast straight to FrameHandle, so its order has to match the
    // enumerator values.
    const QStringList handles{QStringLiteral("nw"), QStringLiteral("ne"), QStringLiteral("se"), QStringLiteral("sw"),
                              QStringLiteral("n"),  QStringLiteral("e"),  QStringLiteral("s"),  QStringLiteral("w")};
    for (const QJsonValue& entry : cases) {
        const QJsonObject c = entry.toObject();
        // Kept in a local so that the pointer from constData() stays valid for the whole expectBox
        // call.
        const QByteArray label = c.value(u"label").toString().toUtf8();
        const QJsonArray box = c.value(u"box").toArray();
        expectBox(SelectionResize::values(c.value(u"node").toObject(),
                                          FrameHandle(handles.indexOf(c.value(u"handle").toString())),
                                          c.value(u"dx").toDouble(), c.value(u"dy").toDouble(),
                                          c.value(u"proportional").toBool(), c.value(u"center").toBool()),
                  box[0].toDouble(), box[1].toDouble(), box[2].toDouble(), box[3].toDouble(), label.constData());
    }
}

TEST(SelectionResize, TextBecomesAParagraphAndScalesOnlyFromCentreProportionally)
{
    const QJsonObject node = json(R"({"kind":"text","x":0,"y":0,"width":100,"height":40,"spacing":2,
        "textColumns":2,"textRuns":"[{\"length\":2,\"start\":0,\"style\":{\"size\":12,\"weight\":700}}]"})");
    const QJsonObject plain = SelectionResize::values(node, FrameHandle::e, 50, 0, false, false);
    EXPECT_EQ(plain.value(u"textLayout").toString(), QStringLiteral("paragraph"));
    EXPECT_FALSE(plain.contains(u"size"));

    // From the centre, 50 on the right edge also adds 50 on the left: width 100 becomes 200, a
    // factor of 2.
    const QJsonObject scaled = SelectionResize::values(node, FrameHandle::e, 50, 0, true, true);
    EXPECT_DOUBLE_EQ(scaled.value(u"size").toDouble(), 64); // 32 for a text without "size", times 2
    EXPECT_DOUBLE_EQ(scaled.value(u"spacing").toDouble(), 4);
    EXPECT_DOUBLE_EQ(scaled.value(u"textColumnGap").toDouble(), 24);
    // The runs are JSON kept in a string, so the comparison is exact text. Only the style's size
    // is scaled; length, start and weight stay.
    EXPECT_EQ(scaled.value(u"textRuns").toString(),
              QStringLiteral(R"([{"length":2,"start":0,"style":{"size":24,"weight":700}}])"));

    const QJsonObject noNumbers =
        json(R"({"kind":"text","width":100,"height":40,"textRuns":"[{\"style\":{\"font\":\"A\"}}]"})");
    EXPECT_FALSE(SelectionResize::values(noNumbers, FrameHandle::e, 50, 0, true, true).contains(u"textRuns"));
}

TEST(SelectionResize, EdgesAndGrips)
{
    const QList<QPointF> square{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    EXPECT_EQ(SelectionResize::edge({50, 2}, square, 5), FrameHandle::n);
    EXPECT_EQ(SelectionResize::edge({99, 50}, square, 5), FrameHandle::e);
    EXPECT_EQ(SelectionResize::edge({0, 0}, square, 5), FrameHandle::w); // a tie at the corner: the later side
    // The point is 4 from the line of the top side and of the right side, within the tolerance of
    // 5, but x 104 and y -4 lie past the ends of both.
    EXPECT_EQ(SelectionResize::edge({104, -4}, square, 5), std::nullopt); // beyond both sides' ends
    EXPECT_EQ(SelectionResize::edge({50, 50}, square, 5), std::nullopt);
    // A single point has no side to hit.
    EXPECT_EQ(SelectionResize::edge({0, 0}, {{0, 0}}, 5), std::nullopt);

    const QList<QPointF> tall{{0, 0}, {30, 0}, {30, 100}, {0, 100}};
    const QList<QPointF> grips = SelectionResize::gripPoints(tall);
    ASSERT_EQ(grips.size(), 6);
    // Grips 4 and 5 are the middles of the two long sides.
    EXPECT_EQ(grips[4], QPointF(30, 50));
    EXPECT_EQ(grips[5], QPointF(0, 50));
}
