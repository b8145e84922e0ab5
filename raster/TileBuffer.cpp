/*
 * Allocates tile memory and hands it out as shared buffers, which free it with their last
 * reference, or as images laid over the same bytes.
 */
#include "raster/TileBuffer.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace brevant {

namespace {
std::atomic<qint64> s_made{0};
}

std::shared_ptr<TileBuffer> TileBuffer::make(Fill fill)
{
    // The size must be a multiple of the alignment: 262,144 bytes is 4,096 times 64.
    void* bytes = std::aligned_alloc(64, byteCount);
    if (!bytes)
        return nullptr;
    if (fill == Fill::zeros)
        std::memset(bytes, 0, byteCount);
    auto* tile = new (std::nothrow) TileBuffer(static_cast<uchar*>(bytes));
    if (!tile) {
        // No destructor will run, so the bytes are freed here.
        std::free(bytes);
        return nullptr;
    }
    s_made.fetch_add(1, std::memory_order_relaxed);
    return std::shared_ptr<TileBuffer>(tile);
}

const std::shared_ptr<const TileBuffer>& TileBuffer::empty()
{
    // Built once, even under concurrent first calls, and counted by `madeCount`.
    static const std::shared_ptr<const TileBuffer> tile = [] {
        std::shared_ptr<const TileBuffer> made = make();
        if (!made)
            std::abort(); // no memory for one tile at start-up: nothing can be drawn
        return made;
    }();
    return tile;
}

qint64 TileBuffer::madeCount() { return s_made.load(std::memory_order_relaxed); }

TileBuffer::~TileBuffer() { std::free(m_bits); }

QImage TileBuffer::view() { return QImage(m_bits, side, side, rowBytes, QImage::Format_RGBA8888_Premultiplied); }

QImage TileBuffer::view() const
{
    // The const pointer selects QImage's read-only constructor: writing to the image detaches a
    // copy.
    return QImage(static_cast<const uchar*>(m_bits), side, side, rowBytes, QImage::Format_RGBA8888_Premultiplied);
}

} // namespace brevant
