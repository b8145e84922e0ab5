/*
 * Recomputes the operand outlines and the transform box from the model and the camera on each
 * call, then hands them to named child layers that persist between calls. Points are mapped to
 * canvas coordinates before they reach the layers, so zoom does not enter the stroke widths or the
 * size of the corner squares.
 */
#include "canvas/OperandOverlay.h"

#include "canvas/ConstructionEditing.h"
#include "core/NodeAccess.h"
#include "model/EditorModel.h"
#include "vector/StrokeGeometry.h"

#include <QTransform>

namespace brevant {

namespace {

using L1 = QLatin1StringView;

const QColor kOperand = QColor::fromRgbF(0.08f, 0.47f, 1.0f);

QColor faded(double opacity)
{
    QColor colour = kOperand;
    colour.setAlphaF(float(opacity));
    return colour;
}

} // namespace

void OperandOverlay::update(OverlayLayer& layer, EditorModel& model, QPointF origin, double zoom)
{
    const std::optional<QString>& edited = model.editingOperand();
    const std::optional<QJsonObject> owner = model.selected();
    const std::optional<QStringList> sources = constructionSources(model);
    if (!edited || !owner || !sources || model.interfaceHidden()) {
        layer.setVisible(false);
        return;
    }
    layer.setVisible(true);
    // A page point is scaled first and moved second: with origin (100, 50) and zoom 2, (10, 10)
    // lands at (120, 70).
    QTransform view;
    view.translate(origin.x(), origin.y());
    view.scale(zoom, zoom);
    // The left factor applies first: the owner's placement, then the camera.
    const QTransform full = ConstructionPlacement(*owner).transform * view;

    QPainterPath others;
    QPainterPath active;
    for (const QString& id : *sources) {
        const std::optional<QJsonObject> shown = previewedNode(model, id);
        if (!shown)
            continue;
        const QJsonObject& node = *shown;
        const double w = number(node, L1("width"), 0);
        const double h = number(node, L1("height"), 0);
        // Read from the last call up, this rotates about the node's centre: with x 10 and width 40
        // the centre lands at 30 whatever the rotation.
        QTransform local;
        local.translate(number(node, L1("x"), 0) + w / 2, number(node, L1("y"), 0) + h / 2);
        local.rotate(number(node, L1("rotation"), 0));
        local.translate(-w / 2, -h / 2);
        const QPainterPath outline = (local * full).map(StrokeGeometry::path(node));
        if (id == *edited)
            active = outline;
        else
            others.addPath(outline);
    }

    OverlayLayer& dashed = layer.child(QStringLiteral("others"));
    dashed.setStroke(faded(0.8), 1);
    dashed.setDash({4, 3});
    dashed.setPath(others);
    OverlayLayer& bold = layer.child(QStringLiteral("active"));
    bold.setStroke(kOperand, 1.8);
    bold.setPath(active);

    QPainterPath box;
    QPainterPath squares;
    const QList<QPointF> corners = operandCorners(model);
    // Without exactly four corners both paths stay empty, and setting them below clears the box
    // drawn by an earlier call.
    if (corners.size() == 4) {
        QPolygonF polygon;
        for (const QPointF& corner : corners) {
            // Only the camera is applied here, so the corners must already include the owner's
            // placement.
            const QPointF shown = view.map(corner);
            polygon << shown;
            squares.addRect(QRectF(shown - QPointF(4, 4), QSizeF(8, 8)));
        }
        polygon << polygon.first();
        box.addPolygon(polygon);
    }
    OverlayLayer& frame = layer.child(QStringLiteral("box"));
    frame.setStroke(faded(0.75), 1);
    frame.setPath(box);
    OverlayLayer& handles = layer.child(QStringLiteral("handles"));
    handles.setStroke(kOperand, 1.5);
    handles.setFill(Qt::white);
    handles.setPath(squares);
}

} // namespace brevant
