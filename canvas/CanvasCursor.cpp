/*
 * Turns cursor kinds into Qt cursors and decides which kind the canvas shows. The decision is a
 * pure function of the inputs: a ladder of tests in which the first match returns, so the order of
 * the tests is the order of priority. Its result carries a kind with, where needed, a direction
 * index or a badge, which native then maps to a system cursor or to a drawn one. Drawn cursors
 * come from small painter functions and are cached under integer keys.
 */
#include "canvas/CanvasCursor.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace brevant {

CanvasCursor CanvasCursor::resize(FrameHandle handle, double rotation)
{
    using enum FrameHandle;
    // The handle's own direction in degrees with y downwards: 45 runs from top left to bottom
    // right, 90 is vertical and 0 horizontal.
    const double base = (handle == nw || handle == se)   ? 45
                        : (handle == ne || handle == sw) ? -45
                        : (handle == n || handle == s)   ? 90
                                                         : 0;
    // Rounds to the nearest eighth of a turn, then folds opposite directions together, as a
    // two-headed arrow looks the same after 180 degrees. The bottom handle at rotation 30 gives
    // 120 / 45, rounded to 3; the ne handle unrotated gives -1, and -1 & 3 is also 3, where %
    // would stay negative.
    const long long k = std::llround((rotation + base) / 45);
    return CanvasCursor{Kind::resize, int(k & 3), Badge::add};
}

namespace {

// A 32 × 32 point cursor drawn at twice the size: the path outlined white, then black.
QCursor drawn(const QPainterPath& path, QPointF hotSpot = QPointF(16, 16), double outer = 4, double inner = 2)
{
    QPixmap pixmap(64, 64);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // The wider white stroke goes first; with widths 4 and 2 a white rim of 1 point stays visible
    // on each side of the black line.
    painter.setPen(QPen(Qt::white, outer, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    painter.setPen(QPen(Qt::black, inner, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    painter.end();
    return QCursor(pixmap, int(hotSpot.x()), int(hotSpot.y()));
}

QCursor zoomCursor(bool in)
{
    QPainterPath path;
    path.addEllipse(QRectF(5, 5, 16, 16));
    path.moveTo(19, 19);
    path.lineTo(27, 27);
    path.moveTo(9, 13);
    path.lineTo(17, 13);
    if (in) {
        path.moveTo(13, 9);
        path.lineTo(13, 17);
    }
    return drawn(path);
}

QCursor rotateCursor()
{
    QPainterPath path;
    // The arc from 210 to 500 degrees about (16, 16), y downwards.
    path.arcMoveTo(QRectF(8, 8, 16, 16), -210);
    // Qt counts arc angles counter-clockwise, so the start and the sweep are negated: 210 plus 290
    // ends at 500.
    path.arcTo(QRectF(8, 8, 16, 16), -210, -290);
    // The arrow head's corner sits on the end of the arc: 16 + 8 cos 500° is 9.87 and 16 + 8 sin
    // 500° is 21.14. Both arms are 6 long, so a change to the arc's radius or end angle means new
    // numbers here.
    path.moveTo(15.871644455048177, 21.142300877492318);
    path.lineTo(9.871644455048177, 21.142300877492318);
    path.lineTo(9.871644455048177, 15.142300877492318);
    return drawn(path);
}

QCursor diagonalCursor(int index)
{
    // Index 1 is 45 degrees, from (8.93, 8.93) to (23.07, 23.07); index 3 is the other diagonal.
    const double a = index * 45 * M_PI / 180, c = std::cos(a), s = std::sin(a);
    QPainterPath path;
    const QPointF start(16 - 10 * c, 16 - 10 * s), end(16 + 10 * c, 16 + 10 * s);
    path.moveTo(start);
    path.lineTo(end);
    // Each head's barbs start 5 from the centre along the line and 4 to either side, and meet at
    // the tip 10 from the centre.
    path.moveTo(16 - 5 * c + 4 * s, 16 - 5 * s - 4 * c);
    path.lineTo(start);
    path.lineTo(16 - 5 * c - 4 * s, 16 - 5 * s + 4 * c);
    path.moveTo(16 + 5 * c + 4 * s, 16 + 5 * s - 4 * c);
    path.lineTo(end);
    path.lineTo(16 + 5 * c - 4 * s, 16 + 5 * s + 4 * c);
    return drawn(path);
}

QCursor curveCursor(CanvasCursor::Badge badge)
{
    QPixmap pixmap(64, 64);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath cross;
    // Four arms run from 2.5 to 7 points away from (9, 9), leaving the middle open so that the
    // target stays visible.
    for (const auto& [a, b] :
         {std::pair{QPointF(6.5, 9), QPointF(2, 9)}, std::pair{QPointF(9, 6.5), QPointF(9, 2)},
          std::pair{QPointF(11.5, 9), QPointF(16, 9)}, std::pair{QPointF(9, 11.5), QPointF(9, 16)}}) {
        cross.moveTo(a);
        cross.lineTo(b);
    }
    painter.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(cross);
    painter.setPen(QPen(Qt::black, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(cross);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(Qt::black);
    painter.drawEllipse(QPointF(21, 21), 7, 7);
    QPainterPath symbol;
    // The symbols are laid out around (0, 0) and moved onto the disc's centre at (21, 21) when
    // painted.
    switch (badge) {
    case CanvasCursor::Badge::add:
        symbol.moveTo(-3.5, 0), symbol.lineTo(3.5, 0), symbol.moveTo(0, -3.5), symbol.lineTo(0, 3.5);
        break;
    case CanvasCursor::Badge::remove: symbol.moveTo(-3.5, 0), symbol.lineTo(3.5, 0); break;
    case CanvasCursor::Badge::resume:
        symbol.moveTo(-3.5, 0), symbol.lineTo(3.5, 0), symbol.moveTo(0, -3.5), symbol.lineTo(3.5, 0);
        symbol.moveTo(0, 3.5), symbol.lineTo(3.5, 0);
        break;
    case CanvasCursor::Badge::close: symbol.addEllipse(QRectF(-3.5, -3.5, 7, 7)); break;
    case CanvasCursor::Badge::corner: symbol.moveTo(-3.5, 3), symbol.lineTo(-1, -3), symbol.lineTo(3.5, 2); break;
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 1.75, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(symbol.translated(21, 21));
    painter.end();
    // The hot spot is the middle of the cross, not of the picture, so it has to move with the
    // cross.
    return QCursor(pixmap, 9, 9);
}

QCursor blankCursor()
{
    // A 16-point transparent picture with its hot spot in the middle: the system pointer vanishes
    // while the brush kind is active.
    QPixmap pixmap(32, 32);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    return QCursor(pixmap, 8, 8);
}

} // namespace

QCursor CanvasCursor::native() const
{
    // Drawn cursors are made on first use and kept for the process's life.
    static QHash<int, QCursor> made;
    // Calls make only when the key is missing, and returns a copy, since a later insert may move
    // the table's entries. The keys must not overlap: badges start at 10 and resize directions at
    // 20, so a badge's value has to stay below 10.
    const auto once = [](int key, const auto& make) {
        auto found = made.constFind(key);
        if (found == made.constEnd())
            found = made.insert(key, make());
        return *found;
    };
    switch (kind) {
    case Kind::brush: return once(0, blankCursor);
    // The raster move tool's own pointer belongs to the raster surface; until then a move cursor.
    case Kind::move: return QCursor(Qt::SizeAllCursor);
    case Kind::text: return QCursor(Qt::IBeamCursor);
    case Kind::arrow: return QCursor(Qt::ArrowCursor);
    case Kind::resizeHorizontal: return QCursor(Qt::SizeHorCursor);
    case Kind::resizeVertical: return QCursor(Qt::SizeVerCursor);
    case Kind::crosshair: return QCursor(Qt::CrossCursor);
    case Kind::openHand: return QCursor(Qt::OpenHandCursor);
    case Kind::closedHand: return QCursor(Qt::ClosedHandCursor);
    case Kind::copy: return QCursor(Qt::DragCopyCursor);
    case Kind::rotate: return once(1, rotateCursor);
    case Kind::zoomIn: return once(2, [] { return zoomCursor(true); });
    case Kind::zoomOut: return once(3, [] { return zoomCursor(false); });
    case Kind::curve: return once(10 + int(badge), [this] { return curveCursor(badge); });
    case Kind::resize:
        // Horizontal and vertical have system cursors, so only the diagonals, 1 and 3, are drawn
        // and cached.
        if (index == 0)
            return QCursor(Qt::SizeHorCursor);
        if (index == 2)
            return QCursor(Qt::SizeVerCursor);
        return once(20 + index, [this] { return diagonalCursor(index); });
    }
    return QCursor(Qt::ArrowCursor);
}

namespace CanvasCursors {

CanvasCursor decide(const CanvasCursorInputs& in)
{
    using Kind = CanvasCursor::Kind;
    const auto of = CanvasCursor::of;
    // A floating control under the pointer wins over everything, a running drag included.
    if (in.control)
        return *in.control;
    // Holding space suspends the comment crosshair, so that the zoom and hand cursors below can
    // show.
    if (in.placingComment && !in.space)
        return of(Kind::crosshair);
    if (in.otherButtonPan)
        return of(Kind::closedHand);
    // During a zoom drag the direction stored in the drag counts and the option key is ignored: a
    // stored false shows zoom in even with option held. Without a drag, option picks zoom out.
    if (in.zoomKey || (in.space && in.command) || in.zoomDragOut)
        return of((in.zoomDragOut ? *in.zoomDragOut : in.option) ? Kind::zoomOut : Kind::zoomIn);
    if (in.pageDrag) {
        // Pages are not rotated, so their handles pass 0, here and for the artboard handles below.
        if (in.pageDragHandle)
            return CanvasCursor::resize(*in.pageDragHandle, 0);
        return of(in.pageDragDuplicates ? Kind::copy : Kind::arrow);
    }
    if (in.marquee)
        return of(Kind::arrow);
    // A running drag comes before space and the hover tests, so its cursor holds whatever the
    // pointer passes over.
    if (in.drag) {
        switch (*in.drag) {
        case CanvasDragKind::pan:
        case CanvasDragKind::cropMove:
        case CanvasDragKind::cropFrameMove: return of(Kind::closedHand);
        case CanvasDragKind::resize:
        case CanvasDragKind::cropResize:
        case CanvasDragKind::cropImageResize: return CanvasCursor::resize(in.dragHandle, in.dragRotation);
        case CanvasDragKind::move: return of(in.option ? Kind::copy : Kind::arrow);
        case CanvasDragKind::rotate: return of(Kind::rotate);
        }
    }
    if (in.space)
        return of(Kind::openHand);
    if (in.artboardHandle)
        return CanvasCursor::resize(*in.artboardHandle, 0);
    // Stands before the hand tool, so a cursor supplied by the raster side shows even with that
    // tool chosen.
    if (in.rasterCursor)
        return *in.rasterCursor;
    if (in.tool == EditorTool::hand)
        return of(Kind::openHand);
    if (in.cornerDrag || in.overCornerHandle || in.placingImages)
        return of(Kind::crosshair);
    if (in.overPageTitle)
        return of(in.option && in.canvasViewMode ? Kind::copy : Kind::arrow);
    if (in.drawing)
        return of(Kind::crosshair);
    // These two tools end here with or without a badge; the handle tests further down do not apply
    // to them.
    if (in.tool == EditorTool::direct || in.tool == EditorTool::pen)
        return in.vectorBadge ? CanvasCursor::curve(*in.vectorBadge) : of(Kind::arrow);
    // Away from text, or in a read-only document, the text tool goes on to the general tests
    // below.
    if (in.tool == EditorTool::text && !in.readOnly && in.overText)
        return of(Kind::text);
    if (in.tool == EditorTool::pencil && !in.readOnly)
        return of(Kind::brush);
    if (EditorTools::isDrawing(in.tool) || EditorTools::isVectorTool(in.tool))
        return of(in.readOnly ? Kind::arrow : Kind::crosshair);
    // Placed before the handle tests, so that a selection handle under the pointer does not
    // replace the arrow while justDrew is set.
    if (in.justDrew && in.tool == EditorTool::select)
        return of(Kind::arrow);
    if (in.overGradientHandle)
        return of(Kind::arrow);
    // Both outcomes return, so while an operand is edited the selection's rotation and resize
    // handles have no say.
    if (in.editingOperand)
        return in.operandHandle ? CanvasCursor::resize(*in.operandHandle, in.operandRotation) : of(Kind::arrow);
    // Where the rotation and resize zones overlap, rotation wins.
    if (in.overRotationHandle)
        return of(Kind::rotate);
    if (in.selectionHandle)
        return CanvasCursor::resize(*in.selectionHandle, in.selectionRotation);
    if (in.overCroppedImage)
        return of(Kind::openHand);
    // nodeLocked has three states: none falls through to the arrow, true gives the arrow as well,
    // and false gives the copy cursor.
    if (in.option && !in.readOnly && in.nodeLocked)
        return of(*in.nodeLocked ? Kind::arrow : Kind::copy);
    return of(Kind::arrow);
}

} // namespace CanvasCursors
} // namespace brevant
