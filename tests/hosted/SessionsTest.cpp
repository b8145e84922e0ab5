/*
 * Checks a cache that keeps one live model per shared document, and the step that moves a freshly
 * opened model to the page and selection its link named. The fixture's connector hands the cache
 * fake connections and records them in opening order, so a test decides when a session is idle and
 * reads how often it was started or stopped. Most cache tests open seven documents, one more than
 * the cache trims down to, and then look at which one went. The handoff tests need no cache: they
 * put a launch on a bare model, apply it and read the page and selection.
 */
#include "HostedEnvironment.h"
#include "SessionFakes.h"

#include "canvas/CanvasView.h"
#include "hosted/CollaborationAPI.h"
#include "hosted/HostedSessions.h"
#include "hosted/PendingHandoff.h"

#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>

using namespace brevant;
using hosted_test::FakePainting;
using hosted_test::FakeSession;

namespace {

// Pads n to twelve decimal digits so that the text keeps the shape of a UUID: 7 ends in
// 000000000007. Equal numbers give equal ids, which lets a test look a document up again by its
// number.
QString documentID(int n) { return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')); }

// Its finish() leaves a mark in the caller's log, so a test can see that typing was completed and
// at what point. It holds a reference, so the log must outlive it.
class TextBeingTyped : public TextInput {
public:
    explicit TextBeingTyped(QStringList& log) : m_log(log) { }
    void finish() override { m_log.append(QStringLiteral("text")); }
    void stepHistory(bool) override { }

private:
    QStringList& m_log;
};

// A cache whose connections are fakes that start out busy, so that nothing is
// evicted until a test lets it.
class Sessions : public ::testing::Test {
protected:
    Sessions()
    {
        // The connector runs when the cache opens a document it does not hold. The queue is
        // answered as clean at once, which leaves isIdle as the one thing that keeps these
        // sessions from being evicted.
        sessions.setConnector([this](EditorModel& model, const SharedLaunch& launch,
                                     const std::optional<QJsonObject>& seed, const QString& accountID) {
            auto connection = std::make_shared<FakeSession>(launch);
            connection->seed = seed;
            connection->isIdle = false;
            accounts.append(accountID);
            hosted_test::answerCleanQueue(model);
            connections.append(connection);
            return connection;
        });
    }
    // Launches made by separate calls still find the same session, because the cache goes by
    // server and document and not by instance.
    SharedLaunch launch(int n, const QString& instance = {}) const
    {
        return SharedLaunch::make(hosted_test::otherBase1(), documentID(n), instance);
    }
    // The model must still have a live connection, and that must be a FakeSession: live() is
    // dereferenced and cast without a check.
    FakeSession& connectionOf(EditorModel* model) { return static_cast<FakeSession&>(*model->live()); }
    // Changes the fake and nothing else. The cache is not told, so a trim needs another cause,
    // such as a visibility change.
    void settle(EditorModel* model) { connectionOf(model).isIdle = true; }

    QString account = QStringLiteral("user-1");
    // The lambda reads account when the cache asks for it. The member is declared before the cache
    // so that it exists first.
    HostedSessions sessions{[this] { return account; }};
    // Sharing ownership keeps a fake readable after its model was evicted, so stops can still be
    // checked. The index is the order of opening, not the document number: a document opened again
    // gets a further entry.
    QList<std::shared_ptr<FakeSession>> connections;
    QStringList accounts;
};

} // namespace

// The seed and the account go to the connector, while the page is kept on the model as a pending
// handoff. A second launch of the document must return the same model and leave the connector
// alone.
TEST_F(Sessions, OpeningConnectsOnceAndLaunchesOfOneDocumentShareIt)
{
    SharedLaunch first = launch(1, QStringLiteral("A"));
    first.pageID = QStringLiteral("p1");
    EXPECT_EQ(sessions.cached(first), nullptr);
    EditorModel* model = sessions.model(first, QJsonObject{{QStringLiteral("seeded"), true}});
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(connections.size(), 1);
    EXPECT_EQ(model->live(), connections[0]);
    EXPECT_EQ(connections[0]->starts, 1);
    // Opening alone tells the connection one thing about visibility, that it is not shown.
    EXPECT_EQ(connections[0]->shown, QList<bool>{false});
    EXPECT_EQ(connections[0]->seed, (QJsonObject{{QStringLiteral("seeded"), true}}));
    EXPECT_EQ(accounts, QStringList{account});
    // Nothing has applied the handoff yet, so the page from the launch must still be waiting.
    ASSERT_TRUE(pendingHandoff(*model));
    EXPECT_EQ(pendingHandoff(*model)->pageID, QStringLiteral("p1"));

    // Another instance, page and seed: the same session, nothing new connects.
    SharedLaunch other = launch(1, QStringLiteral("B"));
    other.selectionID = QStringLiteral("n");
    EXPECT_EQ(sessions.model(other, QJsonObject{{QStringLiteral("other"), 1}}), model);
    EXPECT_EQ(sessions.cached(other), model);
    EXPECT_EQ(connections.size(), 1);
    EXPECT_EQ(sessions.count(), 1);
    // Another server with the same document id is another document.
    EXPECT_EQ(sessions.cached(SharedLaunch::make(hosted_test::otherBase2(), documentID(1))), nullptr);
}

// Seven sessions are one above the limit of six, so a trim removes one at most and the survivors
// tell which rule chose it.
TEST_F(Sessions, TrimEvictsOnlyHiddenSyncedSessionsOldestFirst)
{
    QList<EditorModel*> models;
    for (int n = 0; n < 7; ++n)
        models.append(sessions.model(launch(n)));
    // Nothing qualifies: the cache holds more than its limit.
    EXPECT_EQ(sessions.count(), 7);

    // Only the newest qualifies: it goes, alone.
    settle(models[6]);
    // Hiding a document sets off a trim. Document 6 is the newest, yet it goes because the six
    // older ones are busy: being idle counts before age.
    sessions.visibility(launch(6), false);
    EXPECT_EQ(sessions.count(), 6);
    EXPECT_EQ(sessions.cached(launch(6)), nullptr);
    EXPECT_EQ(connections[6]->stops, 1);

    // All qualify: a lookup through cached() does not save the oldest, one through
    // model() does, and a shown session is never evicted.
    models[6] = sessions.model(launch(6));
    // Document 6 was opened again on an eighth connection, so models[6] had to be replaced before
    // this loop. The old pointer belongs to the evicted model.
    for (EditorModel* model : models)
        settle(model);
    EXPECT_EQ(sessions.cached(launch(0)), models[0]);
    // Opening counts as use. From here the order of age starts 0, 2, 3 and ends with 1, so 0 is
    // the one to go, although cached() found it just before.
    sessions.model(launch(1));
    sessions.visibility(launch(2), true);
    sessions.visibility(launch(3), false);
    // Seven became six: the trim stops at the limit even though further idle sessions are left.
    EXPECT_EQ(sessions.count(), 6);
    EXPECT_EQ(sessions.cached(launch(0)), nullptr);
    EXPECT_NE(sessions.cached(launch(1)), nullptr);
    EXPECT_EQ(connections[0]->stops, 1);
    EXPECT_EQ(connections[1]->stops, 0);
}

// Hiding comes too early here, while the sessions are busy, so the cache has to look again later
// without being called.
TEST_F(Sessions, AHiddenSessionThatFinishesSyncingLaterStillGoes)
{
    QList<EditorModel*> models;
    for (int n = 0; n < 8; ++n) {
        models.append(sessions.model(launch(n)));
        sessions.visibility(launch(n), false);
    }
    EXPECT_EQ(sessions.count(), 8) << "all still busy when they were hidden";
    // They finish with no further use of the cache: it trims by itself, oldest first.
    settle(models[7]);
    settle(models[1]);
    settle(models[0]);
    // The three are settled with no wait between them, so age decides and not the order of
    // settling. Eight must shrink to six: 0 and 1 go, and 7, though settled first, stays.
    ASSERT_TRUE(hosted_test::spinUntil([&] { return sessions.count() == HostedSessions::trimLimit; }, 5000));
    EXPECT_EQ(sessions.cached(launch(0)), nullptr);
    EXPECT_EQ(sessions.cached(launch(1)), nullptr);
    EXPECT_EQ(sessions.cached(launch(7)), models[7]);
    EXPECT_EQ(connections[0]->stops, 1);
    EXPECT_EQ(connections[7]->stops, 0);
}

// Document 0 is the oldest and would be the first to go. Each case gives it one reason to stay,
// and the trim must pass over it and take a newer session instead.
TEST_F(Sessions, SessionsWithWorkNotYetSyncedStay)
{
    struct Case {
        const char* name;
        std::function<void(EditorModel&)> hold;
    };
    // The queue cases differ in what the reply proves. Missing counts or a reply of the wrong type
    // must hold the session just as a conflict does, because they do not show that the queue is
    // empty.
    const QList<Case> cases{
        {"offline or sending", [this](EditorModel& m) { connectionOf(&m).isIdle = false; }},
        {"a conflict in the queue",
         [](EditorModel& m) {
             // Nothing is pending in this reply, so the conflict count alone has to hold the
             // session.
             hosted_test::answerQueue(m, QStringLiteral(R"({"pendingCount":0,"conflictCount":1})"));
         }},
        {"a queue reply without its counts",
         [](EditorModel& m) { hosted_test::answerQueue(m, QStringLiteral(R"({"pendingCount":0})")); }},
        {"a queue reply that is no object", [](EditorModel& m) { hosted_test::answerQueue(m, QStringLiteral("[]")); }},
        {"no live connection", [](EditorModel& m) { m.setLive({}); }},
        {"an AI job", [](EditorModel& m) { m.setAiJob(EditorModel::PromptJob{}); }},
        {"an image upload",
         [](EditorModel& m) {
             struct Upload : CancellableTask {
                 void cancel() override { }
             };
             // The presence of an upload is what holds the session; its cancel() does nothing.
             m.setImageUpload(std::make_shared<Upload>());
         }},
        {"a raster session on a layout document",
         [](EditorModel& m) { m.setPixelEditor(std::make_shared<FakePainting>()); }},
    };
    for (const Case& c : cases) {
        // A fresh cache per case keeps a held session from counting towards the next one.
        HostedSessions cache([] { return QString(); });
        cache.setConnector(
            [](EditorModel& model, const SharedLaunch& l, const std::optional<QJsonObject>&, const QString&) {
                hosted_test::answerCleanQueue(model);
                return std::make_shared<FakeSession>(l);
            });
        EditorModel* held = cache.model(launch(0));
        // The hold must be in place before the other documents open. Opening a seventh can trim
        // too, and document 0 would be gone by then.
        c.hold(*held);
        for (int n = 1; n <= 6; ++n)
            cache.model(launch(n));
        // Six newer sessions that all qualify: the trim would take the oldest first.
        cache.visibility(launch(6), false);
        EXPECT_EQ(cache.cached(launch(0)), held) << c.name;
        // Six and not seven: the trim did run and took one of the newer sessions, so document 0
        // did not survive for lack of a trim.
        EXPECT_EQ(cache.count(), 6) << c.name;
    }
}

// On an image document the painting session by itself is no reason to stay; unsaved painting is.
// The loop runs once with saved and once with unsaved painting, and the session must remain in the
// second pass alone.
TEST_F(Sessions, AnImageDocumentWithSavedPaintingMayGo)
{
    for (const bool dirty : {false, true}) {
        HostedSessions cache([] { return QString(); });
        cache.setConnector(
            [](EditorModel& model, const SharedLaunch& l, const std::optional<QJsonObject>&, const QString&) {
                hosted_test::answerCleanQueue(model);
                return std::make_shared<FakeSession>(l);
            });
        EditorModel* image = cache.model(launch(0));
        auto painting = std::make_shared<FakePainting>();
        painting->dirty = dirty;
        image->setPixelEditor(painting);
        // The document as the engine would hand over an image document.
        QJsonObject state{{QStringLiteral("document"), image->document()}};
        // QJsonObject values are copies, so the changed project has to be put back into the
        // document and the document back into the state. Without both inserts absorb() would see
        // the old kind.
        QJsonObject document = state.value(QStringLiteral("document")).toObject();
        QJsonObject project = document.value(QStringLiteral("project")).toObject();
        project.insert(QStringLiteral("kind"), QStringLiteral("project"));
        project.insert(QStringLiteral("documentType"), QStringLiteral("image"));
        document.insert(QStringLiteral("project"), project);
        state.insert(QStringLiteral("document"), document);
        image->absorb(state, false);
        ASSERT_TRUE(image->isImageDocument());
        // No visibility call follows: opening the seventh document is enough to trim the cache.
        for (int n = 1; n <= 6; ++n)
            cache.model(launch(n));
        EXPECT_EQ(cache.cached(launch(0)) != nullptr, dirty) << dirty;
        // The cache does not save in order to evict. Unsaved painting keeps the session instead,
        // and no flush is asked for in either pass.
        EXPECT_EQ(painting->flushes, 0);
    }
}

// The trim must not depend on finding the document that was hidden. Number 99 was never opened,
// yet hiding it brings seven idle sessions down to six.
TEST_F(Sessions, HidingADocumentThatIsNotCachedStillTrims)
{
    QList<EditorModel*> models;
    for (int n = 0; n < 7; ++n)
        models.append(sessions.model(launch(n)));
    for (EditorModel* model : models)
        settle(model);
    // Still seven, because the sessions were busy while they were opened and settling them does
    // not reach the cache.
    EXPECT_EQ(sessions.count(), 7);
    sessions.visibility(launch(99), false);
    EXPECT_EQ(sessions.count(), 6);
    EXPECT_EQ(sessions.cached(launch(0)), nullptr);
}

// The cache hands out the same view again until that view has been given another parent. Then it
// makes a second one, as a widget can sit in one place only.
TEST_F(Sessions, OneCanvasPerModelUnlessItIsInAWindow)
{
    EditorModel* model = sessions.model(launch(0));
    CanvasView* first = sessions.canvas(model);
    EXPECT_EQ(first->model(), model);
    EXPECT_EQ(sessions.canvas(model), first);

    QWidget window;
    first->setParent(&window);
    CanvasView* second = sessions.canvas(model);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->model(), model);

    // Eviction takes the canvas with it: a new model of the document gets a new view.
    for (int n = 1; n < 7; ++n)
        sessions.model(launch(n));
    // Document 0 is the one idle session among seven, so it is evicted although it may not be the
    // oldest in use.
    settle(model);
    sessions.visibility(launch(0), false);
    ASSERT_EQ(sessions.cached(launch(0)), nullptr);
    EditorModel* again = sessions.model(launch(0));
    CanvasView* third = sessions.canvas(again);
    EXPECT_NE(third, second);
    EXPECT_EQ(third->model(), again);
    // The view in the window outlived the eviction of its model's session. It is detached from the
    // window and freed here, so that the window does not delete it as a child when it goes out of
    // scope.
    first->setParent(nullptr);
    delete first;
}

// Of eight launches the first five are opened in list order: numbers 0 to 4 are cached and 5 is
// not.
TEST_F(Sessions, PrewarmOpensAtMostFiveAndStopsWhenCancelled)
{
    QList<SharedLaunch> launches;
    for (int n = 0; n < 8; ++n)
        launches.append(launch(n));
    hosted_test::await(sessions.prewarm(launches));
    EXPECT_EQ(sessions.count(), 5);
    EXPECT_NE(sessions.cached(launch(4)), nullptr);
    EXPECT_EQ(sessions.cached(launch(5)), nullptr);

    // No connector is set on this cache. The token is cancelled before the call, so prewarm must
    // return without opening anything.
    HostedSessions cold([] { return QString(); });
    auto cancellation = std::make_shared<Cancellation>();
    cancellation->cancel();
    hosted_test::await(cold.prewarm(launches, cancellation));
    EXPECT_EQ(cold.count(), 0);
}

// Both sessions are still busy, so eviction would leave them alone; suspend() has to close them
// all the same. Typed text and painting must be dealt with before the connection stops, since what
// they hold could not be sent afterwards.
TEST_F(Sessions, SuspendKeepsTypedTextAndPaintingThenStopsEverything)
{
    QStringList log;
    EditorModel* editing = sessions.model(launch(0));
    EditorModel* idle = sessions.model(launch(1));
    auto text = std::make_shared<TextBeingTyped>(log);
    editing->setActiveTextInput(text);
    auto painting = std::make_shared<FakePainting>();
    painting->dirty = true;
    editing->setPixelEditor(painting);
    // A raster session that offers no saving is left as it is.
    struct PlainRaster : RasterSession {
        QString id() const override { return QStringLiteral("img"); }
        bool imageOnly() const override { return false; }
        void receivePainting(const QString&) override { }
        void stepHistory(bool) override { }
    };
    idle->setPixelEditor(std::make_shared<PlainRaster>());
    // Records the state of the painting at the moment of stopping. A plain "stop" in the log
    // therefore proves that the flush came first, which a flush count checked afterwards could not
    // show.
    struct Stopping : FakeSession {
        Stopping(QStringList& log, const FakePainting& painting) : m_log(log), m_painting(painting) { }
        void stop() override
        {
            m_log.append(m_painting.dirty ? QStringLiteral("stop, painting lost") : QStringLiteral("stop"));
        }
        QStringList& m_log;
        const FakePainting& m_painting;
    };
    // Takes the place of the connector's fake for document 0, so its stop is read from the log.
    // connections[1] belongs to the other model and keeps its own counter.
    editing->setLive(std::make_shared<Stopping>(log, *painting));

    sessions.suspend();
    EXPECT_EQ(log, (QStringList{QStringLiteral("text"), QStringLiteral("stop")}));
    EXPECT_EQ(painting->flushes, 1);
    EXPECT_EQ(connections[1]->stops, 1);
    EXPECT_EQ(sessions.count(), 0);
    EXPECT_EQ(sessions.cached(launch(0)), nullptr);
    EXPECT_EQ(sessions.cached(launch(1)), nullptr);
    // The next opening builds a new session.
    sessions.model(launch(0));
    // Two openings before the suspend and one after it; the connection set by hand did not pass
    // through the connector.
    EXPECT_EQ(connections.size(), 3);
}

namespace {

// Entries marked deleted are still in the document, so finding an id is not enough: "gone" and
// "erased" must be treated as absent.
const char* const kPages = R"({
  "p1": {"kind": "page", "order": 1},
  "p2": {"kind": "page", "order": 2},
  "gone": {"kind": "page", "order": 3, "deleted": true},
  "a": {"kind": "rect", "page": "p1", "order": 4, "width": 10, "height": 10},
  "b": {"kind": "rect", "page": "p2", "order": 5, "width": 10, "height": 10},
  "erased": {"kind": "rect", "page": "p2", "order": 6, "deleted": true}
})";

} // namespace

// A page that cannot be shown cancels the whole handoff, selection included. With a valid page the
// model moves there, and a selection that is not a living node on that page ends up empty.
TEST(PendingHandoff, AppliesPageAndSelectionOnlyWhereTheyExist)
{
    struct Case {
        const char* name;
        std::optional<QString> page;
        std::optional<QString> selection;
        QString shownPage;
        std::optional<QString> selected;
    };
    const QList<Case> cases{
        {"page and node", QStringLiteral("p2"), QStringLiteral("b"), QStringLiteral("p2"), QStringLiteral("b")},
        {"page alone", QStringLiteral("p2"), {}, QStringLiteral("p2"), {}},
        {"a node on another page", QStringLiteral("p2"), QStringLiteral("a"), QStringLiteral("p2"), {}},
        {"a deleted node", QStringLiteral("p2"), QStringLiteral("erased"), QStringLiteral("p2"), {}},
        {"a missing node", QStringLiteral("p2"), QStringLiteral("nope"), QStringLiteral("p2"), {}},
        {"a layer for a page", QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("p1"), QStringLiteral("a")},
        {"a deleted page", QStringLiteral("gone"), {}, QStringLiteral("p1"), QStringLiteral("a")},
        {"no page", {}, QStringLiteral("b"), QStringLiteral("p1"), QStringLiteral("a")},
    };
    for (const Case& c : cases) {
        EditorModel model(hosted_test::documentFile(kPages));
        // Starting on p1 with "a" selected makes the outcomes distinguishable: a handoff that is
        // ignored leaves both as they were, while a page without a usable node clears the
        // selection.
        model.choosePage(QStringLiteral("p1"), false);
        model.select(std::optional<QString>(QStringLiteral("a")));
        SharedLaunch launch = SharedLaunch::make(hosted_test::otherBase1(), documentID(1));
        launch.pageID = c.page;
        launch.selectionID = c.selection;
        setPendingHandoff(model, std::make_shared<const SharedLaunch>(launch));
        applyPendingHandoff(model);
        // The handoff is used up even when it named nothing usable, so it cannot take effect
        // later.
        EXPECT_FALSE(pendingHandoff(model)) << c.name;
        EXPECT_EQ(model.pageID(), c.shownPage) << c.name;
        EXPECT_EQ(model.selection(), c.selected) << c.name;
    }
}

// Without a connection a handoff applies at once, as in the table above. While the role is
// "connecting" it has to stay pending, because the document may not hold the page yet.
TEST(PendingHandoff, WaitsForTheFirstSnapshot)
{
    EditorModel model(hosted_test::documentFile(kPages));
    auto connection = std::make_shared<FakeSession>();
    connection->currentRole = QStringLiteral("connecting");
    model.setLive(connection);
    SharedLaunch launch = SharedLaunch::make(hosted_test::otherBase1(), documentID(1));
    launch.pageID = QStringLiteral("p2");
    setPendingHandoff(model, std::make_shared<const SharedLaunch>(launch));
    applyPendingHandoff(model);
    EXPECT_TRUE(pendingHandoff(model));
    EXPECT_NE(model.pageID(), QStringLiteral("p2"));

    connection->currentRole = QStringLiteral("viewer");
    applyPendingHandoff(model);
    EXPECT_FALSE(pendingHandoff(model));
    EXPECT_EQ(model.pageID(), QStringLiteral("p2"));
    // A later snapshot finds nothing pending and leaves the user where they are.
    model.choosePage(QStringLiteral("p1"), false);
    // The handoff was consumed by the call before, so this one must not pull the model from p1
    // back to p2.
    applyPendingHandoff(model);
    EXPECT_EQ(model.pageID(), QStringLiteral("p1"));
}
