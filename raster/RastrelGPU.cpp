#include "raster/RastrelGPU.h"

#include "core/BrevantError.h"
#include "raster/MoveKernel.h"
#include "raster/PaintSelection.h"
#include "render/WorkerPool.h"

#include <QScopeGuard>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>

namespace brevant {

RastrelGPU::RastrelGPU(int width, int height) : m_width(width), m_height(height), m_viewport(0, 0, width, height)
{
    if (width < 1 || width > maxSide || height < 1 || height > maxSide)
        throw BrevantError(sizeMessage);
}

TileRef RastrelGPU::texture(TileBuffer::Fill fill)
{
    // Checked before the allocation, so the counter may end one tile above the budget.
    if (m_residentBytes > budgetLimit)
        throw BrevantError(budgetMessage);
    TileRef tile = TileBuffer::make(fill);
    if (!tile)
        throw BrevantError(allocationMessage);
    m_residentBytes += tileBytes;
    return tile;
}

QString RastrelGPU::addLayer(const QString& name)
{
    PixelLayer layer;
    layer.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    layer.name = name;
    m_layers.append(std::move(layer));
    m_activeID = m_layers.constLast().id;
    return m_activeID;
}

void RastrelGPU::removeLayer(const QString& id)
{
    if (m_layers.size() < 2)
        return;
    checkpoint();
    m_layers.removeIf([&](const PixelLayer& layer) { return layer.id == id; });
    if (m_activeID == id)
        m_activeID = m_layers.isEmpty() ? QString() : m_layers.constLast().id;
    recount();
    invalidate();
}

PixelLayer* RastrelGPU::layer(const QString& id)
{
    for (PixelLayer& candidate : m_layers) {
        if (candidate.id == id)
            return &candidate;
    }
    return nullptr;
}

void RastrelGPU::clearMove()
{
    if (!m_movement)
        return;
    m_dirty.unite(m_movement->keys);
    m_movement.reset();
    m_needsDraw = true;
}

void RastrelGPU::previewMove(std::shared_ptr<const PaintSelection> selection, QPointF offset)
{
    // Halves away from zero; an offset that is not finite shows nothing.
    const auto whole = [](double value) { return std::isfinite(value) ? wholeMovePixels(std::round(value)) : 0; };
    const QPoint rounded(whole(offset.x()), whole(offset.y()));
    if (m_movement) {
        if (m_movement->offset == rounded && m_movement->mask == selection && m_movement->layer == m_activeID)
            return;
        clearMove();
    }
    // The masks outlive a preview only into the next one of the same selection.
    const auto keepMasks = qScopeGuard([&] {
        if (!m_movement || !m_movement->mask)
            m_moveMasks.reset();
        else if (!m_moveMasks || m_moveMasks->selection() != m_movement->mask)
            m_moveMasks = std::make_shared<MoveMasks>(m_movement->mask);
    });
    if (rounded.isNull())
        return;
    const PixelLayer* target = layer(m_activeID);
    if (!target || !target->visible || target->locked || target->film)
        return;

    const QRectF source = selection ? selection->path().boundingRect() : QRectF(0, 0, m_width, m_height);
    QSet<PixelTile> shown = keys(source.intersected(m_viewport));
    shown.unite(keys(source.translated(rounded).intersected(m_viewport)));
    if (shown.size() > movePreviewLimit)
        return;
    m_dirty.unite(shown);
    m_movement = Move{m_activeID, std::move(selection), rounded, std::move(shown)};
    m_needsDraw = true;
}

void RastrelGPU::commitMove(int index, const QSet<PixelTile>& keys, QPointF offset,
                            std::shared_ptr<const PaintSelection> mask)
{
    // The caller's index may be stale: a merge can remove layers between capture and commit.
    if (index < 0 || index >= m_layers.size())
        return;
    if (!std::isfinite(offset.x()) || !std::isfinite(offset.y()))
        throw BrevantError(offsetMessage);
    const QPoint whole(wholeMovePixels(offset.x()), wholeMovePixels(offset.y()));
    if (whole.isNull())
        return;
    // Each mask is read for up to five destination tiles, more than the selection's own cache
    // holds for a large move: the preview's masks serve when they are of this selection.
    std::shared_ptr<MoveMasks> masks;
    if (mask)
        masks = m_moveMasks && m_moveMasks->selection() == mask ? m_moveMasks : std::make_shared<MoveMasks>(mask);

    // Every buffer is taken before any pixel is written, and the layer list is only touched
    // once all are made, so a failure leaves the layer, the history and the counter as they were.
    const PixelLayer& from = std::as_const(m_layers)[index];
    const QList<PixelTile> targets = keys.values();
    std::vector<TileRef> fresh(size_t(targets.size()));
    const qint64 bytesBefore = m_residentBytes;
    try {
        // The move writes every byte of each.
        for (TileRef& tile : fresh)
            tile = texture(TileBuffer::Fill::none);
        parallelFor(int(targets.size()), 1, [&](int begin, int end) {
            for (int i = begin; i < end; ++i)
                translate(from, targets[i], whole, masks.get(), *fresh[size_t(i)]);
        });
    } catch (...) {
        m_residentBytes = bytesBefore;
        throw;
    }

    PixelLayer moved = from;
    for (qsizetype i = 0; i < targets.size(); ++i) {
        moved.tiles.insert(targets[i], fresh[size_t(i)]);
        moved.sources.remove(targets[i]);
    }
    clearMove();
    m_moveMasks.reset();
    checkpoint();
    m_layers[index] = std::move(moved);
    recount();
    invalidate();
}

QCoro::Task<PaintLoupePixels> RastrelGPU::loupePixels(QPointF point)
{
    const QRectF block = PaintLoupePixels::region(point);
    if (block.isEmpty())
        throw BrevantError(sampleMessage);
    composite(&block);
    PaintLoupePixels result;
    if (!block.intersects(QRectF(0, 0, m_width, m_height)))
        co_return result;
    // The block meets the image, so its corner is a small whole number.
    const int left = int(block.left());
    const int top = int(block.top());
    const int side = TileBuffer::side;
    for (const PixelTile& key : keys(block)) {
        const TileRef composite = m_composites.value(key);
        if (!composite)
            continue;
        const int x0 = std::max({left, key.x * side, 0});
        const int x1 = std::min({left + PaintLoupePixels::side, key.x * side + side, m_width});
        const int y0 = std::max({top, key.y * side, 0});
        const int y1 = std::min({top + PaintLoupePixels::side, key.y * side + side, m_height});
        for (int y = y0; y < y1 && x0 < x1; ++y)
            std::memcpy(result.bytes.data() + ((y - top) * PaintLoupePixels::side + (x0 - left)) * 4,
                        composite->bits() + qsizetype(y - key.y * side) * TileBuffer::rowBytes
                            + (x0 - key.x * side) * 4,
                        size_t(x1 - x0) * 4);
    }
    co_return result;
}

} // namespace brevant
