// What the live connection takes in: a server frame as its socket hands it over, or
// (input starting with "C") the cache file it restores the replica from, or (starting with
// "J", then the base's length in 4 bytes, little-endian) a cache's base file and journal. Each input
// starts from the same configured replica with one pending edit, on a connection that
// is offline, so nothing goes to a network. A refused frame changes nothing; the
// editor's document always equals the engine's; the listed peers are other
// participants with a page, at most as many as the connection shows. A frame whose
// top-level "type" keys are written with an escape is read whole instead of its document
// going to the engine in pieces, and a snapshot is also taken in steps over turns of the
// event loop, as a large one is: all readings agree.
#include "core/BrevantError.h"
#include "core/CoreBridge.h"
#include "core/JsonMembers.h"
#include "core/SerialQueue.h"
#include "hosted/ReplicaCache.h"
#include "hosted/SharedLaunch.h"
#include "hosted/LiveConnection.h"
#include "model/EditorModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

using namespace brevant;

namespace {

EditorModel* model = nullptr;
QJsonObject configured;

const char* const kDocument = R"({"format":"brevant-prototype","version":1,"document":{
  "project":{"kind":"project","title":"Fuzz"},
  "page":{"kind":"page","order":0,"width":800,"height":600},
  "box":{"kind":"rect","page":"page","x":10,"y":10,"width":200,"height":200,"order":1}}})";
const QString kActor = QStringLiteral("mac-FUZZ");
const QString kDocumentID = QUuid::createUuid().toString(QUuid::WithoutBraces);

QByteArray state() { return model->session().bridge()->callData(QStringLiteral("nativeLiveState")); }

void checkDocument()
{
    const QJsonObject engine = parseEngineObject(model->session().bridge()->callData(QStringLiteral("nativeRead")))
                                   .value(QLatin1StringView("document"))
                                   .toObject();
    // Byte for byte: the model's state comes from the engine's change reports.
    if (model->document() != engine
        || QJsonDocument(model->document()).toJson(QJsonDocument::Compact)
               != QJsonDocument(engine).toJson(QJsonDocument::Compact))
        std::abort();
}

void checkPeers(const LiveConnection& live)
{
    if (model->peers().size() > LiveConnection::kMaxListedPeers)
        std::abort();
    QSet<QString> seen;
    for (const QJsonObject& peer : model->peers()) {
        const QString id = peer.value(QLatin1StringView("id")).toString();
        const QJsonValue page = peer.value(QLatin1StringView("page"));
        if (!live.peerID().isEmpty() && id == live.peerID())
            std::abort(); // this participant listed as its own collaborator
        if (!page.isString() || page.toString().isEmpty())
            std::abort();
        if (seen.contains(id))
            std::abort();
        seen.insert(id);
    }
}

std::shared_ptr<LiveConnection> offlineConnection()
{
    const SharedLaunch launch =
        SharedLaunch::make(QStringLiteral("http://127.0.0.1:9/brevant/"), kDocumentID, kDocumentID);
    std::shared_ptr<LiveConnection> live =
        LiveConnection::forDocument(model, launch, std::nullopt, QStringLiteral("fuzz-account"));
    live->toggleOffline();
    model->setLive(live);
    return live;
}

// The frame with its top-level "type" keys written with an escape; none without one.
std::optional<QByteArray> escapedType(const QByteArray& bytes)
{
    const std::optional<JsonObjectMembers> object = jsonMembers(bytes, jsonSpaceEnd(bytes, 0));
    if (!object)
        return std::nullopt;
    QByteArray escaped = bytes;
    bool any = false;
    for (auto member = object->members.crbegin(); member != object->members.crend(); ++member) {
        if (QByteArrayView(bytes).sliced(member->key, member->keyEnd - member->key) == R"("type")") {
            escaped.replace(member->key, member->keyEnd - member->key, R"("typ\u0065")");
            any = true;
        }
    }
    return any ? std::optional<QByteArray>(escaped) : std::nullopt;
}

struct Outcome {
    bool taken = false;
    QByteArray state;
    QJsonObject document;
};

// Takes `bytes` from the configured replica with its pending edit, and checks the result.
Outcome run(const QByteArray& bytes)
{
    model->setLive(nullptr);
    model->absorb(model->session().bridge()->liveConfigure(configured, kActor), true,
                  model->session().bridge()->lastChanges());
    // One pending edit, so that frames meet a queue to rebase, commit or refuse.
    model->patch(QJsonObject{{QStringLiteral("x"), 20}}, QStringLiteral("box"), QStringLiteral("Move"));
    std::shared_ptr<LiveConnection> live = offlineConnection();
    Outcome outcome;
    if (bytes.startsWith('J') && bytes.size() >= 5) {
        // A base and its journal as a start finds them; a journal without its first line
        // adds nothing to the base.
        const auto* length = reinterpret_cast<const uchar*>(bytes.constData() + 1);
        const qsizetype split = std::min<qsizetype>(
            bytes.size() - 5, qsizetype(length[0] | length[1] << 8 | length[2] << 16 | quint32(length[3]) << 24));
        const QByteArray journal = bytes.mid(5 + split);
        const QString cache = live->cache();
        if (ReplicaCache::write(cache, bytes.mid(5, split))
            && ReplicaCache::write(ReplicaCache::journalFile(cache), journal)) {
            if (!journal.startsWith("brevant-replica-journal 2\n")) {
                const std::optional<QByteArray> withJournal = ReplicaCache::readState(cache);
                QFile::remove(ReplicaCache::journalFile(cache));
                if (ReplicaCache::readState(cache) != withJournal)
                    std::abort();
                ReplicaCache::write(ReplicaCache::journalFile(cache), journal);
            }
            live->start();
        }
    } else if (bytes.startsWith('C')) {
        // The cache file as a start finds it: restored when it can be, else the start
        // goes on from the seed.
        if (ReplicaCache::write(live->cache(), bytes.mid(1)))
            live->start();
    } else {
        const QByteArray before = state();
        outcome.taken = live->take(bytes);
        if (!outcome.taken && state() != before)
            std::abort(); // a refused frame changed the replica
    }
    QCoreApplication::processEvents();
    ReplicaCache::queue().sync([] { return 0; });
    QCoreApplication::processEvents();
    checkDocument();
    checkPeers(*live);
    outcome.state = state();
    outcome.document = model->document();
    model->setLive(nullptr);
    return outcome;
}

// The same frame taken in steps by the session, as the connection takes a large snapshot;
// none when the engine would not take it so.
std::optional<Outcome> stepped(const QByteArray& bytes)
{
    const std::optional<JsonWithout> split = jsonWithoutDocument(bytes);
    if (!split)
        return std::nullopt;
    const QJsonObject frame = QJsonDocument::fromJson(split->rest).object();
    if (frame.value(QLatin1StringView("type")) != QLatin1StringView("snapshot"))
        return std::nullopt;
    std::optional<SnapshotRuns> runs = snapshotRuns(bytes, *split);
    if (!runs)
        return std::nullopt;
    model->setLive(nullptr);
    model->absorb(model->session().bridge()->liveConfigure(configured, kActor), true,
                  model->session().bridge()->lastChanges());
    model->patch(QJsonObject{{QStringLiteral("x"), 20}}, QStringLiteral("box"), QStringLiteral("Move"));
    DocumentSession& session = model->session();
    const QByteArray before = state();
    Outcome outcome;
    bool ended = false;
    try {
        if (!session.liveReceiveSnapshot(bytes, *split, std::move(*runs), {},
                                         [&](const std::optional<QString>& failure) {
                                             ended = true;
                                             outcome.taken = !failure;
                                         }))
            return std::nullopt;
        while (!ended)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    } catch (const BrevantError&) {
        outcome.taken = false;
    }
    if (session.receivingSnapshot())
        std::abort();
    if (!outcome.taken && state() != before)
        std::abort(); // a refused snapshot changed the replica
    checkDocument();
    outcome.state = state();
    outcome.document = model->document();
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The cache files go to a folder of this run, in memory where there is one.
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    const QString data = base + QStringLiteral("/fuzz-replica-") + QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(data);
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    new QGuiApplication(*argc, *argv); // kept: libFuzzer leaves through exit()
    model = new EditorModel(QByteArray(kDocument));
    model->absorb(model->session().bridge()->liveConfigure(std::nullopt, kActor), true,
                  model->session().bridge()->lastChanges());
    configured = QJsonDocument::fromJson(state()).object();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const Outcome outcome = run(bytes);
    if (bytes.startsWith('C') || bytes.startsWith('J'))
        return 0;
    if (const std::optional<Outcome> steps = stepped(bytes)) {
        // Taken the one way, it is the other (a refusal for good leaves the document alone).
        if (steps->state != outcome.state || steps->document != outcome.document || (steps->taken && !outcome.taken))
            std::abort();
    }
    if (const std::optional<QByteArray> whole = escapedType(bytes)) {
        const Outcome read = run(*whole);
        if (read.taken != outcome.taken || read.state != outcome.state || read.document != outcome.document)
            std::abort(); // the pieces of a snapshot read otherwise than the whole frame
    }
    return 0;
}
