#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <vector>

namespace brevant {

// A filled outline split into cells of rows and columns for point tests, which run on every
// pointer move against outlines of tens of thousands of curves. A point's winding number
// counts only the segments that cross its row left of it; each cell keeps those that can,
// joined where others were left out by detours that cross no row left of the cell, so
// within it the winding, and so the answer, is that of the whole outline.
class BandedPath {
public:
    BandedPath() = default;
    explicit BandedPath(const QPainterPath& path);

    // The same answer as `path.contains(point)`.
    bool contains(QPointF point) const;

private:
    QPainterPath m_whole; // for outlines too small to split
    QRectF m_bounds; // the control points' box
    double m_top = 0;
    double m_height = 0; // of one row of cells
    double m_left = 0;
    double m_width = 0; // of one column
    int m_columns = 1;
    std::vector<QPainterPath> m_cells; // row by row
};

} // namespace brevant
