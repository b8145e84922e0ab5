/*
 * Turns a node into the image that is composited for it, in two cached stages. The first makes the
 * render input from the node's painting or its placed picture; the second runs the effect chain
 * over that input. Both caches go by node id and hold one entry a node, which counts only while
 * the scale and the relevant keys still match. The input stage compares just the paint keys, so
 * changing an effect can redo the second stage and still reuse the first. Images drawn while their
 * source has no pixels yet are returned but not stored. withEffects hooks the second stage,
 * adjustments and masks into the renderer's services.
 */
#include "render/NodeInputs.h"

#include "core/NodeAccess.h"
#include "render/Colour.h"
#include "render/EffectChain.h"
#include "render/LayerMask.h"
#include "render/PageRenderer.h"
#include "render/NodePainting.h"
#include "vector/CornerGeometry.h"

#include <QTransform>

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

bool heldFalse(const QJsonObject& node, QLatin1StringView key)
{
    const auto it = node.constFind(key);
    return it != node.constEnd() && it->isBool() && !it->toBool();
}

// Whether two nodes agree on the keys `counts` accepts; walks both sorted key lists
// without copying, since every lookup of a redraw makes this test.
template <typename Counts> bool equalOn(const QJsonObject& a, const QJsonObject& b, Counts counts)
{
    // QJsonObject iterates in key order, so one step on each side keeps the two lists aligned. If
    // only "fill" counts, {fill, x} and {fill, y} agree as long as their fills do.
    auto i = a.constBegin(), j = b.constBegin();
    for (;;) {
        while (i != a.constEnd() && !counts(i.key()))
            ++i;
        while (j != b.constEnd() && !counts(j.key()))
            ++j;
        const bool endA = i == a.constEnd(), endB = j == b.constEnd();
        // When one side runs out while the other still has an accepted key, the nodes differ.
        if (endA || endB)
            return endA && endB;
        // Different keys at the same step mean that one node lacks a key the other has, so an
        // absent key is not the same as one holding null.
        if (i.key() != j.key() || QJsonValue(i.value()) != QJsonValue(j.value()))
            return false;
        ++i;
        ++j;
    }
}

QMargins paddingOf(const PageRenderer& renderer, const QJsonObject& node, double scale)
{
    // Without the padding service a painting is taken to start exactly at the frame's corner.
    const auto& pad = renderer.services().extrusionPadding;
    return pad ? pad(node, scale) : QMargins();
}

// The painting of a node as an image of its local space.
std::optional<RenderImage> painted(PageRenderer& renderer, const QJsonObject& node, double scale)
{
    const QImage painting = renderer.paint(node, scale);
    if (painting.isNull())
        return std::nullopt;
    const QMargins pad = paddingOf(renderer, node, scale);
    // The painting starts outside the frame by its padding. Padding of 12 on the left and 5 at the
    // top puts its origin at (-12, -5), which brings the node's own corner to (0, 0).
    return RenderImage(painting, QPoint(-pad.left(), -pad.top()));
}

bool allZero(const CornerGeometry::Radii& radii)
{
    return std::all_of(radii.begin(), radii.end(), [](double r) { return r == 0; });
}

// An image whose bytes have not arrived yet is drawn, but not kept.
bool waitsForImage(PageRenderer& renderer, const QJsonObject& node)
{
    return text(node, QLatin1StringView("kind")) == QLatin1StringView("image")
           && renderer.source(text(node, QLatin1StringView("src"))).isNull();
}

bool waitsForMask(PageRenderer& renderer, const QJsonObject& node)
{
    // Goes by the source alone, not by the mask type or its switch; an empty source leaves nothing
    // to wait for.
    const QString source = text(node, QLatin1StringView("maskSrc"));
    return !source.isEmpty() && renderer.source(source).isNull();
}

// Resamples the decoded picture into the frame, clips it to the corners and lays the stroke on
// top, in that order. Gives nothing for an empty frame or an unusable placement.
std::optional<RenderImage> placedImage(PageRenderer& renderer, const QJsonObject& node, double scale,
                                       const QImage& decoded, const NodeInputServices& services)
{
    const double W = number(node, QLatin1StringView("width"), 0) * scale;
    const double H = number(node, QLatin1StringView("height"), 0) * scale;
    const QRect frame = pixelCover(QRectF(0, 0, W, H));
    if (frame.isEmpty() || decoded.width() <= 0 || decoded.height() <= 0)
        return std::nullopt;

    // The natural size goes into a copy, so it never reaches the node that the cache stores and
    // compares.
    QJsonObject sized = node;
    sized.insert(QStringLiteral("naturalWidth"), decoded.width());
    sized.insert(QStringLiteral("naturalHeight"), decoded.height());
    const QRectF place = services.imagePlacement(sized);
    // isValid demands a width and height above zero, which also keeps the scale factors below from
    // being zero or negative.
    if (!place.isValid() || !std::isfinite(place.width()) || !std::isfinite(place.height()))
        return std::nullopt;
    // Qt applies the left factor first: scale, then move. A 400 × 200 picture placed at (10, 0)
    // with size 200 × 100 and drawn at scale 2 is scaled by 1 and moved 20 pixels right.
    const QTransform toFrame =
        QTransform::fromScale(place.width() * scale / decoded.width(), place.height() * scale / decoded.height())
        * QTransform::fromTranslate(place.left() * scale, place.top() * scale);
    RenderImage image = transformed(RenderImage(decoded), toFrame, frame, Sampling::high);

    // Rounded corners clip the picture; independent corners by the painted corner shape.
    const CornerGeometry::Radii radii = CornerGeometry::radii(node);
    if (!allZero(radii) && !image.isEmpty()) {
        // The radius is limited to half the shorter side: 50 on a 100 × 60 frame becomes 30.
        RenderImage clip = roundedRectImage(
            QRectF(0, 0, W, H), std::min(0.5 * std::min(W, H), number(node, QLatin1StringView("radius"), 0) * scale),
            Qt::white);
        if (flag(node, QLatin1StringView("independentCorners"))) {
            // The silhouette is opaque white without stroke or gradient, and as a "rect" it takes
            // the corner path instead of the picture. If it cannot be painted, the uniform clip
            // above stays in use.
            QJsonObject shape = silhouette(node);
            shape.insert(QStringLiteral("kind"), QStringLiteral("rect"));
            if (const std::optional<RenderImage> corners = painted(renderer, shape, scale))
                clip = *corners;
        }
        image = blendWithAlphaMask(image, RenderImage(), clip, frame);
    }

    // The stroke is added after the clip, which would otherwise cut off the part outside the
    // corners. The union of extents keeps what reaches beyond the frame.
    if (number(node, QLatin1StringView("strokeWidth"), 0) > 0) {
        QJsonObject outline = node;
        outline.insert(QStringLiteral("src"), QString());
        if (const std::optional<RenderImage> stroke = painted(renderer, outline, scale))
            image = sourceOver(*stroke, image, stroke->extent() | image.extent() | frame);
    }
    // A picture placed wholly outside its frame leaves no pixels. A blank frame is returned then,
    // because nothing would tell the caller that the node cannot be painted.
    if (image.isEmpty())
        image = RenderImage::blank(frame);
    return image;
}

} // namespace

namespace {

// inputImage, telling whether the image came from the input cache.
std::optional<RenderImage> cachedInput(PageRenderer& renderer, const QString& id, const QJsonObject& node, double scale,
                                       const NodeInputServices& services, bool& fromCache)
{
    fromCache = false;
    const double W = number(node, QLatin1StringView("width"), 0) * scale;
    const double H = number(node, QLatin1StringView("height"), 0) * scale;

    // The page background: a plain colour, no bitmap, no cache.
    if (flag(node, QLatin1StringView("isPageBackground"))
        && text(node, QLatin1StringView("gradientType"), QStringLiteral("none")) == QLatin1StringView("none")
        && number(node, QLatin1StringView("strokeWidth"), 0) == 0 && allZero(CornerGeometry::radii(node))) {
        const QRect frame = pixelCover(QRectF(0, 0, W, H));
        // The bitmap is made only as a test and dropped at once: a background too large for one
        // gives nothing.
        if (frame.isEmpty() || PageRenderer::bitmap(frame.width(), frame.height()).isNull())
            return std::nullopt;
        // A fill that is switched off still gives an image, a transparent one.
        const QColor color = heldFalse(node, QLatin1StringView("fillEnabled"))
                                 ? QColor(Qt::transparent)
                                 : colorFromHex(text(node, QLatin1StringView("fill"), QStringLiteral("#FFFFFF")));
        return solidImage(color, frame);
    }

    const QSet<QString>& paintKeys = renderer.paintKeys();
    const auto painting = [&paintKeys](const QString& key) { return paintKeys.contains(key); };
    if (const PageRenderer::RetainedImage* hit = renderer.inputs.find(id)) {
        // sharesData is asked first because it spares the walk over the keys. The entry's
        // "original" value plays no part here; input entries are all stored with true.
        if (hit->scale == scale && (sharesData(hit->properties, node) || equalOn(hit->properties, node, painting))) {
            fromCache = true;
            return hit->image;
        }
    }
    // The entry keeps the whole node; only its paint keys are compared.
    QJsonObject properties = node;
    // Settled before any painting, so that a picture whose bytes arrive halfway through is not
    // stored as finished; the next call makes it again.
    const bool keep = !waitsForImage(renderer, node);

    if (text(node, QLatin1StringView("kind")) == QLatin1StringView("image") && services.imagePlacement) {
        const QImage decoded = renderer.source(text(node, QLatin1StringView("src")));
        if (!decoded.isNull()) {
            std::optional<RenderImage> image = placedImage(renderer, node, scale, decoded, services);
            if (!image)
                return std::nullopt;
            // The cost is four bytes for each pixel of the frame, with at least one pixel counted,
            // so a 0.5 × 0.5 frame costs 4. The pixels' cache key is the shared id: nodes holding
            // the very same pixels are charged once.
            if (keep)
                renderer.inputs.insert(id, {std::move(properties), scale, true, *image},
                                       std::max<qint64>(1, qint64(W * H)) * 4, quint64(image->pixels().cacheKey()));
            return image;
        }
    }

    std::optional<RenderImage> image = painted(renderer, node, scale);
    if (!image)
        return std::nullopt;
    // Widened to qint64 before multiplying, so that large paintings do not overflow int. The
    // padding around the frame is included.
    const qint64 cost = qint64(image->pixels().width()) * image->pixels().height() * 4;
    // Gradient text: the gradient of the whole frame shows through the glyphs.
    if (text(node, QLatin1StringView("kind")) == QLatin1StringView("text")
        && text(node, QLatin1StringView("gradientType"), QStringLiteral("none")) != QLatin1StringView("none")) {
        // The same node painted as a rectangle gives the gradient over the full box, and the
        // glyphs painted above then serve as its alpha mask. If the box cannot be painted, the
        // text keeps its plain fill.
        QJsonObject box = node;
        box.insert(QStringLiteral("kind"), QStringLiteral("rect"));
        const QImage gradient = renderer.paint(box, scale);
        if (!gradient.isNull())
            image = blendWithAlphaMask(RenderImage(gradient), RenderImage(), *image, image->extent());
    }
    if (keep)
        renderer.inputs.insert(id, {std::move(properties), scale, true, *image}, cost,
                               quint64(image->pixels().cacheKey()));
    return image;
}

} // namespace

std::optional<RenderImage> inputImage(PageRenderer& renderer, const QString& id, const QJsonObject& node, double scale,
                                      const NodeInputServices& services)
{
    bool fromCache = false;
    return cachedInput(renderer, id, node, scale, services, fromCache);
}

std::optional<RenderImage> layerImage(PageRenderer& renderer, const QString& id, const QJsonObject& node, double scale,
                                      bool original, const NodeInputServices& services)
{
    // Here every key counts except the placement keys, the reverse of the input cache, which lists
    // the keys that do count. A key in neither set therefore remakes the layer image but not its
    // input.
    const QSet<QString>& placement = PageRenderer::placementKeys();
    const auto notPlacement = [&placement](const QString& key) { return !placement.contains(key); };
    const PageRenderer::RetainedImage* hit = renderer.layers.find(id);
    // "original" is compared as well, since it is passed to the effects and may change their
    // result.
    if (hit && hit->scale == scale && hit->original == original
        && (sharesData(hit->properties, node) || equalOn(hit->properties, node, notPlacement)))
        return hit->image;
    // Only the fact that an outdated entry exists is carried on, not the pointer, which would
    // dangle if the cache dropped that entry.
    const bool stale = hit != nullptr;
    bool inputKept = false;
    const std::optional<RenderImage> input = cachedInput(renderer, id, node, scale, services, inputKept);
    if (!input)
        return std::nullopt;
    // Gives the effect chain masks from the renderer's mask cache.
    const MaskLookup masks = [&renderer](const QJsonObject& n, int w, int h, double s) {
        return layerMask(renderer, n, w, h, s);
    };
    RenderImage image = layerEffects(*input, node, scale, original, masks);
    // A layer without effects is its render input: the input cache keeps it, and a second
    // entry for it would cost each such layer as much again.
    const bool plain = image.pixels().cacheKey() == input->pixels().cacheKey() && image.extent() == input->extent();
    // Once a node has lost its last effect, its old layer entry would only take up room, so it is
    // removed.
    if (plain && stale)
        renderer.layers.remove(id);
    // Nothing was made in this case, so the counter below is left alone. A plain image that was
    // newly painted does count, although it is not stored here.
    if (plain && inputKept)
        return image;
    renderer.countLayerImageMade();
    if (plain)
        return image;
    QJsonObject properties = node;
    // The arrival of a picture's bytes changes no key of the node. An entry stored too early would
    // keep matching and go on showing the layer without its picture or with a black mask.
    if (!waitsForImage(renderer, node) && !waitsForMask(renderer, node)) {
        const QRect e = image.extent();
        // Layers without effects are their very painting, often shared by many nodes:
        // its pixels count once.
        renderer.layers.insert(id, {std::move(properties), scale, original, image}, qint64(e.width()) * e.height() * 4,
                               quint64(image.pixels().cacheKey()));
    }
    return image;
}

PageRenderer::Services withEffects(PageRenderer::Services services, const NodeInputServices& inputs)
{
    // The input services are captured by value, so the callback stays valid after this function
    // returns. Services not assigned here pass through as they came.
    services.layerImage = [inputs](PageRenderer& renderer, const QString& id, const QJsonObject& node, double scale,
                                   bool original) { return layerImage(renderer, id, node, scale, original, inputs); };
    // Adjustments get their masks the same way as layer images do, through the mask cache of the
    // renderer that is calling.
    services.adjust = [](PageRenderer& renderer, const RenderImage& image, const QJsonObject& values, double scale) {
        return adjustImage(image, values, scale, [&renderer](const QJsonObject& n, int w, int h, double s) {
            return layerMask(renderer, n, w, h, s);
        });
    };
    services.mask = [](PageRenderer& renderer, const QJsonObject& node, int width, int height, double scale) {
        return layerMask(renderer, node, width, height, scale);
    };
    return services;
}

} // namespace brevant
