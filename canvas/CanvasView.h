#pragma once

#include "canvas/ArtboardOverlay.h"
#include "canvas/CanvasAttachments.h"
#include "canvas/CanvasCursor.h"
#include "canvas/CanvasKeys.h"
#include "canvas/CornerDrag.h"
#include "canvas/CornerOverlay.h"
#include "canvas/DragGridOverlay.h"
#include "canvas/ShapeDrops.h"
#include "canvas/GradientEditing.h"
#include "canvas/GradientOverlay.h"
#include "canvas/ImageCropOverlay.h"
#include "canvas/OverlayLayer.h"
#include "canvas/PageEdgeLayers.h"
#include "canvas/PasteboardLayers.h"
#include "canvas/PromptHalo.h"
#include "canvas/BrushCursorOverlay.h"
#include "canvas/ImageViewCamera.h"
#include "canvas/RasterCanvasLayer.h"
#include "canvas/RemoteMotion.h"
#include "canvas/VectorOverlayLayers.h"
#include "canvas/VectorToolSession.h"
#include "canvas/WorkspaceProjection.h"
#include "model/EditorModel.h"
#include "model/MarqueeSelection.h"
#include "render/InteractionRenderer.h"
#include "vector/DesignGeometry.h"

#include <QEvent>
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
#include <memory>
#include <optional>

class QKeyEvent;
class QMenu;
class QMimeData;
class QMouseEvent;
class QTabletEvent;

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

    EditorModel* model() const { return m_model.data(); }
    void setModel(EditorModel* model);

    // Pulls the model's state into the view. Model changes call it once per event-loop
    // turn; callers that changed the model themselves may call it at once.
    void synchronise();
    // The node table the canvas shows: the render document with the live responsive
    // re-layout, the collaborators' and then the local preview values, the copies of a
    // duplicating drag, and the text being edited in place hidden.
    QJsonObject displayDocument();
    // The view position of the current page's corner: the camera origin, moved along
    // while the current page itself is being dragged, or resized with its layers laid
    // out again.
    QPointF pageOrigin() const;

    // Viewport -------------------------------------------------------------------------
    QPointF origin() const { return m_origin; }
    double zoom() const { return m_zoom; }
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
    bool navigating() const { return m_navigating; }

    // The zoom tool's press-and-drag (pointer gestures make and update it).
    struct ZoomDrag {
        QPointF start;
        QPointF current;
        bool out = false;
    };
    std::optional<ZoomDrag>& zoomDrag() { return m_zoomDrag; }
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
    // The painting surface of an open raster session, made by the raster library's factory.
    void setRasterLayerFactory(RasterLayerFactory factory);
    RasterCanvasLayer* rasterLayer() const { return m_rasterLayer.get(); }
    // The framings of the layout and of the isolated image view.
    const ImageViewCamera& imageCamera() const { return m_imageCamera; }
    // The cursor over the painting surface: records Option, sets the cursor at the point and
    // shows the surface's brush outline or loupe to match.
    CanvasCursor paintCursor(QPointF point, Qt::KeyboardModifiers modifiers);
    // Recomputes and sets the cursor at the mouse.
    void refreshHoverCursor();
    // A floating control over the canvas took the pointer (the brush rail while dragged):
    // the brush outline, the raster surface's brush and loupe hide and the control's cursor
    // shows until the next refreshHoverCursor.
    void showControlCursor(const QCursor& cursor);
    // The outline of the pencil's brush at the pointer, at its size on the canvas.
    void updateBrushCursor();
    const std::optional<QPointF>& brushPoint() const { return m_brushPoint; }
    // Context menu, edit commands and drops ------------------------------------------
    // The menu of a secondary click at a view point (none without a model or while a
    // raster session is open); a press on a page title selects that page first, one on
    // an unselected node selects its unit. The caller owns the menu.
    QMenu* contextMenu(QPointF point);
    enum class EditCommand { copy, cut, paste, selectAll };
    bool canPerform(EditCommand command);
    void perform(EditCommand command);
    // The page list of this document, the only drag source whose pages the canvas moves.
    void setPageList(QObject* list) { m_pageList = list; }
    // Whether a drag may drop here (a page from this document's page list, or local
    // files), and the drop. `source` is the drag's source widget in this process, if any.
    std::optional<Qt::DropAction> dropAction(const QMimeData& data, const QObject* source, bool option);
    bool drop(const QMimeData& data, const QObject* source, QPointF point, bool option);
    // While a drag holding one local file moves over the canvas: outlines the shape that
    // would take the picture, and returns its target. Cleared for anything else.
    std::optional<ShapeDropTarget> updateShapeDrop(const QMimeData* data, QPointF point);
    const ShapeDropHighlight& shapeDropHighlight() const { return m_shapeDrop; }
    // Page drags: a move or copy of a whole page, or an artboard resize by a handle.
    // beginPageDrag refuses (false) a page that cannot move now; endPageDrag commits
    // the drag unless cancelled.
    bool beginPageDrag(const QString& id, QPointF point, bool duplicate);
    void endPageDrag(bool cancel);
    const std::optional<CanvasPageDrag>& pageDrag() const { return m_pageDrag; }
    // The page tiles, the artboard overlay and the prompt halo, as last laid out.
    const PasteboardLayers& pasteboard() const { return *m_pasteboard; }
    const ArtboardOverlay& artboard() const { return m_artboard; }
    const PromptHalo& promptHalo() const { return m_promptHalo; }
    const DecodedImageCache& decodedImages() const { return *m_decoded; }
    // The clicks counted for the last primary press.
    int clickCount() const { return m_clickCount; }
    bool beginDrawing(QPointF pagePoint);
    void updateDrawing(QPointF pagePoint, CanvasModifiers held);
    std::optional<QString> finishDrawing();
    void beginMarquee(QPointF pagePoint, bool additive);
    void finishMarquee();
    const std::optional<MarqueeSelection>& marquee() const { return m_marquee; }
    // The running drag's kind.
    std::optional<CanvasDragKind> dragType() const
    {
        return m_drag ? std::optional<CanvasDragKind>(m_drag->type) : std::nullopt;
    }
    const std::optional<IdSet>& pendingClickSelection() const { return m_pendingClickSelection; }
    // The snap guides of the running move or resize; none without a drag.
    QJsonArray snapGuides() const { return m_drag ? m_drag->guides : QJsonArray(); }

    // Render pump ----------------------------------------------------------------------
    void requestRender();
    void presentViewport();
    void updateInteraction();
    std::optional<InteractionFrame> interactionFrame(const QJsonObject& document);
    void beginNavigation();
    // Sets the viewport dirty and starts the frame timer.
    void scheduleFrame();
    bool viewportDirty() const { return m_viewportDirty; }
    bool frameTimerActive() const { return m_frameTimer.isActive(); }
    int generation() const { return m_generation; }
    int interactionEpoch() const { return m_interactionEpoch; }
    int renderedRevision() const { return m_renderedRevision; }
    double renderedScale() const { return m_renderedScale; }
    const QString& renderedPage() const { return m_renderedPage; }
    const QJsonObject& visibleSnapshot() const { return m_visibleSnapshot; }
    InteractionRenderer& interaction() { return *m_interaction; }
    // Still frames submitted and shown since the view was made.
    int stillFramesSubmitted() const { return m_stillSubmitted; }
    int stillFramesShown() const { return m_stillShown; }
    // Still frames the renderer gave up on (a page without a usable size has none).
    int stillFramesFailed() const { return m_stillFailed; }
    // The view's picture, as painted.
    QImage grabCanvas();

    // Collaborators --------------------------------------------------------------------
    // Smooths collaborators toward their latest records, one sample per frame.
    void sampleRemote();
    // The clock of that smoothing, in seconds (the display's monotonic clock by default).
    void setMotionClock(std::function<double()> clock) { m_motionClock = std::move(clock); }
    const RemoteMotion& remoteMotion() const { return m_remoteMotion; }
    const QList<QJsonObject>& displayedPeers() const { return m_displayedPeers; }
    const NodeValues& displayedRemote() const { return m_displayedRemote; }
    bool previewDirty() const { return m_previewDirty; }

    // Keys -----------------------------------------------------------------------------
    bool handleGridKey(const QKeyEvent& event);
    bool handleNavigationKey(const QKeyEvent& event);
    bool spaceDown() const { return m_spaceDown; }
    std::optional<int> zoomKey() const { return m_zoomKeyCode; }
    bool commandDown() const { return m_commandDown; }
    bool optionDown() const { return m_optionDown; }
    // The drawing in progress (pointer gestures set it).
    std::optional<DrawingGesture>& drawing() { return m_drawing; }
    void cancelDrawing();

    const OverlayLayer& overlay() const { return m_overlay; }
    const DragGridOverlay& dragGridOverlay() const { return m_dragGrid; }
    // The on-canvas gradient and corner-radius editors and their running drags.
    const GradientOverlay& gradientOverlay() const { return *m_gradientOverlay; }
    const ImageCropOverlay& imageCropOverlay() const { return *m_imageCropOverlay; }
    const CornerOverlay& cornerOverlay() const { return *m_cornerOverlay; }
    const std::optional<GradientDrag>& gradientDrag() const { return m_gradientDrag; }
    const std::optional<CornerDrag>& cornerDrag() const { return m_cornerDrag; }
    // The gesture state of the vector tools and its layers on the overlay.
    VectorToolSession& vectorSession() { return m_vectorSession; }
    const VectorOverlayLayers& vectorOverlay() const { return *m_vectorOverlay; }
    // The editor of text in place on this canvas, made on first use.
    InPlaceTextEditor& textEditor();
    QColor background() const { return m_background; }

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
    void tabletEvent(QTabletEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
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
    QPointF pagePoint(QPointF point) const { return (point - m_origin) / m_zoom; }
    void dragged(QPointF point, CanvasModifiers held);
    // The current page is drawn through the interactive path: local or peers' preview
    // values exist, or the live responsive re-layout reaches the page.
    bool livePreview() const;
    // Brings the pasteboard's responsive re-layout up to date for this frame.
    void updateResponsive(EditorModel& model);
    // Hands the attachments the presented viewport.
    void presentAttachments(EditorModel& model, QHash<QString, QRectF> pages);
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
    // A press on a page while images wait to be placed starts their drag there.
    bool pressPlacement(QPointF point);
    void releasePlacement(const DrawingGesture& gesture);

    QPointer<EditorModel> m_model;
    QList<QMetaObject::Connection> m_connections;
    int m_latePlans = 0; // the late-plan listener
    WorkspaceProjection m_workspaceProjection;
    int m_projectionRevision = -1;
    bool m_synchroniseScheduled = false;

    bool m_previewDirty = false;
    QList<QJsonObject> m_displayedPeers;
    NodeValues m_displayedRemote;
    RemoteMotion m_remoteMotion;
    std::function<double()> m_motionClock;
    std::unique_ptr<RasterCanvasLayer> m_rasterLayer;
    ImageViewCamera m_imageCamera;
    // Adopts the camera's framing for the model's open session; true when it changed.
    bool followImageCamera(bool refit);
    BrushCursorOverlay m_brushCursor;
    // The press went to the raster layer: its drags and release go there too.
    bool m_rasterGesture = false;
    RasterPointer rasterPointer(QPointF point, Qt::KeyboardModifiers modifiers, quint64 timestamp) const;
    bool rasterInput() const;
    // Hands a primary-button event to the raster layer; true when the layer took it.
    bool deliverRaster(QEvent::Type type, const RasterPointer& pointer);

    int m_interactionEpoch = 0;
    bool m_wasInteracting = false;
    double m_interactiveFrameMilliseconds = 0;
    QPointF m_origin{70, 50};
    double m_zoom = 0.7;
    QSize m_previousSize{0, 0};
    QString m_fittedPage;
    // A fit asked for while the view had no usable size, made when it gets one.
    enum class PendingFit { none, page, all };
    PendingFit m_pendingFit = PendingFit::none;
    int m_fittedRequest = -1;
    int m_renderedRevision = -1;
    double m_renderedScale = 0;
    QPointF m_cameraPagePosition;
    int m_fittedAll = -1;
    QRectF m_renderRegion;
    OverlayLayer m_overlay;
    DragGridOverlay m_dragGrid;
    ShapeDropHighlight m_shapeDrop;
    FoldGuideLayer m_folds;
    QTimer m_frameTimer;
    bool m_viewportDirty = false;
    QTimer m_settling;
    bool m_navigating = false;
    double m_publishedZoom = 0.7;
    int m_generation = 0;
    QJsonObject m_visibleSnapshot;
    bool m_renderedOriginal = false;
    QString m_renderedPage;
    QJsonObject m_renderedPreview;
    std::optional<DrawingGesture> m_drawing;
    bool m_optionDown = false;
    EditorTool m_lastTool = EditorTool::select;
    bool m_spaceDown = false;
    std::optional<int> m_zoomKeyCode;
    bool m_commandDown = false;
    std::optional<Qt::MouseButton> m_panMouseButton;
    std::optional<Drag> m_drag;
    std::optional<ZoomDrag> m_zoomDrag;
    std::optional<MarqueeSelection> m_marquee;
    std::optional<IdSet> m_pendingClickSelection;
    std::optional<Click> m_lastClick;
    int m_clickCount = 0;
    CanvasModifiers m_held;
    QPointF m_lastPointer;
    std::optional<QPointF> m_drawingReleasePoint;
    std::optional<QPointF> m_brushPoint;
    QPointer<QObject> m_pageList;
    NodeHitIndex m_hitIndex;
    int m_hitIndexRevision = -1;
    QString m_hitIndexPage;
    QString m_rulerKey;
    double m_hitIndexStroke = 0; // the widest stroke among the indexed layers
    DocumentViewMode m_lastDocumentView = DocumentViewMode::canvas;
    QColor m_background;
    int m_stillSubmitted = 0;
    int m_stillShown = 0;
    int m_stillFailed = 0;

    std::optional<CanvasPageDrag> m_pageDrag;
    // Nodes the model changed since the pasteboard was last laid out, and since the
    // current page's picture was last requested.
    NodeChanges m_tileChanges;
    NodeChanges m_pumpChanges;
    // The table of the last still frame submitted, the nodes the model changed since, and
    // the text hidden for editing then: what the next frame's index needs to read.
    QJsonObject m_submittedDocument;
    NodeChanges m_submitChanges;
    std::optional<QString> m_submittedEditing;
    ArtboardOverlay m_artboard;
    PromptHalo m_promptHalo;

    // Decoded pictures shared by the current page's renderer and every tile's.
    std::shared_ptr<DecodedImageCache> m_decoded;
    std::unique_ptr<InteractionRenderer> m_interaction;
    std::unique_ptr<PasteboardLayers> m_pasteboard;
    std::unique_ptr<CanvasKeyRouter> m_router;
    // Made last at construction; their widgets are children of this view.
    std::vector<std::unique_ptr<CanvasAttachment>> m_attachments;
    VectorToolSession m_vectorSession;
    std::unique_ptr<VectorOverlayLayers> m_vectorOverlay;
    std::unique_ptr<GradientOverlay> m_gradientOverlay;
    std::unique_ptr<CornerOverlay> m_cornerOverlay;
    std::unique_ptr<ImageCropOverlay> m_imageCropOverlay;
    std::optional<GradientDrag> m_gradientDrag;
    std::optional<CornerDrag> m_cornerDrag;
    std::shared_ptr<InPlaceTextEditor> m_textEditor;
    bool m_pressEdited = false; // the last primary press went to the text editor
};

} // namespace brevant
