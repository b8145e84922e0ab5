// The comment pins of a canvas and the comments list, at two sizes each, beside their
// floors: a layout of 500 pins with nothing changed (every frame while scrolling) and
// with all of them moving in a zoom step, against moving as many bare widgets; one drag
// step over a page of 2,000 nodes, against the hit index's own top hit; the list's rows
// for 2,000 threads, filtered and sorted.
#include "canvas/CanvasView.h"
#include "collaboration/CommentPinDragging.h"
#include "collaboration/CommentPinsView.h"
#include "collaboration/CommentStore.h"
#include "collaboration/CommentsToolbar.h"
#include "model/EditorModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <memory>

using namespace brevant;

namespace {

// Only the id tells who a person is, and every multiple of three becomes "me", whatever the name
// says. So 3 gives "me" named "Member 3", while 4 gives "member-4" named "Member 4".
QJsonObject person(int n)
{
    const QString id = n % 3 == 0 ? QStringLiteral("me") : QStringLiteral("member-%1").arg(n % 7);
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), QStringLiteral("Member %1").arg(n % 7)}};
}

// A page of 400 × 300 with `nodes` rectangles in a grid, every fifth turned.
QJsonObject pageDocument(int nodes)
{
    QJsonObject table{{QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                         {QStringLiteral("order"), 0},
                                                         {QStringLiteral("width"), 400},
                                                         {QStringLiteral("height"), 300}}}};
    // The remainders keep an unturned node on the page: x is at most 379 with a width of 20, y at
    // most 279 with a height of 16, so the far corner stays within 399 × 295. Node 11 lands at 407
    // % 380 = 27 and 583 % 280 = 23. Order starts at 1, after the page's own 0.
    for (int i = 0; i < nodes; ++i) {
        table.insert(
            QStringLiteral("n%1").arg(i),
            QJsonObject{{QStringLiteral("kind"), i % 7 == 0 ? QStringLiteral("ellipse") : QStringLiteral("rect")},
                        {QStringLiteral("page"), QStringLiteral("p1")},
                        {QStringLiteral("order"), i + 1},
                        {QStringLiteral("x"), (i * 37) % 380},
                        {QStringLiteral("y"), (i * 53) % 280},
                        {QStringLiteral("width"), 20},
                        {QStringLiteral("height"), 16},
                        {QStringLiteral("rotation"), i % 5 == 0 ? 30 : 0}});
    }
    return table;
}

// Threads of three messages; every fourth is resolved, every third has an unread reply.
QJsonObject snapshot(int threads)
{
    QJsonArray comments;
    for (int i = 0; i < threads; ++i) {
        QJsonArray messages;
        // Of three consecutive numbers exactly one is a multiple of three, so each thread holds
        // one message by "me": the first when i is 0, the last when it is 1, the middle one when
        // it is 2.
        for (int m = 0; m < 3; ++m)
            messages.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("m%1-%2").arg(i).arg(m)},
                                        {QStringLiteral("author"), person(i + m)},
                                        {QStringLiteral("body"), QStringLiteral("A remark of some forty characters.")},
                                        {QStringLiteral("created"), 1000.0 + i + m},
                                        {QStringLiteral("version"), m + 1}});
        QJsonObject anchor{{QStringLiteral("page"), QStringLiteral("p1")},
                           {QStringLiteral("x"), (i * 29) % 400},
                           {QStringLiteral("y"), (i * 31) % 300}};
        // Even threads are tied to a node, odd ones carry a page point alone. The remainder keeps
        // the ids within n0 to n98, so a page with at least 99 nodes has all of them; thread 102
        // shares n2 with thread 2.
        if (i % 2 == 0) {
            anchor.insert(QStringLiteral("node"), QStringLiteral("n%1").arg(i % 100));
            anchor.insert(QStringLiteral("u"), 0.5);
            anchor.insert(QStringLiteral("v"), 0.5);
        }
        // 7919 is a prime that divides neither 1,000 nor 2,000, so at those sizes each thread gets
        // an "updated" time of its own, in another order than "created": of 1,000 threads, thread
        // 1 gets 1919 and thread 2 gets 1838. "resolved" holds for i = 4, 12, 20 and so on, one
        // thread in eight.
        comments.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("t%1").arg(i)},
                                    {QStringLiteral("anchor"), anchor},
                                    {QStringLiteral("author"), person(i)},
                                    {QStringLiteral("created"), 1000.0 + i},
                                    {QStringLiteral("updated"), 1000.0 + (i * 7919) % threads},
                                    {QStringLiteral("version"), 3},
                                    {QStringLiteral("resolved"), i % 4 == 0 && i % 8 != 0},
                                    {QStringLiteral("messages"), messages}});
    }
    return {{QStringLiteral("type"), QStringLiteral("snapshot")},
            {QStringLiteral("role"), QStringLiteral("editor")},
            {QStringLiteral("commentUserID"), QStringLiteral("me")},
            {QStringLiteral("canComment"), true},
            {QStringLiteral("comments"), comments}};
}

QByteArray documentFile(const QJsonObject& table)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

// A canvas and a pins layer of its own over `threads` visible threads.
struct Pins {
    // A hundred nodes cover every id that snapshot() can anchor to, however many threads are asked
    // for.
    explicit Pins(int threads) : model(documentFile(pageDocument(100))), view(std::make_unique<CanvasView>())
    {
        QJsonObject frame = snapshot(threads);
        // Only open threads, so that every one is laid out.
        QJsonArray open;
        // toObject() gives a copy, so the changed threads are gathered in a new array that
        // replaces the frame's own. Without this, 62 of 500 threads would stay resolved.
        for (const QJsonValue& each : frame.value(QStringLiteral("comments")).toArray()) {
            QJsonObject thread = each.toObject();
            thread.insert(QStringLiteral("resolved"), false);
            open.append(thread);
        }
        frame.insert(QStringLiteral("comments"), open);
        // The store is filled before the model gets it, so the threads are already there when the
        // layer is built and laid out below.
        store->snapshot(frame);
        model.setCommentStore(store);
        model.choosePage(QStringLiteral("p1"), false);
        view->resize(1200, 900);
        view->show();
        pins = std::make_unique<collaboration::CommentPinsView>(*view);
        // Both are read once and kept, so every present() hands over the same data and reading the
        // model stays out of the timed loops.
        document = model.document();
        pages = model.canvasPages();
        // The first layout is done here, before any timed loop, and leaves the zoom at 1 for the
        // benchmarks to start from.
        present(1);
    }
    // The layer was built on *view, so it goes before the view. Both go while the model and the
    // store, declared ahead of them, are still alive.
    ~Pins()
    {
        pins.reset();
        view.reset();
    }
    void present(double zoom) { pins->present(CanvasPresentation{model, document, pages, QPointF(40, 30), zoom}); }

    std::shared_ptr<collaboration::CommentStore> store = std::make_shared<collaboration::CommentStore>();
    EditorModel model;
    std::unique_ptr<CanvasView> view;
    std::unique_ptr<collaboration::CommentPinsView> pins;
    QJsonObject document;
    QHash<QString, QRectF> pages;
};

void BM_PinsPresentUnchanged(benchmark::State& state)
{
    Pins pins(int(state.range(0)));
    for (auto _ : state)
        pins.present(1);
    // The rate is in pins, not frames, so the two sizes compare directly: an equal rate means the
    // cost grows in step with the count.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PinsPresentUnchanged)->Arg(250)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_PinsPresentZoomStep(benchmark::State& state)
{
    Pins pins(int(state.range(0)));
    bool in = false;
    for (auto _ : state) {
        in = !in;
        // The flag flips before the call, so the first step goes from the constructor's zoom of 1
        // to 1.25. Every step then differs from the one before, and none repeats the unchanged
        // frame.
        pins.present(in ? 1.25 : 1);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PinsPresentZoomStep)->Arg(250)->Arg(500)->Unit(benchmark::kMicrosecond);

// The floor of a zoom step: as many bare child widgets, each moved.
void BM_BareWidgetsMoved(benchmark::State& state)
{
    QWidget parent;
    parent.resize(1200, 900);
    parent.show();
    std::vector<QWidget*> children;
    for (int i = 0; i < state.range(0); ++i) {
        // The parent owns each child and deletes it when the function ends; the vector merely
        // points at them.
        auto* child = new QWidget(&parent);
        child->setFixedSize(34, 34);
        child->show();
        children.push_back(child);
    }
    bool in = false;
    for (auto _ : state) {
        in = !in;
        // The factors 5 and 4 have the ratio of the zooms 1.25 and 1. Child 100 goes between (250,
        // 250) and (200, 200), child 350 between (875, 125) and (700, 100).
        for (size_t i = 0; i < children.size(); ++i)
            children[i]->move(int(i % 400) * (in ? 5 : 4) / 2, int(i % 300) * (in ? 5 : 4) / 2);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BareWidgetsMoved)->Arg(250)->Arg(500)->Unit(benchmark::kMicrosecond);

// One step of a pin's drag across a page of that many nodes.
void BM_PinDragStep(benchmark::State& state)
{
    const QJsonObject table = pageDocument(int(state.range(0)));
    EditorModel model(documentFile(table));
    collaboration::CommentStore store;
    store.snapshot(snapshot(1));
    const QHash<QString, QRectF> pages{{QStringLiteral("p1"), QRectF(0, 0, 400, 300)}};
    collaboration::CommentPinDragging dragging(store);
    // Called once ahead of the loop, so that move() alone is timed. The page rectangle above is
    // written by hand and has to keep the size that pageDocument() gives the page.
    dragging.update(&model, table, pages, 1);
    int step = 0;
    for (auto _ : state) {
        ++step;
        // Step 1 gives (1, 7) and step 36 gives (36, 2), since 252 % 250 is 2. The pattern repeats
        // after 1,750 steps.
        dragging.move(QStringLiteral("t0"), QSizeF(step % 350, (step * 7) % 250), false);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PinDragStep)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);

// Its floor: the hit index's top hit at the same points.
void BM_HitIndexTopHit(benchmark::State& state)
{
    const QJsonObject table = pageDocument(int(state.range(0)));
    EditorModel model(documentFile(table));
    NodeHitIndex index;
    // The index is brought up to date once, so the loop times lookups and not the building of the
    // index.
    index.update(model.document(), model.layers());
    int step = 0;
    for (auto _ : state) {
        ++step;
        benchmark::DoNotOptimize(index.topHit(QPointF(step % 350, (step * 7) % 250)));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HitIndexTopHit)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_CommentsListRows(benchmark::State& state)
{
    collaboration::CommentStore store;
    store.snapshot(snapshot(int(state.range(0))));
    // One argument sets two switches in opposite directions: 0 turns resolved threads off here and
    // passes true to rows(), 1 turns them on and passes false.
    store.setShowResolved(state.range(1) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(collaboration::CommentsToolbar::rows(store, state.range(1) == 0));
    // This counts the threads held by the store, not the rows returned, so threads that are
    // filtered out weigh in the rate too.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Second argument 0: "For Me" over the open threads; 1: every thread, resolved ones too.
BENCHMARK(BM_CommentsListRows)
    ->Args({1000, 0})
    ->Args({2000, 0})
    ->Args({1000, 1})
    ->Args({2000, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace
