/*
 * Checks how a projection of the document table reports what changed, which pages those changes
 * touch, and how seldom the model asks the engine for its page layout. The first two tests pass
 * tables to apply(), which returns the ids that differ from the table it held, and map such ids to
 * pages with the tables before and after. The last two read canvasPages() through a model whose
 * engine is wrapped by a counting one. The counter has to be set up before the first read, or that
 * request would be missed.
 */
#include "canvas/WorkspaceProjection.h"

#include "CanvasTestSupport.h"
#include "ForwardingEngine.h"
#include "model/ModelFixtures.h"

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

QSet<QString> set(std::initializer_list<const char*> names)
{
    QSet<QString> result;
    for (const char* name : names)
        result.insert(QString::fromUtf8(name));
    return result;
}

const char* const kTable = R"({
  "A": {"kind": "page", "width": 100, "height": 100},
  "B": {"kind": "page", "width": 100, "height": 100},
  "r": {"kind": "rect", "page": "A", "x": 1},
  "loose": {"kind": "rect", "x": 2}
})";

// Counts the engine's page layout and page view requests (the pasteboard bridge's).
class LayoutCalls {
public:
    // Wraps the engine of the model's session, so requests made from here on are counted. Just a
    // reference is kept: the tests declare the counter after the model, so it is destroyed first.
    explicit LayoutCalls(EditorModel& model)
        : m_engine(brevant_test::wrapEngine<brevant_test::ForwardingEngine>(model.session()))
    {
    }
    // A name that was not called yet gives 0, the default of value().
    int count() const { return m_engine.calls.value(QStringLiteral("pasteboard")); }

private:
    const brevant_test::ForwardingEngine& m_engine;
};

} // namespace

TEST(WorkspaceProjection, ApplyReportsRemovedAddedAndChangedNodes)
{
    WorkspaceProjection projection;
    const QJsonObject table = json(kTable);
    // A fresh projection holds no nodes, so the first table is reported in full, pages and the
    // rect without a page included.
    EXPECT_EQ(projection.apply(table), set({"A", "B", "r", "loose"}));
    EXPECT_TRUE(projection.apply(table).isEmpty()) << "an identical table changes nothing";

    QJsonObject next = table;
    next.remove(QStringLiteral("B"));
    QJsonObject r = next.value(QStringLiteral("r")).toObject();
    r.insert(QStringLiteral("x"), 1.0); // the same number written differently is no change
    next.insert(QStringLiteral("r"), r);
    next.insert(QStringLiteral("new"), json(R"({"kind": "rect", "page": "A"})"));
    // Copied before apply() replaces the projection's table: "B" is gone from the new one, and its
    // page can be found in the old one alone. "new" adds page "A" through the table after.
    const QJsonObject before = projection.document;
    const QSet<QString> changed = projection.apply(next);
    EXPECT_EQ(changed, set({"B", "new"}));
    EXPECT_EQ(projection.document, next);
    EXPECT_EQ(WorkspaceProjection::pages(changed, before, next), set({"A", "B"}))
        << "the removed page counts through the table before";
}

TEST(WorkspaceProjection, PagesOfChangedNodes)
{
    // Between the tables "r" alone differs, yet "loose" and "A" are asked for too: pages() takes
    // the given ids as changed and doesn't compare the nodes itself.
    const QJsonObject before = json(kTable);
    QJsonObject after = before;
    after.insert(QStringLiteral("r"), json(R"({"kind": "rect", "page": "B", "x": 1})"));
    struct Case {
        const char* changed;
        QSet<QString> pages;
    } cases[] = {
        {"r", set({"A", "B"})}, // moved between pages: both
        {"loose", set({""})}, // no page: the empty id, which no tile has
        {"A", set({"A"})}, // a page names itself
        {"gone", {}}, // in neither table
    };
    for (const Case& c : cases)
        EXPECT_EQ(WorkspaceProjection::pages(set({c.changed}), before, after), c.pages) << c.changed;
}

TEST(CanvasPages, ReadsWithinARevisionAndModeSwitchesAskTheEngineOnce)
{
    EditorModel model(documentFile(R"({
      "p1": {"kind": "page", "width": 200, "height": 100, "order": 0},
      "p2": {"kind": "page", "width": 300, "height": 100, "order": 1}})"));
    const LayoutCalls layoutCalls(model);
    const QHash<QString, QRectF> first = model.canvasPages();
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(layoutCalls.count(), 1);
    EXPECT_EQ(model.canvasPages(), first);
    EXPECT_EQ(layoutCalls.count(), 1) << "a second read without an edit asks the engine again";

    model.setDocumentViewMode(DocumentViewMode::single);
    model.canvasPages();
    // Taken as a baseline after the read in single mode, because the test leaves open whether that
    // mode asks the engine; what counts is that going back adds no request.
    const int afterSingle = layoutCalls.count();
    model.setDocumentViewMode(DocumentViewMode::canvas);
    EXPECT_EQ(model.canvasPages(), first);
    EXPECT_EQ(layoutCalls.count(), afterSingle) << "canvas → single → canvas without an edit needs no new layout";
}

TEST(CanvasPages, NoPagesIsAnEmptyMapCachedForTheRevision)
{
    EditorModel model(documentFile(R"({})"));
    const LayoutCalls layoutCalls(model);
    EXPECT_TRUE(model.canvasPages().isEmpty());
    // The count after the first read is not fixed here, just that the second read leaves it as it
    // is. An empty result must therefore count as cached and not as "not yet read".
    const int calls = layoutCalls.count();
    EXPECT_TRUE(model.canvasPages().isEmpty());
    EXPECT_EQ(layoutCalls.count(), calls);
    EXPECT_EQ(model.canvasLayoutRevision(), model.revision());
}
