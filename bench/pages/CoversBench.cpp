// Covers of the workspace's documents: a load over documents whose covers are complete
// and unchanged (no request goes out), the render job of a three-page designed document
// on the previews' queue, and the main thread's share of taking in one finished cover.
#include "core/CoreBridge.h"
#include "pages/TemplateArtwork.h"
#include "pages/TemplateCatalogue.h"
#include "pages/WorkspacePreviews.h"
#include "render/PageRenderer.h"
#include "text/Font.h"
#include "text/RendererServices.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <benchmark/benchmark.h>

#include <stdexcept>

using namespace brevant;

namespace {

void installServices()
{
    static const bool installed = [] {
        Fonts::registerApplicationFonts();
        PageRenderer::setDefaultServices(rendererServices());
        return true;
    }();
    (void)installed;
}

QJsonObject onePage()
{
    return QJsonObject{{QStringLiteral("document"),
                        QJsonObject{{QStringLiteral("p"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                                      {QStringLiteral("width"), 20},
                                                                      {QStringLiteral("height"), 20}}}}}};
}

// The editorial template's document as a four-page booklet: a cover shows three of them.
QJsonObject designedDocument()
{
    const TemplateStyle style = TemplateStyle::find(QStringLiteral("editorial")).value();
    QJsonObject request = TemplateArtwork::creationRequest(style, style.size().value());
    request.insert(QStringLiteral("booklet"), true);
    request.insert(QStringLiteral("pageCount"), 4);
    CoreBridge core(std::nullopt, QStringLiteral("bench"));
    return core.templateDocument(request);
}

void BM_UnchangedLoad(benchmark::State& state)
{
    int requests = 0;
    WorkspacePreviews previews(
        [&](QString) -> QCoro::Task<QJsonObject> {
            ++requests;
            co_return onePage();
        },
        {});
    QList<WorkspacePreviews::Listed> documents;
    for (int i = 0; i < state.range(0); ++i)
        documents.append({QStringLiteral("%1").arg(i, 8, 16, QLatin1Char('0')), QDateTime::fromMSecsSinceEpoch(i)});
    QCoro::waitFor(previews.load(documents, {}));
    const int first = requests;
    for (auto _ : state)
        QCoro::waitFor(previews.load(documents, {}));
    if (requests != first)
        state.SkipWithError("an unchanged load sent requests");
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_UnchangedLoad)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_RenderJobThreePages(benchmark::State& state)
{
    installServices();
    const QJsonObject document = designedDocument();
    const QStringList shown = WorkspacePreviews::pages(document).mid(0, WorkspacePreviews::kShownPages);
    if (shown.size() != 3)
        state.SkipWithError("the template gave no three pages");
    for (auto _ : state)
        benchmark::DoNotOptimize(WorkspacePreviews::render(document, shown));
}
BENCHMARK(BM_RenderJobThreePages)->Unit(benchmark::kMillisecond)->UseRealTime();

// From the render's result to the published cover: what runs on the main thread once the
// job is done (sheets made, cover stored, observers told).
void BM_TakeInCover(benchmark::State& state)
{
    installServices();
    const QJsonObject document = designedDocument();
    const QJsonObject reply{{QStringLiteral("document"), document}};
    WorkspacePreviews previews([&](QString) -> QCoro::Task<QJsonObject> { co_return reply; }, {});
    const QStringList shown = WorkspacePreviews::pages(document).mid(0, WorkspacePreviews::kShownPages);
    const QList<QImage> sheets = WorkspacePreviews::render(document, shown);
    int published = 0;
    QObject::connect(&previews, &WorkspacePreviews::coversChanged, [&] { ++published; });
    qint64 updated = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // One fresh document whose render is already done.
        const QList<WorkspacePreviews::Listed> documents{
            {QStringLiteral("d"), QDateTime::fromMSecsSinceEpoch(++updated)}};
        state.ResumeTiming();
        previews.takeIn(documents.front(), sheets, int(shown.size()));
    }
    benchmark::DoNotOptimize(published);
}
BENCHMARK(BM_TakeInCover)->Unit(benchmark::kMicrosecond);

} // namespace
