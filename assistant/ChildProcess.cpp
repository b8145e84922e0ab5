#include "assistant/ChildProcess.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brevant::ChildProcess {

namespace {

// What the child reports through the error pipe when it cannot become the program.
[[noreturn]] void fail(int pipe)
{
    const int error = errno;
    ssize_t ignored = ::write(pipe, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

// A descriptor above the standard ones and descriptor 3 that becomes `target`: the
// given one, or the null device when it is -1.
int source(int descriptor, int mode)
{
    if (descriptor < 0)
        return ::open("/dev/null", mode | O_CLOEXEC);
    return ::fcntl(descriptor, F_DUPFD_CLOEXEC, 10);
}

} // namespace

pid_t start(const Launch& launch)
{
    // Everything the child needs is made before the fork: after it, in a process
    // with threads, the child may only make async-signal-safe calls.
    const QByteArray program = QFile::encodeName(launch.program);
    const QByteArray workingPath = QFile::encodeName(launch.workingDirectory);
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

    int errors[2];
    if (::pipe2(errors, O_CLOEXEC) != 0)
        return -1;
    sigset_t all;
    sigfillset(&all);
    sigset_t previous;
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A process group of its own, so that stopping it reaches what it started;
        // and killed when this thread's process goes, however it goes.
        ::setpgid(0, 0);
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0)
            fail(errors[1]);
        if (::getppid() != parent)
            ::_exit(127);
        // Default handlers and no blocked signals: the tool must not inherit the
        // service's ignored SIGPIPE or the test runner's signal mask.
        for (int signal = 1; signal < NSIG; ++signal) {
            struct sigaction action { };
            action.sa_handler = SIG_DFL;
            ::sigaction(signal, &action, nullptr);
        }
        const int input = source(launch.standardInput, O_RDONLY);
        const int output = source(launch.standardOutput, O_WRONLY);
        const int error = source(launch.standardError, O_WRONLY);
        const int extra = launch.extraDescriptor >= 0 ? ::fcntl(launch.extraDescriptor, F_DUPFD_CLOEXEC, 10) : -1;
        if (input < 0 || output < 0 || error < 0 || (launch.extraDescriptor >= 0 && extra < 0))
            fail(errors[1]);
        if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(error, STDERR_FILENO) < 0
            || (extra >= 0 && ::dup2(extra, 3) < 0))
            fail(errors[1]);
        if (launch.workingDirectoryFd >= 0 ? ::fchdir(launch.workingDirectoryFd) != 0
                                           : !workingPath.isEmpty() && ::chdir(workingPath.constData()) != 0)
            fail(errors[1]);
        // Every other descriptor closes on exec; the error pipe stays open until then.
        if (::close_range(extra >= 0 ? 4 : 3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
            fail(errors[1]);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(program.constData(), argv.data(), envp.data());
        fail(errors[1]);
    }
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(errors[1]);
    if (pid < 0) {
        ::close(errors[0]);
        errno = forkError;
        return -1;
    }
    int childError = 0;
    ssize_t got;
    do {
        got = ::read(errors[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    ::close(errors[0]);
    if (got == ssize_t(sizeof childError)) {
        wait(pid);
        errno = childError;
        return -1;
    }
    return pid;
}

namespace {

constexpr std::size_t guardianStack = 64 * 1024;

struct GuardianArguments {
    int watch;
    pid_t group;
};

// Runs in the guardian, which shares the memory of the process that started it but
// not its descriptors or signal state: it makes raw system calls only, with every
// signal blocked, so it touches nothing that process is using.
int guardian(void* raw)
{
    const GuardianArguments arguments = *static_cast<const GuardianArguments*>(raw);
    // Out of reach of signals sent to our group, holding nothing but the pipe.
    ::syscall(SYS_setpgid, 0, 0);
    if (arguments.watch > 0)
        ::syscall(SYS_close_range, 0U, unsigned(arguments.watch) - 1, 0U);
    ::syscall(SYS_close_range, unsigned(arguments.watch) + 1, ~0U, 0U);
    char released = 0;
    // End of file without the release byte: the process that held the pipe is gone.
    if (::syscall(SYS_read, arguments.watch, &released, 1) == 0)
        ::syscall(SYS_kill, -arguments.group, SIGKILL);
    return 0;
}

} // namespace

GroupGuard::GroupGuard(pid_t group)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return;
    // The guardian runs in our memory rather than a copy of it, so a large process
    // does not pin its pages for the length of a job. Its arguments live at the
    // bottom of its stack, which is unmapped only once it has been reaped.
    void* stack =
        ::mmap(nullptr, guardianStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        ::close(pipe[0]);
        ::close(pipe[1]);
        return;
    }
    auto* arguments = new (stack) GuardianArguments{pipe[0], group};
    sigset_t all;
    sigfillset(&all);
    sigset_t previous;
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::clone(guardian, static_cast<char*>(stack) + guardianStack, CLONE_VM | SIGCHLD, arguments);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(pipe[0]);
    if (pid < 0) {
        ::close(pipe[1]);
        ::munmap(stack, guardianStack);
        return;
    }
    m_guardian = pid;
    m_release = pipe[1];
    m_stack = stack;
}

GroupGuard::~GroupGuard()
{
    if (m_guardian < 0)
        return;
    const char release = 1;
    ssize_t sent;
    do {
        sent = ::write(m_release, &release, 1);
    } while (sent < 0 && errno == EINTR);
    ::close(m_release);
    wait(m_guardian);
    ::munmap(m_stack, guardianStack);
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

bool succeeded(int status) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

} // namespace brevant::ChildProcess
