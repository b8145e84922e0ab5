// The inspector on a page of `nodes` rectangles, shown offscreen: the update of the
// visible inspector after one model publish (the engine's own command not counted), with
// several layers or one layer selected, and one scrub step of the X field (a pointer
// move through the model's numeric scrub to the updated inspector).
#include "inspector/InspectorView.h"
#include "inspector/NumericField.h"
#include "model/EditorModel.h"

#include <QApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace brevant;

namespace {

QByteArray documentFile(int nodes)
{
    QJsonObject table{{QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                         {QStringLiteral("width"), 1000},
                                                         {QStringLiteral("height"), 800},
                                                         {QStringLiteral("order"), 0}}}};
    for (int i = 0; i < nodes; ++i)
        table.insert(QStringLiteral("n%1").arg(i),
                     QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                 {QStringLiteral("page"), QStringLiteral("p1")},
                                 {QStringLiteral("name"), QStringLiteral("Box %1").arg(i)},
                                 {QStringLiteral("x"), (i * 37) % 900},
                                 {QStringLiteral("y"), (i * 53) % 700},
                                 {QStringLiteral("width"), 30},
                                 {QStringLiteral("height"), 20},
                                 {QStringLiteral("order"), i + 1}});
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

struct Inspector {
    EditorModel model;
    InspectorView view{&model};

    Inspector(int nodes, int selected) : model(documentFile(nodes))
    {
        model.setPageID(QStringLiteral("p1"));
        IdSet ids;
        for (int i = 0; i < selected; ++i)
            ids.insert(QStringLiteral("n%1").arg(i));
        model.select(ids);
        view.resize(280, 900);
        view.show();
        settle();
    }
    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    template <typename Step> static double timed(Step step)
    {
        const auto start = std::chrono::steady_clock::now();
        step();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

void mouse(QWidget* widget, QEvent::Type type, QPointF position)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, position, widget->mapToGlobal(position), button, buttons, {});
    QApplication::sendEvent(widget, &event);
}

void publishes(benchmark::State& state, int nodes, int selected)
{
    Inspector inspector(nodes, selected);
    int step = 0;
    for (auto _ : state) {
        inspector.model.patch(QJsonObject{{QStringLiteral("x"), 100 + step++ % 50}}, QStringLiteral("n0"),
                              QStringLiteral("Move"));
        state.SetIterationTime(Inspector::timed([&] {
            Inspector::settle();
            inspector.view.repaint();
        }));
    }
}

// One publish with several layers selected (the argument), on a page of ten times as many.
void BM_PublishSeveralSelected(benchmark::State& state)
{
    publishes(state, int(state.range(0)) * 10, int(state.range(0)));
}
BENCHMARK(BM_PublishSeveralSelected)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One publish with one rectangle selected (its Transform and Appearance sections shown).
void BM_PublishOneSelected(benchmark::State& state) { publishes(state, int(state.range(0)), 1); }
BENCHMARK(BM_PublishOneSelected)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One pointer step of a scrub of X, to the inspector showing the previewed value.
void BM_ScrubStep(benchmark::State& state)
{
    Inspector inspector(int(state.range(0)), 1);
    NumericField* x = nullptr;
    for (NumericField* field : inspector.view.findChildren<NumericField*>())
        if (field->options().title == u"X" && field->isVisibleTo(&inspector.view))
            x = field;
    if (!x) {
        state.SkipWithError("no X field");
        return;
    }
    QLabel* label = x->label();
    mouse(label, QEvent::MouseButtonPress, {4, 4});
    mouse(label, QEvent::MouseMove, {10, 4});
    Inspector::settle();
    int step = 0;
    for (auto _ : state) {
        const double dx = 10 + (step++ % 20);
        state.SetIterationTime(Inspector::timed([&] {
            mouse(label, QEvent::MouseMove, {4 + dx, 4});
            Inspector::settle();
            inspector.view.repaint();
        }));
    }
    mouse(label, QEvent::MouseButtonRelease, {4, 4});
}
BENCHMARK(BM_ScrubStep)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
