#pragma once

namespace brevant {

// Registers the brush engine's services at start-up: the dab sampler and the effect values
// through which the raster engine paints brush strokes, and the vector strokes the pencil
// draws.
void registerBrushEngine();

} // namespace brevant
