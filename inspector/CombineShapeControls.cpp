#include "inspector/CombineShapeControls.h"

#include "vector/PathBoolean.h"

#include <QPainter>

namespace brevant {
namespace CombineShapes {

const QList<Button>& buttons()
{
    static const QList<Button> list{
        {Operation::unite, QStringLiteral("Union"), QStringLiteral("Combine all selected shapes")},
        {Operation::subtract, QStringLiteral("Subtract"), QStringLiteral("Cut the front shapes out of the back shape")},
        {Operation::intersection, QStringLiteral("Intersect"),
         QStringLiteral("Keep only the area shared by all shapes")},
        {Operation::exclude, QStringLiteral("Exclude"),
         QStringLiteral("Remove areas covered by an even number of shapes")},
    };
    return list;
}

bool startsShapeBuilder(qsizetype constructionShapes) { return constructionShapes < builderLimit; }

QString panelButtonTitle(qsizetype constructionShapes)
{
    return startsShapeBuilder(constructionShapes) ? QStringLiteral("Shape Builder…") : QStringLiteral("Edit Shapes…");
}

QPainterPath iconSquare(bool front)
{
    QPainterPath square;
    square.addRect(front ? QRectF(7.5, 7.5, 13, 13) : QRectF(1.5, 1.5, 13, 13));
    return square;
}

QPainterPath iconRegion(Operation operation)
{
    const QPainterPath a = iconSquare(false);
    const QPainterPath b = iconSquare(true);
    switch (operation) {
    case Operation::unite: return PathBoolean::united(a, true, b, true);
    case Operation::subtract: return PathBoolean::subtracted(a, true, b, true);
    case Operation::intersection: return PathBoolean::intersected(a, true, b, true);
    case Operation::exclude: return PathBoolean::excluded(a, true, b, true);
    }
    return {};
}

} // namespace CombineShapes

BooleanIcon::BooleanIcon(CombineShapes::Operation operation, QWidget* parent) : QWidget(parent), m_operation(operation)
{
    setFixedSize(22, 22);
    setAttribute(Qt::WA_TranslucentBackground);
}

void BooleanIcon::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void BooleanIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor outline = palette().color(QPalette::WindowText);
    outline.setAlphaF(0.42f);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(CombineShapes::iconSquare(false));
    painter.drawPath(CombineShapes::iconSquare(true));
    const QPainterPath region = CombineShapes::iconRegion(m_operation);
    painter.fillPath(region, palette().color(m_selected ? QPalette::Highlight : QPalette::WindowText));
}

} // namespace brevant
