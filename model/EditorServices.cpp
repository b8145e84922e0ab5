/*
 * Keeps one global pointer per service, through which the editor model reaches features built
 * elsewhere. Each setter overwrites its pointer and the matching getter hands it back, so a getter
 * returns null until a feature has registered, and its caller has to handle that. Registering
 * again, or with null, replaces the old pointer without deleting the object, whose lifetime stays
 * with its owner.
 */
#include "model/EditorServices.h"

namespace brevant::EditorServices {

namespace {
AssetStore* g_assets = nullptr;
const TextStories* g_stories = nullptr;
ShapeEditing* g_shapes = nullptr;
ImagePlacement* g_placement = nullptr;
VectorBrushes* g_brushes = nullptr;
RasterExport* g_rasterExport = nullptr;
LinkedImages* g_linkedImages = nullptr;
} // namespace

AssetStore* assetStore() { return g_assets; }
void setAssetStore(AssetStore* store) { g_assets = store; }
const TextStories* textStories() { return g_stories; }
void setTextStories(const TextStories* stories) { g_stories = stories; }
ShapeEditing* shapeEditing() { return g_shapes; }
void setShapeEditing(ShapeEditing* editing) { g_shapes = editing; }
ImagePlacement* imagePlacement() { return g_placement; }
void setImagePlacement(ImagePlacement* placement) { g_placement = placement; }
VectorBrushes* vectorBrushes() { return g_brushes; }
void setVectorBrushes(VectorBrushes* brushes) { g_brushes = brushes; }
RasterExport* rasterExport() { return g_rasterExport; }
void setRasterExport(RasterExport* exporter) { g_rasterExport = exporter; }
LinkedImages* linkedImages() { return g_linkedImages; }
void setLinkedImages(LinkedImages* images) { g_linkedImages = images; }

} // namespace brevant::EditorServices
