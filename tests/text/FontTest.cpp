/*
 * Builds fonts from small JSON nodes and checks the face, size, coverage and feature settings they
 * resolve to. Two tables of cases pair a node's JSON with the expected result, and each row runs
 * as a test of its own. The feature checks turn a font's settings into one string, so a single
 * comparison covers content and order. The last test lays out real text, to show that the settings
 * change the shaping and are not merely stored. The expected names hold only where the DM Sans,
 * Manrope, Source Serif 4 and DejaVu Sans faces named here are available.
 */
#include "TextTestSupport.h"
#include "text/Typography.h"

#include <gtest/gtest.h>

using namespace brevant;
using brevant::testing::object;

namespace {

// The size is the one expected after resolution, which can differ from the node's: a node asking
// for 5000 expects 2000.
struct FontCase {
    const char* node;
    const char* postScriptName;
    double size;
};

class FontResolution : public ::testing::TestWithParam<FontCase> { };

TEST_P(FontResolution, ResolvesTheFace)
{
    const FontCase& c = GetParam();
    const Font f = Typography::font(object(c.node));
    EXPECT_EQ(f.postScriptName, QString::fromLatin1(c.postScriptName)) << c.node;
    EXPECT_EQ(f.size, c.size) << c.node;
}

// An empty node gives the defaults, DM Sans at 32. Numeric sizes are held to 1 to 2000, so 0
// becomes 1, while the string "12" is not read as a number and leaves 32. For DejaVu Sans, weight
// 500 still takes the regular face and 600 the bold one; Manrope gives ExtraBold even for 300.
INSTANTIATE_TEST_SUITE_P(
    Cases, FontResolution,
    ::testing::Values(FontCase{"{}", "DMSans-Regular", 32},
                      // No bold face of the application's DM Sans exists: the font stays, nothing is synthesised.
                      FontCase{R"({"font":"DM Sans","weight":700})", "DMSans-Regular", 32},
                      FontCase{R"({"font":"DM Sans","italic":true})", "DMSans-Regular", 32},
                      FontCase{R"({"font":"Manrope","weight":300})", "Manrope-ExtraBold", 32},
                      FontCase{R"({"font":"Manrope","weight":700})", "Manrope-ExtraBold", 32},
                      FontCase{R"({"font":"Source Serif 4","weight":700,"size":12})", "SourceSerif4-Bold", 12},
                      FontCase{R"({"font":"Source Serif 4","weight":600})", "SourceSerif4-Bold", 32},
                      FontCase{R"({"font":"DejaVu Sans","weight":400})", "DejaVuSans", 32},
                      FontCase{R"({"font":"DejaVu Sans","weight":600})", "DejaVuSans-Bold", 32},
                      FontCase{R"({"font":"DejaVu Sans","weight":500})", "DejaVuSans", 32},
                      FontCase{R"({"font":"DejaVu Sans","italic":true})", "DejaVuSans-Oblique", 32},
                      FontCase{R"({"font":"DejaVu Sans","italic":1,"weight":700})", "DejaVuSans-BoldOblique", 32},
                      FontCase{R"({"font":"DejaVu Sans","weight":200})", "DejaVuSans-ExtraLight", 32},
                      // An exact face wins over weight and italic: no trait is added.
                      FontCase{R"({"fontFace":"DejaVuSans","italic":true,"weight":800})", "DejaVuSans", 32},
                      FontCase{R"({"size":0})", "DMSans-Regular", 1},
                      FontCase{R"({"size":5000})", "DMSans-Regular", 2000},
                      FontCase{R"({"size":"12"})", "DMSans-Regular", 32}));

TEST(Fonts, UnknownFamiliesFallBackToAnInstalledFont)
{
    const Font f = Typography::font(object(R"({"font":"No Such Family 123"})"));
    EXPECT_TRUE(f.isValid());
    EXPECT_GT(f.ascent(), 0);
    // A lookup by face name takes another route than the node's family, so its fallback is checked
    // separately.
    const Font g = Fonts::byName(QStringLiteral("NoSuchFace-Regular"), 10);
    EXPECT_TRUE(g.isValid());
}

TEST(Fonts, ApplicationFamiliesAreListed)
{
    const QStringList families = Fonts::families();
    for (const char* name : {"DM Sans", "Manrope", "Source Serif 4", "DejaVu Sans"})
        EXPECT_TRUE(families.contains(QString::fromLatin1(name))) << name;
    // A set drops duplicates, so equal sizes mean that no family is listed twice.
    EXPECT_EQ(families.size(), QSet<QString>(families.begin(), families.end()).size());
}

TEST(Fonts, FallbackCoversCharactersTheFontLacks)
{
    const Font dm = Typography::font(QJsonObject());
    EXPECT_TRUE(Fonts::covers(dm, U'a'));
    EXPECT_FALSE(Fonts::covers(dm, U'\u05D0'));
    const auto hebrew = Fonts::covering(dm, {U'\u05D0'});
    ASSERT_TRUE(hebrew.has_value());
    EXPECT_TRUE(Fonts::covers(*hebrew, U'\u05D0'));
    // The substitute must keep the size of the font it stands in for, or fallback characters would
    // differ in size from their neighbours.
    EXPECT_EQ(hebrew->size, dm.size);
}

// Writes the settings in their stored order, selectors as "type:selector" and tags as "tag=value";
// a font without settings gives an empty string.
QString features(const Font& f)
{
    QStringList list;
    // The type and selector are dereferenced only once isSelector() has said the entry is one.
    for (const FontFeature& x : f.features)
        list.append(x.isSelector() ? QStringLiteral("%1:%2").arg(*x.type).arg(*x.selector)
                                   : QStringLiteral("%1=%2").arg(x.tag).arg(x.value));
    return list.join(u',');
}

struct FeatureCase {
    const char* node;
    const char* features;
};

class FeatureSettings : public ::testing::TestWithParam<FeatureCase> { };

TEST_P(FeatureSettings, FollowTheKeys)
{
    EXPECT_EQ(features(Typography::font(object(GetParam().node))), QString::fromLatin1(GetParam().features))
        << GetParam().node;
}

// A tag needs four characters, so "ss0" and "ss001" drop out and "ss02" stays; a missing value
// counts as 1. One entry that is not an object voids the whole list. With smallCaps on, the listed
// smcp=0 gives way to smcp=1, placed after ss03.
INSTANTIATE_TEST_SUITE_P(
    Cases, FeatureSettings,
    ::testing::Values(
        FeatureCase{"{}", ""}, FeatureCase{R"({"fontFeatures":"[{\"tag\":\"ss01\"}]"})", "ss01=1"},
        FeatureCase{R"({"fontFeatures":"[{\"tag\":\"ss0\"},{\"tag\":\"ss001\"},{\"tag\":\"ss02\",\"value\":2}]"})",
                    "ss02=2"},
        FeatureCase{R"({"fontFeatures":"[{\"type\":1,\"selector\":2,\"tag\":\"ss01\"}]"})", "1:2"},
        FeatureCase{R"({"fontFeatures":"[{\"tag\":\"smcp\",\"value\":0},{\"tag\":\"ss03\"}]","smallCaps":true})",
                    "ss03=1,smcp=1"},
        FeatureCase{R"({"fontFeatures":"{\"tag\":\"ss01\"}"})", ""},
        FeatureCase{R"({"fontFeatures":"[{\"tag\":\"ss01\"},3]"})", ""},
        FeatureCase{R"({"ligatures":false})", "liga=0"}, FeatureCase{R"({"ligatures":1})", ""},
        FeatureCase{R"({"kerning":false,"contextualAlternates":true,"discretionaryLigatures":true})",
                    "dlig=1,calt=1,kern=0"},
        FeatureCase{R"({"numberStyle":"oldstyle","numberSpacing":"tabular","fractions":1})", "onum=1,tnum=1,frac=1"},
        FeatureCase{R"({"numberStyle":"lining","numberSpacing":"proportional"})", "lnum=1,pnum=1"}));

// Shapes one word in a single wide line and answers the glyph count.
int glyphCount(const QJsonObject& style)
{
    // The text, width and height replace any in the style. At size 20 the ten characters fit well
    // within 2000, so no line break affects the count.
    QJsonObject node = style;
    node.insert(QStringLiteral("text"), QStringLiteral("ffi office"));
    node.insert(QStringLiteral("width"), 2000);
    node.insert(QStringLiteral("height"), 200);
    const Typography::Layout l = Typography::buildLayout(node);
    return int(l.glyphs().length);
}

TEST(Fonts, FeatureSettingsReachTheShaper)
{
    // DejaVu Sans has standard "fi"/"ffi" ligatures and discretionary ones are off by default.
    const QJsonObject base = object(R"({"font":"DejaVu Sans","size":20})");
    QJsonObject off = base;
    off.insert(QStringLiteral("ligatures"), false);
    const int plain = glyphCount(off);
    EXPECT_EQ(plain, 10); // one glyph per character
    // With ligatures left at their default, some letters merge, so fewer than ten glyphs remain.
    EXPECT_LT(glyphCount(base), plain);
    QJsonObject custom = base;
    custom.insert(QStringLiteral("fontFeatures"), QStringLiteral("[{\"tag\":\"liga\",\"value\":0}]"));
    // Switching off liga by its raw tag must match the ligatures key: ten glyphs again.
    EXPECT_EQ(glyphCount(custom), plain);
}

} // namespace
