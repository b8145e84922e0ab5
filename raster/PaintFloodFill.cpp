#include "raster/PaintFloodFill.h"

#include "core/BrevantError.h"
#include "raster/PaintAction.h"
#include "raster/PaintFlood.h"
#include "raster/PaintSelection.h"
#include "render/WorkerPool.h"

#include <QFuture>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include <QCoro/QCoroFuture>

namespace brevant {

namespace {

// What a flood acts with, as it was when it was asked for.
struct FloodRequest {
    QPointF point;
    bool fill;
    PaintCombine combine;
    double tolerance;
    bool sampleMerged;
    QString color;
    double alpha;
    bool lockAlpha;
    std::shared_ptr<const PaintSelection> selection;
};

// The region search's answer: the region as a selection of its runs (none when empty), or the
// sentence it failed with.
struct Found {
    std::shared_ptr<const PaintSelection> region;
    std::optional<QString> failure;
};

// The tiles placed in one tight image of the compositor's size, transparent where there is no
// tile, as `RastrelGPU::image` places them. The compositor's workers copy the rows while the
// main thread waits, as they composite: the buffers are read while nothing can write them, and
// the wait is a fraction of one thread's copy of the whole image.
QByteArray tightBytes(const QHash<PixelTile, TileRef>& tiles, int width, int height)
{
    constexpr int side = TileBuffer::side;
    const int columns = (width + side - 1) / side, rows = (height + side - 1) / side;
    std::vector<const uchar*> grid(std::size_t(columns) * std::size_t(rows), nullptr);
    for (auto it = tiles.cbegin(); it != tiles.cend(); ++it)
        if (it.value() && it.key().x >= 0 && it.key().x < columns && it.key().y >= 0 && it.key().y < rows)
            grid[std::size_t(it.key().y) * std::size_t(columns) + std::size_t(it.key().x)] = it.value()->bits();
    const qsizetype stride = qsizetype(width) * 4;
    QByteArray bytes;
    try {
        bytes = QByteArray(stride * height, Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        throw BrevantError(RastrelGPU::exportMessage);
    }
    uchar* const out = reinterpret_cast<uchar*>(bytes.data());
    constexpr int band = 32; // rows a chunk
    parallelFor((height + band - 1) / band, 1, [&](int begin, int end) {
        for (int y = begin * band; y < std::min(height, end * band); ++y) {
            uchar* line = out + y * stride;
            const uchar* const* row = grid.data() + std::size_t(y / side) * std::size_t(columns);
            const qsizetype within = qsizetype(y % side) * TileBuffer::rowBytes;
            for (int c = 0; c < columns; ++c) {
                const std::size_t length = std::size_t(std::min(side, width - c * side)) * 4;
                if (row[c])
                    std::memcpy(line + qsizetype(c) * side * 4, row[c] + within, length);
                else
                    std::memset(line + qsizetype(c) * side * 4, 0, length);
            }
        }
    });
    return bytes;
}

// On a worker.
QCoro::Task<Found> search(QByteArray bytes, int width, int height, QPointF seed, double tolerance)
{
    QFuture<Found> future = QtConcurrent::run([bytes = std::move(bytes), width, height, seed, tolerance]() -> Found {
        try {
            const PaintFlood flood{width, height, bytes};
            const std::vector<PaintFlood::Span> spans = flood.spans(seed, tolerance);
            if (spans.empty())
                return {nullptr, std::nullopt};
            auto region = std::make_shared<const PaintSelection>(spans);
            // Traced here rather than when the main thread first draws or fills it.
            region->path();
            return {std::move(region), std::nullopt};
        } catch (const BrevantError& error) {
            return {nullptr, error.message()};
        }
    });
    co_return co_await future;
}

QCoro::Task<void> runFlood(PaintSession& session, FloodRequest request)
{
    RastrelGPU& gpu = session.gpu();
    const QString active = gpu.activeID();
    const QPointF point = request.point;
    if (!(point.x() >= 0 && point.x() < gpu.width() && point.y() >= 0 && point.y() < gpu.height())
        || !gpu.layer(active))
        co_return;
    if (qint64(gpu.width()) * qint64(gpu.height()) > PaintFloodFill::pixelLimit)
        throw BrevantError(PaintFloodFill::sizeMessage);

    co_await session.ensure(gpu.allKeys(), false);
    if (gpu.activeID() != active || !session.model() || !session.current())
        co_return;

    // The layer is looked up again rather than kept from before the wait: the wait has just
    // made its stored tiles resident, and a copy taken earlier would read them as transparent.
    const PixelLayer* layer = gpu.layer(active);
    if (!request.sampleMerged && !layer)
        co_return;
    // The composites made current first, as a flattened image makes them.
    if (request.sampleMerged && !gpu.dirty().isEmpty()) {
        // A copy: compositing empties the set the key comes from.
        const PixelTile key = *gpu.dirty().cbegin();
        gpu.compositeTile(key);
    }
    QByteArray bytes = tightBytes(request.sampleMerged ? gpu.composites() : layer->tiles, gpu.width(), gpu.height());

    const Found found = co_await search(std::move(bytes), gpu.width(), gpu.height(), point, request.tolerance);
    if (found.failure)
        throw BrevantError(*found.failure);
    if (gpu.activeID() != active || !session.model() || !session.current())
        co_return;

    if (!request.fill) {
        setSelection(session, found.region, request.combine);
        co_return;
    }

    if (!found.region)
        co_return;
    QPainterPath area = found.region->path();
    if (request.selection)
        area = found.region->region().intersected(request.selection->region()).path();
    area.setFillRule(Qt::OddEvenFill);
    if (!session.model() || session.readOnly() || area.isEmpty())
        co_return;

    const QSet<PixelTile> keys = gpu.keys(area.boundingRect());
    if (keys.size() > PaintActions::tileLimit)
        throw BrevantError(PaintActions::areaMessage);
    const QString target = gpu.activeID();
    co_await session.ensure(keys, false);
    if (gpu.activeID() != target || !session.current() || session.readOnly())
        co_return;

    gpu.apply(PaintAction::fill, area, {}, {}, request.color, request.color, request.alpha, request.lockAlpha);
    session.setMessage(QString());
    session.changed();
}

} // namespace

void flood(PaintSession& session, QPointF point, bool fill, PaintCombine combine)
{
    const BrushSettings& brush = session.brush();
    FloodRequest request{point,
                         fill,
                         combine,
                         session.tolerance(),
                         session.sampleMerged(),
                         brush.color,
                         brush.opacity.value_or(1.0),
                         session.alphaLock(),
                         session.selection()};
    session.enqueue([&session, request = std::move(request)]() { return runFlood(session, request); });
}

} // namespace brevant
