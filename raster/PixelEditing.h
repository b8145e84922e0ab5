#pragma once
// Opening the raster session of an image node: from its pixel archive ("rastrel"), or, for an
// image never painted, from its picture ("src") cut into tiles.
#include "model/EditorServices.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QString>
#include <optional>

#include <QCoro/QCoroTask>

namespace brevant {

class EditorModel;

// Begins pixel editing of the node `id` (none: the primary selection), in isolation or in its
// layout. Refuses silently what cannot be painted (no node, not an image, locked, linked, a
// read-only document) and while a session is open or opening; otherwise selects the node,
// switches to Pan and returns while the opening runs on the main thread. Failures of the
// opening reach errorMessage.
void beginPixelEditing(EditorModel& model, std::optional<QString> id, bool imageOnly);

// The opening itself, from the node as read when it began; it finishes with the session in
// the model or with errorMessage set, and openingPixelImage cleared either way.
QCoro::Task<void> openPixelImage(EditorModel* model, QJsonObject node, QString id, bool imageOnly);

// The service the inspector's image controls call.
class RastrelPixelEditing final : public PixelEditing {
public:
    void begin(EditorModel& model, const std::optional<QString>& id, bool imageOnly) override
    {
        beginPixelEditing(model, id, imageOnly);
    }
};

namespace PictureDecode {

// The picture of an image never painted, whole and upright, in Format_RGBA8888_Premultiplied.
// Only PNG, JPEG, TIFF, WebP, GIF and HEIF; the size is read from the header and refused before
// any pixel is decoded. Throws BrevantError with RastrelSession::tooLargeMessage or
// RastrelSession::undecodableMessage.
QImage full(const QByteArray& bytes);

// The same picture at most `side` pixels on its longer side, upright; none when it cannot be
// decoded or is too large to decode.
std::optional<QImage> preview(const QByteArray& bytes, int side);

} // namespace PictureDecode

} // namespace brevant
