#pragma once

#include "model/DrawingGesture.h"
#include "model/EditorModel.h"

#include <QPointF>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace brevant {

struct GridPlacementRequest;

// Placing several images in one gesture: chosen files become a pending placement that a
// click or a drag on the page turns into image layers filling the cells of a grid.
// Main thread only.
namespace ImagePlacements {

// Asks the user for image files with the panel's message and confirm text (several
// files only when it allows them) and calls `chosen` with the files, none when the user
// cancels. Installed by the application; without it no command offers image files.
using FileChooser = std::function<void(EditorModel& model, const EditorModel::ImagePanel& panel,
                                       std::function<void(const QStringList& files)> chosen)>;
void setFileChooser(FileChooser chooser);
bool hasFileChooser();

// The place-image command: the chooser, then the model's chooseImages with the flags.
void importImage(EditorModel& model, bool asMask, bool replace, bool forTrace);

// Registers the model's ImagePlacement service.
void registerService();

// Reads and prepares the files and makes them the pending placement once they are ready
// (after an upload for hosted documents). Throws BrevantError when a file is refused.
void beginImagePlacement(EditorModel& model, const QStringList& files);

// The drag a press at a page point starts: none without a pending placement or for a
// read-only document.
std::optional<DrawingGesture> placementDraft(const EditorModel& model, QPointF pagePoint);

// Hands every pending image to the grid sheet and ends the drag placement.
void showPlacementSettings(EditorModel& model);

// Turns a finished placement drag (or click) into image layers covering the cells of its
// grid; images left over stay pending under a new request. A gesture of another
// placement, page or a cell under one page unit changes nothing. Throws what applyGrid
// throws, leaving the placement and its grid as they were.
void placeImages(EditorModel& model, const DrawingGesture& gesture, double zoom);

} // namespace ImagePlacements

} // namespace brevant
