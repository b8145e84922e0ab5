#pragma once

#include "raster/BrushDabs.h"
#include "raster/PaintSelection.h"
#include "raster/TileBuffer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <span>
#include <vector>

namespace brevant {

// A one-channel bitmap of a brush (tip, dual tip or texture pattern), with its box-filtered
// halvings down to one pixel when it is drawn shrunk.
struct DabBitmap {
    static inline const QString invalidMessage = QStringLiteral("Invalid brush mask.");
    static inline const QString loadMessage = QStringLiteral("Cannot load brush texture.");
    static constexpr int maxSide = 2048;

    struct Level {
        int width = 0;
        int height = 0;
        std::vector<uchar> bytes;
    };
    std::vector<Level> levels; // levels[0] is the bitmap itself

    // {width, height, alpha as Base64} with 1 to 2,048 pixels a side and one byte a pixel, as
    // one level; throws BrevantError with invalidMessage otherwise.
    static DabBitmap decode(const QJsonObject& tip);
    // Adds the halvings (2 × 2 box filter) down to one pixel.
    void buildLevels();
    bool sameBitmap(const DabBitmap& other) const
    {
        return levels.front().width == other.levels.front().width
               && levels.front().height == other.levels.front().height
               && levels.front().bytes == other.levels.front().bytes;
    }
};

// One dab in one tile; positions in tile pixels except `aux`, which is in image pixels.
struct PixelDab {
    float center[2];
    float size;
    float opacity;
    float color[4]; // straight RGBA
    float tip[4]; // hardness, angle, roundness, 1 with a tip bitmap
    float fx[4]; // flip x, flip y, texture depth, seed
    float aux[4]; // centre x, y in the image, dual count, dual scatter
};

// How a dab's paint meets the tile (premultiplied s over tile d): paint s + d(1 − s.a);
// alphaPaint s.rgb·d.a + d.rgb(1 − s.a) keeping d.a; erase d(1 − s.a); smudge writes s as it is.
enum class DabPipeline { paint, alphaPaint, erase, smudge };

// The pixels copied from under a smudge, heal or clone dab: `width` × `height` premultiplied RGBA
// pixels in rows of `stride` pixels, its top-left pixel at (originX, originY) in the image, and
// the transfer vector (dx, dy). A dab reads it in place of its colour only while the vector is
// not (0, 0); its colour is then the smudge mode's parameters (z 3 clone, 2 heal, else smudge).
struct DabPickup {
    const uchar* bits = nullptr;
    int stride = 0;
    int width = 0;
    int height = 0;
    float originX = 0;
    float originY = 0;
    float dx = 0;
    float dy = 0;
};

struct DabInputs {
    const DabBitmap* tip = nullptr;
    const DabBitmap* pattern = nullptr;
    const DabBitmap* dual = nullptr;
    const MaskTile* selection = nullptr;
    BrushEffects effects = plainEffects;
    DabPipeline pipeline = DabPipeline::paint;
    // The tile's top-left pixel in the image.
    int originX = 0;
    int originY = 0;
    const DabPickup* pickup = nullptr;
    // The image's size, outside which a pickup reads and writes transparent pixels.
    int imageWidth = 0;
    int imageHeight = 0;
    // Smudge keeps each pixel's alpha.
    bool preserveAlpha = false;
};

// Stamps the dabs into the tile in order, each rounded to 8 bits before the next.
void drawDabs(TileBuffer& tile, std::span<const PixelDab> dabs, const DabInputs& inputs);

namespace dabkernel {
// The coverage functions of the dab stage, for tests.
float boxCoverage(float u, float v, float pixelX, float pixelY);
float roundCoverage(float u, float v, float pixelX, float pixelY, float hardness);
float maskBlend(float a, float b, int mode);
} // namespace dabkernel

} // namespace brevant
