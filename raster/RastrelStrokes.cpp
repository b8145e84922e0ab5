// Stroke input of the raster session: the pointer samples of one brush stroke smoothed on the
// input side, then painted on the work chain once the tiles they can touch are resident.
#include "raster/RastrelSession.h"

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

constexpr auto idleFlushDelay = std::chrono::milliseconds(32);
// Growth of every mirrored segment rectangle: the dab kernel's antialiasing and rounding.
constexpr double tileMargin = 6;

bool finite(const BrushSample& sample)
{
    return std::isfinite(sample.point.x()) && std::isfinite(sample.point.y()) && std::isfinite(sample.pressure);
}

QList<BrushSample> finiteOnly(const QList<BrushSample>& samples)
{
    QList<BrushSample> kept;
    kept.reserve(samples.size());
    for (const BrushSample& sample : samples) {
        if (finite(sample))
            kept.append(sample);
    }
    return kept;
}

double clampedSmoothing(double stabilize) { return std::isnan(stabilize) ? 0 : std::clamp(stabilize, 0.0, 1.0); }

double clampedScale(double scale) { return std::isfinite(scale) && scale >= 0.001 ? scale : 0.001; }

} // namespace

double RastrelSession::reach(const BrushSettings& brush)
{
    const double jitter = brush.dynamics ? brush.dynamics->scatter.jitter : 0;
    const double size = std::isfinite(brush.size) ? std::max(brush.size, 0.0) : 0;
    return (0.72 + std::sqrt(2.0) * (std::isfinite(jitter) ? std::max(jitter, 0.0) : 0)) * size + 3;
}

void RastrelSession::beginStroke(const BrushSample& sample, double scale)
{
    if (!finite(sample))
        return;
    if (m_scheduledSave) {
        m_scheduledSave->cancel();
        m_scheduledSave.reset();
    }
    if (m_idleFlush) {
        m_idleFlush->cancel();
        m_idleFlush.reset();
    }
    const PaintTool tool = m_tool;
    if (tool == PaintTool::line)
        m_curve.reset();
    else
        m_curve.emplace(sample, clampedSmoothing(m_brush.stabilize), clampedScale(scale));
    const PaintSymmetry symmetry = m_symmetry;
    const bool alphaLock = m_alphaLock;
    const SmudgeMode smudgeMode = m_smudgeMode;
    std::optional<QPointF> offset;
    if (tool == PaintTool::smudge && smudgeMode == SmudgeMode::clone && m_stampSource)
        offset = QPointF(std::round(sample.point.x() - m_stampSource->x()),
                         std::round(sample.point.y() - m_stampSource->y()));
    BrushSettings brush = m_brush;
    if (tool == PaintTool::smudge) {
        brush.hardness = std::min(brush.hardness, 0.65);
        brush.flow = m_strength;
    }
    StrokeStart start{offset, brush, symmetry, tool, smudgeMode, alphaLock, sample};
    enqueue([this, start]() { return startStroke(start); });
}

QCoro::Task<void> RastrelSession::startStroke(StrokeStart start)
{
    if (readOnly())
        co_return;
    m_stampDelta = start.offset;
    m_previousPoint.reset();
    m_strokeBrush = start.brush;
    m_strokeSymmetry = start.symmetry;
    co_await evict();
    // The selection as it is now: one chosen while this item waited counts.
    m_stroke.begin(start.brush, start.tool == PaintTool::erase, start.tool == PaintTool::smudge, start.smudgeMode,
                   start.offset.value_or(QPointF()), m_selection, start.symmetry, start.alphaLock);
    QList<BrushSample> first;
    first.append(start.sample);
    co_await paintBatch(std::move(first));
}

void RastrelSession::moveStroke(const QList<BrushSample>& samples)
{
    if (m_idleFlush) {
        m_idleFlush->cancel();
        m_idleFlush.reset();
    }
    const QList<BrushSample> input = finiteOnly(samples);
    const QList<BrushSample> ready = m_curve ? m_curve->push(input) : input;
    if (!ready.isEmpty())
        submitStroke(ready);
    if (m_curve && (m_curve->midpoint() || m_curve->target()))
        armIdleFlush();
}

void RastrelSession::armIdleFlush()
{
    // A pointer resting mid-stroke sees the painting catch up with it; the next move cancels.
    m_idleFlush = after(idleFlushDelay, [](RastrelSession& session) {
        session.m_idleFlush.reset();
        if (!session.m_curve)
            return;
        const QList<BrushSample> held = session.m_curve->flush();
        if (!held.isEmpty())
            session.submitStroke(held);
    });
}

void RastrelSession::endStroke(bool cancel)
{
    if (m_idleFlush) {
        m_idleFlush->cancel();
        m_idleFlush.reset();
    }
    if (!cancel && m_curve) {
        const QList<BrushSample> held = m_curve->flush();
        if (!held.isEmpty())
            submitStroke(held);
    }
    m_curve.reset();
    enqueue([this, cancel]() -> QCoro::Task<void> {
        // A stroke the engine refused, or one abandoned on the way, changed no pixel: nothing to
        // save or send.
        const bool painted = m_stroke.open();
        closeStroke(cancel);
        if (cancel || !painted) {
            // Beginning the stroke stopped the automatic save.
            if (m_imageDirty)
                scheduleImageSave();
        } else {
            noteImageEdit();
        }
        co_return;
    });
}

void RastrelSession::submitStroke(const QList<BrushSample>& samples)
{
    const QList<BrushSample> batch = finiteOnly(samples);
    if (batch.isEmpty())
        return;
    enqueue([this, batch]() { return paintSubmitted(batch); });
}

QCoro::Task<void> RastrelSession::paintSubmitted(QList<BrushSample> samples)
{
    if (readOnly()) {
        // The role changed under the stroke: put back what it painted, quietly.
        if (m_stroke.open())
            closeStroke(true);
        co_return;
    }
    co_await paintBatch(std::move(samples));
}

QCoro::Task<void> RastrelSession::paintBatch(QList<BrushSample> samples)
{
    co_await prepare(samples, m_strokeBrush);
    QSet<PixelTile> needed = m_stroke.samples(samples);
    // Dabs waiting for stored tiles (a pickup far from the pointer) draw once those are in; a
    // tile that never arrives cannot hold the chain for longer than the batch has dabs.
    const qsizetype rounds =
        std::max<qsizetype>(1, samples.size()) * PaintSymmetries::flips(m_strokeSymmetry).size() * 64;
    for (qsizetype round = 0; !needed.isEmpty() && round < rounds; ++round) {
        co_await ensure(needed, false);
        needed = m_stroke.samples({});
    }
}

QSet<PixelTile> RastrelSession::strokeKeys(const BrushSample& sample, double r)
{
    const QPointF from = m_previousPoint ? m_previousPoint->point : sample.point;
    const QPointF to = sample.point;
    const QRectF segment = QRectF(QPointF(std::min(from.x(), to.x()), std::min(from.y(), to.y())),
                                  QPointF(std::max(from.x(), to.x()), std::max(from.y(), to.y())))
                               .adjusted(-r, -r, r, r);
    const double width = m_gpu.width();
    const double height = m_gpu.height();
    QSet<PixelTile> keys;
    for (const PaintFlip& flip : PaintSymmetries::flips(m_strokeSymmetry)) {
        QRectF mirrored = segment;
        if (flip.sx < 0)
            mirrored.moveLeft(width - segment.right());
        if (flip.sy < 0)
            mirrored.moveTop(height - segment.bottom());
        keys.unite(m_gpu.keys(mirrored.adjusted(-tileMargin, -tileMargin, tileMargin, tileMargin)));
        if (m_stampDelta) {
            const QRectF source = mirrored.translated(-m_stampDelta->x() * flip.sx, -m_stampDelta->y() * flip.sy);
            keys.unite(m_gpu.keys(source.adjusted(-tileMargin, -tileMargin, tileMargin, tileMargin)));
        }
    }
    m_previousPoint = sample;
    return keys;
}

QCoro::Task<void> RastrelSession::prepare(QList<BrushSample> samples, BrushSettings brush)
{
    const double r = reach(brush);
    QSet<PixelTile> keys;
    for (const BrushSample& sample : samples)
        keys.unite(strokeKeys(sample, r));
    co_await ensure(std::move(keys), false);
}

} // namespace brevant
