#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace brevant {

class EditorModel;

// What the command line asks of one start.
struct StartOptions {
    // A document file to open in a window of its own (a path or a file: URL); none opens
    // a workspace window.
    std::optional<QString> file;
    // A brevant: link handed over by the desktop; kept for the link router.
    std::optional<QString> link;
    // Prints one line once the window has shown its first canvas frame, then quits
    // (start-up measurements and the launch script's test).
    bool quitAfterFirstFrame = false;
    // A sentence for the user when the arguments make no sense.
    std::optional<QString> error;

    static StartOptions parse(const QStringList& arguments);
};

// The document a start opens: the file's, checked and read as Home's import reads a
// document file, or a blank one. A file that is refused opens a blank document with
// the reason as its error message.
std::unique_ptr<EditorModel> openDocument(const StartOptions& options);

// The program: the application object, the interface fonts, the process-wide services,
// the updater and one window on a document. Returns the exit status.
int runBrevant(int argc, char** argv);

} // namespace brevant
