// The model takes in only what each engine state changed. After every step of a table of
// command sequences its document equals a full read of the engine, byte for byte, and its
// page list, layer list and frame contents equal those built whole from that read.
#include "ModelFixtures.h"

#include <QJsonArray>
#include <gtest/gtest.h>

#include <functional>

using namespace brevant;
using namespace brevant::test;

namespace {

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

QByteArray listed(const QList<LayerItem>& items)
{
    QJsonArray out;
    for (const LayerItem& item : items)
        out.append(QJsonArray{item.id, item.values});
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

const char* const kDocument = R"({
    "p1": {"kind": "page", "order": 0, "width": 800, "height": 600},
    "p2": {"kind": "page", "order": 1, "width": 400, "height": 300},
    "a": {"kind": "rect", "page": "p1", "x": 10, "y": 10, "width": 50, "height": 50, "order": 1},
    "b": {"kind": "rect", "page": "p1", "x": 100, "y": 10, "width": 50, "height": 50, "order": 2},
    "c": {"kind": "ellipse", "page": "p1", "x": 200, "y": 10, "width": 50, "height": 50, "order": 2},
    "f": {"kind": "rect", "isFrame": true, "page": "p1", "x": 300, "y": 0, "width": 200, "height": 200, "order": 3},
    "in": {"kind": "rect", "page": "p1", "parentFrame": "f", "x": 310, "y": 10, "width": 20, "height": 20, "order": 4},
    "q": {"kind": "rect", "page": "p2", "x": 1, "y": 1, "width": 5, "height": 5, "order": 1}})";

void expectFullRead(EditorModel& model, EditorModel& whole, const std::string& step)
{
    SCOPED_TRACE(step);
    const QJsonObject full = parseEngineObject(model.core().callData(QStringLiteral("nativeRead")));
    const QJsonObject document = full.value(u"document").toObject();
    ASSERT_EQ(compact(model.document()), compact(document));
    EXPECT_EQ(model.canUndo(), full.value(u"canUndo").toBool());
    EXPECT_EQ(model.canRedo(), full.value(u"canRedo").toBool());
    EXPECT_EQ(model.undoLabel(), full.value(u"undoLabel").toString());
    EXPECT_EQ(model.redoLabel(), full.value(u"redoLabel").toString());

    whole.setDocument(document);
    whole.setPageID(model.pageID());
    EXPECT_EQ(listed(model.pages()), listed(whole.pages()));
    EXPECT_EQ(listed(model.layers()), listed(whole.layers()));
    for (auto it = document.constBegin(); it != document.constEnd(); ++it)
        EXPECT_EQ(model.descendants(it.key()), whole.descendants(it.key())) << it.key().toStdString();
}

QJsonObject transaction(const char* label, const char* changes)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                       {QStringLiteral("label"), QString::fromUtf8(label)},
                       {QStringLiteral("changes"), QJsonDocument::fromJson(changes).array()}};
}

using Step = std::function<void(EditorModel&)>;

Step run(QJsonObject command)
{
    return [command](EditorModel& model) { model.command(command); };
}

Step receive(const char* frame)
{
    return [frame = json(frame)](EditorModel& model) {
        model.absorb(model.core().usdReceive(frame), true, model.core().lastChanges());
    };
}

const Step kUndo = [](EditorModel& model) { model.undo(); };
const Step kRedo = [](EditorModel& model) { model.redo(); };

} // namespace

TEST(IncrementalState, EqualsAFullReadAfterEveryStep)
{
    struct Case {
        const char* name;
        bool live; // a replica attached first
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"create, move and delete",
         false,
         {[](EditorModel& model) { model.add(QStringLiteral("rect"), QPointF(5, 5)); },
          run(transaction("Move", R"([{"id": "a", "key": "order", "value": 9}, {"id": "b", "key": "x", "value": 1}])")),
          [](EditorModel& model) {
              model.select(ids({"a", "c"}));
              model.deleteSelection();
          },
          kUndo, kRedo, kUndo, kUndo, kUndo}},
        {"group, ungroup and frames",
         false,
         {[](EditorModel& model) {
              model.select(ids({"a", "b"}));
              model.groupSelection();
          },
          run(transaction("Into frame", R"([{"id": "c", "key": "parentFrame", "value": "f"}])")),
          run(transaction("Out of frame", R"([{"id": "in", "key": "parentFrame"}])")), kUndo, kUndo, kUndo, kRedo,
          [](EditorModel& model) {
              for (const LayerItem& layer : model.layers())
                  if (flag(layer.values, QLatin1StringView("isGroup")))
                      model.select(IdSet{layer.id});
              model.ungroupSelection();
          }}},
        {"pages and nodes leaving the table",
         false,
         {run(transaction("To page 2", R"([{"id": "b", "key": "page", "value": "p2"}])")),
          run(transaction("Reorder pages", R"([{"id": "p2", "key": "order", "value": -1}])")),
          run(transaction("Remove", R"([{"id": "c", "key": "kind"}, {"id": "c", "key": "page"},
              {"id": "c", "key": "x"}, {"id": "c", "key": "y"}, {"id": "c", "key": "width"},
              {"id": "c", "key": "height"}, {"id": "c", "key": "order"}])")),
          run(transaction("Delete page", R"([{"id": "p1", "key": "deleted", "value": true}])")), kUndo, kUndo, kUndo,
          kRedo}},
        {"replica: snapshot, own and others' commits, rejection",
         true,
         {receive(R"({"type": "snapshot", "revision": 1, "applied": [], "document": {
              "p1": {"kind": "page", "order": 0}, "a": {"kind": "rect", "page": "p1", "order": 1},
              "b": {"kind": "rect", "page": "p1", "order": 2, "parentFrame": "a"}}})"),
          run(transaction("Move", R"([{"id": "a", "key": "x", "value": 4}])")),
          receive(R"({"type": "committed", "id": "r1", "revision": 2, "actor": "mac-B", "op": {"id": "r1",
              "actor": "mac-B", "base": 1, "label": "Remote", "changes": [{"id": "b", "key": "order", "value": 0},
              {"id": "n", "key": "kind", "value": "text"}, {"id": "n", "key": "page", "value": "p1"}]}})"),
          [](EditorModel& model) {
              const QJsonObject first = model.core().usdQueue(QStringLiteral("first")).value(u"operation").toObject();
              model.absorb(model.core().usdReceive(QJsonObject{{QStringLiteral("type"), QStringLiteral("rejected")},
                                                               {QStringLiteral("id"), first.value(u"id")}}),
                           true, model.core().lastChanges());
          },
          receive(R"({"type": "snapshot", "revision": 5, "applied": [], "document": {
              "p1": {"kind": "page", "order": 0}, "b": {"kind": "rect", "page": "p1", "order": 2}}})"),
          kUndo}},
    };
    EditorModel whole(documentFile("{}"));
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EditorModel model(documentFile(kDocument));
        model.setPageID(QStringLiteral("p1"));
        if (test.live)
            model.absorb(model.core().usdConfigure(std::nullopt, QStringLiteral("mac-A")), true,
                         model.core().lastChanges());
        expectFullRead(model, whole, "opened");
        for (size_t i = 0; i < test.steps.size(); ++i) {
            test.steps[i](model);
            ASSERT_FALSE(model.errorMessage()) << model.errorMessage()->toStdString();
            expectFullRead(model, whole, "step " + std::to_string(i + 1));
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}

// A command names only the node it changed; the other nodes keep their parsed objects
// and the layer list keeps its rows.
TEST(IncrementalState, OneEditTouchesOneNode)
{
    EditorModel model(documentFile(kDocument));
    model.setPageID(QStringLiteral("p1"));
    const QList<LayerItem> before = model.layers();
    model.patch(QJsonObject{{QStringLiteral("x"), 11}}, QStringLiteral("b"), QStringLiteral("Change x"));
    EXPECT_EQ(model.core().lastChanges().ids, ids({"b"}));
    EXPECT_EQ(model.core().lastStateKeys(), (ids({"canUndo", "undoLabel"})));
    const QList<LayerItem>& after = model.layers();
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].id, before[i].id);
        EXPECT_EQ(sharesData(after[i].values, before[i].values), after[i].id != u"b") << after[i].id.toStdString();
    }
}
