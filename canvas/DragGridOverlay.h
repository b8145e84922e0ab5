#pragma once

#include "canvas/OverlayLayer.h"
#include "model/DrawingGesture.h"

#include <QPointF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace brevant {

struct GridPlacementRequest;

// What a drag will make when it splits into several parts: the cells of its grid
// (ellipses for the ellipse tool) or the gutters of a multi-column text frame, a label
// with the grid size or column count beside the pointer and, for an image placement,
// the thumbnails of the images that fill the cells. Owned by the canvas view, which
// updates it with every overlay refresh; it never changes the model. Main thread only.
class DragGridOverlay {
public:
    static constexpr QLatin1StringView kName{"dragGrid"};
    static constexpr double kLabelHeight = 21;

    // A page point p is drawn at origin + p × zoom in the parent's coordinates, whose
    // visible area is `bounds`. Without a drawing, or for one that makes a single plain
    // shape, the overlay leaves the parent.
    void update(OverlayLayer* parent, QSizeF bounds, const std::optional<DrawingGesture>& draft,
                const GridPlacementRequest* queue, QPointF origin, double zoom);

    // The layers as shown: none while hidden; "images" (one child per thumbnail),
    // "lines" and "label" inside.
    const OverlayLayer* root() const { return m_root; }
    qsizetype thumbnailCount() const { return qsizetype(m_thumbnails.size()); }

private:
    void hide();

    OverlayLayer* m_parent = nullptr;
    OverlayLayer* m_root = nullptr;
    OverlayLayer* m_images = nullptr;
    OverlayLayer* m_lines = nullptr;
    OverlayLayer* m_label = nullptr;
    // Kept from one update to the next; only the difference is added or removed.
    std::vector<OverlayLayer*> m_thumbnails;
};

} // namespace brevant
