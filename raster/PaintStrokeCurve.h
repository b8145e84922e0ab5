#pragma once

#include "model/EditorServices.h"

#include <QList>
#include <optional>

namespace brevant {

// Turns the raw pointer samples of a freehand stroke into the samples that are painted: the
// stroke lags a slow pointer more than a fast one, corners of up to 90° are rounded with
// quadratic curves, and samples that jump 100,000 pixels or more, are not finite, or whose
// times do not rise are dropped. A value for one stroke; positions are image pixels.
class PaintStrokeCurve {
public:
    static constexpr double jumpLimit = 100000;
    static constexpr int maxCurveSamples = 64;

    // `smoothing` 0 to 1 (the brush's stabiliser), `scale` view points per image pixel.
    PaintStrokeCurve(const BrushSample& last, double smoothing, double scale,
                     std::optional<BrushSample> midpoint = std::nullopt,
                     std::optional<BrushSample> target = std::nullopt)
        : m_last(last),
          m_midpoint(std::move(midpoint)),
          m_target(std::move(target)),
          m_smoothing(smoothing),
          m_scale(scale)
    {
    }

    // Consumes raw samples in order; returns the samples ready to paint.
    QList<BrushSample> push(const QList<BrushSample>& samples);
    // The samples still held back; the next push starts a new chain from `last`.
    QList<BrushSample> flush();

    // The newest accepted point (smoothed position and time, the raw sample's other values).
    const BrushSample& last() const { return m_last; }
    // Halfway between the previous and the newest point, once the chain has two; the output
    // reaches it.
    const std::optional<BrushSample>& midpoint() const { return m_midpoint; }
    // The newest raw sample while the smoothed point lags behind it.
    const std::optional<BrushSample>& target() const { return m_target; }
    double smoothing() const { return m_smoothing; }
    double scale() const { return m_scale; }

private:
    // a to b by t: rotation the short way round (missing as 0), a missing wheel as 1, no
    // estimate; t ≤ 0 gives a and t ≥ 1 gives b unchanged.
    static BrushSample mix(const BrushSample& a, const BrushSample& b, double t);

    BrushSample m_last;
    std::optional<BrushSample> m_midpoint;
    std::optional<BrushSample> m_target;
    double m_smoothing;
    double m_scale;
};

} // namespace brevant
