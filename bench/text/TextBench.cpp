// A 2,000-word story in DM Sans across three justified, hyphenated columns: cold layout,
// warm (cached) layout and redraw, and the same text laid out by Pango in one run of the
// same font and width as the peer.
#include "core/Resource.h"
#include "render/PainterDrawing.h"
#include "text/Font.h"
#include "text/TextLayout.h"
#include "text/Typography.h"

#include <QJsonObject>
#include <QStringList>

#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangoft2.h>

#include <cmath>
#include <string>
#include <thread>

namespace {

using namespace brevant;

constexpr double frameWidth = 600;
constexpr double frameHeight = 1700;
constexpr double gap = 12;
// Two gaps separate three columns, so each column is (600 - 2 * 12) / 3 = 192 wide. The 3 has to
// agree with textColumns in storyNode(), because the Pango benchmarks wrap at this width to get
// comparable lines.
constexpr double columnWidth = (frameWidth - 2 * gap) / 3;
constexpr double fontSize = 10;

// The text is built once, on the first call, in a function-local static. Later calls hand back the
// same string, so every benchmark here measures identical words and none pays for generating them
// twice.
QString story()
{
    static const QString text = [] {
        static const char* const words[] = {"the",
                                            "layout",
                                            "of",
                                            "typography",
                                            "depends",
                                            "on",
                                            "careful",
                                            "attention",
                                            "to",
                                            "rhythm",
                                            "and",
                                            "proportion",
                                            "designers",
                                            "measure",
                                            "columns",
                                            "with",
                                            "patience",
                                            "a",
                                            "paragraph",
                                            "breathes",
                                            "when",
                                            "its",
                                            "lines",
                                            "are",
                                            "evenly",
                                            "spaced",
                                            "hyphenation",
                                            "keeps",
                                            "justified",
                                            "text",
                                            "from",
                                            "opening",
                                            "rivers",
                                            "between",
                                            "words",
                                            "international",
                                            "considerations",
                                            "demand",
                                            "extraordinary",
                                            "flexibility",
                                            "in",
                                            "every",
                                            "composition",
                                            "system",
                                            "while",
                                            "readers",
                                            "rarely",
                                            "notice",
                                            "the",
                                            "quiet",
                                            "work",
                                            "behind",
                                            "comfortable",
                                            "reading"};
        constexpr int count = int(sizeof(words) / sizeof(words[0]));
        QString s;
        // A fixed seed makes the word order the same in each run, which keeps timings and line
        // counts comparable. The unsigned 32-bit arithmetic below wraps on overflow by definition.
        quint32 seed = 12345;
        for (int i = 0; i < 2000; ++i) {
            seed = seed * 1103515245u + 12345u;
            // The index comes from the upper 16 bits because the low bits of such a generator
            // repeat after short cycles. With 54 entries the remainder stays within 0 to 53; "the"
            // is listed twice and so is drawn about twice as often.
            QString w = QString::fromLatin1(words[(seed >> 16) % count]);
            if (i % 100 == 0 || s.endsWith(u'.'))
                w[0] = w[0].toUpper();
            s += w;
            // Every hundredth word ends a paragraph, which gives 20 paragraphs in 2,000 words.
            // This test comes before the sentence test, so word 1299, which satisfies both (1299 %
            // 100 = 99 and 1299 % 13 = 12), gets one full stop and a newline.
            if (i % 100 == 99)
                s += QStringLiteral(".\n");
            else if (i % 13 == 12)
                s += QStringLiteral(". ");
            else
                s += u' ';
        }
        // The last word, at i = 1999, also adds a newline; trimming it keeps an empty paragraph
        // from following the twentieth.
        return s.trimmed();
    }();
    return text;
}

// The benchmarks call this before their timed loops, so building the JSON is not part of any
// figure. Changing a value here changes what the Pango benchmarks must match: their font, size and
// column width are set separately.
QJsonObject storyNode()
{
    return QJsonObject{{QStringLiteral("text"), story()},      {QStringLiteral("font"), QStringLiteral("DM Sans")},
                       {QStringLiteral("size"), fontSize},     {QStringLiteral("align"), QStringLiteral("justify")},
                       {QStringLiteral("hyphenation"), true},  {QStringLiteral("textColumns"), 3},
                       {QStringLiteral("textColumnGap"), gap}, {QStringLiteral("width"), frameWidth},
                       {QStringLiteral("height"), frameHeight}};
}

// Overset text would mean that part of the story was left out and the timing covered fewer words.
// An error set before the loop keeps the loop from running, but the caller carries on with the
// statements after it.
void checkFits(benchmark::State& state, const Typography::Layout& l)
{
    if (l.overset())
        state.SkipWithError("the story does not fit the frame");
}

void BM_TextColdLayout(benchmark::State& state)
{
    const QJsonObject node = storyNode();
    checkFits(state, Typography::buildLayout(node)); // fonts loaded once, as in a running application
    for (auto _ : state) {
        // buildLayout() does the whole work in each pass, where the warm benchmarks call layout()
        // and reuse a stored result. The layout is released at the end of the pass, so that cost
        // is timed too.
        const Typography::Layout l = Typography::buildLayout(node);
        benchmark::DoNotOptimize(l.data.get());
    }
    // Labels, not counters: every output format (CSV included) takes them from any
    // benchmark, while counters must be the same across all of them.
    state.SetLabel("glyphs=" + std::to_string(Typography::buildLayout(node).glyphs().length));
}
BENCHMARK(BM_TextColdLayout)->Unit(benchmark::kMillisecond);

// The first layout on a new thread: faces, break iterators and the hyphenation
// dictionary are loaded for that thread as well (the process-wide font matches stay).
void BM_TextFirstLayoutOnNewThread(benchmark::State& state)
{
    // The worker captures this node by reference, so it has to outlive each thread; the join in
    // every pass guarantees that. Starting and ending the thread are part of the figure. The
    // benchmark thread mostly waits, so the layout's cost shows in the wall-clock time and not in
    // this thread's CPU time.
    const QJsonObject node = storyNode();
    for (auto _ : state) {
        std::thread worker([&] {
            const Typography::Layout l = Typography::buildLayout(node);
            benchmark::DoNotOptimize(l.data.get());
        });
        worker.join();
    }
}
BENCHMARK(BM_TextFirstLayoutOnNewThread)->Unit(benchmark::kMillisecond);

void BM_TextWarmLayout(benchmark::State& state)
{
    const QJsonObject node = storyNode();
    // This call fills the cache before timing starts, so that the first pass is already a hit.
    Typography::layout(node);
    for (auto _ : state) {
        const Typography::Layout l = Typography::layout(node);
        benchmark::DoNotOptimize(l.data.get());
    }
}
BENCHMARK(BM_TextWarmLayout)->Unit(benchmark::kMicrosecond);

void BM_TextWarmRedraw(benchmark::State& state)
{
    const QJsonObject node = storyNode();
    QImage image(int(frameWidth), int(frameHeight), QImage::Format_ARGB32_Premultiplied);
    // draw() is given the node and not a finished layout, so the layout is put in the cache first
    // to keep its cost out of the redraw figure.
    Typography::layout(node);
    for (auto _ : state) {
        // A new PainterDrawing is opened and finished in every pass, so the figure includes
        // starting and ending the painting. The loop itself does not clear the image: each pass
        // paints over the last.
        PainterDrawing drawing(&image);
        Typography::draw(node, drawing);
        drawing.finish();
        // Nothing reads the pixels afterwards; this makes the compiler treat the writes to them as
        // observable.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TextWarmRedraw)->Unit(benchmark::kMillisecond);

void BM_TextWarmGlyphRuns(benchmark::State& state)
{
    const QJsonObject node = storyNode();
    for (auto _ : state) {
        // The figure is the cached lookup together with the conversion to glyph runs. No layout is
        // made ahead of the loop, so the first pass may also have to fill the cache.
        const auto runs = Typography::glyphRuns(Typography::layout(node));
        benchmark::DoNotOptimize(runs.data());
    }
}
BENCHMARK(BM_TextWarmGlyphRuns)->Unit(benchmark::kMicrosecond);

// The peer: Pango laying out the same text, same font and column width, justified, in
// one run (Pango has no columns; one long column holds the same lines).
void BM_PangoPeerLayout(benchmark::State& state)
{
    Fonts::registerApplicationFonts(); // DM Sans joins the current fontconfig configuration
    PangoFontMap* map = pango_ft2_font_map_new();
    // At 72 dots per inch one point is one layout unit, so "DM Sans 10" matches fontSize = 10. At
    // 96 the glyphs would be 13.3 units high and the lines would break elsewhere.
    pango_ft2_font_map_set_resolution(PANGO_FT2_FONT_MAP(map), 72, 72);
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* desc = pango_font_description_from_string("DM Sans 10");
    const QByteArray utf8 = story().toUtf8();
    // Pango silently substitutes another family when the requested one is missing, so the font it
    // really loads is asked for its name. The family string belongs to the description and must be
    // compared before that is freed.
    if (PangoFont* font = pango_context_load_font(context, desc)) {
        PangoFontDescription* used = pango_font_describe(font);
        if (QString::fromUtf8(pango_font_description_get_family(used)) != u"DM Sans")
            state.SkipWithError("Pango does not find DM Sans");
        pango_font_description_free(used);
        g_object_unref(font);
    }
    // This is kept outside the loop for the label, and stays 0 if an error stopped the loop from
    // running.
    int lines = 0;
    for (auto _ : state) {
        // A layout keeps its computed lines, so reusing one with unchanged text would time a
        // lookup. A new object in each pass forces the full work.
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, desc);
        // Pango measures in 1/1024 units: 192 * 1024 = 196608.
        pango_layout_set_width(layout, int(columnWidth * PANGO_SCALE));
        // Lines break between words only, since the story holds no soft hyphens and Pango has no
        // hyphenation dictionary. The line count can therefore differ from the hyphenated
        // layout's.
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
        pango_layout_set_justify(layout, TRUE);
        pango_layout_set_text(layout, utf8.constData(), int(utf8.size()));
        PangoRectangle ink, logical;
        // The setters only store their values; asking for the extents is what makes Pango shape
        // the text and break the lines.
        pango_layout_get_extents(layout, &ink, &logical);
        lines = pango_layout_get_line_count(layout);
        benchmark::DoNotOptimize(logical.height);
        g_object_unref(layout);
    }
    state.SetLabel("lines=" + std::to_string(lines));
    pango_font_description_free(desc);
    g_object_unref(context);
    g_object_unref(map);
}
BENCHMARK(BM_PangoPeerLayout)->Unit(benchmark::kMillisecond);

// The peer's warm redraw: a prebuilt Pango layout of the same text drawn by Cairo into
// a premultiplied ARGB32 image of the same area, as the warm redraw above draws into one.
void BM_PangoPeerWarmDraw(benchmark::State& state)
{
    Fonts::registerApplicationFonts();
    PangoFontMap* map = pango_cairo_font_map_new();
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72);
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* desc = pango_font_description_from_string("DM Sans 10");
    const QByteArray utf8 = story().toUtf8();
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_width(layout, int(columnWidth * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    pango_layout_set_justify(layout, TRUE);
    pango_layout_set_text(layout, utf8.constData(), int(utf8.size()));
    // One long column holds the three columns' lines: the same pixels in all.
    const int height = int(std::ceil(frameWidth * frameHeight / columnWidth));
    // The height is 600 * 1700 / 192 = 5312.5, rounded up to 5313. That gives 1,020,096 pixels
    // against the frame's 1,020,000.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(std::ceil(columnWidth)), height);
    cairo_t* cr = cairo_create(surface);
    // The context takes over the Cairo target's transformation and font options. The layout was
    // made before that, so it has to be told of the change; its lines are then computed again by
    // the first drawing, outside the timed loop.
    pango_cairo_update_context(cr, context);
    pango_layout_context_changed(layout);
    pango_cairo_show_layout(cr, layout); // glyphs rasterised once, as in a running application
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 0x20 / 255.0, 0x3B / 255.0, 0x30 / 255.0);
        // Pango puts the layout's top left corner at the current point, so setting it in each pass
        // makes every pass cover the same pixels.
        cairo_move_to(cr, 0, 0);
        pango_cairo_show_layout(cr, layout);
        // Flushing completes any pending drawing, so that the pass ends with the pixels in the
        // image.
        cairo_surface_flush(surface);
        benchmark::ClobberMemory();
    }
    state.SetLabel("lines=" + std::to_string(pango_layout_get_line_count(layout)));
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(layout);
    pango_font_description_free(desc);
    g_object_unref(context);
    g_object_unref(map);
}
BENCHMARK(BM_PangoPeerWarmDraw)->Unit(benchmark::kMillisecond);

void BM_TextColdLayoutLines(benchmark::State& state)
{
    // Our line count for the same story, for comparison with the peer's.
    const QJsonObject node = storyNode();
    std::size_t lines = 0;
    for (auto _ : state) {
        // The size is copied out before the temporary layout is destroyed at the end of the
        // statement.
        lines = Typography::buildLayout(node).data->lines.size();
        benchmark::DoNotOptimize(lines);
    }
    state.SetLabel("lines=" + std::to_string(lines));
}
// The label matters more than the time here, and the count is the same in each pass, so three
// passes replace the usual automatic number.
BENCHMARK(BM_TextColdLayoutLines)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
