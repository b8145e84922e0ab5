/*
 * Hands a finished PDF to a CUPS queue or writes it to a path, reporting failure as a
 * BrevantError. For a queue the page choice travels as a print option next to the whole PDF; for a
 * file qpdf picks the pages first. Where a file name has to be passed on, the bytes go through a
 * temporary copy that lives as long as the call.
 */
#include "output/PrintSubmission.h"

#include "core/BrevantError.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cups/cups.h>

namespace brevant::PrintSubmission {

namespace {

const QString kNotSent = QStringLiteral("The document could not be sent to the printer.");

// The PDF in a file only its owner can read, removed when the value goes.
std::unique_ptr<QTemporaryFile> privateCopy(const QByteArray& pdf)
{
    // Qt replaces the X run with a unique part. The flush below matters because the copy is
    // reopened by name, and bytes still buffered here would be missing.
    auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/brevant-print-XXXXXX.pdf"));
    if (!file->open() || !file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file->write(pdf) != pdf.size() || !file->flush())
        throw BrevantError(kNotSent);
    return file;
}

} // namespace

// {2,2} and {4,6} give "2,4-6". An empty list gives an empty text, so both callers test for that
// first.
QString rangeText(const QList<std::pair<int, int>>& ranges)
{
    QStringList parts;
    for (const auto& [from, to] : ranges)
        parts.append(from == to ? QString::number(from) : QStringLiteral("%1-%2").arg(from).arg(to));
    return parts.join(QLatin1Char(','));
}

void toQueue(const QByteArray& pdf, const QString& queue, const PrintRequest& request)
{
    const std::unique_ptr<QTemporaryFile> file = privateCopy(pdf);
    cups_option_t* options = nullptr;
    int count = 0;
    const auto add = [&](const char* name, const QString& value) {
        // CUPS copies name and value, so the temporary UTF-8 bytes may go. It may also move the
        // array, hence the new count and the pointer passed by address.
        count = cupsAddOption(name, value.toUtf8().constData(), count, &options);
    };
    if (!request.ranges.isEmpty())
        add("page-ranges", rangeText(request.ranges));
    if (!request.media.isEmpty())
        add("media", request.media);
    add("orientation-requested", request.landscape ? QStringLiteral("4") : QStringLiteral("3"));
    // Zero or a negative number is sent as one copy.
    add("copies", QString::number(std::max(request.copies, 1)));
    add("print-scaling", QStringLiteral("auto-fit"));
    const int job = cupsPrintFile(queue.toUtf8().constData(), QFile::encodeName(file->fileName()).constData(),
                                  request.title.toUtf8().constData(), count, options);
    // Freed before the result is tested, so the throw leaks nothing; a job id of 0 means failure.
    cupsFreeOptions(count, options);
    if (job == 0)
        throw BrevantError(kNotSent);
}

void toFile(const QByteArray& pdf, const QString& path, const PrintRequest& request)
{
    const QString notWritten =
        QStringLiteral("The PDF could not be written to ") + QDir::toNativeSeparators(path) + QLatin1Char('.');
    if (request.ranges.isEmpty()) {
        // QSaveFile replaces the target only on commit(), so a failed write leaves an existing
        // file as it was.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(pdf) != pdf.size() || !out.commit())
            throw BrevantError(notWritten);
        return;
    }
    const std::unique_ptr<QTemporaryFile> source = privateCopy(pdf);
    // Opened before qpdf starts, so a path that cannot be written fails without the wait.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        throw BrevantError(notWritten);
    QProcess qpdf;
    // The copy is named twice, as the main input and as the source of the pages; the final "-"
    // sends the result to standard output.
    qpdf.start(QStringLiteral("qpdf"), {source->fileName(), QStringLiteral("--pages"), source->fileName(),
                                        rangeText(request.ranges), QStringLiteral("--"), QStringLiteral("-")});
    // qpdf exits with 3 when it wrote the file with warnings.
    if (!qpdf.waitForFinished(120000) || qpdf.exitStatus() != QProcess::NormalExit
        || (qpdf.exitCode() != 0 && qpdf.exitCode() != 3))
        throw BrevantError(notWritten);
    const QByteArray selected = qpdf.readAllStandardOutput();
    if (out.write(selected) != selected.size() || !out.commit())
        throw BrevantError(notWritten);
}

} // namespace brevant::PrintSubmission
