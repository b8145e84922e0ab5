// Writing the painting into the document: the ordinary save that ends the session and its
// refusals, and the image document's automatic write on a controllable clock, with painting
// going on while a snapshot of the layers is encoded.
#include "core/BrevantError.h"
#include "raster/FakeClock.h"
#include "raster/PixelArchive.h"
#include "raster/SessionFixtures.h"
#include "render/PageRenderer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QPromise>
#include <QTest>
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QCoro/QCoroFuture>

using namespace brevant;
using namespace brevant::test;
using namespace Qt::StringLiterals;

namespace {

// Paints into a session and checks what reaches the image node of the document, and when. Fixture
// ties together a model, a session on its image, a fake clock and a count of local changes; tests
// paint with stroke, trigger a write and wait until the session is quiet before reading the node.
// In a layout document save() is the one way to write, and it closes the session. In an image
// document painting marks the session dirty and schedules a write on the fake clock, which
// advance() moves on, and the session stays open.
constexpr int T = TileBuffer::side;

// A viewer's connection: the document is read-only.
struct ViewerLink : LiveLink {
    // The role is what makes the model refuse the save; the other overrides just complete the
    // interface.
    QString role() const override { return u"viewer"_s; }
    bool hosted() const override { return false; }
    void presence(const QJsonObject&) override { }
    QString peerID() const override { return u"me"_s; }
};

// One paint layer with painted, unstored tiles at `keys`; every tile in view.
RastrelGPU painted(int width, int height, const QList<PixelTile>& keys)
{
    RastrelGPU gpu(width, height);
    gpu.addLayer(u"Paint"_s);
    gpu.setViewport(QRectF(0, 0, width, height));
    // Seeds count up from 1 in the order of `keys`, so the tiles differ from one another and a
    // test can name the picture it expects: the first key holds tilePicture(1).
    int seed = 1;
    for (const PixelTile& key : keys)
        gpu.importTile(0, key, tileOf(tilePicture(seed++)));
    return gpu;
}

BrushSample at(double x, double y, double time = 0)
{
    BrushSample sample;
    sample.point = QPointF(x, y);
    sample.time = time;
    return sample;
}

// Returns a copy, so a node kept in a variable is a snapshot that later changes to the model leave
// alone. A missing node reads as an empty object.
QJsonObject nodeOf(const EditorModel& model) { return model.document().value(u"img"_s).toObject(); }

// The order of members matters: `changes` is initialised from `model`, so the model has to be
// declared before it. The model is also destroyed last, after the session that points to it.
struct Fixture {
    EditorModel model;
    std::shared_ptr<RastrelSession> session;
    FakeClock clock;
    LocalChangeCount changes{model};

    Fixture(const QJsonObject& table, RastrelGPU gpu) : model(documentFile(table))
    {
        session = std::make_shared<RastrelSession>(&model, u"img"_s, nodeOf(model), std::move(gpu));
        // Set before any painting, so that the delay of the first scheduled write already runs on
        // the fake clock.
        session->setSleep(clock.sleep());
        session->setImageOnly(model.isImageDocument());
        BrushSettings brush = session->brush();
        // A narrow brush keeps a stroke close to its line, so tests can choose which tiles it
        // touches.
        brush.size = 8;
        session->setBrush(brush);
        model.setPixelEditor(session);
    }
    ~Fixture()
    {
        // The pending write is cancelled first; otherwise releasing the clock could start a new
        // write while the fixture is being taken down. A write already running is waited for
        // before the clock is released.
        if (session->scheduledSave())
            session->scheduledSave()->cancel();
        settle([this] { return !session->writingImage() && !session->saving(); });
        clock.release();
        // A stroke's idle flush waits on a timer of its own: it runs out here.
        QTest::qWait(50);
    }
    bool quiet() const { return !session->writingImage() && !session->saving(); }
    // The function returned refers to this fixture, so it must not be used after the fixture is
    // gone.
    std::function<bool()> quietly()
    {
        return [this] { return quiet(); };
    }
    // A stroke from `from` to `to`, drawn and ended through the session's input.
    void stroke(QPointF from, QPointF to)
    {
        // The press is at `from`, and the eight samples divide the rest evenly: from (20, 40) to
        // (60, 80) they advance by 5 in x and y, starting at (25, 45) and ending exactly on `to`.
        session->beginStroke(at(from.x(), from.y()), 1);
        QList<BrushSample> samples;
        for (int i = 1; i <= 8; ++i)
            samples.append(at(from.x() + (to.x() - from.x()) * i / 8, from.y() + (to.y() - from.y()) * i / 8, i));
        session->moveStroke(samples);
        session->endStroke(false);
        // Input is worked off asynchronously, so the pixels are not sure to be there until the
        // session is drained.
        EXPECT_TRUE(drain(*session));
    }
    // A stroke painted on the engine at once, as the work chain would paint it, then noted.
    void strokeNow(QPointF from, QPointF to)
    {
        // Goes to the engine directly because stroke() drains the session, which would give a
        // running write time to finish. Here nothing waits, so the painting falls inside the
        // encode.
        PaintStroke& engine = session->stroke();
        engine.begin(session->brush(), false, false, SmudgeMode::pull, QPointF(), nullptr, PaintSymmetry::none, false);
        QList<BrushSample> samples;
        for (int i = 0; i <= 8; ++i)
            samples.append(at(from.x() + (to.x() - from.x()) * i / 8, from.y() + (to.y() - from.y()) * i / 8, i));
        EXPECT_TRUE(engine.samples(samples).isEmpty());
        engine.end(false);
        // The engine was used behind the session's back, so the session has to be told that there
        // is something new to write.
        session->changed();
    }
    // Runs ensureImageSaved to its answer: nullopt when the export may go ahead, otherwise the
    // reason for refusing. A separate flag marks the end, since nullopt is itself a valid answer.
    std::optional<QString> ensure()
    {
        std::optional<QString> failure;
        bool done = false;
        session->ensureImageSaved([&](std::optional<QString> refused) {
            failure = std::move(refused);
            done = true;
        });
        EXPECT_TRUE(settle([&] { return done; }));
        return failure;
    }
};

// A layout page with the image; `extra` keys go into the image node.
QJsonObject layoutTable(const QJsonObject& extra = {})
{
    QJsonObject table = sessionTable(false);
    QJsonObject node = table.value(u"img"_s).toObject();
    for (auto it = extra.begin(); it != extra.end(); ++it)
        node.insert(it.key(), it.value());
    // QJsonObject has value semantics, so the changed node has to be put back into the table.
    table.insert(u"img"_s, node);
    return table;
}

// Like layoutTable but for an image document, which is what makes Fixture turn on the session's
// image-only mode.
QJsonObject imageTable(const QJsonObject& extra = {})
{
    QJsonObject table = sessionTable(true);
    QJsonObject node = table.value(u"img"_s).toObject();
    for (auto it = extra.begin(); it != extra.end(); ++it)
        node.insert(it.key(), it.value());
    table.insert(u"img"_s, node);
    return table;
}

// A collaborator's version of the image node taken into the model.
void collaboratorSets(EditorModel& model, const QJsonObject& values)
{
    // The whole document is handed to absorb, with the current node merged with `values`. A change
    // taken in this way is not counted as local, which lets the tests below count the session's
    // own writes.
    QJsonObject document = model.document();
    QJsonObject node = nodeOf(model);
    for (auto it = values.begin(); it != values.end(); ++it)
        node.insert(it.key(), it.value());
    document.insert(u"img"_s, node);
    model.absorb(QJsonObject{{u"document"_s, document}}, false);
}

} // namespace

TEST(PaintingSave, OrdinarySaveWritesOneStepAndEndsTheSession)
{
    Fixture f(layoutTable(), painted(600, 300, {{0, 0}, {1, 0}, {2, 1}}));
    f.session->setTool(PaintTool::erase);
    f.session->save();
    // A second call while the first save is running must not add another document step.
    f.session->save();
    ASSERT_TRUE(settle(f.quietly()));
    EXPECT_EQ(f.changes.count(), 1);
    EXPECT_EQ(f.model.pixelEditor(), nullptr);
    EXPECT_EQ(f.model.tool(), EditorTool::select);
    EXPECT_EQ(f.model.undoLabel(), u"Paint image"_s);
    EXPECT_TRUE(f.session->message().isEmpty());

    const QJsonObject node = nodeOf(f.model);
    EXPECT_EQ(f.session->savedSource(), std::optional<QString>(node.value(u"src"_s).toString()));
    ASSERT_TRUE(node.value(u"naturalWidth"_s).isDouble());
    EXPECT_EQ(node.value(u"naturalWidth"_s).toDouble(), 600);
    EXPECT_EQ(node.value(u"naturalHeight"_s).toDouble(), 300);

    // The archive lists the three tiles row by row, inline, and reads back as the same layers.
    const PixelArchive archive = PixelArchive::decode(node.value(u"rastrel"_s).toString().toUtf8());
    // The order is by row and then column: {0, 0}, {1, 0}, then {2, 1}. The assertions on the
    // sizes come first because the indexing below depends on them.
    ASSERT_EQ(archive.layers.size(), 1);
    ASSERT_EQ(archive.layers[0].tiles.size(), 3);
    EXPECT_EQ(archive.layers[0].tiles[0].x, 0);
    EXPECT_EQ(archive.layers[0].tiles[1].x, 1);
    EXPECT_EQ(archive.layers[0].tiles[2].y, 1);
    EXPECT_EQ(archive.layers[0].role, std::optional<QString>(u"paint"_s));
    for (const PixelArchive::Tile& tile : archive.layers[0].tiles)
        EXPECT_TRUE(tile.src.startsWith(u"data:image/png;base64,"_s));
    // The engine kept the stored copies.
    EXPECT_EQ(f.session->gpu().layers()[0].sources.value({1, 0}), archive.layers[0].tiles[1].src);

    // The picture is the flattened painting at full size (under 2048 a side).
    const QImage picture = PageRenderer(false).source(node.value(u"src"_s).toString());
    ASSERT_EQ(picture.size(), QSize(600, 300));
    const QImage first = tilePicture(1);
    // The point (17, 9) lies in tile {0, 0}, painted with seed 1. The point (300, 280) below lies
    // in tile {1, 1}, which was not painted and must be transparent.
    EXPECT_EQ(picture.pixel(17, 9), first.convertToFormat(QImage::Format_ARGB32).pixel(17, 9));
    EXPECT_EQ(qAlpha(picture.pixel(300, 280)), 0);

    // One document step takes it all back.
    f.model.undo();
    EXPECT_FALSE(nodeOf(f.model).contains(u"rastrel"_s));
    EXPECT_FALSE(nodeOf(f.model).contains(u"src"_s));
}

TEST(PaintingSave, LargeImagePictureIsScaledToTheLongerSide)
{
    Fixture f(layoutTable(), painted(5000, 3000, {{0, 0}}));
    f.session->save();
    ASSERT_TRUE(settle(f.quietly()));
    const QImage picture = PageRenderer(false).source(nodeOf(f.model).value(u"src"_s).toString());
    // The longer side becomes 2048 and the other follows: 3000 × 2048 / 5000 = 1228.8, rounded to
    // 1229.
    EXPECT_EQ(picture.size(), QSize(2048, 1229));
}

// Each case is refused for its own reason, but all must leave the same state: the session still
// open in the model, no saved source, and a node holding nothing from the save.
TEST(PaintingSave, RefusalsLeaveTheNodeAndTheSessionOpen)
{
    const QString other = u"{\"collaborator\":1}"_s;
    struct Case {
        const char* name;
        QJsonObject extra;
        // Runs before save() (false) or right after it, while the painting is being encoded.
        bool during;
        std::function<void(EditorModel&)> change;
        QString message;
        int layers;
    };
    // Uses patch, which counts as a local change, so a case that runs it during the save expects
    // one change more than before.
    const auto repaint = [&](EditorModel& model) {
        model.patch(QJsonObject{{u"rastrel"_s, other}}, u"img"_s, u"Paint image"_s);
    };
    const std::vector<Case> cases = {
        // The save first merges the collaborator's painting; a value that is no archive fails it.
        {"changed before", {{u"rastrel"_s, u"base"_s}}, false, repaint, PixelArchive::unreadableMessage, 1},
        {"changed during", {{u"rastrel"_s, u"base"_s}}, true, repaint, RastrelSession::changedWhileSavingMessage, 1},
        {"read-only",
         {},
         false,
         [](EditorModel& model) { model.setLive(std::make_shared<ViewerLink>()); },
         RastrelSession::changedElsewhereMessage,
         1},
        {"locked", {{u"locked"_s, true}}, false, {}, RastrelSession::notAppliedMessage, 1},
        {"257 layers", {}, false, {}, PixelArchive::archiveMessage, 257},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RastrelGPU gpu = painted(300, 300, {{0, 0}, {1, 1}});
        // The painting starts with one layer, so 256 empty ones are added to reach 257. Their ids
        // run from extra-1 to extra-256 and stay distinct.
        while (gpu.layers().size() < c.layers) {
            PixelLayer layer;
            layer.id = QStringLiteral("extra-%1").arg(gpu.layers().size());
            layer.name = layer.id;
            gpu.layers().append(layer);
        }
        Fixture f(layoutTable(c.extra), std::move(gpu));
        if (c.change && !c.during)
            c.change(f.model);
        // Taken after a change that precedes the save, so the comparison shows the effect of the
        // save alone.
        const QJsonObject before = nodeOf(f.model);
        const int changesBefore = f.changes.count();
        f.session->save();
        if (c.change && c.during) {
            // If the encode had already finished, the change would come too late to test anything.
            ASSERT_TRUE(f.session->saving());
            c.change(f.model);
        }
        // When the change comes during the save, it is the collaborator's new value that has to
        // survive, not the node as it was before.
        const QJsonObject expected = c.during ? nodeOf(f.model) : before;
        ASSERT_TRUE(settle(f.quietly()));
        EXPECT_EQ(f.session->message(), c.message);
        EXPECT_EQ(f.model.pixelEditor(), f.session);
        EXPECT_FALSE(f.session->savedSource());
        EXPECT_EQ(nodeOf(f.model), expected);
        EXPECT_EQ(f.changes.count(), changesBefore + (c.during ? 1 : 0));
        EXPECT_TRUE(drain(*f.session));
    }
}

TEST(ImageDocumentWrite, StrokesApartGiveOneWriteAfterTheDelay)
{
    for (const bool withPeer : {false, true}) {
        SCOPED_TRACE(withPeer ? "with a peer" : "alone");
        Fixture f(imageTable(), painted(512, 512, {}));
        if (withPeer)
            f.model.setPeers({QJsonObject{{u"id"_s, u"peer"_s}, {u"name"_s, u"Ada"_s}}});
        // Strokes closer together than the delay.
        const qint64 delay = withPeer ? 400 : 1500;
        // Strokes are closer than the delay, so each one must restart it. Alone they fall at 0,
        // 1000 and 2000 ms and the write at 3500; without the restart it would come at 1500. With
        // a peer they fall at 0, 300 and 600 and the write at 1000.
        const qint64 apart = withPeer ? 300 : 1000;
        for (int i = 0; i < 3; ++i) {
            if (i > 0)
                f.clock.advance(apart, f.quietly());
            f.stroke(QPointF(20 + 100 * i, 40), QPointF(60 + 100 * i, 80));
            EXPECT_TRUE(f.session->imageDirty());
        }
        EXPECT_EQ(f.changes.count(), 0);
        // One millisecond short of the delay nothing may be written; the next one brings the
        // write.
        f.clock.advance(delay - 1, f.quietly());
        EXPECT_EQ(f.changes.count(), 0);
        f.clock.advance(1, f.quietly());
        ASSERT_TRUE(settle(f.quietly()));
        EXPECT_EQ(f.changes.count(), 1);
        EXPECT_FALSE(f.session->imageDirty());
        EXPECT_FALSE(f.session->imageSaveError());
        // The session stays open, its base the node as written.
        EXPECT_EQ(f.model.pixelEditor(), f.session);
        EXPECT_EQ(f.session->original(), nodeOf(f.model));
        EXPECT_EQ(f.model.undoLabel(), u"Paint image"_s);
        // A finished write must not schedule another while nothing new is painted.
        f.clock.advance(10000, f.quietly());
        EXPECT_EQ(f.changes.count(), 1);
    }
}

TEST(ImageDocumentWrite, WriteDuringAStrokePostpones)
{
    Fixture f(imageTable(), painted(512, 512, {}));
    f.stroke(QPointF(20, 20), QPointF(80, 80));
    f.session->beginStroke(at(100, 100), 1);
    // Drained so that the stroke has really begun before the flush looks for one.
    ASSERT_TRUE(drain(*f.session));
    f.session->flushImageChanges();
    ASSERT_TRUE(settle(f.quietly()));
    EXPECT_EQ(f.changes.count(), 0);
    // The flush did not write, but the painting is not forgotten: a write is still scheduled for
    // later.
    EXPECT_TRUE(f.session->scheduledSave());
    // Export waits for no half-drawn stroke.
    EXPECT_EQ(f.ensure(), std::optional<QString>(RastrelSession::finishStrokeMessage));
    EXPECT_EQ(f.changes.count(), 0);

    f.session->moveStroke({at(120, 120, 1)});
    f.session->endStroke(false);
    ASSERT_TRUE(drain(*f.session));
    f.clock.advance(1500, f.quietly());
    EXPECT_EQ(f.changes.count(), 1);
    EXPECT_FALSE(f.session->imageDirty());
}

TEST(ImageDocumentWrite, PaintingDuringTheEncodeStaysDirtyAndIsWrittenNext)
{
    Fixture f(imageTable(), painted(512, 256, {}));
    // Over both tiles.
    f.stroke(QPointF(40, 128), QPointF(470, 128));
    const QList<PixelLayer> before = f.session->gpu().layers();
    ASSERT_TRUE(before[0].tiles.value({0, 0}) && before[0].tiles.value({1, 0}));
    // Holding the reference keeps the encoded tile alive, while the byte array is a real copy of
    // its content. Together they show whether later painting wrote into the buffer being encoded.
    const TileRef encodedLeft = before[0].tiles.value({0, 0});
    const QByteArray encodedBytes(reinterpret_cast<const char*>(encodedLeft->bits()), TileBuffer::byteCount);
    // The cache key changes when the image is replaced or altered, so an equal key later means
    // that the preview was left alone.
    const qint64 previewKey = f.session->gpu().preview().cacheKey();

    f.session->flushImageChanges();
    ASSERT_TRUE(f.session->writingImage());
    // The write is encoding its snapshot: this stroke reaches only the live left tile.
    f.strokeNow(QPointF(20, 20), QPointF(60, 40));
    const TileRef liveLeft = f.session->gpu().layers()[0].tiles.value({0, 0});
    // Painting has to go into a new buffer while the snapshot is in use; writing in place would
    // mix the new stroke into the encoded picture.
    EXPECT_NE(liveLeft, encodedLeft);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(encodedLeft->bits()), TileBuffer::byteCount), encodedBytes);

    ASSERT_TRUE(settle(f.quietly()));
    EXPECT_EQ(f.changes.count(), 1);
    // The finished write covers the snapshot and not the stroke made meanwhile, so the session
    // must stay dirty and schedule another write.
    EXPECT_TRUE(f.session->imageDirty());
    EXPECT_FALSE(f.session->imageSaveError());
    EXPECT_EQ(f.session->gpu().preview().cacheKey(), previewKey);
    EXPECT_TRUE(f.session->scheduledSave());
    // The unchanged right tile carries its stored copy back; the repainted left one none.
    const PixelArchive written = PixelArchive::decode(nodeOf(f.model).value(u"rastrel"_s).toString().toUtf8());
    ASSERT_EQ(written.layers.size(), 1);
    ASSERT_EQ(written.layers[0].tiles.size(), 2);
    const PixelLayer& live = f.session->gpu().layers()[0];
    EXPECT_EQ(live.sources.value({1, 0}), written.layers[0].tiles[1].src);
    // Attaching the written copy to the left tile would mark old pixels as its stored form, and
    // the next write could then leave out the new stroke.
    EXPECT_FALSE(live.sources.contains({0, 0}));
    EXPECT_EQ(live.tiles.value({0, 0}), liveLeft);

    // The next write takes the left tile, and the written picture becomes the preview.
    f.clock.advance(1500, f.quietly());
    EXPECT_EQ(f.changes.count(), 2);
    EXPECT_FALSE(f.session->imageDirty());
    EXPECT_TRUE(f.session->gpu().layers()[0].sources.contains({0, 0}));
    EXPECT_NE(f.session->gpu().preview().cacheKey(), previewKey);
    EXPECT_EQ(f.session->gpu().preview().size(), QSize(512, 256));
    const PixelArchive again = PixelArchive::decode(nodeOf(f.model).value(u"rastrel"_s).toString().toUtf8());
    // The unchanged right tile goes out with the very same source; the repainted left one has a
    // new source.
    EXPECT_EQ(again.layers[0].tiles[1].src, written.layers[0].tiles[1].src);
    EXPECT_NE(again.layers[0].tiles[0].src, written.layers[0].tiles[0].src);
}

TEST(ImageDocumentWrite, CollaboratorsRenameBecomesTheBase)
{
    // The value "base" is no archive, but the collaborator changes just the name. The painting
    // therefore needs no merge, and the write goes through on top of the renamed node.
    Fixture f(imageTable({{u"rastrel"_s, u"base"_s}}), painted(512, 512, {}));
    collaboratorSets(f.model, {{u"name"_s, u"Renamed"_s}});
    f.stroke(QPointF(20, 20), QPointF(80, 80));
    f.clock.advance(1500, f.quietly());
    EXPECT_FALSE(f.session->imageSaveError());
    EXPECT_FALSE(f.session->imageDirty());
    // The single change is the session's write; the absorbed rename is not counted.
    EXPECT_EQ(f.changes.count(), 1);
}

TEST(ImageDocumentWrite, LockedImageFailsTheWriteAndTheExport)
{
    Fixture f(imageTable({{u"rastrel"_s, u"base"_s}}), painted(512, 512, {}));
    f.stroke(QPointF(20, 20), QPointF(80, 80));
    // The lock arrives after the stroke and before the delay runs out, so it is the write itself
    // that meets it.
    collaboratorSets(f.model, {{u"locked"_s, true}});
    const QJsonObject locked = nodeOf(f.model);
    f.clock.advance(1500, f.quietly());
    EXPECT_EQ(f.session->imageSaveError(), std::optional<QString>(RastrelSession::replacedMessage));
    // A failed write keeps the painting marked as unsaved, and asking again through ensure() gives
    // the same refusal.
    EXPECT_TRUE(f.session->imageDirty());
    EXPECT_EQ(nodeOf(f.model), locked);
    EXPECT_EQ(f.ensure(), std::optional<QString>(RastrelSession::replacedMessage));
    EXPECT_EQ(f.changes.count(), 0);
}

TEST(ImageDocumentWrite, EnsureWritesPendingPaintingNow)
{
    Fixture f(imageTable(), painted(512, 512, {}));
    f.stroke(QPointF(20, 20), QPointF(80, 80));
    // The clock is not moved here, so the write must start at once and not wait for the scheduled
    // delay.
    EXPECT_EQ(f.ensure(), std::nullopt);
    EXPECT_EQ(f.changes.count(), 1);
    EXPECT_FALSE(f.session->imageDirty());
    EXPECT_TRUE(nodeOf(f.model).value(u"src"_s).toString().startsWith(u"data:image/png;base64,"_s));
    // save() in an image document writes and stays open.
    f.stroke(QPointF(200, 200), QPointF(260, 260));
    f.session->save();
    ASSERT_TRUE(settle(f.quietly()));
    EXPECT_EQ(f.changes.count(), 2);
    EXPECT_EQ(f.model.pixelEditor(), f.session);
}

TEST(ImageDocumentWrite, LayoutDocumentWritesOnlyThroughSave)
{
    Fixture f(layoutTable(), painted(512, 512, {}));
    f.stroke(QPointF(20, 20), QPointF(80, 80));
    EXPECT_FALSE(f.session->imageDirty());
    EXPECT_FALSE(f.session->scheduledSave());
    f.session->flushImageChanges();
    EXPECT_FALSE(f.session->writingImage());
    // With nothing marked dirty, ensure() answers at once that the export may go ahead, although
    // the stroke is not in the document.
    EXPECT_EQ(f.ensure(), std::nullopt);
    EXPECT_EQ(f.changes.count(), 0);
    // No sleeper on the clock means that painting in a layout document has not started a delay at
    // all.
    EXPECT_EQ(f.clock.sleeping(), 0u);
}
