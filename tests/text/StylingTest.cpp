/*
 * Checks how the JSON of a text node becomes text attributes: defaults, limits, direction and
 * alignment, and the styled runs laid over parts of the text. Typography::attributes gives the
 * style of a whole node, and Typography::attributed gives a text whose characters and paragraphs
 * can differ. Alignment and run handling are tables of parameters in which one body checks every
 * row. Nothing is laid out or drawn here.
 */
#include "TextTestSupport.h"
#include "text/Typography.h"

#include <gtest/gtest.h>

using namespace brevant;
using brevant::testing::object;

namespace {

TEST(Styling, KeySets)
{
    // The counts and the first and last names are fixed, so adding a key or moving one to either
    // end has to be matched here.
    EXPECT_EQ(Typography::keys().size(), 36);
    EXPECT_EQ(Typography::keys().front(), u"portableType");
    EXPECT_EQ(Typography::keys().back(), u"fill");
    EXPECT_EQ(Typography::paragraphKeys().size(), 10);
}

TEST(Styling, EmptyNodeDefaults)
{
    const TextAttributes a = Typography::attributes(QJsonObject());
    EXPECT_EQ(a.font.postScriptName, u"DMSans-Regular");
    EXPECT_EQ(a.font.size, 32);
    EXPECT_EQ(a.colour, QColor(0x20, 0x3B, 0x30));
    // The line height is 1.2 times the default size, 32 * 1.2 = 38.4. Minimum and maximum are
    // equal, which fixes the height.
    EXPECT_DOUBLE_EQ(a.paragraph.minimumLineHeight, 38.4);
    EXPECT_DOUBLE_EQ(a.paragraph.maximumLineHeight, 38.4);
    EXPECT_EQ(a.paragraph.alignment, TextAlignment::left);
    EXPECT_FALSE(a.paragraph.rightToLeft);
    EXPECT_EQ(a.ligature, 1);
    EXPECT_TRUE(a.language.isEmpty());
    // The authored values keep what the node says or implies, here "auto" and "start", beside the
    // resolved direction and alignment checked above.
    EXPECT_EQ(a.authoredDirection, u"auto");
    EXPECT_EQ(a.authoredAlignment, u"start");
}

TEST(Styling, LineHeightUsesTheUnclampedSize)
{
    // The height follows the size as written and not the limited font size. Size 5000 gives 5000 *
    // 1.2 = 6000 although the font stops at 2000, and size 0 still gives a height of 1.
    EXPECT_DOUBLE_EQ(Typography::attributes(object(R"({"size":0})")).paragraph.maximumLineHeight, 1);
    EXPECT_DOUBLE_EQ(Typography::attributes(object(R"({"size":5000})")).paragraph.maximumLineHeight, 6000);
    EXPECT_EQ(Typography::attributes(object(R"({"size":5000})")).font.size, 2000);
}

struct AlignCase {
    const char* node;
    TextAlignment alignment;
};

// The fixture adds nothing of its own and only carries the parameter to the test body.
class Alignment : public ::testing::TestWithParam<AlignCase> { };

TEST_P(Alignment, FollowsDirection)
{
    EXPECT_EQ(Typography::attributes(object(GetParam().node)).paragraph.alignment, GetParam().alignment)
        << GetParam().node;
}

// "start" and "end" trade sides in right-to-left text, and an unknown word such as "middle" gives
// natural alignment. The last row names no direction, so its Hebrew letters decide it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Alignment,
    ::testing::Values(AlignCase{R"({"align":"end","textDirection":"rtl"})", TextAlignment::left},
                      AlignCase{R"({"align":"start","textDirection":"rtl"})", TextAlignment::right},
                      AlignCase{R"({"align":"end"})", TextAlignment::right},
                      AlignCase{R"({"align":"center"})", TextAlignment::center},
                      AlignCase{R"({"align":"justify"})", TextAlignment::justified},
                      AlignCase{R"({"align":"middle"})", TextAlignment::natural},
                      AlignCase{R"({"align":"start","text":"\u05D0\u05D1"})", TextAlignment::right}));

TEST(Styling, IndentsLanguageAndDecorations)
{
    const TextAttributes a = Typography::attributes(object(
        R"({"paragraphIndentLeft":-5,"paragraphIndentRight":7,"firstLineIndent":-12,"textLanguage":"en-GB",
            "underline":1,"strikethrough":true,"spacing":1.5,"baselineShift":3,"ligatures":false,
            "hyphenation":1,"paragraphSpacing":-3,"paragraphSpaceBefore":4})"));
    // A negative left indent becomes 0, but a negative first-line indent is kept as a hanging
    // indent. The right indent turns into a negative tail indent, 7 into -7.
    EXPECT_EQ(a.paragraph.headIndent, 0);
    EXPECT_EQ(a.paragraph.tailIndent, -7);
    EXPECT_EQ(a.paragraph.firstLineHeadIndent, -12);
    EXPECT_EQ(a.language, u"en-GB");
    // The switches are accepted as numbers and as booleans, and both forms end up as 1.
    EXPECT_EQ(a.underline, 1);
    EXPECT_EQ(a.strikethrough, 1);
    EXPECT_EQ(a.kern, 1.5);
    EXPECT_EQ(a.baselineOffset, 3);
    EXPECT_EQ(a.ligature, 0);
    EXPECT_EQ(a.paragraph.hyphenationFactor, 1);
    // Negative paragraph spacing is raised to 0, as the left indent is.
    EXPECT_EQ(a.paragraph.paragraphSpacing, 0);
    EXPECT_EQ(a.paragraph.paragraphSpacingBefore, 4);

    // Head and tail follow the reading direction, so in right-to-left text the right indent of 7
    // becomes the head and the left indent of 5 becomes the tail of -5.
    const TextAttributes rtl =
        Typography::attributes(object(R"({"paragraphIndentLeft":5,"paragraphIndentRight":7,"textDirection":"rtl"})"));
    EXPECT_EQ(rtl.paragraph.headIndent, 7);
    EXPECT_EQ(rtl.paragraph.tailIndent, -5);

    // A malformed language tag is dropped entirely. Word priority for Hangul needs the language
    // "ko", with or without a region.
    EXPECT_TRUE(Typography::attributes(object(R"({"textLanguage":"english!"})")).language.isEmpty());
    EXPECT_FALSE(Typography::attributes(object(R"({"textLanguage":"english!"})")).paragraph.hangulWordPriority);
    EXPECT_TRUE(Typography::attributes(object(R"({"textLanguage":"ko"})")).paragraph.hangulWordPriority);
    EXPECT_TRUE(Typography::attributes(object(R"({"textLanguage":"ko-KR"})")).paragraph.hangulWordPriority);
    // A colour that cannot be read falls back to the same default as a node without a fill.
    EXPECT_EQ(Typography::attributes(object(R"({"fill":"nope"})")).colour, QColor(0x20, 0x3B, 0x30));
    EXPECT_EQ(Typography::attributes(object(R"({"fill":"#FF8000"})")).colour, QColor(255, 128, 0));
}

// The weight of each character of an attributed text, as a string of digits (face weight / 100).
QString weights(const AttributedText& t)
{
    // Integer division leaves one digit per character, 700 giving "7", so a string position is
    // also a text offset.
    QString s;
    for (qsizetype i = 0; i < t.text().size(); ++i)
        s += QString::number(t.at(i).font.weight / 100);
    return s;
}

// The expected weights have one digit for each letter of "abcdef", where 4 is the unstyled weight.
struct RunCase {
    const char* runs;
    const char* weights;
};

class Runs : public ::testing::TestWithParam<RunCase> { };

TEST_P(Runs, ApplyWhenUsable)
{
    QJsonObject node = object(R"({"font":"DejaVu Sans","text":"abcdef"})");
    // The runs are stored in the node as a string that holds JSON, not as a nested array.
    node.insert(QStringLiteral("textRuns"), QString::fromUtf8(GetParam().runs));
    EXPECT_EQ(weights(Typography::attributed(node)), QString::fromLatin1(GetParam().weights)) << GetParam().runs;
}

// A run that reaches past the text is ignored, not cut short: start 4 and length 3 end at 7 of 6.
// Fractions are cut off, so 1.9 counts as 1. Where runs overlap the later one wins, which gives
// 722444. One entry that is not an object, or an outer value that is not an array, discards all
// runs.
INSTANTIATE_TEST_SUITE_P(
    Cases, Runs,
    ::testing::Values(
        RunCase{R"([{"start":2,"length":3,"style":{"weight":700}}])", "447774"},
        RunCase{R"([{"start":4,"length":3,"style":{"weight":700}}])", "444444"},
        RunCase{R"([{"start":1,"length":0,"style":{"weight":700}}])", "444444"},
        RunCase{R"([{"length":5,"style":{"weight":700}}])", "444444"},
        RunCase{R"([{"start":-1,"length":2,"style":{"weight":700}}])", "444444"},
        RunCase{R"([{"start":1.9,"length":1.9,"style":{"weight":700}}])", "474444"},
        RunCase{R"([{"start":1e300,"length":1e300,"style":{"weight":700}}])", "444444"},
        RunCase{R"([{"start":0,"length":2,"style":{"weight":700}},{"start":1,"length":2,"style":{"weight":200}}])",
                "722444"},
        RunCase{R"([{"start":0,"length":2,"style":{"weight":700}},7])", "444444"},
        RunCase{R"({"start":0,"length":2,"style":{"weight":700}})", "444444"}));

TEST(Styling, OnlyTheFirstTenThousandRunsCount)
{
    QJsonArray runs;
    for (int i = 0; i < 10000; ++i)
        runs.append(QJsonObject{{QStringLiteral("start"), 0},
                                {QStringLiteral("length"), 1},
                                {QStringLiteral("style"), QJsonObject{{QStringLiteral("size"), 10}}}});
    // This is run number 10001. A later run overrides an earlier one, so the size would be 50 if
    // it were counted.
    runs.append(QJsonObject{{QStringLiteral("start"), 0},
                            {QStringLiteral("length"), 1},
                            {QStringLiteral("style"), QJsonObject{{QStringLiteral("size"), 50}}}});
    QJsonObject node{{QStringLiteral("text"), QStringLiteral("ab")},
                     {QStringLiteral("textRuns"), brevant::testing::compact(runs)}};
    EXPECT_EQ(Typography::runs(node).size(), 10000);
    EXPECT_EQ(Typography::attributed(node).at(0).font.size, 10);
}

TEST(Styling, ParagraphsTakeTheirOwnDirection)
{
    const AttributedText t = Typography::attributed(
        object(R"({"text":"Hello world\n\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD\nabc"})"));
    // The Hebrew paragraph starts at offset 12, after eleven characters and the newline, so offset
    // 13 lies inside it. Its direction does not carry over to the Latin paragraph that follows.
    EXPECT_FALSE(t.at(0).paragraph.rightToLeft);
    EXPECT_TRUE(t.at(13).paragraph.rightToLeft);
    EXPECT_EQ(t.at(13).paragraph.alignment, TextAlignment::right);
    EXPECT_FALSE(t.at(t.text().size() - 1).paragraph.rightToLeft);
}

TEST(Styling, RunsWithoutStartStyleTheFirstParagraphs)
{
    // A run without "start" styles no characters but its style decides the paragraph
    // style of paragraphs that start before its length.
    const AttributedText t = Typography::attributed(object(
        R"({"text":"ab\ncd\nef","textRuns":"[{\"length\":5,\"style\":{\"align\":\"center\",\"weight\":700}}]"})"));
    // The paragraphs start at 0, 3 and 6. The first two starts are below the length of 5, so those
    // paragraphs are centred, while the third keeps the default. The weight of 700 in the same
    // style reaches no character.
    EXPECT_EQ(t.at(0).paragraph.alignment, TextAlignment::center);
    EXPECT_EQ(t.at(3).paragraph.alignment, TextAlignment::center);
    EXPECT_EQ(t.at(6).paragraph.alignment, TextAlignment::left);
    EXPECT_EQ(t.at(0).font.weight, 400);
    EXPECT_EQ(t.at(0).authoredAlignment, u"center");
}

} // namespace
