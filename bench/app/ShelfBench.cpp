// Painting a shelf of template cards whose previews are in the store, at two shelf
// lengths, every card in view.
#include "app/TemplateShelfView.h"
#include "pages/TemplatePreviews.h"
#include "render/NativeRenderer.h"
#include "text/Font.h"
#include "text/RendererServices.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

void BM_PaintShelf(benchmark::State& state)
{
    static const bool installed = [] {
        Fonts::registerApplicationFonts();
        NativeRenderer::setDefaultServices(rendererServices());
        return true;
    }();
    (void)installed;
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

} // namespace
