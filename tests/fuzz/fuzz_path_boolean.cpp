// The path operations on two regions made from the input: lines and cubics on a coarse
// grid (so edges coincide, touch and overlap) or anywhere (NaN, infinities, huge values),
// either fill rule, through the four booleans, the region alone, an offset and a stroke
// with any join. An answer is refused only for coordinates that are not finite or beyond
// the operations' extent (for an offset or a stroke, once its distance is added); every
// answer has finite coordinates, and its outlines neither cross nor overlap, so the
// non-zero and the odd-even rule fill the same points.
#include "vector/PathBoolean.h"

#include <QPainterPath>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>

using namespace brevant;

namespace {

// What the input held: whether every coordinate is finite, and the largest magnitude.
struct Extent {
    bool finite = true;
    double largest = 0;
};

double coordinate(FuzzedDataProvider& in, Extent& extent)
{
    static const double special[] = {std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     1e12,
                                     -1e12,
                                     1e-300,
                                     0.5,
                                     PathBoolean::maximumExtent};
    const int kind = in.ConsumeIntegralInRange<int>(0, 15);
    double v = 0;
    if (kind == 0)
        v = special[in.ConsumeIntegralInRange<size_t>(0, std::size(special) - 1)];
    else if (kind < 12)
        v = in.ConsumeIntegralInRange<int>(0, 16) * 2.5; // a coarse grid: shared edges
    else
        v = in.ConsumeFloatingPointInRange<double>(-100, 100);
    extent.finite = extent.finite && std::isfinite(v);
    extent.largest = std::max(extent.largest, std::abs(v));
    return v;
}

Region region(FuzzedDataProvider& in, Extent& extent)
{
    QPainterPath path;
    const int elements = in.ConsumeIntegralInRange<int>(0, 40);
    for (int i = 0; i < elements; ++i) {
        const int kind = in.ConsumeIntegralInRange<int>(0, 6);
        const double x = coordinate(in, extent), y = coordinate(in, extent);
        if (i == 0 || kind == 0) {
            path.moveTo(x, y);
        } else if (kind < 4) {
            path.lineTo(x, y);
        } else if (kind < 6) {
            const double x1 = coordinate(in, extent), y1 = coordinate(in, extent);
            const double x2 = coordinate(in, extent), y2 = coordinate(in, extent);
            path.cubicTo(x1, y1, x2, y2, x, y);
        } else {
            path.closeSubpath();
        }
    }
    return Region(path, in.ConsumeBool() ? Qt::OddEvenFill : Qt::WindingFill);
}

void check(const std::optional<QPainterPath>& result, bool usable, FuzzedDataProvider& in)
{
    if (!result) {
        if (usable)
            std::abort(); // a readable input refused
        return;
    }
    for (int i = 0; i < result->elementCount(); ++i)
        if (!std::isfinite(result->elementAt(i).x) || !std::isfinite(result->elementAt(i).y))
            std::abort();
    QPainterPath winding = *result, oddEven = *result;
    winding.setFillRule(Qt::WindingFill);
    oddEven.setFillRule(Qt::OddEvenFill);
    for (int k = 0; k < 8 && in.remaining_bytes() > 0; ++k) {
        const QPointF p(in.ConsumeFloatingPointInRange<double>(-10, 50),
                        in.ConsumeFloatingPointInRange<double>(-10, 50));
        if (winding.contains(p) != oddEven.contains(p))
            std::abort(); // outlines that overlap
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int operation = in.ConsumeIntegralInRange<int>(0, 6);
    Extent extent;
    const Region a = region(in, extent);
    Region b;
    if (operation < 4)
        b = region(in, extent);
    // Offsets and strokes reach up to their distance beyond the input.
    const bool usable = extent.finite && extent.largest + (operation < 5 ? 0 : 20) <= PathBoolean::maximumExtent;
    switch (operation) {
    case 4: check(PathBoolean::normalised(a), usable, in); break;
    case 5: {
        const double distance = in.ConsumeFloatingPointInRange<double>(-20, 20);
        check(PathBoolean::offset(a, distance), usable, in);
        break;
    }
    case 6: {
        const double width = in.ConsumeFloatingPointInRange<double>(0, 10);
        const Qt::PenJoinStyle join = in.PickValueInArray({Qt::RoundJoin, Qt::BevelJoin, Qt::MiterJoin});
        const QPainterPath stroke =
            PathBoolean::closedStroke(a.path, width, join, in.ConsumeFloatingPointInRange<double>(1, 20));
        check(PathBoolean::normalised(Region(stroke, Qt::WindingFill)), usable, in);
        break;
    }
    default: check(PathBoolean::apply(PathOp(operation), a, b), usable, in); break;
    }
    return 0;
}
