#pragma once

#include "render/PageRenderer.h"
#include "render/Drawing.h"

#include <QJsonObject>

namespace brevant {

// The page renderer's services with everything the features up to text provide: node
// painting with text drawn by the typography engine, the effect chain, linked-text
// preparation of node tables and the typography and text-frame paint keys. The caller
// adds what lives further up (the asset cache's `assets`) and installs the result with
// PageRenderer::setDefaultServices().
PageRenderer::Services rendererServices();

// Draws a text node whose fill is on into its box (document units, origin top left, y
// down): through the full layout when its writing system, paragraph layout or styled
// runs need it, else as the simple form of one line per line break.
void drawTextNode(const QJsonObject& node, Drawing& drawing);

} // namespace brevant
