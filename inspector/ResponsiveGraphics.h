#pragma once

#include "inspector/InspectorView.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace brevant {

// The link drawn by one edge control of the constraint graphic: a straight line with a
// bar at its start end when pinned, a spring when not.
struct SpringLink {
    bool pinned = false;
    // The path in `rect`, running along its vertical middle from x 0 to the rectangle's
    // width (measured from 0, not from the rectangle's left edge).
    QPainterPath path(const QRectF& rect) const;
};

// The drawn controls share their colours: accent is the palette's highlight, read when
// painting; secondary the inspector's secondary foreground.
namespace ResponsiveInk {
QColor accent(const QWidget* widget, double opacity = 1);
QColor secondary(const QWidget* widget, double opacity = 1);
} // namespace ResponsiveInk

// One edge control of the constraint graphic: a link turned by `angle` degrees about its
// centre so that its start end faces outwards. Shows `pinned` as its checked state; a
// click only reports (the graphic follows the document, not the click).
class ResponsivePin : public QAbstractButton {
    Q_OBJECT
public:
    ResponsivePin(const QString& edge, double angle, QWidget* parent = nullptr);
    void setState(bool pinned, bool scaled);
    const QString& edge() const { return m_edge; }
    double angle() const { return m_angle; }
    bool pinned() const { return m_pinned; }
    bool scaled() const { return m_scaled; }
    bool hovered() const { return m_hovered; }
    // Drawn in accent when pinned, scaled or hovered, else in faint secondary.
    QColor ink() const;
    double strokeWidth() const { return m_pinned ? 2.2 : 1.4; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void nextCheckState() override { }

private:
    QString m_edge;
    double m_angle = 0;
    bool m_pinned = false;
    bool m_scaled = false;
    bool m_hovered = false;
};

// The constraint graphic of a layer: four edge controls around a centre cell on a
// square of three cells. Reports "left", "right", "top", "bottom" or "center".
class ResponsiveSprings : public QWidget {
    Q_OBJECT
public:
    ResponsiveSprings(double unit, std::function<void(const QString&)> pin, QWidget* parent = nullptr);
    // The horizontal and vertical constraint values ("auto", "start", …).
    void setValues(const QString& x, const QString& y);
    const QString& x() const { return m_x; }
    const QString& y() const { return m_y; }
    double unit() const { return m_unit; }
    // In the order left, right, top, bottom.
    const QList<ResponsivePin*>& pins() const { return m_pins; }
    ResponsivePin* pin(const QString& edge) const;
    QAbstractButton* centre() const { return m_centre; }
    bool centred() const { return m_x == u"center" && m_y == u"center"; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_unit = 34;
    std::function<void(const QString&)> m_pin;
    QString m_x = QStringLiteral("auto");
    QString m_y = QStringLiteral("auto");
    bool m_synced = false;
    QList<ResponsivePin*> m_pins;
    QAbstractButton* m_centre = nullptr;
};

// The 3 × 3 alignment pad of a stack; cell i is column i mod 3 and row i div 3. Reports
// the clicked cell's horizontal and vertical position.
class StackAlignmentPad : public QWidget {
    Q_OBJECT
public:
    StackAlignmentPad(QStringList positions, double unit, std::function<void(const QString&, const QString&)> align,
                      QWidget* parent = nullptr);
    // `column`: the stack runs vertically (the selected cell's bars turn by 90 degrees).
    void setValues(const QString& horizontal, const QString& vertical, bool column);
    const QString& horizontal() const { return m_horizontal; }
    const QString& vertical() const { return m_vertical; }
    bool column() const { return m_column; }
    const QStringList& positions() const { return m_positions; }
    double unit() const { return m_unit; }
    bool selected(int cell) const;
    std::optional<int> hovered() const { return m_hovered; }
    // The pointer entered or left a cell; a leave clears only the cell it names, so a
    // late leave of the previous cell keeps the new one.
    void enterCell(int cell);
    void leaveCell(int cell);
    QAbstractButton* cell(int index) const { return m_cells.value(index); }
    // "Top left" … "Bottom right".
    static QString cellName(int cell);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList m_positions;
    double m_unit = 34;
    std::function<void(const QString&, const QString&)> m_align;
    QString m_horizontal = QStringLiteral("start");
    QString m_vertical = QStringLiteral("start");
    bool m_column = false;
    bool m_synced = false;
    std::optional<int> m_hovered;
    QList<QAbstractButton*> m_cells;
};

// The layout-mode picker of a container: a header with the current mode's title and a
// segment per mode (its symbol; its title as accessible name and tooltip).
class ResponsiveLayoutMode : public QWidget {
    Q_OBJECT
public:
    struct Mode {
        const char* value;
        const char* title;
        const char* symbol;
    };
    static const QList<Mode>& modes();
    // The title of the first mode whose value is `mode`, else "Free".
    static QString title(const QString& mode);

    explicit ResponsiveLayoutMode(InspectorBinding<QString> mode, QWidget* parent = nullptr);
    // Shows the bound mode.
    void refresh();
    QString shownTitle() const;
    // In picker order.
    const QList<QAbstractButton*>& segments() const { return m_segments; }

private:
    InspectorBinding<QString> m_mode;
    QLabel* m_title = nullptr;
    QList<QAbstractButton*> m_segments;
};

} // namespace brevant
