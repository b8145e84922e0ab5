/*
 * Walks the path between pointer samples and lays dabs along it. push cleans a sample, measures
 * the move from the last accepted one and calls stamp at each step; stamp works out the dabs of
 * that place from the channels, tint adds the colour, and step turns the stamp's first dab into
 * the distance to the next. The leftover distance, the stamp index, the initial direction and
 * rotation, and the random generator carry over between calls, so one sampler serves one stroke
 * and its samples must arrive in order.
 */
#include "brushes/BrushDabSampler.h"

#include "inspector/BrevantColour.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brevant {

namespace {

constexpr double pi = std::numbers::pi;
// A sample this far from the last is a glitch of the input device, not a movement.
constexpr double longestJump = 100000;
// The floor under every step. It keeps the loop in push moving forward when spacing or size is
// zero, and a NaN step ends up here too.
constexpr double shortestStep = 0.25;
constexpr double mostDabs = 64;
// The most second-tip dabs the dab kernel draws for one dab.
constexpr double mostDualDabs = 16;
// The most dabs reserved for one answer before it grows on its own.
constexpr double mostReserved = 4096;

// std::fmax and std::fmin, inlined: a NaN gives way to the other value.
double maxOf(double a, double b)
{
    // Only a NaN differs from itself. A NaN in b needs no test of its own, because the comparison
    // below is then false and a is returned.
    if (a != a)
        return b;
    return b > a ? b : a;
}
double minOf(double a, double b)
{
    if (a != a)
        return b;
    return b < a ? b : a;
}

// The constants come first on purpose: with a NaN in second place maxOf keeps 0.0, so a NaN clamps
// to 0.
double clamp01(double value) { return minOf(1.0, maxOf(0.0, value)); }

// The clamp of the jittered colour values: a value that is not finite gives 0.
double jitterClamp(double value) { return std::isfinite(value) ? clamp01(value) : 0; }

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// fmod(value, 1) and fmod(value, 6), exact and without the library call in the usual ranges.
double fraction(double value) { return value - std::trunc(value); }
double remainder6(double value)
{
    // The sign of the value is kept, as fmod does: 7 gives 1 and -1 stays -1. Callers that need a
    // positive result add their own offset.
    if (value >= 0 && value < 6)
        return value;
    if (value >= 6 && value < 12)
        return value - 6; // exact: value and 6 lie within a factor of two
    if (value > -6 && value < 0)
        return value;
    return std::fmod(value, 6);
}

// A float field of the dab record that a value beyond float range would make infinite.
float finiteFloat(double value)
{
    const float narrow = float(value);
    return std::isfinite(narrow) ? narrow : 0.0f;
}

} // namespace

// The match is exact and case-sensitive, so these texts must stay equal to the stored ones in
// BrushDynamicsControls::controls().
BrushDabSampler::Control BrushDabSampler::controlOf(const QString& text)
{
    if (text == u"fade")
        return Control::fade;
    if (text == u"pen pressure")
        return Control::pressure;
    if (text == u"pen tilt")
        return Control::tilt;
    if (text == u"stylus wheel")
        return Control::wheel;
    if (text == u"direction")
        return Control::direction;
    if (text == u"initial direction")
        return Control::initialDirection;
    if (text == u"rotation")
        return Control::rotation;
    if (text == u"initial rotation")
        return Control::initialRotation;
    return Control::off;
}

BrushDabSampler::Channel BrushDabSampler::channelOf(const BrushDynamicChannel& channel)
{
    return {controlOf(channel.control), channel.steps, channel.jitter, channel.minimum};
}

BrushDabSampler::BrushDabSampler(const BrushSettings& settings, quint32 seed)
    : m_brush(settings), m_dynamics(settings.dynamics), m_random{seed}
{
    // A response of 0.5 (also an absent one) keeps the pressure as it is.
    double response = 0.5;
    if (settings.response)
        response = minOf(1.0, maxOf(0.0, *settings.response));
    // Exponent of the pressure curve, 2 at a response of 0 and 0.5 at 1. A pressure of 0.25 thus
    // becomes 0.0625 or 0.5, and a response of 0.5 gives exponent 1.
    m_exponent = std::exp2((0.5 - response) * 2);
    if (settings.followSize)
        m_follow = clamp01(*settings.followSize);
    else
        m_follow = !settings.dynamics && settings.pressure > 0 ? 1 : 0;
    const std::array<double, 3> rgb = BrevantColour::rgb(settings.color);
    m_color = {rgb[0] / 255, rgb[1] / 255, rgb[2] / 255, 1};

    if (const BrushDynamics* d = m_dynamics ? &*m_dynamics : nullptr) {
        m_size = channelOf(d->size);
        m_angle = channelOf(d->angle);
        m_roundness = channelOf(d->roundness);
        m_opacity = channelOf(d->opacity);
        m_flow = channelOf(d->flow);
        m_scatter = channelOf(d->scatter);
        m_count = channelOf(d->countDynamics);
        m_count1 = d->count;
        m_mix = channelOf(d->color.foregroundBackground);
        // With all of these at zero the colour conversion in tint would only give the brush colour
        // back, so tint can skip it. A new colour variation has to join this condition or it would
        // have no effect.
        m_plainColour = m_mix.control == Control::off && d->color.foregroundBackground.jitter == 0 && d->color.hue == 0
                        && d->color.saturation == 0 && d->color.brightness == 0 && d->color.purity == 0;
        const std::array<double, 3> background = BrevantColour::rgb(d->color.background);
        m_background = {background[0] / 255, background[1] / 255, background[2] / 255};
        if (d->texture)
            m_depth = channelOf(d->texture->depthDynamics);
        if (d->dual) {
            m_dualScatter = channelOf(d->dual->scatterDynamics);
            m_dualCount = channelOf(d->dual->countDynamics);
            m_dualCount1 = d->dual->count;
        }
    }
}

double BrushDabSampler::control(const BrushDynamicChannel& channel, const BrushSample& sample, double direction) const
{
    return control(channelOf(channel), sample, direction);
}

// Results are not all within 0 to 1: a direction from atan2 gives -0.5 to 0.5, and a rotation may
// be negative. value clamps them, while the angle in stamp multiplies by a full turn and so gets
// its radians back.
double BrushDabSampler::control(const Channel& channel, const BrushSample& sample, double direction) const
{
    switch (channel.control) {
    case Control::off: return 1;
    case Control::fade: {
        // With 25 steps the first stamp reads 1, the stamp at index 5 reads 0.8 and from index 25
        // on it is 0. Fewer than one step counts as one.
        const double value = 1 - m_index / maxOf(channel.steps, 1.0);
        return value >= 0 ? value : 0;
    }
    case Control::pressure: return sample.pressure;
    case Control::tilt: {
        const double value = std::hypot(sample.tiltX, sample.tiltY) / 90 * (m_dynamics ? m_dynamics->tiltScale : 1);
        return std::isfinite(value) ? clamp01(value) : 0;
    }
    case Control::wheel: return sample.wheel.value_or(1);
    case Control::direction: return direction / (2 * pi);
    case Control::initialDirection: return m_initialDirection.value_or(direction) / (2 * pi);
    case Control::rotation: return sample.rotation.value_or(0) / 360;
    case Control::initialRotation:
        return m_initialRotation ? *m_initialRotation / 360 : sample.rotation.value_or(0) / 360;
    }
    return 1;
}

// Jitter only ever lowers the value, and the minimum is applied both before and after it. Control
// 0.8, jitter 0.5 and a draw of 0.5 give 0.6; a minimum of 0.7 lifts that to 0.7.
double BrushDabSampler::value(const Channel& channel, const BrushSample& sample, double direction)
{
    const double c = control(channel, sample, direction);
    // Drawn even when jitter is 0, so changing a jitter does not shift the random values of
    // everything after it.
    const double r = m_random.next();
    const double v = maxOf(channel.minimum, c);
    double w = (1 - channel.jitter * r) * v;
    if (!std::isfinite(w))
        w = channel.minimum;
    return minOf(1.0, maxOf(channel.minimum, w));
}

// Blends between the full brush size and the dab's narrower extent. For size 20, a round dab of 10
// and spacing 0.1, a follow of 1 gives a step of 1 and a follow of 0 gives 2.
double BrushDabSampler::step(const BrushDab& dab) const
{
    const double size = m_brush.size;
    return maxOf(((maxOf(dab.roundness, 0.1) * dab.size - size) * m_follow + size) * m_brush.spacing, shortestStep);
}

// A rejected sample leaves m_last alone, so the next one is measured from the last accepted point.
QList<BrushDab> BrushDabSampler::push(const BrushSample& raw)
{
    QList<BrushDab> dabs;
    if (!std::isfinite(raw.point.x()) || !std::isfinite(raw.point.y()))
        return dabs;
    // A driver's broken value of any other field must not poison the rest of the stroke: one
    // NaN rotation would make every later interpolated rotation NaN.
    BrushSample s = raw;
    s.pressure = std::isfinite(raw.pressure) ? clamp01(raw.pressure) : 0;
    // The cleaned rotation is set even when the sample had none, which the dereference in the turn
    // calculation below relies on.
    s.rotation = raw.rotation && std::isfinite(*raw.rotation) ? *raw.rotation : 0;
    s.tiltX = finiteOr(raw.tiltX, 0);
    s.tiltY = finiteOr(raw.tiltY, 0);
    s.time = finiteOr(raw.time, 0);
    if (raw.wheel && !std::isfinite(*raw.wheel))
        s.wheel.reset();

    // The first sample stamps at once with direction 0, since there is no movement yet to take a
    // direction from.
    if (!m_last) {
        m_last = s;
        stamp(s, 0, dabs);
        BrushDab first;
        first.size = m_brush.size;
        first.roundness = 1;
        m_step = step(dabs.isEmpty() ? first : dabs.first());
        m_remaining = m_step;
        return dabs;
    }
    const BrushSample& last = *m_last;
    const double dx = s.point.x() - last.point.x(), dy = s.point.y() - last.point.y();
    // Where the squares overflow the jump is far beyond the longest anyway; where they underflow
    // the move is measured exactly.
    double m = std::sqrt(dx * dx + dy * dy);
    if (m == 0 && (dx != 0 || dy != 0))
        m = std::hypot(dx, dy);
    // Written as a negation so that a NaN length is rejected along with the long jumps.
    if (!(m < longestJump))
        return dabs;
    // Samples whose time does not advance are dropped, equal times included. A time of 0 or less
    // on either side skips the test.
    if (s.time > 0 && last.time > 0 && last.time >= s.time)
        return dabs;
    // Only dynamics read the direction.
    const double theta = !m_dynamics ? 0 : m > 0 ? std::atan2(dy, dx) : m_initialDirection.value_or(0);
    // A resting pen with build-up stamps in place but leaves m_remaining and m_last untouched, so
    // the spacing of the next movement is not disturbed.
    if (m == 0 && m_dynamics && m_dynamics->buildUp) {
        stamp(s, theta, dabs);
        return dabs;
    }
    if (m > 0 && !m_initialDirection)
        m_initialDirection = theta;

    // Distance along this move to the next stamp. With 3 left over, a step of 4 and a move of 10,
    // stamps fall at 3 and 7; v ends at 11 and 1 is carried into the next move.
    double v = m_remaining;
    if (m >= v) {
        // The last step and the dabs of the last stamp estimate the answer's length.
        const double perStamp = m_dynamics ? minOf(mostDabs, maxOf(1.0, std::round(m_count1))) : 1;
        const double stamps = (m - v) / m_step + 2;
        dabs.reserve(qsizetype(minOf(mostReserved, stamps * perStamp)));

        const double wheel0 = last.wheel.value_or(1), wheel1 = s.wheel.value_or(1);
        const double rotation0 = last.rotation.value_or(0);
        // The shorter way round the circle: from 350 to 10 degrees the remainder is 200, which
        // gives a turn of 20 instead of -340.
        const double turn = std::fmod(*s.rotation - rotation0 + 540, 360) - 180;
        do {
            const double t = m > 0 ? v / m : 0;
            BrushSample q;
            q.point = QPointF(last.point.x() + dx * t, last.point.y() + dy * t);
            q.pressure = last.pressure + (s.pressure - last.pressure) * t;
            q.tiltX = last.tiltX + (s.tiltX - last.tiltX) * t;
            q.tiltY = last.tiltY + (s.tiltY - last.tiltY) * t;
            q.time = last.time + (s.time - last.time) * t;
            q.rotation = rotation0 + turn * t;
            q.wheel = wheel0 + (wheel1 - wheel0) * t;
            const qsizetype first = dabs.size();
            stamp(q, theta, dabs);
            // Only the first dab of the stamp sets the spacing, however many were scattered. It is
            // looked up by index, as appending may move the list's storage.
            m_step = step(dabs[first]);
            v += m_step;
        } while (m >= v);
    }
    m_remaining = v - m;
    // Assigned last, because the reference named last points into m_last and is read throughout
    // the loop.
    m_last = s;
    return dabs;
}

// The order of the draws in here, from count through size, angle, roundness, scatter, flow,
// opacity, dual, colour, flips and depth to the seed, decides what a stroke looks like for its
// seed. Moving one draw changes every stroke that uses dynamics.
void BrushDabSampler::stamp(BrushSample q, double direction, QList<BrushDab>& into)
{
    const BrushDynamics* d = m_dynamics ? &*m_dynamics : nullptr;
    if (d) {
        const BrushDynamics::Pose& pose = d->pose;
        // The pose is applied before the response curve, so a fixed pressure is curved like a
        // measured one, and a fixed angle also becomes the initial rotation.
        if (pose.overridePressure)
            q.pressure = pose.pressure;
        if (pose.overrideTiltX)
            q.tiltX = pose.tiltX;
        if (pose.overrideTiltY)
            q.tiltY = pose.tiltY;
        if (pose.overrideAngle)
            q.rotation = pose.angle;
    }
    if (m_exponent != 1)
        q.pressure = std::pow(std::isfinite(q.pressure) ? clamp01(q.pressure) : 0, m_exponent);
    if (!m_initialRotation)
        m_initialRotation = q.rotation.value_or(0);

    int count = 1;
    if (d) {
        // In double and clamped there: a brush file's count may lie far beyond any integer.
        const double c = value(m_count, q, direction);
        count = int(minOf(mostDabs, maxOf(1.0, std::round(m_count1 * c))));
    }
    const double brushAngle = m_brush.angle * pi / 180;
    const double brushOpacity = m_brush.opacity.value_or(1) * m_brush.flow;
    // Shared by the dabs of the stamp; pressure^0.75 as sqrt(p × sqrt(p)), a third of pow's cost.
    const double plainFactor =
        d ? 0 : (1 - m_brush.pressure) + m_brush.pressure * std::sqrt(q.pressure * std::sqrt(q.pressure));
    // Unit vector across the stroke. The scatter below also derives the vector along the stroke
    // from it, as across[1] and -across[0].
    double across[2] = {0, 1};
    if (d) {
        across[0] = -std::sin(direction);
        across[1] = std::cos(direction);
    }
    double projection = 1;
    // A tilted pen flattens the tip: 60 degrees halves the roundness. The limits of 89 degrees and
    // 0.02 keep it from vanishing.
    if (d && d->projection)
        projection = maxOf(std::cos(minOf(std::hypot(q.tiltX, q.tiltY), 89.0) * pi / 180), 0.02);

    for (int i = 0; i < count; ++i) {
        BrushDab dab;
        double factor = plainFactor;
        double angle = brushAngle, roundness = m_brush.roundness, opacity = brushOpacity;
        double x = q.point.x(), y = q.point.y();
        double dualCount = 1, dualScatter = 0, depth = 0;
        if (d) {
            factor = value(m_size, q, direction);
            // An off control has to mean no turn here, whereas control would return 1 for it, a
            // full turn.
            const double base = m_angle.control != Control::off ? control(m_angle, q, direction) * 2 * pi : 0;
            angle = base + m_angle.jitter * (2 * m_random.next() - 1) * pi + brushAngle;
            roundness = value(m_roundness, q, direction) * m_brush.roundness * projection;
            const double k = m_scatter.control != Control::off ? control(m_scatter, q, direction) : 1;
            const double amount = m_scatter.jitter * m_brush.size * k;
            const double sideways = (2 * m_random.next() - 1) * amount;
            const double along = d->bothAxes ? (2 * m_random.next() - 1) * amount : 0;
            x += sideways * across[0] + along * across[1];
            y += sideways * across[1] - along * across[0];
            // Taken in a statement of its own, because C++ does not fix which operand of the
            // product below is evaluated first, and both make a draw.
            const double flow = value(m_flow, q, direction);
            opacity = value(m_opacity, q, direction) * flow * brushOpacity;
            if (d->dual) {
                const double c = value(m_dualCount, q, direction);
                dualCount = minOf(mostDualDabs, maxOf(1.0, std::round(m_dualCount1 * c)));
                if (d->dual->useScatter)
                    dualScatter = m_dualScatter.jitter
                                  * (m_dualScatter.control != Control::off ? control(m_dualScatter, q, direction) : 1);
            }
        }
        const std::array<double, 4> colour = tint(q, direction);
        if (d && d->flipX)
            dab.flipX = m_random.next() < 0.5 ? -1 : 1;
        if (d && d->flipY)
            dab.flipY = m_random.next() < 0.5 ? -1 : 1;
        if (d && d->texture)
            depth = d->texture->depth * value(m_depth, q, direction);
        double size = factor * m_brush.size;
        // The negated test catches a NaN as well as sizes that are too small.
        if (!(size > 0.01) || !std::isfinite(size))
            size = 0.01;
        if (!(roundness > 0.02))
            roundness = 0.02;
        dab.seed = float(std::floor(m_random.next() * 65535));

        // Only brushes far outside their ranges make these not finite; such a dab keeps the
        // stamp's place and the tip's own turn and shape.
        const bool scattered = std::isfinite(x) && std::isfinite(y);
        dab.x = scattered ? x : q.point.x();
        dab.y = scattered ? y : q.point.y();
        dab.size = size;
        dab.angle = finiteOr(angle, 0);
        dab.roundness = finiteOr(roundness, 1);
        dab.opacity = clamp01(opacity);
        dab.color = {float(clamp01(colour[0])), float(clamp01(colour[1])), float(clamp01(colour[2])),
                     float(clamp01(colour[3]))};
        dab.depth = finiteFloat(depth);
        dab.dualCount = int(dualCount);
        dab.dualScatter = finiteFloat(dualScatter);
        into.append(dab);
    }
    // Counts stamps, not dabs, so the dabs of one stamp share the same fade value.
    ++m_index;
}

std::array<double, 4> BrushDabSampler::tint(const BrushSample& sample, double direction)
{
    if (!m_dynamics)
        return m_color;
    const BrushDynamics::Colour& colour = m_dynamics->color;
    // Unless colour varies per tip, the first dab's colour serves the whole stroke, and later dabs
    // make no colour draws.
    if (!colour.perTip && m_strokeColor)
        return *m_strokeColor;
    // The four skipped draws stand for mix, hue, saturation and brightness below; the number must
    // follow any change there.
    if (m_plainColour) {
        // The draws are made all the same, so turning a jitter of 0 on changes no other value.
        m_random.skip(4);
        if (!colour.perTip)
            m_strokeColor = m_color;
        return m_color;
    }
    // Full control keeps the foreground and zero control gives the background, so light pressure
    // moves towards the background.
    const double mix = m_mix.control == Control::off ? 0 : 1 - control(m_mix, sample, direction);
    const double t = jitterClamp(mix + m_mix.jitter * m_random.next());
    double rgb[3];
    for (int i = 0; i < 3; ++i)
        rgb[i] = m_color[std::size_t(i)] * (1 - t) + m_background[std::size_t(i)] * t;

    const double r = rgb[0], g = rgb[1], b = rgb[2];
    const double value = maxOf(r, maxOf(g, b));
    const double chroma = value - minOf(r, minOf(g, b));
    const double saturation = value == 0 ? 0 : chroma / value;
    double hue6 = 0;
    if (chroma != 0) {
        if (value == r)
            hue6 = remainder6((g - b) / chroma);
        else if (value == g)
            hue6 = (b - r) / chroma + 2;
        else
            hue6 = (r - g) / chroma + 4;
    }
    // Adding a full turn before taking the fraction brings negative hues round: a hue6 of -1
    // becomes 5/6.
    const double hue = fraction(hue6 / 6 + 1);
    const double hue1 = fraction(hue + (2 * m_random.next() - 1) * colour.hue + 1);
    const double saturation1 = jitterClamp(colour.purity + (1 - colour.saturation * m_random.next()) * saturation);
    const double value1 = jitterClamp((1 - colour.brightness * m_random.next()) * value);

    std::array<double, 4> result{0, 0, 0, m_color[3]};
    // Offsets for red, green and blue in the closed form of HSV to RGB. At hue 0 they leave k at
    // 5, 3 and 1, so red keeps the full value while green and blue lose value times saturation.
    const double sectors[3] = {5, 3, 1};
    for (int i = 0; i < 3; ++i) {
        const double k = remainder6(sectors[i] + 6 * hue1);
        result[std::size_t(i)] = value1 - value1 * saturation1 * minOf(1.0, maxOf(0.0, minOf(k, 4 - k)));
    }
    if (!colour.perTip)
        m_strokeColor = result;
    return result;
}

} // namespace brevant
