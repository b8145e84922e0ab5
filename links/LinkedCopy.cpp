// The copy of a linked source's visible layers. The archive is decoded, filtered and
// planned on a worker; the plan names, for each group of 24 tiles, the sources not
// met in an earlier group, which this thread reads and stores; the worker then enters
// the stored references and encodes the copy. Tile bytes go from `read` to `write`
// unchanged.
#include "links/LinkedImage.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "hosted/CollaborationAPI.h"
#include "raster/PixelArchive.h"

#include <QCoro/QCoroFuture>
#include <QHash>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <variant>

namespace brevant {

namespace {

const QString kAssetPrefix = QStringLiteral("brevant-asset:");

// What a worker step made, or how it failed: thrown again on the awaiting thread.
template <typename T> using Outcome = std::variant<T, std::exception_ptr>;

template <typename F> auto onWorker(F work) -> QCoro::Task<decltype(work())>
{
    using Result = decltype(work());
    QFuture<Outcome<Result>> future = QtConcurrent::run([work = std::move(work)]() mutable -> Outcome<Result> {
        try {
            return work();
        } catch (...) {
            return std::current_exception();
        }
    });
    Outcome<Result> outcome = co_await future;
    if (auto* failure = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*failure);
    co_return std::move(std::get<Result>(outcome));
}

struct Plan {
    PixelArchive archive;
    // Per tile group in layer and tile order: the sources it reads and stores.
    QList<QStringList> groups;
};

PixelArchive::Layer placeholderLayer()
{
    PixelArchive::Layer layer;
    layer.id = QStringLiteral("empty");
    layer.name = QStringLiteral("Paint Layer");
    layer.visible = true;
    layer.opacity = 1;
    layer.blend = QStringLiteral("normal");
    layer.locked = false;
    return layer;
}

Plan plan(const QByteArray& bytes)
{
    Plan out;
    out.archive = PixelArchive::decode(bytes);
    out.archive.validate();
    QList<PixelArchive::Layer>& layers = out.archive.layers;
    layers.removeIf([](const PixelArchive::Layer& layer) { return !layer.visible || layer.opacity == 0; });
    if (layers.isEmpty())
        layers.append(placeholderLayer());
    QSet<QString> seen;
    for (const PixelArchive::Layer& layer : layers) {
        for (qsizetype start = 0; start < layer.tiles.size(); start += LinkedImage::groupSize) {
            QStringList pending;
            const qsizetype end = std::min(layer.tiles.size(), start + LinkedImage::groupSize);
            for (qsizetype i = start; i < end; ++i) {
                const QString& source = layer.tiles[i].src;
                if (!seen.contains(source)) {
                    seen.insert(source);
                    pending.append(source);
                }
            }
            out.groups.append(std::move(pending));
        }
    }
    return out;
}

// The copy's archive JSON, each tile's source replaced by the reference its bytes were stored under.
QByteArray encoded(PixelArchive archive, const QList<QStringList>& groups, const QList<QStringList>& stored)
{
    QHash<QString, QString> copies;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        for (qsizetype i = 0; i < groups[g].size(); ++i)
            copies.insert(groups[g][i], stored[g][i]);
    }
    for (PixelArchive::Layer& layer : archive.layers) {
        for (PixelArchive::Tile& tile : layer.tiles)
            tile.src = copies.value(tile.src);
    }
    return archive.encode();
}

QCoro::Task<QJsonObject> copying(LinkedImage image, LinkedImage::Read read, LinkedImage::Write write,
                                 std::shared_ptr<Cancellation> cancellation)
{
    const QString rastrel = text(image.node, u"rastrel");
    QByteArray archiveBytes;
    if (rastrel.startsWith(kAssetPrefix)) {
        const QCoro::Task<QByteArray> reading = read(rastrel);
        archiveBytes = co_await reading;
    } else {
        archiveBytes = rastrel.toUtf8();
    }
    const QCoro::Task<Plan> planning = onWorker([bytes = std::move(archiveBytes)] { return plan(bytes); });
    Plan planned = co_await planning;

    QList<QStringList> stored;
    stored.reserve(planned.groups.size());
    for (const QStringList& pending : planned.groups) {
        LinkedImage::checkCancelled(cancellation);
        if (pending.isEmpty()) {
            stored.append(QStringList());
            continue;
        }
        QList<QByteArray> blobs;
        blobs.reserve(pending.size());
        for (const QString& source : pending) {
            const QCoro::Task<QByteArray> reading = read(source);
            blobs.append(co_await reading);
        }
        const QCoro::Task<QStringList> writing = write(std::move(blobs));
        QStringList references = co_await writing;
        if (references.size() != pending.size())
            throw BrevantError(LinkedImage::incompleteMessage);
        stored.append(std::move(references));
    }

    const QCoro::Task<QByteArray> flattening = read(text(image.node, u"src"));
    QByteArray flattened = co_await flattening;
    const qint64 width = planned.archive.width;
    const qint64 height = planned.archive.height;
    const QCoro::Task<QByteArray> encoding =
        onWorker([archive = std::move(planned.archive), groups = std::move(planned.groups),
                  stored = std::move(stored)]() mutable { return encoded(std::move(archive), groups, stored); });
    QByteArray archiveJson = co_await encoding;

    const QCoro::Task<QStringList> finishing = write(QList<QByteArray>{std::move(flattened), std::move(archiveJson)});
    const QStringList references = co_await finishing;
    if (references.size() != 2)
        throw BrevantError(LinkedImage::incompleteMessage);
    co_return QJsonObject{{QStringLiteral("src"), references[0]},
                          {QStringLiteral("rastrel"), references[1]},
                          {QStringLiteral("naturalWidth"), width},
                          {QStringLiteral("naturalHeight"), height},
                          {QStringLiteral("linkedImageID"), image.id},
                          {QStringLiteral("linkedImageTitle"), image.title},
                          {QStringLiteral("linkRevision"), image.revision.value_or(0)}};
}

} // namespace

QCoro::Task<QJsonObject> LinkedImage::copyVisibleLayers(Read read, Write write,
                                                        std::shared_ptr<Cancellation> cancellation) const
{
    return copying(*this, std::move(read), std::move(write), std::move(cancellation));
}

const QStringList& LinkedImage::linkKeys()
{
    static const QStringList keys{QStringLiteral("src"),           QStringLiteral("rastrel"),
                                  QStringLiteral("naturalWidth"),  QStringLiteral("naturalHeight"),
                                  QStringLiteral("linkedImageID"), QStringLiteral("linkedImageTitle"),
                                  QStringLiteral("linkRevision")};
    return keys;
}

void LinkedImage::checkCancelled(const std::shared_ptr<Cancellation>& cancellation)
{
    if (cancellation && cancellation->isCancelled())
        throw TransportError(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
}

bool LinkedImage::sameObject(const QJsonObject& a, const QJsonObject& b)
{
    if (a.size() != b.size())
        return false;
    for (auto it = a.constBegin(); it != a.constEnd(); ++it) {
        const auto other = b.constFind(it.key());
        if (other == b.constEnd() || !sameValue(it.value(), other.value()))
            return false;
    }
    return true;
}

bool LinkedImage::sameValue(const QJsonValue& a, const QJsonValue& b)
{
    if (a.isDouble() && b.isDouble())
        return a.toDouble() == b.toDouble();
    if (a.isObject() && b.isObject())
        return sameObject(a.toObject(), b.toObject());
    if (a.isArray() && b.isArray()) {
        const QJsonArray left = a.toArray();
        const QJsonArray right = b.toArray();
        if (left.size() != right.size())
            return false;
        for (qsizetype i = 0; i < left.size(); ++i) {
            if (!sameValue(left[i], right[i]))
                return false;
        }
        return true;
    }
    return a == b;
}

} // namespace brevant
