/*
 * Builds the editing rows for one section of a brush's settings and keeps them in step with the
 * brush. build chooses the rows from the section name; each add function creates the widgets,
 * connects their signals to a write function and files a refresher that reads the value back. An
 * edit goes through writeBrush, which fetches the brush, changes it, stores it whole and then runs
 * the refreshers. The rows hold no brush values as their source, so what they show comes from the
 * binding. The refreshers point at widgets of the current body and are replaced together with it.
 */
#include "brushes/BrushDynamicsControls.h"

#include "render/Colour.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

namespace brevant {

namespace {

// QSlider counts in whole numbers, so a range is divided into this many positions; a range of 0 to
// 1 moves in steps of 0.001.
constexpr int kSliderSteps = 1000;
constexpr int kLabelWidth = 82;
constexpr int kValueWidth = 40;

// The slider position a value shows at; a QSlider would clamp it anyway, this keeps the
// arithmetic defined for values outside the range and for ones that are not numbers.
int sliderPosition(double value, const ValueRange& range)
{
    // The value's share of the range times the steps: 0 in a range of -1 to 1 is a share of 0.5
    // and sits at 500. A NaN or an empty range shows at the left end.
    const double span = range.upper - range.lower;
    if (std::isnan(value) || !(span > 0))
        return 0;
    const double share = (value - range.lower) / span;
    if (!(share > 0))
        return 0;
    // Both ends are settled before rounding, so lround never sees an infinite or huge number.
    if (share >= 1)
        return kSliderSteps;
    return int(std::lround(share * kSliderSteps));
}

// The inverse of sliderPosition. The ends are returned as they are, so that dragging fully to one
// side stores the exact limit without rounding error.
double sliderValue(int position, const ValueRange& range)
{
    if (position >= kSliderSteps)
        return range.upper;
    if (position <= 0)
        return range.lower;
    return range.lower + (range.upper - range.lower) * position / kSliderSteps;
}

// A share as a whole percentage in the user's locale: 0.5 is "50%".
QString percentText(double value)
{
    const QLocale locale;
    QString number = locale.toString(value * 100, 'f', 0);
    // A tiny negative share such as -0.001 would format as a negative zero; it is shown as a plain
    // zero.
    if (number == locale.negativeSign() + locale.zeroDigit())
        number = locale.zeroDigit();
    return number + locale.percent();
}

// The integer a count stepper shows: the count truncated, or the nearer end of the range
// for a count without an integer form.
qint64 shownCount(double value, const ValueRange& range)
{
    // 2^63: the first double beyond qint64.
    constexpr double limit = 9223372036854775808.0;
    // Only counts that do not fit are replaced by an end of the range. Others are shown as stored
    // even outside it, so 100 in a range of 1 to 64 reads 100, and 2.9 reads 2.
    if (std::isnan(value))
        return qint64(range.lower);
    if (value >= limit)
        return qint64(range.upper);
    // Strictly below, because -2^63 itself still fits a qint64, whereas 2^63 does not.
    if (value < -limit)
        return qint64(range.lower);
    return qint64(std::trunc(value));
}

// The value a stepper steps from: the stored one, or the end it shows for one it cannot.
double stepBase(double value, const ValueRange& range)
{
    constexpr double limit = 9223372036854775808.0;
    // Fractions are kept: a stored 2.5 shows as 2 and steps up to 3.5, shown as 3. A NaN in a
    // range of 1 to 64 steps from 1.
    if (std::isnan(value) || value >= limit || value < -limit)
        return double(shownCount(value, range));
    return value;
}

// Passing the row to the constructor installs the layout on it, so the row owns the layout.
QHBoxLayout* rowLayout(QWidget* row)
{
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return layout;
}

QIcon swatch(const QColor& colour, const QPalette& palette)
{
    QPixmap pixmap(QSize(36, 18));
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.color(QPalette::Mid), 1));
    painter.setBrush(colour);
    // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside the
    // 36 by 18 pixmap.
    painter.drawRoundedRect(QRectF(0.5, 0.5, 35, 17), 4, 4);
    // The painter is ended before the pixmap is handed on, so the icon is not made from one still
    // being painted.
    painter.end();
    return QIcon(pixmap);
}

} // namespace

// Pairs of stored text and shown label. The stored texts are the ones BrushDabSampler::controlOf
// matches, and the order here is also the order of the picker, whose index is used to look up this
// list.
const std::array<BrushDynamicsControls::Control, 9>& BrushDynamicsControls::controls()
{
    static const std::array<Control, 9> list{{
        {QStringLiteral("off"), QStringLiteral("Off")},
        {QStringLiteral("fade"), QStringLiteral("Fade")},
        {QStringLiteral("pen pressure"), QStringLiteral("Pen Pressure")},
        {QStringLiteral("pen tilt"), QStringLiteral("Pen Tilt")},
        {QStringLiteral("stylus wheel"), QStringLiteral("Stylus Wheel")},
        {QStringLiteral("initial direction"), QStringLiteral("Initial Direction")},
        {QStringLiteral("direction"), QStringLiteral("Direction")},
        {QStringLiteral("initial rotation"), QStringLiteral("Initial Rotation")},
        {QStringLiteral("rotation"), QStringLiteral("Rotation")},
    }};
    return list;
}

// A brush without dynamics gets a starting set that resembles its simple pressure model. A
// pressure of 0.6 becomes a pen pressure control with a minimum of 0.4, the same smallest size; a
// pressure of 0 becomes an off control.
BrushDynamics BrushDynamicsControls::workingDynamics(const BrushSettings& brush)
{
    if (brush.dynamics)
        return *brush.dynamics;
    BrushDynamics dynamics;
    dynamics.size.control = brush.pressure > 0 ? QStringLiteral("pen pressure") : QStringLiteral("off");
    dynamics.size.steps = 25;
    dynamics.size.jitter = 0;
    dynamics.size.minimum = 1 - brush.pressure;
    return dynamics;
}

BrushDynamicsControls::BrushDynamicsControls(BrushBinding brush, QString section, bool vector, QWidget* parent)
    : QWidget(parent), m_brush(std::move(brush)), m_section(std::move(section)), m_vector(vector)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(14);
    m_layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    // Reads the member, because the section parameter has already been moved from. The title sits
    // outside the body, so it survives a rebuild.
    m_title = new QLabel(m_section, this);
    m_title->setTextFormat(Qt::PlainText);
    QFont headline = m_title->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.15);
    m_title->setFont(headline);
    m_layout->addWidget(m_title);

    // build creates the rows without values or states; the refresh after it fills them in.
    build();
    refresh();
}

BrushDynamicsControls::~BrushDynamicsControls() = default;

void BrushDynamicsControls::build()
{
    // The lists hold pointers into the old body, so they are emptied before it goes; a refresher
    // left behind would touch deleted widgets.
    m_rows.clear();
    m_refreshers.clear();
    if (m_body) {
        // Deleted later: a rebuild may start inside a signal of one of its widgets.
        m_layout->removeWidget(m_body);
        // Deletion waits for the event loop, and until then the old rows would still be visible
        // next to the new ones.
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(14);
    m_layout->addWidget(m_body);

    // Remembered so that refresh can tell when the texture has come or gone and the rows no longer
    // fit.
    m_builtWithTexture = current().texture.has_value();

    if (m_section == QLatin1String("Stroke")) {
        addStroke(body);
    } else if (m_section == QLatin1String("Size")) {
        // This row writes the brush's own size and leaves the dynamics alone, unlike the channel
        // below it, which edits the dynamics.
        addNumber(
            body, {}, QStringLiteral("Size"), {0.1, 4096}, QStringLiteral("px"), [this] { return m_brush.get().size; },
            [this](double value) { writeBrush([value](BrushSettings& brush) { brush.size = value; }); });
        // The explicit auto& return type matters: without it the lambda would return a copy of the
        // channel, and edits through the path would be lost.
        addChannel(
            body, QStringLiteral("Size response"), [](BrushDynamics & d) -> auto& { return d.size; }, false, false);
    } else if (m_section == QLatin1String("Shape")) {
        addPercent(
            body, {}, QStringLiteral("Roundness"), {0.01, 1}, [this] { return m_brush.get().roundness; },
            [this](double value) { writeBrush([value](BrushSettings& brush) { brush.roundness = value; }); });
        addNumber(
            body, {}, QStringLiteral("Angle"), {-360, 360}, QStringLiteral("°"), [this] { return m_brush.get().angle; },
            [this](double value) { writeBrush([value](BrushSettings& brush) { brush.angle = value; }); });
        addChannel(
            body, QStringLiteral("Angle"), [](BrushDynamics & d) -> auto& { return d.angle; }, false, true);
        addChannel(
            body, QStringLiteral("Roundness"), [](BrushDynamics & d) -> auto& { return d.roundness; }, false, false);
        const auto flipX = bind<bool>([](BrushDynamics & d) -> auto& { return d.flipX; });
        addToggle(body, QStringLiteral("Flip horizontally"), flipX.get, flipX.set);
        const auto flipY = bind<bool>([](BrushDynamics & d) -> auto& { return d.flipY; });
        addToggle(body, QStringLiteral("Flip vertically"), flipY.get, flipY.set);
        const auto projection = bind<bool>([](BrushDynamics & d) -> auto& { return d.projection; });
        addToggle(body, QStringLiteral("Follow pen tilt"), projection.get, projection.set);
    } else if (m_section == QLatin1String("Scatter")) {
        addChannel(
            body, QStringLiteral("Scatter"), [](BrushDynamics & d) -> auto& { return d.scatter; }, true, false);
        const auto bothAxes = bind<bool>([](BrushDynamics & d) -> auto& { return d.bothAxes; });
        addToggle(body, QStringLiteral("Both axes"), bothAxes.get, bothAxes.set);
        const auto count = bind<double>([](BrushDynamics & d) -> auto& { return d.count; });
        // The upper end matches the most dabs BrushDabSampler lays in one stamp.
        addCount(body, {1, 64}, count.get, count.set);
        addChannel(
            body, QStringLiteral("Count variation"), [](BrushDynamics & d) -> auto& { return d.countDynamics; }, false,
            false);
    } else if (m_section == QLatin1String("Opacity")) {
        addChannel(
            body, QStringLiteral("Opacity response"), [](BrushDynamics & d) -> auto& { return d.opacity; }, false,
            false);
        addChannel(
            body, QStringLiteral("Flow response"), [](BrushDynamics & d) -> auto& { return d.flow; }, false, false);
    } else if (m_section == QLatin1String("Colour")) {
        addChannel(
            body, QStringLiteral("Foreground / Background"),
            [](BrushDynamics & d) -> auto& { return d.color.foregroundBackground; }, false, false);
        const auto background = bind<QString>([](BrushDynamics & d) -> auto& { return d.color.background; });
        addColour(body, QStringLiteral("Background"), background.get, background.set);
        const auto hue = bind<double>([](BrushDynamics & d) -> auto& { return d.color.hue; });
        addPercent(body, {}, QStringLiteral("Hue"), {0, 1}, hue.get, hue.set);
        const auto saturation = bind<double>([](BrushDynamics & d) -> auto& { return d.color.saturation; });
        addPercent(body, {}, QStringLiteral("Saturation"), {0, 1}, saturation.get, saturation.set);
        const auto brightness = bind<double>([](BrushDynamics & d) -> auto& { return d.color.brightness; });
        addPercent(body, {}, QStringLiteral("Brightness"), {0, 1}, brightness.get, brightness.set);
        const auto purity = bind<double>([](BrushDynamics & d) -> auto& { return d.color.purity; });
        // Purity is added to the saturation when a dab is tinted, so it runs both ways, and the
        // middle of the slider leaves the colour alone.
        addPercent(body, {}, QStringLiteral("Purity"), {-1, 1}, purity.get, purity.set);
        const auto perTip = bind<bool>([](BrushDynamics & d) -> auto& { return d.color.perTip; });
        addToggle(body, QStringLiteral("Apply per tip"), perTip.get, perTip.set);
    } else if (m_section == QLatin1String("Texture")) {
        addTexture(body);
    } else if (m_section == QLatin1String("Dual Brush")) {
        addDual(body);
    } else {
        // The last branch also takes any section name that matches none of the above.
        const auto buildUp = bind<bool>([](BrushDynamics & d) -> auto& { return d.buildUp; });
        addToggle(body, QStringLiteral("Airbrush build-up"), buildUp.get, buildUp.set);
        const auto noise = bind<bool>([](BrushDynamics & d) -> auto& { return d.noise; });
        addToggle(body, QStringLiteral("Noise"), noise.get, noise.set);
        const auto wetEdges = bind<bool>([](BrushDynamics & d) -> auto& { return d.wetEdges; });
        addToggle(body, QStringLiteral("Wet edges"), wetEdges.get, wetEdges.set);
    }
}

void BrushDynamicsControls::addStroke(QVBoxLayout* into)
{
    // Plain brush fields: each row writes its own field and nothing else.
    const auto field = [this](double BrushSettings::*member) {
        // The inner lambda may capture by reference, because writeBrush runs the edit before it
        // returns.
        return std::pair<std::function<double()>, std::function<void(double)>>{
            [this, member] { return m_brush.get().*member; },
            [this, member](double value) { writeBrush([&](BrushSettings& brush) { brush.*member = value; }); }};
    };
    const auto spacing = field(&BrushSettings::spacing);
    addPercent(into, {}, QStringLiteral("Spacing"), {0.01, 2}, spacing.first, spacing.second);
    const auto flow = field(&BrushSettings::flow);
    addPercent(into, {}, QStringLiteral("Flow"), {0, 1}, flow.first, flow.second);
    const auto hardness = field(&BrushSettings::hardness);
    addPercent(into, {}, QStringLiteral("Hardness"), {0, 1}, hardness.first, hardness.second);
    const auto smoothing = field(&BrushSettings::stabilize);
    addPercent(into, {}, QStringLiteral("Smoothing"), {0, 1}, smoothing.first, smoothing.second);
    // A vector brush ends with its taper. Response and follow size are what the raster dab sampler
    // reads, so they are offered only otherwise.
    if (m_vector) {
        const auto taper = field(&BrushSettings::taper);
        addPercent(into, {}, QStringLiteral("Taper"), {0, 1}, taper.first, taper.second);
        return;
    }
    // An absent response shows as 50%, which the sampler treats the same way. Moving the slider
    // stores a value and makes it present.
    addPercent(
        into, {}, QStringLiteral("Response"), {0, 1}, [this] { return m_brush.get().response.value_or(0.5); },
        [this](double value) { writeBrush([value](BrushSettings& brush) { brush.response = value; }); },
        QStringLiteral("Raise for a lighter touch. 50% keeps the original pressure curve."));
    addPercent(
        into, {}, QStringLiteral("Follow size"), {0, 1},
        [this] {
            // Absent, it is what the dab sampler uses: full for the simple pressure model.
            const BrushSettings brush = m_brush.get();
            if (brush.followSize)
                return *brush.followSize;
            // The same rule as in the BrushDabSampler constructor; if one changes, the other has
            // to follow, or the slider shows a spacing the stroke does not use.
            return !brush.dynamics && brush.pressure > 0 ? 1.0 : 0.0;
        },
        [this](double value) { writeBrush([value](BrushSettings& brush) { brush.followSize = value; }); },
        QStringLiteral("Tighten spacing as the nib gets thinner."));
}

void BrushDynamicsControls::addTexture(QVBoxLayout* into)
{
    // Without a texture the section stays empty, and refresh builds it again once one appears.
    const std::optional<BrushDynamics::Texture> texture = current().texture;
    if (!texture)
        return;
    // While the texture is gone (until the rows are built again) the sliders keep what they
    // showed and the setters store the working dynamics unchanged.
    const double depth = texture->depth;
    const double scale = texture->scale;
    // Makes a read and write pair for one texture field. The value type comes from the fallback,
    // so the same helper serves the numbers and the switches.
    const auto member = [this](auto BrushDynamics::Texture::*field, auto fallback) {
        using Value = decltype(fallback);
        return std::pair<std::function<Value()>, std::function<void(Value)>>{
            [this, field, fallback] {
                const BrushDynamics dynamics = current();
                return dynamics.texture ? Value((*dynamics.texture).*field) : fallback;
            },
            [this, field](Value value) {
                // The dynamics are fetched again for each edit, so changes made to other fields
                // since the row was built are kept.
                BrushDynamics dynamics = current();
                if (dynamics.texture)
                    (*dynamics.texture).*field = value;
                storeDynamics(std::move(dynamics));
            }};
    };
    const auto depthRow = member(&BrushDynamics::Texture::depth, depth);
    addPercent(into, {}, QStringLiteral("Depth"), {0, 1}, depthRow.first, depthRow.second);
    const auto scaleRow = member(&BrushDynamics::Texture::scale, scale);
    addPercent(into, {}, QStringLiteral("Scale"), {0.01, 10}, scaleRow.first, scaleRow.second);
    // The switches fall back to off if the texture disappears, while the sliders above fall back
    // to the values read when they were built.
    const auto invert = member(&BrushDynamics::Texture::invert, false);
    addToggle(into, QStringLiteral("Invert"), invert.first, invert.second);
    const auto eachTip = member(&BrushDynamics::Texture::textureEachTip, false);
    addToggle(into, QStringLiteral("Texture each tip"), eachTip.first, eachTip.second);
}

void BrushDynamicsControls::addDual(QVBoxLayout* into)
{
    // Without a dual tip the rows show 1 and their edits store the working dynamics as it is:
    // no row creates a dual tip.
    addNumber(
        into, {}, QStringLiteral("Size"), {0.1, 4096}, {},
        [this] {
            const BrushDynamics dynamics = current();
            return dynamics.dual ? dynamics.dual->shape.size : 1.0;
        },
        [this](double value) {
            BrushDynamics dynamics = current();
            if (dynamics.dual)
                dynamics.dual->shape.size = value;
            storeDynamics(std::move(dynamics));
        });
    // The upper end matches the 16 second-tip dabs the sampler allows for one dab.
    addCount(
        into, {1, 16},
        [this] {
            const BrushDynamics dynamics = current();
            return dynamics.dual ? dynamics.dual->count : 1.0;
        },
        [this](double value) {
            BrushDynamics dynamics = current();
            if (dynamics.dual)
                dynamics.dual->count = value;
            storeDynamics(std::move(dynamics));
        });
}

void BrushDynamicsControls::addPercent(QVBoxLayout* into, const QString& block, const QString& label, ValueRange range,
                                       std::function<double()> read, std::function<void(double)> write,
                                       const QString& tooltip)
{
    auto* row = new QWidget(m_body);
    QHBoxLayout* layout = rowLayout(row);
    auto* name = new QLabel(label, row);
    name->setTextFormat(Qt::PlainText);
    name->setFixedWidth(kLabelWidth);
    name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* slider = new QSlider(Qt::Horizontal, row);
    slider->setRange(0, kSliderSteps);
    slider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    slider->setAccessibleName(label);
    auto* value = new QLabel(row);
    value->setTextFormat(Qt::PlainText);
    // A fixed width keeps the slider from changing length as the number gains or loses digits.
    value->setFixedWidth(kValueWidth);
    value->setAlignment(Qt::AlignCenter);
    value->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(name);
    layout->addWidget(slider, 1);
    layout->addWidget(value);
    if (!tooltip.isEmpty())
        row->setToolTip(tooltip);
    into->addWidget(row);

    // The slider reports each change while it is dragged, so the brush is written continuously and
    // not just on release.
    connect(slider, &QSlider::valueChanged, this,
            [range, write](int position) { write(sliderValue(position, range)); });
    m_refreshers.push_back([slider, value, range, read = std::move(read)] {
        const double shown = read();
        // Without the blocker, setting the position would count as an edit. A stored spacing of
        // 2.5 in a range up to 2 would be written back as 2 merely by being shown.
        const QSignalBlocker blocker(slider);
        slider->setValue(sliderPosition(shown, range));
        // The text comes from the stored value and not from the slider, so a value beyond the
        // range still reads correctly, as 250% with the slider at its end.
        value->setText(percentText(shown));
    });
    Row entry{RowKind::percent, label, block, range, row};
    entry.slider = slider;
    entry.value = value;
    m_rows.push_back(entry);
}

void BrushDynamicsControls::addNumber(QVBoxLayout* into, const QString& block, const QString& title, ValueRange range,
                                      const QString& suffix, std::function<double()> read,
                                      std::function<void(double)> write)
{
    auto* field = new NumericField(NumericField::Options{title, range, suffix, {}, {}}, std::move(read),
                                   std::move(write), m_body);
    // The layout gives the field to the widget it belongs to, so a field inside a channel block is
    // shown, hidden and deleted with that block.
    into->addWidget(field);
    m_refreshers.push_back([field] { field->refresh(); });
    Row entry{RowKind::number, title, block, range, field};
    entry.field = field;
    m_rows.push_back(entry);
}

void BrushDynamicsControls::addToggle(QVBoxLayout* into, const QString& label, std::function<bool()> read,
                                      std::function<void(bool)> write)
{
    auto* toggle = new QCheckBox(label, m_body);
    into->addWidget(toggle);
    connect(toggle, &QCheckBox::toggled, this, [write = std::move(write)](bool on) { write(on); });
    m_refreshers.push_back([toggle, read = std::move(read)] {
        // setChecked emits toggled when the state changes, so showing the stored state has to be
        // kept from writing it back.
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(read());
    });
    Row entry{RowKind::toggle, label, {}, {}, toggle};
    entry.toggle = toggle;
    m_rows.push_back(entry);
}

void BrushDynamicsControls::addCount(QVBoxLayout* into, ValueRange range, std::function<double()> read,
                                     std::function<void(double)> write)
{
    auto* row = new QWidget(m_body);
    QHBoxLayout* layout = rowLayout(row);
    auto* label = new QLabel(row);
    label->setTextFormat(Qt::PlainText);
    auto* minus = new QToolButton(row);
    minus->setText(QStringLiteral("−"));
    minus->setAccessibleName(QStringLiteral("Decrement"));
    auto* plus = new QToolButton(row);
    plus->setText(QStringLiteral("+"));
    plus->setAccessibleName(QStringLiteral("Increment"));
    layout->addWidget(label);
    layout->addWidget(minus);
    layout->addWidget(plus);
    layout->addStretch(1);
    into->addWidget(row);

    // The count is read again on each click, so steps start from what is stored now. The read and
    // write functions are copied, as both buttons and the refresher need them.
    const auto step = [range, read, write](double by) {
        const double next = range.clamp(stepBase(read(), range) + by);
        write(next);
    };
    connect(minus, &QToolButton::clicked, this, [step] { step(-1); });
    connect(plus, &QToolButton::clicked, this, [step] { step(1); });
    m_refreshers.push_back([label, minus, plus, range, read] {
        const double value = read();
        label->setText(QStringLiteral("Count: %1").arg(shownCount(value, range)));
        const double base = stepBase(value, range);
        // The buttons follow the value stepped from, not the label: a stored 100 in a range of 1
        // to 64 leaves minus enabled and plus disabled.
        minus->setEnabled(base > range.lower);
        plus->setEnabled(base < range.upper);
    });
    Row entry{RowKind::count, QStringLiteral("Count: "), {}, range, row};
    entry.value = label;
    entry.minus = minus;
    entry.plus = plus;
    m_rows.push_back(entry);
}

void BrushDynamicsControls::addColour(QVBoxLayout* into, const QString& label, std::function<QString()> read,
                                      std::function<void(QString)> write)
{
    auto* row = new QWidget(m_body);
    QHBoxLayout* layout = rowLayout(row);
    auto* name = new QLabel(label, row);
    name->setTextFormat(Qt::PlainText);
    auto* well = new QToolButton(row);
    well->setIconSize(QSize(36, 18));
    well->setAccessibleName(label);
    layout->addWidget(name);
    layout->addWidget(well);
    layout->addStretch(1);
    into->addWidget(row);

    // Takes copies of the functions, because the refresher below moves read away.
    connect(well, &QToolButton::clicked, this, [this, label, read, write] {
        // A second click brings the open dialog forward instead of opening another.
        if (m_dialog && m_dialog->isVisible()) {
            m_dialog->raise();
            return;
        }
        // No alpha channel: the background is stored as opaque "#RRGGBB".
        m_dialog = new QColorDialog(colorFromHex(read()), this);
        // The dialog is a child of this widget, so without this each closed dialog would stay
        // alive until the widget itself is destroyed.
        m_dialog->setAttribute(Qt::WA_DeleteOnClose);
        m_dialog->setWindowTitle(label);
        // colorSelected is emitted when the user accepts, so trying colours and cancelling writes
        // nothing.
        connect(m_dialog, &QColorDialog::colorSelected, this,
                [write](const QColor& chosen) { write(hexString(chosen)); });
        // open returns at once, and the choice arrives later through the signal; the click handler
        // does not wait for it.
        m_dialog->open();
    });
    // The swatch is drawn again only when its colour changes.
    m_refreshers.push_back([well, read = std::move(read), shown = std::optional<QRgb>()]() mutable {
        const QColor colour = colorFromHex(read());
        // The remembered colour starts empty and so equals no colour, which makes the first
        // refresh draw the swatch.
        if (shown == colour.rgb())
            return;
        shown = colour.rgb();
        well->setIcon(swatch(colour, well->palette()));
        well->setToolTip(hexString(colour));
    });
    Row entry{RowKind::colour, label, {}, {}, row};
    entry.well = well;
    m_rows.push_back(entry);
}

// Adds the heading, control picker, jitter, minimum and fade steps of one channel. The title is
// handed to the inner rows as their block name, since labels such as Jitter occur in more than one
// channel of a section.
void BrushDynamicsControls::addChannel(QVBoxLayout* into, const QString& title, Path<BrushDynamicChannel> path,
                                       bool scatter, bool angle)
{
    auto* block = new QWidget(m_body);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(8);
    auto* heading = new QLabel(title, block);
    heading->setTextFormat(Qt::PlainText);
    QFont font = heading->font();
    font.setWeight(QFont::Medium);
    heading->setFont(font);
    layout->addWidget(heading);
    into->addWidget(block);
    Row entry{RowKind::channel, title, {}, {}, block};
    m_rows.push_back(entry);

    auto* controlRow = new QWidget(block);
    QHBoxLayout* controlLayout = rowLayout(controlRow);
    auto* controlLabel = new QLabel(QStringLiteral("Control"), controlRow);
    controlLabel->setFixedWidth(kLabelWidth);
    auto* picker = new QComboBox(controlRow);
    picker->setAccessibleName(QStringLiteral("Control"));
    for (const Control& control : controls())
        picker->addItem(control.shown, control.stored);
    controlLayout->addWidget(controlLabel);
    controlLayout->addWidget(picker);
    controlLayout->addStretch(1);
    layout->addWidget(controlRow);
    // Chains the path to one field of the channel. The path is captured by value, because these
    // functions outlive this call.
    const auto control = bind<QString>([path](BrushDynamics & d) -> auto& { return path(d).control; });
    // activated is emitted for a choice made by the user and not for setCurrentIndex, so
    // refreshing the picker does not come back here.
    connect(picker, &QComboBox::activated, this, [set = control.set](int index) {
        if (index >= 0 && index < int(controls().size()))
            set(controls()[std::size_t(index)].stored);
    });
    m_refreshers.push_back([picker, get = control.get] {
        const QString stored = get();
        // A stored text not in the list leaves the picker blank at index -1 and stays in the brush
        // until the user chooses; the sampler reads such a text as off.
        int index = -1;
        for (std::size_t i = 0; i < controls().size(); ++i)
            if (controls()[i].stored == stored)
                index = int(i);
        const QSignalBlocker blocker(picker);
        picker->setCurrentIndex(index);
    });
    Row pickerRow{RowKind::control, QStringLiteral("Control"), title, {}, controlRow};
    pickerRow.picker = picker;
    m_rows.push_back(pickerRow);

    const auto jitter = bind<double>([path](BrushDynamics & d) -> auto& { return path(d).jitter; });
    // Scatter's jitter is a distance in brush sizes, not a share, so it goes up to 10, shown as
    // 1000%. For a brush of size 20 that is up to 200 to either side.
    addPercent(layout, title, QStringLiteral("Jitter"), {0, scatter ? 10.0 : 1.0}, jitter.get, jitter.set);
    // The dab sampler reads only control and jitter for scatter and angle, so a minimum would
    // change nothing there.
    if (!scatter && !angle) {
        const auto minimum = bind<double>([path](BrushDynamics & d) -> auto& { return path(d).minimum; });
        addPercent(layout, title, QStringLiteral("Minimum"), {0, 1}, minimum.get, minimum.set);
    }
    const auto steps = bind<double>([path](BrushDynamics & d) -> auto& { return path(d).steps; });
    addNumber(layout, title, QStringLiteral("Fade steps"), {1, 1000000}, {}, steps.get, steps.set);
    // Relies on addNumber having just filed its row last; a row added in between would be hidden
    // in place of the fade steps.
    QWidget* fade = m_rows.back().widget;
    // Only the fade control uses the steps. Choosing a control writes the brush, which refreshes,
    // so the row appears or disappears right away.
    m_refreshers.push_back([fade, get = control.get] { fade->setVisible(get() == QLatin1String("fade")); });
}

void BrushDynamicsControls::refresh()
{
    // A refresher that leads back here, through a notification for example, returns at once
    // instead of starting the loop again inside itself.
    if (m_refreshing)
        return;
    // The rebuild has to come before the loop, because build replaces the list of refreshers that
    // the loop walks. Only the texture section has rows that depend on what the brush contains.
    if (m_section == QLatin1String("Texture") && current().texture.has_value() != m_builtWithTexture)
        build();
    m_refreshing = true;
    for (const std::function<void()>& refresher : m_refreshers)
        refresher();
    m_refreshing = false;
}

// The brush is fetched just before the edit and stored whole. Working from an older copy would
// undo changes made to other fields in the meantime.
void BrushDynamicsControls::writeBrush(const std::function<void(BrushSettings&)>& edit)
{
    BrushSettings brush = m_brush.get();
    edit(brush);
    m_brush.set(brush);
    // Brings every row up to date, not only the edited one, as one change can affect others, such
    // as the fade steps.
    refresh();
}

void BrushDynamicsControls::storeDynamics(BrushDynamics dynamics)
{
    // Gives the brush dynamics even if it had none. From then on the sampler takes the size from
    // the channel instead of the plain pressure, and an absent follow size counts as 0. The edit
    // moves its argument out, so it may run only once.
    writeBrush([&](BrushSettings& brush) { brush.dynamics = std::move(dynamics); });
}

} // namespace brevant
