#pragma once

#include "render/Compositor.h"

#include <QColor>
#include <QPoint>
#include <QRect>

#include <array>
#include <vector>

namespace brevant {

// One channel of floats in 0...1 over a rectangle of the plane (y down); what the
// shadow, satin and mask steps work on, since each of them needs a single channel and
// a four-channel pass would do four times the work.
struct Plane {
    QRect rect;
    std::vector<float> values; // row-major, rect.width() per row

    bool isEmpty() const { return rect.isEmpty(); }
    float at(int x, int y) const
    {
        if (!rect.contains(x, y))
            return 0.f;
        return values[size_t(y - rect.top()) * size_t(rect.width()) + size_t(x - rect.left())];
    }
    float* row(int y) { return values.data() + size_t(y - rect.top()) * size_t(rect.width()); }
    const float* row(int y) const { return values.data() + size_t(y - rect.top()) * size_t(rect.width()); }
};

// The image's alpha, times `scale`.
Plane alphaPlane(const RenderImage& image, float scale = 1.f);
// The green channel of an opaque grey image (the channel masks are read by).
Plane greenPlane(const QImage& image, QPoint origin = {});
// An opaque grey image of the plane's values.
RenderImage greyImage(const Plane& plane);
// `color` with the plane as coverage (premultiplied).
RenderImage tintedImage(const Plane& plane, const QColor& color);

// Above this sigma (pixels) blurs are three box passes, whose cost does not grow with
// the width.
inline constexpr double kWideBlur = 48;
// From this sigma up to kWideBlur blurs run on the plane reduced by a power of two that
// leaves at least kCoarseSigma of it, and are drawn back up: their cost follows the size
// of what they make, not that times the sigma. Below it the kernel is exact.
inline constexpr double kCoarseBlur = 8;
inline constexpr double kCoarseSigma = 4;

// Gaussian blur of standard deviation sigma. Zero outside the plane, the result grown
// by the kernel's reach; with clampEdges the edge values continue outwards instead and
// the result keeps the plane's rectangle.
Plane blurPlane(const Plane& plane, double sigma, bool clampEdges);
// The four-channel blur for sigmas from kCoarseBlur up, each channel blurred as
// blurPlane does (premultiplied, zero outside, grown by the reach and limited to bounds
// when bounds is not null).
RenderImage wideGaussianBlur(const RenderImage& image, double sigma, const QRect& bounds = {});

// Maximum (grow) or minimum (shrink) over a square window of side `window` (odd),
// edges continued outwards; the rectangle is kept.
Plane rectangleMorphology(const Plane& plane, int window, bool maximum);
// The plane moved by a real offset, bilinear; zero outside. Integral offsets only move
// the rectangle.
Plane shiftedPlane(const Plane& plane, double dx, double dy);

// A 3 × 3 matrix on linear-light unpremultiplied colour (sRGB primaries), alpha kept.
using LinearMatrix = std::array<std::array<float, 3>, 3>;
RenderImage linearColorMatrix(const RenderImage& image, const LinearMatrix& matrix);
// Colour scaled by a factor per pixel, alpha kept: factor(x, y) for plane positions.
RenderImage scaledColor(const RenderImage& image, const Plane& factor);
// Squares of side `cell` from the origin, each the colour at its centre; the result
// covers `bounds`.
RenderImage pixellate(const RenderImage& image, double cell, const QRect& bounds);

// sRGB transfer functions on 0...1.
float srgbToLinear(float v);
float linearToSrgb(float v);

} // namespace brevant
