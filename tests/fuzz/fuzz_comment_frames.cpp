// Comment frames as the live connection hands them to a document's comment store:
// one JSON frame a line ("snapshot", "comment" or "comment-read"). After a snapshot
// the threads are exactly the elements of its "comments" that decode, in order, an id
// given twice kept once at its newest version, whether read from the parsed frame or
// straight from its text; a "comment" frame never lowers a held thread's version; read
// marks only rise between snapshots; every pin point is finite; whatever the store
// holds encodes and decodes back to the same thread.
#include "collaboration/CommentStore.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

// A page with a turned node and one too large to place a pin in.
const QJsonObject& table()
{
    static const QJsonObject nodes = QJsonDocument::fromJson(R"({
        "p":{"kind":"page","width":800,"height":600},
        "r":{"kind":"rect","page":"p","x":10,"y":20,"width":100,"height":50,"rotation":37},
        "h":{"kind":"rect","page":"p","x":1e308,"y":-1e308,"width":1.7e308,"height":1.7e308,"rotation":-90}})")
                                         .object();
    return nodes;
}

QHash<QString, qint64> versions(const collaboration::CommentStore& store)
{
    QHash<QString, qint64> held;
    for (const CommentThread& thread : store.threads()) {
        if (!held.contains(thread.id))
            held.insert(thread.id, thread.version);
    }
    return held;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv); // kept: libFuzzer leaves through exit()
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    collaboration::CommentStore store;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& line : input.split('\n')) {
        const QJsonObject frame = QJsonDocument::fromJson(line).object();
        const QString type = frame.value(QLatin1StringView("type")).toString();
        const QHash<QString, qint64> before = versions(store);
        const QHash<QString, qint64> readsBefore = store.reads();
        if (type == u"snapshot") {
            store.snapshot(frame);
            QList<CommentThread> decodable;
            for (const QJsonValue& value : frame.value(QLatin1StringView("comments")).toArray()) {
                auto thread = value.isObject() ? CommentThread::decode(value.toObject()) : std::nullopt;
                if (!thread)
                    continue;
                const auto same = std::find_if(decodable.begin(), decodable.end(),
                                               [&](const CommentThread& each) { return each.id == thread->id; });
                if (same == decodable.end())
                    decodable.append(*thread);
                else if (thread->version > same->version)
                    *same = *thread;
            }
            if (store.threads() != decodable)
                std::abort();
            // Read from the frame's own text, the snapshot holds the same threads.
            collaboration::CommentStore direct;
            direct.snapshot(frame, line);
            if (direct.threads() != store.threads() || direct.reads() != store.reads())
                std::abort();
        } else if (type == u"comment") {
            store.receive(frame.value(QLatin1StringView("thread")).toObject());
            const QHash<QString, qint64> after = versions(store);
            for (auto it = before.begin(); it != before.end(); ++it) {
                if (after.value(it.key(), -1) < it.value())
                    std::abort();
            }
        } else if (type == u"comment-read") {
            const auto version = commentInteger(frame.value(QLatin1StringView("version")));
            if (version && *version >= 1)
                store.raiseRead(frame.value(QLatin1StringView("id")).toString(), *version);
            for (auto it = readsBefore.begin(); it != readsBefore.end(); ++it) {
                if (store.reads().value(it.key(), -1) < it.value())
                    std::abort();
            }
        }
        for (const CommentThread& thread : store.threads()) {
            const QPointF pin = thread.anchor.point(table());
            if (!std::isfinite(pin.x()) || !std::isfinite(pin.y()))
                std::abort();
            if (CommentThread::decode(thread.toJson()) != thread)
                std::abort();
            (void)store.unread(thread);
            (void)store.forMe(thread);
            (void)store.canManage(thread.id);
        }
    }
    return 0;
}
