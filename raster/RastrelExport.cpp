#include "raster/RastrelExport.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "hosted/LiveConnection.h"
#include "raster/PixelAssets.h"
#include "raster/TilePng.h"
#include "raster/TiledPNG.h"
#include "render/WorkerPool.h"
#include "vector/DesignGeometry.h"

#include <QBuffer>
#include <QFuture>
#include <QMap>
#include <QMimeDatabase>
#include <QPointer>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <array>
#include <exception>
#include <vector>

#include <QCoro/QCoroFuture>

namespace brevant::RastrelExport {

// Inside these coroutines every argument of a coroutine call is a named value: GCC 12 may
// destroy a temporary passed by value to a coroutine twice.
namespace {

const QLatin1StringView kKind("kind");
const QLatin1StringView kSrc("src");
const QLatin1StringView kMaskSrc("maskSrc");
const QLatin1StringView kRastrel("rastrel");
const QLatin1StringView kPage("page");
const QLatin1StringView kHidden("hidden");
const QLatin1StringView kDeleted("deleted");
// The two source keys, always in this order.
const std::array<QLatin1StringView, 2> kSourceKeys = {kSrc, kMaskSrc};

// The document's connection for the whole operation: a connection that goes away on the way
// answers "Document closed." from the store rather than being used after it is gone.
struct Link {
    bool present = false;
    QPointer<LiveConnection> connection;
};

Link linkOf(LiveConnection* connection) { return Link{connection != nullptr, QPointer<LiveConnection>(connection)}; }

QCoro::Task<QByteArray> load(QString source, Link link)
{
    if (link.present && !link.connection)
        throw BrevantError(QStringLiteral("Document closed."));
    const QCoro::Task<QByteArray> loading = PixelAssets::load(std::move(source), link.connection.data());
    co_return co_await loading;
}

// Every load started at once, each awaited in turn; the first failure in order wins once all
// have ended, so none is left running.
QCoro::Task<QList<QByteArray>> loadAll(QStringList sources, Link link)
{
    std::vector<QCoro::Task<QByteArray>> tasks;
    tasks.reserve(size_t(sources.size()));
    for (const QString& source : std::as_const(sources))
        tasks.push_back(load(source, link));
    QList<QByteArray> result;
    result.reserve(sources.size());
    std::exception_ptr failure;
    for (QCoro::Task<QByteArray>& task : tasks) {
        try {
            result.append(co_await task);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
            result.append(QByteArray());
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

// Runs `work` on a pool thread; its exception comes back here. (A QFuture that ends in an
// exception is never reported finished to an awaiting coroutine, so none crosses it.)
template <typename F> QCoro::Task<void> onWorker(F work)
{
    QFuture<std::exception_ptr> future = QtConcurrent::run([work = std::move(work)]() mutable -> std::exception_ptr {
        try {
            work();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    });
    const std::exception_ptr failure = co_await future;
    if (failure)
        std::rethrow_exception(failure);
}

// The data URL of PNG bytes, each intermediate form let go once the next exists: a flattened
// painting can be a large part of the memory an export takes.
QString pngURL(QByteArray png)
{
    QByteArray base64 = png.toBase64();
    png = QByteArray();
    QString url;
    url.reserve(pngPrefix.size() + base64.size());
    url.append(pngPrefix);
    url.append(QLatin1StringView(base64));
    return url;
}

bool isAsset(const QJsonValue& value) { return value.isString() && value.toString().startsWith(assetPrefix); }

QString dataURL(const QString& type, const QByteArray& bytes)
{
    return QStringLiteral("data:") + type + QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64());
}

// "src", then "maskSrc": an asset reference becomes a data URL of its bytes, one load at a time.
QCoro::Task<QJsonObject> inlined(QJsonObject node, Link link)
{
    for (const QLatin1StringView key : kSourceKeys) {
        const QJsonValue value = node.value(key);
        if (!isAsset(value))
            continue;
        const QString source = value.toString();
        const QCoro::Task<QByteArray> loading = load(source, link);
        const QByteArray bytes = co_await loading;
        node.insert(key, dataURL(imageType(bytes), bytes));
    }
    co_return node;
}

bool takesPart(const QJsonObject& node, const QJsonObject& document, const std::optional<QSet<QString>>& pageIDs,
               bool forPrinting)
{
    // Any node with a referenced mask takes part for every kind of output: an export draws the
    // mask from the table it is given, and a reference it cannot resolve would drop it silently.
    if (text(node, kKind) != u"image" && !isAsset(node.value(kMaskSrc)))
        return false;
    if (flag(node, kDeleted) || flag(node, kHidden))
        return false;
    if (pageIDs && !pageIDs->contains(text(node, kPage)))
        return false;
    return !forPrinting || DesignGeometry::isVisible(node, document);
}

QImage decodedTile(const QByteArray& bytes)
{
    try {
        return TilePng::decode(bytes);
    } catch (const BrevantError& error) {
        if (error.message() == TilePng::dimensionsMessage)
            throw;
        throw BrevantError(decodeMessage);
    }
}

// One stored tile of a visible layer at a key.
struct Piece {
    int layer = 0;
    PixelTile key;
};

QCoro::Task<PixelArchive> resolved(QString value, Link link)
{
    // An inline archive of a large painting is hundreds of megabytes of text: each copy is let
    // go as soon as the next form exists.
    QByteArray bytes;
    if (value.startsWith(assetPrefix)) {
        const QCoro::Task<QByteArray> loading = load(value, link);
        bytes = co_await loading;
    } else {
        bytes = value.toUtf8();
    }
    value = QString();
    PixelArchive result = PixelArchive::decode(bytes);
    bytes = QByteArray();
    result.validate();
    co_return result;
}

QCoro::Task<QByteArray> flattenedOver(PixelArchive stored, Link link, std::stop_token stop);

} // namespace

QString imageType(const QByteArray& bytes)
{
    static const QMimeDatabase types;
    const QMimeType type = types.mimeTypeForData(bytes);
    if (!type.isValid() || !type.name().startsWith(QLatin1StringView("image/")))
        return QStringLiteral("image/png");
    return type.name();
}

QCoro::Task<PixelArchive> archive(QString value, LiveConnection* connection)
{
    const Link link = linkOf(connection);
    const QCoro::Task<PixelArchive> resolving = resolved(std::move(value), link);
    co_return co_await resolving;
}

QCoro::Task<QByteArray> flattened(PixelArchive painting, LiveConnection* connection, std::stop_token stop)
{
    const Link link = linkOf(connection);
    const QCoro::Task<QByteArray> flattening = flattenedOver(std::move(painting), link, std::move(stop));
    co_return co_await flattening;
}

namespace {

QCoro::Task<QByteArray> flattenedOver(PixelArchive stored, Link link, std::stop_token stop)
{
    if (stored.width * stored.height > pixelLimit)
        throw BrevantError(sizeMessage);
    RastrelGPU gpu = layersFromArchive(stored);
    stored = PixelArchive();
    const int width = gpu.width();
    const int height = gpu.height();

    QBuffer png;
    png.open(QIODevice::WriteOnly);
    TiledPNG writer(png, width, height);

    QMap<int, QList<PixelTile>> rows;
    const QSet<PixelTile> allKeys = gpu.allKeys();
    for (const PixelTile& key : allKeys)
        rows[key.y].append(key);
    const int rowCount = (height + TiledPNG::side - 1) / TiledPNG::side;

    // Each finished row is compressed on a worker while the next one is loaded and composited;
    // the writer takes the rows in order, one at a time.
    std::vector<std::pair<int, TileRef>> writing;
    const auto writeStripe = [&]() -> std::exception_ptr {
        try {
            TiledPNG::Stripe stripe;
            for (const auto& [column, tile] : writing)
                stripe.insert(column, QByteArrayView(tile->bits(), TileBuffer::byteCount));
            writer.stripe(stripe, stop);
        } catch (const RasterCancelled&) {
            return std::current_exception();
        } catch (const BrevantError&) {
            return std::make_exception_ptr(BrevantError(encodeMessage));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    };
    QFuture<std::exception_ptr> pending;
    bool inFlight = false;
    std::exception_ptr failure;

    // No failure leaves this loop while a row is being written: the worker uses the writer.
    try {
        for (int row = 0; row < rowCount; ++row) {
            QList<PixelTile> keys = rows.value(row);
            std::sort(keys.begin(), keys.end(), [](const PixelTile& a, const PixelTile& b) { return a.x < b.x; });
            // The composites of the row, held until the row is written; each key's layer tiles are
            // released as soon as its composite exists.
            std::vector<std::pair<int, TileRef>> composites;
            composites.reserve(size_t(keys.size()));
            qsizetype next = 0;
            do {
                if (stop.stop_requested())
                    throw RasterCancelled();
                // A run of keys whose visible tiles stay within the resident bound.
                QList<PixelTile> run;
                QList<Piece> pieces;
                QStringList sources;
                while (next < keys.size()) {
                    const PixelTile key = keys[next];
                    QList<Piece> own;
                    QStringList ownSources;
                    for (int i = 0; i < gpu.layers().size(); ++i) {
                        const PixelLayer& layer = gpu.layers()[i];
                        const auto source = layer.sources.constFind(key);
                        if (layer.visible && source != layer.sources.constEnd()) {
                            own.append(Piece{i, key});
                            ownSources.append(*source);
                        }
                    }
                    if (!run.isEmpty() && pieces.size() + own.size() > residentTiles)
                        break;
                    run.append(key);
                    pieces.append(own);
                    sources.append(ownSources);
                    ++next;
                }
                if (run.isEmpty())
                    break;

                const QCoro::Task<QList<QByteArray>> loading = loadAll(sources, link);
                const QList<QByteArray> bytes = co_await loading;

                // Decoding and compositing on the workers; the compositor is touched by nothing else.
                const auto compositeRun = [&] {
                    std::vector<QImage> images(size_t(pieces.size()));
                    std::vector<std::exception_ptr> failures(size_t(pieces.size()));
                    parallelFor(int(pieces.size()), 1, [&](int begin, int end) {
                        for (int i = begin; i < end; ++i) {
                            try {
                                images[size_t(i)] = decodedTile(bytes[i]);
                            } catch (...) {
                                failures[size_t(i)] = std::current_exception();
                            }
                        }
                    });
                    for (const std::exception_ptr& decodeFailure : failures)
                        if (decodeFailure)
                            std::rethrow_exception(decodeFailure);
                    for (qsizetype i = 0; i < pieces.size(); ++i) {
                        const Piece& piece = pieces[i];
                        gpu.importImage(images[size_t(i)], piece.layer, piece.key.x * TiledPNG::side,
                                        piece.key.y * TiledPNG::side);
                        images[size_t(i)] = QImage();
                    }
                    for (const PixelTile& key : std::as_const(run))
                        gpu.dirty().insert(key);
                    // Composites every dirty key of the run at once, in parallel.
                    gpu.compositeTile(run.constFirst());
                    for (const PixelTile& key : std::as_const(run)) {
                        if (TileRef composite = gpu.composites().value(key))
                            composites.emplace_back(key.x, std::move(composite));
                        gpu.drop(key);
                    }
                };
                const QCoro::Task<void> compositing = onWorker(compositeRun);
                co_await compositing;
            } while (next < keys.size());

            if (inFlight) {
                inFlight = false;
                const std::exception_ptr written = co_await pending;
                if (written)
                    std::rethrow_exception(written);
            }
            writing = std::move(composites);
            pending = QtConcurrent::run(writeStripe);
            inFlight = true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (inFlight) {
        const std::exception_ptr written = co_await pending;
        if (!failure)
            failure = written;
    }
    if (failure)
        std::rethrow_exception(failure);
    writing.clear();
    if (!writer.complete())
        throw BrevantError(encodeMessage);
    co_return png.data();
}

} // namespace

QCoro::Task<QJsonObject> prepared(QJsonObject document, LiveConnection* connection,
                                  std::optional<QSet<QString>> pageIDs, bool forPrinting, std::stop_token stop)
{
    const Link link = linkOf(connection);
    QJsonObject result = document;
    const QStringList ids = document.keys();
    for (const QString& id : ids) {
        const QJsonValue value = document.value(id);
        if (!value.isObject())
            continue;
        QJsonObject node = value.toObject();
        if (!takesPart(node, document, pageIDs, forPrinting))
            continue;
        if (stop.stop_requested())
            throw RasterCancelled();
        const QCoro::Task<QJsonObject> inlining = inlined(node, link);
        node = co_await inlining;
        QString raster = text(node, kRastrel);
        if (!raster.isEmpty()) {
            const QCoro::Task<PixelArchive> resolving = resolved(std::move(raster), link);
            PixelArchive stored = co_await resolving;
            const QCoro::Task<QByteArray> flattening = flattenedOver(std::move(stored), link, stop);
            QByteArray png = co_await flattening;
            node.insert(kSrc, pngURL(std::move(png)));
            node.remove(kRastrel);
        }
        result.insert(id, node);
    }
    co_return result;
}

QCoro::Task<QJsonObject> portable(QJsonObject document, LiveConnection* connection)
{
    const Link link = linkOf(connection);
    QJsonObject result = document;
    const QStringList ids = document.keys();
    for (const QString& id : ids) {
        const QJsonValue value = document.value(id);
        if (!value.isObject())
            continue;
        const QJsonObject original = value.toObject();
        const QCoro::Task<QJsonObject> inlining = inlined(original, link);
        QJsonObject node = co_await inlining;
        QString raster = text(node, kRastrel);
        if (!raster.isEmpty()) {
            const QCoro::Task<PixelArchive> resolving = resolved(std::move(raster), link);
            PixelArchive stored = co_await resolving;
            for (PixelArchive::Layer& layer : stored.layers) {
                for (PixelArchive::Tile& tile : layer.tiles) {
                    if (!tile.src.startsWith(assetPrefix))
                        continue;
                    const QCoro::Task<QByteArray> loading = load(tile.src, link);
                    const QByteArray bytes = co_await loading;
                    tile.src = pngPrefix + QString::fromLatin1(bytes.toBase64());
                }
            }
            node.insert(kRastrel, QString::fromUtf8(stored.encode()));
        }
        result.insert(id, node);
    }
    co_return result;
}

} // namespace brevant::RastrelExport
