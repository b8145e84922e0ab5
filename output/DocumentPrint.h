#pragma once

#include "output/PrintExport.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <stop_token>

namespace brevant {

// Thrown when the caller's stop token ended a print PDF build.
class PrintCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "Printing was cancelled."; }
};

// The print PDF: the pages of a node table as one PDF in memory, a PDF page per document
// page. A page is drawn as vectors through the renderer's node painting, with frame clips
// and vector masks; a page with an effect only a composite can show is placed as one
// composed image instead. Stateless; each call makes its own renderer per page, so it
// may run on any thread.
namespace ArtworkPrintPDF {

struct Page {
    QString id;
    QJsonObject node;
};

// The pages to print: nodes of kind "page" that are not deleted (only `only` when
// given), by ascending "order", then id.
QList<Page> pages(const QJsonObject& document, const std::optional<QString>& only = std::nullopt);

struct Control {
    // Checked before every page and every painted node; a stop throws PrintCancelled.
    std::stop_token stop;
    // Called after each finished page with the number of pages done and in all.
    std::function<void(int done, int total)> progress;
};

// Throws, as make() would, the refusals that the chosen pages' sheets and effects give
// before anything is drawn: no page, a sheet out of range, a press page that needs a
// composite it may not have or cannot have at its resolution. Reads the node table only.
void check(const QJsonObject& document, const std::optional<ExportOptions>& options = std::nullopt,
           const std::optional<QString>& only = std::nullopt);

// The PDF with the title as its Title and "Vesk" as its Creator. A visible layer that
// cannot be drawn refuses it (output/LayerRefusal.h). Without options the
// sheet is the page itself, without bleed, composites at 300 pixels per inch and no
// press rules. Throws a BrevantError with the message for the user, or PrintCancelled.
QByteArray make(const QJsonObject& document, const QString& title,
                const std::optional<ExportOptions>& options = std::nullopt,
                const std::optional<QString>& only = std::nullopt, const Control& control = {});

} // namespace ArtworkPrintPDF

} // namespace brevant
