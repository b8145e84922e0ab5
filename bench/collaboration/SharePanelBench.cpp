// The owner's share panel with many role links, from its building to its first
// painted frame (two sizes: the rows should cost in proportion to their number).
#include "collaboration/HostedSharePanel.h"
#include "model/EditorModel.h"
#include "model/EditorServices.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QUuid>
#include <benchmark/benchmark.h>

namespace {

// Times a share panel from its construction to a grabbed frame, for a given number of links.
// OwnerLink gives the model a hosted live link with the owner role, and the reply with its invites
// is built once, before the loop. Each iteration then constructs a new panel, hands it that reply,
// shows it and grabs it.
class OwnerLink final : public brevant::LiveLink {
public:
    QString role() const override { return QStringLiteral("owner"); }
    bool hosted() const override { return true; }
    void presence(const QJsonObject&) override { }
    QString peerID() const override { return {}; }
};

// Argument: the links listed.
void BM_SharePanelFirstFrame(benchmark::State& state)
{
    brevant::EditorModel model(brevant::DocumentSession::defaultData());
    model.setLive(std::make_shared<OwnerLink>());
    QJsonArray invites;
    const char* roles[] = {"editor", "commenter", "viewer"};
    for (int i = 0; i < state.range(0); ++i) {
        invites.append(QJsonObject{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                   {QStringLiteral("role"), QString::fromLatin1(roles[i % 3])},
                                   {QStringLiteral("created"), i}});
    }
    const QJsonObject reply{{QStringLiteral("invites"), invites}};
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        brevant::collaboration::HostedSharePanel panel(&model, [] {});
        panel.takeInvites(reply);
        panel.show();
        const QPixmap frame = panel.grab();
        // The clock is read before the panel goes out of scope, so its destruction is not counted.
        // UseManualTime() needs this call in every iteration, in seconds: 12,000,000 ns becomes
        // 0.012.
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(frame.cacheKey());
    }
}
BENCHMARK(BM_SharePanelFirstFrame)->Arg(250)->Arg(500)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
