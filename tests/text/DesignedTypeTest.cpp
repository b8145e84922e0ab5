#include "TextTestSupport.h"
#include "text/StoryLines.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace brevant;
using brevant::testing::object;

namespace {

// Runs `f` on a thread of its own, whose engine evaluates `script` (none: no script).
void onThread(const std::optional<QString>& script, const std::function<void()>& f)
{
    StoryLines::useScript(script);
    std::thread thread(f);
    thread.join();
    StoryLines::useInstalledScript();
}

const char* const fixture = R"(
var BrevantStories = {
  designType: function (brief, variation, overrides) {
    if (brief === "throw") throw "No design.";
    if (brief === "list") return [1, 2];
    return { font: "Vesk Pelo 0A0A0", brief: brief, variation: variation, width: overrides.width };
  },
  designStyle: function (recipe, size) { return { font: recipe.font, size: size * 2 }; },
  decodeDesign: function (name) { return name === "text" ? "not an object" : { asked: name }; }
};
)";

} // namespace

TEST(DesignedType, TheScriptsDesignsAreReadAsObjects)
{
    onThread(QString::fromUtf8(fixture), [] {
        EXPECT_EQ(StoryLines::design(QStringLiteral("calm"), 2, object(R"({"width":90})")),
                  object(R"({"font":"Vesk Pelo 0A0A0","brief":"calm","variation":2,"width":90})"));
        EXPECT_EQ(StoryLines::designStyle(object(R"({"font":"Vesk Pelo 0A0A0"})"), 12),
                  object(R"({"font":"Vesk Pelo 0A0A0","size":24})"));
        EXPECT_EQ(StoryLines::decodeDesign(QStringLiteral("Vesk Osab 00000")),
                  object(R"({"asked":"Vesk Osab 00000"})"));
        // A refusal or an answer of another shape is no design.
        EXPECT_TRUE(StoryLines::design(QStringLiteral("throw"), 0, {}).isEmpty());
        EXPECT_TRUE(StoryLines::design(QStringLiteral("list"), 0, {}).isEmpty());
        EXPECT_TRUE(StoryLines::decodeDesign(QStringLiteral("text")).isEmpty());
    });
    onThread(std::nullopt, [] {
        EXPECT_TRUE(StoryLines::design(QStringLiteral("calm"), 0, {}).isEmpty());
        EXPECT_TRUE(StoryLines::designStyle(object(R"({"font":"Vesk Pelo 0A0A0"})"), 12).isEmpty());
        EXPECT_TRUE(StoryLines::decodeDesign(QStringLiteral("Vesk Osab 00000")).isEmpty());
    });
}

// The installed script reads the design values back from a designed name, and refuses
// names of another form.
TEST(DesignedType, TheInstalledScriptDecodesDesignedNames)
{
    EXPECT_EQ(StoryLines::decodeDesign(QStringLiteral("Vesk Tolm 0ZH5A")),
              object(R"({"model":"Tolm","width":64,"slant":23,"flare":1,"waist":-12,"bow":-7})"));
    for (const char* name : {"Vesk Tolm ab12z", "Vesk Tolm AB12", "Vesk Tolmx AB12Z", "Vesk Tolm AB12Z "}) {
        EXPECT_FALSE(StoryLines::designed(QString::fromUtf8(name))) << name;
        EXPECT_TRUE(StoryLines::decodeDesign(QString::fromUtf8(name)).isEmpty()) << name;
    }
    EXPECT_TRUE(StoryLines::designed(QStringLiteral("Vesk Tolm AB12Z")));
}
