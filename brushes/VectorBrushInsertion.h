#pragma once

#include "brushes/SprayStencil.h"
#include "model/BrushSettings.h"

#include <QList>

#include <optional>

namespace brevant {

class EditorModel;

// Adds a freehand stroke to the model's current page as one new brush node, in one undo step
// titled "Paint vector stroke", above every layer there. A read-only model or an empty stroke
// changes nothing and asks the engine nothing; an engine or stencil failure becomes the
// model's error message and adds nothing. The new node is selected, except for a spray
// stroke (with a stencil), which leaves the selection it was confined to. Main thread.
void insertBrush(EditorModel& model, const QList<BrushSample>& samples, const BrushSettings& brush,
                 const std::optional<SprayStencil>& stencil);

} // namespace brevant
