// Branch families: the list a member sees, branch creation with its request id,
// the base rows and members a branch starts with, keys of one family claimed
// across it and nowhere else, and a merged branch refusing edits and new branches.
#include "ServerProcess.h"

#include "server/Storage.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

// A UUID in lower case without braces, the only form these tests send as a good request id: in
// upper case it is refused.
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// One owner has one project titled Poster with a single red rectangle on its page. That document
// is the root most tests branch from. The helpers act as the owner when no token is given, so a
// test names a token only when the caller matters.
class Branches : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        owner = server.signIn(QStringLiteral("Owner"));
        QJsonObject table = ServerProcess::onePageTable();
        // The title is what the family list later shows as the root's name. The insert replaces
        // any project entry already in the table.
        table.insert(QStringLiteral("project"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("project")},
                                                            {QStringLiteral("title"), QStringLiteral("Poster")}});
        // The node the live edits aim at. Its red fill is the value that must still be there after
        // a refused edit.
        table.insert(QStringLiteral("shape-1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rectangle")},
                                                            {QStringLiteral("parent"), QStringLiteral("page-1")},
                                                            {QStringLiteral("fill"), QStringLiteral("#ff0000")}});
        root = server.createDocument(owner, table);
        ASSERT_FALSE(root.isEmpty());
    }

    // The id is the caller's own request id, which lets a repeated call be recognised; the new
    // document's id comes back as documentID. A null token means the owner, so a caller who is not
    // signed in has to be given as some other text.
    HttpReply create(const QString& document, const QString& name, const QString& id, const QString& token = {})
    {
        return server.api("POST", QStringLiteral("documents/%1/branches").arg(document), token.isNull() ? owner : token,
                          QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("id"), id}});
    }
    // A new branch's id.
    QString branch(const QString& document, const QString& name, const QString& token = {})
    {
        const HttpReply reply = create(document, name, newId(), token);
        // An EXPECT, because gtest's ASSERT macros can return only from void functions. After a
        // failed call the result is normally an empty string, which callers can test for.
        EXPECT_EQ(reply.status, 200) << reply.raw.constData();
        return reply.body.value(QStringLiteral("documentID")).toString();
    }
    // As in create, a null token stands for the owner.
    HttpReply list(const QString& document, const QString& token = {})
    {
        return server.api("GET", QStringLiteral("documents/%1/branches").arg(document), token.isNull() ? owner : token);
    }
    // The role a link of the role made on the document gives, read from its url.
    QString linkKey(const QString& document, const QString& role)
    {
        const HttpReply reply = server.api("POST", QStringLiteral("documents/%1/invites").arg(document), owner,
                                           QJsonObject{{QStringLiteral("role"), role}});
        EXPECT_EQ(reply.status, 200) << reply.raw.constData();
        const QUrl url(reply.body.value(QStringLiteral("url")).toString());
        // The key sits in the link's fragment, written like a query. The fragment is taken still
        // encoded and only the single value is decoded; decoding it all first could turn an
        // escaped & inside the key into a separator.
        return QUrlQuery(url.fragment(QUrl::FullyEncoded)).queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded);
    }
    HttpReply claim(const QString& document, const QString& token, const QString& key)
    {
        return server.api("POST", QStringLiteral("documents/%1/claim").arg(document), token,
                          QJsonObject{{QStringLiteral("key"), key}});
    }
    // Gives an empty string when the reply holds no role, as for a caller without access, so a
    // test can compare with QString() for "not a member".
    QString role(const QString& document, const QString& token)
    {
        return server.api("GET", QStringLiteral("documents/%1/access").arg(document), token)
            .body.value(QStringLiteral("role"))
            .toString();
    }
    // Writes the status straight into the store while the server runs. No merge takes place, so
    // the tests see only what the status itself changes, and the server has to notice it without a
    // restart. A failed ASSERT here ends this helper, not the test that called it.
    void markMerged(const QString& document)
    {
        ASSERT_TRUE(
            server.query(QStringLiteral("UPDATE documents SET status = 'merged' WHERE id = '%1'").arg(document)));
    }
    // Reads as the owner and gives the table of nodes alone, without the revision that comes with
    // it.
    QJsonObject snapshot(const QString& document)
    {
        return server.api("GET", QStringLiteral("documents/%1/snapshot").arg(document), owner)
            .body.value(QStringLiteral("document"))
            .toObject();
    }

    ServerProcess server;
    QString owner, root;
};

} // namespace

TEST_F(Branches, CreatingNeedsAnEditorAndListingAMember)
{
    const QString editor = server.signIn(QStringLiteral("Editor"));
    const QString commenter = server.signIn(QStringLiteral("Commenter"));
    const QString viewer = server.signIn(QStringLiteral("Viewer"));
    const QString stranger = server.signIn(QStringLiteral("Stranger"));
    // Each of the three joins the root through a link of its role made by the owner. The stranger
    // claims nothing and so stays signed in without a role.
    for (const auto& [token, linkRole] :
         {std::pair{editor, QStringLiteral("editor")}, std::pair{commenter, QStringLiteral("commenter")},
          std::pair{viewer, QStringLiteral("viewer")}})
        ASSERT_EQ(claim(root, token, linkKey(root, linkRole)).status, 200);
    // The status expected from creating and from listing for each caller. The last row, with a
    // null token, is the caller who is not signed in.
    const struct {
        QString token;
        int create;
        int list;
    } cases[] = {
        {owner, 200, 200},  {editor, 200, 200},   {commenter, 403, 200},
        {viewer, 403, 200}, {stranger, 403, 403}, {QString(), 401, 401},
    };
    for (const auto& c : cases) {
        // The null token is swapped for "x", a text that is no session, because create would take
        // null as the owner. The owner and the editor both succeed with the same name, so names
        // need not be unique within a family.
        const HttpReply made =
            create(root, QStringLiteral("Try"), newId(), c.token.isNull() ? QStringLiteral("x") : c.token);
        EXPECT_EQ(made.status, c.token.isNull() ? 401 : c.create) << made.raw.constData();
        // Refusals must explain themselves. The accepted calls have no error to look for.
        if (made.status != 200) {
            EXPECT_FALSE(made.body.value(QStringLiteral("error")).toString().isEmpty());
        }
        const HttpReply listed = list(root, c.token.isNull() ? QStringLiteral("x") : c.token);
        EXPECT_EQ(listed.status, c.token.isNull() ? 401 : c.list) << listed.raw.constData();
    }
    // The owner's and the editor's branches and the root, nothing from the refused calls.
    EXPECT_EQ(list(root).body.value(QStringLiteral("branches")).toArray().size(), 3);
}

TEST_F(Branches, TheFamilyListsTheRootFirstThenByCreation)
{
    const QString first = branch(root, QStringLiteral("Try blue"));
    // The outer spaces and the markup are expected back unchanged, so the server neither trims nor
    // escapes a name.
    const QString second = branch(root, QStringLiteral("  Spaced & <b>bold</b>  "));
    // A branch of a branch, made last. It is listed after second although its parent is first: the
    // order follows creation and not the tree.
    const QString nested = branch(first, QStringLiteral("Deeper"));
    // The same owner's other document, to show that a family is formed by branching and not by
    // ownership.
    const QString unrelated = server.createDocument(owner);
    // The root's parent is an empty string, not null or absent, and the whole array is compared,
    // so an extra field in an entry would fail as well.
    const QJsonArray expected{
        QJsonObject{{QStringLiteral("id"), root},
                    {QStringLiteral("name"), QStringLiteral("Poster")},
                    {QStringLiteral("parent"), QString()},
                    {QStringLiteral("status"), QStringLiteral("active")}},
        QJsonObject{{QStringLiteral("id"), first},
                    {QStringLiteral("name"), QStringLiteral("Try blue")},
                    {QStringLiteral("parent"), root},
                    {QStringLiteral("status"), QStringLiteral("active")}},
        QJsonObject{{QStringLiteral("id"), second},
                    {QStringLiteral("name"), QStringLiteral("  Spaced & <b>bold</b>  ")},
                    {QStringLiteral("parent"), root},
                    {QStringLiteral("status"), QStringLiteral("active")}},
        QJsonObject{{QStringLiteral("id"), nested},
                    {QStringLiteral("name"), QStringLiteral("Deeper")},
                    {QStringLiteral("parent"), first},
                    {QStringLiteral("status"), QStringLiteral("active")}},
    };
    // Every document of the family answers the same list.
    for (const QString& document : {root, first, second, nested}) {
        const HttpReply reply = list(document);
        ASSERT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body.value(QStringLiteral("branches")).toArray(), expected) << reply.raw.constData();
    }
    // A document that was never branched is a family of one and lists just itself.
    const QJsonArray alone = list(unrelated).body.value(QStringLiteral("branches")).toArray();
    ASSERT_EQ(alone.size(), 1);
    EXPECT_EQ(alone[0].toObject().value(QStringLiteral("id")).toString(), unrelated);
}

TEST_F(Branches, TheListShowsOnlyTheFamilysDocumentsTheCallerIsAMemberOf)
{
    const QString editor = server.signIn(QStringLiteral("Editor"));
    const QString before = branch(root, QStringLiteral("Before"));
    // A grant of the branch alone, not of the root.
    ASSERT_EQ(claim(before, editor, linkKey(before, QStringLiteral("editor"))).status, 200);
    // The editor's role on the branch is enough to branch from it, though the editor has no access
    // to the root above it.
    const QString own = branch(before, QStringLiteral("Own"), editor);
    const QJsonArray seen = list(before, editor).body.value(QStringLiteral("branches")).toArray();
    QStringList ids;
    for (const QJsonValue& entry : seen)
        ids.append(entry.toObject().value(QStringLiteral("id")).toString());
    // The root is left out rather than refused: the call succeeds and shows the two documents the
    // editor belongs to, in order of creation.
    EXPECT_EQ(ids, (QStringList{before, own}));
    // Asked through the root, the same family is closed to the editor, because the right to list
    // is checked on the document named in the path.
    EXPECT_EQ(list(root, editor).status, 403);
}

TEST_F(Branches, ARepeatedRequestIdAnswersTheFirstDocument)
{
    // One id is sent twice, as a client would after losing the first answer.
    const QString id = newId();
    const HttpReply first = create(root, QStringLiteral("Retry"), id);
    ASSERT_EQ(first.status, 200) << first.raw.constData();
    const HttpReply again = create(root, QStringLiteral("Retry"), id);
    ASSERT_EQ(again.status, 200) << again.raw.constData();
    EXPECT_EQ(again.body.value(QStringLiteral("documentID")), first.body.value(QStringLiteral("documentID")));
    // The root and one branch: the repeated call answered with success but made nothing new.
    EXPECT_EQ(list(root).body.value(QStringLiteral("branches")).toArray().size(), 2);
    // Another user's request of the same id is their own.
    const QString editor = server.signIn(QStringLiteral("Editor"));
    ASSERT_EQ(claim(root, editor, linkKey(root, QStringLiteral("editor"))).status, 200);
    // The ids are kept apart by user. Otherwise the editor would be handed the owner's branch
    // instead of a new one.
    const HttpReply other = create(root, QStringLiteral("Retry"), id, editor);
    ASSERT_EQ(other.status, 200);
    EXPECT_NE(other.body.value(QStringLiteral("documentID")), first.body.value(QStringLiteral("documentID")));
}

TEST_F(Branches, BadRequestsAreRefusedWithASentence)
{
    // Each refused case breaks one rule. The name may not be blank, empty, a number, missing or
    // 201 characters long, and the id may not be in upper case, something other than a UUID, or
    // missing. The last case is the accepted edge: a name of exactly 200 characters.
    const struct {
        QJsonObject body;
        int status;
    } cases[] = {
        {{{QStringLiteral("name"), QStringLiteral("   \n\t ")}, {QStringLiteral("id"), newId()}}, 400},
        {{{QStringLiteral("name"), QString()}, {QStringLiteral("id"), newId()}}, 400},
        {{{QStringLiteral("name"), 7}, {QStringLiteral("id"), newId()}}, 400},
        {{{QStringLiteral("id"), newId()}}, 400},
        {{{QStringLiteral("name"), QString(201, QLatin1Char('x'))}, {QStringLiteral("id"), newId()}}, 400},
        {{{QStringLiteral("name"), QStringLiteral("ok")}, {QStringLiteral("id"), newId().toUpper()}}, 400},
        {{{QStringLiteral("name"), QStringLiteral("ok")}, {QStringLiteral("id"), QStringLiteral("../x")}}, 400},
        {{{QStringLiteral("name"), QStringLiteral("ok")}}, 400},
        {{{QStringLiteral("name"), QString(200, QLatin1Char('x'))}, {QStringLiteral("id"), newId()}}, 200},
    };
    for (const auto& c : cases) {
        // Posts the body directly, since the create helper sends both fields as texts and could
        // not leave one out or send a number.
        const HttpReply reply = server.api("POST", QStringLiteral("documents/%1/branches").arg(root), owner, c.body);
        EXPECT_EQ(reply.status, c.status) << QJsonDocument(c.body).toJson().constData();
        if (c.status != 200) {
            EXPECT_FALSE(reply.body.value(QStringLiteral("error")).toString().isEmpty());
        }
    }
    // The root and the one accepted case. A refused request that still made a branch would raise
    // the count.
    EXPECT_EQ(list(root).body.value(QStringLiteral("branches")).toArray().size(), 2);
    // A malformed document id in the path is a bad request, not a matter of access or of a missing
    // document.
    EXPECT_EQ(server.api("GET", QStringLiteral("documents/not-an-id/branches"), owner).status, 400);
}

TEST_F(Branches, ABranchStartsWithItsParentsTableAsContentAndBase)
{
    const HttpReply reply = create(root, QStringLiteral("Try blue"), newId());
    ASSERT_EQ(reply.status, 200);
    const QString id = reply.body.value(QStringLiteral("documentID")).toString();
    // Read after the branch was made, but nothing edits the root in between, so this is also the
    // table the branch was copied from.
    const QJsonObject table = snapshot(root);
    // Keeps the comparisons below from passing on two empty tables.
    ASSERT_TRUE(table.contains(QStringLiteral("shape-1")));
    // The answer to the creation already carries the content, so a client can open the branch
    // without asking for a snapshot.
    EXPECT_EQ(reply.body.value(QStringLiteral("snapshot")).toObject().value(QStringLiteral("document")).toObject(),
              table);
    const HttpReply branchSnapshot = server.api("GET", QStringLiteral("documents/%1/snapshot").arg(id), owner);
    EXPECT_EQ(branchSnapshot.body.value(QStringLiteral("document")).toObject(), table);
    // The branch counts its own revisions from 0, whatever the parent has reached.
    EXPECT_EQ(branchSnapshot.body.value(QStringLiteral("revision")).toInteger(), 0);
    // The base is read from the store itself. It is kept apart from the content, one row per node
    // with the node's body as JSON text.
    const auto base = server.query(
        QStringLiteral("SELECT node_id, body FROM branch_base_nodes WHERE document_id = '%1' ORDER BY node_id")
            .arg(id));
    ASSERT_TRUE(base);
    // The rows are put back together as one object, so the comparison depends neither on their
    // order nor on how the JSON text was laid out.
    QJsonObject baseTable;
    for (const QStringList& row : *base)
        baseTable.insert(row[0], QJsonDocument::fromJson(row[1].toUtf8()).object());
    EXPECT_EQ(baseTable, table);
}

TEST_F(Branches, TheParentsMembersComeAlongAndLeaveWithTheirLink)
{
    const QString editor = server.signIn(QStringLiteral("Editor"));
    const QString viewer = server.signIn(QStringLiteral("Viewer"));
    ASSERT_EQ(claim(root, editor, linkKey(root, QStringLiteral("editor"))).status, 200);
    ASSERT_EQ(claim(root, viewer, linkKey(root, QStringLiteral("viewer"))).status, 200);
    // The editor makes the branch, not the owner. The checks below show that this does not hand
    // over ownership: the root's owner owns the branch too, and its maker stays an editor.
    const QString id = branch(root, QStringLiteral("Members"), editor);
    EXPECT_EQ(role(id, owner), QStringLiteral("owner"));
    EXPECT_EQ(role(id, editor), QStringLiteral("editor"));
    EXPECT_EQ(role(id, viewer), QStringLiteral("viewer"));
    // Revoking the viewer's link of the root takes the copied access away too.
    const QJsonArray invites = server.api("GET", QStringLiteral("documents/%1/invites").arg(root), owner)
                                   .body.value(QStringLiteral("invites"))
                                   .toArray();
    for (const QJsonValue& invite : invites) {
        // Only the viewer's link is revoked. The editor's link is left alone, which the last check
        // relies on.
        if (invite.toObject().value(QStringLiteral("role")).toString() != QLatin1StringView("viewer"))
            continue;
        const QString path = QStringLiteral("documents/%1/invites/%2")
                                 .arg(root, invite.toObject().value(QStringLiteral("id")).toString());
        ASSERT_EQ(server.api("DELETE", path, owner, QJsonObject{}).status, 200);
    }
    // The viewer's role on the branch came from the root's link, so it must go with that link even
    // though the link was not made on the branch.
    EXPECT_EQ(server.api("GET", QStringLiteral("documents/%1/access").arg(id), viewer).status, 403);
    EXPECT_EQ(role(id, editor), QStringLiteral("editor"));
}

TEST_F(Branches, AKeyOfTheFamilyIsClaimedOnABranchAndRefusedElsewhere)
{
    const QString id = branch(root, QStringLiteral("Keyed"));
    const QString unrelated = server.createDocument(owner);
    const QString key = linkKey(root, QStringLiteral("commenter"));
    const QString guest = server.signIn(QStringLiteral("Guest"));
    // The unrelated document has the same owner, so a shared owner is not enough for a key to fit.
    const HttpReply refused = claim(unrelated, guest, key);
    EXPECT_EQ(refused.status, 403);
    EXPECT_FALSE(refused.body.value(QStringLiteral("error")).toString().isEmpty());
    // The refused claim must not leave a role behind either.
    EXPECT_EQ(server.api("GET", QStringLiteral("documents/%1/access").arg(unrelated), guest).status, 403);
    // The key still works after the refused attempt, and on a branch although it was made for the
    // root.
    ASSERT_EQ(claim(id, guest, key).status, 200);
    EXPECT_EQ(role(id, guest), QStringLiteral("commenter"));
    // A link made on the branch opens its root as well, and an unrelated one does not.
    const QString other = server.signIn(QStringLiteral("Other"));
    ASSERT_EQ(claim(root, other, linkKey(id, QStringLiteral("viewer"))).status, 200);
    EXPECT_EQ(role(root, other), QStringLiteral("viewer"));
    // This claim fails because the key is from outside the family.
    EXPECT_EQ(claim(id, other, linkKey(unrelated, QStringLiteral("editor"))).status, 403);
    // The other user opened the root with a key made on this branch, yet has no role on the
    // branch: a claim grants access to the document it names and not to the rest of the family.
    EXPECT_EQ(role(id, other), QString());
}

TEST_F(Branches, AMergedBranchRefusesEditsAndNewBranches)
{
    const QString id = branch(root, QStringLiteral("Done"));
    // The status changes after the branch exists, so its content, members and place in the family
    // are those of an ordinary branch.
    markMerged(id);
    // The owner is allowed to branch, so the answer is 409, a conflict with the document's state,
    // and not a 403. The sentence must point to where to go instead.
    const HttpReply again = create(id, QStringLiteral("From merged"), newId());
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body.value(QStringLiteral("error")).toString(),
              QStringLiteral("This branch was merged; branch from its destination instead."));
    const QJsonArray listed = list(root).body.value(QStringLiteral("branches")).toArray();
    // Being merged does not remove a branch from the list. It stands at index 1, after the root.
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[1].toObject().value(QStringLiteral("status")).toString(), QStringLiteral("merged"));

    LiveClient client(server.liveUrl());
    ASSERT_TRUE(client.connected());
    client.hello(owner, id, QStringLiteral("actor-a"));
    // A merged branch can still be opened: the hello is answered with its snapshot, and only
    // changes are refused.
    const auto frame = client.take(QStringLiteral("snapshot"));
    ASSERT_TRUE(frame);
    // The edit names the revision just received, so being out of date cannot be the reason for its
    // rejection.
    const qint64 revision = frame->value(QStringLiteral("revision")).toInteger();
    client.send(editFrame(QStringLiteral("op-1"), QStringLiteral("actor-a"), revision, QStringLiteral("shape-1"),
                          QStringLiteral("fill"), QStringLiteral("#0000ff")));
    // The answer is looked up by the operation's id, which ties it to this edit.
    const auto answer = client.answer(QStringLiteral("op-1"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value(QStringLiteral("type")).toString(), QStringLiteral("rejected"));
    EXPECT_EQ(answer->value(QStringLiteral("reason")).toString(),
              QStringLiteral("This branch was merged and can no longer change."));
    // The fill is still the one from SetUp, so the edit was not applied in spite of the rejection.
    EXPECT_EQ(snapshot(id).value(QStringLiteral("shape-1")).toObject().value(QStringLiteral("fill")).toString(),
              QStringLiteral("#ff0000"));

    // The root, still active, takes the same edit.
    LiveClient rootClient(server.liveUrl());
    // A second connection with its own actor and operation id. The node, field and colour are the
    // same as before, so the branch's status is what makes the difference.
    rootClient.hello(owner, root, QStringLiteral("actor-b"));
    const auto rootFrame = rootClient.take(QStringLiteral("snapshot"));
    ASSERT_TRUE(rootFrame);
    rootClient.send(editFrame(QStringLiteral("op-2"), QStringLiteral("actor-b"),
                              rootFrame->value(QStringLiteral("revision")).toInteger(), QStringLiteral("shape-1"),
                              QStringLiteral("fill"), QStringLiteral("#0000ff")));
    const auto rootAnswer = rootClient.answer(QStringLiteral("op-2"));
    ASSERT_TRUE(rootAnswer);
    EXPECT_EQ(rootAnswer->value(QStringLiteral("type")).toString(), QStringLiteral("committed"));
}

TEST_F(Branches, AnAnsweredBranchOutlivesACrashWithItsTableAndBase)
{
    const HttpReply reply = create(root, QStringLiteral("Crash"), newId());
    ASSERT_EQ(reply.status, 200);
    const QString id = reply.body.value(QStringLiteral("documentID")).toString();
    // The root's table has to be read before the kill, as this server can answer nothing
    // afterwards.
    const QJsonObject table = snapshot(root);
    // The process is killed without an orderly end, so whatever it answered for must already be in
    // the store and not wait for shutdown.
    server.kill();
    ServerProcess again(server.dataDir());
    ASSERT_TRUE(again.start());
    const HttpReply kept = again.api("GET", QStringLiteral("documents/%1/snapshot").arg(id), owner);
    ASSERT_EQ(kept.status, 200) << kept.raw.constData();
    EXPECT_EQ(kept.body.value(QStringLiteral("document")).toObject(), table);
    // The content was checked through the route above. The base is counted in the store: one row
    // for each node of the table.
    const auto base =
        again.query(QStringLiteral("SELECT COUNT(*) FROM branch_base_nodes WHERE document_id = '%1'").arg(id));
    ASSERT_TRUE(base);
    EXPECT_EQ(*base, QList<QStringList>{{QString::number(table.size())}});
}

// Branching copies a whole table twice in one go, which makes it a heavy write. The test uses the
// size of SQLite's log file as its measure, first across several branches and then across ordinary
// document creation.
TEST_F(Branches, TheWriteAheadLogStaysBoundedAcrossLargeBranches)
{
    if (server.database() != Database::sqlite)
        GTEST_SKIP() << "only SQLite keeps a write-ahead log beside the store";
    // A table whose copies (content and base) pass SQLite's checkpoint limit.
    QJsonObject table = ServerProcess::onePageTable();
    // 6,000 rectangles, so each branch writes more than 12,000 rows: the content and the base.
    for (int i = 0; i < 6000; ++i) {
        table.insert(QStringLiteral("shape-%1").arg(i),
                     QJsonObject{{QStringLiteral("kind"), QStringLiteral("rectangle")},
                                 {QStringLiteral("parent"), QStringLiteral("page-1")},
                                 {QStringLiteral("fill"), QStringLiteral("#336699")},
                                 {QStringLiteral("x"), i}});
    }
    const QString large = server.createDocument(owner, table);
    ASSERT_FALSE(large.isEmpty());
    // SQLite names its log after the database file with "-wal" added.
    const QString log = server.dataDir() + QStringLiteral("/workspace.sqlite-wal");
    ASSERT_FALSE(branch(large, QStringLiteral("First")).isEmpty());
    // The yardstick for the limits below. A checkpoint normally leaves the log file at its size
    // and lets later writes start again from its beginning, so the size shows the highest mark
    // reached. Without reuse, five more branches would push it to several times this value.
    const qint64 first = QFileInfo(log).size();
    for (int i = 0; i < 5; ++i)
        ASSERT_FALSE(branch(large, QStringLiteral("Next %1").arg(i)).isEmpty());
    // Each branch's pages went into the database file, so the log was reused.
    EXPECT_LT(QFileInfo(log).size(), first * 2) << "first " << first;
    // Other writes still checkpoint by themselves once the log passes SQLite's
    // 1,000 pages: a dozen documents of this table would hold about six times a branch.
    for (int i = 0; i < 12; ++i)
        ASSERT_FALSE(server.createDocument(owner, table).isEmpty());
    // 1,000 pages of 4,096 bytes are 4,096,000 bytes. SQLite checkpoints after the commit that
    // passes the limit, so the log can run over by a whole transaction, and twice the first size
    // allows for that.
    EXPECT_LT(QFileInfo(log).size(), 1000 * 4096 + first * 2) << "first " << first;
}

// Makes two documents, takes the stopped store back to version 5 by hand and lets a second process
// migrate it. Two are needed to show that the migration gives each its own family instead of
// putting both in one.
TEST(BranchSchema, EveryDocumentOfThePreviousVersionIsTheRootOfItsOwnFamily)
{
    ServerProcess previous;
    ASSERT_TRUE(previous.start());
    const QString owner = previous.signIn(QStringLiteral("Owner"));
    const QString first = previous.createDocument(owner);
    const QString second = previous.createDocument(owner);
    previous.terminate();
    // The store is altered only once the process has really ended, so the two do not work on it at
    // the same time.
    ASSERT_TRUE(previous.waitExit());
    for (const QString& statement : withoutBranchFamilies())
        ASSERT_TRUE(previous.query(statement)) << statement.toStdString();
    ASSERT_TRUE(previous.query(QStringLiteral("DROP TABLE assets")));
    // What came after the branch families has to go as well, so that the store matches the number
    // 5 set below and the migration runs through each later step.
    for (const char* table : {"versions", "version_files", "version_notes", "version_decisions"})
        ASSERT_TRUE(previous.query(QStringLiteral("DROP TABLE %1").arg(QLatin1String(table))));
    ASSERT_TRUE(previous.query(QStringLiteral("UPDATE schema_version SET version = 5")));
    // The kind of database is passed on with the directory, so the second process opens the same
    // store the first one wrote.
    ServerProcess migrated(previous.dataDir(), previous.database());
    ASSERT_TRUE(migrated.start());
    EXPECT_EQ(*migrated.query(QStringLiteral("SELECT version FROM schema_version")),
              QList<QStringList>{{QString::number(brevant::server::Storage::kSchemaVersion)}});
    for (const QString& document : {first, second}) {
        const HttpReply listed = migrated.api("GET", QStringLiteral("documents/%1/branches").arg(document), owner);
        ASSERT_EQ(listed.status, 200) << listed.raw.constData();
        // Each old document is listed alone, as an active root without a parent, whichever of the
        // two is asked.
        EXPECT_EQ(listed.body.value(QStringLiteral("branches")).toArray(),
                  (QJsonArray{QJsonObject{{QStringLiteral("id"), document},
                                          {QStringLiteral("name"), QStringLiteral("Untitled")},
                                          {QStringLiteral("parent"), QString()},
                                          {QStringLiteral("status"), QStringLiteral("active")}}}));
    }
    // Being listed as a root is not enough: a migrated document must also serve as the parent of a
    // new branch.
    const HttpReply made =
        migrated.api("POST", QStringLiteral("documents/%1/branches").arg(first), owner,
                     QJsonObject{{QStringLiteral("name"), QStringLiteral("After")}, {QStringLiteral("id"), newId()}});
    EXPECT_EQ(made.status, 200) << made.raw.constData();
}
