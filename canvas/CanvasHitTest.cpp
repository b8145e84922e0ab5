/*
 * Finds what lies under the pointer, either a node of the page or a handle around the selection.
 * hitTestNode brings the index up to date through refreshHitIndex, takes candidates from it and
 * returns the first that passes the exact test in hitsNode. selectionHandle instead measures
 * against the frame that selectedNode supplies, and uses the point as given, without pagePoint.
 * Both paths read m_visibleSnapshot, though hitTestNode turns to the model's visible document when
 * it is empty.
 */
#include "canvas/CanvasView.h"

#include "core/NodeAccess.h"

#include "canvas/SelectionResize.h"
#include "core/BrevantError.h"
#include "model/MultiSelectionTransform.h"
#include "render/ImageCrop.h"
#include "vector/StrokeGeometry.h"
#include "vector/VectorPath.h"

#include <QPainterPathStroker>
#include <QTransform>

#include <cmath>

namespace brevant {

namespace {

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// A path node by its parsed fill and a stroke band at least 12 screen points wide; a box
// when the path text does not parse.
bool hitsNode(QPointF local, const QJsonObject& node, double zoom)
{
    // A missing width or height counts as 0, and the box test at the end then fails for every
    // point.
    const double w = number(node, QLatin1StringView("width"), 0), h = number(node, QLatin1StringView("height"), 0);
    if (node.value(QLatin1StringView("kind")).toString() == u"path") {
        std::optional<QPainterPath> path;
        try {
            path = VectorPath::parse(node.value(QLatin1StringView("path")).toString())->painterPath();
        } catch (const BrevantError&) {
        }
        if (path) {
            const double pw = number(node, QLatin1StringView("pathWidth"), w);
            const double ph = number(node, QLatin1StringView("pathHeight"), h);
            // The path is stretched from its own size to the node's: a pathWidth of 100 in a node
            // 250 wide gives a factor of 2.5. The floor of 1 prevents division by zero.
            const double sx = w / std::max(pw, 1.0), sy = h / std::max(ph, 1.0);
            if (!std::isfinite(sx) || !std::isfinite(sy))
                return false;
            QPainterPath scaled = QTransform::fromScale(sx, sy).map(*path);
            const QJsonValue fill = node.value(QLatin1StringView("fillEnabled"));
            // Only an explicit false turns the fill off; a missing or non-boolean value counts as
            // filled.
            if (!(fill.isBool() && !fill.toBool())) {
                scaled.setFillRule(StrokeGeometry::fillRule(node) == u"nonzero" ? Qt::WindingFill : Qt::OddEvenFill);
                if (scaled.contains(local))
                    return true;
            }
            const double stroke = number(node, QLatin1StringView("strokeWidth"), 0);
            if (stroke <= 0)
                return false;
            QPainterPathStroker stroker;
            // Dividing by zoom keeps the band's width constant on screen. For a stroke of 10, zoom
            // 0.5 gives max(10, 24) = 24, while zoom 2 gives max(10, 6) = 10.
            stroker.setWidth(std::max(stroke, 12 / zoom));
            stroker.setCapStyle(Qt::RoundCap);
            stroker.setJoinStyle(Qt::RoundJoin);
            stroker.setMiterLimit(10);
            QPainterPath band = stroker.createStroke(scaled);
            // A stroke outline can overlap itself, and under the odd-even rule those overlaps
            // would read as holes.
            band.setFillRule(Qt::WindingFill);
            return band.contains(local);
        }
    }
    return local.x() >= 0 && local.y() >= 0 && local.x() < w && local.y() < h;
}

} // namespace

void CanvasView::refreshHitIndex()
{
    EditorModel* model = m_model.data();
    if (!model)
        return;
    const int revision = model->revision();
    if (revision == m_hitIndexRevision && m_hitIndexPage == model->pageID())
        return;
    // The very next revision that touched none of the nodes leaves the index as it is.
    const NodeChanges& changes = model->changedNodes();
    // The model's change list covers one step. With the index at 41 and the model at 42 it
    // describes the whole gap; at 43 it would miss a revision, so a default NodeChanges is passed
    // instead.
    const bool next = revision == m_hitIndexRevision + 1 && m_hitIndexPage == model->pageID();
    const bool untouched = next && !changes.everything && changes.ids.isEmpty();
    // The stamps advance even when the rows stay as they are; otherwise the following revision
    // would look like a gap of two.
    m_hitIndexRevision = revision;
    m_hitIndexPage = model->pageID();
    if (untouched)
        return;
    // The next revision rereads only the rows of the nodes it changed.
    m_hitIndex.update(model->visibleDocument(), model->layers(), next ? changes : NodeChanges{});
    // Starting again from 0 lets the maximum shrink when the widest stroke is removed.
    m_hitIndexStroke = 0;
    for (const LayerItem& item : m_hitIndex.layers())
        m_hitIndexStroke = std::max(m_hitIndexStroke, number(item.values, QLatin1StringView("strokeWidth"), 0));
}

std::optional<QString> CanvasView::hitTestNode(QPointF point)
{
    EditorModel* model = m_model.data();
    if (!model)
        return std::nullopt;
    const QPointF q = pagePoint(point);
    const std::optional<QString> mask = model->editingMaskID();
    // The mask being edited is tested ahead of the index, so it wins over whatever lies above it.
    // A miss falls through to the normal search.
    if (mask) {
        const auto found = model->visibleDocument().constFind(*mask);
        if (found != model->visibleDocument().constEnd() && DesignGeometry::contains(q, found->toObject()))
            return mask;
    }
    refreshHitIndex();
    const QJsonObject& shown = m_visibleSnapshot.isEmpty() ? model->visibleDocument() : m_visibleSnapshot;
    // A stroke reaches half its width beyond the shape, so the search widens by that much plus 1.
    // With a widest stroke of 30 at zoom 1 the margin is 16; at zoom 0.25 the 12-point band
    // becomes 48 and the margin 25.
    const double margin = std::max(m_hitIndexStroke, 12 / m_zoom) / 2 + 1;
    const QList<LayerItem>& layers = m_hitIndex.layers();
    for (const qsizetype index : m_hitIndex.candidates(q, margin)) {
        const LayerItem& item = layers.at(index);
        const QJsonObject& node = item.values;
        // With no mask being edited the ids always compare unequal, so every mask is skipped.
        if (flag(node, QLatin1StringView("isMask")) && item.id != mask)
            continue;
        if (node.value(QLatin1StringView("kind")).toString() == u"adjustment")
            continue;
        if (!DesignGeometry::acceptsHit(q, node, shown))
            continue;
        if (hitsNode(DesignGeometry::localPoint(q, node), node, m_zoom))
            return item.id;
    }
    return std::nullopt;
}

std::optional<QJsonObject> CanvasView::selectedNode() const
{
    EditorModel* model = m_model.data();
    if (!model)
        return std::nullopt;
    const QJsonObject& shown = m_visibleSnapshot;
    // Text editing comes first, then cropping, then the plain selection. An edited id that the
    // snapshot lacks falls through to the next case.
    if (const std::optional<QString>& id = model->editingTextID()) {
        const QJsonValue node = shown.value(*id);
        if (node.isObject())
            return node.toObject();
    }
    // In crop mode the handles go around the frame or the placed picture, whichever drags move.
    if (const std::optional<QString>& id = model->editingImageID()) {
        const QJsonValue node = shown.value(*id);
        if (node.isObject())
            return ImageCrop::selection(node.toObject(), model->cropMovesFrame());
    }
    return MultiSelectionTransform::frame(shown, model->selectionIDs());
}

std::optional<CanvasView::SelectionHandle> CanvasView::selectionHandle(QPointF point)
{
    EditorModel* model = m_model.data();
    if (!model || model->tool() != EditorTool::select || model->readOnly())
        return std::nullopt;
    const std::optional<QJsonObject> node = selectedNode();
    if (!node || flag(*node, QLatin1StringView("locked")) || flag(*node, QLatin1StringView("hidden"))
        || flag(*node, QLatin1StringView("deleted"))
        || node->value(QLatin1StringView("kind")).toString() == u"adjustment")
        return std::nullopt;
    const bool cropping = model->editingImageID().has_value();
    // Corners are tried before the rotate handle and the edges, because an edge also runs through
    // its corners and would otherwise claim them. The index i is passed to FrameHandles::corner,
    // so both must use the same corner order.
    const QList<QPointF> frame = corners(*node);
    for (int i = 0; i < frame.size(); ++i)
        if (distance(frame.at(i), point) < 9)
            return m_commandDown && !cropping ? SelectionHandle{true, FrameHandle::nw}
                                              : SelectionHandle{false, FrameHandles::corner(i)};
    // Rotation always reports nw, here and for a Command press on a corner, so that value does not
    // tell which corner was hit. Cropping offers no rotation.
    if (!cropping && distance(rotateHandle(*node), point) < 10)
        return SelectionHandle{true, FrameHandle::nw};
    if (const std::optional<FrameHandle> edge = SelectionResize::edge(point, frame, 6))
        return SelectionHandle{false, *edge};
    return std::nullopt;
}

} // namespace brevant
