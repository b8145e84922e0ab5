/*
 * Checks the side faces that give flat shapes a look of depth: the room they need around a node,
 * the polygons themselves, and their output as SVG or paint. The table tests parse JSON with
 * node() and pass it to static functions of ShapeExtrusion. Faces come from the shared() instance
 * as JSON objects with a flat points array and a color, the same form svgFaces and drawFaces take.
 * One test calls shared() from four threads at once.
 */
#include "vector/ShapeExtrusion.h"

#include "TestNodes.h"

#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace brevant;
using Padding = ShapeExtrusion::Padding;

TEST(ShapeExtrusion, Padding)
{
    struct Case {
        const char* node;
        double scale;
        Padding padding;
    };
    // Paddings are left, top, right, bottom, and y grows downward, so angle 90 widens the bottom.
    // The numbers fit a default depth of 32 at 45 degrees: 32·cos 45° is 22.6, whose whole part
    // plus one is 23, while 32 along one axis gives 33. Angle 405 acts as 45, and a negative depth
    // as 0. With an outside stroke each side takes the larger need, not the sum: 4 and 23.
    const Case cases[] = {
        {R"({"kind":"rect","width":10,"height":10,"extrudeEnabled":true})", 1, {1, 1, 23, 23}},
        {R"({"kind":"rect","width":10,"height":10,"extrudeEnabled":true})", 2, {1, 1, 46, 46}},
        {R"({"kind":"rect","extrudeEnabled":true,"extrudeAngle":180})", 1, {33, 1, 1, 1}},
        {R"({"kind":"rect","extrudeEnabled":true,"extrudeAngle":90})", 1, {1, 1, 1, 33}},
        {R"({"kind":"rect","extrudeEnabled":true,"extrudeAngle":-45})", 1, {1, 23, 23, 1}},
        {R"({"kind":"rect","extrudeEnabled":true,"extrudeAngle":405})", 1, {1, 1, 23, 23}},
        {R"({"kind":"rect","extrudeEnabled":true,"extrudeDepth":5000})", 1, {1, 1, 1132, 1132}},
        {R"({"kind":"rect","extrudeEnabled":true,"extrudeDepth":-10})", 1, {1, 1, 1, 1}},
        {R"({"kind":"rect","extrudeEnabled":true,"strokeWidth":4,"strokeAlignment":"outside"})", 1, {4, 4, 23, 23}},
        {R"({"kind":"rect","extrudeEnabled":true,"strokeWidth":4,"strokeAlignment":"outside","fillEnabled":false})",
         1,
         {4, 4, 4, 4}},
        {R"({"kind":"rect","extrudeEnabled":"true","strokeWidth":2,"strokeAlignment":"outside"})", 1, {2, 2, 2, 2}},
        {R"({"kind":"path","path":"M 0 0 L 5 5","extrudeEnabled":true})", 1, {0, 0, 0, 0}},
        {R"({"kind":"rect","isFrame":true,"extrudeEnabled":true})", 1, {0, 0, 0, 0}},
        {R"({"kind":"ellipse","isMask":1,"extrudeEnabled":true})", 1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShapeExtrusion::padding(node(c.node), c.scale), c.padding) << c.node;
}

TEST(ShapeExtrusion, Support)
{
    struct Case {
        const char* node;
        bool supported;
    };
    // A path must be closed to be extruded, and the group, page background and procedural brush
    // flags each rule out a shape that would otherwise qualify.
    const Case cases[] = {
        {R"({"kind":"rect"})", true},
        {R"({"kind":"ellipse"})", true},
        {R"({"kind":"path","path":"M 0 0 L 5 0 L 5 5 Z"})", true},
        {R"({"kind":"path","path":"M 0 0 L 5 0 L 5 5"})", false},
        {R"({"kind":"rect","isGroup":true})", false},
        {R"({"kind":"rect","isPageBackground":true})", false},
        {R"({"kind":"path","path":"M 0 0 L 5 0 Z","brushProcedural":true})", false},
        {R"({"kind":"image"})", false},
        {R"({"kind":"text"})", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShapeExtrusion::supported(node(c.node)), c.supported) << c.node;
}

TEST(ShapeExtrusion, FacesComeFromTheScriptContext)
{
    const QJsonObject rect = node(R"({"kind":"rect","width":100,"height":50,"extrudeEnabled":true,"fill":"#4080C0"})");
    const QList<QJsonObject> faces = ShapeExtrusion::shared().faces(rect);
    // With the depth running down and to the right, only the right and bottom sides of a rectangle
    // show.
    ASSERT_EQ(faces.size(), 2);
    const Padding pad = ShapeExtrusion::padding(rect, 1);
    for (const QJsonObject& face : faces) {
        const QJsonArray points = face.value(QStringLiteral("points")).toArray();
        // Four corners as x, y pairs. This must be an ASSERT, because the loop below indexes eight
        // entries.
        ASSERT_EQ(points.size(), 8);
        for (qsizetype i = 0; i < 8; i += 2) {
            EXPECT_GE(points[i].toDouble(), -pad.left);
            EXPECT_LE(points[i].toDouble(), 100 + pad.right);
            EXPECT_GE(points[i + 1].toDouble(), -pad.top);
            EXPECT_LE(points[i + 1].toDouble(), 50 + pad.bottom);
        }
        EXPECT_TRUE(face.value(QStringLiteral("color")).toString().startsWith(u'#'));
    }
    // The script is not asked about nodes without the effect.
    EXPECT_TRUE(ShapeExtrusion::shared()
                    .faces(node(R"({"kind":"rect","width":10,"height":10,"extrudeEnabled":"true"})"))
                    .isEmpty());
    EXPECT_TRUE(ShapeExtrusion::shared()
                    .faces(node(R"({"kind":"text","width":10,"height":10,"extrudeEnabled":true})"))
                    .isEmpty());
    EXPECT_TRUE(ShapeExtrusion::shared().svg(node(R"({"kind":"rect","width":10,"height":10})")).isEmpty());
}

TEST(ShapeExtrusion, ConcurrentRenderersAllGetTheirFaces)
{
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 50; ++i) {
                const QJsonObject n =
                    node(t % 2 ? R"({"kind":"ellipse","width":40,"height":40,"extrudeEnabled":true,"extrudeAngle":90})"
                               : R"({"kind":"rect","width":40,"height":40,"extrudeEnabled":true,"extrudeAngle":90})");
                const qsizetype count = ShapeExtrusion::shared().faces(n).size();
                // Straight down, a rectangle shows one side, while the ellipse's curved side is
                // split into 36 faces. Mixing both kinds would expose a thread getting another's
                // result.
                if (count != (t % 2 ? 36 : 1))
                    ++wrong;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ShapeExtrusion, SVGOfFaces)
{
    // The SVG writer escapes the colour so it cannot end its attribute, and accepts any number of
    // corners. One entry that is not a number empties the whole points list, but the polygon is
    // still written.
    const QList<QJsonObject> faces{
        node(R"({"points":[0,0,10,0,12,2,2,2],"color":"#203B30"})"),
        node(R"({"points":[0,0,1,1,2,2],"color":"#000000\"/><script>x</script>"})"),
        node(R"({"points":[0,"a"],"color":"#FFFFFF"})"),
    };
    EXPECT_EQ(
        ShapeExtrusion::svgFaces(faces),
        QStringLiteral(
            R"(<polygon points="0.0 0.0 10.0 0.0 12.0 2.0 2.0 2.0" fill="#203B30" stroke="#203B30" stroke-width=".35" stroke-linejoin="round"/>)"
            R"(<polygon points="0.0 0.0 1.0 1.0 2.0 2.0" fill="#000000&quot;/&gt;&lt;script&gt;x&lt;/script&gt;" stroke="#000000&quot;/&gt;&lt;script&gt;x&lt;/script&gt;" stroke-width=".35" stroke-linejoin="round"/>)"
            R"(<polygon points="" fill="#FFFFFF" stroke="#FFFFFF" stroke-width=".35" stroke-linejoin="round"/>)"));
}

TEST(ShapeExtrusion, OnlyQuadrilateralsArePainted)
{
    QImage image(30, 30, QImage::Format_ARGB32_Premultiplied);
    struct Case {
        const char* face;
        bool painted;
    };
    // Painting is stricter than SVG output: exactly eight numbers are needed, so three corners,
    // five corners or a numeric string draw nothing.
    const Case cases[] = {
        {R"({"points":[5,5,25,5,25,25,5,25],"color":"#FF0000"})", true},
        {R"({"points":[5,5,25,5,25,25],"color":"#FF0000"})", false},
        {R"({"points":[5,5,25,5,25,25,5,25,5,5],"color":"#FF0000"})", false},
        {R"({"points":[5,5,25,5,25,25,5,"25"],"color":"#FF0000"})", false},
    };
    for (const Case& c : cases) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        ShapeExtrusion::drawFaces({node(c.face)}, painter);
        painter.end();
        EXPECT_EQ(image.pixel(15, 15) == qRgb(255, 0, 0), c.painted) << c.face;
    }
}
