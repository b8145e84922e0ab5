// The copy of a linked source's visible layers. The archive is decoded, filtered and
// planned on a worker; the plan names, for each group of 24 tiles, the sources not
// met in an earlier group, which this thread reads and stores, several reads and an
// upload out at once, their results taken in order; the worker then enters the stored
// references and encodes the copy. Tile bytes go from `read` to `write` unchanged.
#include "links/LinkedImage.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "hosted/CollaborationAPI.h"
#include "raster/PixelArchive.h"

#include <QCoro/QCoroFuture>
#include <QHash>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <deque>
#include <exception>
#include <variant>

namespace brevant {

namespace {

const QString kAssetPrefix = QStringLiteral("brevant-asset:");

// What a worker step made, or how it failed: thrown again on the awaiting thread.
template <typename T> using Outcome = std::variant<T, std::exception_ptr>;

template <typename F> auto onWorker(F work) -> QCoro::Task<decltype(work())>
{
    using Result = decltype(work());
    QFuture<Outcome<Result>> future = QtConcurrent::run([work = std::move(work)]() mutable -> Outcome<Result> {
        try {
            return work();
        } catch (...) {
            return std::current_exception();
        }
    });
    Outcome<Result> outcome = co_await future;
    if (auto* failure = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*failure);
    co_return std::move(std::get<Result>(outcome));
}

struct Plan {
    PixelArchive archive;
    // Per tile group in layer and tile order: the sources it reads and stores.
    QList<QStringList> groups;
};

PixelArchive::Layer placeholderLayer()
{
    PixelArchive::Layer layer;
    layer.id = QStringLiteral("empty");
    layer.name = QStringLiteral("Paint Layer");
    layer.visible = true;
    layer.opacity = 1;
    layer.blend = QStringLiteral("normal");
    layer.locked = false;
    return layer;
}

Plan plan(const QByteArray& bytes)
{
    Plan out;
    out.archive = PixelArchive::decode(bytes);
    out.archive.validate();
    QList<PixelArchive::Layer>& layers = out.archive.layers;
    layers.removeIf([](const PixelArchive::Layer& layer) { return !layer.visible || layer.opacity == 0; });
    if (layers.isEmpty())
        layers.append(placeholderLayer());
    QSet<QString> seen;
    for (const PixelArchive::Layer& layer : layers) {
        for (qsizetype start = 0; start < layer.tiles.size(); start += LinkedImage::groupSize) {
            QStringList pending;
            const qsizetype end = std::min(layer.tiles.size(), start + LinkedImage::groupSize);
            for (qsizetype i = start; i < end; ++i) {
                const QString& source = layer.tiles[i].src;
                if (!seen.contains(source)) {
                    seen.insert(source);
                    pending.append(source);
                }
            }
            out.groups.append(std::move(pending));
        }
    }
    return out;
}

// The copy's archive JSON, each tile's source replaced by the reference its bytes were stored under.
QByteArray encoded(PixelArchive archive, const QList<QStringList>& groups, const QList<QStringList>& stored)
{
    QHash<QString, QString> copies;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        for (qsizetype i = 0; i < groups[g].size(); ++i)
            copies.insert(groups[g][i], stored[g][i]);
    }
    for (PixelArchive::Layer& layer : archive.layers) {
        for (PixelArchive::Tile& tile : layer.tiles)
            tile.src = copies.value(tile.src);
    }
    return archive.encode();
}

// Each tile read is a round trip of its own: this many are out at once.
constexpr qsizetype kReadsInFlight = 8;
// A group's upload overlaps the next group's reads; at most this many are out at once.
constexpr qsizetype kWritesInFlight = 2;

// Coroutines, so that a read or write that throws at once fails its own task, in its
// turn. The functions are the copy's own, which outlives every task it starts.
QCoro::Task<QByteArray> readOne(const LinkedImage::Read& read, QString source)
{
    const QCoro::Task<QByteArray> reading = read(std::move(source));
    co_return co_await reading;
}

QCoro::Task<QStringList> writeGroup(const LinkedImage::Write& write, QList<QByteArray> blobs, qsizetype expected)
{
    const QCoro::Task<QStringList> writing = write(std::move(blobs));
    QStringList references = co_await writing;
    if (references.size() != expected)
        throw BrevantError(LinkedImage::incompleteMessage);
    co_return references;
}

// Waits for every task of the list, in order, and empties it; the first failure into
// `first` unless it holds one.
template <typename T> QCoro::Task<void> settle(std::deque<QCoro::Task<T>>& tasks, std::exception_ptr& first)
{
    while (!tasks.empty()) {
        try {
            co_await tasks.front();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
        tasks.pop_front();
    }
}

// The bytes of each source, in order, with a window of reads out at once. A failure is
// the first in order; every read started has ended before it is thrown.
QCoro::Task<QList<QByteArray>> readAll(const LinkedImage::Read& read, const QStringList& sources)
{
    QList<QByteArray> blobs;
    blobs.reserve(sources.size());
    std::deque<QCoro::Task<QByteArray>> reads;
    qsizetype next = 0;
    std::exception_ptr failure;
    while (blobs.size() < sources.size()) {
        while (next < sources.size() && qsizetype(reads.size()) < kReadsInFlight)
            reads.push_back(readOne(read, sources[next++]));
        try {
            blobs.append(co_await reads.front());
        } catch (...) {
            failure = std::current_exception();
        }
        reads.pop_front();
        if (failure)
            break;
    }
    if (failure) {
        std::exception_ptr later;
        co_await settle(reads, later);
        std::rethrow_exception(failure);
    }
    co_return blobs;
}

// The tile groups read and stored: one list of references per group. A group's reads
// start once the upload before it is out, and the cancellation is checked before each
// group and each upload. A failure is the first the steps would meet one after another,
// thrown once every read and upload started has ended.
QCoro::Task<QList<QStringList>> storeGroups(const QList<QStringList>& groups, const LinkedImage::Read& read,
                                            const LinkedImage::Write& write,
                                            const std::shared_ptr<Cancellation>& cancellation)
{
    QList<QStringList> stored;
    stored.reserve(groups.size());
    std::deque<QCoro::Task<QStringList>> writes; // out, in group order
    std::exception_ptr failure; // of an upload, which comes before any step still to take
    std::exception_ptr current; // of the group being read
    // Takes the oldest upload's references; false once one has failed.
    auto taken = [&stored, &writes, &failure]() -> QCoro::Task<bool> {
        try {
            stored.append(co_await writes.front());
        } catch (...) {
            failure = std::current_exception();
        }
        writes.pop_front();
        co_return !failure;
    };
    for (const QStringList& pending : groups) {
        try {
            LinkedImage::checkCancelled(cancellation);
            if (pending.isEmpty()) {
                // Its place among the answers, taken once the uploads before it are.
                writes.push_back([]() -> QCoro::Task<QStringList> { co_return QStringList(); }());
                continue;
            }
            QList<QByteArray> blobs = co_await readAll(read, pending);
            // Answers already in are checked before another upload goes out.
            while (!writes.empty() && (writes.front().isReady() || qsizetype(writes.size()) >= kWritesInFlight)) {
                if (!co_await taken())
                    break;
            }
            if (failure)
                break;
            LinkedImage::checkCancelled(cancellation);
            writes.push_back(writeGroup(write, std::move(blobs), pending.size()));
        } catch (...) {
            current = std::current_exception();
            break;
        }
    }
    while (!writes.empty() && !failure)
        co_await taken();
    // Uploads after a failed one: ended, their outcome unused.
    std::exception_ptr later;
    co_await settle(writes, later);
    if (failure)
        std::rethrow_exception(failure);
    if (current)
        std::rethrow_exception(current);
    co_return stored;
}

QCoro::Task<QJsonObject> copying(LinkedImage image, LinkedImage::Read read, LinkedImage::Write write,
                                 std::shared_ptr<Cancellation> cancellation)
{
    const QString rastrel = text(image.node, u"rastrel");
    QByteArray archiveBytes;
    if (rastrel.startsWith(kAssetPrefix)) {
        const QCoro::Task<QByteArray> reading = read(rastrel);
        archiveBytes = co_await reading;
    } else {
        archiveBytes = rastrel.toUtf8();
    }
    const QCoro::Task<Plan> planning = onWorker([bytes = std::move(archiveBytes)] { return plan(bytes); });
    Plan planned = co_await planning;

    const QCoro::Task<QList<QStringList>> storing = storeGroups(planned.groups, read, write, cancellation);
    QList<QStringList> stored = co_await storing;

    const QCoro::Task<QByteArray> flattening = read(text(image.node, u"src"));
    QByteArray flattened = co_await flattening;
    const qint64 width = planned.archive.width;
    const qint64 height = planned.archive.height;
    const QCoro::Task<QByteArray> encoding =
        onWorker([archive = std::move(planned.archive), groups = std::move(planned.groups),
                  stored = std::move(stored)]() mutable { return encoded(std::move(archive), groups, stored); });
    QByteArray archiveJson = co_await encoding;

    const QCoro::Task<QStringList> finishing = write(QList<QByteArray>{std::move(flattened), std::move(archiveJson)});
    const QStringList references = co_await finishing;
    if (references.size() != 2)
        throw BrevantError(LinkedImage::incompleteMessage);
    co_return QJsonObject{{QStringLiteral("src"), references[0]},
                          {QStringLiteral("rastrel"), references[1]},
                          {QStringLiteral("naturalWidth"), width},
                          {QStringLiteral("naturalHeight"), height},
                          {QStringLiteral("linkedImageID"), image.id},
                          {QStringLiteral("linkedImageTitle"), image.title},
                          {QStringLiteral("linkRevision"), image.revision.value_or(0)}};
}

} // namespace

QCoro::Task<QJsonObject> LinkedImage::copyVisibleLayers(Read read, Write write,
                                                        std::shared_ptr<Cancellation> cancellation) const
{
    return copying(*this, std::move(read), std::move(write), std::move(cancellation));
}

const QStringList& LinkedImage::linkKeys()
{
    static const QStringList keys{QStringLiteral("src"),           QStringLiteral("rastrel"),
                                  QStringLiteral("naturalWidth"),  QStringLiteral("naturalHeight"),
                                  QStringLiteral("linkedImageID"), QStringLiteral("linkedImageTitle"),
                                  QStringLiteral("linkRevision")};
    return keys;
}

void LinkedImage::checkCancelled(const std::shared_ptr<Cancellation>& cancellation)
{
    if (cancellation && cancellation->isCancelled())
        throw TransportError(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
}

bool LinkedImage::sameObject(const QJsonObject& a, const QJsonObject& b)
{
    if (a.size() != b.size())
        return false;
    for (auto it = a.constBegin(); it != a.constEnd(); ++it) {
        const auto other = b.constFind(it.key());
        if (other == b.constEnd() || !sameValue(it.value(), other.value()))
            return false;
    }
    return true;
}

bool LinkedImage::sameValue(const QJsonValue& a, const QJsonValue& b)
{
    if (a.isDouble() && b.isDouble())
        return a.toDouble() == b.toDouble();
    if (a.isObject() && b.isObject())
        return sameObject(a.toObject(), b.toObject());
    if (a.isArray() && b.isArray()) {
        const QJsonArray left = a.toArray();
        const QJsonArray right = b.toArray();
        if (left.size() != right.size())
            return false;
        for (qsizetype i = 0; i < left.size(); ++i) {
            if (!sameValue(left[i], right[i]))
                return false;
        }
        return true;
    }
    return a == b;
}

} // namespace brevant
