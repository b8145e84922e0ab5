// Hostile and huge texts, each at two sizes so that the growth shows: stacked marks,
// marks no font of the story has, one huge hyphenated word, many styled paragraphs and
// runs, long mixed-direction paragraphs, a huge paragraph behind one frame, and typing
// into a long story.
#include "render/PainterDrawing.h"
#include "text/RendererServices.h"
#include "text/TextLayout.h"
#include "text/Typography.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

using namespace brevant;

QJsonObject frame(const QString& font, const QString& text, double width, double height)
{
    return QJsonObject{{QStringLiteral("font"), font},
                       {QStringLiteral("size"), 10},
                       {QStringLiteral("text"), text},
                       {QStringLiteral("width"), width},
                       {QStringLiteral("height"), height}};
}

QString words(qsizetype length, bool mixed)
{
    static const char16_t* const latin[] = {u"layout", u"of", u"typography", u"rhythm", u"and", u"proportion"};
    static const char16_t* const hebrew[] = {u"\u05E9\u05DC\u05D5\u05DD", u"\u05E2\u05D5\u05DC\u05DD",
                                             u"\u05E1\u05E4\u05E8"};
    QString s;
    s.reserve(length + 16);
    for (int i = 0; s.size() < length; ++i) {
        s += mixed && i % 3 == 1 ? QString::fromUtf16(hebrew[i % 3]) : QString::fromUtf16(latin[i % 6]);
        s += u' ';
    }
    s.truncate(length);
    return s;
}

// The first drawing of a node (layout, glyph runs and their preparation): every
// iteration draws a node of its own width, so no cached layout is reused.
void firstDraw(benchmark::State& state, const QString& text)
{
    QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
    int i = 0;
    for (auto _ : state) {
        const QJsonObject node = frame(QStringLiteral("DM Sans"), text, 4000 + 0.001 * ++i, 200);
        PainterDrawing drawing(&image);
        Typography::draw(node, drawing);
        drawing.finish();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * text.size());
}

// A base and one stack of N marks over it.
void BM_TextStackedMarksFirstDraw(benchmark::State& state)
{
    firstDraw(state, u'a' + QString(state.range(0), QChar(0x0301)));
}
BENCHMARK(BM_TextStackedMarksFirstDraw)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Clusters of a base and 30 stacked marks, N characters in all, on one line.
void BM_TextStackedClustersFirstDraw(benchmark::State& state)
{
    QString text;
    while (text.size() < state.range(0))
        text += u'x' + QString(30, QChar(0x0301));
    firstDraw(state, text);
}
BENCHMARK(BM_TextStackedClustersFirstDraw)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

void layOut(benchmark::State& state, const QJsonObject& node, qsizetype size)
{
    for (auto _ : state) {
        const Typography::Layout l = Typography::buildLayout(node);
        benchmark::DoNotOptimize(l.data.get());
    }
    state.SetItemsProcessed(state.iterations() * size);
}

// A base and N marks that DM Sans lacks (U+0489).
void BM_TextMissingMarksFallback(benchmark::State& state)
{
    const QString text = u'a' + QString(state.range(0), QChar(0x0489));
    layOut(state, frame(QStringLiteral("DM Sans"), text, 300, 1000), text.size());
}
BENCHMARK(BM_TextMissingMarksFallback)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

// N/3 short words, each a letter with a mark that DM Sans lacks, all laid out.
void BM_TextMissingClustersFallback(benchmark::State& state)
{
    QString text;
    while (text.size() < state.range(0))
        text += QStringLiteral("a\u0489 ");
    layOut(state, frame(QStringLiteral("DM Sans"), text, 300, 1e7), text.size());
}
BENCHMARK(BM_TextMissingClustersFallback)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One hyphenated word of N letters behind a frame of 198 lines.
void BM_TextHugeWordHyphenated(benchmark::State& state)
{
    QString word;
    word.reserve(state.range(0));
    for (qsizetype i = 0; i < state.range(0); ++i)
        word += QChar(char16_t(u'a' + (i * 7) % 26));
    QJsonObject node = frame(QStringLiteral("DM Sans"), word, 300, 198 * 12);
    node.insert(QStringLiteral("hyphenation"), true);
    layOut(state, node, word.size());
}
BENCHMARK(BM_TextHugeWordHyphenated)->Arg(1 << 20)->Arg(5 << 20)->Unit(benchmark::kMillisecond);

// One paragraph of N characters of words behind a frame of 198 lines.
void BM_TextHugeParagraphFirstFrame(benchmark::State& state)
{
    const QString text = words(state.range(0), false);
    layOut(state, frame(QStringLiteral("DM Sans"), text, 300, 198 * 12), text.size());
}
BENCHMARK(BM_TextHugeParagraphFirstFrame)->Arg(1 << 20)->Arg(5 << 20)->Unit(benchmark::kMillisecond);

// One mixed Hebrew and English paragraph of N characters, every line laid out.
void BM_TextMixedDirectionParagraph(benchmark::State& state)
{
    const QString text = words(state.range(0), true);
    layOut(state, frame(QStringLiteral("DejaVu Sans"), text, 300, 1e8), text.size());
}
BENCHMARK(BM_TextMixedDirectionParagraph)->Arg(32 << 10)->Arg(256 << 10)->Unit(benchmark::kMillisecond);

// The styled text of N short paragraphs, Hebrew and English in turn.
void BM_TextStyledParagraphs(benchmark::State& state)
{
    QString text;
    for (int i = 0; i < state.range(0); ++i)
        text += (i % 2 ? QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD")
                       : QStringLiteral("hello world"))
                + u'\n';
    const QJsonObject node = frame(QStringLiteral("DejaVu Sans"), text, 300, 1000);
    for (auto _ : state) {
        const AttributedText a = Typography::attributed(node);
        benchmark::DoNotOptimize(a.runs().data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TextStyledParagraphs)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

// The styled text of N styled runs over 20 characters each.
void BM_TextStyledRuns(benchmark::State& state)
{
    const QString text = words(state.range(0) * 20, false);
    QJsonArray runs;
    for (int i = 0; i < state.range(0); ++i)
        runs.append(QJsonObject{{QStringLiteral("start"), i * 20},
                                {QStringLiteral("length"), 20},
                                {QStringLiteral("style"), QJsonObject{{QStringLiteral("size"), 10 + i % 5}}}});
    QJsonObject node = frame(QStringLiteral("DejaVu Sans"), text, 300, 1000);
    node.insert(QStringLiteral("textRuns"), QString::fromUtf8(QJsonDocument(runs).toJson(QJsonDocument::Compact)));
    for (auto _ : state) {
        const AttributedText a = Typography::attributed(node);
        benchmark::DoNotOptimize(a.runs().data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TextStyledRuns)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond);

// A keystroke in a story of N characters in paragraphs of about 500, through the
// layout cache as a drawing does: the new text's layout, keyed afresh.
void BM_TextKeystrokeInLongStory(benchmark::State& state)
{
    QString text = words(state.range(0), false);
    for (qsizetype i = 500; i < text.size(); i += 500)
        text[i] = u'\n';
    QJsonObject node = frame(QStringLiteral("DM Sans"), text, 300, 198 * 12);
    int i = 0;
    for (auto _ : state) {
        text[10] = QChar(u'a' + ++i % 26);
        node.insert(QStringLiteral("text"), text);
        const Typography::Layout l = Typography::layout(node);
        benchmark::DoNotOptimize(l.data.get());
    }
}
BENCHMARK(BM_TextKeystrokeInLongStory)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

QString hugeWord(qsizetype length)
{
    QString word;
    word.reserve(length);
    for (qsizetype i = 0; i < length; ++i)
        word += QChar(char16_t(u'a' + (i * 7) % 26));
    return word;
}

// A text node of one word of N letters drawn as the renderer draws plain text nodes:
// one unwrapped line in a box 300 wide.
void BM_TextHugeWordPlainNode(benchmark::State& state)
{
    const QString word = hugeWord(state.range(0));
    QImage image(300, 100, QImage::Format_ARGB32_Premultiplied);
    int i = 0;
    for (auto _ : state) {
        QJsonObject node = frame(QStringLiteral("DM Sans"), word, 300 + 0.001 * ++i, 100);
        node.insert(QStringLiteral("kind"), QStringLiteral("text"));
        PainterDrawing drawing(&image);
        drawTextNode(node, drawing);
        drawing.finish();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * word.size());
}
BENCHMARK(BM_TextHugeWordPlainNode)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

// The same word laid out as a paragraph in a frame of 198 lines, and every line of it.
void BM_TextHugeWordParagraph(benchmark::State& state)
{
    const QString word = hugeWord(state.range(0));
    layOut(state, frame(QStringLiteral("DM Sans"), word, 300, state.range(1) ? 1e9 : 198 * 12), word.size());
}
BENCHMARK(BM_TextHugeWordParagraph)
    ->Args({1 << 20, 0})
    ->Args({4 << 20, 0})
    ->Args({1 << 20, 1})
    ->Args({4 << 20, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace
