#pragma once

#include "render/Compositor.h"

#include <QJsonObject>

#include <functional>
#include <optional>

namespace brevant {

// The layer effects of a node, applied to images in the node's local pixel space: the
// frame runs from (0, 0) to (width × scale, height × scale), y down; strokes, blurs and
// shadows may reach beyond it. The page renderer calls these for its layer images and
// adjustment layers and caches what they return. All are pure and thread-safe.

// The layer mask of a node at a pixel size, or nothing (the renderer's mask cache).
using MaskLookup =
    std::function<std::optional<RenderImage>(const QJsonObject& node, int width, int height, double scale)>;

// The adjustment filters `values` asks for, in their fixed order: exposure, brightness
// as a gamma curve ("psdTone"), colour controls, temperature and tint, vignette, blur,
// pixellation, sepia, posterisation. Values holding an "effectOrder" run the ordered
// chain instead. Only blur and pixellation scale with `scale`.
RenderImage adjustImage(const RenderImage& image, const QJsonObject& values, double scale,
                        const MaskLookup& masks = {});

// The node's effects in its stacking order (layers with an "effectOrder").
RenderImage orderedEffects(const RenderImage& image, const QJsonObject& node, double scale, bool original,
                           const MaskLookup& masks);

// The inner satin shading of imported layered images ("psdSatin…").
RenderImage satinImage(const RenderImage& image, const QJsonObject& node, double scale);

// The image over its drop shadow ("shadowOpacity", "shadowColor", "shadowRadius",
// "shadowX", "shadowY"; node y runs down, so a positive "shadowY" casts downwards).
RenderImage dropShadow(const RenderImage& image, const QJsonObject& node, double scale);

// The image through a luminance mask: white keeps, black removes, and nothing outside
// the mask's extent is kept.
RenderImage applyLayerMask(const RenderImage& image, const RenderImage& mask);

// Alpha scaled by opacity (clamped to 0...1).
RenderImage faded(const RenderImage& image, double opacity);

// A node's render input turned into its layer image: satin, then either the ordered
// chain and opacity, or adjustments, mask, opacity and drop shadow. `original` drops
// satin and adjustments but keeps masks, opacity and shadows.
RenderImage layerEffects(const RenderImage& input, const QJsonObject& node, double scale, bool original,
                         const MaskLookup& masks);

} // namespace brevant
