#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <memory>
#include <vector>

class QPainter;

namespace brevant {

// A retained layer of the canvas overlays, painted with QPainter above the presented
// frame in tree order. Each property is written only when its value changes, so a
// frame that lays out the same overlays costs no writes and asks for no repaint.
class OverlayLayer {
public:
    explicit OverlayLayer(QString name = {});

    const QString& name() const { return m_name; }
    // The child of that name, made (last in paint order) when missing.
    OverlayLayer& child(const QString& name);
    const OverlayLayer* find(const QString& name) const;
    // A new child of that name, last in paint order, without looking for an existing one.
    OverlayLayer& addChild(const QString& name);
    // Removes the children whose names are not kept.
    void keepOnly(const QStringList& names);
    // Removes the child of that name, and the children after the first `count`.
    void remove(const QString& name);
    void truncate(qsizetype count);
    const std::vector<std::unique_ptr<OverlayLayer>>& children() const { return m_children; }

    void setVisible(bool visible);
    // Moves this layer and its children on screen: a pan rewrites no path.
    void setOffset(QPointF offset);
    void setPath(const QPainterPath& path);
    void setStroke(const QColor& colour, double width);
    void setFill(const QColor& colour);
    // On and off lengths of a dashed stroke, in stroke widths; empty for a solid one.
    void setDash(const QList<qreal>& pattern);
    // Where the dash pattern starts, in stroke widths.
    void setDashOffset(double offset);
    void setText(const QString& text, QPointF position);
    // Plain text is written in the stroke colour; otherwise white on a pill of it.
    void setPlainText(bool plain);
    // Maps this layer's coordinates (and its children's) into its parent's, after the offset.
    void setTransform(const QTransform& transform);
    // Multiplies the opacity of this layer and its children.
    void setOpacity(double opacity);
    // Limits this layer's own drawing (not its children's) to a path; empty for none.
    void setClip(const QPainterPath& clip);
    // A picture stretched over a rectangle, drawn before the path. The picture is compared
    // by its cache key, so setting the same one again writes nothing.
    void setImage(const QImage& image, const QRectF& target);
    // The picture fills the target keeping its aspect, cut to the target, instead of stretched.
    void setImageFill(bool fill);
    // The text's pill at a fixed frame with that corner radius and font size, the text
    // centred in it; an empty frame sizes the pill to the text.
    void setLabelFrame(const QRectF& frame, double radius, double pointSize);
    // A cosmetic stroke keeps its width on screen whatever the transform.
    void setCosmetic(bool cosmetic);

    bool visible() const { return m_visible; }
    QPointF offset() const { return m_offset; }
    const QPainterPath& path() const { return m_path; }
    const QString& text() const { return m_text; }
    const QColor& strokeColour() const { return m_stroke; }
    const QList<qreal>& dash() const { return m_dash; }
    double dashOffset() const { return m_dashOffset; }
    const QTransform& transform() const { return m_transform; }
    double opacity() const { return m_opacity; }
    const QPainterPath& clip() const { return m_clip; }
    const QImage& image() const { return m_image; }
    const QRectF& imageTarget() const { return m_imageTarget; }
    bool imageFill() const { return m_imageFill; }
    const QRectF& labelFrame() const { return m_labelFrame; }
    const QColor& fillColour() const { return m_fill; }
    double strokeWidth() const { return m_strokeWidth; }
    bool cosmetic() const { return m_cosmetic; }

    // Property writes made in this layer and below since it was made.
    int writes() const;

    void paint(QPainter& painter) const;

private:
    QString m_name;
    bool m_visible = true;
    QPointF m_offset;
    QPainterPath m_path;
    QColor m_stroke;
    double m_strokeWidth = 1;
    QColor m_fill;
    QList<qreal> m_dash;
    double m_dashOffset = 0;
    QString m_text;
    QPointF m_textPosition;
    bool m_plainText = false;
    QTransform m_transform;
    double m_opacity = 1;
    QPainterPath m_clip;
    QImage m_image;
    QRectF m_imageTarget;
    bool m_imageFill = false;
    QRectF m_labelFrame;
    double m_labelRadius = 4;
    double m_labelPointSize = 0;
    bool m_cosmetic = false;
    int m_writes = 0;
    std::vector<std::unique_ptr<OverlayLayer>> m_children;
};

} // namespace brevant
