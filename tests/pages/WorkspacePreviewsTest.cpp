/*
 * Runs WorkspacePreviews against an in-memory workspace and checks the covers, versions and
 * signals it produces. A test puts replies into FakeWorkspace, calls load with a list of ids and
 * times, and waits for the coroutine to end. It then reads covers() and versions() and the
 * counters the fake kept of fetches and asset loads. Those counters are what show whether a
 * document was fetched again or left alone. Rendering depends on the default services of
 * PageRenderer, which have to be set before the first load.
 */
#include "pages/WorkspacePreviews.h"

#include "../PictureCompare.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <stdexcept>

using namespace brevant;

namespace {

// A mistake in a test's JSON is reported with its text, but does not stop the test; the caller
// then gets whatever object was parsed, possibly an empty one.
QJsonObject object(const char* json)
{
    QJsonParseError error;
    const QJsonObject parsed = QJsonDocument::fromJson(json, &error).object();
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return parsed;
}

// Fixed to UTC so that the times do not depend on the zone of the machine.
QDateTime at(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()); }

// A workspace server and an asset cache as the previews see them: replies by document
// id (none: the request fails), and references that cannot be loaded.
struct FakeWorkspace {
    // A fetch fails both for an id without an entry and for an entry holding nullopt.
    std::map<QString, std::optional<QJsonObject>> replies;
    QSet<QString> failingAssets;
    std::map<QString, int> fetched;
    QStringList assetsLoaded;
    int assetSessions = 0;

    // The returned function keeps a pointer to this object, which therefore has to outlive the
    // previews using it. The id is taken by value because a coroutine may resume after a caller's
    // temporary is gone.
    WorkspacePreviews::Snapshot snapshot()
    {
        return [this](QString id) -> QCoro::Task<QJsonObject> {
            // Counted before the lookup, so failed requests show up in the totals as well.
            ++fetched[id];
            const auto found = replies.find(id);
            if (found == replies.end() || !found->second)
                throw std::runtime_error("Connection failed.");
            co_return *found->second;
        };
    }
    WorkspacePreviews::AssetLoader assets()
    {
        // Two levels: the outer call opens a session and is counted, and the function it returns
        // loads single references. A reference that cannot be loaded is answered with false, not
        // with an exception, and is still recorded.
        return [this](const QString&) -> WorkspacePreviews::AssetFetch {
            ++assetSessions;
            return [this](QString reference) -> QCoro::Task<bool> {
                assetsLoaded.append(reference);
                co_return !failingAssets.contains(reference);
            };
        };
    }
    // Serving an id again replaces its reply. The revision is 4 each time, so a test marks a
    // document as changed through the time in the list.
    void serve(const QString& id, const QJsonObject& document)
    {
        replies[id] = QJsonObject{{QStringLiteral("document"), document}, {QStringLiteral("revision"), 4}};
    }
    int total() const
    {
        int sum = 0;
        for (const auto& [id, count] : fetched)
            sum += count;
        return sum;
    }
};

// Gives each test a fresh workspace and previews object, with a load that returns only when the
// run is over. The renderer's default services are set once, before the first test of the suite.
class Previews : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PageRenderer::setDefaultServices(rendererServices()); }

    void load(const QList<WorkspacePreviews::Listed>& documents, WorkspacePreviews::Cancelled cancelled = {})
    {
        // Blocks until the run has ended, so callbacks may refer to locals of the calling test.
        QCoro::waitFor(previews.load(documents, std::move(cancelled)));
    }

    // Declared before previews, whose callbacks point into it: members are built in this order and
    // destroyed in reverse.
    FakeWorkspace workspace;
    WorkspacePreviews previews{workspace.snapshot(), workspace.assets()};
};

} // namespace

TEST_F(Previews, CoversFollowTheDocumentsPages)
{
    // Sizes follow from fitting the front page into 480 by 480 and the two behind it into 256 by
    // 256, enlarging small pages too. A page of 210 by 297 gives 480 * 210 / 297 = 339.4, rounded
    // up to 340.
    const struct {
        const char* what;
        const char* document;
        QStringList failing;
        // The sheets' sizes, front first; an empty size for a sheet that is absent.
        QList<QSize> sheets;
        // Counts the pages that are not deleted, not the sheets: five pages give 5 with three
        // sheets. A "deleted" of 1 works like true, so four pages with two such marks give 2.
        int pageCount;
        // Whether the load records a version. A page that yields no sheet or an asset that fails
        // leaves it out, although the cover itself is published.
        bool versioned;
        // Sorted and without repeats: "brevant-asset:a" is used on two pages but requested once. A
        // mask counts as a reference of its own, while inline data and a layer without a page give
        // none.
        QStringList requested;
    } cases[] = {
        {"five pages show three",
         R"({"p1": {"kind": "page", "order": 0, "width": 200, "height": 100},
             "p2": {"kind": "page", "order": 1, "width": 100, "height": 200},
             "p3": {"kind": "page", "order": 2, "width": 100, "height": 100},
             "p4": {"kind": "page", "order": 3, "width": 100, "height": 100},
             "p5": {"kind": "page", "order": 4, "width": 100, "height": 100}})",
         {},
         {QSize(480, 240), QSize(128, 256), QSize(256, 256)},
         5,
         true,
         {}},
        {"one page, one sheet",
         R"({"p": {"kind": "page", "width": 210, "height": 297}})",
         {},
         {QSize(340, 480)},
         1,
         true,
         {}},
        {"equal orders go by id",
         R"({"b": {"kind": "page", "order": 1, "width": 100, "height": 50},
             "a": {"kind": "page", "order": 1, "width": 50, "height": 100},
             "c": {"kind": "page", "order": 0, "width": 30, "height": 30}})",
         {},
         {QSize(480, 480), QSize(128, 256), QSize(256, 128)},
         3,
         true,
         {}},
        {"deleted pages are neither shown nor counted",
         R"({"p1": {"kind": "page", "order": 0, "width": 100, "height": 100, "deleted": true},
             "p2": {"kind": "page", "order": 1, "width": 100, "height": 50},
             "p3": {"kind": "page", "order": 2, "width": 100, "height": 100, "deleted": 1},
             "p4": {"kind": "page", "order": 3, "width": 100, "height": 100, "deleted": false}})",
         {},
         {QSize(480, 240), QSize(256, 256)},
         2,
         true,
         {}},
        {"a page without width gives an absent sheet",
         R"({"p1": {"kind": "page", "order": 0, "width": 0, "height": 100},
             "p2": {"kind": "page", "order": 1, "width": 100, "height": 100}})",
         {},
         {QSize(), QSize(256, 256)},
         2,
         false,
         {}},
        {"hidden, deleted and fourth-page layers give no reference",
         R"({"p1": {"kind": "page", "order": 0, "width": 100, "height": 100},
             "p2": {"kind": "page", "order": 1, "width": 100, "height": 100},
             "p3": {"kind": "page", "order": 2, "width": 100, "height": 100},
             "p4": {"kind": "page", "order": 3, "width": 100, "height": 100},
             "shown": {"kind": "image", "page": "p1", "src": "brevant-asset:a"},
             "again": {"kind": "image", "page": "p2", "src": "brevant-asset:a", "maskSrc": "brevant-asset:m"},
             "hidden": {"kind": "image", "page": "p1", "src": "brevant-asset:h", "hidden": true},
             "deleted": {"kind": "image", "page": "p3", "src": "brevant-asset:d", "deleted": true},
             "fourth": {"kind": "image", "page": "p4", "src": "brevant-asset:f"},
             "inline": {"kind": "image", "page": "p3", "src": "data:image/png;base64,AAAA"},
             "nowhere": {"kind": "image", "src": "brevant-asset:n"}})",
         {},
         {QSize(480, 480), QSize(256, 256), QSize(256, 256)},
         4,
         true,
         {QStringLiteral("brevant-asset:a"), QStringLiteral("brevant-asset:m")}},
        {"a failed asset publishes the cover without a version",
         R"({"p1": {"kind": "page", "width": 100, "height": 100},
             "i": {"kind": "image", "page": "p1", "src": "brevant-asset:x"}})",
         {QStringLiteral("brevant-asset:x")},
         {QSize(480, 480)},
         1,
         false,
         {QStringLiteral("brevant-asset:x")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Hides the fixture's members on purpose: all cases use the id "d", and covers or counts
        // from one case would spoil the next.
        FakeWorkspace workspace;
        workspace.failingAssets = QSet<QString>(c.failing.cbegin(), c.failing.cend());
        WorkspacePreviews previews(workspace.snapshot(), workspace.assets());
        workspace.serve(QStringLiteral("d"), object(c.document));
        QCoro::waitFor(previews.load({{QStringLiteral("d"), at(1000)}}, {}));

        ASSERT_TRUE(previews.covers().contains(QStringLiteral("d")));
        const WorkspacePreviews::Cover cover = previews.covers().value(QStringLiteral("d"));
        EXPECT_EQ(cover.pageCount, c.pageCount);
        QList<QSize> sizes;
        for (const QImage& sheet : cover.sheets) {
            // A null image reports 0 by 0, whereas the QSize() in the table is -1 by -1, so absent
            // sheets are translated before the comparison.
            sizes.append(sheet.isNull() ? QSize() : sheet.size());
            if (!sheet.isNull()) {
                // With a ratio of 1 the sizes compared below are real pixels.
                EXPECT_EQ(sheet.devicePixelRatio(), 1.0);
            }
        }
        EXPECT_EQ(sizes, c.sheets);
        EXPECT_EQ(previews.versions().contains(QStringLiteral("d")), c.versioned);
        // Sorted in a copy, since the order in which assets are loaded is not under test.
        QStringList requested = workspace.assetsLoaded;
        requested.sort();
        EXPECT_EQ(requested, c.requested);
        // One session serves all references of the document, and none is opened when there is
        // nothing to load.
        EXPECT_EQ(workspace.assetSessions, c.requested.isEmpty() ? 0 : 1);

        // Only a complete cover keeps an unchanged document from being fetched again.
        QCoro::waitFor(previews.load({{QStringLiteral("d"), at(1000)}}, {}));
        EXPECT_EQ(workspace.fetched[QStringLiteral("d")], c.versioned ? 1 : 2);
    }
}

TEST_F(Previews, OnlyChangedOrIncompleteDocumentsAreFetchedAgain)
{
    const QJsonObject page = object(R"({"p": {"kind": "page", "width": 100, "height": 100}})");
    workspace.serve(QStringLiteral("a"), page);
    workspace.serve(QStringLiteral("b"), page);
    // Two ways to get no cover: "c" fails to arrive, and "e" arrives with an array where the table
    // of nodes should be.
    workspace.replies[QStringLiteral("c")] = std::nullopt;
    workspace.replies[QStringLiteral("e")] = QJsonObject{{QStringLiteral("document"), QJsonArray{1}}};
    int changes = 0;
    QObject::connect(&previews, &WorkspacePreviews::coversChanged, [&] { ++changes; });

    QList<WorkspacePreviews::Listed> list{{QStringLiteral("a"), at(10)},
                                          {QStringLiteral("b"), at(20)},
                                          {QStringLiteral("c"), at(30)},
                                          {QStringLiteral("e"), at(40)}};
    load(list);
    EXPECT_EQ(QSet<QString>(previews.covers().keyBegin(), previews.covers().keyEnd()),
              (QSet<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(previews.versions().value(QStringLiteral("a")), at(10));
    // One signal for each published cover, "a" and "b"; the two failures send none.
    EXPECT_EQ(changes, 2);

    // Unchanged: only the failed fetch and the reply without a table are asked again.
    load(list);
    EXPECT_EQ(
        workspace.fetched,
        (std::map<QString, int>{
            {QStringLiteral("a"), 1}, {QStringLiteral("b"), 1}, {QStringLiteral("c"), 2}, {QStringLiteral("e"), 2}}));
    EXPECT_EQ(changes, 2);

    // A newer "a" that lost its pages loses its cover and is fetched on every load.
    workspace.serve(QStringLiteral("a"), object(R"({"p": {"kind": "page", "width": 100, "deleted": true}})"));
    // Only the later time makes "a" count as changed; the new reply alone would not be noticed.
    list[0].updated = at(11);
    load(list);
    load(list);
    EXPECT_FALSE(previews.covers().contains(QStringLiteral("a")));
    // One fetch from the first load and one from each of the two loads just made, as a document
    // without pages gets no version.
    EXPECT_EQ(workspace.fetched[QStringLiteral("a")], 3);
    EXPECT_EQ(workspace.fetched[QStringLiteral("b")], 1);
    // The signal goes out when the cover is removed; the second load finds nothing left to remove
    // and stays silent.
    EXPECT_EQ(changes, 3);

    // A document that leaves the list loses cover and version; a list that keeps every
    // covered document tells no one.
    load({{QStringLiteral("c"), at(30)}, {QStringLiteral("b"), at(20)}});
    // "a" leaves the list here, but its cover was already gone, and the new order of the others
    // does not matter.
    EXPECT_EQ(changes, 3);
    load({{QStringLiteral("c"), at(30)}});
    EXPECT_TRUE(previews.covers().isEmpty());
    EXPECT_TRUE(previews.versions().isEmpty());
    EXPECT_EQ(changes, 4);
    // The time is the one "b" had before, yet it is fetched again, because its version was dropped
    // when it left the list.
    load({{QStringLiteral("b"), at(20)}});
    EXPECT_EQ(workspace.fetched[QStringLiteral("b")], 2);
}

TEST_F(Previews, CancellationStopsAtEachOfItsPoints)
{
    // One document with one asset passes the five points in this order: before the
    // snapshot, after it, before the asset, after the render, before the final pruning.
    const struct {
        // The number of the check that answers true. With 0 no check matches, so the run goes
        // through all five.
        int cancelAt;
        int fetches;
        int assets;
        bool published;
    } cases[] = {
        {1, 0, 0, false}, {2, 1, 0, false}, {3, 1, 0, false}, {4, 1, 1, false}, {5, 1, 1, true}, {0, 1, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cancelAt);
        FakeWorkspace workspace;
        WorkspacePreviews previews(workspace.snapshot(), workspace.assets());
        workspace.serve(QStringLiteral("d"), object(R"({"p": {"kind": "page", "width": 100, "height": 100},
                                                        "i": {"kind": "image", "page": "p", "src": "brevant-asset:x"}})"));
        int checks = 0;
        QCoro::waitFor(previews.load({{QStringLiteral("d"), at(5)}}, [&] { return ++checks == c.cancelAt; }));
        // The count stops at the cancelling check, which shows that the run asks nothing further
        // once it has been told to stop.
        EXPECT_EQ(checks, c.cancelAt ? c.cancelAt : 5);
        EXPECT_EQ(workspace.total(), c.fetches);
        EXPECT_EQ(workspace.assetsLoaded.size(), c.assets);
        // Cancelling at the fifth check comes too late to hold back the cover: it and its version
        // were stored before the pruning.
        EXPECT_EQ(previews.covers().contains(QStringLiteral("d")), c.published);
        EXPECT_EQ(previews.versions().contains(QStringLiteral("d")), c.published);
    }

    // A run cancelled before its second document keeps the first one's cover.
    workspace.serve(QStringLiteral("a"), object(R"({"p": {"kind": "page", "width": 10, "height": 10}})"));
    workspace.serve(QStringLiteral("b"), object(R"({"p": {"kind": "page", "width": 10, "height": 10}})"));
    bool cancel = false;
    int checks = 0;
    // Without assets a document passes three checks, so the fourth is the one before "b" is
    // fetched. Once true, the answer stays true for any later check.
    load({{QStringLiteral("a"), at(1)}, {QStringLiteral("b"), at(2)}}, [&] {
        cancel = cancel || ++checks == 4;
        return cancel;
    });
    EXPECT_TRUE(previews.covers().contains(QStringLiteral("a")));
    EXPECT_FALSE(previews.covers().contains(QStringLiteral("b")));
    // Uses count because operator[] would add an entry for "b".
    EXPECT_EQ(workspace.fetched.count(QStringLiteral("b")), 0u);
}

TEST_F(Previews, PagesAreDrawnOnTheQueueWithTheRendererServices)
{
    // The cover of a designed page: a filled frame, an ellipse and a line of text drawn by
    // the text engine, which the queue's renderer reaches only through the services.
    const QJsonObject document = object(R"({
      "p": {"kind": "page", "width": 300, "height": 200, "fill": "#F4EFE6"},
      "r": {"kind": "rect", "page": "p", "x": 20, "y": 20, "width": 120, "height": 160, "fill": "#1F6F5C", "order": 1},
      "e": {"kind": "ellipse", "page": "p", "x": 170, "y": 30, "width": 100, "height": 100, "fill": "#E4572E",
            "order": 2},
      "t": {"kind": "text", "page": "p", "x": 160, "y": 145, "width": 130, "height": 40, "text": "Brevant",
            "fontSize": 28, "fill": "#111111", "order": 3}})");
    workspace.serve(QStringLiteral("d"), document);

    const PageRenderer::Services services = rendererServices();
    // Atomic because the drawing callback runs on another thread than the test.
    std::atomic<int> drawnOnMain = 0;
    std::atomic<int> drawn = 0;
    PageRenderer::Services watched = services;
    QThread* main = QThread::currentThread();
    // Counts the call and its thread, then passes it on to the original function, held by value,
    // so the picture comes out as it would without the counting.
    watched.drawArtwork = [&, draw = services.drawArtwork](PageRenderer& renderer, const QJsonObject& node,
                                                           Drawing& drawing) {
        ++drawn;
        if (QThread::currentThread() == main)
            ++drawnOnMain;
        return draw(renderer, node, drawing);
    };
    PageRenderer::setDefaultServices(watched);
    load({{QStringLiteral("d"), at(1)}});
    // Put back before any check can end the test: the watching function refers to local counters,
    // and the default services stay in place for later tests.
    PageRenderer::setDefaultServices(services);

    // Without this the next check would also pass if nothing had been drawn through the services
    // at all.
    EXPECT_GT(drawn.load(), 0);
    EXPECT_EQ(drawnOnMain.load(), 0);
    const WorkspacePreviews::Cover cover = previews.covers().value(QStringLiteral("d"));
    // Stops the test unless there is exactly one sheet, as the next line indexes it.
    ASSERT_EQ(cover.sheets.size(), 1);
    pictures::expectPicture(cover.sheets[0], QStringLiteral("workspace-cover"));
}
