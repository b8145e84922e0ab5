#pragma once

#include "vector/Construction.h"

#include <QAbstractButton>
#include <QList>
#include <QPainterPath>
#include <QPointer>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace brevant {

class EditorModel;
class InspectorSection;

// The "Combine Shapes" section's operations and their small icons.
namespace CombineShapes {

// The four combining operations of the section.
using Operation = Construction;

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

// Whether a path operations panel is there for the section's panel button to open;
// registered by the panel's feature at start-up. Without one the button is not shown.
bool offersPanel();
void setOffersPanel(bool offers);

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

// One operation of the section: its icon over its title, tinted while its operation made
// the selected shape.
class CombineOperationButton : public QAbstractButton {
public:
    CombineOperationButton(const CombineShapes::Button& button, QWidget* parent = nullptr);
    CombineShapes::Operation operation() const { return m_operation; }
    void setSelected(bool selected);
    bool selected() const { return isChecked(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Only the selection decides the checked state, never a click.
    void nextCheckState() override { }

private:
    CombineShapes::Operation m_operation;
    BooleanIcon* m_icon = nullptr;
    QLabel* m_title = nullptr;
};

// The "Combine Shapes" section of the design inspector, shown while the selection can be
// combined: the four operations, the panel button and "Restore Sources" for a
// constructed shape. Every operation goes through the model's construct().
class CombineShapeControls : public QWidget {
public:
    explicit CombineShapeControls(EditorModel* model, QWidget* parent = nullptr);
    // Brings the section up to the model's selection; hides it when nothing combines.
    void refresh();

    const QList<CombineOperationButton*>& operationButtons() const { return m_operations; }
    QPushButton* panelButton() const { return m_panel; }
    QPushButton* restoreButton() const { return m_restore; }

private:
    QPointer<EditorModel> m_model;
    InspectorSection* m_section = nullptr;
    QList<CombineOperationButton*> m_operations;
    QWidget* m_actions = nullptr;
    QPushButton* m_panel = nullptr;
    QPushButton* m_restore = nullptr;
};

} // namespace brevant
