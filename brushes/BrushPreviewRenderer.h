#pragma once

#include "model/BrushSettings.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace brevant {

class RastrelGPU;

// Small images of one fixed sample stroke painted with a brush, for the brush library and
// the toolbar. Rendering runs one preview at a time on a process-wide serial queue, which
// alone touches the finished-preview cache and the off-screen raster engine.
namespace BrushPreviewRenderer {

inline constexpr int width = 360;
inline constexpr int height = 120;
// The cache is emptied whole when a store finds it this full.
inline constexpr int cacheLimit = 96;
inline constexpr double minimumSize = 16;
inline constexpr double maximumSize = 46;

// The cache key of a preview: "vector" or "pixel" followed by the SHA-256 of the brush's
// compact JSON with its tip bitmaps left out, so brushes differing only in tip bytes share
// one preview. Pure; any thread.
QString key(const BrushSettings& brush, bool vector);

// Runs `done` on the main thread with the preview, from the cache or freshly rendered, or a
// null image when rendering failed; nothing is delivered once `receiver` is gone. Main thread.
void image(const BrushSettings& brush, bool vector, QObject* receiver, std::function<void(QImage)> done);

// The 81 samples of the sample wave, in canvas pixels.
const QList<BrushSample>& sampleStroke();
// The brush as painted: its size clamped to 16…46.
BrushSettings previewBrush(const BrushSettings& brush);

// The two renderers, pure over their arguments (the engine is left with an empty layer).
std::optional<QImage> renderVector(const BrushSettings& brush);
std::optional<QImage> renderPixel(const BrushSettings& brush, RastrelGPU& engine);
// A 360 × 120 engine with the one layer "Preview"; throws the engine's BrevantError.
std::unique_ptr<RastrelGPU> makeEngine();

// Seams for tests, set from the main thread; they take effect after the queued previews. A
// renderer replaces rendering and the engine; an empty one restores them. The engine factory
// replaces makeEngine (an empty one restores it) and drops the current engine.
using Renderer = std::function<std::optional<QImage>(const BrushSettings& brush, bool vector)>;
using EngineFactory = std::function<std::unique_ptr<RastrelGPU>()>;
void setRenderer(Renderer renderer);
void setEngineFactory(EngineFactory factory);
// Waits for the queue and answers from it.
int cacheSize();
bool cached(const QString& key);
void clearCache();

} // namespace BrushPreviewRenderer

} // namespace brevant
