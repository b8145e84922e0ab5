// Two participants painting one hosted image through the real workspace server: the draft of
// one reaches the other as a live preview, the other's saved painting reaches the first, which
// merges it into its open session, and the first's save then holds both.
#include "HostedEnvironment.h"
#include "MemoryStore.h"
#include "raster/SessionFixtures.h"

#include "hosted/CollaborationKeys.h"
#include "hosted/LiveConnection.h"
#include "hosted/SharedLaunch.h"
#include "model/EditorModel.h"
#include "raster/PixelArchive.h"
#include "raster/PixelAssets.h"
#include "raster/RastrelExport.h"
#include "raster/RastrelSession.h"
#include "raster/TilePng.h"

#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <cstring>
#include <gtest/gtest.h>

using namespace brevant;
using namespace Qt::StringLiterals;
using hosted_test::await;
using hosted_test::spinUntil;
using test::tileOf;
using test::tilePicture;

namespace {

// The painted image is two tiles wide and one high, so tile keys {0, 0} and {1, 0} cover all of
// it.
constexpr int T = TileBuffer::side;

// A layout page with one image painted before: an empty one-layer archive, inline.
QJsonObject layoutDocument()
{
    // The layer starts without tiles, so each tile in the final archive must come from one of the
    // two participants.
    PixelArchive archive;
    archive.width = 2 * T;
    archive.height = T;
    PixelArchive::Layer layer;
    layer.id = u"L"_s;
    layer.name = u"Paint"_s;
    archive.layers = {layer};
    QJsonObject table = QJsonDocument::fromJson(R"({
      "p1": {"kind": "page", "width": 600, "height": 400, "order": 0},
      "img": {"kind": "image", "page": "p1", "width": 512, "height": 256, "name": "Photo",
              "naturalWidth": 512, "naturalHeight": 256}})")
                            .object();
    QJsonObject image = table.value(u"img"_s).toObject();
    // QJsonObject has value semantics: `image` is a copy taken out of the table, and the archive
    // reaches the document only because the copy is inserted again below.
    image.insert(u"rastrel"_s, QString::fromUtf8(archive.encode()));
    table.insert(u"img"_s, image);
    return table;
}

// One participant: a model, its live connection and, once open() has run, the painting session.
// Both participants live in one process and meet only through the server.
struct Client {
    std::unique_ptr<EditorModel> model;
    std::shared_ptr<LiveConnection> live;
    std::shared_ptr<RastrelSession> session;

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
        // A test that stops before open() leaves no session. Each of the three tasks may also be
        // absent. They are cancelled first, so that no draft, merge or delayed save runs on while
        // the parts below are taken down.
        if (session) {
            for (const auto& task : {session->draftPreview(), session->incomingPaint(), session->scheduledSave()})
                if (task)
                    task->cancel();
        }
        // The session was given a plain pointer to the model, so the model lets go of its editor
        // and the session is dropped before the model is.
        model->setPixelEditor(nullptr);
        live->stop();
        session.reset();
        model.reset();
    }
    // Reads the model anew at each call, so the waits below see a change as soon as the document
    // has it.
    QJsonObject node() const { return model->document().value(u"img"_s).toObject(); }
    // Opens the painting as the document holds it.
    void open()
    {
        const PixelArchive archive = await(RastrelExport::archive(node().value(u"rastrel"_s).toString(), live.get()));
        RastrelGPU gpu = layersFromArchive(archive);
        gpu.setViewport(QRectF(0, 0, gpu.width(), gpu.height()));
        // The session starts from the node as it is now. This is the state that original() is
        // later compared with, once the other's save has come in.
        session = std::make_shared<RastrelSession>(model.get(), u"img"_s, node(), std::move(gpu));
        model->setPixelEditor(session);
    }
    void paint(PixelTile key, int seed)
    {
        // The tile goes straight into layer 0, past the brush tools, so changed() has to follow to
        // tell the session that there is something new.
        session->gpu().importTile(0, key, tileOf(tilePicture(seed)));
        session->changed();
    }
};

class PaintingTogether : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir(PixelAssets::folder()).removeRecursively();
        // The store has to be in place before the clients are made, and the owner's token is filed
        // in it under the server's base address followed by "session".
        CollaborationKeys::useStore(keys);
        owner = hosted_test::server().signIn(u"Paula"_s);
        doc = hosted_test::server().createDocument(owner, layoutDocument());
        ASSERT_FALSE(doc.isEmpty());
        keys->items[hosted_test::server().base() + u"session"_s] = owner.toUtf8();
    }
    void TearDown() override
    {
        // A fresh store takes the place of this one, so the token does not carry over into the
        // next test.
        CollaborationKeys::useStore(std::make_shared<MemoryStore>());
        QDir(PixelAssets::folder()).removeRecursively();
    }

    std::shared_ptr<MemoryStore> keys = std::make_shared<MemoryStore>();
    QString owner;
    QString doc;
};

} // namespace

TEST_F(PaintingTogether, DraftReachesThePeerAndTheirSaveIsMergedBeforeOurs)
{
    // Both clients use the same account, so they are told apart as two connections and not as two
    // users.
    Client a(doc, owner);
    Client b(doc, owner);
    ASSERT_TRUE(spinUntil([&] { return a.live->ready() && b.live->ready(); }, 30000));
    a.model->sendPresence(std::nullopt);
    b.model->sendPresence(std::nullopt);
    // The draft travels in a peer record, so each side must know the other before any painting
    // starts.
    ASSERT_TRUE(spinUntil([&] { return !a.model->peers().isEmpty() && !b.model->peers().isEmpty(); }, 30000));
    a.open();
    b.open();

    // A paints the left tile: B's peer record of A carries the draft.
    a.paint({0, 0}, 1);
    // Gives the Base64 text of the draft for this image, or an empty string when no peer has one.
    // The same lambda therefore serves to wait for the draft and, at the end, for its withdrawal.
    const auto draftAtB = [&]() -> QString {
        for (const QJsonObject& peer : b.model->peers()) {
            const QJsonObject preview = peer.value(u"preview"_s).toObject();
            if (preview.value(u"id"_s).toString() == u"img"_s)
                return preview.value(u"paintPNG"_s).toString();
        }
        return {};
    };
    ASSERT_TRUE(spinUntil([&] { return !draftAtB().isEmpty(); }, 30000));
    const QByteArray png = QByteArray::fromBase64(draftAtB().toLatin1());
    EXPECT_LE(png.size(), RastrelSession::draftBytesLimit);
    // The preview keeps the image's shape: 512 by 256 and 96 by 48 are both two to one.
    EXPECT_EQ(QImage::fromData(png, "PNG").size(), QSize(96, 48));

    // B paints the right tile and saves; A merges it into its open painting.
    b.paint({1, 0}, 2);
    b.session->save();
    // A finished save closes the editor in the model. The client still holds the session, so its
    // message can be printed if the wait fails.
    ASSERT_TRUE(spinUntil([&] { return !b.model->pixelEditor(); }, 30000)) << b.session->message().toStdString();
    const QString saved = b.node().value(u"rastrel"_s).toString();
    // The merge counts as done when the state A's session builds on is the very text that B saved.
    ASSERT_TRUE(spinUntil([&] { return a.session->original().value(u"rastrel"_s).toString() == saved; }, 30000))
        << a.session->message().toStdString();
    EXPECT_TRUE(a.session->message().isEmpty()) << a.session->message().toStdString();

    // A's save holds both tiles, and B sees it, with the draft withdrawn.
    a.session->save();
    ASSERT_TRUE(spinUntil([&] { return !a.model->pixelEditor(); }, 30000)) << a.session->message().toStdString();
    const QString both = a.node().value(u"rastrel"_s).toString();
    // The saved document and the end of the draft are awaited together, since either may reach B
    // first.
    ASSERT_TRUE(
        spinUntil([&] { return b.node().value(u"rastrel"_s).toString() == both && draftAtB().isEmpty(); }, 30000));
    const PixelArchive archive = await(RastrelExport::archive(both, b.live.get()));
    ASSERT_EQ(archive.layers.size(), 1);
    // One tile here would mean that A's save had overwritten B's.
    ASSERT_EQ(archive.layers[0].tiles.size(), 2);
    for (const PixelArchive::Tile& tile : archive.layers[0].tiles) {
        const QImage pixels = TilePng::decode(await(PixelAssets::load(tile.src, b.live.get())));
        // The seed follows from the column: A painted x = 0 with seed 1 and B painted x = 1 with
        // seed 2.
        const QImage expected = tilePicture(int(tile.x) + 1);
        for (int y = 0; y < T; ++y)
            ASSERT_EQ(std::memcmp(pixels.constScanLine(y), expected.constScanLine(y), TileBuffer::rowBytes), 0)
                << tile.x << ", " << y;
    }
}
