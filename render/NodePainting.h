#pragma once

#include "render/Drawing.h"
#include "render/PageRenderer.h"

#include <QJsonObject>

#include <functional>

namespace brevant {

// What node painting takes from the features above the renderer.
struct NodePaintingServices {
    // Draws the glyphs (and decorations) of a text node whose fill is on, in the node's
    // box (document units, origin top left, y down). Absent: text nodes draw nothing.
    std::function<void(const QJsonObject& node, Drawing& drawing)> drawText;
};

// Draws one node: its extrusion, its fill (a colour or a gradient) clipped to its shape,
// its text, its placed image with fit and crop, and its stroke. On entry the drawing's
// user space is document units from the node's top-left corner, y down; placement,
// opacity, effects and masks are the caller's. Every clip is made inside a saved state,
// so the drawing is left as it was found. False only when a "path" node's path data
// cannot be parsed (the node then has no painting); true otherwise, also when nothing
// was drawn.
bool drawArtwork(PageRenderer& renderer, const QJsonObject& node, Drawing& drawing,
                 const NodePaintingServices& services = {});

// The node as a mask paints it: filled white, without stroke or gradient, so its image is
// its shape's coverage.
QJsonObject silhouette(QJsonObject node);

// The renderer's services with node painting installed.
PageRenderer::Services withPainting(PageRenderer::Services services, NodePaintingServices painting = {});

} // namespace brevant
