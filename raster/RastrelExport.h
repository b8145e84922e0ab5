#pragma once
// The raster images of a document made ready to leave the application: the archive behind an
// image node's "rastrel" resolved and checked, a node table with its painted images flattened to
// full-resolution PNG sources for output, and a self-contained node table for copies and
// packages. Each works on a value copy and returns a complete new table or fails with the first
// error met; the caller's table never changes.
#include "raster/PixelArchive.h"

#include <QByteArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <stop_token>

#include <QCoro/QCoroTask>

namespace brevant {

class LiveConnection;

namespace RastrelExport {

inline const QString sizeMessage =
    QStringLiteral("Full-resolution image export currently supports up to 64 megapixels. Your larger original "
                   "tiles remain intact in the Vesk document.");
inline const QString decodeMessage = QStringLiteral("Cannot decode original image tile.");
inline const QString encodeMessage = QStringLiteral("Cannot encode original image.");
inline const QString assetPrefix = QStringLiteral("brevant-asset:");
inline const QString pngPrefix = QStringLiteral("data:image/png;base64,");

constexpr qint64 pixelLimit = 67108864;
// Layer tiles decoded and resident at once while flattening, at least one key's worth.
constexpr int residentTiles = 256;

// The decoded and validated archive of a "rastrel" value: an asset reference is loaded through
// the asset store, other text is the JSON itself. Throws the store's, the decoder's or the
// validation sentence.
QCoro::Task<PixelArchive> archive(QString value, LiveConnection* connection);

// The node table with the sources of every node that takes part inlined and every taking-part
// raster image flattened into a PNG "src" (its "rastrel" removed). A node takes part when it is
// an image or its "maskSrc" is an asset reference; it is neither deleted nor hidden; its page is
// in `pageIDs` when a set is given; and, for printing, no enclosing frame hides it. Throws
// RasterCancelled once `stop` is requested (checked before each node and each row of tiles).
QCoro::Task<QJsonObject> prepared(QJsonObject document, LiveConnection* connection,
                                  std::optional<QSet<QString>> pageIDs, bool forPrinting, std::stop_token stop = {});

// Every node's asset-referenced "src" and "maskSrc" inlined, and every raster archive stored as
// inline JSON whose tiles are data URLs. Runs to its end once started.
QCoro::Task<QJsonObject> portable(QJsonObject document, LiveConnection* connection);

// The PNG of the archive's composite at its full size, built one row of tiles at a time.
QCoro::Task<QByteArray> flattened(PixelArchive archive, LiveConnection* connection, std::stop_token stop = {});

// The MIME type of image bytes as their content tells it; "image/png" when it names no image.
QString imageType(const QByteArray& bytes);

} // namespace RastrelExport
} // namespace brevant
