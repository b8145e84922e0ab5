/*
 * Turns a node's extrusion settings into flat side faces, then paints them or writes them as SVG
 * polygons. The faces are worked out by a script: the node goes in as JSON, the returned list is
 * checked, and drawing and SVG output both start from that same list. The script context is the
 * only shared state; it is filled once in the constructor and used under the lock afterwards. The
 * padding is computed from the node's keys alone, without running the script, so it has to be kept
 * in step with how far the faces reach.
 */
#include "vector/ShapeExtrusion.h"

#include "core/NodeAccess.h"
#include "core/Resource.h"
#include "core/ScriptContext.h"
#include "vector/GeometryValues.h"
#include "core/ScriptRewrite.h"
#include "vector/StrokeGeometry.h"
#include "vector/VectorPath.h"

#include <QFile>
#include <QJsonArray>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brevant {

namespace {

using L1 = QLatin1StringView;

// One call may not hold every renderer for long: the script's own work is bounded,
// this stops anything that still runs away.
constexpr double callTimeLimit = 2.0;

// The flag alone is not enough: it may be set on a node whose kind or role cannot be extruded, and
// then it has no effect.
bool enabled(const QJsonObject& node) { return flag(node, L1("extrudeEnabled")) && ShapeExtrusion::supported(node); }

} // namespace

std::optional<std::array<double, 8>> ShapeExtrusion::quad(const QJsonObject& face)
{
    const QJsonValue value = face.value(L1("points"));
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray points = value.toArray();
    if (points.size() != 8)
        return std::nullopt;
    std::array<double, 8> out{};
    for (qsizetype i = 0; i < 8; ++i) {
        if (!points.at(i).isDouble())
            return std::nullopt;
        out[static_cast<size_t>(i)] = points.at(i).toDouble();
    }
    return out;
}

ShapeExtrusion::ShapeExtrusion()
{
    // Without a context the instance still exists, with m_context null; faces() tests for that and
    // returns no faces.
    auto context = ScriptContext::create();
    if (!context)
        return;
    m_context = std::make_unique<ScriptContext>(std::move(*context));
    m_context->setExecutionTimeLimit(callTimeLimit);
    // Both scripts run in the same context, in this order, so globals set by the first are there
    // for the second and for later calls.
    for (const char* name : {"corners.js", "vector.js"}) {
        // A missing file stops the program inside Resource::path (broken installation).
        QFile file(Resource::path(QString::fromLatin1(name)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString source = ScriptRewrite::classicScript(QString::fromUtf8(file.readAll()));
        JSValueRef exception = nullptr;
        m_context->evaluate(source, &exception, QString::fromLatin1(name));
    }
}

ShapeExtrusion::~ShapeExtrusion() = default;

ShapeExtrusion& ShapeExtrusion::shared()
{
    static ShapeExtrusion instance;
    return instance;
}

const QStringList& ShapeExtrusion::keys()
{
    static const QStringList list{QStringLiteral("extrudeEnabled"), QStringLiteral("extrudeDepth"),
                                  QStringLiteral("extrudeAngle"), QStringLiteral("extrudeLight")};
    return list;
}

bool ShapeExtrusion::supported(const QJsonObject& node)
{
    const QString kind = text(node, L1("kind"));
    // A path counts as closed when its data holds a capital Z anywhere; one closed subpath is
    // enough, even beside open ones.
    const bool shape = kind == u"rect" || kind == u"ellipse"
                       || (kind == u"path" && text(node, L1("path")).contains(u'Z'));
    if (!shape)
        return false;
    for (const char* key : {"isFrame", "isGroup", "isMask", "isPageBackground", "brushProcedural"})
        if (flag(node, QLatin1StringView(key)))
            return false;
    return true;
}

ShapeExtrusion::Padding ShapeExtrusion::padding(const QJsonObject& node, double scale)
{
    const double s = StrokeGeometry::padding(node, scale);
    const Padding stroke{s, s, s, s};
    if (!enabled(node))
        return stroke;
    const auto fill = node.constFind(L1("fillEnabled"));
    // Only a stored boolean or number can switch the fill off here; a missing key or a value of
    // another type keeps the extrusion's reach.
    if (fill != node.constEnd() && (fill->isBool() || fill->isDouble()) && !flag(node, L1("fillEnabled")))
        return stroke;
    double depth = number(node, L1("extrudeDepth"), 32);
    // NaN is tested first because std::clamp would hand it back unchanged.
    depth = std::isnan(depth) ? 0 : std::clamp(depth, 0.0, 1600.0);
    const double d = depth * scale;
    const double theta = std::fmod(number(node, L1("extrudeAngle"), 45), 360.0) * std::numbers::pi / 180;
    const double b = seamWidth / 2 * scale;
    auto side = [&](double reach) { return std::max(s, std::ceil(b + std::max(reach, 0.0))); };
    // Each side takes the larger of the stroke's reach and the extrusion's. With no stroke, scale
    // 1, depth 32 and angle 45, the offset is about 22.63 both ways; with half a seam (0.175) that
    // rounds up to 23 right and below, while left and top get 1 for the seam alone.
    return {side(-std::cos(theta) * d), side(-std::sin(theta) * d), side(std::cos(theta) * d),
            side(std::sin(theta) * d)};
}

QList<QJsonObject> ShapeExtrusion::faces(const QJsonObject& node)
{
    if (!enabled(node))
        return {};
    // Held until the result is converted, since the script values belong to the context that all
    // threads share.
    std::lock_guard lock(m_lock);
    if (!m_context)
        return {};
    JSValueRef exception = nullptr;
    const JSValueRef function = m_context->global(QStringLiteral("extrusionFaces"));
    const JSValueRef argument = m_context->fromJson(QJsonValue(node));
    const JSValueRef result = m_context->call(function, std::span<const JSValueRef>(&argument, 1), &exception);
    if (!result || exception)
        return {};
    const std::optional<QJsonValue> value = m_context->toJson(result);
    if (!value || !value->isArray())
        return {};
    QList<QJsonObject> out;
    for (const QJsonValue& face : value->toArray()) {
        // One entry that is not an object drops the whole list, so a half-valid result is never
        // drawn in part.
        if (!face.isObject())
            return {};
        out.append(face.toObject());
    }
    return out;
}

void ShapeExtrusion::drawFaces(const QList<QJsonObject>& faces, QPainter& painter)
{
    painter.save();
    for (const QJsonObject& face : faces) {
        const auto points = quad(face);
        if (!points)
            continue;
        const QColor color = GeometryValues::hexColor(text(face, L1("color")));
        QPolygonF polygon;
        for (size_t i = 0; i < 8; i += 2)
            polygon << QPointF((*points)[i], (*points)[i + 1]);
        QPainterPath path;
        path.addPolygon(polygon);
        // Closing the outline gives the seam line its fourth edge and a join at the first corner.
        path.closeSubpath();
        painter.fillPath(path, color);
        painter.strokePath(path, QPen(color, seamWidth, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    }
    painter.restore();
}

void ShapeExtrusion::draw(const QJsonObject& node, QPainter& painter) { drawFaces(faces(node), painter); }

QString ShapeExtrusion::svgFaces(const QList<QJsonObject>& faces)
{
    QString out;
    for (const QJsonObject& face : faces) {
        QString numbers;
        const QJsonValue value = face.value(L1("points"));
        if (value.isArray()) {
            const QJsonArray points = value.toArray();
            const bool allNumbers =
                std::all_of(points.begin(), points.end(), [](const QJsonValue& v) { return v.isDouble(); });
            // A single non-number leaves the list empty, but the polygon element is still written,
            // with empty points.
            if (allNumbers)
                for (qsizetype i = 0; i < points.size(); ++i) {
                    if (i)
                        numbers += u' ';
                    numbers += VectorPath::number(points.at(i).toDouble());
                }
        }
        // The colour is document text: a collaborator's node may carry anything.
        const QString color = GeometryValues::escaped(text(face, L1("color")));
        // The stroke width is seamWidth written out as text; change the two together, or canvas
        // and SVG seams will differ.
        out += QStringLiteral("<polygon") + GeometryValues::attribute(L1("points"), numbers)
               + GeometryValues::attribute(L1("fill"), color) + GeometryValues::attribute(L1("stroke"), color)
               + GeometryValues::attribute(L1("stroke-width"), QStringLiteral(".35"))
               + GeometryValues::attribute(L1("stroke-linejoin"), QStringLiteral("round")) + QStringLiteral("/>");
    }
    return out;
}

QString ShapeExtrusion::svg(const QJsonObject& node) { return svgFaces(faces(node)); }

} // namespace brevant
