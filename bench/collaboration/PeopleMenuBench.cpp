// The people menu built as it opens, for many participants (two sizes: the entries
// should cost in proportion to their number).
#include "collaboration/HostedPeople.h"
#include "hosted/SessionFakes.h"
#include "model/EditorModel.h"

#include <QMenu>
#include <benchmark/benchmark.h>

namespace {

// The single page, p1, is the one each peer below gives as its page.
const char* const kDocument = R"({"p1": {"kind": "page", "width": 200, "height": 100, "order": 0}})";

// Argument: the other participants.
void BM_PeopleMenu(benchmark::State& state)
{
    brevant::EditorModel model(hosted_test::documentFile(kDocument));
    auto link = std::make_shared<hosted_test::PresentLink>();
    link->ownID = QStringLiteral("me");
    link->own = {{QStringLiteral("id"), QStringLiteral("me")}, {QStringLiteral("name"), QStringLiteral("Mo")}};
    model.setLive(link);
    // Every third peer follows "me", the link's own ID, starting with peer-0: 43 of 128 and 86 of
    // 256. Each name holds an &, which Qt menus read as a mnemonic mark unless it is doubled.
    QList<QJsonObject> peers;
    for (int i = 0; i < state.range(0); ++i)
        peers.append({{QStringLiteral("id"), QStringLiteral("peer-%1").arg(i)},
                      {QStringLiteral("name"), QStringLiteral("Person %1 & Co").arg(i)},
                      {QStringLiteral("platform"), QStringLiteral("Web")},
                      {QStringLiteral("role"), QStringLiteral("editor")},
                      {QStringLiteral("following"), i % 3 == 0 ? QStringLiteral("me") : QString()},
                      {QStringLiteral("page"), QStringLiteral("p1")}});
    model.setPeers(peers);
    // One menu serves all passes, so from the second pass on fillMenu() is handed a menu it has
    // filled before, and whatever it does with the old entries is part of the figure.
    QMenu menu;
    for (auto _ : state) {
        brevant::collaboration::HostedPeople::fillMenu(&menu, model);
        benchmark::DoNotOptimize(menu.actions().size());
    }
}
BENCHMARK(BM_PeopleMenu)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);

} // namespace
