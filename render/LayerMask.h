#pragma once

#include "render/Compositor.h"

#include <QImage>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace brevant {

class PageRenderer;

// Layer masks: a grey image over (0, 0, ceil(width), ceil(height)) of a layer's local
// pixel space (y down) that keeps the layer where it is white. Built from the node's
// "mask…" keys: a shape ("ellipse", "rounded"), a ramp ("linear") or a picture
// ("image", from "maskSrc"), then inverted, grown or shrunk, feathered and contrasted,
// in that order. Any other "maskType" but "none" gives an all-black mask.

// Decoded pixels of an image source text, or a null image.
using MaskSourceDecoder = std::function<QImage(const QString& source)>;

// Whether the node asks for a mask at all: a type other than "none", a source for an
// image mask, and "maskEnabled" not JSON false.
bool hasActiveMask(const QJsonObject& node);

// The mask without any cache; nothing when the node has no active mask or the bitmap
// cannot be made (a side over 16,000 pixels, 100,000,000 pixels or more).
std::optional<RenderImage> layerMaskUncached(const QJsonObject& node, double width, double height, double scale,
                                             const MaskSourceDecoder& decode);

// The mask through the renderer's mask cache, decoded with its image sources.
std::optional<RenderImage> layerMask(PageRenderer& renderer, const QJsonObject& node, double width, double height,
                                     double scale);

} // namespace brevant
