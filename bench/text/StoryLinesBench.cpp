// Story lines at 2,000 and 20,000 words in three columns, with a fixture script that
// answers a plan made from our own layout's lines: a plan cache hit (writing and hashing
// the request), the warm drawing of the plan against our layout's warm redraw of the same
// story and against Pango drawing a prebuilt layout of it, and making an engine (context
// and script evaluation) with the script's size. With the installed script: the cold plan
// of a story in three columns (2,000 words) and across ten frames (20,000 words) against
// our cold layout of the same story and Pango laying out its text in one run, and contour
// wrap around 10 and 100 paths of 200 points. Long stories of 1,000 to 100,000 words: the
// plan as a frame asks for it beside Pango, and the peak memory of each.
#include "core/Resource.h"
#include "core/ScriptContext.h"
#include "render/PainterDrawing.h"
#include "text/Font.h"
#include "text/StoryLines.h"
#include "text/TextLayout.h"
#include "text/Typography.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QJsonObject>

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace brevant;

constexpr double frameWidth = 600;
constexpr double gap = 12;
constexpr double columnWidth = (frameWidth - 2 * gap) / 3;
constexpr double fontSize = 10;

// Answers the plan prepared for a story of the request's length, and nothing for others.
const char* const fixture = R"(
var BrevantStories = {
  storyLines: function (request) {
    var plans = typeof benchPlans === "object" ? benchPlans : {};
    return plans[String((request[0].text || "").length)];
  }
};
)";

// Every engine of this program evaluates the fixture.
[[maybe_unused]] const bool fixtureInstalled = [] {
    StoryLines::useScript(QString::fromUtf8(fixture));
    return true;
}();

QString story(int words)
{
    static std::map<int, QString> made;
    auto it = made.find(words);
    if (it != made.end())
        return it->second;
    static const char* const list[] = {
        "the",       "layout", "of",         "typography", "depends", "on",      "careful",  "attention",   "to",
        "rhythm",    "and",    "proportion", "measure",    "columns", "with",    "patience", "a",           "paragraph",
        "breathes",  "when",   "its",        "lines",      "are",     "evenly",  "spaced",   "hyphenation", "keeps",
        "justified", "text",   "from",       "opening",    "rivers",  "between", "words",    "in",          "every",
        "system",    "while",  "readers",    "rarely",     "notice",  "quiet"};
    constexpr int count = int(sizeof(list) / sizeof(list[0]));
    QString s;
    quint32 seed = 12345;
    for (int i = 0; i < words; ++i) {
        seed = seed * 1103515245u + 12345u;
        QString w = QString::fromLatin1(list[(seed >> 16) % count]);
        if (i % 100 == 0 || s.endsWith(u'.'))
            w[0] = w[0].toUpper();
        s += w;
        s += i % 100 == 99 ? QStringLiteral(".\n") : i % 13 == 12 ? QStringLiteral(". ") : QStringLiteral(" ");
    }
    return made.emplace(words, s.trimmed()).first->second;
}

double frameHeight(int words) { return 1700.0 * words / 2000; }

// The story in a frame that qualifies for story lines.
QJsonObject storyNode(int words)
{
    return QJsonObject{
        {QStringLiteral("text"), story(words)}, {QStringLiteral("font"), QStringLiteral("DM Sans")},
        {QStringLiteral("size"), fontSize},     {QStringLiteral("textLayout"), QStringLiteral("paragraph")},
        {QStringLiteral("textColumns"), 3},     {QStringLiteral("textColumnGap"), gap},
        {QStringLiteral("width"), frameWidth},  {QStringLiteral("height"), frameHeight(words)}};
}

// The same frame drawn by our layout (a gradient fill keeps story lines away; the text
// layout does not read it).
QJsonObject ourNode(int words)
{
    QJsonObject node = storyNode(words);
    node.insert(QStringLiteral("gradientType"), QStringLiteral("linear"));
    return node;
}

// A plan of our layout's lines: where they start and what they hold.
QJsonObject planOf(const Typography::Layout& l)
{
    const TextLayoutData& d = *l.data;
    QJsonArray columns;
    for (const Typography::Layout::Column& column : l.columns) {
        const TextContainer& c = d.containers[std::size_t(column.container)];
        QJsonArray lines;
        for (const LayoutLine& line : d.lines) {
            if (line.container != column.container)
                continue;
            QString t = d.storage.text().mid(line.start, line.end - line.start);
            while (t.endsWith(u'\n'))
                t.chop(1);
            lines.append(QJsonObject{{QStringLiteral("x"), line.fragment.x()},
                                     {QStringLiteral("y"), line.baseline},
                                     {QStringLiteral("text"), t}});
        }
        columns.append(QJsonObject{{QStringLiteral("x"), column.origin.x()},
                                   {QStringLiteral("y"), column.origin.y()},
                                   {QStringLiteral("width"), c.size.width()},
                                   {QStringLiteral("height"), c.size.height()},
                                   {QStringLiteral("_lines"), lines}});
    }
    return QJsonObject{{QStringLiteral("columns"), columns}, {QStringLiteral("start"), 0}};
}

// Gives the calling thread's engine the plans of both stories.
bool preparePlans(benchmark::State& state)
{
    static QJsonObject plans;
    if (plans.isEmpty())
        for (int words : {2000, 20000})
            plans.insert(QString::number(story(words).size()),
                         QJsonArray{planOf(Typography::buildLayout(ourNode(words)))});
    ScriptContext* js = StoryLines::current().js();
    if (!js) {
        state.SkipWithError("no script context");
        return false;
    }
    js->setGlobal(QStringLiteral("benchPlans"), js->fromJson(plans));
    return true;
}

// Redraws of a frame whose drawing was prepared once, as in a running application.
void warmRedraws(benchmark::State& state, const QJsonObject& node, int words)
{
    QImage image(int(frameWidth), int(std::ceil(frameHeight(words))), QImage::Format_ARGB32_Premultiplied);
    const auto redraw = [&] {
        PainterDrawing drawing(&image);
        Typography::draw(node, drawing);
        drawing.finish();
        benchmark::ClobberMemory();
    };
    redraw(); // prepared once, as in a running application
    for (auto _ : state)
        redraw();
    state.SetLabel("words=" + std::to_string(words));
}

void BM_StoryLinesCacheHit(benchmark::State& state)
{
    const int words = int(state.range(0));
    const QJsonObject node = storyNode(words);
    if (!preparePlans(state) || !StoryLines::frame(node)) {
        state.SkipWithError("the fixture gave no plan");
        return;
    }
    for (auto _ : state) {
        const auto plan = StoryLines::frame(node);
        benchmark::DoNotOptimize(plan.has_value());
    }
    const qsizetype bytes = QJsonDocument(StoryLines::request(node)).toJson(QJsonDocument::Compact).size();
    state.SetLabel("words=" + std::to_string(words) + " request=" + std::to_string(bytes) + "B");
}
BENCHMARK(BM_StoryLinesCacheHit)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

void BM_StoryLinesDrawPlan(benchmark::State& state)
{
    const int words = int(state.range(0));
    const QJsonObject node = storyNode(words);
    if (!preparePlans(state) || !StoryLines::frame(node)) {
        state.SkipWithError("the fixture gave no plan");
        return;
    }
    warmRedraws(state, node, words);
}
BENCHMARK(BM_StoryLinesDrawPlan)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_StoryLinesOurWarmRedraw(benchmark::State& state)
{
    const int words = int(state.range(0));
    const QJsonObject node = ourNode(words);
    if (Typography::layout(node).overset())
        state.SkipWithError("the story does not fit the frame");
    warmRedraws(state, node, words);
}
BENCHMARK(BM_StoryLinesOurWarmRedraw)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Pango at 72 dpi with the application's fonts, and the story's font.
struct PangoPeer {
    PangoFontMap* map = nullptr;
    PangoContext* context = nullptr;
    PangoFontDescription* desc = nullptr;

    PangoPeer()
    {
        Fonts::registerApplicationFonts();
        map = pango_cairo_font_map_new();
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72);
        context = pango_font_map_create_context(map);
        desc = pango_font_description_from_string("DM Sans 10");
    }
    ~PangoPeer()
    {
        pango_font_description_free(desc);
        g_object_unref(context);
        g_object_unref(map);
    }
    PangoPeer(const PangoPeer&) = delete;
    PangoPeer& operator=(const PangoPeer&) = delete;

    // A layout of the text one column wide, wrapping at words.
    PangoLayout* layout(const QByteArray& utf8) const
    {
        PangoLayout* l = pango_layout_new(context);
        pango_layout_set_font_description(l, desc);
        pango_layout_set_width(l, int(columnWidth * PANGO_SCALE));
        pango_layout_set_wrap(l, PANGO_WRAP_WORD);
        pango_layout_set_text(l, utf8.constData(), int(utf8.size()));
        return l;
    }
};

// The peer: Pango drawing prebuilt layouts of the same story, one per column holding the
// text of our layout's column, into an image of the same size.
void BM_StoryLinesPangoPeerDraw(benchmark::State& state)
{
    const int words = int(state.range(0));
    const PangoPeer pango;
    const Typography::Layout ours = Typography::buildLayout(ourNode(words));
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(frameWidth), int(std::ceil(frameHeight(words))));
    cairo_t* cr = cairo_create(surface);
    pango_cairo_update_context(cr, pango.context);
    std::vector<std::pair<PangoLayout*, double>> columns;
    int lines = 0;
    for (const Typography::Layout::Column& column : ours.columns) {
        const TextContainer& c = ours.data->containers[std::size_t(column.container)];
        const QByteArray utf8 = ours.data->storage.text().mid(c.start, c.end - c.start).toUtf8();
        PangoLayout* layout = pango.layout(utf8);
        lines += pango_layout_get_line_count(layout);
        columns.emplace_back(layout, column.origin.x());
    }
    auto draw = [&] {
        cairo_set_source_rgb(cr, 0x20 / 255.0, 0x3B / 255.0, 0x30 / 255.0);
        for (const auto& [layout, x] : columns) {
            cairo_move_to(cr, x, 0);
            pango_cairo_show_layout(cr, layout);
        }
        cairo_surface_flush(surface);
    };
    draw(); // glyphs rasterised once, as in a running application
    for (auto _ : state) {
        draw();
        benchmark::ClobberMemory();
    }
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        state.SkipWithError("Cairo cannot make the image");
    state.SetLabel("words=" + std::to_string(words) + " lines=" + std::to_string(lines));
    for (const auto& column : columns)
        g_object_unref(column.first);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_StoryLinesPangoPeerDraw)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// A thread's first engine: a context, the native object and one evaluation of the script.
// The fixture, and a script of about 256 KiB of small functions in its place.
void BM_StoryLinesEngine(benchmark::State& state)
{
    QString script = QString::fromUtf8(fixture);
    if (state.range(0) > 0) {
        for (int i = 0; script.size() < state.range(0); ++i)
            script += QStringLiteral("function helper%1(a, b) { var s = 0; for (var i = 0; i < a.length; ++i) "
                                     "s += a[i] * b + %1; return { sum: s, label: \"helper %1\" }; }\n")
                          .arg(i);
    }
    for (auto _ : state) {
        StoryLines engine(script);
        benchmark::DoNotOptimize(engine.hasNamespace());
    }
    state.SetLabel("script=" + std::to_string(script.toUtf8().size()) + "B");
}
BENCHMARK(BM_StoryLinesEngine)->Arg(0)->Arg(262144)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------
// The installed script.

const QString& installedScript()
{
    static const QString text = [] {
        QFile file(Resource::folder() + QStringLiteral("/story-lines.js"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return text;
}

// The story in `frames` linked frames of three columns and the given height, the first
// frame's node decorated as drawing decorates it. The story's text and runs are the prose
// above unless given.
QJsonObject linkedStory(int words, int frames, double height, const QString& text = {}, const QString& runs = {})
{
    QJsonArray list;
    for (int i = 0; i < frames; ++i) {
        QJsonObject f{{QStringLiteral("font"), QStringLiteral("DM Sans")},
                      {QStringLiteral("size"), fontSize},
                      {QStringLiteral("textLayout"), QStringLiteral("paragraph")},
                      {QStringLiteral("textColumns"), 3},
                      {QStringLiteral("textColumnGap"), gap},
                      {QStringLiteral("width"), frameWidth},
                      {QStringLiteral("height"), height},
                      {QStringLiteral("y"), i * (height + 40)}};
        if (i == 0) {
            f.insert(QStringLiteral("text"), text.isNull() ? story(words) : text);
            if (!runs.isEmpty())
                f.insert(QStringLiteral("textRuns"), runs);
        }
        list.append(f);
    }
    QJsonObject node = list.at(0).toObject();
    node.insert(QStringLiteral("_textFrames"), list);
    node.insert(QStringLiteral("_textFrameIndex"), 0);
    return node;
}

// 2,000 words: one frame of three columns; 20,000 words: ten such frames, linked.
QJsonObject coldStory(int words, const QString& text = {}, const QString& runs = {})
{
    const int frames = words >= 20000 ? 10 : 1;
    return linkedStory(words, frames, frameHeight(words) / frames * 1.05, text, runs);
}

void BM_StoryLinesColdPlan(benchmark::State& state)
{
    const int words = int(state.range(0));
    StoryLines engine(installedScript());
    if (!engine.hasNamespace()) {
        state.SkipWithError("the installed script did not load");
        return;
    }
    const QJsonArray request = StoryLines::request(coldStory(words));
    qsizetype lines = 0;
    for (auto _ : state) {
        const auto plans = engine.call("storyLines", {request});
        if (!plans || !plans->isArray()) {
            state.SkipWithError("no plans");
            return;
        }
        lines = plans->toArray().size();
    }
    state.SetLabel("words=" + std::to_string(words) + " frames=" + std::to_string(lines));
}
BENCHMARK(BM_StoryLinesColdPlan)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// One paragraph whose words alternate between Latin and Hebrew, every seventh word
// bold: a bidi stretch per word and lines of many pieces, which the plan places in
// visual order.
void BM_StoryLinesMixedDirectionPlan(benchmark::State& state)
{
    const int words = int(state.range(0));
    StoryLines engine(installedScript());
    if (!engine.hasNamespace()) {
        state.SkipWithError("the installed script did not load");
        return;
    }
    QString text;
    QJsonArray runs;
    for (int i = 0; i < words; ++i) {
        if (i % 7 == 3)
            runs.append(QJsonObject{{QStringLiteral("start"), double(text.size())},
                                    {QStringLiteral("length"), 5},
                                    {QStringLiteral("style"), QJsonObject{{QStringLiteral("weight"), 700}}}});
        text += i % 2 == 0 ? QStringLiteral("words") : QStringLiteral("\u05E9\u05DC\u05D5\u05DD\u05D9");
        text += u' ';
    }
    const QJsonArray request = StoryLines::request(
        coldStory(words, text.trimmed(), QString::fromUtf8(QJsonDocument(runs).toJson(QJsonDocument::Compact))));
    for (auto _ : state) {
        const auto plans = engine.call("storyLines", {request});
        if (!plans || !plans->isArray()) {
            state.SkipWithError("no plans");
            return;
        }
    }
    state.SetLabel("words=" + std::to_string(words));
}
BENCHMARK(BM_StoryLinesMixedDirectionPlan)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_StoryLinesOurColdLayout(benchmark::State& state)
{
    const int words = int(state.range(0));
    const QJsonObject node = coldStory(words);
    for (auto _ : state) {
        const Typography::Layout layout = Typography::buildLayout(node);
        benchmark::DoNotOptimize(layout.data->lines.size());
    }
    state.SetLabel("words=" + std::to_string(words));
}
BENCHMARK(BM_StoryLinesOurColdLayout)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Pango laying out the same text in one run, one column wide.
void BM_StoryLinesPangoColdLayout(benchmark::State& state)
{
    const int words = int(state.range(0));
    const PangoPeer pango;
    const QByteArray utf8 = story(words).toUtf8();
    int lines = 0;
    for (auto _ : state) {
        PangoLayout* layout = pango.layout(utf8);
        lines = pango_layout_get_line_count(layout);
        g_object_unref(layout);
    }
    state.SetLabel("words=" + std::to_string(words) + " lines=" + std::to_string(lines));
}
BENCHMARK(BM_StoryLinesPangoColdLayout)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Contour wrap around closed paths of 200 points (wavy rings, coordinates to two places as
// drawn paths hold them) spread over a page.
void BM_StoryLinesContourWrap(benchmark::State& state)
{
    const int count = int(state.range(0));
    StoryLines engine(installedScript());
    if (!engine.hasNamespace()) {
        state.SkipWithError("the installed script did not load");
        return;
    }
    QJsonObject nodes;
    nodes.insert(QStringLiteral("frame"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("text")},
                                                      {QStringLiteral("x"), 0},
                                                      {QStringLiteral("y"), 0},
                                                      {QStringLiteral("width"), 2000},
                                                      {QStringLiteral("height"), 2000},
                                                      {QStringLiteral("rotation"), 3}});
    for (int i = 0; i < count; ++i) {
        QString path;
        for (int k = 0; k < 200; ++k) {
            const double t = 2 * M_PI * k / 200;
            const double r = 40 + 8 * std::sin(7 * t);
            path += QStringLiteral("%1%2 %3 ")
                        .arg(QChar(k == 0 ? u'M' : u'L'))
                        .arg(50 + r * std::cos(t), 0, 'f', 2)
                        .arg(50 + r * std::sin(t), 0, 'f', 2);
        }
        path += u'Z';
        nodes.insert(QStringLiteral("w%1").arg(i), QJsonObject{{QStringLiteral("kind"), QStringLiteral("path")},
                                                               {QStringLiteral("path"), path},
                                                               {QStringLiteral("x"), (i % 10) * 190},
                                                               {QStringLiteral("y"), (i / 10) * 190},
                                                               {QStringLiteral("width"), 120},
                                                               {QStringLiteral("height"), 100},
                                                               {QStringLiteral("pathWidth"), 100},
                                                               {QStringLiteral("pathHeight"), 100},
                                                               {QStringLiteral("rotation"), i * 7},
                                                               {QStringLiteral("textWrap"), QStringLiteral("bounds")},
                                                               {QStringLiteral("wrapContour"), true}});
    }
    qsizetype objects = 0;
    for (auto _ : state) {
        const auto answer = engine.call("textWrapObjects", {nodes, QStringLiteral("frame")});
        if (!answer || !answer->isArray()) {
            state.SkipWithError("no wrap objects");
            return;
        }
        objects = answer->toArray().size();
    }
    state.SetLabel("wrappers=" + std::to_string(count) + " bands=" + std::to_string(objects));
}
BENCHMARK(BM_StoryLinesContourWrap)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------
// Long stories: 1,000, 10,000 and 100,000 words in linked frames of three columns, about
// 2,000 words to a frame. The plan as a frame asks for it (the request written and
// keyed, the script, the answer read back) against Pango laying out the same text in
// the same face and column width, and the peak memory of each, each measured in a
// process of its own so that neither inherits the other's heap.

QJsonObject longStory(int words) { return linkedStory(words, std::max(1, words / 2000), frameHeight(2000) * 1.05); }

// The story's plan from an engine that has planned it before, as after an edit: every
// iteration moves the first frame by a hair, which keeps the lines and misses the cache.
void BM_StoryPlan(benchmark::State& state)
{
    const int words = int(state.range(0));
    StoryLines engine(installedScript());
    if (!engine.hasNamespace()) {
        state.SkipWithError("the installed script did not load");
        return;
    }
    QJsonObject node = longStory(words);
    QJsonArray frames = node.value(u"_textFrames").toArray();
    qsizetype columns = 0;
    double shift = 0;
    for (auto _ : state) {
        QJsonObject first = frames.at(0).toObject();
        first.insert(QStringLiteral("y"), shift);
        shift += 1e-9;
        frames.replace(0, first);
        node.insert(QStringLiteral("_textFrames"), frames);
        const auto plan = engine.plan(node);
        if (!plan) {
            state.SkipWithError("no plan");
            return;
        }
        columns = plan->value(u"columns").toArray().size();
    }
    state.SetLabel("words=" + std::to_string(words) + " frames=" + std::to_string(frames.size())
                   + " columns=" + std::to_string(columns));
}
BENCHMARK(BM_StoryPlan)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The peer: Pango laying out the story's text in one run, one column wide.
void BM_StoryPlanPango(benchmark::State& state)
{
    const int words = int(state.range(0));
    const PangoPeer pango;
    const QByteArray utf8 = story(words).toUtf8();
    int lines = 0;
    for (auto _ : state) {
        PangoLayout* layout = pango.layout(utf8);
        lines = pango_layout_get_line_count(layout);
        g_object_unref(layout);
    }
    state.SetLabel("words=" + std::to_string(words) + " lines=" + std::to_string(lines));
}
BENCHMARK(BM_StoryPlanPango)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Resident memory of this process in KiB: now, and the peak since the last reset.
qint64 statusKiB(const char* field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

bool resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

constexpr const char* peakVariable = "BREVANT_STORY_PEAK";
enum Peer { ours = 0, pango = 1 };

// In the child: one story laid out once by one peer after a warm-up story (its fonts
// loaded, its engine made and, with a long warm-up, its code compiled as in a running
// application), with "grown" the peak above what the process held before the story and
// "process" the peak of the whole process.
void BM_StoryPeakChild(benchmark::State& state)
{
    const QList<QByteArray> spec = qgetenv(peakVariable).split(' ');
    const int peer = spec.value(0).toInt();
    const int words = spec.value(1).toInt();
    const int warmUp = std::max(spec.value(2).toInt(), 1);
    double grown = -1, process = -1;
    for (auto _ : state) {
        if (peer == ours) {
            StoryLines engine(installedScript());
            if (!engine.hasNamespace() || !engine.plan(longStory(warmUp))) {
                state.SkipWithError("the installed script gave no plan");
                return;
            }
            const QJsonObject node = longStory(words);
            if (!resetPeak()) {
                state.SkipWithError("the peak cannot be reset");
                return;
            }
            const qint64 before = statusKiB("VmRSS:");
            benchmark::DoNotOptimize(engine.plan(node).has_value());
            grown = double(statusKiB("VmHWM:") - before);
        } else {
            const PangoPeer pangoPeer;
            g_object_unref(pangoPeer.layout(story(warmUp).toUtf8()));
            const QByteArray utf8 = story(words).toUtf8();
            if (!resetPeak()) {
                state.SkipWithError("the peak cannot be reset");
                return;
            }
            const qint64 before = statusKiB("VmRSS:");
            PangoLayout* layout = pangoPeer.layout(utf8);
            benchmark::DoNotOptimize(pango_layout_get_line_count(layout));
            grown = double(statusKiB("VmHWM:") - before);
            g_object_unref(layout);
        }
        process = double(statusKiB("VmHWM:"));
    }
    state.counters["grown_KiB"] = grown;
    state.counters["process_KiB"] = process;
}

[[maybe_unused]] const bool peakChildRegistered = [] {
    if (qEnvironmentVariableIsSet(peakVariable))
        benchmark::RegisterBenchmark("BM_StoryPeakChild", BM_StoryPeakChild)->Iterations(1);
    return true;
}();

// The peak memory of laying out a story, ours (0) or Pango's (1), from a child process
// that does it once after a warm-up story of 20 words (a fresh process) or 3,000 words.
void BM_StoryPeakMemory(benchmark::State& state)
{
    const int peer = int(state.range(0));
    const int words = int(state.range(1));
    const int warmUp = int(state.range(2));
    QJsonObject child;
    for (auto _ : state) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(peakVariable),
                           QStringLiteral("%1 %2 %3").arg(peer).arg(words).arg(warmUp));
        process.setProcessEnvironment(environment);
        process.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--benchmark_filter=^BM_StoryPeakChild/"), QStringLiteral("--benchmark_format=json")});
        if (!process.waitForFinished(300000) || process.exitCode() != 0) {
            state.SkipWithError("the child process failed");
            return;
        }
        const QJsonArray results =
            QJsonDocument::fromJson(process.readAllStandardOutput()).object().value(u"benchmarks").toArray();
        child = results.isEmpty() ? QJsonObject() : results.at(0).toObject();
        if (!child.contains(u"grown_KiB")) {
            state.SkipWithError("the child measured nothing");
            return;
        }
    }
    state.counters["peak_MB"] = child.value(u"grown_KiB").toDouble() / 1024;
    state.counters["process_MB"] = child.value(u"process_KiB").toDouble() / 1024;
    state.SetLabel(std::string(peer == ours ? "ours" : "pango") + " words=" + std::to_string(words)
                   + " warm-up=" + std::to_string(warmUp));
}
BENCHMARK(BM_StoryPeakMemory)
    ->ArgsProduct({{ours, pango}, {1000, 10000, 100000}, {20, 3000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
