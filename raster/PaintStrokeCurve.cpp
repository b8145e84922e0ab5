#include "raster/PaintStrokeCurve.h"

#include <algorithm>
#include <cmath>

namespace brevant {

BrushSample PaintStrokeCurve::mix(const BrushSample& a, const BrushSample& b, double t)
{
    if (t <= 0)
        return a;
    if (t >= 1)
        return b;
    const auto lerp = [t](double from, double to) { return from + (to - from) * t; };
    BrushSample out;
    out.point = QPointF(lerp(a.point.x(), b.point.x()), lerp(a.point.y(), b.point.y()));
    out.pressure = lerp(a.pressure, b.pressure);
    out.tiltX = lerp(a.tiltX, b.tiltX);
    out.tiltY = lerp(a.tiltY, b.tiltY);
    out.time = lerp(a.time, b.time);
    const double ra = a.rotation.value_or(0), rb = b.rotation.value_or(0);
    double turn = rb - ra;
    turn -= 360 * std::floor(turn / 360 + 0.5);
    out.rotation = ra + turn * t;
    out.wheel = lerp(a.wheel.value_or(1), b.wheel.value_or(1));
    out.estimate.reset();
    return out;
}

QList<BrushSample> PaintStrokeCurve::push(const QList<BrushSample>& samples)
{
    QList<BrushSample> out;
    // Most samples give two (the corner and the midpoint).
    out.reserve(2 * samples.size());
    // Plain square root: positions are far below where x² + y² would overflow.
    const auto length = [](QPointF v) { return std::sqrt(v.x() * v.x() + v.y() * v.y()); };
    for (const BrushSample& raw : samples) {
        QPointF d = raw.point - m_last.point;
        double step = length(d);
        // A non-finite position or time would pass the jump test and spoil every later point.
        const double held = m_target ? m_target->time : m_last.time;
        if (!std::isfinite(raw.point.x()) || !std::isfinite(raw.point.y()) || !std::isfinite(raw.time)
            || !(step < jumpLimit) || (raw.time > 0 && held > 0 && raw.time <= held))
            continue;
        BrushSample current = raw;
        if (m_smoothing > 0 && m_scale * step > 0.04) {
            const double f = 1 - 0.84 * m_smoothing / (1 + m_scale * step / 10);
            current.point = m_last.point + d * f;
            current.time = m_last.time + (raw.time - m_last.time) * f;
            m_target = raw;
            d = current.point - m_last.point;
            step = length(d);
        } else {
            m_target.reset();
            if (step < 1) {
                // No curve for a sub-pixel move: close the pending chain and take the sample.
                if (m_midpoint)
                    out.append(m_last);
                m_midpoint.reset();
                out.append(raw);
                m_last = raw;
                continue;
            }
        }
        const BrushSample mid = mix(m_last, current, 0.5);
        bool midReached = false;
        if (m_midpoint) {
            const BrushSample& m0 = *m_midpoint;
            const QPointF incoming = m_last.point - m0.point;
            const double half = length(incoming);
            const double cosine = (d.x() * incoming.x() + d.y() * incoming.y()) / (step * half);
            // Turns up to 60° round fully, up to 90° partly, sharper ones stay corners.
            const double k = cosine > 0 ? std::min(2 * cosine, 1.0) : 0;
            const double r = k * std::min(step / 2, half);
            // Without a rounding both ends are `last` (also for a degenerate zero-length side).
            const double t1 = r > 0 ? r / half : 0, t2 = r > 0 ? 2 * r / step : 0;
            // Positions first, as `mix` places them: most corners need nothing more.
            const auto along = [](const BrushSample& a, const BrushSample& b, double t) {
                return t <= 0 ? a.point : t >= 1 ? b.point : a.point + (b.point - a.point) * t;
            };
            const QPointF p1 = along(m_last, m0, t1), p2 = along(m_last, mid, t2);
            const QPointF bend = p1 - 2 * m_last.point + p2;
            // A bend under √0.2 can never give two samples, so its roots are not taken:
            // nearly every sample of a straight or sharply turning run ends here.
            const double bendSquared = bend.x() * bend.x() + bend.y() * bend.y();
            const double n = bendSquared < 0.2 ? 0 : std::ceil(std::sqrt(2 * length(bend)));
            if (!(n >= 2)) {
                out.append(m_last);
            } else {
                const BrushSample s1 = mix(m_last, m0, t1);
                const BrushSample s2 = mix(m_last, mid, t2);
                const int count = std::min(maxCurveSamples, (int(n) + 1) / 2 * 2);
                if (half - r > 1e-8)
                    out.append(s1);
                for (int j = 1; j <= count; ++j) {
                    const double t = double(j) / count;
                    BrushSample sample = 2 * j < count    ? mix(s1, m_last, 2 * t)
                                         : 2 * j == count ? m_last
                                                          : mix(m_last, s2, 2 * t - 1);
                    sample.point = s1.point + 2 * t * (m_last.point - s1.point) + t * t * bend;
                    out.append(sample);
                }
                midReached = step / 2 - r < 1e-8;
            }
        }
        if (!midReached)
            out.append(mid);
        m_midpoint = mid;
        m_last = current;
    }
    return out;
}

QList<BrushSample> PaintStrokeCurve::flush()
{
    QList<BrushSample> out;
    if (!m_midpoint && !m_target)
        return out;
    if (m_midpoint)
        out.append(m_last);
    if (m_target) {
        out.append(*m_target);
        m_last = *m_target;
    }
    m_midpoint.reset();
    m_target.reset();
    return out;
}

} // namespace brevant
