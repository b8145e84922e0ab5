/*
 * Draws a node's mask in white on a black bitmap, takes one channel of it as a plane of floats,
 * refines that plane and turns it back into a grey image. layerMaskUncached does all of this work
 * and needs no renderer, only a decoder for pictures. layerMask puts the renderer's mask cache in
 * front of it and supplies the renderer's own image sources as that decoder. What is hidden stays
 * black, so a shape that cannot be drawn hides the whole layer rather than showing it.
 */
#include "render/LayerMask.h"

#include "core/NodeAccess.h"
#include "render/EffectFilters.h"
#include "render/PageRenderer.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brevant {

namespace {

QString maskType(const QJsonObject& node) { return text(node, QLatin1StringView("maskType"), QStringLiteral("none")); }

// Only JSON false switches a mask off; an absent key, null or the number 0 leaves it on.
bool switchedOff(const QJsonObject& node)
{
    const auto it = node.constFind(QLatin1StringView("maskEnabled"));
    return it != node.constEnd() && it->isBool() && !it->toBool();
}

void drawShape(QPainter& p, const QJsonObject& node, double width, double height, double scale,
               const MaskSourceDecoder& decode)
{
    const QString type = maskType(node);
    // The inset is a percentage of the shorter side, taken off all four sides: 10 on a 200 × 100
    // box gives 10 pixels and an inner box of 180 × 80. From 50 upwards nothing is left inside,
    // and the mask stays black.
    const double inset = number(node, QLatin1StringView("maskInset"), 0) * std::min(width, height) / 100;
    const QRectF inner(inset, inset, width - 2 * inset, height - 2 * inset);
    if (type == QLatin1StringView("ellipse")) {
        if (inner.width() > 0 && inner.height() > 0)
            p.fillPath(
                [&] {
                    QPainterPath path;
                    path.addEllipse(inner);
                    return path;
                }(),
                Qt::white);
    } else if (type == QLatin1StringView("rounded")) {
        if (inner.width() > 0 && inner.height() > 0) {
            QPainterPath path;
            path.setFillRule(Qt::WindingFill);
            const double r = 28 * scale;
            // Each radius is capped on its own at half its side: at scale 1 an inner box of 40 ×
            // 100 gets 20 across and 28 down.
            path.addRoundedRect(inner, std::min(r, inner.width() / 2), std::min(r, inner.height() / 2));
            p.fillPath(path, Qt::white);
        }
    } else if (type == QLatin1StringView("linear")) {
        // White at the start, black at the end, both extended; 90 degrees runs from the
        // top edge down, 0 from the left edge rightwards (y down here).
        const double a = number(node, QLatin1StringView("maskAngle"), 90) * std::numbers::pi / 180;
        const double cx = width / 2, cy = height / 2;
        // Both ends lie on the ellipse inscribed in the box. For 200 × 100, 90 degrees runs from
        // (100, 0) to (100, 100) and 45 degrees from about (29, 15) to (171, 85); the corners
        // beyond those ends take the end colours through the pad spread.
        QLinearGradient ramp(QPointF(cx - std::cos(a) * cx, cy - std::sin(a) * cy),
                             QPointF(cx + std::cos(a) * cx, cy + std::sin(a) * cy));
        ramp.setColorAt(0, Qt::white);
        ramp.setColorAt(1, Qt::black);
        ramp.setSpread(QGradient::PadSpread);
        p.fillRect(QRectF(0, 0, width, height), ramp);
    } else if (type == QLatin1StringView("image")) {
        // Calling an empty std::function would throw, so a missing decoder counts as a picture
        // that is not there. The picture is stretched to the whole box, whatever its proportions.
        const QImage picture = decode ? decode(text(node, QLatin1StringView("maskSrc"))) : QImage();
        if (!picture.isNull())
            p.drawImage(QRectF(0, 0, width, height), picture);
    }
}

} // namespace

bool hasActiveMask(const QJsonObject& node)
{
    const QString type = maskType(node);
    if (type == QLatin1StringView("none") || switchedOff(node))
        return false;
    // An unknown type still counts as active.
    return type != QLatin1StringView("image") || !text(node, QLatin1StringView("maskSrc")).isEmpty();
}

std::optional<RenderImage> layerMaskUncached(const QJsonObject& node, double width, double height, double scale,
                                             const MaskSourceDecoder& decode)
{
    // The size test is written as a negated "all hold" so that NaN, which fails every comparison,
    // is turned away too.
    if (!hasActiveMask(node) || !(width > 0 && height > 0 && width <= 16000 && height <= 16000))
        return std::nullopt;
    // A width of 100.5 gets 101 columns, while the shape below is still laid out on the unrounded
    // size.
    QImage bitmap = PageRenderer::bitmap(qint64(std::ceil(width)), qint64(std::ceil(height)));
    if (bitmap.isNull())
        return std::nullopt;
    bitmap.fill(Qt::black);
    {
        // The inner block ends the painter before the bitmap's pixels are read.
        QPainter p(&bitmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        drawShape(p, node, width, height, scale, decode);
    }
    // Masks are read by their green channel, so the refinements work on that alone.
    Plane mask = greenPlane(bitmap);

    // Inversion comes first, so the shift below moves the edges of the mask as inverted.
    if (flag(node, QLatin1StringView("maskInverted"))) {
        for (float& v : mask.values)
            v = 1.f - v;
    }
    const double shift = std::clamp(number(node, QLatin1StringView("maskShift"), 0), -128.0, 128.0);
    if (shift != 0) {
        // The reach is in whole pixels on each side: a shift of 3 at scale 2 gives 6 and a window
        // of 13, while 0.4 at scale 1 rounds to 0 and is skipped. The later cap at 1e6 keeps the
        // doubled value within int.
        const double reach = std::round(std::fabs(shift) * std::max(scale, 0.0));
        if (std::isfinite(reach) && reach >= 1)
            mask = rectangleMorphology(mask, 2 * int(std::min(reach, 1e6)) + 1, shift > 0);
    }
    const double feather = number(node, QLatin1StringView("maskFeather"), 0);
    if (feather > 0) {
        // Beyond the mask's own size a wider blur only flattens it further.
        const double sigma =
            std::min(blurSigma(scale * feather), double(std::max(mask.rect.width(), mask.rect.height())));
        mask = blurPlane(mask, sigma, true);
    }
    const double contrast = std::clamp(number(node, QLatin1StringView("maskContrast"), 1), 1.0, 8.0);
    if (contrast > 1) {
        const float c = float(contrast);
        // Steepens the values around 0.5, which itself stays put: with a contrast of 4, 0.6
        // becomes 0.9 and 0.3 falls below zero and is clamped to 0. Coming after the feather, this
        // narrows the soft edge again.
        for (float& v : mask.values)
            v = std::clamp((v - 0.5f) * c + 0.5f, 0.f, 1.f);
    }
    RenderImage out = greyImage(mask);
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

std::optional<RenderImage> layerMask(PageRenderer& renderer, const QJsonObject& node, double width, double height,
                                     double scale)
{
    // An image mask without a source passes this test; layerMaskUncached then returns nothing for
    // it.
    if (maskType(node) == QLatin1StringView("none") || switchedOff(node))
        return std::nullopt;
    QJsonObject properties;
    // Only the mask keys and the size passed in go into the cache key, so a change to the node's
    // fill or position still finds the same mask.
    for (auto it = node.constBegin(); it != node.constEnd(); ++it) {
        if (it.key().startsWith(QLatin1StringView("mask")))
            properties.insert(it.key(), it.value());
    }
    properties.insert(QStringLiteral("width"), width);
    properties.insert(QStringLiteral("height"), height);
    const QString key = renderer.cacheKey(QStringLiteral("mask"), properties, scale, true);
    if (const RenderImage* hit = renderer.masks.find(key))
        return *hit;
    const MaskSourceDecoder decode = [&renderer](const QString& source) { return renderer.source(source); };
    std::optional<RenderImage> mask = layerMaskUncached(node, width, height, scale, decode);
    // A failure is not remembered; the next call tries again.
    if (!mask)
        return std::nullopt;
    // An image mask whose source is not decodable yet (an asset on its way) draws black
    // now but must not stay cached once its bytes arrive.
    const bool waiting = maskType(node) == QLatin1StringView("image")
                         && renderer.source(text(node, QLatin1StringView("maskSrc"))).isNull();
    if (!waiting) {
        // Four bytes a pixel, worked out in double and capped so that the conversion to qint64
        // cannot overflow.
        const double cost = std::trunc(width * height) * 4;
        renderer.masks.insert(key, *mask, qint64(std::min(cost, 9e18)));
    }
    return mask;
}

} // namespace brevant
