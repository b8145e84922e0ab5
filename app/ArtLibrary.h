#pragma once
// Inserting one item of the art library (a paper overlay or a vector icon, generated
// ones included) into the current page as one undoable edit. The engine's library
// describes the new layer; a paper's picture comes from the resources and is stored
// like any placed image first. The only document change is the one command at the end.
#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

namespace brevant {

class Cancellation;
class EditorModel;

namespace ArtLibrary {
inline const QString unavailableMessage = QStringLiteral("Choose an unlocked page first.");
inline const QString invalidPaperMessage = QStringLiteral("Invalid paper.");
inline const QString pageChangedMessage = QStringLiteral("The page changed. Choose your artwork again.");
inline const QString notAddedMessage = QStringLiteral("Could not add this item.");
inline const QString uploadIncompleteMessage = QStringLiteral("Image upload incomplete.");

// A paper id names a texture: lower-case letters "a" to "z" only, at least one.
bool validPaperID(const QString& id);
// The texture file of a valid paper id in the resource folder; it may be missing.
QString paperFile(const QString& id);
} // namespace ArtLibrary

// The document may take a library item now: writable, not an image document, no raster
// session open, the current page a live page that is not locked.
bool libraryAvailable(const EditorModel& model);

// Adds `item` as a new layer on the current page and selects it. Checks the page,
// document, connection and engine again after the paper's waits; throws BrevantError
// with the user's sentence (or the transport's cancellation), and then leaves the
// document as it was. A failed command's message is moved out of the model into the
// error. Main thread.
QCoro::Task<void> placeLibraryItem(EditorModel& model, QJsonObject item,
                                   std::shared_ptr<Cancellation> cancellation = {});

} // namespace brevant
