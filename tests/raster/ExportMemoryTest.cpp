// The PNG export's memory: the heap blocks of 64 KiB and more (tiles, decoded pictures, rows and
// compression buffers) that the process holds at once while a 16,384-pixel-wide painting of
// stored tiles is exported, counted by this program's own allocator, stay below two rows of
// tiles above what it held when the export began. The program replaces malloc and its kin with
// counting forwarders to the C library's allocator; under the sanitizers, which bring their own,
// the count is not made.
#include "FileDialogs.h"
#include "raster/FakeClock.h"
#include "raster/SessionFixtures.h"

#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BREVANT_COUNTED_HEAP 0
#else
#define BREVANT_COUNTED_HEAP 1
#endif

namespace {

// Blocks at least this large are counted.
constexpr size_t countedBytes = 65536;
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

[[maybe_unused]] void counted(void* block)
{
    if (!block)
        return;
    const size_t size = malloc_usable_size(block);
    if (size < countedBytes)
        return;
    const long long live = liveBytes.fetch_add((long long)size, std::memory_order_relaxed) + (long long)size;
    long long peak = peakBytes.load(std::memory_order_relaxed);
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) { }
}

[[maybe_unused]] void released(void* block)
{
    if (!block)
        return;
    const size_t size = malloc_usable_size(block);
    if (size >= countedBytes)
        liveBytes.fetch_sub((long long)size, std::memory_order_relaxed);
}

} // namespace

#if BREVANT_COUNTED_HEAP
extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* block);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size)
{
    void* block = __libc_malloc(size);
    counted(block);
    return block;
}
void free(void* block)
{
    released(block);
    __libc_free(block);
}
void* calloc(size_t count, size_t size)
{
    void* block = __libc_calloc(count, size);
    counted(block);
    return block;
}
void* realloc(void* block, size_t size)
{
    released(block);
    void* moved = __libc_realloc(block, size);
    // A failed realloc keeps the old block.
    counted(moved ? moved : (size ? block : nullptr));
    return moved;
}
void* memalign(size_t alignment, size_t size)
{
    void* block = __libc_memalign(alignment, size);
    counted(block);
    return block;
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size)
{
    void* block = memalign(alignment, size);
    if (!block)
        return ENOMEM;
    *out = block;
    return 0;
}
}
#endif

using namespace brevant;
using namespace brevant::test;

TEST(ExportMemory, A16384WideExportHoldsLessThanTwoRowsOfTiles)
{
    if (!BREVANT_COUNTED_HEAP)
        GTEST_SKIP() << "the sanitizers bring their own allocator";
    constexpr int T = TileBuffer::side;
    constexpr int columns = 64;
    constexpr int rows = 3;
    // Every tile stored, each of its own pattern.
    RastrelGPU gpu(columns * T, rows * T);
    gpu.addLayer(QStringLiteral("Paint"));
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            gpu.layers()[0].sources.insert({x, y}, tileSource(tilePicture(y * columns + x)));
    gpu.setViewport(QRectF(0, 0, T, T));
    dialogs::OwnHome home;
    EditorModel model{documentFile(sessionTable())};
    const auto session = openSession(model, std::move(gpu));
    const QString path = home.folder(QStringLiteral("out")) + QStringLiteral("/wide.png");

    // Counted from the export's first row on, past its dialog.
    long long start = -1;
    QObject::connect(session.get(), &RastrelSession::messageChanged, session.get(), [&] {
        if (start < 0 && session->message().startsWith(QStringLiteral("Exporting PNG"))) {
            start = liveBytes.load();
            peakBytes.store(start);
        }
    });
    dialogs::answerNext(path);
    session->exportPNG();
    ASSERT_TRUE(settle([&] { return !session->saving(); }));
    const long long peak = peakBytes.load() - start;
    ASSERT_EQ(session->message(), RastrelSession::pngDoneMessage);
    ASSERT_GE(start, 0);
    const long long twoRows = 2LL * columns * TileBuffer::byteCount;
    RecordProperty("peak_KiB", int(peak / 1024));
    EXPECT_LT(peak, twoRows) << "peak " << peak / 1048576.0 << " MiB";
    // It did hold a row's composites at once.
    EXPECT_GT(peak, twoRows / 2 - 1);
    EXPECT_TRUE(QFile(path).size() > 0);
    drain(*session);
}
