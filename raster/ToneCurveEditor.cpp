/*
 * Builds the tone curve widget and routes its input. A press or drag in the plot goes to the
 * editor's move(), which passes the stored curves to the edit object; a value that comes back is
 * written through the binding, and refresh() then repaints. Reset and delete take the same path
 * through write(). The plot holds no curve of its own: each paint reads the points again through
 * the editor, so it shows what the binding returns even when a write was not taken.
 */
#include "raster/ToneCurveEditor.h"

#include "canvas/SymbolIcon.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace brevant {

namespace {

// Numbers outside 1 to 3 take the palette's text colour, so the combined curve follows the theme.
QColor channelColour(int channel, const QPalette& palette)
{
    switch (channel) {
    case 1: return Qt::red;
    case 2: return QColor(0, 170, 0);
    case 3: return Qt::blue;
    default: return palette.color(QPalette::WindowText);
    }
}

// The plot: grid, curve and control points; drags go to the editor.
class CurveArea : public QWidget {
public:
    explicit CurveArea(ToneCurveEditor* editor) : QWidget(editor), m_editor(editor)
    {
        setFixedHeight(ToneCurveEditor::areaHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(QStringLiteral("Curve"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QSizeF size = this->size();
        const double inset = ToneCurveEdits::inset;
        // Uses the inset of toArea() and toCurve(), so the grid lines up with the points and with
        // the mouse mapping. At a height of 128 and an inset of 6 the plot is 116 high.
        const QRectF plot(inset, inset, size.width() - 2 * inset, size.height() - 2 * inset);

        QColor grid = palette().color(QPalette::Mid);
        grid.setAlphaF(0.25f);
        painter.setPen(QPen(grid, 0.75));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(plot);
        for (int i = 1; i < 4; ++i) {
            const double fx = plot.left() + plot.width() * i / 4;
            const double fy = plot.top() + plot.height() * i / 4;
            painter.drawLine(QPointF(fx, plot.top()), QPointF(fx, plot.bottom()));
            painter.drawLine(QPointF(plot.left(), fy), QPointF(plot.right(), fy));
        }

        const int channel = m_editor->edits().channel();
        const QColor colour = channelColour(channel, palette());
        const pixelcurve::Curve points = m_editor->points();
        QPainterPath curve;
        // The path starts at x = 0 with the first point's y; that point's own x is not used.
        curve.moveTo(ToneCurveEdits::toArea(0, points.constFirst()[1], size));
        // Sampling shows the curve as pixelcurve::sample() evaluates it rather than straight lines
        // between points. The last step, 200 / 200, lands exactly on x = 1.
        for (int i = 1; i <= 200; ++i) {
            const float x = float(i) / 200;
            curve.lineTo(ToneCurveEdits::toArea(x, pixelcurve::sample(points, x), size));
        }
        painter.setPen(QPen(colour, 1.8));
        painter.drawPath(curve);

        const std::optional<int>& selected = m_editor->edits().selected();
        painter.setPen(Qt::NoPen);
        for (qsizetype i = 0; i < points.size(); ++i) {
            // A selected index beyond the list matches no point, so nothing is highlighted if the
            // curves shrink behind the editor.
            painter.setBrush(selected && *selected == i ? palette().color(QPalette::Highlight) : colour);
            painter.drawEllipse(ToneCurveEdits::toArea(points[i][0], points[i][1], size), 4, 4);
        }
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // A press already counts as the first location of a drag, so a plain click can insert or
        // select a point.
        if (event->button() == Qt::LeftButton)
            m_editor->move(event->position(), size());
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // In a move event button() is always NoButton; only buttons() tells whether the left one
        // is held.
        if (event->buttons() & Qt::LeftButton)
            m_editor->move(event->position(), size());
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Ends only the drag: the selection stays for "Delete Point", and the next press takes a
        // new checkpoint.
        if (event->button() == Qt::LeftButton)
            m_editor->endDrag();
    }

private:
    // Not owned: the editor is also the parent widget and deletes this one.
    ToneCurveEditor* m_editor;
};

} // namespace

ToneCurveEditor::ToneCurveEditor(Binding curves, std::function<void()> checkpoint, QWidget* parent)
    : QWidget(parent), m_curves(std::move(curves)), m_checkpoint(std::move(checkpoint))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* picker = new QWidget(this);
    picker->setAccessibleName(QStringLiteral("Channel"));
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_channels = new QButtonGroup(this);
    m_channels->setExclusive(true);
    const QStringList titles{QStringLiteral("RGB"), QStringLiteral("R"), QStringLiteral("G"), QStringLiteral("B")};
    for (int i = 0; i < int(titles.size()); ++i) {
        auto* segment = new QToolButton(picker);
        segment->setText(titles[i]);
        segment->setCheckable(true);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The id is the channel number: idClicked passes it to setChannel(), and refresh() finds
        // the button by it.
        m_channels->addButton(segment, i);
        segments->addWidget(segment);
    }
    m_channels->button(0)->setChecked(true);
    connect(m_channels, &QButtonGroup::idClicked, this, &ToneCurveEditor::setChannel);
    column->addWidget(picker);

    m_area = new CurveArea(this);
    column->addWidget(m_area);

    auto* buttons = new QHBoxLayout;
    m_reset = new QPushButton(QStringLiteral("Reset Channel"), this);
    connect(m_reset, &QPushButton::clicked, this, &ToneCurveEditor::resetChannel);
    buttons->addWidget(m_reset);
    buttons->addStretch(1);
    m_delete = new QToolButton(this);
    m_delete->setIcon(symbolIcon(QStringLiteral("minus.circle"), palette().color(QPalette::ButtonText), 14,
                                 QStringLiteral("\u2212")));
    m_delete->setToolTip(QStringLiteral("Delete Point"));
    m_delete->setAccessibleName(QStringLiteral("Delete Point"));
    connect(m_delete, &QToolButton::clicked, this, &ToneCurveEditor::deletePoint);
    buttons->addWidget(m_delete);
    column->addLayout(buttons);
    // Comes last because it uses the group, the area and the delete button, and already calls the
    // binding's get.
    refresh();
}

void ToneCurveEditor::setIdentity(const QString& identity)
{
    if (identity == m_identity)
        return;
    m_identity = identity;
    m_edits.reset();
    refresh();
}

void ToneCurveEditor::refresh()
{
    {
        const QSignalBlocker blocker(m_channels);
        m_channels->button(m_edits.channel())->setChecked(true);
    }
    // Depends on both the selection and the stored curves: of three points only index 1 can be
    // deleted.
    m_delete->setEnabled(m_edits.canDelete(m_curves.get()));
    m_area->update();
}

void ToneCurveEditor::setChannel(int channel)
{
    m_edits.setChannel(channel);
    refresh();
}

void ToneCurveEditor::write(const ToneCurveEdits::Curves& value)
{
    // No value means nothing to store, but the view is refreshed all the same: a press that fails
    // at the point limit has already cleared the selection.
    if (value)
        m_curves.set(value);
    refresh();
}

void ToneCurveEditor::move(QPointF location, QSizeF size)
{
    // The edit calls the checkpoint itself, before write() stores the result, so the checkpoint
    // sees the curves from before the drag.
    write(m_edits.move(m_curves.get(), location, size, m_checkpoint));
}

// The channel is written as an empty list, which points() reads as the identity.
void ToneCurveEditor::resetChannel() { write(m_edits.resetChannel(m_curves.get(), m_checkpoint)); }

void ToneCurveEditor::deletePoint() { write(m_edits.deletePoint(m_curves.get(), m_checkpoint)); }

} // namespace brevant
