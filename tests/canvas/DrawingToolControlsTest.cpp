/*
 * Checks the drawing palette, whose groups of tool buttons come from the shared layout, and the
 * separate button group for raster brushes. A click or a menu choice sets the tool in the model,
 * and the palette follows the model, rebuilding for changes to its presentation and not for
 * document edits. Shortcut letters live in one shared object backed by the settings, so the stored
 * key is cleared and reloaded around the tests, or letters assigned in one would show up in the
 * next.
 */
#include "canvas/DrawingToolControls.h"

#include "canvas/EditorLayout.h"
#include "canvas/ToolShortcuts.h"
#include "CanvasControlsTestSupport.h"
#include "core/Settings.h"
#include "model/EditorModel.h"
#include "model/ModelFixtures.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// Gives -1 for an id the layout lacks. Tools::group() passes the result straight to at(), so its
// callers must name an id that exists.
int groupIndex(const char* id)
{
    const auto& tools = EditorLayout::shared().tools;
    for (int i = 0; i < tools.size(); ++i)
        if (tools.at(i).id == QLatin1StringView(id))
            return i;
    return -1;
}

// The palette is built on a pointer to the model, so the model is declared first: members are
// destroyed in reverse order, and the palette goes before it.
struct Tools {
    EditorModel model{documentFile(kPageWithRect)};
    DrawingTools tools{&model, CanvasToolbarEdge::bottom};
    Tools()
    {
        Settings::remove(QString::fromLatin1(ToolShortcuts::kStorageKey));
        ToolShortcuts::shared().reload();
        // The palette was built before this body ran, when old letters could still be stored, so
        // it is refreshed after clearing them.
        tools.refresh();
    }
    ~Tools()
    {
        Settings::remove(QString::fromLatin1(ToolShortcuts::kStorageKey));
        ToolShortcuts::shared().reload();
    }
    DrawingToolGroup* group(const char* id) { return tools.groups().at(groupIndex(id)); }
};

} // namespace

TEST(DrawingTools, GroupsFollowTheLayout)
{
    Tools t;
    const auto& layout = EditorLayout::shared();
    ASSERT_EQ(t.tools.groups().size(), layout.tools.size());
    for (int i = 0; i < layout.tools.size(); ++i) {
        DrawingToolGroup* group = t.tools.groups().at(i);
        // A group with a single variant has no chevron, which leaves its primary button 36 wide
        // instead of 32.
        const bool several = layout.tools.at(i).variants.size() > 1;
        EXPECT_EQ(group->disclosure() != nullptr, several) << layout.tools.at(i).id.toStdString();
        EXPECT_EQ(group->primary()->width(), several ? 32 : 36);
        if (several) {
            EXPECT_EQ(group->disclosure()->accessibleName(), QStringLiteral("Choose ") + layout.tools.at(i).title);
        }
    }
    EXPECT_EQ(t.group("shape")->primary()->accessibleName(), QStringLiteral("Rectangle"));
    EXPECT_EQ(t.group("path")->primary()->accessibleName(), QStringLiteral("Pen"));
    EXPECT_TRUE(t.group("select")->primary()->isChecked());
    EXPECT_TRUE(t.group("select")->primary()->toolTip().startsWith(QStringLiteral("Select \u00B7 V\n")));
}

TEST(DrawingTools, AChosenVariantStaysOnItsGroupsButton)
{
    Tools t;
    QMenu* menu = t.group("shape")->variantMenu();
    ASSERT_TRUE(menu);
    QAction* star = nullptr;
    for (QAction* item : menu->actions())
        if (item->data().toString() == u"star")
            star = item;
    ASSERT_TRUE(star);
    star->trigger();
    EXPECT_EQ(t.model.tool(), EditorTool::star);
    EXPECT_EQ(t.group("shape")->primary()->accessibleName(), QStringLiteral("Star"));
    EXPECT_TRUE(t.group("shape")->primary()->isChecked());

    t.group("text")->primary()->click();
    EXPECT_EQ(t.model.tool(), EditorTool::text);
    EXPECT_EQ(t.group("shape")->primary()->accessibleName(), QStringLiteral("Star")) << "remembered";
    EXPECT_FALSE(t.group("shape")->primary()->isChecked());
    t.group("shape")->primary()->click();
    EXPECT_EQ(t.model.tool(), EditorTool::star);

    t.model.setTool(EditorTool::select);
    // The palette remembers the choice, not the model. With select active again, the model offers
    // a new palette no star to take up.
    DrawingTools fresh(&t.model, CanvasToolbarEdge::bottom);
    EXPECT_EQ(fresh.shapeTool(), EditorTool::rect) << "a new palette starts with the rectangle";
}

TEST(DrawingTools, AReadOnlyDocumentKeepsOnlySelectAndPan)
{
    Tools t;
    auto viewer = std::make_shared<FakeConnection>();
    viewer->currentRole = QStringLiteral("viewer");
    t.model.setLive(viewer);
    t.tools.refresh();
    for (int i = 0; i < t.tools.groups().size(); ++i) {
        const EditorTool tool = t.tools.currentTool(i);
        EXPECT_EQ(t.tools.groups().at(i)->primary()->isEnabled(),
                  tool == EditorTool::select || tool == EditorTool::hand)
            << EditorTools::rawValue(tool).toStdString();
    }
    for (QAction* item : t.group("shape")->variantMenu()->actions())
        EXPECT_FALSE(item->isEnabled());
    // Called directly, the choice bypasses the disabled menu items, so chooseVariant() has to turn
    // it down by itself.
    t.tools.chooseVariant(QStringLiteral("ellipse"));
    EXPECT_EQ(t.model.tool(), EditorTool::select);
}

TEST(DrawingTools, OnlyAPresentationChangeRebuilds)
{
    Tools t;
    const int before = t.tools.rebuilds();
    for (int i = 0; i < 5; ++i) {
        t.model.patch(QJsonObject{{QStringLiteral("x"), 20 + i}}, QStringLiteral("a"), QStringLiteral("Move"));
        // Events run after each edit, since queued refreshes could otherwise merge and hide a
        // rebuild.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(t.tools.rebuilds(), before) << "document edits leave the buttons alone";

    ASSERT_TRUE(ToolShortcuts::shared().assign(QStringLiteral("K"), ToolbarCommand::draw(EditorTool::star)));
    QCoreApplication::processEvents();
    EXPECT_EQ(t.tools.rebuilds(), before + 1) << "a new letter rebuilds the menus";
    // Looked up after the rebuild, which may have replaced the menu's actions.
    QAction* star = nullptr;
    for (QAction* item : t.group("shape")->variantMenu()->actions())
        if (item->data().toString() == u"star")
            star = item;
    ASSERT_TRUE(star);
    // QKeySequence ignores the case of a letter when parsing, so k and K compare equal.
    EXPECT_EQ(star->shortcut(), QKeySequence(QStringLiteral("k")));

    t.model.setTool(EditorTool::pen);
    QCoreApplication::processEvents();
    EXPECT_EQ(t.tools.rebuilds(), before + 2);
}

TEST(DrawingTools, SideEdgesNarrowGroupsWithAChevron)
{
    Tools t;
    t.tools.setEdge(CanvasToolbarEdge::left);
    DrawingToolGroup* shape = t.group("shape");
    DrawingToolGroup* select = t.group("select");
    // At a side edge the primary button shrinks from 32 to 24, and the group gains a margin as
    // wide as its chevron. The select group has no chevron, so it keeps 36 and no margin.
    EXPECT_EQ(shape->primary()->width(), 24);
    EXPECT_EQ(shape->disclosure()->width(), 16);
    EXPECT_EQ(shape->margin(), 16);
    EXPECT_EQ(select->primary()->width(), 36);
    EXPECT_EQ(select->margin(), 0);

    // The simulated click needs real geometry, so the palette is sized and shown first. At x = 4
    // it falls inside the 16 wide margin, on the group and not on its button.
    t.tools.resize(t.tools.sizeHint());
    t.tools.show();
    QTest::mouseClick(shape, Qt::LeftButton, {}, QPoint(4, shape->height() / 2));
    EXPECT_EQ(t.model.tool(), EditorTool::rect) << "a click in the margin chooses the group's tool";

    t.tools.setEdge(CanvasToolbarEdge::bottom);
    EXPECT_EQ(shape->primary()->width(), 32);
    EXPECT_EQ(shape->margin(), 0);
}

TEST(DrawingTools, TheVariantMenuOpensBesideTheGroup)
{
    DrawingToolGroup group(QStringLiteral("Choose Shape"));
    group.resize(50, 34);
    const QSize menu(120, 200);
    // The menu opens away from the edge with a gap of 6. For right that is -120 - 6 = -126, for
    // left 50 + 6 = 56, for bottom -200 - 6 = -206 and for top 34 + 6 = 40.
    const struct {
        CanvasToolbarEdge edge;
        QPoint expected;
    } rows[] = {
        {CanvasToolbarEdge::right, QPoint(-126, 0)},
        {CanvasToolbarEdge::left, QPoint(56, 0)},
        {CanvasToolbarEdge::bottom, QPoint(0, -206)},
        {CanvasToolbarEdge::top, QPoint(0, 40)},
    };
    for (const auto& row : rows) {
        group.setEdge(row.edge);
        // Sized again so that the expected sums hold whatever setEdge() does to the size.
        group.resize(50, 34);
        EXPECT_EQ(group.variantMenuPosition(menu), row.expected) << ToolbarEdges::rawValue(row.edge).toStdString();
    }
}

TEST(DrawingTools, ADoubleClickOpensTheShortcutPanel)
{
    Tools t;
    t.tools.resize(t.tools.sizeHint());
    t.tools.show();
    ShortcutToolButton* pen = t.group("path")->primary();
    QTest::mouseClick(pen, Qt::LeftButton);
    QTest::mouseDClick(pen, Qt::LeftButton);
    EXPECT_EQ(t.model.tool(), EditorTool::pen) << "the first click chose the tool";
    ASSERT_TRUE(pen->shortcutEditor);
    EXPECT_TRUE(pen->shortcutEditor->findChild<ShortcutEditor*>());
    pen->shortcutEditor->close();
}

TEST(PaintToolGroup, ItemsCarryTheirLettersAndTheButtonItsTool)
{
    Settings::remove(QString::fromLatin1(ToolShortcuts::kStorageKey));
    ToolShortcuts::shared().reload();
    QList<PaintTool> chosen;
    PaintToolGroup group(QStringLiteral("Brushes"), PaintTool::paint,
                         {PaintTool::paint, PaintTool::smudge, PaintTool::erase},
                         [&](PaintTool tool) { chosen.append(tool); });
    ASSERT_TRUE(group.disclosure()) << "a raster group always has its menu";
    // The pointer is held across the new assignment: the text of this very action has to change,
    // and a rebuilt menu would leave it dangling.
    QAction* eraser = item(*group.variantMenu(), QStringLiteral("Eraser  \u00B7  E"));
    ASSERT_TRUE(eraser);
    ASSERT_TRUE(ToolShortcuts::shared().assign(QStringLiteral("X"), ToolbarCommand::paint(PaintTool::erase)));
    EXPECT_EQ(eraser->text(), QStringLiteral("Eraser  \u00B7  X"));
    EXPECT_EQ(group.variantMenu()->actions().size(), 3) << "retitled, never remade";

    // refresh() is told which tool is active. Smudge checks its menu item but not the button,
    // which stands for paint alone.
    group.refresh(PaintTool::smudge, CanvasToolbarEdge::bottom);
    EXPECT_FALSE(group.primary()->isChecked()) << "another tool of the same menu";
    EXPECT_TRUE(item(*group.variantMenu(), QStringLiteral("Smudge  \u00B7  S"))->isChecked());
    group.refresh(PaintTool::paint, CanvasToolbarEdge::bottom);
    EXPECT_TRUE(group.primary()->isChecked());
    EXPECT_EQ(group.primary()->toolTip(), QStringLiteral("Brush \u00B7 B"));

    eraser->trigger();
    // Unlike a drawing group, this one does not put the last choice on its button: after the
    // eraser was triggered, the click still reports paint.
    group.primary()->click();
    EXPECT_EQ(chosen, (QList<PaintTool>{PaintTool::erase, PaintTool::paint}));
    Settings::remove(QString::fromLatin1(ToolShortcuts::kStorageKey));
    ToolShortcuts::shared().reload();
}
