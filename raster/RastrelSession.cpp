#include "raster/RastrelSession.h"

#include "core/BrevantError.h"
#include "core/CoreBridge.h"
#include "hosted/LiveConnection.h"
#include "raster/PaintLayoutSampler.h"
#include "raster/PaintLoupe.h"
#include "raster/PixelArchive.h"
#include "raster/PixelAssets.h"
#include "raster/TilePng.h"
#include "render/PageRenderer.h"
#include "render/WorkerPool.h"

#include <QFile>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QPromise>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>

namespace brevant {

namespace {

LiveConnection* connectionOf(const EditorModel* model)
{
    return model ? dynamic_cast<LiveConnection*>(model->live().get()) : nullptr;
}

// A missing node reads as an empty one.
QJsonObject nodeOf(const EditorModel& model, const QString& id) { return model.document().value(id).toObject(); }

// The node holds the two texts a save wrote.
bool applied(const EditorModel& model, const QString& id, const RastrelSession::EncodedPainting& written)
{
    const auto node = model.document().constFind(id);
    if (node == model.document().constEnd())
        return false;
    const QJsonObject values = node->toObject();
    return values.value(QLatin1String("src")).toString() == written.source
           && values.value(QLatin1String("rastrel")).toString() == written.raster;
}

// Patches the node with the written values as one "Paint image" step, an inline archive
// crossing into the engine as the text the encoder made of it.
void patchWritten(EditorModel& model, const QString& id, const RastrelSession::EncodedPainting& written)
{
    CoreBridge* bridge = written.prepared ? model.session().bridge() : nullptr;
    if (bridge)
        bridge->offerPatch(written.prepared);
    const auto withdraw = qScopeGuard([bridge] {
        if (bridge)
            bridge->offerPatch(nullptr);
    });
    model.patch(written.values, id, RastrelSession::paintLabel);
}

} // namespace

RastrelSession::RastrelSession(EditorModel* model, QString id, QJsonObject node, RastrelGPU gpu)
    : m_model(model),
      m_id(std::move(id)),
      m_gpu(std::move(gpu)),
      m_original(std::move(node)),
      m_importedBrushes(readBrushLibrary())
{
    if (model)
        m_brush = model->brush();
}

RastrelSession::~RastrelSession() = default;

QList<BrushSettings> RastrelSession::readBrushLibrary()
{
    return brevant::readBrushLibrary(brushLibraryPath()).brushes;
}

// Observers and published fields ---------------------------------------------------------------

void RastrelSession::setImageOnly(bool value)
{
    if (m_imageOnly == value)
        return;
    // Views that observe only the model (the commands, EditorModel::imageOnly) refresh too.
    const QPointer<EditorModel> owner = current() ? m_model : nullptr;
    if (owner)
        Q_EMIT owner->willChange();
    publish(m_imageOnly, value, &RastrelSession::imageOnlyChanged);
    if (owner)
        Q_EMIT owner->imageOnlyChanged();
}

void RastrelSession::setImageDirty(bool value) { publish(m_imageDirty, value, &RastrelSession::imageDirtyChanged); }

void RastrelSession::setBrush(const BrushSettings& value) { publish(m_brush, value, &RastrelSession::brushChanged); }

void RastrelSession::setTool(PaintTool tool)
{
    if (!publish(m_tool, tool, &RastrelSession::toolChanged))
        return;
    // The toolbar shows and restores the last tool of each group.
    if (std::find(PaintTools::selectionTools.begin(), PaintTools::selectionTools.end(), tool)
        != PaintTools::selectionTools.end())
        m_selectionTool = tool;
    if (std::find(PaintTools::colourTools.begin(), PaintTools::colourTools.end(), tool)
        != PaintTools::colourTools.end())
        m_colourTool = tool;
}

void RastrelSession::setSelectionValue(std::shared_ptr<const PaintSelection> selection)
{
    publish(m_selection, selection, &RastrelSession::selectionChanged);
}

void RastrelSession::setBrushColor(const QString& color)
{
    BrushSettings brush = m_brush;
    brush.color = color;
    setBrush(brush);
}

void RastrelSession::setTolerance(double value) { publish(m_tolerance, value, &RastrelSession::toleranceChanged); }

void RastrelSession::setSampleMerged(bool value)
{
    publish(m_sampleMerged, value, &RastrelSession::sampleMergedChanged);
}

void RastrelSession::setAlphaLock(bool value) { publish(m_alphaLock, value, &RastrelSession::alphaLockChanged); }

void RastrelSession::setGradientEnd(const QString& value)
{
    publish(m_gradientEnd, value, &RastrelSession::gradientEndChanged);
}

void RastrelSession::setMessage(const QString& message)
{
    publish(m_message, message, &RastrelSession::messageChanged);
}

// The session's place in the model ---------------------------------------------------------------

bool RastrelSession::current() const
{
    return m_model && m_model->pixelEditor().get() == static_cast<const RasterSession*>(this);
}

bool RastrelSession::readOnly() const { return !m_model || m_model->readOnly(); }

void RastrelSession::cancel()
{
    if (m_model && m_model->isImageDocument())
        return;
    clearDraft();
    if (m_chain.tail())
        m_chain.tail()->cancel();
    if (m_stroke.open())
        closeStroke(true);
    // The model may hold the last reference.
    const std::shared_ptr<RastrelSession> keep = weak_from_this().lock();
    if (const QPointer<EditorModel> model = m_model) {
        model->setPixelEditor(nullptr);
        model->setTool(EditorTool::select);
    }
}

void RastrelSession::stepHistory(bool redo)
{
    enqueue([this, redo]() -> QCoro::Task<void> {
        m_gpu.undo(redo);
        changed();
        co_return;
    });
}

void RastrelSession::changed()
{
    setRevision(m_revision + 1);
    m_gpu.invalidate();
    prepareView();
    noteImageEdit();
}

void RastrelSession::noteImageEdit()
{
    queueDraft();
    ++m_imageGeneration;
    if (m_model && m_model->isImageDocument()) {
        setImageDirty(true);
        scheduleImageSave();
    }
}

// The work chain -------------------------------------------------------------------------------

void RastrelSession::enqueue(std::function<QCoro::Task<void>()> step) { m_chain.enqueue(std::move(step)); }

void RastrelSession::failedStep(const QString& message)
{
    // The rest of the stroke paints nothing: the engine has no stroke open any more.
    if (m_stroke.open())
        closeStroke(true);
    setMessage(message);
}

void RastrelSession::closeStroke(bool cancel)
{
    m_stroke.end(cancel);
    if (m_viewDeferred) {
        m_viewDeferred = false;
        prepareView();
    }
}

std::shared_ptr<Cancellation> RastrelSession::after(std::chrono::milliseconds delay,
                                                    std::function<void(RastrelSession&)> action)
{
    auto handle = std::make_shared<Cancellation>();
    waitThenRun(weak_from_this(), delay, handle, std::move(action));
    return handle;
}

QCoro::Task<void> RastrelSession::waitThenRun(std::weak_ptr<RastrelSession> weak, std::chrono::milliseconds delay,
                                              std::shared_ptr<Cancellation> handle,
                                              std::function<void(RastrelSession&)> action)
{
    co_await QCoro::sleepFor(delay);
    if (handle->isCancelled())
        co_return;
    if (const std::shared_ptr<RastrelSession> self = weak.lock())
        action(*self);
}

// Tiles ----------------------------------------------------------------------------------------

namespace {

// Decodes and encodes overlap in the workers while the main thread stores, loads and imports in
// order: at most this many are under way at once.
int workWindow() { return std::max(2, QThread::idealThreadCount()); }

// A tile's bytes decoded on a worker into a tile buffer, or the sentence that refused them.
struct DecodedTile {
    TileRef tile;
    QString failure;
};

DecodedTile decodeTile(const QByteArray& bytes)
{
    DecodedTile decoded;
    try {
        // A 256 × 256 premultiplied RGBA image, or a throw.
        const QImage image = TilePng::decode(bytes);
        decoded.tile = TileBuffer::make();
        if (!decoded.tile) {
            decoded.failure = RastrelGPU::allocationMessage;
            return decoded;
        }
        for (int row = 0; row < TileBuffer::side; ++row)
            std::memcpy(decoded.tile->bits() + row * TileBuffer::rowBytes, image.constScanLine(row),
                        TileBuffer::rowBytes);
    } catch (const BrevantError& error) {
        decoded.failure = error.message();
    } catch (const std::bad_alloc&) {
        decoded.failure = RastrelGPU::allocationMessage;
    }
    return decoded;
}

// An inline copy's Base64 is read on the workers too, as PixelAssets::load reads it.
DecodedTile decodeInline(const QString& source)
{
    const qsizetype comma = source.indexOf(QLatin1Char(','));
    std::optional<QByteArray> bytes;
    if (comma >= 0)
        bytes = PixelAssets::fromBase64(QStringView(source).mid(comma + 1).toLatin1());
    if (!bytes)
        return DecodedTile{{}, QStringLiteral("Unsupported image asset.")};
    return decodeTile(*bytes);
}

// One tile to load: its place, its stored copy and, unless the copy is inline, its bytes.
struct TileLoad {
    PixelTile key;
    QString layer;
    QString source;
    QByteArray bytes;
    bool inlined = false;
};

// The batch decoded on the workers at once, in its order.
QCoro::Task<std::vector<DecodedTile>> decodeBatch(std::vector<TileLoad> batch)
{
    QFuture<std::vector<DecodedTile>> future = QtConcurrent::run([batch = std::move(batch)]() {
        std::vector<DecodedTile> decoded(batch.size());
        parallelFor(int(batch.size()), 1, [&](int begin, int end) {
            for (int i = begin; i < end; ++i)
                decoded[size_t(i)] = batch[size_t(i)].inlined ? decodeInline(batch[size_t(i)].source)
                                                              : decodeTile(batch[size_t(i)].bytes);
        });
        return decoded;
    });
    co_return co_await future;
}

int layerIndex(const RastrelGPU& gpu, const QString& id)
{
    const auto& layers = gpu.layers();
    for (qsizetype index = 0; index < layers.size(); ++index) {
        if (layers.at(index).id == id)
            return int(index);
    }
    return -1;
}

QList<PixelTile> ordered(const QSet<PixelTile>& keys)
{
    QList<PixelTile> list(keys.cbegin(), keys.cend());
    std::sort(list.begin(), list.end(),
              [](const PixelTile& a, const PixelTile& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return list;
}

} // namespace

QCoro::Task<void> RastrelSession::ensure(QSet<PixelTile> keys, bool includeHidden)
{
    const std::weak_ptr<RastrelSession> weak = weak_from_this();
    // Loads run one at a time and in order. Their tiles are decoded on the workers a batch at a
    // time and imported in the same order, so a failure stops where the order says and the main
    // thread only takes in finished buffers.
    std::vector<TileLoad> batch;
    const auto flush = [this, &batch, weak]() -> QCoro::Task<QString> {
        std::vector<TileLoad> loads;
        loads.swap(batch);
        const QCoro::Task<std::vector<DecodedTile>> decoding = decodeBatch(loads);
        const std::vector<DecodedTile> decoded = co_await decoding;
        if (weak.expired())
            co_return QString();
        for (size_t i = 0; i < loads.size(); ++i) {
            if (!decoded[i].failure.isEmpty())
                co_return decoded[i].failure;
            // The layer list may have changed while the bytes loaded.
            const TileLoad& load = loads[i];
            const int at = layerIndex(m_gpu, load.layer);
            if (at < 0)
                continue;
            const PixelLayer& target = m_gpu.layers().at(at);
            if (target.tiles.contains(load.key) || target.sources.value(load.key) != load.source)
                continue;
            try {
                m_gpu.importTile(at, load.key, decoded[i].tile);
            } catch (const BrevantError& error) {
                co_return error.message();
            }
        }
        co_return QString();
    };
    const size_t window = size_t(4 * workWindow());
    for (const PixelTile& key : keys) {
        for (qsizetype index = 0; index < m_gpu.layers().size(); ++index) {
            const PixelLayer& layer = m_gpu.layers().at(index);
            if (!includeHidden && !layer.visible && layer.id != m_gpu.activeID())
                continue;
            if (layer.tiles.contains(key))
                continue;
            const auto source = layer.sources.constFind(key);
            if (source == layer.sources.constEnd())
                continue;
            TileLoad load{key, layer.id, source.value(), {}, false};
            if (load.source.startsWith(QLatin1String("data:"))) {
                load.inlined = true;
            } else {
                std::exception_ptr failure;
                try {
                    const QCoro::Task<QByteArray> loading = PixelAssets::load(load.source, connectionOf(m_model));
                    load.bytes = co_await loading;
                } catch (...) {
                    failure = std::current_exception();
                }
                if (weak.expired())
                    co_return;
                if (failure) {
                    // The tiles before this one are still imported, and fail first if they do.
                    const QString failed = co_await flush();
                    if (!failed.isEmpty())
                        throw BrevantError(failed);
                    std::rethrow_exception(failure);
                }
            }
            batch.push_back(std::move(load));
            if (batch.size() >= window) {
                const QString failed = co_await flush();
                if (weak.expired())
                    co_return;
                if (!failed.isEmpty())
                    throw BrevantError(failed);
            }
        }
    }
    if (!batch.empty()) {
        const QString failed = co_await flush();
        if (weak.expired())
            co_return;
        if (!failed.isEmpty())
            throw BrevantError(failed);
    }
}

QCoro::Task<void> RastrelSession::evict()
{
    const std::weak_ptr<RastrelSession> weak = weak_from_this();
    const QSet<PixelTile> keep = m_gpu.keys(m_gpu.viewport());
    QSet<PixelTile> leaving = m_gpu.allKeys();
    leaving.subtract(keep);
    const QList<PixelTile> keys = ordered(leaving);
    // Every painted tile to store, key by key, layer by layer.
    struct Store {
        PixelTile key;
        QString layer;
        TileRef tile;
        QFuture<QByteArray> encoding;
    };
    std::vector<Store> stores;
    std::vector<size_t> storesEnd;
    for (const PixelTile& key : keys) {
        for (const PixelLayer& layer : m_gpu.layers()) {
            const TileRef tile = layer.tiles.value(key);
            if (tile && !layer.sources.contains(key))
                stores.push_back({key, layer.id, tile, {}});
        }
        storesEnd.push_back(stores.size());
    }
    size_t started = 0;
    const auto startUpTo = [&](size_t end) {
        for (; started < std::min(end, stores.size()); ++started) {
            Store& store = stores[started];
            store.encoding = QtConcurrent::run([encoder = m_tileEncoder, tile = store.tile]() {
                try {
                    return encoder(*tile);
                } catch (const std::exception&) {
                    return QByteArray();
                }
            });
        }
    };
    size_t next = 0;
    for (qsizetype k = 0; k < keys.size(); ++k) {
        for (; next < storesEnd[size_t(k)]; ++next) {
            startUpTo(next + size_t(workWindow()));
            Store& store = stores[next];
            const QByteArray bytes = co_await store.encoding;
            if (weak.expired())
                co_return;
            // A tile that cannot be encoded keeps its texture and no stored copy.
            if (bytes.isEmpty())
                continue;
            const QCoro::Task<QString> storing = PixelAssets::store(bytes, connectionOf(m_model));
            const QString source = co_await storing;
            if (weak.expired())
                co_return;
            // Recorded only for the pixels that were stored.
            PixelLayer* layer = m_gpu.layer(store.layer);
            if (layer && layer->tiles.value(store.key) == store.tile && !layer->sources.contains(store.key))
                layer->sources.insert(store.key, source);
        }
        m_gpu.drop(keys.at(k));
    }
}

void RastrelSession::prepareView()
{
    if (m_saving || m_savedSource)
        return;
    enqueue([this]() { return prepareViewNow(); });
}

QCoro::Task<void> RastrelSession::prepareViewNow()
{
    // A stroke paints into tiles that have no stored copy yet: storing one half painted would
    // leave the rest of the stroke on a stale copy. The stroke's end prepares the view.
    if (m_gpu.painting()) {
        m_viewDeferred = true;
        co_return;
    }
    const QRectF viewport = m_gpu.viewport();
    const auto tilesAcross = [](qreal length) -> qint64 {
        if (!std::isfinite(length) || length <= 0)
            return 0;
        // Beyond the limit the count is refused anyway.
        return qint64(std::ceil(std::min<qreal>(length / TileBuffer::side, viewPairLimit + 1)));
    };
    const qint64 layers = std::max<qint64>(1, m_gpu.layers().size());
    if (layers * tilesAcross(viewport.height()) * tilesAcross(viewport.width()) > viewPairLimit)
        co_return;
    const std::weak_ptr<RastrelSession> weak = weak_from_this();
    const QCoro::Task<void> evicting = evict();
    co_await evicting;
    if (weak.expired())
        co_return;
    const QCoro::Task<void> loading = ensure(m_gpu.keys(m_gpu.viewport()), false);
    co_await loading;
    if (weak.expired())
        co_return;
    m_gpu.setNeedsDraw(true);
}

QString RastrelSession::previewIdentity(const PixelTile& key, PreviewInputs& inputs) const
{
    // Everything the composite of one tile reads: each layer's settings and its pixels there,
    // named by their stored copy or, unstored, by the buffer itself. Stored copies can be long
    // inline images: the text names them by length and ends, and the piece keeps the copies
    // themselves to compare.
    QString identity = QStringLiteral("%1,%2").arg(key.x).arg(key.y);
    inputs.sources.clear();
    inputs.tiles.clear();
    for (const PixelLayer& layer : m_gpu.layers()) {
        identity += QStringLiteral("|%1 %2 %3 %4 %5 %6 %7 %8 ")
                        .arg(layer.id, layer.role, layer.blend)
                        .arg(int(layer.visible))
                        .arg(double(layer.opacity), 0, 'g', 9)
                        .arg(double(layer.shadows), 0, 'g', 9)
                        .arg(double(layer.highlights), 0, 'g', 9)
                        .arg(double(layer.midpoint), 0, 'g', 9);
        if (layer.film)
            identity += QStringLiteral("f%1 %2 %3 ")
                            .arg(int(*layer.film))
                            .arg(double(layer.filmScale.value_or(1)), 0, 'g', 9)
                            .arg(layer.filmSeed.value_or(0));
        if (layer.curves) {
            for (const auto& channel : *layer.curves) {
                identity += QLatin1Char('c');
                for (const auto& point : channel)
                    identity +=
                        QStringLiteral("%1:%2;").arg(double(point[0]), 0, 'g', 9).arg(double(point[1]), 0, 'g', 9);
            }
        }
        const auto source = layer.sources.constFind(key);
        if (source != layer.sources.constEnd()) {
            const QString& text = source.value();
            identity += QStringLiteral("s%1 ").arg(text.size()) + text.left(48) + text.right(48);
            inputs.sources.push_back(text);
        } else if (const TileRef tile = layer.tiles.value(key)) {
            identity += QLatin1Char('t');
            inputs.tiles.push_back(tile);
        } else {
            identity += QLatin1Char('-');
        }
    }
    return identity;
}

bool RastrelSession::PreviewInputs::same(const PreviewInputs& other) const
{
    if (sources.size() != other.sources.size() || tiles.size() != other.tiles.size())
        return false;
    for (size_t i = 0; i < sources.size(); ++i) {
        const QString& a = sources[i];
        const QString& b = other.sources[i];
        // Shared copies of the same text compare by address first.
        if (!(a.constData() == b.constData() && a.size() == b.size()) && a != b)
            return false;
    }
    for (size_t i = 0; i < tiles.size(); ++i) {
        // A buffer that is gone cannot be the one a layer holds now.
        const std::shared_ptr<const TileBuffer> kept = tiles[i].lock();
        if (!kept || kept != other.tiles[i].lock())
            return false;
    }
    return true;
}

QCoro::Task<QImage> RastrelSession::previewImage()
{
    const std::weak_ptr<RastrelSession> weak = weak_from_this();
    m_gpu.setFlattening(true);
    // Put back on every way out, failures included, while the session lives.
    const std::shared_ptr<void> restore(nullptr, [weak](void*) {
        if (const std::shared_ptr<RastrelSession> self = weak.lock()) {
            self->m_gpu.setFlattening(false);
            self->m_gpu.setNeedsDraw(true);
        }
    });
    // s = min(2048 / longest, 1), each side ceil(side × s) in integers, at least 1.
    const qint64 longest = std::max(m_gpu.width(), m_gpu.height());
    const auto scaled = [&](qint64 side) {
        return longest <= previewSide ? side : std::max<qint64>(1, (side * previewSide + longest - 1) / longest);
    };
    const int width = int(scaled(m_gpu.width()));
    const int height = int(scaled(m_gpu.height()));
    const double scale = longest <= previewSide ? 1.0 : double(previewSide) / double(longest);
    // Sixteen megabytes cleared at the largest: on a worker.
    QFuture<QImage> clearing = QtConcurrent::run([width, height]() {
        QImage cleared(width, height, QImage::Format_RGBA8888_Premultiplied);
        if (!cleared.isNull())
            cleared.fill(Qt::transparent);
        return cleared;
    });
    QImage image = co_await clearing;
    if (weak.expired())
        co_return QImage();
    if (image.isNull())
        throw BrevantError(previewCreateMessage);
    // Pieces of a moving selection or an open stroke are not kept.
    const bool reuse = !m_gpu.movement() && !m_gpu.painting();
    m_previewPieces.beginPass();
    // Tiles without a kept piece go a batch at a time: their copies decoded together, composited
    // in one pass across the workers and scaled on a worker, so the main thread takes only short
    // turns. Pieces are still drawn in key order, as their whole-pixel edges overlap.
    struct Item {
        PixelTile key;
        QString identity;
        PreviewInputs inputs;
        PreviewPiece piece;
        bool pending = false;
        TileRef composite;
    };
    std::vector<Item> items;
    QSet<PixelTile> batch;
    const qsizetype batchLimit = 4 * workWindow();
    const double side = TileBuffer::side * scale;
    const auto resolve = [&]() -> QCoro::Task<bool> {
        if (!batch.isEmpty()) {
            // Loaded a worker window at a time: each load's imports are a short main-thread turn.
            const QList<PixelTile> loads(batch.cbegin(), batch.cend());
            for (qsizetype at = 0; at < loads.size(); at += workWindow()) {
                const QSet<PixelTile> part(loads.cbegin() + at,
                                           loads.cbegin() + std::min<qsizetype>(loads.size(), at + workWindow()));
                const QCoro::Task<void> loading = ensure(part, false);
                co_await loading;
                if (weak.expired())
                    co_return false;
            }
            // The batch is composited in one pass across the workers (compositeTile composites
            // every dirty key). Without a move or an open stroke, whose pixels only the session's
            // engine holds, that runs on a worker over a copy of the layer list: its buffers are
            // shared and never written again.
            std::shared_ptr<RastrelGPU> copy;
            if (reuse) {
                copy = std::make_shared<RastrelGPU>(m_gpu.width(), m_gpu.height());
                copy->layers() = m_gpu.layers();
                copy->setActiveID(m_gpu.activeID());
            } else {
                for (const PixelTile& key : std::as_const(batch))
                    m_gpu.dirty().insert(key);
                (void)m_gpu.compositeTile(*batch.cbegin());
                for (Item& item : items) {
                    if (item.pending)
                        item.composite = m_gpu.composites().value(item.key);
                }
            }
            const QSet<PixelTile> keys = std::exchange(batch, {});
            for (const PixelTile& key : keys)
                m_gpu.drop(key);
            QFuture<QString> scaling = QtConcurrent::run([&items, side, copy, keys]() {
                if (copy) {
                    try {
                        for (const PixelTile& key : keys)
                            copy->dirty().insert(key);
                        (void)copy->compositeTile(*keys.cbegin());
                    } catch (const BrevantError& error) {
                        return error.message();
                    } catch (const std::bad_alloc&) {
                        return RastrelGPU::allocationMessage;
                    }
                    for (Item& item : items) {
                        if (item.pending)
                            item.composite = copy->composites().value(item.key);
                    }
                }
                parallelFor(int(items.size()), 1, [&](int begin, int end) {
                    for (int i = begin; i < end; ++i) {
                        Item& item = items[size_t(i)];
                        if (!item.pending || !item.composite)
                            continue;
                        const QImage composite = RastrelGPU::tileImage(*item.composite);
                        // The tile's span in preview pixels, whole pixels outward.
                        const int left = int(std::floor(item.key.x * side));
                        const int top = int(std::floor(item.key.y * side));
                        const int right = int(std::ceil((item.key.x + 1) * side));
                        const int bottom = int(std::ceil((item.key.y + 1) * side));
                        item.piece.at = QPoint(left, top);
                        item.piece.image = composite.size() == QSize(right - left, bottom - top)
                                               ? composite
                                               : composite.scaled(right - left, bottom - top, Qt::IgnoreAspectRatio,
                                                                  Qt::SmoothTransformation);
                        item.composite.reset();
                    }
                });
                return QString();
            });
            const QString failure = co_await scaling;
            if (weak.expired())
                co_return false;
            if (!failure.isEmpty())
                throw BrevantError(failure);
        }
        QPainter painter(&image);
        for (Item& item : items) {
            if (item.pending) {
                item.piece.inputs = std::move(item.inputs);
                if (reuse) {
                    // One piece per tile: the one it replaces would only hold on to old copies.
                    // The copies it keeps are the layers' own, shared, so only the picture counts.
                    const QString replaced = m_previewKeys.value(item.key);
                    if (!replaced.isEmpty() && replaced != item.identity)
                        m_previewPieces.remove(replaced);
                    m_previewKeys.insert(item.key, item.identity);
                    m_previewPieces.insert(item.identity, item.piece,
                                           item.piece.image.sizeInBytes() + item.identity.size() * 2);
                }
            }
            if (!item.piece.image.isNull())
                painter.drawImage(item.piece.at, item.piece.image);
        }
        items.clear();
        co_return true;
    };
    for (const PixelTile& key : ordered(m_gpu.allKeys())) {
        Item item;
        item.key = key;
        item.identity = previewIdentity(key, item.inputs);
        const PreviewPiece* kept = reuse ? m_previewPieces.find(item.identity) : nullptr;
        if (kept && !kept->inputs.same(item.inputs))
            kept = nullptr;
        if (kept) {
            item.piece = *kept;
        } else {
            item.pending = true;
            batch.insert(key);
        }
        items.push_back(std::move(item));
        if (batch.size() >= batchLimit) {
            const QCoro::Task<bool> resolving = resolve();
            if (!co_await resolving)
                co_return QImage();
        }
    }
    const QCoro::Task<bool> resolving = resolve();
    if (!co_await resolving)
        co_return QImage();
    m_gpu.setPreview(image);
    co_return image;
}

QCoro::Task<PaintLoupePixels> RastrelSession::pickPixels(const PaintPick& pick)
{
    if (!m_layoutSampler)
        m_layoutSampler = std::make_shared<PaintLayoutSampler>();
    const QCoro::Task<PaintLoupePixels> reading = pick.pixels(*this, m_layoutSampler);
    co_return co_await reading;
}

// Saving the painting -------------------------------------------------------------------------

void RastrelSession::save()
{
    if (m_model && m_model->isImageDocument()) {
        flushImageChanges();
        return;
    }
    if (m_saving || !m_model)
        return;
    setSaving(true);
    runSave(shared_from_this(), m_model);
}

QCoro::Task<void> RastrelSession::runSave(std::shared_ptr<RastrelSession> self, QPointer<EditorModel> model)
{
    (void)self;
    QString source;
    std::optional<QString> failure;
    try {
        if (const std::shared_ptr<WorkItem> tail = m_chain.tail())
            co_await WorkChain::finished(tail);
        if (m_stroke.open())
            closeStroke(false);
        const QCoro::Task<void> merging = integrateRemotePainting(model, false);
        co_await merging;
        if (!model || model->readOnly() || nodeOf(*model, m_id) != m_original)
            throw BrevantError(changedElsewhereMessage);
        const QCoro::Task<EncodedPainting> encoding = encodePainting(model);
        // Held in this scope only: GCC 12 left the last member of one assigned from co_await
        // to a variable outside the try block unsound.
        const EncodedPainting written = co_await encoding;
        if (!model || model->readOnly() || nodeOf(*model, m_id) != m_original)
            throw BrevantError(changedWhileSavingMessage);
        patchWritten(*model, m_id, written);
        if (!applied(*model, m_id, written))
            throw BrevantError(notAppliedMessage);
        source = written.source;
    } catch (const BrevantError& error) {
        failure = error.message();
    } catch (const std::bad_alloc&) {
        failure = RastrelGPU::allocationMessage;
    }
    if (failure || !model) {
        // The session stays open with its painting.
        if (failure)
            setMessage(*failure);
        setSaving(false);
        if (!m_savedSource)
            prepareView();
        co_return;
    }
    clearDraft();
    setSavedSource(source);
    model->setPixelEditor(nullptr);
    model->setTool(EditorTool::select);
    setSaving(false);
}

void RastrelSession::scheduleImageSave()
{
    if (m_scheduledSave)
        m_scheduledSave->cancel();
    auto handle = std::make_shared<Cancellation>();
    m_scheduledSave = handle;
    sleepThenFlush(weak_from_this(), std::move(handle));
}

QCoro::Task<void> RastrelSession::sleepThenFlush(std::weak_ptr<RastrelSession> weak,
                                                 std::shared_ptr<Cancellation> handle)
{
    Sleep sleep;
    std::chrono::milliseconds delay = imageSaveDelay;
    if (const std::shared_ptr<RastrelSession> self = weak.lock()) {
        if (self->m_model && !self->m_model->peers().isEmpty())
            delay = sharedImageSaveDelay;
        sleep = self->m_sleep;
    } else {
        co_return;
    }
    const QCoro::Task<void> sleeping = sleep(delay);
    co_await sleeping;
    if (handle->isCancelled())
        co_return;
    if (const std::shared_ptr<RastrelSession> self = weak.lock()) {
        if (self->m_scheduledSave == handle)
            self->m_scheduledSave.reset();
        self->flushImageChanges();
    }
}

void RastrelSession::flushImageChanges()
{
    if (!m_model || !m_model->isImageDocument() || !m_imageDirty || m_writingImage || !current())
        return;
    if (m_scheduledSave) {
        m_scheduledSave->cancel();
        m_scheduledSave.reset();
    }
    setWritingImage(true);
    writeImage(shared_from_this(), m_model);
}

QCoro::Task<void> RastrelSession::writeImage(std::shared_ptr<RastrelSession> self, QPointer<EditorModel> model)
{
    (void)self;
    if (const std::shared_ptr<WorkItem> tail = m_chain.tail())
        co_await WorkChain::finished(tail);
    if (!model || !current()) {
        setWritingImage(false);
        co_return;
    }
    // Half a stroke or a floating selection is no state to write: the next quiet moment is.
    if (m_saving || m_gpu.movement() || m_gpu.painting() || m_curve) {
        scheduleImageSave();
        setWritingImage(false);
        co_return;
    }
    const qint64 generation = m_imageGeneration;
    try {
        const QCoro::Task<void> writing = writeImageNow(model, generation);
        co_await writing;
        setImageSaveError(std::nullopt);
    } catch (const BrevantError& error) {
        if (m_imageDirty)
            setImageSaveError(error.message());
        else
            setMessage(error.message());
    } catch (const std::bad_alloc&) {
        if (m_imageDirty)
            setImageSaveError(RastrelGPU::allocationMessage);
        else
            setMessage(RastrelGPU::allocationMessage);
    }
    if (m_imageGeneration != generation)
        scheduleImageSave();
    setWritingImage(false);
}

QCoro::Task<void> RastrelSession::writeImageNow(QPointer<EditorModel> model, qint64 generation)
{
    const QCoro::Task<void> merging = integrateRemotePainting(model, false);
    co_await merging;
    if (!model || model->readOnly() || nodeOf(*model, m_id) != m_original)
        throw BrevantError(imageChangedElsewhereMessage);

    // The snapshot shares the tile buffers: a buffer a layer list holds is never written again,
    // so painting goes on in the live engine while the copy is encoded.
    const QList<PixelLayer> taken = m_gpu.layers();
    std::shared_ptr<RastrelSession> snapshot;
    {
        RastrelGPU gpu(m_gpu.width(), m_gpu.height());
        gpu.layers() = taken;
        gpu.setActiveID(m_gpu.activeID());
        snapshot = std::make_shared<RastrelSession>(model.data(), m_id, m_original, std::move(gpu));
    }
    // The preview's pieces go along, so only tiles changed since the last write are composited.
    std::swap(snapshot->m_previewPieces, m_previewPieces);
    std::swap(snapshot->m_previewKeys, m_previewKeys);
    const std::weak_ptr<RastrelSession> live = weak_from_this();
    const std::shared_ptr<void> giveBack(nullptr, [live, snapshot](void*) {
        if (const std::shared_ptr<RastrelSession> self = live.lock()) {
            std::swap(snapshot->m_previewPieces, self->m_previewPieces);
            std::swap(snapshot->m_previewKeys, self->m_previewKeys);
        }
    });
    const QCoro::Task<EncodedPainting> encoding = snapshot->encodePainting(model);
    const EncodedPainting written = co_await encoding;
    if (!model || !current() || model->readOnly() || nodeOf(*model, m_id) != m_original)
        throw BrevantError(imageChangedDuringSaveMessage);

    // The written picture, decoded on a worker while the main thread applies the values.
    QFuture<QImage> decoding =
        QtConcurrent::run([source = written.source]() { return PageRenderer(false).source(source); });
    patchWritten(*model, m_id, written);
    if (!applied(*model, m_id, written))
        throw BrevantError(imageNotSavedMessage);
    m_original = nodeOf(*model, m_id);

    // Only tiles whose buffer is still the one encoded take the stored copy; tiles painted since
    // keep none and go with the next write.
    for (const PixelLayer& before : taken) {
        PixelLayer* layer = m_gpu.layer(before.id);
        const PixelLayer* stored = snapshot->m_gpu.layer(before.id);
        if (!layer || !stored)
            continue;
        for (auto tile = before.tiles.cbegin(); tile != before.tiles.cend(); ++tile) {
            if (!tile.value() || layer->tiles.value(tile.key()) != tile.value())
                continue;
            const auto source = stored->sources.constFind(tile.key());
            if (source != stored->sources.cend())
                layer->sources.insert(tile.key(), source.value());
            else
                layer->sources.remove(tile.key());
        }
    }

    if (m_imageGeneration == generation) {
        setImageDirty(false);
        const QImage picture = co_await decoding;
        if (!picture.isNull()) {
            m_gpu.setPreview(picture);
            m_gpu.setNeedsDraw(true);
        }
    }
}

QCoro::Task<void> RastrelSession::ensureImageSaved()
{
    if (!m_model || !m_model->isImageDocument())
        co_return;
    const std::shared_ptr<RastrelSession> self = shared_from_this();
    if (const std::shared_ptr<WorkItem> tail = m_chain.tail())
        co_await WorkChain::finished(tail);
    if (m_curve || m_gpu.movement() || m_gpu.painting())
        throw BrevantError(finishStrokeMessage);
    flushImageChanges();
    while (m_writingImage) {
        // Woken by the write's end; the write holds the session until then.
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        QFuture<void> ended = promise->future();
        const QMetaObject::Connection connection =
            connect(this, &RastrelSession::writingImageChanged, this, [promise]() { promise->finish(); });
        co_await ended;
        disconnect(connection);
    }
    if (m_imageDirty)
        throw BrevantError(m_imageSaveError.value_or(stillSyncingMessage));
}

void RastrelSession::ensureImageSaved(std::function<void(std::optional<QString> failure)> done)
{
    reportSaved(shared_from_this(), std::move(done));
}

QCoro::Task<void> RastrelSession::reportSaved(std::shared_ptr<RastrelSession> self,
                                              std::function<void(std::optional<QString> failure)> done)
{
    std::optional<QString> failure;
    try {
        const QCoro::Task<void> saving = self->ensureImageSaved();
        co_await saving;
    } catch (const BrevantError& error) {
        failure = error.message();
    }
    done(std::move(failure));
}

} // namespace brevant
