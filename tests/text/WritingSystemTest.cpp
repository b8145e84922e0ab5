/*
 * Checks the table of strong text directions and what is decided from it: which way a text runs
 * and whether a node needs the full layout. The table is tested first as data, then against the
 * copy in the engine's script module, and then through the direction it gives for plain strings
 * and for nodes. Table rows drive the larger sets of cases, with nodes written as JSON.
 */
#include "TextTestSupport.h"
#include "core/Resource.h"
#include "text/WritingSystem.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace brevant;
using brevant::testing::object;

namespace {

TEST(WritingSystem, GeneratedTableListsStrongDirections)
{
    // An entry holds the first code point, the last one and a class. The size check comes first
    // because the loop would pass without a word on an empty table.
    const auto& table = WritingSystem::ranges();
    ASSERT_GT(table.size(), 100u);
    // An entry must begin after the one before it ends, so a character belongs to at most one
    // range.
    for (std::size_t i = 1; i < table.size(); ++i)
        ASSERT_GT(table[i][0], table[i - 1][1]) << "sorted, without overlaps";
    // Looks the class up by plain scan, apart from the lookup under test. Class 1 is left to right
    // and 2 right to left; -1 stands for characters in no range, such as digits and spaces, which
    // have no strong direction.
    auto classOf = [&](quint32 c) -> int {
        for (const auto& e : table)
            if (c >= e[0] && c <= e[1])
                return int(e[2]);
        return -1;
    };
    EXPECT_EQ(classOf(U'A'), 1);
    EXPECT_EQ(classOf(0x05D0), 2); // Hebrew alef
    EXPECT_EQ(classOf(0x0627), 2); // Arabic alef
    EXPECT_EQ(classOf(0x4E00), 1);
    EXPECT_EQ(classOf(U'1'), -1);
    EXPECT_EQ(classOf(U' '), -1);
}

TEST(WritingSystem, EngineModuleHoldsTheSameTable)
{
    QFile json(Resource::path(QStringLiteral("bidi-ranges.json")));
    QFile module(Resource::path(QStringLiteral("bidi-ranges.js")));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    ASSERT_TRUE(module.open(QIODevice::ReadOnly));
    // Both files are trimmed, so a line break at the end does not matter. Otherwise the module
    // must be the prefix, the JSON text byte for byte and a semicolon; a change to one file has to
    // be made in the other.
    const QByteArray table = json.readAll().trimmed();
    const QByteArray source = module.readAll();
    const QByteArray prefix = "export const bidiRanges = ";
    const qsizetype at = source.indexOf(prefix);
    ASSERT_GE(at, 0);
    EXPECT_EQ(source.mid(at + prefix.size()).trimmed(), table + ';');
}

struct DirectionCase {
    const char16_t* text;
    const char* direction;
};

class TextDirection : public ::testing::TestWithParam<DirectionCase> { };

TEST_P(TextDirection, FirstStrongCharacterOutsideIsolates)
{
    EXPECT_EQ(WritingSystem::direction(QString::fromUtf16(GetParam().text)), QString::fromLatin1(GetParam().direction));
}

// Text without a strong character runs left to right. Isolated text is skipped with its nesting:
// in the seventh case the alef stands one level deep after the inner isolate closes, so the b
// decides. A closing mark without an opening one is ignored, and an isolate left open hides the
// rest, which gives the default.
INSTANTIATE_TEST_SUITE_P(Cases, TextDirection,
                         ::testing::Values(DirectionCase{u"", "ltr"}, DirectionCase{u"123 !?", "ltr"},
                                           DirectionCase{u"12 \u05E9\u05DC\u05D5\u05DD abc", "rtl"},
                                           DirectionCase{u"\u0645\u0631\u062D\u0628\u0627", "rtl"},
                                           DirectionCase{u"\u2067\u05E9\u05DC\u05D5\u05DD\u2069 hello", "ltr"},
                                           DirectionCase{u"\u2069\u05D0", "rtl"},
                                           DirectionCase{u"\u2066\u2067x\u2069\u05D0\u2069 b", "ltr"},
                                           DirectionCase{u"\u2068\u05D0", "ltr"}));

TEST(WritingSystem, NodeDirection)
{
    // The values rtl and ltr win over the text. An unknown word or a number is ignored, and the
    // text's first strong character decides.
    EXPECT_EQ(WritingSystem::direction(object(R"({"text":"abc","textDirection":"rtl"})")), u"rtl");
    EXPECT_EQ(WritingSystem::direction(object(R"({"text":"\u05D0","textDirection":"ltr"})")), u"ltr");
    EXPECT_EQ(WritingSystem::direction(object(R"({"text":"\u05D0","textDirection":"sideways"})")), u"rtl");
    EXPECT_EQ(WritingSystem::direction(object(R"({"text":"\u05D0","textDirection":7})")), u"rtl");
}

TEST(WritingSystem, MalformedTablesDecodeEmpty)
{
    // One bad entry empties the result: a missing class, a negative or fractional number, or a
    // document that is no array.
    EXPECT_TRUE(WritingSystem::decodeRanges("[[1,2]]").empty());
    EXPECT_TRUE(WritingSystem::decodeRanges("[[1,2,-1]]").empty());
    EXPECT_TRUE(WritingSystem::decodeRanges("[[1,2,1.5]]").empty());
    EXPECT_TRUE(WritingSystem::decodeRanges("{}").empty());
    EXPECT_TRUE(WritingSystem::decodeRanges("not json").empty());
    EXPECT_EQ(WritingSystem::decodeRanges("[[1,2,2],[5,9,1]]").size(), 2u);
    // With an empty table no character is strong, so even a Hebrew letter falls back to left to
    // right.
    EXPECT_EQ(WritingSystem::direction(QStringLiteral("\u05D0"), {}), u"ltr");
}

struct LayoutNeedCase {
    const char* node;
    bool needs;
};

class NeedsLayout : public ::testing::TestWithParam<LayoutNeedCase> { };

TEST_P(NeedsLayout, FromKeysThenText)
{
    EXPECT_EQ(WritingSystem::needsLayout(object(GetParam().node)), GetParam().needs) << GetParam().node;
}

// The keys are enough for plain ASCII: align start or end, textDirection and textLanguage need
// layout, while align left does not. For the text, U+01FF still needs none and U+0259 does, as do
// combining marks and paired surrogates. A high surrogate without its partner needs none, nor does
// the arrow at U+2192.
INSTANTIATE_TEST_SUITE_P(Cases, NeedsLayout,
                         ::testing::Values(LayoutNeedCase{R"({"text":"plain ASCII"})", false},
                                           LayoutNeedCase{R"({"text":"plain","align":"left"})", false},
                                           LayoutNeedCase{R"({"text":"plain","align":"start"})", true},
                                           LayoutNeedCase{R"({"text":"plain","align":"end"})", true},
                                           LayoutNeedCase{R"({"text":"plain","textDirection":"auto"})", true},
                                           LayoutNeedCase{R"({"text":"plain","textLanguage":"en"})", true},
                                           LayoutNeedCase{R"({"text":"caf\u00e9"})", false},
                                           LayoutNeedCase{R"({"text":"\u0259"})", true},
                                           LayoutNeedCase{R"({"text":"\u4e2d"})", true},
                                           LayoutNeedCase{R"({"text":"a\u0300"})", true},
                                           LayoutNeedCase{R"({"text":"\u00b5\u01ff"})", false},
                                           LayoutNeedCase{R"({"text":"\ud83d\ude00"})", true},
                                           LayoutNeedCase{R"({"text":"x\ud835\udc00"})", true},
                                           LayoutNeedCase{R"({"text":"x\ud835 y"})", false},
                                           LayoutNeedCase{R"({"text":"\u2192 arrows"})", false}));

} // namespace
