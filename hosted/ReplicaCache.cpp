#include "hosted/ReplicaCache.h"

#include "core/SerialQueue.h"
#include "hosted/SharedLaunch.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QUuid>

#include <QMap>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <numeric>
#include <atomic>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevant::ReplicaCache {

namespace {

// The cache holds a document base (at most a snapshot's 32 MiB) and the edit queues
// around it; a file far beyond that is not one this client wrote.
constexpr qint64 kMaxFileBytes = 128LL * 1024 * 1024;

QString dataFolder() { return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation); }

// Creates each missing folder of the path with 0700 (whatever the umask); folders
// that exist keep their permissions.
bool makeFolders(const QString& folder)
{
    const QString absolute = QDir::cleanPath(QDir(folder).absolutePath());
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        struct stat info { };
        if (::stat(native.constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return false;
            continue;
        }
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (::chmod(native.constData(), 0700) != 0)
            return false;
    }
    return true;
}

bool writeAll(int fd, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += written;
    }
    return true;
}

// The two files' first lines. A base file of the previous format is the state's JSON
// text, which starts with "{".
constexpr QByteArrayView kBaseMagic = "brevant-replica-cache 2\n";
constexpr QByteArrayView kJournalMagic = "brevant-replica-journal 2\n";
constexpr qsizetype kLineageBytes = 16;
// Chunks of 128 nodes: far more than the largest base a snapshot can carry.
constexpr qsizetype kMaxChunks = 1 << 20;

// CRC-32 (IEEE): a step torn by a crash, or bytes changed on the disk, fail it.
quint32 crc32(QByteArrayView bytes)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> made{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            made[n] = c;
        }
        return made;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : bytes)
        c = table[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put32(QByteArray& out, quint32 value)
{
    const char bytes[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    out.append(bytes, 4);
}

void put64(QByteArray& out, quint64 value)
{
    put32(out, quint32(value));
    put32(out, quint32(value >> 32));
}

void putText(QByteArray& out, QByteArrayView text)
{
    put32(out, quint32(text.size()));
    out.append(text);
}

// Reads the little-endian fields of one step, refusing anything past its end.
struct Reader {
    QByteArrayView bytes;
    qsizetype at = 0;
    bool ok = true;

    bool has(qsizetype count)
    {
        ok = ok && count >= 0 && bytes.size() - at >= count;
        return ok;
    }
    quint32 get32()
    {
        if (!has(4))
            return 0;
        const auto* b = reinterpret_cast<const quint8*>(bytes.data() + at);
        at += 4;
        return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
    }
    quint64 get64()
    {
        const quint64 low = get32();
        return low | quint64(get32()) << 32;
    }
    QByteArrayView text()
    {
        const qsizetype size = qsizetype(get32());
        if (!has(size))
            return {};
        const QByteArrayView piece = bytes.sliced(at, size);
        at += size;
        return piece;
    }
};

// One step: the lineage of the writer, its number, the texts around the base, the base's
// chunk count and the chunks given (every chunk in a base file, the changed ones in the
// journal), framed by its length and checksum.
QByteArray encodeStep(quint64 step, QByteArrayView lineage, QByteArrayView before, QByteArrayView after,
                      qsizetype count, const QList<std::pair<qsizetype, QByteArray>>& given)
{
    qsizetype size = 8 + kLineageBytes + 8 + before.size() + after.size() + 8;
    for (const auto& chunk : given)
        size += 8 + chunk.second.size();
    QByteArray payload;
    payload.reserve(size);
    put64(payload, step);
    payload.append(lineage);
    putText(payload, before);
    putText(payload, after);
    put32(payload, quint32(count));
    put32(payload, quint32(given.size()));
    for (const auto& [index, text] : given) {
        put32(payload, quint32(index));
        putText(payload, text);
    }
    QByteArray framed;
    framed.reserve(payload.size() + 8);
    put32(framed, quint32(payload.size()));
    put32(framed, crc32(payload));
    framed.append(payload);
    return framed;
}

// A step that gives every chunk: a base.
QByteArray wholeStep(quint64 step, QByteArrayView lineage, QByteArrayView before, QByteArrayView after,
                     const QList<QByteArray>& chunks)
{
    QList<std::pair<qsizetype, QByteArray>> every;
    every.reserve(chunks.size());
    for (qsizetype index = 0; index < chunks.size(); ++index)
        every.append({index, chunks.at(index)});
    return encodeStep(step, lineage, before, after, chunks.size(), every);
}

struct Step {
    quint64 step = 0;
    QByteArrayView lineage;
    QByteArrayView before;
    QByteArrayView after;
    qsizetype count = 0;
    QList<std::pair<qsizetype, QByteArrayView>> chunks;
};

// The step framed at `at`, and where the next one starts; none when it is torn or damaged.
std::optional<Step> decodeStep(QByteArrayView bytes, qsizetype& at)
{
    Reader frame{bytes, at};
    const qsizetype size = qsizetype(frame.get32());
    const quint32 sum = frame.get32();
    if (!frame.has(size))
        return std::nullopt;
    const QByteArrayView payload = bytes.sliced(frame.at, size);
    if (crc32(payload) != sum)
        return std::nullopt;
    Reader read{payload};
    Step step;
    step.step = read.get64();
    if (!read.has(kLineageBytes))
        return std::nullopt;
    step.lineage = payload.sliced(read.at, kLineageBytes);
    read.at += kLineageBytes;
    step.before = read.text();
    step.after = read.text();
    step.count = qsizetype(read.get32());
    const quint32 given = read.get32();
    // Each chunk given takes at least 8 bytes: a count beyond them is not one written here.
    if (!read.ok || given > quint32(payload.size() / 8) || step.count > kMaxChunks)
        return std::nullopt;
    step.chunks.reserve(given);
    for (quint32 n = 0; n < given; ++n) {
        const qsizetype index = qsizetype(read.get32());
        const QByteArrayView text = read.text();
        if (!read.ok || index >= step.count)
            return std::nullopt;
        step.chunks.append({index, text});
    }
    if (!read.ok || read.at != payload.size())
        return std::nullopt;
    at = frame.at + size;
    return step;
}

// The base's last installed step in this process, by path: a base rewritten from an older
// step (a slow rewrite finishing after a newer one) never replaces a newer one.
std::mutex installing;
QMap<QString, quint64>& installed()
{
    static QMap<QString, quint64> steps;
    return steps;
}

// Steps are ordered across the writers of the process, so a later writer of the same file
// always wins.
quint64 nextOrder()
{
    static std::atomic<quint64> order{0};
    return ++order;
}

// Writes a new file beside `target` with mode 0600 and the parts, flushed; its path, none
// on failure (nothing left behind).
std::optional<QByteArray> writeBeside(const QFileInfo& target, std::span<const QByteArrayView> parts)
{
    if (!makeFolders(target.absolutePath()))
        return std::nullopt;
    const QString temporary = target.absolutePath() + QStringLiteral("/.") + QUuid::createUuid().toString(QUuid::Id128)
                              + QStringLiteral(".tmp");
    const QByteArray temporaryName = QFile::encodeName(temporary);
    const int fd = ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::nullopt;
    bool ok = ::fchmod(fd, 0600) == 0;
    for (QByteArrayView part : parts)
        ok = ok && writeAll(fd, part);
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(temporaryName.constData());
        return std::nullopt;
    }
    return temporaryName;
}

// Puts a written base in place unless a newer step's base is there.
bool installBase(const QString& path, const QByteArray& temporary, quint64 order)
{
    const std::lock_guard lock(installing);
    auto it = installed().find(path);
    if (it != installed().end() && *it > order) {
        ::unlink(temporary.constData());
        return false;
    }
    if (::rename(temporary.constData(), QFile::encodeName(QFileInfo(path).absoluteFilePath()).constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    installed()[path] = order;
    return true;
}

bool writeBase(const QString& path, const QByteArray& step, quint64 order)
{
    const std::array<QByteArrayView, 2> parts{kBaseMagic, step};
    const std::optional<QByteArray> temporary = writeBeside(QFileInfo(path), parts);
    return temporary && installBase(path, *temporary, order);
}

// A new journal of these steps in place of the old one.
bool writeJournal(const QString& path, const QList<Writer::JournalStep>& steps)
{
    std::vector<QByteArrayView> parts{kJournalMagic};
    for (const Writer::JournalStep& step : steps)
        parts.emplace_back(*step.encoded);
    return write(journalFile(path), parts);
}

bool appendJournal(const QString& path, const QByteArray& step)
{
    const QFileInfo target(journalFile(path));
    if (!makeFolders(target.absolutePath()))
        return false;
    const int fd = ::open(QFile::encodeName(target.absoluteFilePath()).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat info { };
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok && info.st_size == 0)
        ok = writeAll(fd, kJournalMagic);
    // A step the server will hear of is on the disk first.
    ok = ok && writeAll(fd, step) && ::fdatasync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    return ok;
}

} // namespace

QString file(const QString& accountID, const QString& serverAndDocument)
{
    // The web application's base is the second configured one; its documents share
    // the first base's files.
    QString text = serverAndDocument;
    const QStringList bases = SharedLaunch::servers();
    if (bases.size() > 1 && text.startsWith(bases.at(1)))
        text = bases.first() + text.mid(bases.at(1).size());
    const QByteArray digest =
        QCryptographicHash::hash((accountID + QLatin1Char('/') + text).toUtf8(), QCryptographicHash::Sha256);
    return dataFolder() + QStringLiteral("/Brevant/Hosted/") + QString::fromLatin1(digest.toHex())
           + QStringLiteral(".json");
}

QString labFile() { return dataFolder() + QStringLiteral("/Brevant/LiveExperiment/queue.json"); }

SerialQueue& queue()
{
    static SerialQueue disk(QStringLiteral("com.brevant.live-cache"));
    return disk;
}

bool write(const QString& path, const QByteArray& bytes) { return write(path, {QByteArrayView(bytes)}); }

bool write(const QString& path, std::initializer_list<QByteArrayView> parts)
{
    return write(path, std::span<const QByteArrayView>(parts.begin(), parts.size()));
}

bool write(const QString& path, std::span<const QByteArrayView> parts)
{
    // The new file is private from its first byte: created 0600 beside the target,
    // then renamed over it, so a reader sees the old state or the new one.
    const QFileInfo target(path);
    const std::optional<QByteArray> temporary = writeBeside(target, parts);
    if (!temporary)
        return false;
    if (::rename(temporary->constData(), QFile::encodeName(target.absoluteFilePath()).constData()) == 0)
        return true;
    ::unlink(temporary->constData());
    return false;
}

std::optional<QByteArray> read(const QString& path)
{
    // Only a regular file of bounded size that this path itself names: a link, a pipe or
    // a device in its place would stall the start or fill the memory.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxFileBytes)
        return std::nullopt;
    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        done += got;
    }
    // A file that grew while being read is not taken half.
    char more = 0;
    ssize_t extra = 0;
    do
        extra = ::read(fd, &more, 1);
    while (extra < 0 && errno == EINTR);
    if (extra != 0)
        return std::nullopt;
    bytes.truncate(done);
    return bytes;
}

QString journalFile(const QString& path)
{
    return (path.endsWith(QStringLiteral(".json")) ? path.chopped(5) : path) + QStringLiteral(".journal");
}

std::optional<QByteArray> readState(const QString& path)
{
    std::optional<QByteArray> base = read(path);
    if (!base || !base->startsWith(kBaseMagic))
        return base;
    qsizetype at = kBaseMagic.size();
    const std::optional<Step> first = decodeStep(*base, at);
    if (!first || at != base->size() || first->chunks.size() != first->count)
        return std::nullopt;
    QList<QByteArrayView> chunks(first->count);
    for (const auto& [index, text] : first->chunks)
        chunks[index] = text;
    QByteArrayView before = first->before;
    QByteArrayView after = first->after;
    quint64 step = first->step;
    // The journal's steps of this base's writer after the base's, in order, up to the first
    // that is torn or does not follow the one before.
    const std::optional<QByteArray> journal = read(journalFile(path));
    if (journal && journal->startsWith(kJournalMagic)) {
        at = kJournalMagic.size();
        while (at < journal->size()) {
            const std::optional<Step> next = decodeStep(*journal, at);
            if (!next)
                break;
            if (next->lineage != first->lineage || next->step <= step)
                continue; // another writer's, or already in the base
            if (next->step != step + 1)
                break;
            step = next->step;
            before = next->before;
            after = next->after;
            chunks.resize(next->count);
            for (const auto& [index, text] : next->chunks)
                chunks[index] = text;
        }
    }
    qsizetype size = before.size() + after.size() + 2;
    for (const QByteArrayView chunk : chunks)
        size += chunk.size() + 1;
    QByteArray state;
    state.reserve(size);
    state.append(before).append('{');
    bool any = false;
    for (const QByteArrayView chunk : chunks) {
        if (chunk.isEmpty())
            continue;
        if (any)
            state.append(',');
        state.append(chunk);
        any = true;
    }
    state.append('}').append(after);
    return state;
}

bool present(const QString& path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

namespace {

// The journal of a base set aside goes beside it; one that cannot is removed, so that no
// later base takes its steps.
QString keptWithJournal(const QString& path, const QString& kept)
{
    const QByteArray from = QFile::encodeName(journalFile(path));
    struct stat info { };
    if (::lstat(from.constData(), &info) != 0)
        return kept;
    const QByteArray to = QFile::encodeName(journalFile(kept));
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0)
        ::unlink(from.constData());
    return kept;
}

} // namespace

std::optional<QString> setAside(const QString& path)
{
    const QFileInfo info(path);
    const QString stem = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".damaged-")
                         + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QByteArray from = QFile::encodeName(info.absoluteFilePath());
    for (int n = 0; n < 100; ++n) {
        const QString target = stem + (n ? QStringLiteral("-%1").arg(n) : QString()) + QStringLiteral(".json");
        const QByteArray to = QFile::encodeName(target);
        // An earlier copy kept under the same name is never replaced.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return keptWithJournal(path, target);
        if (errno == EEXIST)
            continue;
        // A file system without that kind of rename: a second name, then the first goes.
        if (errno != EINVAL)
            return std::nullopt;
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return keptWithJournal(path, target);
        }
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

void clearAccount(const QString& accountID, const QStringList& documents)
{
    QStringList paths;
    for (const QString& base : SharedLaunch::servers())
        for (const QString& document : documents)
            paths.append(file(accountID, base + document));
    // A base being rewritten lands before the files go.
    baseQueue().sync([] {});
    queue().sync([paths] {
        for (const QString& path : paths) {
            QFile::remove(path);
            QFile::remove(journalFile(path));
            const QFileInfo info(path);
            QDir folder = info.absoluteDir();
            const QString stem = info.completeBaseName() + QStringLiteral(".damaged-*");
            const QStringList kept =
                folder.entryList({stem + QStringLiteral(".json"), stem + QStringLiteral(".journal")},
                                 QDir::Files | QDir::Hidden | QDir::System);
            for (const QString& name : kept)
                folder.remove(name);
        }
    });
}

SerialQueue& baseQueue()
{
    static SerialQueue rewrites(QStringLiteral("com.brevant.live-cache-base"));
    return rewrites;
}

Writer::Writer(QString path) : m_path(std::move(path)), m_lineage(QUuid::createUuid().toRfc4122()) { }

void Writer::write(const QByteArray& before, const QByteArray& after, const QList<QByteArray>& chunks,
                   const QList<qsizetype>& changed, QObject* receiver, std::function<void(bool)> done)
{
    const quint64 step = ++m_step;
    qint64 changedBytes = 0;
    for (const qsizetype index : changed)
        changedBytes += chunks.at(index).size();
    const qint64 limit = std::max<qint64>(1 << 20, m_baseBytes / kJournalShare);
    const QString path = m_path;
    if (!m_based || changedBytes > limit / 2) {
        // The whole state as the new base, in order with the appends: the journal then
        // starts again empty.
        // Encoded there too: the main thread hands over shared texts only.
        m_baseBytes = before.size() + after.size();
        for (const QByteArray& chunk : chunks)
            m_baseBytes += chunk.size() + 8;
        m_based = true;
        m_journal.clear();
        m_journalBytes = 0;
        queue().async(
            [path, step, lineage = m_lineage, before, after, chunks, order = nextOrder(), broken = m_broken] {
                const bool ok = writeBase(path, wholeStep(step, lineage, before, after, chunks), order)
                                && writeJournal(path, {});
                broken->store(!ok);
                return ok;
            },
            receiver,
            [this, done = std::move(done)](bool ok) {
                // The next step begins a base again.
                if (!ok)
                    m_based = false;
                done(ok);
            });
        return;
    }
    // Encoded on the disk queue, where the step is appended and, after a base rewrite, written
    // again: the main thread hands over shared texts only.
    QList<std::pair<qsizetype, QByteArray>> given;
    given.reserve(changed.size());
    qint64 bytes = 8 + 8 + kLineageBytes + 8 + before.size() + after.size() + 8;
    for (const qsizetype index : changed) {
        given.append({index, chunks.at(index)});
        bytes += 8 + chunks.at(index).size();
    }
    auto encoded = std::make_shared<QByteArray>();
    m_journalBytes += bytes;
    m_journal.append({step, bytes, encoded});
    queue().async(
        [path, encoded, step, lineage = m_lineage, before, after, count = chunks.size(), given = std::move(given),
         broken = m_broken] {
            *encoded = encodeStep(step, lineage, before, after, count, given);
            // A step after one that failed would follow a gap: it fails too, until a base.
            if (broken->load() || !appendJournal(path, *encoded)) {
                broken->store(true);
                return false;
            }
            return true;
        },
        receiver,
        [this, done = std::move(done)](bool ok) {
            if (!ok)
                m_based = false;
            done(ok);
        });
    if (!m_compacting && m_journalBytes > limit)
        compact(before, after, chunks, receiver);
}

void Writer::compact(const QByteArray& before, const QByteArray& after, const QList<QByteArray>& chunks,
                     QObject* receiver)
{
    m_compacting = true;
    const quint64 step = m_step;
    const QString path = m_path;
    baseQueue().async(
        [path, step, lineage = m_lineage, before, after, chunks, order = nextOrder()] {
            const QByteArray encoded = wholeStep(step, lineage, before, after, chunks);
            return std::pair(writeBase(path, encoded, order), qint64(encoded.size()));
        },
        receiver,
        [this, path, step](std::pair<bool, qint64> result) {
            m_compacting = false;
            if (!result.first)
                return;
            m_baseBytes = result.second;
            m_journal.removeIf([step](const JournalStep& kept) { return kept.step <= step; });
            m_journalBytes = 0;
            for (const JournalStep& kept : m_journal)
                m_journalBytes += kept.bytes;
            // After the appends queued so far, and before the next.
            queue().async([path, steps = m_journal] { writeJournal(path, steps); });
        });
}

} // namespace brevant::ReplicaCache
