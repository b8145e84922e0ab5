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

OverlayLayer::OverlayLayer(QString name) : name_(std::move(name)) { }

OverlayLayer& OverlayLayer::child(const QString& name)
{
    for (const auto& layer : children_)
        if (layer->name() == name)
            return *layer;
    children_.push_back(std::make_unique<OverlayLayer>(name));
    return *children_.back();
}

const OverlayLayer* OverlayLayer::find(const QString& name) const
{
    for (const auto& layer : children_)
        if (layer->name() == name)
            return layer.get();
    return nullptr;
}

void OverlayLayer::keepOnly(const QStringList& names)
{
    std::erase_if(children_,
                  [&](const std::unique_ptr<OverlayLayer>& layer) { return !names.contains(layer->name()); });
}

void OverlayLayer::setVisible(bool visible)
{
    if (visible_ == visible)
        return;
    visible_ = visible;
    ++writes_;
}

void OverlayLayer::setOffset(QPointF offset)
{
    if (offset_ == offset)
        return;
    offset_ = offset;
    ++writes_;
}

void OverlayLayer::setPath(const QPainterPath& path)
{
    if (samePath(path_, path))
        return;
    path_ = path;
    ++writes_;
}

void OverlayLayer::setStroke(const QColor& colour, double width)
{
    if (stroke_ == colour && strokeWidth_ == width)
        return;
    stroke_ = colour;
    strokeWidth_ = width;
    ++writes_;
}

void OverlayLayer::setFill(const QColor& colour)
{
    if (fill_ == colour)
        return;
    fill_ = colour;
    ++writes_;
}

void OverlayLayer::setDash(const QList<qreal>& pattern)
{
    if (dash_ == pattern)
        return;
    dash_ = pattern;
    ++writes_;
}

void OverlayLayer::setText(const QString& text, QPointF position)
{
    if (text_ == text && textPosition_ == position)
        return;
    text_ = text;
    textPosition_ = position;
    ++writes_;
}

void OverlayLayer::setPlainText(bool plain)
{
    if (plainText_ == plain)
        return;
    plainText_ = plain;
    ++writes_;
}

int OverlayLayer::writes() const
{
    int total = writes_;
    for (const auto& layer : children_)
        total += layer->writes();
    return total;
}

void OverlayLayer::paint(QPainter& painter) const
{
    if (!visible_)
        return;
    const bool moved = !offset_.isNull();
    if (moved) {
        painter.save();
        painter.translate(offset_);
    }
    if (!path_.isEmpty()) {
        QPen pen = stroke_.isValid() ? QPen(stroke_, strokeWidth_) : QPen(Qt::NoPen);
        if (!dash_.isEmpty() && stroke_.isValid())
            pen.setDashPattern(dash_);
        painter.setPen(pen);
        painter.setBrush(fill_.isValid() ? QBrush(fill_) : QBrush(Qt::NoBrush));
        painter.drawPath(path_);
    }
    if (!text_.isEmpty() && plainText_) {
        painter.setPen(stroke_.isValid() ? stroke_ : QColor(Qt::black));
        painter.drawText(textPosition_ + QPointF(0, QFontMetricsF(painter.font()).ascent()), text_);
    } else if (!text_.isEmpty()) {
        // A label: the text on a pill of the stroke colour.
        const QFontMetricsF metrics(painter.font());
        const QRectF box(textPosition_, QSizeF(metrics.horizontalAdvance(text_) + 10, metrics.height() + 4));
        painter.setPen(Qt::NoPen);
        painter.setBrush(stroke_.isValid() ? stroke_ : QColor(0x98, 0x62, 0xd3));
        painter.drawRoundedRect(box, 4, 4);
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignCenter, text_);
    }
    for (const auto& layer : children_)
        layer->paint(painter);
    if (moved)
        painter.restore();
}

} // namespace brevant
