#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace brevant {

class EditorModel;

// "Export a .brevant Copy…": a self-contained document file of the open document. Every
// asset reference becomes the data it stands for, so the file needs neither the
// workspace nor this machine's asset cache.
namespace DocumentCopy {

// The bytes behind an asset reference, or none when this machine does not hold them.
using AssetBytes = std::function<std::optional<QByteArray>(const QString& reference)>;
// The asset lookup of the installed page renderer.
AssetBytes installedAssets();

// The node table with each asset reference replaced inline: a picture key by a
// "data:" URL of its bytes, a raster layer's "rastrel" by the archive text. Throws
// BrevantError when an asset is not on this machine.
QJsonObject portable(const QJsonObject& document, const AssetBytes& assets);
// The file: {"document", "format": "brevant-prototype", "version": 1}, compact, keys sorted.
QByteArray fileBytes(const QJsonObject& portableDocument);
// The document title followed by ".brevant".
QString suggestedName(const EditorModel& model);

// Writes the copy atomically; an existing file is replaced only by the complete new
// content. Failures end in the model's errorMessage; true when written.
bool write(EditorModel& model, const QString& path, const AssetBytes& assets = installedAssets());

// The command: asks for a file with the save dialog, then writes. Cancelling writes
// nothing and says nothing.
void exportCopy(EditorModel& model, QWidget* parent);

} // namespace DocumentCopy
} // namespace brevant
