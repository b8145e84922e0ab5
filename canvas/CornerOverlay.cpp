/*
 * Draws the corner-radius handles as small circles in one layer and finds the handle under a page
 * point. For a path, update() fetches the handles and keeps them, and hit() and pathHandle() read
 * that kept list, so update() has to run first. For other nodes the positions are worked out from
 * the node on each call.
 */
#include "canvas/CornerOverlay.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "model/EditorModel.h"
#include "vector/CornerGeometry.h"
#include "vector/GradientGeometry.h"
#include "vector/VectorEditing.h"

#include <QJsonArray>
#include <QPainterPath>

#include <cmath>

namespace brevant {

namespace {

using L1 = QLatin1StringView;

// The keys a path's engine handles depend on.
constexpr const char* kPathShapeKeys[] = {"path",       "pointCorners", "shapeRecipe", "pathWidth",
                                          "pathHeight", "width",        "height",      "componentOwner"};

bool isPath(const QJsonObject& node) { return text(node, L1("kind")) == u"path"; }

// Copies just the keys that are present, so a key that appears, vanishes or changes makes the
// shapes unequal. A change to any key outside the list leaves the kept handles in use.
QJsonObject pathShape(const QJsonObject& node)
{
    QJsonObject shape;
    for (const char* key : kPathShapeKeys)
        if (const auto it = node.constFind(L1(key)); it != node.constEnd())
            shape.insert(it.key(), it.value());
    return shape;
}

} // namespace

CornerOverlay::CornerOverlay(OverlayLayer& root) : m_layer(root)
{
    m_layer.setFill(Qt::white);
    m_layer.setStroke(QColor::fromRgbF(0.32f, 0.49f, 0.81f), 1.5);
    m_layer.setVisible(false);
}

// Positions are in the node's local coordinates. For a path the zoom is not used here, as the kept
// handles were already requested for one.
QList<QPointF> CornerOverlay::handles(const QJsonObject& node, double zoom) const
{
    QList<QPointF> points;
    if (isPath(node)) {
        for (const QJsonObject& handle : m_pathHandles)
            points << QPointF(number(handle, L1("x"), 0), number(handle, L1("y"), 0));
    } else if (const auto corners = CornerGeometry::handles(node, zoom)) {
        points = QList<QPointF>(corners->begin(), corners->end());
    }
    return points;
}

void CornerOverlay::update(const std::optional<QJsonObject>& node, QPointF origin, double zoom, EditorModel& model)
{
    if (!node) {
        m_layer.setVisible(false);
        return;
    }
    m_layer.setVisible(true);
    if (!isPath(*node)) {
        m_cachedZoom = 0;
        m_pathHandles.clear();
        m_cachedGeometry = {};
    } else if (const QJsonObject shape = pathShape(*node); zoom != m_cachedZoom || shape != m_cachedGeometry) {
        // Stored ahead of the request, so a throw cannot cause a new request on each refresh.
        m_cachedGeometry = shape;
        m_cachedZoom = zoom;
        m_pathHandles.clear();
        ++m_requests;
        try {
            const QJsonValue list =
                model.session().vector(VectorRequest::cornerHandles(*node, zoom)).value(L1("handles"));
            for (const QJsonValue& handle : list.toArray())
                if (handle.isObject())
                    m_pathHandles << handle.toObject();
        } catch (const BrevantError&) {
            // No handles until the shape or the zoom changes.
        }
    }
    QPainterPath circles;
    // The circles stay 8 points wide at any zoom: page point (10, 20) at zoom 2 and origin (100,
    // 50) is centred on (120, 90).
    for (const QPointF& local : handles(*node, zoom))
        circles.addEllipse(QRectF(GradientGeometry::page(local, *node) * zoom + origin - QPointF(4, 4), QSizeF(8, 8)));
    m_layer.setPath(circles);
}

std::optional<int> CornerOverlay::hit(QPointF point, const QJsonObject& node, double zoom, double tolerance) const
{
    const QPointF local = GradientGeometry::local(point, node);
    // The reach shrinks as the zoom grows: 6 screen points at zoom 2 are 3 units.
    const double reach = tolerance / zoom;
    const QList<QPointF> points = handles(node, zoom);
    for (qsizetype i = 0; i < points.size(); ++i)
        if (std::hypot(points[i].x() - local.x(), points[i].y() - local.y()) <= reach)
            return int(i);
    return std::nullopt;
}

std::optional<QJsonObject> CornerOverlay::pathHandle(int index) const
{
    if (index < 0 || index >= m_pathHandles.size())
        return std::nullopt;
    return m_pathHandles.at(index);
}

} // namespace brevant
