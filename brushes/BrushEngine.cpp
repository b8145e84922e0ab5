#include "brushes/BrushEngine.h"

#include "brushes/BrushDabSampler.h"
#include "raster/BrushDabs.h"

namespace brevant {

namespace {

class BrushEngineDabs final : public BrushDabs {
public:
    std::unique_ptr<DabSampler> sampler(const BrushSettings& settings, quint32 seed) override
    {
        return std::make_unique<BrushDabSampler>(settings, seed);
    }
    BrushEffects effects(const BrushSettings& settings) override { return settings.fx(); }
};

} // namespace

void registerBrushEngine()
{
    static BrushEngineDabs dabs;
    RasterServices::setBrushDabs(&dabs);
}

} // namespace brevant
