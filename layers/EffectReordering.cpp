/*
 * Computes where a dragged row would be inserted and how far the list scrolls during the drag,
 * from plain coordinates and without any state. The drop index is the first row whose middle lies
 * below the pointer, then limited by the fixed last row, and finally turned into a row id and a
 * line position.
 */
#include "layers/EffectReordering.h"

#include <algorithm>
#include <limits>

namespace brevant {

std::optional<EffectReordering::DropPosition> EffectReordering::destination(const QString& source, double y,
                                                                            const QStringList& ids,
                                                                            const QHash<QString, RowFrame>& frames,
                                                                            const std::optional<QString>& fixedLast)
{
    const qsizetype from = ids.indexOf(source);
    if (from < 0 || (fixedLast && source == *fixedLast) || ids.size() < 2)
        return std::nullopt;
    // Starts as "after the last row". With rows at 0–20, 20–40 and 40–60, a drop at 45 passes the
    // middles 10 and 30 and stops at 50, giving index 2 and a line at 40.
    qsizetype index = ids.size();
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const auto frame = frames.constFind(ids[i]);
        // A row without a frame counts as infinitely far down.
        const double middle = frame == frames.constEnd() ? std::numeric_limits<double>::infinity()
                                                         : (frame->top + frame->bottom) / 2;
        if (middle > y) {
            index = i;
            break;
        }
    }
    if (fixedLast) {
        const qsizetype fixed = ids.indexOf(*fixedLast);
        // Nothing may land behind the fixed row, so a drop below it becomes a drop just before it.
        if (fixed >= 0)
            index = std::min(index, fixed);
    }
    // Before itself or before the row that already follows it: nothing moves.
    if (index == from || index == from + 1)
        return std::nullopt;
    DropPosition out;
    if (index < ids.size()) {
        out.before = ids[index];
        const auto frame = frames.constFind(ids[index]);
        if (frame == frames.constEnd())
            return std::nullopt;
        out.lineY = frame->top;
    } else {
        const auto frame = frames.constFind(ids.last());
        if (frame == frames.constEnd())
            return std::nullopt;
        out.lineY = frame->bottom;
    }
    return out;
}

double EffectReordering::autoscrollStep(double y, double top, double bottom)
{
    constexpr double edge = 32;
    // With top 0, a pointer at 12 gives -5, and one at -20 would give -13 but is held at -10.
    // Where both edge zones overlap, the top one wins.
    if (y < top + edge)
        return -std::min((top + edge - y) * 0.25, 10.0);
    if (y > bottom - edge)
        return std::min((y - bottom + edge) * 0.25, 10.0);
    return 0;
}

} // namespace brevant
