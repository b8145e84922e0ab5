/*
 * Paints and wires the clickable graphics that show a layer's constraints, a stack's alignment and
 * a container's layout mode. Values come in through setValues() or a bound getter, and a click
 * only calls the given callback or setter. The painted cells never toggle themselves and the mode
 * segments are reset after a click, so the display follows the supplied value and not the press.
 * Cells read their parent's state while painting, so a parent stores new values first and then has
 * its cells repaint.
 */
#include "inspector/ResponsiveGraphics.h"

#include "core/Icons.h"
#include "inspector/InspectorEnvironment.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace brevant {

namespace {

// Multiplies the colour's own alpha instead of replacing it, so a colour that is already
// translucent becomes fainter still: alpha 0.5 with opacity 0.5 gives 0.25.
QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

// The square's background and its 1-wide inner border.
void paintWell(QPainter& painter, const QWidget* widget, const QRectF& box)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(ResponsiveInk::secondary(widget, 0.045));
    painter.drawRoundedRect(box, 9, 9);
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the half-pixel inset keeps the 1-wide line wholly inside
    // the box. The radius shrinks by the same half, from 9 to 8.5, to stay parallel to the fill.
    painter.setPen(QPen(ResponsiveInk::secondary(widget, 0.35), 1));
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8.5, 8.5);
}

// The centre cell of the constraint graphic: its bars show which axes keep the centre.
class CentreCell : public QAbstractButton {
public:
    CentreCell(ResponsiveSprings* springs, double unit) : QAbstractButton(springs), m_springs(springs)
    {
        setCheckable(true);
        // Rounded in the same way as the side in ResponsiveSprings, so that this cell exactly
        // fills the middle of the grid; a unit of 33.6 gives 34 in both places.
        setFixedSize(int(std::lround(unit)), int(std::lround(unit)));
        setAccessibleName(QStringLiteral("Centre on both axes"));
        setCursor(Qt::PointingHandCursor);
    }
    // Reads the axis values from the graphic, which must therefore have stored them already. The
    // repaint is needed even when the checked state stays the same, since one axis alone can gain
    // or lose its bar.
    void sync()
    {
        const bool centred = m_springs->centred();
        setChecked(centred);
        setToolTip(centred ? QStringLiteral("Return both axes to Auto")
                           : QStringLiteral("Keep the centre offset on both axes"));
        update();
    }

protected:
    // Left empty so that a click cannot flip the checked state; sync() sets it from the graphic's
    // values instead.
    void nextCheckState() override { }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double unit = m_springs->unit();
        const QRectF box(4, 4, unit - 8, unit - 8);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ResponsiveInk::accent(this, m_springs->centred() ? 0.22 : 0.1));
        painter.drawRoundedRect(box, 5, 5);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(ResponsiveInk::accent(this), 1.5));
        painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 4.25, 4.25);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ResponsiveInk::accent(this));
        const QPointF middle(unit / 2, unit / 2);
        // The axes are tested separately: horizontal centring draws the upright bar, vertical
        // centring the level one, and both together form a cross. With a unit of 34 each bar is 24
        // long.
        if (m_springs->x() == u"center")
            painter.drawRect(QRectF(middle.x() - 0.75, 5, 1.5, unit - 10));
        if (m_springs->y() == u"center")
            painter.drawRect(QRectF(5, middle.y() - 0.75, unit - 10, 1.5));
        painter.drawEllipse(middle, 2.5, 2.5);
    }

private:
    ResponsiveSprings* m_springs;
};

// One cell of the alignment pad; hover is kept by the pad.
class PadCell : public QAbstractButton {
public:
    PadCell(StackAlignmentPad* pad, int index) : QAbstractButton(pad), m_pad(pad), m_index(index)
    {
        setCheckable(true);
        // The pad is still inside its own constructor here, but its unit is already set by the
        // initialiser list.
        const int side = int(std::lround(pad->unit()));
        setFixedSize(side, side);
        const QString name = StackAlignmentPad::cellName(index);
        setAccessibleName(name);
        setToolTip(name);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // A click leaves the checked state alone; StackAlignmentPad::setValues() decides which cell is
    // checked.
    void nextCheckState() override { }
    void enterEvent(QEnterEvent* event) override
    {
        m_pad->enterCell(m_index);
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override
    {
        m_pad->leaveCell(m_index);
        QAbstractButton::leaveEvent(event);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool selected = m_pad->selected(m_index);
        // Hovering lights the bars as a preview, while the tinted box below is kept for the
        // selected cell.
        const bool lit = selected || m_pad->hovered() == m_index;
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        if (selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(ResponsiveInk::accent(this, 0.12));
            painter.drawRoundedRect(box, 6, 6);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(lit ? ResponsiveInk::accent(this) : ResponsiveInk::secondary(this, 0.55));
        const QPointF middle = QRectF(rect()).center();
        if (!lit) {
            painter.drawEllipse(middle, 2, 2);
            return;
        }
        // Three capsules side by side, turned for a column so they stack vertically.
        painter.translate(middle);
        if (m_pad->column())
            painter.rotate(90);
        const double heights[] = {10, 16, 12};
        // Three bars 3 wide with two gaps of 2 make 13, so the bars start at -6.5, -1.5 and 3.5
        // and end at 6.5, centred on the translated origin.
        const double width = 3 * 3 + 2 * 2;
        double x = -width / 2;
        for (const double height : heights) {
            painter.drawRoundedRect(QRectF(x, -height / 2, 3, height), 1.5, 1.5);
            x += 3 + 2;
        }
    }

private:
    StackAlignmentPad* m_pad;
    int m_index;
};

} // namespace

// Spring link ------------------------------------------------------------------------------

QPainterPath SpringLink::path(const QRectF& rect) const
{
    const double w = rect.width();
    const double m = rect.center().y();
    QPainterPath path(QPointF(0, m));
    // The end bar is a separate stroke, 10 high, and stands at x 1 rather than 0 so that the
    // widget's edge does not cut its thickness in half.
    if (pinned) {
        path.lineTo(w, m);
        path.moveTo(1, m - 5);
        path.lineTo(1, m + 5);
        return path;
    }
    // Each pair is a fraction of the width and a fixed offset from the middle line. At a width of
    // 34 the zigzag runs from x 6.8 to 27.2; a wider rectangle stretches the spring without making
    // it taller.
    const double spring[][2] = {{0.2, 0}, {0.32, -3}, {0.44, 3}, {0.56, -3}, {0.68, 3}, {0.8, 0}};
    for (const auto& point : spring)
        path.lineTo(point[0] * w, m + point[1]);
    path.lineTo(w, m);
    return path;
}

QColor ResponsiveInk::accent(const QWidget* widget, double opacity)
{
    return withOpacity(widget->palette().color(QPalette::Highlight), opacity);
}

QColor ResponsiveInk::secondary(const QWidget* widget, double opacity)
{
    return withOpacity(InspectorEnvironment::secondary(widget), opacity);
}

// Pin ---------------------------------------------------------------------------------------

ResponsivePin::ResponsivePin(const QString& edge, double angle, QWidget* parent)
    : QAbstractButton(parent), m_edge(edge), m_angle(angle)
{
    setCheckable(true);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Pin ") + edge);
    // Gives the pin its first tooltip, such as "Pin left edge", which the members' initial values
    // alone would not do.
    setState(false, false);
}

// The tooltip names the opposite of the current state: a pinned left edge reads "Release left
// edge". The scaled flag affects the colour but not the shape, so an edge that is scaled and not
// pinned is still drawn as a spring.
void ResponsivePin::setState(bool pinned, bool scaled)
{
    m_pinned = pinned;
    m_scaled = scaled;
    setChecked(pinned);
    setToolTip((pinned ? QStringLiteral("Release ") : QStringLiteral("Pin ")) + m_edge + QStringLiteral(" edge"));
    update();
}

QColor ResponsivePin::ink() const
{
    return m_pinned || m_scaled || m_hovered ? ResponsiveInk::accent(this) : ResponsiveInk::secondary(this, 0.65);
}

void ResponsivePin::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    if (m_hovered) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ResponsiveInk::accent(this, 0.1));
        painter.drawRoundedRect(box, 6, 6);
    }
    // Turns the drawing about the cell's centre and moves the origin back to the corner, so the
    // path can be built as if it ran from left to right. Positive angles turn clockwise: 90 takes
    // the start end from the left to the top, -90 to the bottom. The turned path fits because the
    // cell is square.
    painter.translate(box.center());
    painter.rotate(m_angle);
    painter.translate(-box.width() / 2, -box.height() / 2);
    QPen pen(ink(), strokeWidth(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    // The hover box may have left a brush set, which would fill the zigzag as if it were a closed
    // shape.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(SpringLink{m_pinned}.path(QRectF(QPointF(0, 0), box.size())));
}

void ResponsivePin::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ResponsivePin::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// Constraint graphic ------------------------------------------------------------------------

ResponsiveSprings::ResponsiveSprings(double unit, std::function<void(const QString&)> pin, QWidget* parent)
    : QWidget(parent), m_unit(unit), m_pin(std::move(pin))
{
    setAccessibleName(QStringLiteral("Constraints"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // One rounded side is used for all nine cells of the grid, so they meet on whole pixels.
    // sizeHint() also rounds before it triples: a unit of 34.4 gives 3 * 34 = 102, not 103.
    const int side = int(std::lround(unit));
    // Each entry holds the edge, the angle that turns the link's start outwards, and the column
    // and row of its cell. The order matters because setValues() addresses the pins by index: 0
    // left, 1 right, 2 top, 3 bottom.
    const struct {
        const char* edge;
        double angle;
        int column;
        int row;
    } edges[] = {{"left", 0, 0, 1}, {"right", 180, 2, 1}, {"top", 90, 1, 0}, {"bottom", -90, 1, 2}};
    for (const auto& e : edges) {
        auto* pinControl = new ResponsivePin(QString::fromLatin1(e.edge), e.angle, this);
        pinControl->setGeometry(e.column * side, e.row * side, side, side);
        const QString edge = pinControl->edge();
        connect(pinControl, &QAbstractButton::clicked, this, [this, edge] {
            if (m_pin)
                m_pin(edge);
        });
        m_pins.append(pinControl);
    }
    auto* centre = new CentreCell(this, unit);
    centre->move(side, side);
    connect(centre, &QAbstractButton::clicked, this, [this] {
        if (m_pin)
            m_pin(QStringLiteral("center"));
    });
    // Must be assigned before the setValues() call below, which dereferences it.
    m_centre = centre;
    setFixedSize(sizeHint());
    // Hands the starting values back in so that the pins and the centre take their state from
    // them. m_synced is still false, which lets this call past the equality check.
    setValues(m_x, m_y);
}

QSize ResponsiveSprings::sizeHint() const
{
    const int side = 3 * int(std::lround(m_unit));
    return {side, side};
}

// Gives nullptr for a name that is not one of the four edges, including "center", which the centre
// cell reports but no pin carries.
ResponsivePin* ResponsiveSprings::pin(const QString& edge) const
{
    for (ResponsivePin* p : m_pins)
        if (p->edge() == edge)
            return p;
    return nullptr;
}

void ResponsiveSprings::setValues(const QString& x, const QString& y)
{
    if (x == m_x && y == m_y && m_synced)
        return;
    m_synced = true;
    m_x = x;
    m_y = y;
    // "start" pins the near edge (left or top), "end" the far one and "stretch" both, while "auto"
    // and "center" pin neither. With x "stretch" and y "end", the left, right and bottom pins are
    // set and the top stays a spring. "scale" also pins nothing, but marks both pins of its axis
    // as scaled.
    const auto pinnedAt = [](const QString& value, bool near) {
        return value == u"stretch" || value == (near ? u"start" : u"end");
    };
    m_pins[0]->setState(pinnedAt(x, true), x == u"scale");
    m_pins[1]->setState(pinnedAt(x, false), x == u"scale");
    m_pins[2]->setState(pinnedAt(y, true), y == u"scale");
    m_pins[3]->setState(pinnedAt(y, false), y == u"scale");
    // The cast holds because the constructor stores a CentreCell in m_centre and no method here
    // replaces it.
    static_cast<CentreCell*>(m_centre)->sync();
}

void ResponsiveSprings::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The parent paints before its children, so the well lies beneath the pins and the centre
    // cell.
    paintWell(painter, this, QRectF(rect()));
}

// Alignment pad -----------------------------------------------------------------------------

StackAlignmentPad::StackAlignmentPad(QStringList positions, double unit,
                                     std::function<void(const QString&, const QString&)> align, QWidget* parent)
    : QWidget(parent), m_positions(std::move(positions)), m_unit(unit), m_align(std::move(align))
{
    setAccessibleName(QStringLiteral("Stack alignment"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMouseTracking(true);
    const int side = int(std::lround(unit));
    // Cells are numbered row by row from the top left. A click on cell 5 gives column 5 % 3 = 2
    // and row 5 / 3 = 1, so it reports positions[2] across and positions[1] down.
    for (int i = 0; i < 9; ++i) {
        auto* cell = new PadCell(this, i);
        cell->move((i % 3) * side, (i / 3) * side);
        connect(cell, &QAbstractButton::clicked, this, [this, i] {
            // With fewer than three positions the grid cannot be mapped, so the click is dropped
            // instead of indexing past the end of the list; selected() has the same limit.
            if (m_align && m_positions.size() >= 3)
                m_align(m_positions[i % 3], m_positions[i / 3]);
        });
        m_cells.append(cell);
    }
    setFixedSize(sizeHint());
    // Checks the cell for the starting values, if the given positions contain them; as in
    // ResponsiveSprings, the unset m_synced lets this first call through.
    setValues(m_horizontal, m_vertical, m_column);
}

QSize StackAlignmentPad::sizeHint() const
{
    const int side = 3 * int(std::lround(m_unit));
    return {side, side};
}

// Cell 5 is row 1, column 2 and so "Middle right". An index outside 0 to 8 gives an empty string
// rather than a read past the arrays.
QString StackAlignmentPad::cellName(int cell)
{
    static const char* rows[] = {"Top", "Middle", "Bottom"};
    static const char* columns[] = {"left", "centre", "right"};
    if (cell < 0 || cell > 8)
        return {};
    return QString::fromLatin1(rows[cell / 3]) + u' ' + QString::fromLatin1(columns[cell % 3]);
}

bool StackAlignmentPad::selected(int cell) const
{
    if (cell < 0 || cell > 8 || m_positions.size() < 3)
        return false;
    // When either stored value is not among the first three positions, no cell counts as selected.
    return m_horizontal == m_positions[cell % 3] && m_vertical == m_positions[cell / 3];
}

void StackAlignmentPad::setValues(const QString& horizontal, const QString& vertical, bool column)
{
    if (horizontal == m_horizontal && vertical == m_vertical && column == m_column && m_synced)
        return;
    m_synced = true;
    m_horizontal = horizontal;
    m_vertical = vertical;
    m_column = column;
    // The new values have to be stored before this loop, because selected() compares against them.
    // The explicit repaint covers a change of the column flag alone: no checked state changes
    // then, yet lit cells must turn their bars.
    for (int i = 0; i < m_cells.size(); ++i) {
        m_cells[i]->setChecked(selected(i));
        m_cells[i]->update();
    }
}

void StackAlignmentPad::enterCell(int cell)
{
    // The previous cell is repainted from here because its own leave, when it arrives after this
    // enter, no longer matches m_hovered and is ignored by leaveCell().
    const std::optional<int> before = m_hovered;
    m_hovered = cell;
    if (before && *before != cell)
        if (QAbstractButton* previous = m_cells.value(*before))
            previous->update();
    if (QAbstractButton* entered = m_cells.value(cell))
        entered->update();
}

void StackAlignmentPad::leaveCell(int cell)
{
    // An empty m_hovered also compares unequal, so a stray leave does nothing. Entering 4,
    // entering 5 and then leaving 4 returns here, and 5 stays lit.
    if (m_hovered != cell)
        return;
    m_hovered.reset();
    if (QAbstractButton* left = m_cells.value(cell))
        left->update();
}

void StackAlignmentPad::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintWell(painter, this, QRectF(rect()));
}

// Layout mode -------------------------------------------------------------------------------

const QList<ResponsiveLayoutMode::Mode>& ResponsiveLayoutMode::modes()
{
    // The constructor creates the segments in this order and refresh() pairs segment i with entry
    // i, so reordering the list moves both together.
    static const QList<Mode> list{{"free", "Free", "square.dashed"},
                                  {"adaptive", "Responsive stack", "arrow.triangle.2.circlepath"},
                                  {"row", "Horizontal", "rectangle.split.3x1"},
                                  {"column", "Vertical", "rectangle.grid.1x3"},
                                  {"grid", "Grid", "square.grid.2x2"}};
    return list;
}

QString ResponsiveLayoutMode::title(const QString& mode)
{
    for (const Mode& m : modes())
        if (mode == QLatin1StringView(m.value))
            return QString::fromLatin1(m.title);
    // Reached for an empty or unknown mode.
    return QStringLiteral("Free");
}

ResponsiveLayoutMode::ResponsiveLayoutMode(InspectorBinding<QString> mode, QWidget* parent)
    : QWidget(parent), m_mode(std::move(mode))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("Layout"), this);
    InspectorEnvironment::makeSecondary(label, false);
    header->addWidget(label);
    header->addStretch(1);
    m_title = new QLabel(this);
    header->addWidget(m_title);
    column->addLayout(header);

    auto* picker = new QWidget(this);
    picker->setAccessibleName(QStringLiteral("Layout"));
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    for (const Mode& m : modes()) {
        auto* segment = new QToolButton(picker);
        const QString title = QString::fromLatin1(m.title);
        const QString value = QString::fromLatin1(m.value);
        segment->setIcon(Icons::icon(QString::fromLatin1(m.symbol)));
        segment->setAccessibleName(title);
        segment->setToolTip(title);
        segment->setCheckable(true);
        // Expanding widths and zero spacing let the segments share the full width of the row.
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        segment->setFixedHeight(24);
        connect(segment, &QToolButton::clicked, this, [this, value] {
            // Pressing the current mode writes nothing; without a getter there is nothing to
            // compare, so each click writes. The checkable segment has already toggled itself by
            // now, and without the refresh a press on the current mode would leave it unchecked.
            if (m_mode.set && (!m_mode.get || m_mode.get() != value))
                m_mode.set(value);
            // The segments show the bound value, never the click.
            refresh();
        });
        segments->addWidget(segment);
        m_segments.append(segment);
    }
    column->addWidget(picker);
    // Comes last because it needs both the title label and the segments.
    refresh();
}

void ResponsiveLayoutMode::refresh()
{
    // Without a getter the mode is empty, so the header reads "Free" and no segment is checked.
    const QString mode = m_mode.get ? m_mode.get() : QString();
    m_title->setText(title(mode));
    for (int i = 0; i < m_segments.size(); ++i)
        m_segments[i]->setChecked(mode == QLatin1StringView(modes()[i].value));
}

QString ResponsiveLayoutMode::shownTitle() const { return m_title->text(); }

} // namespace brevant
