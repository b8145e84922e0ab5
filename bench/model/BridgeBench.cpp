// Engine bridge costs: starting a context, and one patch round trip as the editor
// model makes it (sorted-key command text, the engine call, the state parsed back).
#include "core/CoreBridge.h"

#include <QJsonDocument>
#include <QUuid>
#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// Every third node, from 0 on, is an ellipse, the others rects. Positions are scattered by
// multiplying and wrapping: node 20 gets x 740 % 560 = 180, y 1060 % 800 = 260 and a size of 44 by
// 38.
QByteArray documentFile(int nodes)
{
    QJsonObject table;
    QJsonObject page{{QStringLiteral("kind"), QStringLiteral("page")},
                     {QStringLiteral("name"), QStringLiteral("Page 1")},
                     {QStringLiteral("width"), 595},
                     {QStringLiteral("height"), 842},
                     {QStringLiteral("order"), 0}};
    table.insert(QStringLiteral("page-1"), page);
    for (int i = 0; i < nodes; ++i) {
        QJsonObject node{{QStringLiteral("kind"), i % 3 ? QStringLiteral("rect") : QStringLiteral("ellipse")},
                         {QStringLiteral("page"), QStringLiteral("page-1")},
                         {QStringLiteral("name"), QStringLiteral("Shape %1").arg(i)},
                         {QStringLiteral("x"), (i * 37) % 560},
                         {QStringLiteral("y"), (i * 53) % 800},
                         {QStringLiteral("width"), 24 + i % 40},
                         {QStringLiteral("height"), 18 + i % 30},
                         {QStringLiteral("rotation"), 0},
                         {QStringLiteral("opacity"), 1},
                         {QStringLiteral("fill"), QStringLiteral("#203B30")},
                         {QStringLiteral("order"), i},
                         {QStringLiteral("stroke"), QStringLiteral("#000000")},
                         {QStringLiteral("strokeWidth"), 0}};
        // Random ids differ in each run, and QJsonObject keeps its keys sorted, so a node's place
        // in the table says nothing about `i`; `order` holds that.
        table.insert(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), node);
    }
    QJsonObject file{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                     {QStringLiteral("version"), 1},
                     {QStringLiteral("document"), table}};
    return QJsonDocument(file).toJson(QJsonDocument::Compact);
}

QString newActor() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

void BM_CreateBridge(benchmark::State& state)
{
    for (auto _ : state) {
        // The bridge is destroyed at the end of each pass, so its teardown is timed along with its
        // start.
        CoreBridge bridge(std::nullopt, newActor());
        benchmark::DoNotOptimize(&bridge);
    }
}
BENCHMARK(BM_CreateBridge)->Unit(benchmark::kMillisecond);

void BM_PatchRoundTrip(benchmark::State& state)
{
    // Building the file, opening it and finding a target all happen before the loop, so only
    // patches are timed.
    const QByteArray file = documentFile(int(state.range(0)));
    CoreBridge bridge(file, newActor());
    // The ids were not kept when the file was built, so they are read back from the engine.
    const QJsonObject document =
        parseEngineObject(bridge.callData(QStringLiteral("nativeRead"))).value(u"document").toObject();
    QString target;
    // Takes the first node that is not the page. The ids start with a digit or a capital A to F,
    // which sort before "page-1", so this is normally the first key.
    for (auto it = document.begin(); it != document.end(); ++it)
        if (it.key() != u"page-1") {
            target = it.key();
            break;
        }
    int x = 0;
    for (auto _ : state) {
        // x runs 1 to 499, then 0, and round again, so each patch differs from the one before and
        // has something to change.
        QJsonObject command{{QStringLiteral("type"), QStringLiteral("patch")},
                            {QStringLiteral("id"), target},
                            {QStringLiteral("label"), QStringLiteral("Change x")},
                            {QStringLiteral("values"), QJsonObject{{QStringLiteral("x"), ++x % 500}}}};
        QJsonObject reply = bridge.command(command);
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_PatchRoundTrip)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
