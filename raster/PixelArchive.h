#pragma once
// The stored form of a layered raster image: one JSON object with the image size, every layer
// setting and, per layer, the list of its stored 256 × 256 tile PNGs (inline data URLs or asset
// references). Listed tiles are the only non-transparent ones.
#include "raster/FilmEffect.h"
#include "raster/PixelAssets.h"
#include "raster/RastrelGPU.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <optional>

#include <QCoro/QCoroTask>

namespace brevant {

class LiveConnection;

struct PixelArchive {
    static inline const QString unreadableMessage = QStringLiteral("The Rastrel archive cannot be read.");
    static inline const QString archiveMessage = QStringLiteral("Invalid Rastrel archive.");
    static inline const QString layerMessage = QStringLiteral("Invalid image layer.");
    static inline const QString tileMessage = QStringLiteral("Invalid image tile.");
    static inline const QString encodeMessage = QStringLiteral("Could not encode image tile.");

    static constexpr qint64 maxTiles = 1000000;
    static constexpr qsizetype maxNameLength = 512;

    struct Tile {
        qint64 x = 0;
        qint64 y = 0;
        QString src;
        friend bool operator==(const Tile&, const Tile&) = default;
    };

    // A curve point as stored: validation, not reading, requires exactly two numbers.
    using StoredCurves = QList<QList<QList<float>>>;

    struct Layer {
        QString id;
        QString name;
        bool visible = true;
        float opacity = 1;
        QString blend = QStringLiteral("normal");
        bool locked = false;
        QList<Tile> tiles;
        // Absent optional keys stay absent; the compositor's defaults are filled in only when
        // layers are made from an archive.
        std::optional<FilmEffect> film;
        std::optional<float> filmScale;
        std::optional<qint64> filmSeed;
        std::optional<QString> role;
        std::optional<float> shadows;
        std::optional<float> highlights;
        std::optional<float> midpoint;
        std::optional<StoredCurves> curves;
        friend bool operator==(const Layer&, const Layer&) = default;
    };

    qint64 version = 1;
    qint64 tileSize = 256;
    qint64 width = 0;
    qint64 height = 0;
    QList<Layer> layers;

    friend bool operator==(const PixelArchive&, const PixelArchive&) = default;

    // Strict reading: throws BrevantError with unreadableMessage for text that is no JSON
    // object, a missing required key, a value of the wrong type (a fraction or a number beyond
    // 64 bits where an integer belongs, a number beyond single precision where a float
    // belongs) or an unknown film name. A null optional value is absent; unknown keys are
    // ignored.
    // Text in the form `encode` writes is read without a document tree, anything else through
    // `decodeJson`; the value or sentence is the same either way.
    static PixelArchive decode(QByteArrayView json);
    // The same for UTF-16 text, as `decode(json.toUtf8())`.
    static PixelArchive decode(QStringView json);
    // The general reader through Qt's JSON parser, for any spelling.
    static PixelArchive decodeJson(QByteArrayView json);
    // Throws BrevantError with archiveMessage, layerMessage or tileMessage at the first rule
    // broken, in that order of checking; changes nothing.
    void validate() const;
    // Compact JSON in a fixed key order, optional keys without a value left out, except
    // "role", "shadows", "highlights" and "midpoint", which are always written (with their
    // defaults when absent); each layer's tiles by row, then column. Throws BrevantError with
    // layerMessage for a number that is not finite, which JSON cannot hold.
    QByteArray encode() const;
};

// The compositor of a validated archive (validated again here; throws its sentence): the
// archive's size, its layers with their settings and every tile's "src" recorded as the layer's
// source for its key. No tile is decoded.
RastrelGPU layersFromArchive(const PixelArchive& archive);

// The archive of the compositor's layers. A key with a recorded source keeps it; every other
// resident tile is encoded and stored, 32 to a request, and the stored text becomes its "src".
// Throws encodeMessage when a tile cannot be encoded, the asset store's failures, and the
// validation sentence when the layers make no valid archive (nothing is stored then).
QCoro::Task<PixelArchive> archiveFromLayers(const RastrelGPU& gpu, LiveConnection* connection);
QCoro::Task<PixelArchive> archiveFromLayers(const RastrelGPU& gpu, std::optional<PixelAssets::Remote> remote);

} // namespace brevant
