/*
 * Turns requests for pixel edits and colour picks into steps on the session's queue. The entry
 * points at the bottom copy the inputs while the caller is still there, and the coroutines above
 * them run later, when the session may have changed. So runAction checks its request before
 * loading tiles and checks the session again after the wait, before it touches pixels, selection
 * or undo.
 */
#include "raster/PaintAction.h"

#include "core/BrevantError.h"
#include "raster/PaintSelection.h"

#include <QScopeGuard>
#include <QTransform>
#include <array>
#include <cmath>
#include <memory>
#include <utility>

namespace brevant {

namespace {

// What an action acts with, as it was when it was asked for.
struct ActionRequest {
    PaintAction action;
    QPointF from;
    QPointF to;
    QPainterPath region;
    QString color;
    QString endColor;
    double alpha;
    bool lockAlpha;
    QString layer;
    // Compared by pointer in runAction, so a move stops even if the selection was replaced by a
    // new object of the same shape.
    std::shared_ptr<const PaintSelection> selection;
};

// The move preview goes however a move ends: committed, refused or stopped.
void dropMovePreview(RastrelGPU& gpu)
{
    if (!gpu.movement())
        return;
    // The keys are read before setMovement destroys the movement that holds them; marking them
    // dirty gets the tiles the preview covered composited again.
    gpu.dirty().unite(gpu.movement()->keys);
    gpu.setMovement(std::nullopt);
    gpu.setNeedsDraw(true);
}

QCoro::Task<void> runAction(PaintSession& session, ActionRequest request)
{
    RastrelGPU& gpu = session.gpu();
    const bool moving = request.action == PaintAction::move;
    // Set up before the first co_return, so each early exit and each exception also drops the
    // preview.
    const auto dropPreview = qScopeGuard([&] {
        if (moving)
            dropMovePreview(gpu);
    });
    if (!RastrelGPU::finiteInputs(request.action, request.from, request.to))
        co_return;
    if (moving) {
        if (gpu.activeID() != request.layer || session.selection() != request.selection)
            co_return;
        const QPointF offset = request.to - request.from;
        // std::round takes halves away from zero: an offset of (0.4, -0.4) stops here, while (0.5,
        // 0) counts as one pixel and goes on.
        if (std::round(offset.x()) == 0 && std::round(offset.y()) == 0)
            co_return;
    }
    const QRectF bounds = request.region.boundingRect();
    const bool finiteBounds = std::isfinite(bounds.left()) && std::isfinite(bounds.top())
                              && std::isfinite(bounds.right()) && std::isfinite(bounds.bottom());
    // bounds.isEmpty() catches a path that has elements but no area, such as a single line. It
    // does not catch NaN, whose comparisons are all false, hence the separate finite test.
    if (!session.model() || session.readOnly() || request.region.isEmpty() || !finiteBounds || bounds.isEmpty())
        co_return;

    // The pixels the action lands on too: a mirrored region reaches a pixel past the bounds'
    // own tiles, and a tile left unloaded there would start blank and replace its stored copy.
    QSet<PixelTile> keys = gpu.keys(bounds);
    if (RastrelGPU::transforms(request.action))
        keys.unite(
            gpu.keys(RastrelGPU::actionTransform(request.action, bounds, request.from, request.to).mapRect(bounds)));
    if (keys.size() > PaintActions::tileLimit)
        throw BrevantError(PaintActions::areaMessage);

    // Read when the step starts, not taken from the request: actions other than move work on the
    // layer active now, and the check after the wait makes sure it is still that one.
    const QString active = gpu.activeID();
    co_await session.ensure(keys, false);
    if (gpu.activeID() != active || !session.current() || session.readOnly())
        co_return;

    const QPainterPath result = gpu.apply(request.action, request.region, request.from, request.to, request.color,
                                          request.endColor, request.alpha, request.lockAlpha);

    // The undo closures outlive this coroutine, so they hold a plain pointer to the session and
    // their own shared pointers to the selections.
    PaintSession* owner = &session;
    if (const std::shared_ptr<const PaintSelection> old = session.selection()) {
        switch (request.action) {
        case PaintAction::copy:
        case PaintAction::cut:
            session.setSelectionValue(nullptr);
            gpu.recordSelectionChange([owner, old](bool redo) { owner->setSelectionValue(redo ? nullptr : old); });
            break;
        case PaintAction::move:
        case PaintAction::flipX:
        case PaintAction::flipY: {
            setSelection(session, result, PaintCombine::replace);
            // Read back after setSelection so that redo restores this same object instead of
            // combining the path again.
            const std::shared_ptr<const PaintSelection> now = session.selection();
            gpu.recordSelectionChange([owner, old, now](bool redo) { owner->setSelectionValue(redo ? now : old); });
            break;
        }
        default: break;
        }
    }
    if (request.action == PaintAction::copy || request.action == PaintAction::cut)
        session.setTool(PaintTool::move);
    session.setMessage(QString());
    session.changed();
}

QCoro::Task<void> takeColor(PaintSession& session, PaintPick pick)
{
    const PaintLoupePixels pixels = co_await session.pickPixels(pick);
    const int half = PaintLoupePixels::side / 2;
    // Byte offset of the middle pixel, four bytes a pixel: with a side of 11, half is 5 and the
    // offset is (5 * 11 + 5) * 4 = 240.
    const std::size_t at = std::size_t(half * PaintLoupePixels::side + half) * 4;
    const std::optional<QString> hex =
        PaintLoupePixels::hex({pixels.bytes[at], pixels.bytes[at + 1], pixels.bytes[at + 2], pixels.bytes[at + 3]});
    if (!hex || !session.current())
        co_return;
    session.setBrushColor(*hex);
    // If another tool was chosen during the wait, it stays.
    if (session.tool() == PaintTool::sample)
        session.setTool(PaintTool::paint);
}

} // namespace

void paintAction(PaintSession& session, PaintAction action, QPointF from, QPointF to,
                 std::optional<QPainterPath> region)
{
    RastrelGPU& gpu = session.gpu();
    const std::shared_ptr<const PaintSelection> selection = session.selection();
    QPainterPath area;
    if (region) {
        area = std::move(*region);
    } else if (selection) {
        area = selection->path();
    } else {
        area.addRect(QRectF(0, 0, gpu.width(), gpu.height()));
    }
    const BrushSettings& brush = session.brush();
    ActionRequest request{action,
                          from,
                          to,
                          std::move(area),
                          brush.color,
                          session.gradientEnd(),
                          brush.opacity.value_or(1.0),
                          session.alphaLock(),
                          gpu.activeID(),
                          selection};
    // The session is captured by reference and must outlive the queued step. The request is passed
    // by value, so the coroutine keeps its own copy across suspensions.
    session.enqueue([&session, request = std::move(request)]() { return runAction(session, request); });
}

void sampleColor(PaintSession& session, const PaintPick& pick)
{
    session.enqueue([&session, pick]() { return takeColor(session, pick); });
}

} // namespace brevant
