// The export sheet: opening it on a large document up to its first paint, which must do
// no document work beyond the current page; one settings change with the refresh of the
// image size and notes it causes; and the checks of a press PDF of every page that run
// before the save dialog opens.
#include "model/EditorModel.h"
#include "model/ModelFixtures.h"
#include "app/ExportPanel.h"

#include <QComboBox>
#include <QJsonObject>
#include <QLabel>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using namespace brevant;

namespace {

// `pages` A4 pages with 100 rectangles and ellipses each.
std::unique_ptr<EditorModel> model(int pages)
{
    // The file bytes are kept for each page count, so a benchmark that is entered several times
    // builds its JSON once. `file` is a reference into the map, which is why the assignment below
    // fills the cache. Each call still gets an EditorModel of its own, so no edits carry over
    // between runs.
    static std::map<int, QByteArray> files;
    QByteArray& file = files[pages];
    if (file.isEmpty()) {
        QJsonObject table{{QStringLiteral("project"), QJsonObject{{QStringLiteral("title"), QStringLiteral("Book")}}}};
        for (int p = 0; p < pages; ++p) {
            const QString page = QStringLiteral("p%1").arg(p);
            // At 2 units per millimetre, 420 by 594 units are the 210 by 297 mm of A4.
            table.insert(page, QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                           {QStringLiteral("name"), QStringLiteral("Page %1").arg(p + 1)},
                                           {QStringLiteral("width"), 420},
                                           {QStringLiteral("height"), 594},
                                           {QStringLiteral("unitsPerMM"), 2},
                                           {QStringLiteral("order"), p}});
            // The shapes step diagonally down the page. The last one, n = 99, starts at 396, 495
            // and ends at 436, 525, so from n = 96 on they reach past the right edge at 420 while
            // staying above the bottom.
            for (int n = 0; n < 100; ++n)
                table.insert(
                    QStringLiteral("%1-%2").arg(page).arg(n),
                    QJsonObject{{QStringLiteral("kind"), n % 2 ? QStringLiteral("rect") : QStringLiteral("ellipse")},
                                {QStringLiteral("page"), page},
                                {QStringLiteral("x"), 4 * n},
                                {QStringLiteral("y"), 5 * n},
                                {QStringLiteral("width"), 40},
                                {QStringLiteral("height"), 30},
                                {QStringLiteral("fill"), QStringLiteral("#3366CC")},
                                {QStringLiteral("order"), n + 1}});
        }
        file = test::documentFile(table);
    }
    auto made = std::make_unique<EditorModel>(file);
    // Makes the first page the current one, the page that the first paint is allowed to work on.
    made->setPageID(QStringLiteral("p0"));
    return made;
}

void BM_ExportPanelFirstPaint(benchmark::State& state)
{
    const auto editor = model(int(state.range(0)));
    for (auto _ : state) {
        // A new panel for each pass, since only the first paint counts. Building and destroying it
        // are both inside the timed loop.
        ExportPanel panel(editor.get(), nullptr);
        panel.resize(panel.sizeHint());
        // grab() lays the widget out and renders it into a pixmap without a window being shown.
        const QPixmap painted = panel.grab();
        benchmark::DoNotOptimize(painted.cacheKey());
    }
    // Shapes only, pages not included: 50 pages give 5000.
    state.counters["nodes"] = double(state.range(0) * 100);
}
BENCHMARK(BM_ExportPanelFirstPaint)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_ExportPanelSettingsChange(benchmark::State& state)
{
    const auto editor = model(int(state.range(0)));
    ExportPanel panel(editor.get(), nullptr);
    panel.fileTypePicker()->setCurrentIndex(1);
    int turn = 0;
    for (auto _ : state) {
        // Odd turns set 72 and even turns 300, so every change differs from the value before it
        // and can't pass as a setting that stayed the same.
        const int dpi = ++turn % 2 ? 72 : 300;
        panel.state().change([dpi](ExportOptions& options) { options.dpi = dpi; });
        benchmark::DoNotOptimize(panel.imageSizeLabel()->text().size());
    }
    state.counters["nodes"] = double(state.range(0) * 100);
}
BENCHMARK(BM_ExportPanelSettingsChange)->Arg(50)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_ExportPanelChecksBeforeTheSaveDialog(benchmark::State& state)
{
    const auto editor = model(int(state.range(0)));
    // The state is driven directly, without a panel, so no widget work enters the time.
    ExportPanelState sheet(editor.get());
    sheet.setPress(true);
    sheet.change([](ExportOptions& options) {
        options.profile = QByteArray("profile");
        options.allPages = true;
    });
    int asked = 0;
    // Counts how often an export gets as far as asking for a path, and answers with none. The
    // lambda holds `asked` by reference, and the count is read right after the loop, so the
    // chooser has to be called within exportFile().
    sheet.setSaveChooser([&asked](const QString&, const QString&) -> std::optional<QString> {
        ++asked;
        return std::nullopt;
    });
    for (auto _ : state)
        sheet.exportFile();
    // A document that fails the checks would end early and look fast. Ten passes with nine
    // questions, or an error left on the sheet, therefore void the result.
    if (asked != int(state.iterations()) || sheet.error())
        state.SkipWithError("the checks refused the document");
    state.counters["nodes"] = double(state.range(0) * 100);
}
BENCHMARK(BM_ExportPanelChecksBeforeTheSaveDialog)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace
