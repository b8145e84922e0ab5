#include "canvas/VectorEditing.h"

#include "model/ModelFixtures.h"

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

const char* const kDocument = R"({
  "p1": {"kind": "page", "width": 400, "height": 300, "order": 0},
  "line": {"kind": "path", "page": "p1", "order": 1, "x": 0, "y": 0, "width": 40, "height": 10,
           "pathWidth": 40, "pathHeight": 10, "path": "M 0 0 L 10 0 L 20 10 L 30 0 L 40 10"},
  "two": {"kind": "path", "page": "p1", "order": 2, "x": 100, "y": 0, "width": 50, "height": 50,
          "pathWidth": 50, "pathHeight": 50, "path": "M 0 0 L 20 0 L 20 20 Z M 30 30 L 50 30 L 50 50 Z"},
  "dot": {"kind": "path", "page": "p1", "order": 3, "x": 0, "y": 100, "width": 30, "height": 30,
          "pathWidth": 30, "pathHeight": 30, "path": "M 0 0 L 30 0 L 30 30 Z M 10 10"},
  "box": {"kind": "rect", "page": "p1", "order": 4, "x": 200, "y": 100, "width": 40, "height": 20, "radius": 4},
  "label": {"kind": "text", "page": "p1", "order": 5, "x": 0, "y": 200, "width": 40, "height": 20, "text": "A"}
})";

struct Fixture {
    EditorModel model{documentFile(kDocument)};

    explicit Fixture(const char* id, EditorTool tool = EditorTool::direct)
    {
        model.select(QString::fromLatin1(id));
        model.setTool(tool);
    }
    QList<VectorSubpath> parts(const char* id)
    {
        return VectorSubpath::read(
            model.session().vector(VectorRequest::inspect(model.document().value(QLatin1StringView(id)).toObject())));
    }
    QList<bool> closedFlags(const char* id)
    {
        QList<bool> flags;
        for (const VectorSubpath& s : parts(id))
            flags.append(s.closed);
        return flags;
    }
};

} // namespace

TEST(VectorEditing, CloseAndOpenNameAnchorsOnlyWithDirectSelection)
{
    // The only open subpath has one anchor: closing would change nothing, so nothing is sent.
    Fixture dot("dot");
    EXPECT_FALSE(canSetPathClosed(dot.model, true));
    vectorEdit(dot.model, QStringLiteral("close"));
    EXPECT_FALSE(dot.model.canUndo());

    Fixture direct("two");
    direct.model.setVectorAnchors({{1, 0}});
    vectorEdit(direct.model, QStringLiteral("open"));
    EXPECT_EQ(direct.closedFlags("two"), (QList<bool>{true, false}));
    EXPECT_EQ(direct.model.undoLabel(), QStringLiteral("Open path"));

    Fixture other("two", EditorTool::select);
    other.model.setVectorAnchors({{1, 0}});
    vectorEdit(other.model, QStringLiteral("open"));
    EXPECT_EQ(other.closedFlags("two"), (QList<bool>{false, false}));
    EXPECT_FALSE(canSetPathClosed(other.model, false));
    EXPECT_TRUE(canSetPathClosed(other.model, true));
}

TEST(VectorEditing, AnchorCommandsCommitAndLeaveTheSelectionAsTheyChangeIt)
{
    Fixture deleting("line");
    deleting.model.setVectorAnchors({{0, 1}, {0, 2}, {0, 3}});
    vectorEdit(deleting.model, QStringLiteral("delete"));
    EXPECT_EQ(deleting.model.undoLabel(), QStringLiteral("Edit path points"));
    EXPECT_TRUE(deleting.model.vectorAnchors().isEmpty());
    ASSERT_EQ(deleting.parts("line").size(), 1);
    EXPECT_EQ(deleting.parts("line")[0].nodes.size(), 2);

    Fixture splitting("line");
    splitting.model.setVectorAnchors({{0, 2}});
    vectorEdit(splitting.model, QStringLiteral("split"));
    EXPECT_EQ(splitting.model.undoLabel(), QStringLiteral("Edit path anchor"));
    EXPECT_EQ(splitting.model.vectorAnchors(), (QSet<VectorAnchorSelection>{{0, 3}}));
    EXPECT_EQ(splitting.parts("line")[0].nodes[3].point, QPointF(25, 5));

    Fixture nothing("line");
    vectorEdit(nothing.model, QStringLiteral("smooth"));
    EXPECT_EQ(nothing.model.errorMessage(), QStringLiteral("Select an anchor with Direct Selection (A)."));
    EXPECT_FALSE(nothing.model.canUndo());

    // An engine refusal reaches the user and changes nothing.
    Fixture refused("line");
    refused.model.setVectorAnchors({{0, 0}});
    vectorEdit(refused.model, QStringLiteral("break"));
    EXPECT_EQ(refused.model.errorMessage(), QStringLiteral("Break the path at an anchor between two segments."));
    EXPECT_FALSE(refused.model.canUndo());
}

TEST(VectorEditing, ConvertWorksWithAnyTool)
{
    Fixture box("box", EditorTool::select);
    vectorEdit(box.model, QStringLiteral("convert"));
    EXPECT_EQ(box.model.undoLabel(), QStringLiteral("Convert to path"));
    const QJsonObject node = box.model.document().value(u"box").toObject();
    EXPECT_EQ(node.value(u"kind").toString(), QStringLiteral("path"));
    EXPECT_EQ(box.parts("box")[0].nodes.size(), 4);
}

TEST(VectorEditing, NudgeTitlesFollowTheAnchorCount)
{
    struct Case {
        QSet<VectorAnchorSelection> anchors;
        const char* title;
    } cases[] = {{{{0, 1}}, "Nudge path anchor"}, {{{0, 1}, {0, 3}}, "Nudge path points"}};
    for (const Case& c : cases) {
        Fixture f("line");
        f.model.setVectorAnchors(c.anchors);
        nudgeVectorAnchor(f.model, 10, 0);
        EXPECT_EQ(f.model.undoLabel(), QString::fromLatin1(c.title));
        EXPECT_EQ(f.parts("line")[0].nodes[1].point, QPointF(20, 0));
        EXPECT_EQ(f.parts("line")[0].nodes[2].point, QPointF(20, 10));
    }
}

TEST(VectorEditing, ReadOnlyDocumentsChangeNothingButMaySelect)
{
    Fixture f("line");
    auto viewer = std::make_shared<FakeConnection>();
    viewer->currentRole = QStringLiteral("viewer");
    f.model.setLive(viewer);
    const QJsonObject before = f.model.document();
    f.model.setVectorAnchors({{0, 1}});
    vectorEdit(f.model, QStringLiteral("delete"));
    nudgeVectorAnchor(f.model, 1, 1);
    setPointRadius(f.model, 4);
    vectorEdit(f.model, QStringLiteral("convert"));
    EXPECT_FALSE(canSetPathClosed(f.model, true));
    EXPECT_EQ(f.model.document(), before);
    EXPECT_FALSE(f.model.errorMessage());
    EXPECT_TRUE(selectAllVectorAnchors(f.model));
    EXPECT_EQ(f.model.vectorAnchors().size(), 5);
}

TEST(VectorEditing, SelectAllAndPointRadii)
{
    Fixture f("two");
    f.model.setVectorPointMode(QStringLiteral("add"));
    EXPECT_TRUE(selectAllVectorAnchors(f.model));
    EXPECT_EQ(f.model.vectorPointMode(), QStringLiteral("move"));
    EXPECT_EQ(f.model.vectorAnchors().size(), 6);

    Fixture text("label");
    text.model.setVectorPointMode(QStringLiteral("add"));
    EXPECT_FALSE(selectAllVectorAnchors(text.model));
    EXPECT_EQ(text.model.vectorPointMode(), QStringLiteral("add"));

    // The ends of an open path take no radius, so only the inner anchor counts.
    Fixture line("line");
    line.model.setVectorAnchors({{0, 0}, {0, 1}, {0, 4}});
    EXPECT_EQ(selectedPointRadii(line.model, {}), (QList<double>{0}));
    setPointRadius(line.model, 3);
    EXPECT_EQ(line.model.undoLabel(), QStringLiteral("Round path points"));
    EXPECT_EQ(selectedPointRadii(line.model, {}), (QList<double>{3}));
    // A previewed value is inspected in place of the node's own.
    const QJsonObject preview = pointRadiusValues(line.model, 2, line.model.selected().value(), std::nullopt);
    EXPECT_EQ(selectedPointRadii(line.model, preview), (QList<double>{2}));
}
