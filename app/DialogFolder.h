#pragma once

#include <QString>

class QFileDialog;

namespace brevant {

// Where the file dialogs open: the folder last used in one of them, remembered in the
// settings, or else the user's documents folder; never the process's working folder.
namespace DialogFolder {

QString start();
// Opens the dialog in start() and remembers the folder of each file chosen in it.
void use(QFileDialog& dialog);

} // namespace DialogFolder
} // namespace brevant
