// Page composition speed: an A4 page at 2x with 1,000 rectangles, ellipses and paths
// (solid and gradient fills, strokes, some faded, some with drop shadows), painted by
// the project's own node painting and effect chain into an image in memory, from cold
// renderer caches and after moving one node. The peer is librsvg's C API rendering the
// same shapes, written as SVG, into a cairo image surface of the same size in this
// process; the two run interleaved, each from nothing, in turns that rotate who goes
// first, timed in wall time and in CPU time of all threads (ours uses several cores,
// librsvg one). A plain page of 1,000 such shapes with opaque solid fills alone
// shows the cost of painting and composing without effects.
#include "core/NodeAccess.h"
#include "render/Colour.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"
#include "vector/GradientGeometry.h"
#include "vector/GradientStops.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QLineF>

#include <benchmark/benchmark.h>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <sys/resource.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>

using namespace brevant;

namespace {

constexpr double kPageW = 595, kPageH = 842, kScale = 2;
constexpr int kShapes = 1000;

struct Scene {
    QJsonObject document;
    QString svg;
};

QString num(double v) { return QString::number(v, 'g', 10); }

QString svgStops(const QJsonObject& node)
{
    QString out;
    for (const GradientStops::GradientStop& stop : GradientStops::read(node))
        out += QStringLiteral("<stop offset=\"%1\" stop-color=\"%2\" stop-opacity=\"%3\"/>")
                   .arg(num(stop.position), stop.color, num(stop.opacity));
    return out;
}

// The page with its drop shadows, the same page without them (librsvg's filters cost
// far more than its shapes, so the page is timed both ways), and a plain page of
// 1,000 shapes made the same way but opaque, with solid fills and nothing else.
enum class Variant { withoutShadows = 0, withShadows = 1, plain = 2 };

Scene makeScene(Variant variant)
{
    const bool shadows = variant == Variant::withShadows, plain = variant == Variant::plain;
    std::mt19937 rng(20261221);
    std::uniform_real_distribution<double> unit(0, 1);
    Scene scene;
    scene.document.insert(QStringLiteral("page"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                              {QStringLiteral("width"), kPageW},
                                                              {QStringLiteral("height"), kPageH},
                                                              {QStringLiteral("fill"), QStringLiteral("#FFFFFF")}});
    QString defs, body;
    const auto colour = [&] { return hexString(QColor::fromHsvF(float(unit(rng)), 0.6f, 0.9f)); };
    for (int i = 0; i < kShapes; ++i) {
        const double pick = unit(rng);
        const QString kind = pick < 0.4   ? QStringLiteral("rect")
                             : pick < 0.7 ? QStringLiteral("ellipse")
                                          : QStringLiteral("path");
        const double w = std::round((12 + unit(rng) * 110) * 100) / 100;
        const double h = std::round((12 + unit(rng) * 110) * 100) / 100;
        const double x = std::round(unit(rng) * (kPageW - w) * 100) / 100;
        const double y = std::round(unit(rng) * (kPageH - h) * 100) / 100;
        const double rotation = unit(rng) < 0.2 ? std::round(unit(rng) * 3600) / 10 : 0;
        const QString fill = colour();
        const QString id = QStringLiteral("n%1").arg(i, 4, 10, QLatin1Char('0'));
        QJsonObject node{{QStringLiteral("kind"), kind},
                         {QStringLiteral("page"), QStringLiteral("page")},
                         {QStringLiteral("x"), x},
                         {QStringLiteral("y"), y},
                         {QStringLiteral("width"), w},
                         {QStringLiteral("height"), h},
                         {QStringLiteral("fill"), fill},
                         {QStringLiteral("order"), i},
                         {QStringLiteral("rotation"), rotation}};
        QString paint = fill;
        const double g = unit(rng);
        if (g < 0.2 && !plain) {
            // Linear or radial gradients of two stops, one of them fading.
            const bool radial = g < 0.07;
            node.insert(QStringLiteral("gradientType"), radial ? QStringLiteral("radial") : QStringLiteral("linear"));
            node.insert(QStringLiteral("gradientAngle"), std::round(unit(rng) * 360));
            node.insert(
                QStringLiteral("gradientStops"),
                QStringLiteral(
                    R"([{"id":"a","position":0,"color":"%1","opacity":1},{"id":"b","position":1,"color":"%2","opacity":%3}])")
                    .arg(colour(), colour(), num(std::round(unit(rng) * 100) / 100)));
            const GradientGeometry::Points p = GradientGeometry::points(node);
            if (radial)
                defs += QStringLiteral("<radialGradient id=\"g%1\" gradientUnits=\"userSpaceOnUse\" cx=\"%2\" "
                                       "cy=\"%3\" r=\"%4\">%5</radialGradient>\n")
                            .arg(id, num(p.center.x()), num(p.center.y()), num(QLineF(p.center, p.end).length()),
                                 svgStops(node));
            else
                defs +=
                    QStringLiteral("<linearGradient id=\"g%1\" gradientUnits=\"userSpaceOnUse\" x1=\"%2\" y1=\"%3\" "
                                   "x2=\"%4\" y2=\"%5\">%6</linearGradient>\n")
                        .arg(id, num(p.start.x()), num(p.start.y()), num(p.end.x()), num(p.end.y()), svgStops(node));
            paint = QStringLiteral("url(#g%1)").arg(id);
        }
        QString stroke;
        if (unit(rng) < 0.3 && !plain) {
            const double sw = std::round((1 + unit(rng) * 4) * 10) / 10;
            const QString sc = colour();
            node.insert(QStringLiteral("strokeWidth"), sw);
            node.insert(QStringLiteral("stroke"), sc);
            node.insert(QStringLiteral("strokeAlignment"), QStringLiteral("center"));
            stroke = QStringLiteral(" stroke=\"%1\" stroke-width=\"%2\" stroke-miterlimit=\"10\"").arg(sc, num(sw));
        }
        QString group;
        if (unit(rng) < 0.15 && !plain) {
            const double opacity = std::round((0.3 + unit(rng) * 0.6) * 100) / 100;
            node.insert(QStringLiteral("opacity"), opacity);
            group += QStringLiteral(" opacity=\"%1\"").arg(num(opacity));
        }
        if (unit(rng) < 0.05 && shadows) {
            // A drop shadow: the silhouette blurred (sigma = radius), moved down, faded.
            const double radius = 4 + std::round(unit(rng) * 4), sy = 4, so = 0.4;
            node.insert(QStringLiteral("shadowOpacity"), so);
            node.insert(QStringLiteral("shadowRadius"), radius);
            node.insert(QStringLiteral("shadowY"), sy);
            const double m = 3 * radius + 10;
            defs +=
                QStringLiteral(
                    "<filter id=\"s%1\" filterUnits=\"userSpaceOnUse\" x=\"%2\" y=\"%3\" width=\"%4\" height=\"%5\">"
                    "<feGaussianBlur in=\"SourceAlpha\" stdDeviation=\"%6\"/><feOffset dy=\"%7\"/>"
                    "<feComponentTransfer><feFuncA type=\"linear\" slope=\"%8\"/></feComponentTransfer>"
                    "<feMerge><feMergeNode/><feMergeNode in=\"SourceGraphic\"/></feMerge></filter>\n")
                    .arg(id, num(-m), num(-m), num(w + 2 * m), num(h + 2 * m + sy), num(radius), num(sy), num(so));
            group += QStringLiteral(" filter=\"url(#s%1)\"").arg(id);
        }
        QString shape;
        if (kind == QLatin1StringView("path")) {
            // A closed blob of cubic curves through points around the centre of the box.
            const int points = 3 + int(unit(rng) * 5);
            QList<QPointF> around;
            for (int k = 0; k < points; ++k) {
                const double a = 2 * M_PI * k / points;
                const double r = 0.25 + unit(rng) * 0.25;
                around.append(QPointF(w * (0.5 + r * std::cos(a)), h * (0.5 + r * std::sin(a))));
            }
            QString d = QStringLiteral("M %1 %2").arg(num(around[0].x()), num(around[0].y()));
            for (int k = 0; k < points; ++k) {
                const QPointF a = around[k], b = around[(k + 1) % points];
                const QPointF c1 =
                    a + (b - a) * 0.3 + QPointF(w * (unit(rng) * 0.2 - 0.1), h * (unit(rng) * 0.2 - 0.1));
                const QPointF c2 =
                    a + (b - a) * 0.7 + QPointF(w * (unit(rng) * 0.2 - 0.1), h * (unit(rng) * 0.2 - 0.1));
                d += QStringLiteral(" C %1 %2 %3 %4 %5 %6")
                         .arg(num(c1.x()), num(c1.y()), num(c2.x()), num(c2.y()), num(b.x()), num(b.y()));
            }
            d += QStringLiteral(" Z");
            node.insert(QStringLiteral("path"), d);
            node.insert(QStringLiteral("pathWidth"), w);
            node.insert(QStringLiteral("pathHeight"), h);
            shape = QStringLiteral("<path d=\"%1\" fill-rule=\"evenodd\"").arg(d);
        } else if (kind == QLatin1StringView("ellipse")) {
            shape = QStringLiteral("<ellipse cx=\"%1\" cy=\"%2\" rx=\"%1\" ry=\"%2\"").arg(num(w / 2), num(h / 2));
        } else {
            shape = QStringLiteral("<rect width=\"%1\" height=\"%2\"").arg(num(w), num(h));
        }
        scene.document.insert(id, node);
        const QString turn =
            rotation != 0 ? QStringLiteral(" rotate(%1 %2 %3)").arg(num(rotation), num(w / 2), num(h / 2)) : QString();
        body += QStringLiteral("<g transform=\"translate(%1 %2)%3\"%4>%5 fill=\"%6\"%7/></g>\n")
                    .arg(num(x), num(y), turn, group, shape, paint, stroke);
    }
    scene.svg =
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %3 %4\">\n"
                       "<defs>%5</defs>\n<rect width=\"%3\" height=\"%4\" fill=\"#FFFFFF\"/>\n")
            .arg(num(kPageW * kScale), num(kPageH * kScale), num(kPageW), num(kPageH), defs)
        + body + QStringLiteral("</svg>\n");
    return scene;
}

const Scene& scene(Variant variant = Variant::withShadows)
{
    static const std::array<Scene, 3> scenes = {makeScene(Variant::withoutShadows), makeScene(Variant::withShadows),
                                                makeScene(Variant::plain)};
    return scenes[size_t(variant)];
}

// CPU seconds of all the process's threads so far.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Wall and CPU seconds of one run.
struct Cost {
    double wall = -1;
    double cpu = 0;
};

// What the application installs: node painting with text, the effect chain.
PageRenderer::Services services()
{
    static const PageRenderer::Services s = rendererServices();
    return s;
}

Cost renderCold(Variant variant)
{
    PageRenderer renderer(false, services());
    const double cpu = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    auto image = renderer.composition(scene(variant).document, QStringLiteral("page"), kScale, false);
    benchmark::DoNotOptimize(image);
    return Cost{timer.nsecsElapsed() / 1e9, cpuSeconds() - cpu};
}

// Argument: the page variant (0 without shadows, 1 with them, 2 plain).
void BM_PageCold(benchmark::State& state)
{
    const auto variant = Variant(state.range(0));
    scene(variant);
    for (auto _ : state) {
        PageRenderer renderer(false, services());
        auto image = renderer.composition(scene(variant).document, QStringLiteral("page"), kScale, false);
        if (!image)
            state.SkipWithError("no image");
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_PageCold)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument 1: an interactive renderer (as for drags), which keeps no resampled layers.
void BM_PageWarmAfterMove(benchmark::State& state)
{
    PageRenderer renderer(state.range(0) != 0, services());
    QJsonObject document = scene().document;
    renderer.composition(document, QStringLiteral("page"), kScale, false);
    const QString moved = QStringLiteral("n0500");
    QJsonObject node = document.value(moved).toObject();
    const double x = node.value(QLatin1StringView("x")).toDouble();
    int step = 0;
    const qsizetype paintsBefore = renderer.paintCount();
    for (auto _ : state) {
        node.insert(QStringLiteral("x"), x + (++step % 2 ? 7.5 : 0));
        document.insert(moved, node);
        auto image = renderer.composition(document, QStringLiteral("page"), kScale, false);
        benchmark::DoNotOptimize(image);
    }
    state.counters["repaints"] = double(renderer.paintCount() - paintsBefore);
}
BENCHMARK(BM_PageWarmAfterMove)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// librsvg from nothing: the document parsed from its text, then rendered into a new
// cairo image surface of the page's pixel size.
Cost librsvgCold(Variant variant, bool parseTimed)
{
    const QByteArray svg = scene(variant).svg.toUtf8();
    double cpu = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.constData()), gsize(svg.size()), &error);
    if (!handle) {
        g_clear_error(&error);
        return {};
    }
    if (!parseTimed) {
        timer.restart();
        cpu = cpuSeconds();
    }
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

void BM_LibrsvgCold(benchmark::State& state)
{
    scene();
    for (auto _ : state) {
        const Cost cost = librsvgCold(Variant::withShadows, state.range(0) != 0);
        if (cost.wall < 0) {
            state.SkipWithError("librsvg failed");
            return;
        }
        state.SetIterationTime(cost.wall);
    }
}
// Argument 1 times the parse of the document text as well.
BENCHMARK(BM_LibrsvgCold)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// Ours and the peer interleaved, each cold, at the same size, the order of the three
// runs rotating from one iteration to the next: the iteration time is ours; the counters
// give the means of both in wall and CPU time and the peer's time over ours. Argument:
// the page variant (1 with drop shadows, 0 without, 2 plain).
void BM_PageAgainstLibrsvg(benchmark::State& state)
{
    const auto variant = Variant(state.range(0));
    scene(variant);
    Cost ours, peer, peerParsed;
    const auto add = [](Cost& sum, const Cost& one) {
        sum.wall += one.wall;
        sum.cpu += one.cpu;
    };
    ours = peer = peerParsed = Cost{0, 0};
    int turn = 0;
    bool failed = false;
    for (auto _ : state) {
        Cost mine, theirs, theirsParsed;
        const std::array<std::function<void()>, 3> runs = {
            [&] { mine = renderCold(variant); },
            [&] { theirs = librsvgCold(variant, false); },
            [&] { theirsParsed = librsvgCold(variant, true); },
        };
        for (int i = 0; i < 3; ++i)
            runs[size_t((turn + i) % 3)]();
        ++turn;
        if (theirs.wall < 0 || theirsParsed.wall < 0) {
            failed = true;
            break;
        }
        state.SetIterationTime(mine.wall);
        add(ours, mine);
        add(peer, theirs);
        add(peerParsed, theirsParsed);
    }
    if (failed) {
        state.SkipWithError("librsvg failed");
        return;
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours.wall / n * 1e3;
    state.counters["ours_cpu_ms"] = ours.cpu / n * 1e3;
    state.counters["librsvg_ms"] = peer.wall / n * 1e3;
    state.counters["librsvg_cpu_ms"] = peer.cpu / n * 1e3;
    state.counters["librsvg_parsed_ms"] = peerParsed.wall / n * 1e3;
    state.counters["librsvg_over_ours"] = peer.wall / std::max(ours.wall, 1e-9);
    state.counters["librsvg_over_ours_cpu"] = peer.cpu / std::max(ours.cpu, 1e-9);
}
BENCHMARK(BM_PageAgainstLibrsvg)
    ->Arg(1)
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(12);

} // namespace
