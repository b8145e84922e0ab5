/*
 * Checks what lenient reads of JSON members give when the member is missing or has the wrong type:
 * numbers and text return the caller's fallback, flags answer false, and a layer item shows a
 * rectangle. The local helper parses each snippet into an object, and table rows print their JSON
 * text on failure.
 */
#include "core/NodeAccess.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace brevant;

namespace {
// Text that does not parse, or has no object at its top, gives an empty object, so a typing slip
// in a snippet would look like a missing member.
QJsonObject node(const char* json) { return QJsonDocument::fromJson(json).object(); }
} // namespace

// The fallback 5 is unlike the accepted results, so "12" giving 5 shows that strings are not
// converted.
TEST(NodeAccess, NumberTakesNumbersAndBooleansOnly)
{
    struct Case {
        const char* json;
        double expected;
    } cases[] = {
        {R"({"x": 12.5})", 12.5},  {R"({"x": true})", 1}, {R"({"x": false})", 0},
        {R"({"x": "12"})", 5},     {R"({"x": null})", 5}, {R"({"x": [1]})", 5},
        {R"({"x": {"a": 1}})", 5}, {R"({})", 5},          {R"({"y": 3})", 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(number(node(c.json), u"x", 5), c.expected) << c.json;
}

TEST(NodeAccess, TextTakesStringsOnly)
{
    EXPECT_EQ(text(node(R"({"name": "Logo"})"), u"name", QString()), QStringLiteral("Logo"));
    EXPECT_EQ(text(node(R"({"name": 3})"), u"name", QString()), QString());
    EXPECT_EQ(text(node(R"({"name": true})"), u"name", QStringLiteral("x")), QStringLiteral("x"));
    EXPECT_EQ(text(node(R"({})"), u"name", QStringLiteral("x")), QStringLiteral("x"));
}

// A nonzero number counts as true, even -2, while the strings "true" and "1" do not.
TEST(NodeAccess, FlagTakesNumbersAndBooleansOnly)
{
    struct Case {
        const char* json;
        bool expected;
    } cases[] = {
        {R"({"hidden": true})", true}, {R"({"hidden": 1})", true},      {R"({"hidden": -2})", true},
        {R"({"hidden": 0})", false},   {R"({"hidden": false})", false}, {R"({"hidden": "true"})", false},
        {R"({"hidden": "1"})", false}, {R"({"hidden": null})", false},  {R"({})", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(flag(node(c.json), u"hidden"), c.expected) << c.json;
}

// The kind is matched with its case: "Text" gets the same rectangle as a numeric or missing kind.
TEST(NodeAccess, LayerItemSymbolByExactKind)
{
    struct Case {
        const char* json;
        const char* symbol;
    } cases[] = {
        {R"({"kind": "text"})", "textformat"},
        {R"({"kind": "image"})", "photo"},
        {R"({"kind": "path"})", "point.topleft.down.to.point.bottomright.curvepath"},
        {R"({"kind": "ellipse"})", "circle"},
        {R"({"kind": "adjustment"})", "slider.horizontal.3"},
        {R"({"kind": "page"})", "doc"},
        {R"({"kind": "Text"})", "rectangle"},
        {R"({"kind": 3})", "rectangle"},
        {R"({})", "rectangle"},
    };
    for (const auto& c : cases) {
        const LayerItem item{QStringLiteral("a"), node(c.json)};
        EXPECT_EQ(item.symbol(), QString::fromLatin1(c.symbol)) << c.json;
    }
}
