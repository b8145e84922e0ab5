// Reading an engine value as Qt JSON, beside the peer: the engine's JSON text read by Qt's
// own reader. Three shapes at two sizes: many small objects of numbers (a grid's answer),
// many small objects of short text (a table's changes) and few objects of long text (a
// publication's changes).
#include "core/ScriptContext.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

const char* const kBoxes = "Array.from({length: %1}, (_, i) => ({id: 'n' + i, x: i * 37 % 1200, y: i * 53 % 900,"
                           " width: 20 + i % 40, height: 15.5 + i % 30}))";
// A change list of text cells, three short strings or a number per change (a table's).
const char* const kChanges = "Array.from({length: %1}, (_, i) => ({id: 'T-r' + (i >> 4) + 'c' + (i & 15),"
                             " key: ['kind', 'page', 'text', 'x'][i & 3], value: i & 1 ? 'cell' + i : i * 42}))";
const char* const kStories = "Array.from({length: %1}, (_, i) => ({id: 's' + i, kind: 'text',"
                             " text: ('margin paper ink \\u00e9 ' + i + '\\n').repeat(150)}))";

struct Fixture {
    ScriptContext js;
    JSValueRef value;
};

Fixture fixture(const char* script, int count)
{
    std::optional<ScriptContext> js = ScriptContext::create();
    JSValueRef exception = nullptr;
    const JSValueRef value = js->evaluate(QString::fromLatin1(script).arg(count), &exception);
    JSValueProtect(js->context(), value);
    return {std::move(*js), value};
}

std::optional<QJsonValue> viaQtReader(JSContextRef context, JSValueRef value)
{
    JSStringRef json = JSValueCreateJSONString(context, value, 0, nullptr);
    if (!json)
        return std::nullopt;
    const ScriptString owned(json);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(owned.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

void read(benchmark::State& state, const char* script, bool peer)
{
    Fixture f = fixture(script, int(state.range(0)));
    if (!f.js.toJson(f.value))
        state.SkipWithError("no value");
    for (auto _ : state)
        benchmark::DoNotOptimize(peer ? viaQtReader(f.js.context(), f.value) : f.js.toJson(f.value));
    JSValueUnprotect(f.js.context(), f.value);
}

void BM_ToJsonBoxes(benchmark::State& state) { read(state, kBoxes, false); }
void BM_QtReaderBoxes(benchmark::State& state) { read(state, kBoxes, true); }
void BM_ToJsonChanges(benchmark::State& state) { read(state, kChanges, false); }
void BM_QtReaderChanges(benchmark::State& state) { read(state, kChanges, true); }
void BM_ToJsonStories(benchmark::State& state) { read(state, kStories, false); }
void BM_QtReaderStories(benchmark::State& state) { read(state, kStories, true); }

} // namespace

BENCHMARK(BM_ToJsonBoxes)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtReaderBoxes)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToJsonChanges)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtReaderChanges)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToJsonStories)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtReaderStories)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
