#pragma once
// The one way the production tools' sheets change a document: the engine's publication
// tools compute a change list for a request, and the list is submitted as one labelled
// transaction (one undo step).
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace brevant {

class EditorModel;

namespace collaboration {

// The undo title of a production request, from its "action"; "Edit document" for an
// unknown or missing one.
QString productionLabel(const QJsonObject& options);
// The undo title of a style request: the kind capitalised, " · ", the action as sent.
QString styleLabel(const QString& kind, const QString& action);

struct PublicationResult {
    enum class Outcome {
        submitted, // the changes went to the model as one step
        nothing, // the request changes nothing; the message says so
        failed, // refused before or by the engine; the message says why
    };
    Outcome outcome = Outcome::nothing;
    QString message;
};

// Asks the engine's publication tools `method` for the changes `options` make to the
// model's document and submits them under `label`. A document that cannot take them
// (view-only, or an image document) is refused before the engine is asked.
PublicationResult submit(EditorModel& model, const QString& method, const QJsonValue& options, const QString& label);

} // namespace collaboration
} // namespace brevant
