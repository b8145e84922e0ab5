#include "raster/PaintStroke.h"

#include "core/BrevantError.h"
#include "pages/TemplateCatalogue.h"
#include "raster/PaintSelection.h"
#include "render/WorkerPool.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>

namespace brevant {

namespace {

// The bitmap of `tip` when there is one; an unchanged bitmap keeps the one built before.
std::shared_ptr<const DabBitmap> bitmapOf(const std::optional<BrushTip>& tip, bool mipmaps,
                                          const std::shared_ptr<const DabBitmap>& last)
{
    if (!tip)
        return nullptr;
    if (!tip->usable())
        throw BrevantError(DabBitmap::invalidMessage);
    DabBitmap bitmap;
    try {
        bitmap.levels.push_back({tip->width, tip->height, std::vector<uchar>(tip->alpha.begin(), tip->alpha.end())});
    } catch (const std::bad_alloc&) {
        throw BrevantError(DabBitmap::loadMessage);
    }
    if (last && last->sameBitmap(bitmap))
        return last;
    if (mipmaps)
        bitmap.buildLevels();
    return std::make_shared<const DabBitmap>(std::move(bitmap));
}

std::optional<BrushTip> textureTipOf(const BrushSettings& settings)
{
    if (!settings.dynamics || !settings.dynamics->texture)
        return std::nullopt;
    return settings.dynamics->texture->tip;
}

std::optional<BrushTip> dualTipOf(const BrushSettings& settings)
{
    if (!settings.dynamics || !settings.dynamics->dual)
        return std::nullopt;
    return settings.dynamics->dual->tip;
}

bool finite(const BrushDab& dab)
{
    const double values[] = {dab.x,       dab.y,        dab.size,     dab.angle,    dab.roundness,
                             dab.opacity, dab.color[0], dab.color[1], dab.color[2], dab.color[3],
                             dab.flipX,   dab.flipY,    dab.depth,    dab.seed,     dab.dualScatter};
    return std::all_of(std::begin(values), std::end(values), [](double v) { return std::isfinite(v); });
}

} // namespace

QString PaintStroke::filmRefusal()
{
    static const bool danish = TemplateStyle::language() == QLatin1String("da");
    return danish ? filmMessageDanish : filmMessage;
}

void PaintStroke::begin(const BrushSettings& settings, bool erase, bool smudge, SmudgeMode smudgeMode,
                        QPointF cloneOffset, std::shared_ptr<const PaintSelection> selection, PaintSymmetry symmetry,
                        bool alphaLock)
{
    const PixelLayer* layer = m_gpu.layer(m_gpu.activeID());
    if (layer && layer->film)
        throw BrevantError(filmRefusal());
    if (!layer || !layer->visible || layer->locked)
        throw BrevantError(layerMessage);
    // Everything that can fail comes before the first change of state.
    auto tip = bitmapOf(settings.tip, true, m_tip);
    auto pattern = bitmapOf(textureTipOf(settings), false, m_pattern);
    auto dual = bitmapOf(dualTipOf(settings), true, m_dual);

    BrushSettings clamped = settings;
    if (smudge)
        clamped.spacing = std::fmin(std::fmax(clamped.spacing, 0.08), 0.18);
    clamped.size = std::fmin(std::fmax(clamped.size, minSize), maxSize);
    BrushDabs& dabs = RasterServices::brushDabs();
    auto sampler = dabs.sampler(clamped, QRandomGenerator::system()->generate());
    const BrushEffects effects = dabs.effects(clamped);

    if (m_open)
        end(false);
    m_tip = std::move(tip);
    m_pattern = std::move(pattern);
    m_dual = std::move(dual);
    m_cloneOffset = cloneOffset;
    m_transport = SmudgeModes::transport(smudgeMode);
    m_draggingInk = smudge;
    m_protectAlpha = alphaLock && !erase;
    m_lastDab.reset();
    m_selection = std::move(selection);
    m_selectionBounds = m_selection ? m_selection->path().boundingRect() : QRectF();
    m_symmetry = symmetry;
    m_settings = std::move(clamped);
    m_sampler = std::move(sampler);
    m_effects = effects;
    m_erasing = erase;
    m_waiting.clear();
    m_gpu.before().clear();
    m_gpu.created().clear();
    m_gpu.setPainting(true);
    m_open = true;
}

void PaintStroke::addDab(BrushDab dab)
{
    const double width = m_gpu.width(), height = m_gpu.height();
    for (const PaintFlip& flip : PaintSymmetries::flips(m_symmetry)) {
        BrushDab copy = dab;
        if (flip.sx < 0) {
            copy.x = width - copy.x;
            copy.angle = -copy.angle;
            copy.flipX = -copy.flipX;
        }
        if (flip.sy < 0) {
            copy.y = height - copy.y;
            copy.angle = -copy.angle;
            copy.flipY = -copy.flipY;
        }
        m_waiting.push_back(copy);
    }
}

QSet<PixelTile> PaintStroke::samples(const QList<BrushSample>& samples)
{
    PixelLayer* layer = m_open ? m_gpu.layer(m_gpu.activeID()) : nullptr;
    if (!layer)
        return {};
    // Smudge, heal and clone dabs need the pickup of the pixels under them, which this stroke
    // does not draw: they paint nothing.
    if (m_draggingInk)
        return {};
    for (const BrushSample& sample : samples) {
        if (!m_sampler)
            break;
        for (const BrushDab& dab : m_sampler->push(sample)) {
            // The tile range floors these values to integers; a dab without a size paints
            // nothing, and a negative one would turn its quad inside out over whole tiles.
            if (!finite(dab) || !(dab.size > 0))
                continue;
            m_lastDab = QPointF(dab.x, dab.y);
            addDab(dab);
        }
    }
    if (m_waiting.empty())
        return {};

    // Batch per tile, in painting order within each tile.
    constexpr int side = TileBuffer::side;
    const double lastColumn = std::floor((m_gpu.width() - 1) / double(side));
    const double lastRow = std::floor((m_gpu.height() - 1) / double(side));
    QList<PixelTile> keys;
    QHash<PixelTile, std::vector<PixelDab>> batch;
    const float tipFlag = m_tip ? 1 : 0;
    for (const BrushDab& dab : m_waiting) {
        const double reach = 0.72 * dab.size + 1;
        const double x0 = std::fmax(0, std::floor((dab.x - reach) / side));
        const double x1 = std::fmin(lastColumn, std::floor((dab.x + reach) / side));
        const double y0 = std::fmax(0, std::floor((dab.y - reach) / side));
        const double y1 = std::fmin(lastRow, std::floor((dab.y + reach) / side));
        if (!(x0 <= x1 && y0 <= y1))
            continue;
        for (int ty = int(y0); ty <= int(y1); ++ty)
            for (int tx = int(x0); tx <= int(x1); ++tx) {
                const PixelTile key{tx, ty};
                if (m_selection && !m_selectionBounds.intersects(QRectF(tx * side, ty * side, side, side)))
                    continue;
                auto found = batch.find(key);
                if (found == batch.end()) {
                    found = batch.insert(key, {});
                    keys.append(key);
                }
                found->push_back(PixelDab{{float(dab.x - double(tx) * side), float(dab.y - double(ty) * side)},
                                          float(dab.size),
                                          float(dab.opacity),
                                          {dab.color[0], dab.color[1], dab.color[2], dab.color[3]},
                                          {float(m_settings.hardness), float(dab.angle), float(dab.roundness), tipFlag},
                                          {dab.flipX, dab.flipY, dab.depth, dab.seed},
                                          {float(dab.x), float(dab.y), float(dab.dualCount), dab.dualScatter}});
            }
    }

    // A tile that has only a stored copy must be loaded before it is painted, or a blank tile
    // would replace the painting.
    QSet<PixelTile> needed;
    for (const PixelTile& key : std::as_const(keys))
        if (!m_gpu.before().contains(key) && !m_gpu.created().contains(key) && !layer->tiles.contains(key)
            && layer->sources.contains(key))
            needed.insert(key);
    if (!needed.isEmpty())
        return needed;
    m_waiting.clear();

    std::vector<std::shared_ptr<const MaskTile>> masks(std::size_t(keys.size()));
    if (m_selection) {
        std::exception_ptr failure;
        std::mutex failureMutex;
        parallelFor(int(keys.size()), 1, [&](int begin, int end) {
            for (int i = begin; i < end; ++i) {
                try {
                    masks[std::size_t(i)] = m_selection->mask(keys[i]);
                } catch (...) {
                    const std::lock_guard lock(failureMutex);
                    if (!failure)
                        failure = std::current_exception();
                }
            }
        });
        if (failure)
            std::rethrow_exception(failure);
    }

    // Copy on first touch, on this thread before any pixel is written.
    std::vector<TileBuffer*> targets(std::size_t(keys.size()));
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const PixelTile& key = keys[i];
        TileRef current = layer->tiles.value(key);
        const bool touched = m_gpu.before().contains(key) || m_gpu.created().contains(key);
        if (!touched || !current) {
            TileRef fresh = m_gpu.texture();
            if (!touched) {
                if (current) {
                    m_gpu.before().insert(key, current);
                    std::memcpy(fresh->bits(), current->bits(), TileBuffer::byteCount);
                } else {
                    m_gpu.created().insert(key);
                }
            }
            layer->tiles.insert(key, fresh);
            current = std::move(fresh);
        }
        // Painted pixels make the stored copy stale, also of a tile loaded during the stroke.
        layer->sources.remove(key);
        targets[std::size_t(i)] = current.get();
    }

    DabInputs inputs;
    inputs.tip = m_tip.get();
    inputs.pattern = m_pattern.get();
    inputs.dual = m_dual.get();
    inputs.effects = m_effects;
    inputs.pipeline = m_erasing ? DabPipeline::erase : m_protectAlpha ? DabPipeline::alphaPaint : DabPipeline::paint;
    parallelFor(int(keys.size()), 1, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            DabInputs tileInputs = inputs;
            tileInputs.originX = keys[i].x * side;
            tileInputs.originY = keys[i].y * side;
            tileInputs.selection = masks[std::size_t(i)].get();
            const std::vector<PixelDab>& dabs = batch.find(keys[i]).value();
            drawDabs(*targets[std::size_t(i)], dabs, tileInputs);
        }
    });
    for (const PixelTile& key : std::as_const(keys))
        m_gpu.dirty().insert(key);
    m_gpu.setNeedsDraw(true);
    return {};
}

void PaintStroke::end(bool cancel)
{
    if (!m_open)
        return;
    m_open = false;
    m_selection.reset();
    m_lastDab.reset();
    m_sampler.reset();
    m_waiting.clear();
    m_gpu.setPainting(false);
    if (!cancel) {
        m_gpu.recordTileStep();
        return;
    }
    if (PixelLayer* layer = m_gpu.layer(m_gpu.activeID())) {
        for (auto it = m_gpu.before().cbegin(); it != m_gpu.before().cend(); ++it) {
            layer->tiles.insert(it.key(), it.value());
            m_gpu.dirty().insert(it.key());
        }
        for (const PixelTile& key : std::as_const(m_gpu.created())) {
            layer->tiles.remove(key);
            m_gpu.dirty().insert(key);
        }
    }
    m_gpu.before().clear();
    m_gpu.created().clear();
    m_gpu.recount();
    m_gpu.setNeedsDraw(true);
}

} // namespace brevant
