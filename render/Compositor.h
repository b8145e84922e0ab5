#pragma once

#include "render/Drawing.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QTransform>

#include <array>
#include <cstdint>

namespace brevant {

// An image on the page plane: premultiplied 8-bit pixels (QImage ARGB32 premultiplied,
// so QPainter draws into them directly) placed at an integer origin. The plane's y axis
// points down. Outside its extent an image is transparent; an empty image is
// transparent everywhere. Copies share pixels (QImage is implicitly shared).
class RenderImage {
public:
    RenderImage() = default;
    // Converts pixels to premultiplied ARGB32 when needed.
    RenderImage(const QImage& pixels, QPoint origin = {});

    bool isEmpty() const { return m_pixels.isNull() || m_pixels.width() <= 0 || m_pixels.height() <= 0; }
    QRect extent() const { return isEmpty() ? QRect() : QRect(m_origin, m_pixels.size()); }
    QPoint origin() const { return m_origin; }
    const QImage& pixels() const { return m_pixels; }
    QImage& pixels() { return m_pixels; }

    // The image moved by an integral offset (shares pixels).
    RenderImage moved(QPoint delta) const;
    // Premultiplied pixel at a plane position (0 outside).
    uint32_t pixelAt(int x, int y) const;
    // The pixels of `rect` (transparent outside the extent) as a QImage of rect's size.
    QImage toImage(const QRect& rect) const;

    // A transparent image over rect, to be written by the caller.
    static RenderImage blank(const QRect& rect);

private:
    QImage m_pixels;
    QPoint m_origin;
};

enum class Sampling {
    bilinear,
    // Box-filtered halving down to the target scale, then bicubic (Catmull-Rom).
    high,
};

// The rectangle of pixels whose centres lie inside r.
QRect pixelCover(const QRectF& r);

// Generators.
RenderImage solidImage(const QColor& color, const QRect& rect);
// An antialiased rounded rectangle of `color` in extent with a corner radius.
RenderImage roundedRectImage(const QRectF& extent, double radius, const QColor& color);

RenderImage crop(const RenderImage& image, const QRect& rect);

// The image under an affine transform of the plane, computed only inside bounds.
// Integral translations move the image without resampling.
RenderImage transformed(const RenderImage& image, const QTransform& transform, const QRect& bounds,
                        Sampling sampling = Sampling::bilinear);

// An image under an affine transform of the plane, read one row at a time; what
// transformed() and the page composition use. Integral translations read the source
// rows themselves.
class Sampler {
public:
    Sampler(const RenderImage& image, const QTransform& transform, Sampling sampling = Sampling::bilinear);
    // The plane pixels that may be non-zero (empty when nothing is drawn).
    QRect bounds() const { return m_bounds; }
    bool isIntegral() const { return m_integral; }
    // Pixels x0 ... x0 + n − 1 of plane row y: scratch (n pixels, filled) or the
    // source's own memory.
    const uint32_t* row(int y, int x0, int n, uint32_t* scratch) const;

private:
    QImage m_src;
    QTransform m_inverse;
    QRect m_bounds;
    QPoint m_shift;
    Sampling m_sampling;
    bool m_integral = false;
};

// Composes top over bottom with a blend mode; the result covers the union of both
// extents inside bounds. Formulas are those of the W3C compositing model on
// premultiplied colour (separable and non-separable modes), computed in linear light.
RenderImage blend(const RenderImage& top, const RenderImage& bottom, BlendMode mode, const QRect& bounds);
inline RenderImage sourceOver(const RenderImage& top, const RenderImage& bottom, const QRect& bounds)
{
    return blend(top, bottom, BlendMode::normal, bounds);
}

// Interpolates between background (mask 0) and image (mask 1), in linear light. The mask value is the
// mask's green channel (premultiplied) for blendWithMask, so a white-on-clear or
// white-on-black mask keeps where white; its alpha for blendWithAlphaMask.
RenderImage blendWithMask(const RenderImage& image, const RenderImage& background, const RenderImage& mask,
                          const QRect& bounds);
RenderImage blendWithAlphaMask(const RenderImage& image, const RenderImage& background, const RenderImage& mask,
                               const QRect& bounds);

// Colour matrix on unpremultiplied colour: out = M · (r, g, b, a) + bias, clamped to
// 0...1. Rows are the R, G, B and A vectors; column 4 is the bias.
using ColorMatrix = std::array<std::array<float, 5>, 4>;
ColorMatrix identityMatrix();
RenderImage colorMatrix(const RenderImage& image, const ColorMatrix& matrix);

// Gaussian blur of linear light with standard deviation sigma = radius (pixels). The kernel reaches
// ceil(3 · sigma) pixels, and so does the grown extent; the result is limited to bounds
// when bounds is not null.
double blurSigma(double radius);
RenderImage gaussianBlur(const RenderImage& image, double radius, const QRect& bounds = {});

namespace detail {
// The samples every blur has read (kernel taps, box and cell passes), over all threads
// since the start: what tests bound the cost of a blur by.
qint64 blurSamplesRead();
void addBlurSamples(qint64 samples);
} // namespace detail

// Grey-scale morphology with a disc of the radius (pixels): maximum dilates, minimum
// erodes. Each channel (premultiplied) is filtered on its own.
enum class Morphology { maximum, minimum };
RenderImage morphology(const RenderImage& image, double radius, Morphology op);

// Tone curves: a lookup table per channel on unpremultiplied colour (alpha kept).
using ToneTable = std::array<uint8_t, 256>;
// The table of a curve through the points (x, y in 0...1, x ascending), interpolated
// with a natural cubic spline and clamped to 0...1. Fewer than two points give identity.
ToneTable toneTable(const QList<QPointF>& points);
RenderImage toneCurves(const RenderImage& image, const ToneTable& red, const ToneTable& green, const ToneTable& blue);

// Row kernels of the drawing backend, whose transparency layers compose sRGB values as
// they stand: dst = blend(src over dst) for n pixels with src faded by opacity.
void blendRow(BlendMode mode, const uint32_t* src, uint32_t* dst, int n, float opacity = 1.f);

// Composition works in linear light: painted images (premultiplied sRGB bytes) are
// converted into premultiplied linear values of 16 bits a channel (R, G, B, A in memory
// order: QImage::Format_RGBA64_Premultiplied), composed there, and converted out once.
void toLinearRow(const uint32_t* src, uint16_t* dst, int n);
void toSrgbRow(const uint16_t* src, uint32_t* dst, int n);
// dst = blend(src over dst) in linear light, src premultiplied sRGB bytes.
void linearBlendRow(BlendMode mode, const uint32_t* src, uint16_t* dst, int n);
// The linear value of an sRGB byte.
float srgbByteToLinear(uint8_t v);

} // namespace brevant
