#include "raster/RastrelGPU.h"

#include "core/BrevantError.h"

#include <QUuid>

namespace brevant {

RastrelGPU::RastrelGPU(int width, int height) : m_width(width), m_height(height), m_viewport(0, 0, width, height)
{
    if (width < 1 || width > maxSide || height < 1 || height > maxSide)
        throw BrevantError(sizeMessage);
}

TileRef RastrelGPU::texture()
{
    // Checked before the allocation, so the counter may end one tile above the budget.
    if (m_residentBytes > budgetLimit)
        throw BrevantError(budgetMessage);
    TileRef tile = TileBuffer::make();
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

} // namespace brevant
