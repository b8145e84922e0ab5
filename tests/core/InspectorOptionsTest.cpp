/*
 * Checks the option lists that InspectorOptions::choices returns for a key: their order, their
 * text ids and the presence of values that other code relies on.
 */
#include "core/InspectorOptions.h"

#include <gtest/gtest.h>

using namespace brevant;

TEST(InspectorOptions, ChoicesInFileOrderWithTextIds)
{
    const auto weights = InspectorOptions::choices(QStringLiteral("fontWeights"));
    ASSERT_FALSE(weights.isEmpty());
    // The fixed index pins the order, and the id is the text "400", not a number.
    EXPECT_EQ(weights.at(3), (InspectorOptions::Choice{QStringLiteral("400"), QStringLiteral("Regular")}));
    // An unknown key yields an empty list.
    EXPECT_TRUE(InspectorOptions::choices(QStringLiteral("noSuchKey")).isEmpty());

    // Every key the inspectors ask for is there, with the values the features rely on.
    const struct {
        const char* key;
        const char* value;
    } required[] = {
        {"fillType", "linear"},       {"fit", "cover"},          {"numberStyle", "oldstyle"},
        {"numberSpacing", "tabular"}, {"blendMode", "multiply"}, {"strokeStyle", "dash-dot-dot"},
        {"strokeCap", "square"},      {"strokeEnds", "bar"},
    };
    for (const auto& r : required) {
        const auto list = InspectorOptions::choices(QString::fromLatin1(r.key));
        // Position doesn't matter here; a missing key also fails, as any_of is false on an empty
        // list.
        EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](const auto& c) {
            return c.id == QString::fromLatin1(r.value);
        })) << r.key;
    }
}
