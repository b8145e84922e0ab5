// Page composition speed: an A4 page at 2x with 1,000 mixed rectangles, ellipses and
// paths, from cold caches and after moving one node; the same shapes written as SVG and
// rendered by rsvg-convert at the same size are the peer.
#include "core/NodeAccess.h"
#include "render/Colour.h"
#include "render/NativeRenderer.h"
#include "vector/VectorPath.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

using namespace brevant;

namespace {

constexpr double kPageW = 595, kPageH = 842, kScale = 2;
constexpr int kShapes = 1000;

// The benchmark's own node painter: solid fills of rectangles, ellipses and paths,
// enough for shapes without effects.
bool paintShape(NativeRenderer&, const QJsonObject& node, Drawing& drawing)
{
    const double w = number(node, QLatin1StringView("width"), 0), h = number(node, QLatin1StringView("height"), 0);
    const QString kind = text(node, QLatin1StringView("kind"));
    QPainterPath shape;
    if (kind == QLatin1StringView("ellipse")) {
        shape.addEllipse(QRectF(0, 0, w, h));
    } else if (kind == QLatin1StringView("path")) {
        try {
            shape = VectorPath::painterPath(text(node, QLatin1StringView("path")));
        } catch (const std::exception&) {
            return false;
        }
        const double pw = std::max(number(node, QLatin1StringView("pathWidth"), w), 1.0);
        const double ph = std::max(number(node, QLatin1StringView("pathHeight"), h), 1.0);
        shape = QTransform::fromScale(w / pw, h / ph).map(shape);
    } else {
        shape.addRect(QRectF(0, 0, w, h));
    }
    drawing.fill(shape, FillRule::NonZero,
                 Paint::solid(colorFromHex(text(node, QLatin1StringView("fill"), QStringLiteral("#FFFFFF")))));
    return true;
}

struct Scene {
    QJsonObject document;
    QString svg;
};

QString num(double v)
{
    return QString::number(v, 'g', 10);
}

Scene makeScene()
{
    std::mt19937 rng(20261221);
    std::uniform_real_distribution<double> unit(0, 1);
    Scene scene;
    scene.document.insert(QStringLiteral("page"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                              {QStringLiteral("width"), kPageW},
                                                              {QStringLiteral("height"), kPageH},
                                                              {QStringLiteral("fill"), QStringLiteral("#FFFFFF")}});
    QString body;
    for (int i = 0; i < kShapes; ++i) {
        const double pick = unit(rng);
        const QString kind = pick < 0.4 ? QStringLiteral("rect") : pick < 0.7 ? QStringLiteral("ellipse") : QStringLiteral("path");
        const double w = std::round((12 + unit(rng) * 110) * 100) / 100;
        const double h = std::round((12 + unit(rng) * 110) * 100) / 100;
        const double x = std::round(unit(rng) * (kPageW - w) * 100) / 100;
        const double y = std::round(unit(rng) * (kPageH - h) * 100) / 100;
        const double rotation = unit(rng) < 0.2 ? std::round(unit(rng) * 3600) / 10 : 0;
        const QString fill = hexString(QColor::fromHsvF(float(unit(rng)), 0.6f, 0.9f));
        QJsonObject node{{QStringLiteral("kind"), kind},   {QStringLiteral("page"), QStringLiteral("page")},
                         {QStringLiteral("x"), x},         {QStringLiteral("y"), y},
                         {QStringLiteral("width"), w},     {QStringLiteral("height"), h},
                         {QStringLiteral("fill"), fill},   {QStringLiteral("order"), i},
                         {QStringLiteral("rotation"), rotation}};
        QString pathData;
        if (kind == QLatin1StringView("path")) {
            // A closed blob of cubic curves through points around the centre of a 100 box.
            const int points = 3 + int(unit(rng) * 5);
            QList<QPointF> around;
            for (int k = 0; k < points; ++k) {
                const double a = 2 * M_PI * k / points;
                const double r = 25 + unit(rng) * 25;
                around.append(QPointF(50 + r * std::cos(a), 50 + r * std::sin(a)));
            }
            pathData = QStringLiteral("M %1 %2").arg(num(around[0].x()), num(around[0].y()));
            for (int k = 0; k < points; ++k) {
                const QPointF a = around[k], b = around[(k + 1) % points];
                const QPointF c1 = a + (b - a) * 0.3 + QPointF(unit(rng) * 20 - 10, unit(rng) * 20 - 10);
                const QPointF c2 = a + (b - a) * 0.7 + QPointF(unit(rng) * 20 - 10, unit(rng) * 20 - 10);
                pathData += QStringLiteral(" C %1 %2 %3 %4 %5 %6")
                                .arg(num(c1.x()), num(c1.y()), num(c2.x()), num(c2.y()), num(b.x()), num(b.y()));
            }
            pathData += QStringLiteral(" Z");
            node.insert(QStringLiteral("path"), pathData);
            node.insert(QStringLiteral("pathWidth"), 100);
            node.insert(QStringLiteral("pathHeight"), 100);
        }
        const QString id = QStringLiteral("n%1").arg(i, 4, 10, QLatin1Char('0'));
        scene.document.insert(id, node);

        const QString turn = rotation != 0 ? QStringLiteral(" transform=\"rotate(%1 %2 %3)\"")
                                                 .arg(num(rotation), num(x + w / 2), num(y + h / 2))
                                           : QString();
        if (kind == QLatin1StringView("rect"))
            body += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\"%6/>\n")
                        .arg(num(x), num(y), num(w), num(h), fill, turn);
        else if (kind == QLatin1StringView("ellipse"))
            body += QStringLiteral("<ellipse cx=\"%1\" cy=\"%2\" rx=\"%3\" ry=\"%4\" fill=\"%5\"%6/>\n")
                        .arg(num(x + w / 2), num(y + h / 2), num(w / 2), num(h / 2), fill, turn);
        else
            body += QStringLiteral("<g%1><path transform=\"translate(%2 %3) scale(%4 %5)\" d=\"%6\" fill=\"%7\"/></g>\n")
                        .arg(turn, num(x), num(y), num(w / 100), num(h / 100), pathData, fill);
    }
    scene.svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %3 %4\">\n"
                               "<rect width=\"%3\" height=\"%4\" fill=\"#FFFFFF\"/>\n")
                    .arg(num(kPageW * kScale), num(kPageH * kScale), num(kPageW), num(kPageH)) +
                body + QStringLiteral("</svg>\n");
    return scene;
}

const Scene& scene()
{
    static const Scene s = makeScene();
    return s;
}

NativeRenderer::Services services()
{
    NativeRenderer::Services s;
    s.drawArtwork = paintShape;
    return s;
}

double renderCold()
{
    NativeRenderer renderer(false, services());
    QElapsedTimer timer;
    timer.start();
    auto image = renderer.composition(scene().document, QStringLiteral("page"), kScale, false);
    benchmark::DoNotOptimize(image);
    return timer.nsecsElapsed() / 1e9;
}

void BM_PageCold(benchmark::State& state)
{
    scene();
    for (auto _ : state) {
        NativeRenderer renderer(false, services());
        auto image = renderer.composition(scene().document, QStringLiteral("page"), kScale, false);
        if (!image)
            state.SkipWithError("no image");
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_PageCold)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument 1: an interactive renderer (as for drags), which keeps no resampled layers.
void BM_PageWarmAfterMove(benchmark::State& state)
{
    NativeRenderer renderer(state.range(0) != 0, services());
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

// The peer: rsvg-convert on the same shapes, as one process per render (parsing,
// rendering and writing the PNG), with the ratio to one cold render of ours.
void BM_RsvgConvertPeer(benchmark::State& state)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("rsvg-convert"));
    if (tool.isEmpty()) {
        state.SkipWithError("rsvg-convert is not installed");
        return;
    }
    QTemporaryDir dir;
    const QString svgPath = dir.filePath(QStringLiteral("page.svg"));
    QFile svg(svgPath);
    svg.open(QIODevice::WriteOnly);
    svg.write(scene().svg.toUtf8());
    svg.close();
    const QStringList args{QStringLiteral("-w"), QString::number(int(kPageW * kScale)), QStringLiteral("-h"),
                           QString::number(int(std::ceil(kPageH * kScale))), QStringLiteral("-f"), QStringLiteral("png"),
                           QStringLiteral("-o"), dir.filePath(QStringLiteral("page.png")), svgPath};
    double peer = 0, ours = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QProcess process;
        process.start(tool, args);
        process.waitForFinished(60000);
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (process.exitCode() != 0) {
            state.SkipWithError("rsvg-convert failed");
            return;
        }
        state.SetIterationTime(seconds);
        peer += seconds;
        state.PauseTiming();
        ours += renderCold();
        state.ResumeTiming();
    }
    state.counters["cold_ms"] = ours / double(state.iterations()) * 1e3;
    state.counters["peer_over_cold"] = peer / std::max(ours, 1e-9);
}
BENCHMARK(BM_RsvgConvertPeer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

} // namespace
