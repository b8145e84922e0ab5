#pragma once

#include "canvas/OverlayLayer.h"

#include <QJsonObject>
#include <QPointF>
#include <QString>

#include <memory>
#include <optional>

namespace brevant {

class PageRenderer;

// While an image's crop is edited: the whole picture, dimmed, wherever it reaches beyond
// the frame, and a dashed outline around the picture (frame selected) or the frame
// (picture selected). The page renderer draws the part inside the frame with the same
// placement. Owned by the canvas view, which adds root() to its overlays. Main thread only.
class ImageCropOverlay {
public:
    static constexpr double kPhotoOpacity = 0.25;

    // Makes its own root layer, or its layers under `root`, which must outlive this.
    ImageCropOverlay();
    explicit ImageCropOverlay(OverlayLayer& root);
    ~ImageCropOverlay();

    OverlayLayer& root() { return m_root; }
    const OverlayLayer& root() const { return m_root; }
    const OverlayLayer& photo() const { return *m_photo; }
    const OverlayLayer& outline() const { return *m_outline; }

    // The edited image node (none when no crop is edited), the page origin in view
    // coordinates, the zoom and whether the frame is what gestures move. A missing, hidden,
    // deleted or locked node hides the overlay. The picture is decoded again only when
    // "src" changes.
    void update(const std::optional<QJsonObject>& node, QPointF origin, double zoom, bool frameSelected);

    // Pictures decoded so far.
    int decodes() const { return m_decodes; }

private:
    void setUp();

    std::unique_ptr<OverlayLayer> m_own;
    OverlayLayer& m_root;
    OverlayLayer* m_photo;
    OverlayLayer* m_outline;
    std::unique_ptr<PageRenderer> m_renderer;
    QString m_source;
    QImage m_picture;
    int m_decodes = 0;
};

} // namespace brevant
