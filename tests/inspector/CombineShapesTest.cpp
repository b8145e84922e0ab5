#include "inspector/CombineShapeControls.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace brevant;
using Operation = CombineShapes::Operation;

namespace {

// Whether the icon paints solid foreground at a point of its 22 by 22 units.
bool filledAt(const QImage& image, double x, double y) { return qAlpha(image.pixel(int(x * 4), int(y * 4))) > 200; }

QImage icon(Operation operation)
{
    BooleanIcon widget(operation);
    QImage image(88, 88, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(4);
    widget.render(&image, {}, {}, QWidget::RenderFlags());
    return image;
}

} // namespace

TEST(CombineShapes, ButtonsTitlesAndPanel)
{
    QStringList titles;
    for (const CombineShapes::Button& button : CombineShapes::buttons())
        titles.append(button.title);
    EXPECT_EQ(titles, QStringList({QStringLiteral("Union"), QStringLiteral("Subtract"), QStringLiteral("Intersect"),
                                   QStringLiteral("Exclude")}));
    EXPECT_EQ(CombineShapes::panelButtonTitle(2), QStringLiteral("Shape Builder…"));
    EXPECT_EQ(CombineShapes::panelButtonTitle(6), QStringLiteral("Edit Shapes…"));
    EXPECT_FALSE(CombineShapes::startsShapeBuilder(6));
}

TEST(CombineShapes, IconsFillTheOperationsRegion)
{
    // Points only in the back square, in the overlap, only in the front square, outside both.
    const QPointF back(4, 4), overlap(11, 11), front(18, 18), outside(18, 4);
    const struct {
        Operation operation;
        bool back, overlap, front;
    } cases[] = {
        {Operation::unite, true, true, true},
        {Operation::intersection, false, true, false},
        {Operation::subtract, true, false, false},
        {Operation::exclude, true, false, true},
    };
    for (const auto& c : cases) {
        const QImage image = icon(c.operation);
        EXPECT_EQ(filledAt(image, back.x(), back.y()), c.back) << int(c.operation);
        EXPECT_EQ(filledAt(image, overlap.x(), overlap.y()), c.overlap) << int(c.operation);
        EXPECT_EQ(filledAt(image, front.x(), front.y()), c.front) << int(c.operation);
        EXPECT_EQ(qAlpha(image.pixel(int(outside.x() * 4), int(outside.y() * 4))), 0) << int(c.operation);
        // Both outlines are always drawn, faintly.
        const int edge = qAlpha(image.pixel(int(20.5 * 4), int(14 * 4)));
        EXPECT_GT(edge, 0);
        EXPECT_LT(edge, 200);
    }
    EXPECT_NEAR(CombineShapes::iconRegion(Operation::intersection).boundingRect().width(), 7, 1e-9);
}
