/*
 * Builds the panel for one effect of one layer: a header with grip, switch, heading and actions
 * menu, above a fold whose controls are chosen by the effect's id. Edits travel to the model as
 * commands, either through patch() or by direct calls for switching, resetting and removing, and
 * the row keeps no copy of the values. They come back through refresh(), which reads the layer
 * again and runs the m_updaters closures that buildControls() and addSlider() collected during
 * construction. The switch state, m_editable and the visibility of the mask's conditional controls
 * are set there too, so refresh() has to follow construction and later document changes.
 */
#include "inspector/LayerEffectRow.h"

#include "core/Icons.h"
#include "core/NodeAccess.h"
#include "inspector/AngleField.h"
#include "inspector/ComponentControls.h"
#include "inspector/EffectStack.h"
#include "inspector/InspectorRows.h"
#include "inspector/InspectorSection.h"
#include "inspector/NumericField.h"
#include "inspector/ValueSlider.h"
#include "model/EditingOperations.h"
#include "model/EditorModel.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace brevant {

namespace {

// Largest finite double, used by rangeOf() in place of an infinite bound.
constexpr double kBig = std::numeric_limits<double>::max();

// Limits an open-ended range to finite bounds: a lower bound of minus infinity becomes -kBig and
// an upper bound of plus infinity becomes kBig, while 0 to 200 passes through unchanged.
ValueRange rangeOf(const EffectRange& range)
{
    return ValueRange{std::max(range.lower, -kBig), std::min(range.upper, kBig)};
}

// Asked by both movable() and reorderable(), so the menu and the grip agree on when a mask is
// fixed in place.
bool isAdjustmentLayer(const QJsonObject& node) { return text(node, QLatin1StringView("kind")) == u"adjustment"; }

// The effects "Move Up" and "Move Down" move among: the stack without an adjustment
// layer's mask, which stays last.
QStringList movable(const QJsonObject& node)
{
    QStringList ids;
    // The ids keep the order of LayerEffect::ordered(), which makes the first and last entries the
    // two ends that fillMenu() tests.
    for (const LayerEffect* e : LayerEffect::ordered(node))
        if (!(isAdjustmentLayer(node) && e->id == u"mask"))
            ids.append(e->id);
    return ids;
}

} // namespace

// The row stores a reference to `effect`, so the effect has to outlive it. layerID is moved from
// in the initialiser list, which is why the body uses m_id.
LayerEffectRow::LayerEffectRow(EditorModel* model, QString layerID, const LayerEffect& effect, QWidget* parent)
    : QWidget(parent), m_model(model), m_id(std::move(layerID)), m_effect(effect)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(5);
    m_grip = new EffectGrip(model, m_id, m_effect, header);
    headerLayout->addWidget(m_grip);
    m_toggle = new QCheckBox(header);
    m_toggle->setAccessibleName(m_effect.title);
    // clicked is emitted when the user clicks and not by setChecked(), so refresh() can update the
    // box without sending a command back to the model.
    connect(m_toggle, &QCheckBox::clicked, this, [this](bool on) {
        if (m_model)
            m_model->changeEffect(m_effect, on ? QStringLiteral("enable") : QStringLiteral("disable"));
    });
    m_heading = new InspectorToggleHeading(
        m_effect.title, [this] { return m_expanded; },
        [this](bool expanded) {
            m_expanded = expanded;
            // m_fold is created at the end of the constructor, after this heading; until then a
            // call here just records the state.
            if (m_fold)
                m_fold->setExpanded(expanded);
        },
        m_toggle, header);
    // The prefix keeps the heading's key apart from that of a control: a blur row has the heading
    // "effect:blur" and a slider wrapped as plain "blur". The stretch of 1 lets the heading take
    // the spare width.
    headerLayout->addWidget(ComponentProperty::wrap(m_heading, QStringLiteral("effect:") + m_effect.id), 1);
    m_actions = new QToolButton(header);
    m_actions->setIcon(Icons::icon(QStringLiteral("ellipsis")));
    m_actions->setAutoRaise(true);
    m_actions->setPopupMode(QToolButton::InstantPopup);
    m_actions->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    m_actions->setAccessibleName(m_effect.title + QStringLiteral(" actions"));
    m_actions->setMenu(new QMenu(m_actions));
    // Refilled at each opening, because the move items depend on the effect's present place in the
    // stack and the others on m_editable.
    connect(m_actions->menu(), &QMenu::aboutToShow, this, [this] { fillMenu(m_actions->menu(), false); });
    headerLayout->addWidget(m_actions);
    layout->addWidget(header);

    m_controls = new QWidget(this);
    m_controlsLayout = new QVBoxLayout(m_controls);
    m_controlsLayout->setContentsMargins(15, 0, 0, 0);
    m_controlsLayout->setSpacing(10);
    // Needs m_controls and m_controlsLayout to be set already, since the controls are parented to
    // the one and added to the other.
    buildControls();
    m_fold = new InspectorFoldBody(m_controls, 10, true, this);
    layout->addWidget(m_fold);
}

// Looks the layer up at each call. A deleted model or an id that is no longer in the document
// gives an empty object, so callers need no check of their own and get their fallback values.
QJsonObject LayerEffectRow::node() const
{
    if (!m_model)
        return {};
    return m_model->visibleDocument().value(m_id).toObject();
}

QJsonObject LayerEffectRow::settings() const { return m_effect.settings(node()); }

// Writes to the layer this row was built for, whatever is selected at the time. m_model is a
// QPointer, so a call after the model's deletion does nothing.
void LayerEffectRow::patch(const QJsonObject& values, const QString& label)
{
    if (m_model)
        m_model->patch(values, m_id, label);
}

// The extrusion sits outside the stack and an adjustment layer's mask is fixed at its end, so
// neither can move. m_editable comes from the latest refresh(); before the first one it is false
// and so is this answer.
bool LayerEffectRow::reorderable() const
{
    return m_effect.id != u"extrusion" && m_editable && !(isAdjustmentLayer(node()) && m_effect.id == u"mask");
}

// lower and upper form the slider's own range, while the range for input comes from
// LayerEffect::inputRange() for the same key and may differ from it. The wrapper is appended as
// exactly one layout item, which the mask branch of buildControls() counts on.
void LayerEffectRow::addSlider(const QString& key, const QString& title, double lower, double upper,
                               double defaultValue, double multiplier, const QString& unit)
{
    const ValueRange range{lower, upper};
    ValueSlider::Config config;
    config.key = key;
    config.title = title;
    config.range = range;
    config.defaultValue = defaultValue;
    config.multiplier = multiplier;
    config.suffix = unit;
    // Calls settings() whenever it is asked, so the slider reads the layer as it is now and not as
    // it was when the row was built.
    config.source = [this]() -> std::optional<QJsonObject> { return settings(); };
    config.targetID = m_id;
    config.inputRange = rangeOf(LayerEffect::inputRange(key, EffectRange{lower, upper}));
    auto* slider = new ValueSlider(m_model, std::move(config), m_controls);
    m_controlsLayout->addWidget(ComponentProperty::wrap(slider, key));
    // The captured pointer stays valid because the slider lives in this row's widget tree and the
    // closure is a member of the row.
    m_updaters.append([slider] { slider->refresh(); });
}

// Extrusion, shadow and mask have their own sets of controls and return early; any other id ends
// in a single slider whose key is the id itself. Meant to run once per row: a second call would
// append the same controls and updaters again.
void LayerEffectRow::buildControls()
{
    const QString& id = m_effect.id;
    const QString change = QStringLiteral("Change ") + m_effect.title;
    if (id == u"extrusion") {
        addSlider(QStringLiteral("extrudeDepth"), QStringLiteral("Depth"), 0, 200, 32, 1, QStringLiteral("px"));
        addSlider(QStringLiteral("extrudeAngle"), QStringLiteral("Direction"), 0, 360, 45, 1, QStringLiteral("°"));
        addSlider(QStringLiteral("extrudeLight"), QStringLiteral("Light"), 0, 360, 345, 1, QStringLiteral("°"));
        return;
    }
    if (id == u"shadow") {
        auto* colour = new QPushButton(m_controls);
        colour->setAccessibleName(QStringLiteral("Shadow colour"));
        connect(colour, &QPushButton::clicked, this, [this] {
            const QColor current = QColor::fromString(text(settings(), QLatin1StringView("shadowColor")));
            const QColor chosen =
                QColorDialog::getColor(current.isValid() ? current : Qt::black, this, QStringLiteral("Shadow colour"));
            // A cancelled dialog returns an invalid colour, which leaves the layer as it was.
            // HexRgb drops any alpha, so pure red is stored as "#FF0000".
            if (chosen.isValid())
                patch(QJsonObject{{QStringLiteral("shadowColor"), chosen.name(QColor::HexRgb).toUpper()}},
                      QStringLiteral("Change shadow colour"));
        });
        m_controlsLayout->addWidget(ComponentProperty::wrap(
            new InspectorValueRow(QStringLiteral("Colour"), false, colour, m_controls), QStringLiteral("shadowColor")));
        // Black stands in both for a missing key and for text that QColor cannot parse. The
        // caption is taken from the parsed swatch and not from the stored text, so a stored "#f00"
        // reads "#FF0000".
        m_updaters.append([this, colour] {
            const QString shown = text(settings(), QLatin1StringView("shadowColor"), QStringLiteral("#000000"));
            QColor swatch = QColor::fromString(shown);
            if (!swatch.isValid())
                swatch = Qt::black;
            QPixmap pixmap(18, 12);
            pixmap.fill(swatch);
            colour->setIcon(QIcon(pixmap));
            colour->setText(swatch.name(QColor::HexRgb).toUpper());
        });
        // The value is a fraction from 0 to 1; the multiplier of 100 turns 0.35 into 35%.
        addSlider(QStringLiteral("shadowOpacity"), QStringLiteral("Opacity"), 0, 1, 0, 100, QStringLiteral("%"));
        addSlider(QStringLiteral("shadowRadius"), QStringLiteral("Softness"), 0, 40, 0, 1, QStringLiteral("px"));
        auto* offsets = new NumericFieldPair(m_controls);
        // When settings() has no offset, X reads as 0 and Y as 8.
        for (const auto& [key, title, fallback] : {std::tuple{QStringLiteral("shadowX"), QStringLiteral("X"), 0.0},
                                                   std::tuple{QStringLiteral("shadowY"), QStringLiteral("Y"), 8.0}}) {
            const EffectRange typed = LayerEffect::inputRange(key, EffectRange{-100, 100});
            auto* field = new NumericField(
                NumericField::Options{title, rangeOf(typed), QStringLiteral("px"), {}, {}},
                [this, key = key, fallback = fallback] { return number(settings(), key, fallback); },
                [this, key = key, change](double value) {
                    patch(QJsonObject{{key, value}}, change);
                },
                offsets);
            // Relies on NumericFieldPair having a QHBoxLayout, as static_cast makes no check at
            // run time. The cast is needed because QLayout::addWidget() takes no stretch; the
            // equal stretch of 1 shares the width between X and Y.
            static_cast<QHBoxLayout*>(offsets->layout())->addWidget(ComponentProperty::wrap(field, key), 1);
            m_updaters.append([field] { field->refresh(); });
        }
        m_controlsLayout->addWidget(offsets);
        return;
    }
    if (id == u"mask") {
        auto* shape = new InspectorMenu(
            QStringLiteral("Shape"),
            {{QStringLiteral("ellipse"), QStringLiteral("Ellipse")},
             {QStringLiteral("rounded"), QStringLiteral("Rounded rectangle")},
             {QStringLiteral("linear"), QStringLiteral("Gradient fade")},
             {QStringLiteral("image"), QStringLiteral("Image mask")}},
            [this] { return text(settings(), QLatin1StringView("maskType"), QStringLiteral("ellipse")); },
            [this](const QString& type) {
                patch(QJsonObject{{QStringLiteral("maskType"), type}}, QStringLiteral("Change mask"));
            },
            m_controls);
        shape->picker()->setAccessibleName(QStringLiteral("Mask shape"));
        m_controlsLayout->addWidget(ComponentProperty::wrap(shape, QStringLiteral("maskType")));
        m_updaters.append([shape] { shape->refresh(); });
        auto* invert = new QCheckBox(QStringLiteral("Invert mask"), m_controls);
        connect(invert, &QCheckBox::clicked, this, [this, change](bool on) {
            patch(QJsonObject{{QStringLiteral("maskInverted"), on}}, change);
        });
        m_controlsLayout->addWidget(ComponentProperty::wrap(invert, QStringLiteral("maskInverted")));
        m_updaters.append([this, invert] {
            const QSignalBlocker blocker(invert);
            invert->setChecked(flag(settings(), QLatin1StringView("maskInverted")));
        });
        auto* angle = new AngleField(
            QStringLiteral("Direction"), [this] { return number(settings(), QLatin1StringView("maskAngle"), 90); },
            [this, change](double degrees) {
                patch(QJsonObject{{QStringLiteral("maskAngle"), degrees}}, change);
            },
            m_controls);
        m_maskAngle = ComponentProperty::wrap(angle, QStringLiteral("maskAngle"));
        m_controlsLayout->addWidget(m_maskAngle);
        m_updaters.append([angle] { angle->refresh(); });
        auto* image = new QPushButton(QStringLiteral("Choose Mask Image\u2026"), m_controls);
        // Does nothing when there is no ContextMenuFeatures or the model is gone. The row itself
        // does not patch "maskSrc": the import is given the model, and the row picks up the
        // outcome at its next refresh().
        connect(image, &QPushButton::clicked, this, [this] {
            if (ContextMenuFeatures* features = EditingServices::contextMenuFeatures(); features && m_model)
                features->importImage(*m_model, true, false, false);
        });
        m_maskImage = ComponentProperty::wrap(image, QStringLiteral("maskSrc"));
        m_controlsLayout->addWidget(m_maskImage);
        // addSlider() returns nothing, so the inset's wrapper is found by position. Shape, invert,
        // direction and image are in the layout by now, so the count is 4 and the new item lands
        // at index 4.
        const int before = m_controlsLayout->count();
        addSlider(QStringLiteral("maskInset"), QStringLiteral("Inset"), 0, 45, 0, 1, QStringLiteral("%"));
        m_maskInset = m_controlsLayout->itemAt(before)->widget();
        addSlider(QStringLiteral("maskShift"), QStringLiteral("Shift edge"), -32, 32, 0, 1, QStringLiteral("px"));
        addSlider(QStringLiteral("maskFeather"), QStringLiteral("Feather"), 0, 40, 0, 1, QStringLiteral("px"));
        addSlider(QStringLiteral("maskContrast"), QStringLiteral("Edge contrast"), 1, 8, 1, 1, QStringLiteral("×"));
        return;
    }
    static const QStringList percent = {QStringLiteral("brightness"), QStringLiteral("contrast"),
                                        QStringLiteral("saturation"), QStringLiteral("temperature"),
                                        QStringLiteral("tint"),       QStringLiteral("sepia"),
                                        QStringLiteral("vignette")};
    // These effects are scaled by 100 for display. Brightness gets a multiplier of 100 and "%",
    // exposure a multiplier of 1 and "EV", and posterize a multiplier of 1 and no unit.
    const bool multiplied = percent.contains(id);
    const QString unit = id == u"exposure"                    ? QStringLiteral("EV")
                         : id == u"blur" || id == u"pixelate" ? QStringLiteral("px")
                         : multiplied                         ? QStringLiteral("%")
                                                              : QString();
    // Range and neutral value are looked up under the effect's id, so an effect whose parameter
    // has another name, or that has several, needs a branch of its own above.
    const EffectRange range = m_effect.ranges.value(id);
    addSlider(id, id == u"posterize" ? QStringLiteral("Levels") : m_effect.title, range.lower, range.upper,
              m_effect.neutral.value(id).toDouble(0), multiplied ? 100 : 1, unit);
}

void LayerEffectRow::refresh(bool editable)
{
    // Stored first because reorderable(), called below for the grip, reads it.
    m_editable = editable;
    const QJsonObject shown = node();
    const bool on = m_effect.enabled(shown);
    {
        const QSignalBlocker blocker(m_toggle);
        m_toggle->setChecked(on);
    }
    m_toggle->setEnabled(editable);
    m_grip->setVisible(reorderable());
    m_heading->sync();
    // The controls need the effect to be on, but the switch above depends on `editable` alone;
    // otherwise an effect that is off could not be turned on again.
    m_controls->setEnabled(on && editable);
    // Set only by the mask branch of buildControls(), which sets m_maskAngle and m_maskImage as
    // well, so this one test covers all three pointers.
    if (m_maskInset) {
        const QString type = text(settings(), QLatin1StringView("maskType"));
        m_maskAngle->setVisible(type == u"linear");
        m_maskImage->setVisible(type == u"image");
        // Exactly one of the three is shown. Any type other than linear or image, a missing one
        // included, gets the inset, which matches the shape menu's fallback to ellipse.
        m_maskInset->setVisible(type != u"linear" && type != u"image");
    }
    // Runs for a switched-off or read-only effect too, so its greyed controls still show the
    // current values.
    for (const auto& update : std::as_const(m_updaters))
        update();
}

// Serves both the actions button and the right-click menu; with contextMenu set, moving and
// resetting are left out and Copy and Remove remain.
void LayerEffectRow::fillMenu(QMenu* menu, bool contextMenu)
{
    menu->clear();
    QPointer<EditorModel> model = m_model;
    // m_effect is a reference, so this is the address of the effect itself and not of a member of
    // the row. It stays valid if a command leads to the row being deleted.
    const LayerEffect* effect = &m_effect;
    if (!contextMenu && reorderable()) {
        const QStringList ids = movable(node());
        const QString id = m_effect.id;
        QAction* up = menu->addAction(QStringLiteral("Move Up"), this, [model, id] {
            if (model)
                model->stepEffect(id, -1);
        });
        up->setEnabled(!ids.isEmpty() && ids.first() != id);
        QAction* down = menu->addAction(QStringLiteral("Move Down"), this, [model, id] {
            if (model)
                model->stepEffect(id, 1);
        });
        // On an adjustment layer stacked as brightness, contrast, mask, movable() gives brightness
        // and contrast, so contrast already counts as last and cannot move down past the mask.
        down->setEnabled(!ids.isEmpty() && ids.last() != id);
        menu->addSeparator();
    }
    // Copying has no m_editable test, so it is also offered when the effect cannot be changed.
    menu->addAction(QStringLiteral("Copy Effect"), this, [model, effect] {
        if (model)
            model->copyEffects(effect->id);
    });
    if (!contextMenu) {
        QAction* reset = menu->addAction(QStringLiteral("Reset Effect"), this, [model, effect] {
            if (model)
                model->changeEffect(*effect, QStringLiteral("reset"));
        });
        reset->setEnabled(m_editable);
        menu->addSeparator();
    }
    QAction* remove = menu->addAction(QStringLiteral("Remove Effect"), this, [model, effect] {
        if (model)
            model->changeEffect(*effect, QStringLiteral("remove"));
    });
    remove->setEnabled(m_editable);
    // Qt gives this dynamic property no meaning of its own; it marks the action for other code to
    // read.
    remove->setProperty("destructive", true);
}

void LayerEffectRow::contextMenuEvent(QContextMenuEvent* event)
{
    // exec() returns once the menu has closed, so the menu can live on the stack. It is filled by
    // hand because no aboutToShow handler is connected to it.
    QMenu menu(this);
    fillMenu(&menu, true);
    menu.exec(event->globalPos());
}

} // namespace brevant
