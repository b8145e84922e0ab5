// Role links: made, listed and revoked by a document's owner only, claimed by
// anyone they are given to until revoked, and revocation ending the access they gave.
#include "ServerProcess.h"

#include "server/Storage.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QUrl>
#include <QUuid>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// Compared word for word with the error a claim of a revoked link gets, so a change of the
// server's wording fails ALinkServesEveryoneUntilRevoked.
const QString kRefused = QStringLiteral("This link is no longer valid. Ask the owner for a new one.");

// GoogleTest builds a new fixture for each test, so each one starts with its own server process,
// one signed-in owner and one empty list of links. The helpers speak to the server over HTTP and
// are bound to that one document; tests that need a second document spell out its path by hand.
class ShareLinks : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so the tests can rely on a started
    // server and a document id that isn't empty.
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        owner = server.signIn(QStringLiteral("Owner"));
        doc = server.createDocument(owner);
        ASSERT_FALSE(doc.isEmpty());
    }

    // A null token stands for the owner. A request without any token can't be made through this
    // helper, which is why the test of the routes calls server.api itself.
    HttpReply create(const QString& role, const QString& token = {})
    {
        return server.api("POST", path(QStringLiteral("invites")), token.isNull() ? owner : token,
                          QJsonObject{{QStringLiteral("role"), role}});
    }
    // The key of a new link of the role, read from its url's fragment.
    QString linkKey(const QString& role)
    {
        const HttpReply reply = create(role);
        // This has to be an EXPECT, because GoogleTest's ASSERT macros return without a value and
        // don't compile in a function that returns one. After a failure the key is empty and the
        // caller's claim fails as well.
        EXPECT_EQ(reply.status, 200) << reply.raw.constData();
        const QUrl url(reply.body.value(QStringLiteral("url")).toString());
        // The fragment has the form of a query string, "key=" and a value, so QUrlQuery can split
        // it. It is handed over still encoded, so that an escaped "&" or "=" inside the key is not
        // taken for a separator; only the value is decoded. The result is the link's id, a dot and
        // its secret.
        return QUrlQuery(url.fragment(QUrl::FullyEncoded)).queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded);
    }
    HttpReply claim(const QString& token, const QString& key)
    {
        return server.api("POST", path(QStringLiteral("claim")), token, QJsonObject{{QStringLiteral("key"), key}});
    }
    // Asks as the owner and keeps the order of the server's reply, which the test of the list's
    // order depends on.
    QJsonArray list()
    {
        const HttpReply reply = server.api("GET", path(QStringLiteral("invites")), owner);
        EXPECT_EQ(reply.status, 200) << reply.raw.constData();
        return reply.body.value(QStringLiteral("invites")).toArray();
    }
    // The id goes into the path as it is, without escaping, so a caller can pass text that is
    // already percent-encoded.
    HttpReply revoke(const QString& id)
    {
        return server.api("DELETE", path(QStringLiteral("invites/") + id), owner, QJsonObject{});
    }
    // A reply that holds no role gives an empty string, so comparing with a role's name also
    // proves that access was given. Where the refusal itself matters, the tests read the status of
    // the same route instead.
    QString role(const QString& token)
    {
        return server.api("GET", path(QStringLiteral("access")), token).body.value(QStringLiteral("role")).toString();
    }
    // The tail is joined after arg() has run, so a percent sign in it is never read as a place
    // marker.
    QString path(const QString& tail) const { return QStringLiteral("documents/%1/").arg(doc) + tail; }

    // A client past its hello, with its snapshot.
    std::unique_ptr<LiveClient> join(const QString& token, const QString& actor)
    {
        auto client = std::make_unique<LiveClient>(server.liveUrl());
        EXPECT_TRUE(client->connected());
        client->hello(token, doc, actor);
        // Taking the first snapshot here matters to the callers: a snapshot seen later on this
        // client is then a new one, sent because something changed.
        EXPECT_TRUE(client->take(QStringLiteral("snapshot")).has_value()) << actor.toStdString();
        return client;
    }

    ServerProcess server;
    QString owner, doc;
};

} // namespace

TEST_F(ShareLinks, EveryRouteIsTheOwnersAlone)
{
    const QString editor = server.signIn(QStringLiteral("Editor"));
    const QString stranger = server.signIn(QStringLiteral("Stranger"));
    // The editor holds a role through a link while the stranger is signed in with none. Both must
    // get 403, so having access to the document is not enough to manage its links.
    ASSERT_EQ(claim(editor, linkKey(QStringLiteral("editor"))).status, 200);
    // This is the id of a link that exists, so the DELETE below would have something to revoke if
    // it were let through.
    const QString id = list()[0].toObject().value(QStringLiteral("id")).toString();
    const struct {
        QByteArray method;
        QString tail;
        QJsonObject body;
    } routes[] = {
        {"GET", QStringLiteral("invites"), {}},
        {"POST", QStringLiteral("invites"), {{QStringLiteral("role"), QStringLiteral("viewer")}}},
        {"DELETE", QStringLiteral("invites/") + id, {}},
    };
    for (const auto& route : routes) {
        const std::string what = route.method.toStdString() + " " + route.tail.toStdString();
        // Signed in without the right is 403, not signed in at all is 401. With three routes this
        // makes nine refused calls.
        for (const auto& [token, status] :
             {std::pair{editor, 403}, std::pair{stranger, 403}, std::pair{QString(), 401}}) {
            const HttpReply reply = server.api(route.method, path(route.tail), token, route.body);
            EXPECT_EQ(reply.status, status) << what;
            EXPECT_FALSE(reply.body.value(QStringLiteral("error")).toString().isEmpty()) << what;
            // The whole reply is searched, not one field, so a refusal can't carry a link anywhere
            // in its body.
            EXPECT_FALSE(reply.raw.contains("url")) << what;
        }
    }
    // Nothing the refused calls asked for happened.
    ASSERT_EQ(list().size(), 1);
    EXPECT_EQ(role(editor), QStringLiteral("editor"));
}

TEST_F(ShareLinks, OnlyTheThreeRolesAreGivenByALink)
{
    const QString sentence = QStringLiteral("Choose who the link is for: edit, comment or view.");
    // "owner" is a role, but not one a link can give; "Editor" shows that case counts; the number
    // and the null show that a value of another JSON type gets the same sentence as an unknown
    // name.
    for (const QJsonValue& role :
         {QJsonValue(QStringLiteral("owner")), QJsonValue(QStringLiteral("Editor")),
          QJsonValue(QStringLiteral("admin")), QJsonValue(QString()), QJsonValue(3), QJsonValue(QJsonValue::Null)}) {
        // The request is built here because create() takes a QString and could not send a number
        // or a null.
        const HttpReply reply =
            server.api("POST", path(QStringLiteral("invites")), owner, QJsonObject{{QStringLiteral("role"), role}});
        EXPECT_EQ(reply.status, 400) << reply.raw.constData();
        EXPECT_EQ(reply.body.value(QStringLiteral("error")).toString(), sentence);
    }
    // A body without the field is a case of its own, apart from a field that is null.
    EXPECT_EQ(server.api("POST", path(QStringLiteral("invites")), owner, QJsonObject{}).status, 400);
    EXPECT_TRUE(list().isEmpty());
}

TEST_F(ShareLinks, TheUrlIsTheEditorLinkWithTheKeyInItsFragment)
{
    const HttpReply reply = create(QStringLiteral("commenter"));
    ASSERT_EQ(reply.status, 200) << reply.raw.constData();
    const QUrl url(reply.body.value(QStringLiteral("url")).toString());
    // With query and fragment removed, only the page's address is left to compare.
    EXPECT_EQ(url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment), server.base() + QStringLiteral("editor"));
    EXPECT_EQ(url.query(), QStringLiteral("doc=") + doc);
    // A browser does not send the fragment with its request, so a key placed there stays out of
    // the request for the page. The query, which is sent, must hold the document's id and nothing
    // else.
    const QString fragment = url.fragment(QUrl::FullyEncoded);
    ASSERT_TRUE(fragment.startsWith(QStringLiteral("key="))) << fragment.toStdString();
    // Skips the four characters of "key=", which the assertion above has made sure are there.
    const QString key = QUrl::fromPercentEncoding(fragment.mid(4).toLatin1());
    // Section 0 to 0 is the text before the first dot: "abc.def" gives "abc". The key thus names
    // its link by the same id as the list does.
    EXPECT_EQ(key.section(QLatin1Char('.'), 0, 0), list()[0].toObject().value(QStringLiteral("id")).toString());
    // The editor page it names is served.
    EXPECT_EQ(server.page("GET", QStringLiteral("editor?doc=") + doc).status, 200);
}

TEST_F(ShareLinks, TheListHoldsTheLinksNotRevokedOldestFirst)
{
    // Viewer appears twice, so a list that kept one link for each role would come out too short.
    const QStringList roles{QStringLiteral("viewer"), QStringLiteral("editor"), QStringLiteral("commenter"),
                            QStringLiteral("viewer")};
    for (const QString& role : roles)
        ASSERT_EQ(create(role).status, 200);
    QJsonArray links = list();
    ASSERT_EQ(links.size(), roles.size());
    qint64 created = 0;
    for (qsizetype i = 0; i < links.size(); ++i) {
        const QJsonObject link = links[i].toObject();
        EXPECT_EQ(link.value(QStringLiteral("role")).toString(), roles[i]);
        EXPECT_EQ(QUuid::fromString(link.value(QStringLiteral("id")).toString()).isNull(), false);
        // Strictly greater, so two links with the same creation time fail, and so does a missing
        // time, which reads as 0. The order by age is therefore never left to a tie.
        EXPECT_GT(link.value(QStringLiteral("created")).toInteger(), created);
        created = link.value(QStringLiteral("created")).toInteger();
    }
    // A link from inside the list is revoked, so the rest must close up around it: four links
    // become three.
    const QString second = links[1].toObject().value(QStringLiteral("id")).toString();
    ASSERT_EQ(revoke(second).status, 200);
    links = list();
    ASSERT_EQ(links.size(), roles.size() - 1);
    for (const QJsonValue& link : links)
        EXPECT_NE(link.toObject().value(QStringLiteral("id")).toString(), second);
}

TEST_F(ShareLinks, RevokingNamesOnlyAnOwnLinkOfItsDocumentByItsId)
{
    ASSERT_EQ(create(QStringLiteral("viewer")).status, 200);
    const QString id = list()[0].toObject().value(QStringLiteral("id")).toString();
    // The same owner holds both documents, so the 404 for the other link below comes from the
    // document in the path and not from a missing right.
    const QString otherDoc = server.createDocument(owner);
    const QString otherId = [&] {
        server.api("POST", QStringLiteral("documents/%1/invites").arg(otherDoc), owner,
                   QJsonObject{{QStringLiteral("role"), QStringLiteral("viewer")}});
        return server.api("GET", QStringLiteral("documents/%1/invites").arg(otherDoc), owner)
            .body.value(QStringLiteral("invites"))
            .toArray()[0]
            .toObject()
            .value(QStringLiteral("id"))
            .toString();
    }();
    // The order of the cases matters, as they share one link. Text that is no id gets 400, a
    // well-formed id that names no link of this document gets 404. The upper-case form of the real
    // id then revokes the link, which shows that case doesn't count in ids, and the last case
    // finds it gone.
    const struct {
        QString id;
        int status;
    } cases[] = {
        {QStringLiteral("not-an-id"), 400},
        {QStringLiteral("%27%20OR%201=1"), 400},
        {QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"), 404},
        {otherId, 404},
        {id.toUpper(), 200},
        {id, 404}, // already revoked
    };
    for (const auto& c : cases) {
        const HttpReply reply = revoke(c.id);
        EXPECT_EQ(reply.status, c.status) << c.id.toStdString();
        if (c.status == 200) {
            EXPECT_EQ(reply.raw, QByteArray("{}"));
        } else {
            EXPECT_FALSE(reply.body.value(QStringLiteral("error")).toString().isEmpty()) << c.id.toStdString();
        }
    }
    // The link of the other document must still be there after its id was sent under this
    // document's path.
    EXPECT_EQ(server.api("GET", QStringLiteral("documents/%1/invites").arg(otherDoc), owner)
                  .body.value(QStringLiteral("invites"))
                  .toArray()
                  .size(),
              1);
}

TEST_F(ShareLinks, ALinkServesEveryoneUntilRevoked)
{
    const QString key = linkKey(QStringLiteral("commenter"));
    const QString ann = server.signIn(QStringLiteral("Ann"));
    const QString bob = server.signIn(QStringLiteral("Bob"));
    const QString late = server.signIn(QStringLiteral("Late"));
    // Ann claims twice, so a second claim by the same account must succeed with the same role, and
    // Bob's claim in between shows that the first one did not use the link up.
    for (const QString& token : {ann, bob, ann}) {
        const HttpReply reply = claim(token, key);
        ASSERT_EQ(reply.status, 200) << reply.raw.constData();
        EXPECT_EQ(reply.body.value(QStringLiteral("role")).toString(), QStringLiteral("commenter"));
    }
    EXPECT_EQ(role(bob), QStringLiteral("commenter"));
    // A wrong secret of the link's id, or the link on another document, opens nothing.
    const QString otherDoc = server.createDocument(owner);
    // The id is right and only the secret is wrong, so knowing an id, which the owner's list
    // shows, is not enough to claim.
    EXPECT_EQ(claim(late, key.section(QLatin1Char('.'), 0, 0) + QStringLiteral(".wrong")).status, 403);
    EXPECT_EQ(server
                  .api("POST", QStringLiteral("documents/%1/claim").arg(otherDoc), late,
                       QJsonObject{{QStringLiteral("key"), key}})
                  .status,
              403);

    ASSERT_EQ(revoke(key.section(QLatin1Char('.'), 0, 0)).status, 200);
    const HttpReply refused = claim(late, key);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body.value(QStringLiteral("error")).toString(), kRefused);
    // Late was refused each time and must have gained nothing; Ann had claimed the link and must
    // lose the access it gave.
    EXPECT_EQ(server.api("GET", path(QStringLiteral("access")), late).status, 403);
    EXPECT_EQ(server.api("GET", path(QStringLiteral("access")), ann).status, 403);
}

TEST_F(ShareLinks, AHigherRoleStaysWhenALowerLinkIsClaimed)
{
    const QString ann = server.signIn(QStringLiteral("Ann"));
    ASSERT_EQ(claim(ann, linkKey(QStringLiteral("editor"))).status, 200);
    const HttpReply reply = claim(ann, linkKey(QStringLiteral("viewer")));
    ASSERT_EQ(reply.status, 200);
    // The reply names the role the account now holds, not the role of the link just claimed:
    // editor and viewer together give editor.
    EXPECT_EQ(reply.body.value(QStringLiteral("role")).toString(), QStringLiteral("editor"));
    // The owner claiming their own link stays the owner.
    EXPECT_EQ(claim(owner, linkKey(QStringLiteral("viewer"))).body.value(QStringLiteral("role")).toString(),
              QStringLiteral("owner"));
}

TEST_F(ShareLinks, RevokingEndsTheLiveAccessOfThoseItLeavesWithoutAWayIn)
{
    const QString editKey = linkKey(QStringLiteral("editor"));
    const QString commentKey = linkKey(QStringLiteral("commenter"));
    const QString viewKey = linkKey(QStringLiteral("viewer"));
    // Gone loses everything; Both keeps editor through another link; Dropped falls
    // from editor to viewer; Granted holds its own grant besides the link.
    const QString gone = server.signIn(QStringLiteral("Gone"));
    const QString both = server.signIn(QStringLiteral("Both"));
    const QString dropped = server.signIn(QStringLiteral("Dropped"));
    const QString granted = server.signIn(QStringLiteral("Granted"));
    // Each pair is one claim, so an account listed twice holds two links. When the first editor
    // link goes, Gone has nothing left and Dropped has the viewer link.
    for (const auto& [token, key] :
         {std::pair{gone, editKey}, std::pair{both, editKey}, std::pair{both, commentKey}, std::pair{dropped, editKey},
          std::pair{dropped, viewKey}, std::pair{granted, editKey}}) {
        ASSERT_EQ(claim(token, key).status, 200);
    }
    // Both's second way in is an editor link too.
    const QString otherEditKey = linkKey(QStringLiteral("editor"));
    // Without this claim Both would be left with the commenter link and would fall to commenter
    // instead of staying an editor.
    ASSERT_EQ(claim(both, otherEditKey).status, 200);
    {
        // The grant is written straight into the store, so it does not come from any link. The
        // block releases the storage object before the live clients join.
        auto storage = server.storage();
        ASSERT_TRUE(storage);
        ASSERT_TRUE(storage->grant(doc, server.userId(granted), QStringLiteral("editor")));
    }

    auto ownerLive = join(owner, QStringLiteral("engine-owner"));
    auto goneLive = join(gone, QStringLiteral("engine-gone"));
    // A second connection of the same account, because revocation has to close all of an account's
    // connections and not just one.
    auto goneSecond = join(gone, QStringLiteral("engine-gone-2"));
    auto bothLive = join(both, QStringLiteral("engine-both"));
    auto droppedLive = join(dropped, QStringLiteral("engine-dropped"));
    auto grantedLive = join(granted, QStringLiteral("engine-granted"));

    ASSERT_EQ(revoke(editKey.section(QLatin1Char('.'), 0, 0)).status, 200);

    EXPECT_EQ(goneLive->waitClosed(), 4003);
    EXPECT_EQ(goneSecond->waitClosed(), 4003);
    // The first snapshot was taken in join(), so this one was sent on the open connection after
    // the revocation. It carries the lower role without the client having to connect again.
    const auto fresh = droppedLive->take(QStringLiteral("snapshot"));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->value(QStringLiteral("role")).toString(), QStringLiteral("viewer"));
    EXPECT_EQ(fresh->value(QStringLiteral("canComment")).toBool(), false);
    EXPECT_EQ(fresh->value(QStringLiteral("self")).toObject().value(QStringLiteral("role")).toString(),
              QStringLiteral("viewer"));
    // The viewer's edits are refused from now on.
    droppedLive->send(editFrame(QStringLiteral("op-d"), QStringLiteral("engine-dropped"), 0, QStringLiteral("page-1"),
                                QStringLiteral("name"), QStringLiteral("x")));
    const auto answer = droppedLive->answer(QStringLiteral("op-d"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value(QStringLiteral("type")).toString(), QStringLiteral("rejected"));
    // Here -1 means that no close arrived within the 300 milliseconds. Dropped is among them: a
    // lower role changes the connection's rights but doesn't end it.
    for (LiveClient* kept : {ownerLive.get(), bothLive.get(), grantedLive.get(), droppedLive.get()})
        EXPECT_EQ(kept->waitClosed(300), -1);
    // Both and Granted are editors before and after, so nothing changed for them and no new
    // snapshot may come.
    EXPECT_TRUE(bothLive->quiet(QStringLiteral("snapshot")));
    EXPECT_TRUE(grantedLive->quiet(QStringLiteral("snapshot")));

    EXPECT_EQ(server.api("GET", path(QStringLiteral("access")), gone).status, 403);
    EXPECT_EQ(role(both), QStringLiteral("editor"));
    EXPECT_EQ(role(dropped), QStringLiteral("viewer"));
    EXPECT_EQ(role(granted), QStringLiteral("editor"));
    EXPECT_EQ(role(owner), QStringLiteral("owner"));
    // A hello of the one who lost access is refused too.
    LiveClient again(server.liveUrl());
    // The client is made by hand because join() expects a snapshot, and this hello must end in the
    // same close code as the revocation did.
    again.hello(gone, doc, QStringLiteral("engine-gone"));
    EXPECT_EQ(again.waitClosed(), 4003);
}

TEST_F(ShareLinks, OnlyTheSecretsHashIsStored)
{
    const HttpReply reply = create(QStringLiteral("editor"));
    ASSERT_EQ(reply.status, 200);
    const QString url = reply.body.value(QStringLiteral("url")).toString();
    const QString key = QUrl::fromPercentEncoding(url.section(QStringLiteral("#key="), 1).toLatin1());
    // Takes everything after the first dot, so the secret stays whole even if it held a dot
    // itself.
    const QString secret = key.section(QLatin1Char('.'), 1);
    // The length also gives the searches below their meaning, since a very short secret could turn
    // up in other data by chance.
    ASSERT_GE(secret.size(), 32);
    // The checks below read the columns by position, so this order and the indexes 0 to 5 have to
    // change together.
    const auto rows = server.query(QStringLiteral("SELECT id, document_id, role, secret_hash, created_by, revoked FROM "
                                                  "invites"));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1);
    const QStringList row = rows->first();
    EXPECT_EQ(row[0], key.section(QLatin1Char('.'), 0, 0));
    EXPECT_EQ(row[1], doc);
    EXPECT_EQ(row[2], QStringLiteral("editor"));
    // The stored form is the lower-case hex of the SHA-256 over the secret alone, without the id
    // and the dot.
    EXPECT_EQ(row[3],
              QString::fromLatin1(QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(row[4], server.userId(owner));
    EXPECT_EQ(row[5], QStringLiteral("0"));
    for (const QStringList& any : *rows) {
        for (const QString& value : any)
            EXPECT_FALSE(value.contains(secret));
    }
    // Nor is the link in the store's files (SQLite) beside the database.
    if (server.database() == Database::sqlite) {
        // In SQLite's write-ahead mode recent changes can sit in the -wal file before they reach
        // the main one, so both are searched. A file that can't be opened, such as a -wal that
        // isn't there, is passed over.
        for (const QString& name : {QStringLiteral("workspace.sqlite"), QStringLiteral("workspace.sqlite-wal")}) {
            QFile file(server.dataDir() + QLatin1Char('/') + name);
            if (file.open(QIODevice::ReadOnly)) {
                EXPECT_FALSE(file.readAll().contains(secret.toUtf8())) << name.toStdString();
            }
        }
    }
}

TEST(ShareSchema, AStoreOfThePreviousVersionKeepsEveryMembersRole)
{
    ServerProcess previous;
    // The helpers go through this pointer, which is moved to the second server after the restart.
    ServerProcess* server = &previous;
    ASSERT_TRUE(server->start());
    const QString owner = server->signIn(QStringLiteral("Owner"));
    const QString doc = server->createDocument(owner);
    const QStringList roles{QStringLiteral("editor"), QStringLiteral("commenter"), QStringLiteral("viewer")};
    QStringList tokens;
    {
        auto storage = server->storage();
        ASSERT_TRUE(storage);
        for (const QString& role : roles) {
            tokens.append(server->signIn(role));
            ASSERT_TRUE(storage->grant(doc, server->userId(tokens.last()), role));
        }
    }
    // The process must have ended before the tables are changed, so that it neither uses nor
    // writes them meanwhile.
    previous.terminate();
    ASSERT_TRUE(previous.waitExit());
    // Back to the previous version's tables: members alone hold the roles.
    for (const QString& statement : withoutBranchFamilies())
        ASSERT_TRUE(server->query(statement)) << statement.toStdString();
    // Setting the version back to 3 is what makes the next start migrate; dropping the tables
    // alone would leave a store that claims to be current.
    for (const char* statement :
         {"DROP TABLE invites", "DROP TABLE member_sources", "DROP TABLE grants", "DROP TABLE account_addresses",
          "DROP TABLE assets", "DROP TABLE versions", "DROP TABLE version_files", "DROP TABLE version_notes",
          "DROP TABLE version_decisions", "UPDATE schema_version SET version = 3"})
        ASSERT_TRUE(server->query(QString::fromLatin1(statement))) << statement;
    // The same data directory and database kind, so the second server opens the store that was
    // just set back.
    ServerProcess migrated(previous.dataDir(), previous.database());
    server = &migrated;
    ASSERT_TRUE(server->start());

    const auto version = server->query(QStringLiteral("SELECT version FROM schema_version"));
    ASSERT_TRUE(version);
    // The whole result is compared, so the table must hold exactly one row after the migration.
    EXPECT_EQ(*version, QList<QStringList>{{QString::number(brevant::server::Storage::kSchemaVersion)}});
    const auto access = [&](const QString& token) {
        return server->api("GET", QStringLiteral("documents/%1/access").arg(doc), token)
            .body.value(QStringLiteral("role"))
            .toString();
    };
    EXPECT_EQ(access(owner), QStringLiteral("owner"));
    for (qsizetype i = 0; i < roles.size(); ++i)
        EXPECT_EQ(access(tokens[i]), roles[i]);
    const auto sources =
        server->query(QStringLiteral("SELECT user_id, source, role FROM member_sources ORDER BY role"));
    ASSERT_TRUE(sources);
    // One row for the owner and one for each of the three members. Each role held before becomes a
    // source of its own, named "owner" for the owner and "member" for the others.
    ASSERT_EQ(sources->size(), 4);
    for (const QStringList& row : *sources)
        EXPECT_EQ(row[1], row[2] == QStringLiteral("owner") ? QStringLiteral("owner") : QStringLiteral("member"));

    // A link claimed after the migration sits beside the migrated source and
    // revoking it leaves the migrated role as it was.
    const HttpReply link = server->api("POST", QStringLiteral("documents/%1/invites").arg(doc), owner,
                                       QJsonObject{{QStringLiteral("role"), QStringLiteral("editor")}});
    ASSERT_EQ(link.status, 200);
    const QString key = QUrl::fromPercentEncoding(
        link.body.value(QStringLiteral("url")).toString().section(QStringLiteral("#key="), 1).toLatin1());
    // tokens[2] is the viewer. The editor link lifts it to editor, and after the revocation the
    // migrated source is what brings it back to viewer.
    ASSERT_EQ(server
                  ->api("POST", QStringLiteral("documents/%1/claim").arg(doc), tokens[2],
                        QJsonObject{{QStringLiteral("key"), key}})
                  .body.value(QStringLiteral("role"))
                  .toString(),
              QStringLiteral("editor"));
    ASSERT_EQ(server
                  ->api("DELETE",
                        QStringLiteral("documents/%1/invites/%2").arg(doc, key.section(QLatin1Char('.'), 0, 0)), owner,
                        QJsonObject{})
                  .status,
              200);
    EXPECT_EQ(access(tokens[2]), QStringLiteral("viewer"));
}
