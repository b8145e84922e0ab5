// Designed typefaces: generating a font file in a new engine (one weight, all six),
// finding a generated font again, and laying out and drawing text in a designed family
// against the same text in an installed family, at two lengths.
#include "core/Resource.h"
#include "core/ScriptRewrite.h"
#include "render/PainterDrawing.h"
#include "text/StoryLines.h"
#include "text/TextLayout.h"
#include "text/Typography.h"

#include <QFile>
#include <QImage>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

using namespace brevant;

const QString designedFamily = QStringLiteral("Vesk Tolm HCGHH");

QString installedScript()
{
    QFile file(Resource::path(QStringLiteral("story-lines.js")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ScriptRewrite::classicScript(QString::fromUtf8(file.readAll()));
}

// typeBase64 in an engine that has made no font yet: the glyph tables are read and the
// model's masters decoded on the way.
void coldFile(benchmark::State& state, const std::vector<double>& weights)
{
    const QString script = installedScript();
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<StoryLines>(script);
        state.ResumeTiming();
        for (double weight : weights) {
            const std::optional<QJsonValue> answer = engine->call("typeBase64", {designedFamily, weight});
            if (!answer || !answer->isString())
                state.SkipWithError("no font file");
            benchmark::DoNotOptimize(answer);
        }
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
}

void BM_TypeBase64ColdOneWeight(benchmark::State& state) { coldFile(state, {400}); }
BENCHMARK(BM_TypeBase64ColdOneWeight)->Unit(benchmark::kMillisecond);

void BM_TypeBase64ColdSixWeights(benchmark::State& state) { coldFile(state, {300, 400, 500, 600, 700, 800}); }
BENCHMARK(BM_TypeBase64ColdSixWeights)->Unit(benchmark::kMillisecond);

void BM_DesignedFontWarm(benchmark::State& state)
{
    if (!StoryLines::designedFont(designedFamily, 400, 12))
        state.SkipWithError("no designed font");
    for (auto _ : state)
        benchmark::DoNotOptimize(StoryLines::designedFont(designedFamily, 400, 12));
}
BENCHMARK(BM_DesignedFontWarm);

QString words(int count)
{
    static const char* const list[] = {"layout", "of", "typography", "rhythm", "and", "proportion", "Vesk", "ÆØÅ"};
    QString s;
    for (int i = 0; i < count; ++i) {
        if (i)
            s += u' ';
        s += QString::fromUtf8(list[i % 8]);
    }
    return s;
}

// Laying out and drawing a text node: every iteration a width of its own, so no cached
// layout is reused.
void layOutAndDraw(benchmark::State& state, const QString& family, const QString& face)
{
    const QString text = words(int(state.range(0)));
    if (family == designedFamily && !StoryLines::designedFont(family, 800, 12))
        state.SkipWithError("no designed font");
    QImage image(600, 400, QImage::Format_ARGB32_Premultiplied);
    int i = 0;
    for (auto _ : state) {
        QJsonObject node{{QStringLiteral("font"), family},
                         {QStringLiteral("size"), 12},
                         {QStringLiteral("weight"), 800},
                         {QStringLiteral("text"), text},
                         {QStringLiteral("width"), 600 + 0.001 * ++i},
                         {QStringLiteral("height"), 4000}};
        if (!face.isEmpty())
            node.insert(QStringLiteral("fontFace"), face);
        PainterDrawing drawing(&image);
        Typography::draw(node, drawing);
        drawing.finish();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DesignedFamilyText(benchmark::State& state) { layOutAndDraw(state, designedFamily, {}); }
BENCHMARK(BM_DesignedFamilyText)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The same text in Manrope ExtraBold from its installed file.
void BM_InstalledFamilyText(benchmark::State& state)
{
    layOutAndDraw(state, QStringLiteral("Manrope"), QStringLiteral("Manrope-ExtraBold"));
}
BENCHMARK(BM_InstalledFamilyText)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
