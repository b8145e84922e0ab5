#pragma once

#include "render/Compositor.h"
#include "render/PageRenderer.h"

#include <QJsonObject>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

namespace brevant {

// What a node's render input needs that other features provide.
struct NodeInputServices {
    // Where an image draws inside its frame (node units, y down), for a node whose
    // "naturalWidth" and "naturalHeight" hold the decoded pixel size; callers pass
    // ImageCrop::placement, the rectangle the painted path uses too. Absent: image nodes
    // are painted like any other node (filtered as the painter filters, as SVG readers do).
    std::function<QRectF(const QJsonObject& node)> imagePlacement;
};

// A node's render input in its local pixel space (frame from (0, 0) to (width × scale,
// height × scale), y down; strokes and extrusions may reach beyond it): the page
// background as a plain colour, an image placed, clipped to its corners and stroked,
// gradient text, or the node's painting. Kept in the renderer's input cache under the
// node id while its paint keys and the scale stay the same. Nothing when the node
// cannot be painted.
std::optional<RenderImage> inputImage(PageRenderer& renderer, const QString& id, const QJsonObject& node, double scale,
                                      const NodeInputServices& services = {});

// The node's layer image: its render input with satin, adjustments, mask, opacity and
// drop shadow (or its ordered effects), through the renderer's layer cache, which
// ignores placement keys so a move or rotation reuses it. Nothing exactly when the
// node has no render input.
std::optional<RenderImage> layerImage(PageRenderer& renderer, const QString& id, const QJsonObject& node, double scale,
                                      bool original, const NodeInputServices& services = {});

// The renderer's services with the effect chain installed: layer images, adjustment
// filters (adjustment layers) and masks.
PageRenderer::Services withEffects(PageRenderer::Services services, const NodeInputServices& inputs = {});

} // namespace brevant
