#pragma once
// The brush size and opacity (or smudge strength) rails beside the canvas toolbar: capsules
// that fill with the value, dragged along to change it, clicked to type a value. Their look,
// full sliders or compact circles, is one choice for the whole application.
#include "brushes/BrushDynamicsControls.h"
#include "brushes/BrushRail.h"
#include "canvas/CanvasToolbarEdge.h"
#include "canvas/ToolbarCommand.h"

#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class QVariantAnimation;

namespace brevant {

class CanvasControlRegion;
class EditorModel;

enum class BrushControlStyle { sliders, circles };

namespace BrushControlStyles {
inline constexpr std::array<BrushControlStyle, 2> allCases{BrushControlStyle::sliders, BrushControlStyle::circles};
QString rawValue(BrushControlStyle style);
// Unknown text is sliders.
BrushControlStyle fromRawValue(const QString& raw);
QString title(BrushControlStyle style);
QString symbol(BrushControlStyle style);
// The stored choice ("BrevantBrushControlStyle").
BrushControlStyle current();
} // namespace BrushControlStyles

// The "Brush Controls" choice for the brush settings menus; it writes the stored style and
// follows it when it changes elsewhere (the canvas strip's position menu).
class BrushStylePicker : public QWidget {
    Q_OBJECT
public:
    explicit BrushStylePicker(QWidget* parent = nullptr);
    QComboBox* box() const { return m_box; }

private:
    void follow();
    QComboBox* m_box;
};

// A number the rail edits, as its owner holds it.
struct ValueBinding {
    std::function<double()> get;
    std::function<void(double)> set;
};

// One rail; made only by ToolbarBrushControls.
class BrushRailSlider : public QWidget {
    Q_OBJECT
public:
    BrushRailSlider(BrushRail::Kind kind, bool usesBrush, ValueBinding value, QWidget* parent = nullptr);
    ~BrushRailSlider() override;

    BrushRail::Kind kind() const { return m_kind; }
    QString title() const;
    double value() const { return m_value.get(); }
    double level() const;
    // Moves the level by `steps` accessibility steps and writes the value.
    void step(int steps);
    void setValue(double value);

    bool compact() const { return m_compact; }
    void setCompact(bool compact);
    CanvasToolbarEdge edge() const { return m_edge; }
    void setEdge(CanvasToolbarEdge edge);
    void setColor(const QColor& color);
    void setAdjusting(std::function<void(bool)> adjusting) { m_adjusting = std::move(adjusting); }
    // The drag runs up and down: circles, or a rail at the left or right edge.
    bool upDown() const;
    // Re-reads the value for the number and the help text.
    void refresh();

    // The value entry popover while open, and the drag preview while shown.
    QFrame* entryPopover() const { return m_entry; }
    QLineEdit* entryField() const { return m_field; }
    QPushButton* applyButton() const { return m_apply; }
    QWidget* dragPreview() const;
    bool pressed() const { return m_last.has_value(); }
    bool moved() const { return m_moved; }
    // Ends a press without applying it further, as when the gesture is cancelled.
    void cancelPress();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPainterPath shape() const;
    void openEntry();
    void applyEntry();
    void closeEntry();
    void showPreview(bool shown);
    void placePreview();

    BrushRail::Kind m_kind;
    bool m_usesBrush;
    ValueBinding m_value;
    bool m_compact = false;
    CanvasToolbarEdge m_edge = CanvasToolbarEdge::bottom;
    QColor m_color;
    std::function<void(bool)> m_adjusting;
    QPointF m_start;
    std::optional<QPointF> m_last;
    bool m_moved = false;
    QPointer<QFrame> m_entry;
    QLineEdit* m_field = nullptr;
    QPushButton* m_apply = nullptr;
    QPointer<QWidget> m_preview;
    // The icon, drawn once per tint rather than on every repaint.
    QPixmap m_icon;
    QColor m_iconTint;
    // The capsule's plate, level fill and border, drawn once per size, ratio and colours.
    struct Layers {
        QSize size;
        qreal ratio = 0;
        QColor plateColour, accentColour, edgeColour;
        QPixmap plate, accent, edge;
    } m_layers;
};

// The size rail (for tools that paint with the brush) and the opacity or smudge strength
// rail, with a control region behind them so that the canvas leaves the pointer over them
// to the rails.
class ToolbarBrushControls : public QWidget {
    Q_OBJECT
public:
    ToolbarBrushControls(EditorModel* model, BrushBinding brush, std::optional<ValueBinding> strength, PaintTool tool,
                         CanvasToolbarEdge edge, QWidget* parent = nullptr);
    ~ToolbarBrushControls() override;

    BrushControlStyle style() const { return m_style; }
    CanvasToolbarEdge edge() const { return m_edge; }
    void setEdge(CanvasToolbarEdge edge);
    // None for a tool that does not paint with the brush.
    BrushRailSlider* sizeRail() const { return m_size; }
    // The opacity rail, or the smudge strength rail when a strength is bound.
    BrushRailSlider* amountRail() const { return m_amount; }
    CanvasControlRegion* region() const { return m_region; }

    // A press on a rail started (true) or ended.
    void adjusting(bool active);
    // Shows the brush as the binding gives it now; the owner calls it after changing it.
    void refresh();

private:
    void applyStyle();
    void relayout();

    QPointer<EditorModel> m_model;
    BrushBinding m_brush;
    std::optional<ValueBinding> m_strength;
    PaintTool m_tool;
    CanvasToolbarEdge m_edge;
    BrushControlStyle m_style;
    ToolStack* m_stack = nullptr;
    BrushRailSlider* m_size = nullptr;
    BrushRailSlider* m_amount = nullptr;
    CanvasControlRegion* m_region = nullptr;
};

} // namespace brevant
