#pragma once

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevant {

// An image ready to place: the picture part of a new image layer and a small preview.
struct PreparedPlacementImage {
    // Exactly "src", "naturalWidth", "naturalHeight" and "name"; the placing feature adds
    // the layer's kind, page, order, geometry and crop before it submits the layer.
    QJsonObject values;
    // Orientation applied, at most 256 pixels on the longer side; absent when the bytes
    // do not open as an image.
    std::optional<QImage> thumbnail;
};

// One checked image file entering a layout. Every picture a layer gets from a file is
// made here, so the checks below hold for all of them. A plain value: it may be read
// and used on any thread.
struct PlacementFile {
    // Files of this many bytes or more are refused.
    static constexpr qint64 kByteLimit = 50'000'000;
    static constexpr int kThumbnailSide = 256;

    // The file's bytes exactly as read: never re-encoded, orientation not baked in.
    QByteArray bytes;
    // Preferred MIME type of the type detected from the content: "image/png", "image/jpeg",
    // "image/tiff", "image/heic", "image/heif", "image/webp" or "image/gif".
    QString mime;
    // The file's name without its extension.
    QString name;
    // Pixel size as displayed, after the file's orientation is applied.
    QSizeF size;

    PlacementFile() = default;

    // Reads and checks one file. Throws BrevantError with the read error when the file
    // cannot be read, or "Choose a supported image smaller than 50 MB." when it is too
    // large, not an image of an accepted type, too many pixels for the renderer, or
    // does not decode. Size and pixel limits are checked before anything is decoded.
    explicit PlacementFile(const QString& path);

    // The picture part of a new image layer; "src" is the given source (an uploaded
    // asset's reference) or, without one, the bytes as a data URL.
    QJsonObject values(const std::optional<QString>& source = std::nullopt) const;

    PreparedPlacementImage prepared(const std::optional<QString>& source = std::nullopt) const;

private:
    // The accepted MIME types, compared exactly.
    static const QStringList& acceptedTypes();
    // "data:" + mime + ";base64," + the bytes in standard Base64 without line breaks.
    QString dataUrl() const;

    // Made from the one decode the check needs, so a file is decoded once.
    QImage m_preview;
};

} // namespace brevant
