// The replica cache file read back: only a regular file of bounded size that the path
// itself names, whatever else another program put in its place.
#include "hosted/ReplicaCache.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace brevant;

namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

} // namespace

TEST(ReplicaCacheRead, ARegularFileReadsBackWhole)
{
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("state.json"));
    ASSERT_TRUE(ReplicaCache::write(path, R"({"a":1})"));
    EXPECT_EQ(ReplicaCache::read(path), std::optional<QByteArray>(R"({"a":1})"));
    EXPECT_FALSE(ReplicaCache::read(root.filePath(QStringLiteral("missing.json"))));
}

TEST(ReplicaCacheRead, ALinkInPlaceOfTheFileIsNotFollowed)
{
    QTemporaryDir root;
    const QString target = root.filePath(QStringLiteral("elsewhere.json"));
    ASSERT_TRUE(ReplicaCache::write(target, R"({"a":1})"));
    for (const QString& to : {target, QStringLiteral("/dev/zero")}) {
        const QString link = root.filePath(QStringLiteral("state.json"));
        ::unlink(native(link).constData());
        ASSERT_EQ(::symlink(native(to).constData(), native(link).constData()), 0);
        EXPECT_FALSE(ReplicaCache::read(link)) << "a link to " << qPrintable(to);
    }
}

TEST(ReplicaCacheRead, APipeInPlaceOfTheFileIsRefusedAtOnce)
{
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("state.json"));
    ASSERT_EQ(::mkfifo(native(path).constData(), 0600), 0);
    // A writer that hands over a state once a reader opens the pipe: the read must not
    // wait for it, nor take what it writes.
    std::thread writer([name = native(path)] {
        // A reader that has gone by then makes the write fail, not end the process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        const int fd = ::open(name.constData(), O_WRONLY);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(fd, "{}", 2);
            ::close(fd);
        }
    });
    EXPECT_FALSE(ReplicaCache::read(path));
    // Lets the writer's open return when the read did not open the pipe for it.
    const int release = ::open(native(path).constData(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (release >= 0)
        ::close(release);
}

TEST(ReplicaCacheRead, AFileBeyondTheBoundIsRefused)
{
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("state.json"));
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // Sparse: the size without the disk space.
    ASSERT_EQ(::ftruncate(fd, 128LL * 1024 * 1024 + 1), 0);
    ::close(fd);
    EXPECT_FALSE(ReplicaCache::read(path));
    ASSERT_EQ(::truncate(native(path).constData(), 128LL * 1024 * 1024), 0);
    const std::optional<QByteArray> bounded = ReplicaCache::read(path);
    ASSERT_TRUE(bounded);
    EXPECT_EQ(bounded->size(), 128LL * 1024 * 1024);
}
