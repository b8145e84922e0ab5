/*
 * Runs page compositions one at a time on a serial queue and presents their results on the owner's
 * thread. submit() fills the single waiting slot, startNext() moves it to the queue when nothing
 * is running, and finish() shows or drops the result and starts the next. Placement is kept apart
 * from pictures: place() may come before or after a frame, and applyPlacement() combines the
 * latest placement with the region on show.
 */
#include "render/InteractionRenderer.h"

#include "core/NodeAccess.h"
#include "core/SerialQueue.h"
#include "render/PageRenderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace brevant {

namespace {

qint64 nowNS()
{
    // The steady clock is unaffected by changes of the system time, and its readings can be
    // compared between the queue's thread and the owner's.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double millisecondsBetween(qint64 from, qint64 to) { return double(to - from) / 1e6; }

// The page rectangle of a frame: its region, else the whole page (1 by 1 when missing).
QRectF targetOf(const InteractionFrame& frame)
{
    if (frame.region)
        return *frame.region;
    const QJsonObject page = frame.document.value(frame.pageID).toObject();
    const QJsonValue width = page.value(QLatin1StringView("width"));
    const QJsonValue height = page.value(QLatin1StringView("height"));
    if (page.isEmpty())
        return QRectF(0, 0, 1, 1);
    // A page that exists but lacks a numeric width or height counts as 0 in that direction.
    return QRectF(0, 0, width.isDouble() ? width.toDouble() : 0, height.isDouble() ? height.toDouble() : 0);
}

} // namespace

// The smallest of three bounds wins. For a region of 800 by 1000 at zoom 1.1 and backing scale 2,
// side is 16, budget about 3.16 and display 2.5 (4.4 rounded up to 5, then halved), so the result
// is 2.5. Regions under one unit count as one, which avoids division by zero.
double CanvasRenderQuality::scale(const QRectF& region, double zoom, double backingScale)
{
    const double w = std::max(region.width(), 1.0);
    const double h = std::max(region.height(), 1.0);
    const double side = 16000.0 / std::max(w, h);
    const double budget = std::sqrt(8000000.0 / (w * h));
    // Any positive product rounds up to at least 0.5, so the floor of 0.05 takes effect only for a
    // zero or negative one.
    const double display = std::max(0.05, std::ceil(zoom * backingScale * 2) * 0.5);
    return std::min({side, budget, display});
}

InteractionRenderer::InteractionRenderer(QObject* parent)
    : InteractionRenderer(std::shared_ptr<DecodedImageCache>(), parent)
{
}

InteractionRenderer::InteractionRenderer(std::shared_ptr<DecodedImageCache> decoded, QObject* parent)
    : InteractionRenderer(Composer(), parent)
{
    // The renderer's caches live on the queue from frame to frame.
    auto renderer = std::make_shared<std::unique_ptr<PageRenderer>>();
    m_composer = [renderer, decoded](const InteractionFrame& frame) -> std::optional<QImage> {
        if (!*renderer) {
            *renderer = std::make_unique<PageRenderer>(true);
            if (decoded)
                (*renderer)->shareDecodedImages(decoded);
        }
        // The change list must be announced before the composition it applies to.
        if (!frame.changedFrom.isEmpty())
            (*renderer)->expectChanges(frame.changedFrom, frame.changed);
        std::optional<RenderImage> image = (*renderer)->composition(frame.document, frame.pageID, frame.scale,
                                                                    frame.original, frame.geometryBase, frame.region);
        if (!image || image->isEmpty())
            return std::nullopt;
        return image->pixels();
    };
}

InteractionRenderer::InteractionRenderer(Composer composer, QObject* parent)
    : QObject(parent),
      m_composer(std::move(composer)),
      m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.brevant.interaction")))
{
}

InteractionRenderer::~InteractionRenderer()
{
    // Waiting frames are dropped without callbacks; the queue waits for a running one,
    // whose result is then never delivered (this object is the receiver).
    m_pending.reset();
    m_queue.reset();
}

void InteractionRenderer::submit(InteractionFrame frame, CurrentCheck isCurrent, Completion completion)
{
    // The waiting frame is skipped: what changed since it is added to what changed up to it.
    if (m_pending && !frame.changedFrom.isEmpty()) {
        const InteractionFrame& skipped = m_pending->frame;
        // The lists can be joined only when the new frame counts from the waiting frame's
        // document. If the waiting frame changed n1 since A and the new one changed n2 since the
        // waiting one, the result is n1 and n2 since A. Otherwise the list is cleared and the
        // frame goes without one.
        if (sharesData(frame.changedFrom, skipped.document) && !skipped.changedFrom.isEmpty()) {
            frame.changedFrom = skipped.changedFrom;
            frame.changed.unite(skipped.changed);
        } else {
            frame.changedFrom = QJsonObject();
            frame.changed.clear();
        }
    }
    m_pending = Pending{std::move(frame), std::move(isCurrent), std::move(completion)};
    startNext();
}

void InteractionRenderer::place(QPointF origin, double zoom)
{
    m_placementOrigin = origin;
    m_placementZoom = zoom;
    applyPlacement();
}

void InteractionRenderer::setVisible(bool visible)
{
    if (m_visible == visible)
        return;
    // The picture itself is kept, so showing it again needs no new frame.
    m_visible = visible;
    Q_EMIT changed();
}

void InteractionRenderer::startNext()
{
    // Called after each submission and each finished frame; m_busy keeps a second job from
    // starting.
    if (m_busy || !m_pending)
        return;
    Pending job = std::move(*m_pending);
    m_pending.reset();
    m_busy = true;
    InteractionFrame frame = job.frame; // the queue gets its own copy
    const QRectF target = targetOf(frame);
    m_queue->async(
        [composer = m_composer, frame = std::move(frame), target]() {
            Result result;
            result.target = target;
            result.startedNS = nowNS();
            std::optional<QImage> image = composer(frame);
            const qint64 composed = nowNS();
            // Converting here keeps the cost off the owner's thread. An image already in this
            // format makes encodingMS almost zero.
            if (image && image->format() != QImage::Format_ARGB32_Premultiplied)
                image = image->convertToFormat(QImage::Format_ARGB32_Premultiplied);
            result.compositionMS = millisecondsBetween(result.startedNS, composed);
            result.encodingMS = millisecondsBetween(composed, nowNS());
            if (image && !image->isNull())
                result.image = std::move(image);
            return result;
        },
        this, [this, job = std::move(job)](Result result) mutable { finish(std::move(job), std::move(result)); });
}

void InteractionRenderer::finish(Pending job, Result result)
{
    // Cleared before the callbacks, so a completion that submits a frame starts it at once; the
    // startNext() at the end then finds the renderer busy and returns.
    m_busy = false;
    // Measured from the start of the job on the queue, so time spent waiting in the slot is not
    // included.
    const double wall = millisecondsBetween(result.startedNS, nowNS());
    if (result.image)
        m_lastTiming = Timing{result.compositionMS, result.encodingMS};
    if (result.image && (!job.isCurrent || job.isCurrent())) {
        m_front = std::move(*result.image);
        m_presentedPageID = job.frame.pageID;
        m_presentedRegion = result.target;
        // Presenting a frame shows the picture again even after setVisible(false).
        m_visible = true;
        applyPlacement();
        Q_EMIT changed();
        if (job.completion)
            job.completion(wall);
    } else if (job.completion) {
        job.completion(-1);
    }
    startNext();
}

void InteractionRenderer::applyPlacement()
{
    // Before the first frame there is no region to place; the stored origin and zoom are used once
    // one is presented.
    if (!m_presentedRegion)
        return;
    const QRectF region = *m_presentedRegion;
    // With origin (10, 20) and zoom 2, a region at (100, 50) of 200 by 100 lands at (210, 120) and
    // measures 400 by 200.
    const QRectF placed(m_placementOrigin.x() + region.x() * m_placementZoom,
                        m_placementOrigin.y() + region.y() * m_placementZoom, region.width() * m_placementZoom,
                        region.height() * m_placementZoom);
    if (placed == m_frame)
        return;
    m_frame = placed;
    Q_EMIT changed();
}

} // namespace brevant
