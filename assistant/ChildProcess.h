#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace brevant {

// Starting and stopping the child processes of the assistant runner and of the
// service connection. Children are started with an argument list, never through a
// shell, each in a process group of its own so that stopping it also reaches
// whatever the tool started below it, and each is killed when its parent dies
// (also by SIGKILL), so that no tool outlives the service that ran it.
namespace ChildProcess {

struct Launch {
    // The file executed, and argv[0] as the child sees it (the program when empty).
    QString program;
    QString argv0;
    QStringList arguments;
    // The whole environment, "NAME=value" entries; nothing of the parent's is added.
    QList<QByteArray> environment;
    // The working folder as an open descriptor, or -1 for a path (empty: unchanged).
    int workingDirectoryFd = -1;
    QString workingDirectory;
    // Descriptors that become the child's standard streams; -1 is the null device.
    int standardInput = -1;
    int standardOutput = -1;
    int standardError = -1;
    // A descriptor handed to the child as descriptor 3, or -1 for none.
    int extraDescriptor = -1;
};

// Starts the child; returns its process id, or -1 with errno set when the file
// could not be executed. Every other descriptor of the parent is closed in the child.
// The child is tied to the calling thread: it is killed when that thread ends, so a
// child must be stopped or reaped by the thread that started it.
pid_t start(const Launch& launch);

// Stops the whole process group of a child if this process dies, even by SIGKILL,
// before the guard is released: the child itself dies with its parent, but what it
// started below it would live on. A small guardian process of its own group waits
// on a pipe that only this process holds; the guard's end releases it.
class GroupGuard {
public:
    explicit GroupGuard(pid_t group);
    ~GroupGuard();
    GroupGuard(const GroupGuard&) = delete;
    GroupGuard& operator=(const GroupGuard&) = delete;

private:
    pid_t m_guardian = -1;
    int m_release = -1;
    void* m_stack = nullptr;
};

// Reaps the child if it has exited; true when it has (status filled in).
bool reap(pid_t pid, int* status = nullptr);

// Stops a child that still runs: terminate request to its process group, up to
// 10 checks 20 ms apart, then SIGKILL; in every case waits until it has been
// reaped. Returns the wait status. A child that has already exited is only reaped.
int stop(pid_t pid);

// Blocks until the child has exited and been reaped; returns the wait status.
int wait(pid_t pid);

// True when a wait status is a normal exit with code 0.
bool succeeded(int status);

} // namespace ChildProcess
} // namespace brevant
