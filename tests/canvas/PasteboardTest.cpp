// The pages around the current one: tile scale and eviction, which tiles draw again,
// artboard handles and resizing, page moves, copies and resizes as single undo steps,
// and the prompt halo's outlines.
#include "canvas/CanvasView.h"

#include "CanvasTestSupport.h"
#include "core/Settings.h"
#include "model/CanvasPromptTarget.h"
#include "model/ModelFixtures.h"
#include "render/ImageSources.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <QBuffer>

#include <QJsonArray>
#include <QPainter>
#include <QTransform>
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

using namespace brevant;
using namespace brevant::test;

namespace {

// Plain pictures, counting the frames of each page.
struct Counter {
    // Guards frames, which the composer writes and take() empties, so the two may run on different
    // threads.
    std::mutex mutex;
    QHash<QString, int> frames;

    // The returned function keeps a pointer to this counter, so the counter has to outlive every
    // renderer that holds it.
    InteractionRenderer::Composer composer()
    {
        return [this](const InteractionFrame& frame) -> std::optional<QImage> {
            {
                // The lock covers the count alone; the picture is made outside it.
                std::lock_guard lock(mutex);
                ++frames[frame.pageID];
            }
            // The size and content of the picture do not matter here, since the tests look only at
            // which pages were asked for.
            QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            return image;
        };
    }
    // Hands out the counts and starts again from nothing, so each call reports the frames since
    // the call before it.
    QHash<QString, int> take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(frames, {});
    }
};

// A row of pages "p0" … of 100 × 100 units, 120 apart (the engine's row), with one
// rectangle on each.
QJsonObject pagesTable(int count)
{
    QJsonObject table;
    // Pages are 100 wide with 120 between them, so page i starts at x = 220 × i: p1 at 220, p10 at
    // 2200. No position is stored in the nodes; it follows from their order.
    for (int i = 0; i < count; ++i) {
        const QString page = QStringLiteral("p%1").arg(i);
        QJsonObject node = json(R"({"kind": "page", "width": 100, "height": 100})");
        node.insert(QStringLiteral("order"), i);
        node.insert(QStringLiteral("name"), QStringLiteral("Page %1").arg(i));
        table.insert(page, node);
        QJsonObject layer = json(R"({"kind": "rect", "x": 10, "y": 10, "width": 20, "height": 20, "order": 1})");
        layer.insert(QStringLiteral("page"), page);
        table.insert(QStringLiteral("r%1").arg(i), layer);
    }
    return table;
}

// A model and a view wired together, with helpers that bring the view to rest before a test looks
// at it. Members are destroyed in reverse order, so the view goes first, while the model it points
// to and the counter its composer uses still exist.
struct Board {
    Counter counter;
    EditorModel model;
    CanvasView view{whitePictures(), counter.composer()};

    explicit Board(const QJsonObject& table, QSize size = QSize(900, 400)) : model(documentFile(table))
    {
        view.resize(size);
        // With snapping off, a drag moves a page by exactly the pointer's distance.
        model.setSnapToObjects(false);
        model.choosePage(QStringLiteral("p0"), false);
        view.setModel(&model);
        view.synchronise();
        // The rectangle is as large as the view, which is what gives zoom 1.
        show(QRectF(0, 0, size.width(), size.height()));
    }
    // Zoom 1 with the canvas rectangle in view (the current page "p0" lies at 0, 0).
    void show(const QRectF& canvas)
    {
        // Settles whatever was under way before the fit; the frame after it settles the fit itself
        // and draws the tiles at the new scale.
        frame();
        view.fitCanvasRect(canvas, 0);
        frame();
    }
    // One presented frame, with navigation settled, and the tiles' pictures back.
    void frame()
    {
        // Tiles do not draw again while the view navigates, so presenting earlier would leave them
        // at their old scale.
        spinUntil([&] { return !view.navigating(); });
        QCoreApplication::processEvents();
        // Requests and presents the frame directly instead of waiting for the display's next turn.
        view.scheduleFrame();
        view.presentViewport();
        tilesSettled();
    }
    void tilesSettled()
    {
        // Waits for the tiles and for the current page's renderer. A renderer can be idle with a
        // frame still queued, or busy with an empty queue, so both are asked. A tile may also have
        // no renderer at all, hence the test for null.
        spinUntil([&] {
            for (const QString& key : view.pasteboard().keys()) {
                const PasteboardLayers::Tile* tile = view.pasteboard().find(key);
                if (tile->gpu && (tile->gpu->busy() || tile->gpu->hasPending()))
                    return false;
            }
            return !view.interaction().busy() && !view.interaction().hasPending();
        });
    }
    // Turns a point in a page's own units into view points. The view's origin belongs to the
    // current page, so the other page's distance from it is added before scaling: at zoom 1 the
    // point (20, -10) on p1 lies at origin + (240, -10). An unknown page counts as lying at (0,
    // 0).
    QPointF pageView(const QString& page, QPointF point = {})
    {
        const QHash<QString, QRectF> pages = model.canvasPages();
        return view.origin()
               + (pages.value(page).topLeft() - pages.value(model.pageID()).topLeft() + point) * view.zoom();
    }
};

} // namespace

// Tiles ----------------------------------------------------------------------------------

TEST(PageTiles, ScaleKeepsToTheZoomAndThePixelBudgets)
{
    struct Case {
        const char* name;
        QRectF region;
        double zoom;
        int pages;
        double scale;
    };
    // A tile is limited by its area, by its share of the common budget and by its sides. 2000 ×
    // 2000 units under 1,000,000 pixels give √(1/4) = 0.5. Sixteen pages get 8,000,000 / 16 =
    // 500,000 pixels each, which for 1,000,000 square units is about 0.707. A side of 40000 under
    // 8000 pixels gives 0.2.
    const Case cases[] = {
        {"zoom rounded up to a half step", QRectF(0, 0, 100, 100), 0.3, 1, 0.5},
        {"never above 2", QRectF(0, 0, 100, 100), 5, 1, 2},
        {"the smallest zoom still takes half a pixel", QRectF(0, 0, 100, 100), 0.001, 1, 0.5},
        {"1,000,000 pixels a tile", QRectF(0, 0, 2000, 2000), 2, 1, 0.5},
        {"16 pages share 8,000,000 pixels", QRectF(0, 0, 1000, 1000), 2, 16, std::sqrt(500000.0 / 1e6)},
        {"8000 pixels a side", QRectF(0, 0, 40000, 10), 2, 1, 0.2},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(PasteboardLayers::tileScale(c.region, c.zoom, c.pages), c.scale, 1e-9) << c.name;
}

TEST(PageTiles, OffScreenPagesGetNoTileAndTheLeastRecentAreReleasedAboveTheMinimum)
{
    // Twelve pages in a row, 220 units apart; 400 points with the margin of 300 show
    // the first four. The fit of all pages before showed all twelve: the four shown
    // now stay, and of the others the least recently shown go down to eight tiles.
    Board board(pagesTable(12), QSize(400, 400));
    EXPECT_EQ(board.view.zoom(), 1);
    // Lists the tiles as one text. Sorting makes it independent of the order of keys(), and it
    // sorts as text, so p10 comes before p2.
    const auto keys = [&](bool shownOnly) {
        QStringList out;
        for (const QString& key : board.view.pasteboard().keys())
            if (!shownOnly || board.view.pasteboard().find(key)->shown)
                out.append(key);
        out.sort();
        return out.join(u',');
    };
    // With the margin the visible range runs from -300 to 700. p3 starts at 660 and is just
    // inside; p4 starts at 880.
    EXPECT_EQ(keys(true), QStringLiteral("p0,p1,p2,p3"));
    EXPECT_EQ(board.view.pasteboard().keys().size(), PasteboardLayers::kMinimumTiles);

    // At the far end four others show, and the current page's tile, wherever it lies;
    // the two tiles shown longest ago go.
    board.show(QRectF(2000, 0, 400, 400));
    // The range is now 1700 to 2700: p8 ends at 1860 and counts, while p7 ends at 1640 and does
    // not. p0 is there as the current page only.
    EXPECT_EQ(keys(true), QStringLiteral("p0,p10,p11,p8,p9"));
    EXPECT_EQ(keys(false), QStringLiteral("p0,p1,p10,p11,p2,p3,p8,p9"));

    // A deleted page loses its tile at the next frame, below the minimum too.
    Board few(pagesTable(3));
    ASSERT_TRUE(few.view.pasteboard().find(QStringLiteral("p2")));
    // Deleting sets a flag on the node, and the node itself stays in the document, so the tile has
    // to go because of the flag.
    few.model.patch(json(R"({"deleted": true})"), QStringLiteral("p2"), QStringLiteral("Delete page"));
    few.frame();
    EXPECT_FALSE(few.view.pasteboard().find(QStringLiteral("p2")));
    EXPECT_EQ(few.view.pasteboard().keys().size(), 2);
}

TEST(PageTiles, AnEditRedrawsOnlyTheTileOfItsPage)
{
    Board board(pagesTable(5));
    // Covers everything drawn since the board was built. One frame for each page shows that the
    // repeated frames during set-up did not draw the tiles again.
    const QHash<QString, int> first = board.counter.take();
    for (const char* page : {"p1", "p2", "p3", "p4"})
        EXPECT_EQ(first.value(QLatin1StringView(page)), 1) << page;
    EXPECT_EQ(first.value(QStringLiteral("p0")), 0) << "the current page is the render pump's";

    // The current page is drawn by the view's own renderer, which the counter of tiles would not
    // separate out, so its still frames are compared with this starting value.
    const int stills = board.view.stillFramesSubmitted();
    board.model.patch(json(R"({"x": 40})"), QStringLiteral("r3"), QStringLiteral("Move"));
    board.view.synchronise();
    board.frame();
    EXPECT_EQ(board.counter.take(), (QHash<QString, int>{{QStringLiteral("p3"), 1}}));
    EXPECT_EQ(board.view.stillFramesSubmitted(), stills) << "the current page did not change";

    // Two edits between frames, one moving a layer to another page.
    board.model.patch(json(R"({"fill": "#FF0000"})"), QStringLiteral("r1"), QStringLiteral("Fill"));
    board.model.patch(json(R"({"page": "p4"})"), QStringLiteral("r2"), QStringLiteral("Move to page"));
    // The moved layer touches two pages, p2 which loses it and p4 which gains it. With the fill on
    // p1 that makes three tiles, each drawn once.
    board.frame();
    EXPECT_EQ(board.counter.take(),
              (QHash<QString, int>{{QStringLiteral("p1"), 1}, {QStringLiteral("p2"), 1}, {QStringLiteral("p4"), 1}}));

    // An edit on the current page redraws no tile; zooming while navigating neither.
    board.model.patch(json(R"({"x": 50})"), QStringLiteral("r0"), QStringLiteral("Move"));
    board.view.synchronise();
    board.frame();
    EXPECT_TRUE(board.counter.take().isEmpty());
    EXPECT_EQ(board.view.stillFramesSubmitted(), stills + 1) << "the current page draws again";
    board.view.setZoom(0.4, QPointF(0, 0));
    ASSERT_TRUE(board.view.navigating());
    // Presented by hand, because frame() would first wait for the navigation to end and so miss
    // the state under test.
    board.view.scheduleFrame();
    board.view.presentViewport();
    board.tilesSettled();
    EXPECT_TRUE(board.counter.take().isEmpty()) << "tiles move but do not draw while navigating";
    board.frame();
    // One less than the number of tiles, since the current page has a tile that does not draw
    // through this path.
    EXPECT_EQ(board.counter.take().size(), board.view.pasteboard().keys().size() - 1)
        << "settled at a scale more than 0.01 off: every other tile draws again";
}

TEST(PageTiles, ALinkedStoryRedrawsEveryPage)
{
    // The two texts are linked from both ends, t1 by textNext and t2 by textFlowRoot, so that
    // either link can be tested alone. The rectangle r belongs to no story.
    const QJsonObject before = json(R"({
      "p1": {"kind": "page"}, "p2": {"kind": "page"},
      "t1": {"kind": "text", "page": "p1", "textNext": "t2"}, "t2": {"kind": "text", "page": "p2", "textFlowRoot": "t1"},
      "r": {"kind": "rect", "page": "p1"}})");
    QJsonObject after = before;
    after.insert(QStringLiteral("r"), json(R"({"kind": "rect", "page": "p2"})"));
    const auto pages = [&](std::initializer_list<const char*> ids) {
        NodeChanges changes = NodeChanges::none();
        for (const char* id : ids)
            changes.ids.insert(QString::fromLatin1(id));
        // The answer is a set of pages to draw again, or nothing at all when every page has to be
        // drawn.
        return WorkspaceProjection::picturePages(changes, before, after);
    };
    // A layer that changed pages counts for the page it left and the page it reached, which is why
    // both documents are passed in.
    EXPECT_EQ(pages({"r"}), (QSet<QString>{QStringLiteral("p1"), QStringLiteral("p2")}));
    EXPECT_EQ(pages({}), QSet<QString>());
    EXPECT_EQ(pages({"t1"}), std::nullopt);
    EXPECT_EQ(pages({"t2"}), std::nullopt);
    // A default NodeChanges differs from none(): it does not say which nodes changed, so every
    // page is drawn, whereas none() with no ids gives an empty set.
    EXPECT_EQ(WorkspaceProjection::picturePages(NodeChanges{}, before, after), std::nullopt);
}

TEST(PageTiles, AnArrivedAssetRedrawsTheTilesOfThePagesShowingIt)
{
    FakeAssets assets;
    EditorServices::setAssetStore(&assets);
    // The services keep a plain pointer to a local object. This guard clears it on every way out,
    // including an ASSERT that leaves early, and it runs before assets is destroyed because it is
    // declared later.
    AtExit unregister{[] { EditorServices::setAssetStore(nullptr); }};
    const QString reference = QStringLiteral("brevant-asset:0f8e1c2a-1b2c-4d5e-8f90-123456789abc:") + QString(64, u'a');
    QJsonObject table = pagesTable(4);
    QJsonObject photo =
        json(R"({"kind": "image", "page": "p2", "x": 0, "y": 0, "width": 50, "height": 50, "order": 2})");
    photo.insert(QStringLiteral("src"), reference);
    table.insert(QStringLiteral("photo"), photo);
    Board board(table);
    // Throws away the first drawing of the tiles, so the later count holds only what the asset
    // causes.
    board.counter.take();
    ASSERT_TRUE(assets.pending.contains(reference));
    // The request ends without a picture, and the tile is drawn again all the same.
    assets.finish(reference, std::nullopt);
    QCoreApplication::processEvents();
    board.frame();
    EXPECT_EQ(board.counter.take(), (QHash<QString, int>{{QStringLiteral("p2"), 1}}));
}

TEST(PageTiles, TilesShareOneDecodedImageCache)
{
    // This test draws with the view's real renderer instead of the counting composer, so the
    // renderer needs its services first.
    PageRenderer::setDefaultServices(rendererServices());
    // Encodes a 6 × 4 picture into the document itself, so decoding needs no asset store. Equal
    // colours give equal texts, which is what makes i1 and i2 the same picture to the cache.
    const auto picture = [](QColor colour) {
        QImage image(6, 4, QImage::Format_ARGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
    };
    QJsonObject table = pagesTable(3);
    const auto place = [&](const char* id, const char* page, const QString& src) {
        QJsonObject node = json(R"({"kind": "image", "x": 0, "y": 0, "width": 60, "height": 40, "order": 2})");
        node.insert(QStringLiteral("page"), QLatin1StringView(page));
        node.insert(QStringLiteral("src"), src);
        table.insert(QLatin1StringView(id), node);
    };
    // The same picture on two other pages, another on one of them; none on the current.
    place("i1", "p1", picture(Qt::red));
    place("i2", "p2", picture(Qt::red));
    place("i3", "p2", picture(Qt::blue));
    EditorModel model(documentFile(table));
    model.choosePage(QStringLiteral("p0"), false);
    CanvasView view;
    view.resize(900, 400);
    view.setModel(&model);
    view.synchronise();
    // Decoding finishes at its own pace, so frames are presented until the count is right. Three
    // image layers with two different sources must end at 2.
    ASSERT_TRUE(spinUntil([&] {
        view.scheduleFrame();
        view.presentViewport();
        return view.decodedImages().count() == 2;
    })) << view.decodedImages().count();
    // The cost is in bytes: two pictures of 6 × 4 pixels at 4 bytes each, 192 in all. A second
    // copy of the red one would raise it.
    EXPECT_EQ(view.decodedImages().totalCost(), 2 * 6 * 4 * 4);
}

TEST(PageTiles, TitlesShadowsAndTheCopyOfADuplicatingDrag)
{
    QJsonObject table = pagesTable(2);
    QJsonObject unnamed = table.value(QStringLiteral("p1")).toObject();
    // Without a name the title falls back to plain "Page".
    unnamed.remove(QStringLiteral("name"));
    table.insert(QStringLiteral("p1"), unnamed);
    Board board(table);
    const PasteboardLayers::Tile* other = board.view.pasteboard().find(QStringLiteral("p1"));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->title, QStringLiteral("Page"));
    EXPECT_TRUE(other->titleShown);
    EXPECT_TRUE(other->shadow);
    // The caption is 20 high and starts 24 above the page, which leaves 4 points between them. It
    // is as wide as the page on screen, 100 at zoom 1.
    EXPECT_EQ(other->titleFrame, QRectF(other->screen.left(), other->screen.top() - 24, 100, 20));
    EXPECT_FALSE(board.view.pasteboard().find(QStringLiteral("p0"))->titleShown) << "the canvas captions its own page";

    // Option-drag on the current page's title: a copy follows the pointer.
    const QPointF title = board.pageView(QStringLiteral("p0"), QPointF(20, -10));
    board.view.pointerDown(title, CanvasModifiers{false, false, true, false}, 1);
    board.view.pointerDragged(title + QPointF(0, 200), CanvasModifiers{false, false, true, false});
    board.frame();
    // The copy exists only as a tile under this key; the document gets a new page when the pointer
    // is released.
    const PasteboardLayers::Tile* copy = board.view.pasteboard().find(QStringLiteral("copy-preview"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->title, QStringLiteral("Page 0 copy"));
    EXPECT_TRUE(copy->border);
    EXPECT_EQ(copy->screen.topLeft(), board.pageView(QStringLiteral("p0"), QPointF(0, 200)));
    board.view.pointerUp(title + QPointF(0, 200), CanvasModifiers{false, false, true, false});
    board.frame();
    // The key is gone once the drag is over, so the preview does not linger beside the real copy.
    EXPECT_FALSE(board.view.pasteboard().find(QStringLiteral("copy-preview")));
}

// A page shadow drawn from its kept image looks as its twelve rings drawn one by one,
// at fractional positions and sizes, at device pixel ratios 1 and 2 and under a
// translation: the very pixels over a clear background, and within the rounding of
// composing the rings once over the pasteboard's colour. Pages whose rings meet the
// pixel grid alike share one image.
TEST(PageTiles, ShadowsFromTheirImageLookAsTheirRings)
{
    // The reference drawing. Each ring has an alpha of 0.14 × 255 / 12, rounded to 3. The reach r
    // goes in steps of 2 from -10, inside the page, to 12 outside it, and all rings are shifted
    // down by 5.
    const auto rings = [](QPainter& painter, const QRectF& rect) {
        const QColor ring(0, 0, 0, int(std::lround(0.14 * 255 / 12)));
        for (int i = 0; i < 12; ++i) {
            const double r = 12.0 * (i + 1 - 6) / 6;
            painter.fillRect(rect.translated(0, 5).adjusted(-r, -r, r, r), ring);
        }
    };
    struct Case {
        QRectF rect;
        double ratio;
        QPointF shift;
    } cases[] = {
        {QRectF(40, 30, 200, 150), 1, {}},         {QRectF(40.5, 30.25, 199.7, 150.4), 1, {}},
        {QRectF(40.3, 29.8, 120.2, 90.6), 2, {}},  {QRectF(20, 20, 300, 10), 1, {}},
        {QRectF(60.4, 50.6, 80, 60), 1, {7.5, 3}}, {QRectF(40, 30, 4, 4), 1, {}},
    };
    for (const Case& c : cases) {
        for (const QColor& background : {QColor(Qt::transparent), QColor(0xE9, 0xEC, 0xE7)}) {
            // Both drawings go through the same image set-up, so a difference can only come from
            // the way the shadow is painted.
            const auto draw = [&](const std::function<void(QPainter&)>& shadow) {
                QImage image(QSize(400, 260) * c.ratio, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(c.ratio);
                image.fill(background);
                QPainter painter(&image);
                painter.translate(c.shift);
                shadow(painter);
                return image;
            };
            // A new object for each comparison, so no shadow image kept from another case can be
            // used.
            PasteboardLayers board({});
            const QImage expected = draw([&](QPainter& p) { rings(p, c.rect); });
            const QImage actual = draw([&](QPainter& p) { board.paintShadow(p, c.rect); });
            // The largest difference in any channel of any pixel. Taking the worst rather than an
            // average keeps a single wrong row from being hidden.
            int worst = 0;
            for (int y = 0; y < expected.height(); ++y) {
                const auto* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
                const auto* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
                for (int x = 0; x < expected.width(); ++x)
                    worst = std::max({worst, std::abs(qRed(a[x]) - qRed(e[x])), std::abs(qGreen(a[x]) - qGreen(e[x])),
                                      std::abs(qBlue(a[x]) - qBlue(e[x])), std::abs(qAlpha(a[x]) - qAlpha(e[x]))});
            }
            EXPECT_LE(worst, background.alpha() == 0 ? 0 : 2)
                << c.rect.x() << "," << c.rect.y() << " at " << c.ratio << " over " << background.alpha();
        }
    }
    PasteboardLayers board({});
    QImage image(600, 400, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    board.paintShadow(painter, QRectF(20, 20, 200, 150));
    board.paintShadow(painter, QRectF(260, 30, 120, 300));
    // The two pages differ in size but both lie on whole pixels, so one kept image serves both.
    EXPECT_EQ(board.shadowImages(), 1);
}

// Page drags -----------------------------------------------------------------------------

TEST(PageDrags, MoveCopyAndResizeAreOneUndoStepEach)
{
    Board board(pagesTable(2));
    // The whole document is kept, so each undo can be checked to bring back everything and not
    // just the page's position.
    QJsonObject before = board.model.document();
    const QPointF title = board.pageView(QStringLiteral("p1"), QPointF(20, -10));

    // Move: press on the title, drag 60 points right and 300 down.
    board.view.pointerDown(title, {}, 1);
    board.view.pointerDragged(title + QPointF(60, 300), {});
    board.view.pointerUp(title + QPointF(60, 300), {});
    EXPECT_EQ(board.model.undoLabel(), QStringLiteral("Move page"));
    QHash<QString, QRectF> pages = board.model.canvasPages();
    // p1 starts at x 220, and 220 + 60 = 280. At zoom 1 view points and canvas units are the same.
    EXPECT_EQ(pages.value(QStringLiteral("p1")), QRectF(280, 300, 100, 100));
    board.model.undo();
    EXPECT_EQ(board.model.document(), before);
    // Nothing is left to undo, so the drag was recorded as one step and its previews as none.
    EXPECT_FALSE(board.model.canUndo());

    // Copy: the same with Option leaves the page and makes a current copy with its layer.
    board.frame();
    const CanvasModifiers option{false, false, true, false};
    board.view.pointerDown(title, option, 1);
    board.view.pointerDragged(title + QPointF(0, 300), option);
    board.view.pointerUp(title + QPointF(0, 300), option);
    EXPECT_EQ(board.model.undoLabel(), QStringLiteral("Duplicate page"));
    // The copy becomes the current page, so its new id can be read from the model.
    const QString copy = board.model.pageID();
    EXPECT_NE(copy, QStringLiteral("p1"));
    pages = board.model.canvasPages();
    EXPECT_EQ(pages.value(copy), QRectF(220, 300, 100, 100));
    EXPECT_EQ(pages.value(QStringLiteral("p1")), QRectF(220, 0, 100, 100));
    // The copied layer's id is the new page's id with a number added.
    EXPECT_TRUE(board.model.document().contains(copy + QStringLiteral("-1")));
    board.model.undo();
    EXPECT_EQ(board.model.document(), before);

    // Resize: the chosen page is selected as a whole; its right edge handle widens it.
    board.model.choosePage(QStringLiteral("p0"), false);
    board.view.synchronise();
    board.frame();
    ASSERT_TRUE(canResizeArtboard(board.model));
    // The middle of the right edge, where the handle sits.
    const QPointF edge = board.pageView(QStringLiteral("p0"), QPointF(100, 50));
    board.view.pointerDown(edge, {}, 1);
    ASSERT_TRUE(board.view.pageDrag() && board.view.pageDrag()->handle == FrameHandle::e);
    board.view.pointerDragged(edge + QPointF(1, 0), {});
    EXPECT_FALSE(board.view.pageDrag()->resized) << "below the 3-point threshold";
    board.view.pointerDragged(edge + QPointF(40, 9), {});
    // Only the horizontal part counts on this handle: 100 + 40 = 140, and the 9 points downwards
    // are ignored.
    EXPECT_EQ(board.view.pageDrag()->resized, QRectF(0, 0, 140, 100));
    board.frame();
    // The artboard shows the new size while the pointer is still down; the document changes on
    // release.
    EXPECT_EQ(board.view.artboard().clip(), QRectF(board.pageView(QStringLiteral("p0")), QSizeF(140, 100)));
    EXPECT_EQ(board.view.artboard().paper(), QColor(Qt::white));
    board.view.pointerUp(edge + QPointF(40, 9), {});
    EXPECT_EQ(board.model.undoLabel(), QStringLiteral("Resize artboard"));
    EXPECT_EQ(number(board.model.document().value(QStringLiteral("p0")).toObject(), QLatin1StringView("width"), 0),
              140);
    board.model.undo();
    EXPECT_EQ(board.model.document(), before);
    EXPECT_FALSE(board.model.canUndo());
}

TEST(PageDrags, ThresholdAxisLockAndWhatIsNotCommitted)
{
    Board board(pagesTable(2));
    CanvasPageDrag drag;
    drag.id = QStringLiteral("p1");
    drag.frame = QRectF(120, 0, 100, 100);
    // The page as it was when the drag began. It is compared with the document at the end, so that
    // a drag does not overwrite a change made meanwhile.
    drag.original = board.model.document().value(QStringLiteral("p1")).toObject();
    // The pointer has moved √8, about 2.8 points. That stays under the threshold at each zoom, so
    // the threshold is measured on screen and not in canvas units.
    for (const double zoom : {0.25, 1.0, 4.0}) {
        CanvasPageDrag still = drag;
        still.update(QPointF(2, 2), zoom, false, board.model, true, false);
        EXPECT_FALSE(still.hasStarted) << zoom;
        EXPECT_EQ(still.delta, QPointF()) << zoom;
    }
    CanvasPageDrag diagonal = drag;
    diagonal.update(QPointF(50, 50), 1, true, board.model, true, false);
    EXPECT_EQ(diagonal.delta, QPointF(0, 50)) << "a tie keeps the vertical part";

    // What finishPageDrag refuses: no movement, a page changed meanwhile, a locked page.
    const QJsonObject before = board.model.document();
    // Each refused drag starts from a fresh copy of drag and spoils one thing only, so it is clear
    // which rule stops it.
    CanvasPageDrag tiny = drag;
    tiny.delta = QPointF(0.001, 0);
    finishPageDrag(board.model, tiny);
    CanvasPageDrag moved = drag;
    moved.delta = QPointF(0, 300);
    // The width noted at the start no longer matches the document's 100, which looks like a resize
    // by someone else during the drag.
    moved.original.insert(QStringLiteral("width"), 90);
    finishPageDrag(board.model, moved);
    CanvasPageDrag same = drag;
    same.handle = FrameHandle::se;
    same.resized = drag.frame;
    finishPageDrag(board.model, same);
    EXPECT_EQ(board.model.document(), before);
    EXPECT_FALSE(board.model.canUndo());
    board.model.patch(json(R"({"locked": 1})"), QStringLiteral("p1"), QStringLiteral("Lock"));
    // The lock is stored as 1 rather than true and still counts.
    EXPECT_EQ(placeCanvasPage(board.model, QStringLiteral("p1"), QPointF(0, 500), false), std::nullopt);
    // The latest step is still the lock, so the refused placement left no entry in the history.
    EXPECT_EQ(board.model.undoLabel(), QStringLiteral("Lock"));

    struct Case {
        const char* name;
        QJsonObject now;
        bool unchanged;
    };
    const QJsonObject original = json(R"({"kind": "page", "width": 100, "height": 100, "canvasX": 5})");
    CanvasPageDrag probe;
    probe.id = QStringLiteral("p");
    probe.original = original;
    // What matters is place, size, lock and deletion. A changed name does not stop the drag, while
    // a position that was absent before and a number turned into text both do.
    const Case cases[] = {
        {"the same", original, true},
        {"a name changed", json(R"({"kind": "page", "width": 100, "height": 100, "canvasX": 5, "name": "A"})"), true},
        {"moved", json(R"({"kind": "page", "width": 100, "height": 100, "canvasX": 6})"), false},
        {"pinned", json(R"({"kind": "page", "width": 100, "height": 100, "canvasX": 5, "canvasY": 0})"), false},
        {"a text where a number was", json(R"({"kind": "page", "width": "100", "height": 100, "canvasX": 5})"), false},
        {"locked", json(R"({"kind": "page", "width": 100, "height": 100, "canvasX": 5, "locked": true})"), false},
        {"deleted", json(R"({"kind": "page", "width": 100, "height": 100, "canvasX": 5, "deleted": 1})"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(probe.unchanged(QJsonObject{{QStringLiteral("p"), c.now}}), c.unchanged) << c.name;
    // A page missing from the document counts as changed.
    EXPECT_FALSE(probe.unchanged(QJsonObject{}));
}

TEST(PageDrags, SnapToTheOtherPagesUnlessSwitchedOff)
{
    Board board(pagesTable(2));
    board.model.setSnapToObjects(true);
    const QPointF title = board.pageView(QStringLiteral("p1"), QPointF(20, -10));
    // Given in canvas units and scaled to view points, so the expected deltas hold at whatever
    // zoom the board has.
    const QPointF step = QPointF(30, 3.5) * board.view.zoom();
    board.view.pointerDown(title, {}, 1);
    board.view.pointerDragged(title + step, {});
    ASSERT_TRUE(board.view.pageDrag());
    EXPECT_NEAR(board.view.pageDrag()->delta.x(), 30, 1e-9);
    // The vertical 3.5 is close enough to the other page's top at 0 to be pulled there; the
    // horizontal 30 is near nothing and stays.
    EXPECT_EQ(board.view.pageDrag()->delta.y(), 0) << "the top edge snaps to the other page's";
    EXPECT_FALSE(board.view.pageDrag()->guides.isEmpty());
    ASSERT_TRUE(board.model.pageDragPresence());
    // The pointer has not moved, only the key changed. The delta is worked out anew from the start
    // of the drag, so the 3.5 that snapping removed comes back.
    board.view.pointerDragged(title + step, CanvasModifiers{false, true, false, false});
    EXPECT_NEAR(board.view.pageDrag()->delta.y(), 3.5, 1e-9) << "Control switches snapping off";
    EXPECT_TRUE(board.view.pageDrag()->guides.isEmpty());
    board.view.pointerUp(title + step, CanvasModifiers{false, true, false, false});
    EXPECT_EQ(board.model.canvasPages().value(QStringLiteral("p1")), QRectF(250, 3.5, 100, 100));
    // Releasing the pointer also withdraws the preview that the drag had placed in presence.
    EXPECT_FALSE(board.model.pageDragPresence());
}

TEST(Artboard, HandlesUnderThePointAndOnlyWhileThePageMayBeResized)
{
    Board board(pagesTable(1), QSize(600, 400));
    // The page's origin is handed to artboardHandle directly, so the board's own view has no part
    // in these results.
    const QPointF o(100, 100);
    // A 100-unit page at zoom 2: 200 × 200 points from (100, 100).
    struct Case {
        const char* name;
        QPointF point;
        std::optional<FrameHandle> handle;
    };
    // The reach around a handle is 2 more than the tolerance of 7: x = 308 is 8 from the corner at
    // 300 and still hits. Seven points above the top edge the title wins at x = 150, but at x =
    // 203 the middle handle at 200 does.
    const Case cases[] = {
        {"top-left corner", QPointF(95, 95), FrameHandle::nw},
        {"top-right corner within 2 + tolerance", QPointF(308, 100), FrameHandle::ne},
        {"bottom-right corner", QPointF(300, 300), FrameHandle::se},
        {"bottom-left corner", QPointF(100, 303), FrameHandle::sw},
        {"top edge", QPointF(150, 103), FrameHandle::n},
        {"right edge", QPointF(305, 150), FrameHandle::e},
        {"bottom edge", QPointF(200, 298), FrameHandle::s},
        {"left edge", QPointF(96, 250), FrameHandle::w},
        {"inside the page", QPointF(200, 200), std::nullopt},
        {"the title above the top edge", QPointF(150, 93), std::nullopt},
        {"above the top edge's middle", QPointF(203, 93), FrameHandle::n},
    };
    for (const Case& c : cases)
        EXPECT_EQ(artboardHandle(board.model, c.point, o, 2, 7), c.handle) << c.name;

    board.model.select(IdSet{QStringLiteral("r0")});
    EXPECT_EQ(artboardHandle(board.model, QPointF(95, 95), o, 2, 7), std::nullopt) << "the page is not selected";
    board.model.choosePage(QStringLiteral("p0"), false);
    FakeComments comments;
    // The store is a local object, so the shared pointer gets a deleter that does nothing. It is
    // taken out of the model again before the object ends.
    board.model.setCommentStore(std::shared_ptr<CommentStore>(&comments, [](CommentStore*) {}));
    comments.isPlacing = true;
    EXPECT_FALSE(canResizeArtboard(board.model)) << "a comment pin waits to be placed";
    // Each state is put back before the next is tried, so every refusal has one cause. The last
    // check shows that resizing is possible again once all are undone.
    board.model.setCommentStore(nullptr);
    board.model.setTool(EditorTool::rect);
    EXPECT_FALSE(canResizeArtboard(board.model));
    board.model.setTool(EditorTool::select);
    board.model.setPreviewOriginal(true);
    EXPECT_FALSE(canResizeArtboard(board.model));
    board.model.setPreviewOriginal(false);
    EXPECT_TRUE(canResizeArtboard(board.model));
}

TEST(Artboard, ResizeArithmeticHandlesAndSizeLabel)
{
    QJsonObject table = pagesTable(1);
    table.insert(
        QStringLiteral("p0"),
        json(
            R"({"kind": "page", "width": 420, "height": 594, "order": 0, "pageUnit": "cm", "unitsPerMM": 2, "bleed": 10})"));
    Board board(table, QSize(900, 900));
    board.view.setZoom(1, QPointF(0, 0));
    board.frame();
    const ArtboardOverlay& artboard = board.view.artboard();
    // The label converts page units through unitsPerMM: 420 / 2 = 210 mm, shown as 21 cm, and 594
    // / 2 = 297 mm, shown as 29.7 cm.
    EXPECT_EQ(artboard.label(), QStringLiteral("21 × 29.7 cm"));

    CanvasPageDrag drag;
    drag.id = QStringLiteral("p0");
    drag.frame = QRectF(0, 0, 420, 594);
    drag.original = board.model.document().value(QStringLiteral("p0")).toObject();
    struct Case {
        const char* name;
        FrameHandle handle;
        QPointF pointer;
        bool proportional, center;
        QRectF frame;
    };
    // From the centre, a pull of 10 on the right edge also moves the left one, so the width grows
    // by 20. In proportion, 42 of 420 is a tenth, and the height follows to 594 × 1.1 = 653.4. A
    // bleed of 10 on both sides sets the smallest width at 20.
    const Case cases[] = {
        {"top-left", FrameHandle::nw, QPointF(20, 30), false, false, QRectF(20, 30, 400, 564)},
        {"bottom edge ignores x", FrameHandle::s, QPointF(50, -94), false, false, QRectF(0, 0, 420, 500)},
        {"from the centre", FrameHandle::e, QPointF(10, 0), false, true, QRectF(-10, 0, 440, 594)},
        {"proportional", FrameHandle::se, QPointF(42, 0), true, false, QRectF(0, 0, 462, 653.4)},
        {"never below two bleeds", FrameHandle::e, QPointF(-500, 0), false, false, QRectF(0, 0, 20, 594)},
    };
    for (const Case& c : cases) {
        CanvasPageDrag d = drag;
        d.handle = c.handle;
        d.update(c.pointer, 1, c.proportional, board.model, false, c.center);
        // Required before the frame is read below, because resized stays empty until a resize has
        // taken effect.
        ASSERT_TRUE(d.resized) << c.name;
        EXPECT_NEAR(d.resized->x(), c.frame.x(), 1e-9) << c.name;
        EXPECT_NEAR(d.resized->y(), c.frame.y(), 1e-9) << c.name;
        EXPECT_NEAR(d.resized->width(), c.frame.width(), 1e-9) << c.name;
        EXPECT_NEAR(d.resized->height(), c.frame.height(), 1e-9) << c.name;
    }

    // A page 40 points wide on screen has no top and bottom middle handles.
    EditorModel& model = board.model;
    model.patch(json(R"({"width": 40, "height": 100, "pageUnit": "px", "unitsPerMM": 3.7795275590551185})"),
                QStringLiteral("p0"), QStringLiteral("Size"));
    model.choosePage(QStringLiteral("p0"), false);
    board.frame();
    // Each handle is one closed outline, so the count of outlines is the count of handles: eight
    // less the two in the middle of the top and bottom.
    EXPECT_EQ(artboard.handles().toSubpathPolygons().size(), 6);
    EXPECT_EQ(artboard.label(), QStringLiteral("40 × 100 px"));
    // Near the viewport's bottom and right the label moves inside, never past x = 4.
    ArtboardOverlay probe;
    // The page covers x from -30 to 10 and ends at y = 800, the viewport's bottom, so the label
    // has no room below it or to its left.
    probe.update(model, std::nullopt, QPointF(-30, 700), 1, QRectF(0, 0, 200, 800), true);
    EXPECT_EQ(probe.labelFrame().top(), std::min(800.0 - 32, 800.0 - 160));
    EXPECT_EQ(probe.labelFrame().left(), 4);
    // The width is worked out from the number of characters, 7.3 for each and 16 in all for the
    // ends: 11 characters give 96.3.
    EXPECT_DOUBLE_EQ(probe.labelFrame().width(), 7.3 * double(probe.label().size()) + 16);
    probe.update(model, std::nullopt, QPointF(-30, 700), 1, QRectF(0, 0, 200, 800), false);
    EXPECT_TRUE(probe.handles().isEmpty()) << "no handles while a marquee runs";
    EXPECT_FALSE(probe.labelShown());
}

// Prompt halo ----------------------------------------------------------------------------

TEST(PromptHalo, OutlinesBoxesFiveOutsideTurnedAboutTheirCentre)
{
    // The page itself: a rounded rectangle 5 points outside with radius 6.
    const QPainterPath page = PromptHalo::outline(json(R"({"kind": "page", "width": 100, "height": 50})"), 1);
    EXPECT_EQ(page.boundingRect(), QRectF(-5, -5, 110, 60));
    EXPECT_TRUE(page.contains(QPointF(-4, 25)));
    EXPECT_FALSE(page.contains(QPointF(-4.5, -4.5))) << "the corner is rounded";

    // A turned 100 × 50 rectangle at zoom 2: a 210 × 110 box about its centre.
    const QJsonObject turned =
        json(R"({"kind": "rect", "x": 10, "y": 20, "width": 100, "height": 50, "rotation": 30})");
    const QPainterPath halo = PromptHalo::outline(turned, 2);
    // Position and size both scale with the zoom: 10 × 2 + 200 / 2 = 120 across and 20 × 2 + 100 /
    // 2 = 90 down.
    const QPointF centre(10 * 2 + 100, 20 * 2 + 50);
    EXPECT_NEAR(halo.boundingRect().center().x(), centre.x(), 1e-6);
    EXPECT_NEAR(halo.boundingRect().center().y(), centre.y(), 1e-6);
    // Moves the centre to the origin and then turns back by 30 degrees; with Qt's transforms the
    // left factor applies first. Only the upright outline has bounds that show its true size, 200
    // + 10 by 100 + 10.
    const QTransform back = QTransform::fromTranslate(-centre.x(), -centre.y()) * QTransform().rotate(-30);
    const QRectF upright = back.map(halo).boundingRect();
    EXPECT_NEAR(upright.width(), 210, 1e-6);
    EXPECT_NEAR(upright.height(), 110, 1e-6);

    // An ellipse takes the ellipse in the box; a path its own outline.
    const QPainterPath oval = PromptHalo::outline(json(R"({"kind": "ellipse", "width": 40, "height": 20})"), 1);
    // The point lies inside the box grown by 5 but in its corner, which the ellipse leaves out.
    // The next point, near the top middle, is inside.
    EXPECT_FALSE(oval.contains(QPointF(-4, -4)));
    EXPECT_TRUE(oval.contains(QPointF(20, -4)));
    const QPainterPath line = PromptHalo::outline(
        json(R"({"kind": "path", "path": "M 0 0 L 10 0 L 10 10 Z", "width": 10, "height": 10})"), 3);
    // A path is scaled by the zoom alone and gets no margin of 5.
    EXPECT_EQ(line.boundingRect(), QRectF(0, 0, 30, 30));

    // The travelling segment covers its share of the length.
    QPainterPath square;
    square.addRect(QRectF(0, 0, 10, 10));
    const QPainterPath part = PromptHalo::partial(square, 0, 0.25);
    // A quarter of the outline's 40 is exactly its first side, from (0, 0) to (10, 0), so the
    // bounds have no height.
    EXPECT_EQ(part.boundingRect(), QRectF(0, 0, 10, 0));
    EXPECT_EQ(PromptHalo::revealed(0), std::make_pair(0.0, 0.0));
    EXPECT_NEAR(PromptHalo::revealed(0.15 * 2.6).second, 0.18, 1e-9);
    EXPECT_NEAR(PromptHalo::breathing(0.1, 0), 0.028, 1e-9);
    EXPECT_NEAR(PromptHalo::breathing(0.1, 0.94), 0.17, 1e-9);
}

TEST(PromptHalo, FollowsTheJobsTargetsOnThisDocumentOnly)
{
    QJsonObject table = pagesTable(2);
    table.insert(QStringLiteral("hidden"),
                 json(R"({"kind": "rect", "page": "p1", "hidden": true, "x": 0, "y": 0, "width": 5, "height": 5})"));
    Board board(table);
    auto connection = std::make_shared<FakeConnection>();
    connection->isHosted = false;
    connection->hostedDocument = QStringLiteral("DOC");
    board.model.setLive(connection);
    auto target = std::make_shared<CanvasPromptTarget>();
    // The session and the workspace both tie the job to this document. The last part of the test
    // breaks one at a time.
    target->session = &board.model.session();
    target->workspace = QStringLiteral("DOC");
    target->page = QStringLiteral("p1");
    // Only r1 qualifies: r0 lies on the other page, and the third is hidden.
    target->ids = QStringList{QStringLiteral("r1"), QStringLiteral("r0"), QStringLiteral("hidden")};
    EditorModel::PromptJob job;
    job.id = QStringLiteral("job");
    job.target = target;
    board.model.setAiJob(job);
    // A null value stands for a choice never made, which has to behave like motion allowed.
    Settings::setValue(QString::fromLatin1(PromptHalo::kReduceMotionKey), QJsonValue());
    board.frame();
    const PromptHalo& halo = board.view.promptHalo();
    ASSERT_EQ(halo.targets().size(), 1u) << "layers on another page and hidden ones get no outline";
    EXPECT_EQ(halo.targets()[0].strokes.size(), 4u);
    EXPECT_TRUE(halo.animating());
    // The outlines are kept relative to the target page, so following the page takes just this
    // position.
    EXPECT_EQ(halo.position(), board.pageView(QStringLiteral("p1")));

    Settings::setValue(QString::fromLatin1(PromptHalo::kReduceMotionKey), true);
    board.frame();
    EXPECT_EQ(halo.targets()[0].strokes.size(), 3u) << "a still outline under reduce motion";
    EXPECT_FALSE(halo.animating());
    Settings::setValue(QString::fromLatin1(PromptHalo::kReduceMotionKey), false);
    board.frame();
    EXPECT_EQ(halo.targets()[0].strokes.size(), 4u);

    // Dragging the target page carries the halo along; a duplicating drag leaves it.
    const QPointF title = board.pageView(QStringLiteral("p1"), QPointF(20, -10));
    const QPointF step = QPointF(0, 50) * board.view.zoom();
    for (const bool duplicate : {false, true}) {
        const CanvasModifiers held{false, false, duplicate, false};
        // Read before the press, as the place the halo has to keep when the drag only makes a
        // copy.
        const QPointF at = board.pageView(QStringLiteral("p1"));
        board.view.pointerDown(title, held, 1);
        board.view.pointerDragged(title + step, held);
        board.frame();
        EXPECT_EQ(halo.position(), duplicate ? at : at + step) << duplicate;
        // Ended here rather than by releasing the pointer, so that the next round starts with no
        // drag under way.
        board.view.endPageDrag(true);
    }

    // No layers: the page itself.
    target->ids.clear();
    job.id = QStringLiteral("page job");
    board.model.setAiJob(job);
    board.frame();
    ASSERT_EQ(halo.targets().size(), 1u);
    EXPECT_EQ(halo.targets()[0].path.boundingRect(), QRectF(-5, -5, 110, 110));

    // A job of another hosted document, or of another engine context, shows nothing.
    target->workspace = QStringLiteral("OTHER");
    job.id = QStringLiteral("other");
    board.model.setAiJob(job);
    board.frame();
    EXPECT_TRUE(halo.targets().empty());
    // The right workspace is restored first, so the foreign session alone has to keep the halo
    // away.
    target->workspace = QStringLiteral("DOC");
    EditorModel elsewhere(documentFile(pagesTable(1)));
    target->session = &elsewhere.session();
    board.model.setAiJob(job);
    board.frame();
    EXPECT_TRUE(halo.targets().empty());
    // Settings outlast the test, so the key is removed to give later tests the default again.
    Settings::remove(QString::fromLatin1(PromptHalo::kReduceMotionKey));
}

TEST(PageTiles, EachTileShowsItsPagesGuidesUnlessTheInterfaceIsHidden)
{
    QJsonObject table = pagesTable(2);
    QJsonObject page = table.value(QStringLiteral("p1")).toObject();
    page.insert(QStringLiteral("layoutGuides"), QStringLiteral(R"({"margins":true,"top":10,"left":10})"));
    page.insert(QStringLiteral("foldGuides"), QStringLiteral("[0.5]"));
    table.insert(QStringLiteral("p1"), page);
    Board board(table);
    // p1 with the guides becomes the current page, which shows that its tile draws the layout
    // guides although the page's picture comes from elsewhere.
    board.model.choosePage(QStringLiteral("p1"), false);
    board.frame();
    // Looks the tile up anew on each call and does not check for a missing one, so the key must
    // have a tile.
    const auto guides = [&](const char* key) -> const OverlayLayer& {
        return board.view.pasteboard().find(QString::fromLatin1(key))->guides.root();
    };
    ASSERT_TRUE(board.view.pasteboard().find(QStringLiteral("p0")));
    EXPECT_FALSE(guides("p0").visible());
    ASSERT_TRUE(guides("p1").visible());
    EXPECT_EQ(guides("p1").offset(), board.pageView(QStringLiteral("p1")));
    EXPECT_FALSE(guides("p1").find(QStringLiteral("margins"))->path().isEmpty());
    // The folds live in the view's overlay and not in a tile, so the switch for the interface has
    // to reach both places.
    const OverlayLayer* folds = board.view.overlay().find(QStringLiteral("folds"));
    ASSERT_TRUE(folds);
    EXPECT_TRUE(folds->visible());

    board.model.setInterfaceHidden(true);
    board.frame();
    EXPECT_FALSE(guides("p1").visible());
    EXPECT_FALSE(folds->visible());
    board.model.setInterfaceHidden(false);
    board.frame();
    // The guides come back without any change to the document.
    EXPECT_TRUE(guides("p1").visible());
}
