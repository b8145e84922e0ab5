#pragma once

#include "raster/RastrelGPU.h"

#include <QByteArray>
#include <QHash>
#include <cstring>
#include <initializer_list>

namespace brevant::testing {

// A pattern that differs per tile and per stroke, so a wrong or stale buffer shows.
inline QByteArray tilePattern(const PixelTile& key, int stroke)
{
    QByteArray bytes(TileBuffer::byteCount, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7 + key.x * 13 + key.y * 31 + stroke * 101) & 0xFF);
    return bytes;
}

inline QByteArray bytesOf(const TileRef& tile)
{
    return tile ? QByteArray(reinterpret_cast<const char*>(tile->bits()), TileBuffer::byteCount) : QByteArray();
}

// A finished stroke on the active layer as the brush code makes one: the first touch of a tile
// moves its buffer aside and paints into a fresh copy, and painting makes the stored copy stale.
inline void stroke(RastrelGPU& gpu, std::initializer_list<PixelTile> keys, int number)
{
    gpu.setPainting(true);
    PixelLayer* layer = gpu.layer(gpu.activeID());
    for (const PixelTile& key : keys) {
        TileRef fresh = gpu.texture();
        if (const TileRef old = layer->tiles.value(key)) {
            gpu.before().insert(key, old);
            std::memcpy(fresh->bits(), old->bits(), TileBuffer::byteCount);
        } else {
            gpu.created().insert(key);
        }
        const QByteArray painted = tilePattern(key, number);
        std::memcpy(fresh->bits(), painted.constData(), TileBuffer::byteCount);
        layer->tiles.insert(key, fresh);
        layer->sources.remove(key);
    }
    gpu.setPainting(false);
    gpu.recordTileStep();
}

// The stored copies a save writes and a load reads back, keyed by their source text.
struct SourceStore {
    QHash<QString, QByteArray> stored;

    void save(RastrelGPU& gpu, const QString& layerID, const PixelTile& key)
    {
        PixelLayer* layer = gpu.layer(layerID);
        const QString source = QStringLiteral("data:image/png;base64,%1").arg(stored.size());
        stored.insert(source, bytesOf(layer->tiles.value(key)));
        layer->sources.insert(key, source);
    }

    // What the layer shows at the key: its buffer, else its stored copy, else nothing.
    QByteArray pixels(RastrelGPU& gpu, const QString& layerID, const PixelTile& key) const
    {
        const PixelLayer* layer = gpu.layer(layerID);
        if (const TileRef tile = layer->tiles.value(key))
            return bytesOf(tile);
        return layer->sources.contains(key) ? stored.value(layer->sources.value(key)) : QByteArray();
    }

    // Makes a tile that has only a source resident again; false when there is nothing to load.
    bool load(RastrelGPU& gpu, const QString& layerID, const PixelTile& key)
    {
        PixelLayer* layer = gpu.layer(layerID);
        if (layer->tiles.contains(key) || !stored.contains(layer->sources.value(key)))
            return false;
        TileRef tile = gpu.texture();
        std::memcpy(tile->bits(), stored.value(layer->sources.value(key)).constData(), TileBuffer::byteCount);
        layer->tiles.insert(key, tile);
        return true;
    }
};

} // namespace brevant::testing
