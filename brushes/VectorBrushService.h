#pragma once

#include "model/EditorServices.h"

namespace brevant {

// The brush engine's vector strokes as the pencil reaches them: the live preview from
// `VectorBrush`, insertion by `insertBrush`, and the spray clip from the engine's
// "sprayStencil". The one instance lives for the process; registerBrushEngine() registers it.
VectorBrushes& vectorBrushService();

} // namespace brevant
