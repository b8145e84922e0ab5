#pragma once

#include <QString>

#include <optional>

namespace brevant {

class EditorModel;

// Crop mode on an image: the model's editingImageID names the image, cropMovesFrame
// tells whether gestures move the frame or the picture. Main thread only.

// Enters crop mode on the image (or the primary selection): nothing when there is no
// such image, the document is read-only, or the image or an enclosing frame is locked
// (or it is deleted). Finishes text editing, selects the image alone, switches to the
// select tool, starts with the picture selected and shows the Design section.
void beginImageCrop(EditorModel& model, const std::optional<QString>& id = std::nullopt);

// One arrow-key step of the crop being edited, as one undo step: "Move crop frame" while
// the frame is selected, otherwise "Reposition image".
void nudgeImageCrop(EditorModel& model, double dx, double dy);

} // namespace brevant
