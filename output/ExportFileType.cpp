/*
 * Gives each export target its label, format key and page scope, and runs the conversion for the
 * interchange targets. prepare() looks up the format key, cuts the document down for single-page
 * formats, awaits the interchange preparation and hands the outcome to convert() on a worker
 * thread. The worker answers with an export or a sentence, which prepare() throws as a
 * BrevantError. The key spellings tie formatKey(), prepare() and convert() together, so a changed
 * key has to change in all three.
 */
#include "output/ExportFileType.h"

#include "core/BrevantError.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace brevant {

namespace {

using L = QLatin1StringView;

// What the worker hands back: the export or the sentence that refused it, so that
// nothing throws across the thread.
struct Converted {
    // Empty exactly when the conversion was refused; prepare() tests this and not the text of
    // failure.
    std::optional<InterchangeExport> result;
    QString failure;
};

Converted convert(QJsonObject prepared, QString format, QString pageID)
{
    try {
        std::optional<QJsonObject> rasters;
        // Only these two formats have rasters made beforehand; for the others write() receives an
        // empty optional.
        if (format == u"psd")
            rasters = AdobeInterchange::photoshopRasters(prepared, pageID);
        else if (format == u"pptx")
            rasters = AdobeInterchange::slideRasters(prepared);
        return {AdobeInterchange::write(prepared, format, pageID, rasters), {}};
    } catch (const BrevantError& error) {
        return {std::nullopt, error.message()};
    } catch (const std::bad_alloc&) {
        return {std::nullopt, QStringLiteral("There is not enough memory to convert this document.")};
    }
}

} // namespace

const QList<ExportFileType>& ExportFileType::choices()
{
    // Built once, on the first call, so the returned reference stays valid for later callers.
    static const QList<ExportFileType> list = [] {
        QList<ExportFileType> made;
        for (const ExportKind kind : ExportKinds::all())
            made.append(artwork(kind));
        made << powerPoint() << inDesign() << illustrator() << photoshop();
        return made;
    }();
    return list;
}

std::optional<ExportKind> ExportFileType::artworkKind() const
{
    // An interchange target still holds a kind, the constructor's default pdf, so the case has to
    // be asked first.
    if (m_case != Case::artwork)
        return std::nullopt;
    return m_kind;
}

QString ExportFileType::label() const
{
    switch (m_case) {
    case Case::artwork: return ExportKinds::rawValue(m_kind);
    case Case::powerPoint: return QStringLiteral("PowerPoint (PPTX)");
    case Case::inDesign: return QStringLiteral("InDesign (IDML)");
    case Case::illustrator: return QStringLiteral("Illustrator (SVG)");
    case Case::photoshop: return QStringLiteral("Photoshop (PSD)");
    }
    return {};
}

std::optional<QString> ExportFileType::formatKey() const
{
    switch (m_case) {
    case Case::artwork: return std::nullopt;
    case Case::powerPoint: return QStringLiteral("pptx");
    case Case::inDesign: return QStringLiteral("idml");
    case Case::illustrator: return QStringLiteral("svg");
    case Case::photoshop: return QStringLiteral("psd");
    }
    return std::nullopt;
}

std::optional<QString> ExportFileType::pageScope() const
{
    // Has to agree with allPages in prepare(), which decides what is really converted.
    switch (m_case) {
    case Case::artwork: return std::nullopt;
    case Case::powerPoint:
    case Case::inDesign: return QStringLiteral("All pages");
    case Case::illustrator:
    case Case::photoshop: return QStringLiteral("Current page");
    }
    return std::nullopt;
}

std::optional<QString> ExportFileType::description() const
{
    switch (m_case) {
    case Case::artwork: return std::nullopt;
    case Case::powerPoint:
        return QStringLiteral(
            "One slide per page. Basic text and shapes stay editable. Complex slides become pictures.");
    case Case::inDesign: return QStringLiteral("Export all pages with editable text, paths and embedded images.");
    case Case::illustrator:
        return QStringLiteral("Keep paths, groups and text editable. Fonts are referenced by name.");
    case Case::photoshop:
        return QStringLiteral("Keep layers and groups. Text, vectors and effects become pixel layers.");
    }
    return std::nullopt;
}

QJsonObject ExportFileType::singlePage(const QJsonObject& document, const QString& pageID)
{
    QJsonObject kept;
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        // A node without a page gives an undefined value, which toString() would turn into an
        // empty string, so isString() is asked before comparing.
        const QJsonValue page = it->toObject().value(L("page"));
        if (it.key() == u"project" || it.key() == pageID || (page.isString() && page.toString() == pageID))
            kept.insert(it.key(), *it);
    }
    return kept;
}

// The parameters are taken by value because the coroutine outlives the call. The target itself is
// read only before the first co_await; afterwards the local format is used.
QCoro::Task<InterchangeExport> ExportFileType::prepare(QJsonObject document, QString pageID,
                                                       std::shared_ptr<LiveLink> connection) const
{
    const std::optional<QString> format = formatKey();
    // Being thrown inside a coroutine, this reaches the caller when it awaits the task.
    if (!format)
        throw BrevantError(QStringLiteral("Choose an interchange format."));
    const bool allPages = *format == u"pptx" || *format == u"idml";
    // Stays empty for the all-page formats, which pass the whole document on.
    std::optional<QSet<QString>> pageIDs;
    if (!allPages) {
        document = singlePage(document, pageID);
        pageIDs = QSet<QString>{pageID};
    }
    QJsonObject prepared = co_await AdobeInterchange::prepare(std::move(document), std::move(connection), pageIDs);
    Converted converted = co_await QtConcurrent::run(convert, std::move(prepared), *format, pageID);
    if (!converted.result)
        throw BrevantError(converted.failure);
    co_return std::move(*converted.result);
}

} // namespace brevant
