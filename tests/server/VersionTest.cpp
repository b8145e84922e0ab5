// A document's named versions on the real server: naming, the newest-first list, the
// node table kept for the named revision, the rights of each route, the refusals and
// the migration of a store that had no versions.
#include "ServerProcess.h"

#include "server/Storage.h"

#include <QJsonArray>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

// Gives each test a running server of its own, with Ann as the owner of two documents: one with a
// red shape, whose fill tells its revisions apart, and a second one to show that versions belong
// to a single document.
class Versions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps GoogleTest from running the test's body, so the tests can
        // rely on the server and on doc.
        ASSERT_TRUE(server.start());
        owner = server.signIn(QStringLiteral("Ann"));
        QJsonObject table = ServerProcess::onePageTable();
        table.insert(QStringLiteral("shape-1"), QJsonObject{{QStringLiteral("id"), QStringLiteral("shape-1")},
                                                            {QStringLiteral("kind"), QStringLiteral("rect")},
                                                            {QStringLiteral("fill"), QStringLiteral("#ff0000")}});
        doc = server.createDocument(owner, table);
        other = server.createDocument(owner);
        ASSERT_FALSE(doc.isEmpty());
    }

    // Signs a user in and gives them a role on doc. The grant is written straight into the store
    // beside the running server. An empty role skips it, which leaves a signed-in user with no
    // rights to the document.
    QString member(const QString& name, const QString& role)
    {
        const QString token = server.signIn(name);
        if (!role.isEmpty()) {
            auto storage = server.storage();
            EXPECT_TRUE(storage && storage->grant(doc, server.userId(token), role));
        }
        return token;
    }

    // The rest is appended as it is, so it has to bring its own leading slash.
    QString path(const QString& document, const QString& rest = {}) const
    {
        return QStringLiteral("documents/") + document + QStringLiteral("/versions") + rest;
    }

    // The label is a QJsonValue so that values other than text could be sent as well. Without a
    // document the version is named on doc.
    HttpReply name(const QString& token, const QJsonValue& label, const QString& document = {})
    {
        return server.api("POST", path(document.isEmpty() ? doc : document), token,
                          QJsonObject{{QStringLiteral("label"), label}});
    }

    // Sets the shape's fill through a live edit; the committed revision.
    qint64 edit(const QString& fill)
    {
        // Each edit joins anew, as the snapshot supplies the current revision to use as its base.
        // All failures give -1, which the callers catch by comparing revisions.
        LiveClient client(server.liveUrl());
        client.hello(owner, doc, QStringLiteral("actor-a"));
        const auto frame = client.take(QStringLiteral("snapshot"));
        if (!frame)
            return -1;
        // The op's id comes from the colour, so a colour can be used only once per document: a
        // repeated id would count as an op already known and not as a new edit.
        const QString op = QStringLiteral("op-") + fill;
        client.send(editFrame(op, QStringLiteral("actor-a"), frame->value(QStringLiteral("revision")).toInteger(),
                              QStringLiteral("shape-1"), QStringLiteral("fill"), fill));
        const auto answer = client.answer(op);
        if (!answer || answer->value(QStringLiteral("type")).toString() != QStringLiteral("committed"))
            return -1;
        return answer->value(QStringLiteral("revision")).toInteger();
    }

    // A missing step on the way gives an empty string and not a crash, because Qt's JSON values
    // turn into empty objects and strings.
    static QString fillOf(const HttpReply& reply)
    {
        return reply.body.value(QStringLiteral("document"))
            .toObject()
            .value(QStringLiteral("shape-1"))
            .toObject()
            .value(QStringLiteral("fill"))
            .toString();
    }

    // A refusal needs more than its status: the body must be a JSON object with a text under
    // "error".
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

// Names versions before and after an edit, then edits once more, so that the current document
// matches none of them. The list and each version are then read back.
TEST_F(Versions, NamedVersionsKeepTheirRevisionsTableAndAreListedNewestFirst)
{
    const HttpReply first = name(owner, QStringLiteral("  First draft  "));
    ASSERT_EQ(first.status, 200) << first.raw.constData();
    EXPECT_EQ(first.body.value(QStringLiteral("label")).toString(), QStringLiteral("First draft"));
    // The label comes back without its outer spaces, and a document that was never edited is at
    // revision 0.
    EXPECT_EQ(first.body.value(QStringLiteral("revision")).toInteger(), 0);
    const QString firstId = first.body.value(QStringLiteral("id")).toString();
    // Going through QUuid and back changes nothing only if the id is already in the plain form,
    // lower-case and without braces.
    EXPECT_EQ(firstId, QUuid(firstId).toString(QUuid::WithoutBraces));

    const qint64 revision = edit(QStringLiteral("#00ff00"));
    ASSERT_GT(revision, 0);
    const HttpReply second = name(owner, QStringLiteral("Green"));
    ASSERT_EQ(second.status, 200);
    EXPECT_EQ(second.body.value(QStringLiteral("revision")).toInteger(), revision);
    // Named within the same millisecond as the one before it, still listed after it.
    const HttpReply third = name(owner, QStringLiteral("Green again"));
    ASSERT_EQ(third.status, 200);
    // The shape is now blue. A version that read the current document would show this colour and
    // fail below.
    ASSERT_GT(edit(QStringLiteral("#0000ff")), revision);

    const HttpReply listed = server.api("GET", path(doc), owner);
    ASSERT_EQ(listed.status, 200);
    const QJsonArray versions = listed.body.value(QStringLiteral("versions")).toArray();
    ASSERT_EQ(versions.size(), 3);
    // Whole objects are compared, so an entry of the list has to equal the reply given when the
    // version was named, in all its fields.
    EXPECT_EQ(versions[0].toObject(), third.body);
    EXPECT_EQ(versions[1].toObject(), second.body);
    EXPECT_EQ(versions[2].toObject(), first.body);

    // Each version reads back the node table of its revision, not the document as it is now.
    const struct {
        const HttpReply& version;
        const char* fill;
    } reads[] = {{first, "#ff0000"}, {second, "#00ff00"}, {third, "#00ff00"}};
    for (const auto& r : reads) {
        const HttpReply read = server.api(
            "GET", path(doc, QLatin1Char('/') + r.version.body.value(QStringLiteral("id")).toString()), owner);
        ASSERT_EQ(read.status, 200) << read.raw.constData();
        EXPECT_EQ(fillOf(read), QLatin1String(r.fill));
        EXPECT_EQ(read.body.value(QStringLiteral("revision")), r.version.body.value(QStringLiteral("revision")));
        EXPECT_TRUE(read.body.value(QStringLiteral("document")).toObject().contains(QStringLiteral("page-1")));
    }
    // An upper-case id names the same version.
    EXPECT_EQ(server.api("GET", path(doc, QLatin1Char('/') + firstId.toUpper()), owner).status, 200);
    // The other document has none.
    EXPECT_EQ(server.api("GET", path(other), owner).body.value(QStringLiteral("versions")).toArray(), QJsonArray());
}

// Goes through the reasons for a refusal one by one: the role, the label and the id. The number of
// stored rows at the end shows that no refused request left a version behind.
TEST_F(Versions, RightsLabelsAndAddressesAreChecked)
{
    const HttpReply named = name(owner, QStringLiteral("Kept"));
    ASSERT_EQ(named.status, 200);
    const QString version = QLatin1Char('/') + named.body.value(QStringLiteral("id")).toString();
    const QString outsider = member(QStringLiteral("Olga"), {});
    const struct {
        const char* role;
        int post;
    } roles[] = {{"editor", 200}, {"commenter", 403}, {"viewer", 403}};
    // The three roles may all list and read versions, but only the editor may name one.
    for (const auto& r : roles) {
        const QString token = member(QString::fromLatin1(r.role) + QStringLiteral(" Ed"), QString::fromLatin1(r.role));
        EXPECT_EQ(name(token, QStringLiteral("By ") + QLatin1String(r.role)).status, r.post) << r.role;
        EXPECT_EQ(server.api("GET", path(doc), token).status, 200) << r.role;
        EXPECT_EQ(server.api("GET", path(doc, version), token).status, 200) << r.role;
    }
    expectError(name(outsider, QStringLiteral("Outside")), 403, "outsider post");
    expectError(server.api("GET", path(doc), outsider), 403, "outsider list");
    expectError(server.api("GET", path(doc, version), outsider), 403, "outsider read");
    expectError(server.api("GET", QStringLiteral("documents/") + doc + QStringLiteral("/snapshot"), outsider), 403,
                "outsider snapshot");
    // No token at all gives 401, while the outsider, who is signed in, gets 403.
    expectError(server.api("GET", path(doc)), 401, "signed out");

    const struct {
        const char* what;
        QJsonValue label;
    } labels[] = {
        {"empty", QStringLiteral("")},
        {"spaces only", QStringLiteral("   ")},
        {"81 characters", QString(81, QLatin1Char('a'))},
        {"a number", 42},
        {"missing", QJsonValue::Undefined},
    };
    for (const auto& l : labels) {
        QJsonObject body;
        // The body is built here so that the "missing" case sends an object without the key.
        if (!l.label.isUndefined())
            body.insert(QStringLiteral("label"), l.label);
        expectError(server.api("POST", path(doc), owner, body), 400, l.what);
    }
    // With its two spaces the label has 82 characters and is still accepted, so the limit of 80
    // applies after trimming. It is the third stored name, after "Kept" and "By editor", which
    // makes the 3 rows counted at the end.
    EXPECT_EQ(name(owner, QStringLiteral(" ") + QString(80, QLatin1Char('b')) + QStringLiteral(" ")).status, 200);

    // Ids that are not a UUID are refused before any read; another document's version is not found.
    // An encoded slash splits the path: no route is there.
    const struct {
        // The ids are near misses: a UUID has 36 characters, so left(35) is one short, and %0A
        // adds a line break, which a pattern ending in $ may let through.
        QString id;
        int status;
    } bad[] = {{QStringLiteral("not-a-uuid"), 400},
               {named.body.value(QStringLiteral("id")).toString().left(35), 400},
               {named.body.value(QStringLiteral("id")).toString() + QStringLiteral("%0A"), 400},
               {QStringLiteral("..%2F..%2Fsnapshot"), 404}};
    for (const auto& b : bad)
        expectError(server.api("GET", path(doc, QLatin1Char('/') + b.id), owner), b.status, b.id.toStdString());
    // Ann owns both documents and the version exists, so the 404 can only come from the two not
    // belonging together.
    expectError(server.api("GET", path(other, version), owner), 404, "another document's version");
    expectError(
        server.api("GET", path(doc, QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces)), owner), 404,
        "unknown version");
    // Only the versions above were stored, one per accepted name.
    EXPECT_EQ(server.query(QStringLiteral("SELECT COUNT(*) FROM versions")),
              (QList<QStringList>{{QStringLiteral("3")}}));
}

// The limit counts per document: when doc is full, the other document still takes a name.
TEST_F(Versions, ADocumentKeepsAtMostFiveHundred)
{
    // Filled beside the server, as 500 requests would.
    {
        // 499 rows are written in one statement, which leaves room for exactly one more. Their
        // creation times run from 0 to 498, long before the present, so the version named through
        // the server has to come first in the list.
        QStringList rows;
        for (int i = 0; i < brevant::server::kMaxVersions - 1; ++i)
            rows.append(QStringLiteral("('%1', '%2', 'v', 0, %3, '{}')")
                            .arg(QUuid::createUuid().toString(QUuid::WithoutBraces), doc)
                            .arg(i));
        ASSERT_TRUE(server.query(QStringLiteral("INSERT INTO versions (id, document_id, label, revision, created, "
                                                "nodes) VALUES ")
                                 + rows.join(QLatin1Char(','))));
    }
    // This is the 500th version and the last one accepted. The next gets 409.
    EXPECT_EQ(name(owner, QStringLiteral("Last")).status, 200);
    expectError(name(owner, QStringLiteral("One too many")), 409, "501st");
    EXPECT_EQ(name(owner, QStringLiteral("Elsewhere"), other).status, 200);
    const QJsonArray versions = server.api("GET", path(doc), owner).body.value(QStringLiteral("versions")).toArray();
    ASSERT_EQ(versions.size(), brevant::server::kMaxVersions);
    EXPECT_EQ(versions[0].toObject().value(QStringLiteral("label")).toString(), QStringLiteral("Last"));
}

// Takes a current store back to the state before versions, starts a server on it and checks that
// the old data is still there and that versions can be used.
TEST(VersionSchema, AStoreWithoutVersionsIsMigratedWithItsData)
{
    ServerProcess server;
    ASSERT_TRUE(server.start());
    const QString token = server.signIn(QStringLiteral("Ann"));
    const QString doc = server.createDocument(token);
    // An asset is stored besides the document, so that there is a second kind of data for the
    // migration to keep.
    const QByteArray bytes("kept image");
    ASSERT_EQ(server
                  .api("POST", QStringLiteral("documents/") + doc + QStringLiteral("/assets"), token,
                       QJsonObject{{QStringLiteral("data"), QString::fromLatin1(bytes.toBase64())}})
                  .status,
              200);
    server.kill();
    // As the schema before versions left the store.
    for (const char* table : {"versions", "version_files", "version_notes", "version_decisions"})
        ASSERT_TRUE(server.query(QStringLiteral("DROP TABLE %1").arg(QLatin1String(table))));
    // The number and the tables have to fit together: with the tables dropped but the version left
    // as it was, the server would see no reason to make them again.
    ASSERT_TRUE(server.query(QStringLiteral("UPDATE schema_version SET version = 7")));

    ServerProcess restarted(server.dataDir());
    ASSERT_TRUE(restarted.start());
    EXPECT_EQ(restarted.query(QStringLiteral("SELECT version FROM schema_version")),
              (QList<QStringList>{{QString::number(brevant::server::Storage::kSchemaVersion)}}));
    const QJsonArray documents =
        restarted.api("GET", QStringLiteral("documents"), token).body.value(QStringLiteral("documents")).toArray();
    ASSERT_EQ(documents.size(), 1);
    EXPECT_EQ(documents[0].toObject().value(QStringLiteral("id")).toString(), doc);
    EXPECT_EQ(restarted.query(QStringLiteral("SELECT COUNT(*) FROM assets")),
              (QList<QStringList>{{QStringLiteral("1")}}));
    const HttpReply named = restarted.api("POST", QStringLiteral("documents/") + doc + QStringLiteral("/versions"),
                                          token, QJsonObject{{QStringLiteral("label"), QStringLiteral("After")}});
    // The version is stored, so the table is back. It also gives the deletion below a row to
    // remove, without which the final count of 0 would mean nothing.
    ASSERT_EQ(named.status, 200) << named.raw.constData();
    // Deleting the owner's account deletes the document's versions with it.
    const QString confirmation = restarted.api("POST", QStringLiteral("account/deletion"), token, QJsonObject{})
                                     .body.value(QStringLiteral("confirmation"))
                                     .toString();
    // Deleting an account takes two steps: the first request hands out a confirmation, and the
    // second has to return it together with the word DELETE.
    ASSERT_EQ(restarted
                  .api("DELETE", QStringLiteral("account"), token,
                       QJsonObject{{QStringLiteral("confirmation"), confirmation},
                                   {QStringLiteral("confirm"), QStringLiteral("DELETE")}})
                  .status,
              200);
    EXPECT_EQ(restarted.query(QStringLiteral("SELECT COUNT(*) FROM versions")),
              (QList<QStringList>{{QStringLiteral("0")}}));
}
