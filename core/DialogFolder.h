#pragma once

#include <QString>

namespace brevant {

// Where the file dialogs open: the folder last used in one of them, remembered in the
// settings, or else the user's documents folder (the home folder without one); never
// the process's working folder. Main thread.
namespace DialogFolder {

QString start();
// Remembers the folder of a file chosen in a dialog; an empty or relative path (a
// cancelled dialog) changes nothing.
void remember(const QString& file);

} // namespace DialogFolder
} // namespace brevant
