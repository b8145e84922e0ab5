/*
 * Drives the raster undo history through short scripted sequences and then through longer runs in
 * which painted tiles leave memory and load again. A step is recorded either as a checkpoint,
 * which holds a layer list, or as a tile step, which holds the buffers a stroke moved aside and
 * the keys it created. Undo moves a step from the history to the future and redo moves it back.
 * SourceStore stands in for saved files, so a tile may be present as a buffer, as a source text,
 * or as both. The checks compare buffer identity as well as bytes, since undo and redo must hand
 * buffers over without copying.
 */
#include "RasterFixture.h"

#include <gtest/gtest.h>
#include <functional>
#include <ostream>

using namespace brevant;
using namespace brevant::testing;

namespace {

// An image with one paint layer, as a session starts one.
struct Painting {
    // Must stay declared before the layer ID, whose initializer calls into it.
    RastrelGPU gpu{1024, 1024};
    QString layer = gpu.addLayer(QStringLiteral("Paint"));

    // Looks the layer up on each call, so no reference is kept across a change to the layer list.
    // The layer must still be in that list.
    PixelLayer& paint() { return *gpu.layer(layer); }
};

struct Sequence {
    const char* name;
    std::function<void(Painting&)> run;

    // GoogleTest finds this through argument lookup and prints the name; otherwise it would dump
    // the raw bytes of the struct.
    friend void PrintTo(const Sequence& sequence, std::ostream* out) { *out << sequence.name; }
};

class HistorySequence : public ::testing::TestWithParam<Sequence> { };

// Each sequence gets a fresh painting, so no steps or buffers carry over from one to the next.
TEST_P(HistorySequence, Runs)
{
    Painting painting;
    GetParam().run(painting);
}

const Sequence sequences[] = {
    {"emptyHistoryChangesNothing",
     [](Painting& p) {
         // Lowered first because adding the layer may have raised it; a raised flag afterwards can
         // then come only from undo or redo.
         p.gpu.setNeedsDraw(false);
         p.gpu.undo(false);
         p.gpu.undo(true);
         EXPECT_TRUE(p.gpu.history().isEmpty());
         EXPECT_TRUE(p.gpu.future().isEmpty());
         EXPECT_FALSE(p.gpu.needsDraw());
         EXPECT_EQ(p.gpu.layers().size(), 1);
     }},
    {"undoWhileAStrokeOrAMoveIsOpenChangesNothing",
     [](Painting& p) {
         stroke(p.gpu, {{0, 0}}, 1);
         const TileRef painted = p.paint().tiles.value({0, 0});
         p.gpu.setPainting(true);
         p.gpu.undo(false);
         p.gpu.setPainting(false);
         // An open move blocks undo just as an open stroke does, even though the history holds a
         // step that could be undone.
         p.gpu.setMovement(RastrelGPU::Move{p.layer, nullptr, QPoint(4, 0), QSet<PixelTile>{PixelTile{0, 0}}});
         p.gpu.undo(false);
         EXPECT_EQ(p.paint().tiles.value({0, 0}), painted);
         EXPECT_EQ(p.gpu.history().size(), 1);
         // With both closed, the same call takes the tile away, which shows that the earlier calls
         // were refused and not merely without effect.
         p.gpu.setMovement(std::nullopt);
         p.gpu.undo(false);
         EXPECT_FALSE(p.paint().tiles.contains({0, 0}));
     }},
    {"checkpointWhilePaintingRecordsNothing",
     [](Painting& p) {
         p.gpu.setPainting(true);
         p.gpu.checkpoint();
         EXPECT_TRUE(p.gpu.history().isEmpty());
     }},
    {"checkpointsBeyond128DropTheOldest",
     [](Painting& p) {
         // The active ID serves as a label for each checkpoint. Labels 0 to 128 make 129 steps, so
         // label 0 falls out and 1 becomes the oldest.
         for (int i = 0; i < 129; ++i) {
             p.gpu.setActiveID(QString::number(i));
             p.gpu.checkpoint();
         }
         ASSERT_EQ(p.gpu.history().size(), 128);
         EXPECT_EQ(p.gpu.history().constFirst().active, QStringLiteral("1"));
         EXPECT_EQ(p.gpu.history().constLast().active, QStringLiteral("128"));
     }},
    {"aCheckpointOverTheWeightGoesWithTheNextStroke",
     [](Painting& p) {
         // One buffer held 600 times weighs 600: references count, not buffers.
         const TileRef shared = p.gpu.texture();
         // Fills 4 columns by 150 rows with distinct keys, among them {3, 0} at i = 3, so the
         // stroke below finds an old buffer to move aside.
         for (int i = 0; i < 600; ++i)
             p.paint().tiles.insert({i % 4, i / 4}, shared);
         p.gpu.checkpoint();
         stroke(p.gpu, {{3, 0}}, 1);
         // The checkpoint was kept while it was the only step and went once a newer one arrived.
         // The null layer list shows that the survivor is the tile step.
         ASSERT_EQ(p.gpu.history().size(), 1);
         EXPECT_FALSE(p.gpu.history().constFirst().layers);
         EXPECT_TRUE(p.gpu.history().constFirst().before.contains({3, 0}));
     }},
    {"aHeavyStrokeAloneIsKept",
     [](Painting& p) {
         stroke(p.gpu, {{0, 0}}, 1);
         const TileRef shared = p.gpu.texture();
         // Fills the pending set directly, so that recordTileStep sees a stroke of 600 moved
         // buffers without painting them.
         for (int i = 0; i < 600; ++i)
             p.gpu.before().insert({i, 1}, shared);
         p.gpu.recordTileStep();
         // The lighter, older stroke is trimmed, but trimming stops at the newest step even though
         // that one alone is over the weight.
         ASSERT_EQ(p.gpu.history().size(), 1);
         EXPECT_EQ(p.gpu.history().constFirst().before.size(), 600);
     }},
    {"aStrokeThatTouchedNothingKeepsTheFuture",
     [](Painting& p) {
         stroke(p.gpu, {{0, 0}}, 1);
         p.gpu.undo(false);
         // Both pending sets are empty here, so no step is recorded and the redo branch must
         // survive.
         p.gpu.recordTileStep();
         EXPECT_TRUE(p.gpu.history().isEmpty());
         EXPECT_EQ(p.gpu.future().size(), 1);
         p.gpu.undo(true);
         EXPECT_TRUE(p.paint().tiles.contains({0, 0}));
     }},
    {"aNewStepEmptiesTheFuture",
     [](Painting& p) {
         stroke(p.gpu, {{0, 0}}, 1);
         p.gpu.undo(false);
         stroke(p.gpu, {{1, 0}}, 2);
         EXPECT_TRUE(p.gpu.future().isEmpty());
         // Puts the second stroke on the future, so the checkpoint below has something to clear;
         // both kinds of step must empty it.
         p.gpu.undo(false);
         p.gpu.checkpoint();
         EXPECT_TRUE(p.gpu.future().isEmpty());
     }},
    {"aStepOfADeletedLayerIsDiscardedAndTheNextUndoGoesOn",
     [](Painting& p) {
         stroke(p.gpu, {{0, 0}}, 1);
         const QString other = p.gpu.addLayer(QStringLiteral("Other"));
         stroke(p.gpu, {{1, 0}}, 2);
         // Removes the layer behind the history's back, leaving a tile step whose layer can no
         // longer be found.
         p.gpu.layers().removeIf([&](const PixelLayer& layer) { return layer.id == other; });
         p.gpu.setActiveID(p.layer);
         // The orphaned step leaves the history without entering the future, and this call does
         // not go on to the older step; that takes the next undo.
         p.gpu.undo(false);
         EXPECT_EQ(p.gpu.history().size(), 1);
         EXPECT_TRUE(p.gpu.future().isEmpty());
         EXPECT_TRUE(p.paint().tiles.contains({0, 0}));
         p.gpu.undo(false);
         EXPECT_FALSE(p.paint().tiles.contains({0, 0}));
         EXPECT_EQ(p.gpu.future().size(), 1);
     }},
    {"aSelectionActionRunsOnEveryUndoAndRedo",
     [](Painting& p) {
         QList<bool> calls;
         p.gpu.checkpoint();
         p.gpu.recordSelectionChange([](bool) { ADD_FAILURE() << "a replaced action ran"; });
         // Replaces the action already attached to the newest checkpoint. It then travels with the
         // step, receiving false on undo and true on redo.
         p.gpu.recordSelectionChange([&](bool redo) { calls.append(redo); });
         p.gpu.undo(false);
         p.gpu.undo(true);
         p.gpu.undo(false);
         EXPECT_EQ(calls, (QList<bool>{false, true, false}));
     }},
    {"aSelectionActionAfterAStrokeIsIgnored",
     [](Painting& p) {
         bool ran = false;
         p.gpu.checkpoint();
         stroke(p.gpu, {{0, 0}}, 1);
         // The newest step is now a tile step, so the action attaches neither to it nor to the
         // checkpoint below. The two undos that follow pass over both.
         p.gpu.recordSelectionChange([&](bool) { ran = true; });
         p.gpu.undo(false);
         p.gpu.undo(false);
         p.gpu.undo(true);
         EXPECT_FALSE(ran);
     }},
    {"redoGivesBackTheVerySameBufferWithoutCopying",
     [](Painting& p) {
         stroke(p.gpu, {{2, 1}}, 1);
         const TileRef painted = p.paint().tiles.value({2, 1});
         // Counts buffers ever made, so an equal count at the end proves that neither a tile step
         // nor a checkpoint allocated one on its way back and forth.
         const qint64 made = TileBuffer::madeCount();
         p.gpu.undo(false);
         EXPECT_FALSE(p.paint().tiles.contains({2, 1}));
         EXPECT_TRUE(p.gpu.dirty().contains({2, 1}));
         p.gpu.undo(true);
         EXPECT_EQ(p.paint().tiles.value({2, 1}).get(), painted.get());
         EXPECT_EQ(bytesOf(painted), tilePattern({2, 1}, 1));
         p.gpu.checkpoint();
         p.gpu.undo(false);
         p.gpu.undo(true);
         EXPECT_EQ(TileBuffer::madeCount(), made);
     }},
    {"undoRemovesTheRecordedSource",
     [](Painting& p) {
         SourceStore store;
         const TileRef loaded = p.gpu.texture();
         p.paint().tiles.insert({0, 0}, loaded);
         store.save(p.gpu, p.layer, {0, 0});
         stroke(p.gpu, {{0, 0}}, 1);
         // The stroke dropped the first source, so this one describes the painted pixels. If it
         // stayed after undo, the older buffer would be paired with newer stored pixels and a
         // later load would show the stroke again.
         store.save(p.gpu, p.layer, {0, 0});
         p.gpu.undo(false);
         EXPECT_EQ(p.paint().tiles.value({0, 0}), loaded);
         EXPECT_FALSE(p.paint().sources.contains({0, 0}));
     }},
    {"twoSavedLayerListsSharingABufferCountItOnce",
     [](Painting& p) {
         p.paint().tiles.insert({0, 0}, p.gpu.texture());
         p.gpu.checkpoint();
         p.gpu.checkpoint();
         // Empties only the live layer; both checkpoints still hold the buffer, and the recount
         // must find one distinct buffer, not two references.
         p.paint().tiles.clear();
         p.gpu.recount();
         EXPECT_EQ(p.gpu.residentBytes(), RastrelGPU::tileBytes);
     }},
    {"dropKeepsAPaintedTileAndWaitsForTheStrokeToEnd",
     [](Painting& p) {
         SourceStore store;
         stroke(p.gpu, {{0, 0}, {1, 0}}, 1);
         store.save(p.gpu, p.layer, {1, 0});
         p.gpu.composites().insert({1, 0}, p.gpu.texture());
         p.gpu.dirty().insert({1, 0});
         p.gpu.undo(false);
         p.gpu.undo(true); // the step now holds nothing: only the layer keeps the tiles
         store.save(p.gpu, p.layer, {1, 0});
         p.gpu.recount();
         // Two layer tiles and one composite.
         ASSERT_EQ(p.gpu.residentBytes(), 3 * RastrelGPU::tileBytes);

         // This tile has no source, so its buffer is the only copy of the pixels and must stay.
         p.gpu.drop({0, 0});
         EXPECT_TRUE(p.paint().tiles.contains({0, 0}));
         EXPECT_EQ(p.gpu.residentBytes(), 3 * RastrelGPU::tileBytes);

         p.gpu.setPainting(true);
         p.gpu.drop({1, 0});
         EXPECT_TRUE(p.paint().tiles.contains({1, 0}));
         EXPECT_TRUE(p.gpu.composites().contains({1, 0}));
         p.gpu.setPainting(false);

         // Now the layer buffer and the composite both go, taking the total from three tiles to
         // one without another recount. The source stays, because it is what the tile loads from
         // later.
         p.gpu.drop({1, 0});
         EXPECT_FALSE(p.paint().tiles.contains({1, 0}));
         EXPECT_TRUE(p.paint().sources.contains({1, 0}));
         EXPECT_FALSE(p.gpu.composites().contains({1, 0}));
         EXPECT_FALSE(p.gpu.dirty().contains({1, 0}));
         EXPECT_EQ(p.gpu.residentBytes(), RastrelGPU::tileBytes);
     }},
};

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Steps, HistorySequence, ::testing::ValuesIn(sequences),
                         [](const auto& param) { return std::string(param.param.name); });

// Stroke, save, evict, undo, redo: the painting must load again from its stored copy, byte for
// byte, and a further undo must give back the exact earlier pixels.
TEST(UndoAfterEviction, APaintedTileComesBackFromItsSource)
{
    // The two passes cover both halves of a tile step: a key the stroke created, and a key whose
    // old buffer was moved aside.
    for (const bool loadedBefore : {false, true}) {
        SCOPED_TRACE(loadedBefore ? "over a loaded tile" : "into an empty tile");
        Painting p;
        SourceStore store;
        const PixelTile key{1, 2};
        if (loadedBefore) {
            TileRef old = p.gpu.texture();
            std::memcpy(old->bits(), tilePattern(key, 0).constData(), TileBuffer::byteCount);
            p.paint().tiles.insert(key, old);
            store.save(p.gpu, p.layer, key);
        }
        stroke(p.gpu, {key}, 1);
        // The stroke removed any earlier source, and without a new one the drop below would keep
        // the tile.
        store.save(p.gpu, p.layer, key);
        const QString saved = p.paint().sources.value(key);
        p.gpu.drop(key);
        ASSERT_FALSE(p.paint().tiles.contains(key));

        // The painted buffer is already gone, so the step has to carry the source text over to the
        // redo side instead.
        p.gpu.undo(false);
        EXPECT_FALSE(p.paint().sources.contains(key));
        if (loadedBefore)
            EXPECT_EQ(bytesOf(p.paint().tiles.value(key)), tilePattern(key, 0));
        else
            EXPECT_FALSE(p.paint().tiles.contains(key));

        p.gpu.undo(true);
        EXPECT_EQ(p.paint().sources.value(key), saved);
        EXPECT_FALSE(p.paint().tiles.contains(key));
        // Redo restores only the source, yet the key must be marked dirty, because what it shows
        // has changed.
        EXPECT_TRUE(p.gpu.dirty().contains(key));
        ASSERT_TRUE(store.load(p.gpu, p.layer, key));
        EXPECT_EQ(bytesOf(p.paint().tiles.value(key)), tilePattern(key, 1));

        // Undoing once more after the load checks that the step still has the earlier state to
        // give, not just the first time round.
        p.gpu.undo(false);
        EXPECT_EQ(bytesOf(p.paint().tiles.value(key)), loadedBefore ? tilePattern(key, 0) : QByteArray());
    }
}

TEST(UndoAfterEviction, ALayerListStepBringsTheSourceBack)
{
    Painting p;
    SourceStore store;
    const PixelTile key{0, 3};
    TileRef old = p.gpu.texture();
    std::memcpy(old->bits(), tilePattern(key, 0).constData(), TileBuffer::byteCount);
    p.paint().tiles.insert(key, old);

    // A pixel action: a checkpoint, then a fresh copy of the tile is changed.
    p.gpu.checkpoint();
    TileRef changed = p.gpu.texture();
    std::memcpy(changed->bits(), tilePattern(key, 1).constData(), TileBuffer::byteCount);
    p.paint().tiles.insert(key, changed);
    // Leaves the layer as the only holder of the changed buffer, so after the drop its pixels can
    // come only from the store.
    changed.reset();
    store.save(p.gpu, p.layer, key);
    p.gpu.drop(key);

    // A checkpoint swaps the whole layer list, so the list going to the future must keep the
    // changed tile's source although its buffer is gone.
    p.gpu.undo(false);
    EXPECT_EQ(p.paint().tiles.value(key), old);
    EXPECT_EQ(bytesOf(old), tilePattern(key, 0));
    p.gpu.undo(true);
    EXPECT_FALSE(p.paint().tiles.contains(key));
    ASSERT_TRUE(store.load(p.gpu, p.layer, key));
    EXPECT_EQ(bytesOf(p.paint().tiles.value(key)), tilePattern(key, 1));
}

// Strokes, evictions, loads, undos and redos in a fixed pseudo-random order: after every
// operation each key shows what a plain model of the painting says it shows.
TEST(UndoAfterEviction, AMixedSequenceKeepsEveryPixel)
{
    Painting p;
    SourceStore store;
    const QList<PixelTile> keys{{0, 0}, {1, 0}, {0, 1}};
    // The model: per step index the expected pattern number of each key (-1 transparent).
    QList<QList<int>> states{{-1, -1, -1}};
    // Index of the current state, which also equals the number of steps in the history.
    int at = 0;
    quint32 seed = 12345;
    const auto next = [&](quint32 bound) {
        // Unsigned arithmetic wraps the same way everywhere, so a failing round can be repeated.
        // The high half is used because the low bits of such a generator repeat quickly.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % bound;
    };
    int strokes = 0;
    for (int round = 0; round < 300; ++round) {
        const PixelTile key = keys[int(next(3))];
        switch (next(5)) {
        case 0: {
            // A stroke needs its tiles resident, as the session ensures.
            store.load(p.gpu, p.layer, key);
            // Without the load above, an evicted tile would be recorded as newly created, and undo
            // would clear it instead of restoring its pixels.
            stroke(p.gpu, {key}, ++strokes);
            QList<int> state = states[at];
            state[keys.indexOf(key)] = strokes;
            // Cuts off the undone states, as a new step empties the future. With at = 1 and three
            // states, two are kept, the new one makes three again, and at becomes 2.
            states.resize(at + 1);
            states.append(state);
            ++at;
            break;
        }
        case 1:
            // Saving a key without a buffer would store empty bytes and lose its pixels, so only
            // resident tiles are saved before the drop.
            if (p.paint().tiles.contains(key))
                store.save(p.gpu, p.layer, key);
            p.gpu.drop(key);
            break;
        case 2:
            if (at > 0) {
                p.gpu.undo(false);
                --at;
            }
            break;
        case 3:
            if (at + 1 < states.size() && !p.gpu.future().isEmpty()) {
                p.gpu.undo(true);
                ++at;
            }
            break;
        default: store.load(p.gpu, p.layer, key); break;
        }
        if (p.gpu.history().size() != at)
            break; // a trimmed history ends the comparison; three tiles never trim
        for (int i = 0; i < keys.size(); ++i) {
            // Reads the buffer or the stored copy without loading anything, so checking does not
            // change which tiles are resident.
            const int expected = states[at][i];
            ASSERT_EQ(store.pixels(p.gpu, p.layer, keys[i]),
                      expected < 0 ? QByteArray() : tilePattern(keys[i], expected))
                << "round " << round << " key " << i;
        }
    }
    // Guards against a run that ended early or hardly painted and so would pass without proving
    // much.
    EXPECT_GT(strokes, 20);
}

} // namespace
