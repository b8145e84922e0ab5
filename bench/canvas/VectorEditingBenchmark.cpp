// What the inspector and the menus ask of a selected path on every refresh: whether it
// can be closed or opened and the radii of its selected anchors. After the first
// question the node's inspection is kept, so each refresh costs comparing the node.
#include "canvas/VectorEditing.h"
#include "model/EditorModel.h"
#include "vector/VectorPath.h"

#include <QJsonDocument>
#include <benchmark/benchmark.h>

#include <cmath>

using namespace brevant;

namespace {

// The outline is one wavy ring written without a closing Z, so both questions, close and open, are
// asked of an open path. The last step comes round to t = 2π and lands on the starting point
// 500,100 again, which gives `segments` + 1 written points with the first and last in the same
// place.
QByteArray document(int segments)
{
    QString path = QStringLiteral("M 500.0 100.0");
    for (int i = 1; i <= segments; ++i) {
        // Counting from 1 is right because the M above already is the point for i = 0: r is 400
        // there, so x = 500 + 0 and y = 500 - 400 = 100.
        const double t = 2 * 3.141592653589793 * i / segments;
        const double r = 400 + 30 * std::sin(9 * t);
        // Coordinates are rounded to quarter units, which keeps the path text short: 437.37 * 4 =
        // 1749.48 rounds to 1749 and is written as 437.25.
        path += QStringLiteral(" L ") + VectorPath::number(std::round((500 + r * std::sin(t)) * 4) / 4) + u' '
                + VectorPath::number(std::round((500 - r * std::cos(t)) * 4) / 4);
    }
    const QJsonObject table{{QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                               {QStringLiteral("width"), 1000},
                                                               {QStringLiteral("height"), 1000}}},
                            {QStringLiteral("v"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("path")},
                                                              {QStringLiteral("page"), QStringLiteral("p1")},
                                                              {QStringLiteral("order"), 1},
                                                              {QStringLiteral("width"), 1000},
                                                              {QStringLiteral("height"), 1000},
                                                              {QStringLiteral("path"), path}}}};
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

void PathRefresh(benchmark::State& state)
{
    EditorModel model(document(static_cast<int>(state.range(0))));
    model.select(QStringLiteral("v"));
    model.setTool(EditorTool::direct);
    // Each pair is subpath and anchor. The path has a single subpath, 0, and anchors 3 and 40
    // exist at both benchmark sizes, so there are two radii to ask for.
    model.setVectorAnchors({{0, 3}, {0, 40}});
    canSetPathClosed(model, true); // the first inspection
    for (auto _ : state) {
        bool close = canSetPathClosed(model, true);
        bool open = canSetPathClosed(model, false);
        QList<double> radii = selectedPointRadii(model, {});
        // The three answers are otherwise unused; handing them to DoNotOptimize stops the compiler
        // from dropping work whose result nobody reads.
        benchmark::DoNotOptimize(close);
        benchmark::DoNotOptimize(open);
        benchmark::DoNotOptimize(radii);
    }
}
BENCHMARK(PathRefresh)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
