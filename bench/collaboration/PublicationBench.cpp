// The production tools' requests through the bridge's publication call, each at two sizes
// beside the floor the work cannot go below: a method that answers [] at once for the same
// document, which is the cost of handing the node table to the engine (once: a table asked
// about again is converted only in the nodes it changed; the "NewTable" pair hands a table
// converted whole each time). The same requests on the engine's own document (nothing
// handed over), and run as the sheet commits them: the list made and applied in the engine
// as one command.
#include "core/CoreBridge.h"
#include "core/ScriptContext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <benchmark/benchmark.h>

#include <memory>

using namespace brevant;

namespace {

// The vocabulary of all generated text. kReplace searches for "margin", so that word has to stay
// in the list for the replace runs to find a match.
const char* const kWords[] = {"paper", "ink", "margin", "column", "serif", "leading", "proof", "press"};

// Repeatable text of `words` words. A step of 7 through 8 words visits each word once in every 8:
// seed 0 gives paper, press, proof, leading, serif, column, margin, ink, then starts again. A
// story of 500 words with seed 0 therefore holds "margin" 62 times.
QString story(int words, int seed)
{
    QString text;
    for (int w = 0; w < words; ++w) {
        // No separator goes before the first word. Every 60th word starts a new paragraph, so 500
        // words make 9 paragraphs, while a text of 60 words or fewer has no line break.
        if (w)
            text += (w % 60 == 0) ? u'\n' : u' ';
        text += QString::fromLatin1(kWords[(w * 7 + seed) % 8]);
    }
    return text;
}

// A text node on page "p", which the documents below supply. The runs are stored as a string of
// JSON, not as an array. They cover characters 0 to 39 and 100 to 499, so the text should be at
// least 500 characters long; the stories and paragraph counts used here are well above that.
QJsonObject storyNode(const QString& text)
{
    return {{QStringLiteral("kind"), QStringLiteral("text")},
            {QStringLiteral("page"), QStringLiteral("p")},
            {QStringLiteral("text"), text},
            {QStringLiteral("textRuns"), QStringLiteral(R"([{"length":40,"start":0,"style":"a"},)"
                                                        R"({"length":400,"start":100,"style":"b"}])")}};
}

// `stories` stories of 500 words on one page.
QJsonObject storiesDocument(int stories)
{
    QJsonObject document{{QStringLiteral("p"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")}}}};
    // The index is also the seed, so neighbouring stories start at different words and their texts
    // are not all the same.
    for (int s = 0; s < stories; ++s)
        document.insert(QStringLiteral("s%1").arg(s), storyNode(story(500, s)));
    return document;
}

// One story of `paragraphs` paragraphs of twelve words.
QJsonObject paragraphsDocument(int paragraphs)
{
    // Twelve words stay below the 60 at which story() breaks a line, so the only line breaks come
    // from the join and the paragraph count is exactly `paragraphs`.
    QStringList list;
    for (int p = 0; p < paragraphs; ++p)
        list.append(story(12, p));
    return {{QStringLiteral("p"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")}}},
            {QStringLiteral("s"), storyNode(list.join(u'\n'))}};
}

// The one engine behind run() and runNewTable(). It is made on the first call, not during static
// initialisation, and is kept until the process ends, so what it retains from one benchmark is
// still there in the next.
CoreBridge& bridge()
{
    static CoreBridge* shared = [] {
        auto* made = new CoreBridge(std::nullopt, QStringLiteral("BENCH"));
        JSValueRef exception = nullptr;
        // Adds the floor method to the script object that holds the publication methods. This has
        // to happen before any request names "benchFloor", so it is part of making the engine.
        made->scriptContext().evaluate(QStringLiteral("BrevantPublication.benchFloor = function () { return []; };"),
                                       &exception);
        return made;
    }();
    return *shared;
}

// Times one request on the shared engine with the same table each pass. `changes` says which
// answer is expected: true for a method that must return changes, false for the floor, which must
// return an empty list.
void run(benchmark::State& state, const QJsonObject& document, const QString& method, const QJsonObject& options,
         bool changes)
{
    CoreBridge& engine = bridge();
    // The two sides are equal exactly when the answer is wrong: empty where changes were expected,
    // or filled where none were. This untimed call also hands the table over once, so the loop
    // below measures repeated requests. After an error set here the loop body does not run.
    if (engine.publication(method, document, options).isEmpty() == changes)
        state.SkipWithError("unexpected answer");
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.publication(method, document, options));
}

// The request on a table handed in anew each time, none of its nodes the table converted
// for the call before: the cost of converting it whole.
void runNewTable(benchmark::State& state, const QJsonObject& document, const QString& method,
                 const QJsonObject& options)
{
    CoreBridge& engine = bridge();
    // The document is kept as text because parsing it gives objects that share nothing with those
    // of the pass before; a copy of a QJsonObject would share its data.
    const QByteArray text = QJsonDocument(document).toJson(QJsonDocument::Compact);
    for (auto _ : state) {
        // Parsing belongs to the preparation, so the clock stands still for it.
        state.PauseTiming();
        const QJsonObject table = QJsonDocument::fromJson(text).object();
        state.ResumeTiming();
        benchmark::DoNotOptimize(engine.publication(method, table, options));
    }
}

// An engine opened on `document`, its state read as the editor's session reads it.
std::unique_ptr<CoreBridge> engineOn(const QJsonObject& document)
{
    // The constructor is given a whole saved file, with format and version around the node table,
    // where bridge() starts from no file at all.
    auto made = std::make_unique<CoreBridge>(
        QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                  {QStringLiteral("version"), 1},
                                  {QStringLiteral("document"), document}})
            .toJson(QJsonDocument::Compact),
        QStringLiteral("BENCH"));
    made->read();
    JSValueRef exception = nullptr;
    // This engine is not the one bridge() prepared, so the floor method is added here as well.
    made->scriptContext().evaluate(QStringLiteral("BrevantPublication.benchFloor = function () { return []; };"),
                                   &exception);
    return made;
}

// The request on the engine's own document.
void runOwn(benchmark::State& state, const QJsonObject& document, const QString& method, const QJsonObject& options,
            bool changes)
{
    // A fresh engine for each call of this function, loaded before the loop and destroyed on
    // return, so neither loading nor teardown is timed.
    const std::unique_ptr<CoreBridge> engine = engineOn(document);
    // The same check as in run(), here against the document the engine itself holds.
    if (engine->publication(method, engine->engineDocument(), options).isEmpty() == changes)
        state.SkipWithError("unexpected answer");
    // engineDocument() is asked for inside the loop, so its cost is part of each pass and of the
    // matching floor.
    for (auto _ : state)
        benchmark::DoNotOptimize(engine->publication(method, engine->engineDocument(), options));
}

// The request as the sheet commits it, on the engine's own document: `sentBack` as it was
// done before, the list read into the application and sent back as a transaction, else
// made and applied in the engine. Each step is undone outside the timing.
void runCommitted(benchmark::State& state, const QJsonObject& document, const QJsonObject& options, bool sentBack)
{
    // Commands alter the document, so this run has its own engine and leaves the shared one as it
    // was.
    const std::unique_ptr<CoreBridge> engine = engineOn(document);
    const QJsonObject undo{{QStringLiteral("type"), QStringLiteral("undo")}};
    const QString method = QStringLiteral("production");
    const QString label = QStringLiteral("Step");
    for (auto _ : state) {
        // The list comes out of the engine as a QJsonArray and goes back in inside a transaction
        // command, so both crossings are timed. The other branch makes a single call and gets back
        // only whether it succeeded.
        if (sentBack) {
            const QJsonArray changes = engine->publication(method, engine->engineDocument(), options);
            benchmark::DoNotOptimize(
                engine->command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                                            {QStringLiteral("label"), label},
                                            {QStringLiteral("changes"), changes}}));
        } else if (!engine->publicationCommand(method, engine->engineDocument(), options, label)) {
            state.SkipWithError("unexpected answer");
            // SkipWithError() does not leave the loop by itself. Without the break, the undo below
            // would run for a step that was not made.
            break;
        }
        // Each pass makes one step and takes one back, so every pass meets the same document.
        // Without the undo, the second pass of a table run would ask for table "NEW" where it
        // already exists.
        state.PauseTiming();
        engine->command(undo);
        state.ResumeTiming();
    }
}

// "margin" and "gutter" both have six letters, so a replacement leaves the text length and the
// positions of later characters as they were.
const QJsonObject kReplace{{QStringLiteral("action"), QStringLiteral("replace")},
                           {QStringLiteral("find"), QStringLiteral("margin")},
                           {QStringLiteral("replacement"), QStringLiteral("gutter")}};

// The id "s" is the story that paragraphsDocument() makes; storiesDocument() numbers its stories
// s0, s1 and so on, so these options do not fit it.
const QJsonObject kNumbering{{QStringLiteral("action"), QStringLiteral("formatStory")},
                             {QStringLiteral("id"), QStringLiteral("s")},
                             {QStringLiteral("gridStep"), 0},
                             {QStringLiteral("keepParagraph"), false},
                             {QStringLiteral("avoidWidows"), false},
                             {QStringLiteral("list"), QStringLiteral("number")}};

// The argument is the number of stories: 500 stories are 250,000 words, 2,000 are a million.
void BM_ReplaceAll(benchmark::State& state)
{
    run(state, storiesDocument(int(state.range(0))), QStringLiteral("production"), kReplace, true);
}

// The same document and options as BM_ReplaceAll, so the difference between the two is the work of
// the replacement itself.
void BM_ReplaceFloor(benchmark::State& state)
{
    run(state, storiesDocument(int(state.range(0))), QStringLiteral("benchFloor"), kReplace, false);
}

// Unlike run(), this path does not check the answer; BM_ReplaceAll checks the same request.
void BM_ReplaceAllNewTable(benchmark::State& state)
{
    runNewTable(state, storiesDocument(int(state.range(0))), QStringLiteral("production"), kReplace);
}

// To be read against BM_ReplaceAllNewTable: both convert a newly parsed table in each pass.
void BM_ReplaceFloorNewTable(benchmark::State& state)
{
    runNewTable(state, storiesDocument(int(state.range(0))), QStringLiteral("benchFloor"), kReplace);
}

// The argument is the number of paragraphs in one story, so 100 paragraphs are 1,200 words and the
// node count stays at two.
void BM_FormatStoryNumbered(benchmark::State& state)
{
    run(state, paragraphsDocument(int(state.range(0))), QStringLiteral("production"), kNumbering, true);
}

// Keep the document and options equal to those of BM_FormatStoryNumbered, or the floor no longer
// belongs to it.
void BM_FormatStoryFloor(benchmark::State& state)
{
    run(state, paragraphsDocument(int(state.range(0))), QStringLiteral("benchFloor"), kNumbering, false);
}

// `rows` rows of 25 tab-separated cells.
QString tableText(int rows)
{
    QStringList lines;
    for (int r = 0; r < rows; ++r) {
        // The column number is appended to the word: row 0 starts with paper0, ink1, margin2, and
        // row 1 with ink0, margin1, column2.
        QStringList cells;
        for (int c = 0; c < 25; ++c)
            cells.append(QString::fromLatin1(kWords[(r + c) % 8]) + QString::number(c));
        lines.append(cells.join(u'\t'));
    }
    return lines.join(u'\n');
}

// The page is large enough for the biggest table of tableDocument(): 25 columns end at x = 150 +
// 24 * 100 + 100 = 2650, and 200 rows end at y = 500 + 199 * 42 + 42 = 8900.
QJsonObject tablePage()
{
    return {{QStringLiteral("p"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                              {QStringLiteral("width"), 3000},
                                              {QStringLiteral("height"), 10000}}}};
}

// A table of `rows` rows of 25 cells as the table request lays them out.
QJsonObject tableDocument(int rows)
{
    QJsonObject document = tablePage();
    // Cells touch without gaps and are ordered row by row. Row 3, column 4 becomes T-r3c4 at x =
    // 550, y = 626, with order 79.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 25; ++c)
            document.insert(QStringLiteral("T-r%1c%2").arg(r).arg(c),
                            QJsonObject{{QStringLiteral("kind"), QStringLiteral("text")},
                                        {QStringLiteral("page"), QStringLiteral("p")},
                                        {QStringLiteral("tableID"), QStringLiteral("T")},
                                        {QStringLiteral("tableRow"), r},
                                        {QStringLiteral("tableColumn"), c},
                                        {QStringLiteral("x"), 150 + c * 100},
                                        {QStringLiteral("y"), 500 + r * 42},
                                        {QStringLiteral("width"), 100},
                                        {QStringLiteral("height"), 42},
                                        {QStringLiteral("strokeWidth"), 1},
                                        {QStringLiteral("order"), r * 25 + c},
                                        {QStringLiteral("text"), QString::fromLatin1(kWords[(r + c) % 8])}});
    return document;
}

// The id "NEW" is not in tablePage(), so the request starts from a page without that table.
QJsonObject tableOptions(int rows)
{
    return {{QStringLiteral("action"), QStringLiteral("table")},
            {QStringLiteral("id"), QStringLiteral("NEW")},
            {QStringLiteral("page"), QStringLiteral("p")},
            {QStringLiteral("data"), tableText(rows)}};
}

// Names the cell T-r3c4, so the table needs at least four rows; the smallest size used has 100.
// The amount equals the row height in tableDocument().
const QJsonObject kAddRow{{QStringLiteral("action"), QStringLiteral("tableEdit")},
                          {QStringLiteral("id"), QStringLiteral("T-r3c4")},
                          {QStringLiteral("operation"), QStringLiteral("addRow")},
                          {QStringLiteral("token"), QStringLiteral("ROW")},
                          {QStringLiteral("amount"), 42}};

// The nodes from storiesDocument() carry no font family of their own, and run() expects this
// request to return changes for them.
const QJsonObject kPortable{{QStringLiteral("action"), QStringLiteral("portableType")},
                            {QStringLiteral("id"), QString()},
                            {QStringLiteral("all"), true},
                            {QStringLiteral("enabled"), true},
                            {QStringLiteral("family"), QStringLiteral("DM Sans")}};

// The document is a bare page at every size. What grows is the cell text in the options: 100 rows
// are 2,500 cells.
void BM_TableFromText(benchmark::State& state)
{
    run(state, tablePage(), QStringLiteral("production"), tableOptions(int(state.range(0))), true);
}

// The floor receives the same cell text, so handing over the options is counted in both figures.
void BM_TableFromTextFloor(benchmark::State& state)
{
    run(state, tablePage(), QStringLiteral("benchFloor"), tableOptions(int(state.range(0))), false);
}

// The argument counts cells, and division by the 25 columns gives the rows: 5,000 cells are 200
// rows. Use multiples of 25, since a remainder is dropped.
void BM_TableAddRow(benchmark::State& state)
{
    run(state, tableDocument(int(state.range(0)) / 25), QStringLiteral("production"), kAddRow, true);
}

void BM_TableAddRowFloor(benchmark::State& state)
{
    run(state, tableDocument(int(state.range(0)) / 25), QStringLiteral("benchFloor"), kAddRow, false);
}

void BM_PortableAllStories(benchmark::State& state)
{
    run(state, storiesDocument(int(state.range(0))), QStringLiteral("production"), kPortable, true);
}

void BM_PortableAllStoriesFloor(benchmark::State& state)
{
    run(state, storiesDocument(int(state.range(0))), QStringLiteral("benchFloor"), kPortable, false);
}

// The request of BM_ReplaceAll with the document already in the engine, so the two show what
// handing a table over adds.
void BM_ReplaceAllOwnDocument(benchmark::State& state)
{
    runOwn(state, storiesDocument(int(state.range(0))), QStringLiteral("production"), kReplace, true);
}

// The counterpart of BM_TableFromTextCommitted: the same page and options, with only the route of
// the changes differing.
void BM_TableFromTextSentBack(benchmark::State& state)
{
    runCommitted(state, tablePage(), tableOptions(int(state.range(0))), true);
}

void BM_TableFromTextCommitted(benchmark::State& state)
{
    runCommitted(state, tablePage(), tableOptions(int(state.range(0))), false);
}

void BM_TableAddRowOwnDocument(benchmark::State& state)
{
    runOwn(state, tableDocument(int(state.range(0)) / 25), QStringLiteral("production"), kAddRow, true);
}

void BM_PortableAllStoriesOwnDocument(benchmark::State& state)
{
    runOwn(state, storiesDocument(int(state.range(0))), QStringLiteral("production"), kPortable, true);
}

// The floor on the engine's own document: its table made for a method that answers [].
void BM_PortableAllStoriesOwnFloor(benchmark::State& state)
{
    // `changes` is false because the floor must answer with an empty list.
    runOwn(state, storiesDocument(int(state.range(0))), QStringLiteral("benchFloor"), kPortable, false);
}

void BM_PortableAllStoriesSentBack(benchmark::State& state)
{
    runCommitted(state, storiesDocument(int(state.range(0))), kPortable, true);
}

// Includes applying the changes, which BM_PortableAllStoriesOwnDocument leaves out, as it only
// asks for the list.
void BM_PortableAllStoriesCommitted(benchmark::State& state)
{
    runCommitted(state, storiesDocument(int(state.range(0))), kPortable, false);
}

} // namespace

// The sizes are four times apart, so a cost in proportion to the stories shows as about four times
// the time. A benchmark and its floor need the same sizes to be compared.
BENCHMARK(BM_ReplaceAll)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceFloor)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceAllNewTable)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceFloorNewTable)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatStoryNumbered)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatStoryFloor)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);
// Rows of 25 cells; the goal is for 200 rows.
BENCHMARK(BM_TableFromText)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableFromTextFloor)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
// Cells of the table; the goal is for 5,000.
BENCHMARK(BM_TableAddRow)->Arg(2500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableAddRowFloor)->Arg(2500)->Arg(5000)->Unit(benchmark::kMillisecond);
// Stories; the goal is for 2,000.
BENCHMARK(BM_PortableAllStories)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PortableAllStoriesFloor)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceAllOwnDocument)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
// The sent-back and committed runs share their sizes, so their figures can be set side by side.
BENCHMARK(BM_TableFromTextSentBack)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableFromTextCommitted)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableAddRowOwnDocument)->Arg(2500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PortableAllStoriesOwnDocument)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PortableAllStoriesOwnFloor)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PortableAllStoriesSentBack)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PortableAllStoriesCommitted)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
