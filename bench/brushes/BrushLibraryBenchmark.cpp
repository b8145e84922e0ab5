// The brush library file: loading a library of 300 brushes with 100 MiB of tips (100 of
// 1,024 × 1,024) and saving it whole, on the main thread, and the same at a quarter of that
// (75 brushes, 25 tips); beside reading and parsing the same file with QFile::readAll and
// QJsonDocument::fromJson, and writing the same bytes with QSaveFile, the floors.
// The library popover: opened over 300 and 1,200 user brushes until every row is laid out
// (previews are asked for, never answered, as they arrive later on their own queue), and
// the brushes of one search keystroke over 1,000 and 4,000.
#include "brushes/BrushLibrary.h"
#include "brushes/BrushLibraryStore.h"
#include "model/BrushSettings.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLayout>
#include <QScrollArea>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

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

// A library file of `count` tipless brushes with distinct names.
struct NamedLibrary {
    QTemporaryDir dir;
    QString path;

    explicit NamedLibrary(int count) : path(dir.path() + QStringLiteral("/brushes.json"))
    {
        QJsonArray array;
        const QList<BrushSettings>& presets = BrushSettings::vectorPresets();
        for (int i = 0; i < count; ++i) {
            BrushSettings brush = presets[i % presets.size()];
            brush.id = QStringLiteral("user-%1").arg(i);
            brush.name = QStringLiteral("%1 Brush %2").arg(brush.name).arg(i);
            array.append(brushJson(brush));
        }
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(array).toJson(QJsonDocument::Compact));
    }
};

BrushStrokePreview::Requester unanswered()
{
    return [](const BrushSettings&, bool, QObject*, std::function<void(QImage)>) {};
}

void openPopover(benchmark::State& state)
{
    const NamedLibrary file(int(state.range(0)));
    BrushLibraryStore store(file.path);
    BrushSettings current = BrushSettings::vectorPresets().front();
    const BrushBinding binding{[&] { return current; }, [&](const BrushSettings& brush) { current = brush; }};
    const qsizetype expected = store.brushes().size() + BrushSettings::vectorPresets().size();
    for (auto _ : state) {
        auto library = std::make_unique<BrushLibrary>(binding, BrushSettings::vectorPresets(), true,
                                                      std::function<void()>(), &store, nullptr, unanswered(),
                                                      QList<BrushSettings>{});
        library->resize(library->formSize());
        library->layout()->activate();
        library->rowsArea()->widget()->layout()->activate();
        // The turn of the event loop that shows it.
        QCoreApplication::sendPostedEvents();
        if (qsizetype(library->rows().size()) != expected || library->rows().back().select->height() <= 0)
            state.SkipWithError("the rows were not laid out");
        state.PauseTiming();
        library.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * expected);
}
BENCHMARK(openPopover)->Name("BrushLibrary/open-popover")->Arg(300)->Arg(1200)->Unit(benchmark::kMillisecond);

void filterKeystroke(benchmark::State& state)
{
    const NamedLibrary file(int(state.range(0)));
    BrushLibraryStore store(file.path);
    BrushSettings current = BrushSettings::vectorPresets().front();
    BrushLibraryModel model({[&] { return current; }, [&](const BrushSettings& brush) { current = brush; }},
                            BrushSettings::vectorPresets(), true, &store, nullptr, QList<BrushSettings>{});
    int turn = 0;
    for (auto _ : state) {
        // Alternate between two texts so each step is a real change of the search.
        model.setSearch(++turn % 2 ? QStringLiteral("pencil b") : QStringLiteral("pencil br"));
        benchmark::DoNotOptimize(model.filtered().size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(filterKeystroke)->Name("BrushLibrary/filter-keystroke")->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

} // namespace
