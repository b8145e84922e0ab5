/*
 * Switches how pages are shown and answers what surrounds the current page in that mode.
 * pageView() asks the session's pasteboard and caches the answer until the revision, page or mode
 * changes. navigatePageView() takes its next or previous page from that answer.
 */
#include "model/EditorModel.h"

#include "core/BrevantError.h"

namespace brevant {

QString EditorModel::documentViewName(DocumentViewMode mode)
{
    switch (mode) {
    case DocumentViewMode::single: return QStringLiteral("single");
    case DocumentViewMode::facing: return QStringLiteral("facing");
    case DocumentViewMode::canvas: break;
    }
    return QStringLiteral("canvas");
}

void EditorModel::setDocumentView(DocumentViewMode mode)
{
    if (m_documentViewMode == mode)
        return;
    // Text, image and mask editing and any running interaction end while the old mode still
    // applies, before the page layout changes under them.
    finishTextInput();
    setEditingTextID(std::nullopt);
    setEditingImageID(std::nullopt);
    setEditingMaskID(std::nullopt);
    cancelInteraction();
    if (!m_vectorAnchors.isEmpty())
        setVectorAnchors({});
    setDocumentViewMode(mode);
    setFitAllRequest(m_fitAllRequest + 1);
}

QJsonObject EditorModel::pageNodes()
{
    QJsonObject table;
    for (const LayerItem& item : pages())
        table.insert(item.id, item.values);
    return table;
}

const QJsonObject& EditorModel::pageView()
{
    const QString mode = documentViewName(m_documentViewMode);
    // Holds all that the answer depends on, for example "12:p1:facing".
    const QString key = QStringLiteral("%1:%2:%3").arg(m_revision).arg(m_pageID, mode);
    if (m_pageViewCacheKey == key)
        return m_pageViewCache;
    try {
        m_pageViewCache = m_session->pasteboard(QJsonObject{{QStringLiteral("operation"), QStringLiteral("view")},
                                                            {QStringLiteral("document"), pageNodes()},
                                                            {QStringLiteral("id"), m_pageID},
                                                            {QStringLiteral("mode"), mode}});
    } catch (const BrevantError&) {
        // No frames, label or neighbours until the next change asks again.
        m_pageViewCache = {};
    }
    // Stored after a failure too, so a failing request is not repeated on each call.
    m_pageViewCacheKey = key;
    return m_pageViewCache;
}

void EditorModel::navigatePageView(bool forward)
{
    const QJsonValue target = pageView().value(forward ? QLatin1StringView("next") : QLatin1StringView("previous"));
    if (target.isString())
        choosePage(target.toString(), true);
}

} // namespace brevant
