#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <QList>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <initializer_list>
#include <optional>
#include <span>

namespace brevant {

class SerialQueue;

// The replica cache files of live documents: one per account and document under the
// data folder. A replica's cache is a base file ("<name>.json": the whole state at one
// step, replaced atomically) and a journal beside it ("<name>.journal": the steps since,
// appended), both read and written on one process-wide serial disk queue; a base is
// rewritten from the journal on a second queue, off the way of the appends.
namespace ReplicaCache {

// "Brevant/Hosted/<64 hex digits>.json": SHA-256 of account id, "/", server base and
// document id (no separator). A document reached through the web application's base
// shares the file of the first configured base. Pure: creates nothing.
QString file(const QString& accountID, const QString& serverAndDocument);
// The lab connection's one file.
QString labFile();

// The queue every read, write and removal runs on ("com.brevant.live-cache").
SerialQueue& queue();

// On the disk queue: creates missing folders (0700), writes a new file beside the
// target with mode 0600 and renames it into place. False on any failure, leaving the
// previous file as it was.
bool write(const QString& path, const QByteArray& bytes);
// The same for a file of `parts` one after the other, without joining them first.
bool write(const QString& path, std::span<const QByteArrayView> parts);
bool write(const QString& path, std::initializer_list<QByteArrayView> parts);
// On the disk queue: the file's bytes, none when missing, unreadable, larger than
// 128 MiB, or anything but a regular file (links are not followed).
std::optional<QByteArray> read(const QString& path);
// On the disk queue: the replica state a cache holds as JSON text: the base file with
// the steps of its journal that follow it (a torn or foreign tail ignored), or a base
// file of the previous format (the state as JSON text) as it is. None when the base file
// is missing or cannot be read; the text is not checked as JSON.
std::optional<QByteArray> readState(const QString& path);
// The journal beside a base file.
QString journalFile(const QString& path);
// On the disk queue: whether a regular file is at the path (links not followed).
bool present(const QString& path);
// On the disk queue: moves a file that cannot be taken in out of the way of the next
// write, next to it, as "<name>.damaged-<UTC time>.json" (numbered when that is
// taken). Its new path; none when it could not be moved, leaving it where it was. Its
// journal goes with it (as "<new name>.journal"), or away when it cannot.
std::optional<QString> setAside(const QString& path);

// Removes the files of the documents for every configured base, and the damaged
// copies set aside next to them (blocking).
void clearAccount(const QString& accountID, const QStringList& documents);

// The queue that rewrites bases ("com.brevant.live-cache-base").
SerialQueue& baseQueue();

// The writer of one replica's cache; main thread. Each change of the replica state is
// one step: the texts around the base, the base's chunk count and the chunks that changed
// since the last step. A step that changes little is appended to the journal (and flushed
// to the disk) at once; the first step of a writer, one that changes much of the base,
// and the first after a failed one replace the base file on the disk queue instead. Once
// the journal holds more than a share of the base, the base is rewritten on the base
// queue and the journal then keeps only the steps after it.
class Writer {
public:
    explicit Writer(QString path);

    // `chunks`: the base's chunk texts after the step (the base is "{" + those not empty,
    // joined by "," + "}"); `changed`: the indexes among them that changed since the last
    // step. `done(written)` runs on the main thread once the step is on the disk (or it
    // failed), in step order, while `receiver` lives.
    void write(const QByteArray& before, const QByteArray& after, const QList<QByteArray>& chunks,
               const QList<qsizetype>& changed, QObject* receiver, std::function<void(bool)> done);

    // Whether a base rewrite is under way.
    bool compacting() const { return m_compacting; }
    // The base is rewritten once the journal holds more than this part of it (1 / 4),
    // and at least 1 MiB.
    static constexpr qint64 kJournalShare = 4;

    // A step of the journal: its number, its size, and its bytes once its append on the
    // disk queue has encoded them (read there only).
    struct JournalStep {
        quint64 step = 0;
        qint64 bytes = 0;
        std::shared_ptr<QByteArray> encoded;
    };

private:
    void compact(const QByteArray& before, const QByteArray& after, const QList<QByteArray>& chunks, QObject* receiver);

    QString m_path;
    QByteArray m_lineage; // this writer's files: a journal step belongs to its base
    quint64 m_step = 0;
    bool m_based = false; // a base of this writer was queued
    qint64 m_baseBytes = 0;
    // The steps after the last base known to be on the disk, and their size.
    QList<JournalStep> m_journal;
    qint64 m_journalBytes = 0;
    bool m_compacting = false;
    // Set on the disk queue when a step failed there, so that no later step is appended
    // after the gap; cleared by the next base.
    std::shared_ptr<std::atomic<bool>> m_broken = std::make_shared<std::atomic<bool>>(false);
};

} // namespace ReplicaCache
} // namespace brevant
