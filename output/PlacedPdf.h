#pragma once
// The placed-PDF import: a PDF (or an Illustrator file saved with PDF compatibility)
// becomes a document of one page per PDF page, each with a reference image of its crop
// box and, where the page's content is simple enough, the vector and text layers the
// converter rebuilds from it. qpdf reads the objects, QtPdf draws the pictures, Little
// CMS converts ICC-based colours.
#include "output/AdobeInterchange.h"
#include "output/PlacedPdfObjects.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace brevant {

namespace AdobeInterchange {

// The file as a new document. Throws a BrevantError with one of the import's sentences;
// a page whose content cannot be rebuilt keeps only its picture.
InterchangeImport placedPDF(const QByteArray& data, const QString& name);

} // namespace AdobeInterchange

} // namespace brevant
