#pragma once

#include "brushes/BrushRandom.h"
#include "model/BrushSettings.h"
#include "raster/BrushDabs.h"

#include <array>
#include <optional>

namespace brevant {

// Turns the pointer samples of one raster stroke into evenly spaced dabs, with the brush's
// pressure response, dynamics, scatter and colour variation. Every random value comes from the
// stroke's seed in a fixed order, so a stroke repaints the same from its samples and seed.
// One thread at a time.
class BrushDabSampler final : public DabSampler {
public:
    BrushDabSampler(const BrushSettings& settings, quint32 seed);

    QList<BrushDab> push(const BrushSample& sample) override;

    // What a dynamics channel's control reads, matched once from its text; any other text
    // reads as off.
    enum class Control { off, fade, pressure, tilt, wheel, direction, initialDirection, rotation, initialRotation };
    static Control controlOf(const QString& text);

    // The value of a channel's control for a sample and a stroke direction in radians.
    double control(const BrushDynamicChannel& channel, const BrushSample& sample, double direction) const;

    // The colour of one dab as red, green, blue and alpha, 0 to 1; makes the dab's colour draws.
    std::array<double, 4> tint(const BrushSample& sample, double direction);

    double exponent() const { return m_exponent; }
    double follow() const { return m_follow; }
    double remaining() const { return m_remaining; }
    int index() const { return m_index; }

private:
    struct Channel {
        Control control = Control::off;
        double steps = 25;
        double jitter = 0;
        double minimum = 0;
    };
    static Channel channelOf(const BrushDynamicChannel& channel);

    double control(const Channel& channel, const BrushSample& sample, double direction) const;
    // The channel rule of size, roundness, opacity, flow, count, depth and dual count: one draw.
    double value(const Channel& channel, const BrushSample& sample, double direction);
    double step(const BrushDab& dab) const;
    void stamp(BrushSample sample, double direction, QList<BrushDab>& into);

    BrushSettings m_brush;
    std::optional<BrushDynamics> m_dynamics;
    BrushRandom m_random;
    std::optional<BrushSample> m_last;
    double m_remaining = 0;
    double m_step = 0.25; // of the last stamp, to estimate an answer's length
    int m_index = 0;
    std::optional<double> m_initialDirection;
    std::optional<double> m_initialRotation;
    std::optional<std::array<double, 4>> m_strokeColor;
    double m_exponent = 1;
    double m_follow = 0;
    std::array<double, 4> m_color{0, 0, 0, 1};

    // The dynamics' channels, matched at creation.
    Channel m_size, m_angle, m_roundness, m_opacity, m_flow, m_scatter, m_count, m_depth, m_dualScatter, m_dualCount,
        m_mix;
    bool m_plainColour = false; // colour dynamics all zero and off
    std::array<double, 3> m_background{1, 1, 1};
    double m_count1 = 1; // `count`, the dual's `count`
    double m_dualCount1 = 1;
};

} // namespace brevant
