// The component inspector context of one selected member: an instance of 20 and of
// 2,000 members in a 10,000-node document, engine call included (each iteration selects
// another member, so the memo never answers); then one refresh of thirty marked fields
// that the memo answers.
#include "inspector/ComponentControls.h"
#include "model/EditorModel.h"

#include <QJsonDocument>
#include <QLabel>
#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// Builds a document in memory, loads it into an EditorModel and times how the inspector context is
// derived from the model's current selection, so a member must be selected before the context is
// asked for. Both benchmarks use the same builder, which makes a main component, an instance of it
// and filler rectangles. One benchmark moves the selection between iterations; the other keeps it
// and also passes the context to a host widget before refreshing the labels in it.
constexpr int kNodes = 10'000;

QByteArray document(int members)
{
    QJsonObject table{{QStringLiteral("p"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                        {QStringLiteral("width"), 2000},
                                                        {QStringLiteral("height"), 2000}}}};
    // Every node starts as a rect on page p; a key passed in again would replace that default,
    // because insert overwrites.
    const auto node = [](std::initializer_list<std::pair<const char*, QJsonValue>> keys) {
        QJsonObject out{{QStringLiteral("page"), QStringLiteral("p")},
                        {QStringLiteral("kind"), QStringLiteral("rect")}};
        for (const auto& [key, value] : keys)
            out.insert(QString::fromLatin1(key), value);
        return out;
    };
    table.insert(QStringLiteral("main"),
                 node({{"isFrame", true}, {"isGroup", true}, {"componentRole", QStringLiteral("main")}}));
    table.insert(QStringLiteral("inst"), node({{"isFrame", true},
                                               {"isGroup", true},
                                               {"componentRole", QStringLiteral("instance")},
                                               {"componentID", QStringLiteral("main")}}));
    int count = 2;
    // Each turn adds a source under main and its member under inst, so count rises by two: 20
    // members give 42 and 2,000 give 4,002, with main and inst included.
    for (int i = 0; i < members; ++i, count += 2) {
        const QString source = QStringLiteral("s%1").arg(i);
        table.insert(source, node({{"parentFrame", QStringLiteral("main")},
                                   {"fill", QStringLiteral("#111111")},
                                   {"name", QStringLiteral("Part")}}));
        QJsonObject member = node({{"parentFrame", QStringLiteral("inst")},
                                   {"componentOwner", QStringLiteral("inst")},
                                   {"componentSource", source},
                                   {"fill", QStringLiteral("#FF0000")},
                                   {"name", QStringLiteral("Part")}});
        // All members differ from their source in fill, but only every fourth carries the override
        // key: m0, m4, m8 and so on, 5 of 20.
        if (i % 4 == 0)
            member.insert(QStringLiteral("ov_fill"), QStringLiteral("1"));
        table.insert(QStringLiteral("m%1").arg(i), member);
    }
    // Filler starts at count, so both sizes end at kNodes nodes plus the page. The remainders keep
    // positions below 1900: i = 300 gives x 300 and y 200.
    for (int i = count; i < kNodes; ++i)
        table.insert(QStringLiteral("r%1").arg(i), node({{"x", i % 1900}, {"y", (i * 7) % 1900}, {"order", i}}));
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

void BM_MemberContext(benchmark::State& state)
{
    EditorModel model(document(int(state.range(0))));
    int turn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Alternates between m0 and m4, which both carry ov_fill, so the two selections are alike.
        // This needs at least five members.
        model.select(QSet<QString>{QStringLiteral("m%1").arg(4 * (turn++ % 2))});
        state.ResumeTiming();
        benchmark::DoNotOptimize(ComponentInspectorContext::selection(model));
    }
}
BENCHMARK(BM_MemberContext)->Arg(20)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_RefreshThirtyMarkedFields(benchmark::State& state)
{
    EditorModel model(document(20));
    model.select(QSet<QString>{QStringLiteral("m0")});
    QWidget host;
    // Only the first label is keyed to fill, the key m0 overrides; the others get key1 to key29.
    // The labels are children of host, which deletes them.
    for (int i = 0; i < 30; ++i)
        ComponentProperty::wrap(new QLabel(&host), i ? QStringLiteral("key%1").arg(i) : QStringLiteral("fill"));
    for (auto _ : state) {
        const std::optional<ComponentInspectorContext> context = ComponentInspectorContext::selection(model);
        // The context is copied into a new shared pointer on each pass, so that allocation is
        // timed too. It is set before the refresh, and no context becomes a null pointer.
        ComponentInspector::setContext(&host,
                                       context ? std::make_shared<const ComponentInspectorContext>(*context) : nullptr);
        ComponentProperty::refreshAll(&host);
    }
}
BENCHMARK(BM_RefreshThirtyMarkedFields)->Unit(benchmark::kMicrosecond);

} // namespace
