// Painting together: the live draft sent to collaborators through a connection that records
// presence, and the merge of a collaborator's saved painting, with archives written by
// archiveFromLayers on engines that grew from one base. Sleeps run on a clock the test moves.
#include "core/BrevantError.h"
#include "raster/FakeClock.h"
#include "raster/PixelArchive.h"
#include "raster/SessionFixtures.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QDeadlineTimer>
#include <QFuture>
#include <QPromise>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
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

// Tile side in pixels, 256 here. It sizes most images in these tests; inside run() the name means
// the template parameter instead.
constexpr int T = TileBuffer::side;

// Rows [from, to) of a tile picture in one opaque colour.
QImage withRows(QImage picture, int from, int to, QRgb colour)
{
    // The picture came in by value, so setPixel detaches this copy and the caller's picture stays
    // as it was. That lets one base picture yield several variants. The picture must be at least a
    // tile wide and `to` rows high.
    for (int y = from; y < to; ++y)
        for (int x = 0; x < T; ++x)
            picture.setPixel(x, y, colour);
    return picture;
}

// Paints `picture` into layer `layer` at `key` as a local change: resident, no stored source.
void paint(RastrelGPU& gpu, int layer, PixelTile key, const QImage& picture)
{
    gpu.importTile(layer, key, tileOf(picture));
    // With the stored source gone, the tile is known only by its buffer, so an archive or a merge
    // has to go by the new pixels and not by a reference left over from the base.
    gpu.layers()[layer].sources.remove(key);
}

// Drives a coroutine to its end from an ordinary test function. An inner coroutine awaits the task
// and keeps either its value or its exception, settle() waits until one of them is there, and the
// outcome is then returned or thrown on the caller's stack.
template <typename T> T run(QCoro::Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr failure;
    // Kept in a named variable because the coroutine reaches its captures through this closure
    // object, which therefore has to live until the wait below is over.
    auto body = [&]() -> QCoro::Task<void> {
        try {
            result = co_await std::move(task);
        } catch (...) {
            // Nobody awaits the inner coroutine, so an exception has to be carried out by hand for
            // the caller to see it.
            failure = std::current_exception();
        }
        // Makes sure that one of the two is set when the body ends, since the wait looks for
        // nothing else.
        if (!result && !failure)
            failure = std::make_exception_ptr(BrevantError(u"no result"_s));
    };
    // QCoro tasks start at the call and go on running after their Task object is dropped, so the
    // return value isn't needed.
    body();
    EXPECT_TRUE(settle([&] { return result.has_value() || failure; }));
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

// Writes an engine's layers as an archive with no remote store given, so tests can make archives
// without a hosted document.
PixelArchive stored(const RastrelGPU& gpu) { return run(archiveFromLayers(gpu, std::optional<PixelAssets::Remote>{})); }

// The text form a node carries under "rastrel". Equal archives have to give equal text, because
// tests hand the same archive over twice and expect it to be recognised.
QString rastrelOf(const PixelArchive& archive) { return QString::fromUtf8(archive.encode()); }

// Builds the image node of the test document. Its size on the page stays 100 × 100 whatever the
// picture's own size, so limits and thumbnails in these tests can only follow the natural size.
QJsonObject imageNode(int width, int height, const QString& rastrel)
{
    QJsonObject node{{u"kind"_s, u"image"_s}, {u"page"_s, u"p1"_s},       {u"width"_s, 100},
                     {u"height"_s, 100},      {u"naturalWidth"_s, width}, {u"naturalHeight"_s, height}};
    // An empty text leaves the key out altogether, which is how a node that was never painted
    // looks.
    if (!rastrel.isEmpty())
        node.insert(u"rastrel"_s, rastrel);
    return node;
}

// Takes the shared session document and puts the given node in it under "img", the id that the
// fixture opens.
QJsonObject table(const QJsonObject& node, bool imageDocument = false)
{
    QJsonObject result = sessionTable(imageDocument);
    result.insert(u"img"_s, node);
    return result;
}

// A model with the session open on "img", a hosted connection recording presence and, unless
// `alone`, one other participant.
struct Fixture {
    // Declared before the session, which is given its address: members are destroyed in reverse
    // order, so the model goes last.
    EditorModel model;
    std::shared_ptr<FakeConnection> link = std::make_shared<FakeConnection>();
    std::shared_ptr<RastrelSession> session;
    // Supplies the session's sleeps. As the last member it is destroyed first, which is why the
    // destructor releases its sleepers beforehand.
    FakeClock clock;

    // Connects, adds the peer, opens the session and hands it to the model, in that order. A
    // fixture that is `alone` queues no drafts, so merge tests can count sleepers without a
    // draft's wait among them.
    Fixture(const QJsonObject& node, RastrelGPU gpu, bool imageDocument = false, bool alone = false)
        : model(documentFile(table(node, imageDocument)))
    {
        link->currentRole = u"editor"_s;
        link->ownID = u"me"_s;
        model.setLive(link);
        if (!alone)
            model.setPeers({QJsonObject{{u"id"_s, u"p2"_s}, {u"role"_s, u"editor"_s}, {u"page"_s, u"p1"_s}}});
        // The node is read back from the model and not taken from the argument, so that the
        // session's original and the document's node start out equal; merge tests compare exactly
        // these two.
        session = std::make_shared<RastrelSession>(&model, u"img"_s, model.document().value(u"img"_s).toObject(),
                                                   std::move(gpu));
        // Set before the model gets the session, so that no wait can begin on real time.
        session->setSleep(clock.sleep());
        session->setImageOnly(model.isImageDocument());
        model.setPixelEditor(session);
        // Presence sent while the session was being opened must not count towards a test's
        // records.
        link->records.clear();
    }
    ~Fixture()
    {
        // Teardown first cancels the waiting tasks, then lets running writes finish, and only then
        // wakes the sleepers. A save or image write still under way would otherwise go on using a
        // session and model that are being destroyed.
        if (session->scheduledSave())
            session->scheduledSave()->cancel();
        if (session->incomingPaint())
            session->incomingPaint()->cancel();
        if (session->draftPreview())
            session->draftPreview()->cancel();
        settle([this] { return !session->writingImage() && !session->saving(); });
        clock.release();
        // Gives the event loop a moment so that the woken coroutines can run to their end while
        // the members still exist.
        QTest::qWait(50);
    }
    // The drafts sent so far: records with a "paintPNG".
    QList<QJsonObject> drafts() const
    {
        // A record without a preview, or with a null one, reads as an empty object here.
        // Withdrawals and plain presence are thus left out of the list.
        QList<QJsonObject> found;
        for (const QJsonObject& record : link->records)
            if (record.value(u"preview"_s).toObject().contains(u"paintPNG"_s))
                found.append(record);
        return found;
    }
    // Undoes the sending steps: base64 text to bytes, bytes to image. Unreadable data gives a null
    // image, whose size of 0 × 0 fails the size checks.
    static QImage picture(const QJsonObject& record)
    {
        const QByteArray png =
            QByteArray::fromBase64(record.value(u"preview"_s).toObject().value(u"paintPNG"_s).toString().toLatin1());
        return QImage::fromData(png, "PNG");
    }
    // Runs one merge to its end and turns the outcome into a value: nothing on success, the
    // error's sentence on refusal. Tests can so compare it directly with an expected optional
    // text.
    std::optional<QString> merge(bool observing = false)
    {
        try {
            // This lambda captures nothing and takes its data as parameters, because a coroutine
            // copies parameters into its frame while captures would stay in the temporary closure.
            // The bool is there because run() needs a value to store.
            run([](std::shared_ptr<RastrelSession> s, EditorModel* m, bool o) -> QCoro::Task<bool> {
                co_await s->integrateRemotePainting(m, o);
                co_return true;
            }(session, &model, observing));
        } catch (const BrevantError& error) {
            return error.message();
        }
        return std::nullopt;
    }
    // A collaborator's change of the node arriving in the document.
    void arrive(const QJsonObject& values) { model.patch(values, u"img"_s, u"Remote"_s); }
};

RastrelGPU plain(int width, int height)
{
    // One empty layer, with the viewport over the whole image so that no tile lies outside the
    // view when a draft asks for the visible ones.
    RastrelGPU gpu(width, height);
    gpu.addLayer(u"Paint"_s);
    gpu.setViewport(QRectF(0, 0, width, height));
    return gpu;
}

// Drafts ---------------------------------------------------------------------------------------

TEST(LiveDraft, ThumbnailSizes)
{
    // The longer side shrinks to 96 and the other follows by the same factor: 4000 × 1000 gives
    // 1000 · 96 / 4000 = 24. Smaller images aren't enlarged, and a side never falls below 1, as
    // with 10000 × 50, where 0.48 becomes 1.
    const struct {
        QSize image;
        QSize thumbnail;
    } cases[] = {
        {{4000, 1000}, {96, 24}}, {{3000, 2000}, {96, 64}}, {{50, 40}, {50, 40}},
        {{10000, 50}, {96, 1}},   {{2048, 1024}, {96, 48}}, {{97, 1}, {96, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RastrelSession::draftSize(c.image), c.thumbnail) << c.image.width() << "x" << c.image.height();
}

TEST(LiveDraft, LargestImageSendsAndOneRowMoreDoesNot)
{
    // 2048 × 1024 is 2,097,152 pixels and is still sent; a single further row of 2,048 pixels is
    // too much.
    for (const auto& [width, height, sends] : {std::tuple{2048, 1024, true}, std::tuple{2048, 1025, false}}) {
        Fixture f(imageNode(width, height, {}), plain(width, height));
        f.session->changed();
        // The size is judged in changed() itself: for the larger image no task is queued, so
        // nothing is left to wake up later.
        EXPECT_EQ(f.session->draftPreview() != nullptr, sends);
        f.clock.advance(125);
        ASSERT_EQ(f.drafts().size(), sends ? 1 : 0) << height;
        if (!sends)
            continue;
        const QJsonObject record = f.drafts().constFirst();
        EXPECT_EQ(record.value(u"selection"_s).toString(), u"img"_s);
        EXPECT_EQ(record.value(u"preview"_s).toObject().value(u"id"_s).toString(), u"img"_s);
        // Holds when the cursor is absent as well as when it is null; a draft must not place a
        // cursor.
        EXPECT_FALSE(record.contains(u"cursor"_s) && !record.value(u"cursor"_s).isNull());
        EXPECT_FALSE(record.value(u"preview"_s).toObject().value(u"paintPNG"_s).toString().contains(u'\n'));
        EXPECT_EQ(Fixture::picture(record).size(), QSize(96, 48));
        EXPECT_TRUE(f.session->draftSent());
        // The finished task clears itself. Were it still set, a later change might be taken as
        // covered by a draft already waiting.
        EXPECT_EQ(f.session->draftPreview(), nullptr);
    }
}

TEST(LiveDraft, ChangesWithinTheWaitGiveOneDraftOfTheLastState)
{
    // Ten tiles side by side; the n-th change paints the n-th tile.
    Fixture f(imageNode(10 * T, T, {}), plain(10 * T, T));
    // The changes come at 0, 10, … 90 and the loop ends at 100, short of the wait of 125. No draft
    // can have gone out before the last tile is painted.
    for (int i = 0; i < 10; ++i) {
        f.session->gpu().importTile(0, PixelTile{i, 0}, tileOf(tilePicture(i + 1)));
        f.session->changed();
        f.clock.advance(10);
    }
    f.clock.advance(125);
    ASSERT_EQ(f.drafts().size(), 1);
    const QImage thumbnail = Fixture::picture(f.drafts().constFirst());
    // 2560 × 256 scales by 96 / 2560 to 96 × 9.6, and the height is cut to 9, not rounded to 10.
    ASSERT_EQ(thumbnail.size(), QSize(96, 9));
    // Each tile is 9.6 thumbnail pixels wide, so its middle lies at (i + 0.5) · 9.6: column 4 for
    // the first tile, 91 for the tenth. An opaque middle for the tenth proves that the draft was
    // drawn from the final state.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(qAlpha(thumbnail.pixel(int((i + 0.5) * 9.6), 4)), 255) << "tile " << i;
    // The next change sends the next draft.
    f.session->changed();
    f.clock.advance(125);
    EXPECT_EQ(f.drafts().size(), 2);
}

TEST(LiveDraft, PngAtTheLimitIsSentOneByteMoreIsNot)
{
    // In base64, 43,008 bytes become 57,344 characters, and one more byte makes it 57,348.
    for (const auto& [size, sends] : {std::pair{43008, true}, std::pair{43009, false}}) {
        Fixture f(imageNode(T, T, {}), plain(T, T));
        const QByteArray png(size, 'p');
        // Fixed bytes stand in for the encoder's output, as a real PNG can't be brought to an
        // exact length. They are no image, so the text is compared below and not a picture.
        f.session->setDraftEncoder([png](const QImage&) { return png; });
        f.session->changed();
        f.clock.advance(125);
        ASSERT_EQ(f.drafts().size(), sends ? 1 : 0) << size;
        // No other record may have been sent either: an oversized draft is dropped silently,
        // without an empty or null preview in its place.
        EXPECT_TRUE(f.link->records.size() == f.drafts().size());
        EXPECT_EQ(f.session->draftSent(), sends);
        EXPECT_EQ(f.session->draftPreview(), nullptr);
        if (sends) {
            EXPECT_EQ(f.drafts().constFirst().value(u"preview"_s).toObject().value(u"paintPNG"_s).toString(),
                      QString::fromLatin1(png.toBase64()));
        }
    }
}

TEST(LiveDraft, NoTaskWithoutPeersHostingOrWriteAccess)
{
    // Each case takes away one condition after the fixture has met them all, so a missing task can
    // be put down to that one condition.
    const std::function<void(Fixture&)> cases[] = {
        [](Fixture& f) { f.model.setPeers({}); },
        [](Fixture& f) { f.link->isHosted = false; },
        [](Fixture& f) { f.model.setLive(nullptr); },
    };
    for (const auto& prepare : cases) {
        Fixture f(imageNode(T, T, {}), plain(T, T));
        prepare(f);
        f.session->changed();
        EXPECT_EQ(f.session->draftPreview(), nullptr);
    }
    // A viewer has a task queued only to find the document read-only at the wake-up.
    Fixture f(imageNode(T, T, {}), plain(T, T));
    // The role changes once the fixture stands, and the next line checks that the model really
    // turned read-only; otherwise the empty list of drafts would prove nothing.
    f.link->currentRole = u"viewer"_s;
    ASSERT_TRUE(f.model.readOnly());
    f.session->changed();
    f.clock.advance(125);
    EXPECT_TRUE(f.drafts().isEmpty());
}

TEST(LiveDraft, StrokeOrUnresidentVisibleTileAtTheWakeUpSendsNothing)
{
    const QString stored = tileSource(tilePicture(3));
    // Each `prepare` runs after the change has queued its draft, so what is tested is the check at
    // the wake-up and not the one in changed().
    const struct {
        const char* name;
        std::function<void(RastrelGPU&)> prepare;
        bool sends;
    } cases[] = {
        {"stroke", [](RastrelGPU& gpu) { gpu.setPainting(true); }, false},
        {"move", [](RastrelGPU& gpu) { gpu.setMovement(RastrelGPU::Move{}); }, false},
        {"visible stored tile not resident",
         [&](RastrelGPU& gpu) {
             // A source with no buffer under the same key is a tile that isn't loaded. A draft
             // drawn now would show a hole where the painting has pixels.
             gpu.layers()[0].sources.insert(PixelTile{0, 0}, stored);
         },
         false},
        {"hidden stored tile not resident",
         [&](RastrelGPU& gpu) {
             // The missing tile sits on an invisible layer, which adds nothing to the picture, so
             // it mustn't hold the draft back.
             gpu.addLayer(u"Hidden"_s);
             gpu.layers()[1].visible = false;
             gpu.layers()[1].sources.insert(PixelTile{0, 0}, stored);
         },
         true},
    };
    for (const auto& c : cases) {
        Fixture f(imageNode(T, T, {}), plain(T, T));
        f.session->changed();
        c.prepare(f.session->gpu());
        f.clock.advance(125);
        EXPECT_EQ(f.drafts().size(), c.sends ? 1 : 0) << c.name;
        // Not queued again until the next change.
        EXPECT_EQ(f.session->draftPreview(), nullptr) << c.name;
        // No sleeper remains, so a skipped draft doesn't poll until the stroke is over; the next
        // change has to queue a new one.
        EXPECT_EQ(f.clock.sleeping(), 0u) << c.name;
        f.session->gpu().setPainting(false);
        f.session->gpu().setMovement(std::nullopt);
    }
}

TEST(LiveDraft, ClosingSaveWithdrawsTheDraftAtOnceOnlyWhenOneWasSent)
{
    // Both runs save the same change; they differ only in whether the draft went out or was
    // cancelled while it still waited.
    for (const bool sent : {true, false}) {
        const PixelArchive base = stored(plain(T, T));
        Fixture f(imageNode(T, T, rastrelOf(base)), layersFromArchive(base));
        f.session->gpu().importTile(0, PixelTile{0, 0}, tileOf(tilePicture(1)));
        f.session->changed();
        if (sent)
            f.clock.advance(125);
        else
            f.session->draftPreview()->cancel();
        ASSERT_EQ(f.drafts().size(), sent ? 1 : 0);
        // Cleared between the draft and the save, so that whatever is recorded from here on comes
        // from the save.
        f.link->records.clear();
        f.session->save();
        ASSERT_TRUE(settle([&] { return !f.session->saving(); }));
        // A successful save closes the session, seen by the model having no editor; on failure the
        // session's message is printed.
        ASSERT_EQ(f.model.pixelEditor(), nullptr) << f.session->message().toStdString();
        // The withdrawal is a record with a null preview, sent without moving the clock. With
        // nothing sent there is nothing to take back, and a record would only be noise for the
        // others.
        if (sent) {
            ASSERT_EQ(f.link->records.size(), 1);
            EXPECT_TRUE(f.link->records.constFirst().value(u"preview"_s).isNull());
        } else {
            EXPECT_TRUE(f.link->records.isEmpty());
        }
        EXPECT_FALSE(f.session->draftSent());
        EXPECT_EQ(f.session->draftPreview(), nullptr);
    }
}

TEST(LiveDraft, ImageDocumentWriteSendsNothing)
{
    const PixelArchive base = stored(plain(T, T));
    // The last argument opens an image document, where writing the image leaves the session open.
    // The draft remains valid for the others, which is why it is still marked as sent at the end.
    Fixture f(imageNode(T, T, rastrelOf(base)), layersFromArchive(base), true);
    f.session->gpu().importTile(0, PixelTile{0, 0}, tileOf(tilePicture(1)));
    f.session->changed();
    f.clock.advance(125);
    ASSERT_EQ(f.drafts().size(), 1);
    f.link->records.clear();
    f.session->flushImageChanges();
    ASSERT_TRUE(settle([&] { return !f.session->writingImage(); }));
    EXPECT_FALSE(f.session->imageDirty()) << f.session->imageSaveError().value_or(QString()).toStdString();
    EXPECT_TRUE(f.link->records.isEmpty());
    EXPECT_TRUE(f.session->draftSent());
}

// Merging -----------------------------------------------------------------------------------

// One base painting of 4 × 2 tiles with two layers, tiles (0, 0) and (1, 0) painted on the
// first; the local session and the collaborator's engine both start from it.
struct MergeCase {
    PixelArchive base;
    RastrelGPU remote;
    // `base` is declared before `remote` and therefore initialised first, which matters because
    // the collaborator's engine is built from it.
    MergeCase() : base(stored(start())), remote(layersFromArchive(base)) { }
    // Tiles (2, 0), (3, 0) and the lower row stay empty, as does the layer "Top", so cases have
    // room for tiles that only one side adds.
    static RastrelGPU start()
    {
        RastrelGPU gpu(4 * T, 2 * T);
        gpu.addLayer(u"Paint"_s);
        gpu.addLayer(u"Top"_s);
        gpu.importTile(0, PixelTile{0, 0}, tileOf(tilePicture(1)));
        gpu.importTile(0, PixelTile{1, 0}, tileOf(tilePicture(2)));
        return gpu;
    }
    QJsonObject node() const { return imageNode(4 * T, 2 * T, rastrelOf(base)); }
};

QImage residentImage(RastrelGPU& gpu, int layer, PixelTile key)
{
    // A tile that isn't in memory gives a null image, so comparing it with a picture fails the
    // check and doesn't dereference an empty reference.
    const TileRef tile = gpu.layers()[layer].tiles.value(key);
    return tile ? RastrelGPU::tileImage(*tile) : QImage();
}

TEST(RemotePaintMerge, ReconciliationTable)
{
    // The same picture as tile (0, 0) of the base. Red and blue change the same rows 0 to 9 and
    // therefore collide; `low` changes rows 200 to 209, so red and low can be joined, and `both`
    // is that join.
    const QImage first = tilePicture(1);
    const QImage red = withRows(first, 0, 10, qRgb(255, 0, 0));
    const QImage blue = withRows(first, 0, 10, qRgb(0, 0, 255));
    const QImage low = withRows(first, 200, 210, qRgb(0, 255, 0));
    const QImage both = withRows(red, 200, 210, qRgb(0, 255, 0));
    // Can be carried along and compared as text but fails to decode, so a case using it shows
    // whether the merge looked at pixels.
    const QString broken = u"data:image/png;base64,AAAA"_s;
    const QString overlap = RastrelGPU::overlapMessage;
    // One case: the collaborator's change, the local change, the expected refusal and a look at
    // the engine afterwards. `remote` acts on the live engine; `stored` edits the finished
    // archive, for changes that are simpler to make there.
    struct Row {
        const char* name;
        // The collaborator's change, on its engine or on its archive.
        std::function<void(RastrelGPU&)> remote;
        std::function<void(PixelArchive&)> stored;
        std::function<void(RastrelGPU&)> local;
        std::optional<QString> failure;
        std::function<void(RastrelGPU&)> check;
    };
    const auto none = [](RastrelGPU&) {};
    const auto keep = [](PixelArchive&) {};
    const Row rows[] = {
        {"remote-only tile adopted, undo history emptied",
         [&](RastrelGPU& gpu) {
             paint(gpu, 0, {3, 1}, tilePicture(9));
         },
         keep,
         [&](RastrelGPU& gpu) {
             // Creates an undo step, so that the empty history checked below is the work of the
             // merge.
             gpu.checkpoint();
             paint(gpu, 0, {2, 1}, tilePicture(7));
         },
         std::nullopt,
         [&](RastrelGPU& gpu) {
             // The tile is adopted by reference only, with no buffer loaded, while the tile
             // painted locally in the same layer stays in memory.
             EXPECT_EQ(gpu.layers()[0].sources.value({3, 1}), tileSource(tilePicture(9)));
             EXPECT_FALSE(gpu.layers()[0].tiles.contains({3, 1}));
             EXPECT_TRUE(gpu.layers()[0].tiles.contains({2, 1}));
             EXPECT_TRUE(gpu.history().isEmpty());
         }},
        {"different pixels of one tile both kept",
         [&](RastrelGPU& gpu) {
             paint(gpu, 0, {0, 0}, low);
         },
         keep,
         [&](RastrelGPU& gpu) {
             paint(gpu, 0, {0, 0}, red);
         },
         std::nullopt,
         [&](RastrelGPU& gpu) {
             EXPECT_EQ(residentImage(gpu, 0, {0, 0}), both);
             // The joined pixels match neither stored picture, so a source kept here would bring
             // back one side's version alone.
             EXPECT_FALSE(gpu.layers()[0].sources.contains({0, 0}));
         }},
        {"same pixel changed twice refused",
         [&](RastrelGPU& gpu) {
             paint(gpu, 0, {0, 0}, blue);
         },
         keep,
         [&](RastrelGPU& gpu) {
             paint(gpu, 0, {0, 0}, red);
         },
         overlap,
         [&](RastrelGPU& gpu) {
             // A refused merge must leave the local stroke as it was, without any of the
             // collaborator's pixels.
             EXPECT_EQ(residentImage(gpu, 0, {0, 0}), red);
         }},
        {"identical change loads no pixels", none,
         [&](PixelArchive& archive) { archive.layers[0].tiles[0].src = broken; },
         [&](RastrelGPU& gpu) {
             // Both sides now name the same source. Equal text settles the tile without decoding,
             // so even an undecodable source causes no error.
             gpu.layers()[0].sources.insert({0, 0}, broken);
         },
         std::nullopt,
         [&](RastrelGPU& gpu) {
             EXPECT_EQ(gpu.layers()[0].sources.value({0, 0}), broken);
         }},
        {"undecodable source of a tile both changed", none,
         [&](PixelArchive& archive) { archive.layers[0].tiles[0].src = broken; },
         [&](RastrelGPU& gpu) {
             // Here the local side has its own pixels and the collaborator another source, so the
             // three versions must be compared pixel by pixel, and that needs the source decoded.
             paint(gpu, 0, {0, 0}, red);
         },
         RastrelSession::comparisonTileMessage,
         [&](RastrelGPU& gpu) {
             EXPECT_EQ(residentImage(gpu, 0, {0, 0}), red);
         }},
        {"renamed layer", none, [](PixelArchive& a) { a.layers[0].name = u"Other"_s; }, none, overlap, none},
        {"hidden layer", none, [](PixelArchive& a) { a.layers[1].visible = false; }, none, overlap, none},
        {"re-blended layer", none, [](PixelArchive& a) { a.layers[1].blend = u"multiply"_s; }, none, overlap, none},
        {"added layer", [](RastrelGPU& gpu) { gpu.addLayer(u"More"_s); }, keep, none, overlap, none},
        {"removed layer", none, [](PixelArchive& a) { a.layers.removeLast(); }, none, overlap, none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MergeCase c;
        row.remote(c.remote);
        // Order matters: first the engine changes, then the archive is written from them, then the
        // edits are made on that archive.
        PixelArchive remote = stored(c.remote);
        row.stored(remote);
        Fixture f(c.node(), layersFromArchive(c.base), false, true);
        row.local(f.session->gpu());
        const QJsonObject before = f.session->original();
        // The arrival also starts the receive loop, but the test clock stands still, so only the
        // direct call below merges.
        f.arrive(QJsonObject{{u"rastrel"_s, rastrelOf(remote)}});
        EXPECT_EQ(f.merge(), row.failure);
        row.check(f.session->gpu());
        if (row.failure) {
            // The original is the base of the next comparison. If a refused merge moved it on, the
            // collaborator's change would later look like one already taken in.
            EXPECT_EQ(f.session->original(), before);
            // The save runs the same merge first and fails with its sentence.
            f.session->save();
            ASSERT_TRUE(settle([&] { return !f.session->saving(); }));
            EXPECT_EQ(f.session->message(), *row.failure);
            // The failed save keeps the session open, so the local painting isn't lost.
            EXPECT_NE(f.model.pixelEditor(), nullptr);
        } else {
            EXPECT_EQ(f.session->original(), f.model.document().value(u"img"_s).toObject());
        }
    }
}

TEST(RemotePaintMerge, NodeChangesBesideThePainting)
{
    const QString replaced = RastrelSession::replacedMessage;
    // A changed position is adopted, while lock, deletion, size and a first painting over an
    // unpainted base are refused as a replacement. These refusals come before archives are read:
    // "unreadable" would otherwise give the archive's own error.
    const struct {
        const char* name;
        QJsonObject base;
        QJsonObject change;
        std::optional<QString> failure;
    } cases[] = {
        // The value is no archive at all: adopting the move must not resolve it.
        {"moved", imageNode(T, T, u"unreadable"_s), {{u"x"_s, 40}}, std::nullopt},
        {"locked", imageNode(T, T, u"unreadable"_s), {{u"locked"_s, true}, {u"rastrel"_s, u"other"_s}}, replaced},
        {"deleted", imageNode(T, T, u"unreadable"_s), {{u"deleted"_s, true}}, replaced},
        {"resized", imageNode(T, T, u"unreadable"_s), {{u"naturalWidth"_s, 2 * T}}, replaced},
        {"never painted base", imageNode(T, T, {}), {{u"rastrel"_s, u"first"_s}}, replaced},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.base, plain(T, T), false, true);
        f.arrive(c.change);
        EXPECT_EQ(f.merge(), c.failure);
        const QJsonObject now = f.model.document().value(u"img"_s).toObject();
        // The session takes over the node exactly when the merge succeeded; after a refusal it
        // must still differ from the document.
        EXPECT_EQ(f.session->original() == now, !c.failure);
    }
}

// Puts bytes in the local asset cache as a verified download would, and returns their reference.
QString cachedAsset(const QByteArray& bytes)
{
    // The digest of the content is both the file's name and the end of the reference, so a lookup
    // by reference finds this file with no download.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    QDir().mkpath(PixelAssets::folder());
    QFile file(PixelAssets::folder() + QLatin1Char('/') + digest);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return u"brevant-asset:3b241101-e2bb-4255-8caf-4136c566a962:"_s + digest;
}

TEST(RemotePaintMerge, ArchivesAreReadInlineOrFromTheStoreAndTheBaseFailsFirst)
{
    MergeCase c;
    paint(c.remote, 0, {3, 1}, tilePicture(9));
    const PixelArchive remote = stored(c.remote);
    PixelArchive outside = remote;
    // The image is four tiles wide, so column 99 can't belong to it.
    outside.layers[0].tiles[0].x = 99;
    PixelArchive newer = c.base;
    newer.version = 2;
    const QString base = rastrelOf(c.base);
    // Has the form of a reference, but no file of that name is put in the cache, so reading it
    // would need a download.
    const QString missing = u"brevant-asset:3b241101-e2bb-4255-8caf-4136c566a962:"_s + QString(64, u'0');
    // Where both sides are broken, the expected message belongs to the base. That fixes the order:
    // the base is read first, and the collaborator's archive isn't what gets reported.
    const struct {
        const char* name;
        QString base;
        QString remote;
        std::optional<QString> failure;
    } cases[] = {
        {"both inline", base, rastrelOf(remote), std::nullopt},
        {"the base from the store", cachedAsset(c.base.encode()), rastrelOf(remote), std::nullopt},
        {"the collaborator's from the store", base, cachedAsset(remote.encode()), std::nullopt},
        {"the collaborator's is no JSON", base, u"{"_s, PixelArchive::unreadableMessage},
        {"the collaborator's has a tile outside the image", base, rastrelOf(outside), PixelArchive::tileMessage},
        {"both broken", rastrelOf(newer), u"{"_s, PixelArchive::archiveMessage},
        {"the base cannot be downloaded", missing, u"{"_s,
         u"Connect to the hosted document to download its image assets."_s},
        {"the collaborator's cannot be downloaded", base, missing,
         u"Connect to the hosted document to download its image assets."_s},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // The engine is always filled from the intact base, even where the node's text is broken,
        // so a failure can only come from the merge reading its two archives.
        Fixture f(imageNode(4 * T, 2 * T, each.base), layersFromArchive(c.base), false, true);
        const QJsonObject before = f.session->original();
        f.arrive(QJsonObject{{u"rastrel"_s, each.remote}});
        EXPECT_EQ(f.merge(), each.failure);
        if (each.failure) {
            EXPECT_EQ(f.session->original(), before);
            // A failure at either archive comes before adoption, so no tile of the collaborator's
            // may have slipped into the layer.
            EXPECT_FALSE(f.session->gpu().layers()[0].sources.contains({3, 1}));
        } else {
            EXPECT_EQ(f.session->original(), f.model.document().value(u"img"_s).toObject());
            EXPECT_EQ(f.session->gpu().layers()[0].sources.value({3, 1}), tileSource(tilePicture(9)));
        }
    }
}

TEST(RemotePaintMerge, SourcesToDecodeAreBoundedAt256)
{
    // Each tile was changed on both sides: a local buffer, distinct base and remote sources.
    for (const auto& [tiles, failure] :
         {std::pair{128, RastrelSession::comparisonTileMessage}, std::pair{129, RastrelSession::tooManyTilesMessage}}) {
        // 16 × 9 tiles make 144 places, enough for the 129 tiles of the second case.
        RastrelGPU start(16 * T, 9 * T);
        start.addLayer(u"Paint"_s);
        PixelArchive base = stored(start);
        PixelArchive remote = base;
        for (int i = 0; i < tiles; ++i) {
            // Readable data, though no image: a decode would refuse it.
            const auto source = [i](const char* side) {
                return u"data:image/png;base64,"_s
                       + QString::fromLatin1((QByteArray(side) + QByteArray::number(i)).toBase64());
            };
            // Two different sources per tile: 128 tiles need 256 decodes, just allowed, and the
            // run then stops at the first decode. 129 tiles need 258 and are refused by number.
            // The two messages show which check was reached.
            base.layers[0].tiles.append({i % 16, i / 16, source("base")});
            remote.layers[0].tiles.append({i % 16, i / 16, source("remote")});
        }
        Fixture f(imageNode(16 * T, 9 * T, rastrelOf(base)), layersFromArchive(base), false, true);
        for (int i = 0; i < tiles; ++i)
            paint(f.session->gpu(), 0, {i % 16, i / 16}, tilePicture(1));
        f.arrive(QJsonObject{{u"rastrel"_s, rastrelOf(remote)}});
        EXPECT_EQ(f.merge(), failure) << tiles;
    }
}

TEST(RemotePaintMerge, ComparisonTilesAreTheTileWords)
{
    const QImage picture = tilePicture(5);
    // A tile encoded and decoded again must give the same words bit for bit; a rounding difference
    // would pass for a changed pixel in a merge.
    const TilePixels words = RastrelSession::comparisonPixels(TilePng::encode(picture.constBits()));
    ASSERT_EQ(qsizetype(words.size()), RastrelGPU::tileWords);
    EXPECT_EQ(std::memcmp(words.data(), picture.constBits(), size_t(TileBuffer::byteCount)), 0);
    // Empty bytes, text, and a valid PNG of 8 × 8 pixels, which is refused for its size. mid(22)
    // cuts off the 22 characters of "data:image/png;base64," before decoding.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("not a png"),
                                    QByteArray::fromBase64(tileSource(tilePicture(1, 8, 8)).mid(22).toLatin1())}) {
        try {
            (void)RastrelSession::comparisonPixels(bytes);
            ADD_FAILURE() << "decoded " << bytes.size() << " bytes";
        } catch (const BrevantError& error) {
            EXPECT_EQ(error.message(), RastrelSession::comparisonTileMessage);
        }
    }
}

// The receive loop -----------------------------------------------------------------------------

// Keeps the global pool's threads busy until released, so a merge waits in its decode.
class PoolStall {
public:
    PoolStall()
    {
        // Starts one blocking task per pool thread, so whatever is queued afterwards finds no free
        // thread.
        const int threads = QThreadPool::globalInstance()->maxThreadCount();
        for (int i = 0; i < threads; ++i)
            m_blocked.push_back(QtConcurrent::run([this] { m_gate.acquire(); }));
    }
    // Also frees the threads when a test leaves its block early on a failed assertion.
    ~PoolStall() { release(); }
    void release()
    {
        // Only permits not given before are released, so the second call, from the destructor
        // after an explicit release(), adds none.
        m_gate.release(int(m_blocked.size()) - m_released);
        m_released = int(m_blocked.size());
        // The tasks use the semaphore through `this`, so they have to end before the object does.
        for (QFuture<void>& future : m_blocked)
            future.waitForFinished();
    }

private:
    QSemaphore m_gate;
    std::vector<QFuture<void>> m_blocked;
    int m_released = 0;
};

TEST(RemotePaintLoop, MergesAfterQuietAndRetriesAfterAStrokeDuringTheComparison)
{
    MergeCase c;
    // The collaborator changes rows 200 to 209 and the local stroke rows 0 to 9 of one tile: the
    // merge must decode sources, yet can succeed.
    const QImage low = withRows(tilePicture(1), 200, 210, qRgb(0, 255, 0));
    paint(c.remote, 0, {0, 0}, low);
    const QString value = rastrelOf(stored(c.remote));
    Fixture f(c.node(), layersFromArchive(c.base), false, true);
    paint(f.session->gpu(), 0, {0, 0}, withRows(tilePicture(1), 0, 10, qRgb(255, 0, 0)));
    f.arrive(QJsonObject{{u"rastrel"_s, value}});
    ASSERT_EQ(f.session->pendingArchive(), value);
    const std::shared_ptr<Cancellation> loop = f.session->incomingPaint();
    ASSERT_NE(loop, nullptr);
    // The same value again starts no second loop.
    f.session->receivePainting(value);
    EXPECT_EQ(f.session->incomingPaint(), loop);

    {
        PoolStall stall;
        // After 80 of quiet the loop begins its merge, which stops at the decode because the pool
        // is busy.
        f.clock.advance(80);
        // The comparison waits for its decode; a local change lands meanwhile.
        f.session->changed();
        stall.release();
        // Lets the freed decode hand its result back, so that the interrupted attempt ends inside
        // this block.
        FakeClock::spin();
    }
    // The attempt was given up because the session changed under it, which is no error for the
    // user: no message appears, the value stays pending and the original is still the old one.
    EXPECT_TRUE(f.session->message().isEmpty()) << f.session->message().toStdString();
    EXPECT_EQ(f.session->pendingArchive(), value);
    EXPECT_NE(f.session->original().value(u"rastrel"_s).toString(), value);
    const qint64 revision = f.session->revision();
    // Drain the view preparation the change queued, then the next quiet moment merges.
    ASSERT_TRUE(drain(*f.session));
    f.clock.advance(80);
    EXPECT_EQ(f.session->original().value(u"rastrel"_s).toString(), value) << f.session->message().toStdString();
    EXPECT_FALSE(f.session->pendingArchive());
    // Taking in the collaborator's pixels counts as a change of the session as well.
    EXPECT_GT(f.session->revision(), revision);
    EXPECT_EQ(f.clock.sleeping(), 0u);
}

TEST(RemotePaintLoop, RefusalIsShownWhenNothingMovedAndWaitsWhileStroking)
{
    MergeCase c;
    // Blue and the local red lie on the same rows, so a merge is bound to be refused; the question
    // is when the refusal shows.
    paint(c.remote, 0, {0, 0}, withRows(tilePicture(1), 0, 10, qRgb(0, 0, 255)));
    const QString value = rastrelOf(stored(c.remote));
    Fixture f(c.node(), layersFromArchive(c.base), false, true);
    paint(f.session->gpu(), 0, {0, 0}, withRows(tilePicture(1), 0, 10, qRgb(255, 0, 0)));
    f.arrive(QJsonObject{{u"rastrel"_s, value}});
    f.session->gpu().setPainting(true);
    // Three quiet periods pass during the stroke. The loop goes back to sleep each time without
    // merging, hence no message and exactly one sleeper.
    f.clock.advance(80 * 3);
    EXPECT_TRUE(f.session->message().isEmpty());
    EXPECT_EQ(f.clock.sleeping(), 1u);
    f.session->gpu().setPainting(false);
    f.clock.advance(80);
    EXPECT_EQ(f.session->message(), RastrelGPU::overlapMessage);
    // A refusal with nothing changed meanwhile would come out the same again, so the loop drops
    // the value and ends.
    EXPECT_FALSE(f.session->pendingArchive());
    EXPECT_EQ(f.clock.sleeping(), 0u);
}

TEST(RemotePaintLoop, ValueWhileSavingIsNotMergedAndANewerValueReplacesTheLoop)
{
    MergeCase c;
    Fixture f(c.node(), layersFromArchive(c.base), false, true);
    // While a save runs, an arriving value is neither queued nor remembered.
    f.session->setSaving(true);
    f.session->receivePainting(u"remote one"_s);
    EXPECT_EQ(f.session->incomingPaint(), nullptr);
    EXPECT_FALSE(f.session->pendingArchive());
    f.session->setSaving(false);
    // The base's own value is nothing new.
    f.session->receivePainting(rastrelOf(c.base));
    EXPECT_EQ(f.session->incomingPaint(), nullptr);

    // The second value cancels the first loop and takes its place. On waking, the cancelled loop
    // mustn't clear the pending value that now belongs to its successor.
    f.session->receivePainting(u"remote one"_s);
    const std::shared_ptr<Cancellation> first = f.session->incomingPaint();
    f.session->receivePainting(u"remote two"_s);
    EXPECT_TRUE(first->isCancelled());
    EXPECT_EQ(f.session->pendingArchive(), u"remote two"_s);
    // The node does not hold that value: the loop ends, and the cancelled one leaves the field.
    f.clock.advance(80);
    EXPECT_FALSE(f.session->pendingArchive());
    EXPECT_EQ(f.clock.sleeping(), 0u);
}

} // namespace
