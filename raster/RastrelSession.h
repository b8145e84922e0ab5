#pragma once
// The live pixel-editing state of one image node: the compositor holding its layers, the raster
// tool and brush, the selection, the stroke being drawn and the handles of the tasks that save,
// merge, preview and flush the painting. The editor model holds the one open session strongly;
// the session holds the model weakly, and every step that needs the model does nothing once it
// is gone. Published fields announce willChange() before they are set and their own signal
// after, so views rebuild from the session alone. Main thread.
#include "canvas/ToolbarCommand.h"
#include "hosted/CollaborationAPI.h"
#include "hosted/SessionServices.h"
#include "model/BrushSettings.h"
#include "model/EditorModel.h"
#include "model/EditorServices.h"
#include "model/Published.h"
#include "raster/PaintCatalogue.h"
#include "raster/PaintSession.h"
#include "raster/PaintStroke.h"
#include "raster/PaintStrokeCurve.h"
#include "raster/RastrelFormats.h"
#include "raster/RastrelGPU.h"
#include "raster/TilePng.h"
#include "raster/WorkChain.h"
#include "render/LruCache.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtGlobal>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

class QFileDialog;

namespace brevant {

class PaintLayoutSampler;
class PaintSelection;
class PreparedPatch;

class RastrelSession : public QObject,
                       public RasterSession,
                       public SavedPainting,
                       public PaintSession,
                       public std::enable_shared_from_this<RastrelSession> {
    Q_OBJECT

public:
    // A picture opened for painting is decoded whole, once, before it is cut into tiles: at most
    // this many pixels (1 GiB of tiles), and at most maxSide a side.
    static constexpr qint64 pixelBudget = 268435456;
    static constexpr int maxSide = RastrelGPU::maxSide;
    // The longer side of the picture drawn where no tile is resident.
    static constexpr int previewSide = RastrelGPU::previewSide;
    static inline const QString tooLargeMessage =
        QStringLiteral("This image is too large to paint. Its limit is 268 megapixels.");
    static inline const QString undecodableMessage = QStringLiteral("This image cannot be decoded.");
    static inline const QString changedMessage = QStringLiteral("The image changed while opening.");
    // The ordinary save's failures.
    static inline const QString changedElsewhereMessage =
        QStringLiteral("This image changed elsewhere. Export a PSD to keep your version before leaving.");
    static inline const QString changedWhileSavingMessage =
        QStringLiteral("The image changed while saving. Export a PSD to keep your work.");
    static inline const QString notAppliedMessage =
        QStringLiteral("The painting could not be applied. Please try again.");
    // The image document's automatic write's failures.
    static inline const QString imageChangedElsewhereMessage =
        QStringLiteral("This image changed elsewhere. Export a PSD to keep your work.");
    static inline const QString imageChangedDuringSaveMessage =
        QStringLiteral("Image changed during save. Export a PSD to keep your work.");
    static inline const QString imageNotSavedMessage = QStringLiteral("Could not save this image. Try again.");
    // Waiting for the image document's painting before it is read.
    static inline const QString finishStrokeMessage = QStringLiteral("Finish the current stroke first.");
    static inline const QString stillSyncingMessage =
        QStringLiteral("Image changes are still syncing. Try again in a moment.");
    // A collaborator replaced or locked the image.
    static inline const QString replacedMessage =
        QStringLiteral("The image was replaced or locked. Export a copy before closing.");
    static inline const QString pictureEncodeMessage = QStringLiteral("Could not encode the painted image.");
    static inline const QString paintLabel = QStringLiteral("Paint image");
    // The automatic write of an image document waits this long after the last edit; less when
    // collaborators are there to see the saved paint.
    static constexpr std::chrono::milliseconds imageSaveDelay{1500};
    static constexpr std::chrono::milliseconds sharedImageSaveDelay{400};
    // Below QStandardPaths::AppDataLocation.
    static inline const QString brushLibraryFile = QStringLiteral("Brevant/Rastrel/brushes.json");

    // `node` is the image node as the session knows it; `gpu` holds its layers.
    RastrelSession(EditorModel* model, QString id, QJsonObject node, RastrelGPU gpu);
    ~RastrelSession() override;

    // Leaves pixel editing without writing the painting into the document: unsaved painting is
    // lost. An image document never leaves pixel editing, so there it does nothing.
    void cancel();

    // Runs `action` on the main thread after `delay` unless the handle is cancelled first or
    // the session is gone; the task holds the session weakly.
    std::shared_ptr<Cancellation> after(std::chrono::milliseconds delay, std::function<void(RastrelSession&)> action);

    // The brushes of the library file: an empty list when it is missing, unreadable or not a
    // JSON array of brushes.
    static QList<BrushSettings> readBrushLibrary();

    // RasterSession.
    QString id() const override { return m_id; }
    bool imageOnly() const override { return m_imageOnly; }
    void receivePainting(const QString& rastrel) override;
    void stepHistory(bool redo) override;
    // Writes the painting into the node as one "Paint image" step and ends the session; in an
    // image document it writes now and stays open. Returns at once; failures go to `message`.
    void save() override;
    // Calls `done` once the image document's painting is written, or with the failure.
    void ensureImageSaved(std::function<void(std::optional<QString> failure)> done) override;

    // SavedPainting.
    bool imageDirty() const override { return m_imageDirty; }
    void flushImageChanges() override;

    // The image document's automatic write, restarted by every edit.
    void scheduleImageSave();
    // Resumes once an image document's painting is written; throws the sentence that stopped it.
    // Succeeds at once outside image documents.
    QCoro::Task<void> ensureImageSaved();
    // What a save writes into the image node: its four values ("src", "rastrel", "naturalWidth",
    // "naturalHeight"), made on a worker as the inline archive can be tens of megabytes, and the
    // two texts to read back.
    struct EncodedPainting {
        QString source;
        QString raster;
        QJsonObject values;
        // The values with the inline archive already the engine's text; none when hosted.
        std::shared_ptr<const PreparedPatch> prepared;
    };
    // The image source ("src") and the raster value ("rastrel") of the painting. Tiles without a
    // stored copy are stored and keep their new sources; the preview is rebuilt. The archive is
    // stored as an asset only for a hosted document. Throws the first failure.
    QCoro::Task<EncodedPainting> encodePainting(QPointer<EditorModel> model);
    // Takes in what collaborators changed in the node since `original` (RastrelMerge.cpp): a
    // change that leaves the painting alone becomes the new `original`; their painting is merged
    // tile by tile, and pixel by pixel where both sides changed a tile. Throws the sentence of a
    // refusal, and then neither the painting nor `original` has changed. `observing` is the
    // receive loop's call, which also gives way to a save or write begun meanwhile.
    QCoro::Task<void> integrateRemotePainting(QPointer<EditorModel> model, bool observing);
    static inline const QString tooManyTilesMessage =
        QStringLiteral("Too many overlapping tiles to compare. Export your draft.");
    static inline const QString comparisonTileMessage = QStringLiteral("Invalid comparison tile.");
    static inline const QString changedAgainMessage = QStringLiteral("Artwork changed again. Retry saving.");
    static inline const QString brushInputMessage = QStringLiteral("New brush input arrived while comparing layers.");
    // Distinct tile sources decoded for one merge at most.
    static constexpr qsizetype comparisonSourceLimit = 256;
    // Quiet time before a collaborator's painting is merged.
    static constexpr std::chrono::milliseconds receiveDelay{80};
    // The words of a comparison tile: exactly one 256 × 256 PNG, premultiplied. Throws
    // comparisonTileMessage for anything else.
    static TilePixels comparisonPixels(const QByteArray& bytes);

    // Live drafts for collaborators (RastrelDrafts.cpp): the wait after a change, the largest
    // image that sends them, the thumbnail's longer side and the largest PNG sent.
    static constexpr std::chrono::milliseconds draftDelay{125};
    static constexpr qint64 draftPixelLimit = 2097152;
    static constexpr int draftSide = 96;
    static constexpr qsizetype draftBytesLimit = 43008;
    // The thumbnail size of a `size` image: the longer side at most draftSide, never enlarged,
    // each side at least 1.
    static QSize draftSize(QSize size);
    // The PNG of a thumbnail, called on a worker; empty when it cannot be encoded.
    using DraftEncoder = std::function<QByteArray(const QImage& thumbnail)>;
    void setDraftEncoder(DraftEncoder encoder) { m_draftEncoder = std::move(encoder); }
    static QByteArray draftPng(const QImage& thumbnail);
    // The timer of the automatic write, QCoro::sleepFor unless replaced.
    using Sleep = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;
    void setSleep(Sleep sleep) { m_sleep = std::move(sleep); }

    // PaintSession.
    RastrelGPU& gpu() override { return m_gpu; }
    QPointer<EditorModel> model() const override { return m_model; }
    bool current() const override;
    bool readOnly() const override;
    PaintTool tool() const override { return m_tool; }
    void setTool(PaintTool tool) override;
    std::shared_ptr<const PaintSelection> selection() const override { return m_selection; }
    void setSelectionValue(std::shared_ptr<const PaintSelection> selection) override;
    const BrushSettings& brush() const override { return m_brush; }
    void setBrushColor(const QString& color) override;
    double tolerance() const override { return m_tolerance; }
    bool sampleMerged() const override { return m_sampleMerged; }
    bool alphaLock() const override { return m_alphaLock; }
    QString gradientEnd() const override { return m_gradientEnd; }
    void setMessage(const QString& message) override;
    void enqueue(std::function<QCoro::Task<void>()> step) override;
    QCoro::Task<void> ensure(QSet<PixelTile> keys, bool includeHidden) override;
    void changed() override;
    QCoro::Task<PaintLoupePixels> pickPixels(const PaintPick& pick) override;

    // Residency. Stores every painted tile outside the viewport and releases the tiles outside
    // it that have a stored copy; throws the first failed store, and that tile stays.
    QCoro::Task<void> evict();
    // Queues the loading of the tiles in view, after the tiles outside it are stored and
    // released; nothing while saving or after a save ended the session. A view of more than
    // 256 tile-layer pairs shows the preview instead.
    void prepareView();
    static constexpr qint64 viewPairLimit = 256;
    // Rebuilds the picture drawn where no tile is resident from every stored and painted tile,
    // installs it and returns it; each tile it loads is released again.
    QCoro::Task<QImage> previewImage();
    static inline const QString previewCreateMessage = QStringLiteral("Cannot create layout preview.");
    // Closes the engine's open stroke (the stroke's end step): a view preparation that came up
    // while the stroke was open runs now.
    void closeStroke(bool cancel);
    // The encoder of evicted tiles, TilePng::encode unless replaced; an empty result leaves the
    // tile resident and unstored. Called on worker threads.
    using TileEncoder = std::function<QByteArray(const TileBuffer& tile)>;
    void setTileEncoder(TileEncoder encoder) { m_tileEncoder = std::move(encoder); }

    // Stroke input (RastrelStrokes.cpp). Each returns at once: it smooths the input and queues
    // the painting on the work chain. One beginStroke, any number of moveStroke, one endStroke;
    // calls out of that order paint nothing. `scale` is view points per image pixel and only
    // tunes the smoothing. A sample whose point or pressure is not finite is dropped.
    void beginStroke(const BrushSample& sample, double scale);
    void moveStroke(const QList<BrushSample>& samples);
    void endStroke(bool cancel);
    // Queues the painting of samples of the stroke under way, after the tiles they reach.
    void submitStroke(const QList<BrushSample>& samples);
    // How far from a sample the brush's dabs can reach, in image pixels: its scatter spreads
    // them further.
    static double reach(const BrushSettings& brush);
    // The tiles one sample's segment can touch: under the pointer, mirrored, and the clone
    // source; `previousPoint` moves on to the sample.
    QSet<PixelTile> strokeKeys(const BrushSample& sample, double reach);

    // Layers as the layers panel shows them, top first (RastrelLayerOps.cpp).
    QStringList displayedLayerIDs() const;
    // Makes the layer active; observers hear of it on a later turn, if it still holds then.
    void selectLayer(const QString& id);
    // Adds "Paint Layer <n>" on top as one undo step and makes it active.
    void addPaintLayer();
    // Moves the panel's rows at `sourceOffsets` before the row at `destination` (the end for
    // the row count), `shownIDs` being the rows as the panel showed them. False when refused
    // or when nothing moved.
    bool moveLayers(const QList<int>& sourceOffsets, int destination, const QStringList& shownIDs);

    // Layered files in (RastrelImportPSD.cpp). A converted file waits in `pendingPSD` until the
    // user confirms that it replaces the painting; a second file replaces a waiting one.
    Q_PROPERTY(std::optional<brevant::RastrelFormats::Document> pendingPSD READ pendingPSD NOTIFY pendingPSDChanged)
    const std::optional<RastrelFormats::Document>& pendingPSD() const { return m_pendingPSD; }
    void clearPendingPSD();
    // A window-modal dialog for one existing file, read whole and converted by importPSD.
    void choosePSD();
    // Converts the bytes on a worker; sets `pendingPSD` or `message`.
    void importPSD(QByteArray bytes);
    // Installs the waiting file, holding `saving` on this session meanwhile; nothing when none
    // waits. A failure leaves this session as it was, with the sentence in `message`.
    void acceptPSD();
    // Replaces this session with one painting the document's layers. Throws the sentence that
    // stopped it, and then this session is unchanged.
    QCoro::Task<void> installPSD(RastrelFormats::Document document);
    // Puts a converted document within what a painting can hold, each change noted in its
    // warnings: opacity into 0 to 1 (NaN as 1), blends outside the six as "normal", names cut
    // to psdNameLimit characters. Throws psdLayerLimitMessage above psdLayerLimit layers.
    static void normalisePSD(RastrelFormats::Document& document);
    static constexpr int psdNameLimit = 512;
    static constexpr int psdLayerLimit = 256;
    static inline const QString psdLayerLimitMessage = QStringLiteral("This file has more than 256 layers.");
    static inline const QString psdFilter = QStringLiteral("PSD image (*.psd *.psb)");

    // The painting leaving as files (RastrelExportPNG.cpp, RastrelExportPSD.cpp). Each does
    // nothing while `saving` is set and holds it while it runs.
    // The flattened painting at full size, one row of tiles in memory at a time.
    void exportPNG();
    // The layers and the flattened painting as a layered file, up to psdPixelLimit pixels.
    void exportPSD();
    // Stops a PNG export under way before its next tile; it leaves no file.
    void cancelExport();
    static constexpr qint64 psdPixelLimit = 67108864;
    static inline const QString psdSizeMessage = QStringLiteral(
        "PSD export currently supports up to 64 megapixels. Full-resolution tiles remain in the Vesk document.");
    static inline const QString pngDoneMessage = QStringLiteral("PNG exported at full resolution.");
    static inline const QString pngProgressMessage = QStringLiteral("Exporting PNG · %1%");
    static inline const QString effectsLayerName = QStringLiteral("Vesk Effects");

    // Published fields that the faces above read.
    Q_PROPERTY(bool imageOnly READ imageOnly WRITE setImageOnly NOTIFY imageOnlyChanged)
    Q_PROPERTY(bool imageDirty READ imageDirty WRITE setImageDirty NOTIFY imageDirtyChanged)
    Q_PROPERTY(brevant::PaintTool tool READ tool WRITE setTool NOTIFY toolChanged)
    Q_PROPERTY(double tolerance READ tolerance WRITE setTolerance NOTIFY toleranceChanged)
    Q_PROPERTY(bool sampleMerged READ sampleMerged WRITE setSampleMerged NOTIFY sampleMergedChanged)
    Q_PROPERTY(bool alphaLock READ alphaLock WRITE setAlphaLock NOTIFY alphaLockChanged)
    Q_PROPERTY(QString gradientEnd READ gradientEnd WRITE setGradientEnd NOTIFY gradientEndChanged)
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY messageChanged)
    // The model, while it still holds this session, announces a real change too.
    void setImageOnly(bool value);
    void setImageDirty(bool value);
    void setBrush(const BrushSettings& value);
    void setTolerance(double value);
    void setSampleMerged(bool value);
    void setAlphaLock(bool value);
    void setGradientEnd(const QString& value);
    const QString& message() const { return m_message; }
    Q_PROPERTY(bool writingImage READ writingImage WRITE setWritingImage NOTIFY writingImageChanged)
    Q_PROPERTY(
        std::optional<QString> imageSaveError READ imageSaveError WRITE setImageSaveError NOTIFY imageSaveErrorChanged)
    Q_PROPERTY(brevant::PaintCombine combine READ combine WRITE setCombine NOTIFY combineChanged)
    Q_PROPERTY(brevant::PaintSymmetry symmetry READ symmetry WRITE setSymmetry NOTIFY symmetryChanged)
    Q_PROPERTY(bool sampleBehind READ sampleBehind WRITE setSampleBehind NOTIFY sampleBehindChanged)
    Q_PROPERTY(double strength READ strength WRITE setStrength NOTIFY strengthChanged)
    Q_PROPERTY(brevant::SmudgeMode smudgeMode READ smudgeMode WRITE setSmudgeMode NOTIFY smudgeModeChanged)
    Q_PROPERTY(qint64 revision READ revision WRITE setRevision NOTIFY revisionChanged)
    Q_PROPERTY(bool saving READ saving WRITE setSaving NOTIFY savingChanged)
    Q_PROPERTY(std::optional<QUrl> exportedURL READ exportedURL WRITE setExportedURL NOTIFY exportedURLChanged)
    const bool& writingImage() const { return m_writingImage; }
    void setWritingImage(const bool& value) { publish(m_writingImage, value, &RastrelSession::writingImageChanged); }
    const std::optional<QString>& imageSaveError() const { return m_imageSaveError; }
    void setImageSaveError(const std::optional<QString>& value)
    {
        publish(m_imageSaveError, value, &RastrelSession::imageSaveErrorChanged);
    }
    const brevant::PaintCombine& combine() const { return m_combine; }
    void setCombine(const brevant::PaintCombine& value) { publish(m_combine, value, &RastrelSession::combineChanged); }
    const brevant::PaintSymmetry& symmetry() const { return m_symmetry; }
    void setSymmetry(const brevant::PaintSymmetry& value)
    {
        publish(m_symmetry, value, &RastrelSession::symmetryChanged);
    }
    const bool& sampleBehind() const { return m_sampleBehind; }
    void setSampleBehind(const bool& value) { publish(m_sampleBehind, value, &RastrelSession::sampleBehindChanged); }
    const double& strength() const { return m_strength; }
    void setStrength(const double& value) { publish(m_strength, value, &RastrelSession::strengthChanged); }
    const std::optional<QPointF>& stampSource() const { return m_stampSource; }
    void setStampSource(const std::optional<QPointF>& value)
    {
        publish(m_stampSource, value, &RastrelSession::stampSourceChanged);
    }
    const brevant::SmudgeMode& smudgeMode() const { return m_smudgeMode; }
    void setSmudgeMode(const brevant::SmudgeMode& value)
    {
        publish(m_smudgeMode, value, &RastrelSession::smudgeModeChanged);
    }
    const qint64& revision() const { return m_revision; }
    void setRevision(const qint64& value) { publish(m_revision, value, &RastrelSession::revisionChanged); }
    const bool& saving() const { return m_saving; }
    void setSaving(const bool& value) { publish(m_saving, value, &RastrelSession::savingChanged); }
    const QList<BrushSettings>& importedBrushes() const { return m_importedBrushes; }
    void setImportedBrushes(const QList<BrushSettings>& value)
    {
        publish(m_importedBrushes, value, &RastrelSession::importedBrushesChanged);
    }
    const std::optional<QUrl>& exportedURL() const { return m_exportedURL; }
    void setExportedURL(const std::optional<QUrl>& value)
    {
        publish(m_exportedURL, value, &RastrelSession::exportedURLChanged);
    }

    // Unpublished state.
    const QJsonObject& original() const { return m_original; }
    qint64 imageGeneration() const { return m_imageGeneration; }
    void setImageGeneration(qint64 generation) { m_imageGeneration = generation; }
    const std::shared_ptr<Cancellation>& scheduledSave() const { return m_scheduledSave; }
    void setScheduledSave(std::shared_ptr<Cancellation> task) { m_scheduledSave = std::move(task); }
    const std::shared_ptr<Cancellation>& incomingPaint() const { return m_incomingPaint; }
    void setIncomingPaint(std::shared_ptr<Cancellation> task) { m_incomingPaint = std::move(task); }
    const std::optional<QString>& pendingArchive() const { return m_pendingArchive; }
    void setPendingArchive(const std::optional<QString>& archive) { m_pendingArchive = archive; }
    PaintTool selectionTool() const { return m_selectionTool; }
    PaintTool colourTool() const { return m_colourTool; }
    const std::optional<QPointF>& stampDelta() const { return m_stampDelta; }
    void setStampDelta(const std::optional<QPointF>& delta) { m_stampDelta = delta; }
    const std::optional<QString>& savedSource() const { return m_savedSource; }
    void setSavedSource(const std::optional<QString>& source) { m_savedSource = source; }
    // The last item of the work chain; cancelling it skips it.
    const std::shared_ptr<WorkItem>& inputTail() const { return m_chain.tail(); }
    // Resumes once the item has run or been skipped.
    static QCoro::Task<void> finished(std::shared_ptr<WorkItem> item) { return WorkChain::finished(std::move(item)); }
    const std::optional<BrushSample>& previousPoint() const { return m_previousPoint; }
    void setPreviousPoint(const std::optional<BrushSample>& sample) { m_previousPoint = sample; }
    const BrushSettings& strokeBrush() const { return m_strokeBrush; }
    void setStrokeBrush(const BrushSettings& brush) { m_strokeBrush = brush; }
    PaintSymmetry strokeSymmetry() const { return m_strokeSymmetry; }
    void setStrokeSymmetry(PaintSymmetry symmetry) { m_strokeSymmetry = symmetry; }
    std::optional<PaintStrokeCurve>& curve() { return m_curve; }
    const std::shared_ptr<Cancellation>& idleFlush() const { return m_idleFlush; }
    void setIdleFlush(std::shared_ptr<Cancellation> task) { m_idleFlush = std::move(task); }
    const std::shared_ptr<Cancellation>& draftPreview() const { return m_draftPreview; }
    void setDraftPreview(std::shared_ptr<Cancellation> task) { m_draftPreview = std::move(task); }
    bool draftSent() const { return m_draftSent; }
    void setDraftSent(bool sent) { m_draftSent = sent; }
    // The engine's open stroke.
    PaintStroke& stroke() { return m_stroke; }

Q_SIGNALS:
    // Emitted before every change of a published field.
    void willChange();
    void imageOnlyChanged();
    void imageDirtyChanged();
    void brushChanged();
    void toolChanged();
    void selectionChanged();
    void toleranceChanged();
    void sampleMergedChanged();
    void alphaLockChanged();
    void gradientEndChanged();
    void messageChanged();

    void writingImageChanged();
    void imageSaveErrorChanged();
    void combineChanged();
    void symmetryChanged();
    void sampleBehindChanged();
    void strengthChanged();
    void stampSourceChanged();
    void smudgeModeChanged();
    void revisionChanged();
    void savingChanged();
    void importedBrushesChanged();
    void exportedURLChanged();
    void activeLayerChanged();
    void pendingPSDChanged();

private:
    // Sets a published field: willChange(), the value, then its signal; nothing when equal.
    template <typename T> bool publish(T& field, const T& value, void (RastrelSession::*signal)())
    {
        if (field == value)
            return false;
        Q_EMIT willChange();
        field = value;
        Q_EMIT(this->*signal)();
        return true;
    }

    // Makes the tiles the samples can touch resident (not the hidden layers).
    QCoro::Task<void> prepare(QList<BrushSample> samples, BrushSettings brush);
    // Prepares and paints one batch of the open stroke, making resident what its dabs still need.
    QCoro::Task<void> paintBatch(QList<BrushSample> samples);
    void armIdleFlush();
    // What the stroke's first work item starts it with.
    struct StrokeStart {
        std::optional<QPointF> offset;
        BrushSettings brush;
        PaintSymmetry symmetry;
        PaintTool tool;
        SmudgeMode smudgeMode;
        bool alphaLock;
        BrushSample sample;
    };
    QCoro::Task<void> startStroke(StrokeStart start);
    QCoro::Task<void> paintSubmitted(QList<BrushSample> samples);

    // Queues the live draft for collaborators: one pending at a time, sent 125 ms later.
    void queueDraft();
    static QCoro::Task<void> runDraft(std::weak_ptr<RastrelSession> weak, std::weak_ptr<LiveLink> link,
                                      std::shared_ptr<Cancellation> handle);
    // Everything a draft needs holds at this moment for `link`.
    bool draftReady(const std::shared_ptr<LiveLink>& link) const;
    // Withdraws the live draft shown to collaborators.
    void clearDraft();
    // The receive loop of one remote value, retrying every receiveDelay until it is merged.
    static QCoro::Task<void> receiveLoop(std::weak_ptr<RastrelSession> weak, QString value,
                                         std::shared_ptr<Cancellation> handle);
    QCoro::Task<void> integrate(QPointer<EditorModel> model, bool observing, std::shared_ptr<Cancellation> task);
    void noteImageEdit();
    QCoro::Task<void> runSave(std::shared_ptr<RastrelSession> self, QPointer<EditorModel> model);
    QCoro::Task<void> writeImage(std::shared_ptr<RastrelSession> self, QPointer<EditorModel> model);
    QCoro::Task<void> writeImageNow(QPointer<EditorModel> model, qint64 generation);
    static QCoro::Task<void> sleepThenFlush(std::weak_ptr<RastrelSession> weak, std::shared_ptr<Cancellation> handle);
    static QCoro::Task<void> reportSaved(std::shared_ptr<RastrelSession> self,
                                         std::function<void(std::optional<QString> failure)> done);
    void failedStep(const QString& message);
    QCoro::Task<void> prepareViewNow();
    void setPendingPSD(std::optional<RastrelFormats::Document> document);
    // A window-modal file dialog over the document's window, deleted when it closes.
    QFileDialog* fileDialog(const QString& title) const;
    // Opens the dialog and resumes with the chosen file, or none when it is cancelled or gone.
    static QCoro::Task<std::optional<QString>> chosenFile(QFileDialog* dialog);
    QCoro::Task<void> convertPSD(QByteArray bytes);
    QCoro::Task<void> runAcceptPSD(RastrelFormats::Document document);
    QCoro::Task<void> runExportPNG();
    QCoro::Task<void> runExportPSD();
    // What the composite of one tile reads: the stored copies and the unstored buffers.
    struct PreviewInputs {
        std::vector<QString> sources;
        std::vector<std::weak_ptr<const TileBuffer>> tiles;
        bool same(const PreviewInputs& other) const;
    };
    // The preview's piece of one tile, with what it was made from.
    struct PreviewPiece {
        QImage image;
        QPoint at;
        PreviewInputs inputs;
    };
    // What the composite of `key` is made of, as text, with the inputs to compare.
    QString previewIdentity(const PixelTile& key, PreviewInputs& inputs) const;
    static QCoro::Task<void> waitThenRun(std::weak_ptr<RastrelSession> weak, std::chrono::milliseconds delay,
                                         std::shared_ptr<Cancellation> handle,
                                         std::function<void(RastrelSession&)> action);

    // Declaration order is the order of the fields.
    QPointer<EditorModel> m_model;
    const QString m_id;
    RastrelGPU m_gpu;
    QJsonObject m_original;
    bool m_imageDirty = false;
    bool m_writingImage = false;
    std::optional<QString> m_imageSaveError;
    qint64 m_imageGeneration = 0;
    std::shared_ptr<Cancellation> m_scheduledSave;
    std::shared_ptr<Cancellation> m_incomingPaint;
    std::optional<QString> m_pendingArchive;
    bool m_imageOnly = false;
    BrushSettings m_brush = BrushSettings::studioInk();
    PaintTool m_selectionTool = PaintTool::lasso;
    PaintTool m_colourTool = PaintTool::sample;
    PaintTool m_tool = PaintTool::paint;
    std::shared_ptr<const PaintSelection> m_selection;
    PaintCombine m_combine = PaintCombine::replace;
    PaintSymmetry m_symmetry = PaintSymmetry::none;
    bool m_alphaLock = false;
    bool m_sampleBehind = false;
    bool m_sampleMerged = true;
    double m_tolerance = 0.1;
    double m_strength = 0.82;
    std::optional<QPointF> m_stampSource;
    std::optional<QPointF> m_stampDelta;
    SmudgeMode m_smudgeMode = SmudgeMode::pull;
    QString m_gradientEnd = QStringLiteral("#FFFFFF");
    qint64 m_revision = 0;
    bool m_saving = false;
    std::optional<QString> m_savedSource;
    QString m_message;
    QList<BrushSettings> m_importedBrushes;
    std::optional<QUrl> m_exportedURL;
    std::optional<RastrelFormats::Document> m_pendingPSD;
    // Conversions started; only the last one's result is kept.
    quint64 m_psdConversion = 0;
    std::stop_source m_exportStop;
    std::optional<BrushSample> m_previousPoint;
    BrushSettings m_strokeBrush = BrushSettings::studioInk();
    PaintSymmetry m_strokeSymmetry = PaintSymmetry::none;
    std::optional<PaintStrokeCurve> m_curve;
    std::shared_ptr<Cancellation> m_idleFlush;
    // Renders the layout behind the painting for the eyedropper, made on the first pick there.
    std::shared_ptr<PaintLayoutSampler> m_layoutSampler;
    std::shared_ptr<Cancellation> m_draftPreview;
    bool m_draftSent = false;
    Sleep m_sleep = [](std::chrono::milliseconds delay) -> QCoro::Task<void> { co_await QCoro::sleepFor(delay); };

    PaintStroke m_stroke{m_gpu};
    // A view preparation came up while the engine was painting.
    bool m_viewDeferred = false;
    TileEncoder m_tileEncoder = [](const TileBuffer& tile) { return TilePng::encode(tile); };
    DraftEncoder m_draftEncoder = &RastrelSession::draftPng;
    LruCache<PreviewPiece> m_previewPieces{previewCacheCost};
    QHash<PixelTile, QString> m_previewKeys;
    static constexpr qint64 previewCacheCost = 64LL * 1024 * 1024;
    // Last: it goes first, skipping whatever still waits.
    WorkChain m_chain{{[this]() -> std::shared_ptr<void> { return weak_from_this().lock(); },
                       [this] { return current(); }, [this](const QString& message) { failedStep(message); }}};
};

} // namespace brevant
