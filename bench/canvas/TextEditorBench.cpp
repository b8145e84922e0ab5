// The on-canvas text editor: a sync with nothing changed (every presented frame makes one)
// in documents of 1,000 and 10,000 nodes, and one keystroke in a three-column DM Sans story
// of 2,000 and 20,000 words up to the editor painted again: the key, the write-back (the
// engine's patch included), the sync of the next frame and the painting of the columns.
#include "canvas/InPlaceTextEditor.h"
#include "model/EditorModel.h"
#include "text/Font.h"

#include <QApplication>
#include <QImage>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// Makes the same text on every run, since the seed is fixed. Every hundredth word ends its
// paragraph with a full stop and a line break, the others are followed by a space; trimming
// removes the last separator. 2,000 words give 20 paragraphs.
QString story(int words)
{
    static const char* const vocabulary[] = {"typography", "columns", "balanced", "text",   "flows",       "across",
                                             "frames",     "while",   "readers",  "notice", "rarely",      "quiet",
                                             "work",       "behind",  "every",    "page",   "composition", "system",
                                             "demands",    "care",    "spacing",  "keeps",  "rivers",      "away"};
    constexpr int count = int(sizeof(vocabulary) / sizeof(vocabulary[0]));
    QString s;
    quint32 seed = 12345;
    for (int i = 0; i < words; ++i) {
        // The unsigned product wraps at 32 bits, which is well defined. The word is picked from
        // the upper bits because the low bits of such a generator repeat in short cycles.
        seed = seed * 1103515245u + 12345u;
        s += QString::fromLatin1(vocabulary[(seed >> 16) % count]);
        s += i % 100 == 99 ? QStringLiteral(".\n") : QStringLiteral(" ");
    }
    return s.trimmed();
}

// A page with `shapes` rectangles and one text node "t" of `words` words in three columns.
QByteArray documentFile(int shapes, int words)
{
    QJsonObject table;
    table.insert(QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                   {QStringLiteral("width"), 2000},
                                                   {QStringLiteral("height"), 20000},
                                                   {QStringLiteral("order"), 0}});
    // A grid of 40 squares to a row, 45 units apart: shape 41 is at (45, 45). Even 10,000 shapes
    // end at y = 11205, within the page's height.
    for (int i = 0; i < shapes; ++i)
        table.insert(QStringLiteral("n%1").arg(i), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                               {QStringLiteral("page"), QStringLiteral("p1")},
                                                               {QStringLiteral("x"), (i % 40) * 45},
                                                               {QStringLiteral("y"), (i / 40) * 45},
                                                               {QStringLiteral("width"), 40},
                                                               {QStringLiteral("height"), 40},
                                                               {QStringLiteral("order"), i + 1}});
    // The frame grows with the story: 2,000 words get a height of 1700 and 20,000 get 17000, which
    // still fits on the page, while 200 words would get 170 and are raised to 200. Its order is
    // one above the last shape's.
    table.insert(QStringLiteral("t"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("text")},
                                                  {QStringLiteral("page"), QStringLiteral("p1")},
                                                  {QStringLiteral("x"), 20},
                                                  {QStringLiteral("y"), 20},
                                                  {QStringLiteral("width"), 600},
                                                  {QStringLiteral("height"), std::max(200, words * 17 / 20)},
                                                  {QStringLiteral("font"), QStringLiteral("DM Sans")},
                                                  {QStringLiteral("size"), 10},
                                                  {QStringLiteral("textColumns"), 3},
                                                  {QStringLiteral("textColumnGap"), 12},
                                                  {QStringLiteral("text"), story(words)},
                                                  {QStringLiteral("order"), shapes + 1}});
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

// An editor at work on node "t", driven without a canvas view: the benchmarks call the sync and
// the painting themselves.
struct Editing {
    EditorModel model;
    // Declared before the editor, which is constructed with its address.
    QWidget canvas;
    std::shared_ptr<InPlaceTextEditor> editor = std::make_shared<InPlaceTextEditor>(&canvas);
    QImage screen{1200, 900, QImage::Format_ARGB32_Premultiplied};

    Editing(int shapes, int words) : model(documentFile(shapes, words))
    {
        // Comes before the first sync, because the text node asks for its font by name.
        Fonts::registerApplicationFonts();
        canvas.resize(1200, 900);
        model.choosePage(QStringLiteral("p1"), false);
        // Only the model is told here that editing starts; the editor learns of it from the sync
        // that follows. That is why the benchmarks can test `active()` right after construction.
        model.beginTextEditing(QStringLiteral("t"), false);
        sync();
    }
    // Origin and zoom are constant, so between two calls only a change in the model or in the
    // editor can give the sync something to do.
    bool sync() { return editor->sync(model, QPointF(30, 30), 1); }
    void paint()
    {
        // Paints over the previous picture without clearing it, so no fill is added to the timing.
        // The painter ends when the method returns, which leaves the image free for the next one.
        QPainter painter(&screen);
        editor->paint(painter);
    }
};

// The story stays at 200 words, so the two results differ only by the number of other nodes in the
// document.
void BM_TextEditorIdleSync(benchmark::State& state)
{
    Editing editing(int(state.range(0)), 200);
    // No return is needed: once an error is set, the loop below makes no iterations.
    if (!editing.editor->active())
        state.SkipWithError("editing did not start");
    // A further sync outside the timing, so that anything left over from the start of editing is
    // not counted.
    editing.sync();
    for (auto _ : state)
        benchmark::DoNotOptimize(editing.sync());
}
BENCHMARK(BM_TextEditorIdleSync)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Each step types a letter at the middle of the story or takes it back with Backspace.
void BM_TextEditorKeystroke(benchmark::State& state)
{
    Editing editing(10, int(state.range(0)));
    if (!editing.editor->active())
        state.SkipWithError("editing did not start");
    // An empty selection is a caret. In the middle, it leaves half the story behind it to be
    // affected by each key.
    const qsizetype middle = editing.editor->state().text().text().size() / 2;
    editing.editor->state().select(middle, middle);
    // The first painting is left out of the timing.
    editing.paint();
    int step = 0;
    for (auto _ : state) {
        // Even steps type, odd ones delete, so the story is never more than one letter longer than
        // at the start and the caret comes back to the middle. The work per step does not grow
        // with the number of iterations.
        const bool type = step++ % 2 == 0;
        QKeyEvent key(QEvent::KeyPress, type ? Qt::Key_A : Qt::Key_Backspace, Qt::NoModifier,
                      type ? QStringLiteral("a") : QString());
        // The event goes straight to the editor and not through the event queue. Sync and painting
        // follow in the order of a real frame, so the painted columns already contain the key's
        // change.
        editing.editor->deliver(&key);
        editing.sync();
        editing.paint();
    }
    if (editing.model.document().value(u"t").toObject().value(u"text").toString().size() < middle)
        state.SkipWithError("the keystrokes were not written back");
}
BENCHMARK(BM_TextEditorKeystroke)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace
