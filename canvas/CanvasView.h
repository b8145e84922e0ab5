#pragma once

#include "canvas/ArtboardOverlay.h"
#include "canvas/CanvasCursor.h"
#include "canvas/CanvasKeys.h"
#include "canvas/CornerDrag.h"
#include "canvas/CornerOverlay.h"
#include "canvas/GradientEditing.h"
#include "canvas/GradientOverlay.h"
#include "canvas/OverlayLayer.h"
#include "canvas/PageEdgeLayers.h"
#include "canvas/PasteboardLayers.h"
#include "canvas/PromptHalo.h"
#include "canvas/RemoteMotion.h"
#include "canvas/VectorOverlayLayers.h"
#include "canvas/VectorToolSession.h"
#include "canvas/WorkspaceProjection.h"
#include "model/EditorModel.h"
#include "model/MarqueeSelection.h"
#include "render/InteractionRenderer.h"
#include "vector/DesignGeometry.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QKeyEvent;
class QMenu;
class QMimeData;
class QMouseEvent;

namespace brevant {

class CanvasKeyRouter;
class InPlaceTextEditor;

// The canvas of one open document: shows the current page through its interaction
// renderer, draws the overlays above it, and turns wheel, pinch, button and key input
// into viewport changes and model calls. The camera is page-relative: page point q is
// shown at origin + q × zoom. Bound weakly to one model; without one it does nothing.
class CanvasView : public QWidget {
    Q_OBJECT

public:
    static constexpr double kMinZoom = 0.005;
    static constexpr double kMaxZoom = 256;
    // Navigation ends this long after the last zoom or scroll step.
    static constexpr int kSettleMilliseconds = 160;

    explicit CanvasView(QWidget* parent = nullptr);
    // With a composer of its own for the interaction renderer (tests, benchmarks), and
    // one for the other pages' tiles (else they render with page renderers of their own).
    CanvasView(InteractionRenderer::Composer composer, QWidget* parent = nullptr);
    CanvasView(InteractionRenderer::Composer composer, InteractionRenderer::Composer tiles, QWidget* parent = nullptr);
    ~CanvasView() override;

    EditorModel* model() const { return model_.data(); }
    void setModel(EditorModel* model);

    // Pulls the model's state into the view. Model changes call it once per event-loop
    // turn; callers that changed the model themselves may call it at once.
    void synchronise();
    // The node table the canvas shows: the render document with the collaborators' and
    // then the local preview values, the copies of a duplicating drag, and the text
    // being edited in place hidden.
    QJsonObject displayDocument();
    // The view position of the current page's corner: the camera origin, moved along
    // while the current page itself is being dragged.
    QPointF pageOrigin() const;

    // Viewport -------------------------------------------------------------------------
    QPointF origin() const { return origin_; }
    double zoom() const { return zoom_; }
    // Zooms about a view point, within kMinZoom…kMaxZoom; a non-finite zoom is ignored.
    void setZoom(double value, QPointF point);
    void fit();
    void fitAllPages();
    void fitSelection();
    void fitCanvasRect(const QRectF& rect, double padding);
    bool beginMousePan(QPointF point, Qt::MouseButton button, Qt::MouseButtons held = {});
    bool updateMousePan(QPointF point);
    void endMousePan(QPointF point);
    void cancelTemporaryNavigation();
    bool navigating() const { return navigating_; }

    // The zoom tool's press-and-drag (pointer gestures make and update it).
    struct ZoomDrag {
        QPointF start;
        QPointF current;
        bool out = false;
    };
    std::optional<ZoomDrag>& zoomDrag() { return zoomDrag_; }
    // A click zooms by two about the press (a half when zooming out); a drag over more
    // than 3 points fits the dragged rectangle.
    void finishZoomGesture(QPointF point);

    // Geometry queries ---------------------------------------------------------------
    // The page under a view point: its title strip, or (unless titleOnly) its rectangle.
    std::optional<QString> pageAt(QPointF point, bool titleOnly);
    // The one top-level selected node (a frame selected with its children counts once).
    std::optional<QString> selectedNodeID() const;
    // The rotated corners of a node in view points: top-left, top-right, bottom-right,
    // bottom-left; and the rotation handle 24 points out from the top edge.
    QList<QPointF> corners(const QJsonObject& node) const;
    QPointF rotateHandle(const QJsonObject& node) const;
    // The node the selection frame is drawn around: the text being edited, else the image
    // being cropped, else the selection (several nodes as one multi-selection frame).
    std::optional<QJsonObject> selectedNode() const;

    // Hit testing ----------------------------------------------------------------------
    // A resize handle or the rotation handle.
    struct SelectionHandle {
        bool rotate = false;
        FrameHandle index = FrameHandle::nw;
        friend bool operator==(const SelectionHandle&, const SelectionHandle&) = default;
    };
    // The node of the current page under a view point, top-most first.
    std::optional<QString> hitTestNode(QPointF point);
    // The handle of the selection frame under a view point (select tool only).
    std::optional<SelectionHandle> selectionHandle(QPointF point);

    // Pointer gestures -----------------------------------------------------------------
    // The press, drag and release of the primary button, also reached through the mouse
    // events. `clicks` counts presses within the double-click interval and distance.
    void pointerDown(QPointF point, CanvasModifiers held, int clicks);
    void pointerDragged(QPointF point, CanvasModifiers held);
    void pointerUp(QPointF point, CanvasModifiers held);
    // A modifier went down or up: a running move, resize, rotation or drawing follows it.
    void modifiersChanged(CanvasModifiers held);
    // The cursor for a view point, from the running gesture, the keys, the tool and what
    // lies under the point; applyCursor also sets it.
    CanvasCursor cursorAt(QPointF point);
    CanvasCursor applyCursor(QPointF point);
    // The outline of the pencil's brush at the pointer, at its size on the canvas.
    void updateBrushCursor();
    const std::optional<QPointF>& brushPoint() const { return brushPoint_; }
    // Context menu, edit commands and drops ------------------------------------------
    // The menu of a secondary click at a view point (none without a model or while a
    // raster session is open); a press on a page title selects that page first, one on
    // an unselected node selects its unit. The caller owns the menu.
    QMenu* contextMenu(QPointF point);
    enum class EditCommand { copy, cut, paste, selectAll };
    bool canPerform(EditCommand command);
    void perform(EditCommand command);
    // The page list of this document, the only drag source whose pages the canvas moves.
    void setPageList(QObject* list) { pageList_ = list; }
    // Whether a drag may drop here (a page from this document's page list), and the drop.
    // `source` is the drag's source widget in this process, if any.
    std::optional<Qt::DropAction> dropAction(const QMimeData& data, const QObject* source, bool option);
    bool drop(const QMimeData& data, const QObject* source, QPointF point, bool option);
    // Page drags: a move or copy of a whole page, or an artboard resize by a handle.
    // beginPageDrag refuses (false) a page that cannot move now; endPageDrag commits
    // the drag unless cancelled.
    bool beginPageDrag(const QString& id, QPointF point, bool duplicate);
    void endPageDrag(bool cancel);
    const std::optional<CanvasPageDrag>& pageDrag() const { return pageDrag_; }
    // The page tiles, the artboard overlay and the prompt halo, as last laid out.
    const PasteboardLayers& pasteboard() const { return *pasteboard_; }
    const ArtboardOverlay& artboard() const { return artboard_; }
    const PromptHalo& promptHalo() const { return promptHalo_; }
    const DecodedImageCache& decodedImages() const { return *decoded_; }
    // The clicks counted for the last primary press.
    int clickCount() const { return clickCount_; }
    bool beginDrawing(QPointF pagePoint);
    void updateDrawing(QPointF pagePoint, CanvasModifiers held);
    std::optional<QString> finishDrawing();
    void beginMarquee(QPointF pagePoint, bool additive);
    void finishMarquee();
    const std::optional<MarqueeSelection>& marquee() const { return marquee_; }
    // The running drag's kind.
    std::optional<CanvasDragKind> dragType() const
    {
        return drag_ ? std::optional<CanvasDragKind>(drag_->type) : std::nullopt;
    }
    const std::optional<IdSet>& pendingClickSelection() const { return pendingClickSelection_; }
    // The snap guides of the running move or resize; none without a drag.
    QJsonArray snapGuides() const { return drag_ ? drag_->guides : QJsonArray(); }

    // Render pump ----------------------------------------------------------------------
    void requestRender();
    void presentViewport();
    void updateInteraction();
    std::optional<InteractionFrame> interactionFrame(const QJsonObject& document);
    void beginNavigation();
    // Sets the viewport dirty and starts the frame timer.
    void scheduleFrame();
    bool viewportDirty() const { return viewportDirty_; }
    bool frameTimerActive() const { return frameTimer_.isActive(); }
    int generation() const { return generation_; }
    int interactionEpoch() const { return interactionEpoch_; }
    int renderedRevision() const { return renderedRevision_; }
    double renderedScale() const { return renderedScale_; }
    const QString& renderedPage() const { return renderedPage_; }
    const QJsonObject& visibleSnapshot() const { return visibleSnapshot_; }
    InteractionRenderer& interaction() { return *interaction_; }
    // Still frames submitted and shown since the view was made.
    int stillFramesSubmitted() const { return stillSubmitted_; }
    int stillFramesShown() const { return stillShown_; }
    // Still frames the renderer gave up on (a page without a usable size has none).
    int stillFramesFailed() const { return stillFailed_; }
    // The view's picture, as painted.
    QImage grabCanvas();

    // Collaborators --------------------------------------------------------------------
    // Smooths collaborators toward their latest records, one sample per frame.
    void sampleRemote();
    // The clock of that smoothing, in seconds (the display's monotonic clock by default).
    void setMotionClock(std::function<double()> clock) { motionClock_ = std::move(clock); }
    const RemoteMotion& remoteMotion() const { return remoteMotion_; }
    const QList<QJsonObject>& displayedPeers() const { return displayedPeers_; }
    const NodeValues& displayedRemote() const { return displayedRemote_; }
    bool previewDirty() const { return previewDirty_; }

    // Keys -----------------------------------------------------------------------------
    bool handleGridKey(const QKeyEvent& event);
    bool handleNavigationKey(const QKeyEvent& event);
    bool spaceDown() const { return spaceDown_; }
    std::optional<int> zoomKey() const { return zoomKeyCode_; }
    bool commandDown() const { return commandDown_; }
    bool optionDown() const { return optionDown_; }
    // The drawing in progress (pointer gestures set it).
    std::optional<DrawingGesture>& drawing() { return drawing_; }
    void cancelDrawing();

    const OverlayLayer& overlay() const { return overlay_; }
    // The on-canvas gradient and corner-radius editors and their running drags.
    const GradientOverlay& gradientOverlay() const { return *gradientOverlay_; }
    const CornerOverlay& cornerOverlay() const { return *cornerOverlay_; }
    const std::optional<GradientDrag>& gradientDrag() const { return gradientDrag_; }
    const std::optional<CornerDrag>& cornerDrag() const { return cornerDrag_; }
    // The gesture state of the vector tools and its layers on the overlay.
    VectorToolSession& vectorSession() { return vectorSession_; }
    const VectorOverlayLayers& vectorOverlay() const { return *vectorOverlay_; }
    // The editor of text in place on this canvas, made on first use.
    InPlaceTextEditor& textEditor();
    QColor background() const { return background_; }

Q_SIGNALS:
    // A still frame of the current page is shown (stillFramesShown() went up).
    void stillFrameShown();
    // The model's page was synchronised for the first time (all pages are fitted, or
    // will be once the view has a size).
    void firstPageShown();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Tab belongs to the canvas (it hides and shows the interface), not to the focus chain.
    bool focusNextPrevChild(bool) override { return false; }

private:
    friend class CanvasKeyRouter;
    struct Drag {
        CanvasDragKind type = CanvasDragKind::pan;
        QPointF start; // view point for a pan, page point otherwise
        QPointF origin;
        QJsonObject node; // the node (or multi-selection frame) at the press
        FrameHandle handle = FrameHandle::nw;
        std::optional<double> angle; // a rotation's last angle, to unwrap the next
        QJsonArray guides; // snap guides of the last snap answer, page units
    };
    struct Click {
        QPointF point;
        qint64 time = 0;
        int count = 0;
    };

    void bind(EditorModel* previous);
    void scheduleSynchronise();
    void zoomAction(const EditorModel::ZoomAction& action);
    void publishZoom();
    void resignActive();
    void updateOverlay();
    void syncTextEditor();
    // The selection frame and handles, rulers, page captions, bleed, drawing preview,
    // multi-selection outlines, marquee and snap guides.
    void updateEditingOverlays();
    QRectF pageRect(const QJsonObject& document, const QString& page) const;
    double backingScale() const;
    void keyUp(const QKeyEvent& event);
    void refreshHitIndex();
    QPointF pagePoint(QPointF point) const { return (point - origin_) / zoom_; }
    void dragged(QPointF point, CanvasModifiers held);
    QJsonObject snapReply(const QJsonObject& request);
    int countClick(QPointF point, qint64 time);
    // The gradient and corner-radius editors (CanvasHandles.cpp).
    std::optional<QJsonObject> shownNode(const std::optional<QString>& id);
    void updateHandleOverlays();
    bool pressHandle(QPointF point, CanvasModifiers held, int clicks);
    bool dragHandle(QPointF point, CanvasModifiers held);
    bool releaseHandle(QPointF point, CanvasModifiers held);
    bool handleEditingKey(const QKeyEvent& event);
    void handleCursorInputs(CanvasCursorInputs& in, QPointF point);

    QPointer<EditorModel> model_;
    QList<QMetaObject::Connection> connections_;
    WorkspaceProjection workspaceProjection_;
    int projectionRevision_ = -1;
    bool synchroniseScheduled_ = false;

    bool previewDirty_ = false;
    QList<QJsonObject> displayedPeers_;
    NodeValues displayedRemote_;
    RemoteMotion remoteMotion_;
    std::function<double()> motionClock_;

    int interactionEpoch_ = 0;
    bool wasInteracting_ = false;
    double interactiveFrameMilliseconds_ = 0;
    QPointF origin_{70, 50};
    double zoom_ = 0.7;
    QSize previousSize_{0, 0};
    QString fittedPage_;
    // A fit asked for while the view had no usable size, made when it gets one.
    enum class PendingFit { none, page, all };
    PendingFit pendingFit_ = PendingFit::none;
    int fittedRequest_ = -1;
    int renderedRevision_ = -1;
    double renderedScale_ = 0;
    QPointF cameraPagePosition_;
    int fittedAll_ = -1;
    QRectF renderRegion_;
    OverlayLayer overlay_;
    FoldGuideLayer folds_;
    QTimer frameTimer_;
    bool viewportDirty_ = false;
    QTimer settling_;
    bool navigating_ = false;
    double publishedZoom_ = 0.7;
    int generation_ = 0;
    QJsonObject visibleSnapshot_;
    bool renderedOriginal_ = false;
    QString renderedPage_;
    QJsonObject renderedPreview_;
    std::optional<DrawingGesture> drawing_;
    bool optionDown_ = false;
    EditorTool lastTool_ = EditorTool::select;
    bool spaceDown_ = false;
    std::optional<int> zoomKeyCode_;
    bool commandDown_ = false;
    std::optional<Qt::MouseButton> panMouseButton_;
    std::optional<Drag> drag_;
    std::optional<ZoomDrag> zoomDrag_;
    std::optional<MarqueeSelection> marquee_;
    std::optional<IdSet> pendingClickSelection_;
    std::optional<Click> lastClick_;
    int clickCount_ = 0;
    CanvasModifiers held_;
    QPointF lastPointer_;
    std::optional<QPointF> drawingReleasePoint_;
    std::optional<QPointF> brushPoint_;
    QPointer<QObject> pageList_;
    NodeHitIndex hitIndex_;
    int hitIndexRevision_ = -1;
    QString hitIndexPage_;
    QString rulerKey_;
    double hitIndexStroke_ = 0; // the widest stroke among the indexed layers
    DocumentViewMode lastDocumentView_ = DocumentViewMode::canvas;
    QColor background_;
    int stillSubmitted_ = 0;
    int stillShown_ = 0;
    int stillFailed_ = 0;

    std::optional<CanvasPageDrag> pageDrag_;
    // Nodes the model changed since the pasteboard was last laid out, and since the
    // current page's picture was last requested.
    NodeChanges tileChanges_;
    NodeChanges pumpChanges_;
    ArtboardOverlay artboard_;
    PromptHalo promptHalo_;

    // Decoded pictures shared by the current page's renderer and every tile's.
    std::shared_ptr<DecodedImageCache> decoded_;
    std::unique_ptr<InteractionRenderer> interaction_;
    std::unique_ptr<PasteboardLayers> pasteboard_;
    std::unique_ptr<CanvasKeyRouter> router_;
    VectorToolSession vectorSession_;
    std::unique_ptr<VectorOverlayLayers> vectorOverlay_;
    std::unique_ptr<GradientOverlay> gradientOverlay_;
    std::unique_ptr<CornerOverlay> cornerOverlay_;
    std::optional<GradientDrag> gradientDrag_;
    std::optional<CornerDrag> cornerDrag_;
    std::shared_ptr<InPlaceTextEditor> textEditor_;
    bool pressEdited_ = false; // the last primary press went to the text editor
};

} // namespace brevant
