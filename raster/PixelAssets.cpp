#include "raster/PixelAssets.h"

#include "core/Base64Json.h"
#include "core/BrevantError.h"
#include "core/Resource.h"
#include "hosted/CollaborationAPI.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/LiveConnection.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMutex>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/sha.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>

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

// Cache files whose bytes this process has checked against their digest (or written
// itself), with the bytes and the file's identity. Each entry maps one page of its file,
// so the inode stays alive and its number cannot come back as another file's: while the
// path names that same unchanged inode, a read is answered with the shared bytes, with
// no copy and no hash. The least recently read entries go beyond the budget; a file
// dropped is read and hashed again when next asked for.
class VerifiedFiles {
public:
    static VerifiedFiles& instance()
    {
        static VerifiedFiles files;
        return files;
    }

    std::optional<QByteArray> find(const QString& digest, const struct stat& now)
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_entries.find(digest);
        if (it == m_entries.end() || !same(it->identity, now))
            return std::nullopt;
        m_order.splice(m_order.end(), m_order, it->place);
        return it->bytes;
    }

    // `fd` is the open file holding exactly these bytes, after its last change.
    void keep(const QString& digest, const QByteArray& bytes, int fd)
    {
        if (bytes.isEmpty() || bytes.size() > kLargest)
            return;
        struct stat identity { };
        if (::fstat(fd, &identity) != 0 || identity.st_size != bytes.size())
            return;
        void* pin = ::mmap(nullptr, 1, PROT_READ, MAP_SHARED, fd, 0);
        if (pin == MAP_FAILED)
            return;
        QMutexLocker lock(&m_mutex);
        if (const auto it = m_entries.find(digest); it != m_entries.end())
            drop(it);
        m_order.push_back(digest);
        m_entries.insert(digest, Entry{bytes, identity, pin, std::prev(m_order.end())});
        m_bytes += bytes.size();
        while (m_bytes > kBudget || m_entries.size() > kEntries)
            drop(m_entries.find(m_order.front()));
    }

    void forget(const QString& digest)
    {
        QMutexLocker lock(&m_mutex);
        if (const auto it = m_entries.find(digest); it != m_entries.end())
            drop(it);
    }

private:
    static constexpr qsizetype kBudget = 64 * 1024 * 1024;
    static constexpr qsizetype kLargest = 32 * 1024 * 1024;
    static constexpr qsizetype kEntries = 4096;

    struct Entry {
        QByteArray bytes;
        struct stat identity;
        void* pin;
        std::list<QString>::iterator place;
    };

    static bool same(const struct stat& a, const struct stat& b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
               && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
               && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
    }

    void drop(QHash<QString, Entry>::iterator it)
    {
        ::munmap(it->pin, 1);
        m_bytes -= it->bytes.size();
        m_order.erase(it->place);
        m_entries.erase(it);
    }

    QMutex m_mutex;
    QHash<QString, Entry> m_entries;
    std::list<QString> m_order; // least recently read first
    qsizetype m_bytes = 0;
};

// The Base64 text and digest of bytes about to be uploaded.
struct Encoded {
    QString base64;
    QString digest;
};

Encoded encode(const QByteArray& bytes) { return {QString::fromLatin1(bytes.toBase64()), sha256(bytes)}; }

constexpr qsizetype base64Size(qsizetype size) { return (size + 2) / 3 * 4; }

// The compact JSON text of {"<key>":"<Base64 of bytes>"}: the alphabet needs no escaping.
// Large inputs are encoded in parts by several workers, the digest by one more, at once.
struct Written {
    QByteArray body;
    QString digest;
};

QCoro::Task<Written> dataBody(const QByteArray bytes)
{
    static constexpr char head[] = "{\"data\":\"";
    static constexpr char tail[] = "\"}";
    const qsizetype headSize = sizeof head - 1;
    // Shared with the workers, which write their parts into it and may outlive this frame.
    auto body = std::make_shared<QByteArray>(headSize + base64Size(bytes.size()) + qsizetype(sizeof tail - 1),
                                             Qt::Uninitialized);
    std::memcpy(body->data(), head, headSize);
    std::memcpy(body->data() + body->size() - (sizeof tail - 1), tail, sizeof tail - 1);
    QFuture<QString> hashing = QtConcurrent::run([bytes] { return sha256(bytes); });
    // Parts of whole 3-byte groups, so each part's text ends where the next begins.
    constexpr qsizetype kPart = 3 * 1024 * 1024;
    QList<QFuture<void>> encoding;
    char* const out = body->data() + headSize;
    for (qsizetype from = 0; from < bytes.size(); from += kPart) {
        const qsizetype size = std::min(kPart, bytes.size() - from);
        encoding.append(QtConcurrent::run([bytes, body, out, from, size] {
            base64json::writeBase64(QByteArrayView(bytes).sliced(from, size), out + from / 3 * 4);
        }));
    }
    for (QFuture<void>& part : encoding)
        co_await part;
    QString digest = co_await hashing;
    co_return Written{std::move(*body), std::move(digest)};
}

// The compact JSON text of {"assets":["<Base64>", ...]} and each item's digest.
struct WrittenBatch {
    QByteArray body;
    QStringList digests;
};

WrittenBatch batchBody(const QList<QByteArray>& items)
{
    qsizetype size = 13; // {"assets":[]}
    for (const QByteArray& item : items)
        size += base64Size(item.size()) + 3;
    WrittenBatch out;
    out.body.reserve(size);
    out.body.append("{\"assets\":[");
    out.digests.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QByteArray& item = items[i];
        if (i > 0)
            out.body.append(',');
        out.body.append('"');
        const qsizetype at = out.body.size();
        out.body.resize(at + base64Size(item.size()));
        base64json::writeBase64(item, out.body.data() + at);
        out.body.append('"');
        out.digests.append(sha256(item));
    }
    out.body.append("]}");
    return out;
}

// Writes the bytes into place at once (aside, then moved); the failure's sentence, or none.
// Not synced to disk: the cache only copies what the server keeps, under its digest (which
// a process checks on its first read of a file it did not write), and a sync per file made
// every downloaded tile wait for the disk.
std::optional<QString> writeFile(const QString& path, const QString& digest, const QByteArray& bytes)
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
    VerifiedFiles::instance().keep(digest, bytes, out.handle());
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
        if (auto failure = writeFile(dir + digest, digest, bytes))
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

// The bytes of a well-formed reference whose cache file this process has checked and
// which has not changed since; none otherwise.
std::optional<QByteArray> verified(const QString& reference)
{
    const auto path = file(reference);
    struct stat now { };
    if (!path || ::stat(QFile::encodeName(*path).constData(), &now) != 0 || !S_ISREG(now.st_mode))
        return std::nullopt;
    return VerifiedFiles::instance().find(reference.mid(51), now);
}

QString inlineValue(const QByteArray& bytes) { return kInlinePrefix + QString::fromLatin1(bytes.toBase64()); }

// The reference of an upload whose reply names the digest computed here (and the one
// expected), once its bytes are cached.
QCoro::Task<QString> stored(QJsonObject reply, QString digest, std::optional<QByteArray> expected, QString documentID,
                            QByteArray bytes)
{
    const QString id = reply.value(QLatin1StringView("id")).toString();
    if (!isDigest(id) || id != digest)
        throw BrevantError(notVerified());
    if (expected && QString::fromLatin1(expected->toHex()) != id)
        throw BrevantError(notVerified());
    const QString reference = kPrefix + documentID + QLatin1Char(':') + id;
    const QCoro::Task<void> writing = cache({{id, std::move(bytes)}});
    co_await writing;
    co_return reference;
}

// The references of a batch whose reply names each item's digest computed here, in
// order, once the items are cached.
QCoro::Task<QStringList> storedBatch(QJsonObject reply, QStringList digests, QString documentID,
                                     QList<QByteArray> items)
{
    const QJsonValue list = reply.value(QLatin1StringView("assets"));
    if (!list.isArray() || list.toArray().size() != items.size())
        throw BrevantError(batchIncomplete());
    const QJsonArray entries = list.toArray();
    QStringList references;
    QList<std::pair<QString, QByteArray>> files;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonValue entry = entries[i];
        const QString id = entry.toObject().value(QLatin1StringView("id")).toString();
        if (!entry.isObject() || !isDigest(id) || id != digests[i])
            throw BrevantError(batchIncomplete());
        references.append(kPrefix + documentID + QLatin1Char(':') + id);
        files.append({id, items[i]});
    }
    const QCoro::Task<void> writing = cache(std::move(files));
    co_await writing;
    co_return references;
}

} // namespace

std::optional<Remote> remote(LiveConnection* connection)
{
    if (!connection || !connection->hosted() || !connection->documentID())
        return std::nullopt;
    return Remote{
        *connection->documentID(),
        [guarded = QPointer<LiveConnection>(connection)](QString path, QString method,
                                                         std::optional<QJsonObject> body) -> QCoro::Task<QJsonObject> {
            if (!guarded)
                throw BrevantError(QStringLiteral("Document closed."));
            const QCoro::Task<QJsonObject> request = guarded->api(std::move(path), std::move(method), std::move(body));
            co_return co_await request;
        },
        [guarded = QPointer<LiveConnection>(connection)](QString path, QByteArray body) -> QCoro::Task<QJsonObject> {
            if (!guarded)
                throw BrevantError(QStringLiteral("Document closed."));
            if (!guarded->launch())
                throw BrevantError(QStringLiteral("Open a hosted document."));
            // The request api() makes, under the same session token.
            const SharedLaunch launch = *guarded->launch();
            const QCoro::Task<QJsonObject> request = CollaborationAPI::requestWritten(
                launch.server, QStringLiteral("documents/") + launch.documentID + QLatin1Char('/') + path,
                QStringLiteral("POST"), CollaborationKeys::get(launch.server + QStringLiteral("session")),
                std::move(body));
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
    if (remote->post) {
        const QCoro::Task<Written> writing = dataBody(bytes);
        Written written = co_await writing;
        const QCoro::Task<QJsonObject> request = remote->post(QStringLiteral("assets"), std::move(written.body));
        const QJsonObject reply = co_await request;
        const QCoro::Task<QString> storing = stored(reply, written.digest, expected, remote->documentID, bytes);
        co_return co_await storing;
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
    const QCoro::Task<QString> storing = stored(reply, encoded.digest, expected, remote->documentID, bytes);
    co_return co_await storing;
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
    if (remote->post) {
        const QCoro::Task<WrittenBatch> writing = onWorker([items] { return batchBody(items); });
        WrittenBatch written = co_await writing;
        const QCoro::Task<QJsonObject> request = remote->post(QStringLiteral("assets/batch"), std::move(written.body));
        const QJsonObject reply = co_await request;
        const QCoro::Task<QStringList> storing =
            storedBatch(reply, written.digests, remote->documentID, std::move(items));
        co_return co_await storing;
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
    const QCoro::Task<QStringList> storing = storedBatch(reply, encoded.digests, remote->documentID, std::move(items));
    co_return co_await storing;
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
    // Bytes this process already checked are answered at once; others are read and
    // hashed on a worker: a cached picture may be many megabytes.
    if (std::optional<QByteArray> known = verified(source))
        co_return std::move(*known);
    if (isCached(source)) {
        const QCoro::Task<std::optional<QByteArray>> reading = onWorker([source] { return cached(source); });
        if (std::optional<QByteArray> bytes = co_await reading)
            co_return std::move(*bytes);
    }
    const QString digest = source.mid(source.lastIndexOf(QLatin1Char(':')) + 1);
    const QCoro::Task<QJsonObject> fetching = fetch(digest);
    QJsonObject reply = co_await fetching;
    struct Checked {
        std::optional<QByteArray> bytes;
        QString failure;
    };
    // The reply's text too is taken out on the worker: megabytes of Base64 converted twice.
    const QCoro::Task<Checked> checking = onWorker([reply = std::move(reply), digest] {
        const QJsonValue data = reply.value(QLatin1StringView("data"));
        std::optional<QByteArray> bytes = fromBase64(data.toString().toLatin1());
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
    const QString digest = reference.mid(51);
    struct stat now { };
    if (::stat(QFile::encodeName(*path).constData(), &now) != 0 || !S_ISREG(now.st_mode))
        return std::nullopt;
    if (std::optional<QByteArray> known = VerifiedFiles::instance().find(digest, now))
        return known;
    QFile in(*path);
    if (!in.open(QIODevice::ReadOnly))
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
    if (sha256(bytes) != digest) {
        in.close();
        VerifiedFiles::instance().forget(digest);
        QFile::remove(*path);
        return std::nullopt;
    }
    VerifiedFiles::instance().keep(digest, bytes, in.handle());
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
