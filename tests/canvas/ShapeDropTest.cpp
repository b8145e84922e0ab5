/*
 * Covers dropping image files onto shapes: finding the shape under a point, placing or replacing
 * the picture in it, and highlighting the target during the drag. Model tests ask for a target on
 * a bare document, while DropCanvas tests send real file drags through the view and read the nodes
 * back. A target names the shape, the picture to replace if there is one, and the page. It is
 * captured first and checked again at placement, so several tests change something between the two
 * steps. Services set on EditorServices outlive a test unless they are cleared, so the fixtures
 * reset them.
 */
#include "canvas/GridPlacement.h"
#include "canvas/ImageCropEditing.h"
#include "canvas/ImagePlacement.h"
#include "canvas/ShapeDrops.h"

#include "HandleCanvasSupport.h"
#include "core/BrevantError.h"
#include "model/EditorServices.h"
#include "model/FeatureState.h"
#include "model/ModelFixtures.h"
#include "pages/PlacementFile.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QMimeData>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;
using namespace Qt::StringLiterals;

namespace {

// Two pages without the outer braces, so that table() can append more nodes to the same object.
const char* const kPage = R"("p1": {"kind": "page", "width": 600, "height": 500, "order": 0},
  "p2": {"kind": "page", "width": 400, "height": 300, "order": 1})";

// The node table of the pages with these nodes as well, and its document file.
QByteArray table(const char* nodes) { return "{" + QByteArray(kPage) + (*nodes ? "," : "") + nodes + "}"; }
// Gives the whole document file that Model loads. DropCanvas takes the bare node table instead, so
// its tests call table() directly.
QByteArray withPage(const char* nodes) { return documentFile(table(nodes).constData()); }

// Covers 100 to 200 on both axes, so (150, 150) is its centre in the tests below.
const char* const kRect = R"("r": {"kind": "rect", "page": "p1", "x": 100, "y": 100, "width": 100, "height": 100,
                                 "order": 1})";

// Both squares run in the same direction. Inside the inner one the winding count is 2, which is
// filled under non-zero and a hole under even-odd.
QString kRing() { return u"M0 0 L100 0 L100 100 L0 100 Z M25 25 L75 25 L75 75 L25 75 Z"_s; }

// A vector mask group "g" whose ellipse mask "m" holds the picture "pic", plus `extra`.
QByteArray maskGroup(const char* picture = "", const char* extra = "")
{
    // `picture` goes inside the "pic" object before its closing brace and `extra` goes after it,
    // so a non-empty value of either must begin with a comma.
    const QByteArray nodes = QByteArray(R"(
      "g": {"kind": "rect", "page": "p1", "x": 100, "y": 100, "width": 100, "height": 100, "order": 1,
            "isFrame": true, "isGroup": true, "vectorMask": true, "maskID": "m"},
      "m": {"kind": "ellipse", "page": "p1", "x": 100, "y": 100, "width": 100, "height": 100, "order": 1.5,
            "parentFrame": "g", "isMask": true},
      "pic": {"kind": "image", "page": "p1", "x": 100, "y": 100, "width": 100, "height": 100, "order": 2,
              "parentFrame": "g", "src": "data:image/png;base64,AAAA", "fit": "cover")")
                             + picture + "}" + extra;
    return withPage(nodes.constData());
}

// A model without a view, opened on p1. Its at() asks for the target there without an index.
struct Model {
    EditorModel model;
    explicit Model(const QByteArray& file) : model(file) { model.choosePage(u"p1"_s, false); }
    std::optional<ShapeDropTarget> at(double x, double y) { return imageDropTarget(model, QPointF(x, y), u"p1"_s); }
};

// A PNG of one colour in a temporary folder.
struct Files {
    // The folder and its images are deleted with this object, so it has to outlive each drop that
    // reads them.
    QTemporaryDir dir;
    QString write(const char* name, QColor colour)
    {
        QImage image(16, 12, QImage::Format_ARGB32);
        image.fill(colour);
        const QString path = dir.filePath(QString::fromLatin1(name));
        image.save(path, "PNG");
        return path;
    }
};

std::unique_ptr<QMimeData> filesDrag(const QList<QUrl>& urls)
{
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

// The member order matters: `files` is declared before `red` and `blue` because their initialisers
// write into its folder.
struct DropCanvas : HandleCanvas {
    Files files;
    QString red = files.write("red.png", Qt::red);
    QString blue = files.write("blue.png", Qt::blue);

    explicit DropCanvas(const QByteArray& nodes) : HandleCanvas(nodes.constData())
    {
        ImagePlacements::registerService();
    }
    // The placement service is shared by all canvases, so the first canvas destroyed in a test
    // clears it for the others too.
    ~DropCanvas() { EditorServices::setImagePlacement(nullptr); }
    // Takes a point in page coordinates and turns it into a view point with at(), then returns
    // whether the view accepted the drop.
    bool drop(const QStringList& paths, QPointF page)
    {
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        return view.drop(*filesDrag(urls), nullptr, at(page.x(), page.y()), false);
    }
    // The group made around the shape, if any.
    QString groupOf(const char* shape) { return node(shape).value(u"parentFrame").toString(); }
};

} // namespace

TEST(ShapeDrops, TargetsUnderThePoint)
{
    struct Case {
        const char* name;
        QByteArray document;
        QPointF point;
        std::optional<ShapeDropTarget> expected;
    };
    const ShapeDropTarget rect{u"r"_s, std::nullopt, u"p1"_s};
    const QByteArray ring = QByteArray(R"("ring": {"kind": "path", "page": "p1", "x": 100, "y": 100, "width": 100,
        "height": 100, "order": 1, "fillRule": "RULE", "path": ")")
                            + kRing().toLatin1() + "\"}";
    // Works on a copy of the ring, so each case gets its own fill rule in place of the RULE
    // marker.
    const auto ringWith = [&](const char* rule) {
        QByteArray nodes = ring;
        nodes.replace("RULE", rule);
        return withPage(nodes.constData());
    };
    // Some points need working out. Turned by 45° about (150, 150), the square reaches 50·√2,
    // about 70.7, from its centre along the axes. So (150, 85), 65 above the centre, is inside
    // although the box starts at 100, while (105, 105) is outside because 45 + 45 = 90 exceeds
    // 70.7. In the ring, (110, 110) is local (10, 10), in the band, and (150, 150) is in the hole.
    // For the ellipse mask of radius 50, (102, 102) is about 67.9 from the centre.
    const QList<Case> cases = {
        {"a plain rectangle", withPage(kRect), {150, 150}, rect},
        {"beside it", withPage(kRect), {250, 150}, std::nullopt},
        {"the left and top edges are inside", withPage(kRect), {100, 100}, rect},
        {"a frame over it does not block",
         withPage((QByteArray(kRect) + R"(, "f": {"kind": "rect", "page": "p1", "isFrame": true, "x": 0, "y": 0,
                  "width": 400, "height": 400, "order": 5})")
                      .constData()),
         {150, 150},
         rect},
        {"a text above it gives none",
         withPage((QByteArray(kRect) + R"(, "t": {"kind": "text", "page": "p1", "text": "Hi", "x": 120, "y": 120,
                  "width": 60, "height": 60, "order": 2})")
                      .constData()),
         {150, 150},
         std::nullopt},
        {"an open path is passed over",
         withPage((QByteArray(kRect) + R"(, "o": {"kind": "path", "page": "p1", "x": 100, "y": 100, "width": 100,
                  "height": 100, "order": 2, "path": "M0 0 L100 0 L100 100 L0 100"})")
                      .constData()),
         {150, 150},
         rect},
        {"a closed path on top is the target",
         withPage((QByteArray(kRect) + R"(, "c": {"kind": "path", "page": "p1", "x": 100, "y": 100, "width": 100,
                  "height": 100, "order": 2, "path": "M0 0 L100 0 L100 100 L0 100 Z"})")
                      .constData()),
         {150, 150},
         ShapeDropTarget{u"c"_s, std::nullopt, u"p1"_s}},
        {"a locked shape on top blocks",
         withPage((QByteArray(kRect) + R"(, "l": {"kind": "ellipse", "page": "p1", "locked": true, "x": 100,
                  "y": 100, "width": 100, "height": 100, "order": 2})")
                      .constData()),
         {150, 150},
         std::nullopt},
        {"equal orders: the greater id is in front",
         withPage((QByteArray(kRect) + R"(, "s": {"kind": "ellipse", "page": "p1", "x": 100,
                  "y": 100, "width": 100, "height": 100, "order": 1})")
                      .constData()),
         {150, 150},
         ShapeDropTarget{u"s"_s, std::nullopt, u"p1"_s}},
        {"a shape in a component instance",
         withPage(R"("r": {"kind": "rect", "page": "p1", "x": 100, "y": 100, "width": 100, "height": 100, "order": 1,
                  "componentOwner": "inst"})"),
         {150, 150},
         std::nullopt},
        {"a grouped shape",
         withPage(R"("r": {"kind": "rect", "page": "p1", "x": 100, "y": 100, "width": 100, "height": 100, "order": 1,
                  "groupID": "G"})"),
         {150, 150},
         std::nullopt},
        {"a shape in a locked frame",
         withPage(R"("lf": {"kind": "rect", "page": "p1", "isFrame": true, "locked": true, "x": 0, "y": 0,
                  "width": 400, "height": 400, "order": 0.5},
                  "r": {"kind": "rect", "page": "p1", "x": 100, "y": 100, "width": 100, "height": 100, "order": 1,
                  "parentFrame": "lf"})"),
         {150, 150},
         std::nullopt},
        {"ring hole, even-odd", ringWith("evenodd"), {150, 150}, std::nullopt},
        {"ring hole, non-zero", ringWith("nonzero"), {150, 150}, ShapeDropTarget{u"ring"_s, std::nullopt, u"p1"_s}},
        {"ring band, even-odd", ringWith("evenodd"), {110, 110}, ShapeDropTarget{u"ring"_s, std::nullopt, u"p1"_s}},
        {"45° inside the outline above the box",
         withPage(R"("r": {"kind": "rect", "page": "p1", "x": 100, "y": 100, "width": 100, "height": 100, "order": 1,
                  "rotation": 45})"),
         {150, 85},
         rect},
        {"45° corner of the box",
         withPage(R"("r": {"kind": "rect", "page": "p1", "x": 100, "y": 100, "width": 100, "height": 100, "order": 1,
                  "rotation": 45})"),
         {105, 105},
         std::nullopt},
        {"a masked picture is replaced", maskGroup(), {150, 150}, ShapeDropTarget{u"m"_s, u"pic"_s, u"p1"_s}},
        {"a third member",
         maskGroup("", R"(, "pic2": {"kind": "image", "page": "p1", "x": 100, "y": 100, "width": 10, "height": 10,
                   "order": 3, "parentFrame": "g"})"),
         {150, 150},
         std::nullopt},
        {"a deleted third member does not count",
         maskGroup("", R"(, "pic2": {"kind": "image", "page": "p1", "x": 100, "y": 100, "width": 10, "height": 10,
                   "order": 3, "parentFrame": "g", "deleted": true})"),
         {150, 150},
         ShapeDropTarget{u"m"_s, u"pic"_s, u"p1"_s}},
        {"a painted picture", maskGroup(R"(, "rastrel": "R")"), {150, 150}, std::nullopt},
        {"a linked picture", maskGroup(R"(, "linkedImageID": "L")"), {150, 150}, std::nullopt},
        {"outside the mask", maskGroup(), {102, 102}, std::nullopt},
        {"a locked page",
         documentFile(
             (R"({"p1": {"kind": "page", "width": 600, "height": 500, "locked": true},)" + QByteArray(kRect) + "}")
                 .constData()),
         {150, 150},
         std::nullopt},
    };
    // Each case is asked twice, by walking the document and through a ShapeDropIndex, so a rule
    // added to one path and not to the other fails here.
    for (const Case& c : cases) {
        Model m(c.document);
        EXPECT_EQ(m.at(c.point.x(), c.point.y()), c.expected) << c.name;
        // The index the highlight uses answers the same.
        ShapeDropIndex index;
        // The index is filled for one page from the current document, and is queried below with
        // that same page.
        index.update(m.model.document(), u"p1"_s);
        EXPECT_EQ(imageDropTarget(m.model, c.point, u"p1"_s, &index), c.expected) << c.name << " (indexed)";
    }
    EXPECT_EQ(Model(withPage(kRect)).model.document().contains(u"r"_s), true);
    Model other(withPage(kRect));
    // The point lies on the rectangle, so only the unknown page id can give no target.
    EXPECT_EQ(imageDropTarget(other.model, {150, 150}, u"p9"_s), std::nullopt) << "a missing page";
}

TEST(ShapeDrops, NoTargetWhereTheDocumentCannotTakeOne)
{
    {
        // The same rectangle and point give a target in the table above, so here the viewer role
        // is what removes it.
        Model m(withPage(kRect));
        auto viewer = std::make_shared<FakeConnection>();
        viewer->currentRole = u"viewer"_s;
        m.model.setLive(viewer);
        EXPECT_EQ(m.at(150, 150), std::nullopt) << "read-only";
        m.model.setLive(nullptr);
    }
    {
        Model m(withPage((QByteArray(kRect) + R"(, "project": {"kind": "project", "documentType": "image",
                         "imageID": "r"})")
                             .constData()));
        // Makes sure the project node was understood, since otherwise the missing target would
        // prove nothing.
        ASSERT_TRUE(m.model.isImageDocument());
        EXPECT_EQ(m.at(150, 150), std::nullopt) << "image document";
    }
    {
        Model m(withPage(kRect));
        // The target exists before the raster session starts, which ties its loss below to the
        // session.
        ASSERT_TRUE(m.at(150, 150));
        auto raster = std::make_shared<FakeRaster>();
        raster->nodeID = u"r"_s;
        // The session edits "r" itself, the shape under the point.
        m.model.setPixelEditor(raster);
        EXPECT_EQ(m.at(150, 150), std::nullopt) << "raster session";
        m.model.setPixelEditor(nullptr);
    }
}

TEST(ShapeDrops, OneFileBecomesAMaskedPictureInCropModeAndIsReplacedKeepingItsID)
{
    DropCanvas canvas(table(kRect));
    // One file over a free shape is placed at once: the shape becomes a mask inside a new group,
    // and the picture joins that group.
    ASSERT_TRUE(canvas.drop({canvas.red}, {150, 150}));
    const QString group = canvas.groupOf("r");
    ASSERT_FALSE(group.isEmpty());
    // Equal to its own upper-case form, so the generated id holds no lower-case letters. The
    // picture's id is held to the same rule below.
    EXPECT_EQ(group, group.toUpper());
    EXPECT_TRUE(canvas.node("r").value(u"isMask").toBool());
    EXPECT_EQ(canvas.model.undoLabel(), u"Place image in shape"_s);
    const QList<LayerItem> pictures = canvas.model.maskedImages(group);
    ASSERT_EQ(pictures.size(), 1);
    const QString picture = pictures.first().id;
    EXPECT_EQ(picture, picture.toUpper());
    EXPECT_EQ(canvas.model.editingImageID(), std::optional<QString>(picture)) << "crop mode after placing";
    // No pending placement is left, unlike a drop that misses every shape.
    EXPECT_FALSE(canvas.model.placement());
    const QString firstSource = pictures.first().values.value(u"src").toString();
    EXPECT_TRUE(firstSource.startsWith(u"data:image/"));

    // The new group is again a target: the picture is replaced, its id kept.
    canvas.model.setEditingImageID(std::nullopt);
    // The target now carries the picture's id, which is what selects replacing over placing. The
    // extra parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(imageDropTarget(canvas.model, {150, 150}, u"p1"_s), (ShapeDropTarget{u"r"_s, picture, u"p1"_s}));
    ASSERT_TRUE(canvas.drop({canvas.blue}, {150, 150}));
    EXPECT_EQ(canvas.model.undoLabel(), u"Replace masked image"_s);
    const QList<LayerItem> after = canvas.model.maskedImages(group);
    // Still one picture: the second drop changes the source of the existing node and adds none.
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after.first().id, picture);
    EXPECT_NE(after.first().values.value(u"src").toString(), firstSource);
    EXPECT_EQ(canvas.model.editingImageID(), std::optional<QString>(picture));
}

TEST(ShapeDrops, SeveralFilesOrNoShapeGoToTheOrdinaryPlacement)
{
    DropCanvas canvas(table(kRect));
    // Two files cannot both fill one shape, so the drop is still accepted but both wait as items
    // of an ordinary placement.
    ASSERT_TRUE(canvas.drop({canvas.red, canvas.blue}, {150, 150}));
    EXPECT_FALSE(canvas.node("r").value(u"isMask").toBool()) << "the shape is ignored";
    ASSERT_TRUE(canvas.model.placement());
    EXPECT_EQ(canvas.model.placement()->items.size(), 2);

    DropCanvas empty(table(kRect));
    // One file, but (400, 400) is outside the rectangle, so it also becomes a pending placement,
    // with a single item.
    ASSERT_TRUE(empty.drop({empty.red}, {400, 400}));
    ASSERT_TRUE(empty.model.placement());
    EXPECT_EQ(empty.model.placement()->items.size(), 1);
}

TEST(ShapeDrops, OnlyLocalFilesAreTaken)
{
    DropCanvas canvas(table(kRect));
    const auto remote = filesDrag({QUrl(u"https://example.com/a.png"_s)});
    EXPECT_FALSE(canvas.view.dropAction(*remote, nullptr, false)) << "no drop cursor without a local file";
    // The drop is refused as well as the cursor, and the shape under the point stays unmasked.
    EXPECT_FALSE(canvas.view.drop(*remote, nullptr, canvas.at(150, 150), false));
    EXPECT_FALSE(canvas.node("r").value(u"isMask").toBool());

    // A remote address beside one file is ignored: the one file goes into the shape.
    const auto mixed = filesDrag({QUrl(u"https://example.com/a.png"_s), QUrl::fromLocalFile(canvas.red)});
    // The action and the drop must agree, so the mixed drag is checked through both calls.
    EXPECT_EQ(canvas.view.dropAction(*mixed, nullptr, false), std::optional(Qt::CopyAction));
    ASSERT_TRUE(canvas.view.drop(*mixed, nullptr, canvas.at(150, 150), false));
    EXPECT_TRUE(canvas.node("r").value(u"isMask").toBool());
}

TEST(ShapeDrops, ADropOnAnotherPageMakesItCurrentFirst)
{
    // The ellipse covers 50 to 150 on p2, so (100, 100) in that page's coordinates is its centre.
    DropCanvas canvas(table(R"("q": {"kind": "ellipse", "page": "p2", "x": 50, "y": 50, "width": 100,
                                 "height": 100, "order": 1})"));
    const QHash<QString, QRectF> pages = canvas.model.canvasPages();
    ASSERT_TRUE(pages.contains(u"p2"_s));
    // The view point is built by hand from p1's corner: the distance between the two pages plus
    // the point on p2, times the zoom, added to the view's origin.
    const QPointF view =
        canvas.view.origin()
        + (pages[u"p2"_s].topLeft() - pages[u"p1"_s].topLeft() + QPointF(100, 100)) * canvas.view.zoom();
    ASSERT_TRUE(canvas.view.drop(*filesDrag({QUrl::fromLocalFile(canvas.red)}), nullptr, view, false));
    EXPECT_EQ(canvas.model.pageID(), u"p2"_s);
    EXPECT_TRUE(canvas.node("q").value(u"isMask").toBool());
    // The new group has to be on p2 too, not on the page that was current when the drag arrived.
    EXPECT_EQ(canvas.node(canvas.groupOf("q").toLatin1().constData()).value(u"page").toString(), u"p2"_s);
}

TEST(ShapeDrops, AStaleTargetPlacesNothing)
{
    // The current page is p1, with "r" on it and "q" on p2, so a target can be wrong in its page,
    // its shape or its picture.
    Model m(withPage((QByteArray(kRect) + R"(, "q": {"kind": "rect", "page": "p2", "x": 0, "y": 0, "width": 50,
                     "height": 50, "order": 1})")
                         .constData()));
    const QJsonObject image{{u"src"_s, u"data:image/png;base64,AAAA"_s},
                            {u"naturalWidth"_s, 4},
                            {u"naturalHeight"_s, 4},
                            {u"name"_s, u"a"_s}};
    const QString changed = u"The drop target changed. Drop the image again."_s;
    const struct {
        const char* name;
        ShapeDropTarget target;
    } cases[] = {
        {"another page", {u"r"_s, std::nullopt, u"p2"_s}},
        {"a shape of another page", {u"q"_s, std::nullopt, u"p1"_s}},
        {"a missing shape", {u"gone"_s, std::nullopt, u"p1"_s}},
        {"replacing into a shape that is no mask", {u"r"_s, u"pic"_s, u"p1"_s}},
    };
    // A snapshot to show that a refused placement leaves the document exactly as it was, with no
    // half-made group.
    const QJsonObject before = m.model.document();
    for (const auto& c : cases) {
        try {
            placeInShape(m.model, image, c.target);
            // Reached only if nothing was thrown. It records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const BrevantError& error) {
            EXPECT_EQ(error.message(), changed) << c.name;
        }
        EXPECT_EQ(m.model.document(), before) << c.name;
    }
    // A shape that became a mask meanwhile.
    Model masked(maskGroup());
    try {
        // The target has no picture id, as it would have had while "m" was a plain shape. Now that
        // "m" is a mask, placing would need a picture to replace, so the same error is expected.
        placeInShape(masked.model, image, {u"m"_s, std::nullopt, u"p1"_s});
        ADD_FAILURE() << "no error";
    } catch (const BrevantError& error) {
        EXPECT_EQ(error.message(), changed);
    }
}

namespace {

// Uploads finish when the test says so.
class HeldStore : public AssetStore {
public:
    // The callbacks waiting to be called, in step with `bytes`: entry n of both belongs to the
    // same upload. The first argument carries the asset's address when the upload succeeds.
    QList<std::function<void(std::optional<QString>, std::optional<QString>)>> done;
    QList<QByteArray> bytes;
    bool isCached(const QString&) const override { return true; }
    // Answers at once with nothing, so a load never keeps a test waiting.
    void load(const QString&, LiveLink*, std::function<void(std::optional<QString>)> finished) override
    {
        finished(std::nullopt);
    }
    void store(const QByteArray& data, LiveLink*, const std::optional<QByteArray>&,
               std::function<void(std::optional<QString>, std::optional<QString>)> finished) override
    {
        // Keeps the data so that the test can work out its digest, and leaves the callback
        // uncalled, which holds the upload open.
        bytes.append(data);
        done.append(std::move(finished));
    }
};

const QString kHosted = u"7D1F3C84-2B1E-4B7A-9C55-0F3E2A1B9D10"_s;

} // namespace

TEST(ShapeDrops, AHostedUploadPlacesOnlyWhileTheTargetHolds)
{
    // The same upload runs twice, once with the page left alone and once with it switched before
    // the upload ends.
    for (const bool switchPage : {false, true}) {
        HeldStore store;
        // Declared after the store and before the canvas. Destruction runs in reverse, so the
        // canvas goes first, then the service pointer is cleared, and only then the store it
        // pointed to.
        AtExit restore{[] { EditorServices::setAssetStore(nullptr); }};
        EditorServices::setAssetStore(&store);
        DropCanvas canvas(table(kRect));
        auto connection = std::make_shared<FakeConnection>();
        connection->currentRole = u"editor"_s;
        connection->hostedDocument = kHosted;
        canvas.model.setLive(connection);
        // Captured before the upload, as a real drop does, so it can go stale while the upload is
        // held.
        const std::optional<ShapeDropTarget> target = imageDropTarget(canvas.model, {150, 150}, u"p1"_s);
        ASSERT_TRUE(target);
        dropImages(canvas.model, {QUrl::fromLocalFile(canvas.red)}, target);
        // The upload begins some time after dropImages returns, so events are run until the store
        // has received it.
        ASSERT_TRUE(spinUntil([&] { return !store.done.isEmpty(); })) << "no upload";
        if (switchPage)
            canvas.model.choosePage(u"p2"_s, false);
        // The address handed back is made of the document id and the SHA-256 of the very bytes
        // that were stored.
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash(store.bytes.first(), QCryptographicHash::Sha256).toHex());
        if (!store.done.isEmpty())
            store.done.first()(u"brevant-asset:"_s + kHosted + u':' + digest, std::nullopt);
        // In the switched run nothing is expected to change, so there is no condition to wait for.
        // A fixed number of event rounds gives a wrong placement the chance to show up.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        // The shape becomes a mask only in the run where the page stayed p1.
        EXPECT_EQ(canvas.node("r").value(u"isMask").toBool(), !switchPage) << (switchPage ? "switched" : "kept");
        canvas.model.setLive(nullptr);
    }
}

TEST(ShapeDrops, EnteringAMaskGroup)
{
    {
        // With a vector mask and exactly one picture, entering goes straight to that picture's
        // crop.
        Model one(maskGroup());
        enterMaskGroup(one.model, u"g"_s);
        EXPECT_EQ(one.model.editingImageID(), std::optional<QString>(u"pic"_s)) << "one picture: its crop";
    }
    {
        Model two(maskGroup("", R"(, "pic2": {"kind": "image", "page": "p1", "x": 100, "y": 100, "width": 10,
                         "height": 10, "order": 3, "parentFrame": "g"})"));
        enterMaskGroup(two.model, u"g"_s);
        EXPECT_FALSE(two.model.editingImageID());
        EXPECT_EQ(two.model.editingMaskID(), std::optional<QString>(u"m"_s)) << "two pictures: the mask";
    }
    {
        QByteArray file = maskGroup();
        // The pattern has no space after the colon, unlike the text in maskGroup(), because it has
        // to match the file as documentFile() writes it.
        file.replace("\"vectorMask\":true", "\"vectorMask\":false");
        Model plain(file);
        // Proves that the replacement matched; without it the group would still have its vector
        // mask.
        ASSERT_FALSE(plain.model.document().value(u"g"_s).toObject().value(u"vectorMask").toBool());
        enterMaskGroup(plain.model, u"g"_s);
        EXPECT_FALSE(plain.model.editingImageID());
        EXPECT_EQ(plain.model.editingMaskID(), std::optional<QString>(u"m"_s)) << "no vector mask: the mask";
    }
}

TEST(ShapeDrops, ADoubleClickEntersTheMaskGroup)
{
    // The group from maskGroup() written out again, because that helper returns a whole file and
    // DropCanvas needs the node table.
    const QByteArray nodes = table(R"(
      "g": {"kind": "rect", "page": "p1", "x": 100, "y": 100, "width": 100, "height": 100, "order": 1,
            "isFrame": true, "isGroup": true, "vectorMask": true, "maskID": "m"},
      "m": {"kind": "ellipse", "page": "p1", "x": 100, "y": 100, "width": 100, "height": 100, "order": 1.5,
            "parentFrame": "g", "isMask": true},
      "pic": {"kind": "image", "page": "p1", "x": 100, "y": 100, "width": 100, "height": 100, "order": 2,
              "parentFrame": "g", "src": "data:image/png;base64,AAAA", "fit": "cover"})");
    DropCanvas canvas(nodes);
    // The last argument is the click count: 1 here, and 2 for the double click below.
    canvas.view.pointerDown(canvas.at(150, 150), {}, 1);
    canvas.view.pointerUp(canvas.at(150, 150), {});
    EXPECT_FALSE(canvas.model.editingImageID()) << "a single click selects";
    canvas.view.pointerDown(canvas.at(150, 150), {}, 2);
    canvas.view.pointerUp(canvas.at(150, 150), {});
    EXPECT_EQ(canvas.model.editingImageID(), std::optional<QString>(u"pic"_s));

    QByteArray locked = nodes;
    // This text is the raw table, so the pattern keeps the space after the colon.
    locked.replace("\"maskID\": \"m\"}", "\"maskID\": \"m\", \"locked\": true}");
    DropCanvas lockedCanvas(locked);
    // Sent as a double click from the start, the same gesture that entered the unlocked group.
    lockedCanvas.view.pointerDown(lockedCanvas.at(150, 150), {}, 2);
    lockedCanvas.view.pointerUp(lockedCanvas.at(150, 150), {});
    EXPECT_FALSE(lockedCanvas.model.editingImageID()) << "a locked group is not entered";
    EXPECT_FALSE(lockedCanvas.model.editingMaskID());
}

TEST(ShapeDropHighlight, FollowsAOneFileDrag)
{
    DropCanvas canvas(table(R"("r": {"kind": "rect", "page": "p1", "x": 100, "y": 100, "width": 100,
                                "height": 100, "order": 1, "rotation": 45})"));
    const auto one = filesDrag({QUrl::fromLocalFile(canvas.red)});
    // The point is above the unrotated box but inside the turned square, so the highlight must use
    // the real outline to find it.
    const std::optional<ShapeDropTarget> target = canvas.view.updateShapeDrop(one.get(), canvas.at(150, 85));
    EXPECT_EQ(target, (ShapeDropTarget{u"r"_s, std::nullopt, u"p1"_s}));
    // Held by reference, so the later checks see the layer as each update leaves it.
    const OverlayLayer& layer = canvas.view.shapeDropHighlight().layer();
    const QPainterPath path = layer.path();
    ASSERT_FALSE(path.isEmpty());
    // The rotated outline in view points: the top vertex lies 50·√2 above the centre.
    const QPointF centre = canvas.at(150, 150);
    EXPECT_TRUE(path.contains(canvas.at(150, 85)));
    EXPECT_FALSE(path.contains(canvas.at(105, 105)));
    // No zoom factor is applied, as one page unit is one view point in this test.
    EXPECT_NEAR(path.boundingRect().top(), centre.y() - 50 * std::sqrt(2.0), 1e-6);
    EXPECT_EQ(layer.strokeWidth(), 2);
    // An opacity of 0.16 is 40.8 of 255, rounded to 41.
    EXPECT_EQ(layer.fillColour().alpha(), qRound(0.16 * 255));

    const auto two = filesDrag({QUrl::fromLocalFile(canvas.red), QUrl::fromLocalFile(canvas.blue)});
    // The pointer is over the shape, so the number of files alone ends the highlight.
    EXPECT_FALSE(canvas.view.updateShapeDrop(two.get(), canvas.at(150, 150)));
    EXPECT_TRUE(layer.path().isEmpty()) << "two files clear it";
    canvas.view.updateShapeDrop(one.get(), canvas.at(150, 150));
    EXPECT_FALSE(layer.path().isEmpty());
    // (450, 450) is still on p1, which is 600 by 500, but no shape is there.
    canvas.view.updateShapeDrop(one.get(), canvas.at(450, 450));
    EXPECT_TRUE(layer.path().isEmpty()) << "nothing under the pointer";
}

TEST(ShapeDropHighlight, KeepsTheFillRuleAndZoom)
{
    DropCanvas canvas(table(R"("ring": {"kind": "path", "page": "p1", "x": 100, "y": 100, "width": 100,
        "height": 100, "order": 1, "fillRule": "nonzero", "path": "M0 0 L100 0 L100 100 L0 100 Z M25 25 L75 25 L75 75 L25 75 Z"})"));
    // Zoomed before the drag, so the outline has to be built at the new scale.
    canvas.view.setZoom(2, QPointF(0, 0));
    canvas.refresh();
    const auto one = filesDrag({QUrl::fromLocalFile(canvas.red)});
    ASSERT_TRUE(canvas.view.updateShapeDrop(one.get(), canvas.at(150, 150)));
    const QPainterPath path = canvas.view.shapeDropHighlight().layer().path();
    // A new QPainterPath fills by the odd-even rule, so the node's non-zero rule must be carried
    // over or the highlight would show a hole where a drop is accepted.
    EXPECT_EQ(path.fillRule(), Qt::WindingFill);
    EXPECT_TRUE(path.contains(canvas.at(150, 150)));
    // The shape is 100 wide on the page, which at zoom 2 gives 200 view points.
    EXPECT_NEAR(path.boundingRect().width(), 200, 1e-6);
}
