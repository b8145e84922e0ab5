// The brush JSON codec: decoding a brush library's text and encoding it, 300 brushes, 40 of
// them with 1,024 × 1,024 tips (40 MiB of alpha), and a quarter of that (75 and 10), beside
// QJsonDocument parsing and writing the same text alone, the floor; the same through Qt's
// JSON values (brushesFromJson of a parsed array, a QJsonArray of brushJson written);
// fx() and pointerTilt() of a brush with a texture and a dual tip, read per stroke.
#include "model/BrushSettings.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// Fills the tip with a varying pattern that depends on the seed, so the tips differ and are not
// one repeated byte. The cast keeps the low eight bits: with seed 7, pixel 0 is 49 >> 3 = 6, and
// pixel 100 is 3149 >> 3 = 393, stored as 137.
BrushTip bigTip(int seed)
{
    QByteArray alpha(1024 * 1024, 0);
    for (qsizetype i = 0; i < alpha.size(); ++i)
        alpha[i] = char((i * 31 + seed * 7) >> 3);
    return {1024, 1024, alpha};
}

BrushSettings richBrush()
{
    BrushSettings brush = BrushSettings::studioInk();
    BrushDynamics dynamics;
    dynamics.size.control = QStringLiteral("pen pressure");
    // The alpha holds one byte per pixel, so 64 bytes match the 8 × 8 size.
    dynamics.texture = BrushDynamics::Texture{{8, 8, QByteArray(64, 'x')}, 0.5, 1, 10, 20, true, false,
                                              QStringLiteral("hard mix"),  {}};
    dynamics.dual = BrushDynamics::Dual{};
    dynamics.dual->shape = {6, 30, 0.5, 0.8};
    dynamics.dual->blendMode = QStringLiteral("color burn");
    dynamics.dual->countDynamics.control = QStringLiteral("pen tilt");
    brush.dynamics = dynamics;
    return brush;
}

// `count` brushes, every seventh with a big tip up to `tipped`, the rest presets and rich ones.
QList<BrushSettings> library(int count, int tipped)
{
    QList<BrushSettings> brushes;
    const QList<BrushSettings>& presets = BrushSettings::vectorPresets();
    for (int i = 0; i < count; ++i) {
        // Odd places get the rich brush and even ones a preset, reused in turn when there are
        // fewer presets than needed. It is a copy, so the new ID and tip leave the preset alone.
        BrushSettings brush = i % 2 ? richBrush() : presets[i % presets.size()];
        brush.id = QStringLiteral("brush-%1").arg(i);
        // With 300 brushes and 40 tips the last big one is number 273; with 75 and 10 it is number
        // 63. The count must reach far enough, or fewer tips than asked for are placed.
        if (i % 7 == 0 && i / 7 < tipped)
            brush.tip = bigTip(i);
        brushes.append(brush);
    }
    return brushes;
}

// The library's text as Qt writes it.
QByteArray libraryText(const QList<BrushSettings>& brushes)
{
    // Serves both as the source of the decoders' input and as the work that encodeValues measures.
    QJsonArray array;
    for (const BrushSettings& brush : brushes)
        array.append(brushJson(brush));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

void decodeLibrary(benchmark::State& state)
{
    const QByteArray text = libraryText(library(int(state.range(0)), int(state.range(1))));
    for (auto _ : state) {
        const std::optional<DecodedBrushes> decoded = brushListFromJson(text);
        // A library that lost brushes would be quicker to decode and give a misleading time, so
        // the number is checked in every pass.
        if (!decoded || decoded->brushes.size() != state.range(0))
            state.SkipWithError("the library did not decode whole");
    }
    // The three decoding benchmarks all count the size of the same text, so their rates compare
    // directly.
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(decodeLibrary)->Name("BrushJson/decode")->Args({75, 10})->Args({300, 40})->Unit(benchmark::kMillisecond);

void decodeValues(benchmark::State& state)
{
    const QByteArray text = libraryText(library(int(state.range(0)), int(state.range(1))));
    for (auto _ : state) {
        // The parse is inside the loop because decodeLibrary also starts from text; subtracting
        // parseFloor leaves roughly the cost of turning values into brushes.
        const DecodedBrushes decoded = brushesFromJson(QJsonDocument::fromJson(text).array());
        benchmark::DoNotOptimize(decoded.brushes.size());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(decodeValues)
    ->Name("BrushJson/decode-values")
    ->Args({75, 10})
    ->Args({300, 40})
    ->Unit(benchmark::kMillisecond);

void parseFloor(benchmark::State& state)
{
    const QByteArray text = libraryText(library(int(state.range(0)), int(state.range(1))));
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(text).array().size());
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(parseFloor)->Name("BrushJson/parse-floor")->Args({75, 10})->Args({300, 40})->Unit(benchmark::kMillisecond);

void encodeLibrary(benchmark::State& state)
{
    // Built before the loop, so only the encoding is timed.
    const QList<BrushSettings> brushes = library(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(brushListJson(brushes).size());
}
BENCHMARK(encodeLibrary)->Name("BrushJson/encode")->Args({75, 10})->Args({300, 40})->Unit(benchmark::kMillisecond);

// Each pass builds the whole array of values and then writes it, whereas writeFloor only writes.
void encodeValues(benchmark::State& state)
{
    const QList<BrushSettings> brushes = library(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(libraryText(brushes).size());
}
BENCHMARK(encodeValues)
    ->Name("BrushJson/encode-values")
    ->Args({75, 10})
    ->Args({300, 40})
    ->Unit(benchmark::kMillisecond);

void writeFloor(benchmark::State& state)
{
    // Parsed once up front, which leaves only the writing in the loop.
    const QJsonDocument document =
        QJsonDocument::fromJson(libraryText(library(int(state.range(0)), int(state.range(1)))));
    for (auto _ : state)
        benchmark::DoNotOptimize(document.toJson(QJsonDocument::Compact).size());
}
BENCHMARK(writeFloor)->Name("BrushJson/write-floor")->Args({75, 10})->Args({300, 40})->Unit(benchmark::kMillisecond);

void fxOfRichBrush(benchmark::State& state)
{
    const BrushSettings brush = richBrush();
    for (auto _ : state)
        benchmark::DoNotOptimize(brush.fx());
}
// The given name replaces the function's in reports and filters. With no unit set, times appear in
// nanoseconds, which suits so short a call.
BENCHMARK(fxOfRichBrush)->Name("BrushSettings/fx");

void pointerTiltOfRichBrush(benchmark::State& state)
{
    // Held as a value of its own because the brush is a temporary that ends with this statement.
    // The dereference relies on richBrush() filling in the dynamics.
    const BrushDynamics dynamics = *richBrush().dynamics;
    for (auto _ : state)
        benchmark::DoNotOptimize(dynamics.pointerTilt());
}
BENCHMARK(pointerTiltOfRichBrush)->Name("BrushDynamics/pointerTilt");

} // namespace
