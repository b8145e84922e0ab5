// A document's image bytes on the real server: uploads of one and of several, the
// download by digest, the rights of each, the refusals and the larger body limit of
// the upload routes.
#include "ServerProcess.h"

#include "server/Storage.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// Lower-case hex, 64 characters. This is the exact form of an asset's id: the same digest in upper
// case is refused as malformed.
QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The same size and seed give the same bytes on every run, so a failure can be repeated, while
// tests use different seeds to get different contents. The array may start uninitialized because
// the loop writes each byte of it.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = static_cast<char>(random.bounded(256));
    return bytes;
}

// The body of a single upload: standard Base64 with padding, which is what toBase64 gives by
// default. The batch route takes the bare texts in a list instead.
QJsonObject upload(const QByteArray& bytes)
{
    return {{QStringLiteral("data"), QString::fromLatin1(bytes.toBase64())}};
}

// Ann owns both documents. Tests upload to doc, and other is there to show that a digest known in
// one document is not found through another, even by the owner of both.
class Assets : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        owner = server.signIn(QStringLiteral("Ann"));
        doc = server.createDocument(owner);
        other = server.createDocument(owner);
        ASSERT_FALSE(doc.isEmpty());
    }

    // A new account holding the role in doc (none for an outsider).
    QString member(const QString& name, const QString& role)
    {
        // The role is granted straight in the store, so these tests do not depend on invitation
        // links. With an empty role the account is signed in but holds no grant.
        const QString token = server.signIn(name);
        if (!role.isEmpty()) {
            auto storage = server.storage();
            EXPECT_TRUE(storage && storage->grant(doc, server.userId(token), role));
        }
        return token;
    }

    // The caller brings the leading slash in rest: "/batch" gives documents/<id>/assets/batch, and
    // an empty rest gives the single upload route.
    QString path(const QString& document, const QString& rest = {}) const
    {
        return QStringLiteral("documents/") + document + QStringLiteral("/assets") + rest;
    }

    // A refusal has to be a JSON object with a non-empty error text besides the right status. The
    // raw reply is cut to 300 bytes so that a wrongly accepted download does not flood the output.
    static void expectError(const HttpReply& reply, int status, const std::string& what)
    {
        EXPECT_EQ(reply.status, status) << what << " " << reply.raw.left(300).constData();
        EXPECT_TRUE(reply.isObject) << what;
        EXPECT_FALSE(reply.body.value(QStringLiteral("error")).toString().isEmpty()) << what;
    }

    ServerProcess server;
    QString owner;
    QString doc;
    QString other;
};

} // namespace

TEST_F(Assets, UploadsAndDownloadsRoundTripUnderTheBytesDigest)
{
    // 300,000 bytes make 400,000 characters of Base64, as each three bytes become four characters.
    const QByteArray one = randomBytes(300000, 1);
    const HttpReply stored = server.api("POST", path(doc), owner, upload(one));
    ASSERT_EQ(stored.status, 200) << stored.raw.constData();
    EXPECT_EQ(stored.body.value(QStringLiteral("id")).toString(), sha256(one));
    // The same bytes again change nothing and answer the same id.
    EXPECT_EQ(server.api("POST", path(doc), owner, upload(one)).body.value(QStringLiteral("id")).toString(),
              sha256(one));

    const HttpReply read = server.api("GET", path(doc, QLatin1Char('/') + sha256(one)), owner);
    ASSERT_EQ(read.status, 200);
    EXPECT_EQ(QByteArray::fromBase64(read.body.value(QStringLiteral("data")).toString().toLatin1()), one);

    // A batch answers one id per item in order, also for an empty item and a repeated one.
    const QList<QByteArray> items{randomBytes(10, 2), QByteArray(), randomBytes(5000, 3), one};
    QJsonArray texts;
    for (const QByteArray& item : items)
        texts.append(QString::fromLatin1(item.toBase64()));
    const HttpReply batch =
        server.api("POST", path(doc, QStringLiteral("/batch")), owner, QJsonObject{{QStringLiteral("assets"), texts}});
    ASSERT_EQ(batch.status, 200) << batch.raw.constData();
    const QJsonArray ids = batch.body.value(QStringLiteral("assets")).toArray();
    // Stops the test on a wrong count, because the loop pairs ids with items by position.
    ASSERT_EQ(ids.size(), items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        EXPECT_EQ(ids[i].toObject().value(QStringLiteral("id")).toString(), sha256(items[i])) << i;
        // Each item is read back on its own. The empty one has a digest like any other and must be
        // found with 200, not treated as missing.
        const HttpReply item = server.api("GET", path(doc, QLatin1Char('/') + sha256(items[i])), owner);
        ASSERT_EQ(item.status, 200) << i;
        EXPECT_EQ(QByteArray::fromBase64(item.body.value(QStringLiteral("data")).toString().toLatin1()), items[i]);
    }
    // An empty batch is answered with an empty list.
    const HttpReply empty = server.api("POST", path(doc, QStringLiteral("/batch")), owner,
                                       QJsonObject{{QStringLiteral("assets"), QJsonArray()}});
    ASSERT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body.value(QStringLiteral("assets")).toArray(), QJsonArray());
}

TEST_F(Assets, RightsAndDocumentsBoundWhoReadsAndWrites)
{
    const QByteArray bytes = randomBytes(2000, 4);
    ASSERT_EQ(server.api("POST", path(doc), owner, upload(bytes)).status, 200);
    // The slash is part of the value, so it can be handed to path as it is.
    const QString digest = QLatin1Char('/') + sha256(bytes);
    const QString outsider = member(QStringLiteral("Olga"), {});
    // The statuses expected for each role. Reading is open to all three, while both upload routes
    // are for editors.
    const struct {
        const char* role;
        int upload;
        int download;
    } cases[] = {
        {"editor", 200, 200},
        {"commenter", 403, 200},
        {"viewer", 403, 200},
    };
    for (const auto& c : cases) {
        // The role is part of the name, so each case signs in as a different account: "editor Ed",
        // "commenter Ed", "viewer Ed".
        const QString token = member(QString::fromLatin1(c.role) + QStringLiteral(" Ed"), QString::fromLatin1(c.role));
        EXPECT_EQ(server.api("POST", path(doc), token, upload(randomBytes(10, 5))).status, c.upload) << c.role;
        // An empty batch stores nothing, yet it needs the same right: a commenter gets 403 here,
        // not the empty list an editor gets.
        EXPECT_EQ(server
                      .api("POST", path(doc, QStringLiteral("/batch")), token,
                           QJsonObject{{QStringLiteral("assets"), QJsonArray()}})
                      .status,
                  c.upload)
            << c.role;
        EXPECT_EQ(server.api("GET", path(doc, digest), token).status, c.download) << c.role;
    }
    // The outsider sends bytes the document already holds, so having the content does not stand in
    // for a role.
    expectError(server.api("POST", path(doc), outsider, upload(bytes)), 403, "outsider upload");
    expectError(server.api("GET", path(doc, digest), outsider), 403, "outsider download");
    // No token is passed, so the answer is 401 for an unknown caller, where the signed-in outsider
    // gets 403.
    expectError(server.api("GET", path(doc, digest)), 401, "signed out");
    // Uploaded to doc only: the owner of both reads it only there.
    expectError(server.api("GET", path(other, digest), owner), 404, "another document's digest");
    // The digest is well formed but belongs to no upload, which is a 404. Malformed digests are a
    // 400, checked in the next test.
    expectError(server.api("GET", path(doc, QLatin1Char('/') + sha256(QByteArray("never uploaded"))), owner), 404,
                "unknown");
}

TEST_F(Assets, MalformedBodiesAndDigestsAreRefusedWithASentence)
{
    // Six bytes fill two Base64 groups of four characters exactly, so this text needs no padding.
    const QString valid = QString::fromLatin1(QByteArray("abcdef").toBase64());
    // By default QByteArray::fromBase64 skips characters outside its alphabet, so decoding alone
    // would let a space or a line break through. These cases hold the routes to a strict check of
    // the text before it is decoded.
    const struct {
        const char* what;
        QJsonValue data;
    } bodies[] = {
        {"a space", QStringLiteral("YWJj ZGVm")},
        {"a line break", QStringLiteral("YWJj\nZGVm")},
        {"a data URL", QStringLiteral("data:image/png;base64,") + valid},
        {"no padding", QStringLiteral("YWI")},
        {"URL-safe alphabet", QStringLiteral("-_-_")},
        {"padding inside", QStringLiteral("YW==YWJj")},
        {"non-Latin text", QStringLiteral("YWJj\u00e9ZGVm")},
        {"a number", 42},
        {"missing", QJsonValue::Undefined},
    };
    for (const auto& c : bodies) {
        QJsonObject body;
        // An undefined value stands for a missing field, so the body is sent as an empty object.
        if (!c.data.isUndefined())
            body.insert(QStringLiteral("data"), c.data);
        expectError(server.api("POST", path(doc), owner, body), 400, c.what);
        // The bad item comes second, after a valid one, so checking the first item alone would not
        // be enough to refuse the batch.
        expectError(server.api("POST", path(doc, QStringLiteral("/batch")), owner,
                               QJsonObject{{QStringLiteral("assets"), QJsonArray{valid, c.data}}}),
                    400, std::string("batch item ") + c.what);
    }
    expectError(server.api("POST", path(doc, QStringLiteral("/batch")), owner, QJsonObject{}), 400, "no assets");
    expectError(
        server.api("POST", path(doc, QStringLiteral("/batch")), owner, QJsonObject{{QStringLiteral("assets"), valid}}),
        400, "assets not a list");
    QJsonArray tooMany;
    for (int i = 0; i < 65; ++i)
        tooMany.append(valid);
    // Too many items are a matter of size, hence 413, even though each item is small and valid.
    expectError(server.api("POST", path(doc, QStringLiteral("/batch")), owner,
                           QJsonObject{{QStringLiteral("assets"), tooMany}}),
                413, "65 items");
    tooMany.removeLast();
    // With one item removed, 64 are left and the batch is taken. They are all the same bytes and
    // share one digest, so they add a single row: the 1 counted below. A second row would have
    // come from a refused body.
    EXPECT_EQ(
        server.api("POST", path(doc, QStringLiteral("/batch")), owner, QJsonObject{{QStringLiteral("assets"), tooMany}})
            .status,
        200);
    // Nothing of a refused upload was stored.
    EXPECT_EQ(server.query(QStringLiteral("SELECT COUNT(*) FROM assets")), (QList<QStringList>{{QStringLiteral("1")}}));

    // This digest was stored by the batch above, so the variants below fail for their form and not
    // for being unknown: upper case, 63 characters, 65 characters and plain words.
    const QString digest = sha256(QByteArray("abcdef"));
    for (const QString& bad :
         {digest.toUpper(), digest.left(63), digest + QLatin1Char('0'), QStringLiteral("not-a-digest")}) {
        expectError(server.api("GET", path(doc, QLatin1Char('/') + bad), owner), 400, bad.toStdString());
    }
    // The digest is good here and the document's id is not, so both parts of the path are checked.
    expectError(server.api("GET", QStringLiteral("documents/not-a-uuid/assets/") + digest, owner), 400, "bad id");
}

TEST_F(Assets, OnlyTheUploadRoutesTakeBodiesAboveTheMessageLimit)
{
    // 60 MB of Base64, as a 45 MB image is sent.
    const QByteArray bytes = randomBytes(45'000'000, 6);
    // 45,000,000 bytes become 60,000,000 characters, and the JSON around them adds 11. Base64 has
    // no character that JSON must escape, so the body can be joined by hand, and the same buffer
    // is sent to the other routes below.
    const QByteArray body = "{\"data\":\"" + bytes.toBase64() + "\"}";
    ASSERT_GT(body.size(), 60'000'000);
    const HttpReply stored = server.api("POST", path(doc), owner, body);
    ASSERT_EQ(stored.status, 200) << stored.raw.left(300).constData();
    EXPECT_EQ(stored.body.value(QStringLiteral("id")).toString(), sha256(bytes));
    const HttpReply read = server.api("GET", path(doc, QLatin1Char('/') + sha256(bytes)), owner);
    ASSERT_EQ(read.status, 200);
    // Digests are compared instead of the bytes, so a failure prints two short texts and not 45
    // MB.
    EXPECT_EQ(sha256(QByteArray::fromBase64(read.body.value(QStringLiteral("data")).toString().toLatin1())),
              sha256(bytes));
    // The very body the upload route has just taken is too large here, so the higher limit has not
    // spread to other routes.
    expectError(server.api("POST", QStringLiteral("documents"), owner, body), 413, "a 60 MB document");
    // A path that merely lies below assets does not get the higher limit either.
    expectError(server.api("POST", path(doc, QStringLiteral("/elsewhere")), owner, body), 413, "below assets");
    // Above the upload routes' own limit: refused on the header, before any of the body.
    RawPeer peer(server.port());
    // The request announces 96 × 1024 × 1024 + 1 = 100,663,297 bytes and sends none of them. A
    // server that waited for the body before judging its size would not answer, and waitFor would
    // give up.
    peer.write("POST /brevant/api/" + path(doc).toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1:"
               + QByteArray::number(server.port()) + "\r\nContent-Type: application/json\r\nAuthorization: Bearer "
               + owner.toUtf8() + "\r\nContent-Length: " + QByteArray::number(96 * 1024 * 1024 + 1) + "\r\n\r\n");
    ASSERT_TRUE(peer.waitFor("\"error\"", 5000)) << peer.received().constData();
    // The reply must begin with the 413 itself, with no interim answer inviting the body first.
    EXPECT_TRUE(peer.received().startsWith("HTTP/1.1 413")) << peer.received().constData();
}

// Two server processes run one after the other on one data directory: the first makes the data,
// the store is then taken back by hand to an older schema, and the second must bring it forward
// without losing anything.
TEST(AssetSchema, AStoreWithoutAssetsIsMigratedWithItsData)
{
    ServerProcess server;
    ASSERT_TRUE(server.start());
    const QString token = server.signIn(QStringLiteral("Ann"));
    const QString doc = server.createDocument(token);
    // The process is stopped before its tables are changed underneath it. The queries that follow
    // work on the store without a running server.
    server.kill();
    // As the schema before assets left the store.
    ASSERT_TRUE(server.query(QStringLiteral("DROP TABLE assets")));
    // These tables are newer than version 6 as well, so the migration has to create them again
    // together with assets.
    for (const char* table : {"versions", "version_files", "version_notes", "version_decisions"})
        ASSERT_TRUE(server.query(QStringLiteral("DROP TABLE %1").arg(QLatin1String(table))));
    // The number goes back along with the tables. Left at the current version, the store would
    // claim tables it no longer has.
    ASSERT_TRUE(server.query(QStringLiteral("UPDATE schema_version SET version = 6")));

    ServerProcess restarted(server.dataDir());
    ASSERT_TRUE(restarted.start());
    // The token comes from the first process, so the sign-in must outlast both the restart and the
    // migration.
    const QJsonArray documents =
        restarted.api("GET", QStringLiteral("documents"), token).body.value(QStringLiteral("documents")).toArray();
    ASSERT_EQ(documents.size(), 1);
    EXPECT_EQ(documents[0].toObject().value(QStringLiteral("id")).toString(), doc);
    const QByteArray bytes("the first image");
    // An upload shows that the table made by the migration can be written to, not only that it
    // exists. It also leaves the one row the deletion below must remove.
    const HttpReply stored =
        restarted.api("POST", QStringLiteral("documents/") + doc + QStringLiteral("/assets"), token, upload(bytes));
    ASSERT_EQ(stored.status, 200) << stored.raw.constData();
    EXPECT_EQ(restarted.query(QStringLiteral("SELECT version FROM schema_version")),
              (QList<QStringList>{{QString::number(brevant::server::Storage::kSchemaVersion)}}));
    // Deleting the owner's account deletes the document's assets with it.
    const QString confirmation = restarted.api("POST", QStringLiteral("account/deletion"), token, QJsonObject{})
                                     .body.value(QStringLiteral("confirmation"))
                                     .toString();
    // Deleting an account takes two calls: the first hands out a confirmation, and the second has
    // to return it together with the word DELETE.
    ASSERT_EQ(restarted
                  .api("DELETE", QStringLiteral("account"), token,
                       QJsonObject{{QStringLiteral("confirmation"), confirmation},
                                   {QStringLiteral("confirm"), QStringLiteral("DELETE")}})
                  .status,
              200);
    EXPECT_EQ(restarted.query(QStringLiteral("SELECT COUNT(*) FROM assets")),
              (QList<QStringList>{{QStringLiteral("0")}}));
}
