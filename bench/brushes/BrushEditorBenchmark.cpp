// The brush editor's sections: building each one (goal 5 ms, "Colour" the largest) and
// refreshing it after a brush change (goal 0.3 ms, as it runs on every slider step while the
// preview follows), beside refreshing one plain QSlider row, the floor. The "Texture" refresh
// runs at two tip sizes, 64 × 64 and 2,048 × 2,048, to show that the brush's bitmaps are
// shared, not copied, by each read of the binding.
#include "brushes/BrushDynamicsControls.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QSignalBlocker>
#include <QSlider>

#include <benchmark/benchmark.h>

#include <array>

using namespace brevant;

namespace {

const std::array<QString, 9> sections{
    QStringLiteral("Stroke"),  QStringLiteral("Size"),       QStringLiteral("Shape"),
    QStringLiteral("Scatter"), QStringLiteral("Opacity"),    QStringLiteral("Colour"),
    QStringLiteral("Texture"), QStringLiteral("Dual Brush"), QStringLiteral("Rendering")};

BrushTip tipOf(int side) { return {side, side, QByteArray(qsizetype(side) * side, '\x60')}; }

// A brush with every part present, so each section shows all its rows.
BrushSettings fullBrush(int tipSide)
{
    BrushSettings brush = BrushSettings::studioInk();
    brush.tip = tipOf(tipSide);
    BrushDynamics dynamics;
    dynamics.texture = BrushDynamics::Texture{
        tipOf(tipSide), 1, 0.5, 100, 100, false, false, QStringLiteral("multiply"), BrushDynamicChannel{}};
    dynamics.dual = BrushDynamics::Dual{};
    dynamics.dual->tip = tipOf(tipSide);
    dynamics.dual->shape.size = 20;
    dynamics.dual->count = 2;
    brush.dynamics = dynamics;
    return brush;
}

void sectionArguments(benchmark::internal::Benchmark* bench)
{
    for (std::size_t i = 0; i < sections.size(); ++i)
        bench->Arg(int(i));
}

void BM_BuildSection(benchmark::State& state)
{
    const QString& section = sections[std::size_t(state.range(0))];
    state.SetLabel(section.toStdString());
    BrushSettings brush = fullBrush(64);
    const BrushBinding binding{[&] { return brush; }, [&](const BrushSettings& next) { brush = next; }};
    for (auto _ : state) {
        BrushDynamicsControls view(binding, section, false);
        benchmark::DoNotOptimize(view.rows().size());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_BuildSection)->Apply(sectionArguments)->Unit(benchmark::kMicrosecond);

// The brush changed elsewhere (the stroke's flow and a channel's jitter) and the view shows it.
void BM_RefreshSection(benchmark::State& state)
{
    const QString& section = sections[std::size_t(state.range(0))];
    state.SetLabel(section.toStdString());
    BrushSettings brush = fullBrush(64);
    const BrushBinding binding{[&] { return brush; }, [&](const BrushSettings& next) { brush = next; }};
    BrushDynamicsControls view(binding, section, false);
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) % 1000;
        brush.flow = step / 1000.0;
        brush.dynamics->opacity.jitter = step / 1000.0;
        view.refresh();
    }
}
BENCHMARK(BM_RefreshSection)->Apply(sectionArguments)->Unit(benchmark::kMicrosecond);

// One step of the "Flow" slider: the write through the binding and the refresh after it.
void BM_FlowSliderStep(benchmark::State& state)
{
    BrushSettings brush = fullBrush(64);
    const BrushBinding binding{[&] { return brush; }, [&](const BrushSettings& next) { brush = next; }};
    BrushDynamicsControls view(binding, QStringLiteral("Stroke"), false);
    QSlider* flow = nullptr;
    for (const BrushDynamicsControls::Row& row : view.rows())
        if (row.label == QLatin1String("Flow"))
            flow = row.slider;
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) % 1000;
        flow->setValue(step);
    }
    benchmark::DoNotOptimize(brush.flow);
}
BENCHMARK(BM_FlowSliderStep)->Unit(benchmark::kMicrosecond);

// The "Texture" section's refresh at two tip sizes.
void BM_RefreshTexture(benchmark::State& state)
{
    BrushSettings brush = fullBrush(int(state.range(0)));
    const BrushBinding binding{[&] { return brush; }, [&](const BrushSettings& next) { brush = next; }};
    BrushDynamicsControls view(binding, QStringLiteral("Texture"), false);
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) % 1000;
        brush.dynamics->texture->depth = step / 1000.0;
        view.refresh();
    }
}
BENCHMARK(BM_RefreshTexture)->Arg(64)->Arg(2048)->Unit(benchmark::kMicrosecond);

// The floor: one slider and its percent text set from a stored value, signals blocked.
void BM_PlainSliderRow(benchmark::State& state)
{
    QSlider slider(Qt::Horizontal);
    slider.setRange(0, 1000);
    QLabel text;
    const QLocale locale;
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) % 1000;
        const QSignalBlocker blocker(&slider);
        slider.setValue(step);
        text.setText(locale.toString(step / 10.0, 'f', 0) + locale.percent());
    }
}
BENCHMARK(BM_PlainSliderRow)->Unit(benchmark::kMicrosecond);

} // namespace
