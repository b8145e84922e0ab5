// The "Responsive" section: one refresh for a layer in a document of 1,000 and of 10,000
// nodes (parent and flow come from the node and its parent, so the size should not show),
// and a click on the alignment pad of a column stack of 20 and of 200 children through
// to the committed, re-laid-out document.
#include "inspector/InspectorEnvironment.h"
#include "inspector/InspectorSection.h"
#include "inspector/ResponsiveControls.h"
#include "inspector/ResponsiveGraphics.h"
#include "model/EditorModel.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QJsonDocument>
#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

QJsonObject rect(std::initializer_list<std::pair<const char*, QJsonValue>> keys)
{
    QJsonObject out{{QStringLiteral("page"), QStringLiteral("p")}, {QStringLiteral("kind"), QStringLiteral("rect")}};
    for (const auto& [key, value] : keys)
        out.insert(QString::fromLatin1(key), value);
    return out;
}

// A page holding a column stack of `children` and loose layers up to `nodes` in all.
QByteArray document(int nodes, int children)
{
    QJsonObject table{{QStringLiteral("p"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                        {QStringLiteral("width"), 4000},
                                                        {QStringLiteral("height"), 20000}}},
                      {QStringLiteral("project"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("project")},
                                                              {QStringLiteral("responsiveEnabled"), true}}},
                      {QStringLiteral("stack"), rect({{"isFrame", true},
                                                      {"rdLayout", QStringLiteral("column")},
                                                      {"x", 0},
                                                      {"y", 0},
                                                      {"width", 600},
                                                      {"height", 60.0 * children + 40}})}};
    for (int i = 0; i < children; ++i)
        table.insert(QStringLiteral("c%1").arg(i), rect({{"parentFrame", QStringLiteral("stack")},
                                                         {"x", 16},
                                                         {"y", 16 + 60 * i},
                                                         {"width", 100 + i % 200},
                                                         {"height", 40},
                                                         {"order", i}}));
    for (int i = int(table.size()); i < nodes; ++i)
        table.insert(
            QStringLiteral("r%1").arg(i),
            rect({{"x", 700 + i % 3000}, {"y", (i * 7) % 19000}, {"width", 20}, {"height", 20}, {"order", i}}));
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

void BM_ResponsiveSectionRefresh(benchmark::State& state)
{
    EditorModel model(document(int(state.range(0)), 20));
    QWidget host;
    InspectorEnvironment::setReduceMotion(&host, true);
    auto* controls = new ResponsiveControls(&model, QStringLiteral("c1"), &host);
    controls->section()->setExpanded(true);
    host.resize(280, 1200);
    host.show();
    QCoreApplication::processEvents();
    // A layer in the stack's flow, then a loose one: each refresh shows another node.
    const QString ids[] = {QStringLiteral("c1"), QStringLiteral("r500")};
    int turn = 0;
    for (auto _ : state)
        controls->setID(ids[turn++ % 2]);
}
BENCHMARK(BM_ResponsiveSectionRefresh)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_ResponsivePadClick(benchmark::State& state)
{
    EditorModel model(document(0, int(state.range(0))));
    QWidget host;
    auto* controls = new ResponsiveControls(&model, QStringLiteral("stack"), &host);
    controls->section()->setExpanded(true);
    host.resize(280, 1200);
    host.show();
    QCoreApplication::processEvents();
    auto* pad = controls->findChild<StackAlignmentPad*>();
    // Alternate the cells so that every click moves the children.
    int turn = 0;
    for (auto _ : state) {
        pad->cell(turn++ % 2 ? 2 : 6)->click();
        QCoreApplication::processEvents();
        controls->refresh();
    }
    if (model.undoLabel() != u"Align stack")
        state.SkipWithError("the click made no step");
}
BENCHMARK(BM_ResponsivePadClick)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace
