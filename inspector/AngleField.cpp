/*
 * Shows a rotation as a dial and a typed number, and writes a new rotation into the document. The
 * dial holds no angle of its own: it reads and writes through callbacks, which AngleField points
 * at angle() and setAngle(). A drag is bracketed by editing(true) and editing(false), and between
 * them the live value stands in for the bound one. setInspectorRotation stands apart from the
 * widgets and picks the model call by the kind of node.
 */
#include "inspector/AngleField.h"

#include "core/NodeAccess.h"
#include "core/NodeKeys.h"
#include "inspector/InspectorEnvironment.h"
#include "inspector/NumericField.h"
#include "model/EditorModel.h"
#include "model/FrameTurn.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <numbers>

namespace brevant {

// Dial ---------------------------------------------------------------------------------------

AngleDial::AngleDial(std::function<double()> read, std::function<void(double)> write,
                     std::function<void(bool)> editingChanged, QWidget* parent)
    : QWidget(parent), m_read(std::move(read)), m_write(std::move(write)), m_editingChanged(std::move(editingChanged))
{
    setFixedSize(32, 32);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(QStringLiteral("Drag to rotate. Hold Shift to snap to 15° increments."));
    refresh();
}

// std::fmod keeps the sign of its first argument, so 360 is added before the second pass: -100
// gives -10, then 350, while 370 gives 100.
double AngleDial::position(double angle) { return std::fmod(std::fmod(angle + 90, 360) + 360, 360); }

double AngleDial::unwrap(double current, double position, bool snap)
{
    const double raw = position - 90;
    // Picks the whole number of turns that lands nearest the current angle. From 350 with the knob
    // at 100, raw is 10 and 340 / 360 rounds to 1, so the result is 370.
    double candidate = std::round((current - raw) / 360) * 360 + raw;
    // Snapping comes after the turn is chosen and keeps it, since 360 is a multiple of 15: 370
    // becomes 375.
    if (snap)
        candidate = std::round(candidate / 15) * 15;
    return candidate;
}

void AngleDial::refresh()
{
    // While tracking, changed() owns the knob position, so a refresh in mid-drag leaves it alone.
    if (!m_tracking)
        m_position = position(m_read());
    setAccessibleDescription(InspectorNumbers::format(m_read()) + QStringLiteral(" degrees"));
    update();
}

double AngleDial::positionAt(QPointF point) const
{
    // QRectF gives the true middle, (16, 16) for a 32 pixel box, where the integer QRect centre
    // would be (15, 15).
    const QPointF d = point - QRectF(rect()).center();
    // With x first and y negated, zero is straight up and the angle grows clockwise: a point right
    // of the centre gives 90, one to the left gives -90, then 270.
    const double degrees = std::atan2(d.x(), -d.y()) * 180 / std::numbers::pi;
    return std::fmod(degrees + 360, 360);
}

void AngleDial::changed(double knob, Qt::KeyboardModifiers modifiers)
{
    const double candidate = unwrap(m_read(), knob, modifiers & Qt::ShiftModifier);
    // A keyboard step has no press or release, so it opens and closes its own bracket here; during
    // a drag the bracket is already open.
    if (!m_tracking)
        m_editingChanged(true);
    m_write(candidate);
    // Taken from the written angle, not the pointer, so a snapped knob jumps: from 0 with Shift,
    // knob 98 writes 15 and shows 105.
    m_position = position(candidate);
    update();
    if (!m_tracking)
        m_editingChanged(false);
}

void AngleDial::mousePressEvent(QMouseEvent* event)
{
    if (!isEnabled() || event->button() != Qt::LeftButton)
        return;
    // Set before changed() runs, or the first move of the drag would open and close a bracket of
    // its own.
    m_tracking = true;
    m_editingChanged(true);
    changed(positionAt(event->position()), event->modifiers());
}

void AngleDial::mouseMoveEvent(QMouseEvent* event)
{
    if (m_tracking)
        changed(positionAt(event->position()), event->modifiers());
}

void AngleDial::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_tracking || event->button() != Qt::LeftButton)
        return;
    // Cleared before the callback, because the field answers it with a refresh that must be free
    // to set the knob again.
    m_tracking = false;
    m_editingChanged(false);
}

void AngleDial::keyPressEvent(QKeyEvent* event)
{
    int steps = 0;
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Up: steps = 1; break;
    case Qt::Key_Left:
    case Qt::Key_Down: steps = -1; break;
    default: QWidget::keyPressEvent(event); return;
    }
    // Wraps the knob, not the angle: at 359 (angle 269) a step up gives knob 0, which unwrap()
    // turns into 270 instead of -90.
    changed(std::fmod(m_position + steps + 360, 360), event->modifiers());
}

void AngleDial::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 2 pixel inset leaves room for the focus ring drawn just outside the circle.
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.setBrush(palette().color(isEnabled() ? QPalette::Base : QPalette::Window));
    painter.drawEllipse(box);
    const double theta = m_position * std::numbers::pi / 180;
    const QPointF centre = box.center();
    const double r = box.width() / 2 - 5;
    // The inverse of positionAt(): position 90 has sine 1 and cosine 0, so the knob sits to the
    // right.
    const QPointF knob(centre.x() + r * std::sin(theta), centre.y() - r * std::cos(theta));
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? palette().color(QPalette::Highlight) : palette().color(QPalette::Mid));
    painter.drawEllipse(knob, 2.5, 2.5);
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(box.adjusted(-1, -1, 1, 1));
    }
}

// Field --------------------------------------------------------------------------------------

AngleField::AngleField(const QString& title, std::function<double()> read, std::function<void(double)> write,
                       QWidget* parent)
    : QWidget(parent), m_title(title), m_read(std::move(read)), m_write(std::move(write))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* label = new QLabel(title, this);
    InspectorEnvironment::makeSecondary(label, false);
    row->addWidget(label);
    row->addStretch(1);
    row->addSpacing(8);
    // The dial calls its read callback while it is being constructed, so m_read must already be
    // set by then.
    m_dial = new AngleDial([this] { return angle(); }, [this](double v) { setAngle(v); },
                           [this](bool begin) { editing(begin); }, this);
    m_dial->setAccessibleName(title);
    row->addWidget(m_dial);
    auto* number = new QWidget(this);
    number->setFixedWidth(76);
    auto* numberRow = new QHBoxLayout(number);
    numberRow->setContentsMargins(0, 0, 0, 0);
    numberRow->setSpacing(4);
    m_editor = new QLineEdit(number);
    m_editor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_editor->setAccessibleName(title);
    numberRow->addWidget(m_editor, 1);
    auto* degrees = new QLabel(QStringLiteral("°"), number);
    InspectorEnvironment::makeSecondary(degrees, false);
    numberRow->addWidget(degrees);
    row->addWidget(number);
    connect(m_editor, &QLineEdit::editingFinished, this, [this] {
        // editingFinished also arrives when focus leaves an untouched field; without this test
        // that would write the rounded display text back.
        if (!m_editor->isModified())
            return;
        // Cleared first so that refresh() may replace the text while the editor still has focus. A
        // text that does not parse is thus replaced by the current angle.
        m_editor->setModified(false);
        if (const std::optional<double> typed = InspectorNumbers::parse(m_editor->text(), QStringLiteral("°")))
            setAngle(*typed);
        refresh();
    });
    refresh();
}

AngleField::~AngleField()
{
    // Closes a scrub still open when the field is destroyed in mid-drag. editing(false) is not
    // used, as it would refresh the child widgets.
    if (m_tracking && m_model)
        m_model->endNumericScrub(QStringLiteral("Change ") + m_title.toLower());
}

double AngleField::angle() const { return m_tracking ? m_liveValue : m_read(); }

void AngleField::setAngle(double degrees)
{
    if (!std::isfinite(degrees))
        return;
    // Stored before the write, so a refresh triggered by m_write during a drag already shows the
    // new value.
    m_liveValue = degrees;
    m_write(degrees);
}

void AngleField::editing(bool begin)
{
    // Makes repeated calls harmless, such as a dial release after hideEvent() has already ended
    // the scrub.
    if (begin == m_tracking)
        return;
    if (begin) {
        m_liveValue = m_read();
        // The model is looked up once and kept, so the scrub ends on the model it began on.
        m_model = InspectorEnvironment::scrubModel(this);
        if (m_model)
            m_model->beginNumericScrub();
        m_tracking = true;
        return;
    }
    if (m_model)
        m_model->endNumericScrub(QStringLiteral("Change ") + m_title.toLower());
    m_model.clear();
    m_tracking = false;
    refresh();
}

void AngleField::refresh()
{
    m_dial->refresh();
    // Text being typed is kept until it is committed.
    if (!(m_editor->hasFocus() && m_editor->isModified())) {
        const QString text = InspectorNumbers::format(angle());
        // Setting equal text would still move the cursor and drop the selection.
        if (text != m_editor->text())
            m_editor->setText(text);
        m_editor->setModified(false);
    }
}

void AngleField::hideEvent(QHideEvent* event)
{
    if (m_tracking)
        editing(false);
    QWidget::hideEvent(event);
}

// Inspector rotation -------------------------------------------------------------------------

void setInspectorRotation(EditorModel& model, double degrees, const QString& id)
{
    using namespace NodeKeys;
    if (!std::isfinite(degrees))
        return;
    const auto it = model.document().constFind(id);
    if (it == model.document().constEnd())
        return;
    const QJsonObject node = it->toObject();
    if (flag(node, kLocked) || model.readOnly())
        return;
    if (flag(node, kIsGroup)) {
        model.componentAction(
            QStringLiteral("transform"),
            QJsonObject{{QStringLiteral("id"), id},
                        {QStringLiteral("values"), QJsonObject{{QStringLiteral("rotation"), degrees}}}},
            QStringLiteral("Rotate group"));
        return;
    }
    if (!flag(node, kIsFrame)) {
        model.patch(QJsonObject{{QStringLiteral("rotation"), degrees}}, id, QStringLiteral("Rotate element"));
        return;
    }
    const QPointF centre(number(node, kX, 0) + number(node, kWidth, 0) / 2,
                         number(node, kY, 0) + number(node, kHeight, 0) / 2);
    // The contents turn by the difference, not the absolute angle: a frame going from 30 to 45
    // turns its descendants by 15 about the frame's centre.
    const double delta = degrees - number(node, kRotation, 0);
    const auto change = [](const QString& changed, QLatin1StringView key, double value) {
        return QJsonObject{
            {QStringLiteral("id"), changed}, {QStringLiteral("key"), key}, {QStringLiteral("value"), value}};
    };
    // The frame turns about its own centre, so its x and y stay as they are.
    QJsonArray changes{change(id, kRotation, degrees)};
    for (const QString& child : model.descendants(id)) {
        const auto found = model.document().constFind(child);
        if (found == model.document().constEnd())
            continue;
        const TurnedBox turned = turnedWithFrame(found->toObject(), centre, delta);
        changes.append(change(child, kX, turned.x));
        changes.append(change(child, kY, turned.y));
        changes.append(change(child, kRotation, turned.rotation));
    }
    // One transaction, so the frame and its contents change together under one label.
    model.command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                              {QStringLiteral("changes"), changes},
                              {QStringLiteral("label"), QStringLiteral("Rotate frame")}});
}

} // namespace brevant
