/*
 * Drives a shelf of template cards through its arrows, arrow keys, scroll bar and clicks, and
 * checks the offset, the selection and the cards that are built. Each test runs twice, with
 * reduced motion on and off; settle() lets the animated run catch up before the final offset is
 * read. The shelf reports a choice through a callback, and the fixture records it and hands it
 * back as the selection, as the owner of a shelf would. Most expected offsets follow from one
 * geometry: cards of 210 with gaps of 14 in a view of 500.
 */
#include "app/TemplateShelfView.h"

#include "app/Motion.h"
#include "app/TemplateCard.h"
#include "core/Settings.h"
#include "pages/TemplatePreviews.h"

#include <QAccessible>
#include <QLabel>
#include <QCoreApplication>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace brevant;

namespace {

// A shelf of `count` blank formats (placeholders: nothing waits for the engine).
TemplateShelf formats(int count)
{
    // Formats with a placeholder come first and the others only fill up what is missing. The two
    // conditions exclude each other, so neither loop repeats a style of the other. The shelf is
    // shorter than count when there are too few formats.
    TemplateShelf shelf{WorkspaceSection::print, {}};
    for (const TemplateStyle& style : TemplateStyle::formats())
        if (shelf.items.size() < count && TemplatePreviewCache::usesPlaceholder(style))
            shelf.items.append(style);
    for (const TemplateStyle& style : TemplateStyle::formats())
        if (shelf.items.size() < count && !TemplatePreviewCache::usesPlaceholder(style))
            shelf.items.append(style);
    return shelf;
}

class TemplateShelfViewTest : public ::testing::TestWithParam<bool> {
protected:
    // The parameter is the reduced motion setting. It outlives the test, so TearDown removes it
    // again.
    void SetUp() override { setReduceMotion(GetParam()); }
    void TearDown() override { Settings::remove(QStringLiteral("BrevantReduceMotion")); }

    // A shown shelf 500 wide: cards of 210 on a stride of 224, two in view.
    std::unique_ptr<TemplateShelfView> shown(const TemplateShelf& shelf)
    {
        // The stride is 210 + 14 = 224. Two cards take 434 of the 500, and a third would need 658.
        auto view = std::make_unique<TemplateShelfView>(
            shelf, shelf.items.value(0).id,
            [this](const TemplateStyle& style) {
                chosen.append(style.id);
                // Still null while the first view is being constructed; a choice made then would
                // be recorded but not handed back.
                if (current)
                    current->setSelection(style.id);
            },
            14, cache);
        current = view.get();
        view->resize(500, 236);
        view->show();
        QCoreApplication::processEvents();
        return view;
    }

    // Lets a running animation finish.
    static void settle(TemplateShelfView& view)
    {
        // Waits at most 100 x 20 ms and then returns without failing, so callers check the offset
        // themselves. With reduced motion there should be nothing to wait for.
        for (int i = 0; i < 100 && view.animationTarget(); ++i)
            QTest::qWait(20);
    }

    TemplateArtwork artwork;
    TemplatePreviewCache cache{artwork};
    QStringList chosen;
    // Points at the view shown last and does not own it; the test holds the unique_ptr.
    TemplateShelfView* current = nullptr;
};

} // namespace

TEST_P(TemplateShelfViewTest, HeaderLabelsAndArrowsOnlyWhenTheRowDoesNotFit)
{
    const TemplateShelf two = formats(2);
    auto small = shown(two);
    ASSERT_TRUE(small->page());
    // A default page has nothing to go to on either side.
    EXPECT_EQ(*small->page(), TemplateShelfPage{});
    EXPECT_FALSE(small->previousArrow()->isVisible());
    EXPECT_FALSE(small->nextArrow()->isVisible());
    EXPECT_EQ(small->title()->text(), QStringLiteral("Print"));
    QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(small->title());
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->role(), QAccessible::Heading);
    EXPECT_EQ(heading->text(QAccessible::Name), QStringLiteral("Print"));
    EXPECT_EQ(small->scroller()->accessibleName(), QStringLiteral("Print templates"));

    TemplateShelf social = formats(10);
    // Only the id changes while the items stay print formats, so the texts below must come from
    // the section.
    social.id = WorkspaceSection::social;
    auto wide = shown(social);
    EXPECT_EQ(wide->title()->text(), QStringLiteral("SoMe"));
    EXPECT_TRUE(wide->nextArrow()->isVisible());
    EXPECT_EQ(wide->nextArrow()->toolTip(), QStringLiteral("Next SoMe templates"));
    EXPECT_EQ(wide->previousArrow()->accessibleName(), QStringLiteral("Previous SoMe templates"));
    // Visibility tells whether the row fits, the enabled state whether there is more on that side.
    // At offset 0 the previous arrow is therefore shown but disabled.
    EXPECT_FALSE(wide->previousArrow()->isEnabled());
    EXPECT_TRUE(wide->nextArrow()->isEnabled());
}

TEST_P(TemplateShelfViewTest, ArrowsPageThroughTheRow)
{
    const TemplateShelf shelf = formats(10);
    auto view = shown(shelf);
    ASSERT_EQ(view->layout().stride(), 224);
    QTest::mouseClick(view->nextArrow(), Qt::LeftButton);
    if (GetParam()) {
        EXPECT_EQ(view->offset(), 2 * 224);
        EXPECT_FALSE(view->animationTarget());
    } else {
        // Animated: on its way to the card, not there yet.
        EXPECT_EQ(view->animationTarget(), 2 * 224);
        EXPECT_LT(view->offset(), 2 * 224);
        settle(*view);
        EXPECT_EQ(view->offset(), 2 * 224);
    }
    EXPECT_TRUE(view->previousArrow()->isEnabled());
    // At 448 cards 2 and 3 are whole, and card 4, from 896 to 1106, is cut at 948, so the next
    // page starts with it.
    EXPECT_EQ(view->page()->next, 4);
    // Onwards to the end: the last card is held at the trailing edge.
    for (int i = 0; i < 6 && view->nextArrow()->isEnabled(); ++i) {
        // Pages of two cards lead over 896 and 1344 to the end in three clicks; the limit of six
        // keeps a stuck arrow from looping forever.
        QTest::mouseClick(view->nextArrow(), Qt::LeftButton);
        settle(*view);
    }
    // Ten cards take 10 x 210 + 9 x 14 = 2226, so the largest offset is 2226 - 500 = 1726, which
    // is no multiple of the stride.
    EXPECT_EQ(view->offset(), int(view->layout().maximumOffset()));
    EXPECT_FALSE(view->nextArrow()->isEnabled());
    EXPECT_TRUE(view->previousArrow()->isEnabled());
    // Only the cards near the view are built (and the one holding the focus).
    const QList<int> built = view->builtCards();
    EXPECT_FALSE(built.contains(1));
    EXPECT_FALSE(built.contains(5));
    EXPECT_TRUE(built.contains(9));
    // Paging moves the row without choosing a card.
    EXPECT_TRUE(chosen.isEmpty());
}

TEST_P(TemplateShelfViewTest, ArrowKeysChooseTheNeighbour)
{
    const TemplateShelf shelf = formats(10);
    auto view = shown(shelf);
    TemplateCard* first = view->card(shelf.items[0].id);
    ASSERT_NE(first, nullptr);
    first->setFocus();
    // There is no card to the left and no wrapping round, and Up and Down have no meaning in a
    // single row.
    QTest::keyClick(first, Qt::Key_Left);
    QTest::keyClick(first, Qt::Key_Up);
    QTest::keyClick(first, Qt::Key_Down);
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_TRUE(first->hasFocus());

    QTest::keyClick(first, Qt::Key_Right);
    QTest::keyClick(view->card(shelf.items[1].id), Qt::Key_Right);
    EXPECT_EQ(chosen, (QStringList{shelf.items[1].id, shelf.items[2].id}));
    TemplateCard* third = view->card(shelf.items[2].id);
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(third->hasFocus());
    EXPECT_TRUE(third->isSelected());
    EXPECT_FALSE(first->isSelected());
    // Scrolled just far enough to show the third card whole.
    if (GetParam()) {
        EXPECT_FALSE(view->animationTarget());
    }
    settle(*view);
    // The third card ends at 658, so 158 brings its right edge to the edge of the view.
    EXPECT_EQ(view->offset(), 2 * 224 + 210 - 500);

    // Right on the last card does nothing.
    for (int i = 3; i < 10; ++i) {
        // The card is looked up anew in each step and the scroll is settled first, because cards
        // far from the view are not built.
        QTest::keyClick(view->card(shelf.items[i - 1].id), Qt::Key_Right);
        settle(*view);
    }
    chosen.clear();
    QTest::keyClick(view->card(shelf.items[9].id), Qt::Key_Right);
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(view->offset(), int(view->layout().maximumOffset()));
}

TEST_P(TemplateShelfViewTest, AScrollSettlesOnAWholeCard)
{
    const TemplateShelf shelf = formats(10);
    auto view = shown(shelf);
    struct Case {
        int from;
        int to;
    };
    // 130 is past half a stride and goes on to card 1, while 500 is nearer to 448 than to 672.
    // 1700 is nearest to card 8 at 1792, which lies beyond the end, so it stops at 1726.
    const Case cases[] = {{130, 224}, {500, 448}, {1700, 1726}};
    for (const Case& c : cases) {
        view->scroller()->horizontalScrollBar()->setValue(c.from);
        // Waits for the offset as well as the animation, since no animation need be running yet
        // right after the value is set.
        for (int i = 0; i < 100 && (view->offset() != c.to || view->animationTarget()); ++i)
            QTest::qWait(20);
        EXPECT_EQ(view->offset(), c.to) << c.from;
    }
}

TEST_P(TemplateShelfViewTest, ClickingACardChoosesIt)
{
    const TemplateShelf shelf = formats(4);
    auto view = shown(shelf);
    TemplateCard* second = view->card(shelf.items[1].id);
    ASSERT_NE(second, nullptr);
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_EQ(chosen, QStringList{shelf.items[1].id});
    // Holds because the callback in shown() passes the choice back to the view.
    EXPECT_TRUE(second->isSelected());
}

INSTANTIATE_TEST_SUITE_P(ReduceMotion, TemplateShelfViewTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "On" : "Off"; });
