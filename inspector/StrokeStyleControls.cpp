/*
 * Builds the stroke section of the inspector, the foldable section with a checkbox that holds it,
 * and helpers for colour text and for refreshing controls. The rows take their values from
 * m_first, a copy of one node that refresh() stores, and send edits through write(), which patches
 * the selection for the view's kinds. The model's signals lead back to refresh(), which must
 * replace m_first before the rows read it. Rows are registered in m_controls by title, and
 * refresh() finds them by the same titles.
 */
#include "inspector/StrokeStyleControls.h"

#include "inspector/ComponentControls.h"

#include "core/NodeAccess.h"
#include "inspector/AngleField.h"
#include "inspector/InspectorDisclosure.h"
#include "inspector/InspectorEnvironment.h"
#include "inspector/InspectorRows.h"
#include "inspector/InspectorSection.h"
#include "inspector/NumericField.h"
#include "inspector/PaintControls.h"
#include "inspector/StrokePatternField.h"
#include "vector/StrokeGeometry.h"
#include "vector/StrokeStyle.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <limits>

namespace brevant {

// Alpha is dropped: a half-transparent colour gives the same six digits as the opaque one.
QString colourText(const QColor& colour) { return colour.name(QColor::HexRgb).toUpper(); }

// Text that is no colour, such as a missing value, yields the fallback. Valid text is normalised
// too: "red" becomes "#FF0000".
QString colourText(const QString& text, const QString& fallback)
{
    const QColor colour = QColor::fromString(text);
    return colourText(colour.isValid() ? colour : QColor::fromString(fallback));
}

// Each known control type is tried in turn and told to read its value again. Other widgets in the
// table are passed over, so their owner has to update them itself, as the stroke view does for its
// preview and pattern field.
void refreshControls(const QHash<QString, QWidget*>& controls)
{
    for (QWidget* control : controls) {
        if (auto* field = qobject_cast<NumericField*>(control))
            field->refresh();
        else if (auto* choice = qobject_cast<InspectorMenu*>(control))
            choice->refresh();
        else if (auto* dial = qobject_cast<AngleField*>(control))
            dial->refresh();
    }
}

PaintInspectorSection::PaintInspectorSection(const QString& title, std::function<void(bool)> setEnabled,
                                             QWidget* parent)
    : QWidget(parent), m_setEnabled(std::move(setEnabled))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(5);
    m_toggle = new QCheckBox(this);
    // clicked is emitted for the user's action and not by setChecked(), so showing the model's
    // state does not write it back.
    connect(m_toggle, &QCheckBox::clicked, this, [this](bool on) { m_setEnabled(on); });
    // The second callback uses m_heading and m_body, which are assigned only after this
    // constructor call, m_body further down. It must therefore not run before the section is fully
    // built.
    m_heading = new InspectorToggleHeading(
        title, [this] { return m_expanded; },
        [this](bool expanded) {
            // m_expanded changes first, because the heading learns the fold state through the
            // callback that returns it.
            m_expanded = expanded;
            m_body->setExpanded(expanded);
            m_heading->sync();
        },
        m_toggle, this);
    headingRow->addWidget(m_heading, 1);
    m_mixed = new QLabel(QStringLiteral("Mixed"), this);
    m_mixed->setForegroundRole(QPalette::PlaceholderText);
    m_mixed->hide();
    headingRow->addWidget(m_mixed);
    layout->addLayout(headingRow);
    m_content = new QWidget(this);
    auto* content = new QVBoxLayout(m_content);
    content->setContentsMargins(15, 0, 0, 0);
    content->setSpacing(10);
    m_body = new InspectorFoldBody(m_content, 10, false, this);
    layout->addWidget(m_body);
}

// m_enabled is empty until the first call. If that call brings a mixed, disabled paint, the
// section opens; should the user fold it, further calls with the same enabled value leave it
// folded, and only a switch to enabled opens it again. The user's fold thus survives the refreshes
// that follow ordinary edits.
void PaintInspectorSection::setState(bool enabled, bool mixed)
{
    // The first state sets the initial fold; later changes of the paint follow it.
    const bool first = !m_enabled;
    if (first)
        m_expanded = enabled || mixed;
    else if (*m_enabled != enabled)
        m_expanded = enabled;
    // Stored only after the comparison above, which needs the previous value.
    m_enabled = enabled;
    {
        const QSignalBlocker blocker(m_toggle);
        m_toggle->setChecked(enabled);
    }
    m_mixed->setVisible(mixed);
    m_body->setExpanded(m_expanded);
    m_heading->sync();
    // A mixed paint stays editable even when the checkbox is unchecked.
    m_content->setEnabled(enabled || mixed);
}

namespace {
QList<std::pair<QString, QString>> choicesOf(const QList<StrokeStyle::Choice>& list)
{
    QList<std::pair<QString, QString>> out;
    for (const StrokeStyle::Choice& choice : list)
        out.append({choice.id, choice.title});
    return out;
}
// Stands for "no upper limit" in the number rows; negated, it also serves as the lower limit of
// the offset.
constexpr double kLargest = std::numeric_limits<double>::max();
} // namespace

StrokeStyleControlsView::StrokeStyleControlsView(EditorModel* model, QSet<QString> kinds, QWidget* parent)
    : QWidget(parent), m_model(model), m_kinds(std::move(kinds))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The widths are held in a member, so the same object is passed to each switch of the checkbox
    // for as long as the view exists.
    m_section = new PaintInspectorSection(
        QStringLiteral("Stroke"),
        [this](bool on) {
            if (m_model)
                StrokeControls::setEnabled(*m_model, m_kinds, on, m_previousWidths);
        },
        this);
    layout->addWidget(m_section);
    QWidget* body = m_section->content();
    QLayout* rows = body->layout();

    m_colour = new QPushButton(body);
    // The dialog starts from the node's stroke, or from the same default that refresh() shows on
    // the button. Cancelling returns an invalid colour, and then nothing is written.
    connect(m_colour, &QPushButton::clicked, this, [this] {
        const QColor chosen = QColorDialog::getColor(
            QColor::fromString(text(m_first, QLatin1StringView("stroke"), QStringLiteral("#203B30"))), this,
            QStringLiteral("Colour"));
        if (chosen.isValid())
            write({{QStringLiteral("stroke"), colourText(chosen)}}, QStringLiteral("Change stroke colour"));
    });
    rows->addWidget(ComponentProperty::wrap(new InspectorValueRow(QStringLiteral("Colour"), false, m_colour, body),
                                            QStringLiteral("stroke")));
    // The free function needs its namespace here, because the member number() hides it. The member
    // registers the field before wrap() receives it, so m_controls holds the field itself and not
    // what wrap() returns.
    rows->addWidget(
        ComponentProperty::wrap(number(
                                    QStringLiteral("Width"), QStringLiteral("strokeWidth"), 0, QStringLiteral("px"),
                                    [this] { return brevant::number(m_first, QLatin1StringView("strokeWidth"), 0); },
                                    QStringLiteral("Change stroke style")),
                                QStringLiteral("strokeWidth")));
    rows->addWidget(ComponentProperty::wrap(
        menu(
            QStringLiteral("Position"),
            {{QStringLiteral("inside"), QStringLiteral("Inside")},
             {QStringLiteral("center"), QStringLiteral("Centre")},
             {QStringLiteral("outside"), QStringLiteral("Outside")}},
            [this] { return StrokeGeometry::alignment(m_first); },
            [this](const QString& id) {
                write({{QStringLiteral("strokeAlignment"), id}}, QStringLiteral("Change stroke position"));
            }),
        QStringLiteral("strokeAlignment")));
    // This row has no single property of its own. preset() turns the chosen style and the current
    // node into a set of values, and they are written together as one patch.
    rows->addWidget(menu(
        QStringLiteral("Line style"), choicesOf(StrokeStyle::styles()), [this] { return StrokeStyle::style(m_first); },
        [this](const QString& id) { write(StrokeStyle::preset(id, m_first), QStringLiteral("Change line style")); }));

    m_options = new InspectorDisclosure(QStringLiteral("Line options"), false, false,
                                        InspectorEnvironment::sectionState(parent), body);
    rows->addWidget(m_options);
    m_options->addRow(ComponentProperty::wrap(
        menu(
            QStringLiteral("Line cap"), choicesOf(StrokeStyle::caps()), [this] { return StrokeStyle::cap(m_first); },
            [this](const QString& id) {
                write({{QStringLiteral("strokeCap"), id}}, QStringLiteral("Change line cap"));
            }),
        QStringLiteral("strokeCap")));
    // The preview and the pattern field are not made by number() or menu(), so they are registered
    // by hand; refresh() needs the entries to show and hide them.
    m_preview = new LinePatternPreview(m_options);
    m_controls.insert(QStringLiteral("Preview"), m_preview);
    m_options->addRow(m_preview);
    // The field passes on only text that parsed. The stored pattern returns to it through
    // refresh() and setSource().
    m_pattern = new StrokePatternField(
        [this](const QString& pattern) {
            write({{QStringLiteral("strokeDashPattern"), pattern}}, QStringLiteral("Change dash pattern"));
        },
        m_options);
    m_controls.insert(QStringLiteral("Pattern"), m_pattern);
    m_options->addRow(m_pattern);
    // Reading goes through dashGap() while writing sets strokeDash directly, so the row shows the
    // dash length in effect for the node's style.
    m_options->addRow(ComponentProperty::wrap(
        number(
            QStringLiteral("Dash"), QStringLiteral("strokeDash"), 0, QStringLiteral("px"),
            [this] { return StrokeStyle::dashGap(m_first).dash; }, QStringLiteral("Change dash length")),
        QStringLiteral("strokeDash")));
    // The gap drawn, not a default of its own.
    m_options->addRow(ComponentProperty::wrap(
        number(
            QStringLiteral("Gap"), QStringLiteral("strokeGap"), 0, QStringLiteral("px"),
            [this] { return StrokeStyle::dashGap(m_first).gap; }, QStringLiteral("Change line spacing")),
        QStringLiteral("strokeGap")));
    // The only number row that allows negative values: an offset may shift the pattern in either
    // direction.
    m_options->addRow(ComponentProperty::wrap(
        number(
            QStringLiteral("Offset"), QStringLiteral("strokeDashOffset"), -kLargest, QStringLiteral("px"),
            [this] { return brevant::number(m_first, QLatin1StringView("strokeDashOffset"), 0); },
            QStringLiteral("Change stroke style")),
        QStringLiteral("strokeDashOffset")));
    // A node without a join shows "miter", and reading that default does not write it to the node.
    m_options->addRow(ComponentProperty::wrap(
        menu(
            QStringLiteral("Join"),
            {{QStringLiteral("miter"), QStringLiteral("Miter")},
             {QStringLiteral("round"), QStringLiteral("Round")},
             {QStringLiteral("bevel"), QStringLiteral("Bevel")}},
            [this] { return text(m_first, QLatin1StringView("strokeJoin"), QStringLiteral("miter")); },
            [this](const QString& id) {
                write({{QStringLiteral("strokeJoin"), id}}, QStringLiteral("Change stroke style"));
            }),
        QStringLiteral("strokeJoin")));
    // The limit is a ratio of miter length to stroke width, hence no unit and a minimum of 1. The
    // default of 10 equals the limit the preview's pen uses.
    m_options->addRow(ComponentProperty::wrap(
        number(
            QStringLiteral("Miter limit"), QStringLiteral("strokeMiterLimit"), 1, QString(),
            [this] { return brevant::number(m_first, QLatin1StringView("strokeMiterLimit"), 10); },
            QStringLiteral("Change miter limit")),
        QStringLiteral("strokeMiterLimit")));
    // The key is copied into both callbacks, because they outlive the loop and its temporary list
    // of pairs.
    for (const auto& [key, title] : {std::pair{QStringLiteral("strokeStart"), QStringLiteral("Start")},
                                     std::pair{QStringLiteral("strokeEnd"), QStringLiteral("End")}})
        m_options->addRow(
            ComponentProperty::wrap(menu(
                                        title, choicesOf(StrokeStyle::ends()),
                                        [this, key = key] { return text(m_first, key, QStringLiteral("none")); },
                                        [this, key = key](const QString& id) {
                                            write({{key, id}}, QStringLiteral("Change stroke style"));
                                        }),
                                    key));

    if (model)
        for (auto signal :
             {&EditorModel::revisionChanged, &EditorModel::previewChanged, &EditorModel::selectionChanged})
            connect(model, signal, this, &StrokeStyleControlsView::refresh);
    // Until this call m_first is empty. Without a model it hides the view, which then stays
    // hidden, as no signal is connected.
    refresh();
}

// state() gets the same m_kinds in refresh(), so what is shown and what is edited cover the same
// kinds of node.
void StrokeStyleControlsView::write(const QJsonObject& values, const QString& label)
{
    if (m_model)
        m_model->patchSelection(values, label, m_kinds);
}

// The title doubles as the key in m_controls and must be unique among the rows, since a second
// insert under it would replace the first and leave that field without refreshes. The property key
// and the undo label are copied into the write callback; the upper limit is the same for all
// number rows.
NumericField* StrokeStyleControlsView::number(const QString& title, const QString& key, double low,
                                              const QString& suffix, std::function<double()> read, const QString& label)
{
    NumericField::Options options;
    options.title = title;
    options.range = {low, kLargest};
    options.suffix = suffix;
    auto* field = new NumericField(
        options, std::move(read),
        [this, key, label](double value) {
            write({{key, value}}, label);
        },
        this);
    m_controls.insert(title, field);
    return field;
}

// Registers the row by title under the same rule as number(). What a choice writes is left to the
// callback, since the line style sets several values where other menus set one.
InspectorMenu* StrokeStyleControlsView::menu(const QString& title, const QList<std::pair<QString, QString>>& choices,
                                             std::function<QString()> read, std::function<void(const QString&)> choose)
{
    QList<InspectorMenu::Choice> list;
    for (const auto& [id, label] : choices)
        list.append({id, label});
    auto* row = new InspectorMenu(title, list, std::move(read), std::move(choose), this);
    m_controls.insert(title, row);
    return row;
}

// An empty firstID means that there is nothing to show: the view hides and returns, with m_first
// and the rows left as they were. Otherwise m_first is replaced before anything below reads it.
void StrokeStyleControlsView::refresh()
{
    const StrokeControls::State state = m_model ? StrokeControls::state(*m_model, m_kinds) : StrokeControls::State{};
    setVisible(!state.firstID.isEmpty());
    if (state.firstID.isEmpty())
        return;
    m_first = state.first;
    m_section->setState(state.enabled, state.mixed);
    m_section->setEnabled(!state.disabled);
    // The colour button is not in m_controls, so its text is set here.
    m_colour->setText(colourText(text(m_first, QLatin1StringView("stroke")), QStringLiteral("#203B30")));
    m_controls.value(QStringLiteral("Position"))->setEnabled(state.positionEnabled);
    QWidget* cap = m_controls.value(QStringLiteral("Line cap"));
    cap->setEnabled(state.capEnabled);
    // Set on each refresh, so that the help for one selection does not linger on the next.
    cap->setToolTip(state.capHelp);
    // Lists just the rows whose visibility depends on the stroke; Width, Join and the others not
    // named here are never hidden one by one. Start and End share one flag. Each title must match
    // a registered control, as the lookup result is used unchecked.
    const QList<std::pair<QString, bool>> shown{
        {QStringLiteral("Preview"), state.preview}, {QStringLiteral("Pattern"), state.pattern},
        {QStringLiteral("Dash"), state.dash},       {QStringLiteral("Gap"), state.gap},
        {QStringLiteral("Offset"), state.offset},   {QStringLiteral("Miter limit"), state.miterLimit},
        {QStringLiteral("Start"), state.ends},      {QStringLiteral("End"), state.ends}};
    for (const auto& [title, visible] : shown)
        m_controls.value(title)->setVisible(visible);
    // refreshControls() passes over these two, so they receive their data directly.
    m_preview->setNode(m_first);
    m_pattern->setSource(text(m_first, QLatin1StringView("strokeDashPattern")));
    refreshControls(m_controls);
}

} // namespace brevant
