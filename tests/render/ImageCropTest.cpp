/*
 * Checks how a picture is placed, panned and cropped inside a frame, with frames given as JSON
 * nodes. The ImageCrop calls that change something return an object of new key values, so the
 * tests lay that object over the node with merged() and work out the placement or page box again.
 * Comparing the rectangles before and after shows whether the picture moved as asked, or stayed
 * put while its frame changed. Other tests cover non-finite and zero inputs, the comparison of two
 * nodes, and hit testing.
 */
#include "render/ImageCrop.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

using namespace brevant;

namespace {

// Text that does not parse gives an empty object rather than an error, so a typo in a literal
// shows up as missing keys.
QJsonObject node(const char* json) { return QJsonDocument::fromJson(json).object(); }

// Takes the node by value, so the caller's copy stays as it was and can still serve as the
// "before" side. A key in changes replaces the node's own; keys that changes lacks are kept.
QJsonObject merged(QJsonObject node, const QJsonObject& changes)
{
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        node.insert(it.key(), *it);
    return node;
}

// A missing key and a value that is not a number both read as 0, so an expected 0 does not prove
// that the key is there.
double num(const QJsonObject& o, const char* key) { return o.value(QLatin1StringView(key)).toDouble(); }

// Compares position and size separately, so a failure tells which of the four is off; what names
// the case.
void expectNear(const QRectF& a, const QRectF& b, double tolerance, const char* what)
{
    EXPECT_NEAR(a.x(), b.x(), tolerance) << what;
    EXPECT_NEAR(a.y(), b.y(), tolerance) << what;
    EXPECT_NEAR(a.width(), b.width(), tolerance) << what;
    EXPECT_NEAR(a.height(), b.height(), tolerance) << what;
}

// The picture's box on the page.
QRectF pageBox(const QJsonObject& n)
{
    const QJsonObject box = ImageCrop::selection(n, false);
    return {num(box, "x"), num(box, "y"), num(box, "width"), num(box, "height")};
}

// An empty object passes, since there is nothing to refuse. Callers that need keys to be present
// check the size or isEmpty() as well.
bool allFinite(const QJsonObject& values)
{
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        if (!it->isDouble() || !std::isfinite(it->toDouble()))
            return false;
    return true;
}

} // namespace

// The same table holds the preflight script's copy of the placement to this one.
TEST(ImageCrop, PlacementMatchesTheSharedTable)
{
    QFile file(QStringLiteral(BREVANT_TEST_DATA "/image-placement-cases.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray cases = QJsonDocument::fromJson(file.readAll()).array();
    // Malformed JSON gives an empty array, which would let the loop below pass without comparing
    // anything.
    ASSERT_GE(cases.size(), 10);
    for (const QJsonValue& entry : cases) {
        const QJsonObject c = entry.toObject();
        const QJsonArray p = c.value(QStringLiteral("placement")).toArray();
        // Held in a variable because expectNear() gets a bare pointer into these bytes.
        const QByteArray name = c.value(QStringLiteral("name")).toString().toUtf8();
        expectNear(ImageCrop::placement(c.value(QStringLiteral("node")).toObject()),
                   QRectF(p[0].toDouble(), p[1].toDouble(), p[2].toDouble(), p[3].toDouble()), 1e-9, name.constData());
    }
}

// The untouched node places its picture at (-50, 0, 200, 100): covering a 100 × 100 frame needs
// scale 1, and the default 50 percent of the 100 surplus lies to the left. A bad crop key must
// give just that. Without a usable natural width there is no picture size to go by, and the
// placement is the frame itself.
TEST(ImageCrop, NonFiniteNumbersTakeTheirDefaults)
{
    const double inf = std::numeric_limits<double>::infinity();
    QJsonObject n = node(R"({"width": 100, "height": 100, "naturalWidth": 200, "naturalHeight": 100})");
    for (const char* key : {"cropScale", "cropX", "cropOffsetY", "naturalWidth"}) {
        QJsonObject bad = n;
        // Set in code because JSON text has no notation for infinity.
        bad.insert(QLatin1StringView(key), inf);
        if (QLatin1StringView(key) == QLatin1StringView("naturalWidth"))
            expectNear(ImageCrop::placement(bad), QRectF(0, 0, 100, 100), 1e-9, key);
        else
            expectNear(ImageCrop::placement(bad), QRectF(-50, 0, 200, 100), 1e-9, key);
    }
    // Finite inputs whose products overflow still give a finite rectangle.
    QJsonObject huge = n;
    // The largest double is about 1.8e308, so multiplying this zoom by the natural width below
    // overflows to infinity.
    huge.insert(QStringLiteral("cropScale"), 1e308);
    huge.insert(QStringLiteral("naturalWidth"), 1e308);
    const QRectF p = ImageCrop::placement(huge);
    EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.width()));
}

// A pan first uses up the percentage, which runs from 0 to 100 over the room between picture and
// frame, and puts the rest in the offset. The cover picture starts at x -50 with 100 of room: +30
// gives -20, which is 20 percent; +80 gives 30, which is 0 percent and an offset of 30; -70 gives
// -120, which is 100 percent and an offset of -20. A picture as wide as the frame has no room, so
// its percentage stays at 50 and the offset takes the whole pan.
TEST(ImageCrop, PansSplitBetweenPercentageAndOffset)
{
    const QJsonObject cover = node(R"({"width": 100, "height": 100, "naturalWidth": 200, "naturalHeight": 100})");
    const QJsonObject asWide = node(R"({"width": 100, "height": 100, "naturalWidth": 100, "naturalHeight": 200})");
    struct Case {
        const char* name;
        QJsonObject node;
        double dx, dy;
        double cropX, offsetX;
    };
    for (const Case& c :
         {Case{"+30 stays inside the room", cover, 30, 0, 20, 0}, Case{"+80 passes the left edge", cover, 80, 0, 0, 30},
          Case{"-70 passes the right edge", cover, -70, 0, 100, -20},
          Case{"as wide as the frame", asWide, 13, 0, 50, 13}, Case{"as wide, leftwards", asWide, -40, 0, 50, -40}}) {
        const QJsonObject pan = ImageCrop::pan(c.node, c.dx, c.dy, false);
        EXPECT_NEAR(num(pan, "cropX"), c.cropX, 1e-9) << c.name;
        EXPECT_NEAR(num(pan, "cropOffsetX"), c.offsetX, 1e-9) << c.name;
        // Panning must not touch the zoom, so the key is left out of the changes altogether.
        EXPECT_FALSE(pan.contains(QStringLiteral("cropScale"))) << c.name;
        const QRectF before = ImageCrop::placement(c.node), after = ImageCrop::placement(merged(c.node, pan));
        EXPECT_NEAR(after.x() - before.x(), c.dx, 1e-9) << c.name;
        EXPECT_NEAR(after.y(), before.y(), 1e-9) << c.name;
    }
}

// Pans arrive along the page's axes, while placement() works along the frame's, so a turned frame
// needs the vector turned back. At 90 degrees (0, 10) on the page becomes (10, 0) in the frame,
// and (10, 0) becomes (0, -10). With Shift only the larger component counts, by magnitude: of (-7,
// 3) the -7 stays.
TEST(ImageCrop, PanFollowsTheFrameAxesAndShiftKeepsOneAxis)
{
    struct Case {
        const char* name;
        const char* json;
        double dx, dy;
        bool constrain;
        double moveX, moveY; // along the frame's axes
    };
    // The 400 × 400 picture fits the frame exactly at scale 0.25, so there is no room and these
    // pans go wholly into the offsets.
    const Case cases[] = {
        {"rotated 90: page down is frame right",
         R"({"width": 100, "height": 100, "naturalWidth": 400, "naturalHeight": 400, "rotation": 90})", 0, 10, false,
         10, 0},
        {"rotated 90: page right is frame up",
         R"({"width": 100, "height": 100, "naturalWidth": 400, "naturalHeight": 400, "rotation": 90})", 10, 0, false, 0,
         -10},
        {"Shift on a tie keeps the vertical",
         R"({"width": 100, "height": 100, "naturalWidth": 400, "naturalHeight": 400})", 5, 5, true, 0, 5},
        {"Shift keeps the larger component",
         R"({"width": 100, "height": 100, "naturalWidth": 400, "naturalHeight": 400})", -7, 3, true, -7, 0},
        {"no Shift keeps both", R"({"width": 100, "height": 100, "naturalWidth": 400, "naturalHeight": 400})", 5, 5,
         false, 5, 5},
    };
    for (const Case& c : cases) {
        const QJsonObject n = node(c.json);
        const QRectF before = ImageCrop::placement(n);
        const QRectF after = ImageCrop::placement(merged(n, ImageCrop::pan(n, c.dx, c.dy, c.constrain)));
        EXPECT_NEAR(after.x() - before.x(), c.moveX, 1e-9) << c.name;
        EXPECT_NEAR(after.y() - before.y(), c.moveY, 1e-9) << c.name;
    }
}

// Changing the frame has to be balanced by the crop values, or the picture would travel with it.
// The second node combines rotation, zoom, offset and "contain", so that the balance is not only
// tested where page and frame axes agree.
TEST(ImageCrop, MovingOrResizingTheFrameLeavesThePictureOnThePage)
{
    for (const char* json :
         {R"({"x": 10, "y": 20, "width": 100, "height": 80, "naturalWidth": 300, "naturalHeight": 100})",
          R"({"x": -5, "y": 7, "width": 60, "height": 90, "naturalWidth": 50, "naturalHeight": 200,
                                 "rotation": 33, "cropX": 12, "cropOffsetY": 4, "cropScale": 1.7, "fit": "contain"})"}) {
        const QJsonObject n = node(json);
        const QRectF box = pageBox(n);

        const QJsonObject moved = ImageCrop::moveFrame(n, 10, 0, false);
        EXPECT_NEAR(num(moved, "x"), num(n, "x") + 10, 1e-9);
        EXPECT_NEAR(num(moved, "y"), num(n, "y"), 1e-9);
        expectNear(pageBox(merged(n, moved)), box, 1e-9, "moved");
        // Only the picture's box is checked here, not where the constrained frame ends up.
        const QJsonObject shifted = ImageCrop::moveFrame(n, 4, -9, true);
        expectNear(pageBox(merged(n, shifted)), box, 1e-9, "moved with Shift");

        // Moves the frame and changes its proportions at once, so the base scale changes too. For
        // the first node it falls from 0.8 to 140/300, and cropScale must rise to about 1.71 to
        // keep the picture 240 wide. Its left edge stays at page x -60, now 58 left of the frame,
        // which is 58 percent of the 100 of room.
        const QJsonObject next{{QStringLiteral("x"), num(n, "x") - 12},
                               {QStringLiteral("y"), num(n, "y") + 5},
                               {QStringLiteral("width"), 140},
                               {QStringLiteral("height"), 30}};
        const QJsonObject resized = ImageCrop::frame(n, next);
        EXPECT_EQ(num(resized, "width"), 140);
        EXPECT_TRUE(resized.contains(QStringLiteral("cropScale")));
        expectNear(pageBox(merged(n, resized)), box, 1e-9, "resized");
    }
}

// Turns a placement into crop values and back. The values need not equal the ones put in, since
// different splits between percentage and offset can give the same rectangle; only the rectangle
// has to match.
TEST(ImageCrop, PlacementValuesReproduceThePlacement)
{
    // A fixed seed, so that a failing case comes up again on the next run.
    std::mt19937 random(128);
    // Percentages are drawn from beyond 0 to 100 on purpose: the values returned must still lie
    // within that range, with the excess moved to the offsets.
    std::uniform_real_distribution<double> size(0.5, 800), percent(-40, 140), offset(-300, 300), zoom(0.05, 6),
        angle(-360, 360);
    for (int i = 0; i < 2000; ++i) {
        QJsonObject n{{QStringLiteral("x"), offset(random)},           {QStringLiteral("y"), offset(random)},
                      {QStringLiteral("width"), size(random)},         {QStringLiteral("height"), size(random)},
                      {QStringLiteral("naturalWidth"), size(random)},  {QStringLiteral("naturalHeight"), size(random)},
                      {QStringLiteral("cropX"), percent(random)},      {QStringLiteral("cropY"), percent(random)},
                      {QStringLiteral("cropOffsetX"), offset(random)}, {QStringLiteral("cropOffsetY"), offset(random)},
                      {QStringLiteral("cropScale"), zoom(random)},     {QStringLiteral("rotation"), angle(random)}};
        if (i % 3 == 0)
            n.insert(QStringLiteral("fit"), QStringLiteral("contain"));
        const QRectF p = ImageCrop::placement(n);
        const QJsonObject values = ImageCrop::placementValues(n, p);
        ASSERT_EQ(values.size(), 5);
        const double cropX = num(values, "cropX");
        EXPECT_TRUE(cropX >= 0 && cropX <= 100);
        expectNear(ImageCrop::placement(merged(n, values)), p, 1e-9, "round trip");
    }
}

// A frame without width or height must not lead to a division by zero. The frame counts as 1 × 1
// here: covering it with 10 × 20 takes scale 0.1, while the wanted 5 × 10 rectangle needs 0.5,
// hence a cropScale of 5.
TEST(ImageCrop, ZeroSizedFramesGiveFiniteKeys)
{
    const QJsonObject flat = node(R"({"width": 0, "height": 0, "naturalWidth": 10, "naturalHeight": 20})");
    const QJsonObject values = ImageCrop::placementValues(flat, QRectF(3, 4, 5, 10));
    EXPECT_EQ(values.size(), 5);
    EXPECT_TRUE(allFinite(values));
    EXPECT_NEAR(num(values, "cropScale"), 5, 1e-9); // base scale 0.1 from the 1 × 1 frame

    const QJsonObject square = node(R"({"width": 50, "height": 50, "naturalWidth": 10, "naturalHeight": 20})");
    const QJsonObject collapsed = ImageCrop::frame(square, QJsonObject{{QStringLiteral("x"), 0},
                                                                       {QStringLiteral("y"), 0},
                                                                       {QStringLiteral("width"), 0},
                                                                       {QStringLiteral("height"), 50}});
    // The frame's own four keys and the five placement values.
    EXPECT_EQ(collapsed.size(), 9);
    EXPECT_TRUE(allFinite(collapsed));
    for (const QJsonObject& changes : {ImageCrop::pan(flat, 3, 4, false), ImageCrop::moveFrame(flat, 3, 4, true)})
        EXPECT_TRUE(!changes.isEmpty() && allFinite(changes));
}

// Each pair is compared in both directions, because a comparison that walked the keys of one side
// only would miss a key that just the other side has.
TEST(ImageCrop, UnchangedComparesTheSixteenKeysByValue)
{
    const QJsonObject base = node(R"({"x": 1, "width": 10, "src": "a", "locked": false})");
    struct Case {
        const char* name;
        const char* other;
        bool same;
    };
    for (const Case& c :
         {Case{"identical", R"({"x": 1, "width": 10, "src": "a", "locked": false})", true},
          Case{"1 equals 1.0", R"({"x": 1.0, "width": 10.0, "src": "a", "locked": false})", true},
          Case{"other keys do not count",
               R"({"x": 1, "width": 10, "src": "a", "locked": false, "name": "n", "radius": 4})", true},
          Case{"a key on one side only", R"({"x": 1, "width": 10, "src": "a"})", false},
          Case{"a key added", R"({"x": 1, "width": 10, "src": "a", "locked": false, "cropX": 50})", false},
          Case{"another source", R"({"x": 1, "width": 10, "src": "b", "locked": false})", false},
          Case{"a number against its text", R"({"x": "1", "width": 10, "src": "a", "locked": false})", false},
          Case{"another number", R"({"x": 1.5, "width": 10, "src": "a", "locked": false})", false}}) {
        EXPECT_EQ(ImageCrop::unchanged(base, node(c.other)), c.same) << c.name;
        EXPECT_EQ(ImageCrop::unchanged(node(c.other), base), c.same) << c.name;
    }
}

TEST(ImageCrop, ContainsImageOnThePlacedPicture)
{
    // A 200 × 100 picture covering a 100 × 100 frame at (10, 10): it spans x -40 ... 160.
    const QJsonObject n =
        node(R"({"x": 10, "y": 10, "width": 100, "height": 100, "naturalWidth": 200, "naturalHeight": 100})");
    struct Case {
        double x, y;
        bool inside;
    };
    // The left and top edges belong to the picture, the right and bottom ones do not. The point
    // (150, 50) lies outside the frame, which ends at x 110, but still counts because the cropped
    // part of the picture is included.
    for (const Case& c : {Case{-40, 10, true}, Case{159.9, 109.9, true}, Case{160, 50, false}, Case{50, 110, false},
                          Case{-41, 50, false}, Case{150, 50, true}}) {
        EXPECT_EQ(ImageCrop::containsImage(QPointF(c.x, c.y), n), c.inside) << c.x << ", " << c.y;
    }
    // Turned by 90 degrees the picture stands upright: x 10 ... 110, y -40 ... 160.
    QJsonObject turned = n;
    turned.insert(QStringLiteral("rotation"), 90);
    // Turned back around the centre (60, 60), the point (60, -30) becomes (-30, 60), inside the
    // unturned picture, and (-30, 60) becomes (60, 150), below it.
    EXPECT_TRUE(ImageCrop::containsImage(QPointF(60, -30), turned));
    EXPECT_FALSE(ImageCrop::containsImage(QPointF(-30, 60), turned));
    const QRectF box = pageBox(turned); // same box, unrotated corner of the turned picture
    EXPECT_NEAR(box.center().x(), 60, 1e-9);
    EXPECT_NEAR(box.center().y(), 60, 1e-9);
    // With true the selection is the frame, which comes back as the unchanged node.
    EXPECT_EQ(ImageCrop::selection(turned, true), turned);
}
