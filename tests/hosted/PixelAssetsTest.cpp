// The pixel asset store: the cache rules against a scripted server, and uploads and
// downloads through the real workspace server.
#include "HostedEnvironment.h"

#include "core/BrevantError.h"
#include "core/Resource.h"
#include "hosted/CollaborationAPI.h"
#include "raster/PixelAssets.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace brevant;
using hosted_test::await;
using hosted_test::failureOf;

namespace {

// Two document ids in the accepted form. The tests use the second to show that cached bytes are
// found by digest, whichever document a reference names.
const QString kDoc = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString kOtherDoc = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");

// toHex() writes lower-case digits, the one form in which a digest is accepted in references and
// in the server's ids.
QString hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString reference(const QString& doc, const QString& digest)
{
    return QStringLiteral("brevant-asset:") + doc + QLatin1Char(':') + digest;
}

// The cache files there are.
QStringList cacheFiles()
{
    // Folders are listed too, so anything visible that a failed operation leaves behind is
    // noticed. A cache folder that does not exist gives an empty list.
    return QDir(PixelAssets::folder()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
}

// A server that answers every request with the reply the test sets, and records them.
struct ScriptedServer {
    // One recorded call. A download made through fetch() has the bare digest as its path and no
    // body.
    struct Request {
        QString path;
        QString method;
        std::optional<QJsonObject> body;
        // The body's text, when it came written.
        QByteArray text;
    };
    QList<Request> requests;
    std::function<QJsonObject(const Request&)> answer = [](const Request&) { return QJsonObject(); };

    // With `written`, uploads come as text, as a hosted document's connection sends them.
    PixelAssets::Remote remote(const QString& doc = kDoc, bool written = false)
    {
        // The functions capture this server, so it must outlive each remote and fetch made from
        // it.
        PixelAssets::Remote remote{
            doc, [this](QString path, QString method, std::optional<QJsonObject> body) -> QCoro::Task<QJsonObject> {
                // Recorded before the answer is worked out, so the answer can depend on the
                // request and refused uploads are counted as well.
                requests.append({path, method, body, {}});
                co_return answer(requests.last());
            }};
        if (written)
            remote.post = [this](QString path, QByteArray text) -> QCoro::Task<QJsonObject> {
                // The text is parsed back into an object, so that honest() can answer both ways of
                // uploading. The text itself is kept for the byte-for-byte comparison with Qt's
                // JSON.
                requests.append({path, QStringLiteral("POST"), QJsonDocument::fromJson(text).object(), text});
                co_return answer(requests.last());
            };
        return remote;
    }
    PixelAssets::Fetch fetch()
    {
        return [this](QString digest) -> QCoro::Task<QJsonObject> {
            requests.append({digest, QStringLiteral("GET"), std::nullopt});
            co_return answer(requests.last());
        };
    }
};

// A server that answers the correct digests of what it is sent: the one a sound server gives.
QJsonObject honest(const ScriptedServer::Request& request)
{
    // Tells a single upload, with one "data" text, from a batch, with a list under "assets".
    // Either way the digest is that of the decoded bytes, and a batch is answered in the order of
    // its items.
    const QJsonObject body = request.body.value_or(QJsonObject());
    if (request.path == QLatin1String("assets"))
        return {{QStringLiteral("id"),
                 hex(QByteArray::fromBase64(body.value(QStringLiteral("data")).toString().toLatin1()))}};
    QJsonArray ids;
    for (const QJsonValue& item : body.value(QStringLiteral("assets")).toArray())
        ids.append(QJsonObject{{QStringLiteral("id"), hex(QByteArray::fromBase64(item.toString().toLatin1()))}});
    return {{QStringLiteral("assets"), ids}};
}

PixelAssets::Fetch unreachable()
{
    // The co_return is never reached, but it makes the lambda a coroutine. The exception therefore
    // arises inside the task and reaches whoever awaits it, as a failed download's would.
    return [](QString) -> QCoro::Task<QJsonObject> {
        throw BrevantError(QStringLiteral("The test's fetch was called."));
        co_return QJsonObject();
    };
}

class PixelAssetsCache : public ::testing::Test {
protected:
    // Cleared before as well as after, so files from a run that was cut short cannot stand in for
    // a download.
    void SetUp() override { QDir(PixelAssets::folder()).removeRecursively(); }
    void TearDown() override { QDir(PixelAssets::folder()).removeRecursively(); }

    // Puts bytes in the cache as a verified download would.
    static void put(const QByteArray& bytes)
    {
        // Writes past the store's own checks. The name is the digest of the content, so the store
        // accepts the file as genuine.
        QDir().mkpath(PixelAssets::folder());
        QFile out(PixelAssets::folder() + QLatin1Char('/') + hex(bytes));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
};

} // namespace

TEST(PixelAssetsBase64, DecodesOnlyPaddedStandardBase64)
{
    // No value means refused, which differs from the empty text: that is valid and gives zero
    // bytes. "YWJjZA" has six characters where a multiple of four is needed, "YW==YWJj" has its
    // padding in the middle, and "-_-_" uses the URL alphabet. Qt's decoder by default skips
    // characters it does not know, so these cases need a stricter check.
    const struct {
        const char* text;
        std::optional<QByteArray> bytes;
    } cases[] = {
        {"YWJjZGVm", QByteArray("abcdef")},
        {"YWJjZA==", QByteArray("abcd")},
        {"", QByteArray()},
        {"YWJj ZGVm", std::nullopt},
        {"YWJj\nZGVm", std::nullopt},
        {"YWJjZGVm\n", std::nullopt},
        {" YWJjZGVm", std::nullopt},
        {"data:image/png;base64,YWJjZGVm", std::nullopt},
        {"YWJjZA", std::nullopt},
        {"YWJjZA=", std::nullopt},
        {"Y", std::nullopt},
        {"YW==YWJj", std::nullopt},
        {"-_-_", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PixelAssets::fromBase64(QByteArray(c.text)), c.bytes) << c.text;
}

TEST_F(PixelAssetsCache, ReferencesAreWellFormedOnlyInTheirExactForm)
{
    const QByteArray bytes("tile");
    const QString digest = hex(bytes);
    // The bytes are in the cache from the start, so whether a case is found depends on the form of
    // its reference alone.
    put(bytes);
    // The exact form is the prefix, a 36-character lower-case document id, a colon and 64
    // lower-case hex digits. One case puts "../" before 61 digits, which makes 64 characters
    // again, so a check of the length alone would let a path through.
    const struct {
        QString text;
        bool wellFormed;
    } cases[] = {
        {reference(kDoc, digest), true},
        {reference(kOtherDoc, digest), true},
        {reference(kDoc, digest.toUpper()), false},
        {reference(kDoc.toUpper(), digest), false},
        {reference(kDoc, digest.left(63)), false},
        {reference(kDoc, digest + QLatin1Char('0')), false},
        {reference(kDoc.left(35), digest), false},
        {QStringLiteral("brevant-asset:x:../../etc"), false},
        {QStringLiteral("brevant-asset:") + kDoc + QStringLiteral(":../") + digest.left(61), false},
        {digest, false},
        {QStringLiteral(" ") + reference(kDoc, digest), false},
        {QString(), false},
    };
    for (const auto& c : cases) {
        const std::string what = c.text.toStdString();
        EXPECT_EQ(PixelAssets::isReference(c.text), c.wellFormed) << what;
        EXPECT_EQ(PixelAssets::isCached(c.text), c.wellFormed) << what;
        EXPECT_EQ(PixelAssets::cached(c.text), c.wellFormed ? std::optional(bytes) : std::nullopt) << what;
        EXPECT_EQ(PixelAssets::file(c.text).has_value(), c.wellFormed) << what;
        if (c.wellFormed) {
            // Two documents' references share the one file, named by the digest.
            EXPECT_EQ(*PixelAssets::file(c.text), PixelAssets::folder() + QLatin1Char('/') + digest);
            // unreachable() throws when called, so this also shows that a cached reference loads
            // without asking the server.
            EXPECT_EQ(await(PixelAssets::load(c.text, unreachable())), bytes) << what;
        } else {
            // The message is the store's and not that of unreachable(): a malformed reference is
            // refused before any download is tried.
            EXPECT_EQ(failureOf([&] { await(PixelAssets::load(c.text, unreachable())); }),
                      QStringLiteral("Unsupported image asset."))
                << what;
        }
    }
}

TEST_F(PixelAssetsCache, ValuesLoadAsThePartsOfTheStoreSay)
{
    const QByteArray bytes("some image bytes");
    // Well formed but without a file, so it passes the check of its form and fails only for want
    // of a connection.
    const QString absent = reference(kDoc, hex(QByteArray("not cached")));
    QFile forest(Resource::path(QStringLiteral("assets/forest.jpg")));
    ASSERT_TRUE(forest.open(QIODevice::ReadOnly));
    const QByteArray placeholder = forest.readAll();
    put(bytes);
    // A case has either the expected bytes or the expected failure. For inline values the text
    // before the comma is not examined, but the comma has to be there. Of the bundled resources
    // used here the placeholder picture loads and the font does not.
    const struct {
        const char* what;
        QString source;
        std::optional<QByteArray> bytes;
        QString failure;
    } cases[] = {
        {"inline PNG", QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64()), bytes, {}},
        {"inline of any type", QStringLiteral("data:x,") + QString::fromLatin1(bytes.toBase64()), bytes, {}},
        {"inline, bad Base64",
         QStringLiteral("data:image/png;base64,YWJj ZGVm"),
         {},
         QStringLiteral("Unsupported image asset.")},
        {"inline, no comma", QStringLiteral("data:image/png;base64"), {}, QStringLiteral("Unsupported image asset.")},
        {"placeholder", QStringLiteral("assets/forest.jpg"), placeholder, {}},
        {"other resource", QStringLiteral("assets/dm-sans.ttf"), {}, QStringLiteral("Unsupported image asset.")},
        {"cached", reference(kOtherDoc, hex(bytes)), bytes, {}},
        {"absent", absent, {}, QStringLiteral("Connect to the hosted document to download its image assets.")},
    };
    for (const auto& c : cases) {
        // No connection: only what needs no download loads.
        if (c.bytes)
            EXPECT_EQ(await(PixelAssets::load(c.source, static_cast<LiveConnection*>(nullptr))), *c.bytes) << c.what;
        else
            EXPECT_EQ(failureOf([&] { await(PixelAssets::load(c.source, static_cast<LiveConnection*>(nullptr))); }),
                      c.failure)
                << c.what;
    }
    // The one file is the one put there above: neither inline values nor the placeholder are
    // copied into the cache.
    EXPECT_EQ(cacheFiles(), QStringList{hex(bytes)});
}

TEST_F(PixelAssetsCache, WithoutAHostedDocumentValuesAreInline)
{
    // The length is given because the bytes are raw data: one byte 0x89 and ten characters.
    const QByteArray bytes("\x89PNG pixels", 11);
    const QString inlineValue = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
    EXPECT_EQ(await(PixelAssets::store(bytes, static_cast<LiveConnection*>(nullptr))), inlineValue);
    // The expected digest is that of other bytes, yet the call succeeds. With nothing uploaded
    // there is no reply to verify, and the value holds the bytes themselves.
    EXPECT_EQ(await(PixelAssets::store(bytes, std::optional<PixelAssets::Remote>(),
                                       QCryptographicHash::hash("other", QCryptographicHash::Sha256))),
              inlineValue);
    // An empty item keeps its place in the result, as the prefix with nothing after it, so results
    // still match items by index.
    EXPECT_EQ(await(PixelAssets::storeBatch({bytes, QByteArray()}, static_cast<LiveConnection*>(nullptr))),
              (QStringList{inlineValue, QStringLiteral("data:image/png;base64,")}));
    EXPECT_TRUE(cacheFiles().isEmpty());
}

TEST_F(PixelAssetsCache, DownloadsAreVerifiedBeforeTheyAreCached)
{
    const QByteArray bytes("downloaded bytes");
    const QString source = reference(kOtherDoc, hex(bytes));
    // Two failures are kept apart: text that does not decode is "unavailable", and bytes with
    // another digest fail the integrity check. A reply whose data is missing or is not text ends
    // in the second.
    const struct {
        const char* what;
        QJsonObject reply;
        QString failure;
    } cases[] = {
        {"other bytes",
         {{QStringLiteral("data"), QString::fromLatin1(QByteArray("other").toBase64())}},
         QStringLiteral("Image integrity check failed.")},
        {"not Base64",
         {{QStringLiteral("data"), QStringLiteral("ZG93b*")}},
         QStringLiteral("Image asset unavailable.")},
        {"a data URL",
         {{QStringLiteral("data"), QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64())}},
         QStringLiteral("Image asset unavailable.")},
        {"no data", {}, QStringLiteral("Image integrity check failed.")},
        {"data not text", {{QStringLiteral("data"), 5}}, QStringLiteral("Image integrity check failed.")},
    };
    ScriptedServer server;
    for (const auto& c : cases) {
        server.answer = [&](const ScriptedServer::Request&) { return c.reply; };
        EXPECT_EQ(failureOf([&] { await(PixelAssets::load(source, server.fetch())); }), c.failure) << c.what;
        // Checked after each case, as bytes cached before the comparison would be served to later
        // loads.
        EXPECT_TRUE(cacheFiles().isEmpty()) << c.what;
    }
    server.answer = [&](const ScriptedServer::Request&) {
        return QJsonObject{{QStringLiteral("data"), QString::fromLatin1(bytes.toBase64())}};
    };
    EXPECT_EQ(await(PixelAssets::load(source, server.fetch())), bytes);
    EXPECT_EQ(server.requests.last().path, hex(bytes)) << "the fetch is given the digest";
    EXPECT_EQ(cacheFiles(), QStringList{hex(bytes)});
    // Now cached: no further download.
    const qsizetype asked = server.requests.size();
    // Asks through another document's reference. The digest is the same, so the file just cached
    // answers and the request count stands still.
    EXPECT_EQ(await(PixelAssets::load(reference(kDoc, hex(bytes)), server.fetch())), bytes);
    EXPECT_EQ(server.requests.size(), asked);
}

TEST_F(PixelAssetsCache, ACacheFileThatIsNotItsDigestsBytesIsDownloadedAgain)
{
    // What a power loss can leave of a file that was moved into place but never synced.
    const QByteArray bytes("bytes a download cached");
    const QString source = reference(kDoc, hex(bytes));
    ScriptedServer server;
    server.answer = [&](const ScriptedServer::Request&) {
        return QJsonObject{{QStringLiteral("data"), QString::fromLatin1(bytes.toBase64())}};
    };
    // Nothing at all, the first 9 bytes, and the full length with each "a" turned into "b". The
    // last has the right size, so only hashing the content can find it out.
    for (const QByteArray& torn : {QByteArray(), bytes.left(9), QByteArray(bytes).replace('a', 'b')}) {
        QDir().mkpath(PixelAssets::folder());
        QFile out(PixelAssets::folder() + QLatin1Char('/') + hex(bytes));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(torn);
        // Closing writes out the buffered bytes, without which the check below might read a
        // different file.
        out.close();
        EXPECT_FALSE(PixelAssets::cached(source)) << torn.size();
        // The call to cached() above has removed the file, so the order of these two lines
        // matters.
        EXPECT_FALSE(PixelAssets::isCached(source)) << "the torn file is removed, so the model loads it again";
        // Written a second time because the check took the first one away. load() thus meets the
        // damaged file itself and has to replace it.
        out.open(QIODevice::WriteOnly);
        out.write(torn);
        out.close();
        const qsizetype asked = server.requests.size();
        EXPECT_EQ(await(PixelAssets::load(source, server.fetch())), bytes);
        // Exactly one download: the damaged file was not accepted, and the good reply was not
        // asked for twice.
        EXPECT_EQ(server.requests.size(), asked + 1);
        EXPECT_EQ(PixelAssets::cached(source), bytes) << "the download replaced it";
        QFile::remove(PixelAssets::folder() + QLatin1Char('/') + hex(bytes));
    }
}

TEST_F(PixelAssetsCache, UploadsAreCachedOnlyUnderTheDigestComputedHere)
{
    const QByteArray bytes("uploaded bytes");
    const QString digest = hex(bytes);
    // An expected digest is passed as the 32 raw bytes, whereas ids and file names use the 64 hex
    // digits.
    const QByteArray rawDigest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    const QString verify = QStringLiteral("The uploaded image could not be verified. Try again.");
    // The reply's id and the caller's expectation must both equal the digest computed from the
    // bytes. In the last case server and caller agree with each other, and the upload is still
    // refused because the bytes say otherwise.
    const struct {
        const char* what;
        QJsonObject reply;
        std::optional<QByteArray> expected;
        QString failure;
    } cases[] = {
        {"another digest", {{QStringLiteral("id"), hex(QByteArray("other"))}}, {}, verify},
        {"upper case", {{QStringLiteral("id"), digest.toUpper()}}, {}, verify},
        {"63 digits", {{QStringLiteral("id"), digest.left(63)}}, {}, verify},
        {"empty id", {{QStringLiteral("id"), QString()}}, {}, verify},
        {"no id", {}, {}, verify},
        {"id not text", {{QStringLiteral("id"), 1}}, {}, verify},
        {"another expected digest",
         {{QStringLiteral("id"), digest}},
         QCryptographicHash::hash("other", QCryptographicHash::Sha256),
         verify},
        {"the server agrees with a wrong expectation",
         {{QStringLiteral("id"), hex(QByteArray("other"))}},
         QCryptographicHash::hash("other", QCryptographicHash::Sha256),
         verify},
    };
    ScriptedServer server;
    // Each case runs for both ways of uploading, as an object and as written text, so the same
    // checks are shown to guard both.
    for (const bool written : {false, true}) {
        for (const auto& c : cases) {
            server.answer = [&](const ScriptedServer::Request&) { return c.reply; };
            EXPECT_EQ(failureOf([&] { await(PixelAssets::store(bytes, server.remote(kDoc, written), c.expected)); }),
                      c.failure)
                << c.what << written;
            EXPECT_TRUE(cacheFiles().isEmpty()) << c.what << written;
        }
    }
    server.answer = honest;
    EXPECT_EQ(await(PixelAssets::store(bytes, server.remote(), rawDigest)), reference(kDoc, digest));
    const ScriptedServer::Request& sent = server.requests.last();
    EXPECT_EQ(sent.path, QStringLiteral("assets"));
    EXPECT_EQ(sent.method, QStringLiteral("POST"));
    EXPECT_EQ(sent.body, (QJsonObject{{QStringLiteral("data"), QString::fromLatin1(bytes.toBase64())}}));
    // The upload was made for one document and is read back under the other's reference, from the
    // cache and without a request.
    EXPECT_EQ(PixelAssets::cached(reference(kOtherDoc, digest)), bytes);
}

TEST_F(PixelAssetsCache, AFailedCacheWriteAfterTheUploadThrows)
{
    const QByteArray bytes("bytes that cannot be written");
    // A folder where the file would go.
    ASSERT_TRUE(QDir().mkpath(PixelAssets::folder() + QLatin1Char('/') + hex(bytes)));
    ScriptedServer server;
    server.answer = honest;
    // The server accepts the upload, so the failure can come only from writing the file. It is
    // passed on to the caller, who gets no reference.
    const QString failure = failureOf([&] { await(PixelAssets::store(bytes, server.remote())); });
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_EQ(server.requests.size(), 1) << "uploaded first";
    // The folder bears the right name but is not taken for a cached file.
    EXPECT_FALSE(PixelAssets::cached(reference(kDoc, hex(bytes))));
}

TEST_F(PixelAssetsCache, BatchesAreCachedOnlyWhenEveryIdIsTheItemsDigest)
{
    const QList<QByteArray> items{QByteArray("tile 0"), QByteArray("tile 1"), QByteArray("tile 2")};
    // Builds a batch reply with the given ids in the given order.
    const auto ids = [&](const QStringList& digests) {
        QJsonArray list;
        for (const QString& digest : digests)
            list.append(QJsonObject{{QStringLiteral("id"), digest}});
        return QJsonObject{{QStringLiteral("assets"), list}};
    };
    const QString a = hex(items[0]), b = hex(items[1]), c = hex(items[2]);
    // Ids are matched to items by position. The swapped case has all three right digests but is
    // refused, since the second and third references would point to each other's tiles.
    const struct {
        const char* what;
        QJsonObject reply;
    } cases[] = {
        {"one short", ids({a, b})},
        {"one more", ids({a, b, c, c})},
        {"one item another digest", ids({a, hex(QByteArray("other")), c})},
        {"two items swapped", ids({a, c, b})},
        {"upper case", ids({a, b, c.toUpper()})},
        {"an entry without id",
         {{QStringLiteral("assets"),
           QJsonArray{QJsonObject{{QStringLiteral("id"), a}}, QJsonObject{{QStringLiteral("id"), b}}, QJsonObject()}}}},
        {"entries not objects", {{QStringLiteral("assets"), QJsonArray{a, b, c}}}},
        {"no list", {}},
    };
    ScriptedServer server;
    for (const bool written : {false, true}) {
        for (const auto& k : cases) {
            server.answer = [&](const ScriptedServer::Request&) { return k.reply; };
            EXPECT_EQ(failureOf([&] { await(PixelAssets::storeBatch(items, server.remote(kDoc, written))); }),
                      QStringLiteral("Image tile upload incomplete."))
                << k.what << written;
            // All or nothing: even the items whose ids were right are not cached when another in
            // the batch fails.
            EXPECT_TRUE(cacheFiles().isEmpty()) << k.what << written;
        }
    }
    server.answer = honest;
    EXPECT_EQ(await(PixelAssets::storeBatch(items, server.remote())),
              (QStringList{reference(kDoc, a), reference(kDoc, b), reference(kDoc, c)}));
    EXPECT_EQ(server.requests.last().path, QStringLiteral("assets/batch"));
    // One file for each of the three distinct tiles.
    EXPECT_EQ(cacheFiles().size(), 3);
    // An empty batch is still sent, as an empty list.
    EXPECT_EQ(await(PixelAssets::storeBatch({}, server.remote())), QStringList());
    EXPECT_EQ(server.requests.last().body, (QJsonObject{{QStringLiteral("assets"), QJsonArray()}}));
}

TEST_F(PixelAssetsCache, TheRealServerStoresAndServesTheBytes)
{
    ServerProcess& process = hosted_test::server();
    const QString token = process.signIn(QStringLiteral("Pia"));
    const QString doc = process.createDocument(token);
    const QString base = process.base();
    // Puts the document's path before each request, so the store itself deals only in short paths
    // such as "assets". The values are captured by copy, so the function depends on no local of
    // this test.
    const PixelAssets::Remote remote{
        doc, [base, token, doc](QString path, QString method, std::optional<QJsonObject> body) {
            return CollaborationAPI::request(base, QStringLiteral("documents/") + doc + QLatin1Char('/') + path, method,
                                             token, std::move(body));
        }};
    // The store asks for a digest, and this turns it into a GET of "assets/" and that digest on
    // the same document.
    const PixelAssets::Fetch fetch = [remote](QString digest) {
        return remote.api(QStringLiteral("assets/") + digest, QStringLiteral("GET"), std::nullopt);
    };
    // The bytes start out uninitialised and the loop sets each one from its index, so the picture
    // is the same in every run.
    QByteArray image(600000, Qt::Uninitialized);
    for (qsizetype i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>((i * 7919) >> 3);
    const QString stored = await(PixelAssets::store(image, remote));
    EXPECT_EQ(stored, reference(doc, hex(image)));
    const QStringList tiles = await(PixelAssets::storeBatch({QByteArray("a"), QByteArray("b")}, remote));
    EXPECT_EQ(tiles, (QStringList{reference(doc, hex("a")), reference(doc, hex("b"))}));

    // Downloaded again into an empty cache, verified.
    QDir(PixelAssets::folder()).removeRecursively();
    // With the folder gone the bytes can come only from the server, and load() accepts them only
    // if they match the digest in the reference.
    EXPECT_EQ(await(PixelAssets::load(stored, fetch)), image);
    EXPECT_EQ(await(PixelAssets::load(tiles[1], fetch)), QByteArray("b"));
    EXPECT_TRUE(PixelAssets::isCached(stored));
    // A digest never uploaded to the document is the server's 404, passed on.
    EXPECT_THROW(await(PixelAssets::load(reference(doc, hex("never")), fetch)), CollaborationHTTPError);
}

TEST_F(PixelAssetsCache, WrittenUploadBodiesAreQtsCompactJsonOfTheSameObject)
{
    QByteArray random(6 * 1024 * 1024 + 5, Qt::Uninitialized);
    // The fixed seed gives the same sequence in each run, so a failing size can be tried again.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    const auto compact = [](const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); };
    const auto base64 = [](const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); };
    ScriptedServer server;
    server.answer = honest;
    // Sizes around the padding and the parts encoded apart (3 MiB each).
    for (const qsizetype size : {0, 1, 2, 3, 4, 5, 3 * 1024 * 1024 - 1, 3 * 1024 * 1024, 3 * 1024 * 1024 + 1,
                                 6 * 1024 * 1024 + 2, 6 * 1024 * 1024 + 5}) {
        // 3 MiB is 3145728 bytes, a multiple of 3, so a full part encodes to 4194304 characters
        // without padding and the parts can be joined. One byte more leaves a remainder of 1 and
        // ends the text in "==". One byte less leaves 2 and ends it in "=".
        const QByteArray bytes = random.left(size);
        EXPECT_EQ(await(PixelAssets::store(bytes, server.remote(kDoc, true))), reference(kDoc, hex(bytes))) << size;
        EXPECT_EQ(server.requests.last().path, QStringLiteral("assets"));
        // Compared as bytes and not as parsed JSON, so a difference in spacing or escaping would
        // show too.
        EXPECT_EQ(server.requests.last().text, compact({{QStringLiteral("data"), base64(bytes)}})) << size;
        EXPECT_EQ(PixelAssets::cached(reference(kDoc, hex(bytes))), bytes) << size;
    }
    // No items, one empty item, then lengths 1, 2 and 3, which need two, one and no padding
    // characters. In the last batch 70001 leaves a remainder of 2 when divided by 3, so a long
    // item with padding is followed by a short one.
    const QList<QList<QByteArray>> batches{{},
                                           {QByteArray()},
                                           {QByteArray("a"), QByteArray("bc"), QByteArray("def")},
                                           {random.left(70001), random.mid(9, 2)}};
    for (const QList<QByteArray>& items : batches) {
        // The expected list and references are built in the order of the items, so the comparison
        // also covers the order in which they are written.
        QJsonArray texts;
        QStringList references;
        for (const QByteArray& item : items) {
            texts.append(base64(item));
            references.append(reference(kDoc, hex(item)));
        }
        EXPECT_EQ(await(PixelAssets::storeBatch(items, server.remote(kDoc, true))), references) << items.size();
        EXPECT_EQ(server.requests.last().path, QStringLiteral("assets/batch"));
        EXPECT_EQ(server.requests.last().text, compact({{QStringLiteral("assets"), texts}})) << items.size();
    }
}

TEST_F(PixelAssetsCache, ACachedReadFollowsTheFileOnDisk)
{
    const QByteArray bytes("bytes read once and then replaced");
    const QString source = reference(kDoc, hex(bytes));
    const QString path = PixelAssets::folder() + QLatin1Char('/') + hex(bytes);
    // Opening for writing empties an existing file, and the file is closed when the lambda ends,
    // so the next read finds the content complete.
    const auto write = [&](const QByteArray& content) {
        QDir().mkpath(PixelAssets::folder());
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
    };
    write(bytes);
    EXPECT_EQ(PixelAssets::cached(source), bytes);
    // The same question twice with the file unchanged. The lines after it change the file, to show
    // that an earlier good read is not relied upon.
    EXPECT_EQ(PixelAssets::cached(source), bytes) << "read again";
    QFile::remove(path);
    EXPECT_FALSE(PixelAssets::cached(source)) << "removed";
    // Another file of the same size under the name, as a torn write leaves it.
    write(QByteArray(bytes).replace('e', 'x'));
    // Turning each "e" into "x" keeps the length, so a comparison of sizes would not notice the
    // change.
    EXPECT_FALSE(PixelAssets::cached(source)) << "replaced";
    EXPECT_FALSE(PixelAssets::isCached(source)) << "the torn file is removed";
    write(bytes);
    // The earlier refusals leave no mark: with the right bytes back in place the reference is
    // found again.
    EXPECT_EQ(PixelAssets::cached(source), bytes);
    // Written here after an upload, then replaced: the file on disk is what counts.
    ScriptedServer server;
    server.answer = honest;
    // Clears the file written by hand, so the one read next is the one that store() puts there.
    QDir(PixelAssets::folder()).removeRecursively();
    EXPECT_EQ(await(PixelAssets::store(bytes, server.remote(kDoc, true))), source);
    EXPECT_EQ(PixelAssets::cached(source), bytes);
    // Removed before writing, so that a new file takes the name instead of the old one being
    // overwritten.
    QFile::remove(path);
    write(QByteArray(bytes).replace('e', 'x'));
    // The upload was verified in this very process, and that still does not vouch for what the
    // file holds now.
    EXPECT_FALSE(PixelAssets::cached(source));
}
