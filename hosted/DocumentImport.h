#pragma once
// Turning a file on disk into a new hosted document: the application's own
// document files and JSON are read and sent to the server as the node table. Files of
// other applications go through the interchange converter instead (Home's import).
#include "hosted/SharedLaunch.h"

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace brevant {

class WorkspaceModel;

namespace DocumentImport {

// The largest native document file that is read (16 MiB; exactly that is accepted).
inline constexpr qint64 kNativeLimit = 16 * 1024 * 1024;

// Whether the file is read as a native document ("brevant" or "json", any case).
bool isNative(const QString& path);

// The bytes of a native document file: a regular, readable file of at most
// kNativeLimit bytes, never read past one byte more. Throws BrevantError with the
// sentence for the user.
QByteArray contents(const QString& path);
// The node table under "document" of a native file's contents; throws
// BrevantError for contents that are not JSON, hold no such object or hold node
// values nested deeper than the engine opens.
QJsonObject nodeTable(const QByteArray& contents);
// Reads the file's contents and parses them off the main thread; throws BrevantError.
QCoro::Task<QJsonObject> readNative(QString path);

// Imports the file as a new document of the workspace and returns its launch, or
// nothing when the server refused it (the workspace message says why); throws
// BrevantError when the file itself is refused.
QCoro::Task<std::optional<SharedLaunch>> run(WorkspaceModel& workspace, QString path);

} // namespace DocumentImport
} // namespace brevant
