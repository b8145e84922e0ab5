// The move of one destination tile. Without a selection a row is plain copies from the two
// source tiles it overlaps; with one, runs of whole or no coverage are copies too, and the rest
// goes through one integer loop that GCC vectorises (built twice, as the composite row is).
#include "raster/MoveKernel.h"

#include "raster/PaintSelection.h"
#include "raster/RastrelGPU.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace brevant {

struct MoveSpanArgs {
    const uchar* old;
    const uchar* oldMask;
    const uchar* source;
    const uchar* sourceMask;
    uchar* out;
    int count;
};

namespace {

constexpr int side = TileBuffer::side;

alignas(64) constexpr uchar zeros[TileBuffer::rowBytes] = {};

// The pixels of a row taken together when looking for whole coverage.
constexpr int run = 32;

using Coverage = MoveCoverage;

// Whether `count` coverage bytes are all 0, all 255 or neither.
Coverage coverageOf(const uchar* bytes, int count)
{
    std::uint64_t any = 0, all = ~std::uint64_t(0);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        any |= word;
        all &= word;
    }
    for (; i < count; ++i) {
        any |= bytes[i];
        all &= bytes[i] | ~std::uint64_t(0xFF);
    }
    return any == 0 ? Coverage::none : all == ~std::uint64_t(0) ? Coverage::whole : Coverage::partial;
}

// round(a × b ÷ 255) for bytes: a × b ÷ 255 is never a half, so nearest is unambiguous, and
// this form of it stays within 16 bits and vectorises.
inline unsigned scale(unsigned a, unsigned b)
{
    const unsigned t = a * b + 128u;
    return (t + (t >> 8)) >> 8;
}

} // namespace

#if defined(__clang__)
#define BREVANT_MOVE_CLONES
#else
#define BREVANT_MOVE_CLONES [[gnu::target_clones("arch=x86-64-v3", "default")]]
#endif
// One span of a row with a selection: moved = source × its coverage, stays = old × (1 − its
// coverage), out = moved + stays × (1 − moved alpha).
extern "C" BREVANT_MOVE_CLONES void brevantMoveSpan(const MoveSpanArgs* args)
{
    const uchar* __restrict old = args->old;
    const uchar* __restrict oldMask = args->oldMask;
    const uchar* __restrict source = args->source;
    const uchar* __restrict sourceMask = args->sourceMask;
    uchar* __restrict out = args->out;
    const int count = args->count;
    for (int i = 0; i < count; ++i) {
        const unsigned moves = sourceMask[i];
        const unsigned stays = 255u - oldMask[i];
        const unsigned keep = 255u - scale(source[4 * i + 3], moves);
        for (int k = 0; k < 4; ++k) {
            const unsigned value = scale(source[4 * i + k], moves) + scale(scale(old[4 * i + k], stays), keep);
            out[4 * i + k] = uchar(value < 255u ? value : 255u);
        }
    }
}

#if defined(__clang__)
namespace {
void brevantMoveSpanPortable(const MoveSpanArgs* args) { brevantMoveSpan(args); }
void brevantMoveSpanWide(const MoveSpanArgs* args) { brevantMoveSpan(args); }
} // namespace
#else
extern "C" void brevantMoveSpanPortable(const MoveSpanArgs*) __asm__("brevantMoveSpan.default");
extern "C" void brevantMoveSpanWide(const MoveSpanArgs*) __asm__("brevantMoveSpan.arch_x86_64_v3");
#endif

int wholeMovePixels(double value)
{
    constexpr double reach = 262144;
    if (!std::isfinite(value))
        return 0;
    return int(std::clamp(std::trunc(value), -reach, reach));
}

void moveTile(const MoveTile& tile, uchar* out, KernelVariant variant)
{
    void (*span)(const MoveSpanArgs*) = brevantMoveSpan;
    if (variant == KernelVariant::portable)
        span = brevantMoveSpanPortable;
    else if (variant == KernelVariant::wide)
        span = brevantMoveSpanWide;

    // Within a row, the pixels from `split` on come from the right-hand tile of the block.
    const int shiftX = tile.originX & (side - 1);
    const int shiftY = tile.originY & (side - 1);
    const int split = side - shiftX;
    // The columns whose source lies inside the image.
    const int firstInside = std::clamp(-tile.originX, 0, side);
    const int endInside = std::clamp(tile.imageWidth - tile.originX, firstInside, side);

    for (int y = 0; y < side; ++y) {
        uchar* const row = out + qsizetype(y) * TileBuffer::rowBytes;
        const int sourceY = tile.originY + y;
        const bool rowInside = sourceY >= 0 && sourceY < tile.imageHeight;
        const int ty = shiftY + y;
        const int lower = ty >= side ? 2 : 0;
        const qsizetype sourceRow = qsizetype(ty & (side - 1));

        // The source of columns [begin, end), all on one side of the split, or none.
        const auto blockOf = [&](int begin) { return size_t(lower + (begin >= split ? 1 : 0)); };
        const auto sourceOf = [&](int begin, const std::array<const uchar*, 4>& tiles, int bytes) -> const uchar* {
            const uchar* from = tiles[blockOf(begin)];
            if (!rowInside || !from)
                return nullptr;
            const int column = begin >= split ? begin - split : begin + shiftX;
            return from + (sourceRow * side + column) * bytes;
        };
        // The spans of the row: outside the image on the left, left tile, right tile, outside
        // on the right.
        const int bounds[] = {0, firstInside, std::clamp(split, firstInside, endInside), endInside, side};

        if (!tile.masked) {
            // Each byte written once: copied from its source, or cleared where there is none.
            for (int s = 0; s < 4; ++s) {
                const int begin = bounds[s], end = bounds[s + 1];
                if (begin >= end)
                    continue;
                const uchar* from = s == 1 || s == 2 ? sourceOf(begin, tile.source, 4) : nullptr;
                if (from)
                    std::memcpy(row + 4 * begin, from, size_t(end - begin) * 4);
                else
                    std::memset(row + 4 * begin, 0, size_t(end - begin) * 4);
            }
            continue;
        }

        const uchar* const oldRow = tile.old ? tile.old + qsizetype(y) * TileBuffer::rowBytes : nullptr;
        const uchar* const oldMaskRow = tile.old && tile.oldMask ? tile.oldMask + qsizetype(y) * side : nullptr;
        for (int s = 0; s < 4; ++s) {
            const int begin = bounds[s], end = bounds[s + 1];
            if (begin >= end)
                continue;
            const bool inside = s == 1 || s == 2;
            const uchar* from = inside ? sourceOf(begin, tile.source, 4) : nullptr;
            const uchar* fromMask = from ? sourceOf(begin, tile.sourceMask, 1) : nullptr;
            const Coverage fromCoverage = tile.sourceCoverage[blockOf(begin)];
            if (!fromMask || fromCoverage == Coverage::none)
                from = nullptr;
            // Selections are mostly wholly in or out: runs whose coverage is all 0 or all 255
            // on both sides are copies or clears (the kernel gives exactly those bytes there),
            // and only the rest goes through the kernel. Neighbouring runs done the same way
            // are done at once.
            enum class Way { clear, old, source, blend };
            const auto wayOf = [&](int at, int count) {
                const Coverage moving = !from ? Coverage::none
                                        : fromCoverage != Coverage::partial
                                            ? fromCoverage
                                            : coverageOf(fromMask + (at - begin), count);
                const Coverage leaving = !oldMaskRow                             ? Coverage::none
                                         : tile.oldCoverage != Coverage::partial ? tile.oldCoverage
                                                                                 : coverageOf(oldMaskRow + at, count);
                const bool nothingStays = !oldRow || leaving == Coverage::whole;
                if (moving == Coverage::none && nothingStays)
                    return Way::clear;
                if (moving == Coverage::none && leaving == Coverage::none)
                    return Way::old;
                if (moving == Coverage::whole && nothingStays)
                    return Way::source;
                return Way::blend;
            };
            const auto write = [&](Way way, int at, int stop) {
                const size_t count = size_t(stop - at);
                uchar* const into = row + 4 * at;
                const uchar* const oldAt = oldRow ? oldRow + 4 * at : nullptr;
                if (way == Way::clear) {
                    std::memset(into, 0, count * 4);
                } else if (way == Way::old) {
                    std::memcpy(into, oldAt, count * 4);
                } else if (way == Way::source) {
                    std::memcpy(into, from + 4 * (at - begin), count * 4);
                } else {
                    const MoveSpanArgs args{oldAt ? oldAt : zeros,
                                            oldMaskRow ? oldMaskRow + at : zeros,
                                            from ? from + 4 * (at - begin) : zeros,
                                            from ? fromMask + (at - begin) : zeros,
                                            into,
                                            int(count)};
                    span(&args);
                }
            };
            // With both hints whole or none the span is one way throughout.
            const bool known = (!from || fromCoverage != Coverage::partial)
                               && (!oldMaskRow || tile.oldCoverage != Coverage::partial);
            const int first = known ? end : std::min(end, (begin & ~(run - 1)) + run);
            int pending = begin;
            Way pendingWay = wayOf(begin, first - begin);
            for (int at = first; at < end;) {
                const int stop = std::min(end, (at & ~(run - 1)) + run);
                const Way way = wayOf(at, stop - at);
                if (way != pendingWay) {
                    write(pendingWay, pending, at);
                    pending = at;
                    pendingWay = way;
                }
                at = stop;
            }
            write(pendingWay, pending, end);
        }
    }
}

MoveMasks::Mask MoveMasks::mask(const PixelTile& key)
{
    {
        const QMutexLocker lock(&m_mutex);
        if (const auto found = m_masks.constFind(key); found != m_masks.cend())
            return found.value();
    }
    // Read once here, so that the frames of a drag read no more of a mask than they must.
    Mask made{m_selection->mask(key)};
    made.coverage = coverageOf(made.tile->bytes.data(), int(made.tile->bytes.size()));
    const QMutexLocker lock(&m_mutex);
    if (m_masks.size() < limit)
        m_masks.insert(key, made);
    return made;
}

namespace {

// The tile at `key` of `layer` moved by whole pixels; `maskOf` gives the coverage of a tile of
// the selection, or is null without one.
template <typename Masks>
void translateTile(const PixelLayer& layer, const PixelTile& key, QPoint offset, const Masks* maskOf, int width,
                   int height, TileBuffer& output)
{
    MoveTile tile;
    tile.originX = key.x * side - offset.x();
    tile.originY = key.y * side - offset.y();
    tile.masked = maskOf != nullptr;
    tile.imageWidth = width;
    tile.imageHeight = height;

    // The masks are held here while the tile is made; the caches may let them go.
    std::array<MoveMasks::Mask, 5> held;
    const auto bind = [&](const PixelTile& at, const uchar*& pixels, const uchar*& bytes, MoveCoverage& coverage,
                          size_t slot) {
        const auto found = layer.tiles.constFind(at);
        pixels = found != layer.tiles.cend() && found.value() ? found.value()->bits() : nullptr;
        if (pixels && maskOf) {
            held[slot] = (*maskOf)(at);
            bytes = held[slot].tile->bytes.data();
            coverage = held[slot].coverage;
        }
    };
    bind(key, tile.old, tile.oldMask, tile.oldCoverage, 0);
    // Arithmetic shifts floor, so the block starts at the tile holding the origin.
    const int blockX = tile.originX >> 8;
    const int blockY = tile.originY >> 8;
    for (int i = 0; i < 4; ++i)
        bind({blockX + (i & 1), blockY + (i >> 1)}, tile.source[size_t(i)], tile.sourceMask[size_t(i)],
             tile.sourceCoverage[size_t(i)], size_t(i + 1));
    moveTile(tile, output.bits());
}

} // namespace

void RastrelGPU::translate(const PixelLayer& layer, const PixelTile& key, QPointF offset, const PaintSelection* mask,
                           TileBuffer& output) const
{
    const auto maskOf = [mask](const PixelTile& at) { return MoveMasks::Mask{mask->mask(at)}; };
    translateTile(layer, key, QPoint(wholeMovePixels(offset.x()), wholeMovePixels(offset.y())),
                  mask ? &maskOf : nullptr, m_width, m_height, output);
}

void RastrelGPU::translate(const PixelLayer& layer, const PixelTile& key, QPoint offset, MoveMasks* masks,
                           TileBuffer& output) const
{
    const auto maskOf = [masks](const PixelTile& at) { return masks->mask(at); };
    translateTile(layer, key, offset, masks ? &maskOf : nullptr, m_width, m_height, output);
}

} // namespace brevant
