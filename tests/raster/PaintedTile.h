#pragma once
// One tile of painting for the raster benchmarks: soft gradients with some texture, so that
// its PNG is of ordinary size.
#include "raster/TileBuffer.h"

#include <QImage>

namespace brevant::test {

inline QImage paintedTile(int seed)
{
    constexpr int T = TileBuffer::side;
    QImage image(T, T, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < T; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < T; ++x) {
            row[x * 4] = uchar(x / 2 + seed * 13);
            row[x * 4 + 1] = uchar(y / 2 + ((x ^ y) & 7));
            row[x * 4 + 2] = uchar((x + y) / 4 + seed);
            row[x * 4 + 3] = 255;
        }
    }
    return image;
}

} // namespace brevant::test
