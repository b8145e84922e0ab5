/*
 * Resolves resource names to files: url and registerFonts go through path, and path through
 * folder, so an override reaches them all.
 */
#include "core/Resource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <cstdlib>

namespace brevant::Resource {

namespace {
// Held in a function so that it is constructed on first use, whatever the order of static
// initialisation.
QString& overridden()
{
    static QString folder;
    return folder;
}
} // namespace

void overrideFolder(const QString& folder) { overridden() = folder; }

QString folder()
{
    // Asked on each call, ahead of the cached folder, so an override still takes effect after an
    // earlier lookup.
    if (!overridden().isEmpty())
        return overridden();
    static const QString resolved = [] {
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/resources");
        if (!QFileInfo(dir).isDir())
            std::abort();
        return dir;
    }();
    return resolved;
}

QString path(const QString& relativePath)
{
    const QString file = folder() + QLatin1Char('/') + relativePath;
    if (!QFileInfo::exists(file))
        std::abort();
    return file;
}

QUrl url(const QString& relativePath) { return QUrl::fromLocalFile(path(relativePath)); }

void registerFonts()
{
    static const char* const fonts[] = {"assets/dm-sans.ttf", "assets/manrope-bold.ttf",
                                        "assets/source-serif-bold.ttf"};
    for (const char* font : fonts)
        QFontDatabase::addApplicationFont(path(QString::fromLatin1(font)));
}

} // namespace brevant::Resource
