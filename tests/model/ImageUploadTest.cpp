// Images prepared for a hosted document go up as workspace assets, one task per model,
// with a progress text and a cancel; elsewhere they are embedded at once.
#include "ModelFixtures.h"

#include "core/BrevantError.h"
#include "pages/PlacementFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

const char* const kPages = R"({
  "p1": {"kind": "page", "width": 1000, "height": 800, "order": 0},
  "p2": {"kind": "page", "width": 1000, "height": 800, "order": 1}
})";

// Used both as the connection's hosted document and inside the references the store hands out, so
// the two agree.
const QString kDocument = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString kVerify = QStringLiteral("The uploaded image could not be verified. Try again.");

// The raw digest of 32 bytes, the form in which the model passes the expected value to the store;
// only the reference uses hexadecimal.
QByteArray sha256(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

// Uploads finish when the test releases them.
class ReleasedStore : public AssetStore {
public:
    // Holds the arguments of one store call. `connection` is a plain pointer that is only
    // compared, and `done` takes a reference or a failure text, or neither.
    struct Call {
        QByteArray bytes;
        LiveLink* connection = nullptr;
        std::optional<QByteArray> expected;
        std::function<void(std::optional<QString>, std::optional<QString>)> done;
    };
    QList<Call> calls;

    bool isCached(const QString&) const override { return false; }
    void load(const QString&, LiveLink*, std::function<void(std::optional<QString>)>) override { }
    void store(const QByteArray& bytes, LiveLink* connection, const std::optional<QByteArray>& expected,
               std::function<void(std::optional<QString>, std::optional<QString>)> done) override
    {
        // Only records the call and does not run `done`, so an upload stays open until the test
        // finishes it. The index in `calls` is the order of the requests, counted over all
        // batches.
        calls.append({bytes, connection, expected, std::move(done)});
    }
    // The reference a sound server and cache give.
    static QString referenceOf(const QByteArray& bytes)
    {
        return QStringLiteral("brevant-asset:") + kDocument + QLatin1Char(':')
               + QString::fromLatin1(sha256(bytes).toHex());
    }
    void succeed(qsizetype call) { calls[call].done(referenceOf(calls[call].bytes), std::nullopt); }
};

// `red` and `redAgain` have the same bytes under different names, `blue` has other bytes and
// another size, and `text` has an image's file ending but no image in it. `dir` is declared first,
// so it exists before the paths are made from it.
struct Files {
    QTemporaryDir dir;
    QString red, redAgain, blue, text;
    Files()
    {
        red = write(QStringLiteral("red.png"), Qt::red, QSize(4, 3));
        redAgain = dir.filePath(QStringLiteral("red copy.png"));
        QFile::copy(red, redAgain);
        blue = write(QStringLiteral("blue.png"), Qt::blue, QSize(2, 5));
        text = dir.filePath(QStringLiteral("notes.png"));
        QFile file(text);
        if (file.open(QIODevice::WriteOnly))
            file.write("not an image");
    }
    QString write(const QString& name, Qt::GlobalColor colour, QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = dir.filePath(name);
        image.save(path);
        return path;
    }
    static QByteArray bytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// Runs the event loop until `done` holds (the digests are worked out on another thread).
bool spinUntil(const std::function<bool()>& done)
{
    // Gives up after 20000 rounds, which is at least 10 seconds at half a millisecond of sleep
    // each. The condition is tested again after the events, so there is no sleep once it holds.
    for (int i = 0; i < 20000 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!done())
            QThread::usleep(500);
    }
    return done();
}

// One hosted document, its connection, the released store and what `apply` was given.
struct Harness {
    // Members are destroyed in reverse order: `restore` goes first, then the model, then the
    // connection, and the store only after them. Keep the store and connection above the model,
    // which works with both.
    Files files;
    ReleasedStore store;
    std::shared_ptr<FakeConnection> connection = std::make_shared<FakeConnection>();
    std::unique_ptr<EditorModel> model = std::make_unique<EditorModel>(documentFile(kPages));
    QList<QList<PreparedPlacementImage>> applied;
    AtExit restore{[] { EditorServices::setAssetStore(nullptr); }};

    Harness()
    {
        // The store is set for the whole process and stays owned by this harness, hence `restore`.
        // The role, the hosted document and the current page are then set up so that an upload is
        // permitted.
        EditorServices::setAssetStore(&store);
        connection->currentRole = QStringLiteral("editor");
        connection->hostedDocument = kDocument;
        model->setLive(connection);
        model->choosePage(QStringLiteral("p1"), false);
    }

    EditorModel::PreparedImagesStep apply()
    {
        // Each call adds one entry holding its whole batch, so the size of `applied` tells how
        // often the step ran. The step captures this harness, which must outlive the upload.
        return [this](EditorModel&, const QList<PreparedPlacementImage>& images) { applied.append(images); };
    }
    void prepare(const QStringList& paths) { model->prepareImages(paths, apply()); }
    // Waits for the upload call number `count` (from 1).
    void waitForStore(qsizetype count)
    {
        ASSERT_TRUE(spinUntil([&] { return store.calls.size() >= count; })) << "no upload number " << count;
    }
    // Lets queued digests come back, so that late ones would show.
    static void settle()
    {
        // For checks that something does not happen there is no condition to wait for, so this
        // runs events for at least 40 milliseconds.
        for (int i = 0; i < 40; ++i) {
            QThread::usleep(1000);
            QCoreApplication::processEvents();
        }
    }
    std::optional<QString> progress() const { return model->imageUploadProgress(); }
    // Both the task handle and the progress text must be gone; one left behind would keep the
    // upload visible or cancellable after its end.
    bool idle() const { return !model->imageUpload() && !model->imageUploadProgress(); }
};

QString sourceOf(const PreparedPlacementImage& image) { return image.values.value(QStringLiteral("src")).toString(); }

} // namespace

TEST(ImageUpload, NothingHappensForNoFilesOrAReadOnlyDocument)
{
    Harness h;
    h.prepare({});
    EXPECT_TRUE(h.idle());
    // The role changes on the connection already in use, and the model must notice without another
    // setLive.
    h.connection->currentRole = QStringLiteral("viewer");
    ASSERT_TRUE(h.model->readOnly());
    // The text file would make a writable document throw, so the absence of an exception shows
    // that read-only is decided before the files are judged.
    EXPECT_NO_THROW(h.prepare({h.files.red, h.files.text}));
    EXPECT_TRUE(h.idle());
    EXPECT_TRUE(h.applied.isEmpty());
    EXPECT_TRUE(h.store.calls.isEmpty());
}

TEST(ImageUpload, IdenticalFilesUploadOnceAndShareTheReference)
{
    Harness h;
    h.prepare({h.files.red, h.files.redAgain, h.files.blue});
    // The progress text is there as soon as the call returns, before any events have run and
    // before the store has been asked.
    EXPECT_EQ(h.progress(), QStringLiteral("Uploading 1 of 3"));
    ASSERT_TRUE(h.model->imageUpload());
    EXPECT_TRUE(h.applied.isEmpty());
    h.waitForStore(1);
    const QByteArray red = Files::bytes(h.files.red);
    EXPECT_EQ(h.store.calls[0].bytes, red);
    EXPECT_EQ(h.store.calls[0].expected, sha256(red));
    EXPECT_EQ(h.store.calls[0].connection, h.connection.get());
    h.store.succeed(0);
    // The second file has the digest of the first, so it takes over the reference without a store
    // call. The count still covers files, not uploads: it passes 2 and stands at 3 when the store
    // gets its second call, for blue.
    EXPECT_EQ(h.progress(), QStringLiteral("Uploading 2 of 3"));
    h.waitForStore(2);
    EXPECT_EQ(h.progress(), QStringLiteral("Uploading 3 of 3"));
    EXPECT_EQ(h.store.calls[1].bytes, Files::bytes(h.files.blue));
    h.store.succeed(1);

    // The step runs inside the last completion, once for the whole batch and in the order of the
    // files.
    ASSERT_EQ(h.applied.size(), 1);
    const QList<PreparedPlacementImage>& images = h.applied.first();
    ASSERT_EQ(images.size(), 3);
    EXPECT_EQ(sourceOf(images[0]), ReleasedStore::referenceOf(red));
    EXPECT_EQ(sourceOf(images[1]), ReleasedStore::referenceOf(red));
    EXPECT_EQ(sourceOf(images[2]), ReleasedStore::referenceOf(Files::bytes(h.files.blue)));
    // Sharing a reference does not merge the images: each keeps the name of its own file.
    EXPECT_EQ(images[1].values.value(QStringLiteral("name")).toString(), QStringLiteral("red copy"));
    EXPECT_EQ(images[2].values.value(QStringLiteral("naturalWidth")).toInt(), 2);
    EXPECT_EQ(images[2].values.value(QStringLiteral("naturalHeight")).toInt(), 5);
    EXPECT_TRUE(images[2].thumbnail.has_value());
    EXPECT_EQ(h.store.calls.size(), 2);
    EXPECT_TRUE(h.idle());
    EXPECT_FALSE(h.model->errorMessage().has_value());
}

TEST(ImageUpload, TheTaskEndsAsTheModelAndTheStoreSay)
{
    struct Case {
        const char* name;
        // Runs once the first upload call is out; returns after releasing what it releases.
        std::function<void(Harness&)> during;
        // No message means the task must end silently, because the surroundings changed; a failure
        // of the store has to be reported.
        std::optional<QString> message;
    };
    const Case cases[] = {
        {"the page changed: ends at the next file",
         [](Harness& h) {
             h.model->choosePage(QStringLiteral("p2"), false);
             h.store.succeed(0);
         },
         std::nullopt},
        {"the connection was replaced",
         [](Harness& h) {
             // The new connection has the same role and the same document, so only its being
             // another object can end the task.
             auto other = std::make_shared<FakeConnection>();
             other->currentRole = h.connection->currentRole;
             other->hostedDocument = h.connection->hostedDocument;
             h.model->setLive(other);
             h.store.succeed(0);
         },
         std::nullopt},
        {"the document became read-only",
         [](Harness& h) {
             h.connection->currentRole = QStringLiteral("viewer");
             h.store.succeed(0);
         },
         std::nullopt},
        {"a raster session opened meanwhile",
         [](Harness& h) {
             // The first file is finished normally and the session opens during the last upload.
             // No further file follows, so the check has to come before the images are applied.
             h.store.succeed(0);
             h.waitForStore(2);
             auto raster = std::make_shared<FakeRaster>();
             raster->nodeID = QStringLiteral("p1");
             h.model->setPixelEditor(raster);
             h.store.succeed(1);
         },
         std::nullopt},
        {"the store fails", [](Harness& h) { h.store.calls[0].done(std::nullopt, kVerify); }, kVerify},
        {"the store keeps nothing", [](Harness& h) { h.store.calls[0].done(std::nullopt, std::nullopt); },
         QStringLiteral("Image upload incomplete.")},
        {"the second file fails after the first was stored",
         [](Harness& h) {
             // One stored image is not enough: the batch is applied whole or not at all.
             h.store.succeed(0);
             h.waitForStore(2);
             h.store.calls[1].done(std::nullopt, QStringLiteral("Connection failed."));
         },
         QStringLiteral("Connection failed.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.prepare({h.files.red, h.files.blue});
        h.waitForStore(1);
        c.during(h);
        // Gives the digest of the second file time to come back, in case a task that should have
        // ended would go on with it.
        Harness::settle();
        EXPECT_TRUE(h.applied.isEmpty());
        EXPECT_TRUE(h.idle());
        EXPECT_EQ(h.model->errorMessage(), c.message);
        EXPECT_LE(h.store.calls.size(), 2);
    }
}

TEST(ImageUpload, AFailingApplyReachesTheUser)
{
    Harness h;
    // The step throws inside the store's completion, long after prepareImages has returned, so no
    // caller is left to catch it. The model must turn it into its error message and still clear
    // the task.
    h.model->prepareImages({h.files.red}, [](EditorModel&, const QList<PreparedPlacementImage>&) {
        throw BrevantError(QStringLiteral("The selected layer changed. Choose the image again."));
    });
    h.waitForStore(1);
    h.store.succeed(0);
    EXPECT_EQ(h.model->errorMessage(), QStringLiteral("The selected layer changed. Choose the image again."));
    EXPECT_TRUE(h.idle());
}

TEST(ImageUpload, ARefusedSecondBatchLeavesTheFirstRunning)
{
    Harness h;
    h.prepare({h.files.red});
    const std::shared_ptr<CancellableTask> first = h.model->imageUpload();
    EXPECT_THROW(
        {
            try {
                // One unusable file refuses the whole batch, blue included, and this is found
                // before the running upload is cancelled. The inner try checks the text and throws
                // again, so that EXPECT_THROW still sees the exception.
                h.prepare({h.files.blue, h.files.text});
            } catch (const BrevantError& error) {
                EXPECT_EQ(error.message(), QStringLiteral("Choose a supported image smaller than 50 MB."));
                throw;
            }
        },
        BrevantError);
    EXPECT_EQ(h.model->imageUpload(), first);
    EXPECT_EQ(h.progress(), QStringLiteral("Uploading 1 of 1"));
    h.waitForStore(1);
    h.store.succeed(0);
    ASSERT_EQ(h.applied.size(), 1);
    EXPECT_EQ(h.applied.first().size(), 1);
}

TEST(ImageUpload, OfflineRefusesAfterCancellingTheEarlierUpload)
{
    Harness h;
    h.prepare({h.files.red});
    h.waitForStore(1);
    // Unlike a batch with a bad file, a batch refused for being offline has already cancelled the
    // earlier upload by the time it throws.
    h.connection->isOffline = true;
    try {
        h.prepare({h.files.blue});
        ADD_FAILURE() << "an offline connection started an upload";
    } catch (const BrevantError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Reconnect to upload images to this document."));
    }
    EXPECT_TRUE(h.idle());
    // The cancelled upload completes late and must neither apply its image nor start another
    // upload.
    h.store.succeed(0);
    Harness::settle();
    EXPECT_TRUE(h.applied.isEmpty());
    EXPECT_EQ(h.store.calls.size(), 1);
}

TEST(ImageUpload, ASecondPlacementCancelsTheFirstAndCountsAfresh)
{
    Harness h;
    h.prepare({h.files.red, h.files.blue});
    h.waitForStore(1);
    h.store.succeed(0);
    EXPECT_EQ(h.progress(), QStringLiteral("Uploading 2 of 2"));
    const std::shared_ptr<CancellableTask> first = h.model->imageUpload();
    // The first task's second digest is on its way back when the new batch starts.
    h.prepare({h.files.blue});
    EXPECT_EQ(h.progress(), QStringLiteral("Uploading 1 of 1"));
    ASSERT_TRUE(h.model->imageUpload());
    EXPECT_NE(h.model->imageUpload(), first);
    // The number counts store calls since the start: the first was red from the old batch, the
    // second is blue. Both batches contain blue, so the wait that follows is what would reveal a
    // second request from the cancelled task.
    h.waitForStore(2);
    Harness::settle();
    // Only the new batch asks for an upload.
    ASSERT_EQ(h.store.calls.size(), 2);
    h.store.succeed(1);
    ASSERT_EQ(h.applied.size(), 1);
    ASSERT_EQ(h.applied.first().size(), 1);
    EXPECT_EQ(sourceOf(h.applied.first().first()), ReleasedStore::referenceOf(Files::bytes(h.files.blue)));
    EXPECT_TRUE(h.idle());
}

TEST(ImageUpload, ACancelledTaskDropsItsLateCompletions)
{
    // The three ways a store can finish, each delivered after the task was cancelled: with a
    // reference, with a failure, and with neither.
    struct Case {
        const char* name;
        std::optional<QString> reference;
        std::optional<QString> failure;
    };
    const Case cases[] = {
        {"a reference", ReleasedStore::referenceOf("x"), std::nullopt},
        {"a failure", std::nullopt, kVerify},
        {"nothing", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.prepare({h.files.red});
        h.waitForStore(1);
        h.model->cancelImageUpload();
        EXPECT_TRUE(h.idle());
        // A newer upload owns the progress text and the handle now.
        h.prepare({h.files.blue, h.files.red});
        const std::shared_ptr<CancellableTask> second = h.model->imageUpload();
        // This `done` belongs to the cancelled task. If it were taken for the new one, the count
        // would move on from 1 of 2, a message would appear or the handle would change.
        h.store.calls[0].done(c.reference, c.failure);
        // Called twice, as a faulty store might.
        h.store.calls[0].done(c.reference, c.failure);
        EXPECT_EQ(h.progress(), QStringLiteral("Uploading 1 of 2"));
        EXPECT_EQ(h.model->imageUpload(), second);
        EXPECT_FALSE(h.model->errorMessage().has_value());
        EXPECT_TRUE(h.applied.isEmpty());
        h.waitForStore(2);
        h.store.succeed(1);
        h.waitForStore(3);
        h.store.succeed(2);
        // A repeated completion of the running task's last upload must not apply the batch a
        // second time.
        h.store.succeed(2);
        ASSERT_EQ(h.applied.size(), 1);
        EXPECT_EQ(h.applied.first().size(), 2);
    }
}

TEST(ImageUpload, TheModelMayGoMidUpload)
{
    {
        // The digest is still being worked out.
        Harness h;
        h.prepare({h.files.red});
        // No events have run since the upload was prepared, so the digest can only come back once
        // the model is gone, and must then not lead to a store call.
        h.model.reset();
        Harness::settle();
        EXPECT_TRUE(h.store.calls.isEmpty());
    }
    {
        // The upload is out.
        Harness h;
        h.prepare({h.files.red, h.files.blue});
        h.waitForStore(1);
        h.model.reset();
        // The store still holds the callback of a model that no longer exists. Running it must not
        // touch the model, ask for the blue file or apply anything.
        h.store.succeed(0);
        Harness::settle();
        EXPECT_EQ(h.store.calls.size(), 1);
        EXPECT_TRUE(h.applied.isEmpty());
    }
}

TEST(ImageUpload, WithoutAHostedConnectionImagesAreEmbeddedBeforeTheCallReturns)
{
    struct Case {
        const char* name;
        bool connected;
    };
    const Case cases[] = {{"no connection", false}, {"a connection without a launch", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // The connection keeps its role and hosted document, so in the connected case this flag
        // alone makes the model embed the images.
        h.connection->isHosted = false;
        if (!c.connected)
            h.model->setLive(nullptr);
        h.prepare({h.files.red, h.files.blue});
        // Checked without running any events: the step has to be done when prepareImages returns.
        ASSERT_EQ(h.applied.size(), 1);
        for (const PreparedPlacementImage& image : h.applied.first())
            EXPECT_TRUE(sourceOf(image).startsWith(QStringLiteral("data:image/")));
        EXPECT_TRUE(h.idle());
        Harness::settle();
        EXPECT_TRUE(h.store.calls.isEmpty());
    }
}
