#pragma once

#include "canvas/OverlayLayer.h"
#include "vector/GradientStops.h"

#include <QJsonObject>
#include <QPointF>
#include <QString>

#include <optional>

namespace brevant {

// The on-canvas gradient editor's drawing: a haloed line where the gradient runs (with
// the circle of a radial one), its handles, and one marker beside the line per colour
// stop. Marker layers are made as stops appear and hidden, never removed, when they go.
class GradientOverlay {
public:
    // Makes the layers under `root`, which must outlive this.
    explicit GradientOverlay(OverlayLayer& root);

    // Draws the gradient of a node (none, or a node without an editable gradient, hides
    // the editor) at a view origin and zoom; `selected` is the selected stop's id.
    void update(const std::optional<QJsonObject>& node, QPointF origin, double zoom,
                const std::optional<QString>& selected);

    const OverlayLayer& root() const { return m_root; }
    const OverlayLayer& halo() const { return m_halo; }
    const OverlayLayer& line() const { return m_line; }
    const OverlayLayer& handles() const { return m_handles; }
    // The marker layers made so far, shown or not.
    qsizetype stopLayerCount() const { return m_stops.size(); }
    const OverlayLayer& stopLayer(qsizetype index) const { return *m_stops.at(index); }

private:
    OverlayLayer& m_root;
    OverlayLayer& m_halo;
    OverlayLayer& m_line;
    OverlayLayer& m_handles;
    QList<OverlayLayer*> m_stops;
    // The stops of the last node drawn, read again only when the keys they come from
    // change: a handle drag redraws the same stops at every step.
    std::optional<QJsonObject> m_stopKeys;
    QList<GradientStops::GradientStop> m_readStops;
};

} // namespace brevant
