#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>
#include <span>

namespace brevant {

class SerialQueue;

// The replica cache files of live documents: one per account and document under the
// data folder, written whole and atomically on one process-wide serial disk queue.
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
// On the disk queue: whether a regular file is at the path (links not followed).
bool present(const QString& path);
// On the disk queue: moves a file that cannot be taken in out of the way of the next
// write, next to it, as "<name>.damaged-<UTC time>.json" (numbered when that is
// taken). Its new path; none when it could not be moved, leaving it where it was.
std::optional<QString> setAside(const QString& path);

// Removes the files of the documents for every configured base, and the damaged
// copies set aside next to them (blocking).
void clearAccount(const QString& accountID, const QStringList& documents);

} // namespace ReplicaCache
} // namespace brevant
