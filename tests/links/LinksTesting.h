#pragma once
// Shared by the linked-image tests: a task run to its end with its failure's sentence,
// source archives made to order, and counting stand-ins for the copy's read and write.
#include "core/BrevantError.h"
#include "hosted/CollaborationAPI.h"
#include "links/LinkedImage.h"
#include "raster/PixelArchive.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QThread>

#include <QCoro/QCoroTask>

#include <optional>
#include <type_traits>

namespace links_test {

template <typename T> struct Outcome {
    std::optional<T> value;
    std::optional<QString> failure;
};

// The task's value or the sentence its failure shows the user.
template <typename T> Outcome<T> outcome(QCoro::Task<T> task)
{
    Outcome<T> out;
    auto runner = [](QCoro::Task<T> inner, Outcome<T>& result) -> QCoro::Task<void> {
        try {
            result.value = co_await inner;
        } catch (const std::exception& error) {
            result.failure = brevant::describeFailure(error);
        }
    };
    QCoro::waitFor(runner(std::move(task), out));
    return out;
}

inline QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

inline QString assetOf(const QString& document, const QByteArray& bytes)
{
    return QStringLiteral("brevant-asset:") + document + QLatin1Char(':') + sha256(bytes);
}

inline bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// The source document's bytes by reference, counting each read.
struct FakeSource {
    QString document = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    QHash<QString, QByteArray> bytes;
    QHash<QString, int> reads;
    bool offMainThread = false;

    // A new reference of the source for these bytes.
    QString add(const QByteArray& data)
    {
        const QString reference = assetOf(document, data);
        bytes.insert(reference, data);
        return reference;
    }
    brevant::LinkedImage::Read read()
    {
        return [this](QString reference) -> QCoro::Task<QByteArray> {
            offMainThread = offMainThread || !onMainThread();
            ++reads[reference];
            if (!bytes.contains(reference))
                throw brevant::BrevantError(QStringLiteral("Image asset unavailable."));
            co_return bytes.value(reference);
        };
    }
};

// The layout's store: every batch kept; the answer a sound store gives (a reference of
// the layout's document per blob) unless `answers` says how many to give for a batch.
struct FakeStore {
    QString document = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
    QList<QList<QByteArray>> batches;
    QHash<QString, QByteArray> stored;
    std::function<qsizetype(qsizetype batch, qsizetype blobs)> answers;
    std::function<void(qsizetype batch)> afterBatch;
    bool offMainThread = false;

    brevant::LinkedImage::Write write()
    {
        return [this](QList<QByteArray> blobs) -> QCoro::Task<QStringList> {
            offMainThread = offMainThread || !onMainThread();
            const qsizetype batch = batches.size();
            batches.append(blobs);
            QStringList references;
            for (const QByteArray& blob : blobs) {
                references.append(assetOf(document, blob));
                stored.insert(references.last(), blob);
            }
            if (answers) {
                const qsizetype given = answers(batch, blobs.size());
                references = references.mid(0, given);
                while (references.size() < given) // a store that answers more than it was sent
                    references.append(references.value(0, QStringLiteral("brevant-asset:extra")));
            }
            if (afterBatch)
                afterBatch(batch);
            co_return references;
        };
    }
    QList<qsizetype> sizes() const
    {
        QList<qsizetype> out;
        for (const auto& batch : batches)
            out.append(batch.size());
        return out;
    }
};

inline brevant::PixelArchive::Layer layer(const QString& id, bool visible, float opacity, const QStringList& sources)
{
    brevant::PixelArchive::Layer out;
    out.id = id;
    out.name = id;
    out.visible = visible;
    out.opacity = opacity;
    // Distinct positions in a 16-column grid.
    for (qsizetype i = 0; i < sources.size(); ++i)
        out.tiles.append({i % 16, i / 16, sources[i]});
    return out;
}

inline brevant::PixelArchive archive(const QList<brevant::PixelArchive::Layer>& layers)
{
    brevant::PixelArchive out;
    out.width = 16 * 256;
    out.height = 16 * 256 - 100;
    out.layers = layers;
    return out;
}

// An image node whose archive is held inline (or, given, as that reference).
inline QJsonObject imageNode(const brevant::PixelArchive& archive, const QString& src,
                             const std::optional<QString>& rastrel = std::nullopt)
{
    return {{QStringLiteral("id"), QStringLiteral("image-1")},
            {QStringLiteral("kind"), QStringLiteral("image")},
            {QStringLiteral("src"), src},
            {QStringLiteral("rastrel"), rastrel.value_or(QString::fromUtf8(archive.encode()))}};
}

} // namespace links_test
