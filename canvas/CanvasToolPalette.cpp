/*
 * Puts two floating strips over the canvas, one with the tools and insert button and one with the
 * settings of the current context, and handles the tool letters typed on the canvas. The overlay
 * creates both strips and places them in relayout(), which asks each strip for its size. Model
 * changes, a moved toolbar, a resized canvas and a strip's contentResized signal all lead there
 * through scheduleRelayout(). During pixel editing a registered factory can supply raster
 * controls, which then replace a strip's ordinary content.
 */
#include "canvas/CanvasToolPalette.h"

#include "canvas/CanvasControlRegion.h"
#include "canvas/CanvasInsertMenu.h"
#include "canvas/DrawingToolControls.h"
#include "canvas/EditingContextBar.h"
#include "canvas/GlassPanel.h"
#include "canvas/ToolShortcuts.h"
#include "model/EditorModel.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace brevant {

namespace {

constexpr double kCornerRadius = 18;

// A function-local static exists from its first use, so the factory can be registered early in
// start-up. Until then it is empty and hasRasterControls() is false.
CanvasStrip::RasterControls& rasterFactory()
{
    static CanvasStrip::RasterControls factory;
    return factory;
}

// The contexts with tool settings. The raster controls are not built yet, and the pencil
// has settings only once its brush picker is registered; no context shows an empty strip.
bool showsSettings(EditorModel& model)
{
    if (model.pixelEditor() && CanvasStrip::hasRasterControls())
        return true;
    // Two tests must pass: the tool context has to be one that can have settings, and then the
    // context bar must actually have contents for it. The first alone could leave an empty strip
    // on screen.
    switch (canvasToolContext(model)) {
    case CanvasToolContext::paint:
    case CanvasToolContext::pencil:
    case CanvasToolContext::shape:
    case CanvasToolContext::points:
    case CanvasToolContext::page:
    case CanvasToolContext::text:
    case CanvasToolContext::image: break;
    default: return false;
    }
    switch (EditingContextBar::contents(model)) {
    case EditingContextBar::Contents::text:
    case EditingContextBar::Contents::image:
    case EditingContextBar::Contents::page:
    case EditingContextBar::Contents::points:
    case EditingContextBar::Contents::shape: return true;
    case EditingContextBar::Contents::pencil: return BrushPickerRegion::hasToolbarPicker();
    default: return false;
    }
}

} // namespace

CanvasStrip::CanvasStrip(EditorModel* model, CanvasToolbarEdge edge, bool settings, QWidget* parent)
    : QFrame(parent),
      m_model(model),
      m_edge(edge),
      m_settings(settings),
      m_scroll(new QScrollArea(this)),
      m_content(new ToolStack(3, edge))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(settings ? QStringLiteral("Tool settings") : QStringLiteral("Canvas tools"));
    setObjectName(settings ? QStringLiteral("canvas-tool-settings") : QStringLiteral("canvas-tool-palette"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(m_scroll);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_content->setAutoFillBackground(false);
    m_content->setMinimumHeight(36);
    // Each kind of strip builds only its own widgets. Later code therefore tests m_bar, m_tools
    // and m_insert before using them.
    if (settings) {
        m_bar = new EditingContextBar(model, edge, m_content);
        m_content->addWidget(m_bar);
    } else {
        m_tools = new DrawingTools(model, edge, m_content);
        m_insert = new CanvasInsertMenu(model, m_content);
        m_content->addWidget(m_tools);
        m_content->addWidget(m_insert);
    }
    m_content->installEventFilter(this);
    m_scroll->setWidget(m_content);
    // QScrollArea::setWidget() turns the widget's background filling on, so it has to be switched
    // off again after that call. Otherwise an opaque block would cover the glass.
    m_scroll->widget()->setAutoFillBackground(false);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 26));
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 5);
    setGraphicsEffect(shadow);

    // Must exist before applyEdge() below, which updates it without a null check.
    m_region = new CanvasControlRegion(
        model, this, {.vertical = ToolbarEdges::vertical(edge), .toolbarEdge = edge, .settings = settings});
    if (model)
        connect(model, &EditorModel::pixelEditorChanged, this, [this] { syncRasterControls(false); });
    applyEdge();
}

// Strips that already exist aren't told; they pick up the new factory at their next
// syncRasterControls().
void CanvasStrip::setRasterControls(RasterControls factory) { rasterFactory() = std::move(factory); }

bool CanvasStrip::hasRasterControls() { return bool(rasterFactory()); }

// Rebuilds the raster controls when the pixel editing session changes, or regardless when forced.
// The stored session pointer is only compared and never dereferenced, so it may outlive its
// session.
void CanvasStrip::syncRasterControls(bool force)
{
    EditorModel* model = m_model.data();
    const void* session = model && rasterFactory() ? model->pixelEditor().get() : nullptr;
    if (!force && session == m_rasterSession)
        return;
    m_rasterSession = session;
    if (m_raster) {
        // It may be running the handler that closed the session.
        m_raster->hide();
        m_raster->deleteLater();
        m_raster = nullptr;
    }
    if (session)
        m_raster = rasterFactory()(*model, m_edge, m_settings, m_content);
    if (m_raster)
        m_content->addWidget(m_raster);
    // The ordinary widgets are hidden and not destroyed, so they come back when the session ends.
    // They also stay visible if the factory returns null.
    for (QWidget* ordinary :
         {static_cast<QWidget*>(m_tools), static_cast<QWidget*>(m_insert), static_cast<QWidget*>(m_bar)})
        if (ordinary)
            ordinary->setVisible(!m_raster);
    m_content->adjustSize();
    updateGeometry();
    Q_EMIT contentResized();
}

void CanvasStrip::setEdge(CanvasToolbarEdge edge)
{
    // relayout() calls this on each pass, and applyEdge() emits contentResized, which schedules
    // another relayout. Without this early return the two would keep triggering each other.
    if (edge == m_edge)
        return;
    m_edge = edge;
    applyEdge();
}

void CanvasStrip::applyEdge()
{
    const bool vertical = ToolbarEdges::vertical(m_edge);
    // Only the main strip on a vertical edge gets the narrow side margins of 4; the other cases
    // use 8.
    const int across = !m_settings && vertical ? 4 : 8;
    layout()->setContentsMargins(across, 8, across, 8);
    m_content->setEdge(m_edge);
    if (m_tools)
        m_tools->setEdge(m_edge);
    if (m_bar) {
        // The bar's controls take their shape from the edge: made again for a new one.
        delete m_bar;
        // The new bar isn't hidden yet, so the forced syncRasterControls() has to come after this
        // to hide it while raster controls show.
        m_bar = new EditingContextBar(m_model.data(), m_edge, m_content);
        m_content->addWidget(m_bar);
    }
    m_region->update({.vertical = vertical, .toolbarEdge = m_edge, .settings = m_settings});
    // The paint toolbar takes its shape from the edge too.
    syncRasterControls(true);
    m_content->adjustSize();
    updateGeometry();
    Q_EMIT contentResized();
}

QSize CanvasStrip::sizeHint() const
{
    const QMargins margins = layout()->contentsMargins();
    // The minimum height set in the constructor counts too: a content hint of 200 by 30 grows to
    // 200 by 36, and margins of 8 make the strip 216 by 52.
    const QSize content = m_content->sizeHint().expandedTo(m_content->minimumSize());
    return QSize(content.width() + margins.left() + margins.right(),
                 content.height() + margins.top() + margins.bottom());
}

// The offered sizes act as upper limits and never stretch the strip: a 400-pixel strip offered 300
// takes 300 and scrolls the rest, while one offered 600 stays at 400. An absent value sets no
// limit.
QSizeF CanvasStrip::measure(std::optional<double> width, std::optional<double> height) const
{
    QSizeF size = sizeHint();
    if (width)
        size.setWidth(std::min(size.width(), *width));
    if (height)
        size.setHeight(std::min(size.height(), *height));
    return size;
}

bool CanvasStrip::eventFilter(QObject* watched, QEvent* event)
{
    // Controls inside the content can change size without telling the strip. The zero timer waits
    // until the current event is done before reporting it, and is dropped if the strip is
    // destroyed first.
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, [this] {
            updateGeometry();
            Q_EMIT contentResized();
        });
    return QFrame::eventFilter(watched, event);
}

// Accepting these four mouse events stops Qt from passing them to the parent canvas, where a click
// between two buttons would act on the document.
void CanvasStrip::mousePressEvent(QMouseEvent* event) { event->accept(); }

void CanvasStrip::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

void CanvasStrip::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void CanvasStrip::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void CanvasStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    paintGlass(painter, shape, palette());
}

// The overlay -------------------------------------------------------------------------------

CanvasToolsOverlay::CanvasToolsOverlay(EditorModel* model, QWidget* canvas)
    : QObject(canvas), m_model(model), m_canvas(canvas)
{
    const ToolbarPlacement& placement = ToolbarPlacement::shared();
    const CanvasToolbarEdge edge = placement.mainEdge();
    m_main = new CanvasStrip(model, edge, false, canvas);
    // Without a settings edge of its own, the settings strip shares the main strip's edge. Both
    // strips are children of the canvas, which owns them.
    m_settings = new CanvasStrip(model, placement.settingsEdge().value_or(edge), true, canvas);
    canvas->installEventFilter(this);
    connect(&ToolbarPlacement::shared(), &ToolbarPlacement::changed, this, &CanvasToolsOverlay::scheduleRelayout);
    connect(m_main, &CanvasStrip::contentResized, this, &CanvasToolsOverlay::scheduleRelayout);
    connect(m_settings, &CanvasStrip::contentResized, this, &CanvasToolsOverlay::scheduleRelayout);
    if (model)
        connect(model, &EditorModel::willChange, this, &CanvasToolsOverlay::scheduleRelayout);
    installToolShortcutKeys(canvas, model);
    // The first placing is done directly, so the strips have their positions before the first
    // change is signalled.
    relayout();
}

CanvasToolsOverlay::~CanvasToolsOverlay() = default;

void CanvasToolsOverlay::scheduleRelayout() { m_relayoutSoon.request(); }

bool CanvasToolsOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // The layout direction matters as well as the size, because relayout() mirrors the edges for
    // right-to-left layouts.
    if (watched == m_canvas && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutDirectionChange))
        scheduleRelayout();
    // The events are only observed; the canvas still gets them.
    return false;
}

void CanvasToolsOverlay::relayout()
{
    EditorModel* model = m_model.data();
    // With the interface hidden, the strips don't follow edge changes. They catch up through
    // setEdge() below at the first relayout after it returns.
    if (!model || model->interfaceHidden()) {
        m_main->hide();
        m_settings->hide();
        return;
    }
    const ToolbarPlacement& placement = ToolbarPlacement::shared();
    const CanvasToolbarEdge edge = placement.mainEdge();
    const CanvasToolbarEdge settingsEdge = placement.settingsEdge().value_or(edge);
    // The strips orient themselves by the stored edges; only the placing mirrors them.
    m_main->setEdge(edge);
    m_settings->setEdge(settingsEdge);
    const Qt::LayoutDirection direction = m_canvas->layoutDirection();
    const PaletteLayout layout{ToolbarEdges::placement(edge, direction),
                               ToolbarEdges::placement(settingsEdge, direction), false};
    // The main strip comes first, and the positions in this list are the indices used for both
    // measuring and placing.
    QList<CanvasStrip*> strips{m_main};
    if (showsSettings(*model))
        strips.append(m_settings);
    else
        m_settings->hide();
    // The wider padding keeps the strips off the rulers. An 800 by 600 canvas with rulers leaves
    // 744 by 544 for them.
    const double padding = model->showRulers() ? 28 : 16;
    const QRectF bounds = QRectF(m_canvas->rect()).adjusted(padding, padding, -padding, -padding);
    const auto placed =
        layout.place(bounds, int(strips.size()), [&](int i, std::optional<double> w, std::optional<double> h) {
            return strips.at(i)->measure(w, h);
        });
    for (int i = 0; i < strips.size(); ++i) {
        CanvasStrip* strip = strips.at(i);
        // Rounds outwards to whole pixels so the content isn't cut: a frame from 10.4 to 110.4
        // becomes 10 to 111.
        strip->setGeometry(placed.at(i).frame.toAlignedRect());
        // Raised only when it reappears, so an ordinary relayout doesn't change the stacking of a
        // strip already on screen.
        if (strip->isHidden()) {
            strip->show();
            strip->raise();
        }
    }
}

// Tool letters ------------------------------------------------------------------------------

namespace {

// Watches the canvas's key presses and turns plain letters into tool changes. It holds the model
// through a QPointer, so a destroyed model simply lets the keys pass.
class ToolShortcutKeys : public QObject {
public:
    ToolShortcutKeys(QWidget* canvas, EditorModel* model) : QObject(canvas), m_model(model)
    {
        canvas->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Text being edited in place takes its letters itself.
        if (event->type() != QEvent::KeyPress || !m_model || m_model->editingTextID())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Shift is left out of this test, so a capital letter can still reach the lookup, while
        // Ctrl, Alt and Meta combinations go on to other handlers.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        const QString text = key->text();
        // The letter "i" is let through without being in the drawing commands' lookup;
        // useToolShortcut() then decides what it does.
        if (text.compare(QStringLiteral("i"), Qt::CaseInsensitive) != 0
            && !ToolShortcuts::shared().lookup(text, ToolbarCommand::drawing()))
            return false;
        // Holding a key applies the tool once. The repeats are still consumed below, as is a
        // letter that changed nothing, so the canvas doesn't see them as other input.
        if (!key->isAutoRepeat() && useToolShortcut(*m_model, text))
            static_cast<QWidget*>(watched)->update();
        return true;
    }

private:
    QPointer<EditorModel> m_model;
};

} // namespace

// The canvas becomes the filter's parent and deletes it, so nothing is returned to keep. Each call
// adds another filter, so call it once per canvas.
void installToolShortcutKeys(QWidget* canvas, EditorModel* model) { new ToolShortcutKeys(canvas, model); }

} // namespace brevant
