#pragma once

#include <cstdint>

// Packed premultiplied pixel arithmetic (0xAARRGGBB). Two channels are worked in the
// 16-bit lanes of one 32-bit word, which compilers vectorise well.
namespace brevant::pixel {

inline uint32_t alphaOf(uint32_t p) { return p >> 24; }

// x · a / 255 per channel, rounded.
inline uint32_t byteMul(uint32_t x, uint32_t a)
{
    uint32_t t = (x & 0xff00ffu) * a;
    t = (t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8;
    t &= 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a;
    x = x + ((x >> 8) & 0xff00ffu) + 0x800080u;
    x &= 0xff00ff00u;
    return x | t;
}

// (x · a + y · b) / 255 per channel with a + b = 255, rounded.
inline uint32_t interpolate255(uint32_t x, uint32_t a, uint32_t y, uint32_t b)
{
    uint32_t t = (x & 0xff00ffu) * a + (y & 0xff00ffu) * b;
    t = (t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8;
    t &= 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a + ((y >> 8) & 0xff00ffu) * b;
    x = x + ((x >> 8) & 0xff00ffu) + 0x800080u;
    x &= 0xff00ff00u;
    return x | t;
}

// (x · a + y · b) / 256 per channel with a + b = 256.
inline uint32_t interpolate256(uint32_t x, uint32_t a, uint32_t y, uint32_t b)
{
    uint32_t t = (x & 0xff00ffu) * a + (y & 0xff00ffu) * b;
    t >>= 8;
    t &= 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a + ((y >> 8) & 0xff00ffu) * b;
    x &= 0xff00ff00u;
    return x | t;
}

// Bilinear mix of four pixels with weights in 1/256.
inline uint32_t interpolate4(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, uint32_t wx, uint32_t wy)
{
    const uint32_t top = interpolate256(p00, 256 - wx, p10, wx);
    const uint32_t bottom = interpolate256(p01, 256 - wx, p11, wx);
    return interpolate256(top, 256 - wy, bottom, wy);
}

inline uint32_t over(uint32_t src, uint32_t dst) { return src + byteMul(dst, 255 - alphaOf(src)); }

} // namespace brevant::pixel
