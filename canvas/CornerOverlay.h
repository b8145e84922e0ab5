#pragma once

#include "canvas/OverlayLayer.h"

#include <QJsonObject>
#include <QList>
#include <QPointF>

#include <optional>

namespace brevant {

class EditorModel;

// The round corner-radius handles of the active corner node. Rectangles, frames and
// images place theirs by their corner geometry; a path's come from the engine and are
// kept for its shape and the zoom, so refreshes that change neither ask nothing.
class CornerOverlay {
public:
    // Makes its layer under `root`, which must outlive this.
    explicit CornerOverlay(OverlayLayer& root);

    // Draws the handles of a node as the canvas shows it (none hides them) at a view
    // origin and zoom; the model's engine answers for paths.
    void update(const std::optional<QJsonObject>& node, QPointF origin, double zoom, EditorModel& model);
    // The index of the first handle within `tolerance` screen points of a page point.
    std::optional<int> hit(QPointF point, const QJsonObject& node, double zoom, double tolerance) const;
    // The engine's handle at an index, for a path.
    std::optional<QJsonObject> pathHandle(int index) const;

    const OverlayLayer& layer() const { return m_layer; }
    // The handle requests sent to the engine so far.
    int engineRequests() const { return m_requests; }

private:
    QList<QPointF> handles(const QJsonObject& node, double zoom) const;

    OverlayLayer& m_layer;
    QJsonObject m_cachedGeometry;
    double m_cachedZoom = 0;
    QList<QJsonObject> m_pathHandles;
    int m_requests = 0;
};

} // namespace brevant
