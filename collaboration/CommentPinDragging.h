#pragma once
// Follows the drag of a comment pin: the pin is re-anchored, step by step, to the
// top-most node under it on the page under it (or to the bare page point), and the
// anchor is saved through the store when the drag ends.
#include "collaboration/CommentRecords.h"
#include "vector/DesignGeometry.h"

#include <QHash>
#include <QJsonObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

namespace brevant {

class EditorModel;

namespace collaboration {

class CommentStore;

class CommentPinDragging {
public:
    explicit CommentPinDragging(CommentStore& store) : m_store(store) { }

    // What the last layout saw: the page layout (document units), the node table the
    // pins stand on and the zoom (view points per unit).
    void update(EditorModel* model, const QJsonObject& document, const QHash<QString, QRectF>& positions, double zoom);

    // A step of the drag of thread `id`: its translation in view points since the press,
    // and whether the drag has ended.
    void move(const QString& id, QSizeF translation, bool ended);

    // The page under a point of the page layout (none outside every page).
    std::optional<QString> pageAt(QPointF point) const;
    // The node a pin dropped at `point` of page `page` attaches to: the highest "order"
    // among the page's live nodes that are not hidden themselves and whose outline holds
    // the point; of equal orders the one drawn on top.
    std::optional<QString> nodeAt(const QString& page, QPointF point);

private:
    CommentStore& m_store;
    QPointer<EditorModel> m_model;
    QHash<QString, QRectF> m_positions;
    QJsonObject m_document;
    double m_zoom = 1;
    // The pin's point in the page layout when its drag began.
    QHash<QString, QPointF> m_starts;
    // The hit index of one page, kept while the node table stays the same.
    NodeHitIndex m_index;
    std::optional<QString> m_indexPage;
    QJsonObject m_indexDocument;
};

} // namespace collaboration
} // namespace brevant
