/*
 * Groups templates into shelves and works out by plain arithmetic how one shelf scrolls. rows()
 * runs the search and rowsOf() groups what it finds. A TemplateShelfLayout fixes its card size
 * once, in the constructor; its methods then turn offsets and card indexes into one another and
 * change nothing. page() names the card an arrow goes to, and arrowOffset() turns that index into
 * an offset. Offsets coming in or going out are clamped to the scrollable range.
 */
#include "pages/TemplateShelves.h"

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {
constexpr double kColumn = 174;
constexpr double kSmallestCard = 120;
constexpr double kLargestCard = 210;
// Positions closer than this count as the same.
constexpr double kSlack = 0.5;

const WorkspaceSection kShelfOrder[] = {
    WorkspaceSection::print,  WorkspaceSection::social, WorkspaceSection::booklets, WorkspaceSection::presentation,
    WorkspaceSection::tables, WorkspaceSection::screen, WorkspaceSection::image};
} // namespace

QList<TemplateShelf> TemplateShelf::rows(const QString& search)
{
    return rowsOf(designs(WorkspaceSection::all, {}, search));
}

QList<TemplateShelf> TemplateShelf::rowsOf(const QList<TemplateStyle>& styles)
{
    QList<TemplateShelf> shelves;
    for (WorkspaceSection section : kShelfOrder) {
        TemplateShelf shelf{section, {}};
        for (const TemplateStyle& style : styles) {
            const WorkspaceSection home = style.id == QLatin1StringView("blank") ? WorkspaceSection::print
                                                                                 : style.section();
            if (home == section)
                shelf.items.append(style);
        }
        if (!shelf.items.isEmpty())
            shelves.append(shelf);
    }
    return shelves;
}

TemplateShelfLayout::TemplateShelfLayout(int count, double width, double gap)
    : m_count(std::max(0, count)), m_width(std::max(0.0, width)), m_gap(gap)
{
    // Width 1000 and gap 16 give 1016 / 174, so 5 columns, then a card of floor(1016 / 5) - 16 =
    // 187 and a stride of 203. A very narrow row gives 0 here, hence the max() in the division
    // below.
    m_columns = int(std::trunc((m_width + m_gap) / kColumn));
    m_cardWidth =
        std::clamp(std::floor((m_width + m_gap) / std::max(m_columns, 1)) - m_gap, kSmallestCard, kLargestCard);
    m_columns = std::max(m_columns, 1);
}

double TemplateShelfLayout::contentWidth() const { return std::max(0.0, m_count * stride() - m_gap); }

double TemplateShelfLayout::maximumOffset() const { return std::max(0.0, m_count * stride() - m_gap - m_width); }

double TemplateShelfLayout::clamped(double offset) const { return std::clamp(offset, 0.0, maximumOffset()); }

TemplateShelfPage TemplateShelfLayout::page(double offset) const
{
    const double s = stride();
    const double o = clamped(offset);
    // Twelve cards at width 1000 and stride 203 show 5 at a time: next is 5 at offset 0, and
    // previous is ceil(1419.5 / 203) - 5 = 2 at the end, 1420. With kSlack, offset 202.8 already
    // counts as card 1.
    const int visible = std::max(1, int(std::trunc((m_width + m_gap) / s)));
    TemplateShelfPage page;
    if (o > kSlack)
        page.previous = std::max(int(std::ceil((o - kSlack) / s)) - visible, 0);
    if (o < maximumOffset() - kSlack)
        page.next = std::min(int(std::floor((o + kSlack) / s)) + visible, m_count - 1);
    return page;
}

std::optional<double> TemplateShelfLayout::arrowOffset(std::optional<int> index, bool forward) const
{
    if (!index || *index < 0 || *index >= m_count)
        return std::nullopt;
    // The last card's trailing edge is the content's end, so an overflowing row scrolls to
    // maximumOffset().
    if (forward && *index == m_count - 1)
        return clamped(*index * stride() + m_cardWidth - m_width);
    return clamped(*index * stride());
}

double TemplateShelfLayout::revealOffset(int index, double offset) const
{
    const double leading = index * stride();
    const double trailing = leading + m_cardWidth;
    double o = clamped(offset);
    if (leading < o)
        o = leading;
    else if (trailing > o + m_width)
        o = trailing - m_width;
    return clamped(o);
}

double TemplateShelfLayout::snappedOffset(double offset) const
{
    const double o = clamped(offset);
    const double s = stride();
    const double card = clamped(std::round(o / s) * s);
    // The end need not fall on a card: five cards of stride 226 in width 330 end at 784, so offset
    // 750 goes there rather than to 678.
    const double end = maximumOffset();
    return std::abs(end - o) < std::abs(card - o) ? end : card;
}

std::pair<int, int> TemplateShelfLayout::builtRange(double offset) const
{
    // Both ends are inclusive, so an empty shelf needs a last below its first.
    if (m_count == 0)
        return {0, -1};
    const double s = stride();
    const double o = clamped(offset);
    const int first = std::max(0, int(std::floor((o - s) / s)));
    const int last = std::min(m_count - 1, int(std::ceil((o + m_width + s) / s)));
    return {first, last};
}

std::optional<int> neighbourCard(int index, int count, bool forward)
{
    const int target = index + (forward ? 1 : -1);
    if (index < 0 || index >= count || target < 0 || target >= count)
        return std::nullopt;
    return target;
}

} // namespace brevant
