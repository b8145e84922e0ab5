// Painting a shelf of template cards whose previews are in the store, at two shelf
// lengths, every card in view.
#include "app/Services.h"
#include "app/TemplateShelfView.h"
#include "app/TemplateThumbnail.h"
#include "pages/TemplatePreviews.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>

using namespace brevant;

namespace {

// The renderer services and fonts, installed as the application installs them.
void installServices()
{
    static const bool installed = [] {
        registerServices();
        return true;
    }();
    (void)installed;
}

void BM_PaintShelf(benchmark::State& state)
{
    installServices();
    const int count = int(state.range(0));
    TemplateShelf shelf{WorkspaceSection::print, {}};
    for (const TemplateStyle& entry : TemplateStyle::all())
        if (shelf.items.size() < count)
            shelf.items.append(entry);
    // Every preview made before the view paints.
    TemplateArtwork artwork;
    TemplatePreviewCache cache(artwork);
    int waiting = 0;
    QObject receiver;
    for (const TemplateStyle& entry : shelf.items) {
        ++waiting;
        cache.image(entry, {}, &receiver, [&waiting](const QImage&) { --waiting; });
    }
    const QDeadlineTimer guard(120000);
    while (waiting > 0 && !guard.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    const int width = int(count * 224 - 14);
    TemplateShelfView view(shelf, shelf.items.first().id, {}, 14, cache);
    view.resize(width, 236);
    view.show();
    QCoreApplication::processEvents();
    QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
    view.render(&target);
    for (auto _ : state) {
        QPainter painter(&target);
        view.render(&painter);
    }
    state.SetComplexityN(count);
    state.counters["cards"] = double(view.builtCards().size());
}
BENCHMARK(BM_PaintShelf)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

// A card's thumbnail taking in its finished preview on the main thread: the store keeps
// it, the thumbnail takes it and paints once (the picture scaled to the card).
void BM_TakeInPreviewCard(benchmark::State& state)
{
    installServices();
    const TemplateStyle menu = TemplateStyle::find(QStringLiteral("menu")).value();
    TemplateArtwork artwork;
    benchmark::DoNotOptimize(artwork.render(menu, {}));
    QImage target(QSize(196, 146), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        auto cache = std::make_unique<TemplatePreviewCache>(artwork);
        auto thumbnail = std::make_unique<TemplateThumbnail>(menu, 146, *cache);
        thumbnail->resize(196, 146);
        thumbnail->show();
        // First in, first out: once this returns the thumbnail's render has answered.
        artwork.render(TemplateStyle{}, {});
        state.ResumeTiming();
        QCoreApplication::processEvents();
        thumbnail->render(&target);
        state.PauseTiming();
        if (thumbnail->image().isNull())
            state.SkipWithError("the preview was not taken in");
        thumbnail.reset();
        cache.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TakeInPreviewCard)->Unit(benchmark::kMillisecond);

} // namespace
