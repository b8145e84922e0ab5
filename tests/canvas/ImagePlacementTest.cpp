/*
 * Tests placing prepared images on a page by dragging or clicking, along with the overlay and the
 * bar that show it. Starting a placement puts a pending request on the model. A gesture on the
 * canvas then takes images from the front of it, writes them as image nodes, and leaves the rest
 * pending under a new id or ends the placement. Canvas drives this through real widget events,
 * while the overlay tests pass hand-made gestures and requests to DragGridOverlay. The placement
 * service, the file chooser and the menu features are global, so the tests that set them also put
 * them back.
 */
#include "canvas/CanvasView.h"
#include "canvas/DragGridOverlay.h"
#include "canvas/GridPlacement.h"
#include "canvas/ImagePlacement.h"
#include "canvas/ImagePlacementBar.h"
#include "canvas/VectorEditing.h"
#include "model/EditingOperations.h"

#include "CanvasTestSupport.h"
#include "core/BrevantError.h"
#include "model/EditorServices.h"
#include "model/FeatureState.h"
#include "pages/PlacementFile.h"

#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace brevant;
using namespace brevant::test;
using namespace Qt::StringLiterals;

namespace {

// The width of 595 sets the limit for a clicked image: 0.7 × 595 = 416.5. The rectangle r gives
// the tests something to select and is skipped when image layers are collected.
const char* const kPages = R"({
  "p1": {"kind": "page", "width": 595, "height": 842, "order": 0},
  "p2": {"kind": "page", "width": 300, "height": 200, "order": 1},
  "r": {"kind": "rect", "page": "p1", "x": 500, "y": 700, "width": 20, "height": 20, "order": 3}
})";

QImage swatch(QColor colour)
{
    QImage image(8, 6, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// A prepared image of that natural size (none when 0), with a thumbnail.
PreparedPlacementImage prepared(int width, int height, QColor colour = Qt::red)
{
    QJsonObject values{{u"src"_s, u"data:image/png;base64,AAAA"_s}, {u"name"_s, u"photo"_s}};
    // Width and height are left out separately, so a size of 0 means the key is absent and not
    // that it holds 0.
    if (width > 0)
        values.insert(u"naturalWidth"_s, width);
    if (height > 0)
        values.insert(u"naturalHeight"_s, height);
    return {values, swatch(colour)};
}

// The view keeps a pointer to the model. Since members are destroyed in reverse order, declaring
// the model first makes the view go before it.
struct Canvas {
    EditorModel model;
    CanvasView view{whitePictures()};

    Canvas() : model(documentFile(kPages))
    {
        // The service has to be registered before begin can find it. The destructor takes it away
        // again, so one test's registration does not reach the next.
        ImagePlacements::registerService();
        view.resize(900, 700);
        model.choosePage(u"p1"_s, false);
        view.setModel(&model);
        view.synchronise();
        view.setZoom(1, QPointF(0, 0));
        framesSettled(view);
        QCoreApplication::processEvents();
    }
    ~Canvas() { EditorServices::setImagePlacement(nullptr); }
    void begin(const QList<PreparedPlacementImage>& images)
    {
        // A failed assertion returns from this helper alone. The test that called it carries on,
        // with no placement started.
        ASSERT_NE(EditorServices::imagePlacement(), nullptr);
        EditorServices::imagePlacement()->begin(model, images);
    }
    // Repeats one prepared image, so the thumbnails are alike while the items still get their own
    // ids.
    void begin(int count) { begin(QList<PreparedPlacementImage>(count, prepared(400, 300))); }
    // Mouse events carry whole pixels, so the point is rounded. Expected frames are built with
    // page(), which undoes the mapping after that rounding and therefore gives the point the view
    // really received.
    QPoint at(double x, double y) const
    {
        const QPointF p = view.pageOrigin() + QPointF(x, y) * view.zoom();
        return QPoint(int(std::lround(p.x())), int(std::lround(p.y())));
    }
    // The page point a press at (x, y) lands on, after rounding to the view's pixels.
    QPointF page(double x, double y) const { return (QPointF(at(x, y)) - view.pageOrigin()) / view.zoom(); }
    void press(double x, double y) { QTest::mousePress(&view, Qt::LeftButton, {}, at(x, y)); }
    void move(double x, double y)
    {
        // In a move no button changes, hence NoButton, but the left button is listed as held. That
        // is what makes the event part of a drag.
        QMouseEvent event(QEvent::MouseMove, at(x, y), view.mapToGlobal(at(x, y)), Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    }
    void release(double x, double y) { QTest::mouseRelease(&view, Qt::LeftButton, {}, at(x, y)); }
    // Passes through the centre on the way, so the gesture gets a step before it reaches its final
    // corner.
    void drag(QRectF r)
    {
        press(r.left(), r.top());
        move(r.center().x(), r.center().y());
        move(r.right(), r.bottom());
        release(r.right(), r.bottom());
    }
    void key(Qt::Key key, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(&view, key);
    }
    // The image layers, in reading order.
    QList<QJsonObject> images() const
    {
        QList<QJsonObject> out;
        for (auto it = model.document().constBegin(); it != model.document().constEnd(); ++it)
            if (it->toObject().value(u"kind") == u"image"_s)
                out.append(it->toObject());
        // The document is walked in the order of its ids, and placed images have generated ones,
        // so that order means nothing. Sorting by y and then by x gives rows from the top, each
        // read from the left. Images of one row share exactly the same y, which lets the plain
        // comparison work.
        std::sort(out.begin(), out.end(), [](const QJsonObject& a, const QJsonObject& b) {
            const double ay = a.value(u"y").toDouble(), by = b.value(u"y").toDouble();
            return ay != by ? ay < by : a.value(u"x").toDouble() < b.value(u"x").toDouble();
        });
        return out;
    }
    // Counts the images still waiting. It gives 0 both for an empty request and for no request, so
    // tests for the end of a placement also look at the pointer.
    qsizetype pending() const { return model.placement() ? model.placement()->items.size() : 0; }
};

QRectF frameOf(const QJsonObject& node)
{
    return QRectF(node.value(u"x").toDouble(), node.value(u"y").toDouble(), node.value(u"width").toDouble(),
                  node.value(u"height").toDouble());
}

void expectNear(const QRectF& actual, const QRectF& expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-6);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-6);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-6);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-6);
}

} // namespace

TEST(ImagePlacement, StartingMakesOneItemPerImageWithItsThumbnail)
{
    Canvas canvas;
    // A selection and a 3 × 2 grid are set beforehand, so the checks below show that starting a
    // placement clears the one and resets the other to 1 × 1.
    canvas.model.select(IdSet{u"r"_s});
    canvas.model.setPlacementGrid(DragGrid{3, 2});
    canvas.begin({prepared(40, 30, Qt::red), prepared(0, 0, Qt::blue)});
    const std::shared_ptr<const GridPlacementRequest> request = canvas.model.placement();
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(request->images);
    EXPECT_EQ(request->pageID, u"p1"_s);
    EXPECT_EQ(canvas.model.tool(), EditorTool::select);
    EXPECT_TRUE(canvas.model.selectionIDs().isEmpty());
    EXPECT_EQ(canvas.model.placementGrid(), (DragGrid{1, 1}));
    ASSERT_EQ(request->items.size(), 2);
    const QJsonObject sized = request->items.at(0).toObject();
    const QJsonObject unsized = request->items.at(1).toObject();
    const QString id = sized.value(u"id").toString();
    EXPECT_EQ(id, id.toUpper());
    // Parsing gives a null id for text that is not a well-formed UUID, so this checks the form of
    // the generated id.
    EXPECT_FALSE(QUuid::fromString(id).isNull());
    EXPECT_NE(id, unsized.value(u"id").toString());
    EXPECT_EQ(sized.value(u"x"), QJsonValue(0));
    EXPECT_EQ(sized.value(u"width"), QJsonValue(40));
    EXPECT_EQ(sized.value(u"height"), QJsonValue(30));
    // An image of unknown size gets no size keys at all. Clicking relies on this to tell that it
    // has nothing to go by.
    EXPECT_FALSE(unsized.contains(u"width"));
    EXPECT_FALSE(unsized.contains(u"height"));
    // Thumbnails are stored under the item's id, not its position, so they still match after
    // images at the front have been placed.
    EXPECT_EQ(request->thumbnails.value(id).pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(request->thumbnails.size(), 2);
}

TEST(ImagePlacement, FilesAreReadBeforeThePlacementStarts)
{
    Canvas canvas;
    QTemporaryDir folder;
    QStringList files;
    for (const QSize size : {QSize(40, 20), QSize(10, 30)}) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::green);
        // The files are named after their widths, 40.png and 10.png. The second item's height of
        // 30 below then shows that the order of the files was kept.
        files << folder.filePath(QStringLiteral("%1.png").arg(size.width()));
        ASSERT_TRUE(image.save(files.last()));
    }
    ImagePlacements::beginImagePlacement(canvas.model, files);
    ASSERT_NE(canvas.model.placement(), nullptr);
    ASSERT_EQ(canvas.pending(), 2);
    EXPECT_EQ(canvas.model.placement()->items.at(1).toObject().value(u"height"), QJsonValue(30));

    // A refused file starts nothing and leaves the pending placement as it was.
    const auto before = canvas.model.placement();
    // The name ends in png but the content is text, so the refusal has to come from reading the
    // file and not from its suffix.
    QFile text(folder.filePath(u"notes.png"_s));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image");
    text.close();
    // The good file comes first on purpose: it must not start a placement before the bad one is
    // discovered.
    EXPECT_THROW(ImagePlacements::beginImagePlacement(canvas.model, {files.first(), text.fileName()}), BrevantError);
    // Compares the pointers, so even an equal request built anew would fail.
    EXPECT_EQ(canvas.model.placement(), before);
}

// Each case has two halves, the events and the checks, that share nothing but the canvas. Some
// checks send further events, where the state in between matters too.
TEST(ImagePlacement, PointerAndKeysOnTheCanvas)
{
    struct Case {
        const char* name;
        QList<PreparedPlacementImage> images;
        std::function<void(Canvas&)> act;
        std::function<void(Canvas&)> check;
    };
    const QList<PreparedPlacementImage> three(3, prepared(400, 300));
    const std::vector<Case> cases{
        {"a 2 x 2 drag fills three cells row by row and ends the placement", three,
         [](Canvas& c) {
             // From 1 × 1, Right adds a column and Up adds a row, which makes 2 × 2.
             c.key(Qt::Key_Right);
             c.key(Qt::Key_Up);
             c.drag(QRectF(50, 50, 400, 300));
         },
         [](Canvas& c) {
             const QList<QJsonObject> placed = c.images();
             ASSERT_EQ(placed.size(), 3);
             // The cells are 8 units apart: (400 − 8) / 2 = 196 wide and (300 − 8) / 2 = 146 high.
             // The second column starts at 50 + 196 + 8 = 254 and the second row at 50 + 146 + 8 =
             // 204. Three images leave the fourth cell empty.
             expectNear(frameOf(placed[0]), QRectF(c.page(50, 50), QSizeF(196, 146)));
             expectNear(frameOf(placed[1]), QRectF(c.page(254, 50), QSizeF(196, 146)));
             expectNear(frameOf(placed[2]), QRectF(c.page(50, 204), QSizeF(196, 146)));
             EXPECT_EQ(placed[0].value(u"fit"), u"cover"_s);
             EXPECT_EQ(c.model.selectionIDs().size(), 3);
             EXPECT_EQ(c.model.placement(), nullptr);
             EXPECT_FALSE(c.view.drawing());
         }},
        {"a 1 x 1 drag leaves two pending under a new id", three,
         [](Canvas& c) {
             // The id is kept as a property of the model, because the check runs in another
             // function and needs the value from before the drag.
             c.model.setProperty("first", c.model.placement()->id);
             c.drag(QRectF(60, 60, 200, 100));
         },
         [](Canvas& c) {
             ASSERT_EQ(c.images().size(), 1);
             expectNear(frameOf(c.images().first()), QRectF(c.page(60, 60), QSizeF(200, 100)));
             ASSERT_EQ(c.pending(), 2);
             // The new id makes a gesture begun for the earlier request stale, so it can't place
             // images from the shortened list.
             EXPECT_NE(c.model.placement()->id, c.model.property("first").toUuid());
             EXPECT_EQ(c.model.placementGrid(), (DragGrid{1, 1}));
             EXPECT_EQ(c.model.placement()->thumbnails.size(), 2);
         }},
        {"a click places a large image within 0.7 of the page",
         {prepared(4000, 3000)},
         [](Canvas& c) {
             // The pointer moves by one pixel between press and release. That still counts as a
             // click, so the image gets its own size and not a 1 × 1 frame.
             c.press(100, 120);
             c.release(101, 121);
         },
         [](Canvas& c) {
             ASSERT_EQ(c.images().size(), 1);
             // The width limit applies: 4000 shrinks to 0.7 × 595 = 416.5, and 3000 × 416.5 / 4000
             // = 312.375. That height is below 0.7 × 842 = 589.4. The top left corner lies where
             // the press landed.
             expectNear(frameOf(c.images().first()), QRectF(c.page(100, 120), QSizeF(416.5, 312.375)));
             EXPECT_EQ(c.model.placement(), nullptr);
         }},
        {"a click places a small image at its natural size",
         {prepared(300, 200)},
         [](Canvas& c) {
             c.press(10, 20);
             c.release(10, 20);
         },
         [](Canvas& c) {
             ASSERT_EQ(c.images().size(), 1);
             expectNear(frameOf(c.images().first()), QRectF(c.page(10, 20), QSizeF(300, 200)));
         }},
        {"arrows stop at 1 and 20", three,
         [](Canvas& c) {
             // 25 presses of Right stop at 20 columns, and Down cannot take the rows below 1.
             c.key(Qt::Key_Right, 25);
             c.key(Qt::Key_Down, 3);
         },
         [](Canvas& c) {
             EXPECT_EQ(c.model.placementGrid(), (DragGrid{20, 1}));
             c.key(Qt::Key_Left, 30);
             c.key(Qt::Key_Up, 22);
             EXPECT_EQ(c.model.placementGrid(), (DragGrid{1, 20}));
             // During a drag they change the drag's own grid.
             c.press(10, 10);
             c.move(200, 200);
             c.key(Qt::Key_Right);
             ASSERT_TRUE(c.view.drawing());
             // The drag has its own copy of the grid. Right takes that copy from 1 to 2 columns,
             // while the grid remembered on the model stays at 1 × 20.
             EXPECT_EQ(c.view.drawing()->grid, (DragGrid{2, 20}));
             EXPECT_EQ(c.model.placementGrid(), (DragGrid{1, 20}));
         }},
        {"escape during a drag places nothing and ends the placement", three,
         [](Canvas& c) {
             c.press(50, 50);
             c.move(300, 300);
             c.key(Qt::Key_Escape);
             // The release arrives after Escape has dropped the drag, so it must not be taken for
             // the end of one.
             c.release(300, 300);
         },
         [](Canvas& c) {
             EXPECT_TRUE(c.images().isEmpty());
             EXPECT_EQ(c.model.placement(), nullptr);
             EXPECT_FALSE(c.view.drawing());
         }},
        {"return opens the grid sheet with every pending image", three, [](Canvas& c) { c.key(Qt::Key_Return); },
         [](Canvas& c) {
             // The request passes from the model to the feature state the sheet reads. It takes
             // its items and thumbnails along, so no image is pending on the canvas any more.
             const auto request = featureState<GridPlacementState>(c.model).gridRequest();
             ASSERT_NE(request, nullptr);
             EXPECT_EQ(request->items.size(), 3);
             EXPECT_EQ(request->thumbnails.size(), 3);
             EXPECT_TRUE(request->images);
             EXPECT_EQ(c.model.placement(), nullptr);
             EXPECT_TRUE(c.images().isEmpty());
         }},
        {"enter during a drag is not the sheet's", three,
         [](Canvas& c) {
             c.press(50, 50);
             c.move(300, 300);
             c.key(Qt::Key_Enter);
         },
         [](Canvas& c) {
             EXPECT_EQ(featureState<GridPlacementState>(c.model).gridRequest(), nullptr);
             EXPECT_TRUE(c.view.drawing());
             // The drag has survived the key, and finishing it places one image with the 1 × 1
             // grid.
             c.release(300, 300);
             EXPECT_EQ(c.images().size(), 1);
         }},
        {"a first cell under one unit keeps the placement", three,
         [](Canvas& c) {
             // 20 columns share a width of 15, so even without gaps a cell could be no more than
             // 0.75 wide. A drag like this is treated as a slip: it writes nothing, reports no
             // error and keeps the three images waiting.
             c.model.setPlacementGrid(DragGrid{20, 1});
             c.drag(QRectF(50, 50, 15, 40));
         },
         [](Canvas& c) {
             EXPECT_TRUE(c.images().isEmpty());
             EXPECT_EQ(c.pending(), 3);
             EXPECT_FALSE(c.model.errorMessage());
         }},
        {"choosing a tool ends the placement", three, [](Canvas& c) { c.model.setTool(EditorTool::rect); },
         [](Canvas& c) { EXPECT_EQ(c.model.placement(), nullptr); }},
        {"a click with an image without natural size places nothing",
         {prepared(0, 0), prepared(300, 200)},
         [](Canvas& c) {
             // The first image decides. It has no natural size, so the click does nothing, and the
             // second image is not taken in its place although its size is known.
             c.press(40, 40);
             c.release(40, 40);
         },
         [](Canvas& c) {
             EXPECT_TRUE(c.images().isEmpty());
             EXPECT_EQ(c.pending(), 2);
             EXPECT_FALSE(c.model.errorMessage());
         }},
        {"a press on another page makes it current and places there",
         {prepared(100, 50)},
         [](Canvas& c) {
             const QRectF other = c.model.canvasPages().value(u"p2"_s);
             const QRectF current = c.model.canvasPages().value(u"p1"_s);
             // Points are given relative to the current page, which is still p1 at the press. The
             // distance between the two pages is therefore added to reach (20, 30) on p2.
             const QPointF offset = other.topLeft() - current.topLeft();
             c.press(offset.x() + 20, offset.y() + 30);
             // The page's own origin now.
             c.release(20, 30);
         },
         [](Canvas& c) {
             EXPECT_EQ(c.model.pageID(), u"p2"_s);
             EXPECT_FALSE(c.model.errorMessage()) << c.model.errorMessage().value_or(QString()).toStdString();
             ASSERT_EQ(c.images().size(), 1);
             EXPECT_EQ(c.images().first().value(u"page"), u"p2"_s);
             const QRectF frame = frameOf(c.images().first());
             // Rounding to whole pixels can move the point by up to half a unit at zoom 1. The
             // size is not affected: 100 × 50 is within 0.7 of this page, which is 210 × 140.
             EXPECT_NEAR(frame.x(), 20, 0.5);
             EXPECT_NEAR(frame.y(), 30, 0.5);
             EXPECT_EQ(frame.size(), QSizeF(100, 50));
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh canvas for each case keeps placed images, grids and unfinished drags from
        // reaching the next one.
        Canvas canvas;
        canvas.begin(test.images);
        test.act(canvas);
        test.check(canvas);
    }
}

TEST(ImagePlacement, AGestureOfAnotherPlacementOrPageChangesNothing)
{
    Canvas canvas;
    canvas.begin(2);
    // The draft carries the id of the pending placement and the page it began on. Both have to
    // match the model when the images are placed.
    std::optional<DrawingGesture> gesture = ImagePlacements::placementDraft(canvas.model, QPointF(10, 10));
    ASSERT_TRUE(gesture);
    gesture->current = QPointF(200, 200);
    DrawingGesture stale = *gesture;
    stale.placementID = QUuid::createUuid();
    DrawingGesture elsewhere = *gesture;
    elsewhere.pageID = u"p2"_s;
    for (const DrawingGesture& each : {stale, elsewhere})
        ImagePlacements::placeImages(canvas.model, each, 1);
    EXPECT_TRUE(canvas.images().isEmpty());
    EXPECT_EQ(canvas.pending(), 2);
    // The unchanged gesture does place an image. So the two refusals above came from the id and
    // the page, not from the size of the drag.
    ImagePlacements::placeImages(canvas.model, *gesture, 1);
    EXPECT_EQ(canvas.images().size(), 1);
}

// Overlay ------------------------------------------------------------------------------

namespace {

// Holds a parent layer and the overlay that adds its layers to it. Layers are looked up by name
// each time, because an update may remove them, and a null root means that nothing is shown.
struct Overlay {
    OverlayLayer parent;
    DragGridOverlay overlay;
    QSizeF bounds{800, 600};

    const OverlayLayer* root() const { return parent.find(DragGridOverlay::kName); }
    const OverlayLayer* lines() const { return root() ? root()->find(u"lines"_s) : nullptr; }
    const OverlayLayer* label() const { return root() ? root()->find(u"label"_s) : nullptr; }
    qsizetype thumbnails() const
    {
        const OverlayLayer* images = root() ? root()->find(u"images"_s) : nullptr;
        return images ? qsizetype(images->children().size()) : 0;
    }
    // Closed shapes of the path: rectangles and ellipses start with a move.
    int subpaths() const
    {
        int count = 0;
        const QPainterPath& path = lines()->path();
        for (int i = 0; i < path.elementCount(); ++i)
            count += path.elementAt(i).isMoveTo();
        return count;
    }
};

// Builds a gesture without a canvas, from the top left to the bottom right of the rectangle. It
// has no placement id, so it is an ordinary drawing until a test sets one.
DrawingGesture drawing(EditorTool tool, QRectF r, DragGrid grid, int textColumns = 1)
{
    DrawingGesture g;
    g.tool = tool;
    g.pageID = u"p1"_s;
    g.start = r.topLeft();
    g.current = r.bottomRight();
    g.grid = grid;
    g.textColumnCount = textColumns;
    return g;
}

GridPlacementRequest queue(int count)
{
    GridPlacementRequest request;
    request.id = QUuid::createUuid();
    request.images = true;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("I%1").arg(i);
        request.items.append(QJsonObject{{u"id"_s, id}});
        // The hue moves on by 40 for each image, which gives the thumbnails colours that can be
        // told apart.
        request.thumbnails.insert(id, swatch(QColor::fromHsv(i * 40, 255, 255)));
    }
    return request;
}

} // namespace

TEST(DragGridOverlay, ShowsWhatTheDragWillMake)
{
    const GridPlacementRequest images = queue(3);
    // Makes the gesture of a placement drag. The id is passed in so that a case can also use one
    // that does not belong to the request.
    const auto placing = [&](DragGrid grid, std::optional<QUuid> id) {
        DrawingGesture g = drawing(EditorTool::frame, QRectF(10, 10, 200, 100), grid);
        g.placementID = id;
        return g;
    };
    struct Case {
        const char* name;
        DrawingGesture gesture;
        bool shown;
        int shapes;
        qsizetype thumbnails;
        QString label;
    };
    // A lone rectangle needs no preview, but a 1 × 1 placement does, because it shows the image.
    // Three images in a 2 × 2 grid give four shapes and three thumbnails. When the gesture's id is
    // not the request's, the cells still appear but the images do not.
    const std::vector<Case> cases{
        {"a single rectangle", drawing(EditorTool::rect, QRectF(10, 10, 100, 80), {1, 1}), false, 0, 0, {}},
        {"a 3 x 2 grid", drawing(EditorTool::rect, QRectF(10, 10, 300, 200), {3, 2}), true, 6, 0, u"3 × 2"_s},
        {"a 1 x 1 placement", placing({1, 1}, images.id), true, 1, 1, u"1 × 1"_s},
        {"a 2 x 2 placement of three images", placing({2, 2}, images.id), true, 4, 3, u"2 × 2"_s},
        {"another request's drag", placing({2, 2}, QUuid::createUuid()), true, 4, 0, u"2 × 2"_s},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Overlay o;
        o.overlay.update(&o.parent, o.bounds, test.gesture, &images, QPointF(5, 7), 2);
        ASSERT_EQ(o.root() != nullptr, test.shown);
        // When nothing is shown the layers read below do not exist, so the case ends here.
        if (!test.shown)
            continue;
        EXPECT_EQ(o.subpaths(), test.shapes);
        EXPECT_EQ(o.thumbnails(), test.thumbnails);
        EXPECT_EQ(o.label()->text(), test.label);
        // The tolerance covers a colour stored with 8 bits per channel, where 0.08 becomes 20 /
        // 255, about 0.078.
        EXPECT_NEAR(o.lines()->fillColour().alphaF(), 0.08, 0.003);
    }
}

TEST(DragGridOverlay, ThumbnailsFillTheirCellsInOrder)
{
    Overlay o;
    const GridPlacementRequest images = queue(3);
    DrawingGesture g = drawing(EditorTool::frame, QRectF(0, 0, 400, 300), {2, 2});
    g.placementID = images.id;
    o.overlay.update(&o.parent, o.bounds, g, &images, QPointF(10, 20), 1);
    const OverlayLayer* shown = o.root()->find(u"images"_s);
    ASSERT_EQ(shown->children().size(), 3u);
    const QList<QRectF> cells = g.grid.cells(g.rect());
    for (int i = 0; i < 3; ++i) {
        const OverlayLayer& thumbnail = *shown->children()[size_t(i)];
        EXPECT_EQ(thumbnail.imageTarget(), cells[i].translated(10, 20));
        EXPECT_TRUE(thumbnail.imageFill());
        // Equal cache keys mean that the layer shares the request's image data and has not made a
        // scaled copy of it.
        EXPECT_EQ(thumbnail.image().cacheKey(), images.thumbnails.value(QStringLiteral("I%1").arg(i)).cacheKey());
    }
    // Moving the pointer keeps the layers; a smaller grid drops only the difference.
    const OverlayLayer* first = shown->children()[0].get();
    g.current = QPointF(500, 350);
    // Two cells are left for three images, so the third layer goes, while the first stays the same
    // object with a new target.
    g.grid = {2, 1};
    o.overlay.update(&o.parent, o.bounds, g, &images, QPointF(10, 20), 1);
    ASSERT_EQ(shown->children().size(), 2u);
    EXPECT_EQ(shown->children()[0].get(), first);
    // Painted, the thumbnail covers its cell: the swatch's colour in the middle.
    QImage canvas(800, 600, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    o.parent.paint(painter);
    painter.end();
    const QRectF cell = g.grid.cells(g.rect()).first().translated(10, 20);
    const QColor middle = canvas.pixelColor(cell.center().toPoint());
    const QColor swatchColour = images.thumbnails.value(u"I0"_s).pixelColor(0, 0);
    // Under the cells' 8 % wash.
    EXPECT_NEAR(middle.red(), swatchColour.red(), 24);
    EXPECT_NEAR(middle.green(), swatchColour.green(), 24);
    EXPECT_NEAR(middle.blue(), swatchColour.blue(), 24);
    // The next update without a drawing removes everything.
    o.overlay.update(&o.parent, o.bounds, std::nullopt, &images, QPointF(10, 20), 1);
    // The overlay takes its root layer out of the parent instead of hiding it, so an idle canvas
    // carries none of these layers.
    EXPECT_EQ(o.root(), nullptr);
    EXPECT_TRUE(o.parent.children().empty());
    EXPECT_EQ(o.overlay.thumbnailCount(), 0);
}

TEST(DragGridOverlay, EllipsesAndTextColumns)
{
    Overlay o;
    o.overlay.update(&o.parent, o.bounds, drawing(EditorTool::ellipse, QRectF(0, 0, 200, 100), {2, 1}), nullptr,
                     QPointF(), 1);
    QPainterPath rects;
    for (const QRectF& cell : DragGrid{2, 1}.cells(QRectF(0, 0, 200, 100)))
        rects.addRect(cell);
    // An ellipse is drawn with curves, a rectangle without.
    bool curved = false;
    // Looks for curve elements in the path. Counting shapes would not tell ellipses from
    // rectangles, as both begin with a move.
    for (int i = 0; i < o.lines()->path().elementCount(); ++i)
        curved |= o.lines()->path().elementAt(i).isCurveTo();
    EXPECT_TRUE(curved);
    EXPECT_EQ(o.subpaths(), 2);

    const DrawingGesture text = drawing(EditorTool::text, QRectF(0, 0, 300, 100), {1, 1}, 3);
    const QList<QRectF> columns = text.columnGuides();
    ASSERT_EQ(columns.size(), 3);
    o.overlay.update(&o.parent, o.bounds, text, nullptr, QPointF(), 1);
    EXPECT_EQ(o.label()->text(), u"3 columns"_s);
    // Wider than the 76 of a grid label, since this text is longer.
    EXPECT_EQ(o.label()->labelFrame().width(), 96);
    // The outline and two lines at each of the two gutters.
    QList<double> verticals;
    const QPainterPath& path = o.lines()->path();
    // Collects the lines that run straight from y 0 to 100. It looks at pairs of elements, so it
    // stops one before the end. The outline does not count, because its first line runs along the
    // top and not down.
    for (int i = 0; i + 1 < path.elementCount(); ++i)
        if (path.elementAt(i).isMoveTo() && path.elementAt(i + 1).isLineTo()
            && path.elementAt(i).x == path.elementAt(i + 1).x && path.elementAt(i).y == 0
            && path.elementAt(i + 1).y == 100)
            verticals << path.elementAt(i).x;
    // From left to right: where the first column ends, where the second begins and ends, and where
    // the third begins.
    EXPECT_EQ(verticals, (QList<double>{columns[0].right(), columns[1].left(), columns[1].right(), columns[2].left()}));
    // One move for the outline and one for each of the four gutter lines.
    EXPECT_EQ(o.subpaths(), 5);
}

TEST(DragGridOverlay, TheLabelFollowsThePointerWithinTheBounds)
{
    struct Case {
        QPointF pointer;
        QRectF frame;
    };
    // The label sits 12 to the right of the pointer and 12 below it, so (100, 100) gives (112,
    // 112). At (790, 590) that would be (802, 602), which is held back to (720, 574). At (−50,
    // −40) it would be (−38, −28), which is raised to 0.
    const std::vector<Case> cases{
        {{100, 100}, {112, 112, 76, 21}},
        {{790, 590}, {800 - 76 - 4, 600 - 26, 76, 21}},
        {{-50, -40}, {0, 0, 76, 21}},
    };
    Overlay o;
    for (const Case& test : cases) {
        DrawingGesture g = drawing(EditorTool::rect, QRectF(0, 0, 10, 10), {2, 2});
        g.current = test.pointer;
        o.overlay.update(&o.parent, o.bounds, g, nullptr, QPointF(), 1);
        EXPECT_EQ(o.label()->labelFrame(), test.frame);
    }
    // These bounds are smaller than the label, so its limits turn negative: 50 − 76 − 4 = −30 and
    // 20 − 26 = −6. The lower limit of 0 has to win, which keeps the start of the text in view.
    o.bounds = QSizeF(50, 20);
    o.overlay.update(&o.parent, o.bounds, drawing(EditorTool::rect, QRectF(0, 0, 10, 10), {2, 2}), nullptr, QPointF(),
                     1);
    EXPECT_EQ(o.label()->labelFrame().topLeft(), QPointF(0, 0));
}

TEST(DragGridOverlay, TheCanvasShowsThePlacementDrag)
{
    Canvas canvas;
    canvas.begin({prepared(10, 10, Qt::red), prepared(10, 10, Qt::green), prepared(10, 10, Qt::blue)});
    canvas.key(Qt::Key_Right);
    canvas.key(Qt::Key_Up);
    canvas.press(20, 20);
    canvas.move(300, 300);
    // The overlays are laid out when the viewport is presented, so without this call the drag
    // would not show up in the layers yet. The same goes for their removal after the release.
    canvas.view.presentViewport();
    const OverlayLayer* root = canvas.view.overlay().find(DragGridOverlay::kName);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(canvas.view.dragGridOverlay().thumbnailCount(), 3);
    EXPECT_EQ(root->find(u"label"_s)->text(), u"2 × 2"_s);
    canvas.release(300, 300);
    canvas.view.presentViewport();
    EXPECT_EQ(canvas.view.overlay().find(DragGridOverlay::kName), nullptr);
    // The 10 × 10 images fill their cells after a drag. Their natural size plays no part, as it
    // would with a click.
    EXPECT_EQ(canvas.images().size(), 3);
}

// Bar ----------------------------------------------------------------------------------

TEST(ImagePlacementBar, ShowsTheUploadOrThePendingPlacement)
{
    Canvas canvas;
    // The bar is made before anything happens on the model, so each change below has to reach it
    // through the model's own notifications.
    ImagePlacementBar bar(&canvas.model);
    EXPECT_TRUE(bar.isHidden());

    canvas.model.setImageUploadProgress(u"Uploading 2 of 5"_s);
    EXPECT_FALSE(bar.isHidden());
    EXPECT_TRUE(bar.uploading());
    EXPECT_EQ(bar.progressText(), u"Uploading 2 of 5"_s);
    EXPECT_EQ(bar.shownItems().size(), 3);
    canvas.model.setImageUploadProgress(std::nullopt);
    EXPECT_TRUE(bar.isHidden());

    canvas.begin(3);
    EXPECT_TRUE(bar.placing());
    EXPECT_EQ(bar.countText(), u"3"_s);
    // A 1 × 1 grid is not worth a text, so its item is left out. That gives the count against
    // which the extra item is checked below.
    EXPECT_TRUE(bar.gridText().isEmpty());
    const qsizetype withoutGrid = bar.shownItems().size();
    EXPECT_EQ(withoutGrid, 5);
    canvas.key(Qt::Key_Right, 2);
    canvas.key(Qt::Key_Up);
    EXPECT_EQ(bar.gridText(), u"3 × 2"_s);
    EXPECT_EQ(bar.shownItems().size(), withoutGrid + 1);

    // A 1 x 1 drag places one; the bar counts the rest with the grid back to 1 x 1.
    canvas.model.setPlacementGrid({});
    canvas.drag(QRectF(20, 20, 100, 100));
    EXPECT_EQ(bar.countText(), u"2"_s);
    EXPECT_TRUE(bar.gridText().isEmpty());

    // "Grid…" hands the images to the sheet; the bar hides.
    for (QPushButton* button : bar.findChildren<QPushButton*>())
        if (button->text() == u"Grid…"_s)
            button->click();
    EXPECT_NE(featureState<GridPlacementState>(canvas.model).gridRequest(), nullptr);
    EXPECT_TRUE(bar.isHidden());
}

// Place Image… ---------------------------------------------------------------------------

TEST(ImagePlacement, PlaceImageAsksTheInstalledChooserAndPlacesTheChosenFiles)
{
    Canvas canvas;
    // Registering the vector editing replaces global services, so the ones in place before are
    // remembered and put back at the end.
    ContextMenuFeatures* const previous = EditingServices::contextMenuFeatures();
    ShapeEditing* const shapes = EditorServices::shapeEditing();
    registerVectorEditing();
    ContextMenuFeatures* features = EditingServices::contextMenuFeatures();
    ASSERT_NE(features, nullptr);
    // Without a chooser there is no way to ask for files, so the menu must not offer to import
    // images.
    EXPECT_FALSE(features->importsImages());

    QTemporaryDir folder;
    const QString file = folder.filePath(u"wide.png"_s);
    QImage image(60, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(file));
    QList<EditorModel::ImagePanel> asked;
    // Stands in for the file dialog and answers at once. A panel that accepts several files gets
    // the same file twice, and a single one gets an empty list, which means the user cancelled.
    ImagePlacements::setFileChooser(
        [&](EditorModel& model, const EditorModel::ImagePanel& panel, std::function<void(const QStringList&)> chosen) {
            EXPECT_EQ(&model, &canvas.model);
            asked.append(panel);
            chosen(panel.multiple ? QStringList{file, file} : QStringList{});
        });
    EXPECT_TRUE(features->importsImages());
    features->importImage(canvas.model, false, false, false);
    features->importImage(canvas.model, true, false, false);
    // The chooser refers to local variables of this test, so it has to be gone before they are.
    // Clearing it ahead of the assertions makes sure of that even when one of them fails and
    // returns early.
    ImagePlacements::setFileChooser({});
    EditingServices::setContextMenuFeatures(previous);
    EditorServices::setShapeEditing(shapes);

    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[0].multiple);
    EXPECT_EQ(asked[0].confirm, u"Place Image"_s);
    EXPECT_EQ(asked[0].message, u"Place an image. The original remains untouched."_s);
    EXPECT_FALSE(asked[1].multiple);
    EXPECT_EQ(asked[1].confirm, u"Use Mask"_s);
    // The cancelled mask panel left the placement of both files alone.
    ASSERT_EQ(canvas.pending(), 2);
    // The width of 60 comes from the image file itself, so the chosen file was really read.
    EXPECT_EQ(canvas.model.placement()->items.at(0).toObject().value(u"width"), QJsonValue(60));
}
