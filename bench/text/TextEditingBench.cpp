// Editing a story in a frame of three columns, at 2,000 and at 200,000 words: typing one
// character with the frame's layout again, hitting a point and one visual caret step;
// and the peer, Pango, setting the changed text on a layout and mapping a point to an
// index.
#include "text/CanvasTextView.h"
#include "text/TextCaret.h"
#include "text/TextEditState.h"

#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <pango/pangoft2.h>

namespace {

using namespace brevant;

constexpr double width = 600;
constexpr double height = 1700;
constexpr double gap = 12;
constexpr double fontSize = 10;

// The text depends on nothing but the count, as the seed is fixed, so the editor and Pango are
// given the same words for the same argument.
QString words(int count)
{
    static const char* const vocabulary[] = {"quiet",    "margins", "hold", "a",       "page",    "together",
                                             "while",    "every",   "line", "finds",   "its",     "measure",
                                             "and",      "readers", "move", "through", "columns", "without",
                                             "noticing", "the",     "care", "behind",  "them"};
    constexpr int size = int(std::size(vocabulary));
    QString s;
    // The 23 words average about 5 letters, so with a separator some 6 characters each are needed.
    // Reserving 7 avoids repeated copying while 200,000 words are appended.
    s.reserve(qsizetype(count) * 7);
    quint32 seed = 99;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        s += QString::fromLatin1(vocabulary[(seed >> 16) % size]);
        // A paragraph has 120 words: 2,000 words make 16 full ones and a last one of 80.
        s += i % 120 == 119 ? QStringLiteral(".\n") : QStringLiteral(" ");
    }
    return s;
}

// The frame stays the same size whatever the count. 200,000 words are about 1.2 million characters
// for an area of 1,020,000 square units, so nearly all of that story lies beyond the frame.
QJsonObject frame(int count)
{
    return QJsonObject{{QStringLiteral("kind"), QStringLiteral("text")},
                       {QStringLiteral("text"), words(count)},
                       {QStringLiteral("font"), QStringLiteral("DejaVu Sans")},
                       {QStringLiteral("size"), fontSize},
                       {QStringLiteral("textColumns"), 3},
                       {QStringLiteral("textColumnGap"), gap},
                       {QStringLiteral("width"), width},
                       {QStringLiteral("height"), height}};
}

// The middle of the first column's text, where the user types.
qsizetype middle(const TextEditState& state)
{
    // Half of the first column's end offset stays in visible text however long the story is, which
    // half of the whole text would not. The frame must be loaded first, since the offset comes
    // from its layout.
    const TextLayoutData& d = state.layoutData();
    return TextBoundaries::snap(state.text().text(), d.containers.front().end / 2);
}

void BM_EditTypeCharacter(benchmark::State& state)
{
    TextEditState edit;
    edit.load(frame(int(state.range(0))));
    const qsizetype at = middle(edit);
    edit.select(at, at);
    for (auto _ : state) {
        // The text grows by one character in each pass and is never reset, so the label below
        // gives the starting length plus the number of passes.
        edit.insert(QStringLiteral("e"));
        // Reading the glyphs inside the loop makes the layout of the changed text part of the
        // figure.
        benchmark::DoNotOptimize(edit.layoutData().glyphs.data());
    }
    state.SetLabel("characters=" + std::to_string(edit.text().text().size()));
}
BENCHMARK(BM_EditTypeCharacter)->Arg(2000)->Arg(200000)->Unit(benchmark::kMicrosecond);

void BM_EditHitTest(benchmark::State& state)
{
    TextEditState edit;
    edit.load(frame(int(state.range(0))));
    const CanvasTextView view(&edit, 1);
    // At 0.4 of the width the point is at 240 of 600, inside the second column, which runs from
    // 204 to 396.
    const QPointF point(view.frame().width() * 0.4, view.frame().height() * 0.5);
    for (auto _ : state)
        benchmark::DoNotOptimize(view.offsetAt(point));
}
BENCHMARK(BM_EditHitTest)->Arg(2000)->Arg(200000)->Unit(benchmark::kMicrosecond);

void BM_EditCaretStep(benchmark::State& state)
{
    TextEditState edit;
    edit.load(frame(int(state.range(0))));
    const qsizetype at = middle(edit);
    edit.select(at, at);
    bool right = true;
    for (auto _ : state) {
        // Steps alternate right and left, so the caret stays near its start and does not wander
        // through the text over many passes.
        edit.move(right ? TextEditState::Motion::right : TextEditState::Motion::left, false);
        right = !right;
    }
    benchmark::DoNotOptimize(edit.caret());
}
BENCHMARK(BM_EditCaretStep)->Arg(2000)->Arg(200000)->Unit(benchmark::kMicrosecond);

void BM_PangoPeerEdit(benchmark::State& state)
{
    const double column = (width - 2 * gap) / 3;
    QByteArray utf8 = words(int(state.range(0))).toUtf8();
    PangoFontMap* map = pango_ft2_font_map_new();
    pango_ft2_font_map_set_resolution(PANGO_FT2_FONT_MAP(map), 72, 72);
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* desc = pango_font_description_from_string("DejaVu Sans 10");
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_width(layout, int(column * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    pango_layout_set_text(layout, utf8.constData(), int(utf8.size()));
    int index = 0, trailing = 0;
    // Asking for an index makes Pango lay out the text once before timing starts.
    pango_layout_xy_to_index(layout, 0, 0, &index, &trailing);
    // This is an offset in bytes. The vocabulary is plain ASCII, so bytes equal characters and the
    // insertion cannot split one.
    const qsizetype at = utf8.size() > 2000 ? 2000 : utf8.size() / 2;
    for (auto _ : state) {
        utf8.insert(at, 'e');
        // Setting the text discards the old lines, and the lookup after it forces the new layout.
        // Without the lookup the loop would time little more than a copy of the text.
        pango_layout_set_text(layout, utf8.constData(), int(utf8.size()));
        pango_layout_xy_to_index(layout, int(column * 0.4 * PANGO_SCALE), int(height * 0.5 * PANGO_SCALE), &index,
                                 &trailing);
        benchmark::DoNotOptimize(index);
    }
    g_object_unref(layout);
    pango_font_description_free(desc);
    g_object_unref(context);
    g_object_unref(map);
}
BENCHMARK(BM_PangoPeerEdit)->Arg(2000)->Arg(200000)->Unit(benchmark::kMicrosecond);

} // namespace
