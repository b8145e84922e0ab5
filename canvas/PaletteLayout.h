#pragma once

#include "canvas/CanvasToolbarEdge.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <functional>
#include <optional>

namespace brevant {

// Where the strips of the canvas tool palette go: the first strip on the main edge, the
// others stacked on the settings edge, each centred on the whole bounds and kept inside
// what the strips before it left free; the AI creation panel (the last item, when
// `prompt` is set) on the side opposite the main strip. Edges are screen edges.
struct PaletteLayout {
    static constexpr double kGap = 10;
    static constexpr double kMaxLength = 860;

    CanvasToolbarEdge main = CanvasToolbarEdge::bottom;
    CanvasToolbarEdge settings = CanvasToolbarEdge::bottom;
    bool prompt = false;

    // An item's size for a proposal (an absent dimension is unspecified).
    using Measure = std::function<QSizeF(int index, std::optional<double> width, std::optional<double> height)>;

    // The size the palette wants for a proposal.
    QSizeF sizeThatFits(std::optional<double> width, std::optional<double> height, int count,
                        const Measure& measure) const;

    struct Placement {
        QRectF frame;
        std::optional<double> proposedWidth;
        std::optional<double> proposedHeight;
        friend bool operator==(const Placement&, const Placement&) = default;
    };
    // The frame of every item within `bounds`, and the proposal it was measured with.
    QList<Placement> place(const QRectF& bounds, int count, const Measure& measure) const;
};

} // namespace brevant
