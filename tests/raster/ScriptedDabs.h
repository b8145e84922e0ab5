// A brush engine for stroke tests: it hands out the dabs a test scripts, one list per
// sample, with the effect values the test sets.
#pragma once

#include "raster/BrushDabs.h"

#include <deque>
#include <memory>

namespace brevant::testing {

struct ScriptedDabs final : BrushDabs {
    struct Sampler final : DabSampler {
        std::deque<QList<BrushDab>>* script;
        QList<BrushDab> push(const BrushSample&) override
        {
            if (script->empty())
                return {};
            QList<BrushDab> next = script->front();
            script->pop_front();
            return next;
        }
    };
    std::deque<QList<BrushDab>> script;
    BrushEffects values = plainEffects;
    std::unique_ptr<DabSampler> sampler(const BrushSettings&, quint32) override
    {
        auto sampler = std::make_unique<Sampler>();
        sampler->script = &script;
        return sampler;
    }
    BrushEffects effects(const BrushSettings&) override { return values; }
};

// Registers a scripted engine for as long as it lives.
struct RegisteredDabs {
    ScriptedDabs dabs;
    RegisteredDabs() { RasterServices::setBrushDabs(&dabs); }
    ~RegisteredDabs() { RasterServices::setBrushDabs(nullptr); }
    RegisteredDabs(const RegisteredDabs&) = delete;
    RegisteredDabs& operator=(const RegisteredDabs&) = delete;
};

} // namespace brevant::testing
