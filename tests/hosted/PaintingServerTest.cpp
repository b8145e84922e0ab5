// The painting of a hosted image document against the real workspace server: written by the
// automatic write, closed, and opened again by a second client with an empty asset cache.
#include "HostedEnvironment.h"
#include "MemoryStore.h"
#include "raster/SessionFixtures.h"

#include "core/BrevantError.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/LiveConnection.h"
#include "hosted/SessionServices.h"
#include "hosted/SharedLaunch.h"
#include "model/EditorModel.h"
#include "raster/PixelArchive.h"
#include "raster/PixelAssets.h"
#include "raster/RastrelSession.h"
#include "raster/TilePng.h"

#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <cstring>
#include <gtest/gtest.h>

using namespace brevant;
using hosted_test::await;
using hosted_test::spinUntil;
using test::tileOf;
using test::tilePicture;

namespace {

constexpr int T = TileBuffer::side;

// A page, an image node without pixels, and the project node that makes this an image document by
// pointing at the image through its id.
QJsonObject imageDocument()
{
    return QJsonDocument::fromJson(R"({
      "p1": {"kind": "page", "width": 600, "height": 400, "order": 0},
      "img": {"kind": "image", "page": "p1", "width": 512, "height": 256, "name": "Photo"},
      "project": {"kind": "project", "documentType": "image", "imageID": "img"}})")
        .object();
}

// One client of the hosted document.
struct Client {
    std::unique_ptr<EditorModel> model;
    std::shared_ptr<LiveConnection> live;

    Client(const QString& doc, const QString& token)
    {
        model = std::make_unique<EditorModel>(DocumentSession::defaultData());
        live = LiveConnection::forDocument(model.get(), SharedLaunch::make(hosted_test::server().base(), doc, doc),
                                           std::nullopt, hosted_test::server().userId(token));
        model->setLive(live);
        live->start();
    }
    ~Client()
    {
        // The order is deliberate: the pixel editor is detached while the model still exists, the
        // connection is stopped while the model it was given by pointer is alive, and only then is
        // the model destroyed. Left to the members alone, the connection handle would be released
        // first.
        model->setPixelEditor(nullptr);
        live->stop();
        model.reset();
    }
    // Looked up afresh on each call, so it reflects edits that have come in since; empty when the
    // document has no such node.
    QJsonObject node() const { return model->document().value(QStringLiteral("img")).toObject(); }
};

class PaintingServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starts from an empty cache, so files left by an earlier run cannot stand in for what
        // this test writes.
        QDir(PixelAssets::folder()).removeRecursively();
        CollaborationKeys::useStore(keys);
        owner = hosted_test::server().signIn(QStringLiteral("Paula"));
        doc = hosted_test::server().createDocument(owner, imageDocument());
        ASSERT_FALSE(doc.isEmpty());
        // Clients find their token under the server's base followed by "session", so it must be
        // stored before the first one is made.
        keys->items[hosted_test::server().base() + QStringLiteral("session")] = owner.toUtf8();
    }
    void TearDown() override
    {
        CollaborationKeys::useStore(std::make_shared<MemoryStore>());
        QDir(PixelAssets::folder()).removeRecursively();
    }

    std::shared_ptr<MemoryStore> keys = std::make_shared<MemoryStore>();
    QString owner;
    QString doc;
};

} // namespace

TEST_F(PaintingServer, WrittenPaintingOpensInASecondClientWithTheSamePixels)
{
    QString src;
    QString rastrel;
    {
        Client first(doc, owner);
        // The model starts from default data, so being an image document shows that the hosted
        // content has arrived.
        ASSERT_TRUE(spinUntil([&] { return first.live->ready() && first.model->isImageDocument(); }, 30000));
        RastrelGPU gpu(512, 256);
        gpu.addLayer(QStringLiteral("Paint"));
        gpu.setViewport(QRectF(0, 0, 512, 256));
        // The canvas is moved into the session; from here on it is reached only through the
        // session.
        auto session =
            std::make_shared<RastrelSession>(first.model.get(), QStringLiteral("img"), first.node(), std::move(gpu));
        first.model->setPixelEditor(session);
        // Painted as an action paints: the tiles change, then the session hears of it.
        session->gpu().importTile(0, {0, 0}, tileOf(tilePicture(1)));
        // Tile column i holds picture i + 1, the pairing the checks at the end rely on.
        session->gpu().importTile(0, {1, 0}, tileOf(tilePicture(2)));
        session->changed();
        ASSERT_TRUE(session->imageDirty());
        ASSERT_TRUE(session->scheduledSave());
        // Both conditions are needed, since a write can still be running when the dirty mark is
        // already gone.
        ASSERT_TRUE(spinUntil([&] { return !session->imageDirty() && !session->writingImage(); }, 30000));
        ASSERT_FALSE(session->imageSaveError()) << session->imageSaveError()->toStdString();
        ASSERT_TRUE(session->message().isEmpty()) << session->message().toStdString();

        // The node holds references only; the archive's tiles are references too.
        src = first.node().value(QStringLiteral("src")).toString();
        rastrel = first.node().value(QStringLiteral("rastrel")).toString();
        EXPECT_TRUE(PixelAssets::isReference(src)) << src.left(60).toStdString();
        EXPECT_TRUE(PixelAssets::isReference(rastrel)) << rastrel.left(60).toStdString();
        EXPECT_EQ(first.node().value(QStringLiteral("naturalWidth")).toDouble(), 512);
        // Leaving the document writes nothing more, and the edit reaches the server.
        finishEditing(*first.model);
        // Leaving this scope stops the connection, so the edit has to be handed over before that.
        ASSERT_TRUE(spinUntil([&] { return first.live->canHandoff(); }, 30000));
    }

    // Emptied again so that the second client must fetch every asset from the server instead of
    // finding the first client's files.
    QDir(PixelAssets::folder()).removeRecursively();
    Client second(doc, owner);
    ASSERT_TRUE(spinUntil(
        [&] { return second.live->ready() && second.node().value(QStringLiteral("rastrel")).toString() == rastrel; },
        30000));
    EXPECT_EQ(second.node().value(QStringLiteral("src")).toString(), src);

    // Loading takes two stages: the archive gives sizes, layers and tile positions, and each
    // tile's pixels are a further asset loaded through its own reference.
    const PixelArchive archive = PixelArchive::decode(await(PixelAssets::load(rastrel, second.live.get())));
    EXPECT_EQ(archive.width, 512);
    ASSERT_EQ(archive.layers.size(), 1);
    ASSERT_EQ(archive.layers[0].tiles.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const PixelArchive::Tile& tile = archive.layers[0].tiles[i];
        EXPECT_EQ(tile.x, i);
        ASSERT_TRUE(PixelAssets::isReference(tile.src));
        const QImage pixels = TilePng::decode(await(PixelAssets::load(tile.src, second.live.get())));
        const QImage expected = tilePicture(i + 1);
        // Compared row by row because an image may pad its rows; only the bytes that hold pixels
        // count.
        for (int y = 0; y < T; ++y)
            ASSERT_EQ(std::memcmp(pixels.constScanLine(y), expected.constScanLine(y), TileBuffer::rowBytes), 0) << y;
    }
    // The flattened picture as the page renderer shows the node.
    const QImage picture =
        QImage::fromData(await(PixelAssets::load(src, second.live.get()))).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(picture.size(), QSize(512, 256));
    // Column 300 lies in the second tile, so it is matched with column 300 - T of picture 2. Both
    // sides are converted to one format first, so that the pixel values can be compared.
    EXPECT_EQ(picture.pixel(300, 40), tilePicture(2).convertToFormat(QImage::Format_ARGB32).pixel(300 - T, 40));
}
