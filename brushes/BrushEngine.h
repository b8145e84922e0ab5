#pragma once

namespace brevant {

// Registers the brush engine's services at start-up: the dab sampler and the effect values
// through which the raster engine paints brush strokes.
void registerBrushEngine();

} // namespace brevant
