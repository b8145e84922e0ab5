// Breakpoint families through the engine: adding a breakpoint to a page of 100 and of
// 2,000 layers (the action and its commit), and one patch of a source-page layer on such
// a page with five breakpoints, beside the same patch once the five are detached (the same
// document without a family).
#include "core/CoreBridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// A free page of cards: every tenth layer a row frame holding the next four.
QJsonObject cardPage(int layers)
{
    QJsonObject nodes{
        {QStringLiteral("p"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                          {QStringLiteral("width"), 1440},
                                          {QStringLiteral("height"), 6000},
                                          {QStringLiteral("order"), 0}}},
    };
    QString frame;
    for (int i = 0; i < layers; ++i) {
        const QString id = QStringLiteral("l%1").arg(i);
        QJsonObject node{{QStringLiteral("kind"), QStringLiteral("rect")},
                         {QStringLiteral("page"), QStringLiteral("p")},
                         {QStringLiteral("order"), i},
                         {QStringLiteral("x"), (i % 12) * 110},
                         {QStringLiteral("y"), (i / 12) * 40},
                         {QStringLiteral("width"), 100},
                         {QStringLiteral("height"), 30},
                         {QStringLiteral("fill"), QStringLiteral("#336699")},
                         {QStringLiteral("rdX"), i % 3 ? QStringLiteral("start") : QStringLiteral("scale")}};
        if (i % 10 == 0) {
            node.insert(QStringLiteral("isFrame"), true);
            node.insert(QStringLiteral("rdLayout"), QStringLiteral("row"));
            node.insert(QStringLiteral("width"), 600);
            frame = id;
        } else if (i % 10 <= 4) {
            node.insert(QStringLiteral("parentFrame"), frame);
        }
        nodes.insert(id, node);
    }
    return nodes;
}

QByteArray file(const QJsonObject& nodes)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), nodes}})
        .toJson(QJsonDocument::Compact);
}

QJsonObject addAction(const QString& id, int preset)
{
    return QJsonObject{{QStringLiteral("action"), QStringLiteral("add")},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("page"), QStringLiteral("p")},
                       {QStringLiteral("preset"), preset},
                       {QStringLiteral("name"), QStringLiteral("Custom")},
                       {QStringLiteral("width"), 393},
                       {QStringLiteral("height"), 852}};
}

void run(CoreBridge& core, const QString& label, const QJsonArray& changes)
{
    core.command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                             {QStringLiteral("label"), label},
                             {QStringLiteral("changes"), changes}});
}

// Arguments: the page's layers, and 1 for the action and its commit or 0 for the action's
// change list alone.
void BM_BreakpointAdd(benchmark::State& state)
{
    CoreBridge core(file(cardPage(int(state.range(0)))), QStringLiteral("BENCH"));
    const QJsonObject document = core.read().value(QLatin1StringView("document")).toObject();
    qsizetype changes = 0;
    for (auto _ : state) {
        const QJsonArray made =
            core.publication(QStringLiteral("responsiveAction"), document, addAction(QStringLiteral("B"), 2));
        changes = made.size();
        if (state.range(1) == 0)
            continue;
        run(core, QStringLiteral("Add breakpoint"), made);
        state.PauseTiming();
        core.command(QJsonObject{{QStringLiteral("type"), QStringLiteral("undo")}});
        state.ResumeTiming();
    }
    state.counters["changes"] = double(changes);
}
BENCHMARK(BM_BreakpointAdd)
    ->Args({100, 1})
    ->Args({100, 0})
    ->Args({2000, 1})
    ->Args({2000, 0})
    ->Unit(benchmark::kMillisecond);

// Arguments: the page's layers, and 1 with five breakpoints or 0 with the five detached.
void BM_BreakpointSourcePatch(benchmark::State& state)
{
    CoreBridge core(file(cardPage(int(state.range(0)))), QStringLiteral("BENCH"));
    core.read();
    for (int preset = 0; preset < 5; ++preset) {
        const QString id = QStringLiteral("B%1").arg(preset);
        run(core, QStringLiteral("Add breakpoint"),
            core.publication(QStringLiteral("responsiveAction"), core.engineDocument(), addAction(id, preset)));
        if (state.range(1) == 0)
            run(core, QStringLiteral("Detach breakpoint"),
                core.publication(
                    QStringLiteral("responsiveAction"), core.engineDocument(),
                    QJsonObject{{QStringLiteral("action"), QStringLiteral("detach")}, {QStringLiteral("id"), id}}));
    }
    // A free layer, not a frame or a frame's child.
    const QString layer = QStringLiteral("l%1").arg(int(state.range(0)) / 2 + 5);
    int step = 0;
    for (auto _ : state) {
        core.command(
            QJsonObject{{QStringLiteral("type"), QStringLiteral("patch")},
                        {QStringLiteral("id"), layer},
                        {QStringLiteral("values"), QJsonObject{{QStringLiteral("x"), 100 + (step % 50)},
                                                               {QStringLiteral("opacity"), 0.5 + (step % 2) * 0.25}}}});
        ++step;
    }
    state.counters["nodes"] = double(core.engineDocument().size());
    state.counters["changed"] = double(core.lastChanges().ids.size());
}
BENCHMARK(BM_BreakpointSourcePatch)
    ->Args({100, 1})
    ->Args({100, 0})
    ->Args({2000, 1})
    ->Args({2000, 0})
    ->Unit(benchmark::kMillisecond);

} // namespace
