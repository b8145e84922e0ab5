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

    const OverlayLayer& root() const { return root_; }
    const OverlayLayer& halo() const { return halo_; }
    const OverlayLayer& line() const { return line_; }
    const OverlayLayer& handles() const { return handles_; }
    // The marker layers made so far, shown or not.
    qsizetype stopLayerCount() const { return stops_.size(); }
    const OverlayLayer& stopLayer(qsizetype index) const { return *stops_.at(index); }

private:
    OverlayLayer& root_;
    OverlayLayer& halo_;
    OverlayLayer& line_;
    OverlayLayer& handles_;
    QList<OverlayLayer*> stops_;
    // The stops of the last node drawn, read again only when the keys they come from
    // change: a handle drag redraws the same stops at every step.
    std::optional<QJsonObject> stopKeys_;
    QList<GradientStops::GradientStop> readStops_;
};

} // namespace brevant
