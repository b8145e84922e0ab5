#pragma once
// Raster sessions over editor models of the model tests' fixtures, opened directly from a
// prepared compositor, and stored tiles as inline PNG sources.
#include "model/ModelFixtures.h"
#include "raster/RastrelSession.h"
#include "raster/TilePng.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QJsonObject>
#include <cstring>
#include <memory>

#include <QCoro/QCoroTask>

namespace brevant::test {

// A page with one image node "img"; with `imageDocument` the project makes it an image document.
inline QJsonObject sessionTable(bool imageDocument = false)
{
    QJsonObject table = json(R"({
      "p1": {"kind": "page", "width": 400, "height": 300},
      "img": {"kind": "image", "page": "p1", "width": 100, "height": 100}})");
    if (imageDocument)
        table.insert(QStringLiteral("project"),
                     json(R"({"kind": "project", "documentType": "image", "imageID": "img"})"));
    return table;
}

// The model's open session, painting `gpu`.
inline std::shared_ptr<RastrelSession> openSession(EditorModel& model, RastrelGPU gpu)
{
    auto session = std::make_shared<RastrelSession>(&model, QStringLiteral("img"), QJsonObject{}, std::move(gpu));
    model.setPixelEditor(session);
    return session;
}

// Runs the event loop until the chain's last item has run or been skipped; false after 20 s.
inline bool drain(RastrelSession& session)
{
    const std::shared_ptr<WorkItem> tail = session.inputTail();
    if (!tail)
        return true;
    QDeadlineTimer deadline(20000);
    while (!tail->settled() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return tail->settled();
}

// Tile pixels of a pattern that differs with `seed`, premultiplied, opaque.
inline QImage tilePicture(int seed, int width = TileBuffer::side, int height = TileBuffer::side)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            row[x * 4] = uchar(x + seed * 31);
            row[x * 4 + 1] = uchar(y * 3 + seed);
            row[x * 4 + 2] = uchar((x ^ y) + seed * 7);
            row[x * 4 + 3] = 255;
        }
    }
    return image;
}

// A tile buffer holding a picture of the tile's size.
inline TileRef tileOf(const QImage& picture)
{
    TileRef tile = TileBuffer::make();
    for (int row = 0; row < TileBuffer::side; ++row)
        std::memcpy(tile->bits() + row * TileBuffer::rowBytes, picture.constScanLine(row), TileBuffer::rowBytes);
    return tile;
}

inline QString pngSource(const QByteArray& bytes)
{
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// The stored copy of a tile as the eviction makes it.
inline QString tileSource(const QImage& tile)
{
    if (tile.size() == QSize(TileBuffer::side, TileBuffer::side))
        return pngSource(TilePng::encode(tile.constBits()));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    tile.save(&buffer, "PNG");
    return pngSource(bytes);
}

inline bool sameBytes(const TileBuffer& tile, const QImage& image)
{
    for (int y = 0; y < TileBuffer::side; ++y) {
        if (std::memcmp(tile.bits() + y * TileBuffer::rowBytes, image.constScanLine(y), TileBuffer::rowBytes) != 0)
            return false;
    }
    return true;
}

} // namespace brevant::test
