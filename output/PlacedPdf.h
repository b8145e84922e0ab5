#pragma once
// The placed-PDF import: a PDF (or an Illustrator file saved with PDF compatibility)
// becomes a document of one page per PDF page, each with a reference image of its crop
// box and, where the page's content is simple enough, the vector and text layers the
// converter rebuilds from it. qpdf reads the objects, QtPdf draws the pictures, Little
// CMS converts ICC-based colours.
#include "output/AdobeInterchange.h"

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

namespace PlacedPdf {

inline constexpr int kMaxPages = 128;
inline constexpr double kMinSide = 1;
inline constexpr double kMaxSide = 20000;
inline constexpr double kMaxScale = 300.0 / 72.0; // 300 ppi
inline constexpr int kMaxPixels = 4096; // on the longer side
inline constexpr qint64 kPagePngLimit = 11534336;
inline constexpr qint64 kPngBudget = 100663296;
// Conversion stops once the document holds more converted objects than this.
inline constexpr int kConvertedLimit = 1499;
inline constexpr qsizetype kContentLimit = 1000000;

// Raw content-stream bytes as ASCII operator text: literal strings become upper-case
// hexadecimal strings, comments single spaces. None for an escape the text form cannot
// carry (\n \r \t \b \f), a string left open, or a byte beyond ASCII.
std::optional<QByteArray> normalisedStream(QByteArrayView bytes);

} // namespace PlacedPdf
} // namespace brevant
