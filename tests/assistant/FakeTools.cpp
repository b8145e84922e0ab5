/*
 * Gives a test its own HOME, TMPDIR and PATH, and exchanges files with the scripted assistants
 * installed there. Each assistant has a control folder under the home: control() writes what the
 * script should do, and the script leaves a subfolder per kind of run with files such as pid, args
 * and env, which the other methods read. The environment belongs to the whole process, so two of
 * these objects must not overlap unless they are nested.
 */
#include "FakeTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <csignal>

namespace brevant::test {

namespace {

QString controlFolder(const QString& home, LocalAssistant assistant)
{
    return home + QStringLiteral("/fake/") + assistant.rawValue();
}

} // namespace

FakeTools::FakeTools()
    : m_savedHome(qgetenv("HOME")),
      m_savedTemp(qgetenv("TMPDIR")),
      m_savedPath(qgetenv("PATH")),
      m_hadTemp(qEnvironmentVariableIsSet("TMPDIR"))
{
    // Both temporary folders exist by now, as members are initialised before this body, so they
    // were created under the original TMPDIR.
    qputenv("HOME", QFile::encodeName(m_home.path()));
    // Only the system's own folders, where no assistant is installed (systemWideTool).
    qputenv("PATH", "/usr/bin:/bin");
    qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
    QDir(m_home.path()).mkpath(QStringLiteral(".local/bin"));
}

FakeTools::~FakeTools()
{
    qputenv("HOME", m_savedHome);
    qputenv("PATH", m_savedPath);
    // qgetenv returns an empty array for an unset variable as well, so the flag decides between
    // restoring and removing.
    if (m_hadTemp)
        qputenv("TMPDIR", m_savedTemp);
    else
        qunsetenv("TMPDIR");
}

QString FakeTools::install(LocalAssistant assistant)
{
    const QString target = m_home.path() + QStringLiteral("/.local/bin/") + assistant.rawValue();
    // QFile::copy refuses to overwrite, so a second install needs the old file gone.
    QFile::remove(target);
    QFile::copy(QStringLiteral(BREVANT_TEST_DATA "/") + assistant.rawValue(), target);
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                      | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    QDir().mkpath(controlFolder(m_home.path(), assistant));
    return target;
}

void FakeTools::control(LocalAssistant assistant, const char* file, const QByteArray& content) const
{
    const QString folder = controlFolder(m_home.path(), assistant);
    QDir().mkpath(folder);
    QFile out(folder + u'/' + QString::fromUtf8(file));
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(content);
}

bool FakeTools::ran(LocalAssistant assistant, const char* run) const
{
    return QFile::exists(controlFolder(m_home.path(), assistant) + u'/' + QString::fromUtf8(run)
                         + QStringLiteral("/pid"));
}

QByteArray FakeTools::recorded(LocalAssistant assistant, const char* run, const char* file) const
{
    QFile in(controlFolder(m_home.path(), assistant) + u'/' + QString::fromUtf8(run) + u'/' + QString::fromUtf8(file));
    // A missing file and an empty one both come back empty; ran() tells whether there was a run.
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

QStringList FakeTools::arguments(LocalAssistant assistant, const char* run) const
{
    QStringList list;
    // Each argument ends in a zero byte, so an empty argument survives as an empty string.
    const QByteArray raw = recorded(assistant, run, "args");
    qsizetype start = 0;
    while (start < raw.size()) {
        const qsizetype end = raw.indexOf('\0', start);
        list << QString::fromUtf8(raw.mid(start, end - start));
        start = end + 1;
    }
    return list;
}

QMap<QString, QString> FakeTools::environment(LocalAssistant assistant, const char* run) const
{
    QMap<QString, QString> map;
    for (const QByteArray& entry : recorded(assistant, run, "env").split('\0')) {
        // Splits at the first equals sign, so A=b=c gives A the value b=c. The empty piece after
        // the last zero byte has none and is dropped.
        const qsizetype equals = entry.indexOf('=');
        if (equals > 0)
            map.insert(QString::fromUtf8(entry.left(equals)), QString::fromUtf8(entry.mid(equals + 1)));
    }
    return map;
}

pid_t FakeTools::processId(LocalAssistant assistant, const char* run) const
{
    bool ok = false;
    const int pid = recorded(assistant, run, "pid").trimmed().toInt(&ok);
    return ok ? pid : -1;
}

pid_t FakeTools::waitForProcess(LocalAssistant assistant, const char* run) const
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        const pid_t pid = processId(assistant, run);
        if (pid > 0)
            return pid;
        QThread::msleep(10);
    }
    return -1;
}

QStringList FakeTools::jobFolders() const
{
    return QDir(m_temp.path()).entryList({QStringLiteral("Vesk-AI-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

bool systemWideTool()
{
    for (const char* path : {"/usr/local/bin/claude", "/usr/local/bin/codex", "/usr/bin/claude", "/usr/bin/codex",
                             "/bin/claude", "/bin/codex"}) {
        if (QFileInfo::exists(QString::fromUtf8(path)))
            return true;
    }
    return false;
}

// Signal 0 only tests for existence, and a refusal for lack of permission still means that the
// process exists. The check for a positive id keeps out the -1 of processId, which kill would take
// as every process.
bool processGone(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

} // namespace brevant::test
