// The painting leaving as a flattened PNG at full size: one row of tiles at a time is loaded,
// composited and compressed into a file written beside its destination, so no size is too large.
#include "core/BrevantError.h"
#include "core/DialogFolder.h"
#include "hosted/CollaborationAPI.h"
#include "raster/RastrelSession.h"
#include "raster/TiledPNG.h"

#include <QFileDialog>
#include <QFuture>
#include <QMap>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <new>
#include <vector>

#include <QCoro/QCoroFuture>

namespace brevant {

namespace {

// Tiles loaded and composited together: enough to keep the workers busy, few enough that their
// layer tiles stay small beside the row of composites on any machine.
qsizetype passSize() { return std::clamp(QThread::idealThreadCount(), 8, 16); }

} // namespace

void RastrelSession::exportPNG()
{
    if (m_saving)
        return;
    setSaving(true);
    m_exportStop = std::stop_source();
    runExportPNG();
}

void RastrelSession::cancelExport() { m_exportStop.request_stop(); }

QCoro::Task<void> RastrelSession::runExportPNG()
{
    const std::weak_ptr<RastrelSession> weak = weak_from_this();
    const std::stop_token stop = m_exportStop.get_token();
    const bool wasCurrent = current();
    // The session ending (let go, or no longer the model's) cancels the export too.
    const auto ended = [&] { return weak.expired() || stop.stop_requested() || (wasCurrent && !current()); };
    std::optional<QString> failure;
    bool flattening = false;
    try {
        QFileDialog* dialog = fileDialog(QStringLiteral("Export PNG"));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setNameFilter(QStringLiteral("PNG image (*.png)"));
        dialog->setDefaultSuffix(QStringLiteral("png"));
        dialog->setDirectory(DialogFolder::start());
        dialog->selectFile(QStringLiteral("Rastrel.png"));
        const QCoro::Task<std::optional<QString>> asking = chosenFile(dialog);
        const std::optional<QString> path = co_await asking;
        if (weak.expired())
            co_return;
        if (path) {
            DialogFolder::remember(*path);
            if (const std::shared_ptr<WorkItem> tail = m_chain.tail())
                co_await WorkChain::finished(tail);
            if (ended())
                throw RasterCancelled();

            const int width = m_gpu.width();
            const int height = m_gpu.height();
            TiledPNG writer(*path, width, height);
            QMap<int, QList<PixelTile>> rows;
            for (const PixelTile& key : m_gpu.allKeys())
                rows[key.y].append(key);
            m_gpu.setFlattening(true);
            flattening = true;
            // Only the keys of the pass under way are composited.
            m_gpu.dirty().clear();
            const int rowCount = (height + TiledPNG::side - 1) / TiledPNG::side;
            const qsizetype pass = passSize();
            for (int row = 0; row < rowCount; ++row) {
                setMessage(pngProgressMessage.arg(qint64(row) * 100 / rowCount));
                QList<PixelTile> keys = rows.take(row);
                std::sort(keys.begin(), keys.end(), [](const PixelTile& a, const PixelTile& b) { return a.x < b.x; });
                // The row's composites, held until the row is compressed.
                std::vector<std::pair<int, TileRef>> composites;
                composites.reserve(size_t(keys.size()));
                for (qsizetype start = 0; start < keys.size(); start += pass) {
                    if (ended())
                        throw RasterCancelled();
                    const QList<PixelTile> part = keys.mid(start, pass);
                    // Named: GCC 12 may destroy a temporary passed by value to a coroutine twice.
                    QSet<PixelTile> wanted(part.cbegin(), part.cend());
                    const QCoro::Task<void> loading = ensure(std::move(wanted), false);
                    co_await loading;
                    if (ended())
                        throw RasterCancelled();
                    for (const PixelTile& key : part)
                        m_gpu.dirty().insert(key);
                    // One call composites the whole pass on the workers.
                    m_gpu.compositeTile(part.constFirst());
                    for (const PixelTile& key : part) {
                        if (TileRef composite = m_gpu.composites().value(key))
                            composites.emplace_back(key.x, std::move(composite));
                        m_gpu.drop(key);
                    }
                }
                QFuture<std::exception_ptr> compressing =
                    QtConcurrent::run([&writer, &composites, stop]() -> std::exception_ptr {
                        try {
                            TiledPNG::Stripe stripe;
                            for (const auto& [column, tile] : composites)
                                stripe.insert(column, QByteArrayView(tile->bits(), TileBuffer::byteCount));
                            writer.stripe(stripe, stop);
                        } catch (...) {
                            return std::current_exception();
                        }
                        return nullptr;
                    });
                const std::exception_ptr compressed = co_await compressing;
                if (compressed)
                    std::rethrow_exception(compressed);
                composites.clear();
                if (ended())
                    throw RasterCancelled();
            }
            if (!writer.complete())
                throw BrevantError(TiledPNG::compressMessage);
            setMessage(pngDoneMessage);
        }
    } catch (const RasterCancelled& cancelled) {
        failure = cancelled.message();
    } catch (const std::bad_alloc&) {
        failure = RastrelGPU::allocationMessage;
    } catch (const std::exception& error) {
        // Tiles load through the hosted client, which fails with its own errors.
        failure = describeFailure(error);
    }
    // The writer is gone by now: a file not complete was never put in place.
    const std::shared_ptr<RastrelSession> self = weak.lock();
    if (!self)
        co_return;
    if (failure)
        setMessage(*failure);
    if (flattening) {
        m_gpu.setFlattening(false);
        m_gpu.invalidate();
    }
    setSaving(false);
    // The export let go of the tiles it used; the view loads what it shows again.
    if (flattening)
        prepareView();
}

} // namespace brevant
