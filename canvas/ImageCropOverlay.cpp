/*
 * Shows the part of a picture that its frame cuts off while the crop is edited, using two layers
 * under one root. setUp fixes their look once; update then places the root over the node, so
 * picture, clip and outline are all given in the frame's own unrotated, unzoomed coordinates.
 */
#include "canvas/ImageCropOverlay.h"

#include "core/NodeAccess.h"
#include "core/NodeKeys.h"
#include "render/ImageCrop.h"
#include "render/PageRenderer.h"

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

using L1 = QLatin1StringView;

double finiteNumber(const QJsonObject& node, L1 key)
{
    const double v = number(node, key, 0);
    return std::isfinite(v) ? v : 0;
}

} // namespace

// Relies on m_own being declared before m_root: the layer must exist when the reference is bound
// to it.
ImageCropOverlay::ImageCropOverlay()
    : m_own(std::make_unique<OverlayLayer>(QStringLiteral("imageCrop"))), m_root(*m_own)
{
    setUp();
}

ImageCropOverlay::ImageCropOverlay(OverlayLayer& root) : m_root(root) { setUp(); }

void ImageCropOverlay::setUp()
{
    m_photo = &m_root.child(QStringLiteral("photo"));
    m_outline = &m_root.child(QStringLiteral("outline"));
    m_photo->setOpacity(kPhotoOpacity);
    m_outline->setStroke(QColor::fromRgbF(0.32f, 0.49f, 0.81f), 1);
    // A cosmetic pen is one point wide with four-point dashes at every zoom.
    m_outline->setCosmetic(true);
    m_outline->setDash({4, 4});
    m_root.setVisible(false);
}

ImageCropOverlay::~ImageCropOverlay() = default;

void ImageCropOverlay::update(const std::optional<QJsonObject>& node, QPointF origin, double zoom, bool frameSelected)
{
    if (!node || flag(*node, L1("hidden")) || flag(*node, NodeKeys::kDeleted) || flag(*node, NodeKeys::kLocked)) {
        // Leaving here keeps m_source and m_picture, so showing the same image again needs no new
        // decode.
        m_root.setVisible(false);
        return;
    }
    m_root.setVisible(true);
    const double w = finiteNumber(*node, L1("width")), h = finiteNumber(*node, L1("height"));
    const QRectF p = ImageCrop::placement(*node);
    const double z = std::isfinite(zoom) && zoom > 0 ? zoom : 1;

    QTransform transform;
    // QTransform applies the last call first: centre the frame on zero, scale, rotate, then move
    // to its centre in the view. With x 10, width 100, zoom 2 and origin 0 the centre lands at 120
    // and the unrotated left edge at 120 - 100 = 20, which is x times zoom.
    transform.translate(origin.x() + (finiteNumber(*node, L1("x")) + w / 2) * z,
                        origin.y() + (finiteNumber(*node, L1("y")) + h / 2) * z);
    transform.rotate(finiteNumber(*node, L1("rotation")));
    transform.scale(z, z);
    transform.translate(-w / 2, -h / 2);
    m_root.setTransform(transform);

    const QString source = text(*node, L1("src"));
    if (source != m_source) {
        m_source = source;
        if (!m_renderer)
            m_renderer = std::make_unique<PageRenderer>(true);
        m_picture = m_renderer->source(source);
        ++m_decodes;
    }
    m_photo->setImage(m_picture, p);

    // The picture's rectangle less the frame's rounded rectangle: under the even-odd rule
    // only the picture outside the frame stays. The corner is at most half the smaller side.
    const QRectF frame(0, 0, w, h);
    const double radius = std::clamp(finiteNumber(*node, L1("radius")), 0.0, std::min(w, h) / 2);
    QPainterPath cutout;
    cutout.setFillRule(Qt::OddEvenFill);
    cutout.addRect(p);
    // Where the frame reaches past the picture it stays in the clip too, but the picture's
    // rectangle has nothing to draw there.
    cutout.addRoundedRect(frame, radius, radius);
    m_photo->setClip(cutout);

    QPainterPath outline;
    outline.addRect(frameSelected ? p : frame);
    m_outline->setPath(outline);
}

} // namespace brevant
