/*
 * Keeps one folder path in the settings: remember() stores it, and start() checks it against the
 * disk before offering it.
 */
#include "core/DialogFolder.h"

#include "core/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace brevant::DialogFolder {
namespace {

const QString kKey = QStringLiteral("BrevantLastFolder");

} // namespace

QString start()
{
    const QString last = Settings::value(kKey).toString();
    // A stored folder may since have been deleted or unmounted, so it is tested on each call.
    if (!last.isEmpty() && QFileInfo(last).isAbsolute() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void remember(const QString& file)
{
    if (file.isEmpty() || !QFileInfo(file).isAbsolute())
        return;
    const QString folder = QFileInfo(file).absolutePath();
    // Only the folder must exist; the file may be one yet to be saved.
    if (QFileInfo(folder).isDir())
        Settings::setValue(kKey, folder);
}

} // namespace brevant::DialogFolder
