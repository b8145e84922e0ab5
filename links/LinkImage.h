#pragma once
// Placing and updating a linked image: a copy of the visible layers of another image
// document of the workspace, stored as assets of the open layout, and the layer that
// shows it. The only document change is the one command at the very end.
#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace brevant {

class Cancellation;
class EditorModel;

namespace LinkImage {
inline const QString notHostedMessage = QStringLiteral("Open a hosted layout to link an image.");
inline const QString changedMessage = QStringLiteral("Document or account changed.");
inline const QString pageChangedMessage = QStringLiteral("The active page changed. Try again.");
inline const QString notEditableMessage = QStringLiteral("Select an editable layout.");
inline const QString notPlacedMessage = QStringLiteral("Could not place the linked image.");
inline const QString updateChangedMessage = QStringLiteral("The placed image changed. Try updating again.");

// The order of a new layer on the current page: one above the highest, 1 on an empty page.
double nextOrder(EditorModel& model);
} // namespace LinkImage

// Copies the visible layers of the image document `documentID` into the model's hosted
// layout and places them as a new linked layer on the current page (`replacing` none),
// or as the new copy of the linked layer `replacing`. Checks the connection, the
// signed-in account and the page again after every wait; throws BrevantError with the
// user's sentence, or the transport's cancellation, and then leaves the document as it
// was. Main thread.
QCoro::Task<void> linkImage(EditorModel& model, QString documentID, std::optional<QString> replacing,
                            std::shared_ptr<Cancellation> cancellation = {});

// The last step of linkImage: adds the layer ("Link image") or patches the seven link
// values into `layerID` ("Update linked image") when it is still as `expected`.
void applyImageLink(EditorModel& model, const QJsonObject& values, const std::optional<QString>& layerID,
                    const std::optional<QJsonObject>& expected);

} // namespace brevant
