#pragma once

#include <QtGlobal>
#include <array>
#include <cstdint>

namespace brevant {

enum class CompositeMode { normal = 0, clip = 1, tone = 2 };

// Everything one layer pass over one tile needs besides its four tiles.
struct CompositeLayer {
    float opacity = 1;
    int blend = 0; // 0 normal, 1 multiply, 2 screen, 3 overlay, 4 darken, 5 lighten
    float maskStrength = 0;
    CompositeMode mode = CompositeMode::normal;
    const std::uint32_t* tone = nullptr; // 256 packed entries, tone mode without a film
    // The same table's ToneLevels, or null: a tone pass at full coverage then only looks up.
    const uchar* toneLevels = nullptr;
    int filmKind = 0; // 0 none, 1 grain … 7 light leak
    float filmScale = 1;
    std::uint32_t filmSeed = 0;
    int originX = 0; // the tile's top-left pixel in the image
    int originY = 0;
    int imageWidth = 256;
    int imageHeight = 256;
};

// Which compiled form of the row functions runs: the one the processor supports best, or one
// named (a test compares them; `wide` needs a processor that has it).
enum class KernelVariant { automatic, portable, wide };

// One layer pass over one 256 × 256 tile of RGBA 8-bit premultiplied pixels: `top` over `base`
// into `out` (which is neither of them). `mask` may be null (no mask). The result is rounded to
// 8 bits, as every later pass reads it.
void compositeLayer(const uchar* base, const uchar* top, const uchar* mask, uchar* out, const CompositeLayer& layer,
                    KernelVariant variant = KernelVariant::automatic);

// What a tone pass at full coverage writes for every colour level under every alpha: entry
// (alpha × 256 + level) × 4 + channel is the byte of that channel; the pass's output depends on
// nothing else. Made by the pass itself over every level and alpha, so it holds its bytes.
using ToneLevels = std::array<uchar, 4 * 256 * 256>;
void makeToneLevels(const std::uint32_t* table, ToneLevels& levels);

// Whether this processor runs the `wide` variant.
bool wideKernelAvailable();

} // namespace brevant
