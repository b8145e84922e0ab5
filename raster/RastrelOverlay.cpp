/*
 * Keeps one painting session's surface laid over its image node on the canvas. An update picks the
 * session to show, places its frame, works out which image pixels are on screen and hands that
 * viewport to the engine; paint then has the engine draw into a cached drawing and puts it on the
 * canvas. Three spaces run through it: canvas points, container points (from the frame's unrotated
 * corner) and view points (from the visible part's corner). m_visible and m_container link them,
 * so hit tests, repaint areas and drawing rest on the last update. A timer that runs only while a
 * surface is attached repaints tiles changed in between.
 */
#include "raster/RastrelOverlay.h"

#include "canvas/CanvasView.h"
#include "core/NodeAccess.h"
#include "model/EditorModel.h"
#include "raster/RastrelSession.h"
#include "render/ImageCrop.h"

#include <QPainter>
#include <QPalette>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brevant {

namespace {

const QColor kEditingBorder = QColor::fromRgbF(0.32f, 0.49f, 0.81f);

// Frames are paced like the canvas's own: a screen refresh shows at most one.
constexpr int kFrameInterval = 16;

bool finiteRect(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// A layer or one of its children draws something.
bool draws(const OverlayLayer& layer)
{
    // A hidden layer hides its children too, so they are not looked at.
    if (!layer.visible())
        return false;
    if (!layer.path().isEmpty() || !layer.image().isNull() || !layer.text().isEmpty())
        return true;
    return std::any_of(layer.children().cbegin(), layer.children().cend(),
                       [](const std::unique_ptr<OverlayLayer>& child) { return draws(*child); });
}

// RGBA bytes to ARGB words in place, over the rectangles of `region` (all of `image` when
// empty): the engine draws RGBA tiles fastest into RGBA, and the canvas draws ARGB fastest.
void swapRedBlue(QImage& image, const QRegion& region)
{
    const QRect bounds = image.rect();
    const auto swap = [&](const QRect& area) {
        // Outside the image the intersection is empty and the loops below run zero times, so a
        // region may reach past the edges.
        const QRect rect = area.intersected(bounds);
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            auto* word = reinterpret_cast<quint32*>(image.scanLine(y)) + rect.left();
            int x = 0;
#if defined(__SSE2__)
            // Four pixels at once: red and blue trade places by turning their lanes by 16 bits.
            const __m128i alphaGreen = _mm_set1_epi32(int(0xFF00FF00u));
            const __m128i redBlue = _mm_set1_epi32(0x00FF00FF);
            for (; x + 4 <= rect.width(); x += 4) {
                auto* at = reinterpret_cast<__m128i*>(word + x);
                // The unaligned load and store are needed because a rectangle can start at any
                // pixel, not just on a 16-byte boundary.
                const __m128i v = _mm_loadu_si128(at);
                const __m128i rb = _mm_and_si128(v, redBlue);
                _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(v, alphaGreen),
                                                  _mm_or_si128(_mm_slli_epi32(rb, 16), _mm_srli_epi32(rb, 16))));
            }
#endif
            // The pixels left over from the groups of four: a row 10 wide has 8 done above and 2
            // here. Without SSE2 the whole row is done here.
            for (; x < rect.width(); ++x) {
                const quint32 v = word[x];
                // Bytes R=11 G=22 B=33 A=44 (hex) read as the little-endian word 44332211. Alpha
                // and green stay as 44002200, blue comes down to 00000033, red goes up to
                // 00110000, and together they give the ARGB word 44112233.
                word[x] = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
            }
        }
    };
    if (region.isEmpty()) {
        swap(bounds);
        return;
    }
    // Swapping twice restores the old order, so each pixel must be visited once per drawing. The
    // rectangles of a QRegion never overlap, which ensures that.
    for (const QRect& rect : region)
        swap(rect);
}

} // namespace

bool PixelContainer::place(const QRectF& rect, double rotation)
{
    // A fresh container has a NaN angle, which equals nothing, so its first placement is taken as
    // new whatever the rectangle.
    if (rect == placement && rotation == angle)
        return false;
    placement = rect;
    angle = rotation;
    // Turned about the frame's centre, then put at the frame's corner.
    const QPointF centre = rect.center();
    // The call written last acts on a point first. For a frame at (100, 50) of 200 × 100 turned by
    // 90 degrees, container point (0, 0) first moves to (100, 50), then turns about the centre
    // (200, 100) and lands on (250, 0).
    transform = QTransform()
                    .translate(centre.x(), centre.y())
                    .rotate(rotation)
                    .translate(-centre.x(), -centre.y())
                    .translate(rect.left(), rect.top());
    return true;
}

RastrelOverlay::RastrelOverlay(QWidget* parent) : m_parent(parent)
{
    // Only the interval is set here; attach starts the timer and detach stops it.
    m_frames.setInterval(kFrameInterval);
    connect(&m_frames, &QTimer::timeout, this, &RastrelOverlay::frameTick);
}

RastrelOverlay::~RastrelOverlay() = default;

RasterLayerFactory RastrelOverlay::factory()
{
    return
        [](CanvasView& view) -> std::unique_ptr<RasterCanvasLayer> { return std::make_unique<RastrelOverlay>(&view); };
}

double RastrelOverlay::backingScale() const
{
    // A widget whose top-level window has no native window yet gets two pixels a point.
    if (!m_parent || !m_parent->window()->windowHandle())
        return 2;
    return m_parent->devicePixelRatioF();
}

// Placement ---------------------------------------------------------------------------------------

std::shared_ptr<RastrelSession> RastrelOverlay::displayedSession(EditorModel* model) const
{
    if (!model)
        return nullptr;
    // An open session of another kind fails the cast and yields null, which makes update detach.
    if (const std::shared_ptr<RasterSession>& open = model->pixelEditor())
        return std::dynamic_pointer_cast<RastrelSession>(open);
    // After a save, the last painting stays until the canvas draws the saved image.
    const std::shared_ptr<RastrelSession> session = m_session.lock();
    // The session is held weakly here, so this finds it only while something else still owns it.
    // It must also belong to this model and have finished a save.
    if (!session || session->model() != model || !session->savedSource())
        return nullptr;
    const QJsonObject node = model->renderDocument().value(session->id()).toObject();
    // A src other than the saved one means the node has since been given another picture, which
    // the old painting must not cover.
    if (node.isEmpty() || flag(node, QLatin1StringView("hidden")) || flag(node, QLatin1StringView("deleted"))
        || text(node, QLatin1StringView("src")) != *session->savedSource())
        return nullptr;
    return session;
}

void RastrelOverlay::attach(const std::shared_ptr<RastrelSession>& session)
{
    // Forgetting both viewports makes the next update ask the new session for its tiles, and the
    // next paint draw the whole view instead of only changed tiles.
    m_lastViewport = QRectF();
    m_drawnViewport = QRectF();
    if (m_surface)
        m_surface->hideLoupe();
    m_surface = std::make_unique<RastrelSurface>(session);
    m_surface->canvas = qobject_cast<CanvasView*>(m_parent.data());
    m_session = session;
    // The handlers read m_visible when the signal arrives, so they follow later updates. Their
    // sender is the surface, so replacing it ends the connections.
    connect(m_surface.get(), &RastrelSurface::outlineChanged, this, [this] { repaint(canvasArea(m_visible)); });
    connect(m_surface.get(), &RastrelSurface::pointerChanged, this, [this] { repaint(canvasArea(m_visible)); });
    connect(&m_surface->loupe(), &PaintLoupeView::changed, this,
            [this](const QRectF& area) { repaint(area.toAlignedRect()); });
    // The dashes report their area in view points; adding the visible part's corner turns it into
    // the container points canvasArea expects.
    connect(m_surface.get(), &RastrelSurface::dashesMoved, this,
            [this](const QRectF& area) { repaint(canvasArea(area.translated(m_visible.topLeft()))); });
    m_frames.start();
    if (auto* canvas = qobject_cast<CanvasView*>(m_parent.data()))
        canvas->refreshHoverCursor();
}

void RastrelOverlay::update(EditorModel* model, QPointF origin, double zoom)
{
    const std::shared_ptr<RastrelSession> session = displayedSession(model);
    if (!session) {
        detach();
        return;
    }
    const QJsonObject node = model->document().value(session->id()).toObject();
    if (node.isEmpty() || text(node, QLatin1StringView("page")) != model->pageID()) {
        detach();
        return;
    }
    // Without an open editor the session is a saved one waiting for the canvas to draw its result:
    // still shown, but closed to input.
    const bool editing = model->pixelEditor() != nullptr;
    const bool isolated = model->imageOnly();
    RastrelGPU& gpu = session->gpu();
    const double imageWidth = gpu.width();
    const double imageHeight = gpu.height();
    QRectF frame;
    double rotation = 0;
    QRectF imageRect;
    if (isolated) {
        // The node's position, rotation and crop are ignored here: one image pixel takes `zoom`
        // canvas points, and the image fills its frame.
        frame = QRectF(origin, QSizeF(imageWidth * zoom, imageHeight * zoom));
        imageRect = QRectF(QPointF(), frame.size());
    } else {
        frame = QRectF(number(node, QLatin1StringView("x"), 0) * zoom + origin.x(),
                       number(node, QLatin1StringView("y"), 0) * zoom + origin.y(),
                       number(node, QLatin1StringView("width"), 0) * zoom,
                       number(node, QLatin1StringView("height"), 0) * zoom);
        rotation = number(node, QLatin1StringView("rotation"), 0);
        const QRectF placed = ImageCrop::placement(node);
        // The image's own rectangle in container points. With a crop it can reach beyond the
        // frame, and is cut back to it below.
        imageRect = QRectF(placed.x() * zoom, placed.y() * zoom, placed.width() * zoom, placed.height() * zoom);
    }
    // Compares with the previous update's state, so it has to come before acceptsInput is
    // overwritten. It takes the brush away once, when editing ends.
    if (!editing && m_container.acceptsInput && m_surface)
        m_surface->showBrush(std::nullopt);
    m_container.acceptsInput = editing;
    if (!m_surface || m_session.lock() != session)
        attach(session);
    m_matte = isolated;
    m_borderWidth = !isolated && editing ? 1 : 0;
    if (!finiteRect(frame) || !std::isfinite(rotation) || !finiteRect(imageRect)) {
        // Numbers too large for the canvas: nothing to place, hidden as off screen.
        m_surface->hideLoupe();
        // The old area is computed from m_visible and the container's transform, so the repaint
        // must be asked for before these are reset.
        if (m_shown)
            repaint(canvasArea(m_visible));
        m_shown = false;
        m_visible = QRectF();
        m_container = PixelContainer{editing};
        return;
    }
    if (m_container.place(frame, rotation))
        ++m_placements;
    m_surface->pageOrigin = origin;
    m_surface->pageZoom = zoom;

    const QRectF bounds = m_parent ? QRectF(m_parent->rect()) : QRectF();
    // For a rotated frame, mapRect gives the box around the turned canvas, so the visible part may
    // include some points that are off screen but leaves out none that are on it.
    const QTransform fromCanvas = m_container.transform.inverted();
    QRectF visible = fromCanvas.mapRect(bounds).intersected(imageRect);
    visible = visible.intersected(QRectF(QPointF(), frame.size()));
    if (!editing)
        m_surface->hideLoupe();
    // An empty image rectangle divides by zero here. In floating point that gives infinity or NaN,
    // which the test below turns into a hidden surface.
    const double sx = imageWidth / imageRect.width();
    const double sy = imageHeight / imageRect.height();
    // From container points to image pixels. An image of 1000 × 500 pixels placed at (-100, 0) as
    // 500 × 250 has a scale of 2; if a frame of 300 × 250 is wholly on screen, the viewport starts
    // at pixel 200 and is 600 × 500.
    const QRectF viewport((visible.left() - imageRect.left()) * sx, (visible.top() - imageRect.top()) * sy,
                          visible.width() * sx, visible.height() * sy);
    // Numbers too large for the canvas leave nothing finite to show: hidden, as off screen.
    if (visible.isEmpty() || imageRect.isEmpty() || !finiteRect(visible) || !finiteRect(viewport)
        || viewport.isEmpty()) {
        m_surface->hideLoupe();
        if (m_shown)
            repaint(canvasArea(m_visible));
        m_shown = false;
        m_visible = QRectF();
        return;
    }
    const bool moved = !m_shown || visible != m_visible;
    m_shown = true;
    m_visible = visible;
    m_surface->bounds = visible.size();
    // The left factor acts first: canvas to container points, then the visible part's corner
    // becomes the origin. paint shifts by the same corner before it draws the outlines, so pointer
    // positions and outlines agree.
    m_surface->viewFromCanvas = fromCanvas * QTransform::fromTranslate(-visible.left(), -visible.top());
    // Set before prepareView is asked for, as that step reads the engine's viewport to choose
    // which tiles to load and which to drop.
    gpu.setViewport(viewport);
    const double scale = backingScale();
    const auto side = [&](double points) {
        // Rounds up to whole device pixels, taking off a hair first so that 450.0000000001 gives
        // 450 and not 451. A side of 3000 points at scale 2 would need 6000 pixels and is held at
        // 4096; paint then stretches the drawing to fit.
        return int(std::min(std::max(std::ceil(points * scale - 1e-9), 1.0), double(drawableLimit)));
    };
    m_drawableSize = QSize(side(visible.width()), side(visible.height()));
    if (viewport != m_lastViewport) {
        m_lastViewport = viewport;
        // Storing and loading tiles is queued only when the viewport differs from the last one, so
        // repeated updates of a still view add no work to the session's chain.
        if (!session->saving() && !session->savedSource())
            session->prepareView();
    }
    m_surface->refreshSelection();
    if (moved) {
        gpu.setNeedsDraw(true);
        repaint(canvasArea(visible));
    }
}

void RastrelOverlay::didPresent(const QJsonObject& table, const QString& pageID)
{
    const std::shared_ptr<RastrelSession> session = m_session.lock();
    // Without a saved source there is no handover to finish, and the surface stays.
    if (!session || !session->savedSource() || table.isEmpty())
        return;
    const QJsonObject node = table.value(session->id()).toObject();
    if (node.isEmpty() || text(node, QLatin1StringView("page")) != pageID || flag(node, QLatin1StringView("hidden"))
        || text(node, QLatin1StringView("src")) != *session->savedSource())
        return;
    // The table now holds the saved picture on this page, so the canvas shows it itself and the
    // painting over it can go.
    detach();
}

void RastrelOverlay::detach()
{
    if (!m_surface)
        return;
    // Taken first, because the visible part, the matte flag and the transform it depends on are
    // all reset below. The matte covered the whole canvas, so all of that has to be redrawn.
    const QRect area = canvasArea(m_visible).united(m_matte && m_parent ? m_parent->rect() : QRect());
    m_surface->hideLoupe();
    m_surface.reset();
    m_session.reset();
    m_frames.stop();
    m_shown = false;
    m_matte = false;
    m_visible = QRectF();
    m_drawable = QImage();
    m_drawnViewport = QRectF();
    // This sets acceptsInput back to true, so the input methods must also test m_surface, which is
    // null from here on.
    m_container = PixelContainer();
    repaint(area);
    if (auto* canvas = qobject_cast<CanvasView*>(m_parent.data()))
        canvas->refreshHoverCursor();
}

// Drawing -----------------------------------------------------------------------------------------

QRect RastrelOverlay::canvasArea(const QRectF& rect) const
{
    if (rect.isEmpty())
        return {};
    // Antialiased edges and the border reach a point beyond.
    return m_container.transform.mapRect(rect).toAlignedRect().adjusted(-2, -2, 2, 2);
}

void RastrelOverlay::repaint(const QRect& area)
{
    if (m_parent && !area.isEmpty())
        m_parent->update(area);
}

QRect RastrelOverlay::changedArea() const
{
    if (!m_surface || !m_shown || m_drawable.isNull())
        return canvasArea(m_visible);
    const QRegion changed = m_surface->session().gpu().presentedRegion();
    // The engine's region is in pixels of the drawing and fits only the viewport that was drawn
    // last. After a move, or with no region, the whole visible part is repainted.
    if (changed.isEmpty() || m_drawnViewport != m_surface->session().gpu().viewport())
        return canvasArea(m_visible);
    const QRectF drawn = changed.boundingRect();
    // Points per drawing pixel. With 300 points shown by 600 pixels this is 0.5, so a change 128
    // pixels wide at pixel 200 covers 64 points from point 100.
    const double kx = m_visible.width() / m_drawable.width();
    const double ky = m_visible.height() / m_drawable.height();
    return canvasArea(QRectF(m_visible.left() + drawn.left() * kx, m_visible.top() + drawn.top() * ky,
                             drawn.width() * kx, drawn.height() * ky)
                          .intersected(m_visible));
}

void RastrelOverlay::frameTick()
{
    // Only asks the canvas for a repaint; the engine draws later, in paint.
    if (m_surface && m_shown && m_surface->session().gpu().needsDraw())
        repaint(changedArea());
}

void RastrelOverlay::paint(QPainter& painter)
{
    if (!m_surface)
        return;
    painter.save();
    if (m_matte && m_parent) {
        QColor matte = m_parent->palette().color(QPalette::Window);
        // The palette's colour may be translucent, and the matte has to hide the page below it.
        matte.setAlpha(255);
        painter.fillRect(m_parent->rect(), matte);
    }
    if (!finiteRect(m_container.placement)) {
        painter.restore();
        return;
    }
    // Combined with the painter's own transform instead of replacing it. From here on, drawing is
    // in container points.
    painter.setTransform(m_container.transform, true);
    if (m_shown) {
        // A second level, so that the clip, shift and render hints set for the surface do not
        // carry over to the border.
        painter.save();
        // The backing and the painting cover the visible part exactly and need no clip.
        if (m_matte) // transparent pixels of the image show white
            painter.fillRect(m_visible, Qt::white);
        RastrelGPU& gpu = m_surface->session().gpu();
        if (m_drawable.size() != m_drawableSize) {
            m_drawable = QImage(m_drawableSize, QImage::Format_ARGB32_Premultiplied);
            m_drawable.fill(Qt::transparent);
            // A new drawing holds no pixels worth keeping. An empty viewport never matches the
            // engine's while the surface is shown, so all of it is drawn below.
            m_drawnViewport = QRectF();
        }
        // The same view again draws only the tiles that changed. The engine draws into the
        // drawing's bytes as RGBA, which are then turned to ARGB where it drew (it rewrites
        // all of its clip), so the canvas draws it without converting every frame.
        const bool whole = gpu.viewport() != m_drawnViewport || gpu.preview().cacheKey() != m_drawnPreview;
        // A QImage's cache key changes when another picture takes its place, so a new preview
        // redraws the whole view even if the viewport stays the same.
        if (whole || gpu.needsDraw()) {
            // Kept in a variable so that the clip and the byte swap cover the same pixels. An
            // empty region stands for the whole drawing in both.
            const QRegion changed = whole ? QRegion() : gpu.presentedRegion();
            // Wraps the drawing's own memory without copying, so m_drawable must not be replaced
            // while this lives. bits() first detaches the drawing from any copy that shares its
            // pixels.
            QImage bytes(m_drawable.bits(), m_drawable.width(), m_drawable.height(), m_drawable.bytesPerLine(),
                         QImage::Format_RGBA8888_Premultiplied);
            bool drew = false;
            {
                // The painter lives in its own scope because it must have ended before the bytes
                // are rearranged.
                QPainter target(&bytes);
                if (!changed.isEmpty())
                    target.setClipRegion(changed);
                drew = gpu.present(target, QRect(QPoint(), m_drawableSize));
            }
            // Nothing drawn (while flattening, or without memory) leaves the view to draw later.
            if (drew) {
                // Pixels outside the changed region are already ARGB from an earlier pass; turning
                // them again would trade their red and blue.
                swapRedBlue(m_drawable, changed);
                m_drawnViewport = gpu.viewport();
                m_drawnPreview = gpu.preview().cacheKey();
                ++m_presents;
            }
        }
        // An unrotated drawing was sized to the device pixels it covers, up to the limit, so only
        // a turned one is smoothed.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, m_container.angle != 0);
        painter.drawImage(m_visible, m_drawable);
        // With nothing to outline, the clip, the antialiasing and the extra painting pass are all
        // skipped.
        if (draws(m_surface->brushRoot()) || draws(m_surface->guide()) || draws(m_surface->border())
            || draws(m_surface->dashes())) {
            painter.setClipRect(m_visible, Qt::IntersectClip);
            painter.translate(m_visible.topLeft());
            painter.setRenderHint(QPainter::Antialiasing);
            m_surface->paintOutlines(painter);
        }
        painter.restore();
    }
    if (m_borderWidth > 0) {
        painter.setPen(QPen(kEditingBorder, m_borderWidth));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its line, so the rectangle shrinks by half the width to keep the
        // stroke inside. A frame of 200 × 100 is drawn from (0.5, 0.5) as 199 × 99.
        const double inset = m_borderWidth / 2.0;
        painter.drawRect(QRectF(QPointF(), m_container.placement.size()).adjusted(inset, inset, -inset, -inset));
    }
    painter.restore();
    // Above every other overlay, in canvas points.
    m_surface->loupe().paint(painter);
}

// Input -------------------------------------------------------------------------------------------

bool RastrelOverlay::acceptsInput(QPointF canvasPoint) const
{
    if (!m_surface || !m_shown || !m_container.acceptsInput)
        return false;
    // The point is turned back into container points, so the test also follows a rotated frame.
    return m_visible.contains(m_container.transform.inverted().map(canvasPoint));
}

RasterInput RastrelOverlay::press(const RasterPointer& pointer)
{
    return m_surface && m_container.acceptsInput ? m_surface->press(pointer) : RasterInput::ignored;
}

RasterInput RastrelOverlay::drag(const RasterPointer& pointer)
{
    // The pointer's position is not tested here or in release, so a gesture that leaves the
    // visible part still reaches the surface and can end.
    return m_surface && m_container.acceptsInput ? m_surface->drag(pointer) : RasterInput::ignored;
}

RasterInput RastrelOverlay::release(const RasterPointer& pointer)
{
    return m_surface && m_container.acceptsInput ? m_surface->release(pointer) : RasterInput::ignored;
}

std::optional<CanvasCursor> RastrelOverlay::cursor(QPointF canvasPoint, bool option)
{
    if (!m_surface || !m_container.acceptsInput)
        return std::nullopt;
    // A gesture dragged beyond the surface keeps its cursor.
    if (!acceptsInput(canvasPoint) && !m_surface->gesture() && !m_surface->painting())
        return std::nullopt;
    return m_surface->paintPointer(option);
}

bool RastrelOverlay::sampling() const { return m_surface && m_container.acceptsInput && m_surface->sampling(); }

void RastrelOverlay::showBrush(std::optional<QPointF> canvasPoint)
{
    if (!m_surface)
        return;
    // The surface works in view points. No point, or a surface closed to input, is passed on as no
    // position.
    m_surface->showBrush(canvasPoint && m_container.acceptsInput
                             ? std::optional(m_surface->viewFromCanvas.map(*canvasPoint))
                             : std::nullopt);
}

void RastrelOverlay::showLoupe(std::optional<QPointF> canvasPoint)
{
    if (!m_surface)
        return;
    m_surface->showLoupe(canvasPoint && m_container.acceptsInput
                             ? std::optional(m_surface->viewFromCanvas.map(*canvasPoint))
                             : std::nullopt,
                         std::nullopt);
}

void RastrelOverlay::hideLoupe()
{
    if (m_surface)
        m_surface->hideLoupe();
}

bool RastrelOverlay::key(const QKeyEvent& event)
{
    return m_surface && m_container.acceptsInput && m_surface->key(event);
}

bool RastrelOverlay::keyRelease(const QKeyEvent& event)
{
    return m_surface && m_container.acceptsInput && m_surface->keyRelease(event);
}

void RastrelOverlay::modifiers(Qt::KeyboardModifiers held)
{
    if (m_surface && m_container.acceptsInput)
        m_surface->modifiers(held);
}

QSize RastrelOverlay::imageSize(const EditorModel& model) const
{
    // Asks the model's open editor and not the attached surface, so the size is known before the
    // first update. Without an open session of this kind the size is invalid.
    if (const auto session = std::dynamic_pointer_cast<RastrelSession>(model.pixelEditor()))
        return {session->gpu().width(), session->gpu().height()};
    return {};
}

} // namespace brevant
