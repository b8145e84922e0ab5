#pragma once

#include "model/BrushSettings.h"
#include "model/DrawingGesture.h"
#include "model/DesignOperations.h"
#include "model/DocumentSession.h"
#include "model/EditingOperations.h"
#include "model/EditorServices.h"
#include "model/EditorTool.h"
#include "core/NodeAccess.h"
#include "model/Published.h"
#include "vector/VectorEditing.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace brevant {

// Values of other features that the model only holds.
struct GridPlacementRequest;
struct PreparedPlacementImage;
struct CanvasPromptTarget;
struct CanvasPreset;
struct LayerEffect;
struct TraceResult;

using NodeTable = QJsonObject; // node id to node dictionary
using NodeValues = QMap<QString, QJsonObject>; // node id to some of its keys
using IdSet = QSet<QString>;

enum class DocumentViewMode { canvas, single, facing };

// DragGrid and DrawingGesture are the canvas's drawing values (model/DrawingGesture.h);
// BrushSettings, the published brush, is in model/BrushSettings.h.

class EditorModel : public QObject {
    Q_OBJECT

public:
    // A zoom request to the canvas.
    struct ZoomAction {
        enum class Kind { scale, absolute, selection };
        Kind kind = Kind::selection;
        double value = 0;
    };

    // The running AI prompt job.
    struct PromptJob {
        QString id;
        qint64 started = 0; // milliseconds since the epoch
        std::shared_ptr<const CanvasPromptTarget> target;
        QString assistant;
        bool waiting = false;
        friend bool operator==(const PromptJob&, const PromptJob&) = default;
    };

    // Sets derived from the selection; each absent until first computed, all cleared
    // together when the document, the selection or the page changes.
    struct SelectionCache {
        std::optional<IdSet> roots;
        std::optional<NodeTable> editable;
        std::optional<NodeTable> targets;
        std::optional<QList<IdSet>> units;
    };

    // The page and rectangle of the canvas shown to the AI prompt.
    struct AIViewport {
        QString page;
        QRectF rect;
    };

    // `data` is a document file. Never fails: a failure ends in errorMessage.
    explicit EditorModel(const QByteArray& data, QObject* parent = nullptr);
    // A model over an engine of the caller's (a test's fake).
    explicit EditorModel(std::unique_ptr<DocumentEngine> engine, QObject* parent = nullptr);
    ~EditorModel() override;

Q_SIGNALS:
    // Emitted before every change of a published property.
    void willChange();
    // Subjects.
    void zoomRequested(brevant::EditorModel::ZoomAction action);
    void previewChanged();
    void artworkPreviewChanged();
    void localPreviewChanged();
    void selectionChanged();
    // A downloaded asset arrived; the nodes that show it (by "src" or "maskSrc") need
    // drawing again. The document itself did not change.
    void assetArrived(const QString& reference, const QStringList& nodeIDs);
    // The open raster session changed between the isolated view and painting in place
    // (imageOnly()); announced after the model's willChange().
    void imageOnlyChanged();

    // Published properties, in the order of the stored state.
    BREVANT_PUBLISHED_VALUE(std::shared_ptr<const GridPlacementRequest>, placement, setPlacement)
    BREVANT_PUBLISHED(std::optional<QString>, imageUploadProgress, setImageUploadProgress)
    BREVANT_PUBLISHED_VALUE(DragGrid, placementGrid, setPlacementGrid)
    BREVANT_PUBLISHED_VALUE(std::shared_ptr<RasterSession>, pixelEditor, setPixelEditorValue)
    // A raster session is being opened; the panels that start one stay disabled meanwhile.
    BREVANT_PUBLISHED(bool, openingPixelImage, setOpeningPixelImage)
    BREVANT_PUBLISHED_VALUE(BrushSettings, brush, setBrush)
    BREVANT_PUBLISHED(bool, vectorLibraryRequested, setVectorLibraryRequested)
    BREVANT_PUBLISHED(int, polygonSides, setPolygonSides)
    BREVANT_PUBLISHED(int, starPoints, setStarPoints)
    BREVANT_PUBLISHED(double, shapeInnerRatio, setShapeInnerRatio)
    BREVANT_PUBLISHED(std::optional<QString>, editingMaskID, setEditingMaskID)
    BREVANT_PUBLISHED(std::optional<QString>, editingImageID, setEditingImageID)
    BREVANT_PUBLISHED(bool, cropMovesFrame, setCropMovesFrame)
    BREVANT_PUBLISHED(bool, showComponentLibrary, setShowComponentLibrary)
    BREVANT_PUBLISHED(std::optional<QString>, editingGradientID, setEditingGradientID)
    BREVANT_PUBLISHED(std::optional<QString>, selectedGradientStopID, setSelectedGradientStopID)
    BREVANT_PUBLISHED_OBSERVED(QJsonObject, document, setDocument)
    BREVANT_PUBLISHED_OBSERVED(QJsonObject, renderDocument, setRenderDocument)
    BREVANT_PUBLISHED(int, revision, setRevision)
    BREVANT_PUBLISHED_OBSERVED(QString, pageID, setPageID)
    BREVANT_PUBLISHED_VALUE(DocumentViewMode, documentViewMode, setDocumentViewMode)
    BREVANT_PUBLISHED(std::optional<QString>, selectedPageID, setSelectedPageID)
    BREVANT_PUBLISHED(int, fitAllRequest, setFitAllRequest)
    // The primary selection; selectionChanged() is the subject of whole selection changes.
    BREVANT_PUBLISHED_OBSERVED_NOTIFY(std::optional<QString>, selection, setSelection, primarySelectionChanged)
    BREVANT_PUBLISHED(QSet<QString>, selectionIDs, setSelectionIDs)
    BREVANT_PUBLISHED_OBSERVED(brevant::EditorTool, tool, setTool)
    BREVANT_PUBLISHED(std::optional<QString>, editingTextID, setEditingTextID)
    BREVANT_PUBLISHED(int, fontPanelRequest, setFontPanelRequest)
    // The style at the caret of the text edited in place, for the typography inspector.
    BREVANT_PUBLISHED(QJsonObject, textSelectionStyle, setTextSelectionStyle)
    BREVANT_PUBLISHED_VALUE(QSet<VectorAnchorSelection>, vectorAnchors, setVectorAnchors)
    BREVANT_PUBLISHED_OBSERVED(QString, vectorPointMode, setVectorPointMode)
    BREVANT_PUBLISHED(double, zoom, setZoom)
    BREVANT_PUBLISHED(int, fitRequest, setFitRequest)
    BREVANT_PUBLISHED(bool, previewOriginal, setPreviewOriginal)
    BREVANT_PUBLISHED_OBSERVED(bool, showRulers, setShowRulers)
    BREVANT_PUBLISHED(bool, showBleed, setShowBleed)
    BREVANT_PUBLISHED(bool, interfaceHidden, setInterfaceHidden)
    BREVANT_PUBLISHED(bool, showInspector, setShowInspector)
    BREVANT_PUBLISHED(bool, showSidebar, setShowSidebar)
    BREVANT_PUBLISHED(bool, showPageSetup, setShowPageSetup)
    BREVANT_PUBLISHED(std::optional<QString>, editingOperand, setEditingOperand)
    BREVANT_PUBLISHED(bool, showTrace, setShowTrace)
    // The section the production panel opens on.
    BREVANT_PUBLISHED(int, productionStart, setProductionStart)
    BREVANT_PUBLISHED(bool, showAI, setShowAI)
    // The prompt panel asks for the branch sheet; the branches item takes the request.
    BREVANT_PUBLISHED(bool, promptBranchRequest, setPromptBranchRequest)
    BREVANT_PUBLISHED_VALUE(std::optional<PromptJob>, aiJob, setAiJob)
    BREVANT_PUBLISHED(QString, collaborationStatus, setCollaborationStatus)
    BREVANT_PUBLISHED(std::optional<QString>, followingID, setFollowingID)
    BREVANT_PUBLISHED_VALUE(std::shared_ptr<LiveLink>, live, setLive)
    BREVANT_PUBLISHED(QString, inspectorSection, setInspectorSection)
    BREVANT_PUBLISHED(std::optional<QString>, errorMessage, setErrorMessage)
    BREVANT_PUBLISHED(bool, canUndo, setCanUndo)
    BREVANT_PUBLISHED(bool, canRedo, setCanRedo)
    BREVANT_PUBLISHED(QString, undoLabel, setUndoLabel)
    BREVANT_PUBLISHED(QString, redoLabel, setRedoLabel)
    BREVANT_PUBLISHED_OBSERVED(bool, snapToObjects, setSnapToObjects)

public:
    // Unpublished state: changes silently.
    // The running image upload; the next upload and a suspended session cancel it.
    const std::shared_ptr<CancellableTask>& imageUpload() const { return m_imageUpload; }
    void setImageUpload(std::shared_ptr<CancellableTask> task) { m_imageUpload = std::move(task); }
    // Pixel assets of the raster session being downloaded.
    const IdSet& loadingPixelAssets() const { return m_loadingPixelAssets; }
    // A numeric field is being scrubbed (beginNumericScrub up to its end or cancel).
    bool numericScrubbing() const { return m_numericScrubbing; }
    // The text input typed into on the canvas, finished when editing ends; none when idle.
    std::shared_ptr<TextInput> activeTextInput() const { return m_activeTextInput.lock(); }
    void setActiveTextInput(std::weak_ptr<TextInput> input) { m_activeTextInput = std::move(input); }
    // Text that could not be kept, offered once for copying.
    const std::optional<QString>& textRecovery() const { return m_textRecovery; }
    void setTextRecovery(const std::optional<QString>& text) { m_textRecovery = text; }
    // The page setup sheet shows a page that was just added.
    bool newPageSetup() const { return m_newPageSetup; }
    void setNewPageSetup(bool isNew) { m_newPageSetup = isNew; }
    // The image read for the trace panel; dropped when the panel closes.
    const std::optional<QJsonObject>& traceImport() const { return m_traceImport; }
    void setTraceImport(const std::optional<QJsonObject>& image) { m_traceImport = image; }
    // The running AI task; cancelled when the model goes or its session is suspended.
    const std::shared_ptr<CancellableTask>& aiTask() const { return m_aiTask; }
    void setAiTask(std::shared_ptr<CancellableTask> task) { m_aiTask = std::move(task); }
    // Constants of the document's life. The comment store is attached by its feature;
    // until then it is absent.
    const std::shared_ptr<CommentStore>& comments() const { return m_comments; }
    void setCommentStore(std::shared_ptr<CommentStore> store) { m_comments = std::move(store); }
    // The one owner of the document's engine: every engine entry goes through it.
    DocumentSession& session() { return *m_session; }
    const DocumentSession& session() const { return *m_session; }

    // The preview overlay: node id to the keys shown in place of the document's.
    const NodeValues& previewValues() const { return m_previewValues; }
    void setPreviewValues(const NodeValues& values);

    // Opens or closes the raster session, then re-reads the engine state.
    void setPixelEditor(std::shared_ptr<RasterSession> session);

    // Derived state.
    QString title() const;
    bool imageOnly() const;
    bool readOnly() const;
    bool isImageDocument() const;
    // A new image layer may go on the current page: a writable layout, no raster session
    // open or opening, the page live.
    bool canCreateImageCanvas() const;
    std::optional<QString> imageDocumentID() const;

    // Commands, engine state and undo.
    void command(const QJsonObject& command);
    void patch(const QJsonObject& values, const std::optional<QString>& id, const QString& label);
    void add(const QString& kind, std::optional<QPointF> point = std::nullopt);
    // Takes an engine state in through the session, which announces it. `changes` names
    // the nodes that differ from the state absorbed before (everything when unknown);
    // changedNodes() reports them, with the nodes whose shown form the model changed
    // itself, until the next absorb.
    void absorb(const QJsonObject& state, bool persist, const NodeChanges& changes = {});
    const NodeChanges& changedNodes() const { return m_changedNodes; }
    std::optional<QJsonObject> transactionNode(const QString& id) const;
    void beginNumericScrub();
    void endNumericScrub(const QString& label);
    void cancelNumericScrub();
    void undo();
    void redo();

    // Subject isolation ("Mask Background"): masks the selected image to its subject
    // (EditorSubject.cpp), found by the renderer's segmenter (render/Foreground.h).
    void isolateSubject();

    // Tools and selection.
    bool canUseTool(EditorTool tool) const;
    void select(const IdSet& ids);
    void select(const std::optional<QString>& id);
    std::optional<QJsonObject> selected() const;
    const NodeTable& editableSelection();
    void selectAll();
    void deleteSelection();
    void beginTextEditing(const std::optional<QString>& id, bool fonts);
    bool editShapePoints(const QString& id);
    bool editSelectedObject();
    bool movingPoints() const;
    void setVectorAnchor(const std::optional<VectorAnchorSelection>& anchor);
    int shapeSides() const;
    void setShapeSides(int sides);

    // Selection structure.
    const IdSet& designSelectionIDs();
    const NodeTable& designTargets();
    IdSet selectionUnit(const QString& id, bool deep);
    IdSet expandedSelection(const IdSet& ids);
    IdSet descendants(const QString& frameID);
    bool hasSelectedFrameAncestor(const QString& id) const;
    const SelectionCache& selectionCache() const { return m_selectionCache; }

    // Pages and layers.
    QJsonObject page() const;
    const QList<LayerItem>& pages();
    const QList<LayerItem>& layers();
    void choosePage(const QString& id, bool fit);
    std::optional<QRectF> zoomSelectionBounds();
    // Whether the sorted lists are built (for the lists' owners and tests).
    bool hasSortedPages() const;
    bool hasSortedLayers() const;

    // Interactions and presence, as far as the model's own operations use them.
    void cancelInteraction();
    const NodeTable& visibleDocument();
    QJsonObject presenceSnapshot(std::optional<QPointF> cursor) const;
    void sendPresence(std::optional<QPointF> cursor);
    std::optional<QJsonObject> followedPeer() const;
    void stopFollowing();

    // Canvas interactions and live previews --------------------------------------------
    // A drag or an inspector slider: begin, preview steps that change only the overlay
    // (and presence), then one labelled commit or a cancel. Points and offsets are
    // current-page units unless stated.
    void beginInteraction(const std::optional<QString>& target = std::nullopt);
    // The running interaction: its target, the target's node and the editable nodes as
    // they were at the begin; none or empty when no interaction runs.
    const std::optional<QString>& transactionID() const { return m_transactionID; }
    const std::optional<QJsonObject>& transactionBefore() const { return m_transactionBefore; }
    const NodeTable& transactionNodes() const { return m_transactionNodes; }
    // A move that copies runs: the overlay shows the copies under new ids (original id to
    // copy id).
    bool isDuplicating() const { return m_duplicating; }
    const QHash<QString, QString>& duplicateIDs() const { return m_duplicateIDs; }
    // The revision whose document the snapping steps measure against; −1 when snapping
    // was not prepared since the last commit or cancel.
    int snapRevision() const { return m_snapRevision; }
    void prepareSnapping();
    void preview(const QJsonObject& values);
    void previewRotation(double angle);
    void previewGroup(const QJsonObject& values);
    void previewMove(double dx, double dy, bool duplicate);
    // A resize or rotation of the multi-selection frame `frame` (model/MultiSelectionTransform.h).
    void previewSelectionTransform(const QJsonObject& changes, const QJsonObject& frame);
    void commitInteraction(const QString& label);
    // `point` is the drop point on the current page.
    void commitMove(QPointF point);
    void nudgeSelection(double dx, double dy);
    // The page being dragged on the canvas as presence shows it to peers (its "id" and the
    // "values" moved), none when no page drag runs; sends presence.
    void setPageDragPresence(const std::optional<QJsonObject>& preview);
    const std::optional<QJsonObject>& pageDragPresence() const { return m_pageDragPresence; }
    // Every page's rectangle on the canvas, canvas units; reused until the document changes.
    QHash<QString, QRectF> canvasPages();
    // The revision the reused page rectangles were laid out for; −1 none.
    int canvasLayoutRevision() const { return m_canvasLayoutRevision; }
    // Document view modes (EditorDocumentView.cpp) -------------------------------------
    // Switches between the free canvas, one page at a time and facing spreads: ends
    // in-place editing and the running interaction, then fits all pages of the new view.
    void setDocumentView(DocumentViewMode mode);
    // The engine's arrangement of the single or facing view: "layout" (page id to frame),
    // "label", "previous" and "next"; empty for the canvas view or when the engine
    // refused. Asked once per revision, page and mode however often it is read.
    const QJsonObject& pageView();
    // Goes to the next (or previous) page or spread of the page view, fitting it.
    void navigatePageView(bool forward);
    static QString documentViewName(DocumentViewMode mode);

    // Presence and following -----------------------------------------------------------
    // The other participants' records, handed over by the live connection whenever they
    // change. Following is kept current and the live previews of the peers on the current
    // page are taken from the records (remotePreviews), as peerPreviews() allows them.
    void setPeers(const QList<QJsonObject>& records);
    const QList<QJsonObject>& peers() const { return m_peers; }
    // The peers' live previews shown over the document (node id to the keys shown).
    const NodeValues& remotePreviews() const { return m_remotePreviews; }
    void setRemotePreviews(const NodeValues& previews);
    // The live previews of peers on `page` as the shown document may take them: only from
    // owners and editors, only keys a drag or a scrub changes, bounded in count and size.
    static NodeValues peerPreviews(const QList<QJsonObject>& records, const QString& page);
    void setAIViewport(const std::optional<AIViewport>& viewport);
    QList<QJsonObject> followers() const;
    void follow(const QJsonObject& peer);
    // One camera step towards the followed viewport; true when origin or zoom changed.
    bool followCamera(QSizeF size, QPointF& origin, double& zoom);

    // Drawing and image insertion ------------------------------------------------------
    std::optional<QString> insertDrawing(const DrawingGesture& gesture, double zoom);
    // The open panel that chooses images: its message, its confirm button and whether it
    // takes several files. Callers set at most one flag; none places images.
    struct ImagePanel {
        QString message;
        QString confirm;
        bool multiple = false;
    };
    static ImagePanel imagePanel(bool asMask, bool replace, bool forTrace);
    // The files chosen in that panel (empty when cancelled); failures go to errorMessage.
    void chooseImages(const QStringList& files, bool asMask, bool replace, bool forTrace);
    // Reads one image file for the trace panel. Throws BrevantError.
    void openDrawing(const QString& path);
    // Reads one image file as the mask (or the new picture) of the primary selection.
    // Throws BrevantError.
    void loadImage(const QString& path, bool asMask, bool replace);
    // Reads the files (the first failure is thrown) and hands their prepared values to
    // `apply`: at once as data URLs, whose failure is thrown too, or, in a hosted
    // document, once every file is uploaded (failures then go to errorMessage).
    using PreparedImagesStep = std::function<void(EditorModel&, const QList<PreparedPlacementImage>&)>;
    void prepareImages(const QStringList& paths, const PreparedImagesStep& apply);
    // Cancels the running image upload and clears it and its progress text at once.
    void cancelImageUpload();

    // Vectorising and trace insertion (EditorTrace.cpp) --------------------------------
    // The menu title for vectorising the nodes: "Vectorise Image…" for one image,
    // "Vectorise Text" for text layers (in the installed translation), or none when they
    // cannot be vectorised here.
    std::optional<QString> vectoriseTitle(const IdSet& ids) const;
    // Adds the trace as a new page sized to its proportions within 594 × 840, holding the
    // hidden image (traceImport, else the selected image) and one path per shape, in one
    // undo step; then shows the page and selects its first path. Quietly does nothing
    // when it cannot apply.
    void insertTrace(const TraceResult& result);
    // Lays the trace over the placed image `id` as the engine places it, in one undo
    // step, and selects the artwork. `source` is the image node the trace was made
    // from. Throws BrevantError when the image changed since or the paths cannot be made.
    void insertPlacedTrace(const TraceResult& result, const QString& id, const QJsonObject& source);

    // Editing operations ---------------------------------------------------------------
    // Each computes its changes from the document and the selection and submits them as
    // one labelled command (one undo step); group, component and mask changes come from
    // the engine's component bridge.

    // Selection structure, groups, frames and components (DesignOperations.cpp).
    const QList<IdSet>& layoutUnits();
    // The axis-aligned box of the rotated frames of the ids (children of an included frame
    // add nothing); none when no id names a node.
    std::optional<QRectF> bounds(const IdSet& ids) const;
    std::optional<QString> selectedInstance() const;
    QList<LayerItem> mainComponents() const;
    std::optional<QString> frameAt(QPointF point);
    NodeTable remapCopies(const NodeTable& copies, const QHash<QString, QString>& ids) const;
    // The bridge's answer, or none for a read-only document or an engine failure (shown in
    // errorMessage). A non-empty change list is submitted as one transaction.
    std::optional<QJsonObject> componentAction(const QString& action, const QJsonObject& values, const QString& label);
    // The only road of a responsive change: the engine's change list for the action,
    // submitted as one step under `label` (no step when empty); refused for a locked
    // node; failures in errorMessage.
    void responsiveEdit(const QJsonObject& action, const QString& label);
    // A breakpoint of the current page's family: a device by its index 0…5, or -1 for the
    // given size.
    void addBreakpoint(int preset, double width, double height);
    void groupSelection();
    void ungroupSelection();
    void frameSelection();
    void releaseFrame(const QString& id);
    void makeComponent();
    // Whether the design selection can become a main component: it is not empty, and none
    // of it already is a component or lies in one.
    bool canMakeComponent();
    void insertComponent(const QString& mainID);
    void detachComponent();
    void duplicateSelection(double dx, double dy);
    void goToMainComponent();

    // Position, size, corners, alignment and stacking (DesignOperations.cpp).
    void position(const QString& id, std::optional<double> x, std::optional<double> y);
    // `fixed` is the point of the box, from its top left in its units, that stays in place.
    void resize(const QString& id, std::optional<double> width, std::optional<double> height, bool keepAspect,
                QPointF fixed = {});
    void setIndependentCorners(bool independent);
    void setCornerRadius(double radius, std::optional<int> corner = std::nullopt);
    void patchSelection(const QJsonObject& values, const QString& label,
                        const std::optional<QSet<QString>>& kinds = std::nullopt);
    std::optional<double> selectionGap(bool horizontal);
    void distributeSelection(bool horizontal, std::optional<double> gap);
    void alignSelection(DesignAlignment alignment, bool toPage);
    void arrangeSelection(LayerArrangement arrangement);

    // Masks (EditingOperations.cpp).
    std::optional<QString> maskGroup() const;
    std::optional<QString> maskActionTitle();
    void makeShapeMask(const std::optional<QString>& shapeID = std::nullopt);
    void editMask(const std::optional<QString>& groupID = std::nullopt);
    void finishMaskEditing();
    void releaseMask();
    QList<LayerItem> maskShapes(const QString& imageID);
    QList<LayerItem> maskedImages(const QString& frameID);

    // Layer reordering: the "order" changes of a row drop (empty: refused), and the drop.
    QJsonArray layerReorderChanges(const IdSet& ids, const QString& target, bool after);
    bool moveLayers(const IdSet& ids, const QString& target, bool after);

    // Page duplication and deletion.
    void duplicatePage(const QString& id, bool asBack);
    void deletePage(const QString& id);

    // Page setup (EditorPages.cpp).
    // The current page's live background layer, else the page id itself: what page fill
    // edits change and what a new page's background is taken from.
    QString pagePaintID() const;
    // Submits one "addPage" (creating: a new page of the settings, added from page `id`)
    // or "resizePage" (page `id`) command and shows the result: a resized page is fitted,
    // a new page becomes current and fitted, a new artboard becomes current in the
    // canvas view with all pages fitted. False when nothing was applied; an engine
    // failure stays in errorMessage.
    bool applyPageSetup(QJsonObject settings, const QString& id, bool creating, bool artboard);
    // Adds an artboard of a catalogue preset beside the pages, from the current page.
    void addArtboard(const CanvasPreset& preset);
    // The one way to change a page's layout guides: `edit` changes the page's settings as
    // the engine normalises them, and the result is stored as one "Artboard guides" patch.
    // Refused without a message for a page other than the current one, a read-only
    // document, a locked page or a node that is no page; nothing is submitted when the
    // text stays the same.
    void changeGuides(const QString& pageID, const std::function<void(QJsonObject&)>& edit);

    // Selection flags and context actions.
    QList<ContextAction> contextActions();
    void contextAction(const QString& id);
    void setSelectionFlag(const QString& key, bool value);

    // Linked text frames (TextFrames.cpp): each one undo step; engine refusals go to
    // errorMessage; nothing in a read-only document.
    // `ids`: the frame being edited, then the frame whose story continues after its story.
    void linkTextFrames(const QStringList& ids);
    // Splits the story before frame `id`, which keeps the text it showed.
    void unlinkTextFrame(const QString& id);

    // Component overrides (ComponentOverrides.cpp).
    // The engine's override rows for the selected instance: of the whole instance with
    // `all`, else of what is selected of it. Empty when there is nothing to show.
    QJsonArray componentOverrideRows(bool all);
    // `command` "apply" pushes the member's value into the main component, "reset" returns
    // the member to it; refused when the selection has moved off the row's layer.
    void changeComponentOverride(const QJsonObject& row, const QString& command, const QString& label);
    bool hasComponentOverrides(const QString& instanceID) const;

    // A main component alone on a white page fitted to it with a margin, as a node table
    // and its page id, for pictures only; none when the document lacks the id.
    std::optional<std::pair<NodeTable, QString>> componentPreview(const QString& id) const;

    // Layer effects (EffectOperations.cpp): each edit is one undo step over the effect
    // targets; nothing in a read-only document (copying excepted).
    // The unlocked layers an effect edit of the selection reaches.
    NodeTable effectTargets();
    // `action`: "add", "remove", "disable", "enable" or "reset".
    void changeEffect(const LayerEffect& effect, const QString& action);
    // Moves an effect of the single selected layer before another, or to the end.
    void moveEffect(const QString& id, const std::optional<QString>& before);
    void stepEffect(const QString& id, int delta);
    // The effects of the single selected layer (or the one named) as clipboard text.
    void copyEffects(const std::optional<QString>& only = std::nullopt);
    // Throws EffectClipboardError for text that is no effect clipboard.
    void pasteEffects(const QString& text, bool replace);
    void removeAllEffects();

    // Artwork clipboard (ArtworkClipboard.cpp): copy, cut and paste of layers through the
    // general clipboard's plain text.
    bool canCopyArtwork();
    bool canCutArtwork();
    bool canPasteArtwork() const;
    // Throws BrevantError.
    QString artworkClipboardText();
    void copyArtworkSelection(bool cut);
    void pasteArtworkSelection(const std::optional<QString>& text, bool inPlace);

private:
    void start(std::unique_ptr<DocumentEngine> engine);
    // The session's absorber: takes a state in as revision `revision`; false when it
    // holds no node table.
    bool takeIn(const QJsonObject& state, const NodeChanges& changes, int revision);

    // Canvas interactions, presence and drawing (private part).
    // Drops the interaction's transaction state and the preview overlay.
    void clearInteractionState();
    void trackFollower();
    QJsonObject drawingNode(const DrawingGesture& gesture, const QRectF& rect, double order);
    void applyImage(const QJsonObject& values, bool asMask, bool replace);
    // Adds the nodes (id to values, each live) as one transaction.
    void insertEntities(const NodeTable& entities, const QString& label);
    double nextLayerOrder();

    void finishTextInput();
    void runToolObserver(EditorTool previous);
    void selectionSet(const std::optional<QString>& previous);
    void clearSelectionCache() { m_selectionCache = SelectionCache{}; }
    void scanAssets();
    void assetLoaded(const QString& reference, const std::optional<QString>& failure);
    void rereadEngine();
    std::optional<QStringList> constructionSources() const;
    bool canCombineShapes() const;
    // The live pages as a node table, for the engine's page operations.
    QJsonObject pageNodes();

    // Editing operations (private part).
    struct SpacingUnit {
        IdSet ids;
        double start = 0;
        double end = 0;
    };
    QList<SpacingUnit> spacingUnits(bool horizontal);
    QJsonArray translatedChanges(const IdSet& ids, double dx, double dy) const;
    // Submits a transaction; true when the engine took it (the document changed hands).
    bool submitChanges(const QString& label, const QJsonArray& changes);
    // A component action whose changes were applied: the answer, or none.
    std::optional<QJsonObject> appliedComponentAction(const QString& action, const QJsonObject& values,
                                                      const QString& label);

    // Stored state in its declared order; initial values as the model starts.
    std::shared_ptr<const GridPlacementRequest> m_placement;
    std::optional<QString> m_imageUploadProgress;
    DragGrid m_placementGrid;
    std::shared_ptr<CommentStore> m_comments;
    std::shared_ptr<RasterSession> m_pixelEditor;
    bool m_openingPixelImage = false;
    BrushSettings m_brush = BrushSettings::studioInk();
    bool m_vectorLibraryRequested = false;
    int m_polygonSides = 5;
    int m_starPoints = 5;
    double m_shapeInnerRatio = 0.45;
    std::optional<QString> m_editingMaskID;
    std::optional<QString> m_editingImageID;
    bool m_cropMovesFrame = false;
    bool m_showComponentLibrary = false;
    std::optional<QString> m_editingGradientID;
    std::optional<QString> m_selectedGradientStopID;
    QJsonObject m_document;
    QJsonObject m_renderDocument;
    int m_revision = 0;
    QString m_pageID = QStringLiteral("poster");
    DocumentViewMode m_documentViewMode = DocumentViewMode::canvas;
    std::optional<QString> m_selectedPageID;
    int m_fitAllRequest = 0;
    std::optional<QString> m_selection = QStringLiteral("photo");
    QSet<QString> m_selectionIDs{QStringLiteral("photo")};
    EditorTool m_tool = EditorTool::select;
    std::optional<QString> m_editingTextID;
    int m_fontPanelRequest = 0;
    QJsonObject m_textSelectionStyle;
    QSet<VectorAnchorSelection> m_vectorAnchors;
    QString m_vectorPointMode = QStringLiteral("move");
    double m_zoom = 0.7;
    int m_fitRequest = 0;
    bool m_previewOriginal = false;
    bool m_showRulers = false;
    bool m_showBleed = false;
    bool m_interfaceHidden = false;
    bool m_showInspector = true;
    bool m_showSidebar = true;
    bool m_showPageSetup = false;
    std::optional<QString> m_editingOperand;
    bool m_showTrace = false;
    bool m_showAI = false;
    bool m_promptBranchRequest = false;
    std::optional<PromptJob> m_aiJob;
    QString m_collaborationStatus = QStringLiteral("Local document");
    int m_productionStart = 0;
    std::optional<QString> m_followingID;
    std::shared_ptr<LiveLink> m_live;
    QString m_inspectorSection = QStringLiteral("Design");
    std::optional<QString> m_errorMessage;
    bool m_canUndo = false;
    bool m_canRedo = false;
    QString m_undoLabel;
    QString m_redoLabel;
    NodeValues m_previewValues;
    SelectionCache m_selectionCache;
    bool m_snapToObjects = true;

    // The engine, commands, the node index and the revision (model/DocumentSession.h).
    std::unique_ptr<DocumentSession> m_session;
    // The document holds what the engine's table held as the bridge last handed it over
    // (in a table of the model's own, with the same nodes), so the bridge's changes apply.
    bool m_documentIsEngines = false;

    // Asset downloads whose failure was reported: a reference that keeps failing (an
    // offline document edited remotely) is reported once and retried quietly after.
    IdSet m_reportedAssetFailures;
    NodeChanges m_changedNodes;
    // The node hidden in the render table while the raster session paints it.
    std::optional<QString> m_hiddenForPainting;
    std::optional<QJsonObject> m_pageDragPresence;

    // Unpublished state behind the accessors above, and the model's own bookkeeping.
    std::shared_ptr<CancellableTask> m_imageUpload;
    IdSet m_loadingPixelAssets;
    bool m_numericScrubbing = false;
    NodeTable m_scrubBaseline;
    QString m_pageViewCacheKey;
    QJsonObject m_pageViewCache;
    QHash<QString, QRectF> m_canvasLayoutCache;
    int m_canvasLayoutRevision = -1;
    bool m_changingSelection = false;
    std::weak_ptr<TextInput> m_activeTextInput;
    std::optional<QString> m_textRecovery;
    bool m_newPageSetup = false;
    std::optional<QJsonObject> m_traceImport;
    std::optional<AIViewport> m_aiViewport;
    std::shared_ptr<CancellableTask> m_aiTask;
    QList<QJsonObject> m_peers;
    NodeValues m_remotePreviews;
    std::optional<QJsonObject> m_transactionBefore;
    std::optional<QString> m_transactionID;
    NodeTable m_transactionNodes;
    QHash<QString, QString> m_duplicateIDs;
    bool m_duplicating = false;
    std::optional<NodeTable> m_preparedPreview;
    int m_snapRevision = -1;
};

// Where frame `id`'s share of its story's text begins, in a prepared document: its
// story-lines plan's "start" when a plan draws it, else the first character our layout
// puts in its columns; a frame that shows nothing starts after the text of the frames
// before it.
qsizetype storySplitOffset(const QJsonObject& prepared, const QString& id);

} // namespace brevant

Q_DECLARE_METATYPE(brevant::DocumentViewMode)
