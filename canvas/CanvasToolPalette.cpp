#include "canvas/CanvasToolPalette.h"

#include "canvas/CanvasControlRegion.h"
#include "canvas/CanvasInsertMenu.h"
#include "canvas/DrawingToolControls.h"
#include "canvas/EditingContextBar.h"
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

// The contexts with tool settings. The pencil's brush settings and the raster controls
// are not built yet; their contexts show no empty strip.
bool showsSettings(EditorModel& model)
{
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
    default: return false;
    }
}

} // namespace

CanvasStrip::CanvasStrip(EditorModel* model, CanvasToolbarEdge edge, bool settings, QWidget* parent)
    : QFrame(parent),
      model_(model),
      edge_(edge),
      settings_(settings),
      scroll_(new QScrollArea(this)),
      content_(new ToolStack(3, edge))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(settings ? QStringLiteral("Tool settings") : QStringLiteral("Canvas tools"));
    setObjectName(settings ? QStringLiteral("canvas-tool-settings") : QStringLiteral("canvas-tool-palette"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(scroll_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    content_->setAutoFillBackground(false);
    content_->setMinimumHeight(36);
    if (settings) {
        bar_ = new EditingContextBar(model, edge, content_);
        content_->addWidget(bar_);
    } else {
        tools_ = new DrawingTools(model, edge, content_);
        insert_ = new CanvasInsertMenu(model, content_);
        content_->addWidget(tools_);
        content_->addWidget(insert_);
    }
    content_->installEventFilter(this);
    scroll_->setWidget(content_);
    scroll_->widget()->setAutoFillBackground(false);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 26));
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 5);
    setGraphicsEffect(shadow);

    region_ = new CanvasControlRegion(
        model, this, {.vertical = ToolbarEdges::vertical(edge), .toolbarEdge = edge, .settings = settings});
    applyEdge();
}

void CanvasStrip::setEdge(CanvasToolbarEdge edge)
{
    if (edge == edge_)
        return;
    edge_ = edge;
    applyEdge();
}

void CanvasStrip::applyEdge()
{
    const bool vertical = ToolbarEdges::vertical(edge_);
    const int across = !settings_ && vertical ? 4 : 8;
    layout()->setContentsMargins(across, 8, across, 8);
    content_->setEdge(edge_);
    if (tools_)
        tools_->setEdge(edge_);
    if (bar_) {
        // The bar's controls take their shape from the edge: made again for a new one.
        delete bar_;
        bar_ = new EditingContextBar(model_.data(), edge_, content_);
        content_->addWidget(bar_);
    }
    region_->update({.vertical = vertical, .toolbarEdge = edge_, .settings = settings_});
    content_->adjustSize();
    updateGeometry();
    Q_EMIT contentResized();
}

QSize CanvasStrip::sizeHint() const
{
    const QMargins margins = layout()->contentsMargins();
    const QSize content = content_->sizeHint().expandedTo(content_->minimumSize());
    return QSize(content.width() + margins.left() + margins.right(),
                 content.height() + margins.top() + margins.bottom());
}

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
    if (watched == content_ && event->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, [this] {
            updateGeometry();
            Q_EMIT contentResized();
        });
    return QFrame::eventFilter(watched, event);
}

void CanvasStrip::mousePressEvent(QMouseEvent* event) { event->accept(); }

void CanvasStrip::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

void CanvasStrip::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void CanvasStrip::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void CanvasStrip::paintEvent(QPaintEvent*)
{
    // The glass panel: the window colour, slightly translucent, with a hairline edge.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    QColor glass = palette().color(QPalette::Window);
    glass.setAlphaF(0.94);
    painter.fillPath(shape, glass);
    QColor edge = palette().color(QPalette::WindowText);
    edge.setAlphaF(0.12);
    painter.setPen(QPen(edge, 1));
    painter.drawPath(shape);
}

// The overlay -------------------------------------------------------------------------------

CanvasToolsOverlay::CanvasToolsOverlay(EditorModel* model, QWidget* canvas)
    : QObject(canvas), model_(model), canvas_(canvas)
{
    const ToolbarPlacement& placement = ToolbarPlacement::shared();
    const CanvasToolbarEdge edge = placement.mainEdge();
    main_ = new CanvasStrip(model, edge, false, canvas);
    settings_ = new CanvasStrip(model, placement.settingsEdge().value_or(edge), true, canvas);
    canvas->installEventFilter(this);
    connect(&ToolbarPlacement::shared(), &ToolbarPlacement::changed, this, &CanvasToolsOverlay::scheduleRelayout);
    connect(main_, &CanvasStrip::contentResized, this, &CanvasToolsOverlay::scheduleRelayout);
    connect(settings_, &CanvasStrip::contentResized, this, &CanvasToolsOverlay::scheduleRelayout);
    if (model)
        connect(model, &EditorModel::willChange, this, &CanvasToolsOverlay::scheduleRelayout);
    installToolShortcutKeys(canvas, model);
    relayout();
}

CanvasToolsOverlay::~CanvasToolsOverlay() = default;

void CanvasToolsOverlay::scheduleRelayout() { relayoutSoon_.request(); }

bool CanvasToolsOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == canvas_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutDirectionChange))
        scheduleRelayout();
    return false;
}

void CanvasToolsOverlay::relayout()
{
    EditorModel* model = model_.data();
    if (!model || model->interfaceHidden()) {
        main_->hide();
        settings_->hide();
        return;
    }
    const ToolbarPlacement& placement = ToolbarPlacement::shared();
    const CanvasToolbarEdge edge = placement.mainEdge();
    const CanvasToolbarEdge settingsEdge = placement.settingsEdge().value_or(edge);
    // The strips orient themselves by the stored edges; only the placing mirrors them.
    main_->setEdge(edge);
    settings_->setEdge(settingsEdge);
    const Qt::LayoutDirection direction = canvas_->layoutDirection();
    const PaletteLayout layout{ToolbarEdges::placement(edge, direction),
                               ToolbarEdges::placement(settingsEdge, direction), false};
    QList<CanvasStrip*> strips{main_};
    if (showsSettings(*model))
        strips.append(settings_);
    else
        settings_->hide();
    const double padding = model->showRulers() ? 28 : 16;
    const QRectF bounds = QRectF(canvas_->rect()).adjusted(padding, padding, -padding, -padding);
    const auto placed =
        layout.place(bounds, int(strips.size()), [&](int i, std::optional<double> w, std::optional<double> h) {
            return strips.at(i)->measure(w, h);
        });
    for (int i = 0; i < strips.size(); ++i) {
        CanvasStrip* strip = strips.at(i);
        strip->setGeometry(placed.at(i).frame.toAlignedRect());
        if (strip->isHidden()) {
            strip->show();
            strip->raise();
        }
    }
}

// Tool letters ------------------------------------------------------------------------------

namespace {

class ToolShortcutKeys : public QObject {
public:
    ToolShortcutKeys(QWidget* canvas, EditorModel* model) : QObject(canvas), model_(model)
    {
        canvas->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Text being edited in place takes its letters itself.
        if (event->type() != QEvent::KeyPress || !model_ || model_->editingTextID())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        const QString text = key->text();
        if (text.compare(QStringLiteral("i"), Qt::CaseInsensitive) != 0
            && !ToolShortcuts::shared().lookup(text, ToolbarCommand::drawing()))
            return false;
        if (!key->isAutoRepeat() && useToolShortcut(*model_, text))
            static_cast<QWidget*>(watched)->update();
        return true;
    }

private:
    QPointer<EditorModel> model_;
};

} // namespace

void installToolShortcutKeys(QWidget* canvas, EditorModel* model) { new ToolShortcutKeys(canvas, model); }

} // namespace brevant
