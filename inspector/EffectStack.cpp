/*
 * Lets the effects of a layer be reordered by dragging a grip onto the stack of rows. The grip
 * starts the drag once the pointer has moved far enough, and the stack takes the drag events and
 * finds the source grip through the event. Each step checks the drag again with valid(), then
 * place() works out the drop position and shows the insertion line there. A timer started by
 * enter() scrolls the surrounding area and updates the position even when the pointer rests. Every
 * ending, whether a drop, a departure or a refusal, goes through leave(), which clears the shared
 * drag state.
 */
#include "inspector/EffectStack.h"

#include "core/Icons.h"
#include "core/NodeAccess.h"
#include "inspector/InspectorEnvironment.h"
#include "inspector/LayerEffectRow.h"
#include "model/EditorModel.h"

#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace brevant {

namespace {

// The mask of an adjustment layer can't be dragged, and place() also passes it on as the fixed
// effect.
bool isAdjustmentMask(const QJsonObject& node, const QString& effect)
{
    return text(node, QLatin1StringView("kind")) == u"adjustment" && effect == u"mask";
}

// The same rules for starting a drag and for accepting its drop.
bool draggable(EditorModel* model, const QString& layer, const QString& effect)
{
    if (!model || model->readOnly())
        return false;
    // The layer must be the whole selection. With a second layer selected as well, no drag starts
    // and a running one is refused.
    if (model->designSelectionIDs() != IdSet{layer})
        return false;
    const NodeTable targets = model->effectTargets();
    if (!targets.contains(layer))
        return false;
    const QJsonObject node = targets.value(layer).toObject();
    if (isAdjustmentMask(node, effect))
        return false;
    // The effect must still be in the layer's list, since it may have gone after the grip was
    // made.
    for (const LayerEffect* e : LayerEffect::ordered(node))
        if (e->id == effect)
            return true;
    return false;
}

} // namespace

// The effect is held by reference, not copied, so it must outlive the grip.
EffectGrip::EffectGrip(EditorModel* model, QString layerID, const LayerEffect& effect, QWidget* parent)
    : QWidget(parent), m_model(model), m_layer(std::move(layerID)), m_effect(effect)
{
    setFixedSize(28, 28);
    setCursor(Qt::OpenHandCursor);
    setToolTip(QStringLiteral("Drag to reorder ") + m_effect.title);
    setAccessibleName(QStringLiteral("Reorder ") + m_effect.title);
}

bool EffectGrip::canDrag() const { return draggable(m_model, m_layer, m_effect.id); }

void EffectGrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    if (m_hover) {
        QColor fill = accent;
        fill.setAlphaF(0.1f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    }
    const QColor colour = m_hover ? accent : InspectorEnvironment::secondary(this);
    // The symbol is rendered in device pixels and drawn into 17 logical ones, which keeps it sharp
    // on dense screens. In the 28 by 28 grip it lands at 5.5, 5.5.
    const QImage symbol = Icons::image(QStringLiteral("circle.grid.2x3.fill"), colour, int(17 * devicePixelRatioF()));
    const QRectF box((width() - 12) / 2.0, (height() - 17) / 2.0, 12, 17);
    p.drawImage(QRectF(box.center().x() - 8.5, box.top(), 17, 17), symbol);
}

void EffectGrip::enterEvent(QEnterEvent*)
{
    m_hover = true;
    update();
}

void EffectGrip::leaveEvent(QEvent*)
{
    m_hover = false;
    update();
}

void EffectGrip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = event->position();
}

void EffectGrip::mouseReleaseEvent(QMouseEvent*) { m_pressed.reset(); }

QPixmap EffectGrip::dragImage() const
{
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels but painted in logical ones: at a ratio of 2 it holds
    // 340 by 60 pixels and the drawing below still uses 170 by 30.
    QPixmap pixmap(QSize(170, 30) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    p.setBrush(palette().color(QPalette::Button));
    p.drawRoundedRect(QRectF(1, 1, 168, 28), 7, 7);
    QFont font = this->font();
    font.setPointSizeF(12);
    font.setWeight(QFont::Medium);
    p.setFont(font);
    p.setPen(palette().color(QPalette::ButtonText));
    p.drawText(QRectF(12, 8, 150, 18), Qt::AlignLeft | Qt::AlignTop, m_effect.title);
    return pixmap;
}

void EffectGrip::mouseMoveEvent(QMouseEvent* event)
{
    // A drag starts after 3 points, sooner than the platform's start distance.
    if (!m_pressed || QLineF(*m_pressed, event->position()).length() < 3 || !canDrag())
        return;
    // The press is used up before exec(), which blocks until the drag ends, so one press starts
    // one drag at most.
    m_pressed.reset();
    // The parent given here is what the drop events report as their source, and that is how the
    // stack gets back to this grip.
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setData(kMimeType, m_effect.id.toUtf8());
    drag->setMimeData(data);
    drag->setPixmap(dragImage());
    drag->setHotSpot(QPoint(15, 15));
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

EffectStack::EffectStack(EditorModel* model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setAcceptDrops(true);
    m_line = new QWidget(this);
    m_line->setFixedHeight(3);
    m_line->setAutoFillBackground(true);
    QPalette accent = m_line->palette();
    accent.setColor(QPalette::Window, palette().color(QPalette::Highlight));
    m_line->setPalette(accent);
    m_line->hide();
    m_autoscroll.setInterval(16);
    // tick() expects a height in the viewport, so the global cursor position is mapped there
    // first.
    connect(&m_autoscroll, &QTimer::timeout, this, [this] {
        if (QScrollArea* area = scrollArea())
            tick(area->viewport()->mapFromGlobal(QCursor::pos()).y());
    });
}

QScrollArea* EffectStack::scrollArea() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w))
            return area;
    return nullptr;
}

bool EffectStack::valid() const
{
    // The source pointer turns null if the grip is deleted during the drag. A grip of another
    // model or layer is refused as well.
    if (!m_source || m_source->model() != m_model || m_source->layerID() != m_layer || !m_model)
        return false;
    // Asked on every move and autoscroll tick; the engine is asked again only after a
    // change of the document or the selection.
    if (!m_valid || m_validRevision != m_model->revision() || m_validSelection != m_model->selectionIDs()
        || m_validSource != m_source.data()) {
        m_valid = draggable(m_model, m_layer, m_source->effect().id);
        m_validRevision = m_model->revision();
        m_validSelection = m_model->selectionIDs();
        m_validSource = m_source.data();
    }
    // Read-only state isn't one of the cache's keys, so it is asked each time and stops a running
    // drag at once.
    return *m_valid && !m_model->readOnly();
}

// Takes y in the stack's own coordinates. The old target is dropped first, so an invalid drag
// hides the line and leaves no target.
void EffectStack::place(double y)
{
    m_target.reset();
    if (valid()) {
        const QJsonObject node = m_model->visibleDocument().value(m_layer).toObject();
        QStringList ids;
        for (const LayerEffect* e : LayerEffect::ordered(node))
            ids.append(e->id);
        QHash<QString, EffectReordering::RowFrame> frames;
        // QRect's bottom is the last row inside, hence the 1 added: a row at 40 with height 30
        // gives the frame 40 to 70. isVisibleTo also admits rows whose window isn't shown.
        for (LayerEffectRow* row : findChildren<LayerEffectRow*>(Qt::FindDirectChildrenOnly))
            if (row->isVisible() || row->isVisibleTo(this))
                frames.insert(row->effect().id, {double(row->geometry().top()), double(row->geometry().bottom() + 1)});
        const std::optional<QString> fixed = text(node, QLatin1StringView("kind")) == u"adjustment"
                                                 ? std::optional(QStringLiteral("mask"))
                                                 : std::nullopt;
        m_target = EffectReordering::destination(m_source->effect().id, y, ids, frames, fixed);
    }
    m_line->setVisible(bool(m_target));
    if (m_target) {
        // Centres the 3 high line on the target and keeps it inside the stack: in a height of 200
        // its top runs from 0 to 197. The inner max keeps the clamp's bounds in order when the
        // stack is lower than the line.
        const double top = std::clamp(m_target->lineY - 1.5, 0.0, std::max(0.0, double(height() - 3)));
        m_line->setGeometry(0, int(top), width(), 3);
        m_line->raise();
    }
}

bool EffectStack::enter(EffectGrip* grip, double y)
{
    // Set before the check because valid() reads it. A drag from elsewhere gives a null grip and
    // is refused.
    m_source = grip;
    if (!valid()) {
        leave();
        return false;
    }
    m_autoscroll.start();
    place(y);
    return true;
}

void EffectStack::move(double y)
{
    if (!valid()) {
        leave();
        return;
    }
    place(y);
}

// Places once more for the final position, then copies target and effect id, because leave()
// clears both. The model is changed last, when no drag state is left for its updates to meet.
bool EffectStack::drop(double y)
{
    place(y);
    const std::optional<EffectReordering::DropPosition> target = m_target;
    const QString effect = m_source ? m_source->effect().id : QString();
    const bool accepted = valid() && target;
    leave();
    if (accepted)
        m_model->moveEffect(effect, target->before);
    return accepted;
}

void EffectStack::leave()
{
    m_autoscroll.stop();
    m_source.clear();
    m_target.reset();
    m_line->hide();
}

void EffectStack::tick(double y)
{
    if (!valid()) {
        leave();
        return;
    }
    if (QScrollArea* area = scrollArea()) {
        const double step = EffectReordering::autoscrollStep(y, 0, area->viewport()->height());
        QScrollBar* bar = area->verticalScrollBar();
        bar->setValue(std::clamp(int(bar->value() + step), bar->minimum(), bar->maximum()));
    }
    // Scrolling moves the stack under a resting pointer, so the position is mapped again from the
    // global cursor; y belongs to the viewport and wouldn't fit here.
    place(mapFromGlobal(QCursor::pos()).y());
}

void EffectStack::dragEnterEvent(QDragEnterEvent* event)
{
    if (enter(qobject_cast<EffectGrip*>(event->source()), event->position().y())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void EffectStack::dragMoveEvent(QDragMoveEvent* event)
{
    move(event->position().y());
    // move() clears the source when it refuses the drag, so a remaining source means the move was
    // accepted.
    if (m_source) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void EffectStack::dragLeaveEvent(QDragLeaveEvent*) { leave(); }

void EffectStack::dropEvent(QDropEvent* event)
{
    // Only the grip the drag came from counts, never the dropped text.
    if (drop(event->position().y())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace brevant
