/*
 * Runs one server process for a whole test suite and gives each test a signed-in owner, a new
 * hosted layout and an editor model joined to it by a live connection. A test calls open() before
 * it uses any of these, since open() returns only after the page has arrived. The table built by
 * imageTable() is handed to the server's createDocument() to make a source for linking. Everything
 * runs on the test's own thread, so spinUntil() keeps the Qt event loop turning while a test
 * waits.
 */
#pragma once
// A hosted layout open in an editor model over the real workspace server, and image
// documents made on that server through its REST routes, for linking and picking.
#include "LinksTesting.h"
#include "MemoryStore.h"
#include "ServerProcess.h"

#include "hosted/CollaborationKeys.h"
#include "hosted/LiveConnection.h"
#include "hosted/SharedLaunch.h"
#include "model/DocumentSession.h"
#include "model/EditorModel.h"
#include "raster/PixelArchive.h"
#include "raster/PixelAssets.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QBuffer>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace links_test {

// The condition is tested before the first turn, so one that already holds returns at once.
// Sleeping instead would block the sockets and coroutines that the condition waits for. False
// means the time ran out.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(1);
    }
    return true;
}

// A picture as a PNG data URL, of one colour.
inline QString pngDataURL(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels, so it must be filled before it is saved.
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// The node table of an image document: an archive of `width` × `height` with visible
// layers only, and a flattened picture.
inline QJsonObject imageTable(const std::optional<QString>& title, qint64 width = 640, qint64 height = 480)
{
    // The width and height go into the archive and the natural size, which must agree. The
    // flattened picture stays 8 × 6 whatever they are, which keeps large sizes cheap.
    brevant::PixelArchive archive;
    archive.width = width;
    archive.height = height;
    // One visible layer without tiles, so copying such a document has no tile to store.
    archive.layers = {layer(QStringLiteral("paint"), true, 1, {})};
    QJsonObject project{{QStringLiteral("kind"), QStringLiteral("project")},
                        {QStringLiteral("documentType"), QStringLiteral("image")},
                        {QStringLiteral("imageID"), QStringLiteral("image-1")}};
    // Without a title the key is left out, which is how a test gets an untitled document.
    if (title)
        project.insert(QStringLiteral("title"), *title);
    QJsonObject image{{QStringLiteral("kind"), QStringLiteral("image")},
                      {QStringLiteral("page"), QStringLiteral("page-1")},
                      {QStringLiteral("src"), pngDataURL(QSize(8, 6), Qt::red)},
                      {QStringLiteral("naturalWidth"), width},
                      {QStringLiteral("naturalHeight"), height},
                      {QStringLiteral("rastrel"), QString::fromUtf8(archive.encode())}};
    QJsonObject table = ServerProcess::onePageTable();
    table.insert(QStringLiteral("project"), project);
    table.insert(QStringLiteral("image-1"), image);
    return table;
}

class LinkServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new ServerProcess;
        ASSERT_TRUE(server->start());
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    // A signed-in account with a layout open; `layout` is its node table.
    void open(const QJsonObject& layout = ServerProcess::onePageTable())
    {
        // Stored assets of an earlier test are removed first, and the session is put in the key
        // store before the connection is made.
        QDir(brevant::PixelAssets::folder()).removeRecursively();
        brevant::CollaborationKeys::useStore(keys);
        owner = server->signIn(QStringLiteral("Lena"));
        keys->items[server->base() + QStringLiteral("session")] = owner.toUtf8();
        doc = server->createDocument(owner, layout);
        ASSERT_FALSE(doc.isEmpty());
        model = std::make_unique<brevant::EditorModel>(brevant::DocumentSession::defaultData());
        live = brevant::LiveConnection::forDocument(model.get(), brevant::SharedLaunch::make(server->base(), doc, doc),
                                                    std::nullopt, server->userId(owner));
        ASSERT_TRUE(live);
        model->setLive(live);
        live->start();
        // Being ready is not enough: choosePage() below needs the page itself to be in the model's
        // document.
        ASSERT_TRUE(spinUntil([&] { return live->ready() && model->document().contains(QStringLiteral("page-1")); }));
        model->choosePage(QStringLiteral("page-1"), false);
        // A layout can take a new image, while an image document cannot.
        EXPECT_EQ(model->canCreateImageCanvas(), !model->isImageDocument());
    }
    void TearDown() override
    {
        // The connection was made with a bare pointer to the model, so it is stopped before the
        // model goes. `live` is null if open() never ran or if a test has already called this.
        if (live)
            live->stop();
        model.reset();
        live.reset();
        // An empty store takes over, so this test's session does not reach the next one.
        brevant::CollaborationKeys::useStore(std::make_shared<MemoryStore>());
    }

    // The current page's layers by id.
    QHash<QString, QJsonObject> nodes() const
    {
        // Takes every entry of the node table, pages and project included, so callers pick out
        // layers by a key of the node.
        QHash<QString, QJsonObject> out;
        const QJsonObject table = model->document();
        for (auto it = table.begin(); it != table.end(); ++it)
            out.insert(it.key(), it.value().toObject());
        return out;
    }

    static inline ServerProcess* server = nullptr;
    // Shared with the key store in use, so a test can swap the session while a request is out.
    std::shared_ptr<MemoryStore> keys = std::make_shared<MemoryStore>();
    QString owner;
    QString doc;
    std::unique_ptr<brevant::EditorModel> model;
    std::shared_ptr<brevant::LiveConnection> live;
};

} // namespace links_test
