#pragma once

#include "raster/PaintCatalogue.h"
#include "raster/PaintFlood.h"
#include "raster/RastrelGPU.h"

#include <QHash>
#include <QMutex>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace brevant {

class PaintSession;

// An even-odd region of polygons on a grid of 1/256 pixel, for selection booleans by an integer
// sweep (raster regions are pixel polygons, where exact curve booleans would pay per crossing).
// Curves are flattened to 0.05 pixel on the way in. A value: copies share the polygons.
class PaintRegion {
public:
    // Grid steps per pixel.
    static constexpr int scale = 256;
    // Coordinates are clipped to ±2^21 pixels (16 times the largest image side) before they go
    // onto the grid, so that every sum the sweep forms stays within 64 bits.
    static constexpr double reach = 2097152;

    PaintRegion();
    // The region the path fills under the odd-even rule, whatever rule the path carries.
    // Points with a non-finite coordinate are left out.
    static PaintRegion fromPath(const QPainterPath& path);
    static PaintRegion fromRect(const QRectF& rect);

    bool isEmpty() const;
    // The outline as closed polygons, odd-even rule.
    QPainterPath path() const;
    // The area in square pixels.
    double area() const;

    PaintRegion united(const PaintRegion& other) const;
    PaintRegion subtracted(const PaintRegion& other) const;
    PaintRegion intersected(const PaintRegion& other) const;
    // How a new region meets a current one: `replace` gives `next`.
    PaintRegion combined(const PaintRegion& next, PaintCombine mode) const;

    struct Polygons;

private:
    explicit PaintRegion(std::shared_ptr<const Polygons> polygons) : m_polygons(std::move(polygons)) { }
    std::shared_ptr<const Polygons> m_polygons;
};

// The selection coverage of one tile: row r, column c is the coverage of image pixel
// (x·256 + c, y·256 + r), 255 inside, 0 outside, antialiased along the edge.
struct MaskTile {
    static constexpr int side = 256;
    std::array<uchar, side * side> bytes;

    uchar at(int column, int row) const { return bytes[std::size_t(row) * side + std::size_t(column)]; }
};

// A raster selection: a region of the image in pixels, origin top-left, y down, odd-even fill.
// Immutable and shared; every change of a selection makes a new object, so holders tell a change
// by identity and cached masks never go stale.
class PaintSelection {
public:
    static inline const QString prepareMessage = QStringLiteral("Unable to prepare the selection.");
    // Masks kept at most (16 MiB); a full cache is emptied before the next is stored.
    static constexpr int cacheLimit = 256;

    // The path is kept with the odd-even rule.
    explicit PaintSelection(QPainterPath path);
    // A selection made from a region keeps it for later booleans.
    explicit PaintSelection(const PaintRegion& region);
    // A selection of whole pixels given by their runs, in any order (a found region): its masks
    // come straight from the runs, and its path, their outline, is traced when first asked for.
    explicit PaintSelection(const std::vector<PaintFlood::Span>& spans);
    PaintSelection(const PaintSelection&) = delete;
    PaintSelection& operator=(const PaintSelection&) = delete;

    // Safe from several threads at once.
    const QPainterPath& path() const;
    // The path as a region, made once on first use.
    const PaintRegion& region() const;

    // The mask of one tile, from the cache or drawn now. Safe from several threads at once:
    // strokes build the masks of a batch's tiles in parallel. Throws BrevantError with
    // prepareMessage when the mask cannot be made.
    std::shared_ptr<const MaskTile> mask(const PixelTile& key) const;
    // Masks held now.
    int cachedMasks() const;

    // A path of axis-aligned edges on whole pixels (rectangles, flood regions) covers each pixel
    // wholly or not at all, exactly what an antialiased fill gives it; its masks and its clip to
    // the image come from its edge crossings, which stays quick for outlines of many thousands
    // of loops. The crossings of each row:
    struct Rows {
        int top = 0;
        std::vector<qint64> offsets; // per row from `top`, into `crossings`; one more at the end
        std::vector<int> crossings; // sorted x of the vertical edges crossing each row
    };
    // None for a path with a curve, a slanted edge or a corner off whole pixels.
    static std::optional<Rows> pixelRows(const QPainterPath& path);

private:
    // The path's subpaths with their bounds, kept apart when there are many: a tile draws only
    // those that reach it, which leaves the odd-even coverage inside the tile as it is.
    struct Piece {
        QRectF bounds;
        QPainterPath path;
    };
    const std::vector<Piece>& pieces() const;
    // The vertical edges of a path on whole pixels, grouped by the row of tiles they cross, so
    // that a tile's mask reads only the edges beside its own rows; none for any other path.
    struct Edges;
    const Edges* edges() const;
    // The rows of a selection made from runs: each row's runs left to right, apart.
    struct Runs;

    friend void setSelection(PaintSession&, std::shared_ptr<const PaintSelection>, PaintCombine);

    std::shared_ptr<const Runs> m_runs;
    mutable std::once_flag m_pathOnce;
    mutable QPainterPath m_path;
    mutable std::once_flag m_piecesOnce;
    mutable std::vector<Piece> m_pieces;
    mutable std::once_flag m_edgesOnce;
    mutable std::shared_ptr<const Edges> m_edges;
    mutable std::once_flag m_regionOnce;
    mutable PaintRegion m_region;
    mutable QMutex m_mutex;
    mutable QHash<PixelTile, std::shared_ptr<const MaskTile>> m_masks;
};

// Sets or combines the session's selection: none clears it; a path is clipped to the image
// rectangle and combined with the current selection by `mode` (without one, the clipped path
// whatever the mode). An empty result clears the selection; any other is a new object.
void setSelection(PaintSession& session, std::optional<QPainterPath> path, PaintCombine mode);
// The same with a found region made a selection of its runs, as the path of its outline would
// do it; replacing, the object itself is kept when it lies on the image. None is an empty path.
void setSelection(PaintSession& session, std::shared_ptr<const PaintSelection> found, PaintCombine mode);
// Selects the image rectangle minus the selection (all of it without one); an empty result
// clears the selection.
void invertSelection(PaintSession& session);

} // namespace brevant
