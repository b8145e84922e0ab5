/*
 * Builds the print panel, whose open callback reads a finished PDF back, runs a window-modal print
 * dialog over it and reports through done. An accepted dialog leads to submit, which writes the
 * PDF to a file, hands it to a CUPS queue, or falls back to paintPages, which draws rendered page
 * images. The preview draws through paintPages as well. The dialog's handlers share one Shown, so
 * the PDF, its document and the printer last as long as the dialog that uses them. A cancelled
 * dialog and a successful submission both report nullopt; a failure reports its message.
 */
#include "app/PrintPanel.h"

#include "output/PrintSubmission.h"

#include "core/BrevantError.h"

#include <QBuffer>
#include <QDialogButtonBox>
#include <QPageRanges>
#include <QPainter>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>

#include <cups/cups.h>

namespace brevant {

namespace {

// What the panel shows and sends: the PDF read back, and the printer it set up.
struct Shown {
    QByteArray pdf;
    QBuffer buffer;
    // Declared after the buffer it reads from, so it is destroyed first.
    QPdfDocument document;
    QPrinter printer{QPrinter::HighResolution};
};

// An empty list stands for the whole document. Ranges are cut to the pages there are: with 10
// pages, 8-12 becomes 8-10 and 11-12 is dropped.
QList<std::pair<int, int>> rangesOf(const QPrinter& printer, int pageCount)
{
    QList<std::pair<int, int>> ranges;
    if (printer.printRange() != QPrinter::PageRange)
        return ranges;
    for (const QPageRanges::Range& range : printer.pageRanges().toRangeList())
        if (range.from <= pageCount)
            ranges.append({std::max(range.from, 1), std::min(range.to, pageCount)});
    return ranges;
}

// Pages drawn from QtPdf renders at the printer's resolution, for printers that take no
// PDF; a page larger than the paper shrinks to fit, a smaller one keeps its size.
void paintPages(QPdfDocument& document, QPrinter& printer, const QList<std::pair<int, int>>& ranges)
{
    QList<int> pages;
    if (ranges.isEmpty())
        for (int i = 0; i < document.pageCount(); ++i)
            pages.append(i);
    // Ranges count from 1, QtPdf from 0: the range 2-4 gives the indices 1, 2 and 3.
    for (const auto& [from, to] : ranges)
        for (int page = from; page <= to; ++page)
            pages.append(page - 1);
    QPainter painter;
    if (!painter.begin(&printer))
        throw BrevantError(QStringLiteral("The document could not be sent to the printer."));
    // PDF sizes are in points, 72 to the inch: at 600 dpi a page 595 points wide becomes about
    // 4958 dots.
    const double dotsPerPoint = printer.resolution() / 72.0;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        // begin() has already opened the first sheet, so a newPage() before the first image would
        // leave a blank one.
        if (i > 0)
            printer.newPage();
        const QRectF paper = printer.pageRect(QPrinter::DevicePixel);
        QSizeF size = document.pagePointSize(pages[i]) * dotsPerPoint;
        // On paper of 400 x 600 dots, a page of 800 x 1000 shrinks to 400 x 500 and is then
        // centred with 50 dots above and below.
        if (size.width() > paper.width() || size.height() > paper.height())
            size.scale(paper.size(), Qt::KeepAspectRatio);
        const QImage image = document.render(pages[i], size.toSize());
        painter.drawImage(
            QRectF(QPointF((paper.width() - size.width()) / 2, (paper.height() - size.height()) / 2), size), image);
    }
    painter.end();
}

void submit(Shown& shown)
{
    QPrinter& printer = shown.printer;
    PrintRequest request;
    request.title = printer.docName();
    request.ranges = rangesOf(printer, shown.document.pageCount());
    request.media = printer.pageLayout().pageSize().key();
    request.landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;
    request.copies = printer.copyCount();
    // The file route comes first and passes on the PDF bytes themselves, so nothing is rendered
    // again.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        PrintSubmission::toFile(shown.pdf, printer.outputFileName(), request);
        return;
    }
    const QByteArray queue = printer.printerName().toUtf8();
    // The lookup just tests whether CUPS knows the queue. The result belongs to the caller, so it
    // is freed before toQueue, which gets the name instead.
    if (cups_dest_t* dest = queue.isEmpty() ? nullptr
                                            : cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.constData(), nullptr)) {
        cupsFreeDests(1, dest);
        PrintSubmission::toQueue(shown.pdf, printer.printerName(), request);
        return;
    }
    paintPages(shown.document, printer, request.ranges);
}

} // namespace

PrintPanel systemPrintPanel()
{
    PrintPanel panel;
    panel.open = [](QWidget* window, const QByteArray& pdf, const QString& title, PrintPanel::Done done) {
        // dialog->open() returns at once, so this state must outlive the call; the handlers'
        // copies of the pointer keep it.
        auto shown = std::make_shared<Shown>();
        shown->pdf = pdf;
        shown->buffer.setData(pdf);
        shown->buffer.open(QIODevice::ReadOnly);
        shown->document.load(&shown->buffer);
        // A document without pages counts as unreadable too, since the size of page 0 is needed
        // next.
        if (shown->document.status() != QPdfDocument::Status::Ready || shown->document.pageCount() < 1) {
            done(QStringLiteral("Could not read the print preview."));
            return;
        }
        QPrinter& printer = shown->printer;
        printer.setDocName(title);
        const QSizeF first = shown->document.pagePointSize(0);
        printer.setPageOrientation(first.width() > first.height() ? QPageLayout::Landscape : QPageLayout::Portrait);
        auto* dialog = new QPrintDialog(&printer, window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange
                           | QAbstractPrintDialog::PrintShowPageSize | QAbstractPrintDialog::PrintCollateCopies);
        dialog->setMinMax(1, shown->document.pageCount());
        // A native dialog has no Qt button box to find, and then there is no Preview button.
        // ActionRole keeps a click from closing the dialog.
        if (auto* buttons = dialog->findChild<QDialogButtonBox*>()) {
            QPushButton* preview = buttons->addButton(QStringLiteral("Preview"), QDialogButtonBox::ActionRole);
            QObject::connect(preview, &QPushButton::clicked, dialog, [dialog, shown] {
                auto* previewDialog = new QPrintPreviewDialog(&shown->printer, dialog);
                previewDialog->setAttribute(Qt::WA_DeleteOnClose);
                previewDialog->setWindowModality(Qt::WindowModal);
                // The signal can come again whenever the preview is laid out anew. The empty list
                // draws every page, whatever range the dialog has. Exceptions stop here because Qt
                // does not support throwing through a signal.
                QObject::connect(previewDialog, &QPrintPreviewDialog::paintRequested, previewDialog,
                                 [shown](QPrinter* target) {
                                     try {
                                         paintPages(shown->document, *target, {});
                                     } catch (const BrevantError&) {
                                     }
                                 });
                previewDialog->open();
            });
        }
        QObject::connect(dialog, &QDialog::finished, dialog, [shown, done](int result) {
            if (result != QDialog::Accepted) {
                done(std::nullopt);
                return;
            }
            try {
                submit(*shown);
                done(std::nullopt);
            } catch (const BrevantError& error) {
                done(error.message());
            }
        });
        dialog->open();
    };
    return panel;
}

} // namespace brevant
