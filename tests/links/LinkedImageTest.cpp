// The linked-image record against the real workspace server: which documents qualify,
// the snapshot and version reads, the revision, the asset scope of the source's bytes,
// ids refused before any request, and the loader preflight uses off the main thread.
#include "LinksTesting.h"

#include "ServerProcess.h"
#include "links/LinkedImage.h"
#include "links/LinkedImageLoader.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QUuid>
#include <gtest/gtest.h>

#include <future>

using namespace brevant;
using namespace links_test;

namespace {

// The tests treat this text as an opaque value: a document qualifies with it although it names no
// layers, while an empty text or a number in its place does not.
const QString kArchive = QStringLiteral("{\"version\":1}");
// A value of the extra keys below that removes the key: an undefined value never enters a JSON object.
const QJsonValue kRemoved = QStringLiteral("(removed)");

// Starts from a project node that qualifies and lays the extra keys over it, so a case states just
// its difference. For example a title of 5 replaces Poster, and a title of kRemoved leaves a node
// without one.
QJsonObject project(const QJsonObject& extra)
{
    QJsonObject node{{QStringLiteral("id"), QStringLiteral("project")},
                     {QStringLiteral("kind"), QStringLiteral("project")},
                     {QStringLiteral("documentType"), QStringLiteral("image")},
                     {QStringLiteral("imageID"), QStringLiteral("image-1")},
                     {QStringLiteral("title"), QStringLiteral("Poster")}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        if (it.value() == kRemoved)
            node.remove(it.key());
        else
            node.insert(it.key(), it.value());
    }
    return node;
}

// The id here and the project's imageID are the same text, and that match ties the two nodes
// together. A case breaks it from the project's side by naming image-2.
QJsonObject image(const QJsonObject& extra)
{
    QJsonObject node{{QStringLiteral("id"), QStringLiteral("image-1")},
                     {QStringLiteral("kind"), QStringLiteral("image")},
                     {QStringLiteral("src"), QStringLiteral("data:image/png;base64,AAAA")},
                     {QStringLiteral("rastrel"), kArchive}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        if (it.value() == kRemoved)
            node.remove(it.key());
        else
            node.insert(it.key(), it.value());
    }
    return node;
}

QJsonObject table(const QJsonObject& projectExtra = {}, const QJsonObject& imageExtra = {})
{
    QJsonObject out = ServerProcess::onePageTable();
    out.insert(QStringLiteral("project"), project(projectExtra));
    out.insert(QStringLiteral("image-1"), image(imageExtra));
    return out;
}

// A listener that no request should reach: the base of requests that must not be sent.
class Silent {
public:
    // With no port given, the system picks a free one, so this listener can't collide with the
    // workspace server; base() reads the number back afterwards.
    Silent() { m_listener.listen(QHostAddress::LocalHost); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/brevant/").arg(m_listener.serverPort()); }
    // A connection may already be queued or may still be on its way, so the queue is looked at
    // first and then up to 50 ms are allowed for a late one.
    bool reached() { return m_listener.hasPendingConnections() || m_listener.waitForNewConnection(50); }

private:
    QTcpServer m_listener;
};

class LinkedSources : public ::testing::Test {
protected:
    // One server process serves the whole suite, and the tests keep apart by creating their own
    // documents on it. A failed start leaves this function at the assertion, with owner still
    // empty.
    static void SetUpTestSuite()
    {
        server = new ServerProcess;
        ASSERT_TRUE(server->start());
        owner = server->signIn(QStringLiteral("Ann"));
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    static inline ServerProcess* server = nullptr;
    static inline QString owner;
};

const QString kId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

} // namespace

// Each table is judged twice, directly and after a round through the server, and the two must
// agree. fromDocument() answers an unsuitable table with an empty optional, whereas load() fails
// with a sentence.
TEST_F(LinkedSources, DocumentsQualifyByTheirProjectAndImageNode)
{
    // Flags and texts are read differently: deleted counts as set for true and for 1, but a number
    // isn't converted to a title or rastrel. A bad title falls back to Image, while a bad rastrel
    // disqualifies the document.
    const struct {
        const char* what;
        QJsonObject table;
        std::optional<QString> title; // none: no record
    } cases[] = {
        {"an image document", table(), QStringLiteral("Poster")},
        {"no title", table({{QStringLiteral("title"), kRemoved}}), QStringLiteral("Image")},
        {"a title that is no text", table({{QStringLiteral("title"), 5}}), QStringLiteral("Image")},
        {"a deleted image node", table({}, {{QStringLiteral("deleted"), true}}), std::nullopt},
        {"deleted as a number", table({}, {{QStringLiteral("deleted"), 1}}), std::nullopt},
        {"not deleted", table({}, {{QStringLiteral("deleted"), false}}), QStringLiteral("Poster")},
        {"a project of another type", table({{QStringLiteral("documentType"), QStringLiteral("design")}}),
         std::nullopt},
        {"a type in another case", table({{QStringLiteral("documentType"), QStringLiteral("Image")}}), std::nullopt},
        {"no imageID", table({{QStringLiteral("imageID"), kRemoved}}), std::nullopt},
        {"an imageID of no node", table({{QStringLiteral("imageID"), QStringLiteral("image-2")}}), std::nullopt},
        {"an empty rastrel", table({}, {{QStringLiteral("rastrel"), QStringLiteral("")}}), std::nullopt},
        {"a rastrel that is no text", table({}, {{QStringLiteral("rastrel"), 3}}), std::nullopt},
        {"a node of another kind", table({}, {{QStringLiteral("kind"), QStringLiteral("rect")}}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<LinkedImage> local = LinkedImage::fromDocument(kId, c.table);
        ASSERT_EQ(local.has_value(), c.title.has_value());
        if (local) {
            EXPECT_EQ(local->title, *c.title);
            EXPECT_EQ(local->node, c.table.value(QStringLiteral("image-1")).toObject());
            // A bare table carries no revision, so the record has none. Loaded from the server,
            // the same table has revision 0, which is a different answer.
            EXPECT_FALSE(local->revision);
        }
        // The same through the server's snapshot.
        const QString doc = server->createDocument(owner, c.table);
        ASSERT_FALSE(doc.isEmpty());
        const auto loaded = outcome(LinkedImage::load(doc, server->base(), owner));
        if (!c.title) {
            EXPECT_EQ(loaded.failure, LinkedImage::notImageMessage);
            continue;
        }
        ASSERT_TRUE(loaded.value) << loaded.failure.value_or(QString()).toStdString();
        EXPECT_EQ(loaded.value->id, doc);
        EXPECT_EQ(loaded.value->title, *c.title);
        EXPECT_EQ(loaded.value->node, c.table.value(QStringLiteral("image-1")).toObject());
        EXPECT_EQ(loaded.value->revision, 0);
    }
    // A table whose values are not all nodes is none, and ids that are no UUID never qualify.
    QJsonObject notNodes = table();
    notNodes.insert(QStringLiteral("loose"), 5);
    EXPECT_THROW(LinkedImage::fromReply(kId, {{QStringLiteral("document"), notNodes}}), BrevantError);
    // The trailing newline matters because a pattern ending in $ can accept one. The shorter id
    // has 35 of the 36 characters of a UUID.
    EXPECT_FALSE(LinkedImage::fromDocument(kId + QLatin1Char('\n'), table()));
    EXPECT_FALSE(LinkedImage::fromDocument(kId.left(35), table()));
}

TEST_F(LinkedSources, RevisionsAreWholeNumbersOrAbsent)
{
    // A revision that can't be used is left empty and the record is still returned. 0 isn't
    // confused with absent, 1.5 has a fraction, 1e300 is far beyond the 64-bit range, and a text,
    // null or boolean isn't turned into a number.
    const struct {
        QJsonValue revision;
        std::optional<qint64> expected;
    } cases[] = {
        {12, 12},
        {0, 0},
        {QJsonValue::Undefined, std::nullopt},
        {1.5, std::nullopt},
        {QStringLiteral("3"), std::nullopt},
        {QJsonValue::Null, std::nullopt},
        {true, std::nullopt},
        {1e300, std::nullopt},
    };
    for (const auto& c : cases) {
        QJsonObject reply{{QStringLiteral("document"), table()}};
        if (!c.revision.isUndefined())
            reply.insert(QStringLiteral("revision"), c.revision);
        EXPECT_EQ(LinkedImage::fromReply(kId, reply).revision, c.expected);
    }
    // These replies lack a document object altogether or hold an array in its place. Unlike a bad
    // revision this makes fromReply() throw, and the valid revision 3 doesn't rescue the second
    // one.
    for (const QJsonObject& reply : {QJsonObject(), QJsonObject{{QStringLiteral("revision"), 3}},
                                     QJsonObject{{QStringLiteral("document"), QJsonArray()}}}) {
        EXPECT_THROW(LinkedImage::fromReply(kId, reply), BrevantError);
    }
}

// The version is saved before the title is edited, so the two reads can be told apart: the
// snapshot gives Renamed at revision 1 and the version gives Poster at revision 0.
TEST_F(LinkedSources, LoadsTheSnapshotOrASavedVersion)
{
    const QString doc = server->createDocument(owner, table());
    const HttpReply named = server->api("POST", QStringLiteral("documents/%1/versions").arg(doc), owner,
                                        QJsonObject{{QStringLiteral("label"), QStringLiteral("First")}});
    ASSERT_EQ(named.status, 200) << named.raw.constData();
    const QString version = named.body.value(QStringLiteral("id")).toString();
    {
        // The edit goes through a live client in a block of its own, so the client is gone before
        // the reads. Waiting for the committed answer keeps the snapshot read from overtaking the
        // edit.
        LiveClient live(server->liveUrl());
        live.hello(owner, doc, QStringLiteral("actor-l"));
        ASSERT_TRUE(live.take(QStringLiteral("snapshot")));
        live.send(editFrame(QStringLiteral("op-1"), QStringLiteral("actor-l"), 0, QStringLiteral("project"),
                            QStringLiteral("title"), QStringLiteral("Renamed")));
        const auto answer = live.answer(QStringLiteral("op-1"));
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->value(QStringLiteral("type")).toString(), QStringLiteral("committed"));
    }
    EXPECT_EQ(LinkedImage::sourcePath(doc, std::nullopt),
              QStringLiteral("documents/") + doc + QStringLiteral("/snapshot"));
    // The document id is brought to lower case in the path, but the version id keeps the case it
    // was given in.
    EXPECT_EQ(LinkedImage::sourcePath(doc.toUpper(), version.toUpper()),
              QStringLiteral("documents/") + doc + QStringLiteral("/versions/") + version.toUpper());

    const auto current = outcome(LinkedImage::load(doc, server->base(), owner));
    ASSERT_TRUE(current.value) << current.failure.value_or(QString()).toStdString();
    EXPECT_EQ(current.value->title, QStringLiteral("Renamed"));
    EXPECT_EQ(current.value->revision, 1);
    const auto saved = outcome(LinkedImage::load(doc, server->base(), owner, version));
    ASSERT_TRUE(saved.value) << saved.failure.value_or(QString()).toStdString();
    EXPECT_EQ(saved.value->title, QStringLiteral("Poster"));
    EXPECT_EQ(saved.value->revision, 0);

    // The server's own refusals pass through unchanged.
    const auto unknown =
        outcome(LinkedImage::load(doc, server->base(), owner, QUuid::createUuid().toString(QUuid::WithoutBraces)));
    EXPECT_EQ(unknown.failure, QStringLiteral("This version does not exist in this document."));
    const QString outsider = server->signIn(QStringLiteral("Olga"));
    const auto refused = outcome(LinkedImage::load(doc, server->base(), outsider));
    EXPECT_EQ(refused.failure, QStringLiteral("You don't have access to this document. Ask the owner for a link."));
}

// Ids and versions become parts of a request path, where dots, slashes, escapes or a query would
// change which resource is meant. The silent listener shows that the check comes before the
// network.
TEST_F(LinkedSources, IdsAndVersionsThatAreNoUuidAreRefusedBeforeAnyRequest)
{
    Silent silent;
    const struct {
        QString id;
        // An empty text is a version that was given and is refused, while nullopt asks for the
        // snapshot. Treating the two alike would load the current state in place of a requested
        // version.
        std::optional<QString> version;
        QString failure;
    } cases[] = {
        {kId, QString(), LinkedImage::invalidVersionMessage},
        {kId, QStringLiteral("../snapshot"), LinkedImage::invalidVersionMessage},
        {kId, kId + QStringLiteral("?x=1"), LinkedImage::invalidVersionMessage},
        {kId, QStringLiteral("..%2F..%2Fsnapshot"), LinkedImage::invalidVersionMessage},
        {kId, kId + QLatin1Char('\n'), LinkedImage::invalidVersionMessage},
        {QString(), std::nullopt, LinkedImage::invalidLinkMessage},
        {QStringLiteral("../") + kId, std::nullopt, LinkedImage::invalidLinkMessage},
        {kId + QStringLiteral("?a"), std::nullopt, LinkedImage::invalidLinkMessage},
        {kId.left(30) + QStringLiteral("%2F..."), std::nullopt, LinkedImage::invalidLinkMessage},
        {QStringLiteral("../") + kId, QString(), LinkedImage::invalidLinkMessage},
    };
    // In the last case both parts are bad and the link's sentence is expected, so the id is judged
    // before the version. The id cut to 30 characters plus the six of %2F... is again 36 long, so
    // a test of length alone wouldn't refuse it.
    for (const auto& c : cases) {
        const auto loaded = outcome(LinkedImage::load(c.id, silent.base(), QStringLiteral("token"), c.version));
        EXPECT_EQ(loaded.failure, c.failure)
            << c.id.toStdString() << " " << c.version.value_or(QStringLiteral("-")).toStdString();
    }
    EXPECT_FALSE(silent.reached());
}

TEST_F(LinkedSources, BytesAreReadOnlyFromTheSourcesOwnAssets)
{
    const QString doc = server->createDocument(owner, table());
    // The 16 random bytes make the content, and with it the hash in its reference, new in each
    // run, so the first read below can't be answered from bytes cached earlier.
    const QByteArray bytes = QUuid::createUuid().toRfc4122() + QByteArray("tile bytes");
    const HttpReply stored = server->api("POST", QStringLiteral("documents/%1/assets").arg(doc), owner,
                                         QJsonObject{{QStringLiteral("data"), QString::fromLatin1(bytes.toBase64())}});
    ASSERT_EQ(stored.status, 200) << stored.raw.constData();

    // Loaded by its id in upper case: the record, its paths and its scope are in lower case.
    const auto loaded = outcome(LinkedImage::load(doc.toUpper(), server->base(), owner));
    ASSERT_TRUE(loaded.value) << loaded.failure.value_or(QString()).toStdString();
    EXPECT_EQ(loaded.value->id, doc);
    const LinkedImage record = *loaded.value;
    // assetOf() works out the reference from the document id and the SHA-256 of the bytes, so this
    // read also shows that the server files the upload under that same hash.
    const auto read = outcome(record.data(assetOf(doc, bytes), server->base(), owner));
    ASSERT_TRUE(read.value) << read.failure.value_or(QString()).toStdString();
    EXPECT_EQ(*read.value, bytes);
    const auto fromTable = LinkedImage::fromDocument(doc.toUpper(), table());
    ASSERT_TRUE(fromTable);
    EXPECT_EQ(fromTable->id, doc);

    // Another document's asset, malformed references and inline pictures: none sends a request.
    Silent silent;
    const QString other = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A foreign id, the id in upper case or a missing second colon falls outside the record's
    // lower-case prefix and gives scopeMessage. A reference with the right prefix but a bad hash
    // part gets the other sentence. An inline picture is decoded on the spot.
    const struct {
        QString reference;
        std::optional<QByteArray> bytes;
        QString failure;
    } cases[] = {
        {assetOf(other, bytes), std::nullopt, LinkedImage::scopeMessage},
        {assetOf(doc.toUpper(), bytes), std::nullopt, LinkedImage::scopeMessage},
        {QStringLiteral("brevant-asset:") + doc, std::nullopt, LinkedImage::scopeMessage},
        {QStringLiteral("brevant-asset:") + doc + QStringLiteral(":../../snapshot"), std::nullopt,
         QStringLiteral("Unsupported image asset.")},
        {QStringLiteral("brevant-asset:") + doc + QLatin1Char(':') + sha256("x") + QStringLiteral("?a"), std::nullopt,
         QStringLiteral("Unsupported image asset.")},
        {QStringLiteral("data:image/png;base64,") + QString::fromLatin1(QByteArray("inline").toBase64()),
         QByteArray("inline"),
         {}},
        // Cached by the download above.
        {assetOf(doc, bytes), bytes, {}},
    };
    // The last case relies on order: the same record read these bytes from the real server above,
    // so they are answered here without a request although base and token are different.
    for (const auto& c : cases) {
        const auto result = outcome(record.data(c.reference, silent.base(), QStringLiteral("token")));
        if (c.bytes) {
            ASSERT_TRUE(result.value) << c.reference.toStdString();
            EXPECT_EQ(*result.value, *c.bytes);
        } else {
            EXPECT_EQ(result.failure, c.failure) << c.reference.toStdString();
        }
    }
    EXPECT_FALSE(silent.reached());
}

TEST_F(LinkedSources, ThePreflightLoaderAnswersTheImageNodeOffTheMainThread)
{
    const QString image = server->createDocument(owner, table());
    const QString design =
        server->createDocument(owner, table({{QStringLiteral("documentType"), QStringLiteral("design")}}));
    const QString base = server->base();
    const QString token = owner;
    // The main thread blocks in get() until the worker is done, so the loader can't lean on the
    // main event loop for its reply. That wait also keeps base alive for the capture by reference,
    // while id and token are copied.
    auto load = [&](const QString& id, const QString& withToken) {
        return std::async(std::launch::async,
                          [&, id, withToken] { return linkedImageLoader().load(id, base, withToken); })
            .get();
    };
    const std::optional<QJsonObject> node = load(image, token);
    ASSERT_TRUE(node);
    EXPECT_EQ(*node, table().value(QStringLiteral("image-1")).toObject());
    // The loader gives no reason: another document type, an unknown id, a session the server
    // doesn't know and a malformed id come back alike as no node.
    EXPECT_FALSE(load(design, token));
    EXPECT_FALSE(load(QUuid::createUuid().toString(QUuid::WithoutBraces), token));
    EXPECT_FALSE(load(image, QStringLiteral("not-a-session")));
    EXPECT_FALSE(load(QStringLiteral("../") + image, token));
}
