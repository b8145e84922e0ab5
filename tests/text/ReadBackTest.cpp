/*
 * Checks that Typography can turn a text node into attributed text and write it back without
 * losing any styling the cases set. A node holds base styles for the whole text, and its textRuns
 * string holds a JSON array of ranges that override them. The main path goes from node to
 * attributed text, to written values, and through a second node to attributed text again, where
 * both texts must match. The other tests look at the values of a single font or paragraph, at
 * formatting a range of characters, and at removing overrides from stored runs.
 */
#include "TextTestSupport.h"
#include "text/Typography.h"

#include <gtest/gtest.h>

using namespace brevant;
using brevant::testing::object;

namespace {

// Size, fill and alignment are the node's own here, so no range differs from the base and the runs
// come out as the string "[]", not as a missing key.
TEST(ReadBack, UniformTextWritesNoRuns)
{
    const QJsonObject node = object(R"({"text":"Hello there","size":20,"fill":"#112233","align":"center"})");
    const QJsonObject v = Typography::values(Typography::attributed(node), node);
    EXPECT_EQ(v.value(u"text").toString(), u"Hello there");
    EXPECT_EQ(v.value(u"textRuns").toString(), u"[]");
    EXPECT_EQ(v.value(u"textLayout").toString(), u"paragraph");
}

// Adds nothing to the fixture; the parameter is the textRuns string of one case.
class RunRoundTrip : public ::testing::TestWithParam<const char*> { };

// Runs written from the attributed text of a node give that attributed text back.
TEST_P(RunRoundTrip, ReadBackRebuildsTheSameText)
{
    // The first line has 22 characters and the line break is character 22, so the second line
    // starts at 23. The cases count their ranges from this: 0 to 5 is "Sphinx", 10 to 14 is
    // "black" and 23 to 27 is "judge".
    QJsonObject node = object(R"({"font":"DejaVu Sans","text":"Sphinx of black quartz\njudge my vow","size":18})");
    node.insert(QStringLiteral("textRuns"), QString::fromUtf8(GetParam()));
    const AttributedText first = Typography::attributed(node);
    const QJsonObject v = Typography::values(first, node);
    QJsonObject again = node;
    // Only the runs are carried over. The rest of the node stays as it was, so each override has
    // to survive inside the written runs.
    again.insert(QStringLiteral("textRuns"), v.value(u"textRuns"));
    const AttributedText second = Typography::attributed(again);
    // Compares the attributed texts and not the JSON, because the written runs may be worded
    // differently from the parameter and still mean the same.
    EXPECT_EQ(second, first) << v.value(u"textRuns").toString().toStdString();
    // And writing again is stable.
    EXPECT_EQ(Typography::values(second, again).value(u"textRuns"), v.value(u"textRuns"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunRoundTrip,
    ::testing::Values(
        R"([{"start":0,"length":6,"style":{"weight":700}}])",
        R"([{"start":3,"length":4,"style":{"italic":true,"fill":"#FF0000","underline":true}}])",
        R"([{"start":7,"length":2,"style":{"size":30,"spacing":2,"baselineShift":-3,"strikethrough":1}}])",
        R"([{"start":0,"length":1,"style":{"ligatures":false,"fontFeatures":"[{\"tag\":\"ss01\",\"value\":1}]"}}])",
        R"([{"start":23,"length":5,"style":{"align":"right","leading":2,"paragraphIndentLeft":10,"firstLineIndent":-4,"hyphenation":true}}])",
        R"([{"start":10,"length":5,"style":{"textLanguage":"de","font":"DM Sans"}}])"));

// A run asking for what its face cannot show (DM Sans has one face; the family may not be
// installed; DejaVu Sans has no medium face), or naming a feature switch, writes back as
// it stands: a write-back of a loaded text loses none of it.
TEST(ReadBack, RunsWriteBackAsTheyAskWhatTheFaceCannotShow)
{
    // Each row puts a single key on the word "two", characters 4 to 6 of "one two three", so a
    // lost or added run can be traced to that key.
    const struct {
        const char* font;
        const char* key;
        QJsonValue value;
    } cases[] = {
        {"DM Sans", "weight", 700},
        {"DM Sans", "italic", true},
        {"DejaVu Sans", "weight", 500},
        {"DejaVu Sans", "font", QStringLiteral("Family Not Installed")},
        {"Manrope", "weight", 600},
        {"DejaVu Sans", "smallCaps", true},
        {"DejaVu Sans", "fractions", true},
        {"DejaVu Sans", "numberStyle", QStringLiteral("lining")},
        {"DejaVu Sans", "numberSpacing", QStringLiteral("proportional")},
        {"DejaVu Sans", "kerning", false},
    };
    for (const auto& c : cases) {
        QJsonObject node = object(R"({"text":"one two three","size":18})");
        node.insert(QStringLiteral("font"), QString::fromLatin1(c.font));
        node.insert(QStringLiteral("textRuns"),
                    Typography::json(
                        {QJsonObject{{QStringLiteral("start"), 4},
                                     {QStringLiteral("length"), 3},
                                     {QStringLiteral("style"), QJsonObject{{QString::fromLatin1(c.key), c.value}}}}}));
        const QJsonObject written = Typography::values(Typography::attributed(node), node);
        QJsonObject again = node;
        again.insert(QStringLiteral("textRuns"), written.value(u"textRuns"));
        // Exactly one run is expected: the range must not be split, and the plain text around it
        // must not gain runs of its own.
        const QJsonArray runs = Typography::runs(again);
        EXPECT_EQ(runs.size(), 1) << c.font << " " << c.key << " "
                                  << written.value(u"textRuns").toString().toStdString();
        // Goes on to the next row instead of ending the test, so one bad key does not hide the
        // results of the others.
        if (runs.size() != 1)
            continue;
        const QJsonObject run = runs.first().toObject();
        EXPECT_EQ(run.value(u"start").toDouble(), 4) << c.key;
        EXPECT_EQ(run.value(u"length").toDouble(), 3) << c.key;
        const QJsonValue stored = run.value(u"style").toObject().value(QString::fromLatin1(c.key));
        // Numbers are compared as doubles on both sides, so that 700 built from an int and 700
        // read from JSON count as equal whatever form they are held in.
        EXPECT_EQ(stored.isDouble() ? QJsonValue(stored.toDouble()) : stored,
                  c.value.isDouble() ? QJsonValue(c.value.toDouble()) : c.value)
            << c.font << " " << c.key;
        // And writing again is stable.
        EXPECT_EQ(Typography::values(Typography::attributed(again), again).value(u"textRuns"),
                  written.value(u"textRuns"))
            << c.key;
    }
}

TEST(ReadBack, StyleValuesOfAFont)
{
    const Font f = Typography::font(object(R"({"font":"DejaVu Sans","weight":700,"italic":true,"size":14})"));
    const QJsonObject v = Typography::fontValues(f);
    EXPECT_EQ(v.value(u"font").toString(), u"DejaVu Sans");
    // The face name is not in the node; it is found from the family, the weight of 700 and the
    // slant together.
    EXPECT_EQ(v.value(u"fontFace").toString(), u"DejaVuSans-BoldOblique");
    EXPECT_EQ(v.value(u"size").toDouble(), 14);
    EXPECT_EQ(v.value(u"weight").toDouble(), 700);
    EXPECT_TRUE(v.value(u"italic").toBool());
    EXPECT_EQ(v.value(u"fontFeatures").toString(), u"[]");

    // The smallCaps switch comes back as an OpenType feature, smcp, placed after the entry the
    // node already listed. QJsonObject keeps its keys sorted, which is why selector now stands
    // before type.
    const QJsonObject withFeatures = Typography::fontValues(
        Typography::font(object(R"({"smallCaps":true,"fontFeatures":"[{\"type\":3,\"selector\":4}]"})")));
    EXPECT_EQ(withFeatures.value(u"fontFeatures").toString(),
              u"[{\"selector\":4,\"type\":3},{\"tag\":\"smcp\",\"value\":1}]");
    Font bare = Typography::font(QJsonObject());
    // A font without the flag writes no fontFeatures key at all, unlike the font above, which has
    // an empty list and writes "[]".
    bare.hasFeatures = false;
    EXPECT_FALSE(Typography::fontValues(bare).contains(u"fontFeatures"));
}

TEST(ReadBack, StyleValuesOfParagraphs)
{
    // The leading comes back as 1.5, the figure in the node, and is not scaled by the size of 20.
    // The alignment stays "end" and is not turned into a side for right-to-left text. Language and
    // fill are not set, so they show the defaults: an empty string and a dark green.
    const QJsonObject v = Typography::styleValues(Typography::attributes(
        object(R"({"textDirection":"rtl","paragraphIndentLeft":5,"paragraphIndentRight":7,"firstLineIndent":3,
                   "leading":1.5,"size":20,"align":"end"})")));
    EXPECT_EQ(v.value(u"paragraphIndentLeft").toDouble(), 5);
    EXPECT_EQ(v.value(u"paragraphIndentRight").toDouble(), 7);
    EXPECT_EQ(v.value(u"firstLineIndent").toDouble(), 3);
    EXPECT_DOUBLE_EQ(v.value(u"leading").toDouble(), 1.5);
    EXPECT_EQ(v.value(u"align").toString(), u"end");
    EXPECT_EQ(v.value(u"textDirection").toString(), u"rtl");
    EXPECT_EQ(v.value(u"textLanguage").toString(), u"");
    EXPECT_EQ(v.value(u"fill").toString(), u"#203B30");
}

TEST(ReadBack, FormattingParagraphKeysWidensToTheParagraph)
{
    const QJsonObject node = object(R"({"font":"DejaVu Sans","text":"one two\nthree four\nfive"})");
    const AttributedText t = Typography::attributed(node);
    // The range 10 to 11 lies in "three four". Alignment belongs to a paragraph, so it spreads
    // over characters 8 to 18, the closing line break included, and leaves the lines on either
    // side at left.
    const AttributedText centred = Typography::formatting(t, 10, 2, object(R"({"align":"center"})"), node);
    for (qsizetype i = 0; i < centred.text().size(); ++i)
        EXPECT_EQ(centred.at(i).paragraph.alignment, i >= 8 && i < 19 ? TextAlignment::center : TextAlignment::left)
            << i;

    // Weight belongs to characters, so the same range stays as it is and only 10 and 11 turn bold.
    const AttributedText bold = Typography::formatting(t, 10, 2, object(R"({"weight":700})"), node);
    for (qsizetype i = 0; i < bold.text().size(); ++i)
        EXPECT_EQ(bold.at(i).font.postScriptName, i >= 10 && i < 12 ? u"DejaVuSans-Bold" : u"DejaVuSans") << i;
}

TEST(ReadBack, FormattingAWeightDropsAnExactFace)
{
    // The face is chosen again from family, weight and the slant read back from it.
    const QJsonObject node = object(R"({"fontFace":"DejaVuSans-Oblique","font":"DejaVu Sans","text":"abcd"})");
    const AttributedText t =
        Typography::formatting(Typography::attributed(node), 0, 2, object(R"({"weight":700})"), node);
    // The node never says italic; the oblique slant comes from the exact face it names. Character
    // 3 lies outside the range and keeps that face.
    EXPECT_EQ(t.at(0).font.postScriptName, u"DejaVuSans-BoldOblique");
    EXPECT_EQ(t.at(3).font.postScriptName, u"DejaVuSans-Oblique");
}

TEST(ReadBack, ClearingOverrides)
{
    const QSet<QString> fill{QStringLiteral("fill")};
    // Once fill is gone the style is empty, and the run is dropped with it.
    EXPECT_EQ(
        Typography::clearingOverrides(QStringLiteral(R"([{"start":0,"length":2,"style":{"fill":"#FF0000"}}])"), fill),
        u"[]");
    // The first run stays because weight is left in its style. The second has no style to begin
    // with and is dropped as well.
    EXPECT_EQ(Typography::clearingOverrides(
                  QStringLiteral(
                      R"([{"start":0,"length":2,"style":{"fill":"#FF0000","weight":700}},{"start":3,"length":1}])"),
                  fill),
              u"[{\"length\":2,\"start\":0,\"style\":{\"weight\":700}}]");
    // Text that does not parse as runs gives an empty list, not the input back.
    EXPECT_EQ(Typography::clearingOverrides(QStringLiteral("nonsense"), fill), u"[]");
}

} // namespace
