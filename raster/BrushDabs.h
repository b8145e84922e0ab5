#pragma once

#include "model/EditorModel.h"
#include "model/EditorServices.h"

#include <QList>
#include <QtGlobal>
#include <array>
#include <memory>

namespace brevant {

// One stamp of a brush, in image pixels.
struct BrushDab {
    double x = 0;
    double y = 0;
    double size = 0; // diameter
    double angle = 0; // radians
    double roundness = 1; // minor ÷ major axis
    double opacity = 1;
    std::array<float, 4> color{0, 0, 0, 1}; // straight RGBA, 0 to 1
    float flipX = 1;
    float flipY = 1;
    float depth = 0; // texture depth, 0 to 1
    float seed = 0;
    int dualCount = 0;
    float dualScatter = 0;
    friend bool operator==(const BrushDab&, const BrushDab&) = default;
};

// Turns the pointer samples of one stroke into dabs.
class DabSampler {
public:
    virtual ~DabSampler() = default;
    // The dabs to stamp for one more sample, in painting order.
    virtual QList<BrushDab> push(const BrushSample& sample) = 0;
};

// The brush's effect values read by the dab kernel, five groups of four: texture, options, dual,
// dual options, misc.
using BrushEffects = std::array<float, 20>;

// What painting needs of the brush engine.
class BrushDabs {
public:
    virtual ~BrushDabs() = default;
    virtual std::unique_ptr<DabSampler> sampler(const BrushSettings& settings, quint32 seed) = 0;
    virtual BrushEffects effects(const BrushSettings& settings) = 0;
};

// The effect values of a brush with neither a texture nor a dual tip.
inline constexpr BrushEffects plainEffects{0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0};

// Evenly spaced dabs of the brush's own size, colour and shape, without dynamics: the stand-in
// while the brush engine has registered nothing.
BrushDabs& plainDabs();

namespace RasterServices {
// The brush engine's dabs, registered at start-up; plainDabs() until then. Not owned.
BrushDabs& brushDabs();
void setBrushDabs(BrushDabs* dabs);
} // namespace RasterServices

} // namespace brevant
