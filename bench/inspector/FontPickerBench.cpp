// The inspector's font list and typography section: opening the list over 300 and 3,000
// families (the document's designed names added to the installed ones), one search
// keystroke, one hover preview over 1 and 100 selected stories, and the section's refresh
// after the caret's style changed.
#include "TextStories.h"

#include "inspector/FontPreviewSession.h"
#include "inspector/InspectorFontPicker.h"
#include "inspector/InspectorSection.h"
#include "inspector/InspectorView.h"
#include "model/EditorModel.h"

#include <QApplication>
#include <QListView>
#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// A designed family name of the document's form for a number.
QString designed(int i)
{
    static const char* const kinds[] = {"Tolm", "Pelo", "Osab"};
    QString code = QString::number(i, 36).toUpper().rightJustified(5, QLatin1Char('0'));
    return QStringLiteral("Vesk %1 %2").arg(QLatin1StringView(kinds[i % 3]), code);
}

// `texts` text frames, each its own story with a run in Manrope; the first `families` of
// them name a designed family.
QByteArray documentFile(int texts, int families)
{
    return bench::storyDocument(texts, [families](int i, QJsonObject& node) {
        if (i < families)
            node.insert(QStringLiteral("font"), designed(i));
        node.insert(QStringLiteral("textRuns"),
                    QStringLiteral(R"([{"length":3,"start":0,"style":{"font":"Manrope"}}])"));
    });
}

IdSet firstTexts(int count)
{
    IdSet ids;
    for (int i = 0; i < count; ++i)
        ids.insert(bench::storyID(i));
    return ids;
}

// Open, first paint and close; a fresh list each time, so no row is drawn beforehand.
void BM_OpenList(benchmark::State& state)
{
    const int families = int(state.range(0));
    EditorModel model(documentFile(families, families));
    model.setPageID(QStringLiteral("p1"));
    model.select(firstTexts(1));
    for (auto _ : state) {
        FontPickerPopup popup(&model);
        popup.open(designed(families / 2), QRect(100, 100, 200, 24));
        popup.list()->viewport()->repaint();
        benchmark::DoNotOptimize(popup.filtered().size());
        popup.close();
    }
    state.counters["families"] = double(families);
}
BENCHMARK(BM_OpenList)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke(benchmark::State& state)
{
    EditorModel model(documentFile(3000, 3000));
    model.setPageID(QStringLiteral("p1"));
    FontPickerPopup popup(&model);
    popup.open(designed(0), QRect(100, 100, 200, 24));
    bool other = false;
    for (auto _ : state) {
        popup.setSearch(other ? QStringLiteral("vesk t") : QStringLiteral("vesk p"));
        other = !other;
        benchmark::DoNotOptimize(popup.filtered().size());
    }
    popup.close();
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMicrosecond);

void BM_HoverPreview(benchmark::State& state)
{
    const int stories = int(state.range(0));
    EditorModel model(documentFile(stories, 0));
    model.setPageID(QStringLiteral("p1"));
    model.select(firstTexts(stories));
    FontPreviewSession preview(&model);
    preview.begin();
    bool other = false;
    for (auto _ : state) {
        preview.preview(other ? QStringLiteral("Inter") : QStringLiteral("DejaVu Serif"));
        other = !other;
    }
    preview.end();
    state.counters["stories"] = double(stories);
}
BENCHMARK(BM_HoverPreview)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

// The caret moved to text of another style while the text is edited in place.
void BM_SectionRefreshAfterCaretMove(benchmark::State& state)
{
    EditorModel model(documentFile(int(state.range(0)), 0));
    model.setPageID(QStringLiteral("p1"));
    model.select(firstTexts(1));
    InspectorView view(&model);
    view.resize(320, 1600);
    view.show();
    QCoreApplication::processEvents();
    auto* section = qobject_cast<InspectorSection*>(view.entryWidget(InspectorEntry::typography));
    if (!section) {
        state.SkipWithError("no typography section");
        return;
    }
    const QJsonObject node = model.document().value(QStringLiteral("t00000")).toObject();
    QJsonObject bold = node;
    bold.insert(QStringLiteral("weight"), 700);
    model.setEditingTextID(QStringLiteral("t00000"));
    bool other = false;
    for (auto _ : state) {
        state.PauseTiming();
        model.setTextSelectionStyle(other ? bold : node);
        other = !other;
        state.ResumeTiming();
        section->refresh();
    }
    state.counters["texts"] = double(state.range(0));
}
BENCHMARK(BM_SectionRefreshAfterCaretMove)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
