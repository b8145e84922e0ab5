/*
 * Checks the geometry of a drag before it becomes a layer: the rectangle it spans, whether it is
 * big enough to commit, and how arrow keys divide it into text columns or grid cells. No model is
 * involved: the drag helper fills a DrawingGesture with two points, and the tests set its modifier
 * and layout fields directly. DragGrid is also tested by itself, as the gesture hands its arrow
 * keys on to the grid for a rectangle but to the column count for text.
 */
#include "model/DrawingGesture.h"

#include <gtest/gtest.h>

using namespace brevant;

namespace {
DrawingGesture drag(QPointF from, QPointF to, EditorTool tool = EditorTool::rect)
{
    DrawingGesture g;
    g.tool = tool;
    g.pageID = QStringLiteral("p");
    g.start = from;
    g.current = to;
    return g;
}
// Sizes get a wider tolerance than positions because thirds are written rounded, such as 94.667.
void expectRect(const QRectF& r, double x, double y, double w, double h)
{
    EXPECT_NEAR(r.x(), x, 1e-9);
    EXPECT_NEAR(r.y(), y, 1e-9);
    EXPECT_NEAR(r.width(), w, 1e-3);
    EXPECT_NEAR(r.height(), h, 1e-3);
}
} // namespace

TEST(DrawingGesture, RectangleWithShiftAndOption)
{
    // The drag covers 60 to the left and 30 down. Square takes the longer side, 60, and keeps the
    // direction; from the centre both sides double around (100, 100), giving 120 x 60 from (40,
    // 70).
    struct Case {
        bool square, centre;
        double x, y, w, h;
    } cases[] = {
        {false, false, 40, 100, 60, 30},
        {true, false, 40, 100, 60, 60},
        {false, true, 40, 70, 120, 60},
        {true, true, 40, 40, 120, 120},
    };
    for (const auto& c : cases) {
        DrawingGesture g = drag({100, 100}, {40, 130});
        g.square = c.square;
        g.fromCentre = c.centre;
        expectRect(g.rect(), c.x, c.y, c.w, c.h);
    }
    // The text tool ignores the square setting, so the plain 60 x 30 remains.
    DrawingGesture text = drag({100, 100}, {40, 130}, EditorTool::text);
    text.square = true;
    expectRect(text.rect(), 40, 100, 60, 30);
}

TEST(DrawingGesture, CommitThresholds)
{
    struct Case {
        QPointF to;
        double zoom;
        bool expected;
    } cases[] = {
        {{0, 0}, 1, false}, // a click
        {{7, 0}, 0.5, false}, // 3.5 screen points
        {{10, 4}, 0.5, false}, // 5 x 2 screen points: too low
        {{0.6, 0.6}, 8, false}, // under one page unit
        {{10, 10}, 1, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(drag({0, 0}, c.to).canCommit(c.zoom), c.expected) << c.to.x() << "," << c.to.y() << " @" << c.zoom;
}

TEST(DrawingGesture, GridCells)
{
    // Three columns in 300 with gaps of 8 leave (300 - 16) / 3 = 94.667 each, and two rows leave
    // (200 - 8) / 2 = 96. Cells run row by row, so index 3 starts the second row.
    DragGrid grid{3, 2};
    const QList<QRectF> cells = grid.cells(QRectF(0, 0, 300, 200));
    ASSERT_EQ(cells.size(), 6);
    expectRect(cells[0], 0, 0, 94.667, 96);
    EXPECT_NEAR(cells[1].x(), 102.667, 1e-3);
    EXPECT_NEAR(cells[2].x(), 205.333, 1e-3);
    EXPECT_NEAR(cells[3].y(), 104, 1e-9);
    EXPECT_NEAR(cells[5].right(), 300, 1e-9);

    // Gaps shrink with small cells: 20 x 1.525 = 30.5 leaves 9.5 for 19 gaps, 0.5 each.
    const QList<QRectF> fine = DragGrid{20, 20}.cells(QRectF(0, 0, 40, 40));
    EXPECT_NEAR(fine[0].width(), 1.525, 1e-9);
}

TEST(DrawingGesture, ArrowKeysChangeColumnsOrGrid)
{
    DrawingGesture text = drag({0, 0}, {300, 100}, EditorTool::text);
    // Fifteen steps from 1 would reach 16; columns stop at 12.
    for (int i = 0; i < 15; ++i)
        text.adjustLayout(ArrowDirection::right);
    EXPECT_EQ(text.textColumnCount, 12);
    EXPECT_EQ(text.grid, (DragGrid{1, 1}));
    text.textColumnCount = 3;
    EXPECT_EQ(text.textFrameSettings().value(u"textColumns").toInt(), 3);
    EXPECT_EQ(text.textFrameSettings().value(u"textColumnGap").toInt(), 12);
    EXPECT_EQ(text.columnGuides().size(), 3);
    text.textColumnCount = 1;
    EXPECT_TRUE(text.textFrameSettings().isEmpty());

    DrawingGesture rect = drag({0, 0}, {10, 10});
    for (int i = 0; i < 25; ++i)
        rect.adjustLayout(ArrowDirection::up);
    rect.adjustLayout(ArrowDirection::left);
    EXPECT_EQ(rect.grid, (DragGrid{1, 20}));
    EXPECT_EQ(rect.textColumnCount, 1);
}

TEST(DragGrid, DirectionsChangeColumnsAndRowsWithinOneToTwenty)
{
    // Grids are written columns first. Up adds a row and down removes one.
    struct Case {
        DragGrid start;
        ArrowDirection direction;
        DragGrid expected;
    } cases[] = {
        {{3, 3}, ArrowDirection::left, {2, 3}},      {{3, 3}, ArrowDirection::right, {4, 3}},
        {{3, 3}, ArrowDirection::down, {3, 2}},      {{3, 3}, ArrowDirection::up, {3, 4}},
        {{1, 1}, ArrowDirection::left, {1, 1}},      {{1, 1}, ArrowDirection::down, {1, 1}},
        {{20, 20}, ArrowDirection::right, {20, 20}}, {{20, 20}, ArrowDirection::up, {20, 20}},
    };
    for (const Case& c : cases) {
        DragGrid grid = c.start;
        grid.adjust(c.direction);
        EXPECT_EQ(grid, c.expected) << c.start.columns << "x" << c.start.rows << " " << int(c.direction);
    }
}
