/*
 * Checks the editing model of vector paths: anchors and subpaths read from JSON, the painter path
 * and preview values made from them, and the edit requests sent as JSON. Data runs from node()
 * through VectorAnchor or VectorSubpath::read, then out again through json(), path() or
 * previewValues(), whose path text must be readable by VectorPath. The request tests compare whole
 * objects, so an extra key fails as surely as a missing one. Malformed input is mostly read as
 * absent or default values, while errors surface as a BrevantError when preview values are made.
 */
#include "vector/VectorEditing.h"

#include "core/BrevantError.h"
#include "vector/VectorPath.h"
#include "TestNodes.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace brevant;

namespace {

// Returns the message of the refusal, or an empty string if the preview succeeds, so an unexpected
// success shows up as a mismatch with the expected message. Other exception types pass through to
// the test.
QString errorOf(const QList<VectorSubpath>& parts)
{
    try {
        VectorSubpath::previewValues(parts);
    } catch (const BrevantError& error) {
        return error.message();
    }
    return {};
}

// Wraps the value in the dictionary that read() expects. Malformed parts yield an empty list, not
// an error.
QList<VectorSubpath> partsOf(const QJsonValue& parts)
{
    return VectorSubpath::read(QJsonObject{{QStringLiteral("parts"), parts}});
}

// The anchors get no handles, so each segment is straight until a test sets one.
VectorSubpath lines(std::initializer_list<QPointF> points, bool closed)
{
    QList<VectorAnchor> anchors;
    for (QPointF p : points)
        anchors.append(VectorAnchor(p));
    return VectorSubpath(anchors, closed);
}

// A cubic counts as three elements here, one CurveToElement followed by two CurveToDataElement
// entries.
QList<QPainterPath::ElementType> elementTypes(const QPainterPath& path)
{
    QList<QPainterPath::ElementType> types;
    for (int i = 0; i < path.elementCount(); ++i)
        types.append(path.elementAt(i).type);
    return types;
}

} // namespace

TEST(VectorAnchor, GripRadiusFollowsCornerAndLimit)
{
    // With a corner the grip is the radius capped by the corner's limit, and a missing limit
    // counts as 0: radius 30 gives 12 with limit 12 and 0 without one. Without a corner the radius
    // is used as it is. A corner that is not a dictionary counts as none, and "smooth" is read
    // only from inside the corner.
    struct Case {
        const char* json;
        double gripRadius;
        bool corner;
        bool smooth;
    } cases[] = {
        {R"({"x":1,"y":2,"radius":30,"corner":{"x":0.7,"y":-0.7}})", 0, true, false},
        {R"({"x":1,"y":2,"radius":30,"corner":{"x":0.7,"y":-0.7,"limit":12}})", 12, true, false},
        {R"({"x":1,"y":2,"radius":5,"corner":{"x":0.7,"y":-0.7,"limit":12,"smooth":true}})", 5, true, true},
        {R"({"x":1,"y":2,"radius":30})", 30, false, false},
        {R"({"x":1,"y":2,"radius":30,"corner":"up"})", 30, false, false},
        {R"({"x":1,"y":2,"smooth":true})", 0, false, false},
    };
    for (const Case& c : cases) {
        const VectorAnchor anchor(node(c.json));
        EXPECT_EQ(anchor.point, QPointF(1, 2)) << c.json;
        EXPECT_DOUBLE_EQ(anchor.gripRadius, c.gripRadius) << c.json;
        EXPECT_EQ(anchor.corner.has_value(), c.corner) << c.json;
        EXPECT_EQ(anchor.smooth, c.smooth) << c.json;
    }
    const VectorAnchor corner(node(R"({"corner":{"x":0.7,"y":-0.7}})"));
    EXPECT_EQ(corner.corner, QPointF(0.7, -0.7)); // as sent, not normalised
}

TEST(VectorAnchor, HandlesAreReadOnlyFromDictionaries)
{
    // A string is no number and gives 0, whereas true gives 1. A handle dictionary without y still
    // makes a handle, at y 0, but an array makes none.
    const VectorAnchor anchor(node(R"({"x":"3","y":true,"in":{"x":4},"out":[1,2]})"));
    EXPECT_EQ(anchor.point, QPointF(0, 1));
    EXPECT_EQ(anchor.incoming, QPointF(4, 0));
    EXPECT_FALSE(anchor.outgoing);
}

TEST(VectorAnchor, JsonCarriesOnlyWhatIsSet)
{
    EXPECT_EQ(VectorAnchor(QPointF(3, 4)).json(), node(R"({"x":3,"y":4})"));
    VectorAnchor anchor(node(R"({"x":1,"y":2,"radius":6,"in":{"x":0,"y":2},"out":{"x":2,"y":2},
                                 "corner":{"x":1,"y":0,"limit":3,"smooth":true}})"));
    // The corner is read but not written back, so a round trip through JSON loses it along with
    // its limit.
    EXPECT_EQ(anchor.json(), node(R"({"x":1,"y":2,"radius":6,"in":{"x":0,"y":2},"out":{"x":2,"y":2}})"));
    // A negative radius is left out just like a radius of 0.
    anchor.radius = -1;
    EXPECT_FALSE(anchor.json().contains(u"radius"));
}

TEST(VectorAnchor, TranslatedMovesPointAndHandlesOnly)
{
    const VectorAnchor anchor(node(R"({"x":1,"y":2,"radius":6,"out":{"x":2,"y":2},"corner":{"x":1,"y":0,"limit":3}})"));
    const VectorAnchor moved = anchor.translated(QPointF(10, -1));
    EXPECT_EQ(moved.point, QPointF(11, 1));
    EXPECT_FALSE(moved.incoming);
    EXPECT_EQ(moved.outgoing, QPointF(12, 1));
    // The corner is a direction, not a position, so moving the anchor must not shift it. The grip
    // stays at 3, the smaller of radius 6 and limit 3.
    EXPECT_EQ(moved.corner, anchor.corner);
    EXPECT_EQ(moved.radius, 6);
    EXPECT_EQ(moved.gripRadius, 3);
}

TEST(VectorSubpath, ReadTakesPartsOrNothing)
{
    EXPECT_TRUE(VectorSubpath::read(node(R"({})")).isEmpty());
    EXPECT_TRUE(VectorSubpath::read(node(R"({"parts":{"nodes":[]}})")).isEmpty());
    // One entry that is not a dictionary discards the whole list, including the valid part before
    // it.
    EXPECT_TRUE(VectorSubpath::read(node(R"({"parts":[{"nodes":[{"x":1}]},3]})")).isEmpty());
    // Within a dictionary, wrong types are tolerated: the second part is kept with no anchors,
    // open and without display anchors.
    const QList<VectorSubpath> parts = VectorSubpath::read(node(
        R"({"parts":[{"nodes":[{"x":1,"y":1}],"closed":true,"displayNodes":[{"x":2},{"x":3}]},{"nodes":"x","displayNodes":5}]})"));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_TRUE(parts[0].closed);
    ASSERT_TRUE(parts[0].displayNodes);
    EXPECT_EQ(parts[0].displayNodes->size(), 2);
    EXPECT_TRUE(parts[1].nodes.isEmpty());
    EXPECT_FALSE(parts[1].closed);
    EXPECT_FALSE(parts[1].displayNodes);
    // Display anchors are for drawing only and are not written back.
    EXPECT_EQ(parts[0].json(), node(R"({"nodes":[{"x":1,"y":1}],"closed":true})"));
}

TEST(VectorSubpath, PathDrawsEachSegmentOnce)
{
    using T = QPainterPath::ElementType;
    const auto line = T::LineToElement;
    const auto curve = T::CurveToElement;
    const auto data = T::CurveToDataElement;
    const VectorSubpath closed = lines({{0, 0}, {10, 0}, {10, 10}}, true);
    const VectorSubpath open = lines({{0, 0}, {10, 0}, {10, 10}}, false);
    // Three closed anchors give three lines, the last returning to the start; a second closing
    // line would add a fifth element.
    EXPECT_EQ(elementTypes(VectorSubpath::path({closed})), (QList<T>{T::MoveToElement, line, line, line}));
    EXPECT_EQ(elementTypes(VectorSubpath::path({open})), (QList<T>{T::MoveToElement, line, line}));
    EXPECT_TRUE(VectorSubpath::path({VectorSubpath({}, true)}).isEmpty());

    // An outgoing handle without an incoming one: the second control point is the anchor.
    VectorSubpath handle = lines({{0, 0}, {10, 0}}, false);
    handle.nodes[0].outgoing = QPointF(5, -5);
    const QPainterPath path = VectorSubpath::path({handle});
    // Elements 1 to 3 below are the two control points and the end of this one cubic.
    ASSERT_EQ(elementTypes(path), (QList<T>{T::MoveToElement, curve, data, data}));
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(5, -5));
    EXPECT_EQ(QPointF(path.elementAt(2)), QPointF(10, 0));
    EXPECT_EQ(QPointF(path.elementAt(3)), QPointF(10, 0));

    // Display anchors are drawn in place of the anchors.
    VectorSubpath rounded = lines({{0, 0}, {10, 0}, {10, 10}}, true);
    rounded.displayNodes = QList<VectorAnchor>{VectorAnchor(QPointF(1, 1)), VectorAnchor(QPointF(2, 2))};
    const QPainterPath shown = VectorSubpath::path({rounded, open});
    EXPECT_EQ(QPointF(shown.elementAt(0)), QPointF(1, 1));
    // The two display anchors, closed, make a move and two lines. With the open subpath's three
    // that is 6; drawing the real anchors instead would give 7.
    EXPECT_EQ(shown.elementCount(), 3 + 3);
}

// One case table shared with the engine's "build" tests.
TEST(VectorSubpath, PreviewValuesOfSharedCases)
{
    QFile file(QStringLiteral(BREVANT_SHARED_TEST_DATA "/vector-preview-cases.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray cases = QJsonDocument::fromJson(file.readAll()).array();
    // A file with broken JSON yields an empty array, and the loop would then pass without checking
    // anything.
    ASSERT_GE(cases.size(), 8);
    for (const QJsonValue& entry : cases) {
        const QJsonObject c = entry.toObject();
        const QByteArray label = c.value(u"label").toString().toUtf8();
        const QList<VectorSubpath> parts = partsOf(c.value(u"parts"));
        // A case expects either an error or values, so a refused one has nothing further to
        // compare.
        if (c.contains(u"error")) {
            EXPECT_EQ(errorOf(parts), c.value(u"error").toString()) << label.constData();
            continue;
        }
        QJsonObject values;
        ASSERT_NO_THROW(values = VectorSubpath::previewValues(parts)) << label.constData();
        EXPECT_EQ(values, c.value(u"values").toObject()) << label.constData();
        // Matching text is not enough: the path must also be accepted by the reader that will
        // parse it.
        EXPECT_NO_THROW(VectorPath::parse(values.value(u"path").toString())) << label.constData();
    }
}

TEST(VectorSubpath, PreviewValuesRefusePathDataTheReaderRefuses)
{
    // 20,000 cubic segments are 140,001 tokens, beyond what the path reader takes.
    QList<VectorAnchor> anchors;
    for (int i = 0; i < 20000; ++i) {
        VectorAnchor a(QPointF(i % 100, i / 100));
        // One outgoing handle is enough to turn the following segment into a cubic, which takes
        // more tokens than a line.
        a.outgoing = a.point + QPointF(0.5, 0);
        anchors.append(a);
    }
    EXPECT_EQ(errorOf({VectorSubpath(anchors, false)}), QStringLiteral("The vector path is empty or too complex."));
    anchors.resize(8000); // 56,001 tokens
    const QJsonObject values = VectorSubpath::previewValues({VectorSubpath(anchors, false)});
    // One move and 7,999 cubics make 8,000 elements, since the open subpath has no closing
    // segment.
    EXPECT_EQ(VectorPath::parse(values.value(u"path").toString())->elements().size(), 8000);
}

TEST(VectorRequest, AnchorReferencesAreSorted)
{
    QSet<VectorAnchorSelection> anchors;
    // Enough entries that the set's own order is not the sorted one.
    for (int s = 2; s >= 0; --s)
        for (int i = 40; i >= 0; i -= 3)
            anchors.insert({s, i});
    const QJsonArray references = anchorReferences(anchors);
    ASSERT_EQ(references.size(), anchors.size());
    // Strictly increasing keys prove both the order and that no reference appears twice.
    for (qsizetype i = 1; i < references.size(); ++i) {
        const QJsonObject a = references[i - 1].toObject(), b = references[i].toObject();
        // Pairs compare by subpath first and by index within it.
        const auto key = [](const QJsonObject& o) {
            return std::pair(o.value(u"subpath").toInt(), o.value(u"index").toInt());
        };
        EXPECT_LT(key(a), key(b));
    }
    // The builders must list several anchors in this same order, whatever order the set iterates
    // in.
    EXPECT_EQ(VectorEdit::translate(anchors, {1, 2}).value(u"anchors").toArray(), references);
    EXPECT_EQ(VectorEdit::round(anchors, 4).value(u"anchors").toArray(), references);
    EXPECT_EQ(VectorEdit::closed(true, anchors).value(u"anchors").toArray(), references);
    EXPECT_EQ(VectorEdit::command(QStringLiteral("delete"), anchors).value(u"anchors").toArray(), references);
}

TEST(VectorRequest, EditsNameOneAnchorOrSeveral)
{
    // A single anchor is named directly in the request; the "anchors" list appears only for
    // several, sorted, so {0, 9} comes before {1, 4} below.
    EXPECT_EQ(VectorEdit::command(QStringLiteral("smooth"), {{1, 4}}),
              node(R"({"operation":"smooth","subpath":1,"index":4})"));
    EXPECT_EQ(VectorEdit::command(QStringLiteral("join"), {{1, 4}, {0, 9}}),
              node(R"({"operation":"join","anchors":[{"subpath":0,"index":9},{"subpath":1,"index":4}]})"));
    // Without a selection the request names no anchors at all, and false selects the "open"
    // operation.
    EXPECT_EQ(VectorEdit::closed(false, std::nullopt), node(R"({"operation":"open"})"));
    // The key "t" is absent when no position is given, rather than being sent as null or 0.
    EXPECT_EQ(VectorEdit::split({0, 2}, std::nullopt), node(R"({"operation":"split","subpath":0,"index":2})"));
    EXPECT_EQ(VectorEdit::split({0, 2}, 0.25), node(R"({"operation":"split","subpath":0,"index":2,"t":0.25})"));
    EXPECT_EQ(VectorEdit::extend({1, 0}, {5, 6}), node(R"({"operation":"extend","subpath":1,"index":0,"x":5,"y":6})"));
    EXPECT_EQ(VectorRequest::build(QString(), 5, 0.5, {lines({{1, 2}}, false)}),
              node(R"({"operation":"build","shape":"","sides":5,"innerRatio":0.5,
                       "parts":[{"nodes":[{"x":1,"y":2}],"closed":false}]})"));
}
