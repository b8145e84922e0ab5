/*
 * Tests that cropping an image changes the document in single undoable steps and that the crop
 * overlay puts the picture where the page renderer draws it. The gesture and key tests build a
 * CropCanvas, send pointer or key events to its view and read the result back from the model's
 * JSON document. Tests of the plain functions use Model, which has no view. The overlay tests hand
 * a node straight to ImageCropOverlay and inspect its layers. On a canvas the layers catch up with
 * the model during a refresh, so a test refreshes after changing state and before looking at them.
 */
#include "canvas/ImageCropEditing.h"
#include "canvas/ImageCropOverlay.h"

#include "HandleCanvasSupport.h"
#include "PictureCompare.h"
#include "model/EditorModel.h"
#include "model/ModelFixtures.h"
#include "render/ImageCrop.h"
#include "render/PageRenderer.h"

#include <QBuffer>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace brevant;
using namespace brevant::test;

namespace {

using L1 = QLatin1StringView;

// The img node gives round numbers: a 200 × 100 picture covering a 100 × 100 frame is shown at
// scale 1, with 50 units reaching out on the left and on the right. The lockedImg, inLocked and
// box nodes serve as refusals: an image that is locked itself, an unlocked image whose parent
// frame is locked, and a node that is no image.
const char* const kDocument = R"({
  "p1": {"kind": "page", "width": 600, "height": 500, "order": 0},
  "img": {"kind": "image", "page": "p1", "x": 100, "y": 100, "width": 100, "height": 100, "order": 1,
          "naturalWidth": 200, "naturalHeight": 100},
  "lockedImg": {"kind": "image", "page": "p1", "locked": true, "x": 300, "y": 100, "width": 50, "height": 50, "order": 2},
  "lockedFrame": {"kind": "rect", "page": "p1", "isFrame": true, "locked": true, "x": 400, "y": 200, "width": 100,
                  "height": 100, "order": 3},
  "inLocked": {"kind": "image", "page": "p1", "parentFrame": "lockedFrame", "x": 410, "y": 210, "width": 20,
               "height": 20, "order": 4},
  "box": {"kind": "rect", "page": "p1", "x": 0, "y": 0, "width": 10, "height": 10, "order": 5}
})";

// The document without a canvas, for tests that call the crop functions directly. The page is
// chosen here because the tests go on to select and edit nodes of p1.
struct Model {
    EditorModel model{documentFile(kDocument)};
    Model() { model.choosePage(QStringLiteral("p1"), false); }
    QJsonObject node(const char* id) { return model.document().value(L1(id)).toObject(); }
};

// A 40 × 20 picture of four coloured quadrants as a PNG data source.
QString quadrants()
{
    QImage picture(40, 20, QImage::Format_ARGB32);
    // The four colours differ in at least one full channel, so a picture that is shifted, mirrored
    // or turned shows up as a large difference per pixel. Clockwise from the top left they are
    // red, blue, yellow and green.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            picture.setPixel(x, y, x < 20 ? (y < 10 ? 0xFFFF0000 : 0xFF00FF00) : (y < 10 ? 0xFF0000FF : 0xFFFFFF00));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // PNG keeps the pixels exactly, so the decoded picture has the same colours as the ones set
    // above.
    picture.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(buffer.data().toBase64());
}

// A canvas in crop mode on "img", whose 200 × 100 picture covers its frame and reaches
// from x 50 to 250 on the page.
struct CropCanvas : HandleCanvas {
    // The frame argument picks what a drag moves: the frame when true, the picture inside it when
    // false.
    explicit CropCanvas(bool frame) : HandleCanvas(kDocument)
    {
        beginImageCrop(model, QStringLiteral("img"));
        // This has to come after beginImageCrop, which sets cropMovesFrame back to false. In the
        // other order a canvas asked for with frame = true would still move the picture.
        model.setCropMovesFrame(frame);
        refresh();
    }
    // The picture's box in page coordinates, worked out from the node as it is now. It is computed
    // anew on each call, so a test can compare the values before and after an edit.
    QJsonObject picture() { return ImageCrop::selection(node("img"), false); }
};

// A missing key reads as 0, so an expectation of 0 does not show that the key exists.
double at(const QJsonObject& node, const char* key) { return node.value(L1(key)).toDouble(); }

} // namespace

// Runs each gesture on a fresh canvas and checks both boxes, the frame's and the picture's.
// Checking the one that should stay matters as much as checking the one that moves: moving the
// frame alone means the crop values must change to hold the picture still on the page.
TEST(ImageCropEditing, CanvasGesturesInCropModeAreOneUndoStepEach)
{
    struct Case {
        const char* name;
        bool frame;
        QPointF from, to;
        CanvasModifiers held;
        const char* label;
        QRectF frameAfter; // the node's box after the gesture
        QRectF pictureAfter; // the placed picture's page box after it
    };
    CanvasModifiers shift;
    shift.shift = true;
    // The boxes before the gesture. The expected results are written as shifts of these two, so a
    // row shows directly which of them moved.
    const QRectF frame(100, 100, 100, 100), picture(50, 100, 200, 100);
    // Some rows depend on where the press lands. At (60, 150) it is on the picture, which starts
    // at x 50, but outside the frame, which starts at 100. With Shift a move of (15, 5) becomes
    // (15, 0). The move by 150 puts the picture's left edge at 200, exactly the frame's right
    // edge, so nothing limits the picture to covering its frame. The corner handle goes from (200,
    // 200) to (180, 190), which turns 100 × 100 into 80 × 90.
    const std::vector<Case> cases{
        {"picture dragged inside the frame",
         false,
         {150, 150},
         {170, 150},
         {},
         "Reposition image",
         frame,
         picture.translated(20, 0)},
        {"picture dragged where it reaches beyond the frame",
         false,
         {60, 150},
         {40, 150},
         {},
         "Reposition image",
         frame,
         picture.translated(-20, 0)},
        {"picture dragged with Shift keeps the larger component",
         false,
         {150, 150},
         {165, 155},
         shift,
         "Reposition image",
         frame,
         picture.translated(15, 0)},
        {"picture dragged past its room follows the pointer",
         false,
         {150, 150},
         {300, 150},
         {},
         "Reposition image",
         frame,
         picture.translated(150, 0)},
        {"frame dragged, picture stays",
         true,
         {150, 150},
         {150, 170},
         {},
         "Move crop frame",
         frame.translated(0, 20),
         picture},
        {"frame's corner handle dragged, picture stays",
         true,
         {200, 200},
         {180, 190},
         {},
         "Move crop frame",
         QRectF(100, 100, 80, 90),
         picture},
    };
    for (const Case& c : cases) {
        CropCanvas canvas(c.frame);
        const QJsonObject before = canvas.node("img");
        canvas.view.pointerDown(canvas.at(c.from.x(), c.from.y()), c.held, 1);
        // A stop halfway gives the gesture two drag steps. If a step added its movement to the
        // result of the one before instead of measuring from the press, the final box would be
        // off.
        canvas.view.pointerDragged(canvas.at((c.from.x() + c.to.x()) / 2, (c.from.y() + c.to.y()) / 2), c.held);
        canvas.view.pointerDragged(canvas.at(c.to.x(), c.to.y()), c.held);
        // The whole node is compared, so a drag step that wrote any key of it into the document
        // would be noticed.
        EXPECT_EQ(canvas.node("img"), before) << c.name << ": a drag step only previews";
        canvas.view.pointerUp(canvas.at(c.to.x(), c.to.y()), c.held);
        const QJsonObject node = canvas.node("img");
        EXPECT_EQ(canvas.model.undoLabel(), QString::fromLatin1(c.label)) << c.name;
        // Finishing a gesture does not leave crop mode, so the next drag goes on cropping the same
        // image.
        EXPECT_EQ(canvas.model.editingImageID(), std::optional<QString>(QStringLiteral("img"))) << c.name;
        const QRectF box(at(node, "x"), at(node, "y"), at(node, "width"), at(node, "height"));
        const QJsonObject placed = canvas.picture();
        const QRectF shown(at(placed, "x"), at(placed, "y"), at(placed, "width"), at(placed, "height"));
        // The tolerance allows for rounding, since the picture's box is derived from stored crop
        // values and is not stored itself.
        for (const auto& [got, want] : {std::pair(box, c.frameAfter), std::pair(shown, c.pictureAfter)}) {
            EXPECT_NEAR(got.x(), want.x(), 1e-9) << c.name;
            EXPECT_NEAR(got.y(), want.y(), 1e-9) << c.name;
            EXPECT_NEAR(got.width(), want.width(), 1e-9) << c.name;
            EXPECT_NEAR(got.height(), want.height(), 1e-9) << c.name;
        }
        // A single undo has to bring back the exact node and leave nothing further to undo. The
        // second half also shows that entering crop mode adds no undo step of its own.
        canvas.model.undo();
        EXPECT_EQ(canvas.node("img"), before) << c.name;
        EXPECT_FALSE(canvas.model.canUndo()) << c.name << ": the whole gesture is one step";
    }
}

// A press and release on the same point must not leave an empty undo step behind, and must not end
// crop mode either.
TEST(ImageCropEditing, CropPressesThatChangeNothingWriteNothing)
{
    CropCanvas canvas(false);
    const QJsonObject before = canvas.node("img");
    canvas.view.pointerDown(canvas.at(150, 150), {}, 1);
    canvas.view.pointerUp(canvas.at(150, 150), {});
    EXPECT_EQ(canvas.node("img"), before);
    EXPECT_FALSE(canvas.model.canUndo());
    EXPECT_EQ(canvas.model.editingImageID(), std::optional<QString>(QStringLiteral("img")));
}

TEST(ImageCropEditing, PictureHandlesScaleThePictureInOneStep)
{
    CropCanvas canvas(false);
    const QJsonObject before = canvas.node("img");
    CanvasModifiers shift;
    shift.shift = true;
    // The picture's bottom-right corner, outside the frame, dragged out proportionally.
    canvas.view.pointerDown(canvas.at(250, 200), shift, 1);
    // The move of (40, 20) has the picture's own proportion of 2 to 1, so both directions ask for
    // the same growth. The test pins the shape and the direction of the change, not the exact
    // size.
    canvas.view.pointerDragged(canvas.at(290, 220), shift);
    canvas.view.pointerUp(canvas.at(290, 220), shift);
    EXPECT_EQ(canvas.model.undoLabel(), QStringLiteral("Reposition image"));
    const QJsonObject placed = canvas.picture();
    EXPECT_GT(at(placed, "width"), 200);
    EXPECT_NEAR(at(placed, "width") / at(placed, "height"), 2, 1e-9) << "the picture keeps its shape";
    EXPECT_EQ(at(canvas.node("img"), "x"), 100) << "the frame stays";
    canvas.model.undo();
    EXPECT_EQ(canvas.node("img"), before);
    EXPECT_FALSE(canvas.model.canUndo());
}

// A plain arrow key moves by 1 page unit and one with Shift by 10, with y growing downwards, so Up
// is negative. The cropMovesFrame flag decides whether the frame or the picture takes the step,
// and the other must stay where it is on the page.
TEST(ImageCropEditing, ArrowKeysInCropModeNudgeTheCropNotTheLayer)
{
    struct Case {
        bool frame;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* label;
        QPointF frameMove, pictureMove;
    };
    const std::vector<Case> cases{
        {false, Qt::Key_Right, Qt::NoModifier, "Reposition image", {0, 0}, {1, 0}},
        {false, Qt::Key_Left, Qt::ShiftModifier, "Reposition image", {0, 0}, {-10, 0}},
        {true, Qt::Key_Up, Qt::ShiftModifier, "Move crop frame", {0, -10}, {0, 0}},
        {true, Qt::Key_Down, Qt::NoModifier, "Move crop frame", {0, 1}, {0, 0}},
    };
    for (const Case& c : cases) {
        CropCanvas canvas(c.frame);
        const QJsonObject before = canvas.node("img");
        const QJsonObject placedBefore = canvas.picture();
        QTest::keyClick(&canvas.view, c.key, c.modifiers);
        const QJsonObject node = canvas.node("img");
        const QJsonObject placed = canvas.picture();
        EXPECT_EQ(canvas.model.undoLabel(), QString::fromLatin1(c.label)) << c.key;
        // Changes are compared instead of positions, so a row with {0, 0} states that this box did
        // not move.
        EXPECT_NEAR(at(node, "x") - at(before, "x"), c.frameMove.x(), 1e-9) << c.key;
        EXPECT_NEAR(at(node, "y") - at(before, "y"), c.frameMove.y(), 1e-9) << c.key;
        EXPECT_NEAR(at(placed, "x") - at(placedBefore, "x"), c.pictureMove.x(), 1e-9) << c.key;
        EXPECT_NEAR(at(placed, "y") - at(placedBefore, "y"), c.pictureMove.y(), 1e-9) << c.key;
        canvas.model.undo();
        EXPECT_EQ(canvas.node("img"), before) << c.key;
        EXPECT_FALSE(canvas.model.canUndo()) << c.key << ": one press is one step";
    }
}

TEST(ImageCropEditing, TheCanvasShowsTheCropOverlayOnlyInCropMode)
{
    // Starts from HandleCanvas and not CropCanvas, because the overlay must first be seen hidden,
    // before crop mode begins.
    HandleCanvas canvas(kDocument);
    const OverlayLayer& root = canvas.view.imageCropOverlay().root();
    EXPECT_EQ(canvas.view.overlay().find(QStringLiteral("imageCrop")), &root);
    const auto& layers = canvas.view.overlay().children();
    // Gives the position of a layer among its siblings, where a later one lies above an earlier
    // one. An unknown name gives the number of layers, so a missing imageCrop layer makes the
    // comparison below fail.
    const auto index = [&](const char* name) {
        return std::find_if(layers.begin(), layers.end(), [&](const auto& l) { return l->name() == L1(name); })
               - layers.begin();
    };
    EXPECT_LT(index("imageCrop"), index("handles")) << "the handles stay above the dimmed picture";
    EXPECT_FALSE(root.visible());
    // Crop mode starts with the picture as the part that moves. The outline then traces the frame,
    // which is the part that stays.
    beginImageCrop(canvas.model, QStringLiteral("img"));
    canvas.refresh();
    EXPECT_TRUE(root.visible());
    // The dashed outline goes around whatever drags move, in the frame's own coordinates.
    EXPECT_EQ(canvas.view.imageCropOverlay().outline().path().boundingRect(), QRectF(0, 0, 100, 100));
    // Now the frame moves and the outline traces the picture instead. In the frame's coordinates
    // the picture's left edge is 50 − 100 = −50, and its width is still 200.
    canvas.model.setCropMovesFrame(true);
    canvas.refresh();
    EXPECT_EQ(canvas.view.imageCropOverlay().outline().path().boundingRect(), QRectF(-50, 0, 200, 100));
    canvas.model.setEditingImageID(std::nullopt);
    canvas.refresh();
    EXPECT_FALSE(root.visible());
}

TEST(ImageCropEditing, BeginImageCropEntersCropModeOnAWritableImage)
{
    // Sets selection, tool, crop flag and inspector section to something other than what crop mode
    // needs, so the checks below prove that beginImageCrop changed them.
    Model m;
    m.model.select(IdSet{QStringLiteral("box")});
    m.model.setTool(EditorTool::rect);
    m.model.setCropMovesFrame(true);
    m.model.setInspectorSection(QStringLiteral("Layout"));
    beginImageCrop(m.model, QStringLiteral("img"));
    EXPECT_EQ(m.model.editingImageID(), std::optional<QString>(QStringLiteral("img")));
    EXPECT_EQ(m.model.selectionIDs(), IdSet{QStringLiteral("img")});
    EXPECT_EQ(m.model.tool(), EditorTool::select);
    EXPECT_FALSE(m.model.cropMovesFrame());
    EXPECT_EQ(m.model.inspectorSection(), QStringLiteral("Design"));

    // Without an id the primary selection is taken.
    Model other;
    other.model.select(IdSet{QStringLiteral("img")});
    beginImageCrop(other.model);
    EXPECT_EQ(other.model.editingImageID(), std::optional<QString>(QStringLiteral("img")));
}

TEST(ImageCropEditing, BeginImageCropRefusesWhatCannotBeCropped)
{
    // The reasons differ: lockedImg is locked itself, inLocked is held by its locked parent frame,
    // box is a rectangle, and missing is not in the document at all.
    for (const char* id : {"lockedImg", "inLocked", "box", "missing"}) {
        Model m;
        beginImageCrop(m.model, QString::fromLatin1(id));
        EXPECT_FALSE(m.model.editingImageID().has_value()) << id;
    }
    Model none;
    beginImageCrop(none.model);
    EXPECT_FALSE(none.model.editingImageID().has_value()) << "nothing selected";

    Model viewer;
    auto connection = std::make_shared<FakeConnection>();
    connection->currentRole = QStringLiteral("viewer");
    viewer.model.setLive(connection);
    // Without this check the test could pass for the wrong reason, with a model that is still
    // writable.
    ASSERT_TRUE(viewer.model.readOnly());
    beginImageCrop(viewer.model, QStringLiteral("img"));
    EXPECT_FALSE(viewer.model.editingImageID().has_value()) << "read-only";
    // Detaches the connection while both it and the model still exist.
    viewer.model.setLive(nullptr);
}

TEST(ImageCropEditing, EachNudgeIsOneLabelledUndoStep)
{
    Model m;
    const QJsonObject before = m.node("img");
    beginImageCrop(m.model, QStringLiteral("img"));
    nudgeImageCrop(m.model, 10, 0);
    EXPECT_EQ(m.model.undoLabel(), QStringLiteral("Reposition image"));
    // ImageCrop::placement is relative to the frame: the picture starts at −50 and is at −40 after
    // the nudge. The node's x stays 100, as the next line checks.
    EXPECT_NEAR(ImageCrop::placement(m.node("img")).x(), ImageCrop::placement(before).x() + 10, 1e-9);
    EXPECT_EQ(m.node("img").value(L1("x")).toDouble(), 100);

    m.model.setCropMovesFrame(true);
    nudgeImageCrop(m.model, 0, -10);
    EXPECT_EQ(m.model.undoLabel(), QStringLiteral("Move crop frame"));
    EXPECT_EQ(m.node("img").value(L1("y")).toDouble(), 90);
    // The two nudges come off in reverse order. After the first undo the label belongs to the
    // picture's nudge again, which shows that the steps were not merged.
    m.model.undo();
    EXPECT_EQ(m.model.undoLabel(), QStringLiteral("Reposition image"));
    m.model.undo();
    EXPECT_EQ(m.node("img"), before);

    // Out of crop mode a nudge does nothing.
    m.model.setEditingImageID(std::nullopt);
    nudgeImageCrop(m.model, 5, 5);
    EXPECT_EQ(m.node("img"), before);
}

TEST(ImageCropOverlay, HiddenWithoutACropAndDecodedOncePerSource)
{
    ImageCropOverlay overlay;
    EXPECT_FALSE(overlay.root().visible());
    QJsonObject node = json(R"({"x": 10, "y": 20, "width": 100, "height": 50, "radius": 400})");
    node.insert(QStringLiteral("src"), quadrants());
    overlay.update(node, QPointF(5, 5), 2, false);
    EXPECT_TRUE(overlay.root().visible());
    EXPECT_EQ(overlay.decodes(), 1);
    EXPECT_EQ(overlay.photo().image().size(), QSize(40, 20));
    // The photo is the dimmed copy of the whole picture. Its target rectangle is in the frame's
    // coordinates, and the root layer's transform takes it to the view.
    EXPECT_EQ(overlay.photo().opacity(), 0.25);
    EXPECT_EQ(overlay.photo().imageTarget(), ImageCrop::placement(node));
    EXPECT_TRUE(overlay.outline().cosmetic());
    EXPECT_EQ(overlay.outline().dash(), (QList<qreal>{4, 4}));
    EXPECT_EQ(overlay.outline().strokeColour(), QColor::fromRgbF(0.32f, 0.49f, 0.81f));
    EXPECT_EQ(overlay.outline().path().boundingRect(), QRectF(0, 0, 100, 50)) << "the frame while the picture moves";
    // The oversized radius is limited to 25: the corner of the frame is dimmed, its middle not.
    EXPECT_TRUE(overlay.photo().clip().contains(QPointF(1, 1)));
    EXPECT_FALSE(overlay.photo().clip().contains(QPointF(50, 25)));
    // This point tells a round corner from a stretched one. With a radius of 25 both ways it lies
    // 23 from the corner's centre at (25, 25), so it is inside the frame and not dimmed. Limiting
    // the radius separately to half the width and half the height would give a 50 × 25 corner,
    // which leaves the point outside.
    EXPECT_FALSE(overlay.photo().clip().contains(QPointF(25, 2)));

    const QPainterPath dimmed = overlay.photo().clip();
    overlay.update(node, QPointF(5, 5), 2, true);
    EXPECT_EQ(overlay.outline().path().boundingRect(), ImageCrop::placement(node))
        << "the picture while the frame moves";
    // The dimmed area depends on the frame's shape alone, so switching what a drag moves must not
    // change it.
    EXPECT_EQ(overlay.photo().clip(), dimmed);

    for (const char* key : {"hidden", "deleted", "locked"}) {
        QJsonObject gone = node;
        gone.insert(QLatin1StringView(key), true);
        overlay.update(gone, QPointF(5, 5), 2, false);
        EXPECT_FALSE(overlay.root().visible()) << key;
    }
    overlay.update(std::nullopt, QPointF(), 1, false);
    EXPECT_FALSE(overlay.root().visible());
    // The source was decoded before the overlay was hidden. Showing it again at another zoom
    // reuses that picture, so neither hiding nor zooming costs a decode.
    overlay.update(node, QPointF(5, 5), 3, false);
    EXPECT_TRUE(overlay.root().visible());
    EXPECT_EQ(overlay.decodes(), 1) << "the same source is not decoded again";
    // A new source counts as a decode even when it fails. The old picture must not stay on show
    // under the new source, so the image becomes null.
    node.insert(QStringLiteral("src"), QStringLiteral("data:broken"));
    overlay.update(node, QPointF(5, 5), 3, false);
    EXPECT_EQ(overlay.decodes(), 2);
    EXPECT_TRUE(overlay.photo().image().isNull());
    EXPECT_TRUE(overlay.root().visible()) << "the outline stays";
}

// The page renderer's picture inside the frame and the overlay's picture are the same
// picture at the same place: drawn through the frame, the overlay's photo matches the page.
TEST(ImageCropOverlay, PictureLiesWhereThePageRendererDrawsIt)
{
    // Rotation, crop scale, uneven crop position and an offset are combined, so leaving any of
    // them out of the overlay's placement would move the picture visibly.
    QJsonObject document = json(R"({
      "p1": {"kind": "page", "width": 300, "height": 300, "order": 0, "fill": "#FFFFFF"},
      "img": {"kind": "image", "page": "p1", "x": 70, "y": 90, "width": 160, "height": 110, "order": 1,
              "rotation": 30, "naturalWidth": 40, "naturalHeight": 20, "cropScale": 1.6, "cropX": 20, "cropY": 70,
              "cropOffsetX": 6}})");
    // The JSON object is a copy, so the source has to be added to it and the result put back into
    // the document.
    QJsonObject image = document.value(L1("img")).toObject();
    image.insert(QStringLiteral("src"), quadrants());
    document.insert(QStringLiteral("img"), image);

    const double zoom = 2;
    PageRenderer renderer(false);
    const std::optional<RenderImage> page = renderer.composition(document, QStringLiteral("p1"), zoom, false);
    ASSERT_TRUE(page.has_value());
    const QImage rendered = page->toImage(QRect(0, 0, 600, 600)).convertToFormat(QImage::Format_ARGB32);

    ImageCropOverlay overlay;
    overlay.update(image, QPointF(0, 0), zoom, false);
    QImage drawn(600, 600, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::white);
    {
        // The inner block ends the painter before the image under it is converted and replaced.
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setTransform(overlay.root().transform());
        QPainterPath frame;
        frame.addRect(QRectF(0, 0, 160, 110));
        painter.setClipPath(frame);
        // Draws the photo's image and target by hand. The overlay's own painting would use its
        // opacity of 0.25 and a clip that leaves out the inside of the frame, which is the very
        // area compared here.
        painter.drawImage(overlay.photo().imageTarget(), overlay.photo().image());
    }
    drawn = drawn.convertToFormat(QImage::Format_ARGB32);
    qint64 inside = 0, different = 0;
    const QTransform toFrame = overlay.root().transform().inverted();
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 600; ++x) {
            // The centre of the pixel is taken back to frame coordinates, where the margin can be
            // tested as an upright rectangle despite the rotation.
            const QPointF local = toFrame.map(QPointF(x + 0.5, y + 0.5));
            // Away from the frame's edges and from the quadrant seams, where filtering differs.
            if (!QRectF(3, 3, 154, 104).contains(local))
                continue;
            ++inside;
            // Adds 1 for a pixel whose channels differ clearly and 0 otherwise. Small differences
            // in smoothing stay below the limit, and the few pixels along the colour seams are
            // covered by the 2 % allowed below.
            different += pictures::channelDistance(rendered.pixel(x, y), drawn.pixel(x, y)) > 40;
        }
    // The compared area is 154 × 104 units, about 64,000 pixels at zoom 2. The check fails if most
    // of it fell outside the image, and it keeps the division below away from zero.
    ASSERT_GT(inside, 40000);
    EXPECT_LT(double(different) / double(inside), 0.02) << different << " of " << inside << " pixels differ";
    // The page with the overlay over it, for looking at: written where BREVANT_CROP_PICTURE points.
    if (const QString path = qEnvironmentVariable("BREVANT_CROP_PICTURE"); !path.isEmpty()) {
        image.insert(QStringLiteral("radius"), 24);
        QJsonObject roundedDocument = document;
        roundedDocument.insert(QStringLiteral("img"), image);
        const std::optional<RenderImage> rounded =
            renderer.composition(roundedDocument, QStringLiteral("p1"), zoom, false);
        ASSERT_TRUE(rounded.has_value());
        QImage shown = rounded->toImage(QRect(0, 0, 600, 600));
        QPainter painter(&shown);
        painter.setRenderHint(QPainter::Antialiasing);
        // Both states are painted over each other, so the saved picture shows the frame's outline
        // as well as the picture's.
        for (const bool frameSelected : {false, true}) {
            overlay.update(image, QPointF(0, 0), zoom, frameSelected);
            overlay.root().paint(painter);
        }
        painter.end();
        shown.save(path);
    }
    // On a mismatch both images go to the temporary folder, so they can be compared by eye.
    if (double(different) / double(inside) >= 0.02) {
        rendered.save(QDir::temp().filePath(QStringLiteral("crop-page.png")));
        drawn.save(QDir::temp().filePath(QStringLiteral("crop-overlay.png")));
    }
}
