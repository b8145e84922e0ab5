// What Home redoes on every change of its documents: filtering by section and
// search, sorting, and the cover task's key, at two workspace sizes.
#include "app/HomeDocuments.h"
#include "app/HomeView.h"
#include "app/WorkspaceStarters.h"
#include "pages/CustomDocumentDraft.h"

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// Everything follows from the index, so each run filters and sorts the same documents.
QList<WorkspaceDocument> workspaceOf(int count)
{
    // Accents, a sharp s and mixed case make searching and sorting deal with more than plain
    // ASCII.
    static const QStringList words{QStringLiteral("Café"),   QStringLiteral("Report"), QStringLiteral("Straße"),
                                   QStringLiteral("Poster"), QStringLiteral("Éclair"), QStringLiteral("menu")};
    QList<WorkspaceDocument> documents;
    documents.reserve(count);
    for (int i = 0; i < count; ++i) {
        WorkspaceDocument d;
        // Eight hexadecimal digits padded with zeros: 255 becomes 000000ff.
        d.id = QStringLiteral("%1").arg(i, 8, 16, QLatin1Char('0'));
        // The second word moves on only every seventh document, so the pairs vary. Document 10 is
        // "Éclair Report 10": word 10 % 6 = 4, then word 10 / 7 = 1.
        d.title = words[i % words.size()] + QLatin1Char(' ') + words[(i / 7) % words.size()] + QLatin1Char(' ')
                  + QString::number(i % 97);
        d.role = i % 5 ? QStringLiteral("owner") : QStringLiteral("editor");
        // Scatters the times so that the list doesn't arrive sorted: document 12 gets offset 95028
        // and document 13 gets 2947. 7919 shares no factor with 100,000, so the first 100,000
        // documents have distinct times. The product fits an int up to index 271,181.
        d.updated = QDateTime::fromSecsSinceEpoch(1'700'000'000 + (i * 7919) % 100'000, Qt::UTC);
        documents.append(d);
    }
    return documents;
}

void BM_BrowserDocuments(benchmark::State& state, const QString& search, const QString& sortBy)
{
    const QList<WorkspaceDocument> documents = workspaceOf(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(browserDocuments(documents, WorkspaceSection::home, search, sortBy));
    state.SetComplexityN(state.range(0));
}

void BM_CoverKey(benchmark::State& state)
{
    const QList<WorkspaceDocument> documents = workspaceOf(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(coverKey(documents));
    state.SetComplexityN(state.range(0));
}

// The strip as Home builds it on showing its landing section (covers decoded once).
void BM_StarterStrip(benchmark::State& state)
{
    // The task completes without awaiting anything, so a request made through it gets an empty
    // object at once.
    WorkspaceModel workspace([] { return QString(); }, [] {},
                             [](QString, QString, QString, std::optional<QJsonObject>, std::shared_ptr<Cancellation>)
                                 -> QCoro::Task<QJsonObject> { co_return QJsonObject(); });
    WorkspaceNavigation navigation(std::nullopt, WorkspaceSection::home);
    HomeView home(workspace, navigation);
    // Called before the loop so that decoding isn't charged to the first pass.
    WorkspaceStarters::covers();
    for (auto _ : state) {
        WorkspaceStarters strip(home);
        strip.resize(900, 320);
        benchmark::DoNotOptimize(strip.sizeHint());
    }
}

// A new draft's document: a fresh engine context and one template call.
void BM_DraftDocument(benchmark::State& state)
{
    const CustomDocumentDraft draft;
    for (auto _ : state)
        benchmark::DoNotOptimize(draft.document());
}

} // namespace

BENCHMARK(BM_StarterStrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DraftDocument)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BrowserDocuments, by_modified, QString(), QStringLiteral("modified"))->Arg(1000)->Arg(10000);
BENCHMARK_CAPTURE(BM_BrowserDocuments, by_name, QString(), QStringLiteral("name"))->Arg(1000)->Arg(10000);
// The search is in capitals and spells its last letter as E plus a combining accent, so comparing
// code units would not find "Café". That word is in 12 of every 42 consecutive titles.
BENCHMARK_CAPTURE(BM_BrowserDocuments, searching, QStringLiteral("CAFE\u0301"), QStringLiteral("name"))
    ->Arg(1000)
    ->Arg(10000);
BENCHMARK(BM_CoverKey)->Arg(1000)->Arg(10000);
