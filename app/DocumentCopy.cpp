#include "app/DocumentCopy.h"

#include "core/DialogFolder.h"
#include "hosted/LiveConnection.h"
#include "model/EditorModel.h"
#include "raster/RastrelExport.h"

#include <QFileDialog>
#include <QJsonDocument>
#include <QPointer>
#include <QSaveFile>
#include <exception>

namespace brevant::DocumentCopy {

QByteArray fileBytes(const QJsonObject& portableDocument)
{
    // QJsonObject keeps its keys sorted, so the compact text has them in order.
    return QJsonDocument(QJsonObject{{QStringLiteral("document"), portableDocument},
                                     {QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1}})
        .toJson(QJsonDocument::Compact);
}

QString suggestedName(const EditorModel& model) { return model.title() + QStringLiteral(".brevant"); }

QCoro::Task<bool> write(EditorModel& model, QString path)
{
    const QPointer<EditorModel> target(&model);
    // The model's live link is the document's live connection.
    LiveConnection* connection = dynamic_cast<LiveConnection*>(model.live().get());
    QByteArray bytes;
    std::optional<QString> failure;
    try {
        // A named table: GCC 12 may destroy a temporary passed to a coroutine twice.
        QJsonObject document = model.document();
        const QCoro::Task<QJsonObject> packaging = RastrelExport::portable(std::move(document), connection);
        const QJsonObject portableDocument = co_await packaging;
        bytes = fileBytes(portableDocument);
    } catch (const std::exception& error) {
        // The asset store's, the archive's and the network's failures all carry their sentence.
        failure = QString::fromUtf8(error.what());
    }
    if (!target)
        co_return false;
    if (failure) {
        target->setErrorMessage(*failure);
        co_return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        target->setErrorMessage(QStringLiteral("The copy couldn’t be saved: %1.").arg(file.errorString()));
        co_return false;
    }
    co_return true;
}

void exportCopy(EditorModel& model, QWidget* parent)
{
    QFileDialog dialog(parent, QStringLiteral("Export a .brevant Copy"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("Vesk document (*.brevant)"));
    dialog.setDefaultSuffix(QStringLiteral("brevant"));
    dialog.setDirectory(DialogFolder::start());
    dialog.selectFile(suggestedName(model));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QPointer<EditorModel> target(&model);
    const QString path = dialog.selectedFiles().constFirst();
    DialogFolder::remember(path);
    // Runs on by itself; without assets to load it has finished when this returns.
    if (target)
        write(*target, path);
}

} // namespace brevant::DocumentCopy
