#pragma once

#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace brevant {

class EditorModel;
struct PreparedPlacementImage;

// What the editor model needs of features built in other folders. Each is the narrow
// face of a feature the model calls; an absent service takes the absent path of its
// caller (no connection, no raster session, no comment store, no asset store).

// The live connection of a hosted document.
class LiveConnection {
public:
    virtual ~LiveConnection() = default;
    // "connecting" until the server's first snapshot, then the user's role.
    virtual QString role() const = 0;
    // The connection was opened for a hosted document launch.
    virtual bool hosted() const = 0;
    // The engine accepted a local command.
    virtual void localChanged() = 0;
    // Hands over the local presence record.
    virtual void presence(const QJsonObject& record) = 0;
    // This participant's presence id; empty until the server names it.
    virtual QString peerID() const = 0;
    // The hosted document id of the launch the connection was opened for; none for a
    // document that was not launched from a workspace.
    virtual std::optional<QString> documentID() const { return std::nullopt; }
};

// The local store of downloaded assets ("brevant-asset:" references).
class AssetStore {
public:
    virtual ~AssetStore() = default;
    // A well-formed reference whose bytes are on this machine.
    virtual bool isCached(const QString& reference) const = 0;
    // Loads the asset, from the cache or through the connection, verifies and caches it,
    // and calls `done` on the main thread with none or the user-facing failure.
    virtual void load(const QString& reference, LiveConnection* connection,
                      std::function<void(std::optional<QString> failure)> done) = 0;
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
};

// The active in-place text input on the canvas.
class TextInput {
public:
    virtual ~TextInput() = default;
    // Ends editing and publishes the text.
    virtual void finish() = 0;
    // Sends undo (or redo) to the text view's undo manager and publishes the text.
    virtual void stepHistory(bool redo) = 0;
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
LinkedImages* linkedImages();
void setLinkedImages(LinkedImages* images);
} // namespace EditorServices

} // namespace brevant
