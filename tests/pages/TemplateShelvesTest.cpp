/*
 * Checks how catalogue templates are sorted into shelves and how one shelf's row of cards is laid
 * out and scrolled. The first two tests reduce shelves to their ids and compare them with the
 * expected order. The other three build a TemplateShelfLayout from a card count, a row width and a
 * gap, then compare the columns, offsets and arrow targets it derives. Nothing is shared between
 * the tests, so they can run in any order.
 */
#include "pages/TemplateShelves.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brevant;

namespace {

// Keeps the order of the shelves, so one comparison covers both which shelves are there and how
// they are arranged.
QList<WorkspaceSection> sections(const QList<TemplateShelf>& shelves)
{
    QList<WorkspaceSection> out;
    for (const TemplateShelf& shelf : shelves)
        out.append(shelf.id);
    return out;
}

QStringList ids(const QList<TemplateStyle>& styles)
{
    QStringList out;
    for (const TemplateStyle& style : styles)
        out.append(style.id);
    return out;
}

} // namespace

TEST(TemplateShelves, WholeCatalogueInShelfOrderWithBlankOnPrint)
{
    const QList<TemplateShelf> shelves = TemplateShelf::rows(QString());
    EXPECT_EQ(sections(shelves),
              (QList<WorkspaceSection>{WorkspaceSection::print, WorkspaceSection::social, WorkspaceSection::booklets,
                                       WorkspaceSection::presentation, WorkspaceSection::tables,
                                       WorkspaceSection::screen, WorkspaceSection::image}));
    // Every catalogue entry on exactly one shelf, in catalogue order within it.
    QStringList shelved;
    for (const TemplateShelf& shelf : shelves) {
        const QStringList items = ids(shelf.items);
        // Comparing neighbours is enough to prove the whole shelf is in order, and the strict
        // comparison also fails when an id stands twice in a row. A shelf with fewer than two
        // items skips the loop.
        for (qsizetype i = 1; i < items.size(); ++i)
            EXPECT_LT(ids(TemplateStyle::all()).indexOf(items[i - 1]), ids(TemplateStyle::all()).indexOf(items[i]));
        shelved += items;
        EXPECT_EQ(items.contains(QStringLiteral("blank")), shelf.id == WorkspaceSection::print);
    }
    EXPECT_EQ(shelved.size(), TemplateStyle::all().size());
    // Blank keeps its catalogue place among the print templates: after the poster.
    const QStringList print = ids(shelves.first().items);
    // A missing blank template fails here too: its index would be -1, while the right side is at
    // least 0.
    EXPECT_EQ(print.indexOf(QStringLiteral("blank")), print.indexOf(QStringLiteral("exhibition")) + 1);
}

TEST(TemplateShelves, SearchesAndGroups)
{
    struct Case {
        QList<TemplateStyle> styles;
        QList<WorkspaceSection> expected;
    };
    // Both ids have to stay in the catalogue, because the results of find are dereferenced at
    // once.
    const TemplateStyle blank = *TemplateStyle::find(QStringLiteral("blank"));
    const TemplateStyle slides = *TemplateStyle::find(QStringLiteral("slides"));
    // Shelves without items are left out, so no styles give no shelves. The last case passes
    // slides before blank and still expects print first: the shelf order decides, not the order of
    // the input.
    const Case cases[] = {
        {{}, {}},
        {{blank}, {WorkspaceSection::print}},
        {{slides, blank}, {WorkspaceSection::print, WorkspaceSection::presentation}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sections(TemplateShelf::rowsOf(c.styles)), c.expected);
    EXPECT_TRUE(TemplateShelf::rows(QStringLiteral("no template is called this")).isEmpty());
    // A search that finds only the blank template shows it on Print alone.
    const QList<TemplateShelf> found = TemplateShelf::rows(QStringLiteral("  Blank\n"));
    // Has to stop the test when nothing is found, since first() needs a list that is not empty.
    ASSERT_FALSE(found.isEmpty());
    EXPECT_EQ(found.first().id, WorkspaceSection::print);
    EXPECT_TRUE(ids(found.first().items).contains(QStringLiteral("blank")));
}

TEST(TemplateShelves, ColumnsAndCardWidths)
{
    struct Case {
        double width;
        int columns;
        double card;
    };
    constexpr double kGap = 14;
    // The expected values follow from columns at least 160 wide plus the gap, so 174 each. Width
    // 900 gives (900 + 14) / 174 = 5.25, hence 5 columns, and 914 / 5 - 14 = 168.8, cut to 168.
    // The card is then held between 120 and 210.
    const Case cases[] = {
        {100, 1, 120}, // narrower than one card: at least 120
        {300, 1, 210}, // one column, at most 210
        {348 - kGap - 1, 1, 210},
        {348 - kGap, 2, 160}, // two columns of 174
        {900, 5, 168},
        {2000, 11, 169},
        {4000, 23, 160},
    };
    for (const Case& c : cases) {
        // The card count does not limit the columns: a row of 2000 has 11 of them for ten cards.
        const TemplateShelfLayout layout(10, c.width, kGap);
        EXPECT_EQ(layout.columns(), c.columns) << c.width;
        EXPECT_DOUBLE_EQ(layout.cardWidth(), c.card) << c.width;
        EXPECT_DOUBLE_EQ(layout.stride(), c.card + kGap) << c.width;
    }
}

TEST(TemplateShelves, PagingAtStartMiddleAndEnd)
{
    // Ten cards of 210 in a row of 500: a stride of 224, two cards in view.
    const TemplateShelfLayout layout(10, 500, 14);
    ASSERT_DOUBLE_EQ(layout.stride(), 224);
    // Ten strides less the gap after the last card, less the visible width: 2240 - 14 - 500 =
    // 1726.
    ASSERT_DOUBLE_EQ(layout.maximumOffset(), 1726);
    struct Case {
        double offset;
        TemplateShelfPage page;
    };
    // At 672 cards 3 and 4 are in view, so the arrows lead to 1 and 5. At 1726 card 7 is cut off
    // on the left, and going back to 6 shows 6 and 7 whole. Offsets outside the range act like the
    // nearest end, and so do offsets less than half a pixel from it.
    const Case cases[] = {
        {0, {std::nullopt, 2}},    {0.4, {std::nullopt, 2}},    {-30, {std::nullopt, 2}},  {672, {1, 5}},
        {1726, {6, std::nullopt}}, {1725.6, {6, std::nullopt}}, {5000, {6, std::nullopt}},
    };
    for (const Case& c : cases) {
        const TemplateShelfPage page = layout.page(c.offset);
        EXPECT_EQ(page.previous, c.page.previous) << c.offset;
        EXPECT_EQ(page.next, c.page.next) << c.offset;
    }
    // All cards in view: no arrows.
    EXPECT_EQ(TemplateShelfLayout(2, 500, 14).page(0), TemplateShelfPage{});
}

TEST(TemplateShelves, ArrowAndKeyTargets)
{
    const TemplateShelfLayout layout(10, 500, 14);
    // An arrow puts its target card at the leading edge: 5 * 224 = 1120.
    EXPECT_EQ(layout.arrowOffset(5, true), 1120.0);
    EXPECT_EQ(layout.arrowOffset(1, false), 224.0);
    // The last card is brought to the trailing edge.
    EXPECT_EQ(layout.arrowOffset(9, true), 9 * 224.0 + 210 - 500);
    // No target, or an index outside 0 to 9, gives no offset rather than a clamped one.
    EXPECT_EQ(layout.arrowOffset(std::nullopt, true), std::nullopt);
    EXPECT_EQ(layout.arrowOffset(10, true), std::nullopt);
    EXPECT_EQ(layout.arrowOffset(-1, false), std::nullopt);

    // Revealing moves only as far as needed.
    EXPECT_EQ(layout.revealOffset(1, 0), 0.0);
    // Card 2 spans 448 to 658, so the row moves by 158, just enough to show its right edge. Card 1
    // ends at 434 and needs no move.
    EXPECT_EQ(layout.revealOffset(2, 0), 2 * 224.0 + 210 - 500);
    EXPECT_EQ(layout.revealOffset(3, 1120), 672.0);

    // Snaps to the nearest card start, with the turning point at half a stride, 112. From 1700 the
    // nearest start would be 8 * 224 = 1792, which is held to the maximum of 1726.
    EXPECT_EQ(layout.snappedOffset(100), 0.0);
    EXPECT_EQ(layout.snappedOffset(130), 224.0);
    EXPECT_EQ(layout.snappedOffset(1700), 1726.0);

    // The neighbours do not wrap around: both ends of the row give no card.
    EXPECT_EQ(neighbourCard(0, 10, false), std::nullopt);
    EXPECT_EQ(neighbourCard(9, 10, true), std::nullopt);
    EXPECT_EQ(neighbourCard(4, 10, true), 5);
    EXPECT_EQ(neighbourCard(4, 10, false), 3);
}
