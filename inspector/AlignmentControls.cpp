/*
 * Builds the inspector panel that aligns, spaces and grids the selected layout units. The
 * namespace functions decide which rows apply and convert gaps between the model's measure and the
 * page's unit, while the view holds the widgets and sends clicks and typed values to the model.
 * Edits return through the model's revision and selection signals, which run refresh() to set
 * visibility, enabled state and gap values again. The model may be null, so callbacks check it
 * before use.
 */
#include "inspector/AlignmentControls.h"

#include "canvas/GridPlacement.h"
#include "canvas/SymbolIcon.h"
#include "inspector/NumericField.h"
#include "model/DesignOperations.h"
#include "pages/PageSizing.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>

namespace brevant {
namespace AlignmentControls {

// Three of the flags need two units and the third needs three, because two units have a single gap
// and nothing to even out. So 1 unit gives all false, and 2 units give true, true, false, true.
Rows rows(qsizetype units)
{
    const bool several = units >= 2;
    return {several, several, units >= 3, several};
}

GapField gapField(EditorModel& model, bool horizontal)
{
    const QJsonObject page = model.page();
    GapField field;
    field.title = horizontal ? QStringLiteral("Horizontal gap") : QStringLiteral("Vertical gap");
    field.factor = PageSizing::factor(page);
    field.suffix = PageSizing::unit(page);
    const std::optional<double> gap = model.selectionGap(horizontal);
    // Without one gap to report, the field is marked mixed and its 0 is only a placeholder, not a
    // measured gap.
    field.mixed = !gap;
    // Dividing by the factor gives the page's unit and setGap() multiplies it back: with a factor
    // of 4, a gap of 20 shows as 5, and typing 5 sets 20.
    field.value = gap ? *gap / field.factor : 0;
    return field;
}

void setGap(EditorModel& model, bool horizontal, double shown)
{
    // The clamp comes before the conversion, so the limit applies to the number as shown, whatever
    // the page's unit. Negative gaps are accepted down to -gapRange.
    model.distributeSelection(horizontal, std::clamp(shown, -gapRange, gapRange) * PageSizing::factor(model.page()));
}

} // namespace AlignmentControls

AlignmentControlsView::AlignmentControlsView(EditorModel* model, QWidget* parent) : QWidget(parent), m_model(model)
{
    auto* layout = new QFormLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_alignTo = new QComboBox(this);
    m_alignTo->addItem(QStringLiteral("Selection"), false);
    m_alignTo->addItem(QStringLiteral("Page"), true);
    layout->addRow(QStringLiteral("Align to"), m_alignTo);
    connect(m_alignTo, &QComboBox::activated, this,
            [this](int index) { m_toPage = m_alignTo->itemData(index).toBool(); });

    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    // Paired by index with DesignAlignments::allCases in the loop below, so both must keep the
    // same order, and allCases must not outgrow these six entries.
    static const std::array<QString, 6> symbols{
        QStringLiteral("align.horizontal.left"),  QStringLiteral("align.horizontal.center"),
        QStringLiteral("align.horizontal.right"), QStringLiteral("align.vertical.top"),
        QStringLiteral("align.vertical.center"),  QStringLiteral("align.vertical.bottom")};
    const QColor ink = palette().color(QPalette::ButtonText);
    for (std::size_t i = 0; i < DesignAlignments::allCases.size(); ++i) {
        const DesignAlignment alignment = DesignAlignments::allCases[i];
        auto* button = new QPushButton(this);
        button->setIcon(symbolIcon(symbols[i], ink, 14, DesignAlignments::title(alignment)));
        // Six segments share the inspector's narrow column.
        button->setMinimumWidth(0);
        // Ignoring the width hint lets the layout shrink the buttons below their natural size and
        // share the row evenly.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        button->setToolTip(DesignAlignments::title(alignment));
        button->setAccessibleName(DesignAlignments::title(alignment));
        button->setFixedHeight(24);
        // m_toPage is read at the click, so the latest "Align to" choice applies.
        connect(button, &QPushButton::clicked, this, [this, alignment] {
            if (m_model)
                m_model->alignSelection(alignment, m_toPage);
        });
        segments->addWidget(button);
    }
    layout->addRow(segments);

    // Horizontal must come first: showGap() inserts at fixed rows 2 and 3, right after the two
    // rows added so far.
    for (const bool horizontal : {true, false})
        showGap(horizontal ? m_horizontal : m_vertical, horizontal);
    auto* spacing = new QHBoxLayout;
    for (const bool horizontal : {true, false}) {
        auto* button = new QPushButton(
            horizontal ? QStringLiteral("Space horizontally") : QStringLiteral("Space vertically"), this);
        // Passes no gap, unlike setGap(), which hands over an explicit distance.
        connect(button, &QPushButton::clicked, this, [this, horizontal] {
            if (m_model)
                m_model->distributeSelection(horizontal, std::nullopt);
        });
        (horizontal ? m_spaceHorizontally : m_spaceVertically) = button;
        spacing->addWidget(button);
    }
    layout->addRow(spacing);
    m_arrangeInGrid = new QPushButton(QStringLiteral("Arrange in Grid…"), this);
    connect(m_arrangeInGrid, &QPushButton::clicked, this, [this] {
        if (m_model)
            openGridArrangement(*m_model);
    });
    layout->addRow(m_arrangeInGrid);
    if (model)
        for (auto signal : {&EditorModel::revisionChanged, &EditorModel::selectionChanged})
            connect(model, signal, this, &AlignmentControlsView::refresh);
    // Runs last because it uses every widget made above.
    refresh();
}

// Takes the member pointer by reference, so it can create the field on first use and swap it
// later. A field whose suffix still matches the page's unit is only refreshed; a changed unit
// builds a new one in the same row.
void AlignmentControlsView::showGap(NumericField*& field, bool horizontal)
{
    const QString unit = m_model ? PageSizing::unit(m_model->page()) : QStringLiteral("px");
    if (field && field->options().suffix == unit) {
        field->refresh();
        return;
    }
    NumericField::Options options;
    options.title = horizontal ? QStringLiteral("Horizontal gap") : QStringLiteral("Vertical gap");
    options.range = {-AlignmentControls::gapRange, AlignmentControls::gapRange};
    options.suffix = unit;
    auto* made = new NumericField(
        options, [this, horizontal] { return m_model ? AlignmentControls::gapField(*m_model, horizontal).value : 0.0; },
        [this, horizontal](double shown) {
            if (m_model)
                AlignmentControls::setGap(*m_model, horizontal, shown);
        },
        this);
    made->setMixed([this, horizontal] { return !m_model || AlignmentControls::gapField(*m_model, horizontal).mixed; });
    auto* form = static_cast<QFormLayout*>(layout());
    if (field) {
        // The layout hands back the replaced item, which is ours to delete.
        delete form->replaceWidget(field, made);
        // Deleting a layout item does not delete its widget, so the old field has to go
        // separately.
        delete field;
    } else {
        form->insertRow(horizontal ? 2 : 3, made);
    }
    field = made;
}

void AlignmentControlsView::refresh()
{
    const qsizetype units = m_model ? m_model->layoutUnits().size() : 0;
    setEnabled(m_model && !m_model->readOnly() && !m_model->editableSelection().isEmpty());
    const AlignmentControls::Rows rows = AlignmentControls::rows(units);
    auto* form = static_cast<QFormLayout*>(layout());
    form->setRowVisible(m_alignTo, rows.alignTo);
    form->setRowVisible(m_horizontal, rows.gaps);
    form->setRowVisible(m_vertical, rows.gaps);
    // The two buttons share one form row, so each is hidden by itself rather than through
    // setRowVisible().
    m_spaceHorizontally->setVisible(rows.spacing);
    m_spaceVertically->setVisible(rows.spacing);
    form->setRowVisible(m_arrangeInGrid, rows.grid && GridPlacement::sheetAvailable());
    // Hidden gap fields are left as they are; a unit change made meanwhile is picked up by the
    // refresh that shows them again.
    if (rows.gaps) {
        showGap(m_horizontal, true);
        showGap(m_vertical, false);
    }
}

} // namespace brevant
