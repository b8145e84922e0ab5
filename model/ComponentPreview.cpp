// A main component alone on a white page just large enough for it, for the component
// browser's pictures. Never submitted or stored.
#include "core/NodeAccess.h"
#include "model/EditorModel.h"
#include "model/MarqueeSelection.h"

#include <algorithm>

namespace brevant {

// Gives the node table of the picture and the id of its page, or none when `id` is not in the
// document.
std::optional<std::pair<NodeTable, QString>> EditorModel::componentPreview(const QString& id) const
{
    const auto top = m_document.constFind(id);
    if (top == m_document.constEnd())
        return std::nullopt;

    // The children of every frame, found in one pass; then a walk down from the top node
    // that meets each layer once, at any depth.
    QHash<QString, QStringList> children;
    // Indexing by parent first means that the walk does not scan the document again for each
    // frame. Deleted layers are left out here, and with them all that hangs below them.
    for (auto it = m_document.constBegin(); it != m_document.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        const QJsonValue parent = node.value(QLatin1StringView("parentFrame"));
        if (parent.isString() && !flag(node, QLatin1StringView("deleted")))
            children[parent.toString()].append(it.key());
    }
    // The set keeps a layer from being taken twice, which also ends the walk if parent links form
    // a loop.
    QSet<QString> layers{id};
    QStringList order{id};
    QStringList work{id};
    while (!work.isEmpty()) {
        const QString current = work.takeLast();
        for (const QString& child : children.value(current))
            if (!layers.contains(child)) {
                layers.insert(child);
                order.append(child);
                work.append(child);
            }
    }

    // Only the top node's rotated corners set the page size; layers inside that reach beyond them
    // do not enlarge it.
    const std::array<QPointF, 4> corners = MarqueeSelection::corners(top->toObject());
    double left = corners[0].x(), right = left, topEdge = corners[0].y(), bottom = topEdge;
    for (const QPointF& p : corners) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        topEdge = std::min(topEdge, p.y());
        bottom = std::max(bottom, p.y());
    }
    const double width = right - left, height = bottom - topEdge;
    // The margin is 8% of the longer side: a 200 by 100 component gets 16 on each side and a page
    // of 232 by 132.
    const double margin = 0.08 * std::max(width, height);
    const QString page = QStringLiteral("component-preview-") + id;
    NodeTable preview{{page, QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                         {QStringLiteral("width"), std::max(width + 2 * margin, 1.0)},
                                         {QStringLiteral("height"), std::max(2 * margin + height, 1.0)},
                                         {QStringLiteral("fill"), QStringLiteral("#FFFFFF")}}}};
    for (const QString& layer : std::as_const(order)) {
        const auto rendered = m_renderDocument.constFind(layer);
        if (rendered == m_renderDocument.constEnd())
            continue;
        QJsonObject copy = rendered->toObject();
        copy.insert(QStringLiteral("page"), page);
        // Every layer moves by the same offset, as children hold page coordinates too. With left
        // 300 and margin 16, an x of 310 becomes 26.
        copy.insert(QStringLiteral("x"), number(copy, QLatin1StringView("x"), 0) - left + margin);
        copy.insert(QStringLiteral("y"), number(copy, QLatin1StringView("y"), 0) - topEdge + margin);
        // A parent outside the preview would point at nothing, so the link is cleared; the top
        // node always loses its own.
        if (!layers.contains(text(copy, QLatin1StringView("parentFrame"))) || layer == id)
            copy.insert(QStringLiteral("parentFrame"), QString());
        copy.insert(QStringLiteral("componentRole"), QString());
        copy.insert(QStringLiteral("componentID"), QString());
        preview.insert(layer, copy);
    }
    return std::pair{preview, page};
}

} // namespace brevant
