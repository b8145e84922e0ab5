/*
 * Puts a document session on top of a script engine and keeps the model in step with it. Calls
 * that may change engine state raise the generation, take an EngineReply from the DocumentEngine
 * and pass it to announce, which offers the state to the absorber and emits changed once it is
 * accepted; plain queries hand back the engine's answer. A large live snapshot takes a longer
 * path: steps in short turns of the event loop, then reading and indexing on a worker, then
 * adoption in finishSnapshot. Calls that reach the engine through engine() complete a pending
 * snapshot first, so they see the state after it.
 */
#include "model/DocumentSession.h"

#include "core/BrevantError.h"
#include "core/ChangeList.h"
#include "core/CoreBridge.h"
#include "core/JsonMembers.h"
#include "core/SerialQueue.h"
#include "model/NodeIndex.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QUuid>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace brevant {

namespace {

// A value protected in its bridge's context while held; a context that is gone took
// its values with it.
class BridgeValue : public EngineValue {
public:
    BridgeValue(JSValueRef value, JSContextRef context, std::weak_ptr<const bool> alive)
        : m_value(value), m_context(context), m_alive(std::move(alive))
    {
        // The garbage collector does not look into C++ heap objects, so a value kept in a member
        // needs this protection. Protections are counted: each holder adds one here and must take
        // exactly one back.
        JSValueProtect(m_context, m_value);
    }
    ~BridgeValue() override
    {
        // The context pointer is raw and may dangle once the engine is destroyed, so the flag has
        // to be tested before the pointer is used.
        if (!m_alive.expired())
            JSValueUnprotect(m_context, m_value);
    }
    // A copy would unprotect a second time for a single protect, which could free the value under
    // the other holder.
    BridgeValue(const BridgeValue&) = delete;
    BridgeValue& operator=(const BridgeValue&) = delete;
    JSValueRef get() const { return m_value; }

private:
    JSValueRef m_value;
    JSContextRef m_context;
    std::weak_ptr<const bool> m_alive;
};

// The cast is unchecked: the value must have been made by BridgeEngine's value() or
// shownDocument(), since another EngineValue subclass here would be undefined behaviour.
JSValueRef held(const EngineValue& value) { return static_cast<const BridgeValue&>(value).get(); }

// Implements DocumentEngine by forwarding to the CoreBridge it owns. Calls that yield a new state
// go through reply(), which adds the changes and the operation the bridge recorded for them.
class BridgeEngine : public DocumentEngine {
public:
    explicit BridgeEngine(std::unique_ptr<CoreBridge> bridge) : m_bridge(std::move(bridge)) { }

    EngineReply command(const QJsonObject& command) override
    {
        // A state from offeredCommand is taken as the result and the command is not run a second
        // time; the plain command runs when there is none.
        if (std::optional<QJsonObject> state = m_bridge->offeredCommand(command))
            return reply(std::move(*state));
        return reply(m_bridge->command(command));
    }
    EngineReply read() override { return reply(m_bridge->read()); }
    EngineReply liveConfigure(const std::optional<QJsonObject>& state, const QString& actor) override
    {
        return reply(m_bridge->liveConfigure(state, actor));
    }
    EngineReply liveReceive(const QJsonObject& frame) override { return reply(m_bridge->liveReceive(frame)); }
    EngineReply liveReceiveText(const QByteArray& frame, const JsonWithout& split) override
    {
        return reply(m_bridge->liveReceiveText(frame, split));
    }
    EngineReply liveAction(const QJsonObject& request) override { return reply(m_bridge->liveAction(request)); }
    const QJsonObject& engineDocument() const override { return m_bridge->engineDocument(); }

    QJsonObject request(Request request, const QJsonObject& body) override
    {
        // Without a default case, compilers that check enum switches can point out a newly added
        // request. A value outside the listed ones falls through to an empty object.
        switch (request) {
        case Request::vector: return m_bridge->vector(body);
        case Request::component: return m_bridge->component(body);
        case Request::artworkClipboard: return m_bridge->artworkClipboard(body);
        case Request::pasteboard: return m_bridge->pasteboard(body);
        case Request::snap: return m_bridge->snap(body);
        case Request::snapPage: return m_bridge->snapPage(body);
        }
        return {};
    }
    void beginSnapping(const QJsonObject& document, const QString& page, const QStringList& ids) override
    {
        m_bridge->beginSnapping(document, page, ids);
    }
    void beginSnappingOnEngineDocument(const QJsonObject& overrides, const QString& page,
                                       const QStringList& ids) override
    {
        m_bridge->beginSnappingOnEngineDocument(overrides, page, ids);
    }
    void beginPageSnapping(const QJsonObject& layout, const QString& id) override
    {
        m_bridge->beginPageSnapping(layout, id);
    }
    QJsonObject layoutGuides(double width, double height, const QString& raw, double zoom) override
    {
        return m_bridge->layoutGuides(width, height, raw, zoom);
    }
    QJsonArray responsivePreview(const QJsonObject& values) override { return m_bridge->responsivePreview(values); }
    QJsonArray publication(const QString& method, const QJsonObject& document, const QJsonValue& options) override
    {
        return m_bridge->publication(method, document, options);
    }
    std::optional<EngineReply> publicationCommand(const QString& method, const QJsonObject& document,
                                                  const QJsonValue& options, const QString& label) override
    {
        std::optional<QJsonObject> state = m_bridge->publicationCommand(method, document, options, label);
        // Leaving here without reply() matters: the bridge's last changes and operation would
        // otherwise be reported for a call that gave no state.
        if (!state)
            return std::nullopt;
        return reply(std::move(*state));
    }
    QJsonArray textFlow(const QString& mode, const QJsonObject& document, const QStringList& ids, int offset) override
    {
        return m_bridge->textFlow(mode, document, ids, offset);
    }
    QJsonObject grid(const QJsonArray& items, const QJsonObject& options) override
    {
        return m_bridge->grid(items, options);
    }
    QJsonArray gridOrder(const QJsonArray& items) override { return m_bridge->gridOrder(items); }

    std::shared_ptr<EngineValue> value(const QJsonObject& table) override
    {
        ScriptContext& script = m_bridge->scriptContext();
        // The value shares the engine's flag through a weak pointer, so it may outlive the engine,
        // though it must not be passed to a call after that.
        return std::make_shared<BridgeValue>(script.fromJson(table), script.context(), m_alive);
    }
    // Calls the script function with the held base and the overlay. The result is null when the
    // script throws or returns something other than an object, so callers must test it before
    // dereferencing.
    std::shared_ptr<EngineValue> shownDocument(const EngineValue& base, const QJsonObject& overlay) override
    {
        ScriptContext& script = m_bridge->scriptContext();
        const std::array<JSValueRef, 2> arguments{held(base), script.fromJson(overlay)};
        JSValueRef exception = nullptr;
        JSValueRef shown = script.call(script.global(QStringLiteral("multiShownDocument")), arguments, &exception);
        if (exception || !shown || !JSValueIsObject(script.context(), shown))
            return nullptr;
        return std::make_shared<BridgeValue>(shown, script.context(), m_alive);
    }
    QStringList multiTargets(const EngineValue& document, const QStringList& ids, const QString& target) override
    {
        return m_bridge->multiTargets(held(document), ids, target);
    }
    QJsonArray multiInspector(const EngineValue& document, const QStringList& ids, const QString& mode) override
    {
        return m_bridge->multiInspector(held(document), ids, mode);
    }
    QJsonArray multiProperty(const EngineValue& document, const QStringList& ids, const QString& key,
                             const QJsonValue& value, const QString& mode, bool constrain) override
    {
        return m_bridge->multiProperty(held(document), ids, key, value, mode, constrain);
    }

    QJsonObject liveQueue(const QString& query) override { return m_bridge->liveQueue(query); }
    QByteArray liveCacheParts(qint64 known) override
    {
        // Script numbers are doubles, so the count is exact up to 2^53 = 9,007,199,254,740,992; a
        // larger one may be rounded.
        return m_bridge->callData(QStringLiteral("nativeLiveCacheParts"), {double(known)});
    }
    bool liveBaseChunks(const std::function<bool(const QByteArray&)>& take) override
    {
        return m_bridge->readPieces(QStringLiteral("nativeLiveBaseChunk"), take);
    }
    std::optional<QByteArray> liveBaseChunk() override
    {
        // Draws on the same script function as liveBaseChunks, but hands over one piece for each
        // call. The counter is a member because it has to last from one piece to the next.
        return m_bridge->nextPiece(QStringLiteral("nativeLiveBaseChunk"), m_chunksSinceCollection);
    }
    QByteArray liveState() override { return m_bridge->callData(QStringLiteral("nativeLiveState")); }

    bool snapshotBegin(const QByteArray& frame, const JsonWithout& split, SnapshotRuns runs) override
    {
        return m_bridge->beginSnapshot(frame, split, std::move(runs));
    }
    bool snapshotStep() override { return m_bridge->stepSnapshot(); }
    std::pair<qsizetype, qsizetype> snapshotProgress() const override { return m_bridge->snapshotProgress(); }
    SnapshotReading snapshotReading() override { return m_bridge->snapshotReading(); }
    EngineReply snapshotAdopt(SnapshotReading reading) override
    {
        return reply(m_bridge->adoptSnapshot(std::move(reading)));
    }
    void snapshotDrop() override { m_bridge->dropSnapshot(); }

    // The pointer is lent, not given: the engine keeps ownership. DocumentEngine::imageCanvas
    // depends on it being non-null here.
    CoreBridge* bridge() override { return m_bridge.get(); }

private:
    // Must directly follow the bridge call that produced the state, because it reads the bridge's
    // "last" values. In reply(m_bridge->read()) the argument is evaluated first, so the changes
    // belong to that read; another bridge call in between could replace them.
    EngineReply reply(QJsonObject state)
    {
        return {std::move(state), m_bridge->lastChanges(), m_bridge->lastOperation()};
    }

    // Must stay declared ahead of m_alive, as members are destroyed in reverse order.
    std::unique_ptr<CoreBridge> m_bridge;
    qsizetype m_chunksSinceCollection = 0;
    // Released before the bridge: the values still held see that the context is gone.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};

// The worker that reads and indexes large snapshots' states, for every open document.
SerialQueue& snapshotQueue()
{
    // Created at the first call and shared by the whole process, so a session that waits on the
    // queue may also wait for another document's job ahead of its own.
    static SerialQueue queue(QStringLiteral("com.brevant.live-snapshot"));
    return queue;
}

// What a snapshot's steps may take of one turn of the event loop: half a display frame, so
// that input and painting go on while it arrives. One step (a run of nodes, a piece of the
// report) stays well below it.
constexpr qint64 kSnapshotTurnNs = 8'000'000;

} // namespace

// The default for engines without stepwise snapshots: false makes liveReceiveSnapshot return
// before it creates an intake, so neither callback is used.
bool DocumentEngine::snapshotBegin(const QByteArray&, const JsonWithout&, SnapshotRuns) { return false; }

// Reached when an engine begins snapshots but does not override the adoption. finishSnapshot
// catches the error and passes its message to done.
EngineReply DocumentEngine::snapshotAdopt(SnapshotReading)
{
    throw BrevantError(QStringLiteral("The live document could not be read."));
}

// A snapshot on its way in: the engine's steps on this thread, then the reading of its state
// and the node index made on the worker.
struct DocumentSession::SnapshotIntake {
    // May be empty; stepSnapshot tests it before calling.
    std::function<void(qsizetype, qsizetype)> progress;
    // Must be callable, as it is called without a test. It gets no value on success and the
    // error's message on failure.
    std::function<void(const std::optional<QString>&)> done;
    // Made on the worker once it holds the reading, and read here only after the worker is
    // through with it.
    struct Prepared {
        SnapshotReading reading;
        // Stays null when the reading holds no state, or when finishSnapshot does the reading
        // itself.
        std::unique_ptr<NodeIndex> index;
    };
    // Null until the engine's steps are through, which is how finishSnapshot knows whether it
    // still has to run them.
    std::shared_ptr<Prepared> prepared;
    bool read = false; // the worker's answer arrived
};

// Opens an engine on the data. If that fails, it opens one without data and puts the first error's
// message into failure, so the caller still gets a working engine and can report the problem. On
// success failure is left untouched, so it should be empty beforehand.
std::unique_ptr<DocumentEngine> DocumentEngine::open(const QByteArray& data, std::optional<QString>& failure)
{
    std::unique_ptr<CoreBridge> bridge;
    try {
        bridge = std::make_unique<CoreBridge>(data, ChangeList::newID());
    } catch (const BrevantError& first) {
        try {
            bridge = std::make_unique<CoreBridge>(std::nullopt, ChangeList::newID());
        } catch (const BrevantError& second) {
            // An engine that cannot start without data is a broken installation.
            std::fprintf(stderr, "Bundled Vesk core is invalid: %s\n", second.what());
            std::abort();
        }
        failure = first.message();
    }
    return std::make_unique<BridgeEngine>(std::move(bridge));
}

// The index starts empty rather than null, and finishSnapshot swaps in another only when it has
// one.
DocumentSession::DocumentSession(std::unique_ptr<DocumentEngine> engine, QObject* parent)
    : QObject(parent), m_engine(std::move(engine)), m_index(std::make_unique<NodeIndex>())
{
}

// Defined here, where NodeIndex is a complete type, as deleting through the unique_ptr requires.
DocumentSession::~DocumentSession() = default;

void DocumentSession::wrapEngine(
    const std::function<std::unique_ptr<DocumentEngine>(std::unique_ptr<DocumentEngine>)>& wrap)
{
    // A pending snapshot lives partly inside the present engine, so it is completed before that
    // engine is handed over. While wrap runs m_engine is null; wrap must not call back into the
    // session and must return an engine.
    finishSnapshot();
    m_engine = wrap(std::move(m_engine));
}

QByteArray DocumentSession::defaultData() { return CoreBridge::defaultData(); }

QJsonObject DocumentSession::templateDocument(const QJsonObject& request)
{
    // Uses a bridge of its own for the length of the call, so the open document, its revision and
    // any pending snapshot stay as they are.
    CoreBridge engine(std::nullopt, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    return engine.templateDocument(request);
}

// For a state that did not come from one of the session's engine calls: it carries no operation
// and does not raise the generation. False means the model did not take it.
bool DocumentSession::absorb(const QJsonObject& state, const NodeChanges& changes, Origin origin)
{
    return announce(state, changes, origin, std::nullopt);
}

bool DocumentSession::announce(const QJsonObject& state, const NodeChanges& changes, Origin origin,
                               std::optional<QJsonObject> operation)
{
    // The revision is the new one while the model takes the state in, so that what it
    // announces reads it.
    ++m_revision;
    // With revision 7, the absorber is offered 8; if it refuses, or none is set, the revision
    // returns to 7 and no signal goes out. Accepted revisions therefore have no gaps from
    // refusals.
    if (!m_absorber || !m_absorber(state, changes, m_revision)) {
        --m_revision;
        return false;
    }
    // Emitted after the absorber has accepted, so listeners find the model already holding the new
    // state.
    Q_EMIT changed(Change{origin, changes, std::move(operation), m_revision});
    return true;
}

// Every call that may change the engine's state counts before it runs: a refused one
// may have changed something all the same.
void DocumentSession::run(Origin origin, const std::function<EngineReply(DocumentEngine&)>& call)
{
    ++m_generation;
    // engine() may first complete a pending snapshot, which then announces its own change ahead of
    // this one. If the call throws, the error goes to the caller and nothing is announced.
    EngineReply reply = call(engine());
    announce(reply.state, reply.changes, origin, std::move(reply.operation));
}

void DocumentSession::command(const QJsonObject& command)
{
    run(Origin::local, [&](DocumentEngine& engine) { return engine.command(command); });
}

void DocumentSession::read()
{
    run(Origin::read, [](DocumentEngine& engine) { return engine.read(); });
}

void DocumentSession::liveConfigure(const std::optional<QJsonObject>& state, const QString& actor)
{
    run(Origin::live, [&](DocumentEngine& engine) { return engine.liveConfigure(state, actor); });
}

void DocumentSession::liveReceive(const QJsonObject& frame)
{
    run(Origin::live, [&](DocumentEngine& engine) { return engine.liveReceive(frame); });
}

void DocumentSession::liveReceiveText(const QByteArray& frame, const JsonWithout& split)
{
    run(Origin::live, [&](DocumentEngine& engine) { return engine.liveReceiveText(frame, split); });
}

void DocumentSession::liveAction(const QJsonObject& request)
{
    run(Origin::live, [&](DocumentEngine& engine) { return engine.liveAction(request); });
}

bool DocumentSession::isEngineDocument(const QJsonObject& table) const
{
    // Reads m_engine directly, so asking does not force a pending snapshot to finish.
    return sharesData(table, m_engine->engineDocument());
}

QJsonObject DocumentSession::vector(const QJsonObject& request)
{
    return engine().request(DocumentEngine::Request::vector, request);
}

QJsonObject DocumentSession::component(const QJsonObject& request)
{
    return engine().request(DocumentEngine::Request::component, request);
}

QJsonObject DocumentSession::artworkClipboard(const QJsonObject& request)
{
    return engine().request(DocumentEngine::Request::artworkClipboard, request);
}

QJsonObject DocumentSession::pasteboard(const QJsonObject& request)
{
    return engine().request(DocumentEngine::Request::pasteboard, request);
}

QJsonObject DocumentSession::snap(const QJsonObject& request)
{
    return engine().request(DocumentEngine::Request::snap, request);
}

QJsonObject DocumentSession::snapPage(const QJsonObject& request)
{
    return engine().request(DocumentEngine::Request::snapPage, request);
}

void DocumentSession::beginSnapping(const QJsonObject& document, const QString& page, const QStringList& ids)
{
    engine().beginSnapping(document, page, ids);
}

void DocumentSession::beginSnappingOnEngineDocument(const QJsonObject& overrides, const QString& page,
                                                    const QStringList& ids)
{
    engine().beginSnappingOnEngineDocument(overrides, page, ids);
}

void DocumentSession::beginPageSnapping(const QJsonObject& layout, const QString& id)
{
    engine().beginPageSnapping(layout, id);
}

QJsonObject DocumentSession::layoutGuides(double width, double height, const QString& raw, double zoom)
{
    return engine().layoutGuides(width, height, raw, zoom);
}

QJsonArray DocumentSession::responsivePreview(const QJsonObject& values) { return engine().responsivePreview(values); }

QJsonArray DocumentSession::publication(const QString& method, const QJsonObject& document, const QJsonValue& options)
{
    return m_engine->publication(method, document, options);
}

// The fallback for engines that do not combine the two steps: it computes the changes, then sends
// them as one labelled transaction through the virtual command(). With no changes no command is
// sent, and the caller gets no reply.
std::optional<EngineReply> DocumentEngine::publicationCommand(const QString& method, const QJsonObject& document,
                                                              const QJsonValue& options, const QString& label)
{
    const QJsonArray changes = publication(method, document, options);
    if (changes.isEmpty())
        return std::nullopt;
    return command(QJsonObject{{QStringLiteral("changes"), changes},
                               {QStringLiteral("label"), label},
                               {QStringLiteral("type"), QStringLiteral("transaction")}});
}

bool DocumentSession::publicationCommand(const QString& method, const QJsonObject& document, const QJsonValue& options,
                                         const QString& label)
{
    // Fetched before the count and the call, so a pending snapshot is adopted and announced first.
    DocumentEngine& running = engine();
    ++m_generation;
    std::optional<EngineReply> reply = running.publicationCommand(method, document, options, label);
    // False means there was nothing to apply and no signal was sent. True means the engine gave a
    // reply, even if the absorber then refused its state.
    if (!reply)
        return false;
    announce(reply->state, reply->changes, Origin::local, std::move(reply->operation));
    return true;
}

QJsonArray DocumentSession::textFlow(const QString& mode, const QJsonObject& document, const QStringList& ids,
                                     int offset)
{
    return engine().textFlow(mode, document, ids, offset);
}

// Needs a real bridge behind the engine; a wrapping engine must pass its inner bridge on through
// bridge() or override this, else the call throws.
QJsonObject DocumentEngine::imageCanvas(const QJsonObject& page, const QJsonObject& options)
{
    CoreBridge* engine = bridge();
    if (!engine)
        throw BrevantError(QStringLiteral("Could not create image canvas."));
    return engine->imageCanvas(page, options);
}

QJsonObject DocumentSession::imageCanvas(const QJsonObject& page, const QJsonObject& options)
{
    return engine().imageCanvas(page, options);
}

QJsonObject DocumentSession::grid(const QJsonArray& items, const QJsonObject& options)
{
    return engine().grid(items, options);
}

QJsonArray DocumentSession::gridOrder(const QJsonArray& items) { return engine().gridOrder(items); }

std::shared_ptr<EngineValue> DocumentSession::engineValue(const QJsonObject& table) { return engine().value(table); }

std::shared_ptr<EngineValue> DocumentSession::shownDocument(const EngineValue& base, const QJsonObject& overlay)
{
    return engine().shownDocument(base, overlay);
}

QStringList DocumentSession::multiTargets(const QJsonObject& document, const QStringList& ids, const QString& target)
{
    // The temporary value lives until the end of the full expression, so it stays protected
    // throughout the call. For several queries on one document, engineValue() and the other
    // overload avoid converting the table each time.
    return engine().multiTargets(*engine().value(document), ids, target);
}

QStringList DocumentSession::multiTargets(const EngineValue& document, const QStringList& ids, const QString& target)
{
    return engine().multiTargets(document, ids, target);
}

QJsonArray DocumentSession::multiInspector(const EngineValue& document, const QStringList& ids, const QString& mode)
{
    return engine().multiInspector(document, ids, mode);
}

QJsonArray DocumentSession::multiProperty(const EngineValue& document, const QStringList& ids, const QString& key,
                                          const QJsonValue& value, const QString& mode, bool constrain)
{
    return engine().multiProperty(document, ids, key, value, mode, constrain);
}

// The gate to the engine for calls that must not run in the middle of a snapshot. finishSnapshot
// empties m_intake before it works, so a nested call from the absorber does not start it again.
DocumentEngine& DocumentSession::engine()
{
    if (m_intake)
        finishSnapshot();
    return *m_engine;
}

bool DocumentSession::liveReceiveSnapshot(const QByteArray& frame, const JsonWithout& split, SnapshotRuns runs,
                                          std::function<void(qsizetype, qsizetype)> progress,
                                          std::function<void(const std::optional<QString>&)> done)
{
    // Completes an earlier snapshot, including its done callback, before this one begins.
    DocumentEngine& taking = engine();
    ++m_generation;
    if (!taking.snapshotBegin(frame, split, std::move(runs)))
        return false;
    auto intake = std::make_shared<SnapshotIntake>();
    intake->progress = std::move(progress);
    intake->done = std::move(done);
    m_intake = intake;
    // The first step waits for the event loop, so no callback runs inside this call. The lambda's
    // pointer keeps the intake alive, so its address cannot be reused and the comparison reliably
    // tells a late timer that its snapshot is over.
    QTimer::singleShot(0, this, [this, intake] {
        if (m_intake == intake)
            stepSnapshot();
    });
    return true;
}

void DocumentSession::stepSnapshot()
{
    // A local owner is needed because the progress callback may use the engine, which finishes the
    // snapshot and clears m_intake.
    const std::shared_ptr<SnapshotIntake> intake = m_intake;
    QElapsedTimer turn;
    turn.start();
    bool more = true;
    try {
        // The step comes before the clock test, so each turn makes progress. With steps of 3 ms
        // the readings are 3, 6 and 9 ms: the loop ends after the third, with more still true.
        while ((more = m_engine->snapshotStep()) && turn.nsecsElapsed() < kSnapshotTurnNs) { }
    } catch (const BrevantError& error) {
        // Cleared before done is called, so that the callback can use the engine or start another
        // snapshot without running into this failed one.
        m_intake.reset();
        ++m_generation;
        intake->done(error.message());
        return;
    }
    const auto [done, total] = m_engine->snapshotProgress();
    // At the end the total is reported for both numbers: 40 of 100 gives (40, 100) midway, and the
    // last call gives (100, 100) whatever the engine's count says.
    if (intake->progress)
        intake->progress(more ? done : total, total);
    if (m_intake != intake)
        return; // finished meanwhile
    if (more) {
        QTimer::singleShot(0, this, [this, intake] {
            if (m_intake == intake)
                stepSnapshot();
        });
        return;
    }
    // The engine's part is done: its report is read and indexed on the worker.
    auto prepared = std::make_shared<SnapshotIntake::Prepared>();
    prepared->reading = m_engine->snapshotReading();
    intake->prepared = prepared;
    // Asked for on this thread and captured by value, so the worker's job touches nothing of the
    // session.
    const QString page = m_shownPage ? m_shownPage() : QString();
    snapshotQueue().async(
        [prepared, page] {
            prepared->reading.run();
            if (prepared->reading.state)
                prepared->index =
                    NodeIndex::prepared(prepared->reading.state->value(QLatin1StringView("document")).toObject(), page);
        },
        this,
        [this, intake] {
            // Set before finishSnapshot so that it does not wait for the worker again. If another
            // call has already finished this intake, the comparison fails and the answer is
            // dropped.
            intake->read = true;
            if (m_intake == intake)
                finishSnapshot();
        });
}

// At the end, or at once when another call needs the engine.
void DocumentSession::finishSnapshot()
{
    const std::shared_ptr<SnapshotIntake> intake = std::move(m_intake);
    if (!intake)
        return;
    std::optional<QString> failure;
    try {
        std::shared_ptr<SnapshotIntake::Prepared> prepared = intake->prepared;
        // Three situations meet here. With steps left, they and the reading run to the end on this
        // thread and no index is made; with the worker still busy, it is waited for; with its
        // answer in, adoption follows at once.
        if (!prepared) {
            while (m_engine->snapshotStep()) { }
            prepared = std::make_shared<SnapshotIntake::Prepared>();
            prepared->reading = m_engine->snapshotReading();
            prepared->reading.run();
        } else if (!intake->read) {
            // The empty job queues behind the reading, so its return shows that prepared is filled
            // and may be read here.
            snapshotQueue().sync([] { return 0; }); // the worker is through with it
        }
        // Counted before adoption, which may change the engine's state even if it throws.
        ++m_generation;
        EngineReply reply = m_engine->snapshotAdopt(std::move(prepared->reading));
        // The model takes the index made for this very table with it.
        std::unique_ptr<NodeIndex> previous;
        // Swapped in before announce so that the index is already there when the absorber runs.
        // The old one is kept in case the state is refused, and put back then; without a new index
        // previous stays null and nothing is restored.
        if (prepared->index)
            previous = std::exchange(m_index, std::move(prepared->index));
        if (!announce(reply.state, reply.changes, Origin::live, std::move(reply.operation)) && previous)
            m_index = std::move(previous);
    } catch (const BrevantError& error) {
        failure = error.message();
    }
    // Called last and outside the try block, with m_intake already empty: the callback may start
    // the next snapshot, and an error it throws is not mistaken for a failed adoption.
    intake->done(failure);
}

QJsonObject DocumentSession::liveQueue(const QString& query) { return engine().liveQueue(query); }

QByteArray DocumentSession::liveCacheParts(qint64 known) { return engine().liveCacheParts(known); }

bool DocumentSession::liveBaseChunks(const std::function<bool(const QByteArray&)>& take)
{
    return engine().liveBaseChunks(take);
}

std::optional<QByteArray> DocumentSession::liveBaseChunk() { return engine().liveBaseChunk(); }

QByteArray DocumentSession::liveState() { return engine().liveState(); }

} // namespace brevant
