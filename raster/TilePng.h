#pragma once
// The image codec of stored tiles: one 256 × 256 RGBA PNG per tile. The writer is
// deterministic, so equal tiles give equal bytes and equal digests.
#include "raster/TileBuffer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QString>

namespace brevant::TilePng {

inline const QString dimensionsMessage = QStringLiteral("Invalid Rastrel tile dimensions.");
inline const QString unreadableMessage = QStringLiteral("Cannot read image tile.");

// The PNG of tile pixels (premultiplied RGBA rows of 1,024 bytes, 256 of them): colours
// un-premultiplied, 8-bit RGBA marked sRGB, rows filtered Up, one IDAT. Empty when the encoder
// fails.
QByteArray encode(const uchar* pixels);
inline QByteArray encode(const TileBuffer& tile) { return encode(tile.bits()); }

// The tile pixels of image bytes, as a 256 × 256 Format_RGBA8888_Premultiplied image. A PNG of
// any colour type, depth and interlacing is expanded to 8-bit RGBA and premultiplied; other
// bytes are read as the page renderer reads images. The size is checked from the header before
// any pixel is decoded. Throws BrevantError with dimensionsMessage for another size and with
// unreadableMessage for bytes that decode as no image.
QImage decode(QByteArrayView bytes);

} // namespace brevant::TilePng
