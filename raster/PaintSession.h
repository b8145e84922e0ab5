#pragma once

#include "canvas/ToolbarCommand.h"
#include "model/EditorModel.h"
#include "raster/PaintLoupe.h"
#include "raster/PaintPick.h"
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
