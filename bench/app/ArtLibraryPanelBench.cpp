// The art library's panel: one typed character (the engine's search, the regrouping and
// the repaint of the visible tiles) for a short and the empty query; scrolling a list of
// 20 and of 200 icons by one row; and, beside it, painting the same 20 and 200 icon paths
// with QPainter alone.
#include "app/ArtLibraryPanel.h"
#include "model/EditorModel.h"
#include "model/ModelFixtures.h"
#include "vector/VectorPath.h"

#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QScrollBar>
#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// A single page without layers, which keeps the document's own cost out of the panel's figures.
const char* const kPage = R"({"p1": {"kind": "page", "width": 600, "height": 400, "order": 0}})";

// The engine's icons, repeated to `count`.
QList<QJsonObject> icons(EditorModel& model, int count)
{
    const QJsonArray found = model.session()
                                 .bridge()
                                 ->library({{QStringLiteral("action"), QStringLiteral("search")},
                                            {QStringLiteral("query"), QString()},
                                            {QStringLiteral("filter"), QStringLiteral("icon")},
                                            {QStringLiteral("danish"), false}})
                                 .value(u"items")
                                 .toArray();
    QList<QJsonObject> out;
    // Wraps round when fewer icons are found than asked for: with 150 found, entry 150 is icon 0
    // again. The emptiness check prevents a remainder by zero, and the list then stays empty.
    for (int i = 0; i < count && !found.isEmpty(); ++i)
        out.append(found.at(i % found.size()).toObject());
    return out;
}

// Paints the visible tiles alone, without the rest of the panel. The image is cleared first
// because render() draws over what is already there.
void paintViewport(ArtLibraryGrid& grid, QImage& image)
{
    image.fill(Qt::transparent);
    grid.viewport()->render(&image);
}

void BM_LibraryTypeCharacter(benchmark::State& state)
{
    EditorModel model(test::documentFile(kPage));
    ArtLibraryPanel panel(&model, false);
    panel.resize(380, 520);
    panel.show();
    // Created after the panel is sized and shown, so that it matches the viewport as laid out, and
    // reused so that allocating it is not timed.
    QImage image(panel.grid()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // From the empty query to one letter, or from two letters to three.
    const QString from = state.range(0) ? QStringLiteral("he") : QString();
    const QString to = state.range(0) ? QStringLiteral("hea") : QStringLiteral("h");
    // Typing and deleting alternate, so that the query really changes each time; the result is an
    // average over both directions.
    bool forward = true;
    for (auto _ : state) {
        panel.setQuery(forward ? to : from);
        paintViewport(*panel.grid(), image);
        forward = !forward;
    }
    // Counts the results of whichever query was set last, which depends on whether the number of
    // iterations was odd or even.
    state.counters["tiles"] = double(panel.results().size());
}
BENCHMARK(BM_LibraryTypeCharacter)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_LibraryScrollOneRow(benchmark::State& state)
{
    EditorModel model(test::documentFile(kPage));
    const QList<QJsonObject> items = icons(model, int(state.range(0)));
    QJsonArray list;
    for (const QJsonObject& item : items)
        list.append(item);
    const QJsonObject reply{{QStringLiteral("items"), list}};
    // The panel gets this prepared reply to each request, whatever the query, so the list holds
    // exactly the chosen icons and no engine search is involved.
    ArtLibraryPanel panel(&model, false, nullptr, [reply](const QJsonObject&) { return reply; });
    panel.resize(380, 520);
    panel.show();
    ArtLibraryGrid& grid = *panel.grid();
    QImage image(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = grid.verticalScrollBar();
    for (auto _ : state) {
        const int next = bar->value() + grid.rowPitch();
        // Goes back to the top when the next row would pass the end. A list that fits the viewport
        // has a maximum of 0 and simply stays there.
        bar->setValue(next > bar->maximum() ? 0 : next);
        paintViewport(grid, image);
    }
}
BENCHMARK(BM_LibraryScrollOneRow)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_LibraryPathsWithQPainterAlone(benchmark::State& state)
{
    EditorModel model(test::documentFile(kPage));
    const QList<QJsonObject> items = icons(model, int(state.range(0)));
    // The path strings are parsed before the loop, leaving only the painting to be timed.
    QList<QPainterPath> paths;
    for (const QJsonObject& item : items)
        paths.append(VectorPath::painterPath(item.value(u"path").toString()));
    QImage image(112, 78, QImage::Format_ARGB32_Premultiplied);
    // 2.5 points once scaled into the 40-point box.
    const QPen pen(Qt::black, 2.5 * 24 / 40, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        for (const QPainterPath& path : paths) {
            // Without save and restore the offset and scale would add up from one icon to the
            // next.
            painter.save();
            // Centres a 24-unit square in the image: its middle (12, 12) scales to (20, 20) and
            // lands on (56, 39), half of 112 by 78. The icons are all painted on this one spot.
            painter.translate(36, 19);
            painter.scale(40.0 / 24, 40.0 / 24);
            painter.strokePath(path, pen);
            painter.restore();
        }
    }
}
BENCHMARK(BM_LibraryPathsWithQPainterAlone)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);

} // namespace
