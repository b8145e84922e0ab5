// "Export a .brevant Copy…": the file's exact bytes, pictures and paintings written inline,
// and the failures that leave an existing file alone.
#include "app/DocumentCopy.h"
#include "model/ModelFixtures.h"
#include "raster/PixelArchive.h"
#include "raster/PixelAssets.h"

#include "FileDialogs.h"

#include "core/DialogFolder.h"
#include "core/Settings.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>
#include <QPointer>

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// A well-formed reference: the prefix, an id and a digest of 64 hex letters, since repeated(64)
// applies to the second literal alone. Nothing here stores a file under that digest, so a lookup
// in the cache folder cannot find it.
const QString kMissing =
    QStringLiteral("brevant-asset:0f8fad5b-d9cb-469f-a165-70867728950e:") + QStringLiteral("a").repeated(64);

// QImage::save writes through the buffer into bytes, so the buffer must be open for writing first.
// The result is a real encoded picture, small enough to compare whole once it is base64 text.
QByteArray png()
{
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The bytes in this machine's asset cache, as a verified download leaves them, and their
// reference.
QString cached(const QByteArray& bytes)
{
    // The digest of the content is both the file name in the cache and the tail of the returned
    // reference. Caching the same bytes twice therefore gives one file and one reference.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    QDir().mkpath(PixelAssets::folder());
    QFile out(PixelAssets::folder() + QLatin1Char('/') + digest);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
    // return a string.
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    // The id in the middle is the same for each cached asset; only the digest tells two assets
    // apart.
    return QStringLiteral("brevant-asset:7c9e6679-7425-40de-944b-e07fc1f90ae7:") + digest;
}

// DocumentCopy::write is a coroutine task. waitFor runs an event loop until it finishes, so a test
// can check the file and the model's error message on the next line.
bool written(EditorModel& model, const QString& path) { return QCoro::waitFor(DocumentCopy::write(model, path)); }

QByteArray read(const QString& path)
{
    // A file that cannot be opened reads as empty, so callers compare with expected content rather
    // than treat an empty result as proof of an empty file.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void put(const QString& path, const QByteArray& bytes)
{
    // WriteOnly truncates, so an existing file is replaced as a whole. A failed ASSERT leaves only
    // this helper; the calling test goes on with the failure recorded.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(DocumentCopy, FileIsCompactSortedJSONWithThreeKeys)
{
    // The keys are given out of order, n before a and width before kind. The expected bytes have
    // them sorted at each level, while the array [1,2] keeps its own order.
    const QJsonObject table = json(R"({"n": {"width": 4, "kind": "rect", "fill": "#FFFFFF"}, "a": {"z": [1, 2]}})");
    EXPECT_EQ(DocumentCopy::fileBytes(table),
              QByteArray(R"({"document":{"a":{"z":[1,2]},"n":{"fill":"#FFFFFF","kind":"rect","width":4}},)"
                         R"("format":"brevant-prototype","version":1})"));
}

TEST(DocumentCopy, WrittenCopyOpensAsTheSameDocument)
{
    QTemporaryDir folder;
    EditorModel model(documentFile(R"({
      "project": {"title": "Poster"},
      "p1": {"kind": "page", "width": 400, "height": 300, "order": 0},
      "r": {"kind": "rect", "page": "p1", "order": 1, "x": 5, "y": 6, "width": 7, "height": 8}
    })"));
    EXPECT_EQ(DocumentCopy::suggestedName(model), QStringLiteral("Poster.brevant"));
    const QString path = folder.filePath(DocumentCopy::suggestedName(model));
    // The target already exists, so the write below has to replace a file and not just create one.
    put(path, "an older copy");

    ASSERT_TRUE(written(model, path));
    EXPECT_FALSE(model.errorMessage());
    const QByteArray bytes = read(path);
    // With sorted keys, document comes before format and version. The start and end of the file
    // can thus be checked without spelling out the content between them.
    EXPECT_TRUE(bytes.startsWith(R"({"document":{)"));
    EXPECT_TRUE(bytes.endsWith(R"(},"format":"brevant-prototype","version":1})"));
    EXPECT_FALSE(bytes.contains('\n'));
    // The round trip: the written bytes are loaded into a second model, whose document must equal
    // the one exported.
    EXPECT_EQ(EditorModel(bytes).document(), model.document());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("Poster.brevant")})
        << "no temporary file stays behind";
}

TEST(DocumentCopy, UntitledWithoutAProjectTitle)
{
    EditorModel model(documentFile(R"({"p1": {"kind": "page", "width": 10, "height": 10}})"));
    EXPECT_EQ(DocumentCopy::suggestedName(model), QStringLiteral("Untitled.brevant"));
}

TEST(DocumentCopy, AssetsAreWrittenInline)
{
    // Start from an empty cache, so that the two assets stored below are the only ones the export
    // can find.
    QDir(PixelAssets::folder()).removeRecursively();
    const QByteArray picture = png();
    PixelArchive painting;
    painting.width = 300;
    painting.height = 20;
    PixelArchive::Layer layer;
    layer.id = QStringLiteral("l1");
    layer.name = QStringLiteral("Layer 1");
    // The tile refers to the cached picture, and the painting is later cached itself. The export
    // must therefore resolve two levels: the archive behind rastrel, then the reference inside it.
    // The tile's reference has to be set before encode(), which fixes the archive's bytes and so
    // its digest.
    layer.tiles.append(PixelArchive::Tile{1, 0, cached(picture)});
    painting.layers.append(layer);
    EditorModel model(documentFile(
        QJsonObject{{QStringLiteral("p1"), json(R"({"kind": "page", "width": 10, "height": 10})")},
                    {QStringLiteral("img"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("image")},
                                                        {QStringLiteral("page"), QStringLiteral("p1")},
                                                        {QStringLiteral("src"), cached(picture)},
                                                        {QStringLiteral("rastrel"), cached(painting.encode())},
                                                        {QStringLiteral("name"), QStringLiteral("brevant-asset:")}}}}));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("copy.brevant"));
    // On failure the model's own message is printed, which tells which step went wrong; value_or
    // covers a failure without a message.
    ASSERT_TRUE(written(model, path)) << model.errorMessage().value_or(QString()).toStdString();
    const QJsonObject node = EditorModel(read(path)).document().value(QLatin1StringView("img")).toObject();
    const QString inlinePicture = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(picture.toBase64());
    EXPECT_EQ(node.value(QLatin1StringView("src")).toString(), inlinePicture);
    // The expected painting is the original with one change, the tile's source. Comparing the
    // encoded text also proves that size, layer id, layer name and tile position survive.
    PixelArchive expected = painting;
    expected.layers[0].tiles[0].src = inlinePicture;
    EXPECT_EQ(node.value(QLatin1StringView("rastrel")).toString(), QString::fromUtf8(expected.encode()))
        << "the painting stays an archive, its tiles inline";
    EXPECT_EQ(node.value(QLatin1StringView("name")).toString(), QStringLiteral("brevant-asset:"))
        << "only picture keys hold assets";
    // Later tests in the same process share this folder, so the cached files are taken away again.
    QDir(PixelAssets::folder()).removeRecursively();
}

TEST(DocumentCopy, AMissingAssetFailsAndLeavesTheOldFile)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("copy.brevant"));
    put(path, "an older copy");
    EditorModel model(
        documentFile(QJsonObject{{QStringLiteral("p1"), json(R"({"kind": "page", "width": 10, "height": 10})")},
                                 {QStringLiteral("img"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("image")},
                                                                     {QStringLiteral("page"), QStringLiteral("p1")},
                                                                     {QStringLiteral("src"), kMissing}}}}));
    EXPECT_FALSE(written(model, path));
    // ASSERT, because the next line dereferences the optional message.
    ASSERT_TRUE(model.errorMessage());
    EXPECT_EQ(*model.errorMessage(), QStringLiteral("Connect to the hosted document to download its image assets."))
        << "the asset store's own sentence, for a document without a connection";
    EXPECT_EQ(read(path), QByteArray("an older copy"));
}

TEST(DocumentCopy, AFailingWriteReportsIt)
{
    QTemporaryDir folder;
    // A plain file takes the place of the folder in the path used below, which makes the write
    // fail on any platform without changing permissions.
    put(folder.filePath(QStringLiteral("file")), "x");
    EditorModel model(documentFile(R"({"p1": {"kind": "page", "width": 10, "height": 10}})"));
    // A folder that is a file cannot hold the copy.
    EXPECT_FALSE(written(model, folder.filePath(QStringLiteral("file/copy.brevant"))));
    ASSERT_TRUE(model.errorMessage());
    // Only the opening words are compared; whatever follows them in the message is left open.
    EXPECT_TRUE(model.errorMessage()->startsWith(QStringLiteral("The copy couldn’t be saved")));
}

TEST(DocumentCopy, TheCommandAsksForAFileWithTheSuggestedName)
{
    QTemporaryDir folder;
    EditorModel model(documentFile(R"({"project": {"title": "Flyer"}, "p1": {"kind": "page", "width": 10,
                                       "height": 10}})"));
    // The answer must be queued before exportCopy asks for it. The returned record is filled in by
    // the dialog call, so it is read only afterwards; nullopt stands for cancelling.
    const auto cancelled = dialogs::answerNext(std::nullopt);
    DocumentCopy::exportCopy(model, nullptr);
    EXPECT_EQ(cancelled->proposed, "Flyer.brevant");
    EXPECT_FALSE(model.errorMessage()) << "cancelling says nothing";

    const QString path = folder.filePath(QStringLiteral("chosen.brevant"));
    dialogs::answerNext(path);
    DocumentCopy::exportCopy(model, nullptr);
    // The file is read straight after exportCopy returns, so the command must have finished
    // writing by then.
    EXPECT_EQ(EditorModel(read(path)).document(), model.document());
}

TEST(DocumentCopy, DialogsOpenInTheDocumentsFolderThenInTheLastFolderUsed)
{
    // Declared before anything that asks for a folder, so that the documents folder used here lies
    // in the test's own home.
    const dialogs::OwnHome home;
    const QString& documents = home.documents;
    // A precondition for the rest: if the documents folder lay elsewhere, the dialogs would be
    // checked against the user's real one.
    ASSERT_TRUE(documents.startsWith(home.path()) && QFileInfo(documents).isDir()) << documents.toStdString();
    const QString chosen = home.folder(QStringLiteral("work/print"));

    EditorModel model(documentFile(R"({"project": {"title": "Flyer"}, "p1": {"kind": "page", "width": 10,
                                       "height": 10}})"));
    // The folder each dialog opens in; it picks `file` when given, else cancels.
    const auto folderOfNextDialog = [&](std::optional<QString> file) {
        // Each call runs one whole export: queue an answer, run the command, then report where its
        // dialog opened. The calls below build on one another, because a chosen file changes where
        // the next dialog starts.
        const auto seen = dialogs::answerNext(std::move(file));
        DocumentCopy::exportCopy(model, nullptr);
        return seen->folder;
    };
    using dialogs::canonical;

    EXPECT_EQ(folderOfNextDialog(std::nullopt), canonical(documents)) << "never the working folder";
    EXPECT_EQ(folderOfNextDialog(std::nullopt), canonical(documents)) << "a cancelled dialog changes nothing";
    // This dialog still opens in the documents folder, since the new folder is known only once the
    // file has been chosen. The next call is the first to open in work/print.
    EXPECT_EQ(folderOfNextDialog(chosen + QStringLiteral("/Flyer.brevant")), canonical(documents));
    EXPECT_TRUE(QFile::exists(chosen + QStringLiteral("/Flyer.brevant")));
    EXPECT_EQ(folderOfNextDialog(std::nullopt), canonical(chosen));
    EXPECT_EQ(Settings::value(QStringLiteral("BrevantLastFolder")).toString(), chosen) << "kept in the settings";
    EXPECT_EQ(DialogFolder::start(), chosen);

    // A remembered folder that is gone gives way to the documents folder.
    ASSERT_TRUE(QDir(home.path() + QStringLiteral("/work")).removeRecursively());
    EXPECT_EQ(folderOfNextDialog(std::nullopt), canonical(documents));
}
