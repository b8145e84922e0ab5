#pragma once
// An image document of the hosted workspace as read at one moment: the document a
// layout's linked image copies its visible layers from. A document qualifies when its
// "project" node declares it an image and names a live image node with a raster
// archive. Its bytes are read only through asset references of its own document.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace brevant {

class Cancellation;

struct LinkedImage {
    static inline const QString invalidLinkMessage = QStringLiteral("Invalid image link.");
    static inline const QString invalidVersionMessage = QStringLiteral("Invalid version.");
    static inline const QString notImageMessage = QStringLiteral("The source is no longer an Image document.");
    static inline const QString scopeMessage = QStringLiteral("Invalid image asset scope.");
    static inline const QString incompleteMessage = QStringLiteral("Image upload incomplete.");

    // Tiles travel to `write` in groups of this many.
    static constexpr qsizetype groupSize = 24;

    // The source document's id, in lower case: the document part of its asset
    // references is written so, and lists compare ids so.
    QString id;
    QString title;
    QJsonObject node; // the image node as the server returned it
    std::optional<qint64> revision;

    friend bool operator==(const LinkedImage&, const LinkedImage&) = default;

    // The record of a qualifying document, none otherwise; revision absent.
    static std::optional<LinkedImage> fromDocument(const QString& id, const QJsonObject& table);

    // The path below "api/" that load() asks: the snapshot, or the saved version.
    // Throws invalidLinkMessage or invalidVersionMessage, before any request.
    static QString sourcePath(const QString& id, const std::optional<QString>& version);
    // The record of a snapshot or version reply: throws notImageMessage unless its
    // "document" is a node table that qualifies.
    static LinkedImage fromReply(const QString& id, const QJsonObject& reply);

    // The source's current state (no version) or a saved version of it, asked of the
    // server with the session token. Throws the sentences above or the request's error.
    static QCoro::Task<LinkedImage> load(QString id, QString server, QString token,
                                         std::optional<QString> version = std::nullopt,
                                         std::shared_ptr<Cancellation> cancellation = {});

    // The bytes behind a source reference of this image: inline, cached, or downloaded
    // from this document's assets. An asset reference of another document throws
    // scopeMessage without any request.
    QCoro::Task<QByteArray> data(QString reference, QString server, QString token) const;

    // The bytes behind a source reference; a list of blobs stored, one new reference per
    // blob in order. Both run on the thread that awaits the copy.
    using Read = std::function<QCoro::Task<QByteArray>(QString reference)>;
    using Write = std::function<QCoro::Task<QStringList>(QList<QByteArray> blobs)>;

    // A copy of the source's archive holding only its visible layers (the placeholder
    // "Paint Layer" when none is), every tile and the flattened picture stored again
    // through `write`; the image layer's values: "src", "rastrel", "naturalWidth",
    // "naturalHeight", "linkedImageID", "linkedImageTitle", "linkRevision". Bytes are
    // moved, never decoded; decoding, filtering and encoding the archive run on a
    // worker thread. A cancellation ends the copy at the next tile group.
    QCoro::Task<QJsonObject> copyVisibleLayers(Read read, Write write,
                                               std::shared_ptr<Cancellation> cancellation = {}) const;

    // The seven values the copy gives a linked layer, which linking and updating write.
    static const QStringList& linkKeys();
    // Throws the transport's "Operation canceled" once the cancellation is set.
    static void checkCancelled(const std::shared_ptr<Cancellation>& cancellation);
    // Deep equality of node values, numbers by value whatever their JSON type.
    static bool sameValue(const QJsonValue& a, const QJsonValue& b);
    static bool sameObject(const QJsonObject& a, const QJsonObject& b);
};

} // namespace brevant
