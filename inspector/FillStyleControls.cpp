/*
 * Builds the rows of the fill section once, then keeps them in step with the model. Getters of the
 * rows read m_first, a snapshot of the first target's JSON, while edits go through write() to
 * FillControls, which applies them to the targets. The model's signals lead back to refresh(),
 * which takes a new snapshot, decides which rows are visible and finally has the controls read
 * their values again. The snapshot must therefore be replaced before the controls are refreshed.
 */
#include "inspector/FillStyleControls.h"

#include "inspector/ComponentControls.h"

#include "canvas/GradientEditing.h"
#include "core/InspectorOptions.h"
#include "core/NodeAccess.h"
#include "inspector/AngleField.h"
#include "inspector/GradientStopsControl.h"
#include "inspector/InspectorDisclosure.h"
#include "inspector/InspectorRows.h"
#include "inspector/NumericField.h"
#include "inspector/PaintControls.h"
#include "inspector/StrokeStyleControls.h"
#include "vector/StrokeGeometry.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <limits>

namespace brevant {

// The model may be null: connections are then skipped, and write() and refresh() check for it
// themselves. The callbacks capture `this` and not a copy of the node, so they see each new
// snapshot.
FillStyleControlsView::FillStyleControlsView(EditorModel* model, bool page, QWidget* parent)
    : QWidget(parent), m_model(model), m_page(page)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_section = new PaintInspectorSection(
        QStringLiteral("Fill"),
        [this](bool on) {
            write({{QStringLiteral("fillEnabled"), on}}, QStringLiteral("Toggle fill"));
        },
        this);
    layout->addWidget(m_section);
    QWidget* body = m_section->content();
    QLayout* rows = body->layout();

    QList<InspectorMenu::Choice> types;
    for (const InspectorOptions::Choice& choice : InspectorOptions::choices(QStringLiteral("fillType")))
        types.append({choice.id, choice.title});
    auto* type = new InspectorMenu(
        QStringLiteral("Type"), types,
        [this] { return text(m_first, QLatin1StringView("gradientType"), QStringLiteral("none")); },
        [this](const QString& id) {
            // The type is written before the canvas editor is opened, so editing begins on a node
            // that has been given its gradient.
            write({{QStringLiteral("gradientType"), id}}, QStringLiteral("Change fill"));
            // A gradient chosen for one target is edited on the canvas at once.
            if (!m_model || id == u"none")
                return;
            // With several targets there is no single gradient to edit, so the canvas is left
            // alone. The table's keys are node ids.
            const NodeTable targets = FillControls::targets(*m_model, m_page);
            if (targets.size() == 1)
                beginGradientEditing(*m_model, targets.begin().key());
        },
        body);
    m_controls.insert(QStringLiteral("Type"), type);
    rows->addWidget(ComponentProperty::wrap(type, QStringLiteral("gradientType")));

    m_colour = new QPushButton(body);
    connect(m_colour, &QPushButton::clicked, this, [this] {
        // The button's text doubles as the current colour: refresh() puts the colour text there
        // and the dialog starts from it. An invalid result means that the dialog was cancelled.
        const QColor chosen =
            QColorDialog::getColor(QColor::fromString(m_colour->text()), this, QStringLiteral("Colour"));
        // The colour space and an emptied CMYK value go into the same write as the fill, so no
        // earlier CMYK value stays beside the new RGB colour.
        if (chosen.isValid())
            write({{QStringLiteral("fill"), colourText(chosen)},
                   {QStringLiteral("fillColorSpace"), QStringLiteral("RGB")},
                   {QStringLiteral("fillCMYK"), QString()}},
                  QStringLiteral("Change fill colour"));
    });
    auto* colour = new InspectorValueRow(QStringLiteral("Colour"), false, m_colour, body);
    m_controls.insert(QStringLiteral("Colour"), colour);
    rows->addWidget(ComponentProperty::wrap(colour, QStringLiteral("fill")));

    // In a row of its own, below the fill's colour in the widget tree as on screen.
    auto* editRow = new QWidget(body);
    auto* editLayout = new QHBoxLayout(editRow);
    editLayout->setContentsMargins(0, 0, 0, 0);
    m_editGradient = new QPushButton(editRow);
    editLayout->addWidget(m_editGradient);
    connect(m_editGradient, &QPushButton::clicked, this, [this] {
        if (!m_model || m_firstID.isEmpty())
            return;
        // The button is a toggle. If this node's gradient is already the active one, the running
        // interaction is cancelled first and the editing id is cleared after that.
        if (activeGradientID(*m_model) == m_firstID) {
            m_model->cancelInteraction();
            m_model->setEditingGradientID(std::nullopt);
        } else {
            beginGradientEditing(*m_model, m_firstID);
        }
    });
    m_controls.insert(QStringLiteral("Edit gradient"), m_editGradient);
    rows->addWidget(editRow);
    // Its title follows the canvas editor.
    if (model)
        for (auto signal : {&EditorModel::editingGradientIDChanged, &EditorModel::toolChanged})
            connect(model, signal, this, &FillStyleControlsView::refresh);

    // The stops control does not know its targets. It hands its values to write(), so stop edits
    // reach the same nodes as the other rows.
    m_stops = new GradientStopsControl(
        model, [this](const QJsonObject& values, const QString& label) { write(values, label); }, body);
    m_controls.insert(QStringLiteral("Stops"), m_stops);
    rows->addWidget(m_stops);

    auto* position = new InspectorDisclosure(QStringLiteral("Position and size"), false, false, nullptr, body);
    m_controls.insert(QStringLiteral("Position and size"), position);
    // The node stores fractions and the field shows percentages: a stored 0.5 reads as 50, and
    // typing 25 stores 0.25. Key, fallback and label are captured by value because the callbacks
    // outlive this call.
    const auto percent = [this](const QString& title, const QString& key, double fallback, double low,
                                const QString& label) {
        NumericField::Options options;
        options.title = title;
        // The limits are percentages too. A negative lower limit, used for the centre, gives
        // -20000 to 20000, which is -200 to 200 as stored. The size starts at 0.1, stored as
        // 0.001, and has no practical upper limit.
        options.range = {low, low < 0 ? 20000 : std::numeric_limits<double>::max()};
        options.suffix = QStringLiteral("%");
        auto* field = new NumericField(
            options, [this, key, fallback] { return number(m_first, key, fallback) * 100; },
            [this, key, label](double value) {
                write({{key, value / 100}}, label);
            },
            this);
        // The title is also the key in m_controls, so a second field with the same title would
        // replace the first one there.
        m_controls.insert(title, field);
        return field;
    };
    auto* centre = new NumericFieldPair(position);
    centre->add(
        percent(QStringLiteral("X"), QStringLiteral("gradientCenterX"), 0.5, -20000, QStringLiteral("Move gradient")));
    centre->add(
        percent(QStringLiteral("Y"), QStringLiteral("gradientCenterY"), 0.5, -20000, QStringLiteral("Move gradient")));
    position->addRow(centre);
    position->addRow(
        percent(QStringLiteral("Size"), QStringLiteral("gradientScale"), 1, 0.1, QStringLiteral("Resize gradient")));
    auto* reset = new QPushButton(QStringLiteral("Reset Gradient Position"), position);
    connect(reset, &QPushButton::clicked, this, [this] {
        // These values equal the fallbacks given to the three fields above, so after a reset they
        // read 50%, 50% and 100%. Change both places together. One write carries all three keys.
        write({{QStringLiteral("gradientCenterX"), 0.5},
               {QStringLiteral("gradientCenterY"), 0.5},
               {QStringLiteral("gradientScale"), 1}},
              QStringLiteral("Reset gradient position"));
    });
    m_controls.insert(QStringLiteral("Reset Gradient Position"), reset);
    position->addRow(reset);
    rows->addWidget(position);

    // Degrees are stored as shown, without the percentage conversion.
    auto* angle = new AngleField(
        QStringLiteral("Angle"), [this] { return number(m_first, QLatin1StringView("gradientAngle"), 90); },
        [this](double degrees) {
            write({{QStringLiteral("gradientAngle"), degrees}}, QStringLiteral("Change gradient angle"));
        },
        body);
    m_controls.insert(QStringLiteral("Angle"), angle);
    rows->addWidget(angle);

    auto* mixed = new QLabel(QStringLiteral("Mixed colours"), body);
    mixed->setForegroundRole(QPalette::PlaceholderText);
    m_controls.insert(QStringLiteral("Mixed colours"), mixed);
    rows->addWidget(mixed);

    m_rule = new InspectorDisclosure(QStringLiteral("Fill rule"), false, false, nullptr, body);
    m_controls.insert(QStringLiteral("Fill rule"), m_rule);
    // When the node has no fill rule of its own, the menu shows the one StrokeGeometry works out
    // for it. refresh() uses the same fallback, so the menu and the group's highlight agree.
    auto* rule = new InspectorMenu(
        QStringLiteral("Rule"),
        {{QStringLiteral("evenodd"), QStringLiteral("Even–odd")},
         {QStringLiteral("nonzero"), QStringLiteral("Nonzero")}},
        [this] { return text(m_first, QLatin1StringView("fillRule"), StrokeGeometry::fillRule(m_first)); },
        [this](const QString& id) {
            write({{QStringLiteral("fillRule"), id}}, QStringLiteral("Change fill"));
        },
        m_rule);
    m_controls.insert(QStringLiteral("Rule"), rule);
    m_rule->addRow(rule);
    rows->addWidget(m_rule);

    // An edit made through write() comes back by way of these signals, so the callbacks above need
    // not refresh anything themselves.
    if (model)
        for (auto signal : {&EditorModel::revisionChanged, &EditorModel::previewChanged, &EditorModel::selectionChanged,
                            &EditorModel::pageIDChanged})
            connect(model, signal, this, &FillStyleControlsView::refresh);
    refresh();
}

void FillStyleControlsView::write(const QJsonObject& values, const QString& label)
{
    // m_model is a QPointer and turns null when the model is destroyed, so a late callback does
    // nothing.
    if (m_model)
        FillControls::write(*m_model, m_page, values, label);
}

void FillStyleControlsView::refresh()
{
    const FillControls::State state = m_model ? FillControls::state(*m_model, m_page) : FillControls::State{};
    // Without a target the whole view is hidden and the old snapshot stays as it was. Past this
    // return a model exists, because without one the state has no first id.
    setVisible(!state.firstID.isEmpty());
    if (state.firstID.isEmpty())
        return;
    // Both values must be taken before the snapshot and the visibility change, since the end of
    // this method compares against them. isHidden() asks about the row itself, whereas isVisible()
    // would also be false while a parent is hidden.
    const bool ruleShownBefore = !m_controls.value(QStringLiteral("Fill rule"))->isHidden();
    const QString previousFirst = text(m_first, QLatin1StringView("fillRule"), StrokeGeometry::fillRule(m_first));
    m_first = state.first;
    m_section->setState(state.enabled, state.mixed);
    m_section->setEnabled(!state.disabled);
    // The fallback colour differs: white for a page, dark green for shapes and text.
    m_colour->setText(colourText(text(m_first, QLatin1StringView("fill")),
                                 m_page ? QStringLiteral("#FFFFFF") : QStringLiteral("#203B30")));
    m_firstID = state.firstID;
    m_editGradient->setText(state.gradientButton && activeGradientID(*m_model) == m_firstID
                                ? QStringLiteral("Done editing gradient")
                                : QStringLiteral("Edit Gradient on Canvas…"));
    // The row around the button is hidden, not just the button, so that no empty row is left in
    // the layout.
    m_editGradient->parentWidget()->setVisible(state.gradientButton);
    // Each title must match a key inserted by the constructor. An unknown one would yield a null
    // pointer, which the loop below dereferences.
    const QList<std::pair<QString, bool>> shown{{QStringLiteral("Colour"), state.colour},
                                                {QStringLiteral("Stops"), state.gradient},
                                                {QStringLiteral("Position and size"), state.gradient},
                                                {QStringLiteral("Angle"), state.angle},
                                                {QStringLiteral("Mixed colours"), state.mixedColours},
                                                {QStringLiteral("Fill rule"), state.fillRule}};
    for (const auto& [title, visible] : shown)
        m_controls.value(title)->setVisible(visible);
    if (state.gradient)
        m_stops->setNode(m_first);
    // The rule group is highlighted, and open when it comes into view, while the rule is not even-odd.
    const QString rule = text(m_first, QLatin1StringView("fillRule"), StrokeGeometry::fillRule(m_first));
    m_rule->setActive(rule != u"evenodd");
    // While the row stays in view with the same rule nothing is reset, so a group the user has
    // opened or closed stays that way through unrelated refreshes. Going from even-odd to nonzero
    // opens it, and going back closes it.
    if (state.fillRule && (!ruleShownBefore || rule != previousFirst))
        m_rule->reset(rule != u"evenodd", rule != u"evenodd");
    refreshControls(m_controls);
}

} // namespace brevant
