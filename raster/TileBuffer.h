#pragma once

#include <QImage>
#include <QtGlobal>
#include <memory>

namespace brevant {

// One 256 × 256 tile of RGBA 8-bit premultiplied pixels (bytes R, G, B, A; sRGB values blended
// as stored), rows of 1,024 bytes, 64-byte aligned. The object's identity is the tile: undo swaps
// references, never bytes, so a buffer held by a layer or a history step is never written again;
// writers take a fresh buffer and copy the old bytes into it first.
class TileBuffer {
public:
    static constexpr int side = 256;
    static constexpr int rowBytes = side * 4;
    static constexpr qsizetype byteCount = qsizetype(rowBytes) * side;

    // What a new tile holds: zeros, or whatever the memory held, for a writer that sets every
    // byte before the tile is read.
    enum class Fill { zeros, none };

    // A new tile, or none when memory cannot be had.
    static std::shared_ptr<TileBuffer> make(Fill fill = Fill::zeros);
    // The one transparent tile that is never written: the stand-in for missing tiles.
    static const std::shared_ptr<const TileBuffer>& empty();
    // Buffers made so far in this process (for checking that an operation copies no pixels).
    static qint64 madeCount();

    ~TileBuffer();
    TileBuffer(const TileBuffer&) = delete;
    TileBuffer& operator=(const TileBuffer&) = delete;

    uchar* bits() { return m_bits; }
    const uchar* bits() const { return m_bits; }
    // The bytes as an image, without a copy; valid while this buffer lives.
    QImage view();
    QImage view() const;

private:
    explicit TileBuffer(uchar* bits) : m_bits(bits) { }
    uchar* m_bits;
};

using TileRef = std::shared_ptr<TileBuffer>;

} // namespace brevant
