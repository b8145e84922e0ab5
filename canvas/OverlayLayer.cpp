/*
 * Keeps a tree of drawing properties and paints it depth first: a layer's picture, then its path,
 * its text and last its children. Setters compare the new value with the stored one and count a
 * write only on a difference, so a pass that repeats the same values leaves writes() as it was.
 * Offset, transform and opacity stay on the painter while the children paint; the clip does not.
 * Each layer owns its children, so removing one destroys its whole subtree.
 */
#include "canvas/OverlayLayer.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

namespace brevant {

namespace {

// Exact element comparison: QPainterPath's own == measures the bounds of both paths for
// its tolerance, which costs more than the comparison itself on long curved paths.
bool samePath(const QPainterPath& a, const QPainterPath& b)
{
    const int count = a.elementCount();
    if (count != b.elementCount() || a.fillRule() != b.fillRule())
        return false;
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element p = a.elementAt(i);
        const QPainterPath::Element q = b.elementAt(i);
        if (p.type != q.type || p.x != q.x || p.y != q.y)
            return false;
    }
    return true;
}

} // namespace

OverlayLayer::OverlayLayer(QString name) : m_name(std::move(name)) { }

OverlayLayer& OverlayLayer::child(const QString& name)
{
    // The first match wins, since addChild() can make several children of one name. Layers are
    // held by pointer, so a returned reference survives growth of the list and ends only when that
    // child is removed.
    for (const auto& layer : m_children)
        if (layer->name() == name)
            return *layer;
    m_children.push_back(std::make_unique<OverlayLayer>(name));
    return *m_children.back();
}

const OverlayLayer* OverlayLayer::find(const QString& name) const
{
    for (const auto& layer : m_children)
        if (layer->name() == name)
            return layer.get();
    return nullptr;
}

OverlayLayer& OverlayLayer::addChild(const QString& name)
{
    m_children.push_back(std::make_unique<OverlayLayer>(name));
    return *m_children.back();
}

void OverlayLayer::remove(const QString& name)
{
    // Removes every child of that name, not just the one child() would return.
    std::erase_if(m_children, [&](const std::unique_ptr<OverlayLayer>& layer) { return layer->name() == name; });
}

void OverlayLayer::truncate(qsizetype count)
{
    // Only shrinks: a negative count is ignored, and a larger one must not reach resize(), which
    // would append null pointers that paint() dereferences.
    if (count >= 0 && size_t(count) < m_children.size())
        m_children.resize(size_t(count));
}

void OverlayLayer::keepOnly(const QStringList& names)
{
    std::erase_if(m_children,
                  [&](const std::unique_ptr<OverlayLayer>& layer) { return !names.contains(layer->name()); });
}

void OverlayLayer::setVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    ++m_writes;
}

void OverlayLayer::setOffset(QPointF offset)
{
    // QPointF compares with a small tolerance, so an offset that differs only by rounding error
    // keeps the old value and counts no write.
    if (m_offset == offset)
        return;
    m_offset = offset;
    ++m_writes;
}

void OverlayLayer::setPath(const QPainterPath& path)
{
    if (samePath(m_path, path))
        return;
    m_path = path;
    ++m_writes;
}

void OverlayLayer::setStroke(const QColor& colour, double width)
{
    // Colour and width are tested together, so changing both counts as one write.
    if (m_stroke == colour && m_strokeWidth == width)
        return;
    m_stroke = colour;
    m_strokeWidth = width;
    ++m_writes;
}

void OverlayLayer::setFill(const QColor& colour)
{
    if (m_fill == colour)
        return;
    m_fill = colour;
    ++m_writes;
}

void OverlayLayer::setDash(const QList<qreal>& pattern)
{
    if (m_dash == pattern)
        return;
    m_dash = pattern;
    ++m_writes;
}

void OverlayLayer::setDashOffset(double offset)
{
    if (m_dashOffset == offset)
        return;
    m_dashOffset = offset;
    ++m_writes;
}

void OverlayLayer::setText(const QString& text, QPointF position)
{
    if (m_text == text && m_textPosition == position)
        return;
    m_text = text;
    m_textPosition = position;
    ++m_writes;
}

void OverlayLayer::setPlainText(bool plain)
{
    if (m_plainText == plain)
        return;
    m_plainText = plain;
    ++m_writes;
}

void OverlayLayer::setTransform(const QTransform& transform)
{
    if (m_transform == transform)
        return;
    m_transform = transform;
    ++m_writes;
}

void OverlayLayer::setOpacity(double opacity)
{
    if (m_opacity == opacity)
        return;
    m_opacity = opacity;
    ++m_writes;
}

void OverlayLayer::setClip(const QPainterPath& clip)
{
    if (samePath(m_clip, clip))
        return;
    m_clip = clip;
    ++m_writes;
}

void OverlayLayer::setImage(const QImage& image, const QRectF& target)
{
    // Copies that share their data share the key; a separately built picture with equal pixels has
    // another key and counts as a change.
    if (m_image.cacheKey() == image.cacheKey() && m_imageTarget == target)
        return;
    m_image = image;
    m_imageTarget = target;
    ++m_writes;
}

void OverlayLayer::setImageFill(bool fill)
{
    if (m_imageFill == fill)
        return;
    m_imageFill = fill;
    ++m_writes;
}

void OverlayLayer::setLabelFrame(const QRectF& frame, double radius, double pointSize)
{
    if (m_labelFrame == frame && m_labelRadius == radius && m_labelPointSize == pointSize)
        return;
    m_labelFrame = frame;
    m_labelRadius = radius;
    m_labelPointSize = pointSize;
    ++m_writes;
}

void OverlayLayer::setCosmetic(bool cosmetic)
{
    if (m_cosmetic == cosmetic)
        return;
    m_cosmetic = cosmetic;
    ++m_writes;
}

int OverlayLayer::writes() const
{
    // Hidden layers count too, because the sum does not look at visibility.
    int total = m_writes;
    for (const auto& layer : m_children)
        total += layer->writes();
    return total;
}

void OverlayLayer::paint(QPainter& painter) const
{
    if (!m_visible)
        return;
    // The painter state is saved only when something differs from the defaults; the same flag
    // decides the restore at the end, so the two must stay paired.
    const bool moved = !m_offset.isNull() || !m_transform.isIdentity() || m_opacity != 1;
    if (moved) {
        painter.save();
        // The transform is combined in front of the offset, so a point goes through it first: with
        // offset (10, 0) and a scale of 2, (5, 0) ends at (20, 0) in the parent.
        painter.translate(m_offset);
        painter.setTransform(m_transform, true);
        // Opacity multiplies down the tree: 0.5 inside 0.5 paints at 0.25.
        painter.setOpacity(painter.opacity() * m_opacity);
    }
    // Set up only when there is a picture or a path to cut. It has its own save, so that it can be
    // undone before the children paint while the transform stays.
    const bool clipped = !m_clip.isEmpty() && (!m_image.isNull() || !m_path.isEmpty());
    if (clipped) {
        painter.save();
        painter.setClipPath(m_clip, Qt::IntersectClip);
    }
    if (!m_image.isNull() && m_imageTarget.isValid()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (m_imageFill) {
            // The middle of the picture at the target's aspect: filled and cut in one draw.
            const QSizeF whole = m_image.size();
            // Fits the target's shape inside the picture: a 400 × 200 picture on a 100 × 100
            // target gives a part of 200 × 200, taken from x 100, y 0.
            QSizeF part = m_imageTarget.size().scaled(whole, Qt::KeepAspectRatio);
            part = part.isValid() ? part : whole;
            const QRectF source(QPointF((whole.width() - part.width()) / 2, (whole.height() - part.height()) / 2),
                                part);
            painter.drawImage(m_imageTarget, m_image, source);
        } else {
            painter.drawImage(m_imageTarget, m_image);
        }
    }
    if (!m_path.isEmpty()) {
        // An unset colour is invalid and means no outline here, and likewise no fill below.
        QPen pen = m_stroke.isValid() ? QPen(m_stroke, m_strokeWidth) : QPen(Qt::NoPen);
        if (!m_dash.isEmpty() && m_stroke.isValid()) {
            pen.setDashPattern(m_dash);
            pen.setDashOffset(m_dashOffset);
        }
        pen.setCosmetic(m_cosmetic);
        painter.setPen(pen);
        painter.setBrush(m_fill.isValid() ? QBrush(m_fill) : QBrush(Qt::NoBrush));
        painter.drawPath(m_path);
    }
    if (!m_text.isEmpty() && m_plainText) {
        painter.setPen(m_stroke.isValid() ? m_stroke : QColor(Qt::black));
        // The position is the top of the text but drawText() expects the baseline, hence the
        // ascent: y 20 with an ascent of 12 draws at 32.
        painter.drawText(m_textPosition + QPointF(0, QFontMetricsF(painter.font()).ascent()), m_text);
    } else if (!m_text.isEmpty()) {
        // A label: the text on a pill of the stroke colour.
        const bool framed = m_labelFrame.isValid();
        // The font must change before the metrics are taken; the same condition guards the restore
        // below.
        if (framed && m_labelPointSize > 0) {
            painter.save();
            QFont font = painter.font();
            font.setPointSizeF(m_labelPointSize);
            painter.setFont(font);
        }
        const QFontMetricsF metrics(painter.font());
        // Without a frame the pill leaves 5 units at either side of the text and 2 above and
        // below: text of 30 × 14 gets a box of 40 × 18.
        const QRectF box =
            framed ? m_labelFrame
                   : QRectF(m_textPosition, QSizeF(metrics.horizontalAdvance(m_text) + 10, metrics.height() + 4));
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_stroke.isValid() ? m_stroke : QColor(0x98, 0x62, 0xd3));
        const double radius = framed ? m_labelRadius : 4;
        painter.drawRoundedRect(box, radius, radius);
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignCenter, m_text);
        if (framed && m_labelPointSize > 0)
            painter.restore();
    }
    if (clipped)
        painter.restore();
    // Later children cover earlier ones and this layer's own drawing.
    for (const auto& layer : m_children)
        layer->paint(painter);
    if (moved)
        painter.restore();
}

} // namespace brevant
