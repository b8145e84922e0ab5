/*
 * Plugs the brush code into the raster, stroke geometry and editor services by handing each an
 * implementation of its hook. Raster strokes get their dabs and effects from one adapter object,
 * while the geometry hook takes plain functions.
 */
#include "brushes/BrushEngine.h"

#include "brushes/BrushDabSampler.h"
#include "brushes/BrushOutlineCache.h"
#include "brushes/SprayStencil.h"
#include "brushes/VectorBrush.h"
#include "brushes/VectorBrushService.h"
#include "model/EditorServices.h"
#include "raster/BrushDabs.h"
#include "vector/StrokeGeometry.h"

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
    // Static because its address is handed out below: the object has to outlive this call, and a
    // repeated call passes the same one.
    static BrushEngineDabs dabs;
    RasterServices::setBrushDabs(&dabs);
    // Drawing and hit tests go through the outline cache; SVG is written once per export.
    StrokeGeometry::setBrushGeometry({BrushOutlineCache::stencil, BrushOutlineCache::parts,
                                      [](const QJsonObject& node) { return VectorBrush::svg(node); }, SprayStencil::svg,
                                      BrushOutlineCache::contains});
    EditorServices::setVectorBrushes(&vectorBrushService());
}

} // namespace brevant
