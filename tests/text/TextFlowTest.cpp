/*
 * Checks how text is split into columns, kept clear of objects and passed along chains of linked
 * frames, and that two engine scripts carry the same typography keys as the C++ set. Cases are
 * JSON literals, turned into objects by the shared helper and handed to TextFlow. Rectangles are
 * mostly compared as text with two decimals; tests that need finer or exact numbers read the
 * rectangles themselves. No state passes between the tests.
 */
#include "TextTestSupport.h"
#include "text/TextFlow.h"

#include "core/Resource.h"
#include "text/Typography.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace brevant;
using brevant::testing::object;

namespace {

// Two decimals turn a width of 25.333 into 25.33, so rounding noise does not reach the comparison.
// An empty list gives an empty string.
QString rects(const std::vector<QRectF>& list)
{
    QStringList s;
    for (const QRectF& r : list)
        s.append(QStringLiteral("%1,%2,%3,%4")
                     .arg(r.x(), 0, 'f', 2)
                     .arg(r.y(), 0, 'f', 2)
                     .arg(r.width(), 0, 'f', 2)
                     .arg(r.height(), 0, 'f', 2));
    return s.join(u' ');
}

struct ColumnCase {
    const char* node;
    const char* columns;
};

class Columns : public ::testing::TestWithParam<ColumnCase> { };

TEST_P(Columns, Rectangles)
{
    EXPECT_EQ(rects(TextFlow::columns(object(GetParam().node))), QString::fromLatin1(GetParam().columns))
        << GetParam().node;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Columns,
    ::testing::Values(ColumnCase{R"({"width":500,"height":50,"textColumnMode":"width"})",
                                 "0.00,0.00,244.00,50.00 256.00,0.00,244.00,50.00"},
                      ColumnCase{R"({"width":300,"height":10,"textColumns":2.5})",
                                 "0.00,0.00,92.00,10.00 104.00,0.00,92.00,10.00 208.00,0.00,92.00,10.00"},
                      ColumnCase{R"({"width":300,"height":10,"textColumns":-4})", "0.00,0.00,300.00,10.00"},
                      ColumnCase{R"({"width":100,"height":10,"textColumns":3})",
                                 "0.00,0.00,25.33,10.00 37.33,0.00,25.33,10.00 74.67,0.00,25.33,10.00"},
                      ColumnCase{R"({"width":300,"height":200,"textColumns":3,"textDirection":"rtl","textInsetTop":10,
                        "textInsetLeft":10,"textInsetRight":10,"textInsetBottom":10})",
                                 "204.67,10.00,85.33,180.00 107.33,10.00,85.33,180.00 10.00,10.00,85.33,180.00"},
                      ColumnCase{R"({"width":300,"height":10,"textColumns":2,"text":"\u05D0"})",
                                 "156.00,0.00,144.00,10.00 0.00,0.00,144.00,10.00"},
                      ColumnCase{
                          R"({"width":300,"height":10,"textColumns":2,"text":"\u05D0","textColumnDirection":"ltr"})",
                          "0.00,0.00,144.00,10.00 156.00,0.00,144.00,10.00"}));

TEST(TextFlow, NarrowFramesShrinkTheGap)
{
    // The 40 columns asked for are held to 12. A column keeps a width of 1 and the gap gives way:
    // 20 - 12 leaves 8 to share among 11 gaps.
    const auto c = TextFlow::columns(object(R"({"width":20,"height":10,"textColumns":40})"));
    ASSERT_EQ(c.size(), 12u);
    EXPECT_NEAR(c[1].x() - c[0].right(), 8.0 / 11.0, 1e-9);
    EXPECT_NEAR(c[0].width(), 1, 1e-9);
    // Five units cannot hold twelve columns of width 1 even without gaps, so the gap stops at 0
    // and the last column ends at 12, past the frame's edge.
    const auto tiny = TextFlow::columns(object(R"({"width":5,"height":10,"textColumns":12})"));
    EXPECT_EQ(tiny[1].x() - tiny[0].right(), 0);
    EXPECT_EQ(tiny[11].right(), 12);
}

TEST(TextFlow, Exclusions)
{
    const QRectF column(0, 0, 140, 100);
    // Left room 38 exceeds right room 28: the text keeps the left side.
    auto one = TextFlow::exclusions(QJsonArray{object(R"({"x":38,"y":10,"width":74,"height":20})")}, column);
    // The blocked area runs from the object's left edge at 38 to the column's edge at 140, hence
    // 102 wide: the smaller room on the right is given up too.
    EXPECT_EQ(rects(one), u"38.00,10.00,102.00,20.00");
    EXPECT_TRUE(TextFlow::exclusions(QJsonArray{object(R"({"x":200,"y":10,"width":20,"height":20})")}, column).empty());
    auto jump =
        TextFlow::exclusions(QJsonArray{object(R"({"x":30,"y":10,"width":20,"height":20,"side":"jump"})")}, column);
    // With jump the room on both sides is given up, so the band is as wide as the column and as
    // high as the object.
    EXPECT_EQ(rects(jump), u"0.00,10.00,140.00,20.00");
    // These objects reach out of the column, to -10 and to 150. The blocked rectangles are cut
    // back to 0 and 140.
    auto both = TextFlow::exclusions(QJsonArray{object(R"({"x":-10,"y":0,"width":90,"height":20,"side":"right"})"),
                                                object(R"({"x":70,"y":40,"width":80,"height":20,"side":"left"})")},
                                     column);
    EXPECT_EQ(rects(both), u"0.00,0.00,140.00,20.00 0.00,40.00,140.00,20.00");
}

TEST(TextFlow, ChainsOfFrames)
{
    const QJsonObject doc = object(R"({
        "A":{"kind":"text","textNext":"B","text":"story","size":10},
        "B":{"kind":"text","textNext":"C","textFlowRoot":"A","size":50},
        "C":{"kind":"text","textNext":"A","textFlowRoot":"A"},
        "D":{"kind":"text","textFlowRoot":"X"},
        "X":{"kind":"text","deleted":true}})");
    // C links back to A, so the walk along textNext has to end at a frame it already holds. Asking
    // from the middle frame still gives the chain from its root.
    EXPECT_EQ(TextFlow::frames(doc, QStringLiteral("B")), (QStringList{u"A"_qs, u"B"_qs, u"C"_qs}));
    EXPECT_EQ(TextFlow::root(doc, QStringLiteral("C")), u"A");
    // D names a deleted frame as its root and therefore counts as its own root.
    EXPECT_EQ(TextFlow::root(doc, QStringLiteral("D")), u"D");
    // A later frame shows the root's story and typography: B's own size of 50 gives way to A's 10.
    const QJsonObject b = TextFlow::node(doc, QStringLiteral("B"));
    EXPECT_EQ(b.value(u"size").toDouble(), 10);
    EXPECT_EQ(b.value(u"text").toString(), u"story");
    const QJsonObject prepared = TextFlow::prepared(doc);
    // Frame indexes count from 0, so the third frame of the chain has 2.
    EXPECT_EQ(prepared.value(u"C").toObject().value(u"_textFrameIndex").toDouble(), 2);
    EXPECT_EQ(prepared.value(u"C").toObject().value(u"_textFrames").toArray().size(), 3);
}

TEST(TextFlow, PreparingOnePageDecoratesWholeStories)
{
    const QJsonObject doc = object(R"({
        "A":{"kind":"text","textNext":"B","text":"story","page":"p1"},
        "B":{"kind":"text","textFlowRoot":"A","page":"p2"},
        "C":{"kind":"text","text":"elsewhere","page":"p3","textColumns":2}})");
    // The page asked for holds just B, but B shows A's text, so the chain is decorated across
    // pages. C is on another page and must come back unchanged, although it has columns.
    const QJsonObject prepared = TextFlow::prepared(doc, QStringLiteral("p2"));
    EXPECT_EQ(prepared.value(u"A").toObject().value(u"_textRoot").toString(), u"A");
    EXPECT_EQ(prepared.value(u"B").toObject().value(u"_textFrameIndex").toDouble(), 1);
    EXPECT_EQ(prepared.value(u"B").toObject().value(u"text").toString(), u"story");
    EXPECT_EQ(prepared.value(u"C"), doc.value(u"C"));
}

TEST(TextFlow, LoneTextStaysUndecoratedUnlessItNeedsFrames)
{
    const QJsonObject doc = object(R"({"T":{"kind":"text","text":"plain","width":10}})");
    EXPECT_EQ(TextFlow::prepared(doc), doc);
    QJsonObject framed = doc;
    // The presence of the key counts, not its value: an inset of 0 is enough to give the text its
    // frame data.
    framed.insert(QStringLiteral("T"), object(R"({"kind":"text","text":"plain","width":10,"textInsetLeft":0})"));
    // The fallback of -1 keeps a missing index from passing as index 0.
    EXPECT_EQ(TextFlow::prepared(framed).value(u"T").toObject().value(u"_textFrameIndex").toDouble(-1), 0);
}

TEST(TextFlow, WrapObjectsOfThePage)
{
    const QJsonObject nodes = object(R"({
        "F":{"kind":"text","x":0,"y":0,"width":200,"height":200,"page":"p"},
        "O":{"x":50,"y":50,"width":20,"height":10,"textWrap":"bounds","textWrapMargin":-5,"page":"p"},
        "M":{"x":50,"y":50,"width":20,"height":10,"textWrap":"bounds","isMask":true,"page":"p"},
        "Q":{"x":50,"y":50,"width":20,"height":10,"textWrap":"bounds","page":"q"}})");
    // The mask and the object of page q drop out, and F itself has no textWrap. O's margin of -5
    // does not shrink its box, and the side it leaves out comes back as largest.
    const QJsonArray objects = TextFlow::wrapObjects(nodes, QStringLiteral("F"));
    ASSERT_EQ(objects.size(), 1);
    EXPECT_EQ(objects[0].toObject(), object(R"({"x":50,"y":50,"width":20,"height":10,"side":"largest"})"));
}

} // namespace

// Two engine scripts hold copies of the text engine's typography keys. A story split gives
// the frame split off the typography it showed: every key but the story's own text and
// layout. The story-lines script tells a run's style from its text: every key.
TEST(TextFlow, EngineScriptsListEveryTypographyKey)
{
    const struct {
        const char* file;
        const char* list;
        QSet<QString> story; // the keys the copy leaves out
    } cases[] = {
        {"text-flow.js",
         "const storyLookKeys = [",
         {QStringLiteral("text"), QStringLiteral("textRuns"), QStringLiteral("textLayout")}},
        {"story-lines.js", "const TYPOGRAPHY_KEYS = [", {}},
    };
    for (const auto& c : cases) {
        QFile file(brevant::Resource::path(QString::fromLatin1(c.file)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.file;
        const QString script = QString::fromUtf8(file.readAll());
        // The list is cut out of the script's source, from its opening words to the first closing
        // bracket after them. Renaming the constant in the script therefore fails here until the
        // opening words above follow.
        const qsizetype start = script.indexOf(QLatin1StringView(c.list));
        ASSERT_GE(start, 0) << c.file;
        const QString list = script.mid(start, script.indexOf(QStringLiteral("];"), start) - start);
        QSet<QString> listed;
        // Finds names made of letters between single quotes. A key written in double quotes or
        // holding a digit would be reported as missing.
        const QRegularExpression quoted(QStringLiteral("'([A-Za-z]+)'"));
        for (auto it = quoted.globalMatch(list); it.hasNext();)
            listed.insert(it.next().captured(1));
        // Comparing sets works both ways: a key the script lacks fails, and so does one that the
        // C++ set does not hold. Order and duplicates do not matter.
        EXPECT_EQ(listed, brevant::Typography::keySet() - c.story) << c.file;
    }
}
