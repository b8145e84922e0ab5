#include "assistant/ChildProcess.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace brevant::ChildProcess {

namespace {

// Owns the spawn attribute objects for the length of one start.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

int stream(posix_spawn_file_actions_t* actions, int source, int target, int nullMode)
{
    static const char nullDevice[] = "/dev/null";
    if (source < 0)
        return posix_spawn_file_actions_addopen(actions, target, nullDevice, nullMode, 0);
    return posix_spawn_file_actions_adddup2(actions, source, target);
}

} // namespace

pid_t start(const Launch& launch)
{
    SpawnSetup setup;
    int failure = 0;
    auto check = [&failure](int result) {
        if (result != 0 && failure == 0)
            failure = result;
    };

    // A fresh process group, no blocked signals and default handlers: the tool must
    // not inherit the service's ignored SIGPIPE or the test runner's signal mask.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    check(posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK
                                                          | POSIX_SPAWN_SETSIGDEF));
    check(posix_spawnattr_setpgroup(&setup.attributes, 0));
    check(posix_spawnattr_setsigmask(&setup.attributes, &none));
    check(posix_spawnattr_setsigdefault(&setup.attributes, &all));

    const QByteArray workingPath = QFile::encodeName(launch.workingDirectory);
    if (launch.workingDirectoryFd >= 0)
        check(posix_spawn_file_actions_addfchdir_np(&setup.actions, launch.workingDirectoryFd));
    else if (!workingPath.isEmpty())
        check(posix_spawn_file_actions_addchdir_np(&setup.actions, workingPath.constData()));
    check(stream(&setup.actions, launch.standardInput, STDIN_FILENO, O_RDONLY));
    check(stream(&setup.actions, launch.standardOutput, STDOUT_FILENO, O_WRONLY));
    check(stream(&setup.actions, launch.standardError, STDERR_FILENO, O_WRONLY));
    int firstClosed = 3;
    if (launch.extraDescriptor >= 0) {
        check(posix_spawn_file_actions_adddup2(&setup.actions, launch.extraDescriptor, 3));
        firstClosed = 4;
    }
    check(posix_spawn_file_actions_addclosefrom_np(&setup.actions, firstClosed));
    if (failure != 0) {
        errno = failure;
        return -1;
    }

    const QByteArray program = QFile::encodeName(launch.program);
    std::vector<QByteArray> argumentBytes;
    argumentBytes.reserve(std::size_t(launch.arguments.size()) + 1);
    argumentBytes.push_back(launch.argv0.isEmpty() ? program : QFile::encodeName(launch.argv0));
    for (const QString& argument : launch.arguments)
        argumentBytes.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    QList<QByteArray> environmentBytes = launch.environment;
    std::vector<char*> envp;
    for (QByteArray& entry : environmentBytes)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int result = posix_spawn(&pid, program.constData(), &setup.actions, &setup.attributes,
                                   argv.data(), envp.data());
    if (result != 0) {
        errno = result;
        return -1;
    }
    return pid;
}

bool reap(pid_t pid, int* status)
{
    int value = 0;
    pid_t result;
    do {
        result = ::waitpid(pid, &value, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == pid) {
        if (status)
            *status = value;
        return true;
    }
    // ECHILD: someone else reaped it; nothing is left to wait for.
    if (result < 0 && errno == ECHILD) {
        if (status)
            *status = -1;
        return true;
    }
    return false;
}

int wait(pid_t pid)
{
    int value = 0;
    pid_t result;
    do {
        result = ::waitpid(pid, &value, 0);
    } while (result < 0 && errno == EINTR);
    return result == pid ? value : -1;
}

int stop(pid_t pid)
{
    int status = -1;
    if (reap(pid, &status))
        return status;
    // The child is the leader of its own group and is not reaped yet, so the group
    // id cannot have been reused.
    ::kill(-pid, SIGTERM);
    for (int check = 0; check < 10; ++check) {
        if (reap(pid, &status))
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (reap(pid, &status))
        return status;
    ::kill(-pid, SIGKILL);
    return wait(pid);
}

bool succeeded(int status)
{
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace ChildProcess
