// From submitting the custom-size form to the new document's first frame in its
// editor, against a real brevant-server on loopback: the template call, the POST,
// the live connection's snapshot, the layer tree and the first page render; and from
// the new-document panel's Create to the server's answer.
#include "MemoryStore.h"
#include "ServerProcess.h"

#include "app/EditorContent.h"
#include "app/NewDocumentPanel.h"
#include "app/WorkspaceWindow.h"
#include "canvas/CanvasView.h"
#include "core/Resource.h"
#include "hosted/CollaborationAPI.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/HostedSessions.h"
#include "hosted/LiveConnection.h"
#include "hosted/WorkspaceModel.h"
#include "pages/CustomDocumentDraft.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

using namespace brevant;

namespace {

// Runs the event loop on the calling thread, so replies, timers and coroutines can make progress
// while the caller waits. The condition is asked once more at the end, so one that comes true in
// the last round still counts after the time limit.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 2);
    return done();
}

// Lets plain code wait for a coroutine: a small wrapper awaits the task and raises a flag, while
// spinUntil keeps events flowing.
void await(QCoro::Task<void>&& task)
{
    bool done = false;
    // The lambda captures nothing on purpose. Its closure is a temporary that is gone after this
    // statement, whereas parameters live in the coroutine's frame; the task is therefore moved in
    // as a parameter.
    [](QCoro::Task<void> running, bool& finished) -> QCoro::Task<void> {
        co_await std::move(running);
        finished = true;
    }(std::move(task), done);
    spinUntil([&] { return done; });
}

// The same scheme for a task with a result, where the filled optional serves as the flag.
template <typename T> T await(QCoro::Task<T>&& task)
{
    std::optional<T> result;
    [](QCoro::Task<T> running, std::optional<T>& out) -> QCoro::Task<void> {
        out = co_await std::move(running);
    }(std::move(task), result);
    spinUntil([&] { return result.has_value(); });
    // Throws std::bad_optional_access if the time limit passed without a result.
    return std::move(result).value();
}

// One server, one signed-in account and a session cache whose sessions are real
// live connections, as the application has them.
struct LocalWorkspace {
    // The steps depend on each other: the key store, the server, the resource folder naming that
    // server, the sign-in, then the workspace and its sessions. An early return leaves workspace
    // null, which the benchmarks test before using it.
    LocalWorkspace()
    {
        CollaborationKeys::useStore(store);
        if (!server.start())
            return;
        const QJsonObject config{{QStringLiteral("servers"), QJsonArray{server.base()}}};
        const QDir built(QCoreApplication::applicationDirPath() + QStringLiteral("/resources"));
        // The built resources are linked rather than copied. The server list is left out because
        // opening a link for writing would overwrite the built file behind it.
        for (const QString& name : built.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            if (name != QLatin1String("hosted-servers.json"))
                QFile::link(built.filePath(name), resources.filePath(name));
        QFile file(resources.filePath(QStringLiteral("hosted-servers.json")));
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QJsonDocument(config).toJson());
        // Closing flushes the list to disk before the folder is put to use.
        file.close();
        Resource::overrideFolder(resources.path());

        const QString base = server.base();
        // The token is stored under this name, and the workspace's callbacks read and remove it
        // under the same one.
        const QString account = base + QStringLiteral("session");
        CollaborationKeys::set(server.signIn(QStringLiteral("Bench")), account);
        // The callbacks hold their own copies of the strings, since they outlive this
        // constructor's locals.
        workspace = std::make_unique<WorkspaceModel>(
            [account] { return CollaborationKeys::get(account); }, [account] { CollaborationKeys::remove(account); },
            [base](QString path, QString method, QString token, std::optional<QJsonObject> body,
                   std::shared_ptr<Cancellation> cancellation) {
                return CollaborationAPI::request(base, std::move(path), std::move(method), std::move(token),
                                                 std::move(body), std::move(cancellation));
            },
            base);
        // Waits for the refresh to finish, so the benchmarks can take an empty userID() as a
        // failed setup.
        await(workspace->refresh());
        sessions = std::make_unique<HostedSessions>([this] { return workspace->userID(); });
        sessions->setConnector([](EditorModel& model, const SharedLaunch& launch,
                                  const std::optional<QJsonObject>& seed, const QString& accountID) {
            return std::shared_ptr<SessionConnection>(LiveConnection::forDocument(&model, launch, seed, accountID));
        });
    }

    // Members are destroyed in reverse order: the sessions go before the workspace their callback
    // reads, and both go before the server and the key store.
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    ServerProcess server;
    QTemporaryDir resources;
    std::unique_ptr<WorkspaceModel> workspace;
    std::unique_ptr<HostedSessions> sessions;
};

// Built on the first call and then shared by the benchmarks here, so the server starts once and
// outside the timed loops. Waiting for the first call also lets the application object exist
// before the constructor asks for its path.
LocalWorkspace& local()
{
    static LocalWorkspace made;
    return made;
}

// Each iteration creates a new document, opens a window on it and waits until its canvas has shown
// a still frame. The draft is filled in once, but turning it into a table is part of the time.
void BM_SubmitToFirstFrame(benchmark::State& state, CustomDocumentDraft::Layout layout, int pages)
{
    LocalWorkspace& here = local();
    if (!here.workspace || here.workspace->userID().isEmpty()) {
        state.SkipWithError("the local server did not start");
        return;
    }
    CustomDocumentDraft draft;
    draft.name = QStringLiteral("Bench");
    draft.layout = layout;
    draft.pages = pages;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QJsonObject table = draft.document();
        const std::optional<SharedLaunch> launch = await(here.workspace->create(QStringLiteral("custom"), table));
        if (!launch) {
            state.SkipWithError("the document was not created");
            return;
        }
        auto* window = new WorkspaceWindow(*launch, WorkspaceSection::home, *here.workspace, *here.sessions);
        window->resize(1400, 900);
        window->show();
        // The window may not have an editor yet, so that is tested before its canvas is asked.
        const bool shown =
            spinUntil([&] { return window->editor() && window->editor()->canvas()->stillFramesShown() > 0; });
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!shown) {
            state.SkipWithError("no first frame");
            delete window;
            return;
        }
        // Teardown comes after the time is set. The window goes before the sessions are suspended,
        // and a round of events then handles queued work outside the next iteration's time.
        delete window;
        here.sessions->suspend();
        QCoreApplication::processEvents();
    }
}

// From the new-document panel's Create to the server's answer: the request, the engine's
// table from a fresh context and the POST, for an A4 format and a 128-page booklet.
void BM_PanelCreateToAnswer(benchmark::State& state, const char* templateID, int pages)
{
    LocalWorkspace& here = local();
    if (!here.workspace || here.workspace->userID().isEmpty()) {
        state.SkipWithError("the local server did not start");
        return;
    }
    int answered = 0;
    NewDocumentPanel panel(
        WorkspaceSection::all,
        [&](QJsonObject table) -> QCoro::Task<bool> {
            const std::optional<SharedLaunch> launch = co_await here.workspace->create(QStringLiteral("blank"), table);
            // Counts refusals as well as successes, so a failed creation ends the wait at once
            // instead of running into the time limit.
            ++answered;
            co_return launch.has_value();
        },
        [] {});
    // The ID must name a style that find knows. The page count is edited after the selection, so
    // it holds whatever the selection set.
    panel.select(*TemplateStyle::find(QString::fromLatin1(templateID)));
    panel.edit([pages](NewDocumentState& s) { s.pageCount = pages; });
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // The counter keeps growing across iterations, so a new answer shows only as a rise above
        // this value.
        const int before = answered;
        panel.createDocument();
        // The answer is counted inside the callback, while the panel is still handling the
        // creation. Waiting for busy to clear as well lets the next iteration start from an idle
        // panel.
        const bool done = spinUntil([&] { return answered > before && !panel.state().busy; });
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!done || panel.state().error) {
            state.SkipWithError("the document was not created");
            return;
        }
    }
}

} // namespace

// The word after the function names the run, as in BM_PanelCreateToAnswer/a4, and the rest are its
// arguments. Every iteration creates a document on the shared server, so the fixed count also
// limits how many pile up.
BENCHMARK_CAPTURE(BM_PanelCreateToAnswer, a4, "format-A4", 8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_PanelCreateToAnswer, booklet_128, "booklet", 128)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
// Here a4 stands for one page in the single layout, not the 8 pages of the panel's run.
BENCHMARK_CAPTURE(BM_SubmitToFirstFrame, a4, CustomDocumentDraft::Layout::single, 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_SubmitToFirstFrame, booklet_128, CustomDocumentDraft::Layout::booklet, 128)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
