// Paint that collaborators saved while this session was open. A remote raster value waits for
// 80 ms of quiet and is then merged against the node the session last adopted: tiles are told
// apart by their source texts, and only tiles both sides changed are downloaded and decoded,
// each distinct source once. Everything that can move while the merge waits (the painting, the
// document, the connection, a save) is checked again before the one step that changes the
// painting, and that step does not suspend.
#include "core/BrevantError.h"
#include "hosted/LiveConnection.h"
#include "raster/PixelArchive.h"
#include "raster/PixelAssets.h"
#include "raster/RastrelExport.h"
#include "raster/RastrelSession.h"
#include "raster/TilePng.h"
#include "render/WorkerPool.h"

#include <QFuture>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include <QCoro/QCoroFuture>

namespace brevant {

namespace {

QJsonObject nodeOf(const EditorModel& model, const QString& id) { return model.document().value(id).toObject(); }

QString text(const QJsonObject& object, const char* key) { return object.value(QLatin1String(key)).toString(); }

bool flag(const QJsonObject& node, const char* key)
{
    const QJsonValue value = node.value(QLatin1String(key));
    return value.isBool() ? value.toBool() : value.toDouble() != 0;
}

// Both absent or the same text.
bool sameSource(const std::optional<QString>& a, const std::optional<QString>& b) { return a == b; }

std::optional<QString> sourceAt(const QHash<PixelTile, QString>& map, const PixelTile& key)
{
    const auto found = map.constFind(key);
    return found == map.cend() ? std::nullopt : std::optional<QString>(found.value());
}

QHash<PixelTile, QString> tileMap(const PixelArchive::Layer& layer)
{
    QHash<PixelTile, QString> map;
    map.reserve(layer.tiles.size());
    for (const PixelArchive::Tile& tile : layer.tiles)
        map.insert(PixelTile{int(tile.x), int(tile.y)}, tile.src);
    return map;
}

// The bytes of one source to decode, and what came of it.
struct ComparisonTile {
    QString source;
    QByteArray bytes;
    std::shared_ptr<const TilePixels> words;
    bool failed = false;
};

QCoro::Task<void> decodeComparison(std::vector<ComparisonTile>& batch)
{
    QFuture<void> future = QtConcurrent::run([&batch]() {
        parallelFor(int(batch.size()), 1, [&](int begin, int end) {
            for (int i = begin; i < end; ++i) {
                ComparisonTile& tile = batch[size_t(i)];
                try {
                    tile.words = std::make_shared<const TilePixels>(RastrelSession::comparisonPixels(tile.bytes));
                } catch (...) {
                    tile.failed = true;
                }
                tile.bytes = QByteArray();
            }
        });
    });
    co_await future;
}

// An archive read, or what stopped it.
struct ReadArchive {
    std::optional<PixelArchive> archive;
    std::exception_ptr error;
};

// The JSON text of an inline value read and checked on a worker.
QFuture<ReadArchive> readInline(QString value)
{
    return QtConcurrent::run([value = std::move(value)]() mutable {
        ReadArchive read;
        try {
            PixelArchive archive = PixelArchive::decode(QStringView(value));
            value = QString();
            archive.validate();
            read.archive = std::move(archive);
        } catch (...) {
            read.error = std::current_exception();
        }
        return read;
    });
}

// One side's archive: an inline value already being read on its worker, a reference through
// the asset store.
QCoro::Task<ReadArchive> finishReading(std::optional<QFuture<ReadArchive>> reading, QString value,
                                       LiveConnection* connection)
{
    if (reading)
        co_return co_await *reading;
    ReadArchive read;
    try {
        const QCoro::Task<PixelArchive> loading = RastrelExport::archive(std::move(value), connection);
        read.archive = co_await loading;
    } catch (...) {
        read.error = std::current_exception();
    }
    co_return read;
}

} // namespace

TilePixels RastrelSession::comparisonPixels(const QByteArray& bytes)
{
    QImage image;
    try {
        image = TilePng::decode(bytes);
    } catch (const BrevantError&) {
        throw BrevantError(comparisonTileMessage);
    }
    if (image.size() != QSize(TileBuffer::side, TileBuffer::side)
        || image.format() != QImage::Format_RGBA8888_Premultiplied)
        throw BrevantError(comparisonTileMessage);
    TilePixels words(static_cast<size_t>(RastrelGPU::tileWords));
    // Each word holds the pixel's R, G, B, A bytes as they lie in memory.
    for (int row = 0; row < TileBuffer::side; ++row)
        std::memcpy(words.data() + size_t(row) * TileBuffer::side, image.constScanLine(row), TileBuffer::rowBytes);
    return words;
}

void RastrelSession::receivePainting(const QString& rastrel)
{
    if (rastrel.isEmpty())
        return;
    const QJsonValue base = m_original.value(QLatin1String("rastrel"));
    if (base.isString() && base.toString() == rastrel)
        return;
    if (m_pendingArchive == rastrel)
        return;
    if (m_saving)
        return;
    if (m_incomingPaint)
        m_incomingPaint->cancel();
    m_pendingArchive = rastrel;
    auto handle = std::make_shared<Cancellation>();
    m_incomingPaint = handle;
    receiveLoop(weak_from_this(), rastrel, std::move(handle));
}

QCoro::Task<void> RastrelSession::receiveLoop(std::weak_ptr<RastrelSession> weak, QString value,
                                              std::shared_ptr<Cancellation> handle)
{
    // Ends the loop: a loop that was not cancelled no longer has a value waiting.
    const auto finish = [&weak, &handle]() {
        const std::shared_ptr<RastrelSession> self = weak.lock();
        if (!self || handle->isCancelled())
            return;
        self->m_pendingArchive.reset();
        if (self->m_incomingPaint == handle)
            self->m_incomingPaint.reset();
    };
    while (!handle->isCancelled()) {
        Sleep sleep;
        if (const std::shared_ptr<RastrelSession> self = weak.lock())
            sleep = self->m_sleep;
        else
            co_return;
        const QCoro::Task<void> sleeping = sleep(receiveDelay);
        co_await sleeping;

        const std::shared_ptr<RastrelSession> self = weak.lock();
        if (!self || handle->isCancelled())
            co_return;
        const QPointer<EditorModel> model = self->m_model;
        if (!model || !self->current() || model->readOnly() || self->m_saving)
            break;
        if (!model->document().contains(self->m_id))
            break;
        const QJsonValue current = nodeOf(*model, self->m_id).value(QLatin1String("rastrel"));
        if ((current.isString() ? current.toString() : QString()) != value)
            break;
        const QJsonValue adopted = self->m_original.value(QLatin1String("rastrel"));
        if (adopted.isString() && adopted.toString() == value)
            break;
        if (self->m_writingImage)
            continue;
        if (self->m_curve || self->m_gpu.movement() || self->m_gpu.painting())
            continue;

        const qint64 generation = self->m_imageGeneration;
        std::optional<QString> failure;
        try {
            const QCoro::Task<void> merging = self->integrate(model, true, handle);
            co_await merging;
        } catch (const BrevantError& error) {
            failure = error.message();
        } catch (const std::bad_alloc&) {
            failure = RastrelGPU::allocationMessage;
        }
        if (!failure) {
            self->setRevision(self->m_revision + 1);
            if (!self->m_saving && !self->m_savedSource)
                self->prepareView();
            break;
        }
        // A local change, stroke, move or write in between: the next quiet moment tries again.
        if (self->m_imageGeneration != generation || self->m_gpu.movement() || self->m_gpu.painting()
            || self->m_writingImage)
            continue;
        if (!handle->isCancelled())
            self->setMessage(*failure);
        break;
    }
    finish();
}

QCoro::Task<void> RastrelSession::integrateRemotePainting(QPointer<EditorModel> model, bool observing)
{
    const QCoro::Task<void> merging = integrate(std::move(model), observing, nullptr);
    co_await merging;
}

QCoro::Task<void> RastrelSession::integrate(QPointer<EditorModel> model, bool observing,
                                            std::shared_ptr<Cancellation> task)
{
    if (!model)
        co_return;
    const std::weak_ptr<RastrelSession> weak = weak_from_this();
    const qint64 generation = m_imageGeneration;
    const QJsonObject node = nodeOf(*model, m_id);
    if (node == m_original)
        co_return;
    const QJsonObject base = m_original;
    // An inline value is the whole archive text: each is copied out of its node once.
    QString baseText = text(base, "rastrel");
    QString remoteText = text(node, "rastrel");
    if (!model->document().contains(m_id) || text(node, "kind") != QLatin1String("image") || flag(node, "deleted")
        || flag(node, "locked") || !text(node, "linkedImageID").isEmpty() || baseText.isEmpty() || remoteText.isEmpty()
        || node.value(QLatin1String("naturalWidth")) != base.value(QLatin1String("naturalWidth"))
        || node.value(QLatin1String("naturalHeight")) != base.value(QLatin1String("naturalHeight")))
        throw BrevantError(replacedMessage);
    // Only other keys changed: the painting's base moves on with them.
    if (remoteText == baseText) {
        m_original = node;
        co_return;
    }

    // The connection is taken once: every download of this merge goes through it, and the
    // merge is refused when the model has another one by the end.
    const std::shared_ptr<LiveLink> link = model->live();
    const std::weak_ptr<LiveLink> taken = link;
    const bool linked = link != nullptr;
    const QPointer<LiveConnection> connection = dynamic_cast<LiveConnection*>(link.get());
    const auto connectionNow = [&connection]() { return connection.data(); };

    // Inline archives are read on two workers at once; references are downloaded in order.
    // The base's failure is reported first, as if read one after the other.
    std::optional<QFuture<ReadArchive>> baseReading;
    std::optional<QFuture<ReadArchive>> remoteReading;
    if (!baseText.startsWith(RastrelExport::assetPrefix))
        baseReading = readInline(std::exchange(baseText, QString()));
    if (!remoteText.startsWith(RastrelExport::assetPrefix))
        remoteReading = readInline(std::exchange(remoteText, QString()));
    const QCoro::Task<ReadArchive> baseFinishing =
        finishReading(std::move(baseReading), std::move(baseText), connectionNow());
    const ReadArchive baseRead = co_await baseFinishing;
    if (weak.expired())
        co_return;
    ReadArchive remoteRead;
    // A failed download of the base downloads nothing more.
    if (!baseRead.error || remoteReading) {
        const QCoro::Task<ReadArchive> remoteFinishing =
            finishReading(std::move(remoteReading), std::move(remoteText), connectionNow());
        remoteRead = co_await remoteFinishing;
        if (weak.expired())
            co_return;
    }
    if (baseRead.error)
        std::rethrow_exception(baseRead.error);
    if (remoteRead.error)
        std::rethrow_exception(remoteRead.error);
    const PixelArchive& baseArchive = *baseRead.archive;
    const PixelArchive& remoteArchive = *remoteRead.archive;

    QHash<QString, std::shared_ptr<const TilePixels>> pixels;
    const qsizetype layerCount = baseArchive.layers.size();
    if (layerCount > 0 && remoteArchive.layers.size() == layerCount && m_gpu.layers().size() == layerCount) {
        for (qsizetype index = 0; index < layerCount; ++index) {
            // The local layers as they are now: a wait may have changed them.
            if (index >= m_gpu.layers().size())
                throw BrevantError(brushInputMessage);
            const PixelLayer& local = std::as_const(m_gpu.layers())[index];
            const QHash<PixelTile, QString> baseTiles = tileMap(baseArchive.layers[index]);
            const QHash<PixelTile, QString> remoteTiles = tileMap(remoteArchive.layers[index]);
            QSet<PixelTile> keys;
            keys.reserve(baseTiles.size() + remoteTiles.size());
            for (auto it = baseTiles.cbegin(); it != baseTiles.cend(); ++it)
                keys.insert(it.key());
            for (auto it = remoteTiles.cbegin(); it != remoteTiles.cend(); ++it)
                keys.insert(it.key());

            // The sources of the tiles changed on both sides, each once, in the order wanted.
            std::vector<ComparisonTile> batch;
            QSet<QString> queued;
            for (const PixelTile& key : keys) {
                const std::optional<QString> baseSource = sourceAt(baseTiles, key);
                const std::optional<QString> remoteSource = sourceAt(remoteTiles, key);
                if (sameSource(baseSource, remoteSource))
                    continue;
                const std::optional<QString> localSource = sourceAt(local.sources, key);
                const bool changedLocally = !localSource && local.tiles.contains(key);
                if (!changedLocally && (sameSource(localSource, baseSource) || sameSource(localSource, remoteSource)))
                    continue;
                for (const std::optional<QString>& source : {localSource, baseSource, remoteSource}) {
                    if (!source || pixels.contains(*source) || queued.contains(*source))
                        continue;
                    if (pixels.size() + qsizetype(batch.size()) >= comparisonSourceLimit)
                        throw BrevantError(tooManyTilesMessage);
                    queued.insert(*source);
                    batch.push_back(ComparisonTile{*source, {}, {}, false});
                }
            }
            if (batch.empty())
                continue;
            for (ComparisonTile& tile : batch) {
                const QCoro::Task<QByteArray> loading = PixelAssets::load(tile.source, connectionNow());
                tile.bytes = co_await loading;
                if (weak.expired())
                    co_return;
            }
            const QCoro::Task<void> decoding = decodeComparison(batch);
            co_await decoding;
            if (weak.expired())
                co_return;
            for (const ComparisonTile& tile : batch) {
                if (tile.failed || !tile.words)
                    throw BrevantError(comparisonTileMessage);
                pixels.insert(tile.source, tile.words);
            }
        }
    }

    // Nothing below suspends: what is checked here is what the merge changes.
    const std::shared_ptr<LiveLink> now = model ? model->live() : nullptr;
    const bool sameLink = linked ? (now && taken.lock() == now) : !now;
    if (!model || !current() || !sameLink || model->readOnly() || nodeOf(*model, m_id) != node)
        throw BrevantError(changedAgainMessage);
    if (m_imageGeneration != generation || (task && task->isCancelled()) || (observing && (m_saving || m_writingImage)))
        throw BrevantError(brushInputMessage);
    m_gpu.mergeTiles(baseArchive, remoteArchive, pixels);
    m_original = node;
}

} // namespace brevant
