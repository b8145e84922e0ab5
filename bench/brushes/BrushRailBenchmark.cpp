// The toolbar brush rails: one drag step of the size rail through to the model's published
// brush (goal 0.2 ms), beside setting a plain QSlider's value, the floor; the repaint of both
// rails (goal 0.3 ms); and opening the pencil's brush strip (goal 20 ms, the library preview
// arriving later). The drag step runs with brush tips of 64 × 64 and 2,048 × 2,048 to show
// that writing the whole brush shares its bitmaps rather than copying them.
#include "brushes/BrushControls.h"
#include "brushes/BrushPreviewRenderer.h"
#include "brushes/ToolbarBrushControls.h"
#include "model/EditorModel.h"

#include <QApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>

#include <benchmark/benchmark.h>

#include <memory>

using namespace brevant;

namespace {

QByteArray documentFile()
{
    const QJsonObject page{{QStringLiteral("kind"), QStringLiteral("page")},
                           {QStringLiteral("width"), 400},
                           {QStringLiteral("height"), 300},
                           {QStringLiteral("order"), 0}};
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), QJsonObject{{QStringLiteral("p1"), page}}}})
        .toJson(QJsonDocument::Compact);
}

std::unique_ptr<EditorModel> makeModel(int tipSide)
{
    auto model = std::make_unique<EditorModel>(documentFile());
    BrushSettings brush = model->brush();
    brush.tip = BrushTip{tipSide, tipSide, QByteArray(qsizetype(tipSide) * tipSide, '\x60')};
    model->setBrush(brush);
    return model;
}

BrushBinding bindingOf(EditorModel* model)
{
    return {[model] { return model->brush(); }, [model](const BrushSettings& brush) { model->setBrush(brush); }};
}

void mouse(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButtons held)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void BM_SizeRailDragStep(benchmark::State& state)
{
    const auto model = makeModel(int(state.range(0)));
    ToolbarBrushControls controls(model.get(), bindingOf(model.get()), std::nullopt, PaintTool::paint,
                                  CanvasToolbarEdge::bottom);
    controls.show();
    BrushRailSlider* rail = controls.sizeRail();
    mouse(rail, QEvent::MouseButtonPress, {40, 18}, Qt::LeftButton);
    mouse(rail, QEvent::MouseMove, {44, 18}, Qt::LeftButton);
    double x = 44;
    double step = 1;
    for (auto _ : state) {
        x += step;
        if (x > 60 || x < 30)
            step = -step;
        mouse(rail, QEvent::MouseMove, {x, 18}, Qt::LeftButton);
        benchmark::DoNotOptimize(model->brush().size);
    }
    rail->cancelPress();
    // The preview's fade ends with the benchmark's widgets.
}
BENCHMARK(BM_SizeRailDragStep)->Arg(64)->Arg(2048)->Unit(benchmark::kMicrosecond);

void BM_PlainSliderFloor(benchmark::State& state)
{
    QSlider slider(Qt::Horizontal);
    slider.setRange(0, 1000);
    slider.show();
    int value = 0;
    for (auto _ : state) {
        value = (value + 7) % 1000;
        slider.setValue(value);
        benchmark::DoNotOptimize(slider.value());
    }
}
BENCHMARK(BM_PlainSliderFloor)->Unit(benchmark::kMicrosecond);

void BM_RepaintRails(benchmark::State& state)
{
    // The rails alone, bound to a brush of their own: a document model's background work
    // would count against the repaint.
    BrushSettings brush = BrushSettings::studioInk();
    ToolbarBrushControls controls(nullptr, {[&] { return brush; }, [&](const BrushSettings& b) { brush = b; }},
                                  std::nullopt, PaintTool::paint, CanvasToolbarEdge::bottom);
    controls.show();
    // At the screen's own ratio, as the widget repaints.
    const qreal ratio = controls.devicePixelRatioF();
    QImage image(controls.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        controls.render(&painter);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(std::to_string(controls.width()) + " x " + std::to_string(controls.height()));
}
BENCHMARK(BM_RepaintRails)->Unit(benchmark::kMicrosecond);

// The same render of a plain QSlider of the same size, the floor.
void BM_RepaintPlainSlider(benchmark::State& state)
{
    QSlider slider(Qt::Horizontal);
    slider.setFixedSize(173, 36);
    slider.show();
    const qreal ratio = slider.devicePixelRatioF();
    QImage image(slider.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        slider.render(&painter);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_RepaintPlainSlider)->Unit(benchmark::kMicrosecond);

void BM_OpenBrushStrip(benchmark::State& state)
{
    const auto model = makeModel(8);
    for (auto _ : state) {
        BrushControls strip(model.get(), CanvasToolbarEdge::bottom);
        strip.show();
        benchmark::DoNotOptimize(strip.sizeHint());
    }
    // Previews asked for along the way finish before the model goes.
    BrushPreviewRenderer::cacheSize();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_OpenBrushStrip)->Unit(benchmark::kMillisecond);

} // namespace
