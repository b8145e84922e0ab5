/*
 * Ties floating controls to the canvas through the model's view slots: a region writes itself into
 * a slot, and the cursor queries read the slots back to learn which control lies under a point.
 * Event filters on the host widgets drive both sides, since pointer moves over a host run the same
 * query the canvas can make. The brush picker has its own region, whose slot follows the host's
 * show and hide events. The picker's factory for the settings strip is held in a process-wide
 * function that has to be set before a picker can be made.
 */
#include "canvas/CanvasControlRegion.h"

#include "canvas/CanvasCursor.h"
#include "canvas/ModelViews.h"
#include "canvas/SymbolIcon.h"
#include "model/EditorModel.h"

#include <QActionGroup>
#include <QChildEvent>
#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QMenu>
#include <QMouseEvent>

#include <cmath>

namespace brevant {

namespace {

// The control's widget, on screen in the same window as `from`.
QWidget* visibleBeside(QObject* slot, const QWidget* from)
{
    // A slot holds a plain QObject, so both region types are tried; an empty slot or another type
    // leaves no widget.
    QWidget* widget = nullptr;
    if (CanvasControlRegion* region = CanvasControlRegion::of(slot))
        widget = region->host();
    else if (auto* picker = qobject_cast<BrushPickerRegion*>(slot))
        widget = picker->host();
    if (!widget || !widget->isVisible() || widget->window() != from->window())
        return nullptr;
    return widget;
}

bool inside(const QWidget* widget, QPointF point, const QWidget* from)
{
    // Going through global coordinates lets the two widgets sit in unrelated branches of the
    // window.
    const QPointF local = widget->mapFromGlobal(from->mapToGlobal(point));
    return QRectF(widget->rect()).contains(local);
}

} // namespace

std::optional<CanvasCursor> controlCursor(const EditorModel& model, QPointF point, const QObject* fromObject)
{
    const auto* from = qobject_cast<const QWidget*>(fromObject);
    const ModelViews* views = ModelViews::find(model);
    if (model.interfaceHidden() || !views || !from || !from->window()->isVisible())
        return std::nullopt;
    // Asked before the rail and the strips, so a picker lying over one of them shows the arrow.
    if (overBrushPicker(model, point, fromObject))
        return CanvasCursor::of(CanvasCursor::Kind::arrow);
    if (QWidget* rail = visibleBeside(views->brushRail, from)) {
        const CanvasControlRegion* region = CanvasControlRegion::of(views->brushRail);
        // The sliders' direction sets the cursor: a vertical rail or the compact style resizes up
        // and down, otherwise left and right.
        const bool upDown = region->options().vertical || region->options().compact;
        const CanvasCursor resize =
            CanvasCursor::of(upDown ? CanvasCursor::Kind::resizeVertical : CanvasCursor::Kind::resizeHorizontal);
        // While a slider is dragged the resize cursor stays, even when the pointer has left the
        // rail.
        if (region->adjusting)
            return resize;
        if (inside(rail, point, from)) {
            const QPointF local = rail->mapFromGlobal(from->mapToGlobal(point));
            const QRectF bounds = rail->rect();
            // The distance from the rail's middle along its length. A band of 2.5 on each side
            // shows the arrow: on a vertical rail 200 high, y from 97.5 to 102.5.
            const double d = region->options().vertical ? local.y() - bounds.center().y()
                                                        : local.x() - bounds.center().x();
            return std::abs(d) <= 2.5 ? CanvasCursor::of(CanvasCursor::Kind::arrow) : resize;
        }
    }
    for (QObject* slot : {views->canvasToolbar.data(), views->toolSettings.data(), views->prompt.data()})
        if (QWidget* control = visibleBeside(slot, from); control && inside(control, point, from))
            return CanvasCursor::of(CanvasCursor::Kind::arrow);
    return std::nullopt;
}

bool overBrushPicker(const EditorModel& model, QPointF point, const QObject* fromObject)
{
    const auto* from = qobject_cast<const QWidget*>(fromObject);
    const ModelViews* views = ModelViews::find(model);
    // The cast also gives null when the slot is empty, so the test below covers a model without a
    // picker.
    auto* region = views ? qobject_cast<BrushPickerRegion*>(views->brushPicker.data()) : nullptr;
    if (!from || !region || !region->host()->isVisible() || !from->window()->isVisible())
        return false;
    QWidget* picker = region->host();
    if (picker->window() == from->window())
        return inside(picker, point, from);
    // A picker in a panel of its own: its whole window counts.
    return picker->window()->frameGeometry().contains(from->mapToGlobal(point).toPoint());
}

// The region ------------------------------------------------------------------------------

CanvasControlRegion::CanvasControlRegion(EditorModel* model, QWidget* host, const Options& options)
    : QObject(host), m_model(model), m_host(host)
{
    // Without tracking, Qt sends move events only while a button is held, and the cursor would not
    // follow a hovering pointer.
    host->setMouseTracking(true);
    watch(host);
    update(options);
}

void CanvasControlRegion::watch(QWidget* widget)
{
    // The host's own buttons get the clicks over them, so the filter sits on every
    // widget inside the host as well, including those added later.
    widget->installEventFilter(this);
    // Installing a filter twice on one widget only moves it to the front, so a child met again
    // here does not get its events filtered twice.
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->installEventFilter(this);
}

CanvasControlRegion* CanvasControlRegion::of(QObject* slot) { return qobject_cast<CanvasControlRegion*>(slot); }

void CanvasControlRegion::update(const Options& options)
{
    m_options = options;
    registerRegion();
    // Runs after registration so that the slot already names this region. The rail is left out
    // because its cursor depends on where the pointer is.
    if (m_model && ModelViews::of(*m_model).brushRail != this)
        m_host->setCursor(Qt::ArrowCursor);
}

void CanvasControlRegion::registerRegion()
{
    EditorModel* model = m_model.data();
    if (!model)
        return;
    ModelViews& views = ModelViews::of(*model);
    // The first option that is set picks the slot, with the palette as the fallback. A later
    // region of the same kind replaces the earlier one.
    if (m_options.prompt)
        views.prompt = this;
    else if (m_options.brushRail)
        views.brushRail = this;
    else if (m_options.settings)
        views.toolSettings = this;
    else
        views.canvasToolbar = this;
}

QMenu* CanvasControlRegion::positionMenu() const
{
    auto* menu = new QMenu;
    if (!m_options.toolbarEdge)
        return menu;
    // The settings strip gets no chosen position while ToolbarPlacement holds no edge for it,
    // although its options carry one.
    const std::optional<CanvasToolbarEdge> chosen =
        m_options.settings && !ToolbarPlacement::shared().settingsEdge() ? std::nullopt : m_options.toolbarEdge;
    addPositionChoices(menu, m_options.settings, chosen);
    if (m_model && showsToolbarBrushControls(*m_model)) {
        menu->addSeparator();
        menu->addSection(QStringLiteral("Brush Controls"));
        // An action group is exclusive by default, so one style is checked at a time. As the
        // menu's child it is deleted with the menu.
        auto* group = new QActionGroup(menu);
        const QString style = ToolbarPlacement::shared().brushControlStyle();
        for (const auto& [title, value, symbol] : {std::tuple{"Sliders", "sliders", "slider.horizontal.3"},
                                                   std::tuple{"Circles", "circles", "circle.bottomhalf.filled"}}) {
            QAction* action = menu->addAction(QString::fromLatin1(title));
            const QString stored = QString::fromLatin1(value);
            action->setData(stored);
            action->setIcon(symbolIcon(QString::fromLatin1(symbol), menu->palette().color(QPalette::WindowText), 14));
            action->setCheckable(true);
            action->setChecked(style == stored);
            action->setActionGroup(group);
            // The value is captured by copy because the action fires after the loop has ended;
            // with the menu as context, the connection ends with it.
            connect(action, &QAction::triggered, menu,
                    [stored] { ToolbarPlacement::shared().setBrushControlStyle(stored); });
        }
    }
    return menu;
}

void CanvasControlRegion::updateCursor(QPointF point)
{
    EditorModel* model = m_model.data();
    if (!model)
        return;
    // When no control claims the point, for example with the interface hidden, the host keeps the
    // cursor it had.
    if (const std::optional<CanvasCursor> cursor = controlCursor(*model, point, m_host))
        m_host->setCursor(cursor->native());
}

bool CanvasControlRegion::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    // A watched child can later be moved out of the host and still carry the filter. The test
    // drops its events, and mapTo below needs the host as an ancestor.
    if (!widget || (widget != m_host && !m_host->isAncestorOf(widget)))
        return false;
    const auto inHost = [&](QPointF point) { return widget == m_host ? point : QPointF(widget->mapTo(m_host, point)); };
    switch (event->type()) {
    // Polishing comes after the child's constructor has finished, so the cast sees a complete
    // widget, which is not certain when a child is just added.
    case QEvent::ChildPolished:
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            watch(child);
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // On macOS Qt reports the Control key as MetaModifier, which makes this the Control-click.
        const bool menuClick = mouse->button() == Qt::RightButton
                               || (mouse->button() == Qt::LeftButton && mouse->modifiers().testFlag(Qt::MetaModifier));
        if (!m_options.toolbarEdge || !menuClick || !m_model)
            return false;
        QMenu* menu = positionMenu();
        // popup returns at once, so the menu must outlive this call and deletes itself when
        // closed.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mouse->globalPosition().toPoint());
        // Swallows the press, so a button under the pointer does not react as well.
        return true;
    }
    case QEvent::ContextMenu:
        // The press already opened the menu.
        return m_options.toolbarEdge.has_value() && m_model;
    case QEvent::Enter: updateCursor(inHost(static_cast<QEnterEvent*>(event)->position())); return false;
    case QEvent::MouseMove: updateCursor(inHost(static_cast<QMouseEvent*>(event)->position())); return false;
    default: return false;
    }
}

// The brush picker ----------------------------------------------------------------------

BrushPickerRegion::BrushPickerRegion(EditorModel* model, QWidget* host) : QObject(host), m_model(model), m_host(host)
{
    host->installEventFilter(this);
    // A host already on screen sends no further Show event, so it has to register here.
    if (host->isVisible() && model)
        ModelViews::of(*model).brushPicker = this;
}

namespace {

BrushPickerRegion::ToolbarPicker& toolbarPicker()
{
    static BrushPickerRegion::ToolbarPicker picker;
    return picker;
}

} // namespace

void BrushPickerRegion::setToolbarPicker(ToolbarPicker picker) { toolbarPicker() = std::move(picker); }

bool BrushPickerRegion::hasToolbarPicker() { return bool(toolbarPicker()); }

QWidget* BrushPickerRegion::makeToolbarPicker(EditorModel& model, CanvasToolbarEdge edge, QWidget* parent)
{
    // Gives null when no picker factory has been set, so callers must check the result.
    return toolbarPicker() ? toolbarPicker()(model, edge, parent) : nullptr;
}

bool BrushPickerRegion::eventFilter(QObject* watched, QEvent* event)
{
    EditorModel* model = m_model.data();
    if (watched != m_host || !model)
        return false;
    ModelViews& views = ModelViews::of(*model);
    if (event->type() == QEvent::Show) {
        views.brushPicker = this;
        m_host->setCursor(Qt::ArrowCursor);
    } else if (event->type() == QEvent::Hide && views.brushPicker == this) {
        // Cleared only while the slot still names this region: if a second picker was shown before
        // this one hides, the second stays registered.
        views.brushPicker = nullptr;
    }
    return false;
}

} // namespace brevant
