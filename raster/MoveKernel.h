#pragma once

#include "raster/CompositeKernel.h"
#include "raster/RastrelGPU.h"

#include <QHash>
#include <QMutex>
#include <QtGlobal>
#include <array>
#include <memory>

namespace brevant {

struct MaskTile;

// What is known of a whole mask: all 0, all 255, or either (each run of it is then looked at).
enum class MoveCoverage : uchar { none, whole, partial };

// What one destination tile of a move is made of. Tiles are 256 × 256 RGBA 8-bit premultiplied,
// masks 256 × 256 coverage bytes; a null tile reads as transparent and a null mask as
// unselected.
struct MoveTile {
    const uchar* old = nullptr; // the layer's tile at the destination
    const uchar* oldMask = nullptr;
    // The 2 × 2 block of tiles the moved pixels come from: top left, top right, bottom left,
    // bottom right.
    std::array<const uchar*, 4> source{};
    std::array<const uchar*, 4> sourceMask{};
    // Hints for the masks above, which must hold when given; `partial` promises nothing.
    MoveCoverage oldCoverage = MoveCoverage::partial;
    std::array<MoveCoverage, 4> sourceCoverage{MoveCoverage::partial, MoveCoverage::partial, MoveCoverage::partial,
                                               MoveCoverage::partial};
    // With a selection the pixels move with their coverage and the rest stays; without one
    // every pixel moves and nothing stays.
    bool masked = false;
    // The image pixel whose content lands on the tile's top-left pixel; the block's top-left
    // tile is the one holding it.
    int originX = 0;
    int originY = 0;
    // Pixels whose source lies outside the image move nothing.
    int imageWidth = 256;
    int imageHeight = 256;
};

// Writes every byte of the moved tile into `out` (none of the inputs), so `out` may start as
// anything. Every value is an integer: coverage products are rounded to the nearest byte, then
// the moved pixel is laid over what stays.
void moveTile(const MoveTile& tile, uchar* out, KernelVariant variant = KernelVariant::automatic);

// The masks of one selection for as long as its move is previewed: a large preview reads more
// of them every frame than the selection's own cache keeps. Holds at most `limit` (64 MiB);
// beyond that the selection's cache serves. Safe from several threads at once.
class MoveMasks {
public:
    static constexpr int limit = 1024;

    explicit MoveMasks(std::shared_ptr<const PaintSelection> selection) : m_selection(std::move(selection)) { }
    const std::shared_ptr<const PaintSelection>& selection() const { return m_selection; }
    struct Mask {
        std::shared_ptr<const MaskTile> tile;
        MoveCoverage coverage = MoveCoverage::partial;
    };
    // The mask of a tile with its coverage. Throws the selection's BrevantError when the mask
    // cannot be made.
    Mask mask(const PixelTile& key);

private:
    std::shared_ptr<const PaintSelection> m_selection;
    QMutex m_mutex;
    QHash<PixelTile, Mask> m_masks;
};

// An offset cut to whole pixels toward zero, held within ±2^18 pixels (twice the largest image
// side, so nothing of any image lands farther); 0 for a value that is not finite.
int wholeMovePixels(double value);

} // namespace brevant
