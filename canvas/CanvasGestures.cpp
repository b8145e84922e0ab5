/*
 * Translates pointer presses, drags, releases and modifier changes into edits of the model, and
 * picks the cursor that announces them. pointerDown() offers the press to one handler after
 * another, and the first that takes it records its gesture in a member such as m_drag, m_pageDrag,
 * m_marquee or m_drawing. pointerDragged() and modifiersChanged() then preview that gesture, and
 * pointerUp() commits or cancels it and clears the member. Previews are computed from the node as
 * it was at the press plus the total movement, so they can be repeated for the same point without
 * adding up. The order of the checks is the precedence of the gestures, and cursorAt() gathers
 * matching inputs so that the pointer shape agrees with what a press would do.
 */
#include "canvas/CanvasView.h"

#include "canvas/ConstructionEditing.h"
#include "canvas/InPlaceTextEditor.h"
#include "canvas/ShapeDrops.h"
#include "core/NodeAccess.h"

#include "canvas/SelectionResize.h"
#include "core/BrevantError.h"
#include "render/ImageCrop.h"

#include <QApplication>
#include <QJsonArray>
#include <QMouseEvent>
#include <QStyleHints>

#include <cmath>

namespace brevant {

namespace {

// Crop drags share one preview branch in dragged() and one commit branch in pointerUp(), both
// selected by this test.
bool isCropDrag(CanvasDragKind kind)
{
    return kind == CanvasDragKind::cropMove || kind == CanvasDragKind::cropFrameMove
           || kind == CanvasDragKind::cropResize || kind == CanvasDragKind::cropImageResize;
}

// The placed picture's page box `box` (same rotation as the frame) in the frame's own
// coordinates.
QRectF frameRect(const QJsonObject& node, const QJsonObject& box)
{
    const double w = number(node, QLatin1StringView("width"), 0), h = number(node, QLatin1StringView("height"), 0);
    const double t = number(node, QLatin1StringView("rotation"), 0) * M_PI / 180;
    const double bw = number(box, QLatin1StringView("width"), 0), bh = number(box, QLatin1StringView("height"), 0);
    // The vector between the two centres is turned back by the frame's rotation, then measured
    // from the frame's top left corner. For a 100 by 100 frame at (0, 0) turned by 90 degrees and
    // a 200 by 100 box at (0, 0), the centres differ by (50, 0), which becomes the local centre
    // (50, 0) and the rectangle (-50, -50, 200, 100).
    const double px =
        number(box, QLatin1StringView("x"), 0) + bw / 2 - (number(node, QLatin1StringView("x"), 0) + w / 2);
    const double py =
        number(box, QLatin1StringView("y"), 0) + bh / 2 - (number(node, QLatin1StringView("y"), 0) + h / 2);
    const double lx = std::cos(t) * px + std::sin(t) * py + w / 2;
    const double ly = -std::sin(t) * px + std::cos(t) * py + h / 2;
    return QRectF(lx - bw / 2, ly - bh / 2, bw, bh);
}

// Tells whether a crop gesture changed anything worth writing: the picture's placement or the
// frame's box. The comparison is exact, and a missing number counts as 0 on both sides.
bool moved(const QJsonObject& before, const QJsonObject& after)
{
    if (ImageCrop::placement(before) != ImageCrop::placement(after))
        return true;
    for (const char* key : {"x", "y", "width", "height"})
        if (number(before, QLatin1StringView(key), 0) != number(after, QLatin1StringView(key), 0))
            return true;
    return false;
}

} // namespace

int CanvasView::countClick(QPointF point, qint64 time)
{
    const int distance = QApplication::styleHints()->mouseDoubleClickDistance();
    const int interval = QApplication::styleHints()->mouseDoubleClickInterval();
    int count = 1;
    // Each click is compared with the one before it, not with the first, so clicks at 0, 300 and
    // 600 ms count 1, 2, 3 when the interval is 400 ms. A time that runs backwards starts again at
    // 1.
    if (m_lastClick && time - m_lastClick->time <= interval && time >= m_lastClick->time
        && std::hypot(point.x() - m_lastClick->point.x(), point.y() - m_lastClick->point.y()) <= distance)
        count = m_lastClick->count + 1;
    m_lastClick = Click{point, time, count};
    return count;
}

// Snapping is an aid and must not stop a drag: an error yields an empty object, and dragged() then
// falls back to its own unsnapped values.
QJsonObject CanvasView::snapReply(const QJsonObject& request)
{
    try {
        return m_model->session().snap(request);
    } catch (const BrevantError&) {
        return {};
    }
}

// The order of the branches is the order of precedence, and a branch that takes the press returns.
// Moving one changes which gesture wins wherever two targets overlap, and cursorAt() would then
// have to follow.
void CanvasView::pointerDown(QPointF point, CanvasModifiers held, int clicks)
{
    EditorModel* model = m_model.data();
    if (model)
        model->stopFollowing();
    if (!model)
        return;
    m_held = held;
    m_lastPointer = point;
    m_clickCount = clicks;
    // The release point of the last drawing only matters until the next press; cursorAt() compares
    // the pointer with it.
    m_drawingReleasePoint.reset();
    setFocus(Qt::MouseFocusReason);
    // Text being edited is finished before the press is interpreted, so the checks below see its
    // result. The press is not used up by this and goes on to act on what lies under it.
    if (model->editingTextID()) {
        if (auto input = model->activeTextInput())
            input->finish();
        synchronise();
    }
    // A selection change left waiting by an earlier press must not be applied by this press's
    // release.
    m_pendingClickSelection.reset();
    m_optionDown = held.option;
    m_commandDown = held.command;

    // Temporary zoom and pan.
    if (m_zoomKeyCode || (m_spaceDown && m_commandDown)) {
        m_zoomDrag = ZoomDrag{point, point, m_optionDown};
        scheduleFrame();
        return;
    }
    if (model->tool() == EditorTool::hand || m_spaceDown) {
        // A pan stores the view point, whereas the other drags store a point on the page: the
        // origin moves during a pan, so page coordinates would shift under it.
        m_drag = Drag{CanvasDragKind::pan, point, m_origin};
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    // The comment tool's press places the waiting pin, over the first visible layer whose
    // outline holds the point; it never selects or moves anything.
    if (model->tool() == EditorTool::comment) {
        if (model->comments() && model->comments()->placing()) {
            const QPointF at = pagePoint(point);
            std::optional<QString> hit;
            // The first match in layer order is taken, and the id stays unset when the pin lands
            // on no visible layer.
            for (const LayerItem& layer : model->layers()) {
                if (!flag(layer.values, QLatin1StringView("hidden")) && DesignGeometry::contains(at, layer.values)) {
                    hit = layer.id;
                    break;
                }
            }
            for (const std::unique_ptr<CanvasAttachment>& attachment : m_attachments)
                attachment->placeComment(*model, model->document(), model->pageID(), at, hit);
        }
        return;
    }

    if (pressPlacement(point))
        return;

    // While a constructed shape's operands are edited every press is theirs: a handle or
    // an operand starts a drag, a press beside them ends the editing.
    if (model->editingOperand()) {
        // The reach is 7 view pixels whatever the zoom, so it is divided into page units: 3.5 at
        // zoom 2 and 14 at zoom 0.5.
        beginOperandDrag(*model, pagePoint(point), 7 / m_zoom);
        scheduleFrame();
        return;
    }
    // A double-click on a constructed shape edits the operand under the pointer.
    if (clicks == 2 && model->tool() == EditorTool::select) {
        const std::optional<QString> shape = hitTestNode(point);
        if (shape && model->document().value(*shape).toObject().contains(QLatin1StringView("constructionSources"))) {
            model->select(model->selectionUnit(*shape, false));
            // If no operand can be edited at this point, the press carries on as an ordinary
            // double-click, with the shape's unit already selected.
            if (editOperands(*model, pagePoint(point), std::nullopt)) {
                scheduleFrame();
                return;
            }
        }
    }

    // Corner-radius and gradient handles win over the page and the node under them.
    if (pressHandle(point, held, clicks))
        return;

    // In crop mode a handle resizes the frame or the picture, and a press on the picture or
    // inside the frame drags whichever of them is selected; each gesture is one undo step.
    if (const std::optional<QString> image = model->editingImageID();
        image && model->tool() == EditorTool::select && !model->readOnly()) {
        const QJsonValue value = model->document().value(*image);
        if (value.isObject() && !flag(value.toObject(), QLatin1StringView("locked"))) {
            const QJsonObject node = value.toObject();
            const QPointF q = pagePoint(point);
            const bool frame = model->cropMovesFrame();
            std::optional<CanvasDragKind> kind;
            FrameHandle index = FrameHandle::nw;
            // Handles come before the areas, since they lie on the edge of the box they resize.
            // The rotation handle has no meaning for a crop, so a press on it is judged by the
            // area tests alone.
            if (const std::optional<SelectionHandle> handle = selectionHandle(point); handle && !handle->rotate) {
                kind = frame ? CanvasDragKind::cropResize : CanvasDragKind::cropImageResize;
                index = handle->index;
            } else if (ImageCrop::containsImage(q, node) || DesignGeometry::contains(q, node)) {
                kind = frame ? CanvasDragKind::cropFrameMove : CanvasDragKind::cropMove;
            }
            if (kind) {
                model->beginInteraction(*image);
                // The node is stored as it is now. Later previews start from this copy, and
                // dragged() compares it with the live node to notice changes made elsewhere.
                m_drag = Drag{*kind, q, m_origin, node, index};
                applyCursor(point);
                scheduleFrame();
                return;
            }
        }
    }

    // A handle of the selected current page resizes it as an artboard.
    if (const std::optional<FrameHandle> handle = artboardHandle(*model, point, m_origin, m_zoom, 7)) {
        const QHash<QString, QRectF> pages = model->canvasPages();
        const auto frame = pages.constFind(model->pageID());
        if (frame != pages.constEnd()) {
            CanvasPageDrag drag;
            drag.id = model->pageID();
            drag.start = point;
            drag.frame = *frame;
            drag.original = model->document().value(model->pageID()).toObject();
            drag.handle = handle;
            m_pageDrag = drag;
            scheduleFrame();
            return;
        }
    }

    // A page's title selects the page, and dragging it moves the page.
    if (const std::optional<QString> page = pageAt(point, true)) {
        if (*page != model->pageID()) {
            model->choosePage(*page, false);
            synchronise();
        }
        model->select(IdSet{});
        model->setSelectedPageID(*page);
        // The result is ignored on purpose: a page that is locked or cannot be moved is still
        // selected by its title, and the press ends here either way.
        beginPageDrag(*page, point, m_optionDown);
        scheduleFrame();
        return;
    }

    std::optional<QString> hit = hitTestNode(point);
    // A press on another page's empty area makes that page current.
    if (!hit && !model->editingImageID()) {
        const std::optional<QString> page = pageAt(point, false);
        if (page && *page != model->pageID()) {
            model->choosePage(*page, false);
            synchronise();
        }
    }
    // This is computed only now because page points are relative to the current page, which the
    // lines above may just have changed.
    const QPointF q = pagePoint(point);

    // The vector tools take their presses before any node selection or marquee.
    if (m_vectorSession.down(q, *model, m_zoom, hit, held, 14)) {
        scheduleFrame();
        return;
    }

    // An existing text is edited rather than covered by a new one; with anything else under the
    // pointer the press goes on to the checks below.
    if (model->tool() == EditorTool::text && hit
        && model->visibleDocument().value(*hit).toObject().value(QLatin1StringView("kind")).toString() == u"text") {
        model->beginTextEditing(*hit, false);
        synchronise();
        return;
    }

    if (EditorTools::isDrawing(model->tool())) {
        // Even when no drawing can start, for instance outside the page or in a read-only
        // document, the press ends here, so a drawing tool never selects or moves a node.
        beginDrawing(q);
        return;
    }
    // Selection handles are tested before the hit node is used, so a handle that lies over another
    // node still transforms the selection.
    if (const std::optional<SelectionHandle> handle = selectionHandle(point)) {
        if (const std::optional<QJsonObject> node = selectedNode()) {
            model->beginInteraction(selectedNodeID());
            m_drag = Drag{handle->rotate ? CanvasDragKind::rotate : CanvasDragKind::resize, q, m_origin, *node,
                          handle->rotate ? FrameHandle::nw : handle->index};
            applyCursor(point);
            scheduleFrame();
            return;
        }
    }

    if (hit) {
        const NodeTable& document = model->visibleDocument();
        const QJsonObject node = document.value(*hit).toObject();
        // A plain press aims at the last entry of the node's ancestor list, or at the node itself
        // when it has none. Command, a double-click or a press on the mask being edited reaches
        // the hit node directly.
        const bool deep = held.command || clicks >= 2 || hit == model->editingMaskID();
        QString target = *hit;
        if (!deep && document.contains(*hit)) {
            const QList<LayerItem> frames = DesignGeometry::ancestors(node, document);
            if (!frames.isEmpty())
                target = frames.last().id;
        }
        const IdSet unit = model->selectionUnit(target, deep);
        const IdSet selection = model->selectionIDs();
        const bool selected = selection.contains(unit);
        // Taking a unit out of the selection waits for the release, because the press may begin a
        // drag of the whole selection. With A and B selected, a shift-press on A only stores {B};
        // moving far enough discards it, and releasing in place applies it. Adding a unit happens
        // at once, so that it takes part in the drag.
        if (held.shift || held.command) {
            if (selected)
                m_pendingClickSelection = IdSet(selection).subtract(unit);
            else
                model->select(IdSet(selection).unite(unit));
        } else if (selected && selection.size() > unit.size()) {
            // Likewise a plain press on one of several selected units narrows the selection only
            // at the release, which lets the whole group be dragged from any of its members.
            m_pendingClickSelection = unit;
        } else if (!selected || selection != unit) {
            model->select(unit);
        }
        // Locked nodes, read-only documents and nodes that are only visible here through another
        // page's content can be selected but start no drag.
        if (!document.contains(*hit) || flag(node, QLatin1StringView("locked")) || model->readOnly()) {
            scheduleFrame();
            return;
        }
        if (clicks == 2) {
            // A mask group is entered from its picture or its mask, unless its mask is
            // already being edited.
            std::optional<QString> group;
            if (node.contains(QLatin1StringView("maskID")))
                group = *hit;
            else
                for (const LayerItem& frame : DesignGeometry::ancestors(node, document))
                    if (frame.values.contains(QLatin1StringView("maskID"))) {
                        group = frame.id;
                        break;
                    }
            if (group && !model->editingMaskID()
                && !flag(document.value(*group).toObject(), QLatin1StringView("locked"))) {
                // Entering the group sets up its own state, so a selection still waiting for the
                // release is dropped before it could replace it.
                m_pendingClickSelection.reset();
                enterMaskGroup(*model, *group);
                synchronise();
                return;
            }
            if (node.value(QLatin1StringView("kind")).toString() == u"text") {
                model->beginTextEditing(*hit, false);
                synchronise();
                return;
            }
            model->setInspectorSection(QStringLiteral("Design"));
            model->setShowInspector(true);
            // When the node has no points to edit, the double-click falls through and can still
            // drag the node.
            if (model->editShapePoints(*hit)) {
                m_pendingClickSelection.reset();
                scheduleFrame();
                return;
            }
        }
        // No single node is named because a move concerns the whole selection; the node stored in
        // the drag is merely the one that was pressed.
        model->beginInteraction(std::nullopt);
        m_drag = Drag{CanvasDragKind::move, q, m_origin, node};
        applyCursor(point);
        scheduleFrame();
        return;
    }

    // Option-dragging a page's empty area duplicates the page.
    if (m_optionDown && model->documentViewMode() == DocumentViewMode::canvas) {
        // If the page cannot be dragged, the press goes on and starts a marquee like any other on
        // an empty area.
        if (const std::optional<QString> page = pageAt(point, false); page && beginPageDrag(*page, point, true))
            return;
    }
    beginMarquee(q, held.shift || held.command);
}

// Starts moving or duplicating a page, and returns false before touching the selection or the
// current page if that is not allowed. Callers rely on this to let the press continue.
bool CanvasView::beginPageDrag(const QString& id, QPointF point, bool duplicate)
{
    EditorModel* model = m_model.data();
    if (!model || model->documentViewMode() != DocumentViewMode::canvas || model->readOnly())
        return false;
    const QHash<QString, QRectF> pages = model->canvasPages();
    const auto frame = pages.constFind(id);
    const QJsonValue node = model->document().value(id);
    if (frame == pages.constEnd() || !node.isObject() || flag(node.toObject(), QLatin1StringView("locked")))
        return false;
    if (id != model->pageID()) {
        model->choosePage(id, false);
        synchronise();
    }
    model->select(IdSet{});
    model->setSelectedPageID(id);
    CanvasPageDrag drag;
    drag.id = id;
    drag.start = point;
    // The rectangle comes from the local table taken before the page was chosen, so the drag
    // starts from the layout the user pressed on.
    drag.frame = *frame;
    drag.duplicate = duplicate;
    drag.original = node.toObject();
    m_pageDrag = drag;
    applyCursor(point);
    scheduleFrame();
    return true;
}

void CanvasView::endPageDrag(bool cancel)
{
    EditorModel* model = m_model.data();
    if (!model || !m_pageDrag)
        return;
    const CanvasPageDrag drag = *m_pageDrag;
    // The drag is copied and cleared first, so that synchronise() and applyCursor() below no
    // longer find one running. The preview is removed after a cancel and a finish alike.
    m_pageDrag.reset();
    if (!cancel)
        finishPageDrag(*model, drag);
    previewPageDrag(*model, std::nullopt);
    synchronise();
    scheduleFrame();
    applyCursor(m_lastPointer);
}

// Only one gesture is served per call, in an order close to that of pointerUp(). Zoom, handle,
// page, pan and operand drags return before m_optionDown is refreshed, so a zoom drag keeps the
// direction it had at the press.
void CanvasView::pointerDragged(QPointF point, CanvasModifiers held)
{
    m_held = held;
    m_lastPointer = point;
    m_brushPoint = point;
    updateBrushCursor();
    if (m_zoomDrag) {
        m_zoomDrag->current = point;
        scheduleFrame();
        return;
    }
    if (dragHandle(point, held))
        return;
    if (m_pageDrag) {
        if (EditorModel* model = m_model.data()) {
            m_pageDrag->update(point, m_zoom, held.shift, *model, held.control, held.option);
            // Only a moving page is previewed through the model; resizing by a handle just updates
            // the drag and asks for a frame.
            if (!m_pageDrag->handle)
                previewPageDrag(*model, m_pageDrag);
            applyCursor(point);
            scheduleFrame();
        }
        return;
    }
    if (updateMousePan(point))
        return;
    if (EditorModel* model = m_model.data(); model && operandDrag(*model)) {
        updateOperand(*model, pagePoint(point), held.shift, held.option);
        scheduleFrame();
        return;
    }
    m_optionDown = held.option;
    applyCursor(point);
    if (m_marquee) {
        m_marquee->current = pagePoint(point);
        scheduleFrame();
        return;
    }
    if (m_drawing) {
        updateDrawing(pagePoint(point), held);
        return;
    }
    if (EditorModel* model = m_model.data(); model && m_vectorSession.move(pagePoint(point), *model, m_zoom, held)) {
        scheduleFrame();
        return;
    }
    dragged(point, held);
}

// Previews the running drag for a pointer position. Everything derives from the press point and
// the stored node, so modifiersChanged() and pointerUp() can call it again with an unchanged point
// and get the same result.
void CanvasView::dragged(QPointF point, CanvasModifiers held)
{
    EditorModel* model = m_model.data();
    if (!model || !m_drag)
        return;
    const QPointF q = pagePoint(point);
    const QPointF delta = q - m_drag->start;
    // Control suspends snapping for as long as it is held. The request is still sent with this
    // flag, since the same reply carries the movement or size to preview.
    const bool disabled = held.control || !model->snapToObjects();
    const auto guidesOf = [](const QJsonObject& reply) {
        const QJsonValue guides = reply.value(QLatin1StringView("guides"));
        return guides.isArray() ? guides.toArray() : QJsonArray();
    };
    QJsonObject values;
    if (isCropDrag(m_drag->type)) {
        // The drag applies its total delta to the node as it was at the press, and stops
        // previewing once anyone else changes that node.
        const std::optional<QString> id = model->editingImageID();
        const QJsonValue now = id ? model->document().value(*id) : QJsonValue();
        if (!now.isObject() || !ImageCrop::unchanged(now.toObject(), m_drag->node))
            return;
        const QJsonObject& node = m_drag->node;
        switch (m_drag->type) {
        case CanvasDragKind::cropMove: values = ImageCrop::pan(node, delta.x(), delta.y(), held.shift); break;
        case CanvasDragKind::cropFrameMove:
            values = ImageCrop::moveFrame(node, delta.x(), delta.y(), held.shift);
            break;
        case CanvasDragKind::cropResize:
            values = ImageCrop::frame(
                node, SelectionResize::values(node, m_drag->handle, delta.x(), delta.y(), held.shift, held.option));
            break;
        // Resizing the picture works on its page box: the resize values cover only the fields that
        // change, so they are laid over the full box, and frameRect() then expresses the result in
        // the frame's coordinates, where the placement is stored.
        default: {
            const QJsonObject picture = ImageCrop::selection(node, false);
            const QJsonObject next =
                SelectionResize::values(picture, m_drag->handle, delta.x(), delta.y(), held.shift, held.option);
            QJsonObject box = picture;
            for (auto it = next.constBegin(); it != next.constEnd(); ++it)
                box.insert(it.key(), *it);
            values = ImageCrop::placementValues(node, frameRect(node, box));
        }
        }
        // An empty result leaves the last preview standing instead of replacing it with nothing.
        if (!values.isEmpty())
            model->preview(values);
        scheduleFrame();
        return;
    }
    if (m_drag->type == CanvasDragKind::move) {
        // A move has to cover 3 view pixels before it starts, so a shaky click moves nothing: at
        // zoom 2 a distance of 1 on the page is 2 pixels and is ignored, while 2 is 4 pixels and
        // counts. Once a preview exists the limit is lifted, so that a node can be dragged back to
        // where it began.
        if (std::hypot(delta.x(), delta.y()) * m_zoom < 3 && model->previewValues().isEmpty())
            return;
        // The press has turned out to be a drag, so the selection change meant for a click is
        // dropped.
        m_pendingClickSelection.reset();
        // Snapping data belongs to one revision of the document and is rebuilt only when that
        // revision has changed, not on each pointer move.
        if (model->snapRevision() != model->revision())
            model->prepareSnapping();
        const QJsonObject reply = snapReply(QJsonObject{{QStringLiteral("type"), QStringLiteral("move")},
                                                        {QStringLiteral("dx"), delta.x()},
                                                        {QStringLiteral("dy"), delta.y()},
                                                        {QStringLiteral("zoom"), m_zoom},
                                                        {QStringLiteral("constrain"), held.shift},
                                                        {QStringLiteral("duplicate"), m_optionDown},
                                                        {QStringLiteral("disabled"), disabled}});
        m_drag->guides = guidesOf(reply);
        double fx = delta.x(), fy = delta.y();
        if (held.shift) {
            // Without a snapped answer, shift keeps the longer axis and a tie goes to the
            // horizontal one: (5, -8) becomes (0, -8), and (5, 5) becomes (5, 0).
            fx = std::abs(delta.x()) < std::abs(delta.y()) ? 0 : delta.x();
            fy = std::abs(delta.y()) <= std::abs(delta.x()) ? 0 : delta.y();
        }
        model->previewMove(number(reply, QLatin1StringView("dx"), fx), number(reply, QLatin1StringView("dy"), fy),
                           m_optionDown);
        scheduleFrame();
        return;
    }
    if (m_drag->type == CanvasDragKind::resize) {
        if (model->snapRevision() != model->revision())
            model->prepareSnapping();
        const QJsonObject reply =
            snapReply(QJsonObject{{QStringLiteral("type"), QStringLiteral("resize")},
                                  {QStringLiteral("node"), m_drag->node},
                                  {QStringLiteral("handle"), QString::fromLatin1(FrameHandles::name(m_drag->handle))},
                                  {QStringLiteral("dx"), delta.x()},
                                  {QStringLiteral("dy"), delta.y()},
                                  {QStringLiteral("zoom"), m_zoom},
                                  {QStringLiteral("proportional"), held.shift},
                                  {QStringLiteral("center"), held.option},
                                  {QStringLiteral("disabled"), disabled}});
        m_drag->guides = guidesOf(reply);
        const QJsonValue snapped = reply.value(QLatin1StringView("values"));
        // If the session gave no values, the same handle, delta and modifiers are applied locally
        // without snapping.
        values = snapped.isObject() ? snapped.toObject()
                                    : SelectionResize::values(m_drag->node, m_drag->handle, delta.x(), delta.y(),
                                                              held.shift, held.option);
    } else if (m_drag->type == CanvasDragKind::rotate) {
        const QJsonObject& node = m_drag->node;
        const QPointF c(number(node, QLatin1StringView("x"), 0) + number(node, QLatin1StringView("width"), 0) * 0.5,
                        number(node, QLatin1StringView("y"), 0) + number(node, QLatin1StringView("height"), 0) * 0.5);
        const double rotation = number(node, QLatin1StringView("rotation"), 0);
        // The turn is the angle from the press point to the pointer, seen from the node's centre,
        // added to the rotation the node had at the press. Grabbing the handle off its middle
        // therefore causes no jump.
        double angle = (std::atan2(q.y() - c.y(), q.x() - c.x())
                        - std::atan2(m_drag->start.y() - c.y(), m_drag->start.x() - c.x()))
                           * 180 / M_PI
                       + rotation;
        // The drag keeps its own last angle: a multi-selection has no single preview entry.
        const double previous = m_drag->angle.value_or(rotation);
        // atan2 wraps around at 180 degrees, so whole turns are added until the angle is nearest
        // to the previous one. With a previous angle of 350 and a computed -5, the difference of
        // 355 rounds to one turn and gives 355.
        angle += std::round((previous - angle) / 360) * 360;
        // The free angle is stored before shift rounds it to steps of 15, where 37 becomes 30 and
        // 38 becomes 45. Storing the rounded one would let the steps influence the next
        // unwrapping.
        m_drag->angle = angle;
        if (held.shift)
            angle = std::round(angle / 15) * 15;
        // A frame's rotation has its own preview, and returning here keeps it out of the choice of
        // previews below.
        if (flag(node, QLatin1StringView("isFrame"))) {
            model->previewRotation(angle);
            scheduleFrame();
            return;
        }
        values = QJsonObject{{QStringLiteral("rotation"), angle}};
    } else {
        return;
    }
    // The flags on the stored node tell what was grabbed: several nodes need the original box to
    // scale from, a group passes its values on through its own preview, and a single node takes
    // them directly.
    if (flag(m_drag->node, QLatin1StringView("isSelection")))
        model->previewSelectionTransform(values, m_drag->node);
    else if (flag(m_drag->node, QLatin1StringView("isGroup")))
        model->previewGroup(values);
    else
        model->preview(values);
    scheduleFrame();
}

// Replays the running gesture at the last pointer position, so pressing or releasing a key shows
// its effect without a movement of the mouse.
void CanvasView::modifiersChanged(CanvasModifiers held)
{
    m_held = held;
    m_optionDown = held.option;
    m_commandDown = held.command;
    if (m_drawing)
        updateDrawing(m_drawing->current, held);
    // While a vector gesture runs, its last point is replayed with the new modifiers; otherwise
    // only the hover feedback is refreshed, and a frame is requested only if that reports a
    // change.
    if (EditorModel* model = m_model.data(); model && m_vectorSession.moving) {
        m_vectorSession.move(m_vectorSession.lastPoint, *model, m_zoom, held);
        scheduleFrame();
    } else if (m_model && m_vectorSession.hover(pagePoint(m_lastPointer), m_zoom, held)) {
        scheduleFrame();
    }
    // Page drags are handled in pointerDragged(), the others straight in dragged(). A pan is left
    // out because no modifier affects it.
    if (m_pageDrag)
        pointerDragged(m_lastPointer, held);
    else if (m_drag
             && (m_drag->type == CanvasDragKind::move || m_drag->type == CanvasDragKind::resize
                 || m_drag->type == CanvasDragKind::rotate || isCropDrag(m_drag->type)))
        dragged(m_lastPointer, held);
    applyCursor(m_lastPointer);
}

// Ends whichever gesture is running. The first branches belong to gestures that finish on their
// own terms; the rest shares the commit and the clearing of m_drag at the end.
void CanvasView::pointerUp(QPointF point, CanvasModifiers held)
{
    m_held = held;
    m_lastPointer = point;
    if (m_zoomDrag) {
        finishZoomGesture(point);
        return;
    }
    if (releaseHandle(point, held))
        return;
    if (m_pageDrag) {
        endPageDrag(false);
        return;
    }
    if (m_drag && m_drag->type == CanvasDragKind::pan) {
        endMousePan(point);
        return;
    }
    if (EditorModel* model = m_model.data(); model && operandDrag(*model)) {
        // The moves placed the operand; a press without one writes nothing.
        commitOperand(*model);
        applyCursor(point);
        scheduleFrame();
        return;
    }
    if (EditorModel* model = m_model.data(); model && m_vectorSession.moving) {
        // A shape follows the pointer to where it was released.
        if (VectorToolSession::isShape(m_vectorSession.currentTool))
            m_vectorSession.move(pagePoint(point), *model, m_zoom, held);
        m_vectorSession.up(*model);
        applyCursor(point);
        scheduleFrame();
        return;
    }
    if (m_marquee) {
        // The marquee takes in the release point first, since the pointer may have moved since the
        // last drag event.
        m_marquee->current = pagePoint(point);
        scheduleFrame();
        finishMarquee();
        applyCursor(point);
        return;
    }
    EditorModel* model = m_model.data();
    const QPointF q = pagePoint(point);
    if (model && m_drag && isCropDrag(m_drag->type)) {
        // One last preview for the release point, so that what is committed matches where the
        // pointer was let go.
        dragged(point, held);
        const bool frame = m_drag->type == CanvasDragKind::cropFrameMove || m_drag->type == CanvasDragKind::cropResize;
        // A press that leaves the frame and the picture where they were writes nothing.
        QJsonObject after = m_drag->node;
        const NodeValues& preview = model->previewValues();
        const std::optional<QString> id = model->editingImageID();
        const QJsonObject values = id ? preview.value(*id) : QJsonObject();
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            after.insert(it.key(), *it);
        if (preview.isEmpty() || !moved(m_drag->node, after))
            model->cancelInteraction();
        else
            model->commitInteraction(frame ? QStringLiteral("Move crop frame") : QStringLiteral("Reposition image"));
        m_drag.reset();
        applyCursor(point);
        scheduleFrame();
        return;
    }
    // The last update is skipped when nothing was previewed, so a mere click on a resize handle
    // does not become a transformation.
    if (model && m_drag && (m_drag->type == CanvasDragKind::move || m_drag->type == CanvasDragKind::resize)
        && !model->previewValues().isEmpty())
        dragged(point, held);
    // A selection still waiting here means that no move took place: the press was a click. The
    // interaction is cancelled without a change and the selection is applied.
    if (model && m_pendingClickSelection) {
        model->cancelInteraction();
        model->select(*m_pendingClickSelection);
        m_pendingClickSelection.reset();
        m_drag.reset();
        scheduleFrame();
        return;
    }
    // A move is committed with the release point on the page, whereas resizing and rotating only
    // need the previewed values.
    if (model && !m_drawing && m_drag) {
        if (m_drag->type == CanvasDragKind::move)
            model->commitMove(q);
        else
            model->commitInteraction(QStringLiteral("Transform element"));
    }
    if (m_drawing) {
        updateDrawing(q, held);
        // The release point is remembered only when an element was inserted; finishDrawing()
        // returns nothing for a placement, so that leaves it unset.
        if (finishDrawing())
            m_drawingReleasePoint = point;
    }
    m_drag.reset();
    applyCursor(point);
    scheduleFrame();
}

// Cursors --------------------------------------------------------------------------------

CanvasCursor CanvasView::cursorAt(QPointF point)
{
    EditorModel* model = m_model.data();
    // Over the text being edited, away from its edge band, a press places the caret.
    if (m_textEditor && m_textEditor->active() && !m_drag && !m_spaceDown && !m_zoomKeyCode && !m_panMouseButton
        && m_textEditor->host().accepts(point))
        return CanvasCursor::of(CanvasCursor::Kind::text);
    CanvasCursorInputs in;
    in.option = m_optionDown;
    in.command = m_commandDown;
    in.space = m_spaceDown;
    in.zoomKey = m_zoomKeyCode.has_value();
    in.otherButtonPan = m_panMouseButton.has_value();
    if (m_zoomDrag)
        in.zoomDragOut = m_zoomDrag->out;
    in.marquee = m_marquee.has_value();
    if (m_pageDrag) {
        in.pageDrag = true;
        in.pageDragDuplicates = m_pageDrag->duplicate;
        in.pageDragHandle = m_pageDrag->handle;
    }
    if (m_drag) {
        in.drag = m_drag->type;
        in.dragHandle = m_drag->handle;
        in.dragRotation = number(m_drag->node, QLatin1StringView("rotation"), 0);
    }
    in.drawing = m_drawing.has_value();
    handleCursorInputs(in, point);
    // The reach of 14 is the one pointerDown() hands to the vector session; the two have to agree
    // for the badge to announce what a press will do.
    if (model && (model->tool() == EditorTool::pen || model->tool() == EditorTool::direct))
        in.vectorBadge = m_vectorSession.badge(pagePoint(point), *model, m_zoom, 14);
    if (model) {
        in.tool = model->tool();
        in.readOnly = model->readOnly();
        in.placingImages = model->placement() != nullptr;
        in.canvasViewMode = model->documentViewMode() == DocumentViewMode::canvas;
        in.editingOperand = model->editingOperand().has_value();
        if (in.editingOperand) {
            in.operandHandle = operandHandle(*model, pagePoint(point), 7 / m_zoom);
            const QJsonObject operand = model->document().value(*model->editingOperand()).toObject();
            if (const std::optional<QJsonObject> owner = model->selected())
                in.operandRotation = number(*owner, QLatin1StringView("rotation"), 0)
                                     + number(operand, QLatin1StringView("rotation"), 0);
        }
        // This holds only while the pointer stays at the release point; after any real movement,
        // or with no remembered point, it is false.
        in.justDrew = m_drawingReleasePoint == point;
        // Only what the rules can reach is looked up.
        const bool settled = !in.zoomKey && !in.space && !in.otherButtonPan && !m_zoomDrag && !m_marquee && !m_drag
                             && !m_pageDrag;
        if (settled) {
            in.artboardHandle = artboardHandle(*model, point, m_origin, m_zoom, 7);
            in.overPageTitle = pageAt(point, true).has_value();
            // The hit test is made only for the text tool or with option held, so nodeLocked stays
            // unset in the other cases even if a node lies under the point.
            const std::optional<QString> hit = in.tool == EditorTool::text || in.option ? hitTestNode(point)
                                                                                        : std::nullopt;
            const QJsonObject node = hit ? model->visibleDocument().value(*hit).toObject() : QJsonObject();
            in.overText = hit && node.value(QLatin1StringView("kind")).toString() == u"text";
            if (hit)
                in.nodeLocked = flag(node, QLatin1StringView("locked"));
            if (const std::optional<SelectionHandle> handle = selectionHandle(point)) {
                in.overRotationHandle = handle->rotate;
                if (!handle->rotate) {
                    in.selectionHandle = handle->index;
                    const std::optional<QJsonObject> frame = selectedNode();
                    in.selectionRotation = frame ? number(*frame, QLatin1StringView("rotation"), 0) : 0;
                }
            }
            if (const std::optional<QString> image = model->editingImageID()) {
                const QJsonValue cropped = model->visibleDocument().value(*image);
                // The whole picture takes a crop drag, also where it reaches beyond the frame.
                in.overCroppedImage = cropped.isObject()
                                      && (ImageCrop::containsImage(pagePoint(point), cropped.toObject())
                                          || DesignGeometry::contains(pagePoint(point), cropped.toObject()));
            }
        }
    }
    return CanvasCursors::decide(in);
}

CanvasCursor CanvasView::applyCursor(QPointF point)
{
    const CanvasCursor chosen = cursorAt(point);
    // The brush outline is drawn by the view, so it has to be moved and repainted here when the
    // cursor is chosen for a new point, which also covers calls that do not come from a drag.
    if (chosen.kind == CanvasCursor::Kind::brush && m_brushPoint != point) {
        m_brushPoint = point;
        updateBrushCursor();
        update();
    }
    setCursor(chosen.native());
    return chosen;
}

// Withdraws whatever depends on the pointer being over the canvas: the vector tools' hover state,
// the presence sent to others and the brush outline.
void CanvasView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_vectorSession.suspend();
    if (m_model)
        m_model->sendPresence(std::nullopt);
    m_brushPoint.reset();
    updateBrushCursor();
    scheduleFrame();
}

// Drawing --------------------------------------------------------------------------------

bool CanvasView::beginDrawing(QPointF pagePoint)
{
    EditorModel* model = m_model.data();
    if (!model || model->readOnly() || !EditorTools::isDrawing(model->tool()))
        return false;
    const QJsonObject page = model->page();
    const QRectF bounds(0, 0, number(page, QLatin1StringView("width"), 0),
                        number(page, QLatin1StringView("height"), 0));
    // The left and top edges belong to the page, the right and bottom ones do not: a page 100 wide
    // accepts x from 0 to just under 100, and one without a size accepts nothing. Written as a
    // negated test, it also refuses coordinates that are not numbers.
    if (!(pagePoint.x() >= bounds.left() && pagePoint.y() >= bounds.top() && pagePoint.x() < bounds.right()
          && pagePoint.y() < bounds.bottom()))
        return false;
    DrawingGesture gesture;
    gesture.tool = model->tool();
    gesture.pageID = model->pageID();
    gesture.start = pagePoint;
    gesture.current = pagePoint;
    m_drawing = gesture;
    scheduleFrame();
    return true;
}

void CanvasView::updateDrawing(QPointF pagePoint, CanvasModifiers held)
{
    if (!m_drawing)
        return;
    m_drawing->current = pagePoint;
    // Both modifiers are taken anew on each update, so releasing shift or option before the end
    // undoes its effect on the shape.
    m_drawing->square = held.shift;
    m_drawing->fromCentre = held.option;
    scheduleFrame();
}

// Ends the drawing and returns the id of the inserted element. A placement is released instead and
// returns nothing, as does a call without a running drawing.
std::optional<QString> CanvasView::finishDrawing()
{
    if (!m_drawing)
        return std::nullopt;
    const DrawingGesture gesture = *m_drawing;
    // Cleared before the model is called, so nothing that runs during the insertion still finds a
    // drawing in progress.
    m_drawing.reset();
    std::optional<QString> id;
    if (gesture.placementID)
        releasePlacement(gesture);
    else if (m_model)
        id = m_model->insertDrawing(gesture, m_zoom);
    scheduleFrame();
    return id;
}

// Marquee --------------------------------------------------------------------------------

void CanvasView::beginMarquee(QPointF pagePoint, bool additive)
{
    EditorModel* model = m_model.data();
    if (!model || model->tool() != EditorTool::select)
        return;
    // Start and current point coincide at first. The selection at the press is kept with them, so
    // that an additive marquee has something to extend.
    m_marquee = MarqueeSelection{pagePoint, pagePoint, model->selectionIDs(), additive};
    scheduleFrame();
}

// Three outcomes are tried in order: a click on a page's empty area selects that page, then a
// marquee that picks out a page selects it, and otherwise the nodes inside it become the
// selection.
void CanvasView::finishMarquee()
{
    EditorModel* model = m_model.data();
    if (!model || !m_marquee)
        return;
    const MarqueeSelection marquee = *m_marquee;
    const std::optional<QString> picked =
        marquee.pageSelection(model->visibleDocument(), model->canvasPages(), model->pageID(), m_zoom);
    m_marquee.reset();
    const auto selectPage = [&](const QString& page) {
        model->select(IdSet{});
        if (page != model->pageID()) {
            model->choosePage(page, false);
            synchronise();
        }
        model->setSelectedPageID(page);
    };
    std::optional<QString> clicked;
    // The start is a page point while pageAt() expects a view point, so it is converted back: (20,
    // 10) at zoom 2 with origin (100, 50) gives (140, 70). An additive press is left out, because
    // choosing a page would clear the selection it is meant to extend.
    if (!marquee.additive && !marquee.moved(m_zoom) && model->documentViewMode() == DocumentViewMode::canvas)
        clicked = pageAt(marquee.start * m_zoom + m_origin, false);
    if (clicked)
        selectPage(*clicked);
    else if (picked)
        selectPage(*picked);
    else
        model->select(model->expandedSelection(marquee.selection(model->visibleDocument(), model->pageID(), m_zoom)));
    scheduleFrame();
}

} // namespace brevant
