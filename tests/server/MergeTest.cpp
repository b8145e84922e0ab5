// Merging a branch back: the review's entries and conflicts between a branch and its
// destination, the merge as one committed op to the destination's sockets, the
// review bound to its user, branch and both revisions, and the rights both routes need.
#include "ServerProcess.h"

#include "server/MergeReview.h"
#include "server/Storage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <gtest/gtest.h>

using namespace brevant::server;

namespace {

// The id is made by the caller, for branches as well as for edits. In edit() it is also the handle
// by which the socket's answer to that op is found.
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Leaving out the value makes a change without a "value" member, which is how these tests remove a
// key. A JSON null is not undefined, so passing one would write "value": null instead.
QJsonObject change(const QString& node, const QString& key, const QJsonValue& value = QJsonValue::Undefined)
{
    QJsonObject written{{QStringLiteral("id"), node}, {QStringLiteral("key"), key}};
    if (!value.isUndefined())
        written.insert(QStringLiteral("value"), value);
    return written;
}

// Each test gets its own server with a fresh destination (root) and one active branch of it. The
// helpers take an empty document to mean that branch and a null token to mean the owner, so a call
// without arguments is the ordinary case and a test spells out just what differs.
class Merges : public ::testing::Test {
protected:
    // The order matters: sign-in needs the running server, the document needs its owner, and the
    // branch has to be made from the finished table so that both sides begin equal. A failed
    // ASSERT in SetUp keeps the test body from running on a half-built fixture.
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        owner = server.signIn(QStringLiteral("Owner"));
        QJsonObject table = ServerProcess::onePageTable();
        // The project's title is the name the review gives for the destination, so "Poster" comes
        // back as targetName.
        table.insert(QStringLiteral("project"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("project")},
                                                            {QStringLiteral("title"), QStringLiteral("Poster")}});
        // Fills table by reference, so every call has to come before createDocument sends it. Each
        // shape hangs under page-1, and that parent is a key of its own: a branch that removes a
        // shape has to remove it too.
        const auto shape = [&](const QString& id, QJsonObject keys) {
            keys.insert(QStringLiteral("parent"), QStringLiteral("page-1"));
            table.insert(id, keys);
        };
        // The order numbers do the sorting in the expected review: shape-1 has 2 and shape-4 has
        // 4, so their entries come in that sequence. Just shape-1 and shape-4 have a name, which
        // lets the tests tell a named entry from one shown by its kind.
        shape(QStringLiteral("shape-1"), {{QStringLiteral("kind"), QStringLiteral("rectangle")},
                                          {QStringLiteral("name"), QStringLiteral("Box")},
                                          {QStringLiteral("order"), 2},
                                          {QStringLiteral("fill"), QStringLiteral("#ff0000")}});
        shape(QStringLiteral("shape-2"), {{QStringLiteral("kind"), QStringLiteral("ellipse")},
                                          {QStringLiteral("order"), 1},
                                          {QStringLiteral("fill"), QStringLiteral("#00ff00")}});
        shape(QStringLiteral("shape-3"), {{QStringLiteral("kind"), QStringLiteral("rectangle")},
                                          {QStringLiteral("order"), 3},
                                          {QStringLiteral("stroke"), QStringLiteral("#000000")}});
        shape(QStringLiteral("shape-4"), {{QStringLiteral("kind"), QStringLiteral("text")},
                                          {QStringLiteral("order"), 4},
                                          {QStringLiteral("name"), QStringLiteral("Title")}});
        root = server.createDocument(owner, table);
        ASSERT_FALSE(root.isEmpty());
        // The ampersand is deliberate test data: the name has to come back unchanged as sourceName
        // and inside the label of the merge op.
        branch = makeBranch(QStringLiteral("Try & blue"));
        ASSERT_FALSE(branch.isEmpty());
    }

    // Branches from root whatever the token. The test is isNull and not isEmpty, so an empty but
    // non-null token would be sent as it is instead of becoming the owner's. The status uses
    // EXPECT because ASSERT cannot be used in a function that returns a value; SetUp therefore
    // checks the returned id itself.
    QString makeBranch(const QString& name, const QString& token = {})
    {
        const HttpReply reply =
            server.api("POST", QStringLiteral("documents/%1/branches").arg(root), token.isNull() ? owner : token,
                       QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("id"), newId()}});
        EXPECT_EQ(reply.status, 200) << reply.raw.constData();
        return reply.body.value(QStringLiteral("documentID")).toString();
    }
    // One edit of the document through a live socket of its own, answered committed.
    void edit(const QString& document, const QJsonArray& changes, const QString& token = {})
    {
        // The snapshot has to be taken first, since its revision becomes the base of the op. With
        // a new socket and actor for each call, successive edits of one document each start from
        // its current revision. A failing ASSERT here leaves this helper but not the test that
        // called it.
        LiveClient client(server.liveUrl());
        ASSERT_TRUE(client.connected());
        const QString actor = QStringLiteral("actor-") + newId();
        client.hello(token.isNull() ? owner : token, document, actor);
        const auto snapshot = client.take(QStringLiteral("snapshot"));
        ASSERT_TRUE(snapshot);
        const QString id = newId();
        client.send({{QStringLiteral("type"), QStringLiteral("edit")},
                     {QStringLiteral("op"),
                      QJsonObject{{QStringLiteral("id"), id},
                                  {QStringLiteral("actor"), actor},
                                  {QStringLiteral("base"), snapshot->value(QStringLiteral("revision")).toInteger()},
                                  {QStringLiteral("changes"), changes}}}});
        const auto answer = client.answer(id);
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->value(QStringLiteral("type")).toString(), QStringLiteral("committed"));
    }
    // Asks as the owner about the fixture's branch unless told otherwise. The document in the path
    // is the branch to be merged; the server finds the destination by itself.
    HttpReply review(const QString& document = {}, const QString& token = {})
    {
        return server.api("POST",
                          QStringLiteral("documents/%1/merge-review").arg(document.isEmpty() ? branch : document),
                          token.isNull() ? owner : token, QJsonObject{});
    }
    // The path names the branch here too, not the destination. Choices map an entry's address, as
    // writeKey builds it, to "source" for the branch's value or "target" for the destination's.
    HttpReply merge(const QString& reviewId, const QJsonObject& choices, const QString& document = {},
                    const QString& token = {})
    {
        return server.api("POST", QStringLiteral("documents/%1/merge").arg(document.isEmpty() ? branch : document),
                          token.isNull() ? owner : token,
                          QJsonObject{{QStringLiteral("reviewID"), reviewId}, {QStringLiteral("choices"), choices}});
    }
    // Reads the whole table as the owner, without a live socket. Tests compare two of these
    // objects to show that a refused merge wrote nothing, not just that the conflicting key kept
    // its value.
    QJsonObject snapshot(const QString& document)
    {
        return server.api("GET", QStringLiteral("documents/%1/snapshot").arg(document), owner)
            .body.value(QStringLiteral("document"))
            .toObject();
    }
    // Looks the branch up in root's list, so it reports what the destination knows of it. The
    // result is a null string when the document is not listed, which matches neither "active" nor
    // "merged".
    QString status(const QString& document)
    {
        // toArray() returns an array of its own, which the loop keeps alive. The reply it was read
        // from is a temporary and is gone once the loop begins.
        for (const QJsonValue& entry : server.api("GET", QStringLiteral("documents/%1/branches").arg(root), owner)
                                           .body.value(QStringLiteral("branches"))
                                           .toArray()) {
            if (entry[QLatin1StringView("id")].toString() == document)
                return entry[QLatin1StringView("status")].toString();
        }
        return {};
    }
    QString linkKey(const QString& document, const QString& role)
    {
        const HttpReply reply = server.api("POST", QStringLiteral("documents/%1/invites").arg(document), owner,
                                           QJsonObject{{QStringLiteral("role"), role}});
        EXPECT_EQ(reply.status, 200) << reply.raw.constData();
        const QUrl url(reply.body.value(QStringLiteral("url")).toString());
        // The key travels in the fragment of the invite's URL, written like a query. The fragment
        // is taken fully encoded and decoded once, as the item is read; decoding it earlier would
        // let an encoded & or = inside the key split it.
        return QUrlQuery(url.fragment(QUrl::FullyEncoded)).queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded);
    }
    // The owner makes a new invite for the role and the given user claims it, so each call stands
    // alone. Rights are per document: joining root gives nothing on the branch by itself, and
    // tests that need both call this twice.
    void join(const QString& document, const QString& token, const QString& role)
    {
        const HttpReply reply = server.api("POST", QStringLiteral("documents/%1/claim").arg(document), token,
                                           QJsonObject{{QStringLiteral("key"), linkKey(document, role)}});
        ASSERT_EQ(reply.status, 200) << reply.raw.constData();
    }
    // The branch and the destination edited as the table of cases says.
    void editBothSides()
    {
        // One op covers the cases on the branch's side: a key the destination leaves alone (x), a
        // key both set to the same value (shape-2's fill), a key both set differently (shape-1's
        // fill), a whole node removed by dropping its four keys, and a new node that has a kind
        // but no name, order or parent.
        edit(branch, {change(QStringLiteral("shape-1"), QStringLiteral("x"), 10),
                      change(QStringLiteral("shape-2"), QStringLiteral("fill"), QStringLiteral("#111111")),
                      change(QStringLiteral("shape-1"), QStringLiteral("fill"), QStringLiteral("#0000ff")),
                      change(QStringLiteral("shape-4"), QStringLiteral("kind")),
                      change(QStringLiteral("shape-4"), QStringLiteral("name")),
                      change(QStringLiteral("shape-4"), QStringLiteral("order")),
                      change(QStringLiteral("shape-4"), QStringLiteral("parent")),
                      change(QStringLiteral("shape-5"), QStringLiteral("kind"), QStringLiteral("star"))});
        // The other side of the same cases. shape-2's fill gets the value the branch gave it,
        // shape-1's fill gets another one, and shape-3's stroke changes here alone. That leaves
        // exactly one conflict, shape-1's fill, which is why the tests need a single choice.
        edit(root, {change(QStringLiteral("shape-2"), QStringLiteral("fill"), QStringLiteral("#111111")),
                    change(QStringLiteral("shape-1"), QStringLiteral("fill"), QStringLiteral("#00ffff")),
                    change(QStringLiteral("shape-3"), QStringLiteral("stroke"), QStringLiteral("#ffffff"))});
    }

    ServerProcess server;
    QString owner, root, branch;
};

// Puts an entry on one line so that a whole review can be compared as a list of strings: address,
// then source and target as compact JSON, then the mark of a conflict. A value missing on one side
// prints as null, because a JSON array stores an undefined value as null; a star added by the
// branch gives ["star",null].
QString entryText(const QJsonObject& entry)
{
    return entry[QLatin1StringView("address")].toString() + QLatin1Char(' ')
           + QString::fromUtf8(
               QJsonDocument(QJsonArray{entry[QLatin1StringView("source")], entry[QLatin1StringView("target")]})
                   .toJson(QJsonDocument::Compact))
           + (entry[QLatin1StringView("conflict")].toBool() ? QStringLiteral(" conflict") : QString());
}

} // namespace

TEST_F(Merges, TheReviewListsWhatTheBranchChangedAndWhereBothDid)
{
    editBothSides();
    const HttpReply reply = review();
    ASSERT_EQ(reply.status, 200) << reply.raw.constData();
    EXPECT_EQ(reply.body.value(QStringLiteral("sourceName")).toString(), QStringLiteral("Try & blue"));
    EXPECT_EQ(reply.body.value(QStringLiteral("targetName")).toString(), QStringLiteral("Poster"));
    EXPECT_FALSE(reply.body.value(QStringLiteral("reviewID")).toString().isEmpty());
    QStringList shown;
    QStringList names;
    for (const QJsonValue& entry : reply.body.value(QStringLiteral("entries")).toArray()) {
        shown.append(entryText(entry.toObject()));
        // Names are collected beside the entries, in the same positions, so that names[3] below
        // belongs to the fourth expected entry.
        names.append(entry[QLatin1StringView("name")].toString() + QStringLiteral(" · ")
                     + entry[QLatin1StringView("key")].toString());
        // The reason is checked on conflicting entries; for the others this test asks nothing of
        // it.
        if (entry[QLatin1StringView("conflict")].toBool()) {
            EXPECT_EQ(entry[QLatin1StringView("reason")].toString(),
                      QStringLiteral("Changed in both since the branch was made."));
        }
    }
    // Changed in both to the same value, and in the destination only: no entry.
    // By the node's order (shape-5 has none, so 0), then key.
    const QStringList expected{
        writeKey(QStringLiteral("shape-5"), QStringLiteral("kind")) + QStringLiteral(" [\"star\",null]"),
        writeKey(QStringLiteral("shape-1"), QStringLiteral("fill"))
            + QStringLiteral(" [\"#0000ff\",\"#00ffff\"] conflict"),
        writeKey(QStringLiteral("shape-1"), QStringLiteral("x")) + QStringLiteral(" [10,null]"),
        writeKey(QStringLiteral("shape-4"), QStringLiteral("kind")) + QStringLiteral(" [null,\"text\"]"),
        writeKey(QStringLiteral("shape-4"), QStringLiteral("name")) + QStringLiteral(" [null,\"Title\"]"),
        writeKey(QStringLiteral("shape-4"), QStringLiteral("order")) + QStringLiteral(" [null,4]"),
        writeKey(QStringLiteral("shape-4"), QStringLiteral("parent")) + QStringLiteral(" [null,\"page-1\"]"),
    };
    // The whole list is compared in order, so a surplus entry fails as well. shape-4 comes last
    // although the branch removed its order: the 4 must then come from the destination's copy.
    // Counted as 0 it would stand before shape-1, beside shape-5.
    EXPECT_EQ(shown, expected);
    // shape-5 has no name, so its kind stands in for one.
    EXPECT_EQ(names.first(), QStringLiteral("star · kind"));
    EXPECT_EQ(names[1], QStringLiteral("Box · fill"));
    // The branch removed this name together with the node, so "Title" can only be the
    // destination's.
    EXPECT_EQ(names[3], QStringLiteral("Title · kind"));
}

TEST_F(Merges, TheMergeIsOneCommittedOpWithTheChosenValues)
{
    editBothSides();
    // Joined after both edits, so the first commit this socket hears of is the merge. Waiting for
    // the snapshot makes sure the server has taken the socket in before the merge is asked for;
    // otherwise the commit could pass it by.
    LiveClient destination(server.liveUrl());
    destination.hello(owner, root, QStringLiteral("watcher"));
    ASSERT_TRUE(destination.take(QStringLiteral("snapshot")));
    LiveClient onBranch(server.liveUrl());
    onBranch.hello(owner, branch, QStringLiteral("branch-watcher"));
    // Kept for its revision, which the late edit at the end of the test uses as its base.
    const auto branchSnapshot = onBranch.take(QStringLiteral("snapshot"));
    ASSERT_TRUE(branchSnapshot);

    const HttpReply reviewed = review();
    ASSERT_EQ(reviewed.status, 200);
    const QString conflict = writeKey(QStringLiteral("shape-1"), QStringLiteral("fill"));
    // Just the conflict gets a choice; the other six entries are taken from the branch without
    // one. The address "unknown" is in no entry and has to be ignored rather than refused, so the
    // merge still answers 200.
    const HttpReply merged =
        merge(reviewed.body.value(QStringLiteral("reviewID")).toString(),
              {{conflict, QStringLiteral("source")}, {QStringLiteral("unknown"), QStringLiteral("target")}});
    ASSERT_EQ(merged.status, 200) << merged.raw.constData();
    EXPECT_EQ(merged.body.value(QStringLiteral("targetID")).toString(), root);

    const auto committed = destination.take(QStringLiteral("committed"));
    ASSERT_TRUE(committed);
    // The commit carries "merge" as its actor rather than that of a socket, so no client can take
    // it for the answer to an edit of its own.
    EXPECT_EQ(committed->value(QStringLiteral("actor")).toString(), QStringLiteral("merge"));
    const QJsonObject op = committed->value(QStringLiteral("op")).toObject();
    EXPECT_EQ(op.value(QStringLiteral("label")).toString(), QStringLiteral("Merge Try & blue"));
    // Each change becomes compact JSON and both lists are sorted, so the test does not depend on
    // the order of changes within the op. The text can be compared because QJsonObject keeps its
    // members sorted by key.
    QStringList written;
    for (const QJsonValue& item : op.value(QStringLiteral("changes")).toArray())
        written.append(QString::fromUtf8(QJsonDocument(item.toObject()).toJson(QJsonDocument::Compact)));
    written.sort();
    QStringList expected;
    // Seven changes, one for each review entry. shape-4's keys have no "value" member and so
    // remove what the destination had. shape-2's fill is missing because both sides already agree,
    // and shape-3's stroke because the branch did not touch it.
    for (const QJsonObject& item :
         {change(QStringLiteral("shape-5"), QStringLiteral("kind"), QStringLiteral("star")),
          change(QStringLiteral("shape-1"), QStringLiteral("fill"), QStringLiteral("#0000ff")),
          change(QStringLiteral("shape-1"), QStringLiteral("x"), 10),
          change(QStringLiteral("shape-4"), QStringLiteral("kind")),
          change(QStringLiteral("shape-4"), QStringLiteral("name")),
          change(QStringLiteral("shape-4"), QStringLiteral("order")),
          change(QStringLiteral("shape-4"), QStringLiteral("parent"))})
        expected.append(QString::fromUtf8(QJsonDocument(item).toJson(QJsonDocument::Compact)));
    expected.sort();
    EXPECT_EQ(written, expected);
    // A second commit would mean that the merge was split, and the destination's sockets could
    // then see a half-merged table.
    EXPECT_TRUE(destination.quiet(QStringLiteral("committed")));

    const QJsonObject table = snapshot(root);
    // The conflict went to the branch's blue, while the destination's own stroke on shape-3
    // survives because the merge writes changes and does not copy the branch's table over.
    EXPECT_EQ(table.value(QStringLiteral("shape-1")).toObject().value(QStringLiteral("fill")).toString(),
              QStringLiteral("#0000ff"));
    EXPECT_EQ(table.value(QStringLiteral("shape-3")).toObject().value(QStringLiteral("stroke")).toString(),
              QStringLiteral("#ffffff"));
    // Nothing deletes the node as such: it is gone because its last key is gone.
    EXPECT_FALSE(table.contains(QStringLiteral("shape-4")));
    EXPECT_EQ(table.value(QStringLiteral("shape-5")).toObject().value(QStringLiteral("kind")).toString(),
              QStringLiteral("star"));

    // The branch's sockets learn of the merge by a status message, so an open editor can stop
    // without asking.
    const auto status = onBranch.take(QStringLiteral("branch-status"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->value(QStringLiteral("status")).toString(), QStringLiteral("merged"));
    // The local variable status hides the method of that name, hence this->.
    EXPECT_EQ(this->status(branch), QStringLiteral("merged"));
    // The merged branch takes no more edits, and is merged only once.
    onBranch.send(editFrame(QStringLiteral("late"), QStringLiteral("branch-watcher"),
                            branchSnapshot->value(QStringLiteral("revision")).toInteger(), QStringLiteral("shape-1"),
                            QStringLiteral("y"), 5));
    // No edit was sent to the branch after the snapshot that gave the base, so the op is an
    // ordinary one apart from the branch being merged.
    const auto late = onBranch.answer(QStringLiteral("late"));
    ASSERT_TRUE(late);
    EXPECT_EQ(late->value(QStringLiteral("type")).toString(), QStringLiteral("rejected"));
    // The same review id with the same valid choice is refused the second time, so a repeated
    // request cannot write the changes twice.
    EXPECT_EQ(merge(reviewed.body.value(QStringLiteral("reviewID")).toString(), {{conflict, QStringLiteral("source")}})
                  .status,
              409);
    // Asking for a new review does not help either: the branch's status stops it at the first
    // step.
    const HttpReply again = review();
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body.value(QStringLiteral("error")).toString(),
              QStringLiteral("Only an active branch can be merged."));
}

TEST_F(Merges, ChoosingTheDestinationKeepsItsValue)
{
    editBothSides();
    const HttpReply reviewed = review();
    const QString conflict = writeKey(QStringLiteral("shape-1"), QStringLiteral("fill"));
    ASSERT_EQ(merge(reviewed.body.value(QStringLiteral("reviewID")).toString(), {{conflict, QStringLiteral("target")}})
                  .status,
              200);
    // Choosing "target" leaves out the conflicting key and nothing else. The fill stays #00ffff,
    // while x, which had no conflict, still arrives from the branch as 10.
    const QJsonObject box = snapshot(root).value(QStringLiteral("shape-1")).toObject();
    EXPECT_EQ(box.value(QStringLiteral("fill")).toString(), QStringLiteral("#00ffff"));
    EXPECT_EQ(box.value(QStringLiteral("x")).toInt(), 10);
}

TEST_F(Merges, AReviewThatIsNoLongerTrueMergesNothing)
{
    editBothSides();
    const QString conflict = writeKey(QStringLiteral("shape-1"), QStringLiteral("fill"));
    // Both cases write a key of shape-3 that is in no entry of the review. Any new edit on either
    // side makes the review out of date, even one that could not change its list.
    const struct {
        const char* what;
        std::function<void()> between;
    } cases[] = {
        {"a destination edit", [&] { edit(root, {change(QStringLiteral("shape-3"), QStringLiteral("x"), 1)}); }},
        {"a branch edit", [&] { edit(branch, {change(QStringLiteral("shape-3"), QStringLiteral("y"), 2)}); }},
    };
    for (const auto& c : cases) {
        // A new review in each round: the edit of the first round has already spoiled the earlier
        // one, and reusing it would let the second case pass for the wrong reason.
        const HttpReply reviewed = review();
        ASSERT_EQ(reviewed.status, 200);
        const QJsonObject before = snapshot(root);
        c.between();
        // Taken after the edit and not before it, because in the first case that edit itself
        // changes the destination. What must not show up is a change made by the merge.
        const QJsonObject expected = snapshot(root);
        const HttpReply merged =
            merge(reviewed.body.value(QStringLiteral("reviewID")).toString(), {{conflict, QStringLiteral("source")}});
        EXPECT_EQ(merged.status, 409) << c.what;
        EXPECT_EQ(merged.body.value(QStringLiteral("error")).toString(),
                  QStringLiteral("This branch or its destination changed since the review. Refresh the review."));
        EXPECT_EQ(snapshot(root), expected) << c.what;
        // The refusal leaves the branch active, and the merge at the end of the test depends on
        // that.
        EXPECT_EQ(status(branch), QStringLiteral("active")) << c.what;
        (void)before;
    }
    // A fresh review merges.
    const HttpReply fresh = review();
    // The two extra edits each touched a key on one side alone, so shape-1's fill is still the
    // sole conflict and one choice is enough.
    EXPECT_EQ(
        merge(fresh.body.value(QStringLiteral("reviewID")).toString(), {{conflict, QStringLiteral("source")}}).status,
        200);
}

TEST_F(Merges, ChoicesAreCheckedBeforeAnythingIsMerged)
{
    editBothSides();
    const HttpReply reviewed = review();
    const QString id = reviewed.body.value(QStringLiteral("reviewID")).toString();
    const QString conflict = writeKey(QStringLiteral("shape-1"), QStringLiteral("fill"));
    // A missing choice is answered 409, since the request is well formed but the conflict is still
    // open. A choice that is neither of the two words is answered 400, and a number counts as such
    // a choice.
    const struct {
        QJsonObject choices;
        int status;
        QString error;
    } cases[] = {
        {{}, 409, QStringLiteral("Choose a version for every conflicting change.")},
        {{{conflict, QString()}}, 400, QStringLiteral("Each choice is \"source\" or \"target\".")},
        {{{conflict, QStringLiteral("both")}}, 400, QStringLiteral("Each choice is \"source\" or \"target\".")},
        {{{conflict, 1}}, 400, QStringLiteral("Each choice is \"source\" or \"target\".")},
    };
    const QJsonObject before = snapshot(root);
    for (const auto& c : cases) {
        const HttpReply merged = merge(id, c.choices);
        EXPECT_EQ(merged.status, c.status) << merged.raw.constData();
        EXPECT_EQ(merged.body.value(QStringLiteral("error")).toString(), c.error);
    }
    // One comparison after the loop covers all four refusals, as none of them may leave a trace.
    EXPECT_EQ(snapshot(root), before);
    // The review is still good after refused choices.
    EXPECT_EQ(merge(id, {{conflict, QStringLiteral("source")}}).status, 200);
}

// The editor may edit both documents and the owner both branches, so neither is stopped by missing
// rights. The 409 therefore comes from the review not matching the user or the branch.
TEST_F(Merges, AReviewBelongsToItsUserAndBranch)
{
    const QString editor = server.signIn(QStringLiteral("Editor"));
    join(root, editor, QStringLiteral("editor"));
    join(branch, editor, QStringLiteral("editor"));
    // A change on the branch alone makes no conflict, so the merges below can pass empty choices
    // and still be complete.
    edit(branch, {change(QStringLiteral("shape-1"), QStringLiteral("x"), 3)});
    const QString other = makeBranch(QStringLiteral("Other"));
    const QString id = review().body.value(QStringLiteral("reviewID")).toString();
    // First the right branch with another user, then the right user with another branch. Each pair
    // breaks one of the two ties and keeps the other.
    for (const auto& [document, token] : {std::pair{branch, editor}, std::pair{other, owner}}) {
        const HttpReply merged = merge(id, {}, document, token);
        EXPECT_EQ(merged.status, 409) << merged.raw.constData();
    }
    // An id that was never given out gets the same 409 as another user's review, so the status
    // does not tell whether such a review exists.
    EXPECT_EQ(merge(QStringLiteral("not-a-review"), {}).status, 409);
    // The refused tries did not use the review up: its own user can still merge with it.
    EXPECT_EQ(merge(id, {}).status, 200);
}

TEST_F(Merges, BothRoutesNeedAnEditorOfBothDocuments)
{
    // The three users differ in one step each: the first edits the branch but can only view the
    // destination, the second can only view the branch, and the third has joined neither.
    const QString viewerOfRoot = server.signIn(QStringLiteral("Viewer of the destination"));
    const QString viewer = server.signIn(QStringLiteral("Viewer"));
    const QString stranger = server.signIn(QStringLiteral("Stranger"));
    join(root, viewerOfRoot, QStringLiteral("viewer"));
    join(branch, viewerOfRoot, QStringLiteral("editor"));
    join(branch, viewer, QStringLiteral("viewer"));
    // An editor of the branch alone passes the merge route, but has no review to merge with.
    const struct {
        QString token;
        int review;
        int merge;
    } cases[] = {{viewerOfRoot, 403, 409}, {viewer, 403, 403}, {stranger, 403, 403}};
    for (const auto& c : cases) {
        EXPECT_EQ(review({}, c.token).status, c.review);
        // No review is called "x", so the status shows which check came first. A viewer gets 403,
        // so rights on the branch are looked at before the review; the branch's editor gets past
        // that and ends at 409.
        EXPECT_EQ(merge(QStringLiteral("x"), {}, {}, c.token).status, c.merge);
    }
    // The owner has every right needed here, so what fails is that root is no branch. It gets the
    // same message as a branch already merged.
    const HttpReply onRoot = review(root);
    EXPECT_EQ(onRoot.status, 409);
    EXPECT_EQ(onRoot.body.value(QStringLiteral("error")).toString(),
              QStringLiteral("Only an active branch can be merged."));
}

TEST_F(Merges, AReviewWithoutEntriesStillMergesTheBranch)
{
    // Neither side was edited, so there is nothing to write. The socket is opened first, because
    // the status message goes out at the moment of the merge.
    LiveClient onBranch(server.liveUrl());
    onBranch.hello(owner, branch, QStringLiteral("watcher"));
    ASSERT_TRUE(onBranch.take(QStringLiteral("snapshot")));
    const HttpReply reviewed = review();
    ASSERT_EQ(reviewed.status, 200);
    EXPECT_TRUE(reviewed.body.value(QStringLiteral("entries")).toArray().isEmpty());
    const HttpReply merged = merge(reviewed.body.value(QStringLiteral("reviewID")).toString(), {});
    ASSERT_EQ(merged.status, 200);
    EXPECT_EQ(merged.body.value(QStringLiteral("targetID")).toString(), root);
    // The merge has no values to bring over, yet it still ends the branch and tells its sockets.
    EXPECT_TRUE(onBranch.take(QStringLiteral("branch-status")));
    EXPECT_EQ(status(branch), QStringLiteral("merged"));
}

namespace {

// Sets just what the book sorts and expires by; entries and revisions keep their defaults, as
// these tests do not merge.
MergeReview reviewOf(const QString& user, const QString& id, qint64 expires)
{
    MergeReview review;
    review.id = id;
    review.userId = user;
    review.expires = expires;
    return review;
}

} // namespace

// Tests the book without a server. The current time is an argument of add and find, so expiry is
// checked with plain numbers and without waiting.
TEST(ReviewBook, ReviewsExpireAndAUserKeepsTheNewestSixteen)
{
    ReviewBook book;
    book.add(reviewOf(QStringLiteral("u"), QStringLiteral("early"), 1000), 0);
    // The expiry time itself is already too late: a review that expires at 1000 is found at 999
    // and no longer at 1000.
    EXPECT_TRUE(book.find(QStringLiteral("early"), 999));
    EXPECT_FALSE(book.find(QStringLiteral("early"), 1000));
    // Two more than the limit, all for one user. With a limit of 16 the loop adds 0 to 17, so 0
    // and 1 have to give way and 2 to 17 remain.
    for (int i = 0; i < kMaxReviewsPerUser + 2; ++i)
        book.add(reviewOf(QStringLiteral("u"), QString::number(i), 10'000), 0);
    // The limit is counted per user, so this one neither pushes out a review of "u" nor is pushed
    // out by them.
    book.add(reviewOf(QStringLiteral("v"), QStringLiteral("other"), 10'000), 0);
    EXPECT_FALSE(book.find(QStringLiteral("0"), 1));
    EXPECT_FALSE(book.find(QStringLiteral("1"), 1));
    for (int i = 2; i < kMaxReviewsPerUser + 2; ++i)
        EXPECT_TRUE(book.find(QString::number(i), 1)) << i;
    EXPECT_TRUE(book.find(QStringLiteral("other"), 1));
    // Sixteen of "u" and one of "v" make 17. The count shows that the dropped reviews have left
    // the book and are not merely hidden from find.
    EXPECT_EQ(book.size(), kMaxReviewsPerUser + 1);
}

TEST(MergeChoices, ConflictsNeedAChoiceAndOnlySourceTakesTheBranchsValue)
{
    MergeReview review;
    // The first entry is a conflict, 1 in the branch against 2 in the destination. The second has
    // no source value, so the branch removed that key, and it needs no choice. "n/a" and "n/b" are
    // the addresses by which choices name them.
    review.entries = {
        {QStringLiteral("n"), QStringLiteral("a"), {}, QStringLiteral("n/a"), QJsonValue(1), QJsonValue(2), true},
        {QStringLiteral("n"), QStringLiteral("b"), {}, QStringLiteral("n/b"), std::nullopt, QJsonValue(3), false}};
    const struct {
        // A QJsonValue and not an object, so that a request with no choices or with the wrong type
        // can be tried. Null counts as nothing chosen yet, whereas an array is a bad choice.
        QJsonValue choices;
        MergeChanges::Result result;
        // The expected changes in short: "a=1" writes 1 to a, and a bare "b" removes b. With
        // "target" chosen, a is absent because the destination already holds that value. The words
        // are case-sensitive, so "Source" is refused.
        QStringList keys;
    } cases[] = {
        {QJsonObject{}, MergeChanges::Result::unchosen, {}},
        {QJsonValue(), MergeChanges::Result::unchosen, {}},
        {QJsonArray{}, MergeChanges::Result::badChoice, {}},
        {QJsonObject{{QStringLiteral("n/a"), QStringLiteral("source")}},
         MergeChanges::Result::ready,
         {QStringLiteral("a=1"), QStringLiteral("b")}},
        {QJsonObject{{QStringLiteral("n/a"), QStringLiteral("target")}},
         MergeChanges::Result::ready,
         {QStringLiteral("b")}},
        {QJsonObject{{QStringLiteral("n/a"), QStringLiteral("Source")}}, MergeChanges::Result::badChoice, {}},
    };
    for (const auto& c : cases) {
        const MergeChanges made = mergeChanges(review, c.choices);
        EXPECT_EQ(made.result, c.result);
        QStringList keys;
        for (const QJsonValue& item : made.changes) {
            QString text = item[QLatin1StringView("key")].toString();
            // Tells a removal from a write by whether the member exists. Reading the value alone
            // would not do, since toInt() gives 0 for a missing one.
            if (item.toObject().contains(QStringLiteral("value")))
                text += QLatin1Char('=') + QString::number(item[QLatin1StringView("value")].toInt());
            keys.append(text);
        }
        // The order counts here, and a result other than ready has to come with no changes at all.
        EXPECT_EQ(keys, c.keys);
    }
}
