// Folding a collaborator's painting into the local one: the tile cases as one table over one
// key, the layer settings that must agree as another, merged tiles beside a word-by-word model,
// and a full budget. Every refusal is checked to leave tiles, sources and history as they were.
#include "core/BrevantError.h"
#include "raster/PixelArchive.h"
#include "raster/RastrelGPU.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>

using namespace brevant;

namespace {

using Pixels = QHash<QString, std::shared_ptr<const TilePixels>>;

// Merges a collaborator's archive into a local compositor and checks either the exact result or
// that a refusal left everything alone. Each case has three sides: the base both started from, the
// remote archive, and the compositor, built from the base and then altered. A tile's source string
// is a plain key here, made from a short picture name, and the pixel map uses the same string to
// find the words. The usual order is to prepare the local state, give it a history, take a
// snapshot, merge, and compare.
QString src(const QString& name) { return QStringLiteral("data:image/png;base64,") + name; }

// The same seed gives the same words on every run, so a picture can be rebuilt for comparison.
// Words are arbitrary 32-bit values and need not form sensible colours, as the merge is checked on
// whole words.
TilePixels picture(quint32 seed)
{
    QRandomGenerator random(seed);
    TilePixels words(static_cast<size_t>(RastrelGPU::tileWords));
    for (std::uint32_t& word : words)
        word = random.generate();
    return words;
}

// Takes the picture by value, so the caller's copy stays as it was. Positions are word indices
// within the tile.
TilePixels with(TilePixels words, std::initializer_list<std::pair<int, std::uint32_t>> changes)
{
    for (const auto& [at, value] : changes)
        words[size_t(at)] = value;
    return words;
}

// Words [from, to) replaced by others.
TilePixels repainted(TilePixels words, int from, int to, quint32 seed)
{
    QRandomGenerator random(seed);
    // Inverting flips the upper 24 bits of each word and the random part touches just the low
    // byte, so every word in the range is sure to differ from before. For example 0x12345678
    // becomes 0xEDCBA9 followed by some low byte.
    for (int i = from; i < to; ++i)
        words[size_t(i)] = ~words[size_t(i)] ^ (random.generate() & 0xFF);
    return words;
}

// Sets id, name and tiles and leaves the other settings at their defaults. The name follows from
// the id, so two archives built with the same id agree on it.
PixelArchive::Layer layer(const QString& id, QList<PixelArchive::Tile> tiles = {})
{
    PixelArchive::Layer stored;
    stored.id = id;
    stored.name = QStringLiteral("Layer ") + id;
    stored.tiles = std::move(tiles);
    return stored;
}

PixelArchive archive(int width, int height, QList<PixelArchive::Layer> layers)
{
    PixelArchive made;
    made.width = width;
    made.height = height;
    made.layers = std::move(layers);
    return made;
}

// Puts a whole tile into a new buffer and swaps it in. Neither the history nor the recorded source
// is touched; callers that need those changed do it themselves. The words must fill a complete
// tile.
void put(RastrelGPU& gpu, PixelLayer& layer, const PixelTile& key, const TilePixels& words)
{
    TileRef buffer = gpu.texture();
    std::memcpy(buffer->bits(), words.data(), size_t(TileBuffer::byteCount));
    layer.tiles.insert(key, buffer);
}

// A finished local stroke that leaves `words` in the tile.
void edit(RastrelGPU& gpu, const QString& layerID, const PixelTile& key, const TilePixels& words)
{
    gpu.setActiveID(layerID);
    gpu.setPainting(true);
    PixelLayer& target = *gpu.layer(layerID);
    // The old tile has to be noted before put() replaces it, or the step would have nothing to go
    // back to. A key that held no tile is noted as created instead.
    if (const TileRef old = target.tiles.value(key))
        gpu.before().insert(key, old);
    else
        gpu.created().insert(key);
    put(gpu, target, key, words);
    // The words no longer match the stored picture, so the reference to it goes. This is what
    // makes a tile count as edited here.
    target.sources.remove(key);
    gpu.setPainting(false);
    gpu.recordTileStep();
}

// Copies the words out, so that tiles are compared by content and not by buffer.
TilePixels wordsOf(const TileRef& buffer)
{
    TilePixels words(static_cast<size_t>(RastrelGPU::tileWords));
    std::memcpy(words.data(), buffer->bits(), size_t(TileBuffer::byteCount));
    return words;
}

// Everything a refused merge must leave alone, buffers by identity.
struct State {
    // Plain addresses hold no reference, so a snapshot keeps no buffer alive. They also expose a
    // buffer that was replaced by another with equal pixels.
    QList<QHash<PixelTile, const TileBuffer*>> tiles;
    QList<QHash<PixelTile, QString>> sources;
    QStringList names;
    qsizetype history = 0;
    qsizetype future = 0;
    qint64 bytes = 0;
    QSet<PixelTile> dirty;
    // Defaulted, so a member added to this struct joins the comparison by itself.
    friend bool operator==(const State&, const State&) = default;
};

State stateOf(RastrelGPU& gpu)
{
    State state;
    for (const PixelLayer& each : gpu.layers()) {
        QHash<PixelTile, const TileBuffer*> tiles;
        for (auto it = each.tiles.cbegin(); it != each.tiles.cend(); ++it)
            tiles.insert(it.key(), it.value().get());
        state.tiles.append(tiles);
        state.sources.append(each.sources);
        state.names.append(each.name);
    }
    state.history = gpu.history().size();
    state.future = gpu.future().size();
    // Takes the counter as it stands, without a recount, so that memory charged by a failed merge
    // shows up as a difference.
    state.bytes = gpu.residentBytes();
    state.dirty = gpu.dirty();
    return state;
}

// Turns the thrown error into a value: nullopt for success, otherwise the message. Exceptions of
// other types pass through and fail the test.
std::optional<QString> merge(RastrelGPU& gpu, const PixelArchive& base, const PixelArchive& remote,
                             const Pixels& pixels)
{
    try {
        gpu.mergeTiles(base, remote, pixels);
    } catch (const BrevantError& error) {
        return error.message();
    }
    return std::nullopt;
}

// Gives the compositor a history to keep or lose: two strokes on tile (0, 0), the second undone.
void giveHistory(RastrelGPU& gpu, const QString& layerID)
{
    // Tile (0, 0) is not the tile the cases merge, so this history exists beside the case without
    // altering its local state.
    edit(gpu, layerID, {0, 0}, picture(900));
    edit(gpu, layerID, {0, 0}, picture(901));
    gpu.undo(false);
    // Checked as not empty and not as one step, since the caller may have recorded an edit before.
    // A failed ASSERT leaves this helper alone; the calling test goes on.
    ASSERT_FALSE(gpu.history().isEmpty());
    ASSERT_EQ(gpu.future().size(), 1);
}

// In a 600 × 300 image with tiles of 256, this tile starts at y = 256 and just 44 of its rows lie
// inside the image. The pictures also change words below that edge, and the merge has to carry
// them as well.
const PixelTile kKey{1, 1};
const QString kLayer = QStringLiteral("L");

// The pictures the tile cases use. The collaborator's and the local changes of "M" lie in
// different words; "R2"/"E2" change word 5 to the same value, "R3"/"E3" to different ones.
QHash<QString, TilePixels> pictures()
{
    const TilePixels b = picture(1);
    const TilePixels r = repainted(b, 0, 300, 2);
    const TilePixels e = repainted(b, 40000, 41000, 3);
    // The expected result is put together by hand: E brings its changes in words 40000 to 40999,
    // and the first 300 words come from R. The ranges do not meet.
    TilePixels m = e;
    std::copy(r.begin(), r.begin() + 300, m.begin());
    // Each side also has a change of its own, word 7 here and word 60000 in E2. M2 therefore needs
    // just word 7 added to E2, because word 5 already agrees.
    const TilePixels r2 = with(b, {{5, 0x11223344u}, {7, 0x01020304u}});
    const TilePixels e2 = with(b, {{5, 0x11223344u}, {60000, 0u}});
    const TilePixels m2 = with(e2, {{7, 0x01020304u}});
    // R3 and E3 differ in the lowest bit of word 5, the smallest possible clash. Z is a tile with
    // every word zero, which stands for a cleared one.
    return {{QStringLiteral("B"), b},
            {QStringLiteral("R"), r},
            {QStringLiteral("E"), e},
            {QStringLiteral("M"), m},
            {QStringLiteral("R2"), r2},
            {QStringLiteral("E2"), e2},
            {QStringLiteral("M2"), m2},
            {QStringLiteral("R3"), with(b, {{5, 0x11223344u}})},
            {QStringLiteral("E3"), with(b, {{5, 0x11223345u}})},
            {QStringLiteral("Z"), TilePixels(size_t(RastrelGPU::tileWords), 0u)}};
}

// What the local layer holds at the key before the merge.
enum class Local { nothing, source, loaded, edited };

// One row of the tile table. The trailing members have defaults, so a row that expects no change
// can stop after the failure, where {} means that the merge succeeds.
struct TileCase {
    const char* name;
    const char* base; // picture name of the base tile, empty for none
    const char* remote; // the same for the remote tile
    Local local;
    const char* localPicture;
    std::optional<QString> failure;
    // After a merge that changed the key: the recorded source and the resident words, each
    // empty for none. A merge that changes nothing leaves the whole state and history.
    bool changes = false;
    const char* source = "";
    const char* resident = "";
    const char* withheld = ""; // a picture left out of the pixel map
    // Leaves the remote picture in the map but one word short, which must be refused just as if it
    // were absent.
    bool shortEntry = false;

    // Makes a failing row print its name; without this the test library would dump the bytes of
    // the struct.
    friend void PrintTo(const TileCase& row, std::ostream* out) { *out << row.name; }
};

class TileMergeCases : public ::testing::TestWithParam<TileCase> { };

TEST_P(TileMergeCases, Merge)
{
    const TileCase& row = GetParam();
    const QString baseName = QString::fromLatin1(row.base);
    const QString remoteName = QString::fromLatin1(row.remote);
    const QString localName = QString::fromLatin1(row.localPicture);
    const QString source = QString::fromLatin1(row.source);
    const QString resident = QString::fromLatin1(row.resident);
    const QHash<QString, TilePixels> all = pictures();
    const auto tiles = [](const QString& name) {
        return name.isEmpty() ? QList<PixelArchive::Tile>{} : QList<PixelArchive::Tile>{{1, 1, src(name)}};
    };
    // Both archives share size, layer and settings, so the tile at the key is the one thing that
    // can differ.
    const PixelArchive base = archive(600, 300, {layer(kLayer, tiles(baseName))});
    const PixelArchive remote = archive(600, 300, {layer(kLayer, tiles(remoteName))});

    RastrelGPU gpu = layersFromArchive(base);
    PixelLayer& local = gpu.layers()[0];
    // Drops the source that came with the base, so the switch builds the local side from nothing.
    // Left like this, the tile counts as cleared here.
    local.sources.remove(kKey);
    switch (row.local) {
    case Local::nothing: break;
    // A loaded tile is resident words plus the source they came from, so this case runs on into
    // the next one to record the source. An edited tile has words and no source.
    case Local::loaded: put(gpu, local, kKey, all.value(localName)); [[fallthrough]];
    case Local::source: local.sources.insert(kKey, src(localName)); break;
    case Local::edited: edit(gpu, kLayer, kKey, all.value(localName)); break;
    }
    giveHistory(gpu, kLayer);
    // Holds its own reference to the neighbouring tile, so the check at the end can tell that the
    // very same buffer is still in place.
    const TileRef untouched = gpu.layers()[0].tiles.value({0, 0});

    Pixels pixels;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        // Rows that withhold nothing have an empty name, which equals no picture's name, so their
        // map is complete.
        if (it.key() == QLatin1String(row.withheld))
            continue;
        TilePixels words = it.value();
        if (row.shortEntry && it.key() == remoteName)
            words.pop_back();
        pixels.insert(src(it.key()), std::make_shared<const TilePixels>(std::move(words)));
    }

    // Taken after all preparation, so whatever differs later was done by the merge.
    const State before = stateOf(gpu);
    const qint64 made = TileBuffer::madeCount();
    const std::optional<QString> failure = merge(gpu, base, remote, pixels);
    ASSERT_EQ(failure, row.failure);
    // A refusal and a merge with nothing to do share one demand: the snapshot is unchanged, down
    // to the undo and redo steps.
    if (failure || !row.changes) {
        EXPECT_EQ(stateOf(gpu), before);
        return;
    }

    const PixelLayer& after = gpu.layers()[0];
    EXPECT_EQ(after.sources.value(kKey), source.isEmpty() ? QString() : src(source));
    // Needed beside the check above, because value() gives an empty string both for a missing key
    // and for one stored with an empty source.
    EXPECT_EQ(after.sources.contains(kKey), !source.isEmpty());
    const TileRef held = after.tiles.value(kKey);
    // A tile is either taken by reference, with a source and no resident words, or merged, with
    // words and no source. In the reference case the count of buffers made must not move either.
    ASSERT_EQ(bool(held), !resident.isEmpty());
    if (held)
        EXPECT_EQ(wordsOf(held), all.value(resident));
    else
        EXPECT_EQ(TileBuffer::madeCount(), made) << "taking a reference touches no pixel";
    // giveHistory() left steps on both sides, so finding both lists empty shows that the merge
    // cleared them.
    EXPECT_TRUE(gpu.history().isEmpty());
    EXPECT_TRUE(gpu.future().isEmpty());
    EXPECT_TRUE(gpu.dirty().contains(kKey));
    EXPECT_EQ(after.tiles.value({0, 0}), untouched);
    // The counter holds exactly the buffers still referenced.
    const qint64 counted = gpu.residentBytes();
    // The counter is read before this call, which corrects it; read afterwards, the comparison
    // could not find a wrong count.
    gpu.recount();
    EXPECT_EQ(gpu.residentBytes(), counted);
    EXPECT_EQ(counted, qint64(after.tiles.size()) * RastrelGPU::tileBytes);
}

// The two refusals are kept apart: this one for changes that cannot be reconciled, the next for
// pixels that are needed but missing or too short.
const QString kOverlap = RastrelGPU::overlapMessage;
const QString kMissing = RastrelGPU::missingTileMessage;

// If the remote tile equals the base, the local one stays. If the local source still equals the
// base, the remote source is taken without looking at pixels, so the last row passes with R
// withheld. If it equals the remote, nothing is left to do. Otherwise the words are compared, with
// an absent tile counting as zeros: clearing a tile clashes with the edit E but agrees with Z.
const TileCase tileCases[] = {
    {"remoteIdenticalToBaseChangesNothing", "B", "B", Local::loaded, "B", {}},
    {"locallyEditedTileTheCollaboratorLeftStays", "B", "B", Local::edited, "E", {}},
    {"tileOnlyTheCollaboratorPaintedTakesTheRemoteSource", "B", "R", Local::loaded, "B", {}, true, "R", ""},
    {"storedOnlyTileTheCollaboratorPaintedTakesTheRemoteSource", "B", "R", Local::source, "B", {}, true, "R", ""},
    {"tileTheCollaboratorDeletedLosesItsSource", "B", "", Local::loaded, "B", {}, true, "", ""},
    {"tileOnlyRemoteAndLocallyAbsentIsTaken", "", "R", Local::nothing, "", {}, true, "R", ""},
    {"localSideAlreadyHoldsTheRemoteTile", "B", "R", Local::source, "R", {}},
    {"disjointPixelsOfBothSidesMerge", "B", "R", Local::edited, "E", {}, true, "", "M"},
    {"samePixelToTheSameValueMerges", "B", "R2", Local::edited, "E2", {}, true, "", "M2"},
    {"samePixelToDifferentValuesRefuses", "B", "R3", Local::edited, "E3", kOverlap},
    {"localSourceDifferingFromBothMergesAgainstItsPixels", "B", "R", Local::source, "E", {}, true, "", "M"},
    {"loadedLocalSourceDifferingFromBothMerges", "B", "R", Local::loaded, "E", {}, true, "", "M"},
    {"collaboratorPaintedATileClearedHereRefuses", "B", "R", Local::nothing, "", kOverlap},
    {"collaboratorClearedATileEditedHereRefuses", "B", "", Local::edited, "E", kOverlap},
    {"bothClearedTheSameTileMerges", "B", "", Local::edited, "Z", {}, true, "", "Z"},
    {"missingRemotePixelsRefuse", "B", "R", Local::edited, "E", kMissing, false, "", "", "R"},
    {"missingBasePixelsRefuse", "B", "R", Local::edited, "E", kMissing, false, "", "", "B"},
    {"missingLocalSourcePixelsRefuse", "B", "R", Local::source, "E", kMissing, false, "", "", "E"},
    {"shortRemotePixelsRefuse", "B", "R", Local::edited, "E", kMissing, false, "", "", "", true},
    {"referencesNeedNoPixels", "B", "R", Local::source, "B", {}, true, "R", "", "R"},
};

// Row names become test names, so they must be unique and consist of characters that are valid in
// an identifier.
INSTANTIATE_TEST_SUITE_P(TileMerge, TileMergeCases, ::testing::ValuesIn(tileCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Two layers: a paint layer stored without the optional keys, and a tone layer with every
// setting. The collaborator painted tile (1, 1) of the paint layer.
struct Sides {
    // The order matters: the constructor builds the compositor from this archive, and members are
    // initialised as they are declared.
    PixelArchive base;
    PixelArchive remote;
    RastrelGPU gpu;
    // Stays empty on purpose of the cases: the local tile still has the base source, so a merge
    // that is accepted takes over a reference and needs no words.
    Pixels pixels;

    // Fills in every optional setting, so that a row can change or remove a single one. Each call
    // returns a new layer, and a change to one side's copy leaves the other side alone.
    static PixelArchive::Layer tone()
    {
        PixelArchive::Layer stored = layer(QStringLiteral("T"));
        stored.role = QStringLiteral("tone");
        stored.opacity = 0.7f;
        stored.blend = QStringLiteral("multiply");
        stored.shadows = 0.1f;
        stored.highlights = 0.9f;
        stored.midpoint = -0.05f;
        stored.film = FilmEffect::grain;
        stored.filmScale = 1.5f;
        stored.filmSeed = 7;
        stored.curves = PixelArchive::StoredCurves{{{0.f, 0.f}, {0.5f, 0.6f}, {1.f, 1.f}}, {}, {}, {}};
        return stored;
    }

    Sides()
        : base(archive(600, 300, {layer(kLayer, {{1, 1, src(QStringLiteral("B"))}}), tone()})),
          remote(archive(600, 300, {layer(kLayer, {{1, 1, src(QStringLiteral("R"))}}), tone()})),
          gpu(layersFromArchive(base))
    {
    }
};

// A row changes a fresh set of sides through its function and states whether the merge must then
// be refused.
struct SettingCase {
    const char* name;
    std::function<void(Sides&)> change;
    bool refused;

    friend void PrintTo(const SettingCase& row, std::ostream* out) { *out << row.name; }
};

class TileMergeSettings : public ::testing::TestWithParam<SettingCase> { };

TEST_P(TileMergeSettings, Merge)
{
    Sides sides;
    // Has to run before the row's change: its strokes end by switching painting off, which would
    // undo the row that leaves a stroke in progress.
    giveHistory(sides.gpu, kLayer);
    GetParam().change(sides);
    // Taken after the change, so the row's own alteration is part of the expected state.
    const State before = stateOf(sides.gpu);
    const std::optional<QString> failure = merge(sides.gpu, sides.base, sides.remote, sides.pixels);
    if (GetParam().refused) {
        EXPECT_EQ(failure, kOverlap);
        EXPECT_EQ(stateOf(sides.gpu), before);
        return;
    }
    ASSERT_EQ(failure, std::nullopt);
    // An accepted merge must also have done its work, with the remote tile's source now recorded
    // locally.
    EXPECT_EQ(sides.gpu.layers()[0].sources.value(kKey), src(QStringLiteral("R")));
    EXPECT_TRUE(sides.gpu.history().isEmpty());
}

PixelLayer& local(Sides& sides, int index) { return sides.gpu.layers()[index]; }

// Starting from sides that agree, nearly every row disturbs one setting on one of the three sides,
// and a disagreement with either of the others is enough to refuse. Numbers are compared exactly:
// an opacity one float step below 0.7 already counts as different, and absent curves are not the
// same as empty ones.
const SettingCase settingCases[] = {
    {"agreeingSidesMerge", [](Sides&) {}, false},
    {"baseWithoutOptionalKeysMatchesLocalDefaults",
     [](Sides& s) {
         // The remote side writes out paint, 0, 1 and 0 where the base stores nothing. The two
         // must count as equal; the checks that follow make sure that the base really has no such
         // values.
         PixelArchive::Layer& stored = s.remote.layers[0];
         stored.role = QStringLiteral("paint");
         stored.shadows = 0.f;
         stored.highlights = 1.f;
         stored.midpoint = 0.f;
         EXPECT_FALSE(s.base.layers[0].role);
         EXPECT_FALSE(s.base.layers[0].shadows);
     },
     false},
    {"localLayerRenamed", [](Sides& s) { local(s, 0).name = QStringLiteral("Renamed"); }, true},
    {"remoteLayerRenamed", [](Sides& s) { s.remote.layers[0].name = QStringLiteral("Renamed"); }, true},
    {"opacityOneStepLower", [](Sides& s) { local(s, 1).opacity = std::nextafter(0.7f, 0.f); }, true},
    {"localLayerAdded", [](Sides& s) { s.gpu.addLayer(QStringLiteral("New")); }, true},
    {"remoteLayerAdded", [](Sides& s) { s.remote.layers.append(layer(QStringLiteral("N"))); }, true},
    {"layersInAnotherOrder", [](Sides& s) { s.gpu.layers().swapItemsAt(0, 1); }, true},
    {"otherLayerID", [](Sides& s) { s.remote.layers[1].id = QStringLiteral("T2"); }, true},
    {"hiddenLocally", [](Sides& s) { local(s, 0).visible = false; }, true},
    {"lockedRemotely", [](Sides& s) { s.remote.layers[0].locked = true; }, true},
    {"otherBlend", [](Sides& s) { s.base.layers[1].blend = QStringLiteral("screen"); }, true},
    {"baseRoleOtherThanPaint", [](Sides& s) { s.base.layers[0].role = QStringLiteral("mask"); }, true},
    {"baseShadowsSetWhereLocalIsZero", [](Sides& s) { s.base.layers[0].shadows = 0.01f; }, true},
    {"otherHighlights", [](Sides& s) { s.remote.layers[1].highlights = 0.95f; }, true},
    {"otherMidpoint", [](Sides& s) { local(s, 1).midpoint = 0.f; }, true},
    {"filmRemovedLocally", [](Sides& s) { local(s, 1).film.reset(); }, true},
    {"otherFilm", [](Sides& s) { s.remote.layers[1].film = FilmEffect::dust; }, true},
    {"filmSeedAbsentRemotely", [](Sides& s) { s.remote.layers[1].filmSeed.reset(); }, true},
    {"otherFilmSeed", [](Sides& s) { local(s, 1).filmSeed = 8; }, true},
    {"filmScaleAbsentInBase", [](Sides& s) { s.base.layers[1].filmScale.reset(); }, true},
    {"curvesAbsentAgainstEmptyChannels", [](Sides& s) { local(s, 0).curves = pixelcurve::empty(); }, true},
    {"curvesDifferInOneNumber", [](Sides& s) { (*s.remote.layers[1].curves)[0][1][1] = 0.61f; }, true},
    {"curvesWithAnotherPoint",
     [](Sides& s) {
         (*s.remote.layers[1].curves)[2] = {{0.f, 0.f}, {1.f, 1.f}};
     },
     true},
    {"curvesPointWithThreeNumbers", [](Sides& s) { (*s.base.layers[1].curves)[0][1].append(0.f); }, true},
    {"remoteWiderImage", [](Sides& s) { s.remote.width = 601; }, true},
    {"baseTallerImage", [](Sides& s) { s.base.height = 301; }, true},
    {"moveInProgress",
     [](Sides& s) {
         // Tiles and settings still agree in this row, so the pending move is the sole reason for
         // the refusal.
         s.gpu.setMovement(RastrelGPU::Move{kLayer, nullptr, QPoint(3, 0), {kKey}});
     },
     true},
    {"strokeInProgress", [](Sides& s) { s.gpu.setPainting(true); }, true},
};

INSTANTIATE_TEST_SUITE_P(TileMerge, TileMergeSettings, ::testing::ValuesIn(settingCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Every tile of two layers edited here and by the collaborator in scattered words, some of them
// to the same value: each merged tile equals the rule applied word by word, and one clashing
// word anywhere refuses the whole merge.
TEST(TileMerge, MergedTilesFollowTheRuleWordByWord)
{
    // Six columns by three rows on two layers make 36 tiles to merge in one call.
    constexpr int columns = 6;
    constexpr int rows = 3;
    QList<PixelArchive::Layer> baseLayers;
    QList<PixelArchive::Layer> remoteLayers;
    QHash<QString, TilePixels> all;
    QHash<QString, TilePixels> locals;
    // A fixed seed, so a failure can be repeated with the same words.
    QRandomGenerator random(77);
    for (const QString& id : {QStringLiteral("A"), QStringLiteral("B")}) {
        PixelArchive::Layer b = layer(id);
        PixelArchive::Layer r = layer(id);
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < columns; ++x) {
                const QString name = QStringLiteral("%1-%2-%3").arg(id).arg(x).arg(y);
                TilePixels base = picture(random.generate());
                TilePixels remote = base;
                TilePixels edited = base;
                for (int n = 0; n < 5000; ++n) {
                    const size_t at = random.bounded(quint32(RastrelGPU::tileWords));
                    if (remote[at] != base[at] || edited[at] != base[at])
                        continue; // each word changed at most once, so that none clashes
                    // Three kinds of change in about equal shares: by the collaborator alone, by
                    // the local side alone, or by both to one value. The last kind draws once and
                    // assigns the result twice, which is what makes the sides agree.
                    switch (random.bounded(3)) {
                    case 0: remote[at] = random.generate(); break;
                    case 1: edited[at] = random.generate(); break;
                    default: remote[at] = edited[at] = random.generate(); break;
                    }
                }
                // Keyed by source string, so this table can be turned into the pixel map directly.
                // The local words are keyed by the bare name, because edited tiles have no source.
                all.insert(src(name + QStringLiteral("b")), base);
                all.insert(src(name + QStringLiteral("r")), remote);
                locals.insert(name, edited);
                b.tiles.append({x, y, src(name + QStringLiteral("b"))});
                r.tiles.append({x, y, src(name + QStringLiteral("r"))});
            }
        }
        baseLayers.append(b);
        remoteLayers.append(r);
    }
    // The image is 1536 × 758, so the bottom row of tiles reaches 10 lines past its edge. Words in
    // those lines are expected to merge like the rest.
    const PixelArchive base = archive(columns * 256, rows * 256 - 10, baseLayers);
    const PixelArchive remote = archive(columns * 256, rows * 256 - 10, remoteLayers);
    Pixels pixels;
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        pixels.insert(it.key(), std::make_shared<const TilePixels>(it.value()));

    // Builds a new compositor on each call and reads the local words by reference, so the second
    // call below picks up the clashing word. The sources are removed to force a comparison by
    // words.
    const auto painted = [&] {
        RastrelGPU gpu = layersFromArchive(base);
        for (PixelLayer& each : gpu.layers()) {
            for (int y = 0; y < rows; ++y) {
                for (int x = 0; x < columns; ++x) {
                    put(gpu, each, {x, y}, locals.value(QStringLiteral("%1-%2-%3").arg(each.id).arg(x).arg(y)));
                    each.sources.remove({x, y});
                }
            }
        }
        return gpu;
    };

    RastrelGPU gpu = painted();
    ASSERT_EQ(merge(gpu, base, remote, pixels), std::nullopt);
    for (const PixelLayer& each : gpu.layers()) {
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < columns; ++x) {
                const QString name = QStringLiteral("%1-%2-%3").arg(each.id).arg(x).arg(y);
                const TilePixels& b = all[src(name + QStringLiteral("b"))];
                const TilePixels& r = all[src(name + QStringLiteral("r"))];
                const TilePixels& l = locals[name];
                TilePixels expected(b.size());
                // Where the collaborator left the base word, the local one stands; elsewhere the
                // remote one does. With base 1, remote 1 and local 5 the result is 5; with remote
                // 7 and local 1 it is 7; with both at 9 it is 9.
                for (size_t i = 0; i < b.size(); ++i)
                    expected[i] = b[i] == r[i] ? l[i] : r[i];
                ASSERT_TRUE(each.tiles.value({x, y})) << name.toStdString();
                EXPECT_EQ(wordsOf(each.tiles.value({x, y})), expected) << name.toStdString();
                // A merged tile matches neither stored picture, so it must not name one as its
                // source.
                EXPECT_FALSE(each.sources.contains({x, y}));
            }
        }
    }

    // One word of the last tile of the top layer changed both ways, in its alpha byte only.
    const QString last = QStringLiteral("B-%1-%2").arg(columns - 1).arg(rows - 1);
    TilePixels& clashing = locals[last];
    const TilePixels& b = all[src(last + QStringLiteral("b"))];
    const TilePixels& r = all[src(last + QStringLiteral("r"))];
    // Looks for a word that both sides changed to the same value. About a third of the 5000 draws
    // made such words in this tile, so the search ends inside it.
    size_t at = 0;
    while (b[at] == r[at] || clashing[at] != r[at])
        ++at;
    // A single flipped bit sets the local word apart from the remote one. A comparison that left
    // out the top byte would miss it.
    clashing[at] = r[at] ^ 0x01000000u;
    RastrelGPU refusing = painted();
    // The other 35 tiles could still merge. Equal snapshots show that none of them was kept when
    // one was refused.
    const State before = stateOf(refusing);
    EXPECT_EQ(merge(refusing, base, remote, pixels), kOverlap);
    EXPECT_EQ(stateOf(refusing), before);
}

// With the budget spent, a tile that needs merging fails with the allocator's sentence, and
// nothing changes, the memory counter included.
TEST(TileMerge, FullBudgetFailsWithTheAllocatorsSentence)
{
    const QHash<QString, TilePixels> all = pictures();
    const PixelArchive base = archive(600, 300, {layer(kLayer, {{1, 1, src(QStringLiteral("B"))}})});
    const PixelArchive remote = archive(600, 300, {layer(kLayer, {{1, 1, src(QStringLiteral("R"))}})});
    RastrelGPU gpu = layersFromArchive(base);
    // The edit leaves the tile without a source, so taking the remote reference is not possible
    // and the merge needs a buffer for the result.
    edit(gpu, kLayer, kKey, all.value(QStringLiteral("E")));
    // Every picture is supplied, and E merges cleanly with R in the table above, so the budget is
    // the one thing left that can fail.
    Pixels pixels;
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        pixels.insert(src(it.key()), std::make_shared<const TilePixels>(it.value()));
    // Allocations that are let go at once still count until the next recount.
    while (gpu.residentBytes() <= RastrelGPU::budgetLimit)
        (void)gpu.texture();
    // Holds the inflated counter. Even a recount during the failed merge would lower it and break
    // the comparison.
    const State before = stateOf(gpu);
    EXPECT_EQ(merge(gpu, base, remote, pixels), RastrelGPU::budgetMessage);
    EXPECT_EQ(stateOf(gpu), before);
}

} // namespace
