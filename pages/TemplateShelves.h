#pragma once

#include "pages/TemplateCatalogue.h"

#include <QList>
#include <QString>

#include <optional>

namespace brevant {

// One row of All Templates: a section and its templates in catalogue order.
struct TemplateShelf {
    WorkspaceSection id = WorkspaceSection::print;
    QList<TemplateStyle> items;

    // The shelves for a search text, in shelf order; empty when nothing matches.
    static QList<TemplateShelf> rows(const QString& search);
    // The same for a list of templates: "blank" goes to Print, every other template to its
    // section; only the print, social, booklets, presentation, tables, screen and image
    // shelves are made, each when it has templates.
    static QList<TemplateShelf> rowsOf(const QList<TemplateStyle>& styles);
};

// The card indexes the page arrows of a shelf scroll to: none at the start (previous) or
// at the end (next).
struct TemplateShelfPage {
    std::optional<int> previous;
    std::optional<int> next;
    bool operator==(const TemplateShelfPage&) const = default;
};

// The sizes and scroll positions of a shelf of `count` cards in a row `width` points wide
// with `gap` points between cards. Offsets are the scrolled distance from the start.
class TemplateShelfLayout {
public:
    static constexpr double kHeight = 236;
    static constexpr double kPreviewHeight = 146;

    TemplateShelfLayout(int count, double width, double gap);

    int count() const { return m_count; }
    double width() const { return m_width; }
    double gap() const { return m_gap; }
    // Whole columns of at least 174 points, at least one.
    int columns() const { return m_columns; }
    // The columns' share of the width less the gap, kept to 120 ... 210 points.
    double cardWidth() const { return m_cardWidth; }
    double stride() const { return m_cardWidth + m_gap; }
    // The row's width: the cards and the gaps between them.
    double contentWidth() const;
    // The furthest offset (zero when every card fits).
    double maximumOffset() const;

    // The arrows' targets at an offset.
    TemplateShelfPage page(double offset) const;
    // The offset that shows the card at `index` from the leading edge, or, moving forwards
    // to the last card, at the trailing edge; none for an index outside the shelf.
    std::optional<double> arrowOffset(std::optional<int> index, bool forward) const;
    // The nearest offset from `offset` that shows the whole card at `index`.
    double revealOffset(int index, double offset) const;
    // The offset of the whole card nearest to `offset` (or the end).
    double snappedOffset(double offset) const;
    // The card indexes touched by the view at `offset` and one stride to either side.
    std::pair<int, int> builtRange(double offset) const;

private:
    double clamped(double offset) const;

    int m_count = 0;
    double m_width = 0;
    double m_gap = 0;
    int m_columns = 1;
    double m_cardWidth = 0;
};

// The card a left or right arrow key moves to from `index`; none past either end.
std::optional<int> neighbourCard(int index, int count, bool forward);

} // namespace brevant
