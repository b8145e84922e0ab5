// A hosted image document on the real workspace server: an editor's host shows "Loading
// image…" until the snapshot and then opens the painting; a viewer sees the still picture.
#include "HostedEnvironment.h"
#include "MemoryStore.h"

#include "hosted/CollaborationKeys.h"
#include "hosted/LiveConnection.h"
#include "hosted/SharedLaunch.h"
#include "model/EditorModel.h"
#include "model/ModelFixtures.h"
#include "raster/ImageDocumentHost.h"
#include "raster/PixelAssets.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace brevant;
using hosted_test::spinUntil;
using State = ImageDocumentHost::State;

namespace {

// The 48 by 32 size matches naturalWidth and naturalHeight in imageDocument(), and the viewer test
// later expects exactly this size from the host.
QString pictureURL()
{
    QImage image(48, 32, QImage::Format_RGBA8888);
    image.fill(QColor(30, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

QJsonObject imageDocument()
{
    QJsonObject table = QJsonDocument::fromJson(R"({
      "p1": {"kind": "page", "width": 600, "height": 400, "order": 0},
      "img": {"kind": "image", "page": "p1", "width": 480, "height": 320, "naturalWidth": 48,
              "naturalHeight": 32, "name": "Photo"},
      "project": {"kind": "project", "documentType": "image", "imageID": "img"}})")
                            .object();
    // value() returns a copy, so the changed record must be inserted back into the table;
    // otherwise the picture would be missing from the document.
    QJsonObject image = table.value(QStringLiteral("img")).toObject();
    image.insert(QStringLiteral("src"), pictureURL());
    table.insert(QStringLiteral("img"), image);
    return table;
}

// One signed-in user's side of the document: a model and the live connection that feeds it.
// Construction only joins the two; a test calls live->start() itself, so it can look at the state
// before the snapshot arrives.
struct Client {
    std::unique_ptr<EditorModel> model;
    std::shared_ptr<LiveConnection> live;

    // `cached`: the document as the client already holds it before the snapshot.
    Client(const QString& doc, const QString& token, const QByteArray& cached = DocumentSession::defaultData())
    {
        model = std::make_unique<EditorModel>(cached);
        // The connection gets a raw pointer to the model, so the model has to outlive its use. The
        // token serves here to look up the user's id on the server.
        live = LiveConnection::forDocument(model.get(), SharedLaunch::make(hosted_test::server().base(), doc, doc),
                                           std::nullopt, hosted_test::server().userId(token));
        model->setLive(live);
    }
    ~Client()
    {
        // The order matters: first the pixel editor is let go while model and connection still
        // exist, then the connection stops, and only then does the model it points to go away.
        model->setPixelEditor(nullptr);
        live->stop();
        model.reset();
    }
};

// Gives each test a new document owned by a signed-in user, an empty pixel folder and its own key
// store, so nothing carries over from one test to the next.
class ImageDocumentServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir(PixelAssets::folder()).removeRecursively();
        // The store is shared, not copied: what a test later writes to keys->items is what
        // CollaborationKeys finds.
        CollaborationKeys::useStore(keys);
        owner = hosted_test::server().signIn(QStringLiteral("Ines"));
        doc = hosted_test::server().createDocument(owner, imageDocument());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against an
        // empty document id.
        ASSERT_FALSE(doc.isEmpty());
    }
    void TearDown() override
    {
        // Puts a new, empty store in place of the fixture's, so that the session token written by
        // a test does not stay in use.
        CollaborationKeys::useStore(std::make_shared<MemoryStore>());
        QDir(PixelAssets::folder()).removeRecursively();
    }

    std::shared_ptr<MemoryStore> keys = std::make_shared<MemoryStore>();
    QString owner;
    QString doc;
};

} // namespace

TEST_F(ImageDocumentServer, AnEditorLoadsUntilTheSnapshotThenPaints)
{
    // The token must be in the store before live->start(), under the server's base address
    // followed by "session".
    keys->items[hosted_test::server().base() + QStringLiteral("session")] = owner.toUtf8();
    // A cached copy without its picture yet: read-only until the role is known.
    QJsonObject cached = imageDocument();
    QJsonObject image = cached.value(QStringLiteral("img")).toObject();
    image.remove(QStringLiteral("src"));
    cached.insert(QStringLiteral("img"), image);
    Client editor(doc, owner, brevant::test::documentFile(cached));
    // Declared after the client, so the host is destroyed first, while the model it was given
    // still exists.
    ImageDocumentHost host(editor.model.get());
    host.resize(800, 600);
    host.show();
    QCoreApplication::processEvents();
    // The connection has not started yet, so no role has arrived. The model must refuse edits, and
    // the host must show loading without trying to open the image.
    EXPECT_TRUE(editor.model->readOnly());
    EXPECT_EQ(host.state(), State::loading);
    EXPECT_FALSE(editor.model->openingPixelImage());

    editor.live->start();
    // Waits for the pixel editor itself, since it can open only after the snapshot has brought
    // both the role and the picture. If it never comes, the model's error message is printed.
    ASSERT_TRUE(spinUntil([&] { return editor.model->pixelEditor() != nullptr; }, 30000))
        << editor.model->errorMessage().value_or(QString()).toStdString();
    EXPECT_TRUE(editor.model->pixelEditor()->imageOnly());
    EXPECT_EQ(editor.model->pixelEditor()->id(), QStringLiteral("img"));
    // With the painting open, the host settles in `empty`: neither the loading notice nor a still
    // picture of its own is left.
    ASSERT_TRUE(spinUntil([&] { return host.state() == State::empty; }, 5000));
}

TEST_F(ImageDocumentServer, AViewerSeesTheStillPicture)
{
    const QString viewer = hosted_test::server().signIn(QStringLiteral("Vera"));
    // The viewer has no access to the owner's document until the link is claimed; 200 is the HTTP
    // success status.
    ASSERT_EQ(hosted_test::claimThroughLink(doc, owner, viewer, QStringLiteral("viewer")), 200);
    keys->items[hosted_test::server().base() + QStringLiteral("session")] = viewer.toUtf8();
    // No cached copy this time: the client starts from the default document data, so the wait
    // below also checks that the model has become an image document.
    Client client(doc, viewer);
    ImageDocumentHost host(client.model.get());
    host.resize(800, 600);
    host.show();
    client.live->start();
    ASSERT_TRUE(spinUntil([&] { return client.live->ready() && client.model->isImageDocument(); }, 30000));
    ASSERT_TRUE(spinUntil([&] { return host.state() == State::picture; }, 5000));
    // The picture keeps its own 48 by 32 pixels, not the 480 by 320 at which the image is placed
    // on the page.
    EXPECT_EQ(host.picture().size(), QSize(48, 32));
    EXPECT_TRUE(client.model->readOnly());
    // Nothing opens for a viewer, however long it waits.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Checked after twenty rounds of the event loop, up to 10 ms each, so that an opening that was
    // merely queued would have shown itself.
    EXPECT_FALSE(client.model->openingPixelImage());
    EXPECT_FALSE(client.model->pixelEditor());
}
