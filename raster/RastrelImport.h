#pragma once
// Bitmap images cut along the 256-pixel tile grid into one layer of a compositor: either as
// resident tiles (RastrelGPU::importImage) or as stored tiles whose PNGs become the layer's
// recorded sources (RastrelImport::image).
#include "raster/PixelAssets.h"
#include "raster/RastrelGPU.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

#include <QCoro/QCoroTask>

namespace brevant {

class LiveConnection;

namespace RastrelImport {

inline const QString decodeMessage = QStringLiteral("Cannot decode image tile.");
inline const QString encodeMessage = QStringLiteral("Cannot encode image tile.");
constexpr qsizetype batchSize = 32;

// The tiles a w × h image placed with its top-left corner at (x, y) touches in a W × H raster
// image, row by row from the top and left to right; none when it misses the image.
QList<PixelTile> tileRange(qint64 w, qint64 h, qint64 x, qint64 y, int W, int H);

// Draws the part of `image` (Format_RGBA8888_Premultiplied) that falls into tile `key`, the
// image's corner at (x, y), into the zero-filled tile bytes `out`; true when any drawn pixel has
// alpha.
bool drawTile(const QImage& image, qint64 x, qint64 y, const PixelTile& key, uchar* out);

// Stores the image's non-empty tiles in layer `layer` of `gpu` (an index that must be valid):
// encoded on the workers, stored 32 to a request in row order, each stored text recorded as the
// layer's source for its key. No tile becomes resident or dirty and no undo step is recorded.
// Throws decodeMessage, encodeMessage or the asset store's failure; batches stored before a
// failure keep their sources. `gpu` must outlive the call.
QCoro::Task<void> image(QImage image, RastrelGPU& gpu, int layer, int x, int y, LiveConnection* connection);
QCoro::Task<void> image(QImage image, RastrelGPU& gpu, int layer, int x, int y,
                        std::optional<PixelAssets::Remote> remote);

} // namespace RastrelImport
} // namespace brevant
