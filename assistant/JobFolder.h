#pragma once

#include "assistant/UniqueFd.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace brevant {

// The private folder of one assistant job: "Vesk-AI-" and a fresh upper-case UUID
// directly in the temporary directory, mode 0700, failing if the name exists.
// Files are created exclusively and never through a link, and the whole folder is
// removed, without following links, when the object goes away. The folder is
// locked (flock) while it lives, so that a folder left by a process that was killed
// can be told apart from one in use.
class JobFolder {
public:
    // Removes this user's job folders in the temporary directory that no live
    // process holds: those left behind by a runner that was killed.
    static void removeStale();

    // Throws AssistantToolError when the folder cannot be made.
    JobFolder();
    ~JobFolder();
    JobFolder(const JobFolder&) = delete;
    JobFolder& operator=(const JobFolder&) = delete;

    const QString& path() const { return m_path; }
    int descriptor() const { return m_fd.get(); }
    QString filePath(const char* name) const;

    // A new, empty file open for writing (mode 0600). Throws when it cannot be made.
    UniqueFd create(const char* name) const;
    // Creates the file with these bytes. Throws when it cannot be written.
    void write(const char* name, const QByteArray& bytes) const;
    // Opens an existing regular file for reading. Throws when it cannot be opened.
    UniqueFd openForReading(const char* name) const;
    // The contents of a regular file of at most `limit` bytes, or none when its size
    // cannot be read or is over the limit. Throws when reading fails.
    std::optional<QByteArray> readLimited(const char* name, qint64 limit) const;

    // The sentences of the file system failures.
    static QString writeFailure();
    static QString readFailure();

private:
    QString m_path;
    UniqueFd m_fd;
};

} // namespace brevant
