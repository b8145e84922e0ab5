/*
 * Shows a number as a draggable label, a text editor, a stepper and an optional slider, in the
 * format of the default locale. The field owns no value: typing, stepping and label drags clamp to
 * m_options.range, go out through m_write and end in refresh(), while the slider has callbacks of
 * its own. During a label drag m_scrub holds the running value and replaces what the callbacks
 * read. Hiding or destroying the field ends open gestures, so a started drag is also reported as
 * finished.
 */
#include "inspector/NumericField.h"

#include "inspector/InspectorEnvironment.h"
#include "model/EditorModel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace brevant {

// Numbers ------------------------------------------------------------------------------------

QString InspectorNumbers::format(double value)
{
    if (!std::isfinite(value))
        return {};
    const QLocale locale;
    // Two decimals, then trailing zeros go, up to the point: 1.50 becomes 1.5, and 100.00 becomes
    // 100 because the loop stops at the point.
    QString text = locale.toString(value, 'f', 2);
    const QString point = locale.decimalPoint();
    if (text.contains(point)) {
        while (text.endsWith(locale.zeroDigit()))
            text.chop(locale.zeroDigit().size());
        if (text.endsWith(point))
            text.chop(point.size());
    }
    // A small negative such as -0.001 rounds to -0.00 and is trimmed to -0.
    if (text == QStringLiteral("-0"))
        text = locale.zeroDigit();
    return text;
}

std::optional<double> InspectorNumbers::parse(const QString& text, const QString& unit)
{
    QString value = text.trimmed();
    // With the unit "px", "12 px" gives 12; "px" alone leaves nothing and counts as no number.
    if (!unit.isEmpty() && value.endsWith(unit))
        value = value.chopped(unit.size()).trimmed();
    if (value.isEmpty())
        return std::nullopt;
    const QLocale locale;
    bool ok = false;
    double number = locale.toDouble(value, &ok);
    if (!ok) {
        // The minus sign typed as a hyphen in locales whose own sign differs.
        value.replace(u'-', locale.negativeSign());
        number = locale.toDouble(value, &ok);
    }
    if (!ok)
        return std::nullopt;
    return number;
}

// A range of 0 to 10 still steps by 0.01, one of 0 to 360 by 1.
double InspectorNumbers::step(const ValueRange& range) { return range.upper - range.lower <= 10 ? 0.01 : 1; }

double InspectorNumbers::speed(Qt::KeyboardModifiers modifiers)
{
    // Shift wins when both modifiers are held.
    if (modifiers & Qt::ShiftModifier)
        return 10;
    if (modifiers & Qt::AltModifier)
        return 0.1;
    return 1;
}

// x is the distance from the start of the drag, but only the part since the last call is applied,
// so a modifier pressed midway does not rescale earlier movement. With step 1, speed 10 and y 0,
// going from x = 4 to x = 7 adds 30.
double PropertyDrag::move(double x, double y, double speed)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return value;
    // Each 80 units upwards double the effect, within 1/16 and 16; y = 0 gives 1.
    const double factor = std::pow(2.0, std::clamp(y / -80.0, -4.0, 4.0));
    double next = value + factor * speed * (x - lastX) * step;
    // The running value itself is clamped, so overshoot is not stored: after pushing far past an
    // upper limit of 100, one unit back gives 99 at step 1 and normal speed.
    next = std::min(std::max(range.lower, next), range.upper);
    if (std::isnan(next))
        next = range.lower;
    value = next;
    lastX = x;
    return value;
}

// Stepper ------------------------------------------------------------------------------------

namespace {

// QSlider counts in integers, so the range is cut into this many ticks; over 0 to 360 one tick is
// 0.36.
constexpr int kSliderTicks = 1000;

// A label of fixed width whose text shrinks to 0.8 of its size before it is cut short.
void fitLabel(QLabel* label, int width)
{
    label->setFixedWidth(width);
    const QString text = label->text();
    QFont font = label->font();
    const double natural = QFontMetricsF(font).horizontalAdvance(text);
    if (natural <= width)
        return;
    // At width 80, a text of 90 shrinks to about 0.89 of its size and fits; one of 120 stops at
    // 0.8, still needs about 96, and is elided.
    font.setPointSizeF(font.pointSizeF() * std::max(0.8, width / natural));
    label->setFont(font);
    label->setText(QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
}

// Reports only a direction, 1 for the upper half and -1 for the lower; stepBy() decides the size
// of the step.
class Stepper : public QWidget {
public:
    explicit Stepper(std::function<void(int)> step, QWidget* parent) : QWidget(parent), m_step(std::move(step))
    {
        setFixedSize(11, 20);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            m_step(event->position().y() < height() / 2.0 ? 1 : -1);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(InspectorEnvironment::secondary(this));
        const double cx = width() / 2.0;
        const QPointF up[] = {{cx, 3}, {cx + 3.5, 8}, {cx - 3.5, 8}};
        const QPointF down[] = {{cx, height() - 3.0}, {cx + 3.5, height() - 8.0}, {cx - 3.5, height() - 8.0}};
        painter.drawPolygon(up, 3);
        painter.drawPolygon(down, 3);
    }

private:
    std::function<void(int)> m_step;
};

} // namespace

// Field --------------------------------------------------------------------------------------

NumericField::NumericField(Options options, std::function<double()> read, std::function<void(double)> write,
                           QWidget* parent, std::optional<Slider> slider)
    : QWidget(parent),
      m_options(std::move(options)),
      m_read(std::move(read)),
      m_write(std::move(write)),
      m_slider(std::move(slider))
{
    setAccessibleName(m_options.title);

    m_label = new QLabel(m_options.title, this);
    InspectorEnvironment::makeSecondary(m_label, false);
    m_label->setContentsMargins(0, 2, 0, 2);
    m_label->setCursor(Qt::SizeHorCursor);
    m_label->setToolTip(QStringLiteral("Drag to adjust · Shift faster · Alt more precise. Click the value to type."));
    m_label->installEventFilter(this);
    if (m_options.labelWidth) {
        m_label->setFixedWidth(int(*m_options.labelWidth));
        m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }

    // The editor: text field, stepper and unit.
    auto* editorBox = new QWidget(this);
    auto* editorLayout = new QHBoxLayout(editorBox);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    editorLayout->setSpacing(5);
    m_editor = new QLineEdit(editorBox);
    m_editor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_editor->setAccessibleName(m_options.title);
    m_editor->setMinimumWidth(24);
    // Also emitted when nothing was typed, which is why commitText() checks the modified flag.
    connect(m_editor, &QLineEdit::editingFinished, this, &NumericField::commitText);
    editorLayout->addWidget(m_editor, 1);
    m_stepper = new Stepper([this](int steps) { stepBy(steps); }, editorBox);
    m_stepper->setAccessibleName(QStringLiteral("Adjust ") + m_options.title);
    editorLayout->addWidget(m_stepper);
    // Compact and paired are read from the parent once, here, so they must be set there before the
    // field is built.
    const bool compact = InspectorEnvironment::compact(parent);
    if (!m_options.suffix.isEmpty()) {
        m_suffix = new QLabel(m_options.suffix, editorBox);
        InspectorEnvironment::makeSecondary(m_suffix, false);
        m_suffix->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (m_options.suffixWidth)
            m_suffix->setFixedWidth(int(*m_options.suffixWidth));
        else if (compact) // a longer unit ("px", "pt") keeps its room
            m_suffix->setFixedWidth(std::max(16, m_suffix->fontMetrics().horizontalAdvance(m_options.suffix) + 2));
        editorLayout->addWidget(m_suffix);
    }

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    if (m_slider) {
        row->setSpacing(8);
        fitLabel(m_label, 80);
        row->addWidget(m_label);
        m_sliderWidget = new QSlider(Qt::Horizontal, this);
        m_sliderWidget->setRange(0, kSliderTicks);
        m_sliderWidget->setMinimumWidth(56);
        m_sliderWidget->setAccessibleName(m_options.title);
        connect(m_sliderWidget, &QSlider::valueChanged, this, [this](int tick) {
            // showSlider() moves the handle too, and that must not count as user input.
            if (m_syncing)
                return;
            const std::optional<ValueRange> range = sliderRange();
            if (!range)
                return;
            m_slider->write(range->lower + (range->upper - range->lower) * tick / double(kSliderTicks));
        });
        connect(m_sliderWidget, &QSlider::sliderPressed, this, [this] {
            // Losing focus commits typed text first, so the range held next already includes that
            // value.
            m_editor->clearFocus();
            // The range is frozen for the drag. It may have been widened to reach an outlying
            // value, and recomputing it as the value returns would change what each handle
            // position means.
            m_heldRange = sliderRange();
            if (m_slider->editingChanged)
                m_slider->editingChanged(true);
        });
        connect(m_sliderWidget, &QSlider::sliderReleased, this, [this] {
            m_heldRange.reset();
            if (m_slider->editingChanged)
                m_slider->editingChanged(false);
        });
        row->addWidget(m_sliderWidget, 1);
        editorBox->setFixedWidth(88);
        row->addWidget(editorBox);
    } else if (InspectorEnvironment::paired(parent)) {
        row->setSpacing(6);
        row->addWidget(m_label);
        row->addWidget(editorBox, 1);
    } else {
        row->setSpacing(8);
        row->addWidget(m_label);
        row->addStretch(1);
        if (compact)
            editorBox->setFixedWidth(m_options.title.size() == 1 ? 88 : 128);
        row->addWidget(editorBox, compact ? 0 : 1);
    }
    refresh();
}

NumericField::~NumericField()
{
    // Ending a drag must still reach the model, but refresh() would call back into the owner while
    // the field is going away.
    m_destroying = true;
    endGestures();
}

void NumericField::setMixed(std::function<bool()> mixed)
{
    m_mixed = std::move(mixed);
    refresh();
}

double NumericField::shownValue() const { return m_scrub ? m_scrub->value : m_read(); }

// The drag runs in the field's units, the slider in its own: a drag value of 50 with multiplier
// 100 is 0.5 here. Needs m_slider.
double NumericField::sliderShown() const { return m_scrub ? m_scrub->value / m_slider->multiplier : m_slider->read(); }

std::optional<ValueRange> NumericField::sliderRange() const
{
    if (!m_slider)
        return std::nullopt;
    if (m_heldRange)
        return m_heldRange;
    ValueRange range = m_slider->range.value_or(m_options.range);
    const double shown = sliderShown();
    // Widened to hold the current value: 150 in a range of 0 to 100 gives 0 to 150, so the handle
    // can show it. A value that is not finite leaves the range alone.
    if (std::isfinite(shown)) {
        range.lower = std::min(range.lower, shown);
        range.upper = std::max(range.upper, shown);
    }
    return range;
}

void NumericField::refresh()
{
    // A running drag has one definite value, so its number replaces "Mixed".
    const bool mixed = m_mixed && m_mixed() && !m_scrub;
    m_editor->setPlaceholderText(mixed ? QStringLiteral("Mixed") : QString());
    // Text being typed is left alone, so an update from outside cannot wipe it; the slider and the
    // description still follow.
    if (!(m_editor->hasFocus() && m_editor->isModified())) {
        const QString text = mixed ? QString() : InspectorNumbers::format(shownValue());
        // Setting an equal text would needlessly move the cursor and drop the selection.
        if (text != m_editor->text())
            m_editor->setText(text);
        m_editor->setModified(false);
    }
    m_editor->setAccessibleDescription(mixed ? QStringLiteral("Mixed") : QLocale::c().toString(shownValue()));
    if (m_slider)
        showSlider();
}

void NumericField::showSlider()
{
    const std::optional<ValueRange> range = sliderRange();
    // While the handle is held, its position belongs to the user.
    if (!range || !m_sliderWidget || m_sliderWidget->isSliderDown())
        return;
    const double span = range->upper - range->lower;
    const double shown = sliderShown();
    // In a range of 0 to 200, 50 lands on tick 250. An empty range or a value that is not finite
    // goes to 0.
    const int tick = span > 0 && std::isfinite(shown) ? int(std::lround((shown - range->lower) / span * kSliderTicks))
                                                      : 0;
    // Without the flag, rounding to a tick would be written back: 33.333 in 0 to 100 would become
    // 33.3.
    m_syncing = true;
    m_sliderWidget->setValue(tick);
    m_syncing = false;
}

void NumericField::commitText()
{
    if (!m_editor->isModified())
        return;
    // Cleared before the write, so that refresh() may replace the typed text with the formatted
    // value.
    m_editor->setModified(false);
    const std::optional<double> number = InspectorNumbers::parse(m_editor->text(), m_options.suffix);
    // In a range of 0 to 100, 500 is written as 100. Unreadable text writes nothing, and refresh()
    // brings the current value back.
    if (number && std::isfinite(*number))
        m_write(m_options.range.clamp(*number));
    refresh();
}

void NumericField::stepBy(int steps)
{
    m_write(m_options.range.clamp(m_read() + steps * InspectorNumbers::step(m_options.range)));
    refresh();
}

// Turns mouse events on the label into a drag. Movement below 3 pixels is swallowed, so a plain
// click changes nothing; once passed, the threshold stays passed even if the pointer returns.
bool NumericField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_label)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        m_press = mouse->globalPosition();
        m_dragStarted = false;
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_press)
            break;
        const QPointF translation = mouse->globalPosition() - *m_press;
        if (!m_dragStarted && std::hypot(translation.x(), translation.y()) < 3)
            return true;
        m_dragStarted = true;
        dragChanged(translation, mouse->modifiers());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !m_press)
            break;
        m_press.reset();
        if (m_dragStarted)
            dragEnded();
        m_dragStarted = false;
        return true;
    }
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void NumericField::dragChanged(QPointF translation, Qt::KeyboardModifiers modifiers)
{
    if (!m_scrub) {
        // Starts only on a mostly horizontal move: 13 across and 10 down qualifies, 11 across does
        // not. Later moves try again until one does.
        if (!(std::abs(translation.x()) > 1.2 * std::abs(translation.y())))
            return;
        // Commits typed text before m_read() supplies the starting value.
        m_editor->clearFocus();
        m_scrubModel = InspectorEnvironment::scrubModel(this);
        // Comes before the first m_write(), so every write of the drag lies between begin and end.
        if (m_scrubModel)
            m_scrubModel->beginNumericScrub();
        // The last position starts at 0, so the first step covers the whole distance since the
        // press, threshold included.
        m_scrub = PropertyDrag{m_read(), 0, m_options.range, InspectorNumbers::step(m_options.range)};
    }
    const double value = m_scrub->move(translation.x(), 0, InspectorNumbers::speed(modifiers));
    m_write(value);
    refresh();
}

void NumericField::dragEnded()
{
    if (!m_scrub)
        return;
    const QPointer<EditorModel> model = m_scrubModel;
    // Cleared before the model is told, so a nested call during endNumericScrub() cannot end the
    // scrub twice.
    m_scrubModel.clear();
    if (model)
        model->endNumericScrub(QStringLiteral("Adjust ") + m_options.title);
    // Dropped before refresh(), which then shows what m_read() returns instead of the drag's
    // value.
    m_scrub.reset();
    if (!m_destroying)
        refresh();
}

// Can be called repeatedly: each part acts only on a gesture still open. A held range means the
// slider was pressed and its release not yet reported.
void NumericField::endGestures()
{
    m_press.reset();
    m_dragStarted = false;
    dragEnded();
    if (m_heldRange) {
        m_heldRange.reset();
        if (m_slider && m_slider->editingChanged)
            m_slider->editingChanged(false);
    }
}

void NumericField::hideEvent(QHideEvent* event)
{
    endGestures();
    QWidget::hideEvent(event);
}

// Pair ---------------------------------------------------------------------------------------

NumericFieldPair::NumericFieldPair(QWidget* parent) : QWidget(parent)
{
    // Fields ask their parent for this when constructed, so build them with the pair as parent
    // before calling add().
    InspectorEnvironment::setPaired(this, true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
}

void NumericFieldPair::add(NumericField* field)
{
    // The cast relies on the layout made in the constructor; equal stretch shares the width
    // evenly.
    static_cast<QHBoxLayout*>(layout())->addWidget(field, 1, Qt::AlignVCenter);
}

} // namespace brevant
