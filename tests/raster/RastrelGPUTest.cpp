/*
 * Checks which image sizes RastrelGPU accepts, how it counts tile memory against a fixed budget,
 * how its layer list behaves under adding, removing, reordering and undo, and which tile keys a
 * rectangle covers. Buffers come from texture(), which raises the resident count at once, while
 * recount() rebuilds that count from the tiles that layers, composites and history still hold.
 * History steps come from checkpoint() or removeLayer(); undo(false) goes back over a step and
 * undo(true) goes forward again. The parameterised tests take their cases from the tables
 * instantiated below them.
 */
#include "RasterFixture.h"

#include "core/BrevantError.h"

#include <QUuid>
#include <gtest/gtest.h>
#include <optional>

using namespace brevant;
using namespace brevant::testing;

namespace {

struct SizeCase {
    int width;
    int height;
    bool accepted;
};

class ImageSize : public ::testing::TestWithParam<SizeCase> { };

TEST_P(ImageSize, IsAcceptedOrRefusedWithTheSizeMessage)
{
    // The constructor reports a bad size by throwing, so the object lives in an optional: it
    // outlasts the try block when construction works and stays empty when it does not.
    const SizeCase& size = GetParam();
    std::optional<QString> failure;
    std::optional<RastrelGPU> gpu;
    try {
        gpu.emplace(size.width, size.height);
    } catch (const BrevantError& error) {
        failure = error.message();
    }
    // A refused size has no object to look at, so the test must return here before gpu is
    // dereferenced.
    if (!size.accepted) {
        EXPECT_EQ(failure, QStringLiteral("Rastrel supports images up to 131,072 pixels per side."));
        return;
    }
    // A fatal check, because the lines below dereference gpu and it is empty if the constructor
    // threw.
    ASSERT_FALSE(failure) << failure->toStdString();
    EXPECT_EQ(gpu->width(), size.width);
    EXPECT_EQ(gpu->height(), size.height);
    EXPECT_EQ(gpu->viewport(), QRectF(0, 0, size.width, size.height));
    EXPECT_TRUE(gpu->needsDraw());
    EXPECT_TRUE(gpu->layers().isEmpty());
    EXPECT_TRUE(gpu->activeID().isEmpty());
    // Even at 131,072 by 131,072 nothing is allocated up front; tiles are counted only once they
    // are made.
    EXPECT_EQ(gpu->residentBytes(), 0);
    EXPECT_EQ(gpu->settings(), BrushSettings::studioInk());
}

// The limit is inclusive and holds for each side alone: 131,072 passes, 131,073 fails in either
// direction. Zero and negative sides are refused with the same message as oversized ones.
INSTANTIATE_TEST_SUITE_P(Sides, ImageSize,
                         ::testing::Values(SizeCase{1, 1, true}, SizeCase{131072, 131072, true},
                                           SizeCase{131072, 1, true}, SizeCase{0, 1, false}, SizeCase{1, 0, false},
                                           SizeCase{131073, 1, false}, SizeCase{1, 131073, false},
                                           SizeCase{-5, 10, false}));

TEST(TileBuffer, IsZeroedAlignedAndViewedWithoutACopy)
{
    TileRef tile = TileBuffer::make();
    ASSERT_TRUE(tile);
    // Every buffer must start on a 64-byte boundary.
    EXPECT_EQ(reinterpret_cast<quintptr>(tile->bits()) % 64, 0u);
    EXPECT_EQ(bytesOf(tile), QByteArray(TileBuffer::byteCount, '\0'));

    QImage view = tile->view();
    EXPECT_EQ(view.format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(view.size(), QSize(256, 256));
    EXPECT_EQ(view.bytesPerLine(), 1024);
    // Writing through the view and reading through bits() proves that both share memory; a copied
    // view would leave the tile's bytes at zero.
    view.setPixelColor(3, 2, QColor(255, 0, 0, 255));
    // Rows are 1,024 bytes and pixels 4 bytes, so pixel (3, 2) starts at byte 2 × 1024 + 3 × 4 =
    // 2060.
    const uchar* pixel = tile->bits() + 2 * 1024 + 3 * 4;
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(pixel[2], 0);
    EXPECT_EQ(pixel[3], 255);

    // The empty tile must read as all zeros too. The cast only removes const so that the helper
    // can take it; nothing is written through it.
    EXPECT_EQ(bytesOf(std::const_pointer_cast<TileBuffer>(TileBuffer::empty())),
              QByteArray(TileBuffer::byteCount, '\0'));
}

TEST(TileBudget, TheLastCountedTileIsAllocatedAndTheNextIsRefused)
{
    // A tile is 256 × 256 × 4 = 262,144 bytes, so the budget of 536,870,912 bytes holds exactly
    // 2,048 tiles. The loop takes 2,047, which leaves room for one.
    RastrelGPU gpu(512, 512);
    // The buffers are let go at once: the counter, not the memory, decides.
    for (int i = 0; i < 2047; ++i)
        gpu.texture();
    EXPECT_EQ(gpu.residentBytes(), 2047 * RastrelGPU::tileBytes);
    EXPECT_TRUE(gpu.texture());
    EXPECT_EQ(gpu.residentBytes(), 536870912);

    // Taken before the refused call, to show below that the budget is checked before a buffer is
    // made and that a refusal leaves the count as it was.
    const qint64 made = TileBuffer::madeCount();
    try {
        gpu.texture();
        FAIL() << "the allocation past the budget succeeded";
    } catch (const BrevantError& error) {
        EXPECT_EQ(
            error.message(),
            QStringLiteral(
                "Rastrel\u2019s image memory budget is full. Try adding the layer again after your changes sync."));
    }
    EXPECT_EQ(TileBuffer::madeCount(), made);
    EXPECT_EQ(gpu.residentBytes(), 536870912);

    // Nothing holds those tiles, so a recount frees the budget.
    gpu.recount();
    EXPECT_EQ(gpu.residentBytes(), 0);
    EXPECT_TRUE(gpu.texture());
}

TEST(TileBudget, CountsEachHeldBufferOnceWhereverItIsHeld)
{
    RastrelGPU gpu(1024, 1024);
    const QString bottom = gpu.addLayer(QStringLiteral("Bottom"));
    const QString top = gpu.addLayer(QStringLiteral("Top"));
    // One buffer goes into both layers at different keys, so counting map entries instead of
    // buffers would give four tiles rather than three.
    TileRef shared = gpu.texture();
    gpu.layer(bottom)->tiles.insert({0, 0}, shared);
    gpu.layer(top)->tiles.insert({1, 0}, shared);
    gpu.layer(top)->tiles.insert({2, 0}, gpu.texture());
    gpu.composites().insert({0, 0}, gpu.texture());
    gpu.recount();
    EXPECT_EQ(gpu.residentBytes(), 3 * RastrelGPU::tileBytes);

    // A buffer only history still holds stays counted until its step goes.
    gpu.checkpoint();
    // The checkpoint just taken still refers to this buffer, so removing it from the layer frees
    // nothing.
    gpu.layer(top)->tiles.remove({2, 0});
    gpu.recount();
    EXPECT_EQ(gpu.residentBytes(), 3 * RastrelGPU::tileBytes);
    // This tile and the one the stroke paints bring the count from three to five. The stroke lands
    // on the top layer, which is active because it was added last.
    gpu.layer(bottom)->tiles.insert({1, 1}, gpu.texture());
    stroke(gpu, {{3, 3}}, 1); // on top: the weight trim keeps the checkpoint (3 tiles)
    EXPECT_EQ(gpu.residentBytes(), 5 * RastrelGPU::tileBytes);
    // Without the composite four buffers remain: the shared one, the one only the checkpoint
    // holds, the one at (1, 1) and the stroke's.
    gpu.composites().clear();
    gpu.drop({0, 0});
    EXPECT_EQ(gpu.residentBytes(), 4 * RastrelGPU::tileBytes);
}

TEST(Layers, ANewLayerHasTheDefaultsAndBecomesActive)
{
    RastrelGPU gpu(300, 200);
    const QString first = gpu.addLayer(QStringLiteral("Paint"));
    // Both layers get the same name on purpose: names may repeat, and only the id tells layers
    // apart.
    const QString second = gpu.addLayer(QStringLiteral("Paint"));
    EXPECT_NE(first, second);
    for (const QString& id : {first, second}) {
        EXPECT_FALSE(QUuid::fromString(id).isNull()) << id.toStdString();
        EXPECT_EQ(id, id.toUpper());
        // An upper-case UUID without braces: 32 digits and 4 hyphens.
        EXPECT_EQ(id.size(), 36);
    }
    EXPECT_EQ(gpu.activeID(), second);
    ASSERT_EQ(gpu.layers().size(), 2);
    // New layers go to the end of the list, which is the top of the stack.
    EXPECT_EQ(gpu.layers()[1].id, second);

    const PixelLayer& layer = gpu.layers()[0];
    EXPECT_EQ(layer.name, QStringLiteral("Paint"));
    EXPECT_EQ(layer.role, QStringLiteral("paint"));
    EXPECT_EQ(layer.blend, QStringLiteral("normal"));
    EXPECT_EQ(layer.opacity, 1.0f);
    EXPECT_TRUE(layer.visible);
    EXPECT_FALSE(layer.locked);
    EXPECT_EQ(layer.shadows, 0.0f);
    EXPECT_EQ(layer.highlights, 1.0f);
    EXPECT_EQ(layer.midpoint, 0.0f);
    EXPECT_FALSE(layer.film || layer.filmScale || layer.filmSeed || layer.curves);
    EXPECT_TRUE(layer.tiles.isEmpty());
    EXPECT_TRUE(layer.sources.isEmpty());
    // Adding a layer records no undo step and marks no tile, since an empty layer changes no
    // pixels.
    EXPECT_TRUE(gpu.history().isEmpty());
    EXPECT_TRUE(gpu.dirty().isEmpty());
}

// One removal: the layers before it, the layer removed, and the list, active layer and history
// expected after it.
struct RemoveCase {
    const char* name;
    int layers;
    int removed; // index of the removed layer, or -1 for an id no layer has
    int active; // index of the active layer before
    int left;
    int activeAfter; // index among the layers left
    // Undo steps expected after the call; 0 means that the removal was refused.
    int steps;
};

class RemoveLayer : public ::testing::TestWithParam<RemoveCase> { };

TEST_P(RemoveLayer, LeavesTheRightLayersActiveAndUndoes)
{
    const RemoveCase& scenario = GetParam();
    RastrelGPU gpu(512, 512);
    QStringList ids;
    for (int i = 0; i < scenario.layers; ++i) {
        ids.append(gpu.addLayer(QStringLiteral("Layer %1").arg(i)));
        // Layer i gets its own buffer at column i, so the tiles show after an undo whether each
        // layer came back with its own content.
        gpu.layer(ids.last())->tiles.insert({i, 0}, gpu.texture());
    }
    gpu.setActiveID(ids[scenario.active]);
    // A copy of the list, which keeps the ids and tile references to compare with after the undo.
    const QList<PixelLayer> before = gpu.layers();
    // Adding layers and setting the active one may have left marks; clearing both lets the checks
    // below see the removal alone.
    gpu.dirty().clear();
    gpu.setNeedsDraw(false);

    gpu.removeLayer(scenario.removed < 0 ? QStringLiteral("0F0F0F0F-0000-0000-0000-000000000000")
                                         : ids[scenario.removed]);
    ASSERT_EQ(gpu.layers().size(), scenario.left);
    EXPECT_EQ(gpu.history().size(), scenario.steps);
    // Skips the two cases that keep every layer: the only layer, which is not removed, and the
    // unknown id.
    if (scenario.removed >= 0 && scenario.left < scenario.layers) {
        EXPECT_FALSE(gpu.layer(ids[scenario.removed]));
    }
    // With three layers, removing the active layer 1 makes the former layer 2 active, now at index
    // 1. Removing layer 0 while layer 2 is active keeps layer 2 active, also at index 1.
    EXPECT_EQ(gpu.activeID(), gpu.layers()[scenario.activeAfter].id);
    EXPECT_EQ(gpu.residentBytes(), scenario.layers * RastrelGPU::tileBytes); // the removed layer lives on in its step
    if (scenario.steps == 0)
        return;
    EXPECT_TRUE(gpu.needsDraw());
    // Each layer left has one tile in a column of its own, so the number of dirty keys equals the
    // number of layers left.
    EXPECT_EQ(gpu.dirty().size(), scenario.left);

    gpu.undo(false);
    ASSERT_EQ(gpu.layers().size(), scenario.layers);
    for (int i = 0; i < scenario.layers; ++i) {
        EXPECT_EQ(gpu.layers()[i].id, before[i].id);
        EXPECT_EQ(gpu.layers()[i].tiles.value({i, 0}), before[i].tiles.value({i, 0}));
    }
    // The step restores the active layer along with the list.
    EXPECT_EQ(gpu.activeID(), ids[scenario.active]);
    gpu.undo(true);
    EXPECT_EQ(gpu.layers().size(), scenario.left);
}

// The last layer cannot be removed and leaves no step, while an id no layer has still records one.
// The case names become part of the test names, so they hold letters only.
INSTANTIATE_TEST_SUITE_P(Cases, RemoveLayer,
                         ::testing::Values(RemoveCase{"onlyLayer", 1, 0, 0, 1, 0, 0},
                                           RemoveCase{"activeTop", 3, 2, 2, 2, 1, 1},
                                           RemoveCase{"activeMiddle", 3, 1, 1, 2, 1, 1},
                                           RemoveCase{"another", 3, 0, 2, 2, 1, 1},
                                           RemoveCase{"unknownId", 2, -1, 0, 2, 0, 1}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Layers, AReorderAfterACheckpointUndoesAndRedoes)
{
    RastrelGPU gpu(256, 256);
    const QString a = gpu.addLayer(QStringLiteral("A"));
    const QString b = gpu.addLayer(QStringLiteral("B"));
    const QString c = gpu.addLayer(QStringLiteral("C"));
    gpu.layer(a)->tiles.insert({0, 0}, gpu.texture());
    // Reads the list anew at each call, so one lambda serves before and after every step.
    const auto order = [&] {
        QStringList ids;
        for (const PixelLayer& layer : gpu.layers())
            ids.append(layer.id);
        return ids;
    };

    // The list is edited directly below, so this snapshot is what undo returns to; the move itself
    // records nothing.
    gpu.checkpoint();
    gpu.layers().move(0, 2);
    EXPECT_EQ(order(), (QStringList{b, c, a}));
    gpu.undo(false);
    EXPECT_EQ(order(), (QStringList{a, b, c}));
    gpu.undo(true);
    EXPECT_EQ(order(), (QStringList{b, c, a}));
    // The tile moved along with layer A to its new place, also through undo and redo.
    EXPECT_EQ(gpu.layers()[2].tiles.size(), 1);
}

struct KeysCase {
    QRectF rect;
    int width;
    int height;
    QSet<PixelTile> keys;
};

class TileKeys : public ::testing::TestWithParam<KeysCase> { };

TEST_P(TileKeys, CoverTheRectangleInsideTheImage)
{
    const KeysCase& scenario = GetParam();
    const RastrelGPU gpu(scenario.width, scenario.height);
    EXPECT_EQ(gpu.keys(scenario.rect), scenario.keys);
}

// Right and bottom edges are inclusive: a rectangle ending at 256 reaches into tile 1, one ending
// at 255.5 does not. Keys are then limited to the image, so the same rectangle in a 256-pixel
// image gives one tile. For (300, 700), 300 / 256 gives column 1 and 700 / 256 gives row 2.
// Rectangles wholly outside, or empty, give no keys.
INSTANTIATE_TEST_SUITE_P(Rectangles, TileKeys,
                         ::testing::Values(KeysCase{{0, 0, 256, 256}, 512, 512, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
                                           KeysCase{{0, 0, 256, 256}, 256, 256, {{0, 0}}},
                                           KeysCase{{10, 10, 246, 20}, 1024, 1024, {{0, 0}, {1, 0}}},
                                           KeysCase{{0, 0, 255.5, 255.5}, 512, 512, {{0, 0}}},
                                           KeysCase{{300, 700, 10, 10}, 1000, 800, {{1, 2}}},
                                           KeysCase{{-50, -50, 60, 60}, 512, 512, {{0, 0}}},
                                           KeysCase{{600, 600, 10, 10}, 512, 512, {}},
                                           KeysCase{{-20, 0, 10, 10}, 512, 512, {}},
                                           KeysCase{{0, 0, 0, 0}, 512, 512, {}}));

TEST(TileKeys, AllKeysJoinResidentTilesAndSourcesOfEveryLayer)
{
    RastrelGPU gpu(2048, 2048);
    const QString a = gpu.addLayer(QStringLiteral("A"));
    const QString b = gpu.addLayer(QStringLiteral("B"));
    gpu.layer(a)->tiles.insert({0, 0}, gpu.texture());
    // Key (0, 0) has both a resident tile and a source but must appear once; (4, 1) has only a
    // source and still counts.
    gpu.layer(a)->sources.insert({0, 0}, QStringLiteral("data:image/png;base64,AA=="));
    gpu.layer(a)->sources.insert({4, 1}, QStringLiteral("data:image/png;base64,AB=="));
    gpu.layer(b)->tiles.insert({2, 3}, gpu.texture());
    EXPECT_EQ(gpu.allKeys(), (QSet<PixelTile>{{0, 0}, {4, 1}, {2, 3}}));
}

} // namespace
