#include "canvas/ToolShortcuts.h"

#include "core/Settings.h"
#include "model/EditorModel.h"
#include "model/ModelFixtures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

const QString kKey = QString::fromLatin1(ToolShortcuts::kStorageKey);
const ToolbarCommand kSelect = ToolbarCommand::draw(EditorTool::select);
const ToolbarCommand kPen = ToolbarCommand::draw(EditorTool::pen);
const ToolbarCommand kPolygon = ToolbarCommand::draw(EditorTool::polygon);
const ToolbarCommand kStar = ToolbarCommand::draw(EditorTool::star);

// Starts each test from the default letters.
class ToolShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        Settings::remove(kKey);
        ToolShortcuts::shared().reload();
    }
    static QJsonObject stored() { return Settings::value(kKey).toObject(); }
    ToolShortcuts& keys = ToolShortcuts::shared();
};

// Types into the panel's field as the user would.
void type(ShortcutEditor& editor, const char* text)
{
    editor.field()->selectAll();
    QTest::keyClicks(editor.field(), QString::fromLatin1(text));
}

} // namespace

TEST_F(ToolShortcutsTest, LookupFollowsTheLetterSpace)
{
    EXPECT_EQ(keys.lookup(QStringLiteral("v"), ToolbarCommand::drawing()), kSelect);
    EXPECT_EQ(keys.lookup(QStringLiteral("v"), ToolbarCommand::painting()), ToolbarCommand::paint(PaintTool::move));
    EXPECT_FALSE(keys.lookup(QStringLiteral("1"), ToolbarCommand::drawing()));
    EXPECT_FALSE(keys.lookup(QString(), ToolbarCommand::drawing()));
    EXPECT_FALSE(keys.lookup(QStringLiteral("vv"), ToolbarCommand::drawing()));
}

TEST_F(ToolShortcutsTest, TakingAnotherCommandsLetterSwaps)
{
    ShortcutEditor editor(kPen, [] {});
    type(editor, "v");
    EXPECT_EQ(editor.message(), QStringLiteral("Select will move to P."));
    EXPECT_EQ(editor.confirmTitle(), QStringLiteral("Swap"));
    ASSERT_TRUE(editor.confirmButton()->isEnabled());
    editor.confirmButton()->click();

    EXPECT_EQ(keys.key(kPen), QStringLiteral("V"));
    EXPECT_EQ(keys.key(kSelect), QStringLiteral("P"));
    EXPECT_EQ(stored(), (QJsonObject{{QStringLiteral("pen"), QStringLiteral("V")},
                                     {QStringLiteral("select"), QStringLiteral("P")}}));
}

TEST_F(ToolShortcutsTest, ACommandWithoutALetterLeavesTheOtherWithoutOne)
{
    ASSERT_TRUE(keys.assign(QStringLiteral("K"), kPolygon));
    ShortcutEditor editor(kStar, [] {});
    type(editor, "k");
    EXPECT_EQ(editor.message(), QStringLiteral("Polygon will lose K."));
    EXPECT_EQ(editor.confirmTitle(), QStringLiteral("Reassign"));
    editor.confirm();
    EXPECT_EQ(keys.key(kStar), QStringLiteral("K"));
    EXPECT_EQ(keys.key(kPolygon), QString());
}

TEST_F(ToolShortcutsTest, ResetReturnsToTheDefaultOrRemovesTheLetter)
{
    ASSERT_TRUE(keys.assign(QStringLiteral("Q"), kSelect));
    bool closed = false;
    ShortcutEditor select(kSelect, [&] { closed = true; });
    ASSERT_TRUE(select.resetButton()->isEnabled());
    select.resetButton()->click();
    EXPECT_EQ(select.field()->text(), QStringLiteral("V"));
    select.confirm();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(stored().contains(QStringLiteral("select"))) << "a default letter is never stored";

    ASSERT_TRUE(keys.assign(QStringLiteral("K"), kPolygon));
    ShortcutEditor polygon(kPolygon, [] {});
    polygon.pressReset();
    EXPECT_EQ(polygon.message(), QStringLiteral("Remove the custom shortcut."));
    ASSERT_TRUE(polygon.canApply());
    polygon.confirm();
    EXPECT_EQ(keys.key(kPolygon), QString());
    EXPECT_FALSE(stored().contains(QStringLiteral("polygon")));
}

TEST_F(ToolShortcutsTest, ReservedAndUnchangedLettersCannotBeApplied)
{
    const struct {
        ToolbarCommand command;
        const char* typed;
        const char* message;
        bool can;
    } rows[] = {
        {kSelect, "z", "Z is reserved for Zoom.", false},
        {kSelect, "g", "G is reserved for Gradient.", false},
        {ToolbarCommand::paint(PaintTool::move), "g", "Flood Fill will move to V.", true},
        {kSelect, "v", "Choose one letter for this tool.", false},
        {kSelect, "q", "Choose one letter for this tool.", true},
    };
    for (const auto& row : rows) {
        ShortcutEditor editor(row.command, [] {});
        type(editor, row.typed);
        EXPECT_EQ(editor.message(), QString::fromLatin1(row.message)) << row.typed;
        EXPECT_EQ(editor.confirmButton()->isEnabled(), row.can) << row.typed;
    }
    EXPECT_FALSE(keys.assign(QStringLiteral("Z"), kSelect));
    EXPECT_FALSE(keys.assign(QStringLiteral("I"), kPen));
    EXPECT_FALSE(keys.assign(QStringLiteral("7"), kPen));
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(ToolShortcutsTest, TheFieldKeepsTheLastLetterTyped)
{
    ShortcutEditor editor(kPen, [] {});
    QTest::keyClicks(editor.field(), QStringLiteral("kq"));
    EXPECT_EQ(editor.field()->text(), QStringLiteral("Q"));
    EXPECT_EQ(editor.candidate(), QStringLiteral("Q"));
}

TEST_F(ToolShortcutsTest, ABrokenLetterSpaceIsDroppedAtLoad)
{
    const struct {
        const char* name;
        QJsonValue stored;
        const char* select; // the effective letters after loading
        const char* eraser;
    } rows[] = {
        {"two drawing commands share a letter",
         QJsonObject{{QStringLiteral("select"), QStringLiteral("Q")},
                     {QStringLiteral("pen"), QStringLiteral("Q")},
                     {QStringLiteral("paint.Eraser"), QStringLiteral("X")}},
         "V", "X"},
        {"a reserved letter", QJsonObject{{QStringLiteral("select"), QStringLiteral("I")}}, "V", "E"},
        {"a lower-case letter",
         QJsonObject{{QStringLiteral("paint.Eraser"), QStringLiteral("x")},
                     {QStringLiteral("select"), QStringLiteral("Q")}},
         "Q", "E"},
        {"a value that is not text", QJsonObject{{QStringLiteral("select"), 3}}, "V", "E"},
        {"not a table", QJsonValue(QStringLiteral("select")), "V", "E"},
        {"a default letter taken by another", QJsonObject{{QStringLiteral("pen"), QStringLiteral("V")}}, "V", "E"},
    };
    for (const auto& row : rows) {
        Settings::setValue(kKey, row.stored);
        ToolShortcuts loaded;
        EXPECT_EQ(loaded.key(kSelect), QString::fromLatin1(row.select)) << row.name;
        EXPECT_EQ(loaded.key(ToolbarCommand::paint(PaintTool::erase)), QString::fromLatin1(row.eraser)) << row.name;
        EXPECT_EQ(Settings::value(kKey), row.stored) << "the repair is not written back";
    }
}

TEST_F(ToolShortcutsTest, CanvasLettersChooseToolsAndToggles)
{
    EditorModel model{documentFile(R"({"p1": {"kind": "page", "width": 400, "height": 300, "order": 0}})")};
    EXPECT_TRUE(useToolShortcut(model, QStringLiteral("r")));
    EXPECT_EQ(model.tool(), EditorTool::rect);
    EXPECT_FALSE(useToolShortcut(model, QStringLiteral("x")));
    EXPECT_FALSE(useToolShortcut(model, QStringLiteral("c"))) << "no comment store: no commenting";
    EXPECT_EQ(model.tool(), EditorTool::rect);

    ASSERT_TRUE(keys.assign(QStringLiteral("K"), ToolbarCommand::layers()));
    EXPECT_TRUE(useToolShortcut(model, QStringLiteral("k")));
    EXPECT_FALSE(model.showSidebar());
    EXPECT_TRUE(useToolShortcut(model, QStringLiteral("i"))) << "the image import, whatever the letters";

    model.setEditingTextID(QStringLiteral("t"));
    EXPECT_FALSE(useToolShortcut(model, QStringLiteral("v")));
    EXPECT_EQ(model.tool(), EditorTool::rect);
}

TEST_F(ToolShortcutsTest, AReadOnlyDocumentKeepsOnlySelectAndPan)
{
    EditorModel model{documentFile(R"({"p1": {"kind": "page", "width": 400, "height": 300, "order": 0}})")};
    auto viewer = std::make_shared<FakeConnection>();
    viewer->currentRole = QStringLiteral("viewer");
    model.setLive(viewer);
    EXPECT_FALSE(useToolShortcut(model, QStringLiteral("r")));
    EXPECT_FALSE(useToolShortcut(model, QStringLiteral("i")));
    EXPECT_TRUE(useToolShortcut(model, QStringLiteral("h")));
    EXPECT_EQ(model.tool(), EditorTool::hand);
}

TEST_F(ToolShortcutsTest, AToolbarButtonShowsItsLetterOrTheAlternative)
{
    QToolButton button;
    toolbarShortcut(&button, ToolbarCommand::layers(), QStringLiteral("\u2325\u2318L"));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Layers \u00B7 \u2325\u2318L\nDouble-click to change shortcut"));
    ASSERT_TRUE(keys.assign(QStringLiteral("K"), ToolbarCommand::layers()));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Layers \u00B7 K\nDouble-click to change shortcut"));

    QToolButton pen;
    toolbarShortcut(&pen, kPen);
    EXPECT_TRUE(pen.toolTip().startsWith(QStringLiteral("Pen \u00B7 P\nClick for corners")));
    pen.show();
    QTest::mouseDClick(&pen, Qt::LeftButton);
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->findChild<ShortcutEditor*>());
    popup->close();
}
