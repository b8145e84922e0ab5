// The replica cache file read back: only a regular file of bounded size that the path
// itself names, whatever else another program put in its place; its base and journal
// read back as the state each step wrote, through torn steps, crashes and old files.
#include "hosted/ReplicaCache.h"

#include "core/SerialQueue.h"

#include <QCoreApplication>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <random>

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

namespace {

// A replica state as the writer takes it, with the text the whole state has.
struct Replica {
    QByteArray before = R"({"actor":"a","document":)";
    QByteArray after = R"(,"pending":[],"revision":0})";
    QList<QByteArray> chunks;

    QByteArray whole() const
    {
        QByteArray text = before + '{';
        bool any = false;
        for (const QByteArray& chunk : chunks) {
            if (chunk.isEmpty())
                continue;
            text += (any ? "," : "") + chunk;
            any = true;
        }
        return text + '}' + after;
    }
};

QByteArray chunkText(int index, int round, int size = 40)
{
    QByteArray text = QByteArrayLiteral("\"n") + QByteArray::number(index)
                      + "\":{\"round\":" + QByteArray::number(round) + ",\"fill\":\"";
    text += QByteArray(size, char('a' + (index + round) % 26));
    return text + "\"}";
}

// Runs the writer's appends to the disk and back on the main thread.
void settleAppends()
{
    ReplicaCache::queue().sync([] {});
    QCoreApplication::processEvents();
}

// The same with the base rewrites and what follows them.
void settle()
{
    for (int turn = 0; turn < 4; ++turn) {
        ReplicaCache::baseQueue().sync([] {});
        ReplicaCache::queue().sync([] {});
        QCoreApplication::processEvents();
    }
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void putFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Holds a queue's worker until released, as a slow disk would.
struct Held {
    explicit Held(SerialQueue& queue) : m_queue(queue)
    {
        queue.async([this] {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_released; });
        });
    }
    ~Held()
    {
        release();
        m_queue.sync([] {});
    }
    void release()
    {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_wake.notify_all();
    }
    SerialQueue& m_queue;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = false;
};

} // namespace

// Every step of a replica read back as the whole state it stands for: chunks changed,
// emptied, added and dropped, the texts around the base changing, through the base
// rewrites that a growing journal brings.
TEST(ReplicaCacheJournal, EveryStepReadsBackAsTheWholeState)
{
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("state.json"));
    ReplicaCache::Writer writer(path);
    QObject receiver;
    Replica replica;
    for (int i = 0; i < 40; ++i)
        replica.chunks.append(chunkText(i, 0, 8000));
    int failures = 0;
    int compactions = 0;
    const auto step = [&](const QList<qsizetype>& changed) {
        writer.write(replica.before, replica.after, replica.chunks, changed, &receiver,
                     [&failures](bool written) { failures += written ? 0 : 1; });
        compactions += writer.compacting() ? 1 : 0;
        settle();
        ASSERT_EQ(ReplicaCache::readState(path).value_or(QByteArray()), replica.whole());
    };
    step({});
    ASSERT_TRUE(fileBytes(path).startsWith("brevant-replica-cache 2\n"));
    std::mt19937 random(95);
    for (int round = 1; round <= 400; ++round) {
        SCOPED_TRACE(round);
        QList<qsizetype> changed;
        switch (round % 5) {
        case 0: // a chunk emptied: its nodes were removed
            changed.append(qsizetype(random() % replica.chunks.size()));
            replica.chunks[changed[0]].clear();
            break;
        case 1: // a chunk added
            replica.chunks.append(chunkText(int(replica.chunks.size()), round, 8000));
            changed.append(replica.chunks.size() - 1);
            break;
        case 2: // the last chunk dropped
            replica.chunks.removeLast();
            break;
        case 3: // only the queue around the base
            replica.after = R"(,"pending":[{"id":")" + QByteArray::number(round) + R"("}],"revision":0})";
            break;
        default: // a few chunks
            for (int n = 0; n < 3; ++n) {
                const qsizetype index = qsizetype(random() % replica.chunks.size());
                replica.chunks[index] = chunkText(int(index), round, 8000);
                changed.append(index);
            }
        }
        step(changed);
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GE(compactions, 2) << "the journal grew past its share of the base";
    EXPECT_LT(fileBytes(ReplicaCache::journalFile(path)).size(), 2 * 1024 * 1024) << "and was cut back";
}

// A step whose end never reached the disk, or whose bytes changed on it, is left out with
// every step after it: the state is the one before it.
TEST(ReplicaCacheJournal, ATornOrDamagedStepEndsTheJournal)
{
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("state.json"));
    ReplicaCache::Writer writer(path);
    QObject receiver;
    Replica replica;
    replica.chunks = {chunkText(0, 0), chunkText(1, 0), chunkText(2, 0)};
    QList<QByteArray> states;
    QList<qsizetype> ends; // the journal's size after each step
    for (int round = 0; round < 4; ++round) {
        if (round > 0)
            replica.chunks[round - 1] = chunkText(round - 1, round);
        writer.write(replica.before, replica.after, replica.chunks, {qsizetype(std::max(round - 1, 0))}, &receiver,
                     [](bool) {});
        settle();
        states.append(replica.whole());
        ends.append(fileBytes(ReplicaCache::journalFile(path)).size());
    }
    const QString journal = ReplicaCache::journalFile(path);
    const QByteArray whole = fileBytes(journal);
    ASSERT_EQ(ReplicaCache::readState(path), std::optional(states.last()));
    // Cut anywhere inside the last two steps.
    for (qsizetype cut = ends[1]; cut < whole.size(); ++cut) {
        putFile(journal, whole.left(cut));
        EXPECT_EQ(ReplicaCache::readState(path), std::optional(states[cut < ends[2] ? 1 : 2])) << "cut at " << cut;
    }
    // One byte changed in the middle of the journal's second step.
    QByteArray damaged = whole;
    damaged[(ends[1] + ends[2]) / 2] ^= 0x20;
    putFile(journal, damaged);
    EXPECT_EQ(ReplicaCache::readState(path), std::optional(states[1]));
    // A journal of no base (another writer's, or garbage) adds nothing.
    putFile(journal, QByteArray("brevant-replica-journal 2\n") + QByteArray(64, 'x'));
    EXPECT_EQ(ReplicaCache::readState(path), std::optional(states[0]));
    ::unlink(QFile::encodeName(journal).constData());
    EXPECT_EQ(ReplicaCache::readState(path), std::optional(states[0]));
    // A base that cannot be read gives no state, whatever its journal holds.
    putFile(journal, whole);
    const QByteArray base = fileBytes(path);
    for (const QByteArray& broken : {base.left(base.size() - 1), base + "x", QByteArray(base.size(), '\0')}) {
        putFile(path, broken);
        const std::optional<QByteArray> read = ReplicaCache::readState(path);
        EXPECT_TRUE(!read || !read->startsWith(replica.before)) << "a broken base";
    }
}

// A file of the previous format (the state's JSON text) reads as it is; the first write
// turns it into a base and a journal, and a journal left beside it by then is not taken.
TEST(ReplicaCacheJournal, AFileOfThePreviousFormatOpensAndIsConvertedOnTheFirstWrite)
{
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("state.json"));
    const QByteArray previous = R"({"actor":"a","document":{"n1":{"x":1}},"pending":[{"id":"e1"}],"revision":3})";
    putFile(path, previous);
    EXPECT_EQ(ReplicaCache::readState(path), std::optional(previous));
    putFile(ReplicaCache::journalFile(path), fileBytes(path)); // not a journal
    EXPECT_EQ(ReplicaCache::readState(path), std::optional(previous));

    ReplicaCache::Writer writer(path);
    QObject receiver;
    Replica replica;
    replica.chunks = {R"("n1":{"x":1})"};
    bool written = false;
    writer.write(replica.before, replica.after, replica.chunks, {0}, &receiver, [&](bool ok) { written = ok; });
    settle();
    EXPECT_TRUE(written);
    EXPECT_TRUE(fileBytes(path).startsWith("brevant-replica-cache 2\n"));
    EXPECT_EQ(ReplicaCache::readState(path), std::optional(replica.whole()));
    replica.chunks[0] = R"("n1":{"x":2})";
    writer.write(replica.before, replica.after, replica.chunks, {0}, &receiver, [](bool) {});
    settle();
    EXPECT_EQ(ReplicaCache::readState(path), std::optional(replica.whole()));
}

// The disk as a crash leaves it at each moment of a base rewrite: the journal is appended
// while the new base is written, then the base is replaced, then the journal cut back.
// Every step that was reported written is read back.
TEST(ReplicaCacheJournal, AStepReportedWrittenSurvivesACrashDuringABaseRewrite)
{
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("state.json"));
    const QString journal = ReplicaCache::journalFile(path);
    ReplicaCache::Writer writer(path);
    QObject receiver;
    Replica replica;
    for (int i = 0; i < 8; ++i)
        replica.chunks.append(chunkText(i, 0, 60000));
    writer.write(replica.before, replica.after, replica.chunks, {}, &receiver, [](bool) {});
    settle();
    int reported = 0;
    const auto edit = [&](int round) {
        const qsizetype index = round % replica.chunks.size();
        replica.chunks[index] = chunkText(int(index), round, 60000);
        replica.after = R"(,"pending":[{"id":"e)" + QByteArray::number(round) + R"("}],"revision":0})";
        writer.write(replica.before, replica.after, replica.chunks, {index}, &receiver,
                     [&](bool ok) { reported += ok ? 1 : 0; });
    };
    const auto crashed = [&] {
        // What a new process finds: the files as they are now.
        QTemporaryDir copy;
        const QString copied = copy.filePath(QStringLiteral("state.json"));
        putFile(copied, fileBytes(path));
        putFile(ReplicaCache::journalFile(copied), fileBytes(journal));
        return ReplicaCache::readState(copied).value_or(QByteArray());
    };
    int round = 1;
    {
        // The base rewrite held before it starts: the appends go on meanwhile.
        Held base(ReplicaCache::baseQueue());
        while (!writer.compacting() && round < 100)
            edit(round++), settleAppends();
        ASSERT_TRUE(writer.compacting());
        for (int more = 0; more < 3; ++more)
            edit(round++), settleAppends();
        EXPECT_EQ(reported, round - 1);
        EXPECT_EQ(crashed(), replica.whole()) << "the old base and the whole journal";
        // The journal's cut held: the new base is in place, the old journal still there.
        Held appends(ReplicaCache::queue());
        base.release();
        ReplicaCache::baseQueue().sync([] {});
        QCoreApplication::processEvents();
        EXPECT_EQ(crashed(), replica.whole()) << "the new base and the old journal";
        edit(round++); // held behind the cut: not yet reported
    }
    settle();
    EXPECT_EQ(reported, round - 1);
    EXPECT_EQ(crashed(), replica.whole()) << "the new base and the journal cut back";
    EXPECT_LT(fileBytes(journal).size(), fileBytes(path).size());
}
