// The copy of a linked source's visible layers over counting stand-ins of read and write:
// which layers stay, how tiles are grouped and stored once, the final two blobs, the
// refusals, cancellation between groups, and reads and uploads out at once.
#include "LinksTesting.h"

#include "hosted/CollaborationAPI.h"
#include "links/LinkedImage.h"
#include "raster/PixelArchive.h"

#include <QCoro/QCoroTimer>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <chrono>

using namespace brevant;
using namespace links_test;

namespace {

// The blobs are the prefix and a running number, "t0", "t1" and so on, so layers given different
// prefixes share no bytes. The references come back in that order, which lets a test name a tile
// by its index.
QStringList distinctTiles(FakeSource& source, const QString& prefix, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(source.add((prefix + QString::number(i)).toUtf8()));
    return out;
}

// The revision defaults to 7 so that it cannot be confused with the 0 that a record without a
// revision gives.
LinkedImage record(const QJsonObject& node, std::optional<qint64> revision = 7)
{
    return {QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"), QStringLiteral("Poster"), node, revision};
}

} // namespace

TEST(LinkedCopy, KeepsVisibleLayersAndStoresEachSourceOnce)
{
    // `layers` is a function because tile references come from the case's own source, which does
    // not exist until the case runs.
    struct Case {
        const char* what;
        std::function<QList<PixelArchive::Layer>(FakeSource&)> layers;
        QStringList kept; // layer ids of the copy
        QList<qsizetype> writes; // blobs per write call, the final two included
    };
    const QList<Case> cases{
        {"all hidden",
         [](FakeSource& s) {
             // With every layer dropped, the copy still holds one layer, a blank one with the id
             // "empty". The five hidden tiles are not written, which leaves only the final two
             // blobs.
             return QList{layer(QStringLiteral("a"), false, 1, distinctTiles(s, QStringLiteral("a"), 3)),
                          layer(QStringLiteral("b"), false, 0.5f, distinctTiles(s, QStringLiteral("b"), 2))};
         },
         {QStringLiteral("empty")},
         {2}},
        {"all at opacity 0",
         [](FakeSource& s) {
             // Opacity 0 counts as hidden even though the layer is marked visible.
             return QList{layer(QStringLiteral("a"), true, 0, distinctTiles(s, QStringLiteral("a"), 3))};
         },
         {QStringLiteral("empty")},
         {2}},
        {"hidden at full opacity and visible at 0 dropped, 0.01 kept",
         [](FakeSource& s) {
             // Only the three tiles of "faint" are written, then the final two; the four tiles of
             // the other layers are left out.
             return QList{layer(QStringLiteral("hidden"), false, 1, distinctTiles(s, QStringLiteral("h"), 2)),
                          layer(QStringLiteral("clear"), true, 0, distinctTiles(s, QStringLiteral("c"), 2)),
                          layer(QStringLiteral("faint"), true, 0.01f, distinctTiles(s, QStringLiteral("f"), 3))};
         },
         {QStringLiteral("faint")},
         {3, 2}},
        {"one source in 30 tiles of two layers",
         [](FakeSource& s) {
             // 20 + 10 tiles name one source, so a single blob is stored and all 30 tiles of the
             // copy can refer to it.
             const QString shared = s.add("shared tile");
             return QList{layer(QStringLiteral("a"), true, 1, QStringList(20, shared)),
                          layer(QStringLiteral("b"), true, 0.5f, QStringList(10, shared))};
         },
         {QStringLiteral("a"), QStringLiteral("b")},
         {1, 2}},
        {"25 distinct tiles",
         [](FakeSource& s) {
             // A group holds at most 24 tiles: 25 make one write of 24 and one of 1, and the
             // picture and archive follow as a write of 2.
             return QList{layer(QStringLiteral("a"), true, 1, distinctTiles(s, QStringLiteral("t"), 25))};
         },
         {QStringLiteral("a")},
         {24, 1, 2}},
        {"a group whose sources were stored before",
         [](FakeSource& s) {
             // The second layer repeats the 24 sources of the first. Its tiles have nothing new to
             // store, and that must lead to no write at all rather than to an empty one.
             const QStringList tiles = distinctTiles(s, QStringLiteral("t"), 24);
             return QList{layer(QStringLiteral("a"), true, 1, tiles), layer(QStringLiteral("b"), true, 1, tiles)};
         },
         {QStringLiteral("a"), QStringLiteral("b")},
         {24, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSource source;
        FakeStore store;
        PixelArchive original = archive(c.layers(source));
        // Just the third case starts with this word, and its third layer is the one that is kept.
        // The unusual values are there so that a copy that lost one would fail the comparison
        // below.
        if (QLatin1String(c.what).startsWith(QLatin1String("hidden"))) {
            PixelArchive::Layer& faint = original.layers[2];
            faint.blend = QStringLiteral("multiply");
            faint.locked = true;
            faint.shadows = 0.1f;
            faint.midpoint = 0.2f;
            faint.filmScale = 2;
        }
        const QString flattened = source.add("flattened picture");
        const auto copied =
            outcome(record(imageNode(original, flattened)).copyVisibleLayers(source.read(), store.write()));
        ASSERT_TRUE(copied.value) << copied.failure.value_or(QString()).toStdString();
        EXPECT_EQ(store.sizes(), c.writes);
        // The read and write functions must be called on the main thread.
        EXPECT_FALSE(source.offMainThread);
        EXPECT_FALSE(store.offMainThread);

        // Every source read once; the final write holds the flattened picture, then the archive.
        for (auto it = source.reads.constBegin(); it != source.reads.constEnd(); ++it)
            EXPECT_EQ(it.value(), 1) << it.key().toStdString();
        const QJsonObject& values = *copied.value;
        EXPECT_EQ(values.keys().size(), 7);
        const QList<QByteArray>& last = store.batches.last();
        EXPECT_EQ(last[0], QByteArray("flattened picture"));
        // The references name the store's document and not the source's, so the copy does not
        // depend on the source afterwards.
        EXPECT_EQ(values.value(QStringLiteral("src")).toString(), assetOf(store.document, last[0]));
        EXPECT_EQ(values.value(QStringLiteral("rastrel")).toString(), assetOf(store.document, last[1]));
        EXPECT_EQ(values.value(QStringLiteral("naturalWidth")).toInteger(), original.width);
        EXPECT_EQ(values.value(QStringLiteral("naturalHeight")).toInteger(), original.height);
        EXPECT_EQ(values.value(QStringLiteral("linkedImageID")).toString(),
                  QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
        EXPECT_EQ(values.value(QStringLiteral("linkedImageTitle")).toString(), QStringLiteral("Poster"));
        EXPECT_EQ(values.value(QStringLiteral("linkRevision")).toInteger(), 7);

        const PixelArchive copy = PixelArchive::decode(last[1]);
        EXPECT_NO_THROW(copy.validate());
        QStringList kept;
        for (const PixelArchive::Layer& l : copy.layers)
            kept.append(l.id);
        EXPECT_EQ(kept, c.kept);
        // Each kept layer as it was, with each tile's bytes stored unchanged under its new reference.
        for (const PixelArchive::Layer& l : copy.layers) {
            // The blank layer has no original to be compared with, so its values are checked here
            // and the rest of the loop is skipped.
            if (l.id == QLatin1String("empty")) {
                EXPECT_EQ(l.name, QStringLiteral("Paint Layer"));
                EXPECT_TRUE(l.visible);
                EXPECT_EQ(l.opacity, 1);
                EXPECT_EQ(l.blend, QStringLiteral("normal"));
                EXPECT_FALSE(l.locked);
                EXPECT_TRUE(l.tiles.isEmpty());
                EXPECT_FALSE(l.film || l.filmScale || l.filmSeed || l.curves);
                continue;
            }
            const auto before = std::find_if(original.layers.begin(), original.layers.end(),
                                             [&](const PixelArchive::Layer& o) { return o.id == l.id; });
            ASSERT_NE(before, original.layers.end());
            // As the format writes it: "role" and the tone values always carry a value.
            PixelArchive::Layer expected = PixelArchive::decode(archive({*before}).encode()).layers[0];
            // Position is what ties a copied tile to its original, since the copy gives each tile
            // a new reference.
            QHash<std::pair<qint64, qint64>, QString> was;
            for (const PixelArchive::Tile& tile : before->tiles)
                was.insert({tile.x, tile.y}, tile.src);
            ASSERT_EQ(l.tiles.size(), before->tiles.size());
            for (const PixelArchive::Tile& tile : l.tiles) {
                EXPECT_TRUE(store.stored.contains(tile.src));
                // Follows both references to their bytes: the new one in the store, the old one in
                // the source.
                EXPECT_EQ(store.stored.value(tile.src), source.bytes.value(was.value({tile.x, tile.y})));
            }
            // The tile references differ by design and were checked above, so they are cleared on
            // both sides. Everything else in the layer must be equal.
            PixelArchive::Layer compared = l;
            compared.tiles.clear();
            expected.tiles.clear();
            EXPECT_EQ(compared, expected);
        }
    }
}

// 25 tiles make batch 0 with 24 blobs, batch 1 with 1 and batch 2 with the final two. The number
// of references has to match the number of blobs exactly, so three answers for two blobs are
// refused just like one.
TEST(LinkedCopy, ShortAnswersOfTheStoreEndTheCopyWithNoValues)
{
    const struct {
        const char* what;
        qsizetype batch;
        qsizetype given;
    } cases[] = {{"23 for a group of 24", 0, 23},
                 {"none for a group", 1, 0},
                 {"one for the final two", 2, 1},
                 {"three for the final two", 2, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSource source;
        FakeStore store;
        store.answers = [&](qsizetype batch, qsizetype blobs) { return batch == c.batch ? c.given : blobs; };
        const PixelArchive original =
            archive({layer(QStringLiteral("a"), true, 1, distinctTiles(source, QStringLiteral("t"), 25))});
        const auto copied =
            outcome(record(imageNode(original, source.add("flat"))).copyVisibleLayers(source.read(), store.write()));
        EXPECT_FALSE(copied.value);
        EXPECT_EQ(copied.failure, QStringLiteral("Image upload incomplete."));
        // The batch with the wrong count is the last one sent: a bad answer to batch 0 means one
        // write in all, a bad answer to batch 2 means three.
        EXPECT_EQ(store.batches.size(), c.batch + 1);
    }
}

TEST(LinkedCopy, ArchiveSourcesAndFailuresOfTheArchive)
{
    // All the blocks share this source, so its read counts add up from one block to the next
    // unless they are cleared.
    FakeSource source;
    const PixelArchive original =
        archive({layer(QStringLiteral("a"), true, 1, distinctTiles(source, QStringLiteral("t"), 2))});
    const QString flat = source.add("flat");

    // An archive stored as an asset of the source is read through `read`, once.
    {
        FakeStore store;
        const QString archiveReference = source.add(original.encode());
        const auto copied = outcome(
            record(imageNode(original, flat, archiveReference)).copyVisibleLayers(source.read(), store.write()));
        ASSERT_TRUE(copied.value) << copied.failure.value_or(QString()).toStdString();
        EXPECT_EQ(source.reads.value(archiveReference), 1);
    }
    // Held inline, the archive is no read; a record without a revision links revision 0.
    {
        FakeStore store;
        // Cleared because the block above has read the same tiles and picture.
        source.reads.clear();
        const auto copied =
            outcome(record(imageNode(original, flat), std::nullopt).copyVisibleLayers(source.read(), store.write()));
        ASSERT_TRUE(copied.value);
        EXPECT_EQ(source.reads.size(), 3); // two tiles and the flattened picture
        EXPECT_EQ(copied.value->value(QStringLiteral("linkRevision")), QJsonValue(0));
    }
    // Text that is no archive, and an archive that breaks the format's rules, end with their sentences.
    PixelArchive badTileSize = original;
    // Such an archive can still be encoded and decoded; it fails the check of its rules, so it
    // gets a different sentence from text that cannot be read.
    badTileSize.tileSize = 128;
    const struct {
        QString rastrel;
        QString failure;
    } broken[] = {{QStringLiteral("not an archive"), PixelArchive::unreadableMessage},
                  {QString::fromUtf8(badTileSize.encode()), PixelArchive::archiveMessage},
                  {source.add("{\"version\":1}"), PixelArchive::unreadableMessage}};
    for (const auto& b : broken) {
        FakeStore store;
        const auto copied =
            outcome(record(imageNode(original, flat, b.rastrel)).copyVisibleLayers(source.read(), store.write()));
        EXPECT_EQ(copied.failure, b.failure) << b.rastrel.left(40).toStdString();
        // The archive is read and checked before the first write, so a broken one stores nothing.
        EXPECT_TRUE(store.batches.isEmpty());
    }
    // A tile the source cannot give ends the copy with read's error.
    {
        FakeStore store;
        PixelArchive missing = original;
        // The reference names the right document, but its bytes were never added, so the failure
        // comes from the read itself. The first tile can be read, yet nothing is stored, because a
        // group is written only once all its reads have succeeded.
        missing.layers[0].tiles[1].src = assetOf(source.document, "never stored");
        const auto copied = outcome(record(imageNode(missing, flat)).copyVisibleLayers(source.read(), store.write()));
        EXPECT_EQ(copied.failure, QStringLiteral("Image asset unavailable."));
        EXPECT_TRUE(store.batches.isEmpty());
    }
}

TEST(LinkedCopy, AnArchiveOfAnotherDocumentIsRefusedWithoutARequest)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const QString base = QStringLiteral("http://127.0.0.1:%1/brevant/").arg(listener.serverPort());
    FakeSource other;
    // Differs from the id that record() gives the image, which is what puts the archive's
    // reference out of scope.
    other.document = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
    const PixelArchive original = archive({layer(QStringLiteral("a"), true, 1, {})});
    const LinkedImage image =
        record(imageNode(original, QStringLiteral("data:image/png;base64,AAAA"), other.add(original.encode())));
    FakeStore store;
    const auto copied = outcome(image.copyVisibleLayers(
        [&](QString reference) { return image.data(reference, base, QStringLiteral("token")); }, store.write()));
    EXPECT_EQ(copied.failure, LinkedImage::scopeMessage);
    EXPECT_TRUE(store.batches.isEmpty());
    EXPECT_FALSE(listener.waitForNewConnection(50));
}

// 60 tiles would make groups of 24, 24 and 12. The cancellation comes with the first write, so
// that write stays the only one and no tile of the second group is read.
TEST(LinkedCopy, CancellationEndsTheCopyAtTheNextGroup)
{
    FakeSource source;
    FakeStore store;
    auto cancellation = std::make_shared<Cancellation>();
    store.afterBatch = [&](qsizetype batch) {
        if (batch == 0)
            cancellation->cancel();
    };
    const PixelArchive original =
        archive({layer(QStringLiteral("a"), true, 1, distinctTiles(source, QStringLiteral("t"), 60))});
    const auto copied = outcome(
        record(imageNode(original, source.add("flat"))).copyVisibleLayers(source.read(), store.write(), cancellation));
    EXPECT_FALSE(copied.value);
    EXPECT_EQ(copied.failure, QStringLiteral("Operation canceled"));
    EXPECT_EQ(store.sizes(), QList<qsizetype>{24});
    EXPECT_EQ(source.reads.size(), 24);
}

namespace {

// Reads and uploads that answer after a delay of their own, so that several are out
// at once and end out of order; counts how many were out together.
struct SlowSource {
    // Does the real reading and counting once the delay is over.
    FakeSource source;
    std::function<int(const QString& reference)> delay = [](const QString&) { return 2; };
    // A reference that fails after its delay, and the sentence it fails with.
    QHash<QString, QString> failures;
    int out = 0;
    int mostOut = 0;
    QStringList started;

    // The returned function holds a pointer to this object, which therefore has to outlive the
    // copy.
    LinkedImage::Read read()
    {
        return [this](QString reference) -> QCoro::Task<QByteArray> {
            // Noted before the delay, so the list shows the order in which reads were started and
            // not the order in which they ended.
            started.append(reference);
            mostOut = std::max(mostOut, ++out);
            co_await QCoro::sleepFor(std::chrono::milliseconds(delay(reference)));
            // Counted down before the failure is thrown, so that a failed read also counts as
            // ended.
            --out;
            if (failures.contains(reference))
                throw BrevantError(failures.value(reference));
            const QCoro::Task<QByteArray> reading = source.read()(reference);
            co_return co_await reading;
        };
    }
};

// An upload that takes a while to answer, with the same counting of how many are out together.
struct SlowStore {
    FakeStore store;
    int delay = 20;
    int out = 0;
    int mostOut = 0;

    LinkedImage::Write write()
    {
        return [this](QList<QByteArray> blobs) -> QCoro::Task<QStringList> {
            mostOut = std::max(mostOut, ++out);
            // The blobs are handed to the store before the delay, so its batches are listed in the
            // order of the calls however long the answers take.
            const QCoro::Task<QStringList> storing = store.write()(std::move(blobs));
            QStringList references = co_await storing;
            co_await QCoro::sleepFor(std::chrono::milliseconds(delay));
            --out;
            co_return references;
        };
    }
};

} // namespace

// Reads may end in any order, but tiles must keep their places and groups must be written in
// sequence.
TEST(LinkedCopy, ReadsAndUploadsOverlapAndTheirResultsKeepTheirOrder)
{
    SlowSource slow;
    SlowStore store;
    // 60 tiles fill two groups and part of a third, enough for reads of one group to run during
    // the upload of another.
    const QStringList tiles = distinctTiles(slow.source, QStringLiteral("t"), 60);
    // Later tiles answer sooner.
    slow.delay = [&tiles](const QString& reference) { return 1 + int(tiles.size() - tiles.indexOf(reference)) % 9; };
    const PixelArchive original = archive({layer(QStringLiteral("a"), true, 1, tiles)});
    const auto copied =
        outcome(record(imageNode(original, slow.source.add("flat"))).copyVisibleLayers(slow.read(), store.write()));
    ASSERT_TRUE(copied.value) << copied.failure.value_or(QString()).toStdString();
    EXPECT_EQ(store.store.sizes(), (QList<qsizetype>{24, 24, 12, 2}));
    EXPECT_GT(slow.mostOut, 1);
    // At most 8 reads and 2 uploads may be out at the same time, and the line above demands that
    // reads really do overlap.
    EXPECT_LE(slow.mostOut, 8);
    EXPECT_LE(store.mostOut, 2);
    EXPECT_EQ(slow.out, 0);
    EXPECT_EQ(store.out, 0);
    // Started in order, and each tile's copy holds its own bytes.
    EXPECT_EQ(slow.started.mid(0, 60), tiles);
    const PixelArchive copy = PixelArchive::decode(store.store.batches.last()[1]);
    ASSERT_EQ(copy.layers.size(), 1);
    ASSERT_EQ(copy.layers[0].tiles.size(), 60);
    for (qsizetype i = 0; i < 60; ++i)
        EXPECT_EQ(store.store.stored.value(copy.layers[0].tiles[i].src), slow.source.bytes.value(tiles[i])) << i;
}

// The failure reported is the first in the order of the work and not the first in time. In the
// first case tile 5 fails after 1 ms and tile 3 after 15, yet tile 3 is named. In the last, tile
// 30 fails while the first upload is still out, but the upload belongs to the earlier group, so
// its sentence wins.
TEST(LinkedCopy, TheFirstFailureInOrderWinsOnceEverythingOutHasEnded)
{
    const struct {
        const char* what;
        QList<int> failing; // tile indexes, the first failing slowly
        qsizetype shortBatch; // the upload answering one reference short, or -1
        QString failure;
        // Uploads begun before the copy ended: none if a read of the first group fails. Tile 30
        // belongs to the second group, tiles 24 to 47, so by then the first upload has been sent.
        qsizetype uploads;
    } cases[] = {
        {"an earlier read failing after a later one", {3, 5}, -1, QStringLiteral("tile 3"), 0},
        {"a read of the second group failing while the first upload is out", {30}, -1, QStringLiteral("tile 30"), 1},
        {"the first upload answering short while a read of the next group fails",
         {30},
         0,
         QStringLiteral("Image upload incomplete."),
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SlowSource slow;
        SlowStore store;
        // Longer than the slowest read, so the first upload is still out when tile 30 fails.
        store.delay = 40;
        const QStringList tiles = distinctTiles(slow.source, QStringLiteral("t"), 60);
        for (int index : c.failing)
            slow.failures.insert(tiles[index], QStringLiteral("tile %1").arg(index));
        const QString slowFailure = tiles[c.failing.first()];
        slow.delay = [slowFailure](const QString& reference) { return reference == slowFailure ? 15 : 1; };
        // Without a short batch `answers` stays unset and each upload gets its full number of
        // references.
        if (c.shortBatch >= 0)
            store.store.answers = [&c](qsizetype batch, qsizetype blobs) {
                return batch == c.shortBatch ? blobs - 1 : blobs;
            };
        const PixelArchive original = archive({layer(QStringLiteral("a"), true, 1, tiles)});
        const auto copied =
            outcome(record(imageNode(original, slow.source.add("flat"))).copyVisibleLayers(slow.read(), store.write()));
        EXPECT_FALSE(copied.value);
        EXPECT_EQ(copied.failure, c.failure);
        EXPECT_EQ(store.store.batches.size(), c.uploads);
        // The copy may not end while a read or an upload is still out, because those use `slow`
        // and `store`, which are gone when this case ends.
        EXPECT_EQ(slow.out, 0);
        EXPECT_EQ(store.out, 0);
    }
}
