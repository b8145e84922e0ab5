// A collaborator's pixel archive and the decoded words of its tiles, merged into a fixed local
// painting: a 600 × 300 image of a paint layer and a film layer, descended from a fixed base,
// with one tile edited here over a stored one, one stored tile loaded, one stored tile only as a
// source and one tile painted here where the base has none, and an undo history.
// The input is the remote archive's text, then (after a zero byte) records of seven bytes for
// the words of the remote tiles: a selector, a word position (16 bits) and the word (32 bits),
// both little-endian. Each remote tile starts as the base tile of its key (transparent without
// one) and takes the records whose selector picks it; selector 0xFE withholds the tile picked by
// the position, 0xFF cuts it one word short.
// After every input: the merge refuses with one of its two sentences and leaves tiles, sources,
// settings and history exactly as they were; or it succeeds, and then every tile both sides
// changed holds the rule applied word by word, every tile only the collaborator changed has
// the remote source and no buffer, and a merge that changed anything emptied the history. The
// merged layers still save to an archive that validates and reads back.
#include "core/BrevantError.h"
#include "raster/PixelArchive.h"
#include "raster/RastrelGPU.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

using namespace brevant;

namespace {

using Pixels = QHash<QString, std::shared_ptr<const TilePixels>>;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_tile_merge: %s\n", what);
    std::abort();
}

void check(bool condition, const char* what)
{
    if (!condition)
        fail(what);
}

const char kBase[] =
    R"({"version":1,"tileSize":256,"width":600,"height":300,"layers":[)"
    R"({"id":"P","name":"Paint","visible":true,"opacity":1,"blend":"normal","locked":false,"tiles":[)"
    R"({"x":0,"y":0,"src":"data:image/png;base64,b00"},{"x":1,"y":0,"src":"data:image/png;base64,b10"},)"
    R"({"x":2,"y":0,"src":"data:image/png;base64,b20"},{"x":2,"y":1,"src":"data:image/png;base64,b21"}]},)"
    R"({"id":"T","name":"Film","visible":true,"opacity":0.5,"blend":"screen","locked":false,"tiles":[],)"
    R"("role":"tone","film":"grain","filmSeed":3,"filmScale":1.5,"shadows":0.1}]})";

// Premultiplied words: every colour at most its alpha.
TilePixels picture(unsigned seed)
{
    std::mt19937 random(seed);
    TilePixels words(static_cast<size_t>(RastrelGPU::tileWords));
    for (std::uint32_t& word : words) {
        const std::uint32_t alpha = random() % 256;
        word = alpha << 24;
        for (int c = 0; c < 3; ++c)
            word |= (std::uint32_t(random()) % (alpha + 1)) << (8 * c);
    }
    return words;
}

struct Fixture {
    PixelArchive base = PixelArchive::decode(QByteArrayView(kBase, qsizetype(sizeof kBase - 1)));
    QHash<QString, TilePixels> stored;
    TilePixels editedHere;
    TilePixels paintedHere;

    Fixture()
    {
        base.validate();
        unsigned seed = 1;
        for (const PixelArchive::Tile& tile : base.layers[0].tiles)
            stored.insert(tile.src, picture(seed++));
        editedHere = stored.value(QStringLiteral("data:image/png;base64,b00"));
        const TilePixels top = picture(50);
        std::copy(top.begin(), top.begin() + 32 * TileBuffer::side, editedHere.begin());
        paintedHere = TilePixels(size_t(RastrelGPU::tileWords), 0);
        const TilePixels corner = picture(51);
        std::copy(corner.begin(), corner.begin() + 1000, paintedHere.begin());
    }

    void put(RastrelGPU& gpu, const PixelTile& key, const TilePixels& words) const
    {
        gpu.setPainting(true);
        PixelLayer& layer = gpu.layers()[0];
        if (const TileRef old = layer.tiles.value(key))
            gpu.before().insert(key, old);
        else
            gpu.created().insert(key);
        TileRef buffer = gpu.texture();
        std::memcpy(buffer->bits(), words.data(), size_t(TileBuffer::byteCount));
        layer.tiles.insert(key, buffer);
        layer.sources.remove(key);
        gpu.setPainting(false);
        gpu.recordTileStep();
    }

    RastrelGPU local() const
    {
        RastrelGPU gpu = layersFromArchive(base);
        gpu.setActiveID(QStringLiteral("P"));
        put(gpu, {0, 0}, editedHere);
        put(gpu, {1, 1}, paintedHere);
        // Tile (1, 0) loaded from its source; (2, 0) and (2, 1) only recorded.
        TileRef loaded = gpu.texture();
        std::memcpy(loaded->bits(), stored.value(QStringLiteral("data:image/png;base64,b10")).data(),
                    size_t(TileBuffer::byteCount));
        gpu.layers()[0].tiles.insert({1, 0}, loaded);
        return gpu;
    }
};

const Fixture& fixture()
{
    static const Fixture made;
    return made;
}

struct State {
    QList<QHash<PixelTile, const TileBuffer*>> tiles;
    QList<QHash<PixelTile, QString>> sources;
    QList<PixelLayer> settings;
    qsizetype history = 0;
    qsizetype future = 0;
    qint64 bytes = 0;
    QSet<PixelTile> dirty;
};

State stateOf(const RastrelGPU& gpu, QSet<PixelTile> dirty)
{
    State state;
    for (const PixelLayer& each : gpu.layers()) {
        QHash<PixelTile, const TileBuffer*> tiles;
        for (auto it = each.tiles.cbegin(); it != each.tiles.cend(); ++it)
            tiles.insert(it.key(), it.value().get());
        state.tiles.append(tiles);
        state.sources.append(each.sources);
        PixelLayer settings = each;
        settings.tiles.clear();
        settings.sources.clear();
        state.settings.append(settings);
    }
    state.history = gpu.history().size();
    state.future = gpu.future().size();
    state.bytes = gpu.residentBytes();
    state.dirty = std::move(dirty);
    return state;
}

bool sameSettings(const PixelLayer& a, const PixelLayer& b)
{
    return a.id == b.id && a.name == b.name && a.visible == b.visible && a.opacity == b.opacity && a.role == b.role
           && a.shadows == b.shadows && a.highlights == b.highlights && a.midpoint == b.midpoint && a.blend == b.blend
           && a.locked == b.locked && a.film == b.film && a.filmScale == b.filmScale && a.filmSeed == b.filmSeed
           && a.curves == b.curves;
}

bool same(const State& a, const State& b)
{
    if (a.tiles != b.tiles || a.sources != b.sources || a.history != b.history || a.future != b.future
        || a.bytes != b.bytes || a.dirty != b.dirty || a.settings.size() != b.settings.size())
        return false;
    for (qsizetype i = 0; i < a.settings.size(); ++i) {
        if (!sameSettings(a.settings[i], b.settings[i]))
            return false;
    }
    return true;
}

QHash<PixelTile, QString> tilesOf(const PixelArchive::Layer& layer)
{
    QHash<PixelTile, QString> tiles;
    for (const PixelArchive::Tile& tile : layer.tiles)
        tiles.insert(PixelTile{int(tile.x), int(tile.y)}, tile.src);
    return tiles;
}

TilePixels wordsOf(const TileBuffer& buffer)
{
    TilePixels words(static_cast<size_t>(RastrelGPU::tileWords));
    std::memcpy(words.data(), buffer.bits(), size_t(TileBuffer::byteCount));
    return words;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv); // kept: libFuzzer leaves through exit()
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Fixture& fixed = fixture();
    const char* text = reinterpret_cast<const char*>(data);
    const void* zero = std::memchr(data, 0, size);
    const size_t textSize = zero ? size_t(static_cast<const uint8_t*>(zero) - data) : size;

    PixelArchive remote;
    try {
        remote = PixelArchive::decode(QByteArrayView(text, qsizetype(textSize)));
        remote.validate();
    } catch (const BrevantError&) {
        return 0; // the archive readers' own refusals
    }

    // The remote tiles' words: each starts as the base tile of its key, then takes its records.
    QStringList order;
    QHash<QString, TilePixels> words;
    const QHash<PixelTile, QString> baseTiles = fixed.base.layers.isEmpty() ? QHash<PixelTile, QString>()
                                                                            : tilesOf(fixed.base.layers[0]);
    for (const PixelArchive::Layer& layer : remote.layers) {
        for (const PixelArchive::Tile& tile : layer.tiles) {
            if (fixed.stored.contains(tile.src) || words.contains(tile.src) || order.size() >= 16)
                continue;
            const QString under = baseTiles.value(PixelTile{int(tile.x), int(tile.y)});
            words.insert(tile.src, fixed.stored.value(under, TilePixels(size_t(RastrelGPU::tileWords), 0)));
            order.append(tile.src);
        }
    }
    QSet<QString> withheld;
    QSet<QString> cut;
    for (size_t at = textSize + 1; order.size() > 0 && at + 7 <= size; at += 7) {
        const uint8_t selector = data[at];
        const unsigned position = unsigned(data[at + 1]) | unsigned(data[at + 2]) << 8;
        std::uint32_t word = 0;
        std::memcpy(&word, data + at + 3, 4);
        if (selector >= 0xFE) {
            const QString& picked = order[qsizetype(position) % order.size()];
            (selector == 0xFE ? withheld : cut).insert(picked);
            continue;
        }
        words[order[selector % order.size()]][position] = word;
    }
    Pixels pixels;
    for (auto it = fixed.stored.cbegin(); it != fixed.stored.cend(); ++it)
        pixels.insert(it.key(), std::make_shared<const TilePixels>(it.value()));
    for (auto it = words.cbegin(); it != words.cend(); ++it) {
        if (withheld.contains(it.key()))
            continue;
        TilePixels entry = it.value();
        if (cut.contains(it.key()))
            entry.pop_back();
        pixels.insert(it.key(), std::make_shared<const TilePixels>(std::move(entry)));
    }

    RastrelGPU gpu = fixed.local();
    const State before = stateOf(gpu, gpu.dirty());
    const QList<PixelLayer> layersBefore = gpu.layers();
    try {
        gpu.mergeTiles(fixed.base, remote, pixels);
    } catch (const BrevantError& error) {
        check(error.message() == RastrelGPU::overlapMessage || error.message() == RastrelGPU::missingTileMessage,
              "refused with another sentence");
        check(same(stateOf(gpu, gpu.dirty()), before), "a refused merge changed the painting");
        return 0;
    }

    check(gpu.layers().size() == layersBefore.size(), "the layer count changed");
    bool changed = false;
    for (qsizetype index = 0; index < layersBefore.size(); ++index) {
        const PixelLayer& was = layersBefore[index];
        const PixelLayer& now = gpu.layers()[index];
        check(sameSettings(was, now), "a layer setting changed");
        check(remote.layers[index].id == was.id, "merged with another layer list");
        const QHash<PixelTile, QString> b = tilesOf(fixed.base.layers[index]);
        const QHash<PixelTile, QString> r = tilesOf(remote.layers[index]);
        QSet<PixelTile> keys;
        for (const auto* side : {&b, &r, &was.sources, &now.sources}) {
            for (auto it = side->cbegin(); it != side->cend(); ++it)
                keys.insert(it.key());
        }
        for (auto it = was.tiles.cbegin(); it != was.tiles.cend(); ++it)
            keys.insert(it.key());
        for (auto it = now.tiles.cbegin(); it != now.tiles.cend(); ++it)
            keys.insert(it.key());
        for (const PixelTile& key : std::as_const(keys)) {
            const TileRef held = was.tiles.value(key);
            const TileRef after = now.tiles.value(key);
            const bool untouched = b.value(key) == r.value(key) && b.contains(key) == r.contains(key);
            if (after == held && now.sources.value(key) == was.sources.value(key)
                && now.sources.contains(key) == was.sources.contains(key))
                continue;
            changed = true;
            check(!untouched, "a tile the collaborator left changed");
            check(gpu.dirty().contains(key), "a changed tile is not dirty");
            if (!after) {
                check(now.sources.value(key) == r.value(key) && now.sources.contains(key) == r.contains(key),
                      "a taken tile does not hold the remote source");
                continue;
            }
            check(!now.sources.contains(key), "a merged tile kept a source");
            const TilePixels none(size_t(RastrelGPU::tileWords), 0);
            const auto picked = [&](const QHash<PixelTile, QString>& side) {
                if (!side.contains(key))
                    return none;
                const std::shared_ptr<const TilePixels> found = pixels.value(side.value(key));
                check(found && qsizetype(found->size()) == RastrelGPU::tileWords, "merged without the pixels");
                return *found;
            };
            const TilePixels bw = picked(b);
            const TilePixels rw = picked(r);
            const TilePixels lw = held && !was.sources.contains(key) ? wordsOf(*held) : picked(was.sources);
            const TilePixels merged = wordsOf(*after);
            for (size_t i = 0; i < merged.size(); ++i) {
                check(bw[i] != rw[i] || merged[i] == lw[i], "a word the collaborator left changed");
                check(bw[i] == rw[i] || merged[i] == rw[i], "a word the collaborator changed was not taken");
                check(bw[i] == rw[i] || lw[i] == bw[i] || lw[i] == rw[i], "a clashing word was merged");
            }
        }
    }
    if (changed) {
        check(gpu.history().isEmpty() && gpu.future().isEmpty(), "the history outlived a merge");
    } else {
        check(same(stateOf(gpu, gpu.dirty()), before), "a merge without changes changed the painting");
    }

    std::optional<PixelArchive> saved;
    std::optional<QString> failure;
    QCoro::waitFor([&]() -> QCoro::Task<void> {
        try {
            const QCoro::Task<PixelArchive> saving = archiveFromLayers(gpu, std::optional<PixelAssets::Remote>());
            saved = co_await saving;
        } catch (const BrevantError& error) {
            failure = error.message();
        }
    }());
    check(!failure && saved, "the merged layers do not save");
    try {
        saved->validate();
        check(PixelArchive::decode(saved->encode()) == *saved, "the saved archive reads back otherwise");
    } catch (const BrevantError&) {
        fail("the saved archive does not validate");
    }
    return 0;
}
