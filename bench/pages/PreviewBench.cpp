// Template previews: one engine preview of a designed A4 template on the artwork queue,
// the whole catalogue rendered in sequence by a fresh artwork object (its engine start
// included), and the main thread's share of taking in one finished preview.
#include "pages/TemplateArtwork.h"
#include "pages/TemplatePreviews.h"
#include "render/PageRenderer.h"
#include "text/Font.h"
#include "text/RendererServices.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <memory>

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

TemplateStyle style(const char* id) { return TemplateStyle::find(QString::fromLatin1(id)).value(); }

// The menu poster in an artwork object whose engine is running but which has not drawn
// this template before, as each new template on a shelf is drawn.
void BM_EnginePreviewA4(benchmark::State& state)
{
    installServices();
    for (auto _ : state) {
        state.PauseTiming();
        auto artwork = std::make_unique<TemplateArtwork>();
        benchmark::DoNotOptimize(artwork->render(style("identity"), {}));
        state.ResumeTiming();
        benchmark::DoNotOptimize(artwork->render(style("menu"), {}));
        state.PauseTiming();
        artwork.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EnginePreviewA4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every catalogue entry that is rendered rather than drawn as a placeholder.
void BM_WholeCatalogue(benchmark::State& state)
{
    installServices();
    QList<TemplateStyle> rendered;
    for (const TemplateStyle& entry : TemplateStyle::all())
        if (!TemplatePreviewCache::usesPlaceholder(entry))
            rendered.append(entry);
    for (auto _ : state) {
        TemplateArtwork artwork;
        for (const TemplateStyle& entry : rendered)
            benchmark::DoNotOptimize(artwork.render(entry, {}));
    }
    state.counters["templates"] = double(rendered.size());
}
BENCHMARK(BM_WholeCatalogue)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A finished render handed back to the main thread: the store keeps it and answers.
void BM_TakeInPreview(benchmark::State& state)
{
    installServices();
    TemplateArtwork artwork;
    benchmark::DoNotOptimize(artwork.render(style("menu"), {}));
    QObject receiver;
    int answered = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TemplatePreviewCache cache(artwork);
        cache.image(style("menu"), {}, &receiver, [&answered](const QImage& image) { answered += !image.isNull(); });
        // The queue is first in, first out: once this returns the render above has answered.
        artwork.render(TemplateStyle{}, {});
        state.ResumeTiming();
        QCoreApplication::processEvents();
    }
    if (answered != int(state.iterations()))
        state.SkipWithError("a preview was not taken in");
}
BENCHMARK(BM_TakeInPreview)->Unit(benchmark::kMicrosecond);

} // namespace
