/*
 * Lets the user choose how artwork is exported, then checks, prepares and writes the file.
 * ExportPanelState holds the choices and runs the work; ExportPanel is a form that passes edits to
 * it and redraws from it in refresh() whenever changed() is emitted. Artwork kinds are checked and
 * written straight from exportFile, while the other file types first pass through reviewExport,
 * whose prepared bytes are then saved. The work runs as coroutines on the main thread that wait
 * for callbacks or worker threads, test after each wait whether the panel still exists, and report
 * through finish(), which ends the busy state.
 */
#include "app/ExportPanel.h"

#include "canvas/SymbolIcon.h"
#include "model/FeatureState.h"
#include "core/BrevantError.h"
#include "core/DialogFolder.h"
#include "core/NodeAccess.h"
#include "model/EditorModel.h"
#include "model/EditorServices.h"
#include "output/DocumentPrint.h"
#include "app/InterchangeReview.h"
#include "output/OutputProfile.h"
#include "output/SVGExport.h"
#include "pages/PageSizing.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <cmath>

namespace brevant {

using Qt::StringLiterals::operator""_s;

namespace {

// Shown when the revision or the page differs after a review's preparation from what it was
// before.
constexpr auto kStale = "Artwork changed during preparation. Review the updated export again.";

// A value that is missing or is not a JSON number gives the fallback; a number written as a string
// is not converted.
double numberOr(const QJsonObject& node, QLatin1StringView key, double fallback)
{
    const QJsonValue value = node.value(key);
    return value.isDouble() ? value.toDouble() : fallback;
}

bool isRaster(ExportKind kind)
{
    return kind == ExportKind::png || kind == ExportKind::jpeg || kind == ExportKind::tiff;
}

QString filterFor(const QString& name, const QString& extension) { return u"%1 (*.%2)"_s.arg(name, extension); }

// The save dialog, opened where the file dialogs open.
std::optional<QString> chosenSavePath(QWidget* parent, const QString& proposed, const QString& filter)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(filter);
    // Takes the proposed name's extension, so a name typed without one still receives it.
    dialog.setDefaultSuffix(QFileInfo(proposed).suffix());
    dialog.setDirectory(DialogFolder::start());
    dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString path = dialog.selectedFiles().constFirst();
    // Only an accepted path is remembered; cancelling leaves the starting folder as it was.
    DialogFolder::remember(path);
    return path;
}

// The callback services awaited on the main thread.
QCoro::Task<std::optional<QString>> savedImage(std::shared_ptr<RasterSession> session)
{
    // The callback and the coroutine share the result and the promise, so both stay alive until
    // the last of the two lets go. An empty result means the image was saved.
    auto failure = std::make_shared<std::optional<QString>>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    session->ensureImageSaved([failure, promise](std::optional<QString> refused) {
        *failure = std::move(refused);
        // The result is stored first, because finishing the promise is what lets the waiting
        // coroutine go on and read it.
        promise->finish();
    });
    co_await done;
    co_return std::move(*failure);
}

// The document is meant to be used only when failure is empty; exportingArtwork tests that first.
struct Prepared {
    QJsonObject document;
    std::optional<QString> failure;
};

// Turns the callback into something to await. The connection is held by value so that the raw
// pointer taken from it stays valid through the wait, while rasters is a reference and must
// outlive the call.
QCoro::Task<Prepared> preparedRasters(RasterExport& rasters, QJsonObject document, std::shared_ptr<LiveLink> connection,
                                      QSet<QString> pages)
{
    auto result = std::make_shared<Prepared>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    rasters.prepared(document, connection.get(), pages, true,
                     [result, promise](QJsonObject prepared, std::optional<QString> failure) {
                         *result = {std::move(prepared), std::move(failure)};
                         promise->finish();
                     });
    co_await done;
    co_return std::move(*result);
}

// Every page, or only the given one. (No braced lists here: they would sit in a
// coroutine frame, which GCC 12 cannot build.)
QSet<QString> pagesOf(const QJsonObject& document, const QString& only)
{
    QSet<QString> pages;
    if (!only.isEmpty()) {
        pages.insert(only);
        return pages;
    }
    // The document maps ids to nodes, so the keys of the nodes whose kind is page are the page
    // ids.
    for (auto it = document.constBegin(); it != document.constEnd(); ++it)
        if (it->toObject().value(QLatin1StringView("kind")).toString() == u"page")
            pages.insert(it.key());
    return pages;
}

// What the worker thread reports: a failure sentence, or neither (written or stopped).
struct Written {
    std::optional<QString> failure;
    // Kept apart from failure so that a cancelled export ends without an error and without a saved
    // message.
    bool stopped = false;
};

// The workers run outside the coroutines, which keeps their lambdas out of the frames.
QFuture<Written> written(QJsonObject document, QString pageID, ExportOptions options, QString path,
                         PrintExporter::WriteControl control)
{
    return QtConcurrent::run(
        [document = std::move(document), pageID, options, path, control = std::move(control)]() -> Written {
            // Exceptions become values inside the worker, so the coroutine has a single result to
            // examine. The specific types come before std::exception, which would otherwise catch
            // any of them derived from it and lose their meaning.
            try {
                PrintExporter::write(document, pageID, options, path, control);
                return {};
            } catch (const BrevantError& error) {
                return {error.message()};
            } catch (const PrintCancelled&) {
                return {std::nullopt, true};
            } catch (const std::exception&) {
                return {QStringLiteral("Could not encode the export.")};
            }
        });
}

QFuture<Written> savedBytes(QByteArray bytes, QString path)
{
    return QtConcurrent::run([bytes, path]() -> Written {
        // QSaveFile writes to a temporary file and replaces the target only in commit(), so a
        // failed write leaves an existing file as it was. A short write counts as a failure too.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            return {file.errorString().isEmpty() ? QStringLiteral("The file could not be saved.") : file.errorString()};
        return {};
    });
}

// A failed or stopped export has no message. A path ending in folder/Poster.pdf gives "Saved
// Poster.pdf".
std::optional<QString> savedMessage(const Written& result, const QString& path)
{
    if (result.failure || result.stopped)
        return std::nullopt;
    return QStringLiteral("Saved ") + QFileInfo(path).fileName();
}

} // namespace

// Starts from the choices kept with the model if there are any, else from defaults taken from the
// page. It then connects changed() to the code that keeps the choices, so any method that alters a
// choice has to emit that signal for the next sheet to start from it.
ExportPanelState::ExportPanelState(EditorModel* model, QObject* parent) : QObject(parent), m_model(model)
{
    // A default without a parent window; the panel replaces it with one that opens the dialog over
    // itself.
    m_chooseSave = [](const QString& proposed, const QString& filter) {
        return chosenSavePath(nullptr, proposed, filter);
    };
    m_prepare = [](ExportFileType type, QJsonObject document, QString pageID, std::shared_ptr<LiveLink> connection) {
        return type.prepare(std::move(document), std::move(pageID), std::move(connection));
    };
    if (const ExportChoices* kept = m_model ? findFeatureState<ExportChoices>(*m_model) : nullptr) {
        m_options = kept->options;
        m_fileType = kept->fileType;
    } else {
        const QJsonObject current = page();
        m_options.paper = u"current"_s;
        m_options.dpi = pageResolution();
        if (imageDocument()) {
            // An image document starts as PNG at 96 ppi, which overrides the page resolution set
            // just above and matches the "Original pixels" entry.
            m_fileType = ExportFileType::artwork(ExportKind::png);
            m_options.kind = ExportKind::png;
            m_options.dpi = 96;
        }
        // Only a page wider than it is high starts as landscape; a square page, or one without a
        // size, starts as portrait.
        m_options.landscape = numberOr(current, QLatin1StringView("width"), 0)
                              > numberOr(current, QLatin1StringView("height"), 0);
    }
    if (m_model) {
        // Every choice goes through changed(); the results (review, messages) stay the sheet's.
        connect(this, &ExportPanelState::changed, this, [this] {
            if (!m_model)
                return;
            ExportChoices& kept = featureState<ExportChoices>(*m_model);
            kept.options = m_options;
            kept.fileType = m_fileType;
        });
        // Without a reviewed result there is nothing an edit could make out of date, so the
        // message of a finished export stays. With one, the result and the user's acceptance are
        // dropped.
        connect(m_model, &EditorModel::revisionChanged, this, [this] {
            if (!m_prepared)
                return;
            clearResult();
            Q_EMIT changed();
        });
        // A change of page clears the messages as well, whether or not a review was made.
        connect(m_model, &EditorModel::pageIDChanged, this, [this] {
            clearResult();
            Q_EMIT changed();
        });
    }
}

// Asks a running artwork export to stop. Its coroutine then finds its guarded pointer empty and
// does not call finish().
ExportPanelState::~ExportPanelState() { cancel(); }

QJsonObject ExportPanelState::page() const { return m_model ? m_model->page() : QJsonObject(); }

// Gives a whole number from 72 to 600, with 150 for a page that has no dpi. For example 50 gives
// 72, 96.4 gives 96 and 1200 gives 600.
int ExportPanelState::pageResolution(const QJsonObject& page)
{
    const double dpi = numberOr(page, QLatin1StringView("dpi"), 150);
    // Written as a negated comparison so that NaN, for which every comparison is false, also ends
    // at 72.
    if (!(dpi >= 72))
        return 72;
    return int(std::round(std::min(dpi, 600.0)));
}

int ExportPanelState::pageResolution() const { return pageResolution(page()); }

bool ExportPanelState::rasterSVG() const
{
    if (!m_model)
        return false;
    // One visible layer that needs raster output is enough; hidden layers are not asked. The
    // answer only selects the note shown for SVG.
    for (const LayerItem& layer : m_model->layers())
        if (!flag(layer.values, QLatin1StringView("hidden")) && SVGExporter::needsRaster(layer.values))
            return true;
    return false;
}

bool ExportPanelState::imageDocument() const { return m_model && m_model->isImageDocument(); }

// The way in for single option edits: the edit runs on m_options and one changed() follows, which
// both keeps the choice and redraws the form. A reviewed result is left alone.
void ExportPanelState::change(const std::function<void(ExportOptions&)>& edit)
{
    edit(m_options);
    Q_EMIT changed();
}

// Switches several options together. Press brings bleed, 300 ppi and the current page size;
// leaving it turns bleed off and returns to the page's resolution, but does not bring back a paper
// chosen before.
void ExportPanelState::setPress(bool press)
{
    m_options.press = press;
    m_options.includeBleed = press;
    if (press) {
        m_options.dpi = 300;
        m_options.paper = u"current"_s;
    } else {
        m_options.dpi = pageResolution();
    }
    m_error.reset();
    Q_EMIT changed();
}

void ExportPanelState::setFileType(const ExportFileType& type)
{
    m_fileType = type;
    // A type that is not artwork leaves the last artwork kind in m_options.
    if (const std::optional<ExportKind> kind = type.artworkKind())
        m_options.kind = *kind;
    // A prepared result belongs to the type it was made for, so it must not survive the change, or
    // exportFile would save the old bytes under the new type.
    clearResult();
    Q_EMIT changed();
}

void ExportPanelState::setAccepted(bool accepted)
{
    m_accepted = accepted;
    Q_EMIT changed();
}

// Emits nothing itself; the callers here follow it with changed() so that the form is redrawn
// once.
void ExportPanelState::clearResult()
{
    m_prepared.reset();
    m_accepted = false;
    m_error.reset();
    m_exported.reset();
}

// Decides which form rows an artwork kind shows and whether each can be edited. refresh() matches
// the rows by label text, so a label here must equal the one given to addRow exactly, or the row
// stays hidden. A JPEG on a preset paper, for instance, gets bleed, paper size, orientation,
// resolution and image size.
QList<ExportPanelState::Row> ExportPanelState::artworkRows() const
{
    const ExportKind kind = m_options.kind;
    const bool pdf = kind == ExportKind::pdf;
    const bool press = pdf && m_options.press;
    QList<Row> rows;
    if (pdf)
        rows.append({u"Preset"_s});
    if (press)
        rows.append({u"Output intent"_s});
    if (pdf)
        rows.append({u"Crop marks"_s});
    if (press)
        rows.append({u"Allow raster pages for complex effects"_s});
    rows.append({u"Include document bleed"_s});
    if (pdf && !imageDocument())
        rows.append({u"All pages · preserve individual sizes"_s});
    // The row stays visible but locked for a PDF of all pages, where each page keeps its own size,
    // and for press, where setPress has fixed the current page.
    rows.append({u"Paper size"_s, !(pdf && (m_options.allPages || m_options.press))});
    // The current page brings its own shape, so orientation is offered only with a preset paper.
    if (m_options.paper != u"current")
        rows.append({u"Orientation"_s});
    if (isRaster(kind)) {
        rows.append({u"Resolution"_s});
        rows.append({u"Image size"_s});
    }
    return rows;
}

QList<ExportPanelState::Choice> ExportPanelState::resolutionEntries() const
{
    const int document = pageResolution();
    QList<Choice> entries;
    // The page's own resolution is listed only if it is not one of the three standard ones. A page
    // at 200 ppi gives 200, 72, 150, 300.
    if (document != 72 && document != 150 && document != 300)
        entries.append({u"%1 ppi · Document"_s.arg(document), document});
    // An image document at 96 ppi already has that value as its document entry, so this one is
    // left out and no number appears twice.
    if (imageDocument() && document != 96)
        entries.append({u"96 ppi · Original pixels"_s, 96});
    entries.append({u"72 ppi · Screen"_s, 72});
    entries.append({u"150 ppi · Large format / proof"_s, 150});
    entries.append({u"300 ppi · High resolution"_s, 300});
    return entries;
}

QList<ExportPanelState::Choice> ExportPanelState::paperEntries() const
{
    // Paper entries are told apart by id and leave the resolution at 0. The first one's id is the
    // value m_options.paper starts with.
    QList<Choice> entries{{imageDocument() ? u"Image size"_s : u"Current page"_s, 0, u"current"_s}};
    for (const PaperPreset& preset : PaperPreset::all())
        entries.append({preset.label(), 0, preset.id});
    return entries;
}

QString ExportPanelState::imageSize() const
{
    const ExportPixels size = m_options.pixels(page());
    // A size that is not positive shows a dash instead of a pixel count.
    if (size.width <= 0 || size.height <= 0)
        return u"—"_s;
    return u"%1 × %2 px"_s.arg(size.width).arg(size.height);
}

QString ExportPanelState::bleedNote() const
{
    return m_options.includeBleed ? u"Bleed uses each page’s settings. Extend artwork past the trim edge to cover it."_s
                                  : u"Exports to the trim edge without bleed."_s;
}

std::optional<QString> ExportPanelState::kindNote() const
{
    // The kinds without a note are listed, with no default, so a compiler that checks enum
    // switches can point out a kind added later.
    switch (m_options.kind) {
    case ExportKind::pdf:
        return m_options.press ? u"Embeds the printer’s CMYK profile as the output intent. RGB artwork remains colour "
                                 u"managed. Check the PDF with your printer before production."_s
                               : u"Preserves text and vectors. Pages with complex effects are rendered as images."_s;
    case ExportKind::svg:
        return rasterSVG() ? u"Effects are exported as a raster proof inside the SVG."_s
                           : u"Shapes and paths remain vectors; text stays text, its fonts embedded. Readers that "
                             u"ignore embedded fonts need them installed."_s;
    case ExportKind::png:
    case ExportKind::jpeg:
    case ExportKind::tiff: break;
    }
    return std::nullopt;
}

// A type that is not artwork needs two clicks: the first makes the review, and once a result is
// there the same button exports it.
QString ExportPanelState::mainButtonTitle() const
{
    return !m_fileType.artworkKind() && !m_prepared ? u"Review Export"_s : u"Export…"_s;
}

bool ExportPanelState::mainButtonEnabled() const
{
    // Before a review there is no result to lose anything, so the button is enabled and can start
    // one. Afterwards a lossy result blocks it until the user accepts the changes.
    return !m_busy && !(m_prepared && m_prepared->report.hasLoss() && !m_accepted);
}

QString ExportPanelState::proposedName(const QString& base, const std::optional<QString>& paper,
                                       const QString& extension)
{
    QString name = base;
    // Slashes and colons would be read as part of a path on some platforms. "Menu 1/2" with paper
    // "current" and extension "pdf" becomes "Menu 1-2-current.pdf".
    name.replace(u'/', u'-').replace(u':', u'-');
    if (paper)
        name += u'-' + *paper;
    return name + u'.' + extension;
}

QString ExportPanelState::proposedName() const
{
    if (const std::optional<ExportKind> kind = m_fileType.artworkKind()) {
        // A file of every page is the document's, and each page keeps its own size.
        if (*kind == ExportKind::pdf && m_options.allPages)
            return proposedName(m_model ? m_model->title() : u"Artwork"_s, std::nullopt,
                                ExportKinds::fileExtension(*kind));
        const QJsonValue name = page().value(QLatin1StringView("name"));
        return proposedName(name.isString() ? name.toString() : u"Artwork"_s, m_options.paper,
                            ExportKinds::fileExtension(*kind));
    }
    // The extension is known only from the prepared result, which exportFile makes sure of before
    // it asks for this name.
    return proposedName(m_model ? m_model->title() : QString(), std::nullopt,
                        m_prepared ? m_prepared->fileExtension : QString());
}

void ExportPanelState::importProfile(const QString& path)
{
    try {
        // Read into a local first: if reading throws, the earlier profile and its name stay in
        // place and only the error changes.
        QByteArray bytes = OutputProfile::read(path);
        m_options.profile = std::move(bytes);
        m_options.profileName = QFileInfo(path).fileName();
        m_error.reset();
    } catch (const BrevantError& failure) {
        m_error = failure.message();
    }
    Q_EMIT changed();
}

// The common end of reviews and exports. It replaces both messages, so two empty values clear
// them, as after a cancel. A prepared result is kept, which lets the same reviewed bytes be saved
// again without another review.
void ExportPanelState::finish(std::optional<QString> failure, std::optional<QString> saved)
{
    m_busy = false;
    // From here on cancel() has nothing to stop, until the next artwork export makes a new source.
    m_stop.reset();
    m_pagesDone = m_pageCount = 0;
    m_error = std::move(failure);
    m_exported = std::move(saved);
    Q_EMIT changed();
}

void ExportPanelState::reviewExport()
{
    if (!m_model || m_busy)
        return;
    // Set before the coroutine starts, so a second click during the preparation returns at the
    // test above.
    m_busy = true;
    Q_EMIT changed();
    reviewing(this, m_fileType, m_model->pageID());
}

// The arguments are taken by value because the coroutine runs on after reviewExport has returned.
// The page id is the one current at the click, and the result counts only if that page and the
// revision are still the same at the end.
QCoro::Task<void> ExportPanelState::reviewing(QPointer<ExportPanelState> self, ExportFileType type, QString pageID)
{
    QPointer<EditorModel> model = self->m_model;
    // Pending pixel edits must be saved before the document is read below; a refused save ends the
    // review with its message.
    if (const std::shared_ptr<RasterSession> session = model->pixelEditor()) {
        const std::optional<QString> failure = co_await savedImage(session);
        // The panel can be closed or the model destroyed during any wait, so both are tested
        // before either is used again.
        if (!self || !model)
            co_return;
        if (failure) {
            self->finish(failure, std::nullopt);
            co_return;
        }
    }
    // Taken after the image has been saved, so that a revision caused by the save itself is not
    // mistaken for an edit by the user.
    const int revision = model->revision();
    std::optional<InterchangeExport> result;
    std::optional<QString> failure;
    try {
        result = co_await self->m_prepare(type, model->renderDocument(), pageID, model->live());
    } catch (const BrevantError& error) {
        // Only noted here; whether the panel still exists has to be tested first, and that is done
        // once for both outcomes below.
        failure = error.message();
    }
    if (!self || !model)
        co_return;
    if (failure) {
        self->finish(failure, std::nullopt);
        co_return;
    }
    // An edit during the wait finds no prepared result, so the revisionChanged handler does
    // nothing about it. This comparison is what keeps an outdated result from being offered.
    if (model->revision() != revision || model->pageID() != pageID) {
        self->finish(QString::fromUtf8(kStale), std::nullopt);
        co_return;
    }
    // Stored before finish(), whose changed() makes the form show the review.
    self->m_prepared = std::move(result);
    self->finish(std::nullopt, std::nullopt);
}

// Runs in a fixed order: check the settings or the review, ask for a path, mark the panel busy,
// then start a coroutine. Returning at any point before the busy flag leaves the panel ready for
// another attempt.
void ExportPanelState::exportFile()
{
    if (!m_model || m_busy)
        return;
    m_error.reset();
    m_exported.reset();
    const std::optional<ExportKind> kind = m_fileType.artworkKind();
    QString filter;
    if (kind) {
        m_options.kind = *kind;
        // What the writer would refuse from the settings and the document alone is said
        // before any file name is asked for.
        try {
            // The option check applies to the PDF and raster kinds; SVG goes without it.
            if (*kind != ExportKind::svg)
                m_options.validate(page());
            // An empty page id stands for every page, so a PDF of all pages is checked as a whole.
            if (*kind == ExportKind::pdf)
                ArtworkPrintPDF::check(m_model->renderDocument(), m_options,
                                       m_options.allPages ? std::nullopt : std::optional(m_model->pageID()));
        } catch (const BrevantError& failure) {
            m_error = failure.message();
            Q_EMIT changed();
            return;
        }
        filter = filterFor(ExportKinds::rawValue(*kind), ExportKinds::fileExtension(*kind));
    } else {
        // With no result yet, the click starts a review instead, and the user presses the button
        // again to save.
        if (!m_prepared) {
            Q_EMIT changed();
            reviewExport();
            return;
        }
        // The button is already disabled in this state; the test repeats the rule for calls that
        // do not come from it.
        if (m_prepared->report.hasLoss() && !m_accepted) {
            Q_EMIT changed();
            return;
        }
        filter = filterFor(m_fileType.label(), m_prepared->fileExtension);
    }
    Q_EMIT changed();
    // Copies are taken before the save dialog, because the dialog runs its own event loop, in
    // which a change to the model can clear m_prepared. What is written is what stood here at the
    // click.
    const QString pageID = m_model->pageID();
    const ExportOptions options = m_options;
    const QByteArray bytes = kind ? QByteArray() : m_prepared->data;
    const std::optional<QString> path = m_chooseSave ? m_chooseSave(proposedName(), filter) : std::nullopt;
    // Cancelling the dialog starts nothing and shows no message.
    if (!path || path->isEmpty())
        return;
    m_busy = true;
    if (kind) {
        // A new source for each export, since a stop request cannot be withdrawn. Saving reviewed
        // bytes has none and runs to its end.
        m_stop = std::make_shared<std::stop_source>();
        Q_EMIT changed();
        exportingArtwork(this, *kind, pageID, options, *path, m_stop);
    } else {
        Q_EMIT changed();
        exportingBytes(this, bytes, *path);
    }
}

QCoro::Task<void> ExportPanelState::exportingBytes(QPointer<ExportPanelState> self, QByteArray bytes, QString path)
{
    const Written result = co_await savedBytes(std::move(bytes), path);
    // The file is written even if the panel has been closed meanwhile; only the message is
    // dropped.
    if (self)
        self->finish(result.failure, savedMessage(result, path));
}

// Saves pending pixel edits, reads the document, has its rasters prepared, then writes on a worker
// thread. The stop source is shared with the coroutine, so it can be asked even after the panel is
// gone or finish() has reset m_stop.
QCoro::Task<void> ExportPanelState::exportingArtwork(QPointer<ExportPanelState> self, ExportKind kind, QString pageID,
                                                     ExportOptions options, QString path,
                                                     std::shared_ptr<std::stop_source> stop)
{
    QPointer<EditorModel> model = self->m_model;
    if (const std::shared_ptr<RasterSession> session = model->pixelEditor()) {
        const std::optional<QString> failure = co_await savedImage(session);
        // A cancel during the wait ends here with two empty values, so the panel becomes usable
        // again and shows neither an error nor a saved file.
        if (!self || !model || stop->stop_requested()) {
            if (self)
                self->finish(std::nullopt, std::nullopt);
            co_return;
        }
        if (failure) {
            self->finish(failure, std::nullopt);
            co_return;
        }
    }
    QJsonObject document = model->renderDocument();
    // When no raster service is set, the document goes to the writer as it was read.
    if (RasterExport* rasters = EditorServices::rasterExport()) {
        const bool everyPage = kind == ExportKind::pdf && options.allPages;
        // Named arguments: GCC 12 may destroy a temporary passed to a coroutine twice.
        std::shared_ptr<LiveLink> connection = model->live();
        // An empty id asks pagesOf for every page. Only a PDF of all pages needs that; the other
        // exports prepare the one page chosen.
        QSet<QString> pages = pagesOf(document, everyPage ? QString() : pageID);
        const QCoro::Task<Prepared> preparing =
            preparedRasters(*rasters, document, std::move(connection), std::move(pages));
        Prepared prepared = co_await preparing;
        if (!self || !model || stop->stop_requested()) {
            if (self)
                self->finish(std::nullopt, std::nullopt);
            co_return;
        }
        if (prepared.failure) {
            self->finish(prepared.failure, std::nullopt);
            co_return;
        }
        // From here on the prepared copy is written; the model's own document is not changed.
        document = std::move(prepared.document);
    }
    // The worker gets copies of its inputs and a stop token, so it does not touch the model.
    const Written result =
        co_await written(std::move(document), pageID, options, path, progressControl(self, stop->get_token()));
    // A stop that came after the file was committed still reports the saved file.
    if (self)
        self->finish(result.stopped ? std::nullopt : result.failure, savedMessage(result, path));
}

PrintExporter::WriteControl ExportPanelState::progressControl(QPointer<ExportPanelState> self, std::stop_token stop)
{
    // Page counts travel back as queued calls; the worker holds no reference to the panel.
    PrintExporter::WriteControl control;
    control.stop = std::move(stop);
    control.progress = [self](int done, int total) {
        // The application object is the context because it outlives the panel, and it makes the
        // call run on the main thread, where the guarded pointer can be tested and the counts
        // changed.
        QMetaObject::invokeMethod(
            qApp,
            [self, done, total] {
                // A count still queued when finish() has run is dropped, or it would bring back
                // the progress that finish() cleared.
                if (!self || !self->m_busy)
                    return;
                self->m_pagesDone = done;
                self->m_pageCount = total;
                Q_EMIT self->changed();
            },
            Qt::QueuedConnection);
    };
    return control;
}

// Only asks. The panel stays busy until the coroutine notices the request and calls finish(), and
// a file that was committed first is still reported as saved.
void ExportPanelState::cancel()
{
    if (m_stop)
        m_stop->request_stop();
}

QString ExportPanelState::progressText() const
{
    if (m_pageCount <= 0)
        return u"Preparing…"_s;
    // The count of finished pages plus one names the page in work, held at the total. With 2 of 5
    // done it reads "Page 3 of 5", and with 5 done it stays at "Page 5 of 5".
    return u"Page %1 of %2"_s.arg(std::min(m_pagesDone + 1, m_pageCount)).arg(m_pageCount);
}

// The dialog.

namespace {

// Scales relative to the given font, so the sheet follows the system's text size. Bold is set
// either way, which means leaving it out turns bold off.
QFont sized(QFont font, double scale, bool bold = false)
{
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    return font;
}

// Copies the placeholder colour from the label's palette at the time of the call, which greys the
// text without a fixed colour.
void secondary(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
}

} // namespace

// Creates each widget once and connects the edits to the state. What the widgets show is left to
// refresh(), called at the end and after each change, so a new control needs both a connection
// here and a line there.
ExportPanel::ExportPanel(EditorModel* model, QWidget* helpButton, QWidget* parent)
    : QWidget(parent), m_model(model), m_state(new ExportPanelState(model, this))
{
    setFixedWidth(490);
    m_state->setSaveChooser(
        [this](const QString& proposed, const QString& filter) { return chosenSavePath(this, proposed, filter); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    auto* titleRow = new QHBoxLayout;
    auto* symbol = new QLabel(this);
    symbol->setPixmap(symbolIcon(u"square.and.arrow.up"_s, palette().color(QPalette::WindowText), 18).pixmap(22, 22));
    titleRow->addWidget(symbol);
    auto* title = new QLabel(u"Export artwork"_s, this);
    title->setFont(sized(title->font(), 1.4, true));
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);

    m_pageName = InterchangeReview::plainLabel(QString(), this);
    secondary(m_pageName);
    column->addWidget(m_pageName);

    auto* scroll = new QScrollArea(this);
    scroll->setFixedHeight(325);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The choices sit in one widget so that refresh() can disable them together while an export
    // runs.
    m_form = new QWidget(scroll);
    auto* formColumn = new QVBoxLayout(m_form);
    formColumn->setContentsMargins(0, 0, 0, 0);
    m_rows = new QFormLayout;
    m_rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    formColumn->addLayout(m_rows);
    scroll->setWidget(m_form);
    column->addWidget(scroll);

    m_fileType = new QComboBox(m_form);
    for (const ExportFileType& type : ExportFileType::choices())
        m_fileType->addItem(type.label());
    // Must stay the first row: refresh() starts its loop at row 1 and so leaves the file type
    // visible for every type.
    m_rows->addRow(u"File type"_s, m_fileType);
    // The combo box is filled in the order of choices(), so its index is also the index of the
    // type. Changes made by refresh() are ignored through m_refreshing.
    connect(m_fileType, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_refreshing && index >= 0)
            if (index < ExportFileType::choices().size())
                m_state->setFileType(ExportFileType::choices().at(index));
    });

    m_preset = new QComboBox(m_form);
    m_preset->addItems({u"Proof"_s, u"PDF/X-4"_s});
    m_rows->addRow(u"Preset"_s, m_preset);
    connect(m_preset, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_refreshing)
            m_state->setPress(index == 1);
    });

    m_profile = new QPushButton(m_form);
    m_rows->addRow(u"Output intent"_s, m_profile);
    connect(m_profile, &QPushButton::clicked, this, &ExportPanel::chooseProfile);

    // Makes a checkbox row bound to one boolean option through a pointer to member. The label is
    // also the key that artworkRows uses to show the row.
    const auto toggle = [this](const QString& label, bool ExportOptions::*field) {
        auto* box = new QCheckBox(m_form);
        m_rows->addRow(label, box);
        connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
            if (!m_refreshing)
                m_state->change([&](ExportOptions& options) { options.*field = on; });
        });
        return box;
    };
    m_cropMarks = toggle(u"Crop marks"_s, &ExportOptions::cropMarks);
    m_allowComposite = toggle(u"Allow raster pages for complex effects"_s, &ExportOptions::allowComposite);
    m_bleed = toggle(u"Include document bleed"_s, &ExportOptions::includeBleed);
    m_allPages = toggle(u"All pages · preserve individual sizes"_s, &ExportOptions::allPages);

    m_paper = new QComboBox(m_form);
    // The paper id travels as item data, so the handler and refresh() do not rely on the order of
    // the entries.
    for (const ExportPanelState::Choice& entry : m_state->paperEntries())
        m_paper->addItem(entry.label, entry.id);
    m_rows->addRow(u"Paper size"_s, m_paper);
    connect(m_paper, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_refreshing && index >= 0) {
            const QString id = m_paper->itemData(index).toString();
            m_state->change([&](ExportOptions& options) { options.paper = id; });
        }
    });

    m_orientation = new QWidget(m_form);
    auto* segments = new QHBoxLayout(m_orientation);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_orientations = new QButtonGroup(this);
    for (const auto& [label, landscape] : {std::pair{u"Portrait"_s, false}, std::pair{u"Landscape"_s, true}}) {
        auto* segment = new QToolButton(m_orientation);
        segment->setText(label);
        segment->setCheckable(true);
        segments->addWidget(segment);
        // The button id is the landscape flag as a number: 0 for portrait, 1 for landscape. The
        // click handler and refresh() both use that mapping.
        m_orientations->addButton(segment, int(landscape));
    }
    segments->addStretch(1);
    m_rows->addRow(u"Orientation"_s, m_orientation);
    // idClicked follows clicks and not setChecked(), so unlike the other controls this one needs
    // no m_refreshing test.
    connect(m_orientations, &QButtonGroup::idClicked, this,
            [this](int id) { m_state->change([&](ExportOptions& options) { options.landscape = id == 1; }); });

    // Left empty here, because the entries depend on the page; refresh() fills it each time.
    m_resolution = new QComboBox(m_form);
    m_rows->addRow(u"Resolution"_s, m_resolution);
    connect(m_resolution, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_refreshing && index >= 0) {
            const int dpi = m_resolution->itemData(index).toInt();
            m_state->change([&](ExportOptions& options) { options.dpi = dpi; });
        }
    });
    m_imageSize = InterchangeReview::plainLabel(QString(), m_form);
    m_rows->addRow(u"Image size"_s, m_imageSize);

    m_pages = InterchangeReview::plainLabel(QString(), m_form);
    m_rows->addRow(u"Pages"_s, m_pages);
    m_description = InterchangeReview::plainLabel(QString(), m_form);
    secondary(m_description);
    formColumn->addWidget(m_description);
    m_review = new QWidget(m_form);
    auto* review = new QVBoxLayout(m_review);
    review->setContentsMargins(0, 6, 0, 0);
    auto* header = new QLabel(u"Conversion review"_s, m_review);
    header->setFont(sized(header->font(), 1.0, true));
    review->addWidget(header);
    m_counts = InterchangeReview::plainLabel(QString(), m_review);
    review->addWidget(m_counts);
    // Holds one row per conversion issue, emptied and filled again by refreshReview().
    m_issues = new QVBoxLayout;
    review->addLayout(m_issues);
    formColumn->addWidget(m_review);
    formColumn->addStretch(1);

    m_notes = new QWidget(this);
    auto* notes = new QVBoxLayout(m_notes);
    notes->setContentsMargins(0, 0, 0, 0);
    notes->setSpacing(8);
    m_accept = new QCheckBox(u"Export with these changes"_s, m_notes);
    connect(m_accept, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_refreshing)
            m_state->setAccepted(on);
    });
    notes->addWidget(m_accept);
    m_ready = new QLabel(u"Ready to export"_s, m_notes);
    notes->addWidget(m_ready);
    const QFont callout = sized(font(), 0.92);
    // Makes one greyed note at the given scale and adds it to the notes column; the callers keep
    // the label so that refresh() can switch it.
    const auto note = [&](const QString& text, double scale) {
        QLabel* label = InterchangeReview::plainLabel(text, m_notes);
        label->setFont(sized(font(), scale));
        secondary(label);
        notes->addWidget(label);
        return label;
    };
    m_checkNote = note(u"Check layout, fonts and colours in the exported file."_s, 0.92);
    m_reviewNote = note(u"Review changes to appearance and editability before saving."_s, 0.92);
    m_bleedNote = note(QString(), 0.92);
    m_kindNote = note(QString(), 0.85);
    notes->addStretch(1);
    column->addWidget(m_notes);

    m_status = InterchangeReview::plainLabel(QString(), this);
    m_status->setFont(callout);
    // A fixed height keeps the buttons in place when a message appears or goes.
    m_status->setFixedHeight(36);
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_status);

    auto* buttons = new QHBoxLayout;
    // The help button is optional; when given, it becomes a child of the panel.
    if (helpButton) {
        helpButton->setParent(this);
        helpButton->setFixedSize(22, 22);
        buttons->addWidget(helpButton);
    }
    m_spinner = new QProgressBar(this);
    // An empty range makes the bar show activity without a percentage; the page count stands in
    // the label beside it.
    m_spinner->setRange(0, 0);
    m_spinner->setFixedSize(48, 12);
    m_spinner->setTextVisible(false);
    buttons->addWidget(m_spinner);
    m_progress = InterchangeReview::plainLabel(QString(), this);
    m_progress->setWordWrap(false);
    secondary(m_progress);
    buttons->addWidget(m_progress);
    buttons->addStretch(1);
    m_cancel = new QPushButton(u"Cancel"_s, this);
    // Cancel and Close give up automatic default behaviour, so that Return goes to the main
    // button.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, m_state, &ExportPanelState::cancel);
    buttons->addWidget(m_cancel);
    m_close = new QPushButton(u"Close"_s, this);
    m_close->setAutoDefault(false);
    connect(m_close, &QPushButton::clicked, this, &ExportPanel::dismiss);
    buttons->addWidget(m_close);
    m_main = new QPushButton(this);
    m_main->setDefault(true);
    connect(m_main, &QPushButton::clicked, m_state, &ExportPanelState::exportFile);
    buttons->addWidget(m_main);
    column->addLayout(buttons);

    connect(m_state, &ExportPanelState::changed, this, &ExportPanel::refresh);
    // The state emits nothing for an edit when no review exists, so the panel also listens to the
    // model to keep the page name and the image size current.
    if (model)
        for (auto signal : {&EditorModel::revisionChanged, &EditorModel::pageIDChanged})
            connect(model, signal, this, &ExportPanel::refresh);
    refresh();
}

bool ExportPanel::rowShown(QWidget* field) const
{
    int row = -1;
    QFormLayout::ItemRole role;
    m_rows->getWidgetPosition(field, &row, &role);
    // The row is -1 for a widget that is not in the form, which counts as not shown.
    return row >= 0 && m_rows->isRowVisible(row);
}

// Redraws the whole sheet from the state, so the controls hold no truth of their own. It can run
// at any time and as often as wanted, since it only reads the state.
void ExportPanel::refresh()
{
    // Setting values below fires the same signals as the user's edits. The flag makes the handlers
    // ignore them; otherwise a redraw would write to the state and trigger another one. It has to
    // stay set until the last control is done.
    m_refreshing = true;
    const ExportPanelState& state = *m_state;
    const ExportOptions& options = state.options();
    const std::optional<ExportKind> kind = state.fileType().artworkKind();
    const QJsonValue pageName = m_model ? m_model->page().value(QLatin1StringView("name")) : QJsonValue();
    m_pageName->setText(pageName.isString() ? pageName.toString() : QString());

    m_fileType->setCurrentIndex(int(ExportFileType::choices().indexOf(state.fileType())));
    m_preset->setCurrentIndex(options.press ? 1 : 0);
    m_profile->setText(options.profileName.isEmpty() ? u"Choose ICC Profile…"_s : options.profileName);
    m_cropMarks->setChecked(options.cropMarks);
    m_allowComposite->setChecked(options.allowComposite);
    m_bleed->setChecked(options.includeBleed);
    m_allPages->setChecked(options.allPages);
    m_paper->setCurrentIndex(m_paper->findData(options.paper));
    if (QAbstractButton* segment = m_orientations->button(int(options.landscape)))
        segment->setChecked(true);
    // Refilled on each redraw because the page's own resolution may have changed. Clearing moves
    // the current index, which the flag keeps from being stored as a choice.
    m_resolution->clear();
    for (const ExportPanelState::Choice& entry : state.resolutionEntries())
        m_resolution->addItem(entry.label, entry.dpi);
    m_resolution->setCurrentIndex(m_resolution->findData(options.dpi));

    // Rows are shown by label, so the form follows the state's one table of rules.
    QHash<QString, bool> shown;
    if (kind)
        for (const ExportPanelState::Row& row : state.artworkRows())
            shown.insert(row.label, row.enabled);
    // A row whose label is missing from the table is hidden; one that is present but locked is
    // shown disabled. For types that are not artwork the table is empty, which leaves just the
    // file type and the pages row.
    for (int row = 1; row < m_rows->rowCount(); ++row) {
        auto* label = qobject_cast<QLabel*>(m_rows->itemAt(row, QFormLayout::LabelRole)->widget());
        QWidget* field = m_rows->itemAt(row, QFormLayout::FieldRole)->widget();
        if (field == m_pages) {
            m_rows->setRowVisible(row, !kind);
            continue;
        }
        const auto found = shown.constFind(label->text());
        m_rows->setRowVisible(row, found != shown.constEnd());
        field->setEnabled(found != shown.constEnd() && *found);
    }
    if (kind && isRaster(*kind))
        m_imageSize->setText(state.imageSize());
    m_pages->setText(state.fileType().pageScope().value_or(QString()));
    m_description->setText(state.fileType().description().value_or(QString()));
    m_description->setVisible(!kind);
    refreshReview();

    const std::optional<InterchangeExport>& prepared = state.prepared();
    // At least the usual height; a two-line press note gets the room it needs.
    m_notes->setMinimumHeight(kind ? 42 : 78);
    // The checkbox appears only for a lossy result, and the ready label only for one without loss,
    // so at most one of the two is visible.
    m_accept->setVisible(!kind && prepared && prepared->report.hasLoss());
    m_accept->setChecked(state.accepted());
    m_ready->setVisible(!kind && prepared && !prepared->report.hasLoss());
    m_checkNote->setVisible(!kind && prepared);
    m_reviewNote->setVisible(!kind && !prepared);
    m_bleedNote->setVisible(bool(kind));
    m_bleedNote->setText(state.bleedNote());
    const std::optional<QString> kindNote = state.kindNote();
    m_kindNote->setVisible(kind && kindNote);
    m_kindNote->setText(kindNote.value_or(QString()));

    QPalette status = m_status->palette();
    // An error takes precedence over a saved message; with neither, the line is emptied but keeps
    // its height.
    if (state.error()) {
        status.setColor(QPalette::WindowText, QColor(0xD7, 0x26, 0x1E));
        m_status->setText(*state.error());
    } else {
        status.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
        m_status->setText(state.exported() ? u"✓ "_s + *state.exported() : QString());
    }
    m_status->setPalette(status);

    m_form->setEnabled(!state.busy());
    m_spinner->setVisible(state.busy());
    m_progress->setVisible(state.busy());
    m_progress->setText(state.progressText());
    m_cancel->setVisible(state.cancellable());
    // Close stays disabled while work is running; an artwork export has to finish or be cancelled
    // first.
    m_close->setEnabled(!state.busy());
    m_main->setText(state.mainButtonTitle());
    m_main->setEnabled(state.mainButtonEnabled());
    m_refreshing = false;
}

void ExportPanel::refreshReview()
{
    const std::optional<InterchangeExport>& prepared = m_state->prepared();
    const bool showing = !m_state->fileType().artworkKind() && prepared;
    m_review->setVisible(showing);
    // Taking an item from the layout does not delete its widget, so both are deleted here.
    // Otherwise old issue rows would stay on the sheet beneath the new ones.
    while (QLayoutItem* item = m_issues->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!showing)
        return;
    const InterchangeReport::Counts counts = prepared->report.counts;
    // The words follow the counts: one page with three objects reads "1 page · 3 objects".
    m_counts->setText(u"%1 %2 · %3 %4"_s.arg(counts.pages)
                          .arg(counts.pages == 1 ? u"page"_s : u"pages"_s)
                          .arg(counts.objects)
                          .arg(counts.objects == 1 ? u"object"_s : u"objects"_s));
    for (const InterchangeIssue& issue : prepared->report.issues)
        m_issues->addWidget(InterchangeReview::issueRow(issue, m_review));
}

void ExportPanel::chooseProfile()
{
    const QString path =
        QFileDialog::getOpenFileName(this, QString(), DialogFolder::start(), u"ICC profiles (*.icc *.icm)"_s);
    // Cancelling keeps the profile chosen before.
    if (path.isEmpty())
        return;
    DialogFolder::remember(path);
    m_state->importProfile(path);
}

void ExportPanel::dismiss()
{
    // Closes the surrounding dialog as rejected; when the panel sits in another kind of window,
    // nothing happens.
    if (auto* dialog = qobject_cast<QDialog*>(window()))
        dialog->reject();
}

} // namespace brevant
