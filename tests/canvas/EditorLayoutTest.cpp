/*
 * Checks the descriptions behind the toolbar: the layout text that groups the tools, and the
 * commands with their ids, titles and shortcut letters. EditorLayout::parse() gets good and broken
 * texts and has to give a whole layout or nothing. The shipped layout comes through shared(), and
 * isShape() has to agree with its "shape" group. The last test depends on stored shortcuts and
 * therefore clears and reloads them before it reads any label.
 */
#include "canvas/EditorLayout.h"
#include "canvas/ToolbarCommand.h"
#include "canvas/ToolShortcuts.h"
#include "core/Settings.h"

#include <gtest/gtest.h>

using namespace brevant;

namespace {

// "unknown" stands between two real tools, so a parser that stopped at it would lose the ellipse.
const char* const kLayout = R"({
  "tools": [
    {"id": "select", "title": "Select", "variants": ["select"]},
    {"id": "shape", "title": "Shape", "variants": ["rect", "unknown", "ellipse"]},
    {"id": "path", "title": "Path", "variants": ["pen", "pencil"]}
  ],
  "actions": [], "inspectorSections": ["page"], "inspectorTabs": ["Design"]
})";

} // namespace

TEST(EditorLayout, TheExportPrefixAndTrailingSemicolonAreOptional)
{
    const QByteArray bare(kLayout);
    // Wraps the same JSON as a script module, with blank lines after the prefix and after the
    // semicolon, so the parser has to cut both ends and the space around them.
    const QByteArray module = "export const editorLayout = \n\n" + bare + ";\n\n";
    const auto plain = EditorLayout::parse(bare);
    const auto exported = EditorLayout::parse(module);
    ASSERT_TRUE(plain && exported);
    ASSERT_EQ(exported->tools.size(), 3);
    EXPECT_EQ(exported->tools.at(1).title, QStringLiteral("Shape"));
    EXPECT_EQ(exported->inspectorTabs, plain->inspectorTabs);
    EXPECT_EQ(exported->variants(QStringLiteral("shape")), (QList<EditorTool>{EditorTool::rect, EditorTool::ellipse}))
        << "unknown names are skipped, the order kept";
}

TEST(EditorLayout, BrokenLayoutsAreRefused)
{
    // From the text without "path" on, each differs from a valid layout in one point. Compare
    // "lasso" with "unknown" in kLayout: a name that is no tool is skipped further down a list,
    // but as the first variant it makes the whole layout invalid.
    const char* const broken[] = {
        "{", // not JSON
        R"({"tools": [], "actions": [], "inspectorSections": []})", // a member missing
        R"({"tools": {}, "actions": [], "inspectorSections": [], "inspectorTabs": []})", // wrong type
        R"({"tools": [{"id": "shape", "title": "S", "variants": ["rect"]}],
            "actions": [], "inspectorSections": [], "inspectorTabs": []})", // no group "path"
        R"({"tools": [{"id": "shape", "title": "S", "variants": ["rect"]}, {"id": "path", "variants": ["pen"]}],
            "actions": [], "inspectorSections": [], "inspectorTabs": []})", // a group without title
        R"({"tools": [{"id": "shape", "title": "S", "variants": ["rect"]}, {"id": "path", "title": "P", "variants": ["pen"]},
                      {"id": "odd", "title": "O", "variants": ["lasso"]}],
            "actions": [], "inspectorSections": [], "inspectorTabs": []})", // first variant no tool
        R"({"tools": [{"id": "shape", "title": "S", "variants": [1]}, {"id": "path", "title": "P", "variants": ["pen"]}],
            "actions": [], "inspectorSections": [], "inspectorTabs": []})", // a variant not text
    };
    for (const char* text : broken)
        EXPECT_FALSE(EditorLayout::parse(QByteArray(text))) << text;
}

TEST(EditorLayout, TheShippedLayoutHasTheShapeAndPathGroups)
{
    const EditorLayout& layout = EditorLayout::shared();
    EXPECT_FALSE(layout.variants(QStringLiteral("shape")).isEmpty());
    EXPECT_FALSE(layout.variants(QStringLiteral("path")).isEmpty());
    // Checks both directions: a tool in the group must be a shape, and a tool outside it must not
    // be. A shape tool added to just one of the two places fails here.
    for (EditorTool tool : EditorTools::allCases)
        EXPECT_EQ(isShape(tool), layout.variants(QStringLiteral("shape")).contains(tool));
    // Two fixed answers, since the loop would also pass if isShape() and the layout were wrong in
    // the same way.
    EXPECT_TRUE(isShape(EditorTool::rect));
    EXPECT_FALSE(isShape(EditorTool::select));
}

TEST(EditorLayoutDeathTest, AskingForAMissingGroupStops)
{
    // In this style the child process runs the test binary again from the start instead of going
    // on from a fork, which matters once other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto layout = EditorLayout::parse(QByteArray(kLayout));
    ASSERT_TRUE(layout);
    // A missing group ends the process and does not give an empty list, so callers must know that
    // the group exists. For "path", parse() sees to that by refusing a layout without it.
    EXPECT_DEATH(layout->variants(QStringLiteral("nothing")), "");
}

TEST(ToolbarCommand, IdsTitlesLettersAndLists)
{
    const auto& drawing = ToolbarCommand::drawing();
    ASSERT_EQ(drawing.size(), 16);
    // The two panel toggles close the list, so the drawing tools take up places 0 to 13. An
    // insertion before them shifts both indices.
    EXPECT_EQ(drawing.at(14), ToolbarCommand::layers());
    EXPECT_EQ(drawing.at(15), ToolbarCommand::inspector());
    EXPECT_EQ(ToolbarCommand::painting().size(), 12);

    const struct {
        ToolbarCommand command;
        const char* id;
        const char* title;
        const char* key;
    } rows[] = {
        {ToolbarCommand::draw(EditorTool::direct), "direct", "Edit Path", "A"},
        {ToolbarCommand::draw(EditorTool::pencil), "pencil", "Brush", "B"},
        {ToolbarCommand::draw(EditorTool::arrow), "arrow", "Arrow", ""},
        {ToolbarCommand::paint(PaintTool::line), "paint.Straight Line", "Straight Line", "U"},
        {ToolbarCommand::paint(PaintTool::bucket), "paint.Flood Fill", "Flood Fill", "G"},
        {ToolbarCommand::layers(), "toggleLayers", "Layers", ""},
        {ToolbarCommand::inspector(), "toggleInspector", "Inspector", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.command.id(), QString::fromUtf8(row.id));
        EXPECT_EQ(row.command.title(), QString::fromUtf8(row.title));
        EXPECT_EQ(row.command.defaultKey(), QString::fromUtf8(row.key)) << row.id;
    }
    EXPECT_FALSE(ToolbarCommand::draw(EditorTool::pen) == ToolbarCommand::draw(EditorTool::pencil));
    // Equal commands must hash alike, or lookups in a QHash or QSet would miss them.
    EXPECT_EQ(qHash(ToolbarCommand::draw(EditorTool::pen)), qHash(ToolbarCommand::draw(EditorTool::pen)));
}

TEST(ToolbarCommand, ReservedLettersAndLabels)
{
    // Stored letters would change the labels below. The shared object has to reload after the
    // removal, or it could go on using letters it read earlier.
    Settings::remove(QString::fromLatin1(ToolShortcuts::kStorageKey));
    ToolShortcuts::shared().reload();
    const ToolbarCommand select = ToolbarCommand::draw(EditorTool::select);
    const ToolbarCommand bucket = ToolbarCommand::paint(PaintTool::bucket);
    EXPECT_EQ(select.reserved(QStringLiteral("Z")), QStringLiteral("Zoom"));
    EXPECT_EQ(bucket.reserved(QStringLiteral("Z")), QStringLiteral("Zoom"));
    // Whether a letter is reserved depends on the command: G belongs to the gradient for drawing
    // commands, but is free for the paint bucket, whose default letter it is. Z is taken for both.
    EXPECT_EQ(select.reserved(QStringLiteral("G")), QStringLiteral("Gradient"));
    EXPECT_EQ(ToolbarCommand::layers().reserved(QStringLiteral("I")), QStringLiteral("Place Image"));
    EXPECT_FALSE(bucket.reserved(QStringLiteral("G")));
    EXPECT_FALSE(select.reserved(QStringLiteral("g"))) << "exact comparison";

    EXPECT_EQ(ToolbarCommand::draw(EditorTool::polygon).label(), QStringLiteral("Polygon \u00B7 No shortcut"));
    EXPECT_EQ(select.label(), QStringLiteral("Select \u00B7 V"));
}
