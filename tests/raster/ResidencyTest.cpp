// Tile residency of the raster session: which tiles the view loads and from what, what eviction
// stores and releases, the bookkeeping after a change, a stroke that outlives a view change,
// and the preview rebuilt tile by tile with and without its kept pieces.
#include "core/BrevantError.h"
#include "raster/PixelAssets.h"
#include "raster/SessionFixtures.h"

#include <QCoreApplication>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QCoro/QCoroTask>

using namespace brevant;
using namespace brevant::test;
using namespace Qt::StringLiterals;

namespace {

// Checks how a session moves tiles between two places in a layer: `tiles`, the pixels held
// resident, and `sources`, the stored copies keyed the same way. The tests fill sources, open a
// session over that painting, and load through ensure() or through prepareView(), which queues its
// work, so they call drain() before looking at results. Eviction runs the other way, encoding a
// tile into sources before dropping it from tiles. Preview tests compare the picture a session
// builds from its kept pieces with one built from nothing.
constexpr int T = TileBuffer::side;

// Sums over the layers, so one key resident in two layers counts twice, which is the tile-layer
// pair that the view limit is measured in.
int residentCount(const RastrelGPU& gpu)
{
    int count = 0;
    for (const PixelLayer& layer : gpu.layers())
        count += int(layer.tiles.size());
    return count;
}

// A compositor whose layers store one tile picture at every key of columns × rows.
RastrelGPU storedImage(int columns, int rows, int layers)
{
    // The size is a whole number of tiles, so no key is cut by the image edge. Only sources are
    // filled and nothing is resident, so a tile found later in `tiles` was loaded or painted by
    // the test.
    RastrelGPU gpu(columns * T, rows * T);
    const QString source = tileSource(tilePicture(1));
    for (int l = 0; l < layers; ++l) {
        gpu.addLayer(QStringLiteral("Layer %1").arg(l + 1));
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                gpu.layers().last().sources.insert({x, y}, source);
    }
    return gpu;
}

void paintTile(RastrelGPU& gpu, int layer, const PixelTile& key, const QImage& pixels)
{
    // The import position is in image pixels, so the key is scaled by the tile side: key (2, 0)
    // lands at x = 2 * T and covers exactly that tile.
    gpu.importImage(pixels, layer, key.x * T, key.y * T);
}

// The sentence the task fails with, empty when it succeeds. waitFor() itself would never return
// from a task that throws.
template <typename Result> QString failureOf(QCoro::Task<Result> task)
{
    // The task is a parameter and not a capture, so it is moved into the coroutine's own frame and
    // lives there until the await is over. Its result is dropped; only a BrevantError becomes
    // text.
    const auto catching = [](QCoro::Task<Result> inner) -> QCoro::Task<QString> {
        try {
            co_await inner;
        } catch (const BrevantError& error) {
            co_return error.message();
        }
        co_return QString();
    };
    return QCoro::waitFor(catching(std::move(task)));
}

} // namespace

// The limit is on keys in view times layers, with zero layers counted as one: 1 * 16 * 16 = 256 is
// still prepared, while 2 * 16 * 9 = 288 and 1 * 17 * 16 = 272 are not. A view over the limit
// loads nothing at all, not a part of it, and leaves no message.
TEST(Residency, TheViewIsPreparedUpTo256TileLayerPairs)
{
    struct Case {
        const char* name;
        int layers;
        int columns, rows;
        bool prepared;
    };
    const Case cases[] = {
        {"16 × 16 tiles of one layer", 1, 16, 16, true},
        {"2 layers over 16 × 9 tiles", 2, 16, 9, false},
        {"no layers over 16 × 16 counts as one", 0, 16, 16, true},
        {"no layers over 17 × 16", 0, 17, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(documentFile(sessionTable()));
        const auto session = openSession(model, storedImage(c.columns, c.rows, c.layers));
        RastrelGPU& gpu = session->gpu();
        gpu.setViewport(QRectF(0, 0, c.columns * T, c.rows * T));
        // Cleared first, so that a true value afterwards can only come from the preparation. This
        // is the one sign of it in the case without layers, where the resident count is 0 either
        // way.
        gpu.setNeedsDraw(false);
        session->prepareView();
        ASSERT_TRUE(drain(*session));
        EXPECT_EQ(gpu.needsDraw(), c.prepared);
        EXPECT_EQ(residentCount(gpu), c.prepared ? c.layers * c.columns * c.rows : 0);
        EXPECT_EQ(session->message(), QString());
    }
}

// A hidden layer is skipped by ensure() unless it is the active one or includeHidden is set. The
// second layer stays visible and must load in each case, which shows that the request itself
// worked.
TEST(Residency, HiddenLayersLoadOnlyWhenActiveOrAskedFor)
{
    struct Case {
        const char* name;
        bool hiddenActive;
        bool includeHidden;
        bool loaded;
    };
    const Case cases[] = {
        {"hidden", false, false, false},
        {"hidden and active", true, false, true},
        {"asked for", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(documentFile(sessionTable()));
        const auto session = openSession(model, storedImage(2, 1, 2));
        RastrelGPU& gpu = session->gpu();
        gpu.layers()[0].visible = false;
        gpu.setActiveID(gpu.layers()[c.hiddenActive ? 0 : 1].id);
        QCoro::waitFor(session->ensure({PixelTile{1, 0}}, c.includeHidden));
        EXPECT_EQ(gpu.layers()[0].tiles.contains({1, 0}), c.loaded);
        EXPECT_TRUE(gpu.layers()[1].tiles.contains({1, 0}));
        // Key (0, 0) has a stored copy too, but ensure() loads just the keys it is given.
        EXPECT_FALSE(gpu.layers()[1].tiles.contains({0, 0}));
    }
}

// The bad source sits in the second layer of a single key, so the load reaches it after a good
// tile. The same failure is then seen from both sides: ensure() throws it to the caller, while
// prepareView() has no caller waiting and leaves it in message().
TEST(Residency, AStoredTileThatIsNoTileFailsWithItsSentence)
{
    struct Case {
        const char* name;
        QString source;
        QString message;
    };
    const Case cases[] = {
        {"255 × 256", tileSource(tilePicture(2, 255, 256)), TilePng::dimensionsMessage},
        {"no image", pngSource("not an image at all"), TilePng::unreadableMessage},
        {"no source form", u"file:///etc/passwd"_s, u"Unsupported image asset."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(documentFile(sessionTable()));
        const auto session = openSession(model, storedImage(1, 1, 2));
        RastrelGPU& gpu = session->gpu();
        gpu.layers()[1].sources.insert({0, 0}, c.source);
        EXPECT_EQ(failureOf(session->ensure({PixelTile{0, 0}}, false)), c.message);
        // The tile before it stays loaded; the bad one is not.
        EXPECT_TRUE(gpu.layers()[0].tiles.contains({0, 0}));
        EXPECT_FALSE(gpu.layers()[1].tiles.contains({0, 0}));

        // Through the view, the failure becomes the message.
        gpu.layers()[0].tiles.clear();
        gpu.setViewport(QRectF(0, 0, T, T));
        session->prepareView();
        ASSERT_TRUE(drain(*session));
        EXPECT_EQ(session->message(), c.message);
    }
}

// Three tiles cover the three outcomes of eviction: in view and kept, out of view with no stored
// copy and so encoded first, and out of view with a copy already there and so simply dropped.
TEST(Residency, EvictionStoresPaintedTilesAndTheViewLoadsThemBack)
{
    EditorModel model(documentFile(sessionTable()));
    const auto session = openSession(model, storedImage(3, 1, 1));
    RastrelGPU& gpu = session->gpu();
    const QImage painted = tilePicture(9);
    // (0, 0) in view and painted; (2, 0) painted out of view; (1, 0) loaded from its copy.
    QCoro::waitFor(session->ensure({PixelTile{1, 0}}, false));
    // Without these entries the two painted tiles have no stored copy, so a source found for (2,
    // 0) after evict() must have been written by it.
    gpu.layers()[0].sources.remove({0, 0});
    gpu.layers()[0].sources.remove({2, 0});
    paintTile(gpu, 0, {0, 0}, painted);
    paintTile(gpu, 0, {2, 0}, painted);
    const QString loadedSource = gpu.layers()[0].sources.value({1, 0});
    // A view of 200 × 200 pixels lies wholly inside tile (0, 0), which makes it the only key in
    // view.
    gpu.setViewport(QRectF(0, 0, 200, 200));
    QCoro::waitFor(session->evict());
    const PixelLayer& layer = gpu.layers()[0];
    EXPECT_TRUE(layer.tiles.contains({0, 0}));
    EXPECT_FALSE(layer.sources.contains({0, 0}));
    EXPECT_FALSE(layer.tiles.contains({2, 0}));
    EXPECT_EQ(layer.sources.value({2, 0}), tileSource(painted));
    // Dropped without storing it again.
    EXPECT_FALSE(layer.tiles.contains({1, 0}));
    EXPECT_EQ(layer.sources.value({1, 0}), loadedSource);

    // Moving the view to the third tile swaps the roles: one preparation has to load (2, 0) from
    // the copy written above and also evict (0, 0), whose pixels exist nowhere else until they are
    // encoded.
    gpu.setViewport(QRectF(2 * T, 0, 100, 100));
    session->prepareView();
    ASSERT_TRUE(drain(*session));
    EXPECT_EQ(session->message(), QString());
    ASSERT_TRUE(gpu.layers()[0].tiles.contains({2, 0}));
    EXPECT_TRUE(sameBytes(*gpu.layers()[0].tiles.value({2, 0}), painted));
    // And (0, 0), now out of view, was stored and released in its turn.
    EXPECT_FALSE(gpu.layers()[0].tiles.contains({0, 0}));
    EXPECT_EQ(gpu.layers()[0].sources.value({0, 0}), tileSource(painted));
}

// A painted tile without a source is the sole copy of its pixels, so eviction may release it only
// once encoding has succeeded. An empty byte array from the encoder means failure, and the tile
// then stays resident with no source entry, so a later eviction can try again.
TEST(Residency, ATileThatCannotBeEncodedStaysResidentWithoutASource)
{
    EditorModel model(documentFile(sessionTable()));
    const auto session = openSession(model, storedImage(2, 1, 1));
    RastrelGPU& gpu = session->gpu();
    gpu.layers()[0].sources.clear();
    paintTile(gpu, 0, {0, 0}, tilePicture(4));
    paintTile(gpu, 0, {1, 0}, tilePicture(5));
    int asked = 0;
    session->setTileEncoder([&asked](const TileBuffer& tile) {
        ++asked;
        // The second tile's read-back fails.
        return tile.bits()[0] == uchar(5 * 31) ? QByteArray() : TilePng::encode(tile);
    });
    gpu.setViewport(QRectF(0, 5000, 10, 10)); // outside the image: nothing is kept
    QCoro::waitFor(session->evict());
    // Both tiles were offered to the encoder, so one failure does not end the pass for the other.
    EXPECT_EQ(asked, 2);
    const PixelLayer& layer = gpu.layers()[0];
    EXPECT_FALSE(layer.tiles.contains({0, 0}));
    EXPECT_TRUE(layer.sources.contains({0, 0}));
    EXPECT_TRUE(layer.tiles.contains({1, 0}));
    EXPECT_FALSE(layer.sources.contains({1, 0}));
}

// changed() raises the revision and the image generation in each state, but it queues a view
// preparation only while the session is neither saving nor already saved.
TEST(Residency, AChangeRaisesTheRevisionAndPreparesOnlyAnOpenView)
{
    struct Case {
        const char* name;
        bool saving;
        bool saved;
        bool prepared;
    };
    const Case cases[] = {
        {"open", false, false, true},
        {"saving", true, false, false},
        {"ended by a save", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(documentFile(sessionTable()));
        const auto session = openSession(model, storedImage(1, 1, 1));
        session->gpu().setViewport(QRectF(0, 0, T, T));
        session->setSaving(c.saving);
        if (c.saved)
            session->setSavedSource(u"data:image/png;base64,AAAA"_s);
        // Read after the saving state is set up, so that the difference of one belongs to
        // changed() alone.
        const qint64 generation = session->imageGeneration();
        session->changed();
        EXPECT_EQ(session->revision(), 1);
        EXPECT_EQ(session->imageGeneration(), generation + 1);
        // Checked before drain(): a tail present right after the call shows that work was queued.
        // The tile count below then shows that this work did load the view.
        EXPECT_EQ(bool(session->inputTail()), c.prepared);
        ASSERT_TRUE(drain(*session));
        EXPECT_EQ(session->gpu().layers()[0].tiles.size(), c.prepared ? 1 : 0);
    }
}

// changed() sets the dirty mark only for an image document; a layout goes through the same call
// and stays unmarked.
TEST(Residency, OnlyAnImageDocumentMarksItsPaintingDirty)
{
    for (const bool imageDocument : {false, true}) {
        SCOPED_TRACE(imageDocument ? "image document" : "layout");
        EditorModel model(documentFile(sessionTable(imageDocument)));
        const auto session = openSession(model, storedImage(1, 1, 1));
        session->changed();
        EXPECT_EQ(session->imageDirty(), imageDocument);
        // Lets queued work finish before the session and its model are destroyed at the end of the
        // iteration.
        ASSERT_TRUE(drain(*session));
    }
}

// A pan during a stroke queues a view preparation between its dabs: run then, it would store the
// tile half painted and leave the later dabs on a stale copy. It waits for the stroke's end.
TEST(Residency, AViewChangeDuringAStrokeWaitsForItsEnd)
{
    EditorModel model(documentFile(sessionTable()));
    RastrelGPU gpu(4 * T, T);
    gpu.addLayer(u"Paint"_s);
    const auto session = openSession(model, std::move(gpu));
    RastrelGPU& engine = session->gpu();
    engine.setViewport(QRectF(0, 0, T, T));
    // The samples are captured by value because the task runs after this call has returned.
    // samples() answers with the tiles it lacks; once they are loaded it is called again with an
    // empty list, so the same points are not passed in twice.
    const auto dab = [&](QList<BrushSample> samples) {
        session->enqueue([&session, samples]() -> QCoro::Task<void> {
            const QSet<PixelTile> missing = session->stroke().samples(samples);
            if (!missing.isEmpty()) {
                co_await session->ensure(missing, false);
                session->stroke().samples({});
            }
        });
    };
    session->enqueue([&]() -> QCoro::Task<void> {
        session->stroke().begin(BrushSettings::studioInk(), false, false, SmudgeMode::pull, {}, nullptr,
                                PaintSymmetry::none, false);
        co_return;
    });
    dab({BrushSample{QPointF(30, 30)}, BrushSample{QPointF(40, 30)}});
    // The view moves inside the queue, so it changes after the first dab has run and not while the
    // tasks are being lined up. Tile (0, 0), which holds both dabs, is then out of view and would
    // be evicted by the preparation queued next.
    session->enqueue([&]() -> QCoro::Task<void> {
        engine.setViewport(QRectF(3 * T, 0, T, T));
        co_return;
    });
    session->prepareView();
    dab({BrushSample{QPointF(200, 200)}, BrushSample{QPointF(210, 200)}});
    // This runs after the preparation's turn in the queue, with the stroke still open, so a source
    // found here would mean the half-painted tile had been stored.
    session->enqueue([&]() -> QCoro::Task<void> {
        // Nothing was stored while the stroke was open.
        EXPECT_TRUE(engine.layers()[0].sources.isEmpty());
        session->closeStroke(false);
        co_return;
    });
    ASSERT_TRUE(drain(*session));
    // The end ran the preparation: the painted tile is stored and released.
    ASSERT_TRUE(drain(*session));
    EXPECT_EQ(session->message(), QString());
    const PixelLayer& layer = engine.layers()[0];
    ASSERT_TRUE(layer.sources.contains({0, 0}));
    EXPECT_FALSE(layer.tiles.contains({0, 0}));
    // Reopened from what was stored, the tile holds both dabs.
    RastrelGPU reopened(4 * T, T);
    reopened.addLayer(u"Paint"_s);
    // Only the stored copies are handed over, not the resident tiles, so the pixels checked below
    // must have gone through encoding and decoding.
    reopened.layers()[0].sources = layer.sources;
    EditorModel other(documentFile(sessionTable()));
    const auto again = openSession(other, std::move(reopened));
    QCoro::waitFor(again->ensure({PixelTile{0, 0}}, false));
    const TileRef tile = again->gpu().layers()[0].tiles.value({0, 0});
    ASSERT_TRUE(tile);
    // Each point is the middle of one dab's segment: x = 35 lies between 30 and 40, x = 205
    // between 200 and 210. A pixel takes four bytes with alpha last, hence the offset of 3, and
    // alpha above 0 means paint arrived.
    for (const QPoint p : {QPoint(35, 30), QPoint(205, 200)})
        EXPECT_GT(tile->bits()[(p.y() * T + p.x()) * 4 + 3], 0) << p.x() << "," << p.y();
}

// The longer side is limited to 2048 and the other follows: 4096 × 1024 is halved, 100 × 50 is
// left as it is. For 3000 × 1 the height would be about 0.68, yet it must stay 1, since a QImage
// with no rows is null.
TEST(Residency, ThePreviewKeepsToItsSizeAndNeverGrows)
{
    struct Case {
        int width, height;
        QSize preview;
    };
    const Case cases[] = {
        {4096, 1024, {2048, 512}}, {100, 50, {100, 50}}, {3000, 1, {2048, 1}}, {2049, 2049, {2048, 2048}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EditorModel model(documentFile(sessionTable()));
        RastrelGPU gpu(c.width, c.height);
        gpu.addLayer(u"Paint"_s);
        gpu.layers()[0].sources.insert({0, 0}, tileSource(tilePicture(1)));
        const auto session = openSession(model, std::move(gpu));
        const QImage preview = QCoro::waitFor(session->previewImage());
        EXPECT_EQ(preview.size(), c.preview);
        EXPECT_EQ(preview.format(), QImage::Format_RGBA8888_Premultiplied);
        EXPECT_FALSE(session->gpu().flattening());
        EXPECT_TRUE(session->gpu().needsDraw());
        // The tile it loaded is released again.
        EXPECT_TRUE(session->gpu().layers()[0].tiles.isEmpty());
        EXPECT_EQ(session->gpu().preview().size(), c.preview);
    }
}

// Building the preview switches flattening on for its duration, and an exception on the way must
// still switch it off and ask for a redraw. The broken source at (1, 0) lies inside the 600 × 300
// image, so the build does reach it.
TEST(Residency, AFailedPreviewPutsFlatteningBack)
{
    EditorModel model(documentFile(sessionTable()));
    RastrelGPU gpu(600, 300);
    gpu.addLayer(u"Paint"_s);
    gpu.layers()[0].sources.insert({1, 0}, pngSource("broken"));
    const auto session = openSession(model, std::move(gpu));
    session->gpu().setNeedsDraw(false);
    EXPECT_EQ(failureOf(session->previewImage()), TilePng::unreadableMessage);
    EXPECT_FALSE(session->gpu().flattening());
    EXPECT_TRUE(session->gpu().needsDraw());
}

// The kept pieces are made exactly as the full rebuild makes them: after a stroke, an undo and
// a hidden layer, a session that kept them and a fresh one build the same bytes.
TEST(Residency, TheKeptPreviewEqualsTheFullRebuild)
{
    EditorModel model(documentFile(sessionTable()));
    // With tiles of 256 the grid is 12 × 5, its last column and row cut by the edge. The scale is
    // 2048 / 3000, so a tile is about 174.76 preview pixels wide and piece edges fall between
    // pixels, where a difference in rounding would show.
    RastrelGPU gpu(3000, 1100); // a scale that is no simple fraction
    gpu.addLayer(u"Below"_s);
    gpu.addLayer(u"Above"_s);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 12; ++x)
            gpu.layers()[(x + y) % 2].sources.insert({x, y}, tileSource(tilePicture(x * 5 + y)));
    gpu.layers()[1].opacity = 0.5f;
    gpu.layers()[1].blend = u"multiply"_s;
    const auto session = openSession(model, std::move(gpu));
    RastrelGPU& engine = session->gpu();

    const auto full = [&]() {
        EditorModel fresh(documentFile(sessionTable()));
        const auto copy = openSession(fresh, engine);
        return QCoro::waitFor(copy->previewImage());
    };
    // The ASSERT returns from this lambda only, so a size mismatch ends one step and the later
    // steps still run.
    const auto same = [&](const char* step) {
        SCOPED_TRACE(step);
        const QImage kept = QCoro::waitFor(session->previewImage());
        const QImage rebuilt = full();
        ASSERT_EQ(kept.size(), rebuilt.size());
        EXPECT_EQ(kept, rebuilt);
    };
    same("first");
    // Nothing changed: no tile is loaded again.
    const qint64 made = TileBuffer::madeCount();
    QCoro::waitFor(session->previewImage());
    EXPECT_EQ(TileBuffer::madeCount(), made);

    session->enqueue([&]() -> QCoro::Task<void> {
        // The tiles under the stroke are loaded up front, hidden layers included, so the result of
        // samples() is not needed here. The path from (100, 100) to (600, 200) lies within the 700
        // × 300 area.
        co_await session->ensure(engine.keys(QRectF(0, 0, 700, 300)), true);
        session->stroke().begin(BrushSettings::studioInk(), false, false, SmudgeMode::pull, {}, nullptr,
                                PaintSymmetry::none, false);
        session->stroke().samples({BrushSample{QPointF(100, 100)}, BrushSample{QPointF(600, 200)}});
        session->closeStroke(false);
    });
    ASSERT_TRUE(drain(*session));
    ASSERT_EQ(session->message(), QString());
    same("after a stroke");
    engine.undo(false);
    same("after an undo");
    // The field is set directly and changed() is not called, so previewImage() has to find out
    // from the layers themselves that its kept pieces no longer fit.
    engine.layers()[0].visible = false;
    same("with a layer hidden");
}

// The tiles without kept pieces are composited a batch at a time: across several batches, with
// kept pieces among them, the picture is the one made by compositing each tile alone in key
// order and drawing its scaled piece.
TEST(Residency, ThePreviewInBatchesEqualsOneTileAtATime)
{
    constexpr int across = 20, down = 10;
    // The last row has only 100 pixels of image in it, so the bottom tiles are partly outside. The
    // picture is 5120 × 2404, which at a scale of 0.4 gives 2048 × 961.6, rounded to 962.
    RastrelGPU gpu(across * T, (down - 1) * T + 100);
    gpu.addLayer(u"Below"_s);
    gpu.addLayer(u"Above"_s);
    for (int y = 0; y < down; ++y) {
        for (int x = 0; x < across; ++x) {
            gpu.layers()[(x + y) % 2].sources.insert({x, y}, tileSource(tilePicture((x * 7 + y) % 16)));
            // Every third column gets a second-layer tile, replacing the one just inserted there
            // when x + y is odd. Where x + y is even both layers hold a tile, so opacity and blend
            // mode have something to act on.
            if (x % 3 == 0)
                gpu.layers()[1].sources.insert({x, y}, tileSource(tilePicture(x + y + 20)));
        }
    }
    gpu.layers()[1].opacity = 0.7f;
    gpu.layers()[1].blend = u"multiply"_s;

    const auto oneAtATime = [](const RastrelGPU& painting, QSize size) {
        EditorModel model(documentFile(sessionTable()));
        const auto session = openSession(model, painting);
        RastrelGPU& engine = session->gpu();
        QCoro::waitFor(session->ensure(engine.allKeys(), false));
        QList<PixelTile> keys(engine.allKeys().cbegin(), engine.allKeys().cend());
        // Neighbouring pieces overlap, so the drawing order affects the result, and a QSet gives
        // no order to rely on. Rows go first, then columns.
        std::sort(keys.begin(), keys.end(),
                  [](PixelTile a, PixelTile b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
        const double side = T * double(RastrelSession::previewSide) / double(std::max(engine.width(), engine.height()));
        QImage image(size, QImage::Format_RGBA8888_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        for (const PixelTile& key : keys) {
            const std::optional<QImage> tile = engine.compositeTile(key);
            if (!tile)
                continue;
            // Edges are rounded outwards so that no gap opens between pieces. Here side is 102.4:
            // key x = 1 spans 102 to 205 and key x = 2 starts at 204, so they share column 204.
            // Pieces of the last row reach below the image and the painter clips them.
            const int left = int(std::floor(key.x * side)), top = int(std::floor(key.y * side));
            const int right = int(std::ceil((key.x + 1) * side)), bottom = int(std::ceil((key.y + 1) * side));
            painter.drawImage(QPoint(left, top), tile->scaled(right - left, bottom - top, Qt::IgnoreAspectRatio,
                                                              Qt::SmoothTransformation));
        }
        return image;
    };

    EditorModel model(documentFile(sessionTable()));
    const auto session = openSession(model, gpu);
    const QImage first = QCoro::waitFor(session->previewImage());
    ASSERT_EQ(first.size(), QSize(2048, 962));
    EXPECT_EQ(first, oneAtATime(gpu, first.size()));
    for (const PixelLayer& layer : session->gpu().layers())
        EXPECT_TRUE(layer.tiles.isEmpty());

    // Every fifth tile changed: its new piece is made among kept ones.
    RastrelGPU& engine = session->gpu();
    // Columns 0, 5, 10 and 15 get new first-layer sources, 40 of the 200 keys, so the pieces to be
    // remade lie scattered among kept ones.
    for (int x = 0; x < across; x += 5)
        for (int y = 0; y < down; ++y)
            engine.layers()[0].sources.insert({x, y}, tileSource(tilePicture(x * y + 3)));
    const QImage second = QCoro::waitFor(session->previewImage());
    EXPECT_EQ(second, oneAtATime(engine, second.size()));
    // Makes sure the new sources are visible in the picture; otherwise the comparison above could
    // pass with stale pieces.
    EXPECT_NE(second, first);
}
