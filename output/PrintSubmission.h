#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace brevant {

// What the print panel settled for one job.
struct PrintRequest {
    QString title;
    QList<std::pair<int, int>> ranges; // pages from 1, both ends included; empty: every page
    QString media; // the paper's key, "A4"
    bool landscape = false;
    int copies = 1;
};

// Sends a finished PDF on so that it stays vector. Each throws a BrevantError with the
// message for the user.
namespace PrintSubmission {
// "1-3,5"
QString rangeText(const QList<std::pair<int, int>>& ranges);
// To a CUPS queue: the PDF in a private temporary file (owner-only, removed once sent)
// with the request's options; only oversized pages are scaled down.
void toQueue(const QByteArray& pdf, const QString& queue, const PrintRequest& request);
// To a file: the PDF itself, or only the request's pages (through qpdf).
void toFile(const QByteArray& pdf, const QString& path, const PrintRequest& request);
} // namespace PrintSubmission

} // namespace brevant
