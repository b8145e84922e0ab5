/*
 * Follows the way from a selection to a committed grid. A test selects layers, openGridArrangement
 * leaves a request in the model's GridPlacementState, and applyGrid turns that request and a list
 * of cells into one undoable edit. The request carries its page and a baseline document, and a
 * later change to either makes applyGrid throw and leave the model as it was. The later tests call
 * commitPlacement and GridPlacement::changedDocumentBytes directly to pin the limits on change
 * count, change list size and document size.
 */
#include "canvas/GridPlacement.h"

#include "core/BrevantError.h"
#include "model/FeatureState.h"
#include "model/ModelFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace brevant;
using namespace brevant::test;
using namespace Qt::StringLiterals;

namespace {

// Orders on p1 run up to 7, held by "c", and p2 has no layers, which the image test relies on. "k"
// belongs to frame "f" but reaches far past its edge. Changing a number here shifts expected
// values in several tests.
const char* const kDocument = R"({
  "p1": {"kind": "page", "width": 1000, "height": 800, "order": 0},
  "p2": {"kind": "page", "width": 1000, "height": 800, "order": 1},
  "a": {"kind": "rect", "page": "p1", "x": 10, "y": 10, "width": 50, "height": 40, "order": 1, "groupID": "g",
        "fill": "#112233"},
  "b": {"kind": "rect", "page": "p1", "x": 70, "y": 30, "width": 30, "height": 60, "order": 2, "groupID": "g"},
  "c": {"kind": "ellipse", "page": "p1", "x": 300, "y": 20, "width": 80, "height": 80, "order": 7},
  "f": {"kind": "rect", "page": "p1", "x": 500, "y": 400, "width": 100, "height": 100, "order": 3, "isFrame": true},
  "k": {"kind": "rect", "page": "p1", "x": 550, "y": 450, "width": 300, "height": 300, "order": 4, "parentFrame": "f"},
  "t": {"kind": "rect", "page": "p1", "x": 0, "y": 600, "width": 100, "height": 100, "order": 5, "rotation": 45}
})";

// Owns a fresh model for one test or one table row, so undo steps and open requests don't carry
// over between cases.
struct Fixture {
    std::unique_ptr<EditorModel> model;

    explicit Fixture(const QJsonObject& table = json(kDocument), const char* page = "p1")
    {
        model = std::make_unique<EditorModel>(documentFile(table));
        model->choosePage(QString::fromUtf8(page), false);
    }
    // Reads the request the model holds at this moment, null when no grid is open. Because the
    // pointer is shared, a request fetched earlier stays usable after the model has dropped it.
    std::shared_ptr<const GridPlacementRequest> request() const
    {
        return featureState<GridPlacementState>(*model).gridRequest();
    }
    // Selects the named nodes, opens the grid and returns the resulting request, or null when the
    // selection gives nothing to arrange.
    std::shared_ptr<const GridPlacementRequest> open(const std::vector<const char*>& names)
    {
        IdSet selection;
        for (const char* name : names)
            selection.insert(QString::fromUtf8(name));
        model->select(selection);
        openGridArrangement(*model);
        return request();
    }
    QJsonObject node(const char* id) const { return model->document().value(QString::fromUtf8(id)).toObject(); }
    // Finds a request item by its id, which for a group is the id of one member. An unknown id
    // gives an empty object, whose numbers then read as 0.
    QJsonObject item(const GridPlacementRequest& request, const char* id) const
    {
        for (const QJsonValue& value : request.items)
            if (value.toObject().value(u"id").toString() == QString::fromUtf8(id))
                return value.toObject();
        return {};
    }
};

// A missing key or a value that is not a number reads as 0.
double num(const QJsonObject& node, const char* key) { return node.value(QString::fromUtf8(key)).toDouble(); }

// A layout moving each item's box by its own offset.
QJsonObject shifted(const GridPlacementRequest& request, const std::function<QPointF(const QString&)>& offset)
{
    // The offset function is asked once per item. Cells keep the ids, sizes and order of the
    // items, so the layout is complete: with an offset of (100, 200) a box at (10, 10) becomes a
    // cell at (110, 210) of the same size.
    QJsonArray cells;
    for (const QJsonValue& value : request.items) {
        const QJsonObject item = value.toObject();
        const QPointF by = offset(item.value(u"id").toString());
        cells.append(QJsonObject{{u"id"_s, item.value(u"id")},
                                 {u"x"_s, item.value(u"x").toDouble() + by.x()},
                                 {u"y"_s, item.value(u"y").toDouble() + by.y()},
                                 {u"width"_s, item.value(u"width")},
                                 {u"height"_s, item.value(u"height")}});
    }
    return {{u"cells"_s, cells}};
}

// Runs the action and returns the message of a BrevantError, or a fixed text when nothing is
// thrown. The limit test compares against that same text, so the two must stay equal. Exceptions
// of other types pass through.
QString failure(const std::function<void()>& run)
{
    try {
        run();
    } catch (const BrevantError& error) {
        return error.message();
    }
    return QStringLiteral("(no error)");
}

// Takes the node by value, so the removals leave the caller's snapshot intact for the comparisons
// after undo.
QJsonObject keysOtherThanPosition(QJsonObject node)
{
    node.remove(u"x");
    node.remove(u"y");
    return node;
}

} // namespace

TEST(GridPlacement, OneLayoutUnitOpensNothing)
{
    // A lone layer, a whole group, one group member and an empty selection all hold fewer than two
    // units to arrange. Opening then yields no request and sets no error message, so it does not
    // count as a failure.
    const std::vector<std::vector<const char*>> cases{{"c"}, {"a", "b"}, {"a"}, {}};
    for (const auto& names : cases) {
        Fixture fixture;
        EXPECT_EQ(fixture.open(names), nullptr) << names.size();
        EXPECT_FALSE(fixture.model->errorMessage().has_value());
    }
}

TEST(GridPlacement, AGroupMovesWholeBesideALayer)
{
    Fixture fixture;
    const auto request = fixture.open({"a", "b", "c"});
    ASSERT_NE(request, nullptr);
    EXPECT_FALSE(request->images);
    EXPECT_EQ(request->pageID, QStringLiteral("p1"));
    EXPECT_EQ(request->baseline, fixture.model->document());
    ASSERT_EQ(request->items.size(), 2);
    // Reading order: the group's box starts further left on the same row.
    EXPECT_EQ(request->items.at(0).toObject().value(u"id").toString(), QStringLiteral("a"));
    const QJsonObject group = fixture.item(*request, "a");
    // The group's box is the union of its members: "a" covers x 10 to 60 and y 10 to 50, "b"
    // covers x 70 to 100 and y 30 to 90, which gives 90 by 80 at (10, 10).
    EXPECT_NEAR(num(group, "x"), 10, 1e-9);
    EXPECT_NEAR(num(group, "y"), 10, 1e-9);
    EXPECT_NEAR(num(group, "width"), 90, 1e-4);
    EXPECT_NEAR(num(group, "height"), 80, 1e-4);
    // The units map leads from an item's id to the layers that move with it, which is how one cell
    // can place several nodes.
    EXPECT_EQ(request->units.value(QStringLiteral("a")), ids({"a", "b"}));
    EXPECT_EQ(request->units.value(QStringLiteral("c")), ids({"c"}));

    const QJsonObject beforeA = fixture.node("a"), beforeB = fixture.node("b"), beforeC = fixture.node("c");
    // Starting on another tool gives the later check on the select tool its meaning: it shows that
    // applying the grid switches tools.
    fixture.model->setTool(EditorTool::hand);
    applyGrid(*fixture.model, *request,
              shifted(*request, [](const QString& id) { return id == u"a" ? QPointF(100, 200) : QPointF(-50, 5); }),
              QStringLiteral("cover"));

    // Both members take the group's offset of (100, 200), so "b" goes from (70, 30) to (170, 230)
    // and keeps its distance to "a". "c" goes by (-50, 5) from (300, 20) to (250, 25).
    EXPECT_EQ(num(fixture.node("a"), "x"), 110);
    EXPECT_EQ(num(fixture.node("a"), "y"), 210);
    EXPECT_EQ(num(fixture.node("b"), "x"), 170);
    EXPECT_EQ(num(fixture.node("b"), "y"), 230);
    EXPECT_EQ(num(fixture.node("c"), "x"), 250);
    EXPECT_EQ(num(fixture.node("c"), "y"), 25);
    // Only positions change: sizes, fills, groups and orders stay.
    EXPECT_EQ(keysOtherThanPosition(fixture.node("a")), keysOtherThanPosition(beforeA));
    EXPECT_EQ(keysOtherThanPosition(fixture.node("b")), keysOtherThanPosition(beforeB));
    EXPECT_EQ(keysOtherThanPosition(fixture.node("c")), keysOtherThanPosition(beforeC));
    EXPECT_EQ(fixture.model->undoLabel(), QStringLiteral("Arrange in grid"));
    EXPECT_EQ(fixture.model->selectionIDs(), ids({"a", "b", "c"}));
    EXPECT_EQ(fixture.model->tool(), EditorTool::select);
    // A successful application closes the grid, so the model no longer holds a request.
    EXPECT_EQ(fixture.request(), nullptr);
    // One step takes it all back.
    fixture.model->undo();
    EXPECT_EQ(fixture.node("a"), beforeA);
    EXPECT_EQ(fixture.node("c"), beforeC);
}

TEST(GridPlacement, AFramesNestedLayersNeitherWidenItsBoxNorStayBehind)
{
    Fixture fixture;
    const auto request = fixture.open({"f", "k", "c"});
    ASSERT_NE(request, nullptr);
    // The nested layer belongs to the frame's unit rather than forming one of its own, so three
    // selected nodes give two items.
    ASSERT_EQ(request->items.size(), 2);
    EXPECT_EQ(request->units.value(QStringLiteral("f")), ids({"f", "k"}));
    const QJsonObject frame = fixture.item(*request, "f");
    // The box is the frame's own 100 by 100. Counting "k", which runs from (550, 450) to (850,
    // 750), would have given 350 by 350.
    EXPECT_NEAR(num(frame, "width"), 100, 1e-4);
    EXPECT_NEAR(num(frame, "height"), 100, 1e-4);

    applyGrid(*fixture.model, *request,
              shifted(*request, [](const QString& id) { return id == u"f" ? QPointF(-400, -300) : QPointF(); }),
              QStringLiteral("cover"));
    // The frame's offset of (-400, -300) also applies to its nested layer, so "k" goes from (550,
    // 450) to (150, 150).
    EXPECT_EQ(num(fixture.node("f"), "x"), 100);
    EXPECT_EQ(num(fixture.node("k"), "x"), 150);
    EXPECT_EQ(num(fixture.node("k"), "y"), 150);
    EXPECT_EQ(fixture.model->selectionIDs(), ids({"f", "k", "c"}));
}

TEST(GridPlacement, ARotatedLayersBoxCoversItsRotatedCorners)
{
    Fixture fixture;
    const auto request = fixture.open({"t", "c"});
    ASSERT_NE(request, nullptr);
    const QJsonObject turned = fixture.item(*request, "t");
    // A square of side 100 turned by 45 degrees spans its diagonal, about 141.42, both ways. It
    // turns about its centre (50, 650), so the box starts at about (-20.71, 579.29), left of the
    // page's edge.
    const double diagonal = 100 * std::sqrt(2.0);
    EXPECT_NEAR(num(turned, "width"), diagonal, 1e-3);
    EXPECT_NEAR(num(turned, "height"), diagonal, 1e-3);
    EXPECT_NEAR(num(turned, "x"), 50 - diagonal / 2, 1e-3);
    EXPECT_NEAR(num(turned, "y"), 650 - diagonal / 2, 1e-3);
}

TEST(GridPlacement, ImagesBecomeLayersAboveThePage)
{
    // The current page's highest order is 7 in the fixture; an empty page starts at 1.
    for (const auto& [page, first] : {std::pair{"p1", 8.0}, std::pair{"p2", 1.0}}) {
        Fixture fixture(json(kDocument), page);
        // The image request is built by hand rather than opened from a selection. Its baseline has
        // to be the model's current document, since applyGrid refuses a request once the document
        // has changed.
        GridPlacementRequest request;
        request.pageID = QString::fromUtf8(page);
        request.images = true;
        request.baseline = fixture.model->document();
        QJsonArray cells;
        for (int i = 0; i < 3; ++i) {
            const QString id = QStringLiteral("img%1").arg(i);
            request.items.append(QJsonObject{{u"id"_s, id},
                                             {u"x"_s, 0},
                                             {u"y"_s, 0},
                                             {u"width"_s, 640},
                                             {u"height"_s, 480},
                                             {u"src"_s, QStringLiteral("data:image/png;base64,AAAA%1").arg(i)},
                                             {u"naturalWidth"_s, 640},
                                             {u"naturalHeight"_s, 480},
                                             {u"name"_s, QStringLiteral("Photo %1").arg(i)}});
            // The items all sit at 0, 0 with a size of 640 by 480. The final place and size come
            // from these cells: 90 by 60 at x 0, 100 and 200.
            cells.append(
                QJsonObject{{u"id"_s, id}, {u"x"_s, 100 * i}, {u"y"_s, 50}, {u"width"_s, 90}, {u"height"_s, 60}});
        }
        applyGrid(*fixture.model, request, {{u"cells"_s, cells}}, QStringLiteral("contain"));
        for (int i = 0; i < 3; ++i) {
            const QJsonObject layer = fixture.model->document().value(QStringLiteral("img%1").arg(i)).toObject();
            // Orders continue above the page's highest in item order: 8, 9 and 10 on p1, and 1, 2
            // and 3 on p2.
            EXPECT_EQ(num(layer, "order"), first + i) << page << i;
            EXPECT_EQ(num(layer, "x"), 100 * i);
            EXPECT_EQ(num(layer, "width"), 90);
            EXPECT_EQ(layer.value(u"src").toString(), QStringLiteral("data:image/png;base64,AAAA%1").arg(i));
            EXPECT_EQ(num(layer, "naturalWidth"), 640);
            EXPECT_EQ(num(layer, "naturalHeight"), 480);
            EXPECT_EQ(layer.value(u"name").toString(), QStringLiteral("Photo %1").arg(i));
            EXPECT_EQ(layer.value(u"page").toString(), QString::fromUtf8(page));
            EXPECT_EQ(layer.value(u"kind").toString(), QStringLiteral("image"));
            // The last argument of applyGrid ends up as the fit of new image layers. In the group
            // test, where existing shapes are arranged, no such key is added.
            EXPECT_EQ(layer.value(u"fit").toString(), QStringLiteral("contain"));
            // The id is the layer's key in the document table and is not repeated inside the node.
            EXPECT_FALSE(layer.contains(u"id"));
            // The fixed keys are written as whole numbers.
            const QByteArray written = QJsonDocument(layer).toJson(QJsonDocument::Compact);
            for (const char* key :
                 {"\"cropX\":50", "\"cropY\":50", "\"cropScale\":1", "\"opacity\":1", "\"rotation\":0"})
                EXPECT_TRUE(written.contains(key)) << key << " in " << written.toStdString();
        }
        EXPECT_EQ(fixture.model->undoLabel(), QStringLiteral("Place image grid"));
        EXPECT_EQ(fixture.model->selectionIDs(), ids({"img0", "img1", "img2"}));
    }
}

TEST(GridPlacement, StaleOrUnusableApplicationsChangeNothing)
{
    // One way for an application to be refused. The before step runs between opening and applying
    // and may be empty; layout builds the cells from the request, and message is the exact error
    // text expected.
    struct Case {
        const char* label;
        std::function<void(Fixture&)> before;
        std::function<QJsonObject(const GridPlacementRequest&)> layout;
        const char* message;
    };
    // A complete layout, used where the refusal must come from the page or document check and not
    // from the cells.
    const auto whole = [](const GridPlacementRequest& r) {
        return shifted(r, [](const QString&) { return QPointF(5, 5); });
    };
    const std::vector<Case> cases{
        {"another page", [](Fixture& f) { f.model->choosePage(QStringLiteral("p2"), false); }, whole,
         "The active page changed. Reopen the grid to continue."},
        {"an edit through the engine",
         [](Fixture& f) {
             // Moving "c" from x 300 to 11 makes the document differ from the request's baseline,
             // though the active page is still p1.
             f.model->patch(QJsonObject{{u"x"_s, 11}}, QStringLiteral("c"), QStringLiteral("Move"));
         },
         whole, "The document changed. Reopen the grid to use the latest layout."},
        {"a short cell list", nullptr,
         [&](const GridPlacementRequest& r) {
             // The selection gives two items, so dropping one cell leaves a unit without a place.
             QJsonObject layout = whole(r);
             QJsonArray cells = layout.value(u"cells").toArray();
             cells.removeLast();
             layout.insert(QStringLiteral("cells"), cells);
             return layout;
         },
         "Could not create grid."},
        {"no cells", nullptr,
         [](const GridPlacementRequest&) {
             return QJsonObject{{u"x"_s, 0}};
         },
         "Could not create grid."},
        {"cells that are no dictionaries", nullptr,
         [](const GridPlacementRequest&) {
             // Two entries match the two items in number, so the refusal has to come from what the
             // entries are.
             return QJsonObject{{u"cells"_s, QJsonArray{1, 2}}};
         },
         "Could not create grid."},
    };
    for (const Case& c : cases) {
        Fixture fixture;
        const auto request = fixture.open({"a", "b", "c"});
        ASSERT_NE(request, nullptr) << c.label;
        if (c.before)
            c.before(fixture);
        // The snapshots come after the before step, so the case's own edit or page change isn't
        // mistaken for an effect of the refused application.
        const QJsonObject document = fixture.model->document();
        const QString undo = fixture.model->undoLabel();
        const auto selection = fixture.model->selectionIDs();
        EXPECT_EQ(failure([&] { applyGrid(*fixture.model, *request, c.layout(*request), QStringLiteral("cover")); }),
                  QString::fromUtf8(c.message))
            << c.label;
        EXPECT_EQ(fixture.model->document(), document) << c.label;
        EXPECT_EQ(fixture.model->undoLabel(), undo) << c.label;
        EXPECT_EQ(fixture.model->selectionIDs(), selection) << c.label;
        // Compares pointers: the very same request stays open in the model after a refusal.
        EXPECT_EQ(fixture.request(), request) << c.label;
    }
}

namespace {

// `count` changes of one key each on fresh nodes, whose compact JSON is padded to
// `bytes` exactly (when given) through the last change's text value.
QJsonArray changeList(qsizetype count, std::optional<qsizetype> bytes = std::nullopt)
{
    // When a byte size is given, count must be at least 1, as the last change takes the padding.
    QJsonArray changes;
    for (qsizetype i = 0; i < count; ++i)
        changes.append(
            QJsonObject{{u"id"_s, QStringLiteral("n%1").arg(i)}, {u"key"_s, u"name"_s}, {u"value"_s, u"v"_s}});
    if (bytes) {
        const qsizetype now = QJsonDocument(changes).toJson(QJsonDocument::Compact).size();
        QJsonObject last = changes.last().toObject();
        // The measured text already holds the one-byte "v", so that byte is given back. A list of
        // one change measures 38 bytes; asking for 100 gives 63 letters, and 37 + 63 = 100. The
        // letter x takes one byte and needs no escape.
        last.insert(QStringLiteral("value"), QString(*bytes - now + 1, u'x'));
        changes.replace(changes.size() - 1, last);
    }
    return changes;
}

// Counts the UTF-8 bytes of the compact form, the measure the document limit is tested with.
qsizetype documentSize(const QJsonObject& table) { return QJsonDocument(table).toJson(QJsonDocument::Compact).size(); }

} // namespace

TEST(GridPlacement, CommitsWithinTheLimits)
{
    const QString tooMany = QStringLiteral("Place fewer objects in one operation.");
    const QString tooLarge =
        QStringLiteral("This edit exceeds the shared document limit. The document may contain older embedded images.");
    const QString none = QStringLiteral("(no error)");
    // A document whose compact JSON, as the model holds it, is `target` bytes: the
    // padding goes into the name of "filler".
    const auto sized = [](qsizetype target) {
        QJsonObject table = json(kDocument);
        table.insert(QStringLiteral("filler"),
                     QJsonObject{{u"kind"_s, u"rect"_s}, {u"page"_s, u"p2"_s}, {u"name"_s, u""_s}});
        // Sizes are measured on the document the model holds, not on the raw table, because the
        // two may differ. The first round pads by the whole difference and the second adds
        // whatever is still missing. Padding can only lengthen, so the target must lie above the
        // unpadded size.
        for (int round = 0; round < 2; ++round) {
            const qsizetype now = documentSize(EditorModel(documentFile(table)).document());
            QJsonObject filler = table.value(u"filler").toObject();
            filler.insert(QStringLiteral("name"), filler.value(u"name").toString() + QString(target - now, u'x'));
            table.insert(QStringLiteral("filler"), filler);
        }
        return table;
    };
    // The live flag decides whether the model gets a connection. The byte limits apply just then,
    // while the change count limit holds either way. Table and changes are functions, so documents
    // of many megabytes are built when their case runs.
    struct Case {
        const char* label;
        bool live;
        std::function<QJsonObject()> table;
        std::function<QJsonArray(const QJsonObject&)> changes;
        QString message;
    };
    const auto plain = [] { return json(kDocument); };
    const auto list = [](qsizetype n) { return [n](const QJsonObject&) { return changeList(n); }; };
    // One small change that makes the document `by` bytes longer: ,"more":"…" on "filler"
    // takes 10 bytes and its text.
    const auto grow = [](qsizetype by) {
        // With a growth of 10 the value is an empty text and the key alone makes up the bytes. On
        // a document 10 bytes below the limit that lands exactly on it, and 11 goes one byte over.
        return [by](const QJsonObject&) {
            return QJsonArray{
                QJsonObject{{u"id"_s, u"filler"_s}, {u"key"_s, u"more"_s}, {u"value"_s, QString(by - 10, u'y')}}};
        };
    };
    // The limits are inclusive: the exact value passes and one more is refused. The two 9 MiB
    // cases start from the small document and stay far under 16 MiB, so there the list limit alone
    // decides.
    const std::vector<Case> cases{
        {"10,000 changes", false, plain, list(10000), none},
        {"10,001 changes", false, plain, list(10001), tooMany},
        {"10,000 live changes", true, plain, list(10000), none},
        {"10,001 live changes", true, plain, list(10001), tooMany},
        {"a change list of exactly 9 MiB", true, plain,
         [](const QJsonObject&) { return changeList(1, GridPlacement::changeListBytes); }, none},
        {"one byte more", true, plain,
         [](const QJsonObject&) { return changeList(1, GridPlacement::changeListBytes + 1); }, tooLarge},
        {"a document of exactly 16 MiB afterwards", true, [&] { return sized(GridPlacement::documentBytes - 10); },
         grow(10), none},
        {"a document one byte over afterwards", true, [&] { return sized(GridPlacement::documentBytes - 10); },
         grow(11), tooLarge},
        {"a removal brings the document under the limit", true, [&] { return sized(GridPlacement::documentBytes + 5); },
         [](const QJsonObject&) {
             // A change without a value removes the key. The document starts 5 bytes over the
             // limit and dropping the long name brings it far below, so the size after the edit is
             // what counts.
             return QJsonArray{QJsonObject{{u"id"_s, u"filler"_s}, {u"key"_s, u"name"_s}}};
         },
         none},
        // A new node counts with its braces and id: {"k":"v"} under "new-node".
        {"a new node at the limit", true,
         [&] { return sized(GridPlacement::documentBytes - qsizetype(QByteArray(R"(,"nn":{"k":"v"})").size())); },
         [](const QJsonObject&) {
             // The new node adds 15 bytes: a comma, four for the quoted id, a colon and nine for
             // its object. The starting document leaves exactly that much room.
             return QJsonArray{QJsonObject{{u"id"_s, u"nn"_s}, {u"key"_s, u"k"_s}, {u"value"_s, u"v"_s}}};
         },
         none},
        {"a new node one byte over", true,
         [&] { return sized(GridPlacement::documentBytes - qsizetype(QByteArray(R"(,"nn":{"k":"v"})").size()) + 1); },
         [](const QJsonObject&) {
             // The same 15 bytes, on a document with room for 14.
             return QJsonArray{QJsonObject{{u"id"_s, u"nn"_s}, {u"key"_s, u"k"_s}, {u"value"_s, u"v"_s}}};
         },
         tooLarge},
        {"20 MB without a connection", false, plain, [](const QJsonObject&) { return changeList(1, 20'000'000); },
         none},
    };
    for (const Case& c : cases) {
        const QJsonObject table = c.table();
        Fixture fixture(table);
        if (c.live) {
            auto connection = std::make_shared<FakeConnection>();
            connection->currentRole = QStringLiteral("owner");
            fixture.model->setLive(connection);
        }
        // Taken after the connection is set, so the comparison below sees the effect of the commit
        // alone.
        const QJsonObject before = fixture.model->document();
        const QJsonArray changes = c.changes(before);
        const QString message =
            failure([&] { commitPlacement(*fixture.model, changes, QStringLiteral("Place image grid")); });
        EXPECT_EQ(message, c.message) << c.label;
        if (message == none) {
            EXPECT_EQ(fixture.model->undoLabel(), QStringLiteral("Place image grid")) << c.label;
            EXPECT_NE(fixture.model->document(), before) << c.label;
        } else {
            // A refusal leaves no partial edit: the document is as it was and this fresh model has
            // nothing to undo.
            EXPECT_EQ(fixture.model->document(), before) << c.label;
            EXPECT_FALSE(fixture.model->canUndo()) << c.label;
        }
    }
}

TEST(GridPlacement, TheMeasuredSizeIsThatOfTheChangedDocument)
{
    // Against the plain way: every change applied to a copy, the copy written whole.
    const auto written = [](NodeTable table, const QJsonArray& changes) {
        for (const QJsonValue& entry : changes) {
            const QJsonObject change = entry.toObject();
            // An id that is not a string reads as empty text. In the last case the change with id
            // 7, the one without an id and the bare string therefore land on one node with an
            // empty name, which ends up as an empty object.
            const QString id = change.value(u"id").toString();
            QJsonObject node = table.value(id).toObject();
            // The presence of the value key decides, not its content: a null value is stored and
            // its bytes count, while a change with no value key deletes.
            if (change.contains(u"value"))
                node.insert(change.value(u"key").toString(), change.value(u"value"));
            else
                node.remove(change.value(u"key").toString());
            // The node is inserted even after a removal, so removing a key from an unknown node
            // still adds an empty node and its bytes.
            table.insert(id, node);
        }
        return documentSize(table);
    };
    const auto list = [](const char* text) { return QJsonDocument::fromJson(QByteArray(text)).array(); };
    // These cover places where counting differences is easy to get wrong: the first node of an
    // empty table, which has no comma before it, a second change to a key already changed, and
    // text whose written length is not its character count. In the value with é, that letter takes
    // two bytes and the escaped quote another two.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"{}", "[]"},
        {"{}", R"([{"id":"n","key":"k","value":1}])"},
        {"{}", R"([{"id":"n","key":"k","value":1},{"id":"m","key":"k","value":"é\"/"}])"},
        {kDocument, R"([{"id":"a","key":"x","value":12.5},{"id":"a","key":"fill"},{"id":"c","key":"x","value":null}])"},
        {kDocument,
         R"([{"id":"a","key":"x","value":1},{"id":"a","key":"x"},{"id":"new\n","key":"k","value":[1,{"a":2}]}])"},
        {kDocument, R"([{"id":7,"key":"k","value":1},{"key":"k"},{"id":"b","key":9,"value":true},"no change"])"},
    };
    for (const auto& [table, changes] : cases) {
        const NodeTable document = json(table);
        EXPECT_EQ(GridPlacement::changedDocumentBytes(document, list(changes)), written(document, list(changes)))
            << changes;
    }
}

TEST(GridPlacement, AnEmptyCommitLeavesNoUndoStep)
{
    Fixture fixture;
    const QJsonObject before = fixture.model->document();
    // An empty list is accepted without an error but is not an edit, so the user never meets an
    // undo step that does nothing.
    commitPlacement(*fixture.model, {}, QStringLiteral("Arrange in grid"));
    EXPECT_FALSE(fixture.model->canUndo());
    EXPECT_EQ(fixture.model->document(), before);
}
