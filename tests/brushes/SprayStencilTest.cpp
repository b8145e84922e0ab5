/*
 * Checks how spray stencils are built, stored and applied. A list of path entries becomes an
 * outline and is kept beside it; the entries' JSON text is what a node carries as its clip, and
 * that text is read back as a local path or as an SVG clip wrapped around the paint. The tests
 * hold apart two cases that are easy to merge: no clip leaves the paint whole, while a clip that
 * cannot be read hides it.
 */
#include "brushes/SprayStencil.h"

#include "core/BrevantError.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace brevant;
using namespace Qt::StringLiterals;

namespace {

// An undefined rule leaves the key out altogether, so a test can tell a missing rule from one with
// an unknown name.
QJsonObject entry(const QString& path, const QJsonValue& rule = QJsonValue::Undefined)
{
    QJsonObject e{{u"path"_s, path}};
    if (!rule.isUndefined())
        e.insert(u"rule"_s, rule);
    return e;
}

// Two nested squares: a hole under even-odd, solid under non-zero.
const QString kNested = u"M0 0L40 0L40 40L0 40Z M10 10L30 10L30 30L10 30Z"_s;

// The default node stretches a 100 × 100 path box to 200 × 50, a scale of 2 × 0.5. Keys in more
// replace the defaults.
QJsonObject nodeWith(const QString& clip, const QJsonObject& more = {})
{
    QJsonObject node{
        {u"brushClip"_s, clip}, {u"width"_s, 200}, {u"height"_s, 50}, {u"pathWidth"_s, 100}, {u"pathHeight"_s, 100}};
    for (auto it = more.begin(); it != more.end(); ++it)
        node.insert(it.key(), it.value());
    return node;
}

} // namespace

TEST(SprayStencil, RulesAndUnion)
{
    struct Case {
        const char* name;
        QJsonArray paths;
        QPointF point;
        bool inside;
    };
    const Case cases[] = {
        {"even-odd hole", {entry(kNested, u"evenodd"_s)}, {20, 20}, false},
        {"even-odd ring", {entry(kNested, u"evenodd"_s)}, {5, 5}, true},
        {"non-zero", {entry(kNested, u"nonzero"_s)}, {20, 20}, true},
        {"no rule is non-zero", {entry(kNested)}, {20, 20}, true},
        {"other rule is non-zero", {entry(kNested, u"EvenOdd"_s)}, {20, 20}, true},
        {"union fills the hole", {entry(kNested, u"evenodd"_s), entry(u"M15 15L25 15L25 25L15 25Z"_s)}, {20, 20}, true},
        {"union keeps the rest",
         {entry(kNested, u"evenodd"_s), entry(u"M15 15L25 15L25 25L15 25Z"_s)},
         {12, 12},
         false},
        {"second entry adds", {entry(kNested), entry(u"M100 100L120 100L120 120Z"_s)}, {115, 105}, true},
    };
    for (const Case& c : cases) {
        const SprayStencil stencil = SprayStencil::make(c.paths);
        EXPECT_EQ(stencil.paths, c.paths) << c.name;
        QPainterPath outline = stencil.outline;
        // Set to non-zero, so a hole must already be part of the outline's geometry. The two
        // nested squares run the same way round, so as plain subpaths they would count (20, 20) as
        // inside here.
        outline.setFillRule(Qt::WindingFill);
        EXPECT_EQ(outline.contains(c.point), c.inside) << c.name;
    }
    EXPECT_TRUE(SprayStencil::make({}).outline.isEmpty());
    // One unreadable entry refuses the whole list, even after a good one.
    EXPECT_THROW(SprayStencil::make({entry(kNested), entry(u"M 1 Q"_s)}), BrevantError);
    EXPECT_THROW(SprayStencil::make({QJsonObject{}}), BrevantError);
}

TEST(SprayStencil, EncodedIsCompactJson)
{
    const SprayStencil stencil = SprayStencil::make({entry(u"M0 0L1 1Z"_s, u"evenodd"_s)});
    EXPECT_EQ(stencil.encoded(QJsonObject{{u"x"_s, 12.5}, {u"y"_s, -3}}),
              u"{\"paths\":[{\"path\":\"M0 0L1 1Z\",\"rule\":\"evenodd\"}],\"x\":12.5,\"y\":-3}"_s);
    // A missing offset is written out as 0, not left away.
    EXPECT_EQ(stencil.encoded({}), u"{\"paths\":[{\"path\":\"M0 0L1 1Z\",\"rule\":\"evenodd\"}],\"x\":0,\"y\":0}"_s);
}

TEST(SprayStencil, LocalPathIsOffsetThenScaled)
{
    // Page square 10…30 from a stroke made at (10, 20), the node scaled 2 × 0.5.
    const QString clip = u"{\"paths\":[{\"path\":\"M10 20L30 20L30 40L10 40Z\"}],\"x\":10,\"y\":20}"_s;
    const std::optional<QPainterPath> local = SprayStencil::localPath(nodeWith(clip));
    ASSERT_TRUE(local);
    // The offset comes off first: 10 to 30 and 20 to 40 both become 0 to 20, which scales to 40 ×
    // 10. Scaling first would put the left edge at 10 × 2 − 10 = 10.
    const QRectF box = local->boundingRect();
    EXPECT_NEAR(box.left(), 0, 1e-6);
    EXPECT_NEAR(box.top(), 0, 1e-6);
    EXPECT_NEAR(box.width(), 40, 1e-6);
    EXPECT_NEAR(box.height(), 10, 1e-6);

    EXPECT_FALSE(SprayStencil::localPath(nodeWith(u""_s)));
    EXPECT_FALSE(SprayStencil::localPath(QJsonObject{}));
    for (const QString& bad :
         {u"not json"_s, u"[1]"_s, u"{\"paths\":3}"_s, u"{\"paths\":[1]}"_s, u"{\"paths\":[{\"path\":\"M 1 Q\"}]}"_s}) {
        // Present but empty, unlike the missing path above: a clip that cannot be read confines
        // the stroke to nothing.
        const std::optional<QPainterPath> hidden = SprayStencil::localPath(nodeWith(bad));
        ASSERT_TRUE(hidden) << bad.toStdString();
        EXPECT_TRUE(hidden->isEmpty()) << bad.toStdString();
    }
}

TEST(SprayStencil, SvgWrapsThePaintInItsClip)
{
    // The missing x reads as 0 and shows up negated as -0.0. SVG applies the right-hand transform
    // first, so the order here is offset, then scale, as for the local path.
    const QString clip = u"{\"paths\":[{\"path\":\"M0 0L10 0L5 8Z\"},{\"path\":\"M1 1L2 2\",\"rule\":\"evenodd\"},"
                         "{\"path\":\"M3 3L4 4\",\"rule\":\"nonzero\"}],\"y\":2.5}"_s;
    EXPECT_EQ(SprayStencil::svg(nodeWith(clip), u"a\"b&c"_s, u"<path d=\"M 0 0\"/>"_s),
              u"<defs><clipPath id=\"spray-a&quot;b&amp;c\">"
              "<path d=\"M0 0L10 0L5 8Z\" clip-rule=\"nonzero\" transform=\"scale(2.0 0.5) translate(-0.0 -2.5)\"/>"
              "<path d=\"M1 1L2 2\" clip-rule=\"evenodd\" transform=\"scale(2.0 0.5) translate(-0.0 -2.5)\"/>"
              "<path d=\"M3 3L4 4\" clip-rule=\"nonzero\" transform=\"scale(2.0 0.5) translate(-0.0 -2.5)\"/>"
              "</clipPath></defs><g clip-path=\"url(#spray-a&quot;b&amp;c)\"><path d=\"M 0 0\"/></g>"_s);
    // Escaped in the path data too, in the five-character order.
    const QString odd = u"{\"paths\":[{\"path\":\"M0 0<>'&\\\"\"}],\"x\":1}"_s;
    EXPECT_TRUE(SprayStencil::svg(nodeWith(odd), u"i"_s, u""_s).contains(u"d=\"M0 0&lt;&gt;&apos;&amp;&quot;\""_s));
    EXPECT_EQ(SprayStencil::svg(nodeWith(u""_s), u"i"_s, u"<g/>"_s), u"<g/>"_s);
    EXPECT_EQ(SprayStencil::svg(QJsonObject{}, u"i"_s, u"<g/>"_s), u"<g/>"_s);
    // Unreadable clips drop the paint itself, in line with the empty local path.
    EXPECT_EQ(SprayStencil::svg(nodeWith(u"not json"_s), u"i"_s, u"<g/>"_s), u""_s);
    EXPECT_EQ(SprayStencil::svg(nodeWith(u"{\"paths\":[2]}"_s), u"i"_s, u"<g/>"_s), u""_s);
}
