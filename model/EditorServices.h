#pragma once

#include "model/BrushSettings.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace brevant {

class EditorModel;
struct PreparedPlacementImage;
struct VectorSubpath;

// What the editor model needs of features built in other folders. Each is the narrow
// face of a feature the model calls; an absent service takes the absent path of its
// caller (no connection, no raster session, no comment store, no asset store).

// The live connection of a hosted document.
class LiveLink {
public:
    virtual ~LiveLink() = default;
    // "connecting" until the server's first snapshot, then the user's role.
    virtual QString role() const = 0;
    // The connection was opened for a hosted document launch.
    virtual bool hosted() const = 0;
    // Hands over the local presence record.
    virtual void presence(const QJsonObject& record) = 0;
    // This participant's presence id; empty until the server names it.
    virtual QString peerID() const = 0;
    // The hosted document id of the launch the connection was opened for; none for a
    // document that was not launched from a workspace.
    virtual std::optional<QString> documentID() const { return std::nullopt; }
    // The document's content has arrived (always, for a connection that does not load it).
    virtual bool hasContent() const { return true; }
    // This participant's own presence record; empty until the server names it.
    virtual QJsonObject selfPeer() const { return {}; }
    // Runs a replica action (the decision on a retained edit); a failure ends in the
    // model's errorMessage.
    virtual void action(const QJsonObject&) { }
    // The connection works offline: nothing can be uploaded through it.
    virtual bool offline() const { return false; }
};

// The local store of downloaded assets ("brevant-asset:" references).
class AssetStore {
public:
    virtual ~AssetStore() = default;
    // A well-formed reference whose bytes are on this machine.
    virtual bool isCached(const QString& reference) const = 0;
    // Loads the asset, from the cache or through the connection, verifies and caches it,
    // and calls `done` on the main thread with none or the user-facing failure.
    virtual void load(const QString& reference, LiveLink* connection,
                      std::function<void(std::optional<QString> failure)> done) = 0;
    // Uploads the bytes through the connection's hosted document and caches them; the
    // server's id must equal `expected` (a SHA-256 the caller computed, 32 bytes). Calls
    // `done` on the main thread with the asset reference, or with none and the
    // user-facing failure. A store that cannot upload answers neither.
    virtual void store(const QByteArray& bytes, LiveLink* connection, const std::optional<QByteArray>& expected,
                       std::function<void(std::optional<QString> reference, std::optional<QString> failure)> done)
    {
        (void)bytes;
        (void)connection;
        (void)expected;
        done(std::nullopt, std::nullopt);
    }
};

// The raster editing session of one image node.
class RasterSession {
public:
    virtual ~RasterSession() = default;
    virtual QString id() const = 0;
    // The session edits a standalone image document.
    virtual bool imageOnly() const = 0;
    // Merges the node's "rastrel" text of a newly taken-in document.
    virtual void receivePainting(const QString& rastrel) = 0;
    // Queues one undo (or redo) step of the raster history, then marks the painting changed.
    virtual void stepHistory(bool redo) = 0;
    // Writes the painting into the document (the canvas's save key while painting).
    virtual void save() { }
    // Writes pending raster edits into the document, then calls `done` on the main thread
    // with none or the user-facing failure. A session without pending edits is done at once.
    virtual void ensureImageSaved(std::function<void(std::optional<QString> failure)> done) { done(std::nullopt); }
};

// Opens the raster session of an image node: the node given, else the primary selection;
// painted in isolation or in its layout. Returns at once; failures reach errorMessage.
class PixelEditing {
public:
    virtual ~PixelEditing() = default;
    virtual void begin(EditorModel& model, const std::optional<QString>& id, bool imageOnly) = 0;
};

// Raster images made ready for output: the visible raster images of the given pages carry
// their flattened composite as image sources.
class RasterExport {
public:
    virtual ~RasterExport() = default;
    // Calls `done` on the main thread with the prepared copy of the document, or with the
    // user-facing failure.
    virtual void prepared(const QJsonObject& document, LiveLink* connection, const QSet<QString>& pageIDs,
                          bool forPrinting,
                          std::function<void(QJsonObject document, std::optional<QString> failure)> done) = 0;
};

// The active in-place text input on the canvas.
class TextInput {
public:
    virtual ~TextInput() = default;
    // Ends editing and publishes the text.
    virtual void finish() = 0;
    // Sends undo (or redo) to the text view's undo manager and publishes the text.
    virtual void stepHistory(bool redo) = 0;
    // Writes the painting into the document (the canvas's save key while painting).
    virtual void save() { }
    // A font hover preview of a family (none ends it): the node values it would give,
    // nothing written.
    virtual std::optional<QJsonObject> previewFont(const std::optional<QString>& family, const QJsonObject& style)
    {
        (void)family;
        (void)style;
        return std::nullopt;
    }
    // Applies a font family (and face style values) to the text being edited.
    virtual void commitFont(const QString& family, const QJsonObject& style)
    {
        (void)family;
        (void)style;
    }
    // Applies typography values to the selection, the caret's paragraph or the typing style.
    virtual void applyFormatting(const QJsonObject& values) { (void)values; }
    // Opens the font picker for the text being edited.
    virtual void showFonts() { }
};

// The comments of the document.
class CommentStore {
public:
    virtual ~CommentStore() = default;
    virtual bool canComment() const = 0;
    // Starts placing a pin (when commenting is allowed).
    virtual void start() = 0;
    // Placing off, no open thread, no draft anchor.
    virtual void stopPlacing() = 0;
    // A pin waits to be placed.
    virtual bool placing() const = 0;
    // What the live connection hands over: a snapshot frame, one thread of a
    // "comment" frame, and a read mark raised on the user's other session.
    virtual void snapshot(const QJsonObject& frame) { (void)frame; }
    // The same frame with the text it was read from, for a store that reads its threads
    // straight from the text.
    virtual void snapshot(const QJsonObject& frame, QByteArrayView text)
    {
        (void)text;
        snapshot(frame);
    }
    virtual void receive(const QJsonObject& thread) { (void)thread; }
    virtual void raiseRead(const QString& threadID, qint64 version)
    {
        (void)threadID;
        (void)version;
    }
};

// Text stories and typography.
class TextStories {
public:
    virtual ~TextStories() = default;
    virtual const QSet<QString>& typographyKeys() const = 0;
    // The first frame of the linked story of a text node.
    virtual QString root(const QJsonObject& document, const QString& id) const = 0;
    // "textRuns" text without the given style keys.
    virtual QString clearingOverrides(const QString& textRuns, const QSet<QString>& keys) const = 0;
    // The document with its linked stories decorated for reading.
    virtual QJsonObject prepared(const QJsonObject& document) const = 0;
};

// Members of the model that belong to the vector and construction features.
class ShapeEditing {
public:
    virtual ~ShapeEditing() = default;
    virtual std::optional<QStringList> constructionSources(const EditorModel& model) const = 0;
    virtual bool canCombineShapes(const EditorModel& model) const = 0;
    virtual bool selectAllVectorAnchors(EditorModel& model) = 0;
    virtual bool editOperands(EditorModel& model, std::optional<QPointF> point, std::optional<QString> source) = 0;
    virtual std::optional<QString> activeGradientID(const EditorModel& model) const = 0;
    // Moves the construction operand being edited by the offset.
    virtual void nudgeOperand(EditorModel& model, double dx, double dy) = 0;
};

// Image placement: makes prepared images the canvas's pending placement.
class ImagePlacement {
public:
    virtual ~ImagePlacement() = default;
    virtual void begin(EditorModel& model, const QList<PreparedPlacementImage>& images) = 0;
};

// A running task that can be cancelled.
class CancellableTask {
public:
    virtual ~CancellableTask() = default;
    virtual void cancel() = 0;
};

// The clip of a spray stroke: the path entries {"path", "rule"} as the engine gave them
// (the node stores them, and every later drawing rebuilds from them) and their union.
struct BrushStencil {
    QJsonArray paths;
    QPainterPath outline;
};

// The brush engine's vector strokes: the pencil draws only while they are registered.
class VectorBrushes {
public:
    virtual ~VectorBrushes() = default;
    // The centre line of the samples, their width profile, and the filled outline of a
    // stroke along a centre path, for the live preview.
    virtual VectorSubpath centerline(const QList<BrushSample>& samples, const BrushSettings& brush) const = 0;
    virtual QList<double> profile(const QList<BrushSample>& samples) const = 0;
    virtual QList<VectorSubpath> outline(const QPainterPath& centre, const BrushSettings& brush,
                                         const QList<double>& profile) const = 0;
    // Adds the stroke as a node in one undo step; failures go to the model's error message.
    virtual void insertStroke(EditorModel& model, const QList<BrushSample>& samples, const BrushSettings& brush,
                              const std::optional<BrushStencil>& stencil) = 0;
    // The clip of a spray stroke over the given node dictionaries, none when they give no
    // paths. Throws BrevantError.
    virtual std::optional<BrushStencil> sprayStencil(EditorModel& model, const QJsonArray& shapes) = 0;
};

// Linked images: the current image node of another document on the hosted server.
class LinkedImages {
public:
    virtual ~LinkedImages() = default;
    // The linked document's image node (its "src" the current source), or none when it
    // cannot be loaded. Blocks; called off the main thread by the preflight worker.
    virtual std::optional<QJsonObject> load(const QString& id, const QString& server, const QString& token) = 0;
};

// Process-wide services, registered by their features at start-up (main thread).
namespace EditorServices {
AssetStore* assetStore();
void setAssetStore(AssetStore* store);
const TextStories* textStories();
void setTextStories(const TextStories* stories);
ShapeEditing* shapeEditing();
void setShapeEditing(ShapeEditing* editing);
ImagePlacement* imagePlacement();
void setImagePlacement(ImagePlacement* placement);
VectorBrushes* vectorBrushes();
void setVectorBrushes(VectorBrushes* brushes);
// Absent: documents go out as they are.
RasterExport* rasterExport();
void setRasterExport(RasterExport* exporter);
LinkedImages* linkedImages();
void setLinkedImages(LinkedImages* images);
// Absent: nothing offers painting.
inline PixelEditing*& pixelEditingSlot()
{
    static PixelEditing* editing = nullptr;
    return editing;
}
inline PixelEditing* pixelEditing() { return pixelEditingSlot(); }
inline void setPixelEditing(PixelEditing* editing) { pixelEditingSlot() = editing; }
} // namespace EditorServices

} // namespace brevant
