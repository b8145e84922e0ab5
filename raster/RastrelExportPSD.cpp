// The painting leaving as a layered file: the flattened composite and one full-size layer per
// paint layer, converted on a worker, then saved where the user chooses.
#include "core/BrevantError.h"
#include "core/DialogFolder.h"
#include "hosted/CollaborationAPI.h"
#include "raster/RastrelSession.h"

#include <QFileDialog>
#include <QFuture>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <variant>
#include <vector>

#include <QCoro/QCoroFuture>

namespace brevant {

namespace {

// Tiles loaded, composited and let go together.
constexpr qsizetype psdPass = 64;

QList<PixelTile> orderedKeys(const QSet<PixelTile>& keys)
{
    QList<PixelTile> list(keys.cbegin(), keys.cend());
    std::sort(list.begin(), list.end(),
              [](const PixelTile& a, const PixelTile& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return list;
}

// Copies a tile into the image of the whole painting, cut at its edges.
void placeTile(QImage& image, const PixelTile& key, const TileBuffer& tile)
{
    const qint64 left = qint64(key.x) * TileBuffer::side;
    const qint64 top = qint64(key.y) * TileBuffer::side;
    const qint64 right = std::min<qint64>(image.width(), left + TileBuffer::side);
    const qint64 bottom = std::min<qint64>(image.height(), top + TileBuffer::side);
    if (left < 0 || top < 0 || left >= right || top >= bottom)
        return;
    for (qint64 y = top; y < bottom; ++y)
        std::memcpy(image.scanLine(int(y)) + left * 4, tile.bits() + (y - top) * TileBuffer::rowBytes,
                    size_t(right - left) * 4);
}

} // namespace

void RastrelSession::exportPSD()
{
    if (m_saving)
        return;
    setSaving(true);
    runExportPSD();
}

QCoro::Task<void> RastrelSession::runExportPSD()
{
    const std::weak_ptr<RastrelSession> weak = weak_from_this();
    if (qint64(m_gpu.width()) * qint64(m_gpu.height()) > psdPixelLimit) {
        setMessage(psdSizeMessage);
        setSaving(false);
        co_return;
    }
    QByteArray bytes;
    try {
        if (const std::shared_ptr<WorkItem> tail = m_chain.tail())
            co_await WorkChain::finished(tail);
        if (weak.expired())
            co_return;
        // Every tile of every layer, hidden ones too, a pass at a time: the whole painting
        // resident at once could pass the tile budget that painting it never reached.
        const int width = m_gpu.width();
        const int height = m_gpu.height();
        // Flattening from here on: no tile the view asks for lands while the images are made.
        const QList<PixelTile> keys = orderedKeys(m_gpu.allKeys());
        m_gpu.setFlattening(true);
        const std::shared_ptr<void> restore(nullptr, [weak](void*) {
            if (const std::shared_ptr<RastrelSession> self = weak.lock()) {
                self->m_gpu.setFlattening(false);
                self->m_gpu.invalidate();
            }
        });
        m_gpu.dirty().clear();
        // The composite first, then one image per paint layer; each is made, and filled a pass at
        // a time, on a worker of its own: a single thread spends longer on that than on loading.
        QImage composite;
        std::vector<QImage> images(size_t(m_gpu.layers().size()));
        std::vector<QImage*> targets{&composite};
        std::vector<int> targetOf(images.size(), -1);
        for (qsizetype i = 0; i < m_gpu.layers().size(); ++i) {
            if (m_gpu.layers().at(i).film)
                continue;
            targetOf[size_t(i)] = int(targets.size());
            targets.push_back(&images[size_t(i)]);
        }
        {
            std::vector<QFuture<void>> making;
            for (QImage* target : targets)
                making.push_back(QtConcurrent::run([target, width, height] {
                    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
                    if (!image.isNull())
                        image.fill(Qt::transparent);
                    *target = std::move(image);
                }));
            for (QFuture<void>& made : making)
                co_await made;
            if (weak.expired())
                co_return;
            for (const QImage* target : targets)
                if (target->isNull())
                    throw BrevantError(RastrelGPU::exportMessage);
        }
        for (qsizetype start = 0; start < keys.size(); start += psdPass) {
            const QList<PixelTile> part = keys.mid(start, psdPass);
            // Named: GCC 12 may destroy a temporary passed by value to a coroutine twice.
            QSet<PixelTile> wanted(part.cbegin(), part.cend());
            const QCoro::Task<void> loading = ensure(std::move(wanted), true);
            co_await loading;
            if (weak.expired())
                co_return;
            if (images.size() != size_t(m_gpu.layers().size()))
                throw BrevantError(RastrelGPU::exportMessage);
            for (const PixelTile& key : part)
                m_gpu.dirty().insert(key);
            m_gpu.compositeTile(part.constFirst());
            // The pass's tiles, held here while the workers copy them into place.
            std::vector<std::vector<std::pair<PixelTile, TileRef>>> placing(targets.size());
            for (const PixelTile& key : part) {
                if (TileRef tile = m_gpu.composites().value(key))
                    placing[0].emplace_back(key, std::move(tile));
                for (qsizetype i = 0; i < m_gpu.layers().size(); ++i)
                    if (TileRef tile = m_gpu.layers().at(i).tiles.value(key); tile && targetOf[size_t(i)] >= 0)
                        placing[size_t(targetOf[size_t(i)])].emplace_back(key, std::move(tile));
                m_gpu.drop(key);
            }
            std::vector<QFuture<void>> copying;
            for (size_t t = 0; t < targets.size(); ++t) {
                if (placing[t].empty())
                    continue;
                copying.push_back(QtConcurrent::run([target = targets[t], &tiles = placing[t]] {
                    for (const auto& [key, tile] : tiles)
                        placeTile(*target, key, *tile);
                }));
            }
            for (QFuture<void>& copied : copying)
                co_await copied;
            if (weak.expired())
                co_return;
        }
        bool effects = false;
        for (const PixelLayer& layer : m_gpu.layers())
            effects = effects || (layer.film && layer.visible);
        QList<RastrelFormats::Layer> layers;
        for (qsizetype i = 0; i < m_gpu.layers().size(); ++i) {
            const PixelLayer& layer = m_gpu.layers().at(i);
            if (layer.film)
                continue;
            RastrelFormats::Layer written;
            written.name = layer.name;
            // The effects layer shows the film over them; the layers themselves stay editable.
            written.visible = layer.visible && !effects;
            written.opacity = double(layer.opacity);
            written.blend = layer.blend;
            written.locked = layer.locked;
            written.image = std::move(images[size_t(i)]);
            layers.append(std::move(written));
        }
        images.clear();
        if (effects) {
            RastrelFormats::Layer written;
            written.name = effectsLayerName;
            written.visible = true;
            written.image = composite;
            layers.append(std::move(written));
        }
        using Converted = std::variant<QByteArray, std::exception_ptr>;
        QFuture<Converted> converting = QtConcurrent::run(
            [width, height, composite = std::move(composite), layers = std::move(layers)]() -> Converted {
                try {
                    return RastrelFormats::writePSD(width, height, composite, layers);
                } catch (...) {
                    return std::current_exception();
                }
            });
        Converted converted = co_await converting;
        if (weak.expired())
            co_return;
        if (auto* failed = std::get_if<std::exception_ptr>(&converted))
            std::rethrow_exception(*failed);
        bytes = std::move(std::get<QByteArray>(converted));
    } catch (const std::bad_alloc&) {
        setMessage(RastrelGPU::allocationMessage);
        setSaving(false);
        // The tiles the export let go of that the view shows are loaded again.
        prepareView();
        co_return;
    } catch (const std::exception& error) {
        // Tiles load through the hosted client, which fails with its own errors.
        setMessage(describeFailure(error));
        setSaving(false);
        // The tiles the export let go of that the view shows are loaded again.
        prepareView();
        co_return;
    }

    QFileDialog* dialog = fileDialog(QStringLiteral("Export PSD"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("PSD image (*.psd)"));
    dialog->setDefaultSuffix(QStringLiteral("psd"));
    dialog->setDirectory(DialogFolder::start());
    dialog->selectFile(QStringLiteral("Rastrel.psd"));
    // The file is ready: the session is free again while the user chooses where it goes.
    const QCoro::Task<std::optional<QString>> asking = chosenFile(dialog);
    setSaving(false);
    prepareView();
    const std::optional<QString> path = co_await asking;
    if (!path)
        co_return;
    DialogFolder::remember(*path);
    QSaveFile file(*path);
    QString failure;
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        failure = file.errorString();
    if (const std::shared_ptr<RastrelSession> self = weak.lock(); self && !failure.isEmpty())
        setMessage(failure);
}

} // namespace brevant
