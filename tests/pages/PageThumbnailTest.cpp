/*
 * Tests the store that caches page pictures, the renderer and request that fetch them through a
 * worker thread, and the sheet that fits and paints them. Most store tests hand it a compose
 * function that fills a plain image and logs each call, so a cache hit shows as a log that did not
 * grow. The tests that draw real pages first install the renderer's default services and later put
 * the earlier ones back. The worker test holds compositions at a gate until all its requests are
 * queued, then runs the event loop until the answers have arrived.
 */
#include "pages/PageThumbnail.h"

#include "render/PageRenderer.h"
#include "text/RendererServices.h"
#include "text/TextFlow.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QPainter>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>

using namespace brevant;

namespace {

// Text that does not parse gives an empty object, not a failure, so a typing error in a fixture
// shows only in the checks that follow.
QJsonObject object(const char* json) { return QJsonDocument::fromJson(json).object(); }

// The document is taken by value, so the caller's stays as it was and one fixture can serve many
// cases. Keys named in the values are replaced or added and the node's others stay; an unknown id
// starts from an empty node.
QJsonObject with(QJsonObject document, const QString& id, const char* values)
{
    QJsonObject node = document.value(id).toObject();
    const QJsonObject changes = object(values);
    for (auto it = changes.begin(); it != changes.end(); ++it)
        node.insert(it.key(), it.value());
    // The node taken out above is a copy, so the change counts only once it is put back.
    document.insert(id, node);
    return document;
}

// Runs this thread's event loop until the condition holds, because answers queued from another
// thread arrive only while events are processed. A condition that holds at once returns true
// without processing any event.
bool spinUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // After ten seconds the wait gives up with false, so a lost answer fails the test instead
        // of hanging it.
        if (timer.elapsed() > 10000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Two pages; a story runs from p1 into p2, where a shape that wraps text stands.
const char* const kStory = R"({
  "p1": {"kind": "page", "width": 210, "height": 297, "fill": "#FF0000", "order": 0},
  "p2": {"kind": "page", "width": 300, "height": 150, "fill": "#0000FF", "order": 1},
  "a": {"kind": "rect", "page": "p1", "x": 10, "y": 10, "width": 50, "height": 40, "order": 1},
  "b": {"kind": "rect", "page": "p2", "x": 10, "y": 10, "width": 50, "height": 40, "order": 1},
  "t1": {"kind": "text", "page": "p1", "text": "story", "textNext": "t2", "x": 20, "y": 60,
         "width": 100, "height": 40, "order": 2},
  "t2": {"kind": "text", "page": "p2", "textFlowRoot": "t1", "x": 20, "y": 20, "width": 100,
         "height": 80, "order": 2},
  "w": {"kind": "ellipse", "page": "p2", "textWrap": "bounds", "x": 40, "y": 30, "width": 20,
        "height": 20, "order": 3},
  "s": {"kind": "text", "page": "p2", "text": "alone", "x": 0, "y": 100, "width": 80, "height": 20,
        "order": 4}
})";

// Composes a picture filled with the page's fill, its size the page's at the scale,
// counting the pages it composed.
struct Counting {
    // Shared pointers, because the compose function is copied into the store: its copies and the
    // test must append to and read the same list. No lock guards the lists, so the worker test
    // reads them only when nothing is pending.
    std::shared_ptr<QStringList> composed = std::make_shared<QStringList>();
    std::shared_ptr<std::vector<double>> scales = std::make_shared<std::vector<double>>();
    QSize size; // fixed picture size when not empty

    PageThumbnailStore::Compose compose() const
    {
        // Everything is captured by value, so the function does not depend on this object's
        // lifetime. The size is copied at this moment and has to be set before compose() is
        // called.
        return [composed = composed, scales = scales, size = size](const QJsonObject& document, const QString& page,
                                                                   double scale) {
            composed->append(page);
            scales->push_back(scale);
            const QJsonObject node = document.value(page).toObject();
            const auto side = [&](const char* key) {
                // A side that is missing or below one counts as one, and a fraction of a pixel is
                // rounded up: 210 at 192/297 is 135.76, so 136 pixels.
                return int(std::ceil(std::max(node.value(QLatin1StringView(key)).toDouble(1), 1.0) * scale));
            };
            const QSize pixels = !size.isEmpty() ? size : QSize(side("width"), side("height"));
            QImage image(pixels, QImage::Format_RGBA8888_Premultiplied);
            image.fill(QColor(node.value(u"fill").toString(QStringLiteral("#FFFFFF"))));
            // The true is the flag that lets the store keep the picture; the waiting-image test
            // below turns it off.
            return PageThumbnailStore::Picture{image, true};
        };
    }
};

// A null image gives an invalid colour, which equals no real one, so a missing picture fails a
// colour comparison instead of reading a pixel that is not there.
QColor colourOf(const QImage& image) { return image.isNull() ? QColor() : image.pixelColor(0, 0); }

} // namespace

// One page node and the scale the compose function must be given for it.
struct ScaleCase {
    const char* name;
    QJsonObject page;
    double scale; // 0: no picture
};

// The scale is 192 divided by the longer side, with sides below one raised to one first: 210 × 297
// gives 192/297, and 0.5 × 0.25 gives 192/1. A height of minus infinity is also raised to one,
// which leaves the width of 100 to decide. NaN, positive infinity and a deleted page give no
// picture.
TEST(PageThumbnailStore, DrawsAtTheLongerSideOrNotAtAll)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const QJsonObject page = object(R"({"kind": "page"})");
    // The sizes are inserted as values and not written as JSON text, which has no way to spell NaN
    // or infinity.
    const auto sized = [&](QJsonValue width, QJsonValue height) {
        QJsonObject node = page;
        node.insert(QStringLiteral("width"), width);
        node.insert(QStringLiteral("height"), height);
        return node;
    };
    const std::vector<ScaleCase> cases = {
        {"portrait A4", sized(210, 297), 192.0 / 297},
        {"landscape", sized(500, 100), 192.0 / 500},
        {"no size: one unit a side", page, 192},
        {"below one unit: raised to one", sized(0.5, 0.25), 192},
        {"NaN width", sized(nan, 100), 0},
        {"NaN height", sized(100, nan), 0},
        {"infinite width", sized(infinity, 100), 0},
        {"infinite height", sized(100, -infinity), 192.0 / 100},
        {"deleted",
         with(QJsonObject{{QStringLiteral("p"), sized(10, 10)}}, QStringLiteral("p"), R"({"deleted": true})")
             .value(u"p")
             .toObject(),
         0},
    };
    for (const ScaleCase& c : cases) {
        Counting counting;
        // Each case gets its own store, since all of them use the page id "p" and must start
        // without a cached picture.
        PageThumbnailStore store(counting.compose());
        const QImage image = store.image(QJsonObject{{QStringLiteral("p"), c.page}}, QStringLiteral("p"));
        if (c.scale == 0) {
            EXPECT_TRUE(image.isNull()) << c.name;
            // An empty log shows that the page was turned down before composing, not that
            // composing failed.
            EXPECT_TRUE(counting.composed->isEmpty()) << c.name;
        } else {
            ASSERT_EQ(counting.scales->size(), 1u) << c.name;
            EXPECT_DOUBLE_EQ(counting.scales->front(), c.scale) << c.name;
            EXPECT_FALSE(image.isNull()) << c.name;
        }
    }
    // A missing page, and a request cancelled before it starts (even for a cached page).
    Counting counting;
    PageThumbnailStore store(counting.compose());
    const QJsonObject document{{QStringLiteral("p"), sized(10, 10)}};
    EXPECT_TRUE(store.image(document, QStringLiteral("q")).isNull());
    ASSERT_FALSE(store.image(document, QStringLiteral("p")).isNull());
    // The flag is already set when the call is made, and the page is in the cache from the line
    // before, so a null answer shows that cancelling wins over a hit.
    const std::atomic<bool> cancelled = true;
    EXPECT_TRUE(store.image(document, QStringLiteral("p"), &cancelled).isNull());
    // Only the one successful request reached the compose function; the missing page and the
    // cancelled request added nothing.
    EXPECT_EQ(*counting.composed, QStringList{QStringLiteral("p")});
}

// The scale 192/297 makes the width 135.76, which becomes 136 pixels. This store is built without
// a compose function, so the real page renderer draws.
TEST(PageThumbnailStore, ThePageRendererDrawsA4At136By192)
{
    // The default services are shared by all tests in the process, so the earlier ones are kept
    // here and put back below. That happens before the first ASSERT, which would leave the
    // function early and skip it.
    const PageRenderer::Services before = PageRenderer::defaultServices();
    PageRenderer::setDefaultServices(rendererServices());
    PageThumbnailStore store;
    const QJsonObject document = object(R"({
      "p": {"kind": "page", "width": 210, "height": 297, "fill": "#FFFFFF", "order": 0},
      "r": {"kind": "rect", "page": "p", "x": 0, "y": 0, "width": 105, "height": 148.5, "fill": "#FF0000", "order": 1}
    })");
    const QImage image = store.image(document, QStringLiteral("p"));
    PageRenderer::setDefaultServices(before);
    ASSERT_EQ(image.size(), QSize(136, 192));
    EXPECT_EQ(image.format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(image.colorSpace(), QColorSpace(QColorSpace::SRgb));
    // With a ratio of 2 the 136 × 192 pixels stand for 68 × 96 logical units.
    EXPECT_EQ(image.devicePixelRatio(), 2);
    // The red rectangle covers half of each side, about 68 × 96 pixels, so (30, 40) lies well
    // inside it and (100, 150) well outside.
    EXPECT_EQ(image.pixelColor(30, 40), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(100, 150), QColor(255, 255, 255));
    // The cost is the memory of the pixel rows, row length in bytes times 192 rows, and this is
    // the only picture in the store.
    EXPECT_EQ(store.cost(), qint64(image.bytesPerLine()) * 192);
}

// Kept, the picture would stay without the image once its bytes arrive.
TEST(PageThumbnailStore, APictureWhoseImageWaitsForItsBytesIsNotKept)
{
    // The image names an asset whose bytes nobody supplies in this test, so it stays waiting
    // throughout.
    const QJsonObject waiting = object(R"({
      "p": {"kind": "page", "width": 100, "height": 100, "fill": "#FFFFFF"},
      "i": {"kind": "image", "page": "p", "x": 0, "y": 0, "width": 50, "height": 50, "src": "asset:abc", "order": 1}
    })");
    Counting counting;
    const PageThumbnailStore::Compose counted = counting.compose();
    // Wraps the counting function and clears the keep flag. The lambda refers to it by reference,
    // so it is declared before the store and outlives it.
    PageThumbnailStore unkept([&](const QJsonObject& document, const QString& page, double scale) {
        PageThumbnailStore::Picture picture = counted(document, page, scale);
        picture.keep = false;
        return picture;
    });
    EXPECT_FALSE(unkept.image(waiting, QStringLiteral("p")).isNull()) << "shown meanwhile";
    EXPECT_FALSE(unkept.image(waiting, QStringLiteral("p")).isNull());
    // The same document was asked for twice and composed twice, because the first picture was
    // handed out without being stored.
    EXPECT_EQ(counting.composed->size(), 2);
    EXPECT_EQ(unkept.count(), 0);

    // The page renderer tells which pictures wait.
    const PageRenderer::Services before = PageRenderer::defaultServices();
    PageRenderer::setDefaultServices(rendererServices());
    PageThumbnailStore store;
    EXPECT_FALSE(store.image(waiting, QStringLiteral("p")).isNull());
    EXPECT_EQ(store.count(), 0);
    // With the image turned into a rectangle nothing on the page waits any more, so the same store
    // now keeps the picture.
    EXPECT_FALSE(store.image(with(waiting, QStringLiteral("i"), R"({"kind": "rect"})"), QStringLiteral("p")).isNull());
    EXPECT_EQ(store.count(), 1);
    // Only EXPECT checks stand between the swap and this line, so a failed check does not skip the
    // restoring.
    PageRenderer::setDefaultServices(before);
}

// The part of the document a page's picture depends on, as the whole prepared table has it;
// frames after a story's first leave its text to the story's frame list, which holds it.
TEST(PageThumbnailStore, APagesSliceIsItsPartOfTheWholePreparedDocument)
{
    // The expected slice is filtered out of the fully prepared table and compared with the slice
    // computed from the raw document. A dependency missing from a slice would let the store return
    // a stale picture.
    const QJsonObject document = object(kStory);
    const QJsonObject prepared = TextFlow::prepared(document);
    for (const QString& page : {QStringLiteral("p1"), QStringLiteral("p2")}) {
        // The page's own node comes first and its layers follow in the key order of the JSON
        // object; the comparison is sensitive to that order.
        PageThumbnailStore::Slice expected{{page, prepared.value(page).toObject()}};
        for (auto it = prepared.begin(); it != prepared.end(); ++it) {
            QJsonObject node = it.value().toObject();
            if (node.value(u"page").toString() != page)
                continue;
            // A node without an index reads as 0, so plain layers and a story's first frame keep
            // their text, and only later frames lose it.
            if (node.value(u"_textFrameIndex").toDouble() > 0) {
                node.remove(QStringLiteral("text"));
                node.remove(QStringLiteral("textRuns"));
            }
            expected.emplace_back(it.key(), node);
        }
        const PageThumbnailStore::Slice slice = PageThumbnailStore::slice(document, page);
        EXPECT_EQ(slice, expected) << page.toStdString();
        // The story's frames are decorated, so a change of the decoration shows here.
        const auto t = std::find_if(slice.begin(), slice.end(),
                                    [](const auto& entry) { return entry.first == u"t1" || entry.first == u"t2"; });
        ASSERT_NE(t, slice.end());
        EXPECT_TRUE(t->second.contains(u"_textFrames"));
    }
}

// One change to the story document: the node id, the values merged into it, and whether the
// picture of p1 must be composed anew.
struct ChangeCase {
    const char* name;
    const char* id;
    const char* values;
    bool renders; // p1 is drawn again
};

// Each case draws p1 twice from the same document and once from a changed copy. Nodes t2 and w
// stand on p2 and still redraw p1, because the story that begins on p1 runs through that frame and
// around that shape.
TEST(PageThumbnailStore, RendersAgainOnlyWhenThePageOrItsDecorationChanged)
{
    const std::vector<ChangeCase> cases = {
        {"a layer on the other page", "b", R"({"x": 99})", false},
        {"the other page", "p2", R"({"fill": "#00FF00"})", false},
        {"a lone text on the other page", "s", R"({"text": "changed"})", false},
        {"a layer on the page", "a", R"({"x": 11})", true},
        {"the page itself", "p1", R"({"fill": "#00FF00"})", true},
        {"the story's text", "t1", R"({"text": "longer story"})", true},
        {"the story's frame on the other page", "t2", R"({"height": 90})", true},
        {"a wrapping shape on the story's other page", "w", R"({"x": 50})", true},
    };
    const QJsonObject document = object(kStory);
    for (const ChangeCase& c : cases) {
        Counting counting;
        PageThumbnailStore store(counting.compose());
        ASSERT_FALSE(store.image(document, QStringLiteral("p1")).isNull());
        // The second request must be answered from the cache, which gives the count of 1 that the
        // changed request is measured against.
        const QImage again = store.image(document, QStringLiteral("p1"));
        ASSERT_EQ(counting.composed->size(), 1) << "the same document is a cache hit";
        const QImage changed = store.image(with(document, QString::fromLatin1(c.id), c.values), QStringLiteral("p1"));
        EXPECT_EQ(counting.composed->size(), c.renders ? 2 : 1) << c.name;
        EXPECT_FALSE(changed.isNull()) << c.name;
        if (!c.renders) {
            // Equal cache keys mean the very same image data was handed out, not a fresh picture
            // that happens to look alike.
            EXPECT_EQ(changed.cacheKey(), again.cacheKey()) << c.name;
        }
    }
}

// The page id alone must not decide a hit, since two open documents can both have a page "p".
TEST(PageThumbnailStore, TwoDocumentsWithTheSamePageIDNeverGetEachOthersPicture)
{
    Counting counting;
    PageThumbnailStore store(counting.compose());
    const QJsonObject red = object(R"({"p": {"kind": "page", "width": 10, "height": 10, "fill": "#FF0000"}})");
    const QJsonObject blue = object(R"({"p": {"kind": "page", "width": 10, "height": 10, "fill": "#0000FF"}})");
    EXPECT_EQ(colourOf(store.image(red, QStringLiteral("p"))), QColor(Qt::red));
    EXPECT_EQ(colourOf(store.image(blue, QStringLiteral("p"))), QColor(Qt::blue));
    EXPECT_EQ(colourOf(store.image(red, QStringLiteral("p"))), QColor(Qt::red));
    // Red is composed again on its return because blue took the place of the first picture: the
    // store holds one entry for a page id, which is why the count below is 1.
    EXPECT_EQ(counting.composed->size(), 3);
    EXPECT_EQ(store.count(), 1);
}

// The number of pages drawn, the fixed size of each picture, and how many entries must remain at
// the end.
struct EvictionCase {
    const char* name;
    int pages;
    QSize picture;
    qsizetype kept;
};

// In the cost case p0, p1, p2, p0 and p3 are drawn in turn. The fourth picture would raise 12 MiB
// to 16, so p1, the one unused for longest, goes and three stay. The count case does the same with
// 129 pages and a limit of 128.
TEST(PageThumbnailStore, EvictsTheLeastRecentlyUsedByCountAndByCost)
{
    // 1024 × 1024 RGBA is 4 MiB: three fill the 12 MiB exactly.
    const std::vector<EvictionCase> cases = {
        {"by count", 129, QSize(2, 2), 128},
        {"by cost", 4, QSize(1024, 1024), 3},
    };
    for (const EvictionCase& c : cases) {
        Counting counting;
        // Set before compose() is called on the next line, which copies the size.
        counting.size = c.picture;
        PageThumbnailStore store(counting.compose());
        QJsonObject document;
        for (int i = 0; i < c.pages; ++i)
            document.insert(QStringLiteral("p%1").arg(i), object(R"({"kind": "page", "width": 10, "height": 10})"));
        const auto draw = [&](int i) { return !store.image(document, QStringLiteral("p%1").arg(i)).isNull(); };
        // All pages but the last fill the store exactly to its limit, so nothing has been evicted
        // yet.
        for (int i = 0; i < c.pages - 1; ++i)
            ASSERT_TRUE(draw(i)) << c.name;
        ASSERT_TRUE(draw(0)) << c.name; // p0 is the most recent now, p1 the least
        ASSERT_TRUE(draw(c.pages - 1)) << c.name;
        EXPECT_EQ(store.count(), c.kept) << c.name;
        EXPECT_LE(store.cost(), PageThumbnailStore::kCostLimit) << c.name;
        // The count is taken after the eviction; the next two draws must leave it unchanged.
        const qsizetype composed = counting.composed->size();
        ASSERT_TRUE(draw(0));
        ASSERT_TRUE(draw(c.pages - 1));
        EXPECT_EQ(counting.composed->size(), composed) << c.name << ": the recent ones are kept";
        // Drawn last on purpose: bringing p1 back pushes out another page and would spoil the
        // checks above.
        ASSERT_TRUE(draw(1));
        EXPECT_EQ(counting.composed->size(), composed + 1) << c.name << ": the least recent went";
    }
}

namespace {

// Holds every composition until it is let go.
struct Gate {
    // The mutex guards both fields below. One condition variable serves the worker waiting for the
    // opening and the test waiting for an entry.
    std::mutex mutex;
    std::condition_variable changed;
    // Counts arrivals and is never lowered, so a wait that starts after the arrival still
    // succeeds.
    int entered = 0;
    bool open = false;

    // Called on the composing thread. The entry is announced before the wait, otherwise the test
    // and the worker would wait for each other.
    void pass()
    {
        std::unique_lock lock(mutex);
        ++entered;
        changed.notify_all();
        // The gate stays open once released, so later compositions pass straight through.
        changed.wait(lock, [this] { return open; });
    }
    // Called by the test to be sure that a composition is under way. The predicate is also checked
    // before sleeping, so an earlier notification is not lost.
    void waitForEntry(int count)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered >= count; });
    }
    // Lets go of the waiting compositions and of those still to come.
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

} // namespace

// Revision 1 is held while drawing, 2 is replaced before it starts and 3 is the one wanted. Only
// the blue of revision 3 may be shown, although revision 1 is composed to the end.
TEST(PageThumbnailRequest, AnswersFromTheWorkerAndNeverShowsAnOlderPictureAfterANewerOne)
{
    Gate gate;
    Counting counting;
    QThread* main = QThread::currentThread();
    std::atomic<bool> composedOnMain = false;
    // The compose function refers to the gate and the flag by reference. Both are declared before
    // the renderer and so are destroyed after it.
    PageThumbnailRenderer renderer(
        [&, compose = counting.compose()](const QJsonObject& document, const QString& page, double scale) {
            // Sticks at true after a single composition on the test's thread, whatever the later
            // ones do.
            composedOnMain = composedOnMain || QThread::currentThread() == main;
            gate.pass();
            return compose(document, page, scale);
        });
    // Builds the one-page document with the given fill. The JSON text is pieced together around
    // the colour, giving {"fill": "#FF0000"} for red.
    const auto revision = [](const char* fill) {
        return with(object(R"({"p": {"kind": "page", "width": 10, "height": 10}})"), QStringLiteral("p"),
                    QByteArray(R"({"fill": ")").append(fill).append(R"("})").constData());
    };
    PageThumbnailRequest request(renderer);
    QList<QColor> shown;
    // Records the colour at each change signal, so a wrong picture shown for a moment would still
    // leave a trace in the list.
    QObject::connect(&request, &PageThumbnailRequest::imageChanged, [&] { shown.append(colourOf(request.image())); });

    request.refresh(revision("#FF0000"), QStringLiteral("p"), 1);
    // Without this wait revision 1 could be cancelled before it began, and the count of two
    // compositions below would not hold.
    gate.waitForEntry(1); // revision 1 is being drawn
    request.refresh(revision("#00FF00"), QStringLiteral("p"), 2);
    request.refresh(revision("#00FF00"), QStringLiteral("p"), 2); // asked already: nothing new
    request.refresh(revision("#0000FF"), QStringLiteral("p"), 3);
    // Revisions 1, 2 and 3 count, the cancelled one included; the repeated request for 2 added no
    // job.
    EXPECT_EQ(renderer.pending(), 3);
    gate.release();
    // Waits for the renderer as well as the request, since the request may have its answer while
    // other jobs are still being cleared.
    ASSERT_TRUE(spinUntil([&] { return !request.busy() && renderer.pending() == 0; }));
    // One more round of events delivers anything still queued, so a late older answer would reach
    // the list before it is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, QList<QColor>{QColor(Qt::blue)}) << "revision 1's answer was dropped";
    EXPECT_EQ(counting.composed->size(), 2) << "revision 2 was cancelled before it started";
    EXPECT_FALSE(composedOnMain);

    // A deleted page answers with no picture, which replaces the one shown.
    request.refresh(with(revision("#0000FF"), QStringLiteral("p"), R"({"deleted": true})"), QStringLiteral("p"), 4);
    // The gate is already open, so this request runs through without another release.
    ASSERT_TRUE(spinUntil([&] { return !request.busy(); }));
    EXPECT_TRUE(request.image().isNull());
    // The change to no picture is signalled too, which adds a second, invalid colour to the list.
    EXPECT_EQ(shown.size(), 2);

    // A request that goes away while its page is drawn receives nothing.
    {
        auto gone = std::make_unique<PageThumbnailRequest>(renderer);
        gone->refresh(revision("#FFFFFF"), QStringLiteral("p"), 5);
        // Destroyed straight after asking, so the job may not have started, may be running or may
        // be done; each must be harmless to the answer's delivery.
        gone.reset();
    }
    // The request is gone and cannot be asked whether it is busy, so the renderer's pending count
    // is watched instead.
    ASSERT_TRUE(spinUntil([&] { return renderer.pending() == 0; }));
    QCoreApplication::processEvents();
    // Every request used the page id "p", so the store still has a single entry.
    EXPECT_EQ(renderer.withStore([](PageThumbnailStore& store) { return store.count(); }), 1);
}

// A page, the box it has to fit into, and the rectangle its sheet must take there.
struct SheetCase {
    const char* name;
    const char* page;
    QRectF box;
    QRectF frame;
};

// The smaller of the two side ratios scales the page and the spare room is halved. For 300 × 150
// in 56 × 64 the width decides: the sheet is 56 × 28 and starts 18 below the top of the box. A
// size that is missing or no number counts as one, so "wide" × 2 becomes 32 × 64.
TEST(PageThumbnailSheet, FitsThePageIntoItsBoxCentred)
{
    const QRectF box(10, 20, 56, 64);
    const QRectF browser(0, 0, 110, 88);
    const std::vector<SheetCase> cases = {
        {"A4 in the page list's box", R"({"width": 210, "height": 297})", box,
         QRectF(10 + (56 - 210 * 64.0 / 297) / 2, 20, 210 * 64.0 / 297, 64)},
        {"landscape", R"({"width": 300, "height": 150})", box, QRectF(10, 20 + (64 - 28) / 2.0, 56, 28)},
        {"missing: one by one", "{}", box, QRectF(10, 20 + 4, 56, 56)},
        {"no number", R"({"width": "wide", "height": 2})", box, QRectF(10 + 12, 20, 32, 64)},
        {"A4 in the component browser's box", R"({"width": 210, "height": 297})", browser,
         QRectF((110 - 210 * 88.0 / 297) / 2, 0, 210 * 88.0 / 297, 88)},
        {"a wide component", R"({"width": 400, "height": 100})", browser, QRectF(0, (88 - 27.5) / 2, 110, 27.5)},
    };
    for (const SheetCase& c : cases) {
        const QRectF frame = PageThumbnailSheet::frame(PageThumbnailSheet::pageSize(object(c.page)), c.box);
        // The expected values are computed along another path than the code's, so a tiny tolerance
        // absorbs floating-point rounding.
        EXPECT_NEAR(frame.x(), c.frame.x(), 1e-9) << c.name;
        EXPECT_NEAR(frame.y(), c.frame.y(), 1e-9) << c.name;
        EXPECT_NEAR(frame.width(), c.frame.width(), 1e-9) << c.name;
        EXPECT_NEAR(frame.height(), c.frame.height(), 1e-9) << c.name;
    }
    const QRectF a4 = PageThumbnailSheet::frame(QSizeF(210, 297), QRectF(0, 0, 56, 64));
    EXPECT_NEAR(a4.width(), 45.3, 0.05);
    EXPECT_NEAR(a4.center().x(), 28, 1e-9);
    // Not a finite number: an empty sheet of one unit, never a NaN frame.
    QJsonObject page;
    page.insert(QStringLiteral("width"), std::numeric_limits<double>::quiet_NaN());
    page.insert(QStringLiteral("height"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(PageThumbnailSheet::pageSize(page), QSizeF(1, 1));
}

// Single pixels are probed on the centre line of the sheet, on its top edge, just below it and
// farther away, so each painted part is checked on its own.
TEST(PageThumbnailSheet, PaintsTheSheetWithItsPictureBorderAndShadow)
{
    // The canvas starts transparent, so the alpha of a pixel tells whether anything was painted
    // there.
    QImage canvas(80, 90, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QImage picture(2, 2, QImage::Format_RGBA8888_Premultiplied);
    picture.fill(Qt::red);
    const QJsonObject page = object(R"({"width": 100, "height": 50})");
    {
        // The painter lives only in this block, so it has finished with the canvas before the
        // pixels are read.
        QPainter painter(&canvas);
        // A 56 × 28 sheet at (12, 31) in the box (12, 13, 56, 64).
        PageThumbnailSheet::paint(painter, QRectF(12, 13, 56, 64), page, picture, Qt::black);
    }
    EXPECT_EQ(canvas.pixelColor(40, 45), QColor(Qt::red)) << "the picture stretched over the sheet";
    // Row 31 is the sheet's first row. Black at 12 % over a red of 255 leaves about 224, which
    // lies between the two bounds below.
    const QColor edge = canvas.pixelColor(40, 31);
    EXPECT_EQ(edge.alpha(), 255);
    EXPECT_LT(edge.red(), 255) << "the border darkens the edge";
    EXPECT_GT(edge.red(), 200) << "at 12 %";
    // The sheet covers rows 31 to 58, so row 59 is the first beneath it and shows the shadow
    // alone.
    const QColor below = canvas.pixelColor(40, 59);
    EXPECT_NEAR(below.alphaF(), 0.15, 0.03) << "the shadow, 1 down";
    EXPECT_EQ(below.red(), 0);
    EXPECT_EQ(canvas.pixelColor(40, 62).alpha(), 0) << "no further than its radius";
    EXPECT_EQ(canvas.pixelColor(40, 20).alpha(), 0) << "the rest of the box stays clear";

    // Without a picture: an empty white sheet.
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        PageThumbnailSheet::paint(painter, QRectF(12, 13, 56, 64), page, QImage(), Qt::black);
    }
    EXPECT_EQ(canvas.pixelColor(40, 45), QColor(Qt::white));
}
