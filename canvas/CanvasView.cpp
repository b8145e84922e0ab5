/*
 * Runs the artwork canvas widget: it turns pointer, key, wheel and pen input into model changes
 * and camera moves, and paints the pages. Model signals queue one synchronise() per event-loop
 * turn, which settles the camera and asks for a render, while scheduleFrame() marks the viewport
 * dirty and presentViewport() brings the layers up to date on the frame timer. The camera is
 * m_origin, the current page's top-left corner in widget pixels, and m_zoom, pixels per page unit.
 * Rendered pictures come back through callbacks that compare generation and epoch counters, so
 * outdated ones are dropped.
 */
#include "canvas/CanvasView.h"

#include "canvas/ImageCropEditing.h"
#include "canvas/ImagePlacement.h"
#include "canvas/InPlaceTextEditor.h"
#include "canvas/VectorEditing.h"

#include "core/BrevantError.h"
#include "core/MonotonicClock.h"
#include "core/NodeAccess.h"

#include "canvas/CanvasKeys.h"
#include "canvas/ModelViews.h"
#include "render/ImageSources.h"
#include "text/PageParents.h"
#include "text/StoryLines.h"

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
#include <QPointingDevice>
#include <QScreen>
#include <QTabletEvent>
#include <QTextEdit>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

// Pages are drawn with their parent page's layers beneath their own and their numbers in
// their text, prepared once for each document the model shows; the model's stays as stored.
// `before` is the drawn table of the document before, for what its change redraws.
QJsonObject drawnPages(const QJsonObject& document, QJsonObject* before)
{
    // One cache shared by all canvases, without a lock, so it must stay on one thread. `before` is
    // filled ahead of the check: for a document already seen it equals the returned table, and for
    // a new one it holds the table drawn previously.
    static QJsonObject source, drawn;
    *before = drawn;
    if (!sharesData(source, document)) {
        source = document;
        drawn = PageParents::preparedAll(document);
    }
    return drawn;
}

constexpr double kPageWidth = 594;
constexpr double kPageHeight = 840;

// Puts preview values into one JSON object, so that requestRender can keep them and compare them
// with == against the preview it last drew.
QJsonObject tableOf(const NodeValues& values)
{
    QJsonObject table;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        table.insert(it.key(), it.value());
    return table;
}

// Keys in `values` win and the node's other keys stay. The node is taken by value, so the caller's
// copy is left alone.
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
        // Turns each corner about the centre; as y grows downwards, a positive angle turns
        // clockwise on screen. A node of 100 by 50 at (0, 0) with rotation 90 has its centre at
        // (50, 25), so its top-left offset (-50, -25) becomes (25, -50) and the corner lands at
        // (75, -25).
        polygon << centre
                       + QPointF(d.x() * std::cos(angle) - d.y() * std::sin(angle),
                                 d.x() * std::sin(angle) + d.y() * std::cos(angle));
    }
    return polygon;
}

QColor colourOf(const QJsonObject& record, const QColor& fallback)
{
    // A missing or unreadable colour text makes an invalid QColor, which is replaced by the
    // fallback.
    const QColor colour(record.value(QLatin1StringView("color")).toString());
    return colour.isValid() ? colour : fallback;
}

} // namespace

// Sees key events application-wide before menu shortcuts (on ShortcutOverride), so that
// the canvas's navigation and grid keys win over menu items while the pointer is over the
// canvas or the canvas has the focus; everything else passes on untouched.
class CanvasKeyRouter : public QObject {
public:
    // Installed on the application, so it sees the events of all its widgets and windows. It has
    // to be removed again on destruction, since m_view is a plain reference.
    explicit CanvasKeyRouter(CanvasView& view) : m_view(view) { qApp->installEventFilter(this); }
    ~CanvasKeyRouter() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Qt follows an accepted ShortcutOverride with a KeyPress for the same key. The override
        // has already done the work, so letting this press through would act twice: "+" would zoom
        // by 1.2 and again by 1.2, which is 1.44.
        if (type == QEvent::KeyPress) {
            // The press after an override the canvas consumed: already handled.
            if (m_swallow && *m_swallow == key->key()) {
                m_swallow.reset();
                return true;
            }
            return false;
        }
        // A new override starts a new keystroke, so a swallow left over from a press that did not
        // arrive is dropped here.
        if (type == QEvent::ShortcutOverride)
            m_swallow.reset();
        if (!belongs(watched))
            return false;
        // Comes before the focus and text checks below, so that a held zoom key or space ends even
        // if a text field took the focus meanwhile. Auto-repeat releases are passed over, because
        // the key is still down.
        if (type == QEvent::KeyRelease && !key->isAutoRepeat()
            && ((m_view.m_zoomKeyCode && *m_view.m_zoomKeyCode == key->key())
                || (key->key() == Qt::Key_Space && m_view.m_spaceDown))) {
            m_view.keyUp(*key);
            return true;
        }
        if (QApplication::activeModalWidget() && QApplication::activeModalWidget() != m_view.window())
            return false;
        // Text fields and spin boxes keep their keys: typing "z", "+" or a space there must not
        // move the canvas.
        QWidget* focus = QApplication::focusWidget();
        if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus)
            || qobject_cast<QAbstractSpinBox*>(focus))
            return false;
        if (m_view.m_model && m_view.m_model->editingTextID())
            return false;
        // Modifier state is noted for the canvas but the event passes on, as other widgets need it
        // too.
        if (CanvasKeys::key(*key) == CanvasKey::modifier) {
            const CanvasModifiers held = CanvasModifiers::of(key->modifiers());
            m_view.m_commandDown = held.command;
            m_view.m_optionDown = held.option;
            return false;
        }
        if (focus != &m_view && !m_view.rect().contains(m_view.mapFromGlobal(QCursor::pos())))
            return false;
        if (type != QEvent::ShortcutOverride)
            return false;
        // Grid keys come first, so that Escape and the arrows serve an active drawing or
        // placement. Accepting the override makes Qt send the key as a plain press instead of a
        // shortcut, and m_swallow then takes that press.
        if (m_view.handleGridKey(*key) || m_view.handleNavigationKey(*key)) {
            key->accept();
            m_swallow = key->key();
            return true;
        }
        return false;
    }

private:
    // The event goes to the canvas's window, and that window is active.
    bool belongs(QObject* watched) const
    {
        // An application filter sees a key event on the native window handle as well as on
        // widgets, so both kinds of receiver are matched against the canvas's window.
        QWidget* window = m_view.window();
        if (!m_view.isVisible() || !window->isActiveWindow())
            return false;
        if (auto* widget = qobject_cast<QWidget*>(watched))
            return widget->window() == window;
        if (auto* handle = qobject_cast<QWindow*>(watched))
            return handle == window->windowHandle();
        return false;
    }

    CanvasView& m_view;
    std::optional<int> m_swallow;
};

CanvasView::CanvasView(QWidget* parent) : CanvasView(InteractionRenderer::Composer(), parent) { }

CanvasView::CanvasView(InteractionRenderer::Composer composer, QWidget* parent)
    : CanvasView(std::move(composer), InteractionRenderer::Composer(), parent)
{
}

// The other constructors end here. An empty composer makes a renderer over the shared
// decoded-image cache, and a given one replaces it. `tiles` does the same for the renderers that
// the pasteboard asks its factory for.
CanvasView::CanvasView(InteractionRenderer::Composer composer, InteractionRenderer::Composer tiles, QWidget* parent)
    : QWidget(parent),
      m_overlay(QStringLiteral("overlay")),
      m_tileChanges(NodeChanges{}),
      m_pumpChanges(NodeChanges{}),
      m_decoded(std::make_shared<DecodedImageCache>()),
      m_interaction(composer ? std::make_unique<InteractionRenderer>(composer)
                             : std::make_unique<InteractionRenderer>(m_decoded)),
      m_pasteboard(std::make_unique<PasteboardLayers>([tiles = std::move(tiles), decoded = m_decoded] {
          return tiles ? std::make_unique<InteractionRenderer>(tiles) : std::make_unique<InteractionRenderer>(decoded);
      })),
      m_router(std::make_unique<CanvasKeyRouter>(*this))
{
    m_pasteboard->changed = [this] { update(); };
    setFocusPolicy(Qt::StrongFocus);
    // Tells Qt not to clear the background, so paintEvent has to cover the whole widget itself;
    // its first fillRect does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves arrive only while a button is held, and hover cursors, the pen's
    // rubber band and presence would stand still.
    setMouseTracking(true);
    setAcceptDrops(true);
    setAccessibleName(QStringLiteral("Vesk artwork canvas"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PinchGesture);

    m_frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_frameTimer, &QTimer::timeout, this, &CanvasView::presentViewport);
    m_settling.setSingleShot(true);
    m_settling.setInterval(kSettleMilliseconds);
    // Each beginNavigation() restarts this timer, so it fires once the camera has rested for
    // kSettleMilliseconds. Clearing m_navigating first lets requestRender redraw at full scale
    // instead of keeping the picture stretched during the move.
    connect(&m_settling, &QTimer::timeout, this, [this] {
        m_navigating = false;
        m_publishedZoom = m_zoom;
        if (m_model && m_model->zoom() != m_zoom)
            m_model->setZoom(m_zoom);
        requestRender();
    });
    connect(m_interaction.get(), &InteractionRenderer::changed, this, qOverload<>(&QWidget::update));

    // The dimmed picture of a crop lies under the outline and handles drawn around it.
    for (const char* name :
         {"bleed", "folds", "rulers", "ticks", "imageCrop", "selection", "handles", "name", "format", "drawingFill",
          "drawingOutline", "drawingSize", "multiSelection", "marquee", "vector", "peers", "snapGuides", "brushCursor"})
        m_overlay.child(QString::fromLatin1(name));
    m_vectorOverlay = std::make_unique<VectorOverlayLayers>(m_overlay.child(QStringLiteral("vector")));
    m_gradientOverlay = std::make_unique<GradientOverlay>(m_overlay.child(QStringLiteral("gradient")));
    m_cornerOverlay = std::make_unique<CornerOverlay>(m_overlay.child(QStringLiteral("corners")));
    m_imageCropOverlay = std::make_unique<ImageCropOverlay>(m_overlay.child(QStringLiteral("imageCrop")));
    // A story planned off the main thread shows its plan once it arrives.
    m_latePlans = StoryLines::addLateListener([view = QPointer<CanvasView>(this)] {
        // The listener may run on another thread, so it only posts. The target is the application
        // rather than the view, because the view may be gone by then; the QPointer is tested once
        // the call has arrived.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [view] {
                    if (!view)
                        return;
                    // The plan changes the picture but not the model's revision. With -1
                    // requestRender no longer takes the page as already drawn.
                    view->m_renderedRevision = -1;
                    view->requestRender();
                },
                Qt::QueuedConnection);
    });
    // Made last, since attachments receive the canvas itself and should find its members ready.
    m_attachments = makeCanvasAttachments(*this);
}

CanvasView::~CanvasView()
{
    // Attachments own child widgets of this canvas; they go while the canvas is whole, as
    // removing a child sends this view an event that reads the other members.
    m_attachments.clear();
    StoryLines::removeLateListener(m_latePlans);
    // Cut before the members are destroyed. QObject would drop these connections only in its own
    // destructor, when members the slots use, such as m_pasteboard, are already gone.
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
}

// Binding --------------------------------------------------------------------------------

void CanvasView::setModel(EditorModel* model)
{
    if (model == m_model.data())
        return;
    // The old model finishes its text input and cancels its gesture while it is still bound, so
    // what these calls trigger still finds the model they belong to.
    if (EditorModel* old = m_model.data()) {
        if (auto input = old->activeTextInput())
            input->finish();
        old->cancelInteraction();
    }
    EditorModel* previous = m_model.data();
    m_model = model;
    m_vectorSession.reset();
    // Without a model synchronise() returns early and would not reach the text editor, so it is
    // closed from here.
    if (!model)
        syncTextEditor();
    bind(previous);
}

void CanvasView::bind(EditorModel* previous)
{
    EditorModel* model = m_model.data();
    // Cleared only if it still points here, as another canvas may have taken the old model's place
    // for cursors since.
    if (previous && ModelViews::of(*previous).cursorCanvas == this)
        ModelViews::of(*previous).cursorCanvas = nullptr;
    if (model)
        ModelViews::of(*model).cursorCanvas = this;
    // Swapping one model for another keeps the camera and the pictures of unchanged pages. What
    // belongs to the old model, such as gestures, collaborators and the settle timer, is dropped
    // first.
    if (previous && model) {
        m_settling.stop();
        m_navigating = false;
        m_drag.reset();
        m_pageDrag.reset();
        m_drawing.reset();
        m_marquee.reset();
        m_pendingClickSelection.reset();
        m_displayedPeers.clear();
        m_displayedRemote.clear();
        m_remoteMotion.reset();
        const QJsonObject before = m_workspaceProjection.document;
        // The projection reports which nodes differ between the two documents, and from them come
        // the pages to redraw. If the current page is not among these, m_renderedRevision takes
        // the new model's revision and its picture stays.
        const QSet<QString> changed = m_workspaceProjection.apply(model->renderDocument());
        const QSet<QString> pages = WorkspaceProjection::pages(changed, before, model->renderDocument());
        m_projectionRevision = model->revision();
        m_pasteboard->switchWorkspace(model->revision(), pages);
        m_tileChanges = NodeChanges::none();
        m_pumpChanges = NodeChanges::none();
        m_renderedRevision = pages.contains(model->pageID()) ? -1 : model->revision();
        // Raising both counters makes the callbacks of renders submitted for the old model fail
        // their checks.
        ++m_generation;
        ++m_interactionEpoch;
        m_wasInteracting = false;
        // The new model's request counters count as served, so that synchronise() does not fit the
        // view again just because the numbers differ from the old model's.
        m_fittedRequest = model->fitRequest();
        m_fittedAll = model->fitAllRequest();
        m_pendingFit = PendingFit::none;
        // The camera's zoom is carried over to the new model. Recording it as published keeps
        // synchronise() from reading it as a zoom set elsewhere.
        model->setZoom(m_zoom);
        m_publishedZoom = m_zoom;
        m_previewDirty = false;
    } else if (model) {
        m_workspaceProjection.document = model->renderDocument();
        m_projectionRevision = model->revision();
    }
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    // With no submitted document, the next still render is sent whole instead of as a list of
    // changed nodes, which would refer to another model's picture.
    m_submittedDocument = QJsonObject();
    m_submitChanges = NodeChanges{};
    if (!model)
        return;
    // The model has no aggregate change signal: every published change announces itself
    // with willChange() first, so one synchronise per event-loop turn reads the settled
    // state, revision included.
    m_connections << connect(model, &EditorModel::willChange, this, &CanvasView::scheduleSynchronise);
    m_connections << connect(model, &EditorModel::zoomRequested, this, &CanvasView::zoomAction);
    // The overlay is drawn from m_visibleSnapshot, so it is updated at once only when that
    // snapshot is of the current page; otherwise the scheduled frame does it.
    m_connections << connect(model, &EditorModel::selectionChanged, this, [this] {
        if (m_model && m_renderedPage == m_model->pageID())
            updateOverlay();
        scheduleFrame();
    });
    m_connections << connect(model, &EditorModel::previewChanged, this, &CanvasView::scheduleFrame);
    // Only sets a mark; the next presentViewport() runs updateInteraction() for it.
    m_connections << connect(model, &EditorModel::artworkPreviewChanged, this, [this] { m_previewDirty = true; });
    // An asset's bytes arrived: the nodes showing it draw again though the document did not change.
    m_connections << connect(model, &EditorModel::assetArrived, this, [this](const QString&, const QStringList& ids) {
        // Arriving bytes raise no revision, so the rendered one is made invalid to force a new
        // picture.
        m_renderedRevision = -1;
        if (m_model)
            m_pasteboard->assetArrived(ids, m_model->renderDocument());
        requestRender();
    });
    // The pasteboard re-renders only the pages whose nodes the revisions changed.
    m_connections << connect(model, &EditorModel::revisionChanged, this, [this] {
        if (m_model) {
            // Three separate collections, because each is emptied at its own time: the tiles' by
            // the next frame, the pump's when requestRender has settled the current page, and the
            // submission's when a still frame is sent.
            m_tileChanges.unite(m_model->changedNodes());
            m_pumpChanges.unite(m_model->changedNodes());
            m_submitChanges.unite(m_model->changedNodes());
        }
    });
    scheduleSynchronise();
}

void CanvasView::scheduleSynchronise()
{
    if (m_synchroniseScheduled)
        return;
    m_synchroniseScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the work, so that a change made during synchronise() can queue
            // another turn instead of being lost.
            m_synchroniseScheduled = false;
            synchronise();
        },
        Qt::QueuedConnection);
}

void CanvasView::synchronise()
{
    EditorModel* model = m_model.data();
    if (!model)
        return;
    // Another view mode lays the pages out anew, so gestures begun in the old layout are dropped.
    if (m_lastDocumentView != model->documentViewMode()) {
        m_lastDocumentView = model->documentViewMode();
        cancelDrawing();
        m_drag.reset();
        m_vectorSession.reset();
    }
    const auto resetGestures = [&] {
        m_vectorSession.reset();
        if (!model->vectorAnchors().isEmpty())
            model->setVectorAnchors({});
        cancelDrawing();
        m_drag.reset();
        m_marquee.reset();
        model->cancelInteraction();
    };
    if (m_lastTool != model->tool()) {
        resetGestures();
        m_lastTool = model->tool();
    }
    // A change of page ends gestures as a change of tool does, except on the first page, when
    // m_fittedPage is still empty.
    if (m_fittedPage != model->pageID() && !m_fittedPage.isEmpty())
        resetGestures();
    // A changed side count or inner ratio shows on the shape being drawn at once.
    m_vectorSession.refreshShape(*model);

    const QHash<QString, QRectF> pages = model->canvasPages();
    const QPointF position = pages.value(model->pageID()).topLeft();
    const bool firstPage = m_fittedPage.isEmpty() && !model->pageID().isEmpty();
    // Three ways for the camera: a new fit-all request, or the first page, shows all pages; a new
    // fit request runs fit(); otherwise the view should not jump.
    if (!m_fittedPage.isEmpty() && m_fittedAll == model->fitAllRequest()) {
        if (m_fittedRequest == model->fitRequest()) {
            // m_origin belongs to the current page, so when another page becomes current, or the
            // page moves, it shifts by the distance between the two positions. From a page at (0,
            // 0) to one at (700, 0) with zoom 0.5 the origin moves 350 pixels right, and the
            // artwork stays where it was on screen.
            if (position != m_cameraPagePosition)
                m_origin += (position - m_cameraPagePosition) * m_zoom;
        } else {
            fit();
        }
    } else {
        fitAllPages();
        m_fittedAll = model->fitAllRequest();
    }
    m_cameraPagePosition = position;
    m_fittedPage = model->pageID();
    m_fittedRequest = model->fitRequest();
    if (firstPage)
        Q_EMIT firstPageShown();

    // A zoom set on the model elsewhere: applied about the centre, within the limits.
    const double modelZoom = model->zoom();
    // Compared with the last published zoom rather than m_zoom, which runs ahead of the model
    // during a gesture until it settles. Comparing with m_zoom would undo the user's own zooming.
    if (std::isfinite(modelZoom) && std::abs(m_publishedZoom - modelZoom) > 0.0001) {
        const double z = std::clamp(modelZoom, kMinZoom, kMaxZoom);
        const QPointF c = QRectF(rect()).center();
        m_origin = c - z * (c - m_origin) / m_zoom;
        m_zoom = z;
        // Records the model's own value, not the clamped one; otherwise a zoom beyond the limits
        // would look new on each turn and be applied again.
        m_publishedZoom = modelZoom;
        beginNavigation();
    }
    // Runs after the page and zoom steps, so that the image camera has the last word over the
    // origin and zoom they set.
    if (followImageCamera(false))
        beginNavigation();
    syncTextEditor();
    requestRender();
    scheduleFrame();
}

InPlaceTextEditor& CanvasView::textEditor()
{
    if (!m_textEditor) {
        m_textEditor = std::make_shared<InPlaceTextEditor>(this);
        connect(m_textEditor.get(), &InPlaceTextEditor::updateRequested, this, qOverload<>(&QWidget::update));
    }
    return *m_textEditor;
}

void CanvasView::syncTextEditor()
{
    EditorModel* model = m_model.data();
    if (!model) {
        if (m_textEditor)
            m_textEditor->close();
        return;
    }
    InPlaceTextEditor& editor = textEditor();
    // displayDocument hides the text being edited, so the page picture can be out of date with no
    // new revision. -1 makes requestRender draw it again.
    if (editor.sync(*model, pageOrigin(), m_zoom))
        m_renderedRevision = -1;
    // Input methods reach the canvas only while it holds text being edited.
    if (testAttribute(Qt::WA_InputMethodEnabled) != editor.active()) {
        setAttribute(Qt::WA_InputMethodEnabled, editor.active());
        // Input methods remember whether their target accepts text, so a focused canvas has to
        // tell them that the answer changed.
        if (hasFocus() && QGuiApplication::inputMethod())
            QGuiApplication::inputMethod()->update(Qt::ImEnabled);
    }
}

// Builds the table the current page is drawn from, later layers winning: the projected document,
// what the pasteboard draws for it, collaborators' values, then local preview values. If a peer
// moves a node to x 10 while a local drag holds it at x 25, it shows at 25.
QJsonObject CanvasView::displayDocument()
{
    EditorModel* model = m_model.data();
    if (!model)
        return {};
    // Refreshed only when the revision moved on, so calls made several times a frame do not fetch
    // the document again.
    if (m_projectionRevision != model->revision()) {
        m_workspaceProjection.document = model->renderDocument();
        m_projectionRevision = model->revision();
    }
    QJsonObject table = m_pasteboard->drawn(m_workspaceProjection.document, model->revision());
    for (auto it = m_displayedRemote.constBegin(); it != m_displayedRemote.constEnd(); ++it) {
        auto found = table.find(it.key());
        if (found != table.end())
            *found = merged(found->toObject(), it.value());
    }
    const NodeValues& local = model->previewValues();
    // Values for an id that is not in the table are mostly skipped. They become a node of their
    // own only during a duplication, and only if they carry a kind, which marks them as a whole
    // node rather than a few changed keys.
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
            // Hidden in the picture because the in-place editor paints this text itself; without
            // this it would show twice.
            node.insert(QStringLiteral("hidden"), true);
            *found = node;
        }
    }
    return table;
}

QPointF CanvasView::pageOrigin() const
{
    // Only a drag of the current page shifts its origin. While duplicating, the original page
    // stays in place.
    if (!m_pageDrag || m_pageDrag->duplicate || !m_model || m_pageDrag->id != m_model->pageID())
        return m_origin;
    // A move without a handle carries the whole page. The delta is in canvas units, so 40 units at
    // zoom 0.5 shift the origin by 20 pixels.
    if (!m_pageDrag->handle)
        return m_origin + m_pageDrag->delta * m_zoom;
    // A re-laid-out page is drawn for its new frame, whose corner a left or top handle moves;
    // otherwise its layers keep their place on the canvas.
    if (m_pageDrag->resized && m_pasteboard->responsive().pages().contains(m_pageDrag->id))
        return m_origin
               + (m_pageDrag->resized->normalized().topLeft() - m_pageDrag->frame.normalized().topLeft()) * m_zoom;
    return m_origin;
}

bool CanvasView::livePreview() const
{
    // True sends drawing through updateInteraction() instead of still renders. Local previews,
    // collaborators' values and a live re-layout of the current page each count.
    const EditorModel* model = m_model.data();
    return model
           && (!model->previewValues().isEmpty() || !m_displayedRemote.isEmpty()
               || m_pasteboard->responsive().pages().contains(model->pageID()));
}

void CanvasView::zoomAction(const EditorModel::ZoomAction& action)
{
    const QPointF centre = QRectF(rect()).center();
    switch (action.kind) {
    case EditorModel::ZoomAction::Kind::scale: setZoom(m_zoom * action.value, centre); break;
    case EditorModel::ZoomAction::Kind::absolute: setZoom(action.value, centre); break;
    case EditorModel::ZoomAction::Kind::selection: fitSelection(); return;
    }
    // setZoom leaves publishing to the settle timer; for a requested zoom the model learns the new
    // value at once. The selection case returned above, as the fitting functions handle the
    // model's zoom themselves.
    publishZoom();
}

void CanvasView::publishZoom()
{
    // Noted before the model is told, so the synchronise() this sets off finds the two equal and
    // leaves the camera alone.
    m_publishedZoom = m_zoom;
    if (m_model && m_model->zoom() != m_zoom)
        m_model->setZoom(m_zoom);
}

// Viewport -------------------------------------------------------------------------------

void CanvasView::setZoom(double value, QPointF point)
{
    // An infinite or NaN zoom would spread into m_origin, and no later zoom could bring the view
    // back.
    if (!std::isfinite(value))
        return;
    const double z = std::clamp(value, kMinZoom, kMaxZoom);
    // Keeps the page point under `point` where it is. With the origin at 100, the point at 300 and
    // zoom going from 1 to 2, the origin becomes 300 - 2 * 200 = -100, and page unit 200 still
    // lies at -100 + 400 = 300.
    m_origin = point - z * (point - m_origin) / m_zoom;
    m_zoom = z;
    beginNavigation();
    scheduleFrame();
}

// Placed at (0, 0), because nodes use coordinates relative to their page. A page missing from the
// document gives an empty rectangle.
QRectF CanvasView::pageRect(const QJsonObject& document, const QString& page) const
{
    const QJsonObject node = document.value(page).toObject();
    return QRectF(0, 0, number(node, QLatin1StringView("width"), 0), number(node, QLatin1StringView("height"), 0));
}

void CanvasView::fit()
{
    EditorModel* model = m_model.data();
    if (!model)
        return;
    // An image camera that takes the request replaces the page fit altogether.
    if (followImageCamera(true)) {
        beginNavigation();
        scheduleFrame();
        return;
    }
    if (model->documentViewMode() != DocumentViewMode::canvas) {
        fitAllPages();
        return;
    }
    // Too small to fit into (not laid out yet): the fit is made once the size comes.
    if (width() <= 50 || height() <= 50) {
        m_pendingFit = PendingFit::page;
        return;
    }
    m_pendingFit = PendingFit::none;
    // The model's present zoom counts as seen, so the next synchronise() does not pull the camera
    // back to it; the settle timer later writes the fitted zoom to the model.
    m_publishedZoom = model->zoom();
    const QJsonObject page = model->document().value(model->pageID()).toObject();
    // At least 1, so that a page of zero size does not divide by zero below.
    const double w = std::max(number(page, QLatin1StringView("width"), kPageWidth), 1.0);
    const double h = std::max(number(page, QLatin1StringView("height"), kPageHeight), 1.0);
    // The tighter side decides, with 2.0 as the upper limit so small pages are not blown up. For a
    // view of 1000 by 900 and a page of 594 by 840, 750 / 840 = 0.893 beats 900 / 594 = 1.515; the
    // page is then 750 pixels high, with 55 above it and 95 below.
    const double z = std::clamp(std::min((height() - 150) / h, (width() - 100) / w), kMinZoom, 2.0);
    m_zoom = z;
    m_origin = QPointF((width() - w * z) * 0.5, (height() - h * z - 60) * 0.5 + 10);
    beginNavigation();
    scheduleFrame();
}

void CanvasView::fitAllPages()
{
    EditorModel* model = m_model.data();
    if (!model)
        return;
    const QHash<QString, QRectF> pages = model->canvasPages();
    if (pages.isEmpty())
        return;
    // As in fit(), a view not laid out yet only notes the wish, and resizeEvent carries it out.
    if (width() <= 50 || height() <= 50) {
        m_pendingFit = PendingFit::all;
        return;
    }
    m_pendingFit = PendingFit::none;
    QRectF all;
    for (const QRectF& page : pages)
        all = all.isNull() ? page : all.united(page);
    const double zx = (width() - 100) / std::max(all.width(), 1.0);
    const double zy = all.height() >= 1 ? (height() - 160) / all.height() : height() - 160;
    const double z = std::clamp(std::min(zx, zy), kMinZoom, 2.0);
    m_zoom = z;
    const QPointF c = pages.value(model->pageID()).topLeft();
    // The union of the pages is centred, but m_origin is the current page's corner, so that page's
    // offset in the union is added. With a union 1288 wide, the current page 694 from its left,
    // zoom 0.5 and a view 1000 wide, x is 347 + 178 = 525.
    m_origin = QPointF((c.x() - all.left()) * z + (width() - all.width() * z) * 0.5,
                       (c.y() - all.top()) * z + (height() - all.height() * z) * 0.5 - 24);
    m_publishedZoom = model->zoom();
    // This can run inside synchronise() or a resize, so the model is told a turn later. The queued
    // call gives up if the model, the camera's zoom or the model's zoom has changed by then, so it
    // cannot overwrite a newer value.
    if (model->zoom() != z) {
        const double before = model->zoom();
        QPointer<EditorModel> same(model);
        QMetaObject::invokeMethod(
            this,
            [this, same, z, before] {
                if (same && same == m_model && m_zoom == z && same->zoom() == before)
                    publishZoom();
            },
            Qt::QueuedConnection);
    }
    beginNavigation();
    scheduleFrame();
}

void CanvasView::fitSelection()
{
    EditorModel* model = m_model.data();
    if (!model)
        return;
    if (followImageCamera(true)) {
        beginNavigation();
        scheduleFrame();
        return;
    }
    if (const std::optional<QRectF> bounds = model->zoomSelectionBounds())
        fitCanvasRect(*bounds, 80);
    else
        fit();
}

void CanvasView::fitCanvasRect(const QRectF& rect, double padding)
{
    // A null or infinite rectangle leaves the camera as it is.
    if (rect.isNull() || !std::isfinite(rect.width()) || !std::isfinite(rect.height()))
        return;
    // The padding is the total for both sides: 80 leaves 40 pixels on each side of the dimension
    // that limits the zoom. The inner max calls keep very small views and rectangles from giving a
    // zero or negative zoom.
    const double zx = std::max(width() - padding, 1.0) / std::max(rect.width(), 1.0);
    const double zy = rect.height() >= 1 ? std::max(height() - padding, 1.0) / rect.height()
                                         : std::max(height() - padding, 1.0);
    const double z = std::clamp(std::min(zx, zy), kMinZoom, kMaxZoom);
    m_zoom = z;
    m_origin = QRectF(this->rect()).center() - z * rect.center();
    publishZoom();
    beginNavigation();
    scheduleFrame();
}

bool CanvasView::beginMousePan(QPointF point, Qt::MouseButton button, Qt::MouseButtons held)
{
    // Any press that gets here ends following a collaborator, even one that starts no pan.
    if (m_model)
        m_model->stopFollowing();
    if (button != Qt::MiddleButton && button != Qt::BackButton && button != Qt::ForwardButton)
        return false;
    // A primary-button gesture in progress keeps the pointer.
    if (m_drag || m_drawing || m_pageDrag || held.testFlag(Qt::LeftButton))
        return false;
    setFocus(Qt::MouseFocusReason);
    m_panMouseButton = button;
    // Keeps the origin as it was at the press, since updateMousePan works out the camera from
    // there.
    m_drag = Drag{CanvasDragKind::pan, point, m_origin};
    setCursor(Qt::ClosedHandCursor);
    return true;
}

bool CanvasView::updateMousePan(QPointF point)
{
    if (!m_drag || m_drag->type != CanvasDragKind::pan)
        return false;
    // Worked out from the press each time rather than added up from move to move, so skipped or
    // merged move events leave no error.
    m_origin = m_drag->origin + (point - m_drag->start);
    beginNavigation();
    scheduleFrame();
    return true;
}

void CanvasView::endMousePan(QPointF point)
{
    // Applies the release position before the drag is dropped, in case no move event came for it.
    updateMousePan(point);
    m_drag.reset();
    m_panMouseButton.reset();
    unsetCursor();
    scheduleFrame();
}

void CanvasView::cancelTemporaryNavigation()
{
    m_zoomKeyCode.reset();
    m_spaceDown = false;
    m_commandDown = false;
    m_zoomDrag.reset();
    scheduleFrame();
}

void CanvasView::finishZoomGesture(QPointF point)
{
    if (!m_zoomDrag)
        return;
    // Copied and cleared before the camera moves, so the zoom gesture is over by the time the new
    // zoom is published.
    const ZoomDrag drag = *m_zoomDrag;
    m_zoomDrag.reset();
    if (drag.out) {
        setZoom(m_zoom * 0.5, drag.start);
    } else {
        // A rectangle of more than 3 pixels each way is zoomed into; anything smaller counts as a
        // click and doubles the zoom at the press point. Pixels become page units through the
        // camera: left 300 with the origin at 100 and zoom 2 is page x 100.
        const QRectF r = QRectF(drag.start, point).normalized();
        if (r.width() > 3 && r.height() > 3)
            fitCanvasRect(QRectF((r.left() - m_origin.x()) / m_zoom, (r.top() - m_origin.y()) / m_zoom,
                                 r.width() / m_zoom, r.height() / m_zoom),
                          0);
        else
            setZoom(m_zoom * 2, drag.start);
    }
    publishZoom();
    scheduleFrame();
}

std::optional<QString> CanvasView::pageAt(QPointF point, bool titleOnly)
{
    EditorModel* model = m_model.data();
    if (!model)
        return std::nullopt;
    const QHash<QString, QRectF> pages = model->canvasPages();
    const auto current = pages.constFind(model->pageID());
    // Page places on screen are worked out relative to the current page, as m_origin is its
    // corner. Without a place for that page nothing can be hit.
    if (current == pages.constEnd())
        return std::nullopt;
    const QList<LayerItem>& records = model->pages();
    // Goes through the pages from last to first, so that of two overlapping pages the later one is
    // hit.
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        const auto page = pages.constFind(it->id);
        if (page == pages.constEnd())
            continue;
        const QRectF shown(m_origin + m_zoom * (page->topLeft() - current->topLeft()), page->size() * m_zoom);
        // The title band is measured in screen pixels at any zoom, from 28 to 2 pixels above the
        // page. It is at least 80 wide, so a page shrunk to a few pixels can still be grabbed by
        // it.
        const QRectF title(shown.left(), shown.top() - 28, std::max(shown.width(), 80.0), 26);
        if (title.contains(point) || (!titleOnly && shown.contains(point)))
            return it->id;
    }
    return std::nullopt;
}

std::optional<QString> CanvasView::selectedNodeID() const
{
    EditorModel* model = m_model.data();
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
    // A node whose parent frame is also in the set is not counted. A frame selected along with two
    // of its children gives the frame's id, while two separate layers give none.
    for (const QString& id : ids) {
        const QString parent =
            m_visibleSnapshot.value(id).toObject().value(QLatin1StringView("parentFrame")).toString();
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
        out.append(m_origin + p * m_zoom);
    return out;
}

QPointF CanvasView::rotateHandle(const QJsonObject& node) const
{
    const QList<QPointF> c = corners(node);
    const QPointF m = (c.at(0) + c.at(1)) / 2;
    const double angle = number(node, QLatin1StringView("rotation"), 0) * M_PI / 180;
    // The handle lies 24 screen pixels out from the middle of the top edge, along the node's own
    // upward direction, whatever the zoom. At rotation 0 it is straight above the edge; at 90 it
    // is 24 pixels to the right.
    return QPointF(m.x() + 24 * std::sin(angle), m.y() - 24 * std::cos(angle));
}

void CanvasView::cancelDrawing()
{
    m_drawing.reset();
    scheduleFrame();
}

void CanvasView::wheelEvent(QWheelEvent* event)
{
    if (m_model)
        m_model->stopFollowing();
    // Trackpads give pixel deltas; wheels give lines (angle eighths of a degree, 120 a
    // notch), which pan ten times as far per unit.
    const bool precise = !event->pixelDelta().isNull();
    // One notch of 120 at three scroll lines gives a delta of 3, which the factor below turns into
    // a 30 pixel pan.
    const QPointF delta = precise ? QPointF(event->pixelDelta())
                                  : QPointF(event->angleDelta()) / 120.0 * QApplication::wheelScrollLines();
    const CanvasModifiers held = CanvasModifiers::of(event->modifiers());
    if (held.command || held.control) {
        // The exponential makes opposite steps cancel out: a delta of 3 gives about 1.046 and -3
        // about 0.956, whose product is 1. The zoom is anchored at the pointer.
        setZoom(m_zoom * std::exp(delta.y() * 0.015), event->position());
    } else {
        const double factor = precise ? 1 : 10;
        m_origin += delta * factor;
        beginNavigation();
        scheduleFrame();
    }
    event->accept();
}

bool CanvasView::event(QEvent* event)
{
    if (event->type() == QEvent::Leave && m_rasterLayer)
        m_rasterLayer->hideLoupe();
    // While text is being edited the text editor is offered these events ahead of the canvas's own
    // handlers, and those it does not take go on to them.
    if (m_textEditor && m_textEditor->active()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // Primary presses inside the host go to the text; the edge band and the rest
            // of the canvas are the canvas's, which finishes editing.
            m_pressEdited = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !m_spaceDown
                            && !m_zoomKeyCode && m_textEditor->deliver(event);
            if (m_pressEdited)
                return true;
            break;
        case QEvent::MouseButtonDblClick:
            // The second press of the double click that started editing is the canvas's.
            if (!m_pressEdited || !m_textEditor->deliver(event))
                event->accept();
            return true;
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            // A pan with another button keeps its moves and release, even over the text.
            if (!m_panMouseButton && m_textEditor->deliver(event))
                return true;
            break;
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        case QEvent::InputMethod:
        case QEvent::InputMethodQuery:
            // ShortcutOverride is offered here as well, so that the editor can claim a key before
            // a menu shortcut takes it.
            if (m_textEditor->deliver(event))
                return true;
            break;
        case QEvent::FocusIn:
        // The editor hears of focus changes, but the event also goes on to QWidget, which has its
        // own focus work to do.
        case QEvent::FocusOut: m_textEditor->deliver(event); break;
        default: break;
        }
    }
    // Children hear of their window's deactivation through this event.
    if (event->type() == QEvent::WindowDeactivate)
        resignActive();
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            if (m_model)
                m_model->stopFollowing();
            // The gesture reports a relative change: 0.1 multiplies the zoom by 1.1, about the
            // place of the gesture.
            setZoom(m_zoom * (1 + gesture->value()), gesture->position());
            return true;
        }
    }
    return QWidget::event(event);
}

void CanvasView::mousePressEvent(QMouseEvent* event)
{
    // The painting surface is asked first, then panning, then the ordinary tools. Moves and
    // releases ask in the same order, so a gesture stays with the one that took its press.
    if (event->button() == Qt::LeftButton
        && deliverRaster(QEvent::MouseButtonPress,
                         rasterPointer(event->position(), event->modifiers(), event->timestamp()))) {
        event->accept();
        return;
    }
    // The button just pressed is taken out of the set, so beginMousePan sees only those held
    // before it and can refuse to pan during a primary-button gesture.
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
    if (event->buttons().testFlag(Qt::LeftButton)
        && deliverRaster(QEvent::MouseMove, rasterPointer(event->position(), event->modifiers(), event->timestamp()))) {
        event->accept();
        return;
    }
    if (m_panMouseButton && event->buttons().testFlag(*m_panMouseButton) && updateMousePan(event->position())) {
        event->accept();
        return;
    }
    // With the pan button still held, primary-button moves are not passed to the tools.
    if (!m_panMouseButton && event->buttons().testFlag(Qt::LeftButton)) {
        pointerDragged(event->position(), CanvasModifiers::of(event->modifiers()));
        event->accept();
        return;
    }
    if (event->buttons() == Qt::NoButton) {
        // Hover: the cursor tells what a press would do; collaborators see the pointer.
        m_drawingReleasePoint.reset();
        m_brushPoint = event->position();
        m_lastPointer = event->position();
        updateBrushCursor();
        m_optionDown = CanvasModifiers::of(event->modifiers()).option;
        // The pen's rubber band follows the pointer.
        if (m_model
            && m_vectorSession.hover(pagePoint(event->position()), m_zoom, CanvasModifiers::of(event->modifiers())))
            scheduleFrame();
        // Over a painting the surface decides the cursor and shows the brush outline.
        if (rasterInput())
            paintCursor(event->position(), event->modifiers());
        else
            applyCursor(event->position());
        update();
        // Sent in page units, so that it does not depend on this view's zoom or scroll position.
        // In the isolated image view nothing is sent.
        if (m_model && !m_model->imageOnly())
            m_model->sendPresence(pagePoint(event->position()));
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void CanvasView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton
        && deliverRaster(QEvent::MouseButtonRelease,
                         rasterPointer(event->position(), event->modifiers(), event->timestamp()))) {
        event->accept();
        return;
    }
    if (m_panMouseButton && event->button() == *m_panMouseButton) {
        endMousePan(event->position());
        event->accept();
        return;
    }
    if (!m_panMouseButton && event->button() == Qt::LeftButton) {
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
    if (size == m_previousSize)
        return;
    const QSize old = m_previousSize;
    m_previousSize = size;
    // The first real size, or a fit that had to wait for one, sets up the camera instead of
    // shifting it. Without a waiting page fit, all pages are shown.
    if ((old.width() == 0 && old.height() == 0) || m_pendingFit != PendingFit::none) {
        if (m_pendingFit == PendingFit::page)
            fit();
        else
            fitAllPages();
        return;
    }
    // Moves the origin by half the growth, so the artwork at the centre stays there: a view 200
    // pixels wider shifts it by 100.
    m_origin += QPointF((size.width() - old.width()) * 0.5, (size.height() - old.height()) * 0.5);
    scheduleFrame();
}

void CanvasView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The background colour is derived from the palette in presentViewport(), so a new frame is
    // needed to pick it up.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        scheduleFrame();
}

void CanvasView::resignActive()
{
    // Once the window is inactive, button and key releases may go elsewhere. Gestures and held-key
    // flags are dropped together here, as one left set would act on the next pointer move.
    m_vectorSession.suspend();
    cancelDrawing();
    m_drag.reset();
    m_pageDrag.reset();
    m_marquee.reset();
    if (m_model)
        m_model->cancelInteraction();
    cancelTemporaryNavigation();
    m_panMouseButton.reset();
    m_optionDown = false;
}

// Render pump ----------------------------------------------------------------------------

void CanvasView::scheduleFrame()
{
    // The mark is set even when the timer already runs, so requests within one interval share a
    // frame. The wait is one screen refresh: 17 ms at 60 Hz, 7 ms at 144 Hz. A missing screen or a
    // zero rate counts as 60 Hz.
    m_viewportDirty = true;
    if (m_frameTimer.isActive())
        return;
    const double rate = screen() ? screen()->refreshRate() : 60;
    m_frameTimer.start(std::max(1, int(std::lround(1000.0 / (rate > 0 ? rate : 60)))));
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
    // While the flag is set, camera moves stretch the existing picture; each call pushes the end
    // of navigation back by a full settle interval.
    m_navigating = true;
    m_settling.start();
}

void CanvasView::requestRender()
{
    EditorModel* model = m_model.data();
    if (!model || model->imageOnly())
        return;
    sampleRemote();
    // Live previews go through the interactive path.
    if (livePreview()) {
        m_previewDirty = true;
        scheduleFrame();
        return;
    }
    // A revision that changed nothing on the current page keeps its picture.
    if (m_renderedRevision >= 0 && m_renderedRevision != model->revision() && m_renderedPage == model->pageID()) {
        const std::optional<QSet<QString>> touched =
            WorkspaceProjection::picturePages(m_pumpChanges, m_visibleSnapshot, model->renderDocument());
        // Without an answer the page is drawn again to be sure. If the answer leaves the current
        // page out, the picture is kept and only the revision moves on; the snapshot is still
        // renewed, because the overlays read it.
        if (touched && !touched->contains(model->pageID())) {
            m_renderedRevision = model->revision();
            m_visibleSnapshot = displayDocument();
        }
    }
    if (m_renderedRevision == model->revision())
        m_pumpChanges = NodeChanges::none();
    const QJsonObject preview{{QStringLiteral("local"), tableOf(model->previewValues())},
                              {QStringLiteral("remote"), tableOf(m_displayedRemote)}};
    // The picture depends on the revision, the original-or-edited view, the page and the preview
    // values. The scale is tested apart from these, as it alone may wait until the camera rests.
    const bool unchanged = m_renderedRevision == model->revision() && m_renderedOriginal == model->previewOriginal()
                           && m_renderedPage == model->pageID() && m_renderedPreview == preview;
    if (!unchanged) {
        m_visibleSnapshot = displayDocument();
        m_renderRegion = pageRect(m_visibleSnapshot, model->pageID());
    }
    double scale = CanvasRenderQuality::scale(m_renderRegion, m_zoom, backingScale());
    // With the same content, a camera move just stretches the picture, and once at rest a scale
    // within 0.001 of the drawn one is good enough.
    if (unchanged && (m_navigating || std::abs(scale - m_renderedScale) <= 0.001))
        return;
    if (m_renderedPage != model->pageID()) {
        // The old page's picture must not stand in for the new page. A new epoch also stops its
        // late results from showing.
        m_interaction->setVisible(false);
        ++m_interactionEpoch;
        m_wasInteracting = false;
    }
    if (unchanged)
        m_visibleSnapshot = displayDocument();
    m_renderedRevision = model->revision();
    m_pumpChanges = NodeChanges::none();
    m_renderedOriginal = model->previewOriginal();
    m_renderedPage = model->pageID();
    m_renderedPreview = preview;
    // The scale only falls while navigating; the settle step renders at full quality.
    if (m_navigating && m_renderedScale > 0)
        scale = std::min(scale, m_renderedScale);
    m_renderedScale = scale;
    // Each still submission outdates the ones before it, so a slow earlier render cannot replace a
    // newer picture.
    const int generation = ++m_generation;
    const int epoch = m_interactionEpoch;
    const QString page = model->pageID();
    // A page with a parent page or page numbers is drawn whole from its prepared copy: the
    // copies of the parent's layers change with no change of their own.
    const QJsonObject drawn = PageParents::prepared(m_visibleSnapshot, page);
    // prepared() returned a copy of its own, so the page has a parent or page numbers and the list
    // of changed ids below would miss some of its layers.
    const bool prepared = !sharesData(drawn, m_visibleSnapshot);
    InteractionFrame frame{drawn, page, scale, model->previewOriginal(), {}, m_renderRegion, {}, {}};
    if (!prepared && !m_submitChanges.everything && !m_submittedDocument.isEmpty()) {
        // Sends the previous document and the ids changed since, in place of a full redraw. The
        // text now being edited and the one edited at the last submission are added by hand:
        // displayDocument hides them without any model change, so no list of changes contains
        // them.
        frame.changedFrom = m_submittedDocument;
        frame.changed = m_submitChanges.ids;
        for (const std::optional<QString>& editing : {m_submittedEditing, model->editingTextID()})
            if (editing)
                frame.changed.insert(*editing);
    }
    m_submittedDocument = m_visibleSnapshot;
    m_submitChanges = NodeChanges::none();
    m_submittedEditing = model->editingTextID();
    QPointer<CanvasView> self(this);
    QPointer<EditorModel> bound(model);
    // Passed along as the test of whether the frame is still wanted. It holds QPointers, as the
    // view or the model may be deleted while the render is under way.
    const auto current = [self, bound, generation, epoch, page] {
        return self && bound && self->m_model == bound && self->m_generation == generation
               && self->m_interactionEpoch == epoch && bound->pageID() == page && !self->livePreview();
    };
    ++m_stillSubmitted;
    m_interaction->submit(std::move(frame), current, [self, generation, epoch, page, drawn](double milliseconds) {
        if (!self || !self->m_model || self->m_model->pageID() != page || self->m_generation != generation
            || self->m_interactionEpoch != epoch)
            return;
        if (milliseconds >= 0) {
            ++self->m_stillShown;
            self->m_interaction->setVisible(true);
            if (self->m_rasterLayer)
                self->m_rasterLayer->didPresent(drawn, page);
            self->scheduleFrame();
            Q_EMIT self->stillFrameShown();
        } else {
            ++self->m_stillFailed;
            // A negative time means no picture was made. Scale 0 differs from any wanted scale, so
            // the next requestRender at rest tries again instead of taking the page as drawn.
            self->m_renderedScale = 0;
        }
    });
}

std::optional<InteractionFrame> CanvasView::interactionFrame(const QJsonObject& document)
{
    EditorModel* model = m_model.data();
    if (!model)
        return std::nullopt;
    m_renderRegion = pageRect(document, model->pageID());
    const double scale = CanvasRenderQuality::scale(m_renderRegion, m_zoom, backingScale());
    // Starts from the collaborators' values and lays the local ones over them, the same precedence
    // as in displayDocument.
    NodeValues values = m_displayedRemote;
    const NodeValues& local = model->previewValues();
    for (auto it = local.constBegin(); it != local.constEnd(); ++it)
        values[it.key()] = merged(values.value(it.key()), it.value());
    // Nodes whose preview touches nothing but these keys are put in `base` in their stored form.
    // One key outside the set, such as a colour, keeps the node out.
    static const QSet<QString> geometry{QStringLiteral("x"),      QStringLiteral("y"),        QStringLiteral("width"),
                                        QStringLiteral("height"), QStringLiteral("rotation"), QStringLiteral("size"),
                                        QStringLiteral("spacing")};
    QJsonObject base;
    const QJsonObject& render = model->renderDocument();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        // Needed because all_of is true for an empty list, which would count a node without
        // preview values as a geometry change.
        if (it.value().isEmpty())
            continue;
        const QStringList keys = it.value().keys();
        if (!std::all_of(keys.begin(), keys.end(), [](const QString& key) { return geometry.contains(key); }))
            continue;
        const auto found = render.constFind(it.key());
        if (found != render.constEnd())
            base.insert(it.key(), found.value());
    }
    return InteractionFrame{PageParents::prepared(document, model->pageID()),
                            model->pageID(),
                            scale,
                            model->previewOriginal(),
                            base,
                            m_renderRegion,
                            {},
                            {}};
}

void CanvasView::updateInteraction()
{
    EditorModel* model = m_model.data();
    if (!model) {
        requestRender();
        return;
    }
    m_visibleSnapshot = displayDocument();
    const bool interacting = livePreview();
    if (interacting) {
        // The first frame of an interaction opens a new epoch, so a still render submitted before
        // it can no longer appear over the live preview.
        if (!m_wasInteracting) {
            m_wasInteracting = true;
            ++m_interactionEpoch;
        }
        std::optional<InteractionFrame> frame = interactionFrame(m_visibleSnapshot);
        if (!frame)
            return;
        const int epoch = m_interactionEpoch;
        const QString page = model->pageID();
        QPointer<CanvasView> self(this);
        QPointer<EditorModel> bound(model);
        // Tests the epoch but no generation, so successive frames of one interaction do not rule
        // each other out and the picture keeps up during a long drag.
        const auto current = [self, bound, epoch, page] {
            return self && bound && self->m_model == bound && self->m_interactionEpoch == epoch
                   && bound->pageID() == page && self->livePreview();
        };
        // Taken before std::move gives the frame away; the callback needs the document to tell the
        // raster layer what is on show.
        const QJsonObject shown = frame->document;
        m_interaction->submit(std::move(*frame), current, [self, epoch, page, shown](double milliseconds) {
            if (!self || !self->m_model || milliseconds < 0 || self->m_interactionEpoch != epoch
                || self->m_model->pageID() != page)
                return;
            self->m_interactiveFrameMilliseconds = milliseconds;
            self->m_interaction->setVisible(true);
            if (self->m_rasterLayer)
                self->m_rasterLayer->didPresent(shown, page);
        });
    } else if (m_wasInteracting) {
        // The interaction is over. The new epoch stops late preview frames, and -1 forces a still
        // render even if the revision is the same as before, as after a cancelled drag.
        m_wasInteracting = false;
        ++m_interactionEpoch;
        m_renderedRevision = -1;
        requestRender();
    }
}

void CanvasView::presentViewport()
{
    EditorModel* model = m_model.data();
    if (!m_viewportDirty || !model) {
        m_frameTimer.stop();
        return;
    }
    // Mark and timer are cleared before the work, so that a scheduleFrame() call from any step
    // below starts the timer again for the next frame.
    m_viewportDirty = false;
    m_frameTimer.stop();
    QPointF origin = m_origin;
    double zoom = m_zoom;
    // Works on copies of the camera, which are taken over only when the followed camera asks for a
    // change.
    if (model->followCamera(size(), origin, zoom)) {
        m_origin = origin;
        m_zoom = zoom;
        beginNavigation();
        scheduleFrame();
    }
    if (followImageCamera(false)) {
        beginNavigation();
        scheduleFrame();
    }
    // Collaborators' values are sampled before the re-layout, which uses them. Both may set
    // m_previewDirty, so both have to run ahead of the test further down.
    sampleRemote();
    updateResponsive(*model);
    m_background = palette().color(QPalette::Window).lightness() < 128 ? QColor(0x23, 0x27, 0x25)
                                                                       : QColor(0xE9, 0xEC, 0xE7);
    // Moves and scales the picture already rendered; nothing is rendered here, which keeps panning
    // cheap.
    m_interaction->place(pageOrigin(), m_zoom);
    syncTextEditor();
    // Followers and the prompt see the page area this canvas shows.
    model->setAIViewport(EditorModel::AIViewport{
        model->pageID(), QRectF(-pageOrigin() / m_zoom, QSizeF(width() / m_zoom, height() / m_zoom))});
    if (m_promptHalo.update(*model, m_origin, m_zoom, m_pageDrag))
        scheduleFrame(); // the halo breathes

    PasteboardLayers::Frame frame;
    const QJsonObject stored = model->renderDocument();
    QJsonObject drawnBefore;
    frame.document = drawnPages(stored, &drawnBefore);
    frame.revision = model->revision();
    // Hands the gathered changes over and leaves none behind, so each change reaches the
    // pasteboard once.
    frame.changes = std::exchange(m_tileChanges, NodeChanges::none());
    // A parent page's change shows on every page drawn over it.
    if (!sharesData(frame.document, stored))
        frame.changes = PageParents::drawnChanges(frame.changes, drawnBefore, frame.document);
    frame.positions = model->canvasPages();
    frame.active = model->pageID();
    frame.origin = m_origin;
    frame.zoom = m_zoom;
    frame.viewport = QRectF(rect());
    // During a marquee the pages it would select are shown as selected, before the model's own
    // selection changes.
    frame.selected = m_marquee
                         ? m_marquee->pageSelection(model->visibleDocument(), frame.positions, model->pageID(), m_zoom)
                         : model->selectedPageID();
    frame.preview = m_pageDrag;
    frame.original = model->previewOriginal();
    frame.navigating = m_navigating;
    // No guides while the interface is hidden or a raster image is being painted.
    frame.guideSession = model->interfaceHidden() || model->pixelEditor() ? nullptr : &model->session();
    m_pasteboard->update(frame);
    m_artboard.update(*model, m_pageDrag, m_origin, m_zoom, QRectF(rect()), !m_marquee);

    // Comes after the re-layout and the pasteboard update, because the snapshot taken in
    // updateInteraction() is built from what the pasteboard draws.
    if (m_previewDirty) {
        m_previewDirty = false;
        updateInteraction();
    }
    if (m_rasterLayer)
        m_rasterLayer->update(model, pageOrigin(), m_zoom);
    // Follows updateInteraction(), so the outlines are drawn from the same fresh snapshot as the
    // picture.
    updateOverlay();
    update();
    presentAttachments(*model, frame.positions);
}

void CanvasView::presentAttachments(EditorModel& model, QHash<QString, QRectF> pages)
{
    if (m_attachments.empty())
        return;
    // `pages` is a copy, so the dragged page can be shifted for the attachments while the model
    // keeps its stored place.
    if (m_pageDrag && !m_pageDrag->duplicate && !m_pageDrag->handle)
        if (auto dragged = pages.find(m_pageDrag->id); dragged != pages.end())
            dragged->translate(m_pageDrag->delta);
    // Building the displayed document costs time, so it is done only if at least one attachment
    // asks for it, and then once for all.
    const bool wanted = std::any_of(m_attachments.cbegin(), m_attachments.cend(),
                                    [&](const auto& attachment) { return attachment->wantsDocument(model); });
    const QJsonObject document = wanted ? displayDocument() : QJsonObject();
    const CanvasPresentation presented{model, document, pages, pageOrigin(), m_zoom};
    for (const std::unique_ptr<CanvasAttachment>& attachment : m_attachments)
        attachment->present(presented);
}

void CanvasView::updateResponsive(EditorModel& model)
{
    ResponsivePreview& responsive = m_pasteboard->responsive();
    // Both are read before update(), to tell afterwards whether the current page has just entered
    // or left the re-layout.
    const int serial = responsive.serial();
    const bool held = responsive.pages().contains(model.pageID());
    std::optional<PageResizing> drag;
    if (m_pageDrag)
        drag = PageResizing{m_pageDrag->id, m_pageDrag->resized};
    responsive.update(model, m_displayedRemote, drag);
    // The current page is drawn again when the re-layout reaches it or leaves it.
    if (responsive.serial() != serial && (held || responsive.pages().contains(model.pageID())))
        m_previewDirty = true;
}

// Overlays -------------------------------------------------------------------------------

void CanvasView::updateOverlay()
{
    EditorModel* model = m_model.data();
    if (!model)
        return;
    // Uses pageOrigin() rather than m_origin, so the overlays travel with a page that is being
    // dragged.
    const auto toView = [this](const QPolygonF& polygon) {
        QPolygonF out;
        for (const QPointF& p : polygon)
            out << pageOrigin() + p * m_zoom;
        return out;
    };
    const auto outline = [&](const QString& id) {
        QPainterPath path;
        // Read from the snapshot, so an outline follows live previews. A missing or deleted node
        // gives an empty path, which also clears a box drawn for it earlier.
        const QJsonObject node = m_visibleSnapshot.value(id).toObject();
        if (node.isEmpty() || flag(node, QLatin1StringView("deleted")))
            return path;
        const QPolygonF polygon = toView(pageCorners(node));
        path.addPolygon(polygon);
        path.closeSubpath();
        return path;
    };

    updateBrushCursor();
    updateEditingOverlays();
    m_dragGrid.update(&m_overlay, size(), m_drawing, model->placement().get(), pageOrigin(), m_zoom);
    // Qt has no accent role: the palette's highlight is the platform's accent.
    m_vectorOverlay->update(m_vectorSession.parts(*model), m_vectorSession.highlighted(*model), m_vectorSession.marquee,
                            model->tool() == EditorTool::pen, pageOrigin(), m_zoom, m_vectorSession.continuation(),
                            m_vectorSession.closeTarget, palette().color(QPalette::Highlight),
                            m_vectorSession.brushColor(), m_vectorSession.clipOutline());
    updateHandleOverlays();

    OverlayLayer& peers = m_overlay.child(QStringLiteral("peers"));
    QStringList shown;
    for (const QJsonObject& record : m_displayedPeers) {
        // Collaborators on another page are left out of `shown`, the list that keepOnly receives
        // at the end.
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
        // A record may lack a position. Both coordinates have to be numbers, or the arrow is
        // hidden rather than drawn at (0, 0).
        const bool hasCursor = at.value(QLatin1StringView("x")).isDouble()
                               && at.value(QLatin1StringView("y")).isDouble();
        cursor.setVisible(hasCursor);
        if (hasCursor) {
            const QPointF p =
                pageOrigin()
                + QPointF(at.value(QLatin1StringView("x")).toDouble(), at.value(QLatin1StringView("y")).toDouble())
                      * m_zoom;
            // The arrow's offsets are in pixels and are added after the zoom, so it keeps its size
            // while its tip follows the page.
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
    // The fallback colour covers paints that come before the first presentViewport() has chosen a
    // background.
    painter.fillRect(rect(), m_background.isValid() ? m_background : QColor(0xE9, 0xEC, 0xE7));
    m_pasteboard->paintShadows(painter);
    m_artboard.paintPaper(painter);
    // Until the current page's own picture arrives, its tile shows the last one it had.
    const bool showsCurrent = m_interaction->isVisible() && m_model
                              && m_interaction->presentedPageID() == std::optional<QString>(m_model->pageID());
    // The current page's tile is skipped once its own picture is ready, as that picture is drawn
    // right after the tiles.
    m_pasteboard->paintTiles(painter, !showsCurrent, m_artboard.clip());
    if (m_interaction->isVisible()) {
        // The clip is set between save and restore, so it cuts the page picture but not the
        // editor, guides and overlays painted afterwards.
        painter.save();
        if (m_artboard.clip())
            painter.setClipRect(*m_artboard.clip());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(m_interaction->frame(), m_interaction->image());
        painter.restore();
    }
    // The painting covers its image node, under the canvas's own overlays.
    if (m_rasterLayer)
        m_rasterLayer->paint(painter);
    if (m_textEditor)
        m_textEditor->paint(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    m_pasteboard->paintGuides(painter);
    m_overlay.paint(painter);
    m_shapeDrop.layer().paint(painter);
    m_promptHalo.paint(painter, QDateTime::currentMSecsSinceEpoch());
    // The isolated image view covers the pages, titles and all.
    if (!m_model || !m_model->imageOnly())
        m_pasteboard->paintTitles(painter);
    m_artboard.paintHandles(painter);
}

QImage CanvasView::grabCanvas()
{
    // One image pixel for each logical pixel, whatever the screen's scale factor is.
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    render(&image);
    return image;
}

// Collaborators --------------------------------------------------------------------------

void CanvasView::sampleRemote()
{
    EditorModel* model = m_model.data();
    if (!model)
        return;
    // A clock that has been set replaces the monotonic one, which lets the easing run on given
    // times.
    const double now = m_motionClock ? m_motionClock() : monotonicSeconds();
    m_displayedPeers = m_remoteMotion.sample(model->peers(), model->renderDocument(), model->pageID(), now);
    if (m_remoteMotion.active())
        scheduleFrame(); // something is still easing toward its record
    // Only what a peer's role and a drag's keys allow reaches the shown document.
    NodeValues remote = EditorModel::peerPreviews(m_displayedPeers, model->pageID());
    // Collects the nodes that the shown collaborators are working on: the selection, the previewed
    // id and any ids listed as items.
    QSet<QString> claimed;
    for (const QJsonObject& record : m_displayedPeers) {
        claimed.insert(record.value(QLatin1StringView("selection")).toString());
        const QJsonValue previewValue = record.value(QLatin1StringView("preview"));
        if (!previewValue.isObject())
            continue;
        const QJsonObject preview = previewValue.toObject();
        claimed.insert(preview.value(QLatin1StringView("id")).toString());
        for (const QJsonValue& item : preview.value(QLatin1StringView("items")).toArray())
            claimed.insert(item.toObject().value(QLatin1StringView("id")).toString());
    }
    // The model's own remote values fill in just the unclaimed nodes. For a claimed one they would
    // overwrite the eased value, or bring back one that peerPreviews left out.
    for (auto it = model->remotePreviews().constBegin(); it != model->remotePreviews().constEnd(); ++it)
        if (!claimed.contains(it.key()))
            remote.insert(it.key(), it.value());
    // The same values as in the last frame need no new picture, so the live preview is not
    // rendered again for nothing.
    if (remote == m_displayedRemote)
        return;
    m_displayedRemote = std::move(remote);
    m_previewDirty = true;
}

// Keys -----------------------------------------------------------------------------------

bool CanvasView::handleGridKey(const QKeyEvent& event)
{
    EditorModel* model = m_model.data();
    // These keys act only during a drawing or while a placement is waiting; otherwise they keep
    // their ordinary meaning.
    if (!model || (!m_drawing && !model->placement()) || CanvasModifiers::of(event.modifiers()).commandGroup())
        return false;
    const CanvasKey key = CanvasKeys::key(event);
    if (key == CanvasKey::returnKey || key == CanvasKey::enter) {
        // With a drawing under way Return is not taken here and stays free for the handlers after
        // this one.
        if (m_drawing)
            return false;
        ImagePlacements::showPlacementSettings(*model);
    } else if (key == CanvasKey::escape) {
        cancelDrawing();
        model->setPlacement({});
    } else if (const std::optional<ArrowDirection> direction = CanvasKeys::direction(key)) {
        if (m_drawing) {
            m_drawing->adjustLayout(*direction);
        } else {
            // The grid is changed on a copy and set again, so the model learns of the change
            // through its setter.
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

bool CanvasView::pressPlacement(QPointF point)
{
    EditorModel* model = m_model.data();
    const std::optional<QString> page = model && model->placement() ? pageAt(point, false) : std::nullopt;
    if (!page)
        return false;
    if (*page != model->pageID()) {
        // synchronise() is called directly because m_origin still belongs to the old page. Left to
        // the queued turn, pagePoint() below would convert the press with the wrong corner.
        model->choosePage(*page, false);
        synchronise();
    }
    m_drawing = ImagePlacements::placementDraft(*model, pagePoint(point));
    scheduleFrame();
    return m_drawing.has_value();
}

void CanvasView::releasePlacement(const DrawingGesture& gesture)
{
    if (!m_model)
        return;
    // Caught here because an exception must not travel through Qt's event delivery; the user sees
    // its message instead.
    try {
        ImagePlacements::placeImages(*m_model, gesture, m_zoom);
    } catch (const BrevantError& error) {
        m_model->setErrorMessage(error.message());
    }
}

bool CanvasView::handleNavigationKey(const QKeyEvent& event)
{
    const CanvasKey key = CanvasKeys::key(event);
    // Escape during a temporary zoom ends the zoom alone and does not reach the handlers that
    // would clear the selection.
    if (key == CanvasKey::escape && m_zoomKeyCode) {
        cancelTemporaryNavigation();
        return true;
    }
    // A gesture in progress keeps its camera, so navigation keys are not taken until it ends.
    if (m_drag || m_drawing || m_pageDrag)
        return false;
    const CanvasModifiers held = CanvasModifiers::of(event.modifiers());
    m_commandDown = held.command;
    m_optionDown = held.option;
    const QString letters = CanvasKeys::letters(event);
    // Keeps the key code besides the letter, as the release is matched by code in keyUp().
    if (letters == u"z" && !held.control && !held.command) {
        m_zoomKeyCode = event.key();
        return true;
    }
    if (key == CanvasKey::space) {
        m_spaceDown = true;
        return true;
    }
    // Shift is not refused, since "+" and "_" need it on many keyboards. The space and z cases
    // come earlier, because they accept some of these modifiers.
    if (held.command || held.control || held.option)
        return false;
    EditorModel* model = m_model.data();
    const QString characters = CanvasKeys::characters(event);
    // Sent as the model's own zoom signal, which arrives back in zoomAction(), so keys and other
    // senders of it share one path.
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
        // The exact inverse of the step in, so one step each way returns to the same zoom, unless
        // a limit was reached in between.
        send(EditorModel::ZoomAction::Kind::scale, 1 / 1.2);
        return true;
    }
    if (held.shift && key == CanvasKey::zero) {
        send(EditorModel::ZoomAction::Kind::absolute, 1.0);
        return true;
    }
    return false;
}

// Handlers are tried in a fixed order and the first to take the key ends it: painting surface,
// modifier changes, following, grid, editing keys, navigation, then the tool and selection keys
// below. Moving one changes which meaning of Escape, Return or the arrows wins.
void CanvasView::keyPressEvent(QKeyEvent* event)
{
    EditorModel* model = m_model.data();
    const CanvasKey key = CanvasKeys::key(*event);
    const CanvasModifiers held = CanvasModifiers::of(event->modifiers());
    if (rasterInput()) {
        if (key == CanvasKey::modifier)
            m_rasterLayer->modifiers(event->modifiers());
        else if (m_rasterLayer->key(*event))
            return;
    }
    if (key == CanvasKey::modifier && (m_drag || m_drawing || m_pageDrag || m_vectorSession.moving)) {
        modifiersChanged(held);
        return;
    }
    // No return here: outside a gesture a modifier only refreshes the hover state and the event
    // goes on.
    if (key == CanvasKey::modifier && underMouse())
        modifiersChanged(held);
    if (model && key == CanvasKey::escape && model->followingID()) {
        model->stopFollowing();
        return;
    }
    if (handleGridKey(*event))
        return;
    if (key == CanvasKey::tab && !held.any()) {
        // A held Tab toggles once; its repeats are consumed without effect.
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
        if (!m_drawing)
            m_spaceDown = true;
        return;
    }
    if ((key == CanvasKey::returnKey || key == CanvasKey::enter) && !held.any()) {
        // With the pen, Return ends the path; otherwise it opens the selected object for editing,
        // provided no gesture is under way.
        if (!event->isAutoRepeat() && model->tool() == EditorTool::pen) {
            m_vectorSession.finishPen(*model);
        } else if (!event->isAutoRepeat() && !m_drag && !m_drawing && !m_marquee) {
            if (model->tool() == EditorTool::direct)
                m_vectorSession.reset();
            model->editSelectedObject();
        }
        // Called directly rather than queued, so that an editing session just opened has its text
        // editor in place at once.
        synchronise();
        scheduleFrame();
        return;
    }
    if (key == CanvasKey::escape) {
        // Escape undoes one thing at a time, the first that applies. Only when no operand, direct
        // selection, path, drawing, marquee or drag is left does it clear the selection and go
        // back to the select tool.
        if (model->editingOperand()) {
            model->cancelInteraction();
            model->setEditingOperand(std::nullopt);
        } else if (model->tool() == EditorTool::direct) {
            m_vectorSession.reset();
            model->setTool(EditorTool::select);
        } else if (m_vectorSession.draft || m_vectorSession.moving) {
            m_vectorSession.reset();
        } else if (m_drawing) {
            cancelDrawing();
        } else if (m_marquee) {
            m_marquee.reset();
        } else if (m_drag) {
            model->cancelInteraction();
            m_drag.reset();
        } else if (m_pageDrag) {
            endPageDrag(true);
        } else {
            model->cancelInteraction();
            model->select(IdSet{});
            model->setTool(EditorTool::select);
        }
        scheduleFrame();
        return;
    }
    if (CanvasKeys::direction(key) && m_vectorSession.adjustShape(key, *model)) {
        scheduleFrame();
        return;
    }
    // Selected anchors of direct selection take the keys before the selected layers.
    const bool anchors = model->tool() == EditorTool::direct && !model->vectorAnchors().isEmpty();
    if (key == CanvasKey::deleteKey || key == CanvasKey::forwardDelete) {
        // A selected page comes first, then the last anchor of a path being drawn, then selected
        // anchors, and last the selected layers, so an inner selection is not lost along with its
        // layer.
        if (model->selectedPageID())
            model->deletePage(*model->selectedPageID());
        else if (m_vectorSession.removeLastPenAnchor())
            scheduleFrame();
        else if (anchors)
            vectorEdit(*model, QStringLiteral("delete"));
        else
            model->deleteSelection();
        return;
    }
    const bool cropping = model->editingImageID().has_value();
    if (const std::optional<ArrowDirection> direction = CanvasKeys::direction(key);
        direction && (cropping || anchors || (!model->selectionIDs().isEmpty() && !model->selectedPageID()))) {
        // Shift makes the step ten times as long. As y grows downwards, Shift with Up gives (0,
        // -10).
        const double step = held.shift ? 10 : 1;
        const double dx = *direction == ArrowDirection::right ? step : *direction == ArrowDirection::left ? -step : 0;
        const double dy = *direction == ArrowDirection::down ? step : *direction == ArrowDirection::up ? -step : 0;
        // In crop mode the arrows move the picture or the frame, never the layer.
        if (cropping)
            nudgeImageCrop(*model, dx, dy);
        else if (anchors)
            nudgeVectorAnchor(*model, dx, dy);
        else
            model->nudgeSelection(dx, dy);
        return;
    }
    QWidget::keyPressEvent(event);
}

// Called from the key router and from keyReleaseEvent. The zoom key is recognised by the code
// stored at its press, so it ends even if a modifier has since changed the text the key gives.
void CanvasView::keyUp(const QKeyEvent& event)
{
    m_optionDown = CanvasModifiers::of(event.modifiers()).option;
    if (event.key() == Qt::Key_Space)
        m_spaceDown = false;
    else if (m_zoomKeyCode && *m_zoomKeyCode == event.key())
        m_zoomKeyCode.reset();
    scheduleFrame();
}

void CanvasView::keyReleaseEvent(QKeyEvent* event)
{
    if (rasterInput()) {
        if (CanvasKeys::key(*event) == CanvasKey::modifier)
            m_rasterLayer->modifiers(event->modifiers());
        else if (m_rasterLayer->keyRelease(*event))
            return;
    }
    if (CanvasKeys::key(*event) == CanvasKey::modifier
        && (m_drag || m_drawing || m_pageDrag || m_vectorSession.moving)) {
        modifiersChanged(CanvasModifiers::of(event->modifiers()));
        return;
    }
    if (CanvasKeys::key(*event) == CanvasKey::modifier && underMouse())
        modifiersChanged(CanvasModifiers::of(event->modifiers()));
    // Repeats of a held key and releases of other keys do not end a temporary navigation; they
    // only refresh the option state.
    if (event->isAutoRepeat()
        || (event->key() != Qt::Key_Space && (!m_zoomKeyCode || *m_zoomKeyCode != event->key()))) {
        m_optionDown = CanvasModifiers::of(event->modifiers()).option;
        QWidget::keyReleaseEvent(event);
        return;
    }
    keyUp(*event);
}

// A tablet pen draws with the pencil, each sample with its pressure and tilt. The event is
// accepted, so the mouse events Qt would make of it start no second gesture. Other tools,
// a read-only document and an open raster session (its surface takes the pen) get the mouse
// events instead.
void CanvasView::tabletEvent(QTabletEvent* event)
{
    EditorModel* model = m_model.data();
    if (rasterInput()) {
        // The pen paints with its pressure, tilt and wheel; hovering stays with the mouse events.
        const QEvent::Type type = event->type();
        // deliverRaster knows mouse event types only, so the pen's are translated.
        const QEvent::Type as = type == QEvent::TabletPress  ? QEvent::MouseButtonPress
                                : type == QEvent::TabletMove ? QEvent::MouseMove
                                                             : QEvent::MouseButtonRelease;
        // A move event names no button of its own, so the held buttons are read; on a release the
        // button has already left that set, so the event's own button is asked.
        const bool primary = type == QEvent::TabletMove ? event->buttons().testFlag(Qt::LeftButton)
                                                        : event->button() == Qt::LeftButton;
        if (primary && (type == QEvent::TabletPress || type == QEvent::TabletMove || type == QEvent::TabletRelease)) {
            RasterPointer pointer = rasterPointer(event->position(), event->modifiers(), event->timestamp());
            pointer.pen = true;
            pointer.pressure = event->pressure();
            pointer.xTilt = event->xTilt();
            pointer.yTilt = event->yTilt();
            pointer.rotation = event->rotation();
            pointer.tangentialPressure = event->tangentialPressure();
            if (deliverRaster(as, pointer)) {
                event->accept();
                return;
            }
        }
    }
    if (!model || model->tool() != EditorTool::pencil || model->readOnly() || model->pixelEditor()
        || !EditorServices::vectorBrushes()) {
        QWidget::tabletEvent(event);
        return;
    }
    const QEvent::Type type = event->type();
    if ((type == QEvent::TabletPress && event->button() != Qt::LeftButton)
        || (type != QEvent::TabletPress && !m_vectorSession.moving)) {
        // Hovering and the barrel buttons stay with the mouse events.
        QWidget::tabletEvent(event);
        return;
    }
    BrushSample sample;
    sample.point = pagePoint(event->position());
    sample.pressure = event->pressure();
    sample.tiltX = event->xTilt();
    sample.tiltY = event->yTilt();
    sample.rotation = event->rotation();
    const QPointingDevice* device = event->pointingDevice();
    // Tangential pressure runs from -1 to 1 and is mapped to 0 to 1, so a wheel at rest gives 0.5.
    // For a device without one the sample keeps its default, as a computed 0.5 would look like a
    // real reading.
    if (device && device->capabilities().testFlag(QInputDevice::Capability::TangentialPressure))
        sample.wheel = (std::clamp(event->tangentialPressure(), -1.0, 1.0) + 1) / 2;
    // Qt counts timestamps in milliseconds; brush samples take seconds.
    sample.time = double(event->timestamp()) / 1000;
    const CanvasModifiers held = CanvasModifiers::of(event->modifiers());
    if (type == QEvent::TabletPress)
        m_vectorSession.down(sample.point, *model, m_zoom, std::nullopt, held, 14, sample);
    else if (type == QEvent::TabletMove)
        m_vectorSession.move(sample.point, *model, m_zoom, held, sample);
    else if (type == QEvent::TabletRelease)
        m_vectorSession.up(*model);
    event->accept();
    scheduleFrame();
}

// The painting surface ---------------------------------------------------------------------

void CanvasView::setRasterLayerFactory(RasterLayerFactory factory)
{
    // The flag stands for a press the old layer took. Left set, it would send the rest of that
    // drag to a layer that did not see it begin.
    m_rasterGesture = false;
    m_rasterLayer = factory ? factory(*this) : nullptr;
}

bool CanvasView::followImageCamera(bool refit)
{
    EditorModel* model = m_model.data();
    if (!model)
        return false;
    const QSize image = m_rasterLayer ? m_rasterLayer->imageSize(*model) : QSize();
    // The image camera works on copies, which are taken over only when it reports a change.
    QPointF origin = m_origin;
    double zoom = m_zoom;
    if (!m_imageCamera.update(model->pixelEditor(), QSizeF(image), QRectF(rect()), origin, zoom, refit))
        return false;
    m_origin = origin;
    m_zoom = zoom;
    // Published at once, so that the next synchronise() does not take the model's older zoom for a
    // new one and undo this.
    publishZoom();
    return true;
}

bool CanvasView::rasterInput() const { return m_rasterLayer && m_model && m_model->pixelEditor(); }

RasterPointer CanvasView::rasterPointer(QPointF point, Qt::KeyboardModifiers modifiers, quint64 timestamp) const
{
    RasterPointer pointer;
    pointer.point = point;
    pointer.modifiers = modifiers;
    pointer.time = double(timestamp) / 1000;
    return pointer;
}

bool CanvasView::deliverRaster(QEvent::Type type, const RasterPointer& pointer)
{
    if (!rasterInput()) {
        // A session that closes in the middle of a stroke ends the gesture, so the rest of the
        // drag is not kept for a surface that is gone.
        m_rasterGesture = false;
        return false;
    }
    RasterCanvasLayer& layer = *m_rasterLayer;
    RasterInput answer = RasterInput::ignored;
    if (type == QEvent::MouseButtonPress) {
        // Over the surface, or an eyedropper pick made beside it.
        if (m_panMouseButton || !(layer.acceptsInput(pointer.point) || layer.sampling()))
            return false;
        answer = layer.press(pointer);
        // Binds the following moves and the release to the surface, even when the pointer leaves
        // it. After a press it did not take, the canvas handles the gesture.
        m_rasterGesture = answer == RasterInput::taken;
    } else if (m_rasterGesture) {
        // Release ends the gesture whatever the answer is. An answer of navigate ends it early;
        // since false is returned then, the caller goes on to its own handling.
        answer = type == QEvent::MouseMove ? layer.drag(pointer) : layer.release(pointer);
        if (type == QEvent::MouseButtonRelease)
            m_rasterGesture = false;
        else if (answer == RasterInput::navigate)
            m_rasterGesture = false;
    }
    return answer == RasterInput::taken;
}

CanvasCursor CanvasView::paintCursor(QPointF point, Qt::KeyboardModifiers modifiers)
{
    m_optionDown = CanvasModifiers::of(modifiers).option;
    // The canvas's cursor is the starting point, and the surface may replace it except while space
    // or the zoom key is held, when a press would move the camera.
    CanvasCursor chosen = cursorAt(point);
    if (m_rasterLayer && !m_spaceDown && !m_zoomKeyCode) {
        if (const std::optional<CanvasCursor> surface = m_rasterLayer->cursor(point, m_optionDown))
            chosen = *surface;
    }
    setCursor(chosen.native());
    if (m_rasterLayer) {
        // The brush outline goes with the brush cursor; any other kind passes no point, which
        // takes the outline away.
        m_rasterLayer->showBrush(chosen.kind == CanvasCursor::Kind::brush ? std::optional(point) : std::nullopt);
        if (chosen.kind != CanvasCursor::Kind::crosshair)
            m_rasterLayer->hideLoupe();
        else if (m_rasterLayer->sampling() || m_optionDown)
            m_rasterLayer->showLoupe(point);
    }
    return chosen;
}

void CanvasView::showControlCursor(const QCursor& cursor)
{
    // Without a brush point updateBrushCursor() has no place for the outline, so none is left
    // beside a control that shows its own cursor.
    m_brushPoint.reset();
    updateBrushCursor();
    if (m_rasterLayer) {
        m_rasterLayer->showBrush(std::nullopt);
        m_rasterLayer->hideLoupe();
    }
    setCursor(cursor);
    update();
}

void CanvasView::refreshHoverCursor()
{
    // No mouse event brings a position here, so it is read from the system pointer, and the
    // keyboard modifiers are asked from the application in the same way.
    const QPointF point = mapFromGlobal(QCursor::pos());
    if (!rect().contains(point.toPoint())) {
        if (m_rasterLayer)
            m_rasterLayer->hideLoupe();
        return;
    }
    if (rasterInput())
        paintCursor(point, QGuiApplication::keyboardModifiers());
    else
        applyCursor(point);
}

} // namespace brevant
