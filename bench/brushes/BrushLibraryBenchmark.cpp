// The brush library file: loading a library of 300 brushes with 100 MiB of tips (100 of
// 1,024 × 1,024) and saving it whole, on the main thread, and the same at a quarter of that
// (75 brushes, 25 tips); beside reading and parsing the same file with QFile::readAll and
// QJsonDocument::fromJson, and writing the same bytes with QSaveFile, the floors.
#include "brushes/BrushLibraryStore.h"
#include "model/BrushSettings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

BrushTip bigTip(int seed)
{
    QByteArray alpha(1024 * 1024, 0);
    for (qsizetype i = 0; i < alpha.size(); ++i)
        alpha[i] = char((i * 31 + seed * 7) >> 3);
    return {1024, 1024, alpha};
}

// `count` brushes, the first `tipped` of every three with a big tip.
QList<BrushSettings> library(int count, int tipped)
{
    QList<BrushSettings> brushes;
    const QList<BrushSettings>& presets = BrushSettings::vectorPresets();
    for (int i = 0; i < count; ++i) {
        BrushSettings brush = presets[i % presets.size()];
        brush.id = QStringLiteral("brush-%1").arg(i);
        if (i % 3 == 0 && i / 3 < tipped)
            brush.tip = bigTip(i);
        brushes.append(brush);
    }
    return brushes;
}

// A library file of the given size in a folder of its own.
struct LibraryFile {
    QTemporaryDir dir;
    QString path;
    QByteArray bytes;

    LibraryFile(int count, int tipped) : path(dir.path() + QStringLiteral("/Brevant/Rastrel/brushes.json"))
    {
        QJsonArray array;
        for (const BrushSettings& brush : library(count, tipped))
            array.append(brushJson(brush));
        bytes = QJsonDocument(array).toJson(QJsonDocument::Compact);
        QDir().mkpath(dir.path() + QStringLiteral("/Brevant/Rastrel"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
};

void load(benchmark::State& state)
{
    const LibraryFile file(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        const BrushLibraryStore store(file.path);
        if (store.brushes().size() != state.range(0))
            state.SkipWithError("the library did not load whole");
    }
    state.SetBytesProcessed(state.iterations() * file.bytes.size());
}
BENCHMARK(load)->Name("BrushLibrary/load")->Args({75, 25})->Args({300, 100})->Unit(benchmark::kMillisecond);

void readFloor(benchmark::State& state)
{
    const LibraryFile file(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        QFile in(file.path);
        if (!in.open(QIODevice::ReadOnly))
            state.SkipWithError("the file could not be opened");
        benchmark::DoNotOptimize(QJsonDocument::fromJson(in.readAll()).array().size());
    }
    state.SetBytesProcessed(state.iterations() * file.bytes.size());
}
BENCHMARK(readFloor)->Name("BrushLibrary/read-floor")->Args({75, 25})->Args({300, 100})->Unit(benchmark::kMillisecond);

void save(benchmark::State& state)
{
    const LibraryFile file(int(state.range(0)), int(state.range(1)));
    BrushLibraryStore store(file.path);
    for (auto _ : state) {
        // Removing an id the library does not hold writes the whole list again.
        store.remove(QStringLiteral("absent"));
        if (!store.message().isEmpty())
            state.SkipWithError("the library could not be saved");
    }
    state.SetBytesProcessed(state.iterations() * file.bytes.size());
}
BENCHMARK(save)->Name("BrushLibrary/save")->Args({75, 25})->Args({300, 100})->Unit(benchmark::kMillisecond);

void writeFloor(benchmark::State& state)
{
    const LibraryFile file(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        QSaveFile out(file.path);
        if (!out.open(QIODevice::WriteOnly) || out.write(file.bytes) != file.bytes.size() || !out.commit())
            state.SkipWithError("the file could not be written");
    }
    state.SetBytesProcessed(state.iterations() * file.bytes.size());
}
BENCHMARK(writeFloor)
    ->Name("BrushLibrary/write-floor")
    ->Args({75, 25})
    ->Args({300, 100})
    ->Unit(benchmark::kMillisecond);

} // namespace
