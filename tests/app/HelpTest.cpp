// Help topics: the rule that picks a topic for an editor, the anchors of the bundled
// help book, and the viewer that opens them.
#include "app/BrevantHelp.h"
#include "model/OperationFixtures.h"

#include <QApplication>
#include <QTextBrowser>

using namespace brevant;
using namespace brevant::test;
using Topic = BrevantHelp::Topic;

namespace {

// The cases in the topic test pick layers by these keys, both in their selected column and in the
// mask and raster set-ups, so a renamed key has to change there too. "star" stands for a shape
// kind other than "rect".
const char* const kLayers = R"({
  "t": {"kind": "text", "order": 1}, "img": {"kind": "image", "order": 2},
  "path": {"kind": "path", "order": 3}, "rect": {"kind": "rect", "order": 4},
  "g": {"kind": "group", "isGroup": true, "order": 5}, "star": {"kind": "star", "order": 6}
})";

// Finds the viewer by looking through the application's visible windows, since the tests hold no
// pointer to it. A viewer left open by one test could therefore be found by the next, which is why
// the tests close its window at the end. Without a visible browser the result is null, and callers
// assert on that first.
QTextBrowser* shownBrowser()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            if (auto* browser = window->findChild<QTextBrowser*>())
                return browser;
    return nullptr;
}

} // namespace

TEST(Help, TopicFollowsWhatTheEditorDoes)
{
    // A null selected means no selection, and an empty setUp means no further state. Rows where
    // two conditions hold fix the precedence: "rect" with the pen tool alone gives vectors, but
    // with its gradient being edited gives gradients.
    const struct {
        const char* name;
        const char* selected;
        EditorTool tool;
        std::function<void(EditorModel&)> setUp;
        Topic topic;
    } cases[] = {
        {"nothing selected", nullptr, EditorTool::select, {}, Topic::workspace},
        {"a group", "g", EditorTool::select, {}, Topic::groups},
        {"a rectangle", "rect", EditorTool::select, {}, Topic::shapes},
        {"another kind of shape", "star", EditorTool::select, {}, Topic::shapes},
        {"a path", "path", EditorTool::select, {}, Topic::vectors},
        {"text", "t", EditorTool::select, {}, Topic::text},
        {"an image", "img", EditorTool::select, {}, Topic::images},
        {"the comment tool wins over text", "t", EditorTool::comment, {}, Topic::comments},
        {"the pen tool", "rect", EditorTool::pen, {}, Topic::vectors},
        {"direct selection", nullptr, EditorTool::direct, {}, Topic::vectors},
        {"a gradient being edited comes before the pen", "rect", EditorTool::pen,
         [](EditorModel& m) { m.setEditingGradientID(QStringLiteral("rect")); }, Topic::gradients},
        {"a mask being edited", "rect", EditorTool::select,
         [](EditorModel& m) { m.setEditingMaskID(QStringLiteral("g")); }, Topic::masks},
        {"a page selected as a page", nullptr, EditorTool::select,
         [](EditorModel& m) { m.setSelectedPageID(QStringLiteral("p1")); }, Topic::pages},
        {"painting overrides everything", "t", EditorTool::comment,
         [](EditorModel& m) {
             // Three topics compete here: the selected text, the comment tool and the raster being
             // painted. An earlier row shows comments winning over text, so this one shows rastrel
             // winning over both.
             auto raster = std::make_shared<FakeRaster>();
             raster->nodeID = QStringLiteral("img");
             m.setPixelEditor(raster);
         },
         Topic::rastrel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each row keeps the tool, selection and editing state of one case out of
        // the next.
        EditorModel model(pageDocument(kLayers));
        model.setCommentStore(std::make_shared<FakeComments>());
        model.setTool(c.tool);
        // The selection is made before setUp runs, so an edited gradient, mask or raster is laid
        // over a selection that is already there.
        model.select(c.selected ? std::optional<QString>(QString::fromUtf8(c.selected)) : std::nullopt);
        if (c.setUp)
            c.setUp(model);
        EXPECT_EQ(BrevantHelp::rawValue(BrevantHelp::topic(&model)), BrevantHelp::rawValue(c.topic));
    }
    EXPECT_EQ(BrevantHelp::topic(nullptr), Topic::workspace) << "no document";
}

TEST(Help, AnchorsAreTheRawValues)
{
    EXPECT_EQ(BrevantHelp::anchor(Topic::firstDesign), QStringLiteral("brevant-first-design"));
    EXPECT_EQ(BrevantHelp::anchor(Topic::exportFiles), QStringLiteral("brevant-export"));
    EXPECT_EQ(BrevantHelp::fromRawValue(QStringLiteral("export")), Topic::exportFiles);
    // The enumerator's name is not a raw value. Only the spelling used in the anchor after
    // "brevant-" parses, as "export" does for exportFiles.
    EXPECT_EQ(BrevantHelp::fromRawValue(QStringLiteral("firstDesign")), std::nullopt);
    // Two topics with the same raw value would collapse into one entry here, so the size check
    // also proves the values distinct. Adding or removing a topic means changing the count of 23.
    QSet<QString> raw;
    for (const Topic topic : BrevantHelp::allTopics) {
        EXPECT_EQ(BrevantHelp::fromRawValue(BrevantHelp::rawValue(topic)), topic);
        raw.insert(BrevantHelp::rawValue(topic));
    }
    EXPECT_EQ(raw.size(), 23);
}

TEST(Help, TheBookHoldsEveryTopicAndTheViewerOpensIt)
{
    for (const Topic topic : BrevantHelp::allTopics) {
        SCOPED_TRACE(qPrintable(BrevantHelp::anchor(topic)));
        EXPECT_TRUE(BrevantHelp::pageOf(BrevantHelp::anchor(topic)));
    }
    EXPECT_FALSE(BrevantHelp::pageOf(QStringLiteral("brevant-nothing")));

    BrevantHelp::open(Topic::masks);
    QTextBrowser* browser = shownBrowser();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->source().fragment(), QStringLiteral("brevant-masks"));
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("Use as Mask")));

    // The shortcuts page lists the menus' key equivalents as they are.
    BrevantHelp::open(Topic::shortcuts);
    // The pointer from the first open is still used, so a later open has to show its page in the
    // same browser instead of making another.
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("Duplicate")));
    // The expected text comes from Qt in the platform's own notation, since Ctrl+D is written
    // differently on macOS.
    EXPECT_TRUE(browser->toPlainText().contains(QKeySequence(Qt::CTRL | Qt::Key_D).toString(QKeySequence::NativeText)));

    // The anchor is one that opened above. Only the book identifier differs, so the "not found"
    // text has to come from the book and not from the anchor.
    BrevantHelp::open(QStringLiteral("brevant-masks"), QStringLiteral("com.example.other"));
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("not found"))) << "another book has no such page";
    browser->window()->close();
}

TEST(Help, AButtonOpensItsTopicAsItIsAtTheClick)
{
    BrevantHelpButton button(Topic::pages, QStringLiteral("Help with page sizes"));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Help with page sizes"));
    // The button was built for pages and is retargeted before the click, so a topic captured at
    // construction would open the wrong page.
    button.setTopic(Topic::grids);
    button.setLabel(QStringLiteral("Help arranging a grid"));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Help arranging a grid"));
    button.click();
    QTextBrowser* browser = shownBrowser();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->source().fragment(), QStringLiteral("brevant-grids"));
    browser->window()->close();
}
