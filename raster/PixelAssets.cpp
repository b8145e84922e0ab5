#include "raster/PixelAssets.h"

#include "core/Base64Json.h"
#include "core/BrevantError.h"
#include "core/Resource.h"
#include "hosted/LiveConnection.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/sha.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace brevant::PixelAssets {

namespace {

const QString kPrefix = QStringLiteral("brevant-asset:");
const QString kInlinePrefix = QStringLiteral("data:image/png;base64,");
const QString kPlaceholder = QStringLiteral("assets/forest.jpg");

QString notVerified() { return QStringLiteral("The uploaded image could not be verified. Try again."); }
QString batchIncomplete() { return QStringLiteral("Image tile upload incomplete."); }

bool isLowerHex(QStringView text, qsizetype length, bool hyphens)
{
    if (text.size() != length)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (hyphens && u == u'-')))
            return false;
    }
    return true;
}

bool isDigest(QStringView text) { return isLowerHex(text, 64, false); }

// OpenSSL's digest uses the processor's SHA instructions, many times faster than Qt's own,
// which matters since every cache read is checked.
QString sha256(const QByteArray& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()), digest);
    return QString::fromLatin1(QByteArray::fromRawData(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}

// The Base64 text and digest of bytes about to be uploaded.
struct Encoded {
    QString base64;
    QString digest;
};

Encoded encode(const QByteArray& bytes) { return {QString::fromLatin1(bytes.toBase64()), sha256(bytes)}; }

// Writes the bytes into place at once (aside, then moved); the failure's sentence, or none.
// Not synced to disk: the cache only copies what the server keeps, under its digest (which
// every read checks), and a sync per file made every downloaded tile wait for the disk.
std::optional<QString> writeFile(const QString& path, const QByteArray& bytes)
{
    const auto failure = [](const QString& reason) {
        return QStringLiteral("Could not write the image to the asset cache: %1.").arg(reason);
    };
    QTemporaryFile out(path + QStringLiteral(".XXXXXX"));
    if (!out.open() || out.write(bytes) != bytes.size() || !out.flush())
        return failure(out.errorString());
    if (std::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return failure(qt_error_string(errno));
    out.setAutoRemove(false);
    return std::nullopt;
}

std::optional<QString> makeFolder()
{
    if (!QDir().mkpath(folder()))
        return QStringLiteral("Could not create the asset cache folder %1.").arg(folder());
    return std::nullopt;
}

// Each pair's bytes into the cache file of its digest, in order; the first failure.
std::optional<QString> writeAll(const QList<std::pair<QString, QByteArray>>& files)
{
    if (auto failure = makeFolder())
        return failure;
    const QString dir = folder() + QLatin1Char('/');
    for (const auto& [digest, bytes] : files) {
        if (auto failure = writeFile(dir + digest, bytes))
            return failure;
    }
    return std::nullopt;
}

// Off the calling thread, and back.
template <typename F> auto onWorker(F work) -> QCoro::Task<decltype(work())>
{
    QFuture<decltype(work())> future = QtConcurrent::run(std::move(work));
    co_return co_await future;
}

// A batch's files are written by this many workers at once: each file waits on the
// file system far longer than on the processor.
constexpr qsizetype kCacheWriters = 4;

QCoro::Task<void> cache(QList<std::pair<QString, QByteArray>> files)
{
    const qsizetype writers = std::clamp<qsizetype>(files.size(), 1, kCacheWriters);
    QList<QFuture<std::optional<QString>>> writing;
    for (qsizetype w = 0; w < writers; ++w) {
        const qsizetype from = files.size() * w / writers;
        const qsizetype to = files.size() * (w + 1) / writers;
        writing.append(QtConcurrent::run([part = files.mid(from, to - from)] { return writeAll(part); }));
    }
    // Every writer ends before the first failure in order is thrown.
    std::optional<QString> failure;
    for (QFuture<std::optional<QString>>& part : writing) {
        std::optional<QString> outcome = co_await part;
        if (outcome && !failure)
            failure = std::move(outcome);
    }
    if (failure)
        throw BrevantError(*failure);
}

QString inlineValue(const QByteArray& bytes) { return kInlinePrefix + QString::fromLatin1(bytes.toBase64()); }

} // namespace

std::optional<Remote> remote(LiveConnection* connection)
{
    if (!connection || !connection->hosted() || !connection->documentID())
        return std::nullopt;
    return Remote{*connection->documentID(),
                  [guarded = QPointer<LiveConnection>(connection)](
                      QString path, QString method, std::optional<QJsonObject> body) -> QCoro::Task<QJsonObject> {
                      if (!guarded)
                          throw BrevantError(QStringLiteral("Document closed."));
                      const QCoro::Task<QJsonObject> request =
                          guarded->api(std::move(path), std::move(method), std::move(body));
                      co_return co_await request;
                  }};
}

QCoro::Task<QString> store(QByteArray bytes, LiveConnection* connection, std::optional<QByteArray> expected)
{
    const QCoro::Task<QString> storing = store(std::move(bytes), remote(connection), std::move(expected));
    co_return co_await storing;
}

QCoro::Task<QString> store(QByteArray bytes, std::optional<Remote> remote, std::optional<QByteArray> expected)
{
    if (!remote) {
        const QCoro::Task<QString> encoding = onWorker([bytes] { return inlineValue(bytes); });
        co_return co_await encoding;
    }
    // The body too is made on the worker: a JSON object copies a string it is given.
    struct Upload {
        QJsonObject body;
        QString digest;
    };
    const QCoro::Task<Upload> encoding = onWorker([bytes] {
        Encoded encoded = encode(bytes);
        return Upload{QJsonObject{{QStringLiteral("data"), std::move(encoded.base64)}}, std::move(encoded.digest)};
    });
    Upload encoded = co_await encoding;
    const QCoro::Task<QJsonObject> request =
        remote->api(QStringLiteral("assets"), QStringLiteral("POST"), std::move(encoded.body));
    const QJsonObject reply = co_await request;
    const QString id = reply.value(QLatin1StringView("id")).toString();
    if (!isDigest(id) || id != encoded.digest)
        throw BrevantError(notVerified());
    if (expected && QString::fromLatin1(expected->toHex()) != id)
        throw BrevantError(notVerified());
    const QString reference = kPrefix + remote->documentID + QLatin1Char(':') + id;
    const QCoro::Task<void> writing = cache({{id, std::move(bytes)}});
    co_await writing;
    co_return reference;
}

QCoro::Task<QStringList> storeBatch(QList<QByteArray> items, LiveConnection* connection)
{
    const QCoro::Task<QStringList> storing = storeBatch(std::move(items), remote(connection));
    co_return co_await storing;
}

QCoro::Task<QStringList> storeBatch(QList<QByteArray> items, std::optional<Remote> remote)
{
    if (!remote) {
        const QCoro::Task<QStringList> encoding = onWorker([items] {
            QStringList values;
            values.reserve(items.size());
            for (const QByteArray& item : items)
                values.append(inlineValue(item));
            return values;
        });
        co_return co_await encoding;
    }
    struct Upload {
        QJsonObject body;
        QStringList digests;
    };
    const QCoro::Task<Upload> encoding = onWorker([items] {
        Upload upload;
        QJsonArray texts;
        upload.digests.reserve(items.size());
        for (const QByteArray& item : items) {
            Encoded encoded = encode(item);
            texts.append(std::move(encoded.base64));
            upload.digests.append(std::move(encoded.digest));
        }
        upload.body = QJsonObject{{QStringLiteral("assets"), std::move(texts)}};
        return upload;
    });
    Upload encoded = co_await encoding;
    const QCoro::Task<QJsonObject> request =
        remote->api(QStringLiteral("assets/batch"), QStringLiteral("POST"), std::move(encoded.body));
    const QJsonObject reply = co_await request;
    const QJsonValue list = reply.value(QLatin1StringView("assets"));
    if (!list.isArray() || list.toArray().size() != items.size())
        throw BrevantError(batchIncomplete());
    const QJsonArray entries = list.toArray();
    QStringList references;
    QList<std::pair<QString, QByteArray>> files;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonValue entry = entries[i];
        const QString id = entry.toObject().value(QLatin1StringView("id")).toString();
        if (!entry.isObject() || !isDigest(id) || id != encoded.digests[i])
            throw BrevantError(batchIncomplete());
        references.append(kPrefix + remote->documentID + QLatin1Char(':') + id);
        files.append({id, items[i]});
    }
    const QCoro::Task<void> writing = cache(std::move(files));
    co_await writing;
    co_return references;
}

QCoro::Task<QByteArray> load(QString source, Fetch fetch)
{
    if (source.startsWith(QLatin1String("data:"))) {
        if (const qsizetype comma = source.indexOf(QLatin1Char(',')); comma >= 0) {
            if (auto bytes = fromBase64(QStringView(source).mid(comma + 1).toLatin1()))
                co_return *bytes;
        }
    }
    if (source == kPlaceholder) {
        QFile placeholder(Resource::path(kPlaceholder));
        if (!placeholder.open(QIODevice::ReadOnly))
            throw BrevantError(
                QStringLiteral("Could not read the placeholder image: %1.").arg(placeholder.errorString()));
        co_return placeholder.readAll();
    }
    if (!isReference(source))
        throw BrevantError(QStringLiteral("Unsupported image asset."));
    // Read and hashed on a worker: a cached picture may be many megabytes.
    if (isCached(source)) {
        const QCoro::Task<std::optional<QByteArray>> reading = onWorker([source] { return cached(source); });
        if (std::optional<QByteArray> bytes = co_await reading)
            co_return std::move(*bytes);
    }
    const QString digest = source.mid(source.lastIndexOf(QLatin1Char(':')) + 1);
    const QCoro::Task<QJsonObject> fetching = fetch(digest);
    const QJsonObject reply = co_await fetching;
    const QString data = reply.value(QLatin1StringView("data")).toString();
    struct Checked {
        std::optional<QByteArray> bytes;
        QString failure;
    };
    const QCoro::Task<Checked> checking = onWorker([data, digest] {
        std::optional<QByteArray> bytes = fromBase64(data.toLatin1());
        if (!bytes)
            return Checked{std::nullopt, QStringLiteral("Image asset unavailable.")};
        if (sha256(*bytes) != digest)
            return Checked{std::nullopt, QStringLiteral("Image integrity check failed.")};
        if (auto failure = writeAll({{digest, *bytes}}))
            return Checked{std::nullopt, *failure};
        return Checked{std::move(bytes), {}};
    });
    Checked checked = co_await checking;
    if (!checked.bytes)
        throw BrevantError(checked.failure);
    co_return std::move(*checked.bytes);
}

QCoro::Task<QByteArray> load(QString source, LiveConnection* connection)
{
    // Called only for a reference that is not cached. A connection that is not hosted
    // answers with its own sentence.
    Fetch fetch = [present = connection != nullptr,
                   guarded = QPointer<LiveConnection>(connection)](QString digest) -> QCoro::Task<QJsonObject> {
        if (!present)
            throw BrevantError(QStringLiteral("Connect to the hosted document to download its image assets."));
        if (!guarded)
            throw BrevantError(QStringLiteral("Document closed."));
        const QCoro::Task<QJsonObject> request =
            guarded->api(QStringLiteral("assets/") + digest, QStringLiteral("GET"), std::nullopt);
        co_return co_await request;
    };
    const QCoro::Task<QByteArray> loading = load(std::move(source), std::move(fetch));
    co_return co_await loading;
}

bool isReference(QStringView text)
{
    // "brevant-asset:" (14) + 36 + ":" + 64.
    if (text.size() != 115 || !text.startsWith(kPrefix) || text[50] != QLatin1Char(':'))
        return false;
    return isLowerHex(text.mid(14, 36), 36, true) && isDigest(text.mid(51));
}

std::optional<QString> file(const QString& reference)
{
    if (!isReference(reference))
        return std::nullopt;
    return folder() + QLatin1Char('/') + reference.mid(51);
}

bool isCached(const QString& reference)
{
    const auto path = file(reference);
    return path && QFileInfo(*path).isFile();
}

std::optional<QByteArray> cached(const QString& reference)
{
    const auto path = file(reference);
    if (!path)
        return std::nullopt;
    QFile in(*path);
    if (!QFileInfo(*path).isFile() || !in.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes;
    if (const qint64 size = in.size(); size > 0) {
        if (uchar* mapped = in.map(0, size)) {
            bytes = QByteArray(reinterpret_cast<const char*>(mapped), size);
            in.unmap(mapped);
        } else {
            bytes = in.readAll();
            if (in.error() != QFileDevice::NoError)
                return std::nullopt;
        }
    }
    // Cache files are not synced to disk when written, so one cut short by a power loss
    // must read as absent: removed, it is downloaded again.
    if (sha256(bytes) != reference.mid(51)) {
        in.close();
        QFile::remove(*path);
        return std::nullopt;
    }
    return bytes;
}

QString folder()
{
    static const QString location = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                    + QStringLiteral("/Brevant/Rastrel/Assets");
    return location;
}

std::optional<QByteArray> fromBase64(QByteArrayView text) { return decodeStrictBase64(text); }

} // namespace brevant::PixelAssets
