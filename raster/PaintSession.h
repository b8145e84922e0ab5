#pragma once

#include "canvas/ToolbarCommand.h"
#include "model/EditorModel.h"
#include "raster/PaintLoupe.h"
#include "raster/RastrelGPU.h"

#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QtGlobal>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace brevant {

class PaintSelection;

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
};

// What the raster tools need of the raster editing session of one image node. Main thread.
class PaintSession {
public:
    virtual ~PaintSession() = default;

    // The compositor of the image.
    virtual RastrelGPU& gpu() = 0;
    // The editor model, none once the document is closed.
    virtual QPointer<EditorModel> model() const = 0;
    // The model still has this session open.
    virtual bool current() const = 0;
    virtual bool readOnly() const = 0;

    virtual PaintTool tool() const = 0;
    virtual void setTool(PaintTool tool) = 0;
    // The current selection, compared by identity; none selects nothing.
    virtual std::shared_ptr<const PaintSelection> selection() const = 0;
    virtual void setSelectionValue(std::shared_ptr<const PaintSelection> selection) = 0;
    virtual const BrushSettings& brush() const = 0;
    // "#RRGGBB".
    virtual void setBrushColor(const QString& color) = 0;
    // 1 is the whole byte range.
    virtual double tolerance() const = 0;
    // Sample every visible layer rather than the active one.
    virtual bool sampleMerged() const = 0;
    // Keep the layer's alpha.
    virtual bool alphaLock() const = 0;
    // The gradient's end colour, "#RRGGBB".
    virtual QString gradientEnd() const = 0;
    // The text the raster panels show for errors and progress.
    virtual void setMessage(const QString& message) = 0;

    // Appends a step to the session's serial chain: it starts on the main thread once every
    // earlier step has finished, and a BrevantError it throws becomes the message.
    virtual void enqueue(std::function<QCoro::Task<void>()> step) = 0;
    // Makes the tiles resident in every layer that stores a copy of them (hidden layers only
    // with `includeHidden`); throws the first loading failure as a BrevantError.
    virtual QCoro::Task<void> ensure(QSet<PixelTile> keys, bool includeHidden) = 0;
    // The painting changed after a pixel or layer edit.
    virtual void changed() = 0;
    // The pixels under an eyedropper pick; throws a BrevantError when they cannot be read.
    virtual QCoro::Task<PaintLoupePixels> pickPixels(const PaintPick& pick) = 0;
};

} // namespace brevant
