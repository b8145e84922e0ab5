// The model takes in only what each engine state changed. After every step of a table of
// command sequences its document equals a full read of the engine, byte for byte, and its
// page list, layer list and frame contents equal those built whole from that read.
#include "ModelFixtures.h"

#include <QJsonArray>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace brevant;
using namespace brevant::test;
using Qt::StringLiterals::operator""_s;

namespace {

// QJsonObject keeps its keys sorted, so objects with equal content give the same bytes however
// they were put together, and a mismatch prints as readable JSON.
QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// Each row becomes an [id, values] pair and the list keeps its order, so a row in the wrong place
// fails the comparison just as a stale value does.
QByteArray listed(const QList<LayerItem>& items)
{
    QJsonArray out;
    for (const LayerItem& item : items)
        out.append(QJsonArray{item.id, item.values});
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

// "b" and "c" share order 2, which brings in the rule for ties; "in" starts inside the frame "f";
// "q" already lies on "p2", so a layer sent there joins a page that is not empty.
const char* const kDocument = R"({
    "p1": {"kind": "page", "order": 0, "width": 800, "height": 600},
    "p2": {"kind": "page", "order": 1, "width": 400, "height": 300},
    "a": {"kind": "rect", "page": "p1", "x": 10, "y": 10, "width": 50, "height": 50, "order": 1},
    "b": {"kind": "rect", "page": "p1", "x": 100, "y": 10, "width": 50, "height": 50, "order": 2},
    "c": {"kind": "ellipse", "page": "p1", "x": 200, "y": 10, "width": 50, "height": 50, "order": 2},
    "f": {"kind": "rect", "isFrame": true, "page": "p1", "x": 300, "y": 0, "width": 200, "height": 200, "order": 3},
    "in": {"kind": "rect", "page": "p1", "parentFrame": "f", "x": 310, "y": 10, "width": 20, "height": 20, "order": 4},
    "q": {"kind": "rect", "page": "p2", "x": 1, "y": 1, "width": 5, "height": 5, "order": 1}})";

// Compares model, which has followed the engine change by change, with the engine's full state
// read through nativeRead, then hands that state to whole and compares what both models derive
// from it. The ASSERT inside ends only this function, so the caller has to look for a fatal
// failure itself.
void expectFullRead(EditorModel& model, EditorModel& whole, const std::string& step)
{
    SCOPED_TRACE(step);
    const QJsonObject full = parseEngineObject(model.session().bridge()->callData(QStringLiteral("nativeRead")));
    const QJsonObject document = full.value(u"document").toObject();
    ASSERT_EQ(compact(model.document()), compact(document));
    EXPECT_EQ(model.canUndo(), full.value(u"canUndo").toBool());
    EXPECT_EQ(model.canRedo(), full.value(u"canRedo").toBool());
    EXPECT_EQ(model.undoLabel(), full.value(u"undoLabel").toString());
    EXPECT_EQ(model.redoLabel(), full.value(u"redoLabel").toString());

    whole.setDocument(document);
    // The layer list belongs to the current page. The page is read back from model rather than
    // assumed to be "p1", because the steps also delete and reorder pages.
    whole.setPageID(model.pageID());
    EXPECT_EQ(listed(model.pages()), listed(whole.pages()));
    EXPECT_EQ(listed(model.layers()), listed(whole.layers()));
    // Every id in the document is asked for its contents, plain layers and pages included, so
    // entries left over from an earlier step show up even under a node that is no frame.
    for (auto it = document.constBegin(); it != document.constEnd(); ++it)
        EXPECT_EQ(model.descendants(it.key()), whole.descendants(it.key())) << it.key().toStdString();
}

// The changes are the text of a JSON array. Text that does not parse gives an empty array without
// any error, so a typing slip here would run as a transaction that changes nothing. A change
// without "value" takes the key off the node.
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

// The frame is parsed once, when the table of cases is built, and the closure keeps the parsed
// object for when the step runs.
Step receive(const char* frame)
{
    return [frame = json(frame)](EditorModel& model) {
        model.absorb(model.session().bridge()->liveReceive(frame), true, model.session().bridge()->lastChanges());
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
    // Every case contains undo steps, so the model also takes in changes that lead back to an
    // earlier state. "Remove" takes all seven keys off "c", so nothing of the node remains, while
    // "Delete page" only sets "deleted" and leaves the node's other values in place.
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
              // The group's id is made when the group is, so it cannot be written into the table;
              // the step looks for the layer flagged "isGroup" instead. The redo just before it
              // brings the group back after the three undos.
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
              // The operation was queued by the "Move" step and got its id at run time, so the
              // rejection cannot be fixed text like the other frames: the id is read from the head
              // of the queue and sent back in it.
              const QJsonObject first =
                  model.session().bridge()->liveQueue(QStringLiteral("first")).value(u"operation").toObject();
              model.absorb(model.session().bridge()->liveReceive(
                               QJsonObject{{QStringLiteral("type"), QStringLiteral("rejected")},
                                           {QStringLiteral("id"), first.value(u"id")}}),
                           true, model.session().bridge()->lastChanges());
          },
          receive(R"({"type": "snapshot", "revision": 5, "applied": [], "document": {
              "p1": {"kind": "page", "order": 0}, "b": {"kind": "rect", "page": "p1", "order": 2}}})"),
          kUndo}},
    };
    // One comparison model serves all cases, so it also has to pass from the last state of one
    // case to the opening state of the next.
    EditorModel whole(documentFile("{}"));
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EditorModel model(documentFile(kDocument));
        model.setPageID(QStringLiteral("p1"));
        if (test.live)
            model.absorb(model.session().bridge()->liveConfigure(std::nullopt, QStringLiteral("mac-A")), true,
                         model.session().bridge()->lastChanges());
        expectFullRead(model, whole, "opened");
        for (size_t i = 0; i < test.steps.size(); ++i) {
            test.steps[i](model);
            // A refused command could leave the engine and the model alike unchanged, and the
            // comparison below would then pass without having tested the step.
            ASSERT_FALSE(model.errorMessage()) << model.errorMessage()->toStdString();
            expectFullRead(model, whole, "step " + std::to_string(i + 1));
            // Picks up an ASSERT that failed inside expectFullRead. Later steps would build on a
            // document that already differs, so the whole test ends here, the remaining cases
            // included.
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
    // Taken by value: the copy keeps the old rows and shares their objects, which the sharesData
    // comparison below needs.
    const QList<LayerItem> before = model.layers();
    model.patch(QJsonObject{{QStringLiteral("x"), 11}}, QStringLiteral("b"), QStringLiteral("Change x"));
    EXPECT_EQ(model.session().bridge()->lastChanges().ids, ids({"b"}));
    // The first edit turns canUndo from false to true and gives undoLabel a text. canRedo and
    // redoLabel keep their values, so the bridge must not name them.
    EXPECT_EQ(model.session().bridge()->lastStateKeys(), (ids({"canUndo", "undoLabel"})));
    const QList<LayerItem>& after = model.layers();
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].id, before[i].id);
        // One expectation covers both sides: every other row must still share its object with the
        // old row, and "b" must not, since its "x" went from 100 to 11.
        EXPECT_EQ(sharesData(after[i].values, before[i].values), after[i].id != u"b") << after[i].id.toStdString();
    }
}

namespace {

// The lists as worked out from a table alone: live pages by "order" then id; the live
// layers of a page by "order" from the top, then id; the layers in a frame.
QStringList sortedIDs(const QJsonObject& document, bool fromTheTop, const std::function<bool(const QJsonObject&)>& keep)
{
    QList<std::pair<double, QString>> found;
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        // From the top only the order is negated, not the id, so ties still run upwards by id:
        // orders 1, 2 and 2 for "a", "b" and "c" become -1, -2 and -2 and give b, c, a. A node
        // without "order" counts as 0, and one without "deleted" as live.
        if (keep(node) && !node.value(u"deleted").toBool())
            found.append({node.value(u"order").toDouble() * (fromTheTop ? -1 : 1), it.key()});
    }
    std::sort(found.begin(), found.end());
    QStringList result;
    for (const auto& [order, id] : found)
        result.append(id);
    return result;
}

QStringList expectedPages(const QJsonObject& document)
{
    return sortedIDs(document, false,
                     [](const QJsonObject& node) { return node.value(u"kind") == QJsonValue(u"page"_s); });
}

// The "page" value alone decides; the kind is not looked at. After the third step of the test
// below "odd" is itself a page but still names the last page, so it is expected in both lists.
QStringList expectedLayers(const QJsonObject& document, const QString& page)
{
    return sortedIDs(document, true, [&](const QJsonObject& node) { return node.value(u"page") == QJsonValue(page); });
}

// Collects the layers inside a frame at any depth, drawing only on the live layers of one page.
// The search therefore does not pass through a deleted frame or one on another page. The frame
// asked for is just the starting point and need not be live itself.
IdSet expectedDescendants(const QJsonObject& document, const QString& page, const QString& frame)
{
    IdSet result;
    QStringList pending{frame};
    const QStringList layers = expectedLayers(document, page);
    while (!pending.isEmpty()) {
        const QString parent = pending.takeLast();
        for (const QString& id : layers) {
            // The result also serves as the record of what has been visited. Together with leaving
            // out the starting frame, this makes the search end even if frames name each other in
            // a circle.
            if (id != frame && !result.contains(id)
                && document.value(id).toObject().value(u"parentFrame") == QJsonValue(parent)) {
                result.insert(id);
                pending.append(id);
            }
        }
    }
    return result;
}

} // namespace

// Kinds, pages and frames of more distinct texts than the model shares, and texts too
// long to share, list as the table says, whether read whole or moved one change at a
// time; ids that equal shared texts are only ids.
TEST(IncrementalState, ListsHoldForTextsBeyondTheSharedOnes)
{
    constexpr int kPages = 2500; // a page and a frame each: more texts than are shared
    const QString longPage = QString(300, u'P');
    const QString longKind = QString(300, u'k');
    QJsonObject table;
    for (int i = 0; i < kPages; ++i) {
        const QString page = u"page-%1"_s.arg(i);
        const QString frame = u"z-frame-%1"_s.arg(i); // read after the layers
        // The order runs against the numbers, 2500 for "page-0" down to 1 for "page-2499", so a
        // page list left in the order of reading cannot pass.
        table.insert(page, QJsonObject{{u"kind"_s, u"page"_s}, {u"order"_s, kPages - i}});
        table.insert(frame,
                     QJsonObject{{u"kind"_s, u"rect"_s}, {u"isFrame"_s, true}, {u"page"_s, page}, {u"order"_s, 1}});
        table.insert(
            u"r%1"_s.arg(i),
            QJsonObject{{u"kind"_s, u"rect"_s}, {u"page"_s, page}, {u"parentFrame"_s, frame}, {u"order"_s, 2}});
    }
    table.insert(longPage, QJsonObject{{u"kind"_s, u"page"_s}, {u"order"_s, -1}});
    table.insert(u"odd"_s, QJsonObject{{u"kind"_s, longKind}, {u"page"_s, longPage}, {u"order"_s, 1}});
    // Ids that are also kinds and pages.
    table.insert(u"rect"_s, QJsonObject{{u"kind"_s, u"page"_s}, {u"order"_s, -2}});
    table.insert(u"page"_s, QJsonObject{{u"kind"_s, u"rect"_s}, {u"page"_s, u"rect"_s}, {u"order"_s, 1}});

    const QString last = u"page-%1"_s.arg(kPages - 1);
    const QString lastFrame = u"z-frame-%1"_s.arg(kPages - 1);
    EditorModel model(documentFile(table));
    EditorModel whole(documentFile("{}"));
    model.setPageID(last);
    // The order of the checks matters. The lists of the last page are read first, while they are
    // still those carried over from the step; other pages are visited only afterwards, and the
    // lambda ends back on the last page, ready for the next step.
    const auto check = [&](const std::string& step) {
        SCOPED_TRACE(step);
        const QJsonObject document = model.document();
        ASSERT_EQ(model.pageID(), last);
        EXPECT_EQ(idsOf(model.layers()), expectedLayers(document, last)) << "moved in place";
        EXPECT_EQ(model.descendants(lastFrame), expectedDescendants(document, last, lastFrame));
        whole.setDocument(document); // read whole, keeping what is unchanged since the last step
        EXPECT_EQ(idsOf(model.pages()), expectedPages(document));
        EXPECT_EQ(idsOf(whole.pages()), expectedPages(document));
        // "page" names a layer and not a page, so its list has to be empty, and "page-1300" is
        // still asked for after the third step has deleted it.
        for (const QString& page : {last, u"page-0"_s, u"page-1300"_s, longPage, u"rect"_s, u"page"_s}) {
            SCOPED_TRACE(page.left(12).toStdString());
            whole.setPageID(page);
            EXPECT_EQ(idsOf(whole.layers()), expectedLayers(document, page));
            model.setPageID(page);
            EXPECT_EQ(idsOf(model.layers()), expectedLayers(document, page));
        }
        model.setPageID(last);
        EXPECT_EQ(idsOf(model.layers()), expectedLayers(document, last)) << "built again";
        model.descendants(lastFrame); // the frame index is built again too, to be moved in place
    };
    check("opened");
    ASSERT_GE(model.pages().size(), kPages + 2);
    // In the second step "r2499" goes to the long page but keeps its parentFrame, so it must drop
    // out of a frame that it still names. In the third, "rect" goes from order -2 to 2505 and so
    // from the first place in the page list to the last, behind "page-0" at 2500. The fourth
    // deletes "r0" and puts "page" into the last frame.
    const std::vector<std::pair<const char*, QJsonArray>> steps = {
        {"onto the last page",
         QJsonArray{QJsonObject{{u"id"_s, u"r0"_s}, {u"key"_s, u"page"_s}, {u"value"_s, last}},
                    QJsonObject{{u"id"_s, u"r0"_s}, {u"key"_s, u"parentFrame"_s}, {u"value"_s, lastFrame}},
                    QJsonObject{{u"id"_s, u"odd"_s}, {u"key"_s, u"page"_s}, {u"value"_s, last}}}},
        {"off the last page",
         QJsonArray{QJsonObject{{u"id"_s, u"r%1"_s.arg(kPages - 1)}, {u"key"_s, u"page"_s}, {u"value"_s, longPage}},
                    QJsonObject{{u"id"_s, u"page"_s}, {u"key"_s, u"page"_s}, {u"value"_s, last}}}},
        {"pages made, reordered and deleted",
         QJsonArray{QJsonObject{{u"id"_s, u"odd"_s}, {u"key"_s, u"kind"_s}, {u"value"_s, u"page"_s}},
                    QJsonObject{{u"id"_s, u"page-1300"_s}, {u"key"_s, u"deleted"_s}, {u"value"_s, true}},
                    QJsonObject{{u"id"_s, u"rect"_s}, {u"key"_s, u"order"_s}, {u"value"_s, kPages + 5}}}},
        {"a layer deleted and one out of its frame",
         QJsonArray{QJsonObject{{u"id"_s, u"r0"_s}, {u"key"_s, u"deleted"_s}, {u"value"_s, true}},
                    QJsonObject{{u"id"_s, u"page"_s}, {u"key"_s, u"parentFrame"_s}, {u"value"_s, lastFrame}},
                    QJsonObject{{u"id"_s, u"page"_s}, {u"key"_s, u"kind"_s}, {u"value"_s, longKind}}}},
    };
    for (const auto& [name, changes] : steps) {
        model.command(
            QJsonObject{{u"type"_s, u"transaction"_s}, {u"label"_s, QString::fromUtf8(name)}, {u"changes"_s, changes}});
        ASSERT_FALSE(model.errorMessage()) << model.errorMessage()->toStdString();
        check(name);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// A frame's layers as they come and go one change at a time, for frames of few and of
// many layers and layers moving between them.
TEST(IncrementalState, FrameContentsFollowEachChange)
{
    QJsonObject table = json(R"({"p1": {"kind": "page", "order": 0},
        "big": {"kind": "rect", "isFrame": true, "page": "p1", "order": 1},
        "small": {"kind": "rect", "isFrame": true, "page": "p1", "order": 2, "parentFrame": "big"},
        "inner": {"kind": "rect", "isFrame": true, "page": "p1", "order": 3, "parentFrame": "small"}})");
    // "l00" to "l29" start in "big" and "l30" to "l39" in "inner", which lies in "small", which
    // lies in "big"; so "big" opens with all forty layers and both frames, 42 in all.
    for (int i = 0; i < 40; ++i)
        table.insert(u"l%1"_s.arg(i, 2, 10, QChar(u'0')),
                     QJsonObject{{u"kind"_s, u"rect"_s},
                                 {u"page"_s, u"p1"_s},
                                 {u"order"_s, 10 + i},
                                 {u"parentFrame"_s, i < 30 ? u"big"_s : u"inner"_s}});
    EditorModel model(documentFile(table));
    model.setPageID(u"p1"_s);
    const auto check = [&](const std::string& step) {
        SCOPED_TRACE(step);
        for (const QString& frame : {u"big"_s, u"small"_s, u"inner"_s, u"l00"_s})
            EXPECT_EQ(model.descendants(frame), expectedDescendants(model.document(), u"p1"_s, frame))
                << frame.toStdString();
    };
    check("opened");
    // Up to 32 changes at a time, so the index is moved rather than built again.
    const auto move = [](int from, int to, const QString& frame) {
        QJsonArray changes;
        for (int i = from; i < to; ++i) {
            QJsonObject change{{u"id"_s, u"l%1"_s.arg(i, 2, 10, QChar(u'0'))}, {u"key"_s, u"parentFrame"_s}};
            // An empty frame name gives a change without "value", which takes the layer out of
            // whatever frame it was in.
            if (!frame.isEmpty())
                change.insert(u"value"_s, frame);
            changes.append(change);
        }
        return changes;
    };
    // The largest step moves 30 layers, within the 32. When "small" is deleted at the end it holds
    // only "inner", already emptied by the third step; "big" must lose both, while "inner" is
    // still expected under "small" itself.
    const std::vector<std::pair<const char*, QJsonArray>> steps = {
        {"most of the big frame into the small one", move(0, 26, u"small"_s)},
        {"the rest of the big frame out of frames", move(26, 30, QString())},
        {"the inner frame's layers into the big one", move(30, 40, u"big"_s)},
        {"back into the big frame", move(0, 30, u"big"_s)},
        {"one layer into another", move(5, 6, u"l00"_s)},
        {"the small frame deleted",
         QJsonArray{QJsonObject{{u"id"_s, u"small"_s}, {u"key"_s, u"deleted"_s}, {u"value"_s, true}}}},
    };
    for (const auto& [name, changes] : steps) {
        model.command(
            QJsonObject{{u"type"_s, u"transaction"_s}, {u"label"_s, QString::fromUtf8(name)}, {u"changes"_s, changes}});
        ASSERT_FALSE(model.errorMessage()) << model.errorMessage()->toStdString();
        check(name);
    }
}

// The nodes that show an asset are those whose "src" or "maskSrc" names it now, as a node
// gains, changes and loses them, and when the summaries are read again whole.
TEST(IncrementalState, AssetUsersFollowSrcAndMaskSrc)
{
    FakeAssets assets;
    EditorServices::setAssetStore(&assets);
    // Unregisters the store however the test ends, an ASSERT's early return included. Locals go in
    // reverse order, so the model is gone before the store is unregistered, and that happens
    // before assets is destroyed.
    struct Unregister {
        ~Unregister() { EditorServices::setAssetStore(nullptr); }
    } unregister;
    const QString x = u"brevant-asset:0f8fad5b-d9cb-469f-a165-70867728950e:"_s + QString(64, u'a');
    const QString y = u"brevant-asset:0f8fad5b-d9cb-469f-a165-70867728950e:"_s + QString(64, u'b');
    QJsonObject table = json(R"({"p1": {"kind": "page"}, "a": {"kind": "rect", "page": "p1", "order": 1}})");
    table.insert(u"b"_s, QJsonObject{{u"kind"_s, u"image"_s}, {u"page"_s, u"p1"_s}, {u"maskSrc"_s, x}});
    EditorModel model(documentFile(table));
    QHash<QString, QStringList> arrived;
    QObject::connect(&model, &EditorModel::assetArrived,
                     [&](const QString& reference, const QStringList& users) { arrived.insert(reference, users); });
    // Finishes every download started and answers who shows each asset.
    const auto users = [&] {
        // Emptied first, so each answer holds only the arrivals of this round. An asset that
        // nobody shows any longer has to be missing from it.
        arrived.clear();
        for (const QString& reference : QStringList(assets.pending.keys()))
            assets.finish(reference, std::nullopt);
        return arrived;
    };
    using Users = QHash<QString, QStringList>;
    EXPECT_EQ(users(), (Users{{x, {u"b"_s}}})) << "opened";

    const auto change = [](const char* id, const char* key, const std::optional<QString>& value) {
        QJsonObject one{{u"id"_s, QString::fromUtf8(id)}, {u"key"_s, QString::fromUtf8(key)}};
        if (value)
            one.insert(u"value"_s, *value);
        return one;
    };
    struct Step {
        const char* name;
        QJsonArray changes;
        Users expected;
    };
    // The expected maps are complete, so an asset too many fails as well. In the fourth step "a"
    // shows y by its src and x by its mask at once and is listed under both, while "b" shows y
    // alone.
    const std::vector<Step> steps = {
        {"a gains src", {change("a", "src", x)}, {{x, {u"a"_s, u"b"_s}}}},
        {"a's src changes", {change("a", "src", y)}, {{x, {u"b"_s}}, {y, {u"a"_s}}}},
        {"b's mask moves to src",
         {change("b", "maskSrc", std::nullopt), change("b", "src", y)},
         {{y, {u"a"_s, u"b"_s}}}},
        {"a of a kind too long to share",
         {change("a", "kind", QString(300, u'k')), change("a", "maskSrc", x)},
         {{x, {u"a"_s}}, {y, {u"a"_s, u"b"_s}}}},
        {"a loses both", {change("a", "src", std::nullopt), change("a", "maskSrc", std::nullopt)}, {{y, {u"b"_s}}}},
        {"b is no asset", {change("b", "src", u"data:x"_s)}, {}},
    };
    for (const Step& step : steps) {
        model.command(QJsonObject{
            {u"type"_s, u"transaction"_s}, {u"label"_s, QString::fromUtf8(step.name)}, {u"changes"_s, step.changes}});
        ASSERT_FALSE(model.errorMessage()) << model.errorMessage()->toStdString();
        EXPECT_EQ(users(), step.expected) << step.name;
    }

    // Read again whole, with the unchanged nodes as they were: the users stay.
    model.command(QJsonObject{{u"type"_s, u"transaction"_s},
                              {u"label"_s, u"Both"_s},
                              {u"changes"_s, QJsonArray{change("a", "src", x), change("b", "maskSrc", x)}}});
    // "a" now names x in its src and "b" in its maskSrc; adding "c", which names no asset, changes
    // the table without changing who shows what.
    QJsonObject document = model.document();
    document.insert(u"c"_s, QJsonObject{{u"kind"_s, u"rect"_s}, {u"page"_s, u"p1"_s}});
    model.setDocument(document);
    EXPECT_EQ(users(), (Users{{x, {u"a"_s, u"b"_s}}}));
}
