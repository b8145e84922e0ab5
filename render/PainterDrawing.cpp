#include "render/PainterDrawing.h"

#include "render/Compositor.h"

#include <QGlyphRun>
#include <QLinearGradient>
#include <QRadialGradient>
#include <QRawFont>

#include <algorithm>
#include <cmath>
#include <list>

namespace brevant {

struct PainterDrawing::Layer {
    QImage image;
    QPoint offset; // device position of the layer image
    std::unique_ptr<QPainter> painter;
    double opacity = 1;
    BlendMode mode = BlendMode::Normal;
};

namespace {

void setUp(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setPen(Qt::NoPen);
}

Qt::FillRule qtRule(FillRule rule)
{
    return rule == FillRule::NonZero ? Qt::WindingFill : Qt::OddEvenFill;
}

std::optional<QPainter::CompositionMode> qtMode(BlendMode mode)
{
    switch (mode) {
    case BlendMode::Normal: return QPainter::CompositionMode_SourceOver;
    case BlendMode::Multiply: return QPainter::CompositionMode_Multiply;
    case BlendMode::Screen: return QPainter::CompositionMode_Screen;
    case BlendMode::Overlay: return QPainter::CompositionMode_Overlay;
    case BlendMode::Darken: return QPainter::CompositionMode_Darken;
    case BlendMode::Lighten: return QPainter::CompositionMode_Lighten;
    case BlendMode::ColorDodge: return QPainter::CompositionMode_ColorDodge;
    case BlendMode::ColorBurn: return QPainter::CompositionMode_ColorBurn;
    case BlendMode::HardLight: return QPainter::CompositionMode_HardLight;
    case BlendMode::SoftLight: return QPainter::CompositionMode_SoftLight;
    case BlendMode::Difference: return QPainter::CompositionMode_Difference;
    case BlendMode::Exclusion: return QPainter::CompositionMode_Exclusion;
    default: return std::nullopt;
    }
}

// Raw fonts are costly to open; runs of one face come in bursts, so a few are kept per
// thread.
QRawFont rawFont(const FontFace& face, double size)
{
    struct Entry {
        FontFace face;
        QRawFont font;
    };
    thread_local std::list<Entry> recent;
    for (auto it = recent.begin(); it != recent.end(); ++it) {
        if (it->face == face) {
            recent.splice(recent.begin(), recent, it);
            QRawFont f = recent.front().font;
            f.setPixelSize(size);
            return f;
        }
    }
    QRawFont font;
    if (!face.data.isEmpty())
        font.loadFromData(face.data, size, QFont::PreferNoHinting);
    else if (!face.path.isEmpty())
        font.loadFromFile(face.path, size, QFont::PreferNoHinting);
    recent.push_front({face, font});
    if (recent.size() > 8)
        recent.pop_back();
    return font;
}

} // namespace

PainterDrawing::PainterDrawing(QImage* image)
    : base_(image)
    , basePainter_(std::make_unique<QPainter>(image))
{
    setUp(*basePainter_);
}

PainterDrawing::~PainterDrawing()
{
    finish();
}

void PainterDrawing::finish()
{
    while (!layers_.empty())
        endLayer();
    if (basePainter_ && basePainter_->isActive())
        basePainter_->end();
}

QPainter& PainterDrawing::painter() const
{
    return layers_.empty() ? *basePainter_ : *layers_.back()->painter;
}

void PainterDrawing::save()
{
    painter().save();
}

void PainterDrawing::restore()
{
    painter().restore();
}

QTransform PainterDrawing::transform() const
{
    if (layers_.empty())
        return basePainter_->transform();
    const QPoint o = layers_.back()->offset;
    return painter().transform() * QTransform::fromTranslate(o.x(), o.y());
}

void PainterDrawing::setTransform(const QTransform& t)
{
    if (layers_.empty()) {
        basePainter_->setTransform(t);
        return;
    }
    const QPoint o = layers_.back()->offset;
    painter().setTransform(t * QTransform::fromTranslate(-o.x(), -o.y()));
}

void PainterDrawing::clip(const QPainterPath& path, FillRule rule)
{
    QPainterPath p = path;
    p.setFillRule(qtRule(rule));
    painter().setClipPath(p, Qt::IntersectClip);
}

QBrush PainterDrawing::brush(const Paint& paint) const
{
    if (!paint.gradient)
        return QBrush(paint.color.toRgb());
    const Gradient& g = *paint.gradient;
    QGradientStops stops;
    for (const GradientStop& s : g.stops)
        stops.append({std::clamp(s.position, 0.0, 1.0), s.color.toRgb()});
    std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (stops.isEmpty())
        stops = {{0.0, QColor(Qt::transparent)}, {1.0, QColor(Qt::transparent)}};
    // Without extension the colour ends at the first or last stop.
    constexpr double eps = 1e-6;
    if (!g.extendStart) {
        if (stops.front().first <= eps)
            stops.front().first = eps;
        stops.prepend({0.0, QColor(Qt::transparent)});
    }
    if (!g.extendEnd) {
        if (stops.back().first >= 1 - eps)
            stops.back().first = 1 - eps;
        stops.append({1.0, QColor(Qt::transparent)});
    }
    if (g.type == Gradient::Type::Radial) {
        QRadialGradient r(g.start, std::max(g.radius, 1e-9), g.start);
        r.setStops(stops);
        r.setSpread(QGradient::PadSpread);
        return QBrush(r);
    }
    QLinearGradient l(g.start, g.end);
    l.setStops(stops);
    l.setSpread(QGradient::PadSpread);
    return QBrush(l);
}

void PainterDrawing::fill(const QPainterPath& path, FillRule rule, const Paint& paint)
{
    QPainterPath p = path;
    p.setFillRule(qtRule(rule));
    painter().fillPath(p, brush(paint));
}

void PainterDrawing::stroke(const QPainterPath& path, const StrokeStyle& style, const Paint& paint)
{
    if (!(style.width > 0))
        return;
    QPen pen(brush(paint), style.width, Qt::SolidLine, style.cap, style.join);
    pen.setMiterLimit(style.miterLimit);
    if (!style.dashes.isEmpty()) {
        // QPen dashes are in units of the width.
        QList<qreal> pattern;
        for (double d : style.dashes)
            pattern.append(std::max(d, 0.0) / style.width);
        if (pattern.size() % 2)
            pattern += pattern;
        pen.setDashPattern(pattern);
        pen.setDashOffset(style.dashOffset / style.width);
    }
    QPainter& p = painter();
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(pen);
    p.drawPath(path);
    p.restore();
}

void PainterDrawing::drawImage(const QImage& image, const QRectF& target, bool smooth)
{
    if (image.isNull() || target.isEmpty())
        return;
    QPainter& p = painter();
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    p.drawImage(target, image);
    p.restore();
}

void PainterDrawing::drawGlyphs(const GlyphRun& run, const Paint& paint)
{
    const qsizetype n = std::min(run.glyphs.size(), run.positions.size());
    if (n == 0)
        return;
    QPainter& p = painter();
    if (!run.outlines.isEmpty() || paint.gradient) {
        QPainterPath all;
        all.setFillRule(Qt::WindingFill);
        if (!run.outlines.isEmpty()) {
            for (qsizetype i = 0; i < std::min(n, run.outlines.size()); ++i)
                all.addPath(run.outlines[i].translated(run.positions[i]));
        } else {
            const QRawFont font = rawFont(run.face, run.size);
            if (!font.isValid())
                return;
            for (qsizetype i = 0; i < n; ++i)
                all.addPath(font.pathForGlyph(run.glyphs[i]).translated(run.positions[i]));
        }
        p.fillPath(all, brush(paint));
        return;
    }
    const QRawFont font = rawFont(run.face, run.size);
    if (!font.isValid())
        return;
    QGlyphRun glyphs;
    glyphs.setRawFont(font);
    glyphs.setGlyphIndexes(run.glyphs.first(n));
    glyphs.setPositions(run.positions.first(n));
    p.save();
    p.setPen(QPen(paint.color.toRgb()));
    p.drawGlyphRun(QPointF(0, 0), glyphs);
    p.restore();
}

void PainterDrawing::beginLayer(double opacity, BlendMode mode)
{
    QPainter& p = painter();
    const QPoint parentOffset = layers_.empty() ? QPoint() : layers_.back()->offset;
    const QImage& parentImage = layers_.empty() ? *base_ : layers_.back()->image;
    QRect device = QRect(parentOffset, parentImage.size());
    if (p.hasClipping())
        device &= p.transform().mapRect(p.clipBoundingRect()).toAlignedRect().translated(parentOffset);
    auto layer = std::make_unique<Layer>();
    layer->offset = device.topLeft();
    layer->opacity = std::clamp(opacity, 0.0, 1.0);
    layer->mode = mode;
    layer->image = QImage(device.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    layer->image.fill(0);
    layer->painter = std::make_unique<QPainter>(&layer->image);
    setUp(*layer->painter);
    const QTransform user = transform();
    layer->painter->setTransform(user * QTransform::fromTranslate(-layer->offset.x(), -layer->offset.y()));
    layers_.push_back(std::move(layer));
}

void PainterDrawing::endLayer()
{
    if (layers_.empty())
        return;
    std::unique_ptr<Layer> layer = std::move(layers_.back());
    layers_.pop_back();
    layer->painter->end();
    QPainter& p = painter();
    const QPoint parentOffset = layers_.empty() ? QPoint() : layers_.back()->offset;
    const QPoint at = layer->offset - parentOffset;
    p.save();
    p.resetTransform();
    if (const auto mode = qtMode(layer->mode)) {
        p.setOpacity(layer->opacity);
        p.setCompositionMode(*mode);
        p.drawImage(at, layer->image);
    } else {
        // Blend per pixel against what lies under the layer, then put the result down
        // with Source so the clip (and its antialiasing) still decides where it lands.
        QImage& parentImage = layers_.empty() ? *base_ : layers_.back()->image;
        const QRect area = QRect(at, layer->image.size()) & parentImage.rect();
        if (!area.isEmpty()) {
            QImage under = parentImage.copy(area);
            for (int y = 0; y < area.height(); ++y) {
                const auto* s = reinterpret_cast<const uint32_t*>(layer->image.constScanLine(y + area.y() - at.y())) +
                                (area.x() - at.x());
                blendRow(layer->mode, s, reinterpret_cast<uint32_t*>(under.scanLine(y)), area.width(),
                         float(layer->opacity));
            }
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(area.topLeft(), under);
        }
    }
    p.restore();
}

} // namespace brevant
