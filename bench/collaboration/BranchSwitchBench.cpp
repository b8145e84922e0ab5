// Switching from the branches menu to a prewarmed branch through the real
// brevant-server, timed until the canvas has presented the branch's page, beside its
// peer: a cold open of the same document (its session made, connected and shown).
// Two sizes of document; the prewarmed switch should not wait for the network.
#include "MemoryStore.h"
#include "ServerProcess.h"

#include "canvas/CanvasView.h"
#include "collaboration/HostedBranches.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/HostedSessions.h"
#include "hosted/LiveConnection.h"
#include "model/EditorModel.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QUuid>
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

using namespace brevant;

namespace {

// Connections and rendering move on through this thread's event loop, so waiting means running it.
// The condition is asked once more at the end, which lets it count even when it came true during
// the last turn before the timeout. False means the time ran out.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return done();
}

// One page of `count` shapes.
QJsonObject shapes(int count)
{
    // The page comes from the server helper's table, and the shapes name it as "page-1"; present
    // chooses the same id, so the three must agree.
    QJsonObject table = ServerProcess::onePageTable();
    for (int i = 0; i < count; ++i) {
        table.insert(
            QStringLiteral("s%1").arg(i),
            QJsonObject{{QStringLiteral("kind"), i % 3 ? QStringLiteral("rect") : QStringLiteral("ellipse")},
                        {QStringLiteral("page"), QStringLiteral("page-1")},
                        {QStringLiteral("x"), (i * 37) % 500},
                        {QStringLiteral("y"), (i * 53) % 700},
                        {QStringLiteral("width"), 30},
                        {QStringLiteral("height"), 20},
                        {QStringLiteral("order"), i + 1},
                        {QStringLiteral("fill"), i % 2 ? QStringLiteral("#203B30") : QStringLiteral("#D2691E")}});
    }
    return table;
}

// The server, an owner's document with one branch, and sessions that connect for real.
struct Family {
    ServerProcess server;
    QString token, account, root, branch;
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();

    // The order is fixed by what each step needs: the server must run before it has an address,
    // signing in gives the token, and the token is needed to create the document and then its
    // branch. The token is also put in the key store under the server's address plus "session", so
    // that store has to be in use before any session connects.
    bool start(int count)
    {
        if (!server.start())
            return false;
        PageRenderer::setDefaultServices(rendererServices());
        CollaborationKeys::useStore(store);
        token = server.signIn(QStringLiteral("Bench"));
        account = server.userId(token);
        store->items[server.base() + QStringLiteral("session")] = token.toUtf8();
        root = server.createDocument(token, shapes(count));
        // The request carries a fresh id, but the branch is known from here on by the documentID
        // of the reply. A refused request has no such value, which leaves an empty string and
        // makes start return false.
        branch = server
                     .api("POST", QStringLiteral("documents/%1/branches").arg(root), token,
                          QJsonObject{{QStringLiteral("name"), QStringLiteral("Try")},
                                      {QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)}})
                     .body.value(QStringLiteral("documentID"))
                     .toString();
        return !root.isEmpty() && !branch.isEmpty();
    }
    // Root and branch are opened alike, each as a document under its own id, so one helper serves
    // both.
    SharedLaunch launch(const QString& id) const { return SharedLaunch{server.base(), id, id, {}, {}}; }
    void connect(HostedSessions& sessions) const
    {
        // The connector decides what a session talks through. Giving it LiveConnection here makes
        // every model of these sessions connect to the running server.
        sessions.setConnector([](EditorModel& model, const SharedLaunch& target, const std::optional<QJsonObject>& seed,
                                 const QString& accountID) {
            return std::shared_ptr<SessionConnection>(LiveConnection::forDocument(&model, target, seed, accountID));
        });
    }
    // An empty store takes the place of this family's, so its token does not stay in use after its
    // server is gone. As a destructor this also runs on the early returns of the benchmarks.
    ~Family() { CollaborationKeys::useStore(std::make_shared<MemoryStore>()); }
};

bool hasContent(EditorModel* model)
{
    // A missing model, a missing connection and one of another type all end as null here and count
    // as not ready, which lets callers poll before the session exists. Ready alone is not enough:
    // the content must have arrived as well.
    const auto* live = model ? dynamic_cast<const LiveConnection*>(model->live().get()) : nullptr;
    return live && live->ready() && live->hasContent();
}

// Shows the model on a canvas of its own, as a window shows a session's canvas, and
// waits for its page's still frame.
std::unique_ptr<CanvasView> present(EditorModel* model)
{
    // The caller owns the view, and null means that no still frame came within 20 seconds. The
    // page is chosen before the model is set, so the view starts on the right one, and a frame
    // counts only once the interaction is idle.
    auto view = std::make_unique<CanvasView>();
    view->resize(1200, 900);
    model->choosePage(QStringLiteral("page-1"), false);
    view->setModel(model);
    view->synchronise();
    view->setZoom(1, QPointF(0, 0));
    if (!spinUntil([&] { return view->stillFramesShown() > 0 && !view->interaction().busy(); }, 20000))
        return nullptr;
    return view;
}

// Argument: the shapes of the document.
void BM_SwitchToPrewarmedBranch(benchmark::State& state)
{
    Family family;
    if (!family.start(int(state.range(0)))) {
        state.SkipWithError("the server or the branch did not start");
        return;
    }
    // The sessions ask for the account through a reference to the family, which is declared
    // earlier and so outlives them.
    HostedSessions sessions([&] { return family.account; });
    family.connect(sessions);
    EditorModel* root = sessions.model(family.launch(family.root));
    if (!spinUntil([&] { return hasContent(root); })) {
        state.SkipWithError("the root did not connect");
        return;
    }
    // The canvas made here is dropped at once; the root only has to have been shown once, as it
    // would be before someone opens the menu.
    if (!present(root)) {
        state.SkipWithError("the root was not shown");
        return;
    }
    collaboration::HostedBranches item(root);
    item.setSessions(&sessions);
    EditorModel* target = nullptr;
    // The first action returns the switch itself, and that switch does no more than note which
    // model the sessions hand out for the branch. The timed loop reads the result from `target`.
    item.setWorkspaceActions(
        [&]() -> collaboration::HostedBranches::Switch {
            return [&](const SharedLaunch& launch) { target = sessions.model(launch); };
        },
        [](const SharedLaunch&) {});
    bool refreshed = false;
    // Both objects are passed as parameters and not captured. The lambda is a temporary that dies
    // after this statement, while the coroutine may still be suspended; captures would dangle, but
    // references to locals of the benchmark stay valid. The task is kept in a variable until the
    // function ends.
    auto refresh = [](collaboration::HostedBranches& branches, bool& done) -> QCoro::Task<void> {
        co_await branches.refresh();
        done = true;
    }(item, refreshed);
    EditorModel* prewarmed = nullptr;
    if (!spinUntil([&] {
            // The cached model is asked for again on every turn, as it can be null until the
            // branch has a session. The wait ends when the refresh has finished and the branch's
            // content has arrived, so no prewarming is left for the timed part.
            prewarmed = sessions.cached(family.launch(family.branch));
            return refreshed && hasContent(prewarmed);
        })) {
        state.SkipWithError("the branch was not prewarmed");
        return;
    }
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        item.switchTo(family.branch);
        // The target is compared directly after the switch, with no event loop in between. A
        // switch that hands out a model other than the prewarmed one is not timed but ends the run
        // with an error.
        auto view = target == prewarmed ? present(target) : nullptr;
        if (!view) {
            state.SkipWithError("the branch was not shown");
            return;
        }
        // Nanoseconds become the seconds that manual time expects. The view lets go of the model
        // only after this, so taking it down is not counted.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        view->setModel(nullptr);
    }
}
BENCHMARK(BM_SwitchToPrewarmedBranch)
    ->Arg(200)
    ->Arg(2000)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// The peer: the same branch opened cold, its session made and connected, then shown.
void BM_ColdOpenPeer(benchmark::State& state)
{
    Family family;
    if (!family.start(int(state.range(0)))) {
        state.SkipWithError("the server or the branch did not start");
        return;
    }
    for (auto _ : state) {
        // New sessions are made for each iteration, so no model from the one before can be reused
        // and each open starts cold. They are set up before the timer starts; making the model,
        // connecting, loading and presenting all fall inside it.
        HostedSessions sessions([&] { return family.account; });
        family.connect(sessions);
        QElapsedTimer timer;
        timer.start();
        EditorModel* model = sessions.model(family.launch(family.branch));
        if (!spinUntil([&] { return hasContent(model); })) {
            state.SkipWithError("the branch did not connect");
            return;
        }
        auto view = present(model);
        if (!view) {
            state.SkipWithError("the branch was not shown");
            return;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        view->setModel(nullptr);
        // The order is to detach the view first and then suspend the sessions, both after the time
        // is set, so that closing the connection is not part of the figure.
        sessions.suspend();
    }
}
BENCHMARK(BM_ColdOpenPeer)->Arg(200)->Arg(2000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
