/*
 * Offers four ways of combining shapes and marks the one that made the selected shape. buttons()
 * supplies the row, and a click hands its operation to construct() on the model without touching
 * the button's own state. The marks come back through refresh(), which reads the stored operation
 * from the selection, so it has to run after the selection or the shape changes. The icons are
 * worked out from two overlapping squares with the same kind of path operation they stand for.
 */
#include "inspector/CombineShapeControls.h"

#include "canvas/ConstructionEditing.h"
#include "inspector/InspectorSection.h"
#include "model/EditorModel.h"
#include "vector/PathBoolean.h"
#include "model/FeatureState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace brevant {
namespace CombineShapes {

namespace {
// Shared by all sections in the process. Setting it updates no widget; a section picks it up at
// its next refresh().
bool g_offersPanel = false;
}

const QList<Button>& buttons()
{
    // Built on the first call and kept, so the returned reference stays valid. Subtract has a
    // title of its own, while the others show their raw value.
    static const QList<Button> list = [] {
        QList<Button> out;
        for (Operation op : {Operation::unite, Operation::subtract, Operation::intersection, Operation::exclude})
            out.append({op, op == Operation::subtract ? QStringLiteral("Subtract") : Constructions::rawValue(op),
                        Constructions::hint(op)});
        return out;
    }();
    return list;
}

// The limit itself is excluded: 5 shapes start the builder, 6 do not.
bool startsShapeBuilder(qsizetype constructionShapes) { return constructionShapes < builderLimit; }

QString panelButtonTitle(qsizetype constructionShapes)
{
    // Uses the same test as the click handler, so the title and the mode that opens agree for the
    // same count.
    return startsShapeBuilder(constructionShapes) ? QStringLiteral("Shape Builder…") : QStringLiteral("Edit Shapes…");
}

bool offersPanel() { return g_offersPanel; }
void setOffersPanel(bool offers) { g_offersPanel = offers; }

QPainterPath iconSquare(bool front)
{
    QPainterPath square;
    // The squares share the 7 by 7 area from 7.5 to 14.5. Edges on half units let a 1 unit outline
    // fill whole pixels.
    square.addRect(front ? QRectF(7.5, 7.5, 13, 13) : QRectF(1.5, 1.5, 13, 13));
    return square;
}

QPainterPath iconRegion(Operation operation)
{
    // The back square is the first operand and the front one the second; the order matters for
    // subtract.
    const Region a(iconSquare(false));
    const Region b(iconSquare(true));
    // Operation is an alias of the whole Construction type, so a value outside the first three,
    // restore included, ends up as exclude.
    const PathOp op = operation == Operation::unite          ? PathOp::unite
                      : operation == Operation::subtract     ? PathOp::subtract
                      : operation == Operation::intersection ? PathOp::intersect
                                                             : PathOp::exclude;
    // If the path operation yields nothing, the icon shows the two outlines alone.
    return PathBoolean::apply(op, a, b).value_or(QPainterPath());
}

} // namespace CombineShapes

BooleanIcon::BooleanIcon(CombineShapes::Operation operation, QWidget* parent) : QWidget(parent), m_operation(operation)
{
    setFixedSize(22, 22);
    setAttribute(Qt::WA_TranslucentBackground);
}

void BooleanIcon::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void BooleanIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor outline = palette().color(QPalette::WindowText);
    outline.setAlphaF(0.42f);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(CombineShapes::iconSquare(false));
    painter.drawPath(CombineShapes::iconSquare(true));
    // Filled after the outlines, so the result covers them where they meet.
    const QPainterPath region = CombineShapes::iconRegion(m_operation);
    painter.fillPath(region, palette().color(m_selected ? QPalette::Highlight : QPalette::WindowText));
}

CombineOperationButton::CombineOperationButton(const CombineShapes::Button& button, QWidget* parent)
    : QAbstractButton(parent), m_operation(button.operation)
{
    setText(button.title);
    setToolTip(button.hint);
    setAccessibleName(button.title);
    setAccessibleDescription(button.hint);
    setCursor(Qt::PointingHandCursor);
    // Checked is how assistive technology hears that the operation made the selected shape.
    setCheckable(true);
    // Expanding width lets the buttons share the row, while the height stays at the size hint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(2, 4, 2, 4);
    stack->setSpacing(3);
    m_icon = new BooleanIcon(button.operation, this);
    // The icon and the title let the mouse through; otherwise a press on them would not reach the
    // button.
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    stack->addWidget(m_icon, 0, Qt::AlignHCenter);
    m_title = new QLabel(button.title, this);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_title->setAlignment(Qt::AlignCenter);
    QFont caption = m_title->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_title->setFont(caption);
    stack->addWidget(m_title, 0, Qt::AlignHCenter);
}

void CombineOperationButton::setSelected(bool selected)
{
    // The checked state is the one record of the selection here. The icon and title colours change
    // along with it below, so all three stay in step.
    if (isChecked() == selected)
        return;
    // setChecked() does not pass through nextCheckState(), so this works although clicks cannot
    // toggle the button.
    setChecked(selected);
    m_icon->setSelected(selected);
    // The label gets a palette of its own, with the colour taken from the button's palette, so the
    // other roles are kept.
    QPalette colours = m_title->palette();
    colours.setColor(QPalette::WindowText, palette().color(selected ? QPalette::Highlight : QPalette::WindowText));
    m_title->setPalette(colours);
    update();
}

QSize CombineOperationButton::sizeHint() const
{
    const QSize inner = layout()->sizeHint();
    return {inner.width(), std::max(inner.height(), 46)};
}

// Narrower than the title may need, so the row can shrink with the inspector.
QSize CombineOperationButton::minimumSizeHint() const { return {24, 46}; }

void CombineOperationButton::paintEvent(QPaintEvent*)
{
    // Unselected, the button paints nothing itself; its child widgets draw the icon and the title.
    if (!isChecked())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tint = palette().color(QPalette::Highlight);
    tint.setAlphaF(0.13f);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(shape, tint);
}

CombineShapeControls::CombineShapeControls(EditorModel* model, QWidget* parent) : QWidget(parent), m_model(model)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_section = new InspectorSection(QStringLiteral("Combine Shapes"), false, true, this);
    outer->addWidget(m_section);

    auto* operations = new QWidget(m_section);
    auto* row = new QHBoxLayout(operations);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    for (const CombineShapes::Button& button : CombineShapes::buttons()) {
        auto* control = new CombineOperationButton(button, operations);
        row->addWidget(control);
        m_operations.append(control);
        // Copied so the handler holds the operation by value.
        const Construction op = button.operation;
        connect(control, &QAbstractButton::clicked, this, [this, control, op] {
            // The operation that made the selected shape is already applied.
            if (m_model && !control->selected())
                construct(*m_model, op, 4, false, std::nullopt);
        });
    }
    m_section->addRow(operations);

    m_actions = new QWidget(m_section);
    auto* actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    m_panel = new QPushButton(m_actions);
    m_panel->setFlat(true);
    connect(m_panel, &QPushButton::clicked, this, [this] {
        if (!m_model)
            return;
        // The shapes are counted at the click, and the mode is set before the panel is asked to
        // show.
        featureState<ConstructionPanelState>(*m_model).setStartShapeBuilder(
            CombineShapes::startsShapeBuilder(constructionIDs(*m_model).size()));
        featureState<ConstructionPanelState>(*m_model).setShowConstruction(true);
    });
    actions->addWidget(m_panel);
    m_restore = new QPushButton(QStringLiteral("Restore Sources"), m_actions);
    m_restore->setFlat(true);
    connect(m_restore, &QPushButton::clicked, this, [this] {
        if (m_model)
            construct(*m_model, Construction::restore, 4, false, std::nullopt);
    });
    actions->addWidget(m_restore);
    actions->addStretch(1);
    m_section->addRow(m_actions);
}

void CombineShapeControls::refresh()
{
    if (!m_model || !canCombineShapes(*m_model)) {
        setVisible(false);
        return;
    }
    const std::optional<QStringList> sources = constructionSources(*m_model);
    const std::optional<QJsonObject> selected = m_model->selected();
    // Without sources there is no current operation, and an empty optional equals none of the
    // buttons' operations, so all marks are cleared.
    const std::optional<Construction> current = sources && selected ? Constructions::stored(*selected) : std::nullopt;
    for (CombineOperationButton* button : m_operations)
        button->setSelected(current == button->operation());
    m_panel->setText(CombineShapes::panelButtonTitle(constructionIDs(*m_model).size()));
    m_panel->setVisible(CombineShapes::offersPanel());
    m_restore->setVisible(sources.has_value());
    // isVisibleTo() asks whether the buttons would show if their row did. Plain isVisible() would
    // be false while the section is still hidden, and the row would then stay hidden too.
    m_actions->setVisible(m_panel->isVisibleTo(m_actions) || m_restore->isVisibleTo(m_actions));
    // Shown last, once the contents match the selection.
    setVisible(true);
}

} // namespace brevant
