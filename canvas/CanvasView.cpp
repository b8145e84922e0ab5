#include "canvas/CanvasView.h"

#include "canvas/InPlaceTextEditor.h"
#include "canvas/VectorEditing.h"

#include "core/MonotonicClock.h"
#include "core/NodeAccess.h"

#include "canvas/CanvasKeys.h"
#include "canvas/ModelViews.h"
#include "render/ImageSources.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

constexpr double kPageWidth = 594;
constexpr double kPageHeight = 840;

QJsonObject tableOf(const NodeValues& values)
{
    QJsonObject table;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        table.insert(it.key(), it.value());
    return table;
}

QJsonObject merged(QJsonObject node, const QJsonObject& values)
{
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        node.insert(it.key(), it.value());
    return node;
}

// The node's four rotated corners in page units: top-left, top-right, bottom-right,
// bottom-left.
QPolygonF pageCorners(const QJsonObject& node)
{
    const double x = number(node, QLatin1StringView("x"), 0), y = number(node, QLatin1StringView("y"), 0);
    const double w = number(node, QLatin1StringView("width"), 0), h = number(node, QLatin1StringView("height"), 0);
    const double angle = number(node, QLatin1StringView("rotation"), 0) * M_PI / 180;
    const QPointF centre(x + w / 2, y + h / 2);
    QPolygonF polygon;
    for (const QPointF& p : {QPointF(x, y), QPointF(x + w, y), QPointF(x + w, y + h), QPointF(x, y + h)}) {
        const QPointF d = p - centre;
        polygon << centre
                       + QPointF(d.x() * std::cos(angle) - d.y() * std::sin(angle),
                                 d.x() * std::sin(angle) + d.y() * std::cos(angle));
    }
    return polygon;
}

QColor colourOf(const QJsonObject& record, const QColor& fallback)
{
    const QColor colour(record.value(QLatin1StringView("color")).toString());
    return colour.isValid() ? colour : fallback;
}

} // namespace

// Sees key events application-wide before menu shortcuts (on ShortcutOverride), so that
// the canvas's navigation and grid keys win over menu items while the pointer is over the
// canvas or the canvas has the focus; everything else passes on untouched.
class CanvasKeyRouter : public QObject {
public:
    explicit CanvasKeyRouter(CanvasView& view) : view_(view) { qApp->installEventFilter(this); }
    ~CanvasKeyRouter() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (type == QEvent::KeyPress) {
            // The press after an override the canvas consumed: already handled.
            if (swallow_ && *swallow_ == key->key()) {
                swallow_.reset();
                return true;
            }
            return false;
        }
        if (type == QEvent::ShortcutOverride)
            swallow_.reset();
        if (!belongs(watched))
            return false;
        if (type == QEvent::KeyRelease && !key->isAutoRepeat()
            && ((view_.zoomKeyCode_ && *view_.zoomKeyCode_ == key->key())
                || (key->key() == Qt::Key_Space && view_.spaceDown_))) {
            view_.keyUp(*key);
            return true;
        }
        if (QApplication::activeModalWidget() && QApplication::activeModalWidget() != view_.window())
            return false;
        QWidget* focus = QApplication::focusWidget();
        if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus)
            || qobject_cast<QAbstractSpinBox*>(focus))
            return false;
        if (view_.model_ && view_.model_->editingTextID())
            return false;
        if (CanvasKeys::key(*key) == CanvasKey::modifier) {
            const CanvasModifiers held = CanvasModifiers::of(key->modifiers());
            view_.commandDown_ = held.command;
            view_.optionDown_ = held.option;
            return false;
        }
        if (focus != &view_ && !view_.rect().contains(view_.mapFromGlobal(QCursor::pos())))
            return false;
        if (type != QEvent::ShortcutOverride)
            return false;
        if (view_.handleGridKey(*key) || view_.handleNavigationKey(*key)) {
            key->accept();
            swallow_ = key->key();
            return true;
        }
        return false;
    }

private:
    // The event goes to the canvas's window, and that window is active.
    bool belongs(QObject* watched) const
    {
        QWidget* window = view_.window();
        if (!view_.isVisible() || !window->isActiveWindow())
            return false;
        if (auto* widget = qobject_cast<QWidget*>(watched))
            return widget->window() == window;
        if (auto* handle = qobject_cast<QWindow*>(watched))
            return handle == window->windowHandle();
        return false;
    }

    CanvasView& view_;
    std::optional<int> swallow_;
};

CanvasView::CanvasView(QWidget* parent) : CanvasView(InteractionRenderer::Composer(), parent) { }

CanvasView::CanvasView(InteractionRenderer::Composer composer, QWidget* parent)
    : CanvasView(std::move(composer), InteractionRenderer::Composer(), parent)
{
}

CanvasView::CanvasView(InteractionRenderer::Composer composer, InteractionRenderer::Composer tiles, QWidget* parent)
    : QWidget(parent),
      overlay_(QStringLiteral("overlay")),
      tileChanges_(NodeChanges{}),
      pumpChanges_(NodeChanges{}),
      decoded_(std::make_shared<DecodedImageCache>()),
      interaction_(composer ? std::make_unique<InteractionRenderer>(composer)
                            : std::make_unique<InteractionRenderer>(decoded_)),
      pasteboard_(std::make_unique<PasteboardLayers>([tiles = std::move(tiles), decoded = decoded_] {
          return tiles ? std::make_unique<InteractionRenderer>(tiles) : std::make_unique<InteractionRenderer>(decoded);
      })),
      router_(std::make_unique<CanvasKeyRouter>(*this))
{
    pasteboard_->changed = [this] { update(); };
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setAcceptDrops(true);
    setAccessibleName(QStringLiteral("Vesk artwork canvas"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PinchGesture);

    frameTimer_.setTimerType(Qt::PreciseTimer);
    connect(&frameTimer_, &QTimer::timeout, this, &CanvasView::presentViewport);
    settling_.setSingleShot(true);
    settling_.setInterval(kSettleMilliseconds);
    connect(&settling_, &QTimer::timeout, this, [this] {
        navigating_ = false;
        publishedZoom_ = zoom_;
        if (model_ && model_->zoom() != zoom_)
            model_->setZoom(zoom_);
        requestRender();
    });
    connect(interaction_.get(), &InteractionRenderer::changed, this, qOverload<>(&QWidget::update));

    for (const char* name :
         {"bleed", "folds", "rulers", "ticks", "selection", "handles", "name", "format", "drawingFill",
          "drawingOutline", "drawingSize", "multiSelection", "marquee", "vector", "peers", "snapGuides", "brushCursor"})
        overlay_.child(QString::fromLatin1(name));
    vectorOverlay_ = std::make_unique<VectorOverlayLayers>(overlay_.child(QStringLiteral("vector")));
    gradientOverlay_ = std::make_unique<GradientOverlay>(overlay_.child(QStringLiteral("gradient")));
    cornerOverlay_ = std::make_unique<CornerOverlay>(overlay_.child(QStringLiteral("corners")));
}

CanvasView::~CanvasView()
{
    for (const QMetaObject::Connection& connection : connections_)
        disconnect(connection);
}

// Binding --------------------------------------------------------------------------------

void CanvasView::setModel(EditorModel* model)
{
    if (model == model_.data())
        return;
    if (EditorModel* old = model_.data()) {
        if (auto input = old->activeTextInput())
            input->finish();
        old->cancelInteraction();
    }
    EditorModel* previous = model_.data();
    model_ = model;
    vectorSession_.reset();
    if (!model)
        syncTextEditor();
    bind(previous);
}

void CanvasView::bind(EditorModel* previous)
{
    EditorModel* model = model_.data();
    if (previous && ModelViews::of(*previous).cursorCanvas == this)
        ModelViews::of(*previous).cursorCanvas = nullptr;
    if (model)
        ModelViews::of(*model).cursorCanvas = this;
    if (previous && model) {
        settling_.stop();
        navigating_ = false;
        drag_.reset();
        pageDrag_.reset();
        drawing_.reset();
        marquee_.reset();
        pendingClickSelection_.reset();
        displayedPeers_.clear();
        displayedRemote_.clear();
        remoteMotion_.reset();
        const QJsonObject before = workspaceProjection_.document;
        const QSet<QString> changed = workspaceProjection_.apply(model->renderDocument());
        const QSet<QString> pages = WorkspaceProjection::pages(changed, before, model->renderDocument());
        projectionRevision_ = model->revision();
        pasteboard_->switchWorkspace(model->revision(), pages);
        tileChanges_ = NodeChanges::none();
        pumpChanges_ = NodeChanges::none();
        renderedRevision_ = pages.contains(model->pageID()) ? -1 : model->revision();
        ++generation_;
        ++interactionEpoch_;
        wasInteracting_ = false;
        fittedRequest_ = model->fitRequest();
        fittedAll_ = model->fitAllRequest();
        pendingFit_ = PendingFit::none;
        model->setZoom(zoom_);
        publishedZoom_ = zoom_;
        previewDirty_ = false;
    } else if (model) {
        workspaceProjection_.document = model->renderDocument();
        projectionRevision_ = model->revision();
    }
    for (const QMetaObject::Connection& connection : connections_)
        disconnect(connection);
    connections_.clear();
    if (!model)
        return;
    // The model has no aggregate change signal: every published change announces itself
    // with willChange() first, so one synchronise per event-loop turn reads the settled
    // state, revision included.
    connections_ << connect(model, &EditorModel::willChange, this, &CanvasView::scheduleSynchronise);
    connections_ << connect(model, &EditorModel::zoomRequested, this, &CanvasView::zoomAction);
    connections_ << connect(model, &EditorModel::selectionChanged, this, [this] {
        if (model_ && renderedPage_ == model_->pageID())
            updateOverlay();
        scheduleFrame();
    });
    connections_ << connect(model, &EditorModel::previewChanged, this, &CanvasView::scheduleFrame);
    connections_ << connect(model, &EditorModel::artworkPreviewChanged, this, [this] { previewDirty_ = true; });
    // An asset's bytes arrived: the nodes showing it draw again though the document did not change.
    connections_ << connect(model, &EditorModel::assetArrived, this, [this](const QString&, const QStringList& ids) {
        renderedRevision_ = -1;
        if (model_)
            pasteboard_->assetArrived(ids, model_->renderDocument());
        requestRender();
    });
    // The pasteboard re-renders only the pages whose nodes the revisions changed.
    connections_ << connect(model, &EditorModel::revisionChanged, this, [this] {
        if (model_) {
            tileChanges_.unite(model_->changedNodes());
            pumpChanges_.unite(model_->changedNodes());
        }
    });
    scheduleSynchronise();
}

void CanvasView::scheduleSynchronise()
{
    if (synchroniseScheduled_)
        return;
    synchroniseScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            synchroniseScheduled_ = false;
            synchronise();
        },
        Qt::QueuedConnection);
}

void CanvasView::synchronise()
{
    EditorModel* model = model_.data();
    if (!model)
        return;
    if (lastDocumentView_ != model->documentViewMode()) {
        lastDocumentView_ = model->documentViewMode();
        cancelDrawing();
        drag_.reset();
        vectorSession_.reset();
    }
    const auto resetGestures = [&] {
        vectorSession_.reset();
        if (!model->vectorAnchors().isEmpty())
            model->setVectorAnchors({});
        cancelDrawing();
        drag_.reset();
        marquee_.reset();
        model->cancelInteraction();
    };
    if (lastTool_ != model->tool()) {
        resetGestures();
        lastTool_ = model->tool();
    }
    if (fittedPage_ != model->pageID() && !fittedPage_.isEmpty())
        resetGestures();
    // A changed side count or inner ratio shows on the shape being drawn at once.
    vectorSession_.refreshShape(*model);

    const QHash<QString, QRectF> pages = model->canvasPages();
    const QPointF position = pages.value(model->pageID()).topLeft();
    const bool firstPage = fittedPage_.isEmpty() && !model->pageID().isEmpty();
    if (!fittedPage_.isEmpty() && fittedAll_ == model->fitAllRequest()) {
        if (fittedRequest_ == model->fitRequest()) {
            if (position != cameraPagePosition_)
                origin_ += (position - cameraPagePosition_) * zoom_;
        } else {
            fit();
        }
    } else {
        fitAllPages();
        fittedAll_ = model->fitAllRequest();
    }
    cameraPagePosition_ = position;
    fittedPage_ = model->pageID();
    fittedRequest_ = model->fitRequest();
    if (firstPage)
        Q_EMIT firstPageShown();

    // A zoom set on the model elsewhere: applied about the centre, within the limits.
    const double modelZoom = model->zoom();
    if (std::isfinite(modelZoom) && std::abs(publishedZoom_ - modelZoom) > 0.0001) {
        const double z = std::clamp(modelZoom, kMinZoom, kMaxZoom);
        const QPointF c = QRectF(rect()).center();
        origin_ = c - z * (c - origin_) / zoom_;
        zoom_ = z;
        publishedZoom_ = modelZoom;
        beginNavigation();
    }
    syncTextEditor();
    requestRender();
    scheduleFrame();
}

InPlaceTextEditor& CanvasView::textEditor()
{
    if (!textEditor_) {
        textEditor_ = std::make_shared<InPlaceTextEditor>(this);
        connect(textEditor_.get(), &InPlaceTextEditor::updateRequested, this, qOverload<>(&QWidget::update));
    }
    return *textEditor_;
}

void CanvasView::syncTextEditor()
{
    EditorModel* model = model_.data();
    if (!model) {
        if (textEditor_)
            textEditor_->close();
        return;
    }
    InPlaceTextEditor& editor = textEditor();
    if (editor.sync(*model, pageOrigin(), zoom_))
        renderedRevision_ = -1;
    // Input methods reach the canvas only while it holds text being edited.
    if (testAttribute(Qt::WA_InputMethodEnabled) != editor.active()) {
        setAttribute(Qt::WA_InputMethodEnabled, editor.active());
        if (hasFocus() && QGuiApplication::inputMethod())
            QGuiApplication::inputMethod()->update(Qt::ImEnabled);
    }
}

QJsonObject CanvasView::displayDocument()
{
    EditorModel* model = model_.data();
    if (!model)
        return {};
    if (projectionRevision_ != model->revision()) {
        workspaceProjection_.document = model->renderDocument();
        projectionRevision_ = model->revision();
    }
    QJsonObject table = workspaceProjection_.document;
    for (auto it = displayedRemote_.constBegin(); it != displayedRemote_.constEnd(); ++it) {
        auto found = table.find(it.key());
        if (found != table.end())
            *found = merged(found->toObject(), it.value());
    }
    const NodeValues& local = model->previewValues();
    for (auto it = local.constBegin(); it != local.constEnd(); ++it) {
        auto found = table.find(it.key());
        if (found != table.end())
            *found = merged(found->toObject(), it.value());
        else if (model->isDuplicating() && it.value().contains(QLatin1StringView("kind")))
            table.insert(it.key(), it.value());
    }
    if (const std::optional<QString>& editing = model->editingTextID()) {
        auto found = table.find(*editing);
        if (found != table.end()) {
            QJsonObject node = found->toObject();
            node.insert(QStringLiteral("hidden"), true);
            *found = node;
        }
    }
    return table;
}

QPointF CanvasView::pageOrigin() const
{
    if (pageDrag_ && !pageDrag_->duplicate && !pageDrag_->handle && model_ && pageDrag_->id == model_->pageID())
        return origin_ + pageDrag_->delta * zoom_;
    return origin_;
}

void CanvasView::zoomAction(const EditorModel::ZoomAction& action)
{
    const QPointF centre = QRectF(rect()).center();
    switch (action.kind) {
    case EditorModel::ZoomAction::Kind::scale: setZoom(zoom_ * action.value, centre); break;
    case EditorModel::ZoomAction::Kind::absolute: setZoom(action.value, centre); break;
    case EditorModel::ZoomAction::Kind::selection: fitSelection(); return;
    }
    publishZoom();
}

void CanvasView::publishZoom()
{
    publishedZoom_ = zoom_;
    if (model_ && model_->zoom() != zoom_)
        model_->setZoom(zoom_);
}

// Viewport -------------------------------------------------------------------------------

void CanvasView::setZoom(double value, QPointF point)
{
    if (!std::isfinite(value))
        return;
    const double z = std::clamp(value, kMinZoom, kMaxZoom);
    origin_ = point - z * (point - origin_) / zoom_;
    zoom_ = z;
    beginNavigation();
    scheduleFrame();
}

QRectF CanvasView::pageRect(const QJsonObject& document, const QString& page) const
{
    const QJsonObject node = document.value(page).toObject();
    return QRectF(0, 0, number(node, QLatin1StringView("width"), 0), number(node, QLatin1StringView("height"), 0));
}

void CanvasView::fit()
{
    EditorModel* model = model_.data();
    if (!model)
        return;
    if (model->documentViewMode() != DocumentViewMode::canvas) {
        fitAllPages();
        return;
    }
    // Too small to fit into (not laid out yet): the fit is made once the size comes.
    if (width() <= 50 || height() <= 50) {
        pendingFit_ = PendingFit::page;
        return;
    }
    pendingFit_ = PendingFit::none;
    publishedZoom_ = model->zoom();
    const QJsonObject page = model->document().value(model->pageID()).toObject();
    const double w = std::max(number(page, QLatin1StringView("width"), kPageWidth), 1.0);
    const double h = std::max(number(page, QLatin1StringView("height"), kPageHeight), 1.0);
    const double z = std::clamp(std::min((height() - 150) / h, (width() - 100) / w), kMinZoom, 2.0);
    zoom_ = z;
    origin_ = QPointF((width() - w * z) * 0.5, (height() - h * z - 60) * 0.5 + 10);
    beginNavigation();
    scheduleFrame();
}

void CanvasView::fitAllPages()
{
    EditorModel* model = model_.data();
    if (!model)
        return;
    const QHash<QString, QRectF> pages = model->canvasPages();
    if (pages.isEmpty())
        return;
    if (width() <= 50 || height() <= 50) {
        pendingFit_ = PendingFit::all;
        return;
    }
    pendingFit_ = PendingFit::none;
    QRectF all;
    for (const QRectF& page : pages)
        all = all.isNull() ? page : all.united(page);
    const double zx = (width() - 100) / std::max(all.width(), 1.0);
    const double zy = all.height() >= 1 ? (height() - 160) / all.height() : height() - 160;
    const double z = std::clamp(std::min(zx, zy), kMinZoom, 2.0);
    zoom_ = z;
    const QPointF c = pages.value(model->pageID()).topLeft();
    origin_ = QPointF((c.x() - all.left()) * z + (width() - all.width() * z) * 0.5,
                      (c.y() - all.top()) * z + (height() - all.height() * z) * 0.5 - 24);
    publishedZoom_ = model->zoom();
    if (model->zoom() != z) {
        const double before = model->zoom();
        QPointer<EditorModel> same(model);
        QMetaObject::invokeMethod(
            this,
            [this, same, z, before] {
                if (same && same == model_ && zoom_ == z && same->zoom() == before)
                    publishZoom();
            },
            Qt::QueuedConnection);
    }
    beginNavigation();
    scheduleFrame();
}

void CanvasView::fitSelection()
{
    EditorModel* model = model_.data();
    if (!model)
        return;
    if (const std::optional<QRectF> bounds = model->zoomSelectionBounds())
        fitCanvasRect(*bounds, 80);
    else
        fit();
}

void CanvasView::fitCanvasRect(const QRectF& rect, double padding)
{
    if (rect.isNull() || !std::isfinite(rect.width()) || !std::isfinite(rect.height()))
        return;
    const double zx = std::max(width() - padding, 1.0) / std::max(rect.width(), 1.0);
    const double zy = rect.height() >= 1 ? std::max(height() - padding, 1.0) / rect.height()
                                         : std::max(height() - padding, 1.0);
    const double z = std::clamp(std::min(zx, zy), kMinZoom, kMaxZoom);
    zoom_ = z;
    origin_ = QRectF(this->rect()).center() - z * rect.center();
    publishZoom();
    beginNavigation();
    scheduleFrame();
}

bool CanvasView::beginMousePan(QPointF point, Qt::MouseButton button, Qt::MouseButtons held)
{
    if (model_)
        model_->stopFollowing();
    if (button != Qt::MiddleButton && button != Qt::BackButton && button != Qt::ForwardButton)
        return false;
    // A primary-button gesture in progress keeps the pointer.
    if (drag_ || drawing_ || pageDrag_ || held.testFlag(Qt::LeftButton))
        return false;
    setFocus(Qt::MouseFocusReason);
    panMouseButton_ = button;
    drag_ = Drag{CanvasDragKind::pan, point, origin_};
    setCursor(Qt::ClosedHandCursor);
    return true;
}

bool CanvasView::updateMousePan(QPointF point)
{
    if (!drag_ || drag_->type != CanvasDragKind::pan)
        return false;
    origin_ = drag_->origin + (point - drag_->start);
    beginNavigation();
    scheduleFrame();
    return true;
}

void CanvasView::endMousePan(QPointF point)
{
    updateMousePan(point);
    drag_.reset();
    panMouseButton_.reset();
    unsetCursor();
    scheduleFrame();
}

void CanvasView::cancelTemporaryNavigation()
{
    zoomKeyCode_.reset();
    spaceDown_ = false;
    commandDown_ = false;
    zoomDrag_.reset();
    scheduleFrame();
}

void CanvasView::finishZoomGesture(QPointF point)
{
    if (!zoomDrag_)
        return;
    const ZoomDrag drag = *zoomDrag_;
    zoomDrag_.reset();
    if (drag.out) {
        setZoom(zoom_ * 0.5, drag.start);
    } else {
        const QRectF r = QRectF(drag.start, point).normalized();
        if (r.width() > 3 && r.height() > 3)
            fitCanvasRect(QRectF((r.left() - origin_.x()) / zoom_, (r.top() - origin_.y()) / zoom_, r.width() / zoom_,
                                 r.height() / zoom_),
                          0);
        else
            setZoom(zoom_ * 2, drag.start);
    }
    publishZoom();
    scheduleFrame();
}

std::optional<QString> CanvasView::pageAt(QPointF point, bool titleOnly)
{
    EditorModel* model = model_.data();
    if (!model)
        return std::nullopt;
    const QHash<QString, QRectF> pages = model->canvasPages();
    const auto current = pages.constFind(model->pageID());
    if (current == pages.constEnd())
        return std::nullopt;
    const QList<LayerItem>& records = model->pages();
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        const auto page = pages.constFind(it->id);
        if (page == pages.constEnd())
            continue;
        const QRectF shown(origin_ + zoom_ * (page->topLeft() - current->topLeft()), page->size() * zoom_);
        const QRectF title(shown.left(), shown.top() - 28, std::max(shown.width(), 80.0), 26);
        if (title.contains(point) || (!titleOnly && shown.contains(point)))
            return it->id;
    }
    return std::nullopt;
}

std::optional<QString> CanvasView::selectedNodeID() const
{
    EditorModel* model = model_.data();
    if (!model)
        return std::nullopt;
    QSet<QString> ids;
    if (model->isDuplicating())
        for (const QString& id : model->duplicateIDs())
            ids.insert(id);
    else
        ids = model->selectionIDs();
    std::optional<QString> only;
    int count = 0;
    for (const QString& id : ids) {
        const QString parent = visibleSnapshot_.value(id).toObject().value(QLatin1StringView("parentFrame")).toString();
        if (ids.contains(parent))
            continue;
        only = id;
        ++count;
    }
    return count == 1 ? only : std::nullopt;
}

QList<QPointF> CanvasView::corners(const QJsonObject& node) const
{
    QList<QPointF> out;
    for (const QPointF& p : pageCorners(node))
        out.append(origin_ + p * zoom_);
    return out;
}

QPointF CanvasView::rotateHandle(const QJsonObject& node) const
{
    const QList<QPointF> c = corners(node);
    const QPointF m = (c.at(0) + c.at(1)) / 2;
    const double angle = number(node, QLatin1StringView("rotation"), 0) * M_PI / 180;
    return QPointF(m.x() + 24 * std::sin(angle), m.y() - 24 * std::cos(angle));
}

void CanvasView::cancelDrawing()
{
    drawing_.reset();
    scheduleFrame();
}

void CanvasView::wheelEvent(QWheelEvent* event)
{
    if (model_)
        model_->stopFollowing();
    // Trackpads give pixel deltas; wheels give lines (angle eighths of a degree, 120 a
    // notch), which pan ten times as far per unit.
    const bool precise = !event->pixelDelta().isNull();
    const QPointF delta = precise ? QPointF(event->pixelDelta())
                                  : QPointF(event->angleDelta()) / 120.0 * QApplication::wheelScrollLines();
    const CanvasModifiers held = CanvasModifiers::of(event->modifiers());
    if (held.command || held.control) {
        setZoom(zoom_ * std::exp(delta.y() * 0.015), event->position());
    } else {
        const double factor = precise ? 1 : 10;
        origin_ += delta * factor;
        beginNavigation();
        scheduleFrame();
    }
    event->accept();
}

bool CanvasView::event(QEvent* event)
{
    if (textEditor_ && textEditor_->active()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // Primary presses inside the host go to the text; the edge band and the rest
            // of the canvas are the canvas's, which finishes editing.
            pressEdited_ = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !spaceDown_ && !zoomKeyCode_
                           && textEditor_->deliver(event);
            if (pressEdited_)
                return true;
            break;
        case QEvent::MouseButtonDblClick:
            // The second press of the double click that started editing is the canvas's.
            if (!pressEdited_ || !textEditor_->deliver(event))
                event->accept();
            return true;
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            if (!panMouseButton_ && textEditor_->deliver(event))
                return true;
            break;
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        case QEvent::InputMethod:
        case QEvent::InputMethodQuery:
            if (textEditor_->deliver(event))
                return true;
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut: textEditor_->deliver(event); break;
        default: break;
        }
    }
    // Children hear of their window's deactivation through this event.
    if (event->type() == QEvent::WindowDeactivate)
        resignActive();
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            if (model_)
                model_->stopFollowing();
            setZoom(zoom_ * (1 + gesture->value()), gesture->position());
            return true;
        }
    }
    return QWidget::event(event);
}

void CanvasView::mousePressEvent(QMouseEvent* event)
{
    if (beginMousePan(event->position(), event->button(), event->buttons() & ~event->button())) {
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        pointerDown(event->position(), CanvasModifiers::of(event->modifiers()),
                    countClick(event->position(), qint64(event->timestamp())));
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CanvasView::mouseMoveEvent(QMouseEvent* event)
{
    if (panMouseButton_ && event->buttons().testFlag(*panMouseButton_) && updateMousePan(event->position())) {
        event->accept();
        return;
    }
    if (!panMouseButton_ && event->buttons().testFlag(Qt::LeftButton)) {
        pointerDragged(event->position(), CanvasModifiers::of(event->modifiers()));
        event->accept();
        return;
    }
    if (event->buttons() == Qt::NoButton) {
        // Hover: the cursor tells what a press would do; collaborators see the pointer.
        drawingReleasePoint_.reset();
        brushPoint_ = event->position();
        lastPointer_ = event->position();
        updateBrushCursor();
        optionDown_ = CanvasModifiers::of(event->modifiers()).option;
        // The pen's rubber band follows the pointer.
        if (model_
            && vectorSession_.hover(pagePoint(event->position()), zoom_, CanvasModifiers::of(event->modifiers())))
            scheduleFrame();
        applyCursor(event->position());
        update();
        if (model_ && !model_->imageOnly())
            model_->sendPresence(pagePoint(event->position()));
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void CanvasView::mouseReleaseEvent(QMouseEvent* event)
{
    if (panMouseButton_ && event->button() == *panMouseButton_) {
        endMousePan(event->position());
        event->accept();
        return;
    }
    if (!panMouseButton_ && event->button() == Qt::LeftButton) {
        pointerUp(event->position(), CanvasModifiers::of(event->modifiers()));
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void CanvasView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QSize size = this->size();
    if (size == previousSize_)
        return;
    const QSize old = previousSize_;
    previousSize_ = size;
    if ((old.width() == 0 && old.height() == 0) || pendingFit_ != PendingFit::none) {
        if (pendingFit_ == PendingFit::page)
            fit();
        else
            fitAllPages();
        return;
    }
    origin_ += QPointF((size.width() - old.width()) * 0.5, (size.height() - old.height()) * 0.5);
    scheduleFrame();
}

void CanvasView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        scheduleFrame();
}

void CanvasView::resignActive()
{
    vectorSession_.suspend();
    cancelDrawing();
    drag_.reset();
    pageDrag_.reset();
    marquee_.reset();
    if (model_)
        model_->cancelInteraction();
    cancelTemporaryNavigation();
    panMouseButton_.reset();
    optionDown_ = false;
}

// Render pump ----------------------------------------------------------------------------

void CanvasView::scheduleFrame()
{
    viewportDirty_ = true;
    if (frameTimer_.isActive())
        return;
    const double rate = screen() ? screen()->refreshRate() : 60;
    frameTimer_.start(std::max(1, int(std::lround(1000.0 / (rate > 0 ? rate : 60)))));
}

// Before the view is in a window, the screen it will most likely show on decides.
double CanvasView::backingScale() const
{
    if (windowHandle() || window()->windowHandle())
        return devicePixelRatioF();
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1;
}

void CanvasView::beginNavigation()
{
    navigating_ = true;
    settling_.start();
}

void CanvasView::requestRender()
{
    EditorModel* model = model_.data();
    if (!model || model->imageOnly())
        return;
    sampleRemote();
    // Live previews go through the interactive path.
    if (!model->previewValues().isEmpty() || !displayedRemote_.isEmpty()) {
        previewDirty_ = true;
        scheduleFrame();
        return;
    }
    // A revision that changed nothing on the current page keeps its picture.
    if (renderedRevision_ >= 0 && renderedRevision_ != model->revision() && renderedPage_ == model->pageID()) {
        const std::optional<QSet<QString>> touched =
            WorkspaceProjection::picturePages(pumpChanges_, visibleSnapshot_, model->renderDocument());
        if (touched && !touched->contains(model->pageID())) {
            renderedRevision_ = model->revision();
            visibleSnapshot_ = displayDocument();
        }
    }
    if (renderedRevision_ == model->revision())
        pumpChanges_ = NodeChanges::none();
    const QJsonObject preview{{QStringLiteral("local"), tableOf(model->previewValues())},
                              {QStringLiteral("remote"), tableOf(displayedRemote_)}};
    const bool unchanged = renderedRevision_ == model->revision() && renderedOriginal_ == model->previewOriginal()
                           && renderedPage_ == model->pageID() && renderedPreview_ == preview;
    if (!unchanged) {
        visibleSnapshot_ = displayDocument();
        renderRegion_ = pageRect(visibleSnapshot_, model->pageID());
    }
    double scale = CanvasRenderQuality::scale(renderRegion_, zoom_, backingScale());
    if (unchanged && (navigating_ || std::abs(scale - renderedScale_) <= 0.001))
        return;
    if (renderedPage_ != model->pageID()) {
        interaction_->setVisible(false);
        ++interactionEpoch_;
        wasInteracting_ = false;
    }
    if (unchanged)
        visibleSnapshot_ = displayDocument();
    renderedRevision_ = model->revision();
    pumpChanges_ = NodeChanges::none();
    renderedOriginal_ = model->previewOriginal();
    renderedPage_ = model->pageID();
    renderedPreview_ = preview;
    // The scale only falls while navigating; the settle step renders at full quality.
    if (navigating_ && renderedScale_ > 0)
        scale = std::min(scale, renderedScale_);
    renderedScale_ = scale;
    const int generation = ++generation_;
    const int epoch = interactionEpoch_;
    const QString page = model->pageID();
    InteractionFrame frame{visibleSnapshot_, page, scale, model->previewOriginal(), {}, renderRegion_};
    QPointer<CanvasView> self(this);
    QPointer<EditorModel> bound(model);
    const auto current = [self, bound, generation, epoch, page] {
        return self && bound && self->model_ == bound && self->generation_ == generation
               && self->interactionEpoch_ == epoch && bound->pageID() == page && bound->previewValues().isEmpty()
               && self->displayedRemote_.isEmpty();
    };
    ++stillSubmitted_;
    interaction_->submit(std::move(frame), current, [self, generation, epoch, page](double milliseconds) {
        if (!self || !self->model_ || self->model_->pageID() != page || self->generation_ != generation
            || self->interactionEpoch_ != epoch)
            return;
        if (milliseconds >= 0) {
            ++self->stillShown_;
            self->interaction_->setVisible(true);
            self->scheduleFrame();
            Q_EMIT self->stillFrameShown();
        } else {
            ++self->stillFailed_;
            self->renderedScale_ = 0;
        }
    });
}

std::optional<InteractionFrame> CanvasView::interactionFrame(const QJsonObject& document)
{
    EditorModel* model = model_.data();
    if (!model)
        return std::nullopt;
    renderRegion_ = pageRect(document, model->pageID());
    const double scale = CanvasRenderQuality::scale(renderRegion_, zoom_, backingScale());
    NodeValues values = displayedRemote_;
    const NodeValues& local = model->previewValues();
    for (auto it = local.constBegin(); it != local.constEnd(); ++it)
        values[it.key()] = merged(values.value(it.key()), it.value());
    static const QSet<QString> geometry{QStringLiteral("x"),      QStringLiteral("y"),        QStringLiteral("width"),
                                        QStringLiteral("height"), QStringLiteral("rotation"), QStringLiteral("size"),
                                        QStringLiteral("spacing")};
    QJsonObject base;
    const QJsonObject& render = model->renderDocument();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (it.value().isEmpty())
            continue;
        const QStringList keys = it.value().keys();
        if (!std::all_of(keys.begin(), keys.end(), [](const QString& key) { return geometry.contains(key); }))
            continue;
        const auto found = render.constFind(it.key());
        if (found != render.constEnd())
            base.insert(it.key(), found.value());
    }
    return InteractionFrame{document, model->pageID(), scale, model->previewOriginal(), base, renderRegion_};
}

void CanvasView::updateInteraction()
{
    EditorModel* model = model_.data();
    if (!model) {
        requestRender();
        return;
    }
    visibleSnapshot_ = displayDocument();
    const bool interacting = !model->previewValues().isEmpty() || !displayedRemote_.isEmpty();
    if (interacting) {
        if (!wasInteracting_) {
            wasInteracting_ = true;
            ++interactionEpoch_;
        }
        std::optional<InteractionFrame> frame = interactionFrame(visibleSnapshot_);
        if (!frame)
            return;
        const int epoch = interactionEpoch_;
        const QString page = model->pageID();
        QPointer<CanvasView> self(this);
        QPointer<EditorModel> bound(model);
        const auto current = [self, bound, epoch, page] {
            return self && bound && self->model_ == bound && self->interactionEpoch_ == epoch && bound->pageID() == page
                   && (!bound->previewValues().isEmpty() || !self->displayedRemote_.isEmpty());
        };
        interaction_->submit(std::move(*frame), current, [self, epoch, page](double milliseconds) {
            if (!self || !self->model_ || milliseconds < 0 || self->interactionEpoch_ != epoch
                || self->model_->pageID() != page)
                return;
            self->interactiveFrameMilliseconds_ = milliseconds;
            self->interaction_->setVisible(true);
        });
    } else if (wasInteracting_) {
        wasInteracting_ = false;
        ++interactionEpoch_;
        renderedRevision_ = -1;
        requestRender();
    }
}

void CanvasView::presentViewport()
{
    EditorModel* model = model_.data();
    if (!viewportDirty_ || !model) {
        frameTimer_.stop();
        return;
    }
    viewportDirty_ = false;
    frameTimer_.stop();
    QPointF origin = origin_;
    double zoom = zoom_;
    if (model->followCamera(size(), origin, zoom)) {
        origin_ = origin;
        zoom_ = zoom;
        beginNavigation();
        scheduleFrame();
    }
    sampleRemote();
    background_ = palette().color(QPalette::Window).lightness() < 128 ? QColor(0x23, 0x27, 0x25)
                                                                      : QColor(0xE9, 0xEC, 0xE7);
    interaction_->place(pageOrigin(), zoom_);
    syncTextEditor();
    // Followers and the prompt see the page area this canvas shows.
    model->setAIViewport(EditorModel::AIViewport{
        model->pageID(), QRectF(-pageOrigin() / zoom_, QSizeF(width() / zoom_, height() / zoom_))});
    if (promptHalo_.update(*model, origin_, zoom_, pageDrag_))
        scheduleFrame(); // the halo breathes

    PasteboardLayers::Frame frame;
    frame.document = model->renderDocument();
    frame.revision = model->revision();
    frame.changes = std::exchange(tileChanges_, NodeChanges::none());
    frame.positions = model->canvasPages();
    frame.active = model->pageID();
    frame.origin = origin_;
    frame.zoom = zoom_;
    frame.viewport = QRectF(rect());
    frame.selected = marquee_
                         ? marquee_->pageSelection(model->visibleDocument(), frame.positions, model->pageID(), zoom_)
                         : model->selectedPageID();
    frame.preview = pageDrag_;
    frame.original = model->previewOriginal();
    frame.navigating = navigating_;
    // No guides while the interface is hidden or a raster image is being painted.
    frame.guideSession = model->interfaceHidden() || model->pixelEditor() ? nullptr : &model->session();
    pasteboard_->update(frame);
    artboard_.update(*model, pageDrag_, origin_, zoom_, QRectF(rect()), !marquee_);

    if (previewDirty_) {
        previewDirty_ = false;
        updateInteraction();
    }
    updateOverlay();
    update();
}

// Overlays -------------------------------------------------------------------------------

void CanvasView::updateOverlay()
{
    EditorModel* model = model_.data();
    if (!model)
        return;
    const auto toView = [this](const QPolygonF& polygon) {
        QPolygonF out;
        for (const QPointF& p : polygon)
            out << pageOrigin() + p * zoom_;
        return out;
    };
    const auto outline = [&](const QString& id) {
        QPainterPath path;
        const QJsonObject node = visibleSnapshot_.value(id).toObject();
        if (node.isEmpty() || flag(node, QLatin1StringView("deleted")))
            return path;
        const QPolygonF polygon = toView(pageCorners(node));
        path.addPolygon(polygon);
        path.closeSubpath();
        return path;
    };

    updateBrushCursor();
    updateEditingOverlays();
    // Qt has no accent role: the palette's highlight is the platform's accent.
    vectorOverlay_->update(vectorSession_.parts(*model), vectorSession_.highlighted(*model), vectorSession_.marquee,
                           model->tool() == EditorTool::pen, pageOrigin(), zoom_, vectorSession_.continuation(),
                           vectorSession_.closeTarget, palette().color(QPalette::Highlight),
                           vectorSession_.brushColor(), vectorSession_.stencil);
    updateHandleOverlays();

    OverlayLayer& peers = overlay_.child(QStringLiteral("peers"));
    QStringList shown;
    for (const QJsonObject& record : displayedPeers_) {
        if (record.value(QLatin1StringView("page")).toString() != model->pageID())
            continue;
        const QString id = record.value(QLatin1StringView("id")).toString();
        shown << id;
        const QColor colour = colourOf(record, QColor(0x98, 0x62, 0xd3));
        OverlayLayer& peer = peers.child(id);
        OverlayLayer& box = peer.child(QStringLiteral("selection"));
        box.setPath(outline(record.value(QLatin1StringView("selection")).toString()));
        box.setStroke(colour, 2);
        OverlayLayer& cursor = peer.child(QStringLiteral("cursor"));
        const QJsonObject at = record.value(QLatin1StringView("cursor")).toObject();
        const bool hasCursor = at.value(QLatin1StringView("x")).isDouble()
                               && at.value(QLatin1StringView("y")).isDouble();
        cursor.setVisible(hasCursor);
        if (hasCursor) {
            const QPointF p =
                pageOrigin()
                + QPointF(at.value(QLatin1StringView("x")).toDouble(), at.value(QLatin1StringView("y")).toDouble())
                      * zoom_;
            QPainterPath arrow;
            arrow.moveTo(p);
            arrow.lineTo(p + QPointF(0, 16));
            arrow.lineTo(p + QPointF(4.5, 12));
            arrow.lineTo(p + QPointF(11, 11));
            arrow.closeSubpath();
            cursor.setPath(arrow);
            cursor.setFill(colour);
            cursor.setStroke(Qt::white, 1);
            OverlayLayer& label = peer.child(QStringLiteral("label"));
            label.setStroke(colour, 0);
            label.setText(record.value(QLatin1StringView("name")).toString(), p + QPointF(10, 16));
        }
    }
    peers.keepOnly(shown);
}

void CanvasView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), background_.isValid() ? background_ : QColor(0xE9, 0xEC, 0xE7));
    pasteboard_->paintShadows(painter);
    artboard_.paintPaper(painter);
    // Until the current page's own picture arrives, its tile shows the last one it had.
    const bool showsCurrent = interaction_->isVisible() && model_
                              && interaction_->presentedPageID() == std::optional<QString>(model_->pageID());
    pasteboard_->paintTiles(painter, !showsCurrent, artboard_.clip());
    if (interaction_->isVisible()) {
        painter.save();
        if (artboard_.clip())
            painter.setClipRect(*artboard_.clip());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(interaction_->frame(), interaction_->image());
        painter.restore();
    }
    if (textEditor_)
        textEditor_->paint(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    pasteboard_->paintGuides(painter);
    overlay_.paint(painter);
    promptHalo_.paint(painter, QDateTime::currentMSecsSinceEpoch());
    pasteboard_->paintTitles(painter);
    artboard_.paintHandles(painter);
}

QImage CanvasView::grabCanvas()
{
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    render(&image);
    return image;
}

// Collaborators --------------------------------------------------------------------------

void CanvasView::sampleRemote()
{
    EditorModel* model = model_.data();
    if (!model)
        return;
    const double now = motionClock_ ? motionClock_() : monotonicSeconds();
    displayedPeers_ = remoteMotion_.sample(model->peers(), model->renderDocument(), model->pageID(), now);
    if (remoteMotion_.active())
        scheduleFrame(); // something is still easing toward its record
    // Only what a peer's role and a drag's keys allow reaches the shown document.
    NodeValues remote = EditorModel::peerPreviews(displayedPeers_, model->pageID());
    QSet<QString> claimed;
    for (const QJsonObject& record : displayedPeers_) {
        claimed.insert(record.value(QLatin1StringView("selection")).toString());
        const QJsonValue previewValue = record.value(QLatin1StringView("preview"));
        if (!previewValue.isObject())
            continue;
        const QJsonObject preview = previewValue.toObject();
        claimed.insert(preview.value(QLatin1StringView("id")).toString());
        for (const QJsonValue& item : preview.value(QLatin1StringView("items")).toArray())
            claimed.insert(item.toObject().value(QLatin1StringView("id")).toString());
    }
    for (auto it = model->remotePreviews().constBegin(); it != model->remotePreviews().constEnd(); ++it)
        if (!claimed.contains(it.key()))
            remote.insert(it.key(), it.value());
    if (remote == displayedRemote_)
        return;
    displayedRemote_ = std::move(remote);
    previewDirty_ = true;
}

// Keys -----------------------------------------------------------------------------------

bool CanvasView::handleGridKey(const QKeyEvent& event)
{
    EditorModel* model = model_.data();
    if (!model || (!drawing_ && !model->placement()) || CanvasModifiers::of(event.modifiers()).commandGroup())
        return false;
    const CanvasKey key = CanvasKeys::key(event);
    if (key == CanvasKey::returnKey || key == CanvasKey::enter) {
        return false; // the grid placement settings belong to image placement
    } else if (key == CanvasKey::escape) {
        cancelDrawing();
        model->setPlacement({});
    } else if (const std::optional<ArrowDirection> direction = CanvasKeys::direction(key)) {
        if (drawing_) {
            drawing_->adjustLayout(*direction);
        } else {
            DragGrid grid = model->placementGrid();
            grid.adjust(*direction);
            model->setPlacementGrid(grid);
        }
    } else {
        return false;
    }
    scheduleFrame();
    return true;
}

bool CanvasView::handleNavigationKey(const QKeyEvent& event)
{
    const CanvasKey key = CanvasKeys::key(event);
    if (key == CanvasKey::escape && zoomKeyCode_) {
        cancelTemporaryNavigation();
        return true;
    }
    if (drag_ || drawing_ || pageDrag_)
        return false;
    const CanvasModifiers held = CanvasModifiers::of(event.modifiers());
    commandDown_ = held.command;
    optionDown_ = held.option;
    const QString letters = CanvasKeys::letters(event);
    if (letters == u"z" && !held.control && !held.command) {
        zoomKeyCode_ = event.key();
        return true;
    }
    if (key == CanvasKey::space) {
        spaceDown_ = true;
        return true;
    }
    if (held.command || held.control || held.option)
        return false;
    EditorModel* model = model_.data();
    const QString characters = CanvasKeys::characters(event);
    const auto send = [&](EditorModel::ZoomAction::Kind kind, double value) {
        if (!model)
            return;
        model->stopFollowing();
        Q_EMIT model->zoomRequested(EditorModel::ZoomAction{kind, value});
    };
    if (characters == u"+" || characters == u"=") {
        send(EditorModel::ZoomAction::Kind::scale, 1.2);
        return true;
    }
    if (characters == u"-" || characters == u"_") {
        send(EditorModel::ZoomAction::Kind::scale, 1 / 1.2);
        return true;
    }
    if (held.shift && key == CanvasKey::zero) {
        send(EditorModel::ZoomAction::Kind::absolute, 1.0);
        return true;
    }
    return false;
}

void CanvasView::keyPressEvent(QKeyEvent* event)
{
    EditorModel* model = model_.data();
    const CanvasKey key = CanvasKeys::key(*event);
    const CanvasModifiers held = CanvasModifiers::of(event->modifiers());
    if (key == CanvasKey::modifier && (drag_ || drawing_ || pageDrag_ || vectorSession_.moving)) {
        modifiersChanged(held);
        return;
    }
    if (key == CanvasKey::modifier && underMouse())
        modifiersChanged(held);
    if (model && key == CanvasKey::escape && model->followingID()) {
        model->stopFollowing();
        return;
    }
    if (handleGridKey(*event))
        return;
    if (key == CanvasKey::tab && !held.any()) {
        if (model && !event->isAutoRepeat())
            model->setInterfaceHidden(!model->interfaceHidden());
        return;
    }
    if (handleEditingKey(*event))
        return;
    if (handleNavigationKey(*event))
        return;
    if (!model) {
        QWidget::keyPressEvent(event);
        return;
    }
    const QString letters = CanvasKeys::letters(*event);
    if (held.exactly(false, false, false, true) && letters == u"d" && model->selectedPageID()) {
        model->duplicatePage(*model->selectedPageID(), false);
        return;
    }
    if (held.exactly(false, false, false, true) && letters == u"a") {
        model->selectAll();
        return;
    }
    if (key == CanvasKey::space) {
        if (!drawing_)
            spaceDown_ = true;
        return;
    }
    if ((key == CanvasKey::returnKey || key == CanvasKey::enter) && !held.any()) {
        if (!event->isAutoRepeat() && model->tool() == EditorTool::pen) {
            vectorSession_.finishPen(*model);
        } else if (!event->isAutoRepeat() && !drag_ && !drawing_ && !marquee_) {
            if (model->tool() == EditorTool::direct)
                vectorSession_.reset();
            model->editSelectedObject();
        }
        synchronise();
        scheduleFrame();
        return;
    }
    if (key == CanvasKey::escape) {
        if (model->editingOperand()) {
            model->cancelInteraction();
            model->setEditingOperand(std::nullopt);
        } else if (model->tool() == EditorTool::direct) {
            vectorSession_.reset();
            model->setTool(EditorTool::select);
        } else if (vectorSession_.draft || vectorSession_.moving) {
            vectorSession_.reset();
        } else if (drawing_) {
            cancelDrawing();
        } else if (marquee_) {
            marquee_.reset();
        } else if (drag_) {
            model->cancelInteraction();
            drag_.reset();
        } else if (pageDrag_) {
            endPageDrag(true);
        } else {
            model->cancelInteraction();
            model->select(IdSet{});
            model->setTool(EditorTool::select);
        }
        scheduleFrame();
        return;
    }
    if (CanvasKeys::direction(key) && vectorSession_.adjustShape(key, *model)) {
        scheduleFrame();
        return;
    }
    // Selected anchors of direct selection take the keys before the selected layers.
    const bool anchors = model->tool() == EditorTool::direct && !model->vectorAnchors().isEmpty();
    if (key == CanvasKey::deleteKey || key == CanvasKey::forwardDelete) {
        if (model->selectedPageID())
            model->deletePage(*model->selectedPageID());
        else if (vectorSession_.removeLastPenAnchor())
            scheduleFrame();
        else if (anchors)
            vectorEdit(*model, QStringLiteral("delete"));
        else
            model->deleteSelection();
        return;
    }
    if (const std::optional<ArrowDirection> direction = CanvasKeys::direction(key);
        direction && (anchors || (!model->selectionIDs().isEmpty() && !model->selectedPageID()))) {
        const double step = held.shift ? 10 : 1;
        const double dx = *direction == ArrowDirection::right ? step : *direction == ArrowDirection::left ? -step : 0;
        const double dy = *direction == ArrowDirection::down ? step : *direction == ArrowDirection::up ? -step : 0;
        if (anchors)
            nudgeVectorAnchor(*model, dx, dy);
        else
            model->nudgeSelection(dx, dy);
        return;
    }
    QWidget::keyPressEvent(event);
}

void CanvasView::keyUp(const QKeyEvent& event)
{
    optionDown_ = CanvasModifiers::of(event.modifiers()).option;
    if (event.key() == Qt::Key_Space)
        spaceDown_ = false;
    else if (zoomKeyCode_ && *zoomKeyCode_ == event.key())
        zoomKeyCode_.reset();
    scheduleFrame();
}

void CanvasView::keyReleaseEvent(QKeyEvent* event)
{
    if (CanvasKeys::key(*event) == CanvasKey::modifier && (drag_ || drawing_ || pageDrag_ || vectorSession_.moving)) {
        modifiersChanged(CanvasModifiers::of(event->modifiers()));
        return;
    }
    if (CanvasKeys::key(*event) == CanvasKey::modifier && underMouse())
        modifiersChanged(CanvasModifiers::of(event->modifiers()));
    if (event->isAutoRepeat() || (event->key() != Qt::Key_Space && (!zoomKeyCode_ || *zoomKeyCode_ != event->key()))) {
        optionDown_ = CanvasModifiers::of(event->modifiers()).option;
        QWidget::keyReleaseEvent(event);
        return;
    }
    keyUp(*event);
}

} // namespace brevant
