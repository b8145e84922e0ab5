// Pages and layers of the editor model: stacking order, the current page.
#include "model/MarqueeSelection.h"
#include "model/EditorModel.h"

#include <algorithm>

namespace brevant {

QJsonObject EditorModel::page() const { return m_document.value(m_pageID).toObject(); }

const QList<LayerItem>& EditorModel::pages()
{
    if (m_sortedPages)
        return *m_sortedPages;
    const QHash<QString, NodeSummary>& summaries = nodeSummaries();
    std::vector<const NodeSummary*> found;
    found.reserve(size_t(m_pageIDs.size()));
    for (const QString& id : std::as_const(m_pageIDs))
        found.push_back(&summaries.find(id).value());
    std::sort(found.begin(), found.end(), [](const NodeSummary* a, const NodeSummary* b) {
        if (a->order != b->order)
            return a->order < b->order;
        return a->id < b->id;
    });
    QList<LayerItem> list;
    list.reserve(qsizetype(found.size()));
    for (const NodeSummary* summary : found)
        list.append(LayerItem{summary->id, summary->node});
    m_sortedPages = std::move(list);
    return *m_sortedPages;
}

// Built whole when the page changes or the document was replaced; an absorbed engine
// state moves only the layers it changed (absorbNodes).
const QList<LayerItem>& EditorModel::layers()
{
    if (m_sortedLayers)
        return *m_sortedLayers;
    std::vector<const NodeSummary*> found;
    for (const NodeSummary& summary : nodeSummaries())
        if (summary.page && *summary.page == m_pageID && !summary.deleted)
            found.push_back(&summary);
    std::sort(found.begin(), found.end(), [](const NodeSummary* a, const NodeSummary* b) {
        if (a->order != b->order)
            return a->order > b->order;
        return a->id < b->id;
    });
    QList<LayerItem> list;
    list.reserve(qsizetype(found.size()));
    for (const NodeSummary* summary : found)
        list.append(LayerItem{summary->id, summary->node});
    m_sortedLayers = std::move(list);
    m_layerChildren.reset();
    return *m_sortedLayers;
}

void EditorModel::setPageID(const QString& value)
{
    if (m_pageID == value)
        return;
    Q_EMIT willChange();
    m_pageID = value;
    Q_EMIT pageIDChanged();
    m_sortedLayers.reset();
    clearSelectionCache();
}

void EditorModel::choosePage(const QString& id, bool fit)
{
    if (const std::optional<QJsonObject> followed = followedPeer())
        if (followed->value(QLatin1StringView("page")) != QJsonValue(id))
            stopFollowing();
    if (m_editingOperand) {
        cancelInteraction();
        setEditingOperand(std::nullopt);
    }
    setEditingGradientID(std::nullopt);
    m_pageDragPresence.reset();
    finishTextInput();
    setEditingTextID(std::nullopt);
    setEditingMaskID(std::nullopt);
    setEditingImageID(std::nullopt);
    setPageID(id);
    setSelection(std::nullopt);
    setSelectionIDs({});
    clearSelectionCache();
    setSelectedPageID(id);
    setPreviewValues({});
    if (fit)
        setFitRequest(m_fitRequest + 1);
    sendPresence(std::nullopt);
}

std::optional<QRectF> EditorModel::zoomSelectionBounds()
{
    const IdSet roots = designSelectionIDs();
    const NodeTable& shown = visibleDocument();
    std::optional<QRectF> bounds;
    for (const QString& id : roots) {
        const auto it = shown.constFind(id);
        if (it == shown.constEnd())
            continue;
        const QJsonObject node = it->toObject();
        if (flag(node, QLatin1StringView("deleted")) || flag(node, QLatin1StringView("hidden")))
            continue;
        for (const QPointF& corner : MarqueeSelection::corners(node)) {
            const QRectF square(corner, QSizeF(0.001, 0.001));
            bounds = bounds ? bounds->united(square) : square;
        }
    }
    return bounds;
}

} // namespace brevant
