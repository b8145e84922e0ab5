#pragma once
// A PNG writer for raster images too large to hold as one bitmap: it takes one row of 256 × 256
// composite tiles at a time, from the top of the image down, and streams the compressed rows out
// as it goes, so only one stripe of tiles and the compressed pieces in flight are in memory. The
// scanlines of a stripe are compressed in pieces on worker threads, each piece raw deflate data
// ending on a byte boundary, and joined in order into the image's one zlib stream.
#include "core/BrevantError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QMap>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

class QSaveFile;
class QThreadPool;

namespace brevant {

// A writer's task was cancelled between two batches of scanlines.
class RasterCancelled : public BrevantError {
public:
    static inline const QString cancelledMessage = QStringLiteral("The export was cancelled.");
    RasterCancelled() : BrevantError(cancelledMessage) { }
};

class TiledPNG {
public:
    static inline const QString createMessage = QStringLiteral("Cannot create PNG file.");
    static inline const QString initMessage = QStringLiteral("Cannot initialise PNG compression.");
    static inline const QString compressMessage = QStringLiteral("PNG compression failed.");
    static inline const QString rowMessage = QStringLiteral("Invalid tile row.");

    static constexpr int maxSide = 131072;
    static constexpr int side = 256;
    static constexpr qsizetype tileBytes = 262144;
    static constexpr qsizetype batchBytes = 1048576;
    static constexpr qsizetype chunkBytes = 65536;

    // One row of tiles: tile column (0 is the leftmost) to its premultiplied RGBA bytes, 256 rows
    // of 1,024 bytes, the whole tile also where the image's edge falls inside it. The caller keeps
    // the bytes alive for the call.
    using Stripe = QMap<qint64, QByteArrayView>;

    // A file at `path`, written beside it and put in its place only once the image is complete:
    // an abandoned writer leaves any earlier file as it was. Throws createMessage for a side
    // outside 1 to 131,072, the file's own sentence when it cannot be opened or written, and
    // initMessage.
    TiledPNG(const QString& path, int width, int height);
    // The same into an open device the caller owns (a buffer).
    TiledPNG(QIODevice& device, int width, int height);
    ~TiledPNG();
    TiledPNG(const TiledPNG&) = delete;
    TiledPNG& operator=(const TiledPNG&) = delete;

    // Appends the next up to 256 image rows; after the last one it writes IEND and, for a file,
    // commits it. Every entry is checked before anything is written: a stripe after the last row,
    // a column outside the image or a tile of another size throws rowMessage and changes nothing.
    // Throws RasterCancelled when `stop` is requested before a piece, compressMessage or the
    // file's sentence; after such a failure the writer is to be abandoned.
    void stripe(const Stripe& tiles, std::stop_token stop = {});

    int width() const { return m_width; }
    int height() const { return m_height; }
    int rows() const { return m_rows; }
    bool complete() const { return m_rows == m_height; }

    // Scanlines per batch for an image width: max(1, ⌊1,048,576 ÷ (4w + 1)⌋).
    static qsizetype batchRows(int width);
    // Scanlines per piece compressed on one worker: at most a batch, max(1, ⌊262,144 ÷ (4w + 1)⌋).
    static qsizetype pieceRows(int width);

private:
    struct Stream;
    struct Piece;
    struct Column;
    void begin();
    Stream* acquire();
    void release(Stream* stream);
    void compressPiece(Stream& stream, const std::vector<Column>& columns, Piece& piece, bool final) const;
    void scanline(const std::vector<Column>& columns, qsizetype row, unsigned char* out) const;
    void chunk(const char type[4], QByteArrayView data);
    void put(QByteArrayView data);
    void flushPending();
    void write(QByteArrayView bytes);
    [[noreturn]] void fileFailure() const;

    std::unique_ptr<QSaveFile> m_file;
    QIODevice* m_device = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_rows = 0;
    // Raw deflate streams the workers take turns with, each made once.
    std::mutex m_streamsLock;
    std::vector<std::unique_ptr<Stream>> m_streams;
    std::vector<Stream*> m_idle;
    std::unique_ptr<QThreadPool> m_pool;
    // The last 32 KiB of scanlines already compressed: the next stripe's first piece starts from it.
    std::vector<unsigned char> m_history;
    unsigned long m_adler = 1;
    QByteArray m_pending;
};

} // namespace brevant
