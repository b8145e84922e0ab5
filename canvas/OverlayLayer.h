#pragma once

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QString>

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

    const QString& name() const { return name_; }
    // The child of that name, made (last in paint order) when missing.
    OverlayLayer& child(const QString& name);
    const OverlayLayer* find(const QString& name) const;
    // Removes the children whose names are not kept.
    void keepOnly(const QStringList& names);
    const std::vector<std::unique_ptr<OverlayLayer>>& children() const { return children_; }

    void setVisible(bool visible);
    // Moves this layer and its children on screen: a pan rewrites no path.
    void setOffset(QPointF offset);
    void setPath(const QPainterPath& path);
    void setStroke(const QColor& colour, double width);
    void setFill(const QColor& colour);
    // On and off lengths of a dashed stroke, in stroke widths; empty for a solid one.
    void setDash(const QList<qreal>& pattern);
    void setText(const QString& text, QPointF position);
    // Plain text is written in the stroke colour; otherwise white on a pill of it.
    void setPlainText(bool plain);

    bool visible() const { return visible_; }
    QPointF offset() const { return offset_; }
    const QPainterPath& path() const { return path_; }
    const QString& text() const { return text_; }
    const QColor& strokeColour() const { return stroke_; }
    const QList<qreal>& dash() const { return dash_; }

    // Property writes made in this layer and below since it was made.
    int writes() const;

    void paint(QPainter& painter) const;

private:
    QString name_;
    bool visible_ = true;
    QPointF offset_;
    QPainterPath path_;
    QColor stroke_;
    double strokeWidth_ = 1;
    QColor fill_;
    QList<qreal> dash_;
    QString text_;
    QPointF textPosition_;
    bool plainText_ = false;
    int writes_ = 0;
    std::vector<std::unique_ptr<OverlayLayer>> children_;
};

} // namespace brevant
