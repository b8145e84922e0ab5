/*
 * Builds the inspector's scrolling column and the row of alignment buttons.
 * InspectorForm::addSection() stacks a block and a divider above a closing stretch and returns the
 * InspectorFormRows that the caller then fills through addRow(). AlignmentControl passes a click
 * on to the model by the button's index, and its refresh() follows the model's document, selection
 * and page signals to enable or disable the row.
 */
#include "app/InspectorForm.h"

#include "app/WidgetSupport.h"
#include "inspector/InspectorEnvironment.h"
#include "model/DesignOperations.h"
#include "model/EditorModel.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace brevant {

namespace {

// A drawn symbol of an alignment: the edge or centre line and two bars of different
// lengths aligned to it.
QIcon alignmentIcon(DesignAlignment alignment, const QColor& ink)
{
    // Drawn at 32 pixels and shown at 16 by the buttons, so the symbol has detail to spare on
    // dense screens.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    const bool horizontal = DesignAlignments::horizontal(alignment);
    // Position of the line along the axis: 0 start, 1 centre, 2 end.
    int place = 0;
    switch (alignment) {
    case DesignAlignment::left:
    case DesignAlignment::top: place = 0; break;
    case DesignAlignment::horizontalCentre:
    case DesignAlignment::verticalCentre: place = 1; break;
    case DesignAlignment::right:
    case DesignAlignment::bottom: place = 2; break;
    }
    // The left edge of a rule 2 wide. The centre case starts at 15 and so covers 15 to 17, even
    // around the middle of the 32-pixel square.
    const double line = place == 0 ? 5 : place == 1 ? 15 : 25;
    auto bar = [&](double across, double length) {
        // Start bars begin at 7, right after the rule at 5 to 7. Centred bars lie around 16: a
        // length of 18 covers 7 to 25. End bars finish at 25, where the rule begins.
        const double start = place == 0 ? line + 2 : place == 1 ? 16 - length / 2 : line - length;
        const QRectF r = QRectF(start, across, length, 7);
        // The geometry is worked out for horizontal alignments; exchanging x with y and width with
        // height turns it into the vertical ones.
        painter.drawRoundedRect(horizontal ? r : QRectF(r.y(), r.x(), r.height(), r.width()), 1.5, 1.5);
    };
    painter.setOpacity(0.75);
    bar(7, place == 1 ? 18 : 20);
    bar(18, place == 1 ? 10 : 12);
    painter.setOpacity(1);
    const QRectF rule = QRectF(line, 3, 2, 26);
    painter.drawRect(horizontal ? rule : QRectF(rule.y(), rule.x(), rule.height(), rule.width()));
    return QIcon(pixmap);
}

} // namespace

InspectorFormRows::InspectorFormRows(QWidget* parent) : QWidget(parent)
{
    m_form = new QFormLayout(this);
    m_form->setContentsMargins(0, 0, 0, 0);
    m_form->setVerticalSpacing(10);
    m_form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    // With a fixed height the rows do not stretch; spare height goes to the stretch at the end of
    // the column.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void InspectorFormRows::addRow(const QString& label, QWidget* control)
{
    // Just the vertical policy is replaced, so the control keeps its height while its own
    // horizontal policy still decides how it grows.
    control->setSizePolicy(control->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    if (label.isEmpty())
        m_form->addRow(control);
    else
        m_form->addRow(label, control);
}

InspectorForm::InspectorForm(QWidget* parent) : QScrollArea(parent)
{
    InspectorEnvironment::setCompact(this, true);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget;
    QFont font = content->font();
    font.setPixelSize(12);
    content->setFont(font);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // This stretch keeps the sections at the top, and addSection() counts on it being the last
    // item of the column.
    m_column->addStretch(1);
    setWidget(content);
}

InspectorFormRows* InspectorForm::addSection(const QString& header, const QString& footer)
{
    QWidget* content = widget();
    auto* block = new QWidget(content);
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(14, 10, 14, 10);
    stack->setSpacing(10);
    if (!header.isEmpty())
        stack->addWidget(secondaryLabel(header, 11, QFont::DemiBold, block));
    // Made only for a non-empty text; the null pointer later tells that there is no footer to add
    // below the rows.
    QLabel* footnote = footer.isEmpty() ? nullptr : secondaryLabel(footer, 10, QFont::Normal, block);
    auto* rows = new InspectorFormRows(block);
    stack->addWidget(rows);
    if (footnote) {
        footnote->setWordWrap(true);
        stack->addWidget(footnote);
    }
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    // Before the closing stretch.
    const int at = m_column->count() - 1;
    // With two sections the column holds five items, the stretch being number 4. The new block
    // goes in at 4 and its divider at 5, which pushes the stretch to 6.
    m_column->insertWidget(at, block);
    m_column->insertWidget(at + 1, divider);
    ++m_sections;
    return rows;
}

QString AlignmentControl::description(DesignAlignment alignment)
{
    switch (alignment) {
    case DesignAlignment::left: return QStringLiteral("Align left");
    case DesignAlignment::horizontalCentre: return QStringLiteral("Align horizontal centres");
    case DesignAlignment::right: return QStringLiteral("Align right");
    case DesignAlignment::top: return QStringLiteral("Align top");
    case DesignAlignment::verticalCentre: return QStringLiteral("Align vertical centres");
    case DesignAlignment::bottom: return QStringLiteral("Align bottom");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

AlignmentControl::AlignmentControl(EditorModel* model, bool toPage, QWidget* parent)
    : QWidget(parent), m_model(model), m_toPage(toPage)
{
    setAccessibleName(QStringLiteral("Align layers"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The icons are painted once, here, with the button text colour the palette has at
    // construction.
    const QColor ink = palette().color(QPalette::ButtonText);
    // The position in allCases is the button's index: align() and segment() use the same numbers,
    // 0 to 5.
    for (int i = 0; i < 6; ++i) {
        const DesignAlignment alignment = DesignAlignments::allCases[size_t(i)];
        auto* segment = new QToolButton(this);
        segment->setIcon(alignmentIcon(alignment, ink));
        segment->setIconSize(QSize(16, 16));
        segment->setToolTip(description(alignment));
        segment->setAccessibleName(description(alignment));
        segment->setFixedWidth(kSegmentWidth);
        // Momentary: no segment stays selected after a click.
        segment->setCheckable(false);
        connect(segment, &QToolButton::clicked, this, [this, i] { align(i); });
        row->addWidget(segment);
        m_segments[size_t(i)] = segment;
    }
    row->addStretch(1);
    // A null model is allowed: nothing is connected, and the refresh() below leaves the row
    // disabled.
    if (m_model) {
        for (auto signal :
             {&EditorModel::documentChanged, &EditorModel::selectionIDsChanged, &EditorModel::pageIDChanged})
            connect(m_model, signal, this, &AlignmentControl::refresh);
    }
    refresh();
}

void AlignmentControl::refresh()
{
    // m_model is a QPointer and turns null when the model is destroyed, so a refresh after that
    // disables the buttons instead of reading a dead object.
    setEnabled(m_model && !m_model->readOnly() && !m_model->editableSelection().isEmpty());
}

void AlignmentControl::align(int index)
{
    // The range is checked before the cast, because -1 as size_t would be a huge index into the
    // array.
    if (index < 0 || index > 5 || !m_model)
        return;
    m_model->alignSelection(DesignAlignments::allCases[size_t(index)], m_toPage);
}

} // namespace brevant
