// The pencil: the live preview of one pointer move (the outline of every sample so far,
// rebuilt as each overlay refresh does) at 500, 2,000 and 8,192 samples, the most a stroke
// holds, for ink and charcoal; beside it filling that outline once with QPainter as the
// floor; and inserting a stroke of 500 and 2,000 samples through the engine as one node.
#include "brushes/VectorBrushInsertion.h"
#include "brushes/VectorBrushService.h"
#include "canvas/VectorToolSession.h"
#include "model/EditorModel.h"

#include <QImage>
#include <QJsonDocument>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace brevant;

namespace {

// A wavy stroke across a page with pressure rising and falling, a sample every 0.6 units.
QList<BrushSample> samples(int count)
{
    QList<BrushSample> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        BrushSample s;
        const double t = double(i) / count;
        s.point = QPointF(50 + 0.6 * i * std::cos(0.0004 * i), 400 + 120 * std::sin(12 * t) + 0.05 * i);
        s.pressure = 0.3 + 0.6 * std::abs(std::sin(9 * t));
        s.tiltX = 20;
        s.time = 0.004 * i;
        list.append(s);
    }
    return list;
}

BrushSettings medium(int index)
{
    if (index == 0)
        return BrushSettings::studioInk();
    for (const BrushSettings& brush : BrushSettings::vectorPresets())
        if (brush.id == u"charcoal")
            return brush;
    return BrushSettings::studioInk();
}

QByteArray emptyPage()
{
    const QJsonObject table{{QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                               {QStringLiteral("width"), 6000},
                                                               {QStringLiteral("height"), 2000},
                                                               {QStringLiteral("order"), 0}}}};
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

// A session drawing with the pencil, its samples recorded already.
struct Drawing {
    EditorModel model{emptyPage()};
    VectorToolSession session;

    Drawing(int count, int brush)
    {
        EditorServices::setVectorBrushes(&vectorBrushService());
        session.currentTool = EditorTool::pencil;
        session.strokeBrush = medium(brush);
        session.strokeBrush.seed = 7;
        session.freehand = samples(count);
    }
    ~Drawing() { EditorServices::setVectorBrushes(nullptr); }
};

void BM_PencilPreview(benchmark::State& state)
{
    Drawing drawing(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(drawing.session.parts(drawing.model));
    state.SetLabel(state.range(1) == 0 ? "ink" : "charcoal");
}
BENCHMARK(BM_PencilPreview)->ArgsProduct({{500, 2000, 8192}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_PencilPreviewFillFloor(benchmark::State& state)
{
    Drawing drawing(int(state.range(0)), int(state.range(1)));
    const QPainterPath outline = VectorSubpath::path(drawing.session.parts(drawing.model));
    QImage image(1600, 1000, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(0.25, 1);
        painter.fillPath(outline, QColor(32, 59, 48));
    }
    state.SetLabel(state.range(1) == 0 ? "ink" : "charcoal");
}
BENCHMARK(BM_PencilPreviewFillFloor)->ArgsProduct({{500, 2000, 8192}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_PencilInsert(benchmark::State& state)
{
    EditorModel model(emptyPage());
    const QList<BrushSample> stroke = samples(int(state.range(0)));
    const BrushSettings brush = BrushSettings::studioInk();
    for (auto _ : state) {
        insertBrush(model, stroke, brush, std::nullopt);
        state.PauseTiming();
        if (model.errorMessage() || !model.canUndo())
            state.SkipWithError("The stroke was not inserted.");
        model.undo();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PencilInsert)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
