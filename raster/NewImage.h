#pragma once
// A new blank raster image on the current page: the engine builds its layer (a transparent
// picture and one paint layer), the model adds it as "New image" and makes it the selection.
#include <QJsonObject>
#include <QString>

#include <optional>

namespace brevant {

class EditorModel;

namespace NewImage {
// The side limit of the raster engine, in pixels.
constexpr int largestSide = 131072;
inline bool validSide(qint64 side) { return side >= 1 && side <= largestSide; }
// One more than the highest "order" among the current page's layers (a layer without a
// numeric order counts as 0); 1 on a page without layers.
double nextOrder(EditorModel& model);
} // namespace NewImage

// Whether a new raster image may go on the page now: an ordinary, writable document with no
// raster session open or opening, on a page that exists and is not deleted.
bool canCreateImageCanvas(const EditorModel& model);

// Adds a new image of width × height pixels named `name` (as given, even empty) on top of the
// current page, selects it, switches to the Select tool, shows the sidebar's layers and the
// inspector and zooms to it. Returns its id; none when creation is not possible now (no
// message) or failed (the engine's sentence in the model's errorMessage). Does not open the
// raster session.
std::optional<QString> createImageCanvas(EditorModel& model, const QString& name, int width, int height);

} // namespace brevant
