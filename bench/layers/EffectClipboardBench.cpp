// The effect clipboard's reader: a valid clipboard of all fourteen effects, and a text
// one byte over the limit, which is refused before any JSON work; the toolkit's JSON
// reader on that same text is the cost the refusal avoids. Then one effect added over
// 10 and over 1,000 selected layers through the model, engine included.
#include "layers/EffectClipboard.h"
#include "model/EditorModel.h"

#include <QJsonDocument>
#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// Merges the keys of every effect in LayerEffect::all(), each at its initial value, into one rect
// layer and encodes that layer. The decode benchmark therefore reads text made by the clipboard's
// own writer, and an effect added to the list joins the measurement by itself.
QString fourteen()
{
    QJsonObject layer{{QStringLiteral("kind"), QStringLiteral("rect")}};
    for (const LayerEffect& effect : LayerEffect::all()) {
        const QJsonObject keys = effect.applying(effect.initial, true);
        // Inserting replaces a key that is already there, so effects sharing a key would leave
        // only the later one's value.
        for (auto it = keys.constBegin(); it != keys.constEnd(); ++it)
            layer.insert(it.key(), *it);
    }
    return EffectClipboard::encode(layer);
}

// A well-formed clipboard whose mask image makes it one byte too long.
QString oversize()
{
    const QString head = QStringLiteral(R"({"effects":[{"enabled":true,"type":"mask","values":{"maskAngle":90,)"
                                        R"("maskContrast":1,"maskEnabled":true,"maskFeather":0,"maskInset":0,)"
                                        R"("maskInverted":false,"maskShift":0,"maskSrc":"data:image/png;base64,)");
    const QString tail = QStringLiteral(R"(","maskType":"image"}}],"format":"com.brevant.effects","version":1})");
    // The filler makes the total exactly kMaxBytes + 1: with a limit of 1000, a head of 200 and a
    // tail of 60 it would be 741 letters, 1001 in all. Every character is ASCII, so the count of
    // characters is also the count of UTF-8 bytes. The letter A needs no escape in a JSON string,
    // which keeps the text well formed.
    return head + QString(EffectClipboard::kMaxBytes + 1 - head.size() - tail.size(), u'A') + tail;
}

void BM_DecodeFourteen(benchmark::State& state)
{
    const QString text = fourteen();
    for (auto _ : state)
        benchmark::DoNotOptimize(EffectClipboard::decode(text));
}
BENCHMARK(BM_DecodeFourteen)->Unit(benchmark::kMicrosecond);

void BM_DecodeOversize(benchmark::State& state)
{
    const QString text = oversize();
    for (auto _ : state) {
        // The refusal arrives as an exception, so the cost of throwing and catching is part of
        // each timed pass. Catching inside the loop lets the next pass run.
        try {
            EffectClipboard::decode(text);
        } catch (const EffectClipboardError&) {
        }
    }
}
BENCHMARK(BM_DecodeOversize)->Unit(benchmark::kMicrosecond);

void BM_ParseOversizeWithTheJsonReader(benchmark::State& state)
{
    // Converted before the loop because the JSON reader takes bytes; the conversion is not part of
    // the measured time.
    const QByteArray text = oversize().toUtf8();
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(text));
}
BENCHMARK(BM_ParseOversizeWithTheJsonReader)->Unit(benchmark::kMicrosecond);

QByteArray layersDocument(int count)
{
    QJsonObject table{{QStringLiteral("p"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                        {QStringLiteral("width"), 2000},
                                                        {QStringLiteral("height"), 2000}}}};
    // The remainders keep every 40 × 30 rect inside the 2000 × 2000 page: r300 lies at x 300 and y
    // 2100 % 1900 = 200, and no left or top edge exceeds 1899.
    for (int i = 0; i < count; ++i)
        table.insert(QStringLiteral("r%1").arg(i), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                               {QStringLiteral("page"), QStringLiteral("p")},
                                                               {QStringLiteral("x"), i % 1900},
                                                               {QStringLiteral("y"), (i * 7) % 1900},
                                                               {QStringLiteral("width"), 40},
                                                               {QStringLiteral("height"), 30},
                                                               {QStringLiteral("order"), i}});
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

// Rebuilds the ids r0, r1 and so on that layersDocument gives its rects, so the naming and the
// count must agree between the two.
void selectAll(EditorModel& model, int count)
{
    QSet<QString> all;
    for (int i = 0; i < count; ++i)
        all.insert(QStringLiteral("r%1").arg(i));
    model.select(all);
}

void BM_AddEffect(benchmark::State& state)
{
    EditorModel model(layersDocument(int(state.range(0))));
    selectAll(model, int(state.range(0)));
    const LayerEffect& blur = *LayerEffect::named(u"blur");
    for (auto _ : state) {
        model.changeEffect(blur, QStringLiteral("add"));
        // The undo stays off the clock and takes the blur away again, so each pass adds it to
        // layers that do not have it. The canUndo check catches an edit that recorded nothing,
        // which would otherwise pass for a very fast one.
        state.PauseTiming();
        if (!model.canUndo())
            state.SkipWithError("nothing was added");
        model.undo();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddEffect)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

// The targets alone: what the engine's "leaf" answer costs of the edit.
void BM_EffectTargets(benchmark::State& state)
{
    EditorModel model(layersDocument(int(state.range(0))));
    selectAll(model, int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(model.effectTargets());
}
BENCHMARK(BM_EffectTargets)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
