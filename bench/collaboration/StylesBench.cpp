// The styles and swatches: the rows the sheet asks for after every action (beside the floor
// of handing the same document to the engine), an update of a paragraph style carried to
// its users, and the sheet's reload with its rows until painted (after an action that
// changed nothing, after one that moved a row, and a kind's rows shown afresh), each at two
// sizes. The
// rows also on the engine's own document, as the sheet asks for them (nothing handed over).
#include "collaboration/PublicationStyles.h"
#include "core/CoreBridge.h"
#include "core/ScriptContext.h"
#include "model/EditorModel.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>

#include <memory>

using namespace brevant;

namespace {

// Times the engine's answers about styles on generated documents, and the sheet that shows them.
// The builders make JSON tables of styles and layers. The engine benchmarks pass such a table to
// publication(), on the shared bridge() or on an engine opened from the same table. The sheet
// benchmarks open an EditorModel from a serialized table and drive PublicationStyles through
// setKind(), run() and grab(). Where a count is checked, a wrong answer is reported as an error
// instead of passing for a fast time.
const QString kKinds[] = {QStringLiteral("paragraph"), QStringLiteral("character"), QStringLiteral("object"),
                          QStringLiteral("swatch")};
// Paired by index with kKinds: kLinks[k] is the layer key that names a style of kind kKinds[k].
// styledDocument() gives entries 0 and 1 to text layers and 2 and 3 to rects, so both arrays must
// keep this order.
const QString kLinks[] = {QStringLiteral("paragraphStyle"), QStringLiteral("characterStyle"),
                          QStringLiteral("objectStyle"), QStringLiteral("fillSwatch")};

// QJsonObject keeps its keys sorted, so the zero padding makes the order by key the order by
// number: style-0009 comes before style-0010. The layer ids are padded for the same reason.
QString styleID(int i) { return QStringLiteral("style-%1").arg(i, 4, 10, QLatin1Char('0')); }
QString layerID(int i) { return QStringLiteral("layer-%1").arg(i, 5, 10, QLatin1Char('0')); }

// `styles` styles spread over the four kinds, each a chain of up to four, and `layers`
// layers (every other one text) each linked to a style that fits it.
QJsonObject styledDocument(int layers, int styles)
{
    QJsonObject document{{QStringLiteral("p"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                           {QStringLiteral("width"), 800},
                                                           {QStringLiteral("height"), 600}}}};
    for (int s = 0; s < styles; ++s) {
        const int kind = s % 4;
        // Names count down while ids count up: of 75 styles, style-0000 is "Style 75" and
        // style-0074 is "Style 1", so an order by name differs from the order by id. The
        // styleValues are JSON held in a string; for s = 1 they carry the fill #0003e5 and the
        // size 11.
        QJsonObject style{{QStringLiteral("kind"), QStringLiteral("style")},
                          {QStringLiteral("styleKind"), kKinds[kind]},
                          {QStringLiteral("name"), QStringLiteral("Style %1").arg(styles - s)},
                          {QStringLiteral("styleValues"), QStringLiteral(R"({"fill":"#%1","size":%2})")
                                                              .arg(s * 997 % 0xFFFFFF, 6, 16, QLatin1Char('0'))
                                                              .arg(10 + s % 30)}};
        // The parent is four back because that is the nearest style of the same kind. Each block
        // of 16 starts four new chains: style 13 leads to 9, 5 and 1, where the chain ends, and
        // style 16 has no parent.
        if (s >= 4 && s % 16 >= 4)
            style.insert(QStringLiteral("parentStyle"), styleID(s - 4));
        document.insert(styleID(s), style);
    }
    for (int i = 0; i < layers; ++i) {
        const bool text = i % 2 == 0;
        // Even layers are text and alternate between kinds 0 and 1, odd ones are rects and
        // alternate between 2 and 3. Layers 0 to 3 thus get the kinds 0, 2, 1 and 3, and the
        // pattern repeats.
        int kind = text ? (i / 2) % 2 : 2 + (i / 2) % 2;
        // The lower bound of 4 keeps the modulo away from zero. With fewer than four styles the
        // result can reach past the last style, and the test below then leaves the layer without a
        // link.
        const int style = (i * 4 + kind) % std::max(styles, 4);
        QJsonObject layer{{QStringLiteral("kind"), text ? QStringLiteral("text") : QStringLiteral("rect")},
                          {QStringLiteral("page"), QStringLiteral("p")},
                          {QStringLiteral("fill"), QStringLiteral("#203B30")},
                          {QStringLiteral("size"), 12},
                          {QStringLiteral("order"), i}};
        // Wrapping at a style count that is not a multiple of four shifts the kind, so the index
        // is put back on it. With 75 styles, layer 20 has kind 0 and gets 80 % 75 = 5, which
        // becomes 5 - 1 + 0 = 4, a paragraph style.
        if (style < styles)
            layer.insert(kLinks[kind], styleID(style - style % 4 + kind));
        document.insert(layerID(i), layer);
    }
    return document;
}

// A paragraph style "h" used by `users` text layers, one in twenty overriding its size.
QJsonObject updateDocument(int users)
{
    QJsonObject document{{QStringLiteral("p"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")}}},
                         {QStringLiteral("h"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("style")},
                                                           {QStringLiteral("styleKind"), QStringLiteral("paragraph")},
                                                           {QStringLiteral("name"), QStringLiteral("Heading")},
                                                           {QStringLiteral("styleValues"),
                                                            QStringLiteral(R"({"font":"Inter","size":24})")}}}};
    // Layer 0 has size 32 and is the source of the update. Layers 1, 21, 41 and so on have 30,
    // which differs from the style's 24 and makes them overrides. The others match the style, so
    // the 24 here and the one in styleValues must stay equal.
    for (int i = 0; i < users; ++i)
        document.insert(layerID(i), QJsonObject{{QStringLiteral("kind"), QStringLiteral("text")},
                                                {QStringLiteral("page"), QStringLiteral("p")},
                                                {QStringLiteral("text"), QStringLiteral("Heading %1").arg(i)},
                                                {QStringLiteral("paragraphStyle"), QStringLiteral("h")},
                                                {QStringLiteral("font"), QStringLiteral("Inter")},
                                                {QStringLiteral("size"), i % 20 == 1 ? 30 : (i == 0 ? 32 : 24)}});
    return document;
}

// `styles` paragraph styles in chains of four.
QJsonObject paragraphStyles(int styles)
{
    // Only paragraph styles are made. The sheet benchmarks count on matching() giving all of them
    // for that kind, and BM_SheetKindShown on the swatch kind having none.
    QJsonObject document{{QStringLiteral("p"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")}}}};
    for (int s = 0; s < styles; ++s) {
        QJsonObject style{{QStringLiteral("kind"), QStringLiteral("style")},
                          {QStringLiteral("styleKind"), QStringLiteral("paragraph")},
                          {QStringLiteral("name"), QStringLiteral("Style %1").arg(s)},
                          {QStringLiteral("styleValues"), QStringLiteral(R"({"size":%1})").arg(10 + s % 30)}};
        // Here the parent is the style just before, as all are of one kind: 6 leads to 5 and 4,
        // and 4 starts its chain.
        if (s % 4)
            style.insert(QStringLiteral("parentStyle"), styleID(s - 1));
        document.insert(styleID(s), style);
    }
    return document;
}

// One engine for the benchmarks that hand their document in, made at the first call and never
// deleted, so repeated runs do not pay for its start again.
CoreBridge& bridge()
{
    static CoreBridge* shared = [] {
        auto* made = new CoreBridge(std::nullopt, QStringLiteral("BENCH"));
        JSValueRef exception = nullptr;
        // Adds a method to the script object, so that publication() can reach it by name like the
        // built-in ones. It ignores its arguments, which leaves only the cost of the call and of
        // handing them over.
        made->scriptContext().evaluate(QStringLiteral("BrevantPublication.benchFloor = function () { return []; };"),
                                       &exception);
        return made;
    }();
    return *shared;
}

// Takes every seventh layer. As 7 is odd, the choice alternates between text and rect and meets
// all four kinds: layers 0, 7, 14 and 21 have the kinds 0, 3, 1 and 2. The document needs more
// than (count - 1) * 7 layers, or 63 for ten ids.
QJsonArray selection(int count)
{
    QJsonArray ids;
    for (int i = 0; i < count; ++i)
        ids.append(layerID(i * 7));
    return ids;
}

// Arguments: the layers and the styles.
void BM_StyleRows(benchmark::State& state)
{
    const QJsonObject document = styledDocument(int(state.range(0)), int(state.range(1)));
    const QJsonArray ids = selection(10);
    // One row is expected for each style of the document, whatever its kind and whether or not a
    // selected layer uses it. The check runs before the loop and stays out of the time; after an
    // error the loop is not entered.
    if (bridge().publication(QStringLiteral("styles"), document, ids).size() != state.range(1))
        state.SkipWithError("unexpected rows");
    for (auto _ : state)
        benchmark::DoNotOptimize(bridge().publication(QStringLiteral("styles"), document, ids));
}

// The floor: handing the same document to the engine for a method that answers [] at once.
void BM_StyleRowsFloor(benchmark::State& state)
{
    // The same table and selection as in BM_StyleRows, so the difference between the two times is
    // the work of making the rows.
    const QJsonObject document = styledDocument(int(state.range(0)), int(state.range(1)));
    const QJsonArray ids = selection(10);
    for (auto _ : state)
        benchmark::DoNotOptimize(bridge().publication(QStringLiteral("benchFloor"), document, ids));
}

// The rows on an engine opened on the same document, of its own table.
void rowsOnOwnDocument(benchmark::State& state, const QString& method)
{
    // The engine takes its document as the bytes of a file, so the table is wrapped with its
    // format and version and serialized. All of this, and the opening, comes before the timed
    // loop.
    const QByteArray file = QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                                      {QStringLiteral("version"), 1},
                                                      {QStringLiteral("document"),
                                                       styledDocument(int(state.range(0)), int(state.range(1)))}})
                                .toJson(QJsonDocument::Compact);
    CoreBridge engine(file, QStringLiteral("BENCH"));
    engine.read();
    JSValueRef exception = nullptr;
    // This engine is separate from bridge(), so the floor method has to be defined in it as well.
    engine.scriptContext().evaluate(QStringLiteral("BrevantPublication.benchFloor = function () { return []; };"),
                                    &exception);
    const QJsonArray ids = selection(10);
    // Only the real method is checked: the floor answers with an empty list and would fail against
    // 75 or 300.
    if (method == u"styles" && engine.publication(method, engine.engineDocument(), ids).size() != state.range(1))
        state.SkipWithError("unexpected rows");
    // engineDocument() is called inside the loop on purpose, as getting the engine's table is part
    // of the cost being measured.
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.publication(method, engine.engineDocument(), ids));
}

void BM_StyleRowsOwnDocument(benchmark::State& state) { rowsOnOwnDocument(state, QStringLiteral("styles")); }
// Its floor: the engine's table made for a method that answers [] at once.
void BM_StyleRowsOwnFloor(benchmark::State& state) { rowsOnOwnDocument(state, QStringLiteral("benchFloor")); }

// Argument: the text layers that use the style. The options name layer 0 as the source whose
// values the style "h" takes over; the changes are only returned, and the const document is the
// same for each iteration.
void BM_UpdateParagraphStyle(benchmark::State& state)
{
    const QJsonObject document = updateDocument(int(state.range(0)));
    const QJsonObject options{{QStringLiteral("ids"), QJsonArray{layerID(0)}},
                              {QStringLiteral("action"), QStringLiteral("update")},
                              {QStringLiteral("id"), QStringLiteral("h")},
                              {QStringLiteral("kind"), QStringLiteral("paragraph")}};
    // The style, and every user but the overriding ones and the source.
    const qsizetype expected = 1 + state.range(0) - state.range(0) / 20 - 1;
    // For 500 users there are 25 overrides, so 1 + 500 - 25 - 1 = 475 changes are expected; for
    // 2000 it is 1900. The division matches the layers with i % 20 == 1 when the argument is a
    // multiple of 20, so choose new sizes accordingly.
    if (bridge().publication(QStringLiteral("styleChanges"), document, options).size() != expected)
        state.SkipWithError("unexpected changes");
    for (auto _ : state)
        benchmark::DoNotOptimize(bridge().publication(QStringLiteral("styleChanges"), document, options));
}

// The sheet after an action that changes nothing: the rows asked for again, rebuilt and
// painted.
void BM_SheetReload(benchmark::State& state)
{
    const int styles = int(state.range(0));
    const QByteArray file = QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                                      {QStringLiteral("version"), 1},
                                                      {QStringLiteral("document"), paragraphStyles(styles)}})
                                .toJson(QJsonDocument::Compact);
    EditorModel model(file);
    model.setPageID(QStringLiteral("p"));
    collaboration::PublicationStyles sheet(&model, [] {});
    sheet.resize(460, 520);
    sheet.show();
    sheet.setKind(QStringLiteral("paragraph"));
    if (sheet.matching().size() != styles)
        state.SkipWithError("unexpected rows");
    for (auto _ : state) {
        sheet.run(QStringLiteral("update"), styleID(0));
        // processEvents() does not carry out deleteLater() when called from a plain loop like this
        // one. Without this line, widgets released that way would pile up from one iteration to
        // the next and slow the later ones.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        // grab() paints the sheet into a pixmap at once, so the time includes the painting and
        // does not depend on when the window system asks for it.
        benchmark::DoNotOptimize(sheet.grab());
    }
}

// The same after an action that renamed one style, which moves its row to another place.
void BM_SheetReloadRenamed(benchmark::State& state)
{
    const int styles = int(state.range(0));
    const QByteArray file = QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                                      {QStringLiteral("version"), 1},
                                                      {QStringLiteral("document"), paragraphStyles(styles)}})
                                .toJson(QJsonDocument::Compact);
    EditorModel model(file);
    model.setPageID(QStringLiteral("p"));
    collaboration::PublicationStyles sheet(&model, [] {});
    sheet.resize(460, 520);
    sheet.show();
    sheet.setKind(QStringLiteral("paragraph"));
    if (sheet.matching().size() != styles)
        state.SkipWithError("unexpected rows");
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The name alternates, "Renamed Z" in round 0 and "Renamed A" in round 1, so no
        // transaction sets the name the style already has.
        model.command(QJsonObject{
            {QStringLiteral("type"), QStringLiteral("transaction")},
            {QStringLiteral("label"), QStringLiteral("Rename")},
            {QStringLiteral("changes"),
             QJsonArray{QJsonObject{
                 {QStringLiteral("id"), styleID(styles / 2)},
                 {QStringLiteral("key"), QStringLiteral("name")},
                 {QStringLiteral("value"), QStringLiteral("Renamed %1").arg(QLatin1Char(round++ % 2 ? 'A' : 'Z'))}}}}});
        // Events posted by the rename are handled while the clock is stopped, so that they do not
        // count towards the reload.
        QApplication::processEvents();
        state.ResumeTiming();
        sheet.run(QStringLiteral("update"), styleID(0));
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        benchmark::DoNotOptimize(sheet.grab());
    }
}

// The rows of a kind shown afresh: from a kind without styles to the one with them.
void BM_SheetKindShown(benchmark::State& state)
{
    const int styles = int(state.range(0));
    const QByteArray file = QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                                      {QStringLiteral("version"), 1},
                                                      {QStringLiteral("document"), paragraphStyles(styles)}})
                                .toJson(QJsonDocument::Compact);
    EditorModel model(file);
    model.setPageID(QStringLiteral("p"));
    collaboration::PublicationStyles sheet(&model, [] {});
    sheet.resize(460, 520);
    sheet.show();
    for (auto _ : state) {
        state.PauseTiming();
        // Going to the empty kind takes the paragraph rows away, and the deferred deletions are
        // carried out here too, so the timed part begins without them and does not pay for freeing
        // them.
        sheet.setKind(QStringLiteral("swatch"));
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        state.ResumeTiming();
        sheet.setKind(QStringLiteral("paragraph"));
        QApplication::processEvents();
        benchmark::DoNotOptimize(sheet.grab());
    }
    // Checked after the loop, when the paragraph kind is the one shown last.
    if (sheet.matching().size() != styles)
        state.SkipWithError("unexpected rows");
}

} // namespace

// The second pair has four times the layers and four times the styles of the first, so a cost in
// proportion to the document shows as four times the time.
BENCHMARK(BM_StyleRows)->Args({1250, 75})->Args({5000, 300})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StyleRowsFloor)->Args({1250, 75})->Args({5000, 300})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StyleRowsOwnDocument)->Args({1250, 75})->Args({5000, 300})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StyleRowsOwnFloor)->Args({1250, 75})->Args({5000, 300})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateParagraphStyle)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SheetReload)->Arg(75)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SheetReloadRenamed)->Arg(75)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SheetKindShown)->Arg(75)->Arg(300)->Unit(benchmark::kMillisecond);
