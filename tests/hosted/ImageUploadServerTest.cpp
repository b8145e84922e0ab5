// Images placed in a hosted document of the real workspace server become its assets:
// identical files go up once, and every image refers to the asset by its digest.
#include "HostedEnvironment.h"
#include "MemoryStore.h"

#include "core/BrevantError.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/LiveConnection.h"
#include "hosted/SharedLaunch.h"
#include "model/EditorModel.h"
#include "model/EditorServices.h"
#include "pages/PlacementFile.h"
#include "raster/PixelAssets.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace brevant;
using hosted_test::await;
using hosted_test::spinUntil;

namespace {

// The pixel asset store behind the model's asset service, counting the uploads.
class CountingAssets final : public AssetStore {
public:
    int uploads = 0;

    bool isCached(const QString& reference) const override { return PixelAssets::isCached(reference); }
    void load(const QString&, LiveLink*, std::function<void(std::optional<QString>)> done) override
    {
        done(QStringLiteral("Not used here."));
    }
    void store(const QByteArray& bytes, LiveLink* connection, const std::optional<QByteArray>& expected,
               std::function<void(std::optional<QString>, std::optional<QString>)> done) override
    {
        ++uploads;
        storing(bytes, dynamic_cast<LiveConnection*>(connection), expected, std::move(done));
    }

private:
    static QCoro::Task<void> storing(QByteArray bytes, QPointer<LiveConnection> connection,
                                     std::optional<QByteArray> expected,
                                     std::function<void(std::optional<QString>, std::optional<QString>)> done)
    {
        std::optional<QString> reference;
        std::optional<QString> failure;
        try {
            const QCoro::Task<QString> task = PixelAssets::store(std::move(bytes), connection.data(), expected);
            reference = co_await task;
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        done(reference, failure);
    }
};

QByteArray pictureFile(const QString& path, Qt::GlobalColor colour, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    image.save(path);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ImageUploadServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir(PixelAssets::folder()).removeRecursively();
        CollaborationKeys::useStore(keys);
        EditorServices::setAssetStore(&assets);
        owner = hosted_test::server().signIn(QStringLiteral("Ines"));
        doc = hosted_test::server().createDocument(owner);
        ASSERT_FALSE(doc.isEmpty());
        keys->items[hosted_test::server().base() + QStringLiteral("session")] = owner.toUtf8();
        model = std::make_unique<EditorModel>(DocumentSession::defaultData());
        live = LiveConnection::forDocument(model.get(), SharedLaunch::make(hosted_test::server().base(), doc, doc),
                                           std::nullopt, hosted_test::server().userId(owner));
        ASSERT_TRUE(live);
        model->setLive(live);
        live->start();
        ASSERT_TRUE(spinUntil([&] { return live->ready(); }));
    }
    void TearDown() override
    {
        if (live)
            live->stop();
        model.reset();
        EditorServices::setAssetStore(nullptr);
        CollaborationKeys::useStore(std::make_shared<MemoryStore>());
        QDir(PixelAssets::folder()).removeRecursively();
    }

    std::shared_ptr<MemoryStore> keys = std::make_shared<MemoryStore>();
    CountingAssets assets;
    QString owner;
    QString doc;
    std::unique_ptr<EditorModel> model;
    std::shared_ptr<LiveConnection> live;
};

} // namespace

TEST_F(ImageUploadServer, IdenticalFilesBecomeOneAssetAndShareTheirReference)
{
    QTemporaryDir dir;
    const QString green = dir.filePath(QStringLiteral("green.png"));
    const QString greenAgain = dir.filePath(QStringLiteral("green again.png"));
    const QString blue = dir.filePath(QStringLiteral("blue.png"));
    const QByteArray greenBytes = pictureFile(green, Qt::green, QSize(40, 30));
    pictureFile(greenAgain, Qt::green, QSize(40, 30));
    const QByteArray blueBytes = pictureFile(blue, Qt::blue, QSize(12, 50));
    ASSERT_FALSE(greenBytes.isEmpty());

    QList<PreparedPlacementImage> placed;
    model->prepareImages({green, greenAgain, blue},
                         [&](EditorModel&, const QList<PreparedPlacementImage>& images) { placed = images; });
    EXPECT_EQ(model->imageUploadProgress(), QStringLiteral("Uploading 1 of 3"));
    ASSERT_TRUE(spinUntil([&] { return !model->imageUpload(); }, 30000));
    ASSERT_FALSE(model->errorMessage().has_value()) << model->errorMessage()->toStdString();
    EXPECT_FALSE(model->imageUploadProgress().has_value());

    const auto reference = [&](const QByteArray& bytes) {
        return QStringLiteral("brevant-asset:") + doc + QLatin1Char(':')
               + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    };
    ASSERT_EQ(placed.size(), 3);
    const QStringList expected{reference(greenBytes), reference(greenBytes), reference(blueBytes)};
    for (qsizetype i = 0; i < placed.size(); ++i)
        EXPECT_EQ(placed[i].values.value(QStringLiteral("src")).toString(), expected[i]) << i;
    EXPECT_EQ(assets.uploads, 2);

    // Both assets are on the server: downloaded again into an empty cache and verified.
    QDir(PixelAssets::folder()).removeRecursively();
    EXPECT_EQ(await(PixelAssets::load(expected[0], live.get())), greenBytes);
    EXPECT_EQ(await(PixelAssets::load(expected[2], live.get())), blueBytes);

    // Offline, nothing goes up.
    live->toggleOffline();
    try {
        model->prepareImages({blue}, [](EditorModel&, const QList<PreparedPlacementImage>&) {});
        ADD_FAILURE() << "an offline connection started an upload";
    } catch (const BrevantError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Reconnect to upload images to this document."));
    }
    EXPECT_FALSE(model->imageUpload());
    EXPECT_EQ(assets.uploads, 2);
}
