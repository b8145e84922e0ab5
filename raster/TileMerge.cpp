// Folding a collaborator's painting into the local one. Layer lists are never merged: they must
// agree exactly on all three sides. Tiles are compared by their source texts alone; only a tile
// that both sides changed is read, and merged word by word. Everything is worked out on a copy
// of the layer list and applied at the very end, so a refusal leaves the painting, its tiles and
// its history as they were and the user can still export the local draft.
#include "core/BrevantError.h"
#include "raster/PixelArchive.h"
#include "raster/RastrelGPU.h"
#include "render/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace brevant {

namespace {

bool sameCurves(const std::optional<pixelcurve::Curves>& local, const std::optional<PixelArchive::StoredCurves>& stored)
{
    if (local.has_value() != stored.has_value())
        return false;
    if (!local)
        return true;
    if (local->size() != stored->size())
        return false;
    for (qsizetype channel = 0; channel < local->size(); ++channel) {
        const pixelcurve::Curve& points = (*local)[channel];
        const QList<QList<float>>& storedPoints = (*stored)[channel];
        if (points.size() != storedPoints.size())
            return false;
        for (qsizetype i = 0; i < points.size(); ++i) {
            const QList<float>& numbers = storedPoints[i];
            if (numbers.size() != 2 || numbers[0] != points[i][0] || numbers[1] != points[i][1])
                return false;
        }
    }
    return true;
}

// Every setting, with the archive's defaults for absent keys; floats compared exactly.
bool sameSettings(const PixelLayer& local, const PixelArchive::Layer& stored)
{
    const bool sameSeed = local.filmSeed.has_value() == stored.filmSeed.has_value()
                          && (!local.filmSeed || qint64(*local.filmSeed) == *stored.filmSeed);
    return local.id == stored.id && local.name == stored.name && local.visible == stored.visible
           && local.locked == stored.locked && local.opacity == stored.opacity && local.blend == stored.blend
           && local.role == stored.role.value_or(QStringLiteral("paint"))
           && local.shadows == stored.shadows.value_or(0.f) && local.highlights == stored.highlights.value_or(1.f)
           && local.midpoint == stored.midpoint.value_or(0.f) && local.film == stored.film
           && local.filmScale == stored.filmScale && sameSeed && sameCurves(local.curves, stored.curves);
}

// Two optional source texts: both none, or the same text.
bool sameSource(const QString* a, const QString* b) { return a ? b && *a == *b : !b; }

// One tile both sides changed: the three inputs and the buffer the merged words go to.
struct PixelJob {
    qsizetype layer = 0;
    PixelTile key;
    const std::uint32_t* base = nullptr;
    const std::uint32_t* remote = nullptr;
    const std::uint32_t* local = nullptr;
    TileRef merged;
};

const std::uint32_t* transparentWords() { return reinterpret_cast<const std::uint32_t*>(TileBuffer::empty()->bits()); }

const std::uint32_t* wordsOf(const QString* source, const QHash<QString, std::shared_ptr<const TilePixels>>& pixels)
{
    if (!source)
        return transparentWords();
    const auto found = pixels.constFind(*source);
    if (found == pixels.cend() || !found.value() || qsizetype(found.value()->size()) != RastrelGPU::tileWords)
        throw BrevantError(RastrelGPU::missingTileMessage);
    return found.value()->data();
}

// Where base and remote agree the local word stays, else the remote word is taken; true when a
// word changed differently on both sides. Branch-free, so it vectorises: three compares and a
// select per word.
bool mergeWords(const std::uint32_t* __restrict base, const std::uint32_t* __restrict remote,
                const std::uint32_t* __restrict local, std::uint32_t* __restrict out, qsizetype count)
{
    std::uint32_t clash = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const std::uint32_t b = base[i];
        const std::uint32_t r = remote[i];
        const std::uint32_t l = local[i];
        const bool untouched = b == r;
        out[i] = untouched ? l : r;
        clash |= std::uint32_t(!untouched & (l != b) & (l != r));
    }
    return clash != 0;
}

} // namespace

std::vector<TileRef> RastrelGPU::textures(qsizetype count)
{
    std::vector<TileRef> made(size_t(std::max<qsizetype>(count, 0)));
    if (made.empty())
        return made;
    // `texture()` checks the counter before each allocation: the last one decides.
    if (m_residentBytes + (count - 1) * tileBytes > budgetLimit)
        throw BrevantError(budgetMessage);
    std::atomic<bool> failed{false};
    parallelFor(int(count), 4, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            made[size_t(i)] = TileBuffer::make();
            if (!made[size_t(i)])
                failed.store(true, std::memory_order_relaxed);
        }
    });
    if (failed.load())
        throw BrevantError(allocationMessage);
    m_residentBytes += count * tileBytes;
    return made;
}

void RastrelGPU::mergeTiles(const PixelArchive& base, const PixelArchive& remote,
                            const QHash<QString, std::shared_ptr<const TilePixels>>& pixels)
{
    if (m_movement || m_painting)
        throw BrevantError(overlapMessage);
    if (base.width != m_width || base.height != m_height || remote.width != m_width || remote.height != m_height)
        throw BrevantError(overlapMessage);
    if (m_layers.size() != base.layers.size() || m_layers.size() != remote.layers.size())
        throw BrevantError(overlapMessage);
    for (qsizetype i = 0; i < m_layers.size(); ++i) {
        const PixelLayer& local = std::as_const(m_layers)[i];
        if (!sameSettings(local, base.layers[i]) || !sameSettings(local, remote.layers[i]))
            throw BrevantError(overlapMessage);
    }

    QList<PixelLayer> merged = m_layers;
    QSet<PixelTile> changed;
    std::vector<PixelJob> jobs;
    for (qsizetype index = 0; index < m_layers.size(); ++index) {
        const PixelLayer& local = std::as_const(m_layers)[index];
        // Validated archives hold each key once, inside the tile grid.
        QHash<PixelTile, const QString*> baseTiles;
        baseTiles.reserve(base.layers[index].tiles.size());
        for (const PixelArchive::Tile& tile : base.layers[index].tiles)
            baseTiles.insert(PixelTile{int(tile.x), int(tile.y)}, &tile.src);

        const auto visit = [&](const PixelTile& key, const QString* b, const QString* r) {
            if (sameSource(b, r))
                return;
            const TileRef held = local.tiles.value(key);
            const auto recorded = local.sources.constFind(key);
            const QString* s = recorded != local.sources.cend() ? &recorded.value() : nullptr;
            const std::uint32_t* localWords = nullptr;
            if (held && !s) {
                // Edited here since it was last stored: the buffer is the local side, and it is
                // never written again while a layer holds it.
                localWords = reinterpret_cast<const std::uint32_t*>(held->bits());
            } else if (sameSource(s, r)) {
                return;
            } else if (sameSource(s, b)) {
                // Only the collaborator changed it: take the reference; the new source is loaded
                // when the tile is next needed.
                PixelLayer& out = merged[index];
                if (r)
                    out.sources.insert(key, *r);
                else
                    out.sources.remove(key);
                out.tiles.remove(key);
                changed.insert(key);
                return;
            } else {
                localWords = wordsOf(s, pixels);
            }
            jobs.push_back({index, key, wordsOf(b, pixels), wordsOf(r, pixels), localWords, nullptr});
        };
        for (const PixelArchive::Tile& tile : remote.layers[index].tiles) {
            const PixelTile key{int(tile.x), int(tile.y)};
            visit(key, baseTiles.take(key), &tile.src);
        }
        for (auto it = baseTiles.cbegin(); it != baseTiles.cend(); ++it)
            visit(it.key(), it.value(), nullptr);
    }
    if (changed.isEmpty() && jobs.empty())
        return;

    // Every buffer is taken before any word is merged, so a budget failure costs nothing.
    const qint64 bytesBefore = m_residentBytes;
    std::vector<TileRef> fresh = textures(qsizetype(jobs.size()));
    for (size_t i = 0; i < jobs.size(); ++i)
        jobs[i].merged = std::move(fresh[i]);
    std::atomic<bool> clashed{false};
    parallelFor(int(jobs.size()), 1, [&](int begin, int end) {
        // Sixteen rows at a time, so that a clash found by any tile stops the others soon.
        constexpr qsizetype block = 16 * TileBuffer::side;
        for (int i = begin; i < end; ++i) {
            const PixelJob& job = jobs[size_t(i)];
            auto* out = reinterpret_cast<std::uint32_t*>(job.merged->bits());
            for (qsizetype at = 0; at < tileWords; at += block) {
                if (clashed.load(std::memory_order_relaxed))
                    return;
                if (mergeWords(job.base + at, job.remote + at, job.local + at, out + at, block)) {
                    clashed.store(true, std::memory_order_relaxed);
                    return;
                }
            }
        }
    });
    if (clashed.load()) {
        m_residentBytes = bytesBefore;
        throw BrevantError(overlapMessage);
    }

    for (PixelJob& job : jobs) {
        PixelLayer& out = merged[job.layer];
        out.tiles.insert(job.key, std::move(job.merged));
        out.sources.remove(job.key);
        changed.insert(job.key);
    }
    // The replaced buffers are let go off this thread: a frame should not pay for them.
    releaseLater(std::make_shared<const QList<PixelLayer>>(std::exchange(m_layers, std::move(merged))));
    // Nothing from before the merge can be undone or redone: its steps hold the old tiles.
    m_history.clear();
    m_future.clear();
    m_dirty.unite(changed);
    recount();
    m_needsDraw = true;
}

} // namespace brevant
