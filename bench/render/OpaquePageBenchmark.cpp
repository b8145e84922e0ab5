// A plain opaque page per core: an A4 page at 2x holding opaque solid rectangles (some on
// whole pixels), ellipses and paths, some turned, nothing faded and no effect, composed
// from a cold renderer, at two sizes so that the cost can be seen to follow the shapes.
// The peer is librsvg drawing the same page, written as SVG and read before the clock,
// into a cairo image surface of the same size on one thread. Both are timed in CPU
// seconds of all the process's threads (ours spreads over the cores, librsvg does not),
// in turns that change who goes first; the counters give both and the peer's over ours.
#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <QElapsedTimer>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <sys/resource.h>

#include <cmath>
#include <map>
#include <random>

using namespace brevant;

namespace {

constexpr double kPageW = 595, kPageH = 842, kScale = 2;

struct Scene {
    QJsonObject document;
    QByteArray svg;
};

QString num(double v) { return QString::number(v, 'g', 10); }

const Scene& scene(int count)
{
    static std::map<int, Scene> made;
    if (auto it = made.find(count); it != made.end())
        return it->second;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(0, 1);
    Scene sc;
    sc.document.insert(QStringLiteral("page"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                           {QStringLiteral("width"), kPageW},
                                                           {QStringLiteral("height"), kPageH},
                                                           {QStringLiteral("fill"), QStringLiteral("#FFFFFF")}});
    QString body;
    for (int i = 0; i < count; ++i) {
        const double pick = unit(rng);
        const QString kind = pick < 0.5    ? QStringLiteral("rect")
                             : pick < 0.75 ? QStringLiteral("ellipse")
                                           : QStringLiteral("path");
        // Half the rectangles lie on whole pixels, as shapes snapped to a grid do.
        const bool whole = kind == QLatin1StringView("rect") && i % 2 == 0;
        const auto length = [&](double v) { return whole ? std::round(v) : std::round(v * 100) / 100; };
        const double w = length(12 + unit(rng) * 110), h = length(12 + unit(rng) * 110);
        const double x = length(unit(rng) * (kPageW - w)), y = length(unit(rng) * (kPageH - h));
        const double rotation = !whole && unit(rng) < 0.15 ? std::round(unit(rng) * 3600) / 10 : 0;
        const QString fill = QColor::fromHsvF(float(unit(rng)), 0.6f, 0.9f).name(QColor::HexRgb).toUpper();
        QJsonObject node{{QStringLiteral("kind"), kind},
                         {QStringLiteral("page"), QStringLiteral("page")},
                         {QStringLiteral("x"), x},
                         {QStringLiteral("y"), y},
                         {QStringLiteral("width"), w},
                         {QStringLiteral("height"), h},
                         {QStringLiteral("fill"), fill},
                         {QStringLiteral("order"), i},
                         {QStringLiteral("rotation"), rotation}};
        QString shape;
        if (kind == QLatin1StringView("path")) {
            const QString d =
                QStringLiteral("M 0 %2 C 0 0 %1 0 %1 %2 L %3 %4 Z").arg(num(w), num(h * 0.6), num(w / 2), num(h));
            node.insert(QStringLiteral("path"), d);
            node.insert(QStringLiteral("pathWidth"), w);
            node.insert(QStringLiteral("pathHeight"), h);
            shape = QStringLiteral("<path d=\"%1\" fill-rule=\"evenodd\"").arg(d);
        } else if (kind == QLatin1StringView("ellipse")) {
            shape = QStringLiteral("<ellipse cx=\"%1\" cy=\"%2\" rx=\"%1\" ry=\"%2\"").arg(num(w / 2), num(h / 2));
        } else {
            shape = QStringLiteral("<rect width=\"%1\" height=\"%2\"").arg(num(w), num(h));
        }
        sc.document.insert(QStringLiteral("n%1").arg(i, 5, 10, QLatin1Char('0')), node);
        const QString turn =
            rotation != 0 ? QStringLiteral(" rotate(%1 %2 %3)").arg(num(rotation), num(w / 2), num(h / 2)) : QString();
        body += QStringLiteral("<g transform=\"translate(%1 %2)%3\">%4 fill=\"%5\"/></g>\n")
                    .arg(num(x), num(y), turn, shape, fill);
    }
    sc.svg = (QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" "
                             "viewBox=\"0 0 %3 %4\">\n<rect width=\"%3\" height=\"%4\" fill=\"#FFFFFF\"/>\n")
                  .arg(num(kPageW * kScale), num(kPageH * kScale), num(kPageW), num(kPageH))
              + body + QStringLiteral("</svg>\n"))
                 .toUtf8();
    return made.emplace(count, std::move(sc)).first->second;
}

// CPU seconds of all the process's threads so far.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Cost {
    double wall = -1;
    double cpu = 0;
};

Cost ours(const Scene& sc)
{
    static const PageRenderer::Services services = rendererServices();
    PageRenderer renderer(false, services);
    const double cpu = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    auto image = renderer.composition(sc.document, QStringLiteral("page"), kScale, false);
    benchmark::DoNotOptimize(image);
    return image ? Cost{timer.nsecsElapsed() / 1e9, cpuSeconds() - cpu} : Cost{};
}

Cost librsvg(const Scene& sc)
{
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(sc.svg.constData()), gsize(sc.svg.size()), &error);
    if (!handle) {
        g_clear_error(&error);
        return {};
    }
    const double cpu = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    const int w = int(kPageW * kScale), h = int(std::ceil(kPageH * kScale));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, double(w), double(h)};
    const bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
    cairo_surface_flush(surface);
    const Cost cost{timer.nsecsElapsed() / 1e9, cpuSeconds() - cpu};
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    g_clear_error(&error);
    return ok ? cost : Cost{};
}

// Argument: the shapes on the page. The iteration time is ours in CPU seconds.
void BM_OpaquePagePerCore(benchmark::State& state)
{
    const Scene& sc = scene(int(state.range(0)));
    Cost mine, theirs;
    mine.wall = theirs.wall = 0;
    int turn = 0;
    for (auto _ : state) {
        Cost a, b;
        if (turn++ % 2) {
            b = librsvg(sc);
            a = ours(sc);
        } else {
            a = ours(sc);
            b = librsvg(sc);
        }
        if (a.wall < 0 || b.wall < 0) {
            state.SkipWithError("a page was not drawn");
            return;
        }
        state.SetIterationTime(a.cpu);
        mine.wall += a.wall;
        mine.cpu += a.cpu;
        theirs.wall += b.wall;
        theirs.cpu += b.cpu;
    }
    const double n = double(state.iterations());
    state.counters["ours_cpu_ms"] = mine.cpu / n * 1e3;
    state.counters["ours_ms"] = mine.wall / n * 1e3;
    state.counters["librsvg_cpu_ms"] = theirs.cpu / n * 1e3;
    state.counters["librsvg_ms"] = theirs.wall / n * 1e3;
    state.counters["librsvg_over_ours_cpu"] = theirs.cpu / std::max(mine.cpu, 1e-9);
}
BENCHMARK(BM_OpaquePagePerCore)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

} // namespace
