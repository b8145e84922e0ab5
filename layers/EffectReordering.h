#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace brevant {

// Where a dragged effect row lands among a layer's stacked effects.
namespace EffectReordering {

struct RowFrame {
    double top = 0;
    double bottom = 0;
};

struct DropPosition {
    std::optional<QString> before; // none: the end of the stack
    double lineY = 0; // where the insertion line is drawn
    friend bool operator==(const DropPosition&, const DropPosition&) = default;
};

// The destination of `source` dropped at `y` (growing downwards) over rows `ids` with their
// frames; `fixedLast` stays last (an adjustment layer's mask). None where the drop would
// change nothing or cannot be placed.
std::optional<DropPosition> destination(const QString& source, double y, const QStringList& ids,
                                        const QHash<QString, RowFrame>& frames,
                                        const std::optional<QString>& fixedLast);

// One autoscroll step while dragging: negative scrolls up. The pointer within 32 points
// of the visible top or bottom scrolls by a quarter point per point nearer, at most 10.
double autoscrollStep(double y, double top, double bottom);

} // namespace EffectReordering

} // namespace brevant
