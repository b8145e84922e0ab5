// One pointer move of a drag on a 10,000-node document: the move preview of 100 selected
// nodes with its presence record and the composed shown document, and one snapping step.
#include "model/EditorModel.h"

#include <QJsonDocument>
#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// Pads the number to five digits, so 42 gives "node-00042" and the ids of all 10,000 nodes sort in
// number order.
QString nodeID(int i) { return QStringLiteral("node-%1").arg(i, 5, 10, QLatin1Char('0')); }

// One page of 10,000 layers in rows, some rotated.
QByteArray documentFile()
{
    QJsonObject table;
    table.insert(QStringLiteral("page"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                     {QStringLiteral("width"), 4000},
                                                     {QStringLiteral("height"), 4000},
                                                     {QStringLiteral("order"), 0}});
    // A hundred nodes to a row, 40 apart both ways. Node 4004 is at x 160, y 1600, is 24 high and,
    // as 4004 divides by 7, rotated by 15. The last one starts at 3960, 3960 and, 30 by 29, still
    // fits the page.
    for (int i = 0; i < 10000; ++i)
        table.insert(nodeID(i), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                            {QStringLiteral("page"), QStringLiteral("page")},
                                            {QStringLiteral("name"), QStringLiteral("Shape %1").arg(i)},
                                            {QStringLiteral("x"), (i % 100) * 40},
                                            {QStringLiteral("y"), (i / 100) * 40},
                                            {QStringLiteral("width"), 30},
                                            {QStringLiteral("height"), 20 + i % 10},
                                            {QStringLiteral("rotation"), i % 7 ? 0 : 15},
                                            {QStringLiteral("fill"), QStringLiteral("#203B30")},
                                            {QStringLiteral("order"), i}});
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

// A connection that keeps the latest record, as the live connection's throttle does.
class LatestRecord : public LiveLink {
public:
    // Each record replaces the one before, so memory does not grow with the number of iterations
    // and no network time is measured.
    QJsonObject record;
    QString role() const override { return QStringLiteral("owner"); }
    bool hosted() const override { return true; }
    void presence(const QJsonObject& value) override { record = value; }
    QString peerID() const override { return QStringLiteral("bench"); }
};

// A fresh model in the middle of a drag: page chosen, link attached, nodes selected, and only then
// the interaction begun, so that it starts with the selection in place. The callers do not end it,
// so their iterations are successive moves of one drag.
std::unique_ptr<EditorModel> dragging()
{
    // Built once and shared by every call, as making 10,000 nodes is costly and the text does not
    // change.
    static const QByteArray file = documentFile();
    auto model = std::make_unique<EditorModel>(file);
    model->choosePage(QStringLiteral("page"), false);
    model->setLive(std::make_shared<LatestRecord>());
    IdSet selected;
    // Every third node from 4000 to 4297, which spreads the selection over three rows, at y 1600,
    // 1640 and 1680, with unselected nodes between.
    for (int i = 0; i < 100; ++i)
        selected.insert(nodeID(4000 + i * 3));
    model->select(selected);
    model->beginInteraction();
    return model;
}

void BM_MovePreviewStep(benchmark::State& state)
{
    auto model = dragging();
    double step = 0;
    for (auto _ : state) {
        // The offset changes each time, so no step repeats the one before: the third iteration
        // moves by 1.5 and 0.75.
        step += 0.5;
        model->previewMove(step, step / 2, false);
        // Asking for the shown document makes its composition part of the measured step, and using
        // its size keeps the call from being optimised away.
        benchmark::DoNotOptimize(model->visibleDocument().size());
    }
}
BENCHMARK(BM_MovePreviewStep)->Unit(benchmark::kMicrosecond);

// The same steps as BM_MovePreviewStep with the duplicate flag set, so the difference between the
// two is the cost of previewing copies.
void BM_DuplicatingMovePreviewStep(benchmark::State& state)
{
    auto model = dragging();
    double step = 0;
    for (auto _ : state) {
        step += 0.5;
        model->previewMove(step, step / 2, true);
        benchmark::DoNotOptimize(model->visibleDocument().size());
    }
}
BENCHMARK(BM_DuplicatingMovePreviewStep)->Unit(benchmark::kMicrosecond);

// A group of 100 members scaled by its handle.
void BM_GroupPreviewStep(benchmark::State& state)
{
    // Built once, because the library may call this function several times while it looks for an
    // iteration count.
    static const QByteArray file = [] {
        QJsonObject document = QJsonDocument::fromJson(documentFile()).object();
        QJsonObject table = document.value(QStringLiteral("document")).toObject();
        // The frame covers the three rows of its members: they start at y 1600 and, before
        // rotation, end at 1709 at the latest, inside its bottom edge at 1720. Its order, 10000,
        // follows the last node's 9999.
        table.insert(QStringLiteral("group"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                          {QStringLiteral("page"), QStringLiteral("page")},
                                                          {QStringLiteral("isFrame"), true},
                                                          {QStringLiteral("isGroup"), true},
                                                          {QStringLiteral("x"), 0},
                                                          {QStringLiteral("y"), 1600},
                                                          {QStringLiteral("width"), 4000},
                                                          {QStringLiteral("height"), 120},
                                                          {QStringLiteral("order"), 10000}});
        // The same hundred nodes that dragging() selects, so the group and move figures are for
        // equally many nodes.
        for (int i = 0; i < 100; ++i) {
            QJsonObject member = table.value(nodeID(4000 + i * 3)).toObject();
            member.insert(QStringLiteral("parentFrame"), QStringLiteral("group"));
            member.insert(QStringLiteral("strokeWidth"), 2);
            // toObject gave a copy, so the changed member has to be put back into the table, as
            // the table is put back into the document below.
            table.insert(nodeID(4000 + i * 3), member);
        }
        document.insert(QStringLiteral("document"), table);
        return QJsonDocument(document).toJson(QJsonDocument::Compact);
    }();
    EditorModel model(file);
    model.choosePage(QStringLiteral("page"), false);
    // The explicit optional picks the overload for a single id. Only the group is selected, not
    // its members.
    model.select(std::optional<QString>(QStringLiteral("group")));
    // No link is attached here, unlike in dragging(), so this figure has no presence record in it.
    model.beginInteraction();
    double width = 4000;
    for (auto _ : state) {
        // The first preview is 4001 wide and each later one 1 wider, while the left and top edges
        // stay in place, as when the right edge is dragged.
        width += 1;
        model.previewGroup(
            QJsonObject{{QStringLiteral("x"), 0}, {QStringLiteral("y"), 1600}, {QStringLiteral("width"), width}});
        benchmark::DoNotOptimize(model.visibleDocument().size());
    }
}
BENCHMARK(BM_GroupPreviewStep)->Unit(benchmark::kMicrosecond);

void BM_SnappingStep(benchmark::State& state)
{
    auto model = dragging();
    double step = 0;
    for (auto _ : state) {
        // A step that is not a whole number keeps moving the selection to new places between the
        // grid positions of the nodes: the third request has dx 1.11 and dy -0.37.
        step += 0.37;
        // Built inside the timed loop, so making the request counts towards the step.
        const QJsonObject request{{QStringLiteral("type"), QStringLiteral("move")},
                                  {QStringLiteral("dx"), step},
                                  {QStringLiteral("dy"), -step / 3},
                                  {QStringLiteral("zoom"), 1},
                                  {QStringLiteral("constrain"), false},
                                  {QStringLiteral("duplicate"), false},
                                  {QStringLiteral("disabled"), false}};
        benchmark::DoNotOptimize(model->session().snap(request));
    }
}
BENCHMARK(BM_SnappingStep)->Unit(benchmark::kMicrosecond);

// Measures the preparation by itself, for the same selection as BM_SnappingStep. It is reported in
// milliseconds, the single steps in microseconds.
void BM_SnappingPreparation(benchmark::State& state)
{
    auto model = dragging();
    for (auto _ : state)
        model->prepareSnapping();
}
BENCHMARK(BM_SnappingPreparation)->Unit(benchmark::kMillisecond);

} // namespace
