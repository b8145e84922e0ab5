/*
 * Shows a gradient's stops on a ramp and edits them by pointer, keys, colour dialog and number
 * field. RampView turns events into press(), move() and finish() on the control, and paints what
 * shownStops() returns: the dragged handles during a drag, otherwise the stops of the node. The
 * selected stop's id lives in the model. A drag writes on each move inside a numeric scrub of the
 * model, which finish() must end or cancel; all writes leave through writeStops() and the patch
 * callback.
 */
#include "inspector/GradientStopsControl.h"

#include "inspector/NumericField.h"

#include <QColorDialog>
#include <QFormLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

namespace brevant {

// Gives nothing when there are no stops to sample from or the ramp is full. The position is
// clamped, so a press left of the bar adds a stop at 0.
std::optional<GradientStopRampDrag> GradientStopRampDrag::insertingAt(double position, const QList<GradientStop>& stops)
{
    if (stops.isEmpty() || stops.size() >= GradientStops::maximumStops)
        return std::nullopt;
    const GradientStop stop = GradientStops::sample(stops, std::clamp(position, 0.0, 1.0),
                                                    QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    GradientStopRampDrag drag;
    drag.baseline = stops;
    // The new stop is simply appended. update() finds it by id, and sorting is left to
    // shownStops() and writeStops().
    drag.baseline.append(stop);
    drag.id = stop.id;
    drag.inserting = true;
    drag.handles = drag.baseline;
    return drag;
}

// `translation` is the whole distance since the press and is applied to the baseline, so steps do
// not add up. With a stop at 0.4 and a width of 200, moving 50 gives 0.65, and moving 150 gives
// 1.15, clamped to 1. The minimum width of 1 avoids a division by zero.
void GradientStopRampDrag::update(double translation, double width)
{
    for (qsizetype i = 0; i < baseline.size(); ++i)
        if (baseline[i].id == id) {
            handles = baseline;
            handles[i].position = std::clamp(baseline[i].position + translation / std::max(width, 1.0), 0.0, 1.0);
            return;
        }
}

namespace {

// A colour that cannot be parsed is drawn in dark green, and the opacity is brought into the range
// setAlphaF() accepts.
QColor stopColour(const GradientStop& stop)
{
    QColor colour = QColor::fromString(stop.color);
    if (!colour.isValid())
        colour = QColor(0x20, 0x3B, 0x30);
    colour.setAlphaF(float(std::clamp(stop.opacity, 0.0, 1.0)));
    return colour;
}

// Draws the bar and the markers and turns pointer and keys into the control's gestures.
class RampView : public QWidget {
public:
    explicit RampView(GradientStopsControl& control) : QWidget(&control), m_control(control)
    {
        setFixedHeight(int(GradientRamp::height));
        // Focus is needed for Escape and Delete to arrive here, and losing it cancels a drag.
        setFocusPolicy(Qt::ClickFocus);
        setToolTip(QStringLiteral("Click or drag to add a stop. Select a stop and press Delete to remove it."));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // press() and move() use the same width and inset, so that markers are hit where they are
        // drawn.
        const double w = GradientRamp::barWidth(width());
        const QRectF bar(GradientRamp::inset, 0, w, GradientRamp::barHeight);
        QPainterPath track;
        track.addRoundedRect(bar, 4, 4);
        painter.fillPath(track, palette().color(QPalette::Midlight));
        const QList<GradientStop> stops = GradientStops::sorted(m_control.shownStops());
        QLinearGradient ramp(bar.topLeft(), bar.topRight());
        // QGradient ignores positions outside 0 to 1, so they are clamped.
        for (const GradientStop& stop : stops)
            ramp.setColorAt(std::clamp(stop.position, 0.0, 1.0), stopColour(stop));
        painter.fillPath(track, ramp);

        const QString selected = m_control.selectedStop().id;
        const auto marker = [&](const GradientStop& stop) {
            const QPointF centre(GradientRamp::inset + w * stop.position,
                                 GradientRamp::markerTop + GradientRamp::markerHeight / 2);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(centre.x() - 7, centre.y() - 9, 14, 18), 3, 3);
            // A solid ground goes under the stop's colour, which may be translucent.
            painter.fillPath(shape, palette().color(QPalette::Base));
            painter.fillPath(shape, stopColour(stop));
            const bool isSelected = stop.id == selected;
            painter.setPen(QPen(palette().color(isSelected ? QPalette::Highlight : QPalette::Mid), isSelected ? 2 : 1));
            painter.drawPath(shape);
        };
        // The selected marker is drawn in a second pass so that it lies on top where markers
        // overlap.
        for (const GradientStop& stop : stops)
            if (stop.id != selected)
                marker(stop);
        for (const GradientStop& stop : stops)
            if (stop.id == selected)
                marker(stop);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (!isEnabled() || event->button() != Qt::LeftButton)
            return;
        setFocus(Qt::MouseFocusReason);
        m_start = event->position().x();
        m_initial = m_control.press(event->position());
        // A press that inserts counts as moving at once, so a plain click adds a stop. A press on
        // an existing marker selects it and waits for the drag threshold.
        m_moving = m_initial && m_initial->inserting;
        if (m_moving)
            m_control.move(*m_initial, 0);
    }

    void mouseMoveEvent(QMouseEvent* event) override { dragTo(event->position().x()); }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // The release position is applied first, in case no move event reported it.
        dragTo(event->position().x());
        // A click that never moved has opened no scrub, so there is nothing to finish.
        if (m_moving)
            m_control.finish(false);
        reset();
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            cancel();
            return;
        }
        if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
            // Auto-repeat is ignored so that holding the key removes just one stop, and nothing is
            // removed while a press or drag is under way.
            if (!event->isAutoRepeat() && !m_initial && isEnabled() && !m_control.dragging())
                m_control.removeStop(m_control.selectedStop().id);
            return;
        }
        QWidget::keyPressEvent(event);
    }

    // A drag interrupted by loss of focus is undone, as with Escape.
    void focusOutEvent(QFocusEvent* event) override
    {
        cancel();
        QWidget::focusOutEvent(event);
    }

private:
    void dragTo(double x)
    {
        if (!m_initial)
            return;
        const double dx = x - m_start;
        // Once the threshold has been passed m_moving stays set, so the stop can be brought back
        // close to its start without sticking.
        if (m_moving || std::abs(dx) >= GradientRamp::dragThreshold) {
            m_moving = true;
            m_control.move(*m_initial, dx);
        }
    }

    void cancel()
    {
        if (m_moving)
            m_control.finish(true);
        reset();
    }

    void reset()
    {
        m_initial.reset();
        m_moving = false;
    }

    GradientStopsControl& m_control;
    std::optional<GradientStopRampDrag> m_initial;
    double m_start = 0;
    bool m_moving = false;
};

} // namespace

GradientStopsControl::GradientStopsControl(EditorModel* model, Patch patch, QWidget* parent)
    : QWidget(parent), m_model(model), m_patch(std::move(patch))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_ramp = new RampView(*this);
    layout->addWidget(m_ramp);
    auto* form = new QFormLayout;
    m_colour = new QPushButton(this);
    m_colour->setAccessibleName(QStringLiteral("Stop colour"));
    form->addRow(QStringLiteral("Stop colour"), m_colour);
    layout->addLayout(form);
    NumericField::Options position;
    position.title = QStringLiteral("Position");
    position.range = {0, 100};
    position.suffix = QStringLiteral("%");
    m_position = new NumericField(
        position, [this] { return selectedStop().position * 100; },
        [this](double percent) { setStopPosition(percent); }, this);
    layout->addWidget(m_position);

    connect(m_colour, &QPushButton::clicked, this, [this] {
        // The dialog offers alpha because a stop's opacity is edited here together with its
        // colour.
        const QColor chosen = QColorDialog::getColor(stopColour(selectedStop()), this, QStringLiteral("Stop colour"),
                                                     QColorDialog::ShowAlphaChannel);
        if (chosen.isValid())
            setStopColour(chosen);
    });
    // The selection can also change outside this control, so the field, button and ramp follow the
    // model's signal.
    if (m_model)
        connect(m_model, &EditorModel::selectedGradientStopIDChanged, this, [this] { refresh(); });
}

// An unfinished drag is cancelled here, and likewise on hiding, so that the model is not left in a
// scrub nobody ends.
GradientStopsControl::~GradientStopsControl() { finish(true); }

void GradientStopsControl::hideEvent(QHideEvent* event)
{
    finish(true);
    QWidget::hideEvent(event);
}

// May be called in the middle of a drag, for example by refreshes that its own writes cause.
// shownStops() then still returns the dragged handles.
void GradientStopsControl::setNode(const QJsonObject& node)
{
    m_node = node;
    refresh();
}

void GradientStopsControl::refresh()
{
    const GradientStop stop = selectedStop();
    m_position->refresh();
    m_colour->setText(stop.color);
    m_ramp->update();
}

QList<GradientStop> GradientStopsControl::shownStops() const
{
    return m_drag ? GradientStops::sorted(m_drag->handles) : GradientStops::read(m_node);
}

// If the model's id is unset or not among these stops, the first stop counts as selected. An empty
// list gives a default stop.
GradientStop GradientStopsControl::selectedStop() const
{
    const QList<GradientStop> stops = shownStops();
    if (m_model)
        if (const std::optional<QString>& id = m_model->selectedGradientStopID())
            for (const GradientStop& stop : stops)
                if (stop.id == *id)
                    return stop;
    return stops.isEmpty() ? GradientStop{} : stops.first();
}

void GradientStopsControl::selectStop(const QString& id)
{
    // Sets the id just when it differs, which spares needless change signals.
    if (m_model && m_model->selectedGradientStopID() != id)
        m_model->setSelectedGradientStopID(id);
}

std::optional<GradientStopRampDrag> GradientStopsControl::press(QPointF point)
{
    const double w = GradientRamp::barWidth(m_ramp->width());
    // `t` is the fraction along the bar and can fall outside 0 to 1; insertingAt() clamps it.
    const double t = (point.x() - GradientRamp::inset) / w;
    const QList<GradientStop> stops = shownStops();
    const QString selected = selectedStop().id;
    const GradientStop* nearest = nullptr;
    for (const GradientStop& stop : stops) {
        if (!nearest) {
            nearest = &stop;
            continue;
        }
        const double distance = std::abs(stop.position - t);
        const double best = std::abs(nearest->position - t);
        // When stops lie equally far from the press, the selected one wins, otherwise the earlier
        // one is kept. This lets a selected stop be dragged off another at the same position.
        if (distance < best || (distance == best && stop.id == selected && nearest->id != selected))
            nearest = &stop;
    }
    // A marker is picked only from markerTop downwards and within `reach`, measured in pixels,
    // hence the factor w. A press higher up adds a stop even directly above a marker.
    if (point.y() >= GradientRamp::markerTop && nearest && w * std::abs(nearest->position - t) <= GradientRamp::reach) {
        selectStop(nearest->id);
        return GradientStopRampDrag{stops, nearest->id, false, stops};
    }
    return GradientStopRampDrag::insertingAt(t, stops);
}

void GradientStopsControl::move(const GradientStopRampDrag& gesture, double dx)
{
    if (!m_model)
        return;
    // The first move opens the scrub. The old selection is saved before selectStop() changes it,
    // so that cancelling an insertion can bring it back.
    if (!m_drag) {
        m_priorSelection = m_model->selectedGradientStopID();
        m_model->beginNumericScrub();
        m_drag = gesture;
        selectStop(gesture.id);
    }
    // If the scrub has been ended elsewhere, later moves write nothing and the drag just waits for
    // finish().
    if (!m_model->numericScrubbing())
        return;
    m_drag->update(dx, GradientRamp::barWidth(m_ramp->width()));
    writeStops(m_drag->handles,
               m_drag->inserting ? QStringLiteral("Add gradient stop") : QStringLiteral("Move gradient stop"));
    refresh();
}

void GradientStopsControl::finish(bool cancel)
{
    if (!m_drag)
        return;
    // The drag is copied and cleared before the model is called, so refreshes set off by the model
    // read the node again and a nested finish() returns at once.
    const GradientStopRampDrag drag = *m_drag;
    m_drag.reset();
    if (m_model) {
        if (cancel) {
            m_model->cancelNumericScrub();
            // A cancelled insertion takes its stop away, so the earlier selection is restored.
            // After a cancelled move the stop still exists and stays selected.
            if (drag.inserting)
                m_model->setSelectedGradientStopID(m_priorSelection);
        } else {
            m_model->endNumericScrub(drag.inserting ? QStringLiteral("Add gradient stop")
                                                    : QStringLiteral("Move gradient stop"));
        }
    }
    if (m_ramp)
        refresh();
}

void GradientStopsControl::removeStop(const std::optional<QString>& id)
{
    if (!m_model || m_model->readOnly() || m_drag || !id)
        return;
    // Works on the node's stored stops, as there is no drag at this point. At the minimum count
    // nothing is removed.
    QList<GradientStop> stops = GradientStops::read(m_node);
    if (stops.size() <= GradientStops::minimumStops)
        return;
    const auto it = std::find_if(stops.begin(), stops.end(), [&](const GradientStop& stop) { return stop.id == *id; });
    if (it == stops.end())
        return;
    const qsizetype index = it - stops.begin();
    stops.removeAt(index);
    // The stop that moves into the gap is selected, or the new last one: removing index 2 of 3
    // selects index 1.
    selectStop(stops[std::min(index, stops.size() - 1)].id);
    writeStops(stops, QStringLiteral("Remove gradient stop"));
}

void GradientStopsControl::setStopColour(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    GradientStop stop = selectedStop();
    // Each channel is padded to two hex digits, so 5 becomes 05. Alpha is not part of the text and
    // is stored as the opacity.
    stop.color = QStringLiteral("#%1%2%3")
                     .arg(rgb.red(), 2, 16, QLatin1Char('0'))
                     .arg(rgb.green(), 2, 16, QLatin1Char('0'))
                     .arg(rgb.blue(), 2, 16, QLatin1Char('0'))
                     .toUpper();
    stop.opacity = rgb.alphaF();
    QList<GradientStop> stops = shownStops();
    for (GradientStop& entry : stops)
        if (entry.id == stop.id)
            entry = stop;
    writeStops(stops, QStringLiteral("Edit gradient stop"));
}

// Percent becomes a fraction: 25 is stored as 0.25, and 130 is clamped to 1. The stop is matched
// by id because its place in the list may change once sorted.
void GradientStopsControl::setStopPosition(double percent)
{
    const QString id = selectedStop().id;
    QList<GradientStop> stops = shownStops();
    for (GradientStop& entry : stops)
        if (entry.id == id)
            entry.position = std::clamp(percent, 0.0, 100.0) / 100;
    writeStops(stops, QStringLiteral("Edit gradient stop"));
}

// Every edit passes through here, so stops are always handed on sorted, whatever order the caller
// had them in.
void GradientStopsControl::writeStops(const QList<GradientStop>& stops, const QString& label)
{
    m_patch(QJsonObject{{QStringLiteral("gradientStops"), GradientStops::encode(GradientStops::sorted(stops))}}, label);
}

} // namespace brevant
