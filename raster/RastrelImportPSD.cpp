// Layered files in: a chosen file converted on a worker, held until the user confirms, then
// installed as a new session whose compositor holds the file's layers.
#include "canvas/CanvasView.h"
#include "core/BrevantError.h"
#include "core/DialogFolder.h"
#include "hosted/CollaborationAPI.h"
#include "hosted/LiveConnection.h"
#include "raster/RastrelImport.h"
#include "raster/RastrelSession.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFuture>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <exception>
#include <new>
#include <utility>
#include <vector>

#include <QCoro/QCoroFuture>

namespace brevant {

namespace {

const QString kImportFailed = QStringLiteral("PSD import failed.");

LiveConnection* connectionOf(const EditorModel* model)
{
    return model ? dynamic_cast<LiveConnection*>(model->live().get()) : nullptr;
}

// The blends a painting's layers can have.
bool knownBlend(const QString& blend)
{
    return blend == u"normal" || blend == u"multiply" || blend == u"screen" || blend == u"overlay" || blend == u"darken"
           || blend == u"lighten";
}

// The window of a canvas showing the model, else the active one unless that is a dialog: a
// dialog closing now would take the new one with it.
QWidget* windowOf(const EditorModel* model)
{
    if (model) {
        for (QWidget* top : QApplication::topLevelWidgets())
            for (const CanvasView* canvas : top->findChildren<CanvasView*>())
                if (canvas->model() == model && canvas->isVisible())
                    return canvas->window();
    }
    QWidget* active = QApplication::activeWindow();
    return active && active->isVisible() && !qobject_cast<QDialog*>(active) ? active : nullptr;
}

RastrelFormats::Document convert(const QByteArray& bytes)
{
    try {
        return RastrelFormats::readPSD(bytes);
    } catch (const BrevantError&) {
        throw;
    } catch (const std::exception&) {
        throw BrevantError(kImportFailed);
    }
}

// One layer's tiles cut and stored; its failure kept for the caller, which awaits every layer
// before it lets the compositor go.
QCoro::Task<void> cutLayer(QImage image, RastrelGPU& gpu, int layer, int x, int y, LiveConnection* connection,
                           std::exception_ptr& failure)
{
    try {
        const QCoro::Task<void> cutting = RastrelImport::image(std::move(image), gpu, layer, x, y, connection);
        co_await cutting;
    } catch (...) {
        failure = std::current_exception();
    }
}

// A name cut to `limit` characters, never inside a surrogate pair.
QString cutName(const QString& name, int limit)
{
    if (name.size() <= limit)
        return name;
    qsizetype end = limit;
    if (name.at(end - 1).isHighSurrogate())
        --end;
    return name.left(end);
}

} // namespace

QFileDialog* RastrelSession::fileDialog(const QString& title) const
{
    auto* dialog = new QFileDialog(windowOf(m_model), title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    return dialog;
}

QCoro::Task<std::optional<QString>> RastrelSession::chosenFile(QFileDialog* dialog)
{
    // One answer: the file accepted, or none when the dialog closes or goes away without one.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    QFuture<std::optional<QString>> answer = promise->future();
    auto answered = std::make_shared<bool>(false);
    const auto settle = [promise, answered](std::optional<QString> file) {
        if (*answered)
            return;
        *answered = true;
        promise->addResult(std::move(file));
        promise->finish();
    };
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, settle](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty() && !files.first().isEmpty())
            settle(files.first());
        else
            settle(std::nullopt);
    });
    QObject::connect(dialog, &QObject::destroyed, [settle] { settle(std::nullopt); });
    dialog->open();
    co_return co_await answer;
}

void RastrelSession::setPendingPSD(std::optional<RastrelFormats::Document> document)
{
    // Documents are not compared: every setting is announced.
    if (!m_pendingPSD && !document)
        return;
    Q_EMIT willChange();
    m_pendingPSD = std::move(document);
    Q_EMIT pendingPSDChanged();
}

void RastrelSession::clearPendingPSD() { setPendingPSD(std::nullopt); }

void RastrelSession::choosePSD()
{
    QFileDialog* dialog = fileDialog(QStringLiteral("Import PSD Layers"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({psdFilter, QStringLiteral("All files (*)")});
    dialog->setDirectory(DialogFolder::start());
    const std::weak_ptr<RastrelSession> weak = weak_from_this();
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [weak](const QString& path) {
        const std::shared_ptr<RastrelSession> self = weak.lock();
        if (!self || path.isEmpty())
            return;
        DialogFolder::remember(path);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            self->setMessage(file.errorString());
            return;
        }
        // One byte past the converter's limit is enough for it to refuse the file.
        const QByteArray bytes = file.read(RastrelFormats::kMaxFileBytes + 1);
        if (file.error() != QFileDevice::NoError) {
            self->setMessage(file.errorString());
            return;
        }
        self->importPSD(bytes);
    });
    dialog->open();
}

void RastrelSession::importPSD(QByteArray bytes) { convertPSD(std::move(bytes)); }

QCoro::Task<void> RastrelSession::convertPSD(QByteArray bytes)
{
    const std::weak_ptr<RastrelSession> weak = weak_from_this();
    const quint64 conversion = ++m_psdConversion;
    QFuture<RastrelFormats::Document> converting = QtConcurrent::run([bytes = std::move(bytes)]() {
        RastrelFormats::Document document = convert(bytes);
        normalisePSD(document);
        return document;
    });
    std::optional<RastrelFormats::Document> document;
    QString failure;
    try {
        document = co_await converting;
    } catch (const BrevantError& error) {
        failure = error.message();
    } catch (const std::exception&) {
        failure = kImportFailed;
    }
    const std::shared_ptr<RastrelSession> self = weak.lock();
    // A file chosen later replaces this one, whichever conversion ends first.
    if (!self || conversion != m_psdConversion)
        co_return;
    if (document)
        setPendingPSD(std::move(document));
    else
        setMessage(failure);
}

void RastrelSession::normalisePSD(RastrelFormats::Document& document)
{
    if (document.layers.size() > psdLayerLimit)
        throw BrevantError(psdLayerLimitMessage);
    for (RastrelFormats::Layer& layer : document.layers) {
        const QString label = layer.name.isEmpty() ? QStringLiteral("Untitled") : layer.name;
        if (!(layer.opacity >= 0 && layer.opacity <= 1)) {
            layer.opacity = std::isnan(layer.opacity) ? 1.0 : std::clamp(layer.opacity, 0.0, 1.0);
            document.warnings.append(
                QStringLiteral("The opacity of \u201C%1\u201D was out of range and was set to %2%.")
                    .arg(label)
                    .arg(qRound(layer.opacity * 100)));
        }
        if (!knownBlend(layer.blend)) {
            layer.blend = QStringLiteral("normal");
            document.warnings.append(
                QStringLiteral("The blend mode of \u201C%1\u201D cannot be kept and was set to normal.").arg(label));
        }
        layer.name = cutName(layer.name, psdNameLimit);
    }
}

void RastrelSession::acceptPSD()
{
    if (!m_pendingPSD)
        return;
    RastrelFormats::Document document = std::move(*m_pendingPSD);
    clearPendingPSD();
    setSaving(true);
    runAcceptPSD(std::move(document));
}

QCoro::Task<void> RastrelSession::runAcceptPSD(RastrelFormats::Document document)
{
    // Held until the end: the model drops its reference once the new session is in place.
    const std::shared_ptr<RastrelSession> self = shared_from_this();
    try {
        const QCoro::Task<void> installing = installPSD(std::move(document));
        co_await installing;
    } catch (const std::bad_alloc&) {
        setMessage(RastrelGPU::allocationMessage);
    } catch (const std::exception& error) {
        // Uploads fail with the hosted client's own errors.
        setMessage(describeFailure(error));
    }
    setSaving(false);
}

QCoro::Task<void> RastrelSession::installPSD(RastrelFormats::Document document)
{
    normalisePSD(document);
    const QPointer<EditorModel> model = m_model;
    // Only the model's open session is replaced; one that ends meanwhile is not brought back.
    const auto ended = [&] { return !model || !current(); };
    if (ended())
        co_return;
    RastrelGPU gpu(document.width, document.height);
    for (const RastrelFormats::Layer& source : std::as_const(document.layers)) {
        gpu.addLayer(source.name);
        PixelLayer& layer = gpu.layers().last();
        layer.visible = source.visible;
        layer.opacity = float(source.opacity);
        layer.blend = source.blend;
        layer.locked = source.locked;
    }
    // Every layer is cut at once: one after the other, the workers would wait at the end of
    // each layer for its last tiles and its last store.
    LiveConnection* connection = model ? connectionOf(model) : nullptr;
    std::vector<std::exception_ptr> failures(size_t(document.layers.size()));
    std::vector<QCoro::Task<void>> cutting;
    cutting.reserve(failures.size());
    for (qsizetype index = 0; index < document.layers.size(); ++index) {
        RastrelFormats::Layer& source = document.layers[index];
        QImage image = std::move(source.image);
        source.image = QImage();
        cutting.push_back(
            cutLayer(std::move(image), gpu, int(index), source.x, source.y, connection, failures[size_t(index)]));
    }
    for (QCoro::Task<void>& layer : cutting)
        co_await layer;
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    if (ended())
        co_return;
    auto next = std::make_shared<RastrelSession>(model.data(), m_id, m_original, std::move(gpu));
    next->setImageOnly(m_imageOnly);
    next->setImportedBrushes(m_importedBrushes);
    const QCoro::Task<QImage> previewing = next->previewImage();
    co_await previewing;
    if (ended())
        co_return;
    model->setPixelEditor(next);
    next->noteImageEdit();
}

} // namespace brevant
