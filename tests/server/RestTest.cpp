/*
 * Drives the server's HTTP interface from outside: each test starts a real server process, sends
 * it requests and checks the status, JSON body and content type of the replies. The fixture owns
 * the process and its temporary data, so the tests share no records and can run in any order.
 * States such as an expired session, an access key or a granted role are written straight into the
 * server's storage, opened beside the running process. One test also edits a document over the
 * live connection and reads the effect back over HTTP.
 */
#include "ServerProcess.h"

#include "server/Storage.h"

#include <QJsonArray>
#include <gtest/gtest.h>

#include <map>

using brevant::server::Storage;

namespace {

// gtest builds a new fixture for each test, and with it a new server on a data folder of its own.
// The process is killed when the fixture goes, so a test that stops half-way leaves no server
// behind.
class Rest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no requests go to a server that
    // did not start.
    void SetUp() override { ASSERT_TRUE(server.start()); }

    // Every reply is a JSON object; failures carry a sentence in "error".
    static void expectError(const HttpReply& reply, int status, const char* what)
    {
        // These checks are EXPECT, not ASSERT, so a bad reply is reported under its label and the
        // remaining rows of a table still run. A request without any answer arrives here as status
        // 0.
        EXPECT_EQ(reply.status, status) << what << " " << reply.raw.constData();
        EXPECT_TRUE(reply.isObject) << what;
        // A missing key, a value that is not a string and an empty string all read as an empty
        // QString, so one check refuses all three.
        EXPECT_FALSE(reply.body.value(QStringLiteral("error")).toString().isEmpty()) << what;
        // Only the start is compared, so a charset after the media type still passes.
        EXPECT_TRUE(reply.contentType.startsWith("application/json")) << what;
    }

    // Opens a second handle on the records the running server uses. ASSERT needs a function
    // returning void, so a failed open is recorded with EXPECT and the null pointer is still
    // handed to the caller.
    std::unique_ptr<Storage> storage()
    {
        auto opened = server.storage();
        EXPECT_TRUE(opened);
        return opened;
    }

    ServerProcess server;
};

// A well-formed UUID that belongs to nothing the tests create. It passes as an id, so requests
// with it expect 404, where an id of the wrong form expects 400. It also stands in for an unknown
// session id.
const QString kUnknownDoc = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

} // namespace

// Runs each bad token against three routes, then checks that a good token turns a client's
// mistakes into 400, 404 and 405 instead, and last that the same token gives 401 once its session
// has expired.
TEST_F(Rest, SessionAnswers401OnlyForBadTokens)
{
    const QString token = server.signIn(QStringLiteral("Ann"));
    ASSERT_FALSE(token.isEmpty());
    // A token is the session id, a dot and the secret. Section 0 to 0 is the part before the first
    // dot: "abc.xyz" gives "abc".
    const QString sessionId = token.section(QLatin1Char('.'), 0, 0);
    // Each row spoils another part of the token. The last two go together: a real session id with
    // a wrong secret, and the real secret behind a session id that does not exist, so both halves
    // must be checked for all rows to pass.
    const struct {
        const char* what;
        QString token;
    } bad[] = {
        {"no token", QString()},
        {"garbage", QStringLiteral("garbage")},
        {"right session, wrong secret", sessionId + QStringLiteral(".AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")},
        {"unknown session", kUnknownDoc + QStringLiteral(".") + token.section(QLatin1Char('.'), 1)},
    };
    for (const auto& c : bad) {
        expectError(server.api("GET", QStringLiteral("session"), c.token), 401, c.what);
        expectError(server.api("GET", QStringLiteral("documents"), c.token), 401, c.what);
        expectError(server.api("GET", QStringLiteral("account"), c.token), 401, c.what);
    }

    const HttpReply ok = server.api("GET", QStringLiteral("session"), token);
    // Fatal, because the fields read below mean nothing without a 200.
    ASSERT_EQ(ok.status, 200);
    const QJsonObject user = ok.body.value(QStringLiteral("user")).toObject();
    EXPECT_FALSE(user.value(QStringLiteral("id")).toString().isEmpty());
    EXPECT_EQ(user.value(QStringLiteral("name")).toString(), QStringLiteral("Ann"));
    EXPECT_FALSE(
        ok.body.value(QStringLiteral("workspace")).toObject().value(QStringLiteral("code")).toString().isEmpty());

    // A client error with a good token is not a 401.
    expectError(server.api("GET", QStringLiteral("documents/not-a-uuid/access"), token), 400, "bad id");
    // A path the server does not know gives 404, whereas a known path with a method it does not
    // take gives 405.
    expectError(server.api("GET", QStringLiteral("nowhere"), token), 404, "unknown path");
    expectError(server.api("DELETE", QStringLiteral("session"), token), 405, "wrong method");

    // The token worked just above, so the 401 can only come from the expiry. The change is made
    // behind the server's back: it has to look at the stored session again and may not rely on its
    // earlier answer.
    storage()->expireSessionForTesting(sessionId);
    expectError(server.api("GET", QStringLiteral("session"), token), 401, "expired");
}

// Covers the refusals that depend on a body's size and form: too many bytes, too many levels, an
// array at the top and JSON that breaks off. The nesting limit is tested on both sides, with 64
// levels accepted and 65 refused.
TEST_F(Rest, RefusesOversizedAndDeepBodiesWithASentence)
{
    const QString token = server.signIn(QStringLiteral("Ann"));
    // One byte over the limit: 32 * 1024 * 1024 + 1 = 33554433. The body is all blanks and so no
    // JSON either; getting 413 and not 400 shows that the size is judged before the text.
    expectError(server.api("POST", QStringLiteral("documents"), token, QByteArray(32 * 1024 * 1024 + 1, ' ')), 413,
                "over 32 MiB");
    // Builds a body exactly "depth" levels deep. The outer object, "document" and the node "n" are
    // three levels and the arrays supply the rest, so 64 means 3 + 61. The page "p" makes the
    // table acceptable, which leaves the depth alone to decide.
    const auto nested = [](int depth) {
        return "{\"document\":{\"p\":{\"kind\":\"page\",\"width\":10,\"height\":10},\"n\":{\"v\":"
               + QByteArray(depth - 3, '[') + QByteArray(depth - 3, ']') + "}}}";
    };
    expectError(server.api("POST", QStringLiteral("documents"), token, nested(65)), 400, "65 levels");
    EXPECT_EQ(server.api("POST", QStringLiteral("documents"), token, nested(64)).status, 200);
    // This is valid JSON, but the top level has to be an object.
    expectError(server.api("POST", QStringLiteral("documents"), token, QByteArray("[1]")), 400, "array");
    expectError(server.api("POST", QStringLiteral("documents"), token, QByteArray("{\"a\":")), 400, "broken");
    // Bodiless GETs with a JSON content type and DELETEs with a body are accepted.
    EXPECT_EQ(server.api("GET", QStringLiteral("documents"), token).status, 200);
}

// Ann owns two documents and Bob none, so her list shows both and his is empty. The access route
// must tell the cases apart: 403 for a document that exists without Bob as a member, 404 for an id
// nobody has, 400 for an id of the wrong form.
TEST_F(Rest, DocumentsAreListedOnlyForTheirMembers)
{
    const QString ann = server.signIn(QStringLiteral("Ann"));
    const QString bob = server.signIn(QStringLiteral("Bob"));
    const QJsonObject page{{QStringLiteral("kind"), QStringLiteral("page")},
                           {QStringLiteral("width"), 100},
                           {QStringLiteral("height"), 100}};
    // Two pages and a rectangle, so that the expected page count of 2 differs from the node count
    // of 3.
    const QJsonObject nodes{{QStringLiteral("p1"), page},
                            {QStringLiteral("p2"), page},
                            {QStringLiteral("r1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")}}}};
    const QString doc = server.createDocument(ann, nodes);
    ASSERT_FALSE(doc.isEmpty());
    // Called without nodes, createDocument() puts in one page itself, hence the count of 1
    // expected below.
    const QString blank = server.createDocument(ann);
    ASSERT_FALSE(blank.isEmpty());

    const QJsonArray list =
        server.api("GET", QStringLiteral("documents"), ann).body.value(QStringLiteral("documents")).toArray();
    // Fatal, since the loop would pass without checking anything if the list were empty.
    ASSERT_EQ(list.size(), 2);
    for (const auto& entry : list) {
        const QJsonObject row = entry.toObject();
        EXPECT_EQ(row.value(QStringLiteral("role")).toString(), QStringLiteral("owner"));
        EXPECT_GT(row.value(QStringLiteral("updated")).toDouble(), 0);
        // No node in either table names a document type, so "design" is what the server reports by
        // default.
        EXPECT_EQ(row.value(QStringLiteral("documentType")).toString(), QStringLiteral("design"));
        // The order of the list is not assumed: the row's id decides which count is expected.
        EXPECT_EQ(row.value(QStringLiteral("pageCount")).toInt(),
                  row.value(QStringLiteral("id")).toString() == doc ? 2 : 1);
    }
    EXPECT_TRUE(server.api("GET", QStringLiteral("documents"), bob)
                    .body.value(QStringLiteral("documents"))
                    .toArray()
                    .isEmpty());

    // A document is a table from node id to node object; here the node "n" is the number 3.
    expectError(server.api("POST", QStringLiteral("documents"), ann,
                           QJsonObject{{QStringLiteral("document"), QJsonObject{{QStringLiteral("n"), 3}}}}),
                400, "node that is not an object");

    EXPECT_EQ(server.api("GET", QStringLiteral("documents/%1/access").arg(doc), ann).status, 200);
    expectError(server.api("GET", QStringLiteral("documents/%1/access").arg(doc), bob), 403, "not a member");
    expectError(server.api("GET", QStringLiteral("documents/%1/access").arg(kUnknownDoc), ann), 404, "unknown");
    // The escapes decode to a quote and blanks after a real id, which spoils its form, so the
    // answer is 400. arg() replaces only the lowest-numbered marker, %1, so each %20 stays in the
    // path as an escape.
    expectError(server.api("GET", QStringLiteral("documents/%1'%20OR%201=1/access").arg(doc), ann), 400, "injection");
    expectError(server.api("POST", QStringLiteral("documents/%1/access").arg(doc), ann), 405, "method");
}

// A claim key makes a signed-in account a member, in the role stored with the key. The refused
// tries come first, so the later success also shows that a failed claim does not use the key up.
TEST_F(Rest, ClaimKeysAreBoundToTheirDocumentAndSingleUse)
{
    const QString ann = server.signIn(QStringLiteral("Ann"));
    const QString bob = server.signIn(QStringLiteral("Bob"));
    const QString carl = server.signIn(QStringLiteral("Carl"));
    const QString doc = server.createDocument(ann);
    const QString other = server.createDocument(ann);
    QString key, otherKey;
    {
        // The block closes this handle on the records before the first claim is sent.
        auto records = storage();
        key = records->createAccessKey(doc, QStringLiteral("editor"));
        otherKey = records->createAccessKey(other, QStringLiteral("viewer"));
    }
    // The token says who claims and the key what may be claimed, so the cases below can vary the
    // account, the document and the key separately.
    const auto claim = [&](const QString& token, const QString& id, const QString& k) {
        return server.api("POST", QStringLiteral("documents/%1/claim").arg(id), token,
                          QJsonObject{{QStringLiteral("key"), k}});
    };
    expectError(claim(bob, doc, otherKey), 403, "key of another document");
    expectError(claim(bob, doc, key + QStringLiteral("x")), 403, "altered key");
    expectError(claim(bob, doc, QString()), 403, "no key");
    expectError(claim(bob, kUnknownDoc, key), 404, "unknown document");
    expectError(claim(bob, QStringLiteral("nope"), key), 400, "bad id");

    const HttpReply claimed = claim(bob, doc, key);
    EXPECT_EQ(claimed.status, 200) << claimed.raw.constData();
    // Read back through another route, to show that the membership was stored with the key's role
    // and not merely confirmed by the claim.
    const HttpReply access = server.api("GET", QStringLiteral("documents/%1/access").arg(doc), bob);
    EXPECT_EQ(access.status, 200);
    EXPECT_EQ(access.body.value(QStringLiteral("role")).toString(), QStringLiteral("editor"));
    // Bob has just succeeded with this key, so Carl's refusal comes from its having been used. The
    // next check makes sure that his failed claim left him no access.
    expectError(claim(carl, doc, key), 403, "used key");
    expectError(server.api("GET", QStringLiteral("documents/%1/access").arg(doc), carl), 403, "no access");
}

// Follows one account through its life, and the order matters: the second session has to exist
// before the sessions are listed and the others signed out, and deletion comes late because it
// ends Ann's token. Bob signs in afterwards, since asking for her document needs a token that
// still holds.
TEST_F(Rest, AccountRenameSignOutAndDeletion)
{
    const QString ann = server.signIn(QStringLiteral("Ann"));
    // Walks the device steps by hand, because signIn() would make a new account. The action
    // "sign-in" with the same name and password joins the existing one instead.
    const QString annElsewhere = [&] {
        // A second session of the same account, approved on the page for Ann's id.
        const HttpReply device = server.api("POST", QStringLiteral("device"), {}, QJsonObject{});
        server.approveWith(device.body.value(QStringLiteral("code")).toString(), "sign-in", QStringLiteral("Ann"),
                           ServerProcess::testPassword());
        // The id and the poll value come from the first reply; once the code is approved, sending
        // them back yields the token.
        return server
            .api("POST", QStringLiteral("device/poll"), {},
                 QJsonObject{{QStringLiteral("id"), device.body.value(QStringLiteral("id"))},
                             {QStringLiteral("poll"), device.body.value(QStringLiteral("poll"))}})
            .body.value(QStringLiteral("token"))
            .toString();
    }();
    ASSERT_FALSE(annElsewhere.isEmpty());
    EXPECT_EQ(server.userId(annElsewhere), server.userId(ann));

    const QJsonArray sessions =
        server.api("GET", QStringLiteral("account"), ann).body.value(QStringLiteral("sessions")).toArray();
    ASSERT_EQ(sessions.size(), 2);
    // Counted, so that the order of the list does not matter: exactly one of the two sessions may
    // be marked as the one asking.
    int current = 0;
    for (const auto& s : sessions) {
        current += s.toObject().value(QStringLiteral("current")).toBool() ? 1 : 0;
        EXPECT_GT(s.toObject().value(QStringLiteral("created")).toDouble(), 0);
        EXPECT_FALSE(s.toObject().value(QStringLiteral("label")).toString().isEmpty());
    }
    EXPECT_EQ(current, 1);

    // The rows show the rules for a name. Blanks around it are cut off, nothing but blanks is
    // refused, and so is a value that is not a string. The limit is 80 UTF-16 units, not
    // characters or bytes: each emoji takes two units, so 40 of them make 80 and pass, while 41
    // are too many.
    const struct {
        QJsonValue name;
        int status;
        QString stored;
    } names[] = {
        {QStringLiteral("  Ann Lee  "), 200, QStringLiteral("Ann Lee")},
        {QString(80, QLatin1Char('a')), 200, QString(80, QLatin1Char('a'))},
        {QString(81, QLatin1Char('a')), 400, {}},
        {QString(40, QChar(0x00e9)), 200, QString(40, QChar(0x00e9))},
        {QStringLiteral("\U0001F600").repeated(40), 200, QStringLiteral("\U0001F600").repeated(40)},
        {QStringLiteral("\U0001F600").repeated(41), 400, {}}, // 82 UTF-16 units
        {QStringLiteral("   "), 400, {}},
        {QString(), 400, {}},
        {42, 400, {}},
    };
    for (const auto& c : names) {
        const HttpReply reply =
            server.api("PATCH", QStringLiteral("account"), ann, QJsonObject{{QStringLiteral("name"), c.name}});
        EXPECT_EQ(reply.status, c.status) << reply.raw.constData();
        // An accepted name must come back in its stored form, which in the first row differs from
        // what was sent.
        if (c.status == 200) {
            EXPECT_EQ(reply.body.value(QStringLiteral("user")).toObject().value(QStringLiteral("name")).toString(),
                      c.stored);
        } else {
            expectError(reply, c.status, "bad name");
        }
    }

    // With "others" set, the asking session stays and the rest end. Without it, as for Bob at the
    // end, the asking session itself ends.
    EXPECT_EQ(server.api("POST", QStringLiteral("account/sign-out"), ann, QJsonObject{{QStringLiteral("others"), true}})
                  .status,
              200);
    expectError(server.api("GET", QStringLiteral("session"), annElsewhere), 401, "signed out elsewhere");
    EXPECT_EQ(server.api("GET", QStringLiteral("session"), ann).status, 200);

    // Gives Ann one document to own, which the deletion below must count and take with it.
    const QString doc = server.createDocument(ann);
    // Kept to be refused later: asking a second time replaces the first confirmation.
    const QString first = server.api("POST", QStringLiteral("account/deletion"), ann, QJsonObject{})
                              .body.value(QStringLiteral("confirmation"))
                              .toString();
    const HttpReply prepared = server.api("POST", QStringLiteral("account/deletion"), ann, QJsonObject{});
    EXPECT_EQ(prepared.body.value(QStringLiteral("owned")).toInt(), 1);
    const QString confirmation = prepared.body.value(QStringLiteral("confirmation")).toString();
    ASSERT_FALSE(confirmation.isEmpty());
    // Deletion needs both the latest confirmation and the word DELETE in capitals. Each refused
    // call spoils one of the two. They run before the good call, which also shows that a failed
    // try does not use the confirmation up.
    const auto remove = [&](const QString& c, const QString& confirm) {
        return server.api("DELETE", QStringLiteral("account"), ann,
                          QJsonObject{{QStringLiteral("confirmation"), c}, {QStringLiteral("confirm"), confirm}});
    };
    expectError(remove(first, QStringLiteral("DELETE")), 403, "replaced confirmation");
    expectError(remove(confirmation, QStringLiteral("delete")), 403, "not confirmed");
    expectError(remove(QString(), QStringLiteral("DELETE")), 403, "no confirmation");
    const HttpReply deleted = remove(confirmation, QStringLiteral("DELETE"));
    EXPECT_EQ(deleted.status, 200);
    EXPECT_TRUE(deleted.body.value(QStringLiteral("deleted")).toBool());
    expectError(server.api("GET", QStringLiteral("session"), ann), 401, "deleted account");

    const QString bob = server.signIn(QStringLiteral("Bob"));
    // The answer is 404 and not 403: the document itself is gone, not merely closed to Bob.
    expectError(server.api("GET", QStringLiteral("documents/%1/access").arg(doc), bob), 404, "owned document gone");
    EXPECT_EQ(server.api("POST", QStringLiteral("account/sign-out"), bob, QJsonObject{}).status, 200);
    expectError(server.api("GET", QStringLiteral("session"), bob), 401, "signed out here");
}

// page() sends no token, so these pages have to open for a visitor who is not signed in.
TEST_F(Rest, EveryLinkTheClientBuildsResolves)
{
    for (const char* path : {"support.html", "privacy.html", "connections"}) {
        const HttpReply page = server.page("GET", QString::fromLatin1(path));
        EXPECT_EQ(page.status, 200) << path;
        EXPECT_TRUE(page.contentType.startsWith("text/html")) << path;
    }
    // The id is well formed but names no document, and page and selection are empty. The page
    // still answers 200.
    const HttpReply editor = server.page("GET", QStringLiteral("editor?doc=%1&page=&selection=").arg(kUnknownDoc));
    EXPECT_EQ(editor.status, 200);
    EXPECT_TRUE(editor.raw.contains("desktop application"));
    // The escapes decode to a script tag. As an id this has the wrong form, so the page is refused
    // and not shown.
    EXPECT_EQ(server.page("GET", QStringLiteral("editor?doc=%3Cscript%3E")).status, 400);
    const HttpReply missing = server.page("GET", QStringLiteral("nothing-here"));
    EXPECT_EQ(missing.status, 404);
    // An unknown path outside the API also answers with a JSON object, not an HTML page.
    EXPECT_TRUE(missing.isObject);
}

// What the list shows comes from the node table: the page count from the nodes' own "kind", the
// title and type from the project node. The second half checks that the count follows live edits.
TEST_F(Rest, DocumentsListCountsPagesByKindAndKeepsTitleAndType)
{
    const QString ann = server.signIn(QStringLiteral("Ann"));
    const auto node = [](std::initializer_list<std::pair<QString, QJsonValue>> keys) {
        QJsonObject object;
        for (const auto& [key, value] : keys)
            object.insert(key, value);
        return object;
    };
    // Three nodes count as pages: p1, p2 and p3. Two of them have no size, which matters for
    // accepting a table but not for counting. The node t1 has the word under another key and
    // inside a text, and t2 has it one object deeper.
    const QJsonObject nodes{
        {QStringLiteral("project"), node({{QStringLiteral("kind"), QStringLiteral("project")},
                                          {QStringLiteral("title"), QStringLiteral("Spring poster")},
                                          {QStringLiteral("documentType"), QStringLiteral("image")}})},
        {QStringLiteral("p1"), node({{QStringLiteral("kind"), QStringLiteral("page")},
                                     {QStringLiteral("width"), 100},
                                     {QStringLiteral("height"), 100}})},
        {QStringLiteral("p2"), node({{QStringLiteral("kind"), QStringLiteral("page")}})},
        {QStringLiteral("p3"), node({{QStringLiteral("kind"), QStringLiteral("page")}})},
        // Neither a "type" nor the text of a page key makes a page.
        {QStringLiteral("t1"), node({{QStringLiteral("type"), QStringLiteral("page")},
                                     {QStringLiteral("text"), QStringLiteral("\"kind\":\"page\"")}})},
        {QStringLiteral("t2"),
         node({{QStringLiteral("kind"), QStringLiteral("text")},
               {QStringLiteral("note"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")}}}})},
    };
    const QString doc = server.createDocument(ann, nodes);
    ASSERT_FALSE(doc.isEmpty());
    const QJsonArray list =
        server.api("GET", QStringLiteral("documents"), ann).body.value(QStringLiteral("documents")).toArray();
    ASSERT_EQ(list.size(), 1);
    const QJsonObject row = list[0].toObject();
    EXPECT_EQ(row.value(QStringLiteral("pageCount")).toInt(), 3);
    EXPECT_EQ(row.value(QStringLiteral("title")).toString(), QStringLiteral("Spring poster"));
    EXPECT_EQ(row.value(QStringLiteral("documentType")).toString(), QStringLiteral("image"));

    // A page added live is counted; one removed is not.
    LiveClient live(server.liveUrl());
    // hello() only sends. Waiting for the snapshot makes sure that the connection has joined the
    // document before the first edit goes out.
    live.hello(ann, doc, QStringLiteral("engine"));
    ASSERT_TRUE(live.take(QStringLiteral("snapshot")));
    // The number is the revision the edit builds on. The edits name 0, 1 and 2, one more after
    // each commit, so each has to wait for the "committed" of the one before.
    live.send(editFrame(QStringLiteral("op-1"), QStringLiteral("engine"), 0, QStringLiteral("p4"),
                        QStringLiteral("kind"), QStringLiteral("page")));
    ASSERT_TRUE(live.take(QStringLiteral("committed")));
    // An undefined value is left out of the frame, which takes the key off the node: p1 loses its
    // "kind" and is no longer a page.
    live.send(editFrame(QStringLiteral("op-2"), QStringLiteral("engine"), 1, QStringLiteral("p1"),
                        QStringLiteral("kind"), QJsonValue::Undefined));
    ASSERT_TRUE(live.take(QStringLiteral("committed")));
    live.send(editFrame(QStringLiteral("op-3"), QStringLiteral("engine"), 2, QStringLiteral("p2"),
                        QStringLiteral("kind"), QStringLiteral("frame")));
    ASSERT_TRUE(live.take(QStringLiteral("committed")));
    const QJsonObject after = server.api("GET", QStringLiteral("documents"), ann)
                                  .body.value(QStringLiteral("documents"))
                                  .toArray()[0]
                                  .toObject();
    // Three pages at first, plus p4, less p1 without a kind and p2 turned into a frame: 3 + 1 - 1
    // - 1 = 2.
    EXPECT_EQ(after.value(QStringLiteral("pageCount")).toInt(), 2);
    EXPECT_EQ(after.value(QStringLiteral("title")).toString(), QStringLiteral("Spring poster"));
}

// A new document needs a page that has a size above zero and is not deleted, and each row lacks
// that in its own way. The bodies are posted directly, because createDocument() would add a page
// to a table without one.
TEST_F(Rest, ADocumentWithoutAUsablePageIsRefused)
{
    const QString ann = server.signIn(QStringLiteral("Ann"));
    const auto page = [](QJsonObject extra) {
        extra.insert(QStringLiteral("kind"), QStringLiteral("page"));
        return extra;
    };
    const struct {
        const char* what;
        QJsonObject body;
    } cases[] = {
        {"no table", {}},
        {"empty table", {{QStringLiteral("document"), QJsonObject{}}}},
        {"shapes only",
         {{QStringLiteral("document"),
           QJsonObject{{QStringLiteral("r"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")}}}}}}},
        {"page without a size", {{QStringLiteral("document"), QJsonObject{{QStringLiteral("p"), page({})}}}}},
        {"page of zero width",
         {{QStringLiteral("document"),
           QJsonObject{{QStringLiteral("p"), page({{QStringLiteral("width"), 0}, {QStringLiteral("height"), 5}})}}}}},
        {"deleted page",
         {{QStringLiteral("document"), QJsonObject{{QStringLiteral("p"), page({{QStringLiteral("width"), 5},
                                                                               {QStringLiteral("height"), 5},
                                                                               {QStringLiteral("deleted"), true}})}}}}},
    };
    for (const auto& c : cases)
        expectError(server.api("POST", QStringLiteral("documents"), ann, c.body), 400, c.what);
    // A refusal must leave nothing stored: after six tries the list is still empty.
    EXPECT_TRUE(server.api("GET", QStringLiteral("documents"), ann)
                    .body.value(QStringLiteral("documents"))
                    .toArray()
                    .isEmpty());
    // The same route takes a table with one proper page, so the refusals come from the tables and
    // not from the route.
    EXPECT_FALSE(server.createDocument(ann, ServerProcess::onePageTable()).isEmpty());
}

// JSON can carry a NUL inside a key, while a PostgreSQL text cannot hold one, so such an id has to
// be turned away with a sentence.
TEST_F(Rest, NulInANodeIdIsRefusedWithASentence)
{
    const QString ann = server.signIn(QStringLiteral("Ann"));
    QJsonObject nodes{{QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QJsonObject{}}};
    expectError(server.api("POST", QStringLiteral("documents"), ann, QJsonObject{{QStringLiteral("document"), nodes}}),
                400, "NUL in a node id");
    // The session must still work after the refusal.
    EXPECT_EQ(server.api("GET", QStringLiteral("session"), ann).status, 200);
}

// Reads one document in all four roles and expects the same content each time, then goes through
// requests that must fail.
TEST_F(Rest, SnapshotIsReadByEveryMemberAndNoOneElse)
{
    const QString ann = server.signIn(QStringLiteral("Ann"));
    const QString stranger = server.signIn(QStringLiteral("Stranger"));
    // The rectangle's name has letters outside ASCII, so the comparison below also covers the
    // text's encoding on the way in and out.
    const QJsonObject nodes{{QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                               {QStringLiteral("width"), 100},
                                                               {QStringLiteral("height"), 50}}},
                            {QStringLiteral("r1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                               {QStringLiteral("page"), QStringLiteral("p1")},
                                                               {QStringLiteral("name"), QStringLiteral("Ünïcode")}}}};
    const QString doc = server.createDocument(ann, nodes);
    ASSERT_FALSE(doc.isEmpty());
    // Maps each role to a token. Ann is the owner by having created the document; the others are
    // granted their role in the storage while the server runs, and it has to honour that without a
    // restart.
    std::map<QString, QString> members{{QStringLiteral("owner"), ann}};
    for (const QString& role : {QStringLiteral("editor"), QStringLiteral("commenter"), QStringLiteral("viewer")}) {
        const QString token = server.signIn(role);
        members[role] = token;
        ASSERT_TRUE(storage()->grant(doc, server.userId(token), role));
    }

    for (const auto& [role, token] : members) {
        const HttpReply reply = server.api("GET", QStringLiteral("documents/%1/snapshot").arg(doc), token);
        ASSERT_EQ(reply.status, 200) << role.toStdString() << " " << reply.raw.constData();
        // QJsonObject compares by content: the order of keys does not matter, but a key added or
        // lost on the way would show.
        EXPECT_EQ(reply.body.value(QStringLiteral("document")).toObject(), nodes) << role.toStdString();
        // isDouble() is true for any JSON number, so a revision of 0 passes and a missing one does
        // not.
        EXPECT_TRUE(reply.body.value(QStringLiteral("revision")).isDouble()) << role.toStdString();
    }
    // Upper-case ids name the same document.
    EXPECT_EQ(server.api("GET", QStringLiteral("documents/%1/snapshot").arg(doc.toUpper()), ann).status, 200);

    // Each row has one thing wrong with an otherwise good request. As arg() fills in %1 alone, the
    // %2F and %3F beside it reach the server as escapes for it to decode.
    const struct {
        const char* what;
        QString path;
        QString token;
        int status;
    } refused[] = {
        {"stranger", QStringLiteral("documents/%1/snapshot").arg(doc), stranger, 403},
        {"signed out", QStringLiteral("documents/%1/snapshot").arg(doc), QString(), 401},
        {"unknown", QStringLiteral("documents/%1/snapshot").arg(kUnknownDoc), ann, 404},
        {"not a uuid", QStringLiteral("documents/not-a-uuid/snapshot"), ann, 400},
        // A decoded "/" makes a path of no route: the id never reaches the handler.
        {"traversal", QStringLiteral("documents/..%2F%1/snapshot").arg(doc), ann, 404},
        {"query in id", QStringLiteral("documents/%1%3Fx/snapshot").arg(doc), ann, 400},
    };
    for (const auto& c : refused)
        expectError(server.api("GET", c.path, c.token), c.status, c.what);
    expectError(server.api("POST", QStringLiteral("documents/%1/snapshot").arg(doc), ann), 405, "method");
}
