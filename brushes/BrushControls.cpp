/*
 * Supplies the vector brush's toolbar strip and registers it, together with the raster session's
 * brush widgets, with the code that hosts them. The brush in the editor model is the one state
 * they share: the strip's own edits copy it, change a field and store it whole, and the model's
 * change signal leads back to a refresh of the library button, the controls, the colour swatch and
 * the open sliders. The settings popover and the colour dialog are built on demand and destroyed
 * on closing, so the strip holds pointers that may be null. The install step has to run before a
 * host can obtain either set of widgets from here.
 */
#include "brushes/BrushControls.h"

#include "canvas/CanvasControlRegion.h"
#include "canvas/SymbolIcon.h"
#include "model/EditorModel.h"
#include "raster/BrushWidgets.h"
#include "render/Colour.h"

#include <QBoxLayout>
#include <QColorDialog>
#include <QColorTransform>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

// Sliders hold integers, so a setting from 0 to 1 is scaled by this: 0.375 sits at step 375, and
// step 250 is stored as 0.25.
constexpr int kSliderSteps = 1000;

struct DynamicsRow {
    const char* title;
    double BrushSettings::*field;
};

// The position in this table is also the index into m_sliders, so both must keep the same length
// and order.
constexpr std::array<DynamicsRow, 3> kRows{{{"Pressure", &BrushSettings::pressure},
                                            {"Stabilization", &BrushSettings::stabilize},
                                            {"Taper", &BrushSettings::taper}}};

// The circle is 17 wide from 1.5, and its 1-wide pen reaches from 1 to 19, which leaves a clear
// pixel on every side of the 20-pixel icon. The faint edge keeps a colour close to the background
// visible.
QIcon swatch(const QColor& colour, const QColor& edge)
{
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    QColor outline = edge;
    outline.setAlphaF(0.25);
    painter.setPen(QPen(outline, 1));
    painter.drawEllipse(QRectF(1.5, 1.5, 17, 17));
    return QIcon(pixmap);
}

// The raster session's brush widgets, made by this folder.
class EngineBrushWidgets final : public BrushWidgets {
public:
    QWidget* libraryButton(Get get, Set set, QList<BrushSettings> presets, EditorModel* model, QWidget* parent) override
    {
        // A choice from the library keeps the bound colour (the library model carries it over).
        return new BrushLibraryButton(BrushBinding{std::move(get), std::move(set)}, std::move(presets), false, model,
                                      CanvasToolbarEdge::bottom, parent);
    }
    QWidget* toolbarControls(EditorModel* model, Get get, Set set, std::optional<Strength> strength, PaintTool tool,
                             CanvasToolbarEdge edge, QWidget* parent) override
    {
        // Stays empty when the caller has no strength to bind, and is passed on that way.
        std::optional<ValueBinding> bound;
        if (strength)
            bound = ValueBinding{std::move(strength->get), std::move(strength->set)};
        return new ToolbarBrushControls(model, BrushBinding{std::move(get), std::move(set)}, std::move(bound), tool,
                                        edge, parent);
    }
    QWidget* stylePicker(QWidget* parent) override { return new BrushStylePicker(parent); }
};

} // namespace

void BrushControls::install()
{
    BrushPickerRegion::setToolbarPicker([](EditorModel& model, CanvasToolbarEdge edge, QWidget* parent) -> QWidget* {
        return new BrushControls(&model, edge, parent);
    });
    // Static because only its address is registered: the object has to outlive this call, and a
    // repeated install hands over the same one.
    static EngineBrushWidgets widgets;
    RasterServices::setBrushWidgets(&widgets);
}

BrushControls::BrushControls(EditorModel* model, CanvasToolbarEdge edge, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* stack = new ToolStack(12, edge, this);
    layout->addWidget(stack);

    // The bindings are copied into child widgets and may be called after the model is gone;
    // reading then gives the studio ink preset and writing does nothing.
    QPointer<EditorModel> guarded(model);
    const auto get = [guarded] { return guarded ? guarded->brush() : BrushSettings::studioInk(); };
    const auto set = [guarded](const BrushSettings& brush) {
        if (guarded)
            guarded->setBrush(brush);
    };
    m_library =
        new BrushLibraryButton(BrushBinding{get, set}, BrushSettings::vectorPresets(), true, model, edge, stack);
    stack->addWidget(m_library);
    // The strip's brush paints with the brush, so the size rail shows.
    m_controls = new ToolbarBrushControls(model, BrushBinding{get, set}, std::nullopt, PaintTool::paint, edge, stack);
    stack->addWidget(m_controls);

    m_colour = new QToolButton(stack);
    m_colour->setAutoRaise(true);
    m_colour->setAccessibleName(QStringLiteral("Colour"));
    m_colour->setToolTip(QStringLiteral("Colour"));
    m_colour->setIconSize({20, 20});
    connect(m_colour, &QToolButton::clicked, this, &BrushControls::openColourDialog);
    stack->addWidget(m_colour);

    m_settings = new QToolButton(stack);
    m_settings->setAutoRaise(true);
    m_settings->setCheckable(true);
    m_settings->setAccessibleName(QStringLiteral("Brush settings"));
    m_settings->setToolTip(QStringLiteral("Brush settings"));
    m_settings->setIcon(symbolIcon(QStringLiteral("slider.horizontal.3"), palette().color(QPalette::WindowText), 15));
    connect(m_settings, &QToolButton::clicked, this, [this] { setShowDynamics(!showDynamics()); });
    stack->addWidget(m_settings);

    if (model)
        connect(model, &EditorModel::brushChanged, this, &BrushControls::refresh);
    // Runs last, since it uses the library button, the controls and the colour button without
    // checking them for null.
    refresh();
}

BrushControls::~BrushControls()
{
    // The popover and the dialog go first, while the buttons they report to are still here.
    delete m_popover.data();
    delete m_dialog.data();
}

// Starts from the model's current brush, so settings that the change leaves alone survive. Without
// a model the change is not called at all.
void BrushControls::writeBrush(const std::function<void(BrushSettings&)>& change)
{
    EditorModel* model = m_model.data();
    if (!model)
        return;
    BrushSettings brush = model->brush();
    change(brush);
    model->setBrush(brush);
}

void BrushControls::refresh()
{
    EditorModel* model = m_model.data();
    const BrushSettings brush = model ? model->brush() : BrushSettings::studioInk();
    m_library->refresh();
    m_controls->refresh();
    m_colour->setIcon(swatch(colorFromHex(brush.color), palette().color(QPalette::WindowText)));
    for (std::size_t i = 0; i < kRows.size(); ++i)
        if (QSlider* slider = m_sliders[i]) {
            // Unblocked, setValue would write the rounded step back to the model: a pressure of
            // 0.12345 shows as step 123 and would become 0.123 merely by being displayed.
            const QSignalBlocker quiet(slider);
            slider->setValue(int(std::lround(std::clamp(brush.*kRows[i].field, 0.0, 1.0) * kSliderSteps)));
        }
}

// An invalid colour leaves the brush as it is. A colour without a valid space is taken as sRGB
// already.
void BrushControls::chooseColour(const QColor& colour, const QColorSpace& space)
{
    if (!colour.isValid())
        return;
    QColor srgb = colour.toRgb();
    const QColorSpace target(QColorSpace::SRgb);
    if (space.isValid() && space != target) {
        // A wide-gamut colour can map to components below 0 or above 1, so each is clamped before
        // the hex text is made.
        const QColor mapped = space.transformationToColorSpace(target).map(colour.toRgb());
        srgb = QColor::fromRgbF(std::clamp(mapped.redF(), 0.0f, 1.0f), std::clamp(mapped.greenF(), 0.0f, 1.0f),
                                std::clamp(mapped.blueF(), 0.0f, 1.0f));
    }
    // The brush colour is stored opaque, whatever alpha was picked.
    srgb.setAlpha(255);
    const QString hex = hexString(srgb).toUpper();
    writeBrush([&](BrushSettings& brush) { brush.color = hex; });
}

void BrushControls::openColourDialog()
{
    // One dialog at a time: a second click brings the open one forward.
    if (m_dialog) {
        m_dialog->raise();
        return;
    }
    EditorModel* model = m_model.data();
    auto* dialog = new QColorDialog(model ? colorFromHex(model->brush().color) : QColor(Qt::black), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QColorDialog::ShowAlphaChannel, false);
    dialog->setWindowTitle(QStringLiteral("Colour"));
    // The dialog works in sRGB.
    connect(dialog, &QColorDialog::colorSelected, this, [this](const QColor& colour) { chooseColour(colour); });
    m_dialog = dialog;
    // Returns at once, so the result arrives through colorSelected, which a cancelled dialog does
    // not emit.
    dialog->open();
}

// Null for a row out of range, and also while no popover holds the sliders.
QSlider* BrushControls::slider(int row) const
{
    return row >= 0 && row < int(m_sliders.size()) ? m_sliders[std::size_t(row)].data() : nullptr;
}

void BrushControls::setShowDynamics(bool shown)
{
    if (shown == showDynamics()) {
        // A click has already toggled the checkable button, so its state is set again to match the
        // popover.
        m_settings->setChecked(shown);
        return;
    }
    if (!shown) {
        // Closing also deletes the popover, and the destroyed handler below then unchecks the
        // button. Dismissal by a click outside takes the same path.
        m_popover->close();
        return;
    }
    auto* popover = new QFrame(this, Qt::Popup);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    popover->setFixedWidth(240);
    auto* column = new QVBoxLayout(popover);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        auto* label = new QLabel(QString::fromLatin1(kRows[i].title), popover);
        column->addWidget(label);
        auto* slider = new QSlider(Qt::Horizontal, popover);
        slider->setRange(0, kSliderSteps);
        slider->setAccessibleName(label->text());
        label->setBuddy(slider);
        // Copied by value because the slider's handler runs long after this loop has ended.
        const auto field = kRows[i].field;
        connect(slider, &QSlider::valueChanged, this, [this, field](int value) {
            writeBrush([&](BrushSettings& brush) { brush.*field = double(value) / kSliderSteps; });
        });
        column->addWidget(slider);
        m_sliders[i] = slider;
    }
    auto* divider = new QFrame(popover);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);
    m_stylePicker = new BrushStylePicker(popover);
    column->addWidget(m_stylePicker);
    m_popover = popover;
    // Gives the new sliders the brush's values before they are shown; they would otherwise all
    // stand at 0.
    refresh();
    connect(popover, &QObject::destroyed, this, [this] {
        m_popover = nullptr;
        m_settings->setChecked(false);
    });
    // The position is worked out from the popover's size, so the layout has to settle first.
    popover->adjustSize();
    const QRect button(m_settings->mapToGlobal(QPoint()), m_settings->size());
    const QScreen* screen = m_settings->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 14, 1 << 14);
    popover->move(BrushLibraryButton::popoverPosition(button, popover->size(), m_controls->edge(), area));
    popover->show();
    m_settings->setChecked(true);
}

} // namespace brevant
