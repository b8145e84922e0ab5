// Pages and layers of the editor model: stacking order, the current page.
#include "canvas/MarqueeSelection.h"
#include "model/EditorModel.h"

#include <algorithm>

namespace brevant {

namespace {

const QLatin1StringView kOrder("order");

} // namespace

QJsonObject EditorModel::page() const
{
    return m_document.value(m_pageID).toObject();
}

const QList<LayerItem>& EditorModel::pages()
{
    if (m_sortedPages)
        return *m_sortedPages;
    QList<LayerItem> list;
    for (auto it = m_document.constBegin(); it != m_document.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        if (text(node, QLatin1StringView("kind")) == u"page" && !flag(node, QLatin1StringView("deleted")))
            list.append(LayerItem{it.key(), node});
    }
    std::stable_sort(list.begin(), list.end(), [](const LayerItem& a, const LayerItem& b) {
        return number(a.values, kOrder, 0) < number(b.values, kOrder, 0);
    });
    m_sortedPages = std::move(list);
    return *m_sortedPages;
}

const QList<LayerItem>& EditorModel::layers()
{
    if (m_sortedLayers)
        return *m_sortedLayers;
    // Sorting pairs of (order, index) keeps the comparisons off the node dictionaries.
    struct Entry {
        double order;
        QString id;
        QJsonObject values;
    };
    std::vector<Entry> entries;
    const QLatin1StringView pageKey("page");
    for (auto it = m_document.constBegin(); it != m_document.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        const auto page = node.constFind(pageKey);
        if (page == node.constEnd() || !page->isString() || page->toString() != m_pageID)
            continue;
        if (flag(node, QLatin1StringView("deleted")))
            continue;
        entries.push_back(Entry{number(node, kOrder, 0), it.key(), node});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.order != b.order)
            return a.order > b.order;
        return a.id < b.id;
    });
    QList<LayerItem> list;
    list.reserve(qsizetype(entries.size()));
    for (Entry& entry : entries)
        list.append(LayerItem{std::move(entry.id), std::move(entry.values)});
    m_sortedLayers = std::move(list);
    return *m_sortedLayers;
}

void EditorModel::setPageID(const QString& value)
{
    const QString previous = m_pageID;
    Q_EMIT willChange();
    m_pageID = value;
    Q_EMIT pageIDChanged();
    if (previous != value) {
        m_sortedLayers.reset();
        clearSelectionCache();
    }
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
    pageDragPreview.reset();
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
