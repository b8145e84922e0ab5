#pragma once

#include "assistant/AssistantTool.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <ostream>
#include <sys/types.h>

// Readable test failures for Qt strings.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace brevant::test {

// A private home and temporary folder for one test, with the fake assistant
// scripts installed where the runner looks for them ($HOME/.local/bin). HOME and
// TMPDIR point at them, and PATH holds only the system's folders, until the object
// goes away.
class FakeTools {
public:
    FakeTools();
    ~FakeTools();
    FakeTools(const FakeTools&) = delete;
    FakeTools& operator=(const FakeTools&) = delete;

    // Copies the fake into $HOME/.local/bin; returns its path.
    QString install(LocalAssistant assistant);
    // Writes one control file of the fake: "behaviour", "answer" or "status".
    void control(LocalAssistant assistant, const char* file, const QByteArray& content) const;

    // What the fake recorded for its last "job" or "login" run.
    bool ran(LocalAssistant assistant, const char* run) const;
    QByteArray recorded(LocalAssistant assistant, const char* run, const char* file) const;
    QStringList arguments(LocalAssistant assistant, const char* run) const;
    QMap<QString, QString> environment(LocalAssistant assistant, const char* run) const;
    pid_t processId(LocalAssistant assistant, const char* run) const;
    // Waits up to two seconds for the fake to record its process id; -1 if it never does.
    pid_t waitForProcess(LocalAssistant assistant, const char* run) const;

    QString home() const { return m_home.path(); }
    QString temp() const { return m_temp.path(); }
    // The job folders left in the temporary folder.
    QStringList jobFolders() const;

private:
    QTemporaryDir m_home;
    QTemporaryDir m_temp;
    QByteArray m_savedHome;
    QByteArray m_savedTemp;
    QByteArray m_savedPath;
    bool m_hadTemp;
};

// True when a real assistant is installed outside the private home, where the
// runner would find it before (or instead of) the fakes.
bool systemWideTool();

// True when no process (not even an unreaped one) has this id.
bool processGone(pid_t pid);

} // namespace brevant::test
