/*
 * Keeps the undo and redo lists of a layered, tiled canvas and tracks which tiles need redrawing.
 * A step holds either a whole layer list with its active ID or the earlier tiles of one layer;
 * undo() swaps it with the live state and pushes the inverse onto the opposite list. Changed keys
 * collect in m_dirty, and m_needsDraw asks for the redraw. Tiles may live as buffers or as stored
 * copies, and recount() works out the memory the buffers hold.
 */
#include "raster/RastrelGPU.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace brevant {

// Saves the layers as they stand, so it has to run before the change it makes undoable. It does
// nothing during an open stroke.
void RastrelGPU::checkpoint()
{
    if (m_painting)
        return;
    Undo step;
    step.layers = m_layers;
    step.active = m_activeID;
    m_history.append(std::move(step));
    // Redo steps were made against the state being left, so a new step invalidates them.
    m_future.clear();
    while (m_history.size() > historyLimit)
        m_history.removeFirst();
    recount();
}

// Attaches to the newest step, so call it after checkpoint(); a tile step or an empty history
// ignores it. undo() passes its redo flag, letting one callback serve both directions.
void RastrelGPU::recordSelectionChange(std::function<void(bool redo)> change)
{
    if (m_history.isEmpty() || !m_history.constLast().layers)
        return;
    m_history.last().selectionChange = std::move(change);
}

void RastrelGPU::recordTileStep()
{
    // A stroke that touched no tile adds no step and leaves the redo list intact.
    if (!m_before.isEmpty() || !m_created.isEmpty()) {
        Undo step;
        step.layer = m_activeID;
        step.before = m_before;
        // Tiles with no earlier content are kept as bare keys; undoing the step removes them.
        step.absent = m_created;
        m_history.append(std::move(step));
        m_future.clear();
        trimByWeight();
    }
    m_before.clear();
    m_created.clear();
    recount();
    m_needsDraw = true;
}

void RastrelGPU::trimByWeight()
{
    // Weight counts tile references, not distinct buffers: a layer step with 3 layers of 40 tiles
    // weighs 120, even if another step shares them.
    const auto weightOf = [](const Undo& step) {
        qint64 weight = step.before.size();
        if (step.layers) {
            for (const PixelLayer& layer : *step.layers)
                weight += layer.tiles.size();
        }
        return weight;
    };
    qint64 weight = 0;
    for (const Undo& step : std::as_const(m_history))
        weight += weightOf(step);
    // At least one step survives, so a single edit heavier than the limit can still be undone.
    while ((m_history.size() > historyLimit || weight > historyWeightLimit) && m_history.size() >= 2) {
        weight -= weightOf(m_history.constFirst());
        m_history.removeFirst();
    }
}

void RastrelGPU::undo(bool redo)
{
    if (m_movement || m_painting)
        return;
    QList<Undo>& from = redo ? m_future : m_history;
    QList<Undo>& to = redo ? m_history : m_future;
    if (from.isEmpty())
        return;
    Undo step = from.takeLast();

    if (step.layers) {
        Undo inverse;
        // The exchange installs the saved layers and captures the live ones for the inverse in one
        // move.
        inverse.layers = std::exchange(m_layers, std::move(*step.layers));
        inverse.active = std::exchange(m_activeID, std::move(step.active));
        inverse.selectionChange = step.selectionChange;
        if (step.selectionChange)
            step.selectionChange(redo);
        to.append(std::move(inverse));
        invalidate();
        return;
    }

    PixelLayer* target = layer(step.layer);
    if (!target)
        return;
    Undo inverse;
    inverse.layer = step.layer;
    // The union of the three key sets covers each tile the step touched, so the inverse records a
    // prior state for each of them.
    QSet<PixelTile> keys = step.absent;
    for (auto it = step.before.cbegin(); it != step.before.cend(); ++it)
        keys.insert(it.key());
    for (auto it = step.sources.cbegin(); it != step.sources.cend(); ++it)
        keys.insert(it.key());
    for (const PixelTile& key : std::as_const(keys)) {
        // A tile evicted to its stored copy is kept as that copy, so replaying the inverse
        // brings the painting back instead of clearing the tile.
        if (const auto held = target->tiles.constFind(key); held != target->tiles.cend())
            inverse.before.insert(key, held.value());
        else if (const auto stored = target->sources.constFind(key); stored != target->sources.cend())
            inverse.sources.insert(key, stored.value());
        else
            inverse.absent.insert(key);

        // For a tile the stroke created, the key is in neither map: its live buffer goes into the
        // inverse, then the tile is removed, and redo inserts it again.
        if (const auto restored = step.before.constFind(key); restored != step.before.cend()) {
            target->tiles.insert(key, restored.value());
            target->sources.remove(key);
        } else if (const auto stored = step.sources.constFind(key); stored != step.sources.cend()) {
            target->tiles.remove(key);
            target->sources.insert(key, stored.value());
        } else {
            target->tiles.remove(key);
            target->sources.remove(key);
        }
        m_dirty.insert(key);
    }
    to.append(std::move(inverse));
    m_needsDraw = true;
}

void RastrelGPU::invalidate()
{
    // Composited keys count too: a tile the previous layers covered may be missing from the new
    // ones and still has to be redrawn.
    for (auto it = m_composites.cbegin(); it != m_composites.cend(); ++it)
        m_dirty.insert(it.key());
    for (const PixelLayer& each : std::as_const(m_layers)) {
        for (auto it = each.tiles.cbegin(); it != each.tiles.cend(); ++it)
            m_dirty.insert(it.key());
    }
    m_needsDraw = true;
}

QSet<PixelTile> RastrelGPU::keys(const QRectF& rect) const
{
    const QRectF area = rect.intersected(QRectF(0, 0, m_width, m_height));
    QSet<PixelTile> result;
    if (area.isNull() || area.isEmpty())
        return result;
    const int side = TileBuffer::side;
    const int firstRow = int(area.top() / side);
    // The clamp matters at the border: with a height of exactly 2 sides, the bottom edge gives row
    // 2, but the last row is 1.
    const int lastRow = std::min((m_height - 1) / side, int(area.bottom() / side));
    const int firstColumn = int(area.left() / side);
    const int lastColumn = std::min((m_width - 1) / side, int(area.right() / side));
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = firstColumn; column <= lastColumn; ++column)
            result.insert({column, row});
    }
    return result;
}

QSet<PixelTile> RastrelGPU::allKeys() const
{
    QSet<PixelTile> result;
    for (const PixelLayer& each : m_layers) {
        for (auto it = each.tiles.cbegin(); it != each.tiles.cend(); ++it)
            result.insert(it.key());
        for (auto it = each.sources.cbegin(); it != each.sources.cend(); ++it)
            result.insert(it.key());
    }
    return result;
}

void RastrelGPU::drop(const PixelTile& key)
{
    // An open stroke paints into its tiles: evicting one would bring it back from a stale copy.
    if (m_painting)
        return;
    bool kept = false;
    for (PixelLayer& each : m_layers) {
        // Only layers with a stored copy lose their buffer; for the others it holds the only
        // pixels.
        if (each.sources.contains(key))
            each.tiles.remove(key);
        kept = kept || each.tiles.contains(key);
    }
    m_composites.remove(key);
    m_levels.remove(key);
    // Pixels stored nowhere else stay, and their composite is made again when next shown.
    if (kept)
        m_dirty.insert(key);
    else
        m_dirty.remove(key);
    recount();
}

void RastrelGPU::recount()
{
    // Saved layer lists mostly share their tile tables with the current layers and with each
    // other; a table shared with one already walked adds no buffer, so it is skipped. Shared
    // tables hold their entries in the same storage, so the first entry's address names one.
    std::unordered_set<const void*> walked;
    std::vector<const QHash<PixelTile, TileRef>*> tables;
    qsizetype references = 0;
    const auto addTiles = [&](const QHash<PixelTile, TileRef>& tiles) {
        if (tiles.isEmpty() || !walked.insert(&tiles.cbegin().value()).second)
            return;
        tables.push_back(&tiles);
        references += tiles.size();
    };
    const auto addSteps = [&](const QList<Undo>& steps) {
        for (const Undo& step : steps) {
            addTiles(step.before);
            if (step.layers) {
                for (const PixelLayer& each : *step.layers)
                    addTiles(each.tiles);
            }
        }
    };
    for (const PixelLayer& each : std::as_const(m_layers))
        addTiles(each.tiles);
    addSteps(m_history);
    addSteps(m_future);

    // Distinct buffers by identity: an open-addressing set of pointers at most half full.
    size_t capacity = 16;
    // Twenty references need 40 slots, so capacity goes 16, 32, 64. The spare room guarantees an
    // empty slot, which ends the probing below.
    while (capacity < size_t(references) * 2)
        capacity *= 2;
    std::vector<const TileBuffer*> slots(capacity, nullptr);
    qint64 distinct = 0;
    for (const auto* tiles : tables) {
        for (auto it = tiles->cbegin(); it != tiles->cend(); ++it) {
            const TileBuffer* buffer = it.value().get();
            if (!buffer)
                continue;
            // Capacity is a power of two, so the mask acts as a modulo. Taking high bits of the
            // product avoids clustering from the aligned low bits of pointers.
            size_t slot = size_t((quint64(quintptr(buffer)) * 0x9E3779B97F4A7C15ull) >> 32) & (capacity - 1);
            while (slots[slot] && slots[slot] != buffer)
                slot = (slot + 1) & (capacity - 1);
            if (!slots[slot]) {
                slots[slot] = buffer;
                ++distinct;
            }
        }
    }
    m_residentBytes = (distinct + m_composites.size()) * tileBytes;
}

} // namespace brevant
