/*
 * Turns pointer movement into a move, a duplicate or a resize of a canvas page; the page edit
 * itself waits for finishPageDrag(). Each update() measures the whole offset from the press and
 * asks the session for a snapped offset, or for a new frame when a handle is held. The answer
 * stays in the drag, where the presence preview and finishPageDrag() read it. The latter commits
 * only if the page still matches its state at the start. canResizeArtboard() and artboardHandle()
 * tell whether a press can take hold of a handle.
 */
#include "canvas/PageDrag.h"

#include "canvas/SelectionResize.h"
#include "model/EditorModel.h"
#include "core/BrevantError.h"
#include "core/NodeAccess.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

// Missing numbers read as 0, so an empty reply gives an empty rectangle at the origin.
QRectF rectangleOf(const QJsonObject& reply)
{
    return QRectF(number(reply, QLatin1StringView("x"), 0), number(reply, QLatin1StringView("y"), 0),
                  number(reply, QLatin1StringView("width"), 0), number(reply, QLatin1StringView("height"), 0));
}

bool dictionaries(const QJsonArray& array)
{
    return std::all_of(array.begin(), array.end(), [](const QJsonValue& value) { return value.isObject(); });
}

} // namespace

QJsonObject CanvasPageDrag::geometry(const QRectF& rect)
{
    // A rectangle with negative extent is turned round: left 10 with width -4 becomes left 6 with
    // width 4.
    const QRectF r = rect.normalized();
    return QJsonObject{{QStringLiteral("x"), r.left()},
                       {QStringLiteral("y"), r.top()},
                       {QStringLiteral("width"), r.width()},
                       {QStringLiteral("height"), r.height()}};
}

void CanvasPageDrag::update(QPointF point, double zoom, bool constrain, EditorModel& model, bool disabled, bool center)
{
    // In page units, while the threshold below is in screen units: at zoom 2 an offset of 1 is 2
    // on screen and does not start the drag, 1.5 is 3 and does. Once started, moving back towards
    // the press still updates.
    const QPointF raw = (point - start) / zoom;
    if (!hasStarted) {
        if (std::hypot(raw.x(), raw.y()) * zoom < 3)
            return;
        hasStarted = true;
    }
    if (!handle) {
        QPointF offset = raw;
        // Keeps the larger part only: (5, 3) becomes (5, 0).
        if (constrain) {
            // A tie keeps the vertical part.
            if (std::abs(offset.x()) > std::abs(offset.y()))
                offset.setY(0);
            else
                offset.setX(0);
        }
        DocumentSession& session = model.session();
        // Snapping is prepared again only when the model's revision has moved on, not on each
        // pointer move. The dragged page enters with its starting frame, because the offsets are
        // measured from there.
        if (snapRevision != model.revision()) {
            QJsonObject layout;
            const QHash<QString, QRectF> pages = model.canvasPages();
            for (auto it = pages.constBegin(); it != pages.constEnd(); ++it)
                layout.insert(it.key(), geometry(it.key() == id ? frame : it.value()));
            try {
                session.beginPageSnapping(layout, id);
            } catch (const BrevantError&) {
                // The page follows the pointer unsnapped, without guides. The revision is not
                // recorded, so the next update tries again.
                guides = {};
                delta = offset;
                return;
            }
            snapRevision = model.revision();
        }
        QJsonObject reply;
        try {
            reply = session.snapPage(QJsonObject{{QStringLiteral("dx"), offset.x()},
                                                 {QStringLiteral("dy"), offset.y()},
                                                 {QStringLiteral("zoom"), zoom},
                                                 {QStringLiteral("constrain"), constrain},
                                                 {QStringLiteral("duplicate"), duplicate},
                                                 {QStringLiteral("disabled"), disabled || !model.snapToObjects()}});
        } catch (const BrevantError&) {
            // Unsnapped.
        }
        // After a failed call the reply is empty and the plain offset is used.
        delta = QPointF(number(reply, QLatin1StringView("dx"), offset.x()),
                        number(reply, QLatin1StringView("dy"), offset.y()));
        const QJsonValue answered = reply.value(QLatin1StringView("guides"));
        // One entry that is not an object discards the whole list; an empty list passes.
        guides = answered.isArray() && dictionaries(answered.toArray()) ? answered.toArray() : QJsonArray();
        return;
    }
    // Works from the starting frame and the whole offset each time, so rounding does not build up
    // over many updates.
    try {
        const QJsonObject reply = model.session().pasteboard(
            QJsonObject{{QStringLiteral("operation"), QStringLiteral("resizeFrame")},
                        {QStringLiteral("frame"), geometry(frame)},
                        {QStringLiteral("handle"), FrameHandles::number(*handle)},
                        {QStringLiteral("dx"), raw.x()},
                        {QStringLiteral("dy"), raw.y()},
                        {QStringLiteral("bleed"), number(original, QLatin1StringView("bleed"), 0)},
                        {QStringLiteral("proportional"), constrain},
                        {QStringLiteral("center"), center}});
        resized = rectangleOf(reply);
    } catch (const BrevantError&) {
        // The last good frame stays.
    }
}

std::optional<QJsonObject> CanvasPageDrag::presencePreview() const
{
    // A resize counts as still when its frame equals the starting one, a move when it is no longer
    // than 0.001. Only moves of the page itself yield a preview; a duplicate leaves the original
    // where it was.
    const bool still = resized ? *resized == frame : std::hypot(delta.x(), delta.y()) <= 0.001;
    if (handle || duplicate || still)
        return std::nullopt;
    const double x = std::min(frame.left(), frame.right()) + delta.x();
    const double y = std::min(frame.top(), frame.bottom()) + delta.y();
    if (!std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("values"), QJsonObject{{QStringLiteral("canvasX"), x}, {QStringLiteral("canvasY"), y}}}};
}

void previewPageDrag(EditorModel& model, const std::optional<CanvasPageDrag>& drag)
{
    model.setPageDragPresence(drag ? drag->presencePreview() : std::nullopt);
}

bool CanvasPageDrag::unchanged(const QJsonObject& document) const
{
    const QJsonValue value = document.value(id);
    if (!value.isObject())
        return false;
    const QJsonObject node = value.toObject();
    if (flag(node, QLatin1StringView("deleted")) || flag(node, QLatin1StringView("locked")))
        return false;
    for (const char* key : {"canvasX", "canvasY", "width", "height", "bleed", "unitsPerMM"}) {
        const QJsonValue before = original.value(QLatin1StringView(key));
        const QJsonValue now = node.value(QLatin1StringView(key));
        // A value absent or not numeric on both sides counts as equal, but a number that appears
        // or vanishes is a change: no bleed before and a bleed of 0 now fails the test.
        if (before.isDouble() != now.isDouble() || (before.isDouble() && before.toDouble() != now.toDouble()))
            return false;
    }
    return true;
}

void finishPageDrag(EditorModel& model, const CanvasPageDrag& drag)
{
    // Uses the same 0.001 limit as the preview, so a drag that returned to its start writes
    // nothing.
    const bool changed = drag.resized ? *drag.resized != drag.frame
                                      : std::hypot(drag.delta.x(), drag.delta.y()) > 0.001;
    if (!changed || !drag.unchanged(model.document()) || model.readOnly()
        || model.documentViewMode() != DocumentViewMode::canvas)
        return;
    // A handle without a resized frame means no resize call succeeded, so nothing is committed; it
    // must not fall through to a move.
    if (!drag.resized) {
        if (drag.handle)
            return;
        placeCanvasPage(model, drag.id, drag.frame.normalized().topLeft() + drag.delta, drag.duplicate);
        return;
    }
    // The conditions are tested again because the tool, the selection or the view may have changed
    // during the drag.
    if (!canResizeArtboard(model) || model.pageID() != drag.id)
        return;
    const QHash<QString, QRectF> pages = model.canvasPages();
    const auto now = pages.constFind(drag.id);
    // The resized frame was computed from the starting one, so it is dropped if the page has since
    // moved or changed size.
    if (now == pages.constEnd() || *now != drag.frame)
        return;
    model.command(QJsonObject{{QStringLiteral("type"), QStringLiteral("resizeArtboard")},
                              {QStringLiteral("id"), drag.id},
                              {QStringLiteral("frame"), CanvasPageDrag::geometry(*drag.resized)}});
}

bool canResizeArtboard(EditorModel& model)
{
    // The selected page must also be the current one, as artboardHandle() looks up the frame by
    // the current page.
    if (!model.selectedPageID() || *model.selectedPageID() != model.pageID()
        || model.documentViewMode() != DocumentViewMode::canvas || model.tool() != EditorTool::select
        || model.pixelEditor() || model.readOnly() || model.previewOriginal() || model.interfaceHidden())
        return false;
    if (flag(model.document().value(model.pageID()).toObject(), QLatin1StringView("locked")))
        return false;
    return !model.comments() || !model.comments()->placing();
}

std::optional<FrameHandle> artboardHandle(EditorModel& model, QPointF point, QPointF origin, double zoom,
                                          double tolerance)
{
    if (!canResizeArtboard(model))
        return std::nullopt;
    const QHash<QString, QRectF> pages = model.canvasPages();
    const auto page = pages.constFind(model.pageID());
    if (page == pages.constEnd())
        return std::nullopt;
    // The origin is already the page's top left on the canvas, so only the size is scaled: 200 ×
    // 100 at zoom 0.5 shows as 100 × 50.
    const QRectF shown(origin, page->size() * zoom);
    const QList<QPointF> corners{shown.topLeft(), shown.topRight(), shown.bottomRight(), shown.bottomLeft()};
    int nearest = 0;
    double best = INFINITY;
    for (int i = 0; i < 4; ++i) {
        const double distance = std::hypot(point.x() - corners[i].x(), point.y() - corners[i].y());
        if (distance < best) {
            best = distance;
            nearest = i;
        }
    }
    // Corners are tested before edges, so they win where two edges meet. With a tolerance of 6 a
    // corner reaches 8 units. The index runs clockwise from the top left, the order corner() must
    // share.
    if (best <= 2 + tolerance)
        return FrameHandles::corner(nearest);
    // A press on the page title, above the top edge, is not a resize.
    if (point.y() < shown.top() - 6 && std::abs(point.x() - shown.center().x()) > tolerance)
        return std::nullopt;
    // Points more than 6 units above the top edge get here only within the tolerance of its
    // middle.
    return SelectionResize::edge(point, corners, tolerance);
}

} // namespace brevant
