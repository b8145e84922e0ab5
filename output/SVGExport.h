#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QSizeF>
#include <QString>

namespace brevant {

// One page of a node table as SVG text. Shapes, paths, images, text and the clips of
// frames and vector masks are written as elements; a page with any effect SVG cannot
// express is written as one composed PNG instead. Stateless; safe on any thread.
namespace SVGExporter {

// Whether the node uses an effect that only a rendered bitmap shows: satin, a raster
// mask, pixelate, sepia, posterize, adjustment layers, gradients, mask types, blend
// modes, shadows, blur, colour adjustments and vignettes.
bool needsRaster(const QJsonObject& node);

// Attribute and text escaping of everything this writer puts into the markup: "&"
// first, then "<", ">", the double quote and the apostrophe.
QString escape(const QString& text);

// The page as UTF-8 SVG without declaration or white space between elements, on a sheet
// of `millimetres` whose view box is the page's own size. Throws a BrevantError (or the
// error of the path reader) when the page is missing, an image is not embedded, a path
// cannot be read or the composed page cannot be made.
QByteArray data(const QJsonObject& document, const QString& pageID, QSizeF millimetres);

} // namespace SVGExporter

} // namespace brevant
