#pragma once

#include "raster/BrushDabs.h"
#include "raster/DabKernel.h"
#include "raster/PaintCatalogue.h"
#include "raster/RastrelGPU.h"

#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace brevant {

class PaintSelection;

// Brush, eraser, smudge, heal and clone strokes on the active layer of one compositor. The tiles
// a stroke touches are copied on first touch, so the whole stroke is one undo step. Owner's
// thread only.
class PaintStroke {
public:
    static inline const QString filmMessage = QStringLiteral("Select a paint layer or add one with +.");
    static inline const QString filmMessageDanish = QStringLiteral("V\u00e6lg et malelag, eller tilf\u00f8j et med +.");
    static inline const QString layerMessage = QStringLiteral("Choose a visible, unlocked image layer.");
    static constexpr double minSize = 0.1;
    static constexpr double maxSize = 4096;
    static inline const QString pickupMessage = QStringLiteral("Cannot allocate the smudge buffer.");

    explicit PaintStroke(RastrelGPU& gpu) : m_gpu(gpu) { }
    PaintStroke(const PaintStroke&) = delete;
    PaintStroke& operator=(const PaintStroke&) = delete;

    // Opens a stroke on the active layer; throws BrevantError and changes nothing when the layer
    // cannot be painted or a bitmap of the brush is invalid. A stroke still open is ended first.
    void begin(const BrushSettings& settings, bool erase, bool smudge, SmudgeMode smudgeMode, QPointF cloneOffset,
               std::shared_ptr<const PaintSelection> selection, PaintSymmetry symmetry, bool alphaLock);
    // Paints the dabs of more pointer samples. When tiles the dabs reach, or the pixels a smudge,
    // heal or clone dab picks up, have only a stored copy, nothing is drawn: their keys are
    // returned, the dabs wait, and once the caller has made those tiles resident `samples({})`
    // draws them. Throws the allocator's, the smudge buffer's or the selection's error; the dabs
    // of that call are then lost and the stroke stays open.
    QSet<PixelTile> samples(const QList<BrushSample>& samples);
    // Closes the stroke as one undo step, or restores the tiles it touched.
    void end(bool cancel);

    bool open() const { return m_open; }
    // The stroke's settings after the clamps.
    const BrushSettings& settings() const { return m_settings; }
    const BrushEffects& effects() const { return m_effects; }
    // The brush's bitmaps as last built; kept between strokes while unchanged.
    const std::shared_ptr<const DabBitmap>& tip() const { return m_tip; }
    const std::shared_ptr<const DabBitmap>& pattern() const { return m_pattern; }
    const std::shared_ptr<const DabBitmap>& dualTip() const { return m_dual; }
    // The side of the smudge buffer, 0 until a pickup first needs it; it only grows.
    int pickupSide() const { return m_pickupSide; }

    // The refusal for a film layer in the user's language.
    static QString filmRefusal();

private:
    // A mirrored dab not drawn yet; a smudge, heal or clone dab also carries its transfer vector
    // and the centre of the pixels it picks up.
    struct Waiting {
        BrushDab dab;
        QPointF delta;
        QPointF source;
    };
    using Batch = QHash<PixelTile, std::vector<PixelDab>>;
    using Masks = QHash<PixelTile, std::shared_ptr<const MaskTile>>;

    void addDab(const BrushDab& dab, double pressure, const std::optional<QPointF>& previous);
    // Appends the dab to the batch for every tile it reaches under the selection's bounds.
    void batchDab(const BrushDab& dab, Batch& batch, QList<PixelTile>& keys) const;
    // The patch a pickup copies, in image pixels, clipped to the image (empty when outside).
    QRect patchOf(const Waiting& waiting) const;
    bool sourceOnly(const PixelLayer& layer, const PixelTile& key) const;
    // Copies the patch into the smudge buffer, from the tiles before the stroke for clone.
    DabPickup pickUp(const PixelLayer& layer, const QRect& patch, QPointF delta);
    void draw(PixelLayer& layer, const QList<PixelTile>& keys, const Batch& batch, const DabPickup* pickup,
              Masks& masks);

    RastrelGPU& m_gpu;
    bool m_open = false;
    bool m_erasing = false;
    bool m_draggingInk = false;
    bool m_protectAlpha = false;
    PaintSymmetry m_symmetry = PaintSymmetry::none;
    std::shared_ptr<const PaintSelection> m_selection;
    QRectF m_selectionBounds;
    QPointF m_cloneOffset;
    std::array<float, 4> m_transport = SmudgeModes::transport(SmudgeMode::pull);
    std::optional<QPointF> m_lastDab;
    BrushSettings m_settings;
    BrushEffects m_effects = plainEffects;
    std::unique_ptr<DabSampler> m_sampler;
    std::shared_ptr<const DabBitmap> m_tip;
    std::shared_ptr<const DabBitmap> m_pattern;
    std::shared_ptr<const DabBitmap> m_dual;
    // Mirrored dabs not drawn yet, waiting for their tiles to become resident.
    std::vector<Waiting> m_waiting;
    // The smudge buffer, square RGBA of m_pickupSide pixels a side.
    std::vector<uchar> m_pickup;
    int m_pickupSide = 0;
};

} // namespace brevant
