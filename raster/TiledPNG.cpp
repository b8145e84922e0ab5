/*
 * Turns rows of premultiplied tiles into one PNG, written piece by piece. The constructors write
 * the signature and header chunks through begin(), and stripe() must then be called from the top
 * row down until m_rows reaches the height. A stripe is cut into pieces that pool threads compress
 * side by side, while the calling thread passes their blocks in image order through put(),
 * flushPending(), chunk() and write(). m_history and m_adler carry the deflate window and the
 * checksum from one stripe to the next, so the separately made pieces read as a single zlib
 * stream.
 */
#include "raster/TiledPNG.h"

#include <QSaveFile>
#include <QThread>
#include <QThreadPool>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <zlib.h>

namespace brevant {

// Held by pointer and not moved once set up, because zlib's inner state points back at its
// z_stream. The zeroed start lets deflateEnd() run without harm when deflateInit2() failed.
struct TiledPNG::Stream {
    z_stream z{};
    ~Stream() { deflateEnd(&z); }
};

// One tile of the stripe: where its pixels go in a scanline and how many there are.
struct TiledPNG::Column {
    // In pixels, with the width cut at the image's right edge: for 600 pixels the columns start at
    // 0, 256 and 512, and the last is 88 wide. The tile bytes stay the caller's.
    qsizetype x0 = 0;
    qsizetype width = 0;
    const unsigned char* tile = nullptr;
};

// Rows [first, first + count) of a stripe and what a worker made of them.
struct TiledPNG::Piece {
    // A worker fills in the piece and then sets `done` under stripe()'s lock; the writing thread
    // reads the other results after seeing it. `adler` starts at 1, the checksum of no bytes, and
    // `length` counts uncompressed bytes.
    qsizetype first = 0;
    qsizetype count = 0;
    std::vector<QByteArray> blocks;
    uLong adler = 1;
    qsizetype length = 0;
    bool done = false;
    bool cancelled = false;
    std::exception_ptr failure;
};

namespace {

// Deflate looks back this far: a piece starts from the scanlines before it.
constexpr qsizetype windowBytes = 32768;
constexpr qsizetype pieceBytes = 262144;

// The device's failure as one sentence.
QString sentence(QString text)
{
    text = text.trimmed();
    if (text.isEmpty())
        text = QStringLiteral("Unknown error");
    text[0] = text[0].toUpper();
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

void putBig(unsigned char* at, quint32 value) { qToBigEndian(value, at); }

// Straight colour by alpha and premultiplied colour: ⌊(c × 255 + ⌊a / 2⌋) ÷ a⌋ at most 255, and
// the colour unchanged where alpha is 0 or 255.
const std::array<unsigned char, 65536>& straightTable()
{
    // Built once on first use; C++ makes other threads wait for that, so workers may call this
    // together. Alpha 128 and colour 64 give (16320 + 64) ÷ 128 = 128, while colour 200 would give
    // 398 and is held at 255.
    static const std::array<unsigned char, 65536> table = [] {
        std::array<unsigned char, 65536> made{};
        for (unsigned a = 0; a < 256; ++a)
            for (unsigned c = 0; c < 256; ++c)
                made[a * 256 + c] =
                    static_cast<unsigned char>(a == 0 || a == 255 ? c : std::min(255u, (c * 255u + a / 2) / a));
        return made;
    }();
    return table;
}

} // namespace

qsizetype TiledPNG::batchRows(int width)
{
    const qsizetype scanline = 4 * qsizetype(width) + 1;
    return std::max<qsizetype>(1, batchBytes / scanline);
}

qsizetype TiledPNG::pieceRows(int width)
{
    const qsizetype scanline = 4 * qsizetype(width) + 1;
    // From a width of 65,536 a scanline is 262,145 bytes and the quotient is 0. Raising it to 1
    // keeps the loop in stripe() that steps by this count moving.
    return std::max<qsizetype>(1, pieceBytes / scanline);
}

TiledPNG::TiledPNG(const QString& path, int width, int height) : m_width(width), m_height(height)
{
    if (width < 1 || width > maxSide || height < 1 || height > maxSide)
        throw BrevantError(createMessage);
    // Reached after the size check, so a bad size never touches the path.
    m_file = std::make_unique<QSaveFile>(path);
    if (!m_file->open(QIODevice::WriteOnly))
        throw BrevantError(sentence(m_file->errorString()));
    m_device = m_file.get();
    begin();
}

// m_file stays null here, which is how stripe() knows there is nothing to commit.
TiledPNG::TiledPNG(QIODevice& device, int width, int height) : m_device(&device), m_width(width), m_height(height)
{
    if (width < 1 || width > maxSide || height < 1 || height > maxSide)
        throw BrevantError(createMessage);
    begin();
}

TiledPNG::~TiledPNG()
{
    // Workers are never left running past a stripe; the pool only ends its threads here. A file
    // not committed by now is discarded by QSaveFile; the old one stays.
    m_pool.reset();
}

void TiledPNG::begin()
{
    // One stream at once, so that a compressor that cannot start fails before anything is written.
    release(acquire());
    m_pool = std::make_unique<QThreadPool>();
    m_pool->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    // Room for a full IDAT, so put() can fill it without growing it.
    m_pending.reserve(chunkBytes);

    static const unsigned char signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    write(QByteArrayView(signature, 8));
    unsigned char header[13];
    putBig(header, quint32(m_width));
    putBig(header + 4, quint32(m_height));
    header[8] = 8; // bit depth
    header[9] = 6; // truecolour with alpha
    header[10] = 0;
    header[11] = 0;
    header[12] = 0;
    chunk("IHDR", QByteArrayView(header, 13));
    const unsigned char intent = 0; // perceptual
    chunk("sRGB", QByteArrayView(&intent, 1));
}

TiledPNG::Stream* TiledPNG::acquire()
{
    // The lock covers making a stream as well as taking one. m_streams owns the streams and m_idle
    // lists those free, so a new one is made just when none is idle.
    const std::lock_guard lock(m_streamsLock);
    if (!m_idle.empty()) {
        Stream* stream = m_idle.back();
        m_idle.pop_back();
        return stream;
    }
    auto stream = std::make_unique<Stream>();
    // Raw deflate: the zlib header and checksum are written once for the whole image.
    if (deflateInit2(&stream->z, 3, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw BrevantError(initMessage);
    }
    m_streams.push_back(std::move(stream));
    return m_streams.back().get();
}

void TiledPNG::release(Stream* stream)
{
    const std::lock_guard lock(m_streamsLock);
    m_idle.push_back(stream);
}

// To be called straight after the failed operation, while the device still holds that error's
// text.
void TiledPNG::fileFailure() const { throw BrevantError(sentence(m_device->errorString())); }

void TiledPNG::write(QByteArrayView bytes)
{
    // A short write counts as a failure too, since the chunk would be left incomplete.
    if (m_device->write(bytes.data(), bytes.size()) != bytes.size())
        fileFailure();
}

void TiledPNG::chunk(const char type[4], QByteArrayView data)
{
    // Length, type, data and CRC in one block, so each chunk is one write.
    QByteArray block(12 + data.size(), Qt::Uninitialized);
    auto* bytes = reinterpret_cast<unsigned char*>(block.data());
    putBig(bytes, quint32(data.size()));
    std::memcpy(bytes + 4, type, 4);
    // An empty view, as for IEND, may have a null pointer, which memcpy must not be given even for
    // no bytes.
    if (!data.isEmpty())
        std::memcpy(bytes + 8, data.data(), size_t(data.size()));
    // The CRC covers the type and the data but not the length, so it starts 4 bytes in.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), bytes + 4, uInt(4 + data.size()));
    putBig(bytes + 8 + data.size(), quint32(crc));
    write(block);
}

void TiledPNG::put(QByteArrayView data)
{
    while (!data.isEmpty()) {
        // With 60,000 bytes pending and 10,000 to add, 5,536 fill the chunk and go out, and 4,464
        // start the next one.
        const qsizetype room = std::min(chunkBytes - m_pending.size(), data.size());
        m_pending.append(data.first(room));
        data = data.sliced(room);
        if (m_pending.size() == chunkBytes)
            flushPending();
    }
}

void TiledPNG::flushPending()
{
    if (m_pending.isEmpty())
        return;
    chunk("IDAT", m_pending);
    // Keeps the reserved memory for the next chunk.
    m_pending.resize(0);
}

void TiledPNG::scanline(const std::vector<Column>& columns, qsizetype row, unsigned char* out) const
{
    // All zero: filter byte 0 and transparent black wherever no tile lies.
    std::memset(out, 0, size_t(4 * qsizetype(m_width) + 1));
    const auto& table = straightTable();
    for (const Column& column : columns) {
        // `row` counts from the top of the stripe, not of the image, and a tile row is 1,024 bytes
        // even where the column is clipped.
        const unsigned char* from = column.tile + row * 1024;
        unsigned char* to = out + 1 + column.x0 * 4;
        for (qsizetype p = 0; p < column.width * 4; p += 4) {
            const unsigned char* straight = table.data() + from[p + 3] * 256;
            to[p] = straight[from[p]];
            to[p + 1] = straight[from[p + 1]];
            to[p + 2] = straight[from[p + 2]];
            to[p + 3] = from[p + 3];
        }
    }
}

// Runs on several workers at once, each with its own stream and piece. It reads m_history, which
// stripe() replaces only after every piece has been compressed and written.
void TiledPNG::compressPiece(Stream& stream, const std::vector<Column>& columns, Piece& piece, bool final) const
{
    z_stream& z = stream.z;
    // The stream outlives this call in the idle list, so it must not keep pointers into the local
    // line and block.
    const auto detach = [&] {
        z.next_in = Z_NULL;
        z.avail_in = 0;
        z.next_out = Z_NULL;
        z.avail_out = 0;
    };
    // Clears what the stream's previous piece left while keeping its memory; the dictionary has to
    // be set after this.
    if (deflateReset(&z) != Z_OK)
        throw BrevantError(compressMessage);
    const qsizetype scanlineBytes = 4 * qsizetype(m_width) + 1;
    std::vector<unsigned char> line(static_cast<size_t>(scanlineBytes));

    // The scanlines just before the piece, as one stream would remember them.
    const qsizetype before = std::min(piece.first, (windowBytes + scanlineBytes - 1) / scanlineBytes);
    // Takes the end of the bytes, as the latest 32 KiB are what matter. At a width of 1,000 a
    // scanline is 4,001 bytes, so 9 scanlines (36,009 bytes) are rebuilt and the last 32,768 used.
    // The image's first piece has none and sets no dictionary.
    const auto remember = [&](const unsigned char* end, qsizetype size) {
        const qsizetype used = std::min(windowBytes, size);
        if (used > 0 && deflateSetDictionary(&z, end - used, uInt(used)) != Z_OK)
            throw BrevantError(compressMessage);
    };
    if (before == 1 && scanlineBytes >= windowBytes) {
        // A wide image: the window lies within the scanline just before.
        scanline(columns, piece.first - 1, line.data());
        remember(line.data() + scanlineBytes, scanlineBytes);
    } else {
        std::vector<unsigned char> dictionary;
        // Too few rows lie above in this stripe, so earlier stripes' bytes go in front. This
        // happens just for a stripe's first piece, because any earlier piece is longer than the
        // window.
        if (before * scanlineBytes < windowBytes)
            dictionary = m_history;
        for (qsizetype row = piece.first - before; row < piece.first; ++row) {
            scanline(columns, row, line.data());
            dictionary.insert(dictionary.end(), line.cbegin(), line.cend());
        }
        remember(dictionary.data() + dictionary.size(), qsizetype(dictionary.size()));
    }

    QByteArray block(chunkBytes, Qt::Uninitialized);
    const auto room = [&] {
        z.next_out = reinterpret_cast<Bytef*>(block.data());
        z.avail_out = uInt(chunkBytes);
    };
    // Hands on a full block and gives deflate a new one, so that no call to deflate starts without
    // output room.
    const auto full = [&] {
        if (z.avail_out != 0)
            return;
        piece.blocks.push_back(std::move(block));
        block = QByteArray(chunkBytes, Qt::Uninitialized);
        room();
    };
    room();
    try {
        for (qsizetype row = piece.first; row < piece.first + piece.count; ++row) {
            scanline(columns, row, line.data());
            // Taken over the uncompressed scanline with its filter byte, as the zlib checksum
            // requires.
            piece.adler = adler32(piece.adler, line.data(), uInt(scanlineBytes));
            z.next_in = line.data();
            z.avail_in = uInt(scanlineBytes);
            // Deflate may stop with input left when the block fills up, so the rest is offered
            // again with new room.
            while (z.avail_in > 0) {
                if (deflate(&z, Z_NO_FLUSH) != Z_OK)
                    throw BrevantError(compressMessage);
                full();
            }
        }
        piece.length = piece.count * scanlineBytes;
        // A piece ends on a byte boundary so that the next one's blocks can follow it; only the
        // image's last piece ends the stream.
        const int flush = final ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            const int result = deflate(&z, flush);
            if (result != Z_OK && result != Z_STREAM_END)
                throw BrevantError(compressMessage);
            // Must be read before full(), which resets avail_out. A sync flush is finished once
            // deflate leaves room unused; a full block may mean more is waiting.
            const bool ended = final ? result == Z_STREAM_END : z.avail_out != 0;
            full();
            if (ended)
                break;
        }
    } catch (...) {
        detach();
        throw;
    }
    // Worked out before detach(), which sets avail_out to zero.
    const qsizetype used = chunkBytes - qsizetype(z.avail_out);
    detach();
    if (used > 0) {
        block.truncate(used);
        piece.blocks.push_back(std::move(block));
    }
}

void TiledPNG::stripe(const Stripe& tiles, std::stop_token stop)
{
    if (m_rows >= m_height)
        throw BrevantError(rowMessage);
    const qint64 lastColumn = (m_width - 1) / side;
    // Checked ahead of any work: a key out of range would put pixels outside the scanline, and a
    // short tile would be read past its end.
    for (auto it = tiles.cbegin(); it != tiles.cend(); ++it) {
        if (it.key() < 0 || it.key() > lastColumn || it.value().size() != tileBytes)
            throw BrevantError(rowMessage);
    }
    if (stop.stop_requested())
        throw RasterCancelled();

    std::vector<Column> columns;
    columns.reserve(size_t(tiles.size()));
    for (auto it = tiles.cbegin(); it != tiles.cend(); ++it) {
        const qsizetype x0 = it.key() * side;
        columns.push_back(
            {x0, std::min<qsizetype>(m_width - x0, side), reinterpret_cast<const unsigned char*>(it.value().data())});
    }
    // A height of 600 gives stripes of 256, 256 and 88 rows.
    const int n = std::min(m_height - m_rows, side);
    const bool last = m_rows + n == m_height;
    const qsizetype per = pieceRows(m_width);
    std::vector<Piece> pieces;
    // The list is complete before workers start, since they hold references into it. At a width of
    // 1,000 the pieces have 65, 65, 65 and 61 rows.
    for (qsizetype first = 0; first < n; first += per)
        pieces.push_back({first, std::min<qsizetype>(n - first, per)});
    const qsizetype count = qsizetype(pieces.size());

    // Workers take pieces in order, at most `window` ahead of the one being written, so the
    // compressed pieces held stay few; this thread writes them as they come.
    const qsizetype workers = std::min<qsizetype>(count, m_pool->maxThreadCount());
    const qsizetype window = workers;
    std::mutex lock;
    std::condition_variable changed;
    qsizetype next = 0;
    qsizetype written = 0;
    // Counts the workers before they start, so the wait at the end also covers those still queued
    // in the pool.
    qsizetype running = workers;
    bool abort = false;
    std::exception_ptr startFailure;
    const auto work = [&] {
        Stream* stream = nullptr;
        try {
            stream = acquire();
        } catch (...) {
            const std::lock_guard held(lock);
            if (!startFailure)
                startFailure = std::current_exception();
            abort = true;
        }
        for (;;) {
            std::unique_lock held(lock);
            // With a window of 4 and nothing written, pieces 0 to 3 may be taken and piece 4 waits
            // until piece 0 is out.
            changed.wait(held, [&] { return abort || next >= count || next < written + window; });
            if (abort || next >= count || !stream)
                break;
            Piece& piece = pieces[size_t(next++)];
            held.unlock();
            if (stop.stop_requested()) {
                piece.cancelled = true;
            } else {
                try {
                    compressPiece(*stream, columns, piece, last && &piece == &pieces.back());
                } catch (...) {
                    // Kept for the writing thread to rethrow, as an exception must not leave a
                    // pool thread.
                    piece.failure = std::current_exception();
                }
            }
            held.lock();
            piece.done = true;
            changed.notify_all();
        }
        // Returned before the worker is counted out, because stripe() may end as soon as `running`
        // is 0.
        if (stream)
            release(stream);
        const std::lock_guard held(lock);
        --running;
        // Notified with the lock held, so the waiting thread cannot go on and destroy the
        // condition variable during the call.
        changed.notify_all();
    };
    // Whatever ends the stripe, no worker outlives it.
    const std::shared_ptr<void> join(nullptr, [&](void*) {
        // Runs on return and on an exception alike, since shared_ptr calls its deleter for a null
        // pointer too. Being declared after the shared locals, `join` is destroyed before them.
        std::unique_lock held(lock);
        abort = true;
        changed.notify_all();
        changed.wait(held, [&] { return running == 0; });
    });
    for (qsizetype i = 0; i < workers; ++i)
        m_pool->start(work);

    for (qsizetype i = 0; i < count; ++i) {
        Piece& piece = pieces[size_t(i)];
        {
            std::unique_lock held(lock);
            // A piece already done is still written when another worker failed to get a stream;
            // the failure is thrown at the first piece that is not done.
            changed.wait(held, [&] { return piece.done || startFailure; });
            if (!piece.done)
                std::rethrow_exception(startFailure);
        }
        if (piece.cancelled || stop.stop_requested())
            throw RasterCancelled();
        if (piece.failure)
            std::rethrow_exception(piece.failure);
        // Written once, ahead of the image's first piece. As one number the header is 30,814 = 31
        // × 994, the multiple of 31 that zlib demands.
        if (m_rows == 0 && i == 0) {
            // The zlib header: deflate with a 32 KiB window at a fast level.
            static const unsigned char header[2] = {0x78, 0x5E};
            put(QByteArrayView(header, 2));
        }
        for (const QByteArray& block : piece.blocks)
            put(block);
        // Joins the piece's checksum to that of everything before it without reading the bytes
        // again, which holds only in image order.
        m_adler = adler32_combine(m_adler, piece.adler, z_off_t(piece.length));
        if (last && i == count - 1) {
            unsigned char checksum[4];
            putBig(checksum, quint32(m_adler));
            put(QByteArrayView(checksum, 4));
        }
        // Ends the piece's last IDAT, so nothing is pending when the stripe returns or IEND is
        // written.
        flushPending();
        // Frees the compressed bytes before `written` moves on and lets a worker start another
        // piece.
        piece.blocks = {};
        const std::lock_guard held(lock);
        written = i + 1;
        changed.notify_all();
    }

    // What the next stripe's first piece starts from.
    const qsizetype scanlineBytes = 4 * qsizetype(m_width) + 1;
    const qsizetype kept = std::min<qsizetype>(n, (windowBytes + scanlineBytes - 1) / scanlineBytes);
    // Narrow images build the window over several stripes: at a width of 10 a stripe is 10,496
    // bytes, so the history grows to 20,992, then 31,488, and the fourth stripe's 41,984 is cut to
    // the latest 32,768.
    std::vector<unsigned char> history = kept * scanlineBytes < windowBytes ? m_history : std::vector<unsigned char>();
    std::vector<unsigned char> line(static_cast<size_t>(scanlineBytes));
    for (qsizetype row = n - kept; row < n; ++row) {
        scanline(columns, row, line.data());
        history.insert(history.end(), line.cbegin(), line.cend());
    }
    if (qsizetype(history.size()) > windowBytes)
        history.erase(history.begin(), history.end() - windowBytes);
    m_history = std::move(history);

    const int rows = m_rows + n;
    if (rows == m_height) {
        chunk("IEND", {});
        if (m_file && !m_file->commit())
            fileFailure();
    }
    // Set last, so complete() stays false when IEND or the commit fails.
    m_rows = rows;
}

} // namespace brevant
