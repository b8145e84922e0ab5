#include "canvas/SelectionResize.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace brevant;

namespace {
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}
void expectBox(const QJsonObject& v, double x, double y, double w, double h, const char* label)
{
    EXPECT_NEAR(v.value(u"x").toDouble(), x, 1e-9) << label;
    EXPECT_NEAR(v.value(u"y").toDouble(), y, 1e-9) << label;
    EXPECT_NEAR(v.value(u"width").toDouble(), w, 1e-9) << label;
    EXPECT_NEAR(v.value(u"height").toDouble(), h, 1e-9) << label;
}
} // namespace

TEST(SelectionResize, HandleGeometry)
{
    const QJsonObject box = json(R"({"x":0,"y":0,"width":100,"height":50})");
    struct Case {
        const char* label;
        QJsonObject node;
        int handle;
        double dx, dy;
        bool proportional, fromCenter;
        double x, y, w, h;
    } cases[] = {
        {"nw", box, 0, -10, -10, false, false, -10, -10, 110, 60},
        {"nw from centre", box, 0, -10, -10, false, true, -10, -10, 120, 70},
        {"se proportional: width wins", box, 2, 10, 0, true, false, 0, 0, 110, 55},
        {"group keeps its aspect", json(R"({"x":0,"y":0,"width":100,"height":50,"isGroup":true})"), 2, 10, 0, false, false, 0, 0, 110, 55},
        {"e past the opposite side stops at 1", json(R"({"x":5,"y":0,"width":0,"height":50})"), 5, -30, 0, false, false, 5, 0, 1, 50},
        {"w keeps the right edge", box, 7, 20, 0, false, false, 20, 0, 80, 50},
        // Rotated 90 degrees: the node's e handle points down the page.
        {"rotated e grows along y", json(R"({"x":0,"y":0,"width":100,"height":50,"rotation":90})"), 5, 0, 10, false, false, -5, 5, 110, 50},
    };
    for (const auto& c : cases)
        expectBox(SelectionResize::values(c.node, c.handle, c.dx, c.dy, c.proportional, c.fromCenter), c.x, c.y, c.w, c.h, c.label);
}

TEST(SelectionResize, TextBecomesAParagraphAndScalesOnlyFromCentreProportionally)
{
    const QJsonObject node = json(R"({"kind":"text","x":0,"y":0,"width":100,"height":40,"spacing":2,
        "textColumns":2,"textRuns":"[{\"length\":2,\"start\":0,\"style\":{\"size\":12,\"weight\":700}}]"})");
    const QJsonObject plain = SelectionResize::values(node, 5, 50, 0, false, false);
    EXPECT_EQ(plain.value(u"textLayout").toString(), QStringLiteral("paragraph"));
    EXPECT_FALSE(plain.contains(u"size"));

    const QJsonObject scaled = SelectionResize::values(node, 5, 50, 0, true, true);
    EXPECT_DOUBLE_EQ(scaled.value(u"size").toDouble(), 64); // 32 for a text without "size", times 2
    EXPECT_DOUBLE_EQ(scaled.value(u"spacing").toDouble(), 4);
    EXPECT_DOUBLE_EQ(scaled.value(u"textColumnGap").toDouble(), 24);
    EXPECT_EQ(scaled.value(u"textRuns").toString(),
              QStringLiteral(R"([{"length":2,"start":0,"style":{"size":24,"weight":700}}])"));

    const QJsonObject noNumbers = json(R"({"kind":"text","width":100,"height":40,"textRuns":"[{\"style\":{\"font\":\"A\"}}]"})");
    EXPECT_FALSE(SelectionResize::values(noNumbers, 5, 50, 0, true, true).contains(u"textRuns"));
}

TEST(SelectionResize, EdgesAndGrips)
{
    const QList<QPointF> square{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    EXPECT_EQ(SelectionResize::edge({50, 2}, square, 5), 4);
    EXPECT_EQ(SelectionResize::edge({99, 50}, square, 5), 5);
    EXPECT_EQ(SelectionResize::edge({0, 0}, square, 5), 7); // a tie at the corner: the later side
    EXPECT_EQ(SelectionResize::edge({104, -4}, square, 5), std::nullopt); // beyond both sides' ends
    EXPECT_EQ(SelectionResize::edge({50, 50}, square, 5), std::nullopt);
    EXPECT_EQ(SelectionResize::edge({0, 0}, {{0, 0}}, 5), std::nullopt);

    const QList<QPointF> tall{{0, 0}, {30, 0}, {30, 100}, {0, 100}};
    const QList<QPointF> grips = SelectionResize::gripPoints(tall);
    ASSERT_EQ(grips.size(), 6);
    EXPECT_EQ(grips[4], QPointF(30, 50));
    EXPECT_EQ(grips[5], QPointF(0, 50));
}
