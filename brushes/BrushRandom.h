#pragma once

#include <QtGlobal>

namespace brevant {

// The brushes' 32-bit linear congruential generator. Strokes and media store only a seed and
// repaint from it, so its sequence is part of how every stored stroke looks: never change it.
struct BrushRandom {
    quint32 state = 0;

    // The next draw in [0, 1).
    double next()
    {
        state = state * 1664525u + 1013904223u;
        return state / 4294967296.0;
    }

    // Advances by `count` draws whose values are not needed.
    void skip(int count)
    {
        for (int i = 0; i < count; ++i)
            state = state * 1664525u + 1013904223u;
    }
};

} // namespace brevant
