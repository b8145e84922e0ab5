/*
 * Turns pointer samples into dabs and paints them onto the 256-pixel tiles of the active layer.
 * begin checks the layer and builds the brush bitmaps, samples runs the sampler and queues
 * mirrored dabs in m_waiting, batchDab sorts them by tile, and draw hands the tiles to the kernel
 * on worker threads. Plain paint goes down as one batch, while smudge, heal and clone go dab by
 * dab, with a patch of pixels copied by pickUp before each. The compositor's before() and
 * created() hold what the stroke has touched, which is what lets end(true) put the layer back. A
 * call that finds tiles not yet resident draws nothing and keeps its dabs queued, so the caller
 * loads those tiles and calls samples again.
 */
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
    // No tip is a valid brush: the null result reaches the kernel as a null bitmap, and for the
    // main tip it also makes batchDab pass a tip flag of 0.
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
    // The comparison comes before the smaller levels are built, so an unchanged brush pays for one
    // copy of its alpha and keeps the bitmap object it had.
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

// Tests the fields as doubles in one list. A floating field added to BrushDab needs an entry here
// too, or its NaN or infinity passes this check unseen.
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
    // The film test comes before the general one so that a film layer gets its own message, even
    // when it is hidden or locked as well.
    const PixelLayer* layer = m_gpu.layer(m_gpu.activeID());
    if (layer && layer->film)
        throw BrevantError(filmRefusal());
    if (!layer || !layer->visible || layer->locked)
        throw BrevantError(layerMessage);
    // Everything that can fail comes before the first change of state.
    auto tip = bitmapOf(settings.tip, true, m_tip);
    auto pattern = bitmapOf(textureTipOf(settings), false, m_pattern);
    auto dual = bitmapOf(dualTipOf(settings), true, m_dual);

    // The clamps work on a copy that both the sampler and the effects are made from, so they agree
    // with what settings() reports later. With fmax inside fmin a NaN falls to the lower bound: a
    // NaN size becomes 0.1, and a smudge spacing of 0.5 becomes 0.18.
    BrushSettings clamped = settings;
    if (smudge)
        clamped.spacing = std::fmin(std::fmax(clamped.spacing, 0.08), 0.18);
    clamped.size = std::fmin(std::fmax(clamped.size, minSize), maxSize);
    BrushDabs& dabs = RasterServices::brushDabs();
    // A fresh seed for each stroke, so two strokes with the same samples need not scatter alike.
    auto sampler = dabs.sampler(clamped, QRandomGenerator::system()->generate());
    const BrushEffects effects = dabs.effects(clamped);

    // A stroke still open is committed only now, after the checks above, so a begin that throws
    // there leaves it running. It must also come before the assignments below, since end drops the
    // selection, the sampler and the waiting dabs.
    if (m_open)
        end(false);
    m_tip = std::move(tip);
    m_pattern = std::move(pattern);
    m_dual = std::move(dual);
    m_cloneOffset = cloneOffset;
    m_transport = SmudgeModes::transport(smudgeMode);
    m_draggingInk = smudge;
    // Erasing has to lower alpha, so an alpha lock is ignored for an erasing stroke.
    m_protectAlpha = alphaLock && !erase;
    m_lastDab.reset();
    m_selection = std::move(selection);
    // The bounds are taken once here because batchDab tests them for each tile of each dab.
    m_selectionBounds = m_selection ? m_selection->path().boundingRect() : QRectF();
    m_symmetry = symmetry;
    m_settings = std::move(clamped);
    m_sampler = std::move(sampler);
    m_effects = effects;
    m_erasing = erase;
    m_waiting.clear();
    // The compositor's records of touched tiles must start empty: draw takes a tile listed there
    // as already copied, and a leftover entry would make it paint into the original pixels.
    m_gpu.before().clear();
    m_gpu.created().clear();
    m_gpu.setPainting(true);
    m_open = true;
}

// Queues one copy of the dab per flip of the symmetry. The third transport value picks the way
// pixels are picked up: above 2.5 is clone, above 1 up to 2.5 is heal, and the rest is smudge. It
// counts only while m_draggingInk is set.
void PaintStroke::addDab(const BrushDab& dab, double pressure, const std::optional<QPointF>& previous)
{
    const double width = m_gpu.width(), height = m_gpu.height();
    const bool clone = m_transport[2] > 2.5f, heal = !clone && m_transport[2] > 1;
    for (const PaintFlip& flip : PaintSymmetries::flips(m_symmetry)) {
        Waiting copy{dab};
        BrushDab& mirrored = copy.dab;
        // A reflection reverses the sense of rotation, so the angle changes sign along with the
        // flip. With both flips the angle is negated twice and returns to its first value, which
        // together with the two flipped axes is a half turn.
        if (flip.sx < 0) {
            mirrored.x = width - mirrored.x;
            mirrored.angle = -mirrored.angle;
            mirrored.flipX = -mirrored.flipX;
        }
        if (flip.sy < 0) {
            mirrored.y = height - mirrored.y;
            mirrored.angle = -mirrored.angle;
            mirrored.flipY = -mirrored.flipY;
        }
        const QPointF centre(mirrored.x, mirrored.y);
        if (m_draggingInk) {
            if (clone) {
                // The offset is mirrored like the dab, so each copy reads from the mirrored
                // source. In an image 100 wide, a dab at x 30 with offset 10 reads around 20; its
                // mirror at 70 has offset -10 and reads around 80, the mirror of 20. A zero offset
                // would copy pixels onto themselves and is skipped.
                const QPointF offset(flip.sx * m_cloneOffset.x(), flip.sy * m_cloneOffset.y());
                if (offset.isNull() || !std::isfinite(offset.x()) || !std::isfinite(offset.y()))
                    continue;
                copy.delta = offset;
                copy.source = centre - offset;
            } else if (heal) {
                // Only marks the pickup as active; heal reads around the pixel itself.
                copy.delta = QPointF(1, 0);
                copy.source = centre;
            } else {
                // Smudge drags the paint behind the dab along the step from the previous one.
                if (!previous)
                    continue;
                // The step is measured between unmirrored positions and then flipped, because
                // previous is kept unmirrored. The first dab of a smudge has no previous one, so
                // it only sets the start.
                QPointF delta(flip.sx * (dab.x - previous->x()), flip.sy * (dab.y - previous->y()));
                const double length = std::hypot(delta.x(), delta.y());
                if (!(length > 0.001) || !(mirrored.opacity > 0))
                    continue;
                // The drag is limited to 0.42 of the dab's size with its direction kept: at size
                // 50 the limit is 21, so a step of (30, 0) becomes (21, 0).
                const double longest = 0.42 * mirrored.size;
                if (length > longest)
                    delta *= longest / length;
                // Light pressure weakens the smudge but leaves at least a fifth of it: 0.5 gives a
                // factor of 0.6, and 0 or less gives 0.2. A pressure of 1 or more leaves the
                // opacity alone.
                if (pressure < 1)
                    mirrored.opacity *= 0.2 + 0.8 * std::fmax(pressure, 0.0);
                copy.delta = delta;
                copy.source = centre;
            }
        }
        m_waiting.push_back(copy);
    }
}

// Adds a key to the list only when its tile first enters the batch, so the keys hold no
// duplicates. draw relies on this when it gives each tile to one worker.
void PaintStroke::batchDab(const BrushDab& dab, Batch& batch, QList<PixelTile>& keys) const
{
    constexpr int side = TileBuffer::side;
    const double lastColumn = std::floor((m_gpu.width() - 1) / double(side));
    const double lastRow = std::floor((m_gpu.height() - 1) / double(side));
    // A square of side size, turned to any angle, stays within about 0.707 of size from its
    // centre, so 0.72 and one more pixel cover it. A dab of size 20 at x 250 reaches from 234.6 to
    // 265.4 and so falls in columns 0 and 1.
    const double reach = 0.72 * dab.size + 1;
    const double x0 = std::fmax(0, std::floor((dab.x - reach) / side));
    const double x1 = std::fmin(lastColumn, std::floor((dab.x + reach) / side));
    const double y0 = std::fmax(0, std::floor((dab.y - reach) / side));
    const double y1 = std::fmin(lastRow, std::floor((dab.y + reach) / side));
    // The range is clamped and compared as doubles, and only then cast to int, so a dab far
    // outside the image cannot overflow the casts.
    if (!(x0 <= x1 && y0 <= y1))
        return;
    const float tipFlag = m_tip ? 1 : 0;
    // A smudge stroke hands the kernel its mode's parameters in place of the colour.
    const std::array<float, 4> colour = m_draggingInk ? m_transport : dab.color;
    for (int ty = int(y0); ty <= int(y1); ++ty)
        for (int tx = int(x0); tx <= int(x1); ++tx) {
            const PixelTile key{tx, ty};
            // A quick test by bounding box only; inside a tile that passes, the mask decides pixel
            // by pixel.
            if (m_selection && !m_selectionBounds.intersects(QRectF(tx * side, ty * side, side, side)))
                continue;
            auto found = batch.find(key);
            if (found == batch.end()) {
                found = batch.insert(key, {});
                keys.append(key);
            }
            // The position within the tile is subtracted in double and then narrowed, which keeps
            // the fraction precise far from the image origin. It may lie outside the tile: x 250
            // seen from column 1 is -6. The last group carries the position in the image as well.
            found->push_back(PixelDab{{float(dab.x - double(tx) * side), float(dab.y - double(ty) * side)},
                                      float(dab.size),
                                      float(dab.opacity),
                                      {colour[0], colour[1], colour[2], colour[3]},
                                      {float(m_settings.hardness), float(dab.angle), float(dab.roundness), tipFlag},
                                      {dab.flipX, dab.flipY, dab.depth, dab.seed},
                                      {float(dab.x), float(dab.y), float(dab.dualCount), dab.dualScatter}});
        }
}

QRect PaintStroke::patchOf(const Waiting& waiting) const
{
    // Enough around the centre for the quad, the drag or clone step, the sideways samples and
    // the bilinear neighbours.
    const bool smudge = m_transport[2] <= 1;
    // Only smudge widens the patch by its own drag; heal and clone take a fixed 6 pixels. A smudge
    // dab of size 10 dragged by (3, 1) gets a margin of ceil(7.2 + 3 + 3) = 14, so its patch is 28
    // pixels a side before clipping.
    const double m = smudge ? std::fmax(std::fabs(waiting.delta.x()), std::fabs(waiting.delta.y())) : 6;
    const double margin = std::ceil(0.72 * waiting.dab.size + m + 3);
    const double left = std::floor(waiting.source.x()) - margin, top = std::floor(waiting.source.y()) - margin;
    const double x0 = std::fmax(left, 0), x1 = std::fmin(left + 2 * margin, m_gpu.width());
    const double y0 = std::fmax(top, 0), y1 = std::fmin(top + 2 * margin, m_gpu.height());
    if (!(x0 < x1 && y0 < y1))
        return {};
    // QRect takes its bottom right corner as inclusive, hence the 1 taken off the exclusive ends.
    return QRect(QPoint(int(x0), int(y0)), QPoint(int(x1) - 1, int(y1) - 1));
}

// True when the layer has a stored copy of the tile but no resident pixels, and the stroke has not
// touched it. Such a tile has to be loaded before anything reads or paints it.
bool PaintStroke::sourceOnly(const PixelLayer& layer, const PixelTile& key) const
{
    return !m_gpu.before().contains(key) && !m_gpu.created().contains(key) && !layer.tiles.contains(key)
           && layer.sources.contains(key);
}

DabPickup PaintStroke::pickUp(const PixelLayer& layer, const QRect& patch, QPointF delta)
{
    // The side is rounded up to a multiple of 64, so a patch of 100 pixels gets a buffer of 128
    // and slightly larger dabs need no new one.
    const int needed = std::max({patch.width(), patch.height(), 64});
    if (m_pickupSide < needed) {
        const int side = (needed + 63) / 64 * 64;
        try {
            // The larger buffer is allocated apart and then moved in, so a failed allocation
            // leaves the old buffer and its side matching.
            std::vector<uchar> grown(std::size_t(side) * std::size_t(side) * 4);
            m_pickup = std::move(grown);
        } catch (const std::bad_alloc&) {
            throw BrevantError(pickupMessage);
        }
        m_pickupSide = side;
    }
    const bool clone = m_transport[2] > 2.5f;
    constexpr int side = TileBuffer::side;
    for (int ty = patch.top() / side; ty <= patch.bottom() / side; ++ty)
        for (int tx = patch.left() / side; tx <= patch.right() / side; ++tx) {
            const PixelTile key{tx, ty};
            // A clone reads the tiles as they were before the stroke, never its own paint.
            TileRef tile = layer.tiles.value(key);
            // A created tile did not exist before the stroke, so a clone reads it as transparent.
            // A tile in before() is read from the kept original, and an untouched tile from the
            // layer itself.
            if (clone) {
                if (m_gpu.created().contains(key))
                    tile.reset();
                else if (const auto kept = m_gpu.before().constFind(key); kept != m_gpu.before().cend())
                    tile = kept.value();
            }
            const QRect part = patch.intersected(QRect(tx * side, ty * side, side, side));
            // Rows are copied whole, but only the part of the patch inside this tile; a missing
            // tile must be written as zeros, since the buffer still holds the pixels of an earlier
            // pickup.
            const std::size_t bytes = std::size_t(part.width()) * 4;
            for (int y = part.top(); y <= part.bottom(); ++y) {
                uchar* to = m_pickup.data()
                            + (std::size_t(y - patch.top()) * std::size_t(m_pickupSide)
                               + std::size_t(part.left() - patch.left()))
                                  * 4;
                if (tile)
                    std::memcpy(to,
                                tile->bits()
                                    + (std::size_t(y - ty * side) * side + std::size_t(part.left() - tx * side)) * 4,
                                bytes);
                else
                    std::memset(to, 0, bytes);
            }
        }
    DabPickup pickup;
    // The pickup borrows the buffer, so it holds good only until the next pickUp. Stride is the
    // buffer's side, while width and height bound the part filled now.
    pickup.bits = m_pickup.data();
    pickup.stride = m_pickupSide;
    pickup.width = patch.width();
    pickup.height = patch.height();
    pickup.originX = float(patch.left());
    pickup.originY = float(patch.top());
    pickup.dx = float(delta.x());
    pickup.dy = float(delta.y());
    return pickup;
}

void PaintStroke::draw(PixelLayer& layer, const QList<PixelTile>& keys, const Batch& batch, const DabPickup* pickup,
                       Masks& masks)
{
    constexpr int side = TileBuffer::side;
    if (m_selection) {
        // masks lives for one call of samples, so a run of smudge dabs over the same tile asks the
        // selection for it once. Workers fill separate slots and the hash is changed on this
        // thread alone. This comes before the layer is touched, so a mask that cannot be made
        // leaves the tiles as they were.
        QList<PixelTile> missing;
        for (const PixelTile& key : keys)
            if (!masks.contains(key))
                missing.append(key);
        std::vector<std::shared_ptr<const MaskTile>> made(std::size_t(missing.size()));
        parallelFor(int(missing.size()), 1, [&](int begin, int end) {
            for (int i = begin; i < end; ++i)
                made[std::size_t(i)] = m_selection->mask(missing[i]);
        });
        for (qsizetype i = 0; i < missing.size(); ++i)
            masks.insert(missing[i], made[std::size_t(i)]);
    }

    // Copy on first touch, on this thread before any pixel is written.
    std::vector<TileBuffer*> targets(std::size_t(keys.size()));
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const PixelTile& key = keys[i];
        TileRef current = layer.tiles.value(key);
        // The original is recorded only on the first touch; recording it again would replace it
        // with pixels this stroke has painted, and a cancel would bring those back.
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
            layer.tiles.insert(key, fresh);
            current = std::move(fresh);
        }
        // Painted pixels make the stored copy stale, also of a tile loaded during the stroke.
        layer.sources.remove(key);
        // A plain pointer is enough, as layer.tiles keeps a reference to the tile while the
        // workers draw.
        targets[std::size_t(i)] = current.get();
    }

    DabInputs inputs;
    inputs.tip = m_tip.get();
    inputs.pattern = m_pattern.get();
    inputs.dual = m_dual.get();
    inputs.effects = m_effects;
    // Smudge and heal replace pixels; clone lays its copy on like paint.
    inputs.pipeline = m_draggingInk && m_transport[2] <= 2.5f ? DabPipeline::smudge
                      : m_erasing                             ? DabPipeline::erase
                      : m_protectAlpha                        ? DabPipeline::alphaPaint
                                                              : DabPipeline::paint;
    inputs.pickup = pickup;
    inputs.imageWidth = m_gpu.width();
    inputs.imageHeight = m_gpu.height();
    inputs.preserveAlpha = m_protectAlpha;
    // Waking the workers costs more than a few small dabs take to draw: a light batch, as a
    // pointer's few samples of a thin brush make, stays on this thread.
    double work = 0;
    for (const PixelTile& key : keys)
        for (const PixelDab& dab : batch.find(key).value()) {
            const double reach = std::fmin(double(dab.size) + 2, double(side));
            work += reach * reach;
        }
    constexpr double lightWork = 65536;
    // A grain of the whole key count makes a single chunk. A dab of size 30 counts 32 x 32 = 1024
    // for each tile it reaches, so 64 such entries make 65536 and the tiles are shared out one by
    // one.
    const int grain = work < lightWork ? int(keys.size()) : 1;
    parallelFor(int(keys.size()), grain, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            DabInputs tileInputs = inputs;
            tileInputs.originX = keys[i].x * side;
            tileInputs.originY = keys[i].y * side;
            // Null without a selection. The pointer outlives the temporary it comes from because
            // masks holds its own reference; the workers only read masks and batch and write to
            // separate tiles.
            tileInputs.selection = masks.value(keys[i]).get();
            const std::vector<PixelDab>& dabs = batch.find(keys[i]).value();
            drawDabs(*targets[std::size_t(i)], dabs, tileInputs);
        }
    });
    for (const PixelTile& key : keys)
        m_gpu.dirty().insert(key);
}

QSet<PixelTile> PaintStroke::samples(const QList<BrushSample>& samples)
{
    // Without an open stroke or an active layer the samples are dropped, and dabs already waiting
    // stay queued.
    PixelLayer* layer = m_open ? m_gpu.layer(m_gpu.activeID()) : nullptr;
    if (!layer)
        return {};
    for (const BrushSample& sample : samples) {
        if (!m_sampler)
            break;
        for (const BrushDab& dab : m_sampler->push(sample)) {
            // The tile range floors these values to integers; a dab without a size paints
            // nothing, and a negative one would turn its quad inside out over whole tiles.
            if (!finite(dab) || !(dab.size > 0))
                continue;
            const std::optional<QPointF> previous = m_lastDab;
            // Set for accepted dabs only, so after a skipped one the next smudge step is measured
            // from the last dab that was kept.
            m_lastDab = QPointF(dab.x, dab.y);
            addDab(dab, sample.pressure, previous);
        }
    }
    if (m_waiting.empty())
        return {};

    // New dabs have joined the queue behind those still waiting, so an empty sample list is enough
    // to retry them, in their old order.
    Masks masks;
    if (!m_draggingInk) {
        // Batch per tile, in painting order within each tile.
        QList<PixelTile> keys;
        Batch batch;
        for (const Waiting& waiting : m_waiting)
            batchDab(waiting.dab, batch, keys);
        // A tile that has only a stored copy must be loaded before it is painted, or a blank
        // tile would replace the painting.
        QSet<PixelTile> needed;
        for (const PixelTile& key : std::as_const(keys))
            if (sourceOnly(*layer, key))
                needed.insert(key);
        // Returning before the queue is cleared is what keeps the dabs. The batch is thrown away
        // and built again on the next call.
        if (!needed.isEmpty())
            return needed;
        // Cleared before drawing, so an error in draw cannot lead to the same dabs being painted
        // twice.
        m_waiting.clear();
        draw(*layer, keys, batch, nullptr, masks);
        m_gpu.setNeedsDraw(true);
        return {};
    }

    // Each pickup reads the paint of the dab before it, so the dabs are drawn one by one. Tiles
    // a patch reads must be resident too, or it would smear transparency into the painting.
    constexpr int side = TileBuffer::side;
    // This pass only gathers keys, for the whole queue at once: drawing starts when nothing is
    // missing, so the queue is never left half painted.
    QSet<PixelTile> needed;
    for (const Waiting& waiting : m_waiting) {
        Batch batch;
        QList<PixelTile> keys;
        batchDab(waiting.dab, batch, keys);
        if (keys.isEmpty())
            continue;
        for (const PixelTile& key : std::as_const(keys))
            if (sourceOnly(*layer, key))
                needed.insert(key);
        const QRect patch = patchOf(waiting);
        if (patch.isEmpty())
            continue;
        for (int ty = patch.top() / side; ty <= patch.bottom() / side; ++ty)
            for (int tx = patch.left() / side; tx <= patch.right() / side; ++tx)
                if (sourceOnly(*layer, {tx, ty}))
                    needed.insert({tx, ty});
    }
    if (!needed.isEmpty())
        return needed;
    // Moving the queue out first means an error part way drops the remaining dabs, and does not
    // repeat those already painted.
    const std::vector<Waiting> waiting = std::move(m_waiting);
    m_waiting.clear();
    bool drawn = false;
    for (const Waiting& dab : waiting) {
        Batch batch;
        QList<PixelTile> keys;
        batchDab(dab.dab, batch, keys);
        const QRect patch = patchOf(dab);
        if (keys.isEmpty() || patch.isEmpty())
            continue;
        // The pickup has to be taken after the previous dab is drawn and before this one, because
        // it copies the pixels this dab will write over.
        const DabPickup pickup = pickUp(*layer, patch, dab.delta);
        draw(*layer, keys, batch, &pickup, masks);
        drawn = true;
    }
    if (drawn)
        m_gpu.setNeedsDraw(true);
    return {};
}

void PaintStroke::end(bool cancel)
{
    // Makes a second end harmless, and lets begin and the owner close a stroke that may not be
    // open.
    if (!m_open)
        return;
    m_open = false;
    m_selection.reset();
    m_lastDab.reset();
    m_sampler.reset();
    m_waiting.clear();
    m_gpu.setPainting(false);
    // A commit leaves before() and created() filled when it calls recordTileStep; the next begin
    // empties them.
    if (!cancel) {
        m_gpu.recordTileStep();
        return;
    }
    if (PixelLayer* layer = m_gpu.layer(m_gpu.activeID())) {
        // Cancelling puts the original tiles back and removes those the stroke made. Both kinds
        // are marked dirty, as their painted pixels may already have been shown.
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
