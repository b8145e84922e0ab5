#include "raster/PaintFloodFill.h"

#include "core/BrevantError.h"
#include "raster/PaintAction.h"
#include "raster/PaintFlood.h"
#include "raster/PaintSelection.h"

#include <QFuture>
#include <QImage>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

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

// The region search's answer: the region, or the sentence it failed with.
struct Found {
    QPainterPath region;
    std::optional<QString> failure;
};

// The image's pixels as tight rows: a tightly packed image lends its bytes as they are, which
// the search reads while `image` is alive; any other is copied row by row.
QByteArray tightBytes(const QImage& image)
{
    const qsizetype row = qsizetype(image.width()) * 4;
    const qsizetype size = row * image.height();
    if (image.bytesPerLine() == row)
        return QByteArray::fromRawData(reinterpret_cast<const char*>(image.constBits()), size);
    QByteArray bytes(size, Qt::Uninitialized);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(bytes.data() + y * row, image.constScanLine(y), std::size_t(row));
    return bytes;
}

// On a worker, with the image held until the search has finished with its bytes.
QCoro::Task<Found> search(QImage image, QPointF seed, double tolerance)
{
    QFuture<Found> future = QtConcurrent::run([image = std::move(image), seed, tolerance]() -> Found {
        try {
            const PaintFlood flood{image.width(), image.height(), tightBytes(image)};
            return {flood.region(seed, tolerance), std::nullopt};
        } catch (const BrevantError& error) {
            return {QPainterPath(), error.message()};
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
    QImage pixels = request.sampleMerged ? gpu.flattened() : gpu.image(layer->tiles);
    if (pixels.isNull() || pixels.width() != gpu.width() || pixels.height() != gpu.height())
        co_return;

    const Found found = co_await search(std::move(pixels), point, request.tolerance);
    if (found.failure)
        throw BrevantError(*found.failure);
    if (gpu.activeID() != active || !session.model() || !session.current())
        co_return;

    if (!request.fill) {
        setSelection(session, found.region, request.combine);
        co_return;
    }

    QPainterPath area = found.region;
    if (request.selection)
        area = PaintRegion::fromPath(area).intersected(request.selection->region()).path();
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
