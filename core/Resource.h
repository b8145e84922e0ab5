#pragma once

#include <QString>
#include <QUrl>

namespace brevant {

// The application's resource folder: engine scripts, fonts, presets, textures.
// It sits beside the executable, in the build tree and in an install alike.
namespace Resource {

// The file at a path relative to the resource folder. A missing file is a broken
// installation, never a user error: the program stops at once, without a message.
QUrl url(const QString& relativePath);
QString path(const QString& relativePath);

// The folder itself (stops the program when it does not exist).
QString folder();

// Points the lookup at another folder; for tests that run the engine on fixture
// scripts. Call before any other lookup on that thread's behalf.
void overrideFolder(const QString& folder);

// Registers the three interface fonts for this process.
void registerFonts();

} // namespace Resource
} // namespace brevant
