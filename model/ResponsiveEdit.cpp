#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "model/DocumentSession.h"
#include "model/EditorModel.h"

namespace brevant {

namespace {

// The node or a frame it lies in is locked (the engine's rule, asked here without it).
bool lockedNode(const NodeTable& document, const QJsonValue& id)
{
    QSet<QString> seen;
    for (QString at = id.toString(); !at.isEmpty() && !seen.contains(at);) {
        seen.insert(at);
        const auto it = document.constFind(at);
        if (it == document.constEnd() || !it->isObject())
            return false;
        const QJsonObject node = it->toObject();
        if (flag(node, QLatin1StringView("locked")))
            return true;
        at = text(node, QLatin1StringView("parentFrame"));
    }
    return false;
}

} // namespace

void EditorModel::responsiveEdit(const QJsonObject& action, const QString& label)
{
    if (readOnly())
        return;
    // The typed text is in the document before the engine reads it.
    finishTextInput();
    // The section is disabled for a locked layer, but a keyboard or accessibility path to
    // its menus still arrives here.
    if (lockedNode(m_document, action.value(QLatin1StringView("id")))) {
        setErrorMessage(QStringLiteral("Unlock the layer before changing its layout."));
        return;
    }
    QJsonArray changes;
    try {
        changes = m_session->publication(QStringLiteral("responsiveAction"), m_document, action);
    } catch (const BrevantError& error) {
        setErrorMessage(error.message());
        return;
    }
    // Nothing to change is no undo step and no live edit.
    if (changes.isEmpty())
        return;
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
