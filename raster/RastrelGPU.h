#pragma once

#include "model/EditorModel.h"
#include "raster/CompositeKernel.h"
#include "raster/FilmEffect.h"
#include "raster/PaintLoupe.h"
#include "raster/PixelCurve.h"
#include "raster/TileBuffer.h"

#include <QHash>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QSet>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QCoro/QCoroTask>

class QPainter;
class QPainterPath;
class QTransform;

namespace brevant {

class MoveMasks;
class PaintSelection;
struct PixelArchive;
enum class PaintAction;

// The key of one tile: column and row; tile (x, y) covers pixels x·256 … x·256 + 255 across
// and y·256 … y·256 + 255 down.
struct PixelTile {
    int x = 0;
    int y = 0;
    friend bool operator==(const PixelTile&, const PixelTile&) = default;
};

inline size_t qHash(const PixelTile& key, size_t seed = 0) noexcept { return qHashMulti(seed, key.x, key.y); }

// The decoded pixels of one stored tile: 65,536 words, one per pixel, rows from the top, each
// holding the pixel's R, G, B, A bytes as they lie in memory, exactly a tile buffer's bytes.
using TilePixels = std::vector<std::uint32_t>;

// One layer of a raster image, a value: copying it shares its tile buffers.
struct PixelLayer {
    std::optional<FilmEffect> film; // on film layers
    std::optional<float> filmScale;
    std::optional<int> filmSeed;
    std::optional<pixelcurve::Curves> curves;
    QString id;
    QString name;
    bool visible = true;
    float opacity = 1;
    QString role = QStringLiteral("paint");
    float shadows = 0;
    float highlights = 1;
    float midpoint = 0;
    QString blend = QStringLiteral("normal");
    bool locked = false;
    // The resident pixels, and the stored copy of each tile whose stored copy is current. A tile
    // may have a buffer, a source or both; eviction releases only buffers that have a source.
    QHash<PixelTile, TileRef> tiles;
    QHash<PixelTile, QString> sources;
};

// The tile compositor of one layered raster image, in plain memory. It takes no lock: its owner
// serialises every call, and every call has finished its work when it returns.
class RastrelGPU {
public:
    static inline const QString sizeMessage = QStringLiteral("Rastrel supports images up to 131,072 pixels per side.");
    static inline const QString budgetMessage = QStringLiteral(
        "Rastrel\u2019s image memory budget is full. Try adding the layer again after your changes sync.");
    static inline const QString allocationMessage = QStringLiteral("Unable to allocate an image tile.");
    static inline const QString exportMessage =
        QStringLiteral("This export exceeds the current 64 megapixel compositing budget.");
    static inline const QString previewMessage = QStringLiteral("Cannot prepare the image preview.");

    static constexpr int maxSide = 131072;
    static constexpr qint64 tileBytes = TileBuffer::byteCount;
    // Allocation is refused once the counter passes this (512 MiB less one byte).
    static constexpr qint64 budgetLimit = 0x1FFFFFFF;
    static constexpr int historyLimit = 128;
    static constexpr int historyWeightLimit = 512;
    static constexpr qint64 imagePixelLimit = 67108864;
    static constexpr int layerLimit = 256;
    static constexpr int previewSide = 2048;
    // A move preview covering more tiles than this shows nothing.
    static constexpr int movePreviewLimit = 768;
    static inline const QString sampleMessage = QStringLiteral("Unable to sample the image.");
    static inline const QString offsetMessage = QStringLiteral("The move offset is not a finite number.");

    // A selection move being previewed: the layer, the selection whose pixels move (none: the
    // whole layer), the move in whole pixels and the tiles whose composite shows it.
    struct Move {
        QString layer;
        std::shared_ptr<const PaintSelection> mask;
        QPoint offset;
        QSet<PixelTile> keys;
    };

    // One history step. A layer-list step holds `layers`; a tile step restores, for each key,
    // the buffer in `before`, the stored copy in `sources` (a tile that was only a source), or
    // nothing (`absent`).
    struct Undo {
        QString layer;
        QHash<PixelTile, TileRef> before;
        QSet<PixelTile> absent;
        std::optional<QList<PixelLayer>> layers;
        QString active;
        std::function<void(bool redo)> selectionChange;
        QHash<PixelTile, QString> sources;
    };

    // Renders the moved pixels of `layer` at `key` into `out` while a move is previewed, in place
    // of `translate`. Called from several threads at once, for different keys.
    using MoveHook = std::function<void(const PixelLayer& layer, const PixelTile& key, TileBuffer& out)>;

    // Halved copies of one composite (128 down to 8 pixels) for drawing far out.
    struct DisplayLevels {
        static constexpr int count = 5;
        std::array<QImage, count> images;
    };

    // Throws BrevantError when a side is outside 1 to 131,072.
    RastrelGPU(int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }

    // The one allocator of new tiles for layers, composites and clip buffers, under the budget.
    TileRef texture(TileBuffer::Fill fill = TileBuffer::Fill::zeros);
    // Appends an empty paint layer on top, makes it active and returns its id.
    QString addLayer(const QString& name);
    // Removes a layer as one undoable step; the last layer stays.
    void removeLayer(const QString& id);

    // Read-back. Images are RGBA 8-bit premultiplied, the tiles' own bytes, rows running down.
    // compositeTile and flattened composite every dirty key first; each throws the allocator's
    // BrevantError when the composites cannot be made.
    std::optional<QImage> compositeTile(const PixelTile& key);
    QImage flattened();
    // The tiles placed in one image of the compositor's size; throws beyond 64 megapixels.
    QImage image(const QHash<PixelTile, TileRef>& tiles) const;
    static QImage tileImage(const TileBuffer& buffer);

    // Image import (raster/RastrelImport.cpp). Writes the image, its top-left corner at (x, y),
    // into fresh resident tiles of layer index `layer` (refused silently when out of range):
    // each tile it touches holds only the image afterwards and is dirty; recorded sources stay,
    // and no undo step is recorded. Throws "Cannot decode image tile." or the allocator's
    // BrevantError; tiles written before a failure stay written.
    void importImage(const QImage& image, int layer, int x, int y);
    // What importImage does for a whole tile image at the tile's corner, for a buffer already
    // filled on a worker: it becomes the resident tile at `key` of layer index `layer` (refused
    // silently out of range), counted under the budget. Throws the budget's BrevantError.
    void importTile(int layer, const PixelTile& key, TileRef tile);

    // Adds a film layer on top as one undoable step; refused silently during a move or a stroke
    // and at 256 layers.
    void addFilm(FilmEffect effect);

    // Three-way merge (raster/TileMerge.cpp) of a collaborator's painting `remote` into the
    // local one, both descended from `base`; both archives validated by the caller. `pixels`
    // holds the decoded words of every stored tile the merge has to compare, by source text.
    // Layer lists and settings must agree on all three sides; a tile only the collaborator
    // changed is taken by reference, one both changed is merged word by word. A successful
    // merge that changes anything empties the undo history. Throws overlapMessage when the
    // sides disagree or a move or stroke is in progress, missingTileMessage, or the
    // allocator's BrevantError; then nothing has changed.
    static inline const QString overlapMessage =
        QStringLiteral("Image edits overlap. Export your draft before closing.");
    static inline const QString missingTileMessage = QStringLiteral("Missing tile for comparison.");
    static constexpr qsizetype tileWords = qsizetype(TileBuffer::side) * TileBuffer::side;
    void mergeTiles(const PixelArchive& base, const PixelArchive& remote,
                    const QHash<QString, std::shared_ptr<const TilePixels>>& pixels);

    // The low-resolution picture shown where no composite exists yet.
    void setPreview(const QImage& image);
    // Draws the viewport into `target`: the dirty tiles in view composited first (the others
    // stay dirty until shown or read back), then the preview and every composite in view, each
    // replacing what is under it. Nothing while flattening, for an empty viewport or target, or
    // when the composites cannot be made; true when it drew.
    bool present(QPainter& painter, const QRect& target);
    // The screen area of the tiles recomposited since the last frame, and of those now dirty.
    QRegion presentedRegion() const;
    void setMoveHook(MoveHook hook) { m_moveHook = std::move(hook); }
    const DisplayLevels* displayLevels(const PixelTile& key) const;

    // Moving pixels. `previewMove` shows the active layer's pixels under `selection` (all of
    // them without one) moved by `offset`, rounded to whole pixels, without changing any tile;
    // a zero offset clears the preview. Never fails.
    void previewMove(std::shared_ptr<const PaintSelection> selection, QPointF offset);
    // Writes the move into layer `index` as one undoable step: every key gets a new buffer.
    // An index outside the layer list is refused silently. Throws the allocator's or the
    // selection's BrevantError, and then nothing has changed.
    void commitMove(int index, const QSet<PixelTile>& keys, QPointF offset, std::shared_ptr<const PaintSelection> mask);
    // The moved pixels of `layer` at destination `key` into `output`: the pixels left outside
    // `mask` under those that land here, or only the latter without a mask. The offset is cut
    // to whole pixels toward zero. Safe from several threads at once.
    void translate(const PixelLayer& layer, const PixelTile& key, QPointF offset, const PaintSelection* mask,
                   TileBuffer& output) const;
    // The composited 9 × 9 pixels around an image point, the dirty tiles under it composited
    // first.
    // Throws BrevantError with sampleMessage for a point that is not finite.
    QCoro::Task<PaintLoupePixels> loupePixels(QPointF point);

    // History and tile bookkeeping.
    void checkpoint();
    void recordSelectionChange(std::function<void(bool redo)> change);
    void recordTileStep();
    void undo(bool redo);
    void invalidate();
    QSet<PixelTile> keys(const QRectF& rect) const;
    QSet<PixelTile> allKeys() const;
    void drop(const PixelTile& key);
    void recount();

    QList<PixelLayer>& layers() { return m_layers; }
    const QList<PixelLayer>& layers() const { return m_layers; }
    PixelLayer* layer(const QString& id);
    const QString& activeID() const { return m_activeID; }
    void setActiveID(const QString& id) { m_activeID = id; }
    bool needsDraw() const { return m_needsDraw; }
    void setNeedsDraw(bool needs) { m_needsDraw = needs; }
    const QRectF& viewport() const { return m_viewport; }
    void setViewport(const QRectF& viewport) { m_viewport = viewport; }
    const std::optional<Move>& movement() const { return m_movement; }
    void setMovement(std::optional<Move> movement) { m_movement = std::move(movement); }
    bool flattening() const { return m_flattening; }
    void setFlattening(bool flattening) { m_flattening = flattening; }
    const QImage& preview() const { return m_preview; }
    // A key still in `dirty()` holds its previous composite: compositeTile or flattened makes
    // them current.
    QHash<PixelTile, TileRef>& composites() { return m_composites; }
    QSet<PixelTile>& dirty() { return m_dirty; }
    const BrushSettings& settings() const { return m_settings; }

    // The open stroke: the buffers its tiles held before it first touched them, and the tiles
    // it created.
    bool painting() const { return m_painting; }
    void setPainting(bool painting) { m_painting = painting; }
    QHash<PixelTile, TileRef>& before() { return m_before; }
    QSet<PixelTile>& created() { return m_created; }

    const QList<Undo>& history() const { return m_history; }
    const QList<Undo>& future() const { return m_future; }
    qint64 residentBytes() const { return m_residentBytes; }

    // Pixel actions (PixelActions.cpp).
    static inline const QString activeLayerMessage = QStringLiteral("Choose a visible image layer.");
    static inline const QString paintLayerMessage = QStringLiteral("Select a paint layer to edit pixels.");
    static inline const QString lockedLayerMessage =
        QStringLiteral("Unlock the layer or copy the selection to a new layer.");
    static inline const QString layersFullMessage = QStringLiteral("The image already has 256 layers.");
    static inline const QString outsideMessage = QStringLiteral("Keep part of the selection inside the image.");
    static inline const QString warpSizeMessage = QStringLiteral("Select a region under 8 megapixels.");
    static inline const QString warpReadMessage = QStringLiteral("Cannot read the selected pixels.");
    static inline const QString warpMessage = QStringLiteral("Cannot warp this selection.");
    static inline const QString tileEditMessage = QStringLiteral("Unable to edit this image tile.");
    static constexpr qint64 warpPixelLimit = 8388608;
    static constexpr int warpSideLimit = 16384;
    // Changes the active layer inside `region` (odd-even, image pixels, y down) as one undoable
    // step and returns the region afterwards: moved or mirrored and clipped to the image for
    // move and flips, `region` itself otherwise. Gradient runs from `from` to `to`; move goes
    // by `to` − `from` rounded; the warps read their amount from `to.x`. An empty region, or a
    // point or amount the action uses that is not finite, changes nothing. Throws BrevantError
    // with the messages above or the allocator's, and then nothing has changed.
    QPainterPath apply(PaintAction action, const QPainterPath& region, QPointF from, QPointF to, const QString& color,
                       const QString& endColor, double alpha, bool lockAlpha);
    // `path` under `transform`, intersected with the image, odd-even.
    QPainterPath transformed(const QPainterPath& path, const QTransform& transform) const;
    // Flips and move change where pixels are, not only what they are.
    static bool transforms(PaintAction action);
    // Where the action puts the pixels of a region with bounds `bounds`: a mirror about the
    // middle of the bounds, its doubled centre rounded to whole pixels, for the flips; the
    // rounded offset for move; no change for the rest.
    static QTransform actionTransform(PaintAction action, const QRectF& bounds, QPointF from, QPointF to);
    // The points and amount the action reads are finite.
    static bool finiteInputs(PaintAction action, QPointF from, QPointF to);

private:
    struct WorkerTiles;
    // Composites the dirty keys, or only those meeting `area` (image pixels), the rest left dirty.
    void composite(const QRectF* area = nullptr);
    // `levels` holds each tone layer's lookup levels, or null where the pass computes.
    void compositeKey(const PixelTile& key, TileBuffer& out, WorkerTiles& tiles,
                      const std::vector<std::array<std::uint32_t, 256>>& tables,
                      const std::vector<std::shared_ptr<const ToneLevels>>& levels) const;
    QRectF onScreen(const PixelTile& key) const;
    void trimByWeight();
    // `count` new tiles, as many calls of `texture()` would make them (the same budget check and
    // failures), zero-filled on the workers; on failure nothing is counted.
    std::vector<TileRef> textures(qsizetype count);
    // Takes the move preview away: its tiles are recomposited without it.
    void clearMove();
    // `translate` with the masks the preview holds.
    void translate(const PixelLayer& layer, const PixelTile& key, QPoint offset, MoveMasks* masks,
                   TileBuffer& output) const;

    int m_width;
    int m_height;
    QList<PixelLayer> m_layers;
    QString m_activeID;
    bool m_needsDraw = true;
    QRectF m_viewport;
    std::optional<Move> m_movement;
    QImage m_preview;
    bool m_flattening = false;
    QHash<PixelTile, TileRef> m_composites;
    QSet<PixelTile> m_dirty;
    BrushSettings m_settings = BrushSettings::studioInk();
    QHash<PixelTile, TileRef> m_before;
    QSet<PixelTile> m_created;
    bool m_painting = false;
    QList<Undo> m_history;
    QList<Undo> m_future;
    qint64 m_residentBytes = 0;

    // Compositing: two clip buffers, a scratch tile and a moved-pixels tile per worker.
    QList<TileRef> m_clipBuffers;
    std::vector<TileRef> m_scratch;
    std::vector<TileRef> m_translated;
    MoveHook m_moveHook;
    // The masks of the previewed selection, kept while its move is previewed.
    std::shared_ptr<MoveMasks> m_moveMasks;
    QHash<PixelTile, std::shared_ptr<const DisplayLevels>> m_levels;
    QSet<PixelTile> m_recomposited;
    // The last frame's target and scale, which decide the display levels a pass makes.
    QRect m_lastTarget;
    double m_lastScale = 1;
};

namespace pixelcurve {
inline std::array<std::uint32_t, 256> table(const PixelLayer& layer)
{
    return table(layer.curves ? &*layer.curves : nullptr, layer.shadows, layer.highlights, layer.midpoint);
}
} // namespace pixelcurve

} // namespace brevant
