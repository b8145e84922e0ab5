/*
 * Cuts a bitmap along the tile grid: tileRange picks the keys it touches, tileFormat brings its
 * pixels to the tiles' byte order, and drawTile copies one tile's rectangle. The compositor's
 * methods finish before they return, putting buffers into the layer and marking their keys dirty.
 * The coroutine path draws and encodes chunks of tiles on the workers, hands the PNGs to the asset
 * store in batches and records the returned texts on the layer, which it tracks by id because
 * indices can shift while it is suspended.
 */
#include "raster/RastrelImport.h"

#include "core/BrevantError.h"
#include "raster/TilePng.h"
#include "render/WorkerPool.h"

#include <QCoro/QCoroFuture>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstring>

namespace brevant {

namespace {

// 64-bit, so that products with a tile key and sums with an image position are computed without
// int overflow.
constexpr qint64 kSide = TileBuffer::side;

QImage tileFormat(const QImage& image)
{
    if (image.format() == QImage::Format_RGBA8888_Premultiplied)
        return image;
    // The result is null when the conversion fails, so callers test for that before drawing.
    return image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// One tile of an import after the workers: its PNG, or why there is none.
struct Encoded {
    enum Status { stored, empty, undrawn, unencoded };
    // Starts as empty: a tile whose drawn pixels all have zero alpha is left as it is by the
    // worker.
    Status status = empty;
    QByteArray png;
};

QCoro::Task<QList<Encoded>> encodeTiles(QImage image, qint64 x, qint64 y, QList<PixelTile> keys)
{
    // The job owns its image and keys, so it does not depend on the coroutine's frame. The result
    // list is sized beforehand and each worker writes only its own indices, which keeps results in
    // key order without a lock.
    QFuture<QList<Encoded>> future = QtConcurrent::run([image = std::move(image), x, y, keys = std::move(keys)] {
        QList<Encoded> encoded(keys.size());
        parallelFor(int(keys.size()), 1, [&](int begin, int end) {
            for (int i = begin; i < end; ++i) {
                // One bitmap per tile, let go before the next is drawn.
                const TileRef bitmap = TileBuffer::make();
                Encoded& out = encoded[i];
                if (!bitmap) {
                    out.status = Encoded::undrawn;
                } else if (RastrelImport::drawTile(image, x, y, keys[i], bitmap->bits())) {
                    out.png = TilePng::encode(*bitmap);
                    out.status = out.png.isEmpty() ? Encoded::unencoded : Encoded::stored;
                }
            }
        });
        return encoded;
    });
    co_return co_await future;
}

} // namespace

QList<PixelTile> RastrelImport::tileRange(qint64 w, qint64 h, qint64 x, qint64 y, int W, int H)
{
    if (w <= 0 || h <= 0 || x + w <= 0 || y + h <= 0 || x >= W || y >= H)
        return {};
    // Clamped before dividing: -300 / 256 truncates to -1, which is no valid row.
    const qint64 row0 = y < 0 ? 0 : y / kSide;
    const qint64 row1 = (std::min(y + h, qint64(H)) + kSide - 1) / kSide;
    const qint64 column0 = x < 0 ? 0 : x / kSide;
    // The end is exclusive and rounded up. With w = 300, x = -10 and W = 1000, the image ends at
    // 290, and (290 + 255) / 256 = 2 gives columns 0 and 1.
    const qint64 column1 = (std::min(x + w, qint64(W)) + kSide - 1) / kSide;
    // Both ends lie within the grid of the raster image, at most 512 × 512 tiles.
    QList<PixelTile> keys;
    keys.reserve((row1 - row0) * (column1 - column0));
    for (qint64 row = row0; row < row1; ++row) {
        for (qint64 column = column0; column < column1; ++column)
            keys.append(PixelTile{int(column), int(row)});
    }
    return keys;
}

bool RastrelImport::drawTile(const QImage& image, qint64 x, qint64 y, const PixelTile& key, uchar* out)
{
    // The tile's corner in image coordinates, negative when the image starts inside the tile. With
    // x = 100, tile 0 has left = -100, so image column 0 lands 400 bytes into the row; tile 1 has
    // left = 156 and starts at image column 156.
    const qint64 left = key.x * kSide - x;
    const qint64 top = key.y * kSide - y;
    const qint64 column0 = std::max<qint64>(0, left);
    const qint64 column1 = std::min<qint64>(image.width(), left + kSide);
    const qint64 row0 = std::max<qint64>(0, top);
    const qint64 row1 = std::min<qint64>(image.height(), top + kSide);
    if (column0 >= column1 || row0 >= row1)
        return false;
    const size_t bytes = size_t(column1 - column0) * 4;
    bool painted = false;
    for (qint64 row = row0; row < row1; ++row) {
        const uchar* from = image.constScanLine(int(row)) + column0 * 4;
        uchar* to = out + (row - top) * TileBuffer::rowBytes + (column0 - left) * 4;
        std::memcpy(to, from, bytes);
        // Alpha is the fourth byte of each pixel. The scan ends at the first non-zero one, while
        // the remaining rows are still copied.
        for (size_t i = 3; i < bytes && !painted; i += 4)
            painted = from[i] != 0;
    }
    return painted;
}

void RastrelGPU::importImage(const QImage& image, int layer, int x, int y)
{
    if (layer < 0 || layer >= m_layers.size())
        return;
    const QList<PixelTile> keys = RastrelImport::tileRange(image.width(), image.height(), x, y, m_width, m_height);
    if (keys.isEmpty())
        return;
    const QImage source = tileFormat(image);
    if (source.isNull())
        throw BrevantError(RastrelImport::decodeMessage);
    // Tiles written before a failure stay written, and are drawn.
    const auto redraw = qScopeGuard([this] { m_needsDraw = true; });
    for (const PixelTile& key : keys) {
        TileRef tile = texture();
        // The result is ignored: a fully transparent part still replaces the resident tile. The
        // buffer is a fresh one, so layer copies sharing the old buffer keep their pixels.
        RastrelImport::drawTile(source, x, y, key, tile->bits());
        m_layers[layer].tiles.insert(key, std::move(tile));
        m_dirty.insert(key);
    }
}

void RastrelGPU::importTile(int layer, const PixelTile& key, TileRef tile)
{
    // A null tile or a key outside the grid is refused too. At width 1000, column 3 starts at 768
    // and passes, column 4 at 1024 does not.
    if (layer < 0 || layer >= m_layers.size() || !tile || key.x < 0 || key.y < 0
        || qint64(key.x) * TileBuffer::side >= m_width || qint64(key.y) * TileBuffer::side >= m_height)
        return;
    // Counted as texture() counts a new tile.
    if (m_residentBytes > budgetLimit)
        throw BrevantError(budgetMessage);
    m_residentBytes += tileBytes;
    m_layers[layer].tiles.insert(key, std::move(tile));
    m_dirty.insert(key);
    m_needsDraw = true;
}

QCoro::Task<void> RastrelImport::image(QImage image, RastrelGPU& gpu, int layer, int x, int y,
                                       LiveConnection* connection)
{
    const QCoro::Task<void> importing =
        RastrelImport::image(std::move(image), gpu, layer, x, y, PixelAssets::remote(connection));
    co_await importing;
}

QCoro::Task<void> RastrelImport::image(QImage image, RastrelGPU& gpu, int layer, int x, int y,
                                       std::optional<PixelAssets::Remote> remote)
{
    if (layer < 0 || layer >= gpu.layers().size())
        co_return;
    // The layer is found again by its id after every suspension.
    const QString layerID = gpu.layers().at(layer).id;
    const QList<PixelTile> keys = tileRange(image.width(), image.height(), x, y, gpu.width(), gpu.height());
    if (keys.isEmpty())
        co_return;
    QImage source = tileFormat(image);
    // Lets go of this reference, so that after a conversion the unconverted pixels are not kept
    // through the encoding.
    image = QImage();
    if (source.isNull())
        throw BrevantError(decodeMessage);

    QList<PixelTile> pendingKeys;
    QList<QByteArray> pendingPngs;
    const auto flush = [&]() -> QCoro::Task<void> {
        const QCoro::Task<QStringList> storing = PixelAssets::storeBatch(pendingPngs, remote);
        const QStringList texts = co_await storing;
        // Texts are matched to keys by position, so a differing count fails before any source is
        // recorded.
        if (texts.size() != pendingKeys.size())
            throw BrevantError(encodeMessage);
        // Null once the layer has been removed; the texts are then dropped and the import carries
        // on.
        PixelLayer* target = gpu.layer(layerID);
        for (qsizetype i = 0; target && i < texts.size(); ++i)
            target->sources.insert(pendingKeys[i], texts[i]);
        pendingKeys.clear();
        pendingPngs.clear();
    };
    // Tiles are drawn and encoded a chunk at a time on the workers; their results are taken
    // in row order as if one tile after the other, so requests hold exactly 32 tiles. The next
    // chunk goes to the workers before this one is awaited, so that none of them waits for the
    // last tiles of a chunk or for the store.
    const qsizetype chunk = std::max<qsizetype>(batchSize, qsizetype(workerCount()) * 4);
    // The task starts when it is created, not when it is awaited.
    QCoro::Task<QList<Encoded>> encoding = encodeTiles(source, x, y, keys.mid(0, chunk));
    for (qsizetype start = 0; start < keys.size(); start += chunk) {
        const QList<PixelTile> part = keys.mid(start, chunk);
        std::optional<QCoro::Task<QList<Encoded>>> ahead;
        if (start + chunk < keys.size())
            ahead.emplace(encodeTiles(source, x, y, keys.mid(start + chunk, chunk)));
        const QList<Encoded> encoded = co_await encoding;
        for (qsizetype i = 0; i < encoded.size(); ++i) {
            switch (encoded[i].status) {
            // Goes on to the next tile, whereas the break below leaves only the switch. A failed
            // tile throws at its place in row order, and tiles still pending then are not stored.
            case Encoded::empty: continue;
            case Encoded::undrawn: throw BrevantError(decodeMessage);
            case Encoded::unencoded: throw BrevantError(encodeMessage);
            case Encoded::stored: break;
            }
            pendingKeys.append(part[i]);
            pendingPngs.append(encoded[i].png);
            // Batches run across chunks: with chunks of 48 stored tiles, the first sends 32 and
            // leaves 16 for the next to fill up.
            if (pendingKeys.size() == batchSize) {
                const QCoro::Task<void> flushing = flush();
                co_await flushing;
            }
        }
        if (ahead)
            encoding = std::move(*ahead);
    }
    // The last, partial batch: 70 stored tiles go out as 32, 32 and 6.
    if (!pendingKeys.isEmpty()) {
        const QCoro::Task<void> flushing = flush();
        co_await flushing;
    }
}

} // namespace brevant
