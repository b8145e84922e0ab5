// The layers panel's model of the layer stack: the rows top first, choosing the active layer,
// adding a paint layer and reordering by drag. Adding and reordering are undo steps of the
// compositor and edits of the painting; choosing is neither.
#include "raster/RastrelSession.h"

#include <QSet>
#include <QTimer>

#include <algorithm>

namespace brevant {

QStringList RastrelSession::displayedLayerIDs() const
{
    QStringList ids;
    const QList<PixelLayer>& layers = m_gpu.layers();
    ids.reserve(layers.size());
    for (auto it = layers.crbegin(); it != layers.crend(); ++it)
        ids.append(it->id);
    return ids;
}

void RastrelSession::selectLayer(const QString& id)
{
    if (m_saving || id == m_gpu.activeID() || !m_gpu.layer(id))
        return;
    m_gpu.setActiveID(id);
    // Announced on a later turn, and only if the choice still holds then.
    QTimer::singleShot(0, this, [this, id] {
        if (m_gpu.activeID() != id)
            return;
        Q_EMIT willChange();
        Q_EMIT activeLayerChanged();
    });
}

void RastrelSession::addPaintLayer()
{
    if (m_saving || !current() || readOnly())
        return;
    // A 257th layer would make an archive that nothing opens again.
    if (m_gpu.layers().size() >= RastrelGPU::layerLimit) {
        setMessage(RastrelGPU::layersFullMessage);
        return;
    }
    QSet<QString> names;
    for (const PixelLayer& layer : m_gpu.layers())
        names.insert(layer.name.toLower());
    int number = names.contains(QStringLiteral("paint layer")) ? 2 : 1;
    while (names.contains(QStringLiteral("paint layer %1").arg(number)))
        ++number;
    m_gpu.checkpoint();
    m_gpu.addLayer(QStringLiteral("Paint Layer %1").arg(number));
    changed();
}

bool RastrelSession::moveLayers(const QList<int>& sourceOffsets, int destination, const QStringList& shownIDs)
{
    if (m_saving || !current() || readOnly())
        return false;
    if (m_gpu.movement() || m_gpu.painting())
        return false;
    if (m_gpu.layers().size() < 2 || sourceOffsets.isEmpty())
        return false;
    const int rows = int(shownIDs.size());
    QList<int> offsets = sourceOffsets;
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    if (offsets.constFirst() < 0 || offsets.constLast() >= rows || destination < 0 || destination > rows)
        return false;
    // A panel showing an older stack moves nothing.
    if (shownIDs != displayedLayerIDs())
        return false;
    QList<PixelLayer> shown(m_gpu.layers().crbegin(), m_gpu.layers().crend());
    // The moved rows keep their order and land before the row that stood at the destination.
    QList<PixelLayer> moving;
    QList<PixelLayer> staying;
    int before = 0;
    for (int row = 0; row < rows; ++row) {
        if (std::binary_search(offsets.cbegin(), offsets.cend(), row)) {
            moving.append(shown.at(row));
            if (row < destination)
                ++before;
        } else {
            staying.append(shown.at(row));
        }
    }
    const int at = destination - before;
    QList<PixelLayer> reordered = staying.mid(0, at);
    reordered.append(moving);
    reordered.append(staying.mid(at));
    QStringList ids;
    for (const PixelLayer& layer : reordered)
        ids.append(layer.id);
    if (ids == shownIDs)
        return false;
    m_gpu.checkpoint();
    m_gpu.layers() = QList<PixelLayer>(reordered.crbegin(), reordered.crend());
    changed();
    return true;
}

} // namespace brevant
