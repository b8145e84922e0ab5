#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <vector>

namespace brevant {

// A filled outline split into horizontal bands for point tests, which run on every pointer
// move against outlines of tens of thousands of curves. A point's winding number counts
// only the segments that reach its row; each band keeps those that reach it, joined where
// others were left out by lines that stay clear of the band, so within it the winding, and
// so the answer, is that of the whole outline.
class BandedPath {
public:
    BandedPath() = default;
    explicit BandedPath(const QPainterPath& path);

    // The same answer as `path.contains(point)`.
    bool contains(QPointF point) const;

private:
    QPainterPath m_whole; // for outlines too small to split, and rows outside the bands
    QRectF m_bounds; // the control points' box
    double m_top = 0;
    double m_height = 0; // of one band
    std::vector<QPainterPath> m_bands;
};

} // namespace brevant
