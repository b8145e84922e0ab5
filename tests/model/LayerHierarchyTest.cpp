// The layer tree of a page.
#include "ModelFixtures.h"

#include "model/LayerHierarchy.h"

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// Layers in display order from a JSON array of [id, node] pairs.
QList<LayerItem> layers(const char* text)
{
    QList<LayerItem> items;
    // Text that fails to parse yields an empty array here, so a mistyped literal shows up as a
    // wrong tree and not as a parse error.
    for (const QJsonValue& pair : QJsonDocument::fromJson(QByteArray(text)).array())
        items.append(LayerItem{pair.toArray().at(0).toString(), pair.toArray().at(1).toObject()});
    return items;
}

// The tree as text: "id(name)[children]" rows, siblings separated by blanks.
QString shape(const QList<LayerTreeItem>& rows)
{
    // Recurses once per tree level, which suits the small tables below; the deep-nesting test
    // walks its rows in a loop instead.
    QStringList parts;
    for (const LayerTreeItem& row : rows) {
        QString part = row.id + u'(' + row.name + u')';
        // Only an absent child list prints no brackets. A present but empty one would print "[]",
        // so the expected "empty(E)" also checks that a frame without contents has no child list
        // at all.
        if (row.children)
            part += u'[' + shape(*row.children) + u']';
        parts.append(part);
    }
    // No rows join to an empty string, which is what the "empty" case expects.
    return parts.join(u' ');
}

} // namespace

TEST(LayerTree, RowsOfFramesGroupsAndConstructions)
{
    struct Case {
        const char* name;
        const char* layers;
        const char* tree;
    };
    // The layers run top-most first. In the first group case G has members a and b with mid
    // between them: the group row takes a's place and b moves up into it, ahead of mid. Names fall
    // back to "Group" and "Untitled". constructionSources is itself JSON text inside a string,
    // hence the escaped quotes; it lists operands back to front, so ["A","B"] gives the rows B, A.
    // In the cycle case f1 and f2 name each other, so neither they nor "in" can be reached from a
    // top-level row.
    const Case cases[] = {
        {"empty", "[]", ""},
        {"group at the place of its upper member",
         R"([["top", {"name": "Top"}], ["a", {"groupID": "G", "groupName": "Pair", "name": "A"}],
             ["mid", {"name": "Mid"}], ["b", {"groupID": "G", "name": "B"}]])",
         "top(Top) group:G(Pair)[a(A) b(B)] mid(Mid)"},
        {"group named after its top-most member only", R"([["a", {"groupID": "G"}], ["b", {"groupID": "G",
             "groupName": "Late"}]])",
         "group:G(Group)[a(Untitled) b(Untitled)]"},
        {"frame contents under the frame, others at the top",
         R"([["f", {"isFrame": true, "name": "F"}], ["in", {"parentFrame": "f", "name": "In"}],
             ["notFrame", {"name": "N"}], ["x", {"parentFrame": "notFrame", "name": "X"}],
             ["y", {"parentFrame": "missing", "name": "Y"}], ["empty", {"isFrame": true, "name": "E"}]])",
         "f(F)[in(In)] notFrame(N) x(X) y(Y) empty(E)"},
        {"operands under their construction, front-most first",
         R"([["c", {"name": "C", "constructionSources": "[\"A\",\"B\"]"}], ["A", {"constructionOwner": "c",
             "name": "Op A"}], ["B", {"constructionOwner": "c", "name": "Op B"}]])",
         "c(C)[B(Op B) A(Op A)]"},
        {"a single operand is shown nowhere",
         R"([["c", {"name": "C", "constructionSources": "[\"A\"]"}], ["A", {"constructionOwner": "c"}]])", "c(C)"},
        {"sources naming other ids show no operands",
         R"([["c", {"name": "C", "constructionSources": "[\"A\",\"Z\"]"}], ["A", {"constructionOwner": "c"}],
             ["B", {"constructionOwner": "c"}]])",
         "c(C)"},
        {"frames in a cycle are left out with their contents",
         R"([["f1", {"isFrame": true, "parentFrame": "f2"}], ["f2", {"isFrame": true, "parentFrame": "f1"}],
             ["in", {"parentFrame": "f1"}], ["self", {"isFrame": true, "parentFrame": "self"}], ["top", {}]])",
         "top(Untitled)"},
        {"a page without frames or groups lists its rows in order, naming a frame or not",
         R"([["a", {"name": "A"}], ["b", {"parentFrame": "gone", "name": "B"}], ["c", {"parentFrame": "a"}]])",
         "a(A) b(B) c(Untitled)"},
        {"a construction inside a frame keeps its operands",
         R"([["f", {"isFrame": true, "name": "F"}], ["c", {"parentFrame": "f", "name": "C",
             "constructionSources": "[\"A\",\"B\"]"}], ["A", {"constructionOwner": "c", "parentFrame": "f"}],
             ["B", {"constructionOwner": "c", "parentFrame": "f"}], ["g", {"groupID": "G", "name": "G1"}]])",
         "f(F)[c(C)[B(Untitled) A(Untitled)]] group:G(Group)[g(G1)]"},
    };
    // A mismatch does not stop the loop, so one run reports every failing case, each by its name.
    for (const Case& c : cases)
        EXPECT_EQ(shape(LayerTreeItem::roots(layers(c.layers))), QString::fromUtf8(c.tree)) << c.name;
}

TEST(LayerTree, RowsCarryTheirLayersAndOperandsAreMarked)
{
    // Four layers give two rows: A and B move under c, and "a" moves under the row made for group
    // G.
    const QList<LayerTreeItem> rows = LayerTreeItem::roots(layers(
        R"([["c", {"constructionSources": "[\"A\",\"B\"]"}], ["A", {"constructionOwner": "c"}],
            ["B", {"constructionOwner": "c"}], ["a", {"groupID": "G"}]])"));
    // Asserts, because the lines below index both rows; the same goes for the child list, which is
    // dereferenced next.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_FALSE(rows[0].isOperand());
    ASSERT_TRUE(rows[0].children.has_value());
    for (const LayerTreeItem& operand : *rows[0].children) {
        EXPECT_TRUE(operand.isOperand());
        // An operand that is no construction itself is a leaf, with no child list rather than an
        // empty one.
        EXPECT_FALSE(operand.children.has_value());
        EXPECT_EQ(operand.layer->id, operand.id);
    }
    EXPECT_FALSE(rows[1].layer.has_value()) << "a group row has no layer";
    EXPECT_FALSE(rows[1].isOperand());
}

TEST(LayerTree, DeeplyNestedFramesAndWideGroups)
{
    // A chain of frames, each inside the one before, listed top-most first with the
    // innermost on top, and a leaf in the innermost frame.
    constexpr int depth = 20000;
    // The leaf names f19999, the innermost frame, as its parent.
    QList<LayerItem> items;
    items.append(LayerItem{QStringLiteral("leaf"),
                           QJsonObject{{QStringLiteral("parentFrame"), QStringLiteral("f%1").arg(depth - 1)}}});
    // Counts down so that f19999 comes first and f0 last. Each child therefore precedes its parent
    // in the list, and the tree cannot depend on meeting a parent before its contents.
    for (int i = depth - 1; i >= 0; --i) {
        QJsonObject node{{QStringLiteral("isFrame"), true}};
        // f0 gets no parent, which makes it the one frame of the chain at the top level.
        if (i > 0)
            node.insert(QStringLiteral("parentFrame"), QStringLiteral("f%1").arg(i - 1));
        items.append(LayerItem{QStringLiteral("f%1").arg(i), node});
    }
    // Beside it, one group of many members at the top.
    constexpr int members = 5000;
    // All the members share G and sit next to each other after the chain, so they fold into a
    // single row behind f0.
    for (int i = 0; i < members; ++i)
        items.append(
            LayerItem{QStringLiteral("m%1").arg(i), QJsonObject{{QStringLiteral("groupID"), QStringLiteral("G")}}});

    // Held by pointer so that the test itself decides when the tree is destroyed, at its last
    // line.
    auto rows = std::make_unique<QList<LayerTreeItem>>(LayerTreeItem::roots(items));
    ASSERT_EQ(rows->size(), 2);
    EXPECT_EQ(rows->at(1).id, QStringLiteral("group:G"));
    ASSERT_TRUE(rows->at(1).children.has_value());
    EXPECT_EQ(rows->at(1).children->size(), members);
    // Goes down one level per step without recursion. The checks in the loop are asserts because
    // each step dereferences the child list and takes its front, which must exist.
    const LayerTreeItem* row = &rows->front();
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(row->id, QStringLiteral("f%1").arg(i));
        ASSERT_TRUE(row->children.has_value());
        ASSERT_EQ(row->children->size(), 1);
        row = &row->children->front();
    }
    // After 20000 steps from f0 the pointer has passed f19999 and stands on the leaf.
    EXPECT_EQ(row->id, QStringLiteral("leaf"));
    EXPECT_FALSE(row->children.has_value());
    // The row pointer points into this tree and must not be used after the reset.
    rows.reset(); // the tree goes without one call per level
}
