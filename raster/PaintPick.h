#pragma once

#include "raster/PaintLoupe.h"

#include <QPoint>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace brevant {

class PaintLayoutSampler;
class PaintSession;

// One eyedropper pick: what to read, and the document state it was made in.
struct PaintPick {
    // The raster image pixel to read (whole numbers), or none when the raster is not read.
    std::optional<QPoint> image;
    // The page whose layout is read, or none when the layout is not read.
    std::optional<QString> page;
    // The pixel in that page's coordinates (whole numbers).
    QPoint point;
    // Reads the layout as if this node and everything stacked above it were hidden.
    std::optional<QString> below;
    qint64 revision = 0;
    // The canvas shows the document without adjustments.
    bool original = false;

    friend bool operator==(const PaintPick&, const PaintPick&) = default;

    // The block under the pick: the painting's pixels with their tiles made resident, the
    // layout behind them where the painting's centre pixel is transparent (through `sampler`,
    // none reads no layout), zeros when neither has anything. Throws a BrevantError when the
    // painting cannot be read. Main thread; the pick is copied, the session must outlive it.
    QCoro::Task<PaintLoupePixels> pixels(PaintSession& session, std::shared_ptr<PaintLayoutSampler> sampler) const;

    // The hex text of a block's centre pixel, none when it is transparent.
    static std::optional<QString> centreHex(const PaintLoupePixels& block);
};

} // namespace brevant
