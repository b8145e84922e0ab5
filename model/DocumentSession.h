#pragma once

#include "core/EngineState.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace brevant {

class CoreBridge;
class NodeIndex;
struct JsonWithout;

// A value of the engine's own, held across calls so that a large document crosses into
// the engine once for many of them. It lets go of the value when released, or never
// once its engine is gone.
class EngineValue {
public:
    virtual ~EngineValue() = default;
};

// What one call that may change the engine state answers: the state, the nodes it
// changed against the one before, and the replica operation the call queued (a local
// command on a live replica).
struct EngineReply {
    QJsonObject state;
    NodeChanges changes;
    std::optional<QJsonObject> operation;
};

// The shared editing engine of one open document as its session calls it. The real one
// is the engine bridge; tests put a fake in its place, or a wrapper that counts calls.
class DocumentEngine {
public:
    virtual ~DocumentEngine() = default;

    // The engine of a document file; an unreadable file opens an empty document with
    // the reason in `failure`. A broken installation stops the program.
    static std::unique_ptr<DocumentEngine> open(const QByteArray& data, std::optional<QString>& failure);

    // The JSON requests and replies of the engine's feature bridges.
    enum class Request { vector, component, artworkClipboard, pasteboard, snap, snapPage };

    // Calls that change the state. Each throws BrevantError when the engine refuses.
    virtual EngineReply command(const QJsonObject& command) = 0;
    virtual EngineReply read() = 0;
    virtual EngineReply liveConfigure(const std::optional<QJsonObject>& state, const QString& actor) = 0;
    virtual EngineReply liveReceive(const QJsonObject& frame) = 0;
    virtual EngineReply liveReceiveText(const QByteArray& frame, const JsonWithout& split) = 0;
    virtual EngineReply liveAction(const QJsonObject& request) = 0;
    // The node table of the last state answered (shared with it).
    virtual const QJsonObject& engineDocument() const = 0;

    // Calls that only answer. Each throws BrevantError unless it says otherwise.
    virtual QJsonObject request(Request request, const QJsonObject& body) = 0;
    virtual void beginSnapping(const QJsonObject& document, const QString& page, const QStringList& ids) = 0;
    virtual void beginSnappingOnEngineDocument(const QJsonObject& overrides, const QString& page,
                                               const QStringList& ids) = 0;
    virtual void beginPageSnapping(const QJsonObject& layout, const QString& id) = 0;
    // Never throws: an empty dictionary on any failure.
    virtual QJsonObject layoutGuides(double width, double height, const QString& raw, double zoom) = 0;
    // The live responsive re-layout of the engine's document with `values` laid over it:
    // preview entries {"id", "key", "value"?}; none on failure.
    virtual QJsonArray responsivePreview(const QJsonObject& values) = 0;
    // A method of the engine's publication tools on `document`: its change list. Throws
    // BrevantError with the engine's sentence, or a general one for no list.
    virtual QJsonArray publication(const QString& method, const QJsonObject& document, const QJsonValue& options) = 0;
    // The same request with its change list run at once as one "transaction" command under
    // `label`: that command's reply, or none (nothing run) when the list is empty. Throws
    // BrevantError with the engine's sentence, nothing changed then.
    virtual std::optional<EngineReply> publicationCommand(const QString& method, const QJsonObject& document,
                                                          const QJsonValue& options, const QString& label);
    virtual QJsonArray textFlow(const QString& mode, const QJsonObject& document, const QStringList& ids,
                                int offset) = 0;
    // The engine's grid cells for the items and options, and the items in the reading
    // order in which they fill the cells (the items themselves when the answer is no list).
    virtual QJsonObject grid(const QJsonArray& items, const QJsonObject& options) = 0;
    virtual QJsonArray gridOrder(const QJsonArray& items) = 0;
    // The values of a new image layer on the page node (imageCanvasNode); throws BrevantError.
    virtual QJsonObject imageCanvas(const QJsonObject& page, const QJsonObject& options);

    // The multi-selection entries over a document held as an engine value.
    virtual std::shared_ptr<EngineValue> value(const QJsonObject& table) = 0;
    // `base` with the nodes of `overlay` laid over it; none when the engine refuses.
    virtual std::shared_ptr<EngineValue> shownDocument(const EngineValue& base, const QJsonObject& overlay) = 0;
    // Never throws: empty on any failure.
    virtual QStringList multiTargets(const EngineValue& document, const QStringList& ids, const QString& target) = 0;
    virtual QJsonArray multiInspector(const EngineValue& document, const QStringList& ids, const QString& mode) = 0;
    virtual QJsonArray multiProperty(const EngineValue& document, const QStringList& ids, const QString& key,
                                     const QJsonValue& value, const QString& mode, bool constrain) = 0;

    // The live replica's queue summaries ("" the counts, "ids", "first", "conflicts").
    virtual QJsonObject liveQueue(const QString& query) = 0;
    // What the live connection reads after every change: a line of the queue summary
    // (JSON: "actor", "pendingCount", "conflictCount" and the pending "ids" in queue
    // order), then the replica state for the cache file in parts around its base
    // ("<version>\n<before>\n<after>", then "\n<chunk count>" and the changed chunks
    // through liveBaseChunks() unless `known` is the base's version).
    virtual QByteArray liveCacheParts(qint64 known) = 0;
    // Hands the changed chunks to `take` one by one; false when one cannot be read or
    // `take` refuses it.
    virtual bool liveBaseChunks(const std::function<bool(const QByteArray&)>& take) = 0;
    // The next of those chunks alone (empty after the last), for a reader that takes them
    // between other work; none when it cannot be read (or this engine reads them only all
    // at once).
    virtual std::optional<QByteArray> liveBaseChunk() { return std::nullopt; }
    // The whole replica state as JSON text.
    virtual QByteArray liveState() = 0;

    // A large snapshot in steps (DocumentSession::liveReceiveSnapshot), as the bridge's
    // calls of the same names describe them. An engine without them answers false to the
    // first, and the snapshot is taken whole.
    virtual bool snapshotBegin(const QByteArray& frame, const JsonWithout& split, SnapshotRuns runs);
    virtual bool snapshotStep() { return false; }
    virtual std::pair<qsizetype, qsizetype> snapshotProgress() const { return {0, 0}; }
    virtual SnapshotReading snapshotReading() { return {}; }
    virtual EngineReply snapshotAdopt(SnapshotReading reading);
    virtual void snapshotDrop() { }

    // The bridge underneath, for tests and fuzzers of the engine itself; none for a fake.
    virtual CoreBridge* bridge() { return nullptr; }
};

// The one owner of an open document's engine: runs its commands (undo and redo among them) and the
// live replica's traffic, takes each new state in through the model, keeps the node
// index and the revision, and announces each accepted change once. Every engine entry a
// feature needs is a member here. Main thread; owned by its model.
class DocumentSession : public QObject {
    Q_OBJECT
public:
    // Where an accepted change came from.
    enum class Origin {
        read, // the state read again (opening, the raster session)
        local, // a command of this user's
        live, // the live replica: configuration, a server frame, a replica action
    };
    struct Change {
        Origin origin = Origin::read;
        NodeChanges nodes;
        // The replica operation a local command queued on a live replica.
        std::optional<QJsonObject> operation;
        int revision = 0;
    };
    // Takes a new state in (the model); false when it is no engine state, which changes
    // nothing. `revision` is the revision the state becomes.
    using Absorber = std::function<bool(const QJsonObject& state, const NodeChanges& changes, int revision)>;

    explicit DocumentSession(std::unique_ptr<DocumentEngine> engine, QObject* parent = nullptr);
    ~DocumentSession() override;

    void setAbsorber(Absorber absorber) { m_absorber = std::move(absorber); }
    // Puts a wrapper around the engine (a test's counting or answering fake).
    void wrapEngine(const std::function<std::unique_ptr<DocumentEngine>(std::unique_ptr<DocumentEngine>)>& wrap);

    // The bytes of a new, empty document file. A broken engine stops the program.
    static QByteArray defaultData();
    // A new document's node table from a template request, made by an engine of its own;
    // throws BrevantError.
    static QJsonObject templateDocument(const QJsonObject& request);

    // Runs one command (an edit, "undo", "redo"): its state taken in and announced as a
    // local change. Throws BrevantError when the engine refuses (nothing changes then).
    void command(const QJsonObject& command);
    // Reads the state again and takes it in.
    void read();
    // Takes a state in that did not come from the engine (tests); false when refused.
    bool absorb(const QJsonObject& state, const NodeChanges& changes, Origin origin);

    // Accepted changes so far (the model publishes it as its revision).
    int revision() const { return m_revision; }
    // Calls of the engine that may have changed its state so far, accepted or not: what
    // was read of the engine stays current while this stays the same.
    quint64 engineGeneration() const { return m_generation; }
    // Whether `table` is the engine's own table of the last state taken in.
    bool isEngineDocument(const QJsonObject& table) const;
    NodeIndex& index() { return *m_index; }

    // The features' engine entries.
    QJsonObject vector(const QJsonObject& request);
    QJsonObject component(const QJsonObject& request);
    QJsonObject artworkClipboard(const QJsonObject& request);
    QJsonObject pasteboard(const QJsonObject& request);
    QJsonObject snap(const QJsonObject& request);
    QJsonObject snapPage(const QJsonObject& request);
    void beginSnapping(const QJsonObject& document, const QString& page, const QStringList& ids);
    void beginSnappingOnEngineDocument(const QJsonObject& overrides, const QString& page, const QStringList& ids);
    void beginPageSnapping(const QJsonObject& layout, const QString& id);
    QJsonObject layoutGuides(double width, double height, const QString& raw, double zoom);
    QJsonArray responsivePreview(const QJsonObject& values);
    QJsonArray publication(const QString& method, const QJsonObject& document, const QJsonValue& options);
    // A publication request whose change list becomes one local command at once (a
    // "transaction" under `label`), taken in and announced as command() does: false when
    // the list is empty, nothing run. Throws BrevantError when the engine refuses.
    bool publicationCommand(const QString& method, const QJsonObject& document, const QJsonValue& options,
                            const QString& label);
    QJsonArray textFlow(const QString& mode, const QJsonObject& document, const QStringList& ids, int offset);
    QJsonObject grid(const QJsonArray& items, const QJsonObject& options);
    QJsonObject imageCanvas(const QJsonObject& page, const QJsonObject& options);
    QJsonArray gridOrder(const QJsonArray& items);
    std::shared_ptr<EngineValue> engineValue(const QJsonObject& table);
    std::shared_ptr<EngineValue> shownDocument(const EngineValue& base, const QJsonObject& overlay);
    QStringList multiTargets(const QJsonObject& document, const QStringList& ids, const QString& target);
    QStringList multiTargets(const EngineValue& document, const QStringList& ids, const QString& target);
    QJsonArray multiInspector(const EngineValue& document, const QStringList& ids, const QString& mode);
    QJsonArray multiProperty(const EngineValue& document, const QStringList& ids, const QString& key,
                             const QJsonValue& value, const QString& mode, bool constrain);

    // The live connection's entries. The state-changing ones take the new state in and
    // announce it as a live change; each throws BrevantError when the engine refuses.
    void liveConfigure(const std::optional<QJsonObject>& state, const QString& actor);
    void liveReceive(const QJsonObject& frame);
    // The frame's JSON text as it arrived, `split` its reading without "document".
    void liveReceiveText(const QByteArray& frame, const JsonWithout& split);
    void liveAction(const QJsonObject& request);
    // A large snapshot taken in over turns of the event loop, none of them long: the engine
    // takes the document's nodes a run at a time, the state it answers is read and indexed
    // on a worker thread, and the model takes it in at the end, announced as a live change.
    // `progress` hears of the bytes of the document the engine has, of all; `done` of the
    // end, with the engine's sentence when it refused (nothing changed then). A call of the
    // engine meanwhile first finishes the snapshot. False, with nothing called, when the
    // engine takes this frame only whole (liveReceiveText).
    bool liveReceiveSnapshot(const QByteArray& frame, const JsonWithout& split, SnapshotRuns runs,
                             std::function<void(qsizetype done, qsizetype total)> progress,
                             std::function<void(const std::optional<QString>& failure)> done);
    bool receivingSnapshot() const { return m_intake != nullptr; }
    // The page the model shows, whose layer list a snapshot's index prepares.
    void setShownPage(std::function<QString()> page) { m_shownPage = std::move(page); }
    QJsonObject liveQueue(const QString& query);
    QByteArray liveCacheParts(qint64 known);
    bool liveBaseChunks(const std::function<bool(const QByteArray&)>& take);
    std::optional<QByteArray> liveBaseChunk();
    QByteArray liveState();

    // The bridge underneath, for tests and fuzzers of the engine and the model.
    CoreBridge* bridge() { return m_engine->bridge(); }

Q_SIGNALS:
    // Once per accepted change, after the model took it in.
    void changed(const brevant::DocumentSession::Change& change);

private:
    struct SnapshotIntake;
    // The engine, once a snapshot being taken in is finished.
    DocumentEngine& engine();
    void stepSnapshot();
    void finishSnapshot();
    void snapshotRead(const std::shared_ptr<SnapshotIntake>& intake);
    void run(Origin origin, const std::function<EngineReply(DocumentEngine&)>& call);
    bool announce(const QJsonObject& state, const NodeChanges& changes, Origin origin,
                  std::optional<QJsonObject> operation);

    std::unique_ptr<DocumentEngine> m_engine;
    std::unique_ptr<NodeIndex> m_index;
    Absorber m_absorber;
    int m_revision = 0;
    quint64 m_generation = 0;
    std::shared_ptr<SnapshotIntake> m_intake;
    std::function<QString()> m_shownPage;
};

} // namespace brevant

Q_DECLARE_METATYPE(brevant::DocumentSession::Change)
