/*
 * Takes one print of an editor model from the check whether it may start to the point where the
 * job leaves the model again. printArtwork() puts an ArtworkPrintJob into the model's PrintState
 * and calls prepare(), which leads through saved raster edits and prepared rasters to build(), the
 * PDF worker, opened() and the panel. The steps are joined by callbacks that hold the job weakly,
 * so PrintState's pointer is what keeps it alive between them. A job counts as running only while
 * it sits in that slot, and finish() empties it.
 */
#include "output/PrintJob.h"

#include "canvas/ModelViews.h"
#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "model/EditorModel.h"
#include "model/FeatureState.h"
#include "output/DocumentPrint.h"

#include <QApplication>
#include <QDialog>
#include <QSet>

namespace brevant {

namespace {

using L = QLatin1StringView;

// Built on first use with an empty `open`, which opened() tests before it shows anything.
PrintPanel& panel()
{
    static PrintPanel installed;
    return installed;
}

// Only a boolean true in "deleted" rules a page out; a missing or non-boolean value leaves it
// live.
bool isPage(const QJsonObject& node)
{
    const auto kind = node.constFind(L("kind"));
    if (kind == node.constEnd() || !kind->isString() || kind->toString() != L("page"))
        return false;
    const auto deleted = node.constFind(L("deleted"));
    return !(deleted != node.constEnd() && deleted->isBool() && deleted->toBool());
}

QSet<QString> livePages(const QJsonObject& document)
{
    QSet<QString> ids;
    for (auto it = document.constBegin(); it != document.constEnd(); ++it)
        if (isPage(it->toObject()))
            ids.insert(it.key());
    return ids;
}

// A window-modal dialog on screen over the window: one of its sheets or its alert.
bool showsSheet(const QWidget* window)
{
    // The search goes through all descendants, so a dialog parented to an inner widget counts too,
    // while a hidden one kept for reuse does not.
    for (const QDialog* dialog : window->findChildren<QDialog*>())
        if (dialog->isVisible() && dialog->windowModality() == Qt::WindowModal)
            return true;
    return false;
}

QWidget* canvasOf(const EditorModel& model)
{
    const ModelViews* views = ModelViews::find(model);
    return views ? qobject_cast<QWidget*>(views->cursorCanvas.data()) : nullptr;
}

} // namespace

void PrintPanel::install(PrintPanel installed) { panel() = std::move(installed); }

const PrintPanel& PrintPanel::installed() { return panel(); }

bool canPrintArtwork(const EditorModel& model)
{
    // Any task in the slot blocks a new print, also one that is not an ArtworkPrintJob.
    if (const PrintState* print = findFeatureState<PrintState>(model); print && print->printJob())
        return false;
    if (model.pixelEditor() && !model.isImageDocument())
        return false;
    const QJsonObject& document = model.document();
    bool page = false;
    for (auto it = document.constBegin(); it != document.constEnd() && !page; ++it)
        page = isPage(it->toObject());
    if (!page)
        return false;
    const std::shared_ptr<LiveLink>& live = model.live();
    // A document that is not hosted passes at once; a hosted one passes only with content.
    return !(live && live->hosted()) || live->hasContent();
}

void printArtwork(EditorModel& model)
{
    if (!canPrintArtwork(model))
        return;
    // Text editing ends before the job reads the document. The local shared_ptr keeps the input
    // alive through finish(), even if the model lets go of it there.
    if (const std::shared_ptr<TextInput> input = model.activeTextInput())
        input->finish();
    QWidget* canvas = canvasOf(model);
    QWidget* window = canvas ? canvas->window() : QApplication::activeWindow();
    if (!window || showsSheet(window))
        return;
    // Keys go nowhere while the job prepares; the canvas gets them back when it ends.
    if (QWidget* focused = window->focusWidget())
        focused->clearFocus();
    // Shared ownership is required: weak_from_this() and shared_from_this() serve the later steps.
    auto job = std::make_shared<ArtworkPrintJob>(window, canvas);
    PrintState& print = featureState<PrintState>(model);
    print.setPreparingPrint(true);
    // The job must be in the slot before prepare() runs, since prepare() may call its first
    // callback directly and current() would be false there.
    print.setPrintJob(job);
    job->prepare(model);
}

ArtworkPrintJob::ArtworkPrintJob(QWidget* window, QWidget* previousResponder)
    : m_window(window), m_previousResponder(previousResponder)
{
}

// The thread member joins when it is destroyed, and its built-in stop request does not reach the
// worker, which reads m_stop's token. Without this request the join would last until the whole PDF
// is made.
ArtworkPrintJob::~ArtworkPrintJob()
{
    // The worker checks the token between nodes, so the join is short.
    m_stop.request_stop();
}

ArtworkPrintJob* ArtworkPrintJob::of(const EditorModel& model)
{
    const PrintState* print = findFeatureState<PrintState>(model);
    return print ? dynamic_cast<ArtworkPrintJob*>(print->printJob().get()) : nullptr;
}

// False once the model is destroyed, which clears the QPointer, or once the slot is empty or holds
// another task.
bool ArtworkPrintJob::current() const { return m_editor && of(*m_editor) == this; }

void ArtworkPrintJob::prepare(EditorModel& model)
{
    m_editor = &model;
    m_title = model.title();
    m_connection = model.live();
    const std::weak_ptr<ArtworkPrintJob> weak = weak_from_this();
    const auto saved = [weak](std::optional<QString> failure) {
        const std::shared_ptr<ArtworkPrintJob> self = weak.lock();
        if (!self || !self->current())
            return;
        if (failure) {
            self->finish(failure);
            return;
        }
        // The document is read after pending raster edits went into it.
        const QJsonObject document = self->m_editor->renderDocument();
        RasterExport* rasters = EditorServices::rasterExport();
        // With no raster service the document goes to the worker as it is.
        if (!rasters) {
            self->build(document);
            return;
        }
        rasters->prepared(document, self->m_connection.get(), livePages(document), true,
                          [weak](QJsonObject prepared, std::optional<QString> refused) {
                              const std::shared_ptr<ArtworkPrintJob> job = weak.lock();
                              if (!job || !job->current())
                                  return;
                              if (refused)
                                  job->finish(refused);
                              else
                                  job->build(std::move(prepared));
                          });
    };
    // An open raster session calls `saved` with its outcome; without one it runs right here, so
    // build() can start before prepare() returns.
    if (const std::shared_ptr<RasterSession> session = model.pixelEditor())
        session->ensureImageSaved(saved);
    else
        saved(std::nullopt);
}

void ArtworkPrintJob::build(QJsonObject document)
{
    if (m_stop.stop_requested()) {
        finish(std::nullopt);
        return;
    }
    const std::weak_ptr<ArtworkPrintJob> weak = weak_from_this();
    // Results travel back as queued calls checked on the main thread; the worker holds
    // no reference to the job.
    const auto post = [weak](auto deliver) {
        // With qApp as the context the call runs on its thread. Calls posted by one worker keep
        // their order, so progress arrives before the result that follows it.
        QMetaObject::invokeMethod(
            qApp,
            [weak, deliver = std::move(deliver)] {
                if (const std::shared_ptr<ArtworkPrintJob> self = weak.lock())
                    deliver(*self);
            },
            Qt::QueuedConnection);
    };
    // Document, title and token are captured by value, so the worker reads no member of the job.
    m_worker = std::jthread([document = std::move(document), title = m_title, stop = m_stop.get_token(), post] {
        ArtworkPrintPDF::Control control;
        control.stop = stop;
        control.progress = [post](int done, int total) {
            post([done, total](ArtworkPrintJob& job) {
                job.m_pagesDone = done;
                job.m_pageCount = total;
                Q_EMIT job.progressed();
            });
        };
        try {
            QByteArray pdf = ArtworkPrintPDF::make(document, title, std::nullopt, std::nullopt, control);
            post([pdf = std::move(pdf)](ArtworkPrintJob& job) { job.opened(pdf); });
        } catch (const BrevantError& error) {
            post([message = error.message()](ArtworkPrintJob& job) { job.finish(message); });
        } catch (const PrintCancelled&) {
            // A stop ends the job without a message, unlike the two failures around it.
            post([](ArtworkPrintJob& job) { job.finish(std::nullopt); });
        } catch (const std::exception&) {
            post([](ArtworkPrintJob& job) { job.finish(QStringLiteral("Could not create a print preview.")); });
        }
    });
}

void ArtworkPrintJob::opened(QByteArray pdf)
{
    if (!m_window || !m_editor || !current()) {
        finish(std::nullopt);
        return;
    }
    // Only the preparing flag drops here. The job stays in the slot while the panel is open, so
    // canPrintArtwork() goes on refusing a second print.
    featureState<PrintState>(*m_editor).setPreparingPrint(false);
    const PrintPanel& shown = PrintPanel::installed();
    if (!m_window->isVisible() || showsSheet(m_window) || !shown.open) {
        finish(std::nullopt);
        return;
    }
    const std::weak_ptr<ArtworkPrintJob> weak = weak_from_this();
    shown.open(m_window, pdf, m_title, [weak](std::optional<QString> failure) {
        if (const std::shared_ptr<ArtworkPrintJob> self = weak.lock())
            self->finish(std::move(failure));
    });
}

void ArtworkPrintJob::cancel()
{
    // Asked for here as well because finish() returns early, before its own request, when the job
    // is no longer the model's.
    m_stop.request_stop();
    finish(std::nullopt);
}

void ArtworkPrintJob::finish(std::optional<QString> failure)
{
    // Emptying the slot below makes this false for later calls, so a panel that reports after a
    // cancel changes nothing.
    if (!current())
        return;
    // Ending the job may drop the model's last hold on it.
    const std::shared_ptr<ArtworkPrintJob> keep = shared_from_this();
    m_stop.request_stop();
    EditorModel* model = m_editor;
    PrintState& print = featureState<PrintState>(*model);
    print.setPreparingPrint(false);
    print.setPrintJob(nullptr);
    if (m_previousResponder && m_window)
        m_previousResponder->setFocus(Qt::OtherFocusReason);
    // Set last, when the slot is already empty: whoever reacts to the message finds no print
    // running.
    if (failure)
        model->setErrorMessage(failure);
}

} // namespace brevant
