#include "render/NodePainting.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "render/Colour.h"
#include "render/ImageCrop.h"
#include "vector/CornerGeometry.h"
#include "vector/GradientGeometry.h"
#include "vector/GradientStops.h"
#include "vector/ShapeExtrusion.h"
#include "vector/StrokeGeometry.h"
#include "vector/VectorPath.h"

#include <QJsonArray>
#include <QLineF>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace brevant {

namespace {

using L1 = QLatin1StringView;

// "fillEnabled" switches the fill off only for JSON false or the number 0.
bool fillOn(const QJsonObject& node)
{
    const auto it = node.constFind(L1("fillEnabled"));
    if (it == node.constEnd())
        return true;
    return !((it->isBool() && !it->toBool()) || (it->isDouble() && it->toDouble() == 0));
}

FillRule ruleOf(Qt::FillRule rule) { return rule == Qt::WindingFill ? FillRule::nonZero : FillRule::evenOdd; }

// The extrusion's side faces, back to front, each filled and outlined in its colour.
void drawExtrusion(const QJsonObject& node, Drawing& drawing)
{
    StrokePen seam;
    seam.width = ShapeExtrusion::seamWidth;
    seam.cap = Qt::FlatCap;
    seam.join = Qt::RoundJoin;
    for (const QJsonObject& face : ShapeExtrusion::shared().faces(node)) {
        const auto points = ShapeExtrusion::quad(face);
        if (!points)
            continue;
        QPolygonF polygon;
        for (size_t i = 0; i < 8; i += 2)
            polygon << QPointF((*points)[i], (*points)[i + 1]);
        QPainterPath path;
        path.addPolygon(polygon);
        path.closeSubpath();
        const Paint paint = Paint::solid(colorFromHex(text(face, L1("color"))));
        drawing.fill(path, FillRule::nonZero, paint);
        drawing.stroke(path, seam, paint);
    }
}

Gradient gradientOf(const QJsonObject& node)
{
    Gradient g;
    for (const GradientStops::GradientStop& stop : GradientStops::read(node)) {
        QColor c = colorFromHex(stop.color);
        c.setAlphaF(float(std::clamp(stop.opacity, 0.0, 1.0)));
        g.stops.append({stop.position, c});
    }
    const GradientGeometry::Points points = GradientGeometry::points(node);
    if (text(node, L1("gradientType"), QStringLiteral("none")) == L1("radial")) {
        g.type = Gradient::Type::radial;
        g.start = points.center;
        g.end = points.center;
        g.radius = QLineF(points.center, points.end).length();
        g.extendStart = false;
        g.extendEnd = true;
    } else {
        g.type = Gradient::Type::linear;
        g.start = points.start;
        g.end = points.end;
        g.extendStart = true;
        g.extendEnd = true;
    }
    return g;
}

// The placed image, with the decoded picture's size as its natural size; the caller
// clips to the frame.
void drawImage(PageRenderer& renderer, const QJsonObject& node, Drawing& drawing)
{
    const QImage image = renderer.source(text(node, L1("src")));
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return;
    QJsonObject sized = node;
    sized.insert(QStringLiteral("naturalWidth"), image.width());
    sized.insert(QStringLiteral("naturalHeight"), image.height());
    drawing.drawImage(image, ImageCrop::placement(sized), true);
}

// The shape's fill under its clip. False when path data cannot be parsed.
bool drawShape(const QJsonObject& node, const QString& kind, Drawing& drawing, double width, double height, bool fill)
{
    QPainterPath shape;
    FillRule rule = FillRule::nonZero;
    if (kind == L1("path")) {
        try {
            VectorPath::parse(text(node, L1("path")));
        } catch (const BrevantError&) {
            return false;
        }
        // The parsed data scaled from its path box to the node's box.
        shape = StrokeGeometry::path(node);
        rule = ruleOf(StrokeGeometry::qtFillRule(node));
    } else if (kind == L1("ellipse")) {
        shape.addEllipse(QRectF(0, 0, width, height));
    } else {
        shape = CornerGeometry::path(node);
    }
    if (!fill)
        return true;
    if (kind == L1("path")) {
        // Path data is filled as itself, under a clip of its box: the same pixels as
        // the box seen through the shape, without clipping by a path that may be
        // tangled and tens of thousands of points long.
        drawing.save();
        const bool gradient = text(node, L1("gradientType"), QStringLiteral("none")) != L1("none");
        if (!gradient) {
            QPainterPath box;
            box.addRect(QRectF(0, 0, width, height));
            drawing.clip(box, FillRule::nonZero);
        }
        drawing.fill(shape, rule,
                     gradient ? Paint::of(gradientOf(node))
                              : Paint::solid(colorFromHex(text(node, L1("fill"), QStringLiteral("#FFFFFF")))));
        drawing.restore();
        return true;
    }
    drawing.save();
    drawing.clip(shape, rule);
    QPainterPath box;
    if (text(node, L1("gradientType"), QStringLiteral("none")) != L1("none")) {
        // A gradient covers all of the clip, also where the shape reaches beyond its box.
        box.addRect(shape.boundingRect().united(QRectF(0, 0, width, height)));
        drawing.fill(box, FillRule::nonZero, Paint::of(gradientOf(node)));
    } else {
        box.addRect(QRectF(0, 0, width, height));
        drawing.fill(box, FillRule::nonZero,
                     Paint::solid(colorFromHex(text(node, L1("fill"), QStringLiteral("#FFFFFF")))));
    }
    drawing.restore();
    return true;
}

// A procedural brush stroke: the brush engine's outline parts, inside its spray
// stencil; nothing until the brush engine is installed.
void drawBrushStroke(const QJsonObject& node, Drawing& drawing, const Paint& paint)
{
    const StrokeGeometry::BrushGeometry brush = StrokeGeometry::brushGeometry();
    if (!brush.outline)
        return;
    drawing.save();
    if (brush.stencil)
        if (const std::optional<QPainterPath> stencil = brush.stencil(node))
            drawing.clip(*stencil, FillRule::nonZero);
    drawing.fill(brush.outline(node), FillRule::nonZero, paint);
    drawing.restore();
}

// The stroke and its end markers, in the stroke colour. A centred stroke is a stroke of
// the outline with the node's pen. A pen cannot say inside or outside: such a stroke is
// the exact region between the outline and its offset, filled; where that region cannot
// be cut (or would take long: path data may cross itself in countless places), the
// doubled pen's stroke seen through the shape or its complement, which gives the same
// pixels.
void drawStroke(const QJsonObject& node, Drawing& drawing)
{
    if (!(number(node, L1("strokeWidth"), 0) > 0))
        return;
    const Paint paint = Paint::solid(colorFromHex(text(node, L1("stroke"), QStringLiteral("#203B30"))));
    if (flag(node, L1("brushProcedural"))) {
        drawBrushStroke(node, drawing, paint);
        return;
    }
    const QPainterPath shape = StrokeGeometry::path(node);
    const QString alignment = StrokeGeometry::alignment(node);
    const StrokeGeometry::Pen p = StrokeGeometry::pen(node);
    const StrokePen pen{p.width, p.cap, p.join, p.miterLimit, p.dashes, p.dashOffset};
    const std::optional<QPainterPath> region = alignment == L1("center") || text(node, L1("kind")) == L1("path")
                                                   ? std::nullopt
                                                   : StrokeGeometry::outline(shape, node);
    if (alignment == L1("center")) {
        drawing.stroke(shape, pen, paint);
    } else if (region) {
        if (!region->isEmpty())
            drawing.fill(*region, ruleOf(region->fillRule()), paint);
    } else if (!shape.isEmpty()) {
        drawing.beginLayer(1, BlendMode::normal);
        drawing.stroke(shape, pen, paint);
        drawing.maskLayer(shape, ruleOf(StrokeGeometry::qtFillRule(node)), alignment == L1("outside"));
        drawing.endLayer();
    }
    const QPainterPath ends = StrokeGeometry::markers(shape, node);
    if (!ends.isEmpty())
        drawing.fill(ends, FillRule::nonZero, paint);
}

} // namespace

bool drawArtwork(PageRenderer& renderer, const QJsonObject& node, Drawing& drawing,
                 const NodePaintingServices& services)
{
    const double width = number(node, L1("width"), 0);
    const double height = number(node, L1("height"), 0);
    const QString kind = text(node, L1("kind"));
    const bool fill = fillOn(node);

    // The extrusion lies under everything else of the node.
    if (flag(node, L1("extrudeEnabled")))
        drawExtrusion(node, drawing);

    if (kind == L1("text")) {
        if (fill && services.drawText)
            services.drawText(node, drawing);
        return true; // text never gets a stroke here
    }

    if (kind == L1("image")) {
        drawing.save();
        drawing.clip(CornerGeometry::path(node), FillRule::nonZero);
        drawImage(renderer, node, drawing);
        drawing.restore();
    } else if (!drawShape(node, kind, drawing, width, height, fill)) {
        return false;
    }

    if (kind == L1("rect") || kind == L1("ellipse") || kind == L1("image") || kind == L1("path"))
        drawStroke(node, drawing);
    return true;
}

QJsonObject silhouette(QJsonObject node)
{
    node.insert(QLatin1StringView("fill"), QStringLiteral("#FFFFFF"));
    node.insert(QLatin1StringView("fillEnabled"), true);
    node.insert(QLatin1StringView("strokeWidth"), 0);
    node.insert(QLatin1StringView("gradientType"), QStringLiteral("none"));
    return node;
}

PageRenderer::Services withPainting(PageRenderer::Services services, NodePaintingServices painting)
{
    services.drawArtwork = [painting = std::move(painting)](PageRenderer& renderer, const QJsonObject& node,
                                                            Drawing& drawing) {
        return drawArtwork(renderer, node, drawing, painting);
    };
    return services;
}

} // namespace brevant
