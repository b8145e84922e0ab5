#include "raster/PixelEditing.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "hosted/LiveConnection.h"
#include "model/EditorModel.h"
#include "raster/PixelArchive.h"
#include "raster/PixelAssets.h"
#include "raster/RastrelImport.h"
#include "raster/RastrelSession.h"

#include <QPointer>

namespace brevant {

namespace {

const QString assetPrefix = QStringLiteral("brevant-asset:");

// The node dictionary for an id, empty when the node is gone.
QJsonObject nodeOf(const EditorModel& model, const QString& id) { return model.document().value(id).toObject(); }

} // namespace

void beginPixelEditing(EditorModel& model, std::optional<QString> id, bool imageOnly)
{
    if (model.pixelEditor() || model.openingPixelImage())
        return;
    const std::optional<QString> target = id ? id : model.selection();
    if (!target)
        return;
    const auto found = model.document().constFind(*target);
    if (found == model.document().constEnd() || !found->isObject())
        return;
    const QJsonObject node = found->toObject();
    if (text(node, QLatin1StringView("kind")) != u"image" || model.readOnly() || flag(node, QLatin1StringView("locked"))
        || !text(node, QLatin1StringView("linkedImageID")).isEmpty())
        return;

    model.cancelInteraction();
    model.setEditingImageID(std::nullopt);
    if (const std::shared_ptr<TextInput> input = model.activeTextInput())
        input->finish();
    model.select(model.selectionUnit(*target, false));
    model.setTool(EditorTool::hand);
    model.setOpeningPixelImage(true);
    // Runs on by itself; it finishes with the session or with errorMessage.
    openPixelImage(&model, node, *target, imageOnly);
}

QCoro::Task<void> openPixelImage(EditorModel* owner, QJsonObject node, QString id, bool imageOnly)
{
    const QPointer<EditorModel> model = owner;
    // The connection stays while the opening loads through it.
    const std::shared_ptr<LiveLink> link = model->live();
    LiveConnection* connection = dynamic_cast<LiveConnection*>(link.get());
    std::optional<QString> failure;
    try {
        const QString rastrel = text(node, QLatin1StringView("rastrel"));
        const QString src = text(node, QLatin1StringView("src"));
        std::optional<RastrelGPU> gpu;
        QByteArray picture;
        if (!rastrel.isEmpty()) {
            QByteArray bytes;
            if (rastrel.startsWith(assetPrefix)) {
                const QCoro::Task<QByteArray> loading = PixelAssets::load(rastrel, connection);
                bytes = co_await loading;
                if (!model)
                    co_return;
            } else {
                bytes = rastrel.toUtf8();
            }
            const PixelArchive archive = PixelArchive::decode(bytes);
            archive.validate();
            // Only the archive is read: layers get their tile sources, no tile is decoded.
            gpu.emplace(layersFromArchive(archive));
            gpu->setActiveID(gpu->layers().isEmpty() ? QString() : gpu->layers().constLast().id);
            const QCoro::Task<QByteArray> loading = PixelAssets::load(src, connection);
            picture = co_await loading;
            if (!model)
                co_return;
        } else {
            const QCoro::Task<QByteArray> loading = PixelAssets::load(src, connection);
            QByteArray bytes = co_await loading;
            if (!model)
                co_return;
            QImage image = PictureDecode::full(bytes);
            bytes = QByteArray();
            gpu.emplace(image.width(), image.height());
            gpu->addLayer(QStringLiteral("Original image"));
            const QCoro::Task<void> importing = RastrelImport::image(std::move(image), *gpu, 0, 0, 0, connection);
            co_await importing;
            if (!model)
                co_return;
            gpu->layers()[0].locked = true;
            gpu->addLayer(QStringLiteral("Paint layer"));
            const QCoro::Task<QByteArray> again = PixelAssets::load(src, connection);
            picture = co_await again;
            if (!model)
                co_return;
        }

        // A picture that gives no preview is no failure: tiles draw as they load.
        if (const std::optional<QImage> preview = PictureDecode::preview(picture, RastrelSession::previewSide))
            gpu->setPreview(*preview);
        picture = QByteArray();

        // Edits that arrived while the opening was suspended, locally or from collaborators.
        if (model->readOnly() || nodeOf(*model, id) != node)
            throw BrevantError(RastrelSession::changedMessage);

        const auto session = std::make_shared<RastrelSession>(model.data(), id, node, std::move(*gpu));
        session->setImageOnly(imageOnly || model->isImageDocument());
        model->setPixelEditor(session);
        model->setOpeningPixelImage(false);
    } catch (const BrevantError& error) {
        failure = error.message();
    }
    if (failure && model) {
        model->setErrorMessage(*failure);
        model->setOpeningPixelImage(false);
    }
}

} // namespace brevant
