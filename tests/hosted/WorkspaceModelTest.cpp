/*
 * Exercises sign-in, refresh, document creation, shared links and sign-out of WorkspaceModel,
 * mostly against the hosted test server and otherwise against a LoopbackPeer with scripted
 * replies. The fixture installs an in-memory key store before a test and gives the model callbacks
 * that read and forget the token, send requests, count suspended sessions and record opened URLs,
 * so side effects can be asserted. The session token and the document keys share that store, told
 * apart by account names built on the server's base. Results are driven to completion with await,
 * while background polling advances only as spinUntil runs the event loop.
 */
#include "HostedEnvironment.h"
#include "LoopbackPeer.h"
#include "MemoryStore.h"

#include "core/BrevantError.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/WorkspaceModel.h"
#include "server/Storage.h"

#include <QJsonArray>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace brevant;
using hosted_test::await;

namespace {

// Runs the callback and returns the failure text of a std::exception it throws, or a null string
// when it returns normally. Other exception types pass through and fail the test.
QString failureOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const std::exception& e) {
        return describeFailure(e);
    }
    return {};
}

WorkspaceModel::Request requestTo(const QString& base)
{
    // Captures base by value because the returned function is called long after requestTo has
    // ended; a reference would dangle.
    return [base](QString path, QString method, QString token, std::optional<QJsonObject> body,
                  std::shared_ptr<Cancellation> cancellation) {
        return CollaborationAPI::request(base, std::move(path), std::move(method), std::move(token), std::move(body),
                                         std::move(cancellation));
    };
}

// A model on the test's workspace server, as the process's own is made, with its
// token in an in-memory store.
class Workspace : public ::testing::Test {
protected:
    // CollaborationKeys is reached through static functions, so the store must be swapped before a
    // test sets a token or makes a model.
    void SetUp() override { CollaborationKeys::useStore(store); }
    // Leaves a fresh, empty store behind, so tokens and keys written by one test are not found by
    // the next.
    void TearDown() override { CollaborationKeys::useStore(std::make_shared<MemoryStore>()); }

    // The token is read through a callback at the time it is needed, so a test may store or
    // replace it after the model exists. The callbacks capture the fixture, so the model must not
    // outlive it.
    std::unique_ptr<WorkspaceModel> makeModel()
    {
        auto model = std::make_unique<WorkspaceModel>([this] { return CollaborationKeys::get(sessionAccount()); },
                                                      [this] { CollaborationKeys::remove(sessionAccount()); },
                                                      requestTo(hosted_test::server().base()),
                                                      hosted_test::server().base());
        model->setSuspendSessions([this] { ++suspended; });
        model->setOpenBrowser([this](const QUrl& url) { opened.append(url); });
        return model;
    }
    // Account name of the session token. Base and suffix are joined directly, so a base ending in
    // "/brevant/" gives a name ending in "/brevant/session"; document keys use the same scheme
    // with the document's id as suffix.
    QString sessionAccount() const { return hosted_test::server().base() + QStringLiteral("session"); }
    // Opens a session on the server and stores its token where the model's token callback looks. A
    // test that only calls signIn on the server gets a token the model does not know.
    QString signedInToken(const QString& name)
    {
        const QString token = hosted_test::server().signIn(name);
        CollaborationKeys::set(token, sessionAccount());
        return token;
    }
    // Approves a pending device code as the named account, as the user does in the browser.
    bool approve(const QString& code, const QString& name) { return hosted_test::server().approve(code, name) == 200; }
    // Creates an editor key by opening the server's data directory directly instead of going
    // through its API. If the storage does not open, the expectation records the error and an
    // empty key is returned, so nothing null is dereferenced.
    QString accessKeyFor(const QString& documentID)
    {
        QString error;
        auto storage = brevant::server::Storage::open(hosted_test::server().dataDir(), {}, &error);
        EXPECT_TRUE(storage) << error.toStdString();
        return storage ? storage->createAccessKey(documentID, QStringLiteral("editor")) : QString();
    }

    // Shared with CollaborationKeys, so tests can look at the raw entries in items as well as read
    // through the static functions.
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    // Number of times the model asked for open sessions to be suspended.
    int suspended = 0;
    // URLs the model passed to the browser callback, in order; nothing is really opened.
    QList<QUrl> opened;
};

} // namespace

TEST_F(Workspace, RefreshWithoutATokenSignsOutWithoutAsking)
{
    auto model = makeModel();
    // The identity counts as being checked from construction on, so the first refresh has to end
    // that state even when there is no token.
    EXPECT_TRUE(model->checkingIdentity());
    await(model->refresh());
    EXPECT_TRUE(model->userID().isEmpty());
    EXPECT_FALSE(model->checkingIdentity());
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(model->message(), QStringLiteral("Sign in to access your documents."));
}

TEST_F(Workspace, RefreshCreateAndSignOutAgainstTheServer)
{
    const QString token = signedInToken(QStringLiteral("Ada"));
    auto model = makeModel();
    await(model->refresh());
    EXPECT_EQ(model->userID(), hosted_test::server().userId(token));
    EXPECT_EQ(model->userName(), QStringLiteral("Ada"));
    EXPECT_FALSE(model->workspaceLabel().isEmpty());
    EXPECT_TRUE(model->documents().isEmpty());
    EXPECT_EQ(model->message(), QStringLiteral("Create your first document, or open a shared link."));
    EXPECT_EQ(suspended, 1); // a new user: nothing of the previous one stays open

    // A table without a usable page is never sent.
    for (const std::optional<QJsonObject>& pageless :
         {std::optional<QJsonObject>(), std::optional<QJsonObject>(QJsonObject{}),
          std::optional<QJsonObject>(
              QJsonObject{{QStringLiteral("p"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                            {QStringLiteral("width"), 0},
                                                            {QStringLiteral("height"), 10}}}})}) {
        // The tables tried are an absent one, an empty one, and one whose page has width 0. Each
        // gives an empty result instead of an exception, and the reason is found only in
        // message().
        EXPECT_FALSE(await(model->create(QStringLiteral("blank"), pageless)));
        EXPECT_EQ(model->message(), QStringLiteral("Could not create the document. Please try again."));
    }
    // Asks the server directly, because the model's own list would not reveal a document that was
    // created in spite of the reported failure.
    EXPECT_TRUE(hosted_test::server()
                    .api("GET", QStringLiteral("documents"), token)
                    .body.value(u"documents")
                    .toArray()
                    .isEmpty());

    const auto launch = await(model->create(
        QStringLiteral("blank"),
        QJsonObject{{QStringLiteral("page-1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                           {QStringLiteral("width"), 420},
                                                           {QStringLiteral("height"), 594}}}}));
    ASSERT_TRUE(launch);
    // The page id comes from the key of the page entry in the table passed to create.
    EXPECT_EQ(launch->pageID, QStringLiteral("page-1"));
    EXPECT_EQ(launch->server, hosted_test::server().base());
    EXPECT_EQ(launch->instance, launch->documentID);
    ASSERT_EQ(model->documents().size(), 1);
    EXPECT_EQ(model->documents()[0].id, launch->documentID);
    EXPECT_EQ(model->documents()[0].role, QStringLiteral("owner"));
    EXPECT_EQ(model->message(), QStringLiteral("All documents save automatically."));
    EXPECT_FALSE(model->busy());
    // Needs no assertion: a refusal is thrown out of await and would fail the test.
    await(model->authorize(*launch));

    await(model->endAccountSession(std::nullopt));
    EXPECT_TRUE(model->userID().isEmpty());
    EXPECT_EQ(model->message(), QStringLiteral("Signed out of Vesk."));
    EXPECT_FALSE(store->items.contains(sessionAccount()));
    // The old token is refused with 401, so signing out ended the session on the server as well as
    // removing the token from the store.
    EXPECT_EQ(hosted_test::server().api("GET", QStringLiteral("session"), token).status, 401);
    // The token is gone by now, so a second sign-out has nothing to end and fails with a message
    // instead of passing silently.
    EXPECT_EQ(failureOf([&] { await(model->endAccountSession(std::nullopt)); }), QStringLiteral("Sign in to Vesk."));
}

TEST_F(Workspace, ALinksKeyIsClaimedOnceThenOnlyAccessIsAsked)
{
    // Ann's token is kept out of the store: she owns the document, while the model must act as
    // Bob, whose token is stored below.
    const QString ann = hosted_test::server().signIn(QStringLiteral("Ann"));
    const QString document = hosted_test::server().createDocument(ann);
    const QString key = accessKeyFor(document);
    signedInToken(QStringLiteral("Bob"));
    auto model = makeModel();
    await(model->refresh());

    // The key travels in the fragment and is percent-encoded, so characters with a meaning in URLs
    // survive the parsing in openLink.
    const QString link =
        hosted_test::server().base()
        + QStringLiteral("editor?doc=%1#key=%2").arg(document, QString::fromLatin1(QUrl::toPercentEncoding(key)));
    const SharedLaunch launch = await(model->openLink(link));
    EXPECT_EQ(launch.server, hosted_test::server().base());
    EXPECT_EQ(launch.documentID, document);
    // value() gives an empty array for a missing entry too, so this holds whether the spent key
    // was removed or blanked.
    EXPECT_EQ(store->items.value(hosted_test::server().base() + document), QByteArray());
    // The key is spent; opening again asks only for access, which the claim granted.
    await(model->authorize(launch));
    // The list is fetched again to show that the claim was recorded on the server: Bob now sees
    // Ann's document with the role the key was made for.
    await(model->refresh());
    ASSERT_EQ(model->documents().size(), 1);
    EXPECT_EQ(model->documents()[0].role, QStringLiteral("editor"));

    // Same document, different server. The model is signed in to one server only, so a launch
    // naming another is refused.
    SharedLaunch elsewhere = launch;
    elsewhere.server = QStringLiteral("https://elsewhere.example/brevant/");
    EXPECT_EQ(failureOf([&] { await(model->authorize(elsewhere)); }),
              QStringLiteral("Sign in to this Vesk workspace before opening a document."));
    // A refused claim keeps the key for a later try.
    const QString other = hosted_test::server().createDocument(ann);
    // Plants a made-up key under the account name for this document. Bob has no access to it
    // otherwise, so authorize has to fail.
    CollaborationKeys::set(QStringLiteral("not.the-key"), hosted_test::server().base() + other);
    EXPECT_FALSE(failureOf([&] {
                     await(model->authorize(SharedLaunch{hosted_test::server().base(), other, other, {}, {}}));
                 }).isEmpty());
    EXPECT_EQ(store->items.value(hosted_test::server().base() + other), QByteArray("not.the-key"));
}

TEST_F(Workspace, PastedAppLinksAreNotTakenForInsecureLinks)
{
    signedInToken(QStringLiteral("Cleo"));
    auto model = makeModel();
    await(model->refresh());
    // The leading space must not hide the app scheme: the expected message is the one for app
    // links, not the one for insecure links checked next.
    EXPECT_EQ(failureOf([&] {
                  await(model->openLink(QStringLiteral(" brevant://open?doc=1b4e28ba-2fa1-11d2-883f-0016d3cca427")));
              }),
              QStringLiteral("This is not a valid Vesk app link."));
    EXPECT_EQ(failureOf([&] { await(model->openLink(QStringLiteral("http://example.test/?doc=x"))); }),
              QStringLiteral("Paste a secure Vesk sharing link."));
}

TEST(WorkspaceIds, DocumentIdsStayOnePathSegment)
{
    LoopbackPeer peer;
    // This one reply answers both the refresh and the access request below, so the test needs no
    // second script.
    peer.reply(200, R"({"user":{"id":"u1","name":"Una"},"documents":[]})");
    auto keys = std::make_shared<MemoryStore>();
    CollaborationKeys::useStore(keys);
    WorkspaceModel model([] { return QStringLiteral("tok"); }, [] {}, requestTo(peer.base()), peer.base());
    await(model.refresh());
    ASSERT_EQ(model.userID(), QStringLiteral("u1"));
    // The id holds a slash, a question mark and a hash. Encoded, "../x?y#z" becomes
    // "..%2Fx%3Fy%23z"; unencoded, the slash would add a path segment, "?" would start a query and
    // "#" would cut off the rest.
    await(model.authorize(SharedLaunch{peer.base(), QStringLiteral("../x?y#z"), QStringLiteral("i"), {}, {}}));
    EXPECT_EQ(peer.requests().last().target, "/brevant/api/documents/..%2Fx%3Fy%23z/access");
    // This test does not use the fixture, so it has to replace its own store before leaving.
    CollaborationKeys::useStore(std::make_shared<MemoryStore>());
}

TEST_F(Workspace, Unauthorized401SignsOutOnlyForTheStoredToken)
{
    WorkspaceModel& shared = WorkspaceModel::shared();
    // The 401 handling below is observed on the process-wide model, which is only meaningful if
    // that model belongs to the server being asked.
    ASSERT_EQ(shared.server(), hosted_test::server().base());
    CollaborationKeys::set(QStringLiteral("stored-but-stale"), sessionAccount());
    // The shared model outlives single tests, so its counter is compared with a starting value
    // instead of a fixed number.
    const int before = shared.authenticationGeneration();

    // A token that is no longer the stored one signs nobody out.
    EXPECT_EQ(failureOf([] {
                  await(CollaborationAPI::request(hosted_test::server().base(), QStringLiteral("session"),
                                                  QStringLiteral("GET"), QStringLiteral("replaced"), std::nullopt));
              }).isEmpty(),
              false);
    EXPECT_EQ(shared.authenticationGeneration(), before);

    // The request goes straight through CollaborationAPI and no method of the model is called, so
    // the change below shows that the request layer itself reports the 401 to the shared model.
    EXPECT_FALSE(failureOf([] {
                     await(CollaborationAPI::request(hosted_test::server().base(), QStringLiteral("session"),
                                                     QStringLiteral("GET"), QStringLiteral("stored-but-stale"),
                                                     std::nullopt));
                 }).isEmpty());
    // Exactly one step: a single refused request must not sign out twice.
    EXPECT_EQ(shared.authenticationGeneration(), before + 1);
    EXPECT_EQ(shared.message(), QStringLiteral("Sign in to access your documents."));
    // The token itself stays; only sign-out and deletion forget it.
    EXPECT_EQ(CollaborationKeys::get(sessionAccount()), QStringLiteral("stored-but-stale"));
}

TEST_F(Workspace, DeviceSignInFromCodeToToken)
{
    // A stored token must not ride along on the sign-in requests.
    CollaborationKeys::set(QStringLiteral("old-token"), sessionAccount());
    auto model = makeModel();
    // signIn finishes once the code has arrived, not once it is approved. Polling goes on in the
    // background, which is why the model is no longer busy but still pairing.
    await(model->signIn());
    ASSERT_FALSE(model->pairingCode().isEmpty()) << model->message().toStdString();
    ASSERT_TRUE(model->pairingURL());
    EXPECT_EQ(opened, QList<QUrl>{*model->pairingURL()});
    EXPECT_FALSE(model->busy());
    EXPECT_TRUE(model->pairing());

    ASSERT_TRUE(approve(model->pairingCode(), QStringLiteral("Dora")));
    // The approval reaches the model with a later poll, so the event loop has to run until then;
    // 15 s leaves room for several polls at 2 s.
    ASSERT_TRUE(hosted_test::spinUntil([&] { return !model->userID().isEmpty(); }, 15000))
        << model->message().toStdString();
    EXPECT_EQ(model->userName(), QStringLiteral("Dora"));
    EXPECT_TRUE(model->pairingCode().isEmpty());
    EXPECT_FALSE(model->pairingURL());
    // The new token replaces the old one under the same account, and the server maps it to the
    // user the model reports.
    const QString token = CollaborationKeys::get(sessionAccount());
    EXPECT_NE(token, QStringLiteral("old-token"));
    EXPECT_EQ(hosted_test::server().userId(token), model->userID());
}

TEST_F(Workspace, ASecondSignInEndsTheFirstPollingSilently)
{
    // The server's own pace: it refuses polls that come faster than the client's 2 s.
    auto model = makeModel();
    await(model->signIn());
    const QString first = model->pairingCode();
    ASSERT_FALSE(first.isEmpty());
    await(model->signIn());
    const QString second = model->pairingCode();
    ASSERT_FALSE(second.isEmpty());
    // With equal codes the checks below could not tell which of the two pairings was being polled.
    ASSERT_NE(first, second);

    // The first code, approved, is never polled again.
    ASSERT_TRUE(approve(first, QStringLiteral("First")));
    // The condition is never true, so this simply runs the event loop for 2.5 s, longer than the 2
    // s poll interval. A surviving poll of the first code would sign in "First" within that time.
    hosted_test::spinUntil([] { return false; }, 2500);
    EXPECT_TRUE(model->userID().isEmpty()) << model->message().toStdString();
    EXPECT_EQ(model->pairingCode(), second);

    ASSERT_TRUE(approve(second, QStringLiteral("Second")));
    ASSERT_TRUE(hosted_test::spinUntil([&] { return !model->userID().isEmpty(); }, 10000));
    EXPECT_EQ(model->userName(), QStringLiteral("Second"));
}

TEST_F(Workspace, ANewStartCancelsAPollInFlightSilently)
{
    LoopbackPeer peer;
    peer.reply(200, R"({"code":"ABCD","url":"http://example.test/device","id":"d","poll":"p"})");
    WorkspaceModel model([] { return QStringLiteral("tok"); }, [] {}, requestTo(peer.base()), peer.base());
    model.setOpenBrowser([this](const QUrl& url) { opened.append(url); });
    // Replaces the 2 s pace so that the first poll starts almost at once.
    model.setPollInterval(std::chrono::milliseconds(10));
    await(model.signIn());
    EXPECT_EQ(model.pairingCode(), QStringLiteral("ABCD"));
    EXPECT_TRUE(opened.isEmpty()); // plain http on another host never opens
    // Kept to compare at the end: the aborted poll must leave no error text behind.
    const QString message = model.message();

    // The first poll hangs on the peer; the next start aborts it.
    peer.silent(true);
    // The first request is the start and the second is the poll, so two requests mean a poll is
    // now waiting for an answer.
    ASSERT_TRUE(hosted_test::spinUntil([&] { return peer.requests().size() >= 2; }, 5000));
    // Replies have to be back on before the next start, or that request would hang as well.
    peer.silent(false);
    peer.reply(200, R"({"code":"EFGH","url":"https://example.test/device","id":"d2","poll":"p2"})");
    await(model.signIn());
    EXPECT_EQ(model.pairingCode(), QStringLiteral("EFGH"));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.test/device"))});
    // At a 10 ms interval, 100 ms leaves time for the aborted poll to report something and for new
    // polls to run.
    hosted_test::spinUntil([] { return false; }, 100);
    EXPECT_EQ(model.message(), message);
    EXPECT_EQ(model.pairingCode(), QStringLiteral("EFGH"));
}

TEST_F(Workspace, ExpiresAfterTheLastPoll)
{
    LoopbackPeer peer;
    // Without a url there is a code but no page to open. The same reply also answers the polls and
    // carries no sign-in result, so the pairing stays pending until it expires.
    peer.reply(200, R"({"code":"WXYZ","id":"d","poll":"p"})");
    WorkspaceModel model([] { return QString(); }, [] {}, requestTo(peer.base()), peer.base());
    model.setPollInterval(std::chrono::milliseconds(1));
    await(model.signIn());
    EXPECT_FALSE(model.pairingURL());
    ASSERT_TRUE(hosted_test::spinUntil([&] { return model.pairingCode().isEmpty(); }, 20000));
    EXPECT_EQ(model.message(), QStringLiteral("Sign-in expired. Try again."));
    // One start and 150 polls, 151 requests in all. At the normal 2 s interval that many polls
    // take 300 s, or five minutes; the 1 ms interval shortens the wait, not the count.
    EXPECT_EQ(peer.requests().size(), 1 + 150);
    // With an empty token the header has to be absent, not sent without a value.
    for (const auto& request : peer.requests())
        EXPECT_FALSE(request.hasHeader("authorization"));
}

TEST_F(Workspace, ARefreshWhileBusyChangesNothing)
{
    signedInToken(QStringLiteral("Faye"));
    auto model = makeModel();
    // Deliberately not awaited: busy() must already be true when refresh returns, since that is
    // what turns the second call away.
    auto first = model->refresh();
    ASSERT_TRUE(model->busy());
    int changes = 0;
    // Connected after the first refresh has started, so only signals caused by the second call are
    // counted before the check.
    QObject::connect(model.get(), &WorkspaceModel::changed, [&] { ++changes; });
    auto second = model->refresh();
    // The rejected call is complete on return, so its caller never waits for the refresh already
    // running.
    EXPECT_TRUE(second.isReady());
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(model->checkingIdentity());
    // The first refresh must still finish normally and end the identity check.
    await(std::move(first));
    EXPECT_FALSE(model->userID().isEmpty());
    EXPECT_FALSE(model->checkingIdentity());
}
