#include "model/EditorModel.h"

#include "render/Foreground.h"
#include "render/PageRenderer.h"

namespace brevant {

// The subject is found off the main thread by the renderer's segmenter; the mask
// arrives as one undoable patch, unless the image changed meanwhile.
void EditorModel::isolateSubject()
{
    PageRenderer renderer(false);
    const auto prepared = SubjectIsolation::prepare(selection(), selected(), [&](const QJsonObject& node) {
        return subjectInput(node, std::nullopt, subjectRendering(renderer));
    });
    if (const auto* message = std::get_if<QString>(&prepared)) {
        setErrorMessage(*message);
        return;
    }
    SubjectIsolation::run(
        this, std::get<SubjectIsolation::Request>(prepared), grabCutForeground,
        [this](const QString& id) -> std::optional<QJsonObject> {
            const auto it = document().constFind(id);
            if (it == document().constEnd() || !it->isObject())
                return std::nullopt;
            return it->toObject();
        },
        [this](const QString& id, const SubjectIsolation::Outcome& outcome) {
            if (!outcome.error.isEmpty())
                setErrorMessage(outcome.error);
            else
                patch(outcome.values, id, QString::fromLatin1(SubjectIsolation::kUndoLabel));
        });
}

} // namespace brevant
