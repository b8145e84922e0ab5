#pragma once

#include "pages/PageSizing.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stop_token>

namespace brevant {

// The file kinds of an export, in menu order.
enum class ExportKind { pdf, png, jpeg, tiff, svg };

namespace ExportKinds {
const QList<ExportKind>& all();
// "PDF", "PNG", "JPEG", "TIFF", "SVG".
QString rawValue(ExportKind kind);
// The kind of exactly that raw value, if any.
std::optional<ExportKind> fromRawValue(const QString& raw);
// The raw value in lower case, "jpg" for JPEG.
QString fileExtension(ExportKind kind);
} // namespace ExportKinds

// A raster size in whole pixels (wide enough for sizes far past every limit).
struct ExportPixels {
    qint64 width = 0;
    qint64 height = 0;
    friend bool operator==(const ExportPixels&, const ExportPixels&) = default;
};

// The settings of one file export. Pure computation over the options and one page node:
// only the page's "width", "height", "bleed" and its units per millimetre are read.
struct ExportOptions {
    QString paper = QStringLiteral("A3"); // a PaperPreset id; anything else: the page's own size
    bool landscape = false;
    ExportKind kind = ExportKind::pdf;
    int dpi = 150;
    bool allPages = false;
    bool press = false;
    bool includeBleed = false;
    bool cropMarks = false;
    std::optional<QByteArray> profile;
    QString profileName;
    bool allowComposite = false;

    // The sheet in millimetres, without bleed.
    QSizeF millimetres(const QJsonObject& page) const;
    // The raster size, bleed included when asked for; halves round away from zero.
    ExportPixels pixels(const QJsonObject& page) const;
    // Throws a BrevantError when these options cannot be exported for the page.
    void validate(const QJsonObject& page) const;
};

// Hands a print PDF to the finishing script ("pdf-finish.js"), which plans the inks of a
// press PDF and finishes every PDF (document id, boxes, marks, output intent, inks). Each
// call evaluates the script in a context of its own, so calls share nothing and may run
// on any thread. Failures are BrevantErrors with the script's or our own sentence.
namespace PDFDelivery {
// The spot inks of the pages' fills and strokes: items with "id", "paint" ("fill" or
// "stroke"), "ink", "colour" ("#RRGGBB") and "overprint".
QList<QJsonObject> inks(const QJsonObject& document, const QStringList& pageIDs);
// The finished PDF.
QByteArray finalize(const QByteArray& pdf, const QString& title, const ExportOptions& options,
                    const QList<double>& bleeds);
} // namespace PDFDelivery

namespace PrintExporter {
// The one PNG encoder: IHDR, IDAT and IEND only (no resolution, colour or time chunks),
// straight 8-bit RGBA, or grey when the image is grey; none when it cannot be encoded.
// Safe on any thread.
std::optional<QByteArray> pngData(const QImage& image);

// What the caller of write() steers: a stop, checked before each page and each painted
// node of a PDF and before a file is committed, and the pages done out of all.
struct WriteControl {
    std::stop_token stop;
    std::function<void(int done, int total)> progress;
};

// Writes one export file of the document: a PDF of the chosen page or of every page, or
// a PNG, JPEG, TIFF or SVG of the chosen page. The file appears only once it is whole; a
// failure or a stop leaves what was at `path` untouched. A visible layer that cannot be
// drawn refuses the export (output/LayerRefusal.h). Throws a BrevantError with the
// sentence for the user, or PrintCancelled (output/DocumentPrint.h) after a stop. Keeps
// no state: calls may run on any thread.
void write(const QJsonObject& document, const QString& pageID, const ExportOptions& options, const QString& path,
           const WriteControl& control = {});

// The page and every node that is not a page or the project, rescaled and centred on a
// sheet of `target` (the sheet's units) with `pad` room on each side, on a white page
// of the sheet's size above the page's own colour grown by the pad. The table passed in
// is left as it is. Throws when the page has no positive finite size.
QJsonObject fittedDocument(const QJsonObject& document, const QString& pageID, QSizeF target, double pad);
} // namespace PrintExporter

} // namespace brevant
