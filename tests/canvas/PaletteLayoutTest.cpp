/*
 * Checks how the canvas toolbar's strips are measured and placed, and how toolbar edges mirror in
 * right-to-left layouts. A layout holds the main strip's edge, the second strip's edge and a flag
 * for the AI panel; it learns item sizes only through a Measure callback, which natural supplies
 * from a fixed list. Placing handles the main strip first and fits the second item into what is
 * left, 10 points away. The tests therefore compare whole frames, and the proposals that led to
 * them.
 */
#include "canvas/PaletteLayout.h"

#include <gtest/gtest.h>

using namespace brevant;

namespace {

using Edge = CanvasToolbarEdge;

// Items of a natural size that take at most the length they are proposed.
PaletteLayout::Measure natural(QList<QSizeF> sizes)
{
    // The sizes are captured by value, because the callback is used after the argument is gone. A
    // side without a proposal keeps its natural length.
    return [sizes](int index, std::optional<double> width, std::optional<double> height) {
        QSizeF size = sizes.at(index);
        if (width)
            size.setWidth(std::min(size.width(), *width));
        if (height)
            size.setHeight(std::min(size.height(), *height));
        return size;
    };
}

} // namespace

TEST(PaletteLayout, Measuring)
{
    const auto measure = natural({QSizeF(600, 52), QSizeF(300, 48)});
    // On the bottom edge heights add up with the gap, 52 + 10 + 48 = 110, and the wider strip sets
    // the width. On the left edge widths add up instead, 600 + 10 + 300 = 910. A finite proposal
    // replaces the computed length on its side only.
    const struct {
        const char* name;
        Edge main;
        std::optional<double> width, height;
        int count;
        QSizeF expected;
    } rows[] = {
        {"a full proposal is the answer", Edge::bottom, 900, 700, 2, QSizeF(900, 700)},
        {"stacked down the bottom edge", Edge::bottom, std::nullopt, std::nullopt, 2, QSizeF(600, 110)},
        {"side by side on the left edge", Edge::left, std::nullopt, std::nullopt, 2, QSizeF(910, 52)},
        {"one strip has no gap", Edge::top, std::nullopt, std::nullopt, 1, QSizeF(600, 52)},
        {"no strips", Edge::right, std::nullopt, std::nullopt, 0, QSizeF(0, 0)},
        {"a given width replaces the computed one", Edge::bottom, 1000, std::nullopt, 2, QSizeF(1000, 110)},
        {"an infinite width is unspecified", Edge::bottom, qInf(), 200, 2, QSizeF(600, 200)},
    };
    for (const auto& row : rows) {
        const PaletteLayout layout{row.main, row.main, false};
        EXPECT_EQ(layout.sizeThatFits(row.width, row.height, row.count, measure), row.expected) << row.name;
    }
}

TEST(PaletteLayout, Placing)
{
    const QRectF bounds(0, 0, 1000, 800);
    // Worked for the first row: the main strip is centred at (1000 - 600) / 2 = 200 with its top
    // at 800 - 52 = 748, and the second ends 10 above it, at 748 - 10 - 48 = 690. In the last row
    // the left strip leaves x from 210 to 1000, so the second strip is cut to 790 wide; centred it
    // would start at 105, and it is moved to 210.
    const struct {
        const char* name;
        PaletteLayout layout;
        QRectF bounds;
        QList<QSizeF> sizes;
        QList<QRectF> frames;
    } rows[] = {
        {"both strips on the bottom, the main one nearest the edge",
         {Edge::bottom, Edge::bottom, false},
         bounds,
         {QSizeF(600, 52), QSizeF(300, 48)},
         {QRectF(200, 748, 600, 52), QRectF(350, 690, 300, 48)}},
        {"the settings strip on the right above a bottom strip",
         {Edge::bottom, Edge::right, false},
         bounds,
         {QSizeF(600, 52), QSizeF(52, 300)},
         {QRectF(200, 748, 600, 52), QRectF(948, 250, 52, 300)}},
        {"the AI panel at the top of what the strips leave",
         {Edge::bottom, Edge::bottom, true},
         bounds,
         {QSizeF(600, 52), QSizeF(500, 200)},
         {QRectF(200, 748, 600, 52), QRectF(250, 0, 500, 200)}},
        {"the AI panel opposite a right strip",
         {Edge::right, Edge::right, true},
         bounds,
         {QSizeF(52, 400), QSizeF(500, 200)},
         {QRectF(948, 200, 52, 400), QRectF(0, 300, 500, 200)}},
        {"a strip wider than 860 is proposed 860",
         {Edge::top, Edge::top, false},
         bounds,
         {QSizeF(1200, 52)},
         {QRectF(70, 0, 860, 52)}},
        {"on a narrow canvas the proposal is the free width",
         {Edge::top, Edge::top, false},
         QRectF(0, 0, 700, 500),
         {QSizeF(1200, 52)},
         {QRectF(0, 0, 700, 52)}},
        {"centred on the whole bounds, pushed back inside the free rectangle",
         {Edge::left, Edge::bottom, false},
         bounds,
         {QSizeF(200, 400), QSizeF(900, 48)},
         {QRectF(0, 200, 200, 400), QRectF(210, 752, 790, 48)}},
    };
    for (const auto& row : rows) {
        const QList<PaletteLayout::Placement> placed =
            row.layout.place(row.bounds, int(row.sizes.size()), natural(row.sizes));
        // The counts must agree before the loop reads both lists by the same index.
        ASSERT_EQ(placed.size(), row.frames.size()) << row.name;
        for (qsizetype i = 0; i < placed.size(); ++i)
            EXPECT_EQ(placed.at(i).frame, row.frames.at(i)) << row.name << " item " << i;
    }
    EXPECT_TRUE(PaletteLayout{}.place(bounds, 0, natural({})).isEmpty());
}

TEST(PaletteLayout, ProposalsRunAlongTheStrip)
{
    const PaletteLayout layout{Edge::bottom, Edge::left, false};
    const auto placed = layout.place(QRectF(0, 0, 1000, 800), 2, natural({QSizeF(600, 52), QSizeF(52, 300)}));
    ASSERT_EQ(placed.size(), 2);
    // A strip on the bottom edge is given a width only, capped at 860 though 1000 is free; its
    // height stays its own.
    EXPECT_EQ(placed.at(0).proposedWidth, 860.0);
    EXPECT_FALSE(placed.at(0).proposedHeight);
    // 800 less the main strip's 52 and the gap of 10. A strip on a side edge is given a height
    // only.
    EXPECT_EQ(placed.at(1).proposedHeight, 738.0) << "the height left above the main strip";
    EXPECT_FALSE(placed.at(1).proposedWidth);
}

TEST(ToolbarEdges, RightToLeftMirrorsLeftAndRight)
{
    using namespace ToolbarEdges;
    EXPECT_EQ(placement(Edge::left, Qt::RightToLeft), Edge::right);
    EXPECT_EQ(placement(Edge::right, Qt::RightToLeft), Edge::left);
    // Top and bottom are the same in either reading direction.
    EXPECT_EQ(placement(Edge::bottom, Qt::RightToLeft), Edge::bottom);
    EXPECT_EQ(placement(Edge::top, Qt::RightToLeft), Edge::top);
    EXPECT_EQ(placement(Edge::left, Qt::LeftToRight), Edge::left);
    EXPECT_EQ(symbol(Edge::left), QStringLiteral("rectangle.leftthird.inset.filled"));
    EXPECT_EQ(title(Edge::bottom), QStringLiteral("Bottom"));
    EXPECT_TRUE(vertical(Edge::right));
    EXPECT_FALSE(vertical(Edge::top));
}
