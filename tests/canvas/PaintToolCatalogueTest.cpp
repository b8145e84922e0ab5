/*
 * Pins down the table of paint tools: their order, titles, symbols and traits, the two tool lists
 * built from them, and the pointer drawn for moving. The table kTools holds the expected rows, and
 * the first test walks it in step with PaintTools::allCases, so a tool added, dropped or moved
 * shows up there. The title is both what a tool is called and the key that finds it again, which
 * is why lookups must match to the letter.
 */
#include "canvas/ToolbarCommand.h"

#include <gtest/gtest.h>

#include <QPolygonF>

using namespace brevant;

namespace {

struct ToolRow {
    PaintTool tool;
    // The title, which has to lead back to the same tool through fromRawValue.
    const char* raw;
    const char* symbol;
    bool brush;
    // Not the same as brush: the straight line uses the brush but is no stroke.
    bool stroke;
    bool opacity;
    bool selects;
};

// The catalogue in case order.
const ToolRow kTools[] = {
    {PaintTool::paint, "Brush", "paintbrush.pointed", true, true, true, false},
    {PaintTool::smudge, "Smudge", "hand.draw", true, true, true, false},
    {PaintTool::erase, "Eraser", "eraser", true, true, true, false},
    {PaintTool::line, "Straight Line", "line.diagonal", true, false, true, false},
    {PaintTool::lasso, "Lasso", "lasso", false, false, false, true},
    {PaintTool::rectangle, "Rectangle Selection", "rectangle.dashed", false, false, false, true},
    {PaintTool::ellipse, "Ellipse Selection", "circle.dashed", false, false, false, true},
    {PaintTool::wand, "Automatic Selection", "wand.and.stars", false, false, false, true},
    {PaintTool::move, "Move Selection", "arrow.up.and.down.and.arrow.left.and.right", false, false, false, false},
    {PaintTool::sample, "Eyedropper", "eyedropper", false, false, false, false},
    {PaintTool::bucket, "Flood Fill", "paintbrush.fill", false, false, true, false},
    {PaintTool::gradient, "Gradient", "circle.lefthalf.filled", false, false, true, false},
};

} // namespace

TEST(PaintToolCatalogue, EveryToolInCaseOrderWithItsTraits)
{
    // Equal sizes are required before the loop uses one index for both tables.
    ASSERT_EQ(std::size(kTools), PaintTools::allCases.size());
    for (std::size_t i = 0; i < std::size(kTools); ++i) {
        const ToolRow& row = kTools[i];
        // Adds the tool's title to each failure in this round, since the checks below do not name
        // it.
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(PaintTools::allCases[i], row.tool);
        EXPECT_EQ(PaintTools::rawValue(row.tool), QLatin1StringView(row.raw));
        EXPECT_EQ(PaintTools::fromRawValue(QString::fromLatin1(row.raw)), row.tool);
        EXPECT_EQ(PaintTools::symbol(row.tool), QLatin1StringView(row.symbol));
        EXPECT_EQ(PaintTools::usesBrush(row.tool), row.brush);
        EXPECT_EQ(PaintTools::stroke(row.tool), row.stroke);
        EXPECT_EQ(PaintTools::usesOpacity(row.tool), row.opacity);
        EXPECT_EQ(PaintTools::selects(row.tool), row.selects);
    }
}

TEST(PaintToolCatalogue, TitlesMatchExactly)
{
    // Case, outer spaces and doubled inner spaces all count, and the empty text finds no tool.
    for (const char* miss : {"brush", "Brush ", " Brush", "BRUSH", "", "Straight line", "Flood  Fill"})
        EXPECT_EQ(PaintTools::fromRawValue(QString::fromLatin1(miss)), std::nullopt) << miss;
}

TEST(PaintToolCatalogue, SelectionAndColourLists)
{
    // Arrays compare element by element, so the order of the tools is checked along with the
    // choice.
    EXPECT_EQ(PaintTools::selectionTools,
              (std::array{PaintTool::lasso, PaintTool::rectangle, PaintTool::ellipse, PaintTool::wand}));
    EXPECT_EQ(PaintTools::colourTools,
              (std::array{PaintTool::sample, PaintTool::bucket, PaintTool::gradient, PaintTool::line}));
}

TEST(PaintToolCatalogue, MovePointerIsTheClosedFourWayArrow)
{
    // The first point comes again at the end because the outline is closed.
    const QPolygonF expected({{0, -11}, {4, -6},  {1, -6},  {1, -1},  {6, -1},  {6, -4},  {11, 0}, {6, 4},  {6, 1},
                              {1, 1},   {1, 6},   {4, 6},   {0, 11},  {-4, 6},  {-1, 6},  {-1, 1}, {-6, 1}, {-6, 4},
                              {-11, 0}, {-6, -4}, {-6, -1}, {-1, -1}, {-1, -6}, {-4, -6}, {0, -11}});
    const QPainterPath& pointer = PaintTools::movePointer();
    // The same address twice shows that callers share one path.
    EXPECT_EQ(&pointer, &PaintTools::movePointer()); // built once
    const QList<QPolygonF> outlines = pointer.toSubpathPolygons();
    ASSERT_EQ(outlines.size(), 1);
    EXPECT_EQ(outlines.front(), expected);
    EXPECT_EQ(pointer.boundingRect(), QRectF(-11, -11, 22, 22));
    // The shaft crossing is filled, the corners between the arms are not.
    EXPECT_TRUE(pointer.contains(QPointF(0, 0)));
    // Inside the right arrowhead, which narrows from 4 either side at x = 6 to a point at 11; at x
    // = 9 it still reaches 1.6 up and down.
    EXPECT_TRUE(pointer.contains(QPointF(9, 0)));
    EXPECT_FALSE(pointer.contains(QPointF(5, 5)));
    EXPECT_FALSE(pointer.contains(QPointF(-3, -3)));
}
