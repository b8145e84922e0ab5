#include "core/BrevantError.h"
#include "model/DocumentSession.h"
#include "model/EditorModel.h"

namespace brevant {

void EditorModel::responsiveEdit(const QJsonObject& action, const QString& label)
{
    if (readOnly())
        return;
    // The typed text is in the document before the engine reads it.
    finishTextInput();
    QJsonArray changes;
    try {
        changes = m_session->publication(QStringLiteral("responsiveAction"), m_document, action);
    } catch (const BrevantError& error) {
        setErrorMessage(error.message());
        return;
    }
    command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                        {QStringLiteral("label"), label},
                        {QStringLiteral("changes"), changes}});
    const QJsonValue added = action.value(QLatin1StringView("id"));
    if (action.value(QLatin1StringView("action")).toString() == QLatin1StringView("add") && added.isString()
        && m_document.contains(added.toString())) {
        // Switching to the canvas asks for the fit already; one request either way.
        const int fit = fitAllRequest();
        setDocumentView(DocumentViewMode::canvas);
        select(IdSet());
        if (fitAllRequest() == fit)
            setFitAllRequest(fit + 1);
    }
}

} // namespace brevant
