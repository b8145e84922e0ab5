#pragma once

#include <QString>
#include <array>

namespace brevant {

// How the selection's units are lined up: the edge or centre they share.
enum class DesignAlignment { left, horizontalCentre, right, top, verticalCentre, bottom };

namespace DesignAlignments {

inline constexpr std::array<DesignAlignment, 6> allCases{
    DesignAlignment::left, DesignAlignment::horizontalCentre, DesignAlignment::right,
    DesignAlignment::top,  DesignAlignment::verticalCentre,   DesignAlignment::bottom};

// The undo label of the alignment ("Align left", …).
QString title(DesignAlignment alignment);
// Whether the alignment moves along x.
bool horizontal(DesignAlignment alignment);

} // namespace DesignAlignments

// A change of the selection's place in the stack.
enum class LayerArrangement { toFront, forward, backward, toBack };

} // namespace brevant
