/*
 * Checks the widths of the three editor columns, sidebar, canvas and inspector, and of the divider
 * between pages and layers. Model flags drive the columns through updateVisibility, while a drag
 * that closes a column is written back to the model one event loop turn later. Many tests
 * therefore look both before and after a turn. Folding for lack of room is a third state that
 * touches neither the flags nor the collapsed state. Most tests reduce motion first, so that
 * widths are final as soon as a setter returns.
 */
#include "app/EditorSplit.h"

#include "AppTestSupport.h"
#include "app/Motion.h"
#include "core/Settings.h"

#include <QApplication>
#include <QLineEdit>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

struct Split {
    EditorModel model{documentFile(kTwoPages)};
    QWidget window;
    QWidget* sidebar = new QWidget;
    QWidget* canvas = new QWidget;
    QWidget* inspector = new QWidget;
    // Something inside the inspector that can take the keyboard, for the focus test.
    QLineEdit* field = new QLineEdit(inspector);
    EditorSplit* split = nullptr;

    explicit Split(bool show = true)
    {
        split = new EditorSplit(&model, sidebar, canvas, inspector, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(split);
        // These connections are direct, so a setter on the model has already updated the columns
        // when it returns, and tests can read widths without a turn.
        QObject::connect(&model, &EditorModel::showSidebarChanged, split, &EditorSplit::updateVisibility);
        QObject::connect(&model, &EditorModel::showInspectorChanged, split, &EditorSplit::updateVisibility);
        QObject::connect(&model, &EditorModel::interfaceHiddenChanged, split, &EditorSplit::updateVisibility);
        window.resize(1400, 800);
        if (show) {
            window.show();
            turn();
        }
    }
    // QList::value gives 0 for an index out of range, which would look the same as a collapsed
    // column.
    int width(int index) const { return split->sizes().value(index); }
    void settle()
    {
        // A failed ASSERT returns only from this helper, so the calling test carries on after it.
        ASSERT_TRUE(spinUntil([&] { return !split->animating(); }));
    }
};

// The user's drag of a splitter's first handle.
void dragHandle(QSplitter* splitter, int position)
{
    // moveSplitter is protected in QSplitter. A derived struct may name it, and the resulting
    // member pointer works on any QSplitter. Handle 1 lies between the first two widgets, as Qt
    // keeps handle 0 hidden.
    struct Handle : QSplitter {
        static void drag(QSplitter* splitter, int position) { (splitter->*&Handle::moveSplitter)(position, 1); }
    };
    Handle::drag(splitter, position);
}

// The tests run with motion reduced unless they ask for it.
struct ReducedMotion {
    explicit ReducedMotion(bool reduce = true) { setReduceMotion(reduce); }
    ~ReducedMotion() { Settings::remove(QStringLiteral("BrevantReduceMotion")); }
};

} // namespace

TEST(EditorSplit, OpensWithThePreferredWidthsWithinTheirLimits)
{
    ReducedMotion reduced;
    Split s;
    // 18 % and 23 % of the width, within 220…320 and 300…380.
    EXPECT_EQ(s.width(0), 252);
    EXPECT_EQ(s.width(2), 322);
    EXPECT_GE(s.width(1), EditorSplit::kCanvasMinimum);
    EXPECT_FALSE(s.split->sidebarCollapsed());
    EXPECT_FALSE(s.split->inspectorCollapsed());
}

TEST(EditorSplit, HidingTheInterfaceCollapsesBothColumnsAndKeepsTheFlags)
{
    ReducedMotion reduced;
    Split s;
    // Hidden on its own first, so that bringing the interface back can be seen to restore only the
    // column that was showing.
    s.model.setShowInspector(false);
    EXPECT_EQ(s.width(2), 0);
    s.model.setInterfaceHidden(true);
    EXPECT_EQ(s.width(0), 0);
    EXPECT_TRUE(s.split->sidebarCollapsed());
    // A write-back would arrive on this turn. The flags must come through it unchanged, or the
    // columns could not return as they were.
    turn();
    EXPECT_TRUE(s.model.showSidebar());
    EXPECT_FALSE(s.model.showInspector());

    s.model.setInterfaceHidden(false);
    EXPECT_EQ(s.width(0), 252);
    EXPECT_EQ(s.width(2), 0);
    turn();
    EXPECT_TRUE(s.model.showSidebar());
    EXPECT_FALSE(s.model.showInspector());
}

TEST(EditorSplit, ACollapseByTheUserIsWrittenBackOnTheNextTurn)
{
    ReducedMotion reduced;
    Split s;
    s.split->dragDivider(1, 0);
    EXPECT_TRUE(s.split->sidebarCollapsed());
    // Never from inside the splitter's notification.
    EXPECT_TRUE(s.model.showSidebar());
    turn();
    EXPECT_FALSE(s.model.showSidebar());
    EXPECT_TRUE(s.model.showInspector());

    s.split->dragDivider(1, 260);
    turn();
    EXPECT_TRUE(s.model.showSidebar());
    EXPECT_EQ(s.width(0), 260);

    // The second divider closes its column at the far right, since the inspector lies to the right
    // of it.
    s.split->dragDivider(2, s.split->width());
    turn();
    EXPECT_FALSE(s.model.showInspector());
    EXPECT_EQ(s.width(2), 0);
    // The column comes back at the width the user gave it last.
    s.model.setShowInspector(true);
    // The inspector was only ever closed, not resized, so 322 is still the width it opened with.
    EXPECT_EQ(s.width(2), 322);
}

TEST(EditorSplit, AUserCollapseIsNotWrittenBackOnceTheInterfaceIsHidden)
{
    ReducedMotion reduced;
    Split s;
    s.split->dragDivider(1, 0);
    // Comes between the drag and the turn that would write it back. The pending write has to be
    // dropped, or the sidebar would stay away once the interface returns.
    s.model.setInterfaceHidden(true);
    turn();
    EXPECT_TRUE(s.model.showSidebar());
}

TEST(EditorSplit, ACollapseByCommandAnimatesAndIsNeverWrittenBack)
{
    ReducedMotion moving(false);
    Split s;
    int writes = 0;
    // Counts every change of the flag. The one from the setter is expected, and a second would
    // mean that the animation's end was taken for a drag by the user.
    QObject::connect(&s.model, &EditorModel::showSidebarChanged, [&] { ++writes; });
    s.model.setShowSidebar(false);
    EXPECT_EQ(writes, 1);
    EXPECT_TRUE(s.split->animating());
    EXPECT_FALSE(s.split->applyingVisibility()); // only while the animation is started
    // Reports where the column is heading, not its width at this moment, which is still above 0 as
    // the animation has just begun.
    EXPECT_TRUE(s.split->sidebarCollapsed());
    EXPECT_GT(s.width(0), 0);
    s.settle();
    EXPECT_EQ(s.width(0), 0);
    turn();
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(s.model.showSidebar());

    s.model.setShowSidebar(true);
    s.settle();
    EXPECT_EQ(s.width(0), 252);
    // The column keeps its minimum again once it is back.
    EXPECT_EQ(s.sidebar->minimumWidth(), EditorSplit::kSidebarMinimum);
    turn();
    EXPECT_TRUE(s.model.showSidebar());
}

TEST(EditorSplit, ChangesAreImmediateWithReducedMotionOrOffScreen)
{
    {
        ReducedMotion reduced;
        Split s;
        s.model.setShowInspector(false);
        EXPECT_FALSE(s.split->animating());
        EXPECT_EQ(s.width(2), 0);
    }
    ReducedMotion moving(false);
    // Motion is allowed here, so it is only the window not being shown that makes the change
    // immediate.
    Split hidden(false);
    hidden.model.setShowInspector(false);
    EXPECT_FALSE(hidden.split->animating());
    EXPECT_TRUE(hidden.split->inspectorCollapsed());
    hidden.window.show();
    turn();
    EXPECT_EQ(hidden.width(2), 0);
    EXPECT_EQ(hidden.width(0), 252);
}

TEST(EditorSplit, ACollapsingColumnGivesUpTheKeyboardAndANoChangeUpdateKeepsIt)
{
    ReducedMotion reduced;
    Split s;
    // A widget can have the keyboard focus only in the active window, and activation may take a
    // while, hence the wait below.
    s.window.activateWindow();
    s.field->setFocus();
    ASSERT_TRUE(spinUntil([&] { return s.field->hasFocus(); }));
    s.split->updateVisibility();
    EXPECT_TRUE(s.field->hasFocus());
    // Collapsing the sidebar must not disturb a field in the inspector. Only the column that holds
    // the focus gives it up.
    s.model.setShowSidebar(false);
    EXPECT_TRUE(s.field->hasFocus());
    s.model.setShowInspector(false);
    EXPECT_FALSE(s.field->hasFocus());
}

// A window narrower than every column folds the sidebar away before the inspector gives
// up any of its width, tells the model nothing, and brings the sidebar back once there is
// room; with the inspector hidden the sidebar always has room.
TEST(EditorSplit, ANarrowWindowFoldsTheSidebarBeforeTheInspectorShrinks)
{
    ReducedMotion reduced;
    Split s;
    // Gives the sidebar a width other than its opening 252, so the later return to 300 shows that
    // the user's choice was remembered through a fold.
    s.split->dragDivider(1, 300);
    turn();
    // The three minimums plus one pixel for each of two handles. The table tries this width and
    // one pixel less, the exact point where folding begins.
    const int full = EditorSplit::kSidebarMinimum + EditorSplit::kCanvasMinimum + EditorSplit::kInspectorMinimum + 2;
    const struct {
        int width;
        bool inspector;
        bool folded;
        // -1 leaves the width open, apart from the minimum checked for every sidebar that is not
        // folded.
        int sidebar; // its width where it matters
    } cases[] = {
        {1400, true, false, 300},
        {full, true, false, -1},
        {full - 1, true, true, 0},
        {800, true, true, 0},
        {EditorSplit::kMinimumWidth, true, true, 0},
        {1200, true, false, 300}, // back at the width the user gave it
        {800, false, false, -1},
        {EditorSplit::kMinimumWidth, false, false, -1},
        {1400, false, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        s.model.setShowInspector(c.inspector);
        s.window.resize(c.width, 800);
        turn();
        ASSERT_EQ(s.split->width(), c.width);
        EXPECT_EQ(s.split->sidebarFolded(), c.folded);
        EXPECT_EQ(s.width(0) == 0, c.folded);
        if (c.inspector) {
            EXPECT_GE(s.width(2), EditorSplit::kInspectorMinimum);
            EXPECT_EQ(s.inspector->geometry().right(), s.split->width() - 1) << "nothing of it cut off";
        }
        EXPECT_GE(s.width(1), EditorSplit::kCanvasMinimum);
        EXPECT_TRUE(s.model.showSidebar());
        // Folded and collapsed are kept apart: a sidebar of width 0 for lack of room still does
        // not count as collapsed.
        EXPECT_FALSE(s.split->sidebarCollapsed());
        if (!c.folded) {
            EXPECT_GE(s.width(0), EditorSplit::kSidebarMinimum);
        }
        if (c.sidebar >= 0) {
            EXPECT_EQ(s.width(0), c.sidebar);
        }
    }

    // Hiding and showing the sidebar while folded keeps it folded until there is room.
    s.model.setShowInspector(true);
    s.window.resize(800, 800);
    turn();
    // Both calls fall in one turn and end where they began, so the flag stays true, but showing
    // the sidebar must not squeeze the inspector to make room.
    s.model.setShowSidebar(false);
    s.model.setShowSidebar(true);
    turn();
    EXPECT_TRUE(s.split->sidebarFolded());
    EXPECT_EQ(s.width(0), 0);
    EXPECT_GE(s.width(2), EditorSplit::kInspectorMinimum);
    EXPECT_TRUE(s.model.showSidebar());
}

TEST(PagesLayersSplit, KeepsTheDividerBetweenLaunchesAndNeverCollapses)
{
    // Cleared before as well as after, since a position left by an earlier run would replace the
    // opening share.
    Settings::remove(QStringLiteral("Brevant.PagesLayersSplit"));
    const auto clean = qScopeGuard([] { Settings::remove(QStringLiteral("Brevant.PagesLayersSplit")); });
    struct Sidebar {
        QWidget window;
        PagesLayersSplit* split = new PagesLayersSplit(new QWidget, new QWidget, &window);
        Sidebar()
        {
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(split);
            // One pixel of the 701 goes to the handle, which leaves 700 to share out: 0.32 * 700 =
            // 224.
            window.resize(260, 701);
            window.show();
            turn();
        }
    };
    {
        Sidebar first;
        EXPECT_EQ(first.split->sizes().value(0), 224); // 32 % of 700
        EXPECT_FALSE(first.split->isCollapsible(0));
        EXPECT_FALSE(first.split->isCollapsible(1));
        // Dragged to the very top, the pages keep their minimum.
        dragHandle(first.split, 0);
        EXPECT_EQ(first.split->sizes().value(0), PagesLayersSplit::kPagesMinimum);
        // The window closes right after this drag. The setting is all that links it to the second
        // one, so finding 310 there shows that the position was stored.
        dragHandle(first.split, 310);
    }
    Sidebar second;
    EXPECT_EQ(second.split->sizes().value(0), 310);
}
