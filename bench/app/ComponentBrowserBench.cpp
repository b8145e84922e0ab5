// The component library: a refresh with 10 and with 500 main components in a 10,000-node
// document (pictures excluded, as tiles out of view ask for none), and the preview of a
// component of 20 and of 2,000 layers.
#include "app/ComponentBrowser.h"
#include "model/EditorModel.h"

#include <QJsonDocument>
#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// Builds a document of main components, each with its own layers, and fills it up to 10,000 nodes.
QByteArray document(int mains, int layersPerMain)
{
    QJsonObject table{{QStringLiteral("p"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                        {QStringLiteral("width"), 2000},
                                                        {QStringLiteral("height"), 2000}}}};
    // Counts the nodes so far, starting with the page. With 500 components of two layers it
    // reaches 1,501, and the last loop adds the other 8,499.
    int count = 1;
    // Adds the fields that every rectangle shares to the caller's own.
    const auto node = [](QJsonObject extra) {
        extra.insert(QStringLiteral("kind"), QStringLiteral("rect"));
        extra.insert(QStringLiteral("page"), QStringLiteral("p"));
        extra.insert(QStringLiteral("width"), 40);
        extra.insert(QStringLiteral("height"), 30);
        return extra;
    };
    for (int m = 0; m < mains; ++m, ++count) {
        const QString id = QStringLiteral("main%1").arg(m);
        table.insert(id, node({{QStringLiteral("componentRole"), QStringLiteral("main")},
                               {QStringLiteral("isFrame"), true},
                               {QStringLiteral("isGroup"), true},
                               {QStringLiteral("name"), QStringLiteral("Part %1").arg(m)}}));
        // Each layer has the one before it as its parent, and the first has the component, so the
        // layers form one deep chain and not a flat list.
        for (int l = 0; l < layersPerMain; ++l, ++count)
            table.insert(QStringLiteral("%1-%2").arg(id).arg(l),
                         node({{QStringLiteral("parentFrame"), l ? QStringLiteral("%1-%2").arg(id).arg(l - 1) : id},
                               {QStringLiteral("x"), l}}));
    }
    // The filler rectangles all refer to the first component, which gives the usage counts plenty
    // to go through.
    for (int i = count; i < 10'000; ++i)
        table.insert(QStringLiteral("r%1").arg(i),
                     node({{QStringLiteral("componentID"), QStringLiteral("main0")}, {QStringLiteral("x"), i % 1900}}));
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

void BM_BrowserRefresh(benchmark::State& state)
{
    EditorModel model(document(int(state.range(0)), 2));
    ComponentBrowser browser(&model);
    browser.resize(300, 800);
    // A first refresh outside the loop builds the initial content, so that the timing covers
    // repeated refreshes.
    browser.refresh();
    int revision = model.revision();
    // The revision rises on each pass, so no refresh sees the same one as the pass before.
    for (auto _ : state) {
        model.setRevision(++revision); // the counts are taken again
        browser.refresh();
    }
}
BENCHMARK(BM_BrowserRefresh)->Arg(10)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_ComponentPreview(benchmark::State& state)
{
    // The component itself counts as one of the layers: an argument of 20 makes the main and 19
    // layers inside it.
    EditorModel model(document(1, int(state.range(0)) - 1));
    for (auto _ : state)
        benchmark::DoNotOptimize(model.componentPreview(QStringLiteral("main0")));
}
BENCHMARK(BM_ComponentPreview)->Arg(20)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
