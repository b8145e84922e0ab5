#pragma once

#include <QJsonObject>
#include <QString>

namespace brevant {

class PageRenderer;

// The one rule every exporter (PDF, SVG, PNG, JPEG, TIFF, print) follows for a layer it
// cannot draw: the export is refused with a sentence that names the layer as the layers
// panel shows it, before anything is drawn, so that no file ever leaves a layer out
// unseen. A layer cannot be drawn when the path reader refuses its path data, or when its
// image or image mask cannot be decoded (broken, too large, or a source the renderer
// does not read).
namespace LayerRefusal {

// Throws that BrevantError for the node when it cannot be drawn. Images are decoded
// through the renderer, whose cache the drawing then reuses.
void check(PageRenderer& renderer, const QJsonObject& node);

// The same for every visible layer of the page, in the document's key order.
void checkPage(PageRenderer& renderer, const QJsonObject& document, const QString& pageID);

} // namespace LayerRefusal
} // namespace brevant
