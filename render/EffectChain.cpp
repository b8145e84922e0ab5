#include "render/EffectChain.h"

#include "layers/LayerEffects.h"
#include "core/NodeAccess.h"
#include "render/Colour.h"
#include "render/EffectFilters.h"
#include "render/WorkerPool.h"

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

using Mat3 = std::array<std::array<double, 3>, 3>;

Mat3 multiply(const Mat3& a, const Mat3& b)
{
    Mat3 m{};
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j)
            for (size_t k = 0; k < 3; ++k)
                m[i][j] += a[i][k] * b[k][j];
    return m;
}

Mat3 inverse(const Mat3& m)
{
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1])
                       - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
                       + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Mat3 r{};
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

// Chromaticity (CIE 1960 u, v) of a black body, by the cubic fits of the Planckian
// locus (1667 K to 25000 K).
std::pair<double, double> planckianUV(double kelvin)
{
    const double t = std::clamp(kelvin, 1667.0, 25000.0);
    const double t2 = t * t, t3 = t2 * t;
    const double x = t <= 4000 ? -0.2661239e9 / t3 - 0.2343589e6 / t2 + 0.8776956e3 / t + 0.179910
                               : -3.0258469e9 / t3 + 2.1070379e6 / t2 + 0.2226347e3 / t + 0.240390;
    const double y = t <= 2222   ? -1.1063814 * x * x * x - 1.34811020 * x * x + 2.18555832 * x - 0.20219683
                     : t <= 4000 ? -0.9549476 * x * x * x - 1.37418593 * x * x + 2.09137015 * x - 0.16748867
                                 : 3.0817580 * x * x * x - 5.87338670 * x * x + 3.75112997 * x - 0.37001483;
    const double d = -2 * x + 12 * y + 3;
    return {4 * x / d, 6 * y / d};
}

// XYZ (Y = 1) of a white given as a temperature and a tint; a positive tint lies on the
// green side of the locus.
std::array<double, 3> whitePoint(double kelvin, double tint)
{
    auto [u, v] = planckianUV(kelvin);
    const auto [u2, v2] = planckianUV(std::clamp(kelvin, 1667.0, 24990.0) + 10);
    double nu = -(v2 - v), nv = u2 - u;
    const double len = std::hypot(nu, nv);
    if (len > 0) {
        nu /= len;
        nv /= len;
    }
    if (nv < 0) {
        nu = -nu;
        nv = -nv;
    }
    // Tint units: 3000 of them span one unit of distance from the locus.
    u += nu * tint / 3000.0;
    v += nv * tint / 3000.0;
    const double d = 2 * u - 8 * v + 4;
    const double x = 3 * u / d, y = 2 * v / d;
    return {x / y, 1.0, (1 - x - y) / y};
}

// Linear-light sRGB matrix that renders a white of the target as the neutral white
// (Bradford adaptation), so a higher target temperature warms the picture.
LinearMatrix temperatureMatrix(double neutralK, double neutralTint, double targetK, double targetTint)
{
    const Mat3 bradford = {{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
    const Mat3 rgbToXYZ = {
        {{0.4124564, 0.3575761, 0.1804375}, {0.2126729, 0.7151522, 0.0721750}, {0.0193339, 0.1191920, 0.9503041}}};
    const auto lms = [&](const std::array<double, 3>& xyz) {
        std::array<double, 3> out{};
        for (size_t i = 0; i < 3; ++i)
            out[i] = bradford[i][0] * xyz[0] + bradford[i][1] * xyz[1] + bradford[i][2] * xyz[2];
        return out;
    };
    const auto from = lms(whitePoint(targetK, targetTint));
    const auto to = lms(whitePoint(neutralK, neutralTint));
    Mat3 scale{};
    for (size_t i = 0; i < 3; ++i)
        scale[i][i] = to[i] / from[i];
    const Mat3 m =
        multiply(inverse(rgbToXYZ), multiply(inverse(bradford), multiply(scale, multiply(bradford, rgbToXYZ))));
    LinearMatrix out{};
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j)
            out[i][j] = float(m[i][j]);
    return out;
}

ToneTable tableOf(const std::function<double(double)>& f)
{
    ToneTable t{};
    for (size_t i = 0; i < 256; ++i)
        t[i] = uint8_t(std::lround(std::clamp(f(double(i) / 255.0), 0.0, 1.0) * 255.0));
    return t;
}

RenderImage mapTone(const RenderImage& image, const std::function<double(double)>& f)
{
    const ToneTable t = tableOf(f);
    return toneCurves(image, t, t, t);
}

// Colour controls: saturation about the Rec. 709 luma, brightness added, contrast about
// mid-grey, as one affine matrix.
ColorMatrix colorControls(double contrast, double saturation, double brightness)
{
    const double luma[3] = {0.2125, 0.7154, 0.0721};
    ColorMatrix m = identityMatrix();
    for (size_t i = 0; i < 3; ++i) {
        for (size_t j = 0; j < 3; ++j)
            m[i][j] = float(contrast * ((i == j ? saturation : 0.0) + (1 - saturation) * luma[j]));
        m[i][4] = float(contrast * brightness + 0.5 * (1 - contrast));
    }
    return m;
}

ColorMatrix sepiaMatrix(double intensity)
{
    const double sepia[3][3] = {{0.393, 0.769, 0.189}, {0.349, 0.686, 0.168}, {0.272, 0.534, 0.131}};
    const double k = std::clamp(intensity, 0.0, 1.0);
    ColorMatrix m = identityMatrix();
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j)
            m[i][j] = float((1 - k) * (i == j ? 1.0 : 0.0) + k * sepia[i][j]);
    return m;
}

// Darkening towards the corners: none within half the radius of the centre, the full
// intensity from 1.25 radii out.
RenderImage vignette(const RenderImage& image, double intensity)
{
    const QRect e = image.extent();
    const double radius = 0.55 * std::min(e.width(), e.height());
    if (radius <= 0)
        return image;
    Plane factor;
    factor.rect = e;
    factor.values.resize(size_t(e.width()) * size_t(e.height()));
    const double cx = e.left() + e.width() / 2.0, cy = e.top() + e.height() / 2.0;
    parallelFor(e.height(), std::max(1, 16384 / std::max(1, e.width())), [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            float* row = factor.row(e.top() + r);
            const double dy = e.top() + r + 0.5 - cy;
            for (int c = 0; c < e.width(); ++c) {
                const double dx = e.left() + c + 0.5 - cx;
                const double d = std::sqrt(dx * dx + dy * dy) / radius;
                const double t = std::clamp((d - 0.5) / 0.75, 0.0, 1.0);
                row[c] = float(std::clamp(1 - intensity * t * t * (3 - 2 * t), 0.0, 1.0));
            }
        }
    });
    return scaledColor(image, factor);
}

// "effectsEnabled" switches adjustments and satin off for JSON false or the number 0,
// the same test composition makes for adjustment layers.
bool effectsSwitchedOff(const QJsonObject& node)
{
    const auto it = node.constFind(QLatin1StringView("effectsEnabled"));
    if (it == node.constEnd())
        return false;
    return (it->isBool() && !it->toBool()) || (it->isDouble() && it->toDouble() == 0);
}

int pixelSide(const QJsonObject& node, QLatin1StringView key, double scale)
{
    const auto it = node.constFind(key);
    const double v = it != node.constEnd() && it->isDouble() ? it->toDouble() : 0;
    const double side = std::ceil(v * scale);
    return std::isfinite(side) ? int(std::clamp(side, 0.0, 1e9)) : 0;
}

// How far effects may grow an extent on every side: within the renderer's bitmap
// limits (16,000 pixels a side) and, so that a huge typed-in blur or shadow cannot
// exhaust memory, to at most four times the area or 16 megapixels, whichever is more.
int fittingGrowth(const QRect& extent)
{
    const double w = extent.width(), h = extent.height();
    const double side = (16000 - std::max(w, h)) / 2;
    const double limit = std::min(1e8, std::max(4 * w * h, 16e6));
    // (w + 2g)(h + 2g) < limit
    const double area = (-(w + h) + std::sqrt((w - h) * (w - h) + 4 * limit)) / 4 - 1;
    return int(std::max(0.0, std::floor(std::min(side, area))));
}

// A blur's sigma, reduced where its reach would grow the extent past the limits.
double fittingSigma(const QRect& extent, double sigma)
{
    return std::min(sigma, std::max(0.0, (fittingGrowth(extent) - 1) / 3.0));
}

RenderImage maskedBy(const RenderImage& image, const QJsonObject& node, double scale, const MaskLookup& masks)
{
    if (!masks)
        return image;
    const int w = pixelSide(node, QLatin1StringView("width"), scale);
    const int h = pixelSide(node, QLatin1StringView("height"), scale);
    if (const std::optional<RenderImage> mask = masks(node, w, h, scale))
        return applyLayerMask(image, *mask);
    return image;
}

// A filter parameter as the filter can take it: finite, within the range where the
// filter is defined (values beyond act as its end), and neutral when not a number. An
// inspector accepts any double, and a NaN or an infinity in a matrix poisons every pixel.
double parameter(const QJsonObject& values, QLatin1StringView key, double neutral, double lowest, double highest)
{
    const double v = number(values, key, neutral);
    if (std::isnan(v))
        return neutral;
    return std::clamp(v, lowest, highest);
}

// Temperatures whose target white lies on the fitted Planckian locus (1667 K to 25000 K
// about the 6500 K neutral); tints of up to 150 units either side, where the target
// white still has positive cone responses.
constexpr double kColdest = (1667.0 - 6500.0) / 3000.0, kWarmest = (25000.0 - 6500.0) / 3000.0;
constexpr double kTintLimit = 150.0 / 120.0;
// Gains, offsets and factors far past where every pixel has saturated.
constexpr double kExposureLimit = 64, kControlLimit = 1e4;

} // namespace

RenderImage adjustImage(const RenderImage& image, const QJsonObject& values, double scale, const MaskLookup& masks)
{
    if (!text(values, QLatin1StringView("effectOrder")).isEmpty())
        return orderedEffects(image, values, scale, false, masks);
    if (image.isEmpty())
        return image;
    RenderImage out = image;

    const double exposure = parameter(values, QLatin1StringView("exposure"), 0, -kExposureLimit, kExposureLimit);
    if (exposure != 0) {
        // Exposure is a gain on light, so it works on linear values.
        const double gain = std::exp2(exposure);
        out = mapTone(out, [gain](double v) { return linearToSrgb(float(srgbToLinear(float(v)) * gain)); });
    }

    const double brightness = parameter(values, QLatin1StringView("brightness"), 0, -kControlLimit, kControlLimit);
    const bool gamma = brightness != 0 && flag(values, QLatin1StringView("psdTone"));
    if (gamma) {
        const double power = brightness < 1 ? std::exp2(-2 * std::max(brightness, -1.0)) : 0.25;
        out = mapTone(out, [power](double v) { return std::pow(v, power); });
    }

    const double contrast = parameter(values, QLatin1StringView("contrast"), 1, -kControlLimit, kControlLimit);
    const double saturation = parameter(values, QLatin1StringView("saturation"), 1, -kControlLimit, kControlLimit);
    if (contrast != 1 || saturation != 1 || (brightness != 0 && !gamma))
        out = colorMatrix(out, colorControls(contrast, saturation, gamma ? 0 : brightness));

    const double temperature = parameter(values, QLatin1StringView("temperature"), 0, kColdest, kWarmest);
    const double tint = parameter(values, QLatin1StringView("tint"), 0, -kTintLimit, kTintLimit);
    if (temperature != 0 || tint != 0)
        out = linearColorMatrix(out, temperatureMatrix(6500, 0, 6500 + 3000 * temperature, 120 * tint));

    const double vignetteIntensity = parameter(values, QLatin1StringView("vignette"), 0, 0, kControlLimit);
    if (vignetteIntensity > 0)
        out = vignette(out, vignetteIntensity);

    const double blur = number(values, QLatin1StringView("blur"), 0);
    if (blur > 0 && std::isfinite(blur * scale)) {
        const double r = fittingSigma(out.extent(), blurSigma(blur * scale));
        const int g = int(std::min(std::ceil(4 * r), double(fittingGrowth(out.extent()))));
        const QRect bounds = out.extent().adjusted(-g, -g, g, g);
        out = r >= kCoarseBlur ? wideGaussianBlur(out, r, bounds) : gaussianBlur(out, r, bounds);
    }

    const double pixelate = number(values, QLatin1StringView("pixelate"), 0);
    if (pixelate > 0) {
        const double p = std::max(pixelate * scale, 1.0);
        if (std::isfinite(p)) {
            const int g = int(std::min(std::ceil(p), double(fittingGrowth(out.extent()))));
            out = pixellate(out, p, out.extent().adjusted(-g, -g, g, g));
        }
    }

    const double sepia = parameter(values, QLatin1StringView("sepia"), 0, 0, 1);
    if (sepia > 0)
        out = colorMatrix(out, sepiaMatrix(sepia));

    const double posterize = parameter(values, QLatin1StringView("posterize"), 0, 0, 256);
    if (posterize >= 2) {
        const double levels = std::min(std::round(posterize), 256.0);
        out = mapTone(out, [levels](double v) { return std::round(v * (levels - 1)) / (levels - 1); });
    }
    return out;
}

RenderImage orderedEffects(const RenderImage& image, const QJsonObject& node, double scale, bool original,
                           const MaskLookup& masks)
{
    RenderImage out = image;
    const bool adjustmentLayer = text(node, QLatin1StringView("kind")) == QLatin1StringView("adjustment");
    for (const LayerEffect* effect : LayerEffect::ordered(node)) {
        if (!effect->enabled(node))
            continue;
        if (effect->id == QLatin1StringView("mask")) {
            if (!adjustmentLayer)
                out = maskedBy(out, node, scale, masks);
        } else if (effect->id == QLatin1StringView("shadow")) {
            if (number(node, QLatin1StringView("shadowOpacity"), 0) > 0)
                out = dropShadow(out, node, scale);
        } else {
            if (original || effectsSwitchedOff(node))
                continue;
            QJsonObject settings = effect->settings(node);
            if (flag(node, QLatin1StringView("psdTone")))
                settings.insert(QStringLiteral("psdTone"), true);
            out = adjustImage(out, settings, scale);
        }
    }
    return out;
}

RenderImage satinImage(const RenderImage& image, const QJsonObject& node, double scale)
{
    if (image.isEmpty())
        return image;
    const double strength = std::clamp(number(node, QLatin1StringView("psdSatin"), 0), 0.0, 1.0);
    const auto distance = [&](QLatin1StringView key) {
        const double d = scale * std::clamp(number(node, key, 0), -1000.0, 1000.0);
        return std::isfinite(d) ? d : 0.0;
    };
    const double dx = distance(QLatin1StringView("psdSatinX")), dy = distance(QLatin1StringView("psdSatinY"));
    const double sigma = std::max(distance(QLatin1StringView("psdSatinBlur")), 0.0);
    const bool invert = flag(node, QLatin1StringView("psdSatinInvert"));

    // The pattern is the difference of the blurred silhouette moved both ways; where it
    // is white the layer's colour is darkened by the strength, alpha kept.
    const Plane blurred = blurPlane(alphaPlane(image), fittingSigma(image.extent(), blurSigma(sigma)), false);
    const Plane a = shiftedPlane(blurred, dx, dy);
    const Plane b = shiftedPlane(blurred, -dx, -dy);
    const QRect e = image.extent();
    Plane factor;
    factor.rect = e;
    factor.values.resize(size_t(e.width()) * size_t(e.height()));
    parallelFor(e.height(), std::max(1, 16384 / std::max(1, e.width())), [&](int r0, int r1) {
        for (int y = e.top() + r0; y < e.top() + r1; ++y) {
            float* row = factor.row(y);
            for (int x = e.left(); x <= e.right(); ++x) {
                float m = std::fabs(std::clamp(a.at(x, y), 0.f, 1.f) - std::clamp(b.at(x, y), 0.f, 1.f));
                if (invert)
                    m = 1.f - m;
                row[x - e.left()] = float(1.0 - strength * m);
            }
        }
    });
    return scaledColor(image, factor);
}

RenderImage dropShadow(const RenderImage& image, const QJsonObject& node, double scale)
{
    if (image.isEmpty())
        return image;
    const double opacity = number(node, QLatin1StringView("shadowOpacity"), 0);
    if (!(opacity > 0))
        return image;
    const QColor color = colorFromHex(text(node, QLatin1StringView("shadowColor"), QStringLiteral("#000000")));
    const double radius = number(node, QLatin1StringView("shadowRadius"), 0) * scale;
    const double dx = number(node, QLatin1StringView("shadowX"), 0) * scale;
    const double dy = number(node, QLatin1StringView("shadowY"), 8) * scale;
    if (!std::isfinite(radius) || !std::isfinite(dx) || !std::isfinite(dy))
        return image;
    // A shadow thrown beyond what the image may grow to is not seen.
    const int reach = fittingGrowth(image.extent());
    if (std::fabs(dx) > reach + image.extent().width() || std::fabs(dy) > reach + image.extent().height())
        return image;
    // Only the silhouette is blurred: one channel, not four.
    Plane shadow = blurPlane(alphaPlane(image, float(std::min(opacity, 1.0))),
                             fittingSigma(image.extent(), blurSigma(radius)), false);
    shadow = shiftedPlane(shadow, dx, dy);
    const RenderImage cast = tintedImage(shadow, color);
    const int g = fittingGrowth(image.extent());
    return sourceOver(image, cast, (image.extent() | cast.extent()) & image.extent().adjusted(-g, -g, g, g));
}

RenderImage applyLayerMask(const RenderImage& image, const RenderImage& mask)
{
    if (image.isEmpty())
        return image;
    return blendWithMask(image, RenderImage(), mask, image.extent());
}

RenderImage faded(const RenderImage& image, double opacity)
{
    if (!(opacity < 1))
        return image;
    ColorMatrix fade = identityMatrix();
    fade[3][3] = float(std::max(opacity, 0.0));
    return colorMatrix(image, fade);
}

RenderImage layerEffects(const RenderImage& input, const QJsonObject& node, double scale, bool original,
                         const MaskLookup& masks)
{
    RenderImage image = input;
    const bool switchedOff = effectsSwitchedOff(node);
    if (!original && !switchedOff && text(node, QLatin1StringView("kind")) == QLatin1StringView("image")
        && number(node, QLatin1StringView("psdSatin"), 0) > 0)
        image = satinImage(image, node, scale);

    const double opacity = number(node, QLatin1StringView("opacity"), 1);
    if (!text(node, QLatin1StringView("effectOrder")).isEmpty())
        return faded(orderedEffects(image, node, scale, original, masks), opacity);

    if (!original && !switchedOff)
        image = adjustImage(image, node, scale);
    image = maskedBy(image, node, scale, masks);
    image = faded(image, opacity);
    if (number(node, QLatin1StringView("shadowOpacity"), 0) > 0)
        image = dropShadow(image, node, scale);
    return image;
}

} // namespace brevant
