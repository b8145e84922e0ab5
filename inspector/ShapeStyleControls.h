#pragma once

#include "model/EditorModel.h"

namespace brevant {

// The shape column of a single selection: the corner radius controls, then the "Path
// editing" section of a path or the "Vector" section of a plain rectangle or ellipse.
namespace ShapeStyleControls {

enum class Section { none, pathEditing, vector };

struct Column {
    bool corners = false; // some shape the corner geometry supports
    Section section = Section::none;
    friend bool operator==(const Column&, const Column&) = default;
};
Column column(EditorModel& model);

} // namespace ShapeStyleControls
} // namespace brevant
