#pragma once

#include <QList>
#include <QPainterPath>
#include <QString>
#include <QWidget>

namespace brevant {

// The "Combine Shapes" section's operations and their small icons.
namespace CombineShapes {

enum class Operation { unite, subtract, intersection, exclude };

struct Button {
    Operation operation;
    QString title; // as the button shows it
    QString hint; // tooltip and accessibility hint
};
// Union, subtract, intersect, exclude: the section's order.
const QList<Button>& buttons();

// The shape construction panel opens in its Shape Builder mode below this many shapes.
inline constexpr qsizetype builderLimit = 6;
bool startsShapeBuilder(qsizetype constructionShapes);
QString panelButtonTitle(qsizetype constructionShapes);

// The two overlapping squares of the icon, 22 by 22 units, and the region the
// operation leaves of them (through the vector library's path booleans).
QPainterPath iconSquare(bool front);
QPainterPath iconRegion(Operation operation);

} // namespace CombineShapes

// Draws one operation's icon: the result filled in the foreground colour over both
// squares' faint outlines.
class BooleanIcon : public QWidget {
public:
    explicit BooleanIcon(CombineShapes::Operation operation, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {22, 22}; }
    // The accent colour while the button's operation made the selected shape.
    void setSelected(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CombineShapes::Operation m_operation;
    bool m_selected = false;
};

} // namespace brevant
