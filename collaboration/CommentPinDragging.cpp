/*
 * Turns the translation of a dragged comment pin into a new anchor. update() stores the latest
 * page layout, node table and zoom, and move() reads them at each step; until update() has run the
 * model pointer is null and move() returns at once. A step goes from the pin's start point to the
 * page under it, then to the node under it, then to an anchor handed to the store.
 */
#include "collaboration/CommentPinDragging.h"

#include "collaboration/CommentStore.h"
#include "core/NodeAccess.h"
#include "model/EditorModel.h"

#include <algorithm>
#include <vector>

namespace brevant::collaboration {

namespace {

// Left and top edges inside, right and bottom edges outside.
bool holds(const QRectF& rect, QPointF point)
{
    // With half-open edges x = 100 lies outside a page spanning 0 to 100 but inside its neighbour
    // spanning 100 to 200, so a shared edge belongs to one page.
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() && point.y() < rect.bottom();
}

} // namespace

void CommentPinDragging::update(EditorModel* model, const QJsonObject& document,
                                const QHash<QString, QRectF>& positions, double zoom)
{
    m_model = model;
    m_document = document;
    m_positions = positions;
    m_zoom = zoom;
}

std::optional<QString> CommentPinDragging::pageAt(QPointF point) const
{
    // Hash order is arbitrary, so the ids are sorted in descending order: where pages overlap, the
    // greatest id holding the point wins.
    QStringList ids = m_positions.keys();
    std::sort(ids.begin(), ids.end(), std::greater<QString>());
    for (const QString& id : ids) {
        if (holds(m_positions.value(id), point))
            return id;
    }
    return std::nullopt;
}

std::optional<QString> CommentPinDragging::nodeAt(const QString& page, QPointF point)
{
    // A drag step tests the outlines of the few nodes whose box holds the point; the
    // index is made again only for another page or another node table.
    if (m_indexPage != page || !sharesData(m_indexDocument, m_document)) {
        QList<LayerItem> layers;
        for (auto it = m_document.constBegin(); it != m_document.constEnd(); ++it) {
            if (!it->isObject())
                continue;
            QJsonObject node = it->toObject();
            if (text(node, QLatin1StringView("page")) == page && !flag(node, QLatin1StringView("deleted")))
                layers.append(LayerItem{it.key(), std::move(node)});
        }
        // Top-most first, as the canvas draws them: highest "order", ties by id.
        std::sort(layers.begin(), layers.end(), [](const LayerItem& a, const LayerItem& b) {
            // A node without an "order" counts as 0.
            const double left = number(a.values, QLatin1StringView("order"), 0);
            const double right = number(b.values, QLatin1StringView("order"), 0);
            if (left != right)
                return left > right;
            return a.id < b.id;
        });
        m_index.update(m_document, layers);
        m_indexPage = page;
        m_indexDocument = m_document;
    }
    // Only the node's own "hidden" rules it out: a visible node in a hidden group catches.
    const QList<LayerItem>& layers = m_index.layers();
    for (qsizetype row : m_index.candidates(point)) {
        if (DesignGeometry::contains(point, layers[row].values))
            return layers[row].id;
    }
    return std::nullopt;
}

void CommentPinDragging::move(const QString& id, QSizeF translation, bool ended)
{
    if (!m_model || !m_store.canManage(id) || m_store.savingMoves().contains(id))
        return;
    const auto& threads = m_store.threads();
    const auto thread =
        std::find_if(threads.cbegin(), threads.cend(), [&](const CommentThread& each) { return each.id == id; });
    if (thread == threads.cend())
        return;
    const CommentAnchor& anchor = thread->anchor;
    // The corner of the thread's stored page turns the anchor's page point into a layout point, so
    // that page must be laid out. The negated test refuses a zero zoom before the division, and a
    // NaN one.
    const auto own = m_positions.constFind(anchor.page);
    if (own == m_positions.constEnd() || !(m_zoom > 0))
        return;
    // Taken once per drag: the translation counts from the press, so adding it to an already moved
    // point would count earlier steps twice.
    if (!m_starts.contains(id)) {
        m_starts.insert(id, anchor.point(m_document) + own->topLeft());
        m_store.setActiveID(std::nullopt);
    }
    // A start x of 300 and a translation of 50 at zoom 2 give 325.
    const QPointF q = m_starts.value(id) + QPointF(translation.width(), translation.height()) / m_zoom;
    // Off every page the thread's stored page is kept, and the point may then lie beyond its
    // edges.
    const QString page = pageAt(q).value_or(anchor.page);
    const QPointF point = q - m_positions.value(page).topLeft();
    const CommentAnchor moved = CommentAnchor::make(m_document, page, point, nodeAt(page, point));
    m_store.setMovedAnchor(id, moved);
    if (ended) {
        m_starts.remove(id);
        m_store.move(id, moved);
    }
}

} // namespace brevant::collaboration
