#include "app/DocumentCopy.h"

#include "core/BrevantError.h"
#include "core/DialogFolder.h"
#include "model/EditorModel.h"
#include "render/ImageSources.h"
#include "render/PageRenderer.h"

#include <QFileDialog>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QSaveFile>

namespace brevant::DocumentCopy {

namespace {

const QString kMissing = QStringLiteral(
    "An image of this document isn’t on this device yet. Open the document while connected so its images "
    "download, then export again.");

QString inlineValue(const QString& key, const QByteArray& bytes)
{
    // A raster layer keeps its archive itself, not a picture of it.
    if (key == u"rastrel")
        return QString::fromUtf8(bytes);
    static const QMimeDatabase types;
    return QStringLiteral("data:") + types.mimeTypeForData(bytes).name() + QStringLiteral(";base64,")
           + QString::fromLatin1(bytes.toBase64());
}

} // namespace

AssetBytes installedAssets()
{
    return [lookup = PageRenderer::defaultServices().assets](const QString& reference) -> std::optional<QByteArray> {
        if (!lookup)
            return std::nullopt;
        return lookup(reference);
    };
}

QJsonObject portable(const QJsonObject& document, const AssetBytes& assets)
{
    QJsonObject result = document;
    for (auto node = result.begin(); node != result.end(); ++node) {
        if (!node->isObject())
            continue;
        QJsonObject values = node->toObject();
        bool changed = false;
        for (auto value = values.begin(); value != values.end(); ++value) {
            if (!value->isString() || !ImageSources::isAssetReference(value->toString()))
                continue;
            const std::optional<QByteArray> bytes = assets ? assets(value->toString()) : std::nullopt;
            if (!bytes)
                throw BrevantError(kMissing);
            *value = inlineValue(value.key(), *bytes);
            changed = true;
        }
        if (changed)
            *node = values;
    }
    return result;
}

QByteArray fileBytes(const QJsonObject& portableDocument)
{
    // QJsonObject keeps its keys sorted, so the compact text has them in order.
    return QJsonDocument(QJsonObject{{QStringLiteral("document"), portableDocument},
                                     {QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1}})
        .toJson(QJsonDocument::Compact);
}

QString suggestedName(const EditorModel& model) { return model.title() + QStringLiteral(".brevant"); }

bool write(EditorModel& model, const QString& path, const AssetBytes& assets)
{
    QByteArray bytes;
    try {
        bytes = fileBytes(portable(model.document(), assets));
    } catch (const BrevantError& error) {
        model.setErrorMessage(error.message());
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        model.setErrorMessage(QStringLiteral("The copy couldn’t be saved: %1.").arg(file.errorString()));
        return false;
    }
    return true;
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
    if (target)
        write(*target, path);
}

} // namespace brevant::DocumentCopy
