#include "inspector/AlignmentControls.h"

#include "canvas/PageUnits.h"
#include "inspector/MixedNumberField.h"
#include "model/DesignOperations.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>

namespace brevant {
namespace AlignmentControls {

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
    field.factor = PageUnits::factor(page);
    field.suffix = PageUnits::unit(page);
    const std::optional<double> gap = model.selectionGap(horizontal);
    field.mixed = !gap;
    field.value = gap ? *gap / field.factor : 0;
    return field;
}

void setGap(EditorModel& model, bool horizontal, double shown)
{
    model.distributeSelection(horizontal, std::clamp(shown, -gapRange, gapRange) * PageUnits::factor(model.page()));
}

} // namespace AlignmentControls

AlignmentControlsView::AlignmentControlsView(EditorModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    auto* layout = new QFormLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_alignTo = new QComboBox(this);
    m_alignTo->addItem(QStringLiteral("Selection"), false);
    m_alignTo->addItem(QStringLiteral("Page"), true);
    layout->addRow(QStringLiteral("Align to"), m_alignTo);
    connect(m_alignTo, &QComboBox::activated, this, [this](int index) { m_toPage = m_alignTo->itemData(index).toBool(); });

    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    for (const DesignAlignment alignment : DesignAlignments::allCases) {
        auto* button = new QPushButton(this);
        button->setToolTip(DesignAlignments::title(alignment));
        button->setAccessibleName(DesignAlignments::title(alignment));
        button->setFixedHeight(24);
        connect(button, &QPushButton::clicked, this, [this, alignment] {
            if (m_model)
                m_model->alignSelection(alignment, m_toPage);
        });
        segments->addWidget(button);
    }
    layout->addRow(segments);

    for (const bool horizontal : {true, false}) {
        auto* field = new QDoubleSpinBox(this);
        field->setKeyboardTracking(false);
        field->setDecimals(2);
        connect(field, &QDoubleSpinBox::valueChanged, this, [this, horizontal](double shown) {
            if (m_model)
                AlignmentControls::setGap(*m_model, horizontal, shown);
        });
        (horizontal ? m_horizontal : m_vertical) = field;
        layout->addRow(horizontal ? QStringLiteral("Horizontal gap") : QStringLiteral("Vertical gap"), field);
    }
    auto* spacing = new QHBoxLayout;
    for (const bool horizontal : {true, false}) {
        auto* button = new QPushButton(horizontal ? QStringLiteral("Space horizontally") : QStringLiteral("Space vertically"), this);
        connect(button, &QPushButton::clicked, this, [this, horizontal] {
            if (m_model)
                m_model->distributeSelection(horizontal, std::nullopt);
        });
        (horizontal ? m_spaceHorizontally : m_spaceVertically) = button;
        spacing->addWidget(button);
    }
    layout->addRow(spacing);
    if (model)
        for (auto signal : {&EditorModel::revisionChanged, &EditorModel::selectionChanged})
            connect(model, signal, this, &AlignmentControlsView::refresh);
    refresh();
}

void AlignmentControlsView::showGap(QDoubleSpinBox* field, bool horizontal)
{
    const AlignmentControls::GapField gap = AlignmentControls::gapField(*m_model, horizontal);
    field->setSuffix(QLatin1Char(' ') + gap.suffix);
    showNumber(*field, -AlignmentControls::gapRange, AlignmentControls::gapRange,
               gap.mixed ? std::nullopt : std::optional<double>(gap.value));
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
    m_spaceHorizontally->setVisible(rows.spacing);
    m_spaceVertically->setVisible(rows.spacing);
    if (rows.gaps && m_model) {
        showGap(m_horizontal, true);
        showGap(m_vertical, false);
    }
}

} // namespace brevant
