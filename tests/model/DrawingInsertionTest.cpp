// Frames, text frames, rectangles, ovals and grids drawn on the canvas.
#include "ModelFixtures.h"

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// Page p1 is empty. The orders on p2 jump from 2 to 7, so a new layer's order shows whether it
// follows the highest order or the number of layers. On p3 a frame covers 0 to 500 both ways,
// beside a layer that has no order at all.
const char* const kDocument = R"({
  "p1": {"kind": "page", "width": 1000, "height": 800, "order": 0},
  "p2": {"kind": "page", "width": 1000, "height": 800, "order": 1},
  "p3": {"kind": "page", "width": 1000, "height": 800, "order": 2},
  "one": {"kind": "rect", "page": "p2", "order": 1},
  "two": {"kind": "rect", "page": "p2", "order": 2},
  "seven": {"kind": "rect", "page": "p2", "order": 7},
  "box": {"kind": "rect", "page": "p3", "isFrame": true, "x": 0, "y": 0, "width": 500, "height": 500, "order": 3},
  "loose": {"kind": "rect", "page": "p3"}
})";

DrawingGesture gesture(EditorTool tool, QPointF start, QPointF current, const char* page = "p1")
{
    DrawingGesture g;
    g.tool = tool;
    g.pageID = QString::fromUtf8(page);
    g.start = start;
    g.current = current;
    return g;
}

// Sets a drawing tool first, so that a test can see a successful insertion switch back to the
// select tool.
std::unique_ptr<EditorModel> model(const char* page = "p1")
{
    auto result = std::make_unique<EditorModel>(documentFile(kDocument));
    result->choosePage(QString::fromUtf8(page), false);
    result->setTool(EditorTool::rect);
    return result;
}

// An unknown id gives an empty object, whose values then read as empty strings, zeros or false.
QJsonObject node(EditorModel& m, const QString& id) { return m.document().value(id).toObject(); }

} // namespace

TEST(DrawingInsertion, EachToolDrawsOneLabelledNode)
{
    struct Case {
        EditorTool tool;
        const char* label;
        const char* kind;
        const char* name;
        const char* fill;
    };
    const Case cases[] = {
        {EditorTool::rect, "Draw rectangle", "rect", "Rectangle", "#F17D51"},
        {EditorTool::ellipse, "Draw oval", "ellipse", "Oval", "#F17D51"},
        {EditorTool::frame, "Draw frame", "rect", "Frame", "#FFFFFF"},
        {EditorTool::text, "Draw text", "text", "Text", "#203B30"},
    };
    for (const Case& c : cases) {
        auto m = model();
        // The drag runs up and to the left, from (50, 60) to (10, 20). The stored frame must still
        // have its corner at the top left and positive sizes: x 10, y 20, 40 x 40.
        const std::optional<QString> id = m->insertDrawing(gesture(c.tool, {50, 60}, {10, 20}), 1);
        ASSERT_TRUE(id.has_value()) << c.label;
        const QJsonObject drawn = node(*m, *id);
        EXPECT_EQ(m->undoLabel(), QString::fromUtf8(c.label));
        EXPECT_EQ(drawn.value(QStringLiteral("kind")).toString(), QString::fromUtf8(c.kind)) << c.label;
        EXPECT_EQ(drawn.value(QStringLiteral("name")).toString(), QString::fromUtf8(c.name)) << c.label;
        EXPECT_EQ(drawn.value(QStringLiteral("fill")).toString(), QString::fromUtf8(c.fill)) << c.label;
        EXPECT_EQ(drawn.value(QStringLiteral("page")).toString(), QStringLiteral("p1"));
        EXPECT_EQ(QRectF(drawn.value(QStringLiteral("x")).toDouble(), drawn.value(QStringLiteral("y")).toDouble(),
                         drawn.value(QStringLiteral("width")).toDouble(),
                         drawn.value(QStringLiteral("height")).toDouble()),
                  QRectF(10, 20, 40, 40));
        EXPECT_EQ(drawn.value(QStringLiteral("order")).toDouble(), 1) << "the first layer of an empty page";
        EXPECT_EQ(m->selectionIDs(), IdSet{*id});
        // A missing key reads as false here, so the other tools may leave both keys out.
        EXPECT_EQ(drawn.value(QStringLiteral("isFrame")).toBool(), c.tool == EditorTool::frame);
        EXPECT_EQ(drawn.value(QStringLiteral("clipContents")).toBool(), c.tool == EditorTool::frame);
        EXPECT_EQ(m->tool(), EditorTool::select);
        // Text goes straight into in-place editing with nothing typed yet; the other tools just
        // leave the new layer selected.
        if (c.tool == EditorTool::text) {
            EXPECT_EQ(m->editingTextID(), *id);
            EXPECT_EQ(drawn.value(QStringLiteral("font")).toString(), QStringLiteral("DM Sans"));
            EXPECT_EQ(drawn.value(QStringLiteral("text")).toString(), QString());
        }
        // One undo has to take the whole insertion back, whatever values it wrote.
        m->undo();
        EXPECT_FALSE(m->document().contains(*id)) << c.label;
    }
}

TEST(DrawingInsertion, GesturesThatAddNothing)
{
    struct Case {
        const char* name;
        DrawingGesture gesture;
        double zoom;
    };
    DrawingGesture other = gesture(EditorTool::rect, {0, 0}, {100, 100}, "p2");
    // Each row breaks one rule. The first is 5 x 1000 points on screen at zoom 10 and still fails,
    // being half a page unit wide. The second has two units each way but covers just two screen
    // points. The third is large enough but names p2 while the model shows p1.
    const Case cases[] = {
        {"narrower than a unit", gesture(EditorTool::rect, {0, 0}, {0.5, 100}), 10},
        {"too small on screen", gesture(EditorTool::rect, {0, 0}, {2, 2}), 1},
        {"another page", other, 1},
        {"not a drawing tool", gesture(EditorTool::pen, {0, 0}, {100, 100}), 1},
    };
    for (const Case& c : cases) {
        auto m = model();
        // The node count is compared as well as the returned id, so a node added in spite of a
        // refusal would show up.
        const qsizetype before = m->document().size();
        EXPECT_FALSE(m->insertDrawing(c.gesture, c.zoom).has_value()) << c.name;
        EXPECT_EQ(m->document().size(), before) << c.name;
    }

    // The same drag of 100 x 100 is large enough and on the current page; the viewer role of the
    // live connection is what refuses it.
    auto viewer = model();
    auto connection = std::make_shared<FakeConnection>();
    connection->currentRole = QStringLiteral("viewer");
    viewer->setLive(connection);
    EXPECT_FALSE(viewer->insertDrawing(gesture(EditorTool::rect, {0, 0}, {100, 100}), 1).has_value());

    // An image document takes no new layers.
    EditorModel image(documentFile(R"({"project": {"kind": "project", "documentType": "image", "imageID": "img"},
      "p1": {"kind": "page", "width": 100, "height": 100}, "img": {"kind": "image", "page": "p1"}})"));
    image.choosePage(QStringLiteral("p1"), false);
    EXPECT_FALSE(image.insertDrawing(gesture(EditorTool::rect, {0, 0}, {50, 50}), 1).has_value());
    EXPECT_TRUE(image.selectionIDs().isEmpty());
}

TEST(DrawingInsertion, OrderFramesAndTextSizes)
{
    auto stacked = model("p2");
    const std::optional<QString> top = stacked->insertDrawing(gesture(EditorTool::rect, {0, 0}, {50, 50}, "p2"), 1);
    ASSERT_TRUE(top);
    // One past the highest order, 7 + 1. Counting the three layers would have given 4.
    EXPECT_EQ(node(*stacked, *top).value(QStringLiteral("order")).toDouble(), 8);

    auto framed = model("p3");
    const std::optional<QString> inside =
        framed->insertDrawing(gesture(EditorTool::frame, {10, 10}, {60, 60}, "p3"), 1);
    ASSERT_TRUE(inside);
    // The drag from (10, 10) to (60, 60) lies within box, so the new layer becomes its child. The
    // next one, at 600 to 700, lies past the edge at 500 and must have no parentFrame key at all.
    EXPECT_EQ(node(*framed, *inside).value(QStringLiteral("parentFrame")).toString(), QStringLiteral("box"));
    EXPECT_EQ(node(*framed, *inside).value(QStringLiteral("order")).toDouble(), 4) << "a layer without order counts 0";
    const std::optional<QString> outside =
        framed->insertDrawing(gesture(EditorTool::rect, {600, 600}, {700, 700}, "p3"), 1);
    ASSERT_TRUE(outside);
    EXPECT_FALSE(node(*framed, *outside).contains(QStringLiteral("parentFrame")));

    struct Size {
        double height;
        double size;
    };
    // The font size follows the height of the drag within limits. The rows fit 0.6 of the height
    // held between 12 and 36: 30 gives 18, 100 would give 60 and stops at 36, and 10 would give 6
    // and is raised to 12.
    for (const Size row : {Size{100, 36}, Size{10, 12}, Size{30, 18}}) {
        auto m = model();
        const std::optional<QString> id = m->insertDrawing(gesture(EditorTool::text, {0, 0}, {200, row.height}), 1);
        ASSERT_TRUE(id);
        EXPECT_DOUBLE_EQ(node(*m, *id).value(QStringLiteral("size")).toDouble(), row.size) << row.height;
    }
}

TEST(DrawingInsertion, TextFrameWithColumns)
{
    auto m = model();
    DrawingGesture g = gesture(EditorTool::text, {0, 0}, {400, 100});
    g.textColumnCount = 2;
    g.grid = DragGrid{3, 2}; // the text tool never draws a grid
    const std::optional<QString> id = m->insertDrawing(g, 1);
    ASSERT_TRUE(id);
    const QJsonObject drawn = node(*m, *id);
    EXPECT_EQ(drawn.value(QStringLiteral("textColumns")).toInt(), 2);
    EXPECT_EQ(drawn.value(QStringLiteral("textColumnGap")).toInt(), 12);
    EXPECT_EQ(drawn.value(QStringLiteral("textColumnMode")).toString(), QStringLiteral("count"));
    EXPECT_EQ(drawn.value(QStringLiteral("textLayout")).toString(), QStringLiteral("paragraph"));
    // The runs are kept as JSON text inside a string, so an empty list is the two characters "[]"
    // and not an array.
    EXPECT_EQ(drawn.value(QStringLiteral("textRuns")).toString(), QStringLiteral("[]"));
    EXPECT_EQ(m->editingTextID(), *id);
    // The grid of 3 x 2 set above would otherwise have led to "Draw grid".
    EXPECT_EQ(m->undoLabel(), QStringLiteral("Draw text"));
}

TEST(DrawingInsertion, GridOfCellsIsOneUndoStep)
{
    auto m = model("p2");
    DrawingGesture g = gesture(EditorTool::rect, {0, 0}, {300, 200}, "p2");
    g.grid = DragGrid{3, 2};
    const std::optional<QString> first = m->insertDrawing(g, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(m->undoLabel(), QStringLiteral("Draw grid"));
    // All cells are selected after the insertion, while the call itself returns just one id.
    const IdSet cells = m->selectionIDs();
    ASSERT_EQ(cells.size(), 6);
    QList<double> orders;
    for (const QString& id : cells)
        orders.append(node(*m, id).value(QStringLiteral("order")).toDouble());
    // Sorted so that the check does not depend on the order in which the set yields its ids. The
    // cells take the six orders after 7, the highest on p2.
    std::sort(orders.begin(), orders.end());
    EXPECT_EQ(orders, (QList<double>{8, 9, 10, 11, 12, 13}));
    // The returned id is that of the lowest cell, at the left edge of the drag.
    EXPECT_EQ(node(*m, *first).value(QStringLiteral("order")).toDouble(), 8);
    EXPECT_EQ(node(*m, *first).value(QStringLiteral("x")).toDouble(), 0);
    EXPECT_EQ(m->tool(), EditorTool::select);
    m->undo();
    for (const QString& id : cells)
        EXPECT_FALSE(m->document().contains(id));

    // Cells below one unit add nothing.
    DrawingGesture thin = gesture(EditorTool::rect, {0, 0}, {5, 100}, "p2");
    // The drag as a whole is 5 units wide and 50 points on screen at zoom 10, which would do for
    // one rectangle. Ten columns leave at most half a unit for each cell, so the whole grid is
    // refused.
    thin.grid = DragGrid{10, 1};
    const qsizetype before = m->document().size();
    EXPECT_FALSE(m->insertDrawing(thin, 10).has_value());
    EXPECT_EQ(m->document().size(), before);
}

// Image files -------------------------------------------------------------------------

#include "pages/PlacementFile.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace {

// The photo has a frame, a crop and a natural size that differ from those of the test file, so a
// replacement shows which values it takes over and which it keeps.
const char* const kImages = R"({
  "p1": {"kind": "page", "width": 1000, "height": 800, "order": 0},
  "photo": {"kind": "image", "page": "p1", "src": "assets/forest.jpg", "naturalWidth": 10, "naturalHeight": 10,
            "x": 5, "y": 6, "width": 70, "height": 80, "cropX": 20, "order": 1},
  "shape": {"kind": "rect", "page": "p1", "x": 0, "y": 0, "width": 10, "height": 10, "order": 2}
})";

// Two files in a temporary folder that is removed with this object, so it has to outlive the calls
// that read them. The picture is 4 x 3, so that swapped sides would be noticed. The second file
// has the suffix of a picture but holds text, so its name alone cannot give it away.
struct ImageFiles {
    QTemporaryDir dir;
    QString png;
    QString text;
    ImageFiles()
    {
        png = dir.filePath(QStringLiteral("picture.png"));
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::red);
        image.save(png);
        text = dir.filePath(QStringLiteral("notes.png"));
        QFile file(text);
        if (file.open(QIODevice::WriteOnly))
            file.write("not an image");
    }
};

// The id may name no layer, as "none" does in the failure cases; image work that needs a layer
// then has no target.
std::unique_ptr<EditorModel> imageModel(const char* selected)
{
    auto m = std::make_unique<EditorModel>(documentFile(kImages));
    m->choosePage(QStringLiteral("p1"), false);
    m->select(IdSet{QString::fromUtf8(selected)});
    return m;
}

// Takes the place of the real placement and keeps the values of each prepared image, in the order
// in which they arrive. Nothing is put into the document, so tests can count what was handed over.
class RecordingPlacement : public ImagePlacement {
public:
    QList<QJsonObject> placed;
    void begin(EditorModel&, const QList<PreparedPlacementImage>& images) override
    {
        for (const PreparedPlacementImage& image : images)
            placed.append(image.values);
    }
};

} // namespace

TEST(ImageInsertion, PanelTextsByMode)
{
    struct Case {
        bool mask, replace, trace;
        const char* confirm;
        bool multiple;
    };
    // One flag is set at a time, and each changes the confirm text or the number of files. Several
    // files may be chosen just in the last row, where none is set, as a mask, a replacement and a
    // tracing each work on one picture.
    const Case cases[] = {
        {false, false, true, "Vectorise", false},
        {true, false, false, "Use Mask", false},
        {false, true, false, "Place Image", false},
        {false, false, false, "Place Image", true},
    };
    for (const Case& c : cases) {
        const EditorModel::ImagePanel panel = EditorModel::imagePanel(c.mask, c.replace, c.trace);
        EXPECT_EQ(panel.confirm, QString::fromUtf8(c.confirm));
        EXPECT_EQ(panel.multiple, c.multiple) << c.confirm;
    }
    EXPECT_EQ(EditorModel::imagePanel(true, false, false).message,
              QStringLiteral("Choose a grayscale or photographic layer mask. White reveals; black conceals."));
}

TEST(ImageInsertion, ReplacingKeepsTheLayersFrameAndCrop)
{
    ImageFiles files;
    auto m = imageModel("photo");
    // The flags stand for mask, replace and trace, in that order.
    m->chooseImages({files.png}, false, true, false);
    // The streamed message is evaluated just when the check fails, which is when the optional
    // holds a value, so the dereference is sound.
    ASSERT_FALSE(m->errorMessage().has_value()) << m->errorMessage()->toStdString();
    const QJsonObject photo = m->document().value(QStringLiteral("photo")).toObject();
    EXPECT_TRUE(photo.value(QStringLiteral("src")).toString().startsWith(QStringLiteral("data:image/png;base64,")));
    // The natural size comes from the new file, 4 x 3 instead of 10 x 10, while the frame width of
    // 70 and the crop of 20 stay.
    EXPECT_EQ(photo.value(QStringLiteral("naturalWidth")).toInt(), 4);
    EXPECT_EQ(photo.value(QStringLiteral("naturalHeight")).toInt(), 3);
    EXPECT_EQ(photo.value(QStringLiteral("width")).toDouble(), 70);
    EXPECT_EQ(photo.value(QStringLiteral("cropX")).toDouble(), 20);
    EXPECT_EQ(m->undoLabel(), QStringLiteral("Replace image"));
    m->undo();
    EXPECT_EQ(m->document().value(QStringLiteral("photo")).toObject().value(QStringLiteral("src")).toString(),
              QStringLiteral("assets/forest.jpg"));
}

TEST(ImageInsertion, MaskFromAFile)
{
    ImageFiles files;
    // The target is a rectangle: a mask can go on a layer that is not an image, unlike a
    // replacement, which refuses this same layer in the failure cases.
    auto m = imageModel("shape");
    m->chooseImages({files.png}, true, false, false);
    const QJsonObject shape = m->document().value(QStringLiteral("shape")).toObject();
    EXPECT_EQ(shape.value(QStringLiteral("maskType")).toString(), QStringLiteral("image"));
    EXPECT_TRUE(shape.value(QStringLiteral("maskEnabled")).toBool());
    EXPECT_TRUE(shape.value(QStringLiteral("maskSrc")).toString().startsWith(QStringLiteral("data:image/png")));
    EXPECT_EQ(m->undoLabel(), QStringLiteral("Add image mask"));
}

TEST(ImageInsertion, FailuresReachTheUser)
{
    ImageFiles files;
    struct Case {
        const char* name;
        const char* selected;
        bool mask;
        bool replace;
        bool useText;
        const char* message;
    };
    const Case cases[] = {
        {"not an image", "photo", false, true, true, "Choose a supported image smaller than 50 MB."},
        {"replacing what is not an image", "shape", false, true, false,
         "The selected layer changed. Choose the image again."},
        {"nothing selected", "none", true, false, false, "The selected layer changed. Choose the image again."},
    };
    for (const Case& c : cases) {
        auto m = imageModel(c.selected);
        // A failure must leave the revision as it was, besides setting the message.
        const int revision = m->revision();
        m->chooseImages({c.useText ? files.text : files.png}, c.mask, c.replace, false);
        EXPECT_EQ(m->errorMessage(), QString::fromUtf8(c.message)) << c.name;
        EXPECT_EQ(m->revision(), revision) << c.name;
    }

    // The role allows editing and both layer and file are good, so being offline is the one reason
    // left for the refusal.
    auto hosted = imageModel("photo");
    auto connection = std::make_shared<FakeConnection>();
    connection->currentRole = QStringLiteral("editor");
    connection->isOffline = true;
    hosted->setLive(connection);
    hosted->chooseImages({files.png}, false, true, false);
    EXPECT_EQ(hosted->errorMessage(), QStringLiteral("Reconnect to upload images to this document."));
}

TEST(ImageInsertion, DrawingsForTracingAndImagesToPlace)
{
    ImageFiles files;
    auto m = imageModel("shape");
    // With trace set, the picture becomes a separate image node in traceImport, named after the
    // file without its suffix, and the trace view opens. The selected rectangle plays no part.
    m->chooseImages({files.png}, false, false, true);
    ASSERT_TRUE(m->traceImport().has_value());
    EXPECT_EQ(m->traceImport()->value(QStringLiteral("kind")).toString(), QStringLiteral("image"));
    EXPECT_EQ(m->traceImport()->value(QStringLiteral("name")).toString(), QStringLiteral("picture"));
    EXPECT_TRUE(m->showTrace());

    RecordingPlacement placement;
    EditorServices::setImagePlacement(&placement);
    // Declared after the placement, so it is destroyed first and clears the registered pointer
    // before the object behind it goes away. It also runs when an assertion leaves the test early.
    AtExit restore{[] { EditorServices::setImagePlacement(nullptr); }};
    // The same file given twice counts as two images.
    m->chooseImages({files.png, files.png}, false, false, false);
    ASSERT_EQ(placement.placed.size(), 2);
    EXPECT_EQ(placement.placed.first().value(QStringLiteral("naturalWidth")).toInt(), 4);

    // One bad file among them places nothing.
    m->chooseImages({files.png, files.text}, false, false, false);
    // Still the two from the call before: the good picture comes first in the list but is not
    // handed over, so all files are prepared before any is placed.
    EXPECT_EQ(placement.placed.size(), 2);
    EXPECT_EQ(m->errorMessage(), QStringLiteral("Choose a supported image smaller than 50 MB."));
}
