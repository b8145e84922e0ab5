/*
 * Turns pointer and key events over the painting into brush strokes, drag gestures, colour picks
 * and undo steps for the session, and draws the selection outline, guides, brush cursor and loupe
 * on top. A press goes through updatePointer, tabletSample and startInput, which either opens a
 * stroke (m_painting) or records a gesture (m_gesture); drag feeds followGesture, and release
 * feeds the last position before endInput commits. Gesture points are kept in image pixels and
 * mapped to view points only for drawing. Session changes come back through sessionChanging, which
 * refreshes what is shown and rechecks a running move.
 */
#include "raster/RastrelSurface.h"

#include "canvas/CanvasControlRegion.h"
#include "canvas/CanvasKeys.h"
#include "canvas/CanvasView.h"
#include "raster/CapsLock.h"
#include "raster/PaintAction.h"
#include "raster/PaintFloodFill.h"
#include "raster/PaintKeys.h"
#include "raster/PaintLayoutSampler.h"
#include "raster/PaintSelection.h"
#include "raster/RastrelSession.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

#include <chrono>
#include <cmath>

namespace brevant {

namespace {

double uptimeSeconds()
{
    // The steady clock never jumps back when the system time is set, so the elapsed times measured
    // from it for the marching dashes stay monotonic.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool finitePoint(QPointF point) { return std::isfinite(point.x()) && std::isfinite(point.y()); }

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// Cursors that mean the press belongs to panning or zooming the canvas; press hands such a drag
// over instead of painting.
bool navigationCursor(const CanvasCursor& cursor)
{
    using Kind = CanvasCursor::Kind;
    return cursor.kind == Kind::openHand || cursor.kind == Kind::zoomIn || cursor.kind == Kind::zoomOut;
}

} // namespace

RastrelSurface::RastrelSurface(std::shared_ptr<RastrelSession> session)
    : m_session(std::move(session)),
      m_sampler(std::make_shared<PaintLayoutSampler>()),
      m_clock(uptimeSeconds),
      m_capsLock(CapsLock::on)
{
    m_brushRoot.setVisible(false);
    m_guide.setStroke(QColor::fromRgbF(0.18f, 0.54f, 1.0f, 0.85f), outlineWidth);
    m_border.setStroke(QColor::fromRgbF(1, 1, 1, 0.95f), outlineWidth);
    // Black dashes lie over the lighter solid border on the same path, so the outline stays
    // readable on dark and on bright pixels.
    m_dashes.setStroke(QColor::fromRgbF(0, 0, 0, 0.9f), outlineWidth);
    // Four points on, four off, counted in stroke widths.
    m_dashes.setDash({4 / outlineWidth, 4 / outlineWidth});
    m_march.setInterval(marchInterval);
    connect(&m_march, &QTimer::timeout, this, &RastrelSurface::marchTick);
    connect(this, &RastrelSurface::outlineChanged, this, &RastrelSurface::refreshSelection);
    // Announced before the change: look once it is in place.
    m_observation = connect(m_session.get(), &RastrelSession::willChange, this, [this] {
        QPointer<RastrelSurface> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->sessionChanging();
        });
    });
}

// Members go before the QObject base drops its connections, so the session observer is cut and the
// build-up timer deleted here first; the session is shared and may outlive this surface.
RastrelSurface::~RastrelSurface()
{
    disconnect(m_observation);
    m_buildup.reset();
}

// Runs one event loop turn after the session announces a change. A move in progress is rechecked
// through updateMove, which cancels it if the layer, selection or tool it started with is no
// longer current.
void RastrelSurface::sessionChanging()
{
    hideLoupe();
    refreshBrushCursor();
    if (m_gesture == PaintTool::move)
        updateMove();
    Q_EMIT pointerChanged();
    Q_EMIT outlineChanged();
    if (canvas)
        canvas->refreshHoverCursor();
}

// Coordinates ------------------------------------------------------------------------------------

QPointF RastrelSurface::imagePoint(QPointF view) const
{
    // The viewport is the part of the image shown across bounds. With a viewport starting at 100
    // and 200 wide, shown in bounds 400 wide, view x 50 becomes 100 + 50 * 200 / 400 = 125. Bounds
    // narrower than one point count as one, which keeps the division finite.
    const QRectF& viewport = m_session->gpu().viewport();
    return {viewport.left() + view.x() * viewport.width() / std::max(bounds.width(), 1.0),
            viewport.top() + view.y() * viewport.height() / std::max(bounds.height(), 1.0)};
}

// Inverse of imagePoint. It divides by the viewport's size, so callers must rule out an empty
// viewport first, as trackSample does.
QPointF RastrelSurface::viewPoint(QPointF image) const
{
    const QRectF& viewport = m_session->gpu().viewport();
    return {(image.x() - viewport.left()) * std::max(bounds.width(), 1.0) / viewport.width(),
            (image.y() - viewport.top()) * std::max(bounds.height(), 1.0) / viewport.height()};
}

// Cursor, brush outline and loupe ----------------------------------------------------------------

bool RastrelSurface::sampling() const
{
    // A running gesture outranks the selected tool: an Alt press with a brush starts a sample
    // gesture while the session's tool stays the brush.
    return m_gesture ? *m_gesture == PaintTool::sample : m_session->tool() == PaintTool::sample;
}

CanvasCursor RastrelSurface::paintPointer(bool option) const
{
    using Kind = CanvasCursor::Kind;
    if (sampling())
        return CanvasCursor::of(Kind::crosshair);
    if (m_gesture == PaintTool::move || m_session->tool() == PaintTool::move)
        return CanvasCursor::of(Kind::move);
    // With Alt held a stroke tool shows the crosshair, matching press, which then picks a colour
    // instead of painting. The crosshair is also what makes updatePointer show the loupe for
    // stroke tools.
    if (PaintTools::stroke(m_session->tool()))
        return CanvasCursor::of(option ? Kind::crosshair : Kind::brush);
    return CanvasCursor::of(Kind::crosshair);
}

// Moves the brush outline to a view point, or removes it on nullopt. A call that changes nothing
// returns early without emitting pointerChanged, so repeated hover events cost no repaint.
void RastrelSurface::showBrush(std::optional<QPointF> view)
{
    if (!view) {
        if (!m_hoverPoint)
            return;
        m_hoverPoint.reset();
        m_brushRoot.setVisible(false);
        Q_EMIT pointerChanged();
        return;
    }
    const double scale = bounds.width() / std::max(m_session->gpu().viewport().width(), 0.001);
    // The scale is compared too, because zooming under a resting pointer changes the outline's
    // diameter while its position stays the same.
    if (m_hoverPoint == view && m_hoverScale == scale)
        return;
    m_hoverPoint = view;
    m_hoverScale = scale;
    refreshBrushCursor();
}

void RastrelSurface::refreshBrushCursor()
{
    const BrushSettings& brush = m_session->brush();
    if (!m_hoverPoint || !PaintTools::stroke(m_session->tool())) {
        m_brushCursor.place(m_brushRoot, std::nullopt, 0, brush, false);
    } else {
        // The brush size is in image pixels.
        const double diameter = bounds.width() * brush.size / std::max(m_session->gpu().viewport().width(), 0.001);
        m_brushCursor.place(m_brushRoot, m_hoverPoint, diameter, brush, m_preciseBrush);
    }
    Q_EMIT pointerChanged();
}

// Rebuilds the border, dash and guide paths from the selection, the gesture's draft and the
// symmetry axes, then starts or stops the marching timer to suit. It is connected to
// outlineChanged, so emitting that signal is the way to ask for a rebuild.
void RastrelSurface::refreshSelection()
{
    const RastrelGPU& gpu = m_session->gpu();
    const QRectF& viewport = gpu.viewport();
    // An empty viewport would put a division by zero into the view transform below.
    if (viewport.isEmpty())
        return;
    std::optional<OutlineInputs> inputs;
    // Inputs are compared only while no gesture runs, since a drag changes the draft without
    // changing any of them. During a gesture the stored inputs become nullopt, so the first
    // refresh after it cannot match and always rebuilds.
    if (!m_gesture) {
        inputs = OutlineInputs{m_session->selection(),
                               viewport,
                               bounds,
                               gpu.movement() ? std::optional(gpu.movement()->offset) : std::nullopt,
                               m_session->symmetry(),
                               QSize(gpu.width(), gpu.height())};
        if (inputs == m_outlineInputs)
            return;
    }
    m_outlineInputs = std::move(inputs);
    // QTransform applies the later translate first: image points are shifted to the viewport's
    // corner and then scaled to bounds.
    const QTransform toView =
        QTransform::fromScale(bounds.width() / viewport.width(), bounds.height() / viewport.height())
            .translate(-viewport.left(), -viewport.top());
    // The selection moves with the engine's move preview; a move gesture draws the moved
    // outline itself, and a new selection replacing this one hides it while it is drawn.
    const bool selecting = m_gesture && PaintTools::selects(*m_gesture);
    const bool replaced = selecting && m_combination == PaintCombine::replace;
    // The move offset is folded into the view transform, so the outline is copied and mapped
    // once, and only as far as it shows (widened by the outline's width).
    QPainterPath shown;
    if (const std::shared_ptr<const PaintSelection> selection = m_session->selection();
        selection && m_gesture != PaintTool::move && !replaced) {
        const QPointF offset = gpu.movement() ? QPointF(gpu.movement()->offset) : QPointF();
        // The outline's width converted to image pixels, plus one for rounding. With 400 image
        // pixels across 800 points, an outline width counts as half that many pixels. Without it,
        // edges just outside the viewport would lose the part of the stroke that reaches in.
        const double margin = bounds.width() > 0 ? outlineWidth * viewport.width() / bounds.width() + 1 : 1;
        // The stored path is still unmoved, so the visible area is shifted back by the offset for
        // culling while the transform shifts the result forward. With an offset of 10, a vertex
        // stored at x 5 is tested against an area moved 10 to the left and drawn at x 15.
        shown = visibleOutline(selection, viewport.adjusted(-margin, -margin, margin, margin).translated(-offset),
                               QTransform::fromTranslate(offset.x(), offset.y()) * toView);
    }
    // For a move gesture the draft is the shifted selection, or the shifted image rectangle when
    // nothing is selected.
    if (const std::optional<QPainterPath> drafted = draft())
        shown.addPath(toView.map(*drafted));
    QPainterPath guides;
    // Guides are collected in image pixels and mapped together at the end, so the drag line and
    // the symmetry axes follow pan and zoom alike.
    if (m_gesture == PaintTool::line || m_gesture == PaintTool::gradient) {
        guides.moveTo(m_start);
        guides.lineTo(m_current);
    }
    const PaintSymmetry symmetry = m_session->symmetry();
    const double w = gpu.width();
    const double h = gpu.height();
    if (symmetry == PaintSymmetry::horizontal || symmetry == PaintSymmetry::quad) {
        guides.moveTo(w / 2, 0);
        guides.lineTo(w / 2, h);
    }
    if (symmetry == PaintSymmetry::vertical || symmetry == PaintSymmetry::quad) {
        guides.moveTo(0, h / 2);
        guides.lineTo(w, h / 2);
    }
    shown.setFillRule(Qt::OddEvenFill);
    m_border.setPath(shown);
    m_border.setFill(selecting ? QColor::fromRgbF(0.2f, 0.54f, 1.0f, 0.12f) : QColor());
    m_dashes.setPath(shown);
    m_guide.setPath(toView.map(guides));
    // With no outline left the timer stops, so an idle surface does not wake up, and the phase
    // returns to zero for the next outline.
    if (shown.isEmpty()) {
        m_march.stop();
        m_dashPhase = 0;
        m_dashes.setDashOffset(0);
    } else if (!m_march.isActive()) {
        m_marchStart = m_clock();
        m_march.start();
    }
}

// A subpath whose points all lie outside the area draws nothing in it, with either fill rule, and
// dashes start again at each subpath, so what shows is unchanged. Mapping the whole path copies
// its elements at memory speed, which beats appending them one by one unless most are culled.
QPainterPath RastrelSurface::visibleOutline(const std::shared_ptr<const PaintSelection>& selection, const QRectF& area,
                                            const QTransform& transform)
{
    const QPainterPath& path = selection->path();
    // The subpath index is kept for as long as the same selection object is passed. It is keyed by
    // pointer, so a selection's path must never be altered in place: an edit has to arrive as a
    // new object.
    if (m_indexed != selection) {
        m_subpaths.clear();
        const int count = path.elementCount();
        for (int start = 0; start < count;) {
            const QPainterPath::Element first = path.elementAt(start);
            // Curve control points are included in the box. A Bezier curve stays within the hull
            // of its control points, so the box may be larger than the curve but never smaller,
            // and nothing visible is culled.
            double left = first.x, right = left, top = first.y, bottom = top;
            int end = start + 1;
            for (; end < count; ++end) {
                const QPainterPath::Element e = path.elementAt(end);
                if (e.type == QPainterPath::MoveToElement)
                    break;
                left = std::min(left, e.x);
                right = std::max(right, e.x);
                top = std::min(top, e.y);
                bottom = std::max(bottom, e.y);
            }
            m_subpaths.push_back({start, end, QRectF(QPointF(left, top), QPointF(right, bottom))});
            start = end;
        }
        m_indexed = selection;
    }
    // Spelled out with inclusive comparisons because QRectF::intersects rejects rectangles of zero
    // width or height, which is what a straight horizontal or vertical subpath has.
    const auto reaches = [&area](const QRectF& r) {
        return r.right() >= area.left() && r.left() <= area.right() && r.bottom() >= area.top()
               && r.top() <= area.bottom();
    };
    qsizetype shownElements = 0;
    for (const Subpath& s : m_subpaths)
        if (reaches(s.area))
            shownElements += s.end - s.start;
    // When more than three quarters of the elements show, the whole path is mapped at once. Of
    // 1000 elements, 760 shown gives 3040 > 3000 and maps everything; 700 gives 2800 and copies
    // only the subpaths that reach the area.
    if (shownElements * 4 > qsizetype(path.elementCount()) * 3)
        return transform.map(path);
    QPainterPath shown;
    shown.setFillRule(path.fillRule());
    if (shownElements == 0)
        return shown;
    QPolygonF run;
    for (const Subpath& s : m_subpaths) {
        if (!reaches(s.area))
            continue;
        run.clear();
        bool curved = false;
        for (int i = s.start; i < s.end; ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            // One curve element anywhere sends the subpath to the element-by-element copy, since
            // addPolygon would join the control points with straight lines.
            curved = curved || e.type == QPainterPath::CurveToElement;
            run.append(transform.map(QPointF(e.x, e.y)));
        }
        if (!curved) {
            shown.addPolygon(run);
            continue;
        }
        shown.moveTo(run[0]);
        for (int i = s.start + 1; i < s.end; ++i) {
            const int k = i - s.start;
            // Qt stores a cubic as one CurveToElement followed by two data elements, so three
            // points are consumed together and the index skips the extra two. The bound keeps
            // run[k + 2] inside this subpath.
            if (path.elementAt(i).type == QPainterPath::CurveToElement && i + 2 < s.end) {
                shown.cubicTo(run[k], run[k + 1], run[k + 2]);
                i += 2;
            } else {
                shown.lineTo(run[k]);
            }
        }
    }
    return shown;
}

void RastrelSurface::marchTick()
{
    if (m_dashes.path().isEmpty()) {
        m_march.stop();
        return;
    }
    // The phase comes from the clock rather than from counting ticks, so late or dropped ticks do
    // not slow the march. After 2.25 periods the remainder is a quarter period, which puts the
    // phase at a quarter of marchLength.
    const double elapsed = std::max(m_clock() - m_marchStart, 0.0);
    m_dashPhase = std::fmod(elapsed, marchPeriod) / marchPeriod * marchLength;
    // The dash offset is counted in stroke widths, like the dash pattern, hence the division.
    m_dashes.setDashOffset(m_dashPhase / outlineWidth);
    // The stroke reaches half its width outside the path.
    const double margin = outlineWidth;
    Q_EMIT dashesMoved(m_dashes.path().boundingRect().adjusted(-margin, -margin, margin, margin));
}

void RastrelSurface::paintOutlines(QPainter& painter) const
{
    m_brushRoot.paint(painter);
    m_guide.paint(painter);
    m_border.paint(painter);
    m_dashes.paint(painter);
}

// Works out what a colour pick at this point would read, keeps it in m_target and shows the loupe
// for it. Where nothing can be picked the target is cleared, so a release there takes no colour. A
// caller that already knows the image point passes it, which avoids a rounding trip through view
// coordinates.
void RastrelSurface::showLoupe(std::optional<QPointF> view, std::optional<QPointF> image)
{
    // An empty viewport maps every view point to its corner: there is nothing to pick.
    const bool mapped = image || !m_session->gpu().viewport().isEmpty();
    const QPointF at = view && mapped ? image.value_or(imagePoint(*view)) : QPointF();
    const QPointer<EditorModel> model = m_session->model();
    bool invertible = false;
    const QPointF canvasPoint = view ? viewFromCanvas.inverted(&invertible).map(*view) : QPointF();
    const QRectF host = canvas ? QRectF(canvas->rect()) : QRectF();
    // Without a canvas only the painting is read, and no loupe is drawn.
    const bool hosted = canvas && model && invertible;
    // With a canvas, the point must map back into it, lie inside its rectangle and not be over one
    // of its controls, or the pick is dropped along with the loupe.
    if (!view || !mapped || !finitePoint(at) || (canvas && !hosted)
        || (hosted && (!host.contains(canvasPoint) || controlCursor(*model, canvasPoint, canvas)))) {
        m_target.reset();
        hideLoupe();
        return;
    }
    PaintPick pick;
    const bool over = QRectF(QPointF(), bounds).contains(*view);
    const bool imageOnly = m_session->imageOnly();
    // Shift, or the sample tool's own setting, asks for the page behind the painting. A session
    // that holds only an image ignores both, as the next condition shows.
    const bool behind = m_shiftPick || (m_session->tool() == PaintTool::sample && m_session->sampleBehind());
    if ((over || !canvas) && (imageOnly || !behind)) {
        const RastrelGPU& gpu = m_session->gpu();
        // The upper bounds are strict so that flooring gives a valid pixel: at width 100, x 99.9
        // becomes 99 while x 100 is outside.
        if (at.x() >= 0 && at.y() >= 0 && at.x() < gpu.width() && at.y() < gpu.height())
            pick.image = QPoint(int(std::floor(at.x())), int(std::floor(at.y())));
    }
    if (hosted && !imageOnly) {
        const QHash<QString, QRectF> pages = model->canvasPages();
        const QString current = model->pageID();
        const QPointF origin = pages.value(current).topLeft();
        // Canvas points to layout points: undo the page origin and the zoom, then add the current
        // page's own position. With origin 20, zoom 2 and a page at 300, canvas x 120 becomes (120
        // - 20) / 2 + 300 = 350. A zoom of zero is read as one.
        const QPointF layout = (canvasPoint - pageOrigin) / (pageZoom != 0 ? pageZoom : 1) + origin;
        std::optional<QString> page;
        // The current page wins wherever pages overlap; the others are then searched from the end
        // of the list, and the first hit is taken.
        if (pages.contains(current) && pages.value(current).contains(layout)) {
            page = current;
        } else {
            const QList<LayerItem>& items = model->pages();
            for (auto it = items.crbegin(); it != items.crend() && !page; ++it)
                if (pages.contains(it->id) && pages.value(it->id).contains(layout))
                    page = it->id;
        }
        if (page && finitePoint(layout)) {
            const QRectF rect = pages.value(*page);
            pick.page = *page;
            pick.point = QPoint(int(std::floor(layout.x() - rect.left())), int(std::floor(layout.y() - rect.top())));
            if (over && *page == current)
                pick.below = m_session->id();
            pick.revision = model->revision();
            pick.original = model->previewOriginal();
        }
    }
    if (!pick.image && !pick.page) {
        m_target.reset();
        hideLoupe();
        return;
    }
    // A pick that names a page carries the model's revision, one from the painting alone carries
    // the session's, so the number always belongs to the source that is read.
    if (!pick.page)
        pick.revision = m_session->revision();
    m_target = pick;
    m_loupePoint = view;
    if (hosted) {
        // While the session saves, the loupe is hidden but the target just stored is kept.
        if (m_session->saving())
            m_loupe.hide();
        else
            m_loupe.show(pick, canvasPoint, host, *m_session, m_sampler);
    }
    Q_EMIT pointerChanged();
}

void RastrelSurface::hideLoupe()
{
    m_loupe.hide();
    // The pick stays: the eyedropper's release takes it after the loupe is gone.
    if (!m_loupePoint)
        return;
    m_loupePoint.reset();
    Q_EMIT pointerChanged();
}

CanvasCursor RastrelSurface::updatePointer(const RasterPointer& pointer)
{
    m_shiftPick = pointer.modifiers.testFlag(Qt::ShiftModifier);
    if (const bool caps = m_capsLock ? m_capsLock() : false; caps != m_preciseBrush) {
        // The next placement draws the outline anew, precise or not.
        m_preciseBrush = caps;
        refreshBrushCursor();
    }
    // Inside a canvas the cursor decision is the canvas's; the lines below settle cursor, loupe
    // and brush outline for a surface used on its own.
    if (canvas)
        return canvas->paintCursor(pointer.point, pointer.modifiers);
    const QPointF view = viewFromCanvas.map(pointer.point);
    const bool option = pointer.modifiers.testFlag(Qt::AltModifier);
    // A move may be dragged past the edge and keeps its cursor there; other tools get the arrow
    // outside bounds.
    const bool inside = m_gesture == PaintTool::move || QRectF(QPointF(), bounds).contains(view);
    const CanvasCursor cursor = inside ? paintPointer(option) : CanvasCursor::of(CanvasCursor::Kind::arrow);
    const bool crosshair = cursor.kind == CanvasCursor::Kind::crosshair;
    showLoupe(crosshair && (sampling() || PaintTools::stroke(m_session->tool())) ? std::optional(view) : std::nullopt,
              std::nullopt);
    showBrush(cursor.kind == CanvasCursor::Kind::brush ? std::optional(view) : std::nullopt);
    return cursor;
}

CanvasCursor RastrelSurface::hover(const RasterPointer& pointer) { return updatePointer(pointer); }

void RastrelSurface::exited()
{
    hideLoupe();
    showBrush(std::nullopt);
}

// Samples ---------------------------------------------------------------------------------------

std::optional<BrushSample> RastrelSurface::tabletSample(const RasterPointer& pointer) const
{
    const QPointF view = viewFromCanvas.map(pointer.point);
    const double pressure = pointer.pen ? pointer.pressure : 1;
    if (!finitePoint(view) || !std::isfinite(pressure))
        return std::nullopt;
    BrushSample sample;
    sample.point = imagePoint(view);
    if (!finitePoint(sample.point))
        return std::nullopt;
    sample.pressure = pressure;
    sample.time = finiteOr(pointer.time, 0);
    if (pointer.pen) {
        sample.tiltX = finiteOr(pointer.xTilt, 0);
        sample.tiltY = finiteOr(pointer.yTilt, 0);
        sample.rotation = finiteOr(pointer.rotation, 0);
        // Tangential pressure runs from -1 to 1 and is mapped to 0 to 1, so a wheel at rest gives
        // 0.5 and one at 0.5 gives 0.75.
        sample.wheel = (std::clamp(finiteOr(pointer.tangentialPressure, 0), -1.0, 1.0) + 1) * 0.5;
    } else {
        const std::optional<BrushDynamics>& dynamics = m_session->brush().dynamics;
        sample.tiltX = dynamics ? dynamics->pointerTilt() : 0;
    }
    return sample;
}

// Pointer ---------------------------------------------------------------------------------------

RasterInput RastrelSurface::press(const RasterPointer& pointer)
{
    const CanvasCursor cursor = updatePointer(pointer);
    if (navigationCursor(cursor)) {
        m_navigating = true;
        return RasterInput::navigate;
    }
    m_navigating = false;
    using Kind = CanvasCursor::Kind;
    if (cursor.kind != Kind::brush && cursor.kind != Kind::move && cursor.kind != Kind::crosshair)
        return RasterInput::ignored;
    const std::optional<BrushSample> sample = tabletSample(pointer);
    // A sample that cannot be used still takes the press, but starts neither a stroke nor a
    // gesture.
    if (!sample)
        return RasterInput::taken;
    const bool shift = pointer.modifiers.testFlag(Qt::ShiftModifier);
    const bool option = pointer.modifiers.testFlag(Qt::AltModifier);
    const bool optionPick = option && PaintTools::stroke(m_session->tool());
    // Shift and Alt together must be tested first, or the Shift branch would turn an intersect
    // into an add. With neither held, startInput uses the session's own combine mode.
    std::optional<PaintCombine> mode;
    if (shift && option)
        mode = PaintCombine::intersect;
    else if (shift)
        mode = PaintCombine::add;
    else if (option)
        mode = PaintCombine::subtract;
    startInput(*sample, mode, optionPick);
    return RasterInput::taken;
}

void RastrelSurface::startInput(const BrushSample& sample, std::optional<PaintCombine> mode, bool optionPick)
{
    RastrelSession& session = *m_session;
    // Refused input leaves m_gesture and m_painting unset, so the following drags do nothing and
    // the release is reported as ignored.
    if (session.saving() || session.savedSource() || session.readOnly())
        return;
    const PaintTool tool = optionPick ? PaintTool::sample : session.tool();
    if (PaintTools::stroke(tool)) {
        begin(sample);
        return;
    }
    m_gesture = tool;
    m_combination = mode.value_or(session.combine());
    m_start = sample.point;
    m_current = sample.point;
    m_trace = QPainterPath(m_start);
    if (tool == PaintTool::sample) {
        // The brush outline would otherwise stay under the loupe when an Alt press turns a brush
        // into a pick.
        showBrush(std::nullopt);
        trackSample();
    }
    if (tool == PaintTool::move) {
        RastrelGPU& gpu = session.gpu();
        // The layer and selection at the press are remembered so that updateMove can tell whether
        // they changed during the drag.
        m_moveLayer = gpu.activeID();
        m_moveSelection = session.selection();
        const QRectF region = session.selection() ? session.selection()->path().boundingRect()
                                                  : QRectF(0, 0, gpu.width(), gpu.height());
        QSet<PixelTile> keys = gpu.keys(region);
        // Loads the tiles under the moved region ahead of the drag, but skips regions with more
        // tiles than the limit.
        if (keys.size() <= movePrefetchLimit) {
            QPointer<RastrelSurface> self(this);
            RastrelSession* owner = &session;
            session.enqueue([self, owner, keys = std::move(keys)]() -> QCoro::Task<void> {
                co_await owner->ensure(keys, false);
                // The drag may have ended, or the surface been destroyed, while the tiles loaded,
                // so everything is checked again after the wait. If the preview still runs, its
                // tiles are marked dirty to draw them with the pixels that have now arrived.
                if (!self || self->m_gesture != PaintTool::move || !owner->gpu().movement())
                    co_return;
                owner->gpu().dirty().unite(owner->gpu().movement()->keys);
                owner->gpu().setNeedsDraw(true);
            });
        }
    }
    Q_EMIT outlineChanged();
}

void RastrelSurface::begin(const BrushSample& sample)
{
    RastrelSession& session = *m_session;
    if (session.savedSource() || session.saving() || session.readOnly())
        return;
    if (session.tool() == PaintTool::smudge && session.smudgeMode() == SmudgeMode::clone && !session.stampSource()) {
        // The first click of the clone brush chooses where it copies from.
        session.setStampSource(sample.point);
        return;
    }
    // View points per image pixel, which the session hands to its stroke smoothing.
    const double scale = bounds.width() / std::max(session.gpu().viewport().width(), 0.001);
    session.beginStroke(sample, scale);
    m_painting = true;
    m_lastInput = sample;
    // A build-up brush keeps adding paint while the pointer rests, and a resting pointer sends no
    // events, so a timer supplies the samples.
    if (session.brush().dynamics && session.brush().dynamics->buildUp) {
        m_buildup = std::make_unique<QTimer>();
        m_buildup->setTimerType(Qt::PreciseTimer);
        m_buildup->setInterval(buildUpInterval);
        connect(m_buildup.get(), &QTimer::timeout, this, &RastrelSurface::buildUpTick);
        m_buildup->start();
    }
}

void RastrelSurface::buildUpTick()
{
    if (!m_painting || !m_lastInput)
        return;
    BrushSample sample = *m_lastInput;
    sample.time = m_clock();
    // Only once the smoothing has caught up with the resting pointer: a moving one paints anyway.
    const std::optional<PaintStrokeCurve>& curve = m_session->curve();
    // An absent midpoint and target mean the curve holds nothing back. The sample goes straight to
    // submitStroke, past the curve, so sending it earlier would paint the pointer's position
    // before the path that leads to it.
    if (curve && !curve->midpoint() && !curve->target())
        m_session->submitStroke({sample});
}

void RastrelSurface::followGesture(const BrushSample& sample)
{
    if (m_gesture) {
        m_current = sample.point;
        if (m_gesture == PaintTool::sample)
            trackSample();
        else if (m_gesture == PaintTool::move)
            updateMove();
        else if (m_gesture == PaintTool::lasso)
            m_trace.lineTo(m_current);
        Q_EMIT outlineChanged();
    } else if (m_painting) {
        // Kept for buildUpTick, which repeats the latest position and pressure with a fresh time.
        m_lastInput = sample;
        m_session->moveStroke({sample});
    }
}

RasterInput RastrelSurface::drag(const RasterPointer& pointer)
{
    if (m_navigating)
        return RasterInput::navigate;
    updatePointer(pointer);
    if (const std::optional<BrushSample> sample = tabletSample(pointer))
        followGesture(*sample);
    return RasterInput::taken;
}

RasterInput RastrelSurface::release(const RasterPointer& pointer)
{
    if (m_navigating) {
        m_navigating = false;
        return RasterInput::navigate;
    }
    updatePointer(pointer);
    if (!m_gesture && !m_painting)
        return RasterInput::ignored;
    // The release position has to be in m_current, or in the stroke, before endInput, which
    // commits from those values.
    if (const std::optional<BrushSample> sample = tabletSample(pointer))
        followGesture(*sample);
    const std::optional<PaintTool> ended = m_gesture;
    endInput(false);
    // During the move the pointer counted as inside even beyond the edge; with the gesture over,
    // the cursor is worked out again.
    if (ended == PaintTool::move)
        updatePointer(pointer);
    return RasterInput::taken;
}

void RastrelSurface::trackSample()
{
    if (m_session->gpu().viewport().isEmpty())
        return;
    showLoupe(viewPoint(m_current), m_current);
}

// Whole pixels only, so moved content lands on the pixel grid: a drag from 10.2 to 13.9 moves by
// round(3.7) = 4.
QPointF RastrelSurface::moveOffset() const
{
    return {std::round(m_current.x() - m_start.x()), std::round(m_current.y() - m_start.y())};
}

void RastrelSurface::updateMove()
{
    RastrelSession& session = *m_session;
    // Selections are compared by object identity, so even an equal selection set anew during the
    // drag cancels the move. Two null selections count as the same.
    const bool same = m_moveLayer && *m_moveLayer == session.gpu().activeID() && m_moveSelection
                      && m_moveSelection->get() == session.selection().get() && session.tool() == PaintTool::move
                      && !session.saving();
    if (same)
        session.gpu().previewMove(*m_moveSelection, moveOffset());
    else
        endInput(true);
}

void RastrelSurface::dropMovePreview()
{
    RastrelGPU& gpu = m_session->gpu();
    if (!gpu.movement())
        return;
    // The covered tiles are read from the movement, so they must be marked dirty before it is
    // cleared; otherwise the preview's pixels would stay on screen.
    gpu.dirty().unite(gpu.movement()->keys);
    gpu.setMovement(std::nullopt);
    gpu.setNeedsDraw(true);
}

// Ends whatever input is running, stroke or gesture. Cancelling discards it; otherwise the
// gesture's result is committed here. With nothing running it does nothing.
void RastrelSurface::endInput(bool cancel)
{
    RastrelSession& session = *m_session;
    if (m_gesture == PaintTool::move) {
        // A move that goes nowhere is dropped like a cancelled one. For a real move the preview is
        // still in place when paintAction is called below.
        if (cancel || moveOffset() == QPointF(0, 0))
            dropMovePreview();
        m_moveLayer.reset();
        m_moveSelection.reset();
    }
    if (!m_gesture) {
        if (m_painting)
            finish(cancel);
        return;
    }
    const PaintTool gesture = *m_gesture;
    if (gesture == PaintTool::sample)
        hideLoupe();
    if (!cancel) {
        switch (gesture) {
        // The line is painted as a stroke of two samples. For the line tool beginStroke creates no
        // smoothing curve, so the scale of 1 has no effect and both ends are painted exactly where
        // they were set.
        case PaintTool::line: {
            BrushSample from;
            from.point = m_start;
            BrushSample to;
            to.point = m_current;
            session.beginStroke(from, 1);
            session.moveStroke({to});
            session.endStroke(false);
            break;
        }
        case PaintTool::wand:
        case PaintTool::bucket: flood(session, m_start, gesture == PaintTool::bucket, m_combination); break;
        case PaintTool::move:
            if (moveOffset() != QPointF(0, 0))
                paintAction(session, PaintAction::move, QPointF(0, 0), moveOffset(), std::nullopt);
            break;
        case PaintTool::sample:
            if (m_target)
                sampleColor(session, *m_target);
            break;
        case PaintTool::gradient:
            // A drag shorter than half a pixel gives no usable direction, so a plain click paints
            // no gradient.
            if (QLineF(m_start, m_current).length() >= 0.5)
                paintAction(session, PaintAction::gradient, m_start, m_current, std::nullopt);
            break;
        case PaintTool::lasso:
        case PaintTool::rectangle:
        case PaintTool::ellipse:
            // A click, or a drag with no width or height, leaves an empty box. In replace mode
            // that clears the selection; in the other modes it leaves the selection as it is.
            if (const std::optional<QPainterPath> path = draft(); path && !path->boundingRect().isEmpty())
                setSelection(session, *path, m_combination);
            else if (m_combination == PaintCombine::replace)
                session.setSelectionValue(nullptr); // a click deselects
            break;
        default: break;
        }
    }
    // Reset only after the commit, because draft reads m_gesture to know which shape to build.
    m_gesture.reset();
    m_trace = QPainterPath();
    Q_EMIT outlineChanged();
}

// The build-up timer goes first, so no further tick can add a sample to a stroke whose end is
// already queued.
void RastrelSurface::finish(bool cancel)
{
    m_buildup.reset();
    m_lastInput.reset();
    m_session->endStroke(cancel);
    m_painting = false;
}

// The shape of the current gesture in image pixels, used both for the live outline and for the
// selection that endInput sets. Tools that draw no area return nullopt.
std::optional<QPainterPath> RastrelSurface::draft() const
{
    if (!m_gesture)
        return std::nullopt;
    // Normalized so that a drag up or to the left gives the same shape as one down and to the
    // right.
    const QRectF r = QRectF(m_start, m_current).normalized();
    QPainterPath path;
    switch (*m_gesture) {
    case PaintTool::lasso:
        path = m_trace;
        path.closeSubpath();
        return path;
    case PaintTool::rectangle: path.addRect(r); return path;
    case PaintTool::ellipse: path.addEllipse(r); return path;
    case PaintTool::move: {
        const RastrelGPU& gpu = m_session->gpu();
        if (const std::shared_ptr<const PaintSelection> selection = m_session->selection())
            path = selection->path();
        else
            path.addRect(QRectF(0, 0, gpu.width(), gpu.height()));
        return path.translated(moveOffset());
    }
    default: return std::nullopt;
    }
}

// Keys ------------------------------------------------------------------------------------------

void RastrelSurface::refreshPrecise()
{
    const bool caps = m_capsLock ? m_capsLock() : false;
    if (caps == m_preciseBrush)
        return;
    m_preciseBrush = caps;
    refreshBrushCursor();
}

bool RastrelSurface::key(const QKeyEvent& event)
{
    // The lock state is noted before refreshPrecise asks for it, so this very key press counts.
    CapsLock::note(event.nativeModifiers());
    // The lock key itself: the outline turns precise at once, between pointer events too.
    refreshPrecise();
    // The canvas gets the first look, so a key it uses for navigation reaches neither undo nor the
    // paint shortcuts.
    if (canvas && canvas->handleNavigationKey(event))
        return true;
    // Compared by key: with Ctrl held the text is a control character.
    if (event.modifiers().testFlag(Qt::ControlModifier) && event.key() == Qt::Key_Z) {
        // The shortcut is consumed even when the model is gone, so it does not travel on to
        // another handler.
        if (const QPointer<EditorModel> model = m_session->model()) {
            if (event.modifiers().testFlag(Qt::ShiftModifier))
                model->redo();
            else
                model->undo();
        }
        return true;
    }
    if (event.key() != Qt::Key_Escape)
        return paintKey(*m_session, event);
    // Escape works in two steps: the first press cancels the running stroke or gesture and keeps
    // the selection, and a press with nothing running clears the selection.
    if (!m_painting && !m_gesture) {
        m_session->setSelectionValue(nullptr);
    } else {
        endInput(true);
        if (canvas)
            canvas->refreshHoverCursor();
    }
    return true;
}

bool RastrelSurface::keyRelease(const QKeyEvent& event)
{
    CapsLock::note(event.nativeModifiers());
    refreshPrecise();
    // The temporary navigation keys and the rest are the canvas's.
    return false;
}

void RastrelSurface::modifiers(Qt::KeyboardModifiers held)
{
    // Stored for the next showLoupe call, since a modifier change carries no pointer position to
    // pick at.
    m_shiftPick = held.testFlag(Qt::ShiftModifier);
    refreshPrecise();
    Q_EMIT pointerChanged();
}

} // namespace brevant
