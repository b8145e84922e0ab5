// The two values a save writes into the image node: the pixel archive of every layer ("rastrel")
// and the flattened picture ("src"). Only tiles without a stored copy are encoded and stored.
#include "core/BrevantError.h"
#include "core/CoreBridge.h"
#include "hosted/LiveConnection.h"
#include "raster/PixelArchive.h"
#include "raster/PixelAssets.h"
#include "raster/RastrelSession.h"

#include <QBuffer>
#include <QFuture>
#include <QImageWriter>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

#include <new>

#include <QCoro/QCoroFuture>

namespace brevant {

namespace {

QByteArray pngBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    QImageWriter writer(&buffer, "png");
    if (image.isNull() || !writer.write(image))
        return {};
    return bytes;
}

} // namespace

QCoro::Task<RastrelSession::EncodedPainting> RastrelSession::encodePainting(QPointer<EditorModel> model)
{
    auto* connection = model ? dynamic_cast<LiveConnection*>(model->live().get()) : nullptr;
    // Taken once: a connection closed meanwhile refuses the calls instead of being reached.
    const std::optional<PixelAssets::Remote> remote = PixelAssets::remote(connection);
    const bool hosted = connection && connection->hosted();

    // The archive reads a value copy of the layers; its tiles are recorded afterwards only where
    // the very buffer it encoded is still the layer's.
    const QList<PixelLayer> encoded = m_gpu.layers();
    const QCoro::Task<PixelArchive> archiving = archiveFromLayers(m_gpu, remote);
    const PixelArchive archive = co_await archiving;
    for (qsizetype index = 0; index < encoded.size() && index < archive.layers.size(); ++index) {
        const PixelLayer& before = encoded.at(index);
        PixelLayer* layer = m_gpu.layer(before.id);
        if (!layer)
            continue;
        for (const PixelArchive::Tile& tile : archive.layers.at(index).tiles) {
            const PixelTile key{int(tile.x), int(tile.y)};
            if (before.sources.contains(key) || layer->sources.contains(key))
                continue;
            const TileRef buffer = before.tiles.value(key);
            if (buffer && layer->tiles.value(key) == buffer)
                layer->sources.insert(key, tile.src);
        }
    }

    const QCoro::Task<QImage> flattening = previewImage();
    const QImage picture = co_await flattening;
    QFuture<QByteArray> writing = QtConcurrent::run([picture]() { return pngBytes(picture); });
    const QByteArray png = co_await writing;
    if (png.isEmpty())
        throw BrevantError(pictureEncodeMessage);
    const QCoro::Task<QString> storingPicture = PixelAssets::store(png, remote);
    QString source = co_await storingPicture;

    // Tens of megabytes when the tiles are inline: written on a worker, and there also turned
    // into the node's values, so the main thread never converts the text.
    const auto nodeValues = [source, width = m_gpu.width(), height = m_gpu.height()](const QString& raster) {
        return QJsonObject{{QStringLiteral("src"), source},
                           {QStringLiteral("rastrel"), raster},
                           {QStringLiteral("naturalWidth"), width},
                           {QStringLiteral("naturalHeight"), height}};
    };
    struct Written {
        QByteArray json;
        QString text;
        QJsonObject values;
        std::shared_ptr<const PreparedPatch> prepared;
        QString failure;
    };
    QFuture<Written> encoding = QtConcurrent::run([archive, hosted, nodeValues]() {
        Written written;
        try {
            written.json = archive.encode();
            if (!hosted) {
                written.text = QString::fromUtf8(written.json);
                written.values = nodeValues(written.text);
                written.prepared = PreparedPatch::make(written.values, QStringLiteral("rastrel"), written.json);
                written.json = QByteArray();
            }
        } catch (const BrevantError& error) {
            written.failure = error.message();
        } catch (const std::bad_alloc&) {
            written.failure = RastrelGPU::allocationMessage;
        }
        return written;
    });
    Written written = co_await encoding;
    if (!written.failure.isEmpty())
        throw BrevantError(written.failure);
    if (hosted) {
        const QCoro::Task<QString> storingArchive = PixelAssets::store(std::move(written.json), remote);
        written.text = co_await storingArchive;
        written.values = nodeValues(written.text);
    }
    co_return EncodedPainting{std::move(source), std::move(written.text), std::move(written.values),
                              std::move(written.prepared)};
}

} // namespace brevant
