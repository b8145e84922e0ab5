#pragma once

#include <cmath>

namespace brevant::dabhash {

// sin in float by our own range reduction and polynomial, so that scatter and noise give the
// same values whatever the C library or the processor (build without fused multiply-add).
inline float sine(float x)
{
    constexpr float inverseTurn = 0.159154943f;
    constexpr float turnHigh = 6.28125f; // 2π split so that k × turnHigh loses little
    constexpr float turnLow = 0.00193530717f;
    constexpr float pi = 3.14159265f;
    constexpr float halfPi = 1.57079633f;
    const float k = std::floor(x * inverseTurn + 0.5f);
    float r = (x - k * turnHigh) - k * turnLow;
    if (r > halfPi)
        r = pi - r;
    else if (r < -halfPi)
        r = -pi - r;
    const float r2 = r * r;
    const float poly =
        1.f + r2 * (-1.f / 6 + r2 * (1.f / 120 + r2 * (-1.f / 5040 + r2 * (1.f / 362880 + r2 * (-1.f / 39916800)))));
    return r * poly;
}

inline float fract(float v) { return v - std::floor(v); }

// The dab functions' pseudo-random value of a point, 0 to 1.
inline float hash(float x, float y) { return fract(sine(x * 12.9898f + y * 78.233f) * 43758.5453f); }

} // namespace brevant::dabhash
