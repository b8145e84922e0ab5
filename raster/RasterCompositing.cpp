#include "core/BrevantError.h"
#include "raster/CompositeKernel.h"
#include "raster/MoveKernel.h"
#include "raster/RastrelGPU.h"
#include "render/WorkerPool.h"

#include <QPainter>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <list>
#include <mutex>
#include <new>
#include <numeric>

namespace brevant {

namespace {

constexpr int side = TileBuffer::side;

int blendIndex(const QString& blend)
{
    static const std::array<QLatin1String, 6> names{QLatin1String("normal"), QLatin1String("multiply"),
                                                    QLatin1String("screen"), QLatin1String("overlay"),
                                                    QLatin1String("darken"), QLatin1String("lighten")};
    for (size_t i = 0; i < names.size(); ++i) {
        if (blend == names[i])
            return int(i);
    }
    return 0;
}

bool isRole(const PixelLayer& layer, const char* role) { return layer.role == QLatin1String(role); }

// The tone levels of the tables used lately, shared by every painting: making one costs about
// a tile's pass, which a pass over several keys, or the next frame of a stroke, then saves.
class ToneLevelsCache {
public:
    std::shared_ptr<const ToneLevels> find(const std::array<std::uint32_t, 256>& table)
    {
        const std::lock_guard hold(m_lock);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->first == table) {
                m_entries.splice(m_entries.begin(), m_entries, it);
                return m_entries.front().second;
            }
        }
        return nullptr;
    }

    void insert(const std::array<std::uint32_t, 256>& table, std::shared_ptr<const ToneLevels> levels)
    {
        const std::lock_guard hold(m_lock);
        m_entries.emplace_front(table, std::move(levels));
        if (m_entries.size() > limit)
            m_entries.pop_back();
    }

private:
    static constexpr size_t limit = 8;
    std::mutex m_lock;
    std::list<std::pair<std::array<std::uint32_t, 256>, std::shared_ptr<const ToneLevels>>> m_entries;
};

ToneLevelsCache& toneLevelsCache()
{
    static ToneLevelsCache cache;
    return cache;
}

// The halved copies of one composite, each a 2 × 2 box average of the one before.
std::shared_ptr<const RastrelGPU::DisplayLevels> makeLevels(const TileBuffer& tile)
{
    auto levels = std::make_shared<RastrelGPU::DisplayLevels>();
    int size = side / 2;
    for (int level = 0; level < RastrelGPU::DisplayLevels::count; ++level, size /= 2) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        const bool first = level == 0;
        const uchar* from = first ? tile.bits() : levels->images[size_t(level - 1)].constBits();
        const qsizetype fromRow = first ? TileBuffer::rowBytes : levels->images[size_t(level - 1)].bytesPerLine();
        for (int y = 0; y < size; ++y) {
            const uchar* top = from + 2 * y * fromRow;
            const uchar* bottom = top + fromRow;
            auto* out = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < size; ++x) {
                uint channel[4];
                for (int c = 0; c < 4; ++c)
                    channel[c] =
                        (uint(top[8 * x + c]) + top[8 * x + 4 + c] + bottom[8 * x + c] + bottom[8 * x + 4 + c] + 2) / 4;
                // The tile's bytes are R, G, B, A; the levels' words are 0xAARRGGBB, as is what
                // came before them.
                out[x] = first ? (channel[3] << 24 | channel[0] << 16 | channel[1] << 8 | channel[2])
                               : (channel[3] << 24 | channel[2] << 16 | channel[1] << 8 | channel[0]);
            }
        }
        levels->images[size_t(level)] = std::move(image);
    }
    return levels;
}

// The keys held in `held` (a set of keys, or a table by key) whose tiles meet `area`, in image
// pixels clipped to the image: found from the held keys or from the grid under the area,
// whichever is smaller, so that neither a small view of a large painting nor a far view of a
// few held tiles walks more than it must.
template <typename Held, typename KeyOf>
QList<PixelTile> keysMeeting(const Held& held, KeyOf keyOf, const QRectF& area, int width, int height)
{
    QList<PixelTile> result;
    const QRectF clipped = area.intersected(QRectF(0, 0, width, height));
    if (clipped.isEmpty() || held.isEmpty())
        return result;
    // A tile meets the area when they share more than an edge.
    const int firstColumn = int(clipped.left() / side);
    const int firstRow = int(clipped.top() / side);
    const int lastColumn = std::min((width - 1) / side, int(std::ceil(clipped.right() / side)) - 1);
    const int lastRow = std::min((height - 1) / side, int(std::ceil(clipped.bottom() / side)) - 1);
    const qint64 grid = qint64(lastColumn - firstColumn + 1) * (lastRow - firstRow + 1);
    if (qint64(held.size()) < grid) {
        for (auto it = held.cbegin(); it != held.cend(); ++it) {
            const PixelTile key = keyOf(it);
            if (key.x >= firstColumn && key.x <= lastColumn && key.y >= firstRow && key.y <= lastRow)
                result.append(key);
        }
        return result;
    }
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            if (held.contains(PixelTile{column, row}))
                result.append({column, row});
        }
    }
    return result;
}

} // namespace

// One worker's spare tiles: the scratch output, two clip buffers and the moved pixels.
struct RastrelGPU::WorkerTiles {
    TileBuffer* scratch = nullptr;
    TileBuffer* clip[2] = {nullptr, nullptr};
    TileBuffer* translated = nullptr;
};

void RastrelGPU::compositeKey(const PixelTile& key, TileBuffer& out, WorkerTiles& spare,
                              const std::vector<std::array<std::uint32_t, 256>>& tables,
                              const std::vector<std::shared_ptr<const ToneLevels>>& levels) const
{
    const uchar* const empty = TileBuffer::empty()->bits();
    const qsizetype count = m_layers.size();
    CompositeLayer params;
    params.originX = key.x * side;
    params.originY = key.y * side;
    params.imageWidth = m_width;
    params.imageHeight = m_height;

    // The moved pixels of the layer under a move, written into `moved`, else its tile; null
    // when it has none here.
    const auto topOf = [&](const PixelLayer& layer, TileBuffer* moved) -> const uchar* {
        if (m_movement && m_movement->layer == layer.id && m_movement->keys.contains(key)) {
            if (m_moveHook)
                m_moveHook(layer, key, *moved);
            else if (m_movement->mask && m_moveMasks && m_moveMasks->selection() == m_movement->mask)
                translate(layer, key, m_movement->offset, m_moveMasks.get(), *moved);
            else
                translate(layer, key, QPointF(m_movement->offset), m_movement->mask.get(), *moved);
            return moved->bits();
        }
        const TileRef tile = layer.tiles.value(key);
        return tile ? tile->bits() : nullptr;
    };
    // The mask directly above layer `index`, and its strength.
    const auto maskOf = [&](qsizetype index, float& strength) -> const uchar* {
        strength = 0;
        if (index + 1 >= count)
            return nullptr;
        const PixelLayer& above = m_layers[index + 1];
        if (!above.visible || !isRole(above, "mask"))
            return nullptr;
        strength = above.opacity;
        const TileRef tile = above.tiles.value(key);
        return tile ? tile->bits() : nullptr;
    };

    const uchar* base = empty;
    for (qsizetype index = 0; index < count; ++index) {
        const PixelLayer& layer = m_layers[index];
        if (!layer.visible || isRole(layer, "mask") || isRole(layer, "clipLayer"))
            continue;
        // A tone layer has no colour of its own.
        const bool tone = isRole(layer, "tone");
        // Over nothing the moved pixels go straight into the output, which holds nothing yet:
        // the bottom layer is mostly the one moved, and is then its own composite.
        const uchar* top = tone ? empty : topOf(layer, base == empty ? &out : spare.translated);
        if (!top)
            continue;
        if (!tone) {
            // The owner and its clip layers become one group tile first.
            const uchar* group = top;
            for (qsizetype above = index + 1; above < count; ++above) {
                const PixelLayer& clip = m_layers[above];
                if (isRole(clip, "mask"))
                    continue;
                if (!isRole(clip, "clipLayer"))
                    break;
                if (!clip.visible)
                    continue;
                const uchar* clipTop = topOf(clip, spare.translated);
                if (!clipTop)
                    continue;
                CompositeLayer clipParams = params;
                clipParams.opacity = clip.opacity;
                clipParams.blend = blendIndex(clip.blend);
                clipParams.mode = CompositeMode::clip;
                const uchar* clipMask = maskOf(above, clipParams.maskStrength);
                TileBuffer* into = group == spare.clip[0]->bits() ? spare.clip[1] : spare.clip[0];
                compositeLayer(group, clipTop, clipMask, into->bits(), clipParams);
                group = into->bits();
            }
            top = group;
        }

        CompositeLayer layerParams = params;
        layerParams.opacity = layer.opacity;
        layerParams.blend = blendIndex(layer.blend);
        layerParams.mode = tone                    ? CompositeMode::tone
                           : isRole(layer, "clip") ? CompositeMode::clip
                                                   : CompositeMode::normal;
        const uchar* mask = maskOf(index, layerParams.maskStrength);
        // A full-strength normal layer over nothing is its own pixels, byte for byte (the pass
        // adds zero and rounds each level back to itself), so it needs no pass.
        if (base == empty && layerParams.mode == CompositeMode::normal && layerParams.blend == 0
            && layerParams.opacity == 1.f && (!mask || layerParams.maskStrength == 0.f)) {
            const auto bits = [](const TileBuffer* tile) { return tile ? tile->bits() : nullptr; };
            const bool own =
                top == out.bits()
                || (top != bits(spare.translated) && top != bits(spare.clip[0]) && top != bits(spare.clip[1]));
            if (own) {
                base = top;
            } else { // a spare buffer is written again by the layers above
                std::memcpy(out.bits(), top, TileBuffer::byteCount);
                base = out.bits();
            }
            continue;
        }
        if (tone) {
            if (layer.film) {
                layerParams.filmKind = film::kind(*layer.film);
                layerParams.filmScale = layer.filmScale.value_or(1.f);
                layerParams.filmSeed = std::uint32_t(layer.filmSeed.value_or(0));
            } else {
                layerParams.tone = tables[size_t(index)].data();
                const std::shared_ptr<const ToneLevels>& found = levels[size_t(index)];
                layerParams.toneLevels = found ? found->data() : nullptr;
            }
        }
        // The pass never writes over its own top layer.
        uchar* destination = base == out.bits() || top == out.bits() ? spare.scratch->bits() : out.bits();
        compositeLayer(base, top, mask, destination, layerParams);
        base = destination;
    }
    if (base == empty)
        std::memset(out.bits(), 0, TileBuffer::byteCount);
    else if (base != out.bits())
        std::memcpy(out.bits(), base, TileBuffer::byteCount);
}

void RastrelGPU::composite(const QRectF* area)
{
    if (m_dirty.isEmpty())
        return;

    // The dirty keys asked for: all of them, or those meeting the area.
    const QList<PixelTile> asked = area ? keysMeeting(
                                       m_dirty, [](auto it) { return *it; }, *area, m_width, m_height)
                                        : m_dirty.values();
    if (asked.isEmpty())
        return;

    // A key whose visible layers are not all resident keeps its old composite.
    QList<PixelTile> keys;
    keys.reserve(asked.size());
    for (const PixelTile& key : std::as_const(asked)) {
        const bool resident = std::none_of(m_layers.cbegin(), m_layers.cend(), [&](const PixelLayer& layer) {
            return layer.visible && layer.sources.contains(key) && !layer.tiles.contains(key);
        });
        if (resident)
            keys.append(key);
    }

    std::vector<std::array<std::uint32_t, 256>> tables(size_t(m_layers.size()));
    bool clipping = false;
    for (qsizetype i = 0; i < m_layers.size(); ++i) {
        const PixelLayer& layer = m_layers[i];
        if (layer.visible && isRole(layer, "tone") && !layer.film)
            tables[size_t(i)] = pixelcurve::table(layer);
        clipping = clipping || (layer.visible && isRole(layer, "clipLayer"));
    }
    // A table over many keys gets its levels first, when it has none yet: they cost about one
    // key's pass on this thread and save most of every key's, so they pay once each worker has
    // two keys. They are optional: memory they cannot have only leaves the pass slower.
    if (keys.size() >= 2 * qsizetype(workerCount())) {
        for (qsizetype i = 0; i < m_layers.size(); ++i) {
            const PixelLayer& layer = m_layers[i];
            if (!layer.visible || !isRole(layer, "tone") || layer.film || layer.opacity != 1.f
                || toneLevelsCache().find(tables[size_t(i)]))
                continue;
            try {
                auto made = std::make_shared<ToneLevels>();
                makeToneLevels(tables[size_t(i)].data(), *made);
                toneLevelsCache().insert(tables[size_t(i)], std::move(made));
            } catch (const std::bad_alloc&) {
            }
        }
    }
    // Looked up once here, not by every key on every worker under the cache's lock.
    std::vector<std::shared_ptr<const ToneLevels>> toneLevels(size_t(m_layers.size()));
    for (qsizetype i = 0; i < m_layers.size(); ++i) {
        const PixelLayer& layer = m_layers[i];
        if (layer.visible && isRole(layer, "tone") && !layer.film)
            toneLevels[size_t(i)] = toneLevelsCache().find(tables[size_t(i)]);
    }

    // Every buffer is taken before any pixel is written, so a refusal leaves all as it was.
    const int workers = std::max(1, std::min<int>(workerCount(), int(keys.size())));
    const qint64 bytesBefore = m_residentBytes;
    std::vector<TileRef> outputs(size_t(keys.size()));
    QList<TileRef> clipBuffers = m_clipBuffers;
    std::vector<TileRef> scratch = m_scratch;
    std::vector<TileRef> translated = m_translated;
    qint64 fresh = 0;
    try {
        for (qsizetype i = 0; i < keys.size(); ++i) {
            outputs[size_t(i)] = m_composites.value(keys[i]);
            if (!outputs[size_t(i)]) {
                outputs[size_t(i)] = texture();
                ++fresh;
            }
        }
        while (clipping && clipBuffers.size() < 2 * workers)
            clipBuffers.append(texture());
        const auto spare = [](std::vector<TileRef>& tiles, int wanted) {
            while (int(tiles.size()) < wanted) {
                TileRef tile = TileBuffer::make();
                if (!tile)
                    throw BrevantError(allocationMessage);
                tiles.push_back(std::move(tile));
            }
        };
        spare(scratch, workers);
        if (m_movement)
            spare(translated, workers);
    } catch (...) {
        m_residentBytes = bytesBefore;
        throw;
    }
    m_clipBuffers = clipBuffers;
    m_scratch = scratch;
    m_translated = translated;

    std::vector<WorkerTiles> spares(static_cast<size_t>(workers));
    for (int i = 0; i < workers; ++i) {
        spares[size_t(i)].scratch = scratch[size_t(i)].get();
        if (clipping) {
            spares[size_t(i)].clip[0] = clipBuffers[2 * i].get();
            spares[size_t(i)].clip[1] = clipBuffers[2 * i + 1].get();
        }
        if (size_t(i) < translated.size())
            spares[size_t(i)].translated = translated[size_t(i)].get();
    }
    std::vector<int> idle(static_cast<size_t>(workers));
    std::iota(idle.begin(), idle.end(), 0);
    std::mutex lock;
    std::exception_ptr failure;
    const bool wantLevels = m_lastScale < 0.5;
    std::vector<std::shared_ptr<const DisplayLevels>> levels(size_t(keys.size()));

    parallelFor(int(keys.size()), 1, [&](int begin, int end) {
        int slot;
        {
            const std::lock_guard hold(lock);
            slot = idle.back();
            idle.pop_back();
        }
        try {
            for (int i = begin; i < end; ++i) {
                compositeKey(std::as_const(keys)[i], *outputs[size_t(i)], spares[size_t(slot)], tables, toneLevels);
                if (wantLevels)
                    levels[size_t(i)] = makeLevels(*outputs[size_t(i)]);
            }
        } catch (...) {
            const std::lock_guard hold(lock);
            if (!failure)
                failure = std::current_exception();
        }
        const std::lock_guard hold(lock);
        idle.push_back(slot);
    });
    if (failure) {
        // Composites already held may be half rewritten; the keys stay dirty and are redone.
        m_residentBytes -= tileBytes * fresh;
        std::rethrow_exception(failure);
    }

    for (qsizetype i = 0; i < keys.size(); ++i) {
        m_composites.insert(keys[i], outputs[size_t(i)]);
        if (levels[size_t(i)])
            m_levels.insert(keys[i], levels[size_t(i)]);
        else
            m_levels.remove(keys[i]);
        m_recomposited.insert(keys[i]);
    }
    if (area) {
        for (const PixelTile& key : std::as_const(asked))
            m_dirty.remove(key);
    } else {
        m_dirty.clear();
    }
}

std::optional<QImage> RastrelGPU::compositeTile(const PixelTile& key)
{
    m_dirty.insert(key);
    composite();
    const TileRef tile = m_composites.value(key);
    if (!tile)
        return std::nullopt;
    return tileImage(*tile);
}

QImage RastrelGPU::flattened()
{
    composite();
    return image(m_composites);
}

QImage RastrelGPU::image(const QHash<PixelTile, TileRef>& tiles) const
{
    if (qint64(m_width) * qint64(m_height) > imagePixelLimit)
        throw BrevantError(exportMessage);
    QImage result(m_width, m_height, QImage::Format_RGBA8888_Premultiplied);
    if (result.isNull())
        throw BrevantError(exportMessage);
    result.fill(Qt::transparent);
    const qsizetype stride = result.bytesPerLine();
    uchar* const bits = result.bits();
    for (auto it = tiles.cbegin(); it != tiles.cend(); ++it) {
        if (!it.value())
            continue;
        const int left = it.key().x * side;
        const int top = it.key().y * side;
        const int x0 = std::max(0, left), x1 = std::min(m_width, left + side);
        const int y0 = std::max(0, top), y1 = std::min(m_height, top + side);
        if (x0 >= x1 || y0 >= y1)
            continue;
        const uchar* from = it.value()->bits();
        for (int y = y0; y < y1; ++y)
            std::memcpy(bits + y * stride + qsizetype(x0) * 4,
                        from + qsizetype(y - top) * TileBuffer::rowBytes + qsizetype(x0 - left) * 4,
                        size_t(x1 - x0) * 4);
    }
    return result;
}

QImage RastrelGPU::tileImage(const TileBuffer& buffer) { return buffer.view().copy(); }

void RastrelGPU::addFilm(FilmEffect effect)
{
    if (m_movement || m_painting || m_layers.size() >= layerLimit)
        return;
    checkpoint();
    const QString id = addLayer(film::title(effect));
    PixelLayer& layer = m_layers.last();
    Q_ASSERT(layer.id == id);
    layer.role = QStringLiteral("tone");
    layer.film = effect;
    layer.opacity = film::defaultStrength(effect);
    layer.filmSeed = int(QRandomGenerator::system()->bounded(65536));
    layer.filmScale = 1.f;
    invalidate();
}

void RastrelGPU::setPreview(const QImage& image)
{
    if (image.isNull())
        throw BrevantError(previewMessage);
    // ⌊side × 2048 ÷ longest⌋ in integers: a float scale can land a hair under a whole number.
    const qint64 longest = std::max(image.width(), image.height());
    const auto scaledSide = [&](int length) {
        return longest <= previewSide ? length : std::max(1, int(qint64(length) * previewSide / longest));
    };
    const QSize size(scaledSide(image.width()), scaledSide(image.height()));
    QImage scaled = size == image.size() ? image.convertToFormat(QImage::Format_RGBA8888_Premultiplied)
                                         : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                               .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (scaled.isNull() || scaled.size() != size)
        throw BrevantError(previewMessage);
    m_preview = std::move(scaled);
    m_needsDraw = true;
}

const RastrelGPU::DisplayLevels* RastrelGPU::displayLevels(const PixelTile& key) const
{
    const auto it = m_levels.constFind(key);
    return it == m_levels.cend() ? nullptr : it.value().get();
}

QRectF RastrelGPU::onScreen(const PixelTile& key) const
{
    return QRectF(m_lastTarget.x() + (key.x * side - m_viewport.x()) * m_lastScale,
                  m_lastTarget.y() + (key.y * side - m_viewport.y()) * m_lastScale, side * m_lastScale,
                  side * m_lastScale);
}

bool RastrelGPU::present(QPainter& painter, const QRect& target)
{
    if (m_flattening || m_viewport.width() <= 0 || m_viewport.height() <= 0 || target.isEmpty())
        return false;
    m_lastTarget = target;
    m_lastScale = target.width() / m_viewport.width();
    // Only the tiles in view: the others stay dirty until they are shown or read back.
    try {
        composite(&m_viewport);
    } catch (const BrevantError&) {
        return false; // drawn once the memory is there; needsDraw stays set
    }
    const QList<PixelTile> shown = keysMeeting(
        m_composites, [](auto it) { return it.key(); }, m_viewport, m_width, m_height);
    const double scale = m_lastScale;
    const double scaleY = target.height() / m_viewport.height();
    const auto map = [&](const QRectF& r) {
        return QRectF(target.x() + (r.x() - m_viewport.x()) * scale, target.y() + (r.y() - m_viewport.y()) * scaleY,
                      r.width() * scale, r.height() * scaleY);
    };

    // Far out, composites in view made while the zoom was closer get their levels now.
    const bool far = scale < 0.5;
    if (far) {
        QList<PixelTile> missing;
        for (const PixelTile& key : shown) {
            if (!m_levels.contains(key))
                missing.append(key);
        }
        std::vector<std::shared_ptr<const DisplayLevels>> made(size_t(missing.size()));
        parallelFor(int(missing.size()), 4, [&](int begin, int end) {
            for (int i = begin; i < end; ++i)
                made[size_t(i)] = makeLevels(*std::as_const(m_composites).value(std::as_const(missing)[i]));
        });
        for (qsizetype i = 0; i < missing.size(); ++i)
            m_levels.insert(missing[i], made[size_t(i)]);
    }
    // The smallest level at least as large as a tile on screen.
    int level = -1;
    if (far) {
        const double onScreen = side * scale;
        level = 0;
        while (level + 1 < DisplayLevels::count && (side >> (level + 2)) >= onScreen)
            ++level;
    }

    // Far out without a preview the levels in view are laid side by side and drawn as one image:
    // a thousand small resamplings cost many times one large one, and neighbouring tiles then
    // blend into each other as the painting does instead of each stopping at its own edge.
    QImage mosaic;
    QRectF mosaicRect;
    if (far && m_preview.isNull() && !shown.isEmpty()) {
        int left = shown.first().x, right = left, top = shown.first().y, bottom = top;
        for (const PixelTile& key : shown) {
            left = std::min(left, key.x);
            right = std::max(right, key.x);
            top = std::min(top, key.y);
            bottom = std::max(bottom, key.y);
        }
        const int levelSide = side >> (level + 1);
        mosaic =
            QImage((right - left + 1) * levelSide, (bottom - top + 1) * levelSide, QImage::Format_ARGB32_Premultiplied);
        if (!mosaic.isNull()) {
            // Keys without a composite stay transparent, as the cleared target is under them.
            const bool whole =
                shown.size() == qsizetype(right - left + 1) * (bottom - top + 1)
                && std::all_of(shown.cbegin(), shown.cend(), [&](const PixelTile& key) { return displayLevels(key); });
            if (!whole)
                mosaic.fill(Qt::transparent);
            const qsizetype stride = mosaic.bytesPerLine();
            uchar* const bits = mosaic.bits();
            parallelFor(int(shown.size()), 16, [&](int begin, int end) {
                for (int i = begin; i < end; ++i) {
                    const PixelTile& key = std::as_const(shown)[i];
                    const DisplayLevels* levels = displayLevels(key);
                    if (!levels)
                        continue;
                    const QImage& image = levels->images[size_t(level)];
                    uchar* into =
                        bits + qsizetype(key.y - top) * levelSide * stride + qsizetype(key.x - left) * levelSide * 4;
                    for (int y = 0; y < levelSide; ++y)
                        std::memcpy(into + y * stride, image.constScanLine(y), size_t(levelSide) * 4);
                }
            });
            mosaicRect = QRectF(left * side, top * side, (right - left + 1) * side, (bottom - top + 1) * side);
        }
    }

    painter.save();
    const QPaintDevice* device = painter.device();
    if (!device || !target.contains(QRect(0, 0, device->width(), device->height())))
        painter.setClipRect(target);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(target, Qt::transparent);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scale < 1);
    if (!m_preview.isNull())
        painter.drawImage(map(QRectF(0, 0, m_width, m_height)), m_preview);
    else // over the cleared target, source-over replaces as well, and has the faster paths
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Resampled whole into a picture of the target, then copied: under a clip (a redraw of the
    // changed tiles) the filter would step along each row from another start and land a level
    // off a whole frame's pixels. Without the memory for it, the tiles are drawn one by one.
    QImage frame;
    if (!mosaic.isNull())
        frame = QImage(target.size(), QImage::Format_ARGB32_Premultiplied);
    if (frame.isNull())
        mosaic = QImage();
    if (!mosaic.isNull()) {
        frame.fill(Qt::transparent);
        {
            QPainter resample(&frame);
            resample.setRenderHint(QPainter::SmoothPixmapTransform);
            resample.translate(-target.topLeft());
            resample.drawImage(map(mosaicRect), mosaic);
        }
        painter.setCompositionMode(QPainter::CompositionMode_Source); // over the cleared target
        painter.drawImage(target.topLeft(), frame);
    }
    for (const PixelTile& key : mosaic.isNull() ? shown : QList<PixelTile>()) {
        const auto it = std::as_const(m_composites).find(key);
        if (it == m_composites.cend())
            continue;
        const QRectF rect(key.x * side, key.y * side, side, side);
        const DisplayLevels* levels = level >= 0 ? displayLevels(key) : nullptr;
        if (levels)
            painter.drawImage(map(rect), levels->images[size_t(level)]);
        else
            painter.drawImage(map(rect), std::as_const(*it.value()).view());
    }
    painter.restore();
    m_recomposited.clear();
    m_needsDraw = false;
    return true;
}

QRegion RastrelGPU::presentedRegion() const
{
    QRegion region;
    if (m_lastTarget.isEmpty())
        return region;
    const auto add = [&](const PixelTile& key) { region += onScreen(key).toAlignedRect().intersected(m_lastTarget); };
    for (const PixelTile& key : m_recomposited)
        add(key);
    for (const PixelTile& key : m_dirty)
        add(key);
    return region;
}

} // namespace brevant
