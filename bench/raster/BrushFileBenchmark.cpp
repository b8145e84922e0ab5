// Brush files through the formats script: an ABR file of sampled 1,024-pixel tips imported
// at two counts (100 is the goal of 2 s), and the illustration set made on first use (goal
// 150 ms) and taken again.
#include "raster/RastrelFormats.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

using namespace brevant;

namespace {

constexpr int kSide = 1024;

void put16(QByteArray& out, quint32 v)
{
    out += char(v >> 8 & 255);
    out += char(v & 255);
}

void put32(QByteArray& out, quint32 v)
{
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

// A version 2 ABR of `count` sampled tips of kSide pixels a side, raw 8-bit, soft discs with grain.
QByteArray abr(int count)
{
    QByteArray tip(kSide * kSide, Qt::Uninitialized);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const double dx = x - kSide / 2.0, dy = y - kSide / 2.0;
            const double v = std::max(0.0, 1 - std::sqrt(dx * dx + dy * dy) / (kSide / 2.0));
            tip[y * kSide + x] = char(std::min(255, int(v * 255) ^ ((x * 7 + y * 13) & 15)));
        }
    QByteArray out;
    put16(out, 2);
    put16(out, quint32(count));
    for (int i = 0; i < count; ++i) {
        QByteArray body;
        put32(body, 0);
        put16(body, 25);
        const QString name = QStringLiteral("Tip %1").arg(i + 1);
        put32(body, quint32(name.size() + 1));
        for (const QChar c : name)
            put16(body, c.unicode());
        put16(body, 0);
        body += char(1);
        body += QByteArray(8, 0);
        put32(body, 0);
        put32(body, 0);
        put32(body, kSide);
        put32(body, kSide);
        put16(body, 8);
        body += char(0);
        body += tip;
        put16(out, 2);
        put32(out, quint32(body.size()));
        out += body;
    }
    return out;
}

void decodeABR(benchmark::State& state)
{
    const QByteArray file = abr(int(state.range(0)));
    for (auto _ : state) {
        const RastrelFormats::BrushLibrary library = RastrelFormats::decodeBrushes(file);
        benchmark::DoNotOptimize(library.presets.size());
    }
    state.SetBytesProcessed(state.iterations() * file.size());
}

// What the first use of the illustration set computes.
void illustrationFirstUse(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(RastrelFormats::decodeBrushes(std::nullopt).presets.size());
}

void illustrationAgain(benchmark::State& state)
{
    RastrelFormats::illustration();
    for (auto _ : state)
        benchmark::DoNotOptimize(RastrelFormats::illustration().size());
}

} // namespace

BENCHMARK(decodeABR)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(illustrationFirstUse)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(illustrationAgain);
